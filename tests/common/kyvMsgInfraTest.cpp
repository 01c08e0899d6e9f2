/*
 * Pins down the message packets and the named pipes that carry them. The first tests build request
 * and reply packets and compare them byte by byte with tables of offsets, then read text and
 * status back. An event id table is checked against getEventType over a wide range. The pipe tests
 * create FIFOs under the test root, send a packet between two threads, and make creation, reading
 * and writing fail in several ways, judging each by its return value and log lines.
 */
#include "common/kyvMsgInfra.h"
#include "support/kyvTestSupport.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// ---- Packet layout ----------------------------------------------------------

// The bytes a packet must have on the wire; every byte not listed is 0.
struct LayoutCase
{
    const char* name;
    // Chooses the builder. A reply uses only pidOrStatus, as its status; a request uses the code,
    // the process id and the text.
    bool reply;
    std::uint16_t code;
    std::uint32_t pidOrStatus;
    std::string text;
    std::map<std::size_t, std::uint8_t> bytes;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the characters of a text to a row's header bytes, one entry for each offset. The map comes
// in by value, so the result is a new one.
std::map<std::size_t, std::uint8_t> textAt(std::size_t offset, const std::string& text,
                                           std::map<std::size_t, std::uint8_t> bytes)
{
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
    return bytes;
}

class PacketLayout : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(PacketLayout, HasTheBytesAtTheirOffsets)
{
    const LayoutCase& c = GetParam();
    _KYV_MESSAGE_PACKET packet;
    // Filling the packet with a nonzero pattern first exposes any byte that the builder leaves
    // unset, because unlisted bytes must be 0.
    std::memset(&packet, 0xA5, sizeof(packet));
    if (c.reply)
    {
        kyvBuildReplyPacket(&packet, c.pidOrStatus);
    }
    else
    {
        ASSERT_TRUE(kyvBuildRequestPacket(&packet, c.code, c.pidOrStatus, c.text));
    }
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&packet);
    for (std::size_t offset = 0; offset < KYV_MESSAGE_PACKET_SIZE; ++offset)
    {
        auto expected = c.bytes.find(offset);
        // ASSERT stops at the first wrong byte; one shifted field would otherwise report a failure
        // for a long run of offsets.
        ASSERT_EQ(raw[offset], expected == c.bytes.end() ? 0 : expected->second) << "byte " << offset;
    }
}

const std::string kLocation = "0123456789ABCDEF";
// The longest text is 4078 characters, which the row below shows as 0xEE and 0x0F. Starting at
// byte 17 it ends at byte 4094, so the last byte of the 4096 remains NUL.
const std::string kLongest(KYV_MESSAGE_MAX_TEXT, 'x');

