#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Json
{
class Value;
}

// The daemon's settings, read once from kyv.conf by the first getInstance()
// and never reloaded. Every setting has a fallback; a file that cannot be
// used at all gives one fixed set of default settings. Writes no log line.
class kyvConfig
{
public:
    static kyvConfig* getInstance();
    static bool isDefaultSettingsApplied();

    bool getDebugLogSettings();
    std::string getKYVLoggingLevel();
    std::string getKYVLogFileLocation();
    std::string getKYVDebugLogFileLocation();
    std::string getTestEventSettings();
    bool getSendTestEventSettings(std::string unused);
    bool isResourceEnabled(std::int32_t resourceType);
    bool checkForResourceString(std::string resourceName);
    std::int32_t getrefreshInterval(std::string resourceName);
    std::int32_t getInventoryPushIntervalSettings();
    std::int32_t getDoorBellSleepInterval();
    std::int32_t getInventoryQueryInterval();
    bool isUnhandledExceptionStackCaptureEnabled();
    std::int32_t getUnhandledExceptionToSimulate();
    bool isForwardAllMegaRAIDCriticalOrHigherEventsEnabled();
    bool isForwardAllSmartRAIDDegradedOrHigherEventsEnabled();
    bool isMegaRAID9560LoadingInspectionDisabled();
    bool isRMStatisticsLoggingEnabled();
    std::int32_t getMicrochipEventQueueIndex();
    std::int32_t getHealthMonitorFlags();

    ~kyvConfig();

    // Reads the file at `path` into a new object that is not the singleton.
    // Lets tests and the fuzz harness read many files in one process.
    explicit kyvConfig(const std::string& path);

    // The rules every member passes through.
    static bool isEquals(const std::string& a, const std::string& b);
    static std::string validateString(const std::string& value, const std::string& rule);
    static bool validateBool(const std::string& value, const std::string& rule);
    static std::int32_t validateNumerical(const std::string& value, const std::string& rule);

private:
    kyvConfig();
    kyvConfig(const kyvConfig&) = delete;
    kyvConfig& operator=(const kyvConfig&) = delete;

    void setCommonCacheRefreshInterval(const std::string& value);
    void setDefaultValues();
    void initConfigSettings(const std::string& path);
    void readSettings(const Json::Value& root);
    void readEnabledResources(const Json::Value& member);
    void readCacheRefreshIntervals(const Json::Value& member);

    bool debugLogSwitch;
    std::string cliMode;
    std::vector<std::string> enabledResources;
    std::string debugLogLocation;
    std::string logLocation;
    std::string loggingLevel;
    std::map<std::string, std::int32_t> refreshIntervals;
    bool stackCaptureSwitch;
    std::int32_t simulatedCrash;
    bool forwardMegaRAIDSwitch;
    bool forwardSmartRAIDSwitch;
    bool megaRAID9560InspectionDisabled;
    bool statisticsSwitch;
    std::int32_t doorBellInterval;
    std::int32_t pushInterval;
    std::int32_t queryInterval;
    std::int32_t microchipEventQueueIndex;
    std::int32_t healthMonitorFlags;

    static kyvConfig* _kyvConfig;
    static bool defaultSettingsApplied;
};
