#pragma once

#include "resources/storage/kyvStorageControllerFactory.h"

#include <string>
#include <tuple>
#include <vector>

// Log tag and name of the MegaRAID controller factory.
constexpr const char* KYV_LSI_FACTORY_TAG = "LSI_FACTORY";

// The storage controller factory of MegaRAID controllers: one long-lived
// kyvMegaRAIDController per controller the storage library lists, matched
// by serial number from pass to pass. It registers itself in the factory
// registry while the library loads. Lock order: see kyvMegaRAIDController.h.
class kyvMegaRAIDControllerFactory : public kyvStorageControllerFactory
{
public:
    static kyvMegaRAIDControllerFactory* getInstance();

    // One discovery pass: the list brought up to date with the library's
    // controller list and copied into `out`, a reference taken on each; -1
    // when the library cannot be used (`out` untouched).
    int discoverControllers(std::vector<IkyvStorageController*>& out) override;
    void shutdownFactory() override;
    // Status changes arrive as library events.
    void poll() override;
    std::vector<std::tuple<unsigned int, unsigned int>>& getSupportedControllerModels() override;

    using kyvStorageControllerFactory::getControllers;
    // All MegaRAID controllers of the list, a reference taken on each.
    virtual void getControllers(std::vector<IkyvStorageController*>& out);

    // Clears every listed controller's detected flag.
    void resetControllerDetection();

    // The library has been loaded through this factory and its cache built.
    static bool isLSILibLoaded;

private:
    kyvMegaRAIDControllerFactory();
};
