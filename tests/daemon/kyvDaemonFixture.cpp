/*
 * Runs a daemon as a child process on a generated host root, with a simulated RMC inside the test
 * process, and lets tests judge it by its signals, its exit, its logs and the commands the RMC
 * received. A test calls generate, then start, then polls through eventually, because the daemon
 * works at its own pace. Queries keep no cache: each one reads the log files, /proc or the RMC's
 * command list afresh. The state shared by the methods is the root's paths, the RMC object and the
 * daemon's process id, which is -1 whenever there is no child left to signal or reap.
 */
#include "kyvDaemonFixture.h"
#include "support/kyvTestJson.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace kyvtest
{
namespace
{
// Text that does not parse gives a null value, with the parser's message dropped. Callers rely on
// that: generate takes null as a sign that a setting is plain text.
Json::Value parseJson(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder reader;
    std::string error;
    std::istringstream stream(text);
    if (!Json::parseFromStream(reader, stream, &value, &error))
    {
        return Json::Value();
    }
    return value;
}

// The parsed payloads of the named commands, in order.
std::vector<Json::Value> payloadsOf(const std::vector<kyvsimRmcCommand>& commands, const char* name)
{
    std::vector<Json::Value> payloads;
    for (const kyvsimRmcCommand& command : commands)
    {
        if (command.command.name == name)
        {
            // A payload that does not parse still adds a null entry, so the size of the result
            // equals the number of matching commands.
            payloads.push_back(parseJson(command.command.payload));
        }
    }
    return payloads;
}

// "Mar 5 07:04:09 [INFO] ..." without the first three words.
std::vector<std::string> linesWithoutStamp(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream text(readFile(path));
    for (std::string line; std::getline(text, line);)
    {
        std::size_t at = 0;
        // Each round moves past one space. In "Mar 5 07:04:09 [INFO] up" the position goes 0, 4,
        // 6, 15, and the line is kept from "[INFO]" on. A line with fewer than three spaces ends
        // at npos and is kept whole.
        for (int word = 0; word < 3 && at != std::string::npos; ++word)
        {
            at = line.find(' ', at);
            at = at == std::string::npos ? at : at + 1;
        }
        lines.push_back(at == std::string::npos ? line : line.substr(at));
    }
    return lines;
}
} // namespace

// Returns a complete "NAME=VALUE" entry, ready for the environment list of start. With
// "detect_leaks=0" already set and "handle_segv=0" added, it is
// "ASAN_OPTIONS=detect_leaks=0:handle_segv=0"; the addition stands last because the sanitizer lets
// a later option override an earlier one.
std::string sanitizerOptions(const std::string& more)
{
    const char* own = std::getenv("ASAN_OPTIONS");
    return "ASAN_OPTIONS=" + (own != nullptr && *own != '\0' ? std::string(own) + ":" : std::string()) + more;
}

// A negative `from` searches from the first line, and one past the end finds nothing. To check
// that one line follows another, pass the earlier index plus one.
int lineIndex(const std::vector<std::string>& lines, const std::string& text, int from)
{
    for (std::size_t i = static_cast<std::size_t>(from < 0 ? 0 : from); i < lines.size(); ++i)
    {
        if (lines[i].find(text) != std::string::npos)
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int lineCount(const std::vector<std::string>& lines, const std::string& text, const std::string& start)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a prefix test. An empty `start` matches every line.
        return line.rfind(start, 0) == 0 && line.find(text) != std::string::npos;
    }));
}

std::vector<long> numberedEntries(const std::string& path)
{
    std::vector<long> numbers;
    if (DIR* directory = opendir(path.c_str()))
    {
        while (dirent* entry = readdir(directory))
        {
            char* end = nullptr;
            long number = std::strtol(entry->d_name, &end, 10);
            // The whole name must be digits as strtol reads them: "412" is taken, while "self",
            // "." and "12a" are not. A directory that cannot be opened gives an empty list, and
            // the order is whatever readdir yields.
            if (end != entry->d_name && *end == '\0')
            {
                numbers.push_back(number);
            }
        }
        closedir(directory);
    }
    return numbers;
}

