/*
 * Answers IPMI requests on a Unix stream socket, with faults injected on demand. An accepting
 * thread gives each connection its own thread, which reads a request, has handle work out the
 * reply and writes it back. The faults, the set answers, the logs and the single frame assembler
 * are shared by the connections and guarded by stateMutex, so frames arriving on different
 * connections count towards the same command. stop wakes the threads through a pipe and a
 * condition variable and joins them before it closes what they use. The two parsers turn
 * command-line text into faults and answers.
 */
#include "kyvsimRmc.h"

#include "core/IPMIWire.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <json/json.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
// Base 0 lets the text choose its notation: 16, 0x10 and 020 all give sixteen. The value may be
// overwritten even when the result is false.
bool parseNumber(const std::string& text, unsigned long maximum, unsigned long& value)
{
    if (text.empty())
    {
        return false;
    }
    char* end = nullptr;
    // strtoul reports overflow through errno but does not clear it on success.
    errno = 0;
    value = std::strtoul(text.c_str(), &end, 0);
    // strtoul would accept a minus sign and wrap the number around, so a leading one is refused
    // here.
    return errno == 0 && end != nullptr && *end == '\0' && text[0] != '-' && value <= maximum;
}

bool parseByte(const std::string& text, std::uint8_t& value)
{
    unsigned long number = 0;
    if (!parseNumber(text, 0xFF, number))
    {
        return false;
    }
    value = static_cast<std::uint8_t>(number);
    return true;
}

// Empty parts are kept, so a caller can count arguments: "a::b" gives three parts and "a:" gives
// two. An empty text gives none.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream stream(text);
    while (std::getline(stream, part, separator))
    {
        parts.push_back(part);
    }
    // getline yields nothing after a final separator, so the empty last part is added by hand.
    if (!text.empty() && text.back() == separator)
    {
        parts.emplace_back();
    }
    return parts;
}

