/*
** Character-set set-up and running mode.
**
** Once per process, at load, the set-up chooses the process language, the
** runtime locale (the process code set of platform/platcodeset.h; the host's
** own locale is never touched), ICU's default locale, the OS code page and
** the running mode; builds the tables that relate the runtime's wide
** characters to the OS code page, the legacy encoding and Unicode; and, when
** the run-time core posts "rtlcore", installs the Unicode character,
** comparison and conversion functions in the dispatch table.
**
** Reference counted like the run-time core: the first set-up does the work,
** the last clean-up undoes it. Status: E_NOT_INITIALIZED before the first
** set-up and after the last clean-up, E_IN_PROGRESS while the first one
** runs, then E_OK. Unicode mode is the default; legacy mode comes from
** QMO_UNICODE_DISABLED (read by the run-time core) or qmoUnicodeDisable and
** is never left.
*/
#pragma once

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Adds a reference; the first one runs the set-up. Returns its status
** (E_IN_PROGRESS while the first set-up still runs on another thread). */
VYR_EXPORT QmoErrorT qmoi18nSetup(void);
/* As qmoi18nSetup, run by the static initialiser at load; every call also
** registers qmoi18nCleanup to run at exit. */
VYR_EXPORT QmoErrorT qmoi18nSetupAtLoad(void);
/* Drops a reference and returns the references left; the last one undoes
** the set-up and returns the run-time core's clean-up result. Without a
** reference it does nothing and returns 0. */
VYR_EXPORT int qmoi18nCleanup(void);

/* 1 in Unicode mode, 0 in legacy mode (and before the run-time core is set up). */
VYR_EXPORT int qmoUnicodeIsEnabled(void);
/* Switches to legacy mode: the runtime converters in the eight converter
** slots and the runtime defaults in every slot the set-up replaced. Does
** nothing in legacy mode. Not synchronised with other threads' calls. */
VYR_EXPORT void qmoUnicodeDisable(void);
/* Does nothing: legacy mode is never left. */
VYR_EXPORT void qmoUnicodeEnable(void);

/* Selects the runtime locale (the process code set) by a runtime name
** ("japanese", "chs" ...) or a POSIX name; 1 when it is accepted. */
VYR_EXPORT int qmoi18nSetRuntimeLocale(const char *name);

VYR_END_C

/* The POSIX locale of a runtime locale name ("english", "chs", the
** languages' crtLocale ...; ASCII case ignored), or null. */
const char *qmoi18nRuntimeLocalePosix(const char *runtimeName);
