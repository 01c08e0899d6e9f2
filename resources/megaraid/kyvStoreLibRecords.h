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

// Commands of the controller type (1, n).
constexpr std::uint8_t kSlCmdCtrlInfo = 0;     // (1, 0): _MR_CTRL_INFO
constexpr std::uint8_t kSlCmdPdList = 4;       // (1, 4): _MR_PD_LIST
constexpr std::uint8_t kSlCmdCtrlPciInfo = 11; // (1, 0x0B): _MR_CTRL_PCI_INFO
// (2, 0): _MR_PD_INFO of the drive named in the record.
constexpr std::uint8_t kSlCmdPdInfo = 0;
// Pass-through commands (6, n).
constexpr std::uint8_t kSlCmdScsiPassThrough = 0; // (6, 0): _MR_PASSTHRU_HDR and data
constexpr std::uint8_t kSlCmdFirmware = 3;        // (6, 3): _MR_FW_CMD_FRAME

// Statuses of a pass-through whose data came short or long.
constexpr std::uint32_t kSlStatusScsiDataOverrun = 0x4044;
constexpr std::uint32_t kSlStatusScsiDataUnderrun = 0x4045;

// Controller information (1, 0): 2464 bytes in both widths.
constexpr std::size_t kMrPackageVersionLength = 96;
struct _MR_CTRL_INFO
{
    std::uint16_t vendorId;
    std::uint16_t deviceId;
    std::uint16_t subVendorId;
    std::uint16_t subDeviceId;
    std::uint8_t reserved8[1600 - 8];
    char packageVersion[kMrPackageVersionLength]; // NUL-terminated when it is shorter
    std::uint8_t reserved1696[2464 - 1600 - kMrPackageVersionLength];
};

KYV_ASSERT_SIZE(_MR_CTRL_INFO, 2464);
KYV_ASSERT_OFFSET(_MR_CTRL_INFO, vendorId, 0);
KYV_ASSERT_OFFSET(_MR_CTRL_INFO, deviceId, 2);
KYV_ASSERT_OFFSET(_MR_CTRL_INFO, subVendorId, 4);
KYV_ASSERT_OFFSET(_MR_CTRL_INFO, subDeviceId, 6);
KYV_ASSERT_OFFSET(_MR_CTRL_INFO, packageVersion, 1600);

// Controller PCI information (1, 0x0B): 112 bytes in both widths.
struct _MR_CTRL_PCI_INFO
{
    std::uint32_t bus;
    std::uint8_t device;
    std::uint8_t function;
    std::uint8_t reserved6[80 - 6];
    std::uint32_t segment;
    std::uint8_t reserved84[112 - 84];
};

KYV_ASSERT_SIZE(_MR_CTRL_PCI_INFO, 112);
KYV_ASSERT_OFFSET(_MR_CTRL_PCI_INFO, bus, 0);
KYV_ASSERT_OFFSET(_MR_CTRL_PCI_INFO, device, 4);
KYV_ASSERT_OFFSET(_MR_CTRL_PCI_INFO, function, 5);
KYV_ASSERT_OFFSET(_MR_CTRL_PCI_INFO, segment, 80);

// Firmware command frame, the data of (6, 3): 32 bytes, 40 in 64-bit.
constexpr std::uint32_t kMrOpcodeSafeId = 0x01160300; // 41 bytes, read for its status
constexpr std::uint32_t kMrOpcodeMfcMfg = 0x010E0301; // _MR_MFC_MFG of a page
constexpr std::uint32_t kMrSafeIdLength = 41;
constexpr std::uint8_t kMrFwFrameDirection = 2;
struct _MR_FW_CMD_FRAME
{
    std::uint32_t dataLength;
    std::uint32_t opcode;
    std::uint8_t reserved8[4];
    std::uint8_t direction; // 2
    std::uint8_t reserved13[3];
    std::uint8_t argument;
    std::uint8_t reserved17[11 + (sizeof(void*) == 8 ? 4 : 0)];
    void* pData;
};

