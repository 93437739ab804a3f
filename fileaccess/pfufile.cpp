/*
 * Reads and writes files, pipes and sockets through a PF_File record that holds the system handle,
 * one buffer and a state of idle, reading or writing. pfu_fopen builds the record through
 * pfu_fdopen; pfu_fread and pfu_fwrite serve small requests from the buffer and pass large ones to
 * pfu_read_internal and pfu_write_internal. The byte, line, formatted, transfer and copy calls are
 * built on those two. Once the buffer is in use one way, changing direction needs a pfu_fflush or
 * pfu_fseek first. pfu_fclose writes out what is pending and frees the record. System failures
 * become status numbers that index the message table.
 */
#include "fileaccess/pfufile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrproc.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfupath.h"
#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platwin32x.h"

/* A failure inside the unit that escapes as an exception: out of memory or
** the trap status. */
using pfuConv = qmoReturnedConv<PFU_S_NO_MEMORY, PFU_S_TRAP>;

namespace {

// SCRATCH bounds the text conversions done on the stack; larger ones go to the heap. CTRL_D is the
// byte that ends a text on its way from pfu_fsend to pfu_freceive.
enum { SCRATCH = 8192, CTRL_D = 0x04 };

// The index is the status, so the order is fixed: pfu_errno_status returns bare numbers into this
// table, such as 12 for ENOSPC, which reads Disk Full here. A new status goes at the end, together
// with a new PFU_S_LAST, which sizes the array.
const char *const MESSAGES[PFU_S_LAST + 1] = {
    "Internal Error (0)",
    "Success",
    "No Change",
    "End of File",
    "Internal Error (Trap)",
    "Entry Does Not Exist",
    "IO Error",
    "Entry Already Exists",
    "Access Denied",
    "Quota Exhausted",
    "Symbolic Link Loop",
    "Path/Name Too Long",
    "Disk Full",
    "Read-Only File System",
    "Entry Is Not a Directory",
    "Fork Failed",
    "Internal Error (Invalid Arg)",
    "Internal Error (Invalid Ptr)",
    "Too Many Processes or Open Files",
    "Too Many Open Files",
    "Out of Memory",
    "Internal Error (Bad Descriptor)",
    "Signal Issued",
    "Record Locked",
    "Dead Lock",
    "NFS File System",
    "No Lock",
    "Too Big File",
    "Is a Pipe",
    "Root Directory Has No Parent",
    "Not Owner",
    "Text is Busy",
    "File is Busy",
    "Different File Systems",
    "Table Integrity is Broken",
    "Trans-Bomb Exploded",
};

/* The open-handle list: a debugging aid, locked so a stray second thread
** cannot corrupt it. */
std::mutex dbgMutex;
// Null means tracking is off. The list only borrows its records, so pfu_fclose has to take a
// record out before freeing it.
std::vector<PF_File *> *dbgList = nullptr;

void dbgAdd(PF_File *f)
{
    std::lock_guard<std::mutex> g(dbgMutex);
    if (dbgList)
        dbgList->push_back(f);
}

// Does nothing while tracking is off. With it on, a record the list lacks is reported through
// err_fatal, so tracking has to be enabled before the files closed under it are opened.
void dbgRemove(PF_File *f)
{
    std::lock_guard<std::mutex> g(dbgMutex);
    if (!dbgList)
        return;
    auto it = std::find(dbgList->begin(), dbgList->end(), f);
    if (it == dbgList->end())
        err_fatal("pfu_remove_from_dbg_list", "open file is not in dbg. list.");
    else
        dbgList->erase(it);
}

// Translates an access code to open flags, or -1 for an unknown code. Each valid code carries
// O_CREAT, so even a read open creates a missing file, empty. The append codes do not use
// O_APPEND: pfu_fopen moves to the end once, and later writes go wherever the position then is.
int openFlags(int access)
{
    switch (access) {
    case PFU_ACC_READ: return O_RDONLY | O_CREAT;
    case PFU_ACC_WRITE: return O_WRONLY | O_CREAT;
    case PFU_ACC_READ_WRITE: return O_RDWR | O_CREAT;
    case PFU_ACC_WRITE_TRUNC: return O_WRONLY | O_CREAT | O_TRUNC;
    case PFU_ACC_READ_WRITE_TRUNC: return O_RDWR | O_CREAT | O_TRUNC;
    case PFU_ACC_APPEND: return O_WRONLY | O_CREAT;
    case PFU_ACC_READ_APPEND: return O_RDWR | O_CREAT;
    case PFU_ACC_MAKE_NEW: return O_RDONLY | O_CREAT | O_EXCL;
    default: return -1;
    }
}

/* Null handle and direction checks shared by the reading operations. */
bool nullHandle(PF_File_Ptr f, const char *name)
{
    if (f)
        return false;
    err_fatal(name, "NULL PF_File_Ptr");
    return true;
}

/* Buffered bytes into the destination; text mode drops every carriage
** return. Advances count and offset by what was consumed. */
int deliver(PF_File *f, char *dst, int want)
{
    int got = 0;
    if (f->mode == PFU_Binary) {
        got = std::min(want, f->count);
        memcpy(dst, f->buffer + f->offset, (size_t)got);
        f->offset += got;
        f->count -= got;
        return got;
    }
    // Dropped carriage returns use up buffered bytes without counting as delivered: asked for 3
    // out of a, CR, LF, b, this returns 3 while offset and count move by 4. It ends short of want
    // only with the buffer empty, and pfu_fread relies on that.
    while (got < want && f->count > 0) {
        unsigned char c = f->buffer[f->offset++];
        f->count--;
        if (c != '\r')
            dst[got++] = (char)c;
    }
    return got;
}

/* Text-mode bytes for the system: carriage returns dropped, each line feed
** written as CR LF. out holds at least 2 * n bytes; the bytes produced. */
int toSystemText(const char *src, int n, char *out)
{
    int k = 0;
    for (int i = 0; i < n; i++) {
        // Dropping the source's own carriage returns keeps an existing CR LF from turning into CR
        // CR LF: a, CR, LF comes out as the same three bytes.
        if (src[i] == '\r')
            continue;
        if (src[i] == '\n')
            out[k++] = '\r';
        out[k++] = src[i];
    }
    return k;
}

// Reads around the buffer into the caller's memory. A text socket goes through scratch space and
// is read repeatedly, because removing carriage returns can leave fewer bytes than were asked for;
// that loop waits until want is met, the stream ends or a read fails.
pfu_status directRead(PF_File *f, char *dst, int want, int *got)
{
    *got = 0;
    if (!(f->kind == PFU_INET_Socket && f->mode == PFU_Text))
        return pfu_read_internal(f, dst, want, got);
    std::vector<char> heap;
    char stack[SCRATCH];
    char *scratch = stack;
    if (want > SCRATCH) {
        heap.resize((size_t)want);
        scratch = heap.data();
    }
    pfu_status st = PFU_S_EOF;
    while (*got < want) {
        int n = 0;
        // Asking only for what is still lacking keeps the filtered bytes within both dst and the
        // scratch space.
        st = pfu_read_internal(f, scratch, want - *got, &n);
        if (st != PFU_S_SUCCESS)
            break;
        for (int i = 0; i < n; i++)
            if (scratch[i] != '\r')
                dst[(*got)++] = scratch[i];
    }
    // An end met after some bytes is reported as success; the following call then finds nothing
    // and returns the end itself.
    if (st == PFU_S_EOF && *got > 0)
        st = PFU_S_SUCCESS;
    return st;
}

// Seeking, telling and truncating need a plain descriptor, while reading and writing a non-socket
// use the handle. Callers treat a negative result as failure.
int descriptor(PF_File *f) { return f->kind == PFU_INET_Socket ? f->socket : platHandleDescriptor(f->os_handle); }

} // namespace

