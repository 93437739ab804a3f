/*
** Facts about the machine. See qmosysinfo.h.
*/
#include "basictk/rtlcore/qmosysinfo.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platsys.h"
#include "platform/platwin32x.h"

// Sizes both tables below and bounds the index in qmoGetSysLimit, so all three stay in step.
enum { SYS_LIMIT_COUNT = 14 };

static int osVersion[4];
static int pageSize = 4096;
static int processorCount = 1;
static const int minThreadStackSize = 65536;
static int defaultThreadStackSize = 0;
// Kept apart from the constant values so that the getter gives zeros until the set-up copies them
// in.
static int sysLimits[SYS_LIMIT_COUNT];

static const int sysLimitValues[SYS_LIMIT_COUNT] = {-1, -1, -1, 0, 64, 259, 32767, 259, 15, 63, 255, 15, 32767, 8};

// Fills the statics that the getters read, without a lock, so it must not run while other threads
// are reading them. Running it again simply overwrites the earlier values.
void qmoSysInfoRecord()
{
    /* The version the platform's GetVersionEx answers; a failure gives the
    ** fallback version 5.1. */
    osVersion[0] = 5;
    osVersion[1] = 1;
    osVersion[2] = osVersion[3] = 0;
    OSVERSIONINFOA v;
    // GetVersionExA requires the structure size to be set before the call.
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
try {
    if (out) {
        out[0] = osVersion[0];
        out[1] = osVersion[1];
        // The last two elements are written as 0 directly, whatever the record holds.
        out[2] = out[3] = 0;
    }
    return out;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetSysLimit(unsigned index)
try {
    // The index is unsigned, so a caller's -1 becomes a huge value and fails the test. Entries 0
    // to 2 also hold -1 after set-up, so that result alone does not show that the index was out of
    // range.
    return index < SYS_LIMIT_COUNT ? sysLimits[index] : -1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetTotalNumOfProcessors(void)
try {
    return processorCount;
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoGetProcessorStatus(int *out, unsigned processor)
try {
    // With a count of 4, processors 0 to 3 pass and 4 is refused; out is not written on refusal.
    if (!out || processor >= (unsigned)processorCount)
        return E_INVALID_ARG;
    *out = 1;
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

int qmoGetMemPageSize(void)
try {
    return pageSize;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetTotalMemSize(void)
try {
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetAvailableMemSize(void)
try {
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetSwapSize(void)
try {
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoGetUpTime(void)
try {
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetMinThreadStackSize(void)
try {
    return minThreadStackSize;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetDefaultThreadStackSize(void)
try {
    return defaultThreadStackSize;
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetEndianess(void)
try {
    // Both macros are predefined by the compiler, so the answer is fixed when the code is built.
    return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 1;
}
QMO_C_CATCH(qmoCrtConv)

char qmoGetEnvSep(void)
try {
    return ':';
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetEnvSepW(void)
try {
    return ':';
}
QMO_C_CATCH(qmoCrtConv)

char qmoGetPathSep(void)
try {
    return '/';
}
QMO_C_CATCH(qmoCrtConv)

int qmoGetPathSepW(void)
try {
    return '/';
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoGetEnvPathName(void)
try {
    // Like the other names returned here, this is a string literal: callers must neither write to
    // it nor free it.
    return "PATH";
}
QMO_C_CATCH(qmoCrtConv)

const char16_t *qmoGetEnvPathNameW(void)
try {
    return u"PATH";
}
QMO_C_CATCH(qmoCrtConv)

/* The loader searches LD_LIBRARY_PATH for shared libraries on Linux. */
const char *qmoGetEnvLibPathName(void)
try {
    return "LD_LIBRARY_PATH";
}
QMO_C_CATCH(qmoCrtConv)

const char16_t *qmoGetEnvLibPathNameW(void)
try {
    return u"LD_LIBRARY_PATH";
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoGetLibExt(void)
try {
    // The extension carries no dot, so a caller building a file name adds it: "lib", the name,
    // ".", "so".
    return "so";
}
QMO_C_CATCH(qmoCrtConv)

const char16_t *qmoGetLibExtW(void)
try {
    return u"so";
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoGetExeExt(void)
try {
    return "";
}
QMO_C_CATCH(qmoCrtConv)

const char16_t *qmoGetExeExtW(void)
try {
    return u"";
}
QMO_C_CATCH(qmoCrtConv)

/* Shared libraries are named lib<name>.so on Linux. */
const char *qmoGetLibPrefix(void)
try {
    return "lib";
}
QMO_C_CATCH(qmoCrtConv)

const char16_t *qmoGetLibPrefixW(void)
try {
    return u"lib";
}
QMO_C_CATCH(qmoCrtConv)

const char *qmoGetVyrMachine(void)
try {
    return "";
}
QMO_C_CATCH(qmoCrtConv)

const char16_t *qmoGetVyrMachineW(void)
try {
    return u"";
}
QMO_C_CATCH(qmoCrtConv)
