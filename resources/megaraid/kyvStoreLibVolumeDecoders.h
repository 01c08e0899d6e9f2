#pragma once

#include "resources/megaraid/kyvStoreLibInterface.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the storage library's volume records say, read from their bytes
// alone. Each takes the bytes the library filled (`size` of them; a shorter
// answer reads as zeros past its end) and never reads outside them.

// The target ids of a volume list (1, 0x0D), in order; the count kept
// within 256 and within the bytes given. `listedCount` gets the count as
// written.
std::vector<std::uint8_t> kyvDecodeLdList(const void* bytes, std::size_t size, std::uint32_t& listedCount);
// The device ids of a volume's drives (3, 0x0B), in order; the same rule.
std::vector<std::uint16_t> kyvDecodeLdPdList(const void* bytes, std::size_t size, std::uint32_t& listedCount);

// Volume information (3, 0) as far as it is read from the record alone.
struct kyvLdInfoFields
{
    kyvStoreLibInterface::LD_INFO volume; // without capacity and members
    std::uint64_t sizeInBlocks = 0;
};
kyvLdInfoFields kyvDecodeLdInfo(const void* bytes, std::size_t size);

// Two lower-case hexadecimal digits per byte, in byte order.
std::string kyvHexDigits(const std::uint8_t* bytes, std::size_t length);
// Blocks times block size, cut down to a whole number of MiB; a product
// past 64 bits gives the largest such number.
std::uint64_t kyvLdCapacityBytes(std::uint64_t blocks, std::uint32_t blockSize);
