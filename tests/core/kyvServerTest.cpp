/*
 * Sends packets to the request server through its named pipe and checks the reply in the client's
 * own pipe, the events the simulated RMC received and the log. Most request kinds are tables of
 * cases run through one test body. Several tests end with a second client that sends the unknown
 * id 12345: its answer 1 shows that the server still serves and, since requests are taken in
 * order, that it is done with the one before. Fixtures that clear startServer leave the start to
 * the test body, which can prepare the pipe's path first. The payload parser is tested directly,
 * without a server.
 */
#include "core/kyvJobManager.h"
#include "kyvServerFixture.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace
{
using kyvtest::ServerFixture;
using kyvtest::TestClient;

// Sixteen hex digits that the cases append to an id after one blank and expect back unchanged as
// "PhysicalLocation".
const std::string kLocation = "0A1B2C3D4E5F6071";
// What the parser fills in when the payload has no blank, and so no location part. An event of a
// device type then still carries the member, with this value.
const std::string kNoLocation = "FFFFFFFFFFFFFFFF";

// ---- Test events by id ------------------------------------------------------

struct TestEventCase
{
    const char* name;
    std::string payload;
    // The status in the reply: 0 when the event was sent, 1 when it was not.
    std::uint32_t status;
    int eventId;          // the event the RMC receives, 0 for none
    std::string location; // its "PhysicalLocation", empty for none
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name in
// failure messages instead of the raw bytes of the struct.
void PrintTo(const TestEventCase& c, std::ostream* os)
{
    *os << c.name;
}

class TestEventRequest : public ServerFixture, public ::testing::WithParamInterface<TestEventCase>
{
};

// The payload is an id, optionally a blank and a location: "1384 0A1B2C3D4E5F6071" must give the
// reply status 0 and one event with ID 1384 and that location. For an id that is no test event the
// reply carries 1, a line is printed and the RMC gets nothing.
TEST_P(TestEventRequest, RaisesTheOwnersEventAndAnswers)
{
    const TestEventCase& c = GetParam();
    TestClient client(4242);
    ::testing::internal::CaptureStdout();
    // The server thread runs in this process, so what it prints lands in the captured output. The
    // exchange returns with the reply, which bounds what is captured.
    long status = client.exchange(KYV_MSG_TEST_EVENT, c.payload);
    // Fetched before the first ASSERT: a failing ASSERT leaves the test, and the capture would
    // stay on for the tests after it.
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, static_cast<long>(c.status));
    EXPECT_EQ(bytesOf(client.reply()), expectedReply(c.status));

    std::vector<Json::Value> received = events();
    // No event exists in these rows, so the checks on received[0] below must not be reached.
    if (c.eventId == 0)
    {
        EXPECT_TRUE(received.empty());
        EXPECT_EQ(printed, "Invalid eventId.\n");
        return;
    }
    EXPECT_EQ(printed, "");
    // An ASSERT because the lines below index the first element, which an empty vector does not
    // have.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["ID"].asInt(), c.eventId);
    EXPECT_EQ(received[0]["Source"].asString(), "KYV-CLI");
    if (c.location.empty())
    {
        // Tests for the member itself, since reading an absent member as a string would give the
        // same empty text as an empty location.
        EXPECT_FALSE(received[0].isMember("PhysicalLocation"));
    }
    else
    {
        EXPECT_EQ(received[0]["PhysicalLocation"].asString(), c.location);
    }
}

// The rows with status 1 pin down how the id is read. " 708" splits at its leading blank, which
// leaves id 0 and the location "708". 4294968004 is 2^32 + 708, so an id cut to 32 bits would
// wrongly raise event 708. "835abc" is still 835, as the number ends at the first other character,
// and without a blank there is no location.
const TestEventCase kTestEvents[] = {
    {"Own", "708", 0, 708, ""},
    {"Host", "356", 0, 356, ""},
    {"EthernetWithLocation", "1384 " + kLocation, 0, 1384, kLocation},
    {"EthernetWithoutLocation", "678", 0, 678, kNoLocation},
    {"FibreChannel", "383 " + kLocation, 0, 383, kLocation},
    {"Storage", "397", 0, 397, kNoLocation},
    {"StorageVolume", "1385 " + kLocation, 0, 1385, kLocation},
    {"NVMe", "837 " + kLocation, 0, 837, kLocation},
    {"DigitsThenText", "835abc", 0, 835, kNoLocation},
    // Not a test event: nothing is raised, and the client hears so.
    {"UnknownId", "12345", 1, 0, ""},
    {"NeighbourOfAnId", "387", 1, 0, ""},
    {"NoNumber", "abc", 1, 0, ""},
    {"Empty", "", 1, 0, ""},
    {"LeadingBlank", " 708", 1, 0, ""},
    {"IdBeyondInt", "4294968004", 1, 0, ""},
};

// The last argument turns the row's name into the test's name, so names must be unique within a
// table and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Requests, TestEventRequest, ::testing::ValuesIn(kTestEvents),
                         [](const ::testing::TestParamInfo<TestEventCase>& p) { return p.param.name; });

