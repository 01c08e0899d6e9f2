#pragma once

#include "core/kyvFactory.h"
#include "core/kyvResourceManager.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace kyvtest
{

// A resource manager whose answers a test sets: readiness, the JSON lists
// (by type code for getInventoryJsonObject2, code -1 for
// getInventoryJsonObject), and an optional gate that holds the push thread
// inside getInventoryJsonObject until the test opens it.
class ScriptedManager : public kyvResourceManager
{
public:
    void cacheBuild() override {}
    void stopResourceManagerJob() override {}
    void init() override {}
    void startInventory() override {}

    // Counts as one build of the document; holds in the gate when it is
    // closed, then takes the manager's own lock for the copy.
    int getInventoryJsonObject(std::vector<Json::Value>& list) override
    {
        builds.fetch_add(1);
        passGate();
        std::lock_guard<std::mutex> own(ownLock);
        return serve(-1, list);
    }
    int getInventoryJsonObject2(int type, std::vector<Json::Value>& list) override { return serve(type, list); }
    bool isRunning() override { return true; }
    bool isInventoryReady(int iteration) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        iterations.push_back(iteration);
        if (iteration == 8 && !ready.load())
        {
            pushRequested = true;
        }
        return ready.load();
    }

    void setList(int type, std::vector<Json::Value> list)
    {
        std::lock_guard<std::mutex> guard(mutex);
        lists[type] = std::move(list);
    }
    std::vector<int> askedIterations()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return iterations;
    }
    bool wasPushRequested()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return pushRequested;
    }

    // Makes the next getInventoryJsonObject wait in the gate.
    void closeGate()
    {
        std::lock_guard<std::mutex> guard(mutex);
        gateClosed = true;
        inGate = false;
    }
    // Waits until the push thread is held in the gate.
    void waitInGate()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return inGate; });
    }
    void openGate()
    {
        std::lock_guard<std::mutex> guard(mutex);
        gateClosed = false;
        changed.notify_all();
    }

    std::atomic<bool> ready{false};
    std::atomic<int> builds{0};
    // The lock a real manager holds for its whole cache build.
    std::mutex ownLock;

private:
    int serve(int type, std::vector<Json::Value>& list)
    {
        std::lock_guard<std::mutex> guard(mutex);
        auto found = lists.find(type);
        if (found != lists.end())
        {
            list = found->second;
        }
        return 0;
    }
    void passGate()
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!gateClosed)
        {
            return;
        }
        inGate = true;
        changed.notify_all();
        changed.wait(lock, [this] { return !gateClosed; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, std::vector<Json::Value>> lists;
    std::vector<int> iterations;
    bool pushRequested = false;
    bool gateClosed = false;
    bool inGate = false;
};

// Puts scripted managers in place of the five for the life of a test.
struct ScriptedManagers
{
    ScriptedManagers()
    {
        for (int type = 0; type < 5; ++type)
        {
            kyvFactory::setInstance(type, &managers[type]);
        }
    }
    ~ScriptedManagers()
    {
        for (int type = 0; type < 5; ++type)
        {
            kyvFactory::setInstance(type, nullptr);
        }
    }
    ScriptedManager& operator[](int type) { return managers[type]; }
    void setAllReady(bool value)
    {
        for (ScriptedManager& manager : managers)
        {
            manager.ready.store(value);
        }
    }

    ScriptedManager managers[5];
};

} // namespace kyvtest
