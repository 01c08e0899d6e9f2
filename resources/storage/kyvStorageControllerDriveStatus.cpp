// Drive manufacturer and drive status of the generic controller: the maker
// tag of the ATA vendor log, and the state and health judged from the
// drive's wear, temperature and error or exception logs.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/scsi_info.h"
#include "resources/storage/storage_utils.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
// judge() compares with >=, so a wear of 95 already warns and 94 does not. A wear that was not
// read stays at -1 and cannot reach the limit.
constexpr int kWearThreshold = 95;

// Event texts are cut at 255 characters.
void setEventInfo(kyvDiskInfo& disk, const char* format, ...) __attribute__((format(printf, 2, 3)));
void setEventInfo(kyvDiskInfo& disk, const char* format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    disk.setEventInfoString(text);
}

// State and health are set as a pair here, so a record does not keep the health of an earlier
// verdict beside a new state.
void setStatus(kyvDiskInfo& disk, KYV_RESOURCE_STATE state, KYV_RESOURCE_HEALTH health)
{
    disk.setState(state);
    disk.setHealth(health);
}

// Tells a drive that refuses a page from a read that merely failed. readAtaStatus() clears the
// record's page flag only for a refusal, so later calls skip that page, while after another
// failure the page is asked for again.
bool pageUnsupported(int result)
{
    return result == kyvScsiInfo::SCSI_RESULT_ABORTED || result == kyvScsiInfo::SCSI_RESULT_ILLEGAL_REQUEST;
}

// One reading's values as the log lines name them.
struct Reading
{
    // Wear in percent; -1 while unread, and for a medium other than SSD.
    int W = -1;
    // Current temperature in degrees C, -1 while unread. It may be set without M, and is then only
    // reported.
    int T = -1;
    // Maximum operating temperature in degrees C, -1 while unread.
    int M = -1;
    // Count of reported errors. A negative value means that the error or exceptions log could not
    // be read, which judge() treats as a failed drive.
    int H = 0;
    // Both temperatures read, so they may be compared.
    bool temperatureComplete = false;
};

// The verdict shared by both protocols once H is known.
void judge(kyvDiskInfo& disk, const Reading& r, bool withTemperatures, const char* unreadable)
{
    // Tested first, so a drive whose log cannot be read is failed and critical whatever its wear
    // and temperature say.
    if (r.H < 0)
    {
        disk.setEventInfoString(unreadable);
        setStatus(disk, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL);
        return;
    }
    // One sign is enough. With W=10 and H=0, T=71 against M=70 warns, while T=70 does not. Without
    // temperatureComplete, a lone T=40 would be compared with the unread M=-1 and would warn on a
    // cool drive.
    if (r.H > 0 || r.W >= kWearThreshold || (r.temperatureComplete && r.T > r.M))
    {
        setStatus(disk, KYV_STATE_PREDICTIVE_FAILURE, KYV_HEALTH_WARNING);
        // ATA passes temperatureComplete here, so its text leaves out temperatures it does not
        // have. SAS passes true, so its text can show -1 for an unread one.
        if (withTemperatures)
        {
            setEventInfo(disk,
                         "[SSD Wear percentage (%d); Threshold (%d)], [Current Temp (%d C); Max Operating Temperature "
                         "(%d C)], [%d errors reported in Summary SMART error log / Informational Exceptions log "
                         "page.]",
                         r.W, kWearThreshold, r.T, r.M, r.H);
        }
        else
        {
            setEventInfo(disk,
                         "[SSD Wear percentage (%d); Threshold (%d)], [%d errors reported in Summary SMART error log "
                         "/ Informational Exceptions log page.]",
                         r.W, kWearThreshold, r.H);
        }
        return;
    }
    // Clears the text of an earlier verdict; otherwise a drive that is well again would still
    // carry its old warning.
    disk.setEventInfoString(std::string());
    setStatus(disk, KYV_STATE_RUNNING, KYV_HEALTH_OK);
}

// Must run after judge(), since it prints the state and health that judge() stored in the record
// beside the raw readings.
void logStatus(const char* kind, const kyvDiskInfo& disk, const Reading& r)
{
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: %s Disk Status: %s %s [S=%s; H=%s] (H=%d, T=%d, M=%d, W=%d)",
                  disk.getOSSCSILink().c_str(), kind, disk.getOSDeviceName().c_str(), disk.getMediaType().c_str(),
                  kyvResourceStateName(disk.getState()), kyvResourceHealthName(disk.getHealth()), r.H, r.T, r.M, r.W);
}

