// The host manager's start-up record and the operating-system boot and
// shutdown events decided from it.
#include "resources/host/HostResourceManager.h"

#include "common/kyvClock.h"
#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "core/kyvEvent.h"
#include "core/kyvEventHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <istream>
#include <sstream>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace
{
constexpr const char kTag[] = "HOST_RM";
constexpr const char kCurrentStart[] = "current_start";
constexpr const char kLastStart[] = "last_start";
constexpr const char kLastStop[] = "last_stop";

// The boot logic waits for the host to settle before it reads the record.
constexpr double kBootWaitSeconds = 20;

void writeRecordLine(std::ostream& out, const char* key, long value)
{
    out << key << ' ' << value << '\n';
    out.flush();
}

bool recordExists(const std::string& path)
{
    std::ifstream probe(path);
    return probe.is_open();
}

// Writes `text` to a new file at `path` (an old one is emptied first) and
// forces it to the disk; false, with errno set, when any step fails.
bool writeWholeFile(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0 &&
                   fsync(fileno(file)) == 0;
    int error = errno;
    bool closed = std::fclose(file) == 0;
    if (!written)
    {
        errno = error;
    }
    return written && closed;
}

void sendHostEvent(int eventId)
{
    kyvEventHandler().generateEvent(
        kyvEvent(eventId, "NotApplicable", "Host", false, kyvUtils().getTime(), "Not-Available", "KYV"));
}
} // namespace

std::string HostResourceManager::startupFilePath()
{
    // The directory text has no trailing separator: the record lies directly
    // in /var/tmp, as qelKYVStartup.txt.
    return kyvHostPath(platformCheck::getStartupFilePath() + "KYVStartup.txt");
}

std::string HostResourceManager::startupTempFilePath()
{
    return kyvHostPath(platformCheck::getStartupFilePath() + "KYVStartuptmp.txt");
}

void HostResourceManager::kyvStartUpFileOperations(KYVOperation operation)
{
    if (startupFileStream.is_open())
    {
        startupFileStream.close();
    }
    if (operation != START)
    {
        KYV_LOG_DEBUG(kTag, "During stop");
        std::ostringstream text;
        writeRecordLine(text, kLastStart, startTime);
        writeRecordLine(text, kLastStop, static_cast<long>(std::time(nullptr)));
        writeRecordLine(text, kCurrentStart, 0);
        replaceStartupFile(text.str());
        return;
    }

    KYV_LOG_DEBUG(kTag, "During start");
    startTime = static_cast<long>(std::time(nullptr));
    struct sysinfo info = {};
    long bootTime = startTime - 1;
    int result = sysinfo(&info);
    if (result == 0)
    {
        bootTime = startTime - static_cast<long>(info.uptime);
    }
    else
    {
        int error = errno;
        KYV_LOG_WARNING(kTag, "Unable to fetch system Up Time - %d, %d : %s", result, error, std::strerror(error));
    }
    // Known to the boot logic even when every file step below fails.
    kyvUtils().setSystemCurrentBootTime(bootTime);

    std::string path = startupFilePath();
    if (recordExists(path))
    {
        rewriteStartupFile(kCurrentStart, startTime, true);
        return;
    }
    startupFileStream.open(path, std::ios::in | std::ios::out | std::ios::app);
    if (startupFileStream.is_open())
    {
        KYV_LOG_DEBUG(kTag, "Successful in creating the file");
    }
    else
    {
        KYV_LOG_ERROR(kTag, "Error opening the kyv startup file");
    }
    writeRecordLine(startupFileStream, kCurrentStart, startTime);
    writeRecordLine(startupFileStream, kLastStart, 0);
    writeRecordLine(startupFileStream, kLastStop, 0);
    startupFileStream.close();
}

bool HostResourceManager::rewriteStartupLines(std::istream& record, std::ostream& out, const std::string& key,
                                              long value, bool replace)
{
    std::string line;
    while (std::getline(record, line))
    {
        if (replace && line.find(key) != std::string::npos)
        {
            out << key << ' ' << value << '\n';
        }
        else
        {
            out << line << '\n';
        }
    }
    return !record.bad() && out.good();
}

