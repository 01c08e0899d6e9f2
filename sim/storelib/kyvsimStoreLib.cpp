// Stand-in RAID storage library; what it answers is described in
// kyvsimStoreLib.h.
#include "kyvsimStoreLib.h"
#include "common/kyvFileStamp.h"
#include "resources/megaraid/kyvStoreLibRecords.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
struct Fault
{
    int type = -1;
    int cmd = -1;
    bool hasCtrl = false;
    std::uint32_t ctrl = 0;
    unsigned call = 1;
    long long times = -1; // every time
    bool hasStatus = false;
    std::uint32_t status = 0;
    long long delayMs = 0;
    bool hasCount = false;
    std::uint32_t count = 0;
    long long shortFill = -1;
    long long opcode = -1; // a firmware command's opcode, for (6, 3)
    long long device = -1; // a drive's device id, for (2, 0) and (6, 0); a volume's target for type 3
    bool event = false;    // applies to event deliveries, not to commands
    bool noNul = false;    // an event's description fills its field without a NUL
    unsigned seen = 0;     // matching commands (or deliveries) so far
};

// A controller of the fixture: its members, and its drives by device id and
// volumes by target id (the first of each), so that a command finds its
// device without walking the lists.
struct Controller
{
    const Json::Value* members = nullptr;
    std::map<std::uint32_t, const Json::Value*> drives;
    std::map<std::uint32_t, const Json::Value*> volumes;
};

// The fixture as read from its file, with its controllers by id (the first
// of each). It is never changed once read, so commands share it: the
// pointers point into `root`.
struct Fixture
{
    Json::Value root{Json::objectValue};
    std::map<std::uint32_t, Controller> controllers;

    explicit Fixture(Json::Value value);
    Fixture(const Fixture&) = delete;
    Fixture& operator=(const Fixture&) = delete;
};

// What one command is answered from, taken under the lock: the fixture as
// last read, shared rather than copied (a new reading replaces it whole).
struct Answer
{
    std::shared_ptr<const Fixture> fixture;
    bool faulted = false;
    Fault fault;
};

// The event registration in force: what (0, 1) was given, and how far the
// delivery thread has come.
struct Registration
{
    std::uint32_t uniqueId = 0;
    SlEventCallbackFn callback = nullptr;
    std::map<std::uint32_t, std::uint32_t> fromSeq;   // controller id to registered number
    std::map<std::uint32_t, std::uint32_t> delivered; // controller id to last number delivered
};

void stopDeliveries(std::unique_lock<std::mutex>& held);

// A file of the stand-in's directory kept open, so that each command looks
// at it with one fstat rather than a walk of its path. It is opened again
// when the path is another (another root) or the file has no link left
// (removed, or replaced by a rename).
class HeldFile
{
public:
    explicit HeldFile(int openFlags) : flags(openFlags) {}
    ~HeldFile()
    {
        if (fd >= 0)
        {
            close(fd);
        }
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // The descriptor of the file at `path` and its status; -1 when it
    // cannot be opened.
    int at(const std::string& path, struct stat& info)
    {
        if (fd >= 0 && (path != name || fstat(fd, &info) != 0 || info.st_nlink == 0))
        {
            close(fd);
            fd = -1;
        }
        if (fd < 0)
        {
            name = path;
            fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
            if (fd >= 0 && fstat(fd, &info) != 0)
            {
                close(fd);
                fd = -1;
            }
        }
        return fd;
    }

private:
    int flags;
    std::string name;
    int fd = -1;
};

// The fixture, the faults' counters, the log and the registration: one lock
// for all of them, held neither while a fault's delay runs nor while a
// callback runs.
struct State
{
    std::mutex mutex;
    HeldFile fixtureFile{O_RDONLY};
    kyvFileStamp stamp;
    std::shared_ptr<const Fixture> fixture = std::make_shared<const Fixture>(Json::Value(Json::objectValue));
    std::vector<Fault> faults;
    bool initialised = false;
    bool active = false; // a registration is in force
    Registration registration;
    std::uint32_t nextUniqueId = 0x5EC0001;
    HeldFile log{O_WRONLY | O_APPEND | O_CREAT};
    bool stop = false;
    // Written when `stop` is set, so the delivery thread's wait ends.
    int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread delivery;

