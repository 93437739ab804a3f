/*
** The thread library's threading switch, thread counters and helpers.
**
** The switch starts off and only thrEnableThreading turns it on; nothing in
** this library does. While it is off the library's locks are inert (see
** thrmutex.h) and thrIsMultiThreaded answers false, so the locks that depend
** on it (the toolkit strings' buffer lock among them) are never taken.
*/
#pragma once

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* The switch's contract. These shared states are guarded by a thrMutex (or
** by a lock taken only when thrIsMultiThreaded answers true), so they are
** unguarded while the switch is off: threading must be switched on before a
** second thread touches any of them.
**   baselib    the serializers' shared instances; the default time format;
**              the diagnostic channels
**   coretools  the shared record of har_sort_pointers_mt; the reporters
**              (dbg_err_crash, the order-debug and info reports); the trace
**              writer and its redirect file; the notification applications
**   fileaccess the location registry while a type registers; the first
**              record allocation's set-up and the live-record register
**              and the message system's tables, buffers and display state
**   jix        the SOAP start-up record; the serializer pool; the default
**              message service; the decimal point of simple values; each
**              namespace type map
**   strings    the reference counts of shared buffers; the dual strings' forms
** A library that adds such a state lists it here. */

/* The switch, read without a lock (one byte load); written only under the
** counter lock. */
VYR_EXPORT extern bool thrThreadingSwitch;

inline bool thrThreadingOn() { return __atomic_load_n(&thrThreadingSwitch, __ATOMIC_ACQUIRE); }

/* True while more library threads run than are marked idle: the run-time
** core's word (qmoThreadsActive), which the counting below keeps. */
VYR_EXPORT bool thrIsMultiThreaded();

VYR_BEGIN_C

/* Turns the switch on once; stops the process with "Threads are already in
** use" when threads are counted. Agrees on the main thread with the other
** toolkit copies through MAIN_THREAD_ENV ("pid:tid"). */
VYR_EXPORT void thrEnableThreading(void);
VYR_EXPORT int thrIsThreadingEnabled(void);
/* 1 when the switch is off, or on the main thread. */
VYR_EXPORT int thrIsInMainThread(void);
/* 1 while the switch is off. */
VYR_EXPORT DWORD thrGetMainThreadID(void);
/* Counting; the switch must be on. */
VYR_EXPORT void thrAddRunningThreads(int n);
VYR_EXPORT void thrAddIdleThreads(int n);
VYR_EXPORT void thrRemoveIdleThreads(int n);
/* NUMBER_OF_PROCESSORS when it holds a positive number of at most three
** digits, else 1. */
VYR_EXPORT int thrGetNumberOfProcessors(void);
VYR_EXPORT void thrSleep(int seconds);
VYR_EXPORT void thrSleepMs(int milliseconds);

VYR_END_C
