/*
 * Runs drive and volume discovery twice on a host with one controller and checks whether its two
 * drives and one volume are reported. Each case combines a platform family, a manufacturer and a
 * card, and states the outcome and the log lines. The host is built once per case and kept for
 * both rounds, so the test can tell messages that repeat from the warning given once. The build
 * macro chooses between two sets of cases over the same test body.
 */
#include "kyvMegaRAIDDiscoveryHost.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// The 9560 gate of drive and volume discovery over platform family,
// manufacturer, the inspection switch (this file also builds with the
// switch on) and the card's position.
using namespace kyvmrtest;

namespace
{
// One combination and its outcome. An empty debugLines is an expectation too: then no message
// about withheld inventory may appear.
struct GateCase
{
    const char* name;
    const char* family;
    const char* manufacturer;
    Card card;
    bool reported;
    std::vector<std::string> debugLines;
    bool warned = false;
};

void PrintTo(const GateCase& c, std::ostream* os)
{
    *os << c.name;
}

class MegaRAID9560Gate : public ::testing::TestWithParam<GateCase>
{
};

// Starts in the middle of the message, after the part that names the card. Its "server chassis"
// keeps it apart from the debug lines, which say "hosting" or "housing" chassis.
constexpr const char kWarning[] = "or its server chassis not compliant with I/O loading rules. Physical drives and "
                                  "RAID volumes attached to this controller may not be reported/monitored.";

TEST_P(MegaRAID9560Gate, DrivesAndVolumesOnlyWhereTheGateLetsThemThrough)
{
    const GateCase& c = GetParam();
    Host host(c.family, c.manufacturer, {c.card});
    // Two rounds: the lines repeat, the warning does not.
    for (int round = 0; round < 2; ++round)
    {
        const std::vector<kyvDiskInfo> drives = host.drives(0);
        const std::vector<kyvLogicalDiskInfo> volumes = host.volumes(0);
        // The sizes come from the cards below: each has the drives kA and kB and the volume
        // kMirror. A closed gate gives empty lists.
        EXPECT_EQ(drives.size(), c.reported ? 2u : 0u);
        EXPECT_EQ(volumes.size(), c.reported ? 1u : 0u);
        // The controller's stored inventory must match what discovery returned, so the second
        // round must not add the same drives again.
        EXPECT_EQ(host[0].getPhysicalDrivesInventory().size(), drives.size());
        EXPECT_EQ(host[0].getLogicalDiskInventory().size(), volumes.size());
    }
    for (const std::string& line : c.debugLines)
    {
        // The log is not cleared between rounds, so one line per round makes two.
        EXPECT_EQ(kyvtest::logCount(line), 2) << line;
    }
    // Two rounds of drives and volumes make four passes through the gate, yet the warning is
    // expected once at most.
    EXPECT_EQ(kyvtest::logCount(kWarning), c.warned ? 1 : 0);
    // The two fragments cover both wordings of the refusal and leave out the words PD and LD, so
    // either kind of inventory would be noticed.
    if (c.debugLines.empty())
    {
        EXPECT_FALSE(kyvtest::logContains("inventory will be reported for MegaRAID 9560"));
        EXPECT_FALSE(kyvtest::logContains("inventory with not be reported"));
    }
}

// The two 9560 cards differ only in their slot. The third card sits in the same slot 07 but is
// another controller, so its position must not matter.
const Card k9560At03{kSlot03, k9560, kLowCost, {kA, kB}, {kMirror}};
const Card k9560At07{kSlot07, k9560, kLowCost, {kA, kB}, {kMirror}};
const Card kTriModeAt07{kSlot07, kTriMode, kUnlistedBoard, {kA, kB}, {kMirror}};

#ifndef KYVTEST_INSPECTION_DISABLED
// The manufacturer refuses a card even in a good slot, with debug lines but no warning. The second
// family reports a 9560 despite both another manufacturer and slot 07, so neither check applies
// there.
INSTANTIATE_TEST_SUITE_P(
    InspectionOn, MegaRAID9560Gate,
    ::testing::Values(
        GateCase{"compliant", smbiosfixture::kQz, "QEL", k9560At03, true, {}},
        GateCase{"other_maker",
                 smbiosfixture::kQz,
                 "Other",
                 k9560At03,
                 false,
                 {"No PD inventory will be reported for MegaRAID 9560 [0000:17:00.0] on non-QEL system.",
                  "No LD inventory will be reported for MegaRAID 9560 [0000:17:00.0] on non-QEL system."}},
        GateCase{"slot_no_rule_names",
                 smbiosfixture::kQz,
                 "QEL",
                 k9560At07,
                 false,
                 {"Either MegaRAID 9560 [0x10E21000, 0x40101000] @ [0000:4b:00.0] or its hosting chassis not "
                  "compliant with I/O loading rules. PD inventory with not be reported.",
                  "Either MegaRAID 9560 [0x10E21000, 0x40101000] @ [0000:4b:00.0] or its housing chassis not "
                  "compliant with I/O loading rules. LD inventory with not be reported."},
                 true},
        GateCase{"not_a_9560", smbiosfixture::kQz, "QEL", kTriModeAt07, true, {}},
        GateCase{"second_family", smbiosfixture::kZelm1, "Other", k9560At07, true, {}}),
    [](const ::testing::TestParamInfo<GateCase>& param) { return std::string(param.param.name); });
#else
// With the inspection off, the card in slot 03 that passes in the other build is withheld for
// either manufacturer, without a line per card. Other controllers and the second family are still
// reported.
INSTANTIATE_TEST_SUITE_P(InspectionOff, MegaRAID9560Gate,
                         ::testing::Values(GateCase{"compliant", smbiosfixture::kQz, "QEL", k9560At03, false, {}},
                                           GateCase{"other_maker", smbiosfixture::kQz, "Other", k9560At03, false, {}},
                                           GateCase{"not_a_9560", smbiosfixture::kQz, "QEL", kTriModeAt07, true, {}},
                                           GateCase{
                                               "second_family", smbiosfixture::kZelm1, "QEL", k9560At03, true, {}}),
                         [](const ::testing::TestParamInfo<GateCase>& param) { return std::string(param.param.name); });
#endif
} // namespace
