// The generic controller factory over generated SCSI host trees: grouping by
// card, the link's PCI address, claims through the class registry, the
// removal sweep, the family masks and the directory-time poll; and end to
// end through the storage manager's build and poll to the simulated RMC.
#include "core/kyvJsonAggregator.h"
#include "core/kyvRmcFixture.h"
#include "core/kyvSubjectShutdownNotifier.h"
#include "kyvFakeStorage.h"
#include "kyvsimHost.h"
#include "platform/physLocFixtures.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvStorageController.h"
#include "resources/storage/kyvStorageControllerFactory.h"
#include "support/kyvTestJson.h"
#include "support/kyvTestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

namespace
{
const char kPush[] = "Signalling for inventory push to RMC on cache build.";
const char kRebuild[] = "Invalidating inventory cache.";
const char kRemoval[] = "removal processing started.";
const char kCardA[] = "0000:5e:00.0";
const char kCardB[] = "0000:af:00.0";

// Card A: a SmartRAID chip on a board only the any-board row lists, seen
// through a far-layout and a near-layout host. Card B: a listed board with
// one host.
const char kDescription[] = R"({
  "pci": {"devices": [
    {"address": "0000:5e:00.0", "vendorId": "0xd5a0", "deviceId": "0x0a01", "subVendorId": "0xd55a",
     "subDeviceId": "0x0a09"},
    {"address": "0000:af:00.0", "vendorId": "0xd5a0", "deviceId": "0x0a01", "subVendorId": "0xd55a",
     "subDeviceId": "0x0a01"}]},
  "storage": {"hosts": [
    {"number": 3, "pci": "0000:5e:00.0", "layout": "far"},
    {"number": 10, "pci": "0000:5e:00.0", "layout": "near"},
    {"number": 7, "pci": "0000:af:00.0", "layout": "near"}]}
})";

// Returns a value, so it can only use EXPECT: a bad description fails the test, but the caller
// still gets the host as far as it was filled.
kyvsim::HostRoot hostOf(const char* description)
{
    kyvsim::HostRoot host;
    std::string error;
    EXPECT_TRUE(kyvsim::hostFromJson(kyvtest::parsedJson(description), host, error)) << error;
    return host;
}

// A failed ASSERT leaves this function and not the test that called it; the caller runs on with
// whatever was written.
void write(const kyvsim::HostRoot& host)
{
    std::string error;
    ASSERT_TRUE(kyvsim::writeHost(host, kyvtest::root(), error)) << error;
}

// Takes away the class directory's entry alone. That entry is a link, which is why unlink is
// enough; the device directory it leads to stays, so the host vanishes from the listing and not
// from the PCI tree.
void removeHost(const std::string& name)
{
    unlink(kyvtest::hostPath("/sys/class/scsi_host/" + name).c_str());
}

// Holds plain values, so an expected list can be written down in advance and compared without
// knowing the controller objects.
struct Seen
{
    std::string pci;
    std::vector<std::string> ports;
    bool operator==(const Seen& other) const { return pci == other.pci && ports == other.ports; }
};

// GoogleTest finds this by argument lookup and prints the address and ports when a comparison
// fails, instead of raw bytes.
void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << seen.pci << " [";
    for (const std::string& port : seen.ports)
    {
        *out << " " << port;
    }
    *out << " ]";
}

// Keeps the order of the list, since the tests check that order too. The cast result is used at
// once, so the elements must be kyvStorageController objects.
std::vector<Seen> seenOf(const std::vector<IkyvStorageController*>& controllers)
{
    std::vector<Seen> seen;
    for (IkyvStorageController* item : controllers)
    {
        kyvStorageController* controller = dynamic_cast<kyvStorageController*>(item);
        seen.push_back({controller->getPciLocation(), controller->getPortVector()});
    }
    return seen;
}

// The pointers handed out by discoverControllers and getControllers carry a reference that the
// receiver has to give back. Clearing the list afterwards keeps a second call from dropping the
// same references again.
void dropAll(std::vector<IkyvStorageController*>& controllers)
{
    for (IkyvStorageController* controller : controllers)
    {
        controller->dropReference();
    }
    controllers.clear();
}

