#pragma once

#include "resources/nvme/kyvNVMeDiskInfo.h"
#include "resources/nvme/kyvNvmeSmartInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"

#include <string>

// The text of each SMART critical-warning bit, highest bit first.
extern const char eventInfoVolatileMemoryBackupFailed[]; // 0x10
extern const char eventInfoReadOnly[];                   // 0x8
extern const char eventInfoReliabilityDegraded[];        // 0x4
extern const char eventInfoTempAboveOrBelowThreshold[];  // 0x2
extern const char eventInfoSpareThreshold[];             // 0x1

// Turns a change of an NVMe device's health, as its SMART log shows it, into
// one controller event and one drive event. Holds nothing: every call works
// on copies of the records it is given, so the stored records never carry
// the event text. Called on the NVMe manager's thread during a poll.
class kyvNvmeEventManager
{
public:
    static kyvNvmeEventManager* getInstance();

    // True when the controller's recorded health differs from the SMART
    // health; the events of the change, if any, are sent before it returns.
    bool trackStatusChange(kyvStorageControllerInfo controller, kyvNVMeDiskInfo drive, kyvNvmeSmartInfo smart);
    // Decides and sends the two events, the controller's first.
    void analyzeAndGenerateEvent(kyvStorageControllerInfo controller, kyvNVMeDiskInfo drive, kyvNvmeSmartInfo smart);
    // The events and service flag for the pair of healths; false, with the
    // outputs untouched, when the pair calls for none.
    bool fetchPropertiesToGenerateEvent(const kyvStorageControllerInfo& controller, const kyvNvmeSmartInfo& smart,
                                        int& controllerEventId, int& driveEventId, bool& serviceEvent);
    // The text of the highest set critical-warning bit with the two wear
    // counters; `text` unchanged when no bit is set.
    void getEventInfoDescription(kyvNvmeSmartInfo smart, std::string& text);

private:
    kyvNvmeEventManager() = default;
};
