/*
 * The fixture describes two controllers, SK0 and SK1, and a first cacheBuild discovers them and
 * registers for events. Two threads then rebuild and read the lists in a loop while the test
 * appends four events to the library's feed. It polls the RMC payloads until the two expected ones
 * are in, stops and joins both threads, and builds once more to compare the status in the list.
 * Registration must precede the events, and the threads must be joined before a check may end the
 * test.
 */
#include "kyvMegaRAIDEventFixture.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"
#include "resources/storage/SASResourceManager.h"
#include "support/kyvEventArgs.h"
#include "support/kyvStoreLibCalls.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

// Firmware events on the library's thread while the storage manager
// rebuilds its inventory on another and a third reads the lists, as the
// push thread does: the events reach the RMC and the next inventory shows
// what they changed. Run under ThreadSanitizer as well.
namespace
{
// Device ids run from 8 to 11 for slots 0 to 3, and the serial number names both controller and
// slot: slot 1 of controller 0 is device 9, "C0D1".
std::string drives(unsigned controller)
{
    std::string list;
    for (unsigned slot = 0; slot < 4; ++slot)
    {
        list += std::string(slot == 0 ? "" : ", ") + "{\"deviceId\": " + std::to_string(8 + slot) +
                R"(, "interface": 3, "vendor": "ATA", "enclosure": 252, "slot": )" + std::to_string(slot) +
                R"(, "inq36_67": "C)" + std::to_string(controller) + "D" + std::to_string(slot) +
                R"(", "blocks": 1000, "blockSize": 512})";
    }
    return list;
}

// The volume's members 8 and 9 must be device ids that drives() hands out. The buses are 23 and
// 24, written in decimal because JSON has no hexadecimal numbers.
std::string fixture()
{
    std::string text = R"({"controllers": [)";
    for (unsigned id = 0; id < 2; ++id)
    {
        text += std::string(id == 0 ? "" : ", ") + "{\"id\": " + std::to_string(id) + R"(, "serial": "SK)" +
                std::to_string(id) + R"(", "firmware": "52.20.0-4341", "pci": {"vendor": 4096, "device": 93,
                "subvendor": 4096, "subdevice": 37731, "bus": )" +
                std::to_string(0x17 + id) + "}, \"drives\": [" + drives(id) +
                R"(], "volumes": [{"target": 0, "primary": 1, "spanDepth": 1, "state": 3, "blocks": 2000,
                "members": [8, 9]}]})";
    }
    return text + "]}";
}

kyvtest::StoreLibEvent event(unsigned ctrl, std::uint16_t locale, std::uint32_t code, int eventClass,
                             unsigned argType = 0, const kyvtest::EventArgs& args = kyvtest::EventArgs())
{
    kyvtest::StoreLibEvent e;
    e.ctrl = ctrl;
    e.locale = locale;
    e.code = code;
    e.eventClass = eventClass;
    e.argType = argType;
    e.args = args.hex();
    e.description = "Event " + std::to_string(code);
    return e;
}

class MegaRAIDEventThreads : public kyvtest::MegaRAIDEventFixture
{
protected:
    void SetUp() override
    {
        MegaRAIDEventFixture::SetUp();
        kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture());
        // Set directly instead of making a push, so that events are not held back.
        kyvJsonAggregator::firstInventoryPushComplete = true;
    }
    void TearDown() override
    {
        kyvMegaRAIDControllerFactory::getInstance()->shutdownFactory();
        MegaRAIDEventFixture::TearDown();
    }
    // Looks through everything received so far and keeps no position, so it can be polled again
    // and again until an event turns up.
    bool receivedEvent(int id, const std::string& serial) const
    {
        for (const Json::Value& sent : received())
        {
            if (sent["ID"] == id && sent["VariableData"]["Data"]["SerialNumber"] == serial)
            {
                return true;
            }
        }
        return false;
    }
    // The controllers list's entry of that serial number.
    Json::Value controllerEntry(const std::string& serial) const
    {
        std::vector<Json::Value> list;
        SASResourceManager::getInstance()->getInventoryJsonObject2(1, list);
        for (const Json::Value& entry : list)
        {
            if (entry["SerialNumber"] == serial)
            {
                return entry;
            }
        }
        // A null value holds no status, so a missing controller fails the caller's comparison with
        // "OK" or "Critical".
        return Json::Value();
    }
};

TEST_F(MegaRAIDEventThreads, EventsBesideRebuildsAndReadersReachTheRmcAndTheNextInventory)
{
    SASResourceManager* manager = SASResourceManager::getInstance();
    manager->cacheBuild();
    // Events appended before the registration might not be delivered, so the test goes no further
    // without it.
    ASSERT_TRUE(kyvMegaRAIDController::isAENRegistered.load());
    ASSERT_EQ(controllerEntry("SK1")["Status"]["Health"], "OK");

    std::atomic<bool> stop{false};
    std::thread rebuilding([&] {
        while (!stop.load())
        {
            manager->cacheBuild();
            std::this_thread::yield();
        }
    });
    std::thread reading([&] {
        while (!stop.load())
        {
            // A fresh list in each round, since the three reads append to one vector.
            std::vector<Json::Value> list;
            for (int type = 1; type <= 3; ++type)
            {
                manager->getInventoryJsonObject2(type, list);
            }
            std::this_thread::yield();
        }
    });

    kyvtest::appendStoreLibEvent(event(1, 0x0020, 0x0198, 2));
    // The arguments name a drive of the fixture: device 9 in enclosure 252, slot 1, on controller
    // 0. This event and the next give the rebuilds more to race with but send nothing to the RMC.
    kyvtest::appendStoreLibEvent(
        event(0, 0x0002, 0x0072, 0, 0x0F, kyvtest::EventArgs().u16(0, 9).u8(2, 252).u8(3, 1).u32(8, 0x18)));
    kyvtest::appendStoreLibEvent(event(0, 0x0001, 0x0051, 0, 0x02));
    kyvtest::appendStoreLibEvent(event(0, 0x0008, 0x00c8, 0));
    // Delivery happens on the library's thread, hence the polling. The battery event is appended
    // last, so its arrival as 1179 means the two before it have been delivered as well.
    bool arrived = eventually([this] { return receivedEvent(398, "SK1") && receivedEvent(1179, "SK0"); });
    stop.store(true);
    rebuilding.join();
    reading.join();
    // Checked only after the joins: returning from the test with a running std::thread would end
    // the whole program.
    ASSERT_TRUE(arrived);
    EXPECT_EQ(received().size(), 2u);

    // Built with no other thread at work, so the list read below surely includes the status that
    // the events left.
    manager->cacheBuild();
    EXPECT_EQ(controllerEntry("SK1")["Status"]["State"], "Failed");
    EXPECT_EQ(controllerEntry("SK1")["Status"]["Health"], "Critical");
    EXPECT_EQ(controllerEntry("SK0")["Status"]["Health"], "Warning");
}
} // namespace
