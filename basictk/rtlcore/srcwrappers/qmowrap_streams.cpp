/*
** Stream operation records and the wrapped stream calls.
**
** The default record holds the platform's runtime stream functions (which
** translate text-mode streams, see platform/plattext.h); the table holds one
** record per descriptor from -2 to 2047, so a layer can give one
** descriptor's streams other behaviour. Descriptors outside that range use
** the default record. The default record is constant-initialised, so stream
** calls made before the set-up find working operations.
*/
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

// Sends stream calls through a record of function pointers chosen by the stream's descriptor. The
// small functions below make up the default record, qmoStreamTableFill copies it into the table,
// and qmoStreamOpsFor picks the record for a call. The record is also passed as the last argument,
// so a replacement can tell which one it was reached through. Table and records are read without a
// lock, so the filling belongs before other threads use streams. The current standard streams are
// kept apart from this, in three atomics that stay null until recorded or set.
size_t opFread(void *b, size_t s, size_t n, FILE *f, qmoStreamOps *) { return platStreamRead(b, s, n, f); }
size_t opFwrite(const void *b, size_t s, size_t n, FILE *f, qmoStreamOps *) { return platStreamWrite(b, s, n, f); }
int opFflush(FILE *f, qmoStreamOps *) { return fflush(f); }
int opFseek(FILE *f, int32_t off, int origin, qmoStreamOps *) { return platStreamSeek(f, off, origin); }
int32_t opFtell(FILE *f, qmoStreamOps *)
{
    long pos = ftell(f);
    // INT32_MAX itself still fits; 2147483648 is the first position refused. A -1 from ftell is
    // below the limit and passes through with the errno that ftell set.
    if (pos > INT32_MAX) {
        errno = EINVAL; /* a Windows long cannot hold it */
        return -1;
    }
    return (int32_t)pos;
}
int opFgetpos(FILE *f, fpos_t *p, qmoStreamOps *)
{
    // Only the position is checked, because qmo_fgetpos has already refused a null stream before
    // it looks up the record.
    if (!p) {
        errno = EINVAL;
        return -1;
    }
    return fgetpos(f, p);
}
int opFsetpos(FILE *f, const fpos_t *p, qmoStreamOps *) { return platStreamSetpos(f, p); }
void opRewind(FILE *f, qmoStreamOps *) { platStreamRewind(f); }
char *opFgets(char *b, int n, FILE *f, qmoStreamOps *) { return platStreamGets(b, n, f); }
char16_t *opFgetws(char16_t *b, int n, FILE *f, qmoStreamOps *) { return platStreamGetws(b, n, f); }
int opFputs(const char *s, FILE *f, qmoStreamOps *) { return platStreamPuts(s, f); }
int opFputws(const char16_t *s, FILE *f, qmoStreamOps *) { return platStreamPutws(s, f); }
int opFgetc(FILE *f, qmoStreamOps *) { return platStreamGetc(f); }
qmo_wint_t opFgetwc(FILE *f, qmoStreamOps *) { return platStreamGetwc(f); }
int opFputc(int c, FILE *f, qmoStreamOps *) { return platStreamPutc(c, f); }
qmo_wint_t opFputwc(char16_t c, FILE *f, qmoStreamOps *) { return platStreamPutwc(c, f); }
int opUngetc(int c, FILE *f, qmoStreamOps *) { return ungetc(c, f); }
qmo_wint_t opUngetwc(qmo_wint_t c, FILE *f, qmoStreamOps *) { return platStreamUngetwc(c, f); }

// The entries are positional and must follow the member order of qmoStreamOps. The compiler does
// not catch every swap: opFflush and opFgetc have the same signature, and so do opFputc and
// opUngetc.
constexpr qmoStreamOps kDefaultOps = {opFread,  opFwrite, opFflush, opFseek,   opFtell,  opFgetpos, opFsetpos,
                                      opRewind, opFgets,  opFgetws, opFputs,   opFputws, opFgetc,   opFgetwc,
                                      opFputc,  opFputwc, opUngetc, opUngetwc, 0};

// The working copy, which qmoStreamDefaultOps hands out for changing; kDefaultOps stays untouched
// so that qmoStreamTableFill can restore it.
qmoStreamOps defaultOps = kDefaultOps;
qmoStreamOps *table; /* base moved so that table[-2] is the first record */
// Both ends count: 2047 + 2 + 1 = 2050 records.
constexpr int kRecords = QMO_STREAM_FD_MAX - QMO_STREAM_FD_MIN + 1;

/* The current standard streams: plain values, no lock. */
std::atomic<FILE *> curIn, curOut, curErr;

