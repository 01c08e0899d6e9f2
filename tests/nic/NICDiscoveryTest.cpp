/*
 * Drives NICPhysicalAdapter with rows of the NIC listing on a simulated host and checks the
 * resulting record, the log and the tool calls. startHost() has to come first: it supplies the
 * SMBIOS table behind locations and GeoIDs, the hardware list behind models and vendors, and the
 * tool reports behind firmware versions. discover() then turns one row into a PhyAdapterInventory.
 * The identifier caches vendorDevice and subVendorDevice are static and keyed by PCI address, so
 * they outlive each adapter object, and the tests that inspect them expect them to start empty.
 */
#include "common/kyvUtils.h"
#include "platform/kyvNetworkCommands.h"
#include "platform/kyvPhysLocFactory.h"
#include "resources/nic/NICPhysicalAdapter.h"
#include "resources/nic/PhyAdapterInventory.h"
#include "support/kyvTestSupport.h"

#include "common/smbiosFixtures.h"

#include <gtest/gtest.h>
#include <syslog.h>

namespace
{
using Row = std::vector<std::string>;
const char kHardwareList[] = "/opt/qel/kyv/data/kyv_hwlist.txt";
const char kSpeedError[] = "Error occurred in identifying the speed";

std::vector<std::string> nicGet(const std::string& name)
{
    return {"localcli", "network", "nic", "get", "-n", name};
}

// The daemon's start-up on a host of the first family: two on-board ports,
// an add-in adapter in slot 5, and 0000:af:00.0 in no SMBIOS record.
void startHost()
{
    using smbiosfixture::pci;
    // The last word of a designation is the GeoID that later ends the PCI description. Both
    // on-board ports carry the same one, so their locations can differ only through the PCI
    // function.
    smbiosfixture::writeDevice(kyvsim::SmbiosTable()
                                   .system(smbiosfixture::systemRecord(smbiosfixture::kQz, "QEL"))
                                   .onboard(pci("Onboard LAN r001u02p0i00", "0000:3b:00.0"))
                                   .onboard(pci("Onboard LAN r001u02p0i00", "0000:3b:00.1"))
                                   .slot(pci("PCIe Slot 5 r001u02p1i05", "0000:5e:00.0")));
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvUtils::initGeoIDMap();
    kyvtest::writeHostFile(kHardwareList, kyvtest::fixtureText("kyv_hwlist-nic.txt"));
    kyvtest::setToolAnswer(nicGet("vmnic0"), kyvtest::fixtureText("localcli-network-nic-get-vmnic0.txt"));
    // This report has no firmware line, and vmnic2 gets no report at all; both must end as an
    // empty version, not as an error.
    kyvtest::setToolAnswer(nicGet("vmnic1"), "   Driver Info:\n         Driver: exnic\n");
    kyvtest::setToolAnswer(nicGet("vmnic3"), "   Driver Info:\n         Firmware Version: 2.0.1\n");
}

std::vector<Row> fixtureRows()
{
    std::vector<Row> rows;
    // An ASSERT needs a function that returns void, so a parse failure is recorded here and the
    // rows read so far still go back to the caller.
    EXPECT_EQ(kyvParseNicList(kyvtest::fixtureText("localcli-network-nic-list.txt"), rows), KYV_NIC_LIST_OK);
    return rows;
}

PhyAdapterInventory discover(const Row& row)
{
    // Each call uses a new adapter object, so whatever one discovery leaves for the next sits in
    // the static caches. The row needs at least its name, which labels a failure; column 1 is the
    // PCI address, 5 the speed and 7 the MAC address.
    PhyAdapterInventory record;
    EXPECT_EQ(NICPhysicalAdapter().discoverPhyAdapterInventory(record, row), 0);
    // The details file must be gone after every discovery, so that one interface's report can't be
    // read as another's.
    EXPECT_FALSE(kyvtest::hostFileExists(kyvNicDetailsFile)) << row[0];
    return record;
}

std::string locationOf(const std::string& pciAddress)
{
    return kyvPhysLocFactory::getPhysLocInterface()->getPhysLocForNetworkAdapter(pciAddress);
}
} // namespace

