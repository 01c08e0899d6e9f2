#pragma once

#include "platform/kyvPhysLocInterface.h"
#include "platform/kyvPhysLocLibrary.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

// The one design of the platform location encoders. Each platform class
// holds one of these with its family's constants and hands every location
// question to it; the class keeps its instance, its lock and the entry points
// it bound. Nothing here takes a lock: the entry points do not change once
// bound, and each encoding works on its own record.
class kyvPhysLocPlatform
{
public:
    // The platform class's own encoding operation, reached through its
    // instance, with no result pointer.
    using EncodeOperation = std::string (*)(kyvPhysLocInterface& self, const std::string& pciAddress,
                                            const std::vector<std::string>& elements, physloc_type_t type,
                                            const std::string& extra);

    struct Constants
    {
        const char* tag;           // module tag of the class's lines
        std::size_t elementCount;  // 4 (r, u, p, i) or 3 (r, i, s); the third of four goes to `partition`
        const char* chassisLetter; // between the two chassis elements of the chassis location
        physloc_type_t onboardPortType;
        physloc_type_t driveBayType;
        physloc_type_t externalDriveType;
        physloc_type_t backplaneType;
        int firstBay;
        int lastBay;
        bool bayExtraIsControllerSlot; // the controller's slot element; else the empty text
        bool backplaneBoxChecked;      // box 1 or 2, written as extra; else not looked at, extra "NA"
        EncodeOperation encode;
    };

    // Constant-initialised, so a location question during the library's
    // load finds the constants in place.
    constexpr explicit kyvPhysLocPlatform(const Constants& constants) : c(constants) {}

    // Initialize and UnInitialize, under the caller's interface lock.
    bool load(kyvPhysLocInterface& self, bool& libLoaded, void*& libHandle,
              std::atomic<physloc_init_data_fn>& initDataFn, std::atomic<physloc_encode_fn>& encodeFn) const;
    void unload(bool& libLoaded, void*& libHandle, std::atomic<physloc_init_data_fn>& initDataFn,
                std::atomic<physloc_encode_fn>& encodeFn) const;

    std::string slot(const std::string& pciAddress) const;
    int onBoard(kyvPhysLocInterface& self, const std::string& pciAddress) const;
    int sameChassis(const std::string& firstPciAddress, const std::string& secondPciAddress) const;
    int chassisLocation(const std::string& pciAddress, std::string& chassisLocation) const;
    std::string ioSlot(kyvPhysLocInterface& self, const std::string& pciAddress) const;
    std::string networkAdapter(kyvPhysLocInterface& self, const std::string& pciAddress) const;
    std::string driveSlot(kyvPhysLocInterface& self, const std::string& pciAddress, int bay) const;
    std::string externalDrive(kyvPhysLocInterface& self, const std::string& pciAddress) const;
    std::string backplane(kyvPhysLocInterface& self, const std::string& pciAddress, int box) const;

    // One call of the library with a fresh record; kyvPhysLocNotAvailable
    // unless it answers 0. `result`, when given, receives its answer, or 1
    // when the elements are unusable and it was not asked.
    std::string encode(const std::string& pciAddress, const std::vector<std::string>& elements, physloc_type_t type,
                       physloc_rtn_t* result, const std::string& extra, physloc_init_data_fn initDataFn,
                       physloc_encode_fn encodeFn) const;

private:
    Constants c;

    bool addressValid(const std::string& pciAddress, const char* invalidText) const;
    // The elements, or none (logged) when there are not elementCount of them.
    bool usableElements(const std::string& pciAddress, const char* what, std::vector<std::string>& elements) const;
};
