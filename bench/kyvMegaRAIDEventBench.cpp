// One MegaRAID firmware event through the callback, as the library's
// thread hands it over, on a host of two controllers with 24 drives each:
// the cache part the event names rebuilt, every MegaRAID controller probed
// (a whole cache rebuild each) and the analysis of the controller it names.
// No RMC listens, so no RMC event is delivered: what is measured is the
// work before it. Reports the time and the library commands per event.
#include "kyvStoreLibBenchHost.h"
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"
#include "resources/megaraid/kyvSASLSIEvent.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
std::string gRoot;

_SL_EVENT_DETAIL_T detailOf(std::uint16_t locale, std::int8_t eventClass, std::uint32_t code, std::uint8_t argType)
{
    _SL_EVENT_DETAIL_T detail = {};
    detail.ctrlId = 0;
    detail.firmwareEvent.code = code;
    detail.firmwareEvent.locale = locale;
    detail.firmwareEvent.eventClass = eventClass;
    detail.firmwareEvent.argType = argType;
    detail.firmwareEvent.args[0] = 8; // device id 8: controller 0, slot 0
    detail.firmwareEvent.args[2] = 252;
    std::snprintf(detail.firmwareEvent.description, sizeof(detail.firmwareEvent.description), "Benchmark event");
    return detail;
}

// Commands the stand-in logged since the log was last emptied; empties it.
long takeCommandCount(const std::string& log)
{
    std::ifstream file(log);
    long lines = static_cast<long>(std::count(std::istreambuf_iterator<char>(file), {}, '\n'));
    std::remove(log.c_str());
    return lines;
}

bool setUp(benchmark::State& state)
{
    std::vector<IkyvStorageController*> controllers;
    if (kyvMegaRAIDControllerFactory::getInstance()->discoverControllers(controllers) != 0 || controllers.size() != 2)
    {
        state.SkipWithError("the factory did not find the two controllers of the stand-in library");
        return false;
    }
    for (IkyvStorageController* controller : controllers)
    {
        controller->dropReference();
    }
    kyvSASLSIEvent::_kyvSASFunc.store(&kyvMegaRAIDController::handleEvent);
    return true;
}

// Whether the controller of library id 0 took the critical event.
bool firstControllerCritical()
{
    std::vector<IkyvStorageController*> controllers;
    kyvMegaRAIDControllerFactory::getInstance()->getControllers(controllers);
    bool critical = false;
    for (IkyvStorageController* controller : controllers)
    {
        auto* megaRaid = static_cast<kyvMegaRAIDController*>(controller);
        critical =
            critical || (megaRaid->getCtrlId() == 0 && megaRaid->getInventory().getHealth() == KYV_HEALTH_CRITICAL);
        controller->dropReference();
    }
    return critical;
}

void runEvent(benchmark::State& state, _SL_EVENT_DETAIL_T detail)
{
    if (!setUp(state))
    {
        return;
    }
    std::string log = gRoot + "/sim/storelib/calls.log";
    takeCommandCount(log);
    long commands = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(AENCallBack(&detail));
        state.PauseTiming();
        commands += takeCommandCount(log);
        state.ResumeTiming();
    }
    state.counters["commands"] = benchmark::Counter(static_cast<double>(commands), benchmark::Counter::kAvgIterations);
}

// A critical controller event: the controllers' rebuilds, then the rule
// (after the first, an event dropped as already critical).
void BM_ControllerEvent(benchmark::State& state)
{
    runEvent(state, detailOf(0x0020, 2, 0x0198, 0));
    if (!firstControllerCritical())
    {
        state.SkipWithError("the event did not reach its controller");
    }
}
BENCHMARK(BM_ControllerEvent)->Unit(benchmark::kMillisecond);

// A drive's state change: the drive cache rebuilt first, with the lookup of
// the drive and the reset of its retries.
void BM_DriveEvent(benchmark::State& state)
{
    runEvent(state, detailOf(0x0002, 0, 0x0072, 0x0F));
}
BENCHMARK(BM_DriveEvent)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return kyvbench::runStoreLibBenchmarks(argc, argv, gRoot);
}
