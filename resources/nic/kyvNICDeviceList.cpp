// The Ethernet adapter models of the server, with their part numbers and the
// PCI identifiers they report. Product data: replace this file as a whole.
//
// These rows are invented placeholders, not products. Their vendor ids
// 0xe7a0 and 0xe7b0 (adapter makers) and 0xe75a (the server maker, the
// subsystem vendor of most rows) are unassigned in the public PCI ID list.
// Keys 1 to 4 each differ from key 0 in one identifier only, so a lookup must
// match all four; keys 0 and 5 reach the same row.
// In every row both part-number columns hold the same text.

#include "resources/nic/kyvNICTables.h"

const DEV_LIST nicDeviceList[NIC_DEVICE_LIST_ROWS] = {
    {"Example NIC 25GbE 2-port adapter (placeholder row 0)", "EXAMPLE-NIC-P00", "EXAMPLE-NIC-P00"},
    {"Example NIC 25GbE 2-port adapter, own subsystem vendor (placeholder row 1)", "EXAMPLE-NIC-P01",
     "EXAMPLE-NIC-P01"},
    {"Example NIC 25GbE 4-port adapter (placeholder row 2)", "EXAMPLE-NIC-P02", "EXAMPLE-NIC-P02"},
    {"Example NIC 25GbE 1-port adapter (placeholder row 3)", "EXAMPLE-NIC-P03", "EXAMPLE-NIC-P03"},
    {"Example NIC 25GbE 2-port adapter, second maker (placeholder row 4)", "EXAMPLE-NIC-P04", "EXAMPLE-NIC-P04"},
    {"Example NIC 10GbE 2-port adapter (placeholder row 5)", "EXAMPLE-NIC-P05", "EXAMPLE-NIC-P05"},
    {"Example NIC 10GbE 4-port adapter (placeholder row 6)", "EXAMPLE-NIC-P06", "EXAMPLE-NIC-P06"},
    {"Example NIC 100GbE 2-port adapter (placeholder row 7)", "EXAMPLE-NIC-P07", "EXAMPLE-NIC-P07"},
    {"Example NIC 100GbE 1-port adapter, second maker (placeholder row 8)", "EXAMPLE-NIC-P08", "EXAMPLE-NIC-P08"},
    {"Example NIC 1GbE 4-port on-board controller (placeholder row 9)", "EXAMPLE-NIC-P09", "EXAMPLE-NIC-P09"},
    {"Example NIC 50GbE 2-port adapter, second maker (placeholder row 10)", "EXAMPLE-NIC-P10", "EXAMPLE-NIC-P10"},
    {"Example NIC 200GbE 1-port adapter (placeholder row 11)", "EXAMPLE-NIC-P11", "EXAMPLE-NIC-P11"},
};

// vendor, subsystem vendor, device, subsystem device -> row
const NIC_PCI_IDS_ENTRY nicDeviceListKeys[NIC_PCI_IDS_KEYS] = {
    {{0xe7a0, 0xe75a, 0x0e01, 0x5a01}, 0},  {{0xe7a0, 0xe7a0, 0x0e01, 0x5a01}, 1}, // key 0 but the subsystem vendor
    {{0xe7a0, 0xe75a, 0x0e02, 0x5a01}, 2},                                         // key 0 but the device
    {{0xe7a0, 0xe75a, 0x0e01, 0x5a03}, 3},                                         // key 0 but the subsystem device
    {{0xe7b0, 0xe75a, 0x0e01, 0x5a01}, 4},                                         // key 0 but the vendor
    {{0xe7a0, 0xe75a, 0x0e01, 0x5a02}, 0}, // row 0 under a second subsystem device
    {{0xe7a0, 0xe75a, 0x0e03, 0x5a04}, 5},  {{0xe7a0, 0xe75a, 0x0e04, 0x5a05}, 6},
    {{0xe7a0, 0xe75a, 0x0e05, 0x5a06}, 7},  {{0xe7b0, 0xe75a, 0x0f01, 0x5b01}, 8},
    {{0xe7a0, 0xe75a, 0x0e06, 0x5a07}, 9},  {{0xe7b0, 0xe75a, 0x0f02, 0x5b02}, 10},
    {{0xe7a0, 0xe75a, 0x0e07, 0x5a08}, 11},
};
