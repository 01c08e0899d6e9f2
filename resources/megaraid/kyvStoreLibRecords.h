#pragma once

#include "common/kyvAbi.h"

#include <cstddef>
#include <cstdint>

// What passes between kyv and the RAID storage library (libstorelib.so):
// the command record its one entry point takes, the records it fills, and
// the entry point itself, bound by name at run time. Little-endian, fixed
// widths; an address widens to 8 bytes in a 64-bit build (at its offset when
// that is 8-aligned, else at the next 8-aligned one), so the sizes sent are
// always sizeof.

constexpr const char kStoreLibName[] = "libstorelib.so";
constexpr const char kStoreLibEntrySymbol[] = "ProcessLibCommand";

// Command types and commands (type, command).
constexpr std::uint8_t kSlCmdTypeLibrary = 0;
constexpr std::uint8_t kSlCmdTypeController = 1;
constexpr std::uint8_t kSlCmdTypePhysicalDrive = 2;
constexpr std::uint8_t kSlCmdTypeVolume = 3;
constexpr std::uint8_t kSlCmdTypePassThrough = 6;
constexpr std::uint8_t kSlCmdTypeEventLog = 7;

constexpr std::uint8_t kSlCmdInitLib = 0;        // (0, 0): controller list
constexpr std::uint8_t kSlCmdRegisterEvents = 1; // (0, 1)
constexpr std::uint8_t kSlCmdRemoveEvents = 2;   // (0, 2)
constexpr std::uint8_t kSlCmdGetCtrlList = 3;    // (0, 3): controller list
constexpr std::uint8_t kSlCmdExitLib = 9;        // (0, 9)

// Statuses the program tells apart; 0 is success.
constexpr std::uint32_t kSlStatusOk = 0;
constexpr std::uint32_t kSlStatusFailed = 0x8002;
constexpr std::uint32_t kSlStatusNotPresent = 0x802C;
constexpr std::uint32_t kSlStatusSysfsNotPresent = 0x801E;
constexpr std::uint32_t kSlStatusAccessLevel = 0x802B;
constexpr std::uint32_t kSlStatusInvalidCtrl = 0x800A;

// The command record, zeroed by the caller: 36 bytes in 32-bit, 40 in 64-bit.
struct _SL_LIB_CMD_PARAM_T
{
    std::uint8_t cmdType;
    std::uint8_t cmd;
    std::uint8_t initLib; // 1 only for the initialise command
    std::uint8_t reserved3;
    std::uint32_t ctrlId;       // from the library's controller list
    std::uint16_t pdDeviceId;   // device id of a physical drive
    std::uint8_t ldTargetId;    // target id of a volume
    std::uint8_t reserved11[5]; //
    union {
        void* address;    // registration input of (0, 1)
        std::uint32_t id; // registration id of (0, 2)
    } cmdParam;
    std::uint8_t reserved[28 - 16 - sizeof(void*)];
    std::uint32_t dataSize; // bytes at pData
    void* pData;            // not used when dataSize is 0
};

KYV_ASSERT_SIZES(_SL_LIB_CMD_PARAM_T, 36, 40);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, cmdType, 0);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, cmd, 1);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, initLib, 2);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, ctrlId, 4);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, pdDeviceId, 8);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, ldTargetId, 10);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, cmdParam, 16);
KYV_ASSERT_SIZES(decltype(_SL_LIB_CMD_PARAM_T::cmdParam), 4, 8);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, dataSize, 28);
KYV_ASSERT_OFFSET(_SL_LIB_CMD_PARAM_T, pData, 32);
KYV_ASSERT_SIZES(decltype(_SL_LIB_CMD_PARAM_T::pData), 4, 8);

// The controller list that (0, 0) and (0, 3) fill: 260 bytes in both widths.
constexpr std::uint32_t kSlMaxControllers = 64;
// The top byte of a controller id names the library it belongs to; 0 is
// the MegaRAID library.
constexpr std::uint32_t kSlCtrlIdLibraryMask = 0xFF000000u;
constexpr std::uint32_t kSlCtrlIdMask = 0x00FFFFFFu;

struct _SL_CTRL_LIST_T
{
    std::uint16_t count;     // at most 64
    std::uint8_t simulation; // 1: the library runs in simulation mode
    std::uint8_t reserved3;
    std::uint32_t ctrlId[kSlMaxControllers];
};

KYV_ASSERT_SIZE(_SL_CTRL_LIST_T, 260);
KYV_ASSERT_OFFSET(_SL_CTRL_LIST_T, count, 0);
KYV_ASSERT_OFFSET(_SL_CTRL_LIST_T, simulation, 2);
KYV_ASSERT_OFFSET(_SL_CTRL_LIST_T, ctrlId, 4);

extern "C"
{
    // Sends one command; 0 for success, any other value is a failure.
    typedef std::uint32_t (*ProcessLibCommandFn)(_SL_LIB_CMD_PARAM_T* command);

    // The entry point as the library defines it. kyv never links against
    // it: it binds it by name with dlsym.
    std::uint32_t ProcessLibCommand(_SL_LIB_CMD_PARAM_T* command);
}
