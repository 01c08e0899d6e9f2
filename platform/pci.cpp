/*
 * Builds a tree of PCI functions from sysfs directories and answers questions about identifiers,
 * capabilities, product data and slots. pci_node_scan makes one node per device directory,
 * descending into bridges, and fill_pci_node reads each device's files and ties the node to
 * entries in the shared vendor, device, subsystem and class lists. scan_hw_ids then names the
 * entries already in those lists, so it has to run after the scan. Lookups by address start from
 * pci_root and slot questions use slots and slotcount, which must be set first. The lists and
 * roots are plain globals used without a lock.
 */
#include "platform/pci.h"

#include "common/kyvHostPath.h"
#include "platform/sysfs.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// C linkage keeps these names unmangled. Null roots stand for empty lists, slotcount -1 for a slot
// table not yet filled, and the null at the end of pci_ids stops the search in scan_hw_ids.
extern "C"
{
    pci_node* pci_root = nullptr;
    pci_vendor* vendor_root = nullptr;
    pci_device* device_root = nullptr;
    pci_subsystem* subsystem_root = nullptr;
    pci_class* class_root = nullptr;
    pci_slot* slots = nullptr;
    int slotcount = -1;
    const char* pci_ids[] = {"/usr/share/hwdata/pci.ids", "/usr/share/pci.ids", "/usr/share/misc/pci.ids", nullptr};
}

