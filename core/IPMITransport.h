#pragma once

#include "core/IPMIWire.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ipmi
{

// One message received from the IPMI device.
struct IPMIAnswer
{
    bool response = false; // an answer to a command we sent (not an event)
    long messageId = 0;    // the id of the request it answers
    std::size_t length = 0;
    std::array<std::uint8_t, kMaxMessageLength> data{}; // completion code first
};

// The device I/O of the RMC link: send a request to the baseboard management
// controller over the system interface, wait, receive. The Linux IPMI driver
// is the real one; a Unix-domain stream socket at the device path stands for
// it on a machine without one.
class IPMITransport
{
public:
    enum class Wait
    {
        Received,
        TimedOut,
        Failed,
    };

    virtual ~IPMITransport() = default;

    // Opens the device at `path`: a socket selects the socket transport,
    // anything else is opened as the driver's device. Null, with errno set,
    // when it cannot be opened.
    static std::unique_ptr<IPMITransport> open(const std::string& path);

    // Sends one request. 0, or the errno of the failure.
    virtual int send(long messageId, std::uint8_t netfn, std::uint8_t cmd, const std::uint8_t* data,
                     std::size_t length) = 0;

    // Waits until `deadline` for the next message and receives it. On
    // Failed, `error` holds the errno.
    virtual Wait receive(std::chrono::steady_clock::time_point deadline, IPMIAnswer& answer, int& error) = 0;

protected:
    IPMITransport() = default;
    IPMITransport(const IPMITransport&) = delete;
    IPMITransport& operator=(const IPMITransport&) = delete;

    // Waits until `fd` can be read (Received) or `deadline` passes; on
    // Failed, `error` holds the errno.
    static Wait waitReadable(int fd, std::chrono::steady_clock::time_point deadline, int& error);
};

} // namespace ipmi
