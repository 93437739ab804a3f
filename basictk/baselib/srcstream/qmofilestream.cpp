/*
** The file stream and its file buffer. See qmofilestream.h.
**
** Binary mode transfers through the descriptor with read, write and lseek
** (64-bit); the position it would have on Windows after each operation is
** only established when the next transfer needs it. Text mode transfers
** only through the runtime's wrapped stream calls, which translate line
** ends. Byte-range locks are open-file-description locks, so they are held
** per open file, not per process, as Windows holds them per handle.
*/
#include "basictk/baselib/srcstream/qmofilestream.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/srcstream/qmoforkstream.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platfile.h"
#include "platform/plattext.h"

namespace {

// Gives a stream one logical position over a file that is read, written, resized, locked and
// reopened. qmoFileStream forwards to the qmoFileBuf it creates, on the output side optionally
// through the fork buffer of a write check. Buffered binary transfers share one memory window,
// whose changed bytes are stored before the window moves elsewhere or the file is measured for a
// seek; text transfers leave the buffer to stdio. The get area holds at most one byte, which
// m_position already counts, so code that needs the true position goes through GetPosition or
// DropGetArea.
const char *const kTemporaryName = "$dummy$";

// Each row describes one open twice: access and disposition serve the handle of binary mode, flags
// and stdioMode the descriptor of text mode. A change to one half needs its match in the other.
struct OpenRow {
    int key;
    DWORD access;
    DWORD disposition;
    int flags;
    const char *stdioMode;
};

// In text mode only O_TRUNC empties a file: fdopen with "w" does not truncate. Hence the append
// row can use "w", and WriteBytes moves to the end itself.
const OpenRow openTable[] = {
    {QMO_OPEN_IN, GENERIC_READ, OPEN_EXISTING, O_RDONLY, "r"},
    {QMO_OPEN_OUT, GENERIC_WRITE, CREATE_ALWAYS, O_WRONLY | O_CREAT | O_TRUNC, "w"},
    {QMO_OPEN_OUT | QMO_OPEN_TRUNC, GENERIC_WRITE, CREATE_ALWAYS, O_WRONLY | O_CREAT | O_TRUNC, "w"},
    {QMO_OPEN_IN | QMO_OPEN_OUT, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, O_RDWR | O_CREAT, "r+"},
    {QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_APP, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, O_RDWR | O_CREAT, "r+"},
    {QMO_OPEN_OUT | QMO_OPEN_APP, GENERIC_WRITE, OPEN_ALWAYS, O_WRONLY | O_CREAT, "w"},
    {QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_TRUNC, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS,
     O_RDWR | O_CREAT | O_TRUNC, "w+"},
};

const OpenRow *findRow(int mode)
{
    // Only these four bits choose a row and they must match exactly; append without output, for
    // one, finds none.
    int key = mode & (QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_APP | QMO_OPEN_TRUNC);
    for (const OpenRow &r : openTable)
        if (r.key == key)
            return &r;
    return nullptr;
}

} // namespace

/* ---- qmoFileBuf ---- */

qmoFileBuf::qmoFileBuf(int bufferSize) : m_handle(INVALID_HANDLE_VALUE)
{
    if (bufferSize > 0) {
        m_buffer = (char *)qmoAlloc((size_t)bufferSize);
        // If the allocation fails the object still works, without a buffer.
        if (m_buffer) {
            m_bufferSize = bufferSize;
            m_ownsBuffer = true;
        }
    }
}

qmoFileBuf::qmoFileBuf(char *memory, int size) : m_handle(INVALID_HANDLE_VALUE)
{
    // Memory from the caller is used but not freed here, because m_ownsBuffer stays false.
    if (memory && size > 0) {
        m_buffer = memory;
        m_bufferSize = size;
    }
}

/* Closed first: in text mode stdio still writes from the buffer. */
qmoFileBuf::~qmoFileBuf()
{
    Close();
    ReleaseBuffer();
}

void qmoFileBuf::ReleaseBuffer()
{
    // Changed bytes live only in the buffer, so they go to the file before the memory is given up.
    StoreDirty();
    EmptyWindow();
    if (m_ownsBuffer)
        qmoFree(m_buffer);
    m_buffer = nullptr;
    m_bufferSize = 0;
    m_ownsBuffer = false;
}

