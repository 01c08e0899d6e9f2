// Every command of the drive command library against a simulated drive:
// what it sends (CDB, transfer length, timeout, direction) and what it makes
// of the answer.
#include "kyvsimScsi.h"
#include "platform/sysfsTestCases.h"
#include "resources/storage/scsi_info.h"
#include "scsiTestHost.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using kyvtest::CaseName;

namespace
{
// Takes over a heap string from the library: the text is copied first and the original freed
// after, so a caller must not use or free it again. The brackets keep the outcomes apart: an empty
// string shows as "[]", no string as "null", and trailing spaces stay visible, as in "[ABC123
// ]". free accepts null, so that path needs no branch.
std::string text(char* result)
{
    std::string shown = result != nullptr ? "[" + std::string(result) + "]" : "null";
    std::free(result);
    return shown;
}

// Parses one inquiry block four ways and frees it at the end, since the parsers read from it. Each
// parsed field goes through text(), which frees it. The device type follows outside the brackets,
// so the simulated drive's data reads "[ACME][Rocket 9][A1B2]0".
std::string identity(int fd)
{
    unsigned char* inquiry = get_identify_info(fd);
    // No block means nothing to parse, so the parsers are called only with data. The rows for
    // answers that are too short expect this "null".
    if (inquiry == nullptr)
    {
        return "null";
    }
    std::string shown = text(inq_parse_vendor(inquiry)) + text(inq_parse_prodID(inquiry)) +
                        text(inq_parse_rev(inquiry, 4)) + std::to_string(inq_parse_type(inquiry));
    std::free(inquiry);
    return shown;
}

// Byte 4 is the allocation length: fch is 252, the transfer length the inquiry rows expect. In the
// two VPD commands below, byte 1 is 01h to ask for a page and byte 2 names it.
const std::string kInquiry = "12 00 00 00 fc 00";
const std::string kVpd80 = "12 01 80 00 fc 00";
const std::string kVpdB1 = "12 01 b1 00 fc 00";
const std::string kCapacity10 = "25 00 00 00 00 00 00 00 00 00";
// Bytes 10-13 hold the allocation length, 00 00 10 00, which is 4096. READ CAPACITY(10) has no
// such field, yet its rows expect a transfer length of 4096 as well.
const std::string kCapacity16 = "9e 10 00 00 00 00 00 00 00 00 00 00 10 00 00 00";

// Each row gives a drive description, the call, its expected text, the CDBs in order, the transfer
// length and a log text. The minimum sizes in the log follow from the answer: page 80h announcing
// 8 bytes needs 4 + 8 = 12, so 10 received bytes give null. The rotation rate is big-endian in
// bytes 4-5: 1c 20 is 7200. A last LBA of 119232 fits 32 bits and takes one command; 7814036143
// does not, so READ CAPACITY(16) follows.
const scsitest::CommandCase kCommandCases[] = {
    {"IdentifyGivesTheStandardData",
     R"("vendor": "ACME", "model": "Rocket 9", "revision": "A1B2", "type": 0)",
     identity,
     "[ACME][Rocket 9][A1B2]0",
     {kInquiry},
     252,
     ""},
    {"IdentifyShorterThanItsAdditionalLength",
     R"("drive": {"faults": [{"cdb": "12 00", "transfer": 40}]})",
     identity,
     "null",
     {kInquiry},
     252,
     "IOCTL for standard inquiry returned 40 bytes. (Min expected: 95)"},
    {"IdentifyOfFourBytes",
     R"("drive": {"faults": [{"cdb": "12 00", "transfer": 4}]})",
     identity,
     "null",
     {kInquiry},
     252,
     "IOCTL for standard inquiry returned 4 bytes. (Min expected: 5)"},
    {"SerialFromInquiry",
     R"("serial": "SER-0001")",
     [](int fd) { return text(get_unit_sn_from_device_inquiry(fd)); },
     "[SER-0001            ]",
     {kInquiry},
     252,
     ""},
    {"SerialFromInquiryWithoutVendorArea",
     R"("drive": {"faults": [{"cdb": "12 00", "data": "00 00 06 02 33 00 00 00 41 41 41 41 41 41 41 41"}]})",
     [](int fd) { return text(get_unit_sn_from_device_inquiry(fd)); },
     "null",
     {kInquiry},
     252,
     ""},
    {"SerialFromInquiryWithBadStatus",
     R"("drive": {"faults": [{"cdb": "12 00", "status": 4, "info": 0}]})",
     [](int fd) { return text(get_unit_sn_from_device_inquiry(fd)); },
     "null",
     {kInquiry},
     252,
     ""},
    {"SerialFromInquiryCutShort",
     R"("drive": {"faults": [{"cdb": "12 00", "transfer": 50}]})",
     [](int fd) { return text(get_unit_sn_from_device_inquiry(fd)); },
     "null",
     {kInquiry},
     252,
     "IOCTL for standard inquiry returned 50 bytes. (Min expected: 56)"},
    {"SerialFromPage80LosesLeadingSpacesOnly",
     R"("drive": {"vpd": {"80": "00 80 00 0c 20 20 20 41 42 43 31 32 33 20 20 20"}})",
     [](int fd) { return text(get_unit_sn_from_device_vpd_pg80(fd)); },
     "[ABC123   ]",
     {kVpd80},
     252,
     ""},
    {"SerialFromPage80OfAllSpaces",
     R"("drive": {"vpd": {"80": "00 80 00 03 20 20 20"}})",
     [](int fd) { return text(get_unit_sn_from_device_vpd_pg80(fd)); },
     "[]",
     {kVpd80},
     252,
     ""},
    {"SerialFromPage80LongerThanReceived",
     R"("drive": {"vpd": {"80": "00 80 00 08 41 42 43 44 45 46"}})",
     [](int fd) { return text(get_unit_sn_from_device_vpd_pg80(fd)); },
     "null",
     {kVpd80},
     252,
     "IOCTL for VPD page 80 inquiry returned 10 bytes. (Min expected: 12)"},
    {"SerialFromAnotherPage",
     R"("drive": {"faults": [{"cdb": "12 01 80", "page": "83"}]})",
     [](int fd) { return text(get_unit_sn_from_device_vpd_pg80(fd)); },
     "null",
     {kVpd80},
     252,
     ""},
    {"SerialFromThreeBytesOfPage80",
     R"("drive": {"faults": [{"cdb": "12 01 80", "transfer": 3}]})",
     [](int fd) { return text(get_unit_sn_from_device_vpd_pg80(fd)); },
     "null",
     {kVpd80},
     252,
     "IOCTL for VPD page 80 inquiry returned 3 bytes. (Min expected: 4)"},
    {"RotatingDriveIsNoSsd",
     R"("rotationRate": 7200)",
     [](int fd) { return std::to_string(is_unit_ssd(fd)); },
     "0",
     {kVpdB1},
     252,
     "SSD Response: 00 b1 00 3c 1c 20"},
    {"NonRotatingDriveIsSsd",
     R"("rotationRate": 1)",
     [](int fd) { return std::to_string(is_unit_ssd(fd)); },
     "1",
     {kVpdB1},
     252,
     ""},
    {"SsdQueryWhoseIoctlFails",
     R"("rotationRate": 1, "drive": {"faults": [{"cdb": "12 01 b1", "ioctlErrno": 5}]})",
     [](int fd) { return std::to_string(is_unit_ssd(fd)); },
     "-1",
     {kVpdB1},
     252,
     "IOCTL to fetch VPD page(B1h) failed. (-1, 5)"},
    {"SsdQueryOfAShortPage",
     R"("rotationRate": 1, "drive": {"faults": [{"cdb": "12 01 b1", "transfer": 5}]})",
     [](int fd) { return std::to_string(is_unit_ssd(fd)); },
     "-4",
     {kVpdB1},
     252,
     "IOCTL for VPD page(B1h) returned 5 bytes. (Min expected: 6)"},
    {"RotationRate",
     R"("rotationRate": 7200)",
     [](int fd) { return std::to_string(get_scsi_disk_medium_rotation_rate(fd)); },
     "7200",
     {kVpdB1},
     252,
     "DMRR Response: 00 b1 00 3c 1c 20"},
    {"RotationRateOfAnotherPage",
     R"("rotationRate": 7200, "drive": {"faults": [{"cdb": "12 01 b1", "page": "b2"}]})",
     [](int fd) { return std::to_string(get_scsi_disk_medium_rotation_rate(fd)); },
     "-1",
     {kVpdB1},
     252,
     ""},
    {"RotationRateOfAPageTooShortForIt",
     R"("drive": {"vpd": {"b1": "00 b1 00 01 1c 20"}})",
     [](int fd) { return std::to_string(get_scsi_disk_medium_rotation_rate(fd)); },
     "-1",
     {kVpdB1},
     252,
     ""},
    {"RotationRateNotSupported",
     "",
     [](int fd) { return std::to_string(get_scsi_disk_medium_rotation_rate(fd)); },
     "-7",
     {kVpdB1},
     252,
     "VPD page 0xB1 inquiry command failed."},
    {"CapacityFromReadCapacity10",
     R"("lastLba": 119232)",
     [](int fd) { return std::to_string(get_disk_capacity(fd)); },
     "119232",
     {kCapacity10},
     4096,
     ""},
    {"CapacityFromReadCapacity16",
     R"("lastLba": 7814036143)",
     [](int fd) { return std::to_string(get_disk_capacity(fd)); },
     "7814036143",
     {kCapacity10, kCapacity16},
     4096,
     ""},
    {"CapacityWhenReadCapacity16IsRejected",
     R"("lastLba": 7814036143, "drive": {"faults": [{"cdb": "9e 10", "sense": {"format": "fixed", "key": 5}}]})",
     [](int fd) { return std::to_string(get_disk_capacity(fd)); },
     "0",
     {kCapacity10, kCapacity16},
     4096,
     "READ CAPACITY 16 command failed."},
    {"CapacityOfThreeBytes",
     R"("lastLba": 1000, "drive": {"faults": [{"cdb": "25", "transfer": 3}]})",
     [](int fd) { return std::to_string(get_disk_capacity(fd)); },
     "0",
     {kCapacity10},
     4096,
     "IOCTL for READ CAPACITY returned 3 bytes. (Min expected: 4)"},
    {"Capacity16OfSevenBytes",
     R"("lastLba": 7814036143, "drive": {"faults": [{"cdb": "9e", "transfer": 7}]})",
     [](int fd) { return std::to_string(get_disk_capacity(fd)); },
     "0",
     {kCapacity10, kCapacity16},
     4096,
     "IOCTL for READ CAPACITY 16 returned 7 bytes. (Min expected: 8)"},
};

// The body serves every table instantiated for Command. scsiHealthTest.cpp instantiates the same
// suite name with its own rows, so a change here reaches those cases too when both are linked
// together.
TEST_P(Command, SendsItsCdbOnceAndReadsTheAnswer)
{
    scsitest::checkCommand(GetParam());
}

// The prefix makes the suite "Drives/Command", which keeps these cases apart from the plain TESTs
// of "Command" below and from the "Health" rows.
INSTANTIATE_TEST_SUITE_P(Drives, Command, ::testing::ValuesIn(kCommandCases), CaseName());

// Every command against every kind of malformed answer the simulated drive
// can give (the fault's empty CDB prefix applies to every command): results
// stay within their rules, and the sanitizer build sees any read or write
// beyond what was received.
TEST(Command, EveryCommandKeepsWithinAnyMalformedAnswer)
{
    // Each round describes the drive anew with a single fault, so one malformed answer cannot
    // influence the next.
    for (const char* fault : scsitest::kMalformedAnswers)
    {
        // The checks below name only values. The trace adds the fault text to a failure, which
        // tells the rounds apart.
        SCOPED_TRACE(fault);
        // The last LBA lies above 32 bits, so that the capacity query can go on to READ
        // CAPACITY(16) and have that answer spoiled too.
        scsitest::writeDevices(std::string(R"([{"generic": "sg0", "lastLba": 7814036143, "rotationRate": 1,)") +
                               R"( "durableName": "5000c500a1b2c3d4e5f60718293a4b5c",)" + R"( "drive": {"faults": [)" +
                               fault + "]}}]");
        kyvtest::SimulatedDrives drives;
        int fd = drives.open("sg0");
        unsigned char* inquiry = get_identify_info(fd);
        if (inquiry != nullptr)
        {
            // For a block that is not null, each parser has to give a string, because strlen reads
            // it directly.
            for (char* field : {inq_parse_vendor(inquiry), inq_parse_prodID(inquiry), inq_parse_rev(inquiry, 4)})
            {
                // One bound covers all three fields: the product identification is the widest with
                // 16 characters, against 8 for the vendor and 4 for the revision.
                EXPECT_LE(std::strlen(field), 16u);
                std::free(field);
            }
            std::free(inquiry);
        }
        for (char* serial : {get_unit_sn_from_device_inquiry(fd), get_unit_sn_from_device_vpd_pg80(fd)})
        {
            // Null is a valid outcome. Otherwise the limit is what page 80h can carry in one
            // transfer: 252 bytes less its 4-byte header, 248.
            EXPECT_TRUE(serial == nullptr || std::strlen(serial) <= 248);
            std::free(serial);
        }
        // Both halves call the function, so two inquiries are sent and each answer is checked
        // against one bound only. Error codes go down to -9 and the largest regular result is 1.
        EXPECT_TRUE(is_unit_ssd(fd) >= -9 && is_unit_ssd(fd) <= 1);
        int rate = get_scsi_disk_medium_rotation_rate(fd);
        // The rate is a 16-bit field, hence the upper bound. A negative value is an error code.
        EXPECT_TRUE(rate >= -9 && rate <= 0xFFFF);
        // The result is dropped: the call is made for what the sanitizer build may see.
        get_disk_capacity(fd);
    }
}

// A descriptor that is no simulated drive fails as a plain file does.
TEST(Command, ANodeWithoutDriveFailsItsIoctl)
{
    kyvtest::writeHostFile("/dev/sg9", "");
    kyvtest::SimulatedDrives drives;
    int fd = drives.open("sg9");
    // An assertion, because with a descriptor of -1 the ioctl would fail for another reason than
    // the one tested here.
    ASSERT_GE(fd, 0);
    EXPECT_EQ(get_scsi_disk_medium_rotation_rate(fd), kyvScsiInfo::SCSI_RESULT_IOCTL_FAILED);
    EXPECT_EQ(get_identify_info(fd), nullptr);
    EXPECT_EQ(get_disk_capacity(fd), 0u);
    // 25 is ENOTTY, the error of an ioctl on a plain file.
    EXPECT_TRUE(kyvtest::logContains("IOCTL to fetch VPD page 0xB1 failed. (-1, 25)"));
    // One call for each query: the failed attempts are recorded as well, and the capacity query
    // does not go on to READ CAPACITY(16) after its first ioctl fails.
    EXPECT_EQ(kyvsim::scsiCalls().size(), 3u);
}

// Without the simulator the real ioctl is made on the real descriptor.
TEST(Command, WithoutTheSimulatorTheRealIoctlIsMade)
{
    kyvtest::writeHostFile("/dev/sg0", "");
    int fd = kyvtest::openScsiNode("sg0");
    ASSERT_GE(fd, 0);
    // is_unit_ssd reports a failed ioctl as -1, the wrong page code, while
    // get_scsi_disk_medium_rotation_rate has a code of its own for it, -2. Callers cannot treat
    // the two alike.
    EXPECT_EQ(is_unit_ssd(fd), kyvScsiInfo::SCSI_RESULT_WRONG_PAGE);
    EXPECT_TRUE(kyvtest::logContains("IOCTL to fetch VPD page(B1h) failed. (-1, 25)"));
    // This descriptor did not come from a SimulatedDrives object, so the test closes it itself.
    close(fd);
}
} // namespace
