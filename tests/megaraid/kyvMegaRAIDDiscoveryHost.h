#pragma once

#include "common/kyvUtils.h"
#include "common/smbiosFixtures.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/megaraid/kyvIOLoadingHelper.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDLogicalDiskConsistencyCheckState.h"
#include "support/kyvTestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// MegaRAID drive and volume discovery over the stand-in storage library:
// the library lists controllers with their drives and volumes, SMBIOS
// places the cards, and the I/O-loading rules decide what a 9560 reports.
namespace kyvmrtest
{
using CCState = kyvMegaRAIDLogicalDiskConsistencyCheckState;

// The host's card slots.
constexpr const char kSlot03[] = "0000:17:00.0"; // PCIe slot 03 of chassis r001u05
constexpr const char kSlot08[] = "0000:65:00.0"; // PCIe slot 08 of r001u05
constexpr const char kSlot07[] = "0000:4b:00.0"; // a slot of r001u05 no rule names
constexpr const char kOther[] = "0001:86:00.0";  // a slot of chassis r001u06

constexpr unsigned k9560 = 0x10E2;
constexpr unsigned kLowCost = 0x4010;   // board 0x40101000
constexpr unsigned kHalfWidth = 0x4000; // board 0x40001000
constexpr unsigned kTriMode = 0x005D;
constexpr unsigned kUnlistedBoard = 0x0A5D; // 0x0A5D1000: no internal drive bays

constexpr const char kNoLocation[] = "FFFFFFFFFFFFFFFF";

struct Drive
{
    unsigned deviceId;
    std::string serial;
    unsigned enclosure;
    unsigned slot;
    std::string product = "ST1200MM0009";
    std::string vendor = "SEAGATE";
    std::string revision = "C003";
};

struct Volume
{
    unsigned target;
    std::string id; // 32 hexadecimal digits, the durable name
    std::vector<unsigned> members;
    unsigned primary = 1;
};

struct Card
{
    std::string pci;
    unsigned device;
    unsigned subdevice;
    std::vector<Drive> drives;
    std::vector<Volume> volumes;
    int id = -1;          // the library's id; its place in the list when negative
    std::string serial{}; // "SK" and its place when empty
};

// Writes the SMBIOS device with the slots of the family's form and makes
// it the process's.
inline void writeSmbios(const std::string& family, const std::string& manufacturer)
{
    using smbiosfixture::pci;
    kyvsim::SmbiosTable table;
    table.system(smbiosfixture::systemRecord(family, manufacturer));
    if (family == smbiosfixture::kQz)
    {
        table.slot(pci("PCIe Slot 3 r001u05p1i03", kSlot03))
            .slot(pci("PCIe Slot 8 r001u05p2i08", kSlot08))
            .slot(pci("PCIe Slot 7 r001u05p1i07", kSlot07))
            .slot(pci("PCIe Slot 1 r001u06p2i01", kOther));
    }
    else
    {
        table.slot(pci("Slot r001i05s03", kSlot03))
            .slot(pci("Slot r001i05s08", kSlot08))
            .slot(pci("Slot r001i05s07", kSlot07))
            .slot(pci("Slot r001i06s01", kOther));
    }
    smbiosfixture::writeDevice(table);
    kyvUtils().initializeSMBIOS();
    ASSERT_EQ(kyvUtils::getPlatformFamily(), family);
    kyvUtils::initGeoIDMap();
}

inline std::string quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The stand-in library's fixture: one controller per card, ids in card
// order unless a card names its own, and the library's `faults`.
inline std::string fixture(const std::vector<Card>& cards, const std::string& faults = "[]")
{
    std::string text = R"({"controllers": [)";
    for (std::size_t i = 0; i < cards.size(); ++i)
    {
        const Card& card = cards[i];
        unsigned segment = 0, bus = 0, dev = 0, fn = 0;
        EXPECT_EQ(std::sscanf(card.pci.c_str(), "%x:%x:%x.%x", &segment, &bus, &dev, &fn), 4);
        const std::string id = card.id >= 0 ? std::to_string(card.id) : std::to_string(i);
        const std::string serial = card.serial.empty() ? "SK" + std::to_string(i) : card.serial;
        text += (i == 0 ? "{" : ", {") + std::string(R"("id": )") + id + R"(, "serial": ")" + serial +
                R"(", "firmware": "52.20.0", "pci": {"vendor": 4096, "device": )" + std::to_string(card.device) +
                R"(, "subvendor": 4096, "subdevice": )" + std::to_string(card.subdevice) + R"(, "segment": )" +
                std::to_string(segment) + R"(, "bus": )" + std::to_string(bus) + R"(, "dev": )" + std::to_string(dev) +
                R"(, "fn": )" + std::to_string(fn) + R"(}, "drives": [)";
        for (std::size_t d = 0; d < card.drives.size(); ++d)
        {
            const Drive& drive = card.drives[d];
            text += (d == 0 ? "{" : ", {") + std::string(R"("deviceId": )") + std::to_string(drive.deviceId) +
                    R"(, "interface": 2, "vendor": )" + quoted(drive.vendor) + R"(, "product": )" +
                    quoted(drive.product) + R"(, "revision": )" + quoted(drive.revision) + R"(, "inq36_67": )" +
                    quoted(drive.serial) + R"(, "blocks": 2344225968, "blockSize": 512, "enclosure": )" +
                    std::to_string(drive.enclosure) + R"(, "slot": )" + std::to_string(drive.slot) + "}";
        }
        text += R"(], "volumes": [)";
        for (std::size_t v = 0; v < card.volumes.size(); ++v)
        {
            const Volume& volume = card.volumes[v];
            std::string members;
            for (unsigned member : volume.members)
            {
                members += (members.empty() ? "" : ", ") + std::to_string(member);
            }
            text += (v == 0 ? "{" : ", {") + std::string(R"("target": )") + std::to_string(volume.target) +
                    R"(, "primary": )" + std::to_string(volume.primary) +
                    R"(, "spanDepth": 1, "state": 3, "blocks": 2343731200, "id": )" + quoted(volume.id) +
                    R"(, "members": [)" + members + "]}";
        }
        text += "]}";
    }
    return text + "], \"faults\": " + faults + "}";
}

