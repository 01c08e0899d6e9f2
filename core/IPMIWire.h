#pragma once

// What goes over the link to the RMC, byte for byte: the request numbers, the
// 60-byte frame of a named command, its 4-byte reply, and the records of the
// Unix-socket transport. Shared with the simulated RMC, so it holds records
// and constants only. Every record is made of single bytes, so it has the
// same layout in the 32-bit and the 64-bit build.

#include "common/kyvAbi.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ipmi
{

// Requests of the RMC's own network function.
constexpr std::uint8_t kNetFnRmc = 0x3A;
constexpr std::uint8_t kCmdRmcCli = 0x80;   // one frame of a named command
constexpr std::uint8_t kCmdDoorBell = 0x81; // does the RMC want an inventory?
constexpr std::uint8_t kCmdDoorBellKind2 = 0x82;
constexpr std::uint8_t kCmdDoorBellKind3 = 0x83;

// Longest IPMI message the driver hands back, completion code included.
constexpr std::size_t kMaxMessageLength = 272;

// The first frame of a named command.
struct RMCFirstFrame
{
    std::uint8_t index[2];  // always 0
    std::uint8_t marker;    // kFirstFrameMarker
    std::uint8_t name[20];  // command name, NUL-padded
    std::uint8_t length[4]; // payload bytes (text and NUL), little-endian
    std::uint8_t chunk[33]; // the first chunk, zero-padded
};

// Every further frame.
struct RMCNextFrame
{
    std::uint8_t index[2]; // the index of the reply to the frame before
    std::uint8_t marker;   // 0
    std::uint8_t chunk[57];
};

constexpr std::uint8_t kFirstFrameMarker = 0x14;
constexpr std::size_t kFrameSize = 60;
constexpr std::size_t kFrameNameSize = sizeof(RMCFirstFrame::name);
constexpr std::size_t kFirstChunkSize = sizeof(RMCFirstFrame::chunk);
constexpr std::size_t kNextChunkSize = sizeof(RMCNextFrame::chunk);

KYV_ASSERT_SIZE(RMCFirstFrame, kFrameSize);
KYV_ASSERT_OFFSET(RMCFirstFrame, marker, 2);
KYV_ASSERT_OFFSET(RMCFirstFrame, name, 3);
KYV_ASSERT_OFFSET(RMCFirstFrame, length, 23);
KYV_ASSERT_OFFSET(RMCFirstFrame, chunk, 27);
KYV_ASSERT_SIZE(RMCNextFrame, kFrameSize);
KYV_ASSERT_OFFSET(RMCNextFrame, marker, 2);
KYV_ASSERT_OFFSET(RMCNextFrame, chunk, 3);

using RMCFrame = std::array<std::uint8_t, kFrameSize>;
KYV_ASSERT_SIZE(RMCFrame, kFrameSize);

// The reply to one frame: transfer status, index (2 bytes, echoed into the
// next frame), command exit status.
constexpr std::size_t kFrameReplySize = 4;
using RMCFrameReply = std::array<std::uint8_t, kFrameReplySize>;
constexpr std::size_t kReplyStatus = 0;
constexpr std::size_t kReplyIndex = 1;
constexpr std::size_t kReplyExitStatus = 3;

// Transfer statuses the RMC answers a frame with. 0 to 2 let the transfer go
// on; anything else ends it.
constexpr std::uint8_t kTransferComplete = 0;
constexpr std::uint8_t kTransferIncomplete = 1;
constexpr std::uint8_t kTransferLastContinuing = 2;
constexpr std::uint8_t kTransferIndexError = 3;
constexpr std::uint8_t kTransferEntriesFull = 4;
constexpr std::uint8_t kTransferNotSupported = 5;
constexpr std::uint8_t kTransferNoMemory = 6;
constexpr std::uint8_t kTransferFailed = 7;
constexpr std::uint8_t kTransferTooLong = 8;

// The door-bell answer is read into this many bytes.
constexpr std::size_t kDoorBellAnswerSize = 254;

// Unix-socket transport (the simulated RMC), little-endian:
// request = header, then `length` data bytes;
// response = header, then `length` bytes, the first the completion code.
struct IPMISocketRequestHeader
{
    std::uint8_t netfn;
    std::uint8_t cmd;
    std::uint8_t length[2];
};
struct IPMISocketResponseHeader
{
    std::uint8_t length[2];
};
KYV_ASSERT_SIZE(IPMISocketRequestHeader, 4);
KYV_ASSERT_OFFSET(IPMISocketRequestHeader, cmd, 1);
KYV_ASSERT_OFFSET(IPMISocketRequestHeader, length, 2);
KYV_ASSERT_SIZE(IPMISocketResponseHeader, 2);

inline void putLittleEndian16(std::uint8_t* out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value & 0xFF);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::uint16_t getLittleEndian16(const std::uint8_t* in)
{
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

inline void putLittleEndian32(std::uint8_t* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

inline std::uint32_t getLittleEndian32(const std::uint8_t* in)
{
    return static_cast<std::uint32_t>(in[0]) | (static_cast<std::uint32_t>(in[1]) << 8) |
           (static_cast<std::uint32_t>(in[2]) << 16) | (static_cast<std::uint32_t>(in[3]) << 24);
}

} // namespace ipmi
