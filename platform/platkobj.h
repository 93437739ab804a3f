/*
** Events, mutexes, semaphores and raw threads as handle-table objects, and
** the waits over several handles.
**
** Invariants:
** - The state of every event, mutex, semaphore and raw thread changes under
**   one process-wide lock, and every change wakes the waiters of all of
**   them; a wait over several handles therefore sees one consistent state
**   and takes what it waits for (an auto-reset event's signal, a
**   semaphore unit, a mutex) atomically.
** - A mutex belongs to the thread that acquired it and counts its
**   recursive holds. When that thread ends while holding it, the mutex is
**   abandoned: the next wait acquires it and reports WAIT_ABANDONED_0.
** - Names are process-local: a second create with the name of an object
**   of the same kind opens it (ERROR_ALREADY_EXISTS), with the name of
**   another kind fails with ERROR_INVALID_HANDLE; open of an unknown name
**   fails with ERROR_FILE_NOT_FOUND. A name lives while its object does.
** - Handles of other kinds (processes, pipe read ends, standard input)
**   join a wait over several handles through their own wait. A wait for
**   any of them sleeps in poll() on their descriptors and, when it also
**   holds objects of this module, on an eventfd that their changes write;
**   kinds without a descriptor are looked at again every 5 ms.
*/
#pragma once

#include "platform/plathandle.h"
#include "platform/wintypes.h"

enum : DWORD {
    WAIT_ABANDONED_0 = 0x80,
    MAXIMUM_WAIT_OBJECTS = 64,
    DUPLICATE_CLOSE_SOURCE = 1,
    DUPLICATE_SAME_ACCESS = 2,
    EVENT_ALL_ACCESS = 0x1F0003,
    MUTEX_ALL_ACCESS = 0x1F0001,
    SEMAPHORE_ALL_ACCESS = 0x1F0003,
    THREAD_ALL_ACCESS = 0x1FFFFF,
    CREATE_THREAD_SUSPENDED = 4,
};

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR name);
HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
/* Fails with ERROR_NOT_OWNER unless the calling thread holds the mutex. */
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name);
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCWSTR name);
HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
HANDLE OpenSemaphoreW(DWORD access, BOOL inherit, LPCWSTR name);
/* A release beyond the maximum fails with ERROR_TOO_MANY_POSTS and changes
** nothing. */
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG *previousCount);

enum : DWORD { ERROR_TOO_MANY_POSTS = 298 };

/* waitAll: every handle at once; else the first signalled one, by index
** (WAIT_OBJECT_0 + i, or WAIT_ABANDONED_0 + i for an abandoned mutex). */
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds);

/* Within this process only (both process handles must be the current one).
** The new handle reaches the same object. */
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE *target, DWORD access,
                     BOOL inherit, DWORD options);

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID parameter);

/* A thread of its own (a pthread of the given stack size, 0: default),
** signalled when it ends; its exit code is the routine's result.
** CREATE_SUSPENDED is not supported (ERROR_NOT_SUPPORTED). */
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, DWORD *threadId);
/* STILL_ACTIVE while the thread runs. */
BOOL GetExitCodeThread(HANDLE thread, DWORD *exitCode);