// The claims the class registry saw, by their first-pass flag.
std::vector<bool> gClaimPasses;
bool gClaimAnswer = false;
// Never delivers an object, so just the answer matters. False lets the search go on to the generic
// class; true with a null object ends the search for that host and leaves it without a controller.
bool recordingClaim(unsigned int, unsigned int, std::string&, bool firstDiscoveryPass, kyvStorageController** out)
{
    gClaimPasses.push_back(firstDiscoveryPass);
    *out = nullptr;
    return gClaimAnswer;
}

// The registration object is gone when this function returns, yet later discoveries still call
// recordingClaim: the registry's entry outlives the object that made it.
void registerRecordingClass()
{
    kyvRegistryManager<_KYV_STORAGE_CONTROLLER_CLASS_METADATA> registration({"recording", &recordingClaim, nullptr});
}

// The factory is a single shared instance, so controllers found in one test would still be known
// in the next. TearDown shuts it down to start the next test with an empty list.
class Factory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Other registered factories could take over models and have them skipped here, so the
        // list is cleared before the one under test goes in.
        kyvtest::clearStorageFactories();
        kyvtest::registerStorageFactory(factory);
        write(hostOf(kDescription));
        kyvtest::clearLog();
    }
    void TearDown() override { factory->shutdownFactory(); }

    // Hands back values and drops the references at once. The controllers then live on through the
    // factory's own references, and the next call can find them again.
    std::vector<Seen> discover()
    {
        std::vector<IkyvStorageController*> out;
        EXPECT_EQ(factory->discoverControllers(out), 0);
        std::vector<Seen> seen = seenOf(out);
        dropAll(out);
        return seen;
    }

    kyvStorageControllerFactory* factory = kyvStorageControllerFactory::getInstance();
};

// Ports sort as text, so host10 stands before host3 because '1' comes before '3'. The cards follow
// their first port's name: host10 for card A, then host7 for card B.
const std::vector<Seen> kBothCards = {
    {kCardA, {"/sys/class/scsi_host/host10", "/sys/class/scsi_host/host3"}},
    {kCardB, {"/sys/class/scsi_host/host7"}},
};

