/*
** Reports of the model metadata store read back in the tests.
*/
#pragma once

#include <cstdio>
#include <string>

#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace mdtest {

class Reports : public coretest::ReportsOnTest {
protected:
    std::string take() { return capture.take(); }
    static std::string info(const std::string &name, const std::string &message)
    {
        return name + ":  " + message + " (INFO MESSAGE)\n";
    }
    static std::string crash(const std::string &name, const std::string &message)
    {
        return name + ":  " + message + "\ndbg_err_crash() -- continuing from serious error (ORDER_DEBUG).\n";
    }
};

/* What fn reports through the levelled reporters, as lines. */
template <class Fn> inline std::string reported(Fn fn)
{
    VyrTestDir dir;
    const std::string log = dir / "err.log";
    const int output = err_set_output(1);
    err_set_log_file(log.c_str());
    fn();
    err_set_log_file("");
    err_set_output(output);
    std::string text;
    if (FILE *f = fopen(log.c_str(), "rb")) {
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            for (size_t i = 0; i < n; i++)
                if (buf[i] != '\r')
                    text += buf[i];
        fclose(f);
    }
    /* A text-mode log: a byte-order mark, then lines. */
    return text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
}

} // namespace mdtest
