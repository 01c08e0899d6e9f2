#include "kyvMegaRAIDDiscoveryHost.h"
#include "kyvMegaRAIDTestHost.h"

#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"
#include "resources/storage/kyvStorageControllerInfo.h"
#include "support/kyvStoreLibCalls.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <syslog.h>
#include <vector>

// The MegaRAID controllers over the stand-in library while its controller
// list changes and single commands fail, built as the storage manager
// builds them: the factory's pass, then each controller's record, drives,
// volumes and events.
namespace
{
using namespace kyvmrtest;
using mrtest::expectEventsOf;
using mrtest::factory;
using mrtest::registrations;
using mrtest::unregistrations;
using Controllers = std::vector<IkyvStorageController*>;

constexpr const char kPush[] = "Signalling for inventory push to RMC on cache build.";
constexpr const char kMirrorA[] = "600605b00d8a7c2029c1f3e40b6a5a11";
constexpr const char kMirrorB[] = "600605b00e2f41d02a77c9b15c3d8e42";

// What one build reports of a controller.
struct Reported
{
    std::string serial;
    std::string description;
    std::vector<std::string> drives;
    std::vector<std::string> volumes;
};

bool operator==(const Reported& a, const Reported& b)
{
    return a.serial == b.serial && a.description == b.description && a.drives == b.drives && a.volumes == b.volumes;
}

void PrintTo(const Reported& r, std::ostream* out)
{
    *out << "{" << r.serial << " @ " << r.description << ", " << r.drives.size() << " drives, " << r.volumes.size()
         << " volumes}";
}

const Card kCardA = {
    kSlot03, kTriMode, kUnlistedBoard, {{8, "WFK0AB12", 252, 1}, {9, "WFK0AB13", 252, 2}}, {{0, kMirrorA, {8, 9}}},
    5,       "SKA"};
const Card kCardB = {
    kSlot08, kTriMode, kUnlistedBoard, {{20, "08G2ZKXA", 64, 0}, {21, "W46069BT", 64, 1}}, {{0, kMirrorB, {20, 21}}},
    7,       "SKB"};
const Reported kSeenA = {"SKA", "PCI 0000:17:00.0 r001u05p1i03", {"WFK0AB12", "WFK0AB13"}, {kMirrorA}};
const Reported kSeenB = {"SKB", "PCI 0000:65:00.0 r001u05p2i08", {"08G2ZKXA", "W46069BT"}, {kMirrorB}};
const std::vector<Reported> kBoth = {kSeenA, kSeenB};

// Every test here leaves controllers in the factory's list; shutting it
// down at the end gives their references back, as the daemon's stop does.
class FactoryShutdown : public ::testing::Environment
{
public:
    void TearDown() override { factory()->shutdownFactory(); }
};
const ::testing::Environment* const kFactoryShutdown = ::testing::AddGlobalTestEnvironment(new FactoryShutdown);

void library(const std::vector<Card>& cards, const std::string& faults = "[]")
{
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture(cards, faults));
}

void host(const std::vector<Card>& cards, const std::string& faults = "[]")
{
    writeSmbios(smbiosfixture::kQz, "QEL");
    library(cards, faults);
}

// One build as the storage manager runs it; what it reports.
std::vector<Reported> managerBuild(int pass = 0)
{
    std::vector<Reported> reported;
    Controllers out;
    EXPECT_EQ(factory()->discoverControllers(out), pass);
    for (IkyvStorageController* controller : out)
    {
        kyvStorageControllerInfo record;
        if (controller->discoverInventory(record) < 0)
        {
            continue;
        }
        std::vector<kyvDiskInfo> drives;
        std::vector<kyvLogicalDiskInfo> volumes;
        EXPECT_EQ(controller->discoverPhysicalDiskInventory(drives), 0);
        EXPECT_EQ(controller->discoverLogicalDiskInventory(volumes), 0);
        controller->enableEvents();
        reported.push_back(
            {record.getSerialNumber(), record.getDescription(), serialsOf(drives), durableNamesOf(volumes)});
    }
    kyvDropReferences(out);
    return reported;
}

bool within(const std::vector<std::string>& part, const std::vector<std::string>& whole)
{
    for (const std::string& item : part)
    {
        if (std::find(whole.begin(), whole.end(), item) == whole.end())
        {
            return false;
        }
    }
    return true;
}
} // namespace

