/*
 * Reads the identity, capacity, temperature, wear and error state of disks from sysfs, from SCSI
 * and ATA commands sent with SG_IO, and from CSMI ioctls on a controller node. A command reader
 * describes its request in a ScsiCommand; issue() sends it, process_scsi_completion() turns the
 * finished request into a result code and a byte count, and the reader or a parser in kyvScsiParse
 * interprets the bytes that arrived. Both kinds of ioctl pass through kyvScsiIoctl(), whose target
 * can be swapped at run time. The CSMI queries number controllers from the first one they see, so
 * their order of calls matters. Copies made here come from calloc and belong to the caller, who
 * releases them with free().
 */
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

// Null stands for the system's ioctl(). The pointer is atomic so that swapping it while another
// thread sends a command is no data race.
std::atomic<kyvScsiIoctlFn> g_scsiIoctl{nullptr};

// ---- Issuing one command --------------------------------------------------------

struct ScsiCommand
{
    // The text pointers here are stored, not copied, so what they point to must outlive the
    // command; get_sata_log() points this one at a local array.
    const char* label;
    // Room for the longest CDB in use; shorter ones leave the tail zero, and cdbLength tells the
    // driver how many bytes count.
    std::uint8_t cdb[16];
    std::uint8_t cdbLength;
    // Must not exceed the buffer handed to issue(), which clears this many bytes there. The CDB
    // carries its own allocation length or block count, so a change to one usually needs a change
    // to the other.
    unsigned transferLength;
    const char* ioctlFailed;   // "... (%d, %d)": the ioctl's result and errno
    const char* commandFailed; // the completion was an error
    // With 0 the check in issue() cannot fail, since the received count is not negative, and
    // shortAnswer may then be null.
    std::size_t minimum;       // the fewest bytes any answer needs
    const char* shortAnswer;   // "... returned %zu bytes. (Min expected: N)"
    // Replaces the code for a failed ioctl alone; a command that was sent and then failed keeps
    // the code from process_scsi_completion().
    int ioctlFailureCode = SCSI_RESULT_IOCTL_FAILED;
    // Shows the first response bytes after the ioctl, before the completion
    // is judged, so they are seen even when the command then fails.
    void (*response)(const unsigned char* data) = nullptr;
    unsigned timeout = SCSI_TIMEOUT_MS;
    // The ATA log reader names its page in both failure lines, before the
    // ioctl's values.
    int page = -1;
};

// Sends one command into `data` (at least transferLength bytes, zeroed
// here). 0 with the bytes received in `count` (at least the command's
// minimum), or the command's failure code after its debug line.
int issue(int fd, const ScsiCommand& command, unsigned char* data, sg_io_hdr_t& io, int& count)
{
    // The request header takes a pointer to non-const bytes while the command is const, so the CDB
    // is sent from a local copy.
    unsigned char cdb[16];
    std::memcpy(cdb, command.cdb, sizeof(cdb));
    unsigned char sense[SCSI_SENSE_LENGTH] = {};
    // get_ata_identify_device_info() may pass a null buffer with length 0, and memset must not be
    // given a null pointer.
    if (command.transferLength > 0)
    {
        // Bytes the device does not deliver then read as zero instead of stale stack contents; the
        // response printers and identifyRevision() rely on this.
        std::memset(data, 0, command.transferLength);
    }
    // Clears the results of an earlier command too: get_disk_capacity() sends two commands with
    // the same block.
    std::memset(&io, 0, sizeof(io));
    // SG_IO recognises its version 3 header by this letter.
    io.interface_id = 'S';
    io.dxfer_direction = SG_DXFER_FROM_DEV;
    io.cmd_len = command.cdbLength;
    io.mx_sb_len = static_cast<unsigned char>(sizeof(sense));
    io.iovec_count = 0;
    io.dxfer_len = command.transferLength;
    io.dxferp = data;
    io.cmdp = cdb;
    io.sbp = sense;
    io.timeout = command.timeout;

    int result = kyvScsiIoctl(fd, SG_IO, &io);
    // A negative result means the kernel did not carry out the request. A refusal by the drive
    // itself comes back with a result of 0 and is found later, in the status fields of the header.
    if (result < 0)
    {
        int error = errno; // before the logger may change it
        if (command.page >= 0)
        {
            KYV_LOG_DEBUG(kTag, command.ioctlFailed, command.page, result, error);
        }
        else
        {
            KYV_LOG_DEBUG(kTag, command.ioctlFailed, result, error);
        }
        io.cmdp = nullptr;
        io.sbp = nullptr;
        // count keeps the caller's value on this path, so callers start it at 0; get_sata_log()
        // reads it even after a failure.
        return command.ioctlFailureCode;
    }
    if (command.response != nullptr)
    {
        command.response(data);
    }
    // Has to run before sbp is cleared, because it decodes the sense bytes through that pointer.
    result = process_scsi_completion(&io, &count, command.label);
    // The request block must not keep pointers into this frame.
    io.cmdp = nullptr;
    io.sbp = nullptr;
    if (result != 0)
    {
        if (command.page >= 0)
        {
            KYV_LOG_DEBUG(kTag, command.commandFailed, command.page);
        }
        else
        {
            KYV_LOG_DEBUG(kTag, "%s", command.commandFailed);
        }
        return result;
    }
    // The lower bound for looking at the answer at all. Parsers that find a length field in the
    // data apply a second, larger bound of their own.
    if (static_cast<std::size_t>(count) < command.minimum)
    {
        KYV_LOG_DEBUG(kTag, command.shortAnswer, static_cast<std::size_t>(count));
        return SCSI_RESULT_SHORT_DATA;
    }
    return 0;
}

std::size_t received(int count)
{
    // A negative int converted directly to size_t would become a huge length and pass the parsers'
    // bounds checks.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

// Sends the command, then parses what arrived with a parser that names how
// many bytes it wanted (`Parse(data, count, wanted)`); too few get the
// second short-answer line ("... (Min expected: %zu)"). A failed command
// gives failed(code).
template <typename Result, typename Parse, typename Failed>
Result issueAndParse(int fd, const ScsiCommand& command, unsigned char* data, const char* longerAnswer, Parse parse,
                     Failed failed)
{
    sg_io_hdr_t io;
    int count = 0;
    int result = issue(fd, command, data, io, count);
    if (result != 0)
    {
        return failed(result);
    }
    std::size_t wanted = 0;
    // The parser itself decides what too few bytes give, null or an error code; the check after it
    // just adds the log line. For example, a VPD page 80 answer that announces a 20-byte serial
    // wants 4 + 20 = 24 bytes; if 20 arrived, the parser returns null and the line shows 20
    // against 24.
    Result parsed = parse(data, received(count), wanted);
    if (received(count) < wanted)
    {
        KYV_LOG_DEBUG(kTag, longerAnswer, received(count), wanted);
    }
    return parsed;
}

// Sends the command and gives its failure code or what `parse` makes of
// the bytes received.
int issueAndRead(int fd, const ScsiCommand& command, unsigned char* data,
                 int (*parse)(const unsigned char* data, std::size_t count))
{
    sg_io_hdr_t io;
    int count = 0;
    int result = issue(fd, command, data, io, count);
    // The parser's value and the failure codes share one int, so a parser used here must report
    // unusable data with one of the SCSI_RESULT codes, not with a value a caller could take for a
    // reading.
    return result != 0 ? result : parse(data, received(count));
}

unsigned char* noCopy(int)
{
    // The readers that return a pointer drop the failure code: to their caller a failed command
    // and an unusable answer are both null.
    return nullptr;
}

unsigned bigEndian16(const unsigned char* bytes)
{
    // SCSI multi-byte fields put the high byte first: 01h 02h gives 258. Two readable bytes are
    // required, which callers check beforehand. The ATA parsers further down assemble their values
    // low byte first instead.
    return static_cast<unsigned>(bytes[0]) << 8 | bytes[1];
}

// INQUIRY (12h) without a page. The allocation length FCh is 252, the same as the transfer length,
// and 5 bytes are the minimum because byte 4 holds the additional length that the parsers need
// first.
const ScsiCommand kStandardInquiry = {"get_identify_info",
                                      {0x12, 0x00, 0x00, 0x00, 0xFC, 0x00},
                                      6,
                                      252,
                                      "IOCTL for standard inquiry failed. (%d, %d)",
                                      "Standard inquiry command failed.",
                                      5,
                                      "IOCTL for standard inquiry returned %zu bytes. (Min expected: 5)"};

// The 01h in byte 1 is the EVPD bit, which turns INQUIRY into a request for the vital product data
// page named in byte 2. Without it the drive would return the standard data.
ScsiCommand vpdInquiry(const char* label, std::uint8_t page, const char* ioctlFailed, const char* commandFailed,
                       std::size_t minimum, const char* shortAnswer)
{
    return ScsiCommand{label,      {0x12, 0x01, page, 0x00, 0xFC, 0x00}, 6, 252, ioctlFailed, commandFailed, minimum,
                       shortAnswer};
}

void showSsdResponse(const unsigned char* d)
{
    // Runs before the received count is known, so the bytes shown may be zeros from the cleared
    // buffer rather than something the drive sent.
    KYV_LOG_DEBUG(kTag, "SSD Response: %02x %02x %02x %02x %02x %02x", d[0], d[1], d[2], d[3], d[4], d[5]);
}

void showRotationResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "DMRR Response: %02x %02x %02x %02x %02x %02x", d[0], d[1], d[2], d[3], d[4], d[5]);
}

