/*
** The toolkit's own printf: one format grammar, one argument collector and
** one conversion stage behind a bounded engine (qmo_vsnprintf) and a stream
** engine (qmo_printf_stream_low). The wide engine (qmowprintf.h) is the same
** code on 16-bit units.
**
** Grammar beyond the C library's: argument positions ('%n$', '*n$'), the
** modifiers I8/I16/I32/I64, N, P, U, w, the conversions D, O, S, C and the
** path conversions %pf/%pd (the string with '\\' and '|' turned into '/').
** Length modifiers follow the platform's C ABI: l, z, t and p are 64 bits,
** L reads a long double (formatted through double). Documented differences
** from the C library: a bare '.' leaves the precision unset; %.0f of 0.5 is
** "1"; values below 1e-30 print as +0; zero fill applies to every class;
** NaN prints no sign of its own; %p of null is "0x0"; %s of null is
** "(null)" at any precision.
**
** Invariants: every call is self-contained and reentrant; its lists live in
** its frame (spilling to the heap only past 16 directives or arguments);
** nothing is written outside the caller's bound or the work buffers. The
** only process-wide state is the strict-mode switch (QMO_USE_STRICT_PRINTF,
** read once at the first format error), which turns format errors into
** qmoAbort. Overlap of a %s argument with the output always aborts.
*/
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/vyrexport.h"

/* Character stream: the context through which the stream engines write and
** the scanf engine reads. start = current = end = null: unbuffered. */
struct qmoCharStream {
    FILE *file;
    char *start;
    char *current;
    char *end;
};

/* Operations on a character stream. write returns the count written; finish
** is called once at the end of each stream printf call; refill returns the
** count read, 0 when nothing came, -1 at the end of input. */
struct qmoCharStreamOps {
    int (*write)(qmoCharStream *stream, const char *data, int count);
    int (*finish)(qmoCharStream *stream);
    int (*unget)(int c, qmoCharStream *stream);
    int (*refill)(qmoCharStream *stream);
};

/* The operations on a FILE (through its stream operation record). */
const qmoCharStreamOps *qmoCharStreamFileOps();

/* Strict mode: abort on format errors. Read once per process. */
bool qmoPrintfStrict();
/* Reports a format error: qmoAbort when strict mode is on or forced. */
void qmoPrintfReportError(const char *message, bool forced);
/* Rewrites a path argument into out (at most 511 bytes and a NUL): '\\' and
** '|' become '/', multibyte characters are copied whole. Null gives "". */
void qmoPrintfNativePath(char out[512], const char *path);

VYR_BEGIN_C

/* All return the length of the complete output (whether stored or not), or
** -1 when it would exceed INT_MAX. size counts bytes with the NUL; 0 stores
** nothing; (size_t)-1 means no bound. */
VYR_EXPORT int qmo_vsnprintf(char *buffer, size_t size, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));
VYR_EXPORT int qmo_snprintf(char *buffer, size_t size, const char *format, ...) __attribute__((format(printf, 3, 4)));
VYR_EXPORT int qmo_vsprintf(char *buffer, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
VYR_EXPORT int qmo_sprintf(char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* The stream engine: writes through ops->write, calls ops->finish once. */
VYR_EXPORT int qmo_printf_stream_low(qmoCharStream *stream, const qmoCharStreamOps *ops, const char *format,
                                     va_list args) __attribute__((format(printf, 3, 0)));
VYR_EXPORT int qmo_vfprintf(FILE *file, const char *format, va_list args) __attribute__((format(printf, 2, 0)));
VYR_EXPORT int qmo_fprintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
/* On the toolkit's standard output (qmo_get_stdout). */
VYR_EXPORT int qmo_vprintf(const char *format, va_list args) __attribute__((format(printf, 1, 0)));
VYR_EXPORT int qmo_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* Not implemented: -1 without reading anything. For a length, call
** qmo_vsnprintf with size 0. */
VYR_EXPORT int qmo_vscprintf(const char *format, va_list args);
VYR_EXPORT int qmo_scprintf(const char *format, ...);
VYR_EXPORT int qmo_vscwprintf(const char16_t *format, va_list args);
VYR_EXPORT int qmo_scwprintf(const char16_t *format, ...);

VYR_END_C

/* Reads one length modifier (the printf and scanf engines share the table):
** returns the characters read, stores its size bits and allowed classes. */
int qmoFmtReadModifier(const char *p, uint32_t *size, uint32_t *allowed);

/* The bounded engine on 16-bit units, for the wide family (size in units). */
int qmoFmtBoundedWide(char16_t *buffer, size_t size, const char16_t *format, va_list args);
