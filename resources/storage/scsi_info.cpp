#include "resources/storage/scsi_info.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "platform/sysfs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace kyvScsiInfo;

namespace
{
const char kTag[] = "SCSI_INFO";

std::atomic<kyvScsiIoctlFn> g_scsiIoctl{nullptr};

// ---- Issuing one command --------------------------------------------------------

struct ScsiCommand
{
    const char* label;
    std::uint8_t cdb[16];
    std::uint8_t cdbLength;
    unsigned transferLength;
    const char* ioctlFailed;   // "... (%d, %d)": the ioctl's result and errno
    const char* commandFailed; // the completion was an error
    std::size_t minimum;       // the fewest bytes any answer needs
    const char* shortAnswer;   // "... returned %zu bytes. (Min expected: N)"
    int ioctlFailureCode = SCSI_RESULT_IOCTL_FAILED;
    // Shows the first response bytes after the ioctl, before the completion
    // is judged, so they are seen even when the command then fails.
    void (*response)(const unsigned char* data) = nullptr;
};

// Sends one command into `data` (at least transferLength bytes, zeroed
// here). 0 with the bytes received in `count` (at least the command's
// minimum), or the command's failure code after its debug line.
int issue(int fd, const ScsiCommand& command, unsigned char* data, sg_io_hdr_t& io, int& count)
{
    unsigned char cdb[16];
    std::memcpy(cdb, command.cdb, sizeof(cdb));
    unsigned char sense[SCSI_SENSE_LENGTH] = {};
    std::memset(data, 0, command.transferLength);
    std::memset(&io, 0, sizeof(io));
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = command.cdbLength;
    io.mx_sb_len = static_cast<unsigned char>(sizeof(sense));
    io.iovec_count = 0;
    io.dxfer_len = command.transferLength;
    io.dxferp = data;
    io.cmdp = cdb;
    io.sbp = sense;
    io.timeout = SCSI_TIMEOUT_MS;

    int result = kyvScsiIoctl(fd, SG_IO, &io);
    if (result < 0)
    {
        int error = errno; // before the logger may change it
        KYV_LOG_DEBUG(kTag, command.ioctlFailed, result, error);
        return command.ioctlFailureCode;
    }
    if (command.response != nullptr)
    {
        command.response(data);
    }
    result = process_scsi_completion(&io, &count, command.label);
    // The request block must not keep pointers into this frame.
    io.cmdp = nullptr;
    io.sbp = nullptr;
    if (result != 0)
    {
        KYV_LOG_DEBUG(kTag, "%s", command.commandFailed);
        return result;
    }
    if (static_cast<std::size_t>(count) < command.minimum)
    {
        KYV_LOG_DEBUG(kTag, command.shortAnswer, static_cast<std::size_t>(count));
        return SCSI_RESULT_SHORT_DATA;
    }
    return 0;
}

std::size_t received(int count)
{
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

unsigned bigEndian16(const unsigned char* bytes)
{
    return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

const ScsiCommand kStandardInquiry = {"get_identify_info",
                                      {0x12, 0x00, 0x00, 0x00, 0xFC, 0x00},
                                      6,
                                      252,
                                      "IOCTL for standard inquiry failed. (%d, %d)",
                                      "Standard inquiry command failed.",
                                      5,
                                      "IOCTL for standard inquiry returned %zu bytes. (Min expected: 5)"};

ScsiCommand vpdInquiry(const char* label, std::uint8_t page, const char* ioctlFailed, const char* commandFailed,
                       std::size_t minimum, const char* shortAnswer)
{
    return ScsiCommand{label,      {0x12, 0x01, page, 0x00, 0xFC, 0x00}, 6, 252, ioctlFailed, commandFailed, minimum,
                       shortAnswer};
}

void showSsdResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "SSD Response: %02x %02x %02x %02x %02x %02x", d[0], d[1], d[2], d[3], d[4], d[5]);
}

void showRotationResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "DMRR Response: %02x %02x %02x %02x %02x %02x", d[0], d[1], d[2], d[3], d[4], d[5]);
}

// ---- Text helpers --------------------------------------------------------------

