/*
** Shared by the array helpers' tests: int xars to and from vectors, getmem
** copies of texts, and a fixture that lets reports through (serious errors
** continue and come out as "name:  message" lines, fatal reports reach a
** callback that records the reporting function's name).
*/
#pragma once

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace coretest {

inline int *intXar(const std::vector<int> &v)
{
    int *x = (int *)xar_alloc((int)v.size(), sizeof(int), 1);
    if (!v.empty())
        memcpy(x, v.data(), v.size() * sizeof(int));
    return x;
}
inline std::vector<int> ints(const int *x) { return std::vector<int>(x, x + xar_count(&x)); }

inline char *block(const char *text)
{
    char *b = (char *)getmem(strlen(text) + 1);
    strcpy(b, text);
    return b;
}

inline int continueAfterReport(const char *, const char *) { return 0; }

inline std::vector<std::string> fatalNames;
inline int recordFatal(const char *name)
{
    fatalNames.push_back(name);
    return 0;
}

/* Serious-error reports come out as "name:  message" lines; fatal reports
** as the names their callback receives. */
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coretest::TraceCapture::path();
        capture = coretest::TraceCapture();
        dbg_enable_reporters(1);
        set_run_mode(1);
        dbg_set_err_crash_veto(continueAfterReport);
        err_set_fatal_crash(1); /* the callback is asked, and declines */
        err_set_fatal_callback(recordFatal);
        fatalNames.clear();
    }
    void TearDown() override
    {
        dbg_enable_reporters(0);
        set_run_mode(0);
        dbg_set_err_crash_veto(nullptr);
        err_set_fatal_callback(nullptr);
        err_set_fatal_crash(0);
    }
    bool reported(const std::string &line) { return capture.take().find(line + "\n") != std::string::npos; }
    coretest::TraceCapture capture;
};

} // namespace coretest