// ---- JSON events ------------------------------------------------------------

struct JsonEventCase
{
    const char* name;
    // Two codes carry JSON, one for text and one for a file's content; the table expects the same
    // result from both.
    std::uint16_t code;
    std::string payload;
    // Makes the simulated RMC fail the delivery. The text in `forwarded` is not compared then.
    bool rmcFails;
    std::uint32_t status;
    std::string forwarded; // the text the RMC receives
    bool invalid;          // the invalid-document lines are logged
};

void PrintTo(const JsonEventCase& c, std::ostream* os)
{
    *os << c.name;
}

class JsonEventRequest : public ServerFixture, public ::testing::WithParamInterface<JsonEventCase>
{
};

// The server parses the document, sets "Source" and writes it out again in compact form, so the
// comparison is with the rewritten text and not with the payload. The status tells whether the
// delivery worked, not whether the document was valid: "not json" is forwarded as null and
// answered 0.
TEST_P(JsonEventRequest, ForwardsTheDocumentWithItsSource)
{
    const JsonEventCase& c = GetParam();
    if (c.rmcFails)
    {
        kyvsimRmcFault fault;
        fault.kind = kyvsimRmcFault::Kind::Fail;
        // Set before the client sends, so that the forward of this request meets the fault.
        rmc->setFaults({fault});
    }
    TestClient client(777);
    ASSERT_EQ(client.exchange(c.code, c.payload), static_cast<long>(c.status));
    EXPECT_EQ(bytesOf(client.reply()), expectedReply(c.status));
    if (!c.rmcFails)
    {
        EXPECT_EQ(payloads("MPEventGen"), std::vector<std::string>{c.forwarded});
    }
    // Compares in both directions: the line must be there for an invalid document and must be
    // missing for a valid one.
    EXPECT_EQ(kyvtest::logContains("Json packets are invalid"), c.invalid);
}

// Brings its own "Source", so a server that only added a missing member, without replacing one,
// would fail the comparison.
const std::string kEvent = R"({"ID": 1385, "EventTime": "2024-01-02 03:04:05", "Source": "mine"})";
// The members come out sorted by name, as JsonCpp keeps them, with "mine" replaced and the blanks
// between tokens gone.
const std::string kForwarded = R"({"EventTime":"2024-01-02 03:04:05","ID":1385,"Source":"KYV-CLI"})";

// Stamping needs an object with more than one member, so {"ID": 1} and [1, 2] go out without a
// "Source". The row of 3000 open brackets exceeds JsonCpp's default nesting limit of 1000 and must
// end like any other unparsable text. RmcFails has a valid document, so it expects status 1 but no
// invalid-document line.
const JsonEventCase kJsonEvents[] = {
    {"Text", KYV_MSG_JSON_EVENT, kEvent, false, 0, kForwarded, false},
    {"FileContent", KYV_MSG_JSON_FILE_EVENT, kEvent, false, 0, kForwarded, false},
    {"SourceAdded", KYV_MSG_JSON_EVENT, R"({"ID": 1, "EventTime": "t"})", false, 0,
     R"({"EventTime":"t","ID":1,"Source":"KYV-CLI"})", false},
    {"RmcFails", KYV_MSG_JSON_EVENT, kEvent, true, 1, "", false},
    {"CommentsAreLeftOut", KYV_MSG_JSON_EVENT, "{\"ID\": 1, // the id\n \"EventTime\": \"t\" /* when */}", false, 0,
     R"({"EventTime":"t","ID":1,"Source":"KYV-CLI"})", false},
    // Documents the server cannot stamp go as parsed.
    {"OneMember", KYV_MSG_JSON_EVENT, R"({"ID": 1})", false, 0, R"({"ID":1})", true},
    {"Array", KYV_MSG_JSON_EVENT, "[1, 2]", false, 0, "[1,2]", true},
    {"NotJson", KYV_MSG_JSON_EVENT, "not json", false, 0, "null", true},
    {"NestedTooDeep", KYV_MSG_JSON_EVENT, std::string(3000, '['), false, 0, "null", true},
};

