#pragma once

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <scsi/sg.h>
#include <string>

// The drive command library: SCSI commands sent through an open SCSI generic
// descriptor (one SG_IO request each), the CSMI SAS queries of a controller
// node, and the readers of the attributes sysfs publishes for every SCSI
// device. Every text or block returned is the caller's, released with free().
// The library keeps no state but the CSMI controller-number bases and takes
// no lock: two commands must not share one descriptor at the same time.

namespace kyvScsiInfo
{
constexpr std::uint8_t VPD_PAGE_UNIT_SERIAL_NUMBER = 0x80;
constexpr std::uint16_t VPD_PAGE_LENGTH_UNIT_SERIAL_NUMBER = 64;
constexpr std::uint8_t SCSI_STATUS_SUCCESS = 0;

// Result codes of the commands that return an int.
constexpr int SCSI_RESULT_SUCCESS = 0;
constexpr int SCSI_RESULT_WRONG_PAGE = -1;   // another page, or the value is not available
constexpr int SCSI_RESULT_IOCTL_FAILED = -2; // the SG_IO request itself failed
constexpr int SCSI_RESULT_COMMAND_FAILED = -3;
constexpr int SCSI_RESULT_SHORT_DATA = -4;
constexpr int SCSI_RESULT_NO_MEMORY = -6;
constexpr int SCSI_RESULT_ILLEGAL_REQUEST = -7; // sense key 5
constexpr int SCSI_RESULT_ABORTED = -9;         // sense key 0Bh

constexpr unsigned SCSI_SENSE_LENGTH = 32;
constexpr unsigned SCSI_TIMEOUT_MS = 60000;
// The two SMART error-log reads of an ATA drive wait less.
constexpr unsigned ATA_ERROR_LOG_TIMEOUT_MS = 20000;
// One ATA log page, IDENTIFY DEVICE data and the SMART logs are one block.
constexpr std::size_t ATA_BLOCK_SIZE = 512;

// CSMI SAS control codes and the size of the blocks the queries return.
constexpr unsigned long CSMI_SAS_GET_HBA_CONFIG = 0xCC770002UL;
constexpr unsigned long CSMI_SAS_GET_SCSI_ADDRESS = 0xCC770021UL;
constexpr unsigned long CSMI_SAS_GET_CONNECTOR_INFO = 0xCC770024UL;
constexpr unsigned long CSMI_SAS_GET_LOCATION = 0xCC770025UL;
constexpr std::size_t CSMI_BLOCK_SIZE = 16384;
constexpr std::size_t CSMI_LOCATION_BLOCK_SIZE = 24508;

// Standard INQUIRY copies from get_identify_info always hold this many bytes
// (zero past the data), so the inq_parse_* readers stay inside them.
constexpr std::size_t INQUIRY_COPY_SIZE = 260;
} // namespace kyvScsiInfo

// The header at the start of every CSMI request block.
struct KYV_CSMI_IOCTL_HEADER
{
    std::uint32_t controllerNumber;
    std::uint32_t length; // bytes after the header
    std::uint32_t returnCode;
    std::uint32_t timeout; // seconds
    std::uint16_t direction;
    std::uint16_t reserved;
};
static_assert(sizeof(KYV_CSMI_IOCTL_HEADER) == 20, "the CSMI header is 20 bytes");

// The one innermost call of every command: ioctl(descriptor, request, block).
using kyvScsiIoctlFn = int (*)(int fd, unsigned long request, void* argument);
int kyvScsiIoctl(int fd, unsigned long request, void* argument);
// Replaces that call; nullptr restores the real ioctl. Set it before the
// threads that send commands start.
void kyvSetScsiIoctl(kyvScsiIoctlFn fn);

// ---- Transport -----------------------------------------------------------------

// Judges a completed request: 0, -3, -7 or -9; *transferred gets the bytes
// received (transfer length less the residual count, kept within 0 and the
// transfer length), 0 for sense keys 5 and 0Bh. `label` names the command in
// the debug line.
int process_scsi_completion(sg_io_hdr_t* io, int* transferred, const char* label);

// CSMI queries of a controller node (opened read-only for the call): the
// raw request block after the ioctl, or null. Each keeps its own
// controller-number base: the first number it sees is controller 0.
unsigned char* SasGetHbaConfig(unsigned controller, const char* nodePath);
unsigned char* SasGetScsiAddress(unsigned controller, const char* nodePath, const char* sasAddress);
unsigned char* SasGetHbaConnector(unsigned controller, const char* nodePath);
unsigned char* SasGetLocation(unsigned controller, const char* nodePath, unsigned char hostIndex, unsigned char pathId,
                              unsigned char targetId, unsigned char lun);

// ---- Sysfs attributes of a SCSI device (name host:channel:target:lun) ----------

int sd_select(const struct dirent* entry);      // "block:..." or "sd..."
int generic_select(const struct dirent* entry); // "sg..." or "scsi_generic:..."

