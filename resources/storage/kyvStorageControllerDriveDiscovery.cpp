// Drive discovery of the generic controller: the SCSI devices sysfs shows
// behind the controller's PCI function, each identified through its SCSI
// generic node, which stays open until the new list was paired with the
// last one; and the two hooks derived controllers replace.

#include "resources/storage/kyvStorageController.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "platform/kyvPhysLocFactory.h"
#include "platform/kyvPhysLocInterface.h"
#include "platform/sysfs.h"
#include "resources/storage/kyvScsiHostLink.h"
#include "resources/storage/kyvStorageControllerDriveIdentity.h"
#include "resources/storage/scsi_info.h"
#include "resources/storage/storage_utils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

namespace
{
// A drive pass lists the SCSI device class directory, lets discoverDrive accept or reject each
// entry, pairs the accepted drives with the last pass and hands out those that are present. The
// descriptor opened in discoverDrive travels inside the record: identification and pairing may use
// it, and discoverPhysicalDiskInventory closes it afterwards. Each rejection after the open
// therefore has to close the node itself. The member lists are changed under controllerMutex, and
// a removed controller skips the scan.
const char kScsiDeviceClass[] = "/sys/class/scsi_device/";
// The text kyvStorageLocationUsable rejects, so a drive carrying it is paired by slot instead of
// by location.
constexpr char kNoLocation[] = "FFFFFFFFFFFFFFFF";

// Entry names in byte order, whatever the locale.
int byteOrder(const struct dirent** a, const struct dirent** b)
{
    // Plain byte comparison is not numeric: "10:0:0:0" comes before "2:0:0:0". The order only has
    // to be the same on every pass.
    return std::strcmp((*a)->d_name, (*b)->d_name);
}

// Finds the words anywhere in the model and in any case, so "Logical Volume" matches. The unsigned
// char parameter matters, because toupper is undefined for negative char values.
bool namesLogicalVolume(const char* model)
{
    std::string upper(model);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper.find("LOGICAL VOLUME") != std::string::npos;
}

// Setting -1 makes a second call on the same record harmless. Copies of the record keep the old
// number and have to be reset separately.
void closeHandle(kyvDiskInfo& disk)
{
    if (disk.getOSSGHandle() >= 0)
    {
        close(disk.getOSSGHandle());
        disk.setOSSGHandle(-1);
    }
}

// The drive steps of one entry: true with the record built and its node
// open, false (the node closed again) when the drive is skipped.
bool discoverDrive(kyvStorageController& controller, const char* name, kyvDiskInfo& disk)
{
    // Cut to kScsiHostPathMax characters, so an overlong name yields a shortened path.
    const std::string entry = (std::string(kScsiDeviceClass) + name).substr(0, kScsiHostPathMax);
    // Set first, because identification later uses this name for its sysfs lookups.
    disk.setOSSCSILink(name);

    std::string target;
    if (!kyvReadHostLink(entry, target))
    {
        // Saved at once, since building the log line may change errno.
        const int error = errno;
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: readlink failed! (%d) Skipping device %s.", name, error, entry.c_str());
        return false;
    }
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Scsi Link %s  -- buffer %s", name, target.c_str(), entry.c_str());
    const std::string location = controller.getPciLocation();
    // The slashes on both sides demand a whole path component; a location that is merely part of a
    // longer directory name does not match.
    if (target.find("/" + location + "/") == std::string::npos)
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Skipping device since it is not hosted by controller at %s.", name,
                      location.c_str());
        return false;
    }
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Device is presented by controller 0x%X 0x%X @ [%s]", name,
                  controller.getChipsetID(), controller.getBoardID(), location.c_str());
    disk.setATADeviceNumber(kyvAtaNumberFromLinkTarget(target));

    std::string node;
    if (!kyvGenericNodePath(name, node))
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Failed to get generic device.", name);
        return false;
    }
    disk.setOSDeviceName(node);
    const int fd = kyvOpenDriveNode(node);
    // Nothing is stored in the record on this path, so there is no descriptor to close.
    if (fd < 0)
    {
        const int error = errno;
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Unable to open %s: (%d %d). Skipping device.", name,
                      disk.getOSDeviceName().c_str(), fd, error);
        return false;
    }
    disk.setOSSGHandle(fd);

    // A missing model does not reject the entry: it counts as not logical, and free accepts null.
    char* model = get_DiskModel(name);
    const bool logical = model != nullptr && namesLogicalVolume(model);
    std::free(model);
    if (logical)
    {
        KYV_LOG_INFO(KYV_STOR_CTLR_TAG, "%s: Skipping logical drive %s", name, disk.getOSDeviceName().c_str());
        closeHandle(disk);
        return false;
    }
    if (!is_direct_access_block_device(name))
    {
        KYV_LOG_INFO(KYV_STOR_CTLR_TAG, "%s: Skipping since it is not a direct-access block device", name);
        closeHandle(disk);
        return false;
    }

    // Identity comes first, because the manufacturer hook gets a copy of the record and can only
    // work with what is already filled in. That copy carries the same descriptor number, so the
    // hook must not close it.
    discoverPhysicalDiskIdentity(disk);
    std::string manufacturer;
    controller.discoverPhysicalDiskManufacturer(disk, manufacturer);
    disk.setManufacturer(manufacturer);
    // The result is ignored on purpose of the next step: the Slot text itself is parsed below and
    // decides whether there is a bay.
    controller.discoverPhysicalDiskSlotNumber(disk);

    std::string physicalLocation = kNoLocation;
    int bay = -1;
    // Only a slot that parses as a number leads to a location lookup; otherwise kNoLocation stays
    // and bay keeps its -1 for the log.
    const int rc = string_to_int(disk.getSlot().c_str(), bay);
    if (rc == 0)
    {
        physicalLocation = kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForChassisDriveSlot(location, bay);
    }
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                  "%s: Disk Device [%s] @ slot [%s] on HBA pciloc=[%s]: phyloc=[%s] (slot=[%d], ret=[%d])", name,
                  disk.getOSDeviceName().c_str(), disk.getSlot().c_str(), location.c_str(), physicalLocation.c_str(),
                  bay, rc);
    disk.setPhysicalLocation(physicalLocation);

    // Asked last, so that a derived controller can judge the complete record, including slot and
    // location.
    if (!controller.validatePhysicalDisk(disk))
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Not allowed as physical drive during validation.", name);
        closeHandle(disk);
        return false;
    }
    return true;
}
} // namespace

