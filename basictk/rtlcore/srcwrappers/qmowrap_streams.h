/*
** Streams: the standard-stream and stream open/close slots, the wrapped
** stream calls that go through each stream's operation record, and the
** fixed stream-state calls.
**
** The open and close defaults are the platform's Windows-semantics opens
** (platform/plattext.h): they keep the set of text-mode streams whose
** reads and writes the default operation record translates. A stream's
** record is the per-descriptor record of its descriptor, or the default
** record when the descriptor lies outside the table.
*/
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/plattext.h"
#include "platform/vyrexport.h"

typedef uint16_t qmo_wint_t; /* as in qmowrap.h, for readers of this header alone */

/* Defaults of the standard-stream slots: the current standard streams. A
** setter refuses a null stream with 0 and keeps the current one. */
FILE *qmoStdinGet(void);
FILE *qmoStdoutGet(void);
FILE *qmoStderrGet(void);
int qmoStdinSet(FILE *stream);
int qmoStdoutSet(FILE *stream);
int qmoStderrSet(FILE *stream);

/* Step of the fill: the default record and every per-descriptor record. */
void qmoStreamTableFill();
/* Step of the fill: the runtime's standard streams become the current ones. */
void qmoStreamsRecordStd();

VYR_BEGIN_C

/* Through the stream's operation record. A null stream fails with EINVAL,
** except for qmo_fflush, which then flushes every stream through the runtime
** without a record. Positions are Windows longs: 32 bits. */
VYR_EXPORT size_t qmo_fread(void *buffer, size_t size, size_t count, FILE *stream);
VYR_EXPORT size_t qmo_fwrite(const void *buffer, size_t size, size_t count, FILE *stream);
VYR_EXPORT int qmo_fflush(FILE *stream);
VYR_EXPORT int qmo_fseek(FILE *stream, int32_t offset, int origin);
VYR_EXPORT int32_t qmo_ftell(FILE *stream);
VYR_EXPORT int qmo_fgetpos(FILE *stream, fpos_t *pos);
VYR_EXPORT int qmo_fsetpos(FILE *stream, const fpos_t *pos);
VYR_EXPORT void qmo_rewind(FILE *stream);
VYR_EXPORT char *qmo_fgets(char *buffer, int count, FILE *stream);
VYR_EXPORT char16_t *qmo_fgetws(char16_t *buffer, int count, FILE *stream);
VYR_EXPORT int qmo_fputs(const char *text, FILE *stream);
VYR_EXPORT int qmo_fputws(const char16_t *text, FILE *stream);
VYR_EXPORT int qmo_fgetc(FILE *stream);
VYR_EXPORT qmo_wint_t qmo_fgetwc(FILE *stream);
VYR_EXPORT int qmo_fputc(int c, FILE *stream);
VYR_EXPORT qmo_wint_t qmo_fputwc(char16_t c, FILE *stream);

/* Stream state and buffering: the runtime's calls. A null stream fails with
** EINVAL (and -1, 0, EOF or WEOF as the call's failure value). */
VYR_EXPORT int qmo_fileno(FILE *stream);
VYR_EXPORT int qmo_ferror(FILE *stream);
VYR_EXPORT int qmo_feof(FILE *stream);
VYR_EXPORT void qmo_flockfile(FILE *stream);
VYR_EXPORT void qmo_funlockfile(FILE *stream);
VYR_EXPORT int qmo_setvbuf(FILE *stream, char *buffer, int mode, size_t size);
VYR_EXPORT void qmo_setbuf(FILE *stream, char *buffer);
VYR_EXPORT int qmo_ungetc(int c, FILE *stream);
VYR_EXPORT qmo_wint_t qmo_ungetwc(qmo_wint_t c, FILE *stream);
/* Returns the mode unchanged and does nothing else. */
VYR_EXPORT int qmo_fwide(FILE *stream, int mode);

VYR_END_C
