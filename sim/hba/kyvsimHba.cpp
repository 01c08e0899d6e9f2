// Stand-in for a Fibre Channel vendor library of the SNIA HBA API, version 1.
//
// It exports only HBA_RegisterLibrary; every entry point it registers is
// hidden, so none of them can bind to the loader's functions of the same
// standard names. It answers from $KYV_ROOT/sim/hba/<name>.json, where <name>
// is its own file name without ".so", parsed again whenever the file changed
// (kyvFileStamp), so a test can rewrite it between calls, and appends one line per call to
// $KYV_ROOT/sim/hba/<name>.calls. Copies of the one built file under other
// names are separate libraries with separate fixtures.
//
// Fixture (every key optional):
//   "registerStatus", "version" (default 1), "loadStatus", "freeStatus"
//   "missingEntryPoints": ["GetVersion", "LoadLibrary", ...]  slots left empty
//   "statuses": {"GetPortStatistics": 2, ...}  results of the other calls
//   "adapterCount": reported count (default: the number of adapters listed)
//   "adapters": [{"name", "handle" (default index + 1), "nameStatus",
//       "openFails", "attributesStatus", "manufacturer", "serialNumber",
//       "model", "modelDescription", "nodeWwn", "nodeSymbolicName",
//       "hardwareVersion", "driverVersion", "optionRomVersion",
//       "firmwareVersion", "vendorSpecificId", "driverName", "numberOfPorts",
//       "ports": [{"status", "nodeWwn", "portWwn", "fcId", "type", "state",
//                  "speed", "supportedSpeed", "maxFrameSize", "fabricName",
//                  "symbolicName", "osDeviceName", "discoveredPorts"}]}]
// A text as long as its field or longer fills the field without a
// terminating zero, as a careless vendor library would.

#include <ctime>
#include <hbaapi.h>
#include <vendorhbaapi.h>

#include <json/json.h>

#include "common/kyvFileStamp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

namespace
{
// Asks the dynamic linker which file holds this very function. The address belongs to the loaded
// copy, so each renamed copy finds its own name: "/usr/lib/vendorA.so" gives "vendorA".
std::string libraryStem()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryStem), &info) == 0 || info.dli_fname == nullptr)
    {
        return "kyvsim-hba";
    }
    std::string name = info.dli_fname;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    std::size_t suffix = name.rfind(".so");
    return suffix == std::string::npos ? name : name.substr(0, suffix);
}

// Builds both the fixture path and the call log path, so the two lie side by side. With KYV_ROOT
// unset the path starts at /sim/hba/.
std::string simPath(const char* extension)
{
    const char* root = std::getenv("KYV_ROOT");
    return std::string(root != nullptr ? root : "") + "/sim/hba/" + libraryStem() + extension;
}

// The fixture as last parsed; a daemon may call from several threads.
std::mutex fixtureMutex;
// Guarded by fixtureMutex together with the two values below. Callers get a shared pointer to a
// const value, so a later parse can replace this one while another thread still reads the old
// fixture.
std::shared_ptr<const Json::Value> parsedFixture;
kyvFileStamp parsedStamp;
// True only when the stamp taken for the last parse counted as settled at the time of reading.
// While it is false the cache is not used and the next call parses again.
bool parsedSettled = false;

// A file that is absent, malformed or not a JSON object yields an empty object and no error, so
// the lookups that follow all fall back to their defaults.
std::shared_ptr<const Json::Value> parseFixture(const std::string& path)
{
    std::ifstream file(path);
    auto value = std::make_shared<Json::Value>();
    Json::CharReaderBuilder builder;
    std::string errors;
    if (!file || !Json::parseFromStream(builder, file, value.get(), &errors) || !value->isObject())
    {
        *value = Json::Value(Json::objectValue);
    }
    return value;
}

