/*
 * Reads the host's family and manufacturer from the first SMBIOS type 1 record and serves them
 * from static strings afterwards. initializeSMBIOS has to succeed before the first getter call,
 * because that call marks the facts as cached whatever the read gave, and later getter calls do
 * not read again. In a client build nothing is read.
 */
#include "common/kyvLog.h"
#include "common/kyvMutexLocker.h"
#include "common/kyvUtils.h"

#ifndef KYV_CLIENT_BUILD
#include "platform/smbios.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#endif

namespace
{
[[maybe_unused]] constexpr const char kTag[] = "KYV_UTILS";
}

bool kyvUtils::smbiosVmwareInit = false;
std::mutex kyvUtils::systemInformationMutex;
std::atomic<bool> kyvUtils::systemInformationCached{false};

void kyvUtils::initializeSMBIOS()
{
#ifndef KYV_CLIENT_BUILD
    if (SmBiosInit() == 0)
    {
        smbiosVmwareInit = true;
        KYV_LOG_DEBUG(kTag, "SMBIOS table initiated");
    }
    else
    {
        int error = errno;
        KYV_LOG_DEBUG(kTag, "Error starting SMBIOS table, Error : %d , Reason : %s", error, std::strerror(error));
    }
#endif
}

void kyvUtils::setSystemInformation()
{
    platformFamily.clear();
#ifndef KYV_CLIENT_BUILD
    if (!smbiosVmwareInit)
    {
        KYV_LOG_WARNING(kTag,
                        "SMBIOS module could not be initialized. Hence, KYV system information will not be populated.");
        return;
    }
    void* records = nullptr;
    int count = 0;
    if (getSmbiosRecordsByType(1, &records, &count) != 0)
    {
        KYV_LOG_DEBUG(kTag, "Could not retrieve system information from SMBIOS table.");
    }
    if (records != nullptr)
    {
        // The record block can be there with a count of zero, so the count guards the access to
        // the first record while the release below depends on the pointer alone.
        if (count != 0)
        {
            const DmiSystemInfo& first = static_cast<const DmiSystemInfo*>(records)[0];
            platformFamily = first.family;
            KYV_LOG_DEBUG(kTag, "platformFamily is [%s]", platformFamily.c_str());
            systemManufacturer = first.manufacturer;
            KYV_LOG_DEBUG(kTag, "System Manufacturer is [%s]", systemManufacturer.c_str());
        }
        std::free(records);
    }
#endif
}

namespace
{
// Both getters share one read: the first call of either reads both facts.
void readSystemInformationOnce()
{
    if (kyvUtils::systemInformationCached.load())
    {
        return;
    }
    kyvMutexLocker<std::mutex> holder(kyvUtils::systemInformationMutex);
    // A thread that waited for the lock may find the read already done, so the flag is checked
    // again.
    if (!kyvUtils::systemInformationCached.load())
    {
        kyvUtils::setSystemInformation();
        // The flag is raised after the strings are written, so a thread that sees it without the
        // lock also sees finished strings.
        kyvUtils::systemInformationCached.exchange(true);
    }
}
} // namespace

std::string kyvUtils::getPlatformFamily()
{
    readSystemInformationOnce();
    return platformFamily;
}

std::string kyvUtils::getSystemManufacturer()
{
    readSystemInformationOnce();
    return systemManufacturer;
}
