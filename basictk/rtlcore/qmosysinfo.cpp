/*
** Facts about the machine. See qmosysinfo.h.
*/
#include "basictk/rtlcore/qmosysinfo.h"

#include "platform/platsys.h"
#include "platform/platwin32x.h"

enum { SYS_LIMIT_COUNT = 14 };

static int osVersion[4];
static int pageSize = 4096;
static int processorCount = 1;
static const int minThreadStackSize = 65536;
static int defaultThreadStackSize = 0;
static int sysLimits[SYS_LIMIT_COUNT];

static const int sysLimitValues[SYS_LIMIT_COUNT] = {-1, -1, -1, 0, 64, 259, 32767, 259, 15, 63, 255, 15, 32767, 8};

void qmoSysInfoRecord()
{
    /* The version the platform's GetVersionEx answers; a failure gives the
    ** fallback version 5.1. */
    osVersion[0] = 5;
    osVersion[1] = 1;
    osVersion[2] = osVersion[3] = 0;
    OSVERSIONINFOA v;
    v.dwOSVersionInfoSize = sizeof v;
    if (GetVersionExA(&v)) {
        osVersion[0] = (int)v.dwMajorVersion;
        osVersion[1] = (int)v.dwMinorVersion;
    }
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    pageSize = (int)si.dwPageSize;
    processorCount = (int)si.dwNumberOfProcessors;
    for (int i = 0; i < SYS_LIMIT_COUNT; i++)
        sysLimits[i] = sysLimitValues[i];
    defaultThreadStackSize = 1048576;
}

int *qmoGetOSVersion(int out[4])
{
    if (out) {
        out[0] = osVersion[0];
        out[1] = osVersion[1];
        out[2] = out[3] = 0;
    }
    return out;
}

int qmoGetSysLimit(unsigned index) { return index < SYS_LIMIT_COUNT ? sysLimits[index] : -1; }

int qmoGetTotalNumOfProcessors(void) { return processorCount; }

QmoErrorT qmoGetProcessorStatus(int *out, unsigned processor)
{
    if (!out || processor >= (unsigned)processorCount)
        return E_INVALID_ARG;
    *out = 1;
    return E_OK;
}

int qmoGetMemPageSize(void) { return pageSize; }

int qmoGetTotalMemSize(void) { return 0; }

int qmoGetAvailableMemSize(void) { return 0; }

int qmoGetSwapSize(void) { return 0; }

int64_t qmoGetUpTime(void) { return 0; }

int qmoGetMinThreadStackSize(void) { return minThreadStackSize; }

int qmoGetDefaultThreadStackSize(void) { return defaultThreadStackSize; }

int qmoGetEndianess(void) { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 1; }

char qmoGetEnvSep(void) { return ':'; }

int qmoGetEnvSepW(void) { return ':'; }

char qmoGetPathSep(void) { return '/'; }

int qmoGetPathSepW(void) { return '/'; }

const char *qmoGetEnvPathName(void) { return "PATH"; }

const char16_t *qmoGetEnvPathNameW(void) { return u"PATH"; }

/* The loader searches LD_LIBRARY_PATH for shared libraries on Linux. */
const char *qmoGetEnvLibPathName(void) { return "LD_LIBRARY_PATH"; }

const char16_t *qmoGetEnvLibPathNameW(void) { return u"LD_LIBRARY_PATH"; }

const char *qmoGetLibExt(void) { return "so"; }

const char16_t *qmoGetLibExtW(void) { return u"so"; }

const char *qmoGetExeExt(void) { return ""; }

const char16_t *qmoGetExeExtW(void) { return u""; }

/* Shared libraries are named lib<name>.so on Linux. */
const char *qmoGetLibPrefix(void) { return "lib"; }

const char16_t *qmoGetLibPrefixW(void) { return u"lib"; }

const char *qmoGetVyrMachine(void) { return ""; }

const char16_t *qmoGetVyrMachineW(void) { return u""; }
