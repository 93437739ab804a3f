/*
** Helpers of the logging tests: an injected logging clock, and the lines of
** a log file.
*/
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "basictk/baselib/logging/qmologimpl.h"

/* While alive, the logging clock answers the time it is set to. */
class LogTestClock {
public:
    LogTestClock(int64_t sec, int ms) : m_clock(qmoLogClock)
    {
        Set(sec, ms);
        qmoLogClock = now;
    }
    ~LogTestClock() { qmoLogClock = m_clock; }
    static void Set(int64_t sec, int ms)
    {
        s_sec = sec;
        s_ms = ms;
    }

private:
    static void now(qmoLogTime *t)
    {
        t->sec = s_sec;
        t->ms = s_ms;
    }
    static inline int64_t s_sec = 0;
    static inline int s_ms = 0;
    void (*m_clock)(qmoLogTime *);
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
