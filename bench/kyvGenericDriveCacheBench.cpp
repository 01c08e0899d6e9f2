// One storage cache build on the large host (sim/hosts/large.json): the
// generic factory finds its controllers through the SCSI hosts of sysfs and
// each controller its drives, every drive identified through the simulated
// drive behind its node, in process (the simulated drives answer only
// within the process that installs them). Reports the time of a build, per
// controller and per drive, and the SG commands per drive.
#include "common/kyvUtils.h"
#include "core/kyvResourceManager.h"
#include "kyvsimHost.h"
#include "kyvsimScsi.h"
#include "resources/storage/SASResourceManager.h"
#include "resources/storage/kyvRegistryManager.h"
#include "resources/storage/kyvStorageControllerFactory.h"
#include "resources/storage/scsi_info.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
// Writes the large host's root, quiet logging, into a new directory.
std::string writeRoot()
{
    char pattern[] = "/tmp/kyvbench-drives.XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr)
    {
        std::perror("mkdtemp");
        std::exit(1);
    }
    std::string error;
    if (!kyvsim::generateHost(std::string(KYV_SOURCE_DIR) + "/sim/hosts/large.json", root,
                              {"LoggingLevel=Error", "EnableDebugLog=false"}, error))
    {
        std::fprintf(stderr, "large host: %s\n", error.c_str());
        std::exit(1);
    }
    return root;
}

void GenericDriveCacheBuild(benchmark::State& state)
{
    SASResourceManager* manager = SASResourceManager::getInstance();
    std::vector<Json::Value> controllers;
    std::vector<Json::Value> drives;
    double commands = 0;
    for (auto _ : state)
    {
        manager->cacheBuild();
        state.PauseTiming();
        commands += static_cast<double>(kyvsim::scsiCalls().size());
        kyvsim::clearScsiCalls();
        state.ResumeTiming();
    }
    manager->getInventoryJsonObject2(KYV_INVENTORY_CONTROLLERS, controllers);
    manager->getInventoryJsonObject2(KYV_INVENTORY_DRIVES, drives);
    if (controllers.empty() || drives.empty())
    {
        state.SkipWithError("the build found no controller or no drive");
        return;
    }
    using benchmark::Counter;
    const auto perItem = Counter::kIsIterationInvariantRate | Counter::kInvert;
    state.counters["controllers"] = static_cast<double>(controllers.size());
    state.counters["drives"] = static_cast<double>(drives.size());
    state.counters["per_controller"] = Counter(static_cast<double>(controllers.size()), perItem);
    state.counters["per_drive"] = Counter(static_cast<double>(drives.size()), perItem);
    state.counters["sg_per_drive"] =
        commands / static_cast<double>(state.iterations()) / static_cast<double>(drives.size());
}
BENCHMARK(GenericDriveCacheBuild)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    // The library reads its configuration as it loads: the root and the
    // location libraries' path must be set before the program starts.
    if (std::getenv("KYV_BENCH_DRIVES_ROOT") == nullptr)
    {
        const std::string root = writeRoot();
        const char* path = std::getenv("LD_LIBRARY_PATH");
        const std::string libraries =
            std::string(KYV_SIM_PHYSLOC_DIR) + (path != nullptr ? std::string(":") + path : "");
        setenv("KYV_BENCH_DRIVES_ROOT", root.c_str(), 1);
        setenv("KYV_ROOT", root.c_str(), 1);
        setenv("LD_LIBRARY_PATH", libraries.c_str(), 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    const std::string root = std::getenv("KYV_BENCH_DRIVES_ROOT");
    kyvUtils().initializeSMBIOS();
    kyvUtils::getPlatformFamily();
    kyvUtils::initGeoIDMap();
    // Only the generic factory, over the simulated drives.
    kyvRegistryManager<IkyvStorageControllerFactory*>::_registryList().clear();
    kyvRegistryManager<IkyvStorageControllerFactory*> registration(kyvStorageControllerFactory::getInstance());
    kyvSetScsiIoctl(kyvsim::scsiDriveIoctl);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    kyvStorageControllerFactory::getInstance()->shutdownFactory();
    kyvSetScsiIoctl(nullptr);
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return 0;
}