char* copyText(const char* text, std::size_t length)
{
    auto* copy = static_cast<char*>(std::calloc(length + 1, 1));
    if (copy != nullptr && length > 0)
    {
        std::memcpy(copy, text, length);
    }
    return copy;
}

// Leading blanks go; trailing blanks and NULs go. Never leaves the field.
char* trimmedField(const unsigned char* field, std::size_t length)
{
    std::size_t start = 0;
    std::size_t count = length;
    while (count > 0 && field[start] == ' ')
    {
        ++start;
        --count;
    }
    while (count > 0 && (field[start + count - 1] & 0xDF) == 0)
    {
        --count;
    }
    return copyText(reinterpret_cast<const char*>(field + start), count);
}

// ---- Sysfs paths ---------------------------------------------------------------

// A host path composed as the Part's 256-byte buffers hold it (at most 255
// characters); the readers put the root in front themselves.
std::string devicePath(const char* name, const char* attribute)
{
    char path[256];
    std::snprintf(path, sizeof(path), "/sys/class/scsi_device/%s/device/%s", name, attribute);
    return path;
}

char* deviceText(const char* name, const char* attribute)
{
    return name != nullptr ? get_sysfs_str(devicePath(name, attribute).c_str()) : nullptr;
}

// The size attribute; 0 when it cannot be read or parsed, rather than a
// reader's all-ones error value that would pass for a huge capacity.
unsigned long long sizeAttribute(const char* path)
{
    unsigned long long value = 0;
    return _get_sysfs_numeric(path, "%llu", &value) == 0 ? value : 0;
}

// The first entry a filtered, sorted listing of the host directory gives.
bool firstEntry(const std::string& directory, int (*filter)(const struct dirent*), std::string& name)
{
    dirent** entries = nullptr;
    int count = scandir(kyvHostPath(directory).c_str(), &entries, filter, alphasort);
    if (count > 0)
    {
        name = entries[0]->d_name;
    }
    kyvFreeDirEntries(entries, count);
    return count > 0;
}

bool startsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// What a debug line shows for a byte that may lie beyond the data.
std::string byteOrNotThere(const unsigned char* data, std::size_t count, std::size_t index)
{
    return index < count ? std::to_string(data[index]) : std::string("n/a");
}

// A serial number from a device's binary attribute; the debug line shows
// the file's length and its byte 4, or "n/a" when the file is shorter.
char* serialFromFile(const char* name, const char* attribute, char* (*parse)(const unsigned char*, std::size_t),
                     const char* unreadable, const char* unusable)
{
    unsigned length = 0;
    unsigned char* file = name != nullptr ? get_sysfs_buf(devicePath(name, attribute).c_str(), &length) : nullptr;
    if (file == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "%s", unreadable);
        return nullptr;
    }
    char* serial = parse(file, length);
    if (serial == nullptr)
    {
        KYV_LOG_DEBUG(kTag, unusable, static_cast<ssize_t>(length), byteOrNotThere(file, length, 4).c_str());
    }
    std::free(file);
    return serial;
}

// ---- CSMI ----------------------------------------------------------------------

struct CsmiQuery
{
    const char* label;
    unsigned long code;
    std::uint32_t length;
    std::size_t blockSize;
};

// Opens the node, sends the query with the request fields `fill` sets and
// returns the block, or null.
// The first controller number a query sees becomes its base.
void noteBase(std::atomic<long long>& base, unsigned controller)
{
    long long unset = -1;
    base.compare_exchange_strong(unset, static_cast<long long>(controller));
}