// ---- Text helpers --------------------------------------------------------------

char* copyText(const char* text, std::size_t length)
{
    // The extra zeroed byte is the terminator, so the source text need not have one. A length of 0
    // gives an empty string, not null; null means that memory ran out.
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
    // The test of count comes first, so a field made of blanks ends as an empty string without a
    // read past its end.
    while (count > 0 && field[start] == ' ')
    {
        ++start;
        --count;
    }
    // The mask DFh clears bit 20h, so a blank (20h) and a NUL (00h) both become 0 while a letter
    // such as 41h does not. One test thus trims both kinds: two blanks, "AB", a blank and a NUL
    // leave "AB".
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
    // The name is an entry of /sys/class/scsi_device, such as "0:0:1:0". A null name gives null
    // here, before a path is built from it.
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
    // Sorting makes the choice repeatable: with "sda" and "sdb" present the result is "sda",
    // whatever order the directory lists them in. If the directory cannot be read, the count is -1
    // and the function returns false.
    int count = scandir(kyvHostPath(directory).c_str(), &entries, filter, alphasort);
    if (count > 0)
    {
        name = entries[0]->d_name;
    }
    // Comes after the name is copied, because d_name lives inside the entries being released.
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
    // A null name takes the same path as an unreadable attribute: one debug line and null.
    unsigned char* file = name != nullptr ? get_sysfs_buf(devicePath(name, attribute).c_str(), &length) : nullptr;
    if (file == nullptr)
    {
        KYV_LOG_DEBUG(kTag, "%s", unreadable);
        return nullptr;
    }
    char* serial = parse(file, length);
    if (serial == nullptr)
    {
        // The format in `unusable` must take a %zd and a %s, matching the two arguments here.
        KYV_LOG_DEBUG(kTag, unusable, static_cast<ssize_t>(length), byteOrNotThere(file, length, 4).c_str());
    }
    // The file is released after the debug line, which still reads its byte 4. The serial is a
    // separate copy and stays valid.
    std::free(file);
    return serial;
}

// ---- CSMI ----------------------------------------------------------------------

struct CsmiQuery
{
    // `length` is what the request header tells the driver, while `blockSize` is what gets
    // allocated for header, request and answer together. The block has to be large enough for
    // whatever the driver writes back.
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
    // The exchange succeeds just while the base is still -1, so the first controller number wins
    // and later calls change nothing, even when two threads arrive together.
    long long unset = -1;
    base.compare_exchange_strong(unset, static_cast<long long>(controller));
}

template <typename Fill>
unsigned char* csmiRequest(std::atomic<long long>& base, const CsmiQuery& query, unsigned controller,
                           const char* nodePath, Fill fill)
{
    // Noted before the checks on the node path, so a query that fails for want of a node still
    // fixes the numbering.
    noteBase(base, controller);
    // With a first controller of 3 the base is 3: controller 3 is sent as 0 and controller 5 as 2,
    // while controller 2 gives -1 and is refused. The signed 64-bit type keeps that difference
    // negative; unsigned arithmetic would wrap to a huge number.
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
    // Zeroed, so request fields that `fill` does not set go out as 0. On success the block passes
    // to the caller, who frees it.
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
    // The request fields start directly behind the header, so offsets inside `fill` count from
    // there and not from the start of the block.
    fill(block + sizeof(header));
    int result = kyvScsiIoctl(fd, query.code, block);
    // Saved before close(), which may overwrite errno.
    int error = errno;
    close(fd);
    // Just the ioctl's own result is judged here. The driver's return code stays in the header of
    // the returned block, where the caller can read it.
    if (result < 0)
    {
        KYV_LOG_DEBUG(kTag, "%s: IOCTL 0x%lx on %s failed. (%d, %d)", query.label, query.code, nodePath, result, error);
        std::free(block);
        return nullptr;
    }
    return block;
}

// One base for each kind of query, kept for the life of the process: each kind counts from the
// first controller it was asked about. If the kinds are first called with different controllers,
// the same controller gets different numbers in them.
std::atomic<long long> g_hbaConfigBase{-1};
std::atomic<long long> g_scsiAddressBase{-1};
std::atomic<long long> g_connectorBase{-1};
std::atomic<long long> g_locationBase{-1};
} // namespace

int kyvScsiIoctl(int fd, unsigned long request, void* argument)
{
    // Loaded once, so the null test and the call use the same pointer even if it is swapped in
    // between. Callers read errno after a negative result, so a replacement function has to set it
    // as ioctl() does.
    kyvScsiIoctlFn fn = g_scsiIoctl.load();
    return fn != nullptr ? fn(fd, request, argument) : ioctl(fd, request, argument);
}

void kyvSetScsiIoctl(kyvScsiIoctlFn fn)
{
    // Passing null goes back to the system's ioctl().
    g_scsiIoctl.store(fn);
}

// ---- Completion ----------------------------------------------------------------

