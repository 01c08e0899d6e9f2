/*
 * Checks how volumes get from library records into the volume cache. The first tests feed the name
 * tables, the record decoders and the capacity calculation with chosen values and need no library.
 * The later ones write a JSON fixture, initialise the singleton, build and read the volumes of a
 * controller back. Drives matter to volumes twice: member ids become serial numbers through the
 * drive cache, and the first member's block size sets the capacity. Faults in the fixture make a
 * chosen command fail, miscount or answer short.
 */
#include "kyvsimHost.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/megaraid/kyvStoreLibVolumeDecoders.h"
#include "support/kyvStoreLibCalls.h"
#include "support/kyvTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <syslog.h>
#include <vector>

// The volume cache: the RAID level and state tables, the volume records
// read from their bytes, and the build over the stand-in library with the
// member drives taken from the drive cache, and what a failing or
// miscounting library leaves of it.
namespace
{
using LdInfo = kyvStoreLibInterface::LD_INFO;
constexpr const char kListError[] = "An Error occurred in gathering list of logical drives from storelib library";

// Two drives that the drive cache holds (10, 11, serial numbers in their
// INQUIRY data; 11 reports block size 0) and one it leaves out (12, an
// enclosure).
constexpr const char kDrives[] = R"(
    {"deviceId": 10, "interface": 2, "vendor": "SEAGATE", "inq36_67": "SER10", "blocks": 100, "blockSize": 4096},
    {"deviceId": 11, "interface": 2, "vendor": "SEAGATE", "inq36_67": "SER11", "blocks": 100, "blockSize": 0},
    {"deviceId": 12, "type": 13})";

// A controller with id `id` at PCI bus `bus`, those drives and `volumes`.
std::string controller(unsigned id, const std::string& volumes)
{
    // The bus is id + 1, so controller 4 sits on bus 5 and controllers with different ids don't
    // share an address.
    return "{\"id\": " + std::to_string(id) +
           R"(, "serial": "SK", "firmware": "fw", "pci": {"vendor": 4096, "device": 4322, "subvendor": 4096,
           "subdevice": 16400, "bus": )" +
           std::to_string(id + 1) + "}, \"drives\": [" + kDrives + "], \"volumes\": [" + volumes + "]}";
}

std::string fixtureOf(const std::vector<std::string>& controllers, const std::string& faults = "[]")
{
    std::string list;
    for (const std::string& entry : controllers)
    {
        list += (list.empty() ? "" : ", ") + entry;
    }
    return "{\"controllers\": [" + list + "], \"faults\": " + faults + "}";
}

// Returns the library and not an inventory, so that a test can ask for several controllers after
// one build. The singleton is not the caller's to delete.
kyvStoreLibInterface* builtWith(const std::string& fixture)
{
    kyvtest::writeHostFile("/sim/storelib/fixture.json", fixture);
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    EXPECT_TRUE(library->kyvStoreInit());
    library->cacheBuild("All");
    return library;
}

// Target ids as decimal text, for comparing a whole inventory with a list such as 1, 2 in one
// step.
std::vector<std::string> targetsOf(const std::vector<LdInfo>& volumes)
{
    std::vector<std::string> targets;
    for (const LdInfo& volume : volumes)
    {
        targets.push_back(std::to_string(volume.targetId));
    }
    return targets;
}
} // namespace

TEST(RaidLevel, NamesFromTheTwoTables)
{
    // A span depth above 1 takes the name from the spanned table: level 1 is RAID1 at depth 1 and
    // RAID10 at depth 2. A level missing there gives an empty text and does not fall back to its
    // plain name, as 3 and 15 at depth 2 show. Depth 0 counts as unspanned. Secondary level 3
    // turns level 5 into SRL 3 at either depth, but does nothing for level 2.
    const struct
    {
        unsigned primary;
        unsigned secondary;
        unsigned spanDepth;
        const char* name;
    } cases[] = {
        {1, 0, 2, "RAID10"},      {5, 0, 3, "RAID50"}, {3, 0, 2, ""},
        {15, 0, 1, "SingleDisk"}, {2, 0, 1, ""},       {5, 3, 1, "SRL 3"},
        {5, 3, 4, "SRL 3"},       {2, 3, 1, ""},       {0, 0, 0, "RAID0"},
        {0, 0, 2, "RAID00"},      {1, 0, 1, "RAID1"},  {6, 0, 1, "RAID6"},
        {6, 0, 2, "RAID60"},      {17, 0, 1, "PRL11"}, {17, 0, 8, "PRL11 with Spanning"},
        {15, 0, 2, ""},           {3, 0, 1, "RAID3"},  {255, 0, 1, ""},
    };
    for (const auto& c : cases)
    {
        // The qualifier must not change the name, so each row runs with two values of it.
        for (unsigned qualifier : {0u, 3u})
        {
            EXPECT_EQ(kyvStoreLibInterface::getRAIDLevelString(
                          static_cast<unsigned char>(c.primary), static_cast<unsigned char>(qualifier),
                          static_cast<unsigned char>(c.secondary), static_cast<unsigned char>(c.spanDepth)),
                      c.name)
                << c.primary << " " << c.secondary << " " << c.spanDepth;
        }
    }
    // The sizes catch a level that was added to one of the tables without a row above.
    EXPECT_EQ(kyvStoreLibInterface::BASIC_RAID_TYPES.size(), 7u);
    EXPECT_EQ(kyvStoreLibInterface::HYBRID_RAID_TYPES.size(), 5u);
}

