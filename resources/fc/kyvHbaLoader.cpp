/*
 * Loads the vendor libraries named in hba.conf and passes HBA API calls on to them.
 * HBA_LoadLibrary fills librarytable, HBA_GetNumberOfAdapters then asks each loaded library for
 * its adapters and fills adaptertable, and HBA_OpenAdapter finds a name there and returns a handle
 * made of library row and slot. Later calls on that handle go through HBA_CheckLibrary, which
 * turns it back into the vendor's own handle. The tables are globals used here without a lock, so
 * callers must keep calls that change them from overlapping with others.
 */
#include "resources/fc/kyvHbaLoader.h"

#include "common/kyvHostPath.h"
#include "common/kyvLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace
{
constexpr const char kTag[] = "HBA_LIB";
constexpr const char kConfigPath[] = "/etc/config/qel/kyv/hba.conf";
// The version of this loader, returned by HBA_GetVersion; the versions of the vendor libraries are
// only checked and logged while binding.
constexpr HBA_UINT32 kLoaderApiVersion = 1;
} // namespace

extern "C"
{
    // Static storage starts out as zeros, so a status of zero must not mean loaded, or
    // HBA_LoadLibrary would return before reading the list.
    KYV_HBA_LIBRARY_ENTRY librarytable[KYV_HBA_MAX_LIBRARIES];
    KYV_HBA_ADAPTER_ENTRY adaptertable[KYV_HBA_MAX_ADAPTERS];
    // Only the first number_of_total_adapters rows of adaptertable are valid; rows past it may
    // hold adapters of an earlier count.
    HBA_INT32 number_of_total_adapters;
}

// ---- hba.conf ------------------------------------------------------------------

namespace
{
// The characters a library path may hold. The first other one, such as a blank or a carriage
// return, ends the path. Plain ranges keep the answer independent of the locale.
bool isPathCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || c == '/';
}

// Applied to the configuration file and to each library. On false, reason is the end of a sentence
// whose subject the caller's log line supplies; on true it is left alone.
bool checkFileStatus(const struct stat& info, std::string& reason)
{
    if (!S_ISREG(info.st_mode))
    {
        reason = "is not a regular file";
        return false;
    }
    if (info.st_uid != 0 && info.st_uid != geteuid())
    {
        reason = "is owned by uid " + std::to_string(info.st_uid) + ", not by root or the daemon's user";
        return false;
    }
    // Mode 0644 passes, while 0664 and 0646 do not.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    {
        reason = "is writable by group or others";
        return false;
    }
    return true;
}
} // namespace

// Splits a line into library name and path without copying: both are views into the caller's text
// and are valid only as long as it is. "My HBA", a TAB and "/usr/lib64/libx.so # note" give the
// name "My HBA" and the path "/usr/lib64/libx.so". Lines without both parts stay
// KYV_HBA_LINE_SKIPPED.
KYV_HBA_CONFIG_LINE kyv_hba_parse_config_line(std::string_view line)
{
    KYV_HBA_CONFIG_LINE parsed{KYV_HBA_LINE_SKIPPED, {}, {}, false};
    // The text ends at its first line feed (or NUL, as a C text would).
    line = line.substr(0, line.find_first_of(std::string_view("\n\0", 2)));
    if (line.empty() || line[0] == '#')
    {
        return parsed;
    }
    // A TAB separates even when a space comes earlier, so names may hold spaces.
    std::size_t separator = line.find('\t');
    if (separator == std::string_view::npos)
    {
        separator = line.find(' ');
    }
    if (separator == std::string_view::npos)
    {
        return parsed;
    }
    std::string_view name = line.substr(0, separator);
    std::string_view rest = line.substr(separator + 1);
    // With nothing but blanks left the search returns npos; the minimum limits that to the length,
    // so the rest becomes empty and the line is skipped.
    rest.remove_prefix(std::min(rest.find_first_not_of("\t "), rest.size()));
    std::size_t pathLength = 0;
    while (pathLength < rest.size() && isPathCharacter(rest[pathLength]))
    {
        ++pathLength;
    }
    std::string_view path = rest.substr(0, pathLength);
    if (name.empty() || path.empty())
    {
        return parsed;
    }
    // A long name is cut, leaving room for the closing zero, since it serves only as a label in
    // the log.
    if (name.size() >= KYV_HBA_LIBRARY_NAME_SIZE)
    {
        name = name.substr(0, KYV_HBA_LIBRARY_NAME_SIZE - 1);
        parsed.nameTooLong = true;
    }
    parsed.name = name;
    parsed.path = path;
    // Unlike the name, the path is never cut, because a shortened path would name a different
    // file. The strict comparison leaves room for the closing zero.
    parsed.result = path.size() < KYV_HBA_LIBRARY_PATH_SIZE ? KYV_HBA_LINE_ACCEPTED : KYV_HBA_LINE_PATH_TOO_LONG;
    return parsed;
}

