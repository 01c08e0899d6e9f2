/*
 * Builds a host with six known PCIe slots, puts controllers into some of them and checks what the
 * I/O-loading table says about each card. Every test starts with writeHost, which sets up the
 * SMBIOS data that gives a slot its location. Then update publishes the controllers as JSON,
 * rebuilds the library's cache and updates the table, and expectAnswers asks the table through
 * both of its queries. Log lines show which rules were tried. The table is process-wide state that
 * outlives an update, so several tests update twice and check what was kept. A build macro selects
 * the switched-off tests or the others.
 */
#include "resources/megaraid/kyvIOLoadingHelper.h"
#include "common/kyvUtils.h"
#include "common/smbiosFixtures.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "support/kyvTestSupport.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <syslog.h>
#include <thread>
#include <vector>

// The MegaRAID 9560 I/O-loading table over the real location interface:
// the cards' SMBIOS slots place them, the stand-in storage library lists
// them, and the rule book decides which positions are compliant.
namespace
{
// The host's slots; every case writes all of them and puts cards in some.
constexpr const char kSlot03[] = "0000:17:00.0";      // r001u05, PCIe slot 03
constexpr const char kSlot08[] = "0000:65:00.0";      // r001u05, PCIe slot 08
constexpr const char kSlot05[] = "0000:31:00.0";      // r001u05, PCIe slot 05
constexpr const char kSlot07[] = "0000:4b:00.0";      // r001u05, a slot no rule names
constexpr const char kOtherUnit03[] = "0000:98:00.0"; // r001u06, PCIe slot 03
// The chassis is the leading part of a GeoID, such as r001u05 in r001u05p1i03. Without a GeoID, a
// card here has no chassis to be filed under.
constexpr const char kNoGeoID[] = "0000:b1:00.0";     // a slot whose designation has no GeoID

// Subdevice ids. With the subvendor 4096 (0x1000) that fixture writes, 0x4000 goes in the upper
// half and 0x1000 in the lower, which gives 0x40001000 in the log.
constexpr unsigned kHalfWidth = 0x4000;  // subsystem 0x40001000
constexpr unsigned kLowCost = 0x4010;    // 0x40101000: differs only in bit 20
constexpr unsigned kOtherBoard = 0x4020; // 0x40201000: differs in bit 21

constexpr const char kLowCostRule[] = "Corvan 280 MegaRAID 9560 8SFF Low-Cost";
constexpr const char kHalfWidthRule[] = "Corvan 280 MegaRAID 9560 8SFF Half-Width";
// Only the start of the message, which is enough to count it or to prove it absent; the
// switched-off case adds the rest and checks the full text.
constexpr const char kSwitchWarning[] =
    "I/O loading rules compliance inspection for MegaRAID 9560 controllers has been disabled";

// One controller to list. Its position in the vector becomes its id, so the order of the cards is
// the order in which the library numbers them.
struct Card
{
    const char* pci;
    unsigned subdevice;
    // With vendor 4096 this is logged as 0x10E21000. One case sets 0x005D instead, which gives
    // 0x5D1000, a controller the table ignores.
    unsigned device = 0x10E2;
};

// What both queries must say for one address. A card that is not compliant is expected to give box
// -1 and offset 0.
struct Answer
{
    const char* pci;
    bool compliant;
    int box;
    int offset;
};

// Replaces the whole SMBIOS table, so no slot of an earlier host remains. The family and
// manufacturer decide whether the rules apply at all.
void writeHost(const std::string& family, const std::string& manufacturer = "QEL")
{
    using smbiosfixture::pci;
    kyvsim::SmbiosTable table;
    table.system(smbiosfixture::systemRecord(family, manufacturer))
        .slot(pci("PCIe Slot 3 r001u05p1i03", kSlot03))
        .slot(pci("PCIe Slot 8 r001u05p2i08", kSlot08))
        .slot(pci("PCIe Slot 5 r001u05p1i05", kSlot05))
        .slot(pci("PCIe Slot 7 r001u05p1i07", kSlot07))
        .slot(pci("PCIe Slot 3 r001u06p1i03", kOtherUnit03))
        .slot(pci("PCIe Slot 4", kNoGeoID));
    smbiosfixture::writeDevice(table);
    // These calls follow writeDevice because they work from the table just written. The GeoID map
    // comes last and is what ties an address to a location such as r001u05p1i03.
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvUtils::initGeoIDMap();
}

// The library's controllers, one per card, with ids in card order.
std::string fixture(const std::vector<Card>& cards)
{
    std::string text = R"({"controllers": [)";
    for (std::size_t i = 0; i < cards.size(); ++i)
    {
        // The address is hexadecimal but JSON numbers are decimal, so each part is parsed first:
        // 0000:65:00.0 becomes segment 0, bus 101, dev 0, fn 0. A malformed address fails the test
        // but does not stop the loop.
        unsigned segment = 0, bus = 0, dev = 0, fn = 0;
        EXPECT_EQ(std::sscanf(cards[i].pci, "%x:%x:%x.%x", &segment, &bus, &dev, &fn), 4);
        text += (i == 0 ? "" : ", ") + std::string(R"({"id": )") + std::to_string(i) +
                R"(, "pci": {"vendor": 4096, "device": )" + std::to_string(cards[i].device) +
                R"(, "subvendor": 4096, "subdevice": )" + std::to_string(cards[i].subdevice) + R"(, "segment": )" +
                std::to_string(segment) + R"(, "bus": )" + std::to_string(bus) + R"(, "dev": )" + std::to_string(dev) +
                R"(, "fn": )" + std::to_string(fn) + "}}";
    }
    return text + "]}";
}

// The library lists `cards` (from the first call on, once initialised) and
// the table is brought up to date from its controller cache.
void update(const std::vector<Card>& cards)
{
    // The file has to be in place before the library is initialised and its cache built, or the
    // table would be updated from the previous set of cards.
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture(cards));
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    // With no cards the result of initialisation is not asserted, and the call is not made.
    if (!cards.empty())
    {
        // A fatal assertion returns from this helper only. The calling test goes on, with the
        // cache and the table left as they were.
        ASSERT_TRUE(library->kyvStoreInit());
    }
    library->cacheBuild("All");
    kyvIOLoadingHelper::updateServerIOLoadingTable();
}