TEST(VolumeState, TextAndHealth)
{
    // 0x100 has a low byte of 0: a lookup that cut the state to one byte would call it Offline, so
    // all 16 bits have to count.
    const struct
    {
        unsigned short state;
        const char* text;
        unsigned health;
    } cases[] = {
        {0, "Offline", 4},   {1, "Partially degraded", 2}, {2, "Degraded", 2},      {3, "Optimal", 1},
        {4, "Undefined", 3}, {255, "Undefined", 3},        {0x100, "Undefined", 3},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(kyvStoreLibInterface::getLDStateString(c.state), c.text) << c.state;
        EXPECT_EQ(kyvStoreLibInterface::getLDHealth(c.state), c.health) << c.state;
    }
}

// The two counted lists: exact, counts past 256 and past the bytes, too
// short for the count, nothing.
TEST(VolumeRecords, CountedLists)
{
    _MR_LD_LIST volumes = {};
    _MR_LD_PD_LIST drives = {};
    // Target ids run from 1 to 255 and then start at 1 again, so no entry is 0 and a zero from
    // outside the list would show. Device ids start at 1000 for the same reason.
    for (unsigned i = 0; i < kMrMaxLdListEntries; ++i)
    {
        volumes.ld[i].targetId = static_cast<std::uint8_t>(i % 255 + 1);
        drives.deviceId[i] = static_cast<std::uint16_t>(1000 + i);
    }
    // The volume list has an 8-byte header and 16-byte entries, the drive list a 4-byte count and
    // 2-byte ids. The short answer, 8 + 2 x 16 = 40 and 4 + 2 x 2 = 8 bytes, therefore yields two
    // of each although the count says 10. The number read is the smallest of the count, 256 and
    // what the bytes hold.
    const struct
    {
        const char* name;
        std::uint32_t count;
        std::size_t volumeBytes;
        std::size_t driveBytes;
        std::size_t volumesRead;
        std::size_t drivesRead;
    } cases[] = {
        {"exact", 3, sizeof(volumes), sizeof(drives), 3, 3},
        {"all", 256, sizeof(volumes), sizeof(drives), 256, 256},
        {"above256", 300, sizeof(volumes), sizeof(drives), 256, 256},
        {"huge", 0xFFFFFFFFu, sizeof(volumes), sizeof(drives), 256, 256},
        {"shortAnswer", 10, 8 + 2 * 16, 4 + 2 * 2, 2, 2},
        // The target id is an entry's first byte; a device id needs both.
        {"partEntry", 10, 8 + 16 + 1, 4 + 2 + 1, 2, 1},
        {"countOnly", 10, 4, 4, 0, 0},
        {"lessThanCount", 10, 3, 3, 0, 0},
        {"none", 0, sizeof(volumes), sizeof(drives), 0, 0},
    };
    for (const auto& c : cases)
    {
        volumes.count = c.count;
        drives.count = c.count;
        // Starts at a value other than the expected ones, to show that the decoder sets it even
        // when it finds nothing.
        std::uint32_t listed = 1;
        std::vector<std::uint8_t> targets = kyvDecodeLdList(&volumes, c.volumeBytes, listed);
        EXPECT_EQ(listed, c.volumeBytes >= 4 ? c.count : 0u) << c.name;
        ASSERT_EQ(targets.size(), c.volumesRead) << c.name;
        for (std::size_t i = 0; i < targets.size(); ++i)
        {
            EXPECT_EQ(targets[i], i % 255 + 1) << c.name;
        }
        std::vector<std::uint16_t> ids = kyvDecodeLdPdList(&drives, c.driveBytes, listed);
        ASSERT_EQ(ids.size(), c.drivesRead) << c.name;
        for (std::size_t i = 0; i < ids.size(); ++i)
        {
            EXPECT_EQ(ids[i], 1000 + i) << c.name;
        }
    }
    std::uint32_t listed = 7;
    EXPECT_TRUE(kyvDecodeLdList(nullptr, 100, listed).empty());
    EXPECT_EQ(listed, 0u);
    EXPECT_TRUE(kyvDecodeLdPdList(nullptr, 100, listed).empty());
}

