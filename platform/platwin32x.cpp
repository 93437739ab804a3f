/*
** Standard handles, handle reads and writes, pipes, system messages, the
** command line, modules, the version, volumes and disk space. See
** platwin32x.h.
*/
#include "platform/platwin32x.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/plathandle.h"
#include "platform/platname.h"
#include "platform/platutf.h"
#include "platform/platvol.h"

namespace {

/* A standard descriptor, not owned. */
class StdioObject : public platKernelObject {
public:
    // No destructor closes the descriptor, so several objects may stand for the same one in turn.
    // GetStdHandle relies on this when it replaces a handle its caller has closed.
    explicit StdioObject(int f) : platKernelObject(PLAT_HANDLE_STDIO), fd(f) {}
    /* Standard input is signalled while it has bytes to read or has ended,
    ** a terminal and a pipe alike; output handles cannot be waited for. */
    DWORD wait(DWORD milliseconds) override
    {
        return fd == 0 ? platWaitReadable(fd, milliseconds) : platKernelObject::wait(milliseconds);
    }
    // Matches wait: descriptor 0 can be polled, and the outputs give -1.
    int pollDescriptor() const override { return fd == 0 ? fd : -1; }
    const int fd;
};

/* Appends s as UTF-8, each byte that starts no valid character as U+FFFD. */
void appendRepaired(std::string &out, const std::string &s)
{
    // The appended text is valid UTF-8 whatever the input, and GetCommandLineW depends on that. A
    // failed decode advances by a single byte, so a cut-off E2 82 at the end becomes two U+FFFD.
    const unsigned char *p = (const unsigned char *)s.data(), *end = p + s.size();
    while (p < end) {
        const unsigned char *q = p;
        char32_t cp;
        if (platUtf8DecodeOne(&q, end, &cp)) {
            out.append((const char *)p, (size_t)(q - p));
            p = q;
        } else {
            out += "\xEF\xBF\xBD";
            p++;
        }
    }
}

/* One argument, quoted so that the Windows splitting rules give it back. */
void appendArgument(std::string &out, const std::string &arg, bool program)
{
    // Backslashes alone need no quoting, since the splitting rules treat them specially only
    // before a quote. An empty argument is not plain: it must come out as "" or it would vanish
    // from the line.
    bool plain = !arg.empty() && arg.find_first_of(" \t\"") == std::string::npos;
    if (plain) {
        out += arg;
        return;
    }
    out += '"';
    if (program) { /* the program name ends at the next quote, no escapes */
        for (char c : arg)
            if (c != '"')
                out += c;
    } else {
        // Counts a run of backslashes whose output depends on what follows it, so the run is held
        // back until the next character or the end is seen.
        size_t slashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                slashes++;
                continue;
            }
            // Before a quote the run is doubled and one more backslash escapes the quote: \" in
            // the argument becomes \\\" in the line. Before another character the run is copied
            // unchanged.
            out.append(c == '"' ? 2 * slashes + 1 : slashes, '\\');
            slashes = 0;
            out += c;
        }
        out.append(2 * slashes, '\\');
    }
    out += '"';
}

// Rebuilds one line from the NUL-separated arguments the kernel keeps: prog, NUL, a b, NUL gives
// prog "a b". If the file cannot be opened the line is empty.
std::string buildCommandLine()
{
    std::string raw;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0)
            raw.append(buf, (size_t)n);
        close(fd);
    }
    std::string line;
    size_t pos = 0;
    for (bool first = true; pos < raw.size(); first = false) {
        // Two NULs in a row give an empty argument here, which appendArgument keeps as "". The NUL
        // after the last argument adds none, because pos then equals the size and the loop ends.
        size_t end = raw.find('\0', pos);
        if (end == std::string::npos)
            end = raw.size();
        std::string arg;
        appendRepaired(arg, raw.substr(pos, end - pos));
        if (!first)
            line += ' ';
        appendArgument(line, arg, first);
        pos = end + 1;
    }
    return line;
}

/* The existing path, as passed, by the GetCurrentDirectory convention. */
template <class C> DWORD existingPath(const C *path, C *buffer, DWORD size)
{
    std::string p;
    if (!platPathIn(path, p))
        return 0;
    struct stat st;
    if (p.empty() || stat(p.c_str(), &st) != 0) {
        // An empty name never reaches stat, so errno would be stale for it; ENOENT is supplied
        // instead.
        platSetLastErrorForPath(p.empty() ? ENOENT : errno, p);
        return 0;
    }
    return platCopyOutOrSize(std::basic_string<C>(path), buffer, size);
}

