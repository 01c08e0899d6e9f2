// Cutting a 1 MiB inventory document into RMC frames, against sending the
// same document over the link to the simulated RMC. The framing alone must
// be negligible beside the transfer; both report frames per second.
#include "common/kyvSyslog.h"
#include "core/IPMIFraming.h"
#include "core/IPMIUtils.h"
#include "kyvsimRmc.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Builds one padded JSON text on first use and runs both benchmarks over it. The framing benchmark
// supplies the reply bytes itself, so it needs no socket. The transfer benchmark first prepares a
// temporary root, starts the simulated RMC on a socket path below it and then sends the text as a
// command. All of that set-up comes before the timed loops.
const std::string& inventoryPayload()
{
    static const std::string text = [] {
        std::string document = "{\"HostDataCollection\":{\"StorageControllers\":[";
        while (document.size() < (1u << 20) - 64)
        {
            document += "{\"Name\":\"drive\",\"State\":\"Online\",\"Health\":\"OK\"},";
        }
        document.back() = ']';
        document += "}}";
        // Each entry is 48 bytes, so the loop ends at 1048559 bytes at most and the closing
        // brackets make it 1048561. The resize therefore only pads with blanks, which JSON allows
        // after the document, and never cuts.
        document.resize(1u << 20, ' ');
        return document;
    }();
    return text;
}

void BM_FrameOneMiBPayload(benchmark::State& state)
{
    const std::string& text = inventoryPayload();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.c_str());
    // The terminating NUL is framed too, giving 1048577 bytes; c_str() guarantees that it is
    // there.
    const std::size_t payloadBytes = text.size() + 1;
    const std::size_t frames = ipmi::frame_count(payloadBytes);
    ipmi::RMCFrame frame;
    ipmi::RMCFrameReply reply = {1, 0, 0, 0};
    for (auto _ : state)
    {
        for (std::size_t number = 0; number < frames; ++number)
        {
            ipmi::build_frame(frame, number, "WriteInventory", bytes, payloadBytes, reply);
            benchmark::DoNotOptimize(frame);
            // Plays the RMC's part for the next call: the low eight bits of the next frame number,
            // so 0 again after frame 255.
            reply[1] = static_cast<std::uint8_t>(number + 1);
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames * state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(payloadBytes * state.iterations()));
}
BENCHMARK(BM_FrameOneMiBPayload)->Unit(benchmark::kMillisecond);

// A quiet root: errors only, to a sink that drops them, and a short pause
// after each command, so the transfer itself is measured.
std::string prepareRoot()
{
    char root[] = "/tmp/kyvbench.XXXXXX";
    if (mkdtemp(root) == nullptr)
    {
        return "";
    }
    std::string dir = root;
    for (const char* part : {"/etc", "/etc/config", "/etc/config/qel", "/etc/config/qel/kyv", "/dev"})
    {
        mkdir((dir + part).c_str(), 0700);
    }
    if (FILE* conf = std::fopen((dir + "/etc/config/qel/kyv/kyv.conf").c_str(), "w"))
    {
        std::fputs("{\"LoggingLevel\": \"Error\", \"EnableDebugLog\": false, \"KYVLogLocation\": \"syslog\", "
                   "\"DebugLogLocation\": \"syslog\"}\n",
                   conf);
        std::fclose(conf);
    }
    // Nothing else is written there: the socket goes when the RMC stops.
    static const std::string made = dir;
    // The handler can capture nothing, hence the static copy of the path. It is constructed before
    // the handler is registered, so it is destroyed only after the handler has run.
    std::atexit([] {
        std::remove((made + "/etc/config/qel/kyv/kyv.conf").c_str());
        // Children go before parents because rmdir takes only empty directories; the last, empty
        // part is the root itself.
        for (const char* part : {"/dev", "/etc/config/qel/kyv", "/etc/config/qel", "/etc/config", "/etc", ""})
        {
            rmdir((made + part).c_str());
        }
    });
    setenv("KYV_ROOT", root, 1);
    setenv("KYV_TIME_SCALE", "0.0001", 1);
    kyvSetSyslogSink([](int, const char*) {});
    return dir;
}

void BM_TransferOneMiBPayload(benchmark::State& state)
{
    static const std::string root = prepareRoot();
    kyvsimRmcOptions options;
    // With an empty root this would be /dev/ipmi0 of the real host; the test below checks the root
    // first and so never starts the RMC there.
    options.socketPath = root + "/dev/ipmi0";
    options.keepRecords = false;
    kyvsimRmc rmc(options);
    std::string error;
    if (root.empty() || !rmc.start(error))
    {
        state.SkipWithError(("simulated RMC: " + error).c_str());
        return;
    }
    const std::string& text = inventoryPayload();
    const std::size_t frames = ipmi::frame_count(text.size() + 1);
    for (auto _ : state)
    {
        if (ipmi::IPMIUtils::RMC_CLI_Cmd_Execution("WriteInventory", text) != 0)
        {
            state.SkipWithError("transfer failed");
            break;
        }
    }
    rmc.stop();
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(frames * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TransferOneMiBPayload)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
