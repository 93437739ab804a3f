/*
** Small operating-system helpers. See qmoosapi.h.
*/
#include "basictk/baselib/baselibsrc/qmoosapi.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmostacktrace.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "platform/platerror.h"
#include "platform/platkobj.h"
#include "platform/platsync.h"
#include "platform/platutf.h"
#include "platform/platwin32x.h"

/* ---- Traceback log ----------------------------------------------------- */

namespace {

/* Process globals without a lock: the hook runs on a crashing thread. */
char g_logBase[256] = "traceback";
int g_logOption = 0;
bool g_logBuilt = false;
// The longest dated name fits: 255 characters of base, an underscore, a 14-character stamp and
// ".log" make 274, plus the terminator. Widening the base or the stamp means rechecking this size.
char g_logName[320];

} // namespace

// The result points into the shared name buffer, so a rebuild after qmoSetTracebackLogName
// overwrites the text an earlier caller still holds.
const char *qmoTracebackLogName()
{
    if (g_logBuilt)
        return g_logName;
    // The environment is read at each rebuild and wins over an option set by code. A value that is
    // not a number counts as 0 and gives the undated form.
    if (const char *opt = qmo_getenv("QVL_TRACELOG_OPT"))
        g_logOption = atoi(opt);
    if (g_logOption == 1) {
        // The stamp is the local time at which the name is built, not the time of the crash. With
        // base "traceback_srv", a build at 14:07 on 3 May 2024 gives
        // "traceback_srv_24_05_03_14_07.log".
        time_t now = time(nullptr);
        struct tm tm;
        localtime_r(&now, &tm);
        char stamp[32];
        strftime(stamp, sizeof stamp, "%y_%m_%d_%H_%M", &tm);
        snprintf(g_logName, sizeof g_logName, "%s_%s.log", g_logBase, stamp);
    } else {
        snprintf(g_logName, sizeof g_logName, "%s.log", g_logBase);
    }
    g_logBuilt = true;
    return g_logName;
}

const char *qmoSetTracebackLogName(const char *name, int option)
{
    // Any other option leaves the setting as it is, so a dated form chosen earlier stays on. A
    // null name likewise keeps the current base, and a long name is cut so that the base holds at
    // most 255 characters.
    if (option == 1)
        g_logOption = 1;
    if (name)
        snprintf(g_logBase, sizeof g_logBase, "traceback_%s", name);
    g_logBuilt = false;
    return g_logBase;
}

