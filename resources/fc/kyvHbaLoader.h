#pragma once

// The common HBA API library in front of the Fibre Channel vendor libraries:
// reads the list of vendor libraries from hba.conf, loads and registers each
// one, numbers the adapters of all of them in one global list and forwards
// every per-adapter call to the library that owns the adapter. All SNIA
// functions are exported from libkyv under their standard names.

#include "common/kyvAbi.h"

#include <ctime> // struct tm, used by hbaapi.h
#include <hbaapi.h>
#include <vendorhbaapi.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

constexpr int KYV_HBA_MAX_LIBRARIES = 32;
constexpr int KYV_HBA_MAX_ADAPTERS = 64;
constexpr std::size_t KYV_HBA_LIBRARY_NAME_SIZE = 64;
constexpr std::size_t KYV_HBA_LIBRARY_PATH_SIZE = 256;
constexpr std::size_t KYV_HBA_ADAPTER_NAME_SIZE = 256;
// hba.conf is read in lines of at most this many characters, line feed excluded.
constexpr std::size_t KYV_HBA_CONFIG_LINE_MAX = 511;

// A handle given out by HBA_OpenAdapter: the library row in the upper half,
// the slot of the row's open-handle table plus one in the lower half, so an
// open adapter never has the handle 0.
constexpr unsigned KYV_HBA_HANDLE_ROW_SHIFT = 16;
constexpr HBA_HANDLE KYV_HBA_HANDLE_SLOT_MASK = 0xFFFFu;

enum KYV_HBA_LIBRARY_STATUS : HBA_UINT32
{
    KYV_HBA_LIBRARY_EMPTY = 0,  // nothing bound
    KYV_HBA_LIBRARY_LOADED = 1, // registered, version accepted, vendor load succeeded
    KYV_HBA_LIBRARY_FAILED = 2, // refused by the vendor library and closed, or freed
};

struct KYV_HBA_LIBRARY_ENTRY
{
    char name[KYV_HBA_LIBRARY_NAME_SIZE];
    char path[KYV_HBA_LIBRARY_PATH_SIZE];
    void* handle;
    HBA_ENTRYPOINTS entryPoints;
    HBA_UINT32 status; // KYV_HBA_LIBRARY_STATUS
    HBA_HANDLE lastVendorHandle;
    // Vendor handles of the adapters open through this row, 0 for a free slot.
    HBA_HANDLE openVendorHandles[KYV_HBA_MAX_ADAPTERS];
};

struct KYV_HBA_ADAPTER_ENTRY
{
    char name[KYV_HBA_ADAPTER_NAME_SIZE];
    HBA_UINT32 libraryIndex;
};

// The vendor libraries fill these records; their layout is the same in the
// 32-bit and the 64-bit build.
KYV_ASSERT_SIZES(HBA_ENTRYPOINTS, 24 * 4, 24 * 8);
KYV_ASSERT_SIZE(HBA_HANDLE, 4);
KYV_ASSERT_SIZE(HBA_WWN, 8);
KYV_ASSERT_SIZE(HBA_ADAPTERATTRIBUTES, 2192);
KYV_ASSERT_OFFSET(HBA_ADAPTERATTRIBUTES, NumberOfPorts, 1932);
KYV_ASSERT_SIZE(HBA_PORTATTRIBUTES, 632);
KYV_ASSERT_OFFSET(HBA_PORTATTRIBUTES, PortState, 24);

extern "C"
{
    extern KYV_HBA_LIBRARY_ENTRY librarytable[KYV_HBA_MAX_LIBRARIES];
    extern KYV_HBA_ADAPTER_ENTRY adaptertable[KYV_HBA_MAX_ADAPTERS];
    extern HBA_INT32 number_of_total_adapters;

    // The handle check shared by every forwarding call: stores the library
    // row of the handle, then gives 3 for a row out of range, 1 for a row
    // that is not loaded, 3 for a handle that no open adapter holds, else 0
    // with the vendor library's own handle.
    HBA_STATUS HBA_CheckLibrary(HBA_HANDLE handle, HBA_UINT32* libraryIndex, HBA_HANDLE* vendorHandle);

    // Path and load handle of the library serving an adapter; a null result
    // and an empty path for an index that is not below the adapter count.
    void* HBA_GetLibraryPath(HBA_UINT32 adapterIndex, char* path, HBA_HANDLE* vendorHandle);
}

// ---- hba.conf lines ----------------------------------------------------------

enum KYV_HBA_CONFIG_LINE_RESULT
{
    KYV_HBA_LINE_SKIPPED,       // empty, comment, no separator, empty name or path
    KYV_HBA_LINE_ACCEPTED,      // takes the next library row
    KYV_HBA_LINE_PATH_TOO_LONG, // takes its row but is never loaded
};

struct KYV_HBA_CONFIG_LINE
{
    KYV_HBA_CONFIG_LINE_RESULT result;
    std::string_view name; // cut to the field size when nameTooLong
    std::string_view path;
    bool nameTooLong;
};

// Splits one line of hba.conf (without its line feed) into library name and
// path. The views point into `line`.
KYV_HBA_CONFIG_LINE kyv_hba_parse_config_line(std::string_view line);

// Reads hba.conf from `file` to its end and hands each library line (not
// skipped by the split) to `library` with its line number; a line longer
// than KYV_HBA_CONFIG_LINE_MAX is consumed whole, reported and skipped. The
// views of a line are valid during the call only.
void kyv_hba_read_config(FILE* file, const std::function<void(int, const KYV_HBA_CONFIG_LINE&)>& library);

// Whether a file may be loaded into the daemon: an absolute path to a regular
// file owned by root or the daemon's user and writable by neither group nor
// others. `reason` says why not.
bool kyv_hba_is_trusted_file(const char* path, std::string& reason);
