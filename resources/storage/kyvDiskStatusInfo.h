#pragma once

#include "resources/storage/kyvStatusInfo.h"

// The status part of a drive record: the status object on the event side,
// no inventory-side form (the drive's inventory entry is built from its
// fields).
class kyvDiskStatusInfo : public virtual kyvInventoryBase, public kyvStatusInfo
{
public:
    Json::Value getInventoryData() const override { return Json::Value(); }
};
