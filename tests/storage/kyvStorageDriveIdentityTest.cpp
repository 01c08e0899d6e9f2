// The generic controller's drive identification over simulated drives:
// which source feeds which field, the ATA choice by vendor text or protocol,
// IDENTIFY DEVICE words 76, 80 and 217, the rotation rate of VPD page B1h,
// serial number fallbacks and trimmed texts; and the IDENTIFY decoder.
#include "kyvDriveTestHost.h"
#include "resources/storage/kyvStorageControllerDriveIdentity.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using drivetest::commands;
using drivetest::hexMember;

// Runs drive identification against a simulated host and compares the whole result with a table
// row. A row gives the device's JSON members, the identity expected from them, the exact SCSI
// commands and log fragments that must or must not appear. The parameterised test writes the host,
// opens the node, passes a record with that descriptor to discoverPhysicalDiskIdentity and checks
// the record afterwards. A separate test feeds the IDENTIFY decoder directly, with a full block, a
// cut one and none.
struct Identity
{
    // These defaults are what the simulated SAS drive reports when a row sets nothing, so a row
    // only states where it differs.
    std::string serial = "SIM0000000000000001";
    std::string model = "SIMDISK";
    std::string revision = "0001";
    // Stays 0 without a block node, and also when the node has no size, as in
    // BlockNodeWithoutSize.
    unsigned long long capacity = 0;
    std::string protocol = "SAS";
    std::string media;
    // Word 80 of the IDENTIFY block. It stays 0 for drives that were never asked or whose answer
    // was rejected.
    int ataMajor = 0;
};

struct IdentityCase
{
    const char* name;
    std::string device; // members beside the node sg0
    Identity expected;
    // The full list in the order sent, so an extra, missing or reordered command fails the row.
    std::vector<std::string> commands;
    // An empty text here or in notLine means that the log is not checked for it.
    std::string line;    // a line the step writes
    std::string notLine; // a line it must not write
};

void PrintTo(const IdentityCase& c, std::ostream* out)
{
    *out << c.name;
}

// Takes a plain function pointer, so the lambdas in the table cannot capture anything. The change
// is applied to a fresh default Identity, and rows cannot affect one another.
Identity with(void (*change)(Identity&))
{
    Identity identity;
    change(identity);
    return identity;
}

// An ATA drive as the walk sees it: vendor "ATA     ", IDENTIFY answered.
std::string ata(const std::string& members)
{
    // The "sata" object is closed here. Further members must be appended with their own leading
    // comma, as in ata("") + R"(, "rotationRate": 1025)".
    return R"("vendor": "ATA", "sata": {)" + members + "}";
}

// The protocol becomes "SATA" when word 76 holds a usable capability. Rows where the word is 0 or
// FFFFh, or where IDENTIFY gave no full block, pass "ATA" instead. Serial number, model and
// revision keep the defaults, which then come from sysfs or the block alike.
Identity sata(const char* media, int major = 0x07F0, const char* protocol = "SATA")
{
    Identity identity;
    identity.protocol = protocol;
    identity.media = media;
    identity.ataMajor = major;
    return identity;
}

// A drive whose port mode page names `protocol`.
std::string portPage(unsigned protocol)
{
    kyvsim::ScsiDriveFacts facts;
    facts.protocolId = protocol;
    // This is a complete "drive" member without a leading comma, so the text before it has to end
    // with one. It replaces the answer to mode page 19h, the page behind the "MODE 19" command.
    return R"("drive": {"mode": {"19": )" + hexMember(kyvsim::protocolPortPage(facts)) + "}}";
}

// The SAS path needs two commands, the port page for the protocol and B1h for the rotation rate.
// The ATA path needs one, since word 217 of the same block already carries the rate.
const std::vector<std::string> kSas = {"MODE 19", "VPD B1"};
const std::vector<std::string> kAta = {"ATA IDENTIFY"};
// Rows use this both as a line that must appear and as one that must not, so a protocol that is
// merely unnamed, such as 11 (0xb), is told apart from one that could not be found.
const char kNoProtocol[] = "2:0:0:0: Unable to identify disk protocol.";

