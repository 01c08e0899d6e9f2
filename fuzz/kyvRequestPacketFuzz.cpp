// A request packet as the request server reads it from its pipe: any bytes,
// a whole 4096-byte packet or less. The server drops a short one and one
// whose header our client never writes; the others get a defined answer: a test event id is raised (status 0) or
// refused (status 1), a JSON event goes out stamped with its source, or as parsed.
#include "common/kyvMsgInfra.h"
#include "core/KYVServer.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cstddef>
#include <cstdint>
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

    // The packet our client would make of this payload always passes the
    // header check; a packet passes it only with the header size and one of
    // the three request codes, and is otherwise dropped unread.
    std::string ownText = kyvPayloadText(request).substr(0, KYV_MESSAGE_MAX_TEXT);
    for (std::uint16_t code : {KYV_MSG_JSON_EVENT, KYV_MSG_JSON_FILE_EVENT, KYV_MSG_TEST_EVENT})
    {
        _KYV_MESSAGE_PACKET own;
        KYVFUZZ_CHECK(kyvBuildRequestPacket(&own, code, request.clientPID, ownText));
        KYVFUZZ_CHECK(kyvRequestHeaderValid(own));
    }
    std::uint16_t code = request.header.messageCode;
    bool requestCode = code == KYV_MSG_JSON_EVENT || code == KYV_MSG_JSON_FILE_EVENT || code == KYV_MSG_TEST_EVENT;
    KYVFUZZ_CHECK(kyvRequestHeaderValid(request) ==
                  (request.header.headerSize == KYV_MESSAGE_HEADER_SIZE && requestCode));
    if (!kyvRequestHeaderValid(request))
    {
        return 0;
    }

    // The payload is text that ends within its field.
    std::string payload = kyvPayloadText(request);
    KYVFUZZ_CHECK(payload.size() <= KYV_MESSAGE_PAYLOAD_SIZE);
    KYVFUZZ_CHECK(payload.find('\0') == std::string::npos);

    std::uint32_t status;
    if (request.header.messageCode == KYV_MSG_TEST_EVENT)
    {
        kyvTestEventRequest testEvent = kyvParseTestEventPayload(payload);
        int kind = getEventType(testEvent.eventId);
        KYVFUZZ_CHECK(kind == -1 || (kind >= 1 && kind <= 6));
        KYVFUZZ_CHECK(testEvent.location == "FFFFFFFFFFFFFFFF" ||
                      payload.find(testEvent.location) != std::string::npos);
        status = kind == -1 ? KYV_REPLY_NOT_SENT : KYV_REPLY_SENT;
    }
    else
    {
        bool valid = false;
        std::string errors;
        std::string text = kyvStampClientJsonEvent(payload, valid, errors);
        // What goes to the RMC is JSON on one line; a stamped event names
        // its source.
        Json::Value forwarded;
        Json::CharReaderBuilder reader;
        std::istringstream stream(text);
        std::string readErrors;
        KYVFUZZ_CHECK(text.find('\n') == std::string::npos);
        KYVFUZZ_CHECK(Json::parseFromStream(reader, stream, &forwarded, &readErrors));
        KYVFUZZ_CHECK(!valid || forwarded["Source"].asString() == "KYV-CLI");
        status = KYV_REPLY_SENT;
    }

    _KYV_MESSAGE_PACKET reply;
    kyvBuildReplyPacket(&reply, status);
    KYVFUZZ_CHECK(kyvReplyStatus(reply) == status);
    KYVFUZZ_CHECK(reply.header.headerSize == KYV_MESSAGE_HEADER_SIZE);
    KYVFUZZ_CHECK(reply.header.payloadLength == KYV_MESSAGE_REPLY_LENGTH);
    return 0;
}
