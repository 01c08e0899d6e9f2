#pragma once

#include "resources/nvme/kyvNvmeInterface.h"

#include <string>
#include <vector>

// The NVMe adapters as the ESXi tools describe them: every fact comes from
// one "esxcli" command run through the shell, nothing is kept between
// calls. Adapter and namespace names from the tools' output go into command
// lines only shell-quoted, after the safe-name check.
class kyvNvmeVmwareInterface : public kyvNvmeInterface
{
public:
    // The one instance, built at the first call.
    static kyvNvmeVmwareInterface* getInstance();

    // The names of "esxcli nvme device list", without their line end; a name
    // that fails the safe-name check is left out with one log line.
    void populateNvmeInstances(std::vector<std::string>& names) override;
    // The same, answering whether the listing ran and ended with status 0.
    bool listNvmeInstances(std::vector<std::string>& names);
    // Serial and model number, firmware revision, PCI address and placement,
    // manufacturer and detected capacity; what cannot be found stays empty.
    void fetchNvmeProperties(std::string deviceName, INvmeDevice& device) override;
    void getNvmeSmartLogInfo(std::string deviceName, kyvNvmeSmartInfo& info) override;
    // The same, answering whether the SMART command printed a line; when it
    // printed none, `info` is that of an empty log. The serial number comes
    // from the adapter's own answer and may be empty either way.
    bool readNvmeSmartLog(std::string deviceName, kyvNvmeSmartInfo& info);

    // Values of the adapter's field text ("esxcli nvme device get -A NAME");
    // each logs a debug line when it finds nothing.
    void getNvmeSerialNumber(std::string deviceName, std::string fieldText, std::string& serialNumber);
    void getNvmeModelNumber(std::string deviceName, std::string fieldText, std::string& modelNumber);
    void getNvmeFirmwareVersion(std::string deviceName, std::string fieldText, std::string& firmwareVersion);
    void getNvmeSubSystemvendorID(std::string deviceName, std::string fieldText, std::string& subsystemVendorId);
    // The first "Address" of the PCI list's 20 lines above and including the
    // one that names the adapter.
    void getNvmePCIAddress(std::string deviceName, std::string& pciAddress);
    // "PCI " + address + " " + GeoID (empty when none), slot -1, and the
    // location of the I/O slot at the address.
    void getNvmePCIeProperties(std::string pciAddress, std::string& pciDescription, int& slot,
                               std::string& physicalLocation);
    void getNvmeManufacturer(std::string pciAddress, std::string subsystemVendorId, std::string& manufacturer);

    // Adds the bytes of every namespace of the adapter to the counter.
    void getNvmeCapacityBytesDetected(std::string deviceName, long long& capacityBytesDetected);
    // Appends the device names of the adapter's namespaces; returns the
    // number of namespace rows seen.
    int getNamespaceListsForThisDevice(std::string deviceName, std::vector<std::string>& namespaces);
    // The words of the capacity listing's lines that hold the namespace name;
    // empty for a name that fails the safe-name check.
    std::vector<std::string> fetchNamespaceAttributes(std::string namespaceName);

    // The record from the seven raw SMART values and the adapter's serial
    // number, which it reads with one more command.
    void setSmartInfo(std::string deviceName, std::vector<std::string> values, kyvNvmeSmartInfo& info);
};
