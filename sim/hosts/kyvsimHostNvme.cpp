// The NVMe adapters of a simulated host: the answers of the host tool's NVMe
// listings (the adapters, each one's facts, namespaces and SMART log) and of
// the storage capacity listing for their namespaces. The adapters' PCI
// functions (same VMkernel name) are the "pci" member's.
#include "kyvsimHost.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kyvsim
{
namespace
{
// A scalar as the tool prints it: a text as it is, true/false, a number.
bool scalarText(const Json::Value& value, std::string& out)
{
    // A text is tested first, so "007" or "0x144d" is printed exactly as given and never
    // reformatted as a number.
    if (value.isString())
    {
        out = value.asString();
    }
    else if (value.isBool())
    {
        out = value.asBool() ? "true" : "false";
    }
    else if (value.isInt64())
    {
        // The signed range is tried before the unsigned one, so negative numbers work and the next
        // branch is left with values above 9223372036854775807.
        out = std::to_string(value.asInt64());
    }
    else if (value.isUInt64())
    {
        out = std::to_string(value.asUInt64());
    }
    else
    {
        // Null, arrays, objects and numbers with a fraction end up here with `out` untouched;
        // callers turn the false into their own error text.
        return false;
    }
    return true;
}

// Fills a cell up to the column's width. A text as long as the column or longer is not cut but
// gets two spaces, so the next cell stays separate even though that row shifts right: "Namespace
// ID" (12 characters) in a width of 14 gains two spaces, and so does a text of 14.
std::string padded(const std::string& text, std::size_t width)
{
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + "  ";
}

// The "Key: value" lines of the members given, in this order; a member
// that is absent prints no line.
struct Field
{
    // Name looked up in the JSON object; it is also the name an error message quotes.
    const char* member;
    const char* key;
};

// The order of the lines comes from `fields`, not from the JSON, and members the table does not
// list are ignored. On failure `out` may already hold earlier lines, so the caller has to drop it.
bool fieldLines(const Json::Value& object, const Field* fields, std::size_t count, std::string& out, std::string& error)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        // Absent and null differ: an absent member is skipped, while one present as null goes on
        // to scalarText and is an error.
        if (!object.isMember(fields[i].member))
        {
            continue;
        }
        std::string value;
        if (!scalarText(object[fields[i].member], value))
        {
            error = std::string("\"") + fields[i].member + "\" is a text, a number or true/false";
            return false;
        }
        out += std::string("   ") + fields[i].key + ": " + value + "\n";
    }
    return true;
}

const Field kDeviceFields[] = {
    {"serialNumber", "Serial Number"}, {"modelNumber", "Model Number"},   {"firmwareRevision", "Firmware Revision"},
    {"vendorId", "PCI Vendor ID"},     {"subsystemVendorId", "PCISSVID"},
};

// smartWithDefaults sets each member listed here, so the SMART log prints all these lines. A
// member added here without a default there would print only when the description gives it.
const Field kSmartFields[] = {
    {"criticalWarning", "Critical Warning"},
    {"availableSpareBelowThreshold", "Available Spare Space Below Threshold"},
    {"temperatureWarning", "Temperature Warning"},
    {"reliabilityDegraded", "NVM Subsystem Reliability Degradation"},
    {"readOnlyMode", "Read Only Mode"},
    {"volatileBackupFailed", "Volatile Memory Backup Device Failure"},
    {"compositeTemperature", "Composite Temperature"},
    {"availableSpare", "Available Spare"},
    {"availableSpareThreshold", "Available Spare Threshold"},
    {"percentageUsed", "Percentage Used"},
    {"powerOnHours", "Power On Hours"},
};

// The flags in the order of their bits in the critical-warning field.
const char* const kSmartFlags[] = {"availableSpareBelowThreshold", "temperatureWarning", "reliabilityDegraded",
                                   "readOnlyMode", "volatileBackupFailed"};

