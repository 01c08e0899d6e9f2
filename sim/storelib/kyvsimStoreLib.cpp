// Stand-in RAID storage library; what it answers is described in
// kyvsimStoreLib.h.
#include "kyvsimStoreLib.h"
#include "resources/megaraid/kyvStoreLibRecords.h"

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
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
    unsigned seen = 0; // matching commands so far
};

// What one command is answered from, taken under the lock.
struct Answer
{
    Json::Value fixture;
    bool faulted = false;
    Fault fault;
};

// The fixture, the faults' counters and the log: one lock for all of them,
// held neither while a fault's delay runs nor while a callback runs.
struct State
{
    std::mutex mutex;
    std::string stamp;
    Json::Value fixture{Json::objectValue};
    std::vector<Fault> faults;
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
        faults.push_back(fault);
    }
    return faults;
}

// Reads the fixture again when its file changed; none is an empty host.
void refresh(State& s)
{
    std::string path = simDirectory() + "/fixture.json";
    struct stat info = {};
    std::string stamp;
    if (stat(path.c_str(), &info) == 0)
    {
        stamp = std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
                std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    if (stamp == s.stamp && !stamp.empty())
    {
        return;
    }
    s.stamp = stamp;
    s.fixture = Json::Value(Json::objectValue);
    std::ifstream file(path);
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    if (file && Json::parseFromStream(builder, file, &value, &errors) && value.isObject())
    {
        s.fixture = value;
    }
    s.faults = faultsOf(s.fixture);
}

bool matches(const Fault& fault, const _SL_LIB_CMD_PARAM_T& command)
{
    return fault.type == command.cmdType && fault.cmd == command.cmd &&
           (!fault.hasCtrl || fault.ctrl == command.ctrlId);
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
    if (command != nullptr && command->cmdType == kSlCmdTypePhysicalDrive)
    {
        id = command->pdDeviceId;
    }
    else if (command != nullptr && command->cmdType == kSlCmdTypeVolume)
    {
        id = command->ldTargetId;
    }
    State& s = state();
    std::lock_guard<std::mutex> guard(s.mutex);
    std::string directory = simDirectory();
    mkdir((directory.substr(0, directory.rfind('/'))).c_str(), 0755);
    mkdir(directory.c_str(), 0755);
    if (std::FILE* log = std::fopen((directory + "/calls.log").c_str(), "a"))
    {
        std::fprintf(log, "type %u cmd %u ctrl 0x%08X id %u status 0x%X\n", type, cmd, ctrl, id, status);
        std::fclose(log);
    }
}

// The data size a command takes, or -1 for one the stand-in does not know.
long long expectedSize(const _SL_LIB_CMD_PARAM_T& command)
{
    if (command.cmdType != kSlCmdTypeLibrary)
    {
        return -1;
    }
    switch (command.cmd)
    {
    case kSlCmdInitLib:
    case kSlCmdGetCtrlList:
        return sizeof(_SL_CTRL_LIST_T);
    case kSlCmdExitLib:
        return 0;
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

void fillControllerList(const _SL_LIB_CMD_PARAM_T& command, const Answer& answer)
{
    const Json::Value& controllers = answer.fixture["controllers"];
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
        list.simulation = static_cast<std::uint8_t>(unsignedMember(answer.fixture, "simulation", 0));
    }
    std::size_t fill = sizeof(list);
    if (answer.faulted && answer.fault.shortFill >= 0)
    {
        fill = std::min<std::size_t>(fill, static_cast<std::size_t>(answer.fault.shortFill));
    }
    std::memcpy(command.pData, &list, fill);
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
    if (command->cmd == kSlCmdInitLib || command->cmd == kSlCmdGetCtrlList)
    {
        fillControllerList(*command, answer);
    }
    return kSlStatusOk;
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
