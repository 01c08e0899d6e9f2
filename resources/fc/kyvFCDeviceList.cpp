// The Fibre Channel adapter models of the server, with their part numbers and
// the PCI identifiers they report. Product data: replace this file as a whole.
//
// These rows are invented placeholders, not products. Their vendor ids 0xf1c0
// and 0xf2c0 (adapter makers) and 0xfc5a (the server maker, the subsystem
// vendor of every row) are unassigned in the public PCI ID list. Rows 1 to 3
// each differ from row 0 in one identifier only, so a lookup must match all
// four.
// In every row both part-number columns hold the same text.

#include "resources/fc/kyvFCTables.h"

const DEV_LIST fcDeviceList[FC_DEVICE_LIST_ROWS] = {
    {"Example FC 32Gb 2-port adapter (placeholder row 0)", "EXAMPLE-FC-P00", "EXAMPLE-FC-P00"},
    {"Example FC 32Gb 1-port adapter (placeholder row 1)", "EXAMPLE-FC-P01", "EXAMPLE-FC-P01"},
    {"Example FC 64Gb 2-port adapter (placeholder row 2)", "EXAMPLE-FC-P02", "EXAMPLE-FC-P02"},
    {"Example FC 32Gb 2-port adapter, second maker (placeholder row 3)", "EXAMPLE-FC-P03", "EXAMPLE-FC-P03"},
    {"Example FC 64Gb 1-port adapter (placeholder row 4)", "EXAMPLE-FC-P04", "EXAMPLE-FC-P04"},
    {"Example FC 16Gb 2-port adapter (placeholder row 5)", "EXAMPLE-FC-P05", "EXAMPLE-FC-P05"},
    {"Example FC 16Gb 4-port adapter (placeholder row 6)", "EXAMPLE-FC-P06", "EXAMPLE-FC-P06"},
    {"Example FC 64Gb 4-port adapter, second maker (placeholder row 7)", "EXAMPLE-FC-P07", "EXAMPLE-FC-P07"},
    {"Example FC 32Gb 4-port adapter, second maker (placeholder row 8)", "EXAMPLE-FC-P08", "EXAMPLE-FC-P08"},
    {"Example FC 128Gb 2-port adapter (placeholder row 9)", "EXAMPLE-FC-P09", "EXAMPLE-FC-P09"},
};

const FC_PCI_IDS_KEY fcDeviceListKeys[FC_DEVICE_LIST_ROWS] = {
    {0xf1c0, 0xe001, 0xfc5a, 0x0a01}, // row 0
    {0xf1c0, 0xe001, 0xfc5a, 0x0a02}, // row 0 but the subsystem device
    {0xf1c0, 0xe002, 0xfc5a, 0x0a01}, // row 0 but the device
    {0xf2c0, 0xe001, 0xfc5a, 0x0a01}, // row 0 but the vendor
    {0xf1c0, 0xe002, 0xfc5a, 0x0a03}, {0xf1c0, 0xe003, 0xfc5a, 0x0a04}, {0xf1c0, 0xe003, 0xfc5a, 0x0a05},
    {0xf2c0, 0xe101, 0xfc5a, 0x0b01}, {0xf2c0, 0xe102, 0xfc5a, 0x0b02}, {0xf1c0, 0xe004, 0xfc5a, 0x0a06},
};
