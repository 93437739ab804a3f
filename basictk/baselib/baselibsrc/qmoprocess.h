/*
** Processes: children started, attached to, watched, interrupted, killed
** and reaped, with pipes to their standard streams, and the console events.
**
** Every action on a process handle goes through qmoProcessHooks
** (qmoprochooks.h), so the OS-call sandbox can record and replay it. A
** stream that can stand as a child's standard input implements
** qmoProcess::IStream, one that can stand as its output or error
** qmoProcess::OStream; GetHandle answers the OS handle (on Linux the file
** descriptor) or -1. qmoProcess::DefaultStream answers -1 and stands for
** the parent's own standard handle.
**
** Linux forms: children start through posix_spawn (CreateProcessA of the
** platform layer); the shell is /bin/sh, fixed; a new group is a POSIX
** process group and an interrupt is SIGINT to it; process handles are
** pidfds, never inherited. A child ended by a signal has the exit code
** 128 + the signal and counts as an exception end for Wait. The console
** events are raised only through the platform's console control routines
** (platconsole.h), which no signal handler calls.
**
** State: empty (handle -1) after construction and Detach; attached after a
** start or an attach; empty again after a successful GetExitCode or
** Detach. Kill acts once per attachment. Objects are not locked.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* Flags of the public starts. */
enum {
    QMO_PROCESS_NEW_GROUP = 1,
    QMO_PROCESS_HIDDEN = 2,
    QMO_PROCESS_SHELL = 4,
    QMO_PROCESS_PIPE_STDIN = 8,
    QMO_PROCESS_PIPE_STDOUT = 16,
    QMO_PROCESS_PIPE_STDERR = 32,
};

/* Flags of qmoCreateProcess. */
enum {
    QMO_CREATE_HIDDEN = 1,
    QMO_CREATE_NEW_GROUP = 2,
    QMO_CREATE_SHELL = 4,
};

/* Error codes a process object records. */
enum {
    QMO_PROCESS_NO_STDIN = 129,
    QMO_PROCESS_NO_STDOUT = 130,
    QMO_PROCESS_NO_STDERR = 131,
    QMO_PROCESS_CANNOT_START = 134,
    QMO_PROCESS_NOT_ATTACHED = 138,
    QMO_PROCESS_ATTACHED = 139,
    QMO_PROCESS_NOT_WAITABLE = 141,
};

class VYR_EXPORT qmoProcess : public qmoObject {
public:
    class VYR_EXPORT IStream {
    public:
        virtual ~IStream() = default;
        virtual int GetHandle() { return -1; }
    };
    class VYR_EXPORT OStream {
    public:
        virtual ~OStream() = default;
        virtual int GetHandle() { return -1; }
    };
    class VYR_EXPORT DefaultStream : public IStream, public OStream {
    public:
        int GetHandle() override { return -1; }
    };

    /* Fires when the watched process ends; rebuilt before each wait when
    ** the process holds another handle than the one it was armed with. */
    class VYR_EXPORT ExitEvent : public qmoEvent {
    public:
        explicit ExitEvent(qmoProcess *process);
        ~ExitEvent() override;
        void Refresh() override;

    private:
        bool Arm(qmoProcess *process);
        qmoProcess *m_process = nullptr; /* not owned */
        HANDLE m_armed = INVALID_HANDLE_VALUE;
    };

    /* The one default stream. */
    static DefaultStream &GetDefaultStream();

    qmoProcess() = default;
    ~qmoProcess() override;

    static int GetCurrentPid();

    /* Handles INVALID_HANDLE_VALUE: the parent's own. Create flags as for
    ** qmoCreateProcess. Refused with 139 while attached. */
    bool Start(const char *command, HANDLE in, HANDLE out, HANDLE err, const char *directory, int createFlags);
    /* Public flags (QMO_PROCESS_*); a real stream without an OS handle
    ** gives 129, 130 or 131 and starts nothing. */
    bool Start(const char *command, IStream &in, OStream &out, OStream &err, const char *directory, int flags);
    bool Start(const char *command, const char *directory, int flags);
    /* Starts and waits without limit; whether it started. */
    bool Run(const char *command, const char *directory, int flags);

