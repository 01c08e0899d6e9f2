#pragma once

#include <mutex>
#include <string>

// Guards the three values of platformCheck inside its getters.
extern std::recursive_mutex platformCheckLock;

// Facts of the installation: the payload directory "/opt/qel/kyv", the
// start-up file directory "/var/tmp/qel" (neither ends in a slash; they are
// host paths, so a file under them is opened through kyvHostPath) and the
// server's system manufacturer from the SMBIOS system record. Reports go
// straight to syslog, never through the logger, since the daemon sets these
// before its logger exists. The getters set the values themselves when asked
// first.
class platformCheck
{
public:
    // Reads the manufacturer from SMBIOS (leaving the table open), then sets
    // both paths, whatever SMBIOS did. Takes no lock: main calls it before
    // any thread exists, and the getters call it under platformCheckLock.
    static void setDirectoryPath();

    // A copy of the manufacturer; while it is still empty every call tries
    // SMBIOS again.
    static std::string getCardManufacturer();
    static std::string getStartupFilePath();
    static std::string getDirectoryPath();

private:
    static std::string& payloadPath()
    {
        static std::string _payloadPath;
        return _payloadPath;
    }
    static std::string& kyvStartupFile()
    {
        static std::string _kyvStartupFile;
        return _kyvStartupFile;
    }
    static std::string& cardManufacturer()
    {
        static std::string _cardManufacturer;
        return _cardManufacturer;
    }

    static std::string initialisedCopy(std::string& (*value)());
};