// Takes true as well as the text "true" in any letter case. Anything else counts as not set,
// including an absent member, which reads as null, and the number 1, which becomes "1".
bool flagSet(const Json::Value& value)
{
    std::string text;
    if (!scalarText(value, text))
    {
        return false;
    }
    for (char& c : text)
    {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text == "true";
}

// What a healthy drive's log shows for the members not given; the
// critical-warning field has the bits of the flags given.
Json::Value smartWithDefaults(const Json::Value& given)
{
    Json::Value smart(Json::objectValue);
    unsigned bits = 0;
    for (std::size_t i = 0; i < sizeof(kSmartFlags) / sizeof(kSmartFlags[0]); ++i)
    {
        smart[kSmartFlags[i]] = false;
        // The position in kSmartFlags is the bit number, so reordering that array changes the
        // field: readOnlyMode alone is 1 << 3 and prints 0x8, and together with temperatureWarning
        // (1 << 1) it prints 0xa.
        bits |= flagSet(given[kSmartFlags[i]]) ? 1u << i : 0u;
    }
    // Five flags give at most 0x1f, which fits with its terminator.
    char warning[8];
    std::snprintf(warning, sizeof(warning), "0x%x", bits);
    smart["criticalWarning"] = warning;
    smart["compositeTemperature"] = 308;
    smart["availableSpare"] = 100;
    smart["availableSpareThreshold"] = 10;
    smart["percentageUsed"] = 0;
    smart["powerOnHours"] = 0;
    // Copied last so that given values win over the defaults, and a given "criticalWarning" also
    // over the computed bits. `given` must be an object here, which addNvme checks before the
    // call.
    for (const std::string& name : given.getMemberNames())
    {
        smart[name] = given[name];
    }
    return smart;
}

const char* const kNamespaceHeader[] = {"Namespace ID", "Status", "Device Name", "Capacity (MB)"};
// One width per heading above, in the same order; the 0 belongs to the last column, which table()
// never pads.
const std::size_t kNamespaceWidths[] = {14, 8, 72, 0};
const char* const kCapacityHeader[] = {"Device", "Physical Blocksize", "Logical Blocksize", "Logical Block Count",
                                       "Size",   "Format Type"};
const std::size_t kCapacityWidths[] = {72, 20, 19, 21, 13, 0};

// A heading, its rule line and the rows, in columns of these widths (the
// last one unpadded).
std::string table(const char* const* header, const std::size_t* widths, std::size_t columns,
                  const std::vector<std::vector<std::string>>& rows)
{
    std::string text;
    std::string rule;
    for (std::size_t i = 0; i < columns; ++i)
    {
        bool last = i + 1 == columns;
        std::string dashes(std::string(header[i]).size(), '-');
        text += last ? std::string(header[i]) : padded(header[i], widths[i]);
        rule += last ? dashes : padded(dashes, widths[i]);
    }
    text += "\n" + rule + "\n";
    for (const std::vector<std::string>& row : rows)
    {
        // A row shorter than the heading just ends early and cells beyond `columns` are dropped.
        // Without rows the result is the heading and its rule.
        for (std::size_t i = 0; i < columns && i < row.size(); ++i)
        {
            text += i + 1 == columns ? row[i] : padded(row[i], widths[i]);
        }
        text += "\n";
    }
    return text;
}

// `listing` is this adapter's own table, while `capacity` is shared by all adapters and collects
// one row per namespace for the listing addNvme prints at the end.
bool addNamespaces(const Json::Value& adapter, std::vector<std::vector<std::string>>& capacity, std::string& listing,
                   std::string& error)
{
    const Json::Value& namespaces = adapter.get("namespaces", Json::Value(Json::arrayValue));
    if (!namespaces.isArray())
    {
        error = "\"namespaces\" is an array";
        return false;
    }
    std::vector<std::vector<std::string>> rows;
    for (const Json::Value& entry : namespaces)
    {
        std::string id;
        std::string deviceName;
        std::string blockSize = "512";
        std::string blockCount = "0";
        // The object test comes first because the member lookups after it need an object. A
        // missing id becomes the entry's place counted from 1, so the third entry gets 3.
        if (!entry.isObject() ||
            !scalarText(entry.get("id", Json::Value(static_cast<Json::UInt>(rows.size() + 1))), id) ||
            !entry["deviceName"].isString() || !scalarText(entry.get("blockSize", 512), blockSize) ||
            !scalarText(entry.get("blockCount", 0), blockCount))
        {
            error = "a namespace has a \"deviceName\", and an \"id\", \"blockSize\" and \"blockCount\"";
            return false;
        }
        deviceName = entry["deviceName"].asString();
        std::string megabytes = "0";
        // The block size and count may be given as texts; one that does not start with a number
        // converts to 0, which leaves the capacity at "0".
        long long size = std::atoll(blockSize.c_str());
        long long count = std::atoll(blockCount.c_str());
        // Testing `size` first avoids a division by zero, and the bound keeps the product within
        // 2^62, so it cannot overflow. With 512-byte blocks the limit is 2^53 blocks; beyond it
        // the capacity stays "0".
        if (size > 0 && count > 0 && count <= (1LL << 62) / size)
        {
            // Whole megabytes, rounded down: 2097152 blocks of 512 bytes give 1024, while 2 blocks
            // give 0.
            megabytes = std::to_string(size * count / (1024 * 1024));
        }
        rows.push_back({id, "Active", deviceName, megabytes});
        capacity.push_back(
            {deviceName, blockSize, blockSize, blockCount, megabytes + " MiB", size == 512 ? "512n" : "4Kn"});
    }
    listing = table(kNamespaceHeader, kNamespaceWidths, 4, rows);
    return true;
}
} // namespace

