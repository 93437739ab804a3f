/*
** The core's printf family: narrow (UTF-8) results formatted by the
** toolkit's printf engine, 16-bit wide strings taken with %ws. Without a
** destination the result lives in the calling thread's ring of nine buffers
** and stays valid for eight further such calls on that thread. The formats
** take %ws, which the compiler's format checker rejects, so no format
** attribute.
*/
#pragma once

#include <cstdarg>
#include <cstdio>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { STR_LEN = 260, VYR_RING_SIZE = 9 };

VYR_BEGIN_C

/* The text in dst (which must hold it) or in the ring when dst is null; null
** when formatting failed. */
VYR_EXPORT char *vyr_sprintf(char *dst, const char *format, ...);
VYR_EXPORT char *vyr_vsprintf(char *dst, const char *format, va_list args);
/* size > 0: at most size - 1 bytes and a NUL into dst; < 0: the whole text;
** 0: dst untouched. The ring buffer is returned when dst is null. */
VYR_EXPORT char *vyr_vsprintf_stream(char *dst, int size, const char *format, va_list args);
/* The wide result of the wide engine; the format is UTF-8. */
VYR_EXPORT int vyr_swprintf(wchar16 *dst, const char *format, ...);
/* Through trace_printf; the text's length, 0 when formatting failed. */
VYR_EXPORT int vyr_printf(const char *format, ...);
/* The length of s, or -1 when the write fails. */
VYR_EXPORT int vyr_fputs(const char *s, FILE *stream);

/* Counts of assigned fields, as the toolkit's scanf engine gives them. */
VYR_EXPORT int vyr_sscanf(const char *str, const char *format, ...);
VYR_EXPORT int vyr_vsscanf(const char *str, const char *format, va_list args);
/* consumed (may be null) receives the bytes of str the scan consumed. */
VYR_EXPORT int vyr_vsscanf_count(const char *str, int *consumed, const char *format, va_list args);
VYR_EXPORT int vyr_wsscanf(const wchar16 *str, const char *format, ...);
/* One line of at most 511 bytes, scanned; -1 when no line could be read. */
VYR_EXPORT int vyr_scanf(const char *format, ...);
VYR_EXPORT int vyr_fscanf(FILE *stream, const char *format, ...);

/* s converted into one process-wide buffer (not thread-safe); a string over
** STR_LEN characters is reported through err_fatal and still converted whole. */
VYR_EXPORT char *str_ret(const wchar16 *s);

VYR_END_C
