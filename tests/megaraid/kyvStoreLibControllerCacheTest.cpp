/*
 * Runs cache builds against JSON fixtures and checks the controller entries they leave. Each test
 * composes its controllers as text, and buildWith writes the fixture, initialises the library,
 * runs a full build and returns the current collection. Expected entries are then compared field
 * by field, or the call log is read to see which controller each command went to. The library is a
 * single shared instance, so later steps in a test swap the fixture and build again on top of the
 * state the first build left.
 */
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <syslog.h>
#include <vector>

// The controller cache over the stand-in library: the chipset filter, the
// protocol by board, the texts each command gives, the readers and the
// previous copy.
namespace
{
using CtrlInfo = kyvStoreLibInterface::CTRL_INFO;
// The id packs the PCI device above the vendor: device 0x0016 and vendor 4096 (0x1000) give
// 0x00161000. The tabs belong to the expected log text.
constexpr const char kSkipLine[] =
    "Skipping the controller as chipset is not recognized. (vendorID= \t\t\t\t   0x1000, "
    "chipsetID= 0x00161000";

// A controller of the fixture: its PCI function at bus `bus`.
std::string controller(unsigned id, unsigned device, unsigned subdevice, unsigned bus, const std::string& serial,
                       const std::string& firmware)
{
    // JSON has no hex numbers, so ids go in as decimal: 0x10E2 is written as 4322. Serial and
    // firmware are pasted in unescaped, so they must not contain quotes or backslashes.
    return "{\"id\": " + std::to_string(id) + ", \"serial\": \"" + serial + "\", \"firmware\": \"" + firmware +
           "\", \"pci\": {\"vendor\": 4096, \"device\": " + std::to_string(device) +
           ", \"subvendor\": 4096, \"subdevice\": " + std::to_string(subdevice) + ", \"bus\": " + std::to_string(bus) +
           ", \"dev\": 0, \"fn\": 0, \"segment\": 1}}";
}

std::vector<CtrlInfo> buildWith(const std::string& fixture)
{
    kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture);
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    // A build before a successful initialise is cancelled, so this has to come before cacheBuild.
    // It is EXPECT because a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(library->kyvStoreInit());
    library->cacheBuild("All");
    return library->getControllerCollection();
}

void expectEntry(const CtrlInfo& got, const CtrlInfo& want)
{
    EXPECT_EQ(got.ctrlId, want.ctrlId);
    EXPECT_EQ(got.chipsetId, want.chipsetId);
    EXPECT_EQ(got.boardId, want.boardId);
    EXPECT_EQ(got.protocol, want.protocol);
    EXPECT_EQ(got.pciAddress, want.pciAddress);
    EXPECT_EQ(got.firmwareVersion, want.firmwareVersion);
    EXPECT_EQ(got.serialNumber, want.serialNumber);
}
} // namespace

