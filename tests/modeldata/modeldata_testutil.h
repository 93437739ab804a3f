/*
** Reports of the model metadata store read back in the tests.
*/
#pragma once

#include <string>

#include "tests/coretools/coretools_trace_testutil.h"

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

} // namespace mdtest
