#include "resources/megaraid/kyvLogicalDiskExtInfo.h"

#include <utility>

Json::Value kyvLogicalDiskExtInfo::getVariableData() const
{
    // The volume's own payload gives every member but "Drives", which names
    // the members by serial number only.
    Json::Value payload = logicalDisk.getVariableData();
    Json::Value& data = payload["Data"];
    data.removeMember("Drives");
    if (!physicalDisks.empty())
    {
        Json::Value drives(Json::arrayValue);
        for (const kyvDiskInfo& drive : physicalDisks)
        {
            drives.append(drive.getVariableData()["Data"]);
        }
        data["Drives"] = std::move(drives);
    }
    return payload;
}
