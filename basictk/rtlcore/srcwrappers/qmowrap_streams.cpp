/*
** Stream operation records: the default record over the runtime's stream
** functions, and one record per descriptor from -2 to 2047, so a layer can
** give one descriptor's streams other behaviour. Descriptors outside that
** range use the default record.
*/
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cstdlib>
#include <cstring>

namespace {

size_t opFread(void *b, size_t s, size_t n, FILE *f, qmoStreamOps *) { return fread(b, s, n, f); }
size_t opFwrite(const void *b, size_t s, size_t n, FILE *f, qmoStreamOps *) { return fwrite(b, s, n, f); }
int opFflush(FILE *f, qmoStreamOps *) { return fflush(f); }
int opFseek(FILE *f, int32_t off, int origin, qmoStreamOps *) { return fseek(f, off, origin); }
int32_t opFtell(FILE *f, qmoStreamOps *)
{
    long pos = ftell(f);
    return pos > INT32_MAX ? -1 : (int32_t)pos; /* a Windows long cannot hold it */
}
int opFgetpos(FILE *f, fpos_t *p, qmoStreamOps *) { return fgetpos(f, p); }
int opFsetpos(FILE *f, const fpos_t *p, qmoStreamOps *) { return fsetpos(f, p); }
void opRewind(FILE *f, qmoStreamOps *) { rewind(f); }
char *opFgets(char *b, int n, FILE *f, qmoStreamOps *) { return fgets(b, n, f); }
int opFputs(const char *s, FILE *f, qmoStreamOps *) { return fputs(s, f); }
int opFgetc(FILE *f, qmoStreamOps *) { return fgetc(f); }
int opFputc(int c, FILE *f, qmoStreamOps *) { return fputc(c, f); }
int opUngetc(int c, FILE *f, qmoStreamOps *) { return ungetc(c, f); }

/* Wide stream text is UTF-16 little endian in the file, one unit at a time. */
qmo_wint_t opFgetwc(FILE *f, qmoStreamOps *)
{
    int lo = fgetc(f);
    if (lo == EOF)
        return QMO_WEOF;
    int hi = fgetc(f);
    if (hi == EOF)
        return QMO_WEOF;
    return (qmo_wint_t)(lo | (hi << 8));
}

qmo_wint_t opFputwc(char16_t c, FILE *f, qmoStreamOps *)
{
    if (fputc(c & 0xFF, f) == EOF || fputc(c >> 8, f) == EOF)
        return QMO_WEOF;
    return c;
}

qmo_wint_t opUngetwc(qmo_wint_t c, FILE *f, qmoStreamOps *)
{
    /* Bytes come back in reverse order of their pushing. */
    if (c == QMO_WEOF || ungetc(c >> 8, f) == EOF || ungetc(c & 0xFF, f) == EOF)
        return QMO_WEOF;
    return c;
}

char16_t *opFgetws(char16_t *b, int n, FILE *f, qmoStreamOps *self)
{
    if (n <= 0)
        return nullptr;
    int i = 0;
    while (i < n - 1) {
        qmo_wint_t c = opFgetwc(f, self);
        if (c == QMO_WEOF)
            break;
        b[i++] = (char16_t)c;
        if (c == u'\n')
            break;
    }
    if (i == 0)
        return nullptr;
    b[i] = 0;
    return b;
}

int opFputws(const char16_t *s, FILE *f, qmoStreamOps *self)
{
    for (; *s; s++)
        if (opFputwc(*s, f, self) == QMO_WEOF)
            return EOF;
    return 0;
}

qmoStreamOps defaultOps;
qmoStreamOps *table; /* base moved so that table[-2] is the first record */
constexpr int kRecords = QMO_STREAM_FD_MAX - QMO_STREAM_FD_MIN + 1;

} // namespace

qmoStreamOps *qmoStreamDefaultOps()
{
    return &defaultOps;
}

qmoStreamOps *qmoStreamOpsFor(int fd)
{
    if (!table || fd < QMO_STREAM_FD_MIN || fd > QMO_STREAM_FD_MAX)
        return &defaultOps;
    return &table[fd];
}

void qmoStreamTableFill()
{
    defaultOps = qmoStreamOps{opFread, opFwrite, opFflush, opFseek,  opFtell,  opFgetpos, opFsetpos,
                              opRewind, opFgets, opFgetws, opFputs, opFputws, opFgetc,  opFgetwc,
                              opFputc, opFputwc, opUngetc, opUngetwc, 0};
    if (!table) {
        /* Kept for the life of the process: layers hold pointers into it. */
        qmoStreamOps *block = (qmoStreamOps *)malloc(sizeof(qmoStreamOps) * kRecords);
        if (!block)
            return; /* every descriptor then uses the default record */
        table = block - QMO_STREAM_FD_MIN;
    }
    for (int fd = QMO_STREAM_FD_MIN; fd <= QMO_STREAM_FD_MAX; fd++)
        table[fd] = defaultOps;
}

void qmoStreamsRecordStd()
{
}
