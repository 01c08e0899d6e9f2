/*
 * Detects link changes between builds and turns differences of state and health between two builds
 * into events. checkLinkState only answers whether a link status differs from the recorded one and
 * leaves the records alone; the events come from compareStatusAndGenerateEvent, which cacheBuild
 * calls once new records are in place. _NICInfo is shared under mlock, also with getHealthOfIntf
 * and updateStateAndHealth. The comparison takes mlock before prevInventoryLock, an order other
 * code must keep to avoid a deadlock.
 */
#include "resources/nic/NICResourceManager.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"
#include "common/kyvUtils.h"
#include "core/kyvEventHandler.h"
#include "platform/kyvNetworkCommands.h"
#include "resources/nic/NICPhysicalAdapter.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <utility>

namespace
{
constexpr const char kTag[] = "NIC_RM";

void logPollError(int error)
{
    KYV_LOG_ERROR(kTag, "Error occurred in checking link state information : %s",
                  kyvUtils::getErrorDescription(error).c_str());
}
} // namespace

// Both output arguments are written only on the way to returning true; otherwise they keep the
// caller's values.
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
        // Stays negative, and so raises nothing, unless the call below sets it.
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
    // The raised id also picks the description, unlike in a test event: 1384 gives the text about
    // the lost connectivity.
    Json::Value variableData = getVariableData(record, eventId);
    return kyvEvent(eventId, std::move(phyLoc), "NICEVENT", serviceEvent, kyvUtils().getTime(), "Not Available",
                    variableData, "KYV");
}

bool NICResourceManager::checkLinkState()
{
    KYV_LOG_DEBUG(kTag, "Getting list of interfaces");
    const std::string scratch = kyvHostPath(kyvNicListFile);
    // The command appends: lines left by an interrupted run would be taken
    // for this poll's.
    std::remove(scratch.c_str());
    // Successful calls do not reset errno, so without this the log could name an older, unrelated
    // error.
    errno = 0;
    if (!runsClean(kyvNicLinkPollCommand()))
    {
        // Logged before the removal, which may itself change errno.
        logPollError(errno);
        std::remove(scratch.c_str());
        return false;
    }
    std::ifstream file(scratch);
    if (!file)
    {
        logPollError(errno);
        std::remove(scratch.c_str());
        return false;
    }
    bool changed = false;
    std::string line;
    // The header and the rule under it come first.
    for (int lineNumber = 1; !changed && std::getline(file, line); ++lineNumber)
    {
        std::string intfName;
        std::string linkStatus;
        if (lineNumber <= 2 || !kyvNicPollLine(line, intfName, linkStatus))
        {
            continue;
        }
        // Taken for one line at a time, after the command has finished, so a slow listing does not
        // hold up other users of the lock.
        std::lock_guard<std::mutex> guard(locks.mlock);
        for (PhyAdapterInventory& record : _NICInfo)
        {
            // An interface that has no record, or a record missing from the listing, does not
            // count as a change here.
            if (record.getIntfName() == intfName && record.getLinkStatus() != linkStatus)
            {
                changed = true;
                break;
            }
        }
    }
    file.close();
    std::remove(scratch.c_str());
    KYV_LOG_DEBUG(kTag, "%s", changed ? "Found a status change" : "No status change");
    return changed;
}

void NICResourceManager::compareStatusAndGenerateEvent()
{
    // Held until the last event is delivered. The mutex is not recursive, so the caller must not
    // hold it and nothing called below may take it.
    std::lock_guard<std::mutex> cacheGuard(locks.mlock);
    KYV_LOG_DEBUG(kTag, "Entry compare size of current inventory %d, size of prev inventory %d",
                  static_cast<int>(_NICInfo.size()), static_cast<int>(_prevNICInfo.size()));
    // After a failed listing this loop has nothing to do. If build 1 finds vmnic0, build 2 fails
    // and build 3 finds it again, build 3 is compared with build 1, because backupInventory skips
    // the empty list.
    for (PhyAdapterInventory& current : _NICInfo)
    {
        // Each delivery waits for the RMC; meanwhile the push thread gets
        // the previous inventory or waits for this lock.
        std::lock_guard<std::mutex> prevGuard(locks.prevInventoryLock);
        int eventId = 0;
        bool serviceEvent = false;
        if (changeEvent(current, _prevNICInfo, eventId, serviceEvent))
        {
            generateEvent(eventId, current.getPhyLocation(), serviceEvent, current);
        }
    }
}

void NICResourceManager::generateEvent(int eventId, std::string phyLoc, bool serviceEvent, PhyAdapterInventory record)
{
    kyvEventHandler().generateEvent(buildEvent(eventId, std::move(phyLoc), serviceEvent, std::move(record)));
}

std::vector<std::string> NICResourceManager::getHealthOfIntf(std::string intfName)
{
    std::lock_guard<std::mutex> guard(locks.mlock);
    for (PhyAdapterInventory& record : _NICInfo)
    {
        if (record.getIntfName() == intfName)
        {
            // State first, then health, both copied under one lock so that they belong together.
            return {record.getState(), record.getHealth()};
        }
    }
    return {};
}

void NICResourceManager::updateStateAndHealth(std::string intfName, std::string state, std::string health)
{
    std::lock_guard<std::mutex> guard(locks.mlock);
    for (PhyAdapterInventory& record : _NICInfo)
    {
        if (record.getIntfName() == intfName)
        {
            record.setState(std::move(state));
            record.setHealth(std::move(health));
            // Shows the new values in the inventory at once. They last until the next build, which
            // discovers the records anew but first takes these values as the base of its
            // comparison.
            getInstance()->createJsonStringUsingJsonCpp();
            return;
        }
    }
}