// Tells whether a library file may be opened. As stat follows symbolic links, the type, owner and
// mode tested are those of the target.
bool kyv_hba_is_trusted_file(const char* path, std::string& reason)
{
    // dlopen would search its library directories for a bare name and resolve other relative paths
    // against the working directory, so only an absolute path is sure to be the file examined
    // here.
    if (path == nullptr || path[0] != '/')
    {
        reason = "is not an absolute path";
        return false;
    }
    struct stat info
    {
    };
    if (stat(path, &info) != 0)
    {
        // Saved first, because building the text may change errno.
        int error = errno;
        reason = std::string("cannot be examined: ") + std::strerror(error);
        return false;
    }
    return checkFileStatus(info, reason);
}

namespace
{
// Reads one line of at most KYV_HBA_CONFIG_LINE_MAX characters into `buffer`
// (without its line feed). A longer line is consumed whole and reported, so
// its tail is never read as a line of its own. False at the end of the file.
bool readConfigLine(FILE* file, char (&buffer)[KYV_HBA_CONFIG_LINE_MAX + 1], std::size_t& length, bool& tooLong)
{
    tooLong = false;
    length = 0;
    int c = std::fgetc(file);
    // Only an end of file before any character ends the reading. A last line without a line feed
    // is still returned, and an empty line returns true with length 0.
    if (c == EOF)
    {
        return false;
    }
    for (; c != EOF && c != '\n'; c = std::fgetc(file))
    {
        if (length < KYV_HBA_CONFIG_LINE_MAX)
        {
            buffer[length++] = static_cast<char>(c);
        }
        else
        {
            tooLong = true;
        }
    }
    // The length is at most KYV_HBA_CONFIG_LINE_MAX, so this index always lies within the buffer.
    buffer[length] = '\0';
    return true;
}

// Copies as much text as fits and zeroes the rest, so the field is always terminated: "libhba" in
// an 8-byte field becomes six characters and two zeros. The field size must be at least 1.
void copyField(char* field, std::size_t fieldSize, std::string_view text)
{
    std::size_t n = std::min(text.size(), fieldSize - 1);
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, fieldSize - n);
}

// Unloads the library and wipes every pointer and handle that came from it. Name, path and
// lastVendorHandle stay in the row.
void closeLibrary(KYV_HBA_LIBRARY_ENTRY& row, HBA_UINT32 status)
{
    if (row.handle != nullptr)
    {
        dlclose(row.handle);
        row.handle = nullptr;
    }
    std::memset(&row.entryPoints, 0, sizeof(row.entryPoints));
    std::memset(row.openVendorHandles, 0, sizeof(row.openVendorHandles));
    row.status = status;
}