INSTANTIATE_TEST_SUITE_P(Requests, JsonEventRequest, ::testing::ValuesIn(kJsonEvents),
                         [](const ::testing::TestParamInfo<JsonEventCase>& p) { return p.param.name; });

// ---- Test events that do not reach the RMC ----------------------------------

struct UndeliveredCase
{
    const char* name;
    std::string payload;
    bool heldBack; // before the first push rather than refused by the RMC
};

void PrintTo(const UndeliveredCase& c, std::ostream* os)
{
    *os << c.name;
}

class UndeliveredTestEvent : public ServerFixture, public ::testing::WithParamInterface<UndeliveredCase>
{
};

// The client hears "not sent" whoever raised the event, whether the pre-push
// filter dropped it or the RMC refused it.
TEST_P(UndeliveredTestEvent, IsAnsweredNotSent)
{
    const UndeliveredCase& c = GetParam();
    if (c.heldBack)
    {
        // The flag is static and SetUp has just set it to true. It needs no reset here, because
        // SetUp of the next test sets it again.
        kyvJsonAggregator::firstInventoryPushComplete = false;
    }
    else
    {
        kyvsimRmcFault fault;
        fault.kind = kyvsimRmcFault::Kind::Fail;
        rmc->setFaults({fault});
    }
    TestClient client(4343);
    ASSERT_EQ(client.exchange(KYV_MSG_TEST_EVENT, c.payload), 1);
    EXPECT_EQ(bytesOf(client.reply()), expectedReply(1));
    EXPECT_TRUE(events().empty());
    // Tells the two routes apart: an event held back is dropped before the sending, so only a
    // refusal by the RMC logs the failure.
    EXPECT_EQ(kyvtest::logContains("FAILURE in logging event to RMC"), !c.heldBack);
}

// Apart from 386, these ids are answered 0 in kTestEvents, so a 1 here comes from the failed
// delivery and not from an unknown id.
const UndeliveredCase kUndelivered[] = {
    {"OwnHeldBack", "708", true},
    {"EthernetHeldBack", "1384 " + kLocation, true},
    {"FibreChannelHeldBack", "383", true},
    {"StorageHeldBack", "397", true},
    {"NVMeHeldBack", "837", true},
    {"OwnRefused", "708", false},
    {"HostRefused", "356", false},
    {"EthernetRefused", "678", false},
    {"FibreChannelRefused", "386 " + kLocation, false},
    {"StorageRefused", "1385", false},
    {"NVMeRefused", "835", false},
};

INSTANTIATE_TEST_SUITE_P(Requests, UndeliveredTestEvent, ::testing::ValuesIn(kUndelivered),
                         [](const ::testing::TestParamInfo<UndeliveredCase>& p) { return p.param.name; });

// The result of a delivery must not stick: the JSON event fails with 1, and the test event sent
// after the fault is lifted must be answered from its own delivery. Only the second event is in
// the RMC's list.
TEST_F(ServerFixture, TestEventAfterAFailedForwardIsAnsweredSent)
{
    kyvsimRmcFault fault;
    fault.kind = kyvsimRmcFault::Kind::Fail;
    rmc->setFaults({fault});
    TestClient client(31);
    EXPECT_EQ(client.exchange(KYV_MSG_JSON_EVENT, kEvent), 1);
    rmc->setFaults({});
    EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "356"), 0);
    ASSERT_EQ(events().size(), 1u);
    EXPECT_EQ(events()[0]["ID"].asInt(), 356);
}