template <typename Fill>
unsigned char* csmiRequest(std::atomic<long long>& base, const CsmiQuery& query, unsigned controller,
                           const char* nodePath, Fill fill)
{
    noteBase(base, controller);
    long long number = static_cast<long long>(controller) - base.load();
    if (number < 0)
    {
        KYV_LOG_DEBUG(kTag, "%s: controller %u lies below the first one seen (%lld).", query.label, controller,
                      base.load());
        return nullptr;
    }
    if (nodePath == nullptr)
    {
        return nullptr;
    }
    int fd = open(kyvHostPath(nodePath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        KYV_LOG_DEBUG(kTag, "%s: unable to open %s. (%d)", query.label, nodePath, errno);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::calloc(query.blockSize, 1));
    if (block == nullptr)
    {
        close(fd);
        return nullptr;
    }
    KYV_CSMI_IOCTL_HEADER header{};
    header.controllerNumber = static_cast<std::uint32_t>(number);
    header.length = query.length;
    header.returnCode = 0;
    header.timeout = 60;
    header.direction = 0;
    std::memcpy(block, &header, sizeof(header));
    fill(block + sizeof(header));
    int result = kyvScsiIoctl(fd, query.code, block);
    int error = errno;
    close(fd);
    if (result < 0)
    {
        KYV_LOG_DEBUG(kTag, "%s: IOCTL 0x%lx on %s failed. (%d, %d)", query.label, query.code, nodePath, result, error);
        std::free(block);
        return nullptr;
    }
    return block;
}

std::atomic<long long> g_hbaConfigBase{-1};
std::atomic<long long> g_scsiAddressBase{-1};
std::atomic<long long> g_connectorBase{-1};
std::atomic<long long> g_locationBase{-1};
} // namespace

int kyvScsiIoctl(int fd, unsigned long request, void* argument)
{
    kyvScsiIoctlFn fn = g_scsiIoctl.load();
    return fn != nullptr ? fn(fd, request, argument) : ioctl(fd, request, argument);
}

void kyvSetScsiIoctl(kyvScsiIoctlFn fn)
{
    g_scsiIoctl.store(fn);
}

// ---- Completion ----------------------------------------------------------------

int process_scsi_completion(sg_io_hdr_t* io, int* transferred, const char* label)
{
    *transferred = 0;
    // A residual count outside 0 .. transfer length cannot be true: what was
    // received is kept within the transfer length.
    long long got = static_cast<long long>(io->dxfer_len) - static_cast<long long>(io->resid);
    if (got < 0 || got > static_cast<long long>(io->dxfer_len))
    {
        KYV_LOG_DEBUG(kTag, "%s: residual count %d does not fit the transfer length %u.", label, io->resid,
                      io->dxfer_len);
        got = got < 0 ? 0 : static_cast<long long>(io->dxfer_len);
    }
    const int count = static_cast<int>(std::min<long long>(got, INT_MAX));
    if ((io->info & SG_INFO_OK_MASK) == SG_INFO_OK)
    {
        *transferred = count;
        return SCSI_RESULT_SUCCESS;
    }

    const unsigned char* sense = io->sbp;
    std::size_t written = sense != nullptr ? std::min<std::size_t>(io->sb_len_wr, io->mx_sb_len) : 0;
    char senseText[256] = "";
    if (written > 0)
    {
        std::size_t at = static_cast<std::size_t>(std::snprintf(senseText, sizeof(senseText), "\n    Sense data:"));
        for (std::size_t i = 0; i < written && at + 4 < sizeof(senseText); ++i)
        {
            at += static_cast<std::size_t>(std::snprintf(senseText + at, sizeof(senseText) - at, " %02x", sense[i]));
        }
    }
    KYV_LOG_DEBUG(kTag,
                  "%s: sgiob: info=[0x%x]; masked_status=[0x%x]; host_status=[0x%x]; driver_status=[0x%x]; "
                  "status=[0x%x]; sb_len_wr=[%d]; dxfer_len=[%u]; resid=[%d]%s",
                  label, io->info, io->masked_status, io->host_status, io->driver_status, io->status, io->sb_len_wr,
                  io->dxfer_len, io->resid, senseText);

    if ((io->driver_status & 0x08) == 0 && (io->status & 0x02) == 0)
    {
        *transferred = count;
        return SCSI_RESULT_COMMAND_FAILED;
    }
    int key = -1;
    if (written >= 2 && sense[0] == 0x72)
    {
        key = sense[1] & 0x0F;
    }
    else if (written >= 3 && sense[0] == 0x70)
    {
        key = sense[2] & 0x0F;
    }
    if (key == 0x05)
    {
        return SCSI_RESULT_ILLEGAL_REQUEST;
    }
    if (key == 0x0B)
    {
        return SCSI_RESULT_ABORTED;
    }
    *transferred = count;
    return SCSI_RESULT_COMMAND_FAILED;
}