// When the file cannot be opened, text keeps its old content; answerOther relies on this to fall
// back to the configured doorbell text.
bool readWholeFile(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
    {
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    text = content.str();
    return true;
}

// send may take part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has hung up into
// a false result instead of a SIGPIPE that would end the process.
bool writeFully(int fd, const std::uint8_t* data, std::size_t length)
{
    while (length > 0)
    {
        ssize_t n = ::send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// A Get Device ID answer: completion code, then the 15 bytes of the record.
const std::vector<std::uint8_t> kDeviceIdAnswer = {0x00, 0x20, 0x81, 0x01, 0x02, 0x02, 0xBF, 0x57,
                                                   0x01, 0x00, 0x34, 0x12, 0x00, 0x00, 0x00, 0x01};
} // namespace

// For example "status@3:0x80:1" splits into the kind status and the parts 3, 0x80 and 1, giving
// frame 3, status 0x80 and exit status 1. The fault is reset first and may be half filled when the
// result is false.
bool kyvsimParseFault(const std::string& text, kyvsimRmcFault& fault, std::string& error)
{
    fault = kyvsimRmcFault{};
    std::size_t at = text.find('@');
    if (at == std::string::npos)
    {
        error = "fault '" + text + "' has no @WHERE";
        return false;
    }
    std::string kind = text.substr(0, at);
    std::vector<std::string> parts = split(text.substr(at + 1), ':');
    if (parts.empty())
    {
        error = "fault '" + text + "' has no WHERE";
        return false;
    }
    const std::string& where = parts[0];
    unsigned long frame = 0;
    if (where == "doorbell")
    {
        fault.doorBell = true;
    }
    else if (where == "*")
    {
        // Frame 0 stands for any frame in matchFault, which is why a written 0 is refused below.
        fault.frame = 0;
    }
    else if (parseNumber(where, 0xFFFFFFFFul, frame) && frame > 0)
    {
        fault.frame = static_cast<unsigned>(frame);
    }
    else
    {
        error = "fault '" + text + "': WHERE is a frame number, * or doorbell";
        return false;
    }

    // The arguments member counts the parts after WHERE.
    struct KindInfo
    {
        const char* name;
        kyvsimRmcFault::Kind kind;
        std::size_t arguments;
    };
    static const KindInfo kKinds[] = {
        {"status", kyvsimRmcFault::Kind::Status, 2},
        {"fail", kyvsimRmcFault::Kind::Fail, 0},
        {"cc-only", kyvsimRmcFault::Kind::CompletionCodeOnly, 0},
        {"cc", kyvsimRmcFault::Kind::CompletionCode, 1},
        {"short", kyvsimRmcFault::Kind::Short, 1},
        {"delay", kyvsimRmcFault::Kind::Delay, 1},
        {"no-answer", kyvsimRmcFault::Kind::NoAnswer, 0},
    };
    const KindInfo* info = nullptr;
    for (const KindInfo& candidate : kKinds)
    {
        if (kind == candidate.name)
        {
            info = &candidate;
        }
    }
    if (info == nullptr)
    {
        error = "fault '" + text + "': unknown kind '" + kind + "'";
        return false;
    }
    fault.kind = info->kind;
    // parts[0] is WHERE. The count must be settled before the switch below, which indexes parts[1]
    // and parts[2] unchecked.
    if (parts.size() - 1 != info->arguments)
    {
        error = "fault '" + text + "': " + kind + " takes " + std::to_string(info->arguments) + " argument(s)";
        return false;
    }
    bool good = true;
    switch (fault.kind)
    {
    case kyvsimRmcFault::Kind::Status:
        good = parseByte(parts[1], fault.status) && parseByte(parts[2], fault.exitStatus);
        break;
    case kyvsimRmcFault::Kind::CompletionCode:
        // Zero is the IPMI code for success, so it cannot serve as an injected error.
        good = parseByte(parts[1], fault.code) && fault.code != 0;
        break;
    case kyvsimRmcFault::Kind::Short: {
        unsigned long length = 0;
        good = parseNumber(parts[1], 0xFFFF, length);
        fault.length = static_cast<unsigned>(length);
        break;
    }
    case kyvsimRmcFault::Kind::Delay: {
        char* end = nullptr;
        fault.seconds = std::strtod(parts[1].c_str(), &end);
        // The two comparisons also turn away the "nan" and "inf" that strtod accepts.
        good = !parts[1].empty() && *end == '\0' && fault.seconds >= 0 && fault.seconds < 3600;
        break;
    }
    default:
        break;
    }
    if (!good)
    {
        error = "fault '" + text + "': bad argument";
        return false;
    }
    return true;
}

// For example "6:1:00ff" gives netfn 6, cmd 1 and the response bytes 00 and FF. The response is
// sent as it stands, so its first byte is the completion code.
bool kyvsimParseAnswer(const std::string& text, std::uint8_t& netfn, std::uint8_t& cmd,
                       std::vector<std::uint8_t>& response, std::string& error)
{
    std::vector<std::string> parts = split(text, ':');
    if (parts.size() != 3 || !parseByte(parts[0], netfn) || !parseByte(parts[1], cmd) || parts[2].empty() ||
        parts[2].size() % 2 != 0)
    {
        error = "answer '" + text + "' is not NETFN:CMD:HEX";
        return false;
    }
    response.clear();
    for (std::size_t i = 0; i < parts[2].size(); i += 2)
    {
        unsigned long byte = 0;
        // The prefix makes parseNumber read the pair as hexadecimal; without it "10" would be ten
        // and "08" a bad octal number.
        if (!parseNumber("0x" + parts[2].substr(i, 2), 0xFF, byte))
        {
            error = "answer '" + text + "': bad hex";
            return false;
        }
        response.push_back(static_cast<std::uint8_t>(byte));
    }
    return true;
}

// The assembler reads the limit from the member, as the parameter has been moved from. This needs
// options to be declared before assembler in the class.
kyvsimRmc::kyvsimRmc(kyvsimRmcOptions rmcOptions) : options(std::move(rmcOptions)), assembler(options.maxLength) {}

// A joinable std::thread ends the program when destroyed, so the threads are joined here. After an
// earlier stop this does nothing.
kyvsimRmc::~kyvsimRmc()
{
    stop();
}

bool kyvsimRmc::start(std::string& error)
{
    sockaddr_un address{};
    // A path as long as sun_path is refused as well, because the copy below includes the NUL.
    if (options.socketPath.empty() || options.socketPath.size() >= sizeof(address.sun_path))
    {
        error = "socket path '" + options.socketPath + "' is empty or too long";
        return false;
    }
    struct stat info
    {
    };
    // bind fails on a path that exists, so a socket left there is removed first. lstat does not
    // follow a symbolic link, so a link counts as something other than a socket and is kept.
    if (lstat(options.socketPath.c_str(), &info) == 0)
    {
        if (!S_ISSOCK(info.st_mode))
        {
            error = options.socketPath + " exists and is not a socket";
            return false;
        }
        unlink(options.socketPath.c_str());
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, options.socketPath.c_str(), options.socketPath.size() + 1);
    listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0 || bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(listenFd, 16) != 0 || pipe2(wakeFds, O_CLOEXEC) != 0)
    {
        // The message is built before close, which may change errno.
        error = "cannot listen on " + options.socketPath + ": " + std::strerror(errno);
        if (listenFd >= 0)
        {
            close(listenFd);
            // A negative listenFd tells stop that nothing is running.
            listenFd = -1;
        }
        return false;
    }
    // Started last, since the loop uses both listenFd and the wake pipe from its first pass.
    acceptor = std::thread(&kyvsimRmc::acceptLoop, this);
    return true;
}

// The acceptor is joined before the servers: once it has ended nothing adds to that list, so it
// can be walked without the lock. Holding the lock while joining would block a server thread
// waiting for it in handle.
void kyvsimRmc::stop()
{
    if (listenFd < 0)
    {
        return;
    }
    {
        // Set under the lock so that waitStopping cannot test the flag, miss the change and then
        // sleep through the notification.
        std::lock_guard<std::mutex> lock(stateMutex);
        stopping = true;
    }
    stopSignal.notify_all();
    // Never read: from now on every poll that watches it wakes.
    const char wake = 'x';
    (void)!write(wakeFds[1], &wake, 1);
    acceptor.join();
    for (std::thread& server : servers)
    {
        server.join();
    }
    servers.clear();
    // The descriptors are closed after the joins, because the threads poll them until they end.
    close(listenFd);
    listenFd = -1;
    close(wakeFds[0]);
    close(wakeFds[1]);
    unlink(options.socketPath.c_str());
}

// The new list applies from the next request. The lock keeps the swap from happening while handle
// holds a pointer into the old list.
void kyvsimRmc::setFaults(std::vector<kyvsimRmcFault> faults)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    options.faults = std::move(faults);
}

