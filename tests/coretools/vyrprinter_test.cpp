/*
 * Checks that the printer calls fail in a defined way without a spooler, and that closing still
 * succeeds after a failed open.
 */
#include "coretools/vyrprinter.h"

#include <gtest/gtest.h>

#include "platform/platerror.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

class Printer : public coretest::ReportsOnTest {};

/* Without a print spooler no printer is configured or opens. */
TEST_F(Printer, NoSpooler)
{
    vyr_printer_name def;
    // Name and handle start with junk, so the checks prove that the failing calls clear them.
    def.name[0] = 'x';
    EXPECT_EQ(default_printer_name(&def), 0);
    EXPECT_EQ(def.name[0], '\0');

    vyr_printer p{(void *)1};
    SetLastError(0);
    EXPECT_EQ(WIN32_open_printer("LASER", "doc", &p), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    EXPECT_EQ(p.handle, nullptr);
    EXPECT_EQ(WIN32_write_printer(&p, "abc", 3), -1);
    EXPECT_NE(capture.take().find("Attempt to print w/o opening ptr"), std::string::npos);
    EXPECT_EQ(WIN32_close_printer(&p), 1);
}

} // namespace
