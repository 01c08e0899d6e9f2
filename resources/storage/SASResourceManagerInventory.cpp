/*
 * Turns the discovered storage records into the JSON lists kept in cache, and merges enclosure
 * records that belong to one enclosure. Merging takes three passes: missing box numbers are
 * derived from model texts, each record then joins an already collated enclosure or starts a new
 * one, and chassis-internal results get their physical location last. The merged list replaces the
 * raw one, so collation has to run before the JSON is built if the JSON is to show merged
 * enclosures.
 */
#include "resources/storage/SASResourceManager.h"

#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvJsonText.h"
#include "platform/kyvPhysLocFactory.h"

#include <utility>

namespace
{
constexpr const char kTag[] = "SAS_RM";
// Compared as a whole string; only an exact match enables deriving boxes from models and matching
// enclosures without serial numbers.
constexpr const char kFirstFamily[] = "3A7EPID07070001";

// An inventory entry is the record's event data with its status: the
// members the RMC expects in both are the same.
template <class Record> Json::Value inventoryEntry(const Record& record)
{
    Json::Value entry = record.getVariableData()["Data"];
    // The qualified call bypasses virtual dispatch. A plain call on a drive would reach
    // kyvDiskInfo's override, which returns a null value, and Status would be null.
    entry["Status"] = record.kyvStatusInfo::getInventoryData();
    return entry;
}

// One JSON list from its records, each entry logged in its compact form.
template <class Record>
std::vector<Json::Value> entriesOf(const std::vector<Record>& records, Json::Value (*entry)(const Record&),
                                   const char* kind)
{
    std::vector<Json::Value> list;
    list.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        Json::Value value = entry(records[i]);
        // Logged before the move, since value no longer reliably holds the entry afterwards.
        KYV_LOG_DEBUG(kTag, "Printing %s instance %zu:    %s", kind, i, kyvCompactJsonText(value).c_str());
        list.push_back(std::move(value));
    }
    return list;
}

Json::Value enclosureEntry(const kyvStorageEnclosureInfo& record)
{
    return record.getInventoryData();
}

bool chassisInternal(const kyvStorageEnclosureInfo& record)
{
    return record.getEnclosureType() == KYV_STORAGE_ENCLOSURE_INTERNAL;
}
} // namespace

Json::Value SASResourceManager::controllerEntry(const kyvStorageControllerInfo& record)
{
    return inventoryEntry(record);
}

Json::Value SASResourceManager::driveEntry(const kyvDiskInfo& record)
{
    return inventoryEntry(record);
}

Json::Value SASResourceManager::volumeEntry(const kyvLogicalDiskInfo& record)
{
    return inventoryEntry(record);
}

void SASResourceManager::createJsonStringUsingJsonCpp()
{
    // The number is the list's fixed place in the cache: 0 controllers, 1 drives, 2 volumes, 3
    // enclosures.
    cache.setList(0, entriesOf(controllerInfoList, &controllerEntry, "controller"));
    cache.setList(1, entriesOf(diskInfoList, &driveEntry, "disk"));
    cache.setList(2, entriesOf(logicalDiskInfoList, &volumeEntry, "logical disk"));
    cache.setList(3, entriesOf(storageEnclosureInfoList, &enclosureEntry, "storage enclosure"));
}

void SASResourceManager::collateAndFinalizeStorageEnclosures()
{
    storageEnclosureInfoList = collateStorageEnclosures(storageEnclosureInfoList, kyvUtils::getPlatformFamily());
}

// Candidates are tried in list order and the first match wins. The returned pointer refers into
// collated, so it must not be used after that vector grows.
kyvStorageEnclosureInfo* SASResourceManager::findMatchingStorageEnclosure(
    std::vector<kyvStorageEnclosureInfo>& collated, const kyvStorageEnclosureInfo& record,
    const std::string& platformFamily)
{
    kyvPhysLocInterface* locations = kyvPhysLocFactory::getPhysLocInterface();
    for (kyvStorageEnclosureInfo& candidate : collated)
    {
        // When both sides have a serial number it decides alone: different serials rule the
        // candidate out even if box or part number agree. One missing serial is enough to reach
        // the tests below.
        if (!record.getSerialNumber().empty() && !candidate.getSerialNumber().empty())
        {
            if (record.getSerialNumber() == candidate.getSerialNumber())
            {
                KYV_LOG_DEBUG(kTag, "Found matching collated enclosure based on serial number [%s].",
                              candidate.getSerialNumber().c_str());
                return &candidate;
            }
            continue;
        }
        // Without serial numbers only the first family's backplanes can be
        // recognised, by their chassis and box or part number.
        if (platformFamily != kFirstFamily || !chassisInternal(record) ||
            record.getEnclosureType() != candidate.getEnclosureType() ||
            locations->checkPCIDevicesLocatedInSameChassis(record.getControllerPCILocation(),
                                                           candidate.getControllerPCILocation()) != 2)
        {
            continue;
        }
        // -1 stands for an unknown box, so two records that both lack one must not count as equal.
        if (record.getBox() != -1 && record.getBox() == candidate.getBox())
        {
            KYV_LOG_DEBUG(kTag, "Found matching collated enclosure based on box number [%d].", candidate.getBox());
            return &candidate;
        }
        if (!record.getPartNumber().empty() && record.getPartNumber() == candidate.getPartNumber())
        {
            KYV_LOG_DEBUG(kTag, "Found matching collated enclosure based on part number [%s].",
                          candidate.getPartNumber().c_str());
            return &candidate;
        }
    }
    return nullptr;
}

