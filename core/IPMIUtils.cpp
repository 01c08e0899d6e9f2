/*
 * Runs IPMI requests against the management controller and builds the RMC command and door-bell
 * exchanges on them. Each object opens its own transport, loading the driver if the device is not
 * there, and execute performs one request and waits for the matching answer. RMC commands are sent
 * frame by frame through execute, while the door-bell queries send a request without data and
 * interpret the bytes returned. The static mutex keeps RMC commands and door-bell queries from
 * interleaving, even between different objects.
 */
#include "core/IPMIUtils.h"

#include "common/kyvClock.h"
#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvShellText.h"
#include "common/kyvUtils.h"
#include "core/IPMIFraming.h"
#include "core/IPMITransport.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace ipmi
{
namespace
{
constexpr const char kTag[] = "IPMI";
constexpr const char kDevicePath[] = "/dev/ipmi0";

// How long one request may wait for its answer, as common IPMI clients do.
constexpr int kAnswerTimeoutSeconds = 60;
constexpr double kDriverLoadPauseSeconds = 3.0;
constexpr double kCommandPauseSeconds = 0.5;

// Every request of the process gets an id of its own, so an answer that
// comes too late for an abandoned request is never taken for the next one.
// The door-bell queries are failing: their failure has been reported.
std::atomic<bool> doorBellFailing{false};

// Ids run from 1 to LONG_MAX and then start again at 1, so they are never zero or negative.
// Counter values 0 and LONG_MAX both give id 1. The counter only has to hand out distinct numbers,
// so relaxed ordering is enough.
long nextMessageId()
{
    static std::atomic<unsigned long> counter{0};
    unsigned long id = (counter.fetch_add(1, std::memory_order_relaxed) % static_cast<unsigned long>(LONG_MAX)) + 1;
    return static_cast<long>(id);
}

// Runs a command through the shell and waits for it; its output is
// discarded by the command line itself.
void runQuietly(const std::string& command)
{
    kyvUtils::runShellCommand(command, nullptr);
}

// Loads the IPMI driver modules and makes the device node with the major
// number the kernel gave the "ipmidev" driver.
void loadDriver()
{
    // The exit status of modprobe is not looked at, so a module that does not load on this machine
    // does not keep the others from being tried.
    static const char* const kModules[] = {"ipmi_msghandler", "ipmi_si", "ipmi_devintf", "ipmi_watchdog", "ipmi_ssif"};
    for (const char* module : kModules)
    {
        runQuietly(std::string("modprobe ") + module + " > /dev/null 2>&1");
    }
    // A line such as "240 ipmidev" in /proc/devices yields major 240, and the minor is 0. This has
    // to follow the modules, since the driver is listed only once it is registered. An existing
    // node is left alone, because mknod then fails.
    runQuietly("mknod -m 0600 " + kyvShellQuote(kyvHostPath(kDevicePath)) + " c `cat " +
               kyvShellQuote(kyvHostPath("/proc/devices")) + " | grep ipmidev |cut -d \" \" -f 1` 0 > /dev/null 2>&1");
}

// Null means the status has no text here; RMC_CLI_Cmd_Execution then tells the too-long case,
// which it logs with the payload size, from all others.
const char* transferStatusMeaning(unsigned char status)
{
    switch (status)
    {
    case kTransferIndexError:
        return "Error in index";
    case kTransferEntriesFull:
        return "Cli entries full";
    case kTransferNotSupported:
        return "Provided command not supported";
    case kTransferNoMemory:
        return "Memory could not be allocated";
    default:
        return nullptr;
    }
}
} // namespace

// Taken by the callers of execute, not by execute itself. The mutex is not recursive, so locking
// it inside execute as well would deadlock them.
std::mutex IPMIUtils::mlock;

// A device that opens at once costs no delay; otherwise the constructor blocks while modules load
// and the node gets time to appear. The object can be used even without a transport: execute then
// returns false.
IPMIUtils::IPMIUtils()
{
    const std::string path = kyvHostPath(kDevicePath);
    transport = IPMITransport::open(path);
    for (int pass = 0; pass < 2 && transport == nullptr; ++pass)
    {
        loadDriver();
        kyvSleepFor(kDriverLoadPauseSeconds);
        if (pass == 0)
        {
            transport = IPMITransport::open(path);
        }
    }
}

IPMIUtils::~IPMIUtils() = default;

// Sends one request and waits for the answer bearing its id. True means completion code 0, with
// the data after that code in the response buffer, so response[0] is the first data byte. On every
// failure the response buffer keeps its earlier contents.
bool IPMIUtils::execute(unsigned char netfn, unsigned char cmd, const unsigned char* data,
                        const unsigned char& dataLength, unsigned char* response, const unsigned char& responseCapacity)
{
    KYV_LOG_DEBUG(kTag, "rs %d\n", responseCapacity);
    if (transport == nullptr)
    {
        // lastFailure is not set here; checkIPMIDBRequest presets its text for this case.
        return false;
    }
    const long messageId = nextMessageId();
    int error = transport->send(messageId, netfn, cmd, dataLength != 0 ? data : nullptr, dataLength);
    if (error != 0)
    {
        KYV_LOG_DEBUG(kTag, "Request ioctl failure with error code : %d", error);
        lastFailure = "the request could not be sent";
        return false;
    }

    // Fixed once for the whole request, so messages discarded in the loop do not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kyvScaledTimeout(kAnswerTimeoutSeconds);
    IPMIAnswer answer;
    for (;;)
    {
        // The clock is checked before each receive because a steady flow of unrelated messages
        // would otherwise keep the loop running past the deadline.
        IPMITransport::Wait wait = std::chrono::steady_clock::now() < deadline
                                       ? transport->receive(deadline, answer, error)
                                       : IPMITransport::Wait::TimedOut;
        if (wait == IPMITransport::Wait::TimedOut)
        {
            reportFailure("No answer to IPMI request netfn 0x%x cmd 0x%x within %d seconds", netfn, cmd,
                          kAnswerTimeoutSeconds);
            return false;
        }
        if (wait == IPMITransport::Wait::Failed)
        {
            KYV_LOG_DEBUG(kTag, "Response ioctl failure");
            lastFailure = "the answer could not be read";
            return false;
        }
        // Events and late answers to abandoned requests fail this test and are dropped.
        if (answer.response && answer.messageId == messageId)
        {
            break;
        }
        KYV_LOG_DEBUG(kTag, "Discarding IPMI message id %ld while waiting for id %ld", answer.messageId, messageId);
    }

    ResponseRead read = read_response(answer.data.data(), answer.length, response, responseCapacity);
    const std::size_t size = std::min<std::size_t>(responseCapacity, answer.length);
    KYV_LOG_DEBUG(kTag, "size %d, rs %d, dl %d\n", static_cast<int>(size), responseCapacity,
                  static_cast<int>(answer.length));
    if (read.kind == ResponseKind::Rejected)
    {
        reportFailure("IPMI request netfn 0x%x cmd 0x%x failed with completion code 0x%x", netfn, cmd,
                      read.completionCode);
        return false;
    }
    if (read.kind == ResponseKind::NoCompletionCode)
    {
        reportFailure("IPMI answer to netfn 0x%x cmd 0x%x carries no completion code", netfn, cmd);
        return false;
    }
    return true;
}

// Formats the text into lastFailure, cut to 255 characters. quiet suppresses only the log line, so
// the door-bell poll can still read the reason and decide itself whether to log it.
void IPMIUtils::reportFailure(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    lastFailure = text;
    if (!quiet)
    {
        KYV_LOG_ERROR(kTag, "%s", text);
    }
}

// Sends the command frame by frame. 0 means a request failed, -1 that the payload is too long, and
// 1 that the exchange ended otherwise, which includes a refusal by the RMC, so the caller must
// look at transferStatus too. If all frames go out with continuing statuses, neither output is
// written; the caller has to preset both.
int IPMIUtils::RMC_CLI_Exec(const std::string& command, const std::string& payload, unsigned char* transferStatus,
                            unsigned char* exitStatus)
{
    RMCFrame frame{};
    RMCFrameReply reply{};
    if (transferStatus == nullptr || exitStatus == nullptr)
    {
        KYV_LOG_ERROR(kTag, "Provided command / arguments is not valid");
        return 1;
    }
    // The payload goes out with its terminating NUL.
    const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(payload.c_str());
    // An empty payload still counts 1 byte and takes one frame; 33 characters make 34 bytes and
    // need two.
    const std::size_t payloadBytes = payload.size() + 1;
    if (payloadBytes > std::numeric_limits<std::uint32_t>::max())
    {
        KYV_LOG_ERROR(kTag, "Payload of %zu bytes is too long for the command %s", payload.size(), command.c_str());
        return -1;
    }

    const std::size_t frames = frame_count(payloadBytes);
    const unsigned char frameLength = kFrameSize;
    const unsigned char replyCapacity = kFrameReplySize;
    for (std::size_t number = 0; number < frames; ++number)
    {
        // The result needs no check: number is below the frame count and the length was tested
        // above. reply still holds the answer to the previous frame, whose index bytes the next
        // frame repeats; frame 0 does not use it.
        build_frame(frame, number, command, bytes, payloadBytes, reply);
        if (!execute(kNetFnRmc, kCmdRmcCli, frame.data(), frameLength, reply.data(), replyCapacity))
        {
            *transferStatus = reply[kReplyStatus];
            *exitStatus = reply[kReplyExitStatus];
            return 0;
        }
        // A status above the continuing range ends the transfer early, and the remaining frames
        // are not sent.
        if (reply[kReplyStatus] > kTransferLastContinuing)
        {
            *transferStatus = reply[kReplyStatus];
            *exitStatus = reply[kReplyExitStatus];
            return 1;
        }
    }
    // Gives the RMC time to take the command in before the next one.
    kyvSleepFor(kCommandPauseSeconds);
    return 1;
}

// Returns 0 only when the transfer status is kTransferComplete and 1 for everything else, unlike
// RMC_CLI_Exec, where 0 is the failure. The lock is held from opening the device to the last
// frame, so other commands and door-bell queries wait for the whole transfer, including any driver
// loading.
int IPMIUtils::RMC_CLI_Cmd_Execution(std::string command, std::string payload)
{
    std::lock_guard<std::mutex> guard(mlock);
    IPMIUtils device;
    unsigned char transferStatus = 0;
    unsigned char exitStatus = 0;
    KYV_LOG_DEBUG(kTag, "Command to be executed on RMC : %s %s", command.c_str(), payload.c_str());
    int result = device.RMC_CLI_Exec(command, payload, &transferStatus, &exitStatus);
    if (result == 0)
    {
        KYV_LOG_ERROR(kTag, "Error occurred while executing RMC_CLI_Exec");
        return 1;
    }
    // RMC_CLI_Exec has already logged the payload that is too long.
    if (result == -1)
    {
        return 1;
    }
    if (transferStatus == kTransferComplete)
    {
        return 0;
    }
    if (const char* meaning = transferStatusMeaning(transferStatus))
    {
        KYV_LOG_ERROR(kTag, "Transfer Status is 0x%x[%s] and Cmd Exit Status is 0x%x", transferStatus, meaning,
                      exitStatus);
    }
    else if (transferStatus == kTransferTooLong)
    {
        KYV_LOG_ERROR(kTag,
                      "Transfer Status is 0x%x[Request command length exceeded] and Cmd Exit Status is 0x%x. "
                      "Payload size:%zu",
                      transferStatus, exitStatus, payload.size());
    }
    else
    {
        KYV_LOG_ERROR(kTag, "RMC Cli Command Execution failed");
    }
    return 1;
}

// Asks the RMC whether it wants the inventory. False covers both a failed query and an answer
// without that request; only the log tells them apart.
bool IPMIUtils::checkIPMIDBRequest()
{
    KYV_LOG_DEBUG(kTag, "Checking IPMI door bell request");
    unsigned char answer[kDoorBellAnswerSize] = {};
    const unsigned char noData = 0;
    const unsigned char capacity = kDoorBellAnswerSize;
    bool answered;
    // Stays in place if execute finds no transport; the other failures overwrite it.
    lastFailure = "no device";
    {
        std::lock_guard<std::mutex> guard(mlock);
        // Set and reset under the lock, so a generic query on the same object, which waits for
        // that lock, does not have its own failures silenced.
        quiet = true;
        answered = execute(kNetFnRmc, kCmdDoorBell, nullptr, noData, answer, capacity);
        quiet = false;
    }
    // An RMC that keeps refusing is reported when it starts and when it
    // answers again, not at every poll.
    if (!answered)
    {
        // exchange returns the previous value, so even with several threads polling only the one
        // that changes the flag logs the transition.
        if (!doorBellFailing.exchange(true))
        {
            KYV_LOG_ERROR(kTag, "An error occurred in checking RMC request via IPMI (%s)", lastFailure.c_str());
        }
        return false;
    }
    if (doorBellFailing.exchange(false))
    {
        KYV_LOG_WARNING(kTag, "The RMC answers the door-bell query again.");
    }
    // The answer need not end with a NUL.
    KYV_LOG_DEBUG(kTag, "Return buffer from door bell: %.*s",
                  static_cast<int>(strnlen(reinterpret_cast<char*>(answer), sizeof(answer))),
                  reinterpret_cast<char*>(answer));
    return answer_requests_inventory(answer, sizeof(answer));
}

// Sends the door-bell command for kind 1, 2 or 3 and lets checkIPMIBuffer judge the answer. Any
// other kind sends nothing and ends like a failed query, with an error logged and 0 returned.
int IPMIUtils::checkIPMIDBGenericRequest(int kind)
{
    static const unsigned char kCommands[] = {kCmdDoorBell, kCmdDoorBellKind2, kCmdDoorBellKind3};
    unsigned char answer[kDoorBellAnswerSize] = {};
    const unsigned char noData = 0;
    const unsigned char capacity = kDoorBellAnswerSize;
    bool answered = false;
    if (kind >= 1 && kind <= 3)
    {
        std::lock_guard<std::mutex> guard(mlock);
        answered = execute(kNetFnRmc, kCommands[kind - 1], nullptr, noData, answer, capacity);
    }
    if (!answered)
    {
        KYV_LOG_ERROR(kTag, "An error occurred in checking RMC request via IPMI");
        return 0;
    }
    return checkIPMIBuffer(kind, answer);
}

// The result depends on the kind: 1 or 0 for an inventory request, 1 or 2 for kind 2, and the
// first answer byte for kind 3, where a zero byte looks the same as a failed query. For kind 1 the
// buffer must hold kDoorBellAnswerSize bytes unless a NUL comes earlier, for kind 2 at least four.
int IPMIUtils::checkIPMIBuffer(int kind, unsigned char* answer)
{
    if (answer == nullptr)
    {
        return 0;
    }
    switch (kind)
    {
    case 1:
        return answer_requests_inventory(answer, kDoorBellAnswerSize) ? 1 : 0;
    case 2:
        // Bytes 01 00 00 00 give 1, and 02 00 00 00 or four zeros give 2; 0 is left for a query
        // that failed.
        return getLittleEndian32(answer) == 1 ? 1 : 2;
    case 3:
        KYV_LOG_WARNING(kTag, "IOFWU doorbell string (%d) (%d) ", answer[0], answer[1]);
        return answer[0];
    default:
        return 0;
    }
}

// The answer's data go straight into the structure without the completion code, so its first
// member receives the first data byte. An answer shorter than the structure leaves the later bytes
// as the caller had them, apart from one 0 after the data; clear the structure first if that
// matters.
bool GetDeviceIdInfo(_GET_DEVICE_ID& deviceId)
{
    IPMIUtils device;
    const unsigned char noData = 0;
    const unsigned char capacity = sizeof(_GET_DEVICE_ID);
    return device.execute(0x06, 0x01, nullptr, noData, reinterpret_cast<unsigned char*>(&deviceId), capacity);
}

// Fills the structure the same way as GetDeviceIdInfo, with the same effect of a short answer.
bool GetCapabilities(_GET_BMC_CAPABILITIES& capabilities)
{
    IPMIUtils device;
    const unsigned char noData = 0;
    const unsigned char capacity = sizeof(_GET_BMC_CAPABILITIES);
    return device.execute(0x06, 0x36, nullptr, noData, reinterpret_cast<unsigned char*>(&capabilities), capacity);
}

// True when the request succeeds and bit 0 of the first data byte is set: 0x03 gives true, 0x02
// false. The argument has no influence on the request.
bool GetPartitionId(unsigned int /*partition*/)
{
    std::vector<unsigned char> response;
    try
    {
        response.assign(512, 0);
    }
    catch (const std::bad_alloc&)
    {
        KYV_LOG_ERROR(kTag, "Unable to malloc enough memory for responseBuffer.");
        return false;
    }
    IPMIUtils device;
    const unsigned char noData = 0;
    // At most 4 of the 512 bytes are filled. The buffer starts zeroed, so an answer without data
    // reads as bit 0 clear.
    const unsigned char capacity = 4;
    return device.execute(0x34, 0x08, nullptr, noData, response.data(), capacity) && (response[0] & 0x01) != 0;
}

} // namespace ipmi
