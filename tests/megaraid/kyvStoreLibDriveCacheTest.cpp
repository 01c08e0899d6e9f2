/*
 * Builds the drive cache from JSON fixtures and compares the drive records, log lines and recorded
 * library commands with what the fixture should give. The fixture goes to a file, the library
 * singleton is initialised from it, a build fills the cache, and the inventory of one controller
 * is read back. The singleton keeps its retry counters between builds and the recorded commands
 * add up over a test, so expected counts are totals, not counts per build. Some tests skip the
 * library and hand bytes straight to the decoders.
 */
#include "kyvsimHost.h"
#include "resources/megaraid/kyvStoreLibDecoders.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <syslog.h>
#include <vector>

// The drive cache over the stand-in library: what the drive information
// gives, serial numbers from VPD page 80h and vendors from log page D0h
// through the pass-through, the retry counters from build to build, and
// counts and lengths the library gets wrong.
namespace
{
using PdInfo = kyvStoreLibInterface::PD_INFO;
constexpr unsigned kCtrl = 4;

// One controller (id 4, chipset 0x10E21000) with these drives.
std::string fixtureWith(const std::string& drives, const std::string& faults = "[]")
{
    // Both arguments are pasted in as JSON text, drives without its brackets and faults with them.
    // The chipset is device and vendor side by side: 4322 is 0x10E2, 4096 is 0x1000.
    return R"({"controllers": [{"id": 4, "serial": "SK1", "firmware": "fw", "pci": {"vendor": 4096,
        "device": 4322, "subvendor": 4096, "subdevice": 16400, "bus": 216}, "drives": [)" +
           drives + "]}], \"faults\": " + faults + "}";
}

std::vector<PdInfo> buildWith(const std::string& fixture)
{
    // Has to come before kyvStoreInit, which finds no controllers when there is no fixture.
    kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture);
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    EXPECT_TRUE(library->kyvStoreInit());
    library->cacheBuild("All");
    return library->getPDInventoryForCtrl(kCtrl);
}

// Builds again without a new initialisation or fixture, so the retry counters the last build left
// are what this one starts from.
std::vector<PdInfo> rebuild()
{
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    library->cacheBuild("All");
    return library->getPDInventoryForCtrl(kCtrl);
}

// Pass-through commands sent to one drive.
int passThroughsTo(unsigned deviceId)
{
    // Pages 80h and D0h go out with the same type and command, so this count can't tell them
    // apart. The tests get by because one drive needs just one of them: 80h for SAS, D0h for SATA.
    // The count covers all builds so far.
    return kyvtest::countStoreLibCalls([deviceId](const kyvtest::StoreLibCall& call) {
        return call.type == kSlCmdTypePassThrough && call.cmd == kSlCmdScsiPassThrough && call.id == deviceId;
    });
}
} // namespace

