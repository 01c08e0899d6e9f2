#pragma once

// The simulated rack management controller behind the IPMI socket transport.
// It listens on a Unix-domain stream socket at the path where the daemon
// looks for /dev/ipmi0 and speaks the socket wire records of core/IPMIWire.h:
// - named commands (netfn 0x3A, cmd 0x80) are put together from their frames;
//   each frame is answered with transfer status 1 and a running index while
//   input is incomplete, 0 after the last; every completed command is
//   appended to the log file as one JSON line
//   {"command":..., "length":N, "frames":k, "payload":"text", "json":...}
//   ("json" only when the payload parses as JSON);
// - the door bell (netfn 0x3A, cmd 0x81) answers a text that is set, or read
//   from a control file at every request;
// - other requests answer what was set for them, Get Device ID a fixed
//   record, anything else completion code 0xC1;
// - faults on demand (kyvsimRmcFault).
// One thread accepts, one serves each connection; the controller's state
// (the command under way) is one for all connections, as on the real RMC.

#include "kyvsimFrameAssembler.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct kyvsimRmcFault
{
    enum class Kind
    {
        Status,             // answer `status` and `exitStatus` (above 2 ends the command)
        Fail,               // close the connection instead of answering
        CompletionCodeOnly, // answer only completion code 0
        CompletionCode,     // answer only completion code `code`; the request is not taken
        Short,              // answer completion code 0 and only `length` of the reply bytes
        Delay,              // answer `seconds` later (real seconds, not scaled)
        NoAnswer,           // never answer
    };
    Kind kind = Kind::Status;
    // Where: frame `frame` (1 = the first) of every named command, every
    // frame when 0; or, with `doorBell`, every door-bell query.
    bool doorBell = false;
    unsigned frame = 0;
    std::uint8_t status = 0;
    std::uint8_t exitStatus = 0;
    std::uint8_t code = 0;
    unsigned length = 0;
    double seconds = 0;
};

// "KIND@WHERE[:ARG...]": status@K:STATUS:EXIT, fail@K, cc-only@K, cc@K:CODE,
// short@K:BYTES, delay@K:SECONDS, no-answer@K, where K is a frame number,
// "*" for every frame or "doorbell". Numbers may be given as 0x...
bool kyvsimParseFault(const std::string& text, kyvsimRmcFault& fault, std::string& error);

// "NETFN:CMD:HEX": the answer (completion code first) to one request.
bool kyvsimParseAnswer(const std::string& text, std::uint8_t& netfn, std::uint8_t& cmd,
                       std::vector<std::uint8_t>& response, std::string& error);

struct kyvsimRmcOptions
{
    std::string socketPath;
    std::string logPath; // empty: commands are only kept in memory
    std::string doorBell;
    std::string doorBellFile; // when readable, its text is the door-bell answer
    std::vector<kyvsimRmcFault> faults;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::vector<std::uint8_t>> answers;
    std::size_t maxLength = 64u << 20; // longest payload taken; longer ones get status 8
    bool keepRecords = true;           // keep requests() and commands(); a long run turns it off
};

// Every request as it arrived.
struct kyvsimRmcRequest
{
    std::chrono::steady_clock::time_point time;
    unsigned connection = 0;
    std::uint8_t netfn = 0;
    std::uint8_t cmd = 0;
    std::vector<std::uint8_t> data;
};

// Every completed named command.
struct kyvsimRmcCommand
{
    kyvsimAssembledCommand command;
    unsigned connection = 0;
    std::chrono::steady_clock::time_point firstFrame;
    std::chrono::steady_clock::time_point lastFrame;
};

class kyvsimRmc
{
public:
    explicit kyvsimRmc(kyvsimRmcOptions options);
    ~kyvsimRmc();

    kyvsimRmc(const kyvsimRmc&) = delete;
    kyvsimRmc& operator=(const kyvsimRmc&) = delete;

    // Binds the socket (replacing a stale socket, never another file) and
    // starts serving.
    bool start(std::string& error);
    // Stops serving and removes the socket; waits for every thread.
    void stop();

    void setFaults(std::vector<kyvsimRmcFault> faults);
    void setDoorBell(const std::string& text);
    void setAnswer(std::uint8_t netfn, std::uint8_t cmd, std::vector<std::uint8_t> response);

    std::vector<kyvsimRmcRequest> requests() const;
    std::vector<kyvsimRmcCommand> commands() const;

    // The log line of one completed command.
    static std::string logLine(const kyvsimAssembledCommand& command);

private:
    struct Outcome
    {
        bool close = false;
        bool answer = true;
        double delay = 0;
        std::vector<std::uint8_t> response;
    };

    void acceptLoop();
    void serve(int fd, unsigned connection);
    Outcome handle(unsigned connection, std::uint8_t netfn, std::uint8_t cmd, const std::vector<std::uint8_t>& data);
    std::vector<std::uint8_t> answerFrame(unsigned connection, const std::vector<std::uint8_t>& data,
                                          const kyvsimRmcFault* fault, std::chrono::steady_clock::time_point arrival);
    std::vector<std::uint8_t> answerOther(std::uint8_t netfn, std::uint8_t cmd);
    const kyvsimRmcFault* matchFault(std::uint8_t netfn, std::uint8_t cmd, const std::vector<std::uint8_t>& data) const;
    bool readFully(int fd, std::uint8_t* out, std::size_t length);
    bool waitStopping(double seconds);

    kyvsimRmcOptions options;
    mutable std::mutex stateMutex;
    std::condition_variable stopSignal;
    bool stopping = false;
    kyvsimFrameAssembler assembler;
    unsigned activeConnection = 0;
    std::chrono::steady_clock::time_point activeFirstFrame;
    std::vector<kyvsimRmcRequest> requestLog;
    std::vector<kyvsimRmcCommand> commandLog;

    int listenFd = -1;
    int wakeFds[2] = {-1, -1};
    unsigned connectionCount = 0;
    std::thread acceptor;
    std::vector<std::thread> servers;
};
