#pragma once

#include "common/kyvAbi.h"

#include <cstddef>
#include <cstdint>

// What passes between kyv and the platform's location library
// (libpl0707.so, libpl0808.so): the record both entry points take and the
// entry points themselves, bound by name at run time. The library owns the
// record: kyv has physloc_init_data prepare it, writes only the fields named
// here and leaves every other byte as the library set it.

// Kind of location the library is asked to encode.
typedef std::int32_t physloc_type_t;
// What an encoding gave: the library's return value, or 1 when the GeoID was
// unusable and the library was not asked.
typedef std::int32_t physloc_rtn_t;

struct physloc_data_t
{
    physloc_type_t type;        // kind of location
    std::uint8_t rack;          // first GeoID element
    std::uint8_t unit;          // second GeoID element: the chassis in the rack
    std::uint8_t reserved6[2];  //
    std::uint8_t partition;     // third GeoID element, on the first family only
    std::uint8_t reserved9[2];  //
    std::uint8_t slot;          // the slot element, or the drive bay
    std::uint8_t reserved12;    //
    std::uint8_t extra;         // PCI function, controller slot or box number
    std::uint8_t reserved14[2]; //
    std::uint8_t library[16];   // the library's own
};

KYV_ASSERT_SIZE(physloc_data_t, 32);
KYV_ASSERT_OFFSET(physloc_data_t, type, 0);
KYV_ASSERT_OFFSET(physloc_data_t, rack, 4);
KYV_ASSERT_OFFSET(physloc_data_t, unit, 5);
KYV_ASSERT_OFFSET(physloc_data_t, partition, 8);
KYV_ASSERT_OFFSET(physloc_data_t, slot, 11);
KYV_ASSERT_OFFSET(physloc_data_t, extra, 13);
KYV_ASSERT_OFFSET(physloc_data_t, library, 16);

// How kyv asks physloc_init_data to prepare a record.
constexpr int kPhyslocInitMode = 2;

extern "C"
{
    // Prepares `data` for one encoding; kyv ignores the result.
    typedef int (*physloc_init_data_fn)(physloc_data_t* data, int mode);
    // 0 with the location code in `code`; any other value is a refusal.
    typedef int (*physloc_encode_fn)(const physloc_data_t* data, std::uint64_t* code);

    // The entry points as the library defines them. kyv never links against
    // them: it binds them by name with dlsym.
    int physloc_init_data(physloc_data_t* data, int mode);
    int physloc_encode(const physloc_data_t* data, std::uint64_t* code);
}

constexpr const char kPhyslocInitDataSymbol[] = "physloc_init_data";
constexpr const char kPhyslocEncodeSymbol[] = "physloc_encode";
