/*
 * Checks C functions that read sysfs and proc files, filter directory entries, measure time and
 * number network ports, largely through tables of inputs and exact results. A test writes its
 * files under absolute paths with the kyvtest helpers, calls the function on the same path and
 * compares the answer. Each table feeds a parameterized suite, so a new case is one more row.
 * Cases for a missing file write nothing and rely on the path being absent when the test starts.
 * Blocks returned by the readers are held in Owned, which frees them however the test ends.
 */
#include "platform/sysfs.h"
#include "support/kyvTestSupport.h"
#include "sysfsTestCases.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using kyvtest::CaseName;
using sysfstest::Owned;

namespace
{
// Shared by the text, byte, number and whole-file tests. A file left here by one case would turn a
// later missing-file case into an ordinary read, so every test has to start without it.
const std::string kAttribute = "/sys/test/attribute";

// A file's content, or no file at all.
struct Content
{
    bool present;
    std::string text;
};
// Differs from file(""), which creates a file of length 0; this one creates none.
const Content kMissing{false, ""};
Content file(const std::string& text)
{
    return Content{true, text};
}

// Leaves the path as it is for kMissing: a file that already exists there is not removed.
void place(const Content& content)
{
    if (content.present)
    {
        kyvtest::writeHostFile(kAttribute, content.text);
    }
}

// ---- Text reader ---------------------------------------------------------------
struct TextCase
{
    const char* name;
    Content content;
    // Kept apart from expected because null and an empty string are different answers: a lone line
    // feed gives "", an empty file gives null.
    bool isNull;
    std::string expected;
};

// The text ends at the first line feed, at the first NUL or after 4096 characters, whichever comes
// first. In LineFeedBeyondLimit the line feed sits at index 4096, one past the last character
// kept, so it plays no part. A NUL in front gives null, whereas a line feed in front gives "".
// Inputs with a NUL pass their length to std::string, which would otherwise stop at the NUL and
// drop the bytes the case is about.
const TextCase kTextCases[] = {
    {"LineFeedEndsText", file("abc\n"), false, "abc"},
    {"NoLineFeed", file("abc"), false, "abc"},
    {"FirstLineOnly", file("abc\ndef\n"), false, "abc"},
    {"OnlyLineFeed", file("\n"), false, ""},
    {"NulInside", file(std::string("ab\0cd\n", 6)), false, "ab"},
    {"OverLongCutAtLimit", file(std::string(5000, 'x')), false, std::string(4096, 'x')},
    {"LineFeedBeyondLimit", file(std::string(4096, 'y') + "\nz"), false, std::string(4096, 'y')},
    {"Missing", kMissing, true, ""},
    {"Empty", file(""), true, ""},
    {"NulLeading", file(std::string("\0abc\n", 5)), true, ""},
};

class TextReader : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(TextReader, GivesTheFirstLineOrNull)
{
    const TextCase& c = GetParam();
    place(c.content);
    Owned<char> text(get_sysfs_str(kAttribute.c_str()));
    if (c.isNull)
    {
        EXPECT_EQ(text, nullptr);
        return;
    }
    // Must end the test on null, since the next line builds a string from the pointer.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, TextReader, ::testing::ValuesIn(kTextCases), CaseName());

TEST(TextReader, NullPathGivesNull)
{
    EXPECT_EQ(get_sysfs_str(nullptr), nullptr);
}

// ---- Byte reader ---------------------------------------------------------------
struct ByteCase
{
    const char* name;
    Content content;
    // Null stands for no bytes at all; a leading NUL is data here, unlike in the text reader.
    bool isNull;
    std::string expected;
};

// Gives the same bytes for the same index whatever the count, so arbitraryBytes(4096) is exactly
// the start of arbitraryBytes(5000) and can serve as the expected result of the cut. As 37 is odd,
// any 256 bytes in a row hold every byte value once; index 7, for example, gives 259 % 256 = 3.
std::string arbitraryBytes(std::size_t count)
{
    std::string data;
    for (std::size_t i = 0; i < count; ++i)
    {
        data += static_cast<char>((i * 37) % 256); // NULs at 0 and every 256th
    }
    return data;
}

const ByteCase kByteCases[] = {
    {"ArbitraryWithNuls", file(arbitraryBytes(100)), false, arbitraryBytes(100)},
    {"NulLeadingKept", file(std::string("\0\0x", 3)), false, std::string("\0\0x", 3)},
    {"OverLongCutAtLimit", file(arbitraryBytes(5000)), false, arbitraryBytes(4096)},
    {"Missing", kMissing, true, ""},
    {"Empty", file(""), true, ""},
};

class ByteReader : public ::testing::TestWithParam<ByteCase>
{
};

TEST_P(ByteReader, GivesExactlyTheBytesRead)
{
    const ByteCase& c = GetParam();
    place(c.content);
    // A marker no case produces as a length, so the null cases can tell an untouched count from
    // one set to 0.
    unsigned count = 12345;
    Owned<unsigned char> data(get_sysfs_buf(kAttribute.c_str(), &count));
    if (c.isNull)
    {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(count, 12345U) << "the count is left alone";
        return;
    }
    ASSERT_NE(data, nullptr);
    // Has to hold before the comparison below, which reads count bytes from the block.
    ASSERT_EQ(count, c.expected.size());
    // Built with an explicit length so that bytes after a NUL are compared too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.get()), count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ByteReader, ::testing::ValuesIn(kByteCases), CaseName());

// ---- Numeric readers ------------------------------------------------------------
// Every reader's result widened alike, so one table holds them all.
using Reader = unsigned long long (*)(const char*);
// Conversion to unsigned works modulo 2^64, so -1 becomes ULLONG_MAX and -5 becomes ULLONG_MAX -
// 4. An int argument is first widened with its sign, which keeps negative results distinct from
// large positive ones.
unsigned long long signedBits(long long value)
{
    return static_cast<unsigned long long>(value);
}

// Lambdas without captures convert to the plain function pointer Reader. The hexadecimal and
// unsigned readers are widened without a sign: the error value of kSHex has to arrive as 0xFFFF,
// not as 64 set bits.
const Reader kLLHex = [](const char* p) { return get_sysfs_llhex(p); };
const Reader kLHex = [](const char* p) { return static_cast<unsigned long long>(get_sysfs_lhex(p)); };
const Reader kIHex = [](const char* p) { return static_cast<unsigned long long>(get_sysfs_ihex(p)); };
const Reader kSHex = [](const char* p) { return static_cast<unsigned long long>(get_sysfs_shex(p)); };
const Reader kCHex = [](const char* p) { return static_cast<unsigned long long>(get_sysfs_chex(p)); };
const Reader kUInt = [](const char* p) { return static_cast<unsigned long long>(get_sysfs_uint(p)); };
const Reader kULLong = [](const char* p) { return get_sysfs_ullong(p); };
// The two signed readers go through signedBits, and so do the negative numbers in the table, so
// both sides of the comparison are widened in the same way.
const Reader kInt = [](const char* p) { return signedBits(get_sysfs_int(p)); };
const Reader kLLong = [](const char* p) { return signedBits(get_sysfs_llong(p)); };

// One row reads one file with one reader. A cut keeps the low bits: 0x12345 read as 16 bits gives
// 0x2345, 4294967298 read as 32 bits gives 2, and 2147483648 read as int gives INT_MIN. Past 64
// bits this no longer holds: the hexadecimal number of 18 digits ending in fff1 gives 0xFFFF.
// Minus signs are accepted by unsigned readers too, so -5 gives 4294967296 - 5 = 4294967291.
struct NumberCase
{
    const char* name;
    Reader reader;
    Content content;
    // The error value is all ones in the reader's own width, or -1 for the signed ones, so a
    // result alone cannot tell a failed read from a file that holds that number.
    unsigned long long expected;
};

// Numbers that do not fit are cut to the reader's width the same way in the
// 32-bit and the 64-bit build.
const NumberCase kNumberCases[] = {
    {"ShexWithPrefixAndLineFeed", kSHex, file("0x1000\n"), 0x1000},
    {"ShexWithoutPrefix", kSHex, file("1000\n"), 0x1000},
    {"ShexMissing", kSHex, kMissing, 0xFFFF},
    {"ShexGarbage", kSHex, file("zz"), 0xFFFF},
    {"ShexEmpty", kSHex, file(""), 0xFFFF},
    {"ShexNulLeading", kSHex,
     file(std::string("\0"
                      "12",
                      3)),
     0xFFFF},
    {"ShexOnlyLineFeed", kSHex, file("\n"), 0xFFFF},
    {"ShexTooWideCut", kSHex, file("0x12345\n"), 0x2345},
    {"ShexBeyond64Bits", kSHex, file("fffffffffffffffff1"), 0xFFFF},
    {"ChexByte", kCHex, file("0x7f\n"), 0x7F},
    {"ChexTooWideCut", kCHex, file("1a2"), 0xA2},
    {"ChexMissing", kCHex, kMissing, 0xFF},
    {"IhexClass", kIHex, file("0x020000\n"), 0x020000},
    {"IhexBeyond32BitsCut", kIHex, file("100000001"), 1},
    {"IhexMinusOne", kIHex, file("-1"), 0xFFFFFFFF},
    {"IhexGarbage", kIHex, file("x1"), 0xFFFFFFFF},
    {"LhexThirtyTwoBits", kLHex, file("deadbeef\n"), 0xDEADBEEF},
    {"LhexBeyond32BitsCut", kLHex, file("0x100000000"), 0},
    {"LhexMissing", kLHex, kMissing, 0xFFFFFFFF},
    {"LLhexSixtyFourBits", kLLHex, file("0x123456789abcdef0\n"), 0x123456789ABCDEF0ULL},
    {"LLhexAllOnes", kLLHex, file("ffffffffffffffff"), ULLONG_MAX},
    {"LLhexMissing", kLLHex, kMissing, ULLONG_MAX},
    {"UintDecimal", kUInt, file("42\n"), 42},
    {"UintMinusFiveIsTwosComplement", kUInt, file("-5"), 4294967291ULL},
    {"UintBeyond32BitsCut", kUInt, file("4294967298"), 2},
    {"UintHexIsNotDecimal", kUInt, file("0x10"), 0},
    {"UintMissing", kUInt, kMissing, 0xFFFFFFFF},
    {"ULLongBlocks", kULLong, file("12345678901234\n"), 12345678901234ULL},
    {"ULLongMaximum", kULLong, file("18446744073709551615"), ULLONG_MAX},
    {"ULLongMinusFive", kULLong, file("-5"), ULLONG_MAX - 4},
    {"ULLongGarbage", kULLong, file("n/a"), ULLONG_MAX},
    {"IntMinusFive", kInt, file("-5"), signedBits(-5)},
    {"IntPlusSign", kInt, file("+7\n"), 7},
    {"IntLeadingBlanks", kInt, file("  12\n"), 12},
    {"IntTrailingText", kInt, file("12abc"), 12},
    {"IntBeyond32BitsCut", kInt, file("2147483648"), signedBits(INT_MIN)},
    {"IntGarbage", kInt, file("abc"), signedBits(-1)},
    {"IntMissing", kInt, kMissing, signedBits(-1)},
    {"LLongMinimum", kLLong, file("-9223372036854775808"), signedBits(LLONG_MIN)},
    {"LLongMinusFive", kLLong, file("-5\n"), signedBits(-5)},
    {"LLongGarbage", kLLong, file("-"), signedBits(-1)},
};

class NumericReader : public ::testing::TestWithParam<NumberCase>
{
};

// Text after the number is ignored, so "12abc" gives 12 and, read as decimal, "0x10" gives 0. The
// error value appears only when no digit can be converted at the start.
TEST_P(NumericReader, GivesTheNumberOrTheErrorValue)
{
    const NumberCase& c = GetParam();
    place(c.content);
    EXPECT_EQ(c.reader(kAttribute.c_str()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, NumericReader, ::testing::ValuesIn(kNumberCases), CaseName());

// The return code separates the two meanings of 0xFFFF that the plain readers leave open: 0 says a
// number was stored, -1 says none was.
TEST(NumericReader, TellsWhetherANumberWasConverted)
{
    kyvtest::writeHostFile(kAttribute, "0xffff\n");
    unsigned short value = 1;
    // The format also fixes the width written through the pointer, so %hx needs an unsigned short
    // behind it.
    EXPECT_EQ(_get_sysfs_numeric(kAttribute.c_str(), "%hx", &value), 0);
    EXPECT_EQ(value, 0xFFFF) << "a value equal to the error value is still a value";
    // The file still holds a valid number at this point, so the -1 can come only from the format.
    EXPECT_EQ(_get_sysfs_numeric(kAttribute.c_str(), "%s", &value), -1) << "not a number format";
    kyvtest::writeHostFile(kAttribute, "garbage\n");
    // Set again because the first call stored 0xFFFF; the check below then shows that a failed
    // call does not write to value.
    value = 1;
    EXPECT_EQ(_get_sysfs_numeric(kAttribute.c_str(), "%hx", &value), -1);
    EXPECT_EQ(value, 1);
}

// ---- Directory-entry filters -------------------------------------------------------
struct FilterCase
{
    const char* name;
    const char* entry;
    // For this and the next two fields, 0 means the entry is dropped and 1 that it is kept. The
    // test compares only zero against non-zero, so a filter may return any non-zero number.
    int file;
    int pci;
    int proc;
};

// The file filter drops exactly "." and "..", not other names with leading dots. A PCI entry needs
// its function part, so "0000:3b:00" is refused. A process entry is a number without a leading
// zero, which is why "1234" passes and "0123" does not.
const FilterCase kFilterCases[] = {
    {"Dot", ".", 0, 0, 0},
    {"DotDot", "..", 0, 0, 0},
    {"DotAndLetters", ".hidden", 1, 0, 0},
    {"TwoDotsAndLetter", "..a", 1, 0, 0},
    {"PciAddress", "0000:3b:00.0", 1, 1, 0},
    {"PciAddressWithoutFunction", "0000:3b:00", 1, 0, 0},
    {"ProcessDirectory", "1234", 1, 0, 1},
    {"LeadingZero", "0123", 1, 0, 0},
    {"Name", "eth0", 1, 0, 0},
};

class EntryFilter : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(EntryFilter, KeepsTheEntriesOfItsKind)
{
    const FilterCase& c = GetParam();
    // Zeroed first: with the copy limited to one byte less than the array, the last byte stays NUL
    // even for a name that fills it.
    dirent entry{};
    std::strncpy(entry.d_name, c.entry, sizeof(entry.d_name) - 1);
    EXPECT_EQ(file_select(&entry) != 0, c.file != 0);
    EXPECT_EQ(pci_select(&entry) != 0, c.pci != 0);
    EXPECT_EQ(proc_select(&entry) != 0, c.proc != 0);
}

INSTANTIATE_TEST_SUITE_P(Names, EntryFilter, ::testing::ValuesIn(kFilterCases), CaseName());

// This filter depends on more than the name: it looks up addr_len below /sys/class/net for the
// entry and keeps it only when the number is 6.
TEST(EntryFilter, EthernetKeepsSixByteAddressesOnly)
{
    kyvtest::writeHostFile("/sys/class/net/vmnic0/addr_len", "6\n");
    kyvtest::writeHostFile("/sys/class/net/ib0/addr_len", "20\n");
    kyvtest::writeHostFile("/sys/class/net/bad/addr_len", "six\n");
    kyvtest::makeHostDirectory("/sys/class/net/none");
    // Three ways to have no usable length are covered: "bad" has text instead of a number, "none"
    // has a directory without addr_len, and "missing" has no directory. Each must be dropped, not
    // kept by default.
    const std::vector<std::pair<std::string, int>> expected = {{"vmnic0", 1},  {"ib0", 0}, {"bad", 0}, {"none", 0},
                                                               {"missing", 0}, {".", 0},   {"..", 0}};
    for (const auto& [name, keep] : expected)
    {
        dirent entry{};
        std::strncpy(entry.d_name, name.c_str(), sizeof(entry.d_name) - 1);
        EXPECT_EQ(enet_select(&entry) != 0, keep != 0) << name;
    }
}

// ---- Whole files and lines ------------------------------------------------------------
struct FileCase
{
    const char* name;
    std::string content;
    // Only lines closed by a line feed are listed, without that line feed.
    std::vector<std::string> lines;
};

// A last line without a line feed is left out, so "one\ntwo" gives just "one", while two bare line
// feeds give two empty lines. A NUL inside a line hides the rest of that line but not the next
// one. The long cases hold 4096 and 10193 bytes with their line feeds, to check the edges between
// reads.
const FileCase kFileCases[] = {
    {"TwoEndedLines", "one\ntwo\n", {"one", "two"}},
    {"LastLineNotEnded", "one\ntwo", {"one"}},
    {"NoLineFeed", "one", {}},
    {"Empty", "", {}},
    {"EmptyLines", "\n\n", {"", ""}},
    {"NulInsideALine", std::string("a\0b\nc\n", 6), {"a", "c"}},
    {"ExactlyOneRead", std::string(4095, 'r') + "\n", {std::string(4095, 'r')}},
    {"SeveralReads",
     std::string(5000, 's') + "\n" + std::string(5191, 't') + "\n",
     {std::string(5000, 's'), std::string(5191, 't')}},
};

class WholeFile : public ::testing::TestWithParam<FileCase>
{
};

// The length counts file bytes only; the two NULs lie after it, at data[length] and data[length +
// 1], and are there for an empty file as well.
TEST_P(WholeFile, HoldsTheDataAndTwoNuls)
{
    const FileCase& c = GetParam();
    kyvtest::writeHostFile(kAttribute, c.content);
    Owned<KYV_FILE_BLOCK> block(ReadFile(kAttribute.c_str()));
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->length, c.content.size());
    EXPECT_EQ(std::string(block->data, block->length), c.content);
    EXPECT_EQ(block->data[block->length], '\0');
    EXPECT_EQ(block->data[block->length + 1], '\0');
}

TEST_P(WholeFile, SplitsIntoLines)
{
    const FileCase& c = GetParam();
    kyvtest::writeHostFile(kAttribute, c.content);
    Owned<KYV_FILE_LINES> table(ReadFileLines(kAttribute.c_str()));
    ASSERT_NE(table, nullptr);
    // The table and the file block are separate allocations, and the line pointers lead into the
    // block. The block therefore gets its own owner, and must stay alive while the lines are read.
    Owned<KYV_FILE_BLOCK> block(table->file);
    std::vector<std::string> lines;
    for (std::uint32_t i = 0; i < table->count; ++i)
    {
        EXPECT_GE(table->line[i], block->data);
        EXPECT_LE(table->line[i], block->data + block->length);
        // Copies up to the first NUL. That this gives single lines shows that ReadFileLines has
        // put a NUL in place of each line feed.
        lines.emplace_back(table->line[i]);
    }
    EXPECT_EQ(lines, c.lines);
}

INSTANTIATE_TEST_SUITE_P(Files, WholeFile, ::testing::ValuesIn(kFileCases), CaseName());

TEST(WholeFile, MissingFileOrNullPathGivesNull)
{
    EXPECT_EQ(ReadFile(kAttribute.c_str()), nullptr);
    EXPECT_EQ(ReadFile(nullptr), nullptr);
    EXPECT_EQ(ReadFileLines(kAttribute.c_str()), nullptr);
}

// ---- Uptime ----------------------------------------------------------------------------
struct UptimeCase
{
    const char* name;
    Content content;
    unsigned long long expected;
};

// The first number of the file times 100: 12345.67 becomes 1234567. Anything that does not fit the
// form gives 0, and this includes a number without a fraction, so "12" is not read as 1200.
const UptimeCase kUptimeCases[] = {
    {"SecondsAndHundredths", file("12345.67 54321.00\n"), 1234567},
    // 289 days: past what a 32-bit long holds in hundredths.
    {"PastThirtyTwoBits", file("25000000.50 1.00\n"), 2500000050ULL},
    {"NoFraction", file("12\n"), 0},
    {"Negative", file("-5.00 1.00\n"), 0},
    {"Garbage", file("up a while\n"), 0},
    {"Missing", kMissing, 0},
};

class Uptime : public ::testing::TestWithParam<UptimeCase>
{
};

TEST_P(Uptime, InHundredthsOfASecond)
{
    const UptimeCase& c = GetParam();
    // Does not use place(), as uptime() takes no path and reads a fixed file.
    if (c.content.present)
    {
        kyvtest::writeHostFile("/proc/uptime", c.content.text);
    }
    EXPECT_EQ(uptime(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Files, Uptime, ::testing::ValuesIn(kUptimeCases), CaseName());

// ---- Elapsed time -------------------------------------------------------------------------
long long microsecondsBetween(const timeval& later, const timeval& earlier)
{
    // The seconds are widened before the multiplication, and the microsecond part may be negative.
    // From 8 s 999999 to 10 s 200000 it gives 2000000 - 799999 = 1200001.
    return (static_cast<long long>(later.tv_sec) - earlier.tv_sec) * 1000000LL + (later.tv_usec - earlier.tv_usec);
}

TEST(ElapsedTime, MeasuresFromThePreviousReadingAndMovesIt)
{
    struct etime record
    {
    };
    ASSERT_EQ(init_etime(&record), 0);
    // A reference 1.5 s back whose microseconds exceed the clock's, so the
    // difference borrows a second.
    record.previous.tv_sec -= 2;
    // No clock reading has a larger microsecond part. Even if the next reading came at once, at
    // the very start of a second, it would be 1.000001 s later, hence the lower bound of 1000 ms
    // below.
    record.previous.tv_usec = 999999;
    // Saved before the call, because get_etime overwrites previous with the new reading and the
    // expected difference could no longer be computed.
    timeval reference = record.previous;

    std::int32_t milliseconds = get_etime(&record);
    // Both sides drop the part below a millisecond: 1200001 microseconds count as 1200.
    EXPECT_EQ(milliseconds, microsecondsBetween(record.current, reference) / 1000);
    EXPECT_GE(milliseconds, 1000);
    EXPECT_EQ(record.previous.tv_sec, record.current.tv_sec);
    EXPECT_EQ(record.previous.tv_usec, record.current.tv_usec);

    reference = record.previous;
    std::int32_t microseconds = get_uetime(&record);
    EXPECT_EQ(microseconds, microsecondsBetween(record.current, reference)) << "measured from the last call";
    EXPECT_GE(microseconds, 0);
    EXPECT_EQ(get_etime(nullptr), 0);
    EXPECT_EQ(init_etime(nullptr), -1);
}

// ---- Network port ----------------------------------------------------------------------------
const std::string kDevices = "/sys/devices/pci0000:00";

// An interface below a PCI function, with its class link.
void interfaceOf(const std::string& function, const std::string& name)
{
    // The links below are relative to the directory that holds them. From net/<name>, three steps
    // up lead to the parent of the function; from /sys/class/net, two steps up lead to /sys.
    std::string net = kDevices + "/" + function + "/net/" + name;
    kyvtest::writeHostFile(net + "/addr_len", "6\n");
    kyvtest::makeHostLink(net + "/device", "../../../" + function);
    kyvtest::makeHostLink("/sys/class/net/" + name, "../../devices/pci0000:00/" + function + "/net/" + name);
}

struct PortCase
{
    const char* name;
    const char* interface;
    int port;
};

// Where interfaces share a function, the place among them counts, so vmnic1 is port 2 although its
// function is 0. An interface alone on its device takes the function digit plus one, so vmnic2 on
// function 1 is also port 2. A function that is not a digit gives 1, and an interface that its
// device does not list gives -1.
const PortCase kPortCases[] = {
    {"FirstOfTwoOnFunctionZero", "vmnic0", 1}, {"SecondOfTwoOnOneFunction", "vmnic1", 2},
    {"OnlyOneOnFunctionOne", "vmnic2", 2},     {"FunctionDigitNotADigit", "vmnic3", 1},
    {"NotListedByItsDevice", "vmnic4", -1},    {"UnknownInterface", "vmnic9", -1},
};

class NicPort : public ::testing::TestWithParam<PortCase>
{
};

TEST_P(NicPort, FromTheDevicesInterfacesAndFunction)
{
    // The full set is built for every case, since a port depends on the other interfaces of the
    // same device.
    interfaceOf("0000:3b:00.0", "vmnic0");
    interfaceOf("0000:3b:00.0", "vmnic1");
    interfaceOf("0000:3b:00.1", "vmnic2");
    interfaceOf("0000:3b:00.x", "vmnic3");
    // vmnic4's device lists only another interface.
    kyvtest::writeHostFile(kDevices + "/0000:5e:00.0/net/other/addr_len", "6\n");
    // Built by hand, because interfaceOf would also list vmnic4 below its device, and the missing
    // entry is the point of the case.
    kyvtest::makeHostDirectory("/sys/class/net/vmnic4");
    kyvtest::makeHostLink("/sys/class/net/vmnic4/device", "../../../devices/pci0000:00/0000:5e:00.0");

    const PortCase& c = GetParam();
    EXPECT_EQ(get_nic_port(c.interface), c.port);
}

INSTANTIATE_TEST_SUITE_P(Interfaces, NicPort, ::testing::ValuesIn(kPortCases), CaseName());
} // namespace
