// Stand-in location library of one platform family (KYVSIM_PHYSLOC_FAMILY);
// what it answers is described in kyvsimPhysLoc.h.
#include "kyvsimPhysLoc.h"
#include "platform/kyvPhysLocLibrary.h"

#include <cstddef>
#include <cstring>

namespace
{
constexpr std::uint8_t kFamily = KYVSIM_PHYSLOC_FAMILY;
constexpr std::uint8_t kUnset = 0xFF;
constexpr char kMagic[4] = {'P', 'L', 'S', 'M'};
// Where the library keeps its own marks in the record's library area.
constexpr std::size_t kFamilyMark = sizeof(kMagic);
// The marks fill library bytes 0 to 5: the magic in 0 to 3, the family in 4, the mode in 5.
constexpr std::size_t kModeMark = kFamilyMark + 1;

// The magic alone would also match a record prepared by the other family's library, so the family
// mark must agree too.
bool prepared(const physloc_data_t& data)
{
    return std::memcmp(data.library, kMagic, sizeof(kMagic)) == 0 && data.library[kFamilyMark] == kFamily;
}

// Every byte outside the fields kyv writes and the marks still as prepared.
bool untouchedOutsideFields(const physloc_data_t& data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&data);
    for (std::size_t i = 0; i < sizeof(data); ++i)
    {
        // Takes type to be the record's first member and the other fields to be one byte each; a
        // wider field would have its further bytes count as written outside.
        bool field = i < sizeof(data.type) || i == offsetof(physloc_data_t, rack) ||
                     i == offsetof(physloc_data_t, unit) || i == offsetof(physloc_data_t, partition) ||
                     i == offsetof(physloc_data_t, slot) || i == offsetof(physloc_data_t, extra) ||
                     (i >= offsetof(physloc_data_t, library) && i <= offsetof(physloc_data_t, library) + kModeMark);
        if (!field && bytes[i] != kUnset)
        {
            return false;
        }
    }
    return true;
}

// Widens before shifting, since a byte promotes to int and a shift by 56 would not fit:
// byteAt(0x03, 6) is 0x0003000000000000.
std::uint64_t byteAt(std::uint8_t value, int position)
{
    return static_cast<std::uint64_t>(value) << (8 * position);
}
} // namespace

extern "C" __attribute__((visibility("default"))) int physloc_init_data(physloc_data_t* data, int mode)
{
    if (data == nullptr)
    {
        return kyvsim::kPhysLocNoRecord;
    }
    // The fill comes first, as it would wipe the marks.
    std::memset(data, kUnset, sizeof(*data));
    std::memcpy(data->library, kMagic, sizeof(kMagic));
    data->library[kFamilyMark] = kFamily;
    data->library[kModeMark] = static_cast<std::uint8_t>(mode);
    return 0;
}

// The first failing check decides the value returned, so an unprepared record with rack 250 gives
// kPhysLocNotPrepared, not kPhysLocRefused. The code is written on success alone; otherwise the
// caller's value stays.
extern "C" __attribute__((visibility("default"))) int physloc_encode(const physloc_data_t* data, std::uint64_t* code)
{
    if (data == nullptr || code == nullptr)
    {
        return kyvsim::kPhysLocNoRecord;
    }
    if (!prepared(*data))
    {
        return kyvsim::kPhysLocNotPrepared;
    }
    if (!untouchedOutsideFields(*data))
    {
        return kyvsim::kPhysLocWrittenOutsideFields;
    }
    if (data->rack == kyvsim::kRefusedRack)
    {
        return kyvsim::kPhysLocRefused;
    }
    *code = byteAt(kFamily, 7) | byteAt(static_cast<std::uint8_t>(data->type & 0xFF), 6) | byteAt(data->rack, 5) |
            byteAt(data->unit, 4) | byteAt(data->partition, 3) | byteAt(data->slot, 2) | byteAt(data->extra, 1) |
            byteAt(data->library[kModeMark], 0);
    return 0;
}