// The generic controller has no source for bay numbers, so it leaves Slot as it was.
int kyvStorageController::discoverPhysicalDiskSlotNumber(kyvDiskInfo&)
{
    return -1;
}

// Accepts each drive that passed the checks in discoverDrive; derived controllers narrow this
// down.
bool kyvStorageController::validatePhysicalDisk(kyvDiskInfo&)
{
    return true;
}

int kyvStorageController::discoverPhysicalDiskInventory(std::vector<kyvDiskInfo>& out)
{
    kyvControllerLock lock(controllerMutex);
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Gathering disk inventory for controller @ %s [0x%X, 0x%X] [%d].",
                  getPciLocation().c_str(), getChipsetID(), getBoardID(), isRemoved() ? 1 : 0);
    if (isRemoved())
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Return last known PD inventory for removed controller.",
                      getPciLocation().c_str());
        // Hands out the stored list as it is, entries flagged missing included, whereas a normal
        // pass filters those out.
        out = physicalDrives;
        return 0;
    }
    // Copying and then clearing is what synchronizePhysicalDrivesInventory expects: last pass in
    // one list, only fresh drives in the other.
    lastEventedPhysicalDrives = physicalDrives;
    physicalDrives.clear();

    dirent** entries = nullptr;
    // On failure scandir returns -1, so the loop body does not run and the pass goes on with an
    // empty list, as if no drive were there.
    const int count = scandir(kyvHostPath(kScsiDeviceClass).c_str(), &entries, file_select, byteOrder);
    for (int n = 0; n < count; ++n)
    {
        kyvDiskInfo disk;
        if (discoverDrive(*this, entries[n]->d_name, disk))
        {
            // The list entry owns the open descriptor from here on.
            physicalDrives.push_back(disk);
        }
    }
    kyvFreeDirEntries(entries, count);

    // Has to run before the nodes are closed, so the pairing still finds usable descriptors in the
    // records.
    synchronizePhysicalDrivesInventory();

    for (kyvDiskInfo& disk : physicalDrives)
    {
        closeHandle(disk);
    }
    // The pairing's copies named the same descriptors, now closed.
    for (kyvDiskInfo& disk : lastEventedPhysicalDrives)
    {
        // Only the number is reset. Closing it again could hit an unrelated file that another
        // thread opened under the same number meanwhile.
        disk.setOSSGHandle(-1);
    }
    out.clear();
    for (const kyvDiskInfo& disk : physicalDrives)
    {
        // Missing drives stay in physicalDrives, where the next pass can pair with them, but the
        // caller does not see them.
        if (!disk.getDeviceMissing())
        {
            out.push_back(disk);
        }
    }
    return 0;
}
