/*
 * Turns the firmware events of a volume's check into updates of two state records, the current and
 * the previous one, and at the end of a check into one volume event. A code is looked up in the
 * dropped list, then in the row table, and only a code with a row reaches the switch. Error codes
 * add to the current state and raise nothing. Ending codes copy the current state with its result
 * over the previous one and reset it for the next check. Both states hang on the volume, so counts
 * last from one event to the next.
 */
#include "resources/megaraid/kyvMegaRAIDConsistencyCheckEventHandler.h"

#include "common/kyvLog.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDEventSteps.h"
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
constexpr const char* kTag = "LSIMR_CC_EVT_HNDLR";

using CCState = kyvMegaRAIDLogicalDiskConsistencyCheckState;

// Firmware codes of a consistency check.
constexpr std::uint32_t kAborted = 0x38;
constexpr std::uint32_t kCorrectedMediumError = 0x39;
constexpr std::uint32_t kDone = 0x3A;
constexpr std::uint32_t kDoneInconsistent = 0x3B;
constexpr std::uint32_t kDoubleMediumErrors = 0x3C;
constexpr std::uint32_t kFailed = 0x3D;
constexpr std::uint32_t kFailedUncorrectable = 0x3E;
constexpr std::uint32_t kInconsistentParity = 0x3F;
constexpr std::uint32_t kParityLoggingDisabled = 0x40;
constexpr std::uint32_t kOwnershipLossAbort = 0xC6;

// RMC events of a finished check.
constexpr int kEventCheckFailed = 1385;
constexpr int kEventCheckFoundErrors = 1387;
constexpr int kEventCheckClean = 1388;

// ccResult of a finished check.
constexpr int kResultClean = 1;
constexpr int kResultInconsistent = 2;
constexpr int kResultAborted = 3;
constexpr int kResultFailed = 4;
constexpr int kResultFailedUncorrectable = 5;

// One handled code. A row and a case of the switch belong together: a code without a row is
// refused before the switch, and a row without a case would be accepted but change nothing.
struct Row
{
    std::uint32_t code;
    const char* line;
    // Whether the old and new states are logged after the row.
    bool stateLines;
};

const Row kRows[] = {
    {kAborted, "Inside MR_EVT_LD_CC_ABORTED", true},
    {kCorrectedMediumError, "Inside MR_EVT_LD_CC_CORRECTED_MEDIUM_ERROR", true},
    {kDone, "Inside MR_EVT_LD_CC_DONE", true},
    {kDoneInconsistent, "Inside MR_EVT_LD_CC_DONE_INCON", true},
    {kDoubleMediumErrors, "Inside MR_EVT_LD_CC_DOUBLE_MEDIUM_ERRORS", true},
    {kFailed, "Inside MR_EVT_LD_CC_FAILED", true},
    {kFailedUncorrectable, "Inside MR_EVT_LD_CC_FAILED_UNCOR", true},
    {kInconsistentParity, "Inside MR_EVT_LD_CC_INCONSISTENT_PARITY", true},
    {kParityLoggingDisabled, "Inside MR_EVT_LD_CC_INCONSISTENT_PARITY_LOGGING_DISABLED", false},
    {kOwnershipLossAbort, "Inside MR_EVT_LD_CC_OWNERSHIP_LOSS_ABORT", false},
};

// Codes of a check that carry nothing to count or report.
const std::uint32_t kDropped[] = {0x0E, 0x41, 0x42, 0x131, 0x147, 0x197, 0x198, 0x19E};

// The pointer leads into the constant table and so stays valid; null means that the code has no
// row.
const Row* findRow(std::uint32_t code)
{
    for (const Row& row : kRows)
    {
        if (row.code == code)
        {
            return &row;
        }
    }
    return nullptr;
}

// One of the volume's states as the MegaRAID class; a missing state (or one
// of another family) is replaced by a fresh one, so a record that never
// went through discovery cannot take the library's thread down.
CCState& usableState(kyvLogicalDiskInfo& volume, bool current)
{
    kyvLogicalDiskConsistencyCheckStateBase* held = current ? volume.getCurrentCCState() : volume.getPreviousCCState();
    // The cast gives null both for an absent state and for one of another class, so both end in
    // the replacement below; deleting a null pointer does nothing.
    CCState* state = dynamic_cast<CCState*>(held);
    if (state != nullptr)
    {
        return *state;
    }
    KYV_LOG_DEBUG(kTag, "LD [%s] has no %s consistency-check state; starting it afresh.",
                  volume.getDurableName().c_str(), current ? "current" : "previous");
    delete held;
    state = new CCState();
    if (current)
    {
        volume.setCurrentCCState(state);
    }
    else
    {
        volume.setPreviousCCState(state);
    }
    return *state;
}

// The first error of a check gives the check its message.
void firstError(CCState& state, const KYV_SAS_EVENT_DETAIL& event)
{
    if (!state.getCCFaultDetected())
    {
        state.setCCFaultDetected(true);
        state.setCCEventMessage(event.description);
    }
}

// The check ended with `result`: it becomes the previous one and the
// current state starts over.
void finish(CCState& current, CCState& previous, int result)
{
    current.setCCResult(result);
    // The result must be set before this copy, or the previous state would lack it, and the reset
    // must come after it, or the findings would be lost.
    previous = current;
    current.resetCCState();
}