// Serves the handle calls, which report through GetLastError. A code without a case falls back to
// errno, so call it before anything else can disturb either value. The bare numbers are message
// indexes: 32 is File is Busy, 21 a bad descriptor, 12 a full disk.
pfu_status pfu_last_error_status()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND: return PFU_S_NOT_EXIST;
    case ERROR_ACCESS_DENIED: return PFU_S_ACCESS;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return PFU_S_NO_MEMORY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return PFU_S_EXISTS;
    case ERROR_SHARING_VIOLATION: return 32;
    case ERROR_INVALID_HANDLE: return 21;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return 12;
    case ERROR_BROKEN_PIPE: return PFU_S_IO;
    default: return pfu_errno_status();
    }
}

extern "C" {

pfu_status pfu_errno_status(void)
try {
    // errno must still be as the failing call left it, so callers ask at once or save and restore
    // it around other calls. ENOTDIR gives 5 just as ENOENT does: a path that runs through a plain
    // file counts as a missing entry. A value without a case gives 4, Internal Error (Trap).
    switch (errno) {
    case EPERM: return 30;
    case ENOENT: return 5;
    case EINTR: return 22;
    case EIO: return 6;
    case EBADF: return 21;
    case EAGAIN: return 23;
    case ENOMEM: return 20;
    case EACCES: return 8;
    case EFAULT: return 17;
    case EBUSY: return 32;
    case EEXIST: return 7;
    case EXDEV: return 33;
    case ENOTDIR: return 5;
    case EISDIR: return 25;
    case EINVAL: return 16;
    case ENFILE: return 19;
    case EMFILE: return 18;
    case EFBIG: return 27;
    case ENOSPC: return 12;
    case ESPIPE: return 28;
    case EROFS: return 13;
    case EDEADLK: return 24;
    case ENAMETOOLONG: return 11;
    case ENOLCK: return 26;
    default: return 4;
    }
}
QMO_C_CATCH(pfuConv)

const char *pfu_status_to_msg(int status)
try {
    if (status < 0 || status > PFU_S_LAST) {
        err_fatal("pfu_status_to_msg", "undefined status %d", status);
        return "UNDEFINED STATUS";
    }
    return MESSAGES[status];
}
QMO_C_CATCH(qmoNullConv)

pfu_status pfu_not_supported(void)
try {
    return PFU_S_INVALID_ARG;
}
QMO_C_CATCH(pfuConv)

void pfu_fdopen(HANDLE os_handle, int socket, const char *path, int access, int kind, int mode, int buffer_size,
                PF_File_Ptr *out)
try {
    if (!out)
        return;
    *out = nullptr;
    // A record has either a handle or a socket. The field that does not apply is set to its null
    // value further down, whatever was passed in.
    if (kind == PFU_INET_Socket && os_handle != PF_NULL_Handle)
        err_fatal("pfu_fdopen", "h_file != PF_NULL_Handle, while type = PFU_INET_Socket");
    if (kind != PFU_INET_Socket && socket != PF_NULL_Descriptor)
        err_fatal("pfu_fdopen", "h_file != PF_NULL_Descriptor, while type != PFU_INET_Socket");
    PF_File *f = (PF_File *)getmem(sizeof(PF_File));
    if (!f)
        return;
    memset(f, 0, sizeof *f);
    f->kind = kind;
    f->mode = mode;
    f->access = access;
    // Size 0 makes the record unbuffered without special cases elsewhere: a 1-byte read exceeds 0
    // / 2 and goes straight to the system, and so does a 1-byte write.
    f->size = buffer_size > 0 ? buffer_size : 0;
    f->state = PFU_IDLE;
    f->os_handle = kind == PFU_INET_Socket ? PF_NULL_Handle : os_handle;
    f->socket = kind == PFU_INET_Socket ? socket : PF_NULL_Descriptor;
    f->buffer = f->size > 0 ? (unsigned char *)getmem((size_t)f->size) : nullptr;
    f->path = path ? vyr_strdup(path) : nullptr;
    // All or nothing: if the buffer or the path copy cannot be had, the record is given back and
    // the out pointer stays null. That null is the only sign of failure, and the handle remains
    // the caller's to close.
    if ((f->size > 0 && !f->buffer) || (path && !f->path)) {
        rlsmem(f->buffer);
        rlsmem(f->path);
        rlsmem(f);
        return;
    }
    *out = f;
}
QMO_C_CATCH_VOID(qmoNullConv)

pfu_status pfu_fopen(const char *name, int access, int mode, int buffer_size, PF_File_Ptr *out)
try {
    if (out)
        *out = nullptr;
    char portable[PFU_PATH_SIZE];
    pfu_copy_name(name, portable);
    char system[PFU_PATH_SIZE];
    memcpy(system, portable, sizeof system);
    pfu_convert_separators(system, PFU_STYLE_SYSTEM);
    if (mode != PFU_Text && mode != PFU_Binary) {
        err_fatal("pfu_fopen", "Not text or binary file.");
        return PFU_S_TRAP;
    }
    int flags = openFlags(access);
    if (flags < 0) {
        err_fatal("pfu_fopen", "bad access %d", access);
        return PFU_S_TRAP;
    }
    int fd = open(system, flags | O_CLOEXEC, (mode_t)pfu_get_file_mode());
    // Kept because the cache call that follows may change errno. The cache is told even when the
    // open failed.
    int saved = errno;
    pfa_dir_cache_forget_file(system);
    if (fd < 0) {
        /* A directory is no file to read or write: access denied, as the
        ** system's own file open answers. */
        errno = saved == EISDIR ? EACCES : saved;
        return pfu_errno_status();
    }
    struct stat st;
    // Catches a directory that the open itself accepted, and gives it the same answer as one that
    // the open refused.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return pfu_errno_status();
    }
    // This access only creates the entry: success leaves the out pointer null and there is nothing
    // to close. O_EXCL makes an entry that is already there fail with EEXIST, status 7.
    if (access == PFU_ACC_MAKE_NEW) {
        close(fd);
        return PFU_S_SUCCESS;
    }
    char absolute[PFU_PATH_SIZE];
    // The record keeps the absolute path, so pfu_get_path still names the right file after the
    // working directory has changed.
    pfu_status st2 = pfu_make_abs_path(portable, absolute);
    if (st2 != PFU_S_SUCCESS) {
        close(fd);
        return st2;
    }
    // From here on the handle alone stands for the open file. The descriptor is closed before the
    // handle is tested, so neither outcome leaves it behind.
    HANDLE h = platFileHandleFromDescriptor(fd);
    close(fd);
    if (h == INVALID_HANDLE_VALUE)
        return pfu_last_error_status();
    PF_File_Ptr f = nullptr;
    pfu_fdopen(h, PF_NULL_Descriptor, absolute, access, PFU_Disk_File, mode, buffer_size, &f);
    if (!f) {
        CloseHandle(h);
        return PFU_S_NO_MEMORY;
    }
    dbgAdd(f);
    if (out)
        *out = f;
    // The record has been handed out by now, so a caller that gets a failure from this seek still
    // holds an open file and has to close it.
    if (access == PFU_ACC_APPEND || access == PFU_ACC_READ_APPEND)
        return pfu_fseek(f, 0, 2);
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fclose(PF_File_Ptr *file)
try {
    if (!file || !*file)
        return PFU_S_NO_CHANGE;
    PF_File *f = *file;
    // The flush needs the handle open, so it comes first. Its failure does not stop the close: the
    // record is freed regardless, and the returned status is the only word that pending bytes were
    // lost.
    pfu_status st = pfu_fflush(f);
    // A record with this access only borrows its handle or socket, which stays open for its owner.
    if (f->access != PFU_ACC_NOT_OWNED) {
        if (f->kind == PFU_INET_Socket) {
            if (f->socket >= 0)
                close(f->socket);
        } else if (f->os_handle != PF_NULL_Handle && f->os_handle != INVALID_HANDLE_VALUE) {
            CloseHandle(f->os_handle);
        }
    }
    if (f->kind == PFU_Disk_File)
        dbgRemove(f);
    rlsmem(f->path);
    rlsmem(f->buffer);
    rlsmem(f);
    *file = nullptr;
    return st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_read_internal(PF_File_Ptr f, void *buffer, int count, int *got)
try {
    if (got)
        *got = 0;
    if (nullHandle(f, "pfu_read_internal"))
        return PFU_S_TRAP;
    if (!(f->access & 0x1)) {
        err_fatal("pfu_read_internal", "read from a file which is not read-open.");
        return PFU_S_TRAP;
    }
    if (count < 0 || (count > 0 && !buffer))
        return PFU_S_INVALID_ARG;
    int n = 0;
    if (f->kind == PFU_INET_Socket) {
        ssize_t r;
        // A signal that interrupts the wait is no failure; the receive is simply repeated.
        do
            r = recv(f->socket, buffer, (size_t)count, 0);
        while (r < 0 && errno == EINTR);
        if (r < 0)
            return pfu_errno_status();
        n = (int)r;
    } else {
        DWORD done = 0;
        if (!ReadFile(f->os_handle, buffer, (DWORD)count, &done, nullptr)) {
            // On a pipe this error means that the writing end is closed, which counts as a normal
            // end of data.
            if (GetLastError() != ERROR_BROKEN_PIPE)
                return pfu_last_error_status();
            done = 0;
        }
        n = (int)done;
    }
    if (got)
        *got = n;
    // Zero bytes is the end of the data, so a request for 0 bytes also answers PFU_S_EOF.
    return n > 0 ? PFU_S_SUCCESS : PFU_S_EOF;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_write_internal(PF_File_Ptr f, const void *buffer, int count, int *written)
try {
    if (written)
        *written = 0;
    if (nullHandle(f, "pfu_write_internal"))
        return PFU_S_TRAP;
    if (!(f->access & 0x2)) {
        err_fatal("pfu_write_internal", "write to a file which is not write-open.");
        return PFU_S_TRAP;
    }
    if (count <= 0)
        return count == 0 ? PFU_S_SUCCESS : PFU_S_INVALID_ARG;
    if (f->kind == PFU_INET_Socket) {
        const char *p = (const char *)buffer;
        int done = 0;
        // A socket may take only part of the data per call, so sending goes on until everything is
        // out. On failure, written tells how much had gone before.
        while (done < count) {
            // MSG_NOSIGNAL turns a connection closed by the peer into an error return; without it
            // SIGPIPE could end the process.
            ssize_t r = send(f->socket, p + done, (size_t)(count - done), MSG_NOSIGNAL);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0) {
                int saved = errno;
                if (written)
                    *written = done;
                errno = saved;
                return pfu_errno_status();
            }
            done += (int)r;
        }
        if (written)
            *written = done;
        return PFU_S_SUCCESS;
    }
    DWORD done = 0;
    BOOL ok = WriteFile(f->os_handle, buffer, (DWORD)count, &done, nullptr);
    if (written)
        *written = ok ? (int)done : 0;
    if (!ok)
        return pfu_last_error_status();
    return done == (DWORD)count ? PFU_S_SUCCESS : pfu_errno_status();
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fread(PF_File_Ptr f, int count, int *delivered, void *destination)
try {
    if (delivered)
        *delivered = 0;
    if (nullHandle(f, "pfu_fread"))
        return PFU_S_TRAP;
    if (!(f->access & 0x1)) {
        err_fatal("pfu_fread", "read from a file which is not read-open.");
        return PFU_S_TRAP;
    }
    // The buffer still holds unwritten bytes in this state, and filling it for a read would
    // overwrite them.
    if (f->state == PFU_WRITING) {
        err_fatal("pfu_fread", "attempt to read after write without an fseek");
        return PFU_S_TRAP;
    }
    if (count < 0 || (count > 0 && !destination))
        return PFU_S_INVALID_ARG;
    char *dst = (char *)destination;
    int got = 0;
    if (f->count > 0) {
        got = deliver(f, dst, count);
        if (got == count) {
            if (delivered)
                *delivered = got;
            return PFU_S_SUCCESS;
        }
        if (f->count > 0)
            err_fatal("pfu_fread", "logic fault.");
        f->offset = 0;
    }
    int rest = count - got;
    pfu_status st;
    // A request for more than half the buffer bypasses it, which saves a copy. With a size of
    // 4096, 2049 bytes are read directly, while 2048 fill the buffer and are delivered from there.
    if (rest > f->size / 2) {
        int n = 0;
        st = directRead(f, dst + got, rest, &n);
        got += n;
    } else {
        int n = 0;
        // One system read only, so success can come with fewer bytes than requested, and in text
        // mode dropped carriage returns lower the number further. The status may also be PFU_S_EOF
        // although the old buffer contents were delivered. Callers must go by the delivered count.
        st = pfu_read_internal(f, f->buffer, f->size, &n);
        if (st == PFU_S_SUCCESS || st == PFU_S_EOF) {
            f->state = PFU_READING;
            f->count = n;
            f->offset = 0;
            got += deliver(f, dst + got, rest);
        }
    }
    if (delivered)
        *delivered = got;
    return st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fflush(PF_File_Ptr f)
try {
    if (nullHandle(f, "pfu_fflush"))
        return PFU_S_TRAP;
    if (f->state == PFU_IDLE)
        return PFU_S_SUCCESS;
    if (f->state == PFU_WRITING && f->count > f->offset) {
        int w = 0;
        pfu_status st = pfu_write_internal(f, f->buffer + f->offset, f->count - f->offset, &w);
        // Keeps what did go out from being written twice: after a failure the state stays
        // PFU_WRITING, and the next flush resumes at offset.
        f->offset += w;
        if (st != PFU_S_SUCCESS)
            return st;
    }
    f->state = PFU_IDLE;
    f->count = 0;
    f->offset = 0;
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fwrite(PF_File_Ptr f, int count, const void *source)
try {
    if (nullHandle(f, "pfu_fwrite"))
        return PFU_S_TRAP;
    if (!(f->access & 0x2)) {
        err_fatal("pfu_fwrite", "write to a file which is not write-open.");
        return PFU_S_TRAP;
    }
    if (f->state == PFU_READING) {
        err_fatal("pfu_fwrite", "attempt to write after reading without fseek.");
        return PFU_S_TRAP;
    }
    if (count < 0 || (count > 0 && !source))
        return PFU_S_INVALID_ARG;
    const char *src = (const char *)source;
    // Only half the free space counts, since text conversion can double the data. With a size of
    // 4096 and 4000 bytes pending, 96 are free, so a 49-byte write flushes first and is then
    // buffered. Binary writes follow the same limit.
    if ((f->size - f->count) / 2 < count) {
        pfu_status st = pfu_fflush(f);
        if (st != PFU_S_SUCCESS)
            return st;
    }
    if (count <= (f->size - f->count) / 2) {
        if (count > 0) {
            char *at = (char *)f->buffer + f->count;
            if (f->mode == PFU_Text) {
                f->count += toSystemText(src, count, at);
            } else {
                memcpy(at, src, (size_t)count);
                f->count += count;
            }
        }
        f->state = PFU_WRITING;
        return PFU_S_SUCCESS;
    }
    // Still too large for the emptied buffer, so it goes directly to the system. The flush above
    // has already put earlier bytes out, which keeps the order.
    if (f->mode != PFU_Text)
        return pfu_write_internal(f, src, count, nullptr);
    std::vector<char> heap;
    char stack[SCRATCH];
    char *scratch = stack;
    // Half, because each byte may become two: 4096 line feeds just fill the 8192-byte stack area,
    // and 4097 bytes go to the heap.
    if (count > SCRATCH / 2) {
        heap.resize((size_t)count * 2);
        scratch = heap.data();
    }
    return pfu_write_internal(f, scratch, toSystemText(src, count, scratch), nullptr);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fseek(PF_File_Ptr f, int64_t offset, int origin)
try {
    if (nullHandle(f, "pfu_fseek"))
        return PFU_S_TRAP;
    if (f->kind != PFU_Disk_File) {
        err_fatal("pfu_fseek", "attempt to seek on pipe");
        return PFU_S_TRAP;
    }
    // Pending bytes belong at the old position, so they are written before it moves. The flush
    // also returns the record to idle, which is what permits a change between reading and writing.
    pfu_status st = pfu_fflush(f);
    if (st != PFU_S_SUCCESS)
        return st;
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2) {
        errno = EINVAL;
        return pfu_errno_status();
    }
    int fd = descriptor(f);
    if (fd < 0)
        return pfu_last_error_status();
    if (lseek(fd, (off_t)offset, whence[origin]) < 0)
        return pfu_errno_status();
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

int64_t pfu_ftell(PF_File_Ptr f)
try {
    if (nullHandle(f, "pfu_ftell"))
        return -1;
    if (f->kind == PFU_Pipe) {
        err_fatal("pfu_ftell", "attempt to call on pipe.");
        return -1;
    }
    int fd = descriptor(f);
    off_t pos = fd < 0 ? -1 : lseek(fd, 0, SEEK_CUR);
    if (pos < 0)
        return -1;
    // The system position is ahead of the caller by the unread bytes and behind by the unwritten
    // ones. At system position 4096 with 100 bytes unread, the caller is at 3996; with 100 bytes
    // waiting to be written, at 4196.
    if (f->state == PFU_READING)
        return (int64_t)pos - f->count;
    if (f->state == PFU_WRITING)
        return (int64_t)pos + (f->count - f->offset);
    return (int64_t)pos;
}
QMO_C_CATCH(qmoCrtConv)

pfu_status pfu_ftruncate(PF_File_Ptr f, int64_t length)
try {
    if (nullHandle(f, "pfu_ftruncate"))
        return PFU_S_TRAP;
    if (f->kind == PFU_INET_Socket) {
        err_fatal("pfu_ftruncate", "file must be text or binary");
        return PFU_S_TRAP;
    }
    if (!(f->access & 0x2)) {
        err_fatal("pfu_ftruncate", "file must be open for write");
        return PFU_S_TRAP;
    }
    int fd = descriptor(f);
    if (fd < 0)
        return pfu_last_error_status();
    // The position moves to length too, so it does not stay beyond the new end after a cut.
    if (lseek(fd, (off_t)length, SEEK_SET) < 0 || ftruncate(fd, (off_t)length) != 0)
        return pfu_errno_status();
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_get_path(PF_File_Ptr f, char *destination)
try {
    if (!destination)
        return PFU_S_INVALID_ARG;
    if (!f || f->kind != PFU_Disk_File || !f->path) {
        err_fatal("pfu_get_path", "Not a disk file.");
        destination[0] = 0;
        return PFU_S_TRAP;
    }
    if (str_copy_checked(f->path, PFU_PATH_SIZE, destination) != 0)
        return PFU_S_NAME_TOO_LONG;
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fgetc(PF_File_Ptr f, unsigned char *byte)
try {
    unsigned char c = 0;
    int got = 0;
    pfu_status st = pfu_fread(f, 1, &got, &c);
    // Gives callers a simple rule: success means that a byte was delivered. With any other status
    // the byte handed back is 0.
    if (st == PFU_S_SUCCESS && got == 0)
        st = PFU_S_EOF;
    if (byte)
        *byte = c;
    return st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fputc(PF_File_Ptr f, int byte)
try {
    unsigned char c = (unsigned char)byte;
    return pfu_fwrite(f, 1, &c);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fputs(PF_File_Ptr f, const char *text)
try {
    size_t n = text ? strlen(text) : 0;
    // pfu_fwrite takes its count as an int, so a longer text is refused rather than cut.
    if (n > INT_MAX)
        return PFU_S_INVALID_ARG;
    return pfu_fwrite(f, (int)n, text ? text : "");
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fgets(PF_File_Ptr f, char *destination, int size)
try {
    if (!destination || size < 1)
        return PFU_S_INVALID_ARG;
    int i = 0;
    while (i < size - 1) {
        unsigned char c = 0;
        pfu_status st = pfu_fgetc(f, &c);
        // A last line without a line feed arrives here: its text is in destination although the
        // status is PFU_S_EOF, so a caller that wants it has to look at the buffer as well.
        if (st != PFU_S_SUCCESS) {
            destination[i] = 0;
            return st;
        }
        destination[i++] = (char)c;
        if (c == '\n') {
            destination[i] = 0;
            return PFU_S_SUCCESS;
        }
    }
    /* Terminated even when the line does not fit, so a caller never reads
    ** past the buffer. */
    destination[i] = 0;
    // The rest of the line stays unread. With size 4, the line abcd gives abc now, and the next
    // call begins at d.
    return PFU_S_NAME_TOO_LONG;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_vfprintf(PF_File_Ptr f, const char *format, va_list args)
try {
    const char *text = vyr_vsprintf(nullptr, format ? format : "", args);
    if (!text) {
        err_fatal("pfu_vfprintf", "vyr_vsprintf () failed.");
        return PFU_S_TRAP;
    }
    return pfu_fputs(f, text);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fprintf(PF_File_Ptr f, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    pfu_status st = pfu_vfprintf(f, format, ap);
    va_end(ap);
    return st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fsend(PF_File_Ptr source, PF_File_Ptr destination)
try {
    for (;;) {
        unsigned char c = 0;
        pfu_status st = pfu_fgetc(source, &c);
        // The marker tells the receiver where the text ends while the connection stays open. It
        // may still sit in the destination's buffer, so the caller has to flush before waiting for
        // an answer.
        if (st == PFU_S_EOF)
            return pfu_fputc(destination, CTRL_D);
        if (st != PFU_S_SUCCESS)
            return st;
        // The receiver would take this byte for the end and leave the remainder in the stream, so
        // such a text is refused. What came before it has already been passed on.
        if (c == CTRL_D) {
            err_fatal("pfu_fsend", "'\\^D' is not permitted in text files");
            return PFU_S_TRAP;
        }
        st = pfu_fputc(destination, c);
        if (st != PFU_S_SUCCESS)
            return st;
    }
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_freceive(PF_File_Ptr source, PF_File_Ptr destination)
try {
    for (;;) {
        unsigned char c = 0;
        pfu_status st = pfu_fgetc(source, &c);
        // PFU_S_EOF comes back as it is: the source ended before the marker, so the text is
        // incomplete.
        if (st != PFU_S_SUCCESS)
            return st;
        if (c == CTRL_D)
            return PFU_S_SUCCESS;
        st = pfu_fputc(destination, c);
        if (st != PFU_S_SUCCESS)
            return st;
    }
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fsend_file(const char *name, PF_File_Ptr destination)
try {
    PF_File_Ptr f = nullptr;
    pfu_status st = pfu_fopen(name, PFU_ACC_READ, PFU_Text, PFU_IO_CHUNK, &f);
    if (st != PFU_S_SUCCESS)
        return st;
    st = pfu_fsend(f, destination);
    pfu_fclose(&f);
    return st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_freceive_file(PF_File_Ptr source, const char *name)
try {
    PF_File_Ptr f = nullptr;
    pfu_status st = pfu_fopen(name, PFU_ACC_WRITE_TRUNC, PFU_Text, PFU_IO_CHUNK, &f);
    if (st != PFU_S_SUCCESS)
        return st;
    st = pfu_freceive(source, f);
    pfu_status closed = pfu_fclose(&f);
    // The close writes the last buffered bytes, so its failure counts even when receiving went
    // well. An earlier failure takes precedence, and the partly written file is left in place.
    return st == PFU_S_SUCCESS ? closed : st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_fcopy(PF_File_Ptr source, PF_File_Ptr destination, int64_t count, int64_t *copied)
try {
    if (copied)
        *copied = 0;
    char chunk[PFU_IO_CHUNK];
    int64_t left = count;
    // A negative count copies up to the end of the source; left then runs further below zero and
    // is not consulted.
    while (count < 0 || left > 0) {
        int want = count < 0 ? PFU_IO_CHUNK : (int)std::min<int64_t>(left, PFU_IO_CHUNK);
        int got = 0;
        pfu_status st = pfu_fread(source, want, &got, chunk);
        // The end can arrive together with bytes taken from the source's buffer, so it is judged
        // only after those have been written.
        if (st != PFU_S_SUCCESS && st != PFU_S_EOF)
            return st;
        if (got > 0) {
            pfu_status w = pfu_fwrite(destination, got, chunk);
            if (w != PFU_S_SUCCESS)
                return w;
            if (copied)
                *copied += got;
            left -= got;
        }
        // Reaching the end is success for an open-ended copy but a shortfall for a counted one:
        // asking for 10 bytes of a 4-byte source gives copied 4 and PFU_S_EOF.
        if (st == PFU_S_EOF)
            return count < 0 ? PFU_S_SUCCESS : PFU_S_EOF;
    }
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_checksum(PF_File_Ptr f, uint32_t *value)
try {
    // The sum covers the file from its start, so the caller's position is lost, and a pipe or
    // socket is refused by the seek.
    pfu_status st = pfu_fseek(f, 0, 0);
    if (st != PFU_S_SUCCESS)
        return st;
    uint32_t sum = 0, exor = 0, n = 0;
    for (;;) {
        unsigned char c = 0;
        st = pfu_fgetc(f, &c);
        if (st == PFU_S_EOF)
            break;
        if (st != PFU_S_SUCCESS)
            return st;
        sum = (sum + c) & 0xFF;
        exor ^= c;
        n = (n + 1) & 0xFFFF;
    }
    // The byte count modulo 65536 fills the upper half, then come the sum modulo 256 and the
    // exclusive or. Bytes 01 and 03 give count 2, sum 4 and exclusive or 2, so 0x00020402; an
    // empty file gives 0.
    if (value)
        *value = (n << 16) | (sum << 8) | exor;
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_file_checksum(const char *name, uint32_t *value)
try {
    PF_File_Ptr f = nullptr;
    // Binary, because text mode would drop carriage returns and change both the sum and the count.
    pfu_status st = pfu_fopen(name, PFU_ACC_READ, PFU_Binary, PFU_IO_CHUNK, &f);
    if (st != PFU_S_SUCCESS)
        return st;
    st = pfu_checksum(f, value);
    pfu_fclose(&f);
    return st;
}
QMO_C_CATCH(pfuConv)

void pfu_dbg_list_enable(int on)
try {
    std::lock_guard<std::mutex> g(dbgMutex);
    if (on && !dbgList) {
        dbgList = new std::vector<PF_File *>;
    } else if (!on && dbgList) {
        // Only the list goes away; the files in it stay open and usable.
        delete dbgList;
        dbgList = nullptr;
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

char **pfu_dbg_list_paths(void)
try {
    std::lock_guard<std::mutex> g(dbgMutex);
    if (!dbgList)
        return nullptr;
    char **paths = (char **)xar_alloc(0, (int)sizeof(char *), 8);
    for (PF_File *f : *dbgList) {
        // Copies are handed out, so the result stays valid after the files are closed. A record
        // without a path gives an empty string, which keeps one entry per file.
        char *copy = vyr_strdup(f->path ? f->path : "");
        // When memory runs out, the copy that found no place is freed and the paths gathered so
        // far are returned.
        if (!copy || !xar_alloc_or_append(&paths, 1, (int)sizeof(char *), 8, &copy)) {
            rlsmem(copy);
            break;
        }
    }
    return paths;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
