#include "kyvMegaRAIDTestHost.h"

#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// The MegaRAID factory over the stand-in library: its passes, its place in
// the registry, and the retirement of controllers beside the event
// registration and callbacks at work.
namespace
{
using mrtest::factory;
using mrtest::registrations;
using mrtest::unregistrations;
using Controllers = std::vector<IkyvStorageController*>;

kyvMegaRAIDController* megaRAID(IkyvStorageController* controller)
{
    return static_cast<kyvMegaRAIDController*>(controller);
}

mrtest::Controller named(unsigned id, const std::string& serial)
{
    mrtest::Controller c;
    c.id = id;
    c.serial = serial;
    return c;
}

void release(Controllers& controllers)
{
    for (IkyvStorageController* controller : controllers)
    {
        controller->dropReference();
    }
    controllers.clear();
}

// One rebuild as the storage manager runs it: the pass, then each
// controller's record and events; the references dropped.
void managerRebuild()
{
    Controllers out;
    ASSERT_EQ(factory()->discoverControllers(out), 0);
    for (IkyvStorageController* controller : out)
    {
        kyvStorageControllerInfo record;
        EXPECT_EQ(controller->discoverInventory(record), 0);
        controller->enableEvents();
    }
    release(out);
}

// The I/O-loading table is refreshed from the library's controller list;
// on this server each refresh names every controller that is not a 9560.
int ioLoadingLines()
{
    return kyvtest::logCount("during I/O loading table updation.");
}

struct PassCase
{
    const char* name;
    std::vector<std::vector<std::string>> passes; // the serial numbers listed at each pass
    std::vector<std::string> finally;             // the controllers after the last pass
    int created;                                  // objects made over all passes
    int existing;                                 // "Controller instance exists in inventory." lines
    int ioLoadingLines;                           // each refresh names every listed controller
};

void PrintTo(const PassCase& item, std::ostream* out)
{
    *out << item.name;
}

const PassCase kPasses[] = {
    {"FirstPass", {{"SKA", "SKB"}}, {"SKA", "SKB"}, 2, 0, 2},
    {"SameControllersAgain", {{"SKA", "SKB"}, {"SKA", "SKB"}}, {"SKA", "SKB"}, 2, 2, 2},
    {"AThirdAdded", {{"SKA", "SKB"}, {"SKA", "SKB", "SKC"}}, {"SKA", "SKB", "SKC"}, 3, 2, 2 + 3},
    {"SerialsDifferingInCase", {{"ska"}, {"SKA"}}, {"SKA"}, 2, 0, 1 + 1},
    // Kept as it is: equal serial numbers collapse into the first object.
    {"TwoEqualSerials", {{"SKA", "SKA"}, {"SKA", "SKA"}}, {"SKA"}, 2, 2, 2},
    // A controller that gives no serial number (its commands failed) is
    // neither made nor matched; a named one that gives none is swept.
    {"NoSerialNumber", {{"SKA", ""}, {"", "SKA"}, {"", ""}}, {}, 1, 1, 2},
    {"AllGone", {{"SKA"}, {}}, {}, 1, 0, 1},
};

class MegaRAIDFactoryPasses : public ::testing::TestWithParam<PassCase>
{
};

TEST_P(MegaRAIDFactoryPasses, KeepOneObjectPerControllerAndHandThemOut)
{
    const PassCase& c = GetParam();
    mrtest::writeServer();
    std::map<std::string, IkyvStorageController*> seen; // by serial, from the first pass that had it
    std::vector<IkyvStorageController*> made;
    Controllers held;
    Controllers out;
    for (std::size_t pass = 0; pass < c.passes.size(); ++pass)
    {
        std::vector<mrtest::Controller> listed;
        for (std::size_t i = 0; i < c.passes[pass].size(); ++i)
        {
            listed.push_back(named(static_cast<unsigned>(i), c.passes[pass][i]));
        }
        mrtest::writeLibrary(listed);
        if (pass > 0)
        {
            mrtest::rebuildCache();
        }
        release(out);
        ASSERT_EQ(factory()->discoverControllers(out), 0) << pass;
        for (IkyvStorageController* controller : out)
        {
            if (std::find(made.begin(), made.end(), controller) == made.end())
            {
                made.push_back(controller);
                controller->takeReference(); // kept alive to the end to tell objects apart
                held.push_back(controller);
            }
            seen.emplace(megaRAID(controller)->getDeviceName(), controller);
        }
    }
    EXPECT_EQ(static_cast<int>(made.size()), c.created);
    ASSERT_EQ(out.size(), c.finally.size());
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        EXPECT_EQ(megaRAID(out[i])->getDeviceName(), c.finally[i]);
        EXPECT_EQ(out[i], seen[c.finally[i]]) << "the object of the first pass that listed it";
        EXPECT_EQ(megaRAID(out[i])->getCtrlId(), i);
        EXPECT_FALSE(out[i]->isRemoved());
        EXPECT_EQ(out[i]->references(), 3) << "the list's, the caller's and the test's";
    }
    for (IkyvStorageController* controller : held)
    {
        bool listedNow = std::find(out.begin(), out.end(), controller) != out.end();
        EXPECT_EQ(controller->isRemoved(), !listedNow);
        EXPECT_EQ(controller->references(), listedNow ? 3 : 1);
    }
    EXPECT_EQ(kyvtest::logCount("First inventory build"), 1);
    EXPECT_EQ(kyvtest::logCount("Controller instance exists in inventory."), c.existing);
    EXPECT_EQ(ioLoadingLines(), c.ioLoadingLines);
    EXPECT_TRUE(kyvtest::logContains("size of _controllerList is " + std::to_string(c.finally.size())));
    factory()->shutdownFactory();
    release(out);
    release(held);
}

