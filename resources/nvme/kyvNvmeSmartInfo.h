#pragma once

#include "common/kyvCommonDefs.h"

#include <array>
#include <string>

// The health view of one NVMe device from its SMART log: the five
// critical-warning flags (their bit in the log's critical-warning field
// noted), two counters, and the state and health derived from the flags.
// A plain value, copied between the NVMe parts.
struct kyvNvmeSmartInfo
{
    std::string serialNumber;
    bool availableSpareBelowThreshold = false; // 0x1
    bool temperatureWarning = false;           // 0x2
    bool reliabilityDegraded = false;          // 0x4
    bool readOnlyMode = false;                 // 0x8
    bool volatileBackupFailed = false;         // 0x10
    long long powerOnHours = 0;
    long long percentageUsed = 0;
    std::string serialNumberCopy;
    KYV_RESOURCE_STATE state = KYV_STATE_UNKNOWN;
    KYV_RESOURCE_HEALTH health = KYV_HEALTH_UNKNOWN;
};

// The SMART values read, by field number: the five flags in the record's
// order, then the percentage used and the power-on hours.
enum KYV_NVME_SMART_FIELD : int
{
    KYV_SMART_AVAILABLE_SPARE_BELOW_THRESHOLD = 0,
    KYV_SMART_TEMPERATURE_WARNING = 1,
    KYV_SMART_RELIABILITY_DEGRADED = 2,
    KYV_SMART_READ_ONLY_MODE = 3,
    KYV_SMART_VOLATILE_BACKUP_FAILED = 4,
    KYV_SMART_PERCENTAGE_USED = 5,
    KYV_SMART_POWER_ON_HOURS = 6,
};
constexpr std::array<int, 7> smartLogFields = {0, 1, 2, 3, 4, 5, 6};
