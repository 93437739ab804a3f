/*
** Helpers of the logging tests: an injected clock in the runtime's time
** slots, and the lines of a log file.
*/
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

/* While alive, the runtime's time and ftime answer the time it is set to. */
class LogTestClock {
public:
    LogTestClock(int64_t sec, int ms) : m_time(qmoDispatch.qmo_time), m_ftime(qmoDispatch.qmo_ftime)
    {
        Set(sec, ms);
        qmoDispatch.qmo_time = now;
        qmoDispatch.qmo_ftime = nowExact;
    }
    ~LogTestClock()
    {
        qmoDispatch.qmo_time = m_time;
        qmoDispatch.qmo_ftime = m_ftime;
    }
    static void Set(int64_t sec, int ms)
    {
        s_sec = sec;
        s_ms = ms;
    }

private:
    static int64_t now(int64_t *t)
    {
        if (t)
            *t = s_sec;
        return s_sec;
    }
    static int nowExact(qmo_timeb_t *tb)
    {
        tb->time = s_sec;
        tb->millitm = (uint16_t)s_ms;
        tb->timezone = 0;
        tb->dstflag = 0;
        return 0;
    }
    static inline int64_t s_sec = 0;
    static inline int s_ms = 0;
    int64_t (*m_time)(int64_t *);
    int (*m_ftime)(qmo_timeb_t *);
};

/* The file's lines without their line feeds; none when it cannot be read. */
inline std::vector<std::string> logTestLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

/* The whole file; empty when it cannot be read. */
inline std::string logTestText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* 2009-06-30 14:05:09 UTC. */
constexpr int64_t kLogTestTime = 1246370709;