void logState(const kyvLogicalDiskInfo& volume, const char* which, const CCState& state)
{
    KYV_LOG_INFO(kTag, "MegaRAID CC State [%s] - %s: [%d], [%s], [%s]", volume.getDurableName().c_str(), which,
                 state.getCCResult(), state.getCCFaultDetected() ? "true" : "false", state.getCCEventMessage().c_str());
}

} // namespace

bool kyvMegaRAIDConsistencyCheckEventHandler::processConsistencyCheckEvents(kyvMegaRAIDController* controller,
                                                                            kyvLogicalDiskInfo& volume,
                                                                            KYV_SAS_EVENT_DETAIL* event)
{
    if (controller == nullptr || event == nullptr)
    {
        KYV_LOG_ERROR(kTag, "Consistency-check event without %s; ignored.",
                      controller == nullptr ? "controller" : "event record");
        return false;
    }
    const std::uint32_t code = event->eventCode;
    if (std::find(std::begin(kDropped), std::end(kDropped), code) != std::end(kDropped))
    {
        KYV_LOG_DEBUG(kTag, "No event achieved");
        return true;
    }
    const Row* row = findRow(code);
    if (row == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "default case");
        return false;
    }

    // The state lines go with the debug level in force at the row's line.
    const bool debugLevelOne = CPlusPlusLogging::Logger::getInstance()->getDebugLoglevel() == 1;
    KYV_LOG_DEBUG(kTag, "%s", row->line);
    // Both are fetched before the switch, because an ending code writes both and the state lines
    // after it read both.
    CCState& current = usableState(volume, true);
    CCState& previous = usableState(volume, false);

    int eventId = 0;
    // Taken before the finish, so it describes the check that ends.
    std::string detail;
    switch (code)
    {
    case kAborted:
        // An abort after errors quotes the message kept from the first error, not the state's info
        // string that the other ends with a detail use.
        if (current.getCCFaultDetected())
        {
            detail = current.getCCEventMessage();
            eventId = kEventCheckFailed;
        }
        else
        {
            eventId = kEventCheckFoundErrors;
        }
        finish(current, previous, kResultAborted);
        break;
    // Only the first error sets the message, but each one counts: after 0x39 and then 0x3F the
    // message is that of 0x39, and both counters have gone up by one.
    case kCorrectedMediumError:
        firstError(current, *event);
        current.setCorrectedMediumErrorCount(current.getCorrectedMediumErrorCount() + 1);
        break;
    // The fault flag decides how a completed check ends. After one 0x39, this code gives result 2
    // and event 1387 with the state's info string; with no error before it, it gives result 1 and
    // event 1388 without a detail.
    case kDone:
        if (current.getCCFaultDetected())
        {
            detail = current.getStateInfoString();
            finish(current, previous, kResultInconsistent);
            eventId = kEventCheckFoundErrors;
        }
        else
        {
            finish(current, previous, kResultClean);
            eventId = kEventCheckClean;
        }
        break;
    // The code itself tells of inconsistencies, so result 2 and event 1387 follow whether or not
    // an earlier event set the fault flag.
    case kDoneInconsistent:
        detail = current.getStateInfoString();
        finish(current, previous, kResultInconsistent);
        eventId = kEventCheckFoundErrors;
        break;
    case kDoubleMediumErrors:
        firstError(current, *event);
        current.setUncorrectableMultipleMediumErrorCount(current.getUncorrectableMultipleMediumErrorCount() + 1);
        break;
    // No detail is taken, so the event text has no findings added; they move with the state into
    // the previous record.
    case kFailed:
        finish(current, previous, kResultFailed);
        eventId = kEventCheckFailed;
        break;
    case kFailedUncorrectable:
        if (current.getCCFaultDetected())
        {
            detail = current.getStateInfoString();
        }
        finish(current, previous, kResultFailedUncorrectable);
        eventId = kEventCheckFailed;
        break;
    case kInconsistentParity:
        firstError(current, *event);
        current.setInconsistentParityCount(current.getInconsistentParityCount() + 1);
        break;
    // Marks the state only: no counter moves, no message is kept and the fault flag stays as it
    // was.
    case kParityLoggingDisabled:
        if (!current.getTooManyInconsistentParityDetected())
        {
            current.setTooManyInconsistentParityDetected(true);
        }
        break;
    // Recorded with result 3 like a plain abort, but without consulting the fault flag or adding a
    // detail.
    case kOwnershipLossAbort:
        finish(current, previous, kResultAborted);
        eventId = kEventCheckFoundErrors;
        break;
    default:
        break;
    }

    // After an ending code "Old" is the check that just ended and "New" the reset state; after an
    // error code "Old" is still the earlier check and "New" holds the running counts.
    if (row->stateLines && debugLevelOne)
    {
        logState(volume, "Old", previous);
        logState(volume, "New", current);
    }
    // Zero means that the check goes on: the code only changed the current state.
    if (eventId != 0)
    {
        // The live record keeps the text its event carried.
        kyvRaiseVolumeEvent(*controller, volume, eventId, controller->getAddEventInfoWithOptionalDetail(event, detail));
    }
    return true;
}
