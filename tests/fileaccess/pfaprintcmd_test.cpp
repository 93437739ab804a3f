/*
 * Tests how a print setting becomes a command format and how a finished command is run. A host
 * command is edited in the caller's buffer, "%S" becoming "%s", and goes to the shell when run. A
 * setting that begins with WINDOWS_PRINT_MANAGER, in capitals or not, names a printer instead,
 * which the format carries in capitals between exclamation marks.
 */
#include "fileaccess/pfaprintcmd.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

using namespace pfatest;

namespace {

class PrintCommands : public Reports {};

TEST_F(PrintCommands, FormatForms)
{
    const char *out = "?";
    char host[] = "lpr -P office %S";
    EXPECT_EQ(print_command_format(host, &out), 1);
    EXPECT_EQ(out, host) << "a host command is the caller's own text";
    EXPECT_STREQ(host, "lpr -P office %s");

    /* No printer is configured here: the default one cannot be found. */
    for (const char *text :
         {"WINDOWS_PRINT_MANAGER", "windows_print_manager DEFAULT", "WINDOWS_PRINT_MANAGER  default"}) {
        // The call may write to its text, so each literal is copied first.
        std::string copy = text;
        out = "?";
        EXPECT_EQ(print_command_format(copy.data(), &out), 0) << text;
        EXPECT_EQ(out, nullptr);
    }
    char named[] = "Windows_Print_Manager   laser2";
    ASSERT_EQ(print_command_format(named, &out), 1);
    EXPECT_STREQ(out, "WINDOWS_PRINT_MANAGER !LASER2! %s");
    EXPECT_EQ(print_command_format(nullptr, &out), 0);
}

TEST_F(PrintCommands, RunReachesShellOrFails)
{
    VyrTestDir dir;
    std::string marker = dir / "printed";
    EXPECT_EQ(print_command_run(("touch '" + marker + "'").c_str()), 1);
    struct stat st;
    EXPECT_EQ(stat(marker.c_str(), &st), 0) << "the host command ran through the shell";

    EXPECT_EQ(print_command_run("WINDOWS_PRINT_MANAGER !LASER2! /etc/hostname"), 0) << "no printer opens";
    // A printer name without both exclamation marks fails as well.
    EXPECT_EQ(print_command_run("WINDOWS_PRINT_MANAGER LASER2"), 0);
    EXPECT_EQ(print_command_run("WINDOWS_PRINT_MANAGER !LASER2"), 0);
    EXPECT_EQ(print_command_run(nullptr), 0);
}

} // namespace
