/*
 * Builds a table of MegaRAID 9560 cards per chassis and decides which of them sit where a loading
 * rule allows. An update first enters newly seen cards, then tries the rulebook on each chassis
 * that has no rule yet; a fitting rule leaves in each card a pointer to the sub-rule it fills. The
 * queries only look up that result, so they answer false until an update has run. Updates and
 * queries share one static table under one mutex, which the public entry points take and the
 * private steps rely on.
 */
#include "resources/megaraid/kyvIOLoadingHelper.h"

#include "common/kyvConfig.h"
#include "common/kyvLog.h"
#include "common/kyvMutexLocker.h"
#include "common/kyvUtils.h"
#include "platform/kyvPhysLocFactory.h"

namespace
{
constexpr const char kTag[] = "IO_LOADING";
constexpr const char kFirstFamily[] = "3A7EPID07070001";
constexpr const char kMaker[] = "QEL";
// Device id 0x10E2 in the upper half, vendor id 0x1000 in the lower.
constexpr std::uint32_t kMegaRAID9560Chipset = 0x10E21000u;
constexpr std::uint32_t kMegaRAID9560Board = 0x40001000u;
constexpr std::uint32_t kMegaRAID9560BoardVariantBit = 0x00100000u;
constexpr const char kNoSlot[] = "0";

bool inspectionDisabled()
{
    return kyvConfig::getInstance()->isMegaRAID9560LoadingInspectionDisabled();
}
} // namespace

std::map<std::string, _KYV_SERVER_CHASSIS_IO_LOADING_TABLE> kyvIOLoadingHelper::ioLoadingTable;
// Guards the table and the warning flag alike.
std::mutex kyvIOLoadingHelper::ioLoadingHelperMutex;
bool kyvIOLoadingHelper::isDisableMegaRAID9560LoadingInspectionLogged = false;

// The variant bit is masked out before the comparison: 0x40101000 becomes 0x40001000 and matches,
// while 0x40201000 keeps its differing bit and does not.
bool kyvIOLoadingHelper::isMegaRAID9560(std::uint32_t vendorDeviceId, std::uint32_t subsystemId)
{
    return vendorDeviceId == kMegaRAID9560Chipset &&
           (subsystemId & ~kMegaRAID9560BoardVariantBit) == kMegaRAID9560Board;
}

std::vector<kyvStoreLibInterface::CTRL_INFO> kyvIOLoadingHelper::readControllerCollection()
{
    return kyvStoreLibInterface::getInstance()->getControllerCollection();
}

void kyvIOLoadingHelper::updateServerIOLoadingTable()
{
    // Held over both steps, so no query sees a half-tried rule. The steps must not lock it again,
    // because std::mutex is not recursive.
    kyvMutexLocker<std::mutex> guard(ioLoadingHelperMutex);
    // The flag is never reset, so the warning appears at most once per process however often the
    // table is updated.
    if (kyvUtils::getSystemManufacturer() == kMaker && inspectionDisabled() &&
        !isDisableMegaRAID9560LoadingInspectionLogged)
    {
        KYV_LOG_WARNING(kTag, "I/O loading rules compliance inspection for MegaRAID 9560 controllers has been "
                              "disabled via KYV configuration settings. Physical drives and RAID volumes attached "
                              "to MegaRAID 9560 controllers will not be reported/monitored.");
        isDisableMegaRAID9560LoadingInspectionLogged = true;
    }
    populateMegaRAID9560Loading();
    applyMegaRAID9560LoadingRules();
}

