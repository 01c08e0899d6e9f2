#pragma once

#include "resources/storage/kyvLogicalDiskConsistencyCheckStateBase.h"

#include <cstdint>
#include <string>
#include <utility>

// What a MegaRAID consistency check of one volume has found so far, and how
// it ended. A volume record owns two: the check in progress and the last
// finished one; the event handler turns the current into the previous one
// by assignment.
class kyvMegaRAIDLogicalDiskConsistencyCheckState : public kyvLogicalDiskConsistencyCheckStateBase
{
public:
    kyvMegaRAIDLogicalDiskConsistencyCheckState() = default;
    kyvMegaRAIDLogicalDiskConsistencyCheckState(const kyvMegaRAIDLogicalDiskConsistencyCheckState&) = default;
    kyvMegaRAIDLogicalDiskConsistencyCheckState& operator=(const kyvMegaRAIDLogicalDiskConsistencyCheckState&) =
        default;
    ~kyvMegaRAIDLogicalDiskConsistencyCheckState() override = default;

    kyvLogicalDiskConsistencyCheckStateBase* clone() const override;
    // The non-zero counters as "# <name> = <count>" pieces in name order,
    // with nothing between them; "# Inconsistent parity > 10" once the
    // controller stopped counting. Empty when every counter is 0.
    std::string getStateInfoString() override;

    // 0 while no finished check is recorded, 1 to 5 once one is.
    virtual int getCCResult() const { return ccResult; }
    virtual void setCCResult(int value) { ccResult = value; }
    // An error was reported during the check.
    virtual bool getCCFaultDetected() const { return ccFaultDetected; }
    virtual void setCCFaultDetected(bool value) { ccFaultDetected = value; }
    // The firmware's description of the check's first error.
    virtual std::string getCCEventMessage() const { return ccEventMessage; }
    virtual void setCCEventMessage(std::string value) { ccEventMessage = std::move(value); }
    virtual std::uint64_t getCorrectedMediumErrorCount() const { return correctedMediumErrorCount; }
    virtual void setCorrectedMediumErrorCount(std::uint64_t value) { correctedMediumErrorCount = value; }
    virtual std::uint64_t getUncorrectableMultipleMediumErrorCount() const
    {
        return uncorrectableMultipleMediumErrorCount;
    }
    virtual void setUncorrectableMultipleMediumErrorCount(std::uint64_t value)
    {
        uncorrectableMultipleMediumErrorCount = value;
    }
    virtual std::uint64_t getInconsistentParityCount() const { return inconsistentParityCount; }
    virtual void setInconsistentParityCount(std::uint64_t value) { inconsistentParityCount = value; }
    // The controller stopped logging inconsistent parity: there was too much.
    virtual bool getTooManyInconsistentParityDetected() const { return tooManyInconsistentParityDetected; }
    virtual void setTooManyInconsistentParityDetected(bool value) { tooManyInconsistentParityDetected = value; }

    // Back to a check that found nothing, through the setters.
    void resetCCState();

private:
    int ccResult = 0;
    bool ccFaultDetected = false;
    std::string ccEventMessage;
    std::uint64_t correctedMediumErrorCount = 0;
    std::uint64_t uncorrectableMultipleMediumErrorCount = 0;
    std::uint64_t inconsistentParityCount = 0;
    bool tooManyInconsistentParityDetected = false;
};
