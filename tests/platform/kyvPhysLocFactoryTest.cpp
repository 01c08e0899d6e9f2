/*
 * Asks kyvPhysLocFactory for its implementation on hosts of different families and checks which
 * one comes back and what was logged. Each test first calls startHost to set the family; the tests
 * that go through the factory then call getPhysLocInterface, which makes its choice on the first
 * call and repeats it afterwards. The pointer is compared with the instance functions, and log
 * counts show how often a library was loaded or a warning given. The choice, the instances and the
 * log are shared state, so the counts hold only if nothing asked the factory earlier in the
 * process.
 */
#include "platform/kyvPhysLocFactory.h"
#include "platform/kyvMockPhysLocInterface.h"
#include "platform/kyvQZPhysLocInterface.h"
#include "platform/kyvZELMPhysLocInterface.h"
#include "support/kyvTestSupport.h"

#include "physLocFixtures.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace physlocfixture;

namespace
{
constexpr const char kLoaded[] = "Successfully loaded physical location library.";
constexpr const char kUnknownPlatform[] = "Unable to determine platform type [";

struct FamilyCase
{
    const char* name;
    std::string family;
    // A function and not a pointer value, so the instance is fetched while the test runs and not
    // while the table is being built.
    kyvPhysLocInterface* (*instance)(); // the expected choice
    std::string library;
    std::string warning; // the factory's warning, empty for none
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const FamilyCase& c, std::ostream* out)
{
    *out << c.name;
}

// Has to stand above kFamilies, which joins it into its rows: both are built at start-up in order
// of definition.
const std::string kMockWarningTail = "Physical location will be reported by KYV as FFFFFFFFFFFFFFFF for all FRUs.";

// The last three rows fall back to the mock. The warning quotes the family as it was given, so an
// empty one shows as [], and lower-case letters do not match a known family.
const FamilyCase kFamilies[] = {
    {"FirstFamily", kQz, __kyvQZPhysLocInterface__getInstance, "libpl0707.so", ""},
    {"SecondFamilyFirstModel", kZelm1, __kyvZELMPhysLocInterface__getInstance, "libpl0808.so", ""},
    {"SecondFamilySecondModel", kZelm2, __kyvZELMPhysLocInterface__getInstance, "libpl0808.so", ""},
    {"EmptyFamily", "", __kyvMockPhysLocInterface__getInstance, "Mock-PL library",
     "PL_FACT: Unable to determine platform type []. " + kMockWarningTail},
    {"OtherModel", "3A7EPID07070002", __kyvMockPhysLocInterface__getInstance, "Mock-PL library",
     "PL_FACT: Unable to determine platform type [3A7EPID07070002]. " + kMockWarningTail},
    {"LowerCaseFamily", "3a7epid07070001", __kyvMockPhysLocInterface__getInstance, "Mock-PL library",
     "PL_FACT: Unable to determine platform type [3a7epid07070001]. " + kMockWarningTail},
};

class PhysLocFactoryFamily : public ::testing::TestWithParam<FamilyCase>
{
};
} // namespace