// Null and empty both mean the current directory. There is no directory check as in
// GetVolumeInformationW: statvfs takes any existing path and describes the file system that holds
// it.
bool statRoot(LPCSTR root, struct statvfs &vfs)
{
    std::string p;
    if (root) {
        if (!platPathIn(root, p))
            return false;
    }
    if (p.empty())
        p.assign(1, '.');
    if (statvfs(p.c_str(), &vfs) != 0) {
        platSetLastErrorForPath(errno, p);
        return false;
    }
    return true;
}

// Saturates instead of wrapping: 0x100000000 gives 0xFFFFFFFF, where a plain cast would give 0 and
// make a large disk look full.
DWORD cut32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : (DWORD)v; }

/* A UTF-16 name into the caller's UTF-8 buffer of size bytes. */
bool nameOut(const char16_t *wide, LPSTR out, DWORD size)
{
    if (!out)
        return true;
    std::string s;
    if (!platUtf16ToUtf8(wide, platU16Len(wide), s)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    // size counts UTF-8 bytes with the NUL, not characters, and a name that does not fit leaves
    // out unwritten.
    if (s.size() + 1 > size) {
        SetLastError(ERROR_BAD_LENGTH);
        return false;
    }
    memcpy(out, s.c_str(), s.size() + 1);
    return true;
}
bool statRootW(LPCWSTR root, struct statvfs &vfs)
{
    std::string p;
    if (root && !platPathIn(root, p))
        return false;
    // An empty name is passed on as null; statRoot maps both to the current directory.
    return statRoot(p.empty() ? nullptr : p.c_str(), vfs);
}

// Builds the line on the first call and returns the same string ever after. It is never freed, so
// the pointers GetCommandLineA gives out stay valid until the process ends, even while static
// objects are being destroyed. When memory runs out during the build, the line stays empty for
// good.
const std::string &commandLine()
{
    static std::once_flag once;
    static std::string *line;
    std::call_once(once, [] {
        try {
            line = new std::string(buildCommandLine()); /* kept for the life of the process */
        } catch (const std::bad_alloc &) {
            line = new std::string;
        }
    });
    return *line;
}

/* The Windows texts of the error numbers the toolkit reports. */
struct MessageText {
    DWORD code;
    const char *text;
};
// The texts carry no line ending, because FormatMessageA appends it. A code without an entry makes
// that call fail with ERROR_MR_MID_NOT_FOUND, so an error number newly reported elsewhere needs a
// line here to have a text.
const MessageText kMessages[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_TOO_MANY_OPEN_FILES, "The system cannot open the file."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NO_MORE_FILES, "There are no more files."},
    {ERROR_WRITE_PROTECT, "The media is write protected."},
    {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
    {ERROR_LOCK_VIOLATION,
     "The process cannot access the file because another process has locked a portion of the file."},
    {ERROR_HANDLE_EOF, "Reached the end of the file."},
    {ERROR_HANDLE_DISK_FULL, "The disk is full."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_ENVVAR_NOT_FOUND, "The system could not find the environment option that was entered."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {WAIT_TIMEOUT, "The wait operation timed out."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_DIRECTORY, "The directory name is invalid."},
    {ERROR_NOT_OWNER, "Attempt to release mutex not owned by caller."},
    {298, "Too many posts were made to a semaphore."},
    {ERROR_OPERATION_ABORTED, "The I/O operation has been aborted because of either a thread exit or an application "
                              "request."},
    {ERROR_NOACCESS, "Invalid access to memory location."},
    {ERROR_NO_UNICODE_TRANSLATION, "No mapping for the Unicode character exists in the target multi-byte code page."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
};

} // namespace

HANDLE GetStdHandle(DWORD which)
{
    static HANDLE handles[3];
    static std::once_flag once;
    // The first call opens all three handles, whichever one was asked for, so every slot is filled
    // before the check below looks at one.
    std::call_once(once, [] {
        for (int fd = 0; fd < 3; fd++)
            handles[fd] = platHandleOpen(platRef<platKernelObject>::adopt(new StdioObject(fd)));
    });
    int fd = which == STD_INPUT_HANDLE ? 0 : which == STD_OUTPUT_HANDLE ? 1 : which == STD_ERROR_HANDLE ? 2 : -1;
    if (fd < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    /* A caller that closed its copy gets the descriptor back under a new
    ** handle: the descriptor was never the handle's to close. */
    static std::mutex lock;
    // Covers both the check and the replacement. Without it two threads could find the same closed
    // handle and each open a new one, leaving one of the two unrecorded.
    std::lock_guard<std::mutex> g(lock);
    // The probe of a closed handle may set the last error, although the call as a whole succeeds;
    // the caller's value is put back before returning.
    DWORD keep = GetLastError();
    if (!platHandleRef(handles[fd], PLAT_HANDLE_STDIO))
        handles[fd] = platHandleOpen(platRef<platKernelObject>::adopt(new StdioObject(fd)));
    SetLastError(keep);
    return handles[fd];
}

// Tries the handle as a standard stream first and then as a file. A successful first try restores
// the last error; otherwise result and error are those of platFileDescriptor. The number returned
// holds no reference, so the caller must keep the handle open while using it.
int platHandleDescriptor(HANDLE handle)
{
    DWORD keep = GetLastError();
    if (auto s = platHandleRefAs<StdioObject>(handle, PLAT_HANDLE_STDIO)) {
        SetLastError(keep);
        return s->fd;
    }
    return platFileDescriptor(handle);
}

namespace {

/* The checks ReadFile and WriteFile share: the count moved starts at 0,
** only synchronous calls, and a descriptor behind the handle. */
int ioDescriptor(HANDLE file, LPCVOID buffer, DWORD count, DWORD *done, LPVOID overlapped)
{
    // Cleared before any check, so that a call rejected below also reports 0 bytes moved.
    if (done)
        *done = 0;
    // A null buffer is accepted with a count of 0 alone.
    if (overlapped || (!buffer && count)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return platHandleDescriptor(file);
}

} // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, DWORD *read, LPVOID overlapped)
{
    int fd = ioDescriptor(file, buffer, toRead, read, overlapped);
    if (fd < 0)
        return FALSE;
    ssize_t n;
    // The parameter read hides the system call of that name, hence the :: prefix. A signal that
    // arrives before any data restarts the call.
    do
        n = ::read(fd, buffer, toRead);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    // One successful read is enough, so the count may be less than toRead. At the end of the input
    // the result is TRUE with a count of 0.
    if (read)
        *read = (DWORD)n;
    return TRUE;
}

// Unlike ReadFile, this loops until everything is written or an error occurs. A count of 0
// succeeds without calling write.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, DWORD *written, LPVOID overlapped)
{
    int fd = ioDescriptor(file, buffer, toWrite, written, overlapped);
    if (fd < 0)
        return FALSE;
    const char *p = (const char *)buffer;
    DWORD done = 0;
    /* A pipe whose reader has gone must fail the write, not end the
    ** process: SIGPIPE is held back for this thread and a signal the
    ** write raised is taken before it is let through again. */
    sigset_t pipeSet, oldSet, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    sigpending(&pending);
    // Remembers whether a SIGPIPE was already waiting. Ordinary signals do not queue, so an older
    // one and one raised by this write could not be told apart later; the older one must be left
    // for its receiver.
    bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    int err = 0;
    while (done < toWrite) {
        ssize_t n = ::write(fd, p + done, toWrite - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved at once, because the signal calls below may change errno before it is
            // translated.
            err = errno;
            break;
        }
        done += (DWORD)n;
    }
    if (err == EPIPE && !wasPending) {
        // A zero timeout only collects a signal that is already pending and never blocks. This has
        // to happen before the old mask returns, or the signal would be delivered then.
        struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    if (err) {
        // Reports what went out before the failure: if 4096 of 10000 bytes were accepted, *written
        // is 4096 although the result is FALSE.
        if (written)
            *written = done;
        if (err == EPIPE)
            SetLastError(ERROR_BROKEN_PIPE);
        else
            platSetLastErrorFromErrno(err);
        return FALSE;
    }
    if (written)
        *written = done;
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, DWORD *read, DWORD *available, DWORD *leftThisMessage)
{
    int fd = platHandleDescriptor(pipe);
    if (fd < 0)
        return FALSE;
    int pending = 0;
    // Asks for the number of bytes waiting, which *available reports in full even when the buffer
    // is smaller.
    if (ioctl(fd, FIONREAD, &pending) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    DWORD got = 0;
    if (buffer && size && pending > 0) {
        // MSG_PEEK leaves the bytes for a later ReadFile and MSG_DONTWAIT keeps the call from
        // blocking if another reader took them meanwhile. A failed recv is not an error of the
        // whole call: it gives a *read of 0 and TRUE.
        ssize_t n = recv(fd, buffer, size, MSG_PEEK | MSG_DONTWAIT);
        got = n > 0 ? (DWORD)n : 0;
    }
    if (read)
        *read = got;
    if (available)
        *available = (DWORD)pending;
    // The descriptor is treated as a byte stream, so there is no message with a remainder.
    if (leftThisMessage)
        *leftThisMessage = 0;
    return TRUE;
}

// Looks the number up in kMessages and adds CR LF. The unnamed source, language and insert
// arguments play no part. The count returned leaves out the NUL: "Access is denied." has 17
// characters, so the result is 19 and the buffer must hold 20.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size, void *)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) ||
        !buffer) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char *text = nullptr;
    for (const MessageText &m : kMessages)
        if (m.code == messageId)
            text = m.text;
    if (!text) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    std::string out = std::string(text) + "\r\n";
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER, size is the least number of bytes to allocate, not
        // a limit: the block grows to fit a longer text.
        size_t want = out.size() + 1 > size ? out.size() + 1 : size;
        char *block = (char *)malloc(want);
        if (!block) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        // In this mode buffer is really the address of a char pointer, which receives the block.
        // The caller releases it with LocalFree, so the allocation here and the free there must
        // stay a pair.
        memcpy(block, out.c_str(), out.size() + 1);
        *(char **)buffer = block;
        return (DWORD)out.size();
    }
    if (out.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buffer, out.c_str(), out.size() + 1);
    return (DWORD)out.size();
}

// Null is accepted, as free ignores it. The null result is how Win32 reports success.
HANDLE LocalFree(HANDLE block)
{
    free(block);
    return nullptr;
}

void OutputDebugStringA(LPCSTR text)
{
    if (text)
        fputs(text, stderr);
}

void OutputDebugStringW(LPCWSTR text)
{
    std::string s;
    // Text with an unpaired surrogate is not printed at all, not even the part converted before
    // the fault.
    if (text && platUtf16ToUtf8(text, platU16Len(text), s))
        fputs(s.c_str(), stderr);
}

BOOL IsDebuggerPresent() { return FALSE; }

// Every caller gets the same buffer, in UTF-8. The cast serves the Win32 signature; writing
// through the pointer would change the line for everyone.
LPSTR GetCommandLineA() { return const_cast<LPSTR>(commandLine().c_str()); }

LPWSTR GetCommandLineW()
{
    static std::once_flag once;
    static std::u16string *line;
    std::call_once(once, [] {
        line = new std::u16string; /* kept for the life of the process */
        // The result needs no check: appendRepaired has made each argument valid UTF-8 and quoting
        // adds ASCII alone. commandLine has its own once flag, so calling it inside this one does
        // not deadlock.
        platUtf8ToUtf16(commandLine().data(), commandLine().size(), *line);
    });
    return const_cast<LPWSTR>(line->c_str());
}

namespace {

// Null means the running program, whose path comes from /proc/self/exe; another handle is resolved
// to the file name the dynamic loader recorded for it.
bool moduleFile(HMODULE module, std::string &out)
{
    if (!module) {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
        // readlink adds no NUL and cuts a long path without saying so. A completely filled buffer
        // is therefore treated as too long.
        if (n <= 0 || (size_t)n >= sizeof buf) {
            platSetLastErrorFromErrno(n < 0 ? errno : ENAMETOOLONG);
            return false;
        }
        out.assign(buf, (size_t)n);
        return true;
    }
    /* A module is a dlopen handle: find an address inside it by its
    ** link map. */
    struct link_map_view {
        // These two members repeat the start of the loader's struct link_map, the load address and
        // then the file name, so their order and sizes must not change.
        void *addr;
        char *name;
    };
    void *map = nullptr;
    if (dlinfo((void *)module, 2 /* RTLD_DI_LINKMAP */, &map) != 0 || !map) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    const char *name = ((link_map_view *)map)->name;
    // The loader records an empty name for the main program. That is the handle moduleHandle gives
    // for a null name, so it takes the /proc/self/exe route as well.
    if (!name || !*name)
        return moduleFile(nullptr, out);
    out = name;
    return true;
}

template <class CharT> DWORD copyCut(const std::basic_string<CharT> &text, CharT *buffer, DWORD size)
{
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Truncation follows GetModuleFileName: for a 5-character name, size 5 stores 4 characters and
    // a NUL and returns 5, equal to size. Size 6 stores it whole and also returns 5, now less than
    // size.
    if (text.size() >= size) {
        memcpy(buffer, text.data(), (size - 1) * sizeof(CharT));
        buffer[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(CharT));
    // Cleared so that a caller testing the last error can tell a full copy from a cut one.
    SetLastError(ERROR_SUCCESS);
    return (DWORD)text.size();
}

template <class C> HMODULE moduleHandle(const C *name)
{
    // RTLD_NOLOAD finds modules that are already in the process and never loads one. A null name
    // gives the handle of the main program.
    if (!name)
        return (HMODULE)dlopen(nullptr, RTLD_NOW | RTLD_NOLOAD);
    std::string n;
    if (!platPathIn(name, n))
        return nullptr;
    void *h = dlopen(n.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // Adds ".so" when the last path component has no dot, much as Windows adds ".dll". The search
    // starts at the last slash, so /opt/v1.2/foo is retried as /opt/v1.2/foo.so despite the dot in
    // the directory, while libfoo.so.1 is not retried.
    if (!h && n.find('.', n.rfind('/') == std::string::npos ? 0 : n.rfind('/')) == std::string::npos)
        h = dlopen((n + ".so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Gives back the reference dlopen just took. The handle stays usable for as long as whoever
    // loaded the module keeps it loaded, so callers must not close it.
    dlclose(h); /* not counted, as on Windows */
    return (HMODULE)h;
}

// The caller announces which structure it passes through dwOSVersionInfoSize, and just the plain
// and the extended sizes are accepted.
template <class Info> BOOL versionEx(Info *info, size_t plain, size_t extended)
{
    if (!info || (info->dwOSVersionInfoSize != plain && info->dwOSVersionInfoSize != extended)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Saved because the memset wipes it. Clearing exactly this many bytes stays inside the
    // caller's structure and leaves the additional fields of the extended form 0.
    DWORD size = info->dwOSVersionInfoSize;
    memset((void *)info, 0, size);
    info->dwOSVersionInfoSize = size;
    info->dwMajorVersion = PLAT_NT_MAJOR;
    info->dwMinorVersion = PLAT_NT_MINOR;
    info->dwBuildNumber = PLAT_NT_BUILD;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

} // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size)
{
    std::string file;
    if (!moduleFile(module, file))
        return 0;
    return copyCut(file, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size)
{
    std::string file;
    if (!moduleFile(module, file))
        return 0;
    std::u16string w;
    // A Linux path may be any bytes, so the conversion can fail here, while GetModuleFileNameA
    // passes the same bytes through unchecked.
    if (!platUtf8ToUtf16(file.data(), file.size(), w)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    return copyCut(w, buffer, size);
}

HMODULE GetModuleHandleA(LPCSTR name) { return moduleHandle(name); }

HMODULE GetModuleHandleW(LPCWSTR name) { return moduleHandle(name); }

BOOL GetVersionExA(OSVERSIONINFOA *info) { return versionEx(info, sizeof(OSVERSIONINFOA), sizeof(OSVERSIONINFOEXA)); }

BOOL GetVersionExW(OSVERSIONINFOW *info) { return versionEx(info, sizeof(OSVERSIONINFOW), sizeof(OSVERSIONINFOEXW)); }

// Runs the wide version into temporary buffers and converts the two names back. The buffer sizes
// come from the caller, so a huge one can exhaust memory; the catch turns that into an error code.
BOOL GetVolumeInformationA(LPCSTR root, LPSTR volumeName, DWORD volumeNameSize, DWORD *serialNumber,
                           DWORD *maximumComponentLength, DWORD *fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize)
{
    try {
        std::u16string wroot;
        if (root && !platUtf8ToUtf16(root, strlen(root), wroot)) {
            SetLastError(ERROR_INVALID_NAME);
            return FALSE;
        }
        /* A UTF-8 name of n bytes never needs more than n units. */
        std::u16string vol(volumeNameSize ? volumeNameSize : 1, u'\0');
        std::u16string fs(fileSystemNameSize ? fileSystemNameSize : 1, u'\0');
        // A name that is not wanted goes down as null with size 0, which putName skips.
        if (!GetVolumeInformationW(root ? wroot.c_str() : nullptr, volumeName ? vol.data() : nullptr,
                                   volumeName ? volumeNameSize : 0, serialNumber, maximumComponentLength,
                                   fileSystemFlags, fileSystemName ? fs.data() : nullptr,
                                   fileSystemName ? fileSystemNameSize : 0))
            return FALSE;
        // A name can fit in units and still be too long in bytes: one "é" with its NUL takes 2
        // units but 3 bytes. With size 2 the wide call succeeds and nameOut fails with
        // ERROR_BAD_LENGTH, after the numeric outputs have been written.
        return nameOut(vol.c_str(), volumeName, volumeNameSize) &&
               nameOut(fs.c_str(), fileSystemName, fileSystemNameSize);
    } catch (const std::bad_alloc &) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
}

namespace {

BOOL diskFree(const struct statvfs &vfs, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
              DWORD *totalClusters)
{
    // statvfs counts blocks in units of f_frsize; f_bsize stands in when that is 0.
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // Linux gives no sector size here, so 512 is presented whenever the block is a multiple of it:
    // 4096 becomes 8 sectors of 512. Another size, such as 1000, becomes one sector of 1000, so
    // that sectors times bytes still equals the block.
    DWORD sector = block >= 512 && block % 512 == 0 ? 512 : (DWORD)block;
    if (sectorsPerCluster)
        *sectorsPerCluster = (DWORD)(block / sector);
    if (bytesPerSector)
        *bytesPerSector = sector;
    // f_bavail leaves out the blocks reserved for privileged users, so this is what an ordinary
    // process can fill.
    if (freeClusters)
        *freeClusters = cut32(vfs.f_bavail);
    if (totalClusters)
        *totalClusters = cut32(vfs.f_blocks);
    return TRUE;
}

// The 64-bit form needs no cut-off. freeBytesAvailable uses f_bavail and totalFreeBytes uses
// f_bfree, which includes the reserved blocks, so the two may differ on the same disk.
BOOL diskFreeEx(const struct statvfs &vfs, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                ULONGLONG *totalFreeBytes)
{
    uint64_t block = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    if (freeBytesAvailable)
        *freeBytesAvailable = (uint64_t)vfs.f_bavail * block;
    if (totalBytes)
        *totalBytes = (uint64_t)vfs.f_blocks * block;
    if (totalFreeBytes)
        *totalFreeBytes = (uint64_t)vfs.f_bfree * block;
    return TRUE;
}

} // namespace

BOOL GetDiskFreeSpaceA(LPCSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
                       DWORD *totalClusters)
{
    struct statvfs vfs;
    // A failed statRoot stops the expression, so the outputs stay untouched and the last error is
    // the one it left.
    return statRoot(root, vfs) && diskFree(vfs, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
}

BOOL GetDiskFreeSpaceW(LPCWSTR root, DWORD *sectorsPerCluster, DWORD *bytesPerSector, DWORD *freeClusters,
                       DWORD *totalClusters)
{
    struct statvfs vfs;
    return statRootW(root, vfs) && diskFree(vfs, sectorsPerCluster, bytesPerSector, freeClusters, totalClusters);
}

BOOL GetDiskFreeSpaceExA(LPCSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                         ULONGLONG *totalFreeBytes)
{
    struct statvfs vfs;
    return statRoot(directory, vfs) && diskFreeEx(vfs, freeBytesAvailable, totalBytes, totalFreeBytes);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, ULONGLONG *freeBytesAvailable, ULONGLONG *totalBytes,
                         ULONGLONG *totalFreeBytes)
{
    struct statvfs vfs;
    return statRootW(directory, vfs) && diskFreeEx(vfs, freeBytesAvailable, totalBytes, totalFreeBytes);
}

// Agrees with GetLogicalDrives: an empty list, stored as a lone NUL when there is room. A return
// of 0 could also mean failure, so the last error is cleared to tell the two apart.
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer)
{
    if (buffer && size > 0)
        *buffer = '\0';
    SetLastError(ERROR_SUCCESS);
    return 0;
}

DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer)
{
    if (buffer && size > 0)
        *buffer = u'\0';
    SetLastError(ERROR_SUCCESS);
    return 0;
}

// Linux keeps no separate 8.3 names, so the long and the short form of an existing path are both
// the path itself, and all four functions share existingPath.
DWORD GetLongPathNameA(LPCSTR path, LPSTR buffer, DWORD size) { return existingPath(path, buffer, size); }

DWORD GetLongPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) { return existingPath(path, buffer, size); }

DWORD GetShortPathNameA(LPCSTR path, LPSTR buffer, DWORD size) { return existingPath(path, buffer, size); }

DWORD GetShortPathNameW(LPCWSTR path, LPWSTR buffer, DWORD size) { return existingPath(path, buffer, size); }
