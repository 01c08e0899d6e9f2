/*
 * Answers location questions for one platform family by handing them to a constant
 * kyvPhysLocPlatform set up for four GeoID elements and bays 1 to 10. The class keeps a single
 * instance with the library's entry points, which Initialize binds and UnInitialize clears under
 * the lock that also guards the instance. Encodings come back through encodeThrough into
 * physlocEncode, which reads the entry points and calls the shared encode; until Initialize has
 * succeeded they yield no code.
 */
#include "platform/kyvQZPhysLocInterface.h"

#include "common/kyvMutexLocker.h"
#include "platform/kyvPhysLocPlatform.h"

namespace
{
// The downcast holds because kPlatform is local to this file and is only ever handed *this of this
// class.
std::string encodeThrough(kyvPhysLocInterface& self, const std::string& pciAddress,
                          const std::vector<std::string>& elements, physloc_type_t type, const std::string& extra)
{
    return static_cast<kyvQZPhysLocInterface&>(self).physlocEncode(pciAddress, elements, type, nullptr, extra);
}

// The values are positional and must keep the order of Constants. Several neighbours share a type,
// so a swap would still compile.
constexpr kyvPhysLocPlatform kPlatform({
    "QZPL_INTF", // tag
    4,           // GeoID elements
    "u",         // chassis letter
    0x3B,        // network port on the system board
    0x38,        // internal drive bay
    0x45,        // external drive
    0x40,        // storage backplane
    1,           // first bay
    10,          // last bay
    true,        // a bay's extra is the controller's slot
    true,        // backplane box checked and written
    encodeThrough,
});
} // namespace

kyvQZPhysLocInterface* kyvQZPhysLocInterface::objInstance = nullptr;
std::mutex kyvQZPhysLocInterface::interfaceLock;

kyvQZPhysLocInterface* kyvQZPhysLocInterface::getInstance()
{
    // Held over both the test and the creation, so threads that ask first at the same moment get
    // one instance.
    kyvMutexLocker<std::mutex> holder(interfaceLock);
    if (objInstance == nullptr)
    {
        objInstance = new kyvQZPhysLocInterface();
    }
    return objInstance;
}

kyvPhysLocInterface* __kyvQZPhysLocInterface__getInstance()
{
    return kyvQZPhysLocInterface::getInstance();
}

bool kyvQZPhysLocInterface::Initialize()
{
    kyvMutexLocker<std::mutex> holder(interfaceLock);
    // load calls getPhysLocLibraryName while the lock is held, so that method must not take it.
    return kPlatform.load(*this, libLoaded, libHandle, physlocInitDataFn, physlocEncodeFn);
}

void kyvQZPhysLocInterface::UnInitialize()
{
    kyvMutexLocker<std::mutex> holder(interfaceLock);
    kPlatform.unload(libLoaded, libHandle, physlocInitDataFn, physlocEncodeFn);
}

std::string kyvQZPhysLocInterface::getPCIeSlotForIOSlot(std::string pciAddress)
{
    return kPlatform.slot(pciAddress);
}

std::string kyvQZPhysLocInterface::getPhysLocForIOSlot(std::string pciAddress)
{
    return kPlatform.ioSlot(*this, pciAddress);
}

std::string kyvQZPhysLocInterface::getPhysLocForNetworkAdapter(std::string pciAddress)
{
    return kPlatform.networkAdapter(*this, pciAddress);
}

std::string kyvQZPhysLocInterface::getPhysLocForChassisDriveSlot(std::string pciAddress, int bay)
{
    // Bays run from 1 to 10 here; 0 or 11 gives kyvPhysLocNotAvailable.
    return kPlatform.driveSlot(*this, pciAddress, bay);
}

std::string kyvQZPhysLocInterface::getPhysLocForExternalDrive(std::string pciAddress)
{
    return kPlatform.externalDrive(*this, pciAddress);
}

std::string kyvQZPhysLocInterface::getPhysLocForChassisStorageBackplane(std::string pciAddress, int box)
{
    // Box 1 or 2 is passed on as the extra value; other numbers are refused before the library is
    // asked.
    return kPlatform.backplane(*this, pciAddress, box);
}

int kyvQZPhysLocInterface::checkPCIDevicesLocatedInSameChassis(std::string firstPciAddress,
                                                               std::string secondPciAddress)
{
    return kPlatform.sameChassis(firstPciAddress, secondPciAddress);
}

int kyvQZPhysLocInterface::checkIfPCICardIsOnBoard(std::string pciAddress)
{
    return kPlatform.onBoard(*this, pciAddress);
}

int kyvQZPhysLocInterface::getChassisLocationForIOSlot(std::string pciAddress, std::string& chassisLocation)
{
    // Elements 001 and 10 give "r001u10" on this family.
    return kPlatform.chassisLocation(pciAddress, chassisLocation);
}

std::string kyvQZPhysLocInterface::getPhysLocLibraryName()
{
    // The name has no slash, so dlopen looks for it along the loader's search path.
    return "libpl0707.so";
}

std::string kyvQZPhysLocInterface::physlocEncode(std::string pciAddress, std::vector<std::string> geoIDElements,
                                                 physloc_type_t type, physloc_rtn_t* result, std::string extra)
{
    // getInstance takes interfaceLock, and a std::mutex cannot be taken twice by one thread, so
    // this must not run while that lock is held.
    kyvQZPhysLocInterface* instance = getInstance();
    return kPlatform.encode(pciAddress, geoIDElements, type, result, extra, instance->physlocInitDataFn.load(),
                            instance->physlocEncodeFn.load());
}
