/*
 * Answers location questions with constants, for use when no platform library serves them. The
 * single instance is created on first demand under a mutex and handed out as the general interface
 * by the free function at file level. Nothing here deletes it, so callers may keep the pointer.
 */
#include "platform/kyvMockPhysLocInterface.h"

#include "common/kyvMutexLocker.h"

namespace
{
constexpr int kNotKnown = -4;
constexpr int kSameChassisNotKnown = -3;
} // namespace

// Returns the pointer by reference so that getInstance() can both test and set it; the interface
// lock must be held meanwhile.
kyvMockPhysLocInterface*& kyvMockPhysLocInterface::getSetObjInstance()
{
    static kyvMockPhysLocInterface* objInstance = nullptr;
    return objInstance;
}

std::mutex& kyvMockPhysLocInterface::getInterfaceLock()
{
    static std::mutex interfaceLock;
    return interfaceLock;
}

kyvMockPhysLocInterface* kyvMockPhysLocInterface::getInstance()
{
    // Held over both the test and the creation, so two threads arriving first cannot each
    // construct an instance.
    kyvMutexLocker<std::mutex> holder(getInterfaceLock());
    kyvMockPhysLocInterface*& instance = getSetObjInstance();
    if (instance == nullptr)
    {
        instance = new kyvMockPhysLocInterface();
    }
    return instance;
}

kyvPhysLocInterface* __kyvMockPhysLocInterface__getInstance()
{
    return kyvMockPhysLocInterface::getInstance();
}

bool kyvMockPhysLocInterface::Initialize()
{
    return true;
}

void kyvMockPhysLocInterface::UnInitialize() {}

std::string kyvMockPhysLocInterface::getPCIeSlotForIOSlot(std::string)
{
    return "0";
}

std::string kyvMockPhysLocInterface::getPhysLocForIOSlot(std::string)
{
    return kyvPhysLocNotAvailable;
}

std::string kyvMockPhysLocInterface::getPhysLocForNetworkAdapter(std::string)
{
    return kyvPhysLocNotAvailable;
}

std::string kyvMockPhysLocInterface::getPhysLocForChassisDriveSlot(std::string, int)
{
    return kyvPhysLocNotAvailable;
}

std::string kyvMockPhysLocInterface::getPhysLocForExternalDrive(std::string)
{
    return kyvPhysLocNotAvailable;
}

std::string kyvMockPhysLocInterface::getPhysLocForChassisStorageBackplane(std::string, int)
{
    return kyvPhysLocNotAvailable;
}

int kyvMockPhysLocInterface::checkPCIDevicesLocatedInSameChassis(std::string, std::string)
{
    // The interface uses -3 for "not known" in this question and -4 in the two below.
    return kSameChassisNotKnown;
}

int kyvMockPhysLocInterface::checkIfPCICardIsOnBoard(std::string)
{
    return kNotKnown;
}

int kyvMockPhysLocInterface::getChassisLocationForIOSlot(std::string, std::string&)
{
    // The output string stays untouched, as the interface promises to write it only along with a
    // result of 0.
    return kNotKnown;
}

std::string kyvMockPhysLocInterface::getPhysLocLibraryName()
{
    return "Mock-PL library";
}

// Not declared in kyvPhysLocInterface, so it can be called only through the mock's own type.
std::string kyvMockPhysLocInterface::getPhysLocForDIMMSlot(std::string)
{
    return kyvPhysLocNotAvailable;
}
