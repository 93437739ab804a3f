/*
 * Checks reading a text file line by line through a record into a growing array of 16-bit
 * characters. The helper writes the given bytes, opens the file and reads until a nonzero status,
 * which is 5 at the end of the file. The lines are then compared with those Python finds in the
 * same bytes.
 */
#include "fileaccess/pfatextline.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaopen.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestcmd.h"

using namespace pfatest;

namespace {

std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Moves on by one character after each hit, so overlapping matches would count too.
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class TextLines : public ScratchFiles {
protected:
    /* Every line of the file as read here; the status that ended it. */
    std::vector<std::u16string> readAll(const std::string &bytes, int *end)
    {
        EXPECT_TRUE(dir.write(dir / "t.txt", bytes));
        name(f, "t.txt");
        EXPECT_EQ(pfa_fopen(f, 0, "rb"), 0);
        std::vector<std::u16string> lines;
        wchar16 *line = nullptr;
        int r;
        while ((r = get_pfa_text_file_line(f, &line)) == 0) {
            // The array's count includes the terminating zero. The same array is passed to each
            // call and freed once after the loop.
            EXPECT_EQ(xar_count(&line), (int)std::char_traits<char16_t>::length(line) + 1);
            lines.emplace_back(line);
        }
        *end = r;
        xar_free(&line);
        return lines;
    }
};

/* Lines around the 511-byte piece boundary, a long one and a last line
** without a line feed, against Python's splitlines over the same bytes. */
TEST_F(TextLines, MatchPythonSplitlines)
{
    std::string bytes;
    for (int len : {0, 5, 509, 510, 511, 512, 1000, 1022, 1023, 3000, 0, 7}) {
        // The letters depend on both position and line length, so a lost or misplaced piece shows
        // up in the comparison.
        for (int i = 0; i < len; ++i)
            bytes += (char)('a' + (i * 7 + len) % 26);
        bytes += '\n';
    }
    bytes += "tail without feed";
    int end = -1;
    std::vector<std::u16string> got = readAll(bytes, &end);
    EXPECT_EQ(end, 5);

    std::string py = testCommandOutput("python3 -c \"import sys\nfor l in open(sys.argv[1],'rb').read().splitlines(): "
                                       "print(l.decode())\" " +
                                       (dir / "t.txt"));
    ASSERT_FALSE(py.empty()) << "python3 is needed as the reference";
    std::vector<std::u16string> want;
    std::istringstream in(py + "\n");
    for (std::string l; std::getline(in, l);)
        want.push_back(widen(l));
    EXPECT_EQ(got, want);
    /* Lines of 511 bytes or more start with a full piece: six of them. */
    EXPECT_EQ(count(take(), "long line encountered"), 6u);
}

TEST_F(TextLines, EmptyFileAndNullArguments)
{
    int end = -1;
    EXPECT_TRUE(readAll("", &end).empty());
    EXPECT_EQ(end, 5);
    wchar16 *line = nullptr;
    // A null record or a null result pointer gives 100, and the line pointer is left null.
    EXPECT_EQ(get_pfa_text_file_line(nullptr, &line), 100);
    EXPECT_EQ(get_pfa_text_file_line(f, nullptr), 100);
    EXPECT_EQ(line, nullptr);
}

TEST_F(TextLines, UnopenedRecordGivesReadStatus)
{
    name(f, "none.txt");
    wchar16 *line = nullptr;
    // The status must be neither 0 nor 5, so an unopened file cannot pass for an empty one.
    int r = get_pfa_text_file_line(f, &line);
    EXPECT_NE(r, 0);
    EXPECT_NE(r, 5);
    xar_free(&line);
}

} // namespace
