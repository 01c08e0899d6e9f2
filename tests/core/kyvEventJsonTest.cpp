/*
 * Checks the exact JSON text built for an event, the fields that the three event constructors
 * fill, and which event ids count as pre-push. Each table row holds a ready event, the address
 * passed along with it and the text expected back; the parameterized test puts a shared head
 * before that text and compares whole strings. A change in member order, spacing or escaping
 * therefore fails a row just as a wrong value does.
 */
#include "core/kyvEventHandler.h"

#include <gtest/gtest.h>
#include <ostream>

namespace
{
struct EventJsonCase
{
    const char* name;
    kyvEvent event;
    // An empty address leaves IPv4Addresses out of the text; a filled one becomes a one-element
    // array.
    const char* address;
    // Begins with the id number that completes kHead and runs to the closing brace, so the two
    // join into one whole object.
    const char* expected;
};

// Test names and failure messages show the case by its name.
void PrintTo(const EventJsonCase& item, std::ostream* out)
{
    *out << item.name;
}

Json::Value object(const char* member, const char* value)
{
    Json::Value result(Json::objectValue);
    result[member] = value;
    return result;
}

// One head fits all rows because members come out in name order, and "ID" sorts before
// "IPv4Addresses" (D before P). A new row must therefore use this same event time.
const char kHead[] = R"({"EventTime":"2026-03-04 05:06:07","HostName":"esx01","ID":)";

// Module name, service flag and part number have no member in the text: the first row sets SASHBA,
// true and P1, and its expected string holds none of them. Null variable data drops the member,
// while an empty object stays as "VariableData":{}.
const EventJsonCase kCases[] = {
    {"LocationAndData",
     kyvEvent(1201, "0A1B2C3D4E5F6071", "SASHBA", true, "2026-03-04 05:06:07", "P1", object("State", "Failed"), "KYV"),
     "10.1.2.3",
     R"(1201,"IPv4Addresses":[{"Address":"10.1.2.3"}],"OSType":104,"OSVersion":"7.0.3",)"
     R"("PhysicalLocation":"0A1B2C3D4E5F6071","Source":"KYV","VariableData":{"State":"Failed"}})"},
    {"NotApplicable", kyvEvent(356, "NotApplicable", "Host", false, "2026-03-04 05:06:07", "Not-Available", "KYV-CLI"),
     "10.1.2.3",
     R"(356,"IPv4Addresses":[{"Address":"10.1.2.3"}],"OSType":104,"OSVersion":"7.0.3","Source":"KYV-CLI"})"},
    {"NotAvailableWithBlank", kyvEvent(434, "Not Available", "KYV", false, "2026-03-04 05:06:07", "", "KYV"), "",
     R"(434,"OSType":104,"OSVersion":"7.0.3","Source":"KYV"})"},
    {"NotApplicableWithBlank", kyvEvent(434, "Not Applicable", "KYV", false, "2026-03-04 05:06:07", "", "KYV"), "",
     R"(434,"OSType":104,"OSVersion":"7.0.3","Source":"KYV"})"},
    {"NotAvailable", kyvEvent(434, "NotAvailable", "KYV", false, "2026-03-04 05:06:07", "", "KYV"), "",
     R"(434,"OSType":104,"OSVersion":"7.0.3","Source":"KYV"})"},
    {"EmptyLocation", kyvEvent(434, "", "KYV", false, "2026-03-04 05:06:07", "", "KYV"), "",
     R"(434,"OSType":104,"OSVersion":"7.0.3","Source":"KYV"})"},
    // Only the four exact texts count as absent.
    {"OtherCase", kyvEvent(435, "notapplicable", "KYV", false, "2026-03-04 05:06:07", "", "KYV"), "",
     R"(435,"OSType":104,"OSVersion":"7.0.3","PhysicalLocation":"notapplicable","Source":"KYV"})"},
    {"Hyphenated", kyvEvent(435, "Not-Available", "KYV", false, "2026-03-04 05:06:07", "", "KYV"), "",
     R"(435,"OSType":104,"OSVersion":"7.0.3","PhysicalLocation":"Not-Available","Source":"KYV"})"},
    {"AllF", kyvEvent(435, "FFFFFFFFFFFFFFFF", "KYV", false, "2026-03-04 05:06:07", "", "KYV"), "",
     R"(435,"OSType":104,"OSVersion":"7.0.3","PhysicalLocation":"FFFFFFFFFFFFFFFF","Source":"KYV"})"},
    // Variable data without a location: the second constructor.
    {"EmptyObjectData", kyvEvent(1441, "Host", false, "2026-03-04 05:06:07", Json::Value(Json::objectValue), "KYV"), "",
     R"(1441,"OSType":104,"OSVersion":"7.0.3","Source":"KYV","VariableData":{}})"},
    {"NullData", kyvEvent(1441, "Host", false, "2026-03-04 05:06:07", Json::Value(), "KYV"), "",
     R"(1441,"OSType":104,"OSVersion":"7.0.3","Source":"KYV"})"},
    {"TextNeedsEscapes", kyvEvent(7, "a\"b", "M", false, "2026-03-04 05:06:07", "", "K\\V"), "",
     R"(7,"OSType":104,"OSVersion":"7.0.3","PhysicalLocation":"a\"b","Source":"K\\V"})"},
};