// ---- CSMI queries --------------------------------------------------------------

unsigned char* SasGetHbaConfig(unsigned controller, const char* nodePath)
{
    static const CsmiQuery query{"SasGetHbaConfig", CSMI_SAS_GET_HBA_CONFIG, 180, CSMI_BLOCK_SIZE};
    return csmiRequest(g_hbaConfigBase, query, controller, nodePath, [](unsigned char*) {});
}

unsigned char* SasGetScsiAddress(unsigned controller, const char* nodePath, const char* sasAddress)
{
    static const CsmiQuery query{"SasGetScsiAddress", CSMI_SAS_GET_SCSI_ADDRESS, 20, CSMI_BLOCK_SIZE};
    unsigned char address[8] = {};
    bool parsed = sasAddress != nullptr &&
                  std::sscanf(sasAddress, "%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx", &address[0], &address[1],
                              &address[2], &address[3], &address[4], &address[5], &address[6], &address[7]) == 8;
    if (!parsed)
    {
        noteBase(g_scsiAddressBase, controller);
        KYV_LOG_DEBUG(kTag, "SasGetScsiAddress: [%s] is no SAS address of 16 hexadecimal digits.",
                      sasAddress != nullptr ? sasAddress : "(null)");
        return nullptr;
    }
    return csmiRequest(g_scsiAddressBase, query, controller, nodePath,
                       [&address](unsigned char* request) { std::memcpy(request, address, sizeof(address)); });
}

unsigned char* SasGetHbaConnector(unsigned controller, const char* nodePath)
{
    static const CsmiQuery query{"SasGetHbaConnector", CSMI_SAS_GET_CONNECTOR_INFO, 1152, CSMI_BLOCK_SIZE};
    return csmiRequest(g_connectorBase, query, controller, nodePath, [](unsigned char*) {});
}

unsigned char* SasGetLocation(unsigned controller, const char* nodePath, unsigned char hostIndex, unsigned char pathId,
                              unsigned char targetId, unsigned char lun)
{
    static const CsmiQuery query{"SasGetLocation", CSMI_SAS_GET_LOCATION, 24488, CSMI_LOCATION_BLOCK_SIZE};
    return csmiRequest(g_locationBase, query, controller, nodePath, [=](unsigned char* request) {
        request[0] = hostIndex;
        request[1] = pathId;
        request[2] = targetId;
        request[3] = lun;
        request[6] = 0x60; // the length of one location identifier
    });
}

// ---- Sysfs readers -------------------------------------------------------------

int sd_select(const struct dirent* entry)
{
    return startsWith(entry->d_name, "block:") || startsWith(entry->d_name, "sd");
}

int generic_select(const struct dirent* entry)
{
    return startsWith(entry->d_name, "sg") || startsWith(entry->d_name, "scsi_generic:");
}

char* get_ScsiGeneric(const char* name)
{
    if (name == nullptr)
    {
        return nullptr;
    }
    char directory[256];
    std::snprintf(directory, sizeof(directory), "/sys/class/scsi_device/%s/device/scsi_generic", name);
    std::string entry;
    if (!firstEntry(directory, generic_select, entry))
    {
        return nullptr;
    }
    // The name becomes a node under /dev: only "sg" and digits.
    std::string node = startsWith(entry.c_str(), "scsi_generic:") ? entry.substr(13) : entry;
    bool digits = node.size() > 2 && node.compare(0, 2, "sg") == 0 &&
                  node.find_first_not_of("0123456789", 2) == std::string::npos;
    if (!digits)
    {
        KYV_LOG_DEBUG(kTag, "%s: [%s] names no SCSI generic node.", name, entry.c_str());
        return nullptr;
    }
    return copyText(node.c_str(), node.size());
}

