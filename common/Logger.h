#pragma once

#include <pthread.h>
#include <string>

namespace CPlusPlusLogging
{

enum LOG_LEVEL
{
    LOG_LEVEL_DEBUG = 1,
    LOG_LEVEL_INFO = 2,
    LOG_LEVEL_WARNING = 3,
    LOG_LEVEL_ERROR = 4,
    LOG_LEVEL_ENABLE = 6,
    LOG_LEVEL_DISABLE = 12,
};

enum LOG_TYPE
{
    FILE_LOG = 2,
    SYSLOG_LOG = 3,
};

// The one log of a process. Main lines go to the log file or syslog, debug
// lines to the debug log file or syslog, as the configuration says when the
// instance is made. One mutex serialises every line.
class Logger
{
public:
    static Logger* getInstance();
    static void loggerInit();

    void always(std::string message, std::string module, int line);
    void error(std::string message, std::string module, int line);
    void warning(std::string message, std::string module, int line);
    void info(std::string message, std::string module, int line);
    void debug(std::string message, std::string module, int line);

    int getLoglevel();
    int getDebugLoglevel();

    void updateLogLevel(LOG_LEVEL logLevelValue);
    void enaleLog();
    void disableLog();
    void enableFileLogging();

    void lock();
    void unlock();

    void logIntoFile(std::string& tag, std::string& message, std::string& module, int line);
    void logIntoSyslog(std::string& tag, std::string& message, std::string& module, int line);

    // For a signal handler, which may have interrupted a line being written
    // (on its own thread or another): the same line as error() or debug()
    // (`level` LOG_LEVEL_ERROR or LOG_LEVEL_DEBUG), written under the lock
    // when it is free and straight to the log file or syslog when it is not.
    // Never waits for the lock.
    void logWithoutWaiting(LOG_LEVEL level, std::string message, std::string module, int line);

    // Size check and monthly backup of one log file; the caller holds the lock.
    void isFileExceeded(std::string path);

    ~Logger();

    static Logger* m_Instance;
    static bool enableDebug;
    static bool enableTelemetryLogging;

private:
    Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // One line to its destination; the caller holds the lock.
    void writeFileLine(const std::string& tag, const std::string& message, const std::string& module, int line);
    void writeSyslogLine(const std::string& tag, const std::string& message, const std::string& module, int line);

    // A log file open for appending, close-on-exec: the host tools the
    // daemon runs, and whatever they leave running, hold none of it. Each
    // text goes out whole at once, unbuffered.
    class LogFile
    {
    public:
        LogFile() = default;
        ~LogFile() { close(); }
        LogFile(const LogFile&) = delete;
        LogFile& operator=(const LogFile&) = delete;

        // Opens (creating) the file at `path`; false, with errno set, when
        // it cannot. An open file is closed first.
        bool open(const std::string& path);
        bool is_open() const { return fd >= 0; }
        void close();
        void write(const std::string& text);

    private:
        int fd = -1;
    };

    LogFile logFileStream;
    LogFile debugLogFileStream;
    LogFile telemetryLogFileStream;
    std::string debugLogFileName;
    std::string logFileName;
    std::string telemetryLogFileName;
    pthread_mutex_t logMutex;
    int logLevel;
    int debugLogLevel;
    int logType;
    int debugLogType;
};

} // namespace CPlusPlusLogging