// What each kind of drive becomes; the enclosure becomes none.
TEST(DriveCache, EntriesFromTheDriveInformation)
{
    // Drive 10 has no INQUIRY serial, so page 80h supplies it; drive 11 has one, so its page,
    // holding WRONG, is not asked for. Drive 12's maker on page D0h replaces its vendor, while
    // drive 13's maker ACME leaves MICRON in place. The states are decimal: 16 is 0x10 (Offline),
    // 20 is 0x14 (Rebuild).
    std::vector<PdInfo> drives = buildWith(fixtureWith(R"(
        {"deviceId": 10, "interface": 2, "vendor": "SEAGATE ", "product": " ST 1200 MM  ", "revision": "C003",
         "fwState": 0, "blocks": 2344225968, "blockSize": 512, "enclosure": 252, "slot": 0, "media": 0,
         "vpd80": {"serial": " WFK 0AB12 "}},
        {"deviceId": 11, "interface": 2, "vendor": "HGST", "product": "HUC", "inq36_67": "INQ 42", "fwState": 16,
         "blocks": 100, "blockSize": 0, "enclosure": 252, "slot": 1, "media": 1, "vpd80": {"serial": "WRONG"}},
        {"deviceId": 12, "interface": 3, "vendor": "ATA     ", "product": "SSD 1", "inq36_67": "S3F1NX0", "fwState": 20,
         "blocks": 10, "blockSize": 4096, "enclosure": 252, "slot": 2, "media": 1, "logD0": {"maker": "QVD0"}},
        {"deviceId": 13, "interface": 3, "vendor": " MICRON ", "product": "5300", "inq36_67": "MTFD1", "fwState": 1,
         "enclosure": 252, "slot": 3, "logD0": {"maker": "ACME"}},
        {"deviceId": 14, "interface": 7, "vendor": "X", "product": "Y", "inq36_67": "Z", "fwState": 99, "slot": 4},
        {"deviceId": 252, "type": 13, "vendor": "ENCL", "product": "BACKPLANE"}
    )"));
    ASSERT_EQ(drives.size(), 5u);
    // Texts lose inner blanks as well as outer ones: " WFK 0AB12 " becomes WFK0AB12. Capacity is
    // blocks times block size, 10 x 4096 = 40960 for drive 12, and drive 11's block size of 0
    // gives 0. Firmware stays empty where the fixture has no revision.
    const struct
    {
        unsigned deviceId;
        const char* serial;
        const char* model;
        unsigned long long capacity;
        const char* protocol;
        const char* media;
        const char* firmware;
        unsigned slot;
        const char* state;
        unsigned health;
        const char* vendor;
        int passThroughs;
    } cases[] = {
        {10, "WFK0AB12", "ST1200MM", 2344225968ull * 512, "SAS", "HDD", "C003", 0, "Online", 1, "SEAGATE", 1},
        {11, "INQ42", "HUC", 0, "SAS", "SSD", "", 1, "Offline", 4, "HGST", 0},
        {12, "S3F1NX0", "SSD1", 40960, "SATA", "SSD", "", 2, "Rebuild", 1, "QEL", 1},
        {13, "MTFD1", "5300", 0, "SATA", "HDD", "", 3, "Unconfigured bad", 4, "MICRON", 1},
        {14, "Z", "Y", 0, "Unknown", "HDD", "", 4, "Unknown", 3, "X", 0},
    };
    for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const auto& c = cases[i];
        const PdInfo& drive = drives[i]; // in the order of the drive list
        EXPECT_EQ(drive.deviceId, c.deviceId);
        EXPECT_EQ(drive.serialNumber, c.serial) << c.deviceId;
        EXPECT_EQ(drive.model, c.model) << c.deviceId;
        EXPECT_EQ(drive.capacityBytes, c.capacity) << c.deviceId;
        EXPECT_EQ(drive.protocol, c.protocol) << c.deviceId;
        EXPECT_EQ(drive.mediaType, c.media) << c.deviceId;
        EXPECT_EQ(drive.firmwareVersion, c.firmware) << c.deviceId;
        EXPECT_EQ(drive.slotNumber, c.slot) << c.deviceId;
        EXPECT_EQ(drive.stateText, c.state) << c.deviceId;
        EXPECT_EQ(drive.healthCode, c.health) << c.deviceId;
        EXPECT_EQ(drive.vendor, c.vendor) << c.deviceId;
        // One command for a drive whose serial or vendor is read from a page, none for drive 11
        // (serial known) and drive 14 (neither SAS nor SATA).
        EXPECT_EQ(passThroughsTo(c.deviceId), c.passThroughs) << c.deviceId;
    }
    EXPECT_EQ(drives[0].enclDeviceId, 252u);
    // Six for five entries: the enclosure's information is fetched too, since that record is what
    // tells it from a disk.
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypePhysicalDrive, kSlCmdPdInfo), 6);
    EXPECT_TRUE(kyvtest::logContains("Disk S/N from VPD Page 0x80 for disk @ [252:0]: [WFK0AB12]"));
    EXPECT_TRUE(kyvStoreLibInterface::getInstance()->getPDInventoryForCtrl(5).empty());
}

