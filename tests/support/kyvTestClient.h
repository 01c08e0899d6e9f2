#pragma once

#include "common/kyvMsgInfra.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The command-line client's side of one exchange with the daemon's request
// server, for tests: it makes its reply pipe, sends one request packet, reads
// the answer and removes its pipe again. The process id that names the reply
// pipe is the test's choice, so several clients can run in one process.
namespace kyvtest
{

class TestClient
{
public:
    explicit TestClient(std::uint32_t pid);
    ~TestClient();

    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // One whole exchange: the reply's status, or -1 when the request could
    // not be sent or no answer came within `seconds` (real time).
    long exchange(std::uint16_t messageCode, const std::string& payload, double seconds = 30);

    // The steps one by one. The reply pipe is opened for reading as soon as
    // it is made, so a loaded test machine cannot make the server miss its
    // reader; a client that leaves early is `removeReplyPipe` after `send`.
    bool makeReplyPipe();
    bool send(std::uint16_t messageCode, const std::string& payload);
    bool readReply(double seconds = 30);
    void removeReplyPipe();

    std::uint32_t pid() const { return clientPid; }
    std::string replyPipePath() const;
    // The last reply as read, byte for byte, and how many bytes came.
    const _KYV_MESSAGE_PACKET& reply() const { return lastReply; }
    long replyLength() const { return lastLength; }

private:
    std::uint32_t clientPid;
    int replyFd = -1;
    _KYV_MESSAGE_PACKET lastReply;
    long lastLength = -1;
};

// Writes these bytes to the request pipe as they are (one write), for
// requests no real client sends.
bool sendRawRequest(const void* bytes, std::size_t count);

// Waits (at most `seconds`, real time) until the request server reads its
// pipe.
bool waitForRequestServer(double seconds = 10);

} // namespace kyvtest
