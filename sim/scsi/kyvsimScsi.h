#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

// Simulated SCSI/ATA drives behind SCSI generic nodes, and controller nodes
// that answer CSMI queries. A node is a regular file under $KYV_ROOT/dev/;
// what it answers is described in $KYV_ROOT/sim/scsi/<node>.json (read at
// every request, so a test may rewrite it between commands):
//
//   {"inquiry": "00 00 06 02 5b ...",            standard INQUIRY data (hex)
//    "vpd": {"80": "...", "83": "...", "b1": "..."}, VPD pages by code
//    "capacity": {"lastLba": 1953525167, "blockLength": 512},
//    "log": {"2f": "...", "0d": "...", "11": "...", "15": "..."}, LOG SENSE pages
//    "mode": {"04": "...", "19": "...", "1c": "..."},  mode pages: the drive
//        puts the header and (unless disabled) one block descriptor first
//    "defects": "...",                                READ DEFECT DATA(10) answer
//    "ata": {"identify": "...", "statistics": {"01": "...", "05": "...", "07": "..."},
//            "log": {"03": "...", "d0": "..."}, "smart": {"0e": "..."}},
//                                   what ATA PASS-THROUGH(16) reads, by log address
//    "csmi": {"returnCode": 0, "answers": {"cc770002": "hex"}},
//    "faults": [{"cdb": "12 01 80", ...}, {"request": "cc770025", ...}]}
//
// Pages are raw bytes by code, so further kinds of page are further members.
// A command the description has no data for is refused with ILLEGAL
// REQUEST; a page given as {"unsupported": 11} is refused with that sense
// key. The first fault whose "cdb" is a prefix of the command (or whose
// "request" is the ioctl's request code) changes the answer; its members
// combine: "ioctlErrno" (the ioctl fails), "transfer" (only so many bytes
// arrive, told through the residual count), "resid" (a residual count as
// given, true or not), "sense" ({"format": "fixed" | "descriptor" |
// "deferred" | "deferredDescriptor", "key", "asc", "ascq", "length"}: CHECK
// CONDITION with that sense; "length" cuts the bytes written), "hostStatus"
// or "driverStatus" (that error alone), "status" and "info" (raw values),
// "page" (the answer carries another page code where the command's page
// code lies: VPD byte 1, log byte 0, a mode page's first byte, a Device
// Statistics page's byte 2, the vendor log's byte 1), "data" (hex: these bytes
// instead of the description's), "returnCode" (CSMI).
namespace kyvsim
{

// One request a simulated node received.
struct ScsiCall
{
    std::string node; // the node's file name, e.g. "sg3"
    unsigned long request = 0;
    // SG_IO requests
    std::vector<std::uint8_t> cdb;
    unsigned transferLength = 0;
    unsigned timeout = 0;
    int direction = 0;
    unsigned senseLength = 0;
    // CSMI requests: the header's controller number and length, and the
    // 16 request bytes after the header
    std::uint32_t controllerNumber = 0;
    std::uint32_t length = 0;
    std::vector<std::uint8_t> requestBytes;
};

// The ioctl of the simulated nodes, of the shape of the command library's
// seam. A node without a description answers ENOTTY, as a plain file does.
int scsiDriveIoctl(int fd, unsigned long request, void* argument);

// Every request since the last clear, in order.
std::vector<ScsiCall> scsiCalls();
void clearScsiCalls();

// ---- Drive descriptions --------------------------------------------------------

// What a drive says of itself; the pages below are built from it.
struct ScsiDriveFacts
{
    int type = 0; // peripheral device type
    std::string vendor = "SIMVEND";
    std::string model = "SIMDISK";
    std::string revision = "0001";
    std::string serial = "SIM0000000000000001";
    std::vector<std::uint8_t> durableName; // 16 bytes of page 83h, none when empty
    unsigned rotationRate = 0;             // page B1h, 1 for a solid-state drive; none when 0
    unsigned long long lastLba = 0;
    unsigned blockLength = 512;
    // Health: SCSI log pages for a SAS drive, ATA logs for a SATA one.
    int temperature = 30;
    int maxTemperature = 60; // reference or specified maximum operating
    unsigned exception = 0;  // ASC x 256 + ASCQ in force
    int wear = -1;           // percentage used; no page when negative
    unsigned powerOnHours = 0;
    unsigned protocolId = 6;       // SAS
    unsigned defectFormat = 4;     // bytes from index
    unsigned defectListLength = 0; // bytes
    // A SATA drive answers ATA PASS-THROUGH(16) instead of the SCSI pages.
    bool sata = false;
    unsigned word76 = 0x0506; // SATA capabilities
    unsigned word80 = 0x07F0; // major version: ACS-2 and later
    unsigned errorLogIndex = 0;
    std::string vendorLog; // the vendor log D0h with this tag at byte 24; none when empty
};

// Standard INQUIRY data: type, vendor (8), product (16), revision (4) and
// the serial number in the vendor-specific bytes 36-55; 96 bytes.
std::vector<std::uint8_t> standardInquiry(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> vpdPage80(const std::string& serial);
// One designation descriptor of 16 bytes: they are bytes 8-23 of the page.
std::vector<std::uint8_t> vpdPage83(const std::vector<std::uint8_t>& identifier);
std::vector<std::uint8_t> vpdPageB1(unsigned rotationRate);
// Log pages 2Fh, 0Dh, 11h, 15h and mode pages 04h, 19h, 1Ch (the page
// only) of a SAS drive, and its READ DEFECT DATA(10) answer.
std::vector<std::uint8_t> informationalExceptionsPage(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> temperaturePage(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> solidStatePage(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> backgroundScanPage(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> rigidDiskPage(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> protocolPortPage(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> exceptionsControlPage();
std::vector<std::uint8_t> defectData(const ScsiDriveFacts& facts);
// A SATA drive: IDENTIFY DEVICE data (serial, revision, model, words 76,
// 80 and 217), Device Statistics pages 01h, 05h, 07h, the extended
// comprehensive SMART error log and the vendor log D0h; 512 bytes each.
std::vector<std::uint8_t> identifyDevice(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> deviceStatisticsPage(const ScsiDriveFacts& facts, unsigned page);
std::vector<std::uint8_t> errorLog(const ScsiDriveFacts& facts);
std::vector<std::uint8_t> vendorLogD0(const ScsiDriveFacts& facts);
// The description of a drive with these facts, in the format above.
Json::Value driveDescription(const ScsiDriveFacts& facts);

// Bytes as the descriptions write them ("00 83 00 14"), and back; blanks
// between digit pairs are optional. False for an odd digit or another sign.
std::string hexText(const std::vector<std::uint8_t>& bytes);
bool hexBytes(const std::string& text, std::vector<std::uint8_t>& bytes);

// Where a node's description lies under a root.
std::string scsiDescriptionPath(const std::string& root, const std::string& node);

} // namespace kyvsim
