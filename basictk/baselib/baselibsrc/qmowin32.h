/*
** One narrow-string call per Win32 function, whichever text mode runs.
**
** Each qmoWin32<F> takes exactly the arguments of F's A entry and returns
** what it returns. In legacy mode it passes them to the A entry; in Unicode
** mode it converts its narrow strings (UTF-8) to UTF-16, calls the W entry
** and converts narrow results back, by three rules:
** - output strings: the W entry fills a buffer of the caller's capacity
**   (grown while it reports more); a UTF-8 result that does not fit with
**   its NUL returns the size needed and writes nothing, else it is copied
**   and its length returned;
** - truncation: the UTF-8 result is cut to capacity - 1 bytes, at a
**   character boundary, and terminated;
** - members with records or lists convert them field by field.
** Members whose function the dispatch table carries pass to it in both
** modes. Members without a Linux meaning (windows, GDI, metafiles, the
** clipboard, atoms, services, the event log, printing, the shell, console
** writing, DOS devices, win.ini, account and privilege look-ups) fail at
** once with ERROR_CALL_NOT_IMPLEMENTED and their A entry's failure value.
** A string that does not convert fails the call: ERROR_INVALID_NAME for
** names, ERROR_NO_UNICODE_TRANSLATION for other text.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platfile.h"
#include "platform/platfindw32.h"
#include "platform/platkobj.h"
#include "platform/platproc.h"
#include "platform/platreg.h"
#include "platform/platsection.h"
#include "platform/platwin32x.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* Handles and records of facilities without a Linux meaning: callers pass
** them through, nothing here looks inside. */
typedef struct HDC__ *HDC;
typedef struct HWND__ *HWND;
typedef struct HMENU__ *HMENU;
typedef struct HICON__ *HICON;
typedef HICON HCURSOR;
typedef struct HFONT__ *HFONT;
typedef struct HMONITOR__ *HMONITOR;
typedef struct HENHMETAFILE__ *HENHMETAFILE;
typedef struct SC_HANDLE__ *SC_HANDLE;
typedef struct SERVICE_STATUS_HANDLE__ *SERVICE_STATUS_HANDLE;
typedef HMODULE HINSTANCE;
typedef WORD ATOM;
typedef LONG_PTR LRESULT;
typedef uintptr_t WPARAM;
typedef LONG_PTR LPARAM;
typedef void *PVOID;
typedef void *PSID;
typedef int SID_NAME_USE;
struct RECT;
struct MSG;
struct DEVMODEA;
struct LOGFONTA;
struct DRAWTEXTPARAMS;
struct ENUM_SERVICE_STATUSA;
struct GCP_RESULTSA;
struct MONITORINFO;
struct LUID;
struct SHFILEINFOA;
struct SHELLEXECUTEINFOA;
struct DOCINFOA;
struct SERVICE_TABLE_ENTRYA;
typedef BOOL (*PROPENUMPROCA)(HWND window, LPCSTR name, HANDLE data);
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/* A window class, as a caller fills it before registering it. */
struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    void *hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
typedef void (*LPHANDLER_FUNCTION)(DWORD control);

VYR_BEGIN_C

/* Kernel objects (names are process-local). */
VYR_EXPORT HANDLE qmoWin32CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
VYR_EXPORT HANDLE qmoWin32CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
VYR_EXPORT HANDLE qmoWin32CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name);
VYR_EXPORT HANDLE qmoWin32CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                                            DWORD maximumSizeLow, LPCSTR name);
VYR_EXPORT HANDLE qmoWin32OpenEvent(DWORD access, BOOL inherit, LPCSTR name);
VYR_EXPORT HANDLE qmoWin32OpenMutex(DWORD access, BOOL inherit, LPCSTR name);

/* Process, environment, modules, system. */
/* Unicode mode: made once, the same pointer on every call. */
VYR_EXPORT LPSTR qmoWin32GetCommandLine(void);
/* Unicode mode: a getmem copy, released by qmoWin32FreeEnvironmentStrings. */
VYR_EXPORT LPSTR qmoWin32GetEnvironmentStrings(void);
VYR_EXPORT BOOL qmoWin32FreeEnvironmentStrings(LPSTR block);
VYR_EXPORT DWORD qmoWin32GetEnvironmentVariable(LPCSTR name, LPSTR buffer, DWORD size);
VYR_EXPORT DWORD qmoWin32GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
VYR_EXPORT HMODULE qmoWin32GetModuleHandle(LPCSTR name);
VYR_EXPORT HMODULE qmoWin32LoadLibrary(LPCSTR name);
VYR_EXPORT BOOL qmoWin32GetUserName(LPSTR buffer, DWORD *size);
VYR_EXPORT BOOL qmoWin32GetVersionEx(OSVERSIONINFOA *info);
VYR_EXPORT void qmoWin32OutputDebugString(LPCSTR text);
/* Unicode mode: 0, buffer untouched (only the A entry is offered). */
VYR_EXPORT DWORD qmoWin32FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                                       DWORD size, void *arguments);

