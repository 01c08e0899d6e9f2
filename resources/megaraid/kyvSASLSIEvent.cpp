// Registration of the storage library's asynchronous events and its
// withdrawal.

#include "resources/megaraid/kyvSASLSIEvent.h"

#include "common/kyvClock.h"
#include "common/kyvLog.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Holds at most one event registration and decides when to replace it. RegisterForAEN first checks
// whether the one in force can stay, otherwise withdraws it, reads the newest sequence number of
// each listed controller and sends one command naming those that answered. The library's answer
// carries the id that UnregisterForAEN must send back, so it is stored only after success. The
// remove lock links both paths to the callback: withdrawal shuts it, registration opens it again.
// The bookkeeping members have no lock of their own, so these methods rely on being called from
// one thread.
constexpr int kUnregisterAttempts = 3;
constexpr double kUnregisterPauseSeconds = 0.1;

// The record of one library command with no data of its own beyond `data`.
_SL_LIB_CMD_PARAM_T commandRecord(std::uint8_t type, std::uint8_t cmd, void* data, std::uint32_t size)
{
    // Zeroed first, so whatever a caller does not set goes to the library as 0; the callers here
    // add only a controller id or one member of cmdParam.
    _SL_LIB_CMD_PARAM_T command = {};
    command.cmdType = type;
    command.cmd = cmd;
    command.dataSize = size;
    command.pData = data;
    return command;
}
} // namespace

kyvSASLSIEvent* kyvSASLSIEvent::evtInstance = nullptr;
// Atomic because it is stored by the registering thread and loaded by the library's thread for
// each event; while it is null the callback hands nothing on.
std::atomic<kyvSASEventFunc> kyvSASLSIEvent::_kyvSASFunc{nullptr};
// Static, so that the free function AENCallBack can reach it without an instance.
kyvRemoveLockEx kyvSASLSIEvent::epRemoveLock;

kyvSASLSIEvent* kyvSASLSIEvent::getInstance()
{
    // Created once, never destroyed: the library's thread may still call
    // back while the process exits.
    static kyvSASLSIEvent* const instance = evtInstance = new kyvSASLSIEvent();
    return instance;
}

const char* kyvSASLSIEvent::statusText(std::uint32_t status)
{
    switch (status)
    {
    case kSlStatusInitNotDone:
        return "Init not done";
    case kSlStatusWmiInitFailed:
        return "WMI Init failed";
    case kSlStatusWmiRegistrationFailed:
        return "WMI Registration failed";
    case kSlStatusComInitFailed:
        return "COM Init failed";
    case kSlStatusInvalidEventMask:
        return "Invalid Event Mask";
    case kSlStatusCommandTimeout:
        return "Command Timeout";
    case kSlStatusInvalidCtrl:
        return "Invalid controller";
    case kSlStatusNoMemory:
        return "Memory Allocation failed";
    default:
        // Null tells the callers to word the failure themselves: RegisterAENCall logs the number,
        // RegisterForAEN a general text.
        return nullptr;
    }
}

std::uint32_t kyvSASLSIEvent::IssueEventSequenceInfo(_MR_EVT_LOG_INFO* info, int ctrlId)
{
    // Cleared before sending, so a sequence number from an earlier query cannot be taken for this
    // controller's.
    std::memset(info, 0, sizeof(*info));
    _SL_LIB_CMD_PARAM_T command = commandRecord(kSlCmdTypeEventLog, kSlCmdEventLogInfo, info, sizeof(*info));
    command.ctrlId = static_cast<std::uint32_t>(ctrlId);
    std::uint32_t status = kyvStoreLibInterface::getInstance()->ProcessLibCommandCall(&command);
    // Both failures are only debug lines here; readEventLogInfo decides whether one deserves a
    // warning.
    if (status == kSlStatusInvalidCtrl)
    {
        KYV_LOG_DEBUG(KYV_LSI_EVENT_TAG, "Invalid controller");
    }
    else if (status != kSlStatusOk)
    {
        KYV_LOG_DEBUG(KYV_LSI_EVENT_TAG, "GetEventSequenceInfo : ProcessLibCommandCall failed");
    }
    return status;
}

