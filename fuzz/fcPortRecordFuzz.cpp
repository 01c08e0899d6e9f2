// Any bytes as what a vendor library hands back for an adapter: its name
// buffer and a port record. The record keeps the name up to its first NUL,
// at most 127 characters; the port name has its fixed form and the port
// state maps to a state and health of their tables.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/fc/FCResourceManager.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char name[KYV_HBA_ADAPTER_NAME_SIZE];
    std::memset(name, 'n', sizeof(name));
    std::size_t used = std::min(size, sizeof(name));
    std::memcpy(name, data, used);
    kyvFCDeviceInfo record;
    FCResourceManager::setAdapterName(record, name);
    std::size_t kept = strnlen(record.adapterName, sizeof(record.adapterName));
    KYVFUZZ_CHECK(kept < sizeof(record.adapterName));
    KYVFUZZ_CHECK(std::memcmp(record.adapterName, name, kept) == 0);
    KYVFUZZ_CHECK(kept == sizeof(record.adapterName) - 1 || name[kept] == '\0');

    HBA_PORTATTRIBUTES port;
    std::memset(&port, 0, sizeof(port));
    std::memcpy(&port, data + used, std::min(size - used, sizeof(port)));
    HBA_PORTSTATE state = FCResourceManager::setPortAttributes(record, port);
    KYVFUZZ_CHECK(state == port.PortState);
    std::string wwpn = record.getkyvFCWWPN();
    KYVFUZZ_CHECK(wwpn.size() == 23);
    for (std::size_t i = 0; i < wwpn.size(); ++i)
    {
        KYVFUZZ_CHECK(i % 3 == 2 ? wwpn[i] == ':' : std::isxdigit(static_cast<unsigned char>(wwpn[i])) != 0);
    }
    KYV_RESOURCE_STATE resourceState = FCResourceManager::getState(static_cast<int>(state));
    KYV_RESOURCE_HEALTH health = FCResourceManager::getHealth(resourceState);
    KYVFUZZ_CHECK(resourceState < KYV_RESOURCE_STATE_COUNT);
    KYVFUZZ_CHECK(health < KYV_RESOURCE_HEALTH_COUNT);
    return 0;
}
