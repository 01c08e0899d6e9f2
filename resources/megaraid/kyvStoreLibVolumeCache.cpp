// The volume cache of kyvStoreLibInterface: every controller's volumes with
// RAID level, state, capacity, durable name and the serial numbers of their
// drives from the drive cache built before them.
#include "common/kyvLog.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/megaraid/kyvStoreLibVolumeDecoders.h"

#include <algorithm>
#include <vector>

namespace
{
constexpr const char kTag[] = "LSI_INTERF";
constexpr int kDefaultBlockSize = 512;
constexpr unsigned char kSecondaryRaidSrl3 = 3;

struct LdStateRow
{
    unsigned short state;
    const char* text;
    std::uint32_t health;
};

// State and text and health sit in one row, so getLDStateString and getLDHealth, which both go
// through ldStateRow, cannot disagree about a state. A new state needs one row here and no other
// change in these functions.
constexpr LdStateRow kLdStateRows[] = {
    {0, "Offline", 4},
    {1, "Partially degraded", 2},
    {2, "Degraded", 2},
    {3, "Optimal", 1},
};
// Kept outside the table because it is the answer for a failed search, not a state to be matched.
// State 7, for example, is in no row and reads as "Undefined" with health 3.
constexpr LdStateRow kUndefinedLdState = {0xFFFF, "Undefined", 3};

const LdStateRow& ldStateRow(unsigned short state)
{
    auto found = std::find_if(std::begin(kLdStateRows), std::end(kLdStateRows),
                              [state](const LdStateRow& row) { return row.state == state; });
    return found != std::end(kLdStateRows) ? *found : kUndefinedLdState;
}
} // namespace

const std::map<unsigned char, std::string> kyvStoreLibInterface::BASIC_RAID_TYPES = {
    {0, "RAID0"}, {1, "RAID1"}, {3, "RAID3"}, {5, "RAID5"}, {6, "RAID6"}, {15, "SingleDisk"}, {17, "PRL11"},
};

const std::map<unsigned char, std::string> kyvStoreLibInterface::HYBRID_RAID_TYPES = {
    {0, "RAID00"}, {1, "RAID10"}, {5, "RAID50"}, {6, "RAID60"}, {17, "PRL11 with Spanning"},
};

// The order of the tests decides the name. An unlisted primary level gives an empty text even when
// the secondary level is 3; after that, secondary level 3 wins over the span depth. Primary 5
// gives "RAID5" at depth 1 and "RAID50" at depth 2. Primary 3 at depth 2 gives an empty text,
// since the spanned table has no row for it.
std::string kyvStoreLibInterface::getRAIDLevelString(unsigned char primary, unsigned char /*qualifier*/,
                                                     unsigned char secondary, unsigned char spanDepth)
{
    auto basic = BASIC_RAID_TYPES.find(primary);
    if (basic == BASIC_RAID_TYPES.end())
    {
        return "";
    }
    if (secondary == kSecondaryRaidSrl3)
    {
        return "SRL 3";
    }
    if (spanDepth < 2)
    {
        return basic->second;
    }
    auto hybrid = HYBRID_RAID_TYPES.find(primary);
    return hybrid != HYBRID_RAID_TYPES.end() ? hybrid->second : "";
}

std::string kyvStoreLibInterface::getLDStateString(unsigned short state)
{
    return ldStateRow(state).text;
}

std::uint32_t kyvStoreLibInterface::getLDHealth(unsigned short state)
{
    return ldStateRow(state).health;
}

// Unlike GetEnclListFunc, this does not clear the record first, so the caller passes a zeroed one,
// as buildControllerVolumes does for each volume.
std::uint32_t kyvStoreLibInterface::FireLDInfo(_MR_LD_INFO* info, unsigned char targetId)
{
    return sendControllerCommand(kSlCmdTypeVolume, kSlCmdLdInfo, 0, info, sizeof(*info), targetId);
}

