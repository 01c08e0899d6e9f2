#pragma once

#include "common/kyvMutexLocker.h"
#include "resources/storage/IkyvStorageController.h"
#include "resources/storage/kyvDiskInfo.h"
#include "resources/storage/kyvLogicalDiskInfo.h"
#include "resources/storage/kyvStorageControllerInfo.h"
#include "resources/storage/kyvStorageEnclosureInfo.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Log tag of the controller framework and the generic controller.
constexpr const char* KYV_STOR_CTLR_TAG = "STOR_CTLR";

// Which text a controller status carries with its next event.
enum STORAGE_EVENT_INFO_TYPE
{
    STORAGE_EVENT_INFO_NONE = 0,
    // Every port online.
    STORAGE_EVENT_INFO_ONLINE = 1,
    // Degraded, or some ports in recovery.
    STORAGE_EVENT_INFO_DEGRADED = 2,
    // Ports offline, going away or in recovery for 60 seconds or more.
    STORAGE_EVENT_INFO_PORTS_LOST = 3,
};

// One storage controller: a PCI function seen as one SCSI host per port. It
// keeps the current inventory of the controller and of its drives, volumes
// and enclosures, the copies last compared for events, and the event
// switches; controllerMutex guards all of them. The MegaRAID and the chipset
// SATA RAID controllers derive from it and replace some of its operations.
class kyvStorageController : public IkyvStorageController
{
public:
    // Switches of eventFlags.
    static constexpr std::uint32_t EVENT_FLAG_NO_PORT_WATCH = 1;
    static constexpr std::uint32_t EVENT_FLAG_NO_DRIVE_WATCH = 2;
    static constexpr std::uint32_t EVENT_FLAG_ENABLED = 4;

    kyvStorageController() = default;
    ~kyvStorageController() override = default;

    // The generic claim routine of the controller class registry: true and
    // a new object in `out` when the ids name a listed model (true without
    // an object when it cannot be allocated), false and null otherwise.
    static bool claimDevice(unsigned pciId, unsigned subsysId, std::string& pciLocation, bool firstDiscoveryPass,
                            kyvStorageController** out);

    int discoverInventory(kyvStorageControllerInfo& out) override;
    int discoverPhysicalDiskInventory(std::vector<kyvDiskInfo>& out) override;
    int discoverLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out) override;
    int discoverStorageEnclosureInventory(std::vector<kyvStorageEnclosureInfo>& out) override;
    bool isMatchingController(unsigned chipsetId, unsigned boardId, char* pciAddress, char* unused) override;
    // Sets switch 4; a controller that appeared after start-up announces
    // itself and its drives against an offline baseline.
    bool enableEvents() override;
    // The generic controller can always raise events.
    bool isEventsEnabled() override;
    bool disableEvents() override;
    void poll() override;
    void processDeviceRemoval() override;
    void processDeviceAddition(IkyvStorageController* previous) override;

    // Identity and port paths; no lock. An index at or beyond the port list
    // gives an empty path, and a set or delete there changes nothing.
    virtual unsigned getChipsetID() { return chipsetID; }
    virtual unsigned getBoardID() { return boardID; }
    virtual std::string getPciLocation() { return pciLocation; }
    virtual std::vector<std::string> getPortVector() { return portList; }
    virtual std::string getPort(unsigned index);
    virtual void setPort(unsigned index, std::string& path);
    virtual void addPort(std::string& path) { portList.push_back(path); }
    virtual void clearPortList() { portList.clear(); }
    virtual unsigned getPortListSize() { return static_cast<unsigned>(portList.size()); }
    virtual void deletePort(unsigned index);
    virtual unsigned char getFamilyFlags() { return familyFlags; }
    virtual bool getNewDevice() { return newDevice; }
    virtual void setNewDevice(bool value) { newDevice = value; }
    virtual bool getFoundOnFirstDiscoveryPass() { return foundOnFirstDiscoveryPass; }

    // Copies of the current inventory, placeholders included, each taken
    // under controllerMutex; a removed controller still hands them out.
    virtual void getInventory(kyvStorageControllerInfo& out);
    virtual kyvStorageControllerInfo getInventory();
    virtual void getPhysicalDrivesInventory(std::vector<kyvDiskInfo>& out);
    virtual std::vector<kyvDiskInfo> getPhysicalDrivesInventory();
    virtual void getLogicalDiskInventory(std::vector<kyvLogicalDiskInfo>& out);
    virtual std::vector<kyvLogicalDiskInfo> getLogicalDiskInventory();
    virtual void getStorageEnclosureInventory(std::vector<kyvStorageEnclosureInfo>& out);
    virtual std::vector<kyvStorageEnclosureInfo> getStorageEnclosureInventory();

    // SCSI host and ATA port numbers of a port, -1 when not known.
    virtual int getHostNumberForControllerPort(unsigned index);
    virtual int getATADeviceNumberForControllerPort(unsigned index);
    // Heap texts the caller frees, or null.
    virtual char* discoverFirmwareVersion();
    virtual char* discoverSerialNumber();
    virtual void discoverManufacturer(std::string& manufacturer);
    // Sets the port's State, Health and LastRecoveryTimestamp; 0.
    virtual int discoverControllerPortStatus(kyvStorageControllerPortInfo& port);
    // Writes the bay number into Slot; 0, or -1 when there is none.
    virtual int discoverPhysicalDiskSlotNumber(kyvDiskInfo& disk);
    virtual void discoverPhysicalDiskManufacturer(kyvDiskInfo disk, std::string& manufacturer);
    // Refreshes the drive's State, Health and EventInfoString; 0.
    virtual int discoverPhysicalDiskStatus(kyvDiskInfo& disk);
    // False rejects a discovered drive.
    virtual bool validatePhysicalDisk(kyvDiskInfo& disk);
    // The controller's State, Health and EventInfoString from its ports;
    // always 0. Called with controllerMutex held.
    virtual int computeControllerStatus();
    virtual std::string formatControllerEventInfoString(STORAGE_EVENT_INFO_TYPE type);
    // Device-name map of the volumes; the generic controller fills nothing.
    virtual void populateDeviceNameMap();
    virtual std::string getLogicalDeviceName(std::string durableName);
    // Pair this cycle's drives and volumes with the last cycle's; called
    // with controllerMutex held, after the caller copied the current list
    // into the last-evented one and refilled the current one.
    virtual void synchronizePhysicalDrivesInventory();
    virtual void synchronizeLogicalDiskInventory();

    // The model's number of ports; 0: no fixed count.
    unsigned getMaxSupportedControllerPorts();
    // Controller event 397 or 398 when the health changed; true when raised.
    bool generateEventOnStatusChange();
    // Drive event 538, 539 or 540 when the state changed; true when raised.
    bool generateEventOnStatusChange(kyvDiskInfo* current, kyvDiskInfo* previous);

