/*
 * Rebuilds one named command at a time from fixed-size frames. A first frame carries the name and
 * the announced length and starts the collection; a further frame must echo the index given in the
 * previous reply, and its chunk is appended until the announced length is reached. A caller that
 * wants a frame's number must ask before accept, which moves the count on.
 */
#include "kyvsimFrameAssembler.h"

#include "core/IPMIWire.h"

#include <algorithm>
#include <cstring>

kyvsimFrameAssembler::kyvsimFrameAssembler(std::size_t maxLengthBytes) : maxLength(maxLengthBytes) {}

unsigned kyvsimFrameAssembler::frameNumberOf(const std::uint8_t* frame, std::size_t length) const
{
    if (length == ipmi::kFrameSize && frame[2] == ipmi::kFirstFrameMarker)
    {
        return 1;
    }
    return active ? current.frames + 1 : 0;
}

void kyvsimFrameAssembler::abandon()
{
    active = false;
    bytes.clear();
    current = kyvsimAssembledCommand{};
}

kyvsimFrameResult kyvsimFrameAssembler::accept(const std::uint8_t* frame, std::size_t length)
{
    kyvsimFrameResult result;
    // Leaves a command under way untouched, unlike a wrong index, which drops it.
    if (length != ipmi::kFrameSize)
    {
        result.completionCode = 0xC7; // request data length invalid
        return result;
    }
    const std::uint8_t* chunk = nullptr;
    std::size_t chunkSize = 0;
    if (frame[2] == ipmi::kFirstFrameMarker)
    {
        // A new command; one still under way is given up.
        abandon();
        ipmi::RMCFirstFrame first;
        std::memcpy(&first, frame, sizeof(first));
        const char* name = reinterpret_cast<const char*>(first.name);
        // The name may fill its field without a NUL.
        current.name.assign(name, strnlen(name, sizeof(first.name)));
        current.length = ipmi::getLittleEndian32(first.length);
        if (current.length > maxLength)
        {
            abandon();
            result.status = ipmi::kTransferTooLong;
            return result;
        }
        active = true;
        chunk = frame + offsetof(ipmi::RMCFirstFrame, chunk);
        chunkSize = ipmi::kFirstChunkSize;
    }
    else
    {
        std::uint16_t echoed = ipmi::getLittleEndian16(frame);
        if (!active || echoed != expectedIndex)
        {
            abandon();
            result.status = ipmi::kTransferIndexError;
            return result;
        }
        chunk = frame + offsetof(ipmi::RMCNextFrame, chunk);
        chunkSize = ipmi::kNextChunkSize;
    }

    // The last chunk may carry padding: with 10 bytes missing, 10 are taken. An announced length
    // of 0 completes on the first frame.
    std::size_t take = std::min<std::size_t>(chunkSize, current.length - bytes.size());
    bytes.insert(bytes.end(), chunk, chunk + take);
    ++current.frames;
    // The index is the frame count modulo 65536, so it wraps to 0 at frame 65536.
    expectedIndex = static_cast<std::uint16_t>(current.frames & 0xFFFF);
    result.index = expectedIndex;
    if (bytes.size() < current.length)
    {
        result.status = ipmi::kTransferIncomplete;
        return result;
    }
    result.status = ipmi::kTransferComplete;
    result.completed = true;
    std::size_t textLength = (!bytes.empty() && bytes.back() == 0) ? bytes.size() - 1 : bytes.size();
    current.payload.assign(reinterpret_cast<const char*>(bytes.data()), textLength);
    // Copied before abandon, which resets current.
    result.command = current;
    abandon();
    return result;
}
