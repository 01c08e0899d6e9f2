#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The 96 argument bytes of a MegaRAID firmware event, written value by
// value at the offsets a case names (little-endian; zeros elsewhere), as
// hexadecimal text for an event line of the stand-in library.
namespace kyvtest
{
struct EventArgs
{
    std::array<std::uint8_t, 96> bytes{};

    EventArgs& u8(std::size_t at, std::uint8_t value)
    {
        bytes.at(at) = value;
        return *this;
    }
    EventArgs& u16(std::size_t at, std::uint16_t value)
    {
        return u8(at, static_cast<std::uint8_t>(value)).u8(at + 1, static_cast<std::uint8_t>(value >> 8));
    }
    EventArgs& u32(std::size_t at, std::uint32_t value)
    {
        return u16(at, static_cast<std::uint16_t>(value)).u16(at + 2, static_cast<std::uint16_t>(value >> 16));
    }
    // Every byte `value`; the case then writes its fields over it.
    EventArgs& fill(std::uint8_t value)
    {
        bytes.fill(value);
        return *this;
    }
    std::string hex() const
    {
        std::string text;
        for (std::uint8_t byte : bytes)
        {
            char pair[3];
            std::snprintf(pair, sizeof(pair), "%02x", byte);
            text += pair;
        }
        return text;
    }
};
} // namespace kyvtest