std::uint32_t kyvSASLSIEvent::RegisterAENCall(_SL_REG_AEN_INPUT_T* input, _SL_REG_AEN_OUTPUT_T* output)
{
    _SL_LIB_CMD_PARAM_T command =
        commandRecord(kSlCmdTypeLibrary, kSlCmdRegisterEvents, output, static_cast<std::uint32_t>(sizeof(*output)));
    // The request travels by address in cmdParam, because the data pointer and size already
    // describe the output the library fills.
    command.cmdParam.address = input;
    std::uint32_t status = kyvStoreLibInterface::getInstance()->ProcessLibCommandCall(&command);
    if (status == kSlStatusOk)
    {
        KYV_LOG_DEBUG(KYV_LSI_EVENT_TAG, "RegisterAENCall successful");
    }
    else if (const char* text = statusText(status))
    {
        KYV_LOG_ERROR(KYV_LSI_EVENT_TAG, "RegisterAENCall failed %s", text);
    }
    else
    {
        KYV_LOG_ERROR(KYV_LSI_EVENT_TAG, "RegisterAENCall failed  (rval:%u)", status);
    }
    return status;
}

bool kyvSASLSIEvent::RegisterForAEN(kyvSASEventFunc callback)
{
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    if (!library->kyvStoreInit())
    {
        return false;
    }
    // Stored before the library can call back, so the first event finds its receiver. A
    // registration that is kept switches to the new receiver here too, without any command.
    _kyvSASFunc = callback;
    if (registered == 1)
    {
        if (coversListedControllers())
        {
            return true;
        }
        // A new registration starts from each controller's newest event,
        // so what the registered ones log while it is made is lost: not
        // worth it while it would cover the same controllers.
        if (!epRemoveLock.isRemoved() && nothingToAdd(library->listedControllerIds()))
        {
            // Example: 0 is registered, 0 and 1 are listed, and the log of 1 is still unreadable.
            // Registering again would cover 0 alone, so the present registration stays.
            return true;
        }
        // One that misses controllers listed now (or names gone ones) is
        // replaced; one the library refused to withdraw still delivers, its
        // lock already shut. A second beside either would hand events on
        // twice and lose the first one's id: withdraw it first.
        if (UnregisterForAEN() != kSlStatusOk)
        {
            KYV_LOG_WARNING(KYV_LSI_EVENT_TAG,
                            "Unable to register for AEN: the previous registration (Unique ID: [0x%x]) is still "
                            "in force.",
                            registrationOutput.uniqueId);
            // registered is still 1 and the lock still shut, so the next call fails the coverage
            // check and tries the withdrawal again.
            return false;
        }
    }

    std::vector<_SL_REG_AEN_INPUT_T> inputBuffer(1); // 776 bytes: off the stack
    _SL_REG_AEN_INPUT_T& input = inputBuffer[0];
    _SL_REG_AEN_OUTPUT_T output = {};
    std::vector<std::uint32_t> controllers = library->listedControllerIds();
    std::uint32_t selected = 0;
    for (std::uint32_t ctrlId : controllers)
    {
        _MR_EVT_LOG_INFO info = {};
        if (!readEventLogInfo(ctrlId, info))
        {
            continue;
        }
        // selected is both the count and the next free slot, so a skipped controller leaves no
        // gap: with 0, 1 and 2 listed and 1 unreadable, the entries name 0 and 2 and the count is
        // 2.
        _SL_REG_AEN_ENTRY_T& entry = input.entries[selected++];
        entry.ctrlId = ctrlId;
        entry.locale = kSlAllLocales;
        entry.eventClass = 0;
        entry.seqNum = info.newestSeqNum;
    }
    // By now an earlier registration has been withdrawn, so returning here leaves none in force.
    if (selected == 0)
    {
        KYV_LOG_WARNING(KYV_LSI_EVENT_TAG,
                        "Unable to register for AEN: No controllers could be selected. (Total: [%u]; Selected: [%u])",
                        static_cast<unsigned>(controllers.size()), 0u);
        return false;
    }
    input.count = selected;
    input.callback = &AENCallBack;
    // A lock left removed by an earlier withdrawal would drop every event of
    // this registration: open it before the library can call back.
    epRemoveLock.rearm();
    std::uint32_t status = RegisterAENCall(&input, &output);
    if (status != kSlStatusOk)
    {
        const char* text = statusText(status);
        KYV_LOG_DEBUG(KYV_LSI_EVENT_TAG, "%s", text != nullptr ? text : "RegisterAEN command failed");
        // registered was not set, so a later call starts afresh with newly read sequence numbers.
        return false;
    }
    registered = 1;
    registrationOutput = output;
    registeredCtrlIds.clear();
    // Only the selected ids are recorded. A skipped controller thus keeps coversListedControllers
    // false, and the next RegisterForAEN queries its log again.
    for (std::uint32_t i = 0; i < selected; ++i)
    {
        registeredCtrlIds.push_back(input.entries[i].ctrlId);
    }
    // The binary search, std::includes and the vector comparison in the methods below all need
    // this order.
    std::sort(registeredCtrlIds.begin(), registeredCtrlIds.end());
    KYV_LOG_DEBUG(KYV_LSI_EVENT_TAG, "AEN Registration successful for [%u] LSI MR controllers. (Unique ID: [0x%x])",
                  selected, output.uniqueId);
    return true;
}