unsigned long long get_BlockSize(const char* name)
{
    if (name == nullptr)
    {
        return 0;
    }
    char path[256];
    std::snprintf(path, sizeof(path), "/sys/class/scsi_device/%s/device/block/", name);
    std::string entry;
    if (!firstEntry(path, sd_select, entry))
    {
        // An older layout keeps the node one level further down.
        std::size_t used = std::strlen(path);
        std::snprintf(path + used, sizeof(path) - used, "/block/");
        if (!firstEntry(path, sd_select, entry))
        {
            return 0;
        }
    }
    std::size_t used = std::strlen(path);
    const std::size_t room = sizeof(path) - 1 - std::strlen("/size");
    std::size_t keep = used < room ? std::min(entry.size(), room - used) : 0;
    std::snprintf(path + used, sizeof(path) - used, "%.*s/size", static_cast<int>(keep), entry.c_str());
    return sizeAttribute(path);
}

unsigned long long get_PciBlockSize(const char* path)
{
    if (path == nullptr)
    {
        return 0;
    }
    bool fromDevices = startsWith(path, "../");
    // Past the one accepted leading "../", no component may climb further.
    std::string rest = fromDevices ? path + 3 : path;
    for (std::size_t start = 0; start <= rest.size();)
    {
        std::size_t slash = rest.find('/', start);
        std::size_t end = slash == std::string::npos ? rest.size() : slash;
        if (rest.compare(start, end - start, "..") == 0)
        {
            KYV_LOG_DEBUG(kTag, "get_PciBlockSize: refusing the path [%s].", path);
            return 0;
        }
        start = end + 1;
    }
    char file[256];
    std::snprintf(file, sizeof(file), fromDevices ? "/sys/devices/%s/size" : "/sys/devices/../%s/size", path);
    return sizeAttribute(file);
}

unsigned get_DiskType(const char* name)
{
    return name != nullptr ? get_sysfs_uint(devicePath(name, "type").c_str()) : 0xFFFFFFFFU;
}

bool is_direct_access_block_device(const char* name)
{
    return name != nullptr && get_sysfs_shex(devicePath(name, "type").c_str()) == 0;
}

char* get_DiskModel(const char* name)
{
    return deviceText(name, "model");
}

char* get_sas_DiskRev(const char* name)
{
    return deviceText(name, "rev");
}

char* get_DiskVendor(const char* name)
{
    return deviceText(name, "vendor");
}

char* get_DiskState(const char* name)
{
    return deviceText(name, "state");
}

char* get_unit_sn_from_sysfs_vpd_pg80(const char* name)
{
    return serialFromFile(name, "vpd_pg80", kyvScsiParse::sysfsVpdPage80Serial, "Unable to retrieve sysfs VPD page 80.",
                          "Unable to extract disk serial number from sysfs VPD page 80. (%zd, %s)");
}

char* get_unit_sn_from_sysfs_inquiry(const char* name)
{
    return serialFromFile(name, "inquiry", kyvScsiParse::inquirySerial, "Unable to retrieve sysfs inquiry.",
                          "Unable to extract disk serial number from sysfs inquiry. (%zd, %s)");
}

char* get_durableName_from_block_vpd_pg83(const char* blockName)
{
    unsigned length = 0;
    unsigned char* file = nullptr;
    if (blockName != nullptr)
    {
        char path[256];
        std::snprintf(path, sizeof(path), "/sys/block/%s/device/vpd_pg83", blockName);
        file = get_sysfs_buf(path, &length);
    }
    char* name = kyvScsiParse::vpdPage83DurableName(file, file != nullptr ? length : 0);
    std::free(file);
    return name;
}

// ---- INQUIRY data --------------------------------------------------------------

char* inq_parse_vendor(const unsigned char* inquiry)
{
    return inquiry != nullptr ? trimmedField(inquiry + 8, 8) : nullptr;
}

char* inq_parse_prodID(const unsigned char* inquiry)
{
    return inquiry != nullptr ? trimmedField(inquiry + 16, 16) : nullptr;
}

char* inq_parse_rev(const unsigned char* inquiry, int length)
{
    if (inquiry == nullptr)
    {
        return nullptr;
    }
    const int most = static_cast<int>(INQUIRY_COPY_SIZE) - 32;
    return trimmedField(inquiry + 32, static_cast<std::size_t>(length < 0 ? 0 : (length > most ? most : length)));
}

int inq_parse_type(const unsigned char* inquiry)
{
    return inquiry != nullptr ? inquiry[0] & 0x1F : 0;
}

// ---- Commands ------------------------------------------------------------------

