// A vendor library's adapter record, any bytes, taken into an adapter
// record: every text stays within its field, the node name has its fixed
// form; and the tail of the input, as a PCI id text, reads as -1 or as the
// number of its leading hexadecimal digits.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/fc/FCResourceManager.h"

#include <cctype>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
// The id as strtoll reads it in base 16 (which takes a "0x" too), for texts
// that begin with a hexadecimal digit; -1 otherwise and beyond an int.
long long referenceId(const std::string& text)
{
    if (text.empty() || std::isxdigit(static_cast<unsigned char>(text[0])) == 0)
    {
        return -1;
    }
    long long value = std::strtoll(text.c_str(), nullptr, 16);
    return value > INT_MAX ? -1 : value;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HBA_ADAPTERATTRIBUTES attributes;
    std::size_t used = size < sizeof(attributes) ? size : sizeof(attributes);
    std::memset(&attributes, 'z', sizeof(attributes));
    std::memcpy(&attributes, data, used);
    kyvFCDeviceInfo record;
    FCResourceManager::setAdapterAttributes(record, attributes);
    KYVFUZZ_CHECK(record.getkyvFCModel().size() <= sizeof(attributes.ModelDescription));
    KYVFUZZ_CHECK(record.getkyvFCSerialNumber().size() <= sizeof(attributes.SerialNumber));
    KYVFUZZ_CHECK(record.getkyvFCFirmwareVersion().size() <= sizeof(attributes.FirmwareVersion));
    KYVFUZZ_CHECK(record.getkyvFCRomVersion().size() <= sizeof(attributes.OptionROMVersion));
    KYVFUZZ_CHECK(record.getkyvFCModel().find('\0') == std::string::npos);
    std::string wwnn = record.getkyvFCWWNN();
    KYVFUZZ_CHECK(wwnn.size() == 23);
    for (std::size_t i = 0; i < wwnn.size(); ++i)
    {
        KYVFUZZ_CHECK(i % 3 == 2 ? wwnn[i] == ':' : std::isxdigit(static_cast<unsigned char>(wwnn[i])) != 0);
    }

    std::string idText(reinterpret_cast<const char*>(data) + used, size - used);
    KYVFUZZ_CHECK(FCResourceManager::readPciIdText(idText) == referenceId(idText));
    return 0;
}
