/*
 * Holds the texts the client is expected to print and builds the JSON events the tests feed to it.
 * The texts are mostly compared with the whole output, so spaces and line ends in them count.
 * event makes a small event from an id and optional members, and eventOfLength stretches one to an
 * exact size for the limit tests.
 */
#pragma once

#include <string>

// What the client prints, and JSON events for it to send, as the tests of the
// client use them.
namespace kyvclitext
{

const std::string kSent = "kyvCli: Test Event sent to RMC. Please check logs for details.\n";
const std::string kNotSent = "kyvCli: Test Event couldn't be sent to RMC. Please check logs for details.\n";
const std::string kMissing = "kyvCli: Test Event not sent to RMC due to missing json properties.\n";
const std::string kFailed = "KYV CLI failed. Please check log for details.\n";
const std::string kTestUsage = "kyvCli [-t|--test-event eventid] [-h]\n";
const std::string kInjectUsage = "kyvCli [-t|--test-event eventid] [-l|--physical-location physicallocation] "
                                 "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]\n";
// Differs from kInjectUsage in the second space before "physicallocation"; the two cannot be
// merged while both are compared whole.
const std::string kInjectHelp = "kyvCli [-t|--test-event eventid] [-l|--physical-location  physicallocation] "
                                "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]\n";
const std::string kInvalidEventId = "Please provide valid EVENTID to kyvCli.\n";
const std::string kUnknownEventId = "kyvCli: Please enter valid eventID.\n";
const std::string kLocationFirst = "kyvCli: option '-l' should follow option '-t'.\n";
// Stops after "Error: " so that a row can add the reason it expects.
const std::string kInvalidFormat = "kyvCli: Unable to send TEST EVENT due to invalid format of json string.\nError: ";
const std::string kIncomplete = "kyvCli: Unable to send TEST EVENT as json string is incomplete.\n";
const std::string kNoLocation =
    "kyvCli: Unable to send TEST EVENT as json string is incomplete.PhysicalLocation is missing.\n";
const std::string kBadId = "kyvCli: Unable to send TEST EVENT as its ID is not an event id.\n";
const std::string kTooLong = "kyvCli: eventID too long: at most 49 characters, 32 with a physical location.\n";
const std::string kBadLocation =
    "kyvCli: invalid Physical Location. \nkyvCli: Physical Location should be 16 chars. \n";
const std::string kPacketTooBig = "kyvCli: Json Packet is too big to process.\n";
const std::string kFileTooBig = "kyvCli: Json File is too big to process.\n";
const std::string kLocation = "0123456789ABCDEF";

// A JSON event with the seven members every event needs, the given "ID"
// text and more members after them.
inline std::string event(const std::string& id, const std::string& more = "", bool withOSType = true)
{
    // `id` goes in without quotes, so a text id has to bring its own, as in "\"708\"", and `more`
    // has to begin with a comma. Without OSType one of the seven members is missing.
    return R"({"EventTime":"2026-01-02 03:04:05","HostName":"esx01","ID":)" + id + R"(,"IPv4Addresses":"10.1.2.3",)" +
           (withOSType ? R"("OSType":"ESXi",)" : "") + R"("OSVersion":"8.0","Source":"operator")" + more + "}";
}

// Event 708 padded to exactly `length` characters.
inline std::string eventOfLength(std::size_t length)
{
    // The closing brace is taken off so that the padding lands inside the open "Pad" string; two
    // characters then close string and object. The head is 151 characters long, so a length of
    // 4078 takes 3925 times 'x'. A length below 153 would make the unsigned subtraction wrap.
    std::string head = event("708", R"(,"Pad":")");
    head.pop_back();
    return head + std::string(length - head.size() - 2, 'x') + "\"}";
}

} // namespace kyvclitext
