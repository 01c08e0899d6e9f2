#pragma once

#include "common/kyvCommonDefs.h"
#include "resources/megaraid/kyvSASLSIEvent.h"
#include "resources/megaraid/kyvStoreLibInterface.h"
#include "resources/storage/kyvStorageController.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

// Log tag of the MegaRAID controller.
constexpr const char* KYV_STOR_MR_TAG = "STOR_MR";

// One MegaRAID controller behind the RAID storage library, named by its
// serial number and addressed by the library's controller id. The factory
// creates it; the storage manager and the event dispatch share it through
// references.
//
// Locks, in the order they may nest (never take an earlier one while
// holding a later one):
//   1. the remove lock of the event registration (kyvSASLSIEvent::
//      epRemoveLock), held by every callback from entry to return;
//   2. the factory lock (the MegaRAID factory's list), held only for the
//      list itself: no controller is retired and no registration withdrawn
//      under it;
//   3. the controller mutex, held by discovery, enableEvents and the whole
//      event analysis, the RMC event included;
//   4. under it the storage manager's loop mutex, the storage-library cache
//      lock and the I/O-loading table's mutex.
// releaseAndWait (inside UnregisterForAEN, which the factory's retirement
// and enableEvents reach) waits for callbacks that may want locks 2 to 4,
// so it runs with none of them held.
class kyvMegaRAIDController : public kyvStorageController
{
public:
    // Family bit of every MegaRAID controller.
    static constexpr std::uint8_t kFamilyFlags = 2;

    kyvMegaRAIDController();
    ~kyvMegaRAIDController() override;

    // Rebuilds the whole library cache, then refreshes this controller's
    // record from it and copies the record into `out`; -1 when the library
    // cannot be used.
    int discoverInventory(kyvStorageControllerInfo& out) override;
    // Events on, and the class-wide registration of handleEvent once the
    // library is loaded, made again when it does not cover the controllers
    // the library lists, one attempt per storage build (isAENAttemptDue);
    // true. The caller holds no lock of the order below.
    bool enableEvents() override;
    // Whether the class-wide registration stands.
    bool isEventsEnabled() override;
    bool disableEvents() override;
    // Status changes arrive as library events, so there is nothing to poll.
    void poll() override;
    // Retires the controller: events off, marked removed, the list's
    // reference dropped (the object may be gone on return). The caller
    // holds no factory lock; withdrawing the registration is the factory's
    // call (retireEventRegistration) once its list is empty.
    void processDeviceRemoval() override;
    void processDeviceAddition(IkyvStorageController* previous) override;
    // Drive state comes from the library cache; 0.
    int discoverPhysicalDiskStatus(kyvDiskInfo& disk) override;

    virtual std::string getDeviceName() const;
    virtual void setDeviceName(std::string name);
    virtual bool getDeviceDetected() const;
    virtual void setDeviceDetected(bool detected);

    // The library's id of the controller, the key of every cache lookup.
    std::uint32_t getCtrlId() const { return ctrlId; }
    void setCtrlId(std::uint32_t id) { ctrlId = id; }

    // A health code of the library caches (1 OK, 2 Warning, 3 Unknown,
    // 4 Critical) as the inventory reports it.
    static KYV_RESOURCE_HEALTH getHealthEnum(int code);

    // Receiver of the library events of the registration.
    static void handleEvent(KYV_SAS_EVENT_DETAIL* detail);
    // Withdraws the class-wide registration when it stands; for the factory
    // once no MegaRAID controller remains, with no lock held.
    static void retireEventRegistration();

    // Shared by all MegaRAID controllers, written from the manager's and
    // the library's threads under different controllers' locks.
    static std::atomic<std::uint32_t> totalLSICtrls;
    static std::atomic<bool> isAENRegistered;
    // A registration may be attempted: set by each factory pass, cleared by
    // the attempt, so a build makes at most one.
    static std::atomic<bool> isAENAttemptDue;
    static std::atomic<bool> isLSILibLoaded;

