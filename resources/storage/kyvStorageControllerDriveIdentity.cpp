// Drive identification of the generic controller: sysfs attributes first,
// then the protocol from the port mode page, then either IDENTIFY DEVICE
// (ATA) or the rotation rate of VPD page B1h (everything else).

#include "resources/storage/kyvStorageControllerDriveIdentity.h"

#include "common/kyvLog.h"
#include "resources/storage/kyvStorageController.h"
#include "resources/storage/scsi_info.h"
#include "resources/storage/storage_utils.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Identification fills one drive record in layers: sysfs texts and capacity first, then the
// protocol, which selects the last step. A protocol of "ATA" leads to IDENTIFY DEVICE, whose
// values replace the sysfs ones; any other leads to the rotation rate query alone. The caller must
// have set the SCSI name and the open generic node in the record. A query that fails leaves its
// fields as they were. This table is indexed by the protocol identifier, 0 to 15, so a number has
// to be range-checked before it is used here.
const char* const SCSI_Protocol_Identifiers[16] = {
    "Fibre Channel", "Parallel SCSI", "SSA", "IEEE 1394", "SCSI RDMA Protocol",
    "iSCSI",         "SAS",           "ADT", "ATA",       "UAS",
    "SOP",           "0xb",           "0xc", "0xd",       "0xe",
    "0xf",
};

namespace
{
// Has to cover at least 436 bytes, because word 217, the last one decoded, lies in bytes 434 and
// 435.
constexpr std::size_t kIdentifySize = kyvScsiInfo::ATA_BLOCK_SIZE;

// A library text trimmed, released here; empty for none.
std::string trimmed(char* text)
{
    if (text == nullptr)
    {
        return std::string();
    }
    // Copied before the release, since the trimmed text may lie inside the same buffer; free gets
    // the original pointer, not the trimmed one.
    std::string value(trim_surrounding_whitespace(text));
    std::free(text);
    return value;
}

// The part number of a model text; the lookup trims its argument in place.
std::string partNumberOf(const std::string& model)
{
    // A writable, terminated copy, so that trimming in place cannot alter the caller's model.
    std::vector<char> text(model.begin(), model.end());
    text.push_back('\0');
    return getDiskPartNumber(text.data());
}

// IDENTIFY words are little-endian: bytes 0x34 0x12 give 0x1234. The index counts words, so word
// 76 is read from bytes 152 and 153.
unsigned word(const unsigned char* data, unsigned index)
{
    return static_cast<unsigned>(data[2 * index] | data[2 * index + 1] << 8);
}

// Start and count are in words of two characters. The longest field asked for is 20 words, 40
// characters, which fits the zeroed buffer with its terminator.
std::string ataText(unsigned char* data, unsigned start, unsigned count)
{
    char field[256] = {};
    get_ata_string(field, data, start, count);
    return std::string(trim_surrounding_whitespace(field));
}

// An undecided rate, a negative one included, leaves the media type unchanged and is only logged.
void discoverScsiMediaType(kyvDiskInfo& disk)
{
    const std::string name = disk.getOSSCSILink();
    const int rate = get_scsi_disk_medium_rotation_rate(disk.getOSSGHandle());
    const char* media = kyvMediaTypeOfRotationRate(rate);
    if (*media != '\0')
    {
        disk.setMediaType(media);
        return;
    }
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Unable to determine media type (0x%x).", name.c_str(),
                  static_cast<unsigned>(rate));
}
} // namespace

// VPD page B1h and IDENTIFY word 217 share this coding, so both paths use it. 1 means
// non-rotating; 7200 rpm is 0x1C20 and gives "HDD"; 0, 0xFFFF, negative and reserved values give
// an empty text, which callers take as unknown.
const char* kyvMediaTypeOfRotationRate(int rate)
{
    if (rate == 1)
    {
        return "SSD";
    }
    return rate >= 0x0401 && rate <= 0xFFFE ? "HDD" : "";
}

// Works on a zero-filled copy, so null or short data is never read past its end and absent words
// decode as 0. With 100 bytes the model, bytes 54 to 93, is complete, but word 76 is 0 and the
// drive does not count as serial.
kyvATAIdentity kyvDecodeATAIdentity(const unsigned char* data, std::size_t count)
{
    unsigned char words[kIdentifySize] = {};
    if (data != nullptr)
    {
        std::memcpy(words, data, count < kIdentifySize ? count : kIdentifySize);
    }
    kyvATAIdentity identity;
    // Words 10 to 19 hold the serial number (20 characters), 23 to 26 the firmware revision (8)
    // and 27 to 46 the model (40).
    identity.serialNumber = ataText(words, 10, 10);
    identity.revision = ataText(words, 23, 4);
    identity.model = ataText(words, 27, 20);
    identity.capabilities = word(words, 76);
    identity.majorVersion = word(words, 80);
    identity.rotationRate = word(words, 217);
    return identity;
}

// Word 76 holds the Serial ATA capabilities; 0 and 0xFFFF both mean that the device reports none.
bool kyvATAIdentityIsSerial(const kyvATAIdentity& identity)
{
    return identity.capabilities != 0 && identity.capabilities != 0xFFFF;
}

// Tests bits 9 to 15, where bit 9 stands for ACS-2: 0x01F0 ends at bit 8 and fails, 0x03F0 passes.
bool kyvATAMajorVersionIsACS2(unsigned majorVersion)
{
    return (majorVersion & 0xFE00u) != 0;
}