int process_scsi_completion(sg_io_hdr_t* io, int* transferred, const char* label)
{
    *transferred = 0;
    // A residual count outside 0 .. transfer length cannot be true: what was
    // received is kept within the transfer length.
    long long got = static_cast<long long>(io->dxfer_len) - static_cast<long long>(io->resid);
    // The residual is what was not transferred: of 252 bytes with a residual of 240, 12 arrived. A
    // residual of 300 would give -48 and is taken as 0; one of -4 would give 256 and is held at
    // 252, so parsers do not read past the transfer.
    if (got < 0 || got > static_cast<long long>(io->dxfer_len))
    {
        KYV_LOG_DEBUG(kTag, "%s: residual count %d does not fit the transfer length %u.", label, io->resid,
                      io->dxfer_len);
        got = got < 0 ? 0 : static_cast<long long>(io->dxfer_len);
    }
    // The transfer length is unsigned and may exceed what an int holds.
    const int count = static_cast<int>(std::min<long long>(got, INT_MAX));
    // The driver sets this when the SCSI, host and driver status are all clean, so no sense data
    // needs a look.
    if ((io->info & SG_INFO_OK_MASK) == SG_INFO_OK)
    {
        *transferred = count;
        return SCSI_RESULT_SUCCESS;
    }

    const unsigned char* sense = io->sbp;
    // The sense length comes from the driver; it is limited to the buffer size given in the
    // request before bytes are read.
    std::size_t written = sense != nullptr ? std::min<std::size_t>(io->sb_len_wr, io->mx_sb_len) : 0;
    char senseText[256] = "";
    if (written > 0)
    {
        std::size_t at = static_cast<std::size_t>(std::snprintf(senseText, sizeof(senseText), "\n    Sense data:"));
        // A sense byte takes three characters, such as " 05", and the terminator one more. The
        // loop stops when those four no longer fit, which also keeps `at` inside the buffer for
        // the next call.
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

    // Sense data counts just when the driver reports sense (08h) or the SCSI status has its check
    // condition bit (02h). Without either, the failure lies elsewhere, and the received count is
    // kept for the caller.
    if ((io->driver_status & 0x08) == 0 && (io->status & 0x02) == 0)
    {
        *transferred = count;
        return SCSI_RESULT_COMMAND_FAILED;
    }
    // -1 stays in place for missing sense data or another response code, and ends in the general
    // failure below.
    int key = -1;
    // The sense key sits in different bytes of the two formats: descriptor format (72h) has it in
    // byte 1, fixed format (70h) in byte 2. So 70h 00h 05h and 72h 05h both give key 5.
    if (written >= 2 && sense[0] == 0x72)
    {
        key = sense[1] & 0x0F;
    }
    else if (written >= 3 && sense[0] == 0x70)
    {
        key = sense[2] & 0x0F;
    }
    // Key 5h, ILLEGAL REQUEST, usually means that the drive does not know the command or page. For
    // this key and for 0Bh, aborted command, the transferred count stays 0; other failures report
    // it.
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
    // This query has no request fields of its own, so the filler does nothing and the header alone
    // is sent.
    return csmiRequest(g_hbaConfigBase, query, controller, nodePath, [](unsigned char*) {});
}

unsigned char* SasGetScsiAddress(unsigned controller, const char* nodePath, const char* sasAddress)
{
    static const CsmiQuery query{"SasGetScsiAddress", CSMI_SAS_GET_SCSI_ADDRESS, 20, CSMI_BLOCK_SIZE};
    unsigned char address[8] = {};
    // Eight pairs of hexadecimal digits without separators: "5000c500a1b2c3d4" becomes 50 00 C5 00
    // A1 B2 C3 D4 and sscanf returns 8. In "50:00:..." the colon stops it after the first pair,
    // and the result 1 is refused.
    bool parsed = sasAddress != nullptr &&
                  std::sscanf(sasAddress, "%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx%2hhx", &address[0], &address[1],
                              &address[2], &address[3], &address[4], &address[5], &address[6], &address[7]) == 8;
    if (!parsed)
    {
        // The controller still counts as seen when its address is unusable; otherwise the
        // numbering would depend on which address happened to parse first.
        noteBase(g_scsiAddressBase, controller);
        KYV_LOG_DEBUG(kTag, "SasGetScsiAddress: [%s] is no SAS address of 16 hexadecimal digits.",
                      sasAddress != nullptr ? sasAddress : "(null)");
        return nullptr;
    }
    // Capturing the local array by reference works because csmiRequest() runs the filler before it
    // returns.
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
    // Offsets count from the end of the header. Bytes 4 and 5 are not set and go out as the zeros
    // of the fresh block.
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
    // Both sysfs layouts are accepted: an entry "block:sda" in the older one, plain "sda" in the
    // newer.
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
        // No debug line here: a device without a generic node is an ordinary answer.
        return nullptr;
    }
    // The name becomes a node under /dev: only "sg" and digits.
    std::string node = startsWith(entry.c_str(), "scsi_generic:") ? entry.substr(13) : entry;
    // The 13 characters cut off above are the length of "scsi_generic:", so "scsi_generic:sg3" and
    // "sg3" both arrive here as "sg3". At least one digit must follow: "sg" alone fails, and so
    // does a name with a slash in it.
    bool digits = node.size() > 2 && node.compare(0, 2, "sg") == 0 &&
                  node.find_first_not_of("0123456789", 2) == std::string::npos;
    if (!digits)
    {
        KYV_LOG_DEBUG(kTag, "%s: [%s] names no SCSI generic node.", name, entry.c_str());
        return nullptr;
    }
    return copyText(node.c_str(), node.size());
}

bool kyvGenericNodePath(const char* name, std::string& path)
{
    char* node = get_ScsiGeneric(name);
    if (node == nullptr)
    {
        return false;
    }
    // Written just on success; when the function returns false, the caller's path keeps its old
    // value.
    path = std::string("/dev/") + node;
    std::free(node);
    return true;
}

int kyvOpenDriveNode(const std::string& path)
{
    // Read and write access, because the kernel lets a read-only descriptor send just a limited
    // set of SCSI commands. O_NONBLOCK keeps the open from waiting on a node another process holds
    // exclusively. The caller closes the descriptor; a negative one means failure.
    return open(kyvHostPath(path).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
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
        // The path already ends in a slash, so this yields "block//block/", which the kernel
        // resolves like a single slash.
        std::snprintf(path + used, sizeof(path) - used, "/block/");
        if (!firstEntry(path, sd_select, entry))
        {
            return 0;
        }
    }
    std::size_t used = std::strlen(path);
    // Reserves the five characters of "/size", so an overlong entry name is cut rather than the
    // attribute name. The buffer holds 255 characters: with 50 used, the entry may take up to 200.
    // Cutting the attribute instead would leave a path that names something else.
    const std::size_t room = sizeof(path) - 1 - std::strlen("/size");
    std::size_t keep = used < room ? std::min(entry.size(), room - used) : 0;
    std::snprintf(path + used, sizeof(path) - used, "%.*s/size", static_cast<int>(keep), entry.c_str());
    // The kernel gives this attribute in units of 512 bytes, whatever the block size of the drive,
    // so the result is a number of sectors and not of bytes.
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
    // The comparison with <= lets the loop reach the component behind the last slash, so "a/.." is
    // refused as well as "a/../b". Components are compared whole: "a..b" passes.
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
    // Both spellings reach the same file: "../block/sda" is placed behind /sys/devices/ as it is,
    // and "block/sda" gets the "../" added, so each gives /sys/devices/../block/sda/size.
    std::snprintf(file, sizeof(file), fromDevices ? "/sys/devices/%s/size" : "/sys/devices/../%s/size", path);
    return sizeAttribute(file);
}

unsigned get_DiskType(const char* name)
{
    // A SCSI device type has five bits, so the all-ones value for a null name cannot be mistaken
    // for one.
    return name != nullptr ? get_sysfs_uint(devicePath(name, "type").c_str()) : 0xFFFFFFFFU;
}

bool is_direct_access_block_device(const char* name)
{
    // Type 0 is the SCSI code for a direct access block device, an ordinary disk.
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
    // The attribute holds the page as the drive sent it, header included, which is why the parser
    // looks for the page code and a length first.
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
    // A null file is passed on deliberately: the parser answers it with an empty string. So a
    // missing page gives the caller "" to free, where the serial number readers give null.
    char* name = kyvScsiParse::vpdPage83DurableName(file, file != nullptr ? length : 0);
    std::free(file);
    return name;
}

// ---- INQUIRY data --------------------------------------------------------------