    // Drives and volumes from the library's caches. On the first platform
    // family a MegaRAID 9560 that fails the I/O-loading inspection reports
    // none, with one warning per controller for both together.
    // The present drives (missing placeholders stay in the controller's
    // list only); always 0.
    int discoverPhysicalDiskInventory(std::vector<kyvDiskInfo>& out) override;
    // The present volumes, each with its consistency-check states; always 0.
    int discoverLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out) override;
    // One drive record from one drive-cache entry, all but the event status;
    // the caller holds the controller lock.
    void discoverPhysicalDiskAttributes(kyvDiskInfo& drive, kyvStoreLibInterface::PD_INFO& entry);
    // Appends a copy of the current record of each member drive, in member
    // order; a member not in the drive list adds nothing. The caller holds
    // the controller lock.
    void getPhyDiskListForLD(kyvLogicalDiskInfo& volume, std::vector<kyvDiskInfo>& drives);

protected:
    // The record's identity, model and place from the library's entry.
    void updateRecord(const kyvStoreLibInterface::CTRL_INFO& entry);
    // Whether the 9560 gate withholds the controller's drives ("PD") or
    // volumes ("LD"), with the lines of each way; the warning of a failed
    // inspection is given once per controller for both.
    bool inventoryWithheld(const char* kind, const char* chassis);
    // A new record's event status: the previous discovery's record's when
    // there is one, else its own state and health.
    static void carryEventStatus(kyvStatusInfo& record, const kyvStatusInfo* previous);
    // Appends the records of `list` that are no missing placeholders.
    template <class T> static void copyPresent(const std::vector<T>& list, std::vector<T>& out)
    {
        for (const T& record : list)
        {
            if (!record.getDeviceMissing())
            {
                out.push_back(record);
            }
        }
    }

public:
    // Event texts, the status comparison and the event analysis.
    using kyvStorageController::generateEventOnStatusChange;
    // "[Msg # 0x....] description. Please refer to ..."; the second form puts
    // ". extra" after the description, the third ", (extra)" when not empty.
    std::string getAddEventInfo(KYV_SAS_EVENT_DETAIL* detail);
    std::string getAddEventInfo(KYV_SAS_EVENT_DETAIL* detail, std::string& extra);
    std::string getAddEventInfoWithOptionalDetail(KYV_SAS_EVENT_DETAIL* detail, std::string& extra);
    // Drive event 538 or 540, volume event 681 or 683, when the two records
    // of one drive or volume differ so; true when raised.
    bool generateEventOnStatusChange(kyvDiskInfo* current, kyvDiskInfo* previous);
    bool generateEventOnStatusChange(kyvLogicalDiskInfo* current, kyvLogicalDiskInfo* previous);
    // At most one RMC event for a library event routed to this controller,
    // under the controller mutex for the whole analysis and delivery.
    void analyzeAndGenerateEvent(KYV_SAS_EVENT_DETAIL* event);

private:
    // The rule sets of the analysis, each with the controller mutex held.
    void analyzePhysicalDiskEvent(KYV_SAS_EVENT_DETAIL* event);
    void analyzeLogicalDiskEvent(KYV_SAS_EVENT_DETAIL* event);
    void analyzeControllerEvent(KYV_SAS_EVENT_DETAIL* event, bool forwardAll);
    void analyzeBatteryEvent(KYV_SAS_EVENT_DETAIL* event);
    // The controller record, with the event's text, as an RMC event.
    void emitControllerEvent(int eventId, bool isServiceEvent, KYV_SAS_EVENT_DETAIL* event);

protected:
    std::string deviceName;
    bool deviceDetected = false;
    std::uint32_t ctrlId = 0;
    // The once-per-controller warnings on an unknown bay and on a 9560
    // failing the I/O-loading rules were given.
    bool bayWarningGiven = false;
    bool loadingWarningGiven = false;
};

// "0x" and the value in lower-case hexadecimal, at least four digits; a
// negative value as its 32-bit two's complement.
template <typename T> std::string int_to_hex(T value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04x", static_cast<unsigned>(static_cast<std::uint32_t>(value)));
    return text;
}