// A peer's payload may fill its field without a NUL: the server reads it as
// text that ends with the field.
TEST_F(ServerFixture, PayloadFillingItsFieldEndsThere)
{
    _KYV_MESSAGE_PACKET request;
    std::string document = R"({"ID": 1, "EventTime": "t")";
    // The 26 characters so far, the blanks and the closing brace add up to exactly the field's
    // size. The brace sits in the last byte, so a server that cut off one byte or read on past the
    // field would not get a valid document.
    document += std::string(KYV_MESSAGE_PAYLOAD_SIZE - document.size() - 1, ' ') + "}";
    // Built with an empty payload to get a correct header and client number; the memcpy then
    // overwrites the whole field and leaves no NUL in it.
    ASSERT_TRUE(kyvBuildRequestPacket(&request, KYV_MSG_JSON_EVENT, 99, ""));
    std::memcpy(request.payload, document.data(), KYV_MESSAGE_PAYLOAD_SIZE);
    TestClient client(99);
    // The reply pipe must exist before the request goes out, since the server drops a reply that
    // finds no pipe.
    ASSERT_TRUE(client.makeReplyPipe());
    ASSERT_TRUE(kyvtest::sendRawRequest(&request, sizeof(request)));
    ASSERT_TRUE(client.readReply());
    EXPECT_EQ(kyvReplyStatus(client.reply()), 0u);
    EXPECT_EQ(payloads("MPEventGen"), std::vector<std::string>{R"({"EventTime":"t","ID":1,"Source":"KYV-CLI"})"});
}

// ---- Several clients, and clients that go away -----------------------------

TEST_F(ServerFixture, SeveralClientsAtOnceEachGetTheirOwnAnswer)
{
    constexpr int kClients = 8;
    // One element for each thread, so the threads write without a lock; the elements are read only
    // after the joins.
    long statuses[kClients];
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
    {
        // The index is captured by value because the loop changes it while the thread runs.
        clients.emplace_back([i, &statuses] {
            TestClient client(static_cast<std::uint32_t>(60000 + i));
            // Even clients send an event that is forwarded, odd ones an id
            // that is no test event: each answer tells which request it was.
            statuses[i] =
                i % 2 == 0 ? client.exchange(KYV_MSG_JSON_EVENT, kEvent) : client.exchange(KYV_MSG_TEST_EVENT, "12345");
        });
    }
    for (std::thread& client : clients)
    {
        client.join();
    }
    for (int i = 0; i < kClients; ++i)
    {
        EXPECT_EQ(statuses[i], i % 2 == 0 ? 0 : 1) << "client " << i;
    }
    // Clients 0, 2, 4 and 6 sent the forwarded event, so four must have arrived.
    EXPECT_EQ(payloads("MPEventGen").size(), static_cast<std::size_t>(kClients / 2));
}

enum class Leaving
{
    NoReplyPipe,      // exited and removed its pipe
    NobodyReads,      // its pipe is there, but nobody opens it
    RegularFile,      // a plain file where the pipe should be
    LinkToReadPipe,   // a link to another pipe that has a reader
    DirectoryInstead, // a directory where the pipe should be
};

struct LeavingCase
{
    const char* name;
    Leaving how;
};

void PrintTo(const LeavingCase& c, std::ostream* os)
{
    *os << c.name;
}

class LeavingClient : public ServerFixture, public ::testing::WithParamInterface<LeavingCase>
{
};

