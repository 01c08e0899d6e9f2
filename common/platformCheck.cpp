/*
 * Hands out copies of the system manufacturer and two fixed paths, filled in on first use. A
 * getter that finds its own value empty runs the whole fill under the lock. The paths are set even
 * when SMBIOS fails, but the manufacturer can stay empty, and then its getter tries the read again
 * on the next call.
 */
#include "common/platformCheck.h"

#include "common/kyvMutexLocker.h"

#ifndef KYV_CLIENT_BUILD
#include "common/kyvSyslog.h"
#include "platform/smbios.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <syslog.h>
#endif

std::recursive_mutex platformCheckLock;

void platformCheck::setDirectoryPath()
{
#ifndef KYV_CLIENT_BUILD
    if (SmBiosInit() != 0)
    {
        int error = errno;
        char text[256];
        std::snprintf(text, sizeof(text), "Error starting SMBIOS table, Error : %d , Reason : %s", error,
                      std::strerror(error));
        kyvSyslog(LOG_INFO, text);
    }
    else
    {
        void* records = nullptr;
        int count = 0;
        if (getSmbiosRecordsByType(1, &records, &count) != 0)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "Unable to fetch smbios type %d record", 1);
            kyvSyslog(LOG_WARNING, text);
        }
        if (records != nullptr)
        {
            if (count != 0)
            {
                cardManufacturer() = static_cast<const DmiSystemInfo*>(records)[0].manufacturer;
            }
            std::free(records);
        }
    }
#endif
    payloadPath() = "/opt/qel/kyv";
    kyvStartupFile() = "/var/tmp/qel";
}

// Takes an accessor rather than a string, so the stored value is first touched with the lock held.
// The returned copy is also made before the lock is released.
std::string platformCheck::initialisedCopy(std::string& (*value)())
{
    kyvMutexLocker<std::recursive_mutex> holder(platformCheckLock);
    if (value().empty())
    {
        setDirectoryPath();
    }
    return value();
}

std::string platformCheck::getCardManufacturer()
{
    return initialisedCopy(&platformCheck::cardManufacturer);
}

std::string platformCheck::getStartupFilePath()
{
    return initialisedCopy(&platformCheck::kyvStartupFile);
}

std::string platformCheck::getDirectoryPath()
{
    return initialisedCopy(&platformCheck::payloadPath);
}
