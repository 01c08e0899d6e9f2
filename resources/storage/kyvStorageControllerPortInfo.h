#pragma once

#include "resources/storage/kyvStatusInfo.h"

#include <string>
#include <utility>

// One port (SCSI host) of a storage controller, with the port's state and
// health. It has no JSON of its own.
class kyvStorageControllerPortInfo : public virtual kyvInventoryBase, public kyvStatusInfo
{
public:
    Json::Value getVariableData() const override { return Json::Value(); }
    Json::Value getInventoryData() const override { return Json::Value(); }

    // "/sys/class/scsi_host/" and the host's name.
    virtual std::string getOSInstanceName() const { return OSInstanceName; }
    virtual void setOSInstanceName(std::string value) { OSInstanceName = std::move(value); }
    virtual std::string getDriverName() const { return DriverName; }
    virtual void setDriverName(std::string value) { DriverName = std::move(value); }
    // Seconds since the epoch when the port was first seen in recovery; 0
    // while it is not in recovery. A long, like time_t: 32-bit on the target.
    virtual long getLastRecoveryTimestamp() const { return LastRecoveryTimestamp; }
    virtual void setLastRecoveryTimestamp(long value) { LastRecoveryTimestamp = value; }
    // The ATA port behind the host, -1 when there is none.
    virtual int getATADeviceNumber() const { return ATADeviceNumber; }
    virtual void setATADeviceNumber(int value) { ATADeviceNumber = value; }

private:
    std::string OSInstanceName;
    std::string DriverName;
    long LastRecoveryTimestamp = 0;
    int ATADeviceNumber = -1;
};
