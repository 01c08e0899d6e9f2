/*
 * Checks the NVMe inventory store by running short scripts of saves, backups and updates against
 * it and comparing what its two fetches then return. The store is a singleton holding current and
 * backup lists of controllers and drives. Each table entry carries its script and the expected
 * lists as compact text, so one parameterized test body serves them all. A separate test looks at
 * the fields of a record that an update must leave alone.
 */
#include "resources/nvme/kyvNvmeInventoryManager.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace
{
using Controllers = std::vector<kyvStorageControllerInfo>;
using Drives = std::vector<kyvNVMeDiskInfo>;

// Records start out running and OK, so a Critical in a result can only come from an update made by
// the case's steps.
kyvStorageControllerInfo controller(const std::string& serial, const std::string& model = "")
{
    kyvStorageControllerInfo c;
    c.setSerialNumber(serial);
    c.setModel(model);
    c.setState(KYV_STATE_RUNNING);
    c.setHealth(KYV_HEALTH_OK);
    return c;
}

kyvNVMeDiskInfo drive(const std::string& serial)
{
    kyvNVMeDiskInfo d;
    d.setSerialNumber(serial);
    d.setState(KYV_STATE_RUNNING);
    d.setHealth(KYV_HEALTH_OK);
    return d;
}

// The update input: its serial number selects the records, and its state and health both differ
// from what the record builders set.
kyvNvmeSmartInfo failed(const std::string& serial)
{
    kyvNvmeSmartInfo info;
    info.serialNumber = serial;
    info.state = KYV_STATE_FAILED;
    info.health = KYV_HEALTH_CRITICAL;
    return info;
}

// Serial number, health of every record, in list order: "A:OK B:Critical".
template <class Record> std::string healths(const std::vector<Record>& records)
{
    std::string text;
    for (const Record& record : records)
    {
        // The separator goes in front of every record but the first, so an empty list gives "" and
        // two records give "A:OK B:Critical".
        text += (text.empty() ? "" : " ") + record.getSerialNumber() + ":" + kyvResourceHealthName(record.getHealth());
    }
    return text;
}

// The four expected strings use the format of healths(), which makes list order and duplicates
// part of the comparison.
struct StoreCase
{
    const char* name;
    std::function<void(kyvNvmeInventoryManager&)> steps;
    // What fetchBackupInventory gives afterwards, and fetchInventory.
    const char* backupControllers;
    const char* backupDrives;
    const char* currentControllers;
    const char* currentDrives;
    // A debug line the steps write, or null.
    const char* line;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StoreCase; otherwise a failure prints the raw bytes of the parameter.
void PrintTo(const StoreCase& c, std::ostream* os)
{
    *os << c.name;
}

const StoreCase kCases[] = {
    {"NewStoreFallsBackToEmptyCurrentLists", [](kyvNvmeInventoryManager&) {}, "", "", "", "", nullptr},
    {"BackupWithoutDrivesFallsBackToCurrent",
     [](kyvNvmeInventoryManager& store) {
         store.saveControllerInventory({controller("A"), controller("B")});
         store.savePhysicalDiskInventory({drive("A"), drive("B")});
         // The backup has a controller but no drives. One empty list is enough to make both fall
         // back, so OLD does not appear in the expected controllers either.
         store.backupInventory({controller("OLD")}, {});
     },
     "A:OK B:OK", "A:OK B:OK", "A:OK B:OK", "A:OK B:OK", "Taking a backup of NVMe controller and drive inventory"},
    {"SerialOnlyAControllerCarries",
     [](kyvNvmeInventoryManager& store) {
         store.saveControllerInventory({controller("A"), controller("C")});
         store.savePhysicalDiskInventory({drive("A")});
         // C is in the controller list only: its controller turns Critical although the drive
         // lookup then fails and is logged.
         store.updateInventory(failed("C"));
     },
     "A:OK C:Critical", "A:OK", "A:OK C:Critical", "A:OK", "NVMe drive inventory for C not found"},
    {"OnlyTheFirstOfTwoRecordsWithOneSerial",
     [](kyvNvmeInventoryManager& store) {
         store.saveControllerInventory({controller("A", "first"), controller("A", "second")});
         store.savePhysicalDiskInventory({drive("A"), drive("A")});
         // The update stops at the first match in each list, hence "A:Critical A:OK" for both.
         store.updateInventory(failed("A"));
     },
     "A:Critical A:OK", "A:Critical A:OK", "A:Critical A:OK", "A:Critical A:OK", nullptr},
    {"UpdateChangesTheCurrentListsOnly",
     [](kyvNvmeInventoryManager& store) {
         store.saveControllerInventory({controller("A")});
         store.savePhysicalDiskInventory({drive("A")});
         store.backupInventory({controller("A")}, {drive("A")});
         // Coming after the backup, the update leaves the backup at A:OK while the current lists
         // turn Critical.
         store.updateInventory(failed("A"));
     },
     "A:OK", "A:OK", "A:Critical", "A:Critical", "Updating NVMe inventory for a particular NVMe device : A"},
    {"NoMatchChangesNothing",
     [](kyvNvmeInventoryManager& store) {
         store.saveControllerInventory({controller("A")});
         store.savePhysicalDiskInventory({drive("A")});
         // Lower-case "a" does not match "A": serial numbers are compared with case.
         store.updateInventory(failed("a"));
     },
     "A:OK", "A:OK", "A:OK", "A:OK", "NVMe controller inventory for a not found"},
    {"SavingAnEmptyControllerListEmptiesIt",
     [](kyvNvmeInventoryManager& store) {
         store.saveControllerInventory({controller("A")});
         store.savePhysicalDiskInventory({drive("A")});
         // An empty save is a real replacement, not ignored. It clears the controllers and leaves
         // the drives as saved.
         store.saveControllerInventory({});
     },
     "", "A:OK", "", "A:OK", "Save the NVMe controller inventory"},
};

class NvmeInventoryStore : public ::testing::TestWithParam<StoreCase>
{
};

// Every case runs in a process of its own, so the singleton starts empty.
TEST_P(NvmeInventoryStore, KeepsCurrentAndBackupLists)
{
    const StoreCase& c = GetParam();
    kyvNvmeInventoryManager& store = *kyvNvmeInventoryManager::getInstance();
    c.steps(store);
    // Filled beforehand to show that a fetch replaces the caller's lists: the new store must give
    // "", not "STALE:OK".
    Controllers controllers{controller("STALE")};
    Drives drives{drive("STALE")};
    store.fetchBackupInventory(controllers, drives);
    EXPECT_EQ(healths(controllers), c.backupControllers);
    EXPECT_EQ(healths(drives), c.backupDrives);
    // Reuses the lists filled by the backup fetch, so leftovers from it would show up here as
    // well.
    store.fetchInventory(controllers, drives);
    EXPECT_EQ(healths(controllers), c.currentControllers);
    EXPECT_EQ(healths(drives), c.currentDrives);
    if (c.line != nullptr)
    {
        EXPECT_TRUE(kyvtest::logContains(c.line));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NvmeInventoryStore, ::testing::ValuesIn(kCases), kyvtest::CaseName());

TEST(NvmeInventoryStoreUpdate, OnlyStateAndHealthChange)
{
    kyvNvmeInventoryManager& store = *kyvNvmeInventoryManager::getInstance();
    kyvStorageControllerInfo c = controller("A", "Example NVMe SSD");
    c.setDescription("PCI 0001:3b:00.0 r001u06p1i01");
    store.saveControllerInventory({c});
    store.savePhysicalDiskInventory({drive("A")});
    // The input sets no model or description, so copying it over the whole record would lose the
    // two texts checked below.
    store.updateInventory(failed("A"));
    Controllers controllers;
    Drives drives;
    store.fetchInventory(controllers, drives);
    // Ends the test here on a wrong count, before the first element is read.
    ASSERT_EQ(controllers.size(), 1u);
    EXPECT_EQ(controllers[0].getState(), KYV_STATE_FAILED);
    EXPECT_EQ(controllers[0].getModel(), "Example NVMe SSD");
    EXPECT_EQ(controllers[0].getDescription(), "PCI 0001:3b:00.0 r001u06p1i01");
    EXPECT_EQ(drives[0].getState(), KYV_STATE_FAILED);
}
} // namespace
