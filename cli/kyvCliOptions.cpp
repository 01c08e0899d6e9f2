/*
 * Turns the command line into a list of steps and carries none of them out. kyvCliPlan walks the
 * options with getopt_long and collects steps in a Plan, which an Exit step closes on every path.
 * JSON requests are queued where their options stand, while the event text is held back until the
 * loop has seen every -l. The parser's position lives in process-wide variables, so two calls must
 * not run at the same time.
 */
#include "cli/kyvCliOptions.h"

#include "common/kyvMsgInfra.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <getopt.h>
#include <strings.h>

namespace
{
constexpr int kTestModeEventId = 708;

constexpr const char kTestUsage[] = " [-t|--test-event eventid] [-h]";
constexpr const char kInjectUsage[] = " [-t|--test-event eventid] [-l|--physical-location physicallocation] "
                                      "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]";
// What -h prints in inject mode.
constexpr const char kInjectHelp[] = " [-t|--test-event eventid] [-l|--physical-location  physicallocation] "
                                     "[-p|--json-packet jsonpacket] [-f|--json-file jsonfilename] [-h]";

// With a null flag field getopt_long returns the letter in the last field, so long and short
// spellings reach the same case; the all-zero entry ends the table.
const option kTestOptions[] = {
    {"test-event", required_argument, nullptr, 't'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};
const option kInjectOptions[] = {
    {"json-file", required_argument, nullptr, 'f'},
    {"json-packet", required_argument, nullptr, 'p'},
    {"test-event", required_argument, nullptr, 't'},
    {"physical-location", required_argument, nullptr, 'l'},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

class Plan
{
public:
    void print(std::string text) { steps.push_back({kyvCliStep::Print, std::move(text), 0}); }
    void send(KYV_CLI_CONTENT_TYPE type, std::string text)
    {
        steps.push_back({kyvCliStep::Send, std::move(text), type});
    }
    // Moves the steps out, so the plan is spent afterwards and the result must be returned at
    // once.
    std::vector<kyvCliStep> exit(int status)
    {
        steps.push_back({kyvCliStep::Exit, std::string(), status});
        return std::move(steps);
    }

private:
    std::vector<kyvCliStep> steps;
};

// The one refusal that ends with status 1; steps queued before it stay in the list ahead of the
// message.
std::vector<kyvCliStep> refuseLongEventId(Plan& plan)
{
    plan.print("kyvCli: eventID too long: at most 49 characters, 32 with a physical location.\n");
    return plan.exit(1);
}

// The option the parser reports. An unknown or ambiguous long option has no
// letter, so it is named as it was typed.
std::string reportedOption(int letter, const char* word)
{
    if (letter != 0)
    {
        return std::string(1, static_cast<char>(letter));
    }
    // An argument typed with the option is cut off: "--foo=bar" is reported as "--foo", and a word
    // without '=' stays whole.
    std::string typed = word != nullptr ? word : "";
    return typed.substr(0, typed.find('='));
}
} // namespace

kyvCliMode kyvCliModeOf(const std::string& setting)
{
    // Any other setting, the empty one included, falls back to the narrower test mode.
    return strcasecmp(setting.c_str(), "inject") == 0 ? kyvCliMode::Inject : kyvCliMode::Test;
}

int kyvCliEventId(const std::string& text)
{
    // strtol leaves errno alone on success, so an old ERANGE would otherwise refuse a good number.
    // Where long has 64 bits, 3000000000 parses without error and only the INT_MAX comparison
    // turns it into -1.
    errno = 0;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX)
    {
        return -1;
    }
    return static_cast<int>(value);
}

std::vector<kyvCliStep> kyvCliPlan(kyvCliMode mode, const std::vector<std::string>& args)
{
    Plan plan;
    const bool inject = mode == kyvCliMode::Inject;
    const std::string program = args.empty() ? std::string() : args[0];
    if (args.size() <= 1)
    {
        plan.print(program + (inject ? kInjectUsage : kTestUsage) + "\n");
        return plan.exit(0);
    }

    // getopt_long reorders the words it is given, so it gets copies.
    std::vector<std::string> words(args);
    // These pointers lead into words, which must not grow or shrink from here on.
    std::vector<char*> argv;
    for (std::string& word : words)
    {
        argv.push_back(&word[0]);
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    // The leading colon keeps the parser silent and reports a missing
    // argument as ':'; optind 0 starts it afresh.
    const char* shortOptions = inject ? ":ht:p:f:l:" : ":ht:";
    const option* longOptions = inject ? kInjectOptions : kTestOptions;
    optind = 0;
    opterr = 0;

    std::string eventText;
    int eventId = 0;
    bool eventSeen = false;
    int letter;
    while ((letter = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr)) != -1)
    {
        switch (letter)
        {
        case 't': {
            std::string argument = optarg;
            if (argument.size() > KYV_CLI_MAX_EVENT_TEXT)
            {
                return refuseLongEventId(plan);
            }
            // A later -t replaces both values, and with them a location already added. The number
            // only serves the checks; the text is what is sent.
            eventId = kyvCliEventId(argument);
            eventText = argument;
            eventSeen = true;
            if (!inject && eventId != kTestModeEventId)
            {
                plan.print("Please provide valid EVENTID to kyvCli.\n");
                return plan.exit(0);
            }
            break;
        }
        case 'l': {
            if (!eventSeen)
            {
                plan.print("kyvCli: option '-l' should follow option '-t'.\n");
                return plan.exit(0);
            }
            std::string location = optarg;
            if (location.size() != KYV_CLI_LOCATION_LENGTH)
            {
                plan.print("kyvCli: invalid Physical Location. \n");
                plan.print("kyvCli: Physical Location should be 16 chars. \n");
                return plan.exit(0);
            }
            // A 32-character id plus the blank and 16 more gives 49, the most that fits beside the
            // NUL.
            if (eventText.size() > KYV_CLI_MAX_EVENT_TEXT_WITH_LOCATION)
            {
                return refuseLongEventId(plan);
            }
            eventText += ' ';
            eventText += location;
            break;
        }
        case 'p':
            plan.send(KYV_CLI_JSON_TEXT, optarg);
            break;
        case 'f':
            plan.send(KYV_CLI_JSON_FILE, optarg);
            break;
        // Help does not end the parsing: "-h -t 708" prints it and then goes on to the event.
        case 'h':
            plan.print(program + (inject ? kInjectHelp : kTestUsage) + "\n");
            break;
        case ':':
            plan.print(" option " + reportedOption(optopt, argv[optind - 1]) + " requires an argument\n");
            return plan.exit(0);
        default:
            plan.print(" option " + reportedOption(optopt, argv[optind - 1]) + " is invalid: ignored\n");
            return plan.exit(0);
        }
    }

    // Without -t the plan is only what -p, -f and -h have queued.
    if (!eventSeen)
    {
        return plan.exit(0);
    }
    int type = getEventType(eventId);
    if (type < 1 || type > 8)
    {
        plan.print("kyvCli: Please enter valid eventID.\n");
        return plan.exit(0);
    }
    plan.send(KYV_CLI_EVENT_ID_TEXT, eventText);
    return plan.exit(0);
}