// Volume information: every field read, and what a short answer leaves.
TEST(VolumeRecords, Information)
{
    _MR_LD_INFO info = {};
    info.targetId = 7;
    info.primaryRaidLevel = 1;
    info.raidLevelQualifier = 9;
    info.spanDepth = 2;
    info.state = 1;
    std::uint64_t blocks = 1953525168;
    // The size field is a byte array, so the number is copied into it byte by byte.
    std::memcpy(info.sizeInBlocks, &blocks, sizeof(blocks));
    const std::uint8_t id[kMrLdIdLength] = {0x60, 0x0A, 0x00, 0x98, 0x00, 0x38, 0x31, 0x4F,
                                            0x4E, 0x2B, 0x4A, 0x4F, 0x79, 0x76, 0xFE, 0xFF};
    std::memcpy(info.ldId, id, sizeof(id));
    // Lengths are chosen around the fields. 320 bytes hold the first 8 bytes of the identifier,
    // which starts at 312, and the rest becomes zeros. 39 bytes still hold the low byte of the
    // state, at offset 38; 38 bytes don't, and state 0 is Offline. One byte holds the target id
    // and nothing else, so the level reads as 0, RAID0. Twice the record length changes nothing.
    const struct
    {
        std::size_t bytes;
        unsigned target;
        const char* raid;
        const char* state;
        std::uint64_t blocks;
        const char* durableName;
    } cases[] = {
        {sizeof(info), 7, "RAID10", "Partially degraded", 1953525168, "600a00980038314f4e2b4a4f7976feff"},
        {2 * sizeof(info), 7, "RAID10", "Partially degraded", 1953525168, "600a00980038314f4e2b4a4f7976feff"},
        {320, 7, "RAID10", "Partially degraded", 1953525168, "600a00980038314f0000000000000000"},
        {39, 7, "RAID10", "Partially degraded", 0, "00000000000000000000000000000000"},
        {38, 7, "RAID10", "Offline", 0, "00000000000000000000000000000000"},
        {1, 7, "RAID0", "Offline", 0, "00000000000000000000000000000000"},
        {0, 0, "RAID0", "Offline", 0, "00000000000000000000000000000000"},
    };
    for (const auto& c : cases)
    {
        // The filler 0xEE stays behind the record in the longest case and would show in a field
        // that was read from there.
        std::vector<unsigned char> bytes(c.bytes, 0xEE);
        if (!bytes.empty())
        {
            std::memcpy(bytes.data(), &info, std::min(c.bytes, sizeof(info)));
        }
        kyvLdInfoFields fields = kyvDecodeLdInfo(bytes.data(), bytes.size());
        EXPECT_EQ(fields.volume.targetId, c.target) << c.bytes;
        EXPECT_EQ(fields.volume.raidLevel, c.raid) << c.bytes;
        EXPECT_EQ(fields.volume.stateText, c.state) << c.bytes;
        EXPECT_EQ(fields.sizeInBlocks, c.blocks) << c.bytes;
        EXPECT_EQ(fields.volume.durableName, c.durableName) << c.bytes;
    }
    EXPECT_EQ(kyvDecodeLdInfo(&info, sizeof(info)).volume.healthCode, 2u);
}

TEST(VolumeRecords, CapacityInWholeMiB)
{
    // The product is rounded down to whole MiB: 2047 x 512 is 1048064, less than 1048576, so it
    // gives 0, and 2049 blocks give the same as 2048. A product beyond 64 bits gives the largest
    // whole MiB that fits: 0x0080000000000000 x 512 is 2 to the power of 64, which would wrap
    // round to 0. Block size 0 gives 0, so a caller has to put 512 in its place beforehand, as the
    // cache build does.
    const struct
    {
        std::uint64_t blocks;
        std::uint32_t blockSize;
        std::uint64_t bytes;
    } cases[] = {
        {1953525168, 512, 1000204140544ull},
        {2048, 512, 1048576},
        {2047, 512, 0},
        {2049, 512, 1048576},
        {262144, 4096, 1073741824ull},
        {0, 512, 0},
        {1000, 0, 0},
        {0xFFFFFFFFFFFFFFFFull, 512, 0xFFFFFFFFFFF00000ull},
        {0x0080000000000000ull, 512, 0xFFFFFFFFFFF00000ull},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(kyvLdCapacityBytes(c.blocks, c.blockSize), c.bytes) << c.blocks << " x " << c.blockSize;
    }
}

