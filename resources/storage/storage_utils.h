#pragma once

#include "common/kyvStorageDeviceList.h"

#include <cstddef>
#include <string>

// Storage model lookups and small text and number utilities shared by the
// controller framework, the drive discovery and the resource managers. Free
// functions without state.

// The description of the first gStorageHbaList row that matches: its family
// shares a bit with `familyMask` (0: any family), its pciId and subsysId are
// 0 or equal the ids asked for. `familyOut`, when not null, receives the
// row's family, or 0 when no row matches (the result is then null).
const char* getStorageControllerModel(unsigned long pciId, unsigned long subsysId, unsigned char familyMask,
                                      unsigned char* familyOut);

// The part number of the board whose row has exactly these ids (no
// wildcard: a subsystem id of 0 reaches only an any-board row, which has
// none), or empty. A found part number is also copied with its NUL into
// `out` when it is not null and its `outSize` bytes hold it; `out` is left
// as it was otherwise.
std::string getHBAPartNumber(unsigned int pciId, unsigned int subsysId, char* out = nullptr, std::size_t outSize = 0);

// The drive's part number on the running platform family, for the model text
// trimmed in place (trailing white space is cut in the caller's buffer),
// matched exactly against each row's model and second model; empty when no
// row matches or the family has no column. `out` as for getHBAPartNumber,
// also left alone on a family without a column.
std::string getDiskPartNumber(char* model, char* out = nullptr, std::size_t outSize = 0);

// The low 16 bits of the id (the PCI vendor id) in lower-case hexadecimal,
// without prefix or leading zeros.
void getControllerVendorID(unsigned int pciId, std::string& vendorId);

// The first '/' of the path followed by four hexadecimal digits and ':',
// the start of a PCI address with its domain; null when there is none.
// Searching again after the result finds later addresses.
char* strstr_pcilocation(char* path);

// Cuts trailing white space (the POSIX set) with NULs and returns the first
// character that is not white space, inside the same buffer.
char* trim_surrounding_whitespace(char* text);

// ATA identity text: `wordCount` 16-bit little-endian words from `startWord`,
// first character in the high byte, written as 2 * wordCount characters
// without a terminating NUL. Always 0.
int get_ata_string(char* destination, unsigned char* identifyData, unsigned int startWord, unsigned int wordCount);

// The text as an int, as strtol reads it in base 0 (decimal, 0x hexadecimal,
// 0 octal, leading white space and a sign). 0 with `value` set; otherwise
// `value` is left alone and the result says why: -3 not a number the
// library can read (EINVAL), -1 below and -2 above the range of int, -7
// characters after the number, -6 an empty (or null) text.
int string_to_int(const char* text, int& value);

// The greatest common divisor by Euclid's algorithm with the signed
// remainder: compute_gcd(a, 0) is a and compute_gcd(0, b) is b. The storage
// and NVMe managers take their wake-up step from it.
long compute_gcd(long a, long b);
