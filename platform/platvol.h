/*
** Drives and volumes in Win32 form, answered from what Linux has.
**
** Linux has no drive letters: GetLogicalDrives reports none, and a name
** like "C:\\" is an ordinary relative path, which does not exist. Any
** existing directory stands for the root of the file system it lies on:
** GetDriveType and GetVolumeInformationW describe that file system
** (statfs and the mount table). Volume labels belong to block devices,
** not to paths: the label reads empty and SetVolumeLabel fails with
** ERROR_NOT_SUPPORTED.
*/
#pragma once

#include "platform/wintypes.h"

enum : UINT {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

enum : DWORD {
    FILE_CASE_SENSITIVE_SEARCH = 0x00000001,
    FILE_CASE_PRESERVED_NAMES = 0x00000002,
    FILE_READ_ONLY_VOLUME = 0x00080000,
};

/* root null: the current directory. A name that is not an existing
** directory gives DRIVE_NO_ROOT_DIR. */
UINT GetDriveTypeA(LPCSTR root);
UINT GetDriveTypeW(LPCWSTR root);

/* 0, with the last error ERROR_SUCCESS: there are no drives. */
DWORD GetLogicalDrives();

/* Volume name "" (no label), serial number from the file-system id, maximum
** name length, case-sensitivity and read-only flags, and the file-system
** type of the mount table ("ext4", "tmpfs" ...). A buffer too small for its
** name fails with ERROR_BAD_LENGTH. */
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                           DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPWSTR fileSystemName,
                           DWORD fileSystemNameSize);

BOOL SetVolumeLabelA(LPCSTR root, LPCSTR volumeName);
BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR volumeName);
