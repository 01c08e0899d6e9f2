/*
 * Calls kyvStoreInit twice in a fresh process and checks what the calls return and leave behind:
 * log lines, commands sent, flags, the SIGCHLD handler and whether the library is still open. A
 * table row describes one such run, and the build macros decide which rows a program takes. The
 * loader's state is static and lasts as long as the process, so the expected counts hold only if
 * nothing called the loader before. A further test follows an initialisation that is refused
 * several times and then accepted.
 */
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <csignal>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <syslog.h>
#include <vector>

// The loader's cases, one table for three programs: the stand-in library on
// the loader's path (KYVTEST_STORELIB_PRESENT), its build without the entry
// point (KYVTEST_STORELIB_NO_ENTRY), and no library at all. Each program runs
// the rows of the library it has. Every case is a process of its own, so the
// loader starts from nothing each time.
namespace
{
enum class Library
{
    Present,
    WithoutEntry,
    Absent,
};

#if defined(KYVTEST_STORELIB_PRESENT)
constexpr Library kOnPath = Library::Present;
#elif defined(KYVTEST_STORELIB_NO_ENTRY)
constexpr Library kOnPath = Library::WithoutEntry;
#else
constexpr Library kOnPath = Library::Absent;
#endif

constexpr const char kLoadFailed[] =
    "Failed to load library for monitoring MegaRAID devices. If you need KYV to monitor this class of devices, then "
    "kindly remove and install storelib package and restart kyv.service.";
// Neither this text nor the next one contains the other, so the first failure and the repeated one
// can be counted apart.
constexpr const char kInitFailed[] = "InitLib failed for MegaRAID SAS Controller!!";
constexpr const char kInitFailedAgain[] = "InitLib failed again for MegaRAID SAS Controller";
constexpr const char kNoEntry[] = "Unable to get Entry Point function address Exiting.";

struct Line
{
    int priority;
    const char* text;
    // 0 means the line must be absent, and then the priority is not looked at.
    int count; // after both calls
};

struct LoaderCase
{
    const char* name;
    Library library;
    const char* fixture; // sim/storelib/fixture.json, or none
    bool first;          // kyvStoreInit, then again
    bool second;
    std::vector<Line> lines;
    int initCommands; // (0, 0) and (0, 3) the library received
    // 0 in all rows: the controllers become known through the initialisation, without a list
    // command of their own.
    int listCommands;
    bool initialised;  // the caches may be built
    // True even where no library is found; the row without the entry point is the one exception.
    bool childHandler; // sighdlr in place for SIGCHLD
    bool open;         // the library stays open after both calls
};

const char kTwoControllers[] = R"({"controllers": [{"id": 0}, {"id": 7}]})";

// The status is decimal text because JSON has no hexadecimal numbers. The fault has no times
// limit, so both calls meet it.
std::string initFault(const char* status)
{
    return std::string(R"({"controllers": [{"id": 0}], "faults": [{"type": 0, "cmd": 0, "status": )") + status + "}]}";
}

// The table below keeps pointers into these strings, so they have to be defined above it: within
// one source file such objects are initialised in the order of their definitions.
const std::string kAccess = initFault("32811");     // 0x802B
const std::string kFailed = initFault("32770");     // 0x8002
const std::string kNotPresent = initFault("32812"); // 0x802C
const std::string kNoSysfs = initFault("32798");    // 0x801E
const std::string kUnnamed = initFault("32789");    // 0x8015, no line of its own

// How the second call behaves depends on where the first one stopped. A missing library is not
// looked for again, so its error appears once; a library without the entry point is loaded again,
// so its lines appear twice. A refused initialisation is sent again with the library still open,
// hence two commands. With no controllers the first call returns false although the initialisation
// counts as done, and the second returns true without sending anything.
const LoaderCase kCases[] = {
    {"NoLibrary",
     Library::Absent,
     nullptr,
     false,
     false,
     {{LOG_ERR, kLoadFailed, 1}, {LOG_DEBUG, "Error occurred while loading MegaRAID lib dlerror = libstorelib.so", 1}},
     0,
     0,
     false,
     true,
     false},
    {"NoEntryPointIsTriedAgain",
     Library::WithoutEntry,
     kTwoControllers,
     false,
     false,
     {{LOG_DEBUG, "Library loaded for MegaRAID SAS Controller.", 2},
      {LOG_DEBUG, kNoEntry, 2},
      {LOG_ERR, kLoadFailed, 0}},
     0,
     0,
     false,
     false,
     false},
    {"Initialised",
     Library::Present,
     kTwoControllers,
     true,
     true,
     {{LOG_DEBUG, "Library loaded for MegaRAID SAS Controller.", 1},
      {LOG_DEBUG, "Initializing library for MegaRAID SAS Controller...", 1},
      {LOG_DEBUG, "InitializeLibraryMR successful", 1},
      {LOG_WARNING, "Simulation Mode", 0}},
     1,
     0,
     true,
     true,
     true},
    {"AccessLevel",
     Library::Present,
     kAccess.c_str(),
     false,
     false,
     {{LOG_DEBUG, "User Access level incorrect, administrator privilege required", 2},
      {LOG_ERR, kInitFailed, 1},
      {LOG_WARNING, kInitFailedAgain, 1}},
     2,
     0,
     false,
     true,
     true},
    {"InitFailed",
     Library::Present,
     kFailed.c_str(),
     false,
     false,
     {{LOG_DEBUG, "InitializeLibraryMR failed _FAILED", 2},
      {LOG_ERR, kInitFailed, 1},
      {LOG_WARNING, kInitFailedAgain, 1}},
     2,
     0,
     false,
     true,
     true},
    {"NotPresent",
     Library::Present,
     kNotPresent.c_str(),
     false,
     false,
     {{LOG_DEBUG, "InitializeLibraryMR failed _NOT_PRESENT", 2},
      {LOG_ERR, kInitFailed, 1},
      {LOG_WARNING, kInitFailedAgain, 1}},
     2,
     0,
     false,
     true,
     true},
    {"SysfsNotPresent",
     Library::Present,
     kNoSysfs.c_str(),
     false,
     false,
     {{LOG_DEBUG, "InitializeLibraryMR failed:LIBSYSFS_NOT_PRESENT", 2},
      {LOG_ERR, kInitFailed, 1},
      {LOG_WARNING, kInitFailedAgain, 1}},
     2,
     0,
     false,
     true,
     true},
    {"OtherInitStatus",
     Library::Present,
     kUnnamed.c_str(),
     false,
     false,
     {{LOG_DEBUG, "InitializeLibraryMR", 0},
      {LOG_DEBUG, "User Access level", 0},
      {LOG_ERR, kInitFailed, 1},
      {LOG_WARNING, kInitFailedAgain, 1}},
     2,
     0,
     false,
     true,
     true},
    {"NoControllers",
     Library::Present,
     R"({"controllers": []})",
     false,
     true,
     {{LOG_WARNING, "No LSI MR controllers found", 1}},
     1,
     0,
     true,
     true,
     true},
    {"NoFixtureIsNoControllers",
     Library::Present,
     nullptr,
     false,
     true,
     {{LOG_WARNING, "No LSI MR controllers found", 1}},
     1,
     0,
     true,
     true,
     true},
    {"SimulationMode",
     Library::Present,
     R"({"simulation": 1, "controllers": [{"id": 0}]})",
     true,
     true,
     {{LOG_WARNING, "MegaRAID SAS Controller is running under Simulation Mode.", 1},
      {LOG_DEBUG, "InitializeLibraryMR successful", 1}},
     1,
     0,
     true,
     true,
     true},
};

// Picks the rows for the library this program was built with; each of the three values has at
// least one row, so the suite is not empty.
std::vector<LoaderCase> casesOnPath()
{
    std::vector<LoaderCase> cases;
    for (const LoaderCase& c : kCases)
    {
        if (c.library == kOnPath)
        {
            cases.push_back(c);
        }
    }
    return cases;
}

class StoreLibLoader : public ::testing::TestWithParam<LoaderCase>
{
};
} // namespace

