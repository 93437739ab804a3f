/*
** Log streams, record buffers and their pool, and the manager-level setters
** of the default record format.
**
** A record is written in two steps: the caller writes text into a record
** buffer and releases it; the last release cuts the text into lines and
** hands each to the logger's stream under the stream's lock, so the lines of
** one record stay together. Buffers go back to the pool, never freed but by
** the exit clean-up.
**
** File streams write numbered files base.1, base.2, ... Each opening takes
** the number after the highest present, creating the file exclusively and
** never through a symbolic link: when the name is taken meanwhile (or a link
** sits there) the next number is tried, so no existing file is ever
** truncated or written through.
*/
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "basictk/baselib/baselibsrc/qmofslist.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

/* ---- the output files ---- */

namespace {

/* Opens its file exclusively, or writes to a copy of a descriptor. */
class LogFileBuf : public qmoFileBuf {
public:
    // A non-negative adopt selects a descriptor to copy in place of a file to create. The error
    // pointer leads into the owning LogFileStream, which must outlive this buffer's opens.
    LogFileBuf(int adopt, int *error) : qmoFileBuf(4096), m_adopt(adopt), m_error(error) {}

    bool OpenFile(const char *path, int mode) override
    {
        // When adopting, path is ignored and a duplicate is made, so closing this buffer leaves
        // the original descriptor open. With O_CREAT and O_EXCL a symbolic link at path, even a
        // dangling one, fails with EEXIST just as an existing file does, which lets GetOutput
        // treat both alike.
        int fd = m_adopt >= 0 ? fcntl(m_adopt, F_DUPFD_CLOEXEC, 0)
                              : open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // The error number is saved at once, before another call can overwrite errno; GetOutput
        // needs it to tell a taken name from other failures.
        if (fd < 0) {
            *m_error = errno;
            return false;
        }
        Adopt(INVALID_HANDLE_VALUE, fd, nullptr);
        SetOpenMode(mode, true);
        return true;
    }

private:
    int m_adopt;
    int *m_error;
};

class LogFileStream : public qmoFileStream {
public:
    explicit LogFileStream(int adopt = -1) : m_adopt(adopt) {}
    ~LogFileStream() override { Close(); }

