/*
 * Wraps processes, threads, pipes and raw handles in calls that answer with plain result codes. A
 * record from vyr_proc_open or vyr_thread_start carries the handle that the wait, running and
 * terminate calls use until vyr_proc_close gives it back. A started thread runs inside
 * threadTrampoline, which is what lets vyr_thread_exit end it by an exception. Reads and writes go
 * through transfer, whose negative codes reach callers as -1, while seek, tell and flush work on
 * the descriptor behind the handle.
 */
#include "coretools/vyrproc.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "platform/platenv.h"
#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platkobj.h"
#include "platform/platproc.h"
#include "platform/platsync.h"
#include "platform/platwin32x.h"

namespace {

constexpr DWORD STANDARD_RIGHTS_REQUIRED_BITS = 0x000F0000;

int spareValue = 0;

/* The exit a vyr_thread_exit call carries to its thread's start frame. */
struct ThreadExit {
    int code;
};

// Set for each thread by threadTrampoline; it tells vyr_thread_exit that a frame below will catch
// its exception.
thread_local bool startedHere = false;

struct ThreadStart {
    vyr_thread_fn routine;
    void *parameter;
};

DWORD threadTrampoline(void *p)
{
    // The thread owns the start block. It is copied and freed before the routine runs, so it does
    // not leak however the routine ends.
    ThreadStart start = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    startedHere = true;
    try {
        return start.routine(start.parameter);
    } catch (const ThreadExit &e) {
        return (DWORD)e.code;
    }
}

bool noHandle(HANDLE h) { return h == INVALID_HANDLE_VALUE || h == nullptr; }

/* size * count as bytes; false when it does not fit a read or write. */
bool byteCount(int size, int count, DWORD *bytes)
{
    // The product is formed in 64 bits: 65536 items of 65536 bytes give 4294967296, which is
    // refused, where 32 bits could not hold it. One negative factor makes the product negative and
    // is refused too.
    long long n = (long long)size * count;
    if (n < 0 || n > INT_MAX)
        return false;
    *bytes = (DWORD)n;
    return true;
}

/* One ReadFile or WriteFile of size * count bytes: the bytes moved, 0 when
** size or count is 0, BAD_ARGUMENT for no handle, a null buffer or a count
** too large, READ_FAILED when the call fails. */
enum { BAD_ARGUMENT = -1, READ_FAILED = -2 };

int transfer(bool write, void *buffer, int size, int count, HANDLE handle)
{
    // This test comes first, so an empty request answers 0 even with no handle or a null buffer.
    if (size == 0 || count == 0)
        return 0;
    DWORD want = 0;
    if (noHandle(handle) || !buffer || !byteCount(size, count, &want))
        return BAD_ARGUMENT;
    DWORD done = 0;
    BOOL ok = write ? WriteFile(handle, buffer, want, &done, nullptr) : ReadFile(handle, buffer, want, &done, nullptr);
    // A single call may move fewer bytes than asked for; the count is reported as it is and
    // nothing is retried.
    return ok ? (int)done : READ_FAILED;
}

} // namespace

