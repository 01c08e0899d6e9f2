/*
 * Checks the consistency check state through its setters, its summary string, its reset and its
 * two ways of being copied. A helper fills the four inputs of the summary, and each test then
 * compares getStateInfoString with the text those inputs should give. The reset and copy tests
 * also set the result, the fault flag and the event message, so that every field starts from a
 * value that a lost or shared copy would reveal.
 */
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
using State = kyvMegaRAIDLogicalDiskConsistencyCheckState;

State withCounts(std::uint64_t corrected, std::uint64_t uncorrectable, std::uint64_t parity, bool tooMany)
{
    State state;
    state.setCorrectedMediumErrorCount(corrected);
    state.setUncorrectableMultipleMediumErrorCount(uncorrectable);
    state.setInconsistentParityCount(parity);
    state.setTooManyInconsistentParityDetected(tooMany);
    return state;
}

TEST(ConsistencyCheckState, SummaryNamesTheNonZeroCountersInNameOrder)
{
    struct Case
    {
        std::uint64_t corrected, uncorrectable, parity;
        bool tooMany;
        const char* summary;
    };
    // Entries follow one another with no separator but their own "# ". The flag swaps the parity
    // count for "> 10", so a count of 4 is not shown, yet with a count of 0 it adds nothing. The
    // last row needs all 64 bits of a counter.
    const Case cases[] = {
        {0, 0, 0, false, ""},
        {0, 0, 0, true, ""},
        {3, 0, 0, false, "# Corrected medium errors = 3"},
        {1, 2, 4, true,
         "# Corrected medium errors = 1# Inconsistent parity > 10# Uncorrectable multiple medium errors = 2"},
        {1, 2, 4, false,
         "# Corrected medium errors = 1# Inconsistent parity = 4# Uncorrectable multiple medium errors = 2"},
        {0, 0, 7, false, "# Inconsistent parity = 7"},
        {0, 0xFFFFFFFFFFFFFFFFull, 0, false, "# Uncorrectable multiple medium errors = 18446744073709551615"},
    };
    for (const Case& c : cases)
    {
        State state = withCounts(c.corrected, c.uncorrectable, c.parity, c.tooMany);
        EXPECT_EQ(state.getStateInfoString(), c.summary)
            << c.corrected << "," << c.uncorrectable << "," << c.parity << " too many " << c.tooMany;
    }
}

TEST(ConsistencyCheckState, ResetClearsWhatTheCheckFound)
{
    State state = withCounts(1, 2, 4, true);
    state.setCCResult(3);
    state.setCCFaultDetected(true);
    state.setCCEventMessage("Consistency Check found inconsistent parity on VD 00/0 at strip 1a2b");
    // Building the summary before the reset means that a text kept from this call would show up in
    // the last check.
    ASSERT_FALSE(state.getStateInfoString().empty());

    state.resetCCState();
    EXPECT_EQ(state.getCCResult(), 0);
    EXPECT_FALSE(state.getCCFaultDetected());
    EXPECT_EQ(state.getCCEventMessage(), "");
    EXPECT_EQ(state.getCorrectedMediumErrorCount(), 0u);
    EXPECT_EQ(state.getUncorrectableMultipleMediumErrorCount(), 0u);
    EXPECT_EQ(state.getInconsistentParityCount(), 0u);
    EXPECT_FALSE(state.getTooManyInconsistentParityDetected());
    // The summary is rebuilt from the zeroed counters, not from the last one.
    EXPECT_EQ(state.getStateInfoString(), "");
}

TEST(ConsistencyCheckState, CloneAndAssignmentAreIndependentCopies)
{
    State source = withCounts(5, 6, 7, true);
    source.setCCResult(2);
    source.setCCFaultDetected(true);
    source.setCCEventMessage("first error");
    const std::string summary = source.getStateInfoString();

    std::unique_ptr<kyvLogicalDiskConsistencyCheckStateBase> copy(source.clone());
    // The cast proves that clone() made the derived type. The pointer borrows from copy, which
    // owns the object.
    auto* clone = dynamic_cast<State*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getCCResult(), 2);
    EXPECT_TRUE(clone->getCCFaultDetected());
    EXPECT_EQ(clone->getCCEventMessage(), "first error");
    EXPECT_EQ(clone->getStateInfoString(), summary);

    // The clone is changed and then reset, so storage shared with the source would alter the
    // source's values below.
    clone->setCorrectedMediumErrorCount(50);
    clone->setCCEventMessage("changed");
    clone->resetCCState();
    EXPECT_EQ(source.getCorrectedMediumErrorCount(), 5u);
    EXPECT_EQ(source.getCCEventMessage(), "first error");
    EXPECT_EQ(source.getStateInfoString(), summary);

    // The handler turns the current state into the previous one by assignment.
    State previous;
    // Assigning to an existing object runs the assignment operator; an initializer on the
    // declaration would test the copy constructor instead.
    previous = source;
    source.resetCCState();
    EXPECT_EQ(previous.getStateInfoString(), summary);
    EXPECT_EQ(previous.getCCResult(), 2);
}
} // namespace
