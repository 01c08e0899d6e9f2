/*
 * Checks the text helpers of kyvUtils: joining tool output into one line of fields, regex lookups
 * in such a line, trimming, cutting between markers, finding a line in a file and error texts.
 * Most tests are tables of inputs and expected results run through a kyvUtils object. Joining and
 * lookup belong together: a field comes out as " ,Key: value", and most lookup patterns start at
 * that comma. Where an empty result can have several reasons, the captured log tells them apart.
 */
#include "common/kyvUtils.h"
#include "support/kyvTestSupport.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <syslog.h>

namespace
{
// What the regex library says about a pattern that does not compile.
std::string compileError(const std::string& pattern)
{
    // Meant for a pattern that regcomp refuses: the failed call leaves nothing to free, and
    // regerror needs its code and regex to name the cause. Taking the text from the library keeps
    // the expectation independent of its wording.
    regex_t regex;
    int code = regcomp(&regex, pattern.c_str(), REG_EXTENDED);
    char text[256];
    regerror(code, &regex, text, sizeof(text));
    return "Error Compiling Regex, Return Value: " + std::to_string(code) + ", Error Info: " + text;
}

struct JoinCase
{
    const char* name;
    std::vector<std::string> lines;
    std::string joined;
};

// A field is " ,", the key, ": " and the value, so "Serial Number:ABC123" becomes " ,Serial
// Number: ABC123". Without a colon there is no key, but the blank before the value stays. A line
// of blanks still gives " , ", so no line is dropped.
const JoinCase kJoinCases[] = {
    {"empty", {}, ""},
    {"tool lines", {"   Vendor ID: 0x8086\n", "   Device ID: 0x0a54\n"}, " ,Vendor ID: 0x8086 ,Device ID: 0x0a54"},
    {"no blank after colon and no colon",
     {"   Address: 0000:3b:00.0", "Serial Number:ABC123", "no colon here"},
     " ,Address: 0000:3b:00.0 ,Serial Number: ABC123 , no colon here"},
    {"blank line", {"    \n"}, " , "},
    {"newline only stays", {"\n"}, " , \n"},
    {"only the first colon splits", {"Time: 12:30:00"}, " ,Time: 12:30:00"},
    {"empty value", {"Firmware Revision:   \n"}, " ,Firmware Revision: "},
    {"leading tab kept", {"\tKey: v"}, " ,\tKey: v"},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// JoinCase; without it a failing case is printed as raw bytes.
void PrintTo(const JoinCase& c, std::ostream* out)
{
    *out << c.name;
}

class JoinOutput : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(JoinOutput, GivesOneFieldPerLine)
{
    kyvUtils utils;
    EXPECT_EQ(utils.parseEsxiCommandOutputAsCsv(GetParam().lines), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(Lines, JoinOutput, ::testing::ValuesIn(kJoinCases),
                         [](const ::testing::TestParamInfo<JoinCase>& param) {
                             std::string name = param.param.name;
                             for (char& c : name)
                             {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "tool lines" becomes tool_lines; the names must still differ
                                 // afterwards. The cast keeps isalnum defined for negative
                                 // characters.
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name;
                         });

struct LookupCase
{
    std::string text;
    std::string pattern;
    std::string value;
    // The log line that explains an empty value, if any.
    int priority;
    // Empty means that the row does not check the log, and priority is then unused.
    std::string logged;
};

TEST(RegexLookup, TakesTheValueAfterTheKeyOfTheFirstMatch)
{
    const std::string fields = " ,Model Number: X9 ,Serial Number: ABC123 ,Serial Number: LATER";
    const LookupCase cases[] = {
        {fields, ",Serial Number: \\S+", "ABC123", 0, ""},
        {fields, ",Model Number: [^,]+", "X9 ", 0, ""},
        {" ,Vendor ID: 0x8086 ,Device ID: 0x0a54", ",Vendor ID: 0x[A-Za-z0-9]{4}", "0x8086", 0, ""},
        {" ,Time: 12:30:00", ",Time: \\S+", "12:30:00", 0, ""},
        {fields, ",Firmware Revision: \\S+", "", LOG_DEBUG, "Error detecting valueType : No match"},
        {fields, ",Serial Number: (", "", LOG_WARNING, compileError(",Serial Number: (")},
        // A pattern is compiled once; asked again, it fails again with its text.
        {fields, ",Serial Number: (", "", LOG_WARNING, compileError(",Serial Number: (")},
        {"", ",Serial Number: \\S+", "", LOG_DEBUG, "Error detecting valueType : No match"},
        // Matches without a colon, or ending at it, have no value.
        {fields, "Model Number", "", LOG_WARNING, "Issue in identifying details from localcli output :  ,Model"},
        {fields, "X*", "", LOG_WARNING, "Issue in identifying details from localcli output"},
        {fields, ",Model Number:", "", LOG_WARNING, "Issue in identifying details from localcli output"},
        {" ,Key: ", ",Key: ", "", 0, ""},
    };
    for (const LookupCase& c : cases)
    {
        // With an old log, a line from an earlier row could satisfy this one. The object is new
        // too, so the repeated bad pattern shows that a second object also gets the full error
        // text.
        kyvtest::clearLog();
        kyvUtils utils;
        EXPECT_EQ(utils.getValueByRegexFromLocalcli(c.text, c.pattern), c.value) << c.pattern;
        if (!c.logged.empty())
        {
            EXPECT_TRUE(kyvtest::logContainsAt(c.priority, c.logged)) << c.pattern;
        }
    }
}

// Once the pattern has compiled, the caller has to free the regex, whether or not it matched.
// After the failed compile of "[" there is nothing to free.
TEST(RegexLookup, FillsTheCallersMatchRecords)
{
    kyvUtils utils;
    regex_t regex;
    regmatch_t matches[3];
    ASSERT_TRUE(utils.executeRegexExpAndFetchOutput("slot r123u45", "r([0-9]{3})u([0-9]{2})", &regex, matches, 3));
    regfree(&regex);
    // Offsets count from 0 and an end is one past the last character: r stands at 5, the first
    // group fills 6 to 8 and ends at 9, the second fills 10 and 11.
    EXPECT_EQ(matches[0].rm_so, 5);
    EXPECT_EQ(matches[1].rm_so, 6);
    EXPECT_EQ(matches[1].rm_eo, 9);
    EXPECT_EQ(matches[2].rm_so, 10);
    EXPECT_EQ(matches[2].rm_eo, 12);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Regex execution is successful"));

    // Stands for an offset left from an earlier match; the next call has to clear it although
    // nothing matches.
    matches[0].rm_so = 7;
    EXPECT_FALSE(utils.executeRegexExpAndFetchOutput("slot", "r([0-9]{3})", &regex, matches, 3));
    regfree(&regex);
    EXPECT_EQ(matches[0].rm_so, 0);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Error detecting match : No match"));

    EXPECT_FALSE(utils.executeRegexExpAndFetchOutput("slot", "[", &regex, matches, 3));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, compileError("[")));
    EXPECT_EQ(matches[1].rm_so, 0);
    EXPECT_EQ(matches[1].rm_eo, 0);
}

// The trailing cut stops at the first character, which then goes only if it is a blank: "\n"
// stays, while " \r\n\v\f" ends up empty. The row with a NUL shows that the string's length
// counts, not a terminator.
TEST(TextTrim, CutsTrailingWhiteSpaceAndLeadingBlanks)
{
    const std::pair<std::string, std::string> cases[] = {
        {"  abc \n", "abc"}, {"\tabc", "\tabc"},
        {"   ", ""},         {"\t", "\t"},
        {"\t  ", "\t"},      {"", ""},
        {" ", ""},           {"\n", "\n"},
        {" \r\n\v\f", ""},   {"a b  c", "a b  c"},
        {"  x", "x"},        {std::string("a\0 ", 3), std::string("a\0", 2)},
    };
    kyvUtils utils;
    for (const auto& c : cases)
    {
        std::string output = "stale";
        utils.trimLeadingTrailingSpaces(c.first, output);
        EXPECT_EQ(output, c.second) << "[" << c.first << "]";
    }
}

TEST(TextCut, TakesThePartBetweenTheMarkers)
{
    struct Case
    {
        std::string start, end, text, cut;
    };
    // A missing start marker means from the beginning, a missing end marker to the end. The end is
    // looked for after the start, so "a]b[c" gives "c". An empty end marker after "[" takes the
    // rest, but two empty markers give nothing.
    const Case cases[] = {
        {"[", "]", "a[b]c", "b"}, {"[", "]", "ab]", "ab"}, {"[", "]", "a[bc", "bc"},       {"[", "]", "a]b[c", "c"},
        {"[", "]", "", ""},       {"[", "]", "[]", ""},    {"<<", ">>", "x<<yy>>z", "yy"}, {"[", "]", "a[b", "b"},
        {"", "", "abc", ""},      {"[", "", "a[bc", "bc"},
    };
    kyvUtils utils;
    for (const Case& c : cases)
    {
        EXPECT_EQ(utils.getSubStr(c.start, c.end, c.text), c.cut) << c.text;
    }
}

TEST(FileLine, FirstLineHoldingThePattern)
{
    kyvtest::writeHostFile("/tmp/list.txt", "alpha one\nbeta two\nbeta three\nlast gamma");
    const std::string path = kyvtest::hostPath("/tmp/list.txt");
    // Two lines hold "beta" and the earlier one wins; "gamma" is in a last line without a newline;
    // "Beta" fails because case counts.
    const std::pair<std::string, std::string> cases[] = {
        {"beta", "beta two"},
        {"gamma", "last gamma"},
        {"alpha one", "alpha one"},
        {"Beta", ""},
    };
    kyvUtils utils;
    for (const auto& c : cases)
    {
        EXPECT_EQ(utils.getLineFromFile(path, c.first), c.second) << c.first;
    }
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "The string pattern : Beta not found in the file : " + path));
}

TEST(FileLine, UnreadableFileGivesEmptyTextAndTheReason)
{
    kyvUtils utils;
    const std::string path = kyvtest::hostPath("/tmp/missing.txt");
    EXPECT_EQ(utils.getLineFromFile(path, "x"), "");
    EXPECT_TRUE(
        kyvtest::logContainsAt(LOG_DEBUG, "Unable to open the file : " + path + ", error : No such file or directory"));
}

TEST(ErrorText, IsTheSystemsMessage)
{
    EXPECT_EQ(kyvUtils::getErrorDescription(ENOENT), "No such file or directory");
    EXPECT_EQ(kyvUtils::getErrorDescription(EACCES), "Permission denied");
    // A number without a message still gives text, here in glibc's wording.
    EXPECT_EQ(kyvUtils::getErrorDescription(99999), "Unknown error 99999");
}
} // namespace
