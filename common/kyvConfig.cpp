/*
 * Reads the JSON settings once, when the object is built, and serves them afterwards through
 * getters. The constructor hands the path to initConfigSettings, which goes one of two ways:
 * setDefaultValues when the file cannot be read or is not an object of at least two members,
 * readSettings otherwise. readSettings turns scalar members into text with memberText; switches,
 * numbers and fixed-choice words then pass through a validate method, which picks the check and
 * the fallback by a rule name. An unusable member therefore costs only its own setting, not the
 * rest of the file.
 */
#include "common/kyvConfig.h"

#include "common/kyvHostPath.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <json/json.h>
#include <limits>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
// Constant initialisation: these hold their text before any load-time code
// of the library runs, since the configuration can be built during it.
constexpr const char defaultLogFileLoc[] = "syslog";
constexpr const char defaultDebugLogFileLoc[] = "syslog";

constexpr const char kConfigPath[] = "/etc/config/qel/kyv/kyv.conf";

// The rule names validateBool accepts. A switch whose rule is not listed here reads as false
// whatever the file says, so a new switch needs an entry.
constexpr const char* kFlagRules[] = {
    "EnableDebugLog",
    "CaptureUnhandledExceptionStack",
    "ForwardAllMegaRAIDCriticalOrHigherEvents",
    "ForwardAllSmartRAIDDegradedOrHigherEvents",
    "DisableMegaRAID9560LoadingInspection",
    "EnablePCIeRegistersDataCollection",
    "EnableTelemetryLogging",
    "EnableTelemetryDataCollection",
    "LogResourceManagerStatistics",
    "EnableTelemetryDoorBell",
    "EnableUtilizationDataCollection",
};

// The value a numeric setting takes when its text is missing, not a number, zero, negative or
// beyond 32 bits.
struct NumericRule
{
    const char* name;
    std::int32_t fallback;
};

// A rule name that is not in this table makes validateNumerical return -1. Where the fallback is
// 0, a configured 0 also arrives by way of the fallback, since only positive numbers are accepted.
constexpr NumericRule kNumericRules[] = {
    {"CacheRefreshInterval", 3600},
    {"RMCCacheSendInterval", 1440},
    {"IPMIDBSleepInterval", 10},
    {"SimulateUnhandledException", -1},
    {"InventoryQueryIntervalInSeconds", 10},
    {"ProcessorSamplingRateInSeconds", -1},
    {"MemorySamplingRateInSeconds", -1},
    {"FileServiceSamplingRateInSeconds", -1},
    {"NetworkSamplingRateInSeconds", -1},
    {"StorageSamplingRateInSeconds", -1},
    {"NumastatSamplingRateInSeconds", -1},
    {"TelemetrySendIntervalInSeconds", -1},
    {"UtilizationPushFrequencyInMinutes", -1},
    {"NvdimmPushFrequencyInMinutes", -1},
    {"TelemetrySchemaOption", -1},
    {"TelemetryDBIntervalInMinutes", -1},
    {"MicrochipEventQueueIndex", 0},
    {"HealthMonitorFlags", 0},
    {"FileServiceSendIntervalInSeconds", -1},
};

// Per-resource members of "CacheRefreshInSeconds", in reading order.
constexpr const char* kRefreshNames[] = {
    "FibreChannelDevices", "StorageControllers", "NVMeControllers",   "HostOSInfo",
    "EthernetDevices",     "GPUDevices",         "InfiniBandDevices",
};

// The names that a "Global" interval applies to; "GPUDevices" gets its own.
constexpr const char* kCommonRefreshNames[] = {
    "StorageControllers",  "NVMeControllers", "HostOSInfo",
    "FibreChannelDevices", "EthernetDevices", "InfiniBandDevices",
};
// In seconds, so 12 hours; a "Global" interval does not change it.
constexpr std::int32_t kGpuRefreshInterval = 43200;

// Indexed by resource type, so the order must follow MODULE_NAME values 0 to 4.
constexpr const char* kResourceNames[] = {
    "FibreChannelDevices", "HostOSInfo", "StorageControllers", "EthernetDevices", "NVMeControllers",
};

