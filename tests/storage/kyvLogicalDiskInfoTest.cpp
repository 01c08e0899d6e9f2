/*
 * Fills volume records with every kind of field, then checks their JSON payload, their copy and
 * assignment behaviour and the bounds handling of their drive list. Most tests build their records
 * through one helper, which attaches two consistency-check states of a counting type. Because a
 * record holds those states as raw pointers that it owns, the tests compare both pointer identity
 * and the number of live objects. The fixture checks after each test that this number is back at
 * zero.
 */
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "core/kyvJsonText.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
// A consistency-check state of the tests' own, with one counter, that
// counts its live objects so a leak or a double delete shows.
class CountingState : public kyvLogicalDiskConsistencyCheckStateBase
{
public:
    CountingState() { ++live; }
    CountingState(const CountingState& other) : kyvLogicalDiskConsistencyCheckStateBase(other), errors(other.errors)
    {
        // A copy must count itself too, since its destructor will subtract one; without this the
        // total would go below zero after the first clone.
        ++live;
    }
    ~CountingState() override { --live; }
    // Copies through the derived type, so `errors` survives although the record knows its states
    // only by their base class.
    kyvLogicalDiskConsistencyCheckStateBase* clone() const override { return new CountingState(*this); }
    std::string getStateInfoString() override { return "# errors = " + std::to_string(errors); }

    unsigned errors = 0;
    static int live;
};
int CountingState::live = 0;

unsigned errorsOf(kyvLogicalDiskConsistencyCheckStateBase* state)
{
    // The cast is unchecked: the caller must pass a non-null state that really is a CountingState.
    return static_cast<CountingState*>(state)->errors;
}

// Returns a record with each field set to a value different from its default, so a field forgotten
// by a copy shows up. The event state and health differ from the plain ones (degraded against
// optimal), which exposes a mix-up of the two pairs. The returned record owns two live states.
kyvLogicalDiskInfo volumeWithStates(unsigned current, unsigned previous)
{
    kyvLogicalDiskInfo volume;
    volume.setDurableName("600605b0");
    volume.setRAIDLevel("RAID1");
    // 0x1D1C0000000 is 2000381018112, the decimal number expected in the payload, and needs more
    // than 32 bits.
    volume.setCapacityBytes(0x1D1C0000000ULL);
    volume.addPhysicalDisk("DRV-1");
    volume.addPhysicalDisk("DRV-2");
    volume.setDeviceName("naa.600605b0");
    volume.setHostControllerPhysicalLocation("0703010501010002");
    volume.setLogicalDiskID("0");
    volume.setDescription("mirror");
    volume.setEventInfoString("Volume optimal");
    volume.setState(KYV_STATE_OPTIMAL);
    volume.setHealth(KYV_HEALTH_OK);
    volume.setEventState(KYV_STATE_DEGRADED);
    volume.setEventHealth(KYV_HEALTH_WARNING);
    volume.setDeletedEventReceived(true);
    // Creates both the current and the previous state; the two casts below would dereference null
    // without it.
    volume.initializeConsistencyCheckState<CountingState>();
    static_cast<CountingState*>(volume.getCurrentCCState())->errors = current;
    static_cast<CountingState*>(volume.getPreviousCCState())->errors = previous;
    return volume;
}

class VolumeRecord : public ::testing::Test
{
protected:
    // Runs after the test body has ended and its local records are destroyed, so a count above
    // zero means a leak and one below zero a double delete.
    void TearDown() override { EXPECT_EQ(CountingState::live, 0) << "state objects leaked or deleted twice"; }
};

TEST_F(VolumeRecord, DefaultPayloadHasNoDrives)
{
    kyvLogicalDiskInfo volume;
    // Unset texts appear as empty strings, but an empty drive list is left out altogether. Keys
    // are in alphabetical order because JsonCpp sorts object members.
    EXPECT_EQ(
        kyvCompactJsonText(volume.getVariableData()),
        R"({"Data":{"CapacityBytes":0,"DurableName":"","Oem":{"DeviceName":"","HostControllerPhysicalLocation":""},)"
        R"("VolumeType":""},"EventInfo":"","Type":"Volume"})");
    EXPECT_TRUE(volume.getInventoryData().isNull());
    EXPECT_TRUE(static_cast<const kyvLogicalDiskOEMInfo&>(volume).getInventoryData().isNull());
    EXPECT_EQ(volume.getCurrentCCState(), nullptr);
    EXPECT_EQ(volume.getPreviousCCState(), nullptr);
    EXPECT_FALSE(volume.getDeviceMissing());
    EXPECT_FALSE(volume.getDeletedEventReceived());
}

TEST_F(VolumeRecord, PayloadListsTheMembersInOrder)
{
    kyvLogicalDiskInfo volume = volumeWithStates(0, 0);
    EXPECT_EQ(kyvCompactJsonText(volume.getVariableData()),
              R"({"Data":{"CapacityBytes":2000381018112,"Drives":["DRV-1","DRV-2"],"DurableName":"600605b0",)"
              R"("Oem":{"DeviceName":"naa.600605b0","HostControllerPhysicalLocation":"0703010501010002"},)"
              R"("VolumeType":"RAID1"},"EventInfo":"Volume optimal","Type":"Volume"})");
}

