/*
** The session logger: tells a usage-logging endpoint when a session starts,
** ends normally or abnormally, and how long it sat idle, by starting a
** separate logger program (outside this library) with the session's facts as
** arguments. While a session runs, a touch thread keeps a hidden marker file
** in the temporary directory fresh, so the logger program can tell a live
** session from a dead one, and adds the idle time a host function measures.
**
** Nothing in this library initialises the logger; until vyr_logger_init
** succeeds every entry point returns at once. The arguments, in order:
**
**   0 the program   1 url=   2 nm=   3 pr=   4 st=<5 digits>   5 la=
**   6 "vr=..."  7 dc=   8 idle=   9 "trail=..."   10 "trace=..."
**   11 "log=<marker>"   12 "tmpdir=..."   13 "trlcpy=<session id>"
**   14 user=   15 host=   16 mach=
**
** each a fixed buffer of VYR_LOGGER_ARG_SIZE bytes; the quoted ones carry
** their quotes as text. Positions 9 and 10 are empty unless switched on for
** the coming call. The status digits: hook 1 set, hook 2 set, marked (ends
** other than 0 and 1), interaction mode 1 (the same), and the end code ("4"
** when memory is short, else 0, 1, 2, 3 or 5, "3" for the others, "7" for
** an idle update); "00003" after every call.
**
** The logger program is always started beside the process and never waited
** for, also when the process ends: the library does not replace its host's
** process. An endpoint URL that carries a password is refused, since the
** arguments of a process are visible to every local user.
**
** The touch thread needs the thread library's switch on. The argument
** buffers and the idle counter are shared with it under one lock; the
** normal end (code 1) stops and joins it.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

class thrThread;

enum {
    VYR_LOGGER_ARG_SIZE = 260,
    VYR_LOGGER_ARGS = 17,
    VYR_LOGGER_URL_UNITS = 260,
    VYR_LOGGER_STACK = 65536,
    VYR_LOGGER_LOW_VM_BYTES = 200 * 1024 * 1024
};

/* The logger's codes: session start, normal end, process ends, idle update. */
enum { VYR_LGR_START = 0, VYR_LGR_END = 1, VYR_LGR_IDLE = 7 };

typedef void (*vyr_logger_hook_fn)(void);

VYR_BEGIN_C

/* 1 when ready (also when already initialised), else 0 with a message. */
VYR_EXPORT int vyr_logger_init(void *ignored, const wchar16 *url);
VYR_EXPORT int vyr_logger_init_default(void);
VYR_EXPORT int vyr_logger_is_on(void);
VYR_EXPORT const wchar16 *vyr_logger_get_url(void);
/* The status of the start, then the start. */
VYR_EXPORT void vyr_logger_start(void);
/* The status digits and the trail and trace arguments of the coming call;
** for code 0 also the language name. */
VYR_EXPORT void vyr_logger_set_status(int code);
/* One logger action: 0 start, 1 normal end, 2, 3 and 5 process end, 7 idle. */
VYR_EXPORT void qvl_exit_run_logger(int code);
/* Starts the logger program with the arguments, without waiting. */
VYR_EXPORT void WriteLogEntry(void);

/* The session name: the name field of the path's file-access record; the
** first failing file-access status, else 0. */
VYR_EXPORT int vyr_logger_set_name(const char *path);
VYR_EXPORT void vyr_logger_set_version(const char *version, const char *date_code);
VYR_EXPORT void vyr_logger_set_trace(const char *name);
VYR_EXPORT void vyr_logger_set_trail(const char *name);
/* 2: the trail argument on every call; 1: on every call but the normal end;
** others: off. Returns the previous mode. */
VYR_EXPORT int vyr_logger_set_trail_mode(int mode);
VYR_EXPORT int vyr_logger_get_trail_mode(void);
VYR_EXPORT void *vyr_logger_set_trace_obj(void *object);
VYR_EXPORT void *vyr_logger_get_trace_obj(void);
/* Only the first hook 1 is kept. */
VYR_EXPORT void vyr_logger_set_hook1(vyr_logger_hook_fn hook);
VYR_EXPORT void vyr_logger_set_hook2(vyr_logger_hook_fn hook);
VYR_EXPORT void vyr_logger_set_marked(void);
/* The previous counter. */
VYR_EXPORT int vyr_logger_add_idle(int seconds);
VYR_EXPORT int vyr_logger_get_idle(void);
/* 1 when less than VYR_LOGGER_LOW_VM_BYTES could be mapped now. */
VYR_EXPORT int vyr_low_virtual_memory(void);
/* Not to be called: reported as an internal error. */
VYR_EXPORT void logger_set_idle(void);
/* A number of seconds from the environment variable name ("%d"): fallback
** when unset or unreadable, at least least. */
VYR_EXPORT int vyr_logger_env_seconds(const char *name, int fallback, int least);

VYR_END_C

/* The touch thread's body: its data is the session's touch record. */
void LogfileUpdate(thrThread *thread);
