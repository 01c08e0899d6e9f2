// The shared tables and the kyvUtils caches. Everything here is built at
// load, in the order of this file (the version texts and the module-name
// map of the included header first), and destroyed at exit in reverse.
#include "common/kyvUtils.h"

#include "common/kyvCommonDefs.h"
#include "common/kyvPCIVendorTable.h"

#include <strings.h>

// The index is the state's enum value, so the order here must follow KYV_RESOURCE_STATE. A text
// too few would leave a null pointer at the end, which the search by text would hand to
// strcasecmp.
const char* const kyvResourceStateMap[KYV_RESOURCE_STATE_COUNT] = {
    "Unknown",
    "Bypassed",
    "Cancel",
    "Cancel/Recovery",
    "Created",
    "Degraded",
    "Deleted",
    "Deleted/Recovery",
    "Diagnostic mode",
    "Down",
    "Error",
    "Failed",
    "Linkdown",
    "Loopback",
    "Offline",
    "Online",
    "Optimal",
    "Other",
    "Partially degraded",
    "Predictive failure",
    "Rebuild",
    "Recovering",
    "Recovery",
    "Running",
    "Unconfigured bad",
};

const char* const kyvResourceHealthMap[KYV_RESOURCE_HEALTH_COUNT] = {"Unknown", "Critical", "OK", "Warning"};

const char* kyvResourceStateName(unsigned int state)
{
    // The parameter is unsigned, so a negative number passed in becomes a large one and also falls
    // back to the unknown text.
    return state < KYV_RESOURCE_STATE_COUNT ? kyvResourceStateMap[state] : kyvResourceStateMap[KYV_STATE_UNKNOWN];
}

const char* kyvResourceHealthName(unsigned int health)
{
    return health < KYV_RESOURCE_HEALTH_COUNT ? kyvResourceHealthMap[health] : kyvResourceHealthMap[KYV_HEALTH_UNKNOWN];
}

// Compares the whole text with each table entry, ignoring case, and returns the index of the
// match: "degraded" gives 5, while "degraded " with a trailing blank gives KYV_STATE_UNKNOWN. The
// text must not be null.
KYV_RESOURCE_STATE kyvResourceStateOfText(const char* text)
{
    for (unsigned i = 0; i < KYV_RESOURCE_STATE_COUNT; ++i)
    {
        if (strcasecmp(text, kyvResourceStateMap[i]) == 0)
        {
            return static_cast<KYV_RESOURCE_STATE>(i);
        }
    }
    return KYV_STATE_UNKNOWN;
}

namespace
{
// The table is in ascending id order, so inserting at the end is linear; an
// id seen before keeps its first row (emplace leaves an existing key alone).
std::map<std::string, std::string> buildPCIVendorsMap()
{
    std::map<std::string, std::string> vendors;
    for (std::size_t i = 0; i < kyvPCIVendorTableRows; ++i)
    {
        vendors.emplace_hint(vendors.end(), kyvPCIVendorTable[i].id, kyvPCIVendorTable[i].name);
    }
    return vendors;
}

constexpr std::uint32_t kMegaRAID9560 = 0x10E21000;
constexpr std::uint32_t kSubsystem4000 = 0x40001000;
constexpr std::uint32_t kSubsystem4010 = 0x40101000;
} // namespace

// Keys are compared as exact text, so a lookup must spell the id as the table does, letter case
// included.
const std::map<std::string, std::string> kyvPCIVendorsMap = buildPCIVendorsMap();

static const _KYV_IO_LOADING_RULE QZ_MEGARAID_9560_8SFF_LOW_COST_RULE = {
    "Corvan 280 MegaRAID 9560 8SFF Low-Cost",
    {{kMegaRAID9560, kSubsystem4010, "03", 1, 0}},
};

// This single entry also opens the full-width and both 10SFF rules, so finding it alone does not
// tell those rules apart.
static const _KYV_IO_LOADING_RULE QZ_MEGARAID_9560_8SFF_HALF_WIDTH_RULE = {
    "Corvan 280 MegaRAID 9560 8SFF Half-Width",
    {{kMegaRAID9560, kSubsystem4000, "03", 1, 0}},
};

static const _KYV_IO_LOADING_RULE QZ_MEGARAID_9560_8SFF_FULL_WIDTH_RULE = {
    "Corvan 280 MegaRAID 9560 8SFF Full-Width",
    {{kMegaRAID9560, kSubsystem4000, "03", 1, 0}, {kMegaRAID9560, kSubsystem4000, "08", 1, 0}},
};

static const _KYV_IO_LOADING_RULE QZ_MEGARAID_9560_10SFF_MIXED_WIDTH_RULE = {
    "Corvan 280 MegaRAID 9560 10SFF Mixed-Width",
    {{kMegaRAID9560, kSubsystem4000, "03", 1, 0}, {kMegaRAID9560, kSubsystem4010, "08", 2, 0}},
};

// Holds both entries of the 8SFF full-width rule and adds the "05" one, so that smaller rule is
// contained in this one.
static const _KYV_IO_LOADING_RULE QZ_MEGARAID_9560_10SFF_FULL_WIDTH_RULE = {
    "Corvan 280 MegaRAID 9560 10SFF Full-Width",
    {{kMegaRAID9560, kSubsystem4000, "03", 1, 0},
     {kMegaRAID9560, kSubsystem4000, "08", 1, 0},
     {kMegaRAID9560, kSubsystem4010, "05", 2, 0}},
};

namespace
{
// Copies the rules, which must therefore be defined above the rule book: objects of one file are
// initialised in order, and a rule moved below it would be copied before its own initialisation.
std::vector<_KYV_IO_LOADING_RULE> buildRuleBook()
{
    std::vector<_KYV_IO_LOADING_RULE> rules;
    // Only a capacity that spares reallocation; a further rule needs its own push_back, and the
    // vector would still grow without a larger number here.
    rules.reserve(5);
    rules.push_back(QZ_MEGARAID_9560_8SFF_LOW_COST_RULE);
    rules.push_back(QZ_MEGARAID_9560_8SFF_HALF_WIDTH_RULE);
    rules.push_back(QZ_MEGARAID_9560_8SFF_FULL_WIDTH_RULE);
    rules.push_back(QZ_MEGARAID_9560_10SFF_MIXED_WIDTH_RULE);
    rules.push_back(QZ_MEGARAID_9560_10SFF_FULL_WIDTH_RULE);
    return rules;
}
} // namespace

const std::vector<_KYV_IO_LOADING_RULE> QZ_MEGARAID_9560_IO_LOADING_RULEBOOK = buildRuleBook();

// These are the single definitions that all kyvUtils objects share. Load-time code in another
// source file must not use them, since the order of initialisation between source files is not
// fixed.
std::map<std::string, std::string> kyvUtils::geoIDMap;
std::map<std::string, std::pair<std::string, std::string>> kyvUtils::fcGeoIDMap;
std::map<std::string, std::string> kyvUtils::fcNameMap;
std::string kyvUtils::OSVersion;
std::string kyvUtils::OSName;
std::string kyvUtils::platformFamily;
std::string kyvUtils::systemManufacturer;
std::string kyvUtils::geoIDSplitExpression;
std::string kyvUtils::geoIDSplitExpressionDimm;
std::string kyvUtils::primaryIPv4Address;
std::string kyvUtils::auxIPv4Address;
