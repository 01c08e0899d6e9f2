// Cost of a storage cache build over fake controllers with a large host's
// counts (the discovery steps only copy records), against jsoncpp writing
// the same four lists alone.
#include "core/kyvJsonText.h"
#include "resources/storage/SASResourceManager.h"
#include "tests/storage/kyvFakeStorage.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace
{
// Registers one fake factory holding 16 controllers and times the cache build of a
// SASResourceManager over it. Each controller carries 32 drives, 16 volumes and one enclosure, so
// the host has 512 drives and 256 volumes. Both benchmarks share one LargeHost, made on first use.
// The second builds the cache once, copies the four lists out and times only their conversion to
// text.
constexpr int kControllers = 16;
constexpr int kDrivesEach = 32;
constexpr int kVolumesEach = 16;

// Pads to fixed widths, so numbered("D", 3, 7) gives "D030007". Names stay distinct while the
// controller is below 100 and the index below 10000.
std::string numbered(const char* prefix, int controller, int index)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%s%02d%04d", prefix, controller, index);
    return text;
}

kyvtest::FakeStorageController* controller(int c, kyvtest::FakeStorageJournal& journal, std::atomic<int>& destroyed)
{
    auto* fake = new kyvtest::FakeStorageController(numbered("c", c, 0), journal, destroyed);
    fake->record.setModel("MegaRAID 9560-16i");
    fake->record.setSerialNumber(numbered("SK", c, 0));
    fake->record.setFirmwareVersion("52.26.0-5179");
    fake->record.setProtocol("SAS/SATA");
    fake->record.setDescription("PCI 0000:5e:00.0 r001u02p1i05");
    fake->record.setPhysicalLocation("0A1B2C3D4E5F6071");
    for (int d = 0; d < kDrivesEach; ++d)
    {
        kyvDiskInfo drive;
        drive.setSerialNumber(numbered("D", c, d));
        drive.setModel("HDD1000-7K2");
        drive.setCapacityBytes(1000204886016ULL);
        drive.setProtocol("SAS");
        drive.setMediaType("HDD");
        drive.setRevision("NA07");
        drive.setManufacturer("ExampleDisk");
        drive.setSlot(std::to_string(d));
        drive.setPhysicalLocation("0A1B2C3D4E5F6072");
        fake->drives.push_back(drive);
    }
    for (int v = 0; v < kVolumesEach; ++v)
    {
        kyvLogicalDiskInfo volume;
        volume.setDurableName(numbered("600508B1001C4E7D8A3F5B2C9D", c, v));
        volume.setRAIDLevel("RAID1");
        volume.setCapacityBytes(999653638144ULL);
        // Volume v pairs drives 2v and 2v + 1, so volume 15 takes drives 30 and 31. The serial
        // numbers must be formed as for the drives above, and kVolumesEach may be at most half of
        // kDrivesEach, or a volume would name a drive that does not exist.
        volume.addPhysicalDisk(numbered("D", c, 2 * v));
        volume.addPhysicalDisk(numbered("D", c, 2 * v + 1));
        volume.setDeviceName("/dev/sd" + std::to_string(v));
        fake->volumes.push_back(volume);
    }
    kyvStorageEnclosureInfo enclosure;
    enclosure.setModel("8 SFF Cage");
    enclosure.setSerialNumber(numbered("E", c, 0));
    enclosure.setBayCount(8);
    fake->enclosures.push_back(enclosure);
    return fake;
}

struct LargeHost
{
    LargeHost()
    {
        // Clearing must come before registering, or the fake factory would be dropped with the
        // rest.
        kyvtest::clearStorageFactories();
        for (int c = 0; c < kControllers; ++c)
        {
            factory.addController(controller(c, journal, destroyed));
        }
        kyvtest::registerStorageFactory(&factory);
    }
    // The journal and the counter are declared before the factory and the manager: members are
    // constructed in this order and destroyed in reverse, so the references given out stay valid.
    kyvtest::FakeStorageJournal journal;
    std::atomic<int> destroyed{0};
    kyvtest::FakeStorageFactory factory{"bench", journal};
    SASResourceManager manager;
};

LargeHost& host()
{
    static LargeHost large;
    return large;
}

void BM_StorageCacheBuild(benchmark::State& state)
{
    LargeHost& large = host();
    for (auto _ : state)
    {
        large.manager.cacheBuild();
    }
    std::vector<Json::Value> drives;
    large.manager.getInventoryJsonObject2(2, drives);
    state.counters["drives"] = static_cast<double>(drives.size());
}
BENCHMARK(BM_StorageCacheBuild)->Unit(benchmark::kMillisecond);

void BM_JsoncppWritingTheSameLists(benchmark::State& state)
{
    LargeHost& large = host();
    large.manager.cacheBuild();
    std::vector<std::vector<Json::Value>> lists(4);
    for (int type = 1; type <= 4; ++type)
    {
        // List codes run from 1 to 4, vector indexes from 0 to 3.
        large.manager.getInventoryJsonObject2(type, lists[static_cast<std::size_t>(type - 1)]);
    }
    std::size_t bytes = 0;
    for (auto _ : state)
    {
        // Restarted on each pass so that it ends as the size of one pass; the total below
        // multiplies it by the iterations.
        bytes = 0;
        for (const std::vector<Json::Value>& list : lists)
        {
            for (const Json::Value& entry : list)
            {
                std::string text = kyvCompactJsonText(entry);
                bytes += text.size();
                benchmark::DoNotOptimize(text.data());
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsoncppWritingTheSameLists)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
