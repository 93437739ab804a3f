/*
** Shared by the logging benchmarks: one scratch directory per run, removed
** at exit, and the time stamp the reference loops write in front of a line
** (the same text the logging's default columns give).
*/
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

inline std::string &logBenchDirName()
{
    static std::string dir;
    return dir;
}

inline void logBenchRemoveDir()
{
    std::string cmd = "rm -rf '" + logBenchDirName() + "'";
    if (system(cmd.c_str()) != 0)
        fprintf(stderr, "cannot remove %s\n", logBenchDirName().c_str());
}

/* Made on first use under TMPDIR (else /tmp); empty when it cannot be. */
inline std::string logBenchDir()
{
    std::string &dir = logBenchDirName();
    if (dir.empty()) {
        const char *tmp = getenv("TMPDIR");
        std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrlogbench.XXXXXX";
        if (mkdtemp(base.data())) {
            dir = base;
            atexit(logBenchRemoveDir);
        }
    }
    return dir;
}

/* "YYYY-MM-DDTHH:MM:SS" of now in UTC into stamp; the milliseconds. */
inline int logBenchStamp(char (&stamp)[64])
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm b;
    gmtime_r(&now.tv_sec, &b);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &b);
    return (int)(now.tv_nsec / 1000000);
}
