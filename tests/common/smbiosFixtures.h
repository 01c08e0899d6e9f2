#pragma once

#include "common/kyvUtils.h"
#include "kyvsimSmbios.h"

#include <gtest/gtest.h>
#include <string>

// Tables for the foundation's SMBIOS steps, written to the simulated device.
namespace smbiosfixture
{
constexpr const char kQz[] = "3A7EPID07070001";
constexpr const char kZelm1[] = "3A7EPID08080101";
constexpr const char kZelm2[] = "3A7EPID08080102";

inline kyvsim::SmbiosSystem systemRecord(const std::string& family, const std::string& manufacturer = "QEL")
{
    kyvsim::SmbiosSystem record;
    record.family = family;
    record.manufacturer = manufacturer;
    return record;
}

inline kyvsim::SmbiosPciRecord pci(const std::string& designation, const std::string& address, std::uint8_t length = 0)
{
    kyvsim::SmbiosPciRecord record;
    record.designation = designation;
    EXPECT_TRUE(kyvsim::parsePciAddress(address, record)) << address;
    record.length = length;
    return record;
}

inline void writeDevice(const kyvsim::SmbiosTable& table)
{
    ASSERT_TRUE(table.write(kyvsim::SmbiosTable::devicePath()));
}
// Makes `family` the process's platform family: a table with only a system
// record of it, read once; an empty family is no SMBIOS table at all.
inline void useFamily(const std::string& family)
{
    if (!family.empty())
    {
        writeDevice(kyvsim::SmbiosTable().system(systemRecord(family)));
        kyvUtils().initializeSMBIOS();
    }
    ASSERT_EQ(kyvUtils::getPlatformFamily(), family);
}
} // namespace smbiosfixture