void discoverATAPhysicalDiskIdentity(kyvDiskInfo& disk)
{
    unsigned char data[kIdentifySize] = {};
    // Goes in as the buffer size; afterwards it is used as the number of bytes to decode.
    unsigned length = sizeof(data);
    // The library writes its own line when the command fails.
    if (get_ata_identify_device_info(disk.getOSSGHandle(), data, &length) < 0)
    {
        return;
    }
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "Gathering inventory from ATA device.");
    const kyvATAIdentity identity = kyvDecodeATAIdentity(data, length);
    // These replace the sysfs values even when empty. IDENTIFY has room for a 40-character model,
    // while the INQUIRY product field holds only 16, so the part number is looked up again from
    // the longer text.
    disk.setSerialNumber(identity.serialNumber);
    disk.setRevision(identity.revision);
    disk.setModel(identity.model);
    disk.setPartNumber(partNumberOf(identity.model));
    const char* media = kyvMediaTypeOfRotationRate(static_cast<int>(identity.rotationRate));
    if (*media != '\0')
    {
        disk.setMediaType(media);
    }
    // Narrows "ATA" to "SATA"; without serial capabilities the protocol stays "ATA".
    if (kyvATAIdentityIsSerial(identity))
    {
        disk.setProtocol("SATA");
    }
    disk.setATAMajorRevision(static_cast<int>(identity.majorVersion));
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG,
                  "%s: ATA Info: Serial#=%s FW=%s Model=%s Part#=%s NMRR=0x%X Capability=0x%X ATA_Rev=0x%X [%s]",
                  disk.getOSSCSILink().c_str(), disk.getSerialNumber().c_str(), disk.getRevision().c_str(),
                  disk.getModel().c_str(), disk.getPartNumber().c_str(), identity.rotationRate, identity.capabilities,
                  identity.majorVersion,
                  kyvATAMajorVersionIsACS2(identity.majorVersion) ? "ACS-2 or later" : "Non ACS-2");
}

// Expects OSSCSILink and the open descriptor in the record. The order matters: the vendor text may
// settle the protocol, the mode page is asked only if it did not, and the protocol then picks the
// final query.
void discoverPhysicalDiskIdentity(kyvDiskInfo& disk)
{
    // Kept in a local string, because the name pointer below is used until the end of the method.
    const std::string link = disk.getOSSCSILink();
    const char* name = link.c_str();

    char* text = get_unit_sn_from_sysfs_vpd_pg80(name);
    if (text != nullptr)
    {
        // A page-80 serial of blanks stays empty: INQUIRY is not asked then.
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Disk serialnum from page 80: %s", name, text);
        const std::string serial = trimmed(text);
        // A blank serial does not overwrite what the record already holds.
        if (!serial.empty())
        {
            disk.setSerialNumber(serial);
        }
    }
    else if ((text = get_unit_sn_from_sysfs_inquiry(name)) != nullptr)
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Disk serialnum from inquiry: %s", name, text);
        const std::string serial = trimmed(text);
        if (!serial.empty())
        {
            disk.setSerialNumber(serial);
        }
    }

    if ((text = get_DiskModel(name)) != nullptr)
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Disk Model %s", name, text);
        const std::string model = trimmed(text);
        disk.setModel(model);
        disk.setPartNumber(partNumberOf(model));
    }

    // sysfs counts in units of 512 bytes whatever the drive's own block size, hence the fixed
    // factor: 1953525168 sectors are 1000204886016 bytes.
    const unsigned long long sectors = get_BlockSize(name);
    disk.setCapacityBytes(sectors * 512);
    KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Drv size %llu Blocks, %llu bytes", name, sectors, sectors * 512);

    if ((text = get_sas_DiskRev(name)) != nullptr)
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: SCSI PhyDrvFWRev %s", name, text);
        disk.setRevision(trimmed(text));
    }

    if ((text = get_DiskVendor(name)) != nullptr)
    {
        // INQUIRY pads the vendor field to eight characters, so the comparison includes five
        // blanks and must see the untrimmed text. SCSI layers that translate for ATA drives report
        // this vendor.
        if (std::strcmp(text, "ATA     ") == 0)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Device %s: Found an ATA disk", name, disk.getOSDeviceName().c_str());
            disk.setProtocol("ATA");
        }
        std::free(text);
    }

    if (disk.getProtocol().empty())
    {
        const int protocol = get_scsi_transport_protocol(disk.getOSSGHandle());
        // Guards the table index; a negative result means no answer, and the protocol then stays
        // empty.
        if (protocol >= 0 && protocol <= 15)
        {
            KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Device %s: Protocol %d (%s)", name, disk.getOSDeviceName().c_str(),
                          protocol, SCSI_Protocol_Identifiers[protocol]);
            // Identifier 8 yields "ATA", so a drive whose vendor text gave no hint still reaches
            // IDENTIFY DEVICE below.
            disk.setProtocol(SCSI_Protocol_Identifiers[protocol]);
        }
    }
    // Only logged: such a drive stays in the inventory and takes the SCSI branch below.
    if (disk.getProtocol().empty() || disk.getProtocol() == "0xf")
    {
        KYV_LOG_DEBUG(KYV_STOR_CTLR_TAG, "%s: Unable to identify disk protocol.", name);
    }

    if (disk.getProtocol() == "ATA")
    {
        discoverATAPhysicalDiskIdentity(disk);
    }
    else
    {
        discoverScsiMediaType(disk);
    }
}
