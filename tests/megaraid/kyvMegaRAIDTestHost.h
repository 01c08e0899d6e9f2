#pragma once

#include "common/kyvUtils.h"
#include "common/smbiosFixtures.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"
#include "resources/megaraid/kyvSASLSIEvent.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// A server of the first family whose storage library lists MegaRAID
// controllers, for the controller, factory and event registration tests.
namespace mrtest
{
constexpr const char kSlot03[] = "0000:17:00.0";  // "PCIe Slot 3 r001u05p1i03"
constexpr const char kSlot08[] = "0000:65:00.0";  // "PCIe Slot 8 r001u05p2i08"
constexpr const char kNoGeoID[] = "0000:b1:00.0"; // a slot whose designation has no GeoID

struct Controller
{
    unsigned id = 0;
    std::string serial;
    std::string pci = kSlot03;
    unsigned device = 0x005D;
    unsigned subdevice = 0x9363;
    std::string firmware = "52.20.0-4341";
    unsigned newestSeq = 0;
};

inline void writeServer()
{
    using smbiosfixture::pci;
    kyvsim::SmbiosTable table;
    table.system(smbiosfixture::systemRecord(smbiosfixture::kQz))
        .slot(pci("PCIe Slot 3 r001u05p1i03", kSlot03))
        .slot(pci("PCIe Slot 8 r001u05p2i08", kSlot08))
        .slot(pci("PCIe Slot 4", kNoGeoID));
    smbiosfixture::writeDevice(table);
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvUtils::initGeoIDMap();
}

inline std::string fixture(const std::vector<Controller>& controllers, const std::string& faults = "[]")
{
    std::string text = R"({"controllers": [)";
    for (std::size_t i = 0; i < controllers.size(); ++i)
    {
        const Controller& c = controllers[i];
        unsigned segment = 0, bus = 0, dev = 0, fn = 0;
        EXPECT_EQ(std::sscanf(c.pci.c_str(), "%x:%x:%x.%x", &segment, &bus, &dev, &fn), 4);
        text += (i == 0 ? "" : ", ") + std::string(R"({"id": )") + std::to_string(c.id) + R"(, "serial": ")" +
                c.serial + R"(", "firmware": ")" + c.firmware + R"(", "newestSeq": )" + std::to_string(c.newestSeq) +
                R"(, "pci": {"vendor": 4096, "device": )" + std::to_string(c.device) +
                R"(, "subvendor": 4096, "subdevice": )" + std::to_string(c.subdevice) + R"(, "segment": )" +
                std::to_string(segment) + R"(, "bus": )" + std::to_string(bus) + R"(, "dev": )" + std::to_string(dev) +
                R"(, "fn": )" + std::to_string(fn) + "}}";
    }
    return text + "], \"faults\": " + faults + "}";
}

// The library lists `controllers` from its next command on.
inline void writeLibrary(const std::vector<Controller>& controllers, const std::string& faults = "[]")
{
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture(controllers, faults));
}

inline kyvMegaRAIDControllerFactory* factory()
{
    return kyvMegaRAIDControllerFactory::getInstance();
}

// The event registrations (0, 1) and their withdrawals (0, 2) sent.
inline int registrations()
{
    return kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdRegisterEvents);
}

inline int unregistrations()
{
    return kyvtest::countStoreLibCalls(kSlCmdTypeLibrary, kSlCmdRemoveEvents);
}

// The library's cache rebuilt from what it lists now, as a controller's
// discovery or an event does between two factory passes.
inline void rebuildCache()
{
    kyvStoreLibInterface::getInstance()->cacheBuild("All");
}

// A controller event of the library's controller `ctrl`: one that the
// callback hands on.
inline void injectEvent(unsigned ctrl, const std::string& description = "Controller event")
{
    kyvtest::StoreLibEvent event;
    event.ctrl = ctrl;
    event.code = 0x0143;
    event.locale = 0x0020;
    event.description = description;
    kyvtest::appendStoreLibEvent(event);
}

// Every event handed to the dispatch function, counted on the way there.
inline std::atomic<int>& handedOn()
{
    static std::atomic<int> count{0};
    return count;
}

inline void countAndDispatch(KYV_SAS_EVENT_DETAIL* detail)
{
    kyvMegaRAIDController::handleEvent(detail);
    ++handedOn();
}

// Puts the counter in front of the dispatch function that the registration
// stored; false when the registration stored another one.
inline bool watchDispatch()
{
    kyvSASEventFunc stored = kyvSASLSIEvent::_kyvSASFunc.load();
    if (stored != &kyvMegaRAIDController::handleEvent)
    {
        return false;
    }
    kyvSASLSIEvent::_kyvSASFunc = &countAndDispatch;
    return true;
}

// An event of the library's controller `ctrl` reaches the dispatch: the
// first the counter sees.
inline void expectEventsOf(unsigned ctrl)
{
    ASSERT_TRUE(watchDispatch());
    injectEvent(ctrl);
    EXPECT_TRUE(kyvtest::eventually([] { return handedOn().load() == 1; })) << "an event of " << ctrl;
}
} // namespace mrtest