char* inq_parse_vendor(const unsigned char* inquiry)
{
    // The vendor field is bytes 8 to 15 of standard INQUIRY data and the product field bytes 16 to
    // 31. The caller must pass a buffer reaching that far, as the zero-padded copy from
    // get_identify_info() is meant to.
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
    // The revision starts at byte 32, and the limit keeps it inside a buffer of INQUIRY_COPY_SIZE
    // bytes, which the caller must therefore supply. A negative length counts as 0 and gives an
    // empty string.
    const int most = static_cast<int>(INQUIRY_COPY_SIZE) - 32;
    return trimmedField(inquiry + 32, static_cast<std::size_t>(length < 0 ? 0 : (length > most ? most : length)));
}

int inq_parse_type(const unsigned char* inquiry)
{
    // The low five bits are the device type, the upper three a qualifier: 65h gives 5. Null gives
    // 0, which is also the type of a disk.
    return inquiry != nullptr ? inquiry[0] & 0x1F : 0;
}

// ---- Commands ------------------------------------------------------------------

unsigned char* get_identify_info(int fd)
{
    unsigned char data[256];
    return issueAndParse<unsigned char*>(fd, kStandardInquiry, data,
                                         "IOCTL for standard inquiry returned %zu bytes. (Min expected: %zu)",
                                         kyvScsiParse::standardInquiryCopy, noCopy);
}

char* get_unit_sn_from_device_inquiry(int fd)
{
    // A copy of the shared command, so that log lines carry this function's name; the bytes sent
    // are the same.
    ScsiCommand command = kStandardInquiry;
    command.label = "get_unit_sn_from_device_inquiry";
    unsigned char data[256];
    sg_io_hdr_t io;
    int count = 0;
    if (issue(fd, command, data, io, count) != 0)
    {
        return nullptr;
    }
    // Byte 4 counts the bytes that follow it. Above 51 the answer runs past byte 55, where the
    // serial number field of bytes 36 to 55 ends. A drive without that field gets null and no
    // debug line; a transfer cut short is logged below.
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
    return issueAndParse<char*>(fd, command, data,
                                "IOCTL for VPD page 80 inquiry returned %zu bytes. (Min expected: %zu)",
                                kyvScsiParse::vpdPage80Serial, [](int) -> char* { return nullptr; });
}

int is_unit_ssd(int fd)
{
    ScsiCommand command = vpdInquiry("is_unit_ssd", 0xB1, "IOCTL to fetch VPD page(B1h) failed. (%d, %d)",
                                     "Inquiry command for VPD page(B1h) failed.", 6,
                                     "IOCTL for VPD page(B1h) returned %zu bytes. (Min expected: 6)");
    // Here a failed ioctl is reported as a wrong page; a command the drive rejects still returns
    // its own code.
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
    // Bytes 4 and 5 are the medium rotation rate, and the value 0001h means a medium that does not
    // rotate. A rate such as 1C20h (7200) gives 0, and so does 0000h, where the drive reports no
    // rate.
    return (io.status == SCSI_STATUS_SUCCESS && data[4] == 0 && data[5] == 1) ? 1 : 0;
}

int get_scsi_disk_medium_rotation_rate(int fd)
{
    ScsiCommand command = vpdInquiry(
        "get_scsi_disk_medium_rotation_rate", 0xB1, "IOCTL to fetch VPD page 0xB1 failed. (%d, %d)",
        "VPD page 0xB1 inquiry command failed.", 6, "IOCTL for VPD page 0xB1 returned %zu bytes. (Min expected: 6)");
    command.response = showRotationResponse;
    unsigned char data[256];
    return issueAndRead(fd, command, data, kyvScsiParse::vpdPageB1RotationRate);
}

unsigned long long get_disk_capacity(int fd)
{
    // READ CAPACITY(10), code 25h. The drive sends far less than the 4096 bytes offered; the
    // residual count tells how much arrived.
    static const ScsiCommand kCapacity10 = {"get_disk_capacity",
                                            {0x25},
                                            10,
                                            4096,
                                            "IOCTL for READ CAPACITY failed. (%d, %d)",
                                            "READ CAPACITY command failed.",
                                            4,
                                            "IOCTL for READ CAPACITY returned %zu bytes. (Min expected: 4)"};
    // Code 9Eh with service action 10h is READ CAPACITY(16). Bytes 10 to 13 are its allocation
    // length, 00001000h = 4096, matching the transfer length.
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
    // The 32-bit answer is all ones when the last address does not fit in it, which calls for the
    // 16-byte command with its 64-bit address. Smaller disks get by with one command.
    if (address != 0xFFFFFFFFULL)
    {
        // This is the address of the last block, one less than the number of blocks, and not a
        // size in bytes. 0 is the answer for a failed command.
        return address;
    }
    if (issue(fd, kCapacity16, data, io, count) != 0 ||
        !kyvScsiParse::capacityAddress(data, received(count), 8, address))
    {
        return 0;
    }
    return address;
}

// ---- Log pages, mode pages and defect data -------------------------------------

namespace
{
ScsiCommand logSense(const char* label, std::uint8_t pageAndControl, std::uint8_t allocation, std::size_t minimum,
                     const char* ioctlFailed, const char* commandFailed, const char* shortAnswer)
{
    // Byte 2 joins two fields: the upper two bits say which values are wanted, the lower six name
    // the page. 6Fh is 40h, current cumulative values, plus page 2Fh; likewise 4Dh asks for page
    // 0Dh, 51h for 11h and 55h for 15h. That is why the parsers compare with the smaller numbers.
    // The allocation byte also serves as transfer length.
    return ScsiCommand{label,       {0x4D, 0x00, pageAndControl, 0x00, 0x00, 0x00, 0x00, 0x00, allocation, 0x00},
                       10,          allocation,
                       ioctlFailed, commandFailed,
                       minimum,     shortAnswer};
}

void showHealthResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "SAS Health Response: %02x %02x %02x", d[0], d[8], d[9]);
}

void showWearResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "Wear Response: %02x %02x %02x", d[0], d[3], d[11]);
}

void showSpeedResponse(const unsigned char* d)
{
    // With one block descriptor of 8 bytes the page starts at 8 + 8 = 16 and its rate at 16 + 20 =
    // 36. With another descriptor length these two bytes show something else, while
    // rigidDiskRotationRate() computes the true place.
    KYV_LOG_DEBUG(kTag, "Speed Response: %02x %02x", d[36], d[37]);
}

void showSmartResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "Smart Response: %02x %02x %02x %02x", d[0], d[1], d[2], d[3]);
}

void showPortResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "PSPP Response: %02x %02x %02x %02x %02x %02x %02x", d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
}

void showErrorLogResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "SATA Health Response(log address 03h): %02x %02x %02x %02x", d[0], d[1], d[2], d[3]);
}

void showVendorLogResponse(const unsigned char* d)
{
    KYV_LOG_DEBUG(kTag, "SATA Health Response(log address D0h): %02x %02x %02x %02x", d[0], d[1], d[2], d[3]);
}

// Log page 2Fh, read by both its readers with one CDB.
ScsiCommand informationalExceptions(const char* label, std::size_t minimum, const char* shortAnswer)
{
    return logSense(label, 0x6F, 98, minimum, "IOCTL for LOG SENSE(6Fh) failed. (%d, %d)",
                    "LOG SENSE(6Fh) command failed.", shortAnswer);
}

// ATA PASS-THROUGH(16) reading one 512-byte block from the device.
ScsiCommand ataPassThrough(const char* label, std::uint8_t features, std::uint8_t lbaLow, std::uint8_t lbaMid,
                           std::uint8_t lbaHigh, std::uint8_t ataCommand, const char* ioctlFailed,
                           const char* commandFailed, std::size_t minimum, const char* shortAnswer)
{
    // In byte 1, 08h selects the PIO data-in protocol. Byte 2, 0Eh, says that the length is in the
    // sector count, is measured in blocks and comes from the device. Byte 6 is that count, one
    // block. The LBA values go into bytes 8, 10 and 12; the zero bytes before them are the high
    // halves used by 48-bit commands.
    return ScsiCommand{label,
                       {0x85, 0x08, 0x0E, 0x00, features, 0x00, 0x01, 0x00, lbaLow, 0x00, lbaMid, 0x00, lbaHigh, 0x00,
                        ataCommand, 0x00},
                       16,
                       static_cast<unsigned>(ATA_BLOCK_SIZE),
                       ioctlFailed,
                       commandFailed,
                       minimum,
                       shortAnswer};
}

