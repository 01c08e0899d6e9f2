/*
 * Feeds drive and volume events straight into the controller's analysis and compares its drive
 * list, the events raised and the log with expected rows. Each library-backed test first writes a
 * JSON fixture and builds the drive cache, because an insertion takes its new record from there
 * and not from the event. The hand-filled lists on the controller stand for what was known before
 * the event. The log is cleared in the fixture's set-up, so the counted lines belong to the test
 * alone.
 */
#include "common/smbiosFixtures.h"
#include "kyvMegaRAIDDriveVolumeFixture.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

// A drive put in, whose record comes from the stand-in library's drive
// cache; and the 9560 gate in front of every drive and volume rule. The
// program runs again with "DisableMegaRAID9560LoadingInspection" set
// (KYVTEST_INSPECTION_DISABLED).
namespace
{
using megaraidtest::kTail;
using megaraidtest::Seen;

// The two spaces before "location" belong to the text that is counted in the log, so they have to
// stay.
constexpr char kInserted[] = "KYV has realized that PD has been inserted to existing  location";

// The library's SAS drive (interface 2) in enclosure 252 at `slot`;
// fwState 0x18 is online.
std::string driveEntry(unsigned deviceId, unsigned slot, const std::string& serial, unsigned fwState = 0x18)
{
    // Numbers go into the JSON in decimal, so an fwState of 0x18 is written as 24.
    return "{\"deviceId\": " + std::to_string(deviceId) + R"(, "interface": 2, "vendor": "SEAGATE",
        "product": "ST1200MM0009", "revision": "C003", "enclosure": 252, "slot": )" +
           std::to_string(slot) + ", \"fwState\": " + std::to_string(fwState) +
           R"(, "blocks": 2344225968, "vpd80": {"serial": ")" + serial + "\"}}";
}

// Controller 0 of the library with these drives, its cache built.
void libraryWith(const std::vector<std::string>& drives, unsigned subdevice = 0x9361, unsigned device = 0x005D)
{
    std::string list;
    for (const std::string& drive : drives)
    {
        // Only entries after the first get a separator, so two drives become "A, B" and no drives
        // leave an empty array.
        list += (list.empty() ? "" : ", ") + drive;
    }
    // Bus 216 is 0xd8, the bus in the controller's pciLocation 0000:d8:00.0. The default device
    // 0x005D is written as 93 and subdevice 0x9361 as 37729.
    kyvtest::writeHostFile("/sim/storelib/fixture.json",
                           R"({"controllers": [{"id": 0, "serial": "SK1", "firmware": "52.20.0-4341",
        "pci": {"vendor": 4096, "device": )" +
                               std::to_string(device) + R"(, "subvendor": 4096, "subdevice": )" +
                               std::to_string(subdevice) + R"(, "bus": 216}, "drives": [)" + list + "]}]}");
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    // A failed ASSERT returns from this helper only, before the cache is built. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(library->kyvStoreInit());
    library->cacheBuild("All");
}

// The library's slot and the event's slot are separate fields so that a row can name a slot the
// cache does not hold, as NoCacheEntry does with 5 and 7.
struct InsertionCase
{
    const char* name;
    // The listed drives' serial numbers, at 252:0, 252:1, ...
    std::vector<std::string> listed;
    // The library's drive at 252:<slot>.
    unsigned slot;
    // 0x18 must give a record of OK health and 0x11 a critical one.
    unsigned fwState;
    // The event's slot.
    std::uint32_t eventSlot;
    // Serial numbers of the list afterwards, in order.
    std::vector<std::string> after;
    int event; // 0: none
    // Expected both in the raised event and in the new record's event text. It is empty for 540
    // and for rows without an event.
    std::string text;
    bool requests;
    // Must be logged exactly once; unlike the request flag, it is checked in every row and cannot
    // be null.
    const char* line;
};

// GoogleTest finds this overload through the namespace of InsertionCase and prints the row's name
// instead of its raw bytes.
void PrintTo(const InsertionCase& c, std::ostream* out)
{
    *out << c.name;
}

const InsertionCase kInsertions[] = {
    {"NewDriveAppended",
     {"WFK0AB12", "WFK0AB13"},
     5,
     0x18,
     5,
     {"WFK0AB12", "WFK0AB13", "WFK0AB99"},
     540,
     "",
     true,
     kInserted},
    {"IntoAnEmptyList", {}, 5, 0x18, 5, {"WFK0AB99"}, 540, "", true, kInserted},
    // A record at the same enclosure and slot is replaced, status and all.
    {"ReplacesTheRecordAtItsSlot",
     {"WFK0AB12", "WFK0AB13"},
     1,
     0x18,
     1,
     {"WFK0AB12", "WFK0AB99"},
     540,
     "",
     true,
     kInserted},
    {"FailedDrive",
     {"WFK0AB12"},
     5,
     0x11,
     5,
     {"WFK0AB12", "WFK0AB99"},
     538,
     "[Msg # 0x005b] Drive inserted. Drive is in Failed state" + std::string(kTail),
     true,
     kInserted},
    {"NoCacheEntry",
     {"WFK0AB12"},
     5,
     0x18,
     7,
     {"WFK0AB12"},
     0,
     "",
     false,
     "Unable to fetch inventory of newly inserted drive [Slot 7]; No drive event will be generated."},
};