// The fixture, parsed again only when its file changed: with many adapters
// a parse at every call made the library's cost grow with their square.
std::shared_ptr<const Json::Value> fixture()
{
    std::string path = simPath(".json");
    struct stat status;
    // The stamp is taken before the file is read. If the file is rewritten in between, the stored
    // stamp is the older one, so the next call sees a difference and parses again.
    bool present = stat(path.c_str(), &status) == 0;
    std::lock_guard<std::mutex> lock(fixtureMutex);
    if (present && parsedFixture && parsedSettled && parsedStamp == kyvFileStamp(status))
    {
        return parsedFixture;
    }
    // The time is taken before parsing starts, so the settled test below judges the stamp by the
    // moment reading began and not by when it ended.
    timespec readAt = kyvFileStamp::now();
    parsedFixture = parseFixture(path);
    parsedStamp = present ? kyvFileStamp(status) : kyvFileStamp();
    // An absent file is never settled, so each call looks for it afresh and a fixture created
    // later is picked up.
    parsedSettled = present && parsedStamp.settledAt(readAt);
    return parsedFixture;
}

// The stream is opened for appending and closed again within each call, so the line is handed to
// the file before the entry point returns and a test can read it at once.
void record(const std::string& line)
{
    std::ofstream calls(simPath(".calls"), std::ios::app);
    calls << line << '\n';
}

void record(const char* operation, HBA_HANDLE handle)
{
    record(std::string(operation) + " " + std::to_string(handle));
}

// Reads an optional number. A missing key, a text or a number outside 32 bits gives the fallback,
// while -1 becomes 4294967295. The object may also be null, in which case each key counts as
// missing.
HBA_UINT32 number(const Json::Value& object, const char* key, HBA_UINT32 fallback = 0)
{
    const Json::Value& value = object[key];
    if (value.isUInt())
    {
        return value.asUInt();
    }
    // Negative numbers arrive as their 32-bit patterns, as from a C library.
    return value.isInt() ? static_cast<HBA_UINT32>(value.asInt()) : fallback;
}

HBA_STATUS statusOf(const char* operation)
{
    // Without "statuses" the inner lookup gives null and the result is 0, which is HBA_STATUS_OK.
    // The temporary pointer from fixture() lives until the return expression is done, so the
    // reference into it stays valid.
    return number((*fixture())["statuses"], operation);
}

// Clears the whole field first, so a shorter text is padded with zeros and no bytes of an earlier
// answer remain. A value that is not a string leaves the field all zero.
void copyText(char* field, std::size_t size, const Json::Value& text)
{
    std::string value = text.isString() ? text.asString() : "";
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), std::min(value.size(), size));
}

// Reads hexadecimal bytes separated by colons. "10:0a" gives 0x10 and 0x0A, and the remaining
// bytes stay zero; bytes beyond the field's size are ignored.
void copyWwn(HBA_WWN& wwn, const Json::Value& text)
{
    std::memset(&wwn, 0, sizeof(wwn));
    std::string value = text.isString() ? text.asString() : "";
    std::size_t position = 0;
    for (HBA_UINT8& byte : wwn.wwn)
    {
        if (position >= value.size())
        {
            break;
        }
        // strtoul stops by itself at the colon, so the text need not be cut into pieces.
        byte = static_cast<HBA_UINT8>(std::strtoul(value.c_str() + position, nullptr, 16));
        std::size_t colon = value.find(':', position);
        position = colon == std::string::npos ? value.size() : colon + 1;
    }
}

// The default starts at 1 because openAdapter uses 0 for a failed open. Opening and later lookups
// both take the handle from here, so they agree as long as the fixture's order and handles do not
// change.
HBA_HANDLE handleOf(const Json::Value& adapter, Json::ArrayIndex index)
{
    return number(adapter, "handle", index + 1);
}