TEST(NICDiscovery, FixtureRowsFillEveryField)
{
    startHost();
    std::vector<Row> rows = fixtureRows();
    ASSERT_EQ(rows.size(), 4u);
    struct Expected
    {
        const char* intfName;
        int speed;
        const char* mac;
        const char* description;
        const char* firmVersion;
        const char* state;
        const char* health;
        // Empty means that the location interface is asked for the row's address and its answer is
        // the expected value.
        const char* location;
        const char* model;
        const char* partNumber;
        const char* manufacturer;
        const char* linkStatus;
    };
    // Matched to the fixture's rows by index, so the order has to follow the listing; the size
    // check above keeps the index within these four entries.
    const Expected expected[] = {
        {"vmnic0", 25000, "02:00:5e:10:00:01", "PCI 0000:3b:00.0 r001u02p0i00", "7.10 0x80004cf2 1.2839.0", "Online",
         "OK", "", "Example NIC 25GbE 2-port adapter (placeholder row 0)", "EXAMPLE-NIC-P00", "QEL", "Up"},
        {"vmnic1", 0, "02:00:5e:10:00:02", "PCI 0000:3b:00.1 r001u02p0i00", "", "Linkdown", "OK", "",
         "Example NIC 25GbE 2-port adapter (placeholder row 0)", "EXAMPLE-NIC-P00", "QEL", "Down"},
        // No GeoID, no report, and the subsystem device id missing from the list.
        {"vmnic2", 0, "02:00:5e:10:00:03", "PCI 0000:af:00.0 ", "", "Offline", "OK", "FFFFFFFFFFFFFFFF", "", "", "",
         "Down"},
        // An add-in card whose subsystem vendor names no known vendor.
        {"vmnic3", 0, "02:00:5e:10:00:04", "PCI 0000:5e:00.0 r001u02p1i05", "2.0.1", "Offline", "Critical", "",
         "Example NIC 100GbE 1-port adapter, second maker (placeholder row 8)", "EXAMPLE-NIC-P08", "", "Unknown"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.intfName);
        PhyAdapterInventory record = discover(rows[i]);
        EXPECT_EQ(record.getIntfName(), e.intfName);
        EXPECT_EQ(record.getDeviceName(), e.intfName);
        EXPECT_EQ(record.getSpeed(), e.speed);
        EXPECT_EQ(record.getMACAddress(), e.mac);
        EXPECT_EQ(record.getPCIDescription(), e.description);
        EXPECT_EQ(record.getFirmVersion(), e.firmVersion);
        EXPECT_EQ(record.getState(), e.state);
        EXPECT_EQ(record.getHealth(), e.health);
        std::string location = *e.location != '\0' ? e.location : locationOf(rows[i][1]);
        EXPECT_EQ(record.getPhyLocation(), location);
        EXPECT_EQ(record.getNICModel(), e.model);
        EXPECT_EQ(record.getPartNumber(), e.partNumber);
        EXPECT_EQ(record.getSerialNumber(), "");
        EXPECT_EQ(record.getManufacturer(), e.manufacturer);
        EXPECT_EQ(record.getLinkStatus(), e.linkStatus);
    }
    // The ports are told apart by their PCI function; the slot has its own code.
    EXPECT_EQ(locationOf("0000:3b:00.0"), "073B010200000002");
    EXPECT_EQ(locationOf("0000:3b:00.1"), "073B010200000102");
    EXPECT_EQ(locationOf("0000:5e:00.0"), "070301020105FF02");
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Unable to fetch the Model string for 0000:af:00.0"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Getting adapter status for vmnic3"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, kSpeedError)); // vmnic3's N/A
}