protected:
    // Whether the switches let controller (mask 5) or drive (mask 6) events through.
    bool controllerEventsOn() const { return (eventFlags & 5u) == EVENT_FLAG_ENABLED; }
    bool driveEventsOn() const { return (eventFlags & 6u) == EVENT_FLAG_ENABLED; }
    // A copy of one of the guarded members, taken under controllerMutex.
    template <class T> T lockedCopy(const T& member)
    {
        kyvMutexLocker<std::recursive_mutex> lock(controllerMutex);
        return member;
    }

    std::uint32_t chipsetID = 0;
    std::uint32_t boardID = 0;
    std::string pciLocation;
    std::vector<std::string> portList;
    std::uint8_t familyFlags = 0;
    bool newDevice = true;
    bool foundOnFirstDiscoveryPass = false;
    kyvStorageControllerInfo controllerInventory;
    std::vector<kyvDiskInfo> physicalDrives;
    std::vector<kyvLogicalDiskInfo> logicalDisks;
    std::vector<kyvStorageEnclosureInfo> storageEnclosures;
    std::map<std::string, std::string> deviceNameMap;
    std::uint32_t eventFlags = 0;
    kyvStorageControllerInfo lastEventedControllerInventory;
    std::vector<kyvDiskInfo> lastEventedPhysicalDrives;
    std::vector<kyvLogicalDiskInfo> lastEventedLogicalDisks;
    std::vector<kyvStorageEnclosureInfo> lastEventedStorageEnclosures;
    std::recursive_mutex controllerMutex;
    // -1 none yet, 0 the last controller event was 397, 1 it was 398.
    int lastControllerEvent = -1;
};

using kyvControllerLock = kyvMutexLocker<std::recursive_mutex>;

// Whether a drive or controller location names a place: neither empty nor
// "FFFFFFFFFFFFFFFF"; and whether a drive slot is known (not "-1").
bool kyvStorageLocationUsable(const std::string& location);
bool kyvStorageSlotUsable(const std::string& slot);
// The status text of a controller of `ports` ports (at least 1) that lost
// some: "At least N - 1 of N ports of <controller> have gone offline ...".
std::string kyvPortsLostText(const char* controller, std::size_t ports);

// Whether `reference` names the place of `candidate`: the same location when
// the reference's is usable, else the same slot when the reference's is
// usable. Only the reference is tested for usability.
bool kyvStorageSamePlace(const kyvDiskInfo& reference, const kyvDiskInfo& candidate);