// The adapter that the vendor handle stands for, or null.
Json::Value adapterByHandle(HBA_HANDLE handle)
{
    // The pointer has to stay in scope while the adapters reference is used: another thread may
    // replace the cached fixture meanwhile, and this copy keeps the value alive.
    std::shared_ptr<const Json::Value> value = fixture();
    const Json::Value& adapters = (*value)["adapters"];
    for (Json::ArrayIndex i = 0; adapters.isArray() && i < adapters.size(); ++i)
    {
        // Handles given in the fixture can collide with default ones: if the first adapter has
        // handle 2 and the second has none, both come to 2 and the first is found.
        if (handleOf(adapters[i], i) == handle)
        {
            // Returned by value, so the result outlives the local pointer. Callers may also index
            // it with missing keys, which inserts nulls into their copy and not into the cached
            // fixture.
            return adapters[i];
        }
    }
    return Json::Value();
}

// Like the other entry points without a handle, it logs the bare operation name and then answers
// from the fixture as it stands now.
HBA_UINT32 getVersion()
{
    record("GetVersion");
    return number(*fixture(), "version", 1);
}

HBA_STATUS loadLibrary()
{
    record("LoadLibrary");
    return number(*fixture(), "loadStatus");
}

HBA_STATUS freeLibrary()
{
    record("FreeLibrary");
    return number(*fixture(), "freeStatus");
}

HBA_UINT32 getNumberOfAdapters()
{
    record("GetNumberOfAdapters");
    std::shared_ptr<const Json::Value> value = fixture();
    // The reported count may differ from the list on purpose of the fixture: with "adapterCount" 3
    // and one adapter listed, getAdapterName rejects the indexes 1 and 2.
    return number(*value, "adapterCount", (*value)["adapters"].size());
}

HBA_STATUS getAdapterName(HBA_UINT32 index, char* name)
{
    record("GetAdapterName " + std::to_string(index));
    std::shared_ptr<const Json::Value> value = fixture();
    const Json::Value& adapters = (*value)["adapters"];
    if (!adapters.isArray() || index >= adapters.size())
    {
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    }
    const Json::Value& adapter = adapters[index];
    HBA_STATUS status = number(adapter, "nameStatus");
    if (status == HBA_STATUS_OK)
    {
        // The call passes no size, so the caller's buffer must hold 256 bytes; all of them are
        // written. With any other status than OK the buffer is left alone.
        copyText(name, 256, adapter["name"]);
    }
    return status;
}

// Finds the adapter by its exact name; with duplicate names the first one counts. An unknown name
// and an adapter with "openFails" both give handle 0.
HBA_HANDLE openAdapter(char* name)
{
    std::shared_ptr<const Json::Value> value = fixture();
    const Json::Value& adapters = (*value)["adapters"];
    HBA_HANDLE handle = 0;
    for (Json::ArrayIndex i = 0; adapters.isArray() && i < adapters.size(); ++i)
    {
        if (adapters[i]["name"].asString() == name)
        {
            handle = adapters[i]["openFails"].asBool() ? 0 : handleOf(adapters[i], i);
            break;
        }
    }
    // Logged after the search, unlike the other calls, because the line also carries the resulting
    // handle, as in "OpenAdapter name -> 1".
    record(std::string("OpenAdapter ") + name + " -> " + std::to_string(handle));
    return handle;
}

// No list of open handles is kept, so closing only leaves a log line; the same handle is still
// answered afterwards.
void closeAdapter(HBA_HANDLE handle)
{
    record("CloseAdapter", handle);
}

