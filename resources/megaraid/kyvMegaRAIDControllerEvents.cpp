// The receiver of the storage library's events.

#include "resources/megaraid/kyvMegaRAIDController.h"

void kyvMegaRAIDController::handleEvent(KYV_SAS_EVENT_DETAIL* /*detail*/) {}