TEST_F(Factory, OneCardsHostsGiveOneControllerWithItsPortsInNameOrder)
{
    std::vector<IkyvStorageController*> first;
    factory->discoverControllers(first);
    EXPECT_EQ(seenOf(first), kBothCards);
    // Two new controllers, one push: the request is made once for the whole discovery and not once
    // per controller.
    EXPECT_EQ(kyvtest::logCount(kPush), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Found port host3 on controller @ 0000:5e:00.0."));

    // Found again: the same objects, no longer new, and no push.
    kyvtest::clearLog();
    std::vector<IkyvStorageController*> second;
    factory->discoverControllers(second);
    EXPECT_EQ(second, first);
    EXPECT_EQ(seenOf(second), kBothCards);
    EXPECT_FALSE(dynamic_cast<kyvStorageController*>(second[0])->getNewDevice());
    EXPECT_EQ(kyvtest::logCount(kPush), 0);
    // Both calls took their own references to the same two objects, so both lists have to give
    // theirs back.
    dropAll(first);
    dropAll(second);
}

TEST_F(Factory, TheLinksLastWholePciAddressNamesTheCard)
{
    // A card behind a bridge, and a host whose link ends in a cut address.
    kyvsim::HostRoot host;
    // Two whole addresses stand in this path, 0000:00:01.0 for the bridge and 0000:3c:00.0 for the
    // card. Taking the first would name the bridge.
    const std::string bridged = "/sys/devices/pci0000:00/0000:00:01.0/0000:3c:00.0";
    // The last part, 0000:3d:0, is shorter than a whole address such as 0000:3d:00.0, and nothing
    // before it in the path is whole either, so host21 has no card to belong to.
    const std::string cut = "/sys/devices/pci0000:00/0000:3d:0";
    // Both cards get the same four ID files, which leaves the address as the one reason for host21
    // to be skipped.
    for (const std::string& card : {bridged, cut})
    {
        host.files[card + "/vendor"] = "0xd5a0\n";
        host.files[card + "/device"] = "0x0a01\n";
        host.files[card + "/subsystem_vendor"] = "0xd55a\n";
        host.files[card + "/subsystem_device"] = "0x0a02\n";
    }
    host.files[bridged + "/host20/scsi_host/host20/state"] = "running\n";
    host.links[bridged + "/host20/scsi_host/host20/device"] = bridged + "/host20";
    host.links["/sys/class/scsi_host/host20"] = bridged + "/host20/scsi_host/host20";
    host.files[cut + "/host21/scsi_host/host21/state"] = "running\n";
    host.links[cut + "/host21/scsi_host/host21/device"] = cut + "/host21";
    host.links["/sys/class/scsi_host/host21"] = cut + "/host21/scsi_host/host21";
    write(host);

    std::vector<Seen> seen = discover();
    // The tree from SetUp is still there, so host20's card comes on top of cards A and B. The
    // assertion also guards the index below.
    ASSERT_EQ(seen.size(), 3u);
    // The new card is second although its address is the lowest, because the order follows the
    // first port's name: host10 on 5e, host20 on 3c, host7 on af.
    EXPECT_EQ(seen[1], (Seen{"0000:3c:00.0", {"/sys/class/scsi_host/host20"}}));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Skipping host port [host21 0x"));
}

TEST_F(Factory, ClaimsSeeTheFirstPassOnlyInTheFirstCall)
{
    removeHost("host7");
    registerRecordingClass();
    EXPECT_EQ(discover().size(), 1u);
    // Card A has two hosts but gave one claim: once host10 has led to a controller, host3 joins it
    // as a further port without asking the classes.
    EXPECT_EQ(gClaimPasses, std::vector<bool>({true}));

    write(hostOf(kDescription));
    EXPECT_EQ(discover(), kBothCards);
    // Card A is already known and is not claimed again. The second entry is card B's, and its flag
    // is false because this is a later discovery.
    EXPECT_EQ(gClaimPasses, std::vector<bool>({true, false}));
}

TEST_F(Factory, AClaimWithoutAnObjectLeavesTheHostUnclaimed)
{
    registerRecordingClass();
    gClaimAnswer = true;
    EXPECT_TRUE(discover().empty());
    // Three claims for two cards: host10 left no controller behind for card A, so host3 has to ask
    // again, and host7 asks for card B.
    EXPECT_EQ(gClaimPasses.size(), 3u);
    // The (nil) is how glibc prints a null pointer with %p.
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Claim status: [1]; Device object: [(nil)]"));
    // The generic class was not asked.
    EXPECT_FALSE(kyvtest::logContains("Claimed device ["));
}

TEST_F(Factory, AModelAnotherFactoryHandlesIsSweptOut)
{
    EXPECT_EQ(discover(), kBothCards);
    kyvtest::FakeStorageJournal journal;
    kyvtest::FakeStorageFactory other("other", journal);
    // The IDs are packed with the device in the upper half and the vendor in the lower: 0x0a01 and
    // 0xd5a0 give 0x0a01d5a0. The board 0x0a01d55a is card B's; card A's sub-device is 0x0a09, so
    // it stays with this factory.
    other.models = {std::make_tuple(0x0a01d5a0u, 0x0a01d55au)};
    kyvtest::registerStorageFactory(&other);
    kyvtest::clearLog();

    EXPECT_EQ(discover(), std::vector<Seen>({kBothCards[0]}));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Skipping controller model [0x0a01d5a0 0x0a01d55a], since it is "
                                                  "handled by another factory instance."));
    EXPECT_EQ(kyvtest::logCount(kRemoval), 1);
    EXPECT_EQ(kyvtest::logCount(kPush), 1);
    // The other factory is a local object and the list holds its address, so the list has to be
    // emptied before the object goes out of scope.
    kyvtest::clearStorageFactories();
}

TEST_F(Factory, VanishedHostsRemoveTheirControllerOnce)
{
    std::vector<IkyvStorageController*> held;
    factory->discoverControllers(held);
    for (const char* name : {"host3", "host10", "host7"})
    {
        removeHost(name);
    }
    kyvtest::clearLog();
    EXPECT_TRUE(discover().empty());
    // Three hosts vanished but two controllers did: card A's two ports go with one removal. The
    // push is again asked for once for the whole sweep.
    EXPECT_EQ(kyvtest::logCount(kRemoval), 2);
    EXPECT_EQ(kyvtest::logCount(kPush), 1);
    // The handed-out references keep the removed objects.
    for (IkyvStorageController* controller : held)
    {
        EXPECT_TRUE(controller->isRemoved());
    }
    kyvtest::clearLog();
    EXPECT_TRUE(discover().empty());
    EXPECT_EQ(kyvtest::logCount(kRemoval), 0);
    dropAll(held);
}

