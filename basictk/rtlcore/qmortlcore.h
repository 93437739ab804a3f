/*
** Run-time core set-up: reference counted; the first set-up does the work,
** the last clean-up undoes it.
*/
#pragma once

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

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
