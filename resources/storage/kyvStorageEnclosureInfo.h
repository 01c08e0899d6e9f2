#pragma once

#include "resources/storage/kyvStatusInfo.h"
#include "resources/storage/kyvStorageEnclosureOEMInfo.h"

#include <string>
#include <utility>

// A storage enclosure (a drive backplane or a segment of one). Serial and
// part number are the keys by which the collation recognises the segments of
// one enclosure.
class kyvStorageEnclosureInfo : public virtual kyvInventoryBase, public kyvStatusInfo, public kyvStorageEnclosureOEMInfo
{
public:
    // {"Type": "StorageEnclosure", "Data": {the texts, "Oem"}, "EventInfo": ""}
    Json::Value getVariableData() const override { return kyvRecordPayload("StorageEnclosure", textsAndOem(), ""); }
    // {the texts, "Status": {State, Health}, "Oem"}
    Json::Value getInventoryData() const override
    {
        Json::Value entry = textsAndOem();
        entry["Status"] = statusObject();
        return entry;
    }

    virtual std::string getFirmwareVersion() const { return FirmwareVersion; }
    virtual void setFirmwareVersion(std::string value) { FirmwareVersion = std::move(value); }
    virtual std::string getModel() const { return Model; }
    virtual void setModel(std::string value) { Model = std::move(value); }
    // The enclosure's own type text.
    virtual std::string getType() const { return Type; }
    virtual void setType(std::string value) { Type = std::move(value); }
    virtual std::string getPartNumber() const { return PartNumber; }
    virtual void setPartNumber(std::string value) { PartNumber = std::move(value); }
    virtual std::string getSerialNumber() const { return SerialNumber; }
    virtual void setSerialNumber(std::string value) { SerialNumber = std::move(value); }

private:
    // The record's texts with the OEM object, as both forms hold them.
    Json::Value textsAndOem() const
    {
        Json::Value texts(Json::objectValue);
        texts["FirmwareVersion"] = getFirmwareVersion();
        texts["Model"] = getModel();
        texts["Type"] = getType();
        texts["PartNumber"] = getPartNumber();
        texts["SerialNumber"] = getSerialNumber();
        texts["Oem"] = oemObject();
        return texts;
    }

    std::string FirmwareVersion;
    std::string Model;
    std::string Type;
    std::string PartNumber;
    std::string SerialNumber;
};
