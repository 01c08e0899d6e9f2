// The generic controller's drive status over simulated drives: ATA and SAS
// readings, the wear and temperature rules, unsupported pages, the node the
// call opens for itself, serial changes and protocols; and the drive's
// manufacturer from the ATA vendor log.
#include "kyvDriveTestHost.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace
{
using drivetest::commands;
using drivetest::hexMember;
using drivetest::openDescriptors;

// Checks what a status call makes of a drive's readings, and what it leaves behind in the record,
// the log and the process. A table drives discoverPhysicalDiskStatus with records that hold no
// descriptor, so the call must open and close the node itself. Further tests repeat calls on one
// record to see what it remembers, and make the open or the node lookup fail. A last table covers
// the manufacturer text. The tests write the simulated host before creating the drives, and count
// descriptors before and after a call to catch leaks.
const char kRebuild[] = "Invalidating inventory cache.";
const char kLink[] = "2:0:0:0";
// Equal to the serial number the simulated drive reports by default, so a row sees a serial change
// only if it sets another one.
const char kSerial[] = "SIM0000000000000001";

// The event text for a drive whose temperature and maximum are both known. A reading that was not
// taken is still printed as -1, so a hard disk shows "SSD Wear percentage (-1)".
std::string longText(int w, int t, int m, int h)
{
    return "[SSD Wear percentage (" + std::to_string(w) + "); Threshold (95)], [Current Temp (" + std::to_string(t) +
           " C); Max Operating Temperature (" + std::to_string(m) + " C)], [" + std::to_string(h) +
           " errors reported in Summary SMART error log / Informational Exceptions log page.]";
}

// Without a usable temperature the whole temperature bracket is left out, while the wear bracket
// stays even at -1.
std::string shortText(int w, int h)
{
    return "[SSD Wear percentage (" + std::to_string(w) + "); Threshold (95)], [" + std::to_string(h) +
           " errors reported in Summary SMART error log / Informational Exceptions log page.]";
}

// The record the discovery left for the drive at sg0.
kyvDiskInfo record(const std::string& protocol, const std::string& media, int word80 = 0x07F0)
{
    // The descriptor is deliberately not set. Tests that want the call to use an open one set it
    // themselves afterwards.
    kyvDiskInfo disk;
    disk.setOSSCSILink(kLink);
    disk.setOSDeviceName("/dev/sg0");
    disk.setSerialNumber(kSerial);
    disk.setProtocol(protocol);
    disk.setMediaType(media);
    // Word 80 decides whether the statistics pages are asked for. 0x07F0 has bit 9 (ACS-2) set;
    // 0x01F0 has not, and then only the error log is read.
    disk.setATAMajorRevision(word80);
    return disk;
}

// A temperature statistics page whose current temperature and maximum
// carry these flags (supported 80h, valid 40h).
std::string ataTemperaturePage(int temperature, std::uint8_t currentFlags, std::uint8_t maximumFlags)
{
    kyvsim::ScsiDriveFacts facts;
    facts.temperature = temperature;
    // Starts from a well-formed page, so the flag bytes are the only thing that differs from a
    // healthy answer.
    std::vector<std::uint8_t> page = kyvsim::deviceStatisticsPage(facts, 0x05);
    // A statistic takes eight bytes, little-endian, with its flags in the last one. The current
    // temperature starts at byte 8, so its flags are at 15; the maximum starts at 88, so its flags
    // are at 95. The value C0h means supported and valid.
    page[15] = currentFlags;
    page[95] = maximumFlags;
    // Begins with a comma, because it is appended to a row that already has the "sata" member.
    return R"(, "drive": {"ata": {"statistics": {"05": )" + hexMember(page) + "}}}";
}

struct StatusCase
{
    const char* name;
    std::string device; // members beside the node sg0
    const char* protocol;
    const char* media;
    // Goes into the record only. A row for an older drive also sets the drive's own "word80",
    // where 496 is the same 0x01F0.
    int word80;
    KYV_RESOURCE_STATE state;
    KYV_RESOURCE_HEALTH health;
    std::string eventInfo;
    // The exact order of commands. It stays empty when the call gives up before any reading, as
    // with a changed serial number or an unknown protocol.
    std::vector<std::string> commands;
    std::string line; // a line the reading writes
    // Whether the call asks for the inventory to be rebuilt, which in this table happens only for
    // a changed serial number.
    bool rebuild = false;
    // Turns false when the drive refuses the page as unsupported. A read that fails with an I/O
    // error leaves it true, so the page will be tried again.
    bool wearSupported = true;
    bool temperatureSupported = true;
    // Without a node the drive is marked offline, and no command is sent.
    bool node = true; // the device has its SCSI generic node
};

void PrintTo(const StatusCase& c, std::ostream* out)
{
    *out << c.name;
}

const std::string kAtaLine = "2:0:0:0: ATA Disk Status: /dev/sg0 ";
const std::string kSasLine = "2:0:0:0: SAS Disk Status: /dev/sg0 ";
// Hard disks are not asked for wear, which is why their lines show W=-1. The temperature page
// comes first and the error log last.
const std::vector<std::string> kAtaHdd = {"ATA 04/05", "ATA 03"};
const std::vector<std::string> kAtaSsd = {"ATA 04/07", "ATA 04/05", "ATA 03"};
const std::vector<std::string> kSasHdd = {"LOG 0D", "LOG 2F"};
// Page 11h gives the wear, 0Dh the temperature with its reference, and 2Fh the informational
// exceptions.
const std::vector<std::string> kSasSsd = {"LOG 11", "LOG 0D", "LOG 2F"};

// The rows sit on both sides of each limit. Wear warns from 95 on, so 94 is still fine, while
// temperature warns only above the maximum, so 60 of 60 is fine and 61 is not. An unknown maximum
// (M=-1) never raises a temperature warning, even at 70 degrees.
std::vector<StatusCase> statusCases()
{
    // Short names keep the rows readable. In this table P is paired with W, and R with OK.
    const auto P = KYV_STATE_PREDICTIVE_FAILURE;
    const auto R = KYV_STATE_RUNNING;
    const auto W = KYV_HEALTH_WARNING;
    const auto OK = KYV_HEALTH_OK;
    // Failed wear or temperature readings leave the drive running, but an unreadable health page
    // (H=-7) makes it failed and critical. In SasUnitTemperatureFallback page 0Dh is refused, so
    // 2Fh is read once for the temperature and again for the exceptions, which gives "LOG 2F"
    // twice. SasExceptionInForce shows H=23824, the decimal form of 0x5D10.
    std::vector<StatusCase> cases = {
        {"AtaHddHealthy", R"("sata": {})", "SATA", "HDD", 0x07F0, R, OK, "", kAtaHdd,
         kAtaLine + "HDD [S=Running; H=OK] (H=0, T=30, M=60, W=-1)"},
        {"AtaSsdWear94", R"("sata": {}, "wear": 94)", "ATA", "SSD", 0x07F0, R, OK, "", kAtaSsd,
         kAtaLine + "SSD [S=Running; H=OK] (H=0, T=30, M=60, W=94)"},
        {"AtaSsdWear95", R"("sata": {}, "wear": 95)", "SATA", "SSD", 0x07F0, P, W, longText(95, 30, 60, 0), kAtaSsd,
         kAtaLine + "SSD [S=Predictive failure; H=Warning] (H=0, T=30, M=60, W=95)"},
        {"AtaTemperatureAtMaximum", R"("sata": {}, "temperature": 60)", "SATA", "HDD", 0x07F0, R, OK, "", kAtaHdd,
         "(H=0, T=60, M=60, W=-1)"},
        {"AtaTemperatureAboveMaximum", R"("sata": {}, "temperature": 61)", "SATA", "HDD", 0x07F0, P, W,
         longText(-1, 61, 60, 0), kAtaHdd, "(H=0, T=61, M=60, W=-1)"},
        {"AtaErrorsLogged", R"("sata": {"errorLogIndex": 2})", "SATA", "HDD", 0x07F0, P, W, longText(-1, 30, 60, 2),
         kAtaHdd, "(H=2, T=30, M=60, W=-1)"},
        {"AtaBeforeAcs2ReadsNoTemperature",
         R"("sata": {"word80": 496}, "temperature": 90)",
         "SATA",
         "HDD",
         0x01F0,
         R,
         OK,
         "",
         {"ATA 03"},
         "(H=0, T=-1, M=-1, W=-1)"},
        {"AtaErrorsWithoutTemperature",
         R"("sata": {"word80": 496, "errorLogIndex": 1})",
         "SATA",
         "HDD",
         0x01F0,
         P,
         W,
         shortText(-1, 1),
         {"ATA 03"},
         "(H=1, T=-1, M=-1, W=-1)"},
        {"AtaTemperatureWithoutValidMaximum", R"("sata": {})" + ataTemperaturePage(90, 0xC0, 0x00), "SATA", "HDD",
         0x07F0, R, OK, "", kAtaHdd, "2:0:0:0: Failed to read ATA temp values from log page. "},
        // Supported but not valid: a stale value, no temperature.
        {"AtaTemperaturesMarkedNotValid", R"("sata": {})" + ataTemperaturePage(0x7F, 0x80, 0x80), "SATA", "HDD", 0x07F0,
         R, OK, "", kAtaHdd, "(H=0, T=-1, M=-1, W=-1)"},
        {"AtaWearPageUnsupported",
         R"("sata": {}, "wear": 10, "drive": {"ata": {"statistics": {"07": {"unsupported": 5}}}})", "SATA", "SSD",
         0x07F0, R, OK, "", kAtaSsd,
         "2:0:0:0: The SSD Statistics Page(07h) is not supported by Device Statistics Log(04h)", false, false},
        {"AtaTemperaturePageAborted", R"("sata": {}, "drive": {"ata": {"statistics": {"05": {"unsupported": 11}}}})",
         "SATA", "HDD", 0x07F0, R, OK, "", kAtaHdd,
         "2:0:0:0: The Temperature Statistics Page(05h) is not supported by Device Statistics Log(04h)", false, true,
         false},
        {"AtaWearReadFails",
         R"("sata": {}, "wear": 10, "drive": {"faults": [{"cdb": "85 09 0e 00 00 00 01 00 04 00 07", "ioctlErrno": 5}]})",
         "SATA", "SSD", 0x07F0, R, OK, "", kAtaSsd, "2:0:0:0: Failed to determine ATA SSD wear [-2]."},
        {"AtaHealthUnreadable", R"("sata": {}, "drive": {"ata": {"log": {"03": {"unsupported": 5}}}})", "SATA", "HDD",
         0x07F0, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL, "Failed to read Summary SMART Error Log from disk drive.",
         kAtaHdd, "(H=-7, T=30, M=60, W=-1)"},
        {"SasHddHealthy", "", "SAS", "HDD", 0, R, OK, "", kSasHdd,
         kSasLine + "HDD [S=Running; H=OK] (H=0, T=30, M=60, W=-1)"},
        {"SasSsdWear94", R"("wear": 94)", "SAS", "SSD", 0, R, OK, "", kSasSsd, "(H=0, T=30, M=60, W=94)"},
        {"SasSsdWear95", R"("wear": 95)", "SAS", "SSD", 0, P, W, longText(95, 30, 60, 0), kSasSsd,
         kSasLine + "SSD [S=Predictive failure; H=Warning] (H=0, T=30, M=60, W=95)"},
        {"SasTemperatureAtReference", R"("temperature": 60)", "SAS", "HDD", 0, R, OK, "", kSasHdd,
         "(H=0, T=60, M=60, W=-1)"},
        {"SasTemperatureAboveReference", R"("temperature": 61)", "SAS", "HDD", 0, P, W, longText(-1, 61, 60, 0),
         kSasHdd, "(H=0, T=61, M=60, W=-1)"},
        {"SasExceptionInForce", R"("exception": "5d10")", "SAS", "HDD", 0, P, W, longText(-1, 30, 60, 0x5D10), kSasHdd,
         "(H=23824, T=30, M=60, W=-1)"},
        {"SasUnitTemperatureFallback",
         R"("temperature": 70, "drive": {"log": {"0d": {"unsupported": 5}}})",
         "SAS",
         "HDD",
         0,
         R,
         OK,
         "",
         {"LOG 0D", "LOG 2F", "LOG 2F"},
         "(H=0, T=70, M=-1, W=-1)"},
        {"SasReferenceTemperatureFF", R"("temperature": 70, "maxTemperature": 255)", "SAS", "HDD", 0, R, OK, "",
         kSasHdd, "(H=0, T=70, M=-1, W=-1)"},
        {"SasReferenceTemperatureZero", R"("temperature": 40, "maxTemperature": 0)", "SAS", "HDD", 0, R, OK, "",
         kSasHdd, "(H=0, T=40, M=-1, W=-1)"},
        {"SasReferenceTemperatureMissing", R"("drive": {"log": {"0d": "0d 00 00 06 00 00 03 02 00 46"}})", "SAS", "HDD",
         0, R, OK, "", kSasHdd, "(H=0, T=70, M=-1, W=-1)"},
        {"SasSsdAnswersAnotherWearPage", R"("wear": 10, "drive": {"faults": [{"cdb": "4d 00 51", "page": "30"}]})",
         "SAS", "SSD", 0, R, OK, "", kSasSsd, "2:0:0:0: Failed to determine SAS SSD wear [-1]."},
        {"SasHealthUnreadable", R"("drive": {"log": {"2f": {"unsupported": 5}}})", "SAS", "HDD", 0, KYV_STATE_FAILED,
         KYV_HEALTH_CRITICAL, "Failed to read Informational Exceptions log page from disk drive.", kSasHdd,
         "(H=-7, T=30, M=60, W=-1)"},
        {"SerialChanged",
         R"("serial": "NEWSERIAL01")",
         "SAS",
         "HDD",
         0,
         KYV_STATE_OFFLINE,
         KYV_HEALTH_CRITICAL,
         "Detected change in disk serial number (Current serial number: NEWSERIAL01; Last known serial number: "
         "SIM0000000000000001).",
         {},
         "2:0:0:0: Detected change in disk serial number: [NEWSERIAL01, SIM0000000000000001].",
         true},
        {"SerialWithBlanksIsTheSame", R"("serial": "  SIM0000000000000001  ")", "SAS", "HDD", 0, R, OK, "", kSasHdd,
         "2:0:0:0: Disk serialnum from sysfs VPD page 80:   SIM0000000000000001  "},
        {"EmptyProtocol",
         "",
         "",
         "HDD",
         0,
         KYV_STATE_FAILED,
         KYV_HEALTH_CRITICAL,
         "Unable to determine the transport protocol of the disk drive.",
         {},
         ""},
        {"UnknownProtocol",
         "",
         "Fibre Channel",
         "HDD",
         0,
         KYV_STATE_UNKNOWN,
         KYV_HEALTH_UNKNOWN,
         "Unknown transport protocol (Fibre Channel) for disk drive. (SCSI link: 2:0:0:0)",
         {},
         "2:0:0:0: Unknown disk protocol [Fibre Channel]"},
        {"NoNode",
         "",
         "SAS",
         "HDD",
         0,
         KYV_STATE_OFFLINE,
         KYV_HEALTH_CRITICAL,
         "SCSI generic device for SCSI link 2:0:0:0 not available.",
         {},
         "2:0:0:0: Unable to find scsi generic device. Marking disk as offline."},
    };
    // This applies to the last row, so NoNode has to stay at the end of the list.
    cases.back().node = false;
    return cases;
}

class DriveStatus : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(DriveStatus, FollowsTheReadingsThroughItsOwnDescriptor)
{
    const StatusCase& c = GetParam();
    // A device without a node still gets one member, so the comma joined on next remains valid
    // JSON.
    std::string members = c.node ? R"("generic": "sg0")" : R"("target": 0)";
    drivetest::writeHost("[{" + members + (c.device.empty() ? "" : ", " + c.device) + "}]");
    kyvtest::SimulatedDrives drives;
    kyvtest::clearLog();
    kyvDiskInfo disk = record(c.protocol, c.media, c.word80);
    drivetest::Controller controller;
    // Counted once the drives and the controller exist, so that only descriptors left by the call
    // itself show up as a difference.
    const int before = openDescriptors();

    // The call returns 0 even for a failed or offline drive; the outcome is found in the record.
    EXPECT_EQ(controller.discoverPhysicalDiskStatus(disk), 0);

    // Names are compared instead of numbers so that a failure prints readable text. The
    // std::string on one side makes it a comparison of characters, not of pointers.
    EXPECT_EQ(kyvResourceStateName(disk.getState()), std::string(kyvResourceStateName(c.state)));
    EXPECT_EQ(kyvResourceHealthName(disk.getHealth()), std::string(kyvResourceHealthName(c.health)));
    EXPECT_EQ(disk.getEventInfoString(), c.eventInfo);
    EXPECT_EQ(commands(), c.commands);
    if (!c.line.empty())
    {
        EXPECT_TRUE(kyvtest::logContains(c.line)) << c.line;
    }
    // Counts occurrences, so a request made twice in one call fails as well.
    EXPECT_EQ(kyvtest::logCount(kRebuild), c.rebuild ? 1 : 0);
    EXPECT_EQ(disk.getIfSSDWearPageSupported(), c.wearSupported);
    EXPECT_EQ(disk.getIfTempPageSupported(), c.temperatureSupported);
    // Neither the record nor the process keeps the call's descriptor.
    EXPECT_EQ(disk.getOSSGHandle(), -1);
    EXPECT_EQ(openDescriptors(), before);
    // A changed serial number is reported but not stored: the record keeps the last known one.
    EXPECT_EQ(disk.getSerialNumber(), kSerial);
}

INSTANTIATE_TEST_SUITE_P(Readings, DriveStatus, ::testing::ValuesIn(statusCases()), kyvtest::CaseName());

TEST(DriveStatusPages, AnUnsupportedPageIsNotAskedForAgainAndAnOpenDescriptorStaysOpen)
{
    // The two pages are refused with different codes, 5 and 11, the other way round than in the
    // table, so both codes are seen to mark either page as unsupported.
    drivetest::writeHost(R"([{"generic": "sg0", "sata": {}, "wear": 10, "drive": {"ata": {"statistics":
        {"05": {"unsupported": 5}, "07": {"unsupported": 11}}}}}])");
    kyvtest::SimulatedDrives drives;
    kyvDiskInfo disk = record("SATA", "SSD");
    // With a descriptor already on the record, the call has to use that one and leave it open.
    disk.setOSSGHandle(drives.open("sg0"));
    drivetest::Controller controller;
    // Taken after the open, so a call that closed the caller's descriptor would lower the count.
    const int before = openDescriptors();

    controller.discoverPhysicalDiskStatus(disk);
    // The first call still asks for both refused pages, since the record assumes support until the
    // drive denies it.
    EXPECT_EQ(commands(), kAtaSsd);
    EXPECT_FALSE(disk.getIfSSDWearPageSupported());
    EXPECT_FALSE(disk.getIfTempPageSupported());
    EXPECT_EQ(disk.getState(), KYV_STATE_RUNNING);

    // Without this the list would still hold the three commands of the first call.
    kyvsim::clearScsiCalls();
    kyvtest::clearLog();
    controller.discoverPhysicalDiskStatus(disk);
    // The flags on the record now suppress the wear and temperature pages, which leaves the error
    // log alone.
    EXPECT_EQ(commands(), std::vector<std::string>({"ATA 03"}));
    EXPECT_TRUE(kyvtest::logContains("diskInfo.getIfSSDWearPageSupported() is 0"));
    EXPECT_TRUE(kyvtest::logContains("(H=0, T=-1, M=-1, W=-1)"));
    EXPECT_EQ(openDescriptors(), before);
    // F_GETFD fails on a closed descriptor. This checks the very number on the record, which an
    // equal count alone would not prove.
    EXPECT_NE(fcntl(disk.getOSSGHandle(), F_GETFD), -1);
}

