/*
** Release and date-code names: the date-code table row by row, the date-code
** normalisation of stamps of every length, release and machine-type lookups
** and the "ALT_VMT" override.
*/
#include "coretools/vyrrelease.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "coretools/vyrrelease_stamp.h"

namespace {

// Makes a null result comparable and printable, since a std::string must not be built from a null
// pointer.
std::string orNull(const char *s) { return s ? s : "(null)"; }

/* The released rows; every other listed code is unreleased. */
struct Released {
    // Seven digits: four for the year, two for the week and one more, so 2010280 is week 28 of
    // 2010.
    int datecode;
    const char *build;
};
// Build names repeat: F000 stands at 2009280, 2009210 and 2007450. A build name alone therefore
// does not identify a date code.
const Released kReleased[] = {
    {2010280, "M060"}, {2010180, "M050"}, {2010100, "M040"}, {2010020, "M030"}, {2009440, "M020"}, {2009360, "M010"},
    {2009280, "F000"}, {2009210, "F000"}, {2008380, "C000"}, {2008020, "M010"}, {2007450, "F000"}, {2007330, "C010"},
    {2007170, "C000"}, {2005320, "C010"}, {2005170, "C000"}, {2005090, "B000"},
};
const int kUnreleased[] = {
    2009190, 2009170, 2009150, 2009130, 2009110, 2009090, 2009070, 2009050, 2009030, 2009010, 2008500, 2008480,
    2008460, 2008440, 2008360, 2008340, 2008320, 2008300, 2008280, 2008260, 2008240, 2008220, 2008200, 2008180,
    2008160, 2008140, 2008120, 2008100, 2008080, 2008060, 2008040, 2007420, 2007400, 2007380, 2007360, 2007310,
    2007290, 2007270, 2007240, 2007220, 2007150, 2007120, 2007100, 2007080, 2007060, 2007040, 2007020, 2007000,
    2006500, 2006480, 2006460, 2006440, 2006410, 2006390, 2006370, 2006340, 2006320, 2006300, 2006270, 2006260,
    2006240, 2006220, 2006190, 2006170, 2006150, 2006130, 2006110, 2006090, 2006070, 2006050, 2005510, 2005490,
    2005470, 2005450, 2005430, 2005410, 2005390, 2005370, 2005300, 2005280, 2005260, 2005240, 2005220, 2005200,
    2005150, 2005130, 2005070, 2005040, 2005020, 2004510, 2004490, 2004460, 2004440, 2004420, 2004400, 2004380,
    2004350, 2004330, 2004310, 2004290, 2004270, 2004250, 2004230, 2004210, 2004190, -100000,
};

TEST(ReleaseNames, EveryDateCodeRowGivesItsOwnBuild)
{
    // 16 released and 106 unreleased codes. The sum guards the two lists above against a lost or
    // doubled entry, so it changes with them.
    EXPECT_EQ(sizeof kReleased / sizeof kReleased[0] + sizeof kUnreleased / sizeof kUnreleased[0], 122u);
    for (const Released &r : kReleased)
        EXPECT_STREQ(vyr_build_of_datecode(r.datecode), r.build) << r.datecode;
    for (int d : kUnreleased)
        EXPECT_STREQ(vyr_build_of_datecode(d), "Unreleased") << d;
}

TEST(ReleaseNames, DateCodesBetweenRowsTakeTheNewerNeighbour)
{
    // A code between two rows takes the row above it: 2010179 lies between 2010100 and 2010180 and
    // gives M050, the build of 2010180. Beyond the ends the nearest row counts, so 2099999 gives
    // M060 and anything below -100000 is "Unreleased".
    struct Case {
        int datecode;
        const char *build;
    } cases[] = {
        {2099999, "M060"},       {2010281, "M060"},           {2010200, "M060"}, {2010181, "M060"},
        {2010179, "M050"},       {2008400, "Unreleased"},     {2008379, "C000"}, {2005089, "B000"},
        {-100001, "Unreleased"}, {-2147483647, "Unreleased"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(vyr_build_of_datecode(c.datecode), c.build) << c.datecode;

    // Null and empty text give the same build as 2010280, the code in the stamp.
    EXPECT_STREQ(vyr_build_of_datecode_text(nullptr), "M060");
    EXPECT_STREQ(vyr_build_of_datecode_text(""), "M060");
    EXPECT_STREQ(vyr_build_of_datecode_text("2010180"), "M050");
    EXPECT_STREQ(vyr_build_of_datecode_text("2008380"), "C000");
}

class StampedDateCode : public ::testing::Test {
protected:
    // Normalising rewrites the global stamp in place, so all its bytes are saved and put back.
    // Otherwise later tests would see the last case's code.
    void SetUp() override { memcpy(saved, vyr_datecode_stamp, sizeof saved); }
    void TearDown() override { memcpy(vyr_datecode_stamp, saved, sizeof saved); }
    static void stamp(const char *text)
    {
        // Clearing the whole text area first keeps the tail of a longer earlier code from staying
        // behind the new one.
        memset(vyr_datecode_stamp + VYR_STAMP_TEXT_OFFSET, 0, VYR_STAMP_SIZE - VYR_STAMP_TEXT_OFFSET);
        strcpy(vyr_datecode_stamp + VYR_STAMP_TEXT_OFFSET, text);
    }
    char saved[VYR_STAMP_SIZE];
};

TEST_F(StampedDateCode, NormalisedByLength)
{
    // The text follows a four-character marker, which normalising must leave alone.
    EXPECT_EQ(std::string(vyr_datecode_stamp, VYR_STAMP_TEXT_OFFSET), "$#1#");
    EXPECT_STREQ(vyr_datecode_text(), "2010280");
    EXPECT_STREQ(vyr_version_datecode_text(), "3102010280");

    // Four or five digits start with a two-digit year, where 85 to 99 mean 1985 to 1999 and lower
    // values 2000 to 2084. Six digits have the full year. A missing last digit becomes 0, so
    // "8453" gives 2084530, while "20105" is year 20, week 10, digit 5. Years outside 1985 to 2084
    // and weeks above 53 are invalid: "208501" fails on the year and "0954" on the week. Seven
    // digits pass the same week check; other lengths are invalid.
    struct Case {
        const char *stamp, *text;
    } cases[] = {
        {"2010280", "2010280"},  {"0952", "2009520"},     {"09521", "2009521"},   {"200952", "2009520"},
        {"8501", "1985010"},     {"8453", "2084530"},     {"84539", "2084539"},   {"198500", "1985000"},
        {"208453", "2084530"},   {"208501", "INVALID"},   {"198453", "INVALID"},  {"0954", "INVALID"},
        {"20105", "2020105"},    {"09549", "INVALID"},    {"2010540", "INVALID"}, {"123", "INVALID"},
        {"12345678", "INVALID"}, {"-2010280", "INVALID"}, {"", "INVALID"},
    };
    for (const Case &c : cases) {
        stamp(c.stamp);
        EXPECT_STREQ(vyr_datecode_text(), c.text) << c.stamp;
        /* A valid code is rewritten in place; an invalid one is left alone. */
        const char *expect = strcmp(c.text, "INVALID") == 0 ? c.stamp : c.text;
        EXPECT_STREQ(vyr_datecode_stamp + VYR_STAMP_TEXT_OFFSET, expect) << c.stamp;
    }
    stamp("0952");
    EXPECT_STREQ(vyr_version_datecode_text(), "3102009520");
    stamp("1");
    // The prefix "310" is put in front even when the code is invalid.
    EXPECT_STREQ(vyr_version_datecode_text(), "310INVALID");
}

TEST_F(StampedDateCode, UnterminatedStampIsInvalid)
{
    // Digits fill the area up to its last byte with no terminator, so the length has to be
    // measured within the array and not by searching for a zero.
    memset(vyr_datecode_stamp + VYR_STAMP_TEXT_OFFSET, '1', VYR_STAMP_SIZE - VYR_STAMP_TEXT_OFFSET);
    EXPECT_STREQ(vyr_datecode_text(), "INVALID");
}

TEST(ReleaseNames, VersionAndReleaseLookups)
{
    EXPECT_STREQ(vyr_version_text(), "Version L-03-40");
    EXPECT_STREQ(vyr_version_name(), "L-03-40");
    EXPECT_STREQ(vyr_version_name_copy(), "L-03-40");
    // Pointers are compared here, not texts: both calls return the same buffer, so a caller does
    // not get a copy of its own.
    EXPECT_EQ(vyr_version_name_copy(), vyr_version_name_copy());
    EXPECT_STREQ(vyr_current_release_internal(), "29");

    // An unknown name, an empty one and null all answer 0. The text of row 0 also stands in row
    // 22, and looking it up gives 22, so 0 can be read as "not found". Case is ignored.
    struct ByName {
        const char *name;
        int index;
    } names[] = {
        {"12", 12},
        {"1", 1},
        {"29", 29},
        {"21", 21},
        {"30", 0},
        {"0", 0},
        {"no such release", 0},
        {"", 0},
        {"illegal EXTERNAL version", 22},
        {nullptr, 0},
    };
    for (const ByName &n : names)
        EXPECT_EQ(vyr_release_index_by_name(n.name), n.index) << orNull(n.name);

    // Valid indices run from 0 to 29. Outside them the answer is null, not the "illegal" text.
    struct ByIndex {
        int index;
        const char *name;
    } indices[] = {
        {0, "Illegal External Version"},
        {1, "1"},
        {20, "20"},
        {21, "21"},
        {22, "Illegal External Version"},
        {29, "29"},
        {30, nullptr},
        {-1, nullptr},
        {1000, nullptr},
    };
    for (const ByIndex &i : indices)
        EXPECT_EQ(orNull(vyr_release_name(i.index)), orNull(i.name)) << i.index;

    for (int w : {-1, 0, 1, 53, 54, 100})
        EXPECT_EQ(vyr_week_is_valid(w), w >= 0 && w <= 53 ? 1 : 0) << w;
}

TEST(ReleaseNames, MachineTypesAndTheirOverride)
{
    // A value set from outside would replace the names in the table below, so the test stops here.
    ASSERT_EQ(getenv("ALT_VMT"), nullptr);
    struct Case {
        int number;
        const char *name;
    } cases[] = {
        {1, "vax"},         {2, ""},
        {3, "sun386"},      {4, "nec"},
        {5, "apollo"},      {6, ""},
        {7, "decstation"},  {8, "hp300"},
        {9, "ibm_ps2"},     {10, "ibm_rt"},
        {11, "tek"},        {12, "hp800"},
        {13, "mitsubishi"}, {14, "ibm_rs6000"},
        {15, ""},           {16, "dg"},
        {17, "i486"},       {18, "sun3"},
        {19, "sun4"},       {20, ""},
        {21, "nec_risc"},   {22, "mips_risc"},
        {23, ""},           {24, "alpha_unix"},
        {25, "m88k"},       {26, "alpha_vms"},
        {27, "alpha_nt"},   {28, "r4000_nt"},
        {29, "i486_nt"},    {30, "hitachi"},
        {31, ""},           {32, "power_nt"},
        {33, "nec_mips"},   {34, "i486_linux"},
        {35, "ia64_nt"},    {36, "x86e_win64"},
        {37, ""},           {0, ""},
        {-1, ""},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(vyr_machine_type_name(c.number), c.name) << c.number;

    setenv("ALT_VMT", "local_dirs", 1);
    // The override applies before the number is looked at: 2 has no name and 99 lies outside the
    // listed numbers, yet both give the variable's text.
    for (int n : {29, 2, 99})
        EXPECT_STREQ(vyr_machine_type_name(n), "local_dirs") << n;
    // A variable that is set but empty still overrides. What counts is whether it exists, not
    // whether it has text.
    setenv("ALT_VMT", "", 1);
    EXPECT_STREQ(vyr_machine_type_name(29), "");
    // Removing the variable brings the table back and keeps the override from reaching later
    // tests.
    unsetenv("ALT_VMT");
    EXPECT_STREQ(vyr_machine_type_name(29), "i486_nt");
}

} // namespace
