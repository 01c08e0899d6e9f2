#include "resources/nic/NICResourceManager.h"

#include "common/kyvUtils.h"
#include "resources/nic/NICPhysicalAdapter.h"

#include <utility>

bool NICResourceManager::changeEvent(PhyAdapterInventory current, const std::vector<PhyAdapterInventory>& previous,
                                     int& eventId, bool& serviceEvent)
{
    std::string name = current.getIntfName();
    for (const PhyAdapterInventory& candidate : previous)
    {
        if (candidate.getIntfName() != name)
        {
            continue;
        }
        // Only the first record of the name counts. Its other getters are
        // not constant, hence the copy.
        PhyAdapterInventory before = candidate;
        if (current.getState() == before.getState() && current.getHealth() == before.getHealth())
        {
            return false;
        }
        int condition = -1;
        NICPhysicalAdapter adapter;
        adapter.fetchNICAdapterCondition(current.getState(), current.getHealth(), before.getState(), before.getHealth(),
                                         name, condition);
        if (condition <= 0)
        {
            return false;
        }
        adapter.setEventAttributes(condition, eventId, serviceEvent);
        return true;
    }
    // A new interface raises nothing.
    return false;
}

kyvEvent NICResourceManager::buildEvent(int eventId, std::string phyLoc, bool serviceEvent, PhyAdapterInventory record)
{
    Json::Value variableData = getVariableData(record, eventId);
    return kyvEvent(eventId, std::move(phyLoc), "NICEVENT", serviceEvent, kyvUtils().getTime(), "Not Available",
                    variableData, "KYV");
}