void qmoFileBuf::SetBuffer(char *data, int size)
{
    // A text file has handed m_buffer to stdio, which may use it until the file is closed.
    if (m_file)
        return;
    ReleaseBuffer();
    if (data && size > 0) {
        m_buffer = data;
        m_bufferSize = size;
    }
}

// Moves an empty window to m_position. Unsaved changes are forgotten with it, so callers that want
// them kept run StoreDirty first.
void qmoFileBuf::EmptyWindow() { m_windowStart = m_windowEnd = m_dirtyStart = m_dirtyEnd = m_position; }

void qmoFileBuf::Adopt(HANDLE handle, int fd, FILE *file)
{
    m_handle = handle;
    m_fd = fd;
    m_file = file;
}

bool qmoFileBuf::OpenFile(const char *path, int mode) { return Open(path, mode, false); }
bool qmoFileBuf::ReopenFile(const char *path, int mode) { return Open(path, mode, true); }

bool qmoFileBuf::Open(const char *path, int mode, bool keepContents)
{
    const OpenRow *row = findRow(mode);
    if (!row || !path)
        return false;
    // The arguments are checked before this point, so a bad mode or a null path leaves the current
    // file open.
    if (m_open)
        Close();
    DWORD disposition = row->disposition;
    int flags = row->flags;
    // A reopen must not empty the file again, whichever of the two ways of opening is used.
    if (keepContents) {
        if (disposition == CREATE_ALWAYS)
            disposition = OPEN_ALWAYS;
        flags &= ~O_TRUNC;
    }
    if (mode & QMO_OPEN_BINARY) {
        HANDLE h = win32CreateFileA(path, row->access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        Adopt(h, platFileDescriptor(h), nullptr);
    } else {
        int fd = qmo_sopen(path, flags | O_CLOEXEC, PLAT_SH_DENYNO, 0666);
        if (fd < 0)
            return false;
        FILE *f = qmo_fdopen(fd, row->stdioMode);
        if (!f) {
            // Until fdopen succeeds no FILE owns the descriptor, so it is closed by hand.
            close(fd);
            return false;
        }
        // setvbuf has to come before the first transfer on the FILE.
        if (m_buffer)
            qmo_setvbuf(f, m_buffer, _IOFBF, (size_t)m_bufferSize);
        else
            qmo_setvbuf(f, nullptr, _IONBF, 0);
        Adopt(INVALID_HANDLE_VALUE, fd, f);
    }
    SetOpenMode(mode, true);
    return true;
}

bool qmoFileBuf::OpenTemporary(bool append)
{
    if (m_open)
        Close();
    /* The entry's reservation made the file exclusively: only we know it. */
    qmoFSEntry name;
    if (!name.SetToTempFileName("fb"))
        return false;
    HANDLE h = win32CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE |
                                    FILE_FLAG_RANDOM_ACCESS,
                                nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Without a handle nothing would delete the file on close, so its name is removed here.
        unlink(name.c_str());
        return false;
    }
    Adopt(h, platFileDescriptor(h), nullptr);
    SetOpenMode(append ? QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_APP | QMO_OPEN_BINARY
                       : QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_BINARY,
                true);
    return true;
}

int64_t qmoFileBuf::SetOpenMode(int mode, bool ownsHandle)
{
    // Moving to the end and truncating happen once, at the open, and are not part of the lasting
    // mode.
    m_mode = mode & ~(QMO_OPEN_ATE | QMO_OPEN_TRUNC);
    m_open = true;
    m_ownsHandle = ownsHandle;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    // The cached offset may belong to an earlier descriptor; -1 makes RawTell ask the system.
    m_filePos = -1;
    int64_t pos = (mode & QMO_OPEN_ATE) ? RawSeek(0, SEEK_END) : RawTell();
    // A descriptor that cannot seek, such as a pipe, starts at position 0.
    m_position = pos < 0 ? 0 : pos;
    EmptyWindow();
    return m_position;
}

