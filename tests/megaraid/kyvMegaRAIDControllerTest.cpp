#include "kyvMegaRAIDTestHost.h"

#include "platform/kyvPhysLocFactory.h"
#include "platform/kyvPhysLocInterface.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

// The MegaRAID controller's record from the library cache, its health
// codes and hexadecimal texts, and its part in the class-wide registration.
namespace
{
// Four digits is a minimum width, not a limit: 113 is padded to 0x0071, while 65536 needs five
// digits and keeps them all as 0x10000.
TEST(MegaRAIDTexts, IntToHexPadsToFourDigitsAndShowsNegativesAs32Bits)
{
    const std::pair<int, const char*> cases[] = {
        {0, "0x0000"}, {113, "0x0071"}, {255, "0x00ff"}, {-1, "0xffffffff"}, {65536, "0x10000"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(int_to_hex(c.first), c.second) << c.first;
    }
}

// Only 1, 2 and 4 map to a definite health. Code 3 means unknown, and so does a value outside 1 to
// 4, such as 0, 5 or -1.
TEST(MegaRAIDTexts, HealthCodesOfTheLibraryCaches)
{
    const std::pair<int, KYV_RESOURCE_HEALTH> cases[] = {
        {1, KYV_HEALTH_OK},      {2, KYV_HEALTH_WARNING}, {3, KYV_HEALTH_UNKNOWN},  {4, KYV_HEALTH_CRITICAL},
        {0, KYV_HEALTH_UNKNOWN}, {5, KYV_HEALTH_UNKNOWN}, {-1, KYV_HEALTH_UNKNOWN},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(kyvMegaRAIDController::getHealthEnum(c.first), c.second) << c.first;
    }
}

struct RecordCase
{
    const char* name;
    mrtest::Controller listed;
    unsigned ctrlId; // the controller object's id
    const char* model;
    // Empty when the board is matched by its chipset alone, since no exact part is then known.
    const char* partNumber;
    const char* description;
    const char* protocol; // the cache's: a 9560 also speaks NVMe
};

// GoogleTest finds this overload through the argument's type and prints the row's name instead of
// the raw bytes of the struct.
void PrintTo(const RecordCase& item, std::ostream* out)
{
    *out << item.name;
}

// Each controller built here has id 3, so a test that lists a second one must change its id.
// Firmware keeps the default of the struct.
mrtest::Controller listed(const char* serial, const char* pci, unsigned device, unsigned subdevice)
{
    mrtest::Controller c;
    c.id = 3;
    c.serial = serial;
    c.pci = pci;
    c.device = device;
    c.subdevice = subdevice;
    return c;
}

// The first row matches on device and subdevice and gets a part number. The second, 0x005D with
// 0x0A5D, falls back to the chipset's general model. The third has a slot without a location
// label, so its description ends after the PCI address.
const RecordCase kRecords[] = {
    {"ExactBoardInASlotWithGeoID", listed("SK17", mrtest::kSlot03, 0x10E2, 0x4010), 3,
     "Example MegaRAID 9560 8-port adapter (placeholder)", "EXAMPLE-HBA-P05", "PCI 0000:17:00.0 r001u05p1i03",
     "SAS/SATA/NVMe"},
    {"AnyBoardOfItsChipset", listed("SK65", mrtest::kSlot08, 0x005D, 0x0A5D), 3,
     "Example MegaRAID 12Gb SAS controller (placeholder)", "", "PCI 0000:65:00.0 r001u05p2i08", "SAS/SATA"},
    {"SlotWithoutGeoID", listed("SKB1", mrtest::kNoGeoID, 0x005D, 0x5D01), 3,
     "Example MegaRAID 12Gb SAS controller (placeholder)", "", "PCI 0000:b1:00.0", "SAS/SATA"},
};

class MegaRAIDRecord : public ::testing::TestWithParam<RecordCase>
{
};

TEST_P(MegaRAIDRecord, ComesFromTheLibraryCacheRunningAndOK)
{
    const RecordCase& c = GetParam();
    mrtest::writeServer();
    mrtest::writeLibrary({c.listed});
    kyvMegaRAIDController* controller = new kyvMegaRAIDController();
    controller->setCtrlId(c.ctrlId);
    kyvStorageControllerInfo record;
    ASSERT_EQ(controller->discoverInventory(record), 0);
    // The object's id decides whether it has a cache entry; with 3 on both sides the listed values
    // are expected.
    const bool cached = c.ctrlId == c.listed.id;
    EXPECT_EQ(record.getSerialNumber(), cached ? c.listed.serial : "");
    EXPECT_EQ(record.getFirmwareVersion(), cached ? c.listed.firmware : "");
    EXPECT_EQ(record.getProtocol(), c.protocol);
    // The device number fills the upper 16 bits and 0x1000 the lower, so 0x10E2 gives 0x10E21000.
    // The board id is built the same way from the subdevice.
    unsigned chipset = cached ? (c.listed.device << 16 | 0x1000u) : 0u;
    unsigned board = cached ? (c.listed.subdevice << 16 | 0x1000u) : 0u;
    EXPECT_EQ(controller->getChipsetID(), chipset);
    EXPECT_EQ(record.getChipsetID(), chipset);
    EXPECT_EQ(record.getBoardID(), board);
    EXPECT_EQ(record.getModel(), c.model);
    EXPECT_EQ(record.getPartNumber(), c.partNumber);
    EXPECT_EQ(record.getDescription(), c.description);
    EXPECT_EQ(controller->getPciLocation(), cached ? c.listed.pci : "");
    // The length is 16 characters even for the row whose slot has no location label.
    EXPECT_EQ(record.getPhysicalLocation().size(), 16u);
    EXPECT_EQ(record.getState(), KYV_STATE_RUNNING);
    EXPECT_EQ(record.getHealth(), KYV_HEALTH_OK);
    EXPECT_EQ(record.getEventState(), KYV_STATE_RUNNING);
    EXPECT_EQ(record.getEventHealth(), KYV_HEALTH_OK);
    EXPECT_EQ(kyvMegaRAIDController::totalLSICtrls.load(), 1u);
    EXPECT_EQ(controller->getFamilyFlags(), kyvMegaRAIDController::kFamilyFlags);
    // Every discovery rebuilds the whole cache first.
    int lists = kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdGetCtrlList);
    // A second discovery on the same object must send exactly one more list command, which shows
    // that the cached answer is not reused.
    ASSERT_EQ(controller->discoverInventory(record), 0);
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdGetCtrlList), lists + 1);
    EXPECT_TRUE(kyvtest::logContains("Refreshing LSI cache during claim processing."));
    controller->dropReference();
}

