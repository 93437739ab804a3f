/*
** The call-trace logger: an indented trace of function entries, notes and
** returns, written to a text file for debugging runs of the core.
**
** Every line starts with "llog:|" and one "...|" per level of nesting and is
** flushed at once. The log opens only while VYR_LLOG is set. The depth
** counts every entry and return, written or not, so they must pair up over
** the whole run; lines deeper than 100 levels are not written. A stack of
** the entered names (copies from getmem) checks that each return names the
** last entry. All state is process-global and unlocked: one tracing thread.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 when opened; 0 when already open, VYR_LLOG is unset or the file does
** not open for writing. */
VYR_EXPORT int llog_open(const char *name);
VYR_EXPORT int llog_flush(void);
VYR_EXPORT int llog_close(void);
VYR_EXPORT int llog_is_open(void);
/* Each answers 1. Formats are the core's printf formats. */
VYR_EXPORT int llog_enter(const char *function);
VYR_EXPORT int llog_message(const char *format, ...);
VYR_EXPORT int llog_return(const char *function, const char *format, ...);

/* 0 when the stack is full (100 names) or the name null or empty. */
VYR_EXPORT int llog_push_name(const char *name);
/* 0 when empty; the top name goes into buffer (cut to capacity - 1 and
** terminated) when one is given, and its copy is released. */
VYR_EXPORT int llog_pop_name(char *buffer, int capacity);
/* Forgets the names without releasing them. */
VYR_EXPORT void llog_reset_names(void);

VYR_END_C