// The handle is checked first, then the fixture's status, and only then is the structure written.
// A failing call therefore leaves the caller's structure as it was.
HBA_STATUS getAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes)
{
    record("GetAdapterAttributes", handle);
    Json::Value adapter = adapterByHandle(handle);
    if (adapter.isNull())
    {
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    }
    HBA_STATUS status = number(adapter, "attributesStatus");
    if (status != HBA_STATUS_OK)
    {
        return status;
    }
    std::memset(attributes, 0, sizeof(*attributes));
    copyText(attributes->Manufacturer, sizeof(attributes->Manufacturer), adapter["manufacturer"]);
    copyText(attributes->SerialNumber, sizeof(attributes->SerialNumber), adapter["serialNumber"]);
    copyText(attributes->Model, sizeof(attributes->Model), adapter["model"]);
    copyText(attributes->ModelDescription, sizeof(attributes->ModelDescription), adapter["modelDescription"]);
    copyWwn(attributes->NodeWWN, adapter["nodeWwn"]);
    copyText(attributes->NodeSymbolicName, sizeof(attributes->NodeSymbolicName), adapter["nodeSymbolicName"]);
    copyText(attributes->HardwareVersion, sizeof(attributes->HardwareVersion), adapter["hardwareVersion"]);
    copyText(attributes->DriverVersion, sizeof(attributes->DriverVersion), adapter["driverVersion"]);
    copyText(attributes->OptionROMVersion, sizeof(attributes->OptionROMVersion), adapter["optionRomVersion"]);
    copyText(attributes->FirmwareVersion, sizeof(attributes->FirmwareVersion), adapter["firmwareVersion"]);
    attributes->VendorSpecificID = number(adapter, "vendorSpecificId");
    // Without "numberOfPorts" the length of the port list is reported. A larger number in the
    // fixture makes getAdapterPortAttributes refuse the surplus indexes.
    attributes->NumberOfPorts = number(adapter, "numberOfPorts", adapter["ports"].size());
    copyText(attributes->DriverName, sizeof(attributes->DriverName), adapter["driverName"]);
    return HBA_STATUS_OK;
}

HBA_STATUS getAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portIndex, HBA_PORTATTRIBUTES* attributes)
{
    // The line is put together here because it holds the port index as well as the handle. It is
    // written before the checks, so refused calls show up in the log too.
    record("GetAdapterPortAttributes " + std::to_string(handle) + " " + std::to_string(portIndex));
    Json::Value adapter = adapterByHandle(handle);
    if (adapter.isNull())
    {
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    }
    const Json::Value& ports = adapter["ports"];
    // A "ports" entry that is absent or not an array is treated as having no ports, so each index
    // is illegal.
    if (!ports.isArray() || portIndex >= ports.size())
    {
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    }
    const Json::Value& port = ports[portIndex];
    HBA_STATUS status = number(port, "status");
    if (status != HBA_STATUS_OK)
    {
        return status;
    }
    std::memset(attributes, 0, sizeof(*attributes));
    copyWwn(attributes->NodeWWN, port["nodeWwn"]);
    copyWwn(attributes->PortWWN, port["portWwn"]);
    attributes->PortFcId = number(port, "fcId");
    // Type and state fall back to the API's own unknown values, where the other numbers of the
    // port fall back to 0.
    attributes->PortType = number(port, "type", HBA_PORTTYPE_UNKNOWN);
    attributes->PortState = number(port, "state", HBA_PORTSTATE_UNKNOWN);
    attributes->PortSupportedClassofService = 0;
    copyText(attributes->PortSymbolicName, sizeof(attributes->PortSymbolicName), port["symbolicName"]);
    copyText(attributes->OSDeviceName, sizeof(attributes->OSDeviceName), port["osDeviceName"]);
    attributes->PortSupportedSpeed = number(port, "supportedSpeed");
    attributes->PortSpeed = number(port, "speed");
    attributes->PortMaxFrameSize = number(port, "maxFrameSize");
    copyWwn(attributes->FabricName, port["fabricName"]);
    attributes->NumberofDiscoveredPorts = number(port, "discoveredPorts");
    return HBA_STATUS_OK;
}

// The calls nothing in the daemon makes: they record the vendor handle they
// were given and answer with the fixture's status for them.
template <const char* Operation, typename... Args> HBA_STATUS answer(HBA_HANDLE handle, Args...)
{
    // The arguments after the handle are accepted without names and never used, so output buffers
    // stay untouched even when the status is OK.
    record(Operation, handle);
    return statusOf(Operation);
}

// The variant for entry points that return nothing; the log line is their whole effect.
template <const char* Operation, typename... Args> void notice(HBA_HANDLE handle, Args...)
{
    record(Operation, handle);
}

