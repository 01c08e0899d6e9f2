/*
 * Answers questions about the host: its name, operating system and IPv4 addresses. OS name and
 * version come from a shell command and are cached under osFactMutex, while host name and
 * description are read from uname on each call. The address methods share a primary and an
 * auxiliary address, both guarded by mutex_lock. Enumerating interfaces refreshes the auxiliary
 * one, and the primary one is set from a list or, when still empty, taken from the auxiliary.
 */
#include "common/kyvHostText.h"
#include "common/kyvInterfaceAddresses.h"
#include "common/kyvLog.h"
#include "common/kyvTextChars.h"
#include "common/kyvUtils.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

namespace
{
constexpr const char kTag[] = "KYV_UTILS";
constexpr const char kLoopbackAddress[] = "127.0.0.1";
constexpr int kOSType = 104;

// Guards the OS name and version caches. The command runs without it, so two
// first calls may both run it; the first non-empty answer is kept.
std::mutex osFactMutex;

std::string cachedCopy(const std::string& cache)
{
    // The copy is made under the lock, so the caller never reads a string that another thread is
    // filling.
    std::lock_guard<std::mutex> lock(osFactMutex);
    return cache;
}

// One fact from "localcli system version get", filtered by `grep`, cached for
// the rest of the run once the command has given it, cut to the bound of
// host texts (`field` names it in the warning).
std::string readOSFact(std::string& cache, const char* field, const char* command, const char* failure)
{
    // An empty cache means not yet read, so a call that got no output leaves the next one to run
    // the command again.
    std::string cached = cachedCopy(cache);
    if (!cached.empty())
    {
        return cached;
    }
    int status = -1;
    std::vector<std::string> pieces = kyvUtils::runShellCommand(command, &status);
    if (status == -1 && pieces.empty())
    {
        KYV_LOG_ERROR(kTag, "%s", failure);
        // Another thread may have filled the cache while this command failed, so its answer is
        // returned if there is one.
        return cachedCopy(cache);
    }
    // Joined before parsing, so a value spread over several pieces is still seen whole.
    std::string output;
    for (const std::string& piece : pieces)
    {
        output += piece;
    }
    std::lock_guard<std::mutex> lock(osFactMutex);
    if (cache.empty() && !output.empty())
    {
        cache = kyvUtils::hostOSFactFromOutput(output);
        kyvBoundHostText(cache, field);
    }
    return cache;
}

bool readUname(utsname& names)
{
    if (uname(&names) != 0)
    {
        // Saved first, because logging may change errno.
        int error = errno;
        KYV_LOG_ERROR(kTag, "uname failed with error = %d", error);
        return false;
    }
    return true;
}
} // namespace

std::mutex kyvUtils::mutex_lock;

std::string kyvUtils::hostOSFactFromOutput(const std::string& output)
{
    // All white space goes, inside the value too: "Product: VMware ESXi" gives "VMwareESXi". Only
    // the first colon splits, so later ones stay in the value.
    std::string compact;
    for (char c : output)
    {
        if (!kyvIsPosixSpace(c))
        {
            compact += c;
        }
    }
    std::size_t colon = compact.find(':');
    return colon == std::string::npos ? compact : compact.substr(colon + 1);
}

std::string kyvUtils::readHostName()
{
    utsname names{};
    // Failure gives a single blank, not empty text, so a test with empty() does not detect it.
    return readUname(names) ? std::string(names.nodename) : std::string(" ");
}

std::string kyvUtils::readHostOSName()
{
    return readOSFact(OSName, "OS name", "localcli system version get | grep -i Product",
                      "Error occurred in identifying OS Name.");
}

std::string kyvUtils::readHostOSVersion()
{
    return readOSFact(OSVersion, "OS version",
                      "localcli system version get | grep -i Version:", "Error occurred in identifying OS version.");
}