// A scalar read as text: missing or null gives "", a boolean "true" or
// "false", a number its decimal text. Arrays and objects cannot be read so;
// they count as empty, which sends the member to its fallback. So does a
// real outside the signed 32-bit range, whose text may be in exponent form
// ("1e+20") and would otherwise be read as its first digits.
std::string memberText(const Json::Value& value)
{
    if (value.isNull() || value.isArray() || value.isObject())
    {
        return std::string();
    }
    if (value.type() == Json::realValue)
    {
        double number = value.asDouble();
        constexpr double kLowest = static_cast<double>(std::numeric_limits<std::int32_t>::min());
        constexpr double kBeyond = static_cast<double>(std::numeric_limits<std::int32_t>::max()) + 1.0;
        // The upper bound is exclusive at 2147483648.0, so 2147483647.5 still passes and is later
        // read as 2147483647. The negated form makes NaN fail as well.
        if (!(number >= kLowest && number < kBeyond))
        {
            return std::string();
        }
    }
    try
    {
        return value.asString();
    }
    catch (const Json::Exception&)
    {
        return std::string();
    }
}

// The file is read only when it is a regular file (a link to one is fine)
// of at most this size: opening a FIFO would wait for a writer, and a device
// such as the zero device would be read without end.
constexpr std::size_t kConfigLimit = 1024 * 1024;

// Returns true only when the whole file was read to its end. After a failure `content` may hold
// part of the text, so the caller must not use it.
bool readConfigFile(const std::string& path, std::string& content)
{
    // O_NONBLOCK lets the open of a FIFO return at once, and O_NOCTTY keeps a terminal from
    // becoming the controlling one; both kinds are then turned away by the check on the open
    // descriptor.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    struct stat info
    {
    };
    // Looking at the descriptor instead of the path means that the file checked is the file read,
    // even if the path is replaced in between.
    bool usable =
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) <= kConfigLimit;
    char buffer[8192];
    while (usable)
    {
        ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        // A count of 0 is the end of the file and leaves the result usable; a negative one is a
        // read error and discards it.
        if (count <= 0)
        {
            usable = count == 0;
            break;
        }
        content.append(buffer, static_cast<std::size_t>(count));
        // The file may have grown since it was looked at.
        usable = content.size() <= kConfigLimit;
    }
    close(fd);
    return usable;
}

// Looks a member up without creating it. Json::Value::find accepts only objects and null, so other
// types get the shared null value, which memberText turns into "". The reference points into
// `object` or to that static value, so it must not outlive the document.
const Json::Value& member(const Json::Value& object, const char* name)
{
    static const Json::Value null;
    if (!object.isObject())
    {
        return null;
    }
    const Json::Value* found = object.find(name, name + std::char_traits<char>::length(name));
    return found != nullptr ? *found : null;
}
} // namespace

// Both statics have constant initialisers, so load-time code that calls getInstance() early finds
// them ready, and no later initialisation step resets them.
kyvConfig* kyvConfig::_kyvConfig = nullptr;
bool kyvConfig::defaultSettingsApplied = false;

kyvConfig* kyvConfig::getInstance()
{
    if (_kyvConfig == nullptr)
    {
        _kyvConfig = new kyvConfig();
    }
    return _kyvConfig;
}

// Tells whether setDefaultValues has run in this process. The flag belongs to the class, not to
// one object, and no method here clears it again.
bool kyvConfig::isDefaultSettingsApplied()
{
    return defaultSettingsApplied;
}

kyvConfig::kyvConfig() : kyvConfig(kyvHostPath(kConfigPath)) {}

// The initial values are placeholders: initConfigSettings replaces them on both of its ways, with
// the defaults or with what the file says.
kyvConfig::kyvConfig(const std::string& path)
    : debugLogSwitch(false), stackCaptureSwitch(false), simulatedCrash(0), forwardMegaRAIDSwitch(false),
      forwardSmartRAIDSwitch(false), megaRAID9560InspectionDisabled(false), statisticsSwitch(false),
      doorBellInterval(0), pushInterval(0), queryInterval(0), microchipEventQueueIndex(0), healthMonitorFlags(0)
{
    initConfigSettings(path);
}

