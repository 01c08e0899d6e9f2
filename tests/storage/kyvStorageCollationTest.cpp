/*
 * Checks how SASResourceManager::collateStorageEnclosures() joins enclosure segments into whole
 * enclosures and fills in box numbers and backplane locations. Each table row gives a platform
 * family, the segments as found and the enclosures expected from them. The parameterised test
 * starts a host of that family, turns the segments into records, collates them and compares the
 * results by position, then looks at the warning log. A separate test checks the form of a
 * location code itself, which the table test only compares with the location factory's answer.
 */
#include "platform/kyvPhysLocFactory.h"
#include "platform/physLocFixtures.h"
#include "resources/storage/SASResourceManager.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using namespace physlocfixture;

constexpr KYV_STORAGE_ENCLOSURE_TYPE kInternal = KYV_STORAGE_ENCLOSURE_INTERNAL;
constexpr KYV_STORAGE_ENCLOSURE_TYPE kExternal = KYV_STORAGE_ENCLOSURE_EXTERNAL;
// Serves the row where two segments agree in chassis, box and part number but have no serial
// numbers, and still stay apart because of the family.
constexpr const char kOtherPlatform[] = "3A7EPID07070002";

struct Segment
{
    const char* serial;
    const char* part;
    const char* model;
    int bays;
    // -1 means the box is not known yet. On kQz it is filled in from the model text where that
    // text is recognised; otherwise -1 is expected to remain.
    int box;
    const char* controller;
    KYV_STORAGE_ENCLOSURE_TYPE type;
};

struct Collated
{
    const char* serial;
    const char* part;
    int bays;
    // Number of input segments joined. Every input record starts at 1, so 2 means that two records
    // became one.
    int segments;
    int box;
};

struct CollationCase
{
    const char* name;
    std::string family;
    std::vector<Segment> segments;
    std::vector<Collated> collated;
    // With nullptr the test demands that no box number warning was logged at all.
    const char* warning;
};

// Failure messages show the case by its name.
void PrintTo(const CollationCase& item, std::ostream* out)
{
    *out << item.name;
}

// A joined enclosure keeps the identity of its first segment and adds up the bays: in
// EqualSerialsAddUp, 4 and 2 bays give 6 with part P1 and box 1. Without serials on kQz, a shared
// chassis is needed plus box 1 on both or equal part numbers, so boxes 3 and 4 with part P1 still
// join as box 3.
const CollationCase kCases[] = {
    {"EqualSerialsAddUp",
     kZelm1,
     {{"SN1", "P1", "Drive Cage", 4, 1, kAddIn, kInternal},
      {"SN1", "P2", "Drive Cage", 2, 2, kOtherChassis, kInternal}},
     {{"SN1", "P1", 6, 2, 1}},
     nullptr},
    {"DifferentSerialsNever",
     kQz,
     {{"SN1", "P1", "8 SFF Cage", 4, 1, kAddIn, kInternal}, {"SN2", "P1", "8 SFF Cage", 4, 1, kSameChassis, kInternal}},
     {{"SN1", "P1", 4, 1, 1}, {"SN2", "P1", 4, 1, 1}},
     nullptr},
    {"AnotherPlatformNeverWithoutSerials",
     kOtherPlatform,
     {{"", "P1", "8 SFF Cage", 4, 1, kAddIn, kInternal}, {"", "P1", "8 SFF Cage", 4, 1, kSameChassis, kInternal}},
     {{"", "P1", 4, 1, 1}, {"", "P1", 4, 1, 1}},
     nullptr},
    {"SecondFamilyNeverWithoutSerials",
     kZelm2,
     {{"", "P1", "8 SFF Cage", 4, 1, kAddIn, kInternal}, {"", "P1", "8 SFF Cage", 4, 1, kSameChassis, kInternal}},
     {{"", "P1", 4, 1, 1}, {"", "P1", 4, 1, 1}},
     nullptr},
    // The part numbers are not compared once the boxes match.
    {"BoxOneInOneChassis",
     kQz,
     {{"", "P1", "8 SFF Cage", 4, -1, kAddIn, kInternal}, {"", "P2", "8 SFF Cage", 4, 1, kSameChassis, kInternal}},
     {{"", "P1", 8, 2, 1}},
     nullptr},
    {"PartNumberInOneChassis",
     kQz,
     {{"", "P1", "Drive Cage", 4, 3, kAddIn, kInternal}, {"", "P1", "Drive Cage", 2, 4, kSameChassis, kInternal}},
     {{"", "P1", 6, 2, 3}},
     nullptr},
    {"DifferentChassisNever",
     kQz,
     {{"", "P1", "8 SFF Cage", 4, 1, kAddIn, kInternal}, {"", "P1", "8 SFF Cage", 4, 1, kOtherChassis, kInternal}},
     {{"", "P1", 4, 1, 1}, {"", "P1", 4, 1, 1}},
     nullptr},
    {"EightSffOverTwoSff",
     kQz,
     {{"", "", "2 SFF and 8 SFF Cage", 8, -1, kAddIn, kInternal}},
     {{"", "", 8, 1, 1}},
     nullptr},
    {"TwelveSffIsBoxTwo", kQz, {{"", "", "12 SFF Cage", 12, -1, kAddIn, kInternal}}, {{"", "", 12, 1, 2}}, nullptr},
    {"NeitherModelText",
     kQz,
     {{"", "", "LFF Cage", 4, -1, kAddIn, kInternal}},
     {{"", "", 4, 1, -1}},
     "Unable to determine box number. (Model: [LFF Cage], Bay count: [4])"},
    {"PresetBoxKept", kQz, {{"", "", "8 SFF Cage", 8, 2, kAddIn, kInternal}}, {{"", "", 8, 1, 2}}, nullptr},
    {"BoxOnlyFromTheModelOnTheFirstFamily",
     kZelm1,
     {{"", "", "8 SFF Cage", 8, -1, kAddIn, kInternal}},
     {{"", "", 8, 1, -1}},
     nullptr},
    {"TypeOtherThanOne",
     kQz,
     {{"", "P1", "8 SFF Shelf", 4, 1, kAddIn, kExternal}, {"", "P1", "8 SFF Shelf", 4, 1, kSameChassis, kExternal}},
     {{"", "P1", 4, 1, 1}, {"", "P1", 4, 1, 1}},
     nullptr},
    {"NoEnclosures", kQz, {}, {}, nullptr},
};

