// The Fibre Channel adapters of a simulated host: one copy of the stand-in
// vendor library per listed library, its fixture, hba.conf naming the copies
// in order, and the SAN listing of the host's tool for the adapters that
// have a VMkernel name. The adapters' PCI functions are the "pci" member's.
#include "kyvsimHost.h"

#include <ctime> // struct tm, used by hbaapi.h
#include <hbaapi.h>

#include <cctype>
#include <sstream>

namespace kyvsim
{
namespace
{
constexpr const char kLibraryDirectory[] = "/opt/vendor/fc/";

struct PortStateName
{
    const char* name;
    HBA_PORTSTATE state;
    const char* listed; // as the SAN listing prints it
};

const PortStateName kPortStates[] = {
    {"unknown", HBA_PORTSTATE_UNKNOWN, "UNKNOWN"},
    {"online", HBA_PORTSTATE_ONLINE, "ONLINE"},
    {"offline", HBA_PORTSTATE_OFFLINE, "OFFLINE"},
    {"bypassed", HBA_PORTSTATE_BYPASSED, "BYPASSED"},
    {"diagnostics", HBA_PORTSTATE_DIAGNOSTICS, "DIAG"},
    {"linkdown", HBA_PORTSTATE_LINKDOWN, "LINK DOWN"},
    {"error", HBA_PORTSTATE_ERROR, "ERROR"},
    {"loopback", HBA_PORTSTATE_LOOPBACK, "LOOPBACK"},
};

bool isFileName(const std::string& name)
{
    if (name.empty() || name[0] == '.')
    {
        return false;
    }
    for (char c : name)
    {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_' && c != '-' && c != '.')
        {
            return false;
        }
    }
    return true;
}

// A port state given by name ("online") or by its SNIA number, as the
// stand-in takes it; `listed` gets the SAN listing's word for it.
bool portState(const Json::Value& value, HBA_UINT32& state, std::string& listed, std::string& error)
{
    if (value.isNull())
    {
        state = HBA_PORTSTATE_UNKNOWN;
        listed = "UNKNOWN";
        return true;
    }
    for (const PortStateName& known : kPortStates)
    {
        if ((value.isString() && value.asString() == known.name) || (value.isUInt() && value.asUInt() == known.state))
        {
            state = known.state;
            listed = known.listed;
            return true;
        }
    }
    if (value.isUInt())
    {
        state = value.asUInt();
        listed = "UNKNOWN";
        return true;
    }
    error =
        "a port \"state\" is online, offline, bypassed, diagnostics, linkdown, error, loopback, unknown or a number";
    return false;
}

std::string text(const Json::Value& object, const char* name)
{
    return object[name].isString() ? object[name].asString() : std::string();
}

// One SAN listing block, for an adapter with a VMkernel name.
std::string sanBlock(const Json::Value& adapter, const std::string& vmkernelName, const std::string& listedState)
{
    const Json::Value& port = adapter["ports"].empty() ? Json::Value::nullSingleton() : adapter["ports"][0];
    std::ostringstream block;
    block << vmkernelName << "\n"
          << "   Adapter: " << vmkernelName << "\n"
          << "   Port ID: 010200\n"
          << "   Node Name: " << text(adapter, "nodeWwn") << "\n"
          << "   Port Name: " << text(port, "portWwn") << "\n"
          << "   Speed: 32 Gbps\n"
          << "   Port Type: NPort\n"
          << "   Port State: " << listedState << "\n"
          << "   Model Description: " << text(adapter, "modelDescription") << "\n"
          << "   OptionROM Version: " << text(adapter, "optionRomVersion") << "\n"
          << "   Firmware Version: " << text(adapter, "firmwareVersion") << "\n"
          << "\n";
    return block.str();
}

// The adapters as the stand-in's fixture has them, port states as numbers;
// adds a SAN listing block for each adapter with a VMkernel name.
bool fixtureAdapters(const Json::Value& adapters, Json::Value& fixture, std::string& sanList, std::string& error)
{
    if (!adapters.isArray())
    {
        error = "\"adapters\" is an array";
        return false;
    }
    fixture = Json::Value(Json::arrayValue);
    for (Json::Value adapter : adapters)
    {
        if (!adapter.isObject() || !adapter["name"].isString() || adapter["name"].asString().empty())
        {
            error = "an adapter is an object with a \"name\"";
            return false;
        }
        if (adapter.isMember("ports") && !adapter["ports"].isArray())
        {
            error = "\"ports\" is an array";
            return false;
        }
        std::string firstListed = "UNKNOWN";
        for (Json::ArrayIndex i = 0; i < adapter["ports"].size(); ++i)
        {
            Json::Value& port = adapter["ports"][i];
            HBA_UINT32 state = HBA_PORTSTATE_UNKNOWN;
            std::string listed;
            if (!port.isObject() || !portState(port["state"], state, listed, error))
            {
                error = adapter["name"].asString() + ": " + (error.empty() ? "a port is an object" : error);
                return false;
            }
            port["state"] = state;
            firstListed = i == 0 ? listed : firstListed;
        }
        std::string vmkernelName = text(adapter, "vmkernelName");
        if (!vmkernelName.empty())
        {
            sanList += sanBlock(adapter, vmkernelName, firstListed);
        }
        adapter.removeMember("vmkernelName");
        fixture.append(adapter);
    }
    return true;
}
} // namespace

// {"libraries": [{"name": "fcvendor", "fixture": {...}, "adapters": [{"name": ..., "vmkernelName": "vmhba1",
//   "nodeWwn": ..., "ports": [{"portWwn": ..., "state": "online"}], ...}]}]}
bool addFibreChannel(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!value.isObject() || !value["libraries"].isArray())
    {
        error = "\"libraries\" is an array";
        return false;
    }
    std::string hbaConf;
    std::string sanList;
    for (const Json::Value& library : value["libraries"])
    {
        std::string name = library.isObject() ? text(library, "name") : std::string();
        if (!isFileName(name))
        {
            error = "a library has a \"name\" of letters, digits, '_', '-' and '.'";
            return false;
        }
        Json::Value fixture = library.isMember("fixture") ? library["fixture"] : Json::Value(Json::objectValue);
        if (!fixture.isObject())
        {
            error = name + ": \"fixture\" is an object";
            return false;
        }
        Json::Value adapters;
        if (!fixtureAdapters(library.get("adapters", Json::Value(Json::arrayValue)), adapters, sanList, error))
        {
            error = name + ": " + error;
            return false;
        }
        fixture["adapters"] = adapters;
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "  ";
        host.files["/sim/hba/" + name + ".json"] = Json::writeString(writer, fixture) + "\n";
        host.copies[kLibraryDirectory + name + ".so"] = KYVSIM_HBA_STANDIN;
        hbaConf += name + "\t${ROOT}" + kLibraryDirectory + name + ".so\n";
    }
    host.files["/etc/config/qel/kyv/hba.conf"] = hbaConf;
    HostToolAnswer answer;
    answer.command = {"localcli", "storage", "san", "fc", "list"};
    answer.output = sanList;
    host.tools.push_back(answer);
    return true;
}

} // namespace kyvsim