// Collects wear, temperature and error count into one Reading, then lets judge() decide. Wear and
// temperature are optional: when they fail, the defaults stand or the failure is logged, and the
// verdict still follows. Only the error count can fail the drive by being unreadable.
void readAtaStatus(kyvDiskInfo& disk, int fd)
{
    // The local copy owns the characters that name points to, so it has to live as long as the log
    // calls below.
    const std::string link = disk.getOSSCSILink();
    const char* name = link.c_str();
    Reading r;
    if (disk.getMediaType() == "SSD")
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "diskInfo.getIfSSDWearPageSupported() is %d",
                      disk.getIfSSDWearPageSupported() ? 1 : 0);
        if (disk.getIfSSDWearPageSupported())
        {
            r.W = get_sata_ssd_wear(fd);
            if (pageUnsupported(r.W))
            {
                KYV_LOG_WARNING(KYV_STOR_CTLR_TAG,
                                "%s: The SSD Statistics Page(07h) is not supported by Device Statistics Log(04h)",
                                name);
                disk.setIfSSDWearPageSupported(false);
            }
            else if (r.W < 0)
            {
                KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Failed to determine ATA SSD wear [%d].", name, r.W);
            }
        }
    }

    // Bits 9 to 15 of the major version word: 0200h passes, 01FFh gives 0 and skips the
    // temperature query. The second condition drops drives that refused the page on an earlier
    // call.
    if ((static_cast<unsigned>(disk.getATAMajorRevision()) & 0xFE00u) != 0 && disk.getIfTempPageSupported())
    {
        // Filled by get_sata_temp() through the reference and owned by this block. The one free()
        // below serves all three outcomes, as freeing a null pointer does nothing.
        char* page = nullptr;
        unsigned length = 0;
        const int result = get_sata_temp(fd, page, length);
        if (pageUnsupported(result))
        {
            KYV_LOG_WARNING(KYV_STOR_CTLR_TAG,
                            "%s: The Temperature Statistics Page(05h) is not supported by Device Statistics Log(04h)",
                            name);
            disk.setIfTempPageSupported(false);
        }
        else if (result != 0)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Failed to retrieve ATA temp. (%d)", name, result);
        }
        else
        {
            // The log line reads up to b[95], so at least 96 bytes are needed. A shorter page is
            // just not logged here; the parsers below get its length and judge for themselves.
            if (page != nullptr && length > 95)
            {
                const auto* b = reinterpret_cast<const unsigned char*>(page);
                KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                              "%s: ATA Temperature Info: [Rev=0x%02x%02x, Page=0x%02x, CT=0x%02x, Flags=0x%02x, "
                              "MT=0x%02x, Flags=0x%02x]",
                              name, b[1], b[0], b[2], b[8], b[15], b[88], b[95]);
            }
            // Parsed into locals first, so that T and M are stored together or not at all. If only
            // the current temperature parses, both stay at -1 and no comparison is made.
            int current = -1;
            int maximum = -1;
            if (sata_parse_current(page, length, &current) && sata_parse_mcot(page, length, &maximum))
            {
                r.T = current;
                r.M = maximum;
                r.temperatureComplete = true;
            }
            else
            {
                KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Failed to read ATA temp values from log page. ", name);
            }
        }
        std::free(page);
    }

    // Read whatever became of wear and temperature, because judge() needs H for its first
    // decision.
    r.H = get_sata_health(fd);
    judge(disk, r, r.temperatureComplete, "Failed to read Summary SMART Error Log from disk drive.");
    logStatus("ATA", disk, r);
}

// The SAS counterpart of readAtaStatus(), with the same Reading and the same judge(). It keeps no
// page flags, so each call asks the drive for its pages anew, and it has a second source for the
// current temperature.
void readSasStatus(kyvDiskInfo& disk, int fd)
{
    const std::string link = disk.getOSSCSILink();
    const char* name = link.c_str();
    Reading r;
    if (disk.getMediaType() == "SSD")
    {
        // -1 is a drive answering another page: not read, not worn.
        r.W = get_sas_ssd_wear(fd);
        if (r.W < 0)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Failed to determine SAS SSD wear [%d].", name, r.W);
        }
    }

    unsigned length = 0;
    unsigned char* page = get_sas_temp(fd, &length);
    if (page != nullptr)
    {
        // A reference temperature of 0 or FFh is not one: no comparison then.
        bool currentRead = false;
        bool maximumRead = false;
        const int current = sas_parse_current(page, length, &currentRead);
        const int maximum = sas_parse_mcot(page, length, &maximumRead);
        // The parser's flag decides, not the number it returned, so a value that was not read
        // shows as -1 in the text and the log.
        r.T = currentRead ? current : -1;
        r.M = maximumRead ? maximum : -1;
        r.temperatureComplete = currentRead && maximumRead;
        std::free(page);
    }
    else
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Failed to determine SAS temp. Looking up unit temp.", name);
        // This source gives no maximum, so temperatureComplete stays false: the value is reported
        // but cannot cause a warning.
        r.T = get_unit_temp(fd);
    }

    r.H = get_sas_health(fd);
    judge(disk, r, true, "Failed to read Informational Exceptions log page from disk drive.");
    logStatus("SAS", disk, r);
}
} // namespace

