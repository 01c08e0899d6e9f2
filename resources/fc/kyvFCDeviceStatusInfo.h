#pragma once

#include "common/kyvCommonDefs.h"

// State and health of one Fibre Channel adapter, one byte each.
class kyvFCDeviceStatusInfo
{
public:
    KYV_RESOURCE_STATE getFCDeviceState() const;
    void setFCDeviceState(KYV_RESOURCE_STATE value);
    KYV_RESOURCE_HEALTH getFCDeviceHealth() const;
    void setFCDeviceHealth(KYV_RESOURCE_HEALTH value);

private:
    KYV_RESOURCE_STATE state = KYV_STATE_UNKNOWN;
    KYV_RESOURCE_HEALTH health = KYV_HEALTH_UNKNOWN;
};
