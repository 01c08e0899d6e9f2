#pragma once

#include <string>
#include <vector>

// The client's mode, from the "CliMode" setting (any letter case): in test
// mode only the daemon's own test event can be sent; in inject mode any test
// event, with a physical location, and JSON events as text or from a file.
enum class kyvCliMode
{
    Test,
    Inject,
};
kyvCliMode kyvCliModeOf(const std::string& setting);

// What validateSendJsonContent is given.
enum KYV_CLI_CONTENT_TYPE
{
    KYV_CLI_JSON_FILE = 0,
    KYV_CLI_JSON_TEXT = 1,
    KYV_CLI_EVENT_ID_TEXT = 2,
};

// The event id text holds the -t argument and, after a -l, one blank and the
// 16-character location; with its NUL it fits in 50 bytes.
constexpr std::size_t KYV_CLI_EVENT_TEXT_SIZE = 50;
constexpr std::size_t KYV_CLI_LOCATION_LENGTH = 16;
constexpr std::size_t KYV_CLI_MAX_EVENT_TEXT = KYV_CLI_EVENT_TEXT_SIZE - 1;
constexpr std::size_t KYV_CLI_MAX_EVENT_TEXT_WITH_LOCATION = KYV_CLI_MAX_EVENT_TEXT - 1 - KYV_CLI_LOCATION_LENGTH;

// One thing the client does, in command-line order.
struct kyvCliStep
{
    enum Action
    {
        Print, // `text` to standard output
        Send,  // validateSendJsonContent(`value`, `text`); a failure ends the run with 1
        Exit,  // end the run with status `value`
    };
    Action action;
    std::string text;
    int value;
};

// The steps a command line (`args`, the program name first) asks for: JSON
// requests where their options stand, the test event last, after every -l
// had its chance to add the location. Runs until an Exit step or the end of
// the list (status 0). Reads no file and sends nothing.
std::vector<kyvCliStep> kyvCliPlan(kyvCliMode mode, const std::vector<std::string>& args);

// The -t argument as an event id: strtol in base 10, 0 without digits, -1
// (no event id) when it does not fit in an int.
int kyvCliEventId(const std::string& text);
