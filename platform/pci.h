#pragma once

#include <cstdint>
#include <cstdio>
#include <dirent.h>

// PCI device tree scanner. A caller creates a root node, scans a sysfs
// directory of PCI devices into it ("/sys/bus/pci/devices/" or a bus
// directory below "/sys/devices/"), stores it in pci_root, fills the names
// from the PCI ID list with scan_hw_ids() and then queries. Directory paths
// are the host's own; the root prefix is put in front when reading.
//
// The globals are shared without a lock: scanning, naming and queries run
// on one thread at a time. Nothing here logs; failure is a null or zero
// result.

// One VPD keyword field. A tag list ends with an empty node (no key, no
// value).
struct vpd_node
{
    char key[3];
    char* value;
    vpd_node* next;
    vpd_node* prev;
};

// Entries of the identifier lists, singly linked in order of first
// appearance. Names stay null until the PCI ID list gives them.
struct pci_vendor
{
    std::uint16_t vendor_id;
    char* name;
    pci_vendor* next;
};

struct pci_device
{
    std::uint16_t vendor_id;
    std::uint16_t device_id;
    char* name;
    pci_device* next;
};

struct pci_subsystem
{
    std::uint16_t vendor_id;
    std::uint16_t device_id;
    std::uint16_t subsys_vendor_id;
    std::uint16_t subsys_device_id;
    char* name;
    pci_subsystem* next;
};

struct pci_class
{
    std::uint32_t class_code; // 0xCCSSPP
    char* progif_name;
    char* subclass_name;
    char* class_name;
    pci_class* next;
};

// A slot of the system board, as the SMBIOS System Slots record gives it.
struct pci_slot
{
    int segment;
    int bus;
    int device;
    int slot_type;
    int data_bus_width;
    int current_usage; // not read here
    int slot_length;   // not read here
    int slot_number;
};

// One PCI function.
struct pci_node
{
    char name[16]; // sysfs entry name, e.g. 0000:00:1c.0
    std::uint16_t segment;
    std::uint8_t bus;
    std::uint8_t dev;
    std::uint8_t func;
    std::uint16_t vendor_id;
    std::uint16_t device_id;
    std::uint16_t subsys_vendor_id;
    std::uint16_t subsys_device_id;
    std::uint32_t class_code;
    std::uint32_t caps;       // bit (id - 1) % 32 for each capability id
    std::uint8_t revision;    // configuration space byte 0x08
    std::uint8_t link_width;  // link-width code (pci_get_lnkwidth)
    std::uint8_t* config;     // the first 256 bytes of configuration space, or null
    pci_vendor* vendor_entry; // this device's entries in the identifier lists
    pci_device* device_entry;
    pci_subsystem* subsys_entry;
    pci_class* class_entry;
    std::uint8_t* vpd_buffer; // raw VPD while it is parsed, null afterwards
    char* vpd_product_name;
    vpd_node* vpd_tags;
    int irq;
    pci_node* next; // siblings: devices of one directory, in name order
    pci_node* prev;
    pci_node* child; // first device found below this one
    pci_node* parent;
};

// Size of the configuration space copy; the most VPD read from a device.
constexpr unsigned int kPciConfigSize = 256;
constexpr unsigned int kPciVpdReadLimit = 4096;