KYV_ASSERT_SIZES(_MR_FW_CMD_FRAME, 32, 40);
KYV_ASSERT_OFFSET(_MR_FW_CMD_FRAME, dataLength, 0);
KYV_ASSERT_OFFSET(_MR_FW_CMD_FRAME, opcode, 4);
KYV_ASSERT_OFFSET(_MR_FW_CMD_FRAME, direction, 12);
KYV_ASSERT_OFFSET(_MR_FW_CMD_FRAME, argument, 16);
KYV_ASSERT_OFFSETS(_MR_FW_CMD_FRAME, pData, 28, 32);

// Manufacturing data, opcode 0x010E0301: the board serial number from byte 2,
// at most 30 characters and NUL-terminated only when shorter.
constexpr std::size_t kMrBoardSerialLength = 30;
struct _MR_MFC_MFG
{
    std::uint8_t reserved0[2];
    char boardSerial[kMrBoardSerialLength];
};

KYV_ASSERT_SIZE(_MR_MFC_MFG, 32);
KYV_ASSERT_OFFSET(_MR_MFC_MFG, boardSerial, 2);

// Physical-drive list (1, 4): 6152 bytes in both widths.
constexpr std::uint32_t kMrMaxPdListEntries = 256;
struct _MR_PD_ADDRESS
{
    std::uint16_t deviceId;
    std::uint8_t reserved2[22];
};
KYV_ASSERT_SIZE(_MR_PD_ADDRESS, 24);

struct _MR_PD_LIST
{
    std::uint32_t size;
    std::uint32_t count; // at most 256
    _MR_PD_ADDRESS addr[kMrMaxPdListEntries];
};

KYV_ASSERT_SIZE(_MR_PD_LIST, 6152);
KYV_ASSERT_OFFSET(_MR_PD_LIST, count, 4);
KYV_ASSERT_OFFSET(_MR_PD_LIST, addr, 8);

// Physical-drive information (2, 0): 512 bytes in both widths. The standard
// INQUIRY data begin at byte 4; its text fields are blank-padded, with no NUL
// of their own.
constexpr std::uint8_t kMrDeviceTypeDisk = 0;
constexpr std::uint8_t kMrDeviceTypeEnclosure = 0x0D;
struct _MR_PD_INFO
{
    std::uint8_t reserved0[12];
    char vendorId[8];        // INQUIRY bytes 8 to 15
    char productId[16];      // INQUIRY bytes 16 to 31
    char productRevision[4]; // INQUIRY bytes 32 to 35
    char inquiry36[32];      // INQUIRY bytes 36 to 67: a serial number on some drives
    std::uint8_t reserved72[165 - 72];
    std::uint8_t scsiDevType;
    std::uint8_t reserved166[184 - 166];
    std::uint16_t fwState;
    std::uint8_t reserved186[3];
    std::uint8_t interfaceType; // bits 4 to 7
    std::uint8_t reserved190[232 - 190];
    std::uint8_t rawSize[8]; // blocks, u64 at an offset i386 would not align
    std::uint8_t reserved240[256 - 240];
    std::uint16_t enclDeviceId;
    std::uint8_t reserved258;
    std::uint8_t slotNumber;
    std::uint8_t reserved260[370 - 260];
    std::uint8_t mediaType; // 0 rotating, else solid state
    std::uint8_t reserved371[404 - 371];
    std::uint16_t userDataBlockSize;
    std::uint8_t reserved406[512 - 406];
};

KYV_ASSERT_SIZE(_MR_PD_INFO, 512);
KYV_ASSERT_OFFSET(_MR_PD_INFO, vendorId, 12);
KYV_ASSERT_OFFSET(_MR_PD_INFO, productId, 20);
KYV_ASSERT_OFFSET(_MR_PD_INFO, productRevision, 36);
KYV_ASSERT_OFFSET(_MR_PD_INFO, inquiry36, 40);
KYV_ASSERT_OFFSET(_MR_PD_INFO, scsiDevType, 165);
KYV_ASSERT_OFFSET(_MR_PD_INFO, fwState, 184);
KYV_ASSERT_OFFSET(_MR_PD_INFO, interfaceType, 189);
KYV_ASSERT_OFFSET(_MR_PD_INFO, rawSize, 232);
KYV_ASSERT_OFFSET(_MR_PD_INFO, enclDeviceId, 256);
KYV_ASSERT_OFFSET(_MR_PD_INFO, slotNumber, 259);
KYV_ASSERT_OFFSET(_MR_PD_INFO, mediaType, 370);
KYV_ASSERT_OFFSET(_MR_PD_INFO, userDataBlockSize, 404);