int qmoTracebackHook(void)
{
    /* The log keeps its name and place, but is never written through a
    ** link someone planted there, and only its owner may read it. */
    int fd = open(qmoTracebackLogName(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    // A symbolic link in the log's place makes the open fail too, so in that case nothing is
    // written and the hook answers 0.
    if (fd < 0)
        return 0;
    // The mode passed to open applies just to a file it creates. A log left from an earlier run
    // keeps its old permissions until this call narrows them.
    fchmod(fd, 0600);
    FILE *f = fdopen(fd, "w");
    if (!f) {
        // A failed fdopen has not taken the descriptor, so it is closed here. After a successful
        // one, fclose closes both the stream and the descriptor.
        close(fd);
        return 0;
    }
    /* The hook is told nothing of the exception: code 0, and the stack of
    ** the calling thread from here. */
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    qmoNTtraceback(&pointers, f, GetCurrentThreadId());
    fclose(f);
    return 1;
}

void qmoInstallTracebackHook(void) { qmoSetTracebackHook(qmoTracebackHook); }

/* ---- Waits, threads, events ------------------------------------------- */

bool qmoWaitHandle(HANDLE handle, double seconds)
{
    DWORD ms = INFINITE;
    // A NaN fails this comparison as well and therefore waits without limit.
    if (seconds >= 0) {
        double whole = seconds >= 2147483.0 ? 2147483.0 : seconds; /* beyond that: the longest finite wait */
        int32_t s = (int32_t)whole;
        // Whole seconds and the fraction are converted apart: 1.5 gives 1 * 1000 + 500000 / 1000 =
        // 1500 ms. Fractions below a millisecond are dropped, so 0.0004 becomes a plain poll. The
        // cap keeps the largest result at 2147483000, well clear of INFINITE.
        ms = (DWORD)s * 1000u + (DWORD)((int32_t)((whole - s) * 1000000.0) / 1000);
    }
    return WaitForSingleObject(handle, ms) == WAIT_OBJECT_0;
}

bool qmoHandleSignalled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

bool qmoThreadWait(HANDLE thread, DWORD *exitCode, bool waitForever)
{
    // The exit code is read after the wait has succeeded, because a running thread has no final
    // code yet. When the wait fails or the thread still runs, *exitCode is left untouched.
    if (WaitForSingleObject(thread, waitForever ? INFINITE : 0) != WAIT_OBJECT_0)
        return false;
    if (exitCode && !GetExitCodeThread(thread, exitCode))
        return false;
    return true;
}

bool qmoWaitThread(HANDLE thread, DWORD *exitCode) { return qmoThreadWait(thread, exitCode, true); }

bool qmoThreadPoll(HANDLE thread) { return qmoThreadWait(thread, nullptr, false); }

void FreeStrictThread(HANDLE handle)
{
    // The last argument is what separates this call from the one in qmoIsProcessRunning: true lets
    // the hook release the handle once the wait succeeds. The wait itself does not block.
    if (!qmoProcessHooks.wait(handle, nullptr, false, true)) {
        fputs("FreeStrictThread: warning pid leak\n", stdout);
        fflush(stdout);
    }
}

// The answer is the negation of a successful poll, so a handle the hook cannot wait on also counts
// as running. The handle stays open.
bool qmoIsProcessRunning(HANDLE process) { return !qmoProcessHooks.wait(process, nullptr, false, false); }

namespace {

// Carries the function and its argument through the single pointer a thread start accepts. It
// lives on the heap because qmoCreateThread may have returned before the new thread reads it; the
// new thread owns and frees it.
struct ThreadStart {
    qmoThreadFn fn;
    void *arg;
};

DWORD threadStart(LPVOID p)
{
    // The block is copied and freed before the function runs, so nothing leaks if the function
    // ends the thread without returning.
    ThreadStart start = *(ThreadStart *)p;
    qmoFree(p);
    return (DWORD)start.fn(start.arg);
}

} // namespace

HANDLE qmoCreateThread(qmoThreadFn fn, void *arg)
{
    ThreadStart *start = (ThreadStart *)qmoAlloc(sizeof(ThreadStart));
    if (!start)
        return INVALID_HANDLE_VALUE;
    start->fn = fn;
    start->arg = arg;
    // A null function skips the creation and shares the failure path below. There the thread never
    // started, so the block still belongs to this function and must be freed here. A null handle
    // is turned into INVALID_HANDLE_VALUE, the one failure value callers test for.
    HANDLE h = fn ? CreateThread(nullptr, 0, threadStart, start, 0, nullptr) : nullptr;
    if (!h) {
        qmoFree(start);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

bool qmoSetEventHandle(HANDLE event) { return SetEvent(event) != 0; }

bool qmoResetEventHandle(HANDLE event) { return ResetEvent(event) != 0; }

bool qmoCloseEventHandle(HANDLE event) { return CloseHandle(event) != 0; }

HANDLE qmoEventHandleId(HANDLE event) { return event; }

/* ---- Sockets and pipes ------------------------------------------------- */

namespace {

bool selectOne(SOCKET s, bool forWrite, const qmoTimeval *time)
{
    plat_fd_set set;
    plat_FD_ZERO(&set);
    qmo_fds_set(s, &set);
    struct timeval tv, *ptv = nullptr;
    // A null or infinite time leaves ptv null, which makes select block until the socket is ready.
    if (time && !time->IsInfinite()) {
        // Negative parts are clamped because select rejects them. With negative seconds both parts
        // become 0, so -1 s and 500000 us is a poll; 2 s and -5 us becomes exactly 2 s.
        tv.tv_sec = time->tv_sec < 0 ? 0 : time->tv_sec;
        tv.tv_usec = time->tv_sec < 0 || time->tv_usec < 0 ? 0 : time->tv_usec;
        ptv = &tv;
    }
    // A timeout gives 0 and is the one false result. An error gives -1 and counts as ready, so the
    // caller's next send or receive meets the error instead of waiting on.
    return qmo_select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, nullptr, ptv) != 0;
}

DWORD pipeWaitMs(const qmoTimeval &time)
{
    if (time.IsInfinite())
        return INFINITE;
    int32_t ms = time.msec();
    // A negative time turns into a poll; cast unchanged, it would become a huge unsigned wait.
    return ms < 0 ? 0 : (DWORD)ms;
}

} // namespace

bool qmoSocketWaitReadable(SOCKET s, const qmoTimeval &time) { return selectOne(s, false, &time); }

bool qmoSocketReadable(SOCKET s)
{
    qmoTimeval zero;
    return selectOne(s, false, &zero);
}

bool qmoSocketWritable(SOCKET s)
{
    qmoTimeval zero;
    return selectOne(s, true, &zero);
}

bool qmoSocketSend(SOCKET s, const void *data, int size, int *count, bool outOfBand)
{
    // The flag value 1 is MSG_OOB. The call may take fewer bytes than asked and still return true,
    // so callers sending a whole buffer must look at *count, which is -1 on failure.
    int n = qmo_send(s, (const char *)data, size, outOfBand ? 1 : 0);
    if (count)
        *count = n;
    return n != -1;
}

bool qmoSocketRecv(SOCKET s, void *data, int size, int *count, bool outOfBand)
{
    // On a stream socket a count of 0 with a true result means that the peer has closed its side,
    // so callers must tell it apart from received data.
    int n = qmo_recv(s, (char *)data, size, outOfBand ? 1 : 0);
    if (count)
        *count = n;
    return n != -1;
}

bool qmoPipeWaitReadable(HANDLE pipe, const qmoTimeval &time)
{
    int fd = platHandleDescriptor(pipe);
    if (fd < 0)
        return false;
    DWORD ms = pipeWaitMs(time);
    struct pollfd p = {fd, POLLIN, 0};
    int rc;
    // INFINITE has to become -1, poll's own value for no limit. A signal that interrupts the wait
    // restarts it rather than being reported as no data.
    do
        rc = poll(&p, 1, ms == INFINITE ? -1 : (ms > INT_MAX ? INT_MAX : (int)ms));
    while (rc < 0 && errno == EINTR);
    if (rc <= 0)
        return false;
    // poll also wakes for a hang-up or an error, without a byte to read. The peek therefore
    // decides: a pipe whose writer has gone and which is empty answers false.
    DWORD available = 0;
    return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0;
}

bool qmoPipeReadable(HANDLE pipe) { return qmoPipeWaitReadable(pipe, qmoTimeval(0, 0)); }

int qmoReadFile(HANDLE file, void *buffer, int count)
{
    DWORD got = 0;
    // A negative count is refused before the cast, which would otherwise turn -1 into a request
    // for about 4 GB. A result of 0 is a successful read of nothing, as at the end of a file.
    if (count < 0 || !ReadFile(file, buffer, (DWORD)count, &got, nullptr))
        return -1;
    return (int)got;
}

int qmoWriteFile(HANDLE file, const void *buffer, int count)
{
    DWORD put = 0;
    if (count < 0 || !WriteFile(file, buffer, (DWORD)count, &put, nullptr))
        return -1;
    return (int)put;
}

bool qmoCloseFileHandle(HANDLE file) { return win32CloseFileHandle(file) != 0; }

bool qmoTruncateFile(int fd, int64_t size) { return size >= 0 && ftruncate(fd, (off_t)size) == 0; }

DWORD qmoDeleteFileEx(const char *path) { return win32DeleteFileA(path) ? 1u : GetLastError(); }

/* ---- Standard handles and the console ---------------------------------- */

HANDLE qmoGetStdInput() { return GetStdHandle(STD_INPUT_HANDLE); }

HANDLE qmoGetStdOutput() { return GetStdHandle(STD_OUTPUT_HANDLE); }

HANDLE qmoGetStdError() { return GetStdHandle(STD_ERROR_HANDLE); }

void StdStream_CheckOutput()
{
    qmoAbort("StdStream_CheckOutput: NOT SUPPORTED", "basictk/baselib/baselibsrc/osapic", 1511);
}

void PipeCheckOutput() { qmoAbort("PipeCheckOutput: NOT SUPPORTED", "basictk/baselib/baselibsrc/osapic", 1696); }

bool qmoConsoleKeyPending(HANDLE input)
{
    int fd = platHandleDescriptor(input);
    // Input redirected from a file or a pipe is not a terminal and answers false even when it
    // holds data.
    if (fd < 0 || !isatty(fd))
        return false;
    int pending = 0;
    return ioctl(fd, FIONREAD, &pending) == 0 && pending > 0;
}

/* ---- File times and directory scans ------------------------------------ */

bool qmoFileTimeToTime(int64_t *out, const FILETIME *time, bool local)
{
    if (!out || !time)
        return false;
    // The two 32-bit halves form one count of 100 ns ticks; the cast comes before the shift, as a
    // 32-bit value cannot be shifted by 32.
    uint64_t ticks = ((uint64_t)time->dwHighDateTime << 32) | time->dwLowDateTime;
    const uint64_t epoch = 116444736000000000ull; /* 1970-01-01 in 100 ns since 1601 */
    // Both sides are reduced to seconds before the signed subtraction, so times before 1970 come
    // out negative. For example, 116444736010000000 ticks give 11644473601 - 11644473600 = 1.
    int64_t utc = (int64_t)(ticks / 10000000ull) - (int64_t)(epoch / 10000000ull);
    if (!local) {
        *out = utc;
        return true;
    }
    /* The FILETIME holds local calendar fields: read them as such. */
    time_t t = (time_t)utc;
    struct tm tm;
    // gmtime_r just splits the value into calendar fields without shifting zones, and mktime below
    // reads the same fields as local time. Fields saying 12:00 in a zone two hours ahead of UTC
    // thus yield 10:00 UTC, 7200 seconds less.
    if (!gmtime_r(&t, &tm)) {
        *out = -1;
        return false;
    }
    // A negative value lets mktime work out whether daylight saving applied on that date; the 0
    // left by gmtime_r would force standard time.
    tm.tm_isdst = -1;
    time_t r = mktime(&tm);
    *out = (int64_t)r;
    return r != (time_t)-1;
}

bool qmoFileModTime(int64_t *out, const char *path)
{
    WIN32_FIND_DATAA data;
    HANDLE h = win32FindFirstFileA(path, &data);
    if (h == INVALID_HANDLE_VALUE || !h)
        return false;
    // The search can be closed at once because the entry's data was copied into the local
    // structure.
    win32FindClose(h);
    /* Linux file systems keep UTC whatever their kind. */
    return qmoFileTimeToTime(out, &data.ftLastWriteTime, false);
}

int qmoStat(const char *path, qmo_stat64_t *st)
{
    int rc = qmo_stat64(path, st);
    if (rc == 0) {
        int64_t t;
        // If this second lookup fails, the time from the stat call stays and the result is still
        // success.
        if (qmoFileModTime(&t, path))
            st->st_mtime64 = t;
    }
    return rc;
}

bool qmoDirOpen(qmoDirScan *scan, const char *directory)
{
    if (!scan || !directory)
        return false;
    std::string pattern = std::string(directory) + "/*";
    scan->handle = win32FindFirstFileA(pattern.c_str(), &scan->data);
    if (scan->handle != INVALID_HANDLE_VALUE && scan->handle) {
        // Opening the search already fetches the first entry. The flag makes the first qmoDirNext
        // hand that entry out instead of stepping past it.
        scan->pending = true;
        return true;
    }
    scan->handle = INVALID_HANDLE_VALUE;
    scan->pending = false;
    // A listing with no entries counts as opened although no handle is held: qmoDirNext then
    // answers 2 at once, and qmoDirClose answers false.
    return GetLastError() == ERROR_NO_MORE_FILES;
}

int qmoDirNext(qmoDirScan *scan)
{
    if (!scan || scan->handle == INVALID_HANDLE_VALUE)
        return 2;
    if (scan->pending) {
        scan->pending = false;
        return 0;
    }
    if (win32FindNextFileA(scan->handle, &scan->data))
        return 0;
    // The last error is read straight after the failed step, before another call can replace it,
    // and it separates a normal end from a real failure.
    return GetLastError() == ERROR_NO_MORE_FILES ? 2 : 1;
}

const char *qmoDirEntryName(const qmoDirScan *scan) { return scan ? scan->data.cFileName : nullptr; }

bool qmoDirClose(qmoDirScan *scan)
{
    if (!scan || scan->handle == INVALID_HANDLE_VALUE)
        return false;
    BOOL ok = win32FindClose(scan->handle);
    // Clearing the handle makes a second close return false instead of closing the same handle
    // again, and makes qmoDirNext report the end.
    scan->handle = INVALID_HANDLE_VALUE;
    return ok != 0;
}

/* ---- Environment, command line, processes, messages -------------------- */

bool qmoGetEnvValue(const char *name, qmoString &value)
{
    if (!name)
        return false;
    const char *v = qmo_getenv(name);
    if (!v)
        return false;
    // The output is assigned just when the variable exists, so a caller's default survives a false
    // result.
    value = v;
    return true;
}

bool qmoPutEnv(const char *name, const char *value)
{
    if (!name || !value)
        return false;
    size_t n = strlen(name), m = strlen(value);
    // The two extra bytes are for the equals sign and the terminator: "A" and "xyz" need 1 + 3 + 2
    // = 6. The terminator comes along with the value in the second copy.
    char *block = (char *)qmoAlloc(n + m + 2);
    if (!block)
        return false;
    memcpy(block, name, n);
    block[n] = '=';
    memcpy(block + n + 1, value, m + 1);
    /* The environment keeps the block; a later value for the same name
    ** orphans the earlier one, so the blocks are kept by name here too and
    ** the replaced one freed. */
    static std::mutex lock;
    // The map is allocated and never destroyed, so it remains usable by code that runs during
    // process exit.
    static auto *kept = new std::map<std::string, char *>;
    // One lock covers both the environment call and the map, so two threads setting the same name
    // cannot leave the map holding a different block from the environment.
    std::lock_guard<std::mutex> g(lock);
    if (qmo_putenv(block) != 0) {
        qmoFree(block);
        return false;
    }
    char *&slot = (*kept)[std::string(name)];
    // The old block is freed after qmo_putenv has put the new one in its place; freed any earlier,
    // the environment would point at released memory.
    if (slot)
        qmoFree(slot);
    slot = block;
    return true;
}

namespace {

bool isWide16Space(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

} // namespace

// The first pass blanks out separators and quotes and counts words; the second cuts the words out
// and writes them back as UTF-8. For a "b c" the protected space becomes a tab, the quotes become
// blanks, and the words are a and b c. The returned pointers lie inside text, which must outlive
// the array.
char **qmoSplitCommandLine(char *text, int *count)
{
    if (count)
        *count = 0;
    if (!text)
        return nullptr;
    std::u16string w;
    if (!platUtf8ToUtf16(text, strlen(text), w))
        return nullptr;
    /* Blanks separate words; whitespace a quote protects becomes a tab
    ** until the words are taken. */
    int words = 0;
    bool inWord = false;
    for (size_t i = 0; i < w.size(); i++) {
        if (isWide16Space(w[i])) {
            w[i] = u' ';
            inWord = false;
            continue;
        }
        // A quote is special just at the start of a word. In a"b c" it is an ordinary character,
        // so the words are a"b and c".
        if (inWord)
            continue;
        inWord = true;
        words++;
        if (w[i] == u'"' || w[i] == u'\'') {
            char16_t quote = w[i];
            w[i] = u' ';
            size_t j = i + 1;
            for (; j < w.size() && w[j] != quote; j++)
                if (isWide16Space(w[j]))
                    w[j] = u'\t';
            if (j < w.size())
                w[j] = u' ';
            // Scanning resumes after the closing quote, where a new word may start at once: "a"b
            // gives a and b. Without a closing quote, the word runs to the end of the text.
            i = j;
            inWord = false;
        }
    }
    // The count is an upper bound, since an empty pair of quotes is counted above but leaves
    // nothing for the second pass. The extra slot holds the closing null.
    char **list = (char **)qmoAlloc(((size_t)words + 1) * sizeof(char *));
    if (!list)
        return nullptr;
    /* Each word goes back into the text, which it never outgrows: every
    ** word is followed by at least one byte it no longer uses. */
    char *out = text;
    int n = 0;
    size_t i = 0;
    while (i < w.size()) {
        while (i < w.size() && w[i] == u' ')
            i++;
        size_t start = i;
        while (i < w.size() && w[i] != u' ')
            i++;
        if (i == start)
            break;
        std::u16string word = w.substr(start, i - start);
        // Tabs left at this point stand for protected whitespace, so a quoted tab or newline also
        // comes back as a space.
        for (char16_t &c : word)
            if (c == u'\t')
                c = u' ';
        std::string u8;
        platUtf16ToUtf8(word.data(), word.size(), u8);
        memcpy(out, u8.c_str(), u8.size() + 1);
        list[n++] = out;
        out += u8.size() + 1;
    }
    list[n] = nullptr;
    if (count)
        *count = n;
    return list;
}

DWORD qmoGetParentProcessID() { return (DWORD)getppid(); }

char *qmoFormatSystemMessage(DWORD code)
{
    char *text = nullptr;
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                        nullptr, code, 0, (LPSTR)&text, 0, nullptr))
        return nullptr;
    // The system's buffer must go back through LocalFree, so the text is copied into memory the
    // caller can release with free().
    char *copy = strdup(text);
    LocalFree(text);
    return copy;
}

namespace {

/* Endless by request: the stack overflows. The warning says so too. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurseForever(int depth)
{
    // The buffer makes each frame at least 1 KB, so a stack of 8 MB is used up within about 8000
    // calls.
    char buffer[1024];
    snprintf(buffer, sizeof buffer, "%d", depth);
    /* Using the buffer after the call keeps the frame on the stack. */
    return recurseForever(depth + 1) + buffer[0];
}
#pragma GCC diagnostic pop

} // namespace

int qmoAbortTest(int mode)
{
    switch (mode) {
    case 0: raise(SIGSEGV); return 0; /* what the crash hooks see of a bad access */
    case 1: throw "dbg test exception";
    case 2: qmoAbort("dbg test QMO_ABORT", "basictk/baselib/baselibsrc/qmoaborttest", 53); return mode;
    case 3:
        fputs("Allocating memory...\n", stdout);
        fflush(stdout);
        for (;;) {
            char *block = (char *)getmem(1 << 20);
            // Writing to the block forces the system to back its pages with real memory; untouched
            // allocations might use up address space alone. A null block does not end the loop.
            if (block)
                memset(block, 1, 1 << 20);
            Sleep(0);
        }
    case 4: abort();
    case 5: return recurseForever(0);
    default: return mode;
    }
}

/* ---- Name-server records ---- */

bool qmoNMSRecord::Read(qmoIStream &in)
{
    in >> text1 >> text2 >> number1 >> text3 >> value >> number2 >> number3 >> number4;
    // The stream is tested once after all reads, so after a false result some fields may already
    // hold new values.
    return !!in;
}

bool qmoNMSRecord::ReadShort(qmoIStream &in)
{
    in >> text2 >> value >> number1 >> text3;
    // Fields outside the short form keep what they held before, so a reused record can still carry
    // text1 and numbers 2 to 4 from an earlier Read.
    return !!in;
}
