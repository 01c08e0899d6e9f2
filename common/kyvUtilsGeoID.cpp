/*
 * Maps PCI addresses to GeoIDs, the location codes found in SMBIOS designations, and splits a
 * GeoID into its numbers. initGeoIDMap reads the slot and on-board device records, cuts the GeoID
 * out of each designation by the rule of the platform family, and fills the shared geoIDMap.
 * Lookups by address read that map, so it has to run before them; until then they answer
 * "NotAvailable". Splitting uses one shared expression, chosen by family and compiled on first
 * need under a mutex. Client builds leave out the SMBIOS part, so there initGeoIDMap only prints
 * the map.
 */
#include "common/kyvCompiledPattern.h"
#include "common/kyvLog.h"
#include "common/kyvMutexLocker.h"
#include "common/kyvRegexText.h"
#include "common/kyvUtils.h"

#ifndef KYV_CLIENT_BUILD
#include "platform/smbios.h"

#include <cstdio>
#include <cstdlib>
#endif

namespace
{
constexpr const char kTag[] = "KYV_UTILS";
constexpr const char kNotAvailable[] = "NotAvailable";
constexpr const char kQzFamily[] = "3A7EPID07070001";
// A row has room for 15 characters and the closing NUL, so a longer identifier needs a larger
// second bound.
constexpr const char kZelmFamilies[2][16] = {"3A7EPID08080101", "3A7EPID08080102"};

// The GeoID as a word of its own in a designation (every family but ZELM).
constexpr const char kDesignationPattern[] = "\\b(r[0-9]{3}u[0-9]{2}p[0-9]i[0-9]{2})\\b";
constexpr const char kQzSplitPattern[] = "^r([0-9]{3})u([0-9]{2})p([0-9])i([0-9]{2})$";
// Three groups here against four in the other split pattern; getGeoIDInfo copes with both.
constexpr const char kZelmSplitPattern[] = "^r([0-9]{3})i([0-9]{2})s([0-9]{2})$";
bool isZelm(const std::string& family)
{
    return family == kZelmFamilies[0] || family == kZelmFamilies[1];
}

// A ZELM GeoID: "r", 3 digits, "i", 2 digits, "s", 2 digits.
constexpr std::size_t kZelmGeoIDLength = 10;

#ifndef KYV_CLIENT_BUILD

// Stores the GeoID of one slot or on-board device record under its PCI
// address. `shownDevFunc` is what the debug line shows in its last field.
void storeGeoID(kyvUtils& utils, const char* designation, unsigned segment, unsigned bus, unsigned devFunc,
                unsigned shownDevFunc, bool onboard)
{
    KYV_LOG_DEBUG(kTag, "designation: %s, segmentGroupNum: 0x%x, busNum: 0x%x, evFuncNum: 0x%x", designation, segment,
                  bus, shownDevFunc);
    char address[256] = {};
    // SMBIOS packs device and function in one byte: the upper five bits are the device, the lower
    // three the function. With segment 0, bus 0x3b and devFunc 0x1a this gives "0000:3b:03.2".
    // Lookups compare text, so callers must use the same lowercase, zero-padded form.
    if (std::snprintf(address, sizeof(address), "%04x:%02x:%02x.%x", segment, bus, devFunc >> 3, devFunc & 7) < 0)
    {
        KYV_LOG_WARNING(kTag, "Encountered incorrect parsing of BDF characters");
        return;
    }
    // Assignment replaces an earlier entry for the address, which is what lets the record
    // processed last win. A designation without a GeoID still gets an entry, with empty text
    // outside ZELM.
    kyvUtils::geoIDMap[address] = utils.geoIDOfDesignation(designation, isZelm(kyvUtils::getPlatformFamily()), onboard);
}
#endif
} // namespace

std::string kyvUtils::geoIDOfDesignation(const std::string& designation, bool zelm, bool onboard)
{
    if (!zelm)
    {
        return getGeoIDFromDesignation(designation);
    }
    // On ZELM the GeoID follows the first blank: "LAN r001i02s05" gives "r001i02s05". Text without
    // a blank is taken whole.
    std::size_t blank = designation.find(' ');
    std::string geoID = blank == std::string::npos ? designation : designation.substr(blank + 1);
    // For on-board devices whatever follows the ten characters is dropped, so "r001i02s05-1"
    // becomes "r001i02s05"; shorter text passes unchanged. Slot text is not cut.
    return onboard ? geoID.substr(0, kZelmGeoIDLength) : geoID;
}

std::mutex kyvUtils::geoIDSplitMutex;
regex_t kyvUtils::geoIDSplitExp;
// Becomes true only after geoIDSplitExp has compiled, so a thread that reads true may use the
// expression without the mutex.
std::atomic<bool> kyvUtils::geoIDSplitRegexCompiled{false};

