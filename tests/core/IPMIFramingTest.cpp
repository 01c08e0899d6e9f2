/*
 * Checks the byte layout of the frames that carry an RMC command and the reading of RMC answers,
 * using plain buffers and no device. A payload is cut into up to 33 bytes for the first 60-byte
 * frame and up to 57 for each later one. A later frame also echoes two index bytes from the reply
 * to the frame before, so replies feed back into building. The remaining tests check how much of
 * an answer is copied and that the door-bell search stays within the length it is given.
 */
#include "core/IPMIFraming.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// The caller must keep from + count within the frame; nothing is checked here.
Bytes frameBytes(const ipmi::RMCFrame& frame, std::size_t from, std::size_t count)
{
    return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from),
                 frame.begin() + static_cast<std::ptrdiff_t>(from + count));
}

TEST(IPMIFraming, FrameCountFollowsTheChunkSizes)
{
    struct Case
    {
        std::size_t payloadBytes;
        std::size_t frames;
    };
    // The count steps up just past 33 and 90 bytes. For 201 bytes, 168 remain after the first
    // frame, which is 57 + 57 + 54, so 4 frames. The last case leaves 1048544 bytes, 18395 full
    // chunks and 29 bytes more, so 18397 frames.
    const Case cases[] = {{1, 1}, {33, 1}, {34, 2}, {90, 2}, {91, 3}, {201, 4}, {(1u << 20) + 1, 18397}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(ipmi::frame_count(c.payloadBytes), c.frames) << c.payloadBytes << " bytes";
    }
}

TEST(IPMIFraming, FirstFrameCarriesMarkerNameLengthAndFirstChunk)
{
    struct Case
    {
        const char* label;
        std::string name;
        std::string nameField; // bytes 3-22 as expected
    };
    // The name field has 20 bytes and its last one stays NUL, so 19 characters fit whole and the
    // twentieth is dropped.
    const Case cases[] = {
        {"name in use", "WriteInventory", std::string("WriteInventory") + std::string(6, '\0')},
        {"19 characters", "ABCDEFGHIJKLMNOPQRS", std::string("ABCDEFGHIJKLMNOPQRS") + '\0'},
        {"20 characters are cut", "ABCDEFGHIJKLMNOPQRST", std::string("ABCDEFGHIJKLMNOPQRS") + '\0'},
        {"longer names are cut", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", std::string("ABCDEFGHIJKLMNOPQRS") + '\0'},
        {"empty name", "", std::string(20, '\0')},
    };
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz"; // 36 characters, 37 bytes with NUL
    ipmi::RMCFrameReply reply = {1, 0x34, 0x12, 0};                  // must not reach the first frame
    for (const Case& c : cases)
    {
        ipmi::RMCFrame frame;
        // Old content in the frame, so that a byte left unwritten by build_frame shows up as 0xEE.
        frame.fill(0xEE);
        ASSERT_TRUE(ipmi::build_frame(frame, 0, c.name, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                      text.size() + 1, reply))
            << c.label;
        // The first two bytes stay 0 although the reply holds 0x34 and 0x12, since the first frame
        // has no earlier reply to echo.
        EXPECT_EQ(frameBytes(frame, 0, 3), (Bytes{0, 0, 0x14})) << c.label;
        EXPECT_EQ(frameBytes(frame, 3, 20), Bytes(c.nameField.begin(), c.nameField.end())) << c.label;
        // The length includes the NUL, 36 + 1 = 37, and is stored in four bytes with the lowest
        // first.
        EXPECT_EQ(frameBytes(frame, 23, 4), (Bytes{37, 0, 0, 0})) << c.label;
        // 27 + 33 fills the 60 bytes. The last 4 payload bytes, with the NUL among them, are left
        // for the next frame.
        EXPECT_EQ(frameBytes(frame, 27, 33), Bytes(text.begin(), text.begin() + 33)) << c.label;
    }
}

TEST(IPMIFraming, LaterFramesEchoTheIndexAndAreZeroPadded)
{
    std::string text(200, 'x');
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        text[i] = static_cast<char>('A' + i % 26);
    }
    const std::uint8_t* payload = reinterpret_cast<const std::uint8_t*>(text.c_str());
    // The two middle bytes are the index to echo. The 1 and the 0x55 around them must not get into
    // the frame.
    const ipmi::RMCFrameReply reply = {1, 0x02, 0x01, 0x55};
    struct Case
    {
        std::size_t number;
        std::size_t chunkStart;
        std::size_t chunkBytes;
    };
    // A chunk starts at 33 + 57 * (number - 1), which gives 33, 90 and 147. The last one holds 201
    // - 147 = 54 bytes, so three bytes of that frame are padding.
    const Case cases[] = {{1, 33, 57}, {2, 90, 57}, {3, 147, 54}};
    for (const Case& c : cases)
    {
        ipmi::RMCFrame frame;
        frame.fill(0xEE);
        ASSERT_TRUE(ipmi::build_frame(frame, c.number, "MPEventGen", payload, 201, reply));
        EXPECT_EQ(frameBytes(frame, 0, 3), (Bytes{0x02, 0x01, 0})) << "frame " << c.number;
        Bytes expected(payload + c.chunkStart, payload + c.chunkStart + c.chunkBytes);
        expected.resize(57, 0);
        EXPECT_EQ(frameBytes(frame, 3, 57), expected) << "frame " << c.number;
    }
    ipmi::RMCFrame beyond;
    beyond.fill(0xEE);
    // Frame 4 would start at byte 204, past the end of the 201 bytes. It is refused, and the frame
    // is cleared all the same.
    EXPECT_FALSE(ipmi::build_frame(beyond, 4, "MPEventGen", payload, 201, reply));
    EXPECT_EQ(frameBytes(beyond, 0, 60), Bytes(60, 0));
}