void expectAnswers(const std::vector<Answer>& answers)
{
    for (const Answer& expected : answers)
    {
        // Seven is neither a box nor an offset that a case expects, so a query that leaves its
        // outputs unwritten is caught, also when the card is refused.
        int box = 7;
        int offset = 7;
        EXPECT_EQ(kyvIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(expected.pci), expected.compliant)
            << expected.pci;
        // The return value is compared with the same flag as above: both queries must agree on
        // whether the card has a valid place.
        EXPECT_EQ(kyvIOLoadingHelper::getQZStorageEnclosureBoxNumberAndDriveBayOffset(expected.pci, box, offset),
                  expected.compliant)
            << expected.pci;
        EXPECT_EQ(box, expected.box) << expected.pci;
        EXPECT_EQ(offset, expected.offset) << expected.pci;
    }
}

// Checks that each text was logged at this priority. Order and number of occurrences are not
// checked, nor are further lines.
void expectLines(int priority, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
    {
        EXPECT_TRUE(kyvtest::logContainsAt(priority, line)) << line;
    }
}

// One row of the table-driven test. The three line lists must appear at their own priority after
// the first update.
struct RuleCase
{
    const char* name;
    std::vector<Card> cards;
    std::vector<Answer> answers;
    std::vector<std::string> debugLines;
    std::vector<std::string> infoLines;
    std::vector<std::string> warnings;
    // Texts that must not appear at any priority after the first update.
    std::vector<std::string> absent;
    // Rows that leave out the last two fields run on the platform to which the rules apply.
    const char* family = smbiosfixture::kQz;
    const char* manufacturer = "QEL";
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

// The rows show that rules are tried in order until one fits the whole chassis. A half-width card
// in slot 03 fails the low-cost rule, which wants 0x40101000 there, and then fits the half-width
// rule. A second such card in slot 08 is one too many for that rule, so the full-width rule is
// reached. A low-cost card in slot 08 gets box 2 instead of box 1. One card in slot 07 spoils the
// chassis for its neighbour too, while another chassis is judged separately.
const RuleCase kRuleCases[] = {
    {"OneHalfWidthCardInSlot03",
     {{kSlot03, kHalfWidth}},
     {{kSlot03, true, 1, 0}},
     {"Found new chassis @ [r001u05]. Adding to server I/O loading table.",
      std::string("Checking for I/O loading rule [") + kLowCostRule + "] compliance in chassis [r001u05]...",
      "Sub-rule [0x10E21000 0x40101000 03] not followed in chassis [r001u05].",
      std::string("Chassis [r001u05] is not fully compliant with rule [") + kLowCostRule + "].",
      "Sub-rule followed by [0x10E21000, 0x40001000] @ [03, r001u05p1i03].",
      "I/O card @ [0000:17:00.0] and its housing chassis [r001u05] are compliant with I/O loading rules.",
      "I/O card @ [0000:17:00.0] located in chassis [r001u05] complying with I/O loading rules for QZ SEBN & DBO."},
     {std::string("Successfully applied I/O loading rule [") + kHalfWidthRule + "] for chassis [r001u05]."},
     {},
     {}},
    {"TwoCardsGoBeyondHalfWidthAndFitFullWidth",
     {{kSlot03, kHalfWidth}, {kSlot08, kHalfWidth}},
     {{kSlot03, true, 1, 0}, {kSlot08, true, 1, 0}},
     {std::string("Found additional MegaRAID 9560 card [0x10E21000 0x40001000] @ [0000:65:00.0] in chassis "
                  "[r001u05], beyond what is allowed by IO loading rule [") +
          kHalfWidthRule + "].",
      std::string("Chassis [r001u05] is not fully compliant with rule [") + kHalfWidthRule + "]."},
     {"Successfully applied I/O loading rule [Corvan 280 MegaRAID 9560 8SFF Full-Width] for chassis [r001u05]."},
     {},
     {}},
    {"MixedWidthGivesTheSecondBox",
     {{kSlot03, kHalfWidth}, {kSlot08, kLowCost}},
     {{kSlot03, true, 1, 0}, {kSlot08, true, 2, 0}},
     {},
     {"Successfully applied I/O loading rule [Corvan 280 MegaRAID 9560 10SFF Mixed-Width] for chassis [r001u05]."},
     {},
     {}},
    {"ThreeCardsFitTheLastRule",
     {{kSlot05, kLowCost}, {kSlot03, kHalfWidth}, {kSlot08, kHalfWidth}},
     {{kSlot03, true, 1, 0}, {kSlot08, true, 1, 0}, {kSlot05, true, 2, 0}},
     {},
     {"Successfully applied I/O loading rule [Corvan 280 MegaRAID 9560 10SFF Full-Width] for chassis [r001u05]."},
     {},
     {}},
    {"SlotNoRuleNames",
     {{kSlot07, kHalfWidth}},
     {{kSlot07, false, -1, 0}},
     {"I/O card @ [0000:4b:00.0] or it housing chassis not compliant with I/O loading rules.",
      "I/O card @ [0000:4b:00.0] in chassis not complaint with I/O loading rules for QZ SEBN & DBO."},
     {},
     {},
     {"Successfully applied"}},
    {"AnExtraCardSpoilsEveryRule",
     {{kSlot03, kHalfWidth}, {kSlot07, kHalfWidth}},
     {{kSlot03, false, -1, 0}, {kSlot07, false, -1, 0}},
     {},
     {},
     {},
     {"Successfully applied"}},
    {"EachChassisByItself",
     {{kSlot03, kHalfWidth}, {kOtherUnit03, kLowCost}},
     {{kSlot03, true, 1, 0}, {kOtherUnit03, true, 1, 0}},
     {"Found new chassis @ [r001u06]. Adding to server I/O loading table."},
     {std::string("Successfully applied I/O loading rule [") + kHalfWidthRule + "] for chassis [r001u05].",
      std::string("Successfully applied I/O loading rule [") + kLowCostRule + "] for chassis [r001u06]."},
     {},
     {}},
    {"OnlyBit20MakesAnotherBoard",
     {{kSlot03, kOtherBoard}, {kOtherUnit03, kLowCost}, {kSlot08, kHalfWidth, 0x005D}},
     {{kSlot03, false, -1, 0}, {kOtherUnit03, true, 1, 0}, {kSlot08, false, -1, 0}},
     {"Ignoring storage controller [0x10E21000, 0x40201000] @ [0000:17:00.0] during I/O loading table updation.",
      "Ignoring storage controller [0x5D1000, 0x40001000] @ [0000:65:00.0] during I/O loading table updation."},
     {},
     {},
     {"Found new chassis @ [r001u05]"}},
    {"ChassisUnknown",
     {{kNoGeoID, kHalfWidth}},
     {{kNoGeoID, false, -1, 0}},
     {},
     {},
     {"Unable to determine chassis for storage controller [0x10E21000, 0x40001000] @ [0000:b1:00.0, ]. (-2)"},
     {"Found new chassis"}},
    {"SecondPlatformFamily",
     {{kSlot03, kHalfWidth}},
     {{kSlot03, false, -1, 0}},
     {},
     {},
     {},
     {"Found new chassis", "Ignoring storage controller", kSwitchWarning},
     smbiosfixture::kZelm1},
    {"AnotherManufacturer",
     {{kSlot03, kHalfWidth}},
     {{kSlot03, false, -1, 0}},
     {},
     {},
     {},
     {"Found new chassis", kSwitchWarning},
     smbiosfixture::kQz,
     "Acme"},
};

// The cases of the program whose configuration switches the inspection off.
const RuleCase kSwitchedOffCases[] = {
    {"InspectionSwitchedOff",
     {{kSlot03, kHalfWidth}},
     {{kSlot03, false, -1, 0}},
     {},
     {},
     {std::string(kSwitchWarning) + " via KYV configuration settings. Physical drives and RAID volumes attached to "
                                    "MegaRAID 9560 controllers will not be reported/monitored."},
     {"Found new chassis", "Checking for I/O loading rule"},
     smbiosfixture::kQz,
     "QEL"},
    {"SwitchedOffElsewhere",
     {{kSlot03, kHalfWidth}},
     {{kSlot03, false, -1, 0}},
     {},
     {},
     {},
     {"Found new chassis", kSwitchWarning},
     smbiosfixture::kQz,
     "Acme"},
};

class LoadingRules : public ::testing::TestWithParam<RuleCase>
{
};
} // namespace