// The firmware-state table and the interface nibble, read from the record.
TEST(DriveInformation, StateHealthAndInterface)
{
    // 0x03 and 0x41 lie right next to known states and still read as Unknown, so a state matches
    // by its exact value and not by range.
    const struct
    {
        unsigned short state;
        const char* text;
        unsigned health;
    } states[] = {
        {0x00, "Online", 1}, {0x01, "Unconfigured bad", 4}, {0x02, "Online", 1},  {0x10, "Offline", 4},
        {0x11, "Failed", 4}, {0x14, "Rebuild", 1},          {0x18, "Online", 1},  {0x20, "Online", 1},
        {0x40, "Online", 1}, {0x03, "Unknown", 3},          {0x41, "Unknown", 3}, {0xFFFF, "Unknown", 3},
    };
    for (const auto& c : states)
    {
        _MR_PD_INFO info = {};
        info.fwState = c.state;
        kyvPdInfoFields fields = kyvDecodePdInfo(&info, sizeof(info));
        EXPECT_EQ(fields.drive.stateText, c.text) << c.state;
        EXPECT_EQ(fields.drive.healthCode, c.health) << c.state;
        EXPECT_EQ(kyvStoreLibInterface::getFWStateString(c.state), c.text);
        EXPECT_EQ(kyvStoreLibInterface::getHealth(c.state), c.health);
    }
    const char* protocols[16] = {"Unknown", "Parallel SCSI", "SAS",     "SATA",    "FC",      "NVMe",
                                 "Unknown", "Unknown",       "Unknown", "Unknown", "Unknown", "Unknown",
                                 "Unknown", "Unknown",       "Unknown", "Unknown"};
    for (unsigned nibble = 0; nibble < 16; ++nibble)
    {
        _MR_PD_INFO info = {};
        // Nibble 2 makes the byte 0x2F, which has to read as SAS.
        info.interfaceType = static_cast<std::uint8_t>(nibble << 4 | 0x0F); // the low half is not read
        EXPECT_EQ(kyvDecodePdInfo(&info, sizeof(info)).drive.protocol, protocols[nibble]) << nibble;
    }
}

// One build's reply of VPD page 80h to a SAS drive without an INQUIRY
// serial, and of log page D0h to a SATA drive.
struct ReplyCase
{
    const char* name;
    // The replies are JSON objects pasted into the fixture. An empty object for page D0h leaves
    // the vendor as it was and counts as no failure.
    const char* vpd80;
    const char* logD0;
    const char* serial;
    unsigned serialRetries;
    const char* vendor;
    unsigned vendorRetries;
    const char* line; // a line the build writes, or none
};

class PassThroughReplies : public ::testing::TestWithParam<ReplyCase>
{
};

TEST_P(PassThroughReplies, SerialVendorAndRetries)
{
    // Drive 1 has no INQUIRY serial, for with one page 80h would not be asked for. Drive 2 has
    // one, so its single pass-through is the log page.
    const ReplyCase& c = GetParam();
    std::vector<PdInfo> drives = buildWith(fixtureWith(
        std::string(R"({"deviceId": 1, "interface": 2, "vendor": "SAS", "slot": 1, "vpd80": )") + c.vpd80 +
        R"(}, {"deviceId": 2, "interface": 3, "vendor": "SATA", "inq36_67": "SATA1", "slot": 2, "logD0": )" + c.logD0 +
        "}"));
    ASSERT_EQ(drives.size(), 2u);
    // The two failures show differently: an unread serial stays empty, an unread vendor falls back
    // to the one in the drive information, here SATA.
    EXPECT_EQ(drives[0].serialNumber, c.serial);
    EXPECT_EQ(drives[0].serialRetryCount, c.serialRetries);
    EXPECT_EQ(drives[1].vendor, c.vendor);
    EXPECT_EQ(drives[1].vendorRetryCount, c.vendorRetries);
    if (c.line != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContains(c.line)) << c.line;
    }
}

