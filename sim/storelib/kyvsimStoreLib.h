#pragma once

#include <cstdint>

// The stand-in RAID storage library (libstorelib.so). It exports only
// ProcessLibCommand and answers from $KYV_ROOT/sim/storelib/fixture.json,
// read again whenever the file changes:
//
//   {"simulation": 0 or 1,
//    "controllers": [{"id": 0, "firmware": "52.20.0-4341", "serial": "SK1",
//                     "pci": {"vendor", "device", "subvendor", "subdevice",
//                             "bus", "dev", "fn", "segment"},
//                     "drives": [{"deviceId", "vendor", "product", "revision",
//                                 "inq36_67", "type", "fwState", "interface",
//                                 "blocks", "blockSize", "enclosure", "slot",
//                                 "media", "vpd80": {...}, "logD0": {...}}],
//                     "volumes": [{"target", "primary", "qualifier",
//                                  "secondary", "spanDepth", "state",
//                                  "blocks", "id", "members": [10, 11]}]}],
//    "faults": [{"type": 0, "cmd": 3, "ctrl": id, "opcode": o, "device": d,
//                "call": n, "times": k, "status": s, "delayMs": d,
//                "count": c, "shortFill": b}]}
//
// (0, 0) and (0, 3) fill the controller list with the controllers' ids in
// order (id defaults to the controller's place), (0, 0) with the simulation
// byte; (0, 9) answers 0. The commands of one controller (its id in the
// record; another id answers 0x800A) answer from its members: (1, 0) the
// PCI identifiers and `firmware` (texts fill their field and lose their NUL
// when they are as long); (1, 0x0B) bus, device, function, segment; (6, 3)
// the safe id (opcode 0x01160300, 41 bytes: status only) and manufacturing
// page 0 (0x010E0301, 32 bytes: `serial` from byte 2); (1, 4) the drives'
// device ids (default their place) and their number; (2, 0) the drive
// information of the drive named in the record (`interface` the nibble: 2
// SAS, 3 SATA; `type` 13 an enclosure; `blockSize` default 512; a device id
// the controller lacks answers 0x800C). (6, 0) checks the pass-through
// header and answers INQUIRY of VPD page 80h (12 01 80, its allocation
// length the transfer length) from `vpd80` and ATA PASS-THROUGH(16) of
// READ LOG EXT page D0h (85 08 0E 00 00 00 01 00 D0 00 00 00 00 00 2F 00,
// 512 bytes) from `logD0`; any other CDB answers 0x8F03. (1, 0x0D) lists the
// volumes' target ids (default their place) and their number; (3, 0) and
// (3, 0x0B) answer for the volume whose target the record names (one the
// controller lacks answers 0x800C): its RAID fields, span depth (default
// 1), state (default 3, optimal), size in blocks and `id` (32 hexadecimal
// digits, the 16 identifier bytes), and its `members` as device ids and
// their number. Both pass-through members take
// {"status": s (returned after the data, e.g. 0x4044 or 0x4045),
// "scsiStatus": n, "badPage": true (byte 1 not the page's code),
// "transfer": n (the transfer length reported, however long)}; `vpd80`
// also "serial" (the page's text, none by default) and `logD0` "maker"
// (the text at byte 24, "QVD0" for the server maker).
//
// A fault applies to the commands of its type and command (and controller,
// firmware opcode and drive device id, or volume target id for type 3, when
// given) from the `call`-th such command on (default the first), `times`
// times (default every time): it waits `delayMs` (scaled by KYV_TIME_SCALE)
// and answers `status` without filling anything, or fills with `count` as
// the count of the controller, drive, volume or volume's drive list, or
// fills only the first `shortFill` bytes. Every command appends
// one line to $KYV_ROOT/sim/storelib/calls.log:
//
//   type T cmd C ctrl 0xIIIIIIII id N status 0xS
//
// (N the drive's device id for type 2 and for (6, 0), the volume's target
// id for type 3, the number of controllers registered for (0, 1), else 0).
//
// Events. A controller's "newestSeq" (default 0) numbers its event log.
// $KYV_ROOT/sim/storelib/events.jsonl holds one event a line, read once the
// line ends with a newline:
//
//   {"ctrl": 0, "code": 113, "locale": 2, "class": 0, "argType": 15,
//    "args": "hex digits, two per byte of the 96", "description": "...",
//    "status": 0, "seq": 12}
//
// A line without "seq" goes by its controller's newestSeq plus its place
// among that controller's lines. (7, 0) answers the newest number of the
// controller's log: newestSeq, or a higher number of a line already in the
// file. (0, 1) takes the registration input at the record's parameter
// (1 to 64 listed controllers, a callback) and answers the 264-byte output
// with a fresh unique id; it needs a successful (0, 0) first (else 0x8001),
// and a controller the fixture lacks answers 0x800A. It starts the delivery
// thread, named "storelib-events", which re-reads the file when it changes
// (inotify on the file and its directory, so a file that replaces it by a
// rename is followed; a short poll, scaled, where inotify fails) and hands
// each event of a registered controller numbered above the
// registered number and the last one delivered to the callback, in file
// order, one at a time, with no lock held. (0, 2) with the registration's
// unique id stops and joins that thread: nothing is delivered after it
// returns. Only one registration is in force: a new (0, 1) replaces it;
// (0, 9) and unloading end it. A fault with "event": true applies to the
// deliveries (counted by "call" and "times", and "ctrl" when given): it
// waits "delayMs" first, sets the detail's status to "status", and with
// "noNul" fills the rest of the description with blanks instead of NULs.
//
// The build in no-entry/ lacks ProcessLibCommand.
namespace kyvsim
{
// A record the command cannot take: none, an init flag on another command
// than (0, 0), a data size other than the command's, or no data address.
constexpr std::uint32_t kStoreLibBadFrame = 0x8F01;
// A command the stand-in does not know.
constexpr std::uint32_t kStoreLibUnknownCommand = 0x8F02;
// A pass-through whose CDB is neither INQUIRY of VPD page 80h nor ATA
// PASS-THROUGH(16) of READ LOG EXT page D0h, 512 bytes.
constexpr std::uint32_t kStoreLibBadCdb = 0x8F03;
// A drive or volume the controller does not have.
constexpr std::uint32_t kStoreLibNoSuchDevice = 0x800C;
// (0, 1), (0, 2) or (0, 9) sent from inside a callback: the delivery thread
// cannot stop itself.
constexpr std::uint32_t kStoreLibOwnThread = 0x8F04;
// (0, 2) with an id that names no registration in force.
constexpr std::uint32_t kStoreLibNoRegistration = 0x8F05;
} // namespace kyvsim
