/*
 * Carries out opening, reading, writing, positioning and closing for file-system, UNC and stdio
 * records. An open puts a handle in the record's stream: either a runtime stream (file set, fd -1)
 * or a bare descriptor (file null). The stream methods pick their system call by which of the two
 * is there, and the close frees the handle and empties the slot. Stdio records carry the same
 * handle over a standard stream, which is why inherited file-system methods work on them. The
 * functions at the end do the opening, attaching and kernel copying, and the register functions
 * tie methods to location types.
 */
#include "fileaccess/pfafsstream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfafsreg.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfantcache.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfasyscall.h"
#include "platform/platfile.h"
#include "platform/plattext.h"

namespace {

/* Runtime streams move relative to where they are above this offset when
** that is the shorter way. */
constexpr int64_t RELATIVE_SEEK_FROM = 5000000;
/* Target offsets kernel copies align their pieces to. */
constexpr int64_t COPY_ALIGNMENT = 65536;
const char TOO_MANY_FDS[] = "try 'unlimit descriptors'; too many fds in use";

// Gives null for a missing stream as well as for one that is not open, so the methods need one
// test for both.
pfafs_stream *handleOf(pfa_stream *s) { return s ? (pfafs_stream *)s->handle : nullptr; }

/* The name the system opens: the name without host. A UNC name would be
** read here as a local path, so it has none. */
bool systemName(pfa_file *f, char *out)
{
    out[0] = '\0';
    // The location is tested first, so a UNC record is refused with out still empty. An empty name
    // is a failure too, which keeps "" from reaching a system call.
    return f->location != PfaUNC && pfa_get_file_name(f, PFA_SEL_ALL & ~PFA_SEL_HOST, out) == 0 && out[0];
}

// The callers' wide buffers hold PFA_NAME_SIZE units, so a text without room for its terminator is
// refused before the conversion starts.
bool toWide(const char *text, wchar16 *out) { return strlen(text) < PFA_NAME_SIZE && vyr_str_to_wstr(out, text); }

// Expects the errno of the failed open, taken before another call can change it. Running out of
// descriptors is also reported, as it concerns the whole process and not this one name.
int openFailure(const char *name, int err)
{
    if (err == EMFILE) {
        dbg_err_crash(name, TOO_MANY_FDS);
        return PFA_E_TOO_MANY_OPEN;
    }
    return err == EEXIST ? PFA_E_EXIST : PFA_E_ERROR;
}

/* Streams are opened over regular files only: a FIFO blocks the open until
** a peer comes, a device or socket reads without end, a directory is no
** stream. The kind is checked before the open (a name not there yet is
** the open's to create) and again on the descriptor the open gave. */
bool notRegularName(const char *name)
{
    struct stat st;
    // A failing stat is no refusal: the open that follows either creates the file or reports the
    // real error. As stat follows symbolic links, a link to a regular file passes.
    return stat(name, &st) == 0 && !S_ISREG(st.st_mode);
}
bool notRegularDescriptor(int fd)
{
    struct stat st;
    // Here a failing fstat does count as a refusal, the reverse of the check by name: the
    // descriptor is already open, so there is no file left to create.
    return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
}
int refuseNotRegular(const char *where, const char *name)
{
    dbg_info(where, "not a regular file: %s", name);
    return PFA_E_CANT_OPEN;
}

// Nonzero means failure. The offset passes through long, so the full 64-bit range needs a platform
// with a 64-bit long.
int seek(FILE *file, int64_t offset, int origin) { return platStreamSeek(file, (long)offset, origin); }

/* The descriptor of an open binary stream of the file system, else -1: a
** text stream's bytes are not the file's. */
int binaryDescriptor(pfa_file *f)
{
    if (!f || f->location != PfaStdFilesystem || (f->flags & PFA_FL_SUBSTITUTE))
        return -1;
    pfafs_stream *h = handleOf(f->stream);
    if (!h)
        return -1;
    if (!h->file)
        return h->fd;
    // The handle's fd is -1 while a runtime stream is in use, so the descriptor has to come from
    // the stream itself.
    return platStreamIsText(h->file) ? -1 : qmo_fileno(h->file);
}

/* ---- the file system's methods ---- */

int fsFgetc(pfa_file *f, pfa_stream *s)
{
    pfafs_stream *h = handleOf(s);
    // Single characters need the runtime stream's buffer, as does the pushback in fsUngetc. A
    // handle with a bare descriptor therefore gets -1, the same answer as the end of the file.
    if (f->type == PFA_TYPE_DIR || !h || !h->file)
        return -1;
    int c = qmo_fgetc(h->file);
    return c == EOF ? -1 : c;
}

int fsUngetc(pfa_file *f, pfa_stream *s, int c)
{
    pfafs_stream *h = handleOf(s);
    if (f->type == PFA_TYPE_DIR || !h || !h->file)
        return -1;
    return qmo_ungetc(c, h->file) == EOF ? -1 : 0;
}

int fsDbgShowStream(pfa_file *, pfa_stream *s)
{
    pfafs_stream *h = handleOf(s);
    if (!h)
        return PFA_E_INVALID_INPUT;
    vyr_printf("       fid:  %d\n", h->fd);
    // The pointer is cut to its low 32 bits to suit %x, so on a 64-bit system this shows part of
    // the address.
    vyr_printf("    stream:  %x\n", (unsigned)(uintptr_t)h->file);
    return PFA_E_NO_ERROR;
}

int fsOpen(pfa_file *f, pfa_stream *s, void *name, int flags, int permission, int)
{
    return pfafs_open_low(f, s, (char *)name, flags, permission);
}

int fsFopen(pfa_file *f, pfa_stream *s, void *name, void *mode, int, void *, int, int)
{
    return pfafs_fopen_low(f, s, (char *)name, (const char *)mode);
}

int fsCloseFile(pfa_file *, pfa_stream *s)
{
    pfafs_stream *h = handleOf(s);
    if (!h)
        return PFA_E_INVALID_INPUT;
    // With fd -1 the handle belongs to a runtime stream. That stream may already be gone, when
    // fsTruncateFile closed it and did not get it open again; then nothing is left to close and
    // the result is success.
    int r = h->fd == -1 ? (h->file ? qmo_fclose(h->file) : 0) : qmo_close(h->fd);
    // The runtime stream may still write out of this buffer while it closes, so the memory has to
    // outlive qmo_fclose.
    if (h->buffer)
        rlsmem(h->buffer);
    // The handle goes even if the close failed, so a close cannot be retried: a second call finds
    // no handle and answers PFA_E_INVALID_INPUT.
    rlsmem(h);
    s->handle = nullptr;
    return r == 0 ? PFA_E_NO_ERROR : PFA_E_ERROR;
}

int fsSetbuf(pfa_file *, pfa_stream *s, void *buffer)
{
    pfafs_stream *h = handleOf(s);
    if (!h)
        return PFA_E_INVALID_INPUT;
    // A caller's buffer is not noted in the handle. It stays the caller's to free, and must last
    // until the stream is closed or is given another one.
    if (h->file)
        qmo_setbuf(h->file, (char *)buffer);
    /* The stream no longer uses a buffer the handle owned. */
    if (h->buffer)
        rlsmem(h->buffer);
    h->buffer = nullptr;
    h->buffer_size = h->buffer_mode = 0;
    return PFA_E_NO_ERROR;
}

/* A null buffer with a buffering mode asks for one of size bytes that the
** handle owns; asking again for the same changes nothing, so a caller may
** ask before each use. The stream is emptied first and stays where it
** stands. */
int fsSetvbuf(pfa_file *, pfa_stream *s, void *buffer, int mode, int size)
{
    pfafs_stream *h = handleOf(s);
    if (!h || !h->file || size < 0)
        return PFA_E_INVALID_INPUT;
    // A call with null, _IOFBF and 65536 makes the handle own 65536 bytes, and the same call again
    // returns at the next test. With a buffer from the caller, with _IONBF or with size 0 nothing
    // is owned, and the arguments go to the runtime as they are.
    const bool owned = !buffer && mode != _IONBF && size > 0;
    if (owned && h->buffer && h->buffer_size == size && h->buffer_mode == mode)
        return PFA_E_NO_ERROR;
    // Flushing saves pending output before its buffer is exchanged. The offset is kept because
    // bytes read ahead are lost with the old buffer, and the last seek uses it to return to the
    // same place. A stream that cannot tell its position is refused here, with its old buffer
    // intact.
    const int64_t at = qmo_fflush(h->file) == 0 ? (int64_t)ftello(h->file) : -1;
    if (at < 0)
        return PFA_E_ERROR;
    char *mine = owned ? (char *)getmem((size_t)size) : nullptr;
    // Until this call succeeds the old buffer remains in use, so a failure releases the new one
    // alone and leaves the handle's fields as they were.
    if (qmo_setvbuf(h->file, owned ? mine : (char *)buffer, mode, (size_t)size) != 0) {
        if (mine)
            rlsmem(mine);
        return PFA_E_ERROR;
    }
    if (h->buffer)
        rlsmem(h->buffer);
    h->buffer = mine;
    h->buffer_size = owned ? size : 0;
    h->buffer_mode = mode;
    /* A seek leaves the runtime stream neither reading nor writing, so the
    ** next write starts on the whole new buffer. */
    return seek(h->file, at, SEEK_SET) ? PFA_E_ERROR : PFA_E_NO_ERROR;
}

int fsGetFilePosition(pfa_file *, pfa_stream *s, void *out)
{
    pfafs_stream *h = handleOf(s);
    if (!h || !out)
        return PFA_E_INVALID_INPUT;
    // The position of a runtime stream must come from ftello, which allows for buffered bytes; its
    // descriptor usually stands elsewhere. For a bare descriptor, a seek by 0 from the current
    // place reports the offset without moving.
    int64_t at = h->file ? (int64_t)ftello(h->file) : (int64_t)lseek(h->fd, 0, SEEK_CUR);
    if (at < 0)
        return PFA_E_ERROR;
    *(int64_t *)out = at;
    return PFA_E_NO_ERROR;
}

int fsSetFilePosition(pfa_file *, pfa_stream *s, void *where)
{
    pfafs_stream *h = handleOf(s);
    if (!h || !where)
        return PFA_E_INVALID_INPUT;
    int64_t offset = *(const int64_t *)where;
    if (!h->file)
        return lseek(h->fd, (off_t)offset, SEEK_SET) < 0 ? PFA_E_ERROR : PFA_E_NO_ERROR;
    // For offset 6000000 with the stream at 5900000 the distance is 100000, less than the offset,
    // so the move is relative. From 13000000 the distance is -7000000, whose size exceeds 6000000,
    // so the seek counts from the start. A failed ftello gives a negative at and also ends in the
    // absolute seek.
    if (offset > RELATIVE_SEEK_FROM) {
        int64_t at = (int64_t)ftello(h->file);
        if (at == offset)
            return PFA_E_NO_ERROR;
        int64_t distance = offset - at;
        if (at >= 0 && (distance < 0 ? -distance : distance) < offset)
            return seek(h->file, distance, SEEK_CUR) ? PFA_E_ERROR : PFA_E_NO_ERROR;
    }
    return seek(h->file, offset, SEEK_SET) ? PFA_E_ERROR : PFA_E_NO_ERROR;
}

int fsRewindFile(pfa_file *, pfa_stream *s)
{
    pfafs_stream *h = handleOf(s);
    if (!h)
        return PFA_E_INVALID_INPUT;
    // lseek returns the offset it reached, so success is exactly 0 and one comparison also catches
    // -1.
    if (!h->file)
        return lseek(h->fd, 0, SEEK_SET) != 0 ? PFA_E_ERROR : PFA_E_NO_ERROR;
    platStreamRewind(h->file);
    return PFA_E_NO_ERROR;
}

int fsUnwindFile(pfa_file *, pfa_stream *s)
{
    pfafs_stream *h = handleOf(s);
    if (!h)
        return PFA_E_INVALID_INPUT;
    // lseek answers with the new offset, here the file's size, so just a negative result is a
    // failure. It is folded into 0 or -1 to match what seek gives.
    int r = h->file ? seek(h->file, 0, SEEK_END) : (lseek(h->fd, 0, SEEK_END) < 0 ? -1 : 0);
    return r ? PFA_E_ERROR : PFA_E_NO_ERROR;
}

int fsReadFile(pfa_file *, pfa_stream *s, void *buffer, void *count, int size)
{
    pfafs_stream *h = handleOf(s);
    if (!h || !buffer || !count || size < 0)
        return PFA_E_INVALID_INPUT;
    int64_t n;
    if (h->file) {
        n = (int64_t)qmo_fread(buffer, 1, (size_t)size, h->file);
    } else {
        n = (int64_t)read(h->fd, buffer, (size_t)size);
        if (n < 0) {
            *(int *)count = 0;
            return PFA_E_ERROR;
        }
    }
    *(int *)count = (int)n;
    // No bytes means the end of the file and is told by PFA_E_QUIT; a request for 0 bytes gets the
    // same answer. A short read is a success: with 1000 bytes left and size 4096, *count becomes
    // 1000 and the next call quits. Callers have to go by *count.
    return n == 0 ? PFA_E_QUIT : PFA_E_NO_ERROR;
}

int fsFseek(pfa_file *, pfa_stream *s, void *buffer, int offset, int size, int)
{
    pfafs_stream *h = handleOf(s);
    if (!h)
        return PFA_E_INVALID_INPUT;
    if (!h->file) {
        dbg_err_crash("pfafs_fseek", "NULL fp");
        return PFA_E_ERROR;
    }
    // The offset is an int here, so places beyond 2 GB are reached through fsSetFilePosition,
    // which takes an int64_t.
    if (seek(h->file, offset, SEEK_SET))
        return PFA_E_ERROR;
    // Reading is optional: a null buffer or a size of 0 asks for the seek alone. The returned code
    // speaks for the seek, not for how much was read.
    if (buffer && size > 0)
        qmo_fread(buffer, (size_t)size, 1, h->file);
    return PFA_E_NO_ERROR;
}

int fsFgets(pfa_file *, pfa_stream *s, void *bufferv, void *count, int size)
{
    pfafs_stream *h = handleOf(s);
    char *buffer = (char *)bufferv;
    if (!h || !buffer || !count || size <= 0)
        return PFA_E_INVALID_INPUT;
    if (h->file) {
        // Null means that no line was read. The buffer is emptied, so a caller who looks at it
        // regardless finds a valid text and not the previous line.
        if (!qmo_fgets(buffer, size, h->file)) {
            buffer[0] = '\0';
            *(int *)count = 0;
            return PFA_E_QUIT;
        }
        *(int *)count = (int)strlen(buffer);
        return PFA_E_NO_ERROR;
    }
    /* One read of up to size - 1 bytes, so the text stays terminated; cut
    ** after the first line feed and step the descriptor back to it. */
    ssize_t n = read(h->fd, buffer, (size_t)size - 1);
    if (n < 0) {
        buffer[0] = '\0';
        *(int *)count = 0;
        return PFA_E_ERROR;
    }
    ssize_t kept = n;
    // With size 10 and "ab\ncdefgh" ahead, the read takes 9 bytes and finds the line feed at index
    // 2. Three bytes are kept and the descriptor moves by 3 - 9 = -6, so the next read begins at
    // "c". Without a line feed all n bytes are kept.
    if (const char *lf = (const char *)memchr(buffer, '\n', (size_t)n)) {
        kept = lf - buffer + 1;
        // Stepping back needs a descriptor that can seek, which the regular-file checks in
        // pfafs_open_low see to.
        if (kept < n && lseek(h->fd, (off_t)(kept - n), SEEK_CUR) < 0)
            dbg_err_crash("pfafs_fgets", "lseek failed");
    }
    buffer[kept] = '\0';
    *(int *)count = (int)kept;
    return PFA_E_NO_ERROR;
}

int fsWriteFile(pfa_file *, pfa_stream *s, void *buffer, int size, int)
{
    pfafs_stream *h = handleOf(s);
    // A null buffer is accepted when size is 0; such a call succeeds without touching the file.
    if (!h || size < 0 || (!buffer && size > 0))
        return PFA_E_INVALID_INPUT;
    if (size == 0)
        return PFA_E_NO_ERROR;
    // Anything short of the full size is an error, for both kinds of handle, although some of the
    // bytes may have reached the file by then.
    if (h->file)
        return qmo_fwrite(buffer, 1, (size_t)size, h->file) == (size_t)size ? PFA_E_NO_ERROR : PFA_E_ERROR;
    return write(h->fd, buffer, (size_t)size) == (ssize_t)size ? PFA_E_NO_ERROR : PFA_E_ERROR;
}

int fsFputs(pfa_file *f, pfa_stream *s, void *text)
{
    pfafs_stream *h = handleOf(s);
    if (!h || !text)
        return PFA_E_INVALID_INPUT;
    /* A descriptor handle writes through the transcoding layer. */
    if (!h->file)
        return pfa_write_file(f, (int)strlen((const char *)text), (const char *)text);
    // As with the C function, no line feed is added to the text.
    return qmo_fputs((const char *)text, h->file) == EOF ? PFA_E_CANT_WRITE : PFA_E_NO_ERROR;
}

int fsCopyThruCookie(pfa_file *, pfa_stream *s, pfa_file *, pfa_stream *ts, void *markv, void *reached)
{
    pfafs_stream *from = handleOf(s), *to = handleOf(ts);
    const unsigned char *mark = (const unsigned char *)markv;
    if (!from || !to || !from->file || !to->file || !mark)
        return PFA_E_INVALID_INPUT;
    // The mark is two bytes long, so one byte is held back until its successor shows that the pair
    // is not the mark. For the mark "%%" and the input "ab%%cd", "a" and "b" are written, both
    // percent signs are consumed unwritten, and the source is left standing at "c".
    int held = qmo_fgetc(from->file);
    bool atEnd = held == EOF, stopped = false;
    while (!atEnd) {
        int next = qmo_fgetc(from->file);
        if (next == EOF) {
            atEnd = true;
            break;
        }
        if (next == 0 || (held == mark[0] && next == mark[1])) {
            stopped = true;
            break;
        }
        qmo_fputc(held, to->file);
        held = next;
    }
    // At the end of the source the byte held back can no longer begin a mark, so it still has to
    // be written. For an empty source held is EOF and nothing is.
    if (!stopped && held != EOF)
        qmo_fputc(held, to->file);
    // The stream's error flag stays set once a write fails, so this one test covers every
    // qmo_fputc above.
    if (qmo_ferror(to->file))
        return PFA_E_ERROR;
    if (stopped)
        return PFA_E_NO_ERROR;
    // Set just when the source ended without the mark, and otherwise left alone, so the caller has
    // to clear it before the call.
    if (reached)
        *(int *)reached = 1;
    return PFA_E_NOT_FOUND;
}

int fsFlushFile(pfa_file *, pfa_stream *s)
{
    pfafs_stream *h = handleOf(s);
    if (!h)
        return PFA_E_INVALID_INPUT;
    // A bare descriptor has no buffer in the handle or the runtime to empty, so it succeeds at
    // once.
    return h->file && qmo_fflush(h->file) != 0 ? PFA_E_ERROR : PFA_E_NO_ERROR;
}

int fsDeleteFile(pfa_file *f)
{
    char name[PFA_NAME_SIZE];
    if (!pfaValid(f) || !systemName(f, name))
        return PFA_E_INVALID_NAME;
    return pfafs_delete(name) ? PFA_E_ERROR : PFA_E_NO_ERROR;
}

int fsTruncateFile(pfa_file *f, pfa_stream *s, void *lengthv)
{
    pfafs_stream *h = handleOf(s);
    if (!h || !h->file || !lengthv)
        return PFA_E_INVALID_INPUT;
    char name[PFA_NAME_SIZE];
    wchar16 wide[PFA_NAME_SIZE];
    // Both names are worked out before the stream is closed, so a name that cannot be used leaves
    // the stream open as it was.
    if (!systemName(f, name) || !toWide(name, wide))
        return PFA_E_INVALID_NAME;
    int closed = qmo_fclose(h->file);
    // After qmo_fclose the stream is gone whatever it returned. Clearing the pointer now means
    // that each failure below leaves a handle fsCloseFile can still release without a second
    // close.
    h->file = nullptr;
    if (closed)
        return PFA_E_ERROR;
    // Share mode 0 asks for exclusive use, which is why the record's own stream had to be closed
    // beforehand.
    HANDLE sys = win32CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (sys == INVALID_HANDLE_VALUE)
        return PFA_E_CANT_OPEN;
    int fd = platFileDescriptor(sys);
    // The outcome is kept and not returned yet, since the system handle must be closed and the
    // stream opened again even if the length could not be set.
    bool set = fd >= 0 && ftruncate(fd, (off_t) * (const int64_t *)lengthv) == 0;
    if (!win32CloseFileHandle(sys))
        return PFA_E_ERROR;
    // "rb+" needs an existing file and keeps its contents. The new stream is binary, open for
    // reading and writing, and stands at offset 0, whatever mode and position the old one had.
    h->file = qmo_wfopen(wide, u"rb+");
    if (!h->file)
        return PFA_E_CANT_OPEN;
    return set ? PFA_E_NO_ERROR : PFA_E_ERROR;
}

int fsRenameFile(pfa_file *f, void *targetv, void *)
{
    pfa_file *target = (pfa_file *)targetv;
    char from[PFA_NAME_SIZE], to[PFA_NAME_SIZE];
    if (!pfaValid(f) || !pfaValid(target) || !systemName(f, from) || !systemName(target, to))
        return PFA_E_INVALID_NAME;
    // An existing target is replaced, not refused. Both names went through systemName, so a UNC
    // record on either side ends above with PFA_E_INVALID_NAME.
    return pfafs_move(from, to, MOVEFILE_REPLACE_EXISTING) ? PFA_E_ERROR : PFA_E_NO_ERROR;
}

/* Names are the file's own here (see the design's letter-case rule). */
int fsCaseSensitive(pfa_file *) { return 1; }

int fsIsRemoteMounted(pfa_file *f)
{
    if (!pfaValid(f) || pfaFieldLen(f, PFA_FIELD_LOC2) == 0)
        return 0;
    // The first character of the LOC2 field serves as the drive to look up. A record without that
    // field counts as local.
    return nt_cache_drive(pfaFieldText(f, PFA_FIELD_LOC2)[0]) ? 1 : 0;
}

/* ---- UNC: an unreachable share ---- */

int uncOpen(pfa_file *, pfa_stream *, void *, int, int, int) { return PFA_E_ERROR; }
int uncFopen(pfa_file *, pfa_stream *, void *, void *, int, void *, int, int) { return PFA_E_ERROR; }
int uncDeleteFile(pfa_file *) { return PFA_E_ERROR; }
int uncTruncateFile(pfa_file *, pfa_stream *, void *) { return PFA_E_CANT_OPEN; }
int uncIsRemoteMounted(pfa_file *) { return 1; }

/* ---- stdio ---- */

const char STDIO_DEVICE[] = "stdio://";
enum { STDIO_IN, STDIO_OUT, STDIO_ERR, STDIO_NONE };

// The match is exact in length and letter case. Every other name gives STDIO_NONE, which the opens
// turn into PFA_E_NOT_VALID.
int whichStd(pfa_file *f)
{
    const char *name = pfaFieldText(f, PFA_FIELD_NAME);
    int n = pfaFieldLen(f, PFA_FIELD_NAME);
    if (n == 3 && memcmp(name, "err", 3) == 0)
        return STDIO_ERR;
    if (n == 3 && memcmp(name, "out", 3) == 0)
        return STDIO_OUT;
    if (n == 2 && memcmp(name, "in", 2) == 0)
        return STDIO_IN;
    return STDIO_NONE;
}

FILE *stdStream(int which)
{
    // Whatever is neither in nor out yields the error stream, so callers have to rule out
    // STDIO_NONE first.
    return which == STDIO_IN ? qmo_get_stdin() : which == STDIO_OUT ? qmo_get_stdout() : qmo_get_stderr();
}

int stdioClaim(pfa_file *f, void *namev, void *, void *consumedv)
{
    const char *name = (const char *)namev;
    if (!pfaValid(f) || !name ||
        (strcmp(name, "stdio://in") != 0 && strcmp(name, "stdio://out") != 0 && strcmp(name, "stdio://err") != 0))
        return PFA_E_INVALID_INPUT;
    if (pfa_put_field_len(f, PFA_FIELD_LOC2, STDIO_DEVICE, 8, 0))
        return PFA_E_INVALID_INPUT;
    if (consumedv)
        *(int *)consumedv = 8;
    return PFA_E_NO_ERROR;
}

int stdioLocation(pfa_file *f, void *text, void *length, short limit)
{
    if (!pfaValid(f) || !text || !length)
        return PFA_E_INVALID_INPUT;
    int n = pfaFieldLen(f, PFA_FIELD_LOC2);
    if (n >= limit)
        return PFA_E_ERROR;
    memcpy(text, pfaFieldText(f, PFA_FIELD_LOC2), (size_t)n);
    ((char *)text)[n] = '\0';
    *(int *)length = n;
    return PFA_E_NO_ERROR;
}

int stdioAttach(pfa_file *f, pfa_stream *s, int which)
{
    if (!s)
        return PFA_E_INVALID_INPUT;
    return pfafs_attach_file(f, stdStream(which), &s->handle);
}

int stdioOpen(pfa_file *f, pfa_stream *s, void *, int flags, int, int)
{
    int which = whichStd(f);
    if (which == STDIO_NONE)
        return PFA_E_NOT_VALID;
    if (which == STDIO_IN && (flags & PFA_O_WRONLY))
        return PFA_E_CANT_OPEN;
    return stdioAttach(f, s, which);
}

int stdioFopen(pfa_file *f, pfa_stream *s, void *name, void *modev, int, void *, int, int)
{
    const char *mode = (const char *)modev;
    int which = whichStd(f);
    if (which == STDIO_NONE)
        return PFA_E_NOT_VALID;
    bool reads = mode && (mode[0] == 'r' || mode[0] == 'R');
    // The input stream opens with a read mode and nothing else, the two output streams with
    // anything but one. A null mode counts as not reading.
    if ((which == STDIO_IN) != reads)
        return PFA_E_CANT_OPEN;
    // The name is an output buffer, where pfafs_fopen_low puts the system name. A standard stream
    // has none, so it comes back empty.
    if (name)
        ((char *)name)[0] = '\0';
    return stdioAttach(f, s, which);
}

/* The standard stream stays open. */
int stdioCloseFile(pfa_file *, pfa_stream *s)
{
    if (!s)
        return PFA_E_INVALID_INPUT;
    // Output may still wait in the runtime's buffer after this, as just the handle is released. A
    // caller who needs it delivered has to flush first.
    rlsmem(s->handle);
    s->handle = nullptr;
    return PFA_E_NO_ERROR;
}

int stdioAccess(pfa_file *f, int mode, int)
{
    int which = whichStd(f);
    if (which == STDIO_NONE)
        return PFA_E_NOT_VALID;
    // Mode 2 asks about writing and 4 about reading, and the answer is 1 for yes. The modes are
    // compared whole, so a combination such as 6 gets 0.
    if (mode == 2)
        return which != STDIO_IN ? 1 : 0;
    if (mode == 4)
        return which == STDIO_IN ? 1 : 0;
    return 0;
}

int stdioDirOpen(pfa_file *, pfa_stream *s, void *, void *pattern, void *, int)
{
    if (!s)
        return PFA_E_INVALID_INPUT;
    // The slot holds the caller's own pattern pointer here, not a pfafs_stream and not a copy. The
    // pattern has to stay valid until the entry is read, and this slot must go to stdioDirClose,
    // not to stdioCloseFile, which would free it.
    s->handle = pattern;
    return PFA_E_NO_ERROR;
}

int stdioDirReadNext(pfa_file *f, pfa_stream *s, void *entryv, void *filterv, void *data, int)
{
    if (!s || !s->handle)
        return PFA_E_QUIT;
    const char *pattern = (const char *)s->handle;
    auto filter = (int (*)(pfa_file *, const char *, int, void *))filterv;
    // A nonzero answer from the filter rejects the entry. As the pattern is the sole entry of such
    // a directory, rejecting it ends the listing.
    if (filter && filter(f, pattern, 0, data)) {
        s->handle = nullptr;
        return PFA_E_QUIT;
    }
    pfa_file *entry = (pfa_file *)entryv;
    if (pfa_copy_pfa(f, entry) == 0)
        pfa_put_field(entry, PFA_FIELD_NAME, pattern);
    // Emptying the slot marks the one entry as delivered, so the next call answers PFA_E_QUIT.
    s->handle = nullptr;
    return PFA_E_NO_ERROR;
}

int stdioDirClose(pfa_file *, pfa_stream *s)
{
    if (s)
        s->handle = nullptr;
    return PFA_E_NO_ERROR;
}

int answerZero(pfa_file *) { return 0; }

} // namespace