void DaemonFixture::SetUp()
{
    paths = kyvsim::hostPaths(root());
    // A crashing daemon leaves no core file behind.
    rlimit noCore{0, 0};
    // Resource limits are inherited, so setting this here, before any spawn, covers the daemon
    // too.
    setrlimit(RLIMIT_CORE, &noCore);
}

void DaemonFixture::TearDown()
{
    // running() comes first because a process that has already ended must not be signalled. After
    // SIGKILL the wait reaps the child, so no zombie outlives the test.
    if (daemon > 0 && running())
    {
        kill(daemon, SIGKILL);
        wait();
    }
    // Null when the test never called start.
    if (rmc)
    {
        rmc->stop();
    }
}

void DaemonFixture::generate(const std::vector<std::string>& settings,
                             const std::function<void(kyvsim::HostRoot&)>& change)
{
    Json::Value description = parseJson(readFile(sourceDir() + "/sim/hosts/demo.json"));
    kyvsim::HostRoot host;
    std::string error;
    ASSERT_TRUE(kyvsim::hostFromJson(description, host, error)) << error;
    // The first push looks for every manager's readiness once a query
    // interval, nine times at most: with the demo's 10 seconds that is under
    // a second at the tests' time scale, less than a loaded machine may take
    // to start the managers, and the first document would lack some. 50
    // seconds give them 4.5 (scaled), looked at every half.
    host.config["InventoryQueryIntervalInSeconds"] = 50;
    // Applied after the interval above, so a test can still choose its own.
    for (const std::string& setting : settings)
    {
        std::size_t equals = setting.find('=');
        ASSERT_NE(equals, std::string::npos) << setting;
        Json::Value value = parseJson(setting.substr(equals + 1));
        // The value is read as JSON first and kept as text if that gives null: "KEY=5" stores the
        // number 5, "KEY=abc" the string "abc". Only the first '=' splits, so the value may
        // contain more of them.
        host.config[setting.substr(0, equals)] = value.isNull() ? Json::Value(setting.substr(equals + 1)) : value;
    }
    if (change)
    {
        // Runs last, so it sees the settings already merged and has the final say before the host
        // is written.
        change(host);
    }
    ASSERT_TRUE(kyvsim::writeHost(host, root(), error)) << error;
}

void DaemonFixture::start(const std::vector<std::string>& environment)
{
    kyvsimRmcOptions options;
    options.socketPath = paths.socket;
    options.logPath = paths.rmcLog;
    options.doorBellFile = paths.doorBell;
    rmc = std::make_unique<kyvsimRmc>(options);
    std::string error;
    // A failed assertion leaves only this method, so the daemon is not spawned without its RMC,
    // but the calling test goes on unless it checks for the failure.
    ASSERT_TRUE(rmc->start(error)) << error;
    daemon = spawnDaemon(environment, "/sim/daemon.out");
    ASSERT_GT(daemon, 0);
}

