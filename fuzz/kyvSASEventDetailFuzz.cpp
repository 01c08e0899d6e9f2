// Any bytes as the storage library's event detail: category and severity
// from their tables, the description the bytes up to the first NUL of its
// 128, and ids only of the widths the argument tables give, all ones where
// the event or its argument type carries none.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvSASEventDetail.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kyvSASEventFields fields = kyvDecodeEventDetail(data, size);
    const KYV_SAS_EVENT_DETAIL& detail = fields.detail;
    constexpr std::uint32_t kNone = KYV_SAS_EVENT_DETAIL::kNoId;

    static const std::set<std::string> categories = {
        "",          "LD_EVENT",   "PD_EVENT",          "ENCLOSURE_EVENT", "BBU_EVENT",
        "SAS_EVENT", "CTRL_EVENT", "CONFIG_CHNG_EVENT", "CLUSTER_EVENT",   "ALL_EVENT"};
    KYVFUZZ_CHECK(categories.count(detail.eventLocale) == 1);
    KYVFUZZ_CHECK(detail.eventLocale == kyvEventCategory(fields.locale, detail.eventCode));
    KYVFUZZ_CHECK(detail.severity <= 7);

    KYVFUZZ_CHECK(detail.description.size() <= 128);
    KYVFUZZ_CHECK(detail.description.find('\0') == std::string::npos);
    std::size_t descriptionAt = 12 + 128;
    for (std::size_t i = 0; i < detail.description.size(); ++i)
    {
        KYVFUZZ_CHECK(descriptionAt + i < size && data[descriptionAt + i] == std::uint8_t(detail.description[i]));
    }
    bool ended = detail.description.size() == 128 || descriptionAt + detail.description.size() >= size ||
                 data[descriptionAt + detail.description.size()] == 0;
    KYVFUZZ_CHECK(ended);

    bool drive = detail.eventLocale == "PD_EVENT";
    bool volume = detail.eventLocale == "LD_EVENT";
    if (drive && fields.argTypeKnown)
    {
        KYVFUZZ_CHECK(fields.deviceId <= 0xFFFF && detail.enclIndex <= 0xFFFF && detail.slotNumber <= 0xFF);
    }
    else
    {
        KYVFUZZ_CHECK(fields.deviceId == kNone && detail.enclIndex == kNone && detail.slotNumber == kNone);
    }
    KYVFUZZ_CHECK(volume && fields.argTypeKnown ? detail.ldTargetId <= 0xFFFF : detail.ldTargetId == kNone);
    KYVFUZZ_CHECK(fields.argTypeKnown ? (drive || volume) : detail.newState == 0);
    KYVFUZZ_CHECK(detail.pdSerialNumber ==
                  (drive || volume || detail.eventLocale == "CTRL_EVENT" ? "NotAvailable" : ""));
    KYVFUZZ_CHECK(detail.ctrlSerialNumber.empty());
    return 0;
}