// A copy owns clones: changing or destroying it leaves the source's states.
TEST_F(VolumeRecord, CopyClonesTheStates)
{
    kyvLogicalDiskInfo source = volumeWithStates(3, 1);
    {
        kyvLogicalDiskInfo copy(source);
        ASSERT_NE(copy.getCurrentCCState(), nullptr);
        EXPECT_NE(copy.getCurrentCCState(), source.getCurrentCCState());
        EXPECT_NE(copy.getPreviousCCState(), source.getPreviousCCState());
        EXPECT_EQ(errorsOf(copy.getPreviousCCState()), 1u);
        // Changes only the clone; had the pointer been shared, the source would show 9 instead of
        // 3 after the block.
        static_cast<CountingState*>(copy.getCurrentCCState())->errors = 9;
        EXPECT_EQ(copy.getCurrentCCState()->getStateInfoString(), "# errors = 9");
        // The payloads match although the error counters are now 9 and 3, so the states are no
        // part of the payload. The fields checked next are missing from it as well and need their
        // own comparisons.
        EXPECT_EQ(kyvCompactJsonText(copy.getVariableData()), kyvCompactJsonText(source.getVariableData()));
        EXPECT_EQ(copy.getEventState(), KYV_STATE_DEGRADED);
        EXPECT_EQ(copy.getEventHealth(), KYV_HEALTH_WARNING);
        EXPECT_EQ(copy.getState(), KYV_STATE_OPTIMAL);
        EXPECT_EQ(copy.getDescription(), "mirror");
        EXPECT_EQ(copy.getLogicalDiskID(), "0");
        EXPECT_TRUE(copy.getDeletedEventReceived());
    }
    EXPECT_EQ(errorsOf(source.getCurrentCCState()), 3u);
    EXPECT_EQ(errorsOf(source.getPreviousCCState()), 1u);
    EXPECT_EQ(CountingState::live, 2);
}

TEST_F(VolumeRecord, AssignmentReplacesTheStates)
{
    kyvLogicalDiskInfo source = volumeWithStates(4, 2);
    kyvLogicalDiskInfo target = volumeWithStates(7, 7);
    target = source;
    // Two states for each record: the target's old pair, with 7 errors each, has to be deleted
    // when the clones of 4 and 2 take its place, or the count would be 6.
    EXPECT_EQ(CountingState::live, 4);
    EXPECT_EQ(errorsOf(target.getCurrentCCState()), 4u);
    EXPECT_NE(target.getCurrentCCState(), source.getCurrentCCState());
    EXPECT_EQ(target.getEventState(), KYV_STATE_DEGRADED);
    EXPECT_EQ(target.getEventHealth(), KYV_HEALTH_WARNING);

    // Assigned to itself, a record keeps its very states.
    kyvLogicalDiskConsistencyCheckStateBase* current = target.getCurrentCCState();
    kyvLogicalDiskInfo& same = target;
    target = same;
    EXPECT_EQ(target.getCurrentCCState(), current);
    EXPECT_EQ(errorsOf(target.getCurrentCCState()), 4u);
    // Cloning from itself must be a no-op too: deleting the old states first would leave nothing
    // to clone from.
    target.cloneConsistencyCheckState(target);
    EXPECT_EQ(target.getCurrentCCState(), current);

    // A record without states leaves the target without states.
    target = kyvLogicalDiskInfo();
    EXPECT_EQ(target.getCurrentCCState(), nullptr);
    EXPECT_EQ(target.getPreviousCCState(), nullptr);
    EXPECT_EQ(target.getPhysicalDiskListSize(), 0u);
    // Only the source's pair is left; the target's pair was deleted by the assignment.
    EXPECT_EQ(CountingState::live, 2);
}

// One missing state stays missing in the copy; the other is cloned.
TEST_F(VolumeRecord, CloneKeepsAMissingState)
{
    kyvLogicalDiskInfo source;
    // The record takes ownership of the new object; nothing in the test deletes it.
    source.setCurrentCCState(new CountingState());
    kyvLogicalDiskInfo copy = source;
    EXPECT_NE(copy.getCurrentCCState(), nullptr);
    EXPECT_EQ(copy.getPreviousCCState(), nullptr);
    copy.initializeConsistencyCheckState<CountingState>();
    EXPECT_NE(copy.getPreviousCCState(), nullptr);
    // One state in the source and two in the copy. Cleaning the copy then deletes its two and sets
    // its pointers to null, which leaves one.
    EXPECT_EQ(CountingState::live, 3);
    copy.cleanExistingObjReferences();
    EXPECT_EQ(copy.getCurrentCCState(), nullptr);
    EXPECT_EQ(CountingState::live, 1);
}

TEST_F(VolumeRecord, MemberListIndexBeyondTheListChangesNothing)
{
    kyvLogicalDiskInfo volume = volumeWithStates(0, 0);
    volume.setPhysicalDisk(1, "DRV-9");
    EXPECT_EQ(volume.getPhysicalDisk(1), "DRV-9");
    // With two drives, 2 is the first index past the end and 100 lies far beyond it.
    for (unsigned index : {2u, 100u})
    {
        SCOPED_TRACE(index);
        // Clearing in each round makes sure that the messages found below come from this index.
        kyvtest::clearLog();
        EXPECT_EQ(volume.getPhysicalDisk(index), "");
        volume.setPhysicalDisk(index, "DRV-X");
        volume.deletePhysicalDisk(index);
        EXPECT_EQ(volume.getPhysicalDiskVector(), (std::vector<std::string>{"DRV-1", "DRV-9"}));
        EXPECT_TRUE(kyvtest::logContains("getPhysicalDisk: index " + std::to_string(index)));
        EXPECT_TRUE(kyvtest::logContains("setPhysicalDisk: index " + std::to_string(index)));
        EXPECT_TRUE(kyvtest::logContains("deletePhysicalDisk: index " + std::to_string(index)));
    }
    volume.deletePhysicalDisk(0);
    EXPECT_EQ(volume.getPhysicalDiskVector(), (std::vector<std::string>{"DRV-9"}));
    volume.clearPhysicalDiskList();
    // An emptied list drops the key again, just as in a record that never had drives.
    EXPECT_FALSE(volume.getVariableData()["Data"].isMember("Drives"));
}
} // namespace
