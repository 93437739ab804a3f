/*
** UTF-8 forms of the W calls that have no meaning on Linux: metafiles,
** services, the event log, the shell, account look-ups, DOS devices and the
** win.ini profile. Each checks its text arguments like its siblings (a path
** or device name that is not UTF-8: ERROR_INVALID_NAME; any other text:
** ERROR_NO_UNICODE_TRANSLATION) and then fails with
** ERROR_CALL_NOT_IMPLEMENTED; either way the last error says why and the
** result is the call's failure value. Handles, security identifiers and
** records the calls never fill are opaque here. Lists ("a\0b\0\0") are
** checked string by string.
*/
#pragma once

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

VYR_BEGIN_C

/* Metafiles: null. */
VYR_EXPORT HANDLE qmoUtf8CopyEnhMetaFile(HANDLE source, LPCSTR file);
/* description: a list of two strings. */
VYR_EXPORT HANDLE qmoUtf8CreateEnhMetaFile(HANDLE referenceDc, LPCSTR file, const void *frame, LPCSTR description);
VYR_EXPORT HANDLE qmoUtf8CreateMetaFile(LPCSTR file);

/* Services: null handles, FALSE. dependencies: a list. */
VYR_EXPORT HANDLE qmoUtf8OpenSCManager(LPCSTR machine, LPCSTR database, DWORD access);
VYR_EXPORT HANDLE qmoUtf8OpenService(HANDLE manager, LPCSTR name, DWORD access);
VYR_EXPORT HANDLE qmoUtf8CreateService(HANDLE manager, LPCSTR name, LPCSTR displayName, DWORD access, DWORD serviceType,
                                       DWORD startType, DWORD errorControl, LPCSTR binaryPath, LPCSTR loadOrderGroup,
                                       DWORD *tagId, LPCSTR dependencies, LPCSTR startName, LPCSTR password);
VYR_EXPORT BOOL qmoUtf8StartService(HANDLE service, DWORD argc, LPCSTR *argv);
VYR_EXPORT HANDLE qmoUtf8RegisterServiceCtrlHandler(LPCSTR name, void (*handler)(DWORD control));

/* The event log: FALSE. */
VYR_EXPORT BOOL qmoUtf8ReportEvent(HANDLE log, WORD type, WORD category, DWORD eventId, const void *user,
                                   WORD stringCount, DWORD dataSize, LPCSTR *strings, LPVOID data);

/* The shell: 0; ShellExecute a code of 32 or less, which callers read as
** failure (31, no program is associated with the file). */
VYR_EXPORT DWORD_PTR qmoUtf8SHGetFileInfo(LPCSTR path, DWORD attributes, void *info, UINT infoSize, UINT flags);
VYR_EXPORT HANDLE qmoUtf8ShellExecute(HANDLE window, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                      INT show);

/* Account look-ups: FALSE; nothing is written. */
VYR_EXPORT BOOL qmoUtf8LookupAccountName(LPCSTR system, LPCSTR account, void *sid, DWORD *sidSize, LPSTR domain,
                                         DWORD *domainSize, INT *use);
VYR_EXPORT BOOL qmoUtf8LookupAccountSid(LPCSTR system, const void *sid, LPSTR name, DWORD *nameSize, LPSTR domain,
                                        DWORD *domainSize, INT *use);

/* DOS devices: FALSE. */
VYR_EXPORT BOOL qmoUtf8DefineDosDevice(DWORD flags, LPCSTR deviceName, LPCSTR targetPath);

/* The profile: GetProfileInt gives the default; GetProfileString copies
** nothing but a terminating NUL (when size allows) and gives 0. */
VYR_EXPORT UINT qmoUtf8GetProfileInt(LPCSTR section, LPCSTR key, INT defaultValue);
VYR_EXPORT DWORD qmoUtf8GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size);

VYR_END_C