std::vector<kyvStorageEnclosureInfo> SASResourceManager::collateStorageEnclosures(
    const std::vector<kyvStorageEnclosureInfo>& segments, const std::string& platformFamily)
{
    kyvPhysLocInterface* locations = kyvPhysLocFactory::getPhysLocInterface();
    // Boxes are filled in on a copy, as segments is const, and for the whole list before matching
    // starts, because the box comparison relies on them.
    std::vector<kyvStorageEnclosureInfo> boxed = segments;
    if (platformFamily == kFirstFamily)
    {
        for (kyvStorageEnclosureInfo& record : boxed)
        {
            if (record.getBox() != -1 || !chassisInternal(record))
            {
                continue;
            }
            // "8 SFF" first: a model may name both.
            if (record.getModel().find("8 SFF") != std::string::npos)
            {
                record.setBox(1);
                KYV_LOG_DEBUG(kTag, "Found Box #1 based on model string.");
            }
            else if (record.getModel().find("2 SFF") != std::string::npos)
            {
                record.setBox(2);
                KYV_LOG_DEBUG(kTag, "Found Box #2 based on model string.");
            }
            else
            {
                // The box stays -1, so this record can still join others by serial or part number,
                // but not by box.
                KYV_LOG_WARNING(kTag, "Unable to determine box number. (Model: [%s], Bay count: [%d])",
                                record.getModel().c_str(), record.getBayCount());
            }
        }
    }
    std::vector<kyvStorageEnclosureInfo> collated;
    for (const kyvStorageEnclosureInfo& record : boxed)
    {
        kyvStorageEnclosureInfo* match = findMatchingStorageEnclosure(collated, record, platformFamily);
        if (match != nullptr)
        {
            // The first record keeps its identity and absorbs the counts. With 4 bays and segment
            // count 1, a matching record of 4 bays takes it to 8 and 2; the segment count rises by
            // one whatever the joining record's own count is.
            match->setBayCount(match->getBayCount() + record.getBayCount());
            match->setSegmentCount(match->getSegmentCount() + 1);
            KYV_LOG_DEBUG(kTag, "Appended collated storage enclosure with SN [%s], PN [%s]: (%d, %d)",
                          match->getSerialNumber().c_str(), match->getPartNumber().c_str(), match->getBayCount(),
                          match->getSegmentCount());
        }
        else
        {
            // The push may move the elements of collated, so match is looked up afresh for each
            // record.
            collated.push_back(record);
            KYV_LOG_DEBUG(kTag, "Detected new collated storage enclosure with SN [%s], PN [%s]: (%d, %d)",
                          record.getSerialNumber().c_str(), record.getPartNumber().c_str(), record.getBayCount(),
                          record.getSegmentCount());
        }
    }
    for (kyvStorageEnclosureInfo& enclosure : collated)
    {
        if (!chassisInternal(enclosure))
        {
            continue;
        }
        // Done after merging, so the location is computed once per enclosure, from the controller
        // location and box of its first record.
        enclosure.setPhysicalLocation(
            locations->getPhysLocForChassisStorageBackplane(enclosure.getControllerPCILocation(), enclosure.getBox()));
        KYV_LOG_DEBUG(
            kTag, "Storage backplane PL for chassis-internal enclosure with SN [%s], PN [%s], Box [%d]: (%d, %d): %s",
            enclosure.getSerialNumber().c_str(), enclosure.getPartNumber().c_str(), enclosure.getBox(),
            enclosure.getBayCount(), enclosure.getSegmentCount(), enclosure.getPhysicalLocation().c_str());
    }
    return collated;
}
