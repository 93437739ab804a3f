/*
** The toolkit's own scanf: one engine reading bytes from a character stream
** (refill and unget of qmoCharStreamOps), with string, FILE and standard
** input sources around it.
**
** Grammar: argument positions ('%n$', selecting the n-th pointer argument),
** suppression ('*'), the '&' mark (no effect), field widths, the printf
** engine's length modifiers, scan sets. Sizes follow the platform's C ABI:
** l, z, t, ll, j, I64 integers and %p store 8 bytes; l doubles, L and ll
** long doubles. Integers are collected into a field of at most 31
** characters (leading zeros skipped) and converted by the C library with
** Windows 32-bit clamping for the plain sizes; floating-point fields hold at
** most 127 characters and go through strtod.
**
** Documented differences from the C library: "nan" reads as +infinity and
** "-nan", "inf" and hexadecimal floats do not match; "0x " is a matching
** failure; '-0x1A' with %x reads 0 and leaves 'x1A'; a byte returned to a
** string source after its last byte is lost ('1.5e' with %f%s).
**
** Invariants: each call is independent and reentrant; at most 2048 pointer
** arguments (positions 0 or beyond that end the scan as a matching failure);
** at most four bytes go back to the input per field, and a FILE source gets
** back what was read but not consumed.
*/
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "platform/vyrexport.h"

/* The string source: reads [current, end); nothing goes back past its start. */
const qmoCharStreamOps *qmoCharStreamStringOps();

VYR_BEGIN_C

/* The engine: returns the number of assignments, or -1 for an input failure
** before any assignment or a format ending inside a specification. consumed
** (may be null) receives the input bytes consumed. */
VYR_EXPORT int qmo_scanf_stream_low(qmoCharStream *stream, const qmoCharStreamOps *ops, const char *format,
                                    va_list args, size_t *consumed) __attribute__((format(scanf, 3, 0)));

VYR_EXPORT int qmo_vsscanf(const char *input, const char *format, va_list args) __attribute__((format(scanf, 2, 0)));
VYR_EXPORT int qmo_sscanf(const char *input, const char *format, ...) __attribute__((format(scanf, 2, 3)));
/* Wide input (at most 511 bytes once converted) and wide format. */
VYR_EXPORT int qmo_vswscanf(const char16_t *input, const char16_t *format, va_list args);
VYR_EXPORT int qmo_swscanf(const char16_t *input, const char16_t *format, ...);
/* FILE source; a byte read but not consumed goes back to the FILE. */
VYR_EXPORT int qmo_vfscanf(FILE *file, const char *format, va_list args) __attribute__((format(scanf, 2, 0)));
VYR_EXPORT int qmo_fscanf(FILE *file, const char *format, ...) __attribute__((format(scanf, 2, 3)));
VYR_EXPORT int qmo_vscanf(const char *format, va_list args) __attribute__((format(scanf, 1, 0)));
VYR_EXPORT int qmo_scanf(const char *format, ...) __attribute__((format(scanf, 1, 2)));
VYR_EXPORT int qmo_vfwscanf(FILE *file, const char16_t *format, va_list args);
VYR_EXPORT int qmo_fwscanf(FILE *file, const char16_t *format, ...);
VYR_EXPORT int qmo_vwscanf(const char16_t *format, va_list args);
VYR_EXPORT int qmo_wscanf(const char16_t *format, ...);

/* Not implemented: qmoAbort("NOT IMPLEMENTED"), then 0 if it returns. */
VYR_EXPORT int qmo_snscanf(const char *input, size_t length, const char *format, ...);
/* Not implemented: 0. */
VYR_EXPORT int qmo_snwscanf(const char16_t *input, size_t length, const char16_t *format, ...);

VYR_END_C

/* Not implemented, under their decorated names: qmoAbort, then 0. */
VYR_EXPORT int qmo_vsnscanf(const char *input, size_t length, const char *format, va_list args);
VYR_EXPORT int qmo_vsnwscanf(const char16_t *input, size_t length, const char16_t *format, va_list args);
