// Any bytes as a VPD page 80h, 83h or B1h, received by command or read from
// the sysfs files: serial numbers come from within the bytes received, the
// durable name is 32 hexadecimal digits or empty, the rotation rate a
// 16-bit value or -1.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/scsi_info.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The sysfs page files of device 0:0:0:0 and block device sda are links to
// the input.
void linkInput(const std::string& input)
{
    static bool linked = false;
    if (linked)
    {
        return;
    }
    std::string root = std::getenv("KYV_ROOT");
    for (const char* part :
         {"/sys", "/sys/class", "/sys/class/scsi_device", "/sys/class/scsi_device/0:0:0:0",
          "/sys/class/scsi_device/0:0:0:0/device", "/sys/block", "/sys/block/sda", "/sys/block/sda/device"})
    {
        mkdir((root + part).c_str(), 0700);
    }
    linked = symlink(input.c_str(), (root + "/sys/class/scsi_device/0:0:0:0/device/vpd_pg80").c_str()) == 0 &&
             symlink(input.c_str(), (root + "/sys/block/sda/device/vpd_pg83").c_str()) == 0;
    KYVFUZZ_CHECK(linked);
}

bool within(const std::uint8_t* data, std::size_t size, const char* text)
{
    std::size_t length = std::strlen(text);
    return length == 0 || (length + 4 <= size && memmem(data + 4, size - 4, text, length) != nullptr);
}

void checkDurableName(char* name)
{
    KYVFUZZ_CHECK(name != nullptr);
    std::size_t length = std::strlen(name);
    KYVFUZZ_CHECK(length == 0 || length == 32);
    for (std::size_t i = 0; i < length; ++i)
    {
        KYVFUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(name[i])) && !std::islower(name[i]));
    }
    std::free(name);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::size_t wanted = 0;
    char* serial = kyvScsiParse::vpdPage80Serial(data, size, wanted);
    KYVFUZZ_CHECK(serial == nullptr || (wanted <= size && within(data, size, serial)));
    std::free(serial);

    char* raw = kyvScsiParse::sysfsVpdPage80Serial(data, size);
    KYVFUZZ_CHECK(raw == nullptr || (size > 4 && std::strlen(raw) <= size - 4));
    std::free(raw);

    checkDurableName(kyvScsiParse::vpdPage83DurableName(data, size));

    int rate = kyvScsiParse::vpdPageB1RotationRate(data, size);
    KYVFUZZ_CHECK(rate == -1 || (rate >= 0 && rate <= 0xFFFF && size >= 6));

    linkInput(kyvfuzz::inputFile(data, size));
    char* fromFile = get_unit_sn_from_sysfs_vpd_pg80("0:0:0:0");
    KYVFUZZ_CHECK(fromFile == nullptr || (size > 4 && std::strlen(fromFile) <= size - 4));
    std::free(fromFile);
    checkDurableName(get_durableName_from_block_vpd_pg83("sda"));
    return 0;
}