extern "C"
{
    extern pci_node* pci_root;
    extern pci_vendor* vendor_root;
    extern pci_device* device_root;
    extern pci_subsystem* subsystem_root;
    extern pci_class* class_root;
    // Slot table and its length; -1 while no table is loaded (the slot
    // queries then give their defaults).
    extern pci_slot* slots;
    extern int slotcount;
    // Where the PCI ID list is looked for, in order; ends with null.
    extern const char* pci_ids[];

    // ---- Tree and nodes -------------------------------------------------
    pci_node* pci_node_create(void);
    // Fills `node`, its siblings and descendants from `directory` (ending
    // with "/"). The number of device entries in `directory`, 0 or less when
    // there are none. A device directory that leads back to one above it is
    // not entered again.
    int pci_node_scan(pci_node* node, const char* directory);
    // Reads one device's attributes, configuration space and VPD, and enters
    // its identifiers in the lists.
    void fill_pci_node(pci_node* node, const char* deviceDirectory);
    // Depth first from `node`: each sibling's children before the sibling.
    pci_node* pci_node_find(pci_node* node, std::uint8_t bus, std::uint8_t dev, std::uint8_t func);
    // Among the top-level siblings of pci_root only; the segment is not compared.
    pci_node* PciGetnode(std::uint8_t bus, std::uint8_t dev, std::uint8_t func);
    pci_node* PciGetnode_str(const char* address);
    // Unlinks the node (its children take its place among its siblings) and
    // releases it; the children are not released.
    void pci_node_destroy(pci_node* node);
    int pci_dev_filter(const struct dirent* entry);
    // Clears 256 bytes of `destination` and copies at most 255 characters.
    void bufprep(char* destination, const char* source);

    // ---- Configuration space (a kPciConfigSize-byte copy) ---------------
    std::uint32_t pci_get_caps(const std::uint8_t* config);
    std::uint8_t pci_get_revision(const std::uint8_t* config);
    // x1 6, x2 7, x4 8, x8 9, x12 10, x16 11, x32 12; 2 otherwise.
    std::uint8_t pci_get_lnkwidth(const std::uint8_t* config);
    std::uint8_t get_pci_class(std::uint32_t classCode);
    // 6 for a PCI Express device, else 2.
    int get_pci_type(const pci_node* node);

    // ---- Vital Product Data ---------------------------------------------
    // Over the `length` bytes read. A resource or field whose length runs
    // past them is cut there (the identifier string) or not taken (a
    // keyword field, which also ends its section).
    char* pci_get_vpdname(const std::uint8_t* vpd, unsigned int length);
    vpd_node* pci_get_vpdtags(const std::uint8_t* vpd, unsigned int length);
    const char* PciGetVPDProductName(const pci_node* node);
    // The first tag whose key begins with `keyword`.
    const char* PciGetVPDtag(const pci_node* node, const char* keyword);
    // The first tag whose value begins with "QV".
    const char* PciGetVPDataProductName(const pci_node* node);
    void vpd_node_destroy(vpd_node* list);
    void pci_free_vpdtags(vpd_node* list);

    // ---- Identifier lists -----------------------------------------------
    // The matching entry, or a new one appended to the list (returned
    // unlinked for an empty list); null without memory.
    pci_vendor* vendor_search(pci_vendor* list, std::uint16_t vendor);
    pci_device* device_search(pci_device* list, std::uint16_t vendor, std::uint16_t device);
    // Null, creating nothing, when both subsystem ids are 0.
    pci_subsystem* subsystem_search(pci_subsystem* list, std::uint16_t vendor, std::uint16_t device,
                                    std::uint16_t subVendor, std::uint16_t subDevice);
    pci_class* class_search(pci_class* list, std::uint32_t code);
    // The matching entry or null; never creates.
    pci_vendor* vendor_find(pci_vendor* list, std::uint16_t vendor);
    pci_device* device_find(pci_device* list, std::uint16_t vendor, std::uint16_t device);
    pci_subsystem* subsystem_find(pci_subsystem* list, std::uint16_t vendor, std::uint16_t device,
                                  std::uint16_t subVendor, std::uint16_t subDevice);
    const char* get_vname(std::uint16_t vendor);
    // Names the entries of the lists from the first pci_ids file that
    // opens. Only entries a scan created get names; a name once set stays.
    void scan_hw_ids(void);
    // The same over an open PCI ID list.
    void scan_hw_ids_from(std::FILE* file);

    // ---- Slots and vendor -----------------------------------------------
    int get_pci_width(const pci_node* node);         // slot data bus width - 2, or 2
    int get_pci_slot(const pci_node* node);          // slot number, or 0
    int get_pci_extended_info(const pci_node* node); // 2 in a PCI Express slot, else 0
    // The PCI address a sysfs link (or the "device" link below `path`)
    // points to; "NotAvailable" when it names none; null when neither link
    // can be read.
    char* getPCISlotString(const char* path);
    // Position (1-based) in "/sys/bus/pci/slots/" of the slot whose address
    // is `address`, or 0.
    int get_pcislot(const char* address);
    // 1 for one of the server maker's PCI vendor ids.
    int is_QV(std::uint16_t vendor);
}
