// The MegaRAID controllers of a simulated host: the stand-in storage
// library's fixture, sim/storelib/fixture.json. A controller names its PCI
// address; its PCI identifiers, bus, device, function and segment are those
// of the "pci" member's device at that address, so the fixture, the PCI list
// and the SMBIOS slot cannot disagree. The description's members are read
// in name order ("megaRaid" before "pci"), so the addresses are resolved
// once the whole description is read.
#include "kyvsimHost.h"

#include <cctype>
#include <cstdlib>
#include <iterator>

namespace kyvsim
{
namespace
{
constexpr const char kFixturePath[] = "/sim/storelib/fixture.json";
constexpr Json::ArrayIndex kMaxControllers = 64;

// "0x1000" as a number; false for anything else.
bool hexIdentifier(const std::string& text, unsigned& value)
{
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0)
    {
        return false;
    }
    char* end = nullptr;
    unsigned long number = std::strtoul(text.c_str() + 2, &end, 16);
    if (end == nullptr || *end != '\0' || number > 0xFFFF)
    {
        return false;
    }
    value = static_cast<unsigned>(number);
    return true;
}

bool samePciFunction(const SmbiosPciRecord& a, const SmbiosPciRecord& b)
{
    return a.segment == b.segment && a.bus == b.bus && a.device == b.device && a.function == b.function;
}

// The fixture's "pci" object for the description's device at `address`.
bool pciOf(const HostRoot& host, const std::string& address, Json::Value& pci, std::string& error)
{
    SmbiosPciRecord wanted;
    if (!parsePciAddress(address, wanted))
    {
        error = "\"" + address + "\" is no PCI address";
        return false;
    }
    for (const HostPciDevice& device : host.pciDevices)
    {
        SmbiosPciRecord parts;
        if (!parsePciAddress(device.address, parts) || !samePciFunction(parts, wanted))
        {
            continue;
        }
        unsigned vendor = 0;
        unsigned deviceId = 0;
        unsigned subVendor = 0;
        unsigned subDevice = 0;
        if (!hexIdentifier(device.vendorId, vendor) || !hexIdentifier(device.deviceId, deviceId) ||
            !hexIdentifier(device.subVendorId, subVendor) || !hexIdentifier(device.subDeviceId, subDevice))
        {
            error = "the pci device " + address + " has no identifiers of the form 0x1000";
            return false;
        }
        pci = Json::Value(Json::objectValue);
        pci["vendor"] = vendor;
        pci["device"] = deviceId;
        pci["subvendor"] = subVendor;
        pci["subdevice"] = subDevice;
        pci["bus"] = parts.bus;
        pci["dev"] = parts.device;
        pci["fn"] = parts.function;
        pci["segment"] = parts.segment;
        return true;
    }
    error = "no pci device has the address " + address;
    return false;
}

constexpr Json::ArrayIndex kMaxDrives = 256;

// Members of a drive the fixture takes as they are: numbers, and the
// objects of the pass-through's answers.
constexpr const char* kDriveNumbers[] = {"deviceId", "type", "fwState", "blocks", "blockSize", "enclosure", "slot"};
constexpr const char* kDriveTexts[] = {"vendor", "product", "revision", "inq36_67"};
constexpr const char* kDriveAnswers[] = {"vpd80", "logD0"};

bool listed(const char* const* names, std::size_t count, const std::string& name)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        if (name == names[i])
        {
            return true;
        }
    }
    return false;
}

