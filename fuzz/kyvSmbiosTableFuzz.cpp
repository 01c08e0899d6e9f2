// SMBIOS table bytes in, decoded records out: every text of every record
// must end inside its field, and nothing may be read past the bytes given.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "platform/smbios.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// Loads the input as the SMBIOS table, then asks for the records of types 1, 9 and 41 and tests
// the text fields of each one. A table that is refused ends the run at once. The table is loaded
// before the first query and released after the last, while each array of records lives only as
// long as its own query.
template <std::size_t N> void checkText(const char (&field)[N])
{
    KYVFUZZ_CHECK(std::memchr(field, '\0', N) != nullptr);
}

template <typename Record, typename Check> void readAll(unsigned type, Check check)
{
    void* records = nullptr;
    int count = -1;
    int result = getSmbiosRecordsByType(type, &records, &count);
    // Success needs an array and at least one record, failure a null pointer and a count of 0; the
    // starting -1 exposes a call that never sets the count.
    KYVFUZZ_CHECK((result == 0) == (records != nullptr) && (result == 0 ? count > 0 : count == 0));
    for (int i = 0; i < count; ++i)
    {
        check(static_cast<const Record*>(records)[i]);
    }
    std::free(records);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (SmBiosInitFromBytes(data, size) != 0)
    {
        return 0;
    }
    readAll<DmiSystemInfo>(1, [](const DmiSystemInfo& r) {
        checkText(r.manufacturer);
        checkText(r.productName);
        checkText(r.version);
        checkText(r.serialNumber);
        checkText(r.uuid);
        checkText(r.skuNumber);
        checkText(r.family);
    });
    readAll<DmiSystemSlot>(9, [](const DmiSystemSlot& r) { checkText(r.designation); });
    readAll<DmiOnboardDevicesEx>(41, [](const DmiOnboardDevicesEx& r) { checkText(r.designation); });
    SmBiosDeinit();
    return 0;
}