TEST_P(LoadingRules, DecideWhichCardsAreCompliant)
{
    // Rows that expect "Found new chassis" need a table that does not yet hold that chassis when
    // the row starts.
    const RuleCase& c = GetParam();
    writeHost(c.family, c.manufacturer);
    update(c.cards);
    expectAnswers(c.answers);
    expectLines(LOG_DEBUG, c.debugLines);
    expectLines(LOG_INFO, c.infoLines);
    expectLines(LOG_WARNING, c.warnings);
    for (const std::string& line : c.absent)
    {
        EXPECT_FALSE(kyvtest::logContains(line)) << line;
    }
    // A second update finds what the first did and decides nothing again.
    kyvtest::clearLog();
    // The log was cleared just before, so the two absence checks below see this update only. The
    // answers must be the same as after the first one.
    update(c.cards);
    expectAnswers(c.answers);
    EXPECT_FALSE(kyvtest::logContains(kSwitchWarning));
    EXPECT_FALSE(kyvtest::logContains("Successfully applied"));
}

#ifdef KYVTEST_INSPECTION_DISABLED
// The row's name becomes part of the test name, so it must be unique within the suite and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(MegaRAID9560SwitchedOff, LoadingRules, ::testing::ValuesIn(kSwitchedOffCases),
                         [](const ::testing::TestParamInfo<RuleCase>& row) { return std::string(row.param.name); });

