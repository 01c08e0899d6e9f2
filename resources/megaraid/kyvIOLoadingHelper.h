#pragma once

#include "common/kyvCommonDefs.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One MegaRAID 9560 adapter of a chassis.
struct _KYV_SERVER_CHASSIS_IO_ENTRY
{
    std::uint32_t vendorDeviceId = 0; // device id << 16 | vendor id
    std::uint32_t subsystemId = 0;    // subsystem device id << 16 | subsystem vendor id
    std::string pciAddress;
    std::string geoId;    // or "NotAvailable"
    std::string pcieSlot; // the chassis's PCIe slot, two digits
    // The rule-book position the adapter fills; none until a rule fits.
    const _KYV_IO_LOADING_SUB_RULE* matchedSubRule = nullptr;
};

// The 9560 adapters of one chassis, by PCI address.
struct _KYV_SERVER_CHASSIS_IO_LOADING_TABLE
{
    bool ruleApplied = false; // never cleared once set
    std::string chassisLocation;
    std::map<std::string, _KYV_SERVER_CHASSIS_IO_ENTRY> ioEntries;
};

// The server-wide table of MegaRAID 9560 adapters per chassis on the first
// platform family, and the chassis I/O-loading rule each chassis satisfies.
// A 9560's drives and volumes are reported only when its position is one a
// rule allows. Entries are only ever added: a chassis keeps the rule it was
// first found to satisfy, and a card added to it later is never compliant.
class kyvIOLoadingHelper
{
public:
    // Enters the storage library's 9560 adapters not yet in the table and
    // tries the rules on every chassis that has none yet.
    static void updateServerIOLoadingTable();
    // True when the adapter at the address fills a position of the rule
    // applied to its chassis.
    static bool isDeviceAndChassisIOLoadingRulesCompliant(std::string pciAddress);
    // The storage enclosure box and drive bay offset of the adapter's
    // position; box -1 and offset 0 (and false) when it fills none.
    static bool getQZStorageEnclosureBoxNumberAndDriveBayOffset(std::string pciAddress, int& box, int& offset);

    // A MegaRAID 9560: its chipset with either of its two boards, which
    // differ only in bit 20 of the subsystem id.
    static bool isMegaRAID9560(std::uint32_t vendorDeviceId, std::uint32_t subsystemId);

private:
    // The steps of an update, run only under ioLoadingHelperMutex.
    static void populateMegaRAID9560Loading();
    static void applyMegaRAID9560LoadingRules();
    static bool checkAndApplyMegaRAID9560LoadingRuleForChassis(const _KYV_IO_LOADING_RULE& rule,
                                                               _KYV_SERVER_CHASSIS_IO_LOADING_TABLE& table);
    // The controllers the table is built from.
    static std::vector<kyvStoreLibInterface::CTRL_INFO> readControllerCollection();
    // Under ioLoadingHelperMutex: the adapter's entry in a chassis whose rule
    // was applied, when it fills one of its positions; else null, and
    // `chassis` untouched.
    static const _KYV_SERVER_CHASSIS_IO_ENTRY* findCompliantEntry(const std::string& pciAddress, std::string& chassis);

    static std::map<std::string, _KYV_SERVER_CHASSIS_IO_LOADING_TABLE> ioLoadingTable;
    static std::mutex ioLoadingHelperMutex;
    static bool isDisableMegaRAID9560LoadingInspectionLogged;
};
