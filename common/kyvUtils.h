#pragma once

#include <ctime>
#include <string>
#include <vector>

// The foundation's utilities: time texts, shell commands and their output,
// text helpers, SMBIOS platform facts, the GeoID map, PCI identifiers, host
// facts and the Fibre Channel maps. Callers use a local object; the state
// the operations share is class-wide.
class kyvUtils
{
public:
    // ---- Time and date -------------------------------------------------
    std::string getTime();
    static std::string getDateTime();
    std::string getUTCTime();
    std::string getTimeZone();
    long toEpoc(std::string timeStamp);
    int fetchSystemShutdownTime(long& shutdownTime);
    int fetchSystemBootTime(long& currentBoot, long& previousBoot);
    void setSystemCurrentBootTime(long seconds);
    long getSystemCurrentBootTime();
    void setCacheRefreshTimeInterval(long value);
    long getCacheRefreshTimeInterval();
    void diffTimespec(timespec& laterTime, timespec& earlierTime, timespec& difference);

    // ---- Shell commands, text and directory utilities --------------------
    std::vector<std::string> executeCliCommandAndFetchOutput(std::string command);
    // The same runner, also giving the command's exit status (-1 when it could
    // not be started or did not exit normally).
    static std::vector<std::string> runShellCommand(const std::string& command, int* exitStatus);

    // ---- Platform facts from SMBIOS ----------------------------------------

    // ---- GeoID map ---------------------------------------------------------

    // ---- PCI identifiers from the hardware list ----------------------------

    // ---- Host facts and IPv4 addresses ---------------------------------------

    // ---- Fibre Channel maps ------------------------------------------------

private:
    long cacheRefreshTimeInterval = 0;

    static long _currentBootTime;
};