kyvConfig::~kyvConfig() = default;

// Folds only the letters A to Z, so the result does not depend on the locale. Comparing the sizes
// first keeps b[i] within range in the loop.
bool kyvConfig::isEquals(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
        {
            return false;
        }
    }
    return true;
}

// An accepted word comes back in the spelling of the file, so "INFO" stays "INFO" and users of the
// value must ignore letter case. Any other logging level, "Debug" included, becomes "Warning"; an
// unknown rule gives an empty string.
std::string kyvConfig::validateString(const std::string& value, const std::string& rule)
{
    if (rule == "LoggingLevel")
    {
        for (const char* accepted : {"Info", "Error", "Warning"})
        {
            if (isEquals(value, accepted))
            {
                return value;
            }
        }
        return "Warning";
    }
    if (rule == "CliMode")
    {
        if (isEquals(value, "test") || isEquals(value, "inject"))
        {
            return value;
        }
        return "test";
    }
    return std::string();
}

// Only "true", in any letter case, switches a flag on; "1" and "yes" count as false. A JSON
// boolean works too, because memberText has already made it "true" or "false".
bool kyvConfig::validateBool(const std::string& value, const std::string& rule)
{
    for (const char* flagRule : kFlagRules)
    {
        if (rule == flagRule)
        {
            return isEquals(value, "true");
        }
    }
    return false;
}

std::int32_t kyvConfig::validateNumerical(const std::string& value, const std::string& rule)
{
    const NumericRule* found = nullptr;
    for (const NumericRule& numeric : kNumericRules)
    {
        if (rule == numeric.name)
        {
            found = &numeric;
            break;
        }
    }
    if (found == nullptr)
    {
        return -1;
    }
    if (!value.empty())
    {
        const char* begin = value.c_str();
        char* end = nullptr;
        errno = 0;
        long long number = std::strtoll(begin, &end, 10);
        // strtoll stops at the first character that is no digit, so "30.7" and "30s" both give 30,
        // while "abc" moves `end` nowhere and takes the fallback.
        bool digitsRead = end != begin;
        // The range is checked in 64 bits before the cast: 3000000000 fits a long long but not the
        // result, so it takes the fallback instead of turning negative.
        bool fits = errno != ERANGE && number >= std::numeric_limits<std::int32_t>::min() &&
                    number <= std::numeric_limits<std::int32_t>::max();
        if (digitsRead && fits && number > 0)
        {
            return static_cast<std::int32_t>(number);
        }
    }
    return found->fallback;
}

// Spreads one interval over the common names: "600" gives each of them 600 and "abc" gives 3600,
// the rule's fallback. GPUDevices gets its fixed interval either way.
void kyvConfig::setCommonCacheRefreshInterval(const std::string& value)
{
    std::int32_t seconds = validateNumerical(value, "CacheRefreshInterval");
    for (const char* name : kCommonRefreshNames)
    {
        refreshIntervals[name] = seconds;
    }
    refreshIntervals["GPUDevices"] = kGpuRefreshInterval;
}

// Fills in the settings when the file is unusable. These values are not the per-member fallbacks:
// the refresh interval is 30 here, but 3600 when a readable file merely lacks it.
void kyvConfig::setDefaultValues()
{
    debugLogSwitch = false;
    stackCaptureSwitch = false;
    forwardMegaRAIDSwitch = false;
    forwardSmartRAIDSwitch = false;
    megaRAID9560InspectionDisabled = false;
    statisticsSwitch = false;
    pushInterval = 1440;
    setCommonCacheRefreshInterval("30");
    loggingLevel = "Warning";
    logLocation = defaultLogFileLoc;
    debugLogLocation = defaultDebugLogFileLoc;
    // Appends instead of assigning, so it counts on the list still being empty, as it is during
    // construction.
    enabledResources.push_back("All");
    doorBellInterval = 10;
    simulatedCrash = 0;
    microchipEventQueueIndex = 0;
    healthMonitorFlags = 0;
    cliMode = "test";
    queryInterval = 10;
    defaultSettingsApplied = true;
}