// A socket where the node should be refuses the open with ENXIO, as a
// vanished device does; a directory refuses it with EISDIR.
void replaceNodeWithSocket()
{
    const std::string path = kyvtest::hostPath("/dev/sg0");
    // bind fails if the path exists, so the node has to go first.
    unlink(path.c_str());
    int server = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, to leave room for the terminating zero. A longer path would be cut by
    // snprintf, and the socket would appear under another name.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    // It is bind that creates the socket file at the node's path.
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Closing the socket does not remove its file, so the path goes on refusing an open during the
    // test.
    close(server);
}

void replaceNodeWithDirectory()
{
    const std::string path = kyvtest::hostPath("/dev/sg0");
    unlink(path.c_str());
    // mkdir also needs the path to be free, hence the unlink before it.
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
}

// The error number decides the state: ENXIO (6) means the device has gone and gives offline, while
// EISDIR (21) stands for other errors and gives failed. Health is critical in both cases.
TEST(DriveStatusOpen, AFailedOpenMarksTheDriveAndAsksForARebuildAtEveryCall)
{
    struct OpenCase
    {
        const char* name;
        void (*prepare)();
        KYV_RESOURCE_STATE state;
        int error;
        const char* line;
    };
    const OpenCase cases[] = {
        {"Socket", replaceNodeWithSocket, KYV_STATE_OFFLINE, ENXIO,
         "2:0:0:0: Unable to open /dev/sg0: (-1 6). Marking disk as offline."},
        {"Directory", replaceNodeWithDirectory, KYV_STATE_FAILED, EISDIR,
         "2:0:0:0: Unable to open /dev/sg0: (-1 21). Marking disk as failed."},
    };
    for (const OpenCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        drivetest::writeHost(R"([{"generic": "sg0"}])");
        // Runs after writeHost, so that the node written there is the one replaced.
        c.prepare();
        kyvtest::SimulatedDrives drives;
        kyvtest::clearLog();
        drivetest::Controller controller;
        kyvDiskInfo disk = record("SAS", "HDD");
        const int before = openDescriptors();
        // Both calls use the same record, to show that an earlier failure does not silence the
        // next request.
        for (int call = 1; call <= 2; ++call)
        {
            controller.discoverPhysicalDiskStatus(disk);
            EXPECT_EQ(disk.getState(), c.state);
            EXPECT_EQ(disk.getHealth(), KYV_HEALTH_CRITICAL);
            EXPECT_EQ(disk.getEventInfoString(),
                      "Unable to open SCSI generic device /dev/sg0 (SCSI link: 2:0:0:0). Error number: " +
                          std::to_string(c.error) + ".");
            // The log is not cleared between the calls, so the total must equal the number of
            // calls made so far.
            EXPECT_EQ(kyvtest::logCount(kRebuild), call);
        }
        EXPECT_TRUE(kyvtest::logContains(c.line)) << c.line;
        // A drive that could not be opened must not have received any command.
        EXPECT_TRUE(commands().empty());
        EXPECT_EQ(openDescriptors(), before);
        // unlink removes the socket and rmdir the directory. One of the two fails in each round,
        // which does no harm, and the path is free for the next host.
        unlink(kyvtest::hostPath("/dev/sg0").c_str());
        rmdir(kyvtest::hostPath("/dev/sg0").c_str());
    }
}

