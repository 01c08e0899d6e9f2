#pragma once

#include "kyvsimHost.h"
#include "kyvsimRmc.h"
#include "support/kyvTestSupport.h"

#include <functional>
#include <gtest/gtest.h>
#include <json/json.h>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kyvtest
{

// kyvExecutive as a program of its own on a generated host root, with the
// simulated RMC in this process behind the root's /dev/ipmi0.
class DaemonFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the demo host into the root; `change` may alter it first and
    // `settings` are kyv.conf members ("KEY=JSON"), over the demo's and an
    // "InventoryQueryIntervalInSeconds" of 50.
    void generate(const std::vector<std::string>& settings = {},
                  const std::function<void(kyvsim::HostRoot&)>& change = {});
    // Starts the RMC and then the daemon. `environment` entries
    // ("NAME=VALUE") are put over this process's environment.
    void start(const std::vector<std::string>& environment = {});
    // Starts one more kyvExecutive on the same root, its output in the
    // root's `outputFile`; its process id (-1 when it could not start).
    pid_t spawnDaemon(const std::vector<std::string>& environment, const std::string& outputFile);
    // Sends `signalNumber` to the daemon.
    void signal(int signalNumber);
    // Waits for the daemon to end; its wait status.
    int wait();
    bool running();
    // Whether the daemon has a handler of its own for the signal (its
    // start-up has installed them).
    bool handlesSignal(int signalNumber) const;
    // Whether the daemon's main thread, or its thread `thread`, has the
    // signal blocked.
    bool blocksSignal(int signalNumber, pid_t thread = 0) const;
    // The daemon's threads (their ids) in ascending order: the order they
    // were made, unless the ids wrapped round meanwhile.
    std::vector<pid_t> threads() const;
    // Waits at most `seconds` for the daemon to end: true with its wait
    // status, false (still running) when it did not.
    bool endsWithin(double seconds, int& status);

    // Waits (for a generous while, for a loaded machine) until `condition`
    // holds, looking again every millisecond; false when it never did.
    static bool eventually(const std::function<bool()>& condition);

    // What the RMC received, in order: "WriteInventory", or "MPEventGen:<ID>".
    std::vector<std::string> received() const;
    std::vector<Json::Value> events() const;
    // The events of this ID, in order.
    std::vector<Json::Value> eventsOf(int id) const;
    std::vector<kyvsimRmcCommand> commands() const { return rmc->commands(); }
    // The first inventory document the RMC received; null when none came.
    Json::Value firstInventory() const;
    // Every inventory document the RMC received, in order.
    std::vector<Json::Value> inventories() const;
    // Rings the door bell for a document and waits for it; null (and a
    // failure) when none came.
    Json::Value inventoryOnDoorBell();
    // The first push attempt is over: the daemon logged that its inventory
    // reached the RMC or failed to, or that it found none to send.
    bool pushAttempted() const;

    // The daemon's log files without their time stamps.
    std::vector<std::string> logLines() const;
    std::vector<std::string> debugLines() const;
    bool logHas(const std::string& text) const;
    bool debugHas(const std::string& text) const;
    // How many lines of the debug log hold `text`.
    int debugCount(const std::string& text) const;
    // How many warnings of the log file hold `text`.
    int warningCount(const std::string& text) const;

    // The storage library stand-in's answers.
    static constexpr const char* kLibraryFixture = "/sim/storelib/fixture.json";
    // A stand-in's JSON file on the host (the storage library's answers
    // unless named), changed in one step.
    static void changeFixture(const std::function<void(Json::Value& fixture)>& change,
                              const std::string& path = kLibraryFixture);

    kyvsim::HostPaths paths;
    pid_t daemon = -1;
    std::unique_ptr<kyvsimRmc> rmc;
};

// ASAN_OPTIONS for a daemon built with the address sanitizer: this
// process's own with `more` added ("handle_segv=0", ...).
std::string sanitizerOptions(const std::string& more);

// The index of the first line that holds `text` at or after `from`; -1 when none.
int lineIndex(const std::vector<std::string>& lines, const std::string& text, int from = 0);
// How many lines hold `text`, of those that begin with `start`.
int lineCount(const std::vector<std::string>& lines, const std::string& text, const std::string& start = "");

// The numbers of a directory's entries that are numbers ("/proc": the
// processes).
std::vector<long> numberedEntries(const std::string& path);

} // namespace kyvtest
