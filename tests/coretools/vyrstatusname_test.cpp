// Names of the core's E_ codes and of the toolkit's status codes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "coretools/vyrstatusname.h"

namespace {

const char kUnknown[] = "Unknown error macro.";

/* The codes from -2 to 390 without a name, and 2048 beyond them. */
std::set<int> namedECodes()
{
    // Both ends of a pair belong to the gap. The pairs cover 61 of the 393 codes from -2 to 390,
    // which leaves 332, and 2048 makes 333.
    const int gaps[][2] = {{164, 164}, {166, 169}, {191, 199}, {300, 300}, {304, 304}, {306, 309},
                           {313, 313}, {315, 319}, {323, 323}, {325, 333}, {340, 341}, {344, 344},
                           {346, 347}, {350, 350}, {356, 365}, {368, 371}, {384, 387}, {389, 389}};
    std::set<int> codes;
    for (int c = -2; c <= 390; c++)
        codes.insert(c);
    for (const auto &g : gaps)
        for (int c = g[0]; c <= g[1]; c++)
            codes.erase(c);
    codes.insert(2048);
    return codes;
}

// Searching backwards from position 0 compares at the start alone, so a prefix further inside the
// text does not match.
bool startsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

} // namespace

TEST(EStatusName, SpotChecks)
{
    // Besides a few known names, the cases try both sides of the edges: -3 and -2, 163 to 165, 390
    // and 391, and the neighbours of 2048.
    const struct {
        int code;
        const char *name;
    } cases[] = {
        {0, "E_NO_ERROR"},     {-1, "E_NOT_EXIST"},      {-2, "E_BAD_IDX_FLAG"},  {26, "QVL_E_ABORT"},
        {2048, "W_BAD_PARAM"}, {163, "E_NOT_DISPLAYED"}, {165, "E_NOT_IN_SCOPE"}, {355, "QVL_E_WINDOWS_REG_ERROR"},
        {390, "E_BAD_UNITS"},  {164, kUnknown},          {391, kUnknown},         {-3, kUnknown},
        {2047, kUnknown},      {2049, kUnknown}};
    for (const auto &c : cases)
        EXPECT_STREQ(e_status_name(c.code), c.name) << c.code;
}

TEST(EStatusName, ExactlyTheListedCodesAreNamedWithTheirPrefix)
{
    const std::set<int> expected = namedECodes();
    EXPECT_EQ(expected.size(), 333u);
    std::set<int> named;
    std::set<std::string> names;
    // The range goes well past both ends of the table, so a name given to a code outside it would
    // be noticed too.
    for (int code = -100; code <= 2100; code++) {
        const char *name = e_status_name(code);
        ASSERT_NE(name, nullptr) << code;
        if (std::string(name) == kUnknown)
            continue;
        named.insert(code);
        names.insert(name);
        EXPECT_TRUE(startsWith(name, "E_") || startsWith(name, "QVL_E_") || startsWith(name, "W_")) << name;
    }
    EXPECT_EQ(named, expected);
    // There are as many different names as named codes, so no two codes share a name.
    EXPECT_EQ(names.size(), 333u) << "every name once";

    int count = 0;
    const vyr_status_row *rows = e_status_rows(&count);
    ASSERT_EQ(count, 333);
    // Strictly rising codes also rule out a code that is listed twice.
    for (int i = 1; i < count; i++)
        EXPECT_LT(rows[i - 1].code, rows[i].code) << rows[i].name;
}

TEST(TkStatusName, SpotChecksAndGaps)
{
    // A toolkit code without a name gives an empty string, not the text that e_status_name
    // returns. The cases include the codes just outside the named ranges: 1, -40, -66, -92 and
    // -99.
    const struct {
        int code;
        const char *name;
    } cases[] = {{0, "VYR_TK_NO_ERROR"},
                 {-1, "VYR_TK_GENERAL_ERROR"},
                 {-24, "VYR_TK_CANT_OPEN"},
                 {-39, "VYR_TK_E_IN_USE"},
                 {-41, "VYR_TK_BSPL_UNSUITABLE_DEGREE"},
                 {-65, "VYR_TK_OUT_OF_RANGE"},
                 {-93, "VYR_TK_APP_XS_CALLBACKS"},
                 {-98, "VYR_TK_APP_NEW_VERSION"},
                 {-40, ""},
                 {-66, ""},
                 {-92, ""},
                 {-99, ""},
                 {1, ""}};
    for (const auto &c : cases)
        EXPECT_STREQ(vyr_tk_status_name(c.code), c.name) << c.code;
}

TEST(TkStatusName, NamedCodesRunFromZeroDownWithTheirPrefix)
{
    std::set<int> named;
    for (int code = -100; code <= 2100; code++) {
        // The string is built straight from the returned pointer, so unnamed codes must give an
        // empty string and not null.
        std::string name = vyr_tk_status_name(code);
        if (name.empty())
            continue;
        named.insert(code);
        EXPECT_TRUE(startsWith(name, "VYR_TK_")) << name;
    }
    std::set<int> expected;
    // Of the 99 codes from 0 down to -98, the code -40 and the 27 codes from -66 to -92 have no
    // name, which leaves 71.
    for (int c = 0; c >= -98; c--)
        if (c != -40 && (c > -66 || c < -92))
            expected.insert(c);
    EXPECT_EQ(named, expected);
    int count = 0;
    const vyr_status_row *rows = vyr_tk_status_rows(&count);
    EXPECT_EQ(count, (int)expected.size());
    // These rows run downwards from 0, the opposite order to the E_ table, so the comparison is
    // turned round.
    for (int i = 1; i < count; i++)
        EXPECT_GT(rows[i - 1].code, rows[i].code) << rows[i].name;
}
