/*
** A child process with pipes to its standard input, output and error.
**
** Flags 8, 16 and 32 of Start pipe the child's standard input, output and
** error; each pipe's child end is closed in the parent once the child has
** it, and a failed start closes every end it made. The parent's ends are
** the member streams, text-encoded, owned for the object's whole life.
*/
#pragma once

#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/baselib/srcstream/qmopipestream.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoPipedProcess : public qmoProcess {
public:
    qmoPipedProcess() = default;
    ~qmoPipedProcess() override;

    bool Start(const char *command, const char *directory, int flags);
    /* Closes the three streams, then releases the process. */
    void Close() override;

    qmoOPipeStream &GetStdin() { return m_stdin; }
    qmoIPipeStream &GetStdout() { return m_stdout; }
    qmoIPipeStream &GetStderr() { return m_stderr; }

private:
    qmoOPipeStream m_stdin;
    qmoIPipeStream m_stdout;
    qmoIPipeStream m_stderr;
};
