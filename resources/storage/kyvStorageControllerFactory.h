#pragma once

#include "core/kyvSubjectShutdownObserver.h"
#include "resources/storage/IkyvStorageControllerFactory.h"

#include <mutex>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

// Log tag of the generic controller factory.
constexpr const char* KYV_STOR_FACT_TAG = "STOR_FACT";

// The factory of controllers that the system shows as SCSI hosts: one
// controller per PCI card, one port per SCSI host of the card. Nothing
// registers it in production; the MegaRAID factory derives from it and
// inherits initialize, getControllers and deleteControllers.
class kyvStorageControllerFactory : public IkyvStorageControllerFactory
{
public:
    explicit kyvStorageControllerFactory(std::string name);
    virtual ~kyvStorageControllerFactory();
    kyvStorageControllerFactory(const kyvStorageControllerFactory&) = delete;
    kyvStorageControllerFactory& operator=(const kyvStorageControllerFactory&) = delete;

    static kyvStorageControllerFactory* getInstance();

    // Attaches the shutdown observer once; always true.
    bool initialize(ISubject* subject) override;
    // Walks the SCSI hosts, groups them by card, lets the controller
    // classes claim new cards and sweeps out controllers without hosts; a
    // host directory that cannot be listed keeps every controller as it
    // was. Always 0.
    int discoverControllers(std::vector<IkyvStorageController*>& out) override;
    void getControllers(unsigned char familyMask, std::vector<IkyvStorageController*>& out) override;
    void shutdownFactory() override;
    // Asks for a rebuild when the SCSI host or device directory changed.
    void poll() override;
    void deleteControllers(unsigned char familyMask) override;
    // None: every model the class registry claims.
    std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() override;

    // The first controller of the list that matches; the caller holds
    // controllerListMutex.
    IkyvStorageController* FindExistingController(unsigned int chipsetId, unsigned int boardId, char* pciAddress,
                                                  char* hostPath);

protected:
    std::vector<IkyvStorageController*> controllerList;
    std::recursive_mutex controllerListMutex;
    struct stat scsiHostStatus
    {
    };
    struct stat scsiDeviceStatus
    {
    };
    kyvSubjectShutdownObserver shutdownObserver;
    bool initialized = false;
};