    /* Lines end in one line feed: the file is written as bytes. */
    bool OpenOutput(const char *path) { return Open(path, QMO_OPEN_OUT, qmoAsciiSerializer::GetBinaryInstance()); }
    int GetOpenError() const { return m_error; }

protected:
    qmoFileBuf *CreateFileBuf() override { return new (std::nothrow) LogFileBuf(m_adopt, &m_error); }

private:
    int m_adopt;
    int m_error = 0;
};

// An empty string is not a number, so a name without an extension does not count as numbered: "12"
// passes, "", "1a" and "-3" do not.
bool allDigits(const qmoString &s)
{
    const char *p = s.c_str();
    if (!p || !*p)
        return false;
    for (; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

} // namespace

/* ---- streams ---- */

qmoImplLogStream::qmoImplLogStream(const qmoLogFormat *format)
    : m_format(format ? *format : qmoLogFormat()), m_loggers(4)
{
}

qmoImplLogStream::~qmoImplLogStream() = default;

void qmoImplLogStream::AddLogger(qmoImplLogger *logger)
{
    thrMutexGuard guard(&m_lock);
    m_loggers.Add(logger);
}

void qmoImplLogStream::RemoveLogger(qmoImplLogger *logger)
{
    thrMutexGuard guard(&m_lock);
    uint32_t at = m_loggers.IndexOf(logger);
    if (at != (uint32_t)-1)
        m_loggers.RemoveAt(at);
}

void qmoImplLogStream::WriteRecord(qmoLogTime t, char type, const char *area, const char *logger, const char *message)
{
    thrMutexGuard guard(&m_lock);
    int64_t now = qmoLogNowSeconds();
    // The refresh has to come before FormatLine, so that the line is not built from values whose
    // time has run out.
    if (now >= m_format.nextDateChange)
        m_format.Refresh(now);
    m_format.FormatLine(m_line, t, type, area, logger, message);
    // Without an output the line is dropped, but the next one asks GetOutput again, so writing
    // resumes once a file can be opened.
    if (qmoOStream *out = GetOutput()) {
        m_line += '\n';
        out->Write(m_line.data(), (unsigned)m_line.size());
        out->Flush();
    }
}

qmoFileLogStream::qmoFileLogStream(const qmoLogFormat *format) : qmoImplLogStream(format) {}

qmoFileLogStream::~qmoFileLogStream() { Close(); }

qmoString qmoFileLogStream::BaseOf(const char *file)
{
    // Drops the directory and one trailing number: "logs/app.log.3" gives "app.log", while
    // "app.log" stays whole because "log" is not all digits.
    qmoString name = qmoFSEntry(file ? file : "").GetName();
    qmoFSEntry entry(name);
    return allDigits(entry.GetExtension()) ? entry.GetPathWithoutExtension() : name;
}

qmoString qmoFileLogStream::KeyOf(const char *directory, const char *file)
{
    // The key under which fileStream in qmologtie.cpp shares streams: "app" and "app.3" in one
    // directory give the same key and so the same stream.
    return qmoFSEntry(qmoFSEntry(directory ? directory : ""), BaseOf(file).c_str()).GetPath();
}

QmoErrorT qmoFileLogStream::Setup(const char *directory, const char *file, const qmoLogFormat *format)
{
    qmoFSEntry dir(directory ? directory : "");
    // The directory is prepared before anything is closed, so a failure leaves the stream with its
    // old file and settings. No file is opened here; that waits for the first line.
    QmoErrorT status = qmoLogPrepareDir(dir);
    if (status != E_OK)
        return status;
    Close();
    thrMutexGuard guard(&m_lock);
    m_directory = dir;
    m_baseName = BaseOf(file);
    m_path = qmoFSEntry(dir, m_baseName.c_str());
    if (format)
        m_format = *format;
    return E_OK;
}

/* The registry keeps the stream; its last reference only closes the file. */
void qmoFileLogStream::Release()
{
    if (FreeRef() <= 0)
        Close();
}

// The stream stays usable: m_lastNumber is kept, so the next line opens a file with a higher
// number.
void qmoFileLogStream::Close()
{
    thrMutexGuard guard(&m_lock);
    delete m_file;
    m_file = nullptr;
}

qmoOStream *qmoFileLogStream::GetOutput()
{
    if (m_file)
        return m_file;
    // Starting from m_lastNumber keeps this stream from reusing a number whose file was deleted.
    // With app.2, app.10 and app.old present and m_lastNumber below 10, last becomes 10 and the
    // first name tried is app.11. The numbers are compared as integers, as text order would put 10
    // before 2.
    int last = m_lastNumber;
    qmoFSList present(m_directory, (m_baseName + ".*").c_str());
    for (int i = 0; i < present.GetSize(); i++) {
        qmoString extension = present[i].GetExtension();
        int n;
        if (allDigits(extension) && extension.ToInt(&n) && n > last)
            last = n;
    }
    auto *file = new (std::nothrow) LogFileStream;
    if (!file)
        return nullptr;
    /* A name taken meanwhile, or a link planted there, moves on. */
    for (int tries = 0; tries < 1000 && last < INT32_MAX; tries++) {
        // The loop condition keeps last below INT32_MAX, so this sum cannot overflow.
        int n = last + 1;
        qmoString path = m_path.GetPath() + qmoString::Format(".%d", n).c_str();
        if (file->OpenOutput(path.c_str())) {
            m_lastNumber = n;
            m_file = file;
            return file;
        }
        // Only a taken name is worth another number; a missing directory or a lack of permission
        // would fail for the next one too.
        if (file->GetOpenError() != EEXIST)
            break;
        last = n;
    }
    // m_lastNumber is unchanged after a failure, and m_file stays null, so the next line scans the
    // directory again.
    delete file;
    return nullptr;
}

qmoStdoutLogStream::qmoStdoutLogStream(const qmoLogFormat *format) : qmoImplLogStream(format) {}

qmoStdoutLogStream::~qmoStdoutLogStream() { Close(); }

// Deletes only the stream over the duplicated descriptor; standard output itself stays open.
void qmoStdoutLogStream::Close()
{
    thrMutexGuard guard(&m_lock);
    delete m_out;
    m_out = nullptr;
}

qmoOStream *qmoStdoutLogStream::GetOutput()
{
    if (!m_out) {
        auto *out = new (std::nothrow) LogFileStream(STDOUT_FILENO);
        // The name only fills the path argument, which OpenFile ignores when it copies a
        // descriptor. After a failure m_out stays null and the next line tries again.
        if (out && !out->OpenOutput(GetName())) {
            delete out;
            out = nullptr;
        }
        m_out = out;
    }
    return m_out;
}

/* ---- record buffers ---- */

qmoLogRecordBuf::int_type qmoLogRecordBuf::overflow(int_type c)
{
    // An eof argument carries no character, so nothing is added; not_eof then returns a value that
    // does not signal failure.
    if (!traits_type::eq_int_type(c, traits_type::eof()))
        text += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
}

std::streamsize qmoLogRecordBuf::xsputn(const char *data, std::streamsize n)
{
    text.append(data, (size_t)n);
    return n;
}

qmoDummyLogSubStream::qmoDummyLogSubStream() {}

qmoImplLogSubStream::qmoImplLogSubStream() { Attach(&m_buf, qmoAsciiSerializer::GetInstance()); }

qmoImplLogSubStream::~qmoImplLogSubStream() { MarkClosed(); }

// Prepares a new or pooled record. The references taken here keep stream and logger until
// EndRecord drops them, and the final AddRef is the one the caller gives back with Release.
void qmoImplLogSubStream::Setup(qmoLogStream *stream, qmoImplLogger *logger, qmoLogArea *area, LogLevelT level)
{
    stream->AddRef();
    logger->AddRef();
    m_stream = stream;
    m_logger = logger;
    m_area = area ? area : qmoLogPrimaryArea;
    m_level = level;
    m_recordName = logger->GetRecordName();
    // Taken when the record is begun, so the first line shows that moment and not the time of
    // release.
    qmoLogNow(&m_time);
    m_buf.text.clear();
    // A pooled record may still carry end or failure flags from its last use, which would affect
    // the new text.
    ClearState(QMO_STREAM_EOF | QMO_STREAM_FAIL | QMO_STREAM_BAD);
    AddRef();
}

void qmoImplLogSubStream::VPrintf(const char *format, va_list args)
{
    char small[512];
    va_list again;
    // The first pass uses up its argument list, and a long text needs a second pass, so the first
    // works on a copy.
    va_copy(again, args);
    int n = qmo_vsnprintf(small, sizeof small, format, again);
    va_end(again);
    if (n < 0)
        return;
    // The result n excludes the terminating null: 511 characters still fit in small, 512 to 2047
    // are formatted again into middle, and from 2048 on the heap is used. If that allocation fails
    // the text is lost, but the line feed below is still written.
    if (n < (int)sizeof small) {
        Write(small, (unsigned)n);
    } else if (n < 2048) {
        char middle[2048];
        qmo_vsnprintf(middle, (size_t)n + 1, format, args);
        Write(middle, (unsigned)n);
    } else if (char *big = (char *)qmoAlloc((size_t)n + 1)) {
        qmo_vsnprintf(big, (size_t)n + 1, format, args);
        Write(big, (unsigned)n);
        qmoFree(big);
    }
    Write("\n", 1);
}

void qmoImplLogSubStream::Printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void qmoImplLogSubStream::Release()
{
    if (FreeRef() <= 0)
        EndRecord();
}

void qmoImplLogSubStream::EndRecord()
{
    qmoLogStream *stream = m_stream;
    qmoImplLogger *logger = m_logger;
    // A null stream means the record has already ended, so nothing is written or released again.
    if (!stream)
        return;
    char letter = qmoLogLetter(m_level);
    const char *area = m_area && m_area->name.c_str() ? m_area->name.c_str() : "";
    qmoLogTime t = m_time;
    stream->Lock();
    char *p = &m_buf.text[0];
    char *end = p + m_buf.text.size();
    // Each line feed is overwritten with a null, so that WriteRecord gets one terminated line at a
    // time. "a\nb" gives two lines, "a\n" only one, and an empty text gives none.
    while (p < end) {
        char *feed = (char *)memchr(p, '\n', (size_t)(end - p));
        if (feed)
            *feed = '\0';
        stream->WriteRecord(t, letter, area, m_recordName.c_str(), p);
        // Later lines carry the time at which the line before them was written, not the start of
        // the record.
        qmoLogNow(&t);
        p = feed ? feed + 1 : end;
    }
    // Unlocked before the references are dropped and before tieLock is taken. Tie changes lock
    // tieLock first and a stream second, so taking tieLock with the stream still locked could
    // deadlock.
    stream->Unlock();
    m_stream = nullptr;
    m_logger = nullptr;
    stream->Release();
    logger->Release();
    m_buf.text.clear();
    thrMutexGuard guard(qmoLogG.tieLock);
    // Once pooled and the lock released, the record may be taken by another thread, so nothing may
    // touch it after this. If the pool cannot grow, the record deletes itself.
    if (!qmoLogG.recordPool->Add(this))
        delete this;
}

qmoLogger::OStream *qmoLogAcquireRecord(qmoLogStream *stream, qmoImplLogger *logger, qmoLogArea *area, LogLevelT level)
{
    qmoLogState &g = qmoLogG;
    // Loggers bound to the dummy stream share one dummy record, which takes no lock and no buffer
    // from the pool.
    if (stream == g.dummyStream)
        return g.dummyRecord;
    qmoImplLogSubStream *record = nullptr;
    {
        thrMutexGuard guard(g.tieLock);
        if (uint32_t n = g.recordPool->GetSize()) {
            record = (*g.recordPool)[n - 1];
            g.recordPool->RemoveAt(n - 1);
        }
    }
    if (!record)
        record = new (std::nothrow) qmoImplLogSubStream;
    if (!record)
        return nullptr;
    // The record has left the pool and belongs to this call alone, so it is set up without
    // tieLock. The caller must be ready for the null returned above when memory runs out.
    record->Setup(stream, logger, area, level);
    return record;
}

/* ---- the manager's format setters ---- */

/* A change of the default format under the format lock; 0 and nothing
** while logging is off. */
template <class Change> static QmoErrorT changeFormat(Change change)
{
    if (!qmoLogEnter())
        return E_OK;
    thrMutexGuard guard(qmoLogG.formatLock);
    // Streams hold their own copy of the format, so a change here reaches streams made afterwards,
    // not those already open.
    return change(*qmoLogG.format);
}

VYR_EXPORT QmoErrorT qmoLogSetTimeFormat(const char *format)
try {
    // The argument is checked only while logging is on; when it is off, even a null format gives
    // E_OK.
    if (qmoLogEnter() && (!format || !*format))
        return E_INVALID_ARG;
    return changeFormat([&](qmoLogFormat &f) { return f.SetTimeFormat(format); });
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT QmoErrorT qmoLogSetDateFormat(const char *format)
try {
    if (qmoLogEnter() && (!format || !*format))
        return E_INVALID_ARG;
    return changeFormat([&](qmoLogFormat &f) { return f.SetDateFormat(format); });
}
QMO_C_CATCH(qmoStatusConv)

VYR_EXPORT void qmoLogSetTimePrecision(int digits)
try {
    // Limits the value to 0 to 3: -2 becomes 0 and 7 becomes 3.
    digits = digits < 0 ? 0 : digits > 3 ? 3 : digits;
    changeFormat([&](qmoLogFormat &f) {
        qmoLogG.subSecondDigits = digits;
        f.SetPrecision(digits);
        return E_OK;
    });
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void qmoLogSetUseLocalTime(bool local)
try {
    changeFormat([&](qmoLogFormat &f) {
        f.SetUseLocalTime(local);
        return E_OK;
    });
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void qmoLogSetTimeCompSep(char separator)
try {
    changeFormat([&](qmoLogFormat &f) {
        f.SetTimeCompSep(separator);
        return E_OK;
    });
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void qmoLogSetColumnSeparator(const char *separator)
try {
    changeFormat([&](qmoLogFormat &f) {
        f.SetColumnSeparator(separator);
        return E_OK;
    });
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void qmoLogSyncTies(void)
try {
    if (!qmoLogEnter())
        return;
    // Taking the lock and giving it straight back waits for a tie change in progress, since
    // qmoLogTieFile and qmoLogUntie hold tieLock until they return. Nothing is altered.
    qmoLogG.tieLock->Lock();
    qmoLogG.tieLock->Unlock();
}
QMO_C_CATCH_VOID(qmoNullConv)
