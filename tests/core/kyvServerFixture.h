#pragma once

#include "core/KYVServer.h"
#include "core/kyvJsonAggregator.h"
#include "kyvRecordingManager.h"
#include "kyvRmcFixture.h"
#include "support/kyvTestClient.h"

#include <gtest/gtest.h>
#include <json/json.h>
#include <sstream>
#include <string>
#include <vector>

namespace kyvtest
{

// The request server on its thread, in a temporary root with the simulated
// RMC, recording managers in place of the running five and the first
// inventory push over (so test events are not held back).
class ServerFixture : public RmcFixture
{
protected:
    void SetUp() override
    {
        RmcFixture::SetUp();
        setToolAnswer({"localcli", "system", "version", "get"},
                      "   Product: VMware ESXi\n   Version: 7.0.3\n   Build: Releasebuild-1\n");
        kyvJsonAggregator::firstInventoryPushComplete = true;
        if (startServer)
        {
            KYVServer::initializeKYVServer();
            ASSERT_TRUE(waitForRequestServer());
        }
    }
    void TearDown() override
    {
        KYVServer::stopKYVServer();
        RmcFixture::TearDown();
    }

    // The events the RMC received, parsed.
    std::vector<Json::Value> events() const
    {
        std::vector<Json::Value> parsed;
        for (const std::string& text : payloads("MPEventGen"))
        {
            Json::Value value;
            std::istringstream stream(text);
            Json::CharReaderBuilder reader;
            std::string errors;
            Json::parseFromStream(reader, stream, &value, &errors);
            parsed.push_back(value);
        }
        return parsed;
    }

    // The reply packet the server must send for `status`, byte for byte: 9
    // at byte 0, 8 in bytes 5-8, the status in bytes 17-20, zeros elsewhere.
    static std::vector<unsigned char> expectedReply(std::uint32_t status)
    {
        std::vector<unsigned char> bytes(KYV_MESSAGE_PACKET_SIZE, 0);
        bytes[0] = 9;
        bytes[5] = 8;
        for (int i = 0; i < 4; ++i)
        {
            bytes[17 + i] = static_cast<unsigned char>(status >> (8 * i));
        }
        return bytes;
    }
    static std::vector<unsigned char> bytesOf(const _KYV_MESSAGE_PACKET& packet)
    {
        const auto* raw = reinterpret_cast<const unsigned char*>(&packet);
        return std::vector<unsigned char>(raw, raw + sizeof(packet));
    }

    bool startServer = true;
    RecordingManagers managers;
};

} // namespace kyvtest