ScsiCommand identifyDevice(const char* label, std::size_t minimum, const char* shortAnswer)
{
    return ataPassThrough(label, 0x00, 0x00, 0x00, 0x00, 0xEC, "IOCTL for ATA IDENTIFY DEVICE failed. (%d, %d)",
                          "ATA IDENTIFY DEVICE command failed.", minimum, shortAnswer);
}

template <typename T> T* copyOf(const unsigned char* data, std::size_t count)
{
    // calloc may return null for a size of 0, which the caller would take for a lack of memory, so
    // at least one byte is requested.
    auto* copy = static_cast<T*>(std::calloc(count > 0 ? count : 1, 1));
    if (copy != nullptr && count > 0)
    {
        std::memcpy(copy, data, count);
    }
    return copy;
}
} // namespace

int get_unit_temp(int fd)
{
    const ScsiCommand command =
        informationalExceptions("get_unit_temp", 11, "IOCTL for LOG SENSE(6Fh) returned %zu bytes. (Min expected: 11)");
    unsigned char data[4096];
    return issueAndRead(fd, command, data, kyvScsiParse::informationalTemperature);
}

int get_sas_health(int fd)
{
    ScsiCommand command = informationalExceptions("get_sas_health", 10,
                                                  "IOCTL for LOG SENSE(6Fh) returned %zu bytes. (Min expected: 10)");
    command.response = showHealthResponse;
    unsigned char data[4096];
    return issueAndRead(fd, command, data, kyvScsiParse::informationalException);
}

unsigned char* get_sas_temp(int fd, unsigned* length)
{
    // 16 bytes hold the 4-byte page header and two parameters of 6 bytes: the current temperature
    // at byte 4 and the reference temperature at byte 10.
    const ScsiCommand command =
        logSense("get_sas_temp", 0x4D, 16, 4, "IOCTL for LOG SENSE(4Dh) failed. (%d, %d)",
                 "LOG SENSE(4Dh) command failed.", "IOCTL for LOG SENSE(4Dh) returned %zu bytes. (Min expected: 4)");
    std::size_t copied = 0;
    unsigned char data[4096];
    // issueAndParse() keeps `wanted` to itself, so the lambda notes the size of the copy on the
    // way. It stays 0 when the command or the parser fails, and the caller then gets null with
    // length 0.
    unsigned char* copy = issueAndParse<unsigned char*>(
        fd, command, data, "IOCTL for LOG SENSE(4Dh) returned %zu bytes. (Min expected: %zu)",
        [&copied](const unsigned char* bytes, std::size_t count, std::size_t& wanted) {
            unsigned char* page = kyvScsiParse::temperaturePageCopy(bytes, count, wanted);
            copied = page != nullptr ? wanted : 0;
            return page;
        },
        noCopy);
    if (length != nullptr)
    {
        *length = static_cast<unsigned>(copied);
    }
    return copy;
}

namespace
{
// A temperature parameter of a page 0Dh copy: `code` at `at`, its value
// byte at `at` + 5.
int temperatureParameter(const unsigned char* page, unsigned length, std::size_t at, unsigned code, bool* read)
{
    // A parameter takes 6 bytes, with the temperature in the last one. The current temperature at
    // 4 thus needs 10 bytes of page and the reference at 10 needs 16.
    bool there = page != nullptr && length >= at + 6 && bigEndian16(page + at) == code;
    if (read != nullptr)
    {
        *read = there && page[0] == 0x0D && page[at + 5] != 0xFF;
    }
    // The value is taken as signed: F6h gives -10. A missing parameter gives 0, so `read` is what
    // tells it from a real 0. FFh, which means no reading, comes back as -1 with `read` false.
    return there ? static_cast<signed char>(page[at + 5]) : 0;
}
} // namespace

int sas_parse_current(const unsigned char* page, unsigned length, bool* read)
{
    return temperatureParameter(page, length, 4, 0x0000, read);
}

int sas_parse_mcot(const unsigned char* page, unsigned length, bool* read)
{
    const int reference = temperatureParameter(page, length, 10, 0x0001, read);
    // A reference temperature of 0, like FFh, names no reference.
    if (read != nullptr && reference == 0)
    {
        *read = false;
    }
    return reference;
}

int get_sas_ssd_wear(int fd)
{
    ScsiCommand command =
        logSense("get_sas_ssd_wear", 0x51, 16, 12, "IOCTL for LOG SENSE(51h) failed. (%d, %d)",
                 "LOG SENSE(51h) command failed.", "IOCTL for LOG SENSE(51h) returned %zu bytes. (Min expected: 12)");
    command.response = showWearResponse;
    unsigned char data[4096];
    return issueAndRead(fd, command, data, kyvScsiParse::solidStateWear);
}

int get_sas_pwron(int fd)
{
    const ScsiCommand command =
        logSense("get_sas_pwron", 0x55, 32, 12, "IOCTL for LOG SENSE(55h) failed. (%d, %d)",
                 "LOG SENSE(55h) command failed.", "IOCTL for LOG SENSE(55h) returned %zu bytes. (Min expected: 12)");
    unsigned char data[4096];
    return issueAndRead(fd, command, data, kyvScsiParse::powerOnHours);
}

std::uint16_t get_defect_data_size(int fd, unsigned char format)
{
    // READ DEFECT DATA(10). The bit 08h asks for the grown defect list, and the low bits of
    // `format` say how defects are to be described. Bytes 7 and 8 are the allocation length, 1000h
    // = 4096. The header states the length of the full list, so the count does not depend on the
    // whole list fitting.
    const ScsiCommand command = {
        "get_defect_data_size",
        {0x37, 0x00, static_cast<std::uint8_t>(format | 0x08), 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00},
        10,
        4096,
        "IOCTL for READ DEFECT DATA failed. (%d, %d)",
        "READ DEFECT DATA command failed.",
        4,
        "IOCTL for READ DEFECT DATA returned %zu bytes. (Min expected: 4)"};
    unsigned char data[4096];
    sg_io_hdr_t io;
    int count = 0;
    // A failed command gives 0, the same as a drive without grown defects.
    return issue(fd, command, data, io, count) != 0 ? 0 : kyvScsiParse::defectCount(data, received(count));
}

int get_unit_speed(int fd)
{
    // The header alone; where the page lies, and so how much more it takes,
    // the header's block descriptor length tells.
    ScsiCommand command = {"get_unit_speed",
                           {0x5A, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00},
                           10,
                           4096,
                           "IOCTL for MODE SENSE 10 failed. (%d, %d)",
                           "MODE SENSE 10 command failed.",
                           8,
                           "IOCTL for MODE SENSE 10 returned %zu bytes. (Min expected: 8)"};
    command.response = showSpeedResponse;
    unsigned char data[4096];
    // The lambda passes the failure code through unchanged, so the caller can tell a refused
    // command from a page that was too short.
    return issueAndParse<int>(fd, command, data, "IOCTL for MODE SENSE 10 returned %zu bytes. (Min expected: %zu)",
                              kyvScsiParse::rigidDiskRotationRate, [](int code) { return code; });
}

