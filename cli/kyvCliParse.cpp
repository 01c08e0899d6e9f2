#include "cli/kyvCliParse.h"

#include "common/kyvLog.h"
#include "common/kyvMsgInfra.h"

#include <climits>
#include <json/json.h>

namespace
{
constexpr const char kTag[] = "KYV_CLI";

// In the order they are looked for; the first one missing is reported.
constexpr const char* kRequiredMembers[] = {"EventTime", "HostName",  "ID",    "IPv4Addresses",
                                            "OSType",    "OSVersion", "Source"};

bool refuseFormat(std::ostream& out, const std::string& errors)
{
    out << "kyvCli: Unable to send TEST EVENT due to invalid format of json string."
        << "\n"
        << "Error: " << errors << "\n";
    return false;
}
} // namespace

bool kyvCliParse(const std::string& text, std::ostream& out)
{
    Json::Value root;
    std::string errors;
    if (!kyvParseJsonEvent(text, root, errors) || root.size() < 2)
    {
        return refuseFormat(out, errors);
    }
    // Members can only be looked up in an object: the reader throws on any
    // other kind, so an array of two elements stops here.
    if (!root.isObject())
    {
        return refuseFormat(out, "the JSON root is not an object");
    }
    for (const char* name : kRequiredMembers)
    {
        if (!root.isMember(name))
        {
            out << "kyvCli: Unable to send TEST EVENT as json string is incomplete."
                << "\n";
            return false;
        }
    }
    // Reading a text, a negative number or a fraction as an unsigned integer
    // throws, and a larger number would narrow to some other event id.
    const Json::Value& id = root["ID"];
    if (!id.isUInt64() || id.asUInt64() > static_cast<Json::UInt64>(INT_MAX))
    {
        out << "kyvCli: Unable to send TEST EVENT as its ID is not an event id."
            << "\n";
        return false;
    }
    switch (getEventType(static_cast<int>(id.asUInt64())))
    {
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
        return true;
    case 3:
    case 4:
        if (!root.isMember("PhysicalLocation"))
        {
            out << "kyvCli: Unable to send TEST EVENT as json string is incomplete.PhysicalLocation is missing.\n";
            return false;
        }
        return true;
    default:
        KYV_LOG_DEBUG(kTag, "Packet/file content is not validated for eventID.\n");
        return true;
    }
}
