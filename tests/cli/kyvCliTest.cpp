// The client as an operator runs it: its options, messages and exit
// statuses, and the requests a stand-in daemon receives from it.
#include "kyvCliRun.h"
#include "kyvCliTexts.h"
#include "kyvFakeDaemon.h"
#include "support/kyvTestSupport.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using namespace kyvclitext;
using kyvtest::FakeDaemon;
using kyvtest::ReceivedRequest;

// The message code tells how the payload was given: -p sends its text as kText, -f sends the
// file's content as kFile, and -t sends the id, with a location if there is one, as kEventId.
constexpr std::uint16_t kText = KYV_MSG_JSON_EVENT;
constexpr std::uint16_t kFile = KYV_MSG_JSON_FILE_EVENT;
constexpr std::uint16_t kEventId = KYV_MSG_TEST_EVENT;

// The case tables copy this string while they are initialised, so it has to stay above them.
const std::string kEvent708 = event("708");

// The test body turns these into FakeDaemon arguments. Answering and Silent differ in whether it
// answers at all, while HangsUp and Short answer with 0 and 20 bytes of the packet. For Absent
// nothing is made, and for PipeLeft just the pipe.
enum class Daemon
{
    Absent,    // no request pipe
    PipeLeft,  // a request pipe without a reader: the daemon ended
    Answering, // answers every request with `answer`
    Silent,    // reads the request and never answers
    HangsUp,   // opens the reply pipe and closes it without a word
    Short,     // writes the first 20 bytes of its answer and closes
};

// One request the daemon should have received; the test compares these in the order of arrival.
struct Request
{
    std::uint16_t code;
    std::string payload;
};

// Rows fill the members by position, so a new member belongs at the end with a default, or the
// rows below shift. The defaults describe the usual case: a daemon that answers KYV_REPLY_SENT and
// an output that is compared whole.
struct CliCase
{
    const char* name;
    std::string mode; // "CliMode"; empty: not set
    std::vector<std::string> args;
    std::string output; // "{root}" stands for the simulated root
    int exitStatus;
    std::vector<Request> requests;
    Daemon daemon = Daemon::Answering;
    std::uint32_t answer = KYV_REPLY_SENT;
    bool outputIsPrefix = false; // the rest is the JSON parser's own text
    std::string logLine = "";    // a line the client logs
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failed case instead
// of the raw bytes of the struct.
void PrintTo(const CliCase& c, std::ostream* os)
{
    *os << c.name;
}

// The search starts from the front again after each replacement, so the root path itself must not
// contain "{root}".
std::string rooted(std::string text)
{
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;)
    {
        text.replace(at, 6, kyvtest::root());
    }
    return text;
}

