// Tolerance compare of text files: numbers, tokens and lines, the three
// file comparisons, their report file and their summary.
#include "coretools/vyrtolcmp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fileaccess/pfacurdir.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* Works in a scratch directory, where the report file is written. */
class TolCompare : public ::testing::Test {
protected:
    // The capture is taken before the directory change, and the current-directory record is set
    // after it. A nonzero result from the record call is fatal here, so the test body does not run
    // in a half-prepared directory.
    void SetUp() override
    {
        coretest::TraceCapture::path();
        trace = coretest::TraceCapture();
        cwd = std::make_unique<VyrTestCwd>(dir.path());
        ASSERT_EQ(pfa_set_cur_dir_record(nullptr), 0);
    }
    // Releasing cwd by hand, and not leaving it to the destructor, lets the record be set again
    // after the directory change is undone. The scratch directory still exists at this point
    // because dir is destroyed later with the fixture.
    void TearDown() override
    {
        cwd.reset();
        pfa_set_cur_dir_record(nullptr);
    }
    // A failed write is recorded but the test goes on: the ASSERT macros need a function returning
    // void, and this one returns the path.
    std::string file(const std::string &name, const std::string &text)
    {
        std::string path = dir / name;
        EXPECT_TRUE(VyrTestDir::write(path, text));
        return path;
    }
    /* The report without the text mode's carriage returns. It is written
    ** in the running default encoding, UTF-8 behind its byte-order mark. */
    std::string report()
    {
        std::string text = VyrTestDir::read(dir / "dbgfile.dat"), out;
        const std::string mark = "\xEF\xBB\xBF";
        EXPECT_EQ(text.compare(0, mark.size(), mark), 0);
        // With fewer than three bytes in the text, substr throws std::out_of_range, so call this
        // after a comparison that is expected to have written a report.
        for (char c : text.substr(mark.size()))
            if (c != '\r')
                out += c;
        return out;
    }
    // The last line gets its newline too, and an empty list gives an empty text.
    static std::string join(const std::vector<std::string> &lines)
    {
        std::string text;
        for (const std::string &l : lines)
            text += l + "\n";
        return text;
    }

    // Members are destroyed in reverse order, so dir has to stay above cwd: the directory object
    // must outlive the object that made it current.
    VyrTestDir dir;
    std::unique_ptr<VyrTestCwd> cwd;
    coretest::TraceCapture trace;
};

} // namespace

