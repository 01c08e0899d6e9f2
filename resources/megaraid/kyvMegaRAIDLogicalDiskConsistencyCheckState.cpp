/*
 * Copies, summarises and clears the findings of one consistency check. The summary reads the
 * counters through their getters, and the reset puts them back to the values of a newly built
 * state.
 */
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"

#include <cstdio>
#include <map>

namespace
{
constexpr const char* kInconsistentParity = "Inconsistent parity";
} // namespace

kyvLogicalDiskConsistencyCheckStateBase* kyvMegaRAIDLogicalDiskConsistencyCheckState::clone() const
{
    // The copy is allocated with new, and the caller takes ownership of it.
    return new kyvMegaRAIDLogicalDiskConsistencyCheckState(*this);
}

std::string kyvMegaRAIDLogicalDiskConsistencyCheckState::getStateInfoString()
{
    // The map sorts by name, which fixes the order of the pieces. Counts of 2 corrected errors and
    // 1 parity error give "# Corrected medium errors = 2# Inconsistent parity = 1".
    std::map<std::string, std::uint64_t> counterMap;
    counterMap["Corrected medium errors"] = getCorrectedMediumErrorCount();
    counterMap["Uncorrectable multiple medium errors"] = getUncorrectableMultipleMediumErrorCount();
    counterMap[kInconsistentParity] = getInconsistentParityCount();

    std::string summary;
    for (const auto& counter : counterMap)
    {
        if (counter.second == 0)
        {
            continue;
        }
        // Zero counters are skipped above, so the flag shows only with a non-zero parity count.
        if (counter.first == kInconsistentParity && getTooManyInconsistentParityDetected())
        {
            summary += "# Inconsistent parity > 10";
            continue;
        }
        char count[24];
        std::snprintf(count, sizeof(count), "%llu", static_cast<unsigned long long>(counter.second));
        summary += "# " + counter.first + " = " + count;
    }
    return summary;
}

void kyvMegaRAIDLogicalDiskConsistencyCheckState::resetCCState()
{
    setCCFaultDetected(false);
    setCCEventMessage("");
    setCCResult(0);
    setCorrectedMediumErrorCount(0);
    setUncorrectableMultipleMediumErrorCount(0);
    setInconsistentParityCount(0);
    setTooManyInconsistentParityDetected(false);
}
