/*
** The OS-call sandbox's entry points: its reference-counted set-up and
** clean-up, the per-thread bypass, the recorded process id, the named
** serialised regions, soft synchronisation points, asynchronous callbacks
** and the readers and writers of the common event shapes.
**
** The sandbox is off unless VYR_SANDBOX is "true" (any case) in a process
** whose instance name is "qtop"; then it records into a folder tree, replays
** one, or both. Every entry point returns at once while it is off.
*/
#pragma once

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/sandbox/qmosbmode.h"
#include "platform/vyrexport.h"

class qmoSbController;

VYR_BEGIN_C

/* The first call runs the set-up body and stores its result (E_IN_PROGRESS
** meanwhile); later calls count and return the stored status. */
VYR_EXPORT QmoErrorT qmoSandboxSetup(void);
/* The same, then qmoSandboxCleanup registered with atexit (every call). */
VYR_EXPORT QmoErrorT qmoSandboxSetupAtLoad(void);
/* The count left; the call that brings it to 0 runs the clean-up body and
** returns the run-time core's clean-up result. */
VYR_EXPORT int qmoSandboxCleanup(void);
VYR_EXPORT QmoErrorT qmoSandboxSetupStatus(void);
/* Raises (non-zero) or lowers the calling thread's bypass count; nothing
** without a thread environment. */
VYR_EXPORT void qmoSbEnableBypass(int enable);
/* The recorded process id in playback, else the real one. */
VYR_EXPORT int qmo_getpid_sb(void);

/* The actor folders the thread library hands to the threads it starts;
** null when that folder was not found or made. */
VYR_EXPORT const char *qmoSbPlaybackActorFolder(void);
VYR_EXPORT const char *qmoSbRecordingActorFolder(void);

VYR_END_C

/* The calling thread's controller, made on first use; null while the mode
** is 0, the thread has no environment, bypasses the sandbox or has
** finished. */
VYR_EXPORT qmoSbController *qmoSbGetController();
/* The same for hot paths inside the toolkit: while the sandbox is off, one
** load and no call. */
inline qmoSbController *qmoSbControllerNow() { return qmoSbModeNow() ? qmoSbGetController() : nullptr; }

/* A named region that no other thread's event may enter; unlock on the same
** thread. */
VYR_EXPORT void qmoSbLock(const char *name);
VYR_EXPORT void qmoSbUnlock();
/* A soft synchronisation point, recorded as "soft_sync". */
VYR_EXPORT void qmoSbSync(const char *name);

/* Asynchronous callbacks: a function the system runs at moments it does not
** control wraps its body in Begin/End and is registered under the same name
** (in playback; elsewhere registering does nothing). Begin answers whether
** the body is to run. */
VYR_EXPORT void qmoSbRegisterAsyncCb(const char *name, void (*function)(void));
VYR_EXPORT bool qmoSbAsyncCbBegin(const char *name);
VYR_EXPORT void qmoSbAsyncCbEnd();
/* The message transport's asynchronous poll, which playback runs where the
** recording has an "ipcAsyncPoll"; the transport sets it from its load row
** (null takes it away). */
VYR_EXPORT void qmoSbSetAsyncPollEntry(void (*entry)(void));

/* Readers and writers of the common shapes; the caller fetched the
** controller and raised the bypass. A reader stops the process when the
** record does not match the arguments; it sets errno and the last error and
** returns the recorded result. Writers keep errno and the last error. */
/* text, int, result */
VYR_EXPORT int qmoSbReadISIEvent(qmoSbController *sb, const char *name, const char *text, int value);
VYR_EXPORT void qmoSbWriteISIEvent(qmoSbController *sb, const char *name, const char *text, int value, int result);
/* int, optional buffer (length -1 on reading: any), result */
VYR_EXPORT int qmoSbReadIIDEvent(qmoSbController *sb, const char *name, int value, void *buffer, int length);
VYR_EXPORT void qmoSbWriteIIDEvent(qmoSbController *sb, const char *name, int value, const void *buffer, int length,
                                   int result);
/* one value */
VYR_EXPORT int qmoSbReadIVEvent(qmoSbController *sb, const char *name);
VYR_EXPORT void qmoSbWriteIVEvent(qmoSbController *sb, const char *name, int value);

/* Runs call(text, value) as the recorded event name (text, int, result),
** for the layers above that need a check of their own replayed. */
VYR_EXPORT int qmoSbCallISI(const char *name, int (*call)(const char *, int), const char *text, int value);