// Chooses between the defaults and the file. An object with a single member also counts as
// unusable: {"CliMode": "inject"} ends in the defaults and its one setting is not applied.
void kyvConfig::initConfigSettings(const std::string& path)
{
    std::string content;
    if (!readConfigFile(path, content))
    {
        setDefaultValues();
        return;
    }
    std::istringstream file(content);

    Json::CharReaderBuilder builder;
    Json::Value root;
    std::string errors;
    bool parsed = false;
    // The JSON library reports some failures by throwing and others by its return value; both end
    // in the defaults, so the exception does not leave the constructor.
    try
    {
        parsed = Json::parseFromStream(builder, file, &root, &errors);
    }
    catch (const Json::Exception&)
    {
        parsed = false;
    }

    // A top-level array of two or more elements has no members to read: it
    // is as unusable as a scalar.
    if (!parsed || root.size() < 2 || !root.isObject())
    {
        setDefaultValues();
    }
    else
    {
        readSettings(root);
    }
}

void kyvConfig::readEnabledResources(const Json::Value& list)
{
    // Gives "" beyond the end of the list and for anything that is not an array, which both
    // selects "All" below and stops the loop.
    auto element = [&list](Json::ArrayIndex index) {
        return list.isArray() && index < list.size() ? memberText(list[index]) : std::string();
    };

    std::string first = element(0);
    if (first.empty() || isEquals(first, "All"))
    {
        enabledResources.assign(1, "All");
        return;
    }
    // The first empty or unreadable element ends the list: ["HostOSInfo", "", "NVMeControllers"]
    // enables only HostOSInfo. Names are stored unchecked; an unknown one simply matches no
    // resource.
    for (Json::ArrayIndex index = 0;; ++index)
    {
        std::string name = element(index);
        if (name.empty())
        {
            break;
        }
        enabledResources.push_back(std::move(name));
    }
}

// A "Global" value that is not empty wins over the per-resource members, even when it is no valid
// number and ends as 3600. Without it each name is read on its own, and a missing one gets 3600,
// GPUDevices included.
void kyvConfig::readCacheRefreshIntervals(const Json::Value& intervals)
{
    std::string global = memberText(member(intervals, "Global"));
    if (!global.empty())
    {
        setCommonCacheRefreshInterval(global);
        return;
    }
    for (const char* name : kRefreshNames)
    {
        refreshIntervals[name] = validateNumerical(memberText(member(intervals, name)), "CacheRefreshInterval");
    }
}

// Every setting is read independently, so the order of the lines does not matter. The first name
// in a line is the member in the file, the second the validation rule; the two can differ.
void kyvConfig::readSettings(const Json::Value& root)
{
    auto text = [&root](const char* name) { return memberText(member(root, name)); };
    // A log location is not validated; only an empty or unreadable one is replaced by the
    // fallback.
    auto location = [&text](const char* name, const char* fallback) {
        std::string value = text(name);
        return value.empty() ? std::string(fallback) : value;
    };

    readEnabledResources(member(root, "EnableResources"));
    loggingLevel = validateString(text("LoggingLevel"), "LoggingLevel");
    debugLogSwitch = validateBool(text("EnableDebugLog"), "EnableDebugLog");
    cliMode = validateString(text("CliMode"), "CliMode");
    readCacheRefreshIntervals(member(root, "CacheRefreshInSeconds"));
    // The rule name differs from the member name here, and its table entry supplies the fallback
    // of 1440. The door bell interval below works the same way, with a fallback of 10.
    pushInterval = validateNumerical(text("PushInventoryFrequencyInMinutes"), "RMCCacheSendInterval");
    logLocation = location("KYVLogLocation", defaultLogFileLoc);
    debugLogLocation = location("DebugLogLocation", defaultDebugLogFileLoc);
    doorBellInterval = validateNumerical(text("IPMIDoorBellMonitorInterval"), "IPMIDBSleepInterval");
    queryInterval = validateNumerical(text("InventoryQueryIntervalInSeconds"), "InventoryQueryIntervalInSeconds");
    stackCaptureSwitch = validateBool(text("CaptureUnhandledExceptionStack"), "CaptureUnhandledExceptionStack");
    // A missing, zero or negative member gives -1, whereas setDefaultValues stores 0, so users of
    // this setting can meet either value.
    simulatedCrash = validateNumerical(text("SimulateUnhandledException"), "SimulateUnhandledException");
    forwardMegaRAIDSwitch =
        validateBool(text("ForwardAllMegaRAIDCriticalOrHigherEvents"), "ForwardAllMegaRAIDCriticalOrHigherEvents");
    forwardSmartRAIDSwitch =
        validateBool(text("ForwardAllSmartRAIDDegradedOrHigherEvents"), "ForwardAllSmartRAIDDegradedOrHigherEvents");
    megaRAID9560InspectionDisabled =
        validateBool(text("DisableMegaRAID9560LoadingInspection"), "DisableMegaRAID9560LoadingInspection");
    statisticsSwitch = validateBool(text("LogResourceManagerStatistics"), "LogResourceManagerStatistics");
    microchipEventQueueIndex = validateNumerical(text("MicrochipEventQueueIndex"), "MicrochipEventQueueIndex");
    healthMonitorFlags = validateNumerical(text("HealthMonitorFlags"), "HealthMonitorFlags");
}