unsigned char* get_identify_info(int fd)
{
    unsigned char data[256];
    sg_io_hdr_t io;
    int count = 0;
    if (issue(fd, kStandardInquiry, data, io, count) != 0)
    {
        return nullptr;
    }
    std::size_t wanted = 0;
    unsigned char* copy = kyvScsiParse::standardInquiryCopy(data, received(count), wanted);
    if (copy == nullptr && received(count) < wanted)
    {
        KYV_LOG_DEBUG(kTag, "IOCTL for standard inquiry returned %zu bytes. (Min expected: %zu)", received(count),
                      wanted);
    }
    return copy;
}

char* get_unit_sn_from_device_inquiry(int fd)
{
    ScsiCommand command = kStandardInquiry;
    command.label = "get_unit_sn_from_device_inquiry";
    unsigned char data[256];
    sg_io_hdr_t io;
    int count = 0;
    if (issue(fd, command, data, io, count) != 0)
    {
        return nullptr;
    }
    if (io.status != SCSI_STATUS_SUCCESS || data[4] <= 51)
    {
        return nullptr;
    }
    if (received(count) < 56)
    {
        KYV_LOG_DEBUG(kTag, "IOCTL for standard inquiry returned %zu bytes. (Min expected: %zu)", received(count),
                      static_cast<std::size_t>(56));
        return nullptr;
    }
    return kyvScsiParse::inquirySerial(data, received(count));
}

char* get_unit_sn_from_device_vpd_pg80(int fd)
{
    const ScsiCommand command =
        vpdInquiry("get_unit_sn_from_device_vpd_pg80", VPD_PAGE_UNIT_SERIAL_NUMBER,
                   "IOCTL for VPD page 80 inquiry failed. (%d, %d)", "VPD page 80 inquiry command failed.", 4,
                   "IOCTL for VPD page 80 inquiry returned %zu bytes. (Min expected: 4)");
    unsigned char data[256];
    sg_io_hdr_t io;
    int count = 0;
    if (issue(fd, command, data, io, count) != 0)
    {
        return nullptr;
    }
    std::size_t wanted = 0;
    char* serial = kyvScsiParse::vpdPage80Serial(data, received(count), wanted);
    if (serial == nullptr && received(count) < wanted)
    {
        KYV_LOG_DEBUG(kTag, "IOCTL for VPD page 80 inquiry returned %zu bytes. (Min expected: %zu)", received(count),
                      wanted);
    }
    return serial;
}

int is_unit_ssd(int fd)
{
    ScsiCommand command = vpdInquiry("is_unit_ssd", 0xB1, "IOCTL to fetch VPD page(B1h) failed. (%d, %d)",
                                     "Inquiry command for VPD page(B1h) failed.", 6,
                                     "IOCTL for VPD page(B1h) returned %zu bytes. (Min expected: 6)");
    command.ioctlFailureCode = SCSI_RESULT_WRONG_PAGE;
    command.response = showSsdResponse;
    unsigned char data[256];
    sg_io_hdr_t io;
    int count = 0;
    int result = issue(fd, command, data, io, count);
    if (result != 0)
    {
        return result;
    }
    return (io.status == SCSI_STATUS_SUCCESS && data[4] == 0 && data[5] == 1) ? 1 : 0;
}

int get_scsi_disk_medium_rotation_rate(int fd)
{
    ScsiCommand command = vpdInquiry(
        "get_scsi_disk_medium_rotation_rate", 0xB1, "IOCTL to fetch VPD page 0xB1 failed. (%d, %d)",
        "VPD page 0xB1 inquiry command failed.", 6, "IOCTL for VPD page 0xB1 returned %zu bytes. (Min expected: 6)");
    command.response = showRotationResponse;
    unsigned char data[256];
    sg_io_hdr_t io;
    int count = 0;
    int result = issue(fd, command, data, io, count);
    return result != 0 ? result : kyvScsiParse::vpdPageB1RotationRate(data, received(count));
}