class Collation : public ::testing::TestWithParam<CollationCase>
{
};

TEST_P(Collation, JoinsTheSegmentsOfOneEnclosure)
{
    const CollationCase& item = GetParam();
    startHost(item.family);
    std::vector<kyvStorageEnclosureInfo> segments;
    for (const Segment& segment : item.segments)
    {
        kyvStorageEnclosureInfo record;
        record.setSerialNumber(segment.serial);
        record.setPartNumber(segment.part);
        record.setModel(segment.model);
        record.setBayCount(segment.bays);
        record.setBox(segment.box);
        record.setControllerPCILocation(segment.controller);
        record.setEnclosureType(segment.type);
        record.setSegmentCount(1);
        // A marker that shows who set the location: internal enclosures must have it replaced,
        // external ones must still carry it afterwards.
        record.setPhysicalLocation("as found");
        segments.push_back(record);
    }
    std::vector<kyvStorageEnclosureInfo> collated =
        SASResourceManager::collateStorageEnclosures(segments, kyvUtils::getPlatformFamily());
    // Must stop the test on a mismatch, because the loop below indexes the expected list with the
    // size of the actual one.
    ASSERT_EQ(collated.size(), item.collated.size());
    kyvPhysLocInterface* locations = kyvPhysLocFactory::getPhysLocInterface();
    for (std::size_t i = 0; i < collated.size(); ++i)
    {
        SCOPED_TRACE(i);
        const Collated& expected = item.collated[i];
        EXPECT_EQ(collated[i].getSerialNumber(), expected.serial);
        EXPECT_EQ(collated[i].getPartNumber(), expected.part);
        EXPECT_EQ(collated[i].getBayCount(), expected.bays);
        EXPECT_EQ(collated[i].getSegmentCount(), expected.segments);
        EXPECT_EQ(collated[i].getBox(), expected.box);
        if (collated[i].getEnclosureType() == kInternal)
        {
            // The expected location is worked out from the expected box, not the returned one, so
            // it also covers rows where the box stays -1.
            std::string backplane =
                locations->getPhysLocForChassisStorageBackplane(collated[i].getControllerPCILocation(), expected.box);
            EXPECT_EQ(collated[i].getPhysicalLocation(), backplane);
        }
        else
        {
            EXPECT_EQ(collated[i].getPhysicalLocation(), "as found");
        }
    }
    if (item.warning != nullptr)
    {
        EXPECT_EQ(kyvtest::logCount(item.warning), 1);
    }
    else
    {
        // Matches only the fixed start of the warning, so a warning for whichever model would fail
        // the row.
        EXPECT_FALSE(kyvtest::logContains("Unable to determine box number."));
    }
}

INSTANTIATE_TEST_SUITE_P(Storage, Collation, ::testing::ValuesIn(kCases), kyvtest::CaseName());

// The platform libraries give a backplane a real code on both families.
TEST(CollationLocations, ABoxOfTheFirstFamilyHasItsBackplaneCode)
{
    startHost(kQz);
    // Box, serial and part number are left unset here; the model text and the controller location
    // are what the expected code has to come from.
    kyvStorageEnclosureInfo segment;
    segment.setModel("8 SFF Cage");
    segment.setControllerPCILocation(kAddIn);
    segment.setEnclosureType(kInternal);
    std::vector<kyvStorageEnclosureInfo> collated =
        SASResourceManager::collateStorageEnclosures({segment}, kyvUtils::getPlatformFamily());
    ASSERT_EQ(collated.size(), 1u);
    EXPECT_EQ(collated[0].getPhysicalLocation().size(), 16u);
    // Sixteen F characters also have the right length, so the size check alone would not rule out
    // a location that is not available.
    EXPECT_NE(collated[0].getPhysicalLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(collated[0].getPhysicalLocation().substr(0, 2), "07");
}
} // namespace
