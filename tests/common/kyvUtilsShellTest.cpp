/*
 * Runs real shell commands through kyvUtils and checks the output pieces, the exit status and the
 * log line that come back. The ShellRun table covers normal ends as well as runs that the runner
 * itself ends, for their time, their output size or a stop of the program. Further tests cover
 * reading a file that a tool wrote, commands of several threads at once, and the quoting and name
 * check used for text that goes into a command line.
 */
#include "common/Logger.h"
#include "common/kyvShellText.h"
#include "common/kyvStopRequest.h"
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace
{
// Adds nothing between the pieces, because each one still carries its own newline if it had one.
std::string joined(const std::vector<std::string>& pieces)
{
    std::string text;
    for (const std::string& piece : pieces)
    {
        text += piece;
    }
    return text;
}
} // namespace

TEST(ShellRunner, LongLineArrivesInPiecesOfAtMost2047)
{
    kyvUtils utils;
    std::vector<std::string> pieces =
        utils.executeCliCommandAndFetchOutput("head -c 5000 /dev/zero | tr '\\0' x; echo; echo second");
    // The first line is 5000 characters and a newline, 5001 bytes: 2047 + 2047 + 907. Only the
    // last of its pieces ends in a newline, which is how a reader can tell where the line was cut.
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0].size(), 2047u);
    EXPECT_EQ(pieces[1].size(), 2047u);
    EXPECT_EQ(pieces[2].size(), 907u);
    EXPECT_EQ(pieces[0].find('\n'), std::string::npos);
    EXPECT_EQ(pieces[1].find('\n'), std::string::npos);
    EXPECT_EQ(pieces[2].back(), '\n');
    EXPECT_EQ(pieces[3], "second\n");
    EXPECT_EQ(joined(pieces), std::string(5000, 'x') + "\nsecond\n");
    EXPECT_TRUE(kyvtest::logContains("The command is head -c 5000"));
}

TEST(ShellRunner, CollectsOnlyStandardOutputWhateverTheExitStatus)
{
    // The fake tool writes a last line without a newline, exits with 4 and sends "oops" to
    // standard error. The output is kept despite the status, and "oops" must not appear in it.
    kyvtest::setToolAnswer({"localcli", "system", "version", "get"}, "   Product: X\nlast line", 4, "oops\n");
    int status = 0;
    std::vector<std::string> pieces = kyvUtils::runShellCommand("localcli system version get", &status);
    EXPECT_EQ(pieces, (std::vector<std::string>{"   Product: X\n", "last line"}));
    EXPECT_EQ(status, 4);
    EXPECT_EQ(kyvtest::countToolCalls("localcli system version get"), 1);
}

TEST(ShellRunner, ExitStatusIsMinusOneWhenKilled)
{
    int status = 0;
    // The shell kills itself, so there is no exit status to report and -1 stands in for it. What
    // was written before is still returned.
    std::vector<std::string> pieces = kyvUtils::runShellCommand("echo partial; kill -9 $$", &status);
    EXPECT_EQ(pieces, std::vector<std::string>{"partial\n"});
    EXPECT_EQ(status, -1);
    kyvUtils::runShellCommand("exit 0", &status);
    EXPECT_EQ(status, 0);
}

TEST(ShellRunner, CommandThatCannotStartGivesEmptyResultAndDebugLine)
{
    CPlusPlusLogging::Logger::getInstance(); // ready before the descriptors run out
    int status = 0;
    std::vector<std::string> pieces;
    {
        // With no descriptor left the pipe cannot be opened. The guard ends before the log is
        // checked.
        kyvtest::NoFreeDescriptors noDescriptors;
        pieces = kyvUtils::runShellCommand("echo never", &status);
    }
    EXPECT_TRUE(pieces.empty());
    // status held 0 before the call, so this shows that the runner writes it even when nothing
    // ran.
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "popen() failed! : Too many open files"));
}

// ---- What a run gives back ----------------------------------------------

enum class Before
{
    Nothing,
    StopRequested, // the daemon's stop path raised its flag
    StopPending,   // SIGTERM came while blocked, as during the daemon's start
};