// The first client sends a request and never reads the answer. The server must drop that reply
// without blocking, without writing to whatever stands in the pipe's place, and then answer the
// next client.
TEST_P(LeavingClient, LeavesTheServerServingTheNext)
{
    // The number is part of the reply pipe's name, so the path written in the RegularFile case
    // must change with it.
    const std::uint32_t gone = 5150;
    TestClient leaver(gone);
    std::string replyPath = leaver.replyPipePath();
    std::string otherPipe = kyvtest::hostPath("/var/run/other");
    int otherReader = -1;
    switch (GetParam().how)
    {
    case Leaving::NoReplyPipe:
        break;
    case Leaving::NobodyReads:
        // Opening a pipe for writing blocks until a reader comes unless it is opened non-blocking;
        // a server that waited here would never reach the next client.
        ASSERT_TRUE(kyvCreatePipe(replyPath.c_str()));
        break;
    case Leaving::RegularFile:
        kyvtest::writeHostFile("/var/run/qelkyvcli5150", "keep me");
        break;
    case Leaving::LinkToReadPipe:
        ASSERT_TRUE(kyvCreatePipe(otherPipe.c_str()));
        // Without O_NONBLOCK this open would itself wait for a writer. With a reader present, a
        // server that followed the link could write its reply, which the poll below would show.
        otherReader = open(otherPipe.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(otherReader, 0);
        ASSERT_EQ(symlink(otherPipe.c_str(), replyPath.c_str()), 0);
        break;
    case Leaving::DirectoryInstead:
        ASSERT_EQ(mkdir(replyPath.c_str(), 0700), 0);
        break;
    }
    ASSERT_TRUE(leaver.send(KYV_MSG_TEST_EVENT, "12345"));

    TestClient next(5151);
    // The answer to this client means the request before it is finished, so the log and the files
    // can be checked without waiting.
    EXPECT_EQ(next.exchange(KYV_MSG_TEST_EVENT, "12345"), 1);
    EXPECT_TRUE(kyvtest::logContains("Reply 1 to client 5150 dropped"));
    if (GetParam().how == Leaving::RegularFile)
    {
        EXPECT_EQ(kyvtest::readFile(replyPath), "keep me");
    }
    if (otherReader >= 0)
    {
        pollfd entry{otherReader, POLLIN, 0};
        // With a timeout of 0, poll returns 0 at once when nothing is waiting in the pipe.
        EXPECT_EQ(poll(&entry, 1, 0), 0) << "the linked pipe got the reply";
        close(otherReader);
    }
    // Removes the directory of the DirectoryInstead case. For the other cases the call fails and
    // changes nothing.
    rmdir(replyPath.c_str());
}

const LeavingCase kLeaving[] = {
    {"NoReplyPipe", Leaving::NoReplyPipe},           {"NobodyReads", Leaving::NobodyReads},
    {"RegularFile", Leaving::RegularFile},           {"LinkToReadPipe", Leaving::LinkToReadPipe},
    {"DirectoryInstead", Leaving::DirectoryInstead},
};

INSTANTIATE_TEST_SUITE_P(Clients, LeavingClient, ::testing::ValuesIn(kLeaving),
                         [](const ::testing::TestParamInfo<LeavingCase>& p) { return p.param.name; });

TEST_F(ServerFixture, ShortRequestsAreDroppedUnread)
{
    // One byte, a part of the packet, and a packet that lacks only its last byte.
    for (std::size_t size : {std::size_t{1}, std::size_t{100}, KYV_MESSAGE_PACKET_SIZE - 1})
    {
        SCOPED_TRACE(size);
        kyvtest::clearLog();
        // A short packet that would otherwise name a test event.
        _KYV_MESSAGE_PACKET request;
        ASSERT_TRUE(kyvBuildRequestPacket(&request, KYV_MSG_TEST_EVENT, 12, "356"));
        TestClient shortClient(12);
        ASSERT_TRUE(shortClient.makeReplyPipe());
        ASSERT_TRUE(kyvtest::sendRawRequest(&request, size));
        // The pipe keeps no boundaries between writes: the next request may
        // go only once the short one is read.
        std::string dropped = "Dropping a request of " + std::to_string(size) + " bytes";
        ASSERT_TRUE(eventually([&] { return kyvtest::logContains(dropped); }));
        TestClient next(13);
        EXPECT_EQ(next.exchange(KYV_MSG_TEST_EVENT, "12345"), 1);
        // No waiting is needed: the server answered the later client already, so a reply to the
        // short request would be in the pipe by now.
        EXPECT_FALSE(shortClient.readReply(0));
        EXPECT_TRUE(events().empty());
    }
}

// A packet with a header our client never writes is out of step with the
// writes: it is dropped, never read as an event, and what waits behind it
// goes too; the request written after that is answered.
TEST_F(ServerFixture, ForeignHeaderIsDroppedWithWhatWaitsBehindIt)
{
    struct HeaderCase
    {
        const char* name;
        std::uint8_t headerSize;
        std::uint16_t code;
    };
    // The first two rows have a known code and a wrong header size, the other three have the size
    // 9 and a wrong code, so each check is tested by itself.
    const HeaderCase cases[] = {
        {"HeaderSizeZero", 0, KYV_MSG_JSON_EVENT},
        {"HeaderSizeTen", 10, KYV_MSG_TEST_EVENT},
        {"ReplyCode", 9, 0},
        {"OtherCode", 9, 0x7777},
        {"CodeBytesSwapped", 9, 0x0001},
    };
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        kyvtest::clearLog();
        _KYV_MESSAGE_PACKET foreign;
        ASSERT_TRUE(kyvBuildRequestPacket(&foreign, c.code, 12, kEvent));
        // Changed after the packet is built, since the builder takes no header size.
        foreign.header.headerSize = c.headerSize;
        // A request that is valid by itself and would be forwarded if it were read, which makes
        // its loss visible in the event count.
        _KYV_MESSAGE_PACKET behind;
        ASSERT_TRUE(kyvBuildRequestPacket(&behind, KYV_MSG_JSON_EVENT, 14, kEvent));
        TestClient foreignClient(12);
        TestClient behindClient(14);
        ASSERT_TRUE(foreignClient.makeReplyPipe());
        ASSERT_TRUE(behindClient.makeReplyPipe());
        // Both wait while the server forwards an event the RMC is slow to
        // take: slow, but well inside the link's answer wait of a second.
        kyvsimRmcFault slow;
        slow.kind = kyvsimRmcFault::Kind::Delay;
        slow.frame = 1;
        slow.seconds = 0.4;
        rmc->setFaults({slow});
        // The simulated RMC keeps its lists from row to row, so the checks compare with the counts
        // taken here.
        std::size_t eventsBefore = events().size();
        std::size_t requestsBefore = rmc->requests().size();
        TestClient busy(11);
        ASSERT_TRUE(busy.makeReplyPipe());
        ASSERT_TRUE(busy.send(KYV_MSG_JSON_EVENT, kEvent));
        // Once the RMC has the busy client's request, the server is held in that delivery for 0.4
        // seconds. Both packets written next then wait in the pipe together, the foreign one in
        // front.
        ASSERT_TRUE(eventually([&] { return rmc->requests().size() > requestsBefore; }));
        ASSERT_TRUE(kyvtest::sendRawRequest(&foreign, sizeof(foreign)));
        ASSERT_TRUE(kyvtest::sendRawRequest(&behind, sizeof(behind)));
        EXPECT_TRUE(busy.readReply());
        // 4096 bytes is one packet, the one behind: the foreign packet was read by itself and the
        // rest was drained.
        ASSERT_TRUE(eventually([] { return kyvtest::logContains("Drained 4096 bytes waiting in the request pipe."); }));
        rmc->setFaults({});
        char code[8];
        // At most four hex digits, so "0x7777" and its NUL take seven of the eight bytes, and code
        // 0 becomes "0x0000".
        std::snprintf(code, sizeof(code), "0x%04x", static_cast<unsigned>(c.code));
        EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Dropping a request with header size " +
                                                            std::to_string(c.headerSize) + " and message code " +
                                                            code));
        TestClient next(13);
        EXPECT_EQ(next.exchange(KYV_MSG_TEST_EVENT, "12345"), 1);
        EXPECT_FALSE(foreignClient.readReply(0));
        EXPECT_FALSE(behindClient.readReply(0));
        // Only the busy client's event went out.
        EXPECT_EQ(events().size(), eventsBefore + 1);
    }
}

