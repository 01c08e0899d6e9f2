/*
 * Tests the PCI code from sysfs files up to names and slot numbers. writeTree lays out a small
 * device tree, scanTree scans it into pci_root, and the tests look nodes up there and compare
 * links, attributes and the identifier lists filled on the way. The configuration-space and VPD
 * parsers also run directly on byte buffers with damaged contents. Results live in globals such as
 * pci_root, vendor_root and slots, so a test needs a fresh start or must put back what it set.
 * scan_hw_ids only names entries that already exist, so it has to follow the scan.
 */
#include "platform/pci.h"
#include "support/kyvTestSupport.h"
#include "sysfsTestCases.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using kyvtest::CaseName;
using sysfstest::Owned;

namespace
{
// ---- Fixture builders ---------------------------------------------------------------
using Bytes = std::vector<std::uint8_t>;

// A 256-byte configuration space; capabilities are (offset, id, next)
// triples. A PCI Express capability gets the negotiated link width.
struct Capability
{
    // At most 0xfe, since configSpace writes the id here and the next pointer one byte further on.
    std::uint8_t offset;
    std::uint8_t id;
    std::uint8_t next;
    // Used for id 0x10 only, and cut to six bits.
    unsigned linkWidth = 0;
};

// With listBit false the capability bytes are still written, so a parser that ignores the status
// bit would find them and fail the test.
Bytes configSpace(std::uint8_t revision, std::uint8_t pointer, const std::vector<Capability>& caps, bool listBit = true)
{
    Bytes config(256, 0);
    // Bit 4 of the status register says that a capability list exists; the byte at 0x34 then
    // points to its first entry.
    config[0x06] = listBit ? 0x10 : 0x00;
    config[0x08] = revision;
    config[0x34] = pointer;
    for (const Capability& cap : caps)
    {
        config[cap.offset] = cap.id;
        config[cap.offset + 1U] = cap.next;
        // The link status lies 0x12 bytes into the capability. One placed at 0xf0 would have it at
        // 0x102, past the end, so it is left out.
        if (cap.id == 0x10 && cap.offset + 0x13U < 256)
        {
            // The width sits in bits 4 to 9 of a little-endian word. Sixteen lanes give 0x100,
            // stored as 0x00 and then 0x01; four lanes give 0x40 and 0x00.
            unsigned status = (cap.linkWidth & 0x3F) << 4;
            config[cap.offset + 0x12U] = static_cast<std::uint8_t>(status & 0xFF);
            config[cap.offset + 0x13U] = static_cast<std::uint8_t>(status >> 8);
        }
    }
    return config;
}

// A PCI Express device of this width, behind a power-management capability.
Bytes expressConfig(unsigned width, std::uint8_t revision = 1)
{
    // The Express capability is second in the list, so it is found only by following the next
    // pointer from 0x40 to 0x50.
    return configSpace(revision, 0x40, {{0x40, 0x01, 0x50}, {0x50, 0x10, 0x00, width}});
}

std::string text(const Bytes& bytes)
{
    // Built from the iterator range, so zero bytes are kept.
    return std::string(bytes.begin(), bytes.end());
}

// A large VPD resource: tag, little-endian length, data.
std::string resource(std::uint8_t tag, const std::string& data, std::size_t declared)
{
    // The declared length is separate from the data so that a case can claim more than it holds.
    // For example, 900 is 0x384 and is written as 0x84, 0x03.
    std::string out;
    out += static_cast<char>(tag);
    out += static_cast<char>(declared & 0xFF);
    out += static_cast<char>((declared >> 8) & 0xFF);
    return out + data;
}

std::string resource(std::uint8_t tag, const std::string& data)
{
    // The well-formed variant, whose declared length is the real one.
    return resource(tag, data, data.size());
}

std::string field(const std::string& key, const std::string& value)
{
    // A two-letter keyword, one length byte and the value, so a value can have at most 255
    // characters. "PN" with "QV1234-01" becomes PN, the byte 9, and the nine characters.
    return key + static_cast<char>(value.size()) + value;
}

using Tags = std::vector<std::pair<std::string, std::string>>;

// The tags of a list, checking that it ends with one empty node and that
// the back links match.
Tags tagsOf(const vpd_node* list)
{
    Tags tags;
    const vpd_node* previous = nullptr;
    // A null list gives no tags and no failure, just like a list holding only the empty end node.
    // Callers that care about the difference test the pointer themselves.
    for (const vpd_node* node = list; node != nullptr; node = node->next)
    {
        EXPECT_EQ(node->prev, previous);
        // The end node is recognised by its null value, which also keeps a null pointer out of the
        // string constructor below.
        if (node->value == nullptr)
        {
            EXPECT_EQ(node->next, nullptr) << "only the last node is empty";
            EXPECT_EQ(node->key[0], '\0');
            break;
        }
        tags.emplace_back(std::string(node->key), std::string(node->value));
        previous = node;
    }
    return tags;
}

// These strings are built at start-up in order of definition. kFullVpd joins the three before it,
// and the VPD cases further down use them all, so they have to stay above their users.
const std::string kIdentifier = resource(0x82, "Dual Port 25GbE Adapter");
const std::string kReadOnly = resource(0x90, field("PN", "QV1234-01") + field("SN", "MT2042X01234"));
const std::string kReadWrite = resource(0x91, field("V1", "rw-value"));
const std::string kFullVpd = kIdentifier + kReadOnly + kReadWrite;

struct Device
{
    // An empty text means that the attribute file is not created at all, which is how a missing id
    // is set up.
    std::string vendor, device, subVendor, subDevice, deviceClass, irq;
    // Optional because these two can be present and empty, which an empty string alone could not
    // tell from absent.
    std::optional<std::string> config;
    std::optional<std::string> vpd;
};

void writeDevice(const std::string& dir, const Device& d)
{
    auto put = [&dir](const char* name, const std::string& content) {
        if (!content.empty())
        {
            kyvtest::writeHostFile(dir + "/" + name, content);
        }
    };
    // Made first, so that a device without any attribute text still has its directory.
    kyvtest::makeHostDirectory(dir);
    put("vendor", d.vendor);
    put("device", d.device);
    put("subsystem_vendor", d.subVendor);
    put("subsystem_device", d.subDevice);
    put("class", d.deviceClass);
    put("irq", d.irq);
    if (d.config)
    {
        kyvtest::writeHostFile(dir + "/config", *d.config);
    }
    if (d.vpd)
    {
        kyvtest::writeHostFile(dir + "/vpd", *d.vpd);
    }
}

// Ends in a slash because entry names are appended to it directly.
const std::string kBus = "/sys/devices/pci0000:00/";

// A host bridge, a root port with two functions of an adapter below it
// (and a port service entry that is not a device), and an LPC device with
// a missing device id, a looping capability list and garbled VPD. Entries
// that are not devices stand beside them.
void writeTree()
{
    // Has a configuration space with no capability list and no VPD, which makes it the plain case
    // for the attribute tests.
    writeDevice(kBus + "0000:00:00.0",
                {"0x8086\n", "0x2020\n", "0x8086\n", "0x0000\n", "0x060000\n", "0\n", text(configSpace(4, 0, {})), {}});
    writeDevice(
        kBus + "0000:00:1c.0",
        {"0x8086\n", "0xa190\n", "0x0000\n", "0x0000\n", "0x060400\n", "24\n", text(expressConfig(4, 0xf9)), {}});
    // Nested in the root port's directory: the scan takes the parent and child links from this
    // nesting.
    writeDevice(kBus + "0000:00:1c.0/0000:02:00.0", {"0x15b3\n", "0x1017\n", "0x15b3\n", "0x0020\n", "0x020000\n",
                                                     "40\n", text(expressConfig(16)), kFullVpd});
    // As an unprivileged reader sees it: only the first 64 bytes.
    writeDevice(kBus + "0000:00:1c.0/0000:02:00.1",
                {"0x15b3\n", "0x1017\n", "0x15b3\n", "0x0020\n", "0x020000\n", "41\n", std::string(64, '\0'), {}});
    // Its name starts like a device address. The vendor id 0x9999 inside would turn up in the
    // vendor list if the scan took the entry for a device.
    kyvtest::makeHostDirectory(kBus + "0000:00:1c.0/0000:00:1c.0:pcie002");
    kyvtest::writeHostFile(kBus + "0000:00:1c.0/0000:00:1c.0:pcie002/vendor", "0x9999\n");
    // The capability at 0x40 names itself as the next one. The VPD identifier declares 900 bytes
    // but holds six, the last a zero byte, so the valid read-only section after it lies inside the
    // claimed length.
    writeDevice(kBus + "0000:00:1f.0",
                {"0x8086\n", "", "", "", "0x060100\n", "garbage\n", text(configSpace(0x10, 0x40, {{0x40, 0x09, 0x40}})),
                 resource(0x82, std::string("Short\0", 6), 900) + kReadOnly});
    // Neither this directory nor the three entries after it may count; "0000:00" has the right
    // separator but is too short for a device address.
    kyvtest::makeHostDirectory(kBus + "power");
    kyvtest::makeHostDirectory(kBus + "pci_bus/0000:00");
    kyvtest::makeHostDirectory(kBus + "0000:00");
    kyvtest::writeHostFile(kBus + "uevent", "\n");
}

pci_node* scanTree()
{
    writeTree();
    // The global is set before scanning because the tests and PciGetnode work from it.
    pci_root = pci_node_create();
    // Only the top level is counted: 00.0, 1c.0 and 1f.0, not the two functions below the root
    // port. It is not a fatal check, since those cannot be used in a function that returns a
    // value.
    EXPECT_EQ(pci_node_scan(pci_root, kBus.c_str()), 3);
    return pci_root;
}

std::string nameOf(const pci_node* node)
{
    // A missing link becomes "-", so the expected links can be plain text in the table.
    return (node != nullptr) ? node->name : "-";
}

// ---- Tree -----------------------------------------------------------------------------
struct ShapeCase
{
    const char* name;
    std::uint8_t bus, dev, func;
    const char* expected;
    const char* parent;
    const char* child;
    const char* prev;
    const char* next;
    // Tells whether PciGetnode and PciGetnode_str can find the device; pci_node_find reaches the
    // lower level as well.
    bool topLevel;
};

// The two functions on bus 2 form a list of their own under 0000:00:1c.0. That port's next sibling
// is 0000:00:1f.0 and not its child.
const ShapeCase kShapeCases[] = {
    {"HostBridge", 0x00, 0x00, 0, "0000:00:00.0", "-", "-", "-", "0000:00:1c.0", true},
    {"RootPortWithChildren", 0x00, 0x1c, 0, "0000:00:1c.0", "-", "0000:02:00.0", "0000:00:00.0", "0000:00:1f.0", true},
    {"FirstChild", 0x02, 0x00, 0, "0000:02:00.0", "0000:00:1c.0", "-", "-", "0000:02:00.1", false},
    {"SecondChild", 0x02, 0x00, 1, "0000:02:00.1", "0000:00:1c.0", "-", "0000:02:00.0", "-", false},
    {"LastSibling", 0x00, 0x1f, 0, "0000:00:1f.0", "-", "-", "0000:00:1c.0", "-", true},
};

class PciTree : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(PciTree, BridgesHoldTheirDevicesAndSiblingsAreInNameOrder)
{
    const ShapeCase& c = GetParam();
    scanTree();
    pci_node* node = pci_node_find(pci_root, c.bus, c.dev, c.func);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(nameOf(node), c.expected);
    EXPECT_EQ(nameOf(node->parent), c.parent);
    EXPECT_EQ(nameOf(node->child), c.child);
    EXPECT_EQ(nameOf(node->prev), c.prev);
    EXPECT_EQ(nameOf(node->next), c.next);
    // For the functions below the bridge this must be null even though the line above found them
    // in the same tree.
    EXPECT_EQ(PciGetnode(c.bus, c.dev, c.func), c.topLevel ? node : nullptr) << "only the top level is searched";
    char address[32];
    // Lower-case hexadecimal with padded bus and device, as in sysfs: bus 2, device 0, function 1
    // becomes "0000:02:00.1".
    std::snprintf(address, sizeof(address), "0000:%02x:%02x.%x", c.bus, c.dev, c.func);
    EXPECT_EQ(PciGetnode_str(address), c.topLevel ? node : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Scan, PciTree, ::testing::ValuesIn(kShapeCases), CaseName());

TEST(PciTree, FindsNothingForUnknownNumbersOrANullAddress)
{
    scanTree();
    EXPECT_EQ(pci_node_find(pci_root, 0x03, 0, 0), nullptr);
    EXPECT_EQ(PciGetnode_str(nullptr), nullptr);
    EXPECT_EQ(PciGetnode_str("0000:09:00.0"), nullptr);
}

TEST(PciTree, EmptyOrMissingDirectoryGivesNoEntries)
{
    kyvtest::makeHostDirectory("/sys/devices/pci0000:80");
    // Holds one entry that is not a device, so the directory opens and yields nothing.
    kyvtest::writeHostFile("/sys/devices/pci0000:80/power", "on\n");
    pci_node* node = pci_node_create();
    EXPECT_EQ(pci_node_scan(node, "/sys/devices/pci0000:80/"), 0);
    // A directory that cannot be opened gives a negative result, which callers can tell from the 0
    // of an empty one.
    EXPECT_LT(pci_node_scan(node, "/sys/devices/pci0000:ff/"), 0);
    EXPECT_EQ(node->name[0], '\0') << "the node is left as it was";
    // This node was never made pci_root, so the test has to release it itself.
    pci_node_destroy(node);
}

TEST(PciTree, LinksBackUpAreNotFollowedRound)
{
    writeDevice(kBus + "0000:00:1c.0", {"0x8086\n", "0xa190\n", "", "", "0x060400\n", "1\n", {}, {}});
    // No configuration or VPD file and no subsystem ids; the test is about the links placed inside
    // this directory.
    kyvtest::makeHostLink(kBus + "0000:00:1c.0/0000:00:1c.1", ".");
    // One link leads to the directory it stands in and the other to the bus directory above. A
    // scan that descended through either would come back to the same entries without end.
    kyvtest::makeHostLink(kBus + "0000:00:1c.0/0000:00:1c.2", "..");
    pci_root = pci_node_create();
    ASSERT_EQ(pci_node_scan(pci_root, kBus.c_str()), 1);
    ASSERT_NE(pci_root->child, nullptr);
    EXPECT_STREQ(pci_root->child->name, "0000:00:1c.1");
    // The link becomes a node because its name is a device address, but nothing is looked for
    // below it.
    EXPECT_EQ(pci_root->child->child, nullptr);
    ASSERT_NE(pci_root->child->next, nullptr);
    EXPECT_STREQ(pci_root->child->next->name, "0000:00:1c.2");
    EXPECT_EQ(pci_root->child->next->child, nullptr);
    // Reading through the link reaches the root port's own vendor file, so only the descent is
    // stopped and not the reading of attributes.
    EXPECT_EQ(pci_root->child->vendor_id, 0x8086) << "the entry itself is still read";
}

// ---- Device attributes ----------------------------------------------------------------
struct AttributeCase
{
    const char* name;
    std::uint8_t bus, dev, func;
    std::uint16_t vendor, device, subVendor, subDevice;
    std::uint32_t classCode;
    int irq;
    // Whether the node keeps a copy of the configuration space. The device with only 64 readable
    // bytes keeps none, and its revision, capabilities and link width stay 0.
    bool config;
    std::uint8_t revision;
    // One bit per capability, at the position of its id less one: ids 1 and 0x10 give 0x0001 and
    // 0x8000, together 0x8001.
    std::uint32_t caps;
    // A code and not a lane count: 8 stands for four lanes, 11 for sixteen, and 2 for a width that
    // is not known.
    std::uint8_t linkWidth;
    int type;
    const char* productName;
};

// In the last row missing id files read as 0xFFFF and the unreadable irq as -1. The looping list
// still yields its one capability, id 9, as 0x100. The product name survives because it ends at
// the zero byte.
const AttributeCase kAttributeCases[] = {
    {"PlainDevice", 0, 0, 0, 0x8086, 0x2020, 0x8086, 0x0000, 0x060000, 0, true, 4, 0, 2, 2, nullptr},
    {"ExpressBridgeX4", 0, 0x1c, 0, 0x8086, 0xa190, 0, 0, 0x060400, 24, true, 0xf9, 0x8001, 8, 6, nullptr},
    {"ExpressAdapterX16", 2, 0, 0, 0x15b3, 0x1017, 0x15b3, 0x0020, 0x020000, 40, true, 1, 0x8001, 11, 6,
     "Dual Port 25GbE Adapter"},
    {"ShortConfigKeptNot", 2, 0, 1, 0x15b3, 0x1017, 0x15b3, 0x0020, 0x020000, 41, false, 0, 0, 0, 2, nullptr},
    {"MissingIdsLoopingCapsGarbledVpd", 0, 0x1f, 0, 0x8086, 0xFFFF, 0xFFFF, 0xFFFF, 0x060100, -1, true, 0x10, 0x100, 2,
     2, "Short"},
};

class PciAttributes : public ::testing::TestWithParam<AttributeCase>
{
};

TEST_P(PciAttributes, AreReadFromTheDeviceDirectory)
{
    const AttributeCase& c = GetParam();
    scanTree();
    const pci_node* node = pci_node_find(pci_root, c.bus, c.dev, c.func);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->vendor_id, c.vendor);
    EXPECT_EQ(node->device_id, c.device);
    EXPECT_EQ(node->subsys_vendor_id, c.subVendor);
    EXPECT_EQ(node->subsys_device_id, c.subDevice);
    EXPECT_EQ(node->class_code, c.classCode);
    // The base class is the top byte of the 24-bit code, so 0x020000 gives 0x02.
    EXPECT_EQ(get_pci_class(node->class_code), c.classCode >> 16);
    EXPECT_EQ(node->irq, c.irq);
    EXPECT_EQ(node->config != nullptr, c.config);
    EXPECT_EQ(node->revision, c.revision);
    EXPECT_EQ(node->caps, c.caps);
    EXPECT_EQ(node->link_width, c.linkWidth);
    EXPECT_EQ(get_pci_type(node), c.type);
    // The raw VPD is not left on the node, not even for the adapter that has some; what remains is
    // the product name and the tag list.
    EXPECT_EQ(node->vpd_buffer, nullptr);
    SYSFS_EXPECT_TEXT(PciGetVPDProductName(node), c.productName);
}

INSTANTIATE_TEST_SUITE_P(Scan, PciAttributes, ::testing::ValuesIn(kAttributeCases), CaseName());

TEST(PciAttributes, VpdTagsAreFoundByKeyword)
{
    scanTree();
    const pci_node* adapter = pci_node_find(pci_root, 2, 0, 0);
    ASSERT_NE(adapter, nullptr);
    // The read-only and read-write sections end up in one list, in file order.
    EXPECT_EQ(tagsOf(adapter->vpd_tags), (Tags{{"PN", "QV1234-01"}, {"SN", "MT2042X01234"}, {"V1", "rw-value"}}));
    EXPECT_STREQ(PciGetVPDtag(adapter, "SN"), "MT2042X01234");
    EXPECT_STREQ(PciGetVPDtag(adapter, "V"), "rw-value") << "the key begins with the keyword";
    EXPECT_EQ(PciGetVPDtag(adapter, "VA"), nullptr);
    // The match works one way only: a keyword longer than the stored key finds nothing.
    EXPECT_EQ(PciGetVPDtag(adapter, "SNX"), nullptr);
    EXPECT_EQ(PciGetVPDtag(nullptr, "SN"), nullptr);
    // Here the part number counts as the product name, unlike PciGetVPDProductName, which gives
    // the identifier text.
    EXPECT_STREQ(PciGetVPDataProductName(adapter), "QV1234-01");
    // The garbled VPD's identifier runs past the data: no read-only section.
    const pci_node* lpc = pci_node_find(pci_root, 0, 0x1f, 0);
    ASSERT_NE(lpc, nullptr);
    EXPECT_EQ(lpc->vpd_tags, nullptr);
    EXPECT_EQ(PciGetVPDtag(lpc, "PN"), nullptr);
    EXPECT_EQ(PciGetVPDataProductName(lpc), nullptr);
}

// ---- Configuration space ---------------------------------------------------------------
struct ConfigCase
{
    const char* name;
    // Built by configSpace or expressConfig, so it has exactly 256 bytes, which the test asserts.
    Bytes config;
    std::uint32_t caps;
    std::uint8_t linkWidth;
};

// Ids 5 and 0x11 give bits 4 and 16, so 0x10010; id 0 lands on the top bit. Widths 1, 2, 8, 12, 16
// and 32 give codes 6, 7, 9, 10, 11 and 12, and others such as 3 or 48 give 2. A pointer of 0xff
// leaves no room for the next byte, so nothing is recorded there. An Express capability at 0xf0 is
// recorded, but its width field is out of reach and reads as unknown.
const ConfigCase kConfigCases[] = {
    {"NoCapabilityList", configSpace(0, 0x40, {{0x40, 0x10, 0, 16}}, false), 0, 2},
    {"ZeroPointer", configSpace(0, 0, {}), 0, 2},
    {"ExpressX1", expressConfig(1), 0x8001, 6},
    {"ExpressX2", expressConfig(2), 0x8001, 7},
    {"ExpressX3", expressConfig(3), 0x8001, 2},
    {"ExpressX8", expressConfig(8), 0x8001, 9},
    {"ExpressX12", expressConfig(12), 0x8001, 10},
    {"ExpressX16", expressConfig(16), 0x8001, 11},
    {"ExpressX32", expressConfig(32), 0x8001, 12},
    {"ExpressWidthZero", expressConfig(0), 0x8001, 2},
    {"ExpressWidthBeyond32", expressConfig(48), 0x8001, 2},
    {"NotExpress", configSpace(0, 0x40, {{0x40, 0x05, 0x50}, {0x50, 0x11, 0}}), 0x10010, 2},
    {"CapabilityIdZeroIsBit31", configSpace(0, 0x40, {{0x40, 0x00, 0}}), 0x80000000U, 2},
    {"ListLoopsOnItself", configSpace(0, 0x40, {{0x40, 0x05, 0x40}}), 0x10, 2},
    {"ListLoopsThroughTwo", configSpace(0, 0x40, {{0x40, 0x05, 0x50}, {0x50, 0x01, 0x40}}), 0x11, 2},
    {"ExpressAfterALoopNeverReached", configSpace(0, 0x40, {{0x40, 0x01, 0x40}, {0x50, 0x10, 0, 16}}), 0x1, 2},
    {"PointerAtLastByte", configSpace(0, 0xff, {}), 0, 2},
    {"ExpressStatusBeyondTheCopy", configSpace(0, 0xf0, {{0xf0, 0x10, 0}}), 0x8000, 2},
};

class ConfigSpace : public ::testing::TestWithParam<ConfigCase>
{
};

TEST_P(ConfigSpace, GivesCapabilitiesAndLinkWidthWithinTheCopy)
{
    const ConfigCase& c = GetParam();
    // Exactly 256 bytes on the heap, so a read past them is caught.
    Bytes config(c.config);
    ASSERT_EQ(config.size(), 256U);
    EXPECT_EQ(pci_get_caps(config.data()), c.caps);
    EXPECT_EQ(pci_get_lnkwidth(config.data()), c.linkWidth);
    // The revision comes straight from byte 8 and needs no capability list.
    EXPECT_EQ(pci_get_revision(config.data()), config[8]);
    pci_node node{};
    // The type depends on the capability mask alone, so a node with nothing else set is enough;
    // bit 15, Express, makes it 6.
    node.caps = c.caps;
    EXPECT_EQ(get_pci_type(&node), (c.caps & 0x8000) ? 6 : 2);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ConfigSpace, ::testing::ValuesIn(kConfigCases), CaseName());

// ---- Vital Product Data ------------------------------------------------------------------
struct VpdCase
{
    const char* name;
    std::string vpd;
    const char* productName;
    // Kept apart from the tags because an empty read-only section still gives a list, holding just
    // the end node, while a missing one gives null.
    bool hasTags;
    Tags tags;
};

// Tags need an identifier first and a read-only section right after it; a read-write section alone
// gives none. Lengths running past the data are cut to what is there, so a section declaring 4000
// bytes still yields both its fields. In FieldBeyondData the first field takes 5 bytes, the second
// claims 200 with only 3 left, and just the first is kept. A cut header ends the parse but keeps
// the fields already found, and a zero-length field is skipped without ending its section.
const VpdCase kVpdCases[] = {
    {"IdentifierReadOnlyReadWrite",
     kFullVpd,
     "Dual Port 25GbE Adapter",
     true,
     {{"PN", "QV1234-01"}, {"SN", "MT2042X01234"}, {"V1", "rw-value"}}},
    {"WithoutReadWrite",
     kIdentifier + kReadOnly,
     "Dual Port 25GbE Adapter",
     true,
     {{"PN", "QV1234-01"}, {"SN", "MT2042X01234"}}},
    {"ZeroLengthFieldSkipped",
     kIdentifier + resource(0x90, field("PN", "") + field("SN", "S1")),
     "Dual Port 25GbE Adapter",
     true,
     {{"SN", "S1"}}},
    {"EmptyReadOnly", kIdentifier + resource(0x90, ""), "Dual Port 25GbE Adapter", true, {}},
    {"ValueWithNul",
     kIdentifier + resource(0x90, field("SN", std::string("A\0B", 3))),
     "Dual Port 25GbE Adapter",
     true,
     {{"SN", "A"}}},
    {"NoIdentifier", kReadOnly + kReadWrite, nullptr, false, {}},
    {"NoReadOnly", kIdentifier + kReadWrite, "Dual Port 25GbE Adapter", false, {}},
    {"IdentifierBeyondData", resource(0x82, std::string("Short\0", 6), 900) + kReadOnly, "Short", false, {}},
    {"ReadOnlyBeyondData",
     kIdentifier + resource(0x90, field("PN", "P1") + field("SN", "S1"), 4000),
     "Dual Port 25GbE Adapter",
     true,
     {{"PN", "P1"}, {"SN", "S1"}}},
    {"FieldBeyondData",
     kIdentifier + resource(0x90, field("PN", "P1") + "SN" + static_cast<char>(200) + "abc", 12),
     "Dual Port 25GbE Adapter",
     true,
     {{"PN", "P1"}}},
    // The bad field ends its section only.
    {"FieldBeyondSection",
     kIdentifier + resource(0x90, "SN" + std::string(1, '\x40') + "abc") + kReadWrite,
     "Dual Port 25GbE Adapter",
     true,
     {{"V1", "rw-value"}}},
    {"FieldHeaderCut",
     kIdentifier + resource(0x90, field("PN", "P1") + "S"),
     "Dual Port 25GbE Adapter",
     true,
     {{"PN", "P1"}}},
    {"ReadWriteHeaderCut",
     kIdentifier + kReadOnly + std::string(1, '\x91'),
     "Dual Port 25GbE Adapter",
     true,
     {{"PN", "QV1234-01"}, {"SN", "MT2042X01234"}}},
    {"OnlyTheTag", std::string(1, '\x82'), nullptr, false, {}},
    {"Nothing", "", nullptr, false, {}},
};

class VpdParser : public ::testing::TestWithParam<VpdCase>
{
};

TEST_P(VpdParser, TakesNameAndFieldsInOrderWithinTheData)
{
    const VpdCase& c = GetParam();
    // Exactly the bytes read, on the heap.
    Bytes vpd(c.vpd.begin(), c.vpd.end());
    // Zero for the last row, where the parsers get an empty buffer and must not read even the tag
    // byte.
    auto length = static_cast<unsigned>(vpd.size());
    // The name is handed over to the caller, so Owned holds it; the tag list has its own release
    // function.
    Owned<char> name(pci_get_vpdname(vpd.data(), length));
    SYSFS_EXPECT_TEXT(name.get(), c.productName);
    vpd_node* tags = pci_get_vpdtags(vpd.data(), length);
    EXPECT_EQ(tags != nullptr, c.hasTags);
    EXPECT_EQ(tagsOf(tags), c.tags);
    // Also called with null, in the rows that expect no tags.
    pci_free_vpdtags(tags);
}

INSTANTIATE_TEST_SUITE_P(Bytes, VpdParser, ::testing::ValuesIn(kVpdCases), CaseName());

// ---- Identifier lists ----------------------------------------------------------------------
template <typename Entry, typename Key> std::vector<Key> keysOf(const Entry* list, Key (*key)(const Entry&))
{
    // Flattens a list into comparable numbers, so one comparison checks content, order and the
    // absence of duplicates.
    std::vector<Key> keys;
    for (const Entry* entry = list; entry != nullptr; entry = entry->next)
    {
        keys.push_back(key(*entry));
    }
    return keys;
}

unsigned vendorKey(const pci_vendor& e)
{
    return e.vendor_id;
}
unsigned deviceKey(const pci_device& e)
{
    // Both ids go into one number, vendor on top: 0x15b3 and 0x1017 become 0x15b31017, which keeps
    // the expected values readable.
    return static_cast<unsigned>(e.vendor_id) << 16 | e.device_id;
}
unsigned long long subsystemKey(const pci_subsystem& e)
{
    // Widened before shifting, because a 16-bit id would otherwise be promoted to int, which is
    // too narrow for a shift by 48.
    return static_cast<unsigned long long>(e.vendor_id) << 48 | static_cast<unsigned long long>(e.device_id) << 32 |
           static_cast<unsigned long long>(e.subsys_vendor_id) << 16 | e.subsys_device_id;
}
unsigned classKey(const pci_class& e)
{
    return e.class_code;
}

TEST(IdentifierLists, HoldEachIdOnceInOrderOfFirstAppearance)
{
    scanTree();
    // Five devices but two vendors: the root port, the second adapter function and the LPC device
    // reuse entries made earlier.
    EXPECT_EQ(keysOf(vendor_root, vendorKey), (std::vector<unsigned>{0x8086, 0x15b3}));
    // The order shows that the scan goes down before it goes on: the adapter below the root port
    // comes before the LPC device next to it.
    EXPECT_EQ(keysOf(device_root, deviceKey), (std::vector<unsigned>{0x80862020, 0x8086a190, 0x15b31017, 0x8086ffff}));
    // The root port's subsystem ids are both 0: no entry.
    EXPECT_EQ(keysOf(subsystem_root, subsystemKey),
              (std::vector<unsigned long long>{0x8086202080860000ULL, 0x15b3101715b30020ULL, 0x8086ffffffffffffULL}));
    // The classes differ in their full 24 bits, so the three kinds of bridge have an entry each.
    EXPECT_EQ(keysOf(class_root, classKey), (std::vector<unsigned>{0x060000, 0x060400, 0x020000, 0x060100}));

    const pci_node* first = pci_node_find(pci_root, 2, 0, 0);
    const pci_node* second = pci_node_find(pci_root, 2, 0, 1);
    const pci_node* port = pci_node_find(pci_root, 0, 0x1c, 0);
    ASSERT_TRUE(first && second && port);
    // The two functions must point to the same entries and not to equal copies, so that a name set
    // once serves both.
    EXPECT_EQ(first->vendor_entry, second->vendor_entry);
    EXPECT_EQ(first->device_entry, second->device_entry);
    EXPECT_EQ(first->subsys_entry, second->subsys_entry);
    EXPECT_EQ(first->class_entry, second->class_entry);
    // With both subsystem ids 0 there is nothing to point to, so users of this field have to
    // expect null.
    EXPECT_EQ(port->subsys_entry, nullptr);
    EXPECT_EQ(port->vendor_entry, vendor_root);
}

TEST(IdentifierLists, SearchAppendsAndFindNeverCreates)
{
    // With no list yet, the new entry is returned as the head. The caller has to keep it, as no
    // global is set here.
    pci_vendor* head = vendor_search(nullptr, 0x1000);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(head->name, nullptr);
    pci_vendor* second = vendor_search(head, 0x1077);
    EXPECT_EQ(head->next, second);
    // Searching for an id already present returns its entry and adds nothing.
    EXPECT_EQ(vendor_search(head, 0x1000), head);
    EXPECT_EQ(vendor_find(head, 0x1077), second);
    EXPECT_EQ(vendor_find(head, 0x10df), nullptr);
    EXPECT_EQ(second->next, nullptr);

    pci_subsystem* subsystems = subsystem_search(nullptr, 0x1000, 0x0097, 0x1000, 0x3090);
    ASSERT_NE(subsystems, nullptr);
    // Null here means that no entry was made; the check below confirms that the list did not grow.
    EXPECT_EQ(subsystem_search(subsystems, 0x1000, 0x0097, 0, 0), nullptr);
    EXPECT_EQ(subsystems->next, nullptr) << "zero subsystem ids create nothing";
    EXPECT_EQ(subsystem_find(subsystems, 0x1000, 0x0097, 0x1000, 0x3090), subsystems);
    EXPECT_EQ(device_find(nullptr, 0x1000, 0x0097), nullptr);
    for (pci_vendor* entry = head; entry != nullptr;)
    {
        // Read before the entry is freed, since the entry must not be touched afterwards.
        pci_vendor* next = entry->next;
        std::free(entry);
        entry = next;
    }
    std::free(subsystems);
}

// ---- PCI ID list ---------------------------------------------------------------------------
const std::string kPciIds = std::string("# List of PCI ID's\n"
                                        "#\tcomment with a tab\n"
                                        "\n"
                                        "1234  Unseen Vendor\n"
                                        "\t5678  Unseen Device\n"
                                        "15b3  Mellanox Technologies\n"
                                        // Longer than a line may be; its tail must not count as a device line.
                                        "#") +
                            std::string(254, 'x') +
                            "\t1017  Tail Of A Long Line\n"
                            "\t1017  MT27800 Family [ConnectX-5]\n"
                            "\t\t15b3 0020  ConnectX-5 EN network interface card\n"
                            "\t\t15b3 0021  Unseen Subsystem\n"
                            "8086  Intel Corporation\n"
                            "\t2020  Sky Lake-E DMI3 Registers\n"
                            "\t\t8086 0000  Intel Subsystem\n"
                            "\ta190  C620 Series Chipset Family PCI Express Root Port #1\n"
                            "C 02  Network controller\n"
                            "\t00  Ethernet controller\n"
                            "C 06  Bridge\n"
                            "\t00  Host bridge\n"
                            "\t01  ISA bridge\n"
                            "\t04  PCI bridge\n"
                            "\t\t00  Normal decode\n"
                            "\t\t01  Subtractive decode\n";

struct NameCase
{
    const char* name;
    // A function, because the entries exist only after the scan, long after this table was built.
    // The lambdas capture nothing, so they convert to it.
    const char* (*lookup)();
    const char* expected;
};

const char* vendorName(std::uint16_t id)
{
    return get_vname(id);
}

// In the list above, '#' and 254 times x fill one read of 255 characters, so the rest of that line
// arrives as if it were a device line for 1017. Names stay once set, so taking it would give the
// Device row the wrong name. Class names are put together level by level: 0x060400 is class 06,
// subclass 04 and interface 00, "Normal decode". Class 02 lists no interface, so that name stays
// null.
const NameCase kNameCases[] = {
    {"Vendor", []() -> const char* { return vendorName(0x8086); }, "Intel Corporation"},
    {"SecondVendor", []() -> const char* { return vendorName(0x15b3); }, "Mellanox Technologies"},
    {"Device", []() -> const char* { return device_find(device_root, 0x15b3, 0x1017)->name; },
     "MT27800 Family [ConnectX-5]"},
    {"DeviceAfterSubsystems", []() -> const char* { return device_find(device_root, 0x8086, 0xa190)->name; },
     "C620 Series Chipset Family PCI Express Root Port #1"},
    {"DeviceNotListed", []() -> const char* { return device_find(device_root, 0x8086, 0xffff)->name; }, nullptr},
    {"Subsystem", []() -> const char* { return subsystem_find(subsystem_root, 0x15b3, 0x1017, 0x15b3, 0x0020)->name; },
     "ConnectX-5 EN network interface card"},
    {"SecondSubsystem",
     []() -> const char* { return subsystem_find(subsystem_root, 0x8086, 0x2020, 0x8086, 0x0000)->name; },
     "Intel Subsystem"},
    {"ClassOfSubclass", []() -> const char* { return class_search(class_root, 0x020000)->class_name; },
     "Network controller"},
    {"Subclass", []() -> const char* { return class_search(class_root, 0x020000)->subclass_name; },
     "Ethernet controller"},
    {"NoProgrammingInterface", []() -> const char* { return class_search(class_root, 0x020000)->progif_name; },
     nullptr},
    {"BridgeSubclass", []() -> const char* { return class_search(class_root, 0x060400)->subclass_name; }, "PCI bridge"},
    {"ProgrammingInterface", []() -> const char* { return class_search(class_root, 0x060400)->progif_name; },
     "Normal decode"},
    {"OtherSubclass", []() -> const char* { return class_search(class_root, 0x060100)->subclass_name; }, "ISA bridge"},
    {"BridgeClass", []() -> const char* { return class_search(class_root, 0x060000)->class_name; }, "Bridge"},
};

class PciIdList : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(PciIdList, NamesTheEntriesTheScanMade)
{
    const NameCase& c = GetParam();
    kyvtest::writeHostFile("/usr/share/hwdata/pci.ids", kPciIds);
    scanTree();
    // Has to come after the scan, since it fills in names only for entries already in the lists.
    scan_hw_ids();
    const char* found = c.lookup();
    SYSFS_EXPECT_TEXT(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Names, PciIdList, ::testing::ValuesIn(kNameCases), CaseName());

TEST(PciIdList, AddsNoEntriesAndKeepsNamesOnceSet)
{
    kyvtest::writeHostFile("/usr/share/hwdata/pci.ids", kPciIds);
    scanTree();
    scan_hw_ids();
    // The list names this vendor but no scanned device has it, so it must not appear.
    EXPECT_EQ(vendor_find(vendor_root, 0x1234), nullptr);
    EXPECT_EQ(subsystem_find(subsystem_root, 0x15b3, 0x1017, 0x15b3, 0x0021), nullptr);
    // The second list gives the same vendor another name, and reading it must leave the first name
    // in place.
    kyvtest::writeHostFile("/usr/share/hwdata/pci.ids", "8086  Renamed\n");
    scan_hw_ids();
    EXPECT_STREQ(get_vname(0x8086), "Intel Corporation");
    EXPECT_EQ(get_vname(0x1234), nullptr);
}

struct ListPathCase
{
    const char* name;
    // Files created for the case. Their order here does not matter; the order in which the scan
    // tries the paths is under test.
    std::vector<std::string> present;
    const char* expected;
};

// The paths are tried in the order hwdata, share itself, then misc. In the last row no list opens,
// and the names stay null.
const ListPathCase kListPathCases[] = {
    {"FirstPathWins", {"/usr/share/hwdata/pci.ids", "/usr/share/misc/pci.ids"}, "hwdata"},
    {"SecondPath", {"/usr/share/pci.ids", "/usr/share/misc/pci.ids"}, "share"},
    {"LastPath", {"/usr/share/misc/pci.ids"}, "misc"},
    {"None", {}, nullptr},
};

class PciIdListPath : public ::testing::TestWithParam<ListPathCase>
{
};

TEST_P(PciIdListPath, TheFirstThatOpensIsRead)
{
    const ListPathCase& c = GetParam();
    for (const std::string& path : c.present)
    {
        // "/usr/share/" has 11 characters, so this takes the directory after it: "hwdata" or
        // "misc". For "/usr/share/pci.ids" no further slash is found and the file name itself
        // remains, which the next line turns into "share".
        std::string which = path.substr(11, path.find('/', 11) - 11);
        // The vendor is named after the directory, so the name found later tells which file was
        // read.
        kyvtest::writeHostFile(path, "8086  " + (which == "pci.ids" ? std::string("share") : which) + "\n");
    }
    scanTree();
    scan_hw_ids();
    SYSFS_EXPECT_TEXT(get_vname(0x8086), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, PciIdListPath, ::testing::ValuesIn(kListPathCases), CaseName());

TEST(PciIdList, OverLongNameIsCutAndShortLinesAreSafe)
{
    pci_vendor* vendor = vendor_search(nullptr, 0xabcd);
    pci_device* device = device_search(nullptr, 0xabcd, 0x0001);
    // The reader looks for entries through these globals, so setting them by hand replaces a scan.
    vendor_root = vendor;
    device_root = device;
    // After the over-long vendor line come lines too short for the id columns they seem to begin,
    // among them bare tabs and a lone C. The device line holds an id and nothing after it.
    std::string list = "abcd  " + std::string(400, 'N') + "\n\t0001\nab\n\t\n\t\t\nC\nC 0\n\t0\n\t\t0\n";
    // The stream reads straight from the string's memory, so the string has to live until the file
    // is closed.
    std::FILE* file = fmemopen(list.data(), list.size(), "r");
    ASSERT_NE(file, nullptr);
    scan_hw_ids_from(file);
    std::fclose(file);
    ASSERT_NE(vendor->name, nullptr);
    // A line is read up to 255 characters, and six of them are the id and two blanks, which leaves
    // 249 for the name.
    EXPECT_EQ(std::string(vendor->name), std::string(255 - 6, 'N'));
    ASSERT_NE(device->name, nullptr);
    EXPECT_STREQ(device->name, "") << "a device line without a name";
    // A list that could not be opened may be passed on as null.
    scan_hw_ids_from(nullptr);
}

// ---- Slots ----------------------------------------------------------------------------------
TEST(PciSlots, DefaultsWhileNoTableIsLoaded)
{
    pci_node node{};
    node.bus = 2;
    // The value -1 means that no table was loaded. It is asserted because the defaults below hold
    // only in that state.
    ASSERT_EQ(slotcount, -1);
    EXPECT_EQ(get_pci_slot(&node), 0);
    // The same code for an unknown width as in the configuration-space tests.
    EXPECT_EQ(get_pci_width(&node), 2);
    EXPECT_EQ(get_pci_extended_info(&node), 0);
    EXPECT_EQ(get_pci_slot(nullptr), 0);
}

struct SlotCase
{
    const char* name;
    std::uint16_t segment;
    std::uint8_t bus, dev;
    // Slot 0, width 2 and extended 0 are what a device gets when no table row matches it.
    int slot, width, extended;
};

// A row has to match in segment, bus and device: the third and fourth cases differ from the first
// in just one of these and get the defaults.
const SlotCase kSlotCases[] = {
    {"ExpressSlot", 0, 0x3b, 0, 7, 11, 2}, {"PciSlotTypeA4", 0, 0x5e, 0, 3, 7, 0},
    {"OtherSegment", 1, 0x3b, 0, 0, 2, 0}, {"OtherDevice", 0, 0x3b, 1, 0, 2, 0},
    {"NoSlot", 0, 0x99, 0, 0, 2, 0},
};

class PciSlots : public ::testing::TestWithParam<SlotCase>
{
};

TEST_P(PciSlots, FromALoadedTable)
{
    // Width bytes 0x0D and 0x09 come out as codes 11 and 7, which the link-width tests expect for
    // sixteen and two lanes. Type 0xA6 gives extended information 2, and 0xA4 gives 0.
    pci_slot table[] = {
        {0, 0x3b, 0, 0xA6, 0x0D, 0, 0, 7},
        {0, 0x5e, 0, 0xA4, 0x09, 0, 0, 3},
    };
    slots = table;
    slotcount = 2;
    const SlotCase& c = GetParam();
    pci_node node{};
    node.segment = c.segment;
    node.bus = c.bus;
    node.dev = c.dev;
    EXPECT_EQ(get_pci_slot(&node), c.slot);
    EXPECT_EQ(get_pci_width(&node), c.width);
    EXPECT_EQ(get_pci_extended_info(&node), c.extended);
    // The table is a local array, so the globals must let go of it before the test returns. The
    // checks above are not fatal, so this is reached even when one of them fails.
    slots = nullptr;
    slotcount = -1;
}

INSTANTIATE_TEST_SUITE_P(Table, PciSlots, ::testing::ValuesIn(kSlotCases), CaseName());

// ---- Slot strings and slot positions -----------------------------------------------------------
struct SlotStringCase
{
    const char* name;
    const char* path;
    // Null when there is no link to read, and "NotAvailable" when there is one but no address was
    // found in its target.
    const char* expected;
};

// The target is searched from its end for a component starting with a digit. For host2 the parts
// host2, scsi_host and host2 are passed over, and 0000:02:00.0 is the first that fits. A target
// without a slash is not accepted even if it is an address.
const SlotStringCase kSlotStringCases[] = {
    {"LinkEndingInAddress", "/sys/bus/pci/devices/0000:3b:00.0", "0000:3b:00.0"},
    {"AddressFurtherUp", "/sys/class/scsi_host/host2", "0000:02:00.0"},
    {"NoComponentWithADigit", "/sys/class/net/lo", "NotAvailable"},
    {"TargetWithoutSlash", "/sys/class/misc/bare", "NotAvailable"},
    {"DeviceLinkBelowADirectory", "/sys/class/net/eth9", "0000:5e:00.1"},
    {"NoLink", "/sys/class/net/none", nullptr},
    {"Missing", "/sys/class/net/missing", nullptr},
};

class SlotString : public ::testing::TestWithParam<SlotStringCase>
{
};

TEST_P(SlotString, NamesTheAddressALinkPointsTo)
{
    kyvtest::makeHostLink("/sys/bus/pci/devices/0000:3b:00.0", "../../../devices/pci0000:3a/0000:3a:00.0/0000:3b:00.0");
    kyvtest::makeHostLink("/sys/class/scsi_host/host2",
                          "../../devices/pci0000:00/0000:00:1c.0/0000:02:00.0/host2/scsi_host/host2");
    kyvtest::makeHostLink("/sys/class/net/lo", "../../devices/virtual/net/lo");
    kyvtest::makeHostLink("/sys/class/misc/bare", "0000:3b:00.0");
    // Here the path itself is a directory and the link is the "device" entry inside it, which is
    // tried as well.
    kyvtest::makeHostLink("/sys/class/net/eth9/device", "../../../0000:5e:00.1");
    kyvtest::makeHostDirectory("/sys/class/net/none");
    const SlotStringCase& c = GetParam();
    // The caller's text in a buffer of exactly its size: nothing may be
    // appended to it.
    std::vector<char> path(c.path, c.path + std::strlen(c.path) + 1);
    Owned<char> text(getPCISlotString(path.data()));
    // The text passed in must come back unchanged, although "device" has to be added to it
    // somewhere.
    EXPECT_STREQ(path.data(), c.path);
    SYSFS_EXPECT_TEXT(text.get(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Links, SlotString, ::testing::ValuesIn(kSlotStringCases), CaseName());

struct SlotPositionCase
{
    const char* name;
    const char* address;
    int position;
};

// Positions count from 1 in text order, where "10" comes before "2". Address 0000:3b:00 belongs to
// slots 1 and 10, and the later one gives 2. Slot 2 is third in that order and gives 3. An address
// with a function matches because it begins with the slot's address.
const SlotPositionCase kSlotPositionCases[] = {
    {"LaterMatchReplacesEarlier", "0000:3b:00", 2},
    {"OneMatch", "0000:5e:00", 3},
    {"FunctionAddressMatchesItsSlot", "0000:5e:00.0", 3},
    {"NoMatch", "0000:99:00", 0},
    {"EmptyAddressMatchesNothing", "", 0},
};

class SlotPosition : public ::testing::TestWithParam<SlotPositionCase>
{
};

TEST_P(SlotPosition, IsTheSlotsPlaceInTheSortedList)
{
    // Sorted: 1, 10, 2, 3, 4.
    kyvtest::writeHostFile("/sys/bus/pci/slots/1/address", "0000:3b:00\n");
    kyvtest::writeHostFile("/sys/bus/pci/slots/10/address", "0000:3b:00\n");
    kyvtest::writeHostFile("/sys/bus/pci/slots/2/address", "0000:5e:00\n");
    // A blank address is the beginning of any text, so it must be passed over and not taken as a
    // match.
    kyvtest::writeHostFile("/sys/bus/pci/slots/3/address", "\n");
    // A slot without an address file still takes up a place in the list but can match nothing.
    kyvtest::makeHostDirectory("/sys/bus/pci/slots/4");
    const SlotPositionCase& c = GetParam();
    EXPECT_EQ(get_pcislot(c.address), c.position);
}

INSTANTIATE_TEST_SUITE_P(Slots, SlotPosition, ::testing::ValuesIn(kSlotPositionCases), CaseName());

TEST(SlotPosition, NoSlotDirectoryOrAddressGivesZero)
{
    // No slot directory was made in this test, so there is nothing to list.
    EXPECT_EQ(get_pcislot("0000:3b:00"), 0);
    EXPECT_EQ(get_pcislot(nullptr), 0);
}

// ---- Small helpers ---------------------------------------------------------------------------
struct FilterCase
{
    const char* name;
    const char* entry;
    bool device;
};

// The separators decide, together with a minimum length. One extra character after the function is
// tolerated, but a colon there marks a port service and is refused. "0000:00:1c" has both colons
// and is still too short.
const FilterCase kFilterCases[] = {
    {"Device", "0000:00:1c.0", true},
    {"PortService", "0000:00:1c.0:pcie002", false},
    {"LongerName", "0000:00:1c.0x", true},
    {"Short", "0000:00", false},
    {"ShortWithColons", "0000:00:1c", false},
    {"OtherSeparators", "0000-00-1c.0", false},
    {"Attribute", "power", false},
};

class DeviceFilter : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P(DeviceFilter, KeepsDeviceEntriesOnly)
{
    const FilterCase& c = GetParam();
    dirent entry{};
    // The entry starts zeroed and one byte is held back, so the name is terminated whatever its
    // length.
    std::strncpy(entry.d_name, c.entry, sizeof(entry.d_name) - 1);
    EXPECT_EQ(pci_dev_filter(&entry) != 0, c.device);
}

INSTANTIATE_TEST_SUITE_P(Names, DeviceFilter, ::testing::ValuesIn(kFilterCases), CaseName());

TEST(PciHelpers, BufprepClearsAndCopiesAtMost255Characters)
{
    char buffer[256];
    // Filled with a visible character, so that bytes bufprep fails to write would show up in the
    // comparison.
    std::memset(buffer, 'x', sizeof(buffer));
    bufprep(buffer, std::string(300, 'a').c_str());
    EXPECT_EQ(std::string(buffer), std::string(255, 'a'));
    bufprep(buffer, "/sys/devices/");
    EXPECT_STREQ(buffer, "/sys/devices/");
    // The first call left an 'a' here. A zero shows that the whole buffer is cleared and not just
    // ended after the new text.
    EXPECT_EQ(buffer[200], '\0');
}

TEST(PciHelpers, MakersVendorIds)
{
    for (std::uint16_t id : {std::uint16_t{0x1f0a}, std::uint16_t{0x1f0b}, std::uint16_t{0x1f0c}})
    {
        EXPECT_EQ(is_QV(id), 1) << std::hex << id;
    }
    // 0x1f09 and 0x1f0d lie directly beside the accepted ids and check both ends of the range.
    for (std::uint16_t id : {std::uint16_t{0x0000}, std::uint16_t{0x8086}, std::uint16_t{0x1f09}, std::uint16_t{0x1f0d},
                             std::uint16_t{0xffff}})
    {
        EXPECT_EQ(is_QV(id), 0) << std::hex << id;
    }
}

// ---- Destroying nodes ---------------------------------------------------------------------------
// parent -> a, b; b -> c, d
struct SmallTree
{
    // The nodes are released one by one by the test and not by a destructor, because destroying
    // them is what is being tested.
    pci_node* parent = pci_node_create();
    pci_node* a = pci_node_create();
    pci_node* b = pci_node_create();
    pci_node* c = pci_node_create();
    pci_node* d = pci_node_create();
    SmallTree()
    {
        std::strcpy(parent->name, "parent");
        std::strcpy(a->name, "a");
        std::strcpy(b->name, "b");
        std::strcpy(c->name, "c");
        std::strcpy(d->name, "d");
        parent->child = a;
        // Only the first child is reached from the parent, but each child points back up, so
        // removing a node means mending links in both directions.
        a->parent = b->parent = parent;
        a->next = b;
        b->prev = a;
        b->child = c;
        c->parent = d->parent = b;
        c->next = d;
        d->prev = c;
    }
};

std::vector<std::string> childrenOf(const pci_node* node)
{
    std::vector<std::string> names;
    const pci_node* previous = nullptr;
    // Walks the list forwards and checks the links to the parent and the previous node on the way,
    // so a half-mended list fails even when its names are right.
    for (const pci_node* child = node->child; child != nullptr; child = child->next)
    {
        EXPECT_EQ(child->parent, node) << child->name;
        EXPECT_EQ(child->prev, previous) << child->name;
        names.emplace_back(child->name);
        previous = child;
    }
    return names;
}

TEST(PciNodeDestroy, ChildrenTakeTheNodesPlace)
{
    SmallTree tree;
    // Allocated with calloc because pci_node_destroy releases what the node holds along with the
    // node.
    tree.b->vpd_product_name = static_cast<char*>(std::calloc(1, 8));
    tree.b->config = static_cast<std::uint8_t*>(std::calloc(1, 256));
    pci_node_destroy(tree.b);
    // b had two children. They move up between a and the end of the list, keep their order, and
    // get b's parent as their own.
    EXPECT_EQ(childrenOf(tree.parent), (std::vector<std::string>{"a", "c", "d"}));
    // The first child goes, so the parent's child pointer has to move on to c.
    pci_node_destroy(tree.a);
    EXPECT_EQ(childrenOf(tree.parent), (std::vector<std::string>{"c", "d"}));
    // The last child goes, so c must end the list with a null next pointer.
    pci_node_destroy(tree.d);
    EXPECT_EQ(childrenOf(tree.parent), (std::vector<std::string>{"c"}));
    pci_node_destroy(tree.c);
    EXPECT_EQ(childrenOf(tree.parent), (std::vector<std::string>{}));
    // Destroying the node that the global points to has to clear the global too, or later lookups
    // would start from freed memory.
    pci_root = tree.parent;
    pci_node_destroy(tree.parent);
    EXPECT_EQ(pci_root, nullptr);
    pci_node_destroy(nullptr);
}
} // namespace
