// The function the storage library calls on its own thread for each event
// of the registration: the event record made from the library's detail,
// the cache part the event names rebuilt, the record handed on.
#include "common/kyvLog.h"
#include "resources/megaraid/kyvSASEventDetail.h"
#include "resources/megaraid/kyvSASLSIEvent.h"
#include "resources/megaraid/kyvStoreLibInterface.h"

#include <exception>
#include <vector>

namespace
{
constexpr std::uint32_t kCodeDriveInserted = 0x005B;
constexpr std::uint32_t kCodeDriveStateChange = 0x0072;

// The cached serial number of the event's drive; a drive that was inserted
// or changed state has its serial-number retries started again, so the
// rebuild that follows reads it anew.
void lookUpDrive(kyvStoreLibInterface& library, const kyvSASEventFields& fields, KYV_SAS_EVENT_DETAIL& event)
{
    std::vector<kyvStoreLibInterface::PD_INFO> drives = library.getPDInventoryForCtrl(event.ctrlId);
    for (const kyvStoreLibInterface::PD_INFO& drive : drives)
    {
        if (drive.deviceId != fields.deviceId)
        {
            continue;
        }
        event.pdSerialNumber = drive.serialNumber;
        if (event.eventCode == kCodeDriveInserted || event.eventCode == kCodeDriveStateChange)
        {
            KYV_LOG_DEBUG(KYV_LSI_EVENT_TAG,
                          "Resetting retry/failure counters on PD inserted/state-change event @ [%d:%d].",
                          static_cast<int>(event.enclIndex), static_cast<int>(event.slotNumber));
            library.resetPDRetryCount(event.ctrlId, fields.deviceId);
        }
        return;
    }
}

void handOn(const _SL_EVENT_DETAIL_T& detail)
{
    kyvSASEventFields fields = kyvDecodeEventDetail(&detail, sizeof(detail));
    KYV_SAS_EVENT_DETAIL& event = fields.detail;
    kyvStoreLibInterface* library = kyvStoreLibInterface::getInstance();

    kyvStoreLibInterface::CTRL_INFO controller = library->getControllerInventory(event.ctrlId);
    event.ctrlSerialNumber =
        controller.ctrlId != KYV_SAS_EVENT_DETAIL::kNoId ? controller.serialNumber : std::string("NotAvailable");
    if (!kyvEventCategoryHandedOn(event.eventLocale))
    {
        return;
    }
    if (event.eventLocale == "PD_EVENT")
    {
        if (fields.argTypeKnown)
        {
            lookUpDrive(*library, fields, event);
        }
        else
        {
            KYV_LOG_INFO(KYV_LSI_EVENT_TAG,
                         "Ignoring LSI MegaRAID PD-locale event argument type: [%d]; Event code: [0x%x]",
                         static_cast<int>(fields.argType), static_cast<unsigned>(event.eventCode));
        }
    }
    else if (event.eventLocale == "LD_EVENT" && !fields.argTypeKnown)
    {
        KYV_LOG_INFO(KYV_LSI_EVENT_TAG, "Ignoring LSI MegaRAID LD-locale event argument type: [%d]; Event code: [0x%x]",
                     static_cast<int>(fields.argType), static_cast<unsigned>(event.eventCode));
    }
    KYV_LOG_INFO(KYV_LSI_EVENT_TAG, "[Msg # 0x%04x] %s", static_cast<unsigned>(event.eventCode),
                 event.description.c_str());
    library->cacheBuild(event.eventLocale);
    kyvSASEventFunc receiver = kyvSASLSIEvent::_kyvSASFunc.load();
    if (receiver != nullptr)
    {
        receiver(&event);
    }
}
} // namespace

std::uint32_t AENCallBack(_SL_EVENT_DETAIL_T* detail)
{
    if (detail == nullptr)
    {
        KYV_LOG_ERROR(KYV_LSI_EVENT_TAG, "Event callback called without an event detail; nothing handled.");
        return 0;
    }
    kyvRemoveLockEx& removeLock = kyvSASLSIEvent::epRemoveLock;
    const bool entered = removeLock.acquire();
    const std::uint32_t status = detail->status;
    if (!entered || status != 0)
    {
        removeLock.release();
        return status;
    }
    // Nothing may leave for the library's thread: an exception there ends
    // the process, and the remove lock must be given back in any case.
    try
    {
        handOn(*detail);
    }
    catch (const std::exception& error)
    {
        KYV_LOG_ERROR(KYV_LSI_EVENT_TAG, "Event 0x%04x of controller [%u] not handled: %s",
                      static_cast<unsigned>(detail->firmwareEvent.code), static_cast<unsigned>(detail->ctrlId),
                      error.what());
    }
    catch (...)
    {
        KYV_LOG_ERROR(KYV_LSI_EVENT_TAG, "Event 0x%04x of controller [%u] not handled: unknown exception",
                      static_cast<unsigned>(detail->firmwareEvent.code), static_cast<unsigned>(detail->ctrlId));
    }
    removeLock.release();
    return status;
}