/* Files and volumes. */
VYR_EXPORT BOOL qmoWin32GetDiskFreeSpace(LPCSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector,
                                         DWORD *freeClusters, DWORD *totalClusters);
VYR_EXPORT BOOL qmoWin32GetDiskFreeSpaceEx(LPCSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                                           ULONGLONG *totalFreeBytes);
VYR_EXPORT UINT qmoWin32GetDriveType(LPCSTR root);
VYR_EXPORT DWORD qmoWin32GetLogicalDriveStrings(DWORD size, LPSTR buffer);
VYR_EXPORT DWORD qmoWin32GetLongPathName(LPCSTR path, LPSTR buffer, DWORD size);
VYR_EXPORT DWORD qmoWin32GetShortPathName(LPCSTR path, LPSTR buffer, DWORD size);
VYR_EXPORT BOOL qmoWin32GetVolumeInformation(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                                             DWORD *maximumComponentLength, DWORD *fileSystemFlags,
                                             LPSTR fileSystemName, DWORD fileSystemNameSize);

/* win.ini has no Linux meaning: the default comes back, as for a missing
** key, with ERROR_CALL_NOT_IMPLEMENTED. */
VYR_EXPORT UINT qmoWin32GetProfileInt(LPCSTR section, LPCSTR key, INT defaultValue);
VYR_EXPORT DWORD qmoWin32GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size);

/* Members that pass to the dispatch table in both modes. */
VYR_EXPORT BOOL qmoWin32CopyFile(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
VYR_EXPORT BOOL qmoWin32CopyFileEx(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data,
                                   LPBOOL cancel, DWORD flags);
VYR_EXPORT BOOL qmoWin32CreateDirectory(LPCSTR name, LPSECURITY_ATTRIBUTES sa);
VYR_EXPORT BOOL qmoWin32CreateDirectoryEx(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES sa);
VYR_EXPORT HANDLE qmoWin32CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                     DWORD disposition, DWORD flags, HANDLE templateFile);
VYR_EXPORT BOOL qmoWin32CreateProcess(LPCSTR applicationName, LPSTR commandLine,
                                      LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                      BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                                      LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                                      LPPROCESS_INFORMATION processInformation);
