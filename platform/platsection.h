/*
** Win32 sections and views over POSIX shared memory and mmap.
**
** A paging-file section (file handle INVALID_HANDLE_VALUE) is a POSIX
** shared-memory object: "Global\name" and "Local\name" become "/name" for
** shm_open, created with mode 0600 and O_EXCL, so a name another process
** made first is opened, never replaced (ERROR_ALREADY_EXISTS, as Windows
** reports it). An unnamed one is an anonymous memory file. A section over a
** file keeps its own descriptor, so it outlives the file handle. Nothing
** removes a name when its last handle closes (Linux keeps it until
** platDeleteSection); sections over files take no name here.
**
** Views are mmap regions; the process-wide view table lets UnmapViewOfFile
** and FlushViewOfFile work from an address alone. Offsets must be multiples
** of the allocation granularity (the page size here).
*/
#pragma once

#include <cstdint>

#include "platform/plathandle.h"
#include "platform/wintypes.h"

enum : DWORD {
    PAGE_READONLY = 0x02,
    PAGE_READWRITE = 0x04,
    PAGE_WRITECOPY = 0x08,
    FILE_MAP_COPY = 0x0001,
    FILE_MAP_WRITE = 0x0002,
    FILE_MAP_READ = 0x0004,
    FILE_MAP_ALL_ACCESS = 0x000F001Fu,
    ERROR_INVALID_ADDRESS = 487,
    ERROR_MAPPED_ALIGNMENT = 1132,
};

/* maximumSize 0 over a file: the file's size (an empty file fails with
** ERROR_FILE_INVALID); beyond the file's end a writable section grows it. A
** paging-file section needs a size. */
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name);
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name);
/* A missing name fails with ERROR_FILE_NOT_FOUND. */
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);
/* bytes 0: to the section's end. A base address is only a hint. */
LPVOID MapViewOfFileEx(HANDLE section, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                       LPVOID baseAddress);
LPVOID MapViewOfFile(HANDLE section, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
/* The base a MapViewOfFile returned. */
BOOL UnmapViewOfFile(LPCVOID base);
/* Any address inside a view; bytes 0: to the view's end. */
BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes);

/* Removes a paging-file section's name (shm_unlink); mapped views and open
** handles stay valid. */
BOOL platDeleteSection(LPCSTR name);
/* The bytes a section holds. */
BOOL platSectionSize(HANDLE section, int64_t *size);
