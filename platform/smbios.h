#pragma once

#include "common/kyvAbi.h"

#include <cstddef>
#include <cstdint>

// Reader of the host's SMBIOS structure table (32-bit entry point, as the
// ESXi SMBIOS device presents it: the entry point followed directly by the
// table). The table is read once and kept; records of types 1, 9 and 41 are
// decoded on request into arrays of the fixed records below, which the
// caller releases with free(). Plain functions with integer results: 0 is
// success, -1 failure.
//
// Every text field is NUL-terminated within its field. A string number of 0,
// or one past the structure's strings, reads "Undefined"; bytes outside
// 0x20-0x7E read "."; a longer string is cut to fit its field. Fields that a
// short structure does not reach stay 0 or empty.

struct DmiSystemInfo
{
    std::uint8_t type;
    std::uint8_t length;
    std::uint16_t handle;
    char manufacturer[64];
    char productName[128];
    char version[128];
    char serialNumber[128];
    char uuid[255];
    std::uint8_t wakeUpType;
    char skuNumber[128];
    char family[64];
};

struct DmiSystemSlot
{
    std::uint8_t type;
    std::uint8_t length;
    std::uint16_t handle;
    char designation[128];
    std::uint8_t slotType;
    std::uint8_t busDataWidth;
    std::uint8_t currentUsage;
    std::uint8_t slotLength;
    std::uint16_t id;
    std::uint8_t characteristics1;
    std::uint8_t characteristics2;
    std::uint16_t segmentGroupNum;
    std::uint8_t busNum;
    std::uint8_t devFuncNum; // device in bits 7-3, function in bits 2-0
};

// The device/function byte of an on-board device as its two fields.
struct DmiDevFunc
{
    std::uint8_t function : 3;
    std::uint8_t device : 5;
};

struct DmiOnboardDevicesEx
{
    std::uint8_t type;
    std::uint8_t length;
    std::uint16_t handle;
    char designation[128];
    std::uint8_t deviceType; // without the device-enabled bit 7
    std::uint8_t deviceTypeInstance;
    std::uint16_t segmentGroupNum;
    std::uint8_t busNum;
    union {
        std::uint8_t devFuncNum;
        DmiDevFunc devFunc;
    };
};

// The records are the same in the 32-bit and the 64-bit build.
KYV_ASSERT_SIZE(DmiSystemInfo, 900);
KYV_ASSERT_OFFSET(DmiSystemInfo, manufacturer, 4);
KYV_ASSERT_OFFSET(DmiSystemInfo, uuid, 452);
KYV_ASSERT_OFFSET(DmiSystemInfo, wakeUpType, 707);
KYV_ASSERT_OFFSET(DmiSystemInfo, skuNumber, 708);
KYV_ASSERT_OFFSET(DmiSystemInfo, family, 836);
KYV_ASSERT_SIZE(DmiSystemSlot, 144);
KYV_ASSERT_OFFSET(DmiSystemSlot, designation, 4);
KYV_ASSERT_OFFSET(DmiSystemSlot, id, 136);
KYV_ASSERT_OFFSET(DmiSystemSlot, segmentGroupNum, 140);
KYV_ASSERT_OFFSET(DmiSystemSlot, devFuncNum, 143);
KYV_ASSERT_SIZE(DmiOnboardDevicesEx, 138);
KYV_ASSERT_OFFSET(DmiOnboardDevicesEx, deviceType, 132);
KYV_ASSERT_OFFSET(DmiOnboardDevicesEx, segmentGroupNum, 134);
KYV_ASSERT_OFFSET(DmiOnboardDevicesEx, devFuncNum, 137);
KYV_ASSERT_SIZE(DmiDevFunc, 1);

extern "C"
{
    // Reads the SMBIOS device (through the root prefix) and keeps the table.
    // 0 when the table is ready, also when it already was; -1 when the device
    // cannot be opened or read or holds no "_SM_" anchor (errno tells why).
    int SmBiosInit(void);

    // The same over an image already in memory (entry point and table), for
    // tests and the fuzz harness; the bytes are copied.
    int SmBiosInitFromBytes(const void* data, std::size_t size);

    // Decodes every structure of `type` (1, 9 or 41) in table order into a
    // new array (*records, released with free) and its length (*count, when
    // count is not null). -1, with *records null and *count 0, when the
    // table is not ready, holds no structure of the type, the type is another
    // or there is no memory.
    int getSmbiosRecordsByType(unsigned int type, void** records, int* count);

    // Releases the table; a later SmBiosInit reads the device again.
    void SmBiosDeinit(void);

    // Allocates `count` zero-filled records of the type's layout.
    int allocMemForRecords(unsigned int type, void** records, int count);

    // Fill record `index` from one structure of a table this module walked
    // (its string set ends in two NULs). 0, or -1 for a null pointer.
    int DmiSystemInfo_decode(DmiSystemInfo* records, std::uint8_t* structure, int index);
    int DmiSystemSlot_Decode(DmiSystemSlot* records, std::uint8_t* structure, int index);
    int DmiOnboardDevicesEx_decode(DmiOnboardDevicesEx* records, std::uint8_t* structure, int index);

    // String `number` (from 1) of a structure whose string set ends in two
    // NULs, its unprintable bytes replaced by "." in place; "Undefined" for 0
    // or a number past the set.
    const char* _toString(std::uint8_t* structure, std::uint8_t formattedLength, std::uint8_t number);

    // Prints slot records to standard output.
    void DmiSystemSlot_Print(const DmiSystemSlot* records, int count);
}
