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
#include <fcntl.h>
#include <istream>
#include <sstream>
#include <sys/stat.h>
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

// The record lies in a directory that everybody may write to: it is read
// only when it is a regular file of the daemon's own user, never through a
// link. Anything else counts as no record (and is replaced by the next
// write). The text is at most a few lines; more than this is not ours.
constexpr std::size_t kRecordLimit = 64 * 1024;

bool readRecordFile(const std::string& path, std::string& text)
{
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ELOOP)
        {
            KYV_LOG_WARNING(kTag, "The kyv startup file %s is a link; it is not read.", path.c_str());
            errno = ELOOP;
        }
        return false;
    }
    struct stat info
    {
    };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
    {
        close(fd);
        KYV_LOG_WARNING(kTag, "The kyv startup file %s is not a regular file of this user; it is not read.",
                        path.c_str());
        errno = EPERM;
        return false;
    }
    char buffer[4096];
    for (;;)
    {
        ssize_t count = read(fd, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0 || text.size() + static_cast<std::size_t>(count) > kRecordLimit)
        {
            int error = count < 0 ? errno : EFBIG;
            close(fd);
            if (count == 0)
            {
                return true;
            }
            KYV_LOG_WARNING(kTag, "The kyv startup file %s cannot be read; it is not used.", path.c_str());
            errno = error;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

bool recordExists(const std::string& path)
{
    std::string text;
    return readRecordFile(path, text);
}

// Writes `text` to all of `fd` and forces it to the disk; false, with errno
// set, when any step fails. Closes `fd`.
bool writeAndClose(int fd, const std::string& text)
{
    std::size_t done = 0;
    bool written = true;
    while (done < text.size())
    {
        ssize_t count = write(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR)
        {
            continue;
        }
        if (count <= 0)
        {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    written = written && fsync(fd) == 0;
    int error = errno;
    bool closed = close(fd) == 0;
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
    std::ostringstream text;
    writeRecordLine(text, kCurrentStart, startTime);
    writeRecordLine(text, kLastStart, 0);
    writeRecordLine(text, kLastStop, 0);
    if (writeStartupFile(text.str()))
    {
        KYV_LOG_DEBUG(kTag, "Successful in creating the file");
    }
    else
    {
        KYV_LOG_ERROR(kTag, "Error opening the kyv startup file");
    }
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
    std::string old;
    if (!readRecordFile(path, old))
    {
        int error = errno;
        KYV_LOG_ERROR(kTag, "Unable to read the kyv startup file for its update : %s", std::strerror(error));
        return;
    }
    std::istringstream record(old);
    std::ostringstream text;
    bool copied = rewriteStartupLines(record, text, key, value, replace);
    if (!copied)
    {
        KYV_LOG_ERROR(kTag, "Unable to update the kyv startup file, keeping the previous record : %s", "read failed");
        return;
    }
    replaceStartupFile(text.str());
}

bool HostResourceManager::writeStartupFile(const std::string& text)
{
    std::string path = startupFilePath();
    // A temporary of our own, owner-only, under a name nobody could plant
    // beforehand: complete on the disk before it takes the record's place
    // in one step (a link there is replaced, never followed). Until then the
    // old record stands.
    // A temporary left under the fixed name of earlier versions goes (a link
    // there is removed, not followed).
    unlink(startupTempFilePath().c_str());
    std::string name = startupTempFilePath() + "XXXXXX";
    int fd = mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    bool placed = writeAndClose(fd, text);
    if (placed && std::rename(name.c_str(), path.c_str()) != 0)
    {
        // An empty directory where the record belongs is taken away.
        placed = errno == EISDIR && rmdir(path.c_str()) == 0 && std::rename(name.c_str(), path.c_str()) == 0;
    }
    if (!placed)
    {
        int error = errno;
        unlink(name.c_str());
        errno = error;
    }
    return placed;
}

void HostResourceManager::replaceStartupFile(const std::string& text)
{
    if (!writeStartupFile(text))
    {
        int error = errno;
        KYV_LOG_ERROR(kTag, "Unable to update the kyv startup file, keeping the previous record : %s",
                      std::strerror(error));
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
    std::string text;
    if (!readRecordFile(startupFilePath(), text))
    {
        KYV_LOG_ERROR(kTag, "Error occurred in opening kyv startup file");
        return 0;
    }
    KYV_LOG_DEBUG(kTag, "Successful in opening kyv startup file");
    std::istringstream record(text);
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