void kyvIOLoadingHelper::populateMegaRAID9560Loading()
{
    // Read ahead of the checks below, so the controllers are fetched on every update, even when
    // the table is then left as it is.
    const std::vector<kyvStoreLibInterface::CTRL_INFO> controllers = readControllerCollection();
    if (inspectionDisabled() || kyvUtils::getPlatformFamily() != kFirstFamily ||
        kyvUtils::getSystemManufacturer() != kMaker)
    {
        return;
    }
    kyvPhysLocInterface* physLoc = kyvPhysLocFactory::getPhysLocInterface();
    for (const kyvStoreLibInterface::CTRL_INFO& controller : controllers)
    {
        const char* pci = controller.pciAddress.c_str();
        if (!isMegaRAID9560(controller.chipsetId, controller.boardId))
        {
            KYV_LOG_DEBUG(kTag,
                          "Ignoring storage controller [0x%04X, 0x%04X] @ [%s] during I/O loading table updation.",
                          controller.chipsetId, controller.boardId, pci);
            continue;
        }
        const std::string geoId = kyvUtils().getGeoIDStr(controller.pciAddress);
        std::string chassis;
        // On a failed lookup the card is left out of the table, so the next update tries it again.
        int status = physLoc->getChassisLocationForIOSlot(controller.pciAddress, chassis);
        if (status != 0)
        {
            KYV_LOG_WARNING(kTag,
                            "Unable to determine chassis for storage controller [0x%04X, 0x%04X] @ [%s, %s]. (%d)",
                            kMegaRAID9560Chipset, controller.boardId, pci, geoId.c_str(), status);
            continue;
        }
        // The chassis is entered before the card's slot is known and can therefore stay without
        // entries. That does no harm to the rule check, since an empty chassis fills no sub-rule.
        auto found = ioLoadingTable.find(chassis);
        if (found != ioLoadingTable.end())
        {
            KYV_LOG_DEBUG(kTag, "Found existing chassis @ [%s] in server I/O loading table. ([0x%04X, 0x%04X] @ [%s])",
                          chassis.c_str(), kMegaRAID9560Chipset, controller.boardId, pci);
        }
        else
        {
            KYV_LOG_DEBUG(kTag, "Found new chassis @ [%s]. Adding to server I/O loading table.", chassis.c_str());
            _KYV_SERVER_CHASSIS_IO_LOADING_TABLE table;
            table.chassisLocation = chassis;
            found = ioLoadingTable.emplace(chassis, table).first;
        }
        std::map<std::string, _KYV_SERVER_CHASSIS_IO_ENTRY>& entries = found->second.ioEntries;
        // A known card keeps its entry, including any sub-rule pointer already set, and its slot
        // is not looked up again.
        if (entries.count(controller.pciAddress) != 0)
        {
            KYV_LOG_DEBUG(kTag, "Found existing controller [0x%04X, 0x%04X] @ [%s, %s] in I/O loading table.",
                          kMegaRAID9560Chipset, controller.boardId, pci, geoId.c_str());
            continue;
        }
        const std::string slot = physLoc->getPCIeSlotForIOSlot(controller.pciAddress);
        // Without a slot the card could match no sub-rule, so it is not stored and gets another
        // try at the next update.
        if (slot == kNoSlot)
        {
            KYV_LOG_WARNING(kTag, "Unable to determine PCIe slot number for controller [0x%04X, 0x%04X] @ [%s, %s]",
                            kMegaRAID9560Chipset, controller.boardId, pci, geoId.c_str());
            continue;
        }
        _KYV_SERVER_CHASSIS_IO_ENTRY entry;
        // Equal to the controller's own chipset id, which isMegaRAID9560 has already compared with
        // this constant.
        entry.vendorDeviceId = kMegaRAID9560Chipset;
        entry.subsystemId = controller.boardId;
        entry.pciAddress = controller.pciAddress;
        entry.geoId = geoId;
        entry.pcieSlot = slot;
        entries.emplace(controller.pciAddress, entry);
    }
}

void kyvIOLoadingHelper::applyMegaRAID9560LoadingRules()
{
    if (inspectionDisabled())
    {
        return;
    }
    for (auto& chassis : ioLoadingTable)
    {
        _KYV_SERVER_CHASSIS_IO_LOADING_TABLE& table = chassis.second;
        // An applied chassis is not tried again, so its sub-rule pointers stay as they are and a
        // card entered later keeps a null one.
        if (table.ruleApplied)
        {
            continue;
        }
        // Bound by reference because matching cards keep pointers to the sub-rules. The rulebook
        // must outlive the table and stay in place; a loop over copies would leave those pointers
        // dangling. The first rule that fits ends the search.
        for (const _KYV_IO_LOADING_RULE& rule : QZ_MEGARAID_9560_IO_LOADING_RULEBOOK)
        {
            KYV_LOG_DEBUG(kTag, "Checking for I/O loading rule [%s] compliance in chassis [%s]...",
                          rule.ruleName.c_str(), table.chassisLocation.c_str());
            if (checkAndApplyMegaRAID9560LoadingRuleForChassis(rule, table))
            {
                KYV_LOG_INFO(kTag, "Successfully applied I/O loading rule [%s] for chassis [%s].",
                             rule.ruleName.c_str(), table.chassisLocation.c_str());
                break;
            }
        }
    }
}

