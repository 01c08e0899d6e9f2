/*
 * Turns storage records into events and passes them to the event handler. Building and sending are
 * kept apart: the build functions only assemble an event from a record's variable data, and the
 * generate functions deliver the result. Test events take the same path, but start from a sample
 * record chosen by event id and name a different source. An id outside the known groups yields no
 * event, and nothing is sent for it.
 */
#include "resources/storage/SASResourceManager.h"

#include "common/kyvModelTable.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "resources/storage/kyvDiskInfo.h"
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <utility>

namespace
{
constexpr const char kModule[] = "SASHBA";
constexpr const char kPartNumber[] = "NotAvailable";
constexpr const char kInjected[] = "Injected Event";

// The sample records of the client's test events. Every field not set here
// keeps its fresh value.
constexpr const char kSampleDriveSerial[] = "WBN0A7C3";

// "PCI <address> <GeoID>" with the family's GeoID form and the given I/O
// slot element; empty on a platform of neither family.
std::string sampleDescription(const char* pciAddress, const char* slot, const std::string& platformFamily)
{
    // For address 0000:3b:00.0 and slot 03 the result is "PCI 0000:3b:00.0 r001u01p0i03" in the QZ
    // case and "PCI 0000:3b:00.0 r001i01s03" in the ZELM case.
    std::string geoId;
    switch (kyvPartNumberColumnFor(platformFamily))
    {
    case kyvPartNumberColumn::QZ:
        geoId = std::string("r001u01p0i") + slot;
        break;
    case kyvPartNumberColumn::ZELM:
        geoId = std::string("r001i01s") + slot;
        break;
    // Leaves the address out as well, not just the GeoID. An enumerator added without a case here
    // would skip the switch and give a description that ends in a space.
    case kyvPartNumberColumn::None:
        return "";
    }
    return std::string("PCI ") + pciAddress + " " + geoId;
}

// The chipset's own SATA RAID controller, on board.
void fillChipsetSample(kyvStorageControllerInfo& record, const std::string& phyLoc, const std::string& platformFamily)
{
    // No serial number is set for this sample, unlike the adapter below.
    record.setEventInfoString(kInjected);
    record.setPhysicalLocation(phyLoc);
    record.setModel("Lewisburg SATA RAID Controller");
    record.setFirmwareVersion("5.6.0.1020");
    record.setProtocol("SAS/SATA");
    record.setManufacturer("Intel Corporation");
    record.setDescription(sampleDescription("0000:00:17.0", "00", platformFamily));
}

// An add-in RAID adapter in I/O slot 3.
void fillAdapterSample(kyvStorageControllerInfo& record, const std::string& phyLoc, const std::string& platformFamily)
{
    record.setEventInfoString(kInjected);
    record.setPhysicalLocation(phyLoc);
    record.setModel("MegaRAID 9560-8i");
    record.setSerialNumber("SKA2401R7QH");
    record.setFirmwareVersion("52.26.0-5179");
    record.setProtocol("SAS/SATA");
    record.setDescription(sampleDescription("0000:3b:00.0", "03", platformFamily));
}

void fillDriveSample(kyvDiskInfo& record, const std::string& phyLoc)
{
    record.setEventInfoString(kInjected);
    record.setPhysicalLocation(phyLoc);
    record.setSerialNumber(kSampleDriveSerial);
    record.setModel("HDD1000-7K2");
    record.setCapacityBytes(1000204886016ULL);
    record.setProtocol("SAS/SATA");
    record.setMediaType("HDD");
    record.setRevision("NA07");
    record.setManufacturer("ExampleDisk");
    record.setSlot("2");
}

void fillVolumeSample(kyvLogicalDiskInfo& record, const std::string& phyLoc)
{
    record.setEventInfoString(kInjected);
    // A volume record carries the caller's location as that of its host controller; the event
    // itself gets the same text as its own location.
    record.setHostControllerPhysicalLocation(phyLoc);
    record.setDurableName("600508B1001C4E7D8A3F5B2C9D1E0A67");
    record.setRAIDLevel("RAID1");
    // The capacity below is 551,247,872 bytes less than that of the sample drive, so the volume
    // would fit on it.
    record.setCapacityBytes(999653638144ULL);
    // The serial number of the sample drive, so that the volume and drive test events describe one
    // matching set.
    record.addPhysicalDisk(kSampleDriveSerial);
    record.setDeviceName("/dev/sda");
}
} // namespace

