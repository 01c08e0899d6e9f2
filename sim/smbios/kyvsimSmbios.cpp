/*
 * Builds an SMBIOS image in memory and writes it to a file, whole or spoiled in one chosen way.
 * Structures collect in call order: the typed builders and the raw one shape a formatted area and
 * a string set, and one common step stamps type and handle. Serialising appends string terminators
 * and the end-of-table structure. The image step then damages the table bytes or the entry point
 * and joins them behind optional leading zeros. The JSON reader drives the same builders, system
 * first, then slots, then on-board devices, so the order of calls fixes the handles.
 */
#include "kyvsimSmbios.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <json/json.h>
#include <sys/stat.h>

namespace kyvsim
{
namespace
{
constexpr std::uint8_t kEntryPointLength = 0x1F;

struct DamageName
{
    SmbiosDamage damage;
    const char* name;
};

// Serves both the lookup by name and the listing, so a new damage needs its row here to be
// reachable by name.
const DamageName kDamageNames[] = {
    {SmbiosDamage::None, "none"},
    {SmbiosDamage::CutInLastStructure, "cut-in-last-structure"},
    {SmbiosDamage::StatedLengthTooLong, "stated-length-too-long"},
    {SmbiosDamage::LastStructureUnterminated, "last-structure-unterminated"},
    {SmbiosDamage::StructureShorterThanHeader, "structure-shorter-than-header"},
    {SmbiosDamage::LengthPastEnd, "length-past-end"},
    {SmbiosDamage::NoAnchor, "no-anchor"},
    {SmbiosDamage::Version3AnchorOnly, "version3-anchor-only"},
    {SmbiosDamage::MisalignedAnchor, "misaligned-anchor"},
    {SmbiosDamage::EntryPointCut, "entry-point-cut"},
    {SmbiosDamage::EntryPointLengthPastData, "entry-point-length-past-data"},
    {SmbiosDamage::Empty, "empty"},
};

// The number the next string of the set gets, or 0 for no string.
std::uint8_t addString(std::vector<std::string>& strings, const std::string& text)
{
    // An empty text is not stored, since an empty string in the set would read as the set's end.
    if (text.empty())
    {
        return 0;
    }
    strings.push_back(text);
    // String numbers count from 1, so the size after the push is the new string's number.
    return static_cast<std::uint8_t>(strings.size());
}

// Stores low byte first, as SMBIOS words are: 0x0200 becomes 00 02. The caller guarantees that
// both bytes exist.
void putWord(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value)
{
    bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

// Gives the byte that makes the range from `from` up to but not including `to` sum to 0 modulo
// 256. The checksum's own byte must still be 0 when this runs. A sum of 0x1F3 gives 0x0D; a low
// byte of 0 gives 0x100, which the cast turns into 0.
std::uint8_t checksumOf(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to)
{
    unsigned sum = 0;
    for (std::size_t i = from; i < to; ++i)
    {
        sum += bytes[i];
    }
    return static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
}

std::vector<std::uint8_t> entryPoint(std::size_t tableLength, std::size_t structureCount)
{
    std::vector<std::uint8_t> ep(kEntryPointLength, 0);
    ep[0] = '_', ep[1] = 'S', ep[2] = 'M', ep[3] = '_';
    ep[5] = kEntryPointLength;
    ep[6] = 2;
    ep[7] = 8;
    putWord(ep, 0x08, 0x0200);
    ep[0x10] = '_', ep[0x11] = 'D', ep[0x12] = 'M', ep[0x13] = 'I', ep[0x14] = '_';
    // The field has 16 bits, so a longer table length keeps its low 16 bits only.
    putWord(ep, 0x16, static_cast<std::uint16_t>(tableLength));
    putWord(ep, 0x1C, static_cast<std::uint16_t>(structureCount));
    ep[0x1E] = 0x28;
    // The checksum of the "_DMI_" part comes first, because the one over the whole entry point
    // covers byte 0x15 too and would no longer hold if that changed afterwards.
    ep[0x15] = checksumOf(ep, 0x10, 0x1F);
    ep[0x04] = checksumOf(ep, 0x00, 0x1F);
    return ep;
}

std::vector<std::uint8_t> version3EntryPoint()
{
    std::vector<std::uint8_t> ep(0x18, 0);
    const char anchor[] = "_SM3_";
    // Copies the five anchor characters without the literal's closing NUL, as byte 5 is the
    // checksum.
    for (int i = 0; i < 5; ++i)
    {
        ep[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(anchor[i]);
    }
    ep[6] = 0x18;
    ep[7] = 3;
    ep[8] = 2;
    ep[0x0A] = 1;
    ep[5] = checksumOf(ep, 0, ep.size());
    return ep;
}

void makeParents(const std::string& path)
{
    // Starting the search at 1 skips the leading slash, and the last component is left to the
    // caller: "/a/b/c" makes "/a" and "/a/b". Results are ignored because a parent that exists
    // also fails; a parent that is really absent shows when the file is opened.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    {
        mkdir(path.substr(0, slash).c_str(), 0755);
    }
}

// The formatted length a record asks for: `full` when it names none, never
// shorter than the header.
std::size_t lengthOf(const SmbiosPciRecord& record, std::size_t full)
{
    return record.length == 0 ? full : (record.length < 4 ? 4 : record.length);
}

// A formatted area with room for the whole layout and the designation string,
// when the record's length reaches it.
std::vector<std::uint8_t> designated(const SmbiosPciRecord& record, std::size_t full, std::vector<std::string>& strings)
{
    std::size_t length = lengthOf(record, full);
    // The buffer holds the full layout even for a short record, so the callers can fill every
    // fixed offset without checks; cutTo trims it afterwards.
    std::vector<std::uint8_t> formatted(length > full ? length : full, 0);
    // With only a header the string is not added either, so the set holds no text that no field
    // refers to.
    if (length > 4)
    {
        formatted[0x04] = addString(strings, record.designation);
    }
    return formatted;
}

// Runs after the last field is written, and brings the area and its length byte into agreement.
// For a slot with a full layout of 17, length 0 gives 17 bytes, 2 gives 4, and 20 gives 17 plus
// three zeros.
std::vector<std::uint8_t> cutTo(std::vector<std::uint8_t> formatted, const SmbiosPciRecord& record, std::size_t full)
{
    std::size_t length = lengthOf(record, full);
    formatted.resize(length);
    formatted[1] = static_cast<std::uint8_t>(length);
    return formatted;
}

bool readPciRecord(const Json::Value& item, SmbiosPciRecord& record, std::string& error)
{
    // The object test must come first, as looking up a member of another kind of JSON value is an
    // error in JsonCpp; an absent member reads as null and fails the text test.
    if (!item.isObject() || !item["designation"].isString() || !item["pci"].isString())
    {
        error = "a slot or on-board device needs \"designation\" and \"pci\" texts";
        return false;
    }
    record.designation = item["designation"].asString();
    if (!parsePciAddress(item["pci"].asString(), record))
    {
        error = "not a PCI address: " + item["pci"].asString();
        return false;
    }
    if (item.isMember("deviceType"))
    {
        // Bit 7 marks the device as enabled and is set whatever the description says, so 5 becomes
        // 0x85.
        record.deviceType = static_cast<std::uint8_t>(0x80 | (item["deviceType"].asUInt() & 0x7F));
    }
    if (item.isMember("length"))
    {
        record.length = static_cast<std::uint8_t>(item["length"].asUInt());
    }
    return true;
}
} // namespace

// Compares exactly, case included, and leaves `damage` as it was when no name matches.
bool smbiosDamageFromName(const std::string& name, SmbiosDamage& damage)
{
    for (const DamageName& entry : kDamageNames)
    {
        if (name == entry.name)
        {
            damage = entry.damage;
            return true;
        }
    }
    return false;
}

std::vector<std::string> smbiosDamageNames()
{
    std::vector<std::string> names;
    for (const DamageName& entry : kDamageNames)
    {
        names.emplace_back(entry.name);
    }
    return names;
}

// Overwrites bytes 0, 2 and 3, so the area must have at least the 4 header bytes; the length byte
// is the caller's. Handles rise by one from 0x0100 in order of addition.
void SmbiosTable::add(std::uint8_t type, std::vector<std::uint8_t> formatted, std::vector<std::string> strings)
{
    formatted[0] = type;
    putWord(formatted, 2, nextHandle++);
    structures.push_back(Structure{std::move(formatted), std::move(strings)});
}

SmbiosTable& SmbiosTable::system(const SmbiosSystem& system)
{
    std::size_t length = system.length < 4 ? 4 : system.length;
    // At least 27 bytes, so the UUID and wake-up type below need no bounds check; what lies past
    // `length` is cut off before the structure is added. With length 25 the wake-up type at offset
    // 24 is the last byte kept, and the SKU and family strings are not stored.
    std::vector<std::uint8_t> formatted(length > 27 ? length : 27, 0);
    std::vector<std::string> strings;
    // String numbers only for the fields the formatted length reaches.
    auto text = [&](std::size_t offset, const std::string& value) {
        if (offset < length)
        {
            formatted[offset] = addString(strings, value);
        }
    };
    text(0x04, system.manufacturer);
    text(0x05, system.productName);
    text(0x06, system.version);
    text(0x07, system.serialNumber);
    for (std::size_t i = 0; i < system.uuid.size(); ++i)
    {
        formatted[0x08 + i] = system.uuid[i];
    }
    formatted[0x18] = system.wakeUpType;
    text(0x19, system.skuNumber);
    text(0x1A, system.family);
    formatted.resize(length);
    formatted[1] = static_cast<std::uint8_t>(length);
    add(1, std::move(formatted), std::move(strings));
    return *this;
}

SmbiosTable& SmbiosTable::slot(const SmbiosPciRecord& slot)
{
    std::vector<std::string> strings;
    std::vector<std::uint8_t> formatted = designated(slot, 17, strings);
    formatted[0x05] = 0xB6; // PCI Express Gen 3
    formatted[0x06] = 0x0D; // x16
    formatted[0x07] = 0x04; // in use
    formatted[0x08] = 0x04; // long
    // The slot ID counts the structures already present, so it differs between slots: the first
    // slot after the system structure gets 2.
    putWord(formatted, 0x09, static_cast<std::uint16_t>(structures.size() + 1));
    formatted[0x0B] = 0x04; // 3.3 V
    formatted[0x0C] = 0x01; // PME
    putWord(formatted, 0x0D, slot.segment);
    formatted[0x0F] = slot.bus;
    // Five bits of device and three of function: device 3, function 1 gives 0x19.
    formatted[0x10] = static_cast<std::uint8_t>((slot.device << 3) | (slot.function & 7));
    add(9, cutTo(std::move(formatted), slot, 17), std::move(strings));
    return *this;
}

SmbiosTable& SmbiosTable::onboard(const SmbiosPciRecord& device)
{
    std::vector<std::string> strings;
    std::vector<std::uint8_t> formatted = designated(device, 11, strings);
    formatted[0x05] = device.deviceType;
    formatted[0x06] = device.deviceTypeInstance;
    putWord(formatted, 0x07, device.segment);
    formatted[0x09] = device.bus;
    formatted[0x0A] = static_cast<std::uint8_t>((device.device << 3) | (device.function & 7));
    add(41, cutTo(std::move(formatted), device, 11), std::move(strings));
    return *this;
}

SmbiosTable& SmbiosTable::raw(std::uint8_t type, const std::vector<std::uint8_t>& afterHeader,
                              const std::vector<std::string>& strings, std::uint8_t length)
{
    std::vector<std::uint8_t> formatted(4, 0);
    formatted.insert(formatted.end(), afterHeader.begin(), afterHeader.end());
    // An override changes the stated length only, not the bytes, so a structure can be made to
    // contradict itself.
    formatted[1] = length != 0 ? length : static_cast<std::uint8_t>(formatted.size());
    add(type, std::move(formatted), strings);
    return *this;
}

// Replaces an earlier count rather than adding to it.
SmbiosTable& SmbiosTable::leadingBytes(std::size_t count)
{
    leading = count;
    return *this;
}

std::vector<std::uint8_t> SmbiosTable::table() const
{
    std::vector<std::uint8_t> bytes;
    auto append = [&bytes](const Structure& s) {
        bytes.insert(bytes.end(), s.formatted.begin(), s.formatted.end());
        for (const std::string& text : s.strings)
        {
            bytes.insert(bytes.end(), text.begin(), text.end());
            bytes.push_back(0);
        }
        // A set without strings still takes two NULs, one here and one below. Strings "A" and "B"
        // give 41 00 42 00 00.
        if (s.strings.empty())
        {
            bytes.push_back(0);
        }
        bytes.push_back(0);
    };
    for (const Structure& s : structures)
    {
        append(s);
    }
    // Header with handle 0xFFFE plus two NULs, 6 bytes in all; image() relies on that size to find
    // where this structure starts.
    append(Structure{{127, 4, 0xFE, 0xFF}, {}});
    return bytes;
}

std::vector<std::uint8_t> SmbiosTable::image(SmbiosDamage damage) const
{
    if (damage == SmbiosDamage::Empty)
    {
        return {};
    }
    std::vector<std::uint8_t> bytes = table();
    // Where the last structure before the end-of-table structure starts.
    std::size_t endOfTable = bytes.size() - 6;
    std::size_t lastStart = 0;
    for (std::size_t at = 0; at < endOfTable;)
    {
        lastStart = at;
        // Steps over the formatted area by its length byte, taken as at least 4, then looks for
        // the double NUL; zeros inside the formatted area would otherwise pass for the end.
        std::size_t q = at + (bytes[at + 1] < 4 ? 4 : bytes[at + 1]);
        while (q + 1 < endOfTable && !(bytes[q] == 0 && bytes[q + 1] == 0))
        {
            ++q;
        }
        at = q + 2;
    }
    // Taken before the damage, so a cut table still has its full length stated unless a case
    // changes it.
    std::size_t stated = bytes.size();
    switch (damage)
    {
    case SmbiosDamage::CutInLastStructure:
        // Keeps half of the last structure: one from 40 to 80 leaves 60 bytes.
        bytes.resize(lastStart + (endOfTable - lastStart) / 2);
        break;
    case SmbiosDamage::StatedLengthTooLong:
        stated += 512;
        break;
    case SmbiosDamage::LastStructureUnterminated:
        // Drops the end-of-table structure and the final NUL. The stated length follows, so the
        // missing NUL is the only contradiction.
        bytes.resize(endOfTable - 1);
        stated = bytes.size();
        break;
    case SmbiosDamage::StructureShorterThanHeader:
        bytes[lastStart + 1] = 2;
        break;
    case SmbiosDamage::LengthPastEnd:
        bytes[lastStart + 1] = 0xFF;
        break;
    // The remaining kinds concern the entry point or its place and are applied below.
    default:
        break;
    }

    std::vector<std::uint8_t> out(leading, 0);
    if (damage == SmbiosDamage::MisalignedAnchor)
    {
        out.resize(leading + 2, 0);
    }
    std::vector<std::uint8_t> ep =
        damage == SmbiosDamage::Version3AnchorOnly ? version3EntryPoint() : entryPoint(stated, structures.size() + 1);
    if (damage == SmbiosDamage::NoAnchor)
    {
        // Done after the checksums were set, so the first one no longer matches either.
        ep[1] = 'X', ep[2] = 'X';
    }
    if (damage == SmbiosDamage::EntryPointLengthPastData)
    {
        ep[5] = 0xFF;
        // Without the table only the 31 bytes of the entry point remain, so a length of 255 surely
        // points past them.
        bytes.clear();
    }
    out.insert(out.end(), ep.begin(), ep.end());
    if (damage == SmbiosDamage::EntryPointCut)
    {
        // Keeps 16 of the 31 bytes, ending just before "_DMI_".
        out.resize(leading + 0x10);
        return out;
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

bool SmbiosTable::write(const std::string& path, SmbiosDamage damage) const
{
    makeParents(path);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> bytes = image(damage);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state, so it is reported here as well. The Empty
    // damage leaves a file of zero bytes.
    return static_cast<bool>(file);
}

std::string SmbiosTable::devicePath()
{
    const char* root = std::getenv("KYV_ROOT");
    // Without KYV_ROOT this is the absolute path on the running system itself.
    return std::string(root != nullptr ? root : "") + "/vmfs/devices/char/mem/smbios";
}

bool parsePciAddress(const std::string& text, SmbiosPciRecord& record)
{
    unsigned segment = 0, bus = 0, device = 0, function = 0;
    char tail = 0;
    // The trailing %c detects leftover text: "0000:5e:00.0" converts 4 values, "0000:5e:00.01"
    // converts 5 and is refused. The limits are those of the 5-bit device and 3-bit function
    // fields.
    if (std::sscanf(text.c_str(), "%4x:%2x:%2x.%1x%c", &segment, &bus, &device, &function, &tail) != 4 || device > 31 ||
        function > 7)
    {
        return false;
    }
    // Reached only when all parts are valid, so a refused text leaves the record unchanged.
    record.segment = static_cast<std::uint16_t>(segment);
    record.bus = static_cast<std::uint8_t>(bus);
    record.device = static_cast<std::uint8_t>(device);
    record.function = static_cast<std::uint8_t>(function);
    return true;
}

bool smbiosFromJson(const Json::Value& description, SmbiosTable& table, std::string& error)
{
    if (!description.isObject())
    {
        error = "the description is not a JSON object";
        return false;
    }
    SmbiosSystem system;
    // Absent members keep the defaults of SmbiosSystem.
    system.manufacturer = description.get("manufacturer", system.manufacturer).asString();
    system.productName = description.get("productName", system.productName).asString();
    system.serialNumber = description.get("serialNumber", system.serialNumber).asString();
    system.family = description.get("family", system.family).asString();
    table.system(system);
    for (const char* key : {"slots", "onboardDevices"})
    {
        // An absent list is null and yields no items. The first bad item ends the reading, with
        // the structures before it already in the table.
        for (const Json::Value& item : description[key])
        {
            SmbiosPciRecord record;
            if (!readPciRecord(item, record, error))
            {
                return false;
            }
            if (std::string(key) == "slots")
            {
                table.slot(record);
            }
            else
            {
                table.onboard(record);
            }
        }
    }
    return true;
}

} // namespace kyvsim