// ---- The request pipe -------------------------------------------------------

enum class Found
{
    Nothing,
    OwnPipe,
    PipeOthersMayWrite,
    PipeOfAnotherUser,
    RegularFile,
    Link,
};

struct PipeCase
{
    const char* name;
    Found found;
    // Whether the server keeps the pipe it found, seen by its inode number.
    bool reused;
};

void PrintTo(const PipeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RequestPipe : public ServerFixture, public ::testing::WithParamInterface<PipeCase>
{
protected:
    // The constructor runs before SetUp, which reads this flag. The test can so put something at
    // the pipe's path before the server starts.
    RequestPipe() { startServer = false; }
};

// Whatever stands at the path, the running server must have a pipe there with mode 0600 and its
// own user as owner. Only a pipe that already meets this is kept, anything else is replaced. The
// pipe must be gone after the stop.
TEST_P(RequestPipe, IsTheDaemonsAloneAndGoesAtStop)
{
    const PipeCase& c = GetParam();
    std::string path = kyvRequestPipePath();
    std::string target = kyvtest::hostPath("/var/run/target");
    // The file the Link case points to. Its content is checked after the start, to show that
    // replacing the link left its target alone.
    kyvtest::writeHostFile("/var/run/target", "keep me", 0644);
    switch (c.found)
    {
    case Found::Nothing:
        break;
    case Found::OwnPipe:
        ASSERT_TRUE(kyvCreatePipe(path.c_str()));
        break;
    case Found::PipeOthersMayWrite:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        // mkfifo applies the umask to its mode, so the write bits for others need a chmod of their
        // own.
        ASSERT_EQ(chmod(path.c_str(), 0622), 0);
        break;
    case Found::PipeOfAnotherUser:
        ASSERT_TRUE(kyvCreatePipe(path.c_str()));
        // The group value -1 leaves the group as it is. Giving a file to another user takes root
        // rights on Linux, without which this row stops at the ASSERT.
        ASSERT_EQ(chown(path.c_str(), geteuid() + 4242, static_cast<gid_t>(-1)), 0);
        break;
    case Found::RegularFile:
        kyvtest::writeHostFile("/var/run/qelkyv", "stale", 0600);
        break;
    case Found::Link:
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        break;
    }
    // A second name keeps what was found alive, so a new pipe cannot get
    // its inode number.
    std::string kept = kyvtest::hostPath("/var/run/kept");
    // Fails when nothing was found, and `existed` is then false. On Linux a link to a symbolic
    // link names the link itself and not its target.
    bool existed = link(path.c_str(), kept.c_str()) == 0;
    struct stat before
    {
    };
    ASSERT_EQ(existed, lstat(kept.c_str(), &before) == 0);

    KYVServer::initializeKYVServer();
    ASSERT_TRUE(kyvtest::waitForRequestServer());
    struct stat now
    {
    };
    // lstat does not follow links, so a symbolic link left in place would fail the pipe check
    // below.
    ASSERT_EQ(lstat(path.c_str(), &now), 0);
    EXPECT_TRUE(S_ISFIFO(now.st_mode));
    EXPECT_EQ(now.st_mode & 07777, 0600u);
    EXPECT_EQ(now.st_uid, geteuid());
    if (existed)
    {
        // Both sides are truth values: OwnPipeIsReused needs equal inode numbers, and the replaced
        // kinds need different ones.
        EXPECT_EQ(now.st_ino == before.st_ino, c.reused);
    }
    EXPECT_EQ(kyvtest::readFile(target), "keep me");
    TestClient client(88);
    EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "12345"), 1);

    KYVServer::stopKYVServer();
    EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyv"));
    EXPECT_TRUE(kyvtest::logContains("Signalled for stop"));
}

