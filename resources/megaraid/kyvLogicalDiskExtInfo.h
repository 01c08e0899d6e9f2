#pragma once

#include "resources/storage/kyvDiskInfo.h"
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "resources/storage/kyvLogicalDiskOEMInfo.h"

#include <vector>

// The payload of a volume event that describes each member drive in full
// rather than only naming it: a copy of the volume and its members' drive
// records. Its own OEM fields stay empty; the payload takes the volume's.
class kyvLogicalDiskExtInfo : public virtual kyvInventoryBase, public kyvLogicalDiskOEMInfo
{
public:
    // The volume payload, with "Drives" holding one drive object ("Data" of
    // a drive payload) per record in vector order, absent when there are none.
    Json::Value getVariableData() const override;
    Json::Value getInventoryData() const override { return Json::Value(); }

    kyvLogicalDiskInfo logicalDisk;
    std::vector<kyvDiskInfo> physicalDisks;
};