// WithParamInterface is added beside the fixture because the fixture already brings in the
// GoogleTest base class, which TestWithParam would bring in a second time.
class DriveInsertion : public megaraidtest::MegaRAIDEvents, public ::testing::WithParamInterface<InsertionCase>
{
};

TEST_P(DriveInsertion, RecordEventAndRequests)
{
    const InsertionCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(libraryWith({driveEntry(8, c.slot, "WFK0AB99", c.fwState)}));
    for (std::size_t i = 0; i < c.listed.size(); ++i)
    {
        // Listed drives start offline and critical. In ReplacesTheRecordAtItsSlot the record at
        // 252:1 must end up OK, which shows that nothing of the old status was carried over.
        controller.physicalDrives.push_back(
            megaraidtest::drive(c.listed[i], "252:" + std::to_string(i), KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL));
    }

    // The serial number is the library drive's in every row. With event slot 7 the drive is still
    // not found, so it is the address that has to match.
    KYV_SAS_EVENT_DETAIL event = megaraidtest::driveEvent(0x005b, 2, "WFK0AB99", 252, c.eventSlot, "Drive inserted");
    controller.analyzeAndGenerateEvent(&event);

    std::vector<std::string> after;
    for (const kyvDiskInfo& drive : controller.physicalDrives)
    {
        after.push_back(drive.getSerialNumber());
    }
    // The comparison includes order: a new drive goes to the end, while a replacement keeps its
    // predecessor's position.
    EXPECT_EQ(after, c.after);
    std::vector<Seen> expected;
    if (c.event != 0)
    {
        // This location differs from the ones megaraidtest::drive makes up, so it also shows that
        // the record came from the library.
        expected.push_back({c.event, "FFFFFFFFFFFFFFFF", "Drive", "WFK0AB99", c.text, {}});
        // The new record is the library's, its text the event's.
        const kyvDiskInfo* inserted = nullptr;
        for (const kyvDiskInfo& drive : controller.physicalDrives)
        {
            inserted = drive.getSerialNumber() == "WFK0AB99" ? &drive : inserted;
        }
        // Guards the dereferences below. The pointer refers into the controller's list and holds
        // only while that list is unchanged.
        ASSERT_NE(inserted, nullptr);
        EXPECT_EQ(inserted->getSlot(), "252:" + std::to_string(c.slot));
        EXPECT_EQ(inserted->getModel(), "ST1200MM0009");
        EXPECT_EQ(inserted->getEventInfoString(), c.text);
        EXPECT_EQ(inserted->getHealth(), c.fwState == 0x11 ? KYV_HEALTH_CRITICAL : KYV_HEALTH_OK);
    }
    // With no event expected the vector is empty, so this also proves that nothing was raised.
    EXPECT_EQ(events(), expected);
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kPushLine), c.requests ? 1 : 0);
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kInvalidateLine), c.requests ? 1 : 0);
    EXPECT_EQ(kyvtest::logCount(c.line), 1) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Cases, DriveInsertion, ::testing::ValuesIn(kInsertions), kyvtest::CaseName());

// Kept without a parameter so that its test runs once and not for each insertion row.
class DriveInsertionThenEvent : public megaraidtest::MegaRAIDEvents
{
};

// The new record is in the list at once: the next event finds it before
// any rebuild.
TEST_F(DriveInsertionThenEvent, FindsTheInsertedDrive)
{
    ASSERT_NO_FATAL_FAILURE(libraryWith({driveEntry(8, 5, "WFK0AB99")}));
    KYV_SAS_EVENT_DETAIL insertion = megaraidtest::driveEvent(0x005b, 2, "WFK0AB99", 252, 5, "Drive inserted");
    controller.analyzeAndGenerateEvent(&insertion);
    // "NotAvailable" matches no serial number, so the removal can reach the new record only
    // through its address, 252:5.
    KYV_SAS_EVENT_DETAIL removal = megaraidtest::driveEvent(0x0070, 2, "NotAvailable", 252, 5, "Drive removed");
    controller.analyzeAndGenerateEvent(&removal);

    std::vector<Seen> expected = {
        {540, "FFFFFFFFFFFFFFFF", "Drive", "WFK0AB99", "", {}},
        {538, "FFFFFFFFFFFFFFFF", "Drive", "WFK0AB99", "[Msg # 0x0070] Drive removed" + std::string(kTail), {}}};
    EXPECT_EQ(events(), expected);
    // A removal marks the record offline but leaves it in the list.
    ASSERT_EQ(controller.physicalDrives.size(), 1u);
    EXPECT_EQ(controller.physicalDrives[0].getState(), KYV_STATE_OFFLINE);
}