int setCurrent(std::atomic<FILE *> &cur, FILE *stream)
{
    // A null stream leaves the current one in place and gives 0; 1 means the stream was stored.
    if (!stream)
        return 0;
    // Relaxed order makes only the pointer itself atomic. A thread that reads it gets no guarantee
    // about other memory written before the store.
    cur.store(stream, std::memory_order_relaxed);
    return 1;
}

// The stream must not be null. One without a descriptor has fileno -1, which lies inside the
// table, so all such streams share table[-1].
qmoStreamOps *opsOf(FILE *f) { return qmoStreamOpsFor(fileno(f)); }

} // namespace

qmoStreamOps *qmoStreamDefaultOps() { return &defaultOps; }

qmoStreamOps *qmoStreamOpsFor(int fd)
{
    // Both limits are inclusive: 2047 has a record of its own, 2048 falls back to the default. The
    // result is never null, so callers need no check.
    if (!table || fd < QMO_STREAM_FD_MIN || fd > QMO_STREAM_FD_MAX)
        return &defaultOps;
    return &table[fd];
}

// Calling this again puts every record back to the defaults and drops what layers have changed,
// but reuses the block, so pointers already handed out stay valid.
void qmoStreamTableFill()
{
    // Has to come before the loop, which copies from defaultOps; otherwise changes made to the
    // default record would spread to all descriptors.
    defaultOps = kDefaultOps;
    if (!table) {
        /* Kept for the life of the process: layers hold pointers into it. */
        qmoStreamOps *block = (qmoStreamOps *)malloc(sizeof(qmoStreamOps) * kRecords);
        if (!block)
            return; /* every descriptor then uses the default record */
        // Subtracting -2 moves the base up by two records: table[-2] is block[0] and table[2047]
        // is block[2049]. The block's real start is table + QMO_STREAM_FD_MIN.
        table = block - QMO_STREAM_FD_MIN;
    }
    // The records are copies, so a later change to the default record does not reach descriptors
    // inside the table.
    for (int fd = QMO_STREAM_FD_MIN; fd <= QMO_STREAM_FD_MAX; fd++)
        table[fd] = defaultOps;
}

// Takes the C library's streams as the current ones. A later call overwrites whatever the setters
// have stored.
void qmoStreamsRecordStd()
{
    curIn.store(stdin, std::memory_order_relaxed);
    curOut.store(stdout, std::memory_order_relaxed);
    curErr.store(stderr, std::memory_order_relaxed);
}

FILE *qmoStdinGet(void) { return curIn.load(std::memory_order_relaxed); }
FILE *qmoStdoutGet(void) { return curOut.load(std::memory_order_relaxed); }
FILE *qmoStderrGet(void) { return curErr.load(std::memory_order_relaxed); }
// Changes only the recorded pointer; the C library's own stdin stays as it is, and so does code
// that uses it directly.
int qmoStdinSet(FILE *stream) { return setCurrent(curIn, stream); }
int qmoStdoutSet(FILE *stream) { return setCurrent(curOut, stream); }
int qmoStderrSet(FILE *stream) { return setCurrent(curErr, stream); }

/* Stream calls: the record of the stream's descriptor, with the record
** appended to the arguments. conv says how the call fails (qmocbarrier.h)
** for a null stream, with EINVAL; the caller's barrier uses the same one. */
#define QMO_STREAM_CALL(stream, conv, op, ...)                                                                         \
    do {                                                                                                               \
        qmoStreamOps *ops_ = (stream) ? opsOf(stream) : nullptr;                                                       \
        if (!ops_) {                                                                                                   \
            errno = EINVAL;                                                                                            \
            return conv::value<decltype(ops_->op(__VA_ARGS__, ops_))>(false);                                          \
        }                                                                                                              \
        return ops_->op(__VA_ARGS__, ops_);                                                                            \
    } while (0)

VYR_BEGIN_C

size_t qmo_fread(void *buffer, size_t size, size_t count, FILE *stream)
try {
    // A count has no negative failure value, and -1 as size_t would read as a huge count, so fread
    // and fwrite use a conversion of their own.
    QMO_STREAM_CALL(stream, qmoCrtZeroConv, fread, buffer, size, count, stream);
}
QMO_C_CATCH(qmoCrtZeroConv)

