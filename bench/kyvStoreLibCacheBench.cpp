// One build of the MegaRAID controller, drive and volume caches against the
// stand-in storage library: two controllers with 24 drives each, half SAS
// drives whose serial number comes from VPD page 80h, half SATA drives whose
// maker comes from log page D0h, so every drive costs a pass-through, and
// two volumes of twelve drives each.
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string drives(unsigned controller)
{
    std::string list;
    for (unsigned slot = 0; slot < 24; ++slot)
    {
        bool sas = slot % 2 == 0;
        std::string serial = "C" + std::to_string(controller) + "S" + std::to_string(slot);
        list += std::string(slot == 0 ? "" : ",") + "{\"deviceId\": " + std::to_string(slot + 8) +
                ", \"interface\": " + (sas ? "2" : "3") + ", \"vendor\": \"" + (sas ? "SEAGATE" : "ATA") +
                "\", \"product\": \"ST1200MM0009    \", \"revision\": \"C003\", \"fwState\": 0, \"blocks\": "
                "2344225968, \"blockSize\": 512, \"enclosure\": 252, \"slot\": " +
                std::to_string(slot) +
                (sas ? ", \"vpd80\": {\"serial\": \"" + serial + "\"}"
                     : ", \"inq36_67\": \"" + serial + "\", \"logD0\": {\"maker\": \"QVD0\"}") +
                "}";
    }
    return list;
}

// A RAID5 volume of the first twelve drives and a RAID10 volume of the
// other twelve.
std::string volumes()
{
    std::string members[2];
    for (unsigned slot = 0; slot < 24; ++slot)
    {
        members[slot / 12] += std::string(slot % 12 == 0 ? "" : ",") + std::to_string(slot + 8);
    }
    return "{\"target\": 0, \"primary\": 5, \"blocks\": 25786485760, \"members\": [" + members[0] +
           "]}, {\"target\": 1, \"primary\": 1, \"spanDepth\": 6, \"blocks\": 7032655872, \"members\": [" + members[1] +
           "]}";
}

std::string fixture()
{
    std::string text = "{\"controllers\": [";
    for (unsigned id = 0; id < 2; ++id)
    {
        text += std::string(id == 0 ? "" : ",") + "{\"id\": " + std::to_string(id) + ", \"serial\": \"SK" +
                std::to_string(id) +
                "\", \"firmware\": \"52.20.0-4341\", \"pci\": {\"vendor\": 4096, \"device\": 4322, "
                "\"subvendor\": 4096, \"subdevice\": 16400, \"bus\": " +
                std::to_string(0x40 + id) + "}, \"drives\": [" + drives(id) + "], \"volumes\": [" + volumes() + "]}";
    }
    return text + "]}";
}

// A root of its own with the fixture; the stand-in's call log is emptied
// now and then so that its growth is not what is measured.
std::string makeRoot()
{
    char pattern[] = "/tmp/kyvbench-storelib.XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr)
    {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::string directory = std::string(root) + "/sim/storelib";
    mkdir((std::string(root) + "/sim").c_str(), 0755);
    mkdir(directory.c_str(), 0755);
    std::ofstream(directory + "/fixture.json") << fixture();
    return root;
}

std::string gRoot;

void BM_ControllerAndDriveCacheBuild(benchmark::State& state)
{
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();
    if (!library->kyvStoreInit())
    {
        state.SkipWithError("the stand-in storage library did not initialise");
        return;
    }
    std::string log = gRoot + "/sim/storelib/calls.log";
    for (auto _ : state)
    {
        library->cacheBuild("All");
        state.PauseTiming();
        std::remove(log.c_str());
        state.ResumeTiming();
    }
    if (library->getPDInventoryForCtrl(1).size() != 24 || library->getPDInventoryForCtrl(1)[1].vendor != "QEL" ||
        library->getLDInventoryForCtrl(1).size() != 2 ||
        library->getLDInventoryForCtrl(1)[1].memberSerialNumbers.size() != 12)
    {
        state.SkipWithError("the build did not cache the drives and volumes");
    }
}
BENCHMARK(BM_ControllerAndDriveCacheBuild)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // The library is opened by its bare name, as on the host: the loader's
    // path must name the stand-in's directory before the program starts.
    const char* path = std::getenv("LD_LIBRARY_PATH");
    if (path == nullptr || std::strstr(path, KYV_SIM_STORELIB_DIR) == nullptr)
    {
        std::string value = std::string(KYV_SIM_STORELIB_DIR) + (path != nullptr ? std::string(":") + path : "");
        setenv("LD_LIBRARY_PATH", value.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    gRoot = makeRoot();
    setenv("KYV_ROOT", gRoot.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(gRoot, error);
    return 0;
}