unsigned long long get_disk_capacity(int fd)
{
    static const ScsiCommand kCapacity10 = {"get_disk_capacity",
                                            {0x25},
                                            10,
                                            4096,
                                            "IOCTL for READ CAPACITY failed. (%d, %d)",
                                            "READ CAPACITY command failed.",
                                            4,
                                            "IOCTL for READ CAPACITY returned %zu bytes. (Min expected: 4)"};
    static const ScsiCommand kCapacity16 = {"get_disk_capacity",
                                            {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10, 0x00},
                                            16,
                                            4096,
                                            "IOCTL for READ CAPACITY 16 failed. (%d, %d)",
                                            "READ CAPACITY 16 command failed.",
                                            8,
                                            "IOCTL for READ CAPACITY 16 returned %zu bytes. (Min expected: 8)"};
    unsigned char data[4096];
    sg_io_hdr_t io;
    int count = 0;
    unsigned long long address = 0;
    if (issue(fd, kCapacity10, data, io, count) != 0 ||
        !kyvScsiParse::capacityAddress(data, received(count), 4, address))
    {
        return 0;
    }
    if (address != 0xFFFFFFFFULL)
    {
        return address;
    }
    if (issue(fd, kCapacity16, data, io, count) != 0 ||
        !kyvScsiParse::capacityAddress(data, received(count), 8, address))
    {
        return 0;
    }
    return address;
}

// ---- Parsers -------------------------------------------------------------------

namespace kyvScsiParse
{
unsigned char* standardInquiryCopy(const unsigned char* data, std::size_t count, std::size_t& wanted)
{
    wanted = 5;
    if (count < wanted)
    {
        return nullptr;
    }
    wanted = static_cast<std::size_t>(data[4]) + 4;
    if (count < wanted)
    {
        return nullptr;
    }
    auto* copy = static_cast<unsigned char*>(std::calloc(INQUIRY_COPY_SIZE, 1));
    if (copy != nullptr)
    {
        std::memcpy(copy, data, wanted);
    }
    return copy;
}

char* inquirySerial(const unsigned char* data, std::size_t count)
{
    if (count < 56 || data[4] <= 51)
    {
        return nullptr;
    }
    return copyText(reinterpret_cast<const char*>(data + 36), 20);
}

char* vpdPage80Serial(const unsigned char* data, std::size_t count, std::size_t& wanted)
{
    wanted = 4;
    if (count < wanted || data[1] != VPD_PAGE_UNIT_SERIAL_NUMBER)
    {
        return nullptr;
    }
    std::size_t length = bigEndian16(data + 2);
    wanted = length + 4;
    if (count < wanted)
    {
        return nullptr;
    }
    const unsigned char* serial = data + 4;
    while (length > 0 && *serial == ' ')
    {
        ++serial;
        --length;
    }
    return copyText(reinterpret_cast<const char*>(serial), length);
}

char* sysfsVpdPage80Serial(const unsigned char* data, std::size_t count)
{
    if (count <= 4 || data[1] != VPD_PAGE_UNIT_SERIAL_NUMBER)
    {
        return nullptr;
    }
    std::size_t length = std::min<std::size_t>(bigEndian16(data + 2), count - 4);
    auto* serial = static_cast<char*>(std::calloc(count - 3, 1));
    if (serial != nullptr)
    {
        std::memcpy(serial, data + 4, length);
    }
    return serial;
}

char* vpdPage83DurableName(const unsigned char* data, std::size_t count)
{
    char name[33] = "";
    if (data != nullptr && count >= 24 && data[1] == 0x83)
    {
        for (std::size_t i = 0; i < 16; ++i)
        {
            std::snprintf(name + 2 * i, sizeof(name) - 2 * i, "%02X", data[8 + i]);
        }
    }
    return copyText(name, std::strlen(name));
}

int vpdPageB1RotationRate(const unsigned char* data, std::size_t count)
{
    if (count < 6 || data[1] != 0xB1 || bigEndian16(data + 2) < 2)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    return static_cast<int>(bigEndian16(data + 4));
}

bool capacityAddress(const unsigned char* data, std::size_t count, std::size_t bytes, unsigned long long& address)
{
    if (count < bytes)
    {
        return false;
    }
    address = 0;
    for (std::size_t i = 0; i < bytes; ++i)
    {
        address = address << 8 | data[i];
    }
    return true;
}
} // namespace kyvScsiParse
