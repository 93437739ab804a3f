/*
** Processes. See qmoprocess.h.
*/
#include "basictk/baselib/baselibsrc/qmoprocess.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "platform/platconsole.h"
#include "platform/platerror.h"
#include "platform/platkobj.h"
#include "platform/platproc.h"
#include "platform/platwin32x.h"

namespace {

/* Rows 22 to 24: the default standard streams, the module mutex of
** processes and the console events' mutex with the handler flag. */
constinit qmoProcess::DefaultStream *defaultStreams = nullptr;
constinit thrMutex *processMutex = nullptr;
constinit thrMutex *consoleMutex = nullptr;
// Keeps the control routine registered once for both kinds of event; apart from the reset at load
// it changes only under consoleMutex.
constinit bool handlerInstalled = false;

void defaultStreamsExit() { __atomic_store_n(&defaultStreams, (qmoProcess::DefaultStream *)nullptr, __ATOMIC_RELAXED); }
void processMutexLoad() { processMutex = new thrMutex(0); }
void processMutexExit()
{
    delete processMutex;
    processMutex = nullptr;
}
void consoleMutexLoad()
{
    consoleMutex = new thrMutex(1);
    handlerInstalled = false;
}
void consoleMutexExit()
{
    delete consoleMutex;
    consoleMutex = nullptr;
}

// An ended child can remain as a zombie until it is reaped, so a hook that still counts it as
// running is corrected by the second test.
bool alive(HANDLE h) { return qmoProcessHooks.isRunning(h) && !qmoProcessHooks.isZombie(h); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

/* The platform's split of "/bin/sh -c <arg>" gives back arg: quotes around
** it, backslashes doubled before a quote and at the end, quotes escaped. */
std::string quoteArgument(const char *arg)
{
    std::string out = "\"";
    // Backslashes are counted, not copied, until the next character shows whether they must be
    // doubled.
    size_t slashes = 0;
    for (const char *p = arg; *p; p++) {
        if (*p == '\\') {
            slashes++;
            continue;
        }
        if (*p == '"') {
            // The doubled run stands for the backslashes themselves and the extra one escapes the
            // quote: one backslash before a quote becomes three, a quote alone gets one.
            out.append(2 * slashes + 1, '\\');
            out += '"';
        } else {
            out.append(slashes, '\\');
            out += *p;
        }
        slashes = 0;
    }
    // The closing quote comes next, so a trailing run is doubled as well; with an odd number of
    // backslashes that quote would be escaped and the argument would not end.
    out.append(2 * slashes, '\\');
    out += '"';
    return out;
}

/* ---- Shared console events -------------------------------------------- */

struct SharedEvent {
    int32_t uses;
    HANDLE handle; /* null when none */
};
constinit SharedEvent interruptShared = {0, nullptr};
constinit SharedEvent logoffShared = {0, nullptr};

// The control routine reads the handle without taking consoleMutex, so it is loaded and stored
// atomically; the acquire here pairs with the release stores in acquireShared and releaseShared.
HANDLE loadHandle(const SharedEvent &e) { return __atomic_load_n(&e.handle, __ATOMIC_ACQUIRE); }

// Needs consoleMutex held and the new handle already stored, since it registers the routine only
// when it finds a handle.
void installHandlerLocked()
{
    if (!handlerInstalled && (loadHandle(interruptShared) || loadHandle(logoffShared))) {
        SetConsoleCtrlHandler(qmoConsoleCtrlHandler, TRUE);
        handlerInstalled = true;
    }
}

void removeHandlerLocked()
{
    // One routine serves both kinds, so it stays registered while either still has an event.
    if (handlerInstalled && !loadHandle(interruptShared) && !loadHandle(logoffShared)) {
        SetConsoleCtrlHandler(qmoConsoleCtrlHandler, FALSE);
        handlerInstalled = false;
    }
}

// Gives the caller one use of the shared event, which is made at the first use. Each success must
// be matched by one releaseShared. A failure counts nothing and leaves the stored handle null, so
// a later call tries again.
HANDLE acquireShared(SharedEvent &e)
{
    thrMutexGuard g(consoleMutex);
    HANDLE h = loadHandle(e);
    if (!h) {
        h = qmoCreateEventHandle(0);
        if (h == INVALID_HANDLE_VALUE)
            return INVALID_HANDLE_VALUE;
        __atomic_store_n(&e.handle, h, __ATOMIC_RELEASE);
    }
    e.uses++;
    installHandlerLocked();
    return h;
}

void releaseShared(SharedEvent &e)
{
    thrMutexGuard g(consoleMutex);
    HANDLE h = loadHandle(e);
    if (h && --e.uses <= 0) {
        e.uses = 0;
        // Cleared before the close, so that a control routine loading the handle from now on finds
        // null and not a closed handle.
        __atomic_store_n(&e.handle, (HANDLE) nullptr, __ATOMIC_RELEASE);
        CloseHandle(h);
    }
    removeHandlerLocked();
}

// The event is manual-reset and shared, so a reset clears it for all objects of its kind. While
// none exists the handle is null and nothing happens.
void resetShared(SharedEvent &e)
{
    thrMutexGuard g(consoleMutex);
    if (HANDLE h = loadHandle(e))
        ResetEvent(h);
}

HANDLE sharedOrStop(SharedEvent &e)
{
    HANDLE h = acquireShared(e);
    if (h == INVALID_HANDLE_VALUE)
        abort(); /* the console events cannot exist without it */
    return h;
}

} // namespace

QMO_LOAD_ROW(qmoLoadRowProcessStreams, QMO_LOAD_PROCESS_STREAMS, nullptr, defaultStreamsExit);
QMO_LOAD_ROW(qmoLoadRowProcessMutex, QMO_LOAD_PROCESS_MUTEX, processMutexLoad, processMutexExit);
QMO_LOAD_ROW(qmoLoadRowConsoleMutex, QMO_LOAD_CONSOLE_MUTEX, consoleMutexLoad, consoleMutexExit);

/* Made on first use, so the library's start-up holds no constructor of it. */
qmoProcess::DefaultStream &qmoProcess::GetDefaultStream()
{
    static DefaultStream defaultStream;
    __atomic_store_n(&defaultStreams, &defaultStream, __ATOMIC_RELAXED);
    return defaultStream;
}

thrMutex *qmoProcessModuleMutex() { return processMutex; }

/* ---- qmoProcess ----------------------------------------------------------- */

qmoProcess::~qmoProcess()
{
    if (m_attached)
        Detach();
}

int qmoProcess::GetCurrentPid() { return (int)qmoProcessHooks.currentProcessId(); }

bool qmoProcess::Start(const char *command, HANDLE in, HANDLE out, HANDLE err, const char *directory, int createFlags)
{
    if (m_attached) {
        SetError(QMO_PROCESS_ATTACHED);
        return false;
    }
    HANDLE h;
    DWORD pid;
    if (!qmoCreateProcess(&h, &pid, command, directory, in, out, err, createFlags)) {
        SetError(QMO_PROCESS_CANNOT_START);
        return false;
    }
    // The members change only once the child exists, so a failed start leaves the earlier state in
    // place, apart from the recorded error.
    m_handle = h;
    m_pid = (int32_t)pid;
    m_killed = false;
    m_attached = true;
    m_waitable = true;
    // Interrupt signals the group whose number is the child's pid, and a child started without
    // this flag does not lead such a group.
    m_newGroup = (createFlags & QMO_CREATE_NEW_GROUP) != 0;
    return true;
}

// Turns streams into handles for the start above. The default stream is recognised by its address,
// not by its answer of -1; its slot stays INVALID_HANDLE_VALUE, which qmoInheritHandle later
// replaces by the parent's own standard handle.
bool qmoProcess::Start(const char *command, IStream &in, OStream &out, OStream &err, const char *directory, int flags)
{
    DefaultStream &def = GetDefaultStream();
    int fds[3] = {-1, -1, -1};
    static const int codes[3] = {QMO_PROCESS_NO_STDIN, QMO_PROCESS_NO_STDOUT, QMO_PROCESS_NO_STDERR};
    // DefaultStream has an IStream part and an OStream part at different addresses, so each
    // comparison casts to the base of the parameter it tests.
    bool real[3] = {&in != static_cast<IStream *>(&def), &out != static_cast<OStream *>(&def),
                    &err != static_cast<OStream *>(&def)};
    // All descriptors are checked before the first handle is made, so the return inside this loop
    // has nothing to close.
    for (int i = 0; i < 3; i++) {
        if (!real[i])
            continue;
        fds[i] = i == 0 ? in.GetHandle() : i == 1 ? out.GetHandle() : err.GetHandle();
        if (fds[i] == -1) {
            SetError(codes[i]);
            return false;
        }
    }
    /* The descriptors become handles of their own for the start. */
    HANDLE handles[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    bool ok = true;
    for (int i = 0; i < 3 && ok; i++)
        if (fds[i] != -1) {
            handles[i] = platFileHandleFromDescriptor(fds[i]);
            if (handles[i] == INVALID_HANDLE_VALUE) {
                SetError(codes[i]);
                ok = false;
            }
        }
    // The public bits are not those of qmoCreateProcess: 1 becomes 2, 2 becomes 1 and 4 stays 4.
    int create = ((flags & QMO_PROCESS_NEW_GROUP) ? QMO_CREATE_NEW_GROUP : 0) |
                 ((flags & QMO_PROCESS_HIDDEN) ? QMO_CREATE_HIDDEN : 0) |
                 ((flags & QMO_PROCESS_SHELL) ? QMO_CREATE_SHELL : 0);
    if (ok)
        ok = Start(command, handles[0], handles[1], handles[2], directory, create);
    // The child works on duplicates made in qmoInheritHandle, so these handles go whether or not
    // the start succeeded.
    for (HANDLE h : handles)
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    return ok;
}

bool qmoProcess::Start(const char *command, const char *directory, int flags)
{
    DefaultStream &def = GetDefaultStream();
    return Start(command, def, def, def, directory, flags);
}

bool qmoProcess::Run(const char *command, const char *directory, int flags)
{
    if (!Start(command, directory, flags))
        return false;
    // The object stays attached after the wait, so the caller can still collect the code with
    // GetExitCode.
    WaitForExit(qmoTimeval(INT_MAX, 0));
    return true;
}

bool qmoProcess::Attach(int pid)
{
    if (m_attached) {
        SetError(QMO_PROCESS_ATTACHED);
        return false;
    }
    HANDLE h = nullptr;
    if (!qmoProcessHooks.open(&h, (DWORD)pid)) {
        SetError(QMO_PROCESS_CANNOT_START);
        return false;
    }
    m_handle = h;
    m_pid = pid;
    m_attached = true;
    m_killed = false;
    // Nothing here tells whether the process leads a group, so Interrupt refuses an attached one.
    m_newGroup = false;
    m_waitable = qmoProcessHooks.isWaitable(h);
    return true;
}

void qmoProcess::Detach()
{
    if (!m_attached)
        return;
    // Close tests m_attached before it releases the handle, so the flag may be cleared only
    // afterwards; otherwise the handle would leak. The call is virtual and also closes the streams
    // of a qmoPipedProcess.
    Close();
    m_attached = false;
    m_handle = INVALID_HANDLE_VALUE;
}

/* Only a held handle is released: after GetExitCode it is gone, and its
** number may already belong to another object. */
void qmoProcess::Close()
{
    if (m_attached) {
        // The hook is asked to poll and, if the process has ended, to close the handle itself.
        // False means that the handle is still open, so it is closed separately; that does not
        // stop a running child.
        if (!m_waitable || !qmoProcessHooks.wait(m_handle, nullptr, false, true))
            qmoProcessHooks.close(m_handle);
    }
    m_handle = nullptr;
    m_pid = 0;
    m_killed = false;
}

// Ends the process but not the attachment: WaitForExit and GetExitCode can still be used to
// collect the end.
void qmoProcess::Kill()
{
    if (m_attached && !m_killed) {
        qmoProcessHooks.terminate(m_handle);
        m_killed = true;
    }
}

bool qmoProcess::Interrupt()
{
    if (!m_attached || !m_newGroup)
        return false;
    return qmoProcessHooks.interrupt((DWORD)m_pid);
}

bool qmoProcess::IsRunning() { return m_attached && alive(m_handle); }

int qmoProcess::GetState()
{
    if (!m_attached)
        return 0;
    return alive(m_handle) ? 1 : 2;
}

// Works on a handle of its own, closed before the return, so no object's attachment is touched. A
// pid of 0 or less, or one that cannot be opened, gives 0.
int qmoProcess::GetStateOf(int pid)
{
    HANDLE h = nullptr;
    if (pid <= 0 || !qmoProcessHooks.open(&h, (DWORD)pid))
        return 0;
    int state = alive(h) ? 1 : 2;
    qmoProcessHooks.close(h);
    return state;
}

// Polls and does not block: while the child still runs it records QMO_PROCESS_ATTACHED and returns
// false, so call WaitForExit first. On success the wait hook has already closed the handle, which
// is why the members are only cleared here. On failure code is left untouched and the attachment
// stays.
bool qmoProcess::GetExitCode(int32_t &code)
{
    if (!m_attached) {
        SetError(QMO_PROCESS_NOT_ATTACHED);
        return false;
    }
    if (!m_waitable) {
        SetError(QMO_PROCESS_NOT_WAITABLE);
        return false;
    }
    DWORD c = 0;
    if (!qmoProcessHooks.wait(m_handle, &c, false, true)) {
        SetError(QMO_PROCESS_ATTACHED);
        return false;
    }
    m_waitable = false;
    m_attached = false;
    m_handle = nullptr;
    m_exitCode = (int32_t)c;
    code = m_exitCode;
    return true;
}

bool qmoProcess::WaitForExit(const qmoTimeval &limit)
{
    /* Nothing to wait for would otherwise wait out the whole limit. */
    if (!m_attached || !m_waitable)
        return false;
    ExitEvent event(this);
    qmoEvent::List list;
    list.push_back(&event);
    // A limit that runs out gives false. The handle is neither closed nor reaped here, so
    // GetExitCode can follow.
    return qmoEventProcessor::WaitForEvents(list, limit, qmoTimeval(INT_MAX, 0)) > 0 && event.IsFired();
}

// Reads the code directly and not through the wait hook with its closing, so the attachment
// outlives the call. False also stands for nothing waitable and for an unreadable code.
bool qmoProcess::Wait()
{
    if (!WaitForExit(qmoTimeval(INT_MAX, 0)))
        return false;
    DWORD code;
    if (!GetExitCodeProcess(m_handle, &code))
        return false;
    // The code alone cannot show a signal: a child ended by SIGTERM has 128 + 15 = 143, far below
    // the limit, and only the second test turns it into false. A child that exits with 143 by
    // itself gives true.
    return code < 0x40000000u && platProcessEndSignal(m_handle) == 0;
}

int qmoProcess::GetImageFileName(qmoWString &path)
{
    char16_t buffer[260];
    if (GetProcessImageFileNameW(m_handle, buffer, 260) == 0)
        return 1;
    path = buffer;
    return 0;
}

/* ---- Pid files -------------------------------------------------------------- */

qmoFSEntry qmoProcess::PidFilePath(const char *name)
{
    qmoFSEntry path;
    path.SetToTempDir();
    path.Append(name ? name : "");
    qmoString text = path.GetPath();
    text += ".pid";
    path.SetPath(text);
    return path;
}

bool qmoProcess::WritePidFile(const char *name)
{
    // Copied in the same statement, because the temporary entry behind c_str() is gone after it.
    std::string target = PidFilePath(name).c_str();
    std::stringbuf text;
    if (qmoAsciiSerializer::GetInstance()->WriteInt((int32_t)GetCurrentPid(), &text) != QMO_SER_OK)
        return false;
    std::string bytes = text.str();
    /* A fresh name only we can have made, so no planted link is followed
    ** and no reader sees a half-written file. */
    std::string temp = target + ".XXXXXX";
    // mkostemp writes the chosen name into temp, so the rename and the unlink below use the real
    // one. The file lies beside the target, which lets rename replace the target in one step.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == (ssize_t)bytes.size();
    // close stands first so that it also runs after a failed or short write; its own failure keeps
    // the file from being renamed.
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

bool qmoProcess::AttachByPidFile(const char *name)
{
    std::string path = PidFilePath(name).c_str();
    // O_NONBLOCK keeps the open from waiting for a writer if the name turns out to be a FIFO; the
    // test for a regular file then rejects it.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // The checks use the open descriptor, not the path, so they apply to the very file that is
    // read. The size limit lets the whole file fit into bytes.
    bool trusted = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                   (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 && st.st_size < 64;
    char bytes[64];
    ssize_t n = trusted ? read(fd, bytes, sizeof bytes) : -1;
    close(fd);
    if (n <= 0)
        return false;
    /* A blank ends the number, so the end of the file is no failure. */
    std::stringbuf text(std::string(bytes, (size_t)n) + " ");
    int32_t pid = 0;
    if (qmoAsciiSerializer::GetInstance()->ReadInt(&pid, &text) != QMO_SER_OK || pid <= 0)
        return false;
    return Attach(pid);
}

bool qmoProcess::RemovePidFile(const char *name)
{
    qmoFSEntry path = PidFilePath(name);
    path.Remove();
    // The answer is whether the file is gone, so a pid file that was not there gives true too.
    return !path.Exists();
}

/* ---- Exit events ------------------------------------------------------------ */

qmoProcess::ExitEvent::ExitEvent(qmoProcess *process) { Arm(process); }

qmoProcess::ExitEvent::~ExitEvent() = default;

// Lets one event follow a process object through a new start or attach. The object is only pointed
// to and must outlive the event.
void qmoProcess::ExitEvent::Refresh()
{
    if (m_process && m_process->m_handle != m_armed)
        Arm(m_process);
}

bool qmoProcess::ExitEvent::Arm(qmoProcess *process)
{
    m_process = process;
    if (!process || !process->m_attached || !process->m_waitable) {
        // This value differs from the handle of a started process, so the first Refresh after a
        // start arms the event.
        m_armed = INVALID_HANDLE_VALUE;
        SetBaseEvent(nullptr);
        return false;
    }
    m_armed = process->m_handle;
    SetBaseEvent(new qmoPROCESSEvent(m_armed));
    return true;
}

/* ---- Console events --------------------------------------------------------- */

qmoInterruptEvent::qmoInterruptEvent() { SetBaseEvent(new qmoEVENTEvent(sharedOrStop(interruptShared))); }

qmoInterruptEvent::~qmoInterruptEvent()
{
    // The base event uses the shared handle, which releaseShared may close, so it is dropped
    // first.
    SetBaseEvent(nullptr);
    releaseShared(interruptShared);
}

void qmoInterruptEvent::Reset() { resetShared(interruptShared); }

qmoLogoffEvent::qmoLogoffEvent() { SetBaseEvent(new qmoEVENTEvent(sharedOrStop(logoffShared))); }

qmoLogoffEvent::~qmoLogoffEvent()
{
    // Dropped before the release for the same reason as in qmoInterruptEvent.
    SetBaseEvent(nullptr);
    releaseShared(logoffShared);
}

void qmoLogoffEvent::Reset() { resetShared(logoffShared); }

// Control-C and control-break both set the interrupt event and a logoff sets its own. Any other
// type, or a kind without a living event object, gives FALSE. It takes no lock and relies on the
// atomic handle.
BOOL qmoConsoleCtrlHandler(DWORD ctrlType)
try {
    const SharedEvent *e = ctrlType == CTRL_C_EVENT || ctrlType == CTRL_BREAK_EVENT ? &interruptShared
                           : ctrlType == CTRL_LOGOFF_EVENT                          ? &logoffShared
                                                                                    : nullptr;
    HANDLE h = e ? loadHandle(*e) : nullptr;
    return h && SetEvent(h) ? TRUE : FALSE;
}
QMO_C_CATCH(qmoNullConv)

/* ---- Free functions --------------------------------------------------------- */

char *qmoShellCommandLine(const char *command)
try {
    std::string line = "/bin/sh -c";
    if (command) {
        line += ' ';
        // The quotes also stop qmoNormalizeCommandLine, so blanks within the command reach the
        // shell unchanged: ls  -l keeps its two blanks.
        line += quoteArgument(command);
    }
    return strdup(line.c_str());
}
QMO_C_CATCH(qmoNullConv)

void qmoNormalizeCommandLine(char *text)
try {
    if (!text)
        return;
    // Works in place: out never passes in, so the text can only shrink. Two blanks, a, a tab, b
    // and a final blank become "a b".
    char *in = text, *out = text;
    while (*in && isBlank(*in))
        in++;
    while (*in) {
        if (*in == '"' || *in == '\'') {
            /* Each closing quote opens the next stretch, so the rest of
            ** the text passes unchanged. */
            size_t rest = strlen(in);
            memmove(out, in, rest);
            out += rest;
            *out = '\0';
            return;
        }
        if (isBlank(*in)) {
            while (isBlank(*in))
                in++;
            // The blank is written only when more text follows, which drops a trailing run.
            if (*in)
                *out++ = ' ';
            continue;
        }
        *out++ = *in++;
    }
    *out = '\0';
}
QMO_C_CATCH_VOID(qmoNullConv)

bool qmoInheritHandle(HANDLE *out, HANDLE requested, DWORD which)
try {
    if (!out)
        return false;
    *out = nullptr;
    HANDLE h = requested;
    // Without a standard handle in the parent, h stays invalid and the next test returns false
    // with *out null.
    if (h == INVALID_HANDLE_VALUE) {
        HANDLE parent = GetStdHandle(which);
        if (parent)
            h = parent;
    }
    if (h == INVALID_HANDLE_VALUE || !h)
        return false;
    // The duplicate is inheritable even when the original is not. A pipe made with inheritable
    // false thus reaches the child only through the end passed to it.
    return DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), out, 0, TRUE, DUPLICATE_SAME_ACCESS) != 0;
}
QMO_C_CATCH(qmoWin32Conv)

bool qmoCreatePipe(HANDLE *writeEnd, HANDLE *readEnd, bool inheritable)
try {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, inheritable ? TRUE : FALSE};
    HANDLE r, w;
    if (!writeEnd || !readEnd || !CreatePipe(&r, &w, &sa, 0))
        return false;
    *writeEnd = w;
    *readEnd = r;
    return true;
}
QMO_C_CATCH(qmoWin32Conv)

bool qmoCreateProcess(HANDLE *process, DWORD *pid, const char *command, const char *directory, HANDLE in, HANDLE out,
                      HANDLE err, int createFlags)
try {
    if (!command || !process || !pid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    char *shellLine = nullptr;
    if (createFlags & QMO_CREATE_SHELL) {
        shellLine = qmoShellCommandLine(command);
        if (!shellLine) {
            SetLastError(ERROR_BAD_ENVIRONMENT);
            return false;
        }
        command = shellLine;
    }
    STARTUPINFOA si;
    memset(&si, 0, sizeof si);
    si.cb = sizeof si;
    bool any = qmoInheritHandle(&si.hStdInput, in, STD_INPUT_HANDLE);
    // The call stands before || any, since the other order would skip it once any is true and
    // leave the child without this stream.
    any = qmoInheritHandle(&si.hStdOutput, out, STD_OUTPUT_HANDLE) || any;
    any = qmoInheritHandle(&si.hStdError, err, STD_ERROR_HANDLE) || any;
    if (any)
        si.dwFlags |= STARTF_USESTDHANDLES;
    if (createFlags & QMO_CREATE_HIDDEN) {
        si.dwFlags |= STARTF_USESHOWWINDOW;
        si.wShowWindow = 0;
    }
    DWORD creation = (createFlags & QMO_CREATE_NEW_GROUP) ? (DWORD)CREATE_NEW_PROCESS_GROUP : 0u;
    const char *dir = directory && *directory ? directory : nullptr;
    std::string line = command;
    qmoNormalizeCommandLine(line.data());
    // The normalizer may have moved the terminator forward, so the string's length is brought back
    // in line with it.
    line.resize(strlen(line.c_str()));
    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof pi);
    BOOL ok = qmoWin32CreateProcess(nullptr, line.data(), nullptr, nullptr, TRUE, creation, nullptr, dir, &si, &pi);
    // Saved at once, because the closes and the free below may change the last error; it is put
    // back before the return.
    DWORD e = GetLastError();
    if (ok) {
        CloseHandle(pi.hThread);
        *process = pi.hProcess;
        *pid = pi.dwProcessId;
    }
    // These are the parent's copies. Left open, one of them would keep a pipe alive after the
    // child has ended, and the reader would wait on.
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError})
        if (h)
            CloseHandle(h);
    free(shellLine);
    SetLastError(e);
    return ok != 0;
}
QMO_C_CATCH(qmoWin32Conv)
