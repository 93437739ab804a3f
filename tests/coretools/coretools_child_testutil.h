/*
** A forked child for the core-services tests whose state (the process
** language, legacy mode, the environment) must not reach the test process,
** and the hex form of the bytes such tests compare.
*/
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtesthex.h"

namespace coretest {

/* Everything until the writers close, then the descriptor is closed. */
inline std::string readToEnd(int fd)
{
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            out.append(buf, (size_t)n);
    close(fd);
    return out;
}

/* Runs body in a forked child; what it returns comes back as text. */
inline std::string inChild(const std::function<std::string()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out = body();
        ssize_t ignored = write(fds[1], out.data(), out.size());
        (void)ignored;
        VyrTestDir::removeThisProcessDirs();
        _exit(0);
    }
    close(fds[1]);
    std::string out = readToEnd(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        out += " [child failed]";
    return out;
}

/* Expects body to return expected in a re-executed child of the running
** test, for state decided once per process (a first call, a counter): a
** fork would inherit what an earlier test of this process decided. */
inline void expectFromFreshProcess(const std::function<std::string()> &body, const std::string &expected)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string out = body();
            fputs(out.c_str(), stderr);
            fflush(nullptr);
            VyrTestDir::removeThisProcessDirs();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), ::testing::Eq(expected));
}

} // namespace coretest