    // Unloading ends the deliveries.
    ~State()
    {
        std::unique_lock<std::mutex> held(mutex);
        stopDeliveries(held);
        if (wakeFd >= 0)
        {
            close(wakeFd);
        }
    }
};

State& state()
{
    static State instance;
    return instance;
}

std::string simDirectory()
{
    const char* root = std::getenv("KYV_ROOT");
    return std::string(root != nullptr ? root : "") + "/sim/storelib";
}

std::string madeSimDirectory()
{
    std::string directory = simDirectory();
    mkdir((directory.substr(0, directory.rfind('/'))).c_str(), 0755);
    mkdir(directory.c_str(), 0755);
    return directory;
}

double timeScale()
{
    const char* text = std::getenv("KYV_TIME_SCALE");
    double scale = text != nullptr ? std::strtod(text, nullptr) : 1.0;
    return scale > 0 ? scale : 1.0;
}

std::uint32_t unsignedMember(const Json::Value& object, const char* name, std::uint32_t fallback)
{
    const Json::Value& value = object[name];
    return value.isIntegral() && value.asLargestInt() >= 0 ? static_cast<std::uint32_t>(value.asLargestUInt())
                                                           : fallback;
}

long long numberMember(const Json::Value& object, const char* name, long long fallback)
{
    const Json::Value& value = object[name];
    return value.isIntegral() ? static_cast<long long>(value.asLargestInt()) : fallback;
}

std::vector<Fault> faultsOf(const Json::Value& fixture)
{
    std::vector<Fault> faults;
    for (const Json::Value& entry : fixture["faults"])
    {
        if (!entry.isObject())
        {
            continue;
        }
        Fault fault;
        fault.type = static_cast<int>(numberMember(entry, "type", -1));
        fault.cmd = static_cast<int>(numberMember(entry, "cmd", -1));
        fault.hasCtrl = entry.isMember("ctrl");
        fault.ctrl = unsignedMember(entry, "ctrl", 0);
        fault.call = std::max(1u, unsignedMember(entry, "call", 1));
        fault.times = numberMember(entry, "times", -1);
        fault.hasStatus = entry.isMember("status");
        fault.status = unsignedMember(entry, "status", 0);
        fault.delayMs = numberMember(entry, "delayMs", 0);
        fault.hasCount = entry.isMember("count");
        fault.count = unsignedMember(entry, "count", 0);
        fault.shortFill = numberMember(entry, "shortFill", -1);
        fault.opcode = numberMember(entry, "opcode", -1);
        fault.device = numberMember(entry, "device", -1);
        fault.event = entry["event"].asBool();
        fault.noNul = entry["noNul"].asBool();
        faults.push_back(fault);
    }
    return faults;
}

// A file's stamp; all zero (no inode) when there is none.
kyvFileStamp fileStamp(const std::string& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? kyvFileStamp(info) : kyvFileStamp();
}

// The whole file from its start.
std::string contentOf(int fd)
{
    std::string content;
    char buffer[65536];
    for (off_t at = 0;;)
    {
        ssize_t got = pread(fd, buffer, sizeof(buffer), at);
        if (got <= 0)
        {
            return content;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

// Reads the fixture again when its file changed; none is an empty host.
void refresh(State& s)
{
    struct stat info = {};
    int fd = s.fixtureFile.at(simDirectory() + "/fixture.json", info);
    kyvFileStamp stamp = fd >= 0 ? kyvFileStamp(info) : kyvFileStamp();
    if (stamp == s.stamp && stamp.inode != 0)
    {
        return;
    }
    s.stamp = stamp;
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string text = fd >= 0 ? contentOf(fd) : std::string();
    std::string errors;
    if (fd < 0 || !reader->parse(text.data(), text.data() + text.size(), &value, &errors) || !value.isObject())
    {
        value = Json::Value(Json::objectValue);
    }
    s.fixture = std::make_shared<const Fixture>(std::move(value));
    s.faults = faultsOf(s.fixture->root);
}

// The opcode of a firmware command frame, -1 for any other command.
long long opcodeOf(const _SL_LIB_CMD_PARAM_T& command)
{
    if (command.cmdType != kSlCmdTypePassThrough || command.cmd != kSlCmdFirmware || command.pData == nullptr ||
        command.dataSize != sizeof(_MR_FW_CMD_FRAME))
    {
        return -1;
    }
    return static_cast<const _MR_FW_CMD_FRAME*>(command.pData)->opcode;
}

bool matches(const Fault& fault, const _SL_LIB_CMD_PARAM_T& command)
{
    return fault.type == command.cmdType && fault.cmd == command.cmd &&
           (!fault.hasCtrl || fault.ctrl == command.ctrlId) &&
           (fault.opcode < 0 || fault.opcode == opcodeOf(command)) &&
           (fault.device < 0 ||
            fault.device == (command.cmdType == kSlCmdTypeVolume ? command.ldTargetId : command.pdDeviceId));
}

Answer answerFor(const _SL_LIB_CMD_PARAM_T& command)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    refresh(s);
    Answer answer;
    answer.fixture = s.fixture;
    for (Fault& fault : s.faults)
    {
        if (!matches(fault, command))
        {
            continue;
        }
        ++fault.seen;
        bool applies = fault.seen >= fault.call &&
                       (fault.times < 0 || fault.seen < fault.call + static_cast<unsigned long long>(fault.times));
        if (applies && !answer.faulted)
        {
            answer.faulted = true;
            answer.fault = fault;
        }
    }
    return answer;
}

void record(const _SL_LIB_CMD_PARAM_T* command, std::uint32_t status)
{
    unsigned type = command != nullptr ? command->cmdType : 0xFFu;
    unsigned cmd = command != nullptr ? command->cmd : 0xFFu;
    std::uint32_t ctrl = command != nullptr ? command->ctrlId : 0;
    unsigned id = 0;
    if (command != nullptr && (command->cmdType == kSlCmdTypePhysicalDrive ||
                               (command->cmdType == kSlCmdTypePassThrough && command->cmd == kSlCmdScsiPassThrough)))
    {
        id = command->pdDeviceId;
    }
    else if (command != nullptr && command->cmdType == kSlCmdTypeVolume)
    {
        id = command->ldTargetId;
    }
    else if (command != nullptr && command->cmdType == kSlCmdTypeLibrary && command->cmd == kSlCmdRegisterEvents &&
             command->cmdParam.address != nullptr)
    {
        id = static_cast<const _SL_REG_AEN_INPUT_T*>(command->cmdParam.address)->count;
    }
    char line[96];
    int length = std::snprintf(line, sizeof(line), "type %u cmd %u ctrl 0x%08X id %u status 0x%X\n", type, cmd, ctrl,
                               id, status);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    // One write a line; the directory is made when the log cannot be opened.
    std::string path = simDirectory() + "/calls.log";
    struct stat info = {};
    int log = s.log.at(path, info);
    if (log < 0)
    {
        madeSimDirectory();
        log = s.log.at(path, info);
    }
    if (log >= 0)
    {
        ssize_t written = write(log, line, static_cast<std::size_t>(length));
        static_cast<void>(written);
    }
}

// The data size a command takes, or -1 for one the stand-in does not know.
long long expectedSize(const _SL_LIB_CMD_PARAM_T& command)
{
    switch (command.cmdType)
    {
    case kSlCmdTypeLibrary:
        switch (command.cmd)
        {
        case kSlCmdInitLib:
        case kSlCmdGetCtrlList:
            return sizeof(_SL_CTRL_LIST_T);
        case kSlCmdExitLib:
        case kSlCmdRemoveEvents:
            return 0;
        case kSlCmdRegisterEvents:
            return sizeof(_SL_REG_AEN_OUTPUT_T);
        default:
            return -1;
        }
    case kSlCmdTypeController:
        switch (command.cmd)
        {
        case kSlCmdCtrlInfo:
            return sizeof(_MR_CTRL_INFO);
        case kSlCmdPdList:
            return sizeof(_MR_PD_LIST);
        case kSlCmdCtrlPciInfo:
            return sizeof(_MR_CTRL_PCI_INFO);
        case kSlCmdLdList:
            return sizeof(_MR_LD_LIST);
        default:
            return -1;
        }
    case kSlCmdTypeEventLog:
        return command.cmd == kSlCmdEventLogInfo ? static_cast<long long>(sizeof(_MR_EVT_LOG_INFO)) : -1;
    case kSlCmdTypePhysicalDrive:
        return command.cmd == kSlCmdPdInfo ? static_cast<long long>(sizeof(_MR_PD_INFO)) : -1;
    case kSlCmdTypeVolume:
        switch (command.cmd)
        {
        case kSlCmdLdInfo:
            return sizeof(_MR_LD_INFO);
        case kSlCmdLdPdList:
            return sizeof(_MR_LD_PD_LIST);
        default:
            return -1;
        }
    case kSlCmdTypePassThrough:
        if (command.cmd == kSlCmdFirmware)
        {
            return sizeof(_MR_FW_CMD_FRAME);
        }
        if (command.cmd == kSlCmdScsiPassThrough)
        {
            // The header, then as many bytes as it asks to transfer.
            if (command.pData == nullptr || command.dataSize < sizeof(_MR_PASSTHRU_HDR))
            {
                return sizeof(_MR_PASSTHRU_HDR);
            }
            return static_cast<long long>(sizeof(_MR_PASSTHRU_HDR)) +
                   static_cast<const _MR_PASSTHRU_HDR*>(command.pData)->transferLength;
        }
        return -1;
    default:
        return -1;
    }
}

bool frameFits(const _SL_LIB_CMD_PARAM_T& command, long long size)
{
    bool initFlag = command.cmdType == kSlCmdTypeLibrary && command.cmd == kSlCmdInitLib;
    return (command.initLib == 1) == initFlag && command.initLib <= 1 &&
           static_cast<long long>(command.dataSize) == size && (size == 0 || command.pData != nullptr);
}

// How many bytes of a record of `size` go out: all, or what a shortFill
// fault leaves.
std::size_t fillLength(std::size_t size, const Answer& answer)
{
    if (answer.faulted && answer.fault.shortFill >= 0)
    {
        return std::min<std::size_t>(size, static_cast<std::size_t>(answer.fault.shortFill));
    }
    return size;
}

void deliver(const _SL_LIB_CMD_PARAM_T& command, const void* record, std::size_t size, const Answer& answer)
{
    std::memcpy(command.pData, record, fillLength(size, answer));
}

void fillControllerList(const _SL_LIB_CMD_PARAM_T& command, const Answer& answer)
{
    const Json::Value& controllers = answer.fixture->root["controllers"];
    _SL_CTRL_LIST_T list = {};
    Json::ArrayIndex listed = controllers.isArray() ? controllers.size() : 0;
    list.count = static_cast<std::uint16_t>(std::min<Json::ArrayIndex>(listed, kSlMaxControllers));
    for (Json::ArrayIndex i = 0; i < list.count; ++i)
    {
        list.ctrlId[i] = unsignedMember(controllers[i], "id", i);
    }
    if (answer.faulted && answer.fault.hasCount)
    {
        list.count = static_cast<std::uint16_t>(answer.fault.count);
    }
    if (command.cmd == kSlCmdInitLib)
    {
        list.simulation = static_cast<std::uint8_t>(unsignedMember(answer.fixture->root, "simulation", 0));
    }
    deliver(command, &list, sizeof(list), answer);
}

// A text into a fixed field: as many bytes as fit, NUL-terminated only when
// shorter, as the library's records are.
template <std::size_t N> void putText(char (&field)[N], const Json::Value& value)
{
    std::string text = value.isString() ? value.asString() : std::string();
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

// Each entry of the list that is an object, by the id that `member` gives
// it (the first entry of each id).
void indexEntries(const Json::Value& list, const char* member, std::map<std::uint32_t, const Json::Value*>& index)
{
    for (const Json::Value& entry : list)
    {
        if (entry.isObject())
        {
            index.emplace(unsignedMember(entry, member, 0xFFFFFFFFu), &entry);
        }
    }
}

Fixture::Fixture(Json::Value value) : root(std::move(value))
{
    const Json::Value& list = root["controllers"];
    for (Json::ArrayIndex i = 0; list.isArray() && i < list.size(); ++i)
    {
        const Json::Value& members = list[i];
        if (!members.isObject() && !members.isNull())
        {
            continue;
        }
        auto added = controllers.emplace(unsignedMember(members, "id", i), Controller());
        if (added.second)
        {
            Controller& controller = added.first->second;
            controller.members = &members;
            indexEntries(members["drives"], "deviceId", controller.drives);
            indexEntries(members["volumes"], "target", controller.volumes);
        }
    }
}

const Controller* controllerOf(const Fixture& fixture, std::uint32_t ctrlId)
{
    auto found = fixture.controllers.find(ctrlId);
    return found != fixture.controllers.end() ? &found->second : nullptr;
}

const Json::Value* entryOf(const std::map<std::uint32_t, const Json::Value*>& index, std::uint32_t id)
{
    auto found = index.find(id);
    return found != index.end() ? found->second : nullptr;
}

const Json::Value* driveOf(const Controller& controller, std::uint32_t deviceId)
{
    return entryOf(controller.drives, deviceId);
}

const Json::Value* volumeOf(const Controller& controller, std::uint32_t target)
{
    return entryOf(controller.volumes, target);
}

std::uint16_t u16Member(const Json::Value& object, const char* name, std::uint32_t fallback = 0)
{
    return static_cast<std::uint16_t>(unsignedMember(object, name, fallback));
}

std::uint8_t u8Member(const Json::Value& object, const char* name, std::uint32_t fallback = 0)
{
    return static_cast<std::uint8_t>(unsignedMember(object, name, fallback));
}

void fillControllerInfo(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& controller, const Answer& answer)
{
    const Json::Value& pci = controller["pci"];
    std::vector<_MR_CTRL_INFO> info(1);
    info[0].vendorId = u16Member(pci, "vendor");
    info[0].deviceId = u16Member(pci, "device");
    info[0].subVendorId = u16Member(pci, "subvendor");
    info[0].subDeviceId = u16Member(pci, "subdevice");
    putText(info[0].packageVersion, controller["firmware"]);
    deliver(command, info.data(), sizeof(_MR_CTRL_INFO), answer);
}

void fillPciInfo(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& controller, const Answer& answer)
{
    const Json::Value& pci = controller["pci"];
    _MR_CTRL_PCI_INFO info = {};
    info.bus = unsignedMember(pci, "bus", 0);
    info.device = u8Member(pci, "dev");
    info.function = u8Member(pci, "fn");
    info.segment = unsignedMember(pci, "segment", 0);
    deliver(command, &info, sizeof(info), answer);
}

std::uint32_t answerFirmware(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& controller, const Answer& answer)
{
    const auto* frame = static_cast<const _MR_FW_CMD_FRAME*>(command.pData);
    if (frame->direction != kMrFwFrameDirection || frame->pData == nullptr)
    {
        return kyvsim::kStoreLibBadFrame;
    }
    if (frame->opcode == kMrOpcodeSafeId && frame->dataLength == kMrSafeIdLength && frame->argument == 0)
    {
        return kSlStatusOk;
    }
    if (frame->opcode == kMrOpcodeMfcMfg && frame->dataLength == sizeof(_MR_MFC_MFG) && frame->argument == 0)
    {
        _MR_MFC_MFG mfg = {};
        putText(mfg.boardSerial, controller["serial"]);
        std::memcpy(frame->pData, &mfg, fillLength(sizeof(mfg), answer));
        return kSlStatusOk;
    }
    return kyvsim::kStoreLibBadFrame;
}

void fillPdList(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& controller, const Answer& answer)
{
    const Json::Value& drives = controller["drives"];
    std::vector<_MR_PD_LIST> list(1);
    Json::ArrayIndex listed = drives.isArray() ? drives.size() : 0;
    list[0].count = listed;
    for (Json::ArrayIndex i = 0; i < std::min<Json::ArrayIndex>(listed, kMrMaxPdListEntries); ++i)
    {
        list[0].addr[i].deviceId = u16Member(drives[i], "deviceId", i);
    }
    if (answer.faulted && answer.fault.hasCount)
    {
        list[0].count = answer.fault.count;
    }
    deliver(command, list.data(), sizeof(_MR_PD_LIST), answer);
}

void fillPdInfo(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& drive, const Answer& answer)
{
    _MR_PD_INFO info = {};
    putText(info.vendorId, drive["vendor"]);
    putText(info.productId, drive["product"]);
    putText(info.productRevision, drive["revision"]);
    putText(info.inquiry36, drive["inq36_67"]);
    info.scsiDevType = u8Member(drive, "type");
    info.fwState = u16Member(drive, "fwState");
    info.interfaceType = static_cast<std::uint8_t>(u8Member(drive, "interface") << 4);
    const Json::Value& blocks = drive["blocks"];
    std::uint64_t rawSize = blocks.isIntegral() && blocks.asLargestInt() >= 0 ? blocks.asLargestUInt() : 0;
    std::memcpy(info.rawSize, &rawSize, sizeof(rawSize));
    info.enclDeviceId = u16Member(drive, "enclosure");
    info.slotNumber = u8Member(drive, "slot");
    info.mediaType = u8Member(drive, "media");
    info.userDataBlockSize = u16Member(drive, "blockSize", 512);
    deliver(command, &info, sizeof(info), answer);
}

void fillLdList(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& controller, const Answer& answer)
{
    const Json::Value& volumes = controller["volumes"];
    _MR_LD_LIST list = {};
    Json::ArrayIndex listed = volumes.isArray() ? volumes.size() : 0;
    list.count = listed;
    for (Json::ArrayIndex i = 0; i < std::min<Json::ArrayIndex>(listed, kMrMaxLdListEntries); ++i)
    {
        list.ld[i].targetId = u8Member(volumes[i], "target", i);
    }
    if (answer.faulted && answer.fault.hasCount)
    {
        list.count = answer.fault.count;
    }
    deliver(command, &list, sizeof(list), answer);
}

// Hexadecimal digits into the bytes of a field (a volume's 32-digit "id",
// an event's "args"); what does not read as such stays 0.
template <std::size_t N> void putHex(std::uint8_t (&field)[N], const Json::Value& value)
{
    std::string text = value.isString() ? value.asString() : std::string();
    for (std::size_t i = 0; i < N && 2 * i + 1 < text.size(); ++i)
    {
        char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        char* end = nullptr;
        unsigned long byte = std::strtoul(pair, &end, 16);
        field[i] = end == pair + 2 ? static_cast<std::uint8_t>(byte) : 0;
    }
}

void fillLdInfo(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& volume, const Answer& answer)
{
    _MR_LD_INFO info = {};
    info.targetId = command.ldTargetId;
    info.primaryRaidLevel = u8Member(volume, "primary");
    info.raidLevelQualifier = u8Member(volume, "qualifier");
    info.secondaryRaidLevel = u8Member(volume, "secondary");
    info.spanDepth = u8Member(volume, "spanDepth", 1);
    info.state = u8Member(volume, "state", 3);
    const Json::Value& blocks = volume["blocks"];
    std::uint64_t size = blocks.isIntegral() && blocks.asLargestInt() >= 0 ? blocks.asLargestUInt() : 0;
    std::memcpy(info.sizeInBlocks, &size, sizeof(size));
    putHex(info.ldId, volume["id"]);
    deliver(command, &info, sizeof(info), answer);
}

void fillLdPdList(const _SL_LIB_CMD_PARAM_T& command, const Json::Value& volume, const Answer& answer)
{
    const Json::Value& members = volume["members"];
    _MR_LD_PD_LIST list = {};
    Json::ArrayIndex listed = members.isArray() ? members.size() : 0;
    list.count = listed;
    for (Json::ArrayIndex i = 0; i < std::min<Json::ArrayIndex>(listed, kMrMaxLdPdEntries); ++i)
    {
        list.deviceId[i] = static_cast<std::uint16_t>(members[i].isUInt() ? members[i].asUInt() : 0);
    }
    if (answer.faulted && answer.fault.hasCount)
    {
        list.count = answer.fault.count;
    }
    deliver(command, &list, sizeof(list), answer);
}

bool cdbIs(const _MR_PASSTHRU_HDR& header, const std::uint8_t* expected, std::size_t length)
{
    return header.cdbLength == length && std::memcmp(header.cdb, expected, length) == 0;
}

// A pass-through answer as a drive's "vpd80" or "logD0" member describes
// it: the page in the data (within what was asked), the transfer length and
// SCSI status in the header, the member's status as the result.
std::uint32_t answerPage(_MR_PASSTHRU_HDR& header, unsigned char* data, const std::vector<unsigned char>& page,
                         const Json::Value& variant)
{
    std::size_t room = header.transferLength;
    std::memcpy(data, page.data(), std::min(room, page.size()));
    header.transferLength = static_cast<std::uint32_t>(std::min(room, page.size()));
    if (variant.isMember("transfer"))
    {
        header.transferLength = unsignedMember(variant, "transfer", 0);
    }
    header.scsiStatus = u8Member(variant, "scsiStatus");
    return unsignedMember(variant, "status", 0);
}

std::uint32_t answerPassThrough(const _SL_LIB_CMD_PARAM_T& command, const Controller& controller)
{
    auto* header = static_cast<_MR_PASSTHRU_HDR*>(command.pData);
    unsigned char* data = static_cast<unsigned char*>(command.pData) + sizeof(_MR_PASSTHRU_HDR);
    if (header->deviceId != command.pdDeviceId || header->targetFlag != kMrPassThroughTargetFlag ||
        header->lun != kMrPassThroughLun || header->direction != kMrPassThroughDirection ||
        header->transferAt != kMrPassThroughTransferAt || header->cdbLength > kMrPassThroughCdbMax)
    {
        return kyvsim::kStoreLibBadFrame;
    }
    const Json::Value* drive = driveOf(controller, header->deviceId);
    if (drive == nullptr)
    {
        return kyvsim::kStoreLibNoSuchDevice;
    }
    const std::uint8_t inquiry[] = {0x12,
                                    0x01,
                                    0x80,
                                    static_cast<std::uint8_t>(header->transferLength >> 8),
                                    static_cast<std::uint8_t>(header->transferLength & 0xFF),
                                    0x00};
    const std::uint8_t readLogD0[] = {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00,
                                      0xD0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x00};
    if (header->transferLength <= 0xFFFF && cdbIs(*header, inquiry, sizeof(inquiry)))
    {
        const Json::Value& variant = (*drive)["vpd80"];
        std::string serial = variant["serial"].isString() ? variant["serial"].asString() : std::string();
        std::vector<unsigned char> page(4 + serial.size(), 0);
        page[1] = variant["badPage"].asBool() ? 0x83 : 0x80;
        page[2] = static_cast<unsigned char>(serial.size() >> 8);
        page[3] = static_cast<unsigned char>(serial.size() & 0xFF);
        std::memcpy(page.data() + 4, serial.data(), serial.size());
        return answerPage(*header, data, page, variant);
    }
    if (header->transferLength == 512 && cdbIs(*header, readLogD0, sizeof(readLogD0)))
    {
        const Json::Value& variant = (*drive)["logD0"];
        std::string maker = variant["maker"].isString() ? variant["maker"].asString() : std::string();
        std::vector<unsigned char> page(512, 0);
        page[1] = variant["badPage"].asBool() ? 0x00 : 0xD0;
        std::memcpy(page.data() + 24, maker.data(), std::min<std::size_t>(maker.size(), page.size() - 24));
        return answerPage(*header, data, page, variant);
    }
    return kyvsim::kStoreLibBadCdb;
}

// One line of events.jsonl with the number it goes by.
struct Event
{
    std::uint32_t ctrl = 0;
    std::uint32_t number = 0;
    Json::Value line;
};

std::uint32_t newestSeqOf(const Fixture& fixture, std::uint32_t ctrl)
{
    const Controller* controller = controllerOf(fixture, ctrl);
    return controller != nullptr ? unsignedMember(*controller->members, "newestSeq", 0) : 0;
}

// The complete lines of events.jsonl in file order. A line without "seq"
// goes by its controller's newestSeq plus its place among that
// controller's lines, so numbers stay put as the file grows.
std::vector<Event> readEvents(const Fixture& fixture)
{
    std::vector<Event> events;
    std::ifstream file(simDirectory() + "/events.jsonl", std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::map<std::uint32_t, std::uint32_t> place;
    std::size_t start = 0;
    for (std::size_t end = content.find('\n'); end != std::string::npos; end = content.find('\n', start))
    {
        std::string text = content.substr(start, end - start);
        start = end + 1;
        Json::Value line;
        Json::CharReaderBuilder builder;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(text.data(), text.data() + text.size(), &line, &errors) || !line.isObject())
        {
            continue;
        }
        Event event;
        event.ctrl = unsignedMember(line, "ctrl", 0);
        std::uint32_t at = ++place[event.ctrl];
        event.number = line.isMember("seq") ? unsignedMember(line, "seq", 0) : newestSeqOf(fixture, event.ctrl) + at;
        event.line = line;
        events.push_back(event);
    }
    return events;
}

// (7, 0): the newest number of the controller's log, the lines already in
// events.jsonl included, so a registration starts after them.
void fillEventLogInfo(const _SL_LIB_CMD_PARAM_T& command, const Answer& answer)
{
    _MR_EVT_LOG_INFO info = {};
    info.newestSeqNum = newestSeqOf(*answer.fixture, command.ctrlId);
    for (const Event& event : readEvents(*answer.fixture))
    {
        if (event.ctrl == command.ctrlId)
        {
            info.newestSeqNum = std::max(info.newestSeqNum, event.number);
        }
    }
    deliver(command, &info, sizeof(info), answer);
}

// The first event fault that applies to this delivery, counting it.
Fault eventFault(State& s, std::uint32_t ctrl, bool& faulted)
{
    faulted = false;
    Fault found;
    for (Fault& fault : s.faults)
    {
        if (!fault.event || (fault.hasCtrl && fault.ctrl != ctrl))
        {
            continue;
        }
        ++fault.seen;
        bool applies = fault.seen >= fault.call &&
                       (fault.times < 0 || fault.seen < fault.call + static_cast<unsigned long long>(fault.times));
        if (applies && !faulted)
        {
            faulted = true;
            found = fault;
        }
    }
    return found;
}

_SL_EVENT_DETAIL_T eventDetail(const Event& event, bool faulted, const Fault& fault)
{
    const Json::Value& line = event.line;
    _SL_EVENT_DETAIL_T detail = {};
    detail.status = u16Member(line, "status");
    detail.ctrlId = event.ctrl;
    _MR_EVT_DETAIL& firmware = detail.firmwareEvent;
    firmware.code = unsignedMember(line, "code", 0);
    firmware.locale = u16Member(line, "locale");
    firmware.eventClass = static_cast<std::int8_t>(numberMember(line, "class", 0));
    firmware.argType = u8Member(line, "argType");
    putHex(firmware.args, line["args"]);
    putText(firmware.description, line["description"]);
    if (faulted && fault.noNul)
    {
        std::size_t used = std::strlen(std::string(firmware.description, sizeof(firmware.description)).c_str());
        std::memset(firmware.description + used, ' ', sizeof(firmware.description) - used);
    }
    if (faulted && fault.hasStatus)
    {
        detail.status = static_cast<std::uint16_t>(fault.status);
    }
    return detail;
}

// What the delivery thread waits on: a change of events.jsonl or the stop
// flag's eventfd. The file is watched itself, for appends, and through its
// directory, for a file that appears or replaces it by a rename (the
// directory's other files are written to without waking the thread).
// Without inotify or the eventfd the wait is a short poll, scaled.
class EventsWatch
{
public:
    EventsWatch(const std::string& directory, int stopFd)
        : path(directory + "/events.jsonl"), wakeFd(stopFd), inotifyFd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (inotifyFd >= 0 && inotify_add_watch(inotifyFd, directory.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
        {
            close(inotifyFd);
            inotifyFd = -1;
        }
        watchFile();
    }
    ~EventsWatch()
    {
        if (inotifyFd >= 0)
        {
            close(inotifyFd);
        }
    }
    EventsWatch(const EventsWatch&) = delete;
    EventsWatch& operator=(const EventsWatch&) = delete;

    const std::string& file() const { return path; }

    // Returns after a change of the file or of the directory, or a write
    // to the eventfd; the file's watch then follows what the path names,
    // before the caller looks at it, so no change is missed.
    void wait()
    {
        pollfd fds[2] = {};
        nfds_t count = 0;
        for (int fd : {inotifyFd, wakeFd})
        {
            if (fd >= 0)
            {
                fds[count++] = pollfd{fd, POLLIN, 0};
            }
        }
        int timeout = inotifyFd >= 0 && wakeFd >= 0 ? -1 : static_cast<int>(std::max(1.0, 50.0 * timeScale()));
        poll(fds, count, timeout);
        drain(inotifyFd);
        drain(wakeFd);
        watchFile();
    }

private:
    static void drain(int fd)
    {
        // Events are at most a few hundred bytes each; the buffer holds
        // whole ones, as inotify requires.
        alignas(inotify_event) char buffer[4096];
        while (fd >= 0 && read(fd, buffer, sizeof(buffer)) > 0)
        {
        }
    }

    void watchFile()
    {
        if (inotifyFd < 0)
        {
            return;
        }
        // A file that replaced the log is another inode: it gets a watch of
        // its own and the replaced one's is dropped.
        int watch = inotify_add_watch(inotifyFd, path.c_str(), IN_MODIFY);
        if (fileWatch >= 0 && watch != fileWatch)
        {
            inotify_rm_watch(inotifyFd, fileWatch);
        }
        fileWatch = watch;
    }

    std::string path;
    int wakeFd;
    int inotifyFd;
    int fileWatch = -1;
};

// The delivery thread of one registration: each event of a registered
// controller numbered above the registered number and the last one
// delivered, in file order, one at a time, with no lock held while the
// callback runs.
void deliveryLoop(std::uint32_t uniqueId)
{
    pthread_setname_np(pthread_self(), "storelib-events");
    State& s = state();
    EventsWatch watch(madeSimDirectory(), s.wakeFd);
    const std::string& path = watch.file();
    kyvFileStamp seen;
    std::unique_lock<std::mutex> held(s.mutex);
    while (!s.stop)
    {
        kyvFileStamp stamp = fileStamp(path);
        if (stamp != seen)
        {
            seen = stamp;
            refresh(s);
            std::shared_ptr<const Fixture> fixture = s.fixture;
            held.unlock();
            std::vector<Event> events = readEvents(*fixture);
            held.lock();
            for (const Event& event : events)
            {
                if (s.stop || !s.active || s.registration.uniqueId != uniqueId)
                {
                    break;
                }
                Registration& r = s.registration;
                auto from = r.fromSeq.find(event.ctrl);
                if (from == r.fromSeq.end() || event.number <= std::max(from->second, r.delivered[event.ctrl]))
                {
                    continue;
                }
                r.delivered[event.ctrl] = event.number;
                bool faulted = false;
                Fault fault = eventFault(s, event.ctrl, faulted);
                _SL_EVENT_DETAIL_T detail = eventDetail(event, faulted, fault);
                SlEventCallbackFn callback = r.callback;
                held.unlock();
                if (faulted && fault.delayMs > 0)
                {
                    std::this_thread::sleep_for(
                        std::chrono::duration<double, std::milli>(static_cast<double>(fault.delayMs) * timeScale()));
                }
                callback(&detail);
                held.lock();
            }
        }
        if (s.stop)
        {
            break;
        }
        held.unlock();
        watch.wait();
        held.lock();
    }
}

// Ends the deliveries: the thread is told to stop, woken and joined, with
// the lock released meanwhile (the callback may be sending commands).
void stopDeliveries(std::unique_lock<std::mutex>& held)
{
    State& s = state();
    s.active = false;
    if (!s.delivery.joinable())
    {
        return;
    }
    s.stop = true;
    if (s.wakeFd >= 0)
    {
        // A failure leaves the counter at its limit, which wakes the thread
        // as well.
        std::uint64_t one = 1;
        ssize_t written = write(s.wakeFd, &one, sizeof(one));
        static_cast<void>(written);
    }
    std::thread thread = std::move(s.delivery);
    held.unlock();
    thread.join();
    held.lock();
    s.stop = false;
}

bool onDeliveryThread()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.delivery.joinable() && s.delivery.get_id() == std::this_thread::get_id();
}

// (0, 1): the input checked, the output filled, a fresh delivery thread.
std::uint32_t registerEvents(const _SL_LIB_CMD_PARAM_T& command, const Answer& answer)
{
    const auto* input = static_cast<const _SL_REG_AEN_INPUT_T*>(command.cmdParam.address);
    if (input == nullptr || input->count == 0 || input->count > kSlMaxAenEntries || input->callback == nullptr)
    {
        return kyvsim::kStoreLibBadFrame;
    }
    Registration registration;
    for (std::uint32_t i = 0; i < input->count; ++i)
    {
        const _SL_REG_AEN_ENTRY_T& entry = input->entries[i];
        if (controllerOf(*answer.fixture, entry.ctrlId) == nullptr)
        {
            return kSlStatusInvalidCtrl;
        }
        registration.fromSeq[entry.ctrlId] = entry.seqNum;
    }
    if (onDeliveryThread())
    {
        return kyvsim::kStoreLibOwnThread;
    }
    State& s = state();
    std::unique_lock<std::mutex> held(s.mutex);
    if (!s.initialised)
    {
        return kSlStatusInitNotDone;
    }
    stopDeliveries(held);
    registration.uniqueId = s.nextUniqueId++;
    registration.callback = input->callback;
    s.registration = registration;
    s.active = true;
    _SL_REG_AEN_OUTPUT_T output = {};
    std::memset(output.opaque, 0xA5, sizeof(output.opaque));
    output.uniqueId = registration.uniqueId;
    deliver(command, &output, sizeof(output), answer);
    s.delivery = std::thread(deliveryLoop, registration.uniqueId);
    return kSlStatusOk;
}

// (0, 2): the registration named by the parameter ends; nothing is
// delivered after this returns.
std::uint32_t unregisterEvents(const _SL_LIB_CMD_PARAM_T& command)
{
    if (onDeliveryThread())
    {
        return kyvsim::kStoreLibOwnThread;
    }
    State& s = state();
    std::unique_lock<std::mutex> held(s.mutex);
    if (!s.active || s.registration.uniqueId != command.cmdParam.id)
    {
        return kyvsim::kStoreLibNoRegistration;
    }
    stopDeliveries(held);
    return kSlStatusOk;
}

// A command for one controller, answered from that controller's members.
std::uint32_t answerControllerCommand(_SL_LIB_CMD_PARAM_T* command, const Answer& answer)
{
    const Controller* found = controllerOf(*answer.fixture, command->ctrlId);
    if (found == nullptr)
    {
        return kSlStatusInvalidCtrl;
    }
    const Json::Value* controller = found->members;
    switch (command->cmdType)
    {
    case kSlCmdTypeController:
        if (command->cmd == kSlCmdCtrlInfo)
        {
            fillControllerInfo(*command, *controller, answer);
        }
        else if (command->cmd == kSlCmdCtrlPciInfo)
        {
            fillPciInfo(*command, *controller, answer);
        }
        else if (command->cmd == kSlCmdLdList)
        {
            fillLdList(*command, *controller, answer);
        }
        else
        {
            fillPdList(*command, *controller, answer);
        }
        return kSlStatusOk;
    case kSlCmdTypeEventLog:
        fillEventLogInfo(*command, answer);
        return kSlStatusOk;
    case kSlCmdTypePhysicalDrive: {
        const Json::Value* drive = driveOf(*found, command->pdDeviceId);
        if (drive == nullptr)
        {
            return kyvsim::kStoreLibNoSuchDevice;
        }
        fillPdInfo(*command, *drive, answer);
        return kSlStatusOk;
    }
    case kSlCmdTypeVolume: {
        const Json::Value* volume = volumeOf(*found, command->ldTargetId);
        if (volume == nullptr)
        {
            return kyvsim::kStoreLibNoSuchDevice;
        }
        if (command->cmd == kSlCmdLdInfo)
        {
            fillLdInfo(*command, *volume, answer);
        }
        else
        {
            fillLdPdList(*command, *volume, answer);
        }
        return kSlStatusOk;
    }
    default:
        return command->cmd == kSlCmdFirmware ? answerFirmware(*command, *controller, answer)
                                              : answerPassThrough(*command, *found);
    }
}

std::uint32_t answerCommand(_SL_LIB_CMD_PARAM_T* command)
{
    if (command == nullptr)
    {
        return kyvsim::kStoreLibBadFrame;
    }
    long long size = expectedSize(*command);
    if (size < 0)
    {
        return kyvsim::kStoreLibUnknownCommand;
    }
    if (!frameFits(*command, size))
    {
        return kyvsim::kStoreLibBadFrame;
    }
    Answer answer = answerFor(*command);
    if (answer.faulted && answer.fault.delayMs > 0)
    {
        std::this_thread::sleep_for(
            std::chrono::duration<double, std::milli>(static_cast<double>(answer.fault.delayMs) * timeScale()));
    }
    if (answer.faulted && answer.fault.hasStatus)
    {
        return answer.fault.status;
    }
    if (command->cmdType != kSlCmdTypeLibrary)
    {
        return answerControllerCommand(command, answer);
    }
    switch (command->cmd)
    {
    case kSlCmdRegisterEvents:
        return registerEvents(*command, answer);
    case kSlCmdRemoveEvents:
        return unregisterEvents(*command);
    case kSlCmdExitLib: {
        if (onDeliveryThread())
        {
            return kyvsim::kStoreLibOwnThread;
        }
        State& s = state();
        std::unique_lock<std::mutex> held(s.mutex);
        stopDeliveries(held);
        s.initialised = false;
        return kSlStatusOk;
    }
    default: {
        fillControllerList(*command, answer);
        if (command->cmd == kSlCmdInitLib)
        {
            State& s = state();
            std::lock_guard<std::mutex> guard(s.mutex);
            s.initialised = true;
        }
        return kSlStatusOk;
    }
    }
}
} // namespace

// The no-entry build keeps the function but exports nothing.
#ifdef KYVSIM_STORELIB_WITHOUT_ENTRY
#define KYVSIM_STORELIB_ENTRY __attribute__((visibility("hidden")))
#else
#define KYVSIM_STORELIB_ENTRY __attribute__((visibility("default")))
#endif

extern "C" KYVSIM_STORELIB_ENTRY std::uint32_t ProcessLibCommand(_SL_LIB_CMD_PARAM_T* command)
{
    std::uint32_t status = answerCommand(command);
    record(command, status);
    return status;
}
