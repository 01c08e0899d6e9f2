#pragma once

#include <climits>
#include <cstddef>
#include <ctime>

// The width the programs are built for. The target runs them as 32-bit x86
// programs; the host builds and tests both widths (CMake defines
// KYV_BUILD_BITS for every target, -DKYV_M32=ON gives 32).
#ifndef KYV_BUILD_BITS
#define KYV_BUILD_BITS (__SIZEOF_POINTER__ * CHAR_BIT)
#endif

namespace kyvAbi
{
constexpr int kBuildBits = KYV_BUILD_BITS;
constexpr bool kIs32Bit = kBuildBits == 32;

// The size or offset a record field must have in this build: one value for
// both widths, or one per width where the record holds a pointer, a long, a
// time_t or a 64-bit member (which i386 aligns to 4 bytes, x86_64 to 8).
constexpr std::size_t byWidth(std::size_t in32, std::size_t in64)
{
    return kIs32Bit ? in32 : in64;
}
} // namespace kyvAbi

// Records that cross a boundary (a peer, a driver, a library) state their
// layout so a change shows at compile time in both widths.
#define KYV_ASSERT_SIZE(type, size) static_assert(sizeof(type) == (size), "size of " #type)
#define KYV_ASSERT_SIZES(type, size32, size64)                                                                         \
    static_assert(sizeof(type) == kyvAbi::byWidth((size32), (size64)), "size of " #type " in this width")
#define KYV_ASSERT_OFFSET(type, member, offset)                                                                        \
    static_assert(offsetof(type, member) == (offset), "offset of " #type "::" #member)
#define KYV_ASSERT_OFFSETS(type, member, offset32, offset64)                                                           \
    static_assert(offsetof(type, member) == kyvAbi::byWidth((offset32), (offset64)),                                   \
                  "offset of " #type "::" #member " in this width")

// What the code may rely on in both widths.
static_assert(KYV_BUILD_BITS == 32 || KYV_BUILD_BITS == 64, "32-bit or 64-bit x86 programs");
static_assert(sizeof(void*) * CHAR_BIT == KYV_BUILD_BITS, "the compiler builds the width the build says");
static_assert(CHAR_BIT == 8 && sizeof(short) == 2 && sizeof(int) == 4 && sizeof(long long) == 8,
              "int is 32-bit and long long 64-bit in both widths");
static_assert(sizeof(long) == sizeof(void*), "long is as wide as a pointer: 32-bit on the target");
// time_t is kept as on the target: 32-bit in the 32-bit build (no
// _TIME_BITS=64), so waits and time stamps that do not fit show here.
static_assert(sizeof(time_t) == sizeof(long), "time_t is as wide as long: 32-bit on the target");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "x86 is little-endian in both widths");
