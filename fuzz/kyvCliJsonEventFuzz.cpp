// Any text as a JSON event to the client's checks: no exception escapes, and
// a refusal always says why while an accepted event is a complete object.
#include "cli/kyvCliParse.h"
#include "common/kyvMsgInfra.h"
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <json/json.h>
#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::ostringstream said;
    bool accepted = kyvCliParse(text, said);
    KYVFUZZ_CHECK(accepted == said.str().empty());
    if (accepted)
    {
        Json::Value root;
        std::string errors;
        KYVFUZZ_CHECK(kyvParseJsonEvent(text, root, errors));
        KYVFUZZ_CHECK(root.isObject() && root["ID"].isUInt64());
    }
    return 0;
}