// Checks both directions: every sub-rule needs a card, and every 9560 card needs a sub-rule. With
// two sub-rules and three cards, both positions may be filled, yet the third card has no sub-rule,
// so the rule fails and the two marks are taken back.
bool kyvIOLoadingHelper::checkAndApplyMegaRAID9560LoadingRuleForChassis(const _KYV_IO_LOADING_RULE& rule,
                                                                        _KYV_SERVER_CHASSIS_IO_LOADING_TABLE& table)
{
    const char* chassis = table.chassisLocation.c_str();
    std::vector<_KYV_SERVER_CHASSIS_IO_ENTRY*> matched;
    // A rule without sub-rules must start as unfit; otherwise neither loop below would reject it
    // for a chassis without cards.
    bool fits = !rule.subRules.empty();
    for (const _KYV_IO_LOADING_SUB_RULE& subRule : rule.subRules)
    {
        _KYV_SERVER_CHASSIS_IO_ENTRY* filler = nullptr;
        for (auto& adapter : table.ioEntries)
        {
            _KYV_SERVER_CHASSIS_IO_ENTRY& entry = adapter.second;
            // Ids and slot must all be equal. The slot is compared as text, so "1" would not match
            // "01".
            if (entry.vendorDeviceId == subRule.vendorDeviceId && entry.subsystemId == subRule.subsystemId &&
                entry.pcieSlot == subRule.pcieSlot)
            {
                filler = &entry;
                break;
            }
        }
        if (filler == nullptr)
        {
            KYV_LOG_DEBUG(kTag, "Sub-rule [0x%04X 0x%04X %s] not followed in chassis [%s].", subRule.vendorDeviceId,
                          subRule.subsystemId, subRule.pcieSlot.c_str(), chassis);
            fits = false;
            break;
        }
        KYV_LOG_DEBUG(kTag, "Sub-rule followed by [0x%04X, 0x%04X] @ [%s, %s].", filler->vendorDeviceId,
                      filler->subsystemId, filler->pcieSlot.c_str(), filler->geoId.c_str());
        // Provisional until ruleApplied is set. The card is remembered in matched so that a
        // failure further on can undo the mark.
        filler->matchedSubRule = &subRule;
        matched.push_back(filler);
    }
    if (fits)
    {
        for (const auto& adapter : table.ioEntries)
        {
            const _KYV_SERVER_CHASSIS_IO_ENTRY& entry = adapter.second;
            // A null pointer marks a surplus card only because failed attempts clear their marks
            // before the next rule is tried.
            if (isMegaRAID9560(entry.vendorDeviceId, entry.subsystemId) && entry.matchedSubRule == nullptr)
            {
                KYV_LOG_DEBUG(kTag,
                              "Found additional MegaRAID 9560 card [0x%04X 0x%04X] @ [%s] in chassis [%s], beyond "
                              "what is allowed by IO loading rule [%s].",
                              entry.vendorDeviceId, entry.subsystemId, entry.pciAddress.c_str(), chassis,
                              rule.ruleName.c_str());
                fits = false;
                break;
            }
        }
    }
    if (fits)
    {
        table.ruleApplied = true;
        return true;
    }
    KYV_LOG_DEBUG(kTag, "Chassis [%s] is not fully compliant with rule [%s].", chassis, rule.ruleName.c_str());
    // Without this, a mark from the failed rule would hide a surplus card when the next rule is
    // checked.
    for (_KYV_SERVER_CHASSIS_IO_ENTRY* entry : matched)
    {
        entry->matchedSubRule = nullptr;
    }
    return false;
}

// The address must equal the stored text exactly. The result points into the table, so the caller
// has to keep the mutex for as long as it uses the entry.
const _KYV_SERVER_CHASSIS_IO_ENTRY* kyvIOLoadingHelper::findCompliantEntry(const std::string& pciAddress,
                                                                           std::string& chassis)
{
    for (const auto& table : ioLoadingTable)
    {
        if (!table.second.ruleApplied)
        {
            continue;
        }
        auto found = table.second.ioEntries.find(pciAddress);
        if (found != table.second.ioEntries.end() && found->second.matchedSubRule != nullptr)
        {
            chassis = table.first;
            return &found->second;
        }
    }
    return nullptr;
}

// False covers several cases alike: an address not in the table, a chassis without an applied
// rule, and a card that fills no position.
bool kyvIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(std::string pciAddress)
{
    kyvMutexLocker<std::mutex> guard(ioLoadingHelperMutex);
    std::string chassis;
    if (findCompliantEntry(pciAddress, chassis) != nullptr)
    {
        KYV_LOG_DEBUG(kTag, "I/O card @ [%s] and its housing chassis [%s] are compliant with I/O loading rules.",
                      pciAddress.c_str(), chassis.c_str());
        return true;
    }
    KYV_LOG_DEBUG(kTag, "I/O card @ [%s] or it housing chassis not compliant with I/O loading rules.",
                  pciAddress.c_str());
    return false;
}

bool kyvIOLoadingHelper::getQZStorageEnclosureBoxNumberAndDriveBayOffset(std::string pciAddress, int& box, int& offset)
{
    kyvMutexLocker<std::mutex> guard(ioLoadingHelperMutex);
    std::string chassis;
    const _KYV_SERVER_CHASSIS_IO_ENTRY* entry = findCompliantEntry(pciAddress, chassis);
    if (entry != nullptr)
    {
        // The sub-rule pointer needs no null check here, since findCompliantEntry returns only
        // entries that have one.
        box = entry->matchedSubRule->storageEnclosureBoxNumber;
        offset = entry->matchedSubRule->driveBayOffset;
        KYV_LOG_DEBUG(kTag,
                      "I/O card @ [%s] located in chassis [%s] complying with I/O loading rules for QZ SEBN & DBO.",
                      pciAddress.c_str(), chassis.c_str());
        return true;
    }
    // Both outputs are overwritten on failure too, so values the caller set beforehand do not
    // survive.
    box = -1;
    offset = 0;
    KYV_LOG_DEBUG(kTag, "I/O card @ [%s] in chassis not complaint with I/O loading rules for QZ SEBN & DBO.",
                  pciAddress.c_str());
    return false;
}
