/*
 * Stores what is learned about one adapter and hands it back unchanged. Setters take their text by
 * value and move it in, and getters return copies, so a caller's text is not affected by a later
 * set. Nothing is validated: an empty text replaces the "Not Available" default like any other
 * value. State, health and location are kept in two member objects, to which the calls at the end
 * of the file pass them on.
 */
#include "resources/fc/kyvFCDeviceInfo.h"

#include <utility>

namespace
{
constexpr const char kNotAvailable[] = "Not Available";
} // namespace

// The status and the location are not listed because their own member defaults apply: unknown
// state and health, and "Not Available". The empty braces zero all of adapterName, so it is a
// valid empty text from the start.
kyvFCDeviceInfo::kyvFCDeviceInfo()
    : fcaEntryCount(0), adapterIndex(0), adapterHandle(0), adapterName{}, slot(kNotAvailable), model(kNotAvailable),
      serialNumber(kNotAvailable), partNumber(kNotAvailable), firmwareVersion(kNotAvailable), romVersion(kNotAvailable),
      wwpn(kNotAvailable), wwnn(kNotAvailable), description(), manufacturer(kNotAvailable)
{
}

void kyvFCDeviceInfo::setkyvFCSlot(std::string value)
{
    slot = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCSlot() const
{
    return slot;
}

void kyvFCDeviceInfo::setkyvFCModel(std::string value)
{
    model = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCModel() const
{
    return model;
}

void kyvFCDeviceInfo::setkyvFCSerialNumber(std::string value)
{
    serialNumber = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCSerialNumber() const
{
    return serialNumber;
}

void kyvFCDeviceInfo::setkyvFCPartNumber(std::string value)
{
    partNumber = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCPartNumber() const
{
    return partNumber;
}

void kyvFCDeviceInfo::setkyvFCFirmwareVersion(std::string value)
{
    firmwareVersion = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCFirmwareVersion() const
{
    return firmwareVersion;
}

void kyvFCDeviceInfo::setkyvFCRomVersion(std::string value)
{
    romVersion = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCRomVersion() const
{
    return romVersion;
}

void kyvFCDeviceInfo::setkyvFCWWPN(std::string value)
{
    wwpn = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCWWPN() const
{
    return wwpn;
}

void kyvFCDeviceInfo::setkyvFCWWNN(std::string value)
{
    wwnn = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCWWNN() const
{
    return wwnn;
}

void kyvFCDeviceInfo::setkyvFCDescription(std::string value)
{
    description = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCDescription() const
{
    return description;
}

void kyvFCDeviceInfo::setkyvFCManufacturer(std::string value)
{
    manufacturer = std::move(value);
}

std::string kyvFCDeviceInfo::getkyvFCManufacturer() const
{
    return manufacturer;
}

void kyvFCDeviceInfo::setkyvOemPhyLoc(std::string value)
{
    oemPhyLoc.setFCPhysicalLocation(std::move(value));
}

std::string kyvFCDeviceInfo::getkyvFCOemPhyLoc() const
{
    return oemPhyLoc.getFCPhysicalLocation();
}

// Sets both halves in one call so that they stay in step; the health is taken as given, and
// getFcHbaData derives it from the same state first.
void kyvFCDeviceInfo::setkyvFCStatus(KYV_RESOURCE_STATE state, KYV_RESOURCE_HEALTH health)
{
    status.setFCDeviceState(state);
    status.setFCDeviceHealth(health);
}

kyvFCDeviceStatusInfo kyvFCDeviceInfo::getkyvFCStatus() const
{
    return status;
}
