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
std::mutex g_callsMutex;
std::vector<ScsiCall> g_calls;

constexpr unsigned long kCsmiCodeMask = 0xFFFF0000UL;
constexpr unsigned long kCsmiCodes = 0xCC770000UL;
constexpr std::size_t kCsmiHeader = 20;

std::uint32_t little32(const unsigned char* bytes)
{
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
    ssize_t length = readlink(link, target, sizeof(target) - 1);
    if (length <= 0)
    {
        return "";
    }
    std::string path(target, static_cast<std::size_t>(length));
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
    for (const Json::Value& fault : description["faults"])
    {
        std::vector<std::uint8_t> prefix;
        if (fault.isMember("cdb") && hexBytes(fault["cdb"].asString(), prefix) && prefix.size() <= cdb.size() &&
            std::equal(prefix.begin(), prefix.end(), cdb.begin()))
        {
            return &fault;
        }
        if (fault.isMember("request") && fault["request"].asString() == codeText(static_cast<unsigned>(request), 8))
        {
            return &fault;
        }
    }
    return nullptr;
}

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
        bytes[7] = 10;
        bytes[12] = asc;
        bytes[13] = ascq;
    }
    if (sense.isMember("length"))
    {
        bytes.resize(std::min<std::size_t>(bytes.size(), sense["length"].asUInt()));
    }
    return bytes;
}

void checkCondition(sg_io_hdr_t& io, const std::vector<std::uint8_t>& sense)
{
    io.status = 0x02;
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

void illegalRequest(sg_io_hdr_t& io, std::uint8_t asc)
{
    Json::Value sense;
    sense["asc"] = asc;
    checkCondition(io, senseBytes(sense));
}

// The data the description holds for a command; false when it has none.
bool commandData(const Json::Value& description, const std::vector<std::uint8_t>& cdb, std::vector<std::uint8_t>& data,
                 std::size_t& allocation, std::uint8_t& asc)
{
    asc = 0x20; // invalid command operation code
    if (cdb.empty())
    {
        return false;
    }
    if (cdb[0] == 0x12 && cdb.size() >= 6)
    {
        allocation = static_cast<std::size_t>(cdb[3]) << 8 | cdb[4];
        asc = 0x24; // invalid field in CDB
        if ((cdb[1] & 0x01) != 0)
        {
            const Json::Value& page = description["vpd"][codeText(cdb[2], 2)];
            return page.isString() && hexBytes(page.asString(), data);
        }
        return description["inquiry"].isString() && hexBytes(description["inquiry"].asString(), data);
    }
    const Json::Value& capacity = description["capacity"];
    if (!capacity.isObject())
    {
        return false;
    }
    unsigned long long last = capacity.get("lastLba", 0).asUInt64();
    unsigned blockLength = capacity.get("blockLength", 512).asUInt();
    if (cdb[0] == 0x25 && cdb.size() >= 10)
    {
        data.assign(8, 0);
        putBig(data, 0, std::min<unsigned long long>(last, 0xFFFFFFFFULL), 4);
        putBig(data, 4, blockLength, 4);
        allocation = data.size();
        return true;
    }
    if (cdb[0] == 0x9E && cdb.size() >= 16 && (cdb[1] & 0x1F) == 0x10)
    {
        data.assign(32, 0);
        putBig(data, 0, last, 8);
        putBig(data, 8, blockLength, 4);
        allocation = static_cast<std::size_t>(cdb[10]) << 24 | static_cast<std::size_t>(cdb[11]) << 16 |
                     static_cast<std::size_t>(cdb[12]) << 8 | cdb[13];
        return true;
    }
    return false;
}

int answerScsi(const Json::Value& description, const std::vector<std::uint8_t>& cdb, sg_io_hdr_t& io)
{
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
        std::vector<std::uint8_t> data;
        std::size_t allocation = 0;
        std::uint8_t asc = 0;
        bool known = commandData(description, cdb, data, allocation, asc);
        if (fault.isMember("data"))
        {
            known = hexBytes(fault["data"].asString(), data);
            allocation = data.size();
        }
        if (!known)
        {
            illegalRequest(io, asc);
        }
        else
        {
            if (fault.isMember("page") && data.size() > 1)
            {
                std::vector<std::uint8_t> page;
                if (hexBytes(fault["page"].asString(), page) && !page.empty())
                {
                    data[1] = page[0];
                }
            }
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
        std::memcpy(block + kCsmiHeader, answer.data(), std::min<std::size_t>(answer.size(), length));
    }
    std::uint32_t returnCode = csmi.get("returnCode", 0).asUInt();
    if (fault != nullptr && fault->isMember("returnCode"))
    {
        returnCode = (*fault)["returnCode"].asUInt();
    }
    putLittle32(block + 8, returnCode);
    return 0;
}
} // namespace

int scsiDriveIoctl(int fd, unsigned long request, void* argument)
{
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
        call.requestBytes.assign(block + kCsmiHeader, block + kCsmiHeader + 16);
    }
    {
        std::lock_guard<std::mutex> hold(g_callsMutex);
        g_calls.push_back(call);
    }

    Json::Value description;
    if (!readDescription(call.node, description))
    {
        errno = ENOTTY;
        return -1;
    }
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
    data[4] = static_cast<std::uint8_t>(data.size() - 5);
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
    return high < 0;
}

std::string scsiDescriptionPath(const std::string& root, const std::string& node)
{
    return root + "/sim/scsi/" + node + ".json";
}

} // namespace kyvsim