// Opens, registers and loads the vendor library of one row (name and path
// already in place).
void bindLibrary(KYV_HBA_LIBRARY_ENTRY& row, int lineNumber)
{
    std::string reason;
    // This has to precede dlopen, which already runs the library's initialisers.
    if (!kyv_hba_is_trusted_file(row.path, reason))
    {
        KYV_LOG_WARNING(kTag, "hba.conf line %d: library %.63s not loaded: %.255s %s", lineNumber, row.name, row.path,
                        reason.c_str());
        // Here and after a failed dlopen the row keeps the zero status and null handle that
        // HBA_LoadLibrary gave it.
        return;
    }
    // RTLD_LOCAL keeps the symbols of one vendor library from being used to resolve those of
    // another; all of them export the same names, HBA_RegisterLibrary for one.
    row.handle = dlopen(row.path, RTLD_LAZY | RTLD_LOCAL);
    if (row.handle == nullptr)
    {
        const char* error = dlerror();
        KYV_LOG_WARNING(kTag, "hba.conf line %d: library %.63s cannot be opened: %s", lineNumber, row.name,
                        error != nullptr ? error : row.path);
        return;
    }
    auto registerLibrary = reinterpret_cast<HBARegisterLibraryFunc>(dlsym(row.handle, "HBA_RegisterLibrary"));
    if (registerLibrary == nullptr)
    {
        KYV_LOG_WARNING(kTag, "library %.63s (%.255s) has no HBA_RegisterLibrary", row.name, row.path);
        closeLibrary(row, KYV_HBA_LIBRARY_EMPTY);
        return;
    }
    // The library writes its function pointers into the row. The row was zeroed before, so an
    // entry point it does not fill in stays null and can be tested for.
    HBA_STATUS status = registerLibrary(&row.entryPoints);
    if (status != HBA_STATUS_OK)
    {
        KYV_LOG_WARNING(kTag, "library %.63s refused registration with status %u", row.name, status);
        closeLibrary(row, KYV_HBA_LIBRARY_FAILED);
        return;
    }
    // Only the two entry points called right below are required here. The others are tested when
    // they are used, so a library with a partial set can still be loaded.
    if (row.entryPoints.GetVersionHandler == nullptr || row.entryPoints.LoadLibraryHandler == nullptr)
    {
        KYV_LOG_WARNING(kTag, "library %.63s registered without its %s entry point", row.name,
                        row.entryPoints.GetVersionHandler == nullptr ? "version" : "load");
        closeLibrary(row, KYV_HBA_LIBRARY_EMPTY);
        return;
    }
    HBA_UINT32 version = row.entryPoints.GetVersionHandler();
    if (version == 0)
    {
        KYV_LOG_WARNING(kTag, "library %.63s reports API version 0", row.name);
        closeLibrary(row, KYV_HBA_LIBRARY_FAILED);
        return;
    }
    status = row.entryPoints.LoadLibraryHandler();
    if (status != HBA_STATUS_OK)
    {
        KYV_LOG_WARNING(kTag, "library %.63s failed to load with status %u", row.name, status);
        closeLibrary(row, KYV_HBA_LIBRARY_FAILED);
        return;
    }
    // Set last, once every step has succeeded: the other calls use a row's entry points only with
    // this status, so a half-bound library is never called.
    row.status = KYV_HBA_LIBRARY_LOADED;
    KYV_LOG_INFO(kTag, "library %.63s (%.255s) loaded, API version %u", row.name, row.path, version);
}

bool anyLibraryLoaded()
{
    for (const KYV_HBA_LIBRARY_ENTRY& row : librarytable)
    {
        if (row.status == KYV_HBA_LIBRARY_LOADED)
        {
            return true;
        }
    }
    return false;
}
} // namespace

// Calls library for each accepted line and for each whose path is too long. The views it receives
// point into the line buffer, which the next read overwrites, so the callback must copy what it
// keeps. Skipped and overlong lines count too, so the numbers match the file.
void kyv_hba_read_config(FILE* file, const std::function<void(int, const KYV_HBA_CONFIG_LINE&)>& library)
{
    char line[KYV_HBA_CONFIG_LINE_MAX + 1];
    std::size_t length = 0;
    bool tooLong = false;
    for (int lineNumber = 1; readConfigLine(file, line, length, tooLong); ++lineNumber)
    {
        if (tooLong)
        {
            KYV_LOG_WARNING(kTag, "hba.conf line %d is longer than %zu characters and is ignored", lineNumber,
                            KYV_HBA_CONFIG_LINE_MAX);
            continue;
        }
        KYV_HBA_CONFIG_LINE parsed = kyv_hba_parse_config_line(std::string_view(line, length));
        if (parsed.result != KYV_HBA_LINE_SKIPPED)
        {
            library(lineNumber, parsed);
        }
    }
}