TEST(DriveStatusOpen, WithoutFreeDescriptorsTheNodeCannotBeLookedUp)
{
    // Looking up the node takes a descriptor before the open would: the
    // drive is reported as having no node, and nothing is left open.
    drivetest::writeHost(R"([{"generic": "sg0"}])");
    kyvtest::SimulatedDrives drives;
    drivetest::Controller controller;
    kyvDiskInfo disk = record("SAS", "HDD");
    // The sanitizer build checks an object's type with a pipe when it first
    // meets it, which no free descriptor allows: a drive without a node
    // takes the same path first, while descriptors are free.
    kyvDiskInfo nodeless = record("SAS", "HDD");
    // The host has no drive at this link, so the lookup finds nothing.
    nodeless.setOSSCSILink("2:0:0:9");
    controller.discoverPhysicalDiskStatus(nodeless);
    // An assertion, since the main part relies on this first call having really taken the path
    // without a node.
    ASSERT_EQ(nodeless.getEventInfoString(), "SCSI generic device for SCSI link 2:0:0:9 not available.");
    // Taken after the first call, so anything that call set up for good is already included.
    const int before = openDescriptors();
    {
        // Holds the descriptors only within this block. They are free again before the checks
        // below, which may need some themselves.
        kyvtest::NoFreeDescriptors full;
        controller.discoverPhysicalDiskStatus(disk);
    }
    EXPECT_EQ(disk.getState(), KYV_STATE_OFFLINE);
    EXPECT_EQ(disk.getEventInfoString(), "SCSI generic device for SCSI link 2:0:0:0 not available.");
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(openDescriptors(), before);
}

