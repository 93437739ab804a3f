/*
** Processes and modules. See platproc.h.
**
** Reaping goes through a pidfd where the kernel has them, so a wait can
** never pick up another child that reused the process id; without pidfds
** it falls back to the process id and to polling for timed waits.
*/
#include "platform/platproc.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platname.h"
#include "platform/platown.h"
#include "platform/platsync.h"
#include "platform/platsys.h"
#include "platform/platutf.h"
#include "platform/platwin32x.h"

#ifndef P_PIDFD
// The kernel's value for waitid, for C library headers that do not define it.
#define P_PIDFD 3
#endif

namespace {

// Returns -1 when the kernel or the build has no pidfds; callers then work with the process id
// alone.
int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    int fd = (int)syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

// GONE means there is no such child to reap, so its exit code cannot be learned.
enum ReapResult { RUNNING, REAPED, GONE };

/* One non-blocking reap attempt; signal gets the number of the signal that
** ended the child, 0 for an exit. */
ReapResult reapNow(pid_t pid, int pidfd, DWORD *code, int *signal = nullptr)
{
    for (;;) {
        siginfo_t si;
        // With WNOHANG, waitid also returns 0 when the child is still running; si_pid staying 0 is
        // what tells that case from a reaped child.
        memset(&si, 0, sizeof si);
        int rc = pidfd >= 0 ? waitid((idtype_t)P_PIDFD, (id_t)pidfd, &si, WEXITED | WNOHANG)
                            : waitid(P_PID, (id_t)pid, &si, WEXITED | WNOHANG);
        if (rc != 0 && errno == EINTR)
            continue;
        // Only ECHILD proves there is nothing left to wait for. Other errors count as still
        // running, so no end is reported that was not seen. An exit with 3 gives code 3 below, and
        // a death by signal 9 gives 128 + 9 = 137.
        if (rc != 0)
            return errno == ECHILD ? GONE : RUNNING;
        if (si.si_pid == 0)
            return RUNNING;
        *code = si.si_code == CLD_EXITED ? (DWORD)si.si_status : (DWORD)(128 + si.si_status);
        if (signal)
            *signal = si.si_code == CLD_EXITED ? 0 : si.si_status;
        return REAPED;
    }
}

/* Children whose handles were all closed before they ended. */
struct Orphans {
    // Guards list. It may be taken while a ProcessObject's lock is held, so code holding it must
    // not go on to take a ProcessObject's lock.
    std::mutex lock;
    std::vector<std::pair<pid_t, platFd>> list; /* pidfd, or none */
};

// Allocated once and never destroyed, so process objects released during program exit can still
// use it.
Orphans &orphans()
{
    static Orphans *o = new Orphans;
    return *o;
}

// Reaps the orphans that have ended, so they do not stay as zombies. It runs when a process object
// goes away and before each spawn, and it takes the orphan lock itself, so the caller must not
// hold it.
void sweepOrphans()
{
    Orphans &o = orphans();
    std::lock_guard<std::mutex> g(o.lock);
    for (size_t i = 0; i < o.list.size();) {
        DWORD code;
        if (reapNow(o.list[i].first, o.list[i].second.get(), &code) != RUNNING) {
            // The last entry moves into the freed place, so i stays where it is and that entry is
            // checked next.
            std::swap(o.list[i], o.list.back());
            o.list.pop_back(); /* closes its pidfd */
        } else {
            i++;
        }
    }
}

class ProcessObject : public platKernelObject {
public:
    // Takes ownership of fd; -1 means there is no pidfd.
    ProcessObject(pid_t p, int fd) : platKernelObject(PLAT_HANDLE_PROCESS), pid(p), pidfd(fd) {}

    ~ProcessObject() override
    {
        {
            std::lock_guard<std::mutex> g(lock);
            // A child that is still running passes to the orphan list together with its pidfd, so
            // that somebody still reaps it. A process that is not our child needs no reaping and
            // is simply let go.
            if (ownChild && !reapLocked()) {
                Orphans &o = orphans();
                std::lock_guard<std::mutex> og(o.lock);
                o.list.emplace_back(pid, std::move(pidfd));
            }
            pidfd.reset();
        }
        // Called after both locks are released, since it locks the orphan list again and
        // std::mutex is not recursive.
        sweepOrphans();
    }

    int pollDescriptor() const override { return pidfd.get(); }

