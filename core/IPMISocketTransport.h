#pragma once

#include "core/IPMITransport.h"

#include <deque>
#include <vector>

namespace ipmi
{

// The same requests over a Unix-domain stream socket, to the simulated RMC.
// The stream carries no message id: answers come in the order of the
// requests, so the ids of the requests still unanswered are kept in that
// order and each answer is given the id of the oldest one.
class IPMISocketTransport : public IPMITransport
{
public:
    // Connects to the socket at `path`; null, with errno, on failure.
    static std::unique_ptr<IPMITransport> connectTo(const std::string& path);

    ~IPMISocketTransport() override;

    int send(long messageId, std::uint8_t netfn, std::uint8_t cmd, const std::uint8_t* data,
             std::size_t length) override;
    Wait receive(std::chrono::steady_clock::time_point deadline, IPMIAnswer& answer, int& error) override;

private:
    explicit IPMISocketTransport(int descriptor);

    // Takes one whole response from `inbox` when it holds one.
    bool takeResponse(IPMIAnswer& answer);

    int fd;
    bool broken = false;
    std::deque<long> unanswered;
    std::vector<std::uint8_t> inbox; // bytes received, not yet a whole response
};

// Takes the oldest whole response (its length word, then that many bytes)
// off the front of the bytes received, into `answer` (the id left to the
// caller); false, with `inbox` untouched, while no whole one is there.
bool takeSocketResponse(std::vector<std::uint8_t>& inbox, IPMIAnswer& answer);

} // namespace ipmi
