/*
 * Writes log lines to a file or to syslog through one shared Logger, whose constructor reads the
 * settings, makes the directories, opens the files and links them. The level methods filter a line
 * and pass it through emit to logIntoFile or logIntoSyslog, which hold logMutex around the
 * functions that write. logWithoutWaiting serves callers that cannot block and goes around the
 * mutex when it is taken. isFileExceeded copies a log that has grown too large to the backup
 * directory and starts it afresh.
 */
#include "common/Logger.h"

#include "common/kyvConfig.h"
#include "common/kyvHostPath.h"
#include "common/kyvSyslog.h"
#include "common/kyvUtils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <libgen.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace CPlusPlusLogging
{

Logger* Logger::m_Instance = nullptr;
bool Logger::enableDebug = false;
bool Logger::enableTelemetryLogging = false;

namespace
{
constexpr const char kLinkDirectory[] = "/opt/qel/kyv/log";
constexpr const char kBackupDirectory[] = "/scratch/log/qel/kyv/backup_log";
constexpr long long kBackupThreshold = 500000000;

// The logger never logs through itself: what goes wrong while it sets itself
// up goes straight to syslog.
void report(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void report(int priority, const char* format, ...)
{
    char text[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    kyvSyslog(priority, text);
}

bool equalsIgnoringCase(const std::string& a, const std::string& b)
{
    return kyvConfig::isEquals(a, b);
}

bool containsIgnoringCase(const std::string& text, const char* word)
{
    std::string lower = text;
    for (char& c : lower)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower.find(word) != std::string::npos;
}

// Makes the directories above the last component: for "/a/b/c.log" these are "/a" and "/a/b". A
// path that ends in a slash has its last directory made too, and one without a slash needs
// nothing. On failure the caller reads the reason from errno.
int createDirectoryPath(std::string& path, unsigned mode)
{
    std::string copy = path;
    for (std::size_t slash = copy.find('/', 1); slash != std::string::npos; slash = copy.find('/', slash + 1))
    {
        std::string prefix = copy.substr(0, slash);
        if (mkdir(prefix.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        {
            return -1;
        }
    }
    return 0;
}

// Returns 0 also when the target cannot be read, since there is nothing to link; -1 means the link
// could not be put in place.
int createSymbolicLink(std::string& target, std::string& linkDirectory)
{
    if (access(target.c_str(), R_OK) != 0)
    {
        return 0;
    }
    // basename may change the text it is given and return a pointer into it, so it works on a copy
    // that lives until linkPath is built.
    std::vector<char> writable(target.begin(), target.end());
    writable.push_back('\0');
    const char* base = basename(writable.data());
    if (base == nullptr)
    {
        report(LOG_WARNING, "basename(%s) returned NULL", target.c_str());
        return -1;
    }
    std::string linkPath = linkDirectory + "/" + base;
    // Without this check the remove below would delete the target itself.
    if (linkPath == target)
    {
        report(LOG_WARNING, "Target path(%s) matches symbolic link path(%s). Hence, symbolic link will not be created.",
               target.c_str(), linkPath.c_str());
        return -1;
    }
    if (remove(linkPath.c_str()) != 0 && errno != ENOENT)
    {
        report(LOG_WARNING, "remove(%s) completed with errno [%d]", linkPath.c_str(), errno);
        return -1;
    }
    if (symlink(target.c_str(), linkPath.c_str()) != 0 && errno != EEXIST)
    {
        report(LOG_WARNING, "symlink(%s, %s) completed with errno [%d]", target.c_str(), linkPath.c_str(), errno);
        return -1;
    }
    return 0;
}

// An existing log path is opened only when it is a regular file (or a link
// to one): a FIFO would hold the start in its open, a device take lines
// without end. Anything else sends that log's lines to syslog, said once.
bool usableLogFile(const std::string& path, const char* which)
{
    struct stat info
    {
    };
    // A path that stat cannot find counts as usable, since LogFile::open creates the file.
    if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
    {
        return true;
    }
    report(LOG_WARNING, "%s [%s] is not a regular file. Its lines go to syslog.", which, path.c_str());
    return false;
}

std::string lineText(int line)
{
    char text[5];
    std::snprintf(text, sizeof(text), line <= 99 ? "%03d" : "%d", line);
    return text;
}

// One line to the destination `type` names: 2 a file, 3 syslog.
void emit(Logger& logger, int type, std::string& tag, std::string& message, std::string& module, int line)
{
    // Both calls take logMutex, so the caller must not hold it. A type that is neither of the two
    // drops the line.
    if (type == FILE_LOG)
    {
        logger.logIntoFile(tag, message, module, line);
    }
    else if (type == SYSLOG_LOG)
    {
        logger.logIntoSyslog(tag, message, module, line);
    }
}
} // namespace

// The constructor must not log through this method: entering the initialisation of a static again
// from the same thread is undefined behaviour, which is why its failures go through report.
Logger* Logger::getInstance()
{
    // Made once, by whichever thread comes first; the others wait for it.
    static Logger* const instance = m_Instance = new Logger();
    return instance;
}

void Logger::loggerInit()
{
    getInstance();
}

Logger::Logger()
    : logMutex(), logLevel(LOG_LEVEL_WARNING), debugLogLevel(LOG_LEVEL_DISABLE), logType(SYSLOG_LOG),
      debugLogType(SYSLOG_LOG)
{
    kyvConfig* config = kyvConfig::getInstance();
    bool debugEnabled = config->getDebugLogSettings();
    debugLogFileName = config->getKYVDebugLogFileLocation();
    logFileName = config->getKYVLogFileLocation();
    std::string level = config->getKYVLoggingLevel();

    logType = equalsIgnoringCase(logFileName, "syslog") ? SYSLOG_LOG : FILE_LOG;
    debugLogType = equalsIgnoringCase(debugLogFileName, "syslog") ? SYSLOG_LOG : FILE_LOG;
    debugLogLevel = debugEnabled ? LOG_LEVEL_DEBUG : LOG_LEVEL_DISABLE;

    // The first word found wins, so a level holding both "error" and "info" counts as error; an
    // empty or unknown one counts as warning.
    if (containsIgnoringCase(level, "error"))
    {
        logLevel = LOG_LEVEL_ERROR;
    }
    else if (containsIgnoringCase(level, "warning"))
    {
        logLevel = LOG_LEVEL_WARNING;
    }
    else if (containsIgnoringCase(level, "info"))
    {
        logLevel = LOG_LEVEL_INFO;
    }
    else
    {
        logLevel = LOG_LEVEL_WARNING;
    }

    if (logType == FILE_LOG)
    {
        if (createDirectoryPath(logFileName, 0700) != 0)
        {
            int error = errno;
            report(LOG_ERR, "Failed to create directory path for KYV log file [%s]: %d - %s", logFileName.c_str(),
                   error, strerror(error));
            // The parent sees only the low eight bits of the status: -10 arrives as 246, and the
            // -11 below as 245.
            std::exit(-10);
        }
        if (createDirectoryPath(debugLogFileName, 0700) != 0)
        {
            int error = errno;
            report(LOG_ERR, "Failed to create directory path for KYV debug log file [%s]: %d - %s",
                   debugLogFileName.c_str(), error, strerror(error));
            std::exit(-11);
        }
        if (!usableLogFile(logFileName, "KYV log file"))
        {
            logType = SYSLOG_LOG;
        }
        else
        {
            logFileStream.open(logFileName);
        }
        // A failed open is not fatal: logType stays FILE_LOG, and LogFile::write drops lines while
        // no descriptor is open.
        if (logType == FILE_LOG && !logFileStream.is_open())
        {
            int error = errno;
            report(LOG_ERR, "Error opening KYV log file [%s]: %d - %s", logFileName.c_str(), error, strerror(error));
        }
    }
    if (debugLogType == FILE_LOG && debugEnabled && !usableLogFile(debugLogFileName, "KYV debug log file"))
    {
        debugLogType = SYSLOG_LOG;
    }
    if (debugLogType == FILE_LOG && debugEnabled)
    {
        debugLogFileStream.open(debugLogFileName);
        if (!debugLogFileStream.is_open())
        {
            int error = errno;
            report(LOG_ERR, "Error opening the KYV debug log file[%s]: %d - %s", debugLogFileName.c_str(), error,
                   strerror(error));
        }
    }

    std::string linkDirectory = kyvHostPath(kLinkDirectory);
    if (logType == FILE_LOG)
    {
        createSymbolicLink(logFileName, linkDirectory);
    }
    // With debug logging off the file may not exist; createSymbolicLink then returns without
    // making a link.
    if (debugLogType == FILE_LOG)
    {
        createSymbolicLink(debugLogFileName, linkDirectory);
    }
    std::string backupDirectory = kyvHostPath(kBackupDirectory);
    createSymbolicLink(backupDirectory, linkDirectory);

    // Nothing above takes the lock, and getInstance hands the object out only after the
    // constructor ends, so the mutex is ready before its first use.
    pthread_mutex_init(&logMutex, nullptr);
}

Logger::~Logger()
{
    logFileStream.close();
    if (enableDebug)
    {
        debugLogFileStream.close();
    }
    if (enableTelemetryLogging)
    {
        telemetryLogFileStream.close();
    }
    pthread_mutex_destroy(&logMutex);
}

void Logger::lock()
{
    pthread_mutex_lock(&logMutex);
}

void Logger::unlock()
{
    pthread_mutex_unlock(&logMutex);
}

// Has no level check, so these lines are written even after disableLog.
void Logger::always(std::string message, std::string module, int line)
{
    std::string tag = "[INFO]";
    emit(*this, logType, tag, message, module, line);
}

// A higher logLevel lets less through: errors need a value below 5, warnings below 4 and
// information below 3, so at 3 errors and warnings are written and information is not. The word in
// the tag matters too, since the writing functions choose the file and the syslog priority by it.
void Logger::error(std::string message, std::string module, int line)
{
    std::string tag = "[ERROR]  ";
    if (logLevel < 5)
    {
        emit(*this, logType, tag, message, module, line);
    }
}

void Logger::warning(std::string message, std::string module, int line)
{
    std::string tag = "[WARNING]";
    if (logLevel < 4)
    {
        emit(*this, logType, tag, message, module, line);
    }
}

void Logger::info(std::string message, std::string module, int line)
{
    std::string tag = "[INFO]   ";
    if (logLevel < 3)
    {
        emit(*this, logType, tag, message, module, line);
    }
}

// Follows debugLogLevel and debugLogType alone, so updateLogLevel, enaleLog and disableLog do not
// affect it.
void Logger::debug(std::string message, std::string module, int line)
{
    std::string tag = "[DEBUG]";
    if (debugLogLevel == 1)
    {
        emit(*this, debugLogType, tag, message, module, line);
    }
}

int Logger::getLoglevel()
{
    return logLevel;
}

int Logger::getDebugLoglevel()
{
    return debugLogLevel;
}

void Logger::updateLogLevel(LOG_LEVEL logLevelValue)
{
    logLevel = logLevelValue;
}

void Logger::enaleLog()
{
    logLevel = LOG_LEVEL_ENABLE;
}

void Logger::disableLog()
{
    logLevel = LOG_LEVEL_DISABLE;
}

void Logger::enableFileLogging()
{
    logType = FILE_LOG;
}

namespace
{
// A file line, as both the locked and the direct path write it.
std::string fileLineText(const std::string& tag, const std::string& message, const std::string& module, int line)
{
    return kyvUtils::getDateTime() + " " + tag + " " + lineText(line) + " " + module + ": " + message + "\n";
}

std::string syslogLineText(const std::string& tag, const std::string& message, const std::string& module, int line)
{
    return tag + " " + lineText(line) + " " + module + ": " + message + "\n";
}

int syslogPriority(const std::string& tag)
{
    if (tag.find("ERROR") != std::string::npos)
    {
        return LOG_ERR;
    }
    if (tag.find("WARNING") != std::string::npos)
    {
        return LOG_WARNING;
    }
    if (tag.find("DEBUG") != std::string::npos)
    {
        return LOG_DEBUG;
    }
    return LOG_INFO;
}

// Writes the whole text, as far as the file takes it.
void writeAll(int fd, const std::string& text)
{
    const char* next = text.data();
    std::size_t left = text.size();
    while (left > 0)
    {
        ssize_t written = write(fd, next, left);
        if (written < 0 && errno == EINTR)
        {
            continue;
        }
        // Any other failure, such as a full disk, ends the loop and the rest of the text is
        // dropped.
        if (written <= 0)
        {
            break;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Appends one text to a file with plain writes, without the logger's own
// descriptor.
void appendDirectly(const std::string& path, const std::string& text)
{
    // There is no O_CREAT, so a missing file loses the text. O_NONBLOCK keeps the open from
    // hanging on a FIFO, and O_APPEND puts the text at the end even while the logger's own
    // descriptor writes to the same file.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        return;
    }
    writeAll(fd, text);
    close(fd);
}
} // namespace

// Closes the previous descriptor first, so reopening leaks none. O_APPEND without O_TRUNC keeps
// the lines of an earlier run.
bool Logger::LogFile::open(const std::string& path)
{
    close();
    // Made as an output file stream makes it: readable and writable by all
    // that the umask allows.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    return fd >= 0;
}

void Logger::LogFile::close()
{
    if (fd >= 0)
    {
        ::close(fd);
        // Marks the object as closed, so a second close cannot hit a descriptor number that has
        // since been given to another file.
        fd = -1;
    }
}

void Logger::LogFile::write(const std::string& text)
{
    if (fd >= 0)
    {
        writeAll(fd, text);
    }
}

void Logger::logIntoFile(std::string& tag, std::string& message, std::string& module, int line)
{
    lock();
    writeFileLine(tag, message, module, line);
    unlock();
}

void Logger::logIntoSyslog(std::string& tag, std::string& message, std::string& module, int line)
{
    lock();
    writeSyslogLine(tag, message, module, line);
    unlock();
}

// Expects logMutex to be held. The tag picks the file: DEBUG goes to the debug log, ERROR, WARNING
// and INFO to the main one, and a tag with none of these words writes nothing.
void Logger::writeFileLine(const std::string& tag, const std::string& message, const std::string& module, int line)
{
    LogFile* stream = nullptr;
    if (tag.find("DEBUG") != std::string::npos)
    {
        stream = &debugLogFileStream;
    }
    else if (tag.find("ERROR") != std::string::npos || tag.find("WARNING") != std::string::npos ||
             tag.find("INFO") != std::string::npos)
    {
        stream = &logFileStream;
    }
    if (stream != nullptr)
    {
        stream->write(fileLineText(tag, message, module, line));
    }
}

// Touches no stream or setting of the logger, which lets logWithoutWaiting call it without the
// lock.
void Logger::writeSyslogLine(const std::string& tag, const std::string& message, const std::string& module, int line)
{
    kyvSyslog(syslogPriority(tag), syslogLineText(tag, message, module, line).c_str());
}

void Logger::logWithoutWaiting(LOG_LEVEL level, std::string message, std::string module, int line)
{
    // Every level but LOG_LEVEL_DEBUG is treated as an error, with the same limit, tag and
    // destination as error().
    bool debugLine = level == LOG_LEVEL_DEBUG;
    if (debugLine ? debugLogLevel != 1 : logLevel >= 5)
    {
        return;
    }
    std::string tag = debugLine ? "[DEBUG]" : "[ERROR]  ";
    int type = debugLine ? debugLogType : logType;
    if (type != FILE_LOG && type != SYSLOG_LOG)
    {
        return;
    }
    // trylock returns at once, where lock would wait for ever if this thread had interrupted the
    // holder.
    if (pthread_mutex_trylock(&logMutex) == 0)
    {
        if (type == FILE_LOG)
        {
            writeFileLine(tag, message, module, line);
        }
        else
        {
            writeSyslogLine(tag, message, module, line);
        }
        unlock();
        return;
    }
    // The lock is held, perhaps by the very code that was interrupted: the
    // same text goes out without it, past the streams' buffers.
    if (type == FILE_LOG)
    {
        appendDirectly(debugLine ? debugLogFileName : logFileName, fileLineText(tag, message, module, line));
    }
    else
    {
        writeSyslogLine(tag, message, module, line);
    }
}

// A missing file counts as size 0 and is left alone; at exactly 500000000 bytes the backup is
// made.
void Logger::isFileExceeded(std::string path)
{
    long long size = 0;
    {
        std::ifstream file(path, std::ios::in | std::ios::binary);
        if (file.is_open())
        {
            file.seekg(0, std::ios::end);
            size = static_cast<long long>(file.tellg());
        }
    }
    if (size < kBackupThreshold)
    {
        return;
    }
    std::string time = kyvUtils::getDateTime();
    std::string backupDirectory = kyvHostPath(kBackupDirectory);
    struct stat info
    {
    };
    if (stat(backupDirectory.c_str(), &info) != 0)
    {
        // The directory itself is the last component made, so it is named
        // as a directory of a file inside it.
        std::string insideBackup = backupDirectory + "/";
        createDirectoryPath(insideBackup, 0700);
        std::string linkDirectory = kyvHostPath(kLinkDirectory);
        createSymbolicLink(backupDirectory, linkDirectory);
    }
    std::size_t lastSeparator = path.find_last_of("/\\");
    std::string base = lastSeparator == std::string::npos ? path : path.substr(lastSeparator + 1);
    std::string backupName = backupDirectory + "/" + base;
    // Adds the first four characters of the time, each after an underscore: if it starts with
    // "2031", "kyv.log" becomes "kyv.log_2_0_3_1". A backup of the same name is overwritten.
    for (std::size_t i = 0; i < 4 && i < time.size(); ++i)
    {
        backupName += "_";
        backupName += time[i];
    }
    bool copied = false;
    {
        std::ifstream source(path, std::ios::binary);
        std::ofstream backup(backupName, std::ios::binary | std::ios::trunc);
        if (source.is_open() && backup.is_open())
        {
            backup << source.rdbuf();
            backup.flush();
            // The flush comes first so that a late write error shows in good(). The size may be
            // exceeded, since the log can grow while it is copied, but a shorter copy is refused.
            copied = backup.good() && static_cast<long long>(backup.tellp()) >= size;
        }
    }
    if (!copied)
    {
        // Without its copy the log is kept whole, however large.
        int error = errno;
        report(LOG_ERR, "Unable to back up the KYV log file [%s] to [%s]: %d - %s. The log is kept.", path.c_str(),
               backupName.c_str(), error, strerror(error));
        return;
    }
    // Any path other than logFileName is taken as the debug log, so the caller passes one of the
    // two names.
    if (path == logFileName)
    {
        // The descriptor is closed first, as it would otherwise keep writing to the deleted file;
        // the open then creates an empty one under the same name, so a symbolic link to it still
        // leads to the log.
        logFileStream.close();
        remove(logFileName.c_str());
        logFileStream.open(logFileName);
    }
    else
    {
        debugLogFileStream.close();
        remove(debugLogFileName.c_str());
        debugLogFileStream.open(debugLogFileName);
    }
}

} // namespace CPlusPlusLogging