extern "C" {

// The record takes over the handle only on success. When memory runs out the handle is still the
// caller's, which is why both callers here close it on null.
vyr_proc_rec *vyr_proc_record_new(int kind, int id, HANDLE handle)
try {
    vyr_proc_rec *rec = (vyr_proc_rec *)getmem(sizeof(vyr_proc_rec));
    if (!rec)
        return nullptr;
    rec->kind = kind;
    rec->id = id;
    rec->handle = handle;
    return rec;
}
QMO_C_CATCH(qmoNullConv)

vyr_proc_rec *vyr_proc_open(int pid)
try {
    // The rights match later uses of the record: SYNCHRONIZE for waiting on it, PROCESS_TERMINATE
    // for vyr_proc_terminate.
    HANDLE h = OpenProcess(SYNCHRONIZE | STANDARD_RIGHTS_REQUIRED_BITS | PROCESS_TERMINATE, FALSE, (DWORD)pid);
    if (!h)
        return nullptr;
    vyr_proc_rec *rec = vyr_proc_record_new(VYR_PROC_PROCESS, pid, h);
    if (!rec)
        CloseHandle(h);
    return rec;
}
QMO_C_CATCH(qmoNullConv)

int vyr_proc_exists(int pid)
try {
    vyr_proc_rec *rec = vyr_proc_open(pid);
    if (!rec)
        return 0;
    vyr_proc_close(&rec);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_proc_close(vyr_proc_rec **rec)
try {
    if (!rec || !*rec)
        return 0;
    if (!noHandle((*rec)->handle))
        CloseHandle((*rec)->handle);
    relmem((void **)rec);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_proc_id(const vyr_proc_rec *rec)
try {
    return rec ? rec->id : vyr_getpid();
}
QMO_C_CATCH(qmoNullConv)

vyr_proc_rec *vyr_thread_start(int kind, vyr_thread_fn routine, void *parameter)
try {
    if (kind == VYR_PROC_PROCESS) {
        dbg_err_crash("vyr_thread_start", "starting a process is not supported");
        return nullptr;
    }
    if (!routine)
        return nullptr;
    // Once CreateThread succeeds the block belongs to the new thread and must not be touched here;
    // only a failed start deletes it.
    ThreadStart *start = new ThreadStart{routine, parameter};
    DWORD tid = 0;
    HANDLE h = CreateThread(nullptr, 0, threadTrampoline, start, 0, &tid);
    if (!h) {
        delete start;
        return nullptr;
    }
    vyr_proc_rec *rec = vyr_proc_record_new(VYR_PROC_THREAD, (int)tid, h);
    // Closing the handle does not stop the thread: it runs on without a record, so a null result
    // does not prove that the routine never ran.
    if (!rec)
        CloseHandle(h);
    return rec;
}
QMO_C_CATCH(qmoNullConv)

int vyr_proc_terminate(vyr_proc_rec *rec)
try {
    if (!rec || rec->kind != VYR_PROC_PROCESS)
        return 0;
    return TerminateProcess(rec->handle, (UINT)-1) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_proc_is_running(vyr_proc_rec *rec)
try {
    if (!rec)
        return 0;
    // A timeout of 0 makes this a poll: the handle is signalled once its process or thread has
    // ended, and WAIT_TIMEOUT means it still runs.
    DWORD r = WaitForSingleObject(rec->handle, 0);
    if (r == WAIT_TIMEOUT)
        return 1;
    if (r != WAIT_OBJECT_0)
        dbg_err_crash("vyr_proc_is_running", "WaitForSingleObject () failed.");
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_wait_for_subproc(int count, vyr_proc_rec **records, int *exit_code)
try {
    if (count > VYR_WAIT_MAX_RECORDS || count < 0) {
        err_fatal("vyr_wait_for_subproc", "too many processes.");
        return -1;
    }
    if (count == 0 || !records) {
        err_fatal("vyr_wait_for_subproc", "too few processes.");
        return -1;
    }
    std::vector<HANDLE> handles((size_t)count);
    // A null record still fills its slot, so that the index the wait returns fits both arrays.
    for (int i = 0; i < count; i++)
        handles[(size_t)i] = records[i] ? records[i]->handle : nullptr;
    DWORD r = WaitForMultipleObjects((DWORD)count, handles.data(), FALSE, INFINITE);
    // Anything outside the first count results is rejected, which keeps the index below within
    // records. With 3 records, WAIT_OBJECT_0 + 2 gives index 2.
    if (r == WAIT_FAILED || r >= WAIT_OBJECT_0 + (DWORD)count) {
        err_fatal("vyr_wait_for_subproc", "WaitForMultipleObjects () failed.");
        return -1;
    }
    int index = (int)(r - WAIT_OBJECT_0);
    DWORD code = 0;
    // The kind chooses the exit code query. If the query fails, *exit_code is left alone and the
    // index is still returned.
    if (records[index]->kind == VYR_PROC_THREAD) {
        if (!GetExitCodeThread(records[index]->handle, &code))
            err_fatal("vyr_wait_for_subproc", "GetExitCodeThread () failed.");
        else if (exit_code)
            *exit_code = (int)code;
    } else {
        if (!GetExitCodeProcess(records[index]->handle, &code))
            err_fatal("vyr_wait_for_subproc", "GetExitCodeProcess () failed.");
        else if (exit_code)
            *exit_code = (int)code;
    }
    return index;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_getpid(void)
try {
    return (int)GetCurrentProcessId();
}
QMO_C_CATCH(qmoNullConv)

int vyr_pipe_create(vyr_pipe_pair *pair)
try {
    if (!pair)
        return -1;
    if (!CreatePipe(&pair->read, &pair->write, nullptr, VYR_PIPE_BUFFER))
        return -1;
    if (vyr_run_mode_current != 0)
        trace_printf("Handles are 0x%p and 0x%p\n", pair->read, pair->write);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int nt_pipe_read_1(void *buffer, int size, int count, HANDLE handle, int *bytes)
try {
    if (bytes)
        *bytes = 0;
    int got = transfer(false, buffer, size, count, handle);
    // Only a failed read is traced; a bad argument goes straight to the return below as -1, with
    // *bytes still 0.
    if (got == READ_FAILED) {
        trace_fprintf(stderr, "Error in nt_pipe_read_1, returned %d", (int)GetLastError());
        return -1;
    }
    if (bytes && got > 0)
        *bytes = got;
    return got;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_handle_read(void *buffer, int size, int count, HANDLE handle)
try {
    int got = transfer(false, buffer, size, count, handle);
    // Whole items only: 10 bytes read with a size of 4 count as 2 items, though all 10 are in the
    // buffer. The divisor 1 avoids a division by zero when size is 0.
    return got < 0 ? -1 : got / (size ? size : 1);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_handle_write_n(const void *buffer, int size, int count, HANDLE handle, int *bytes)
try {
    if (bytes)
        *bytes = 0;
    // The cast only serves the signature that transfer shares between both directions; WriteFile
    // does not change the buffer.
    int done = transfer(true, const_cast<void *>(buffer), size, count, handle);
    if (done < 0)
        return -1;
    if (bytes)
        *bytes = done;
    return done;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_handle_write(const void *buffer, int size, int count, HANDLE handle)
try {
    // Unlike vyr_handle_write_n, an empty request is an error here; the test also keeps size
    // non-zero for the division below.
    if (size == 0 || count == 0)
        return -1;
    int done = vyr_handle_write_n(buffer, size, count, handle, nullptr);
    return done < 0 ? -1 : done / size;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_handle_seek(HANDLE handle, int64_t offset, int origin)
try {
    if (noHandle(handle))
        return -1;
    if (origin < 0 || origin > 2)
        return 0;
    int fd = platHandleDescriptor(handle);
    // Indexed by origin, so the range check above must stay ahead of it.
    static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (fd < 0 || lseek(fd, (off_t)offset, whence[origin]) < 0)
        return -1;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int64_t vyr_handle_tell(HANDLE handle)
try {
    if (noHandle(handle))
        return -1;
    int fd = platHandleDescriptor(handle);
    // Moving by 0 from the current position reports the offset without changing it; a descriptor
    // that cannot seek, such as a pipe, gives -1.
    return fd < 0 ? -1 : (int64_t)lseek(fd, 0, SEEK_CUR);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_handle_flush(HANDLE handle)
try {
    if (!noHandle(handle)) {
        int fd = platHandleDescriptor(handle);
        if (fd >= 0)
            fsync(fd);
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_handle_wait(HANDLE handle, int milliseconds)
try {
    if (noHandle(handle))
        return 0;
    // A negative time waits without limit, and 0 only tests the present state.
    return WaitForSingleObject(handle, milliseconds < 0 ? INFINITE : (DWORD)milliseconds) == WAIT_OBJECT_0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_pipe_has_data(HANDLE handle)
try {
    DWORD available = 0;
    // Peeking with no buffer asks for the number of waiting bytes and leaves them in the pipe for
    // the next read.
    if (noHandle(handle) || !PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr))
        return 0;
    return available > 0;
}
QMO_C_CATCH(qmoNullConv)

int str_copy_checked(const char *text, int size, char *buffer)
try {
    if (!buffer || size < 1)
        return 1;
    size_t n = text ? strlen(text) : 0;
    // The terminator counts: "abc" needs a size of 4, and with 3 the buffer becomes empty rather
    // than holding a cut text. Null text is copied as an empty string.
    if (n + 1 > (size_t)size) {
        buffer[0] = 0;
        return 1;
    }
    memcpy(buffer, text ? text : "", n + 1);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_host_name(char *buffer, int size)
try {
    if (!buffer || size < 1)
        return 0;
    DWORD n = (DWORD)size;
    return GetComputerNameA(buffer, &n) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

double vyr_round(double x)
try {
    return std::trunc(x + 0.5);
}
QMO_C_CATCH(qmoNullConv)

int lowest_bit_number(uint32_t word)
try {
    // Bits are numbered from 1, and 0 means that none is set: 8 gives 4, 1 gives 1.
    return ffs((int)word);
}
QMO_C_CATCH(qmoNullConv)

void *vyr_getmem_fn(size_t size)
try {
    return getmem(size);
}
QMO_C_CATCH(qmoNullConv)

int vyr_rlsmem_fn(void *block)
try {
    return rlsmem(block);
}
QMO_C_CATCH(qmoNullConv)

int vyr_spare_value_set(int value)
try {
    // The old value is returned so that a caller can put it back later.
    int old = spareValue;
    spareValue = value;
    return old;
}
QMO_C_CATCH(qmoNullConv)

int vyr_spare_value_get(void)
try {
    return spareValue;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

void vyr_thread_exit(int exit_code)
{
    // Without the start frame nothing would turn the exception into an exit code, so the call is
    // refused before the throw.
    if (!startedHere) {
        dbg_err_crash("vyr_thread_exit", "not a thread of vyr_thread_start");
        return;
    }
    // Destructors of the frames in between run on the way out. A catch (...) among them that does
    // not rethrow would stop the exit and let the thread go on.
    throw ThreadExit{exit_code};
}
