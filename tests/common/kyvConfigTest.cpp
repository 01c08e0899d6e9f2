/*
 * Checks what a kyvConfig answers for a given file. A parameterised case writes one file,
 * constructs the configuration on it, collects the getters' answers in a Settings value and
 * compares that with the expected one. Expected values start from fallbacks(), for a usable file,
 * or defaults(), for an unusable one, and with() applies the differences. A second table puts
 * other kinds of file at the path, and further tests call the static validators, the text
 * comparison and the shared instance. The flag for applied defaults belongs to the class, so it is
 * read after the construction it is meant to describe.
 */
#include "common/kyvConfig.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace
{
// These names key the refresh map in the expected and the actual settings alike, so a name added
// here is checked in every case and needs a value in both baselines.
const char* const kRefreshNames[] = {"FibreChannelDevices", "StorageControllers", "NVMeControllers",  "HostOSInfo",
                                     "EthernetDevices",     "GPUDevices",         "InfiniBandDevices"};

// Everything a reader of the configuration can see.
struct Settings
{
    // The initial values in this struct are those of a usable file that sets nothing. That leaves
    // fallbacks() only the refresh map and the enabled list to fill.
    bool defaultsApplied = false;
    std::string level = "Warning";
    bool debug = false;
    std::string cliMode = "test";
    std::map<std::string, int> refresh;
    int push = 1440;
    std::string logLocation = "syslog";
    std::string debugLogLocation = "syslog";
    int doorBell = 10;
    int query = 10;
    bool stackCapture = false;
    // Here -1 is the fallback for a missing or invalid member, while defaults() expects 0 for a
    // file that cannot be used.
    int simulatedCrash = -1;
    bool forwardMegaRAID = false;
    bool forwardSmartRAID = false;
    bool inspection9560Disabled = false;
    bool statistics = false;
    int microchipQueue = 0;
    int healthFlags = 0;
    // isResourceEnabled for the types -1 to 7, and the name test for a
    // resource that has no type.
    std::vector<bool> enabled;
    bool gpuNameEnabled = true;
};

// A member missing, empty or invalid: the key table's fallback column.
Settings fallbacks()
{
    Settings s;
    for (const char* name : kRefreshNames)
    {
        s.refresh[name] = 3600;
    }
    // Index 0 stands for type -1, so the entry for a type is at type + 1. The types 0 to 4 are
    // enabled, and -1, 5, 6 and 7 are not.
    s.enabled = {false, true, true, true, true, true, false, false, false};
    return s;
}

// A file that cannot be used at all.
Settings defaults()
{
    Settings s = fallbacks();
    s.defaultsApplied = true;
    for (const char* name : kRefreshNames)
    {
        s.refresh[name] = 30;
    }
    // GPUDevices does not follow the 30 of the other resources. It has this same value again when
    // a "Global" interval is present, but 3600 when the file merely leaves it out.
    s.refresh["GPUDevices"] = 43200;
    s.simulatedCrash = 0;
    return s;
}

// The baseline is taken by value, so a row changes its own copy and needs to state only what
// differs from it.
Settings with(Settings s, const std::function<void(Settings&)>& change)
{
    change(s);
    return s;
}

// Only these resource types enabled (ids 0 to 4).
std::vector<bool> onlyTypes(std::initializer_list<int> types)
{
    // Nine entries cover the types -1 to 7, as in Settings::enabled.
    std::vector<bool> enabled(9, false);
    for (int type : types)
    {
        // The shift by one makes room for type -1: type 2 sets entry 3.
        enabled[static_cast<std::size_t>(type + 1)] = true;
    }
    return enabled;
}

// Asks each getter once and keeps the answers under the field names that expectSettings compares.
// A new getter needs a line here, a field in Settings and a comparison there, or it goes
// unchecked.
Settings read(kyvConfig& config)
{
    Settings s;
    // This is a static query, so it reports on the class and not on the object passed in. The
    // caller must have constructed that object already.
    s.defaultsApplied = kyvConfig::isDefaultSettingsApplied();
    s.level = config.getKYVLoggingLevel();
    s.debug = config.getDebugLogSettings();
    s.cliMode = config.getTestEventSettings();
    for (const char* name : kRefreshNames)
    {
        s.refresh[name] = config.getrefreshInterval(name);
    }
    s.push = config.getInventoryPushIntervalSettings();
    s.logLocation = config.getKYVLogFileLocation();
    s.debugLogLocation = config.getKYVDebugLogFileLocation();
    s.doorBell = config.getDoorBellSleepInterval();
    s.query = config.getInventoryQueryInterval();
    s.stackCapture = config.isUnhandledExceptionStackCaptureEnabled();
    s.simulatedCrash = config.getUnhandledExceptionToSimulate();
    s.forwardMegaRAID = config.isForwardAllMegaRAIDCriticalOrHigherEventsEnabled();
    s.forwardSmartRAID = config.isForwardAllSmartRAIDDegradedOrHigherEventsEnabled();
    s.inspection9560Disabled = config.isMegaRAID9560LoadingInspectionDisabled();
    s.statistics = config.isRMStatisticsLoggingEnabled();
    s.microchipQueue = config.getMicrochipEventQueueIndex();
    s.healthFlags = config.getHealthMonitorFlags();
    // The list starts empty and grows in type order from -1, which gives the same positions that
    // fallbacks() and onlyTypes() use.
    for (int type = -1; type <= 7; ++type)
    {
        s.enabled.push_back(config.isResourceEnabled(type));
    }
    // GPUDevices can be listed by name but matches none of the numbered types, so
    // isResourceEnabled alone would not show whether it is on.
    s.gpuNameEnabled = config.checkForResourceString("GPUDevices");
    return s;
}

// EXPECT rather than ASSERT lets one run report all the fields that differ, which helps when one
// wrong rule upsets several of them.
void expectSettings(const Settings& actual, const Settings& expected)
{
    EXPECT_EQ(actual.defaultsApplied, expected.defaultsApplied);
    EXPECT_EQ(actual.level, expected.level);
    EXPECT_EQ(actual.debug, expected.debug);
    EXPECT_EQ(actual.cliMode, expected.cliMode);
    EXPECT_EQ(actual.refresh, expected.refresh);
    EXPECT_EQ(actual.push, expected.push);
    EXPECT_EQ(actual.logLocation, expected.logLocation);
    EXPECT_EQ(actual.debugLogLocation, expected.debugLogLocation);
    EXPECT_EQ(actual.doorBell, expected.doorBell);
    EXPECT_EQ(actual.query, expected.query);
    EXPECT_EQ(actual.stackCapture, expected.stackCapture);
    EXPECT_EQ(actual.simulatedCrash, expected.simulatedCrash);
    EXPECT_EQ(actual.forwardMegaRAID, expected.forwardMegaRAID);
    EXPECT_EQ(actual.forwardSmartRAID, expected.forwardSmartRAID);
    EXPECT_EQ(actual.inspection9560Disabled, expected.inspection9560Disabled);
    EXPECT_EQ(actual.statistics, expected.statistics);
    EXPECT_EQ(actual.microchipQueue, expected.microchipQueue);
    EXPECT_EQ(actual.healthFlags, expected.healthFlags);
    EXPECT_EQ(actual.enabled, expected.enabled) << "isResourceEnabled for the types -1 to 7";
    EXPECT_EQ(actual.gpuNameEnabled, expected.gpuNameEnabled);
}

struct ConfigCase
{
    const char* name;
    // An empty optional and an empty string are separate cases: the first leaves the path without
    // a file, the second writes a file of no bytes.
    std::optional<std::string> file; // none: no file at all
    Settings expected;
};

// GoogleTest finds this function by argument type and uses it to show the parameter. Without it
// the struct would be printed as raw bytes.
void PrintTo(const ConfigCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two members that are not settings keep a file usable; each case adds the
// members it is about.
#define USABLE "\"Comment\": \"kyv\", \"Owner\": \"test\""

// The first rows settle when a file is usable at all. An object with one valid setting still gives
// defaults(), while one with two members that are not settings gives fallbacks(), so it is the
// number of members that decides and not their meaning. The rows after EverySetting mostly add the
// members under test to those two, so a wrong value affects its own setting and leaves the others
// at their fallbacks.
const ConfigCase kCases[] = {
    {"NoFile", std::nullopt, defaults()},
    {"EmptyFile", "", defaults()},
    {"NotJson", "LoggingLevel = Info\nCliMode = inject\n", defaults()},
    {"TruncatedJson", "{\"LoggingLevel\": \"Info\", \"CliMode\": ", defaults()},
    {"EmptyObject", "{}", defaults()},
    {"SingleValidMember", "{\"LoggingLevel\": \"Info\"}", defaults()},
    {"TopLevelScalar", "42", defaults()},
    {"TopLevelArray", "[\"LoggingLevel\", \"Info\"]", defaults()},
    {"NestedTooDeep", "{\"a\": " + std::string(5000, '[') + "}", defaults()},
    {"TwoNonSettingMembers", "{" USABLE "}", fallbacks()},
    {"EverySetting",
     R"({"EnableResources": ["StorageControllers", "NVMeControllers"], "LoggingLevel": "Info",
         "EnableDebugLog": true, "CliMode": "inject",
         "CacheRefreshInSeconds": {"FibreChannelDevices": 60, "StorageControllers": "120", "NVMeControllers": 180,
                                   "HostOSInfo": 240, "EthernetDevices": 300, "GPUDevices": 360,
                                   "InfiniBandDevices": 420, "Other": 5},
         "PushInventoryFrequencyInMinutes": 60, "KYVLogLocation": "/var/log/qel/kyv.log",
         "DebugLogLocation": "/var/log/qel/kyv_debug.log", "IPMIDoorBellMonitorInterval": 5,
         "InventoryQueryIntervalInSeconds": 20, "CaptureUnhandledExceptionStack": true,
         "SimulateUnhandledException": 11, "ForwardAllMegaRAIDCriticalOrHigherEvents": true,
         "ForwardAllSmartRAIDDegradedOrHigherEvents": true, "DisableMegaRAID9560LoadingInspection": true,
         "LogResourceManagerStatistics": true, "MicrochipEventQueueIndex": 3, "HealthMonitorFlags": 7})",
     with(fallbacks(),
          [](Settings& s) {
              // A list of names switches off whatever it does not name. HostOSInfo alone is type 1
              // in the cases below, so the two names listed here account for types 2 and 4.
              s.enabled = onlyTypes({2, 4});
              s.gpuNameEnabled = false;
              s.level = "Info";
              s.debug = true;
              s.cliMode = "inject";
              // The text "120" counts the same as a number would. The unknown name "Other" is in
              // the file but has no effect on these seven intervals.
              s.refresh = {{"FibreChannelDevices", 60}, {"StorageControllers", 120}, {"NVMeControllers", 180},
                           {"HostOSInfo", 240},         {"EthernetDevices", 300},    {"GPUDevices", 360},
                           {"InfiniBandDevices", 420}};
              s.push = 60;
              s.logLocation = "/var/log/qel/kyv.log";
              s.debugLogLocation = "/var/log/qel/kyv_debug.log";
              s.doorBell = 5;
              s.query = 20;
              s.stackCapture = true;
              s.simulatedCrash = 11;
              s.forwardMegaRAID = s.forwardSmartRAID = s.inspection9560Disabled = s.statistics = true;
              s.microchipQueue = 3;
              s.healthFlags = 7;
          })},
    {"CommentsDuplicatesAndTrailingText",
     "// kyv settings\n{\"LoggingLevel\": \"Error\", /* overridden */ \"LoggingLevel\": \"Info\","
     " \"CliMode\": \"inject\"} trailing words",
     with(fallbacks(),
          [](Settings& s) {
              // Of two members with the same name the later one wins, so "Error" is lost. The
              // comments and the words after the closing brace do not make the file unusable.
              s.level = "Info";
              s.cliMode = "inject";
          })},

    // Enabled resources.
    {"ResourcesEmptyArray", "{" USABLE ", \"EnableResources\": []}", fallbacks()},
    {"ResourcesFirstEmpty", "{" USABLE ", \"EnableResources\": [\"\", \"HostOSInfo\"]}", fallbacks()},
    {"ResourcesFirstNull", "{" USABLE ", \"EnableResources\": [null, \"HostOSInfo\"]}", fallbacks()},
    {"ResourcesAllLowerCase", "{" USABLE ", \"EnableResources\": [\"all\", \"HostOSInfo\"]}", fallbacks()},
    {"ResourcesStopAtEmptyEntry", "{" USABLE ", \"EnableResources\": [\"HostOSInfo\", \"\", \"NVMeControllers\"]}",
     with(fallbacks(),
          [](Settings& s) {
              // Reading stops at the empty entry, so NVMeControllers behind it stays disabled. An
              // empty entry in first place ends the list before it has any name, and then the
              // fallback enables the usual types.
              s.enabled = onlyTypes({1});
              s.gpuNameEnabled = false;
          })},
    {"ResourcesNameCaseIgnored", "{" USABLE ", \"EnableResources\": [\"hostosinfo\", \"ETHERNETDEVICES\"]}",
     with(fallbacks(),
          [](Settings& s) {
              // Resource names in this list match in any letter case, unlike the names under
              // CacheRefreshInSeconds, where "hostosinfo" is ignored.
              s.enabled = onlyTypes({1, 3});
              s.gpuNameEnabled = false;
          })},
    {"ResourcesOnlyWithoutType", "{" USABLE ", \"EnableResources\": [\"GPUDevices\"]}",
     with(fallbacks(), [](Settings& s) { s.enabled = onlyTypes({}); })},
    {"ResourcesLaterAllEnablesEverything", "{" USABLE ", \"EnableResources\": [\"HostOSInfo\", \"All\"]}", fallbacks()},
    {"ResourcesNumberIsAName", "{" USABLE ", \"EnableResources\": [3]}",
     with(fallbacks(),
          [](Settings& s) {
              // The 3 is taken as the text "3", which names no resource. It is not a type number,
              // so type 3 stays off, and since the list is not empty the fallback does not apply
              // either.
              s.enabled = onlyTypes({});
              s.gpuNameEnabled = false;
          })},

    // Enumerated texts.
    {"LevelKeepsItsCase", "{" USABLE ", \"LoggingLevel\": \"INFO\"}",
     with(fallbacks(), [](Settings& s) { s.level = "INFO"; })},
    {"LevelErrorLowerCase", "{" USABLE ", \"LoggingLevel\": \"error\"}",
     with(fallbacks(), [](Settings& s) { s.level = "error"; })},
    {"LevelOtherWord", "{" USABLE ", \"LoggingLevel\": \"Verbose\"}", fallbacks()},
    {"LevelTrailingBlank", "{" USABLE ", \"LoggingLevel\": \"Info \"}", fallbacks()},
    {"CliModeKeepsItsCase", "{" USABLE ", \"CliMode\": \"Inject\"}",
     with(fallbacks(), [](Settings& s) { s.cliMode = "Inject"; })},
    {"CliModeOtherWord", "{" USABLE ", \"CliMode\": \"send\"}", fallbacks()},

    // Flags.
    {"DebugFlagAsUpperCaseText", "{" USABLE ", \"EnableDebugLog\": \"TRUE\"}",
     with(fallbacks(), [](Settings& s) { s.debug = true; })},
    {"DebugFlagAsNumber", "{" USABLE ", \"EnableDebugLog\": 1}", fallbacks()},
    {"DebugFlagOtherWord", "{" USABLE ", \"EnableDebugLog\": \"yes\", \"CaptureUnhandledExceptionStack\": false}",
     fallbacks()},

    // Numbers.
    {"IntervalAsText", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": \"60\"}",
     with(fallbacks(), [](Settings& s) { s.push = 60; })},
    {"IntervalDigitsThenLetters", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": \"15min\"}",
     with(fallbacks(), [](Settings& s) { s.push = 15; })},
    {"IntervalLeadingBlanksAndSign", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": \"  +45\"}",
     with(fallbacks(), [](Settings& s) { s.push = 45; })},
    {"IntervalFractionCut", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": 60.9}",
     with(fallbacks(), [](Settings& s) { s.push = 60; })},
    {"IntervalZero", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": 0, \"IPMIDoorBellMonitorInterval\": 0}",
     fallbacks()},
    {"IntervalNegative", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": -5, \"SimulateUnhandledException\": -6}",
     fallbacks()},
    {"IntervalNoDigits", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": \"daily\"}", fallbacks()},
    {"IntervalBeyond32Bits",
     "{" USABLE ", \"PushInventoryFrequencyInMinutes\": 2147483648, \"InventoryQueryIntervalInSeconds\": "
     "\"99999999999999999999999\"}",
     fallbacks()},
    // Reals beyond 32 bits are written in exponent form by the parser's own
    // text: none may be read as its first digit.
    {"IntervalRealsBeyond32Bits",
     "{" USABLE ", \"PushInventoryFrequencyInMinutes\": 1e20, \"IPMIDoorBellMonitorInterval\": -1e20,"
     " \"InventoryQueryIntervalInSeconds\": 10000000000000000000000, \"SimulateUnhandledException\": 3e9,"
     " \"MicrochipEventQueueIndex\": 2147483648.0, \"HealthMonitorFlags\": 1e18}",
     fallbacks()},
    {"IntervalRealsWithin32Bits",
     "{" USABLE ", \"PushInventoryFrequencyInMinutes\": 2.5e3, \"IPMIDoorBellMonitorInterval\": 2147483647.5}",
     with(fallbacks(),
          [](Settings& s) {
              // The exponent is worked out before the value is cut to an integer: 2.5e3 gives
              // 2500, not 2.
              s.push = 2500;
              // The fraction is cut, not rounded. 2147483647.5 therefore still fits as the largest
              // 32-bit value, whereas 2147483648.0 in the row before is rejected.
              s.doorBell = 2147483647;
          })},
    {"IntervalLargest32Bit", "{" USABLE ", \"PushInventoryFrequencyInMinutes\": 2147483647}",
     with(fallbacks(), [](Settings& s) { s.push = 2147483647; })},
    {"LogLocationEmpty", "{" USABLE ", \"KYVLogLocation\": \"\", \"DebugLogLocation\": \"\"}", fallbacks()},
    {"LogLocationAsWritten", "{" USABLE ", \"KYVLogLocation\": \" any text \", \"DebugLogLocation\": \"SYSLOG\"}",
     with(fallbacks(),
          [](Settings& s) {
              // Locations are not trimmed or checked for form; only an empty text falls back to
              // "syslog".
              s.logLocation = " any text ";
              s.debugLogLocation = "SYSLOG";
          })},

    // Cache refresh intervals.
    {"RefreshGlobalWins", "{" USABLE ", \"CacheRefreshInSeconds\": {\"Global\": 120, \"HostOSInfo\": 5}}",
     with(fallbacks(),
          [](Settings& s) {
              // A "Global" interval overrides the resource's own entry, so HostOSInfo gets 120
              // although the file gives it 5.
              for (auto& entry : s.refresh)
              {
                  entry.second = 120;
              }
              // GPUDevices is exempt from the global value of 120. This holds even when "Global"
              // has no digits and the other resources fall back to 3600.
              s.refresh["GPUDevices"] = 43200;
          })},
    {"RefreshGlobalWithoutDigits",
     "{" USABLE ", \"CacheRefreshInSeconds\": {\"Global\": \"often\", \"HostOSInfo\": 5}}",
     with(fallbacks(), [](Settings& s) { s.refresh["GPUDevices"] = 43200; })},
    {"RefreshOneResource", "{" USABLE ", \"CacheRefreshInSeconds\": {\"HostOSInfo\": 5}}",
     with(fallbacks(), [](Settings& s) { s.refresh["HostOSInfo"] = 5; })},
    {"RefreshNamesAreExact", "{" USABLE ", \"CacheRefreshInSeconds\": {\"hostosinfo\": 5, \"GLOBAL\": 9}}",
     fallbacks()},

    // Members of a kind that cannot be read as text.
    {"WrongKindScalars",
     "{" USABLE ", \"LoggingLevel\": [\"Info\"], \"EnableDebugLog\": {\"on\": true}, \"CliMode\": [\"inject\"],"
     " \"PushInventoryFrequencyInMinutes\": [60], \"KYVLogLocation\": {\"path\": \"/x\"},"
     " \"DebugLogLocation\": [\"/y\"], \"SimulateUnhandledException\": {\"signal\": 11}}",
     fallbacks()},
    {"WrongKindResourcesText", "{" USABLE ", \"EnableResources\": \"HostOSInfo\"}", fallbacks()},
    {"WrongKindResourcesObject", "{" USABLE ", \"EnableResources\": {\"0\": \"HostOSInfo\"}}", fallbacks()},
    {"WrongKindResourcesNestedFirst", "{" USABLE ", \"EnableResources\": [[\"HostOSInfo\"], \"NVMeControllers\"]}",
     fallbacks()},
    {"WrongKindResourcesEntryStopsList",
     "{" USABLE ", \"EnableResources\": [\"HostOSInfo\", {\"x\": 1}, \"NVMeControllers\"]}",
     with(fallbacks(),
          [](Settings& s) {
              // An entry that cannot be read as text ends the list just as an empty one does:
              // HostOSInfo before it counts, NVMeControllers after it does not.
              s.enabled = onlyTypes({1});
              s.gpuNameEnabled = false;
          })},
    {"WrongKindRefreshNumber", "{" USABLE ", \"CacheRefreshInSeconds\": 120}", fallbacks()},
    {"WrongKindRefreshArray", "{" USABLE ", \"CacheRefreshInSeconds\": [\"Global\", 120]}", fallbacks()},
    {"WrongKindRefreshMembers",
     "{" USABLE ", \"CacheRefreshInSeconds\": {\"Global\": [120], \"HostOSInfo\": 5, \"NVMeControllers\": {}}}",
     with(fallbacks(), [](Settings& s) { s.refresh["HostOSInfo"] = 5; })},
};