void HostResourceManager::rewriteStartupFile(const std::string& key, long value, bool replace)
{
    std::string path = startupFilePath();
    std::ifstream record(path);
    if (!record.is_open())
    {
        int error = errno;
        KYV_LOG_ERROR(kTag, "Unable to read the kyv startup file for its update : %s", std::strerror(error));
        return;
    }
    std::ostringstream text;
    bool copied = rewriteStartupLines(record, text, key, value, replace);
    record.close();
    if (!copied)
    {
        KYV_LOG_ERROR(kTag, "Unable to update the kyv startup file, keeping the previous record : %s", "read failed");
        return;
    }
    replaceStartupFile(text.str());
}

void HostResourceManager::replaceStartupFile(const std::string& text)
{
    std::string path = startupFilePath();
    std::string tempPath = startupTempFilePath();
    // The new record is complete on the disk before it takes the old one's
    // place in one step; until then the old record stands.
    if (!writeWholeFile(tempPath, text) || std::rename(tempPath.c_str(), path.c_str()) != 0)
    {
        int error = errno;
        KYV_LOG_ERROR(kTag, "Unable to update the kyv startup file, keeping the previous record : %s",
                      std::strerror(error));
        unlink(tempPath.c_str());
    }
}

long HostResourceManager::startupValueFrom(std::istream& record, const std::string& key)
{
    std::string word;
    while (record >> word)
    {
        if (word == key)
        {
            std::string valueWord;
            record >> valueWord;
            long value = std::strtol(valueWord.c_str(), nullptr, 10);
            KYV_LOG_DEBUG(kTag, "Found a match %ld", value);
            return value;
        }
    }
    return 0;
}

long HostResourceManager::readStartupValue(std::string key)
{
    KYV_LOG_DEBUG(kTag, "content to match =%s", key.c_str());
    std::ifstream record(startupFilePath());
    if (!record.is_open())
    {
        KYV_LOG_ERROR(kTag, "Error occurred in opening kyv startup file");
        return 0;
    }
    KYV_LOG_DEBUG(kTag, "Successful in opening kyv startup file");
    return startupValueFrom(record, key);
}

void HostResourceManager::genOSBootLogic()
{
    // A stop cuts the wait short; the record is still brought up to date.
    loop.pauseUnlessStopped(kBootWaitSeconds);
    reportOSBoot();
    if (!recordExists(startupFilePath()))
    {
        return;
    }
    long currentStart = readStartupValue(kCurrentStart);
    KYV_LOG_DEBUG(kTag, "After sending OS boots events, we can set current_start to last_start otherwise it will "
                        "happen during KYV shutdown. And in case of crash it won't happen.");
    // Moved only when known, so that a later run recognises a crash of this
    // one; the record is rewritten in any case.
    rewriteStartupFile(kLastStart, currentStart, currentStart != 0);
}

void HostResourceManager::reportOSBoot()
{
    long bootTime = kyvUtils().getSystemCurrentBootTime();
    long lastStart = readStartupValue(kLastStart);
    long lastStop = readStartupValue(kLastStop);
    if (lastStart == 0)
    {
        // A record this run created: no earlier run is known.
        return;
    }
    if (lastStart < lastStop)
    {
        // The previous run stopped cleanly at lastStop.
        if (bootTime > lastStop)
        {
            KYV_LOG_DEBUG(kTag, "In gen OS boot logic.Last shutdown was graceful.");
            sendHostEvent(359);
            sendHostEvent(356);
        }
        else
        {
            KYV_LOG_DEBUG(kTag, "KYV crashed in current boot so do nothing in point 2");
        }
    }
    else if (lastStart > lastStop)
    {
        // The previous run started after the last clean stop and never
        // stopped cleanly.
        if (bootTime > lastStart)
        {
            KYV_LOG_DEBUG(kTag, "In gen OS boot logic.Last shutdown was not-graceful.");
            sendHostEvent(360);
            sendHostEvent(356);
        }
        else
        {
            KYV_LOG_DEBUG(kTag, "KYV crashed in current boot so do nothing in point 3");
        }
    }
}

bool HostResourceManager::generateTestEvent(int eventId)
{
    return kyvEventHandler().generateEvent(kyvEvent(eventId, "NotApplicable", "Host", false, kyvUtils().getTime(),
                                                    "Not-Available", Json::Value(), "KYV-CLI"));
}