// [{"name": "vmhba4", "serialNumber": ..., "modelNumber": ..., "firmwareRevision": ..., "vendorId": "0x144d",
//   "subsystemVendorId": "0x144d", "namespaces": [{"id": 1, "deviceName": ..., "blockSize": 512,
//   "blockCount": 2}], "smart": {"readOnlyMode": true, "percentageUsed": 3, "powerOnHours": 1234, ...}}]
bool addNvme(const Json::Value& value, HostRoot& host, std::string& error)
{
    if (!value.isArray())
    {
        error = "\"nvme\" is an array of adapters";
        return false;
    }
    std::vector<std::vector<std::string>> adapters;
    std::vector<std::vector<std::string>> capacity;
    for (const Json::Value& adapter : value)
    {
        if (!adapter.isObject() || !adapter["name"].isString() || adapter["name"].asString().empty())
        {
            error = "an adapter is an object with a \"name\"";
            return false;
        }
        const std::string name = adapter["name"].asString();
        HostToolAnswer get;
        get.command = {"esxcli", "nvme", "device", "get", "-A", name};
        HostToolAnswer smart;
        smart.command = {"esxcli", "nvme", "device", "log", "smart", "get", "-A", name};
        smart.output = "   Health Information:\n";
        const Json::Value& givenSmart = adapter.get("smart", Json::Value(Json::objectValue));
        HostToolAnswer namespaces;
        namespaces.command = {"esxcli", "nvme", "device", "namespace", "list", "-A", name};
        // Has to precede smartWithDefaults, which asks for member names and so needs an object.
        if (!givenSmart.isObject())
        {
            error = name + ": \"smart\" is an object";
            return false;
        }
        // Runs left to right and stops at the first failure, so `error` describes that one and
        // gets the adapter's name in front below.
        if (!fieldLines(adapter, kDeviceFields, sizeof(kDeviceFields) / sizeof(kDeviceFields[0]), get.output, error) ||
            !fieldLines(smartWithDefaults(givenSmart), kSmartFields, sizeof(kSmartFields) / sizeof(kSmartFields[0]),
                        smart.output, error) ||
            !addNamespaces(adapter, capacity, namespaces.output, error))
        {
            error = name + ": " + error;
            return false;
        }
        // Added only once all three are built, so a failing adapter adds none of its own answers;
        // those of the adapters before it remain in `host.tools`.
        host.tools.push_back(get);
        host.tools.push_back(smart);
        host.tools.push_back(namespaces);
        // The size is read before the row is added, so signatures count from nvme-ctl0.
        adapters.push_back({name, "Online", "nvme-ctl" + std::to_string(adapters.size())});
    }
    static const char* const kAdapterHeader[] = {"HBA Name", "Status", "Signature"};
    static const std::size_t kAdapterWidths[] = {10, 8, 0};
    // The two listings over all adapters need the finished loop. An empty "nvme" array still
    // registers both, each with only its heading and rule.
    HostToolAnswer list;
    list.command = {"esxcli", "nvme", "device", "list"};
    list.output = table(kAdapterHeader, kAdapterWidths, 3, adapters);
    host.tools.push_back(list);
    HostToolAnswer capacityList;
    capacityList.command = {"esxcli", "storage", "core", "device", "capacity", "list"};
    capacityList.output = table(kCapacityHeader, kCapacityWidths, 6, capacity);
    host.tools.push_back(capacityList);
    return true;
}

} // namespace kyvsim