// Two supported chipsets in list order, the third skipped with one line;
// the readers by id and by PCI address; a build that finds no controller
// keeps the previous copy.
TEST(ControllerCache, SupportedChipsetsInListOrder)
{
    std::vector<CtrlInfo> cache =
        buildWith("{\"controllers\": [" + controller(0, 0x10E2, 0x4010, 0xd8, "SKD8000123", "52.20.0-4341") + ", " +
                  controller(1, 0x005D, 0x4010, 0x86, "SK86000456", "51.10.0-3000") + ", " +
                  controller(2, 0x0016, 0x1000, 0x3b, "OTHER", "1.0") + "]}");
    ASSERT_EQ(cache.size(), 2u);
    // The address is segment, bus, device and function in hex: segment 1 and bus 0xd8 give
    // 0001:d8:00.0. The board id is the subdevice above the subvendor: 0x4010 and 0x1000 give
    // 0x40101000.
    expectEntry(cache[0], {"52.20.0-4341", 0, "SKD8000123", 0x40101000, 0x10E21000, "SAS/SATA/NVMe", "0001:d8:00.0"});
    expectEntry(cache[1], {"51.10.0-3000", 1, "SK86000456", 0x40101000, 0x005D1000, "SAS/SATA", "0001:86:00.0"});
    EXPECT_EQ(kyvtest::logCount(kSkipLine), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_INFO, kSkipLine));

    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    expectEntry(library->getControllerInventory(1), cache[1]);
    // Controller 2 was skipped, so its id finds no entry and the reader returns an empty one whose
    // id is 0xFFFFFFFF.
    expectEntry(library->getControllerInventory(2), {"", 0xFFFFFFFFu, "", 0, 0, "", ""});
    EXPECT_EQ(library->getControllerID("0001:86:00.0"), 1);
    EXPECT_EQ(library->getControllerID("0001:3b:00.0"), -1);
    // The skipped controller still had its firmware read, and it comes last in the list, so its
    // version is the one returned.
    EXPECT_EQ(library->getCtrlFWVersion(), "1.0"); // the last controller addressed

    kyvtest::replaceHostFile("/sim/storelib/fixture.json", R"({"controllers": []})");
    library->cacheBuild("All");
    EXPECT_TRUE(library->getControllerCollection().empty());
    EXPECT_EQ(library->getControllerInventory(0).ctrlId, 0xFFFFFFFFu);
    ASSERT_EQ(library->prevCtrlInfoList.size(), 2u);
    expectEntry(library->prevCtrlInfoList[0], cache[0]);
    // A second empty build leaves the previous copy as it was.
    library->cacheBuild("All");
    EXPECT_EQ(library->prevCtrlInfoList.size(), 2u);
    // The previous copy still holds this address; the lookup finds nothing because it goes by the
    // current cache, which is empty.
    EXPECT_EQ(library->getControllerID("0001:d8:00.0"), -1);
}

// The board matters only together with the chipset: subdevice 0x4000 gives NVMe on 0x10E2 but not
// on 0x005D, and on 0x10E2 the neighbouring 0x4011 does not give it.
TEST(ControllerCache, ProtocolByChipsetAndBoard)
{
    const struct
    {
        unsigned device;
        unsigned subdevice;
        const char* protocol;
    } cases[] = {
        {0x10E2, 0x4010, "SAS/SATA/NVMe"}, {0x10E2, 0x4000, "SAS/SATA/NVMe"}, {0x10E2, 0x4011, "SAS/SATA"},
        {0x10E2, 0x0000, "SAS/SATA"},      {0x005D, 0x4000, "SAS/SATA"},      {0x005D, 0x9361, "SAS/SATA"},
    };
    std::string list;
    unsigned id = 0;
    for (const auto& c : cases)
    {
        // The id doubles as the bus number, which gives each controller a PCI address of its own.
        list += (id == 0 ? "" : ", ") + controller(id, c.device, c.subdevice, id, "S" + std::to_string(id), "fw");
        ++id;
    }
    std::vector<CtrlInfo> cache = buildWith("{\"controllers\": [" + list + "]}");
    ASSERT_EQ(cache.size(), sizeof(cases) / sizeof(cases[0]));
    for (std::size_t i = 0; i < cache.size(); ++i)
    {
        EXPECT_EQ(cache[i].protocol, cases[i].protocol) << i;
        // The shift binds tighter than the OR, so 0x4010 becomes 0x40100000 and then 0x40101000.
        EXPECT_EQ(cache[i].boardId, cases[i].subdevice << 16 | 0x1000u) << i;
    }
}

// Each controller command that fails leaves its part of the entry empty,
// never the entry; texts are read within their fields.
struct CommandCase
{
    const char* name;
    const char* serial;
    const char* firmware;
    // A JSON array pasted into the fixture as it stands; "[]" means that no command fails.
    const char* faults;
    // Initialisers follow the member order: firmware, id, serial, board, chipset, protocol, PCI
    // address.
    CtrlInfo want;
};

class ControllerCommands : public ::testing::TestWithParam<CommandCase>
{
};

TEST_P(ControllerCommands, LeaveTheEntryWithWhatWasRead)
{
    const CommandCase& c = GetParam();
    std::vector<CtrlInfo> cache =
        buildWith("{\"controllers\": [" + controller(5, 0x10E2, 0x4010, 0xd8, c.serial, c.firmware) +
                  "], \"faults\": " + c.faults + "}");
    ASSERT_EQ(cache.size(), 1u);
    expectEntry(cache[0], c.want);
}

