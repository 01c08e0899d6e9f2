#pragma once

// The pure part of the RMC link: cutting a named command into frames and
// reading an IPMI answer into a caller's buffer. No I/O, no logging.

#include "core/IPMIWire.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ipmi
{

// Frames needed for `payloadBytes` bytes (the text and its NUL): the first
// frame carries up to 33 of them, every further frame up to 57.
std::size_t frame_count(std::size_t payloadBytes);

// Fills `frame` with frame `frameNumber` (0 for the first) of the command
// `commandName` carrying `payload[0 .. payloadBytes)`. The first frame gets
// the marker, the name (cut to 19 characters and its NUL) and the length;
// a further frame gets bytes 1-2 of `previousReply` as its index. False, with
// the frame cleared, when the payload has no such frame or its length does
// not fit the 32-bit length field.
bool build_frame(RMCFrame& frame, std::size_t frameNumber, const std::string& commandName, const std::uint8_t* payload,
                 std::size_t payloadBytes, const RMCFrameReply& previousReply);

enum class ResponseKind
{
    Answered,         // completion code 0: the data were copied
    Rejected,         // a non-zero completion code: nothing was copied
    NoCompletionCode, // an empty message: nothing was copied
};

struct ResponseRead
{
    ResponseKind kind;
    std::uint8_t completionCode;
    std::size_t copied; // bytes written into the response buffer
};

// Reads an IPMI answer `message[0 .. messageLength)` (completion code first)
// into `response[0 .. capacity)`. With completion code 0, min(capacity,
// messageLength) bytes are written: the data bytes after the completion code
// and, when the capacity does not cut them, one 0 after the last. The bytes
// beyond keep their values, so a short answer leaves the rest of an earlier
// one in place.
ResponseRead read_response(const std::uint8_t* message, std::size_t messageLength, std::uint8_t* response,
                           std::size_t capacity);

// True when "WriteInventory" occurs in the answer, which ends at its first NUL
// or after `capacity` bytes, whichever comes first.
bool answer_requests_inventory(const std::uint8_t* answer, std::size_t capacity);

} // namespace ipmi