int is_unit_smart(int fd)
{
    // The allocation length is the transfer length: an answer longer than
    // the transfer would be a data overrun.
    ScsiCommand command = {"is_unit_smart",
                           {0x1A, 0x08, 0x1C, 0x00, 0xFC, 0x00},
                           6,
                           252,
                           "IOCTL for MODE SENSE failed. (%d, %d)",
                           "MODE SENSE command failed.",
                           4,
                           "IOCTL for MODE SENSE returned %zu bytes. (Min expected: 4)"};
    command.ioctlFailureCode = SCSI_RESULT_WRONG_PAGE;
    command.response = showSmartResponse;
    unsigned char data[4096];
    return issueAndParse<int>(fd, command, data, "IOCTL for MODE SENSE returned %zu bytes. (Min expected: %zu)",
                              kyvScsiParse::smartEnabled, [](int code) { return code; });
}

int get_scsi_transport_protocol(int fd)
{
    // The 08h in byte 1 asks the drive to leave out block descriptors. The page then starts right
    // behind the 4-byte header, and portProtocol() relies on that with its fixed offsets.
    ScsiCommand command = {"get_scsi_transport_protocol",
                           {0x1A, 0x08, 0x19, 0x00, 0xFF, 0x00},
                           6,
                           255,
                           "IOCTL for protocol-specific port page failed. (%d, %d)",
                           "MODE SENSE command for protocol-specific port page failed.",
                           7,
                           "IOCTL for protocol-specific port page returned %zu bytes. (Min expected: 7)"};
    command.response = showPortResponse;
    unsigned char data[256];
    return issueAndRead(fd, command, data, kyvScsiParse::portProtocol);
}

// ---- ATA commands --------------------------------------------------------------

int get_sata_log(int fd, int page, char** data, unsigned* length)
{
    // Both outputs are required. Past this check they are reset, so a failure leaves *data null
    // and there is nothing for the caller to free.
    if (data == nullptr || length == nullptr)
    {
        return SCSI_RESULT_IOCTL_FAILED;
    }
    *data = nullptr;
    *length = 0;
    // Lives as long as the command that points to it; the page number in the label tells the three
    // statistics readers apart in the log.
    char label[100];
    std::snprintf(label, sizeof(label), "%s(%d)", "get_sata_log", page);
    // READ LOG EXT (2Fh) takes the log address from the low LBA byte, here 04h for device
    // statistics, and the page within that log from the middle one. The minimum is 0, so an empty
    // answer is handled below with a line of its own.
    ScsiCommand command = ataPassThrough(label, 0x00, 0x04, static_cast<std::uint8_t>(page), 0x00, 0x2F,
                                         "IOCTL for ATA DEV STAT LOG(%d) failed. (%d, %d)",
                                         "ATA DEV STAT LOG(%d) command failed.", 0, nullptr);
    command.cdb[1] = 0x09; // extend: READ LOG EXT of the statistics takes 48-bit registers
    command.page = page;
    unsigned char response[ATA_BLOCK_SIZE];
    sg_io_hdr_t io;
    int count = 0;
    int result = issue(fd, command, response, io, count);
    *length = static_cast<unsigned>(received(count));
    // *length already holds what arrived, so after a failure it can be nonzero while *data is
    // null. Callers must test the pointer before they use the length.
    if (result != 0)
    {
        return result;
    }
    if (*length == 0)
    {
        KYV_LOG_DEBUG(kTag, "IOCTL for ATA DEV STAT LOG(%d) returned no data.", page);
        return SCSI_RESULT_SHORT_DATA;
    }
    // A supported statistics page begins with a nonzero word. A zero one is just logged: the page
    // is still handed out with success, and temperatureStatistic() makes the same test again
    // before it trusts a value.
    if (*length >= 2 && response[0] == 0 && response[1] == 0)
    {
        KYV_LOG_WARNING(kTag, "The requested page %02x is not supported by Device Statistics Log(04h)", page);
    }
    *data = copyOf<char>(response, *length);
    return *data != nullptr ? SCSI_RESULT_SUCCESS : SCSI_RESULT_NO_MEMORY;
}

int get_sata_statlog(int fd, char*& data, unsigned& length)
{
    // Page 01h holds the general statistics, among them the power-on hours; 05h, used below, holds
    // the temperatures and 07h the solid state wear.
    return get_sata_log(fd, 0x01, &data, &length);
}

int get_sata_temp(int fd, char*& data, unsigned& length)
{
    return get_sata_log(fd, 0x05, &data, &length);
}

int get_sata_ssdlog(int fd, char*& data, unsigned& length)
{
    return get_sata_log(fd, 0x07, &data, &length);
}

namespace
{
// A statistic of the temperature statistics page: its flags say it holds
// a valid value.
bool temperatureStatistic(const char* page, unsigned length, unsigned longer, std::size_t value, std::size_t flags,
                          int* temperature)
{
    // The flags byte lies beyond the value: the page must reach it too.
    if (page == nullptr || length <= longer || length <= flags || page[2] != 0x05 || (page[0] == 0 && page[1] == 0))
    {
        // Neither refusal writes *temperature, so the caller's earlier value stays.
        return false;
    }
    // A statistic the drive supports but marks not valid holds no value.
    if ((static_cast<unsigned char>(page[flags]) & 0x40) == 0)
    {
        return false;
    }
    if (temperature != nullptr)
    {
        *temperature = static_cast<signed char>(page[value]);
    }
    return true;
}
} // namespace

bool sata_parse_current(const char* page, unsigned length, int* temperature)
{
    // A statistic fills 8 bytes, the value first and the flags last: the current temperature
    // starts at 8 and its flags are at 8 + 7 = 15.
    return temperatureStatistic(page, length, 8, 8, 15, temperature);
}

bool sata_parse_mcot(const char* page, unsigned length, int* temperature)
{
    // The same layout further on in the page: value at 88, flags at 88 + 7 = 95.
    return temperatureStatistic(page, length, 95, 88, 95, temperature);
}

int get_sata_ssd_wear(int fd)
{
    char* page = nullptr;
    unsigned length = 0;
    int result = get_sata_ssdlog(fd, page, length);
    if (result == 0)
    {
        // A page too short to hold the wear byte counts as success with wear 0; a failed command
        // returns its code instead.
        result = kyvScsiParse::ataWear(reinterpret_cast<const unsigned char*>(page), page != nullptr ? length : 0);
    }
    std::free(page);
    return result;
}

int get_sata_pwron(int fd, int* hours)
{
    char* page = nullptr;
    unsigned length = 0;
    int result = get_sata_statlog(fd, page, length);
    // The hours are -1 when the command fails and also when the page is shorter than 20 bytes. In
    // the second case the function still returns success, so the caller should look at the hours
    // too.
    int value = result == 0 ? kyvScsiParse::ataPowerOnHours(reinterpret_cast<const unsigned char*>(page),
                                                            page != nullptr ? length : 0)
                            : -1;
    if (hours != nullptr)
    {
        *hours = value;
    }
    std::free(page);
    return result;
}

int get_sata_health(int fd)
{
    ScsiCommand command = ataPassThrough(
        "get_sata_health", 0x00, 0x03, 0x00, 0x00, 0x2F, "IOCTL to read SMART error log failed. (%d, %d)",
        "Read SMART error log (address 03h) command failed.", 4,
        "IOCTL for SMART error log (address 03h) returned %zu bytes. (Min expected: 4)");
    command.timeout = ATA_ERROR_LOG_TIMEOUT_MS;
    command.response = showErrorLogResponse;
    unsigned char data[ATA_BLOCK_SIZE];
    return issueAndRead(fd, command, data, kyvScsiParse::ataErrorLogIndex);
}

