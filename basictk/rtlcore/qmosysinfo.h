/*
** Facts about the machine and the platform's conventions, recorded by the
** run-time core's set-up and read without locks afterwards. Before the first
** set-up the getters give the load-time values (page size 4096, one
** processor, OS version 0.0, a zeroed limit table).
**
** Separators and extensions are Linux's: '/' between path components, ':'
** between entries of a path list, "so" for shared libraries, no extension
** for executables.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

/* Records the OS version, page size, processor count, limit table and
** thread stack sizes; run by the primary set-up. */
void qmoSysInfoRecord();

VYR_BEGIN_C

/* Writes {major, minor, 0, 0} and returns out; a null out comes back as is. */
VYR_EXPORT int *qmoGetOSVersion(int out[4]);
/* Entry 0..13 of the system-limit table; -1 above. */
VYR_EXPORT int qmoGetSysLimit(unsigned index);
VYR_EXPORT int qmoGetTotalNumOfProcessors(void);
/* E_INVALID_ARG for a null out or a processor not below the count; else
** writes 1 (on line). */
VYR_EXPORT QmoErrorT qmoGetProcessorStatus(int *out, unsigned processor);
VYR_EXPORT int qmoGetMemPageSize(void);
VYR_EXPORT int qmoGetTotalMemSize(void);
VYR_EXPORT int qmoGetAvailableMemSize(void);
VYR_EXPORT int qmoGetSwapSize(void);
VYR_EXPORT int64_t qmoGetUpTime(void);
VYR_EXPORT int qmoGetMinThreadStackSize(void);
VYR_EXPORT int qmoGetDefaultThreadStackSize(void);
/* 0 little endian, 1 big endian. */
VYR_EXPORT int qmoGetEndianess(void);
VYR_EXPORT char qmoGetEnvSep(void);
VYR_EXPORT int qmoGetEnvSepW(void);
VYR_EXPORT char qmoGetPathSep(void);
VYR_EXPORT int qmoGetPathSepW(void);
VYR_EXPORT const char *qmoGetEnvPathName(void);
VYR_EXPORT const char16_t *qmoGetEnvPathNameW(void);
VYR_EXPORT const char *qmoGetEnvLibPathName(void);
VYR_EXPORT const char16_t *qmoGetEnvLibPathNameW(void);
VYR_EXPORT const char *qmoGetLibExt(void);
VYR_EXPORT const char16_t *qmoGetLibExtW(void);
VYR_EXPORT const char *qmoGetExeExt(void);
VYR_EXPORT const char16_t *qmoGetExeExtW(void);
VYR_EXPORT const char *qmoGetLibPrefix(void);
VYR_EXPORT const char16_t *qmoGetLibPrefixW(void);
VYR_EXPORT const char *qmoGetVyrMachine(void);
VYR_EXPORT const char16_t *qmoGetVyrMachineW(void);

VYR_END_C
