/*
 * Checks a value made of a number, a short name and a version: reading it from text, writing it as
 * narrow and wide text, comparing two values and changing the sign of the number. The tests build
 * their values with make, which goes through the setters, and look at results through the
 * accessors. The fixture sets up the character sets once for the whole suite, because names cross
 * between UTF-8 and UTF-16.
 */
#include "modelfile/vizrev.h"

#include <gtest/gtest.h>

#include <string>

#include "basictk/i18n/qmoi18nsetup.h"
#include "coretools/ctwcfun/vyrwstr.h"

namespace {

// Zeroes the value before the setters run, so nothing from the stack remains in it. A name longer
// than 31 characters is cut on the way in.
VYR_REVVER make(int number, const char16_t *name, int version)
{
    VYR_REVVER v;
    revver_zero(&v);
    revver_set_number(&v, number);
    revver_set_name(&v, name);
    revver_set_version(&v, version);
    return v;
}

// Wraps the pointer in a string so that EXPECT_EQ compares the characters, not the addresses.
std::u16string w(const wchar16 *s) { return std::u16string(s); }

/* Narrow names are UTF-8 once the character sets are set up. */
class VizRev : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(qmoi18nSetup(), E_OK); }
    static void TearDownTestSuite() { qmoi18nCleanup(); }
};

TEST_F(VizRev, ReadsTexts)
{
    // A text that fails to parse must return 0 and leave all three fields at 99, "old" and 98. In
    // "R1.5!12.3" the dot before the "!" belongs to the name, which gives name R1.5, number 12,
    // version 3.
    struct Case {
        const char *text;
        int ok;
        int number;
        const char16_t *name;
        int version;
    } cases[] = {
        {"A!3.2", 1, 3, u"A", 2},
        {"7.1", 1, 7, u"", 1},
        {"B.4", 1, 99, u"B", 4}, /* the number stays as it was */
        {"R1.5!12.3", 1, 12, u"R1.5", 3},
        {"\xc3\x84nd!2.0", 1, 2, u"\u00c4nd", 0},
        {"A!3", 0, 99, u"old", 98}, /* no "." */
        {"", 0, 99, u"old", 98},
        {"A!x.2", 0, 99, u"old", 98},
        {"A!3.x", 0, 99, u"old", 98},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345!1.1", 0, 99, u"old", 98}, /* 31 characters is the limit */
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234!1.1", 1, 1, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234", 1},
    };
    for (const Case &c : cases) {
        VYR_REVVER v = make(99, u"old", 98);
        EXPECT_EQ(revver_from_text(c.text, &v), c.ok) << c.text;
        EXPECT_EQ(revver_number(&v), c.number) << c.text;
        EXPECT_EQ(w(revver_name(&v)), std::u16string(c.name)) << c.text;
        EXPECT_EQ(revver_version(&v), c.version) << c.text;
    }
    VYR_REVVER v = make(5, u"Z", 1);
    // This call takes the value first and a text without a version. "9" sets the number and clears
    // the name Z.
    EXPECT_EQ(rev_from_text(&v, "9"), 1);
    EXPECT_EQ(revver_number(&v), 9);
    EXPECT_EQ(w(revver_name(&v)), u"");
}

TEST_F(VizRev, WritesTexts)
{
    char out[VYR_REVVER_TEXT_SIZE];
    wchar16 wout[VYR_REVVER_TEXT_SIZE];
    VYR_REVVER a = make(3, u"A", 2);
    EXPECT_STREQ(revver_to_text(out, &a), "A!3.2");
    EXPECT_STREQ(rev_to_text(&a, out), "A!3");
    // The narrow form keeps number and name, "A!3.2". The wide form drops the number when there is
    // a name and falls back on it when the name is empty, as "-7.1" shows below.
    EXPECT_EQ(w(revver_to_wtext(wout, &a)), u"A.2");
    EXPECT_EQ(w(revver_rev_wtext(&a)), u"A");
    EXPECT_EQ(w(revver_version_wtext(&a)), u"2");
    VYR_REVVER n = make(-7, u"", 1);
    EXPECT_STREQ(revver_to_text(out, &n), "-7.1");
    EXPECT_EQ(w(revver_to_wtext(wout, &n)), u"-7.1");
    EXPECT_EQ(w(revver_rev_wtext(&n)), u"-7");
    // Written as a subtraction because 2147483648 does not fit in a 32-bit int.
    EXPECT_STREQ(ver_to_text(-2147483647 - 1, out), "-2147483648");

    /* A written text reads back as the same value. */
    VYR_REVVER back;
    revver_zero(&back);
    ASSERT_EQ(revver_from_text(revver_to_text(out, &a), &back), 1);
    EXPECT_EQ(revver_compare(&a, &back), 0);
    EXPECT_EQ(w(revver_name(&back)), u"A");
}

TEST_F(VizRev, NamesAreCut)
{
    VYR_REVVER v = make(0, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0);
    // The setter cuts the 36 characters to 31, ending at "4", where the parser refuses a name that
    // is too long.
    EXPECT_EQ(vyr_wstrlen(revver_name(&v)), 31);
    revver_set_name_narrow(&v, "x\xc3\xa9");
    EXPECT_EQ(w(revver_name(&v)), u"x\u00e9");
}

TEST_F(VizRev, Order)
{
    struct Case {
        VYR_REVVER a, b;
        int want;
    } cases[] = {
        {make(3, u"A", 1), make(2, u"A", 5), -1}, /* same name: versions decide */
        {make(3, u"A", 5), make(2, u"A", 1), 1},
        {make(3, u"A", 1), make(2, u"B", 5), 1}, /* names differ: numbers decide */
        {make(3, u"", 1), make(2, u"", 5), 1},
        {make(3, u"", 1), make(3, u"", 5), -1}, /* equal numbers: versions decide */
        {make(3, u"A", 2), make(3, u"A", 2), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(revver_compare(&c.a, &c.b), c.want);
        // Swapping the operands must flip the sign of the result.
        EXPECT_EQ(revver_compare(&c.b, &c.a), -c.want);
    }
}

TEST_F(VizRev, SignAndZero)
{
    VYR_REVVER v = make(4, u"A", 1);
    revver_make_negative(&v);
    EXPECT_EQ(revver_number(&v), -4);
    EXPECT_TRUE(revver_is_negative(&v));
    revver_make_negative(&v);
    EXPECT_EQ(revver_number(&v), -4);
    revver_make_positive(&v);
    EXPECT_TRUE(revver_is_positive(&v));
    // The smallest int has no positive counterpart, so it stays negative.
    VYR_REVVER min = make(-2147483647 - 1, u"", 0);
    revver_make_positive(&min);
    EXPECT_TRUE(revver_is_negative(&min));
    VYR_REVVER z;
    // The assignment inside the argument first fills z with 4, "A" and 1, so the parse has to
    // replace all three fields for z to count as empty.
    ASSERT_EQ(revver_from_text("0.0", &(z = v)), 1);
    EXPECT_TRUE(revver_is_empty(&z));
    revver_copy(&z, &v);
    EXPECT_FALSE(revver_is_empty(&z));
    revver_zero(&z);
    EXPECT_TRUE(revver_is_empty(&z));
    int32_t count = 2;
    EXPECT_EQ(count_one(&count), 0);
    EXPECT_EQ(count, 3);
}

} // namespace