// What each volume becomes: RAID level, state, capacity by its first
// drive's block size, durable name, and its members by the drive cache.
TEST(VolumeCache, EntriesFromTheVolumeInformation)
{
    // Each volume takes another way to its block size and members. The fault makes the drive list
    // of volume 7 fail, which costs that volume its members but neither the volume itself nor the
    // other four.
    kyvStoreLibInterface* library = builtWith(fixtureOf({controller(4, R"(
        {"target": 0, "primary": 1, "spanDepth": 1, "state": 3, "blocks": 1953525168,
         "id": "600a0098003831314e2b4a4f7976feff", "members": [10, 11]},
        {"target": 3, "primary": 5, "spanDepth": 3, "state": 1, "blocks": 20480, "members": [11, 10]},
        {"target": 5, "primary": 2, "state": 9, "blocks": 4096, "members": [12, 40]},
        {"target": 6, "primary": 15, "state": 0, "blocks": 3000, "members": []},
        {"target": 7, "primary": 1, "blocks": 2048, "members": [10]})")},
                                                        R"([{"type": 3, "cmd": 11, "device": 7, "status": 32770}])"));
    std::vector<LdInfo> volumes = library->getLDInventoryForCtrl(4);
    // Members keep the order of the volume's drive list, so volume 3 starts with drive 11 and
    // takes its block size. Volume 0 has 1953525168 / 256 = 7630957.69 MiB, cut to 7630957. Volume
    // 6 has 3000 x 512 = 1536000 bytes, cut to one MiB. A level or state without a name still
    // leaves an entry in the cache, as volume 5 shows.
    const struct
    {
        unsigned target;
        const char* raid;
        const char* state;
        unsigned health;
        std::uint64_t capacity;
        std::vector<std::string> members;
    } cases[] = {
        // The first drive's 4096-byte blocks.
        {0, "RAID1", "Optimal", 1, 1953525168ull * 4096 / 1048576 * 1048576, {"SER10", "SER11"}},
        // The first drive reports block size 0: 512.
        {3, "RAID50", "Partially degraded", 2, 10485760, {"SER11", "SER10"}},
        // Neither is in the drive cache (12 is an enclosure, 40 unknown).
        {5, "", "Undefined", 3, 2097152, {}},
        // No drives: 512.
        {6, "SingleDisk", "Offline", 4, 1048576, {}},
        // The volume's drives cannot be read: 512.
        {7, "RAID1", "Optimal", 1, 1048576, {}},
    };
    ASSERT_EQ(volumes.size(), sizeof(cases) / sizeof(cases[0]));
    for (std::size_t i = 0; i < volumes.size(); ++i)
    {
        const auto& c = cases[i];
        EXPECT_EQ(volumes[i].targetId, c.target);
        EXPECT_EQ(volumes[i].raidLevel, c.raid) << c.target;
        EXPECT_EQ(volumes[i].stateText, c.state) << c.target;
        EXPECT_EQ(volumes[i].healthCode, c.health) << c.target;
        EXPECT_EQ(volumes[i].capacityBytes, c.capacity) << c.target;
        EXPECT_EQ(volumes[i].memberSerialNumbers, c.members) << c.target;
    }
    EXPECT_EQ(volumes[0].durableName, "600a0098003831314e2b4a4f7976feff");
    EXPECT_EQ(volumes[1].durableName, std::string(32, '0'));
    EXPECT_TRUE(kyvtest::logContains("# of Logical Drives : 5"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "The drives of volume 7 could not be read (status 0x8002)"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_DEBUG, "Volume 6 lists no drive: block size 512 is used."));
    EXPECT_TRUE(library->getLDInventoryForCtrl(5).empty());
    // Every volume command carried its volume's target id.
    std::vector<unsigned> volumeTargets;
    for (const kyvtest::StoreLibCall& call : kyvtest::storeLibCalls())
    {
        if (call.type == kSlCmdTypeVolume && call.cmd == kSlCmdLdInfo)
        {
            volumeTargets.push_back(call.id);
        }
    }
    // Volume 7 is asked for too: its failing command is the one for its drives, not this one.
    EXPECT_EQ(volumeTargets, (std::vector<unsigned>{0, 3, 5, 6, 7}));
}

// A controller whose volume list or volume information fails gets no
// volumes; the controllers before and after it keep theirs. Counts above
// 256 are read as 256; a short answer reads as zeros.
struct VolumeFailureCase
{
    const char* name;
    const char* faults;
    // Target ids expected for controllers 1, 2 and 3, in that order.
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::vector<std::string> third;
    const char* line;
    int priority;
    bool secondCached; // an entry, if an empty one, for the second
};

class VolumeFailures : public ::testing::TestWithParam<VolumeFailureCase>
{
};

TEST_P(VolumeFailures, OtherControllersKeepTheirVolumes)
{
    const VolumeFailureCase& c = GetParam();
    const std::string volumes = R"({"target": 1, "primary": 1, "blocks": 4096, "members": [10]},
                                   {"target": 2, "primary": 5, "blocks": 4096, "members": [11]})";
    kyvStoreLibInterface* library =
        builtWith(fixtureOf({controller(1, volumes), controller(2, volumes), controller(3, volumes)}, c.faults));
    EXPECT_EQ(targetsOf(library->getLDInventoryForCtrl(1)), c.first);
    EXPECT_EQ(targetsOf(library->getLDInventoryForCtrl(2)), c.second);
    EXPECT_EQ(targetsOf(library->getLDInventoryForCtrl(3)), c.third);
    // An inventory is empty both for a controller without an entry and for one with an empty
    // entry, so the map itself is asked.
    EXPECT_EQ(library->ldInfoMap.count(2), c.secondCached ? 1u : 0u);
    EXPECT_TRUE(kyvtest::logContainsAt(c.priority, c.line)) << c.line;
    // The drive cache is not touched.
    EXPECT_EQ(library->getPDInventoryForCtrl(2).size(), 2u);
}