namespace
{
// ---- Configuration space ----------------------------------------------------
constexpr unsigned int kStatus = 0x06;
constexpr std::uint8_t kStatusCapabilityList = 0x10;
constexpr unsigned int kRevision = 0x08;
constexpr unsigned int kCapabilityPointer = 0x34;
constexpr std::uint8_t kCapabilityExpress = 0x10;
constexpr unsigned int kExpressLinkStatus = 0x12;
// The most capabilities that fit, four bytes each, after the 64-byte header:
// a longer walk is a list that loops.
constexpr int kMaxCapabilities = (kPciConfigSize - 0x40) / 4;

// Calls visit(offset, id) for each capability until it returns false.
template <typename Visit> void forEachCapability(const std::uint8_t* config, Visit visit)
{
    // The capability pointer only means something when the status register announces a list, so
    // this bit is tested before the pointer is followed.
    if (config == nullptr || (config[kStatus] & kStatusCapabilityList) == 0)
    {
        return;
    }
    // Each capability starts with its id byte and then the offset of the next one; offset 0 ends
    // the list.
    unsigned int offset = config[kCapabilityPointer];
    for (int step = 0; offset != 0 && step < kMaxCapabilities; ++step)
    {
        // Both the id and the next-offset byte must lie inside the buffer before either is read.
        if (offset + 1 >= kPciConfigSize)
        {
            return;
        }
        if (!visit(offset, config[offset]))
        {
            return;
        }
        offset = config[offset + 1];
    }
}

// Link-width codes by negotiated width - 1 (the SMBIOS data bus width code
// of a slot of that width, minus 2).
constexpr std::uint8_t kLinkWidthCodes[32] = {
    6, 7, 2, 8, 2, 2, 2, 9, 2, 2, 2, 10, 2, 2, 2, 11, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 12,
};
// Also the table's filler for widths that no slot code exists for, such as 3 or 5 lanes.
constexpr std::uint8_t kLinkWidthOther = 2;

// ---- Vital Product Data -------------------------------------------------------
constexpr std::uint8_t kVpdIdString = 0x82;
constexpr std::uint8_t kVpdReadOnly = 0x90;
constexpr std::uint8_t kVpdReadWrite = 0x91;

// A large resource: tag, 16-bit little-endian length, data.
struct VpdResource
{
    std::size_t start;       // first data byte
    std::size_t end;         // one past the data that was read
    std::size_t declaredEnd; // where the resource says it ends
};

// Finds a resource only if its tag and both length bytes were read. Bytes 82 10 00 at offset 0
// give size 16, so the data starts at 3 and the declared end is 19.
bool vpdResourceAt(const std::uint8_t* vpd, std::size_t length, std::size_t offset, std::uint8_t tag,
                   VpdResource& resource)
{
    if (vpd == nullptr || offset + 3 > length || vpd[offset] != tag)
    {
        return false;
    }
    std::size_t size = static_cast<std::size_t>(vpd[offset + 1]) | (static_cast<std::size_t>(vpd[offset + 2]) << 8);
    resource.start = offset + 3;
    resource.declaredEnd = resource.start + size;
    // The data is cut to the bytes at hand, while declaredEnd keeps the stated length because the
    // next resource begins there. If that lies beyond the buffer, looking for the next one simply
    // fails.
    resource.end = (resource.declaredEnd < length) ? resource.declaredEnd : length;
    return true;
}

// Makes a terminated copy with malloc, which its owner releases with free; null when memory runs
// out.
char* copyText(const void* bytes, std::size_t size)
{
    auto* text = static_cast<char*>(std::malloc(size + 1));
    if (text != nullptr)
    {
        std::memcpy(text, bytes, size);
        text[size] = '\0';
    }
    return text;
}

char* copyText(const char* text)
{
    return copyText(text, std::strlen(text));
}

// Appends the whole keyword fields of a section to the list, each filling
// the empty last node and adding a new one. False when memory runs out.
bool appendVpdFields(const std::uint8_t* vpd, const VpdResource& section, vpd_node*& last)
{
    std::size_t offset = section.start;
    // A field is two keyword bytes, one length byte and the data. "PN", 6 and six characters take
    // nine bytes, so the next field starts nine further on. The loop ends when fewer than three
    // bytes remain.
    while (offset + 3 <= section.end)
    {
        std::size_t size = vpd[offset + 2];
        std::size_t value = offset + 3;
        // A field that runs past the section ends the walk; the fields before it are kept.
        if (value + size > section.end)
        {
            break;
        }
        if (size != 0)
        {
            auto* empty = static_cast<vpd_node*>(std::calloc(1, sizeof(vpd_node)));
            char* text = copyText(vpd + value, size);
            // Both allocations are made before the list is touched, so a failure leaves it well
            // formed and the caller can free it as usual.
            if (empty == nullptr || text == nullptr)
            {
                std::free(empty);
                std::free(text);
                return false;
            }
            last->key[0] = static_cast<char>(vpd[offset]);
            last->key[1] = static_cast<char>(vpd[offset + 1]);
            last->value = text;
            last->next = empty;
            empty->prev = last;
            last = empty;
        }
        offset = value + size;
    }
    return true;
}

// ---- Identifier lists -----------------------------------------------------------
template <typename Entry, typename Match> Entry* findEntry(Entry* list, Match match)
{
    for (Entry* entry = list; entry != nullptr; entry = entry->next)
    {
        if (match(*entry))
        {
            return entry;
        }
    }
    return nullptr;
}

// Returns the matching entry, or appends a zeroed one and returns that, null when memory runs out.
// With an empty list there is nothing to append to, so the new entry stays unattached until enter
// makes it the head.
template <typename Entry, typename Match, typename Fill> Entry* searchEntry(Entry* list, Match match, Fill fill)
{
    Entry* last = nullptr;
    for (Entry* entry = list; entry != nullptr; entry = entry->next)
    {
        if (match(*entry))
        {
            return entry;
        }
        last = entry;
    }
    // Zeroed memory leaves the name pointers null, which is how nameOnce knows that a name is
    // still to come.
    auto* created = static_cast<Entry*>(std::calloc(1, sizeof(Entry)));
    if (created == nullptr)
    {
        return nullptr;
    }
    fill(*created);
    if (last != nullptr)
    {
        last->next = created;
    }
    return created;
}

// Makes the entry the list's head when the list was empty.
template <typename Entry> Entry* enter(Entry*& head, Entry* entry)
{
    // `entry` may be null, after a failed allocation or for a device without a subsystem; the head
    // then stays null as well.
    if (head == nullptr)
    {
        head = entry;
    }
    return entry;
}

// Gives a name that is not set yet a copy of `text`.
void nameOnce(char*& name, const char* text)
{
    // The first name wins. A second pass over an identifier list neither leaks a copy nor
    // invalidates a pointer that was already handed out.
    if (name == nullptr)
    {
        name = copyText(text);
    }
}

// ---- PCI ID list ------------------------------------------------------------------
constexpr std::size_t kIdLineLimit = 255;
constexpr std::size_t kClassNameLimit = 79;

// Reads one line, keeping at most kIdLineLimit characters of it; the rest
// of a longer line is passed over, not read as a line of its own.
bool readIdLine(std::FILE* file, char (&line)[kIdLineLimit + 1])
{
    // An empty line still counts as read, so it does not end the scan; false comes only when the
    // file ends before another character. A last line without a newline is returned like any
    // other.
    std::size_t length = 0;
    bool any = false;
    for (int c; (c = std::getc(file)) != EOF;)
    {
        any = true;
        if (c == '\n')
        {
            break;
        }
        if (length < kIdLineLimit)
        {
            line[length++] = static_cast<char>(c);
        }
    }
    line[length] = '\0';
    return any;
}

// Vendor lines begin with a lower-case digit. Keeping upper case out of this test separates them
// from class lines, whose leading 'C' is a hexadecimal digit too.
bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isHex(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The hexadecimal digits at [position, position + digits) of the line, up
// to the first that is not one.
std::uint32_t hexAt(const char* line, std::size_t length, std::size_t position, std::size_t digits)
{
    // Stops at the end of the line as well, so a short line gives the value of the digits it has,
    // or 0 for none.
    std::uint32_t value = 0;
    for (std::size_t i = position; i < position + digits && i < length && isHex(line[i]); ++i)
    {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
        value = (value << 4) | static_cast<std::uint32_t>((c <= '9') ? c - '0' : c - 'a' + 10);
    }
    return value;
}

// The text from `position` on (empty for a shorter line).
const char* textFrom(const char* line, std::size_t length, std::size_t position)
{
    // A short line yields a pointer to its terminator rather than one past it.
    return line + ((position < length) ? position : length);
}

// What the scan remembers between lines. An indented line carries only its own part of an
// identifier, so its meaning depends on the vendor, device or class line above it.
struct IdScan
{
    std::uint16_t vendor = 0;
    std::uint16_t device = 0;
    std::uint32_t classCode = 0;
    char className[kClassNameLimit + 1] = {};
    bool inVendor = false;
    bool inDevice = false;
    bool inClass = false;
};

// Handles one line by its indentation and the current context: no tab for a vendor or class, one
// for a device or subclass, two for a subsystem or programming interface. Only entries that the
// scan of the tree has created get names; nothing is added to the lists. Comment lines and empty
// lines match no branch.
void applyIdLine(IdScan& scan, const char* line)
{
    std::size_t length = std::strlen(line);
    if (line[0] == 'C')
    {
        // "C 02  Network controller" gives 0x020000, with the name starting at column 6.
        scan.classCode = hexAt(line, length, 2, 2) << 16;
        // Copies at most 79 characters into an 80-byte array that began as zeros, so the last byte
        // stays the terminator.
        std::strncpy(scan.className, textFrom(line, length, 6), kClassNameLimit);
        // Stays set for the rest of the scan, and the class branches are tested before the device
        // ones. This fits a list that has its classes after its vendors, as pci.ids does.
        scan.inClass = true;
    }
    else if (isLowerHex(line[0]))
    {
        scan.vendor = static_cast<std::uint16_t>(hexAt(line, length, 0, 4));
        pci_vendor* vendor = vendor_find(vendor_root, scan.vendor);
        // A vendor that no device in the machine uses turns this off, so its device lines are
        // passed over without a search.
        scan.inVendor = vendor != nullptr;
        scan.inDevice = false;
        if (vendor != nullptr)
        {
            nameOnce(vendor->name, textFrom(line, length, 6));
        }
    }
    else if (line[0] == '\t' && isHex(line[1]) && scan.inClass)
    {
        // Keeps the class byte and replaces the rest: under class 02 a line with 80 gives
        // 0x028000. The lower byte is cleared, ready for the programming interface lines.
        scan.classCode = (hexAt(line, length, 1, 2) << 8) | (scan.classCode & 0xFF0000);
        for (pci_class* entry = class_root; entry != nullptr; entry = entry->next)
        {
            // The lowest byte is masked off so that entries of this subclass are named whatever
            // their programming interface is. The class name is given here too, once a subclass
            // line matches.
            if ((entry->class_code & 0xFFFF00) == scan.classCode)
            {
                nameOnce(entry->class_name, scan.className);
                nameOnce(entry->subclass_name, textFrom(line, length, 5));
            }
        }
    }
    else if (line[0] == '\t' && line[1] == '\t' && isHex(line[2]) && scan.inClass)
    {
        // Completes the code: class 01, subclass 08 and interface 02 make 0x010802, and here the
        // whole code must match.
        scan.classCode = hexAt(line, length, 2, 2) | (scan.classCode & 0xFFFF00);
        for (pci_class* entry = class_root; entry != nullptr; entry = entry->next)
        {
            if (entry->class_code == scan.classCode)
            {
                nameOnce(entry->progif_name, textFrom(line, length, 6));
            }
        }
    }
    else if (line[0] == '\t' && isHex(line[1]) && scan.inVendor)
    {
        // Four digits follow the tab, then two spaces, so the name starts at column 7.
        scan.device = static_cast<std::uint16_t>(hexAt(line, length, 1, 4));
        pci_device* device = device_find(device_root, scan.vendor, scan.device);
        scan.inDevice = device != nullptr;
        if (device != nullptr)
        {
            nameOnce(device->name, textFrom(line, length, 7));
        }
    }
    else if (line[0] == '\t' && line[1] == '\t' && isHex(line[2]) && scan.inDevice)
    {
        // The line reads as two tabs, four digits, a space, four digits and two spaces: the
        // identifiers stand at columns 2 and 7, the name at 13.
        auto subVendor = static_cast<std::uint16_t>(hexAt(line, length, 2, 4));
        auto subDevice = static_cast<std::uint16_t>(hexAt(line, length, 7, 4));
        pci_subsystem* subsystem = subsystem_find(subsystem_root, scan.vendor, scan.device, subVendor, subDevice);
        if (subsystem != nullptr)
        {
            nameOnce(subsystem->name, textFrom(line, length, 13));
        }
    }
}

// ---- Tree -------------------------------------------------------------------------
// Deeper than one level per bus number is not a PCI hierarchy.
constexpr std::size_t kMaxTreeDepth = 256;

// Device and inode together identify a directory whatever path led to it, so a symbolic link to an
// ancestor is recognised although its path text is new.
struct DirectoryId
{
    dev_t device;
    ino_t inode;
    bool operator==(const DirectoryId& other) const { return device == other.device && inode == other.inode; }
};

// stat follows symbolic links, so the identity is that of the directory a link points to.
bool identify(const std::string& directory, DirectoryId& id)
{
    struct stat status
    {
    };
    if (stat(kyvHostPath(directory).c_str(), &status) != 0)
    {
        return false;
    }
    id = DirectoryId{status.st_dev, status.st_ino};
    return true;
}

int listDevices(const std::string& directory, dirent**& entries)
{
    // scandir may leave the pointer unset on failure; null gives the later clean-up a defined
    // value.
    entries = nullptr;
    return scandir(kyvHostPath(directory).c_str(), &entries, pci_dev_filter, alphasort);
}

bool contains(const std::vector<DirectoryId>& ids, const DirectoryId& id)
{
    for (const DirectoryId& known : ids)
    {
        if (known == id)
        {
            return true;
        }
    }
    return false;
}

// Fills `node` and the siblings it grows from the listed entries of
// `directory`; `above` holds the directories from the scan's start down to
// `directory`, so a link back up is not followed round.
void scanEntries(pci_node* node, const std::string& directory, dirent** entries, int count,
                 std::vector<DirectoryId>& above)
{
    // Each round fills the current node, descends into its directory, and grows a sibling if
    // another entry follows. Entries come in alphabetical order, which for these fixed-width names
    // is also address order.
    for (int i = 0; i < count; ++i)
    {
        // Clearing first and copying at most one byte less than the array keeps the name
        // terminated.
        std::memset(node->name, 0, sizeof(node->name));
        std::memcpy(node->name, entries[i]->d_name, strnlen(entries[i]->d_name, sizeof(node->name) - 1));
        // The parts are hexadecimal: 0000:3b:00.1 gives segment 0, bus 59, device 0 and function
        // 1.
        std::sscanf(node->name, "%4hx:%2hhx:%2hhx.%1hhx", &node->segment, &node->bus, &node->dev, &node->func);
        // The closing slash is needed because attribute and entry names are appended directly.
        std::string deviceDirectory = directory + entries[i]->d_name + "/";
        fill_pci_node(node, deviceDirectory.c_str());

        DirectoryId id{};
        if (above.size() < kMaxTreeDepth && identify(deviceDirectory, id) && !contains(above, id))
        {
            dirent** below = nullptr;
            int found = listDevices(deviceDirectory, below);
            // A child node is made only when there is something to put in it, so a device without
            // devices below it keeps a null child.
            pci_node* child = (found > 0) ? pci_node_create() : nullptr;
            if (child != nullptr)
            {
                node->child = child;
                // Set before the recursion, because each further sibling copies its parent from
                // the node before it.
                child->parent = node;
                // Pushed for the descent and popped after it, so `above` holds only the path to
                // here. The same directory may still appear in another branch; only a loop is cut.
                above.push_back(id);
                scanEntries(child, deviceDirectory, below, found, above);
                above.pop_back();
            }
            kyvFreeDirEntries(below, found);
        }

        // Tested first so that the list does not end in a blank node.
        if (i + 1 < count)
        {
            pci_node* next = pci_node_create();
            if (next == nullptr)
            {
                // Out of memory ends this level early; the nodes made so far stay linked and
                // usable.
                return;
            }
            node->next = next;
            next->prev = node;
            next->parent = node->parent;
            node = next;
        }
    }
}

// Frees what the node owns and nulls the pointers, so a second call is harmless. The vendor,
// device, subsystem and class entries are left alone because the lists own them and other nodes
// may share them.
void releaseNodeData(pci_node* node)
{
    std::free(node->config);
    std::free(node->vpd_buffer);
    std::free(node->vpd_product_name);
    pci_free_vpdtags(node->vpd_tags);
    node->config = nullptr;
    node->vpd_buffer = nullptr;
    node->vpd_product_name = nullptr;
    node->vpd_tags = nullptr;
}

void readConfig(pci_node* node, const std::string& path)
{
    int fd = open(kyvHostPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return;
    }
    auto* config = static_cast<std::uint8_t*>(std::malloc(kPciConfigSize));
    ssize_t got = (config != nullptr) ? read(fd, config, kPciConfigSize) : -1;
    close(fd);
    // Anything short of the whole space is dropped, since the capabilities lie past the header.
    // Linux gives an unprivileged reader only the first 64 bytes; the node then keeps a null
    // config and the zeros set by fill_pci_node.
    if (got != static_cast<ssize_t>(kPciConfigSize))
    {
        std::free(config);
        return;
    }
    node->config = config;
    node->caps = pci_get_caps(config);
    node->revision = pci_get_revision(config);
    node->link_width = pci_get_lnkwidth(config);
}

void readVpd(pci_node* node, const std::string& path)
{
    unsigned count = 0;
    node->vpd_buffer = get_sysfs_buf(path.c_str(), &count);
    if (node->vpd_buffer != nullptr)
    {
        node->vpd_product_name = pci_get_vpdname(node->vpd_buffer, count);
        node->vpd_tags = pci_get_vpdtags(node->vpd_buffer, count);
    }
    // The product name and tags are copies, so the raw bytes can go; vpd_buffer is null whenever
    // this returns.
    std::free(node->vpd_buffer);
    node->vpd_buffer = nullptr;
}

// The function number is not compared, so the functions of one card share its slot. With slotcount
// still -1 the loop does not run.
const pci_slot* findSlot(const pci_node* node)
{
    if (node == nullptr || slots == nullptr)
    {
        return nullptr;
    }
    for (int i = 0; i < slotcount; ++i)
    {
        if (slots[i].segment == node->segment && slots[i].bus == node->bus && slots[i].device == node->dev)
        {
            return &slots[i];
        }
    }
    return nullptr;
}

// The server maker's PCI vendor ids: product data, replaced whole by the
// product owner. Shipped as ids that no vendor holds, like the model tables.
constexpr std::uint16_t kMakerVendorIds[] = {0x1f0a, 0x1f0b, 0x1f0c};
} // namespace

extern "C"
{
    // ---- Tree and nodes ---------------------------------------------------------
    pci_node* pci_node_create(void)
    {
        return static_cast<pci_node*>(std::calloc(1, sizeof(pci_node)));
    }

    // `directory` must end in a slash, as entry names are appended directly. `node` becomes the
    // first device and further ones hang on its next pointer. Returns the number of devices
    // directly in the directory; 0 leaves the node blank, and -1 means a null argument or an
    // unreadable directory.
    int pci_node_scan(pci_node* node, const char* directory)
    {
        if (node == nullptr || directory == nullptr)
        {
            return -1;
        }
        dirent** entries = nullptr;
        int count = listDevices(directory, entries);
        if (count > 0)
        {
            std::vector<DirectoryId> above;
            DirectoryId id{};
            if (identify(directory, id))
            {
                // The starting directory counts as an ancestor too, so a link back to it is not
                // entered.
                above.push_back(id);
            }
            scanEntries(node, directory, entries, count, above);
        }
        kyvFreeDirEntries(entries, count);
        return count;
    }

    // Can be called again on a filled node: the old buffers are released and the derived values
    // reset before the files are read. Name, address and tree links are not touched.
    void fill_pci_node(pci_node* node, const char* deviceDirectory)
    {
        if (node == nullptr || deviceDirectory == nullptr)
        {
            return;
        }
        std::string base(deviceDirectory);
        auto attribute = [&base](const char* name) { return base + name; };
        node->vendor_id = get_sysfs_shex(attribute("vendor").c_str());
        node->device_id = get_sysfs_shex(attribute("device").c_str());
        node->subsys_vendor_id = get_sysfs_shex(attribute("subsystem_vendor").c_str());
        node->subsys_device_id = get_sysfs_shex(attribute("subsystem_device").c_str());
        node->irq = get_sysfs_int(attribute("irq").c_str());
        node->class_code = get_sysfs_ihex(attribute("class").c_str());

        releaseNodeData(node);
        node->caps = 0;
        node->revision = 0;
        node->link_width = 0;
        readConfig(node, attribute("config"));
        readVpd(node, attribute("vpd"));

        // search adds a missing identifier at the end of its list, and enter covers the very first
        // one. Devices with the same identifiers therefore share one entry, and naming it once
        // names it for them all.
        node->vendor_entry = enter(vendor_root, vendor_search(vendor_root, node->vendor_id));
        node->device_entry = enter(device_root, device_search(device_root, node->vendor_id, node->device_id));
        node->subsys_entry = enter(subsystem_root, subsystem_search(subsystem_root, node->vendor_id, node->device_id,
                                                                    node->subsys_vendor_id, node->subsys_device_id));
        node->class_entry = enter(class_root, class_search(class_root, node->class_code));
    }

    // Searches the whole tree under the given siblings, looking below each node before testing the
    // node itself. Segments are not compared, so the first match in that order is returned.
    pci_node* pci_node_find(pci_node* node, std::uint8_t bus, std::uint8_t dev, std::uint8_t func)
    {
        for (pci_node* sibling = node; sibling != nullptr; sibling = sibling->next)
        {
            if (pci_node* below = pci_node_find(sibling->child, bus, dev, func))
            {
                return below;
            }
            if (sibling->bus == bus && sibling->dev == dev && sibling->func == func)
            {
                return sibling;
            }
        }
        return nullptr;
    }

    // Looks only at the top level, pci_root and its siblings; pci_node_find is the one that goes
    // below bridges.
    pci_node* PciGetnode(std::uint8_t bus, std::uint8_t dev, std::uint8_t func)
    {
        for (pci_node* node = pci_root; node != nullptr; node = node->next)
        {
            if (node->bus == bus && node->dev == dev && node->func == func)
            {
                return node;
            }
        }
        return nullptr;
    }

    pci_node* PciGetnode_str(const char* address)
    {
        if (address == nullptr)
        {
            return nullptr;
        }
        unsigned short segment = 0;
        unsigned char bus = 0;
        unsigned char dev = 0;
        unsigned char func = 0;
        // Parts that the text does not supply stay 0. The segment is read only to reach the parts
        // after it and takes no part in the lookup.
        std::sscanf(address, "%4hx:%2hhx:%2hhx.%1hhx", &segment, &bus, &dev, &func);
        return PciGetnode(bus, dev, func);
    }

    // Removes one node without losing those below it. Destroying B in the row A, B, C, where B has
    // children X and Y, leaves A, X, Y, C, with X and Y now under B's parent.
    void pci_node_destroy(pci_node* node)
    {
        if (node == nullptr)
        {
            return;
        }
        // The children stand where the node stood; without children its
        // neighbours are joined.
        pci_node* first = node->child;
        pci_node* last = first;
        for (pci_node* child = first; child != nullptr; child = child->next)
        {
            child->parent = node->parent;
            last = child;
        }
        pci_node* before = node->prev;
        pci_node* after = node->next;
        // What the left neighbour, or the parent, should now point to; `tail` is the counterpart
        // for the right neighbour. Without children these are simply the two neighbours.
        pci_node* head = (first != nullptr) ? first : after;
        pci_node* tail = (first != nullptr) ? last : before;
        if (first != nullptr)
        {
            first->prev = before;
            last->next = after;
        }
        if (before != nullptr)
        {
            before->next = head;
        }
        if (after != nullptr)
        {
            after->prev = tail;
        }
        // Only the first of a row is pointed to by the parent, so only its removal changes that
        // link.
        if (node->parent != nullptr && node->parent->child == node)
        {
            node->parent->child = head;
        }
        if (pci_root == node)
        {
            pci_root = head;
        }
        releaseNodeData(node);
        std::free(node);
    }

    // Accepts names shaped like 0000:3b:00.0, with colons at 4 and 7 and a dot at 10. The length
    // is tested first so that those positions exist. Port service entries such as
    // 0000:00:1c.0:pcie001 fit the shape and are excluded by their suffix.
    int pci_dev_filter(const struct dirent* entry)
    {
        const char* name = entry->d_name;
        return strnlen(name, 11) == 11 && name[4] == ':' && name[7] == ':' && name[10] == '.' &&
               std::strstr(name, ":pcie") == nullptr;
    }

    // `destination` must have room for 256 bytes, as all of them are cleared. At most 255 are
    // copied, so the text is terminated even when it was cut.
    void bufprep(char* destination, const char* source)
    {
        if (destination == nullptr)
        {
            return;
        }
        std::memset(destination, 0, 256);
        if (source != nullptr)
        {
            std::strncpy(destination, source, 255);
        }
    }

    // ---- Configuration space ---------------------------------------------------
    std::uint32_t pci_get_caps(const std::uint8_t* config)
    {
        std::uint32_t caps = 0;
        forEachCapability(config, [&caps](unsigned int, std::uint8_t id) {
            // Capability id n sets bit n - 1, so PCI Express, id 0x10, is bit 15, the one
            // get_pci_type tests. Ids above 32 wrap round onto the same bits.
            caps |= 1U << ((static_cast<unsigned int>(id) - 1U) % 32U);
            return true;
        });
        return caps;
    }

    std::uint8_t pci_get_revision(const std::uint8_t* config)
    {
        return (config != nullptr) ? config[kRevision] : 0;
    }

    // Turns the negotiated width from the PCI Express capability into a code, or 2 when there is
    // no such capability or the width is outside 1 to 32.
    std::uint8_t pci_get_lnkwidth(const std::uint8_t* config)
    {
        std::uint8_t code = kLinkWidthOther;
        forEachCapability(config, [config, &code](unsigned int offset, std::uint8_t id) {
            if (id != kCapabilityExpress)
            {
                return true;
            }
            unsigned int status = offset + kExpressLinkStatus;
            // The register is two bytes wide, and a capability near the end of the space may not
            // have both.
            if (status + 1 < kPciConfigSize)
            {
                unsigned int linkStatus = config[status] | (static_cast<unsigned int>(config[status + 1]) << 8);
                // The width sits in bits 4 to 9. A status of 0x1083 gives 8 lanes, and entry 7 of
                // the table gives code 9.
                unsigned int width = (linkStatus >> 4) & 0x3F;
                if (width >= 1 && width <= 32)
                {
                    code = kLinkWidthCodes[width - 1];
                }
            }
            // The first PCI Express capability decides, so the walk stops even if its width was
            // not usable.
            return false;
        });
        return code;
    }

    std::uint8_t get_pci_class(std::uint32_t classCode)
    {
        // The class is the top byte of the 24-bit code: 0x020000 gives 2.
        return static_cast<std::uint8_t>((classCode >> 16) & 0xFF);
    }

    int get_pci_type(const pci_node* node)
    {
        return (node != nullptr && (node->caps & (1U << 15)) != 0) ? 6 : 2;
    }

    // ---- Vital Product Data -----------------------------------------------------
    char* pci_get_vpdname(const std::uint8_t* vpd, unsigned int length)
    {
        VpdResource name{};
        if (!vpdResourceAt(vpd, length, 0, kVpdIdString, name))
        {
            return nullptr;
        }
        // Copies only the bytes that were read, so a name cut short by the buffer is returned in
        // part. The caller frees it.
        return copyText(vpd + name.start, name.end - name.start);
    }

    // Returns a list that closes with a blank node whose value is null, which is where the lookups
    // stop; with no fields it is that node alone. Null means that the identifier string or the
    // read-only section was not found, or that memory ran out.
    vpd_node* pci_get_vpdtags(const std::uint8_t* vpd, unsigned int length)
    {
        VpdResource name{};
        VpdResource readOnly{};
        // The sections must follow each other directly: the read-only one is looked for exactly
        // where the identifier string says it ends.
        if (!vpdResourceAt(vpd, length, 0, kVpdIdString, name) ||
            !vpdResourceAt(vpd, length, name.declaredEnd, kVpdReadOnly, readOnly))
        {
            return nullptr;
        }
        auto* first = static_cast<vpd_node*>(std::calloc(1, sizeof(vpd_node)));
        if (first == nullptr)
        {
            return nullptr;
        }
        vpd_node* last = first;
        bool complete = appendVpdFields(vpd, readOnly, last);
        VpdResource readWrite{};
        // The read-write section is optional; without it the read-only fields stand alone.
        if (complete && vpdResourceAt(vpd, length, readOnly.declaredEnd, kVpdReadWrite, readWrite))
        {
            complete = appendVpdFields(vpd, readWrite, last);
        }
        if (!complete)
        {
            // A list cut short by lack of memory is dropped whole, so callers do not take it for
            // the complete set.
            pci_free_vpdtags(first);
            return nullptr;
        }
        return first;
    }

    // The text belongs to the node and goes away when the node is refilled or destroyed.
    const char* PciGetVPDProductName(const pci_node* node)
    {
        return (node != nullptr) ? node->vpd_product_name : nullptr;
    }

    const char* PciGetVPDtag(const pci_node* node, const char* keyword)
    {
        if (node == nullptr || keyword == nullptr)
        {
            return nullptr;
        }
        std::size_t size = std::strlen(keyword);
        for (const vpd_node* tag = node->vpd_tags; tag != nullptr && tag->value != nullptr; tag = tag->next)
        {
            // Compares as many characters as the keyword has, and the first match in list order
            // wins. Read-only fields come first in the list, so they are found before read-write
            // ones.
            if (std::strncmp(tag->key, keyword, size) == 0)
            {
                return tag->value;
            }
        }
        return nullptr;
    }

    // Searches by content rather than keyword: the first field whose value begins with "QV" is
    // returned, whatever its key.
    const char* PciGetVPDataProductName(const pci_node* node)
    {
        if (node == nullptr)
        {
            return nullptr;
        }
        for (const vpd_node* tag = node->vpd_tags; tag != nullptr && tag->value != nullptr; tag = tag->next)
        {
            if (std::strncmp(tag->value, "QV", 2) == 0)
            {
                return tag->value;
            }
        }
        return nullptr;
    }

    void vpd_node_destroy(vpd_node* list)
    {
        while (list != nullptr)
        {
            // The link is read before the node is freed.
            vpd_node* next = list->next;
            std::free(list->value);
            std::free(list);
            list = next;
        }
    }

    void pci_free_vpdtags(vpd_node* list)
    {
        vpd_node_destroy(list);
    }

    // ---- Identifier lists -------------------------------------------------------
    pci_vendor* vendor_search(pci_vendor* list, std::uint16_t vendor)
    {
        return searchEntry(
            list, [vendor](const pci_vendor& e) { return e.vendor_id == vendor; },
            [vendor](pci_vendor& e) { e.vendor_id = vendor; });
    }

    pci_device* device_search(pci_device* list, std::uint16_t vendor, std::uint16_t device)
    {
        return searchEntry(
            list, [=](const pci_device& e) { return e.vendor_id == vendor && e.device_id == device; },
            [=](pci_device& e) {
                e.vendor_id = vendor;
                e.device_id = device;
            });
    }

    pci_subsystem* subsystem_search(pci_subsystem* list, std::uint16_t vendor, std::uint16_t device,
                                    std::uint16_t subVendor, std::uint16_t subDevice)
    {
        // Both identifiers being 0 stands for a device without a subsystem, so no entry is made
        // and the node's subsys_entry is null.
        if (subVendor == 0 && subDevice == 0)
        {
            return nullptr;
        }
        return searchEntry(
            list,
            [=](const pci_subsystem& e) {
                return e.vendor_id == vendor && e.device_id == device && e.subsys_vendor_id == subVendor &&
                       e.subsys_device_id == subDevice;
            },
            [=](pci_subsystem& e) {
                e.vendor_id = vendor;
                e.device_id = device;
                e.subsys_vendor_id = subVendor;
                e.subsys_device_id = subDevice;
            });
    }

    pci_class* class_search(pci_class* list, std::uint32_t code)
    {
        return searchEntry(
            list, [code](const pci_class& e) { return e.class_code == code; },
            [code](pci_class& e) { e.class_code = code; });
    }

    // Unlike the search functions, the find functions leave the list as it is. The identifier scan
    // relies on this, or each vendor in the file would be added.
    pci_vendor* vendor_find(pci_vendor* list, std::uint16_t vendor)
    {
        return findEntry(list, [vendor](const pci_vendor& e) { return e.vendor_id == vendor; });
    }

    pci_device* device_find(pci_device* list, std::uint16_t vendor, std::uint16_t device)
    {
        return findEntry(list, [=](const pci_device& e) { return e.vendor_id == vendor && e.device_id == device; });
    }

    pci_subsystem* subsystem_find(pci_subsystem* list, std::uint16_t vendor, std::uint16_t device,
                                  std::uint16_t subVendor, std::uint16_t subDevice)
    {
        return findEntry(list, [=](const pci_subsystem& e) {
            return e.vendor_id == vendor && e.device_id == device && e.subsys_vendor_id == subVendor &&
                   e.subsys_device_id == subDevice;
        });
    }

    // Null both for an unknown vendor and for one that has not been named yet. The text belongs to
    // the vendor list.
    const char* get_vname(std::uint16_t vendor)
    {
        pci_vendor* entry = vendor_find(vendor_root, vendor);
        return (entry != nullptr) ? entry->name : nullptr;
    }

    void scan_hw_ids(void)
    {
        // The first path that opens is used and the others are not read; if none opens, names stay
        // null.
        for (const char** path = pci_ids; *path != nullptr; ++path)
        {
            if (std::FILE* file = std::fopen(kyvHostPath(*path).c_str(), "r"))
            {
                scan_hw_ids_from(file);
                std::fclose(file);
                return;
            }
        }
    }

    void scan_hw_ids_from(std::FILE* file)
    {
        if (file == nullptr)
        {
            return;
        }
        IdScan scan;
        char line[kIdLineLimit + 1];
        while (readIdLine(file, line))
        {
            applyIdLine(scan, line);
        }
    }

    // ---- Slots and vendor ------------------------------------------------------
    int get_pci_width(const pci_node* node)
    {
        const pci_slot* slot = findSlot(node);
        // The table holds SMBIOS width codes, and taking 2 off gives the scale of
        // pci_get_lnkwidth: 13 for 16 lanes becomes 11. A node without a slot answers 2, the same
        // as an unknown width there.
        return (slot != nullptr) ? slot->data_bus_width - 2 : 2;
    }

    int get_pci_slot(const pci_node* node)
    {
        const pci_slot* slot = findSlot(node);
        return (slot != nullptr) ? slot->slot_number : 0;
    }

    int get_pci_extended_info(const pci_node* node)
    {
        const pci_slot* slot = findSlot(node);
        return (slot != nullptr && slot->slot_type > 0xA4) ? 2 : 0;
    }

    // Finds the device address in the link behind a sysfs path. A target of
    // ../../0000:3b:00.0/net/eth0 skips eth0 and net and gives 0000:3b:00.0. The caller frees the
    // result, including the "NotAvailable" text for a link without such a component; null means
    // that no link could be read.
    char* getPCISlotString(const char* path)
    {
        if (path == nullptr)
        {
            return nullptr;
        }
        constexpr std::size_t kLinkLimit = 253;
        char target[kLinkLimit];
        ssize_t got = readlink(kyvHostPath(path).c_str(), target, kLinkLimit);
        if (got < 0)
        {
            // A path that is not itself a link may be a directory with a `device` link inside it.
            got = readlink(kyvHostPath(std::string(path) + "/device").c_str(), target, kLinkLimit);
        }
        if (got < 0)
        {
            return nullptr;
        }
        // The last component of the target that begins with a digit.
        std::string link(target, static_cast<std::size_t>(got));
        for (std::size_t slash = link.rfind('/'); slash != std::string::npos;
             slash = (slash == 0) ? std::string::npos : link.rfind('/', slash - 1))
        {
            std::string component = link.substr(slash + 1);
            if (!component.empty() && std::isdigit(static_cast<unsigned char>(component[0])))
            {
                return copyText(component.c_str());
            }
            // Cutting off the rejected component makes the next round's substr end where that
            // component began.
            link.resize(slash);
        }
        return copyText("NotAvailable");
    }

    // Gives the place, counted from 1, of the slot whose address file matches, in alphabetical
    // order of slot names; 0 means none. This is a position in the listing, not the number in the
    // slot's name. If several match, the last one counts.
    int get_pcislot(const char* address)
    {
        if (address == nullptr)
        {
            return 0;
        }
        const std::string slotsPath = "/sys/bus/pci/slots/";
        dirent** entries = nullptr;
        int count = scandir(kyvHostPath(slotsPath).c_str(), &entries, file_select, alphasort);
        int position = 0;
        for (int i = 0; i < count; ++i)
        {
            constexpr unsigned kAddressLimit = 80;
            unsigned got = 0;
            unsigned char* text = get_sysfs_buf((slotsPath + entries[i]->d_name + "/address").c_str(), &got);
            if (text != nullptr)
            {
                // At most 80 bytes are compared. The newline that ends a sysfs text is then
                // dropped, as it would never match.
                std::size_t size = (got < kAddressLimit) ? got : kAddressLimit;
                if (size > 0 && text[size - 1] == '\n')
                {
                    --size;
                }
                // An empty address names no slot.
                if (size > 0 && std::strncmp(reinterpret_cast<char*>(text), address, size) == 0)
                {
                    // A slot's address has no function part, so 0000:3b:00 matches as the
                    // beginning of 0000:3b:00.1.
                    position = i + 1;
                }
                std::free(text);
            }
        }
        kyvFreeDirEntries(entries, count);
        return position;
    }

    int is_QV(std::uint16_t vendor)
    {
        for (std::uint16_t id : kMakerVendorIds)
        {
            if (id == vendor)
            {
                return 1;
            }
        }
        return 0;
    }
}
