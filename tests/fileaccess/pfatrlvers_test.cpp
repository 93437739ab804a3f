/*
 * Checks the tests on the trail input version and a small set of file settings: an integer, names
 * and hooks. Both keep their values outside the tests, so the version state is reset after each
 * test and the settings are put back by hand.
 */
#include "fileaccess/pfatrlvers.h"

#include <gtest/gtest.h>
#include <string>

#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

class TrailVersions : public Reports {
protected:
    // Version 0 stands for none set, and checks are allowed again, so the next test starts from a
    // neutral state.
    void TearDown() override
    {
        set_trl_input_version(0);
        forbid_trl_version_checks(0);
        Reports::TearDown();
    }
};

TEST_F(TrailVersions, TestsAndForbiddenChecks)
{
    EXPECT_EQ(trl_has_input_version(), 0);
    EXPECT_EQ(trl_vers_is_less(100), 0) << "no version set";
    set_trl_input_version(42);
    EXPECT_EQ(trl_input_version(), 42);
    EXPECT_EQ(trl_has_input_version(), 1);
    EXPECT_EQ(trl_vers_is_less(43), 1);
    EXPECT_EQ(trl_vers_is_less(42), 0);
    // The lower bound is included and the upper one is not: 42 lies in 42 to 43 but not in 40 to
    // 42.
    EXPECT_EQ(trl_vers_ge_lt(42, 43), 1);
    EXPECT_EQ(trl_vers_ge_lt(40, 42), 0);
    EXPECT_EQ(trl_vers_in_range(1, 3, 3), 0);
    EXPECT_EQ(trl_vers_in_range(1, 3, 1), 1);
    EXPECT_EQ(take(), "");

    // Returns the previous setting, hence 0 here and 1 at the end.
    EXPECT_EQ(forbid_trl_version_checks(1), 0);
    EXPECT_EQ(trl_vers_is_less(43), 1) << "answers all the same";
    EXPECT_EQ(trl_vers_ge_lt(0, 50), 1);
    EXPECT_EQ(take(), crash("trl_vers_is_less", "caller should not be checking trail version") +
                          crash("trl_vers_ge_lt", "caller should not be checking trail version"));
    EXPECT_EQ(forbid_trl_version_checks(0), 1);
}

TEST(FileSettings, NamesHooksAndInteger)
{
    EXPECT_EQ(pfa_setting_int_set(7), 0);
    EXPECT_EQ(pfa_setting_int(), 7);
    pfa_setting_int_set(0);

    // 32 characters are the longest name accepted; 33 give 100.
    std::u16string longest(32, u'x');
    EXPECT_EQ(pfa_setting_name_set(0, longest.c_str()), 0);
    EXPECT_EQ(std::u16string(pfa_setting_name(0)), longest);
    EXPECT_EQ(pfa_setting_name_set(0, (longest + u"y").c_str()), 100);
    EXPECT_EQ(std::u16string(pfa_setting_name(0)), longest) << "a longer name changes nothing";
    EXPECT_EQ(pfa_setting_name_set(2, u"a"), 100);
    EXPECT_EQ(pfa_setting_name_set(0, nullptr), 0);
    EXPECT_EQ(pfa_setting_name(0)[0], 0);

    EXPECT_EQ(pfa_setting_hook_call(1, nullptr), 1) << "no hook";
    pfa_setting_hook hook = [](void *p) { return *(int *)p; };
    EXPECT_EQ(pfa_setting_hook_set(1, hook), nullptr);
    int seven = 7;
    EXPECT_EQ(pfa_setting_hook_call(1, &seven), 7);
    // Setting a hook returns the one it replaces, and null removes it.
    EXPECT_EQ(pfa_setting_hook_set(1, nullptr), hook);
    EXPECT_EQ(pfa_setting_hook_get(3), nullptr);
    EXPECT_EQ(pfa_setting_stub(), 1);
}

} // namespace
