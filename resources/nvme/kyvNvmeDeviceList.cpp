// The NVMe drive models of the server, with their capacities, part numbers
// and the model numbers they report. Product data: replace this file as a
// whole.
//
// These rows are invented placeholders, not products. Rows 0 and 3 are each
// reached by two model numbers. The two part-number columns differ in every
// row, so the platform family's column can be told apart.

#include "resources/nvme/kyvNvmeTables.h"

const NVME_DEV_LIST nvmeDeviceList[NVME_DEVICE_LIST_ROWS] = {
    {"Example NVMe SSD 1.6TB U.2 mixed use (placeholder row 0)", 1600321314816ULL, "EXNV-Z-P00", "EXNV-Q-P00"},
    {"Example NVMe SSD 3.2TB U.2 mixed use (placeholder row 1)", 3200631791616ULL, "EXNV-Z-P01", "EXNV-Q-P01"},
    {"Example NVMe SSD 1.92TB U.2 read intensive (placeholder row 2)", 1920383410176ULL, "EXNV-Z-P02", "EXNV-Q-P02"},
    {"Example NVMe SSD 3.84TB U.2 read intensive (placeholder row 3)", 3840755982336ULL, "EXNV-Z-P03", "EXNV-Q-P03"},
    {"Example NVMe SSD 7.68TB U.2 read intensive (placeholder row 4)", 7681501126656ULL, "EXNV-Z-P04", "EXNV-Q-P04"},
    {"Example NVMe SSD 800GB add-in card write intensive (placeholder row 5)", 800166076416ULL, "EXNV-Z-P05",
     "EXNV-Q-P05"},
};

const NVME_MODEL_NUMBER_ENTRY nvmeDeviceListKeys[NVME_MODEL_NUMBERS] = {
    {"EXNV1600MU", 0}, {"EXNV1600MU-B", 0}, // row 0 under its second firmware family
    {"EXNV3200MU", 1}, {"EXNV1920RI", 2},
    {"EXNV3840RI", 3}, {"EXNV3840RI-B", 3}, // row 3 under its second firmware family
    {"EXNV7680RI", 4}, {"EXNV0800WI", 5},
};