int get_sata_log_vpd_pgD0(int fd, char* buffer, unsigned* length)
{
    if (length != nullptr)
    {
        *length = 0;
    }
    if (buffer == nullptr || length == nullptr)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    ScsiCommand command = ataPassThrough("get_sata_log_vpd_pgD0", 0x00, 0xD0, 0x00, 0x00, 0x2F,
                                         "IOCTL to read SMART error log failed. (%d, %d)",
                                         "Read SMART error log (address D0h) command failed.", 0, nullptr);
    command.timeout = ATA_ERROR_LOG_TIMEOUT_MS;
    command.response = showVendorLogResponse;
    // Whatever fails, no byte of a failed read may reach the caller's buffer.
    command.ioctlFailureCode = SCSI_RESULT_WRONG_PAGE;
    unsigned char data[ATA_BLOCK_SIZE];
    sg_io_hdr_t io;
    int count = 0;
    // The command reads into the local array, so the caller's buffer is touched just after both
    // the command and the content check have passed.
    if (issue(fd, command, data, io, count) != 0 || !kyvScsiParse::vendorLogUsable(data, received(count)))
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    // The buffer's size is not passed in, so the caller must provide ATA_BLOCK_SIZE bytes; this
    // limit keeps the copy within that.
    std::size_t copied = std::min(received(count), ATA_BLOCK_SIZE);
    std::memcpy(buffer, data, copied);
    *length = static_cast<unsigned>(copied);
    return SCSI_RESULT_SUCCESS;
}

char* get_sata_DiskRev(int fd)
{
    const ScsiCommand command =
        identifyDevice("get_sata_DiskRev", 53, "IOCTL for ATA IDENTIFY DEVICE returned %zu bytes. (Min expected: 53)");
    unsigned char data[ATA_BLOCK_SIZE];
    sg_io_hdr_t io;
    int count = 0;
    // Eight characters and the terminator. All nine bytes are copied below, so the result is a
    // proper C string.
    char revision[9];
    if (issue(fd, command, data, io, count) != 0 || !kyvScsiParse::identifyRevision(data, received(count), revision))
    {
        return nullptr;
    }
    return copyOf<char>(reinterpret_cast<const unsigned char*>(revision), sizeof(revision));
}

unsigned char* get_sata_sct_stat(int fd)
{
    const ScsiCommand command =
        ataPassThrough("get_sata_sct_stat", 0xD5, 0x0E, 0x4F, 0xC2, 0xB0, "IOCTL for READ SMART LOG failed. (%d, %d)",
                       "READ SMART LOG command failed.", ATA_BLOCK_SIZE,
                       "IOCTL for READ SMART LOG returned %zu bytes. (Min expected: 512)");
    unsigned char data[ATA_BLOCK_SIZE];
    sg_io_hdr_t io;
    int count = 0;
    if (issue(fd, command, data, io, count) != 0)
    {
        return nullptr;
    }
    // The command's minimum was the full block, so a shorter answer has already ended in null and
    // the copy holds received bytes throughout.
    return copyOf<unsigned char>(data, ATA_BLOCK_SIZE);
}

int get_ata_identify_device_info(int fd, unsigned char* buffer, unsigned* length)
{
    // *length is the buffer size on the way in and the number of bytes received on the way out. A
    // null buffer is accepted just with size 0.
    if (length == nullptr || (buffer == nullptr && *length > 0))
    {
        return SCSI_RESULT_IOCTL_FAILED;
    }
    ScsiCommand command = identifyDevice("get_ata_identify_device_info", 0, nullptr);
    // Kept aside because *length is overwritten with the received count before the two are
    // compared.
    const unsigned asked = *length;
    command.transferLength = asked;
    sg_io_hdr_t io;
    int count = 0;
    int result = issue(fd, command, buffer, io, count);
    *length = static_cast<unsigned>(received(count));
    // Fewer bytes than asked for leave the rest of the data zero: that is
    // no identity.
    if (result == 0 && *length < asked)
    {
        KYV_LOG_DEBUG(kTag, "IOCTL for ATA IDENTIFY DEVICE returned %zu bytes. (Min expected: %u)", received(count),
                      asked);
        return SCSI_RESULT_SHORT_DATA;
    }
    return result;
}

// ---- Parsers -------------------------------------------------------------------