// A controller made as the factory makes it, with its lists open to the
// test so it can stand in for the event analysis between discoveries.
class Controller : public kyvMegaRAIDController
{
public:
    explicit Controller(std::uint32_t id) { setCtrlId(id); }
    using kyvStorageController::logicalDisks;
    using kyvStorageController::physicalDrives;
};

// The library lists `cards`; one controller per card, its record read.
class Host
{
public:
    Host(const std::string& family, const std::string& manufacturer, const std::vector<Card>& cards)
    {
        writeSmbios(family, manufacturer);
        kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture(cards));
        for (std::size_t i = 0; i < cards.size(); ++i)
        {
            controllers.push_back(std::make_unique<Controller>(static_cast<std::uint32_t>(i)));
        }
        refresh();
        kyvIOLoadingHelper::updateServerIOLoadingTable();
    }

    // The library lists `cards` from now on.
    void change(const std::vector<Card>& cards)
    {
        kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture(cards));
        refresh();
    }

    void refresh()
    {
        for (auto& controller : controllers)
        {
            kyvStorageControllerInfo record;
            ASSERT_EQ(controller->discoverInventory(record), 0);
        }
    }

    std::vector<kyvDiskInfo> drives(std::size_t card)
    {
        std::vector<kyvDiskInfo> out{kyvDiskInfo()};
        EXPECT_EQ(controllers.at(card)->discoverPhysicalDiskInventory(out), 0);
        return out;
    }

    std::vector<kyvLogicalDiskInfo> volumes(std::size_t card)
    {
        std::vector<kyvLogicalDiskInfo> out{kyvLogicalDiskInfo()};
        EXPECT_EQ(controllers.at(card)->discoverLogicalDiskInventory(out), 0);
        return out;
    }

    Controller& operator[](std::size_t card) { return *controllers.at(card); }

private:
    std::vector<std::unique_ptr<Controller>> controllers;
};

inline std::string bayLocation(const std::string& pci, int bay)
{
    return kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForChassisDriveSlot(pci, bay);
}

inline std::vector<std::string> serialsOf(const std::vector<kyvDiskInfo>& drives)
{
    std::vector<std::string> serials;
    for (const kyvDiskInfo& drive : drives)
    {
        serials.push_back(drive.getSerialNumber());
    }
    return serials;
}

inline std::vector<std::string> durableNamesOf(const std::vector<kyvLogicalDiskInfo>& volumes)
{
    std::vector<std::string> names;
    for (const kyvLogicalDiskInfo& volume : volumes)
    {
        names.push_back(volume.getDurableName());
    }
    return names;
}

inline CCState* currentOf(const kyvLogicalDiskInfo& volume)
{
    return dynamic_cast<CCState*>(volume.getCurrentCCState());
}

inline CCState* previousOf(const kyvLogicalDiskInfo& volume)
{
    return dynamic_cast<CCState*>(volume.getPreviousCCState());
}

// The first family counts its bays from 1, so do these slots.
const Drive kA{8, "WFK0AB12", 252, 1};
const Drive kB{9, "WFK0AB13", 252, 2};
const Drive kC{10, "S45NNE0M100001", 252, 3};
const Drive kD{11, "S45NNE0M100002", 252, 2};
const Volume kMirror{0, "600605b00d8a7c2029c1f3e40b6a5a11", {8, 9}};

inline Drive at(Drive drive, unsigned slot)
{
    drive.slot = slot;
    return drive;
}
} // namespace kyvmrtest