// These names are arrays and not plain literals because a string literal cannot be a template
// argument. One array serves the log line, the key in "statuses" and the entry in
// "missingEntryPoints", which keeps the three spellings equal.
constexpr char kGetPortStatistics[] = "GetPortStatistics";
constexpr char kGetDiscoveredPortAttributes[] = "GetDiscoveredPortAttributes";
constexpr char kGetPortAttributesByWWN[] = "GetPortAttributesByWWN";
constexpr char kSendCTPassThru[] = "SendCTPassThru";
constexpr char kRefreshInformation[] = "RefreshInformation";
constexpr char kResetStatistics[] = "ResetStatistics";
constexpr char kGetFcpTargetMapping[] = "GetFcpTargetMapping";
constexpr char kGetFcpPersistentBinding[] = "GetFcpPersistentBinding";
constexpr char kGetEventBuffer[] = "GetEventBuffer";
constexpr char kSetRNIDMgmtInfo[] = "SetRNIDMgmtInfo";
constexpr char kGetRNIDMgmtInfo[] = "GetRNIDMgmtInfo";
constexpr char kSendRNID[] = "SendRNID";
constexpr char kScsiInquiry[] = "ScsiInquiry";
constexpr char kReportLUNs[] = "ReportLUNs";
constexpr char kReadCapacity[] = "ReadCapacity";

// Compares whole names with regard to case and skips entries that are not strings. Without the
// list the loop has nothing to visit and no entry point is missing.
bool missing(const Json::Value& value, const char* operation)
{
    for (const Json::Value& name : value["missingEntryPoints"])
    {
        if (name.isString() && name.asString() == operation)
        {
            return true;
        }
    }
    return false;
}

template <typename Function>
void offer(HBA_ENTRYPOINTS* table, Function HBA_ENTRYPOINTS::*slot, Function function, const Json::Value& value,
           const char* operation)
{
    // Slot and function share one type parameter, so a function whose signature does not fit its
    // slot fails to compile. A missing entry point becomes a null pointer, not a function that
    // returns an error.
    table->*slot = missing(value, operation) ? nullptr : function;
}