// A host directory that cannot be listed says nothing of the hosts: the
// controllers stay with their ports, nothing is removed and no push is
// asked for; an empty listing does sweep them out.
TEST_F(Factory, AHostDirectoryThatCannotBeListedKeepsTheControllers)
{
    const std::string directory = kyvtest::hostPath("/sys/class/scsi_host");
    // A sibling name keeps both paths in one directory, so rename moves the whole listing away and
    // back without copying it.
    const std::string aside = directory + ".aside";
    struct ListingCase
    {
        const char* name;
        std::function<void()> prepare;
        std::function<void()> restore;
        std::vector<Seen> seen;
        int removals;
        int pushes;
    };
    const ListingCase cases[] = {
        {"NotADirectory",
         [&] {
             ASSERT_EQ(std::rename(directory.c_str(), aside.c_str()), 0);
             kyvtest::writeHostFile("/sys/class/scsi_host", "");
         },
         [&] {
             unlink(directory.c_str());
             ASSERT_EQ(std::rename(aside.c_str(), directory.c_str()), 0);
         },
         kBothCards, 0, 0},
        {"Missing", [&] { ASSERT_EQ(std::rename(directory.c_str(), aside.c_str()), 0); },
         [&] { ASSERT_EQ(std::rename(aside.c_str(), directory.c_str()), 0); }, kBothCards, 0, 0},
        {"Empty",
         [&] {
             for (const char* name : {"host3", "host10", "host7"})
             {
                 removeHost(name);
             }
         },
         [] { write(hostOf(kDescription)); },
         {},
         2,
         1},
    };
    for (const ListingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Gives every case the same start, both cards known, and shows that the case before it was
        // undone.
        ASSERT_EQ(discover(), kBothCards);
        kyvtest::clearLog();
        c.prepare();
        std::vector<IkyvStorageController*> out;
        // The call reports 0 even when the directory cannot be listed. The failure shows in the
        // log line checked below and not in the return value.
        EXPECT_EQ(factory->discoverControllers(out), 0);
        c.restore();
        EXPECT_EQ(seenOf(out), c.seen);
        dropAll(out);
        EXPECT_EQ(kyvtest::logCount(kRemoval), c.removals);
        EXPECT_EQ(kyvtest::logCount(kPush), c.pushes);
        EXPECT_EQ(kyvtest::logContains("Unable to list /sys/class/scsi_host/: "), c.removals == 0);
        // The next good listing finds the same controllers, or new ones
        // for those swept out.
        kyvtest::clearLog();
        EXPECT_EQ(discover(), kBothCards);
        // After the empty listing both controllers are new objects and ask for one push. After a
        // failed listing they are the old ones and ask for none, so the number matches the first
        // count.
        EXPECT_EQ(kyvtest::logCount(kPush), c.pushes);
    }
}