void pfafs_register_streams(void)
{
    const int T = PfaStdFilesystem;
    pfa_fs_register_method(T, PFAM_PfaFgetc, PLM_CALL_FL, fsFgetc);
    pfa_fs_register_method(T, PFAM_PfaUngetc, PLM_CALL_FLI, fsUngetc);
    pfa_fs_register_method(T, PFAM_PfaDbgShowStream, PLM_CALL_FL, fsDbgShowStream);
    pfa_fs_register_method(T, PFAM_PfaOpen, PLM_CALL_FLPIII, fsOpen);
    pfa_fs_register_method(T, PFAM_PfaFopen, PLM_CALL_FLPPIPII, fsFopen);
    pfa_fs_register_method(T, PFAM_PfaCloseFile, PLM_CALL_FL, fsCloseFile);
    pfa_fs_register_method(T, PFAM_PfaSetbuf, PLM_CALL_FLP, fsSetbuf);
    pfa_fs_register_method(T, PFAM_PfaSetvbuf, PLM_CALL_FLPII, fsSetvbuf);
    pfa_fs_register_method(T, PFAM_PfaGetFilePosition, PLM_CALL_FLP, fsGetFilePosition);
    pfa_fs_register_method(T, PFAM_PfaSetFilePosition, PLM_CALL_FLP, fsSetFilePosition);
    pfa_fs_register_method(T, PFAM_PfaRewindFile, PLM_CALL_FL, fsRewindFile);
    pfa_fs_register_method(T, PFAM_PfaUnwindFile, PLM_CALL_FL, fsUnwindFile);
    pfa_fs_register_method(T, PFAM_PfaReadFile, PLM_CALL_FLPPI, fsReadFile);
    pfa_fs_register_method(T, PFAM_PfaFseek, PLM_CALL_FLPIII, fsFseek);
    pfa_fs_register_method(T, PFAM_PfaFgets, PLM_CALL_FLPPI, fsFgets);
    pfa_fs_register_method(T, PFAM_PfaWriteFile, PLM_CALL_FLPII, fsWriteFile);
    pfa_fs_register_method(T, PFAM_PfaFputs, PLM_CALL_FLP, fsFputs);
    pfa_fs_register_method(T, PFAM_PfaCopyThruCookie, PLM_CALL_FLFLPP, fsCopyThruCookie);
    pfa_fs_register_method(T, PFAM_PfaFlushFile, PLM_CALL_FL, fsFlushFile);
    pfa_fs_register_method(T, PFAM_PfaDeleteFile, PLM_CALL_F, fsDeleteFile);
    pfa_fs_register_method(T, PFAM_PfaTruncateFile, PLM_CALL_FLP, fsTruncateFile);
    pfa_fs_register_method(T, PFAM_PfaRenameFile, PLM_CALL_FPP, fsRenameFile);
    pfa_fs_register_method(T, PFAM_PfaCaseSensitiveLoc, PLM_CALL_F, fsCaseSensitive);
    pfa_fs_register_method(T, PFAM_PfaIsRemoteMounted, PLM_CALL_F, fsIsRemoteMounted);
}

