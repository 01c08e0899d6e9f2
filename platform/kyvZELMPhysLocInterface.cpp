/*
 * Serves a platform family whose GeoIDs split into three elements, passing each question to a
 * constant kyvPhysLocPlatform that holds the family's types and limits. Initialize must succeed
 * before codes can be had, while the slot and chassis answers work without the library. A code
 * request travels from the public method to the shared platform object, back through encodeThrough
 * to physlocEncode, and from there to encode with the entry points stored in the single instance.
 */
#include "platform/kyvZELMPhysLocInterface.h"

#include "common/kyvMutexLocker.h"
#include "platform/kyvPhysLocPlatform.h"

namespace
{
// Passes a null result pointer because the public questions return only the text; a caller that
// wants the library's status uses physlocEncode directly.
std::string encodeThrough(kyvPhysLocInterface& self, const std::string& pciAddress,
                          const std::vector<std::string>& elements, physloc_type_t type, const std::string& extra)
{
    return static_cast<kyvZELMPhysLocInterface&>(self).physlocEncode(pciAddress, elements, type, nullptr, extra);
}

// Matched to Constants by position alone. The two flags side by side and the run of type codes
// would compile in any order, so check each against the struct when changing one.
constexpr kyvPhysLocPlatform kPlatform({
    "ZELMPL_INTF", // tag
    3,             // GeoID elements
    "i",           // chassis letter
    0x30,          // network port on the system board
    0x2D,          // internal drive bay
    0x3D,          // external drive
    0x35,          // storage backplane
    0,             // first bay
    3,             // last bay
    false,         // a bay's extra is the controller's slot
    false,         // backplane box checked and written
    encodeThrough,
});
} // namespace

kyvZELMPhysLocInterface* kyvZELMPhysLocInterface::objInstance = nullptr;
std::mutex kyvZELMPhysLocInterface::interfaceLock;

kyvZELMPhysLocInterface* kyvZELMPhysLocInterface::getInstance()
{
    // The lock covers test and creation together; without it two first callers could each make an
    // instance and bind the library into different ones.
    kyvMutexLocker<std::mutex> holder(interfaceLock);
    if (objInstance == nullptr)
    {
        objInstance = new kyvZELMPhysLocInterface();
    }
    return objInstance;
}

kyvPhysLocInterface* __kyvZELMPhysLocInterface__getInstance()
{
    return kyvZELMPhysLocInterface::getInstance();
}

bool kyvZELMPhysLocInterface::Initialize()
{
    kyvMutexLocker<std::mutex> holder(interfaceLock);
    // The name lookup inside load runs with this lock held and must stay free of it.
    return kPlatform.load(*this, libLoaded, libHandle, physlocInitDataFn, physlocEncodeFn);
}

void kyvZELMPhysLocInterface::UnInitialize()
{
    kyvMutexLocker<std::mutex> holder(interfaceLock);
    kPlatform.unload(libLoaded, libHandle, physlocInitDataFn, physlocEncodeFn);
}

std::string kyvZELMPhysLocInterface::getPCIeSlotForIOSlot(std::string pciAddress)
{
    return kPlatform.slot(pciAddress);
}

std::string kyvZELMPhysLocInterface::getPhysLocForIOSlot(std::string pciAddress)
{
    return kPlatform.ioSlot(*this, pciAddress);
}

std::string kyvZELMPhysLocInterface::getPhysLocForNetworkAdapter(std::string pciAddress)
{
    return kPlatform.networkAdapter(*this, pciAddress);
}

std::string kyvZELMPhysLocInterface::getPhysLocForChassisDriveSlot(std::string pciAddress, int bay)
{
    // Valid bays are 0 to 3, so bay 0 is a real bay here and 4 is refused. The bay replaces the
    // third element, which is the slot on this family.
    return kPlatform.driveSlot(*this, pciAddress, bay);
}

std::string kyvZELMPhysLocInterface::getPhysLocForExternalDrive(std::string pciAddress)
{
    return kPlatform.externalDrive(*this, pciAddress);
}

std::string kyvZELMPhysLocInterface::getPhysLocForChassisStorageBackplane(std::string pciAddress, int box)
{
    // The box number has no effect on the answer: with the box check off, the extra value stays
    // "NA".
    return kPlatform.backplane(*this, pciAddress, box);
}

int kyvZELMPhysLocInterface::checkPCIDevicesLocatedInSameChassis(std::string firstPciAddress,
                                                                 std::string secondPciAddress)
{
    return kPlatform.sameChassis(firstPciAddress, secondPciAddress);
}

int kyvZELMPhysLocInterface::checkIfPCICardIsOnBoard(std::string pciAddress)
{
    return kPlatform.onBoard(*this, pciAddress);
}

int kyvZELMPhysLocInterface::getChassisLocationForIOSlot(std::string pciAddress, std::string& chassisLocation)
{
    // Elements 001 and 02 give "r001i02".
    return kPlatform.chassisLocation(pciAddress, chassisLocation);
}

std::string kyvZELMPhysLocInterface::getPhysLocLibraryName()
{
    return "libpl0808.so";
}

std::string kyvZELMPhysLocInterface::physlocEncode(std::string pciAddress, std::vector<std::string> geoIDElements,
                                                   physloc_type_t type, physloc_rtn_t* result, std::string extra)
{
    // Takes interfaceLock for a moment, so a caller must not already hold it. The entry points are
    // then read as atomics, outside the lock, and encode copes with either being null.
    kyvZELMPhysLocInterface* instance = getInstance();
    return kPlatform.encode(pciAddress, geoIDElements, type, result, extra, instance->physlocInitDataFn.load(),
                            instance->physlocEncodeFn.load());
}
