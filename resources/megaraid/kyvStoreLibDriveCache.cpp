// The drive cache of kyvStoreLibInterface: every controller's physical
// drives, with serial numbers and vendor names completed through the
// library's SCSI pass-through where the drive information lacks them.
#include "common/kyvLog.h"
#include "resources/megaraid/kyvStoreLibDecoders.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/storage/scsi_info.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace
{
constexpr const char kTag[] = "LSI_INTERF";
constexpr std::uint32_t kRetryLimit = 2; // a count above it stops the reads
// The largest value that the two length bytes of the inquiry command can carry.
constexpr std::uint32_t kMaxVpdTransfer = 65535;
constexpr std::uint32_t kAtaLogLength = 512;
constexpr int kLogAddressD0 = 0xD0;
constexpr std::uint8_t kInquiryOpcode = 0x12;
constexpr std::uint8_t kInquiryEvpd = 0x01;
constexpr std::uint8_t kAtaPassThrough16[] = {0x85, 0x08, 0x0E, 0x00, 0x00, 0x00, 0x01, 0x00,
                                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2F, 0x00};
// The position in kAtaPassThrough16 that is replaced for each request.
constexpr std::size_t kAtaLogAddressAt = 8;

using Controller = std::pair<const unsigned int, unsigned int>;

// The first drive of the controller's previous list that `same` accepts.
template <typename Same>
const kyvStoreLibInterface::PD_INFO* previousDrive(const kyvStoreLibInterface::PdInfoMap& prevMap,
                                                   const Controller& controller, Same same)
{
    // Searched by controller id, not by index, so a controller that moved to another place in the
    // list still finds its earlier drives. The pointer returned leads into prevMap and is good
    // only while that map stays unchanged.
    auto list = prevMap.find(controller.second);
    if (list == prevMap.end())
    {
        return nullptr;
    }
    auto found = std::find_if(list->second.begin(), list->second.end(), same);
    return found != list->second.end() ? &*found : nullptr;
}

// Turns a failed allocation into false, so that one drive's read can be given up without an
// exception leaving the cache build. Data bytes that the library does not write read as 0.
bool allocate(std::vector<unsigned char>& buffer, std::size_t size)
{
    try
    {
        buffer.assign(size, 0);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace

// The buffer is laid out as the header followed by the data area, and the callers decode the
// answer from the same buffer. It must hold at least the header; both callers size it as the
// header plus `transfer`.
std::uint32_t kyvStoreLibInterface::sendPassThrough(int deviceId, const std::uint8_t* cdb, std::uint8_t cdbLength,
                                                    std::vector<unsigned char>& buffer, std::uint32_t transfer)
{
    _MR_PASSTHRU_HDR header = {};
    header.deviceId = static_cast<std::uint16_t>(deviceId);
    header.targetFlag = kMrPassThroughTargetFlag;
    header.lun = kMrPassThroughLun;
    header.direction = kMrPassThroughDirection;
    header.transferAt = kMrPassThroughTransferAt;
    header.cdbLength = cdbLength;
    std::memcpy(header.cdb, cdb, std::min<std::size_t>(cdbLength, sizeof(header.cdb)));
    header.transferLength = transfer;
    std::memcpy(buffer.data(), &header, sizeof(header));
    return sendControllerCommand(kSlCmdTypePassThrough, kSlCmdScsiPassThrough, header.deviceId, buffer.data(),
                                 static_cast<std::uint32_t>(buffer.size()));
}

// Returns 0 on success, -1 without memory, otherwise the library's status or the drive's SCSI
// status. `length` is the room in `out` on entry and the bytes copied on success; a bad SCSI
// status sets it to 0, while the two earlier failures leave it alone.
int kyvStoreLibInterface::fireSCSIVPDInquiry(int deviceId, int page, unsigned char* out, unsigned int& length)
{
    std::uint32_t requested = std::min<std::uint32_t>(length, kMaxVpdTransfer);
    std::vector<unsigned char> buffer;
    if (!allocate(buffer, sizeof(_MR_PASSTHRU_HDR) + requested))
    {
        KYV_LOG_DEBUG(kTag, "Out of memory for SCSI VPD inquiry!");
        return -1;
    }
    // The length is split high byte first: 512 goes out as 0x02, 0x00 and 255 as 0x00, 0xFF.
    const std::uint8_t cdb[] = {kInquiryOpcode,
                                kInquiryEvpd,
                                static_cast<std::uint8_t>(page),
                                static_cast<std::uint8_t>(requested >> 8),
                                static_cast<std::uint8_t>(requested & 0xFF),
                                0x00};
    std::uint32_t status = sendPassThrough(deviceId, cdb, sizeof(cdb), buffer, requested);
    if (status != kSlStatusOk)
    {
        KYV_LOG_DEBUG(kTag, "ProcessLibCommandCall failed!! retVal 0x%X\n", status);
        return static_cast<int>(status);
    }
    kyvPassThroughReply reply = kyvDecodePassThroughReply(buffer.data(), buffer.size(), requested);
    if (reply.scsiStatus == kyvScsiInfo::SCSI_STATUS_SUCCESS)
    {
        // Fits into `out`: the decoder keeps reply.length within `requested`, which is itself no
        // more than the caller's length.
        std::memcpy(out, reply.data, reply.length);
        length = reply.length;
        return 0;
    }
    KYV_LOG_DEBUG(kTag, "ProcessLibCommandCall completed with SCSI status [0x%X].\n",
                  static_cast<unsigned>(reply.scsiStatus));
    length = 0;
    return reply.scsiStatus;
}

// Returns 1 on success and 0 otherwise, the reverse of fireSCSIVPDInquiry. `length` carries the
// room in `out` on entry and the bytes copied on success.
int kyvStoreLibInterface::FireATAReadLogExt(int deviceId, int logAddress, char* out, unsigned int* length)
{
    std::vector<unsigned char> buffer;
    if (!allocate(buffer, sizeof(_MR_PASSTHRU_HDR) + kAtaLogLength))
    {
        KYV_LOG_DEBUG(kTag, "Out of memory for the ATA log read.");
        return 0;
    }
    std::uint8_t cdb[sizeof(kAtaPassThrough16)];
    std::memcpy(cdb, kAtaPassThrough16, sizeof(cdb));
    cdb[kAtaLogAddressAt] = static_cast<std::uint8_t>(logAddress);
    std::uint32_t status = sendPassThrough(deviceId, cdb, sizeof(cdb), buffer, kAtaLogLength);
    // Decoded before the library status is judged, because an overrun or underrun is accepted or
    // refused by the SCSI status in the reply.
    kyvPassThroughReply reply = kyvDecodePassThroughReply(buffer.data(), buffer.size(), kAtaLogLength);
    if (!kyvAtaPassThroughDone(status, reply.scsiStatus))
    {
        KYV_LOG_DEBUG(kTag, "ProcessLibCommandCall failed!! retVal 0x%x", status);
        return 0;
    }
    KYV_LOG_DEBUG(kTag, "Returned SCSI status for the command : 0x%x", static_cast<unsigned>(reply.scsiStatus));
    if (status == kSlStatusScsiDataUnderrun)
    {
        KYV_LOG_DEBUG(kTag, "ProcessLibCommandCall retVal 0x%x (%s)", status, "SCSI DATA UNDERRUN");
    }
    else if (status == kSlStatusScsiDataOverrun)
    {
        KYV_LOG_DEBUG(kTag, "ProcessLibCommandCall retVal 0x%x (%s)", status, "SCSI DATA OVERRUN");
    }
    if (kyvAtaLogReplyFits(reply, logAddress))
    {
        // The log read is always requested at 512 bytes, so a smaller caller buffer gets only the
        // part that fits.
        unsigned int copied = std::min<unsigned int>(*length, reply.length);
        std::memcpy(out, reply.data, copied);
        *length = copied;
        return 1;
    }
    KYV_LOG_DEBUG(kTag, "SCSI command failed to retrieve log page D0");
    *length = 0;
    return 0;
}

std::uint32_t kyvStoreLibInterface::GetPDListFunc(_MR_PD_LIST* list, unsigned int size)
{
    std::uint32_t status = sendControllerCommand(kSlCmdTypeController, kSlCmdPdList, 0, list, size);
    if (status == kSlStatusInvalidCtrl)
    {
        KYV_LOG_DEBUG(kTag, "Unable to fetch PD list: Invalid Controller ID");
    }
    else if (status != kSlStatusOk)
    {
        KYV_LOG_DEBUG(kTag, "Unable to fetch PD list");
    }
    return status;
}

std::uint32_t kyvStoreLibInterface::FirePDInfo(_MR_PD_INFO* info, unsigned short deviceId)
{
    return sendControllerCommand(kSlCmdTypePhysicalDrive, kSlCmdPdInfo, deviceId, info, sizeof(*info));
}

std::uint32_t kyvStoreLibInterface::PDInfo(_MR_PD_INFO* info, unsigned short deviceId)
{
    return FirePDInfo(info, deviceId);
}

std::string kyvStoreLibInterface::getFWStateString(unsigned short state)
{
    return kyvPdStateText(state);
}

std::uint32_t kyvStoreLibInterface::getHealth(unsigned short state)
{
    return kyvPdHealthCode(state);
}

// Takes the serial from the inquiry data and falls back to VPD page 0x80 for SAS drives that have
// none there. Failed fallbacks are counted in the drive entry and carried from one cache build to
// the next through prevMap, so a drive that never answers is not asked at every build.
void kyvStoreLibInterface::populateDiskSerialNumber(PD_INFO& drive, const PdInfoMap& prevMap, _MR_PD_INFO& info,
                                                    const Controller& controller)
{
    drive.serialNumber = kyvTextWithoutBlanks(info.inquiry36, sizeof(info.inquiry36));
    // Drives of other protocols keep what the inquiry data gave, even if that is empty.
    if (drive.protocol != "SAS" || !drive.serialNumber.empty())
    {
        return;
    }
    KYV_LOG_DEBUG(kTag, "No disk S/N available from SCSI Standard Inquiry page. Trying VPD Page 0x80...");
    drive.serialRetryCount = 0;
    // Matched by enclosure and slot, because there is no serial to compare at this point.
    const PD_INFO* previous = previousDrive(prevMap, controller, [&drive](const PD_INFO& candidate) {
        return candidate.enclDeviceId == drive.enclDeviceId && candidate.slotNumber == drive.slotNumber;
    });
    if (previous != nullptr)
    {
        drive.serialRetryCount = previous->serialRetryCount;
        // Three failures end the attempts: the count goes 0, 1, 2, 3 over three builds, and the
        // fourth finds 3 above the limit of 2. The copied count stays in the new entry, so later
        // builds stop here as well until resetPDRetryCount clears it.
        if (drive.serialRetryCount > kRetryLimit)
        {
            return;
        }
    }
    std::vector<unsigned char> page;
    if (!allocate(page, kyvScsiInfo::VPD_PAGE_LENGTH_UNIT_SERIAL_NUMBER))
    {
        KYV_LOG_DEBUG(kTag, "Out of memory for VPD page 80 buffer.");
        return;
    }
    unsigned int length = kyvScsiInfo::VPD_PAGE_LENGTH_UNIT_SERIAL_NUMBER;
    std::string serial;
    int result = fireSCSIVPDInquiry(static_cast<int>(drive.deviceId), kyvScsiInfo::VPD_PAGE_UNIT_SERIAL_NUMBER,
                                    page.data(), length);
    // Both steps must succeed: the command, and the check that the answer really is page 0x80.
    // `length` now holds the bytes received, which bounds the decoding.
    if (result == 0 && kyvDecodeVpdSerial(page.data(), length, serial))
    {
        drive.serialNumber = serial;
        drive.serialRetryCount = 0;
        KYV_LOG_DEBUG(kTag, "Disk S/N from VPD Page 0x80 for disk @ [%d:%d]: [%s]", drive.enclDeviceId,
                      drive.slotNumber, drive.serialNumber.c_str());
        return;
    }
    ++drive.serialRetryCount;
    KYV_LOG_DEBUG(kTag, "Unable to retrieve disk S/N from VPD Inquiry Page 0x80 for disk @ [%d:%d]. [%d]",
                  drive.enclDeviceId, drive.slotNumber, drive.serialRetryCount);
}

// Only SATA drives have log D0h read; the others go straight to the vendor field of the drive
// information. This must run after populateDiskSerialNumber, since the serial number is part of
// the match with the previous entry.
void kyvStoreLibInterface::setDriveVendorName(_MR_PD_INFO info, const PdInfoMap& prevMap, PD_INFO& drive,
                                              const Controller& controller)
{
    bool read = drive.protocol == "SATA";
    if (read)
    {
        drive.vendorRetryCount = 0;
        // With the serial in the match, another drive put into the same slot starts again at a
        // count of 0.
        const PD_INFO* previous = previousDrive(prevMap, controller, [&drive](const PD_INFO& candidate) {
            return candidate.serialNumber == drive.serialNumber && candidate.enclDeviceId == drive.enclDeviceId &&
                   candidate.slotNumber == drive.slotNumber;
        });
        if (previous != nullptr)
        {
            drive.vendorRetryCount = previous->vendorRetryCount;
            // Counts 0 to 2 allow another read and 3 stops it, the same three attempts as for the
            // serial number.
            read = drive.vendorRetryCount <= kRetryLimit;
        }
    }
    if (read)
    {
        char log[kAtaLogLength] = {};
        unsigned int length = sizeof(log);
        // The maker tag ends at byte 28, so a shorter log cannot answer the question and counts as
        // a failed attempt.
        if (FireATAReadLogExt(static_cast<int>(drive.deviceId), kLogAddressD0, log, &length) == 1 && length >= 28)
        {
            if (kyvLogD0NamesMaker(reinterpret_cast<const unsigned char*>(log), length))
            {
                drive.vendor = "QEL";
            }
            // A log that was read but does not name the maker is still a success: the count is
            // cleared and the vendor comes from the field below.
            drive.vendorRetryCount = 0;
        }
        else
        {
            ++drive.vendorRetryCount;
            KYV_LOG_DEBUG(kTag, "Could not retrieve VPD Page D0 [%d]", drive.vendorRetryCount);
        }
    }
    // Reached with an empty vendor by non-SATA drives, by failed or stopped log reads, and by logs
    // without the maker's tag.
    if (drive.vendor.empty())
    {
        drive.vendor = kyvTextWithoutBlanks(info.vendorId, sizeof(info.vendorId));
        if (drive.vendor.empty())
        {
            KYV_LOG_DEBUG(kTag,
                          "Could not retrieve Vendor information for Physical Drive[SerialNumber : %s]in slot : %d",
                          drive.serialNumber.c_str(), drive.slotNumber);
        }
    }
}

// Rebuilds the drive cache from the controllers in ctrlIdMap, which getCtrlList fills, so that has
// to run first. The current map is handed to keepPrevious before it is cleared, because the retry
// counts of the last build are looked up in prevPdInfoMap.
void kyvStoreLibInterface::buildPDInfo()
{
    keepPrevious(prevPdInfoMap, pdInfoMap);
    pdInfoMap.clear();
    for (const Controller& controller : ctrlIdMap)
    {
        // currentControllerId and ProcessLibCommandCall work from this index, so it is set before
        // any command for this controller goes out.
        currentCtrlIndex = controller.first;
        // Creates the controller's entry before anything is read, so a failed list command leaves
        // an empty drive list under its id.
        std::vector<PD_INFO>& drives = pdInfoMap[controller.second];
        // A vector of one element keeps the list record off the stack and starts it zeroed.
        std::vector<_MR_PD_LIST> list(1);
        if (GetPDListFunc(list.data(), sizeof(_MR_PD_LIST)) != kSlStatusOk)
        {
            continue;
        }
        std::uint32_t listed = 0;
        std::vector<std::uint16_t> ids = kyvDecodePdList(list.data(), sizeof(_MR_PD_LIST), listed);
        // Called for its warning alone; kyvDecodePdList has already kept the ids within the limit.
        kyvStoreLibCountWithin(listed, kMrMaxPdListEntries, "The physical-drive list");
        // A repeated id would put the same drive into the cache twice.
        ids = kyvStoreLibWithoutRepeats(ids, "The physical-drive list");
        KYV_LOG_DEBUG(kTag, "Number of PD found %d", static_cast<int>(ids.size()));
        for (std::uint16_t deviceId : ids)
        {
            _MR_PD_INFO info = {};
            std::uint32_t status = FirePDInfo(&info, deviceId);
            if (status != kSlStatusOk)
            {
                KYV_LOG_DEBUG(kTag, "Reading the information of drive %u failed, status 0x%X",
                              static_cast<unsigned>(deviceId), status);
                // One unreadable drive is left out and the rest of the list is still read.
                continue;
            }
            kyvPdInfoFields fields = kyvDecodePdInfo(&info, sizeof(info));
            if (!fields.isDisk)
            {
                continue;
            }
            PD_INFO drive = fields.drive;
            drive.deviceId = deviceId;
            // The order matters: the vendor step compares the serial number set here.
            populateDiskSerialNumber(drive, prevPdInfoMap, info, controller);
            setDriveVendorName(info, prevPdInfoMap, drive, controller);
            drives.push_back(drive);
        }
    }
}

std::vector<kyvStoreLibInterface::PD_INFO> kyvStoreLibInterface::getPDInventoryForCtrl(unsigned int ctrlId)
{
    // The lambda returns a copy of the list, or an empty one for an unknown controller, so the
    // caller holds no reference into the cache.
    return readCache(pdInfoMap, prevPdInfoMap, [ctrlId](const PdInfoMap& cache) {
        auto found = cache.find(ctrlId);
        return found != cache.end() ? found->second : std::vector<PD_INFO>();
    });
}

// Lets the next builds try VPD page 0x80 again for one drive. The count is cleared in the current
// map, which buildPDInfo passes to keepPrevious; vendorRetryCount is not touched. An unknown
// controller or drive changes nothing.
void kyvStoreLibInterface::resetPDRetryCount(unsigned int ctrlId, unsigned int deviceId)
{
    std::lock_guard<std::mutex> guard(cache_lock);
    auto found = pdInfoMap.find(ctrlId);
    if (found == pdInfoMap.end())
    {
        return;
    }
    for (PD_INFO& drive : found->second)
    {
        if (drive.deviceId == deviceId)
        {
            drive.serialRetryCount = 0;
            // Stopping at the first match is enough, as repeated ids were dropped when the list
            // was built.
            return;
        }
    }
}
