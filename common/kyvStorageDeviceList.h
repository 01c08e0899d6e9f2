#pragma once

#include "common/kyvAbi.h"

#include <cstdint>

// The storage controller boards and drive models the server supports, with
// the server maker's part numbers. The rows live in kyvStorageDeviceList.cpp,
// which a product owner replaces as a whole; the lookups are in
// resources/storage/storage_utils.h.

// Controller families, as the table's familyFlags and the lookups' masks
// give them.
constexpr std::uint8_t KYV_STORAGE_FAMILY_CHIPSET_SATA_RAID = 1;
constexpr std::uint8_t KYV_STORAGE_FAMILY_MEGARAID = 2;
constexpr std::uint8_t KYV_STORAGE_FAMILY_SMARTRAID = 4;

// One controller chipset, or one board of it. Within a chipset the rows for
// specific boards stand before its any-board row (subsysId 0), so the first
// match prefers the board.
struct STORAGE_HBA_INFO
{
    std::uint32_t pciId;      // device id << 16 | vendor id
    std::uint32_t subsysId;   // subsystem device id << 16 | subsystem vendor id; 0 is any board
    const char* partNumber;   // the board's part number, empty in an any-board row
    std::uint8_t familyFlags; // KYV_STORAGE_FAMILY_*
    const char* description;  // vendor and model, reported as the controller's Model
};

constexpr int MAX_STORAGE_HBA_LIST = 13;
extern const STORAGE_HBA_INFO gStorageHbaList[MAX_STORAGE_HBA_LIST];

// One drive model: zero-terminated texts in fixed fields.
struct STORAGE_DRIVE_INFO
{
    char model[41];          // the model text as the drive reports it
    char altModel[41];       // a second model text of the same drive, or empty
    char partNumberZELM[33]; // part number on platform families 3A7EPID08080101 and 3A7EPID08080102, or empty
    char partNumberQZ[33];   // part number on platform family 3A7EPID07070001
};
KYV_ASSERT_SIZE(STORAGE_DRIVE_INFO, 148);
KYV_ASSERT_OFFSET(STORAGE_DRIVE_INFO, altModel, 41);
KYV_ASSERT_OFFSET(STORAGE_DRIVE_INFO, partNumberZELM, 82);
KYV_ASSERT_OFFSET(STORAGE_DRIVE_INFO, partNumberQZ, 115);

constexpr int MAX_STORAGE_DRIVE_LIST = 103;
extern const STORAGE_DRIVE_INFO gStorageDriveList[MAX_STORAGE_DRIVE_LIST];