void pfaunc_register_streams(void)
{
    // Renaming needs no entry here, since fsRenameFile already refuses UNC records through
    // systemName.
    const int T = PfaUNC;
    pfa_fs_register_method(T, PFAM_PfaOpen, PLM_CALL_FLPIII, uncOpen);
    pfa_fs_register_method(T, PFAM_PfaFopen, PLM_CALL_FLPPIPII, uncFopen);
    pfa_fs_register_method(T, PFAM_PfaDeleteFile, PLM_CALL_F, uncDeleteFile);
    pfa_fs_register_method(T, PFAM_PfaTruncateFile, PLM_CALL_FLP, uncTruncateFile);
    pfa_fs_register_method(T, PFAM_PfaIsRemoteMounted, PLM_CALL_F, uncIsRemoteMounted);
}

void pfastdio_register_methods(void)
{
    const int T = PfaStdio;
    pfa_fs_register_method(T, PFAM_PfaClaimLocation, PLM_CALL_FPPP, stdioClaim);
    pfa_fs_register_method(T, PFAM_PfaGetLocationString, PLM_CALL_FPPS, stdioLocation);
    pfa_fs_register_method(T, PFAM_PfaGetNeutralLocation, PLM_CALL_FPPS, stdioLocation);
    pfa_fs_register_method(T, PFAM_PfaOpen, PLM_CALL_FLPIII, stdioOpen);
    pfa_fs_register_method(T, PFAM_PfaFopen, PLM_CALL_FLPPIPII, stdioFopen);
    pfa_fs_register_method(T, PFAM_PfaCloseFile, PLM_CALL_FL, stdioCloseFile);
    pfa_fs_register_method(T, PFAM_PfaAccess, PLM_CALL_FII, stdioAccess);
    pfa_fs_register_method(T, PFAM_PfaDirOpen, PLM_CALL_FLPPPI, stdioDirOpen);
    pfa_fs_register_method(T, PFAM_PfaDirReadNext, PLM_CALL_FLPPPI, stdioDirReadNext);
    pfa_fs_register_method(T, PFAM_PfaDirClose, PLM_CALL_FL, stdioDirClose);
    pfa_fs_register_method(T, PFAM_PfaDirCanOpenSubset, PLM_CALL_F, answerZero);
    pfa_fs_register_method(T, PFAM_PfaIsRemoteMounted, PLM_CALL_F, answerZero);
    pfa_fs_register_method(T, PFAM_PfaLocGetVersioning, PLM_CALL_F, answerZero);
}

