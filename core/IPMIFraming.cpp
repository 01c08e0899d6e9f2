/*
 * Turns a named command into fixed-size frames and reads answers back, working only on buffers the
 * caller owns. A sender asks frame_count how many frames a payload needs, then calls build_frame
 * for each number in ascending order, passing the reply to the frame before. read_response strips
 * the completion code from an answer, and answer_requests_inventory searches text obtained that
 * way.
 */
#include "core/IPMIFraming.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace ipmi
{

std::size_t frame_count(std::size_t payloadBytes)
{
    if (payloadBytes <= kFirstChunkSize)
    {
        return 1;
    }
    std::size_t rest = payloadBytes - kFirstChunkSize;
    // The remainder adds one partly filled frame: 33 bytes need 1 frame, 90 need 1 + 57/57 = 2,
    // and 91 need 1 + 1 + 1 = 3.
    return 1 + rest / kNextChunkSize + (rest % kNextChunkSize != 0 ? 1 : 0);
}

bool build_frame(RMCFrame& frame, std::size_t frameNumber, const std::string& commandName, const std::uint8_t* payload,
                 std::size_t payloadBytes, const RMCFrameReply& previousReply)
{
    frame.fill(0);
    // A valid frame number guarantees that a further frame has at least one byte left, so the
    // subtraction of its start below cannot wrap.
    if (frameNumber >= frame_count(payloadBytes) || payloadBytes > std::numeric_limits<std::uint32_t>::max() ||
        (payload == nullptr && payloadBytes > 0))
    {
        return false;
    }
    if (frameNumber == 0)
    {
        RMCFirstFrame first{};
        first.marker = kFirstFrameMarker;
        // The name field keeps room for its NUL.
        std::size_t nameLength = strnlen(commandName.c_str(), kFrameNameSize - 1);
        std::memcpy(first.name, commandName.data(), nameLength);
        putLittleEndian32(first.length, static_cast<std::uint32_t>(payloadBytes));
        std::size_t chunk = std::min(payloadBytes, kFirstChunkSize);
        if (chunk > 0)
        {
            std::memcpy(first.chunk, payload, chunk);
        }
        std::memcpy(frame.data(), &first, sizeof(first));
        return true;
    }
    RMCNextFrame next{};
    next.index[0] = previousReply[kReplyIndex];
    next.index[1] = previousReply[kReplyIndex + 1];
    // With 100 bytes, frame 2 starts at 33 + 57 = 90 and carries the last 10; the rest of its
    // chunk stays zero.
    std::size_t start = kFirstChunkSize + (frameNumber - 1) * kNextChunkSize;
    std::memcpy(next.chunk, payload + start, std::min(payloadBytes - start, kNextChunkSize));
    std::memcpy(frame.data(), &next, sizeof(next));
    return true;
}

ResponseRead read_response(const std::uint8_t* message, std::size_t messageLength, std::uint8_t* response,
                           std::size_t capacity)
{
    if (message == nullptr || messageLength == 0)
    {
        return ResponseRead{ResponseKind::NoCompletionCode, 0, 0};
    }
    std::uint8_t completionCode = message[0];
    if (completionCode != 0)
    {
        return ResponseRead{ResponseKind::Rejected, completionCode, 0};
    }
    if (response == nullptr)
    {
        capacity = 0;
    }
    std::size_t dataLength = messageLength - 1;
    // The completion code's place in messageLength pays for the closing 0. Message 00 41 42 with
    // capacity 8 writes 41 42 00; with capacity 2 it writes 41 42 and no 0.
    std::size_t written = std::min(capacity, messageLength);
    std::size_t copied = std::min(written, dataLength);
    if (copied > 0)
    {
        std::memcpy(response, message + 1, copied);
    }
    if (written > copied)
    {
        response[copied] = 0;
    }
    return ResponseRead{ResponseKind::Answered, 0, written};
}

bool answer_requests_inventory(const std::uint8_t* answer, std::size_t capacity)
{
    if (answer == nullptr)
    {
        return false;
    }
    static const char kWanted[] = "WriteInventory";
    const char* text = reinterpret_cast<const char*>(answer);
    std::string bounded(text, strnlen(text, capacity));
    return bounded.find(kWanted) != std::string::npos;
}

} // namespace ipmi
