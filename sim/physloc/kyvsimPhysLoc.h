#pragma once

#include <cstdint>

// The stand-in location libraries libpl0707.so (first platform family) and
// libpl0808.so (second). They need no fixture: the code is the record's
// fields, one byte each, most significant first,
//
//   family  type  rack  unit  partition  slot  extra  init mode
//
// with family 0x07 or 0x08 (which library answered), the low byte of the
// type, and the mode passed to physloc_init_data. physloc_init_data fills
// every byte of the record with 0xFF, so a field that kyv leaves alone reads
// FF in the code. For example the I/O slot of GeoID r001u02p1i05 on the
// first family is 070301020105FF02.
//
// physloc_encode refuses a record that physloc_init_data did not prepare for
// its family, one with bytes written outside the fields, and one whose rack
// byte is kRefusedRack (GeoID rack 250): each with its own value. The build
// in the no-encode/ directory lacks physloc_encode.
namespace kyvsim
{
constexpr std::uint8_t kRefusedRack = 250;
constexpr int kPhysLocRefused = 5;
constexpr int kPhysLocNotPrepared = 6;
constexpr int kPhysLocWrittenOutsideFields = 7;
constexpr int kPhysLocNoRecord = 8;
} // namespace kyvsim
