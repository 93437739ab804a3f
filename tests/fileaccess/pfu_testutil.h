/*
** Helpers of the portable file unit's tests: whole-file reads and writes
** with exact bytes, and the fatal-level reports gathered in a log file.
*/
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "coretools/vyrtrace.h"
#include "tests/support/vyrtestdir.h"

namespace pfutest {

inline std::string readBytes(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        fclose(f);
    }
    return text;
}

inline void writeBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

/* The levelled reports while it lives go to a log of its own; take()
** answers what was written since the last look. */
class ReportLog {
public:
    ReportLog() : path_(dir_ / "err.log")
    {
        err_set_log_file(path_.c_str());
        previous_ = err_set_output(1);
    }
    ~ReportLog()
    {
        err_set_output(previous_);
        err_set_log_file("");
    }
    std::string take()
    {
        std::string all = readBytes(path_);
        std::string text = all.size() > seen_ ? all.substr(seen_) : "";
        seen_ = all.size();
        return text;
    }

private:
    VyrTestDir dir_;
    std::string path_;
    size_t seen_ = 0;
    int previous_ = 0;
};

} // namespace pfutest
