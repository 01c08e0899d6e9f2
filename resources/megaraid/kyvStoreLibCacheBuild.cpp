// The cache build of kyvStoreLibInterface: the three caches rebuilt one
// build at a time, whole or by the scope an event names.
#include "common/kyvLog.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

namespace
{
constexpr const char kTag[] = "LSI_INTERF";
} // namespace

void kyvStoreLibInterface::cacheBuild(std::string scope)
{
    KYV_LOG_DEBUG(kTag, "kyvStoreLibInterface::cacheBuild()");
    if (initializeMRsuccessful.load() == 0)
    {
        KYV_LOG_DEBUG(kTag, "MR library was not initialized hence cancelling cache build");
        return;
    }
    {
        std::lock_guard<std::mutex> guard(cache_lock);
        bool all = scope == "All" || scope == "ALL_EVENT";
        if (all || scope == "CTRL_EVENT")
        {
            buildControllerInfo();
        }
        if (all || scope == "PD_EVENT")
        {
            buildPDInfo();
        }
        if (all || scope == "LD_EVENT")
        {
            buildLDInfo();
        }
    }
    KYV_LOG_DEBUG(kTag, "kyvStoreLibInterface::cacheBuild() complete");
}
