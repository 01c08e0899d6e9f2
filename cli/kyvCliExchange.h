#pragma once

#include <cstdint>
#include <string>

// The reply pipe of this client: "/var/run/qelkyvcli" and its process id, as
// the daemon names it from the request ("%s%d").
extern char kyvserverResPipe[50];

// Checks one request's content, sends it to the daemon, reads the answer
// and prints the daemon's verdict. `type` is a KYV_CLI_CONTENT_TYPE: `text`
// names a JSON file (0), is JSON text (1) or the event id text (2).
// 0: the exchange took place, whatever the daemon answered; -1: the content
// is too big, the file cannot be read or the exchange failed; -2: the JSON
// content was refused, or the type is none of the three.
int validateSendJsonContent(int type, const char* text);

// How a JSON file was read: only a regular file is opened, and no more
// than one byte past the payload limit is read to tell that it is too big.
enum class kyvCliFileRead
{
    Read,
    CannotOpen,
    TooBig,
};
kyvCliFileRead kyvCliReadJsonFile(const char* path, std::string& content);

// One exchange with the daemon: the reply pipe is made, the request sent on
// the request pipe and the answer read; the reply pipe is removed again
// whatever happens. False when the exchange failed; else `status` is the
// status word of the answer.
bool kyvCliExchange(std::uint16_t messageCode, const std::string& payload, std::uint32_t& status);

// What the client prints for a reply status; empty for an unknown status.
const char* kyvCliVerdict(std::uint32_t status);
