#pragma once

#include "core/IPMITransport.h"

#include <linux/ipmi.h>

namespace ipmi
{

// The Linux IPMI driver (<linux/ipmi.h>): IPMICTL_SEND_COMMAND to the system
// interface, poll for the answer, IPMICTL_RECEIVE_MSG_TRUNC.
class IPMIDriverTransport : public IPMITransport
{
public:
    // Opens the device for reading and writing; null, with errno, on failure.
    static std::unique_ptr<IPMITransport> openDevice(const std::string& path);

    ~IPMIDriverTransport() override;

    int send(long messageId, std::uint8_t netfn, std::uint8_t cmd, const std::uint8_t* data,
             std::size_t length) override;
    Wait receive(std::chrono::steady_clock::time_point deadline, IPMIAnswer& answer, int& error) override;

private:
    explicit IPMIDriverTransport(int descriptor);

    int fd;
};

// What the driver's receive gave, its data already in `answer.data`: the
// kind, the id and the length, never beyond the buffer.
void takeDriverMessage(const ipmi_recv& message, IPMIAnswer& answer);

} // namespace ipmi