bool qmoFileBuf::Close()
{
    bool ok = true;
    if (m_open && m_ownsHandle) {
        ok = StoreDirty();
        // The close comes first in the expression, so it also runs after a failed store.
        ok = RawClose() && ok;
    }
    m_mode = 0;
    m_open = m_ownsHandle = false;
    m_handle = INVALID_HANDLE_VALUE;
    m_fd = -1;
    m_file = nullptr;
    m_filePos = -1;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    // Bytes that could not be stored are given up here; otherwise ReleaseBuffer would later try to
    // write them without a file.
    m_dirtyStart = m_dirtyEnd;
    return ok;
}

/* ---- raw transfers ---- */

int64_t qmoFileBuf::RawRead(void *data, int64_t count)
{
    if (m_file) {
        size_t n = qmo_fread(data, 1, (size_t)count, m_file);
        // A short count is a valid result only at the end of the file; otherwise it is an error.
        if ((int64_t)n < count && !qmo_feof(m_file))
            return -1;
        return (int64_t)n;
    }
    int64_t done = 0;
    while (done < count) {
        ssize_t r = read(m_fd, (char *)data + done, (size_t)(count - done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) {
            // After an error the offset is taken as unknown, so the next SeekFile really seeks.
            // Bytes read before the error are still returned.
            m_filePos = -1;
            return done ? done : -1;
        }
        if (r == 0)
            break;
        done += r;
    }
    if (m_filePos >= 0)
        m_filePos += done;
    return done;
}

int64_t qmoFileBuf::RawWrite(const void *data, int64_t count)
{
    if (m_file) {
        if (count == 1)
            return qmo_fputc(*(const unsigned char *)data, m_file) == EOF ? -1 : 1;
        return (int64_t)qmo_fwrite(data, 1, (size_t)count, m_file);
    }
    int64_t done = 0;
    while (done < count) {
        ssize_t r = write(m_fd, (const char *)data + done, (size_t)(count - done));
        if (r < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as a failure too, as the loop would otherwise make no
        // progress.
        if (r <= 0) {
            m_filePos = -1;
            return done ? done : -1;
        }
        done += r;
    }
    if (m_filePos >= 0)
        m_filePos += done;
    return done;
}

int64_t qmoFileBuf::RawSeek(int64_t offset, int whence)
{
    if (m_file) {
        // The stdio wrapper takes a 32-bit offset, so a text seek beyond 2147483647 fails instead
        // of being cut to a wrong place.
        if (offset > INT32_MAX || offset < INT32_MIN || qmo_fseek(m_file, (int32_t)offset, whence) != 0)
            return -1;
        return qmo_ftell(m_file);
    }
    off_t r = lseek(m_fd, (off_t)offset, whence);
    // A failed lseek stores -1, which is also the mark for an unknown offset.
    m_filePos = r;
    return r;
}

int64_t qmoFileBuf::RawTell()
{
    if (m_file)
        return qmo_ftell(m_file);
    if (m_filePos < 0)
        m_filePos = lseek(m_fd, 0, SEEK_CUR);
    return m_filePos;
}

bool qmoFileBuf::RawSync()
{
    if (m_file)
        return qmo_fflush(m_file) == 0 && !qmo_ferror(m_file);
    // Descriptor writes leave nothing in a stdio buffer, so there is nothing to flush.
    return true;
}

bool qmoFileBuf::RawClose()
{
    // The FILE or the handle stands for the descriptor when there is one, so only one of the three
    // is closed.
    bool ok;
    if (m_file)
        ok = qmo_fclose(m_file) == 0;
    else if (m_handle != INVALID_HANDLE_VALUE)
        ok = win32CloseFileHandle(m_handle) != FALSE;
    else
        ok = m_fd < 0 || close(m_fd) == 0;
    m_file = nullptr;
    m_handle = INVALID_HANDLE_VALUE;
    m_fd = -1;
    return ok;
}

bool qmoFileBuf::Truncate(int64_t size, int64_t restore)
{
    if (!m_open || size < 0)
        return false;
    DropGetArea();
    // The default position is read after the get area is dropped, so an unread byte is not
    // skipped.
    if (restore == -1)
        restore = GetPosition();
    // Storing comes before the cut: changes written back later could make the file grow again. The
    // window is emptied as it may hold bytes past the new end.
    bool ok = StoreDirty();
    EmptyWindow();
    if (m_file)
        ok = qmo_fflush(m_file) == 0 && ok;
    ok = ftruncate(m_fd, (off_t)size) == 0 && ok;
    if (m_file)
        ok = RawSeek(restore, SEEK_SET) >= 0 && ok;
    // The position may lie beyond the new end. With size 100 and position 500, a later write
    // starts at 500 and leaves a gap that reads as zeros.
    m_position = restore;
    EmptyWindow();
    return ok;
}

/* ---- positions and the window ---- */

int64_t qmoFileBuf::GetPosition() const
{
    // After underflow at position 10, m_position is 11 with one byte unread, so the caller is
    // still at 10.
    int64_t unread = egptr() - gptr();
    if (m_file)
        return qmo_ftell(m_file) - unread;
    return m_position - unread;
}

void qmoFileBuf::DropGetArea()
{
    // Gives the unread byte back, to stdio in text mode or by moving m_position, so that the next
    // transfer starts where the caller stands.
    if (gptr() < egptr()) {
        if (m_file)
            qmo_ungetc((unsigned char)*gptr(), m_file);
        else
            m_position -= egptr() - gptr();
    }
    setg(nullptr, nullptr, nullptr);
}

bool qmoFileBuf::SeekFile(int64_t offset)
{
    // Sequential transfers find the descriptor already in place and save the lseek.
    if (m_filePos == offset)
        return true;
    return RawSeek(offset, SEEK_SET) == offset;
}

bool qmoFileBuf::StoreDirty()
{
    if (m_dirtyStart == m_dirtyEnd)
        return true;
    int64_t n = m_dirtyEnd - m_dirtyStart;
    // With a window from 100 and changes from 110 to 120, the 10 bytes at buffer offset 10 go to
    // file offset 110. If this fails the range stays marked and can be tried again.
    if (!SeekFile(m_dirtyStart) || RawWrite(m_buffer + (m_dirtyStart - m_windowStart), n) != n)
        return false;
    m_dirtyStart = m_dirtyEnd;
    return true;
}

int64_t qmoFileBuf::ReadBytes(char *data, int64_t n)
{
    // A refill overwrites the buffer, so changes must be out first.
    if (!StoreDirty())
        return 0;
    if (!Binary()) {
        // Without a FILE this path reads straight from the descriptor, which must first be brought
        // to m_position.
        if (!m_file && !SeekFile(m_position))
            return 0;
        int64_t r = RawRead(data, n);
        if (r > 0)
            m_position += r;
        return r < 0 ? 0 : r;
    }
    int64_t got = 0;
    bool shortRefill = false;
    for (;;) {
        if (m_position >= m_windowStart && m_position < m_windowEnd) {
            int64_t k = std::min(n - got, m_windowEnd - m_position);
            memcpy(data + got, m_buffer + (m_position - m_windowStart), (size_t)k);
            m_position += k;
            got += k;
        }
        if (got == n || shortRefill)
            break;
        if (!SeekFile(m_position))
            break;
        int64_t r = RawRead(m_buffer, m_bufferSize);
        if (r < 0)
            r = 0;
        m_windowStart = m_position;
        m_windowEnd = m_position + r;
        m_dirtyStart = m_dirtyEnd = m_position;
        // RawRead fills the buffer unless the file ends or fails, so a short refill is the last.
        // Reading 5000 bytes from a 4500-byte file with a 4096-byte buffer copies 4096, refills
        // 404, copies those and stops.
        shortRefill = r < m_bufferSize;
        if (r == 0)
            break;
    }
    return got;
}

int64_t qmoFileBuf::WriteBytes(const char *data, int64_t n)
{
    DropGetArea();
    if (m_mode & QMO_OPEN_APP) {
        if (m_file) {
            if (RawSeek(0, SEEK_END) < 0)
                return 0;
        } else {
            // The size on disk lags behind the window. With 100 bytes on disk and changes up to a
            // window end of 120, the write must start at 120.
            int64_t end = RawSeek(0, SEEK_END);
            if (end < 0)
                return 0;
            /* Bytes still in the window count as written. */
            m_position = Binary() ? std::max(end, m_dirtyStart != m_dirtyEnd ? m_windowEnd : end) : end;
        }
    }
    if (!Binary()) {
        if (!m_file && !SeekFile(m_position))
            return 0;
        int64_t r = RawWrite(data, n);
        if (!m_buffer)
            RawSync();
        if (r > 0)
            m_position += r;
        return r < 0 ? 0 : r;
    }

    // A position equal to the window end still belongs to the window, so sequential writes extend
    // it.
    if (m_position < m_windowStart || m_position > m_windowEnd) {
        if (!StoreDirty())
            return 0;
        m_windowStart = m_windowEnd = m_dirtyStart = m_dirtyEnd = m_position;
    }
    const int64_t end = m_position + n;
    bool dirty = m_dirtyStart != m_dirtyEnd;
    // The window tracks one changed range without gaps. With changes from 110 to 120, a write from
    // 115 to 130 widens it to 110 to 130, while one at 140 must have the old range stored first.
    bool continues = !dirty || (m_position >= m_dirtyStart && m_position <= m_dirtyEnd);
    int64_t from = dirty && continues ? std::min(m_dirtyStart, m_position) : m_position;
    int64_t to = dirty && continues ? std::max(m_dirtyEnd, end) : end;
    if (continues && to - m_windowStart <= m_bufferSize) {
        /* Fits where it is. */
    } else if (continues && to - from <= m_bufferSize) {
        /* Fits once the window starts at the dirty range. */
        int64_t keep = m_windowEnd - from;
        memmove(m_buffer, m_buffer + (from - m_windowStart), (size_t)std::max<int64_t>(keep, 0));
        m_windowStart = from;
        if (keep < 0)
            m_windowEnd = from;
    } else {
        if (!StoreDirty())
            return 0;
        // Data larger than the buffer bypasses it. Older changes were stored just above, so the
        // order of writes is kept.
        if (n > m_bufferSize) {
            if (!SeekFile(m_position))
                return 0;
            int64_t r = RawWrite(data, n);
            if (r > 0)
                m_position += r;
            // The direct write may have replaced bytes the window still holds.
            EmptyWindow();
            return r < 0 ? 0 : r;
        }
        m_windowStart = m_windowEnd = m_position;
        from = m_position;
        to = end;
    }
    memcpy(m_buffer + (m_position - m_windowStart), data, (size_t)n);
    m_dirtyStart = from;
    m_dirtyEnd = to;
    // Unchanged bytes after the written part stay valid for reading, so the window end does not
    // move back.
    m_windowEnd = std::max(m_windowEnd, to);
    m_position = end;
    return n;
}

/* ---- the standard slots ---- */

qmoFileBuf::int_type qmoFileBuf::underflow()
{
    if (!(m_mode & QMO_OPEN_IN))
        return traits_type::eof();
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (ReadBytes(&m_cell, 1) != 1)
        return traits_type::eof();
    // One byte is exposed, not the window, so that reads through the get area leave m_position at
    // most one ahead. More would make each switch to writing costlier to undo.
    setg(&m_cell, &m_cell, &m_cell + 1);
    return traits_type::to_int_type(m_cell);
}

qmoFileBuf::int_type qmoFileBuf::overflow(int_type c)
{
    if (!(m_mode & QMO_OPEN_OUT))
        return traits_type::eof();
    // There is no put area, so single characters arrive here one by one. An end-of-file argument
    // writes nothing and still succeeds.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        char ch = traits_type::to_char_type(c);
        if (WriteBytes(&ch, 1) != 1)
            return traits_type::eof();
    }
    return 0;
}

std::streamsize qmoFileBuf::xsgetn(char *data, std::streamsize n)
{
    if (!(m_mode & QMO_OPEN_IN) || n <= 0)
        return 0;
    // The byte waiting in the get area comes first, since m_position is already past it.
    std::streamsize k = std::min<std::streamsize>(n, egptr() - gptr());
    if (k > 0) {
        memcpy(data, gptr(), (size_t)k);
        gbump((int)k);
    }
    if (k < n)
        k += ReadBytes(data + k, n - k);
    return k;
}

std::streamsize qmoFileBuf::xsputn(const char *data, std::streamsize n)
{
    if (!(m_mode & QMO_OPEN_OUT) || n <= 0)
        return 0;
    // A partial write is reported as 0, not as the part that got through.
    return WriteBytes(data, n) == n ? n : 0;
}

qmoFileBuf::pos_type qmoFileBuf::seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which)
{
    if (!m_open)
        return pos_type(off_type(-1));
    int64_t base = 0;
    if (dir == std::ios_base::cur) {
        base = GetPosition();
        if (base < 0)
            return pos_type(off_type(-1));
    } else if (dir == std::ios_base::end) {
        // Buffered changes may lengthen the file, so they are stored before the end is measured.
        DropGetArea();
        if (!StoreDirty())
            return pos_type(off_type(-1));
        base = RawSeek(0, SEEK_END);
        if (base < 0)
            return pos_type(off_type(-1));
    }
    // With base 5 and offset -6 the target is -1, which seekpos would take as a request for the
    // end. Other negative targets are refused there.
    if (off == -1 - base) /* a target of -1 is not the end here */
        return pos_type(off_type(-1));
    return seekpos(pos_type(base + off), which);
}