// Returns an error only when hba.conf cannot be opened or fails its check. Once it has been read
// the result is HBA_STATUS_OK, even if no library could be loaded; that shows only in the log and
// in the rows' status.
HBA_STATUS HBA_LoadLibrary()
{
    if (anyLibraryLoaded())
    {
        // Reading the list again would load every library a second time.
        KYV_LOG_WARNING(kTag, "HBA libraries are loaded already; hba.conf is not read again");
        return HBA_STATUS_OK;
    }
    std::string configPath = kyvHostPath(kConfigPath);
    FILE* file = std::fopen(configPath.c_str(), "r");
    if (file == nullptr)
    {
        return HBA_STATUS_ERROR;
    }
    struct stat info
    {
    };
    std::string reason;
    // Examines the open file rather than its path, so the result holds for the file that is read
    // even if the path is replaced meanwhile.
    if (fstat(fileno(file), &info) != 0 || !checkFileStatus(info, reason))
    {
        KYV_LOG_WARNING(kTag, "%s is not read: it %s", configPath.c_str(),
                        reason.empty() ? "cannot be examined" : reason.c_str());
        std::fclose(file);
        return HBA_STATUS_ERROR;
    }

    int rowCount = 0;
    kyv_hba_read_config(file, [&rowCount](int lineNumber, const KYV_HBA_CONFIG_LINE& parsed) {
        if (rowCount >= KYV_HBA_MAX_LIBRARIES)
        {
            KYV_LOG_WARNING(kTag, "hba.conf line %d is ignored: the library table holds %d libraries", lineNumber,
                            KYV_HBA_MAX_LIBRARIES);
            return;
        }
        // The row is taken before the library is tried, so a refused one still uses up a place: if
        // the first listed library fails, the second is in row 1.
        KYV_HBA_LIBRARY_ENTRY& row = librarytable[rowCount++];
        // Clears what an earlier load and free left behind, including the status and the entry
        // points that bindLibrary relies on being null.
        std::memset(&row, 0, sizeof(row));
        copyField(row.name, sizeof(row.name), parsed.name);
        copyField(row.path, sizeof(row.path), parsed.path);
        if (parsed.nameTooLong)
        {
            KYV_LOG_WARNING(kTag, "hba.conf line %d: library name cut to %zu characters", lineNumber,
                            KYV_HBA_LIBRARY_NAME_SIZE - 1);
        }
        if (parsed.result == KYV_HBA_LINE_PATH_TOO_LONG)
        {
            KYV_LOG_WARNING(kTag, "hba.conf line %d: library %.63s not loaded: its path is longer than %zu characters",
                            lineNumber, row.name, KYV_HBA_LIBRARY_PATH_SIZE - 1);
            return;
        }
        bindLibrary(row, lineNumber);
    });
    std::fclose(file);
    return HBA_STATUS_OK;
}

// Frees and unloads every loaded library. The result is that of the last library with a free call.
// Adapter handles still open become unusable, as HBA_CheckLibrary refuses rows that are not
// loaded.
HBA_STATUS HBA_FreeLibrary()
{
    HBA_STATUS result = HBA_STATUS_OK;
    for (KYV_HBA_LIBRARY_ENTRY& row : librarytable)
    {
        if (row.status != KYV_HBA_LIBRARY_LOADED)
        {
            continue;
        }
        if (row.entryPoints.FreeLibraryHandler != nullptr)
        {
            // Has to run before closeLibrary, which unmaps the code this pointer leads to.
            result = row.entryPoints.FreeLibraryHandler();
        }
        // No entry point of an unloaded library may stay reachable.
        closeLibrary(row, KYV_HBA_LIBRARY_FAILED);
    }
    return result;
}

HBA_UINT32 HBA_GetVersion()
{
    return kLoaderApiVersion;
}

// ---- Adapters ------------------------------------------------------------------

