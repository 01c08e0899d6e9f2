#include "common/kyvAbi.h"

#include <cstddef>
#include <cstdint>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>

namespace
{
// The ELF class and machine a program or library was built for.
struct ElfKind
{
    bool readable;
    int elfClass;
    int machine;
};

ElfKind readElfKind(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    unsigned char header[EI_NIDENT + 4] = {};
    if (!file.read(reinterpret_cast<char*>(header), sizeof header) || header[EI_MAG0] != ELFMAG0 ||
        header[EI_MAG1] != ELFMAG1 || header[EI_MAG2] != ELFMAG2 || header[EI_MAG3] != ELFMAG3)
    {
        return ElfKind{false, 0, 0};
    }
    // e_machine follows e_type, little-endian on x86.
    return ElfKind{true, header[EI_CLASS], header[EI_NIDENT + 2] | (header[EI_NIDENT + 3] << 8)};
}

class BuiltFile : public testing::TestWithParam<const char*>
{
};

// Every program the suite runs (this test itself, the daemon, the client,
// the library and the tool stand-in) is of the width the build says: the
// 32-bit build really runs the suite as i386 programs.
TEST_P(BuiltFile, IsOfTheBuildsWidth)
{
    ElfKind kind = readElfKind(GetParam());
    ASSERT_TRUE(kind.readable) << GetParam();
    if (kyvAbi::kIs32Bit)
    {
        EXPECT_EQ(kind.elfClass, ELFCLASS32) << GetParam();
        EXPECT_EQ(kind.machine, EM_386) << GetParam();
    }
    else
    {
        EXPECT_EQ(kind.elfClass, ELFCLASS64) << GetParam();
        EXPECT_EQ(kind.machine, EM_X86_64) << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(Products, BuiltFile,
                         testing::Values("/proc/self/exe", KYV_EXECUTIVE_FILE, KYV_CLI_FILE, KYV_LIBRARY_FILE,
                                         KYV_SIM_TOOL_FILE));

struct Member64
{
    std::uint32_t head;
    std::uint64_t value;
};

struct WidthCase
{
    const char* what;
    std::size_t actual;
    std::size_t in32;
    std::size_t in64;
};

// The widths the code relies on, as this build has them. The last rows are
// why records that cross a boundary state their layout for each width.
TEST(Widths, AreWhatTheBuildSays)
{
    const WidthCase cases[] = {
        {"pointer", sizeof(void*), 4, 8},
        {"long", sizeof(long), 4, 8},
        {"size_t", sizeof(std::size_t), 4, 8},
        {"time_t", sizeof(time_t), 4, 8},
        {"timespec", sizeof(timespec), 8, 16},
        {"off_t", sizeof(off_t), 8, 8},
        {"int", sizeof(int), 4, 4},
        {"long long", sizeof(long long), 8, 8},
        {"offset of a 64-bit member after a 32-bit one", offsetof(Member64, value), 4, 8},
        {"record of a 32-bit and a 64-bit member", sizeof(Member64), 12, 16},
    };
    RecordProperty("build_bits", kyvAbi::kBuildBits);
    for (const WidthCase& c : cases)
    {
        EXPECT_EQ(c.actual, kyvAbi::byWidth(c.in32, c.in64))
            << c.what << " in the " << kyvAbi::kBuildBits << "-bit build";
    }
}

// The layout helpers hold in both widths.
KYV_ASSERT_SIZES(Member64, 12, 16);
KYV_ASSERT_OFFSETS(Member64, value, 4, 8);
KYV_ASSERT_OFFSET(Member64, head, 0);
KYV_ASSERT_SIZE(timespec, 2 * sizeof(long));
} // namespace
