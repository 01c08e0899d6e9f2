// The request pipe of the running daemon against writers that are no client
// of ours: stray bytes, packets with a foreign header.
#include "common/kyvMsgInfra.h"
#include "kyvDaemonFixture.h"
#include "support/kyvTestClient.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
const std::string kEvent = R"({"ID": 1385, "EventTime": "2024-01-02 03:04:05"})";

class DaemonRequestPipe : public kyvtest::DaemonFixture
{
protected:
    void SetUp() override
    {
        DaemonFixture::SetUp();
        generate();
        start();
        ASSERT_TRUE(eventually([this] { return pushAttempted(); }));
        ASSERT_TRUE(kyvtest::waitForRequestServer());
    }

    // Every event the RMC received is a document with an id; none is one
    // the server made of misread bytes.
    void expectNoMisreadEvent() const
    {
        for (const Json::Value& event : events())
        {
            ASSERT_TRUE(event.isObject()) << event;
            EXPECT_TRUE(event.isMember("ID")) << event;
        }
    }
};

// Ten stray bytes ahead of five requests waiting while the server is busy:
// the five are dropped, none misread, and what comes after is answered.
TEST_F(DaemonRequestPipe, StrayWriteCostsTheQueuedRequestsAndMisreadsNone)
{
    // Slow, but well inside the link's answer wait of a second.
    kyvsimRmcFault slow;
    slow.kind = kyvsimRmcFault::Kind::Delay;
    slow.frame = 1;
    slow.seconds = 0.4;
    rmc->setFaults({slow});
    kyvtest::TestClient busy(7001);
    ASSERT_TRUE(busy.makeReplyPipe());
    ASSERT_TRUE(busy.send(KYV_MSG_JSON_EVENT, kEvent));
    ASSERT_TRUE(eventually([this] { return debugHas("msgFromClient->clientPID = 7001"); }));

    ASSERT_TRUE(kyvtest::sendRawRequest("0123456789", 10));
    std::vector<std::unique_ptr<kyvtest::TestClient>> queued;
    for (std::uint32_t pid = 7011; pid <= 7015; ++pid)
    {
        queued.push_back(std::make_unique<kyvtest::TestClient>(pid));
        ASSERT_TRUE(queued.back()->makeReplyPipe());
        ASSERT_TRUE(queued.back()->send(KYV_MSG_JSON_EVENT, kEvent));
    }
    EXPECT_TRUE(busy.readReply());
    EXPECT_EQ(kyvReplyStatus(busy.reply()), 0u);
    // The first read took the ten bytes and the start of the first request;
    // the drain takes the rest.
    ASSERT_TRUE(eventually([this] { return debugHas("Drained " + std::to_string(10 + 4 * 4096) + " bytes"); }));
    rmc->setFaults({});

    for (std::uint32_t pid = 7021; pid <= 7023; ++pid)
    {
        kyvtest::TestClient after(pid);
        EXPECT_EQ(after.exchange(KYV_MSG_JSON_EVENT, kEvent), 0) << pid;
    }
    for (const auto& client : queued)
    {
        EXPECT_FALSE(client->readReply(0)) << client->pid();
    }
    // Four events from clients: the busy one's and the three after the drain.
    std::vector<Json::Value> sent = events();
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                            [](const Json::Value& event) { return event["Source"].asString() == "KYV-CLI"; }),
              4);
    expectNoMisreadEvent();
    // No reply went anywhere but to a client that asked and read it.
    EXPECT_FALSE(logHas("to client"));
}

// Whole packets of random bytes whose header our client never writes raise
// nothing; a request after them is answered.
TEST_F(DaemonRequestPipe, RandomPacketsWithABadHeaderRaiseNoEvent)
{
    std::size_t eventsBefore = events().size();
    std::mt19937 random(20240102);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::set<int> requestCodes{KYV_MSG_JSON_EVENT, KYV_MSG_JSON_FILE_EVENT, KYV_MSG_TEST_EVENT};
    for (int i = 0; i < 24; ++i)
    {
        std::vector<unsigned char> packet(KYV_MESSAGE_PACKET_SIZE);
        std::generate(packet.begin(), packet.end(), [&] { return static_cast<unsigned char>(byte(random)); });
        if (i % 2 == 0)
        {
            // A request's code behind a wrong header size.
            packet[0] = packet[0] == KYV_MESSAGE_HEADER_SIZE ? 0 : packet[0];
            packet[3] = static_cast<unsigned char>(KYV_MSG_TEST_EVENT & 0xFF);
            packet[4] = static_cast<unsigned char>(KYV_MSG_TEST_EVENT >> 8);
        }
        else
        {
            packet[0] = KYV_MESSAGE_HEADER_SIZE;
            while (requestCodes.count(packet[3] | (packet[4] << 8)) != 0)
            {
                packet[4] = static_cast<unsigned char>(byte(random));
            }
        }
        ASSERT_TRUE(kyvtest::sendRawRequest(packet.data(), packet.size()));
        // The next goes once this one is dropped and the pipe drained.
        ASSERT_TRUE(eventually([this, i] {
            return debugCount("Drained 0 bytes waiting in the request pipe.") == i + 1;
        })) << i;
    }
    kyvtest::TestClient client(7100);
    EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "356"), 0);
    std::vector<Json::Value> sent = events();
    ASSERT_EQ(sent.size(), eventsBefore + 1);
    EXPECT_EQ(sent.back()["ID"].asInt(), 356);
    expectNoMisreadEvent();
}
} // namespace
