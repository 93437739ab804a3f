/*
** System information and environment: computer, host, user and domain
** names, the host's address, the DNS domain and name servers, the Windows
** version, the platform and operating-system names, the number of
** processors and the toolkit instance name; buffer variants for the core's
** procedural code.
**
** On Linux the DNS facts come from /etc/resolv.conf ("domain" or the first
** "search" domain, whichever comes last; every "nameserver"); the Windows
** version is what the platform layer answers (NT 10.0). The external command
** hook has no command unless one is set (the system sets none): running
** then answers -1 and collecting "". With a command (a /bin/sh command
** line), running answers its exit code (-1 when it cannot start);
** collecting gives its standard output when it exits with 0 within the
** limit after its output ended, else "" (a child past the limit is
** killed).
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* 1 NT 3 or 4, 2 for 5.0, 3 for 5.1, 4 for 5.2, 0 for every other NT. */
typedef int qmoWindowsVersion;

struct qmoSystemRecord {
    qmoString machineType;
    qmoString computerName;
    qmoString hostAddress;
    int processors = 1;
};

typedef qmoClassXArray<qmoString> qmoStringArray;

VYR_EXPORT bool qmoGetPlatform(qmoString &out);
VYR_EXPORT bool qmoGetOSType(qmoString &out);
VYR_EXPORT bool qmoGetComputerName(qmoString &out);
/* The canonical name of the host, up to its first '.'. */
VYR_EXPORT bool qmoGetCurHostName(qmoString &out);
VYR_EXPORT bool qmoGetCurHostAddress(qmoString &out);
VYR_EXPORT bool qmoGetCurUserName(qmoString &out);
VYR_EXPORT bool qmoGetCurDomainName(qmoString &out);
/* True when name servers were found. */
VYR_EXPORT bool qmoGetDNSInfo(qmoString &domain, qmoStringArray &servers);
/* The same from a resolver configuration file of that form. */
VYR_EXPORT bool qmoReadResolverConf(const char *path, qmoString &domain, qmoStringArray &servers);
VYR_EXPORT bool qmoGetWindowsVersion(qmoWindowsVersion &version);
VYR_EXPORT void qmoSleep(int seconds);
/* NUMBER_OF_PROCESSORS when it holds 1 to 999, else 1. */
VYR_EXPORT int qmoGetNumberOfProcessors();
/* False when the computer name or the host address cannot be had. */
VYR_EXPORT bool qmoGetSystemInfo(qmoSystemRecord &record);
/* QMO_INSTANCE_NAME (read once per process) when not empty; else the base
** name of the module holding the toolkit, or of the process image when the
** toolkit lives in a library of its own ("baselib*.so"); "app" when empty. */
VYR_EXPORT QmoErrorT qmoGetInstanceName(qmoString &out);
VYR_EXPORT QmoErrorT qmoGetInstanceName(qmoString *out);
/* Sets the command (null: none) and the collecting limit in seconds. */
VYR_EXPORT void qmoExtCmdSetCommand(const char *command, int32_t limitSeconds);
VYR_EXPORT int qmoExtCmdRun();
VYR_EXPORT void qmoExtCmdCollect(qmoString &out);

VYR_BEGIN_C
/* 0 copied, 2 when the buffer is too small, 1 when there is no address. */
VYR_EXPORT int qmoGetCurHostAddressBuf(char *buffer, size_t size);
/* 1 with at most size - 1 bytes (whole characters) copied, or 0. */
VYR_EXPORT int qmoGetCurUserNameBuf(char *buffer, size_t size);
VYR_EXPORT int qmoGetCurHostNameBuf(char *buffer, size_t size);
VYR_EXPORT int qmoGetCurDomainNameBuf(char *buffer, size_t size);
/* TMP, else TMPDIR, else /tmp. */
VYR_EXPORT int qmoGetTempDirBuf(char *buffer, size_t size);
/* Host name, '.', domain name, within the size. */
VYR_EXPORT int qmoGetCurHostFQDNBuf(char *buffer, size_t size);
VYR_END_C