// An address without GeoID gets no location and the location interface is
// not asked for one.
TEST(NICDiscovery, AddressWithoutGeoIDIsNotLocated)
{
    startHost();
    PhyAdapterInventory record =
        discover({"vmnic7", "0000:af:00.0", "exnic", "Up", "Up", "10000", "Full", "02:00:5e:10:00:07", "1500", "X"});
    EXPECT_EQ(record.getPhyLocation(), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(record.getPCIDescription(), "PCI 0000:af:00.0 ");
    EXPECT_FALSE(kyvtest::logContains("for network adapter"));
    // The pair is location, then description. Without a GeoID the description still ends in the
    // space that would precede it.
    EXPECT_EQ(NICPhysicalAdapter().getOemValues("0000:af:00.0"),
              std::make_pair(std::string("FFFFFFFFFFFFFFFF"), std::string("PCI 0000:af:00.0 ")));
    EXPECT_EQ(NICPhysicalAdapter().getOemValues("0000:3b:00.1"),
              std::make_pair(locationOf("0000:3b:00.1"), std::string("PCI 0000:3b:00.1 r001u02p0i00")));
}

TEST(NICDiscovery, SpeedColumn)
{
    startHost();
    struct Case
    {
        const char* text;
        int speed;
        bool errorLine;
    };
    // Leading digits are enough, so 1000Mb/s gives 1000. A negative number is read without an
    // error but stored as 0, while 99999999999 exceeds a 32-bit int and takes the error path like
    // text without digits.
    const Case cases[] = {
        {"10000", 10000, false},  {"-1", 0, false},          {"N/A", 0, true},
        {"99999999999", 0, true}, {"1000Mb/s", 1000, false}, {"", 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        kyvtest::clearLog();
        PhyAdapterInventory record =
            discover({"vmnic0", "0000:3b:00.0", "exnic", "Up", "Up", c.text, "Full", "02:00:5e:10:00:01", "1500", "X"});
        EXPECT_EQ(record.getSpeed(), c.speed);
        EXPECT_EQ(kyvtest::logContainsAt(LOG_DEBUG, kSpeedError), c.errorLine);
    }
}

// The identifiers of an address are read from the hardware list once both
// texts of a pair are known; an empty text is read again, and only its pair.
TEST(NICDiscovery, IdentifiersAreCachedPerAddress)
{
    startHost();
    const Row vmnic0 = fixtureRows()[0];
    const Row vmnic2 = fixtureRows()[2];
    discover(vmnic0);
    discover(vmnic2);
    EXPECT_EQ(kyvtest::logCount("vendorId = 0xe7a0, deviceId = 0x0e01"), 1);
    EXPECT_EQ(kyvtest::logCount("subVendorId = 0xe75a, subDeviceId = 0x5a01"), 1);
    // The list's lookups answer the device first; the cache keeps the vendor first.
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "vendorDev1 =0xe7a0,vendorDev2 =0x0e01"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "subvendorDev1 =0xe75a,subvendorDev2 =0x5a01"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "subvendorDev1 =0xe75a,subvendorDev2 ="));
    EXPECT_EQ(NICPhysicalAdapter::vendorDevice["0000:3b:00.0"],
              std::make_pair(std::string("0xe7a0"), std::string("0x0e01")));
    // The half-known pair is stored too, but its empty second text counts as unknown, which is why
    // the next discovery reads the list again.
    EXPECT_EQ(NICPhysicalAdapter::subVendorDevice["0000:af:00.0"],
              std::make_pair(std::string("0xe75a"), std::string()));

    // The list now names vmnic2's subsystem device; vmnic0's entries stand
    // even without the list.
    std::string list = kyvtest::fixtureText("kyv_hwlist-nic.txt");
    // vmnic0 has the same subsystem vendor, so that line alone could match the wrong record. The
    // blank line and the following address pin the edit to the record just before 0000:5e:00.0.
    std::string missing = "   SubVendor ID: 0xe75a\n\n0000:5e:00.0:";
    ASSERT_NE(list.find(missing), std::string::npos);
    list.replace(list.find(missing), missing.size(),
                 "   SubVendor ID: 0xe75a\n   SubDevice ID: 0x5a04\n\n0000:5e:00.0:");
    kyvtest::writeHostFile(kHardwareList, list);
    kyvtest::clearLog();
    PhyAdapterInventory again = discover(vmnic2);
    EXPECT_EQ(again.getNICModel(), "Example NIC 10GbE 2-port adapter (placeholder row 5)");
    EXPECT_EQ(kyvtest::logCount("subVendorId = 0xe75a, subDeviceId = 0x5a04"), 1);
    // The search is case-sensitive, so "vendorId = " does not match the subVendorId line counted
    // above. The comma in the next check keeps out subvendorDev2 in the same way.
    EXPECT_EQ(kyvtest::logCount("vendorId = "), 0);
    EXPECT_EQ(kyvtest::logCount(",vendorDev2 ="), 0);

    std::remove(kyvtest::hostPath(kHardwareList).c_str());
    kyvtest::clearLog();
    PhyAdapterInventory cached = discover(vmnic0);
    EXPECT_EQ(cached.getNICModel(), "Example NIC 25GbE 2-port adapter (placeholder row 0)");
    // Without the first letter this matches both vendorDev1 and subvendorDev1. A check for zero
    // passes on any text that never occurs, so these strings have to follow the logged messages
    // letter for letter.
    EXPECT_EQ(kyvtest::logCount("endorDev1 ="), 0);
    EXPECT_EQ(kyvtest::logCount("Cound not fetch"), 0);
    // No tool serves the identifiers: only the interface reports ran.
    for (const std::string& call : kyvtest::toolCalls())
    {
        // rfind with position 0 can match only at the start, so 0 means that the call begins with
        // this prefix.
        EXPECT_EQ(call.rfind("localcli network nic get -n ", 0), 0u) << call;
    }
}