qmoFileBuf::pos_type qmoFileBuf::seekpos(pos_type pos, std::ios_base::openmode)
{
    if (!m_open)
        return pos_type(off_type(-1));
    int64_t p = (int64_t)(off_type)pos;
    DropGetArea();
    if (p == -1) {
        if (!StoreDirty())
            return pos_type(off_type(-1));
        int64_t end = RawSeek(0, SEEK_END);
        if (end < 0)
            return pos_type(off_type(-1));
        m_position = end;
        EmptyWindow();
        return pos_type(end);
    }
    if (p < 0)
        return pos_type(off_type(-1));
    if (Binary()) {
        // Within the window, its end included, only m_position moves and changes stay unsaved; the
        // descriptor follows at the next transfer that needs it.
        if (p < m_windowStart || p > m_windowEnd) {
            if (!StoreDirty())
                return pos_type(off_type(-1));
            m_position = p;
            EmptyWindow();
        }
        m_position = p;
        return pos;
    }
    if (m_file && RawSeek(p, SEEK_SET) < 0)
        return pos_type(off_type(-1));
    m_position = p;
    return pos;
}

int qmoFileBuf::sync()
{
    if (!m_open)
        return -1;
    // Hands the bytes to the system; it does not force them onto the disk.
    return StoreDirty() && RawSync() ? 0 : -1;
}