// The SCSI pass-through buffer (6, 0): this 64-byte header, then the data;
// the data size sent is 64 plus the transfer length.
constexpr std::size_t kMrPassThroughCdbMax = 16;
constexpr std::uint8_t kMrPassThroughTargetFlag = 1;
constexpr std::uint8_t kMrPassThroughLun = 0;
constexpr std::uint8_t kMrPassThroughDirection = 2;
constexpr std::uint16_t kMrPassThroughTransferAt = 60;
struct _MR_PASSTHRU_HDR
{
    std::uint16_t deviceId;
    std::uint8_t targetFlag; // 1
    std::uint8_t lun;        // 0
    std::uint8_t direction;  // 2
    std::uint8_t reserved5[3];
    std::uint16_t transferAt; // 60: where the transfer length lies
    std::uint8_t scsiStatus;  // returned
    std::uint8_t cdbLength;
    std::uint8_t cdb[kMrPassThroughCdbMax];
    std::uint8_t reserved28[60 - 28];
    std::uint32_t transferLength; // asked, then as returned
};

KYV_ASSERT_SIZE(_MR_PASSTHRU_HDR, 64);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, deviceId, 0);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, targetFlag, 2);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, lun, 3);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, direction, 4);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, transferAt, 8);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, scsiStatus, 10);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, cdbLength, 11);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, cdb, 12);
KYV_ASSERT_OFFSET(_MR_PASSTHRU_HDR, transferLength, 60);

// Volume commands: the volume list (1, 0x0D) and the enclosure list (1, 5)
// of a controller; a volume's information (3, 0) and its drives (3, 0x0B),
// the volume's target id in the record.
constexpr std::uint8_t kSlCmdEnclList = 5;
constexpr std::uint8_t kSlCmdLdList = 13;
constexpr std::uint8_t kSlCmdLdInfo = 0;
constexpr std::uint8_t kSlCmdLdPdList = 11;

// Volume list (1, 0x0D): 4104 bytes in both widths.
constexpr std::uint32_t kMrMaxLdListEntries = 256;
struct _MR_LD_LIST_ENTRY
{
    std::uint8_t targetId;
    std::uint8_t reserved1[15];
};
KYV_ASSERT_SIZE(_MR_LD_LIST_ENTRY, 16);

struct _MR_LD_LIST
{
    std::uint32_t count; // at most 256
    std::uint8_t reserved4[4];
    _MR_LD_LIST_ENTRY ld[kMrMaxLdListEntries];
};

KYV_ASSERT_SIZE(_MR_LD_LIST, 4104);
KYV_ASSERT_OFFSET(_MR_LD_LIST, count, 0);
KYV_ASSERT_OFFSET(_MR_LD_LIST, ld, 8);

// Volume information (3, 0): 384 bytes in both widths.
constexpr std::size_t kMrLdIdLength = 16;
struct _MR_LD_INFO
{
    std::uint8_t targetId;
    std::uint8_t reserved1[31];
    std::uint8_t primaryRaidLevel;
    std::uint8_t raidLevelQualifier; // passed on, not used
    std::uint8_t secondaryRaidLevel;
    std::uint8_t reserved35[2];
    std::uint8_t spanDepth;
    std::uint8_t state;
    std::uint8_t reserved39[256 - 39];
    std::uint8_t sizeInBlocks[8]; // u64, little-endian
    std::uint8_t reserved264[312 - 264];
    std::uint8_t ldId[kMrLdIdLength]; // the volume's identifier
    std::uint8_t reserved328[384 - 328];
};