class EventJson : public ::testing::TestWithParam<EventJsonCase>
{
};

TEST_P(EventJson, IsTheExactCompactText)
{
    const EventJsonCase& c = GetParam();
    EXPECT_EQ(kyvEventHandler::createEventJsonString(c.event, "esx01", "7.0.3", 104, c.address),
              std::string(kHead) + c.expected);
}

// GoogleTest accepts only unique names made of letters, digits and underscores here, which limits
// what a row may be called.
INSTANTIATE_TEST_SUITE_P(Events, EventJson, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EventJsonCase>& item) { return item.param.name; });

TEST(Event, ConstructorsFillTheirFields)
{
    // The texts all differ, so two swapped arguments would show. Without a data argument the
    // variable data must stay null, the state in which the JSON omits it.
    kyvEvent first(1, "LOC", "FCHBA", true, "T", "PN", "SRC");
    EXPECT_EQ(first.getEventID(), 1);
    EXPECT_EQ(first.getPhyLoc(), "LOC");
    EXPECT_EQ(first.getModuleName(), "FCHBA");
    EXPECT_TRUE(first.getisServiceEvent());
    EXPECT_EQ(first.getEventTime(), "T");
    EXPECT_EQ(first.getPartNum(), "PN");
    EXPECT_EQ(first.getSource(), "SRC");
    EXPECT_TRUE(first.getVariableData().isNull());

    // This form takes no location and no part number; both must read back as empty strings.
    kyvEvent second(2, "Host", false, "T", object("k", "v"), "SRC");
    EXPECT_EQ(second.getPhyLoc(), "");
    EXPECT_EQ(second.getPartNum(), "");
    EXPECT_EQ(second.getModuleName(), "Host");
    EXPECT_EQ(second.getVariableData(), object("k", "v"));

    kyvEvent third(3, "LOC", "NVMeHBA", false, "T", "PN", object("k", "v"), "SRC");
    EXPECT_EQ(third.getPhyLoc(), "LOC");
    EXPECT_EQ(third.getPartNum(), "PN");
    EXPECT_EQ(third.getVariableData(), object("k", "v"));
}

TEST(Event, PrePushListHoldsExactlyTheTenIds)
{
    for (int id : {356, 359, 360, 434, 435, 1337, 1338, 1441, 1442, 1443})
    {
        EXPECT_TRUE(kyvEventHandler::isPrePushEvent(id)) << id;
    }
    // Mostly direct neighbours of the listed ids, so a range test in place of the list would fail:
    // 357 and 358 lie between 356 and 359 but do not count.
    for (int id : {0, -356, 355, 357, 358, 361, 433, 436, 1336, 1339, 1440, 1444})
    {
        EXPECT_FALSE(kyvEventHandler::isPrePushEvent(id)) << id;
    }
}
} // namespace