INSTANTIATE_TEST_SUITE_P(Lists, MegaRAIDFactoryPasses, ::testing::ValuesIn(kPasses),
                         [](const ::testing::TestParamInfo<PassCase>& param) { return param.param.name; });

TEST(MegaRAIDFactory, IsRegisteredOnceWithItsSixModels)
{
    std::vector<IkyvStorageControllerFactory*>& registry =
        kyvRegistryManager<IkyvStorageControllerFactory*>::_registryList();
    EXPECT_EQ(std::count(registry.begin(), registry.end(), factory()), 1);
    kyvRegistryManager<IkyvStorageControllerFactory*> again(factory());
    EXPECT_EQ(std::count(registry.begin(), registry.end(), factory()), 1);

    const std::vector<std::tuple<unsigned, unsigned>> models = {
        {0x005D1000u, 0x93631000u}, {0x005D1000u, 0x9A631000u}, {0x005D1000u, 0u},
        {0x10E21000u, 0x40101000u}, {0x10E21000u, 0x40001000u}, {0x10E21000u, 0u},
    };
    EXPECT_EQ(factory()->getSupportedControllerModels(), models);
    EXPECT_EQ(factory()->getSupportedControllerModels(), models);
}

TEST(MegaRAIDFactory, HandsOutItsControllersWithAReferenceEach)
{
    mrtest::writeLibrary({named(0, "SKA"), named(1, "SKB")});
    Controllers out;
    ASSERT_EQ(factory()->discoverControllers(out), 0);
    Controllers again{out[0]};
    factory()->getControllers(again);
    EXPECT_EQ(again, out);
    EXPECT_EQ(out[0]->references(), 3);
    factory()->shutdownFactory();
    release(again);
    release(out);
}