kyvEvent SASResourceManager::buildEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                                        const kyvInventoryBase& item)
{
    // A value of its own, so the finished event no longer depends on the record, which the caller
    // may change or destroy.
    Json::Value variableData = item.getVariableData();
    return kyvEvent(eventId, std::move(physicalLocation), kModule, isServiceEvent, kyvUtils().getTime(), kPartNumber,
                    std::move(variableData), "KYV");
}

kyvEvent SASResourceManager::buildEvent(int eventId, bool isServiceEvent, const kyvInventoryBase& item)
{
    Json::Value variableData = item.getVariableData();
    return kyvEvent(eventId, kModule, isServiceEvent, kyvUtils().getTime(), std::move(variableData), "KYV");
}

bool SASResourceManager::generateEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                                       const kyvInventoryBase& item)
{
    // Returns only after the handler has answered, so the caller waits as long as the delivery
    // takes.
    return kyvEventHandler().generateEvent(buildEvent(eventId, std::move(physicalLocation), isServiceEvent, item));
}

bool SASResourceManager::generateEvent(int eventId, bool isServiceEvent, const kyvInventoryBase& item)
{
    return kyvEventHandler().generateEvent(buildEvent(eventId, isServiceEvent, item));
}

std::optional<kyvEvent> SASResourceManager::buildTestEvent(int eventId, std::string phyLoc, bool isServiceEvent,
                                                           const std::string& platformFamily)
{
    // All three live at function scope because `sample` points at one of them after the switch has
    // ended.
    kyvStorageControllerInfo controller;
    kyvDiskInfo drive;
    kyvLogicalDiskInfo volume;
    // Every case below must set this, and the default returns, so it is not null when it is read
    // after the switch. A new case has to keep to that.
    const kyvInventoryBase* sample = nullptr;
    switch (eventId)
    {
    // The id selects the kind of record and its sample: 398 gives the chipset controller, 1181 the
    // add-in adapter, 539 the drive and 1387 the volume.
    case 397:
    case 398:
        fillChipsetSample(controller, phyLoc, platformFamily);
        sample = &controller;
        break;
    case 1179:
    case 1180:
    case 1181:
    case 1182:
    case 1183:
        fillAdapterSample(controller, phyLoc, platformFamily);
        sample = &controller;
        break;
    case 538:
    case 539:
    case 540:
        fillDriveSample(drive, phyLoc);
        sample = &drive;
        break;
    case 681:
    case 683:
    case 1385:
    case 1387:
    case 1388:
        fillVolumeSample(volume, phyLoc);
        sample = &volume;
        break;
    default:
        return std::nullopt;
    }
    Json::Value variableData = sample->getVariableData();
    // The location may be moved only now: the fill functions above needed it for the record, and
    // the variable data has already been taken from there.
    return kyvEvent(eventId, std::move(phyLoc), kModule, isServiceEvent, kyvUtils().getTime(), kPartNumber,
                    std::move(variableData), "KYV-CLI");
}

bool SASResourceManager::generateTestEvent(int eventId, std::string phyLoc, bool isServiceEvent)
{
    // The platform is looked up here and passed in, so buildTestEvent() can be called for either
    // family on any host.
    std::optional<kyvEvent> event =
        buildTestEvent(eventId, std::move(phyLoc), isServiceEvent, kyvUtils::getPlatformFamily());
    // An id of no storage event raises nothing, and so reaches no RMC.
    return event && kyvEventHandler().generateEvent(*event);
}