// A row whose name carries shell text is discovered without the firmware
// step, and nothing runs.
TEST(NICDiscovery, InterfaceNameWithShellTextRunsNothing)
{
    startHost();
    // If a shell ever saw this name, touch would create the file that the last check looks for.
    const std::string name = "vmnic0;touch " + kyvtest::hostPath("/pwned") + ";";
    // Each wrong source has its own version: 6.6.6 would mean that the tool ran, 5.5.5 that the
    // old report was read. The empty version expected below rules out both.
    kyvtest::setToolAnswer(nicGet(name), "Firmware Version: 6.6.6\n");
    // A report left from before is not taken for this interface's, and goes.
    kyvtest::writeHostFile(kyvNicDetailsFile, "   Firmware Version: 5.5.5\n");
    PhyAdapterInventory record =
        discover({name, "0000:3b:00.0", "exnic", "Up", "Up", "25000", "Full", "02:00:5e:10:00:01", "1500", "X"});
    EXPECT_EQ(record.getIntfName(), name);
    EXPECT_EQ(record.getFirmVersion(), "");
    EXPECT_EQ(record.getNICModel(), "Example NIC 25GbE 2-port adapter (placeholder row 0)");
    EXPECT_EQ(record.getState(), "Online");
    EXPECT_EQ(kyvtest::logCount("is not a safe name: its firmware version is not read"), 1);
    EXPECT_TRUE(kyvtest::toolCalls().empty());
    EXPECT_FALSE(kyvtest::hostFileExists("/pwned"));
}

// PCI addresses from the table are looked up nowhere unless they have the
// system's form.
TEST(NICDiscovery, InvalidPciAddressesAreLookedUpNowhere)
{
    startHost();
    // Near misses of the accepted form: trailing text, no function number, a leading slash, a
    // trailing space, a placeholder and nothing.
    const char* addresses[] = {"0000:3b:00.0;id", "0000:3b:00", "/0000:3b:00.0", "0000:3b:00.0 ", "-", ""};
    for (const char* address : addresses)
    {
        SCOPED_TRACE(address);
        kyvtest::clearLog();
        PhyAdapterInventory record =
            discover({"vmnic0", address, "exnic", "Up", "Up", "25000", "Full", "02:00:5e:10:00:01", "1500", "X"});
        EXPECT_EQ(record.getPhyLocation(), "FFFFFFFFFFFFFFFF");
        EXPECT_EQ(record.getPCIDescription(), std::string("PCI ") + address + " ");
        EXPECT_EQ(record.getNICModel(), "");
        EXPECT_EQ(record.getManufacturer(), "");
        // The report is requested by interface name, so a bad address costs the record its
        // location, model and manufacturer but not its firmware version.
        EXPECT_EQ(record.getFirmVersion(), "7.10 0x80004cf2 1.2839.0");
        EXPECT_EQ(kyvtest::logCount("reports no valid PCI address"), 1);
        // Matches the vendorId, deviceId, subVendorId and subDeviceId texts alike.
        EXPECT_EQ(kyvtest::logCount("Id = "), 0); // no identifier lookup
        EXPECT_EQ(kyvtest::logCount("GeoID"), 0);
    }
    // Not even a blank pair may be stored under one of these addresses.
    EXPECT_TRUE(NICPhysicalAdapter::vendorDevice.empty());
    EXPECT_TRUE(NICPhysicalAdapter::subVendorDevice.empty());
}

// A short row reads its missing columns as empty texts.
TEST(NICDiscovery, ShortRowLeavesDefaults)
{
    startHost();
    // The address alone is enough for the model. The missing status columns give Other and
    // Unknown, not the Offline or Linkdown of a port that reports its state.
    PhyAdapterInventory record = discover({"vmnic0", "0000:3b:00.0"});
    EXPECT_EQ(record.getNICModel(), "Example NIC 25GbE 2-port adapter (placeholder row 0)");
    EXPECT_EQ(record.getState(), "Other");
    EXPECT_EQ(record.getHealth(), "Unknown");
    EXPECT_EQ(record.getMACAddress(), "");
    EXPECT_EQ(record.getSpeed(), 0);
}