TEST(LoadingTableSwitchedOff, WarningOncePerProcess)
{
    writeHost(smbiosfixture::kQz);
    // The log is not cleared between the updates, so a repeated warning would raise the count
    // above one.
    for (int i = 0; i < 3; ++i)
    {
        update({{kSlot03, kHalfWidth}});
    }
    EXPECT_EQ(kyvtest::logCount(kSwitchWarning), 1);
    // While the inspection is off, even a card that would fit the half-width rule is refused.
    expectAnswers({{kSlot03, false, -1, 0}});
}
#else
INSTANTIATE_TEST_SUITE_P(MegaRAID9560, LoadingRules, ::testing::ValuesIn(kRuleCases),
                         [](const ::testing::TestParamInfo<RuleCase>& row) { return std::string(row.param.name); });

TEST(LoadingTable, SecondUpdateWithUnchangedHardwareFindsEverythingInPlace)
{
    writeHost(smbiosfixture::kQz);
    // Slots 03 and 08 together fit the full-width rule, so the chassis already has its rule when
    // the second update runs.
    update({{kSlot03, kHalfWidth}, {kSlot08, kHalfWidth}});
    // Asking changes nothing: the same answers again.
    for (int asked = 0; asked < 2; ++asked)
    {
        // Slot 07 is empty here. Asking about it must give the refused answer and must not add an
        // entry that changes the next round.
        expectAnswers({{kSlot03, true, 1, 0}, {kSlot08, true, 1, 0}, {kSlot07, false, -1, 0}});
    }
    kyvtest::clearLog();
    update({{kSlot03, kHalfWidth}, {kSlot08, kHalfWidth}});
    // The chassis and the controller are looked up separately, so each card gives two lines. Two
    // cards therefore give four.
    expectLines(LOG_DEBUG,
                {"Found existing chassis @ [r001u05] in server I/O loading table. ([0x10E21000, 0x40001000] @ "
                 "[0000:17:00.0])",
                 "Found existing chassis @ [r001u05] in server I/O loading table. ([0x10E21000, 0x40001000] @ "
                 "[0000:65:00.0])",
                 "Found existing controller [0x10E21000, 0x40001000] @ [0000:17:00.0, r001u05p1i03] in I/O loading "
                 "table.",
                 "Found existing controller [0x10E21000, 0x40001000] @ [0000:65:00.0, r001u05p2i08] in I/O loading "
                 "table."});
    EXPECT_FALSE(kyvtest::logContains("Found new chassis"));
    // A chassis that has its rule is not matched against the rules again.
    EXPECT_FALSE(kyvtest::logContains("Checking for I/O loading rule"));
    expectAnswers({{kSlot03, true, 1, 0}, {kSlot08, true, 1, 0}});
}

