#pragma once

// Storage controllers and a controller factory that write down every call
// made to them, with results a test scripts. A test registers its factories
// itself; one that wants only its own empties the registry first
// (clearStorageFactories()).

#include "resources/storage/IkyvStorageController.h"
#include "resources/storage/IkyvStorageControllerFactory.h"
#include "resources/storage/kyvDiskInfo.h"
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/kyvStorageControllerInfo.h"
#include "resources/storage/kyvStorageEnclosureInfo.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kyvtest
{

// The calls of every fake, in the order they were made, as "name.operation".
class FakeStorageJournal
{
public:
    void note(const std::string& call)
    {
        // The lock is needed because a manager's thread may note calls while the test's own thread
        // reads them.
        std::lock_guard<std::mutex> guard(mutex);
        calls.push_back(call);
    }
    // Returns a copy made under the lock, so a test can walk it while further calls are still
    // being noted.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return calls;
    }
    // Compares whole strings: "a.poll" counts neither "ab.poll" nor "a.pollDevices". A call that
    // was not made gives 0.
    int count(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(mutex);
        int found = 0;
        for (const std::string& one : calls)
        {
            found += one == call ? 1 : 0;
        }
        return found;
    }

private:
    std::mutex mutex;
    std::vector<std::string> calls;
};

class FakeStorageController : public IkyvStorageController
{
public:
    // `destroyed` counts the deletions of every fake that shares it.
    FakeStorageController(std::string controllerName, FakeStorageJournal& callJournal, std::atomic<int>& destroyed)
        : name(std::move(controllerName)), journal(callJournal), destructions(destroyed)
    {
    }
    ~FakeStorageController() override
    {
        // Noted before the counter rises, so a test that waits for the count finds the entry
        // already in the journal.
        journal.note(name + ".deleted");
        destructions.fetch_add(1);
    }

    // Each step hands out its scripted records, also when it then fails.
    int discoverInventory(kyvStorageControllerInfo& out) override
    {
        out = record;
        return noted("discoverInventory", inventoryResult);
    }
    int discoverPhysicalDiskInventory(std::vector<kyvDiskInfo>& out) override
    {
        out = drives;
        return noted("discoverPhysicalDiskInventory", drivesResult);
    }
    int discoverLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out) override
    {
        out = volumes;
        return noted("discoverLogicalDiskInventory", volumesResult);
    }
    int discoverStorageEnclosureInventory(std::vector<kyvStorageEnclosureInfo>& out) override
    {
        out = enclosures;
        return noted("discoverStorageEnclosureInventory", enclosuresResult);
    }
    bool isMatchingController(unsigned, unsigned, char*, char*) override
    {
        return noted("isMatchingController", matches);
    }
    // Succeeds until the controller is marked removed and fails from then on; disableEvents()
    // answers by the same rule.
    bool enableEvents() override { return noted("enableEvents", !isRemoved()); }
    bool isEventsEnabled() override
    {
        // The hook runs before the call is noted, so whatever it journals stands ahead of
        // "isEventsEnabled".
        if (onEventsEnabled)
        {
            onEventsEnabled();
        }
        return noted("isEventsEnabled", eventsEnabled);
    }
    bool disableEvents() override { return noted("disableEvents", !isRemoved()); }
    void poll() override { journal.note(name + ".poll"); }
    void processDeviceRemoval() override
    {
        // Dropping the reference comes last because it can be the final one and delete this
        // object; no member may be touched after it.
        journal.note(name + ".processDeviceRemoval");
        markRemoved();
        dropReference();
    }
    void processDeviceAddition(IkyvStorageController*) override { journal.note(name + ".processDeviceAddition"); }

    const std::string name;
    // Scripted results.
    int inventoryResult = 0;
    int drivesResult = 0;
    int volumesResult = 0;
    int enclosuresResult = 0;
    bool matches = false;
    bool eventsEnabled = true;
    // Run first by isEventsEnabled, when set.
    std::function<void()> onEventsEnabled;
    // Scripted records.
    kyvStorageControllerInfo record;
    std::vector<kyvDiskInfo> drives;
    std::vector<kyvLogicalDiskInfo> volumes;
    std::vector<kyvStorageEnclosureInfo> enclosures;