const PipeCase kPipes[] = {
    {"Nothing", Found::Nothing, false},
    {"OwnPipeIsReused", Found::OwnPipe, true},
    {"PipeOthersMayWriteIsReplaced", Found::PipeOthersMayWrite, false},
    {"PipeOfAnotherUserIsReplaced", Found::PipeOfAnotherUser, false},
    {"RegularFileIsReplaced", Found::RegularFile, false},
    {"LinkIsReplaced", Found::Link, false},
};

INSTANTIATE_TEST_SUITE_P(Start, RequestPipe, ::testing::ValuesIn(kPipes),
                         [](const ::testing::TestParamInfo<PipeCase>& p) { return p.param.name; });

// ---- Start and stop ---------------------------------------------------------

class ServerLifecycle : public ServerFixture
{
protected:
    ServerLifecycle() { startServer = false; }
};

// The log count of two shows that both calls took the early return and that nothing was signalled.
TEST_F(ServerLifecycle, StopWithoutStartReturnsAtOnce)
{
    KYVServer::stopKYVServer();
    KYVServer::stopKYVServer();
    EXPECT_EQ(kyvtest::logCount("KYV Server was not started."), 2);
    EXPECT_FALSE(kyvtest::logContains("Signalled for stop"));
}

// The second round shows that a stop leaves nothing behind that hinders a new start in the same
// process. The log is cleared at the start of a round, so the lines found belong to it; the events
// add up to one per round.
TEST_F(ServerLifecycle, StartsAndStopsAgainThroughTheJobManager)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        kyvtest::clearLog();
        EXPECT_TRUE(kyvJobManager::getInstance()->startKYVServer());
        ASSERT_TRUE(kyvtest::waitForRequestServer());
        TestClient client(9);
        EXPECT_EQ(client.exchange(KYV_MSG_TEST_EVENT, "356"), 0);
        kyvJobManager::getInstance()->stopKYVServer();
        EXPECT_TRUE(kyvtest::logContains("Stopping KYV Server."));
        EXPECT_TRUE(kyvtest::logContains("Signalled for stop"));
        EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyv"));
        // A second stop has nothing left to wait for.
        KYVServer::stopKYVServer();
        EXPECT_TRUE(kyvtest::logContains("KYV Server was not started."));
    }
    EXPECT_EQ(events().size(), 2u);
}

