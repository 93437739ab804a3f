/*
** The thread library's global threading switch.
**
** The switch is one process-wide flag. Nothing in this library turns it on,
** so the locks that depend on it (the toolkit strings' buffer lock among
** them) are never taken.
*/
#pragma once

#include "platform/vyrexport.h"

/* True once threading has been switched on; reads one flag, never fails. */
VYR_EXPORT bool thrIsMultiThreaded();
