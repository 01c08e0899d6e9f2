#include "platform/kyvSystemInterfaceFactory.h"

#include "platform/kyvVmwareOSInterface.h"

namespace
{
// Set while the library loads, before main and before any thread.
kyvOSInterface* VmwareOSObj = kyvVmwareOSInterface::getInstance();
} // namespace

kyvOSInterface* kyvSystemInterfaceFactory::getSystemInterface()
{
    // A load-time initialiser of another source file may ask before this
    // file's own has run; it gets the same instance.
    if (VmwareOSObj == nullptr)
    {
        VmwareOSObj = kyvVmwareOSInterface::getInstance();
    }
    return VmwareOSObj;
}