HBA_UINT32 HBA_GetNumberOfAdapters()
{
    // The table is rebuilt from the start on each call. Until the first call after loading, no
    // adapter can be named or opened. Indices run on across libraries: with 2 adapters in the
    // first and 3 in the second, the second library has 2 to 4.
    number_of_total_adapters = 0;
    for (HBA_UINT32 libraryIndex = 0; libraryIndex < KYV_HBA_MAX_LIBRARIES; ++libraryIndex)
    {
        const KYV_HBA_LIBRARY_ENTRY& row = librarytable[libraryIndex];
        if (row.status != KYV_HBA_LIBRARY_LOADED || row.entryPoints.GetNumberOfAdaptersHandler == nullptr)
        {
            continue;
        }
        // As a signed number, a count above the 32-bit signed maximum turns negative and is
        // treated as no adapters by the test below.
        auto count = static_cast<HBA_INT32>(row.entryPoints.GetNumberOfAdaptersHandler());
        if (row.entryPoints.GetAdapterNameHandler == nullptr || count < 1)
        {
            continue;
        }
        // No more vendor indices than the table holds, so a huge count whose
        // names fail cannot keep the loop going.
        HBA_INT32 vendorIndex = 0;
        for (; vendorIndex < count && vendorIndex < KYV_HBA_MAX_ADAPTERS &&
               number_of_total_adapters < KYV_HBA_MAX_ADAPTERS;
             ++vendorIndex)
        {
            char name[KYV_HBA_ADAPTER_NAME_SIZE] = {};
            HBA_STATUS status = row.entryPoints.GetAdapterNameHandler(static_cast<HBA_UINT32>(vendorIndex), name);
            if (status != HBA_STATUS_OK)
            {
                KYV_LOG_WARNING(kTag, "library %.63s gives no name for its adapter %d (status %u); adapter skipped",
                                row.name, vendorIndex, status);
                // A skipped adapter takes no row, so the global indices stay without gaps but can
                // differ from the vendor's own numbering.
                continue;
            }
            // Makes sure the name is terminated, whatever the library wrote; the log and later
            // comparisons rely on it.
            name[sizeof(name) - 1] = '\0';
            KYV_HBA_ADAPTER_ENTRY& adapter = adaptertable[number_of_total_adapters++];
            std::memcpy(adapter.name, name, sizeof(adapter.name));
            adapter.libraryIndex = libraryIndex;
        }
        // If a library reports 10 adapters and only 4 rows are left, the loop stops at index 4
        // when every name is given, and 6 are logged as ignored.
        if (vendorIndex < count)
        {
            KYV_LOG_WARNING(kTag, "library %.63s reports %d adapters; %d are ignored: the adapter table holds %d",
                            row.name, count, count - vendorIndex, KYV_HBA_MAX_ADAPTERS);
        }
    }
    return static_cast<HBA_UINT32>(number_of_total_adapters);
}

// Copies the whole KYV_HBA_ADAPTER_NAME_SIZE bytes whatever the length of the name, so the
// caller's buffer must be that large. An index refers to the most recent HBA_GetNumberOfAdapters.
HBA_STATUS HBA_GetAdapterName(HBA_UINT32 adapterindex, char* adaptername)
{
    if (adapterindex >= static_cast<HBA_UINT32>(number_of_total_adapters))
    {
        return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    }
    if (adaptername == nullptr)
    {
        return HBA_STATUS_ERROR_ARG;
    }
    std::memcpy(adaptername, adaptertable[adapterindex].name, KYV_HBA_ADAPTER_NAME_SIZE);
    return HBA_STATUS_OK;
}

// Opens the first adapter in the table with this name; a second one of the same name is not tried,
// even if the first cannot be opened. Each successful open takes a slot in its library's row until
// HBA_CloseAdapter.
HBA_HANDLE HBA_OpenAdapter(char* adaptername)
{
    if (adaptername == nullptr)
    {
        return HBA_HANDLE_INVALID;
    }
    for (HBA_INT32 i = 0; i < number_of_total_adapters; ++i)
    {
        const KYV_HBA_ADAPTER_ENTRY& adapter = adaptertable[i];
        if (std::strncmp(adapter.name, adaptername, sizeof(adapter.name)) != 0)
        {
            continue;
        }
        if (adapter.libraryIndex >= KYV_HBA_MAX_LIBRARIES)
        {
            return HBA_HANDLE_INVALID;
        }
        KYV_HBA_LIBRARY_ENTRY& row = librarytable[adapter.libraryIndex];
        if (row.status != KYV_HBA_LIBRARY_LOADED || row.entryPoints.OpenAdapterHandler == nullptr)
        {
            return HBA_HANDLE_INVALID;
        }
        HBA_HANDLE slot = 0;
        // The free slot is found before the vendor is called, so a full row cannot leave a vendor
        // handle open with no place to record it.
        while (slot < KYV_HBA_MAX_ADAPTERS && row.openVendorHandles[slot] != 0)
        {
            ++slot;
        }
        if (slot == KYV_HBA_MAX_ADAPTERS)
        {
            KYV_LOG_WARNING(kTag, "adapter %.255s is not opened: library %.63s has %d adapters open", adapter.name,
                            row.name, KYV_HBA_MAX_ADAPTERS);
            return HBA_HANDLE_INVALID;
        }
        HBA_HANDLE vendorHandle = row.entryPoints.OpenAdapterHandler(adaptername);
        row.lastVendorHandle = vendorHandle;
        // Zero marks a free slot, so a vendor handle of zero could not be kept and counts as a
        // failure.
        if (vendorHandle == 0)
        {
            return HBA_HANDLE_INVALID;
        }
        row.openVendorHandles[slot] = vendorHandle;
        // The row goes in the upper bits and the slot plus one in the lower, so the lower part is
        // never zero. Row 2, slot 0 gives (2 << KYV_HBA_HANDLE_ROW_SHIFT) | 1.
        return (adapter.libraryIndex << KYV_HBA_HANDLE_ROW_SHIFT) | (slot + 1);
    }
    return HBA_HANDLE_INVALID;
}

