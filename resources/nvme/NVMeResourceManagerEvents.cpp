/*
 * Raises the NVMe events of the resource manager, real ones from a caller's record and test ones
 * from built-in sample records. Both paths meet in deliver, which wraps the record's JSON in an
 * event and hands it to an event handler; they differ in the source text, "KYV" or "KYV-CLI". A
 * test id first selects the kind of sample, which is then filled in for the requested location.
 * Nothing here reads or changes the manager's lists or cache.
 */
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "resources/nvme/NVMeResourceManager.h"

namespace
{
constexpr const char kTag[] = "NVMe_RM";

// The sample device of the test events: an invented model of an invented
// vendor.
constexpr const char kSampleControllerModel[] = "Example NVMe Controller EXNV-C1600";
constexpr const char kSampleDriveModel[] = "EXNV1600MU";
constexpr const char kSampleSerialNumber[] = "EXNV00S0000123";
constexpr const char kSampleFirmware[] = "EX1.0.42";
constexpr const char kSampleVendor[] = "Example Storage";
constexpr std::int64_t kSampleCapacityBytes = 1000204886016LL;
// Differs from kSampleCapacityBytes, so the two capacities of a drive sample can be told apart in
// its payload.
constexpr std::uint64_t kSampleCapacityBytesDetected = 1600321314816ULL;
constexpr int kSampleSlot = 2;
constexpr const char kInjected[] = "Injected Event";

// What one test id raises: a controller or a drive sample, or nothing.
enum class Sample
{
    Controller,
    Drive,
    None,
};

// Decides alone which ids are accepted as tests: 537 and 838, just outside the two ranges, both
// give None. A new test id needs a case here before generateTestEvent will raise it.
Sample sampleOf(int eventId)
{
    switch (eventId)
    {
    case 835:
    case 836:
    case 837:
        return Sample::Controller;
    case 538:
    case 539:
    case 540:
        return Sample::Drive;
    default:
        return Sample::None;
    }
}

// The controller sample's description: 836 names the same slot on every
// platform, 835 and 837 only on the families that have it.
std::string sampleDescription(int eventId)
{
    constexpr const char kSecondFamily[] = "PCI 0000:00:17.0 r001i01s00";
    // Answered before the platform family is looked up, so this id does not depend on it.
    if (eventId == 836)
    {
        return kSecondFamily;
    }
    // For 835, family 3A7EPID07070001 gives the text ending in r001u01p0i00, while 3A7EPID08080101
    // gives the one ending in r001i01s00. An unlisted family leaves the description empty, and the
    // event is still raised.
    std::string family = kyvUtils::getPlatformFamily();
    if (family == "3A7EPID07070001")
    {
        return "PCI 0000:00:17.0 r001u01p0i00";
    }
    if (family == "3A7EPID08080101" || family == "3A7EPID08080102")
    {
        return kSecondFamily;
    }
    return std::string();
}

// The handler lives for this one call, and the event time is taken here, not when the record was
// filled.
bool deliver(int eventId, std::string phyLoc, bool isServiceEvent, const kyvInventoryBase& record, const char* source)
{
    kyvEventHandler handler;
    return handler.generateEvent(kyvEvent(eventId, std::move(phyLoc), "NVMeHBA", isServiceEvent, kyvUtils().getTime(),
                                          "NotAvailable", record.getVariableData(), source));
}
} // namespace

bool NVMeResourceManager::generateEvent(int eventId, std::string phyLoc, bool isServiceEvent,
                                        const kyvInventoryBase& record)
{
    return deliver(eventId, std::move(phyLoc), isServiceEvent, record, "KYV");
}

kyvStorageControllerInfo NVMeResourceManager::sampleControllerRecord(int eventId, const std::string& phyLoc)
{
    kyvStorageControllerInfo record;
    record.setModel(kSampleControllerModel);
    record.setSerialNumber(kSampleSerialNumber);
    record.setFirmwareVersion(kSampleFirmware);
    record.setProtocol("NVMe");
    record.setManufacturer(kSampleVendor);
    record.setPhysicalLocation(phyLoc);
    record.setDescription(sampleDescription(eventId));
    record.setEventInfoString(kInjected);
    return record;
}

kyvNVMeDiskInfo NVMeResourceManager::sampleDriveRecord(const std::string& phyLoc)
{
    kyvNVMeDiskInfo record;
    record.setSerialNumber(kSampleSerialNumber);
    record.setModel(kSampleDriveModel);
    record.setCapacityBytes(kSampleCapacityBytes);
    record.setProtocol("NVMe");
    record.setManufacturer(kSampleVendor);
    record.setRevision(kSampleFirmware);
    record.setSlot(kSampleSlot);
    record.setPhysicalLocation(phyLoc);
    record.setCapacityBytesDetected(kSampleCapacityBytesDetected);
    record.setEventInfoString(kInjected);
    return record;
}

bool NVMeResourceManager::generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent)
{
    switch (sampleOf(eventId))
    {
    case Sample::Controller:
        // phyLoc is copied, not moved, because the sample is built from it in the same call and
        // the order in which arguments are evaluated is not fixed. The temporary record lives
        // until deliver returns.
        return deliver(eventId, phyLoc, isServiceEvent, sampleControllerRecord(eventId, phyLoc), "KYV-CLI");
    case Sample::Drive:
        return deliver(eventId, phyLoc, isServiceEvent, sampleDriveRecord(phyLoc), "KYV-CLI");
    case Sample::None:
        break;
    }
    // Reached for Sample::None only, as both other cases return.
    KYV_LOG_DEBUG(kTag, "No NVMe test event for id %d", eventId);
    return false;
}
