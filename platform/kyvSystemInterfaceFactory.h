#pragma once

#include "platform/kyvOSInterface.h"

// Hands out the process-wide operating-system interface, made when the
// library loads and never destroyed.
class kyvSystemInterfaceFactory
{
public:
    // Never null once the library is loaded.
    static kyvOSInterface* getSystemInterface();
};