// The command may contain {pid}, which the test replaces with the quoted path of a file where the
// tool leaves its process id. The command "{hostile}" stands for printing kHostile.
struct RunCase
{
    const char* name;
    std::string command;
    Before before;
    // -1 covers both a shell killed by a signal and a run that the runner ended; the log line
    // tells them apart.
    int status;
    // A run ended by the runner gives nothing, even if it wrote something: "early" is dropped in
    // PastItsLimit, while the shell that kills itself keeps "partial".
    std::vector<std::string> output;
    std::string logLine; // empty: none looked for
};

void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class ShellRun : public ::testing::TestWithParam<RunCase>
{
};

// A name from outside, quoted as the callers quote it, reaches the tool as
// one argument and never runs as shell text.
const std::string kHostile = "x; touch " + kyvtest::hostPath("/tmp/ran") + " $(touch " +
                             kyvtest::hostPath("/tmp/ran2") + ") `touch " + kyvtest::hostPath("/tmp/ran3") + "`";

TEST_P(ShellRun, GivesOutputAndStatusOrEndsTheTool)
{
    const RunCase& c = GetParam();
    std::string pidFile = kyvtest::hostPath("/tmp/tool.pid");
    std::string command = c.command;
    // Replaces each {pid}, five characters long. The loop ends because the quoted path does not
    // contain {pid} itself.
    for (std::size_t at; (at = command.find("{pid}")) != std::string::npos;)
    {
        command.replace(at, 5, kyvShellQuote(pidFile));
    }
    // printf with '%s' gives its argument back unchanged, so the output equals kHostile only if
    // the shell took all of it as one word.
    command = c.command == "{hostile}" ? "printf '%s' " + kyvShellQuote(kHostile) : command;
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    if (c.before == Before::StopRequested)
    {
        // The flag is up before the run starts. The runner still lets a quick command finish, as
        // "echo done" shows with status 0, and ends only one that goes on running.
        kyvRequestStop();
    }
    else if (c.before == Before::StopPending)
    {
        // Blocking has to come before raise; otherwise SIGTERM would end the test process instead
        // of staying pending.
        ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, nullptr), 0);
        ASSERT_EQ(raise(SIGTERM), 0);
    }
    int status = 0;
    std::vector<std::string> output = kyvUtils::runShellCommand(command, &status);
    if (c.before == Before::StopPending)
    {
        timespec none{};
        // The runner may notice the pending signal but must not consume it, so it has to be here
        // still. Taking it with a zero timeout is also needed before the unblocking below, which
        // would otherwise deliver it and end the test.
        EXPECT_EQ(sigtimedwait(&term, nullptr, &none), SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(output, c.command == "{hostile}" ? std::vector<std::string>{kHostile} : c.output);
    if (!c.logLine.empty())
    {
        EXPECT_TRUE(kyvtest::logContains(c.logLine));
    }
    // A tool left in the background goes with the shell: it was in the
    // run's own process group.
    std::string pidText = kyvtest::hostFileExists("/tmp/tool.pid") ? kyvtest::readFile(pidFile) : "";
    if (!pidText.empty())
    {
        pid_t tool = static_cast<pid_t>(std::stol(pidText));
        // Signal 0 sends nothing and only asks whether the process exists. The check is repeated
        // for a while, since a killed process does not vanish at once.
        EXPECT_TRUE(kyvtest::eventually([tool] { return kill(tool, 0) != 0; })) << tool;
    }
    // These files exist only if some part of kHostile was run as a command.
    for (const char* planted : {"/tmp/ran", "/tmp/ran2", "/tmp/ran3"})
    {
        EXPECT_FALSE(kyvtest::hostFileExists(planted)) << planted;
    }
}

// The limit is 300 seconds, scaled to 3 by this test's KYV_TIME_SCALE.
const RunCase kRuns[] = {
    {"ExitZero", "echo one; echo two", Before::Nothing, 0, {"one\n", "two\n"}, "The command is echo one"},
    {"ExitStatusKept", "echo out; echo err >&2; exit 3", Before::Nothing, 3, {"out\n"}, ""},
    {"KilledBySignal", "echo partial; kill -9 $$", Before::Nothing, -1, {"partial\n"}, ""},
    {"NoOutput", "true", Before::Nothing, 0, {}, ""},
    {"NulCutsThePiece", "printf 'a\\000b\\nc\\n'", Before::Nothing, 0, {"a", "c\n"}, ""},
    {"PastItsLimit",
     "echo early; sleep 60 & echo $! > {pid}; wait",
     Before::Nothing,
     -1,
     {},
     "ran past its limit of 3 seconds and was ended."},
    {"OutputClosedButRunning", "exec > /dev/null; sleep 60", Before::Nothing, -1, {}, "ran past its limit"},
    // A tool that never stops writing is ended at the output limit, long
    // before its 200 MB, and gives nothing, as one past its time limit does.
    {"PastItsOutputLimit",
     "echo $$ > {pid}; head -c 200000000 /dev/zero | tr '\\000' x; sleep 60",
     Before::Nothing,
     -1,
     {},
     "head -c 200000000 /dev/zero | tr '\\000' x; sleep 60 wrote more than its limit of 8388608 bytes and was ended."},
    // Each line kept costs a string besides its bytes: 8 million empty
    // lines, below the limit in bytes alone, are ended at it too.
    {"PastItsOutputLimitInShortLines",
     "echo $$ > {pid}; head -c 8000000 /dev/zero | tr '\\000' '\\n'; sleep 60",
     Before::Nothing,
     -1,
     {},
     "head -c 8000000 /dev/zero | tr '\\000' '\\n'; sleep 60 wrote more than its limit of 8388608 bytes and was "
     "ended."},
    {"EndedByTheStop", "sleep 60 & echo $! > {pid}; wait", Before::StopRequested, -1, {}, "was ended for the stop."},
    {"QuickToolFinishesDespiteTheStop", "echo done", Before::StopRequested, 0, {"done\n"}, ""},
    {"EndedByABlockedStopSignal", "sleep 60", Before::StopPending, -1, {}, "was ended for the stop."},
    {"ArgumentFromOutsideIsNoShellText", "{hostile}", Before::Nothing, 0, {}, ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, ShellRun, ::testing::ValuesIn(kRuns), kyvtest::CaseName());

// A file a tool wrote is read whole within the same limit as its output;
// past it, in bytes or in lines that each cost a string, it is refused, and
// the log names the file and the limit.
TEST(ToolOutputFile, IsReadWholeWithinTheLimitAndRefusedPastIt)
{
    // A line costs its bytes plus one std::string. The longest single line that fits is therefore
    // the limit less sizeof(std::string), and one more byte gives EFBIG. A megabyte of bare
    // newlines is far below the limit in bytes, but with strings of 32 bytes its 1048576 lines
    // cost over 33 million.
    const std::size_t oneLineAtTheLimit = kyvUtils::toolOutputLimitBytes - sizeof(std::string);
    struct Case
    {
        const char* name;
        std::string text;
        int result;
    };
    const Case cases[] = {
        {"Lines", "Name\nvmnic0\nlast", 0},
        {"Empty", "", 0},
        {"OneLineAtTheLimit", std::string(oneLineAtTheLimit, 'x'), 0},
        {"OneLineAByteLonger", std::string(oneLineAtTheLimit + 1, 'x'), EFBIG},
        {"PastTheLimitInBytes", std::string(kyvUtils::toolOutputLimitBytes * 2, 'x'), EFBIG},
        {"ShortLinesPastTheLimit", std::string(1u << 20, '\n'), EFBIG},
    };
    const std::string path = kyvtest::hostPath("/opt/qel/kyv/data/scratch.txt");
    const std::string refusal =
        "The file " + path + " that a tool wrote is past its limit of 8388608 bytes and was not read.";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Without this, the refusal logged for an earlier case would still be found in a later
        // one.
        kyvtest::clearLog();
        kyvtest::writeHostFile("/opt/qel/kyv/data/scratch.txt", c.text);
        // Starts non-empty to show that the old text is replaced on success and cleared on
        // refusal.
        std::string text = "before";
        EXPECT_EQ(kyvUtils::readToolOutputFile(path, text), c.result);
        // Compared inside EXPECT_TRUE so that a failure prints the size and not megabytes of text.
        EXPECT_TRUE(text == (c.result == 0 ? c.text : std::string())) << text.size();
        EXPECT_EQ(kyvtest::logContainsAt(LOG_ERR, refusal), c.result != 0);
    }
    std::remove(path.c_str());
    std::string text = "before";
    // The result is an errno value, so a missing file can be told from one that is too large. The
    // text is cleared here too.
    EXPECT_EQ(kyvUtils::readToolOutputFile(path, text), ENOENT);
    EXPECT_EQ(text, "");
}

// Two commands that can only finish together: one waits on a pipe that the
// other opens, so the runner must not serialise them.
TEST(ShellRunner, CommandsOfSeveralThreadsRunAtTheSameTime)
{
    std::string fifo = kyvtest::hostPath("/tmp/meet");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string quoted = kyvShellQuote(fifo);
    std::vector<std::string> reader;
    std::thread waiting([&] {
        kyvUtils utils;
        // Opening the pipe for reading blocks until a writer opens it. If the runner let only one
        // command run at a time, timeout would end both after five seconds, and the test would
        // fail instead of hanging.
        reader = utils.executeCliCommandAndFetchOutput("timeout 5 cat " + quoted);
    });
    kyvUtils utils;
    utils.executeCliCommandAndFetchOutput("timeout 5 sh -c 'echo met > " + quoted + "'");
    // The other thread writes reader, so it may be read only after the join.
    waiting.join();
    EXPECT_EQ(reader, std::vector<std::string>{"met\n"});
}

TEST(ShellQuote, QuotesEveryTextSoTheShellSeesItUnchanged)
{
    struct Case
    {
        std::string text;
        std::string quoted;
    };
    // Inside single quotes the shell treats only the quote itself as special. It is written by
    // closing the quotes, adding an escaped quote and opening them again, so it's becomes
    // 'it'\''s'. Empty text becomes '' so that it still counts as an argument.
    const Case cases[] = {
        {"", "''"},
        {"vmhba0", "'vmhba0'"},
        {"it's", "'it'\\''s'"},
        {"'", "''\\'''"},
        {"a b; rm -rf / $(id) `id` \"x\" \\n", "'a b; rm -rf / $(id) `id` \"x\" \\n'"},
        {"line\nbreak", "'line\nbreak'"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(kyvShellQuote(c.text), c.quoted) << c.text;
        int status = -1;
        // The real shell confirms the expected form. The pieces are joined because a text with a
        // newline comes back in two, "line\n" and "break".
        std::vector<std::string> out = kyvUtils::runShellCommand("printf '%s' " + kyvShellQuote(c.text), &status);
        EXPECT_EQ(status, 0) << c.text;
        EXPECT_EQ(joined(out), c.text) << c.text;
    }
}

TEST(ShellQuote, SafeNamesAreShortAndPlain)
{
    struct Case
    {
        std::string name;
        bool safe;
    };
    // Length is limited to 64, with 65 as the first refused. Letters, digits and "_", ".", ":" and
    // "-" pass here, while blanks, slashes, quotes, shell signs and bytes outside ASCII do not.
    // The text with a NUL needs its explicit length, 5; without it the string would stop at "nul",
    // a name made of letters alone.
    const Case cases[] = {
        {"vmhba64", true},
        {"vmnic0", true},
        {"t10.NVMe____Dell_Ent_NVMe-1:2", true},
        {"A_b.c:d-9", true},
        {std::string(64, 'n'), true},
        {std::string(65, 'n'), false},
        {"", false},
        {"vmhba 0", false},
        {"vmhba0;reboot", false},
        {"$(id)", false},
        {"a/b", false},
        {"it's", false},
        {"tab\there", false},
        {"nl\n", false},
        {std::string("nul\0x", 5), false},
        {"caf\xc3\xa9", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(kyvIsSafeName(c.name), c.safe) << c.name;
    }
}