bool kyvSASLSIEvent::readEventLogInfo(std::uint32_t ctrlId, _MR_EVT_LOG_INFO& info)
{
    std::uint32_t status = IssueEventSequenceInfo(&info, static_cast<int>(ctrlId));
    if (status == kSlStatusOk)
    {
        // Forgetting the id makes a later failure of the same controller a warning again.
        unreadableLogIds.erase(ctrlId);
        return true;
    }
    // insert reports true only when the id was not yet in the set, which marks the first failure
    // of a series.
    if (unreadableLogIds.insert(ctrlId).second)
    {
        KYV_LOG_WARNING(KYV_LSI_EVENT_TAG,
                        "Failed to determine event sequence info.                             Skipping AEN "
                        "registration for this controller. (ID: [%u]; rval = [0x%x])",
                        ctrlId, status);
    }
    else
    {
        KYV_LOG_DEBUG(KYV_LSI_EVENT_TAG,
                      "Event sequence info still unreadable: AEN registration still skips this controller. (ID: "
                      "[%u]; rval = [0x%x])",
                      ctrlId, status);
    }
    return false;
}

bool kyvSASLSIEvent::nothingToAdd(const std::vector<std::uint32_t>& listed)
{
    std::vector<std::uint32_t> sorted = listed;
    std::sort(sorted.begin(), sorted.end());
    // A registered id missing from the list means the registration names a controller that is
    // gone: with 0 and 2 registered and 0 and 1 listed, the answer is false without a query.
    if (!std::includes(sorted.begin(), sorted.end(), registeredCtrlIds.begin(), registeredCtrlIds.end()))
    {
        return false;
    }
    for (std::uint32_t ctrlId : sorted)
    {
        _MR_EVT_LOG_INFO info = {};
        // The search comes first so that only controllers not yet registered cost a command. One
        // readable log among them is enough to make a new registration worthwhile.
        if (!std::binary_search(registeredCtrlIds.begin(), registeredCtrlIds.end(), ctrlId) &&
            readEventLogInfo(ctrlId, info))
        {
            return false;
        }
    }
    return true;
}

bool kyvSASLSIEvent::coversListedControllers() const
{
    // With the lock shut the callback drops its events, so such a registration does not count even
    // if the library still holds it.
    if (registered != 1 || epRemoveLock.isRemoved())
    {
        return false;
    }
    std::vector<std::uint32_t> listed = kyvStoreLibInterface::getInstance()->listedControllerIds();
    std::sort(listed.begin(), listed.end());
    // With none listed there is nothing to register for: the factory
    // withdraws the registration when it retires the last controller.
    return listed.empty() || listed == registeredCtrlIds;
}

std::uint32_t kyvSASLSIEvent::UnregisterForAEN()
{
    if (registered != 1)
    {
        return 0;
    }
    // Must come before the command, so no callback is still at work when the registration goes.
    // Calling this from the event receiver would wait for the very callback it runs in. The lock
    // stays shut even if every try fails.
    epRemoveLock.releaseAndWait();
    std::uint32_t status = kSlStatusOk;
    for (int attempt = 1; attempt <= kUnregisterAttempts; ++attempt)
    {
        // Built anew for each try, so nothing a failed call may have written into the record is
        // sent again.
        _SL_LIB_CMD_PARAM_T command = commandRecord(kSlCmdTypeLibrary, kSlCmdRemoveEvents, nullptr, 0);
        command.cmdParam.id = registrationOutput.uniqueId;
        ProcessLibCommandFn entry = kyvStoreLibInterface::pfnProcessLibCommandMR.load();
        // Without an entry point nothing is sent, and the try counts as failed like one the
        // library refused.
        status = entry != nullptr ? entry(&command) : kyvStoreLibInterface::kNotSent;
        if (status == kSlStatusOk)
        {
            // registeredCtrlIds may keep its old contents, since it is consulted only while
            // registered is 1.
            registered = 0;
            return 0;
        }
        KYV_LOG_WARNING(KYV_LSI_EVENT_TAG,
                        "Failed to unregister AEN for LSI MR controllers on attempt #%d. (Unique ID: [0x%x]; rval: "
                        "[0x%x])",
                        attempt, registrationOutput.uniqueId, status);
        // No pause follows the last try, so three failures add two pauses, 0.2 seconds in all.
        if (attempt < kUnregisterAttempts)
        {
            kyvSleepFor(kUnregisterPauseSeconds);
        }
    }
    return status;
}