// A drive of the description as the fixture has it: "interface" "SAS" or
// "SATA" as its nibble, "media" "HDD" or "SSD" as its byte, and "serial"
// where such a drive reports it (a SAS drive on VPD page 80h, a SATA drive
// in its INQUIRY data); the device id and the slot default to its place.
bool driveFixture(const Json::Value& drive, Json::ArrayIndex place, Json::Value& out, std::string& error)
{
    if (!drive.isObject())
    {
        error = "a drive is an object";
        return false;
    }
    out = Json::Value(Json::objectValue);
    for (const std::string& member : drive.getMemberNames())
    {
        const Json::Value& value = drive[member];
        if (listed(kDriveNumbers, std::size(kDriveNumbers), member))
        {
            if (!value.isUInt64())
            {
                error = "a drive's \"" + member + "\" is a number";
                return false;
            }
            out[member] = value;
        }
        else if (listed(kDriveTexts, std::size(kDriveTexts), member) || member == "serial")
        {
            if (!value.isString())
            {
                error = "a drive's \"" + member + "\" is a text";
                return false;
            }
            out[member] = value;
        }
        else if (listed(kDriveAnswers, std::size(kDriveAnswers), member))
        {
            if (!value.isObject())
            {
                error = "a drive's \"" + member + "\" is an object";
                return false;
            }
            out[member] = value;
        }
        else if (member != "interface" && member != "media")
        {
            error = "unknown member \"" + member + "\" of a drive";
            return false;
        }
    }
    const std::string interface = drive.get("interface", "").asString();
    if (interface != "SAS" && interface != "SATA")
    {
        error = "a drive's \"interface\" is \"SAS\" or \"SATA\"";
        return false;
    }
    out["interface"] = interface == "SAS" ? 2 : 3;
    const std::string media = drive.get("media", "HDD").asString();
    if (media != "HDD" && media != "SSD")
    {
        error = "a drive's \"media\" is \"HDD\" or \"SSD\"";
        return false;
    }
    out["media"] = media == "HDD" ? 0 : 1;
    if (!out.isMember("deviceId"))
    {
        out["deviceId"] = place;
    }
    if (!out.isMember("slot"))
    {
        out["slot"] = place;
    }
    if (out.isMember("serial"))
    {
        std::string serial = out["serial"].asString();
        out.removeMember("serial");
        if (interface == "SATA" && !out.isMember("inq36_67"))
        {
            out["inq36_67"] = serial;
        }
        else if (interface == "SAS" && !out["vpd80"].isMember("serial"))
        {
            out["vpd80"]["serial"] = serial;
        }
    }
    return true;
}

// The drives of a controller, each as the fixture has it.
bool drivesFixture(const Json::Value& drives, Json::Value& out, std::string& error)
{
    if (!drives.isArray() || drives.size() > kMaxDrives)
    {
        error = "a controller's \"drives\" is an array of at most 256 drives";
        return false;
    }
    out = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < drives.size(); ++i)
    {
        Json::Value drive;
        if (!driveFixture(drives[i], i, drive, error))
        {
            return false;
        }
        out.append(drive);
    }
    return true;
}

constexpr Json::ArrayIndex kMaxVolumes = 256;
constexpr const char* kVolumeBytes[] = {"target", "primary", "qualifier", "secondary", "spanDepth", "state"};

bool isHexIdentifier(const Json::Value& value)
{
    if (!value.isString() || value.asString().size() != 32)
    {
        return false;
    }
    for (char c : value.asString())
    {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0)
        {
            return false;
        }
    }
    return true;
}

bool hasDrive(const Json::Value& drives, const Json::Value& deviceId)
{
    for (const Json::Value& drive : drives)
    {
        if (drive["deviceId"].isUInt() && drive["deviceId"].asUInt() == deviceId.asUInt())
        {
            return true;
        }
    }
    return false;
}

// A volume of the description as the fixture has it: its one-byte fields
// (target, RAID levels, span depth, state), "blocks", "id" (32 hexadecimal
// digits) and "members", device ids of the controller's `drives`; the
// target defaults to its place.
bool volumeFixture(const Json::Value& volume, Json::ArrayIndex place, const Json::Value& drives, Json::Value& out,
                   std::string& error)
{
    if (!volume.isObject())
    {
        error = "a volume is an object";
        return false;
    }
    out = Json::Value(Json::objectValue);
    for (const std::string& member : volume.getMemberNames())
    {
        const Json::Value& value = volume[member];
        if (listed(kVolumeBytes, std::size(kVolumeBytes), member))
        {
            if (!value.isUInt() || value.asUInt() > 255)
            {
                error = "a volume's \"" + member + "\" is a number from 0 to 255";
                return false;
            }
        }
        else if (member == "blocks")
        {
            if (!value.isUInt64())
            {
                error = "a volume's \"blocks\" is a number";
                return false;
            }
        }
        else if (member == "id")
        {
            if (!isHexIdentifier(value))
            {
                error = "a volume's \"id\" is 32 hexadecimal digits";
                return false;
            }
        }
        else if (member == "members")
        {
            if (!value.isArray() || value.size() > kMaxDrives)
            {
                error = "a volume's \"members\" is an array of at most 256 device ids";
                return false;
            }
            for (const Json::Value& deviceId : value)
            {
                if (!deviceId.isUInt())
                {
                    error = "a volume's \"members\" are device ids";
                    return false;
                }
                if (!hasDrive(drives, deviceId))
                {
                    error = "a volume's member " + std::to_string(deviceId.asUInt()) + " is no drive of its controller";
                    return false;
                }
            }
        }
        else
        {
            error = "unknown member \"" + member + "\" of a volume";
            return false;
        }
        out[member] = value;
    }
    if (!out.isMember("target"))
    {
        out["target"] = place;
    }
    return true;
}