// Longer than the 60 characters that a 64-byte reply leaves after its header, so a cut shows in
// the result.
const std::string k70 = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The statuses are decimal: 32770 is 0x8002, 16452 is 0x4044, 16453 is 0x4045. The log page
// accepts overrun and underrun as long as the SCSI status is 0, while the VPD page takes the
// underrun for a failure. A transfer length above the bytes asked for is cut to them and the read
// still counts as good. One that is too short fails: 4 bytes are the VPD header with no serial
// behind it.
const ReplyCase kReplyCases[] = {
    {"BothRead", R"({"serial": "SN1"})", R"({"maker": "QVD0"})", "SN1", 0, "QEL", 0, nullptr},
    {"VpdWrongPageByte", R"({"serial": "SN1", "badPage": true})", R"({})", "", 1, "SATA", 0,
     "Unable to retrieve disk S/N from VPD Inquiry Page 0x80 for disk @ [0:1]. [1]"},
    {"VpdLibraryFails", R"({"serial": "SN1", "status": 32770})", R"({})", "", 1, "SATA", 0,
     "ProcessLibCommandCall failed!! retVal 0x8002"},
    {"VpdScsiStatus", R"({"serial": "SN1", "scsiStatus": 2})", R"({})", "", 1, "SATA", 0,
     "ProcessLibCommandCall completed with SCSI status [0x2]."},
    {"VpdUnderrunFails", R"({"serial": "SN1", "status": 16453})", R"({})", "", 1, "SATA", 0, nullptr},
    {"VpdOnlyItsHeader", R"({"serial": "SN1", "transfer": 4})", R"({})", "", 1, "SATA", 0, nullptr},
    {"VpdLongerThanAsked", R"({"serial": "SN 2", "transfer": 100000})", R"({})", "SN2", 0, "SATA", 0,
     "returned 100000 bytes, more than the 64 asked for"},
    {"LogOverrunCounts", R"({"serial": "SN1"})", R"({"maker": "QVD0", "status": 16452})", "SN1", 0, "QEL", 0,
     "ProcessLibCommandCall retVal 0x4044 (SCSI DATA OVERRUN)"},
    {"LogUnderrunCounts", R"({"serial": "SN1"})", R"({"maker": "QVD0", "status": 16453})", "SN1", 0, "QEL", 0,
     "ProcessLibCommandCall retVal 0x4045 (SCSI DATA UNDERRUN)"},
    {"LogUnderrunWithScsiStatusFails", R"({"serial": "SN1"})", R"({"maker": "QVD0", "status": 16453, "scsiStatus": 2})",
     "SN1", 0, "SATA", 1, "Could not retrieve VPD Page D0 [1]"},
    {"LogOtherStatusFails", R"({"serial": "SN1"})", R"({"maker": "QVD0", "status": 32770})", "SN1", 0, "SATA", 1,
     "ProcessLibCommandCall failed!! retVal 0x8002"},
    {"LogWrongPageByte", R"({"serial": "SN1"})", R"({"maker": "QVD0", "badPage": true})", "SN1", 0, "SATA", 1,
     "SCSI command failed to retrieve log page D0"},
    {"LogShorterThanTheTag", R"({"serial": "SN1"})", R"({"maker": "QVD0", "transfer": 27})", "SN1", 0, "SATA", 1,
     nullptr},
    {"LogLongerThanAsked", R"({"serial": "SN1"})", R"({"maker": "QVD0", "transfer": 70000})", "SN1", 0, "QEL", 0,
     "returned 70000 bytes, more than the 512 asked for"},
};

// These cases run under the suite name Cases/PassThroughReplies, so a filter for
// PassThroughReplies.* selects the plain test below and not them.
INSTANTIATE_TEST_SUITE_P(Cases, PassThroughReplies, ::testing::ValuesIn(kReplyCases), kyvtest::CaseName());

// 64 bytes asked: a page of 70 characters ends after 60; a page of its own
// keeps 99 at most.
TEST(PassThroughReplies, VpdSerialKeepsItsBound)
{
    std::vector<PdInfo> drives =
        buildWith(fixtureWith(R"({"deviceId": 1, "interface": 2, "slot": 1, "vpd80": {"serial": ")" + k70 + "\"}}"));
    ASSERT_EQ(drives.size(), 1u);
    // The 4 header bytes come out of the 64 asked for, which leaves 60.
    EXPECT_EQ(drives[0].serialNumber, k70.substr(0, 60));

    // A page made by hand: a 4-byte header with the page code in byte 1 and the length in byte 3,
    // then 104 characters. That is more than 99, so the limit cuts the text and not the end of the
    // bytes.
    std::string page(4, '\0');
    page[1] = static_cast<char>(0x80);
    page[3] = 120; // more than the 99 kept
    page += std::string(104, 'S');
    std::string serial;
    ASSERT_TRUE(kyvDecodeVpdSerial(reinterpret_cast<const unsigned char*>(page.data()), page.size(), serial));
    EXPECT_EQ(serial, std::string(99, 'S'));
}

