/*
 * Checks that the regression key is given out when a regression mode is active and withheld
 * otherwise, and that its text is built from the working directory. Both tests set the run mode
 * themselves and rely on the fixture to undo it afterwards.
 */
#include "fileaccess/pfaregtest.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "coretools/vyrrunmode.h"

namespace {

class RegressionKey : public ::testing::Test {
protected:
    // Runs after a failed ASSERT_ as well, which leaves the test body before its own clean-up.
    void TearDown() override
    {
        run_mode_remove_active(-151);
        set_run_mode(0);
    }
};

TEST_F(RegressionKey, ActiveInRegressionModesAndWithMinus151)
{
    struct Case {
        int mode;
        bool extra;
        int active;
    } cases[] = {{0, false, 0},    {9029, false, 1}, {9129, false, 1}, {9229, false, 1},
                 {9329, false, 1}, {9028, false, 0}, {0, true, 1},     {151, false, 0}};
    for (const Case &c : cases) {
        set_run_mode(c.mode);
        if (c.extra)
            run_mode_add_active(-151);
        EXPECT_EQ(regression_mode_active(), c.active) << c.mode << " " << c.extra;
        const char *stored = "untouched";
        const char *key = regtest_key_name(&stored);
        if (c.active) {
            ASSERT_NE(key, nullptr);
            EXPECT_EQ(stored, key);
        } else {
            EXPECT_EQ(key, nullptr);
            EXPECT_STREQ(stored, "untouched");
        }
        run_mode_remove_active(-151);
    }
}

TEST_F(RegressionKey, LastThirtyTwoCharactersOfTheDirectoryWithoutSeparators)
{
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string full = std::string(cwd) + "/";
    std::string tail = full.size() > 32 ? full.substr(full.size() - 32) : full;
    for (char &c : tail)
        if (c == '/')
            c = ' ';
    set_run_mode(9029);
    const char *key = regtest_key_name(nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key), "regtest\\" + tail);
    /* Kept: the same text later, whatever the directory does. */
    EXPECT_EQ(regtest_key_name(nullptr), key);
}

} // namespace
