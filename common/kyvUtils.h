#pragma once

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <regex.h>
#include <string>
#include <utility>
#include <vector>

// The foundation's utilities: time texts, shell commands and their output,
// text helpers, SMBIOS platform facts, the GeoID map, PCI identifiers, host
// facts and the Fibre Channel maps. Callers use a local object; the state
// the operations share is class-wide.
class kyvUtils
{
public:
    // ---- Time and date -------------------------------------------------
    std::string getTime();
    static std::string getDateTime();
    std::string getUTCTime();
    std::string getTimeZone();
    long toEpoc(std::string timeStamp);
    int fetchSystemShutdownTime(long& shutdownTime);
    int fetchSystemBootTime(long& currentBoot, long& previousBoot);
    void setSystemCurrentBootTime(long seconds);
    long getSystemCurrentBootTime();
    void setCacheRefreshTimeInterval(long value);
    long getCacheRefreshTimeInterval();
    void diffTimespec(timespec& laterTime, timespec& earlierTime, timespec& difference);
    // The event time and the log-line stamp of a given local time; getTime
    // and getDateTime apply them to the clock.
    static std::string formatTime(const tm& local);
    static std::string formatDateTime(const tm& local);

    // ---- Shell commands, text and directory utilities --------------------
    // Standard output of a shell command in pieces of at most 2047
    // characters, each line's newline kept; empty when it cannot be started,
    // and when it ran past its time limit or wrote past its output limit
    // (it is ended then, and the run logged with its command).
    std::vector<std::string> executeCliCommandAndFetchOutput(std::string command);
    // The same runner, also giving the command's exit status (-1 when it could
    // not be started or did not exit normally) and, in `startError`, the
    // system error number of a start that failed (0 when it started).
    static std::vector<std::string> runShellCommand(const std::string& command, int* exitStatus,
                                                    int* startError = nullptr);
    // The limit of what the daemon keeps of one tool's output, from its pipe
    // or from a scratch file it wrote: the bytes, and a string's own size for
    // each piece or line they are kept in, so that many short lines cost
    // what they take.
    static const std::size_t toolOutputLimitBytes;
    static bool isWithinToolOutputLimit(std::size_t bytes, std::size_t pieces);
    // The whole of a file that a tool wrote, each of its lines counted as a
    // piece: 0 with its text; the errno of the open or of a read that failed
    // (`text` then holds what was read); EFBIG, with `text` empty and an
    // error naming the file and the limit, when it is past the limit. The
    // second form reads from `descriptor`, opened on `path`, and leaves it
    // open.
    static int readToolOutputFile(const std::string& path, std::string& text);
    static int readToolOutputFile(int descriptor, const std::string& path, std::string& text);
    // Joins "key: value" lines into " ,key: value ,key: value" for lookups
    // with a pattern that starts with "," and the key.
    std::string parseEsxiCommandOutputAsCsv(std::vector<std::string> lines);
    // The value (after ": ") of the first match of `pattern` in `text`; each
    // distinct pattern is compiled once for the process (kyvCompilePattern).
    std::string getValueByRegexFromLocalcli(std::string text, std::string pattern);
    // Compiles `pattern` into the caller's `regex` (the caller frees it) and
    // matches `text`, filling up to `count` records of `matches`.
    bool executeRegexExpAndFetchOutput(std::string text, std::string pattern, regex_t* regex, regmatch_t* matches,
                                       int count);
    void trimLeadingTrailingSpaces(std::string input, std::string& output);
    std::string getSubStr(std::string startMarker, std::string endMarker, std::string text);
    std::string getLineFromFile(std::string path, std::string pattern);
    static std::string getErrorDescription(int errorNumber);
    // Entry names of a directory; each returns the number of entries scanned
    // ("." and ".." included), 0 for a symbolic link, -1 when it cannot be
    // scanned.
    int dirList(const std::string& directory, std::vector<std::string>& names);
    int dirListIB(const std::string& directory, std::vector<std::string>& names);
    int dirPciList(const std::string& directory, std::vector<std::string>& names);
    int dirListNvmeNameSpaces(const std::string& directory, std::string prefix, std::vector<std::string>& names);

    // ---- Platform facts from SMBIOS ----------------------------------------
    // The platform family (the Family text of the first SMBIOS system record)
    // and the system manufacturer, read once by whichever getter comes first
    // and kept for the life of the process, also when the read found nothing.
    void initializeSMBIOS();
    static void setSystemInformation();
    static std::string getPlatformFamily();
    static std::string getSystemManufacturer();

    // True once initializeSMBIOS opened the table; never set back.
    static bool smbiosVmwareInit;
    static std::mutex systemInformationMutex;
    static std::atomic<bool> systemInformationCached;

