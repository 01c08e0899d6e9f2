// Any bytes as the storage library's drive list and drive information: at
// most 256 device ids, each the input's at its place within the bytes; the
// drive's texts from their fields without white space, its state and
// interface texts from their tables.
#include "kyvFuzzQuiet.h"
#include "kyvFuzzSupport.h"
#include "resources/megaraid/kyvStoreLibDecoders.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

// Decodes the same bytes first as a list of drive ids and then as the information of one drive.
// The ids are compared with the raw input, the drive's fields with the record that kyvPdInfoRecord
// makes of the same bytes. The two halves do not depend on each other, so one input exercises
// both.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kyvFuzzQuietRoot();
    return 0;
}

namespace
{
// The limit is the width of the source field. The cast matters because isspace is undefined for a
// negative char.
bool withoutBlanks(const std::string& text, std::size_t limit)
{
    if (text.size() > limit)
    {
        return false;
    }
    for (char c : text)
    {
        if (c == '\0' || std::isspace(static_cast<unsigned char>(c)) != 0)
        {
            return false;
        }
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t listed = 0;
    std::vector<std::uint16_t> ids = kyvDecodePdList(data, size, listed);
    KYVFUZZ_CHECK(ids.size() <= kMrMaxPdListEntries && ids.size() <= listed);
    // Entries start at byte 8 and must be there whole, which also keeps the reads below in bounds.
    // An empty list passes at any size.
    KYVFUZZ_CHECK(ids.empty() || 8 + ids.size() * sizeof(_MR_PD_ADDRESS) <= size);
    for (std::size_t i = 0; i < ids.size(); ++i)
    {
        std::size_t at = 8 + i * sizeof(_MR_PD_ADDRESS);
        // Low byte first: bytes 34 12 in hexadecimal give 0x1234.
        KYVFUZZ_CHECK(ids[i] == (data[at] | data[at + 1] << 8));
    }

    kyvPdInfoFields fields = kyvDecodePdInfo(data, size);
    _MR_PD_INFO info = kyvPdInfoRecord(data, size);
    KYVFUZZ_CHECK(fields.isDisk == (info.scsiDevType == 0));
    KYVFUZZ_CHECK(withoutBlanks(fields.drive.model, sizeof(info.productId)));
    KYVFUZZ_CHECK(withoutBlanks(kyvTextWithoutBlanks(info.inquiry36, sizeof(info.inquiry36)), sizeof(info.inquiry36)));
    KYVFUZZ_CHECK(withoutBlanks(kyvTextWithoutBlanks(info.vendorId, sizeof(info.vendorId)), sizeof(info.vendorId)));
    // The size is tested before memcmp reads that many bytes of the field. Blanks are allowed
    // here, unlike in the model.
    KYVFUZZ_CHECK(fields.drive.firmwareVersion.size() <= sizeof(info.productRevision));
    KYVFUZZ_CHECK(std::memcmp(fields.drive.firmwareVersion.data(), info.productRevision,
                              fields.drive.firmwareVersion.size()) == 0);
    static const std::set<std::string> protocols = {"Unknown", "Parallel SCSI", "SAS", "SATA", "FC", "NVMe"};
    KYVFUZZ_CHECK(protocols.count(fields.drive.protocol) == 1);
    KYVFUZZ_CHECK(fields.drive.healthCode >= 1 && fields.drive.healthCode <= 4);
    // Holds both ways: no other state text may carry code 3, and "Unknown" no other code.
    KYVFUZZ_CHECK((fields.drive.stateText == "Unknown") == (fields.drive.healthCode == 3));
    KYVFUZZ_CHECK(fields.drive.slotNumber <= 0xFF && fields.drive.enclDeviceId <= 0xFFFF);
    // Without a block size the capacity must be zero.
    KYVFUZZ_CHECK(info.userDataBlockSize != 0 || fields.drive.capacityBytes == 0);
    return 0;
}