INSTANTIATE_TEST_SUITE_P(Boards, MegaRAIDRecord, ::testing::ValuesIn(kRecords),
                         [](const ::testing::TestParamInfo<RecordCase>& param) { return param.param.name; });

// A controller the library stopped listing after the factory's pass (it
// goes at the next one), or one that went while the cache was read so that
// it gave no serial number, is reported as it was last known for that
// build, not as a controller without serial, model or place.
TEST(MegaRAIDRecord, AControllerGoneFromTheCacheKeepsItsRecord)
{
    mrtest::Controller other = listed("SK65", mrtest::kSlot08, 0x005D, 0x0A5D);
    // With the only listed entry at id 4, the object with id 3 finds no entry at all. The other
    // case keeps id 3 but has an empty serial number.
    other.id = 4;
    const struct
    {
        const char* name;
        mrtest::Controller listedAfter;
    } kGone[] = {
        {"AnotherListed", other},
        {"ListedWithoutSerial", listed("", mrtest::kSlot03, 0x10E2, 0x4010)},
    };
    for (const auto& gone : kGone)
    {
        SCOPED_TRACE(gone.name);
        mrtest::writeServer();
        mrtest::writeLibrary({listed("SK17", mrtest::kSlot03, 0x10E2, 0x4010)});
        kyvMegaRAIDController* controller = new kyvMegaRAIDController();
        controller->setCtrlId(3);
        kyvStorageControllerInfo before;
        ASSERT_EQ(controller->discoverInventory(before), 0);
        ASSERT_EQ(before.getSerialNumber(), "SK17");

        // Both rounds log the same text, so the count is taken just before the change and compared
        // with one more afterwards.
        const int kept = kyvtest::logCount("Controller 3 [SN SK17] is not in the library's cache or gave no serial "
                                           "number: its record is kept.");
        mrtest::writeLibrary({gone.listedAfter});
        kyvStorageControllerInfo after;
        ASSERT_EQ(controller->discoverInventory(after), 0);
        // Comparing both data blocks whole also catches a changed field that has no check of its
        // own below.
        EXPECT_EQ(after.getVariableData(), before.getVariableData());
        EXPECT_EQ(after.getInventoryData(), before.getInventoryData());
        EXPECT_EQ(after.getSerialNumber(), "SK17");
        EXPECT_EQ(after.getDescription(), "PCI 0000:17:00.0 r001u05p1i03");
        EXPECT_EQ(controller->getPciLocation(), mrtest::kSlot03);
        EXPECT_EQ(controller->getChipsetID(), 0x10E21000u);
        EXPECT_EQ(kyvtest::logCount("Controller 3 [SN SK17] is not in the library's cache or gave no serial number: "
                                    "its record is kept."),
                  kept + 1);
        controller->dropReference();
    }
}

