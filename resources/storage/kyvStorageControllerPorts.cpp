// A controller's ports: the state and health of a SCSI host from its state
// attribute, with a grace period for error recovery, and the SCSI host and
// ATA port numbers of a port path.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvLog.h"
#include "core/kyvRefreshLoop.h"
#include "platform/sysfs.h"
#include "resources/storage/kyvScsiHostLink.h"
#include "resources/storage/kyvStorageControllerAttributes.h"

#include <cerrno>
#include <cstdlib>

namespace
{
// How long a host may stay in error recovery before it counts as such.
const long kRecoveryGraceSeconds = 60;
} // namespace

// Updates the caller's port object only, so the caller must store it back, including the recovery
// timestamp that the next call measures from. The return value is 0 on each path; a failed read
// shows in the port's state and health instead.
int kyvStorageController::discoverControllerPortStatus(kyvStorageControllerPortInfo& port)
{
    const std::string& path = port.getOSInstanceName();
    // The returned string is heap memory owned by this function. It is freed once, right after the
    // state has been parsed from it.
    char* text = get_sysfs_str(kyvScsiHostAttrPath(path, sysfs_attr[SYSFS_ATTR_STATE]).c_str());
    if (text == nullptr)
    {
        port.setState(KYV_STATE_OFFLINE);
        port.setHealth(KYV_HEALTH_CRITICAL);
        return 0;
    }
    const long stamp = port.getLastRecoveryTimestamp();
    const long now = static_cast<long>(kyvRefreshLoop::wallSeconds());
    const KYV_RESOURCE_STATE state = kyvResourceStateOfText(text);
    std::free(text);

    switch (state)
    {
    case KYV_STATE_CREATED:
    case KYV_STATE_RUNNING:
        port.setState(state);
        port.setHealth(KYV_HEALTH_OK);
        port.setLastRecoveryTimestamp(0);
        break;
    case KYV_STATE_RECOVERY:
        // The first sighting of recovery only starts the clock, and the port still counts as
        // running. With a timestamp of 1000, a check at 1059 reports RUNNING and OK, while one at
        // 1060 reports RECOVERY and WARNING.
        if (stamp == 0)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller port [%s] went into recovery mode.", path.c_str());
            port.setState(KYV_STATE_RUNNING);
            port.setHealth(KYV_HEALTH_OK);
            port.setLastRecoveryTimestamp(now);
        }
        else if (now - stamp >= kRecoveryGraceSeconds)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Controller port [%s] in recovery mode for atleast 60 seconds.",
                          path.c_str());
            // The timestamp is left alone, so later checks stay past the limit until the host
            // leaves recovery and the timestamp returns to 0.
            port.setState(KYV_STATE_RECOVERY);
            port.setHealth(KYV_HEALTH_WARNING);
        }
        else
        {
            port.setState(KYV_STATE_RUNNING);
            port.setHealth(KYV_HEALTH_OK);
        }
        break;
    // A host in any other state is critical at once, without a grace period.
    default:
        port.setState(state);
        port.setHealth(KYV_HEALTH_CRITICAL);
        port.setLastRecoveryTimestamp(0);
        break;
    }
    return 0;
}

// Follows the host's link and takes the ATA number from the link target. An unreadable link and a
// target without such a number both give -1, and only the log tells them apart.
int kyvStorageController::getATADeviceNumberForControllerPort(unsigned index)
{
    kyvControllerLock lock(controllerMutex);
    const std::string path = getPort(index).substr(0, kScsiHostPathMax);
    std::string target;
    if (!kyvReadHostLink(path, target))
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Unable to determine ATA port number for %s. readlink failed! (%d)",
                      path.c_str(), errno);
        return -1;
    }
    const int number = kyvAtaNumberFromLinkTarget(target);
    if (number == -1)
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "No ATA device number found for %s (%s).", path.c_str(), target.c_str());
    }
    return number;
}

// Needs only the text of the port path, so unlike the ATA lookup it reads no link.
int kyvStorageController::getHostNumberForControllerPort(unsigned index)
{
    kyvControllerLock lock(controllerMutex);
    return kyvHostNumberFromPath(getPort(index));
}
