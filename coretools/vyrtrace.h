/*
** Trace output and the levelled error log. Every diagnostic text of the core
** leaves through trace_printf / trace_fprintf: to the redirect file when
** output is redirected, else to the stream itself (this platform has no
** debugger channel). The formats take the core's conversions (%ws for 16-bit
** text), so they carry no printf format attribute.
*/
#pragma once

#include <cstdarg>
#include <cstdio>

#include "platform/vyrexport.h"

typedef int (*err_fatal_callback_fn)(const char *name);

VYR_BEGIN_C

/* Characters written; -1 when the redirect file cannot be opened. */
VYR_EXPORT int trace_printf(const char *format, ...);
VYR_EXPORT int trace_vprintf(const char *format, va_list args);
/* The redirect applies to standard error only. */
VYR_EXPORT int trace_fprintf(FILE *stream, const char *format, ...);
VYR_EXPORT int trace_vfprintf(FILE *stream, const char *format, va_list args);
/* Set the redirect flag; a non-null name replaces the file name (at most 259
** characters kept). */
VYR_EXPORT void trace_set_stdout_file(const char *name);
VYR_EXPORT void trace_set_stderr_file(const char *name);
VYR_EXPORT int trace_set_redirect(int flag);
/* "name:  message\n" */
VYR_EXPORT int trace_print_named(const char *name, const char *message);

/* Levels: 0 information, 1 lettered error, 2 fatal. A report raised while
** one is being written is dropped. */
VYR_EXPORT void err_report_leveled(int level, const char *name, int letter, const char *format, va_list args);
VYR_EXPORT void err_info(const char *name, const char *format, ...);
VYR_EXPORT void err_level(const char *name, int letter, const char *format, ...);
VYR_EXPORT void err_fatal(const char *name, const char *format, ...);
VYR_EXPORT void err_set_log_file(const char *name);
VYR_EXPORT err_fatal_callback_fn err_set_fatal_callback(err_fatal_callback_fn fn);
VYR_EXPORT int err_set_output(int flag);
VYR_EXPORT int err_set_fatal_crash(int flag);
/* The banner err_report_leveled writes for a level (for the record writer). */
VYR_EXPORT const char *err_level_banner(int level);

/* "prefix[v1, v2]" into buffer (which must hold it); returns 0. */
VYR_EXPORT int sprint_int_array(char *buffer, const char *prefix, const int *values, int count);
/* Formats with the core's printf and writes through trace_fprintf; a null
** stream is standard error. The text's length, 0 on failure. */
VYR_EXPORT int vyr_fprintf(FILE *stream, const char *format, ...);

VYR_END_C
