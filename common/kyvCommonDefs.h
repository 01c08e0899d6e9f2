#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Definitions every part of the system shares: the version texts, the
// resource types, component state and health, PCI vendor names and the
// I/O-loading rule book of MegaRAID 9560 adapters. All of it is built
// before main runs and never changes afterwards, so it is read without a
// lock.

// Resource types; 0 to 4 have resource managers and serve as their type ids.
enum MODULE_NAME
{
    KYV_FIBRE_CHANNEL_DEVICES = 0,
    KYV_HOST_OS_INFO = 1,
    KYV_STORAGE_CONTROLLERS = 2,
    KYV_ETHERNET_DEVICES = 3,
    KYV_NVME_CONTROLLERS = 4,
    KYV_GPU_DEVICES = 5,
    KYV_INFINIBAND_DEVICES = 6,
    KYV_TRUSTED_PLATFORM_MODULE = 7,
    KYV_PROCESSOR_TELEMETRY = 100,
    KYV_MEMORY_TELEMETRY = 101,
    KYV_NETWORK_TELEMETRY = 102,
    KYV_STORAGE_TELEMETRY = 103,
    KYV_FILE_SERVICE_TELEMETRY = 104,
    KYV_NUMASTAT_TELEMETRY = 105,
    KYV_NVDIMM_TELEMETRY = 106,
};

// Each source file that includes this header has its own copy of these,
// built by its own load-time step; all copies are equal.
static const std::string KYV_VERSION = "3.5.1.2";
static const std::string KYV_VERSION_LOG = "Version-" + KYV_VERSION;
static const std::map<MODULE_NAME, const char*> KYV_MODULE_NAME_MAP = {
    {KYV_FIBRE_CHANNEL_DEVICES, "FibreChannelDevices"},
    {KYV_HOST_OS_INFO, "HostOSInfo"},
    {KYV_STORAGE_CONTROLLERS, "StorageControllers"},
    {KYV_ETHERNET_DEVICES, "EthernetDevices"},
    {KYV_NVME_CONTROLLERS, "NVMeControllers"},
    {KYV_GPU_DEVICES, "GPUDevices"},
    {KYV_INFINIBAND_DEVICES, "InfiniBandDevices"},
    {KYV_TRUSTED_PLATFORM_MODULE, "TrustedPlatformModule"},
    {KYV_PROCESSOR_TELEMETRY, "ProcessorTelemetry"},
    {KYV_MEMORY_TELEMETRY, "MemoryTelemetry"},
    {KYV_NETWORK_TELEMETRY, "NetworkTelemetry"},
    {KYV_STORAGE_TELEMETRY, "StorageTelemetry"},
    {KYV_FILE_SERVICE_TELEMETRY, "FileServiceTelemetry"},
    {KYV_NUMASTAT_TELEMETRY, "NumastatTelemetry"},
    {KYV_NVDIMM_TELEMETRY, "NvdimmTelemetry"},
};

// Component state, one byte in the records; its name is
// kyvResourceStateName(state).
enum KYV_RESOURCE_STATE : std::uint8_t
{
    KYV_STATE_UNKNOWN = 0,
    KYV_STATE_BYPASSED,
    KYV_STATE_CANCEL,
    KYV_STATE_CANCEL_RECOVERY,
    KYV_STATE_CREATED,
    KYV_STATE_DEGRADED,
    KYV_STATE_DELETED,
    KYV_STATE_DELETED_RECOVERY,
    KYV_STATE_DIAGNOSTIC_MODE,
    KYV_STATE_DOWN,
    KYV_STATE_ERROR,
    KYV_STATE_FAILED,
    KYV_STATE_LINKDOWN,
    KYV_STATE_LOOPBACK,
    KYV_STATE_OFFLINE,
    KYV_STATE_ONLINE,
    KYV_STATE_OPTIMAL,
    KYV_STATE_OTHER,
    KYV_STATE_PARTIALLY_DEGRADED,
    KYV_STATE_PREDICTIVE_FAILURE,
    KYV_STATE_REBUILD,
    KYV_STATE_RECOVERING,
    KYV_STATE_RECOVERY,
    KYV_STATE_RUNNING,
    KYV_STATE_UNCONFIGURED_BAD,
};
constexpr std::size_t KYV_RESOURCE_STATE_COUNT = 25;
extern const char* const kyvResourceStateMap[KYV_RESOURCE_STATE_COUNT];

// Component health, one byte; its name is kyvResourceHealthName(health).
enum KYV_RESOURCE_HEALTH : std::uint8_t
{
    KYV_HEALTH_UNKNOWN = 0,
    KYV_HEALTH_CRITICAL,
    KYV_HEALTH_OK,
    KYV_HEALTH_WARNING,
};
constexpr std::size_t KYV_RESOURCE_HEALTH_COUNT = 4;
extern const char* const kyvResourceHealthMap[KYV_RESOURCE_HEALTH_COUNT];

// The names of a state and of a health byte. A record's byte is set from
// device and library answers, so a value beyond its table gives "Unknown"
// instead of a read beyond the table.
const char* kyvResourceStateName(unsigned int state);
const char* kyvResourceHealthName(unsigned int health);
// The state whose name equals the text without regard to letter case, the
// first in table order; Unknown when none does.
KYV_RESOURCE_STATE kyvResourceStateOfText(const char* text);

// PCI vendor id (four lower-case hexadecimal digits, no "0x") to the
// vendor's name, from the public PCI ID list. Lookups use the key unchanged.
extern const std::map<std::string, std::string> kyvPCIVendorsMap;

// One required MegaRAID 9560 adapter position of an I/O-loading rule.
struct _KYV_IO_LOADING_SUB_RULE
{
    std::uint32_t vendorDeviceId; // device id << 16 | vendor id
    std::uint32_t subsystemId;    // subsystem device id << 16 | subsystem vendor id
    std::string pcieSlot;         // chassis PCIe slot, two digits
    int storageEnclosureBoxNumber;
    int driveBayOffset;
};

// One permitted way of fitting the adapters into a chassis.
struct _KYV_IO_LOADING_RULE
{
    std::string ruleName;
    std::vector<_KYV_IO_LOADING_SUB_RULE> subRules;
};

// The rules in the order they are tried; the first a chassis satisfies wins.
extern const std::vector<_KYV_IO_LOADING_RULE> QZ_MEGARAID_9560_IO_LOADING_RULEBOOK;