// ---- Manufacturer ---------------------------------------------------------------

struct MakerCase
{
    const char* name;
    std::string device;
    // The text is passed in and out by reference. One that is already filled is replaced only when
    // the vendor log carries the tag.
    std::string given; // the text on entry
    std::string expected;
    // Empty when the vendor text does not contain "ATA", because the vendor log is then not read
    // at all.
    std::vector<std::string> commands;
};

void PrintTo(const MakerCase& c, std::ostream* out)
{
    *out << c.name;
}

// Has to be defined before the table, which copies it while the file's constants are being
// initialised in order.
const std::vector<std::string> kVendorLog = {"ATA D0"};
// Deliberately unfinished JSON: a row adds the number of bytes transferred and the closing
// brackets, as in "27}]}".
const char kCutVendorLog[] =
    R"("vendor": "ATA", "sata": {"vendorLog": "QVD0"}, "drive": {"faults": [{"cdb": "85 08 0e 00 00 00 01 00 d0", "transfer": )";

// The tag ends with the 28th byte of the log, so 28 bytes are enough for "QEL", while 27 fall back
// to the vendor text "ATA". "SATAVEND" shows that "ATA" may stand anywhere in the vendor text, and
// " SIMVEND" that the text is trimmed before it is returned.
const MakerCase kMakerCases[] = {
    {"TaggedAtaDrive", R"("vendor": "ATA", "sata": {"vendorLog": "QVD0"})", "", "QEL", kVendorLog},
    {"AtaDriveOfAnotherMaker", R"("vendor": "ATA", "sata": {"vendorLog": "QVD1"})", "", "ATA", kVendorLog},
    {"AtaDriveWithoutVendorLog", R"("vendor": "ATA", "sata": {})", "", "ATA", kVendorLog},
    {"VendorLogCutBeforeTheTagEnds", std::string(kCutVendorLog) + "27}]}", "", "ATA", kVendorLog},
    {"VendorLogJustHoldingTheTag", std::string(kCutVendorLog) + "28}]}", "", "QEL", kVendorLog},
    {"AtaInsideTheVendorText", R"("vendor": "SATAVEND", "sata": {"vendorLog": "QVD0"})", "", "QEL", kVendorLog},
    {"VendorWithoutAta", R"("vendor": " SIMVEND", "sata": {"vendorLog": "QVD0"})", "", "SIMVEND", {}},
    {"AGivenTextGivesWayOnlyToTheTag", R"("vendor": "SIMVEND")", "Given", "Given", {}},
    {"NoVendorAttribute", R"("attributes": {"vendor": null})", "", "", {}},
};

