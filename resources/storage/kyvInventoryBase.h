#pragma once

#include <json/json.h>
#include <string>
#include <utility>

// The root of every storage and NVMe inventory record. Records are built
// from parts that each derive virtually from this root, so a record holds
// one root however many parts it joins and can be handed around as a
// kyvInventoryBase& (an event sends its getVariableData()).
class kyvInventoryBase
{
public:
    // The event-side JSON ("VariableData") and the inventory-side JSON; a
    // record without such a form gives a null value.
    virtual Json::Value getVariableData() const = 0;
    virtual Json::Value getInventoryData() const = 0;
    virtual ~kyvInventoryBase() = default;
};

// Log tag of the records' own debug lines.
constexpr const char* KYV_STORAGE_RECORD_TAG = "STOR_CTLR";

// The event payload of a record: {"Type": type, "Data": data, "EventInfo": eventInfo}.
inline Json::Value kyvRecordPayload(const char* type, Json::Value data, const std::string& eventInfo)
{
    Json::Value payload(Json::objectValue);
    payload["Type"] = type;
    payload["Data"] = std::move(data);
    payload["EventInfo"] = eventInfo;
    return payload;
}
