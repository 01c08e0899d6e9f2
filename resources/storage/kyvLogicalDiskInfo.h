#pragma once

#include "common/kyvIndexedList.h"
#include "resources/storage/kyvLogicalDiskConsistencyCheckStateBase.h"
#include "resources/storage/kyvLogicalDiskOEMInfo.h"
#include "resources/storage/kyvStatusInfo.h"

#include <string>
#include <utility>
#include <vector>

// A RAID volume: identity, size, member drives (by serial number), status,
// and the two consistency-check states it owns (the check in progress and
// the last finished one). Copies never share states: each holds clones.
class kyvLogicalDiskInfo : public virtual kyvInventoryBase, public kyvStatusInfo, public kyvLogicalDiskOEMInfo
{
public:
    kyvLogicalDiskInfo() = default;
    kyvLogicalDiskInfo(const kyvLogicalDiskInfo& other) : kyvInventoryBase(), kyvStatusInfo(), kyvLogicalDiskOEMInfo()
    {
        copyFrom(other);
    }
    kyvLogicalDiskInfo& operator=(const kyvLogicalDiskInfo& other)
    {
        if (this != &other)
        {
            copyFrom(other);
        }
        return *this;
    }
    ~kyvLogicalDiskInfo() override { cleanExistingObjReferences(); }

    // {"Type": "Volume", "Data": {DurableName, "VolumeType", CapacityBytes,
    // "Drives" (absent while there are no members), "Oem"}, "EventInfo"}
    Json::Value getVariableData() const override
    {
        Json::Value data(Json::objectValue);
        data["DurableName"] = getDurableName();
        data["VolumeType"] = getRAIDLevel();
        data["CapacityBytes"] = Json::Value(static_cast<Json::UInt64>(getCapacityBytes()));
        std::vector<std::string> members = getPhysicalDiskVector();
        if (!members.empty())
        {
            Json::Value drives(Json::arrayValue);
            for (const std::string& serial : members)
            {
                drives.append(serial);
            }
            data["Drives"] = std::move(drives);
        }
        data["Oem"] = kyvLogicalDiskOEMInfo::getVariableData();
        return kyvRecordPayload("Volume", std::move(data), getEventInfoString());
    }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // Volumes are matched by it across discoveries.
    virtual std::string getDurableName() const { return DurableName; }
    virtual void setDurableName(std::string value) { DurableName = std::move(value); }
    // Such as "RAID1"; reported as "VolumeType".
    virtual std::string getRAIDLevel() const { return RAIDLevel; }
    virtual void setRAIDLevel(std::string value) { RAIDLevel = std::move(value); }
    virtual unsigned long long getCapacityBytes() const { return CapacityBytes; }
    virtual void setCapacityBytes(unsigned long long value) { CapacityBytes = value; }

    // Serial numbers of the member drives, in the controller's order. An
    // index at or beyond the list gives an empty text, and a set or delete
    // there changes nothing.
    virtual std::vector<std::string> getPhysicalDiskVector() const { return physicalDisks; }
    virtual std::string getPhysicalDisk(unsigned int index) const
    {
        return kyvListGet(physicalDisks, index, KYV_STORAGE_RECORD_TAG, "getPhysicalDisk");
    }
    virtual void setPhysicalDisk(unsigned int index, std::string serial)
    {
        kyvListSet(physicalDisks, index, serial, KYV_STORAGE_RECORD_TAG, "setPhysicalDisk");
    }
    virtual void addPhysicalDisk(std::string serial) { physicalDisks.push_back(std::move(serial)); }
    virtual void clearPhysicalDiskList() { physicalDisks.clear(); }
    virtual unsigned int getPhysicalDiskListSize() const { return static_cast<unsigned int>(physicalDisks.size()); }
    virtual void deletePhysicalDisk(unsigned int index)
    {
        kyvListDelete(physicalDisks, index, KYV_STORAGE_RECORD_TAG, "deletePhysicalDisk");
    }

    virtual std::string getDescription() const { return Description; }
    virtual void setDescription(std::string value) { Description = std::move(value); }
    // The controller's id of the volume, as decimal text.
    virtual std::string getLogicalDiskID() const { return LogicalDiskID; }
    virtual void setLogicalDiskID(std::string value) { LogicalDiskID = std::move(value); }
    // Sent as "EventInfo" with the volume's next event.
    virtual std::string getEventInfoString() const { return EventInfoString; }
    virtual void setEventInfoString(std::string value) { EventInfoString = std::move(value); }
    // A placeholder for a volume missing from the latest discovery.
    virtual bool getDeviceMissing() const { return DeviceMissing; }
    virtual void setDeviceMissing(bool value) { DeviceMissing = value; }
    // A volume-deleted event arrived for this volume.
    virtual bool getDeletedEventReceived() const { return DeletedEventReceived; }
    virtual void setDeletedEventReceived(bool value) { DeletedEventReceived = value; }

    // The states stay the record's. A setter takes ownership of the new
    // object and leaves the one held before to the caller.
    virtual kyvLogicalDiskConsistencyCheckStateBase* getCurrentCCState() const { return currentCCState; }
    virtual void setCurrentCCState(kyvLogicalDiskConsistencyCheckStateBase* state) { currentCCState = state; }
    virtual kyvLogicalDiskConsistencyCheckStateBase* getPreviousCCState() const { return previousCCState; }
    virtual void setPreviousCCState(kyvLogicalDiskConsistencyCheckStateBase* state) { previousCCState = state; }

    // Two fresh states of the controller family's class T.
    template <class T> void initializeConsistencyCheckState()
    {
        cleanExistingObjReferences();
        currentCCState = new T();
        previousCCState = new T();
    }

    // Clones of the other record's states in place of this record's own; a
    // state the other record lacks stays missing here.
    void cloneConsistencyCheckState(const kyvLogicalDiskInfo& other)
    {
        if (this == &other)
        {
            return;
        }
        cleanExistingObjReferences();
        if (other.currentCCState != nullptr)
        {
            currentCCState = other.currentCCState->clone();
        }
        if (other.previousCCState != nullptr)
        {
            previousCCState = other.previousCCState->clone();
        }
    }

    void cleanExistingObjReferences()
    {
        delete currentCCState;
        currentCCState = nullptr;
        delete previousCCState;
        previousCCState = nullptr;
    }

private:
    void copyFrom(const kyvLogicalDiskInfo& other)
    {
        kyvStatusInfo::operator=(other);
        kyvLogicalDiskOEMInfo::operator=(other);
        DurableName = other.DurableName;
        RAIDLevel = other.RAIDLevel;
        CapacityBytes = other.CapacityBytes;
        physicalDisks = other.physicalDisks;
        Description = other.Description;
        LogicalDiskID = other.LogicalDiskID;
        EventInfoString = other.EventInfoString;
        DeviceMissing = other.DeviceMissing;
        DeletedEventReceived = other.DeletedEventReceived;
        cloneConsistencyCheckState(other);
    }

    std::string DurableName;
    std::string RAIDLevel;
    unsigned long long CapacityBytes = 0;
    std::vector<std::string> physicalDisks;
    std::string Description;
    std::string LogicalDiskID;
    std::string EventInfoString;
    bool DeviceMissing = false;
    bool DeletedEventReceived = false;
    kyvLogicalDiskConsistencyCheckStateBase* currentCCState = nullptr;
    kyvLogicalDiskConsistencyCheckStateBase* previousCCState = nullptr;
};
