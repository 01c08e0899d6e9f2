#pragma once

// The simulated RMC's side of a named command: takes the 60-byte frames in
// order, checks the index each one echoes, and puts the payload together.
// No I/O.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct kyvsimAssembledCommand
{
    std::string name;
    std::uint32_t length = 0; // payload bytes announced in the first frame (text and NUL)
    unsigned frames = 0;
    std::string payload; // the text, without its NUL
};

struct kyvsimFrameResult
{
    std::uint8_t completionCode = 0; // non-zero for a request that is no frame at all
    std::uint8_t status = 0;         // transfer status of the reply
    std::uint16_t index = 0;         // index of the reply, echoed by the next frame
    bool completed = false;          // `command` holds a whole command
    kyvsimAssembledCommand command;
};

class kyvsimFrameAssembler
{
public:
    explicit kyvsimFrameAssembler(std::size_t maxLength);

    // The number (1 for the first) this frame would have in its command; 0
    // for a further frame while no command is under way.
    unsigned frameNumberOf(const std::uint8_t* frame, std::size_t length) const;

    kyvsimFrameResult accept(const std::uint8_t* frame, std::size_t length);

    // Drops the command under way (the RMC ended its transfer).
    void abandon();

    bool inProgress() const { return active; }

private:
    std::size_t maxLength;
    bool active = false;
    kyvsimAssembledCommand current;
    std::vector<std::uint8_t> bytes;
    std::uint16_t expectedIndex = 0;
};
