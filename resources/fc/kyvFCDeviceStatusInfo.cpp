/*
 * Holds an adapter's state and health as two separate values; setting one does not adjust the
 * other to match.
 */
#include "resources/fc/kyvFCDeviceStatusInfo.h"

KYV_RESOURCE_STATE kyvFCDeviceStatusInfo::getFCDeviceState() const
{
    return state;
}

void kyvFCDeviceStatusInfo::setFCDeviceState(KYV_RESOURCE_STATE value)
{
    state = value;
}

KYV_RESOURCE_HEALTH kyvFCDeviceStatusInfo::getFCDeviceHealth() const
{
    return health;
}

void kyvFCDeviceStatusInfo::setFCDeviceHealth(KYV_RESOURCE_HEALTH value)
{
    health = value;
}