/* ---- qmoFileStream ---- */

qmoFileStream::~qmoFileStream()
{
    // Closing still uses the write check, to sync its fork buffer and to verify, so the check is
    // deleted afterwards.
    Close();
    delete m_check;
}

void qmoFileStream::EnableWriteCheck(int ringSize)
{
    // A check that exists keeps its ring size. It takes effect at the next open for output, when
    // OnOpened starts it.
    if (!m_check)
        m_check = new qmoFileWriteCheck(ringSize);
}

void qmoFileStream::StopWriteCheck()
{
    if (!m_check || !m_check->IsEnabled())
        return;
    // Output held by the fork buffer is passed on before m_obuf goes back to the file buffer and
    // the check stops.
    m_check->GetForkBuffer()->pubsync();
    m_obuf = m_fileBuf;
    m_check->Stop();
}

// A failed allocation gives null, which both open methods turn into false.
qmoFileBuf *qmoFileStream::CreateFileBuf() { return new (std::nothrow) qmoFileBuf(4096); }

bool qmoFileStream::OnOpened(const char *path, int mode, qmoIOSerializer *serializer)
{
    if (m_check && (mode & QMO_OPEN_OUT)) {
        m_check->Start(path, m_fileBuf, serializer);
        qmoOStream::Attach(m_check->GetForkBuffer(), serializer);
    }
    return true;
}

