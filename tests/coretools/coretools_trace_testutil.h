/*
** Trace output captured for the core-services tests: the first use redirects
** trace output into a file of a scratch directory (the redirect stream stays
** open for the process), and each reader gets what was written since it last
** looked.
*/
#pragma once

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "tests/support/vyrtestdir.h"

namespace coretest {

class TraceCapture {
public:
    TraceCapture() : offset_(fileText().size()) {}
    /* Text written since the capture began or was last read; the text
    ** mode's carriage returns are dropped. */
    std::string take()
    {
        std::string all = fileText();
        std::string text = all.substr(offset_ < all.size() ? offset_ : all.size());
        offset_ = all.size();
        std::string out;
        for (char c : text)
            if (c != '\r')
                out += c;
        return out;
    }
    static std::string path()
    {
        static VyrTestDir dir;
        static const std::string file = [] {
            std::string p = dir / "std.out";
            trace_set_stdout_file(p.c_str());
            trace_set_stderr_file((dir / "std.err").c_str());
            return p;
        }();
        return file;
    }

private:
    static std::string fileText()
    {
        std::string text;
        if (FILE *f = fopen(path().c_str(), "rb")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                text.append(buf, n);
            fclose(f);
        }
        return text;
    }
    size_t offset_;
};

/* Reports on, serious errors going on, run mode 1; the capture starts at
** each test. */
class ReportsOnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TraceCapture::path();
        capture = TraceCapture();
        dbg_enable_reporters(1);
        dbg_set_crash_on_error(0);
        set_run_mode(1);
    }
    void TearDown() override
    {
        set_run_mode(0);
        dbg_enable_reporters(0);
    }
    TraceCapture capture;
};

} // namespace coretest
