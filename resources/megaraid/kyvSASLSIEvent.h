#pragma once

#include "resources/megaraid/kyvRemoveLockEx.h"
#include "resources/megaraid/kyvStoreLibRecords.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

// Log tag of the event registration and of the event callback.
constexpr const char* KYV_LSI_EVENT_TAG = "LSI_EVENT_INTERF";

// The program's record of one library event, handed by pointer to the
// receiver of the registration; defined with its decoder.
struct KYV_SAS_EVENT_DETAIL;
using kyvSASEventFunc = void (*)(KYV_SAS_EVENT_DETAIL* detail);

// The registration of the library's asynchronous events for every
// controller it lists, and its withdrawal. Both run on the storage
// manager's thread; the library calls AENCallBack on its own thread, and
// epRemoveLock is all that stands between the two.
class kyvSASLSIEvent
{
public:
    static kyvSASLSIEvent* getInstance();

    // Registers AENCallBack for every controller whose event log can be
    // read, with `callback` as the receiver of the events; true when the
    // registration is in force. One in force that does not cover the
    // controllers listed now is withdrawn first, which waits for callbacks
    // at work: the caller holds no lock a callback may want. It is kept
    // when a new one would cover no more: it names no controller gone from
    // the list, and each listed one it lacks still has an unreadable log.
    bool RegisterForAEN(kyvSASEventFunc callback);
    // Whether a registration is in force for exactly the controllers the
    // library lists now (in whatever order), or for any while it lists none.
    bool coversListedControllers() const;
    // Waits for callbacks at work, then withdraws the registration (three
    // tries); 0, or the library's status of the last try.
    std::uint32_t UnregisterForAEN();
    // (7, 0) of one controller into the zeroed `info`; the library's status.
    std::uint32_t IssueEventSequenceInfo(_MR_EVT_LOG_INFO* info, int ctrlId);
    // (0, 1) with a filled input; the library's status.
    std::uint32_t RegisterAENCall(_SL_REG_AEN_INPUT_T* input, _SL_REG_AEN_OUTPUT_T* output);
    // The text of a registration status, null for a status without one.
    static const char* statusText(std::uint32_t status);

    static kyvSASLSIEvent* evtInstance;
    // Where AENCallBack hands each event; read on the library's thread.
    static std::atomic<kyvSASEventFunc> _kyvSASFunc;
    static kyvRemoveLockEx epRemoveLock;

    // 1 while a registration is in force.
    std::uint32_t registered = 0;
    _SL_REG_AEN_OUTPUT_T registrationOutput = {};
    // The controllers it covers, in ascending order.
    std::vector<std::uint32_t> registeredCtrlIds;
    // The controllers whose event log could not be read at their last
    // query: warned of once, until a query succeeds again.
    std::set<std::uint32_t> unreadableLogIds;

    kyvSASLSIEvent(const kyvSASLSIEvent&) = delete;
    kyvSASLSIEvent& operator=(const kyvSASLSIEvent&) = delete;

private:
    kyvSASLSIEvent() = default;

    // (7, 0) of one controller into `info`; true on success. A failure is
    // a warning the first time, a debug line while it lasts.
    bool readEventLogInfo(std::uint32_t ctrlId, _MR_EVT_LOG_INFO& info);
    // Whether a registration for `listed` would cover no more than the one
    // in force (see RegisterForAEN).
    bool nothingToAdd(const std::vector<std::uint32_t>& listed);
};

// The function the library calls for each event of the registration;
// returns the detail's status.
std::uint32_t AENCallBack(_SL_EVENT_DETAIL_T* detail);