// The reply buffer starts with the previous reply in it, to show which bytes
// an answer leaves alone.
TEST(IPMIFraming, ResponseReaderCopiesTheAnswerAndKeepsTheRest)
{
    struct Case
    {
        const char* label;
        Bytes message;
        std::size_t capacity;
        ipmi::ResponseKind kind;
        std::size_t copied;
        Bytes buffer; // the first 6 bytes of the response buffer afterwards
    };
    const Bytes before = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    using K = ipmi::ResponseKind;
    // The completion code in front is not copied. The data is cut at the capacity, and where room
    // is left one NUL is added and counted: {0, 5, 6} gives 5, 6, 0 and a count of 3. Rejected and
    // empty messages leave the buffer as it was.
    const Case cases[] = {
        {"exact", {0, 1, 2, 3, 4}, 4, K::Answered, 4, {1, 2, 3, 4, 0xA5, 0xA6}},
        {"too long is cut at the capacity", {0, 1, 2, 3, 4, 5, 6, 7, 8}, 4, K::Answered, 4, {1, 2, 3, 4, 0xA5, 0xA6}},
        {"three bytes then a NUL", {0, 5, 6, 7}, 4, K::Answered, 4, {5, 6, 7, 0, 0xA5, 0xA6}},
        {"two bytes, a NUL, one kept", {0, 5, 6}, 4, K::Answered, 3, {5, 6, 0, 0xA4, 0xA5, 0xA6}},
        {"completion code only gives one 0", {0}, 4, K::Answered, 1, {0, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6}},
        {"text with room for its NUL", {0, 'o', 'k'}, 6, K::Answered, 3, {'o', 'k', 0, 0xA4, 0xA5, 0xA6}},
        {"capacity 0 takes nothing", {0, 1, 2}, 0, K::Answered, 0, before},
        {"non-zero completion code", {0xC0, 1, 2, 3, 4}, 4, K::Rejected, 0, before},
        {"non-zero completion code alone", {0xFF}, 4, K::Rejected, 0, before},
        {"empty message", {}, 4, K::NoCompletionCode, 0, before},
    };
    for (const Case& c : cases)
    {
        Bytes buffer = before;
        ipmi::ResponseRead read = ipmi::read_response(c.message.data(), c.message.size(), buffer.data(), c.capacity);
        EXPECT_EQ(read.kind, c.kind) << c.label;
        EXPECT_EQ(read.copied, c.copied) << c.label;
        EXPECT_EQ(buffer, c.buffer) << c.label;
        if (c.kind == K::Rejected)
        {
            // Reading message[0] is fine here, because a rejected message has at least its
            // completion code.
            EXPECT_EQ(read.completionCode, c.message[0]) << c.label;
        }
    }
}

TEST(IPMIFraming, DoorBellAnswerIsSearchedOnlyWithinItself)
{
    struct Case
    {
        const char* label;
        std::string answer; // the whole buffer; shorter answers are NUL-padded to 254
        bool wanted;
    };
    // The word has 14 letters, so behind 240 others it ends at byte 254, the last one searched,
    // and behind 241 its final letter lies outside. The explicit lengths 15 and 16 keep the NUL
    // inside the strings, which would otherwise end there.
    const Case cases[] = {
        {"exact word", "WriteInventory", true},
        {"word inside a text", "RMC: WriteInventory please", true},
        {"other text", "Nothing pending", false},
        {"empty", "", false},
        {"word cut by the first NUL", std::string("WriteInv\0entory", 15), false},
        {"word after a NUL", std::string("x\0WriteInventory", 16), false},
        {"word ending at byte 254", std::string(240, 'a') + "WriteInventory", true},
        {"word running past byte 254", std::string(241, 'a') + "WriteInventory", false},
    };
    for (const Case& c : cases)
    {
        std::vector<std::uint8_t> buffer(c.answer.begin(), c.answer.end());
        // Pads but never shortens. The 255-byte answer keeps its last letter behind the searched
        // range, so reading one byte too far would find the word.
        buffer.resize(std::max<std::size_t>(buffer.size(), ipmi::kDoorBellAnswerSize), 0);
        EXPECT_EQ(ipmi::answer_requests_inventory(buffer.data(), ipmi::kDoorBellAnswerSize), c.wanted) << c.label;
    }
}

} // namespace
