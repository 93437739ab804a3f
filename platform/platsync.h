/*
** Critical sections, TLS indexes and thread identity with Win32 semantics,
** over POSIX threads.
**
** A critical section is recursive for its owning thread, as on Windows. The
** spin count makes a contended Enter retry the lock that many times before
** it blocks. TLS indexes are pthread keys: a new index reads as null in
** every thread, and index 0 is as valid as any other.
*/
#pragma once

#include <pthread.h>

#include "platform/wintypes.h"

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
    DWORD spinCount;
};

void InitializeCriticalSection(CRITICAL_SECTION *cs);
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION *cs, DWORD spinCount);
DWORD SetCriticalSectionSpinCount(CRITICAL_SECTION *cs, DWORD spinCount);
void DeleteCriticalSection(CRITICAL_SECTION *cs);
void EnterCriticalSection(CRITICAL_SECTION *cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION *cs);
void LeaveCriticalSection(CRITICAL_SECTION *cs);

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

/* Kernel thread id (never 0) and process id. */
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
/* Pseudo-handles, valid only in the calling thread or process. */
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();

/* Binds the calling thread (only GetCurrentThread() is accepted) to the
** processors in the mask; returns the previous mask, 0 on failure. */
DWORD_PTR SetThreadAffinityMask(HANDLE thread, DWORD_PTR mask);

void Sleep(DWORD milliseconds);
BOOL SwitchToThread();