private:
    // Notes the operation and passes the result through unchanged, so an override can do both in
    // its return statement, for int and bool alike.
    template <class Result> Result noted(const char* operation, Result result)
    {
        journal.note(name + "." + operation);
        return result;
    }

    // Held by reference and used by the destructor, so the journal and the counter must outlive
    // the controller.
    FakeStorageJournal& journal;
    std::atomic<int>& destructions;
};

class FakeStorageFactory : public IkyvStorageControllerFactory
{
public:
    FakeStorageFactory(std::string factoryName, FakeStorageJournal& callJournal)
        : name(std::move(factoryName)), journal(callJournal)
    {
    }
    // Harmless after shutdownFactory() or deleteControllers(), since the list is then already
    // empty.
    ~FakeStorageFactory() { releaseControllers(); }
    FakeStorageFactory(const FakeStorageFactory&) = delete;
    FakeStorageFactory& operator=(const FakeStorageFactory&) = delete;

    // The list takes over the controller's first reference.
    void addController(FakeStorageController* controller)
    {
        std::lock_guard<std::mutex> guard(mutex);
        controllers.push_back(controller);
    }

    bool initialize(ISubject* given) override
    {
        journal.note(name + ".initialize");
        subject.store(given);
        return initializeResult;
    }
    int discoverControllers(std::vector<IkyvStorageController*>& out) override
    {
        journal.note(name + ".discoverControllers");
        // Runs before the list is read and without the mutex held, so the hook may call
        // addController() and have the new controller handed out by this same discovery.
        if (onDiscover)
        {
            onDiscover();
        }
        // Appends to what the caller passed in, whereas getControllers() empties the vector first.
        handOut(out);
        return discoverResult;
    }
    void getControllers(unsigned char familyMask, std::vector<IkyvStorageController*>& out) override
    {
        journal.note(name + ".getControllers(" + std::to_string(familyMask) + ")");
        out.clear();
        handOut(out);
    }
    void shutdownFactory() override
    {
        journal.note(name + ".shutdownFactory");
        // At this point the list still holds its references, so the hook sees the controllers
        // before they are released.
        if (onShutdown)
        {
            onShutdown();
        }
        releaseControllers();
    }
    void poll() override { journal.note(name + ".poll"); }
    void deleteControllers(unsigned char familyMask) override
    {
        // The mask is written down but selects nothing: the whole list is released for any value.
        // A mask of 1 is noted as "deleteControllers(1)".
        journal.note(name + ".deleteControllers(" + std::to_string(familyMask) + ")");
        releaseControllers();
    }
    std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() override { return models; }

    // Drops the list's references.
    void releaseControllers()
    {
        // The list is swapped out under the lock and the references are dropped outside it,
        // because a drop can run a controller's destructor. A second call finds an empty list and
        // does nothing.
        std::vector<FakeStorageController*> released;
        {
            std::lock_guard<std::mutex> guard(mutex);
            released.swap(controllers);
        }
        for (FakeStorageController* controller : released)
        {
            controller->dropReference();
        }
    }

    const std::string name;
    // Scripted results and hooks, set before the manager's thread starts.
    bool initializeResult = true;
    int discoverResult = 0;
    std::function<void()> onDiscover;
    std::function<void()> onShutdown;
    std::vector<std::tuple<unsigned int, unsigned int>> models;
    // What initialize() was given.
    std::atomic<ISubject*> subject{nullptr};

private:
    void handOut(std::vector<IkyvStorageController*>& out)
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (FakeStorageController* controller : controllers)
        {
            // Taken under the lock, while the list's own reference still keeps the controller
            // alive; releaseControllers() cannot slip in between.
            controller->takeReference();
            out.push_back(controller);
        }
    }

    FakeStorageJournal& journal;
    std::mutex mutex;
    std::vector<FakeStorageController*> controllers;
};

// Returns the registry's own list, not a copy, so changes made through it change what is
// registered.
inline std::vector<IkyvStorageControllerFactory*>& storageFactories()
{
    return kyvRegistryManager<IkyvStorageControllerFactory*>::_registryList();
}

// Leaves the factory registry empty, so only the test's own factories count.
inline void clearStorageFactories()
{
    storageFactories().clear();
}

inline void registerStorageFactory(IkyvStorageControllerFactory* factory)
{
    // Constructing the object does the registering. It ends with this function, and the factory
    // must stay alive for as long as it is listed.
    kyvRegistryManager<IkyvStorageControllerFactory*> registration(factory);
}

} // namespace kyvtest
