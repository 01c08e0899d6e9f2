// The job manager's threads, with recording managers in place of the five.
// pthread_create and pthread_join are interposed for this program, so a test
// can make a thread creation fail and see the order of the joins.
#include "core/kyvJobManager.h"
#include "kyvRecordingManager.h"
#include "kyvsimSmbios.h"
#include "support/kyvTestSupport.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
std::mutex interposed;
std::vector<std::pair<pthread_t, int>> managerThreads; // handle, type
std::atomic<int> failCreationOfType{-1};
std::atomic<bool> recordJoins{false};
std::vector<int> joinedTypes;

template <typename Function> Function realFunction(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = realFunction<Create>("pthread_create");
    if (body != &initializeResourceManager)
    {
        return real(thread, attributes, body, argument);
    }
    int type = static_cast<int>(reinterpret_cast<std::intptr_t>(argument));
    if (type == failCreationOfType.load())
    {
        return EAGAIN;
    }
    int result = real(thread, attributes, body, argument);
    if (result == 0)
    {
        std::lock_guard<std::mutex> lock(interposed);
        managerThreads.emplace_back(*thread, type);
    }
    // Shown on standard error, so a death test can tell how far the start got.
    std::fprintf(stderr, "resource thread %d created\n", type);
    return result;
}

extern "C" int pthread_join(pthread_t thread, void** result)
{
    using Join = int (*)(pthread_t, void**);
    static const Join real = realFunction<Join>("pthread_join");
    if (recordJoins.load())
    {
        std::lock_guard<std::mutex> lock(interposed);
        for (const auto& entry : managerThreads)
        {
            if (pthread_equal(entry.first, thread))
            {
                joinedTypes.push_back(entry.second);
            }
        }
    }
    return real(thread, result);
}