    bool Attach(int pid);
    void Detach();
    /* Releases the process handle (reaping an ended child). */
    virtual void Close();
    void Kill();
    /* SIGINT to the child's group; false unless it was started as a new
    ** group or when the signal cannot be sent. */
    bool Interrupt();
    bool IsRunning();
    /* 0 not attached, 1 alive, 2 ended. */
    int GetState();
    static int GetStateOf(int pid);
    /* Ends the attachment on success. */
    bool GetExitCode(int32_t &code);
    /* Seconds INT_MAX: no limit. False at once when nothing waitable is
    ** attached. */
    bool WaitForExit(const qmoTimeval &limit);
    /* Waits without limit; false for an exception end (a signal). */
    bool Wait();
    /* 0 with the path, 1 on failure. */
    int GetImageFileName(qmoWString &path);

    /* The temporary directory, the name, then ".pid". */
    static qmoFSEntry PidFilePath(const char *name);
    /* Written under a fresh private name renamed over the target. */
    static bool WritePidFile(const char *name);
    /* Refuses links, files of other owners and files others may write. */
    bool AttachByPidFile(const char *name);
    static bool RemovePidFile(const char *name);

    HANDLE GetHandle() const { return m_handle; }
    int GetPid() const { return m_pid; }
    bool IsAttached() const { return m_attached; }
    bool IsWaitable() const { return m_waitable; }

protected:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    int32_t m_pid = 0;
    int32_t m_exitCode = 0;
    bool m_killed = false;
    bool m_waitable = false;
    bool m_newGroup = false;
    bool m_attached = false;
};

/* Console events: a shared manual-reset event per kind, set by the console
** control routine. A shared event that cannot be made stops the process. */
class VYR_EXPORT qmoInterruptEvent : public qmoEvent {
public:
    qmoInterruptEvent();
    ~qmoInterruptEvent() override;
    static void Reset();
};

class VYR_EXPORT qmoLogoffEvent : public qmoEvent {
public:
    qmoLogoffEvent();
    ~qmoLogoffEvent() override;
    static void Reset();
};

class thrMutex;
/* The module mutex of processes (null before load and after unload). */
thrMutex *qmoProcessModuleMutex();

VYR_BEGIN_C
/* Starts the command; the three handles may be INVALID_HANDLE_VALUE (the
** parent's own). The process handle is never inherited. */
VYR_EXPORT bool qmoCreateProcess(HANDLE *process, DWORD *pid, const char *command, const char *directory, HANDLE in,
                                 HANDLE out, HANDLE err, int createFlags);
/* "/bin/sh -c" and the command as one argument of the platform's split;
** malloc'ed (free() it), null when out of memory. */
VYR_EXPORT char *qmoShellCommandLine(const char *command);
/* Drops leading white space and a trailing blank and makes runs of white
** space one blank, up to the first quote; from there on the text is
** copied unchanged. */
VYR_EXPORT void qmoNormalizeCommandLine(char *text);
/* requested INVALID_HANDLE_VALUE: the parent's standard handle `which`
** (STD_INPUT_HANDLE ...). A new handle to it; false when there is none. */
VYR_EXPORT bool qmoInheritHandle(HANDLE *out, HANDLE requested, DWORD which);
VYR_EXPORT bool qmoCreatePipe(HANDLE *writeEnd, HANDLE *readEnd, bool inheritable);
/* Feeds the text to /bin/sh on its standard input, then "exit"; 1 when the
** shell started, 0 otherwise. */
VYR_EXPORT int qmoRunInShell(const char *text, bool wait);
/* The console control routine: TRUE when it set an event. */
VYR_EXPORT BOOL qmoConsoleCtrlHandler(DWORD ctrlType);
VYR_END_C