KYV_ASSERT_SIZE(_MR_LD_INFO, 384);
KYV_ASSERT_OFFSET(_MR_LD_INFO, targetId, 0);
KYV_ASSERT_OFFSET(_MR_LD_INFO, primaryRaidLevel, 32);
KYV_ASSERT_OFFSET(_MR_LD_INFO, raidLevelQualifier, 33);
KYV_ASSERT_OFFSET(_MR_LD_INFO, secondaryRaidLevel, 34);
KYV_ASSERT_OFFSET(_MR_LD_INFO, spanDepth, 37);
KYV_ASSERT_OFFSET(_MR_LD_INFO, state, 38);
KYV_ASSERT_OFFSET(_MR_LD_INFO, sizeInBlocks, 256);
KYV_ASSERT_OFFSET(_MR_LD_INFO, ldId, 312);

// The drives of a volume (3, 0x0B): 516 bytes in both widths.
constexpr std::uint32_t kMrMaxLdPdEntries = 256;
struct _MR_LD_PD_LIST
{
    std::uint32_t count; // at most 256
    std::uint16_t deviceId[kMrMaxLdPdEntries];
};

KYV_ASSERT_SIZE(_MR_LD_PD_LIST, 516);
KYV_ASSERT_OFFSET(_MR_LD_PD_LIST, count, 0);
KYV_ASSERT_OFFSET(_MR_LD_PD_LIST, deviceId, 4);

// Enclosure list (1, 5): 4616 bytes; no field of it is read.
struct _MR_ENCL_LIST
{
    std::uint8_t reserved[4616];
};

KYV_ASSERT_SIZE(_MR_ENCL_LIST, 4616);

// Event log information (7, 0) of one controller: 20 bytes in both widths.
// Only the newest sequence number is read: a registration starts there.
constexpr std::uint8_t kSlCmdEventLogInfo = 0;
struct _MR_EVT_LOG_INFO
{
    std::uint32_t newestSeqNum;
    std::uint32_t oldestSeqNum;
    std::uint32_t clearSeqNum;
    std::uint32_t shutdownSeqNum;
    std::uint32_t bootSeqNum;
};

KYV_ASSERT_SIZE(_MR_EVT_LOG_INFO, 20);
KYV_ASSERT_OFFSET(_MR_EVT_LOG_INFO, newestSeqNum, 0);

// Statuses of the event registration that have a text of their own.
constexpr std::uint32_t kSlStatusInitNotDone = 0x8001;
constexpr std::uint32_t kSlStatusWmiInitFailed = 0x8003;
constexpr std::uint32_t kSlStatusWmiRegistrationFailed = 0x8004;
constexpr std::uint32_t kSlStatusComInitFailed = 0x8006;
constexpr std::uint32_t kSlStatusInvalidEventMask = 0x8007;
constexpr std::uint32_t kSlStatusCommandTimeout = 0x8009;
constexpr std::uint32_t kSlStatusNoMemory = 0x8015;

// One event as the library hands it to the registered callback: 268 bytes
// in both widths. The firmware's own record is 256 bytes from byte 12.
constexpr std::size_t kMrEventArgsLength = 96;
constexpr std::size_t kMrEventDescriptionLength = 128;
struct _MR_EVT_DETAIL
{
    std::uint8_t reserved0[8];
    std::uint32_t code;
    std::uint16_t locale; // which kind of object the event concerns
    std::uint8_t reserved14;
    std::int8_t eventClass;
    std::uint8_t argType; // layout of args
    std::uint8_t reserved17[15];
    std::uint8_t args[kMrEventArgsLength];
    char description[kMrEventDescriptionLength]; // NUL-terminated only when shorter
};

KYV_ASSERT_SIZE(_MR_EVT_DETAIL, 256);
KYV_ASSERT_OFFSET(_MR_EVT_DETAIL, code, 8);
KYV_ASSERT_OFFSET(_MR_EVT_DETAIL, locale, 12);
KYV_ASSERT_OFFSET(_MR_EVT_DETAIL, eventClass, 15);
KYV_ASSERT_OFFSET(_MR_EVT_DETAIL, argType, 16);
KYV_ASSERT_OFFSET(_MR_EVT_DETAIL, args, 32);
KYV_ASSERT_OFFSET(_MR_EVT_DETAIL, description, 128);

