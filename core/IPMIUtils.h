#pragma once

#include "common/kyvAbi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ipmi
{

class IPMITransport;

// Answer to Get Device ID (network function 0x06, command 0x01).
struct _GET_DEVICE_ID
{
    std::uint8_t deviceId;
    std::uint8_t deviceRevision;
    std::uint8_t firmwareRevisionMajor;
    std::uint8_t firmwareRevisionMinor;
    std::uint8_t ipmiVersion;
    std::uint8_t additionalDeviceSupport;
    std::uint8_t manufacturerId[3];
    std::uint8_t productId[2];
    std::uint8_t auxiliaryFirmwareRevision[4];
};
KYV_ASSERT_SIZE(_GET_DEVICE_ID, 15);

// Answer to Get BT Interface Capabilities (network function 0x06, command 0x36).
struct _GET_BMC_CAPABILITIES
{
    std::uint8_t outstandingRequests;
    std::uint8_t inputBufferSize;
    std::uint8_t outputBufferSize;
    std::uint8_t requestToResponseTime;
    std::uint8_t retries;
};
KYV_ASSERT_SIZE(_GET_BMC_CAPABILITIES, 5);

// A handle on the IPMI device "/dev/ipmi0", the one way to the rack
// management controller: named commands in 60-byte frames and the door-bell
// query. Made on the stack for one use; the device is open for its lifetime.
class IPMIUtils
{
public:
    // Opens the device. When it cannot be opened, loads the driver modules
    // and makes the device node, twice at most.
    IPMIUtils();
    virtual ~IPMIUtils();

    IPMIUtils(const IPMIUtils&) = delete;
    IPMIUtils& operator=(const IPMIUtils&) = delete;

    // One request to the baseboard management controller and its answer
    // (up to `responseCapacity` bytes after the completion code). False when
    // the device is not open, the request cannot be sent, no answer comes in
    // time, or the controller rejects it with a non-zero completion code.
    bool execute(unsigned char netfn, unsigned char cmd, const unsigned char* data, const unsigned char& dataLength,
                 unsigned char* response, const unsigned char& responseCapacity);

    // Sends one named command in frames. 1 when the last frame was answered
    // or the RMC ended the transfer (status above 2, written to the outputs),
    // 0 when a request failed (the outputs get the last reply's statuses), -1
    // when the payload cannot be framed, 1 at once when an output is null.
    int RMC_CLI_Exec(const std::string& command, const std::string& payload, unsigned char* transferStatus,
                     unsigned char* exitStatus);

    // The way the daemon sends a named command: under `mlock`, on a device
    // handle of its own, with a 0.5 s pause after the last frame. 0 success,
    // 1 failure (logged).
    static int RMC_CLI_Cmd_Execution(std::string command, std::string payload);

    // True when the RMC's door-bell answer contains "WriteInventory".
    bool checkIPMIDBRequest();

    // The door-bell queries of kind 1 to 3 (commands 0x81 to 0x83), read by
    // checkIPMIBuffer; 0 for another kind or a failed request.
    int checkIPMIDBGenericRequest(int kind);
    static int checkIPMIBuffer(int kind, unsigned char* answer);

    // Serialises every exchange with the RMC in the process.
    static std::mutex mlock;

private:
    // A failed exchange: logged as an error, or only kept in lastFailure
    // while `quiet` (the door bell reports its failures itself).
    void reportFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));

    std::unique_ptr<IPMITransport> transport;
    bool quiet = false;
    std::string lastFailure;
};

// Queries nothing in the daemon calls; each makes its own handle and does
// not take `mlock`.
bool GetDeviceIdInfo(_GET_DEVICE_ID& deviceId);
bool GetCapabilities(_GET_BMC_CAPABILITIES& capabilities);
bool GetPartitionId(unsigned int partition);

} // namespace ipmi
