#pragma once

#include "core/kyvFactory.h"
#include "core/kyvResourceManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace kyvtest
{

// The order in which things happened to the five managers.
class CallLog
{
public:
    void record(int type)
    {
        std::lock_guard<std::mutex> lock(mutex);
        types.push_back(type);
    }
    std::vector<int> order()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return types;
    }

private:
    std::mutex mutex;
    std::vector<int> types;
};

// A manager whose init() runs until it is told to stop, as a real one's
// does, and which records each stop request. isRunning() answers what the
// test sets.
class RecordingManager : public kyvResourceManager
{
public:
    void cacheBuild() override {}
    void startInventory() override {}
    int getInventoryJsonObject(std::vector<Json::Value>&) override { return 0; }
    bool isInventoryReady(int) override { return true; }
    bool isRunning() override { return running.load(); }

    void init() override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++inits;
        changed.notify_all();
        changed.wait(lock, [this] { return stopRequested; });
    }
    void stopResourceManagerJob() override
    {
        if (stops != nullptr)
        {
            stops->record(type);
        }
        std::lock_guard<std::mutex> lock(mutex);
        stopRequested = true;
        changed.notify_all();
    }

    // Waits (ten seconds at most) until init() runs.
    bool waitInit()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [this] { return inits > 0; });
    }
    int initCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return inits;
    }

    int type = -1;
    CallLog* stops = nullptr;
    std::atomic<bool> running{false};

private:
    std::mutex mutex;
    std::condition_variable changed;
    int inits = 0;
    bool stopRequested = false;
};

// Puts recording managers in place of the five for the life of a test.
struct RecordingManagers
{
    RecordingManagers()
    {
        for (int type = 0; type < 5; ++type)
        {
            managers[type].type = type;
            managers[type].stops = &stops;
            kyvFactory::setInstance(type, &managers[type]);
        }
    }
    ~RecordingManagers()
    {
        for (int type = 0; type < 5; ++type)
        {
            kyvFactory::setInstance(type, nullptr);
        }
    }
    RecordingManager& operator[](int type) { return managers[type]; }

    RecordingManager managers[5];
    CallLog stops;
};

// The name of the configuration file the test program runs with ("" for
// the harness's default), so one source can serve several configurations.
inline std::string configurationName()
{
    const char* path = std::getenv("KYV_TEST_CONF");
    if (path == nullptr)
    {
        return "";
    }
    std::string text(path);
    std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The cases of a table that are meant for this program's configuration.
template <typename Case, std::size_t N> std::vector<Case> casesForThisConfiguration(const Case (&cases)[N])
{
    std::vector<Case> chosen;
    for (const Case& c : cases)
    {
        if (configurationName() == c.configuration)
        {
            chosen.push_back(c);
        }
    }
    return chosen;
}

} // namespace kyvtest
