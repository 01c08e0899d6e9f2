// The volume rules of the MegaRAID event analysis.
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvSASEventDetail.h"

void kyvMegaRAIDController::analyzeLogicalDiskEvent(KYV_SAS_EVENT_DETAIL* /*event*/) {}
