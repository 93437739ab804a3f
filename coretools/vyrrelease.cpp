/*
** Release and date-code names (see vyrrelease.h).
*/
#include "coretools/vyrrelease.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "coretools/vyrrelease_stamp.h"

/* The stamps: a marker, then the value; the tail leaves room for the
** normalised date code and for a stamping tool's longer values. */
extern "C" {
// Writable, because vyr_datecode_text rewrites the value in place. The array's unused tail is
// zero-filled, which terminates the text.
char vyr_datecode_stamp[VYR_STAMP_SIZE] = "$#1#2010280";
char vyr_buildcode_stamp[VYR_STAMP_SIZE] = "$#2#M060";
char vyr_versiontext_stamp[VYR_STAMP_SIZE] = "$#3#Version L-03-40";
}

namespace {

/* The version name is the version text's last seven characters. */
constexpr size_t kVersionNameLength = 7;
/* Release 31.0, printed as ten times its number. */
constexpr double kReleaseNumber = 31.0;

// One date code and the build name it belongs to; vyr_build_of_datecode compares the code as a
// number.
struct DateRow {
    const char *datecode;
    const char *build;
};

/* Newest first; the last row catches every older code. */
const DateRow kDateRows[] = {
    {"2010280", "M060"},       {"2010180", "M050"},       {"2010100", "M040"},       {"2010020", "M030"},
    {"2009440", "M020"},       {"2009360", "M010"},       {"2009280", "F000"},       {"2009210", "F000"},
    {"2009190", "Unreleased"}, {"2009170", "Unreleased"}, {"2009150", "Unreleased"}, {"2009130", "Unreleased"},
    {"2009110", "Unreleased"}, {"2009090", "Unreleased"}, {"2009070", "Unreleased"}, {"2009050", "Unreleased"},
    {"2009030", "Unreleased"}, {"2009010", "Unreleased"}, {"2008500", "Unreleased"}, {"2008480", "Unreleased"},
    {"2008460", "Unreleased"}, {"2008440", "Unreleased"}, {"2008380", "C000"},       {"2008360", "Unreleased"},
    {"2008340", "Unreleased"}, {"2008320", "Unreleased"}, {"2008300", "Unreleased"}, {"2008280", "Unreleased"},
    {"2008260", "Unreleased"}, {"2008240", "Unreleased"}, {"2008220", "Unreleased"}, {"2008200", "Unreleased"},
    {"2008180", "Unreleased"}, {"2008160", "Unreleased"}, {"2008140", "Unreleased"}, {"2008120", "Unreleased"},
    {"2008100", "Unreleased"}, {"2008080", "Unreleased"}, {"2008060", "Unreleased"}, {"2008040", "Unreleased"},
    {"2008020", "M010"},       {"2007450", "F000"},       {"2007420", "Unreleased"}, {"2007400", "Unreleased"},
    {"2007380", "Unreleased"}, {"2007360", "Unreleased"}, {"2007330", "C010"},       {"2007310", "Unreleased"},
    {"2007290", "Unreleased"}, {"2007270", "Unreleased"}, {"2007240", "Unreleased"}, {"2007220", "Unreleased"},
    {"2007170", "C000"},       {"2007150", "Unreleased"}, {"2007120", "Unreleased"}, {"2007100", "Unreleased"},
    {"2007080", "Unreleased"}, {"2007060", "Unreleased"}, {"2007040", "Unreleased"}, {"2007020", "Unreleased"},
    {"2007000", "Unreleased"}, {"2006500", "Unreleased"}, {"2006480", "Unreleased"}, {"2006460", "Unreleased"},
    {"2006440", "Unreleased"}, {"2006410", "Unreleased"}, {"2006390", "Unreleased"}, {"2006370", "Unreleased"},
    {"2006340", "Unreleased"}, {"2006320", "Unreleased"}, {"2006300", "Unreleased"}, {"2006270", "Unreleased"},
    {"2006260", "Unreleased"}, {"2006240", "Unreleased"}, {"2006220", "Unreleased"}, {"2006190", "Unreleased"},
    {"2006170", "Unreleased"}, {"2006150", "Unreleased"}, {"2006130", "Unreleased"}, {"2006110", "Unreleased"},
    {"2006090", "Unreleased"}, {"2006070", "Unreleased"}, {"2006050", "Unreleased"}, {"2005510", "Unreleased"},
    {"2005490", "Unreleased"}, {"2005470", "Unreleased"}, {"2005450", "Unreleased"}, {"2005430", "Unreleased"},
    {"2005410", "Unreleased"}, {"2005390", "Unreleased"}, {"2005370", "Unreleased"}, {"2005320", "C010"},
    {"2005300", "Unreleased"}, {"2005280", "Unreleased"}, {"2005260", "Unreleased"}, {"2005240", "Unreleased"},
    {"2005220", "Unreleased"}, {"2005200", "Unreleased"}, {"2005170", "C000"},       {"2005150", "Unreleased"},
    {"2005130", "Unreleased"}, {"2005090", "B000"},       {"2005070", "Unreleased"}, {"2005040", "Unreleased"},
    {"2005020", "Unreleased"}, {"2004510", "Unreleased"}, {"2004490", "Unreleased"}, {"2004460", "Unreleased"},
    {"2004440", "Unreleased"}, {"2004420", "Unreleased"}, {"2004400", "Unreleased"}, {"2004380", "Unreleased"},
    {"2004350", "Unreleased"}, {"2004330", "Unreleased"}, {"2004310", "Unreleased"}, {"2004290", "Unreleased"},
    {"2004270", "Unreleased"}, {"2004250", "Unreleased"}, {"2004230", "Unreleased"}, {"2004210", "Unreleased"},
    {"2004190", "Unreleased"}, {"-100000", "Unreleased"},
};
constexpr int kDateRowCount = sizeof kDateRows / sizeof kDateRows[0];

/* Internal names; the external name is the same unless configured below. */
const char *const kReleaseInternal[VYR_RELEASE_ROWS] = {
    "Illegal Internal Version",
    "1",
    "2",
    "3",
    "4",
    "5",
    "6",
    "7",
    "8",
    "9",
    "10",
    "11",
    "12",
    "13",
    "14",
    "15",
    "16",
    "17",
    "18",
    "19",
    "20",
    "21",
    "Illegal Internal Version",
    "23",
    "24",
    "25",
    "26",
    "27",
    "28",
    "29",
};

/* External names of the releases marketed under names of their own (21 and
** 23 to 29); a null name keeps the decimal number. */
struct MarketedName {
    // Index into kReleaseInternal, not a position in this table.
    int row;
    const char *name;
};
const MarketedName kMarketedNames[] = {
    {21, nullptr}, {23, nullptr}, {24, nullptr}, {25, nullptr},
    {26, nullptr}, {27, nullptr}, {28, nullptr}, {29, nullptr},
};

// The last row counts as the current release, so a newer release has to be appended at the end and
// VYR_RELEASE_ROWS raised with it.
constexpr int kCurrentRelease = VYR_RELEASE_ROWS - 1;

// The number is looked up by value, so rows need not be sorted and numbers may be left out.
struct MachineRow {
    int number;
    const char *name;
};

/* Searched in this order; the first row with the number wins. */
const MachineRow kMachineRows[] = {
    {1, "vax"},         {2, ""},
    {3, "sun386"},      {4, "nec"},
    {21, "nec_risc"},   {5, "apollo"},
    {7, "decstation"},  {8, "hp300"},
    {9, "ibm_ps2"},     {10, "ibm_rt"},
    {11, "tek"},        {12, "hp800"},
    {13, "mitsubishi"}, {14, "ibm_rs6000"},
    {15, ""},           {16, "dg"},
    {17, "i486"},       {18, "sun3"},
    {19, "sun4"},       {22, "mips_risc"},
    {25, "m88k"},       {26, "alpha_vms"},
    {24, "alpha_unix"}, {27, "alpha_nt"},
    {29, "i486_nt"},    {28, "r4000_nt"},
    {30, "hitachi"},    {32, "power_nt"},
    {33, "nec_mips"},   {34, "i486_linux"},
    {35, "ia64_nt"},    {36, "x86e_win64"},
};

// Steps over the marker; the result points into the stamp itself, so writing through it changes
// the stamp.
char *stampText(char *stamp) { return stamp + VYR_STAMP_TEXT_OFFSET; }

std::mutex datecodeLock; /* the date code is rewritten in place */

// The name shown for a row, which must be a valid index. Rows 0 and 22 stand for no release and
// get a fixed text in place of their internal one.
const char *externalName(int row)
{
    if (row == 0 || row == 22)
        return "Illegal External Version";
    // A row listed with a null name does not match here and falls through to its internal name:
    // row 23 gives "23".
    for (const MarketedName &m : kMarketedNames)
        if (m.row == row && m.name)
            return m.name;
    return kReleaseInternal[row];
}

} // namespace

