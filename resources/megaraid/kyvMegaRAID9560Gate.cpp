/*
 * Turns the platform family, the controller's ids, the configuration, the system manufacturer and
 * the adapter's position into one verdict, testing them in that order and stopping at the first
 * that decides.
 */
#include "resources/megaraid/kyvMegaRAID9560Gate.h"

#include "common/kyvConfig.h"
#include "common/kyvUtils.h"
#include "resources/megaraid/kyvIOLoadingHelper.h"

namespace
{
constexpr const char kFirstFamily[] = "3A7EPID07070001";
constexpr const char kMaker[] = "QEL";
} // namespace

bool kyvMegaRAID9560Gate::isGated(std::uint32_t chipsetId, std::uint32_t boardId)
{
    return kyvUtils::getPlatformFamily() == kFirstFamily && kyvIOLoadingHelper::isMegaRAID9560(chipsetId, boardId);
}

kyvMegaRAID9560Gate::Verdict kyvMegaRAID9560Gate::check(std::uint32_t chipsetId, std::uint32_t boardId,
                                                        const std::string& pciLocation)
{
    if (!isGated(chipsetId, boardId))
    {
        return REPORTED;
    }
    if (kyvConfig::getInstance()->isMegaRAID9560LoadingInspectionDisabled())
    {
        return INSPECTION_DISABLED;
    }
    // From here on the controller is a gated 9560. On another maker's system the position is not
    // looked at, so NON_QEL_SYSTEM comes before NOT_COMPLIANT.
    if (kyvUtils::getSystemManufacturer() != kMaker)
    {
        return NON_QEL_SYSTEM;
    }
    if (!kyvIOLoadingHelper::isDeviceAndChassisIOLoadingRulesCompliant(pciLocation))
    {
        return NOT_COMPLIANT;
    }
    return REPORTED;
}