    // Looks for the end first and at the clock second, so a wait of 0 ms still reports a process
    // that has already ended. The lock is held only for the look, never while sleeping, so other
    // threads can terminate the process or ask for its code meanwhile.
    DWORD wait(DWORD milliseconds) override
    {
        // -1 stands for no deadline. The sum is 64-bit, so a long DWORD timeout does not wrap.
        int64_t deadline = milliseconds == INFINITE ? -1 : platMonotonicMs() + milliseconds;
        int step = 1;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(lock);
                if (reapLocked())
                    return WAIT_OBJECT_0;
            }
            int64_t left = deadline < 0 ? -1 : deadline - platMonotonicMs();
            if (deadline >= 0 && left <= 0)
                return WAIT_TIMEOUT;
            if (pidfd) {
                struct pollfd p = {pidfd.get(), POLLIN, 0};
                // poll takes an int; a longer wait is cut to INT32_MAX, and the loop then waits
                // for what is left.
                int timeout = left < 0 ? -1 : (left > INT32_MAX ? INT32_MAX : (int)left);
                // A readable pidfd only says that the process ended; the next turn of the loop
                // does the reaping. An interrupted poll also just goes round again with the time
                // recomputed.
                if (poll(&p, 1, timeout) < 0 && errno != EINTR) {
                    platSetLastErrorFromErrno(errno);
                    return WAIT_FAILED;
                }
            } else {
                // Without a pidfd the end can only be polled for. The sleeps grow by 1 ms a turn,
                // from 1 up to 10, so short-lived children are noticed soon and long waits cost
                // little; the last sleep is cut to the time left.
                int ms = left < 0 || left > step ? step : (int)left;
                struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000};
                nanosleep(&ts, nullptr);
                step = step < 10 ? step + 1 : 10;
            }
        }
    }

    // Asking for the code also reaps a child that has ended. While the process runs the answer is
    // STILL_ACTIVE with TRUE, so a child that exits with that same number looks as if it were
    // running. An end whose code is unknown fails with ERROR_WAIT_NO_CHILDREN.
    BOOL exitCode(DWORD *out)
    {
        std::lock_guard<std::mutex> g(lock);
        if (!reapLocked()) {
            *out = STILL_ACTIVE;
            return TRUE;
        }
        if (!codeKnown) {
            SetLastError(ERROR_WAIT_NO_CHILDREN);
            return FALSE;
        }
        *out = code;
        return TRUE;
    }

    // 0 for a normal exit or an end through terminate(), the signal number for another signal, -1
    // while running or when the end is unknown.
    int endSignal()
    {
        std::lock_guard<std::mutex> g(lock);
        return reapLocked() && codeKnown ? signal : -1;
    }

    /* SIGKILL; the child's code then reads as exitCode, as on Windows. */
    BOOL terminate(DWORD exitCode)
    {
        std::lock_guard<std::mutex> g(lock);
        // Once a child is reaped the kernel may give its id to another process, so no signal may
        // be sent after that. The lock keeps a reap from slipping in between this check and the
        // kill.
        if (reaped) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
#ifdef SYS_pidfd_send_signal
        int rc = pidfd ? (int)syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0) : kill(pid, SIGKILL);
#else
        int rc = kill(pid, SIGKILL);
#endif
        if (rc != 0) {
            platSetLastErrorFromErrno(errno);
            return FALSE;
        }
        // Only noted here; reapLocked applies the code once it sees that SIGKILL really ended the
        // child.
        terminated = true;
        terminateCode = exitCode;
        return TRUE;
    }

    const pid_t pid;
    /* False for a process opened by id that is not our child: its end is
    ** seen through the pidfd, and it has no code for us. */
    bool ownChild = true;