TEST(MegaRAIDRemoval, TheSecondOfTwoWithdrawsTheRegistration)
{
    mrtest::writeLibrary({named(0, "SKA"), named(1, "SKB")});
    managerRebuild();
    ASSERT_TRUE(kyvMegaRAIDController::isAENRegistered.load());
    EXPECT_EQ(registrations(), 1);

    // The first gone: the registration is made again for the one left.
    mrtest::writeLibrary({named(0, "SKA")});
    mrtest::rebuildCache();
    managerRebuild();
    EXPECT_TRUE(kyvMegaRAIDController::isAENRegistered.load());
    EXPECT_EQ(unregistrations(), 1);
    EXPECT_EQ(registrations(), 2);
    EXPECT_TRUE(kyvtest::logContains("AEN Registration successful for [1] LSI MR controllers."));
    EXPECT_FALSE(kyvtest::logContains("No more LSI MegaRAID controllers remaining."));

    mrtest::writeLibrary({});
    mrtest::rebuildCache();
    Controllers out;
    ASSERT_EQ(factory()->discoverControllers(out), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(kyvMegaRAIDController::isAENRegistered.load());
    EXPECT_EQ(unregistrations(), 2);
    EXPECT_EQ(registrations(), 2);
    EXPECT_EQ(kyvtest::logCount("Unregistering AEN for all LSI MegaRAID controllers."), 1);
    EXPECT_EQ(kyvtest::logCount("No more LSI MegaRAID controllers remaining."), 1);
}

TEST(MegaRAIDRemoval, AtShutdownWithdrawsTheRegistration)
{
    mrtest::writeLibrary({named(0, "SKA"), named(1, "SKB")});
    managerRebuild();
    Controllers out;
    factory()->getControllers(out);
    ASSERT_EQ(out.size(), 2u);
    factory()->shutdownFactory();
    EXPECT_TRUE(kyvtest::logContains("Shutting down MegaRAID controllers factory."));
    EXPECT_EQ(unregistrations(), 1);
    EXPECT_FALSE(kyvMegaRAIDController::isAENRegistered.load());
    for (IkyvStorageController* controller : out)
    {
        EXPECT_TRUE(controller->isRemoved());
        EXPECT_EQ(controller->references(), 1);
    }
    Controllers none;
    factory()->getControllers(none);
    EXPECT_TRUE(none.empty());
    release(out);
}

// A dispatch that holds the event until the test lets it go, then asks the
// factory for its controllers as the event dispatch does.
struct Held
{
    std::atomic<bool> inside{false};
    std::atomic<bool> open{false};
    std::atomic<bool> left{false};
};

Held& held()
{
    static Held instance;
    return instance;
}

void holdingDispatch(KYV_SAS_EVENT_DETAIL* detail)
{
    held().inside = true;
    while (!held().open.load())
    {
        std::this_thread::yield();
    }
    Controllers controllers;
    factory()->getControllers(controllers);
    release(controllers);
    kyvMegaRAIDController::handleEvent(detail);
    held().left = true;
}

TEST(MegaRAIDRemoval, DuringACallbackReturnsAfterItWithoutDeadlock)
{
    mrtest::writeLibrary({named(0, "SKA")});
    managerRebuild();
    ASSERT_EQ(kyvSASLSIEvent::_kyvSASFunc.load(), &kyvMegaRAIDController::handleEvent);
    kyvSASLSIEvent::_kyvSASFunc = &holdingDispatch;
    mrtest::injectEvent(0);
    ASSERT_TRUE(kyvtest::eventually([] { return held().inside.load(); }));

    mrtest::writeLibrary({});
    mrtest::rebuildCache();
    std::atomic<bool> returned{false};
    std::atomic<bool> callbackLeftFirst{false};
    std::thread removal([&] {
        Controllers out;
        factory()->discoverControllers(out);
        callbackLeftFirst = held().left.load();
        returned = true;
    });
    // The withdrawal has begun and waits for the callback.
    ASSERT_TRUE(kyvtest::eventually([] { return kyvSASLSIEvent::epRemoveLock.isRemoved(); }));
    held().open = true;
    if (!kyvtest::eventually([&] { return returned.load(); }, 30))
    {
        ADD_FAILURE() << "the removal and the callback wait for each other";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    removal.join();
    EXPECT_TRUE(callbackLeftFirst.load());
    EXPECT_EQ(unregistrations(), 1);
    EXPECT_FALSE(kyvMegaRAIDController::isAENRegistered.load());
}

// A controller found after the last one went: named and placed from its
// own answers (every command to the id the library lists now), registered
// for its events again.
TEST(MegaRAIDRemoval, AControllerFoundAfterwardsGetsItsEventsAgain)
{
    mrtest::writeServer();
    mrtest::writeLibrary({named(0, "SKA")});
    managerRebuild();
    mrtest::writeLibrary({});
    mrtest::rebuildCache();
    managerRebuild();
    ASSERT_EQ(unregistrations(), 1);

    std::size_t mark = kyvtest::storeLibCalls().size();
    mrtest::Controller later = named(2, "SKC");
    later.pci = mrtest::kSlot08;
    mrtest::writeLibrary({later});
    mrtest::rebuildCache();
    managerRebuild();
    EXPECT_EQ(registrations(), 2);
    EXPECT_TRUE(kyvMegaRAIDController::isAENRegistered.load());
    Controllers out;
    factory()->getControllers(out);
    ASSERT_EQ(out.size(), 1u);
    kyvStorageControllerInfo record;
    ASSERT_EQ(out[0]->discoverInventory(record), 0);
    EXPECT_EQ(record.getSerialNumber(), "SKC");
    EXPECT_EQ(record.getDescription(), "PCI 0000:65:00.0 r001u05p2i08");
    EXPECT_EQ(record.getFirmwareVersion(), "52.20.0-4341");
    release(out);
    std::vector<kyvtest::StoreLibCall> unlisted = kyvtest::storeLibCallsToUnlisted({2}, mark);
    EXPECT_TRUE(unlisted.empty()) << kyvtest::storeLibCallsText(unlisted);
    mrtest::expectEventsOf(2);
    factory()->shutdownFactory();
    EXPECT_EQ(unregistrations(), 2);
}
} // namespace
