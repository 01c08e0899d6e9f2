/*
 * Checks the path from a simulated host's JSON description to the texts of a kyvFCDeviceInfo
 * record, and the static helpers of FCResourceManager along that path. The host tests edit the
 * description, write it out and start up, and only then load the libraries, discover, open, read
 * and close, so that the manager meets the edited host. The helper tests call the conversions of
 * world wide names, port states, PCI ids and vendor attributes directly, with values at and beyond
 * their limits. Ids cached by PCI address are static and outlive each manager, which the test of
 * kept ids depends on.
 */
#include "common/Logger.h"
#include "common/smbiosFixtures.h"
#include "kyvFcTestHost.h"
#include "resources/fc/FCResourceManager.h"
#include "resources/fc/kyvHbaLoader.h"

#include <climits>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

namespace
{
using Fields = std::map<std::string, std::string>;

// Tells whether debug lines are expected in the log under the levels in force. Either setting is
// enough: a debug level of exactly 1, or a general level of 1 or less. The tests compare this with
// a log search, so they hold with debugging on or off.
bool debugLinesOn()
{
    CPlusPlusLogging::Logger* logger = CPlusPlusLogging::Logger::getInstance();
    return logger->getDebugLoglevel() == 1 || logger->getLoglevel() <= 1;
}

// The first platform family's location code of the I/O slot with this GeoID
// (the stand-in location library's encoding, see sim/physloc).
constexpr const char kSlot1Location[] = "070301050101FF02";

// fcvendor-0 of the fixture host as the manager reads it.
const Fields kFirstAdapter = {
    {"model", "Example 32Gb Fibre Channel adapter"},
    {"serialNumber", "FC5A00010"},
    {"partNumber", "EXAMPLE-FC-P00"},
    {"firmwareVersion", "14.0.1"},
    {"romVersion", "14.0.2"},
    {"wwpn", "10:00:00:fc:5a:00:01:00"},
    {"wwnn", "20:00:00:fc:5a:00:01:00"},
    {"description", "PCI 0000:5e:00.0 r001u05p1i01"},
    {"manufacturer", ""}, // the model table's subsystem vendor is in no PCI vendor list
    {"location", kSlot1Location},
    {"state", "Online"},
    {"health", "OK"},
};

// `base` is a copy, so the shared constant it came from stays as it is. An existing key is
// overwritten and a new one is added, so a mistyped key makes the later comparison of whole maps
// fail.
Fields with(Fields base, const Fields& changes)
{
    for (const auto& change : changes)
    {
        base[change.first] = change.second;
    }
    return base;
}

// Loads the host's libraries, opens the adapter of entry `index` and reads it
// into `record`; the result of getFcHbaData.
int readEntry(HBA_UINT32 index, kyvFCDeviceInfo& record)
{
    // The checks here are EXPECT ones because ASSERT needs a function that returns void. After a
    // failed load or open the calls below therefore still run.
    FCResourceManager manager;
    EXPECT_TRUE(manager.loadLibrary());
    manager.discoverInstances();
    // openAdapter is given nothing but the record, so the index has to be in it before the call.
    record.adapterIndex = index;
    EXPECT_TRUE(manager.openAdapter(record));
    int result = manager.getFcHbaData(record);
    manager.closeAdapter(record.adapterHandle);
    return result;
}

// One edit of the host's first adapter, and what a read of that adapter must then give.
struct AdapterCase
{
    const char* name;
    std::function<void(Json::Value& adapter)> change;
    // 0 when the attributes could be read, even if no port answers; 1 when they could not.
    int result;
    // The complete set of texts, compared as a whole, so fields the edit should leave alone are
    // checked too.
    Fields expected;
};

// What a failed read must leave behind: the texts of a newly constructed record. It has to stand
// before kAdapterCases, because globals of one file are initialised in order and the table copies
// this map.
const Fields kUnchanged = fctest::fields(kyvFCDeviceInfo());

// A second port after the adapter's first.
void addPort(Json::Value& adapter, const char* wwn, const char* state, int status = 0)
{
    // A status other than 0 makes the query of this port fail, so its name and state must not
    // reach the record.
    Json::Value port;
    port["portWwn"] = wwn;
    port["state"] = state;
    port["status"] = status;
    adapter["ports"].append(port);
}

// Port name and state come from the last port that answers. With 01:00 online and 01:99 link down
// the record ends with 01:99, Linkdown and Critical; if 01:99 has status 1, the values of 01:00
// remain. The node name belongs to the adapter's attributes, so it stays even when no port
// answers.
const AdapterCase kAdapterCases[] = {
    {"AsListed", [](Json::Value&) {}, 0, kFirstAdapter},
    {"LastOfTwoPortsGivesNameAndState", [](Json::Value& a) { addPort(a, "10:00:00:fc:5a:00:01:99", "linkdown"); }, 0,
     with(kFirstAdapter, {{"wwpn", "10:00:00:fc:5a:00:01:99"}, {"state", "Linkdown"}, {"health", "Critical"}})},
    {"PortThatFailsIsSkipped", [](Json::Value& a) { addPort(a, "10:00:00:fc:5a:00:01:99", "error", 1); }, 0,
     kFirstAdapter},
    {"NoPortsLeaveNameAndStateUnknown", [](Json::Value& a) { a["ports"] = Json::Value(Json::arrayValue); }, 0,
     with(kFirstAdapter, {{"wwpn", "Not Available"}, {"state", "Unknown"}, {"health", "Unknown"}})},
    {"NoPortAnswers", [](Json::Value& a) { a["ports"][0]["status"] = 1; }, 0,
     with(kFirstAdapter, {{"wwpn", "Not Available"}, {"state", "Unknown"}, {"health", "Unknown"}})},
    {"PortStateOutsideTheStandard", [](Json::Value& a) { a["ports"][0]["state"] = 9; }, 0,
     with(kFirstAdapter, {{"state", "Unknown"}, {"health", "Unknown"}})},
    // A count no adapter has: only the first ports are asked, and the one
    // that exists answers.
    {"GarbledPortCount", [](Json::Value& a) { a["numberOfPorts"] = 4000000000u; }, 0, kFirstAdapter},
    // Texts that fill their fields leave no terminating zero.
    {"TextsFillTheirFields",
     [](Json::Value& a) {
         // Each text is at least as long as its field: 80 characters go into 64 and 300 into 256,
         // so the record must hold exactly 64 and 256. The two texts of 256 fit to the last
         // character.
         a["serialNumber"] = std::string(80, 'S');
         a["modelDescription"] = std::string(300, 'M');
         a["firmwareVersion"] = std::string(256, 'F');
         a["optionRomVersion"] = std::string(256, 'R');
     },
     0,
     with(kFirstAdapter, {{"serialNumber", std::string(64, 'S')},
                          {"model", std::string(256, 'M')},
                          {"firmwareVersion", std::string(256, 'F')},
                          {"romVersion", std::string(256, 'R')}})},
    // The host does not know the node name: no PCI address, so no ids, part
    // number, description, location or maker.
    {"NodeNameTheHostDoesNotKnow", [](Json::Value& a) { a.removeMember("vmkernelName"); }, 0,
     with(kFirstAdapter, {{"partNumber", ""},
                          {"description", ""},
                          {"location", "FFFFFFFFFFFFFFFF"},
                          {"manufacturer", ""}})},
    {"AttributesUnreadable", [](Json::Value& a) { a["attributesStatus"] = 1; }, 1, kUnchanged},
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as raw bytes.
[[maybe_unused]] void PrintTo(const AdapterCase& c, std::ostream* out)
{
    *out << c.name;
}

class AdapterData : public ::testing::TestWithParam<AdapterCase>
{
};

TEST_P(AdapterData, RecordHoldsWhatTheHostReports)
{
    Json::Value description = fctest::hostDescription();
    // adapter() gives a reference into `description`, so the edit is part of what writeHost puts
    // out on the next line.
    GetParam().change(fctest::adapter(description, 0, 0));
    fctest::writeHost(description);
    fctest::startUp();

    kyvFCDeviceInfo record;
    ASSERT_EQ(readEntry(0, record), GetParam().result);
    EXPECT_EQ(fctest::fields(record), GetParam().expected);
    // Checked for failed reads too: the name is filled in at the open, before the attributes are
    // asked for. It is not among the compared fields, which is why kUnchanged can still match.
    EXPECT_STREQ(record.adapterName, "fcvendor-0");
    if (GetParam().result == 0)
    {
        // Debug lines are written only when enabled; the record is the same.
        EXPECT_EQ(kyvtest::logContains("Description is " + GetParam().expected.at("description")), debugLinesOn());
        EXPECT_EQ(kyvtest::logContains("Status of getdata is 0"), debugLinesOn());
    }
    else
    {
        // Comparing the two booleans checks both directions: the line must be there with debugging
        // on and absent with it off.
        EXPECT_EQ(kyvtest::logContains("HBA_GetAdapterAttributes() Failed."), debugLinesOn());
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterData, ::testing::ValuesIn(kAdapterCases), kyvtest::CaseName());

// Ids complete in the cache are not fetched again; an entry with an empty id
// is fetched at every read, so a list that gains the id gives the part number.
TEST(AdapterDataIds, CompleteIdsAreKeptIncompleteOnesFetchedAgain)
{
    Json::Value description = fctest::hostDescription();
    fctest::writeHost(description);
    fctest::startUp();
    // The part numbers of vmhba2 and vmhba5.
    auto partNumbers = [] {
        // readEntry makes a new manager for each call, so ids kept from one read to the next can
        // only come from the static maps.
        kyvFCDeviceInfo first;
        kyvFCDeviceInfo last;
        EXPECT_EQ(readEntry(0, first), 0);
        EXPECT_EQ(readEntry(3, last), 0);
        return std::make_pair(first.getkyvFCPartNumber(), last.getkyvFCPartNumber());
    };
    // The first read fills the cache. vmhba5 lacks an id at this point, so no row matches and its
    // part number is empty.
    EXPECT_EQ(partNumbers(), std::make_pair(std::string("EXAMPLE-FC-P00"), std::string()));

    // vmhba2 becomes a device of no row, vmhba5 gains the id of row 4.
    description["pci"]["devices"][0]["deviceId"] = "0xe003";
    description["pci"]["devices"][3]["subDeviceId"] = "0x0a03";
    fctest::writeHost(description);
    fctest::refreshHardwareList();
    // Entry 0 still gives P00 although the host now lists device 0xe003 for it, because its four
    // ids were complete and are not looked up again. Entry 3 was incomplete, so it is looked up
    // again and finds P04.
    EXPECT_EQ(partNumbers(), std::make_pair(std::string("EXAMPLE-FC-P00"), std::string("EXAMPLE-FC-P04")));
    // The cached pair is vendor, then device. It still holds 0xe001, not the 0xe003 written above.
    EXPECT_EQ(FCResourceManager::vendorDevice["0000:5e:00.0"],
              std::make_pair(std::string("0xf1c0"), std::string("0xe001")));
    EXPECT_EQ(FCResourceManager::subVendorDevice["0000:d8:00.0"],
              std::make_pair(std::string("0xfc5a"), std::string("0x0a03")));
}

TEST(AdapterDataWWN, EightBytesInLowerCaseJoinedByColons)
{
    // Each byte must give two digits, so 0x01 becomes "01" and not "1". The row of 0xff shows that
    // high bytes are not widened as negative numbers. Eight bytes give 16 digits and 7 colons.
    const unsigned char bytes[][8] = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                                      {0, 0, 0, 0, 0, 0, 0, 0},
                                      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
    const char* texts[] = {"01:23:45:67:89:ab:cd:ef", "00:00:00:00:00:00:00:00", "ff:ff:ff:ff:ff:ff:ff:ff"};
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(FCResourceManager::WWNtoString(bytes[i]), texts[i]);
    }
}

TEST(AdapterDataStates, PortStatesAndTheirHealth)
{
    struct Case
    {
        int portState;
        KYV_RESOURCE_STATE state;
        KYV_RESOURCE_HEALTH health;
    };
    // The standard's port states run from 1 to 8, so 0 and 9 lie just outside. These, a negative
    // number and the largest int must all fall back to unknown rather than index anything.
    const Case cases[] = {
        {HBA_PORTSTATE_ONLINE, KYV_STATE_ONLINE, KYV_HEALTH_OK},
        {HBA_PORTSTATE_OFFLINE, KYV_STATE_OFFLINE, KYV_HEALTH_WARNING},
        {HBA_PORTSTATE_BYPASSED, KYV_STATE_BYPASSED, KYV_HEALTH_WARNING},
        {HBA_PORTSTATE_DIAGNOSTICS, KYV_STATE_DIAGNOSTIC_MODE, KYV_HEALTH_WARNING},
        {HBA_PORTSTATE_LINKDOWN, KYV_STATE_LINKDOWN, KYV_HEALTH_CRITICAL},
        {HBA_PORTSTATE_ERROR, KYV_STATE_ERROR, KYV_HEALTH_CRITICAL},
        {HBA_PORTSTATE_LOOPBACK, KYV_STATE_LOOPBACK, KYV_HEALTH_WARNING},
        {HBA_PORTSTATE_UNKNOWN, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN},
        {0, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN},
        {9, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN},
        {-1, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN},
        {INT_MAX, KYV_STATE_UNKNOWN, KYV_HEALTH_UNKNOWN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.portState);
        EXPECT_EQ(FCResourceManager::getState(c.portState), c.state);
        // The health is asked for the expected state, not for the one getState returned, so a
        // fault in one mapping does not hide in the other.
        EXPECT_EQ(FCResourceManager::getHealth(c.state), c.health);
    }
    // No state a port cannot have gets a health.
    for (std::size_t state = 0; state < KYV_RESOURCE_STATE_COUNT; ++state)
    {
        bool portState = false;
        for (const Case& c : cases)
        {
            // True once the state occurs in the table above. The states left over belong to other
            // kinds of resource.
            portState = portState || c.state == state;
        }
        if (!portState)
        {
            EXPECT_EQ(FCResourceManager::getHealth(static_cast<KYV_RESOURCE_STATE>(state)), KYV_HEALTH_UNKNOWN)
                << kyvResourceStateMap[state];
        }
    }
}

TEST(AdapterDataIds, IdTextsReadAsHexadecimalNumbers)
{
    struct Case
    {
        const char* text;
        int value;
    };
    // The prefix is optional and reading stops at the first character that is no hexadecimal
    // digit, so "12zz" gives 0x12 and "0xg1" gives the 0 before the x. The text has to begin with
    // a digit: a blank, a sign or nothing at all gives -1. So does 0x80000000, which is one more
    // than an int holds.
    const Case cases[] = {
        {"0x1A2B", 0x1a2b}, {"1a2b", 0x1a2b}, {"0X1a2b", 0x1a2b}, {"0x0a01", 0xa01},
        {"12zz", 0x12},     {"0x", 0},        {"0xg1", 0},        {"0x7fffffff", INT_MAX},
        {"0x80000000", -1}, {"", -1},         {"zz", -1},         {" 0x12", -1},
        {"-1", -1},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FCResourceManager::readPciIdText(c.text), c.value) << '"' << c.text << '"';
    }
}

// Every text field of the vendor's record filled to its end, no zero
// anywhere: each is read to its field's end and no further.
TEST(AdapterDataAttributes, TextsAreBoundedByTheirFields)
{
    // Filling the whole structure first leaves no zero byte between the fields. Each field then
    // gets its own letter, so a read that runs on shows up as foreign letters at the end of the
    // text.
    HBA_ADAPTERATTRIBUTES attributes;
    std::memset(&attributes, 'x', sizeof(attributes));
    std::memset(attributes.ModelDescription, 'D', sizeof(attributes.ModelDescription));
    std::memset(attributes.SerialNumber, 'S', sizeof(attributes.SerialNumber));
    std::memset(attributes.FirmwareVersion, 'F', sizeof(attributes.FirmwareVersion));
    std::memset(attributes.OptionROMVersion, 'R', sizeof(attributes.OptionROMVersion));
    // The name is eight raw bytes, not text, so the zeros inside it must not end it.
    const unsigned char wwn[8] = {0x20, 0, 0, 0xfc, 0x5a, 1, 2, 3};
    std::memcpy(attributes.NodeWWN.wwn, wwn, sizeof(wwn));
    kyvFCDeviceInfo record;
    FCResourceManager::setAdapterAttributes(record, attributes);
    EXPECT_EQ(record.getkyvFCModel(), std::string(256, 'D'));
    EXPECT_EQ(record.getkyvFCSerialNumber(), std::string(64, 'S'));
    EXPECT_EQ(record.getkyvFCFirmwareVersion(), std::string(256, 'F'));
    EXPECT_EQ(record.getkyvFCRomVersion(), std::string(256, 'R'));
    EXPECT_EQ(record.getkyvFCWWNN(), "20:00:00:fc:5a:01:02:03");
    // Shorter texts end at their zero.
    std::strcpy(attributes.SerialNumber, "SN1");
    // The field now holds "SN1", a zero and sixty remaining S's, so a result of "SN1" shows that
    // reading stopped at the zero. Using the same record again shows that the longer text is
    // replaced.
    FCResourceManager::setAdapterAttributes(record, attributes);
    EXPECT_EQ(record.getkyvFCSerialNumber(), "SN1");
}

struct FamilyCase
{
    const char* name;
    const char* family; // null: no SMBIOS table
    const char* partNumber;
    const char* neighbourPartNumber; // of the row that differs in the subsystem device id
};

[[maybe_unused]] void PrintTo(const FamilyCase& c, std::ostream* out)
{
    *out << c.name;
}

class PartNumberByFamily : public ::testing::TestWithParam<FamilyCase>
{
};

TEST_P(PartNumberByFamily, RowFoundOnlyWithAllFourIds)
{
    if (GetParam().family != nullptr)
    {
        // The table must be written before initializeSMBIOS reads it. For a null family nothing is
        // written, and the lookup has to cope with a host that has no table.
        kyvsim::SmbiosTable table;
        table.system(smbiosfixture::systemRecord(GetParam().family));
        smbiosfixture::writeDevice(table);
    }
    kyvUtils().initializeSMBIOS();
    EXPECT_EQ(FCResourceManager::getFcaHostCntlrPartNumber("0xf1c0", "0xe001", "0xfc5a", "0x0a01"),
              GetParam().partNumber);
    // The same four ids in other spellings: without prefix, in the other case, and "a01" without
    // its leading zero. They must find the same row, so ids are compared as numbers and not as
    // text.
    EXPECT_EQ(FCResourceManager::getFcaHostCntlrPartNumber("F1C0", "e001", "0XFC5A", "a01"), GetParam().partNumber);
    // A row differs from its neighbours in one id.
    EXPECT_EQ(FCResourceManager::getFcaHostCntlrPartNumber("0xf1c0", "0xe001", "0xfc5a", "0x0a02"),
              GetParam().neighbourPartNumber);
    // An empty id is no wildcard, whether it is the first or the last. For the families without
    // part numbers these lookups are empty anyway; the first three families give them their
    // meaning.
    const char* const unknown[][4] = {{"0xf1c0", "0xe001", "0xfc5a", ""},
                                      {"0xf1c0", "0xe001", "0xfc5a", "0x0a09"},
                                      {"", "0xe001", "0xfc5a", "0x0a01"},
                                      {"0xf1c0", "0xe001", "0xfc5b", "0x0a01"}};
    for (const auto& ids : unknown)
    {
        EXPECT_EQ(FCResourceManager::getFcaHostCntlrPartNumber(ids[0], ids[1], ids[2], ids[3]), "")
            << ids[0] << " " << ids[1] << " " << ids[2] << " " << ids[3];
    }
}

// The listed families share the same numbers: 0x0a01 gives P00 and 0x0a02 gives P01. An unlisted
// family and a missing table both give an empty text.
const FamilyCase kFamilies[] = {
    {"FirstFamily", smbiosfixture::kQz, "EXAMPLE-FC-P00", "EXAMPLE-FC-P01"},
    {"SecondFamilyA", smbiosfixture::kZelm1, "EXAMPLE-FC-P00", "EXAMPLE-FC-P01"},
    {"SecondFamilyB", smbiosfixture::kZelm2, "EXAMPLE-FC-P00", "EXAMPLE-FC-P01"},
    {"OtherFamily", "3A7EPID09090101", "", ""},
    {"NoSmbios", nullptr, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Families, PartNumberByFamily, ::testing::ValuesIn(kFamilies), kyvtest::CaseName());
} // namespace

// The record keeps at most 127 characters of the name; the adapter opens by
// the whole name the library gave.
TEST(AdapterName, LongNamesOpenAndAreKeptCut)
{
    Json::Value description = fctest::hostDescription();
    // 127 is the longest name kept whole and 128 the first that is cut.
    const std::size_t lengths[] = {127, 128, 200, 255};
    Json::Value& adapters = description["fibreChannel"]["libraries"][0]["adapters"];
    // A copy, taken before resize(0) empties the list that it comes from.
    Json::Value model = adapters[0];
    adapters.resize(0);
    for (Json::ArrayIndex i = 0; i < 4; ++i)
    {
        // The first letter tells the four names apart, and the final z lies beyond the cut for
        // lengths of 128 and more. Opening by the cut name would therefore match no adapter.
        model["name"] = std::string(lengths[i] - 1, static_cast<char>('a' + i)) + "z";
        adapters.append(model);
    }
    fctest::writeHost(description);
    fctest::startUp();
    FCResourceManager manager;
    ASSERT_TRUE(manager.loadLibrary());
    manager.discoverInstances();
    for (HBA_UINT32 i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(lengths[i]);
        std::string name = adapters[i]["name"].asString();
        kyvFCDeviceInfo record;
        record.adapterIndex = i;
        ASSERT_TRUE(manager.openAdapter(record));
        // A handle of 0 would mean that the library opened nothing.
        EXPECT_NE(record.adapterHandle, 0u);
        EXPECT_EQ(std::string(record.adapterName), name.substr(0, 127));
        EXPECT_EQ(manager.getFcHbaData(record), 0);
        manager.closeAdapter(record.adapterHandle);
    }
}
