/*
** The core's serious-error reporter in its least form: every caller passes
** its own function name, then a printf format. It is silent and returns 0
** while the reporters' enable word is 0, which nothing in the library
** changes; callers then go on with their own failure path.
*/
#pragma once

#include <cstdarg>

#include "platform/vyrexport.h"

VYR_BEGIN_C

VYR_EXPORT int dbg_err_crash(const char *name, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* The body: args holds the format's arguments. */
VYR_EXPORT int dbg_err_crash_valist(const char *name, const char *format, va_list args);
VYR_EXPORT int dbg_reporters_enabled(void);

VYR_END_C
