#pragma once

#include "resources/storage/kyvDiskInfo.h"

#include <cstddef>
#include <string>

// The identification step of the generic controller's drive discovery: what
// a drive that passed the discovery's filters says of itself, from its sysfs
// attributes and through its open SCSI generic descriptor. Never rejects a
// drive; a source that gives nothing leaves its field at the default.

// Texts of the 4-bit SCSI protocol identifier.
extern const char* const SCSI_Protocol_Identifiers[16];

// Fills serial number, model, part number, capacity, revision, protocol,
// media type and, for ATA drives, the ATA major version of the record, whose
// OSSCSILink, OSDeviceName and OSSGHandle are set.
void discoverPhysicalDiskIdentity(kyvDiskInfo& disk);
// The ATA part: IDENTIFY DEVICE through ATA pass-through.
void discoverATAPhysicalDiskIdentity(kyvDiskInfo& disk);

// "SSD" for a non-rotating medium (1), "HDD" for a nominal rate (0401h to
// FFFEh), else empty: the rule of IDENTIFY word 217 and of VPD page B1h.
const char* kyvMediaTypeOfRotationRate(int rate);

// What IDENTIFY DEVICE data holds for the drive record; the texts are
// trimmed, the words as received.
struct kyvATAIdentity
{
    std::string serialNumber;  // words 10-19
    std::string revision;      // words 23-26
    std::string model;         // words 27-46
    unsigned capabilities = 0; // word 76, Serial ATA capabilities
    unsigned majorVersion = 0; // word 80
    unsigned rotationRate = 0; // word 217
};

// Decodes `count` bytes of IDENTIFY DEVICE data; bytes beyond them (up to
// the 512 of the data) count as zero.
kyvATAIdentity kyvDecodeATAIdentity(const unsigned char* data, std::size_t count);
// Whether word 76 says Serial ATA: neither 0 nor FFFFh.
bool kyvATAIdentityIsSerial(const kyvATAIdentity& identity);
// Whether word 80 names ACS-2 or later (any of bits 9 to 15).
bool kyvATAMajorVersionIsACS2(unsigned majorVersion);