// The first of two controllers gone, then both listed in the other order:
// whatever a build reports of a controller is that controller's own, and
// every command goes to an id the library lists. A controller's first
// build after a change may still report a controller the factory's pass
// kept (its last known record); the next one has settled.
TEST(MegaRAIDListChanges, EachControllerKeepsItsOwnDataWhateverTheListOrder)
{
    host({kCardA, kCardB});
    const struct
    {
        const char* name;
        std::vector<Card> listed;
        std::vector<std::uint32_t> ids;
        std::vector<Reported> settled;
    } steps[] = {
        {"both", {kCardA, kCardB}, {5, 7}, {kSeenA, kSeenB}},
        {"the first gone", {kCardB}, {7}, {kSeenB}},
        {"both again, in the other order", {kCardB, kCardA}, {7, 5}, {kSeenB, kSeenA}},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        library(step.listed);
        std::size_t mark = kyvtest::storeLibCalls().size();
        for (int build = 0; build < 2; ++build)
        {
            for (const Reported& seen : managerBuild())
            {
                ASSERT_TRUE(seen.serial == "SKA" || seen.serial == "SKB") << "serial [" << seen.serial << "]";
                const Reported& own = seen.serial == "SKA" ? kSeenA : kSeenB;
                EXPECT_EQ(seen.description, own.description);
                EXPECT_TRUE(within(seen.drives, own.drives)) << seen.serial;
                EXPECT_TRUE(within(seen.volumes, own.volumes)) << seen.serial;
            }
        }
        EXPECT_EQ(managerBuild(), step.settled);
        std::vector<kyvtest::StoreLibCall> unlisted = kyvtest::storeLibCallsToUnlisted(step.ids, mark);
        EXPECT_TRUE(unlisted.empty()) << kyvtest::storeLibCallsText(unlisted);
    }
}

// One failed list command in the rebuild that the next factory pass reads:
// not an answer that the controllers are gone, so none is swept and their
// events still come.
TEST(MegaRAIDListChanges, AFailedListCommandSweepsNothing)
{
    host({kCardA, kCardB});
    EXPECT_EQ(managerBuild(), kBoth);
    library({kCardA, kCardB}, R"([{"type": 0, "cmd": 3, "call": 2, "times": 1, "status": 32770}])");
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(managerBuild(), kBoth);
    int failedLists = kyvtest::countStoreLibCalls([](const kyvtest::StoreLibCall& call) {
        return call.type == kSlCmdTypeLibrary && call.cmd == kSlCmdGetCtrlList && call.status != 0;
    });
    EXPECT_EQ(failedLists, 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Reading the controller list failed (status 0x8002)"));
    EXPECT_FALSE(kyvtest::logContains("No more LSI MegaRAID controllers remaining."));
    EXPECT_EQ(registrations(), 1);
    EXPECT_EQ(unregistrations(), 0);
    expectEventsOf(7);
}

// The library lists no controller for a while (a controller reset): both
// are swept. Holding none, each factory pass asks the library again, so
// they are found and registered again when they are back.
TEST(MegaRAIDListChanges, ControllersListedAgainAreFoundAndRegisteredAgain)
{
    host({kCardA, kCardB});
    EXPECT_EQ(managerBuild(), kBoth);
    library({});
    managerBuild();
    EXPECT_TRUE(managerBuild().empty());
    EXPECT_EQ(kyvtest::logCount("No more LSI MegaRAID controllers remaining."), 1);
    EXPECT_EQ(unregistrations(), 1);
    int lists = kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdGetCtrlList);
    EXPECT_TRUE(managerBuild().empty());
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdGetCtrlList), lists + 1);

    library({kCardA, kCardB});
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(registrations(), 2);
    EXPECT_TRUE(kyvMegaRAIDController::isAENRegistered.load());
    expectEventsOf(5);
}

// An initialisation the library refused at the first pass is sent again at
// the next, which finds the controllers.
TEST(MegaRAIDListChanges, ARefusedInitialisationIsSentAgainAtTheNextPass)
{
    host({kCardA, kCardB}, R"([{"type": 0, "cmd": 0, "times": 1, "status": 32811}])");
    EXPECT_TRUE(managerBuild(-1).empty());
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdInitLib), 2);
    EXPECT_EQ(registrations(), 1);
}

// The registration is made again when the controllers it covers are not
// those the library lists: one added after the start, one whose event log
// could not be read when it was made.
struct RegistrationCase
{
    const char* name;
    std::vector<Card> first;
    const char* faults;
    bool added; // the library lists both from the second build on
    int skipWarnings;
};

void PrintTo(const RegistrationCase& c, std::ostream* out)
{
    *out << c.name;
}

const RegistrationCase kRegistrationCases[] = {
    {"AControllerAddedAfterTheStart", {kCardA}, "[]", true, 0},
    {"AControllerSkippedAtRegistration",
     {kCardA, kCardB},
     R"([{"type": 7, "cmd": 0, "ctrl": 7, "times": 1, "status": 32778}])",
     false,
     1},
};

class MegaRAIDRegistration : public ::testing::TestWithParam<RegistrationCase>
{
};

TEST_P(MegaRAIDRegistration, FollowsTheListedControllers)
{
    const RegistrationCase& c = GetParam();
    host(c.first, c.faults);
    managerBuild();
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [1] LSI MR controllers."));
    if (c.added)
    {
        library({kCardA, kCardB});
    }
    managerBuild();
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(registrations(), 2);
    EXPECT_EQ(unregistrations(), 1) << "the old one withdrawn first";
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [2] LSI MR controllers."));
    EXPECT_EQ(kyvtest::logCount("Skipping AEN registration for this controller. (ID: [7]"), c.skipWarnings);
    // Settled: no registration at each build.
    managerBuild();
    EXPECT_EQ(registrations(), 2);
    expectEventsOf(7);
}