// Marked as possibly unused because its one caller disappears when KYVSIM_HBA_WITHOUT_REGISTRATION
// is defined.
[[maybe_unused]] HBA_STATUS registerLibrary(HBA_ENTRYPOINTS* table)
{
    record("RegisterLibrary");
    // One fixture is held for the whole registration, so all slots and the returned status come
    // from the same parse. A later change to "missingEntryPoints" does not reach a table already
    // filled.
    std::shared_ptr<const Json::Value> fixtureValue = fixture();
    const Json::Value& value = *fixtureValue;
    // Slots that are not offered below stay null instead of holding whatever the caller's memory
    // contained.
    std::memset(table, 0, sizeof(*table));
    offer(table, &HBA_ENTRYPOINTS::GetVersionHandler, &getVersion, value, "GetVersion");
    offer(table, &HBA_ENTRYPOINTS::LoadLibraryHandler, &loadLibrary, value, "LoadLibrary");
    offer(table, &HBA_ENTRYPOINTS::FreeLibraryHandler, &freeLibrary, value, "FreeLibrary");
    offer(table, &HBA_ENTRYPOINTS::GetNumberOfAdaptersHandler, &getNumberOfAdapters, value, "GetNumberOfAdapters");
    offer(table, &HBA_ENTRYPOINTS::GetAdapterNameHandler, &getAdapterName, value, "GetAdapterName");
    offer(table, &HBA_ENTRYPOINTS::OpenAdapterHandler, &openAdapter, value, "OpenAdapter");
    offer(table, &HBA_ENTRYPOINTS::CloseAdapterHandler, &closeAdapter, value, "CloseAdapter");
    offer(table, &HBA_ENTRYPOINTS::GetAdapterAttributesHandler, &getAdapterAttributes, value, "GetAdapterAttributes");
    offer(table, &HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler, &getAdapterPortAttributes, value,
          "GetAdapterPortAttributes");
    // The template arguments after the name list the handler's parameters that follow the handle,
    // which gives the generated function exactly the slot's signature.
    offer(table, &HBA_ENTRYPOINTS::GetPortStatisticsHandler,
          &answer<kGetPortStatistics, HBA_UINT32, HBA_PORTSTATISTICS*>, value, kGetPortStatistics);
    offer(table, &HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler,
          &answer<kGetDiscoveredPortAttributes, HBA_UINT32, HBA_UINT32, HBA_PORTATTRIBUTES*>, value,
          kGetDiscoveredPortAttributes);
    offer(table, &HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler,
          &answer<kGetPortAttributesByWWN, HBA_WWN, HBA_PORTATTRIBUTES*>, value, kGetPortAttributesByWWN);
    offer(table, &HBA_ENTRYPOINTS::SendCTPassThruHandler,
          &answer<kSendCTPassThru, void*, HBA_UINT32, void*, HBA_UINT32>, value, kSendCTPassThru);
    // This handler takes nothing but the handle, so the list of further parameter types is empty.
    offer(table, &HBA_ENTRYPOINTS::RefreshInformationHandler, &notice<kRefreshInformation>, value, kRefreshInformation);
    offer(table, &HBA_ENTRYPOINTS::ResetStatisticsHandler, &notice<kResetStatistics, HBA_UINT32>, value,
          kResetStatistics);
    offer(table, &HBA_ENTRYPOINTS::GetFcpTargetMappingHandler, &answer<kGetFcpTargetMapping, HBA_FCPTARGETMAPPING*>,
          value, kGetFcpTargetMapping);
    offer(table, &HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler, &answer<kGetFcpPersistentBinding, HBA_FCPBINDING*>,
          value, kGetFcpPersistentBinding);
    offer(table, &HBA_ENTRYPOINTS::GetEventBufferHandler, &answer<kGetEventBuffer, HBA_EVENTINFO*, HBA_UINT32*>, value,
          kGetEventBuffer);
    offer(table, &HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler, &answer<kSetRNIDMgmtInfo, HBA_MGMTINFO*>, value,
          kSetRNIDMgmtInfo);
    offer(table, &HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler, &answer<kGetRNIDMgmtInfo, HBA_MGMTINFO*>, value,
          kGetRNIDMgmtInfo);
    offer(table, &HBA_ENTRYPOINTS::SendRNIDHandler, &answer<kSendRNID, HBA_WWN, HBA_WWNTYPE, void*, HBA_UINT32*>, value,
          kSendRNID);
    offer(table, &HBA_ENTRYPOINTS::ScsiInquiryHandler,
          &answer<kScsiInquiry, HBA_WWN, HBA_UINT64, HBA_UINT8, HBA_UINT32, void*, HBA_UINT32, void*, HBA_UINT32>,
          value, kScsiInquiry);
    offer(table, &HBA_ENTRYPOINTS::ReportLUNsHandler,
          &answer<kReportLUNs, HBA_WWN, void*, HBA_UINT32, void*, HBA_UINT32>, value, kReportLUNs);
    offer(table, &HBA_ENTRYPOINTS::ReadCapacityHandler,
          &answer<kReadCapacity, HBA_WWN, HBA_UINT64, void*, HBA_UINT32, void*, HBA_UINT32>, value, kReadCapacity);
    // The table is complete by now, so a failing "registerStatus" is returned together with filled
    // slots.
    return number(value, "registerStatus");
}
} // namespace

#ifndef KYVSIM_HBA_WITHOUT_REGISTRATION
// C linkage keeps the symbol name unmangled, so a loader can look it up by its plain name. The
// default visibility exports it even when the build hides symbols.
extern "C" __attribute__((visibility("default"))) HBA_STATUS HBA_RegisterLibrary(HBA_ENTRYPOINTS* table)
{
    return registerLibrary(table);
}
#endif
