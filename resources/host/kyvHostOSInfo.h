/*
 * Groups the identity, kernel, crash-dump and version details of a host with its memory and
 * address data in one record. Each text or number has its own setter and getter and does not
 * depend on the others. Memory and addresses are nested objects, reached by reference in const and
 * non-const form. Every member owns its data, so the implicit copy is complete and independent of
 * its source.
 */
#pragma once

#include "resources/host/kyvHostIPv4Addresses.h"
#include "resources/host/kyvHostMemorySummary.h"

#include <string>
#include <vector>

// The host operating system as the inventory reports it: a plain value,
// copied by value. The kernel, crash-dump, installed-software and
// telemetry-schema fields are carried but nothing fills them.
class kyvHostOSInfo
{
public:
    void setHostName(std::string value);
    std::string getHostName() const;
    void setOSName(std::string value);
    std::string getOSName() const;
    void setOSVersion(std::string value);
    std::string getOSVersion() const;
    void setOSDescription(std::string value);
    std::string getOSDescription() const;
    void setOSType(int value);
    int getOSType() const;
    void setCrashKernelMemBytes(long value);
    long getCrashKernelMemBytes() const;
    void setKernelCmdLine(std::string value);
    std::string getKernelCmdLine() const;
    void setCrashKernelCmd(std::string value);
    std::string getCrashKernelCmd() const;
    // Text rather than a flag, as are the two service fields below: unset reads as an empty
    // string, not as false.
    void setCrashkernelLoaded(std::string value);
    std::string getCrashkernelLoaded() const;
    void setKDumpSvcsEnabled(std::string value);
    std::string getKDumpSvcsEnabled() const;
    void setKDumpSvcsStatus(std::string value);
    std::string getKDumpSvcsStatus() const;
    void setListOfSoftwaresInstalled(std::string value);
    std::string getListOfSoftwaresInstalled() const;
    void setKyvSwVersion(std::string value);
    std::string getKyvSwVersion() const;
    void setTelemetrySchemaVersion(std::string value);
    std::string getTelemetrySchemaVersion() const;
    // Total and free memory in GiB.
    void setOSMemorySummary(double total, double freeMemory);
    // The reference is valid only as long as this object lives; copy the summary to keep it
    // longer.
    kyvHostMemorySummary& getOSMemorySummary();
    const kyvHostMemorySummary& getOSMemorySummary() const;
    // Takes a non-const reference, so a temporary list cannot be passed.
    void setIPv4Addresses(std::vector<std::string>& addresses);
    kyvHostIPv4Addresses& getIPv4Addresses();
    const kyvHostIPv4Addresses& getIPv4Addresses() const;

private:
    std::string HostName;
    std::string OSName;
    std::string OSVersion;
    std::string OSDescription;
    // Numbers start at 0, so a stored 0 cannot be told from a value never set.
    int OSType = 0;
    long CrashKernelMemBytes = 0;
    std::string KernelCmdLine;
    std::string CrashKernelCmd;
    std::string CrashkernelLoaded;
    std::string KDumpSvcsEnabled;
    std::string KDumpSvcsStatus;
    std::string ListOfSoftwaresInstalled;
    std::string KyvSwVersion;
    std::string TelemetrySchemaVersion;
    kyvHostMemorySummary OSMemorySummary;
    kyvHostIPv4Addresses IPv4Addresses;
};
