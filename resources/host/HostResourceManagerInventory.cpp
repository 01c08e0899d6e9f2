// The host manager's record of the host and its inventory JSON.
#include "resources/host/HostResourceManager.h"

#include "common/kyvCommonDefs.h"
#include "common/kyvConfig.h"
#include "common/kyvHostPath.h"
#include "common/kyvInterfaceAddresses.h"
#include "common/kyvLog.h"
#include "common/kyvShellText.h"
#include "common/kyvUtils.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <istream>
#include <limits>
#include <unistd.h>

namespace
{
constexpr const char kTag[] = "HOST_RM";

// The esxtop configuration (installed with the system, read only by esxtop)
// and the scratch file that receives one sample.
constexpr const char esxtopconf[] = "/opt/qel/kyv/data/esxtopconf";
constexpr const char hostMemFile[] = "/opt/qel/kyv/data/kyv-mem.txt";

constexpr const char kTotalMemoryCounter[] = "Machine MBytes";
constexpr const char kFreeMemoryCounter[] = "\\Memory\\Free MBytes";
constexpr const char kRemoteSupport[] = "RemoteSupport";
constexpr const char kLoopbackAddress[] = "127.0.0.1";

// A value field: a double quote, then a decimal integer (blanks and a sign
// allowed before its digits), clamped to 32 bits. false leaves `value`.
bool readQuotedNumber(const std::string& field, std::int32_t& value)
{
    std::size_t at = 0;
    // The short circuit keeps an empty field from being indexed; otherwise the position moves past
    // the quote even as it is tested.
    if (field.empty() || field[at++] != '"')
    {
        return false;
    }
    while (at < field.size() && std::isspace(static_cast<unsigned char>(field[at])))
    {
        ++at;
    }
    bool negative = false;
    if (at < field.size() && (field[at] == '+' || field[at] == '-'))
    {
        negative = field[at++] == '-';
    }
    if (at >= field.size() || !std::isdigit(static_cast<unsigned char>(field[at])))
    {
        return false;
    }
    // The negative limit, 2147483648, is one more than the positive one and does not fit 32 bits,
    // so the minimum is widened before it is negated.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; at < field.size() && std::isdigit(static_cast<unsigned char>(field[at])); ++at)
    {
        // Clamping at every digit, not once at the end, keeps the product within 64 bits however
        // long the number is. For 2147483648 the last step computes 214748364 * 10 + 8 and stores
        // 2147483647. The loop ends at the first character that is not a digit, so 16384.50 gives
        // 16384.
        magnitude = std::min<std::int64_t>(limit, magnitude * 10 + (field[at] - '0'));
    }
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

double mbToGiB(std::int32_t megabytes)
{
    // The division is done in integers before the conversion, so the result is whole GiB with the
    // rest dropped: 16383 MB gives 15.0, and anything from 0 to 1023 MB gives 0.0.
    return static_cast<double>(megabytes / 1024);
}
} // namespace

bool HostResourceManager::getTotalPhysicalMemoryFailureLogged = false;

void HostResourceManager::populateHostInfo()
{
    KYV_LOG_DEBUG(kTag, " Populating host information.");
    kyvUtils utils;
    kyvHostOSInfo info;
    info.setHostName(utils.readHostName());
    info.setOSName(utils.readHostOSName());
    info.setOSVersion(utils.readHostOSVersion());
    info.setOSDescription(utils.readHostOSDescription());
    info.setKyvSwVersion(KYV_VERSION);
    int osType = 0;
    utils.getOSType(&osType);
    info.setOSType(osType);
    std::vector<std::string> addresses = utils.updateAndFetchIPAddresses();
    info.setIPv4Addresses(addresses);
    std::vector<double> memory = getTotalPhysicalMemory();
    // An empty vector means that the sample failed. The record then shows 0.0 for both values, the
    // same as for counters that were not found.
    if (memory.size() >= 2)
    {
        info.setOSMemorySummary(memory[0], memory[1]);
    }
    else
    {
        info.setOSMemorySummary(0.0, 0.0);
    }
    hostInventory.push_back(info);
}

std::vector<double> HostResourceManager::getTotalPhysicalMemory()
{
    std::string memFile = kyvHostPath(hostMemFile);
    // The command appends: a file left by an interrupted reading would be
    // read in place of this sample.
    unlink(memFile.c_str());
    std::string command =
        "esxtop -c " + kyvShellQuote(kyvHostPath(esxtopconf)) + " -b -n 1 >> " + kyvShellQuote(memFile);
    // Through popen, not system(): system() would ignore SIGINT and SIGQUIT
    // in the whole daemon while esxtop runs, and put back the handlers it
    // found when it started.
    errno = 0;
    // Starts as a failure, so a run that never sets the status is not taken for a good sample.
    int status = -1;
    kyvUtils::runShellCommand(command, &status);
    if (status != 0)
    {
        // Saved before anything else is called, since logging or unlink may change errno. It can
        // be 0 when the command started but ended with a nonzero status.
        int error = errno;
        if (!getTotalPhysicalMemoryFailureLogged)
        {
            KYV_LOG_ERROR(kTag, "Error occurred in fetching physical memory information : %s",
                          kyvUtils::getErrorDescription(error).c_str());
            getTotalPhysicalMemoryFailureLogged = true;
        }
        unlink(memFile.c_str());
        return {};
    }
    std::ifstream file(memFile, std::ios::binary);
    if (!file.is_open())
    {
        KYV_LOG_ERROR(kTag, "Unable to fetch physical memory information.");
        return {};
    }
    std::vector<double> memory = memoryFromEsxtopOutput(file);
    file.close();
    unlink(memFile.c_str());
    return memory;
}

// Finds the two columns by name in the first row, then picks the values at the same positions in
// the second. With a first row of "Time","Machine MBytes","\Memory\Free MBytes", the columns
// become 2 and 3; the next field starts with the newline and counts as column 1 of the values. If
// "16384","8000" follow, the result is 16.0 and 7.0, as 8000 / 1024 is cut to 7.
std::vector<double> HostResourceManager::memoryFromEsxtopOutput(std::istream& output)
{
    // The first row names the counters, one a field, and ends with a comma,
    // so the field after its last comma starts with the newline that ends
    // it; the second row holds the values in the same positions.
    int index = 0;
    bool dataRow = false;
    // Columns count from 1, so 0 stands for a counter not found: no field ever matches it and its
    // value stays 0.
    int totalColumn = 0;
    int freeColumn = 0;
    std::int32_t totalMB = 0;
    std::int32_t freeMB = 0;
    std::string field;
    while (std::getline(output, field, ','))
    {
        // getline drops the comma, and it is put back unless the input ended with this field. An
        // empty field thus becomes a lone comma, which readQuotedNumber() refuses for lack of a
        // quote.
        if (!output.eof())
        {
            field += ',';
        }
        // Stops at the largest int, since counting further would overflow a signed value.
        if (index < std::numeric_limits<int>::max())
        {
            ++index;
        }
        if (!dataRow)
        {
            if (!field.empty() && field[0] == '\n')
            {
                // This field is already the first value, so it takes position 1 and the next one
                // gets 2, in step with the names. It is not itself checked against the two
                // columns.
                index = 1;
                dataRow = true;
                continue;
            }
            // A later name containing the same text replaces the column, so the last match in the
            // row counts.
            if (field.find(kTotalMemoryCounter) != std::string::npos)
            {
                totalColumn = index;
            }
            if (field.find(kFreeMemoryCounter) != std::string::npos)
            {
                freeColumn = index;
            }
            continue;
        }
        // The position is not reset after the second row, so values of a further row lie past both
        // columns and the first sample stands. A field that cannot be read leaves the 0 in place.
        if (index == totalColumn)
        {
            readQuotedNumber(field, totalMB);
        }
        if (index == freeColumn)
        {
            readQuotedNumber(field, freeMB);
        }
    }
    return {mbToGiB(totalMB), mbToGiB(freeMB)};
}

void HostResourceManager::populateCollectionInfo()
{
    collectionInfo.setCollectionType(kRemoteSupport);
    collectionInfo.setCollectionFrequencyMin(kyvConfig::getInstance()->getInventoryPushIntervalSettings());
    collectionInfo.setLastCollection(kyvUtils::getDateTime());
}

// Makes the one document of list 0 from the front record and collectionInfo, so both populate
// steps must run first. Without a record it returns early and leaves the cached list as it was.
void HostResourceManager::createJsonStringUsingJsonCpp()
{
    if (hostInventory.empty())
    {
        return;
    }
    const kyvHostOSInfo& record = hostInventory.front();
    Json::Value host(Json::objectValue);
    host["HostName"] = record.getHostName();
    host["OSName"] = record.getOSName();
    host["OSVersion"] = record.getOSVersion();
    host["OSDescription"] = record.getOSDescription();
    host["OSType"] = record.getOSType();
    host["OSSoftwareSummary"]["KyvSwVersion"] = record.getKyvSwVersion();
    host["OSMemorySummary"]["TotalSystemMemoryGiB"] = record.getOSMemorySummary().getTotalSystemMemGiB();
    host["OSMemorySummary"]["TotalFreeSystemMemoryGiB"] = record.getOSMemorySummary().getTotalFreeSystemMemoryGiB();
    Json::Value addresses(Json::arrayValue);
    for (const std::string& address : record.getIPv4Addresses().getIPv4Address())
    {
        Json::Value entry(Json::objectValue);
        entry["Address"] = address;
        addresses.append(entry);
    }
    // Readers always get at least one address entry: a host without any is listed with the
    // loopback address.
    if (addresses.empty())
    {
        Json::Value entry(Json::objectValue);
        entry["Address"] = kLoopbackAddress;
        addresses.append(entry);
    }
    host["IPv4Addresses"] = addresses;

    // Stays a JSON null when the collection type is another one; the key is still written below,
    // so the document has the same two keys either way.
    Json::Value collection;
    if (collectionInfo.getCollectionType() == kRemoteSupport)
    {
        collection = Json::Value(Json::objectValue);
        collection["CollectionType"] = collectionInfo.getCollectionType();
        collection["CollectionFrequencyMin"] = collectionInfo.getCollectionFrequencyMin();
        collection["LastCollection"] = collectionInfo.getLastCollection();
    }
    hostJsonDocument["CollectionInfo"] = collection;
    hostJsonDocument["HostOSInfo"] = host;
    // Replaces the list by this single document instead of adding to it, so builds do not pile up.
    cache.setList(0, {hostJsonDocument});
}

std::vector<std::string> HostResourceManager::getIPAddress()
{
    std::vector<std::string> addresses;
    for (const auto& [name, text] : kyvIPv4InterfaceAddresses())
    {
        KYV_LOG_DEBUG(kTag, "%s IP Address %s\n", name.c_str(), text.c_str());
        // The filter goes by interface name, not by address: a further address set on "lo" is
        // dropped too, while a 127.x address on another interface would be kept.
        // populateHostInfo() does not use this list but the one from kyvUtils.
        if (name != "lo")
        {
            addresses.push_back(text);
        }
    }
    return addresses;
}