// A readable doorbell file takes precedence over this text.
void kyvsimRmc::setDoorBell(const std::string& text)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    options.doorBell = text;
}

// Replaces an earlier answer for the same pair.
void kyvsimRmc::setAnswer(std::uint8_t netfn, std::uint8_t cmd, std::vector<std::uint8_t> response)
{
    std::lock_guard<std::mutex> lock(stateMutex);
    options.answers[{netfn, cmd}] = std::move(response);
}

// Returns a copy, so the caller can go through it while requests keep arriving. It stays empty
// unless keepRecords is set.
std::vector<kyvsimRmcRequest> kyvsimRmc::requests() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return requestLog;
}

// Commands stand in the order they were completed.
std::vector<kyvsimRmcCommand> kyvsimRmc::commands() const
{
    std::lock_guard<std::mutex> lock(stateMutex);
    return commandLog;
}

// Makes one JSON object on one line. The payload is always written as a string; if it also parses
// as JSON, a "json" member repeats it in compact form, so the payload {"a": 1} adds
// "json":{"a":1}.
std::string kyvsimRmc::logLine(const kyvsimAssembledCommand& command)
{
    Json::StreamWriterBuilder writer;
    // An empty indentation keeps the writer from breaking the line.
    writer["indentation"] = "";
    std::string line = "{\"command\":" + Json::writeString(writer, Json::Value(command.name)) +
                       ",\"length\":" + std::to_string(command.length) +
                       ",\"frames\":" + std::to_string(command.frames) +
                       ",\"payload\":" + Json::writeString(writer, Json::Value(command.payload));
    Json::CharReaderBuilder reader;
    std::unique_ptr<Json::CharReader> parser(reader.newCharReader());
    Json::Value parsed;
    std::string errors;
    const char* begin = command.payload.data();
    if (!command.payload.empty() && parser->parse(begin, begin + command.payload.size(), &parsed, &errors))
    {
        line += ",\"json\":" + Json::writeString(writer, parsed);
    }
    return line + "}";
}

