// Cost of one NVMe cache build over the NVMe adapters of the large host
// (sim/hosts/large.json), every fact through the tool stand-in: its time
// and its tool runs. Run by bench/nvme-cache-build.sh, which writes the
// host's root and points KYV_ROOT, PATH and the loader's path at it.
#include "common/kyvUtils.h"
#include "common/platformCheck.h"
#include "platform/kyvOSInterface.h"
#include "platform/kyvSystemInterfaceFactory.h"
#include "resources/nvme/NVMeResourceManager.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
// Lines of the stand-in's call log: one per tool run.
long toolRuns()
{
    std::ifstream calls(std::string(std::getenv("KYV_ROOT")) + "/sim/calls.log");
    long lines = 0;
    std::string line;
    while (std::getline(calls, line))
    {
        ++lines;
    }
    return lines;
}

void NvmeCacheBuild(benchmark::State& state)
{
    NVMeResourceManager* manager = NVMeResourceManager::getInstance();
    long before = toolRuns();
    for (auto _ : state)
    {
        manager->cacheBuild();
    }
    std::vector<Json::Value> drives;
    if (manager->getInventoryJsonObject2(KYV_INVENTORY_DRIVES, drives) != 0 || drives.empty())
    {
        state.SkipWithError("the build found no NVMe drive");
        return;
    }
    auto builds = static_cast<double>(state.iterations());
    state.counters["devices"] = static_cast<double>(drives.size());
    state.counters["tool_runs"] = static_cast<double>(toolRuns() - before) / builds;
    state.counters["runs_per_device"] = state.counters["tool_runs"] / static_cast<double>(drives.size());
}
BENCHMARK(NvmeCacheBuild)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char** argv)
{
    if (std::getenv("KYV_ROOT") == nullptr)
    {
        std::fprintf(stderr, "%s: run it through bench/nvme-cache-build.sh, which writes the host's root\n", argv[0]);
        return 2;
    }
    // The daemon's start-up steps that the NVMe facts rely on.
    platformCheck::setDirectoryPath();
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvSystemInterfaceFactory::getSystemInterface()->Initialize();
    kyvUtils::initGeoIDMap();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
