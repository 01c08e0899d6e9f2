/*
 * Runs the path from the library's event queue to the RMC while the storage manager's data is
 * rebuilt and read concurrently. The main thread queues events and polls what the RMC received,
 * one thread calls cacheBuild in a loop and another reads the inventory lists. The JSON fixture
 * feeds both the rebuilds and the lookup of an inserted drive, so it is replaced before the
 * insertion is queued.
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

// Drive, volume and consistency-check events on the library's thread while
// the storage manager rebuilds on another and a third reads its lists, as
// the push thread does: each event reaches the RMC once, and the next
// inventory shows the drive put in. Run under ThreadSanitizer as well.
namespace
{
// Controller `id`'s SATA drives (serial numbers from the inquiry data) at
// enclosure 252, slots 0 to `count` - 1, and its RAID1 volume over the first two.
std::string controller(unsigned id, unsigned count)
{
    std::string drives;
    for (unsigned slot = 0; slot < count; ++slot)
    {
        // Slot 4 of controller 0 gets device id 12 and serial number C0D4.
        drives += std::string(slot == 0 ? "" : ", ") + "{\"deviceId\": " + std::to_string(8 + slot) +
                  R"(, "interface": 3, "vendor": "ATA", "enclosure": 252, "slot": )" + std::to_string(slot) +
                  R"(, "inq36_67": "C)" + std::to_string(id) + "D" + std::to_string(slot) +
                  R"(", "blocks": 1000, "blockSize": 512})";
    }
    // The volume's members 8 and 9 are the device ids of slots 0 and 1, so `count` must be at
    // least 2. The controller id is added to the bus and ends the volume id, which keeps both
    // distinct between controllers.
    return "{\"id\": " + std::to_string(id) + R"(, "serial": "SK)" + std::to_string(id) +
           R"(", "firmware": "52.20.0-4341", "pci": {"vendor": 4096, "device": 93, "subvendor": 4096,
           "subdevice": 37731, "bus": )" +
           std::to_string(0x17 + id) + "}, \"drives\": [" + drives +
           R"(], "volumes": [{"target": 0, "primary": 1, "spanDepth": 1, "state": 3, "blocks": 2000,
           "id": "600605b00d8a7c2029c1f3e40b6a5a1)" +
           std::to_string(id) + R"(", "members": [8, 9]}]})";
}

// Only the first controller's drive count varies; going from 4 to 5 adds C0D4.
std::string fixture(unsigned drivesOfFirst)
{
    return "{\"controllers\": [" + controller(0, drivesOfFirst) + ", " + controller(1, 4) + "]}";
}

kyvtest::StoreLibEvent event(unsigned ctrl, std::uint16_t locale, std::uint32_t code, int eventClass, unsigned argType,
                             const kyvtest::EventArgs& args)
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

// Drive events name device id, enclosure and slot (0x01); volume events
// the target id (0x02).
kyvtest::StoreLibEvent driveEvent(unsigned ctrl, std::uint32_t code, unsigned slot)
{
    // The device id must follow the same 8 + slot rule as the fixture. Slot 2 gives id 10 in bytes
    // 0 and 1, then enclosure 252 in byte 2 and slot 2 in byte 3.
    return event(ctrl, 0x0002, code, 0, 0x01,
                 kyvtest::EventArgs()
                     .u16(0, static_cast<std::uint16_t>(8 + slot))
                     .u8(2, 252)
                     .u8(3, static_cast<std::uint8_t>(slot)));
}

kyvtest::StoreLibEvent volumeEvent(unsigned ctrl, std::uint32_t code, int eventClass)
{
    // Target 0 is the single volume that the fixture gives each controller.
    return event(ctrl, 0x0001, code, eventClass, 0x02, kyvtest::EventArgs().u16(0, 0));
}

class MegaRAIDDriveVolumeThreads : public kyvtest::MegaRAIDEventFixture
{
protected:
    void SetUp() override
    {
        MegaRAIDEventFixture::SetUp();
        kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture(4));
        kyvJsonAggregator::firstInventoryPushComplete = true;
    }
    void TearDown() override
    {
        // The controllers are shut down before the base fixture takes down what they work with.
        kyvMegaRAIDControllerFactory::getInstance()->shutdownFactory();
        MegaRAIDEventFixture::TearDown();
    }
    int receivedCount(int id) const
    {
        // Gives the exact number, so that a caller can tell a repeated event from a single one.
        int count = 0;
        for (const Json::Value& sent : received())
        {
            count += sent["ID"] == id ? 1 : 0;
        }
        return count;
    }
    bool driveListed(const std::string& serial) const
    {
        std::vector<Json::Value> list;
        SASResourceManager::getInstance()->getInventoryJsonObject2(2, list);
        for (const Json::Value& entry : list)
        {
            if (entry["SerialNumber"] == serial)
            {
                return true;
            }
        }
        return false;
    }
};

TEST_F(MegaRAIDDriveVolumeThreads, EventsBesideRebuildsAndReadersReachTheRmcOnce)
{
    SASResourceManager* manager = SASResourceManager::getInstance();
    manager->cacheBuild();
    // Events are queued only once the callback is registered, and C0D4 must be absent first for
    // its later appearance to mean anything.
    ASSERT_TRUE(kyvMegaRAIDController::isAENRegistered.load());
    ASSERT_FALSE(driveListed("C0D4"));

    // Both threads hold this by reference, so they have to be joined before it goes out of scope.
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
            std::vector<Json::Value> list;
            for (int type = 1; type <= 3; ++type)
            {
                manager->getInventoryJsonObject2(type, list);
            }
            std::this_thread::yield();
        }
    });

    // These four entries are expected to yield three events, 538, 681 and 1387; the insertion's
    // 540 brings the total to the four checked below.
    kyvtest::appendStoreLibEvent(driveEvent(0, 0x0070, 2));
    kyvtest::appendStoreLibEvent(volumeEvent(1, 0x00fc, 2));
    kyvtest::appendStoreLibEvent(volumeEvent(0, 0x0039, 0));
    kyvtest::appendStoreLibEvent(volumeEvent(0, 0x003a, 0));
    bool arrived =
        eventually([this] { return receivedCount(538) == 1 && receivedCount(681) == 1 && receivedCount(1387) == 1; });
    // A fifth drive put in on the first controller.
    kyvtest::replaceHostFile("/sim/storelib/fixture.json", fixture(5));
    // Slot 4 exists only in the fixture just written, so queuing this earlier could find no record
    // for it.
    kyvtest::appendStoreLibEvent(driveEvent(0, 0x005b, 4));
    arrived = arrived && eventually([this] { return receivedCount(540) == 1; });
    stop.store(true);
    rebuilding.join();
    reading.join();
    // Checked only after both joins: a failed ASSERT returns at once, and destroying a thread that
    // is still joinable ends the whole program.
    ASSERT_TRUE(arrived);
    // The total also catches an event with an unexpected id, which the counts by id would miss.
    EXPECT_EQ(received().size(), 4u);

    // A last rebuild on this thread makes the result independent of how far the rebuilding thread
    // got after the fixture changed.
    manager->cacheBuild();
    EXPECT_TRUE(driveListed("C0D4"));
}
} // namespace
