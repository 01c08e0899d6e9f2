#pragma once

#include "resources/megaraid/kyvSASEventDetail.h"
#include "resources/storage/kyvLogicalDiskInfo.h"

class kyvMegaRAIDController;

// Follows a consistency check of a volume through its firmware events: the
// errors a check finds are counted in the volume's current state, and only
// its end (done, done with inconsistencies, failed, aborted) is reported to
// the RMC, with the findings in the event text. Runs in the controller's
// event analysis, under its lock.
class kyvMegaRAIDConsistencyCheckEventHandler
{
public:
    kyvMegaRAIDConsistencyCheckEventHandler() = default;
    ~kyvMegaRAIDConsistencyCheckEventHandler() = default;

    // True when the code is a consistency-check code, handled or dropped:
    // the volume rules then leave the event alone. False for every other
    // code, with nothing changed.
    static bool processConsistencyCheckEvents(kyvMegaRAIDController* controller, kyvLogicalDiskInfo& volume,
                                              KYV_SAS_EVENT_DETAIL* event);
};