// Splits a handle from HBA_OpenAdapter and checks each part before using it as an index. Both
// outputs may be null. The row number is written even when the check fails, the vendor handle only
// on success.
HBA_STATUS HBA_CheckLibrary(HBA_HANDLE handle, HBA_UINT32* libraryIndex, HBA_HANDLE* vendorHandle)
{
    HBA_UINT32 row = handle >> KYV_HBA_HANDLE_ROW_SHIFT;
    if (libraryIndex != nullptr)
    {
        *libraryIndex = row;
    }
    if (row >= KYV_HBA_MAX_LIBRARIES)
    {
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    }
    const KYV_HBA_LIBRARY_ENTRY& entry = librarytable[row];
    if (entry.status != KYV_HBA_LIBRARY_LOADED)
    {
        return HBA_STATUS_ERROR;
    }
    HBA_HANDLE slot = handle & KYV_HBA_HANDLE_SLOT_MASK;
    // Subtracting one undoes the offset added on opening. A closed slot holds zero, so its old
    // handle is refused until the slot is taken again.
    if (slot == 0 || slot > KYV_HBA_MAX_ADAPTERS || entry.openVendorHandles[slot - 1] == 0)
    {
        return HBA_STATUS_ERROR_INVALID_HANDLE;
    }
    if (vendorHandle != nullptr)
    {
        *vendorHandle = entry.openVendorHandles[slot - 1];
    }
    return HBA_STATUS_OK;
}

// Gives the library behind an adapter index; path needs room for the full path field. The returned
// dlopen handle still belongs to the table and must not be closed by the caller. The vendor handle
// is that of the library's latest open, which may have been for another of its adapters.
void* HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* path, HBA_HANDLE* vendorHandle)
{
    if (adapterIndex >= static_cast<HBA_UINT32>(number_of_total_adapters) ||
        adaptertable[adapterIndex].libraryIndex >= KYV_HBA_MAX_LIBRARIES)
    {
        if (path != nullptr)
        {
            path[0] = '\0';
        }
        if (vendorHandle != nullptr)
        {
            *vendorHandle = 0;
        }
        return nullptr;
    }
    const KYV_HBA_LIBRARY_ENTRY& row = librarytable[adaptertable[adapterIndex].libraryIndex];
    if (path != nullptr)
    {
        std::memcpy(path, row.path, sizeof(row.path));
    }
    if (vendorHandle != nullptr)
    {
        *vendorHandle = row.lastVendorHandle;
    }
    return row.handle;
}

// ---- Forwarding calls ------------------------------------------------------------

namespace
{
// Checks the handle and calls the row's entry point with the vendor handle
// in its place; the standard's "not supported" when the library lacks it.
template <typename Function, typename... Args>
HBA_STATUS forward(HBA_HANDLE handle, Function HBA_ENTRYPOINTS::*entryPoint, Args... args)
{
    HBA_UINT32 row = 0;
    HBA_HANDLE vendorHandle = 0;
    HBA_STATUS status = HBA_CheckLibrary(handle, &row, &vendorHandle);
    if (status != HBA_STATUS_OK)
    {
        return status;
    }
    // The member pointer selects the same entry point in whichever library owns the handle, so one
    // template serves every call below.
    Function function = librarytable[row].entryPoints.*entryPoint;
    if (function == nullptr)
    {
        return HBA_STATUS_ERROR_NOT_SUPPORTED;
    }
    // Entry points without a result cannot report failure; for them HBA_STATUS_OK means only that
    // the call was made.
    if constexpr (std::is_void_v<decltype(function(vendorHandle, args...))>)
    {
        function(vendorHandle, args...);
        return HBA_STATUS_OK;
    }
    else
    {
        return function(vendorHandle, args...);
    }
}
} // namespace

void HBA_CloseAdapter(HBA_HANDLE handle)
{
    HBA_UINT32 row = 0;
    if (HBA_CheckLibrary(handle, &row, nullptr) != HBA_STATUS_OK)
    {
        return;
    }
    // The vendor is called while the slot still holds its handle, since forward looks it up there.
    // The result is ignored, so the slot is freed even when the library has no close call.
    forward(handle, &HBA_ENTRYPOINTS::CloseAdapterHandler);
    librarytable[row].openVendorHandles[(handle & KYV_HBA_HANDLE_SLOT_MASK) - 1] = 0;
}

HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* hbaattributes)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetAdapterAttributesHandler, hbaattributes);
}

// The port index goes to the library unchecked; getFcHbaData keeps it below the reported number of
// ports.
HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_PORTATTRIBUTES* portattributes)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetAdapterPortAttributesHandler, portindex, portattributes);
}

HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_PORTSTATISTICS* portstatistics)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetPortStatisticsHandler, portindex, portstatistics);
}

HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 portindex, HBA_UINT32 discoveredportindex,
                                           HBA_PORTATTRIBUTES* portattributes)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetDiscoveredPortAttributesHandler, portindex, discoveredportindex,
                   portattributes);
}

HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN PortWWN, HBA_PORTATTRIBUTES* portattributes)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetPortAttributesByWWNHandler, PortWWN, portattributes);
}

// Buffers and sizes are handed on as given, here and in the calls below, so each size must match
// its buffer.
HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE handle, void* pReqBuffer, HBA_UINT32 ReqBufferSize, void* pRspBuffer,
                              HBA_UINT32 RspBufferSize)
{
    return forward(handle, &HBA_ENTRYPOINTS::SendCTPassThruHandler, pReqBuffer, ReqBufferSize, pRspBuffer,
                   RspBufferSize);
}

// Returns nothing, so a bad handle or a missing entry point goes unnoticed by the caller; the same
// holds for HBA_ResetStatistics.
void HBA_RefreshInformation(HBA_HANDLE handle)
{
    forward(handle, &HBA_ENTRYPOINTS::RefreshInformationHandler);
}

void HBA_ResetStatistics(HBA_HANDLE handle, HBA_UINT32 portindex)
{
    forward(handle, &HBA_ENTRYPOINTS::ResetStatisticsHandler, portindex);
}

HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* pmapping)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetFcpTargetMappingHandler, pmapping);
}

HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetFcpPersistentBindingHandler, binding);
}

HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* EventBuffer, HBA_UINT32* EventBufferCount)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetEventBufferHandler, EventBuffer, EventBufferCount);
}

HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* pInfo)
{
    return forward(handle, &HBA_ENTRYPOINTS::SetRNIDMgmtInfoHandler, pInfo);
}

HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* pInfo)
{
    return forward(handle, &HBA_ENTRYPOINTS::GetRNIDMgmtInfoHandler, pInfo);
}

// The response size is passed by pointer, unlike in the SCSI calls below, so the library can
// change it.
HBA_STATUS HBA_SendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE wwntype, void* pRspBuffer,
                        HBA_UINT32* pRspBufferSize)
{
    return forward(handle, &HBA_ENTRYPOINTS::SendRNIDHandler, wwn, wwntype, pRspBuffer, pRspBufferSize);
}

HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE handle, HBA_WWN PortWWN, HBA_UINT64 fcLUN, HBA_UINT8 EVPD,
                               HBA_UINT32 PageCode, void* pRspBuffer, HBA_UINT32 RspBufferSize, void* pSenseBuffer,
                               HBA_UINT32 SenseBufferSize)
{
    return forward(handle, &HBA_ENTRYPOINTS::ScsiInquiryHandler, PortWWN, fcLUN, EVPD, PageCode, pRspBuffer,
                   RspBufferSize, pSenseBuffer, SenseBufferSize);
}

HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE handle, HBA_WWN portWWN, void* pRspBuffer, HBA_UINT32 RspBufferSize,
                              void* pSenseBuffer, HBA_UINT32 SenseBufferSize)
{
    return forward(handle, &HBA_ENTRYPOINTS::ReportLUNsHandler, portWWN, pRspBuffer, RspBufferSize, pSenseBuffer,
                   SenseBufferSize);
}

HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE handle, HBA_WWN portWWN, HBA_UINT64 fcLUN, void* pRspBuffer,
                                HBA_UINT32 RspBufferSize, void* pSenseBuffer, HBA_UINT32 SenseBufferSize)
{
    return forward(handle, &HBA_ENTRYPOINTS::ReadCapacityHandler, portWWN, fcLUN, pRspBuffer, RspBufferSize,
                   pSenseBuffer, SenseBufferSize);
}
