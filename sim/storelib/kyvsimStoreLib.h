#pragma once

#include <cstdint>

// The stand-in RAID storage library (libstorelib.so). It exports only
// ProcessLibCommand and answers from $KYV_ROOT/sim/storelib/fixture.json,
// read again whenever the file changes:
//
//   {"simulation": 0 or 1,
//    "controllers": [{"id": 0, "pci": {...}, "serial": "...", ...}],
//    "faults": [{"type": 0, "cmd": 3, "ctrl": id, "call": n, "times": k,
//                "status": s, "delayMs": d, "count": c, "shortFill": b}]}
//
// (0, 0) and (0, 3) fill the controller list with the controllers' ids in
// order (id defaults to the controller's place), (0, 0) with the simulation
// byte; (0, 9) answers 0. A fault applies to the commands of its type and
// command (and controller, when given) from the `call`-th such command on
// (default the first), `times` times (default every time): it waits
// `delayMs` (scaled by KYV_TIME_SCALE) and answers `status` without filling
// anything, or fills with `count` as the list's count, or fills only the
// first `shortFill` bytes. Every command appends one line to
// $KYV_ROOT/sim/storelib/calls.log:
//
//   type T cmd C ctrl 0xIIIIIIII id N status 0xS
//
// (N the drive's device id for type 2, the volume's target id for type 3,
// else 0). The build in no-entry/ lacks ProcessLibCommand.
namespace kyvsim
{
// A record the command cannot take: none, an init flag on another command
// than (0, 0), a data size other than the command's, or no data address.
constexpr std::uint32_t kStoreLibBadFrame = 0x8F01;
// A command the stand-in does not know.
constexpr std::uint32_t kStoreLibUnknownCommand = 0x8F02;
} // namespace kyvsim