void kyvUtils::initGeoIDMap()
{
    kyvUtils utils;
#ifndef KYV_CLIENT_BUILD
    if (!smbiosVmwareInit)
    {
        KYV_LOG_WARNING(kTag, "Unable to fetch SMBIOS record, so could not populate GeoID values");
    }
    else
    {
        // Both kinds are fetched before either is processed; on-board devices
        // come last, so their GeoID wins over a slot at the same address.
        void* slotRecords = nullptr;
        int slotCount = 0;
        if (getSmbiosRecordsByType(9, &slotRecords, &slotCount) != 0)
        {
            KYV_LOG_DEBUG(kTag, "Unable to fetch smbios type 9 record");
        }
        void* deviceRecords = nullptr;
        int deviceCount = 0;
        if (getSmbiosRecordsByType(41, &deviceRecords, &deviceCount) != 0)
        {
            KYV_LOG_DEBUG(kTag, "Unable to fetch smbios type 41 record");
        }
        const auto* slots = static_cast<const DmiSystemSlot*>(slotRecords);
        // A pointer still null after the fetch skips the loop, and the free below then does
        // nothing. The map keeps its own strings, so the records can go once they are stored.
        for (int i = 0; slots != nullptr && i < slotCount; ++i)
        {
            storeGeoID(utils, slots[i].designation, slots[i].segmentGroupNum, slots[i].busNum, slots[i].devFuncNum,
                       slots[i].devFuncNum, false);
        }
        std::free(slotRecords);
        const auto* devices = static_cast<const DmiOnboardDevicesEx*>(deviceRecords);
        for (int i = 0; devices != nullptr && i < deviceCount; ++i)
        {
            // devFuncNum builds the map key; the separate function field only reaches the debug
            // line.
            storeGeoID(utils, devices[i].designation, devices[i].segmentGroupNum, devices[i].busNum,
                       devices[i].devFuncNum, devices[i].devFunc.function, true);
        }
        std::free(deviceRecords);
        SmBiosDeinit();
    }
#endif
    utils.printGeoIDMap();
}

std::string kyvUtils::getGeoIDFromDesignation(std::string designation)
{
    // The match must stand as a word: "Slot r001u02p1i03 x16" gives "r001u02p1i03", while
    // "Slot_r001u02p1i03" gives nothing, because an underscore counts as a word character.
    const kyvCompiledPattern& expression = kyvCompilePattern(kDesignationPattern);
    if (expression.status != 0)
    {
        KYV_LOG_WARNING(kTag, "Error Compiling Regex, Return Value: %d, Error Info: %s", expression.status,
                        expression.errorText.c_str());
        return "";
    }
    std::string geoID;
    regmatch_t match[1];
    int result = regexec(&expression.regex, designation.c_str(), 1, match, 0);
    if (result == 0)
    {
        geoID = designation.substr(static_cast<std::size_t>(match[0].rm_so),
                                   static_cast<std::size_t>(match[0].rm_eo - match[0].rm_so));
    }
    else
    {
        KYV_LOG_DEBUG(kTag, "Error detecting GeoId : %s", kyvRegexErrorText(result, &expression.regex).c_str());
    }
    return geoID;
}

// An address with no entry gives "NotAvailable", but one whose designation held no GeoID gives the
// stored empty text, so callers have two cases to expect.
std::string kyvUtils::getGeoIDStr(std::string pciAddress)
{
    if (!geoIDMap.empty())
    {
        auto entry = geoIDMap.find(pciAddress);
        if (entry != geoIDMap.end())
        {
            return entry->second;
        }
    }
    return kNotAvailable;
}

std::vector<std::string> kyvUtils::getGeoIDInfo(std::string pciAddress)
{
    std::vector<std::string> elements;
    std::string geoID = getGeoIDStr(pciAddress);
    if (geoID == kNotAvailable)
    {
        KYV_LOG_DEBUG(kTag, "GeoID not available for PCI address [%s].", pciAddress.c_str());
        return elements;
    }
    if (!geoIDSplitRegexCompiled.load())
    {
        kyvMutexLocker<std::mutex> holder(geoIDSplitMutex);
        // Checked again under the mutex, since another thread may have compiled the expression
        // while this one waited; a second regcomp would overwrite one already in use.
        if (!geoIDSplitRegexCompiled.load())
        {
            std::string family = getPlatformFamily();
            if (family == kQzFamily)
            {
                geoIDSplitExpression = kQzSplitPattern;
            }
            else if (isZelm(family))
            {
                geoIDSplitExpression = kZelmSplitPattern;
            }
            else
            {
                KYV_LOG_WARNING(kTag, "Failed to decode GeoID [%s]: Unknown or unsupported platform type.",
                                geoID.c_str());
                // Leaving here, or after a failed regcomp, keeps the flag false, so the next call
                // tries again.
                return elements;
            }
            int result = regcomp(&geoIDSplitExp, geoIDSplitExpression.c_str(), REG_EXTENDED);
            if (result != 0)
            {
                KYV_LOG_WARNING(kTag, "Error compiling regex [%s]: [%d] - [%s]", geoIDSplitExpression.c_str(), result,
                                kyvRegexErrorText(result, &geoIDSplitExp).c_str());
                return elements;
            }
            geoIDSplitRegexCompiled.exchange(true);
        }
    }
    // Slot 0 is the whole match, and slots 1 to 4 are the numbers.
    regmatch_t groups[5];
    int result = regexec(&geoIDSplitExp, geoID.c_str(), 5, groups, 0);
    if (result != 0)
    {
        KYV_LOG_DEBUG(kTag, "Error decoding GeoID [%s]: [%d] - [%s]", geoID.c_str(), result,
                      kyvRegexErrorText(result, &geoIDSplitExp).c_str());
        return elements;
    }
    // regexec sets unused slots to -1, which ends the loop after three groups on ZELM.
    // "r001u02p1i03" gives "001", "02", "1", "03"; "r001i02s05" gives "001", "02", "05". Leading
    // zeros stay, as the parts are text.
    for (int group = 1; group <= 4 && groups[group].rm_so >= 0; ++group)
    {
        elements.push_back(geoID.substr(static_cast<std::size_t>(groups[group].rm_so),
                                        static_cast<std::size_t>(groups[group].rm_eo - groups[group].rm_so)));
    }
    return elements;
}

void kyvUtils::printGeoIDMap()
{
    CPlusPlusLogging::Logger* logger = CPlusPlusLogging::Logger::getInstance();
    logger->debug("-----Printing GEoID PCIe location map-----", kTag, __LINE__);
    for (const auto& entry : geoIDMap)
    {
        logger->debug(entry.first + "       " + entry.second, kTag, __LINE__);
    }
}
