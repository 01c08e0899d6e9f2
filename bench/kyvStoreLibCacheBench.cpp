// One build of the MegaRAID controller, drive and volume caches against the
// stand-in storage library: two controllers with 24 drives each, half SAS
// drives whose serial number comes from VPD page 80h, half SATA drives whose
// maker comes from log page D0h, so every drive costs a pass-through, and
// two volumes of twelve drives each.
#include "kyvStoreLibBenchHost.h"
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
    return kyvbench::runStoreLibBenchmarks(argc, argv, gRoot);
}
