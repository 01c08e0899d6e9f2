#pragma once

#include "common/kyvAbi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Json
{
class Value;
}

// The fixed-size messages that the command-line client and the daemon
// exchange over named pipes: one request packet on the daemon's request
// pipe, one reply packet on the client's own reply pipe.

constexpr std::size_t KYV_MESSAGE_PACKET_SIZE = 4096;
constexpr std::size_t KYV_MESSAGE_HEADER_SIZE = 9;
constexpr std::size_t KYV_MESSAGE_PAYLOAD_SIZE = 4079;
// The payload text and its terminating NUL must fit in the field.
constexpr std::size_t KYV_MESSAGE_MAX_TEXT = KYV_MESSAGE_PAYLOAD_SIZE - 1;
// What a reply says in header.payloadLength: two 32-bit words.
constexpr std::uint32_t KYV_MESSAGE_REPLY_LENGTH = 8;

// header.messageCode of a request; a reply carries 0.
enum KYV_MESSAGE_CODE : std::uint16_t
{
    KYV_MSG_JSON_EVENT = 0x0100,
    KYV_MSG_JSON_FILE_EVENT = 0x0101,
    KYV_MSG_TEST_EVENT = 0x0102,
};

// The status word of a reply.
enum KYV_REPLY_STATUS : std::uint32_t
{
    KYV_REPLY_SENT = 0,
    KYV_REPLY_NOT_SENT = 1,
    KYV_REPLY_MISSING_PROPERTIES = 2,
};

#pragma pack(push, 1)
struct _KYV_MESSAGE_HEADER
{
    std::uint8_t headerSize;
    std::uint16_t reserved;
    std::uint16_t messageCode;
    std::uint32_t payloadLength;
};

// Packed and little-endian (the target's own order); every byte not set is 0.
struct _KYV_MESSAGE_PACKET
{
    _KYV_MESSAGE_HEADER header;
    std::uint32_t clientPID;
    std::uint32_t reserved;
    char payload[KYV_MESSAGE_PAYLOAD_SIZE];
};
#pragma pack(pop)

KYV_ASSERT_SIZE(_KYV_MESSAGE_HEADER, KYV_MESSAGE_HEADER_SIZE);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_HEADER, headerSize, 0);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_HEADER, reserved, 1);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_HEADER, messageCode, 3);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_HEADER, payloadLength, 5);
KYV_ASSERT_SIZE(_KYV_MESSAGE_PACKET, KYV_MESSAGE_PACKET_SIZE);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_PACKET, header, 0);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_PACKET, clientPID, 9);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_PACKET, reserved, 13);
KYV_ASSERT_OFFSET(_KYV_MESSAGE_PACKET, payload, 17);

// How long the pipe operations wait for the other side by default (seconds,
// scaled by KYV_TIME_SCALE). A reply may take tens of seconds, since the
// daemon raises the event and talks to the RMC first; a writer only waits
// for a reader to open the pipe or to make room in it.
constexpr double KYV_PIPE_READ_TIMEOUT_SECONDS = 120.0;
constexpr double KYV_PIPE_WRITE_TIMEOUT_SECONDS = 5.0;
// A client holds its reply pipe open for reading before it writes its
// request, so a reply that finds no reader at once is for a client that has
// gone: the daemon waits only this long (scaled, never below the floor).
constexpr double KYV_PIPE_REPLY_TIMEOUT_SECONDS = 0.25;
constexpr double KYV_PIPE_REPLY_TIMEOUT_FLOOR_SECONDS = 0.1;

// Makes a FIFO at `path` with mode 0600 whatever the file-creation mask.
// False when it cannot be made, also when anything already exists there
// (which is left untouched).
bool kyvCreatePipe(const char* path);

// Waits at most `timeoutSeconds` for a writer's packet on the FIFO at
// `path` and reads it with one read of up to 4096 bytes. False when the path
// is no FIFO (links are not followed), nothing came in time, the read failed
// or it brought less than a whole packet (a writer that closed early).
bool kyvReadPipe(const char* path, _KYV_MESSAGE_PACKET* packet, double timeoutSeconds = KYV_PIPE_READ_TIMEOUT_SECONDS);

// Writes the whole packet to the FIFO at `path` in one write. Waits at most
// `timeoutSeconds` for a reader to have the pipe open and for room in it;
// false when the path is no FIFO (links are not followed), no reader came,
// or the write failed. A reader that leaves raises no SIGPIPE in the caller.
bool kyvWritePipe(const char* path, _KYV_MESSAGE_PACKET* packet,
                  double timeoutSeconds = KYV_PIPE_WRITE_TIMEOUT_SECONDS);

// kyvWritePipe for a reply to a client: the wait is the short reply bound.
bool kyvWriteReplyPipe(const char* path, _KYV_MESSAGE_PACKET* packet);

// The kind of source that raises a test event id: 1 the daemon itself, 2
// the host operating system, 3 Ethernet, 4 Fibre Channel, 5 storage, 6
// NVMe; -1 for an id that is not a test event.
int getEventType(int eventId);

// The daemon's request pipe and the prefix of a client's reply pipe, as the
// host names them.
constexpr const char KYV_REQUEST_PIPE[] = "/var/run/qelkyv";
constexpr const char KYV_REPLY_PIPE_PREFIX[] = "/var/run/qelkyvcli";

// The request pipe, and the reply pipe of a client ("%s%d" of the prefix
// and its process id), as paths under the host root.
std::string kyvRequestPipePath();
std::string kyvReplyPipePath(int clientPid);

// Fills a zeroed request packet. False (packet left zeroed) when the text
// does not fit in the payload with its NUL.
bool kyvBuildRequestPacket(_KYV_MESSAGE_PACKET* packet, std::uint16_t messageCode, std::uint32_t clientPid,
                           const std::string& text);
// Whether a request's header is one our client writes: header size 9 and
// one of the three request codes. A pipe keeps no message boundaries, so a
// stray write shifts every later read; its packets fail this.
bool kyvRequestHeaderValid(const _KYV_MESSAGE_PACKET& packet);
// Fills a zeroed reply packet with the status.
void kyvBuildReplyPacket(_KYV_MESSAGE_PACKET* packet, std::uint32_t status);
// The status word of a reply.
std::uint32_t kyvReplyStatus(const _KYV_MESSAGE_PACKET& packet);
// The payload as text: up to its first NUL, never past the field.
std::string kyvPayloadText(const _KYV_MESSAGE_PACKET& packet);

// Reads a JSON event text as both sides do, with jsoncpp's default reader
// settings. False, with the parser's error text, when it is no JSON; the
// reader throws on nesting deeper than its limit, which counts as that too
// and leaves `root` null.
bool kyvParseJsonEvent(const std::string& text, Json::Value& root, std::string& errors);
