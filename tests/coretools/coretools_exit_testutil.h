/*
** A forked child for the tests of the core's fatal paths: the body is
** expected to end the process itself; its exit status (or 1000 + signal) and
** everything it wrote to standard output and error come back. A body that
** returns ends the child with 99. Trace output goes to standard output, and
** an exit ends the child right after the exit's own handlers (those
** registered before the fork are the parent's).
*/
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_child_testutil.h"

namespace coretest {

struct ChildEnd {
    int status;
    std::string output;
};

inline ChildEnd runToEnd(const std::function<void()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, "pipe failed"};
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        setvbuf(stdout, nullptr, _IONBF, 0);
        setvbuf(stderr, nullptr, _IONBF, 0);
        trace_set_redirect(0); // trace output to the standard streams
        // Ends the exit at once: the test process's static objects (scratch
        // directories among them) belong to the parent.
        on_exit([](int status, void *) { _exit(status); }, nullptr);
        body();
        _exit(99);
    }
    close(fds[1]);
    std::string out = readToEnd(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : -1, out};
}

} // namespace coretest
