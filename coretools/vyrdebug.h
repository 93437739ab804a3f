/*
** The core's diagnostic reporters: dbg_err_crash (serious internal error;
** ends the process in a debugging run), dbg_order_debug (developer note) and
** dbg_info (information note). Each takes the reporting function's own name,
** then a format of the core's printf family and its arguments. They are
** silent, and cost one test, until a host enables them or sets a run mode.
** The run-time core's broken preconditions reach dbg_err_crash's reporter
** through the core's assertion hook, installed at load.
*/
#pragma once

#include <cstdarg>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

typedef int (*dbg_veto_fn)(const char *name, const char *message);
typedef void (*dbg_message_hook_fn)(const char *key, const char *text);
typedef void (*dbg_text_hook_fn)(const wchar16 *text, int kind);
typedef void (*dbg_spare_hook_fn)(void);

enum { DBG_TEXT_HOOK_KIND = 69, DBG_UNIMPLEMENTED_CASE = 13 };

VYR_BEGIN_C

/* 0 when inert or re-entered, 1 when it continues; a crash does not return. */
VYR_EXPORT int dbg_err_crash(const char *name, const char *format, ...);
/* The bodies take the format as the first element of the argument list. */
VYR_EXPORT int dbg_err_crash_valist(const char *name, va_list args);
VYR_EXPORT int dbg_order_debug(const char *name, const char *format, ...);
VYR_EXPORT int dbg_order_debug_valist(const char *name, va_list args);
VYR_EXPORT int dbg_info(const char *name, const char *format, ...);
VYR_EXPORT int dbg_info_valist(const char *name, va_list args);
/* Level 0, 1, 2 to the three bodies (format first in args) while the run
** mode is non-zero; always 0. */
VYR_EXPORT int dbg_report_by_level(int level, const char *name, va_list args);
/* Ends the process abnormally; never returns. */
VYR_EXPORT __attribute__((noreturn)) int dbg_raise_error(void);
VYR_EXPORT int dbg_enable_reporters(int enable);
VYR_EXPORT int dbg_reporters_enabled(void);
VYR_EXPORT int dbg_set_crash_on_error(int crash);
VYR_EXPORT dbg_veto_fn dbg_set_err_crash_veto(dbg_veto_fn fn);
VYR_EXPORT void dbg_set_raise_signal(int flag);
VYR_EXPORT int set_auto_traceback_flag(int flag);
/* Turns on (once) when ALLOW_CRASH is defined. */
VYR_EXPORT int get_auto_traceback_flag(void);
VYR_EXPORT void dbg_set_message_hook(dbg_message_hook_fn hook);
VYR_EXPORT void dbg_set_text_hook(dbg_text_hook_fn hook);
VYR_EXPORT void dbg_set_spare_hook(dbg_spare_hook_fn hook);
VYR_EXPORT void dbg_call_message_hook(const char *key, const char *text);
VYR_EXPORT void dbg_call_text_hook(const wchar16 *text, int kind);
VYR_EXPORT void dbg_call_spare_hook(void);
/* Reports "unimplemented case" under name; returns 13. */
VYR_EXPORT int dbg_unimplemented_case(const char *name);
VYR_EXPORT void dbg_lock_err_crash(void);
VYR_EXPORT void dbg_unlock_err_crash(void);
VYR_EXPORT void dbg_lock_order_debug(void);
VYR_EXPORT void dbg_unlock_order_debug(void);
VYR_EXPORT void dbg_lock_info(void);
VYR_EXPORT void dbg_unlock_info(void);

VYR_END_C

class thrMutex;
class thrLocalObject;
/* The recursive mutex in *slot, made on first use under the thread library's
** guard and published once even when threads race outside the library. */
thrMutex *dbg_lazy_recursive_mutex(thrMutex **slot);
/* The same for a thread-local object; null when memory is exhausted. */
thrLocalObject *lazy_local_object(thrLocalObject **slot);