std::string kyvUtils::readHostOSDescription()
{
    utsname names{};
    if (!readUname(names))
    {
        return " ";
    }
    std::string description = names.sysname;
    for (const char* field : {names.nodename, names.release, names.version, names.machine})
    {
        description += ' ';
        description += field;
    }
    return description;
}

int kyvUtils::getOSType(int* type)
{
    // A null pointer is accepted, and the result is 1 either way.
    if (type != nullptr)
    {
        *type = kOSType;
    }
    return 1;
}

std::vector<std::string> kyvUtils::getIPAddresses()
{
    std::vector<std::string> addresses;
    for (const auto& [name, text] : kyvIPv4InterfaceAddresses())
    {
        KYV_LOG_DEBUG(kTag, "%s IP Address %s\n", name.c_str(), text.c_str());
        if (name == "lo" || text == kLoopbackAddress)
        {
            continue;
        }
        addresses.push_back(text);
    }
    std::lock_guard<std::mutex> lock(mutex_lock);
    // The auxiliary address stays while it is still listed, so a mere change of order does not
    // move it: with A kept and a new list B, A, it remains A. Loopback is filtered from the list,
    // so a loopback fallback gives way once a real address appears.
    if (auxIPv4Address.empty() || std::find(addresses.begin(), addresses.end(), auxIPv4Address) == addresses.end())
    {
        auxIPv4Address = addresses.empty() ? kLoopbackAddress : addresses.front();
    }
    return addresses;
}

std::vector<std::string> kyvUtils::updateAndFetchIPAddresses()
{
    // The lock is released between these two steps, so another thread can change either address in
    // between. The primary becomes the first in the list even where the auxiliary stays on another
    // entry.
    std::vector<std::string> addresses = getIPAddresses();
    setPrimaryIPAddress(addresses);
    return addresses;
}

int kyvUtils::setPrimaryIPAddress(std::vector<std::string> addresses)
{
    std::lock_guard<std::mutex> lock(mutex_lock);
    primaryIPv4Address = addresses.empty() ? kLoopbackAddress : addresses.front();
    return 1;
}

std::string kyvUtils::getPrimaryIPAddress()
{
    std::unique_lock<std::mutex> lock(mutex_lock);
    std::string address;
    if (!primaryIPv4Address.empty())
    {
        address = primaryIPv4Address;
    }
    else if (!auxIPv4Address.empty())
    {
        // From here on the primary no longer follows the auxiliary; only setPrimaryIPAddress
        // changes it.
        primaryIPv4Address = auxIPv4Address;
        address = primaryIPv4Address;
    }
    else
    {
        // The list is read without the lock; reading it sets the auxiliary
        // address. A primary address another thread set meanwhile stands.
        lock.unlock();
        KYV_LOG_DEBUG(kTag, "Get aux IPv4 address populated");
        // getIPAddresses takes the same non-recursive mutex, so calling it with the lock held
        // would deadlock. It leaves the auxiliary address non-empty, with loopback as the last
        // resort.
        getIPAddresses();
        lock.lock();
        if (primaryIPv4Address.empty())
        {
            primaryIPv4Address = auxIPv4Address;
        }
        address = primaryIPv4Address;
    }
    // Copied so that the logging below runs without the lock.
    std::string primary = primaryIPv4Address;
    std::string aux = auxIPv4Address;
    lock.unlock();
    KYV_LOG_DEBUG(kTag, "primaryIPv4Address= %s auxIPv4Address=%s tempIP=%s", primary.c_str(), aux.c_str(),
                  address.c_str());
    return address;
}

bool kyvUtils::is_ipv4_address(const std::string& address)
{
    // inet_pton sees the text only up to a NUL; what follows it must not
    // slip through.
    in_addr parsed{};
    // inet_pton takes only four decimal parts, so a short form such as "10.1" is refused. The
    // all-zero address parses and needs its own test.
    return address.find('\0') == std::string::npos && inet_pton(AF_INET, address.c_str(), &parsed) == 1 &&
           address != "0.0.0.0";
}