// Three failed reads at a place, then none until the retry reset; a drive
// that moves starts again; the vendor count likewise.
TEST(DriveCache, RetriesStopAfterThreeFailures)
{
    buildWith(fixtureWith(
        R"({"deviceId": 1, "interface": 2, "enclosure": 8, "slot": 1, "vpd80": {"serial": "S", "badPage": true}},
           {"deviceId": 2, "interface": 3, "enclosure": 8, "slot": 2, "inq36_67": "T", "logD0": {"badPage": true}})"));
    std::vector<PdInfo> drives = kyvStoreLibInterface::getInstance()->getPDInventoryForCtrl(kCtrl);
    // At the top of a round drives is the result of build number build, because the round ends by
    // building again; the expected counts run 1, 2, 3, 3, 3. Checking the commands along with the
    // counters shows that the cache has stopped asking, not just stopped counting. The last round
    // leaves a sixth build behind it.
    for (unsigned build = 1; build <= 5; ++build)
    {
        ASSERT_EQ(drives.size(), 2u);
        unsigned expected = build < 3 ? build : 3;
        EXPECT_EQ(drives[0].serialRetryCount, expected) << build;
        EXPECT_EQ(drives[1].vendorRetryCount, expected) << build;
        EXPECT_EQ(passThroughsTo(1), static_cast<int>(expected)) << build;
        EXPECT_EQ(passThroughsTo(2), static_cast<int>(expected)) << build;
        drives = rebuild();
    }

    kyvStoreLibInterface::getInstance()->resetPDRetryCount(kCtrl, 1);
    kyvStoreLibInterface::getInstance()->resetPDRetryCount(kCtrl, 99); // no such drive: nothing changes
    kyvStoreLibInterface::getInstance()->resetPDRetryCount(9, 1);
    EXPECT_EQ(kyvStoreLibInterface::getInstance()->getPDInventoryForCtrl(kCtrl)[0].serialRetryCount, 0u);
    // The reset covered drive 1 alone: it is asked a fourth time and fails again, while drive 2
    // stays at three commands.
    drives = rebuild();
    EXPECT_EQ(drives[0].serialRetryCount, 1u);
    EXPECT_EQ(passThroughsTo(1), 4);
    EXPECT_EQ(passThroughsTo(2), 3);

    // The SATA drive in another slot, now answering: read again.
    kyvtest::replaceHostFile("/sim/storelib/fixture.json",
                             fixtureWith(R"({"deviceId": 2, "interface": 3, "enclosure": 8, "slot": 5,
                                             "inq36_67": "T", "logD0": {"maker": "QVD0"}})"));
    // Slot 5 instead of 2 starts drive 2's count at 0 again, which allows the read its old place
    // had used up. The read succeeds, so the count stays 0.
    drives = rebuild();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].vendor, "QEL");
    EXPECT_EQ(drives[0].vendorRetryCount, 0u);
    EXPECT_EQ(passThroughsTo(2), 4);
}

// A drive count beyond the list, transfer lengths beyond the buffers and
// texts that fill their fields without a NUL: everything read stays inside
// the records (the sanitizer builds run this too).
TEST(DriveCache, CountsAndLengthsTheLibraryGetsWrong)
{
    // Texts are cut at the width of their fields: 8 bytes for the vendor, 16 for the product, 4
    // for the revision, 32 for the INQUIRY serial. The transfer length 4294967295 is the largest
    // 32-bit value, where adding anything in 32 bits wraps round.
    std::vector<PdInfo> drives = buildWith(fixtureWith(
        R"({"deviceId": 0, "interface": 2, "vendor": "VENDOR-TOO-LONG", "product": "PRODUCT-THAT-IS-TOO-LONG",
            "revision": "REV-TOO-LONG", "slot": 1, "vpd80": {"serial": "SERIAL", "transfer": 4000000000}},
           {"deviceId": 1, "interface": 3, "vendor": "SATAVEND", "product": "P",
            "inq36_67": "0123456789012345678901234567890123456789", "slot": 2,
            "logD0": {"maker": "QVD0", "transfer": 4294967295}})",
        R"([{"type": 1, "cmd": 4, "count": 300}])"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "The physical-drive list counts 300 entries"));
    // 256 entries read: the two drives, then 254 of device id 0 (the zeros
    // after the list), repeats of the first drive that are skipped.
    EXPECT_EQ(kyvtest::logCount("The physical-drive list names an id more than once (254 repeats)"), 1);
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypePhysicalDrive, kSlCmdPdInfo), 2);
    ASSERT_EQ(drives.size(), 2u);
    EXPECT_EQ(drives[0].vendor, "VENDOR-T");
    EXPECT_EQ(drives[0].model, "PRODUCT-THAT-IS-");
    EXPECT_EQ(drives[0].firmwareVersion, "REV-");
    EXPECT_EQ(drives[0].serialNumber, "SERIAL");
    EXPECT_EQ(drives[1].serialNumber, "01234567890123456789012345678901");
    EXPECT_EQ(drives[1].vendor, "QEL");
    EXPECT_EQ(drives[1].model, "P");
}