class DriveManufacturer : public ::testing::TestWithParam<MakerCase>
{
};

TEST_P(DriveManufacturer, ComesFromTheVendorLogTagOrTheVendorText)
{
    const MakerCase& c = GetParam();
    // The comma can be fixed here, since each row has at least one member.
    drivetest::writeHost(R"([{"generic": "sg0", )" + c.device + "}]");
    kyvtest::SimulatedDrives drives;
    kyvtest::clearLog();
    kyvDiskInfo disk = record("SATA", "HDD");
    disk.setOSSGHandle(drives.open("sg0"));
    drivetest::Controller controller;
    // A copy, because the call changes the text and the table row is constant.
    std::string manufacturer = c.given;

    controller.discoverPhysicalDiskManufacturer(disk, manufacturer);

    EXPECT_EQ(manufacturer, c.expected);
    EXPECT_EQ(commands(), c.commands);
    // Checked in both directions: the debug line must appear when no manufacturer was found, and
    // must be absent otherwise.
    EXPECT_EQ(kyvtest::logContainsAt(LOG_DEBUG, "Unable to fetch manufacturer name for scsi device : 2:0:0:0"),
              c.expected.empty());
}

INSTANTIATE_TEST_SUITE_P(Vendors, DriveManufacturer, ::testing::ValuesIn(kMakerCases), kyvtest::CaseName());

} // namespace
