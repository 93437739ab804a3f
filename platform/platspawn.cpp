/*
** Starting programs with the Windows runtime's spawn modes. See
** platspawn.h.
**
** A child that runs beside the caller:
**
**   caller --fork--> intermediate --fork--> child --execve--> program
**      |                  |  (setsid, /dev/null for DETACH)   |
**      |<-- 'P' pid ------+  then _exit(0)                    |
**      |<-- 'E' errno ------------------------------ only when execve failed
**      waitpid(intermediate); read messages up to end of file
**
** The report pipe is close-on-exec, so a successful exec closes the
** child's end and the caller sees end of file. Between the forks and the
** exec only async-signal-safe calls run: everything they use (the list of
** candidate paths) is built before the first fork.
*/
#include "platform/platspawn.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/platown.h"

extern char **environ;

int platExitCode(int waitStatus)
{
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return waitStatus;
}

static bool validArgs(const char *path, const char *const *argv)
{
    if (!path || !argv || !argv[0]) {
        errno = EINVAL;
        return false;
    }
    if (!*path) {
        errno = ENOENT;
        return false;
    }
    return true;
}

intptr_t platExec(const char *path, const char *const *argv, const char *const *envp, bool search)
{
    if (!validArgs(path, argv))
        return -1;
    char *const *args = const_cast<char *const *>(argv);
    if (search)
        envp ? execvpe(path, args, const_cast<char *const *>(envp)) : execvp(path, args);
    else
        envp ? execve(path, args, const_cast<char *const *>(envp)) : execv(path, args);
    return -1;
}

static intptr_t spawnAndWait(const char *path, const char *const *argv, const char *const *envp, bool search)
{
    pid_t pid;
    char *const *args = const_cast<char *const *>(argv);
    char *const *env = envp ? const_cast<char *const *>(envp) : environ;
    int rc = search ? posix_spawnp(&pid, path, nullptr, nullptr, args, env)
                    : posix_spawn(&pid, path, nullptr, nullptr, args, env);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return platExitCode(status);
}

/* The paths execvp would try, in order. */
static void candidates(const char *path, bool search, std::vector<std::string> &out)
{
    if (!search || strchr(path, '/')) {
        out.emplace_back(path);
        return;
    }
    const char *list = getenv("PATH");
    if (!list)
        list = "/bin:/usr/bin";
    for (const char *p = list;; p++) {
        const char *end = strchr(p, ':');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        std::string dir = len ? std::string(p, len) : std::string(".");
        out.push_back(dir + "/" + path);
        if (!end)
            break;
        p = end;
    }
}

struct Report {
    int32_t tag; /* 'P' process id, 'E' errno */
    int32_t value;
};

static void report(int fd, int32_t tag, int32_t value)
{
    Report r{tag, value};
    while (write(fd, &r, sizeof r) < 0 && errno == EINTR) {
    }
}

[[noreturn]] static void execCandidates(const std::vector<const char *> &paths, char *const *args, char *const *env,
                                        int reportFd)
{
    int err = ENOENT;
    bool denied = false;
    for (const char *p : paths) {
        execve(p, args, env);
        err = errno;
        if (err == EACCES) {
            denied = true;
        } else if (err != ENOENT && err != ENOTDIR && err != ESTALE && err != ENODEV && err != ETIMEDOUT) {
            report(reportFd, 'E', err);
            _exit(127);
        }
    }
    /* As execvp: a candidate that was there but not executable wins over
    ** the ones that were missing. */
    report(reportFd, 'E', denied ? EACCES : err);
    _exit(127);
}

static intptr_t spawnBeside(bool detach, const char *path, const char *const *argv, const char *const *envp,
                            bool search)
{
    std::vector<std::string> paths;
    std::vector<const char *> pathPtrs;
    candidates(path, search, paths);
    for (const std::string &p : paths)
        pathPtrs.push_back(p.c_str());
    char *const *args = const_cast<char *const *>(argv);
    char *const *env = envp ? const_cast<char *const *>(envp) : environ;

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    platFd readEnd(fds[0]), writeEnd(fds[1]); /* the children leave by _exit or exec, never through these */
    pid_t mid = fork();
    if (mid < 0)
        return -1;
    if (mid == 0) {
        readEnd.reset();
        if (detach) {
            setsid();
            int nul = open("/dev/null", O_RDWR);
            if (nul >= 0) {
                dup2(nul, 0);
                dup2(nul, 1);
                dup2(nul, 2);
                if (nul > 2)
                    close(nul);
            }
        }
        pid_t child = fork();
        if (child < 0) {
            report(fds[1], 'E', errno);
            _exit(127);
        }
        if (child == 0)
            execCandidates(pathPtrs, args, env, fds[1]);
        report(fds[1], 'P', (int32_t)child);
        _exit(0);
    }
    writeEnd.reset();
    int status;
    while (waitpid(mid, &status, 0) < 0 && errno == EINTR) {
    }
    pid_t pid = -1;
    int err = 0;
    Report r;
    for (;;) {
        ssize_t n = read(fds[0], &r, sizeof r);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != (ssize_t)sizeof r)
            break;
        if (r.tag == 'P')
            pid = r.value;
        else if (r.tag == 'E')
            err = r.value;
    }
    readEnd.reset();
    if (err != 0 || pid <= 0) {
        errno = err ? err : ECHILD;
        return -1;
    }
    return pid;
}

intptr_t platSpawn(int mode, const char *path, const char *const *argv, const char *const *envp, bool search)
{
    if (mode < PLAT_P_WAIT || mode > PLAT_P_DETACH) {
        errno = EINVAL;
        return -1;
    }
    if (!validArgs(path, argv))
        return -1;
    switch (mode) {
    case PLAT_P_WAIT: return spawnAndWait(path, argv, envp, search);
    case PLAT_P_OVERLAY: return platExec(path, argv, envp, search);
    default: return spawnBeside(mode == PLAT_P_DETACH, path, argv, envp, search);
    }
}