INSTANTIATE_TEST_SUITE_P(Cases, MegaRAIDRegistration, ::testing::ValuesIn(kRegistrationCases), kyvtest::CaseName());

int eventLogReadsOf(std::uint32_t ctrl)
{
    return kyvtest::countStoreLibCalls([ctrl](const kyvtest::StoreLibCall& call) {
        return call.type == kSlCmdTypeEventLog && call.cmd == kSlCmdEventLogInfo && call.ctrl == ctrl;
    });
}

// A controller whose event log stays unreadable is asked once a build, not
// at each controller's call, with one warning; meanwhile the registration
// of the other stands, so none of its events is lost to a new one. Once
// the log answers, the next build registers both.
TEST(MegaRAIDListChanges, AControllerWhoseEventLogStaysUnreadableIsAskedOnceABuild)
{
    const std::string skipped = "Skipping AEN registration for this controller. (ID: [7]";
    host({kCardA, kCardB}, R"([{"type": 7, "cmd": 0, "ctrl": 7, "status": 32778}])");
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(registrations(), 1);
    EXPECT_EQ(eventLogReadsOf(7), 1);
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [1] LSI MR controllers."));

    mrtest::injectEvent(5, "Between the builds");
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(registrations(), 1);
    EXPECT_EQ(unregistrations(), 0);
    EXPECT_EQ(eventLogReadsOf(7), 2);
    EXPECT_EQ(kyvtest::logCount(skipped), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Event sequence info still unreadable: AEN registration still "
                                                  "skips this controller. (ID: [7]; rval = [0x800a])"));
    // Delivered in file order: once the later event is in, the earlier one
    // has come or never will.
    mrtest::injectEvent(5, "After the second build");
    EXPECT_TRUE(kyvtest::eventually([] { return kyvtest::logCount("[Msg # 0x0143] After the second build") == 1; }));
    EXPECT_EQ(kyvtest::logCount("[Msg # 0x0143] Between the builds"), 1);

    library({kCardA, kCardB});
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(registrations(), 2);
    EXPECT_EQ(unregistrations(), 1) << "the old one withdrawn first";
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [2] LSI MR controllers."));
    EXPECT_EQ(kyvtest::logCount(skipped), 1);
    expectEventsOf(7);
}

// A drive or volume that one failed command left out of a build is back at
// the next, and that build asks for a push as the loss of the drive did.
struct FoundAgainCase
{
    const char* name;
    const char* faults;
    std::vector<std::string> drivesWhileLost;
    std::vector<std::string> volumesWhileLost;
};

void PrintTo(const FoundAgainCase& c, std::ostream* out)
{
    *out << c.name;
}

const FoundAgainCase kFoundAgainCases[] = {
    // The drive's information, read for the drive list and for the block
    // size of its volume.
    {"ADrive",
     R"([{"type": 2, "cmd": 0, "ctrl": 5, "device": 8, "times": 2, "status": 32770}])",
     {"WFK0AB13"},
     {kMirrorA}},
    {"AVolume", R"([{"type": 3, "cmd": 0, "ctrl": 5, "device": 0, "times": 1, "status": 32770}])", kSeenA.drives, {}},
};

class MegaRAIDFoundAgain : public ::testing::TestWithParam<FoundAgainCase>
{
};

TEST_P(MegaRAIDFoundAgain, IsPushed)
{
    const FoundAgainCase& c = GetParam();
    host({kCardA});
    EXPECT_EQ(managerBuild(), (std::vector<Reported>{kSeenA}));
    library({kCardA}, c.faults);
    Reported lost = kSeenA;
    lost.drives = c.drivesWhileLost;
    lost.volumes = c.volumesWhileLost;
    EXPECT_EQ(managerBuild(), (std::vector<Reported>{lost}));
    int pushes = kyvtest::logCount(kPush);
    EXPECT_EQ(managerBuild(), (std::vector<Reported>{kSeenA}));
    EXPECT_EQ(kyvtest::logCount(kPush), pushes + 1);
    // Nothing changed since: no push.
    EXPECT_EQ(managerBuild(), (std::vector<Reported>{kSeenA}));
    EXPECT_EQ(kyvtest::logCount(kPush), pushes + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, MegaRAIDFoundAgain, ::testing::ValuesIn(kFoundAgainCases), kyvtest::CaseName());

// A controller list whose count runs past the real ids (the rest 0, the
// first controller's id): each controller once, with its drives once, and
// one registration entry each.
TEST(MegaRAIDListChanges, RepeatedIdsInTheControllerListCountOnce)
{
    Card first = kCardA;
    first.id = 0;
    Card second = kCardB;
    second.id = 1;
    host({first, second}, R"([{"type": 0, "cmd": 3, "count": 64}])");
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_EQ(managerBuild(), kBoth);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "The controller list names an id more than once (62 repeats)"));
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [2] LSI MR controllers."));
    EXPECT_EQ(registrations(), 1);
}
