/*
 * Answers SCSI generic and CSMI ioctls for simulated drives out of JSON descriptions, and builds
 * such descriptions from a set of drive facts. An ioctl is recorded first, then the node name
 * behind its descriptor selects a description under KYV_ROOT, which is read afresh, so an edited
 * file counts from the next call. Faults listed there are looked up before the normal answer and
 * can replace or alter it. The page builders and driveDescription produce the hex text that the
 * answering side decodes, so their keys and layouts must agree. The recorded calls are the only
 * state shared between threads, under one mutex.
 */
#include "kyvsimScsi.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <scsi/sg.h>
#include <unistd.h>

namespace kyvsim
{
namespace
{
// Guards g_calls alone. It is held just for the append, copy or clear, never while a description
// is read or an answer is built.
std::mutex g_callsMutex;
std::vector<ScsiCall> g_calls;

// The low 16 bits select the CSMI function, so 0xCC770001 and 0xCC770002 both match. The mask also
// drops the upper half of a 64-bit request, so a sign-extended code is still recognised.
constexpr unsigned long kCsmiCodeMask = 0xFFFF0000UL;
constexpr unsigned long kCsmiCodes = 0xCC770000UL;
// Bytes before the CSMI payload. Within them the code uses the controller number at 0, the payload
// length at 4 and the return code at 8, all little-endian.
constexpr std::size_t kCsmiHeader = 20;

std::uint32_t little32(const unsigned char* bytes)
{
    // Each byte is widened before its shift; a plain unsigned char would be promoted to int, and a
    // top byte of 0x80 or more would reach the sign bit.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void putLittle32(unsigned char* bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// Writes the low `width` bytes of the value, highest first: 7200 (0x1C20) with width 2 gives 1C
// 20. Higher bytes are dropped, so callers cap the value where that matters, and the vector must
// already reach at + width.
void putBig(std::vector<std::uint8_t>& bytes, std::size_t at, unsigned long long value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
    {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
    }
}

// The file name of the node behind a descriptor, or empty.
std::string nodeName(int fd)
{
    char link[64];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. A
    // descriptor open on /dev/sg3 yields "sg3".
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length <= 0)
    {
        return "";
    }
    std::string path(target, static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// False covers an unset KYV_ROOT, an absent file and bad JSON alike; the caller turns each into
// ENOTTY. The isObject test matters because the later lookups by member name need an object.
bool readDescription(const std::string& node, Json::Value& description)
{
    const char* root = std::getenv("KYV_ROOT");
    if (node.empty() || root == nullptr)
    {
        return false;
    }
    std::ifstream file(scsiDescriptionPath(root, node));
    Json::CharReaderBuilder reader;
    std::string error;
    return file.is_open() && Json::parseFromStream(reader, file, &description, &error) && description.isObject();
}

// Makes the lower-case, zero-padded keys used throughout the description: 4 with two digits is
// "04", 0xB1 is "b1". `digits` is a minimum width, so a larger value is not cut.
std::string codeText(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%0*x", digits, value);
    return text;
}

// The first fault that applies, or null.
const Json::Value* findFault(const Json::Value& description, const std::vector<std::uint8_t>& cdb,
                             unsigned long request)
{
    // Order in the array decides, as the first match wins. A "cdb" is a prefix: "12 01" catches
    // every VPD inquiry, and an empty text matches any request, even a CSMI one, whose CDB is
    // empty here.
    for (const Json::Value& fault : description["faults"])
    {
        std::vector<std::uint8_t> prefix;
        if (fault.isMember("cdb") && hexBytes(fault["cdb"].asString(), prefix) && prefix.size() <= cdb.size() &&
            std::equal(prefix.begin(), prefix.end(), cdb.begin()))
        {
            return &fault;
        }
        // Compared as text, so the description must give eight lower-case digits without 0x, such
        // as "cc770001".
        if (fault.isMember("request") && fault["request"].asString() == codeText(static_cast<unsigned>(request), 8))
        {
            return &fault;
        }
    }
    return nullptr;
}

// Builds sense data in descriptor form (8 bytes, codes 0x72 and 0x73) or fixed form (18 bytes,
// 0x70 and 0x71), the second code of each pair being the deferred one. An unknown format name
// falls back to current fixed sense, and missing members give 5/24/00.
std::vector<std::uint8_t> senseBytes(const Json::Value& sense)
{
    std::string format = sense.get("format", "fixed").asString();
    auto key = static_cast<std::uint8_t>(sense.get("key", 5).asUInt() & 0x0F);
    auto asc = static_cast<std::uint8_t>(sense.get("asc", 0x24).asUInt());
    auto ascq = static_cast<std::uint8_t>(sense.get("ascq", 0).asUInt());
    std::vector<std::uint8_t> bytes;
    if (format == "descriptor" || format == "deferredDescriptor")
    {
        bytes.assign(8, 0);
        bytes[0] = format == "descriptor" ? 0x72 : 0x73;
        bytes[1] = key;
        bytes[2] = asc;
        bytes[3] = ascq;
    }
    else
    {
        bytes.assign(18, 0);
        bytes[0] = format == "deferred" ? 0x71 : 0x70;
        bytes[2] = key;
        // Additional length: the 10 bytes that follow byte 7, which makes the 18 in all.
        bytes[7] = 10;
        bytes[12] = asc;
        bytes[13] = ascq;
    }
    if (sense.isMember("length"))
    {
        // Can only shorten the sense data, to imitate a device that returns a truncated one; a
        // larger length leaves it as it is.
        bytes.resize(std::min<std::size_t>(bytes.size(), sense["length"].asUInt()));
    }
    return bytes;
}

// The ioctl itself still succeeds; the failure is told in the header alone. Sense is cut to the
// caller's buffer and sb_len_wr says how much was written, while resid equals the full transfer
// length because no data moved.
void checkCondition(sg_io_hdr_t& io, const std::vector<std::uint8_t>& sense)
{
    io.status = 0x02;
    // The masked form is the status shifted right by one, so 0x02 becomes 0x01.
    io.masked_status = 0x01;
    io.driver_status = 0x08;
    io.info |= SG_INFO_CHECK;
    std::size_t written = std::min<std::size_t>(sense.size(), io.mx_sb_len);
    if (io.sbp != nullptr && written > 0)
    {
        std::memcpy(io.sbp, sense.data(), written);
    }
    io.sb_len_wr = static_cast<unsigned char>(written);
    io.resid = static_cast<int>(io.dxfer_len);
}

void refused(sg_io_hdr_t& io, unsigned key, std::uint8_t asc)
{
    Json::Value sense;
    sense["key"] = key;
    sense["asc"] = asc;
    checkCondition(io, senseBytes(sense));
}

// What a description holds for one command.
struct CommandAnswer
{
    std::vector<std::uint8_t> data;
    std::size_t allocation = 0;
    // Stays 0x20 while the operation code is unknown. The command branches change it to 0x24 once
    // the code is recognised, so a missing page is refused as a bad field rather than a bad
    // command.
    std::uint8_t asc = 0x20;                // invalid command operation code
    unsigned senseKey = 5;                  // ILLEGAL REQUEST when there is no data
    // Used by the "page" fault to falsify the page code. npos marks an answer without one, and
    // fails the bounds test there.
    std::size_t pageAt = std::string::npos; // where the page code lies
};

std::size_t big16(const std::vector<std::uint8_t>& cdb, std::size_t at)
{
    return static_cast<std::size_t>(cdb[at]) << 8 | cdb[at + 1];
}

// A page of the description: hex bytes, or {"unsupported": key} to refuse
// it with that sense key.
bool pageData(const Json::Value& page, CommandAnswer& answer)
{
    if (page.isObject() && page.isMember("unsupported"))
    {
        answer.senseKey = page["unsupported"].asUInt() & 0x0F;
        return false;
    }
    // An absent page is a null value, not a string, so it comes back false and the caller refuses
    // the command with the sense key already set.
    return page.isString() && hexBytes(page.asString(), answer.data);
}

// MODE SENSE answers: the header, one block descriptor unless the CDB
// disables them, then the page.
void modeAnswer(const Json::Value& description, bool ten, bool blockDescriptors, CommandAnswer& answer)
{
    // Copied out first because answer.data is rebuilt from the header on.
    std::vector<std::uint8_t> page = answer.data;
    std::vector<std::uint8_t> descriptor;
    if (blockDescriptors)
    {
        const Json::Value& capacity = description["capacity"];
        unsigned long long blocks = capacity.get("lastLba", 0).asUInt64() + 1;
        descriptor.assign(8, 0);
        // The block count has four bytes here, so a larger drive reports 0xFFFFFFFF. The count is
        // lastLba + 1, as the description holds the last address.
        putBig(descriptor, 0, std::min<unsigned long long>(blocks, 0xFFFFFFFFULL), 4);
        putBig(descriptor, 5, capacity.get("blockLength", 512).asUInt(), 3);
    }
    std::size_t header = ten ? 8 : 4;
    answer.data.assign(header, 0);
    answer.data.insert(answer.data.end(), descriptor.begin(), descriptor.end());
    answer.data.insert(answer.data.end(), page.begin(), page.end());
    if (ten)
    {
        // The length field does not count itself. With a 24-byte page and a block descriptor, the
        // ten-byte form holds 8 + 8 + 24 = 40 bytes and reports 38; the six-byte form holds 36 and
        // reports 35.
        putBig(answer.data, 0, answer.data.size() - 2, 2);
        putBig(answer.data, 6, descriptor.size(), 2);
    }
    else
    {
        answer.data[0] = static_cast<std::uint8_t>(std::min<std::size_t>(answer.data.size() - 1, 255));
        answer.data[3] = static_cast<std::uint8_t>(descriptor.size());
    }
    answer.pageAt = header + descriptor.size();
}

// ATA PASS-THROUGH(16): IDENTIFY DEVICE, READ LOG EXT and SMART READ LOG.
bool ataData(const Json::Value& ata, const std::vector<std::uint8_t>& cdb, CommandAnswer& answer)
{
    // The sector count in CDB byte 6 serves as the allocation length, so a count of 1 allows 512
    // bytes and a count of 0 transfers nothing.
    answer.allocation = static_cast<std::size_t>(cdb[6]) * 512;
    answer.asc = 0x24;
    switch (cdb[14])
    {
    case 0xEC:
        return pageData(ata["identify"], answer);
    case 0x2F:
        // Log 0x04 is split by page: byte 10 picks the entry in "statistics", and the page number
        // is echoed at byte 2 of the data. Other logs are found by their address in byte 8 alone.
        if (cdb[8] == 0x04)
        {
            answer.pageAt = 2;
            return pageData(ata["statistics"][codeText(cdb[10], 2)], answer);
        }
        answer.pageAt = cdb[8] == 0xD0 ? 1 : std::string::npos;
        return pageData(ata["log"][codeText(cdb[8], 2)], answer);
    case 0xB0:
        return cdb[4] == 0xD5 && pageData(ata["smart"][codeText(cdb[8], 2)], answer);
    default:
        answer.asc = 0x20;
        return false;
    }
}

// The data the description holds for a command; false when it has none.
bool commandData(const Json::Value& description, const std::vector<std::uint8_t>& cdb, CommandAnswer& answer)
{
    if (cdb.empty())
    {
        return false;
    }
    std::uint8_t code = cdb[0];
    // The size tests here and below guard the fixed CDB offsets read afterwards. A CDB too short
    // for its operation code falls through and is refused as an unknown command.
    if (code == 0x12 && cdb.size() >= 6)
    {
        answer.allocation = big16(cdb, 3);
        answer.asc = 0x24; // invalid field in CDB
        if ((cdb[1] & 0x01) != 0)
        {
            answer.pageAt = 1;
            return pageData(description["vpd"][codeText(cdb[2], 2)], answer);
        }
        return pageData(description["inquiry"], answer);
    }
    if (code == 0x4D && cdb.size() >= 10)
    {
        answer.allocation = big16(cdb, 7);
        answer.asc = 0x24;
        answer.pageAt = 0;
        // The mask removes the page control bits, so current, default and threshold requests for
        // one page find the same entry.
        return pageData(description["log"][codeText(cdb[2] & 0x3F, 2)], answer);
    }
    if ((code == 0x1A && cdb.size() >= 6) || (code == 0x5A && cdb.size() >= 10))
    {
        bool ten = code == 0x5A;
        answer.allocation = ten ? big16(cdb, 7) : cdb[4];
        answer.asc = 0x24;
        if (!pageData(description["mode"][codeText(cdb[2] & 0x3F, 2)], answer))
        {
            return false;
        }
        // Runs only after the page was found, since it wraps the bytes that pageData left in the
        // answer. A set bit 3 in CDB byte 1 leaves out the block descriptor.
        modeAnswer(description, ten, (cdb[1] & 0x08) == 0, answer);
        return true;
    }
    if (code == 0x37 && cdb.size() >= 10)
    {
        answer.allocation = big16(cdb, 7);
        answer.asc = 0x24;
        return pageData(description["defects"], answer);
    }
    if (code == 0x85 && cdb.size() >= 16)
    {
        return ataData(description["ata"], cdb, answer);
    }
    const Json::Value& capacity = description["capacity"];
    if (!capacity.isObject())
    {
        return false;
    }
    unsigned long long last = capacity.get("lastLba", 0).asUInt64();
    unsigned blockLength = capacity.get("blockLength", 512).asUInt();
    if (code == 0x25 && cdb.size() >= 10)
    {
        answer.data.assign(8, 0);
        // A last address that does not fit in four bytes is reported as 0xFFFFFFFF, which sends
        // the host to the 16-byte command.
        putBig(answer.data, 0, std::min<unsigned long long>(last, 0xFFFFFFFFULL), 4);
        putBig(answer.data, 4, blockLength, 4);
        // This CDB has no allocation length, so the answer's own size stands in and only the
        // caller's buffer limits the transfer.
        answer.allocation = answer.data.size();
        return true;
    }
    if (code == 0x9E && cdb.size() >= 16 && (cdb[1] & 0x1F) == 0x10)
    {
        answer.data.assign(32, 0);
        putBig(answer.data, 0, last, 8);
        putBig(answer.data, 8, blockLength, 4);
        answer.allocation = static_cast<std::size_t>(cdb[10]) << 24 | static_cast<std::size_t>(cdb[11]) << 16 |
                            static_cast<std::size_t>(cdb[12]) << 8 | cdb[13];
        return true;
    }
    return false;
}

int answerScsi(const Json::Value& description, const std::vector<std::uint8_t>& cdb, sg_io_hdr_t& io)
{
    // Clears every result field first, since the header is the caller's and may still hold values
    // of an earlier command.
    io.status = 0;
    io.masked_status = 0;
    io.host_status = 0;
    io.driver_status = 0;
    io.info = SG_INFO_OK;
    io.sb_len_wr = 0;
    io.resid = 0;
    io.duration = 1;

    const Json::Value none;
    const Json::Value* found = findFault(description, cdb, SG_IO);
    // Without a match the null value stands in, so every isMember test below is simply false.
    // `none` has to outlive this reference.
    const Json::Value& fault = found != nullptr ? *found : none;
    if (fault.isMember("ioctlErrno"))
    {
        errno = fault["ioctlErrno"].asInt();
        return -1;
    }
    if (fault.isMember("sense"))
    {
        checkCondition(io, senseBytes(fault["sense"]));
    }
    else if (fault.isMember("hostStatus") || fault.isMember("driverStatus"))
    {
        io.host_status = static_cast<unsigned short>(fault.get("hostStatus", 0).asUInt());
        io.driver_status = static_cast<unsigned short>(fault.get("driverStatus", 0).asUInt());
        io.info |= SG_INFO_CHECK;
        io.resid = static_cast<int>(io.dxfer_len);
    }
    else
    {
        CommandAnswer answer;
        bool known = commandData(description, cdb, answer);
        std::vector<std::uint8_t>& data = answer.data;
        std::size_t allocation = answer.allocation;
        // Replacement data also makes an otherwise unknown command succeed and lifts the CDB's
        // allocation limit. If its hex text is malformed, the command is refused.
        if (fault.isMember("data"))
        {
            known = hexBytes(fault["data"].asString(), data);
            allocation = data.size();
        }
        if (!known)
        {
            refused(io, answer.senseKey, answer.asc);
        }
        else
        {
            if (fault.isMember("page") && answer.pageAt < data.size())
            {
                std::vector<std::uint8_t> page;
                if (hexBytes(fault["page"].asString(), page) && !page.empty())
                {
                    data[answer.pageAt] = page[0];
                }
            }
            // The smallest of the three limits wins: 96 bytes of inquiry data, an allocation of 36
            // and a buffer of 64 transfer 36 and leave a resid of 28.
            std::size_t count = std::min({data.size(), allocation, static_cast<std::size_t>(io.dxfer_len)});
            if (fault.isMember("transfer"))
            {
                count = std::min<std::size_t>(count, fault["transfer"].asUInt());
            }
            if (io.dxferp != nullptr && count > 0)
            {
                std::memcpy(io.dxferp, data.data(), count);
            }
            io.resid = static_cast<int>(io.dxfer_len - count);
        }
    }
    // These last three overrides come after the answer is built, so they can be combined with data
    // or sense. The order counts: "info" replaces the flags that "status" has just set.
    if (fault.isMember("status"))
    {
        io.status = static_cast<unsigned char>(fault["status"].asUInt());
        io.masked_status = static_cast<unsigned char>((io.status >> 1) & 0x7F);
        io.info |= io.status != 0 ? SG_INFO_CHECK : 0;
    }
    if (fault.isMember("info"))
    {
        io.info = fault["info"].asUInt();
    }
    if (fault.isMember("resid"))
    {
        io.resid = fault["resid"].asInt();
    }
    return 0;
}

int answerCsmi(const Json::Value& description, unsigned long request, unsigned char* block)
{
    // The empty CDB means that a fault with a non-empty "cdb" cannot match; CSMI faults are
    // selected by "request".
    const Json::Value* fault = findFault(description, {}, request);
    if (fault != nullptr && fault->isMember("ioctlErrno"))
    {
        errno = (*fault)["ioctlErrno"].asInt();
        return -1;
    }
    const Json::Value& csmi = description["csmi"];
    std::uint32_t length = little32(block + 4);
    std::vector<std::uint8_t> answer;
    const Json::Value& text = csmi["answers"][codeText(static_cast<unsigned>(request), 8)];
    if (text.isString() && hexBytes(text.asString(), answer) && !answer.empty())
    {
        // Copies no more than the payload length stated in the caller's header; bytes past a
        // shorter answer keep what the caller put there.
        std::memcpy(block + kCsmiHeader, answer.data(), std::min<std::size_t>(answer.size(), length));
    }
    std::uint32_t returnCode = csmi.get("returnCode", 0).asUInt();
    if (fault != nullptr && fault->isMember("returnCode"))
    {
        returnCode = (*fault)["returnCode"].asUInt();
    }
    // Written even when no answer bytes are held, so a description can report a CSMI error while
    // the ioctl itself returns 0.
    putLittle32(block + 8, returnCode);
    return 0;
}
} // namespace

int scsiDriveIoctl(int fd, unsigned long request, void* argument)
{
    // The call is recorded before anything can fail, so requests that end in ENOTTY or EINVAL are
    // listed too.
    ScsiCall call;
    call.node = nodeName(fd);
    call.request = request;
    std::vector<std::uint8_t> cdb;
    const bool generic = request == SG_IO && argument != nullptr;
    const bool csmi = (request & kCsmiCodeMask) == kCsmiCodes && argument != nullptr;
    if (generic)
    {
        auto* io = static_cast<sg_io_hdr_t*>(argument);
        if (io->cmdp != nullptr)
        {
            cdb.assign(io->cmdp, io->cmdp + io->cmd_len);
        }
        call.cdb = cdb;
        call.transferLength = io->dxfer_len;
        call.timeout = io->timeout;
        call.direction = io->dxfer_direction;
        call.senseLength = io->mx_sb_len;
    }
    else if (csmi)
    {
        auto* block = static_cast<unsigned char*>(argument);
        call.controllerNumber = little32(block);
        call.length = little32(block + 4);
        // Keeps the first 16 payload bytes as sent, before answerCsmi overwrites them. The
        // caller's block must therefore span at least 36 bytes, whatever length its header states.
        call.requestBytes.assign(block + kCsmiHeader, block + kCsmiHeader + 16);
    }
    {
        std::lock_guard<std::mutex> hold(g_callsMutex);
        g_calls.push_back(call);
    }

    Json::Value description;
    if (!readDescription(call.node, description))
    {
        // A node without a description behaves like a device that does not know the ioctl.
        errno = ENOTTY;
        return -1;
    }
    // An SG_IO header with another interface id is recorded above but answered with EINVAL.
    if (generic && static_cast<sg_io_hdr_t*>(argument)->interface_id == 'S')
    {
        return answerScsi(description, cdb, *static_cast<sg_io_hdr_t*>(argument));
    }
    if (csmi)
    {
        return answerCsmi(description, request, static_cast<unsigned char*>(argument));
    }
    errno = EINVAL;
    return -1;
}

std::vector<ScsiCall> scsiCalls()
{
    // Returns a copy made under the lock, so the caller can walk it while other threads add calls.
    std::lock_guard<std::mutex> hold(g_callsMutex);
    return g_calls;
}

void clearScsiCalls()
{
    std::lock_guard<std::mutex> hold(g_callsMutex);
    g_calls.clear();
}

std::vector<std::uint8_t> standardInquiry(const ScsiDriveFacts& facts)
{
    std::vector<std::uint8_t> data(96, 0);
    data[0] = static_cast<std::uint8_t>(facts.type & 0x1F);
    data[2] = 0x06;
    data[3] = 0x02;
    // Additional length, counted after byte 4: 96 - 5 = 91.
    data[4] = static_cast<std::uint8_t>(data.size() - 5);
    // Fixed-width text: short values are padded with spaces and long ones cut, so a field cannot
    // run into the next.
    auto put = [&data](std::size_t at, std::size_t width, const std::string& text) {
        for (std::size_t i = 0; i < width; ++i)
        {
            data[at + i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : ' ');
        }
    };
    put(8, 8, facts.vendor);
    put(16, 16, facts.model);
    put(32, 4, facts.revision);
    put(36, 20, facts.serial);
    return data;
}

std::vector<std::uint8_t> vpdPage80(const std::string& serial)
{
    // The length is stored in the single byte 3, hence the cap at 255.
    std::size_t length = std::min<std::size_t>(serial.size(), 255);
    std::vector<std::uint8_t> page(4 + length, 0);
    page[1] = 0x80;
    page[3] = static_cast<std::uint8_t>(length);
    for (std::size_t i = 0; i < length; ++i)
    {
        page[4 + i] = static_cast<std::uint8_t>(serial[i]);
    }
    return page;
}

std::vector<std::uint8_t> vpdPage83(const std::vector<std::uint8_t>& identifier)
{
    // One NAA designator of 16 bytes, associated with the logical unit.
    std::vector<std::uint8_t> page = {0x00, 0x83, 0x00, 0x14, 0x01, 0x03, 0x00, 0x10};
    page.resize(24, 0);
    // The designator starts at byte 8, after two four-byte headers. A shorter identifier keeps
    // trailing zeros and a longer one is cut to 16 bytes.
    std::copy_n(identifier.begin(), std::min<std::size_t>(identifier.size(), 16), page.begin() + 8);
    return page;
}

std::vector<std::uint8_t> vpdPageB1(unsigned rotationRate)
{
    std::vector<std::uint8_t> page(64, 0);
    page[1] = 0xB1;
    page[3] = 0x3C;
    putBig(page, 4, rotationRate, 2);
    return page;
}

std::vector<std::uint8_t> informationalExceptionsPage(const ScsiDriveFacts& facts)
{
    std::vector<std::uint8_t> page = {0x2F, 0x00, 0x00, 0x08, 0x00, 0x00, 0x03, 0x04};
    // The exception code goes high byte first, so 0x5D10 is stored as 5D 10.
    page.push_back(static_cast<std::uint8_t>(facts.exception >> 8));
    page.push_back(static_cast<std::uint8_t>(facts.exception));
    page.push_back(static_cast<std::uint8_t>(facts.temperature));
    page.push_back(static_cast<std::uint8_t>(facts.maxTemperature));
    return page;
}

std::vector<std::uint8_t> temperaturePage(const ScsiDriveFacts& facts)
{
    // The page length 0x0C covers two parameters of six bytes each: the current temperature, then
    // the reference one.
    return {0x0D, 0x00,
            0x00, 0x0C,
            0x00, 0x00,
            0x03, 0x02,
            0x00, static_cast<std::uint8_t>(facts.temperature),
            0x00, 0x01,
            0x03, 0x02,
            0x00, static_cast<std::uint8_t>(facts.maxTemperature)};
}

std::vector<std::uint8_t> solidStatePage(const ScsiDriveFacts& facts)
{
    return {0x11, 0x00, 0x00, 0x08, 0x00, 0x01, 0x03, 0x04, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(facts.wear)};
}

std::vector<std::uint8_t> backgroundScanPage(const ScsiDriveFacts& facts)
{
    std::vector<std::uint8_t> page(20, 0);
    page[0] = 0x15;
    page[3] = 0x10;
    page[6] = 0x03;
    page[7] = 0x0C;
    // The field counts minutes, so 10 hours are stored as 600, or 00 00 02 58.
    putBig(page, 8, static_cast<unsigned long long>(facts.powerOnHours) * 60, 4);
    return page;
}

std::vector<std::uint8_t> rigidDiskPage(const ScsiDriveFacts& facts)
{
    std::vector<std::uint8_t> page(24, 0);
    page[0] = 0x04;
    page[1] = 0x16;
    putBig(page, 20, facts.rotationRate, 2);
    return page;
}

std::vector<std::uint8_t> protocolPortPage(const ScsiDriveFacts& facts)
{
    return {0x19, 0x06, static_cast<std::uint8_t>(facts.protocolId & 0x0F), 0x00, 0x00, 0x00, 0x00, 0x00};
}

std::vector<std::uint8_t> exceptionsControlPage()
{
    // EWASC and LOGERR: exceptions reported, errors logged.
    return {0x1C, 0x0A, 0x11, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
}

std::vector<std::uint8_t> defectData(const ScsiDriveFacts& facts)
{
    // The list after the four-byte header is all zeros; only its length and format come from the
    // facts.
    std::vector<std::uint8_t> data(4 + facts.defectListLength, 0);
    data[1] = static_cast<std::uint8_t>(0x08 | (facts.defectFormat & 0x07));
    putBig(data, 2, facts.defectListLength, 2);
    return data;
}

namespace
{
// ATA strings: two characters a word, the first in its high byte.
void putAtaText(std::vector<std::uint8_t>& data, std::size_t word, std::size_t words, const std::string& text)
{
    for (std::size_t i = 0; i < 2 * words; ++i)
    {
        char c = i < text.size() ? text[i] : ' ';
        // The xor swaps the two characters of each word: "AB" at word 10 puts A in byte 21 and B
        // in byte 20. Missing characters become spaces.
        data[2 * word + (i ^ 1)] = static_cast<std::uint8_t>(c);
    }
}

void putWord(std::vector<std::uint8_t>& data, std::size_t word, unsigned value)
{
    data[2 * word] = static_cast<std::uint8_t>(value);
    data[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// One statistic: the value's low bytes, then the flags byte (supported,
// valid value).
void putStatistic(std::vector<std::uint8_t>& page, std::size_t at, unsigned long long value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
    {
        page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // The flags take the last byte of the eight-byte entry, so `width` may be at most 7.
    page[at + 7] = 0xC0;
}
} // namespace

std::vector<std::uint8_t> identifyDevice(const ScsiDriveFacts& facts)
{
    std::vector<std::uint8_t> data(512, 0);
    putWord(data, 0, 0x0040);
    putAtaText(data, 10, 10, facts.serial);
    putAtaText(data, 23, 4, facts.revision);
    putAtaText(data, 27, 20, facts.model);
    putWord(data, 76, facts.word76);
    putWord(data, 80, facts.word80);
    putWord(data, 217, facts.rotationRate);
    return data;
}

// Each statistic starts on a multiple of 8. A page number other than the three handled here gives
// just the header, the rest zero.
std::vector<std::uint8_t> deviceStatisticsPage(const ScsiDriveFacts& facts, unsigned page)
{
    std::vector<std::uint8_t> data(512, 0);
    data[0] = 0x01; // revision 1
    data[2] = static_cast<std::uint8_t>(page);
    if (page == 0x01)
    {
        putStatistic(data, 8, 12, 4); // power-on resets
        putStatistic(data, 16, facts.powerOnHours, 4);
    }
    else if (page == 0x05)
    {
        putStatistic(data, 8, static_cast<std::uint8_t>(facts.temperature), 1);
        putStatistic(data, 88, static_cast<std::uint8_t>(facts.maxTemperature), 1);
    }
    else if (page == 0x07)
    {
        putStatistic(data, 8, static_cast<unsigned>(facts.wear < 0 ? 0 : facts.wear), 1);
    }
    return data;
}

std::vector<std::uint8_t> errorLog(const ScsiDriveFacts& facts)
{
    std::vector<std::uint8_t> data(512, 0);
    data[0] = 0x01;
    data[2] = static_cast<std::uint8_t>(facts.errorLogIndex);
    data[3] = static_cast<std::uint8_t>(facts.errorLogIndex >> 8);
    return data;
}

std::vector<std::uint8_t> vendorLogD0(const ScsiDriveFacts& facts)
{
    std::vector<std::uint8_t> data(512, 0);
    data[1] = 0xD0;
    // The text starts at byte 24 and stops at the end of the sector, so at most 488 characters are
    // kept.
    for (std::size_t i = 0; i < facts.vendorLog.size() && 24 + i < data.size(); ++i)
    {
        data[24 + i] = static_cast<std::uint8_t>(facts.vendorLog[i]);
    }
    return data;
}

// Leaves out what the facts do not provide, and the answering side then refuses that page with
// 5/24. SATA drives get ATA data and no log, mode or defect entries; the others get the reverse.
Json::Value driveDescription(const ScsiDriveFacts& facts)
{
    Json::Value description(Json::objectValue);
    description["inquiry"] = hexText(standardInquiry(facts));
    description["vpd"]["80"] = hexText(vpdPage80(facts.serial));
    if (!facts.durableName.empty())
    {
        description["vpd"]["83"] = hexText(vpdPage83(facts.durableName));
    }
    if (facts.rotationRate != 0)
    {
        description["vpd"]["b1"] = hexText(vpdPageB1(facts.rotationRate));
    }
    if (facts.sata)
    {
        Json::Value& ata = description["ata"];
        ata["identify"] = hexText(identifyDevice(facts));
        for (unsigned page : {0x01U, 0x05U, 0x07U})
        {
            // A negative wear means that none is reported, so page 7 is left out here, as log page
            // 11 is below.
            if (page != 0x07 || facts.wear >= 0)
            {
                ata["statistics"][codeText(page, 2)] = hexText(deviceStatisticsPage(facts, page));
            }
        }
        ata["log"]["03"] = hexText(errorLog(facts));
        if (!facts.vendorLog.empty())
        {
            ata["log"]["d0"] = hexText(vendorLogD0(facts));
        }
    }
    else
    {
        Json::Value& log = description["log"];
        log["2f"] = hexText(informationalExceptionsPage(facts));
        log["0d"] = hexText(temperaturePage(facts));
        log["15"] = hexText(backgroundScanPage(facts));
        if (facts.wear >= 0)
        {
            log["11"] = hexText(solidStatePage(facts));
        }
        Json::Value& mode = description["mode"];
        mode["04"] = hexText(rigidDiskPage(facts));
        mode["19"] = hexText(protocolPortPage(facts));
        mode["1c"] = hexText(exceptionsControlPage());
        description["defects"] = hexText(defectData(facts));
    }
    description["capacity"]["lastLba"] = Json::UInt64(facts.lastLba);
    description["capacity"]["blockLength"] = facts.blockLength;
    description["faults"] = Json::Value(Json::arrayValue);
    return description;
}

std::string hexText(const std::vector<std::uint8_t>& bytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        text += (i > 0 ? " " : "") + codeText(bytes[i], 2);
    }
    return text;
}

// Reads what hexText writes. Spaces are allowed between bytes but not inside one: "1a 2b" is two
// bytes, "1 a" fails. Empty text succeeds with no bytes, and after a failure the output holds the
// bytes decoded so far.
bool hexBytes(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    int high = -1;
    for (char c : text)
    {
        if (c == ' ' && high < 0)
        {
            continue;
        }
        int digit = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
        if (digit < 0)
        {
            return false;
        }
        if (high < 0)
        {
            high = digit;
        }
        else
        {
            bytes.push_back(static_cast<std::uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    // A digit left without its partner makes the text invalid.
    return high < 0;
}

std::string scsiDescriptionPath(const std::string& root, const std::string& node)
{
    return root + "/sim/scsi/" + node + ".json";
}

} // namespace kyvsim
