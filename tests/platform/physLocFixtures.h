#pragma once

#include "common/kyvUtils.h"
#include "common/smbiosFixtures.h"

#include <gtest/gtest.h>
#include <string>

// One small host of either platform family, written to the simulated SMBIOS
// device: the same PCI addresses on both, with GeoIDs in the family's form.
namespace physlocfixture
{
using smbiosfixture::kQz;
using smbiosfixture::kZelm1;
using smbiosfixture::kZelm2;

constexpr const char kAddIn[] = "0000:5e:00.0";        // slot 05 (QZ) or 03 (ZELM), chassis r001u02 / r001i05
constexpr const char kSameChassis[] = "0000:5f:00.0";  // another slot of that chassis
constexpr const char kOtherChassis[] = "0000:af:00.0"; // a slot of the next chassis
constexpr const char kOnboardPort[] = "0000:3b:00.1";  // network function 1 on the system board
constexpr const char kRack300[] = "0000:d8:00.0";      // rack element 300
constexpr const char kRefusedRack[] = "0000:d9:00.0";  // rack 250, which the stand-in library refuses
constexpr const char kSpareSlot[] = "0000:86:00.0";    // an add-in slot the hardware list lacks
constexpr const char kNoGeoID[] = "0000:12:00.0";      // a slot whose designation has no GeoID
constexpr const char kUnlisted[] = "0000:99:00.0";     // in no SMBIOS record

inline bool isZelm(const std::string& family)
{
    return family == kZelm1 || family == kZelm2;
}

// An empty family is a system record laid out before the Family field.
inline kyvsim::SmbiosTable host(const std::string& family)
{
    using smbiosfixture::pci;
    kyvsim::SmbiosTable table;
    kyvsim::SmbiosSystem system = smbiosfixture::systemRecord(family, "QEL");
    if (family.empty())
    {
        system.length = 26;
    }
    table.system(system);
    if (isZelm(family))
    {
        table.slot(pci("Slot r001i05s03", kAddIn))
            .slot(pci("Slot r001i05s04", kSameChassis))
            .slot(pci("Slot r001i06s01", kOtherChassis))
            .slot(pci("Slot r300i05s03", kRack300))
            .slot(pci("Slot r250i01s01", kRefusedRack))
            .slot(pci("Slot r001i05s07", kSpareSlot))
            .slot(pci("Slot4", kNoGeoID))
            .onboard(pci("LAN r001i05s00", kOnboardPort));
    }
    else
    {
        table.slot(pci("PCIe Slot 5 r001u02p1i05", kAddIn))
            .slot(pci("PCIe Slot 6 r001u02p2i06", kSameChassis))
            .slot(pci("PCIe Slot 1 r001u03p1i01", kOtherChassis))
            .slot(pci("PCIe Slot 2 r300u02p1i05", kRack300))
            .slot(pci("PCIe Slot 3 r250u01p1i01", kRefusedRack))
            .slot(pci("PCIe Slot 7 r001u02p1i07", kSpareSlot))
            .slot(pci("PCIe Slot 4", kNoGeoID))
            .onboard(pci("Onboard LAN r001u02p0i00", kOnboardPort));
    }
    return table;
}

// The daemon's start-up order: SMBIOS, platform family, GeoID map. The
// manufacturer is read when first asked for.
inline void startHost(const std::string& family)
{
    smbiosfixture::writeDevice(host(family));
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvUtils::initGeoIDMap();
}

// The module tag of the family's encoder.
inline std::string encoderTag(const std::string& family)
{
    return isZelm(family) ? "ZELMPL_INTF" : "QZPL_INTF";
}
} // namespace physlocfixture