namespace kyvScsiParse
{
// Whether the bytes hold what their length byte at `at` names, counted
// from byte 4 (`wanted`: the bytes that takes).
bool holdsItsLength(const unsigned char* data, std::size_t count, std::size_t at, std::size_t& wanted)
{
    // Set in two steps so that the debug line names the right number. If the length byte itself is
    // missing, that byte is what was wanted; otherwise it is the announced total. For a length
    // byte of 12 at offset 3 the total is 12 + 4 = 16.
    wanted = at + 1;
    if (count < wanted)
    {
        return false;
    }
    wanted = static_cast<std::size_t>(data[at]) + 4;
    return count >= wanted;
}

unsigned char* standardInquiryCopy(const unsigned char* data, std::size_t count, std::size_t& wanted)
{
    if (!holdsItsLength(data, count, 4, wanted))
    {
        return nullptr;
    }
    // The fixed, zeroed size lets the inq_parse functions read at fixed offsets even when the
    // drive sent less. A length byte of 255 makes `wanted` 259, so INQUIRY_COPY_SIZE has to cover
    // that much.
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
    // The 20 characters are copied as they are, padding blanks included; a NUL among them ends the
    // string early for the caller.
    return copyText(reinterpret_cast<const char*>(data + 36), 20);
}

char* vpdPage80Serial(const unsigned char* data, std::size_t count, std::size_t& wanted)
{
    wanted = 4;
    // The answer repeats its page code in byte 1; a drive that answers with another page gives
    // null rather than that page's bytes as a serial number.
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
    // Leading blanks go, trailing ones stay: a 6-byte field of two blanks, "AB1" and a blank gives
    // "AB1" with the blank behind it. A blank field gives an empty string.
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
    // A length that exceeds the file is cut to what is there, whereas vpdPage80Serial() refuses
    // it. In a file of 24 bytes a length field of 255 yields 20 characters. Leading blanks are
    // kept.
    std::size_t length = std::min<std::size_t>(bigEndian16(data + 2), count - 4);
    // count - 4 bytes of serial at most and one for the terminator; the check above makes sure
    // that this is at least 2.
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
    // A page header of 4 bytes and the header of the first designator, also 4, come before the 16
    // bytes used here, so 24 bytes are needed. Other input leaves the name empty.
    if (data != nullptr && count >= 24 && data[1] == 0x83)
    {
        for (std::size_t i = 0; i < 16; ++i)
        {
            // Two digits for a byte, high half first: 5Ah becomes "5A". The terminator written
            // along is overwritten by the next pair, and the last one fits as the 33rd character.
            std::snprintf(name + 2 * i, sizeof(name) - 2 * i, "%02X", data[8 + i]);
        }
    }
    return copyText(name, std::strlen(name));
}

int vpdPageB1RotationRate(const unsigned char* data, std::size_t count)
{
    // The page length in bytes 2 and 3 must cover at least the two bytes of the rate; otherwise
    // bytes 4 and 5 would not belong to the page.
    if (count < 6 || data[1] != 0xB1 || bigEndian16(data + 2) < 2)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    // Revolutions per minute, so 1C20h gives 7200. Two values are no speed: 1 is a medium that
    // does not rotate, and 0 means that the drive does not report the rate.
    return static_cast<int>(bigEndian16(data + 4));
}

bool capacityAddress(const unsigned char* data, std::size_t count, std::size_t bytes, unsigned long long& address)
{
    // On false the address keeps its old value, so callers must test the result first.
    if (count < bytes)
    {
        return false;
    }
    address = 0;
    for (std::size_t i = 0; i < bytes; ++i)
    {
        // High byte first: 00 01 00 00 gives 65536. The same loop serves the 4-byte and the 8-byte
        // answer.
        address = address << 8 | data[i];
    }
    return true;
}
int informationalTemperature(const unsigned char* data, std::size_t count)
{
    // After the 4-byte page header and a 4-byte parameter header come two bytes of exception code
    // and then, in byte 10, the latest temperature. FFh there means that no temperature is
    // available.
    if (count < 11 || data[0] != 0x2F || data[10] == 0xFF)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    return data[10];
}

int informationalException(const unsigned char* data, std::size_t count)
{
    if (count < 10 || data[0] != 0x2F)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    // The additional sense code and its qualifier in one number: 5Dh 10h gives 5D10h. 0 means that
    // the drive predicts no failure.
    return static_cast<int>(bigEndian16(data + 8));
}

unsigned char* temperaturePageCopy(const unsigned char* data, std::size_t count, std::size_t& wanted)
{
    // Only the low byte of the page length counts.
    return holdsItsLength(data, count, 3, wanted) ? copyOf<unsigned char>(data, wanted) : nullptr;
}

int solidStateWear(const unsigned char* data, std::size_t count)
{
    // Another page is "not read", never a worn-out drive.
    if (count < 12 || data[0] != 0x11 || data[3] != 0x08)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    // The percentage of rated endurance already used, so a fresh drive has 0. It can pass 100 when
    // a drive outlives its rating.
    return data[11];
}

int powerOnHours(const unsigned char* data, std::size_t count)
{
    if (count < 12 || data[0] != 0x15)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    // The page counts minutes in bytes 8 to 11: 00 00 EA 60 is 60000 minutes, which gives 1000
    // hours. A started hour is dropped.
    std::uint32_t minutes = static_cast<std::uint32_t>(bigEndian16(data + 8)) << 16 | bigEndian16(data + 10);
    return static_cast<std::int32_t>(minutes) / 60;
}

std::uint16_t defectCount(const unsigned char* data, std::size_t count)
{
    if (count < 4)
    {
        return 0;
    }
    unsigned length = bigEndian16(data + 2);
    // The format is taken from the answer and not from the request, because a drive may reply in
    // another format than the one asked for. It decides how many bytes one defect takes: a list of
    // 64 bytes holds 16 defects of 4 bytes or 8 defects of 8.
    switch (data[1] & 0x07)
    {
    case 0: // short block
    case 6: // vendor specific
        return static_cast<std::uint16_t>(length / 4);
    case 4: // bytes from index
    case 5: // physical sector
        return static_cast<std::uint16_t>(length / 8);
    default:
        // The size of one entry is not known for the other formats, so the length cannot be turned
        // into a count.
        return 0;
    }
}

int rigidDiskRotationRate(const unsigned char* data, std::size_t count, std::size_t& wanted)
{
    // MODE SENSE(10) header: bytes 6-7 the block descriptors' length; the
    // page follows them, its rotation rate at its bytes 20-21.
    wanted = 8;
    if (count < wanted)
    {
        return SCSI_RESULT_SHORT_DATA;
    }
    // One block descriptor of 8 bytes puts the page at 16; 16 + 22 = 38 bytes are then wanted, and
    // the rate is in bytes 36 and 37. Without descriptors the page starts at 8 and 30 bytes do.
    const std::size_t page = 8 + bigEndian16(data + 6);
    wanted = page + 22;
    if (count < wanted)
    {
        return SCSI_RESULT_SHORT_DATA;
    }
    // The low six bits are the page code; the top bits are flags that a drive may set, so 84h is
    // still page 04h.
    if ((data[page] & 0x3F) != 0x04)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    return static_cast<int>(bigEndian16(data + page + 20));
}

int smartEnabled(const unsigned char* data, std::size_t count, std::size_t& wanted)
{
    wanted = 4;
    if (count < wanted)
    {
        return SCSI_RESULT_SHORT_DATA;
    }
    // MODE SENSE(6) header: byte 0 the mode data length (the bytes after
    // itself), byte 3 the block descriptors' length; the page follows them.
    const std::size_t length = data[0] >= 3 ? data[0] - 3u : 0;
    if (length > 100)
    {
        return 0;
    }
    // The mode data length counts three more header bytes, which were taken off above. A first
    // byte of 15 leaves 12 bytes of content, and 12 + 4 = 16 must have arrived.
    wanted = length + 4;
    if (count < wanted)
    {
        return SCSI_RESULT_SHORT_DATA;
    }
    // The request asks for no block descriptors, but the length byte is still honoured, so a drive
    // that sends them anyway is read at the right place.
    const std::size_t page = 4 + static_cast<std::size_t>(data[3]);
    // Content that ends before the page starts, such as a bare header, has no page to judge.
    // Returning here also keeps the next read inside the checked bytes.
    if (page >= wanted)
    {
        return 0;
    }
    if ((data[page] & 0x3F) != 0x1C)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    return std::find(data + page, data + wanted, 0x11) != data + wanted ? 1 : 0;
}

int portProtocol(const unsigned char* data, std::size_t count)
{
    // The PS bit (7) of the page code is no part of it.
    if (count < 7 || (data[4] & 0x7F) != 0x19 || data[5] == 0)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    // The low four bits are the protocol identifier of the port; 6 stands for SAS.
    return data[6] & 0x0F;
}

int ataErrorLogIndex(const unsigned char* data, std::size_t count)
{
    if (count < 4)
    {
        return SCSI_RESULT_SHORT_DATA;
    }
    if (data[0] != 0x01)
    {
        return SCSI_RESULT_WRONG_PAGE;
    }
    // ATA values put the low byte first: 02h 01h gives 2 + 256 = 258. An index of 0 means that no
    // error has been logged.
    return data[2] + data[3] * 256;
}

int ataPowerOnHours(const unsigned char* data, std::size_t count)
{
    // -1 marks a missing value, which is why a real one must not come out negative below.
    if (data == nullptr || count <= 19)
    {
        return -1;
    }
    // Low byte first: 10 27 00 00 is 2710h, or 10000 hours. The bytes are widened before the
    // shift, since a byte promoted to int could be shifted into the sign bit.
    std::uint32_t hours = static_cast<std::uint32_t>(data[16]) | static_cast<std::uint32_t>(data[17]) << 8 |
                          static_cast<std::uint32_t>(data[18]) << 16 | static_cast<std::uint32_t>(data[19]) << 24;
    // An int holds the hours: a value past its range is kept at its top
    // rather than turned negative, which would read as "no value".
    return hours > static_cast<std::uint32_t>(INT_MAX) ? INT_MAX : static_cast<int>(hours);
}

int ataWear(const unsigned char* data, std::size_t count)
{
    // The used endurance in percent. A missing or short page also gives 0, so callers that need
    // the difference must look at the result of the read.
    return data == nullptr || count <= 8 ? 0 : data[8];
}

bool identifyRevision(const unsigned char* data, std::size_t count, char revision[9])
{
    // The Part's minimum is 53: byte 53 itself may be missing, and then the
    // zero-filled response gives a zero byte there.
    if (count < 53)
    {
        return false;
    }
    for (std::size_t i = 0; i < 8; i += 2)
    {
        // ATA text stores the two characters of a word in reverse, so the bytes "BA" read "AB".
        // The field is bytes 46 to 53, and just the last one can lie beyond the 53 bytes required
        // above, which is what the comparison with count catches.
        revision[i] = static_cast<char>(47 + i < count ? data[47 + i] : 0);
        revision[i + 1] = static_cast<char>(data[46 + i]);
    }
    revision[8] = '\0';
    return true;
}

bool vendorLogUsable(const unsigned char* data, std::size_t count)
{
    // The count is tested first, so an answer of no bytes or one byte is refused without a look at
    // byte 1.
    return count > 1 && data[1] == 0xD0;
}
} // namespace kyvScsiParse
