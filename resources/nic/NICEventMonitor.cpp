/*
 * Both calls only write debug lines and return 0; no thread starts and no state is kept, so their
 * order is free.
 */
#include "resources/nic/NICEventMonitor.h"

#include "common/kyvLog.h"

namespace
{
constexpr const char kTag[] = "NIC_EVENT";
}

int NICEventMonitor::startMonitoring()
{
    KYV_LOG_DEBUG(kTag, "Creating a producer thread");
    return 0;
}

int NICEventMonitor::stopMonitoring()
{
    KYV_LOG_DEBUG(kTag, "Stopping event monitoring for Ethernet");
    KYV_LOG_DEBUG(kTag, "Signalled for stop");
    return 0;
}