// The device's first SCSI generic node ("sg3"), only ever "sg" and digits.
char* get_ScsiGeneric(const char* name);
// The same as a host path ("/dev/sg3"); false when the device has none.
bool kyvGenericNodePath(const char* name, std::string& path);
// Opens a drive node under the root as drive discovery and status do:
// read-write, non-blocking, close-on-exec (the tools the daemon runs get no
// drive descriptors). -1 with errno when it cannot.
int kyvOpenDriveNode(const std::string& path);
// The block node's size attribute (512-byte units); 0 when there is none.
unsigned long long get_BlockSize(const char* name);
// The size attribute of a directory named relative to /sys ("block/sda", or
// "../block/sda" relative to /sys/devices); 0 when unreadable or refused.
unsigned long long get_PciBlockSize(const char* path);
unsigned get_DiskType(const char* name); // all ones on failure
bool is_direct_access_block_device(const char* name);
char* get_DiskModel(const char* name);
char* get_sas_DiskRev(const char* name);
char* get_DiskVendor(const char* name);
char* get_DiskState(const char* name);
char* get_unit_sn_from_sysfs_vpd_pg80(const char* name);
char* get_unit_sn_from_sysfs_inquiry(const char* name);
// 32 upper-case hexadecimal digits, or the empty text (never null unless
// memory runs out). The argument is a block device name ("sda").
char* get_durableName_from_block_vpd_pg83(const char* blockName);

// ---- Standard INQUIRY data -------------------------------------------------------

// Fields of a copy from get_identify_info, blanks trimmed; null for null.
char* inq_parse_vendor(const unsigned char* inquiry);
char* inq_parse_prodID(const unsigned char* inquiry);
// `length` bytes from byte 32, kept within the copy.
char* inq_parse_rev(const unsigned char* inquiry, int length);
int inq_parse_type(const unsigned char* inquiry);

// ---- Commands through an open SCSI generic descriptor ----------------------------

unsigned char* get_identify_info(int fd);
char* get_unit_sn_from_device_inquiry(int fd);
char* get_unit_sn_from_device_vpd_pg80(int fd);
int is_unit_ssd(int fd);
int get_scsi_disk_medium_rotation_rate(int fd);
// The last logical block address (READ CAPACITY(10), then (16)); 0 on failure.
unsigned long long get_disk_capacity(int fd);

// ---- SCSI log pages, mode pages and defect data ----------------------------------

// Most recent temperature of log page 2Fh (0 to 254), -1 for another page or
// a temperature not available, or a result code.
int get_unit_temp(int fd);
// ASC x 256 + ASCQ of the informational exception in force (0: none).
int get_sas_health(int fd);
// A copy of the temperature log page 0Dh (page length + 4 bytes, its number
// in *length when length is not null), or null.
unsigned char* get_sas_temp(int fd, unsigned* length = nullptr);
// The temperature (first parameter, code 0000h) and the reference
// temperature (second parameter, code 0001h) of that copy, as signed
// values; 0 when the parameter is not there or the copy too short for it.
// *read (when not null) tells whether the copy is page 0Dh holding the
// parameter with a usable value (not FFh): 0 is also a temperature, but
// no reference temperature.
int sas_parse_current(const unsigned char* page, unsigned length, bool* read);
int sas_parse_mcot(const unsigned char* page, unsigned length, bool* read);
// Percentage used endurance indicator of log page 11h (0 to 255), -1 when
// the drive answers another page, or a result code.
int get_sas_ssd_wear(int fd);
// Power-on hours from the background scan results page 15h, or -1.
int get_sas_pwron(int fd);
// Entries of the grown defect list in the requested format; 0 on failure.
std::uint16_t get_defect_data_size(int fd, unsigned char format);
// Medium rotation rate of the rigid disk geometry mode page 04h, -1 when
// the answer holds another page there.
int get_unit_speed(int fd);
// 1 or 0 from the informational exceptions control mode page 1Ch, -1 when
// the answer holds another page there.
int is_unit_smart(int fd);
// Protocol identifier (0 to 15) of the protocol-specific port page 19h.
int get_scsi_transport_protocol(int fd);

// ---- ATA commands through ATA PASS-THROUGH(16) -----------------------------------

// Page `page` of the Device Statistics log (04h): 0 with a new copy of the
// bytes received in *data and their number in *length, or a result code.
int get_sata_log(int fd, int page, char** data, unsigned* length);
int get_sata_statlog(int fd, char*& data, unsigned& length); // page 01h
int get_sata_temp(int fd, char*& data, unsigned& length);    // page 05h
int get_sata_ssdlog(int fd, char*& data, unsigned& length);  // page 07h
// Current and specified maximum operating temperature of a temperature
// statistics page (05h); false when the page is unusable or the
// statistic's flags do not mark its value valid.
bool sata_parse_current(const char* page, unsigned length, int* temperature);
bool sata_parse_mcot(const char* page, unsigned length, int* temperature);
// Percentage used endurance indicator (0 to 255), 0 for a short page.
int get_sata_ssd_wear(int fd);
// 0 with *hours the power-on hours, or -1 in *hours when there is none.
int get_sata_pwron(int fd, int* hours);
// Error log index of the extended comprehensive SMART error log (03h).
int get_sata_health(int fd);
// The vendor log D0h into `buffer` (512 bytes at least): 0 with its length,
// or -1 for any failure, leaving the buffer untouched and *length 0.
int get_sata_log_vpd_pgD0(int fd, char* buffer, unsigned* length);
// The eight firmware-revision characters of IDENTIFY DEVICE, untrimmed.
char* get_sata_DiskRev(int fd);
// A 512-byte copy of SMART log 0Eh, or null.
unsigned char* get_sata_sct_stat(int fd);
// IDENTIFY DEVICE into `buffer` of *length bytes; *length gets the bytes
// received, and fewer than asked for give -4.
int get_ata_identify_device_info(int fd, unsigned char* buffer, unsigned* length);

