// A request packet as the request server reads it from its pipe: any bytes,
// a whole 4096-byte packet or less. The server drops a short one; a whole
// one gets a defined answer: a test event id is raised (status 0) or refused
// (status 1), a JSON event goes out stamped with its source, or as parsed.
#include "common/kyvMsgInfra.h"
#include "core/KYVServer.h"
#include "kyvFuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <json/json.h>
#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < KYV_MESSAGE_PACKET_SIZE)
    {
        return 0; // dropped unread
    }
    _KYV_MESSAGE_PACKET request;
    std::memcpy(&request, data, sizeof(request));

    std::string payload = kyvPayloadText(request);
    if (payload.size() > KYV_MESSAGE_PAYLOAD_SIZE || payload.find('\0') != std::string::npos)
    {
        std::abort();
    }
    std::uint32_t status;
    if (request.header.messageCode == KYV_MSG_TEST_EVENT)
    {
        kyvTestEventRequest testEvent = kyvParseTestEventPayload(payload);
        int kind = getEventType(testEvent.eventId);
        if (kind != -1 && (kind < 1 || kind > 6))
        {
            std::abort();
        }
        if (testEvent.location.size() >= payload.size() + sizeof("FFFFFFFFFFFFFFFF"))
        {
            std::abort();
        }
        status = kind == -1 ? KYV_REPLY_NOT_SENT : KYV_REPLY_SENT;
    }
    else
    {
        bool valid = false;
        std::string errors;
        std::string text = kyvStampClientJsonEvent(payload, valid, errors);
        // What goes to the RMC is JSON itself; a stamped event names its source.
        Json::Value forwarded;
        Json::CharReaderBuilder reader;
        std::istringstream stream(text);
        std::string readErrors;
        if (!Json::parseFromStream(reader, stream, &forwarded, &readErrors))
        {
            std::abort();
        }
        if (valid && forwarded["Source"].asString() != "KYV-CLI")
        {
            std::abort();
        }
        status = KYV_REPLY_SENT;
    }

    _KYV_MESSAGE_PACKET reply;
    kyvBuildReplyPacket(&reply, status);
    if (kyvReplyStatus(reply) != status || reply.header.payloadLength != KYV_MESSAGE_REPLY_LENGTH)
    {
        std::abort();
    }
    return 0;
}