// Both strings must be defined above the case table, which copies them during start-up; within one
// source file such objects are initialised in order of definition.
const std::string k30 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
const std::string k96(96, 'v');

// The serial needs both type 6 commands, so a failure of either opcode empties it. Without the
// information command the chipset is 0, yet the entry is kept, with the plain SAS/SATA protocol
// and no PCI address. In the last case a 36-character serial comes back as its first 30
// characters, and the firmware as 96.
const CommandCase kCommandCases[] = {
    {"AllRead", "SK1", "52.20", "[]", {"52.20", 5, "SK1", 0x40101000, 0x10E21000, "SAS/SATA/NVMe", "0001:d8:00.0"}},
    {"InformationFails",
     "SK1",
     "52.20",
     R"([{"type": 1, "cmd": 0, "status": 32770}])",
     {"", 5, "SK1", 0, 0, "SAS/SATA", ""}},
    {"PciFails",
     "SK1",
     "52.20",
     R"([{"type": 1, "cmd": 11, "status": 32770}])",
     {"52.20", 5, "SK1", 0x40101000, 0x10E21000, "SAS/SATA/NVMe", ""}},
    {"SafeIdFails",
     "SK1",
     "52.20",
     R"([{"type": 6, "cmd": 3, "opcode": 18219776, "status": 32770}])",
     {"52.20", 5, "", 0x40101000, 0x10E21000, "SAS/SATA/NVMe", "0001:d8:00.0"}},
    {"ManufacturingDataFails",
     "SK1",
     "52.20",
     R"([{"type": 6, "cmd": 3, "opcode": 17695489, "status": 32770}])",
     {"52.20", 5, "", 0x40101000, 0x10E21000, "SAS/SATA/NVMe", "0001:d8:00.0"}},
    {"SerialAndFirmwareWithoutNul",
     "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
     "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv",
     "[]",
     {k96, 5, k30, 0x40101000, 0x10E21000, "SAS/SATA/NVMe", "0001:d8:00.0"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ControllerCommands, ::testing::ValuesIn(kCommandCases), kyvtest::CaseName());

// Every per-controller command carries the id of the controller the build
// addresses, and a failed list command keeps the controllers listed before.
TEST(ControllerCache, CommandsAddressTheirController)
{
    const std::string both =
        "[" + controller(3, 0x10E2, 0x4010, 1, "A", "f") + ", " + controller(7, 0x005D, 0x4010, 2, "B", "f") + "]";
    buildWith("{\"controllers\": " + both + "}");
    int perController[2] = {0, 0};
    for (const kyvtest::StoreLibCall& call : kyvtest::storeLibCalls())
    {
        // Library commands, such as the initialisation and the controller list, are not meant for
        // one controller, so their id is not checked.
        if (call.type != kSlCmdTypeLibrary)
        {
            ASSERT_TRUE(call.ctrl == 3 || call.ctrl == 7) << call.type << "," << call.cmd;
            ++perController[call.ctrl == 3 ? 0 : 1];
        }
    }
    // Safe id, manufacturing data, information, PCI, drive list, volume list.
    EXPECT_EQ(perController[0], 6);
    EXPECT_EQ(perController[1], 6);

    // Status 32770 is the 0x8002 of the warning expected below. Only the list command fails, so
    // the commands to controllers 3 and 7 still succeed and refill their entries.
    kyvtest::replaceHostFile("/sim/storelib/fixture.json",
                             "{\"controllers\": " + both + R"(, "faults": [{"type": 0, "cmd": 3, "status": 32770}]})");
    kyvStoreLibInterface::getInstance()->cacheBuild("All");
    std::vector<CtrlInfo> cache = kyvStoreLibInterface::getInstance()->getControllerCollection();
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache[0].serialNumber, "A");
    EXPECT_EQ(cache[1].serialNumber, "B");
    // The fixture gives these controllers no drives, yet the map still has an entry for each of
    // them.
    EXPECT_EQ(kyvStoreLibInterface::getInstance()->pdInfoMap.size(), 2u);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "Reading the controller list failed (status 0x8002): the list "
                                                    "read before is kept."));
}
