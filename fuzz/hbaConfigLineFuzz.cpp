// One line of hba.conf split into library name and path: the views stay in
// the line, the name and path fit their fields, and the path holds only the
// characters a path may have.
#include "resources/fc/kyvHbaLoader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view line(reinterpret_cast<const char*>(data), size);
    KYV_HBA_CONFIG_LINE parsed = kyv_hba_parse_config_line(line);
    if (parsed.result == KYV_HBA_LINE_SKIPPED)
    {
        return 0;
    }
    const char* begin = line.data();
    const char* end = begin + line.size();
    bool inside = parsed.name.data() >= begin && parsed.name.data() + parsed.name.size() <= end &&
                  parsed.path.data() >= begin && parsed.path.data() + parsed.path.size() <= end;
    bool fits = !parsed.name.empty() && parsed.name.size() < KYV_HBA_LIBRARY_NAME_SIZE && !parsed.path.empty() &&
                (parsed.path.size() < KYV_HBA_LIBRARY_PATH_SIZE) == (parsed.result == KYV_HBA_LINE_ACCEPTED);
    bool pathCharacters = parsed.path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                        "0123456789_-./") == std::string_view::npos;
    bool oneLine = parsed.name.find('\n') == std::string_view::npos && line[0] != '#';
    if (!inside || !fits || !pathCharacters || !oneLine)
    {
        std::abort();
    }
    return 0;
}