    // ---- GeoID map ---------------------------------------------------------
    // PCI address text ("%04x:%02x:%02x.%x", lower case, compared exactly) to
    // the GeoID in the SMBIOS slot and on-board device designations. Built
    // once on the main thread before other threads start, read without lock.
    static void initGeoIDMap();
    std::string getGeoIDFromDesignation(std::string designation);
    // The GeoID of an SMBIOS slot or on-board device designation: on ZELM the
    // text after its first blank (ten characters at most for an on-board
    // device), elsewhere the GeoID word the designation holds.
    std::string geoIDOfDesignation(const std::string& designation, bool zelm, bool onboard);
    // The GeoID, or "NotAvailable" when the address has no entry.
    std::string getGeoIDStr(std::string pciAddress);
    // The GeoID's elements by the family's pattern: r, u, p, i on QZ; r, i, s
    // on ZELM; empty when there is no usable GeoID.
    std::vector<std::string> getGeoIDInfo(std::string pciAddress);
    void printGeoIDMap();

    // Lock order: geoIDSplitMutex, then systemInformationMutex, then the
    // SMBIOS reader's own.
    static std::mutex geoIDSplitMutex;
    static regex_t geoIDSplitExp;
    static std::atomic<bool> geoIDSplitRegexCompiled;

    // ---- PCI identifiers from the hardware list ----------------------------
    // Read in-process from the hardware list file that start-up writes; the
    // address is compared as exact text. Each id is "0x" and four characters,
    // or empty when not found.
    // (device id, vendor id)
    std::pair<std::string, std::string> get_vendor_device(std::string pciAddress);
    // (subsystem device id, subsystem vendor id)
    std::pair<std::string, std::string> get_subvendor_subdevice(std::string pciAddress);
    // The text in parentheses of the storage adapter listing's lines that
    // hold `name` (any case); 1 when the listing was read, -1 when it could
    // not be started.
    int getPCIString(std::string name, std::string& pciString);
    // The hardware list's lines from each line that holds `marker` up to and
    // including the next empty line, in file order: 0, the errno of the
    // stat or open that failed, or EFBIG for a list past the tool output
    // limit (no lines then). The file is read once and kept until it
    // changes (kyvHardwareList).
    static int hardwareListDeviceLines(const std::string& marker, std::vector<std::string>& lines);
    // True when `key` stands in `line` as a whole word, so "SubVendor ID:" is
    // no "Vendor ID:".
    static bool holdsWord(const std::string& line, const std::string& key);

    // ---- Host facts and IPv4 addresses ---------------------------------------
    std::string readHostName();
    std::string readHostOSName();
    std::string readHostOSVersion();
    std::string readHostOSDescription();
    int getOSType(int* type);
    // The host's IPv4 addresses in list order, loopback left out.
    std::vector<std::string> getIPAddresses();
    std::vector<std::string> updateAndFetchIPAddresses();
    int setPrimaryIPAddress(std::vector<std::string> addresses);
    // Never empty: "127.0.0.1" when the host has no other address.
    std::string getPrimaryIPAddress();
    bool is_ipv4_address(const std::string& address);
    // The value of a "localcli system version get" line ("   Version: 7.0.3"):
    // the text after the first colon with every white-space character removed.
    static std::string hostOSFactFromOutput(const std::string& output);
    // Guards primaryIPv4Address and auxIPv4Address, only while they are read
    // or written.
    static std::mutex mutex_lock;

    // ---- Fibre Channel maps ------------------------------------------------
    // fcGeoIDMap: VMkernel name to (PCI address, VMkernel name), from
    // "localcli hardware pci list"; fcNameMap: node WWN to the Fibre Channel
    // adapter's VMkernel name, from "localcli storage san fc list", only for
    // adapters fcGeoIDMap knows. Built by the Fibre Channel manager's thread
    // before it reads them; no lock.
    void initFcInfoMap();
    void initFcNameMap();
    // The listings' lines (already filtered by grep) as those maps' entries:
    // pairs of an "Address: " and a "VMkernel Name:" line; pairs of an
    // "Adapter: " and a "Node Name:" line, for adapters `known` accepts.
    static std::map<std::string, std::pair<std::string, std::string>> fcTopologyFromLines(
        const std::vector<std::string>& lines);
    static std::map<std::string, std::string> fcNamesFromLines(const std::vector<std::string>& lines,
                                                               const std::function<bool(const std::string&)>& known);
    // ("NotAvailable", "NotAvailable") when the name is unknown.
    std::pair<std::string, std::string> getFcGeoIDPciStr(std::string name);
    std::string getFcPciStr(std::string name);
    std::string getFcOsDevicename(std::string nodeWWN);
    bool OsNameInHardwarePciList(std::string name);
    std::vector<std::string> getFcGeoIDInfo(std::string name);
    void printFcInfoMap();
    void printFcNameMap();

    // ---- Caches, constructed empty at load with the shared tables -----------
    static std::map<std::string, std::string> geoIDMap; // PCI address to GeoID
    // adapter name to (PCI address, adapter name)
    static std::map<std::string, std::pair<std::string, std::string>> fcGeoIDMap;
    static std::map<std::string, std::string> fcNameMap; // node WWN to adapter name
    static std::string OSVersion;
    static std::string OSName;
    static std::string platformFamily;
    static std::string systemManufacturer;
    static std::string geoIDSplitExpression;
    static std::string geoIDSplitExpressionDimm;
    static std::string primaryIPv4Address;
    static std::string auxIPv4Address;

private:
    long cacheRefreshTimeInterval = 0;

    static long _currentBootTime;
};