TEST_P(PhysLocFactoryFamily, ChoosesOneImplementationForTheProcess)
{
    const FamilyCase& c = GetParam();
    startHost(c.family);
    kyvPhysLocInterface* chosen = kyvPhysLocFactory::getPhysLocInterface();
    // Fatal, because the pointer is dereferenced below.
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen, c.instance());
    EXPECT_EQ(chosen->getPhysLocLibraryName(), c.library);
    // Repeated calls must add no log lines either: the counts below cover all three calls.
    EXPECT_EQ(kyvPhysLocFactory::getPhysLocInterface(), chosen);
    EXPECT_EQ(kyvPhysLocFactory::getPhysLocInterface(), chosen);
    if (c.warning.empty())
    {
        EXPECT_EQ(kyvtest::logCount(encoderTag(c.family) + ": " + kLoaded), 1);
        // Counts every line with the factory's prefix, so zero rules out any warning and not just
        // the known ones.
        EXPECT_EQ(kyvtest::logCount("PL_FACT: "), 0);
        // The family's own library answers: its code begins with the family.
        EXPECT_EQ(chosen->getPhysLocForIOSlot(kAddIn).substr(0, 2), isZelm(c.family) ? "08" : "07");
    }
    else
    {
        EXPECT_EQ(kyvtest::logCount(c.warning), 1);
        // Together with the line before, this shows that the expected warning is the factory's
        // only line.
        EXPECT_EQ(kyvtest::logCount("PL_FACT: "), 1);
        EXPECT_EQ(kyvtest::logCount(kLoaded), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Families, PhysLocFactoryFamily, ::testing::ValuesIn(kFamilies), kyvtest::CaseName());

TEST(PhysLocFactory, EightThreadsAtOnceShareOneImplementationInitialisedOnce)
{
    startHost(kQz);
    constexpr int kThreads = 8;
    // Counts down to zero as the threads arrive, which releases them all into the first call at
    // nearly the same moment.
    std::atomic<int> waiting{kThreads};
    std::vector<kyvPhysLocInterface*> chosen(kThreads, nullptr);
    std::vector<std::string> codes(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
    {
        // The index is captured by value because the loop changes it while earlier threads are
        // already running; the rest outlives the threads and is shared by reference.
        threads.emplace_back([&, i] {
            // All ask for the first time together.
            waiting.fetch_sub(1);
            while (waiting.load() > 0)
            {
                std::this_thread::yield();
            }
            chosen[static_cast<std::size_t>(i)] = kyvPhysLocFactory::getPhysLocInterface();
            // The library is called from all threads at once, each with its
            // own record.
            std::string code;
            for (int round = 0; round < 50; ++round)
            {
                std::string next = chosen[static_cast<std::size_t>(i)]->getPhysLocForIOSlot(kAddIn);
                // Once two rounds disagree the text becomes "differs", which no later code equals,
                // so it stays that way to the end.
                code = code.empty() || code == next ? next : "differs";
            }
            // Each thread writes only its own element, so the vectors need no lock.
            codes[static_cast<std::size_t>(i)] = code;
        });
    }
    for (std::thread& thread : threads)
    {
        // Joining comes before the checks, so the results are complete and are read by one thread.
        thread.join();
    }
    for (int i = 0; i < kThreads; ++i)
    {
        EXPECT_EQ(chosen[static_cast<std::size_t>(i)], __kyvQZPhysLocInterface__getInstance()) << i;
        EXPECT_EQ(codes[static_cast<std::size_t>(i)], "070301020105FF02") << i;
    }
    // One load line for eight simultaneous first calls: the losers of the race waited for or
    // reused the winner's library.
    EXPECT_EQ(kyvtest::logCount(kLoaded), 1);
    EXPECT_EQ(kyvtest::logCount("PL_FACT: "), 0);
}

TEST(PhysLocFactory, InstancesAreSingleAndInitializeLoadsOnce)
{
    startHost(kQz);
    // The class's static function and the free function must lead to the same object, or state set
    // through one would be missing in the other.
    EXPECT_EQ(kyvQZPhysLocInterface::getInstance(), __kyvQZPhysLocInterface__getInstance());
    EXPECT_EQ(kyvZELMPhysLocInterface::getInstance(), __kyvZELMPhysLocInterface__getInstance());
    EXPECT_EQ(kyvMockPhysLocInterface::getInstance(), __kyvMockPhysLocInterface__getInstance());
    EXPECT_EQ(kyvQZPhysLocInterface::getInstance(), kyvQZPhysLocInterface::getInstance());

    kyvPhysLocInterface* chosen = kyvPhysLocFactory::getPhysLocInterface();
    EXPECT_TRUE(chosen->Initialize());
    EXPECT_TRUE(chosen->Initialize());
    // Covers the load made by the factory and both further Initialize calls, which succeed without
    // loading again.
    EXPECT_EQ(kyvtest::logCount(kLoaded), 1);
}

TEST(PhysLocFactory, EncoderNotInitializedGivesNoCode)
{
    // An instance used without a successful Initialize refuses, it does not
    // crash.
    startHost(kZelm1);
    // The factory is not asked here, so nothing has loaded the library; clearing leaves only what
    // the next call logs.
    kyvtest::clearLog();
    EXPECT_EQ(kyvZELMPhysLocInterface::getInstance()->getPhysLocForIOSlot(kAddIn), kyvPhysLocNotAvailable);
    EXPECT_EQ(kyvtest::logCount("ZELMPL_INTF: Physical location library is not loaded"), 1);
}

TEST(PhysLocFactory, MockAnswersAreFixed)
{
    startHost("");
    kyvPhysLocInterface* mock = kyvPhysLocFactory::getPhysLocInterface();
    ASSERT_EQ(mock, __kyvMockPhysLocInterface__getInstance());
    // Drops the factory's warning about the empty family, so that the last check sees only lines
    // from the mock's own calls.
    kyvtest::clearLog();
    for (const char* address : {kAddIn, kOnboardPort, kNoGeoID, "0000:3b:00", ""})
    {
        SCOPED_TRACE(address);
        EXPECT_TRUE(mock->Initialize());
        EXPECT_EQ(mock->getPCIeSlotForIOSlot(address), "0");
        EXPECT_EQ(mock->getPhysLocForIOSlot(address), kyvPhysLocNotAvailable);
        EXPECT_EQ(mock->getPhysLocForNetworkAdapter(address), kyvPhysLocNotAvailable);
        EXPECT_EQ(mock->getPhysLocForChassisDriveSlot(address, 1), kyvPhysLocNotAvailable);
        EXPECT_EQ(mock->getPhysLocForExternalDrive(address), kyvPhysLocNotAvailable);
        EXPECT_EQ(mock->getPhysLocForChassisStorageBackplane(address, 1), kyvPhysLocNotAvailable);
        // The same-chassis check has its own code, -3, where the on-board and chassis queries give
        // -4.
        EXPECT_EQ(mock->checkPCIDevicesLocatedInSameChassis(address, kSameChassis), -3);
        EXPECT_EQ(mock->checkIfPCICardIsOnBoard(address), -4);
        // Filled beforehand to show that a failing call leaves the output argument untouched.
        std::string chassis = "kept";
        EXPECT_EQ(mock->getChassisLocationForIOSlot(address, chassis), -4);
        EXPECT_EQ(chassis, "kept");
        EXPECT_EQ(kyvMockPhysLocInterface::getInstance()->getPhysLocForDIMMSlot(address), kyvPhysLocNotAvailable);
        // The next address starts with Initialize again, which must still succeed after this.
        mock->UnInitialize();
    }
    EXPECT_TRUE(kyvtest::logLines().empty());
}
