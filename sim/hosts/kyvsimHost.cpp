/*
 * Turns a JSON host description into a directory tree that stands for a host's file system.
 * generateHost runs the whole path: it parses the description, hostFromJson lets the section of
 * each member add to one HostRoot, the settings go over its configuration, and writeHost puts the
 * result on disk. Writing starts only after the description and the settings are accepted. Inside
 * writeHost the order counts, since a later step replaces what an earlier one wrote at the same
 * path. Failures return false with a reason in the error text, and what was written before them
 * stays in place.
 */
#include "kyvsimHost.h"

#include "sim/bin/kyvsimToolName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kyvsim
{
namespace
{
// Every root has these, as an installed host does.
const char* const kSkeleton[] = {
    "/etc/config/qel/kyv",
    "/opt/qel/kyv/data",
    "/opt/qel/kyv/log",
    "/var/run",
    "/var/tmp",
    "/var/log/qel",
    "/tmp",
    "/scratch/log/qel/kyv",
    "/dev",
    "/sim/cmd",
    "/sim/rmc",
    "/vmfs/devices/char/mem",
};

// Works from the top down: "/a/b/c" makes "/a", then "/a/b", then "/a/b/c". The search starts at
// position 1 so that the leading slash doesn't yield an empty prefix.
bool makeDirectories(const std::string& path, std::string& error)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1))
    {
        std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
        // EEXIST is no failure, because many paths share their parents and a root may be written
        // again over an earlier one.
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
        {
            error = "cannot make " + prefix + ": " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos)
        {
            return true;
        }
    }
}

