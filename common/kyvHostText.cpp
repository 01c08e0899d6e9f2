/*
 * Shortens over-long host text in place and warns once per field name, using a mutex-guarded set
 * that remembers which names have already been reported.
 */
#include "common/kyvHostText.h"

#include "common/kyvLog.h"

#include <mutex>
#include <set>

namespace
{
constexpr const char kTag[] = "KYV_UTILS";

std::mutex warnedMutex;
std::set<std::string> warnedFields;

bool firstCutOf(const char* field)
{
    std::lock_guard<std::mutex> lock(warnedMutex);
    return warnedFields.insert(field).second;
}
} // namespace

bool kyvBoundHostText(std::string& text, const char* field)
{
    if (text.size() <= KYV_HOST_TEXT_MAX)
    {
        return false;
    }
    if (firstCutOf(field))
    {
        // Logged ahead of the resize, so the message still shows the original length.
        KYV_LOG_WARNING(kTag, "%s of %zu characters cut to %zu.", field, text.size(), KYV_HOST_TEXT_MAX);
    }
    text.resize(KYV_HOST_TEXT_MAX);
    return true;
}
