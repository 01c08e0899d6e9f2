// Shows what the simulated RMC received, from its command log
// (kyvsim-rmc --log):
//   kyvsim-show LOG count NAME      how many NAME commands arrived
//   kyvsim-show LOG inventory       the first inventory document, indented
//   kyvsim-show LOG inventory last  the latest one
//   kyvsim-show LOG events [ID]     one line per event (only ID's when given)
// Exit status 1 when there is nothing of the kind to show.
#include <fstream>
#include <iostream>
#include <json/json.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Each line is parsed on its own and dropped unless it is a JSON object, so a line cut off in the
// middle of a write doesn't hide the rest. A log that can't be opened gives an empty list: "count"
// then prints 0, and the other two exit with 1.
std::vector<Json::Value> readLog(const std::string& path)
{
    std::vector<Json::Value> commands;
    std::ifstream file(path);
    Json::CharReaderBuilder reader;
    for (std::string line; std::getline(file, line);)
    {
        Json::Value command;
        std::string error;
        std::istringstream text(line);
        if (Json::parseFromStream(reader, text, &command, &error) && command.isObject())
        {
            commands.push_back(command);
        }
    }
    return commands;
}

// With an empty indentation jsoncpp puts in no line breaks, which keeps an event on one line.
std::string compact(const Json::Value& value)
{
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, value);
}

int usage()
{
    std::cerr << "usage: kyvsim-show LOG count NAME | LOG inventory [last] | LOG events [ID]\n";
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        return usage();
    }
    std::vector<Json::Value> commands = readLog(argv[1]);
    std::string what = argv[2];
    if (what == "count" && argc == 4)
    {
        int count = 0;
        for (const Json::Value& command : commands)
        {
            // A record without "command" reads as null and so as an empty text, which matches no
            // real name.
            count += command["command"].asString() == argv[3] ? 1 : 0;
        }
        std::cout << count << "\n";
        return 0;
    }
    // A fourth word other than "last" leaves this false, and the inventory branch then falls
    // through to the usage text.
    bool last = argc == 4 && std::string(argv[3]) == "last";
    if (what == "inventory" && (argc == 3 || last))
    {
        const Json::Value* shown = nullptr;
        for (const Json::Value& command : commands)
        {
            if (command["command"].asString() == "WriteInventory")
            {
                // The pointer stays valid because the list isn't changed after loading. With
                // "last" the loop runs on and each later match replaces the one before.
                shown = &command;
                if (!last)
                {
                    break;
                }
            }
        }
        if (shown == nullptr)
        {
            return 1;
        }
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "  ";
        // A record without "json" shows its "payload" text unchanged. Absent numbers print as 0.
        std::cout << "(" << (*shown)["length"].asUInt() << " bytes in " << (*shown)["frames"].asUInt() << " frames)\n"
                  << (shown->isMember("json") ? Json::writeString(writer, (*shown)["json"])
                                              : (*shown)["payload"].asString())
                  << "\n";
        return 0;
    }
    if (what == "events" && argc <= 4)
    {
        bool shown = false;
        for (const Json::Value& command : commands)
        {
            if (command["command"].asString() != "MPEventGen")
            {
                continue;
            }
            // Without a "json" member this is null and its ID an empty text, so such a record is
            // listed by its payload, but a given ID filters it out.
            const Json::Value& event = command["json"];
            if (argc == 4 && event["ID"].asString() != argv[3])
            {
                continue;
            }
            std::cout << "  " << event["ID"].asString() << "  "
                      << (command.isMember("json") ? compact(event) : command["payload"].asString()) << "\n";
            shown = true;
        }
        return shown ? 0 : 1;
    }
    return usage();
}