#undef USABLE

// The class adds nothing of its own; it gives the suite its parameter type and its name.
class ConfigFile : public ::testing::TestWithParam<ConfigCase>
{
};

// Every case runs in a process of its own, so the class-wide default
// settings flag starts false in each.
TEST_P(ConfigFile, EveryGetterFollowsItsRule)
{
    const ConfigCase& c = GetParam();
    const std::string path = "/case/kyv.conf";
    // With no content nothing is created at the path, which is what the NoFile case needs.
    if (c.file)
    {
        kyvtest::writeHostFile(path, *c.file);
    }
    // The file must be written before this line, since the constructor is what reads it. hostPath
    // turns the path into the matching one under the test root.
    kyvConfig config(kyvtest::hostPath(path));
    expectSettings(read(config), c.expected);

    // Lookups of names outside the table neither find nor add anything.
    for (const char* unknown : {"hostosinfo", "TrustedPlatformModule", ""})
    {
        // The lookup is made twice to show that the first has not changed the answer. "hostosinfo"
        // is among the names because it differs from a known one in letter case alone.
        EXPECT_EQ(config.getrefreshInterval(unknown), 0) << unknown;
        EXPECT_EQ(config.getrefreshInterval(unknown), 0) << unknown;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigFile, ::testing::ValuesIn(kCases), kyvtest::CaseName());

// What may stand at the configuration's path instead of a regular file: it
// is not read (a FIFO would hold the start in its open, a device be read
// without end) and the default settings apply.
struct FileKindCase
{
    const char* name;
    // Receives the path that the configuration will open and creates the object under test there.
    void (*make)(const std::string& realPath);
    // True when the file's content must take effect, false when the defaults must apply instead.
    bool read;
};

void PrintTo(const FileKindCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two members are needed here. With one the file would count as unusable, and a refusal to read it
// could not be told from its content being rejected.
const char kUsableSettings[] = "{\"LoggingLevel\": \"Info\", \"CliMode\": \"inject\"}";

// The two link rows show that it is the target that counts: a link to a device is refused and a
// link to a regular file is read.
const FileKindCase kFileKinds[] = {
    {"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
    {"LinkToTheZeroDevice",
     [](const std::string& path) {
         // The zero device's node of this root, not the machine's.
         ASSERT_EQ(mknod((path + ".zero").c_str(), S_IFCHR | 0600, makedev(1, 5)), 0);
         ASSERT_EQ(symlink((path + ".zero").c_str(), path.c_str()), 0);
     },
     false},
    {"Directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, false},
    {"TwoMebibytes",
     [](const std::string& path) {
         // Blanks after the object are valid JSON, so size is the one thing that can make this
         // file unusable.
         kyvtest::writeHostFile("/case/kyv.conf", kUsableSettings + std::string(2 * 1024 * 1024, ' '));
         (void)path;
     },
     false},
    {"OneMebibyte",
     [](const std::string&) {
         std::string text = kUsableSettings;
         // The padding brings the total to exactly 1048576 bytes, the largest size that is still
         // read.
         kyvtest::writeHostFile("/case/kyv.conf", text + std::string(1024 * 1024 - text.size(), ' '));
     },
     true},
    {"LinkToARegularFile",
     [](const std::string& path) {
         kyvtest::writeHostFile("/case/real.conf", kUsableSettings);
         // The target is spelled with the full directory of the path: cutting at the last slash
         // and adding the new name gives the file written just above.
         ASSERT_EQ(symlink((path.substr(0, path.rfind('/')) + "/real.conf").c_str(), path.c_str()), 0);
     },
     true},
};

class ConfigFileKind : public ::testing::TestWithParam<FileKindCase>
{
};

TEST_P(ConfigFileKind, OnlyARegularFileOfAtMostOneMebibyteIsRead)
{
    const FileKindCase& c = GetParam();
    // Written for the sake of its directory: mkfifo, mknod, symlink and mkdir do not create
    // missing parents, so /case has to exist before make runs.
    kyvtest::writeHostFile("/case/.keep", "");
    std::string path = kyvtest::hostPath("/case/kyv.conf");
    c.make(path);
    kyvConfig config(path);
    // The flag and both settings are checked together, so a file that was read but had its values
    // dropped fails as well.
    EXPECT_EQ(kyvConfig::isDefaultSettingsApplied(), !c.read);
    EXPECT_EQ(config.getKYVLoggingLevel(), c.read ? "Info" : "Warning");
    EXPECT_EQ(config.getTestEventSettings(), c.read ? "inject" : "test");
}

INSTANTIATE_TEST_SUITE_P(Kinds, ConfigFileKind, ::testing::ValuesIn(kFileKinds), kyvtest::CaseName());

TEST(ConfigRules, NumbersFollowTheirRuleFallback)
{
    struct Row
    {
        const char* value;
        const char* rule;
        int expected;
    };
    // A known rule turns unusable text into that rule's own fallback. An unknown rule gives -1
    // even for the good number "12", and a rule name in the wrong letter case is unknown. The last
    // row is one below the smallest 32-bit value and must fall back instead of wrapping round.
    const Row rows[] = {
        {"7", "CacheRefreshInterval", 7},
        {"", "CacheRefreshInterval", 3600},
        {"0", "RMCCacheSendInterval", 1440},
        {"x", "IPMIDBSleepInterval", 10},
        {"-1", "InventoryQueryIntervalInSeconds", 10},
        {"", "SimulateUnhandledException", -1},
        {"", "MicrochipEventQueueIndex", 0},
        {"", "HealthMonitorFlags", 0},
        {"", "TelemetrySchemaOption", -1},
        {"12", "TelemetrySchemaOption", 12},
        {"12", "NoSuchRule", -1},
        {"12", "cacherefreshinterval", -1},
        {"\t\n 12", "CacheRefreshInterval", 12},
        {"-2147483649", "CacheRefreshInterval", 3600},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(kyvConfig::validateNumerical(row.value, row.rule), row.expected)
            << "'" << row.value << "' under " << row.rule;
    }
    // Under an unknown rule even valid input is turned down: text becomes empty and a flag false.
    EXPECT_EQ(kyvConfig::validateString("Info", "NoSuchRule"), "");
    EXPECT_FALSE(kyvConfig::validateBool("true", "NoSuchRule"));
    EXPECT_TRUE(kyvConfig::validateBool("True", "EnableUtilizationDataCollection"));
}

TEST(ConfigRules, TextComparisonFoldsOnlyAsciiLetters)
{
    EXPECT_TRUE(kyvConfig::isEquals("StorageControllers", "storagecontrollers"));
    EXPECT_FALSE(kyvConfig::isEquals("All", "All "));
    EXPECT_FALSE(kyvConfig::isEquals("[", "{")); // '[' + 32 is '{': not a letter
    // In UTF-8 these are the capital and small form of one accented letter. Their second bytes,
    // 0x84 and 0xa4, differ by 32 just as ASCII letters do, yet they must stay different.
    EXPECT_FALSE(kyvConfig::isEquals("\xc3\x84", "\xc3\xa4"));
    EXPECT_TRUE(kyvConfig::isEquals("", ""));
}

TEST(ConfigSingleton, ReadsTheHostConfigurationOnce)
{
    // The test root's kyv.conf asks for info lines and debug lines.
    kyvConfig* config = kyvConfig::getInstance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->getKYVLoggingLevel(), "Info");
    EXPECT_TRUE(config->getDebugLogSettings());
    EXPECT_FALSE(kyvConfig::isDefaultSettingsApplied());

    // If the file were read again the level would become "Warning", because an empty object is
    // unusable. Getting the same pointer and still "Info" shows that the first reading is kept.
    kyvtest::writeHostFile("/etc/config/qel/kyv/kyv.conf", "{}");
    EXPECT_EQ(kyvConfig::getInstance(), config);
    EXPECT_EQ(kyvConfig::getInstance()->getKYVLoggingLevel(), "Info");
}

} // namespace