bool qmoFileStream::Open(const char *path, int mode, qmoIOSerializer *serializer)
{
    Close();
    qmoFileBuf *fb = CreateFileBuf();
    if (!fb)
        return false;
    // This saves opening in text mode first and then reopening when the serializer is binary.
    if (serializer && serializer->GetFlags() == QMO_SER_BINARY)
        mode |= QMO_OPEN_BINARY;
    if (!fb->OpenFile(path, mode)) {
        delete fb;
        return false;
    }
    m_mode = mode;
    m_name = path;
    if (!serializer)
        serializer = qmoAsciiSerializer::GetInstance();
    Attach(fb, serializer);
    m_fileBuf = fb;
    // The serializer decides in the end: if the mode asks for binary and the serializer is not,
    // the file is reopened in text mode. OnOpened comes later, so a write check starts on the
    // final file.
    OnSerializerChanged(serializer);
    return OnOpened(path, mode, serializer);
}

bool qmoFileStream::OpenTemporary(qmoIOSerializer *serializer, bool append)
{
    Close();
    qmoFileBuf *fb = CreateFileBuf();
    if (!fb)
        return false;
    if (!fb->OpenTemporary(append)) {
        delete fb;
        return false;
    }
    m_mode = QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_BINARY;
    // The name is only a mark. It keeps OnSerializerChanged from reopening a file that is deleted
    // when its handle closes.
    m_name = kTemporaryName;
    if (!serializer)
        serializer = qmoAsciiSerializer::GetInstance();
    Attach(fb, serializer);
    m_fileBuf = fb;
    OnSerializerChanged(serializer);
    return true;
}