private:
    /* True once the child has ended (and been reaped). */
    bool reapLocked()
    {
        // The result of the first successful look is final: a child can be reaped only once, so
        // later callers are answered from the stored fields.
        if (reaped)
            return true;
        if (!ownChild) {
            // For a foreign process, a readable pidfd means it ended. Without a pidfd, signal 0
            // probes the id, and an error other than ESRCH, such as EPERM, still means that it
            // exists.
            struct pollfd p = {pidfd.get(), POLLIN, 0};
            if (!pidfd ? kill(pid, 0) == 0 || errno != ESRCH : poll(&p, 1, 0) <= 0)
                return false;
            codeKnown = false;
            reaped = true;
            return true;
        }
        switch (reapNow(pid, pidfd.get(), &code, &signal)) {
        case RUNNING: return false;
        case REAPED:
            codeKnown = true;
            // After terminate(5), the raw result of code 137 and signal 9 becomes code 5 and
            // signal 0. A child that exited by itself before the signal arrived keeps its own
            // code.
            if (terminated && signal == SIGKILL) {
                /* Our own termination ends the child with its given code. */
                code = terminateCode;
                signal = 0;
            }
            break;
        case GONE: codeKnown = false; break;
        }
        reaped = true;
        return true;
    }

    // Guards the reap state and pidfd below. pid never changes, and ownChild is set before the
    // object gets a handle.
    std::mutex lock;
    platFd pidfd;
    bool reaped = false, codeKnown = false, terminated = false;
    DWORD terminateCode = 0;
    DWORD code = 0;
    int signal = 0;
};