TEST(LoadingTable, CardAddedAfterTheRuleWasAppliedIsNeverCompliant)
{
    writeHost(smbiosfixture::kQz);
    // This fits the half-width rule, which allows slot 03 only, and settles the rule of the
    // chassis.
    update({{kSlot03, kHalfWidth}});
    kyvtest::clearLog();
    // With both cards the chassis would fit the full-width rule, but its
    // rule is kept and the chassis is not tried again.
    update({{kSlot03, kHalfWidth}, {kSlot08, kHalfWidth}});
    EXPECT_FALSE(kyvtest::logContains("Checking for I/O loading rule"));
    // The later card is refused without spoiling the earlier one, unlike the case where both are
    // present before a rule has been chosen.
    expectAnswers({{kSlot03, true, 1, 0}, {kSlot08, false, -1, 0}});
    // A card that left keeps its place.
    update({{kSlot08, kHalfWidth}});
    // Slot 03 still answers although its card is no longer listed, and slot 08 stays refused
    // although it is now the only card.
    expectAnswers({{kSlot03, true, 1, 0}, {kSlot08, false, -1, 0}});
}

TEST(LoadingTable, ChassisWithoutARuleIsTriedAgain)
{
    writeHost(smbiosfixture::kQz);
    // A half-width card alone in slot 08 fits no rule, so the chassis is entered in the table
    // without one.
    update({{kSlot08, kHalfWidth}});
    expectAnswers({{kSlot08, false, -1, 0}});
    kyvtest::clearLog();
    // The chassis had no rule to keep, so it is matched again with both cards. The card refused
    // before becomes compliant along with the new one.
    update({{kSlot08, kHalfWidth}, {kSlot03, kHalfWidth}});
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, "Successfully applied I/O loading rule [Corvan 280 MegaRAID 9560 "
                                                 "8SFF Full-Width] for chassis [r001u05]."));
    expectAnswers({{kSlot03, true, 1, 0}, {kSlot08, true, 1, 0}});
}

TEST(LoadingTable, QuestionsWhileTheTableIsUpdated)
{
    writeHost(smbiosfixture::kQz);
    // The steps of update are written out here so that the library is ready before the threads
    // start. The updater then repeats only the table update.
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture({{kSlot03, kHalfWidth}, {kSlot08, kHalfWidth}}));
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    ASSERT_TRUE(library->kyvStoreInit());
    library->cacheBuild("All");
    std::atomic<bool> updated{false};
    std::atomic<int> inconsistent{0};
    // Runs in two threads at once and captures the locals by reference, which is sound because
    // both threads are joined before the test returns.
    auto ask = [&](const char* pci) {
        while (!updated.load())
        {
            int box = 0;
            int offset = 0;
            bool placed = kyvIOLoadingHelper::getQZStorageEnclosureBoxNumberAndDriveBayOffset(pci, box, offset);
            // Before the rule is applied a card is refused with box -1; afterwards it is placed in
            // box 1. Any other pair, such as placed with box -1, means that a half-finished update
            // was seen.
            if (placed ? box != 1 : box != -1)
            {
                // Mismatches are only counted here, in an atomic because both threads may add to
                // it. The main thread checks the total after the joins.
                ++inconsistent;
            }
            kyvIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(pci);
        }
    };
    std::thread first(ask, kSlot03);
    std::thread second(ask, kSlot08);
    std::thread updater([&] {
        for (int i = 0; i < 5; ++i)
        {
            kyvIOLoadingHelper::updateServerIOLoadingTable();
        }
        // This ends the loops of the asking threads. It has to be set after the last update, or
        // they would stop asking while updates still run.
        updated = true;
    });
    // The asking threads cannot finish before the updater has set the flag, so their joins come
    // after this one.
    updater.join();
    first.join();
    second.join();
    EXPECT_EQ(inconsistent.load(), 0);
    expectAnswers({{kSlot03, true, 1, 0}, {kSlot08, true, 1, 0}});
}
#endif