// Both limits count. 1.00001 and 1.00002 are 1e-5 apart, which passes at 1e-4 but fails at an
// absolute 1e-6 although the relative limit would allow it. 5.00 and 5.01 are within 0.1, yet
// their relative gap of about 0.002 fails 1e-6 and passes 1e-2. The pair 0.001 and 0.002 passes
// despite a relative limit of 1e-9, both values being smaller than the absolute tolerance.
TEST(TolCompareNumbers, WithinTheTolerances)
{
    struct Case {
        const char *x, *y;
        // The class is given for y alone; "3.5e+2" against "350" shows that x may be written in
        // another form than y.
        int classOfY;
        double abs, rel;
        int result;
    } cases[] = {
        {"1.00001", "1.00002", TOLCMP_REAL, 1e-4, 1e-4, 0},
        {"1.00001", "1.00002", TOLCMP_REAL, 1e-6, 1e-4, 1},
        {"1.0", "1.00", TOLCMP_REAL, 0, 0, 0},
        {"3.5e+2", "350", TOLCMP_INTEGER, 1e-6, 1e-6, 0},
        {"5.00", "5.01", TOLCMP_REAL, 0.1, 1e-6, 1},
        {"5.00", "5.01", TOLCMP_REAL, 0.1, 1e-2, 0},
        {"0.001", "0.002", TOLCMP_REAL, 0.01, 1e-9, 0},
        {"abc", "abc", TOLCMP_REAL, 0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tolcmp_numbers(c.x, c.y, c.classOfY, c.abs, c.rel), c.result) << c.x << " " << c.y;
}

// Wildcards work from either side, and a lone & matches a whole line while "& &" does not. Tokens
// are compared after splitting: "1.0-2.0" yields 1.0 and -2.0, "1e5abc" yields 1e5 and abc, and
// parentheses and commas merely separate, so "f(1,2)" equals "f 1 2". D exponents are read like E
// exponents, in either case.
TEST(TolCompareLines, TokensAndClasses)
{
    struct Case {
        const char *a, *b;
        // At 0 an integer does not match a real, and integers ignore the tolerances: 5 differs
        // from 5.0, and 10 from 12 even with an absolute limit of 3. At 1 both pairs pass.
        int numeric;
        double abs, rel;
        int result;
    } cases[] = {
        {"x = 1.00001", "x = 1.00002", 0, 1e-4, 1e-4, 0},
        {"x = 1.00001", "x = 1.00002", 0, 1e-6, 1e-4, 1},
        {"v 3.5D2", "v 350.0", 0, 1e-6, 1e-6, 0},
        {"v 3.5d-2", "v 0.035", 0, 1e-6, 1e-6, 0},
        {"v 2E3", "v 2000.", 0, 1e-6, 1e-6, 0},
        {"a 1.0-2.0", "a 1.0 -2.0", 0, 1e-6, 1e-6, 0},
        {"a 1.0-2.0", "a 1.0", 0, 1e-6, 1e-6, 1},
        {"n 5", "n 5.0", 0, 1e-6, 1e-6, 1},
        {"n 5", "n 5.0", 1, 1e-6, 1e-6, 0},
        {"n 10", "n 12", 1, 3, 1, 0},
        {"n 10", "n 12", 0, 3, 1, 1},
        {"n 0", "n -0", 0, 0, 0, 0},
        {"name *", "name anything", 0, 0, 0, 0},
        {"file_*.dat", "file_12.dat", 0, 0, 0, 0},
        {"file_12.dat", "file_*.dat", 0, 0, 0, 0},
        {"abc", "abd", 0, 0, 0, 1},
        {"word", "5", 1, 0, 0, 1},
        {" & ", "anything at all", 0, 0, 0, 0},
        {"& &", "x", 0, 0, 0, 1},
        {"f(1,2)", "f 1 2", 0, 0, 0, 0},
        {"1e5abc", "1e+5 abc", 0, 0, 0, 0},
        {"x-y", "x-y", 0, 0, 0, 0},
        {"", "", 0, 0, 0, 0},
        {"", "x", 0, 0, 0, 1},
    };
    // The arguments after the two lines are the line number and the switch for comparing blanks,
    // here off. The 0 behind the tolerances turns reporting off, which is why the file names may
    // be null.
    for (const Case &c : cases)
        EXPECT_EQ(tolcmp_lines(c.a, c.b, 1, 0, c.numeric, c.abs, c.rel, 0, nullptr, nullptr), c.result)
            << "'" << c.a << "' '" << c.b << "'";
    // Two null lines compare as equal.
    EXPECT_EQ(tolcmp_lines(nullptr, nullptr, 1, 0, 0, 0, 0, 0, nullptr, nullptr), 0);
}

// Comparing stops at the first difference in a line. With the blanks switch on, the first call
// reports 2 blanks against 1 and says nothing of the later 2 against 3; the second call, with it
// off, reaches the numbers. In the third, one line ends early, so the rest of the other is printed
// without its newline. The heading is expected once for the three calls.
TEST_F(TolCompare, ReportNamesTheFirstDifference)
{
    EXPECT_EQ(tolcmp_lines("a  1 2", "a 1 3", 4, 1, 0, 0, 0, 1, "one", "two"), 1);
    EXPECT_EQ(tolcmp_lines("a 1 2", "a 1 3", 5, 0, 0, 0, 0, 1, "one", "two"), 1);
    EXPECT_EQ(tolcmp_lines("a 1", "a 1 extra (x)\n", 6, 0, 0, 0, 0, 1, "one", "two"), 1);
    EXPECT_EQ(report(), "\n\n\n      ***** Tolerance Compare File *****\n"
                        "\n  File_1: one     File_2: two\n"
                        "\nLine: 4    Differ:  2 blanks     1 blanks "
                        "\nLine: 5    Differ: 2   3"
                        "\nLine: 6    Differ:     extra (x)");
}

TEST_F(TolCompare, FilesLineByLine)
{
    // Comment lines, empty lines and the indented <tag> line drop out before pairing, so these
    // files of six and four lines both come down to title, x and y.
    std::string ref = file("ref.txt", join({"! reference", "title run 1", "x 1.00001", "", "  <tag>", "y 2 3"}));
    std::string same = file("same.txt", join({"title run 1", "! moved comment", "x 1.00002", "y 2 3"}));
    EXPECT_EQ(tolcmp_files(ref.c_str(), same.c_str(), 0, 0, 1e-4, 1e-4), TOLCMP_SAME);
    EXPECT_EQ(tolcmp_files(ref.c_str(), same.c_str(), 0, 0, 1e-6, 1e-4), TOLCMP_DIFFER);
    EXPECT_NE(report().find("\nLine: 2    Differ: 1.00001   1.00002"), std::string::npos) << report();
    std::string traced = trace.take();
    EXPECT_NE(traced.find("   File_1 is: " + ref + "\n"), std::string::npos) << traced;
    EXPECT_NE(traced.find("     Total num of diff lines: 1\n"), std::string::npos) << traced;

    // The same three lines in another order: pairing by position sets title against y and fails,
    // while the unordered comparison finds a partner for each.
    std::string swapped = file("swapped.txt", join({"y 2 3", "title run 1", "x 1.00001"}));
    EXPECT_EQ(tolcmp_files(ref.c_str(), swapped.c_str(), 0, 0, 1e-6, 1e-6), TOLCMP_DIFFER);
    EXPECT_EQ(tolcmp_files_unordered(ref.c_str(), swapped.c_str(), 0, 0, 1e-6, 1e-6), TOLCMP_SAME);

    EXPECT_EQ(tolcmp_files(ref.c_str(), (dir / "missing").c_str(), 0, 0, 0, 0), TOLCMP_CANT_OPEN);
    EXPECT_EQ(tolcmp_files_unordered((dir / "missing").c_str(), ref.c_str(), 0, 0, 0, 0), TOLCMP_CANT_OPEN);
    EXPECT_EQ(tolcmp_files_special(nullptr, ref.c_str()), TOLCMP_CANT_OPEN);
    EXPECT_EQ(tolcmp_line_in_file((dir / "missing").c_str(), "x", 0, 0, 0, 0), TOLCMP_CANT_OPEN);
    // 1.000011 is 1e-6 away from the 1.00001 in the file, so one line there matches; no line
    // matches "z 1".
    EXPECT_EQ(tolcmp_line_in_file(ref.c_str(), "x 1.000011", 0, 0, 1e-4, 1e-4), TOLCMP_SAME);
    EXPECT_EQ(tolcmp_line_in_file(ref.c_str(), "z 1", 0, 0, 1e-4, 1e-4), TOLCMP_DIFFER);
}

TEST_F(TolCompare, LineCountsDiffer)
{
    std::string a = file("a.txt", join({"one", "two", "three"}));
    std::string b = file("b.txt", join({"one", "two"}));
    EXPECT_EQ(tolcmp_files(a.c_str(), b.c_str(), 0, 0, 0, 0), TOLCMP_DIFFER);
    // The match is exact, so it also proves that "three", which has no partner, gets no entry of
    // its own in the ordered comparison; the counts stand for it. The unordered one below does
    // list it.
    EXPECT_EQ(report(), "\n\n\n      ***** Tolerance Compare File *****\n"
                        "\n     File_1: " +
                            a + "     File_2: " + b +
                            "\n"
                            "\n\n\n      **********************************\n"
                            "     !!! Line Counts Are Different !!!\n"
                            "     File_1 : 3    File_2 = 2\n");
    std::string traced = trace.take();
    EXPECT_NE(traced.find("     File_1 : 3    File_2 = 2\n"), std::string::npos) << traced;

    EXPECT_EQ(tolcmp_files_unordered(a.c_str(), b.c_str(), 0, 0, 0, 0), TOLCMP_DIFFER);
    EXPECT_NE(report().find("Differ: <   three"), std::string::npos) << report();
}

// Tolerance lines stand in the first file alone and are not numbered, so "r 5.00", the fifth line
// there, pairs with the third line of the other file.
TEST_F(TolCompare, ToleranceLinesChangeWhatFollows)
{
    /* Absolute 0.1, relative 1e-6: 5.00 and 5.01 differ until the relative
    ** tolerance is raised; a malformed tolerance line changes nothing. */
    std::string a = file("a.txt", join({"p 5.00", "<< REL_EPS 1e-2 1e-3", "q 5.00", "<< REL_EPS = 1e-2", "r 5.00",
                                        "<< ABS_EPS = nan", "s 5.0"}));
    std::string b = file("b.txt", join({"p 5.01", "q 5.01", "r 5.01", "s 5.2"}));
    EXPECT_EQ(tolcmp_files(a.c_str(), b.c_str(), 0, 0, 0.1, 1e-6), TOLCMP_DIFFER);
    std::string r = report();
    EXPECT_NE(r.find("Line: 1 "), std::string::npos) << r;
    EXPECT_NE(r.find("Line: 2 "), std::string::npos) << r;
    EXPECT_EQ(r.find("Line: 3 "), std::string::npos) << r;
    /* The absolute tolerance stayed 0.1: not a number is no tolerance. */
    EXPECT_NE(r.find("Line: 4 "), std::string::npos) << r;
    EXPECT_NE(r.find("Total num of diff lines: 3"), std::string::npos) << r;

    // One line may set both tolerances. The call passes zeros, so the gap of 0.0005 can be
    // accepted only through the 1e-3 read from the file.
    std::string both = file("both.txt", join({"<< ABS_EPS = 1e-3 REL_EPS = 1e-3", "p 1.0000"}));
    std::string other = file("other.txt", join({"p 1.0005"}));
    EXPECT_EQ(tolcmp_files(both.c_str(), other.c_str(), 0, 0, 0, 0), TOLCMP_SAME);
}

TEST_F(TolCompare, LongLinesStayWhole)
{
    std::string head(400, 'a');
    std::string a = file("a.txt", join({head + " 1.0", "end"}));
    std::string same = file("same.txt", join({head + " 1.0", "end"}));
    std::string other = file("other.txt", join({head + " 2.0", "end"}));
    EXPECT_EQ(tolcmp_files(a.c_str(), same.c_str(), 0, 0, 1e-6, 1e-6), TOLCMP_SAME);
    EXPECT_EQ(tolcmp_files(a.c_str(), other.c_str(), 0, 0, 1e-6, 1e-6), TOLCMP_DIFFER);
    EXPECT_NE(report().find("Line: 1    Differ: 1.0   2.0"), std::string::npos) << report();
}

TEST_F(TolCompare, FixedLayoutRules)
{
    // Changes are keyed by line number from 1 and applied last, so they override the preset
    // values.
    auto layout = [](const std::vector<std::pair<int, std::string>> &changes) {
        std::vector<std::string> lines;
        for (int n = 1; n <= 26; n++)
            lines.push_back("text line");
        lines[1] = "1000.0"; /* line 2: scale 10 */
        lines[4] = "1.0";
        lines[6] = "1.0";
        const char *rows[3] = {"100.0 1.0 2.0", "1.0 100.0 3.0", "2.0 3.0 100.0"};
        for (int r = 0; r < 3; r++)
            lines[(size_t)(9 + r)] = lines[(size_t)(15 + r)] = rows[r];
        lines[24] = "0.5";
        lines[25] = "0.5";
        for (const auto &c : changes)
            lines[(size_t)(c.first - 1)] = c.second;
        return join(lines);
    };
    std::string base = file("base.txt", layout({}));
    struct Case {
        std::vector<std::pair<int, std::string>> changes;
        int result;
        // Null where no report is expected; report() would fail there for want of the byte-order
        // mark.
        const char *reported;
    } cases[] = {
        {{}, TOLCMP_SAME, nullptr},
        /* Line 7 takes the tolerance times the cube root of line 2. */
        {{{7, "1.00005"}}, TOLCMP_SAME, nullptr},
        {{{5, "1.00005"}}, TOLCMP_DIFFER, "Line: 5 Differ: \n  1.0\n             VS \n  1.00005\n"},
        /* Matrix elements scale with their diagonals. */
        {{{10, "100.0 1.0005 2.0"}}, TOLCMP_SAME, nullptr},
        {{{17, "1.0 100.0 3.002"}}, TOLCMP_DIFFER, "Line: 17 Differ: \n\t\t  1.000000e+00  1.000000e+02  3.000000e+00"},
        /* Line 26 is in degrees. */
        {{{26, "0.5009"}}, TOLCMP_SAME, nullptr},
        {{{25, "0.5009"}}, TOLCMP_DIFFER, "Line: 25 Differ:"},
        {{{3, "text LINE"}}, TOLCMP_DIFFER, "Line: 3 Differ:"},
        {{{4, "text line 4"}}, TOLCMP_DIFFER, "Line: 4 Differ:"},
        {{{11, "1.0 100.0"}}, TOLCMP_DIFFER, "Line: 11 Differ:"},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string other = file("other" + std::to_string(n++) + ".txt", layout(c.changes));
        // Each case starts without a report, so text left by an earlier one cannot satisfy the
        // search below.
        remove((dir / "dbgfile.dat").c_str());
        EXPECT_EQ(tolcmp_files_special(base.c_str(), other.c_str()), c.result) << n;
        if (c.reported) {
            EXPECT_NE(report().find(c.reported), std::string::npos) << report();
        }
    }
}