bool writeFile(const std::string& path, const std::string& content, std::string& error)
{
    std::size_t slash = path.rfind('/');
    // A file directly under "/" has its slash at 0 and needs no directory made; its parent would
    // otherwise be an empty path.
    if (slash != std::string::npos && slash > 0 && !makeDirectories(path.substr(0, slash), error))
    {
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    // Closing flushes the buffer, so a disk that fills up at the last moment is still caught by
    // the check below.
    file.close();
    if (!file)
    {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The copy replaces the file by renaming, so a program that has the old one
// loaded (a vendor library while the root is rewritten) keeps it intact.
bool copyFile(const std::string& source, const std::string& path, std::string& error)
{
    std::ifstream in(source, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    // The new file lies beside the old one because rename can't cross file systems.
    std::string fresh = path + ".new";
    // The mode is set before the rename, so the file never appears under its final name without
    // it. The message below replaces any reason that writeFile gave.
    if (!in.is_open() || !writeFile(fresh, content.str(), error) || chmod(fresh.c_str(), 0755) != 0 ||
        std::rename(fresh.c_str(), path.c_str()) != 0)
    {
        error = "cannot copy " + source + " to " + path;
        return false;
    }
    return true;
}

// The search resumes behind the inserted text. shellQuoted depends on this, as its replacement
// contains the quote it looks for and would otherwise be replaced without end. The text to look
// for must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    {
        text.replace(at, from.size(), to);
    }
    return text;
}

// "${ROOT}" in every text of the configuration becomes the root's path.
Json::Value withRoot(const Json::Value& value, const std::string& root)
{
    if (value.isString())
    {
        return replaceAll(value.asString(), "${ROOT}", root);
    }
    Json::Value copy = value;
    if (value.isArray())
    {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
        {
            copy[i] = withRoot(value[i], root);
        }
    }
    else if (value.isObject())
    {
        // Only values are rewritten; member names stay as they are, even with "${ROOT}" in them.
        for (const std::string& name : value.getMemberNames())
        {
            copy[name] = withRoot(value[name], root);
        }
    }
    return copy;
}

// The output goes into a file named after the command. Exit status, error text and delay go into
// files beside it, each written only when it differs from the default.
bool writeToolAnswer(const std::string& root, const HostToolAnswer& answer, std::string& error)
{
    std::string base = root + "/sim/cmd/" + kyvsimFixtureName(answer.command);
    // An earlier answer may have left these behind. Without the removal, an old ".rc" would make a
    // new answer with status 0 still look failed. A file that isn't there is no error, so the
    // result is ignored.
    for (const char* suffix : {".rc", ".err", ".delay", ".repeat"})
    {
        std::remove((base + suffix).c_str());
    }
    if (!writeFile(base, answer.output, error))
    {
        return false;
    }
    if (answer.exitStatus != 0 && !writeFile(base + ".rc", std::to_string(answer.exitStatus), error))
    {
        return false;
    }
    if (!answer.errorText.empty() && !writeFile(base + ".err", answer.errorText, error))
    {
        return false;
    }
    std::ostringstream delay;
    delay << answer.delay;
    // A delay of zero or less needs no file and counts as success. The stream writes 0.5 as "0.5".
    return answer.delay <= 0 || writeFile(base + ".delay", delay.str(), error);
}

// Within single quotes a shell takes everything literally except the quote itself, which is
// therefore closed, escaped and opened again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text)
{
    return "'" + replaceAll(text, "'", "'\\''") + "'";
}

// "5" gives a number and "true" a boolean, while "Info" doesn't parse and becomes a text. A text
// that looks like a number needs its own JSON quotes.
Json::Value settingValue(const std::string& text)
{
    Json::Value value;
    Json::CharReaderBuilder reader;
    std::string ignored;
    std::istringstream stream(text);
    if (Json::parseFromStream(reader, stream, &value, &ignored))
    {
        return value;
    }
    return text;
}
} // namespace

bool hostFromJson(const Json::Value& description, HostRoot& host, std::string& error)
{
    if (!description.isObject())
    {
        error = "a host description is a JSON object";
        return false;
    }
    for (const std::string& member : description.getMemberNames())
    {
        // These two are accepted and ignored. Any other member without a section is an error, so a
        // misspelled name can't silently leave a part out of the host.
        if (member == "name" || member == "comment")
        {
            continue;
        }
        const HostSection* section = nullptr;
        for (const HostSection& known : hostSections())
        {
            if (member == known.member)
            {
                section = &known;
            }
        }
        if (section == nullptr)
        {
            error = "unknown member \"" + member + "\"";
            return false;
        }
        if (!section->add(description[member], host, error))
        {
            // generateHost puts the description's path before this, giving "PATH: member: reason".
            error = member + ": " + error;
            return false;
        }
    }
    // The list is moved out first because each resolver gets the host and could add to the list
    // while it is being walked. One added that way stays in the host and isn't run here.
    std::vector<std::function<bool(HostRoot&, std::string&)>> resolvers;
    resolvers.swap(host.resolvers);
    for (const auto& resolve : resolvers)
    {
        if (!resolve(host, error))
        {
            return false;
        }
    }
    return true;
}

std::string pciListText(const std::vector<HostPciDevice>& devices, bool headerColon)
{
    std::ostringstream text;
    for (const HostPciDevice& d : devices)
    {
        SmbiosPciRecord parts;
        parsePciAddress(d.address, parts);
        char numbers[128];
        // For "0000:3b:00.0" this gives segment 0x0000, bus 0x3b, slot 0x00 and function 0x0.
        std::snprintf(numbers, sizeof(numbers),
                      "   Segment: 0x%04x\n   Bus: 0x%02x\n   Slot: 0x%02x\n   Function: 0x%x\n",
                      static_cast<unsigned>(parts.segment), static_cast<unsigned>(parts.bus),
                      static_cast<unsigned>(parts.device), static_cast<unsigned>(parts.function));
        // The optional colon affects only this heading, not the Address line. An empty line ends
        // each block.
        text << d.address << (headerColon ? ":" : "") << "\n"
             << "   Address: " << d.address << "\n"
             << numbers << "   VMkernel Name: " << d.vmkernelName << "\n"
             << "   Vendor Name: " << d.vendorName << "\n"
             << "   Device Name: " << d.deviceName << "\n"
             << "   Configured Owner: VMkernel\n"
             << "   Current Owner: VMkernel\n"
             << "   Vendor ID: " << d.vendorId << "\n"
             << "   Device ID: " << d.deviceId << "\n"
             << "   SubVendor ID: " << d.subVendorId << "\n"
             << "   SubDevice ID: " << d.subDeviceId << "\n"
             << "   Device Class: " << d.classId << "\n"
             << "   Device Class Name: " << d.className << "\n"
             << "   Module Name: " << d.moduleName << "\n"
             << "   Passthru Capable: true\n"
             << "\n";
    }
    return text.str();
}

// On failure the path is left untouched. The parsed segment and bus name the parent directory; the
// address itself is appended as given.
bool pciDevicePath(const std::string& address, std::string& path)
{
    SmbiosPciRecord parts;
    if (!parsePciAddress(address, parts))
    {
        return false;
    }
    char bus[32];
    std::snprintf(bus, sizeof(bus), "/sys/devices/pci%04x:%02x/", static_cast<unsigned>(parts.segment),
                  static_cast<unsigned>(parts.bus));
    path = bus + address;
    return true;
}

// Works on the texts alone: nothing on disk is looked at and ".." isn't resolved. The link's path
// needs at least one component.
std::string relativeLinkTarget(const std::string& link, const std::string& target)
{
    auto components = [](const std::string& path) {
        std::vector<std::string> parts;
        std::istringstream stream(path);
        for (std::string part; std::getline(stream, part, '/');)
        {
            if (!part.empty())
            {
                parts.push_back(part);
            }
        }
        return parts;
    };
    std::vector<std::string> from = components(link);
    std::vector<std::string> to = components(target);
    // A relative link is resolved from the directory that holds it. For a link
    // /sys/class/scsi_host/host0 to /sys/devices/x, "sys" is shared, two directories remain to
    // climb, and the result is "../../devices/x".
    from.pop_back(); // the link's own name
    std::size_t common = 0;
    // The target's own name is always spelled out, as the kernel does.
    while (common < from.size() && common + 1 < to.size() && from[common] == to[common])
    {
        ++common;
    }
    std::string text;
    for (std::size_t i = common; i < from.size(); ++i)
    {
        text += "../";
    }
    for (std::size_t i = common; i < to.size(); ++i)
    {
        text += to[i] + (i + 1 < to.size() ? "/" : "");
    }
    // Empty only when a link directly under "/" names "/" itself.
    return text.empty() ? "." : text;
}

// Only builds the texts. The two log paths repeat the defaults that writeHost puts into kyv.conf,
// so a change to one needs the same change to the other.
HostPaths hostPaths(const std::string& root)
{
    HostPaths paths;
    paths.socket = root + "/dev/ipmi0";
    paths.rmcLog = root + "/sim/rmc/commands.log";
    paths.doorBell = root + "/sim/rmc/doorbell";
    paths.logFile = root + "/var/log/qel/kyv.log";
    paths.debugLog = root + "/var/log/qel/kyv_debug.log";
    paths.environment = root + "/sim/host.env";
    return paths;
}

bool writeHost(const HostRoot& host, const std::string& root, std::string& error)
{
    // Host paths are appended to the root as they are, and host.env must hold from whatever
    // directory it is used.
    if (root.empty() || root[0] != '/')
    {
        error = "the root must be an absolute path";
        return false;
    }
    for (const char* directory : kSkeleton)
    {
        if (!makeDirectories(root + directory, error))
        {
            return false;
        }
    }
    for (const std::string& directory : host.directories)
    {
        if (!makeDirectories(root + directory, error))
        {
            return false;
        }
    }

    HostPaths paths = hostPaths(root);
    Json::Value config(Json::objectValue);
    config["LoggingLevel"] = "Info";
    config["EnableDebugLog"] = true;
    config["KYVLogLocation"] = "${ROOT}/var/log/qel/kyv.log";
    config["DebugLogLocation"] = "${ROOT}/var/log/qel/kyv_debug.log";
    // Members of the description and the settings replace the defaults above by name.
    for (const std::string& name : host.config.getMemberNames())
    {
        config[name] = host.config[name];
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "  ";
    // "${ROOT}" is expanded only here, after the settings are in, so a setting may use it too.
    if (!writeFile(root + "/etc/config/qel/kyv/kyv.conf", Json::writeString(writer, withRoot(config, root)) + "\n",
                   error))
    {
        return false;
    }

    if (host.hasSmbios && !host.smbios.write(root + "/vmfs/devices/char/mem/smbios"))
    {
        error = "cannot write the SMBIOS device";
        return false;
    }

    // The PCI list first: a tool answer of the description may replace it.
    // Both tools list the same devices, so they always agree.
    HostToolAnswer pciList;
    pciList.output = pciListText(host.pciDevices, host.pciHeaderColon);
    for (const char* tool : {"localcli", "esxcli"})
    {
        pciList.command = {tool, "hardware", "pci", "list"};
        if (!writeToolAnswer(root, pciList, error))
        {
            return false;
        }
    }
    for (const HostToolAnswer& answer : host.tools)
    {
        if (!writeToolAnswer(root, answer, error))
        {
            return false;
        }
    }
    // Coming after the configuration and the tool answers, a file of the description can replace
    // either. "${ROOT}" is expanded in the content but not in the path.
    for (const auto& file : host.files)
    {
        if (!writeFile(root + file.first, replaceAll(file.second, "${ROOT}", root), error))
        {
            return false;
        }
    }
    for (const auto& link : host.links)
    {
        std::string path = root + link.first;
        std::size_t slash = path.rfind('/');
        if (!makeDirectories(path.substr(0, slash), error))
        {
            return false;
        }
        // symlink fails when the name is taken, so an earlier link goes first. remove takes the
        // link itself, not what it points to.
        std::remove(path.c_str());
        // Both arguments are host paths without the root, so the link text doesn't depend on where
        // the root lies.
        if (symlink(relativeLinkTarget(link.first, link.second).c_str(), path.c_str()) != 0)
        {
            error = "cannot link " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    // The source is a path outside the root and used as given; only the destination is placed
    // under the root.
    for (const auto& copy : host.copies)
    {
        if (!copyFile(copy.second, root + copy.first, error))
        {
            return false;
        }
    }
    // Each run sets the door bell back to its first answer.
    if (!writeFile(paths.doorBell, host.doorBell, error))
    {
        return false;
    }
    std::ostringstream environment;
    // Quoting keeps a root with spaces or quotes in its name intact when a shell reads the file.
    environment << "KYV_ROOT=" << shellQuoted(root) << "\n"
                << "KYV_RMC_SOCKET=" << shellQuoted(paths.socket) << "\n"
                << "KYV_RMC_LOG=" << shellQuoted(paths.rmcLog) << "\n"
                << "KYV_RMC_DOORBELL=" << shellQuoted(paths.doorBell) << "\n"
                << "KYV_LOG_FILE=" << shellQuoted(paths.logFile) << "\n"
                << "KYV_DEBUG_LOG_FILE=" << shellQuoted(paths.debugLog) << "\n";
    return writeFile(paths.environment, environment.str(), error);
}

bool generateHost(const std::string& descriptionPath, const std::string& root, const std::vector<std::string>& settings,
                  std::string& error)
{
    std::ifstream file(descriptionPath);
    Json::Value description;
    Json::CharReaderBuilder reader;
    std::string parseError;
    if (!file.is_open() || !Json::parseFromStream(reader, file, &description, &parseError))
    {
        error = "cannot read " + descriptionPath + " " + parseError;
        return false;
    }
    HostRoot host;
    if (!hostFromJson(description, host, error))
    {
        error = descriptionPath + ": " + error;
        return false;
    }
    for (const std::string& setting : settings)
    {
        // The first "=" splits, so "A=b=c" sets A to "b=c". A setting without a name is refused.
        std::size_t equals = setting.find('=');
        if (equals == std::string::npos || equals == 0)
        {
            error = "a setting is KEY=JSON: " + setting;
            return false;
        }
        // Settings come after the description, so they win, and of two with the same name the
        // later one holds. The resolvers have already run and don't see them.
        host.config[setting.substr(0, equals)] = settingValue(setting.substr(equals + 1));
    }
    return writeHost(host, root, error);
}

} // namespace kyvsim
