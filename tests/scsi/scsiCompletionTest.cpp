// How a completed SG_IO request is judged: by hand-made request blocks, and
// through a simulated drive that answers with each kind of failure.
#include "kyvsimScsi.h"
#include "platform/sysfsTestCases.h"
#include "resources/storage/scsi_info.h"
#include "scsiTestHost.h"
#include "support/kyvSimulatedDrives.h"
#include "support/kyvTestSupport.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using kyvtest::CaseName;

namespace
{
// The first members are copied into an sg_io_hdr_t, and the last two are what
// process_scsi_completion must return and store for it.
struct CompletionCase
{
    const char* name;
    // Bit 0 decides: when it is clear the request counts as good, whatever the status members and
    // the sense data say.
    unsigned info;
    unsigned char status;
    unsigned short hostStatus;
    unsigned short driverStatus;
    std::vector<unsigned char> sense; // the bytes written
    // The bytes the transfer fell short by: 252 - 12 = 240 received. A negative value counts as 0,
    // and one above the transfer length leaves 0 bytes.
    int resid;
    // 0 for success, -7 for sense key 5 (illegal request), -9 for key 0Bh (aborted command) and -3
    // for other failures, including those whose sense data is too short to hold a key or is
    // deferred.
    int result;
    // With -7 and -9 this is 0. With -3 the count is kept, so 252 - 52 = 200 bytes after a host
    // error.
    int transferred;
};

// Fixed format sense data: 70h marks a current error, byte 2 holds the key 5, and byte 7 says that
// 10 more bytes follow the first 8, 18 in all.
const std::vector<unsigned char> kFixedIllegal = {0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0a, 0x00,
                                                  0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00};

// Transfer length 252 throughout.
const CompletionCase kCompletionCases[] = {
    {"InfoClearWhateverTheStatus", 0, 0x02, 0x07, 0x08, kFixedIllegal, 12, 0, 240},
    {"FixedSenseIllegalRequest", 1, 0x02, 0, 0x08, kFixedIllegal, 0, -7, 0},
    {"DescriptorSenseAbortedCommand", 1, 0x02, 0, 0x08, {0x72, 0x0b, 0x00, 0x00, 0, 0, 0, 0}, 0, -9, 0},
    {"FixedSenseOfTwoBytesHasNoKey", 1, 0x02, 0, 0x08, {0x70, 0x00}, 100, -3, 152},
    {"DescriptorSenseOfOneByteHasNoKey", 1, 0x02, 0, 0x08, {0x72}, 0, -3, 252},
    {"DeferredErrorIsNoIllegalRequest", 1, 0x02, 0, 0x08, {0x71, 0x00, 0x05, 0, 0, 0, 0, 0x0a}, 0, -3, 252},
    {"OtherSenseKey", 1, 0x02, 0, 0x08, {0x70, 0x00, 0x03, 0, 0, 0, 0, 0x0a}, 2, -3, 250},
    {"HostErrorAlone", 1, 0, 0x07, 0, {}, 52, -3, 200},
    {"CheckConditionWithoutSense", 1, 0x02, 0, 0, {}, 0, -3, 252},
    {"ResidBelowZeroKeepsTheTransferLength", 0, 0, 0, 0, {}, -5, 0, 252},
    {"ResidAboveTheTransferLengthGivesNothing", 0, 0, 0, 0, {}, 1000, 0, 0},
    {"ResidAboveOnAnErrorGivesNothing", 1, 0, 0x07, 0, {}, 1000, -3, 0},
};

class Completion : public ::testing::TestWithParam<CompletionCase>
{
};

TEST_P(Completion, GivesTheResultAndTheBytesReceived)
{
    const CompletionCase& c = GetParam();
    // Zero beyond the bytes of the case, and sb_len_wr alone tells how many were written. The
    // sense bytes of a case must fit into these 32.
    unsigned char sense[32] = {};
    std::copy(c.sense.begin(), c.sense.end(), sense);
    sg_io_hdr_t io{};
    io.info = c.info;
    io.status = c.status;
    // The sg driver gives the status a second time, shifted right by one: 02h (check condition)
    // becomes 01h.
    io.masked_status = static_cast<unsigned char>(c.status >> 1);
    io.host_status = c.hostStatus;
    io.driver_status = c.driverStatus;
    io.sbp = sense;
    io.mx_sb_len = sizeof(sense);
    io.sb_len_wr = static_cast<unsigned char>(c.sense.size());
    io.dxfer_len = 252;
    io.resid = c.resid;
    // No case expects -1, so a path that leaves the count unset fails the check below.
    int transferred = -1;
    EXPECT_EQ(process_scsi_completion(&io, &transferred, "a_label"), c.result);
    EXPECT_EQ(transferred, c.transferred);
}

INSTANTIATE_TEST_SUITE_P(Requests, Completion, ::testing::ValuesIn(kCompletionCases), CaseName());

TEST(Completion, TheDebugLineShowsTheStatusAndEverySenseByte)
{
    unsigned char sense[32] = {0x70, 0x00, 0x05};
    sg_io_hdr_t io{};
    io.info = 1;
    io.status = 0x02;
    io.masked_status = 0x01;
    io.driver_status = 0x08;
    io.sbp = sense;
    io.mx_sb_len = 32;
    io.sb_len_wr = 3;
    io.dxfer_len = 252;
    int transferred = 0;
    process_scsi_completion(&io, &transferred, "get_unit_temp");
    // Only the 3 bytes that sb_len_wr counts are dumped, not the 32 of the buffer. The statuses
    // are in hexadecimal, the lengths in decimal.
    EXPECT_TRUE(kyvtest::logContains(
        "get_unit_temp: sgiob: info=[0x1]; masked_status=[0x1]; host_status=[0x0]; driver_status=[0x8]; "
        "status=[0x2]; sb_len_wr=[3]; dxfer_len=[252]; resid=[0]\n    Sense data: 70 00 05"));
}

// A count of sense bytes beyond the buffer is not read beyond it.
TEST(Completion, SenseBytesAreReadOnlyWithinTheBuffer)
{
    // Descriptor format, where the key is in byte 1.
    unsigned char sense[8] = {0x72, 0x05};
    sg_io_hdr_t io{};
    io.info = 1;
    io.status = 0x02;
    io.sbp = sense;
    io.mx_sb_len = sizeof(sense);
    io.sb_len_wr = 200;
    io.dxfer_len = 252;
    int transferred = 0;
    // The key lies within the 8 bytes and is still found. The log shows the reported count of 200
    // unchanged, while the dump ends at mx_sb_len.
    EXPECT_EQ(process_scsi_completion(&io, &transferred, "x"), -7);
    EXPECT_TRUE(
        kyvtest::logContains("sb_len_wr=[200]; dxfer_len=[252]; resid=[0]\n    Sense data: 72 05 00 00 00 00 00 00"));
}

// ---- The same judgement as a command sees it -----------------------------------

struct DriveFailureCase
{
    const char* name;
    std::string fault; // a fault of the drive on the page B1h inquiry
    // The rotation rate of 7200 when the answer is accepted, otherwise the negative code.
    int result;
};

// The fault of "Answered" is for CDBs that begin with 00h, so it does not touch the inquiry. A
// resid of 4000 leaves 0 of the 252 bytes, which the command reports as too short (-4), while
// -4000 keeps all 252 and the rate is read.
const DriveFailureCase kDriveFailureCases[] = {
    {"Answered", R"({"cdb": "00"})", 7200},
    {"FixedSenseIllegalRequest", R"({"cdb": "12 01 b1", "sense": {"format": "fixed", "key": 5}})", -7},
    {"DescriptorSenseAbortedCommand", R"({"cdb": "12 01 b1", "sense": {"format": "descriptor", "key": 11}})", -9},
    {"TwoSenseBytes", R"({"cdb": "12 01 b1", "sense": {"format": "fixed", "key": 5, "length": 2}})", -3},
    {"DeferredSense", R"({"cdb": "12 01 b1", "sense": {"format": "deferred", "key": 5}})", -3},
    {"DeferredDescriptorSense", R"({"cdb": "12 01 b1", "sense": {"format": "deferredDescriptor", "key": 11}})", -3},
    {"HostErrorAlone", R"({"cdb": "12 01 b1", "hostStatus": 1})", -3},
    {"DriverErrorAlone", R"({"cdb": "12 01 b1", "driverStatus": 6})", -3},
    {"IoctlFails", R"({"cdb": "12 01 b1", "ioctlErrno": 5})", -2},
    {"ShortData", R"({"cdb": "12 01 b1", "transfer": 5})", -4},
    {"ResidBelowZero", R"({"cdb": "12 01 b1", "resid": -4000})", 7200},
    {"ResidBeyondTheTransfer", R"({"cdb": "12 01 b1", "resid": 4000})", -4},
};

class DriveFailure : public ::testing::TestWithParam<DriveFailureCase>
{
};

TEST_P(DriveFailure, ReachesTheCommandsResult)
{
    const DriveFailureCase& c = GetParam();
    scsitest::writeDevices(R"([{"generic": "sg0", "rotationRate": 7200, "drive": {"faults": [)" + c.fault + "]}}]");
    kyvtest::SimulatedDrives drives;
    EXPECT_EQ(get_scsi_disk_medium_rotation_rate(drives.open("sg0")), c.result);
    // A failed command is not sent again.
    EXPECT_EQ(kyvsim::scsiCalls().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Drives, DriveFailure, ::testing::ValuesIn(kDriveFailureCases), CaseName());
} // namespace