// Looks up the vendor text by SCSI link and writes it trimmed, unless the ATA vendor log carries a
// known tag. A text the caller already holds in manufacturer is replaced only by the tag's maker;
// the trimmed vendor text goes into an empty one. If nothing is found, manufacturer stays empty
// and only a log line tells.
void kyvStorageController::discoverPhysicalDiskManufacturer(kyvDiskInfo disk, std::string& manufacturer)
{
    const std::string link = disk.getOSSCSILink();
    char* vendor = get_DiskVendor(link.c_str());
    if (vendor != nullptr)
    {
        if (std::strstr(vendor, "ATA") != nullptr)
        {
            char log[4096];
            unsigned length = 0;
            // The tag takes bytes 24 to 27, hence the minimum length of 28. The tests run left to
            // right, so the buffer is compared only after a successful read that was long enough.
            if (get_sata_log_vpd_pgD0(disk.getOSSGHandle(), log, &length) == 0 && length >= 28 &&
                std::memcmp(log + 24, "QVD0", 4) == 0)
            {
                manufacturer = "QEL";
            }
        }
        if (manufacturer.empty())
        {
            kyvUtils utils;
            utils.trimLeadingTrailingSpaces(vendor, manufacturer);
        }
        // Released only here, since the trimming above still reads it.
        std::free(vendor);
    }
    if (manufacturer.empty())
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Unable to fetch manufacturer name for scsi device : %s", link.c_str());
    }
}

// Finds a descriptor, checks that the same drive still sits behind the link, then hands over to
// the reader for its protocol. The return value is 0 on each path; callers learn the outcome from
// the state, health and event text in the record.
int kyvStorageController::discoverPhysicalDiskStatus(kyvDiskInfo& disk)
{
    const std::string link = disk.getOSSCSILink();
    const char* name = link.c_str();
    int fd = disk.getOSSGHandle();
    // Holds only a descriptor opened by this call, so the end of the function can close that one
    // and leave the record's own handle open.
    int opened = -1;
    if (fd < 0)
    {
        std::string path;
        if (!kyvGenericNodePath(name, path))
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Unable to find scsi generic device. Marking disk as offline.", name);
            setEventInfo(disk, "SCSI generic device for SCSI link %s not available.", name);
            setStatus(disk, KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL);
            return 0;
        }
        opened = kyvOpenDriveNode(path);
        if (opened < 0)
        {
            // Saved at once, because the logging and text calls below may change errno.
            const int error = errno;
            // These two errors say that no device is behind the node, so the drive is offline.
            // Another error, such as EACCES, leaves a device that cannot be used, so the drive is
            // failed.
            const bool gone = error == ENXIO || error == ENODEV;
            if (gone)
            {
                KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Unable to open %s: (%d %d). Marking disk as offline.", name,
                              path.c_str(), -1, error);
            }
            else
            {
                KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Unable to open %s: (%d %d). Marking disk as failed.", name,
                              path.c_str(), -1, error);
            }
            setStatus(disk, gone ? KYV_STATE_OFFLINE : KYV_STATE_FAILED, KYV_HEALTH_CRITICAL);
            setEventInfo(disk, "Unable to open SCSI generic device %s (SCSI link: %s). Error number: %d.", path.c_str(),
                         name, error);
            SASResourceManager::invalidateInventoryCache();
            return 0;
        }
        fd = opened;
    }

    // Guards against a drive swapped behind an unchanged link. If sysfs gives no serial number,
    // the check is skipped and the status is read as usual.
    char* text = get_unit_sn_from_sysfs_vpd_pg80(name);
    bool serialChanged = false;
    if (text != nullptr)
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Disk serialnum from sysfs VPD page 80: %s", name, text);
        // Trimmed so that padding around the number does not pass for a change of drive.
        const std::string serial = trim_surrounding_whitespace(text);
        std::free(text);
        if (serial != disk.getSerialNumber())
        {
            // Set so that the protocol step is skipped: its verdict would describe the new drive
            // and overwrite the offline state of this record.
            serialChanged = true;
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Detected change in disk serial number: [%s, %s].", name,
                          serial.c_str(), disk.getSerialNumber().c_str());
            setEventInfo(disk,
                         "Detected change in disk serial number (Current serial number: %s; Last known serial number: "
                         "%s).",
                         serial.c_str(), disk.getSerialNumber().c_str());
            setStatus(disk, KYV_STATE_OFFLINE, KYV_HEALTH_CRITICAL);
            SASResourceManager::invalidateInventoryCache();
        }
    }

    if (!serialChanged)
    {
        const std::string protocol = disk.getProtocol();
        if (protocol == "SATA" || protocol == "ATA")
        {
            readAtaStatus(disk, fd);
        }
        else if (protocol == "SAS")
        {
            readSasStatus(disk, fd);
        }
        else if (protocol.empty())
        {
            // No protocol at all counts as a failed drive, whereas a named one that has no reader
            // here gives the unknown state below.
            disk.setEventInfoString("Unable to determine the transport protocol of the disk drive.");
            setStatus(disk, KYV_STATE_FAILED, KYV_HEALTH_CRITICAL);
        }
        else
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Unknown disk protocol [%s]", name, protocol.c_str());
            setEventInfo(disk, "Unknown transport protocol (%s) for disk drive. (SCSI link: %s)", protocol.c_str(),
                         name);
            setStatus(disk, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN);
        }
    }

    if (opened >= 0)
    {
        close(opened);
    }
    return 0;
}
