/*
** Wide formatted output. qmo_vswprintf and its family run the printf engine
** on 16-bit units into a wide buffer; the wide-format stream functions
** convert the format to multibyte and run the narrow stream engine, so
** their output is multibyte text. In both, %s and %c take narrow
** arguments and %S, %C, %ls, %lc, %ws, %wc wide ones.
**
** Invariants: no call shares a buffer with another. The stream functions
** convert their format into storage of their own call; qmoFmtWideToNarrow
** keeps one buffer per thread.
*/
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* size counts wide units with the NUL; 0 stores nothing; (size_t)-1 means no
** bound. Return the units of the complete output. */
VYR_EXPORT int qmo_vswprintf(char16_t *buffer, size_t size, const char16_t *format, va_list args);
VYR_EXPORT int qmo_swprintf(char16_t *buffer, const char16_t *format, ...);
VYR_EXPORT int qmo_snwprintf(char16_t *buffer, size_t size, const char16_t *format, ...);

/* Multibyte output on a FILE; return the bytes of the complete output. */
VYR_EXPORT int qmo_vfwprintf(FILE *file, const char16_t *format, va_list args);
VYR_EXPORT int qmo_fwprintf(FILE *file, const char16_t *format, ...);
VYR_EXPORT int qmo_vwprintf(const char16_t *format, va_list args);
VYR_EXPORT int qmo_wprintf(const char16_t *format, ...);

/* The format in multibyte, in the calling thread's buffer: valid until the
** thread's next call. A format that does not convert gives "". */
VYR_EXPORT char *qmoFmtWideToNarrow(const char16_t *format);

VYR_END_C

/* The overload that takes a size, under its decorated name. */
VYR_EXPORT int qmo_swprintf(char16_t *buffer, unsigned size, const char16_t *format, ...);

/* A wide format converted into storage of the caller's call: the stack
** buffer when it is large enough, else a block stored in *block for the
** caller to release with qmoFmtFree. Gives "" for a format that does not
** convert or whose block cannot be had. */
const char *qmoFmtWideToNarrowLocal(const char16_t *format, char *stack, size_t stackSize, void **block);
