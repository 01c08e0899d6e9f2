/*
 * Runs the controller factory, a controller made by hand and the event registration where the
 * storage library cannot be loaded, and checks that they refuse: -1 from the discoveries, false
 * from the registration, the caller's data left as it was. The steps share one log, so their order
 * matters: the factory's two failures are counted before the controller's own discovery, and the
 * load failure is counted last, after every step that could repeat it.
 */
#include "resources/megaraid/kyvMegaRAIDController.h"
#include "resources/megaraid/kyvMegaRAIDControllerFactory.h"
#include "resources/megaraid/kyvSASLSIEvent.h"
#include "resources/storage/kyvStorageControllerInfo.h"
#include "support/kyvTestSupport.h"

#include <gtest/gtest.h>
#include <syslog.h>
#include <vector>

// Without the storage library on the loader's path: no MegaRAID controller
// is ever made, and the loader says so once.
namespace
{
TEST(MegaRAIDWithoutLibrary, NoControllerAndOneLineSayingSo)
{
    kyvMegaRAIDControllerFactory* factory = kyvMegaRAIDControllerFactory::getInstance();
    // The null entry marks the caller's list: a failed discovery must neither clear nor extend it.
    std::vector<IkyvStorageController*> out(1, nullptr);
    EXPECT_EQ(factory->discoverControllers(out), -1);
    EXPECT_EQ(factory->discoverControllers(out), -1);
    EXPECT_EQ(out, std::vector<IkyvStorageController*>(1, nullptr));
    std::vector<IkyvStorageController*> listed;
    factory->getControllers(listed);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(kyvtest::logCount("Issue occurred in discovering LSI MR inventory."), 2);

    auto* controller = new kyvMegaRAIDController();
    kyvStorageControllerInfo record;
    record.setSerialNumber("untouched");
    EXPECT_EQ(controller->discoverInventory(record), -1);
    EXPECT_EQ(record.getSerialNumber(), "untouched");
    EXPECT_TRUE(kyvtest::logContainsAt(LOG_ERR, "Issue occurred in discovering LSI MR inventory."));
    controller->enableEvents();
    EXPECT_FALSE(controller->isEventsEnabled());
    EXPECT_FALSE(kyvSASLSIEvent::getInstance()->RegisterForAEN(&kyvMegaRAIDController::handleEvent));
    controller->dropReference();
    EXPECT_EQ(kyvtest::logCount("Failed to load library for monitoring MegaRAID devices."), 1);
}
} // namespace