// The caller owns the returned process: only start stores the id in `daemon`, so TearDown neither
// kills nor reaps an extra one. Give each concurrent daemon its own output file, as the file is
// truncated on opening.
pid_t DaemonFixture::spawnDaemon(const std::vector<std::string>& environment, const std::string& outputFile)
{
    // Keyed by name so that an override replaces the inherited entry instead of standing beside it
    // as a duplicate.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        std::string text = *entry;
        std::size_t equals = text.find('=');
        variables[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    // The location and storage libraries are found by name, as on the host.
    std::string loaderPath = variables["LD_LIBRARY_PATH"];
    // The build's directories go in front so that they win over any inherited path. An
    // LD_LIBRARY_PATH given in `environment` is applied later and replaces this whole value.
    variables["LD_LIBRARY_PATH"] =
        buildDir() + "/sim/storelib:" + buildDir() + "/sim/physloc" + (loaderPath.empty() ? "" : ":" + loaderPath);
    for (const std::string& text : environment)
    {
        std::size_t equals = text.find('=');
        variables[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    std::vector<std::string> texts;
    for (const auto& variable : variables)
    {
        texts.push_back(variable.first + "=" + variable.second);
    }
    // Pointers are taken only once `texts` is complete, because growing that vector would move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& text : texts)
    {
        envp.push_back(&text[0]);
    }
    envp.push_back(nullptr);

    std::string program = buildDir() + "/kyvExecutive";
    std::string output = hostPath(outputFile);
    std::vector<char*> argv = {&program[0], nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the opening of standard output, which it duplicates: both streams then share one
    // file offset and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // The daemon starts as a service manager starts it: every signal at its
    // default disposition and none blocked, whatever this process set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores the two signal sets stored above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t spawned = -1;
    int result = posix_spawn(&spawned, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(result, 0) << std::strerror(result);
    // posix_spawn returns the error number itself and does not report through errno.
    return result == 0 ? spawned : -1;
}

// Call it only while `daemon` holds a child's id, since kill takes -1 to mean every process the
// caller may signal.
void DaemonFixture::signal(int signalNumber)
{
    ASSERT_EQ(kill(daemon, signalNumber), 0) << std::strerror(errno);
}

int DaemonFixture::wait()
{
    int status = 0;
    pid_t ended = -1;
    do
    {
        ended = waitpid(daemon, &status, 0);
    } while (ended < 0 && errno == EINTR);
    EXPECT_EQ(ended, daemon);
    // The id is free for reuse once reaped, so it is forgotten here and TearDown leaves it alone.
    // The returned value is the raw status, to be read with WIFEXITED, WTERMSIG and the like.
    daemon = -1;
    return status;
}

// A daemon found to have ended is reaped by this check and its status is discarded. Use wait or
// endsWithin when the status matters.
bool DaemonFixture::running()
{
    int status = 0;
    return daemon > 0 && waitpid(daemon, &status, WNOHANG) == 0;
}

namespace
{
// Whether the signal is in the set that the line `field` ("SigCgt:") of the
// status file shows: the process's, or that of its thread `thread`.
bool inStatusSet(pid_t pid, const std::string& field, int signalNumber, pid_t thread = 0)
{
    std::string path = "/proc/" + std::to_string(pid) + (thread > 0 ? "/task/" + std::to_string(thread) : "");
    std::istringstream status(readFile(path + "/status"));
    for (std::string line; std::getline(status, line);)
    {
        if (line.rfind(field, 0) == 0)
        {
            unsigned long long set = std::strtoull(line.c_str() + field.size(), nullptr, 16);
            // The mask is hexadecimal with signal 1 in the lowest bit: SIGTERM, 15, is bit 14, so
            // a mask of 4000 contains it.
            return ((set >> (signalNumber - 1)) & 1ULL) != 0;
        }
    }
    return false;
}
} // namespace

bool DaemonFixture::handlesSignal(int signalNumber) const
{
    return inStatusSet(daemon, "SigCgt:", signalNumber);
}

bool DaemonFixture::blocksSignal(int signalNumber, pid_t thread) const
{
    return inStatusSet(daemon, "SigBlk:", signalNumber, thread);
}

std::vector<pid_t> DaemonFixture::threads() const
{
    std::vector<pid_t> ids;
    for (long id : numberedEntries("/proc/" + std::to_string(daemon) + "/task"))
    {
        ids.push_back(static_cast<pid_t>(id));
    }
    // Thread ids are handed out in ascending order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Polls without blocking. On a timeout `daemon` is kept, so the test can signal it and wait again.
bool DaemonFixture::endsWithin(double seconds, int& status)
{
    bool ended = kyvtest::eventually(
        [this, &status] {
            pid_t result = waitpid(daemon, &status, WNOHANG);
            return result == daemon || (result < 0 && errno != EINTR);
        },
        seconds);
    if (ended)
    {
        daemon = -1;
    }
    return ended;
}

bool DaemonFixture::eventually(const std::function<bool()>& condition)
{
    // The qualified name is needed because this member hides the namespace's function.
    return kyvtest::eventually(condition, 30);
}

std::vector<std::string> DaemonFixture::received() const
{
    std::vector<std::string> names;
    for (const kyvsimRmcCommand& command : rmc->commands())
    {
        if (command.command.name == "MPEventGen")
        {
            names.push_back("MPEventGen:" + parseJson(command.command.payload)["ID"].asString());
        }
        else
        {
            names.push_back(command.command.name);
        }
    }
    return names;
}

Json::Value DaemonFixture::firstInventory() const
{
    for (const kyvsimRmcCommand& command : rmc->commands())
    {
        if (command.command.name == "WriteInventory")
        {
            return parseJson(command.command.payload);
        }
    }
    return Json::Value();
}

std::vector<Json::Value> DaemonFixture::inventories() const
{
    return payloadsOf(rmc->commands(), "WriteInventory");
}

Json::Value DaemonFixture::inventoryOnDoorBell()
{
    const std::string doorBell = paths.doorBell.substr(root().size());
    // Counted before ringing, so that a quick answer is not missed: with 2 documents so far, the
    // wait ends at the third. Any new document counts, so let an earlier push finish first.
    std::size_t before = inventories().size();
    writeHostFile(doorBell, "WriteInventory");
    bool pushed = eventually([&] { return inventories().size() > before; });
    // Cleared before the result is checked, so the bell does not stay rung after a failure either.
    writeHostFile(doorBell, "");
    if (!pushed)
    {
        ADD_FAILURE() << "no inventory after the door bell";
        return Json::Value();
    }
    return inventories().back();
}

std::vector<Json::Value> DaemonFixture::events() const
{
    return payloadsOf(rmc->commands(), "MPEventGen");
}

std::vector<Json::Value> DaemonFixture::eventsOf(int id) const
{
    std::vector<Json::Value> found;
    for (const Json::Value& event : events())
    {
        // Compares type as well as value: an ID sent as the string "5" does not equal the number
        // 5.
        if (event["ID"] == id)
        {
            found.push_back(event);
        }
    }
    return found;
}

bool DaemonFixture::pushAttempted() const
{
    // Over once the daemon has said how its push ended: the RMC holds the
    // whole inventory a while before the link's last answer comes back, and
    // only after that do events other than the daemon's and the host's pass.
    return debugHas("Success in delivering inventory string to RMC!") ||
           logHas("An Error occurred in delivering inventory string to RMC!") ||
           logHas("No inventory information found!");
}

std::vector<std::string> DaemonFixture::logLines() const
{
    return linesWithoutStamp(paths.logFile);
}

std::vector<std::string> DaemonFixture::debugLines() const
{
    return linesWithoutStamp(paths.debugLog);
}

bool DaemonFixture::logHas(const std::string& text) const
{
    return lineIndex(logLines(), text) >= 0;
}

bool DaemonFixture::debugHas(const std::string& text) const
{
    return lineIndex(debugLines(), text) >= 0;
}

int DaemonFixture::debugCount(const std::string& text) const
{
    return lineCount(debugLines(), text);
}

int DaemonFixture::warningCount(const std::string& text) const
{
    // The prefix test works because logLines has already cut the time stamp, leaving the level at
    // the start of the line.
    return lineCount(logLines(), text, "[WARNING]");
}

void DaemonFixture::changeFixture(const std::function<void(Json::Value& fixture)>& change, const std::string& path)
{
    Json::Value fixture = parsedJson(readFile(hostPath(path)));
    // The callback edits the parsed document in place, and the whole of it is written back, so
    // members it does not touch are kept.
    change(fixture);
    replaceHostFile(path, Json::writeString(Json::StreamWriterBuilder(), fixture));
}

} // namespace kyvtest