std::vector<IdentityCase> identityCases()
{
    return {
        {"SasHdd", R"("block": "sda", "sectors": 2, "rotationRate": 7200)", with([](Identity& i) {
             // Two sectors of 512 bytes make 1024.
             i.capacity = 1024;
             i.media = "HDD";
         }),
         kSas, "2:0:0:0: Device /dev/sg0: Protocol 6 (SAS)", kNoProtocol},
        {"SasSsd", R"("rotationRate": 1)", with([](Identity& i) { i.media = "SSD"; }), kSas, "", ""},
        {"SasRotationNotReported", R"("drive": {"vpd": {"b1": )" + hexMember(kyvsim::vpdPageB1(0)) + "}}", Identity(),
         kSas, "2:0:0:0: Unable to determine media type (0x0).", ""},
        {"SasWithoutPageB1", "", Identity(), kSas, "2:0:0:0: Unable to determine media type (0xfffffff9).", ""},
        {"BlockNodeWithoutSize", R"("block": "sda", "sectors": null)", Identity(), kSas, "", ""},
        {"AtaVendorSelectsIdentify",
         R"("vendor": "ATA", "sata": {}, "rotationRate": 1, "serial": "  ATASER01  ", "model": " ATAMODEL ", "revision": "R1")",
         with([](Identity& i) {
             // Rate 1 in word 217 means a non-rotating drive, hence "SSD". The blanks around the
             // row's serial number and model must be gone from the record.
             i = sata("SSD");
             i.serial = "ATASER01";
             i.model = "ATAMODEL";
             i.revision = "R1";
         }),
         kAta, "2:0:0:0: Device /dev/sg0: Found an ATA disk", "Protocol 6"},
        {"AtaWithSixSpacesIsNotTheAtaVendor", R"("sata": {}, "rotationRate": 1, "attributes": {"vendor": "ATA      "})",
         with([](Identity& i) {
             // The vendor text must be "ATA" with exactly five blanks to select IDENTIFY. With six
             // the SAS path runs and finds no protocol, yet page B1h is still read and gives the
             // media type.
             i.protocol = "";
             i.media = "SSD";
         }),
         kSas, kNoProtocol, "Found an ATA disk"},
        {"Protocol8BehindSasTakesTheAtaIdentity",
         R"("sata": {"word76": 0}, "rotationRate": 7200, )" + portPage(8),
         sata("HDD", 0x07F0, "ATA"),
         {"MODE 19", "ATA IDENTIFY"},
         "2:0:0:0: Device /dev/sg0: Protocol 8 (ATA)",
         ""},
        {"Word76ZeroKeepsAta", ata(R"("word76": 0)"), sata("", 0x07F0, "ATA"), kAta, "Capability=0x0 ", ""},
        {"Word76AllOnesKeepsAta", ata(R"("word76": 65535)"), sata("", 0x07F0, "ATA"), kAta, "Capability=0xFFFF ", ""},
        {"Word80BeforeAcs2", ata(R"("word80": 496)"), sata("", 0x01F0), kAta, "ATA_Rev=0x1F0 [Non ACS-2]", ""},
        {"Word80Acs2", ata(R"("word80": 1008)"), sata("", 0x03F0), kAta, "ATA_Rev=0x3F0 [ACS-2 or later]", ""},
        {"Word217LowestRate", ata("") + R"(, "rotationRate": 1025)", sata("HDD"), kAta, "NMRR=0x401 ", ""},
        {"Word217HighestRate", ata("") + R"(, "rotationRate": 65534)", sata("HDD"), kAta, "", ""},
        {"Word217BelowTheRates", ata("") + R"(, "rotationRate": 1024)", sata(""), kAta, "",
         "Unable to determine media type"},
        {"Word217AllOnes", ata("") + R"(, "rotationRate": 65535)", sata(""), kAta, "",
         "Unable to determine media type"},
        {"Word217NotReported", ata(""), sata(""), kAta, "NMRR=0x0 ", "Unable to determine media type"},
        {"IdentifyFailsKeepsTheSysfsFacts",
         ata("") +
             R"(, "rotationRate": 1, "drive": {"faults": [{"cdb": "85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec", "sense": {"format": "fixed", "key": 5}}]})",
         sata("", 0, "ATA"), kAta, "", "Gathering inventory from ATA device."},
        // Fewer bytes than the block asked for are no identity: the zeroed
        // rest would empty the serial number and the model.
        {"IdentifyOfNoBytesKeepsTheSysfsFacts",
         ata("") + R"(, "rotationRate": 1, "drive": {"faults": [{"cdb": "85", "transfer": 0}]})", sata("", 0, "ATA"),
         kAta, "IOCTL for ATA IDENTIFY DEVICE returned 0 bytes. (Min expected: 512)",
         "Gathering inventory from ATA device."},
        {"IdentifyOfThirtyBytesKeepsTheSysfsFacts",
         ata("") + R"(, "rotationRate": 1, "drive": {"faults": [{"cdb": "85", "transfer": 30}]})", sata("", 0, "ATA"),
         kAta, "IOCTL for ATA IDENTIFY DEVICE returned 30 bytes. (Min expected: 512)",
         "Gathering inventory from ATA device."},
        {"BlankPage80SerialDoesNotFallBack", R"("attributes": {"vpd_pg80": {"hex": "00 80 00 04 20 20 20 20"}})",
         with([](Identity& i) { i.serial = ""; }), kSas, "", "Disk serialnum from inquiry"},
        {"NoPage80SerialFallsBackToInquiry", R"("attributes": {"vpd_pg80": null})", Identity(), kSas,
         "2:0:0:0: Disk serialnum from inquiry: SIM0000000000000001", ""},
        {"TextsAreTrimmed",
         R"("serial": " SER01 ", "attributes": {"model": "  SIM MODEL  ", "rev": " R2 "}, "block": "sda", "sectors": "7")",
         with([](Identity& i) {
             i.serial = "SER01";
             i.model = "SIM MODEL";
             i.revision = "R2";
             // The sector count is given as text, "7", and yields 3584 bytes. Trimming affects the
             // record only: the expected log line still shows the model with its blanks.
             i.capacity = 7 * 512;
         }),
         kSas, "2:0:0:0: Disk Model   SIM MODEL  ", ""},
        {"Protocol15", R"("protocolId": 15)", with([](Identity& i) { i.protocol = "0xf"; }), kSas, kNoProtocol, ""},
        {"Protocol11", R"("protocolId": 11)", with([](Identity& i) { i.protocol = "0xb"; }), kSas,
         "2:0:0:0: Device /dev/sg0: Protocol 11 (0xb)", kNoProtocol},
        {"Protocol14", R"("protocolId": 14)", with([](Identity& i) { i.protocol = "0xe"; }), kSas, "", kNoProtocol},
        {"ProtocolQueryRefused", R"("drive": {"mode": {"19": {"unsupported": 5}}})",
         with([](Identity& i) { i.protocol = ""; }), kSas, kNoProtocol, ""},
    };
}