std::uint32_t kyvStoreLibInterface::GetEnclListFunc(_MR_ENCL_LIST* list)
{
    *list = {};
    return sendControllerCommand(kSlCmdTypeController, kSlCmdEnclList, 0, list, sizeof(*list));
}

// Emptied before the command is sent, so a failed read leaves no ids of an earlier volume in
// `deviceIds`.
std::uint32_t kyvStoreLibInterface::readLdDrives(unsigned char targetId, std::vector<std::uint16_t>& deviceIds)
{
    deviceIds.clear();
    _MR_LD_PD_LIST list = {};
    std::uint32_t status = sendControllerCommand(kSlCmdTypeVolume, kSlCmdLdPdList, 0, &list, sizeof(list), targetId);
    if (status == kSlStatusOk)
    {
        std::uint32_t listed = 0;
        // `listed` is the count the record itself states and may be larger than the number of ids
        // returned, which the decoder limits to what the record can hold.
        deviceIds = kyvDecodeLdPdList(&list, sizeof(list), listed);
        kyvStoreLibCountWithin(listed, kMrMaxLdPdEntries, "The drive list of a volume");
    }
    return status;
}

// Joins two sources: the volume's device ids, read from the controller now, and the drive cache,
// which holds the serial numbers. Needs currentCtrlIndex set and pdInfoMap already built for that
// controller; otherwise the result is empty. Serial numbers keep the order of the volume's list.
std::vector<std::string> kyvStoreLibInterface::getPDInLD(unsigned char targetId)
{
    std::vector<std::string> serials;
    std::vector<std::uint16_t> deviceIds;
    if (readLdDrives(targetId, deviceIds) != kSlStatusOk)
    {
        return serials;
    }
    // Read directly: the build that calls this holds cache_lock.
    auto controller = ctrlIdMap.find(currentCtrlIndex);
    // Two lookups, because currentCtrlIndex is a key of ctrlIdMap while pdInfoMap is keyed by the
    // controller id stored there.
    auto drives = controller != ctrlIdMap.end() ? pdInfoMap.find(controller->second) : pdInfoMap.end();
    if (drives == pdInfoMap.end())
    {
        return serials;
    }
    for (std::uint16_t deviceId : deviceIds)
    {
        auto drive = std::find_if(drives->second.begin(), drives->second.end(),
                                  [deviceId](const PD_INFO& candidate) { return candidate.deviceId == deviceId; });
        // A drive missing from the cache is skipped, so the result can be shorter than the
        // volume's drive list and positions in the two need not match.
        if (drive != drives->second.end())
        {
            serials.push_back(drive->serialNumber);
        }
    }
    return serials;
}

// The first listed drive speaks for the whole volume. Every path returns a non-zero size, so a
// failed read cannot turn the capacity into 0 through a zero block size.
int kyvStoreLibInterface::GetUserDataBlockSizeOfPdInLD(int targetId)
{
    std::vector<std::uint16_t> deviceIds;
    std::uint32_t status = readLdDrives(static_cast<unsigned char>(targetId), deviceIds);
    if (status != kSlStatusOk)
    {
        KYV_LOG_DEBUG(kTag, "The drives of volume %d could not be read (status 0x%X): block size %d is used.", targetId,
                      status, kDefaultBlockSize);
        return kDefaultBlockSize;
    }
    if (deviceIds.empty())
    {
        KYV_LOG_DEBUG(kTag, "Volume %d lists no drive: block size %d is used.", targetId, kDefaultBlockSize);
        return kDefaultBlockSize;
    }
    // Zeroed so that a block size PDInfo does not fill in stays 0 and becomes 512 below.
    _MR_PD_INFO info = {};
    PDInfo(&info, deviceIds.front());
    return info.userDataBlockSize != 0 ? info.userDataBlockSize : kDefaultBlockSize;
}

