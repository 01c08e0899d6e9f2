/*
 * Formats the current time, turns log time stamps into epoch seconds and reads the host's last
 * shutdown and boot times from its summary log. The log readers run a shell pipeline, drop empty
 * lines and convert the stamps with toEpoc, and they write to the caller's variables after the
 * conversions have worked. Finding the boot time does not store it: the static value changes
 * through its setter alone.
 */
#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvShellText.h"
#include "common/kyvToolLines.h"
#include "common/kyvUtils.h"

#include <cstdio>
#include <string>
#include <utility>

namespace
{
constexpr const char kTag[] = "KYV_UTILS";
constexpr const char kHostSummaryLog[] = "/var/log/vmksummary.log";

const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

tm localNow()
{
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local;
}

std::string twoDigits(int value)
{
    char buffer[10];
    std::snprintf(buffer, sizeof(buffer), value > 9 ? "%d" : "%02d", value);
    return buffer;
}

// The time-stamp words of the host summary log's lines that hold `phrase`,
// the last `count` of them, through the same pipeline the host has always
// used, read straight from the command rather than via a scratch file.
std::string hostLogPipeline(const char* phrase, int count)
{
    // The phrase goes between double quotes as it is, so it must be free of quotes, backslashes,
    // dollar signs and backticks; the callers pass literals. The path is quoted by kyvShellQuote.
    std::string command = "grep \"";
    command += phrase;
    command += "\" " + kyvShellQuote(kyvHostPath(kHostSummaryLog));
    command += " | tail -" + std::to_string(count) + " | awk '{print $1}'";
    return command;
}

std::vector<std::string> nonEmptyLines(const std::vector<std::string>& pieces)
{
    std::vector<std::string> lines;
    for (std::string& line : kyvToolOutputLines(pieces))
    {
        if (!line.empty())
        {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}
} // namespace

long kyvUtils::_currentBootTime = 0;

std::string kyvUtils::formatTime(const tm& local)
{
    // Gives 19 characters, such as "2024-03-05 07:04:09", which is one too few for toEpoc.
    char buffer[64];
    strftime(buffer, sizeof(buffer), "%F %T", &local);
    return buffer;
}

std::string kyvUtils::formatDateTime(const tm& local)
{
    // The double remainder keeps the index within 0 to 11 for a month out of range: -1 becomes 11,
    // "Dec", and 12 becomes 0, "Jan". The day is not padded, so a full text reads "Mar 5
    // 07:04:09".
    std::string text = kMonthNames[((local.tm_mon % 12) + 12) % 12];
    text += " " + std::to_string(local.tm_mday) + " ";
    text += twoDigits(local.tm_hour) + ":" + twoDigits(local.tm_min) + ":" + twoDigits(local.tm_sec);
    return text;
}

std::string kyvUtils::getTime()
{
    return formatTime(localNow());
}

std::string kyvUtils::getDateTime()
{
    return formatDateTime(localNow());
}

std::string kyvUtils::getUTCTime()
{
    time_t now = time(nullptr);
    tm utc{};
    gmtime_r(&now, &utc);
    char buffer[64];
    strftime(buffer, sizeof(buffer), "%FT%TZ", &utc);
    return buffer;
}

std::string kyvUtils::getTimeZone()
{
    tm local = localNow();
    return local.tm_zone != nullptr ? std::string(local.tm_zone) : std::string();
}

// Reads fixed positions of a stamp such as "2024-03-05T07:04:09Z", here year 124 and month 2 in
// tm's counting. The separators are not checked, what follows the seconds is not read, and mktime
// takes the fields as local time. A stamp of 19 characters or fewer gives 0, while fields that are
// not numbers make std::stoi throw, so callers need a catch.
long kyvUtils::toEpoc(std::string timeStamp)
{
    tm now = localNow();
    if (timeStamp.size() <= 19)
    {
        KYV_LOG_DEBUG(kTag, "Invalid time stamp format.");
        return 0;
    }
    tm stamp{};
    stamp.tm_year = std::stoi(timeStamp.substr(0, 4)) - 1900;
    stamp.tm_mon = std::stoi(timeStamp.substr(5, 2)) - 1;
    stamp.tm_mday = std::stoi(timeStamp.substr(8, 2));
    stamp.tm_hour = std::stoi(timeStamp.substr(11, 2));
    stamp.tm_min = std::stoi(timeStamp.substr(14, 2));
    stamp.tm_sec = std::stoi(timeStamp.substr(17, 2));
    stamp.tm_isdst = now.tm_isdst;
    return static_cast<long>(mktime(&stamp));
}

int kyvUtils::fetchSystemShutdownTime(long& shutdownTime)
{
    int status = -1;
    std::vector<std::string> lines = nonEmptyLines(runShellCommand(hostLogPipeline("Host is rebooting", 1), &status));
    // The shell reports the status of awk, the last command of the pipeline, so a log without a
    // matching line still arrives here with 0 and no lines.
    if (status != 0)
    {
        KYV_LOG_WARNING(kTag, "Error occurred in gathering system last shutdown time information.");
        return -1;
    }
    // Starting from the caller's value leaves it as it was when there is no line to convert.
    long converted = shutdownTime;
    try
    {
        for (const std::string& line : lines)
        {
            converted = toEpoc(line);
        }
    }
    catch (const std::exception&)
    {
        // A malformed stamp in the host's log must not end the daemon.
        KYV_LOG_WARNING(kTag, "Error occurred in gathering system last shutdown time information.");
        return -1;
    }
    shutdownTime = converted;
    return 0;
}

int kyvUtils::fetchSystemBootTime(long& currentBoot, long& previousBoot)
{
    int status = -1;
    std::vector<std::string> lines = nonEmptyLines(runShellCommand(hostLogPipeline("Host has booted", 2), &status));
    if (status != 0)
    {
        KYV_LOG_WARNING(kTag, "Error occurred in gathering system boot time information.");
        return -1;
    }
    try
    {
        if (lines.size() >= 2)
        {
            // tail keeps the log's order, so the older boot comes first. Both stamps are converted
            // before either is stored, so a throw on the second leaves both of the caller's values
            // alone.
            long previous = toEpoc(lines[0]);
            long current = toEpoc(lines[1]);
            previousBoot = previous;
            currentBoot = current;
        }
        else if (lines.size() == 1)
        {
            long current = toEpoc(lines[0]);
            previousBoot = 0;
            currentBoot = current;
        }
        else
        {
            // With no boot line at all currentBoot keeps the caller's value, and the call still
            // succeeds.
            previousBoot = 0;
        }
    }
    catch (const std::exception&)
    {
        KYV_LOG_WARNING(kTag, "Error occurred in gathering system boot time information.");
        return -1;
    }
    return 0;
}

void kyvUtils::setSystemCurrentBootTime(long seconds)
{
    _currentBootTime = seconds;
}

long kyvUtils::getSystemCurrentBootTime()
{
    return _currentBootTime;
}

void kyvUtils::setCacheRefreshTimeInterval(long value)
{
    cacheRefreshTimeInterval = value;
}

long kyvUtils::getCacheRefreshTimeInterval()
{
    return cacheRefreshTimeInterval;
}

void kyvUtils::diffTimespec(timespec& laterTime, timespec& earlierTime, timespec& difference)
{
    // Borrows a second when the nanoseconds would go negative: 5.1 s minus 3.9 s gives 5 - 1 - 3 =
    // 1 s and 100000000 + 1000000000 - 900000000 = 200000000 ns. Adding first stays below two
    // billion, which fits a 32-bit long.
    if (laterTime.tv_nsec < earlierTime.tv_nsec)
    {
        difference.tv_sec = laterTime.tv_sec - 1 - earlierTime.tv_sec;
        difference.tv_nsec = laterTime.tv_nsec + 1000000000L - earlierTime.tv_nsec;
    }
    else
    {
        difference.tv_sec = laterTime.tv_sec - earlierTime.tv_sec;
        difference.tv_nsec = laterTime.tv_nsec - earlierTime.tv_nsec;
    }
}