namespace
{
constexpr int kNotTried = -1;
const char* const kTypeNames[] = {"FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices",
                                  "NVMeControllers"};

struct StartCase
{
    const char* name;
    const char* configuration;
    const char* platformFamily;
    int failingType; // -1: every creation succeeds
    bool result;
    std::array<int, 8> retval;
    std::vector<int> running;  // types whose manager's init runs
    std::vector<int> disabled; // types whose thread ends at once
    std::vector<int> stops;    // stopResourceManagerJob, in order
    std::vector<int> joins;    // in order
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobManager : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(JobManager, StartsOneThreadPerTypeAndStopsInOrder)
{
    const StartCase& c = GetParam();
    if (*c.platformFamily != '\0')
    {
        kyvsim::SmbiosSystem system;
        system.family = c.platformFamily;
        ASSERT_TRUE(kyvsim::SmbiosTable().system(system).write(kyvsim::SmbiosTable::devicePath()));
    }
    failCreationOfType = c.failingType;
    kyvtest::RecordingManagers managers;
    kyvJobManager* jobs = kyvJobManager::getInstance();

    EXPECT_EQ(jobs->startResourceManagers(), c.result);
    std::array<int, 8> retval;
    std::copy(std::begin(kyvJobManager::retval), std::end(kyvJobManager::retval), retval.begin());
    EXPECT_EQ(retval, c.retval);
    EXPECT_EQ(kyvtest::logContains("Error:unable to create thread"), !c.result);
    for (int type : c.running)
    {
        EXPECT_TRUE(managers[type].waitInit()) << "type " << type;
    }

    recordJoins = true;
    jobs->stopResourceManagers();
    recordJoins = false;
    EXPECT_EQ(managers.stops.order(), c.stops);
    EXPECT_EQ(joinedTypes, c.joins);
    for (int type = 0; type < 5; ++type)
    {
        bool runs = std::find(c.running.begin(), c.running.end(), type) != c.running.end();
        EXPECT_EQ(managers[type].initCount(), runs ? 1 : 0) << "type " << type;
    }
    for (int type : c.disabled)
    {
        std::string name = kTypeNames[type];
        EXPECT_TRUE(kyvtest::logContains("Resource manager " + name + " [" + std::to_string(type) + "] is disabled."))
            << name;
    }
    EXPECT_EQ(kyvtest::logCount("Creating thread for "), static_cast<int>(c.running.size()));
    EXPECT_TRUE(kyvtest::logContains("stopping all the RM"));
    EXPECT_TRUE(kyvtest::logContains("KYV Exiting Gracefully!"));
}

const std::array<int, 8> kAllCreated = {0, 0, 0, 0, 0, kNotTried, kNotTried, kNotTried};
const std::vector<int> kAllTypes = {0, 1, 2, 3, 4};
const std::vector<int> kStopOrder = {1, 2, 3, 4, 0};
const std::vector<int> kJoinOrder = {1, 2, 3, 0, 4};

const StartCase kStarts[] = {
    {"AllEnabled", "", "", -1, true, kAllCreated, kAllTypes, {}, kStopOrder, kJoinOrder},
    {"AllEnabledOnTheTpmFamily", "", "3A7EPID07070001", -1, true, kAllCreated, kAllTypes, {}, kStopOrder, kJoinOrder},
    // The types after a failed creation are not started; only created
    // threads are stopped and joined.
    {"CreationFailsAtStorage",
     "",
     "",
     2,
     false,
     {0, 0, EAGAIN, kNotTried, kNotTried, kNotTried, kNotTried, kNotTried},
     {0, 1},
     {},
     {1, 0},
     {1, 0}},
    {"CreationFailsAtFibreChannel",
     "",
     "",
     0,
     false,
     {EAGAIN, kNotTried, kNotTried, kNotTried, kNotTried, kNotTried, kNotTried, kNotTried},
     {},
     {},
     {},
     {}},
    {"OnlyHostEnabled", "host-only.conf", "", -1, true, kAllCreated, {1}, {0, 2, 3, 4}, {1}, kJoinOrder},
    // The enabled host manager whose thread never came is not asked to stop.
    {"OnlyHostEnabledAndItsCreationFails",
     "host-only.conf",
     "",
     1,
     false,
     {0, EAGAIN, kNotTried, kNotTried, kNotTried, kNotTried, kNotTried, kNotTried},
     {},
     {0},
     {},
     {0}},
};

INSTANTIATE_TEST_SUITE_P(Threads, JobManager, ::testing::ValuesIn(kyvtest::casesForThisConfiguration(kStarts)),
                         [](const ::testing::TestParamInfo<StartCase>& p) { return p.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(JobManager);

// ---- The simulated crash --------------------------------------------------

struct CrashCase
{
    const char* name;
    const char* configuration;
    int signal; // 0: no crash
    const char* warning;
};

void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

class SimulatedCrash : public ::testing::TestWithParam<CrashCase>
{
};

// The crash comes right after the first thread (Fibre Channel) is created,
// before the second is.
TEST_P(SimulatedCrash, EndsTheProcessAfterTheFirstThread)
{
    const CrashCase& c = GetParam();
    kyvtest::RecordingManagers managers;
    if (c.signal == 0)
    {
        EXPECT_TRUE(kyvJobManager::getInstance()->startResourceManagers());
        kyvJobManager::getInstance()->stopResourceManagers();
        EXPECT_FALSE(kyvtest::logContains("Simulating unhandled exception"));
        return;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using ::testing::HasSubstr;
    using ::testing::Not;
    EXPECT_EXIT(
        {
            // Log lines go to standard error as well, where the death test
            // reads them.
            setenv("KYV_TEST_ECHO_LOG", "1", 1);
            // As in the daemon, nothing catches the exception on its way
            // out: it ends in std::terminate.
            []() noexcept { kyvJobManager::getInstance()->startResourceManagers(); }();
        },
        ::testing::KilledBySignal(c.signal),
        ::testing::AllOf(HasSubstr("resource thread 0 created"), HasSubstr(c.warning),
                         Not(HasSubstr("resource thread 1 created"))));
}

const CrashCase kCrashes[] = {
    {"Segv", "crash-segv.conf", SIGSEGV, "Simulating unhandled exception SIGSEGV. (11)"},
    {"Abort", "crash-abort.conf", SIGABRT, "Simulating unhandled exception SIGABRT. (6)"},
    {"NoneWhenZero", "host-only.conf", 0, ""},
    {"NoneByDefault", "", 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Settings, SimulatedCrash, ::testing::ValuesIn(kyvtest::casesForThisConfiguration(kCrashes)),
                         [](const ::testing::TestParamInfo<CrashCase>& p) { return p.param.name; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SimulatedCrash);
} // namespace