// All or nothing: one volume whose information cannot be read makes the whole call false.
// `volumes` may then hold the ones read before it, so the caller must drop it on false, as
// buildLDInfo does.
bool kyvStoreLibInterface::buildControllerVolumes(std::vector<LD_INFO>& volumes)
{
    _MR_LD_LIST list = {};
    if (sendControllerCommand(kSlCmdTypeController, kSlCmdLdList, 0, &list, sizeof(list)) != kSlStatusOk)
    {
        KYV_LOG_ERROR(kTag, "An Error occurred in gathering list of logical drives from storelib library");
        return false;
    }
    std::uint32_t listed = 0;
    std::vector<std::uint8_t> targets = kyvDecodeLdList(&list, sizeof(list), listed);
    kyvStoreLibCountWithin(listed, kMrMaxLdListEntries, "The volume list");
    // Repeats go before `count` is taken, so the loop and the count in the warning below refer to
    // distinct targets.
    targets = kyvStoreLibWithoutRepeats(targets, "The volume list");
    auto count = static_cast<unsigned>(targets.size());
    KYV_LOG_DEBUG(kTag, "# of Logical Drives : %d", static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i)
    {
        _MR_LD_INFO info = {};
        std::uint32_t status = FireLDInfo(&info, targets[i]);
        if (status != kSlStatusOk)
        {
            std::uint32_t ctrlId = 0;
            currentControllerId(ctrlId);
            KYV_LOG_WARNING(kTag,
                            "CtrlId [%d]: FireLDInfo failed: (rval=[0x%x], targetId=[0x%x], i=[%u], LD count=[%u])",
                            static_cast<int>(ctrlId), status, static_cast<unsigned>(targets[i]), i, count);
            return false;
        }
        kyvLdInfoFields fields = kyvDecodeLdInfo(&info, sizeof(info));
        LD_INFO volume = fields.volume;
        int blockSize = GetUserDataBlockSizeOfPdInLD(volume.targetId);
        // The record gives a number of blocks only, so the block size has to come from a drive
        // first. With 2097152 blocks of 512 bytes the capacity is 1073741824 bytes.
        volume.capacityBytes = kyvLdCapacityBytes(fields.sizeInBlocks, static_cast<std::uint32_t>(blockSize));
        volume.memberSerialNumbers = getPDInLD(static_cast<unsigned char>(volume.targetId));
        volumes.push_back(volume);
    }
    return true;
}

// Needs ctrlIdMap and the drive cache filled beforehand. currentCtrlIndex is left at the last
// controller visited.
void kyvStoreLibInterface::buildLDInfo()
{
    // Must come before the clear, or there would be no earlier volumes left to keep for readCache.
    keepPrevious(prevLdInfoMap, ldInfoMap);
    ldInfoMap.clear();
    KYV_LOG_DEBUG(kTag, "Entering buildLDInfo");
    for (const auto& controller : ctrlIdMap)
    {
        currentCtrlIndex = controller.first;
        std::vector<LD_INFO> volumes;
        // A controller whose volumes cannot be read gets no list; the
        // others keep theirs.
        if (buildControllerVolumes(volumes))
        {
            // A controller without volumes is stored with an empty list, while a failed one has no
            // entry. getLDInventoryForCtrl returns an empty list for both.
            ldInfoMap[controller.second] = volumes;
        }
    }
}

std::vector<kyvStoreLibInterface::LD_INFO> kyvStoreLibInterface::getLDInventoryForCtrl(unsigned int ctrlId)
{
    // The lookup takes the map as its parameter so that it fits the current and the previous cache
    // alike. It returns a copy, so callers hold nothing that a later rebuild could invalidate.
    return readCache(ldInfoMap, prevLdInfoMap, [ctrlId](const LdInfoMap& cache) {
        auto found = cache.find(ctrlId);
        return found != cache.end() ? found->second : std::vector<LD_INFO>();
    });
}
