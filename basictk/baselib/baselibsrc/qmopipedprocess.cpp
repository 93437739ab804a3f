/*
** Piped processes and the shell runner. See qmopipedprocess.h.
*/
#include "basictk/baselib/baselibsrc/qmopipedprocess.h"

#include <climits>
#include <cstdio>
#include <string>

#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/plathandle.h"

// Runs a child process with chosen standard streams piped to the parent, and builds a shell runner
// on it. Start makes a pipe for each requested stream, hands the child ends to qmoProcess::Start
// and opens the member streams on the parent ends once the child runs. The destructor detaches
// first, which closes the streams through Close, and then closes them itself, as a process already
// reaped is no longer attached.
qmoPipedProcess::~qmoPipedProcess()
{
    if (IsAttached())
        Detach();
    m_stdin.Close();
    m_stdout.Close();
    m_stderr.Close();
}

bool qmoPipedProcess::Start(const char *command, const char *directory, int flags)
{
    static const int bits[3] = {QMO_PROCESS_PIPE_STDIN, QMO_PROCESS_PIPE_STDOUT, QMO_PROCESS_PIPE_STDERR};
    HANDLE parentEnd[3], childEnd[3];
    for (int i = 0; i < 3; i++)
        parentEnd[i] = childEnd[i] = INVALID_HANDLE_VALUE;
    bool ok = true;
    for (int i = 0; i < 3 && ok; i++) {
        if (!(flags & bits[i]))
            continue;
        HANDLE w, r;
        ok = qmoCreatePipe(&w, &r, false);
        if (ok) {
            childEnd[i] = i == 0 ? r : w;
            parentEnd[i] = i == 0 ? w : r;
        }
    }
    // The two flag sets number their bits differently: new group is 1 in the public set and 2 for
    // qmoCreateProcess, hidden 2 and 1. Passing flags straight through would swap them.
    int create = ((flags & QMO_PROCESS_NEW_GROUP) ? QMO_CREATE_NEW_GROUP : 0) |
                 ((flags & QMO_PROCESS_HIDDEN) ? QMO_CREATE_HIDDEN : 0) |
                 ((flags & QMO_PROCESS_SHELL) ? QMO_CREATE_SHELL : 0);
    if (!ok)
        SetError(QMO_PROCESS_CANNOT_START);
    else
        ok = qmoProcess::Start(command, childEnd[0], childEnd[1], childEnd[2], directory, create);
    for (int i = 0; i < 3; i++) {
        // A write end left open here would keep the reader of the child's output from seeing its
        // end.
        if (childEnd[i] != INVALID_HANDLE_VALUE)
            CloseHandle(childEnd[i]);
        if (!ok && parentEnd[i] != INVALID_HANDLE_VALUE)
            CloseHandle(parentEnd[i]);
    }
    if (!ok)
        return false;
    qmoIOSerializer *text = qmoAsciiSerializer::GetInstance();
    if (parentEnd[0] != INVALID_HANDLE_VALUE)
        m_stdin.Open(parentEnd[0], text);
    if (parentEnd[1] != INVALID_HANDLE_VALUE)
        m_stdout.Open(parentEnd[1], text);
    if (parentEnd[2] != INVALID_HANDLE_VALUE)
        m_stderr.Open(parentEnd[2], text);
    return true;
}

void qmoPipedProcess::Close()
{
    m_stdin.Close();
    m_stdout.Close();
    m_stderr.Close();
    qmoProcess::Close();
}

int qmoRunInShell(const char *text, bool wait)
try {
    static const char shell[] = "/bin/sh";
    qmoPipedProcess process;
    if (!process.Start(shell, "", QMO_PROCESS_NEW_GROUP | QMO_PROCESS_HIDDEN | QMO_PROCESS_PIPE_STDIN)) {
        fprintf(stderr, "Process \"%s\" failed!\n", shell);
        return 0;
    }
    /* The text goes as it is: the shell would read a carriage return as
    ** part of a command. */
    qmoOPipeStream &in = process.GetStdin();
    if (text)
        in.Write(text, (unsigned)std::string(text).size());
    in << "\nexit\n";
    // The shell's input ends here; this comes before the wait so that the shell is not left
    // reading.
    in.Close();
    if (wait)
        process.WaitForExit(qmoTimeval(INT_MAX, 0));
    return 1;
}
QMO_C_CATCH(qmoNullConv)