// Numbers are stored lowest byte first, whatever the host's own order. In requests the text length
// starts at byte 5 and the process id at byte 9: "1384 " and the 16 location characters make 21,
// and 4242, or 0x1092, becomes 0x92, 0x10. Text and reply status both start at byte 17.
const LayoutCase kLayouts[] = {
    {"TestEventWithLocation", false, KYV_MSG_TEST_EVENT, 0x12345678, "1384 " + kLocation,
     textAt(17, "1384 " + kLocation,
            {{0, 9}, {3, 0x02}, {4, 0x01}, {5, 21}, {9, 0x78}, {10, 0x56}, {11, 0x34}, {12, 0x12}})},
    {"TestEventAlone", false, KYV_MSG_TEST_EVENT, 4242, "708",
     textAt(17, "708", {{0, 9}, {3, 0x02}, {4, 0x01}, {5, 3}, {9, 0x92}, {10, 0x10}})},
    {"JsonText", false, KYV_MSG_JSON_EVENT, 1, "{}", textAt(17, "{}", {{0, 9}, {4, 0x01}, {5, 2}, {9, 1}})},
    {"JsonFile", false, KYV_MSG_JSON_FILE_EVENT, 1, "[]",
     textAt(17, "[]", {{0, 9}, {3, 0x01}, {4, 0x01}, {5, 2}, {9, 1}})},
    {"LongestPayloadKeepsItsLastByteNul", false, KYV_MSG_JSON_EVENT, 7, kLongest,
     textAt(17, kLongest, {{0, 9}, {4, 0x01}, {5, 0xEE}, {6, 0x0F}, {9, 7}})},
    {"ReplySent", true, 0, KYV_REPLY_SENT, "", {{0, 9}, {5, 8}}},
    {"ReplyNotSent", true, 0, KYV_REPLY_NOT_SENT, "", {{0, 9}, {5, 8}, {17, 1}}},
    {"ReplyWideStatus", true, 0, 0x01020304, "", {{0, 9}, {5, 8}, {17, 4}, {18, 3}, {19, 2}, {20, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Packets, PacketLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<LayoutCase>& p) { return p.param.name; });

TEST(PacketText, TooLongIsRefusedAndReadersStopAtTheField)
{
    _KYV_MESSAGE_PACKET packet;
    EXPECT_FALSE(kyvBuildRequestPacket(&packet, KYV_MSG_JSON_EVENT, 1, kLongest + "x"));
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&packet);
    // A refused request leaves the packet entirely zero, so nothing of the text or of the earlier
    // memory contents remains in it.
    EXPECT_EQ(std::count(raw, raw + sizeof(packet), 0), static_cast<long>(sizeof(packet)));

    // A peer's packet may fill the whole field without a NUL.
    std::memset(packet.payload, 'y', sizeof(packet.payload));
    // The reader has to stop at the end of the field by itself, since there is no NUL to find.
    EXPECT_EQ(kyvPayloadText(packet), std::string(KYV_MESSAGE_PAYLOAD_SIZE, 'y'));
    packet.payload[3] = '\0';
    EXPECT_EQ(kyvPayloadText(packet), "yyy");

    kyvBuildReplyPacket(&packet, KYV_REPLY_MISSING_PROPERTIES);
    // The payload was full of 'y' before, so reading exactly 2 also shows that the reply builder
    // overwrote the old bytes.
    EXPECT_EQ(kyvReplyStatus(packet), 2u);
}

// ---- Event id table ---------------------------------------------------------

TEST(EventType, SortsEveryTestEventIdAndNothingElse)
{
    const std::map<int, std::vector<int>> kinds = {
        {1, {708}},
        {2, {356, 359, 360, 434, 435}},
        {3, {678, 680, 1384, 1390}},
        {4, {383, 384, 385, 386, 388, 390, 1391}},
        {5, {397, 398, 538, 539, 540, 681, 683, 1179, 1180, 1181, 1182, 1183, 1385, 1387, 1388}},
        {6, {835, 836, 837}},
    };
    // Turns the table round, from kind to ids into id to kind, so that the loop below can look up
    // each id directly.
    std::map<int, int> expected;
    for (const auto& kind : kinds)
    {
        for (int id : kind.second)
        {
            expected[id] = kind.first;
        }
    }
    for (int id = -10; id <= 2000; ++id)
    {
        auto found = expected.find(id);
        ASSERT_EQ(getEventType(id), found == expected.end() ? -1 : found->second) << "id " << id;
    }
    // Ids far outside the table must not fold back into it: 708 + 65536 would look like 708 if it
    // were cut to 16 bits.
    for (int id : {INT_MIN, INT_MAX, 708 + 65536, 100708})
    {
        EXPECT_EQ(getEventType(id), -1) << "id " << id;
    }
}

// ---- Pipes --------------------------------------------------------------------

std::string pipePath(const char* name)
{
    return kyvtest::hostPath(std::string("/var/run/") + name);
}

class CreatePipe : public ::testing::TestWithParam<mode_t>
{
};

TEST_P(CreatePipe, MakesAnOwnerOnlyFifoWhateverTheMask)
{
    std::string path = pipePath("qelkyv");
    // The mask belongs to the whole process. It is set just around the call and put back before
    // any check can leave the test.
    mode_t previous = umask(GetParam());
    bool made = kyvCreatePipe(path.c_str());
    umask(previous);
    ASSERT_TRUE(made);
    struct stat info
    {
    };
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // The mask 0777 would strip all permissions from a plain mkfifo, so 0600 here means the result
    // does not depend on the mask. Comparing with 07777 also rules out set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_TRUE(kyvtest::logContains("Creation of Pipe " + path + " is successfull."));
}

INSTANTIATE_TEST_SUITE_P(Masks, CreatePipe, ::testing::Values(0000, 0022, 0077, 0277, 0777));

TEST(CreatePipeOnExistingPath, FailsAndLeavesItUntouched)
{
    std::string dir = pipePath("");
    std::string regular = pipePath("regular");
    kyvtest::writeHostFile("/var/run/regular", "keep me", 0640);
    std::string fifo = pipePath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The process mask may have narrowed the mode given to mkfifo, so it is set again explicitly.
    chmod(fifo.c_str(), 0644);
    std::string link = pipePath("link");
    ASSERT_EQ(symlink(regular.c_str(), link.c_str()), 0);
    std::string dangling = pipePath("dangling");
    // Creation that followed this link would make a file called nowhere; the last check of the
    // test confirms that none appeared.
    ASSERT_EQ(symlink(pipePath("nowhere").c_str(), dangling.c_str()), 0);

    for (const std::string& path : {regular, fifo, link, dangling, dir})
    {
        SCOPED_TRACE(path);
        struct stat before
        {
        };
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        EXPECT_FALSE(kyvCreatePipe(path.c_str()));
        struct stat after
        {
        };
        // lstat looks at the link itself and not its target, so a link that was replaced would
        // show up as a changed inode or mode.
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_TRUE(kyvtest::logContains("Creation of Pipe " + path + " failed."));
    }
    EXPECT_EQ(kyvtest::readFile(regular), "keep me");
    EXPECT_FALSE(kyvtest::hostFileExists("/var/run/nowhere"));
}

// A reader on its own thread: opens the FIFO, reads one packet.
TEST(PipeExchange, CarriesOnePacketWhole)
{
    std::string path = pipePath("qelkyvcli77");
    ASSERT_TRUE(kyvCreatePipe(path.c_str()));
    _KYV_MESSAGE_PACKET received{};
    bool read = false;
    // The two ends need each other, so the reader runs on its own thread while this one writes.
    std::thread reader([&] { read = kyvReadPipe(path.c_str(), &received); });
    _KYV_MESSAGE_PACKET sent;
    ASSERT_TRUE(kyvBuildRequestPacket(&sent, KYV_MSG_TEST_EVENT, 77, "1384 " + kLocation));
    EXPECT_TRUE(kyvWritePipe(path.c_str(), &sent));
    // The flag and the received packet are plain variables shared with the reader, so they may be
    // looked at only after the join.
    reader.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(std::memcmp(&sent, &received, sizeof(sent)), 0);
    EXPECT_TRUE(kyvtest::logContains("4096 bytes written on pipe =" + path));
}

// What each operation makes of a path that is not a usable pipe.
TEST(PipeOperations, RefuseWhatIsNoPipeAndWaitOnlySoLong)
{
    std::string regular = pipePath("regular");
    kyvtest::writeHostFile("/var/run/regular", "keep me");
    std::string fifo = pipePath("fifo");
    ASSERT_TRUE(kyvCreatePipe(fifo.c_str()));
    std::string link = pipePath("link");
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    std::string missing = pipePath("missing");

    _KYV_MESSAGE_PACKET packet;
    kyvBuildReplyPacket(&packet, KYV_REPLY_SENT);
    struct Case
    {
        std::string path;
        const char* writeLine;
        const char* readLine;
    };
    // The link points to a working FIFO and is still refused when it is opened, so neither
    // operation follows links.
    const Case cases[] = {
        {regular, "is not a pipe.", "is not a pipe."},
        {link, "Open of", "Open of"},
        {missing, "Open of", "Open of"},
        // Nobody at the other end: both sides give up after their bound.
        {fifo, "No reader on", "Nothing came on"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Several paths expect the same words, such as "Open of". Without clearing, a line left by
        // an earlier path would satisfy the check.
        kyvtest::clearLog();
        EXPECT_FALSE(kyvWritePipe(c.path.c_str(), &packet));
        EXPECT_TRUE(kyvtest::logContains(std::string(c.writeLine)));
        _KYV_MESSAGE_PACKET in{};
        EXPECT_FALSE(kyvReadPipe(c.path.c_str(), &in, 1.0));
        EXPECT_TRUE(kyvtest::logContains(std::string(c.readLine)));
    }
    EXPECT_EQ(kyvtest::readFile(regular), "keep me");
}

// The reader leaves while the writer waits for room: the write fails with
// EPIPE and the writer gets no SIGPIPE (whose default action would end this
// test program).
TEST(PipeWrite, ReaderThatLeavesRaisesNoSigpipe)
{
    // The default action is restored so that a signal that did get through would end the program
    // instead of being ignored unnoticed.
    std::signal(SIGPIPE, SIG_DFL);
    std::string path = pipePath("qelkyvcli78");
    ASSERT_TRUE(kyvCreatePipe(path.c_str()));
    // The read end has to be opened first: a non-blocking open for writing fails with ENXIO while
    // a FIFO has no reader.
    int readEnd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    int filler = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    // One page of room, of which one byte is taken: the packet cannot go in.
    ASSERT_GT(fcntl(filler, F_SETPIPE_SZ, 4096), 0);
    // Linux writes up to 4096 bytes to a pipe whole or not at all. With one byte taken the packet
    // can neither fit nor go in part, so the writer has to wait.
    ASSERT_EQ(write(filler, "!", 1), 1);

    std::thread leaver([&] {
        // Waits for the line in which the writer logs its descriptor, so the reader leaves only
        // after the writer has opened the pipe. Leaving earlier would test a missing reader
        // instead.
        while (!kyvtest::logContains("writeFd = "))
        {
            std::this_thread::yield();
        }
        close(readEnd);
    });
    _KYV_MESSAGE_PACKET packet;
    kyvBuildReplyPacket(&packet, KYV_REPLY_SENT);
    // The generous bound makes sure that the write ends because the reader left and not because
    // time ran out.
    EXPECT_FALSE(kyvWritePipe(path.c_str(), &packet, 100.0));
    leaver.join();
    close(filler);
    EXPECT_TRUE(kyvtest::logContains("-1 bytes written on pipe =" + path));
    EXPECT_TRUE(kyvtest::logContains("Broken pipe"));
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    // A signal that was merely blocked during the write would still be waiting here, ready to
    // strike once unblocked, so none may be pending either.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}
} // namespace