class DriveIdentity : public ::testing::TestWithParam<IdentityCase>
{
};

TEST_P(DriveIdentity, TakesEachFieldFromItsSource)
{
    const IdentityCase& c = GetParam();
    // The comma is added only when the row has members, because a trailing comma would make the
    // JSON invalid.
    drivetest::writeHost(R"([{"generic": "sg0")" + (c.device.empty() ? "" : ", " + c.device) + "}]");
    kyvtest::SimulatedDrives drives;
    // Cleared after the simulation is set up, so the line checks see only what identification
    // writes.
    kyvtest::clearLog();
    kyvDiskInfo disk;
    disk.setOSSCSILink("2:0:0:0");
    disk.setOSDeviceName("/dev/sg0");
    // Identification sends its commands through the descriptor on the record, so the node has to
    // be opened first.
    disk.setOSSGHandle(drives.open("sg0"));

    discoverPhysicalDiskIdentity(disk);

    EXPECT_EQ(disk.getSerialNumber(), c.expected.serial);
    EXPECT_EQ(disk.getModel(), c.expected.model);
    EXPECT_EQ(disk.getRevision(), c.expected.revision);
    EXPECT_EQ(disk.getCapacityBytes(), c.expected.capacity);
    EXPECT_EQ(disk.getProtocol(), c.expected.protocol);
    EXPECT_EQ(disk.getMediaType(), c.expected.media);
    EXPECT_EQ(disk.getATAMajorRevision(), c.expected.ataMajor);
    // No platform family: no part number for any model.
    EXPECT_EQ(disk.getPartNumber(), "");
    // Comparing the whole list also proves that an ATA vendor text skips the mode page altogether.
    EXPECT_EQ(commands(), c.commands);
    if (!c.line.empty())
    {
        EXPECT_TRUE(kyvtest::logContains(c.line)) << c.line;
    }
    if (!c.notLine.empty())
    {
        EXPECT_FALSE(kyvtest::logContains(c.notLine)) << c.notLine;
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, DriveIdentity, ::testing::ValuesIn(identityCases()), kyvtest::CaseName());

TEST(DriveIdentityDecoder, ReadsTheWordsAndTreatsMissingBytesAsZero)
{
    kyvsim::ScsiDriveFacts facts;
    facts.serial = "  S1  ";
    facts.model = "M ODEL";
    facts.revision = "FW01";
    facts.word76 = 0x1234;
    facts.word80 = 0x0FF0;
    facts.rotationRate = 7200;
    const std::vector<std::uint8_t> data = kyvsim::identifyDevice(facts);

    kyvATAIdentity whole = kyvDecodeATAIdentity(data.data(), data.size());
    // Blanks are trimmed at the ends only; the one inside "M ODEL" must survive.
    EXPECT_EQ(whole.serialNumber, "S1");
    EXPECT_EQ(whole.model, "M ODEL");
    EXPECT_EQ(whole.revision, "FW01");
    EXPECT_EQ(whole.capabilities, 0x1234u);
    EXPECT_EQ(whole.majorVersion, 0x0FF0u);
    EXPECT_EQ(whole.rotationRate, 7200u);

    // Cut inside the model: the rest reads as zero, so nothing of it is there.
    kyvATAIdentity cut = kyvDecodeATAIdentity(data.data(), 58);
    EXPECT_EQ(cut.serialNumber, "S1");
    // The model starts at word 27, which is byte 54, so a cut at 58 leaves four of its characters:
    // "M OD". The serial number, in bytes 20 to 39, lies wholly before the cut.
    EXPECT_EQ(cut.model, "M OD");
    // Word 76 is at byte 152 and word 217 at byte 434, both beyond the cut, so they must read as 0
    // and not from past the given length.
    EXPECT_EQ(cut.capabilities, 0u);
    EXPECT_EQ(cut.rotationRate, 0u);
    // A null pointer is accepted together with length 0.
    EXPECT_EQ(kyvDecodeATAIdentity(nullptr, 0).model, "");
}

} // namespace