size_t qmo_fwrite(const void *buffer, size_t size, size_t count, FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtZeroConv, fwrite, buffer, size, count, stream);
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmo_fflush(FILE *stream)
try {
    // Null is a valid request here, so it must be handled before the macro, which would refuse it
    // with EINVAL.
    if (!stream)
        return fflush(nullptr); /* every stream, no record */
    QMO_STREAM_CALL(stream, qmoCrtConv, fflush, stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fseek(FILE *stream, int32_t offset, int origin)
try {
    // The 32-bit offset reaches at most 2147483647 bytes from the origin; positions beyond that
    // are better saved and restored with qmo_fgetpos and qmo_fsetpos.
    QMO_STREAM_CALL(stream, qmoCrtConv, fseek, stream, offset, origin);
}
QMO_C_CATCH(qmoCrtConv)

int32_t qmo_ftell(FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, ftell, stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fgetpos(FILE *stream, fpos_t *pos)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fgetpos, stream, pos);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fsetpos(FILE *stream, const fpos_t *pos)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fsetpos, stream, pos);
}
QMO_C_CATCH(qmoCrtConv)

void qmo_rewind(FILE *stream)
try {
    if (!stream) {
        errno = EINVAL;
        return;
    }
    // Written out because a void call has no failure value for QMO_STREAM_CALL to return.
    qmoStreamOps *ops = opsOf(stream);
    ops->rewind(stream, ops);
}
QMO_C_CATCH_VOID(qmoCrtConv)

char *qmo_fgets(char *buffer, int count, FILE *stream)
try {
    // The macro takes the type of the failure value from the record's member, so one conversion
    // serves a pointer here and an int in qmo_fputs.
    QMO_STREAM_CALL(stream, qmoCrtConv, fgets, buffer, count, stream);
}
QMO_C_CATCH(qmoCrtConv)

char16_t *qmo_fgetws(char16_t *buffer, int count, FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fgetws, buffer, count, stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fputs(const char *text, FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fputs, text, stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fputws(const char16_t *text, FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fputws, text, stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fgetc(FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fgetc, stream);
}
QMO_C_CATCH(qmoCrtConv)

qmo_wint_t qmo_fgetwc(FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fgetwc, stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fputc(int c, FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fputc, c, stream);
}
QMO_C_CATCH(qmoCrtConv)

qmo_wint_t qmo_fputwc(char16_t c, FILE *stream)
try {
    QMO_STREAM_CALL(stream, qmoCrtConv, fputwc, c, stream);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- fixed: the runtime's calls ---- */

int qmo_fileno(FILE *stream)
try {
    // From here on no record is looked up, so replacing an operation in the table does not affect
    // these calls.
    if (!stream) {
        errno = EINVAL;
        return -1;
    }
    return fileno(stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_ferror(FILE *stream)
try {
    // The 0 for a null stream looks the same as "no error"; only errno tells them apart. qmo_feof
    // does likewise.
    if (!stream) {
        errno = EINVAL;
        return 0;
    }
    return ferror(stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_feof(FILE *stream)
try {
    if (!stream) {
        errno = EINVAL;
        return 0;
    }
    return feof(stream);
}
QMO_C_CATCH(qmoCrtConv)

void qmo_flockfile(FILE *stream)
try {
    // The lock counts per thread, so each call needs its own qmo_funlockfile. With a null stream
    // nothing is locked, and the matching unlock does nothing either.
    if (stream)
        flockfile(stream);
    else
        errno = EINVAL;
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmo_funlockfile(FILE *stream)
try {
    if (stream)
        funlockfile(stream);
    else
        errno = EINVAL;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmo_setvbuf(FILE *stream, char *buffer, int mode, size_t size)
try {
    if (!stream) {
        errno = EINVAL;
        return -1;
    }
    // A buffer given by the caller must outlive its use by the stream, so it may not be a local
    // that goes away before the stream is closed.
    return setvbuf(stream, buffer, mode, size);
}
QMO_C_CATCH(qmoCrtConv)

void qmo_setbuf(FILE *stream, char *buffer)
try {
    if (stream)
        setbuf(stream, buffer);
    else
        errno = EINVAL;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmo_ungetc(int c, FILE *stream)
try {
    if (!stream) {
        errno = EINVAL;
        return EOF;
    }
    return ungetc(c, stream);
}
QMO_C_CATCH(qmoCrtConv)

qmo_wint_t qmo_ungetwc(qmo_wint_t c, FILE *stream)
try {
    if (!stream) {
        errno = EINVAL;
        // The wide end value, not EOF, because the result has the wide type and callers compare it
        // with QMO_WEOF.
        return QMO_WEOF;
    }
    return platStreamUngetwc(c, stream);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fwide(FILE *, int mode)
try {
    // The stream is neither read nor changed, and null is accepted. The answer echoes the request:
    // mode 1 gives 1, and a query with mode 0 gives 0 whatever was done with the stream before.
    return mode;
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C
