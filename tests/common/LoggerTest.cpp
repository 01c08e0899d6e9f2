/*
 * Checks the logger by what it leaves behind: the lines in its files, the links to those files and
 * the captured syslog lines. A test first writes the settings and prepares the files or
 * directories it needs, then asks for the instance, logs, and compares. The helpers take the time
 * stamps off so that lines can be compared whole. clearLog separates what the set-up reported from
 * the lines of the step being tested.
 */
#include "common/Logger.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits.h>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>
#include <vector>

using CPlusPlusLogging::Logger;

namespace
{
constexpr const char kTag[] = "LOGGER_TEST";
// These two are paths inside the simulated root and go through hostPath, whereas the log locations
// given to configure are real paths already.
constexpr const char kLinkDirectory[] = "/opt/qel/kyv/log";
constexpr const char kBackupDirectory[] = "/scratch/log/qel/kyv/backup_log";

// Every case is a process of its own: the logger reads these settings at
// its first use, which comes after the test has written them.
void configure(const std::string& level, bool debug, const std::string& logLocation, const std::string& debugLocation)
{
    // The values go into the JSON as they are, so a location must not contain a quote or a
    // backslash.
    std::ostringstream text;
    text << "{\"LoggingLevel\": \"" << level << "\", \"EnableDebugLog\": " << (debug ? "true" : "false")
         << ", \"KYVLogLocation\": \"" << logLocation << "\", \"DebugLogLocation\": \"" << debugLocation << "\"}";
    kyvtest::writeHostFile("/etc/config/qel/kyv/kyv.conf", text.str());
}

std::vector<std::string> fileLines(const std::string& realPath)
{
    std::vector<std::string> lines;
    std::istringstream text(kyvtest::readFile(realPath));
    // A last line without a line end counts too, and an empty text gives no lines.
    for (std::string line; std::getline(text, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

// A file line without its time stamp; fails when the stamp is not of the
// log-line form ("Mar 5 07:04:09").
std::string withoutStamp(const std::string& line)
{
    // The whole line has to match, and the day has no leading zero: "Mar 5" passes, "Mar 05" does
    // not.
    static const std::regex form("[A-Z][a-z]{2} [1-9][0-9]? [0-9]{2}:[0-9]{2}:[0-9]{2} (.*)");
    std::smatch match;
    if (!std::regex_match(line, match, form))
    {
        ADD_FAILURE() << "no time stamp: " << line;
        // The unchanged line goes back to the caller, so its comparison shows the odd line as
        // well.
        return line;
    }
    return match[1];
}

// Meant for files in which each line has its own stamp; a text with line breaks in it needs
// fileLines instead, as its further lines carry none.
std::vector<std::string> fileLinesWithoutStamp(const std::string& realPath)
{
    std::vector<std::string> lines;
    for (const std::string& line : fileLines(realPath))
    {
        lines.push_back(withoutStamp(line));
    }
    return lines;
}

// The directory comes into being as the parent of an empty file.
void makeHostDirectory(const std::string& path)
{
    kyvtest::writeHostFile(path + "/.keep", "");
}

std::string linkTarget(const std::string& hostPath)
{
    char target[PATH_MAX] = {};
    // readlink adds no terminating null, so its count sets the length. A plain file or a missing
    // entry gives an empty string, which tests use to tell that no link was made.
    ssize_t length = readlink(kyvtest::hostPath(hostPath).c_str(), target, sizeof(target) - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

mode_t modeOf(const std::string& realPath)
{
    struct stat info
    {
    };
    // A missing path gives 0, which no test here expects as a mode, so it shows up as a failure.
    return stat(realPath.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

std::vector<kyvtest::LogLine> syslogLines()
{
    return kyvtest::logLines();
}

TEST(LoggerFile, LinesHaveTheirExactFormAndTheFilesAreLinked)
{
    const std::string root = kyvtest::root();
    const std::string logPath = root + "/logs/main/kyv.log";
    const std::string debugPath = root + "/logs/debug/kyv_debug.log";
    configure("Info", true, logPath, debugPath);
    // The link to the backup directory is made only when that directory exists at the logger's
    // first use.
    makeHostDirectory(kBackupDirectory);
    // An entry left at a link's place is replaced by the link.
    kyvtest::writeHostFile(std::string(kLinkDirectory) + "/kyv.log", "stale\n");

    Logger* logger = Logger::getInstance();
    logger->warning("disk 3 is missing", "KYV_UTILS", 7);
    logger->error("controller 0 failed", "STOR_CTLR", 99);
    logger->info("cache built", "JOB_MGR", 100);
    logger->always("kyvExecutive started", "KYV_EXEC", 12345);
    logger->debug("poll", "NVME_RM", -5);

    // The tags of warning, error and info are padded to ten characters, while always and debug
    // have a single space after theirs. That is how "[INFO]    100" and "[INFO] 1234" can stand in
    // one file.
    EXPECT_EQ(fileLinesWithoutStamp(logPath), (std::vector<std::string>{
                                                  "[WARNING] 007 KYV_UTILS: disk 3 is missing",
                                                  "[ERROR]   099 STOR_CTLR: controller 0 failed",
                                                  "[INFO]    100 JOB_MGR: cache built",
                                                  "[INFO] 1234 KYV_EXEC: kyvExecutive started",
                                              }));
    EXPECT_EQ(fileLinesWithoutStamp(debugPath), std::vector<std::string>{"[DEBUG] -05 NVME_RM: poll"});

    // Directories the logger makes on the way are for the owner alone, the upper ones included.
    for (const char* directory : {"/logs", "/logs/main", "/logs/debug"})
    {
        EXPECT_EQ(modeOf(root + directory), 0700u) << directory;
    }
    EXPECT_EQ(linkTarget(std::string(kLinkDirectory) + "/kyv.log"), logPath);
    EXPECT_EQ(linkTarget(std::string(kLinkDirectory) + "/kyv_debug.log"), debugPath);
    EXPECT_EQ(linkTarget(std::string(kLinkDirectory) + "/backup_log"), kyvtest::hostPath(kBackupDirectory));
    // Replacing the stale entry is not worth a message: the whole set-up has to stay silent.
    EXPECT_TRUE(syslogLines().empty());
}

TEST(LoggerFile, FileIsAppendedTo)
{
    const std::string logPath = kyvtest::root() + "/logs/kyv.log";
    configure("Warning", false, logPath, "syslog");
    // Written before the first use, so an open that emptied the file would lose this line.
    kyvtest::writeHostFile("/logs/kyv.log", "Mar 1 00:00:00 [INFO] 001 OLD: earlier run\n");

    Logger::getInstance()->warning("again", "KYV_UTILS", 8);

    EXPECT_EQ(fileLinesWithoutStamp(logPath),
              (std::vector<std::string>{"[INFO] 001 OLD: earlier run", "[WARNING] 008 KYV_UTILS: again"}));
}

TEST(LoggerFile, LinesOfManyThreadsStayWhole)
{
    const std::string logPath = kyvtest::root() + "/logs/kyv.log";
    configure("Info", false, logPath, "syslog");
    Logger* logger = Logger::getInstance();

    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // `t` is captured by value, because the loop changes it while the threads already run.
        threads.emplace_back([logger, t] {
            for (int i = 0; i < kLines; ++i)
            {
                logger->info("thread " + std::to_string(t) + " line " + std::to_string(i), "JOB_MGR", 42);
            }
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    std::vector<std::string> lines = fileLinesWithoutStamp(logPath);
    // 4 threads with 250 lines give 1000. A lost line changes the count and two mixed lines break
    // the pattern below; the order between threads is left open.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::regex form("\\[INFO\\]    042 JOB_MGR: thread [0-3] line [0-9]+");
    for (const std::string& line : lines)
    {
        EXPECT_TRUE(std::regex_match(line, form)) << line;
    }
}

struct LevelCase
{
    const char* name;
    const char* level; // nullptr: no configuration file
    bool debug;
    // The numbers the getters return: Info is 2, Warning 3 and Error 4. The debug level is 1 when
    // debugging is on and 12 when it is off.
    int logLevel;
    int debugLogLevel;
    std::vector<int> priorities; // of always, error, warning, info, debug, as far as they pass
};

void PrintTo(const LevelCase& c, std::ostream* os)
{
    *os << c.name;
}

// An unknown word and a missing file both count as Warning. The debug switch works apart from the
// level: ErrorWithDebug lets debug lines through although warning and info are held back. Lines
// logged with always pass in each row, at LOG_INFO.
const LevelCase kLevels[] = {
    {"InfoWithDebug", "Info", true, 2, 1, {LOG_INFO, LOG_ERR, LOG_WARNING, LOG_INFO, LOG_DEBUG}},
    {"InfoUpperCase", "INFO", false, 2, 12, {LOG_INFO, LOG_ERR, LOG_WARNING, LOG_INFO}},
    {"Warning", "Warning", false, 3, 12, {LOG_INFO, LOG_ERR, LOG_WARNING}},
    {"ErrorWithDebug", "Error", true, 4, 1, {LOG_INFO, LOG_ERR, LOG_DEBUG}},
    {"ErrorLowerCase", "error", false, 4, 12, {LOG_INFO, LOG_ERR}},
    {"OtherWord", "Verbose", false, 3, 12, {LOG_INFO, LOG_ERR, LOG_WARNING}},
    {"NoConfiguration", nullptr, false, 3, 12, {LOG_INFO, LOG_ERR, LOG_WARNING}},
};

class LoggerLevel : public ::testing::TestWithParam<LevelCase>
{
};

TEST_P(LoggerLevel, FiltersLinesAndSendsThemToSyslogWithTheirPriority)
{
    const LevelCase& c = GetParam();
    if (c.level != nullptr)
    {
        configure(c.level, c.debug, "syslog", "syslog");
    }
    else
    {
        // The result is ignored, since a file that was never there suits this case just as well.
        std::remove(kyvtest::hostPath("/etc/config/qel/kyv/kyv.conf").c_str());
    }

    Logger* logger = Logger::getInstance();
    EXPECT_EQ(logger->getLoglevel(), c.logLevel);
    EXPECT_EQ(logger->getDebugLoglevel(), c.debugLogLevel);
    // Drops whatever the set-up logged, so that the priorities collected below belong to these
    // five calls.
    kyvtest::clearLog();
    logger->always("always", "MOD", 1);
    logger->error("error", "MOD", 2);
    logger->warning("warning", "MOD", 3);
    logger->info("info", "MOD", 4);
    logger->debug("debug", "MOD", 5);

    std::vector<int> priorities;
    for (const kyvtest::LogLine& line : syslogLines())
    {
        priorities.push_back(line.priority);
    }
    EXPECT_EQ(priorities, c.priorities);
}

INSTANTIATE_TEST_SUITE_P(Levels, LoggerLevel, ::testing::ValuesIn(kLevels), kyvtest::CaseName());

TEST(LoggerSyslog, LineIsTheFileLineWithoutTheTime)
{
    // The word for syslog is recognised in upper and mixed case too.
    configure("Info", true, "SYSLOG", "Syslog");
    Logger* logger = Logger::getInstance();
    struct Row
    {
        int line;
        const char* text;
    };
    // The number is filled with zeros to three characters and cut after four: 7 becomes 007, -5
    // becomes -05, where the sign takes one place, and 12345 loses its last digit.
    const Row rows[] = {{7, "007"}, {99, "099"}, {100, "100"}, {12345, "1234"}, {-5, "-05"}, {0, "000"}};
    for (const Row& row : rows)
    {
        // Cleared for each row, so that lines[0] is the line just logged.
        kyvtest::clearLog();
        logger->warning("disk 3 is missing", "KYV_UTILS", row.line);
        std::vector<kyvtest::LogLine> lines = syslogLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].priority, LOG_WARNING);
        // A log line keeps its line end on the way to syslog, unlike the set-up messages checked
        // further down, which have none.
        EXPECT_EQ(lines[0].text, std::string("[WARNING] ") + row.text + " KYV_UTILS: disk 3 is missing\n");
    }

    kyvtest::clearLog();
    logger->error("e", "M", 10);
    logger->info("i", "M", 11);
    logger->always("a", "M", 12);
    logger->debug("d", "M", 13);
    std::vector<kyvtest::LogLine> lines = syslogLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "[ERROR]   010 M: e\n");
    EXPECT_EQ(lines[1].text, "[INFO]    011 M: i\n");
    EXPECT_EQ(lines[2].text, "[INFO] 012 M: a\n");
    EXPECT_EQ(lines[3].text, "[DEBUG] 013 M: d\n");
    EXPECT_EQ(lines[3].priority, LOG_DEBUG);

    // Lines of another tag go nowhere in a file but to syslog at LOG_INFO.
    kyvtest::clearLog();
    std::string tag = "[NOTICE]";
    std::string message = "m";
    std::string module = "M";
    logger->logIntoSyslog(tag, message, module, 14);
    lines = syslogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_INFO);
    EXPECT_EQ(lines[0].text, "[NOTICE] 014 M: m\n");
}

TEST(LoggerSyslog, OnlyTheWholeWordSyslogMeansSyslog)
{
    // A path that ends in "syslog", so a logger looking just for the ending or for part of the
    // text would send the main lines to the wrong place.
    const std::string filePath = kyvtest::root() + "/var/log/syslog";
    configure("Info", true, filePath, "syslog");
    Logger* logger = Logger::getInstance();
    logger->warning("to the file", "M", 1);
    logger->debug("to syslog", "M", 2);

    EXPECT_EQ(fileLinesWithoutStamp(filePath), std::vector<std::string>{"[WARNING] 001 M: to the file"});
    std::vector<kyvtest::LogLine> lines = syslogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[DEBUG] 002 M: to syslog\n");
}

TEST(LoggerMacros, TestTheLevelBeforeFormatting)
{
    configure("Warning", false, "syslog", "syslog");
    // Counts how often a macro evaluated its argument. Debug and info are both off here, so the
    // two calls below must leave it at 0; formatting first and testing the level afterwards would
    // raise it.
    int evaluated = 0;
    KYV_LOG_DEBUG(kTag, "%d", ++evaluated);
    KYV_LOG_INFO(kTag, "%d", ++evaluated);
    EXPECT_EQ(evaluated, 0);
    EXPECT_TRUE(syslogLines().empty());

    // The __LINE__ - 1 after each call gives that call's own line, so nothing may be put between
    // the two. The number is compared without padding or cutting, which works while these calls
    // stand on lines of three or four digits.
    KYV_LOG_WARNING(kTag, "value %d of %s", ++evaluated, "disk");
    const int warningLine = __LINE__ - 1;
    EXPECT_EQ(evaluated, 1);
    KYV_LOG_ERROR(kTag, "%s", std::string(5000, 'x').c_str());
    const int errorLine = __LINE__ - 1;
    KYV_LOG_ALWAYS(kTag, "fixed text");
    const int alwaysLine = __LINE__ - 1;

    std::vector<kyvtest::LogLine> lines = syslogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[WARNING] " + std::to_string(warningLine) + " LOGGER_TEST: value 1 of disk\n");
    // The message is cut to what a 4096-byte buffer holds.
    EXPECT_EQ(lines[1].text,
              "[ERROR]   " + std::to_string(errorLine) + " LOGGER_TEST: " + std::string(4095, 'x') + "\n");
    EXPECT_EQ(lines[2].text, "[INFO] " + std::to_string(alwaysLine) + " LOGGER_TEST: fixed text\n");
}

TEST(LoggerSetUp, DebugFileInAMissingDirectoryIsNotMadeWhenMainLinesGoToSyslog)
{
    // The main log goes to syslog, and in that case the missing directory of the debug file is not
    // made. Opening the file then fails with errno 2, which is reported once.
    const std::string debugPath = kyvtest::root() + "/nowhere/kyv_debug.log";
    configure("Info", true, "syslog", debugPath);

    Logger* logger = Logger::getInstance();
    std::vector<kyvtest::LogLine> lines = syslogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(lines[0].text, "Error opening the KYV debug log file[" + debugPath + "]: 2 - No such file or directory");

    kyvtest::clearLog();
    // With its file not opened, a debug line is dropped and not sent to syslog instead. This
    // differs from a location of the wrong kind, where syslog takes over.
    logger->debug("dropped", "M", 1);
    EXPECT_TRUE(syslogLines().empty());
    EXPECT_FALSE(kyvtest::hostFileExists("/nowhere"));
}

TEST(LoggerSetUp, DebugFileWithDebugOffIsOnlyLinked)
{
    const std::string root = kyvtest::root();
    const std::string debugPath = root + "/earlier/kyv_debug.log";
    // With debugging off the file of an earlier run is neither written nor emptied, but the link
    // to it is still made.
    configure("Info", false, root + "/logs/kyv.log", debugPath);
    kyvtest::writeHostFile("/earlier/kyv_debug.log", "from an earlier run\n");

    Logger* logger = Logger::getInstance();
    logger->debug("dropped", "M", 1);

    EXPECT_EQ(kyvtest::readFile(debugPath), "from an earlier run\n");
    EXPECT_EQ(linkTarget(std::string(kLinkDirectory) + "/kyv_debug.log"), debugPath);
    // No backup directory: no link to it, and no word about it.
    EXPECT_FALSE(kyvtest::hostFileExists(std::string(kLinkDirectory) + "/backup_log"));
    EXPECT_TRUE(syslogLines().empty());
}

TEST(LoggerSetUp, LogFileInsideTheLinkDirectoryIsLeftAlone)
{
    // The log stands exactly where its link would go. Replacing it with the link would destroy the
    // log and leave a link to itself, so the logger has to notice that both paths are the same.
    const std::string logPath = kyvtest::hostPath(std::string(kLinkDirectory) + "/kyv.log");
    configure("Info", false, logPath, "syslog");
    kyvtest::writeHostFile(std::string(kLinkDirectory) + "/kyv.log", "Mar 1 00:00:00 [INFO] 001 OLD: kept\n");

    Logger::getInstance()->warning("appended", "M", 2);

    std::vector<kyvtest::LogLine> lines = syslogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_WARNING);
    EXPECT_EQ(lines[0].text, "Target path(" + logPath + ") matches symbolic link path(" + logPath +
                                 "). Hence, symbolic link will not be created.");
    // An empty target means that readlink found no link, so the file kept its kind.
    EXPECT_TRUE(linkTarget(std::string(kLinkDirectory) + "/kyv.log").empty()) << "still a plain file";
    EXPECT_EQ(fileLinesWithoutStamp(logPath),
              (std::vector<std::string>{"[INFO] 001 OLD: kept", "[WARNING] 002 M: appended"}));
}

TEST(LoggerSetUp, MissingLinkDirectoryOnlyCostsTheLinks)
{
    const std::string root = kyvtest::root();
    const std::string logPath = root + "/logs/kyv.log";
    configure("Info", false, logPath, "syslog");
    makeHostDirectory(kBackupDirectory);
    // Takes the directory away before the logger's first use, so that making a link in it fails
    // with errno 2, no such file or directory.
    std::system(("rm -rf '" + kyvtest::hostPath(kLinkDirectory) + "'").c_str());

    Logger::getInstance()->warning("still logged", "M", 3);

    const std::string linkDirectory = kyvtest::hostPath(kLinkDirectory);
    const std::string backup = kyvtest::hostPath(kBackupDirectory);
    std::vector<kyvtest::LogLine> lines = syslogLines();
    // One warning for the main log's link and one for the backup directory's. The debug log goes
    // to syslog and so has no link to try.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "symlink(" + logPath + ", " + linkDirectory + "/kyv.log) completed with errno [2]");
    EXPECT_EQ(lines[1].text, "symlink(" + backup + ", " + linkDirectory + "/backup_log) completed with errno [2]");
    EXPECT_EQ(lines[0].priority, LOG_WARNING);
    EXPECT_EQ(lines[1].priority, LOG_WARNING);
    EXPECT_EQ(fileLinesWithoutStamp(logPath), std::vector<std::string>{"[WARNING] 003 M: still logged"});
}

// What stands at a log location instead of a regular file: the logger does
// not open it (a FIFO would hold the start) and sends that log to syslog.
struct WrongKindCase
{
    const char* name;
    bool debugLog; // the debug log's location rather than the main one's
    // A plain function pointer; the lambdas in the table convert to it because they capture
    // nothing.
    void (*make)(const std::string& realPath);
};

void PrintTo(const WrongKindCase& c, std::ostream* os)
{
    *os << c.name;
}

// The last row shows that the check follows links: a link to a FIFO is treated as the FIFO.
const WrongKindCase kWrongKinds[] = {
    {"Directory", false, [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }},
    {"Fifo", false, [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"DebugFifo", true, [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"LinkToAFifo", false,
     [](const std::string& path) {
         ASSERT_EQ(mkfifo((path + ".fifo").c_str(), 0600), 0);
         ASSERT_EQ(symlink((path + ".fifo").c_str(), path.c_str()), 0);
     }},
};

class LoggerWrongKind : public ::testing::TestWithParam<WrongKindCase>
{
};

TEST_P(LoggerWrongKind, SendsThatLogToSyslogAndSaysSoOnce)
{
    const WrongKindCase& c = GetParam();
    const std::string root = kyvtest::root();
    const std::string logPath = root + "/logs/kyv.log";
    const std::string debugPath = root + "/logs/kyv_debug.log";
    configure("Info", true, logPath, debugPath);
    // `make` puts its entry into this directory, so the directory comes first, and both come
    // before the logger looks at the location.
    makeHostDirectory("/logs");
    c.make(c.debugLog ? debugPath : logPath);

    Logger* logger = Logger::getInstance();
    logger->warning("main line", "M", 4);
    logger->debug("debug line", "M", 5);
    std::string which = c.debugLog ? "KYV debug log file [" + debugPath : "KYV log file [" + logPath;
    std::vector<kyvtest::LogLine> lines = syslogLines();
    // The notice and the one line sent elsewhere. A notice repeated for each line, or a line of
    // the other log, would raise the count.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_WARNING);
    EXPECT_EQ(lines[0].text, which + "] is not a regular file. Its lines go to syslog.");
    EXPECT_EQ(lines[1].text, c.debugLog ? "[DEBUG] 005 M: debug line\n" : "[WARNING] 004 M: main line\n");
    // The other log is the file it was.
    std::string other = c.debugLog ? logPath : debugPath;
    // One line: the healthy log took its own line and nothing of the redirected one.
    EXPECT_EQ(fileLinesWithoutStamp(other).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Locations, LoggerWrongKind, ::testing::ValuesIn(kWrongKinds), kyvtest::CaseName());

// A log that reached the backup size is removed only once its copy is made.
struct FailedBackupCase
{
    const char* name;
    // Gets the name the copy would have, so that a row can put something in its way.
    void (*block)(const std::string& backupName);
};

void PrintTo(const FailedBackupCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two places to fail: a plain file at /scratch keeps the directories below it from being made, and
// a directory under the copy's own name keeps the file from being made.
const FailedBackupCase kFailedBackups[] = {
    {"BackupDirectoryCannotBeMade", [](const std::string&) { kyvtest::writeHostFile("/scratch", "a file\n"); }},
    {"CopyCannotBeMade",
     [](const std::string& backupName) {
         makeHostDirectory(kBackupDirectory);
         ASSERT_EQ(mkdir(backupName.c_str(), 0700), 0);
     }},
};

class LoggerFailedBackup : public ::testing::TestWithParam<FailedBackupCase>
{
};

TEST_P(LoggerFailedBackup, KeepsTheLogAndSaysSoInSyslog)
{
    const std::string logPath = kyvtest::root() + "/logs/kyv.log";
    configure("Info", false, logPath, "syslog");
    Logger* logger = Logger::getInstance();
    // Makes sure that the file exists with some content before truncate stretches it.
    logger->warning("kept", "M", 3);
    // As large as the backup threshold, without taking the space.
    ASSERT_EQ(truncate(logPath.c_str(), 500000000), 0);
    std::string time = kyvUtils::getDateTime();
    std::string backupName = kyvtest::hostPath(kBackupDirectory) + "/kyv.log";
    // Rebuilds the name expected for the copy: the first four characters of the time, each after
    // an underscore. A time that starts with "abcd" would give kyv.log_a_b_c_d.
    for (std::size_t i = 0; i < 4; ++i)
    {
        backupName += std::string("_") + time[i];
    }
    GetParam().block(backupName);
    struct stat before
    {
    };
    ASSERT_EQ(stat(logPath.c_str(), &before), 0);
    kyvtest::clearLog();

    // The size check is called directly, under the logger's lock. Another log line could set it
    // off too, but would change the size that is compared below.
    logger->lock();
    logger->isFileExceeded(logPath);
    logger->unlock();

    struct stat after
    {
    };
    ASSERT_EQ(stat(logPath.c_str(), &after), 0);
    // The same inode means that the log was not removed and made anew; the same size means that it
    // was not emptied either.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    std::vector<kyvtest::LogLine> lines = syslogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    // rfind with position 0 tests just the start of the text; the copy's name and the reason after
    // it are left open.
    EXPECT_EQ(lines[0].text.rfind("Unable to back up the KYV log file [" + logPath + "] to [", 0), 0u) << lines[0].text;
}

INSTANTIATE_TEST_SUITE_P(Backups, LoggerFailedBackup, ::testing::ValuesIn(kFailedBackups), kyvtest::CaseName());

struct UnmakeableCase
{
    const char* name;
    const char* logLocation;   // under the root
    const char* debugLocation; // under the root
    // The status tells which log's directory failed: 246 for the main log, 245 for the debug log.
    int exitStatus;
    // A regular expression that is searched for in the child's standard error, hence the escaped
    // brackets.
    const char* report;
};

void PrintTo(const UnmakeableCase& c, std::ostream* os)
{
    *os << c.name;
}

// "/blocker" is a plain file, so nothing can be made below it.
const UnmakeableCase kUnmakeable[] = {
    {"LogDirectory", "/blocker/logs/kyv.log", "/logs/kyv_debug.log", 246,
     "syslog<3> Failed to create directory path for KYV log file \\[.*/blocker/logs/kyv.log\\]: 20 - Not a directory"},
    {"DebugLogDirectory", "/logs/kyv.log", "/blocker/logs/kyv_debug.log", 245,
     "syslog<3> Failed to create directory path for KYV debug log file \\[.*/blocker/logs/kyv_debug.log\\]: 20 - Not "
     "a directory"},
};

class LoggerUnmakeableDirectory : public ::testing::TestWithParam<UnmakeableCase>
{
};

TEST_P(LoggerUnmakeableDirectory, EndsTheProcessWithItsStatus)
{
    const UnmakeableCase& c = GetParam();
    const std::string root = kyvtest::root();
    // Debugging is off, and still the debug row expects the process to end: the directory of the
    // debug log is needed either way.
    configure("Info", false, root + c.logLocation, root + c.debugLocation);
    kyvtest::writeHostFile("/blocker", "not a directory\n");
    // The captured syslog lines are echoed on the child's standard error.
    setenv("KYV_TEST_ECHO_LOG", "1", 1);

    // The statement runs in a child process, so ending there does not end the test. The variable
    // set above is passed on to that child.
    EXPECT_EXIT(Logger::getInstance(), ::testing::ExitedWithCode(c.exitStatus), c.report);
}

INSTANTIATE_TEST_SUITE_P(Directories, LoggerUnmakeableDirectory, ::testing::ValuesIn(kUnmakeable), kyvtest::CaseName());

// A signal handler's lines: the same text whether the logger's lock is free
// or held (by the interrupted code itself, here), and never a wait for it.
TEST(LoggerWithoutWaiting, WritesTheSameLineWhetherOrNotTheLockIsFree)
{
    const std::string root = kyvtest::root();
    const std::string logPath = root + "/logs/kyv.log";
    const std::string debugPath = root + "/logs/kyv_debug.log";
    configure("Error", true, logPath, debugPath);
    Logger* logger = Logger::getInstance();

    logger->logWithoutWaiting(CPlusPlusLogging::LOG_LEVEL_ERROR, "free", "KYV_EXEC", 5);
    // The lock is taken by this very thread, so a call that waited for it would hang the test
    // here.
    logger->lock();
    logger->logWithoutWaiting(CPlusPlusLogging::LOG_LEVEL_ERROR, "held\n    [bt]: (0) frame", "KYV_EXEC", 6);
    logger->logWithoutWaiting(CPlusPlusLogging::LOG_LEVEL_DEBUG, "held debug", "KYV_EXEC", 7);
    logger->unlock();
    // An ordinary line after the unlock shows that the lines written past the lock left the logger
    // usable.
    logger->error("after", "KYV_EXEC", 8);
    logger->logWithoutWaiting(CPlusPlusLogging::LOG_LEVEL_DEBUG, "free debug", "KYV_EXEC", 9);

    // Read with the stamps on, because the second line of the "held" message has none and would
    // fail in withoutStamp.
    std::vector<std::string> lines = fileLines(logPath);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(withoutStamp(lines[0]), "[ERROR]   005 KYV_EXEC: free");
    EXPECT_EQ(withoutStamp(lines[1]), "[ERROR]   006 KYV_EXEC: held");
    EXPECT_EQ(lines[2], "    [bt]: (0) frame");
    EXPECT_EQ(withoutStamp(lines[3]), "[ERROR]   008 KYV_EXEC: after");
    EXPECT_EQ(fileLinesWithoutStamp(debugPath),
              (std::vector<std::string>{"[DEBUG] 007 KYV_EXEC: held debug", "[DEBUG] 009 KYV_EXEC: free debug"}));
}

TEST(LoggerWithoutWaiting, SyslogGetsTheSameLineAndDebugFollowsItsSwitch)
{
    configure("Error", false, "syslog", "syslog");
    Logger* logger = Logger::getInstance();
    logger->lock();
    logger->logWithoutWaiting(CPlusPlusLogging::LOG_LEVEL_ERROR, "held", "KYV_EXEC", 6);
    // Writing past the lock does not pass the debug switch: with debugging off this line must not
    // appear.
    logger->logWithoutWaiting(CPlusPlusLogging::LOG_LEVEL_DEBUG, "not wanted", "KYV_EXEC", 7);
    logger->unlock();
    logger->logWithoutWaiting(CPlusPlusLogging::LOG_LEVEL_ERROR, "free", "KYV_EXEC", 8);
    std::vector<kyvtest::LogLine> lines = syslogLines();
    // The error line logged under the lock and the one logged after it, in that order.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_EQ(lines[0].text, "[ERROR]   006 KYV_EXEC: held\n");
    EXPECT_EQ(lines[1].text, "[ERROR]   008 KYV_EXEC: free\n");
}

} // namespace

// The first use may come from several threads at once: they all get the one
// instance (under ThreadSanitizer in CI, also without a race).
TEST(LoggerInstance, ThreadsThatAskFirstTogetherShareOne)
{
    configure("Info", false, "syslog", "syslog");
    // Sized once and never resized, so the references the threads hold into it stay valid. Each
    // thread writes a slot of its own, which needs no lock.
    std::vector<Logger*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (Logger*& slot : seen)
    {
        threads.emplace_back([&slot] { slot = Logger::getInstance(); });
    }
    // All threads are joined before the slots are read, so the comparison sees their final values.
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    for (Logger* logger : seen)
    {
        EXPECT_EQ(logger, seen.front());
    }
    EXPECT_EQ(Logger::m_Instance, seen.front());
}
