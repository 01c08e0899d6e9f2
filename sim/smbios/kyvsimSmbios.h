#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Json
{
class Value;
}

// Writes what the host's SMBIOS device holds: a 32-bit entry point followed
// directly by the structure table, with System Information (type 1), System
// Slots (type 9) and Onboard Devices Extended Information (type 41)
// structures, and damaged variants of the same image.
namespace kyvsim
{

struct SmbiosSystem
{
    std::string manufacturer = "QEL";
    std::string productName = "Scale-up Server";
    std::string version = "1.0";
    std::string serialNumber = "SN0001";
    std::array<std::uint8_t, 16> uuid{};
    std::uint8_t wakeUpType = 6;
    std::string skuNumber = "SKU-1";
    std::string family;
    // Formatted length: 8 (version 2.0), 25 (2.1 to 2.3), 27 (2.4 and later).
    std::uint8_t length = 27;
};

// A slot (type 9) or an on-board device (type 41) with its PCI address.
struct SmbiosPciRecord
{
    std::string designation;
    std::uint16_t segment = 0;
    std::uint8_t bus = 0;
    std::uint8_t device = 0;
    std::uint8_t function = 0;
    // Type 41 only: the device type (bit 7 set: enabled) and its instance.
    std::uint8_t deviceType = 0x85;
    std::uint8_t deviceTypeInstance = 1;
    // Formatted length; 0 takes the type's full layout (17 for slots, 11 for
    // on-board devices). Bytes past the layout are zeros.
    std::uint8_t length = 0;
};

// Ways to spoil an image, each as firmware or a short read could.
enum class SmbiosDamage
{
    None,
    CutInLastStructure,         // the bytes end inside the last structure
    StatedLengthTooLong,        // the entry point states more bytes than follow
    LastStructureUnterminated,  // the last string set lacks its second NUL
    StructureShorterThanHeader, // a structure's length byte is below 4
    LengthPastEnd,              // the last structure's length byte runs past the end
    NoAnchor,                   // no "_SM_" anywhere
    Version3AnchorOnly,         // only the 64-bit "_SM3_" entry point
    MisalignedAnchor,           // "_SM_" at an offset that is no multiple of 4
    EntryPointCut,              // the bytes end inside the entry point
    EntryPointLengthPastData,   // the entry point's length byte points past the bytes
    Empty,                      // no bytes at all
};

// The damage a name gives ("cut-in-last-structure", ...); false when unknown.
bool smbiosDamageFromName(const std::string& name, SmbiosDamage& damage);
std::vector<std::string> smbiosDamageNames();

class SmbiosTable
{
public:
    SmbiosTable& system(const SmbiosSystem& system);
    SmbiosTable& slot(const SmbiosPciRecord& slot);
    SmbiosTable& onboard(const SmbiosPciRecord& device);
    // Any structure, byte for byte: the formatted area after the 4-byte
    // header (`length` overrides the header's length byte when not 0) and
    // the string set. String numbers in the formatted area are the caller's.
    SmbiosTable& raw(std::uint8_t type, const std::vector<std::uint8_t>& afterHeader,
                     const std::vector<std::string>& strings, std::uint8_t length = 0);
    // Zero bytes in front of the entry point (a multiple of 4 keeps the
    // anchor where the reader looks for it).
    SmbiosTable& leadingBytes(std::size_t count);

    // The structures, ended by an end-of-table structure (type 127).
    std::vector<std::uint8_t> table() const;
    // Entry point and table as the device presents them.
    std::vector<std::uint8_t> image(SmbiosDamage damage = SmbiosDamage::None) const;
    // Writes the image to `path` (parents made as needed); false on failure.
    bool write(const std::string& path, SmbiosDamage damage = SmbiosDamage::None) const;
    // The device path under $KYV_ROOT.
    static std::string devicePath();

private:
    struct Structure
    {
        std::vector<std::uint8_t> formatted; // header included
        std::vector<std::string> strings;
    };
    std::vector<Structure> structures;
    std::size_t leading = 0;
    std::uint16_t nextHandle = 0x0100;

    void add(std::uint8_t type, std::vector<std::uint8_t> formatted, std::vector<std::string> strings);
};

// Builds a table from a short description:
// {"manufacturer": "QEL", "family": "3A7EPID07070001", "productName": ...,
//  "serialNumber": ..., "slots": [{"designation": "...", "pci": "0000:5e:00.0"}],
//  "onboardDevices": [{"designation": "...", "pci": "...", "deviceType": 5}]}
// false with a reason when the description does not fit.
bool smbiosFromJson(const Json::Value& description, SmbiosTable& table, std::string& error);

// "%04x:%02x:%02x.%x" back into its parts; false when the text is not one.
bool parsePciAddress(const std::string& text, SmbiosPciRecord& record);

} // namespace kyvsim
