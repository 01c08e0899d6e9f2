/*
 * Moves data in and out of one host description. The text setters take their argument by value and
 * move it in, so passing a temporary costs no copy, while the text getters return copies that
 * later changes do not affect. Memory and address data sit in two nested objects, filled by
 * forwarding and handed out by reference. No method takes a lock, so an instance shared between
 * threads needs locking by its users.
 */
#include "resources/host/kyvHostOSInfo.h"

#include <utility>

void kyvHostOSInfo::setHostName(std::string value)
{
    HostName = std::move(value);
}

std::string kyvHostOSInfo::getHostName() const
{
    return HostName;
}

void kyvHostOSInfo::setOSName(std::string value)
{
    OSName = std::move(value);
}

std::string kyvHostOSInfo::getOSName() const
{
    return OSName;
}

void kyvHostOSInfo::setOSVersion(std::string value)
{
    OSVersion = std::move(value);
}

std::string kyvHostOSInfo::getOSVersion() const
{
    return OSVersion;
}

void kyvHostOSInfo::setOSDescription(std::string value)
{
    OSDescription = std::move(value);
}

std::string kyvHostOSInfo::getOSDescription() const
{
    return OSDescription;
}

void kyvHostOSInfo::setOSType(int value)
{
    OSType = value;
}

int kyvHostOSInfo::getOSType() const
{
    return OSType;
}

void kyvHostOSInfo::setCrashKernelMemBytes(long value)
{
    CrashKernelMemBytes = value;
}

long kyvHostOSInfo::getCrashKernelMemBytes() const
{
    return CrashKernelMemBytes;
}

void kyvHostOSInfo::setKernelCmdLine(std::string value)
{
    KernelCmdLine = std::move(value);
}

std::string kyvHostOSInfo::getKernelCmdLine() const
{
    return KernelCmdLine;
}

void kyvHostOSInfo::setCrashKernelCmd(std::string value)
{
    CrashKernelCmd = std::move(value);
}

std::string kyvHostOSInfo::getCrashKernelCmd() const
{
    return CrashKernelCmd;
}

void kyvHostOSInfo::setCrashkernelLoaded(std::string value)
{
    CrashkernelLoaded = std::move(value);
}

std::string kyvHostOSInfo::getCrashkernelLoaded() const
{
    return CrashkernelLoaded;
}

void kyvHostOSInfo::setKDumpSvcsEnabled(std::string value)
{
    KDumpSvcsEnabled = std::move(value);
}

std::string kyvHostOSInfo::getKDumpSvcsEnabled() const
{
    return KDumpSvcsEnabled;
}

void kyvHostOSInfo::setKDumpSvcsStatus(std::string value)
{
    KDumpSvcsStatus = std::move(value);
}

std::string kyvHostOSInfo::getKDumpSvcsStatus() const
{
    return KDumpSvcsStatus;
}

void kyvHostOSInfo::setListOfSoftwaresInstalled(std::string value)
{
    ListOfSoftwaresInstalled = std::move(value);
}

std::string kyvHostOSInfo::getListOfSoftwaresInstalled() const
{
    return ListOfSoftwaresInstalled;
}

void kyvHostOSInfo::setKyvSwVersion(std::string value)
{
    KyvSwVersion = std::move(value);
}

std::string kyvHostOSInfo::getKyvSwVersion() const
{
    return KyvSwVersion;
}

void kyvHostOSInfo::setTelemetrySchemaVersion(std::string value)
{
    TelemetrySchemaVersion = std::move(value);
}

std::string kyvHostOSInfo::getTelemetrySchemaVersion() const
{
    return TelemetrySchemaVersion;
}

// The order is total, then free: 64.0 and 12.5 store 64 GiB in all with 12.5 GiB free. Both are
// doubles, so swapped arguments would compile without complaint.
void kyvHostOSInfo::setOSMemorySummary(double total, double freeMemory)
{
    OSMemorySummary.setTotalSystemMemGiB(total);
    OSMemorySummary.setTotalFreeSystemMemGiB(freeMemory);
}

// Returns the member itself, so a change made through the reference changes this object.
kyvHostMemorySummary& kyvHostOSInfo::getOSMemorySummary()
{
    return OSMemorySummary;
}

// Chosen for const objects; it allows reading the figures without copying them and without
// changing them.
const kyvHostMemorySummary& kyvHostOSInfo::getOSMemorySummary() const
{
    return OSMemorySummary;
}

// The caller's list is only read: it is copied into the nested object and replaces the earlier
// list as a whole, so an empty list clears it.
void kyvHostOSInfo::setIPv4Addresses(std::vector<std::string>& addresses)
{
    IPv4Addresses.setIPv4Address(addresses);
}

kyvHostIPv4Addresses& kyvHostOSInfo::getIPv4Addresses()
{
    return IPv4Addresses;
}

const kyvHostIPv4Addresses& kyvHostOSInfo::getIPv4Addresses() const
{
    return IPv4Addresses;
}