TEST_F(Factory, FamilyMasksSelectTheControllers)
{
    discover();
    std::vector<IkyvStorageController*> out;
    factory->getControllers(0xFF, out);
    EXPECT_EQ(seenOf(out), kBothCards);
    std::vector<IkyvStorageController*> all = out;
    // The list still holds two pointers here, so the empty result shows that getControllers
    // replaces the contents. Their references are not lost, because the copy in all is dropped at
    // the end.
    factory->getControllers(2, out);
    EXPECT_TRUE(out.empty());

    // The list's references go; those handed out keep the objects.
    factory->deleteControllers(0xFF);
    factory->getControllers(0xFF, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(seenOf(all), kBothCards);
    // Being dropped from the factory's list is not a removal: the hardware is still there, and the
    // object must not report itself as removed.
    EXPECT_FALSE(all[0]->isRemoved());
    dropAll(all);
}

TEST_F(Factory, PollAsksForARebuildWhenTheHostDirectoryChanges)
{
    // The first poll has nothing to compare with and takes the directory's time as its starting
    // point; the second finds the same time and stays quiet.
    factory->poll();
    EXPECT_EQ(kyvtest::logCount(kRebuild), 0);
    factory->poll();
    EXPECT_EQ(kyvtest::logCount(kRebuild), 0);

    struct stat now
    {
    };
    ASSERT_EQ(lstat(kyvtest::hostPath("/sys/class/scsi_host").c_str(), &now), 0);
    timespec times[2] = {now.st_atim, now.st_mtim};
    // Entry 1 is the modification time for utimensat; the access time in entry 0 is written back
    // as it was. Moving the time backwards shows that a difference counts, not just a newer time,
    // and 100 seconds is well beyond any timestamp rounding.
    times[1].tv_sec -= 100;
    ASSERT_EQ(utimensat(AT_FDCWD, kyvtest::hostPath("/sys/class/scsi_host").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    factory->poll();
    EXPECT_EQ(kyvtest::logCount(kRebuild), 1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Detected change in SCSI hosts/devices."));
    // The changed time has become the new starting point, so one change leads to one rebuild.
    factory->poll();
    EXPECT_EQ(kyvtest::logCount(kRebuild), 1);
}

TEST_F(Factory, InitializeAttachesOnce)
{
    kyvSubjectShutdownNotifier subject("SAS_RM");
    EXPECT_TRUE(factory->initialize(&subject));
    // A second call still succeeds but must not attach again, or the shutdown notice would come
    // twice.
    EXPECT_TRUE(factory->initialize(&subject));
    EXPECT_EQ(kyvtest::logCount("Successfully registered to receive subject shutdown notification."), 1);
    EXPECT_EQ(kyvtest::logCount("Already initialized."), 1);
}

TEST_F(Factory, ShutdownRemovesEveryController)
{
    discover();
    // TearDown calls this again, so a shutdown with no controllers left has to be harmless.
    factory->shutdownFactory();
    EXPECT_EQ(kyvtest::logCount(kRemoval), 2);
    std::vector<IkyvStorageController*> out;
    factory->getControllers(0xFF, out);
    // The hosts are still in the tree: getControllers answers from the factory's own list and does
    // not discover.
    EXPECT_TRUE(out.empty());
}

// ---- End to end ------------------------------------------------------------

class FactoryEndToEnd : public kyvtest::RmcFixture
{
protected:
    void SetUp() override
    {
        kyvtest::RmcFixture::SetUp();
        kyvtest::clearStorageFactories();
        kyvtest::registerStorageFactory(kyvStorageControllerFactory::getInstance());
        write(hostOf(kDescription));
        // Card B sits in a slot with a GeoID.
        physlocfixture::startHost(physlocfixture::kQz);
    }
    void TearDown() override
    {
        // The controllers go first, while the simulated RMC of the base fixture is still up.
        kyvStorageControllerFactory::getInstance()->shutdownFactory();
        kyvtest::RmcFixture::TearDown();
    }
};

TEST_F(FactoryEndToEnd, AVanishedStateFileReachesTheRmcAs398AtTheNextPoll)
{
    SASResourceManager* manager = SASResourceManager::getInstance();
    manager->cacheBuild();
    std::vector<Json::Value> controllers;
    manager->getInventoryJsonObject2(1, controllers);
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0]["Model"].asString(), "Example SmartRAID 24G controller (placeholder)");
    EXPECT_EQ(controllers[0]["PartNumber"].asString(), "");
    EXPECT_EQ(controllers[1]["PartNumber"].asString(), "EXAMPLE-HBA-P07");

    // Set by hand in place of a finished first push. The quiet poll that follows proves that the
    // later event comes from the missing state file alone.
    kyvJsonAggregator::firstInventoryPushComplete = true;
    manager->pollDevices();
    EXPECT_TRUE(payloads("MPEventGen").empty());

    // The host itself stays listed, so this is a port going offline and not a controller being
    // removed.
    unlink(kyvtest::hostPath("/sys/class/scsi_host/host7/state").c_str());
    manager->pollDevices();
    std::vector<std::string> events = payloads("MPEventGen");
    ASSERT_EQ(events.size(), 1u);
    Json::Value event = kyvtest::parsedJson(events[0]);
    EXPECT_EQ(event["ID"].asInt(), 398);
    EXPECT_TRUE(kyvStorageLocationUsable(event["PhysicalLocation"].asString()));
    // The event and the inventory must give the same location, or a reader could not tell which
    // controller the event belongs to.
    EXPECT_EQ(event["PhysicalLocation"], controllers[1]["Oem"]["PhysicalLocation"]);
    EXPECT_EQ(event["VariableData"]["Data"]["Oem"]["Description"].asString(), "PCI 0000:af:00.0 r001u03p1i01");
}

} // namespace
