#pragma once

// Suffixes of the attribute files of a SCSI host, each appended to the
// host's class directory ("/sys/class/scsi_host/hostN"); shared by the
// generic controller and its factory. Rows by their fixed index.
enum SYSFS_ATTR_INDEX
{
    SYSFS_ATTR_DEVICE = 0,
    SYSFS_ATTR_VENDOR = 1,
    SYSFS_ATTR_SUBSYSTEM_DEVICE = 2,
    SYSFS_ATTR_SUBSYSTEM_VENDOR = 3,
    SYSFS_ATTR_BOARD_TRACER = 4,
    SYSFS_ATTR_UNIQUE_ID = 5,
    SYSFS_ATTR_VERSION_FW = 6,
    SYSFS_ATTR_VERSION_BIOS = 7,
    SYSFS_ATTR_MODEL = 8,
    SYSFS_ATTR_STATE = 9,
    SYSFS_ATTR_PROC_NAME = 10,
    SYSFS_ATTR_FIRMWARE_REVISION = 11,
    SYSFS_ATTR_FAR_SUBSYSTEM_DEVICE = 12,
    SYSFS_ATTR_FAR_SUBSYSTEM_VENDOR = 13,
    SYSFS_ATTR_FAR_VENDOR = 14,
    SYSFS_ATTR_FAR_DEVICE = 15,
    SYSFS_ATTR_COUNT = 16,
};

extern const char* const sysfs_attr[SYSFS_ATTR_COUNT];