struct _SL_EVENT_DETAIL_T
{
    std::uint16_t status; // the event is good only when 0
    std::uint8_t reserved2[2];
    std::uint32_t ctrlId;
    std::uint8_t reserved8[4];
    _MR_EVT_DETAIL firmwareEvent;
};

KYV_ASSERT_SIZE(_SL_EVENT_DETAIL_T, 268);
KYV_ASSERT_OFFSET(_SL_EVENT_DETAIL_T, status, 0);
KYV_ASSERT_OFFSET(_SL_EVENT_DETAIL_T, ctrlId, 4);
KYV_ASSERT_OFFSET(_SL_EVENT_DETAIL_T, firmwareEvent, 12);

// The function the library calls, on a thread of its own, for each event of
// a registration; it returns the detail's status.
typedef std::uint32_t (*SlEventCallbackFn)(_SL_EVENT_DETAIL_T* detail);

// The registration (0, 1): its input, whose address is the command's
// parameter (776 bytes, 784 in 64-bit), and the output the library fills
// (264 bytes), whose last word names the registration for (0, 2).
constexpr std::uint32_t kSlMaxAenEntries = 64;
constexpr std::uint16_t kSlAllLocales = 0xFFFF;
struct _SL_REG_AEN_ENTRY_T
{
    std::uint32_t ctrlId;
    std::uint16_t locale; // 0xFFFF: events of every locale
    std::uint8_t reserved;
    std::int8_t eventClass;
    std::uint32_t seqNum; // deliveries start after this event
};

KYV_ASSERT_SIZE(_SL_REG_AEN_ENTRY_T, 12);
KYV_ASSERT_OFFSET(_SL_REG_AEN_ENTRY_T, ctrlId, 0);
KYV_ASSERT_OFFSET(_SL_REG_AEN_ENTRY_T, locale, 4);
KYV_ASSERT_OFFSET(_SL_REG_AEN_ENTRY_T, reserved, 6);
KYV_ASSERT_OFFSET(_SL_REG_AEN_ENTRY_T, eventClass, 7);
KYV_ASSERT_OFFSET(_SL_REG_AEN_ENTRY_T, seqNum, 8);

struct _SL_REG_AEN_INPUT_T
{
    std::uint32_t count; // entries used, 1 to 64
    _SL_REG_AEN_ENTRY_T entries[kSlMaxAenEntries];
    SlEventCallbackFn callback;
};

KYV_ASSERT_SIZES(_SL_REG_AEN_INPUT_T, 776, 784);
KYV_ASSERT_OFFSET(_SL_REG_AEN_INPUT_T, count, 0);
KYV_ASSERT_OFFSET(_SL_REG_AEN_INPUT_T, entries, 4);
KYV_ASSERT_OFFSETS(_SL_REG_AEN_INPUT_T, callback, 772, 776);
KYV_ASSERT_SIZES(decltype(_SL_REG_AEN_INPUT_T::callback), 4, 8);

constexpr std::size_t kSlRegAenOpaqueLength = 260;
struct _SL_REG_AEN_OUTPUT_T
{
    std::uint8_t opaque[kSlRegAenOpaqueLength]; // kept, never read
    std::uint32_t uniqueId;
};

KYV_ASSERT_SIZE(_SL_REG_AEN_OUTPUT_T, 264);
KYV_ASSERT_OFFSET(_SL_REG_AEN_OUTPUT_T, uniqueId, 260);

extern "C"
{
    // Sends one command; 0 for success, any other value is a failure.
    typedef std::uint32_t (*ProcessLibCommandFn)(_SL_LIB_CMD_PARAM_T* command);

    // The entry point as the library defines it. kyv never links against
    // it: it binds it by name with dlsym.
    std::uint32_t ProcessLibCommand(_SL_LIB_CMD_PARAM_T* command);
}