void kyvsimRmc::acceptLoop()
{
    for (;;)
    {
        pollfd ready[2] = {{listenFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
        // After an interrupted poll both revents are still 0, so the checks below lead to another
        // round.
        if (poll(ready, 2, -1) < 0 && errno != EINTR)
        {
            return;
        }
        // Checked before the listening socket, so no connection is accepted once stop has begun.
        if (ready[1].revents != 0)
        {
            return;
        }
        if ((ready[0].revents & POLLIN) == 0)
        {
            continue;
        }
        int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
        {
            continue;
        }
        // Guards the thread list and the connection number. The new thread may start at once, but
        // its first handle waits until this lock is released.
        std::lock_guard<std::mutex> lock(stateMutex);
        servers.emplace_back(&kyvsimRmc::serve, this, client, ++connectionCount);
    }
}

// Returns true only with the full length read. The end of the stream, an error and a stop all give
// false, and the caller then closes the connection.
bool kyvsimRmc::readFully(int fd, std::uint8_t* out, std::size_t length)
{
    while (length > 0)
    {
        // Waiting on the wake pipe as well lets stop end a connection whose peer sends nothing.
        pollfd ready[2] = {{fd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
        if (poll(ready, 2, -1) < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        if (ready[1].revents != 0)
        {
            return false;
        }
        ssize_t n = recv(fd, out, length, 0);
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        // Zero means that the peer closed its end, possibly in the middle of a request.
        if (n <= 0)
        {
            return false;
        }
        out += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Returns true if stop came before the time ran out. The wait releases stateMutex, so other
// connections are served meanwhile; the caller must not hold it already.
bool kyvsimRmc::waitStopping(double seconds)
{
    std::unique_lock<std::mutex> lock(stateMutex);
    return stopSignal.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
}

// Owns fd and closes it on the way out, whichever step ended the loop.
void kyvsimRmc::serve(int fd, unsigned connection)
{
    for (;;)
    {
        ipmi::IPMISocketRequestHeader header{};
        if (!readFully(fd, reinterpret_cast<std::uint8_t*>(&header), sizeof(header)))
        {
            break;
        }
        std::vector<std::uint8_t> data(ipmi::getLittleEndian16(header.length));
        if (!data.empty() && !readFully(fd, data.data(), data.size()))
        {
            break;
        }
        Outcome outcome = handle(connection, header.netfn, header.cmd, data);
        // The delay is spent here, after handle has released the lock, so it holds up this
        // connection alone.
        if (outcome.close || (outcome.delay > 0 && waitStopping(outcome.delay)))
        {
            break;
        }
        // The connection stays open and the next request is read, while the peer is left waiting
        // for its reply.
        if (!outcome.answer)
        {
            continue;
        }
        std::vector<std::uint8_t> wire(sizeof(ipmi::IPMISocketResponseHeader) + outcome.response.size());
        // The length counts the completion code too: a code with two data bytes is sent as 3.
        ipmi::putLittleEndian16(wire.data(), static_cast<std::uint16_t>(outcome.response.size()));
        std::copy(outcome.response.begin(), outcome.response.end(),
                  wire.begin() + sizeof(ipmi::IPMISocketResponseHeader));
        if (!writeFully(fd, wire.data(), wire.size()))
        {
            break;
        }
    }
    close(fd);
}

// The first matching fault in the list wins, so a specific frame must be listed before *. Call it
// with stateMutex held and before the assembler accepts the frame, since the frame number is
// derived from the count so far. The result points into options.faults.
const kyvsimRmcFault* kyvsimRmc::matchFault(std::uint8_t netfn, std::uint8_t cmd,
                                            const std::vector<std::uint8_t>& data) const
{
    if (netfn != ipmi::kNetFnRmc)
    {
        return nullptr;
    }
    for (const kyvsimRmcFault& fault : options.faults)
    {
        if (fault.doorBell && cmd == ipmi::kCmdDoorBell)
        {
            return &fault;
        }
        if (!fault.doorBell && cmd == ipmi::kCmdRmcCli &&
            (fault.frame == 0 || fault.frame == assembler.frameNumberOf(data.data(), data.size())))
        {
            return &fault;
        }
    }
    return nullptr;
}

// The lock is held throughout, so requests from different connections pass through the assembler
// one at a time.
kyvsimRmc::Outcome kyvsimRmc::handle(unsigned connection, std::uint8_t netfn, std::uint8_t cmd,
                                     const std::vector<std::uint8_t>& data)
{
    // Taken before the lock, so time spent waiting for another connection does not shift it.
    const auto arrival = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(stateMutex);
    if (options.keepRecords)
    {
        requestLog.push_back(kyvsimRmcRequest{arrival, connection, netfn, cmd, data});
    }

    Outcome outcome;
    const kyvsimRmcFault* fault = matchFault(netfn, cmd, data);
    using Kind = kyvsimRmcFault::Kind;
    // This fault and the next two return before the assembler sees the frame, so the command does
    // not advance. With cc@2, frame 2 is refused, the count stays at 1, and a repeated frame 2
    // meets the fault again.
    if (fault != nullptr && fault->kind == Kind::Fail)
    {
        outcome.close = true;
        return outcome;
    }
    if (fault != nullptr && fault->kind == Kind::NoAnswer)
    {
        outcome.answer = false;
        return outcome;
    }
    if (fault != nullptr && fault->kind == Kind::CompletionCode)
    {
        outcome.response = {fault->code};
        return outcome;
    }

    if (netfn == ipmi::kNetFnRmc && cmd == ipmi::kCmdRmcCli)
    {
        outcome.response = answerFrame(connection, data, fault, arrival);
    }
    else
    {
        outcome.response = answerOther(netfn, cmd);
    }
    // From here on the frame has been taken, so the command advances although its reply is cut or
    // delayed.
    if (fault != nullptr && fault->kind == Kind::CompletionCodeOnly)
    {
        outcome.response.resize(1);
    }
    // The length leaves out the completion code: short@1:2 sends three bytes. A reply that is
    // already shorter stays as it is.
    if (fault != nullptr && fault->kind == Kind::Short && outcome.response.size() > 1 + fault->length)
    {
        outcome.response.resize(1 + fault->length);
    }
    if (fault != nullptr && fault->kind == Kind::Delay)
    {
        outcome.delay = fault->seconds;
    }
    return outcome;
}

std::vector<std::uint8_t> kyvsimRmc::answerFrame(unsigned connection, const std::vector<std::uint8_t>& data,
                                                 const kyvsimRmcFault* fault,
                                                 std::chrono::steady_clock::time_point arrival)
{
    // A status up to kTransferLastContinuing leaves the transfer going, so the frame is still
    // taken and only the reply differs. A higher one ends the transfer.
    const bool ends = fault != nullptr && fault->kind == kyvsimRmcFault::Kind::Status &&
                      fault->status > ipmi::kTransferLastContinuing;
    kyvsimFrameResult result;
    if (ends)
    {
        // The RMC refuses the command: nothing of it is kept.
        assembler.abandon();
    }
    else
    {
        // Asked before accept, which moves the count on. The logged command keeps the connection
        // and time of its first frame, even if later frames come over another connection.
        if (assembler.frameNumberOf(data.data(), data.size()) == 1)
        {
            activeConnection = connection;
            activeFirstFrame = arrival;
        }
        result = assembler.accept(data.data(), data.size());
    }
    // A request that is no frame gets the bare completion code, without the reply fields.
    if (result.completionCode != 0)
    {
        return {result.completionCode};
    }
    if (result.completed)
    {
        if (options.keepRecords)
        {
            commandLog.push_back(kyvsimRmcCommand{result.command, activeConnection, activeFirstFrame, arrival});
        }
        if (!options.logPath.empty())
        {
            // Opened anew for each command, so the line has been handed to the file before the
            // reply goes out.
            std::ofstream log(options.logPath, std::ios::app);
            log << logLine(result.command) << '\n';
        }
    }
    // Byte 0 is the completion code, left at 0 for success; the reply's own offsets therefore
    // shift by one.
    std::vector<std::uint8_t> response(1 + ipmi::kFrameReplySize, 0);
    response[1 + ipmi::kReplyStatus] = result.status;
    ipmi::putLittleEndian16(&response[1 + ipmi::kReplyIndex], result.index);
    // Overrides the status the assembler gave. The index stays as it was, which is 0 when the
    // transfer was ended above.
    if (fault != nullptr && fault->kind == kyvsimRmcFault::Kind::Status)
    {
        response[1 + ipmi::kReplyStatus] = fault->status;
        response[1 + ipmi::kReplyExitStatus] = fault->exitStatus;
    }
    return response;
}

// Set answers come first, so they can replace the doorbell and the device ID. One set for the
// named-command request has no effect, because handle sends that to answerFrame.
std::vector<std::uint8_t> kyvsimRmc::answerOther(std::uint8_t netfn, std::uint8_t cmd)
{
    auto set = options.answers.find({netfn, cmd});
    if (set != options.answers.end())
    {
        return set->second;
    }
    if (netfn == ipmi::kNetFnRmc && cmd == ipmi::kCmdDoorBell)
    {
        std::string text = options.doorBell;
        // Read again for each request, so a changed file shows at the next doorbell.
        if (!options.doorBellFile.empty())
        {
            readWholeFile(options.doorBellFile, text);
        }
        std::vector<std::uint8_t> response{0};
        response.insert(response.end(), text.begin(), text.end());
        // The wire length has two bytes, which leaves room for the completion code and 65534 bytes
        // of text.
        if (response.size() > 0xFFFF)
        {
            response.resize(0xFFFF);
        }
        return response;
    }
    if (netfn == 0x06 && cmd == 0x01)
    {
        return kDeviceIdAnswer;
    }
    return {0xC1}; // invalid command
}