/* The child's main thread: signalled when the process ends. */
class ThreadObject : public platKernelObject {
public:
    // Shares the process object, so a wait on either handle sees the same reap state, and the
    // process object lives on while only the thread handle is open.
    explicit ThreadObject(platRef<ProcessObject> p) : platKernelObject(PLAT_HANDLE_THREAD), process(p) {}
    DWORD wait(DWORD milliseconds) override { return process->wait(milliseconds); }
    int pollDescriptor() const override { return process->pollDescriptor(); }
    platRef<ProcessObject> process;
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/* "NAME=VALUE\0...\0\0" in UTF-16 or UTF-8; the per-drive entries that
** start with '=' mean nothing here. */
template <class C> bool environmentEntries(const C *p, std::vector<std::string> &out)
{
    // An empty entry ends the block, so entry[0] below is there to be read.
    while (*p) {
        size_t n = platTextLen(p);
        std::string entry;
        if (!platTextIn(p, entry))
            return false;
        if (entry[0] != '=')
            out.push_back(entry);
        // Advances by the length in the block's own units, not by that of the converted text: one
        // UTF-16 unit may become several bytes of UTF-8.
        p += n + 1;
    }
    return true;
}

// The form of the block follows the caller's creation flag, not the A or W form of the call, so
// CreateProcessW may be given a UTF-8 block.
bool environmentBlock(LPVOID block, bool wide, std::vector<std::string> &out)
{
    return wide ? environmentEntries((const char16_t *)block, out) : environmentEntries((const char *)block, out);
}

bool currentEnvironment(std::vector<std::string> &out)
{
    LPSTR block = GetEnvironmentStringsA();
    if (!block)
        return false;
    for (const char *p = block; *p; p += strlen(p) + 1)
        out.push_back(p);
    FreeEnvironmentStringsA(block);
    return true;
}

struct SpawnResources {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool haveActions = false, haveAttr = false;
    // Must stay open until posix_spawn returns, because the child duplicates from them while the
    // file actions run.
    std::vector<platFd> fds; /* the standard handles' copies */
    ~SpawnResources()
    {
        if (haveActions)
            posix_spawn_file_actions_destroy(&actions);
        if (haveAttr)
            posix_spawnattr_destroy(&attr);
    }
};

// Does all conversion and checking first, so that most failures come before a child exists. The
// order is: names and arguments, the program's path, the directory, the environment, the file
// actions and attributes, the spawn, and last the two handles.
template <class C, class SI>
BOOL createProcessT(const C *applicationName, const C *commandLine, BOOL inheritHandles, DWORD flags,
                    LPVOID environment, const C *currentDirectory, SI *si, LPPROCESS_INFORMATION pi)
{
    if (!si || !pi || (!applicationName && !commandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (flags & (DEBUG_PROCESS | DEBUG_ONLY_THIS_PROCESS | CREATE_SUSPENDED)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::string app, line, cwd;
    if ((applicationName && !platPathIn(applicationName, app)) || !platTextIn(commandLine, line) ||
        (currentDirectory && !platPathIn(currentDirectory, cwd)))
        return FALSE;
    // The arguments come from the command line even when applicationName names the program:
    // "/bin/tool" with the line "x -v" runs /bin/tool with argv x, -v.
    std::vector<std::string> args = platSplitCommandLine(line);
    std::string program;
    if (applicationName) {
        program = app;
        if (args.empty())
            args.push_back(app);
    } else {
        if (args.empty()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        program = args[0];
        // Only the path to run gets '/' separators; args[0] reaches the child as it was written.
        for (char &c : program)
            if (c == '\\')
                c = '/';
    }
    if (program.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // A name without any '/' is looked up through PATH by posix_spawnp; others are run as paths.
    bool search = program.find('/') == std::string::npos;
    if (!search && program[0] != '/') {
        /* Relative to this process's directory, not the child's. */
        DWORD n = GetCurrentDirectoryA(0, nullptr);
        // n counts the NUL: for "/srv" the first call returns 5 and the second 4. Another value
        // means that the directory changed between the calls or could not be read.
        std::string here(n, '\0');
        if (n == 0 || GetCurrentDirectoryA(n, here.data()) != n - 1)
            return FALSE;
        here.resize(n - 1);
        program = here + "/" + program;
    }
    // Checked before the spawn, because a failed chdir in the child would come back as a spawn
    // error and be reported against the program's path.
    if (currentDirectory) {
        struct stat st;
        if (cwd.empty() || stat(cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_DIRECTORY);
            return FALSE;
        }
    }

    std::vector<std::string> env;
    if (environment) {
        if (!environmentBlock(environment, (flags & CREATE_UNICODE_ENVIRONMENT) != 0, env))
            return FALSE;
    } else if (!currentEnvironment(env)) {
        return FALSE;
    }

    SpawnResources res;
    if (posix_spawn_file_actions_init(&res.actions) != 0 || posix_spawnattr_init(&res.attr) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    res.haveActions = res.haveAttr = true;
    // rc keeps the first error of the chain below: once it is set, the remaining calls are
    // skipped, and it is tested once at the end.
    int rc = 0;
    if (currentDirectory)
        rc = rc ? rc : posix_spawn_file_actions_addchdir_np(&res.actions, cwd.c_str());
    if (si->dwFlags & STARTF_USESTDHANDLES) {
        HANDLE std3[3] = {si->hStdInput, si->hStdOutput, si->hStdError};
        for (int i = 0; i < 3; i++) {
            // A standard handle that is null or invalid becomes /dev/null, so the child has
            // descriptors 0 to 2 open.
            if (!std3[i] || std3[i] == INVALID_HANDLE_VALUE) {
                rc = rc ? rc : posix_spawn_file_actions_addopen(&res.actions, i, "/dev/null", O_RDWR, 0);
                continue;
            }
            int fd = platHandleDescriptor(std3[i]);
            if (fd < 0)
                return FALSE;
            /* A copy above 2, so no handle is overwritten by another's dup2. */
            int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (copy < 0) {
                platSetLastErrorFromErrno(errno);
                return FALSE;
            }
            res.fds.emplace_back(copy);
            // dup2 leaves descriptor i without close-on-exec, so it survives into the program,
            // while the copy itself closes on exec.
            rc = rc ? rc : posix_spawn_file_actions_adddup2(&res.actions, copy, i);
        }
    }
    // File actions run in the order they were added, so this must follow the dup2 calls: their
    // sources are all 3 or above and would be closed too early.
    if (!inheritHandles)
        rc = rc ? rc : posix_spawn_file_actions_addclosefrom_np(&res.actions, 3);
    // The child starts with no signal blocked and with default actions; otherwise it would inherit
    // this thread's mask and the signals this process ignores. SIGKILL and SIGSTOP are taken out
    // because their actions cannot be set.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    short attrFlags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (flags & CREATE_NEW_PROCESS_GROUP) {
        attrFlags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 makes the child leader of a new group whose id is its own process id.
        rc = rc ? rc : posix_spawnattr_setpgroup(&res.attr, 0);
    }
    rc = rc ? rc : posix_spawnattr_setsigmask(&res.attr, &none);
    rc = rc ? rc : posix_spawnattr_setsigdefault(&res.attr, &all);
    // The mask, default set and group stored above take effect only through these flags.
    rc = rc ? rc : posix_spawnattr_setflags(&res.attr, attrFlags);
    if (rc != 0) {
        platSetLastErrorFromErrno(rc);
        return FALSE;
    }

    // These arrays point into the strings of args and env, which must not be changed before the
    // spawn returns.
    std::vector<char *> argv, envp;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string &e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    sweepOrphans();
    pid_t pid;
    rc = search ? posix_spawnp(&pid, program.c_str(), &res.actions, &res.attr, argv.data(), envp.data())
                : posix_spawn(&pid, program.c_str(), &res.actions, &res.attr, argv.data(), envp.data());
    // The spawn functions return the error number and need not set errno. After a PATH search
    // there is no single path to examine, so ENOENT is reported directly as a missing file.
    if (rc != 0) {
        if (search && rc == ENOENT)
            SetLastError(ERROR_FILE_NOT_FOUND);
        else
            platSetLastErrorForPath(rc, program);
        return FALSE;
    }
    // The child keeps its id as a zombie even if it has already ended, so the pidfd opened here is
    // the child's own as long as nothing else in the process reaps it.
    auto process = platRef<ProcessObject>::adopt(new ProcessObject(pid, openPidfd(pid)));
    HANDLE hp = platHandleOpen(process);
    HANDLE ht = hp ? platHandleOpen(platRef<ThreadObject>::adopt(new ThreadObject(process))) : nullptr;
    if (!ht) {
        // The error is kept across CloseHandle, which may set another. The child is already
        // running by now; when the last reference to its object goes, it is left to the orphan
        // list.
        DWORD e = GetLastError();
        if (hp)
            CloseHandle(hp);
        SetLastError(e);
        return FALSE;
    }
    pi->hProcess = hp;
    pi->hThread = ht;
    pi->dwProcessId = (DWORD)pid;
    pi->dwThreadId = (DWORD)pid; /* the main thread's id is the process id */
    return TRUE;
}

template <class C> HMODULE loadLibraryT(const C *name)
{
    std::string path;
    if (!platPathIn(name, path))
        return nullptr;
    std::string base = platPathBase(path);
    if (base.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Follows the Windows rule on extensions, looking at the last component only: "foo" loads
    // foo.so, "foo." loads foo, and "foo.so" or "foo.so.1" stays as it is. A dot in a directory
    // name does not count.
    if (base.back() == '.')
        path.pop_back();
    else if (base.find('.') == std::string::npos)
        path += ".so";
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        struct stat st;
        // A bare name is searched for by the loader, so a file of that name in the current
        // directory proves nothing. Only a path with '/' that exists is reported as a bad image.
        bool there = path.find('/') != std::string::npos && stat(path.c_str(), &st) == 0;
        SetLastError(there ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return (HMODULE)h;
}

} // namespace

std::vector<std::string> platSplitCommandLine(const std::string &line)
{
    std::vector<std::string> args;
    size_t i = 0, n = line.size();
    while (i < n && isBlank(line[i]))
        i++;
    // A blank line gives no arguments at all; createProcessT then uses applicationName or fails.
    if (i == n)
        return args;
    /* The program name: no escapes. */
    std::string prog;
    // A quoted program name runs to the next quote, or to the end of the line when there is none.
    // Text right after the closing quote starts a new argument: "a"b gives a and b.
    if (line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos)
            close = n;
        prog = line.substr(i + 1, close - i - 1);
        i = close < n ? close + 1 : n;
    } else {
        while (i < n && !isBlank(line[i]))
            prog += line[i++];
    }
    args.push_back(prog);
    for (;;) {
        while (i < n && isBlank(line[i]))
            i++;
        if (i >= n)
            break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            // Backslashes are counted first because their meaning depends on what follows. Before
            // a quote each pair gives one backslash, and an odd one left over makes the quote
            // literal: three backslashes and a quote give one backslash and a quote.
            size_t slashes = 0;
            while (i < n && line[i] == '\\') {
                slashes++;
                i++;
            }
            if (i < n && line[i] == '"') {
                arg.append(slashes / 2, '\\');
                if (slashes % 2) {
                    arg += '"';
                    i++;
                } else if (quoted && i + 1 < n && line[i + 1] == '"') {
                    // A doubled quote inside quotes is one literal quote and the quoting goes on,
                    // so "a""b" gives a"b.
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    i++;
                }
                continue;
            }
            // Not followed by a quote, the backslashes are plain text, as in a\b.
            arg.append(slashes, '\\');
            if (i >= n || (!quoted && isBlank(line[i])))
                break;
            arg += line[i++];
        }
        // Added even when empty, so a pair of quotes passes an empty argument.
        args.push_back(arg);
    }
    return args;
}

// The security attributes are ignored, and the command line is only read, not modified.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCSTR currentDirectory,
                    LPSTARTUPINFOA startupInfo, LPPROCESS_INFORMATION processInformation)
{
    return createProcessT(applicationName, (LPCSTR)commandLine, inheritHandles, creationFlags, environment,
                          currentDirectory, startupInfo, processInformation);
}

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                    LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation)
{
    return createProcessT(applicationName, (LPCWSTR)commandLine, inheritHandles, creationFlags, environment,
                          currentDirectory, startupInfo, processInformation);
}

BOOL GetExitCodeProcess(HANDLE process, DWORD *exitCode)
{
    auto object = platHandleRefAs<ProcessObject>(process, PLAT_HANDLE_PROCESS);
    if (!object)
        return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return object->exitCode(exitCode);
}

// Also -1 for a handle that is not a process.
int platProcessEndSignal(HANDLE process)
{
    auto object = platHandleRefAs<ProcessObject>(process, PLAT_HANDLE_PROCESS);
    return object ? object->endSignal() : -1;
}

HMODULE LoadLibraryA(LPCSTR name) { return loadLibraryT(name); }

HMODULE LoadLibraryW(LPCWSTR name) { return loadLibraryT(name); }

// dlclose drops one reference; a library loaded twice stays until it has been freed twice.
BOOL FreeLibrary(HMODULE module)
{
    if (!module) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (dlclose((void *)module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name)
{
    if (!module || !name) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    dlerror();
    void *p = dlsym((void *)module, name);
    // A symbol whose address is null counts as not found.
    if (!p) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(p);
}

DWORD GetProcessImageFileNameW(HANDLE process, LPWSTR buffer, DWORD size)
{
    pid_t pid;
    // The current process is recognised by comparing the handle, before any lookup as a process
    // object.
    if (process == GetCurrentProcess()) {
        pid = getpid();
    } else {
        auto object = platHandleRefAs<ProcessObject>(process, PLAT_HANDLE_PROCESS);
        if (!object)
            return 0;
        pid = object->pid;
    }
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    char link[64];
    snprintf(link, sizeof link, "/proc/%d/exe", (int)pid);
    std::vector<char> target(4097);
    // readlink adds no NUL and returns the length, which is why n is passed on to the conversion.
    ssize_t n = readlink(link, target.data(), target.size() - 1);
    if (n <= 0) {
        platSetLastErrorFromErrno(n < 0 ? errno : ENOENT);
        return 0;
    }
    std::u16string w;
    if (!platUtf8ToUtf16(target.data(), (size_t)n, w)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // The NUL must fit as well: a path of 10 units needs a size of 11. A path that does not fit
    // leaves the buffer untouched.
    if (w.size() >= size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(char16_t));
    return (DWORD)w.size();
}

// The access rights and the inherit flag are ignored.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId)
{
    pid_t pid = (pid_t)processId;
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int fd = openPidfd(pid);
    // A missing pidfd may only mean that the kernel has none, so the id is refused only when kill
    // reports ESRCH as well.
    if (fd < 0 && kill(pid, 0) != 0 && errno == ESRCH) {
        SetLastError(ERROR_INVALID_PARAMETER); /* Windows' answer for an unknown id */
        return nullptr;
    }
    /* Our child when its parent is this process (field 4 of its stat). */
    bool child = false;
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
    if (FILE *f = fopen(path, "re")) {
        char buf[512];
        size_t n = fread(buf, 1, sizeof buf - 1, f);
        fclose(f);
        buf[n] = '\0';
        // The name in the second field may itself hold spaces and ')', so parsing starts after the
        // last ')': in "12 (a) b) S 34" it reads state S and parent 34.
        const char *close = strrchr(buf, ')');
        int ppid = 0;
        char state;
        if (close && sscanf(close + 1, " %c %d", &state, &ppid) == 2)
            child = ppid == (int)getpid();
    }
    auto object = platRef<ProcessObject>::adopt(new ProcessObject(pid, fd));
    // Set before the handle is opened, so no other thread sees the default. If the stat file
    // cannot be read, the process counts as not ours.
    object->ownChild = child;
    return platHandleOpen(object);
}

// Returns once the signal is sent, which may be before the process has ended; wait on the handle
// to know that it has.
BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    auto object = platHandleRefAs<ProcessObject>(process, PLAT_HANDLE_PROCESS);
    if (!object)
        return FALSE;
    return object->terminate(exitCode);
}