// ---- Parsers of what the commands and the sysfs files give -----------------------
// Each takes the bytes received and their number and reads nothing beyond.

namespace kyvScsiParse
{
// A copy of standard INQUIRY data (INQUIRY_COPY_SIZE bytes), or null when
// fewer bytes than its additional length names were received; `wanted`
// gets that length (additional length + 4).
unsigned char* standardInquiryCopy(const unsigned char* data, std::size_t count, std::size_t& wanted);
// The 20-byte vendor-specific serial number (bytes 36-55) when the
// additional length is above 51 and 56 bytes are there; else null.
char* inquirySerial(const unsigned char* data, std::size_t count);
// VPD page 80h received by command: the serial number without its leading
// spaces; null for another page or too few bytes (`wanted` gets L + 4).
char* vpdPage80Serial(const unsigned char* data, std::size_t count, std::size_t& wanted);
// VPD page 80h as the sysfs file holds it: the bytes from byte 4, untrimmed.
char* sysfsVpdPage80Serial(const unsigned char* data, std::size_t count);
// The durable name of VPD page 83h: bytes 8-23 in hexadecimal, or empty.
char* vpdPage83DurableName(const unsigned char* data, std::size_t count);
// VPD page B1h: the medium rotation rate, or -1 for another page or length.
int vpdPageB1RotationRate(const unsigned char* data, std::size_t count);
// READ CAPACITY(10) or (16) data: the big-endian address in the first 4 or
// 8 bytes (`bytes`); false when fewer were received.
bool capacityAddress(const unsigned char* data, std::size_t count, std::size_t bytes, unsigned long long& address);

// Log page 2Fh: the most recent temperature, or -1 for another page, a
// temperature not available or fewer than 11 bytes.
int informationalTemperature(const unsigned char* data, std::size_t count);
// Log page 2Fh: ASC x 256 + ASCQ, or -1 for another page or under 10 bytes.
int informationalException(const unsigned char* data, std::size_t count);
// Log page 0Dh: a copy of page length + 4 bytes (`wanted`), or null when
// fewer were received.
unsigned char* temperaturePageCopy(const unsigned char* data, std::size_t count, std::size_t& wanted);
// Log page 11h: the endurance indicator, or -1 for another page or length.
int solidStateWear(const unsigned char* data, std::size_t count);
// Log page 15h: the accumulated power-on hours, or -1.
int powerOnHours(const unsigned char* data, std::size_t count);
// READ DEFECT DATA(10) header: the entries of the list, 0 when unknown.
std::uint16_t defectCount(const unsigned char* data, std::size_t count);
// MODE SENSE(10) of page 04h behind the block descriptors its header
// announces: the rotation rate, -1 for another page there, or -4 when
// fewer than `wanted` bytes (the page's bytes 20-21 included).
int rigidDiskRotationRate(const unsigned char* data, std::size_t count, std::size_t& wanted);
// MODE SENSE(6) of page 1Ch behind the header and the block descriptors it
// announces: 1 when the mode data from the page on holds an 11h, else 0;
// -1 for another page there, or -4 when fewer than `wanted` bytes (the
// mode data length + 1).
int smartEnabled(const unsigned char* data, std::size_t count, std::size_t& wanted);
// MODE SENSE(6) of page 19h: the protocol identifier, or -1.
int portProtocol(const unsigned char* data, std::size_t count);
// Extended comprehensive SMART error log: the index, or -1 (-4 under 4 bytes).
int ataErrorLogIndex(const unsigned char* data, std::size_t count);
// Device Statistics pages 01h and 07h: power-on hours (-1 without them)
// and the endurance indicator (0 without it).
int ataPowerOnHours(const unsigned char* data, std::size_t count);
int ataWear(const unsigned char* data, std::size_t count);
// IDENTIFY DEVICE words 23-26: the firmware revision, each word's high
// byte first, into `revision` (9 bytes); false under 53 bytes.
bool identifyRevision(const unsigned char* data, std::size_t count, char revision[9]);
// Vendor log D0h: usable when it has more than one byte and byte 1 is D0h.
bool vendorLogUsable(const unsigned char* data, std::size_t count);
} // namespace kyvScsiParse
