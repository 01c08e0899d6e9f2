#include "resources/storage/SASResourceManager.h"

#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"

#include <utility>

namespace
{
constexpr const char kModule[] = "SASHBA";
constexpr const char kPartNumber[] = "NotAvailable";
} // namespace

kyvEvent SASResourceManager::buildEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                                        const kyvInventoryBase& item)
{
    Json::Value variableData = item.getVariableData();
    return kyvEvent(eventId, std::move(physicalLocation), kModule, isServiceEvent, kyvUtils().getTime(), kPartNumber,
                    std::move(variableData), "KYV");
}

kyvEvent SASResourceManager::buildEvent(int eventId, bool isServiceEvent, const kyvInventoryBase& item)
{
    Json::Value variableData = item.getVariableData();
    return kyvEvent(eventId, kModule, isServiceEvent, kyvUtils().getTime(), std::move(variableData), "KYV");
}

bool SASResourceManager::generateEvent(int eventId, std::string physicalLocation, bool isServiceEvent,
                                       const kyvInventoryBase& item)
{
    return kyvEventHandler().generateEvent(buildEvent(eventId, std::move(physicalLocation), isServiceEvent, item));
}

bool SASResourceManager::generateEvent(int eventId, bool isServiceEvent, const kyvInventoryBase& item)
{
    return kyvEventHandler().generateEvent(buildEvent(eventId, isServiceEvent, item));
}
