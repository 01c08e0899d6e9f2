#include "platform/kyvPhysLocInterface.h"

// The implementations are never deleted; the destructor has nothing to do.
kyvPhysLocInterface::~kyvPhysLocInterface() = default;