// JSON files an operator may name with -f.
void writeJsonFiles()
{
    kyvtest::writeHostFile("/tmp/event.json", kEvent708);
    // The two sizes lie on either side of the limit. The rows that use max.json expect
    // eventOfLength(4078) to arrive, so they hold only while KYV_MESSAGE_MAX_TEXT is 4078.
    kyvtest::writeHostFile("/tmp/max.json", eventOfLength(KYV_MESSAGE_MAX_TEXT));
    kyvtest::writeHostFile("/tmp/big.json", eventOfLength(KYV_MESSAGE_MAX_TEXT + 1));
    kyvtest::writeHostFile("/tmp/incomplete.json", event("708", "", false));
    // A failed ASSERT leaves this function but not the test that called it; the test then goes on
    // without the entry.
    ASSERT_EQ(mkfifo(kyvtest::hostPath("/tmp/fifo.json").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(kyvtest::hostPath("/tmp/dir.json").c_str(), 0700), 0);
}

// Shared by three case tables, each with a prefix of its own at its instantiation below.
class Cli : public ::testing::TestWithParam<CliCase>
{
};

// The configuration, the files and the daemon have to be there before the client starts. What the
// daemon received is taken from it after the client has ended and before the daemon is destroyed.
TEST_P(Cli, PrintsSendsAndExitsAsAnOperatorExpects)
{
    const CliCase& c = GetParam();
    kyvtest::writeCliConfig(c.mode);
    writeJsonFiles();
    std::unique_ptr<FakeDaemon> daemon;
    if (c.daemon == Daemon::Answering || c.daemon == Daemon::Silent)
    {
        daemon = std::make_unique<FakeDaemon>(c.daemon == Daemon::Answering, c.answer);
    }
    else if (c.daemon == Daemon::HangsUp || c.daemon == Daemon::Short)
    {
        daemon = std::make_unique<FakeDaemon>(true, c.answer, c.daemon == Daemon::Short ? 20 : 0);
    }
    else if (c.daemon == Daemon::PipeLeft)
    {
        // A pipe that nobody holds open: the client finds the path but no reader behind it, and
        // must report the same failed write as with no pipe at all.
        ASSERT_TRUE(kyvCreatePipe(kyvRequestPipePath().c_str()));
    }
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
    {
        args.push_back(rooted(arg));
    }

    kyvtest::CliRun run = kyvtest::runCli(args);
    std::vector<ReceivedRequest> received;
    if (daemon)
    {
        // FakeDaemon lists a request before it answers it, so once an answered client has ended
        // its request is in this list. The list is a copy and outlives the reset, which stops the
        // thread and removes the request pipe.
        received = daemon->requests();
        daemon.reset();
    }

    std::string output = rooted(c.output);
    if (c.outputIsPrefix)
    {
        // Output shorter than the prefix fails too, since substr then yields just the shorter
        // text.
        EXPECT_EQ(run.output.substr(0, output.size()), output) << run.output;
    }
    else
    {
        EXPECT_EQ(run.output, output);
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // This has to be an ASSERT, because the loop uses the index of a received request to look into
    // c.requests.
    ASSERT_EQ(received.size(), c.requests.size());
    for (std::size_t i = 0; i < received.size(); ++i)
    {
        SCOPED_TRACE("request " + std::to_string(i));
        const _KYV_MESSAGE_PACKET& packet = received[i].packet;
        const std::string& payload = c.requests[i].payload;
        // The client sends a whole packet however short its text is: "708" still arrives as
        // KYV_MESSAGE_PACKET_SIZE bytes with a payload length of 3.
        EXPECT_EQ(received[i].length, static_cast<long>(KYV_MESSAGE_PACKET_SIZE));
        // Copies: the packed fields cannot be bound to references.
        std::uint8_t headerSize = packet.header.headerSize;
        std::uint16_t headerReserved = packet.header.reserved;
        std::uint16_t messageCode = packet.header.messageCode;
        std::uint32_t payloadLength = packet.header.payloadLength;
        std::uint32_t clientPid = packet.clientPID;
        std::uint32_t reserved = packet.reserved;
        EXPECT_EQ(headerSize, KYV_MESSAGE_HEADER_SIZE);
        EXPECT_EQ(headerReserved, 0);
        EXPECT_EQ(messageCode, c.requests[i].code);
        EXPECT_EQ(payloadLength, payload.size());
        // The daemon derives the reply pipe's path from this pid, so a wrong one would send the
        // answer to another path.
        EXPECT_EQ(clientPid, static_cast<std::uint32_t>(run.pid));
        EXPECT_EQ(reserved, 0u);
        EXPECT_EQ(std::string(packet.payload, payload.size()), payload);
        // Bytes behind the text have to be zero, so leftovers in the client's buffer show up here.
        EXPECT_EQ(std::string(packet.payload + payload.size(), sizeof(packet.payload) - payload.size()),
                  std::string(sizeof(packet.payload) - payload.size(), '\0'));
        // Each exchange has its reply pipe, owner-only, made before the request.
        EXPECT_TRUE(received[i].replyPipeThere);
        EXPECT_EQ(received[i].replyPipeMode, static_cast<mode_t>(S_IFIFO | 0600));
    }
    // Checked for each row, so a client that failed, timed out or got half an answer has to remove
    // its reply pipe as well.
    EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyvcli" + std::to_string(run.pid)));
    if (!c.logLine.empty())
    {
        // Part of the line is enough: "No answer on /var/run/qelkyvcli" stops where the pid of the
        // reply pipe follows, which differs from run to run.
        EXPECT_NE(kyvtest::cliLogText().find(c.logLine), std::string::npos) << kyvtest::cliLogText();
    }
}

// With the mode unset or "test" the client takes -t and -h; the options of the other mode are
// reported as invalid with exit status 0. LocationIsUnknown shows that such an option also keeps
// an event given before it from being sent. Status 1 is for a failed exchange or an id text that
// is too long: "708" and 46 more characters make 49 and pass, 47 more make 50 and are refused. A
// status the client does not know, such as 7, prints nothing and still exits with 0.
const CliCase kTestMode[] = {
    {"NoArguments", "", {}, kTestUsage, 0, {}},
    {"OnlyOtherWords", "", {"now", "please"}, "", 0, {}},
    {"Help", "", {"-h"}, kTestUsage, 0, {}},
    {"HelpStillSendsTheEvent", "test", {"-h", "-t", "708"}, kTestUsage + kSent, 0, {{kEventId, "708"}}},
    {"TestEvent", "test", {"-t", "708"}, kSent, 0, {{kEventId, "708"}}},
    {"TestEventLongForm", "", {"--test-event=708"}, kSent, 0, {{kEventId, "708"}}},
    {"TestEventAmongOtherWords", "", {"now", "-t", "708", "please"}, kSent, 0, {{kEventId, "708"}}},
    {"OtherEventRefused", "", {"-t", "1385"}, kInvalidEventId, 0, {}},
    {"JsonPacketIsUnknown", "", {"--json-packet", "{}"}, " option --json-packet is invalid: ignored\n", 0, {}},
    {"PacketLetterIsUnknown", "", {"-p", "{}"}, " option p is invalid: ignored\n", 0, {}},
    {"FileLetterIsUnknown", "", {"-f", "x.json"}, " option f is invalid: ignored\n", 0, {}},
    {"LocationIsUnknown", "", {"-t", "708", "-l", kLocation}, " option l is invalid: ignored\n", 0, {}},
    {"MissingArgument", "", {"-t"}, " option t requires an argument\n", 0, {}},
    {"MissingArgumentLongForm", "", {"--test-event"}, " option t requires an argument\n", 0, {}},
    {"NotSent", "", {"-t", "708"}, kNotSent, 0, {{kEventId, "708"}}, Daemon::Answering, KYV_REPLY_NOT_SENT},
    {"MissingProperties",
     "",
     {"-t", "708"},
     kMissing,
     0,
     {{kEventId, "708"}},
     Daemon::Answering,
     KYV_REPLY_MISSING_PROPERTIES},
    {"UnknownStatusPrintsNothing", "", {"-t", "708"}, "", 0, {{kEventId, "708"}}, Daemon::Answering, 7},
    {"HighestStatusPrintsNothing", "", {"-t", "708"}, "", 0, {{kEventId, "708"}}, Daemon::Answering, 0xFFFFFFFF},
    {"NoDaemon", "", {"-t", "708"}, kFailed, 1, {}, Daemon::Absent, 0, false, "Write to /var/run/qelkyv failed."},
    {"DaemonEndedLeavingItsPipe",
     "",
     {"-t", "708"},
     kFailed,
     1,
     {},
     Daemon::PipeLeft,
     0,
     false,
     "Write to /var/run/qelkyv failed."},
    {"DaemonNeverAnswers",
     "",
     {"-t", "708"},
     kFailed,
     1,
     {{kEventId, "708"}},
     Daemon::Silent,
     0,
     false,
     "No answer on /var/run/qelkyvcli"},
    // Less than a whole answer is no answer, whatever its first bytes say.
    {"DaemonHangsUpWithoutAnswer",
     "",
     {"-t", "708"},
     kFailed,
     1,
     {{kEventId, "708"}},
     Daemon::HangsUp,
     0,
     false,
     "No answer on /var/run/qelkyvcli"},
    {"DaemonAnswersHalfAPacket",
     "",
     {"-t", "708"},
     kFailed,
     1,
     {{kEventId, "708"}},
     Daemon::Short,
     0,
     false,
     "No answer on /var/run/qelkyvcli"},
    {"EventIdTextOfFortyNine",
     "",
     {"-t", "708" + std::string(46, 'x')},
     kSent,
     0,
     {{kEventId, "708" + std::string(46, 'x')}}},
    {"EventIdTextTooLong", "", {"-t", "708" + std::string(47, 'x')}, kTooLong, 1, {}},
};
// NoArguments and Help stand in both mode tables; the prefix keeps their test names apart.
INSTANTIATE_TEST_SUITE_P(TestMode, Cli, ::testing::ValuesIn(kTestMode), kyvtest::CaseName());

// In "Inject" mode packets and files go out before the event id, even when -t came first, as
// EventIsSentAfterThePacket shows. A location is appended to the id after a space, so the id may
// then have 32 characters: 32 + 1 + 16 is again 49. That is why 28 characters after "1385" pass
// and 29 do not. The first refused packet ends the run: in SentRequestsStand the packet before it
// stays sent, and the event after it is never sent.
const CliCase kInjectOptions[] = {
    {"NoArguments", "Inject", {}, kInjectUsage, 0, {}},
    {"Help", "Inject", {"-h"}, kInjectHelp, 0, {}},
    {"ModeInAnyLetterCase", "inJECT", {"-t", "1385"}, kSent, 0, {{kEventId, "1385"}}},
    {"Location", "Inject", {"-t", "1385", "-l", kLocation}, kSent, 0, {{kEventId, "1385 " + kLocation}}},
    {"LocationLongForm",
     "Inject",
     {"--test-event", "1384", "--physical-location", kLocation},
     kSent,
     0,
     {{kEventId, "1384 " + kLocation}}},
    {"LocationBeforeEvent", "Inject", {"-l", kLocation, "-t", "1385"}, kLocationFirst, 0, {}},
    {"LocationTooShort", "Inject", {"-t", "1385", "-l", "0123"}, kBadLocation, 0, {}},
    {"LocationTooLong", "Inject", {"-t", "1385", "-l", kLocation + "0"}, kBadLocation, 0, {}},
    {"SecondEventDropsTheLocation",
     "Inject",
     {"-t", "1385", "-l", kLocation, "-t", "1384"},
     kSent,
     0,
     {{kEventId, "1384"}}},
    {"UnknownEventId", "Inject", {"-t", "99999"}, kUnknownEventId, 0, {}},
    {"EventIdBeyondInt", "Inject", {"-t", "4294968004"}, kUnknownEventId, 0, {}},
    {"EventIdWithoutDigits", "Inject", {"-t", "storage"}, kUnknownEventId, 0, {}},
    {"EventIdTextOfThirtyTwoWithLocation",
     "Inject",
     {"-t", "1385" + std::string(28, 'x'), "-l", kLocation},
     kSent,
     0,
     {{kEventId, "1385" + std::string(28, 'x') + " " + kLocation}}},
    {"EventIdTextTooLongForLocation",
     "Inject",
     {"-t", "1385" + std::string(29, 'x'), "-l", kLocation},
     kTooLong,
     1,
     {}},
    {"AmbiguousOption", "Inject", {"--json", "x"}, " option --json is invalid: ignored\n", 0, {}},
    {"MissingPacket", "Inject", {"-p"}, " option p requires an argument\n", 0, {}},
    {"PacketThenEvent",
     "Inject",
     {"-p", kEvent708, "-t", "708"},
     kSent + kSent,
     0,
     {{kText, kEvent708}, {kEventId, "708"}}},
    {"EventIsSentAfterThePacket",
     "Inject",
     {"-t", "708", "--json-packet", kEvent708},
     kSent + kSent,
     0,
     {{kText, kEvent708}, {kEventId, "708"}}},
    {"PacketNotSent",
     "Inject",
     {"-p", kEvent708},
     kNotSent,
     0,
     {{kText, kEvent708}},
     Daemon::Answering,
     KYV_REPLY_NOT_SENT},
    {"PacketWithoutDaemon", "Inject", {"-p", kEvent708}, kFailed, 1, {}, Daemon::Absent},
    {"PacketOfTheLimit", "Inject", {"-p", eventOfLength(4078)}, kSent, 0, {{kText, eventOfLength(4078)}}},
    {"PacketTooBig", "Inject", {"-p", eventOfLength(4079)}, kPacketTooBig + kFailed, 1, {}},
    {"SentRequestsStand",
     "Inject",
     {"-p", kEvent708, "-p", eventOfLength(4079), "-t", "708"},
     kSent + kPacketTooBig + kFailed,
     1,
     {{kText, kEvent708}}},
    {"RefusedPacketEndsTheRun", "Inject", {"-p", R"({"ID":708})", "-t", "708"}, kInvalidFormat + "\n", 1, {}},
    {"File", "Inject", {"-f", "{root}/tmp/event.json"}, kSent, 0, {{kFile, kEvent708}}},
    {"FileLongForm", "Inject", {"--json-file={root}/tmp/event.json"}, kSent, 0, {{kFile, kEvent708}}},
    {"FileOfTheLimit", "Inject", {"-f", "{root}/tmp/max.json"}, kSent, 0, {{kFile, eventOfLength(4078)}}},
    {"FileTooBig", "Inject", {"-f", "{root}/tmp/big.json"}, kFileTooBig + kFailed, 1, {}},
    {"FileIncomplete", "Inject", {"-f", "{root}/tmp/incomplete.json"}, kIncomplete, 1, {}},
    {"FileMissing",
     "Inject",
     {"-f", "{root}/tmp/none.json"},
     "kyvCli: Open of JSON input File {root}/tmp/none.json failed.\n" + kFailed,
     1,
     {}},
    {"FileIsAFifo",
     "Inject",
     {"-f", "{root}/tmp/fifo.json"},
     "kyvCli: Open of JSON input File {root}/tmp/fifo.json failed.\n" + kFailed,
     1,
     {}},
    {"FileIsADirectory",
     "Inject",
     {"-f", "{root}/tmp/dir.json"},
     "kyvCli: Open of JSON input File {root}/tmp/dir.json failed.\n" + kFailed,
     1,
     {}},
    {"FileIsADevice",
     "Inject",
     {"-f", "/dev/null"},
     "kyvCli: Open of JSON input File /dev/null failed.\n" + kFailed,
     1,
     {}},
};
INSTANTIATE_TEST_SUITE_P(InjectMode, Cli, ::testing::ValuesIn(kInjectOptions), kyvtest::CaseName());

// What a JSON event must hold before it is sent (-p).
CliCase jsonCase(const char* name, const std::string& json, const std::string& output, bool outputIsPrefix = false,
                 const std::string& logLine = "")
{
    // The expected text decides the rest of the row: kSent means exit status 0 and one kText
    // request with the JSON unchanged, and other text means status 1 and no request.
    bool sent = output == kSent;
    CliCase c{name, "Inject", {"-p", json}, output, sent ? 0 : 1, {}};
    if (sent)
    {
        c.requests = {{kText, json}};
    }
    c.outputIsPrefix = outputIsPrefix;
    c.logLine = logLine;
    return c;
}

// Events 678, 1384 and 1391 are the ones tried for a location: without it the first and last are
// refused, with it 1384 is sent, while 1385 passes without one. An unknown id is sent all the
// same, with a log line saying so. 4294968004 is 2^32 + 708, so an id cut to 32 bits would wrongly
// pass as event 708. Where the parser adds its own wording, the row compares a prefix.
const CliCase kJsonChecks[] = {
    jsonCase("Complete", kEvent708, kSent),
    jsonCase("NotJson", "event 708", kInvalidFormat + "* Line 1, Column 1", true),
    jsonCase("SingleMember", R"({"ID":708})", kInvalidFormat + "\n"),
    jsonCase("ArrayRoot", R"([708, 709])", kInvalidFormat + "the JSON root is not an object\n"),
    jsonCase("NumberRoot", "708", kInvalidFormat + "\n"),
    jsonCase("NestedTooDeep", event("708", R"(,"Deep":)" + std::string(1500, '[') + std::string(1500, ']')),
             kInvalidFormat, true),
    jsonCase("MemberMissing", event("708", "", false), kIncomplete),
    jsonCase("EthernetWithoutLocation", event("678"), kNoLocation),
    jsonCase("FibreChannelWithoutLocation", event("1391"), kNoLocation),
    jsonCase("EthernetWithLocation", event("1384", R"(,"PhysicalLocation":"0123456789ABCDEF")"), kSent),
    jsonCase("StorageWithoutLocation", event("1385"), kSent),
    jsonCase("UnknownIdIsSent", event("12345"), kSent, false, "Packet/file content is not validated for eventID."),
    jsonCase("IdIsText", event(R"("708")"), kBadId),
    jsonCase("IdIsNegative", event("-708"), kBadId),
    jsonCase("IdIsAFraction", event("708.5"), kBadId),
    jsonCase("IdBeyondInt", event("4294968004"), kBadId),
    jsonCase("IdIsNull", event("null"), kBadId),
};
INSTANTIATE_TEST_SUITE_P(JsonEvent, Cli, ::testing::ValuesIn(kJsonChecks), kyvtest::CaseName());

} // namespace

namespace
{
// The path as seen inside the simulated root; a system call such as lstat needs it passed through
// hostPath first.
std::string replyPipeOf(pid_t pid)
{
    return "/var/run/qelkyvcli" + std::to_string(pid);
}

// Stopped while it waits for its answer, the client removes its reply pipe
// and ends by the signal.
TEST(CliStopped, WhileWaitingLeavesNoReplyPipe)
{
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
    {
        SCOPED_TRACE(strsignal(signalNumber));
        kyvtest::writeCliConfig("");
        // A daemon that reads but never answers keeps the client waiting long enough to be stopped
        // there.
        FakeDaemon daemon(false);
        kyvtest::CliStarted started = kyvtest::startCli({"-t", "708"});
        ASSERT_GT(started.pid, 0);
        // FakeDaemon lists a request only after it has read the whole exchange's first half, so
        // from here on the client has sent its packet and the signal meets it after that point.
        ASSERT_TRUE(kyvtest::eventually([&daemon] { return daemon.requests().size() == 1; }));
        ASSERT_TRUE(kyvtest::hostFileExists(replyPipeOf(started.pid)));
        ASSERT_EQ(kill(started.pid, signalNumber), 0);
        kyvtest::CliRun run;
        int status = kyvtest::finishCliStatus(started, run);
        // The raw wait status is needed here: exitStatus would be -1 for a death by whatever
        // signal. A client that caught the signal and then called exit would fail this check.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_FALSE(kyvtest::hostFileExists(replyPipeOf(started.pid)));
    }
}

// What the client finds at its own reply path before it makes its pipe: a
// FIFO of its own user is one a client of the same pid left; anything else
// is not the client's to remove.
struct LeftCase
{
    const char* name;
    // Runs in the process that becomes the client, so the entry is there before the client's first
    // instruction.
    std::string make; // shell command; "$P" is the path
    std::string output;
    int exitStatus;
    bool requestSent;
    bool needsRoot = false; // to make a file of another user
};

void PrintTo(const LeftCase& c, std::ostream* os)
{
    *os << c.name;
}

class CliFindsItsPath : public ::testing::TestWithParam<LeftCase>
{
};

TEST_P(CliFindsItsPath, ReplacesOnlyItsOwnStalePipe)
{
    const LeftCase& c = GetParam();
    // Giving a file to another user with chown takes privilege, so this row is skipped for an
    // ordinary user instead of failing in the shell command.
    if (c.needsRoot && geteuid() != 0)
    {
        GTEST_SKIP() << "only root can make a file of another user";
    }
    kyvtest::writeCliConfig("");
    FakeDaemon daemon(true);
    // "$$" stands outside the single quotes, so the shell puts its own pid there. Since exec keeps
    // the pid, a shell with pid 4711 prepares the path ending in qelkyvcli4711, the one the client
    // will want for itself.
    std::string before = "P='" + kyvtest::hostPath("/var/run/qelkyvcli") + "'$$ && " + c.make;
    kyvtest::CliRun run = kyvtest::finishCli(kyvtest::startCli({"-t", "708"}, {}, before));
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    EXPECT_EQ(daemon.requests().size(), c.requestSent ? 1u : 0u);
    // A refused path is left as it was; the client's own pipe is gone.
    struct stat info
    {
    };
    // lstat looks at the entry itself, so in the LinkToAPipe row the link counts as left, whatever
    // became of the pipe behind it.
    bool left = lstat(kyvtest::hostPath(replyPipeOf(run.pid)).c_str(), &info) == 0;
    // Either the client took the path over, sent its request and cleaned up, or it refused the
    // path and left the entry there; no row expects a mixture.
    EXPECT_EQ(left, !c.requestSent);
    if (left && S_ISREG(info.st_mode))
    {
        EXPECT_EQ(kyvtest::readFile(kyvtest::hostPath(replyPipeOf(run.pid))), "mine\n");
    }
}

// The permission bits of an own stale pipe make no difference: 600 and 666 are both replaced. A
// link is refused even though it leads to a pipe of the same user.
const LeftCase kLeft[] = {
    {"OwnStalePipe", "mkfifo -m 600 \"$P\"", kSent, 0, true},
    {"OwnStalePipeOthersMayWrite", "mkfifo -m 666 \"$P\"", kSent, 0, true},
    {"PipeOfAnotherUser", "mkfifo -m 600 \"$P\" && chown 4321 \"$P\"", kFailed, 1, false, true},
    {"RegularFile", "echo mine > \"$P\"", kFailed, 1, false},
    {"Directory", "mkdir \"$P\"", kFailed, 1, false},
    {"LinkToAPipe", "mkfifo -m 600 \"$P.other\" && ln -s \"$P.other\" \"$P\"", kFailed, 1, false},
};
// The names come from the rows, so they have to be unique within kLeft.
INSTANTIATE_TEST_SUITE_P(Paths, CliFindsItsPath, ::testing::ValuesIn(kLeft), kyvtest::CaseName());
} // namespace