VYR_EXPORT BOOL qmoWin32DeleteFile(LPCSTR name);
VYR_EXPORT DWORD qmoWin32ExpandEnvironmentStrings(LPCSTR source, LPSTR target, DWORD size);
VYR_EXPORT HANDLE qmoWin32FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data);
VYR_EXPORT BOOL qmoWin32FindNextFile(HANDLE find, LPWIN32_FIND_DATAA data);
VYR_EXPORT BOOL qmoWin32GetComputerName(LPSTR buffer, DWORD *size);
VYR_EXPORT DWORD qmoWin32GetCurrentDirectory(DWORD size, LPSTR buffer);
VYR_EXPORT DWORD qmoWin32GetFileAttributes(LPCSTR name);
VYR_EXPORT DWORD qmoWin32GetFullPathName(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart);
VYR_EXPORT UINT qmoWin32GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
VYR_EXPORT BOOL qmoWin32MoveFile(LPCSTR existing, LPCSTR newName);
VYR_EXPORT BOOL qmoWin32MoveFileEx(LPCSTR existing, LPCSTR newName, DWORD flags);
VYR_EXPORT LSTATUS qmoWin32RegConnectRegistry(LPCSTR machineName, HKEY key, PHKEY result);
VYR_EXPORT LSTATUS qmoWin32RegCreateKeyEx(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                                          REGSAM desired, LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition);
VYR_EXPORT LSTATUS qmoWin32RegDeleteKey(HKEY key, LPCSTR subKey);
VYR_EXPORT LSTATUS qmoWin32RegDeleteValue(HKEY key, LPCSTR valueName);
VYR_EXPORT LSTATUS qmoWin32RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                                        LPSTR keyClass, LPDWORD classSize, PFILETIME lastWriteTime);
VYR_EXPORT LSTATUS qmoWin32RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                                        LPDWORD type, LPBYTE data, LPDWORD dataSize);
VYR_EXPORT LSTATUS qmoWin32RegOpenKey(HKEY key, LPCSTR subKey, PHKEY result);
VYR_EXPORT LSTATUS qmoWin32RegOpenKeyEx(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
VYR_EXPORT LSTATUS qmoWin32RegQueryInfoKey(HKEY key, LPSTR keyClass, LPDWORD classSize, LPDWORD reserved,
                                           LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values,
                                           LPDWORD maxValueNameLen, LPDWORD maxValueLen, LPDWORD securityDescriptorSize,
                                           PFILETIME lastWriteTime);
VYR_EXPORT LSTATUS qmoWin32RegQueryValueEx(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                           LPDWORD dataSize);
VYR_EXPORT LSTATUS qmoWin32RegSetValueEx(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data,
                                         DWORD dataSize);
VYR_EXPORT BOOL qmoWin32RemoveDirectory(LPCSTR name);
VYR_EXPORT BOOL qmoWin32SetCurrentDirectory(LPCSTR name);
VYR_EXPORT BOOL qmoWin32SetFileAttributes(LPCSTR name, DWORD attributes);
VYR_EXPORT BOOL qmoWin32SetVolumeLabel(LPCSTR root, LPCSTR volumeName);

/* Members without a Linux meaning: ERROR_CALL_NOT_IMPLEMENTED and the A
** entry's failure value, in both modes. */
VYR_EXPORT HENHMETAFILE qmoWin32CopyEnhMetaFile(HENHMETAFILE source, LPCSTR file);
VYR_EXPORT HDC qmoWin32CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const DEVMODEA *mode);
VYR_EXPORT HDC qmoWin32CreateEnhMetaFile(HDC reference, LPCSTR file, const RECT *bounds, LPCSTR description);
VYR_EXPORT HFONT qmoWin32CreateFontIndirect(const LOGFONTA *font);
VYR_EXPORT HDC qmoWin32CreateMetaFile(LPCSTR file);
VYR_EXPORT SC_HANDLE qmoWin32CreateService(SC_HANDLE manager, LPCSTR serviceName, LPCSTR displayName, DWORD access,
                                           DWORD serviceType, DWORD startType, DWORD errorControl, LPCSTR binaryPath,
                                           LPCSTR loadOrderGroup, LPDWORD tagId, LPCSTR dependencies,
                                           LPCSTR serviceStartName, LPCSTR password);
VYR_EXPORT HWND qmoWin32CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                                       int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param);
VYR_EXPORT LRESULT qmoWin32DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
VYR_EXPORT BOOL qmoWin32DefineDosDevice(DWORD flags, LPCSTR deviceName, LPCSTR targetPath);
VYR_EXPORT LRESULT qmoWin32DispatchMessage(const MSG *message);
VYR_EXPORT int qmoWin32DrawText(HDC dc, LPCSTR text, int count, RECT *rect, UINT format);
VYR_EXPORT int qmoWin32DrawTextEx(HDC dc, LPSTR text, int count, RECT *rect, UINT format, DRAWTEXTPARAMS *params);
VYR_EXPORT int qmoWin32EnumProps(HWND window, PROPENUMPROCA enumerator);
VYR_EXPORT BOOL qmoWin32EnumServicesStatus(SC_HANDLE manager, DWORD serviceType, DWORD serviceState,
                                           ENUM_SERVICE_STATUSA *services, DWORD bufferSize, LPDWORD bytesNeeded,
                                           LPDWORD servicesReturned, LPDWORD resumeHandle);
VYR_EXPORT BOOL qmoWin32ExtTextOut(HDC dc, int x, int y, UINT options, const RECT *rect, LPCSTR text, UINT count,
                                   const INT *dx);
VYR_EXPORT HWND qmoWin32FindWindow(LPCSTR className, LPCSTR windowName);
VYR_EXPORT DWORD qmoWin32GetCharacterPlacement(HDC dc, LPCSTR text, int count, int maxExtent, GCP_RESULTSA *results,
                                               DWORD flags);