/* A change of encoding that changes the file mode reopens the file in the
** other mode, at the same position and without truncating it again. */
void qmoFileStream::OnSerializerChanged(qmoIOSerializer *serializer)
{
    if (!serializer || !m_fileBuf || m_name == kTemporaryName)
        return;
    bool binary = (m_mode & QMO_OPEN_BINARY) != 0;
    if (binary == serializer->IsBinary())
        return;
    StopWriteCheck();
    // Taken after the check has passed on its output, which can move the position, and before
    // Close makes it unavailable.
    int64_t position = m_fileBuf->GetPosition();
    m_mode ^= QMO_OPEN_BINARY;
    m_fileBuf->Close();
    if (!m_fileBuf->ReopenFile(m_name.c_str(), m_mode & ~QMO_OPEN_ATE) ||
        m_fileBuf->pubseekpos(position, std::ios_base::in | std::ios_base::out) == std::streampos(-1))
        SetState(QMO_STREAM_BAD);
}

bool qmoFileStream::DoClose()
{
    if (!m_fileBuf)
        return true;
    // The lock is released while the descriptor is still open.
    Unlock();
    bool ok = true;
    bool checked = m_check && m_check->IsEnabled();
    if (checked && m_check->GetForkBuffer()->pubsync() != 0)
        ok = false;
    // A name marks a buffer that this stream closes and deletes; with an empty name the buffer is
    // only detached.
    if (!m_name.IsNull() && m_name.c_str()[0]) {
        ok = m_fileBuf->Close() && ok;
        delete m_fileBuf;
        m_name = "";
    }
    if (checked)
        ok = m_check->Verify() && ok;
    m_fileBuf = nullptr;
    m_ibuf = m_obuf = nullptr;
    m_mode = 0;
    if (m_stdHandle != -1) {
        close(m_stdHandle);
        m_stdHandle = -1;
    }
    return ok;
}

void qmoFileStream::Seeked(std::streampos result)
{
    // A failed seek shows as the end state, and a good one clears an end reached earlier.
    if (result == std::streampos(-1))
        SetState(QMO_STREAM_EOF);
    else
        ClearState(QMO_STREAM_EOF);
}

void qmoFileStream::SeekPos(int64_t position)
{
    StopWriteCheck();
    Seeked(m_fileBuf ? m_fileBuf->pubseekpos(position, std::ios_base::in | std::ios_base::out) : std::streampos(-1));
}

void qmoFileStream::SeekOff(int64_t offset, int whence)
{
    StopWriteCheck();
    // The order follows SEEK_SET, SEEK_CUR and SEEK_END, which are 0, 1 and 2, so whence can index
    // it after the range check.
    static const std::ios_base::seekdir dirs[] = {std::ios_base::beg, std::ios_base::cur, std::ios_base::end};
    if (!m_fileBuf || whence < SEEK_SET || whence > SEEK_END) {
        Seeked(std::streampos(-1));
        return;
    }
    Seeked(m_fileBuf->pubseekoff(offset, dirs[whence], std::ios_base::in | std::ios_base::out));
}