TEST_P(StoreLibLoader, TwoCallsAndWhatTheyLeave)
{
    const LoaderCase& c = GetParam();
    if (c.fixture != nullptr)
    {
        // Without a fixture no file is written at all, which is a case of its own in the table.
        kyvtest::writeHostFile("/sim/storelib/fixture.json", c.fixture);
    }
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    EXPECT_EQ(library, kyvStoreLibInterface::getInstance());
    EXPECT_EQ(library->kyvStoreInit(), c.first);
    EXPECT_EQ(library->kyvStoreInit(), c.second);
    for (const Line& line : c.lines)
    {
        EXPECT_EQ(kyvtest::logCount(line.text), line.count) << line.text;
        if (line.count > 0)
        {
            EXPECT_TRUE(kyvtest::logContainsAt(line.priority, line.text)) << line.text;
        }
    }
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdInitLib), c.initCommands);
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdGetCtrlList), c.listCommands);
    EXPECT_EQ(kyvStoreLibInterface::initializeMRsuccessful.load() == 1, c.initialised);
    // This flag is what separates the two load failures: set, the next call gives up at once;
    // unset, it loads again.
    EXPECT_EQ(kyvStoreLibInterface::doNotRetryLibLoad.load(), c.library == Library::Absent);
    struct sigaction action = {};
    // A null new action makes sigaction report the current handler without changing it.
    ASSERT_EQ(sigaction(SIGCHLD, nullptr, &action), 0);
    EXPECT_EQ(action.sa_handler == &sighdlr, c.childHandler);
    if (c.childHandler)
    {
        EXPECT_NE(action.sa_flags & SA_RESTART, 0) << "pipe reads of other threads go on";
    }
    // Asked without loading: a library the loader closed again is not open.
    void* open = dlopen(kStoreLibName, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(open != nullptr, c.open);
    if (open != nullptr)
    {
        // A successful dlopen adds a reference even with RTLD_NOLOAD, so it is given back here.
        dlclose(open);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreLibLoader, ::testing::ValuesIn(casesOnPath()), kyvtest::CaseName());

#if defined(KYVTEST_STORELIB_PRESENT)
// An initialisation the library refused is sent again at each call until
// it is accepted: one error, one warning that it keeps failing, then the
// controllers.
TEST(StoreLibLoader, ARefusedInitialisationIsSentAgainUntilAccepted)
{
    // The fault ends after three uses: calls 1 to 3 are refused, call 4 is accepted and call 5
    // sends nothing, which makes four commands in all.
    kyvtest::writeHostFile(
        "/sim/storelib/fixture.json",
        R"({"controllers": [{"id": 0}], "faults": [{"type": 0, "cmd": 0, "times": 3, "status": 32770}]})");
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    for (int call = 1; call <= 3; ++call)
    {
        EXPECT_FALSE(library->kyvStoreInit()) << call;
        EXPECT_EQ(kyvStoreLibInterface::initializeMRsuccessful.load(), 0) << call;
    }
    EXPECT_TRUE(library->kyvStoreInit());
    EXPECT_TRUE(library->kyvStoreInit());
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdInitLib), 4);
    EXPECT_EQ(kyvStoreLibInterface::initializeMRsuccessful.load(), 1);
    EXPECT_EQ(kyvStoreLibInterface::gCtrlList.count, 1u);
    // Three refusals leave two lines: an error for the first, a warning for the second, nothing
    // for the third.
    EXPECT_EQ(kyvtest::logCount(kInitFailed), 1);
    EXPECT_EQ(kyvtest::logCount(kInitFailedAgain), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, kInitFailedAgain));
    EXPECT_EQ(kyvtest::logCount("Library loaded for MegaRAID SAS Controller."), 1);
}
#endif