// A stop right after the start, before the thread may have made its stop
// pipe, still ends the thread.
TEST_F(ServerLifecycle, StopRightAfterStartEndsTheThread)
{
    // There is deliberately no wait for the server between the two calls, because the wait would
    // hide the early stop.
    KYVServer::initializeKYVServer();
    KYVServer::stopKYVServer();
    EXPECT_TRUE(kyvtest::logContains("Signalled for stop"));
    EXPECT_FALSE(kyvtest::hostFileExists("/var/run/qelkyv"));
}

// ---- The offered helpers and the text-only pieces -----------------------------

TEST_F(ServerFixture, JsonValidateAndSendToRmc)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    // Validity asks for more than parsing: {"a": 1} is well-formed but has a single member and is
    // refused, while two members or two elements pass.
    const Case cases[] = {
        {R"({"a": 1, "b": 2})", true},   {"[1, 2]", true}, {R"({"a": 1})", false}, {"x", false}, {"", false},
        {std::string(3000, '{'), false},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        // The function takes a writable pointer, hence the copy. For the empty text, &text[0]
        // points at the terminating NUL, which is a valid empty string. The message is cut to 20
        // characters for the long row.
        EXPECT_EQ(jsonValidate(&text[0]), c.valid) << c.text.substr(0, 20);
    }
    EXPECT_FALSE(jsonValidate(nullptr));

    std::string document = R"({"ID":7})";
    // This helper sends the text as it stands: no "Source" is added, and one member is enough.
    EXPECT_EQ(sendToRMC(&document[0]), 0);
    EXPECT_EQ(payloads("MPEventGen"), std::vector<std::string>{document});
    kyvsimRmcFault fault;
    fault.kind = kyvsimRmcFault::Kind::Fail;
    rmc->setFaults({fault});
    EXPECT_EQ(sendToRMC(&document[0]), 1);
    EXPECT_TRUE(kyvtest::logContains("FAILURE in logging event to RMC"));
}

// The payload splits at its first blank: the id is read from the text before it, and the rest,
// further blanks included, is the location.
TEST(TestEventPayload, SplitsIdAndLocation)
{
    struct Case
    {
        std::string payload;
        int id;
        std::string location;
    };
    // "1384 " has an empty location because the blank is there, while "1384" alone gets the
    // default. A tab does not split, and is skipped as white space before the number. Values
    // outside the int range give -1: 2147483647 still fits, 2147483648 and -2147483649 do not.
    const Case cases[] = {
        {"708", 708, kNoLocation},
        {"1384 " + kLocation, 1384, kLocation},
        {"1384  two blanks", 1384, " two blanks"},
        {"1384 ", 1384, ""},
        {"+708", 708, kNoLocation},
        {"708abc", 708, kNoLocation},
        {"\t708", 708, kNoLocation},
        {" 708", 0, "708"},
        {"abc", 0, kNoLocation},
        {"", 0, kNoLocation},
        {"2147483647", 2147483647, kNoLocation},
        {"2147483648", -1, kNoLocation},
        {"4294968004", -1, kNoLocation},
        {"-2147483649", -1, kNoLocation},
        {"99999999999999999999999", -1, kNoLocation},
    };
    for (const Case& c : cases)
    {
        kyvTestEventRequest request = kyvParseTestEventPayload(c.payload);
        EXPECT_EQ(request.eventId, c.id) << c.payload;
        EXPECT_EQ(request.location, c.location) << c.payload;
    }
}
} // namespace