int64_t qmoFileStream::Tell()
{
    return m_fileBuf ? (int64_t)m_fileBuf->pubseekoff(0, std::ios_base::cur, std::ios_base::in | std::ios_base::out)
                     : -1;
}

bool qmoFileStream::Resize(int64_t size)
{
    if (!m_fileBuf || !(m_mode & QMO_OPEN_OUT))
        return false;
    return m_fileBuf->Truncate(size, -1);
}

bool qmoFileStream::Lock(int type, int64_t position, int64_t length, bool wait)
{
    // The stream remembers one range only, so an earlier lock is given up before the new one is
    // tried, even if that then fails.
    Unlock();
    if (!m_fileBuf || position < 0)
        return false;
    struct flock fl;
    // The commands for open-file-description locks require l_pid to be 0, which this clearing
    // provides.
    memset(&fl, 0, sizeof fl);
    fl.l_type = type == 2 ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = (off_t)position;
    // Length 0 means up to the end of the file, however far it grows; zero and negative lengths
    // ask for that.
    fl.l_len = length > 0 ? (off_t)length : 0;
    int rc;
    while ((rc = fcntl(m_fileBuf->GetDescriptor(), wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl)) != 0 && errno == EINTR)
        ;
    if (rc != 0)
        return false;
    m_locked = true;
    m_lockOffset = position;
    m_lockLength = length;
    return true;
}

bool qmoFileStream::Unlock()
{
    if (!m_locked || !m_fileBuf)
        return false;
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = (off_t)m_lockOffset;
    // The length is mapped as in Lock, so the same range is released.
    fl.l_len = m_lockLength > 0 ? (off_t)m_lockLength : 0;
    m_locked = false;
    return fcntl(m_fileBuf->GetDescriptor(), F_OFD_SETLK, &fl) == 0;
}

int qmoFileStream::InputHandle()
{
    // A stream not open for input falls back to m_stdHandle, which is -1 when there is none.
    return (m_mode & QMO_OPEN_IN) && m_fileBuf ? m_fileBuf->GetDescriptor() : m_stdHandle;
}

int qmoFileStream::OutputHandle()
{
    return (m_mode & QMO_OPEN_OUT) && m_fileBuf ? m_fileBuf->GetDescriptor() : m_stdHandle;
}

void qmoFileStream::Flush()
{
    // Reading up to the end does not rule out writing, so the output calls from here on drop the
    // end flag before they forward. An overload added here needs the same step.
    ClearState(QMO_STREAM_EOF);
    qmoOStream::Flush();
}

void qmoFileStream::Write(const void *data, unsigned count)
{
    ClearState(QMO_STREAM_EOF);
    qmoOStream::Write(data, count);
}

qmoOStream &qmoFileStream::operator<<(Manipulator f)
{
    ClearState(QMO_STREAM_EOF);
    return qmoOStream::operator<<(f);
}

qmoOStream &qmoFileStream::operator<<(qmoIStream &in)
{
    // This clears the end flag of the file being written; the state of in is left alone.
    ClearState(QMO_STREAM_EOF);
    return qmoOStream::operator<<(in);
}

qmoOStream &qmoFileStream::operator<<(const qmoString &s)
{
    ClearState(QMO_STREAM_EOF);
    return qmoOStream::operator<<(s);
}

qmoOStream &qmoFileStream::operator<<(const char *text)
{
    ClearState(QMO_STREAM_EOF);
    return qmoOStream::operator<<(text);
}

qmoOStream &qmoFileStream::operator<<(double value)
{
    ClearState(QMO_STREAM_EOF);
    return qmoOStream::operator<<(value);
}

qmoOStream &qmoFileStream::operator<<(int32_t value)
{
    ClearState(QMO_STREAM_EOF);
    return qmoOStream::operator<<(value);
}

qmoOStream &qmoFileStream::operator<<(char c)
{
    ClearState(QMO_STREAM_EOF);
    return qmoOStream::operator<<(c);
}
