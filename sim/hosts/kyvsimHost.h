#pragma once

#include "kyvsimSmbios.h"

#include <functional>
#include <json/json.h>
#include <map>
#include <string>
#include <vector>

// A simulated host: everything the daemon finds on its host, gathered from a
// host description (JSON, see README.md) and written as a complete root
// that KYV_ROOT points at: the configuration, the SMBIOS device, the answers
// of the host's tools, further files, and the paths of the simulated RMC.
namespace kyvsim
{

// One PCI function as "localcli hardware pci list" shows it.
struct HostPciDevice
{
    std::string address; // "%04x:%02x:%02x.%x"
    std::string vendorId = "0x0000";
    std::string deviceId = "0x0000";
    std::string subVendorId = "0x0000";
    std::string subDeviceId = "0x0000";
    std::string vendorName;
    std::string deviceName;
    std::string classId = "0x0000";
    std::string className;
    std::string vmkernelName;
    std::string moduleName = "None";
};

// The answer of one command of the host's tools.
struct HostToolAnswer
{
    std::vector<std::string> command; // the tool and its arguments
    std::string output;
    int exitStatus = 0;
    std::string errorText;
    double delay = 0;
};

struct HostRoot
{
    // kyv.conf; texts may hold "${ROOT}", the root's own path.
    Json::Value config{Json::objectValue};
    bool hasSmbios = false;
    SmbiosTable smbios;
    std::vector<HostPciDevice> pciDevices;
    // Whether the first line of a device's block in the PCI list carries a
    // colon after the address.
    bool pciHeaderColon = true;
    std::vector<HostToolAnswer> tools;
    // Further files by host path ("/etc/config/qel/kyv/hba.conf"), and
    // directories to make.
    std::map<std::string, std::string> files;
    std::vector<std::string> directories;
    // Symbolic links by host path, each to the host path it names; written
    // relative, as the kernel's are, so they stay inside the root.
    std::map<std::string, std::string> links;
    // Files copied whole from the build, by host path: the stand-in vendor
    // libraries.
    std::map<std::string, std::string> copies;
    // What the simulated RMC's door bell answers at first.
    std::string doorBell;
    // Steps of members that refer to others (members are read in name
    // order), run once the whole description is read.
    std::vector<std::function<bool(HostRoot& host, std::string& error)>> resolvers;
};

// One top-level member of a description and what it adds to the root.
// Adding a kind of device to the simulated host is one such section.
struct HostSection
{
    const char* member;
    bool (*add)(const Json::Value& value, HostRoot& host, std::string& error);
};
const std::vector<HostSection>& hostSections();
// The "fibreChannel" member: vendor libraries with their adapters.
bool addFibreChannel(const Json::Value& value, HostRoot& host, std::string& error);
// The "nvme" member: NVMe adapters with their namespaces and SMART logs.
bool addNvme(const Json::Value& value, HostRoot& host, std::string& error);
// The "megaRaid" member: the stand-in storage library's controllers.
bool addMegaRaid(const Json::Value& value, HostRoot& host, std::string& error);
// A text member of a section into `out`, which stays as it is when the
// member is absent; false with a reason when it is there but no text.
bool textMember(const Json::Value& object, const char* name, std::string& out, std::string& error);
// The "storage" member: SCSI hosts of PCI functions with their devices.
bool addStorage(const Json::Value& value, HostRoot& host, std::string& error);
// The "chipsetRaid" member: the RAID administration tool's stand-in and its
// platform report.
bool addChipsetRaid(const Json::Value& value, HostRoot& host, std::string& error);
// A text given as one string or as an array of lines, each then ended by a
// line feed.
bool textOrLines(const Json::Value& value, std::string& out, std::string& error);

// The root a description gives; false with a reason when it does not fit.
bool hostFromJson(const Json::Value& description, HostRoot& host, std::string& error);

// Writes the root under `root` (made as needed). Tool answers, files and
// links already there are replaced; nothing else is removed.
bool writeHost(const HostRoot& host, const std::string& root, std::string& error);

// Reads a description file, applies `settings` (kyv.conf members given as
// "KEY=JSON", a bare text taken as a string) and writes the root.
bool generateHost(const std::string& descriptionPath, const std::string& root, const std::vector<std::string>& settings,
                  std::string& error);

// The text of "localcli hardware pci list" (and of "esxcli hardware pci
// list", which lists the same) for these devices.
std::string pciListText(const std::vector<HostPciDevice>& devices, bool headerColon);

// The sysfs directory of the PCI device at `address`
// ("/sys/devices/pci0000:3b/0000:3b:00.0"); false when the address is not one.
bool pciDevicePath(const std::string& address, std::string& path);

// The target text of a link at host path `link` that names host path
// `target`: "../../devices/pci0000:00/0000:00:17.0/ata1/host0/scsi_host/host0".
std::string relativeLinkTarget(const std::string& link, const std::string& target);

// Paths inside a root that the demo, the tests and the benchmark share.
struct HostPaths
{
    std::string socket;      // the RMC's socket, where the daemon looks for /dev/ipmi0
    std::string rmcLog;      // one JSON line per command the RMC received
    std::string doorBell;    // the door-bell answer; rewrite it to change the answer
    std::string logFile;     // the daemon's log file
    std::string debugLog;    // the daemon's debug log file
    std::string environment; // the same paths as shell assignments
};
HostPaths hostPaths(const std::string& root);

} // namespace kyvsim