extern "C" {

const char *vyr_machine_type_name(int number)
{
    // The environment variable overrides the table for every number, known or not. Only its
    // absence is tested, so a variable set to nothing gives an empty name.
    if (const char *alt = getenv("ALT_VMT"))
        return alt;
    for (const MachineRow &row : kMachineRows)
        if (row.number == number)
            return row.name;
    // An unknown number, such as 6, gives the same empty text as the rows 2 and 15, so callers
    // cannot tell these apart.
    return "";
}

const char *vyr_build_of_datecode(int datecode)
{
    // Looks for the first row older than the code and answers with the row before it, which relies
    // on the descending order. 2010100 stops at 2010020 and gives "M040"; 2010150 lies between two
    // rows, stops at 2010100 and gives the newer "M050". Anything above 2010180 gives the first
    // row's "M060".
    for (int i = 1; i < kDateRowCount; i++)
        if (atoi(kDateRows[i].datecode) < datecode)
            return kDateRows[i - 1].build;
    // Reached only by codes of -100000 or less; other codes older than 2004190 stop at the last
    // row and take the build of the row before it.
    return kDateRows[kDateRowCount - 1].build;
}

const char *vyr_build_of_datecode_text(const char *datecode)
{
    // Without a date code the answer is this program's own build from the stamp. Text that is not
    // a number becomes 0 in atoi and so ends as "Unreleased".
    if (!datecode || !*datecode)
        return stampText(vyr_buildcode_stamp);
    return vyr_build_of_datecode(atoi(datecode));
}

// Brings the stamped code to seven digits: year, week and one final digit. Four to seven digits
// are accepted, with a short or long year and with or without the final digit. The result replaces
// the stamp's text, and a further call reads it back to the same value; an "INVALID" answer leaves
// the stamp unchanged.
const char *vyr_datecode_text(void)
{
    // Held over both parsing and rewriting, so no other caller parses a half-written code.
    std::lock_guard<std::mutex> hold(datecodeLock);
    char *text = stampText(vyr_datecode_stamp);
    /* A stamp that fills its field without a terminator is not a number. */
    size_t length = strnlen(text, VYR_STAMP_SIZE - VYR_STAMP_TEXT_OFFSET);
    // Tested before atol, which would otherwise read on past the end of the array.
    if (length == VYR_STAMP_SIZE - VYR_STAMP_TEXT_OFFSET)
        return "INVALID";
    long value = atol(text);
    // A minus sign would count as a digit in the length; zero makes the next test refuse the text.
    if (value < 0)
        length = 0;
    if (length < 4 || length > 7)
        return "INVALID";
    long digit = 0;
    // Odd lengths carry the final digit: 2010280 splits into 201028 and 0. Even lengths leave it
    // 0. The length comes from the text because the number loses leading zeros: "05123" is 5123,
    // yet means year 05, week 12, digit 3.
    if (length == 5 || length == 7) {
        digit = value % 10;
        value /= 10;
    }
    long week = value % 100;
    long year = value / 100;
    // Two-digit years run from 1985 to 2084: 85 becomes 1985 and 84 becomes 2084. "9912" therefore
    // ends as "1999120".
    if (length <= 5)
        year += year >= 85 ? 1900 : 2000;
    // Four-digit years must lie in the same hundred years that the two-digit ones can reach.
    if (year < 1985 || year > 2084 || !vyr_week_is_valid((int)week))
        return "INVALID";
    snprintf(text, VYR_STAMP_SIZE - VYR_STAMP_TEXT_OFFSET, "%04d%02d%1d", (int)year, (int)week, (int)digit);
    return text;
}

const char *vyr_version_datecode_text(void)
{
    // One buffer serves every call, so a caller that keeps the text has to copy it.
    static char text[VYR_STAMP_SIZE + 16];
    // The release number times ten goes in front: 310 and 2010280 give "3102010280". An unusable
    // date code gives "310INVALID".
    snprintf(text, sizeof text, "%-d%s", (int)(kReleaseNumber * 10), vyr_datecode_text());
    return text;
}

const char *vyr_version_text(void) { return stampText(vyr_versiontext_stamp); }

const char *vyr_version_name(void)
{
    const char *text = vyr_version_text();
    size_t length = strlen(text);
    // "Version L-03-40" has 15 characters, so the name starts at offset 8: "L-03-40". A text of
    // seven characters or fewer is returned whole.
    return length > kVersionNameLength ? text + length - kVersionNameLength : text;
}

const char *vyr_version_name_copy(void)
{
    static char copy[VYR_STAMP_SIZE];
    // The copy is made on the first call, even if several threads arrive together; a later change
    // to the stamp does not reach it.
    static std::once_flag made;
    std::call_once(made, [] { snprintf(copy, sizeof copy, "%s", vyr_version_name()); });
    return copy;
}

const char *vyr_current_release_internal(void) { return kReleaseInternal[kCurrentRelease]; }

int vyr_release_index_by_name(const char *name)
{
    if (!name)
        return 0;
    // Runs from the newest row down, so if two rows ever share an external name the newer one
    // wins. Row 0 is left out because 0 is the answer for no match. Case is ignored.
    for (int row = kCurrentRelease; row >= 1; row--)
        if (strcasecmp(externalName(row), name) == 0)
            return row;
    return 0;
}

const char *vyr_release_name(int index)
{
    // Null is kept for an index outside the table; rows 0 and 22 are inside and give their
    // "Illegal" text.
    if (index < 0 || index >= VYR_RELEASE_ROWS)
        return nullptr;
    return externalName(index);
}

// Week 0 is accepted as well as 53, so 2007000 in the date table is a valid code, while week 54
// makes vyr_datecode_text answer "INVALID".
int vyr_week_is_valid(int week) { return week >= 0 && week <= 53 ? 1 : 0; }

} // extern "C"
