#pragma once

#include <cstdint>
#include <string>

// Whether a MegaRAID controller's drives, volumes and their events may be
// reported. On the first platform family a MegaRAID 9560 is reported only
// on the maker's own servers, with the inspection on, from a position that
// an I/O-loading rule allows; every other controller always is. Callers
// write their own lines for each way of being withheld.
class kyvMegaRAID9560Gate
{
public:
    enum Verdict
    {
        // Not a gated controller, or a 9560 that passed.
        REPORTED = 0,
        // "DisableMegaRAID9560LoadingInspection" is set: withheld without a line.
        INSPECTION_DISABLED,
        // The system manufacturer is not the maker.
        NON_QEL_SYSTEM,
        // The adapter or its chassis follows no I/O-loading rule.
        NOT_COMPLIANT,
    };

    // chipsetId and boardId as the controller holds them (device id << 16 |
    // vendor id, subsystem device id << 16 | subsystem vendor id).
    static Verdict check(std::uint32_t chipsetId, std::uint32_t boardId, const std::string& pciLocation);
    // The 9560s the gate applies to on this platform family.
    static bool isGated(std::uint32_t chipsetId, std::uint32_t boardId);
};