// Copied into the table below while that is being initialised, so it has to be defined first.
const std::vector<std::string> kBoth = {"1", "2"};

// One failed information command drops all volumes of its controller: in the second row target 1
// was already read when call 2 failed, and it is gone as well. A failure leaves the controller
// without an entry in the map, whereas a list that counts 0 is a valid answer and leaves an empty
// entry. A count of 1 hides the second volume although its record is there. The statuses are
// decimal, 32812 being 0x802C.
const VolumeFailureCase kVolumeFailureCases[] = {
    {"SecondListFails",
     R"([{"type": 1, "cmd": 13, "ctrl": 2, "status": 32770}])",
     kBoth,
     {},
     kBoth,
     kListError,
     LOG_ERR,
     false},
    {"SecondsSecondVolumeFails",
     R"([{"type": 3, "cmd": 0, "ctrl": 2, "call": 2, "status": 32812}])",
     kBoth,
     {},
     kBoth,
     "CtrlId [2]: FireLDInfo failed: (rval=[0x802c], targetId=[0x2], i=[1], LD count=[2])",
     LOG_WARNING,
     false},
    {"FirstsFirstVolumeFails",
     R"([{"type": 3, "cmd": 0, "ctrl": 1, "device": 1, "status": 32770}])",
     {},
     kBoth,
     kBoth,
     "CtrlId [1]: FireLDInfo failed: (rval=[0x8002], targetId=[0x1], i=[0], LD count=[2])",
     LOG_WARNING,
     true},
    {"ListCountsOne",
     R"([{"type": 1, "cmd": 13, "ctrl": 2, "count": 1}])",
     kBoth,
     {"1"},
     kBoth,
     "# of Logical Drives : 1",
     LOG_DEBUG,
     true},
    {"ListCountsNone",
     R"([{"type": 1, "cmd": 13, "ctrl": 2, "count": 0}])",
     kBoth,
     {},
     kBoth,
     "# of Logical Drives : 0",
     LOG_DEBUG,
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, VolumeFailures, ::testing::ValuesIn(kVolumeFailureCases), kyvtest::CaseName());

// A volume list counting 300 reads 256 entries, those past the fixture's
// as target 0, repeats of the one volume that are skipped; a member list
// counting 300 reads 256 device ids.
TEST(VolumeCache, CountsAbove256AreCut)
{
    // The volume has target id 0, so the 255 zeroed entries after it look like the same volume;
    // without the check for repeats it would be read 256 times. Among the members, id 0 is not in
    // the drive cache, which drops both the one between 11 and 10 and the zeros that follow.
    kyvStoreLibInterface* library =
        builtWith(fixtureOf({controller(4, R"({"target": 0, "primary": 0, "blocks": 2048, "members": [11, 0, 10]})")},
                            R"([{"type": 1, "cmd": 13, "count": 300}, {"type": 3, "cmd": 11, "count": 300}])"));
    std::vector<LdInfo> volumes = library->getLDInventoryForCtrl(4);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].targetId, 0u);
    EXPECT_EQ(volumes[0].memberSerialNumbers, (std::vector<std::string>{"SER11", "SER10"}));
    EXPECT_EQ(kyvtest::countStoreLibCalls(kSlCmdTypeVolume, kSlCmdLdInfo), 1);
    EXPECT_EQ(kyvtest::logCount("The volume list names an id more than once (255 repeats): the repeats are skipped."),
              1);
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING, "The volume list counts 300 entries, more than the 256 it holds"));
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_WARNING,
                                       "The drive list of a volume counts 300 entries, more than the 256 it holds"));
}