TEST(MegaRAIDRecord, PhysicalLocationIsTheSlotsCode)
{
    mrtest::writeServer();
    mrtest::writeLibrary({listed("SK17", mrtest::kSlot03, 0x10E2, 0x4010)});
    kyvMegaRAIDController* controller = new kyvMegaRAIDController();
    controller->setCtrlId(3);
    kyvStorageControllerInfo record;
    ASSERT_EQ(controller->discoverInventory(record), 0);
    std::string slotCode = kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForIOSlot(mrtest::kSlot03);
    // Sixteen F digits stand for an unknown location; ruling them out first keeps two failed
    // lookups from passing as equal.
    EXPECT_NE(slotCode, "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(record.getPhysicalLocation(), slotCode);
    controller->dropReference();
}

TEST(MegaRAIDEvents, OneRegistrationOnceTheLibraryIsLoadedForEveryController)
{
    mrtest::writeServer();
    mrtest::Controller second = listed("SK65", mrtest::kSlot08, 0x005D, 0x0A5D);
    second.id = 4;
    mrtest::writeLibrary({listed("SK17", mrtest::kSlot03, 0x10E2, 0x4010), second});
    auto* first = new kyvMegaRAIDController();
    first->setCtrlId(3);
    auto* other = new kyvMegaRAIDController();
    other->setCtrlId(4);

    // Not yet loaded through a controller: nothing is registered.
    EXPECT_TRUE(first->enableEvents());
    EXPECT_FALSE(first->isEventsEnabled());
    EXPECT_EQ(mrtest::registrations(), 0);

    kyvStorageControllerInfo record;
    ASSERT_EQ(first->discoverInventory(record), 0);
    EXPECT_TRUE(first->enableEvents());
    // The first call already registered for both controllers, so this one succeeds without a
    // second registration and the count stays at 1.
    EXPECT_TRUE(other->enableEvents());
    EXPECT_TRUE(first->isEventsEnabled());
    EXPECT_TRUE(other->isEventsEnabled());
    EXPECT_EQ(mrtest::registrations(), 1);
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [2] LSI MR controllers."));

    // Controller 4 never ran its own discovery, yet its events must arrive through the shared
    // registration.
    mrtest::expectEventsOf(4);
    kyvMegaRAIDController::retireEventRegistration();
    EXPECT_FALSE(first->isEventsEnabled());
    first->dropReference();
    other->dropReference();
}
} // namespace
