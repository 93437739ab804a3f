/*
** Run-time core set-up: reference counted; the first set-up does the work,
** the last clean-up undoes it.
**
** The set-up fills the dispatch table, records the machine's facts, creates
** or joins the process-wide library context with its library mutexes and
** TLS index, gives the calling thread an environment and posts the library
** notification "rtlcore" with the qmoRtlCoreInfo record. Status of a copy:
** E_NOT_INITIALIZED before the first set-up and after the last clean-up,
** E_IN_PROGRESS while the first set-up runs, then the set-up's result.
*/
#pragma once

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

struct qmoRtlCopy;

VYR_BEGIN_C

/* Adds a reference; the first one sets the core up. Returns the set-up's
** status (E_IN_PROGRESS while the first call is still running). */
VYR_EXPORT QmoErrorT qmoRtlCoreSetup(void);
/* Drops a reference; returns the references left. The last one tears down
** and leaves the status at E_NOT_INITIALIZED. */
VYR_EXPORT int qmoRtlCoreCleanup(void);
/* As qmoRtlCoreSetup, and registers a clean-up for module unload so that
** the reference it adds is dropped then. The target of first-use entries. */
VYR_EXPORT QmoErrorT qmoRtlCoreAutoSetup(void);

VYR_END_C

/* The same counting, set-up and teardown for a given toolkit copy; the three
** calls above act on the library's own. */
QmoErrorT qmoRtlCopySetup(qmoRtlCopy *copy);
int qmoRtlCopyCleanup(qmoRtlCopy *copy);

/* Whether QMO_UNICODE_DISABLED existed at the last set-up (1 before any),
** or legacy mode was chosen since; the character-set set-up reads it. */
bool qmoRtlCoreUnicodeDisabled();
void qmoRtlCoreSetUnicodeDisabled(bool disabled);
