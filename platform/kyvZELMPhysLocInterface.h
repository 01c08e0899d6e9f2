#pragma once

#include "platform/kyvPhysLocInterface.h"
#include "platform/kyvPhysLocLibrary.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

// Location codes on the second platform family ("3A7EPID08080101",
// "3A7EPID08080102"), through libpl0808.so. GeoIDs r###i##s##: rack,
// chassis, slot; four drive bays from 0; the backplane box is the library's.
class kyvZELMPhysLocInterface : public kyvPhysLocInterface
{
public:
    static kyvZELMPhysLocInterface* getInstance();

    bool Initialize() override;
    void UnInitialize() override;
    std::string getPCIeSlotForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForIOSlot(std::string pciAddress) override;
    std::string getPhysLocForNetworkAdapter(std::string pciAddress) override;
    std::string getPhysLocForChassisDriveSlot(std::string pciAddress, int bay) override;
    std::string getPhysLocForExternalDrive(std::string pciAddress) override;
    std::string getPhysLocForChassisStorageBackplane(std::string pciAddress, int box) override;
    int checkPCIDevicesLocatedInSameChassis(std::string firstPciAddress, std::string secondPciAddress) override;
    int checkIfPCICardIsOnBoard(std::string pciAddress) override;
    int getChassisLocationForIOSlot(std::string pciAddress, std::string& chassisLocation) override;
    std::string getPhysLocLibraryName() override;
    // The code of one location from the device's GeoID elements, through the
    // library; `result`, when given, receives the library's answer (1: the
    // elements were unusable).
    virtual std::string physlocEncode(std::string pciAddress, std::vector<std::string> geoIDElements,
                                      physloc_type_t type, physloc_rtn_t* result, std::string extra);

private:
    kyvZELMPhysLocInterface() = default;

    // Bound by Initialize, then read without a lock.
    std::atomic<physloc_init_data_fn> physlocInitDataFn{nullptr};
    std::atomic<physloc_encode_fn> physlocEncodeFn{nullptr};

    static kyvZELMPhysLocInterface* objInstance;
    // Guards objInstance, Initialize and UnInitialize.
    static std::mutex interfaceLock;
};

kyvPhysLocInterface* __kyvZELMPhysLocInterface__getInstance();