VYR_EXPORT BOOL qmoWin32GetClassInfo(HINSTANCE instance, LPCSTR className, WNDCLASSA *windowClass);
VYR_EXPORT DWORD qmoWin32GetClassLong(HWND window, int index);
VYR_EXPORT int qmoWin32GetClassName(HWND window, LPSTR className, int maxCount);
VYR_EXPORT BOOL qmoWin32GetMonitorInfo(HMONITOR monitor, MONITORINFO *info);
VYR_EXPORT HANDLE qmoWin32GetProp(HWND window, LPCSTR name);
VYR_EXPORT int qmoWin32GetWindowText(HWND window, LPSTR text, int maxCount);
VYR_EXPORT int qmoWin32GetWindowTextLength(HWND window);
VYR_EXPORT ATOM qmoWin32GlobalFindAtom(LPCSTR name);
VYR_EXPORT UINT qmoWin32GlobalGetAtomName(ATOM atom, LPSTR buffer, int size);
VYR_EXPORT HCURSOR qmoWin32LoadCursor(HINSTANCE instance, LPCSTR name);
VYR_EXPORT HICON qmoWin32LoadIcon(HINSTANCE instance, LPCSTR name);
VYR_EXPORT HMENU qmoWin32LoadMenu(HINSTANCE instance, LPCSTR name);
VYR_EXPORT BOOL qmoWin32LookupAccountName(LPCSTR systemName, LPCSTR accountName, PSID sid, LPDWORD sidSize,
                                          LPSTR domainName, LPDWORD domainSize, SID_NAME_USE *use);
VYR_EXPORT BOOL qmoWin32LookupAccountSid(LPCSTR systemName, PSID sid, LPSTR name, LPDWORD nameSize, LPSTR domainName,
                                         LPDWORD domainSize, SID_NAME_USE *use);
VYR_EXPORT BOOL qmoWin32LookupPrivilegeValue(LPCSTR systemName, LPCSTR name, LUID *luid);
VYR_EXPORT int qmoWin32MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
VYR_EXPORT SC_HANDLE qmoWin32OpenSCManager(LPCSTR machineName, LPCSTR databaseName, DWORD access);
VYR_EXPORT SC_HANDLE qmoWin32OpenService(SC_HANDLE manager, LPCSTR serviceName, DWORD access);
VYR_EXPORT ATOM qmoWin32RegisterClass(const WNDCLASSA *windowClass);
VYR_EXPORT UINT qmoWin32RegisterClipboardFormat(LPCSTR format);
VYR_EXPORT HANDLE qmoWin32RegisterEventSource(LPCSTR serverName, LPCSTR sourceName);
VYR_EXPORT SERVICE_STATUS_HANDLE qmoWin32RegisterServiceCtrlHandler(LPCSTR serviceName, LPHANDLER_FUNCTION handler);
VYR_EXPORT UINT qmoWin32RegisterWindowMessage(LPCSTR message);
VYR_EXPORT HANDLE qmoWin32RemoveProp(HWND window, LPCSTR name);
VYR_EXPORT BOOL qmoWin32ReportEvent(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                                    WORD stringCount, DWORD dataSize, LPCSTR *strings, LPVOID rawData);
VYR_EXPORT DWORD_PTR qmoWin32SHGetFileInfo(LPCSTR path, DWORD fileAttributes, SHFILEINFOA *info, UINT infoSize,
                                           UINT flags);
VYR_EXPORT BOOL qmoWin32SetProp(HWND window, LPCSTR name, HANDLE data);
VYR_EXPORT BOOL qmoWin32SetWindowText(HWND window, LPCSTR text);
VYR_EXPORT HINSTANCE qmoWin32ShellExecute(HWND window, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                                          LPCSTR directory, INT showCommand);
VYR_EXPORT BOOL qmoWin32ShellExecuteEx(SHELLEXECUTEINFOA *info);
VYR_EXPORT int qmoWin32StartDoc(HDC dc, const DOCINFOA *document);
VYR_EXPORT BOOL qmoWin32StartService(SC_HANDLE service, DWORD argumentCount, LPCSTR *arguments);
VYR_EXPORT BOOL qmoWin32StartServiceCtrlDispatcher(const SERVICE_TABLE_ENTRYA *table);
VYR_EXPORT BOOL qmoWin32SystemParametersInfo(UINT action, UINT param, PVOID data, UINT winIni);
VYR_EXPORT BOOL qmoWin32TextOut(HDC dc, int x, int y, LPCSTR text, int count);
VYR_EXPORT BOOL qmoWin32UnregisterClass(LPCSTR className, HINSTANCE instance);
VYR_EXPORT BOOL qmoWin32WriteConsole(HANDLE console, const void *buffer, DWORD count, LPDWORD written, LPVOID reserved);

VYR_END_C
