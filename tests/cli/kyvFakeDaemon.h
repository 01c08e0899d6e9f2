#pragma once

#include "common/kyvMsgInfra.h"

#include <mutex>
#include <sys/types.h>
#include <thread>
#include <vector>

// The daemon's side of the exchange, for tests of the client: it serves the
// request pipe in the simulated root the way the request server does (the
// pipe held open for reading and writing, one 4096-byte read per request)
// and answers each request on the client's reply pipe with a fixed status.
namespace kyvtest
{

struct ReceivedRequest
{
    _KYV_MESSAGE_PACKET packet;
    long length;          // bytes of the read
    bool replyPipeThere;  // the client's reply pipe existed when the request came
    mode_t replyPipeMode; // its type and permission bits then
};

class FakeDaemon
{
public:
    // Answers every request with `status`, or none when `answers` is false.
    // `replyBytes` short of a whole packet writes only that much of it and
    // closes the reply pipe (0: opened and closed without a word).
    explicit FakeDaemon(bool answers, std::uint32_t status = KYV_REPLY_SENT,
                        std::size_t replyBytes = KYV_MESSAGE_PACKET_SIZE);
    ~FakeDaemon();
    FakeDaemon(const FakeDaemon&) = delete;
    FakeDaemon& operator=(const FakeDaemon&) = delete;

    std::vector<ReceivedRequest> requests();

private:
    void serve();

    bool answers;
    std::uint32_t status;
    std::size_t replyBytes;
    int requestFd = -1;
    int stopPipe[2] = {-1, -1};
    std::mutex mutex;
    std::vector<ReceivedRequest> received;
    std::thread thread;
};

} // namespace kyvtest