// The volumes of a controller with these drives, each as the fixture has it.
bool volumesFixture(const Json::Value& volumes, const Json::Value& drives, Json::Value& out, std::string& error)
{
    if (!volumes.isArray() || volumes.size() > kMaxVolumes)
    {
        error = "a controller's \"volumes\" is an array of at most 256 volumes";
        return false;
    }
    out = Json::Value(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < volumes.size(); ++i)
    {
        Json::Value volume;
        if (!volumeFixture(volumes[i], i, drives, volume, error))
        {
            return false;
        }
        out.append(volume);
    }
    return true;
}

// The fixture with every controller's "pci" address replaced by what the
// PCI list says of that device.
bool resolveControllers(Json::Value fixture, HostRoot& host, std::string& error)
{
    for (Json::Value& controller : fixture["controllers"])
    {
        Json::Value pci;
        if (!pciOf(host, controller["pci"].asString(), pci, error))
        {
            error = "megaRaid: " + error;
            return false;
        }
        controller["pci"] = pci;
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    host.files[kFixturePath] = Json::writeString(writer, fixture) + "\n";
    return true;
}
} // namespace

// {"simulation": 0, "controllers": [{"pci": "0000:d8:00.0", "id": 0, "serial": ..., ...}], "faults": [...]}
bool addMegaRaid(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!value.isObject())
    {
        error = "\"megaRaid\" is an object";
        return false;
    }
    for (const std::string& member : value.getMemberNames())
    {
        if (member != "simulation" && member != "controllers" && member != "faults")
        {
            error = "unknown member \"" + member + "\"";
            return false;
        }
    }
    if (value.isMember("simulation") && (!value["simulation"].isUInt() || value["simulation"].asUInt() > 1))
    {
        error = "\"simulation\" is 0 or 1";
        return false;
    }
    const Json::Value& controllers = value["controllers"];
    if (!controllers.isArray() || controllers.size() > kMaxControllers)
    {
        error = "\"controllers\" is an array of at most 64 controllers";
        return false;
    }
    if (value.isMember("faults") && !value["faults"].isArray())
    {
        error = "\"faults\" is an array";
        return false;
    }
    Json::Value fixture(Json::objectValue);
    fixture["simulation"] = value.get("simulation", 0).asUInt();
    fixture["controllers"] = Json::Value(Json::arrayValue);
    fixture["faults"] = value.get("faults", Json::Value(Json::arrayValue));
    for (Json::ArrayIndex i = 0; i < controllers.size(); ++i)
    {
        Json::Value controller = controllers[i];
        if (!controller.isObject() || !controller["pci"].isString())
        {
            error = "a controller is an object with its \"pci\" address";
            return false;
        }
        if (controller.isMember("id") && !controller["id"].isUInt())
        {
            error = "a controller's \"id\" is a number";
            return false;
        }
        controller["id"] = controller.get("id", i).asUInt();
        if (controller.isMember("drives"))
        {
            Json::Value drives;
            if (!drivesFixture(controller["drives"], drives, error))
            {
                error = "megaRaid: " + error;
                return false;
            }
            controller["drives"] = drives;
        }
        if (controller.isMember("volumes"))
        {
            Json::Value volumes;
            if (!volumesFixture(controller["volumes"], controller["drives"], volumes, error))
            {
                error = "megaRaid: " + error;
                return false;
            }
            controller["volumes"] = volumes;
        }
        fixture["controllers"].append(controller);
    }
    host.resolvers.push_back(
        [fixture](HostRoot& resolved, std::string& reason) { return resolveControllers(fixture, resolved, reason); });
    return true;
}

} // namespace kyvsim