extern "C" {

pfafs_stream *pfafs_stream_new(void)
try {
    pfafs_stream *h = (pfafs_stream *)getmem(sizeof(pfafs_stream));
    // Zero is a valid descriptor, so "none" has to be -1; fsCloseFile closes any other value.
    h->fd = -1;
    h->file = nullptr;
    h->buffer = nullptr;
    h->buffer_size = h->buffer_mode = 0;
    return h;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_attach_file(pfa_file *, FILE *file, void **slot)
try {
    if (!slot)
        return PFA_E_INVALID_INPUT;
    // A handle already in the slot is used again, and whatever it held is overwritten without
    // being closed. The caller must have dealt with that stream or descriptor before.
    if (!*slot)
        *slot = pfafs_stream_new();
    pfafs_stream *h = (pfafs_stream *)*slot;
    h->fd = -1;
    h->file = file;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfafs_temp_file_pfa(void)
try {
    pfa_file *f = nullptr;
    if (pfa_alloc_vyr_file(&f))
        return nullptr;
    FILE *file = qmo_tmpfile();
    // The stream is not attached to the record yet, so disposing of the record would not close it.
    // It is closed by hand, unless making it was the step that failed.
    if (!file || pfa_put_name(f, "dummy") || pfa_put_ext(f, "tmp")) {
        if (file)
            qmo_fclose(file);
        pfa_dispose(&f);
        return nullptr;
    }
    void **slot = pfa_attach_open_stream(f);
    pfafs_attach_file(f, file, slot);
    return f;
}
QMO_C_CATCH(qmoNullConv)

FILE *pfalangwrap_fopen(const char *name, const char *mode)
try {
    /* The action selector: 0 opens with wide name and mode. */
    const int action = 0;
    switch (action) {
    case 0: {
        wchar16 wname[PFA_NAME_SIZE], wmode[16];
        // The mode may have up to 15 characters, which fill wmode together with the terminator.
        // These refusals make no system call, so errno is set by hand for pfafs_fopen_low, which
        // reads it after a null result.
        if (!name || !mode || strlen(mode) >= 16 || !toWide(name, wname) || !vyr_str_to_wstr(wmode, mode)) {
            errno = EINVAL;
            return nullptr;
        }
        return qmo_wfopen(wname, wmode);
    }
    case 1:
    case 2: return pfa_announce_fopen(name, mode);
    default: dbg_err_crash("pfalangwrap_fopen", "invalid action"); return nullptr;
    }
}
QMO_C_CATCH(qmoNullConv)

int pfafs_open_low(pfa_file *record, pfa_stream *stream, char *name, int flags, int permission)
try {
    if (!stream || !name)
        return PFA_E_INVALID_INPUT;
    // The name parameter is a buffer to fill, not an input: the system name of the record is
    // written into it, and the caller finds it there afterwards.
    if (!systemName(record, name))
        return PFA_E_INVALID_NAME;
    if (notRegularName(name))
        return refuseNotRegular("pfafs_open_low", name);
    int fd = pfa_announce_open(name, flags, permission);
    if (fd < 0)
        return openFailure("pfafs_open_low", errno);
    // Between the check by name and the open, the name may have come to mean another file. The
    // descriptor cannot change its file, so this second answer is final.
    if (notRegularDescriptor(fd)) {
        qmo_close(fd);
        return refuseNotRegular("pfafs_open_low", name);
    }
    pfafs_stream *h = pfafs_stream_new();
    h->fd = fd;
    stream->handle = h;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfafs_fopen_low(pfa_file *record, pfa_stream *stream, char *name, const char *mode)
try {
    if (!stream || !name || !mode)
        return PFA_E_INVALID_INPUT;
    if (!systemName(record, name))
        return PFA_E_INVALID_NAME;
    if (notRegularName(name))
        return refuseNotRegular("pfafs_fopen_low", name);
    FILE *file = pfalangwrap_fopen(name, mode);
    // Taken at once, because the cache call below may change errno before openFailure gets to see
    // it.
    int err = errno;
    // Modes other than reading can create the file, so what the directory cache holds for this
    // name is dropped, even when the open failed.
    if (mode[0] != 'r' && mode[0] != 'R')
        pfa_dir_cache_forget_file(name);
    if (!file)
        return openFailure("pfafs_fopen_low", err);
    if (notRegularDescriptor(qmo_fileno(file))) {
        qmo_fclose(file);
        return refuseNotRegular("pfafs_fopen_low", name);
    }
    clearerr(file);
    return pfafs_attach_file(record, file, &stream->handle);
}
QMO_C_CATCH(pfaConv)

int pfafs_copy_range(pfa_file *from, int64_t from_at, pfa_file *to, int64_t to_at, int64_t count, int64_t *copied)
try {
    if (!copied || from_at < 0 || to_at < 0 || count < 0)
        return PFA_E_INVALID_INPUT;
    *copied = 0;
    const int in = binaryDescriptor(from), out = binaryDescriptor(to);
    if (in < 0 || out < 0)
        return PFA_E_NOT_ALLOWED;
    // Passed by address, these offsets are advanced by the kernel while the descriptors' own
    // positions stay put. Bytes still waiting in the source's stream buffer are not seen, so they
    // have to be flushed before the call.
    loff_t src = from_at, dst = to_at;
    while (*copied < count) {
        /* The kernel writes in pieces from where the target stands: the
        ** first piece ends on an aligned offset, so the others fill whole
        ** cache pages. */
        const int64_t head = (COPY_ALIGNMENT - dst % COPY_ALIGNMENT) % COPY_ALIGNMENT;
        // For dst 100000 the remainder by 65536 is 34464, so head is 31072 and the first piece
        // ends at 131072, twice 65536. From there head is 0 and pieces may be up to 1 GiB. After a
        // short copy the next round works out head afresh.
        const int64_t piece = std::min<int64_t>(count - *copied, head > 0 ? head : 1 << 30);
        const ssize_t n = copy_file_range(in, &src, out, &dst, (size_t)piece, 0);
        if (n > 0) {
            *copied += n;
            continue;
        }
        if (n == 0) /* the end of the source */
            break;
        if (errno == EINTR)
            continue;
        // PFA_E_NOT_ALLOWED promises that nothing was copied, so the caller may do the whole range
        // another way. Once some bytes are across, the same errno values are plain errors.
        if (*copied == 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF))
            return PFA_E_NOT_ALLOWED;
        return errno == ENOSPC ? PFA_E_NO_SPACE : PFA_E_ERROR;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
