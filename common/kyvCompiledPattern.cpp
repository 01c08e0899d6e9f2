/*
 * Keeps one compiled regular expression per pattern text in a process-wide table, so repeated
 * requests share a single compilation.
 */
#include "common/kyvCompiledPattern.h"

#include "common/kyvMutexLocker.h"
#include "common/kyvRegexText.h"

#include <map>
#include <memory>
#include <mutex>

namespace
{
std::mutex patternsMutex;

// Never destroyed: a thread may still match while the process ends.
std::map<std::string, std::unique_ptr<kyvCompiledPattern>>& patterns()
{
    static auto* compiled = new std::map<std::string, std::unique_ptr<kyvCompiledPattern>>();
    return *compiled;
}
} // namespace

const kyvCompiledPattern& kyvCompilePattern(const std::string& pattern)
{
    // Held through regcomp too, so threads asking for the same new pattern neither compile it
    // twice nor see it half filled.
    kyvMutexLocker<std::mutex> lock(patternsMutex);
    std::unique_ptr<kyvCompiledPattern>& entry = patterns()[pattern];
    if (!entry)
    {
        entry.reset(new kyvCompiledPattern());
        entry->status = regcomp(&entry->regex, pattern.c_str(), REG_EXTENDED);
        if (entry->status != 0)
        {
            entry->errorText = kyvRegexErrorText(entry->status, &entry->regex);
        }
    }
    // The entry has its own heap block, so later insertions do not move it.
    return *entry;
}
