// Any bytes as standard INQUIRY data, received by command or read from the
// sysfs inquiry file: the copy, its fields and the serial number lie within
// what was received.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/storage/scsi_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The sysfs inquiry file of device 0:0:0:0 is a link to the input.
void linkInput(const std::string& input)
{
    // The link is made on the first call only, so later inputs are seen through it only if they
    // are written to the same path.
    static bool linked = false;
    if (linked)
    {
        return;
    }
    std::string directory = std::getenv("KYV_ROOT");
    for (const char* part : {"/sys", "/sys/class", "/sys/class/scsi_device", "/sys/class/scsi_device/0:0:0:0",
                             "/sys/class/scsi_device/0:0:0:0/device"})
    {
        // The list names parents before children because mkdir makes one level at a time. Its
        // result is not looked at: a directory that is missing after this makes symlink fail.
        mkdir((directory + part).c_str(), 0700);
    }
    // symlink also fails when the name exists, so KYV_ROOT must not hold this link already.
    linked = symlink(input.c_str(), (directory + "/sys/class/scsi_device/0:0:0:0/device/inquiry").c_str()) == 0;
    KYVFUZZ_CHECK(linked);
}

// Takes over `text` and frees it; a null field fails the check.
void checkField(char* text, std::size_t most)
{
    KYVFUZZ_CHECK(text != nullptr && std::strlen(text) <= most);
    std::free(text);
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
    unsigned char* copy = kyvScsiParse::standardInquiryCopy(data, size, wanted);
    KYVFUZZ_CHECK((copy != nullptr) == (size >= 5 && size >= wanted));
    if (copy != nullptr)
    {
        KYVFUZZ_CHECK(std::memcmp(copy, data, wanted) == 0);
        checkField(inq_parse_vendor(copy), 8);
        checkField(inq_parse_prodID(copy), 16);
        // Byte 5 is read as signed: 0x10 gives 48 and 0xF0 gives -48, so the revision parser meets
        // negative lengths too.
        int length = size > 5 ? static_cast<int>(static_cast<signed char>(data[5])) * 3 : 4;
        checkField(inq_parse_rev(copy, length), kyvScsiInfo::INQUIRY_COPY_SIZE - 32);
        KYVFUZZ_CHECK(inq_parse_type(copy) == (data[0] & 0x1F));
        std::free(copy);
    }
    char* serial = kyvScsiParse::inquirySerial(data, size);
    // The size test stands before memcmp: from offset 36, 56 bytes leave room for 20 characters.
    KYVFUZZ_CHECK(serial == nullptr || (size >= 56 && std::memcmp(serial, data + 36, std::strlen(serial)) == 0));
    std::free(serial);

    std::string input = kyvfuzz::inputFile(data, size);
    linkInput(input);
    char* fromFile = get_unit_sn_from_sysfs_inquiry("0:0:0:0");
    KYVFUZZ_CHECK(fromFile == nullptr || std::strlen(fromFile) <= 20);
    std::free(fromFile);
    return 0;
}
