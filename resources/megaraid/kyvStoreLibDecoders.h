#pragma once

#include "resources/megaraid/kyvStoreLibInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the storage library's records say, read from their bytes alone: the
// caches' builds send the commands, these read the answers. Each takes the
// bytes the library filled (`size` of them; a shorter answer reads as
// zeros past its end) and never reads outside them or outside a field.

// Controller information (1, 0): the entry's ids and firmware version;
// `vendorId` the PCI vendor id for the line of a skipped chipset.
kyvStoreLibInterface::CTRL_INFO kyvDecodeCtrlInfo(const void* bytes, std::size_t size, std::uint16_t& vendorId);
// Controller PCI information (1, 0x0B) as "%04x:%02x:%02x.%x", at most 19
// characters.
std::string kyvDecodeCtrlPciAddress(const void* bytes, std::size_t size);
// The board serial number of manufacturing data page 0: from byte 2, up to
// its first NUL, at most 30 characters.
std::string kyvDecodeBoardSerial(const void* bytes, std::size_t size);

// The device ids of a drive list (1, 4), in order; the count kept within
// 256 and within the bytes given. `listedCount` gets the count as written.
std::vector<std::uint16_t> kyvDecodePdList(const void* bytes, std::size_t size, std::uint32_t& listedCount);

// Drive information (2, 0) as far as it is read from the record alone.
struct kyvPdInfoFields
{
    bool isDisk = false;                 // SCSI device type 0; anything else gives no drive
    kyvStoreLibInterface::PD_INFO drive; // without serial number and vendor
};
kyvPdInfoFields kyvDecodePdInfo(const void* bytes, std::size_t size);
// The record's bytes in a cleared record, as far as there are any.
_MR_PD_INFO kyvPdInfoRecord(const void* bytes, std::size_t size);

// Firmware state to state text and health code; interface nibble to text.
std::string kyvPdStateText(unsigned short state);
std::uint32_t kyvPdHealthCode(unsigned short state);
std::string kyvPdProtocol(std::uint8_t interfaceByte);

// A text without any white-space character, read up to its first NUL and
// within `length` bytes.
std::string kyvTextWithoutBlanks(const char* text, std::size_t length);

// What a pass-through came back with: the SCSI status and the data, whose
// length is what the library returned kept within the length asked for and
// within the bytes there are (a longer one is logged as a warning).
struct kyvPassThroughReply
{
    std::uint8_t scsiStatus = 0;
    std::uint32_t length = 0;
    const unsigned char* data = nullptr;
};
kyvPassThroughReply kyvDecodePassThroughReply(const void* buffer, std::size_t size, std::uint32_t requested);

// The unit serial number of a VPD page 80h reply (`length` bytes from the
// page's start): false unless more than 4 bytes came and byte 1 is 80h; the
// serial is the smallest of the page length, the bytes less 4 and 99 bytes
// from byte 4, up to its first NUL, white space removed.
bool kyvDecodeVpdSerial(const unsigned char* page, std::size_t length, std::string& serial);
// An ATA READ LOG EXT through the pass-through counts as done with status 0,
// or with an overrun or underrun and SCSI status 0.
bool kyvAtaPassThroughDone(std::uint32_t status, std::uint8_t scsiStatus);
// The reply is the log asked for: more than one byte and byte 1 is its address.
bool kyvAtaLogReplyFits(const kyvPassThroughReply& reply, int logAddress);
// Log page D0h names the server maker: at least 28 bytes and "QVD0" at 24.
bool kyvLogD0NamesMaker(const unsigned char* data, std::size_t length);