// A volume information answer of 40 bytes: RAID fields and state, no size
// and no identifier.
TEST(VolumeCache, ShortInformation)
{
    kyvStoreLibInterface* library = builtWith(
        fixtureOf({controller(4, R"({"target": 9, "primary": 6, "spanDepth": 2, "state": 2, "blocks": 99999999,
                           "id": "ffffffffffffffffffffffffffffffff", "members": [10]})")},
                  R"([{"type": 3, "cmd": 0, "shortFill": 40}])"));
    // 40 bytes reach past the state at offset 38 but not to the size, so the capacity is 0 in
    // spite of 99999999 blocks. The member is still found, because the drive list comes from a
    // command of its own.
    std::vector<LdInfo> volumes = library->getLDInventoryForCtrl(4);
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].targetId, 9u);
    EXPECT_EQ(volumes[0].raidLevel, "RAID60");
    EXPECT_EQ(volumes[0].stateText, "Degraded");
    EXPECT_EQ(volumes[0].capacityBytes, 0u);
    EXPECT_EQ(volumes[0].durableName, std::string(32, '0'));
    EXPECT_EQ(volumes[0].memberSerialNumbers, (std::vector<std::string>{"SER10"}));
}

// The demo host's volumes, as the generator writes them: a RAID1 volume on
// the first controller, a RAID5 volume on the second.
TEST(VolumeCache, DemoHostVolumes)
{
    std::string error;
    // Reads KYV_SOURCE_DIR, which has to be set, and ends the test if no host could be generated.
    ASSERT_TRUE(kyvsim::generateHost(std::string(std::getenv("KYV_SOURCE_DIR")) + "/sim/hosts/demo.json",
                                     kyvtest::root(), {}, error))
        << error;
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    ASSERT_TRUE(library->kyvStoreInit());
    library->cacheBuild("All");
    // Both sizes are whole MiB already, 2343731200 / 2048 = 1144400 and 7031603200 / 2048 =
    // 3433400, so rounding down takes nothing away. The second volume has the SATA drive W46069BT
    // among its members, which shows that the lookup by device id works across protocols.
    const struct
    {
        unsigned ctrlId;
        const char* raid;
        std::uint64_t capacity;
        const char* durableName;
        std::vector<std::string> members;
    } cases[] = {
        {0, "RAID1", 2343731200ull * 512, "600605b00d8a7c2029c1f3e40b6a5a11", {"WFK0AB12", "WFK0AB13"}},
        {1, "RAID5", 7031603200ull * 512, "600605b00e2f41d02a77c9b15c3d8e42", {"08G2ZKXA", "W46069BT", "08G2ZKXB"}},
    };
    for (const auto& c : cases)
    {
        std::vector<LdInfo> volumes = library->getLDInventoryForCtrl(c.ctrlId);
        // Ends the test if the count differs, because the checks below read the first volume.
        ASSERT_EQ(volumes.size(), 1u) << c.ctrlId;
        EXPECT_EQ(volumes[0].raidLevel, c.raid);
        EXPECT_EQ(volumes[0].stateText, "Optimal") << c.raid;
        EXPECT_EQ(volumes[0].capacityBytes, c.capacity) << c.raid;
        EXPECT_EQ(volumes[0].durableName, c.durableName) << c.raid;
        EXPECT_EQ(volumes[0].memberSerialNumbers, c.members) << c.raid;
    }
}