// The decoders stay inside bytes that end early.
TEST(DriveInformation, ShortRecordsReadAsZeros)
{
    // Bytes 4 to 7 are the count, 3, lowest byte first, and the first entry starts at byte 8. With
    // 7 bytes the count is incomplete and reads as 0. With 10 bytes the id 9 is there, but the
    // 24-byte entry around it is not complete, so it isn't taken.
    const std::uint8_t list[] = {0, 0, 0, 0, 3, 0, 0, 0, 9, 0};
    const struct
    {
        std::size_t size;
        std::vector<std::uint16_t> ids;
        std::uint32_t listed;
    } lists[] = {{0, {}, 0}, {7, {}, 0}, {8, {}, 3}, {10, {}, 3}};
    for (const auto& c : lists)
    {
        std::uint32_t listed = 0;
        EXPECT_EQ(kyvDecodePdList(list, c.size, listed), c.ids) << c.size;
        EXPECT_EQ(listed, c.listed) << c.size;
    }
    // Two whole entries need 8 + 2 x 24 = 56 bytes; the second id is at 8 + 24 = 32.
    std::vector<std::uint8_t> full(8 + 24 * 2, 0);
    full[4] = 2;
    full[8] = 9;
    full[32] = 7;
    std::uint32_t listed = 0;
    EXPECT_EQ(kyvDecodePdList(full.data(), full.size(), listed), (std::vector<std::uint16_t>{9, 7}));

    // The product takes bytes 20 to 35 and the revision 36 to 39, so the record ends right after
    // the revision. The capacity beyond reads as 0, and a zero device type counts as a disk.
    std::vector<std::uint8_t> info(40, 0);
    std::memcpy(info.data() + 20, "ABCDEFGHIJKLMNOPQRST", 20);
    kyvPdInfoFields fields = kyvDecodePdInfo(info.data(), info.size());
    EXPECT_EQ(fields.drive.model, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(fields.drive.firmwareVersion, "QRST");
    EXPECT_TRUE(fields.isDisk);
    EXPECT_EQ(fields.drive.capacityBytes, 0u);

    // Bytes too few to hold a reply give a null pointer with length 0, so callers have to check
    // before they read.
    kyvPassThroughReply reply = kyvDecodePassThroughReply(info.data(), info.size(), 64);
    EXPECT_EQ(reply.data, nullptr);
    EXPECT_EQ(reply.length, 0u);
}

// The demo host's controllers, as the generator writes them: SAS drives
// with their serial from VPD page 80h, SATA drives of the server maker.
TEST(DriveCache, DemoHostDrives)
{
    std::string error;
    // KYV_SOURCE_DIR has to be set, since std::string can't be made from a null pointer.
    ASSERT_TRUE(kyvsim::generateHost(std::string(std::getenv("KYV_SOURCE_DIR")) + "/sim/hosts/demo.json",
                                     kyvtest::root(), {}, error))
        << error;
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    ASSERT_TRUE(library->kyvStoreInit());
    library->cacheBuild("All");
    ASSERT_EQ(library->getControllerCollection().size(), 2u);
    // The place is an index into the controller's inventory, not a slot. One SATA drive gets the
    // vendor QEL, the other keeps ATA.
    const struct
    {
        unsigned ctrlId;
        std::size_t place;
        const char* serial;
        const char* protocol;
        const char* vendor;
    } cases[] = {
        {0, 0, "WFK0AB12", "SAS", "SEAGATE"},
        {0, 2, "S45NNE0M100001", "SATA", "QEL"},
        {1, 0, "08G2ZKXA", "SAS", "HGST"},
        {1, 1, "W46069BT", "SATA", "ATA"},
    };
    for (const auto& c : cases)
    {
        std::vector<PdInfo> drives = library->getPDInventoryForCtrl(c.ctrlId);
        ASSERT_LT(c.place, drives.size()) << c.ctrlId;
        EXPECT_EQ(drives[c.place].serialNumber, c.serial);
        EXPECT_EQ(drives[c.place].protocol, c.protocol) << c.serial;
        EXPECT_EQ(drives[c.place].vendor, c.vendor) << c.serial;
    }
    EXPECT_EQ(library->getPDInventoryForCtrl(0).size(), 4u);
    EXPECT_EQ(library->getPDInventoryForCtrl(1).size(), 3u);
}