// A MegaRAID 9560 on the first platform family of another maker, and one
// of the maker's in a position no rule allows: each drive and volume event
// is dropped before any rule, with a line naming it, or without any line
// while the inspection is switched off.
struct GateCase
{
    const char* name;
    const char* manufacturer;
    // Codes appear in decimal in these lines: 112 is the removal 0x0070, and 252 in the volume
    // line is code 0x00fc, not the enclosure.
    const char* driveLine;
    const char* volumeLine;
};

void PrintTo(const GateCase& c, std::ostream* out)
{
    *out << c.name;
}

const GateCase kGates[] = {
    {"OtherMaker", "Example Corp",
     "Ignoring event [112] on PD [WFK0AB12] @ slot [0] due to MegaRAID 9560 [0000:d8:00.0] being installed on "
     "non-QEL system.",
     "Ignoring event [252] on LD [0] due to MegaRAID 9560 [0000:d8:00.0] being installed on non-QEL system."},
    {"NotCompliant", "QEL",
     "Ignoring event [112] on PD [WFK0AB12] @ slot [0] due to MegaRAID 9560 [0000:d8:00.0] or its hosting chassis "
     "not following I/O loading rules.",
     "Ignoring event [252] on LD [0] due to MegaRAID 9560 [0000:d8:00.0] or its hosting chassis not following I/O "
     "loading rules."},
};

class Gated9560 : public megaraidtest::MegaRAIDEvents, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(Gated9560, DropsDriveAndVolumeEvents)
{
    const GateCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(smbiosfixture::writeDevice(
        kyvsim::SmbiosTable().system(smbiosfixture::systemRecord(smbiosfixture::kQz, c.manufacturer))));
    // The table has to be written before this call reads it, and the platform family checked next
    // depends on it.
    kyvUtils().initializeSMBIOS();
    ASSERT_EQ(kyvUtils::getPlatformFamily(), smbiosfixture::kQz);
    ASSERT_NO_FATAL_FAILURE(libraryWith({driveEntry(8, 5, "WFK0AB99")}, 0x4010, 0x10E2));
    // The upper halves repeat the device and subdevice given to the library, 0x10E2 and 0x4010,
    // and replace the values set by the EventController constructor.
    controller.chipsetID = 0x10E21000;
    controller.boardID = 0x40101000;
    controller.physicalDrives = {megaraidtest::drive("WFK0AB12", "252:0", KYV_STATE_ONLINE, KYV_HEALTH_OK)};
    controller.logicalDisks = {megaraidtest::volume("0", "vd0", {"WFK0AB12"}, KYV_STATE_OPTIMAL, KYV_HEALTH_OK)};

    // The insertion names slot 5, where the library does hold a drive, so an empty result cannot
    // be put down to a missing cache entry.
    std::vector<KYV_SAS_EVENT_DETAIL> events = {
        megaraidtest::driveEvent(0x0070, 2, "WFK0AB12", 252, 0), megaraidtest::driveEvent(0x005b, 2, "", 252, 5),
        megaraidtest::volumeEvent(0x00fc, 4, 0), megaraidtest::volumeEvent(0x008a, 2, 0),
        megaraidtest::volumeEvent(0x003a, 2, 0)};
    for (KYV_SAS_EVENT_DETAIL& event : events)
    {
        controller.analyzeAndGenerateEvent(&event);
    }

    // The local vector hides the fixture's method of the same name, hence the explicit this.
    EXPECT_TRUE(this->events().empty());
    ASSERT_EQ(controller.physicalDrives.size(), 1u);
    EXPECT_EQ(controller.physicalDrives[0].getEventHealth(), KYV_HEALTH_OK);
    EXPECT_EQ(controller.logicalDisks[0].getEventHealth(), KYV_HEALTH_OK);
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kPushLine), 0);
    EXPECT_EQ(kyvtest::logCount(megaraidtest::kInvalidateLine), 0);
    EXPECT_EQ(kyvtest::logCount("Inside MR_EVT_LD_CC"), 0);
#ifdef KYVTEST_INSPECTION_DISABLED
    // The checks above hold in this build too: switching the inspection off silences the line but
    // the events are still dropped.
    EXPECT_EQ(kyvtest::logCount("due to MegaRAID 9560"), 0);
#else
    EXPECT_EQ(kyvtest::logCount(c.driveLine), 1);
    EXPECT_EQ(kyvtest::logCount(c.volumeLine), 1);
    // One line for each of the five events. The two full texts above match once each because the
    // other events carry different codes.
    EXPECT_EQ(kyvtest::logCount("due to MegaRAID 9560"), 5);
#endif
}

INSTANTIATE_TEST_SUITE_P(Cases, Gated9560, ::testing::ValuesIn(kGates), kyvtest::CaseName());
} // namespace