bool kyvConfig::getDebugLogSettings()
{
    return debugLogSwitch;
}
std::string kyvConfig::getKYVLoggingLevel()
{
    return loggingLevel;
}
std::string kyvConfig::getKYVLogFileLocation()
{
    return logLocation;
}
std::string kyvConfig::getKYVDebugLogFileLocation()
{
    return debugLogLocation;
}
std::string kyvConfig::getTestEventSettings()
{
    return cliMode;
}
bool kyvConfig::getSendTestEventSettings(std::string)
{
    return false;
}

// An "All" entry at any position matches every name, so ["HostOSInfo", "All"] enables everything
// although readEnabledResources treats only a leading "All" specially.
bool kyvConfig::checkForResourceString(std::string resourceName)
{
    for (const std::string& entry : enabledResources)
    {
        if (isEquals(entry, resourceName) || isEquals(entry, "All"))
        {
            return true;
        }
    }
    return false;
}

bool kyvConfig::isResourceEnabled(std::int32_t resourceType)
{
    // Guards the index into kResourceNames. Types above 4 are reported as disabled even when the
    // list says "All"; KYV_GPU_DEVICES (5) is one of them.
    if (resourceType < 0 || resourceType > 4)
    {
        return false;
    }
    return checkForResourceString(kResourceNames[resourceType]);
}

// An unknown name yields 0, not the 3600 fallback. Using find instead of operator[] keeps a query
// from adding an entry to the map.
std::int32_t kyvConfig::getrefreshInterval(std::string resourceName)
{
    auto found = refreshIntervals.find(resourceName);
    return found != refreshIntervals.end() ? found->second : 0;
}

std::int32_t kyvConfig::getInventoryPushIntervalSettings()
{
    return pushInterval;
}
std::int32_t kyvConfig::getDoorBellSleepInterval()
{
    return doorBellInterval;
}
std::int32_t kyvConfig::getInventoryQueryInterval()
{
    return queryInterval;
}
bool kyvConfig::isUnhandledExceptionStackCaptureEnabled()
{
    return stackCaptureSwitch;
}
std::int32_t kyvConfig::getUnhandledExceptionToSimulate()
{
    return simulatedCrash;
}
bool kyvConfig::isForwardAllMegaRAIDCriticalOrHigherEventsEnabled()
{
    return forwardMegaRAIDSwitch;
}
bool kyvConfig::isForwardAllSmartRAIDDegradedOrHigherEventsEnabled()
{
    return forwardSmartRAIDSwitch;
}
bool kyvConfig::isMegaRAID9560LoadingInspectionDisabled()
{
    return megaRAID9560InspectionDisabled;
}
bool kyvConfig::isRMStatisticsLoggingEnabled()
{
    return statisticsSwitch;
}
std::int32_t kyvConfig::getMicrochipEventQueueIndex()
{
    return microchipEventQueueIndex;
}
std::int32_t kyvConfig::getHealthMonitorFlags()
{
    return healthMonitorFlags;
}
