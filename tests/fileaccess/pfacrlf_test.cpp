/*
 * Writes small model files with CR LF or LF line ends and runs three steps on them: the header
 * check, which tells from the first line and the #VYRECAD line whether a file is damaged; the
 * repair, which writes a new file with LF ends; and the conversion, which reports on standard
 * error and replaces the file. Results are read back in binary, since a single CR decides the
 * answer. Output gets a version number of its own, so the tests look for names such as out0.prt.1.
 */
#include "fileaccess/pfacrlf.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestcmd.h"

using namespace pfatest;

namespace {

// Binary mode keeps each CR. A file that cannot be opened gives an empty string and no error, so
// absence is tested with exists().
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* What the core's printer wrote to standard error since the start: the
** tests' trace redirect keeps it beside the captured output. */
class ErrorText {
public:
    // The size at construction marks where new text begins, so the object must be made before the
    // call whose messages are wanted.
    ErrorText() : start_(slurp(file()).size()) {}
    /* The redirect file is written in text mode. */
    std::string take()
    {
        std::string out;
        for (char c : slurp(file()).substr(start_))
            if (c != '\r')
                out += c;
        return out;
    }

private:
    static std::string file()
    {
        std::string out = coretest::TraceCapture::path();
        // Relies on the capture path ending in a name of seven characters, which is cut off to put
        // std.err in the same directory.
        return out.substr(0, out.size() - 7) + "std.err";
    }
    size_t start_;
};

// The release is the ninth word. The line is 37 bytes with its CR LF, which the block test below
// counts in through h.size().
const char HEADER[] = "#VIZ PART 1 2 3 4 5 6 R21X and more\r\n";

class LineEnds : public ScratchFiles {
protected:
    /* check_model_header_crlf on the file's bytes, and the release text. */
    int check(const std::string &bytes, std::string *release = nullptr)
    {
        EXPECT_TRUE(dir.write(dir / "h.prt", bytes));
        pfa_file *r = pfa_from_name((dir / "h.prt").c_str());
        EXPECT_NE(r, nullptr);
        EXPECT_EQ(pfa_fopen(r, 0, "rb"), 0);
        // Starts as "?", so an expected empty release proves that the check wrote the text.
        char text[PFA_RELEASE_SIZE] = "?";
        int status = -1;
        int answer = check_model_header_crlf(r, &status, text);
        EXPECT_EQ(status, bytes.empty() ? 5 : 0);
        /* Rewound: the next read begins at the first byte. */
        char first[2] = {};
        int got = 0;
        if (!bytes.empty()) {
            EXPECT_EQ(pfa_read_file(r, 1, &got, first), 0);
            EXPECT_EQ(first[0], bytes[0]);
        }
        pfa_dispose(&r);
        if (release)
            *release = text;
        return answer;
    }
};

TEST_F(LineEnds, HeaderCheck)
{
    // A CR LF on the header line is enough for 1, even without a release. With an LF header the
    // #VYRECAD line decides; CR LF elsewhere, in the body or after that line, does not count.
    struct Case {
        std::string bytes;
        int answer;
        const char *release;
    } cases[] = {
        {HEADER + std::string("x\r\n"), 1, "R21X"},
        {"#VIZ PART 1 2 3 4 5 6 R21X\nbody\n#VYRECAD end\r\nmore\r\n", 1, "R21X"},
        {"#VIZ PART 1 2 3 4 5 6 R21X\nbody\n#VYRECAD end\nmore\r\n", 0, "R21X"},
        {"#VIZ PART 1 2 3 4 5 6 R21X\nbody\r\nno closing line\r\n", 0, "R21X"},
        {"#VIZ short\r\n", 1, ""},
        {"plain text\r\n", 0, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        std::string release;
        EXPECT_EQ(check(c.bytes, &release), c.answer) << c.bytes;
        EXPECT_EQ(release, c.release) << c.bytes;
    }
}

TEST_F(LineEnds, RepairAtTheBlockBoundaries)
{
    std::string h = HEADER, lf = "#VIZ PART 1 2 3 4 5 6 R21X and more\n";
    // Header and fill make PFA_CRLF_BLOCK - 1 bytes (the header has 37, the fill 38 fewer than a
    // block), so the byte after them is the last of the first block and the next one opens the
    // second.
    std::string fill(PFA_CRLF_BLOCK - 1 - h.size(), 'a');
    struct Case {
        std::string in, out;
    } cases[] = {
        {h + fill + "\r\ntail\r\n", lf + fill + "\ntail\n"}, /* CR LF split by the block end */
        {h + fill + "\rx\r\n", lf + fill + "\rx\n"},         /* a CR ending a block before another byte */
        {h + "a\rb\r\r\n", lf + "a\rb\r\n"},                 /* lone CRs stay */
        {h + "end\r", lf + "end"},                           /* a CR that is the last byte goes */
        {h + fill + "\r", lf + fill},                        /* ... also at a block's end */
        {h + std::string(PFA_CRLF_BLOCK, 'b'), lf + std::string(PFA_CRLF_BLOCK, 'b')},
    };
    int i = 0;
    for (const Case &c : cases) {
        std::string in = dir / ("in" + std::to_string(i) + ".prt"), out = dir / ("out" + std::to_string(i) + ".prt");
        ASSERT_TRUE(dir.write(in, c.in));
        int status = -1;
        char release[PFA_RELEASE_SIZE] = {};
        EXPECT_EQ(repair_model_file_by_names(in.c_str(), out.c_str(), &status, release), 1) << i;
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(release, "R21X");
        // The name was given without a version and nothing stood there, so the file is version 1.
        // EXPECT_TRUE keeps a failure from printing whole blocks.
        EXPECT_TRUE(slurp(out + ".1") == c.out) << i;
        EXPECT_EQ(slurp(in), c.in) << "the input stays";
        ++i;
    }
}

TEST_F(LineEnds, NothingWrittenForAGoodFile)
{
    std::string in = dir / "good.prt", out = dir / "fixed.prt";
    ASSERT_TRUE(dir.write(in, "#VIZ PART 1 2 3 4 5 6 R21X\nbody\n#VYRECAD\n"));
    int status = -1;
    EXPECT_EQ(repair_model_file_by_names(in.c_str(), out.c_str(), &status, nullptr), 0);
    EXPECT_FALSE(exists(out + ".1"));
    EXPECT_FALSE(exists(out));
    // A missing input also answers 0, as a good file does; only the status tells them apart.
    EXPECT_EQ(repair_model_file_by_names((dir / "missing.prt").c_str(), out.c_str(), &status, nullptr), 0);
    EXPECT_NE(status, 0);
}

/* Python writes random LF model texts and their CR LF forms (its own text
** mode); the repair gives the LF bytes back. */
TEST_F(LineEnds, RepairUndoesPythonsTextModeLineEnds)
{
    // The seed is fixed, so a failure can be repeated. The #VYRECAD line goes in halfway, and
    // newline='\r\n' writes the same text with each LF turned into CR LF.
    std::string script = "import random,sys\n"
                         "d=sys.argv[1]; rnd=random.Random(58)\n"
                         "for i in range(6):\n"
                         "  lines=['#VIZ PART 1 2 3 4 5 6 R%d extra' % i]\n"
                         "  n=rnd.randrange(0,6000)\n"
                         "  for k in range(n):\n"
                         "    lines.append(''.join(rnd.choice('abc \\t#;=01') for _ in range(rnd.randrange(0,40))))\n"
                         "    if k==n//2: lines.append('#VYRECAD 1')\n"
                         "  text='\\n'.join(lines)+'\\n'\n"
                         "  open('%s/orig%d' % (d,i),'w',newline='\\n').write(text)\n"
                         "  open('%s/m%d.prt' % (d,i),'w',newline='\\r\\n').write(text)\n"
                         "print(6)\n";
    ASSERT_TRUE(dir.write(dir / "gen.py", script));
    ASSERT_EQ(testCommandOutput("python3 '" + dir / "gen.py" + "' '" + dir.path() + "'"), "6");
    for (int i = 0; i < 6; ++i) {
        std::string in = dir / ("m" + std::to_string(i) + ".prt");
        std::string orig = slurp(dir / ("orig" + std::to_string(i)));
        ASSERT_NE(slurp(in), orig);
        int status = -1;
        char release[PFA_RELEASE_SIZE] = {};
        ASSERT_EQ(repair_model_file_by_names(in.c_str(), in.c_str(), &status, release), 1) << i;
        EXPECT_EQ(release, "R" + std::to_string(i));
        /* The unnumbered file counts as version 1. */
        EXPECT_TRUE(slurp(in + ".2") == orig) << i;
    }
}

TEST_F(LineEnds, SpaceCheck)
{
    ASSERT_TRUE(dir.write(dir / "m.prt", "#VIZ\r\n"));
    pfa_file *r = pfa_from_name((dir / "m.prt").c_str());
    int64_t needed = -1;
    EXPECT_EQ(check_convert_space(r, &needed), 1);
    EXPECT_EQ(needed, 0);
    pfa_dispose(&r);
    r = pfa_from_name((dir / "gone.prt").c_str());
    EXPECT_EQ(check_convert_space(r, &needed), 0);
    EXPECT_EQ(needed, 0);
    pfa_dispose(&r);
}

TEST_F(LineEnds, ConvertReportsAndRepairs)
{
    std::string bad = std::string(HEADER) + "body\r\n", good = "#VIZ PART 1 2 3 4 5 6 R21X\nbody\n#VYRECAD\n";
    ASSERT_TRUE(dir.write(dir / "bad.prt", bad));
    ASSERT_TRUE(dir.write(dir / "good.prt", good));
    ASSERT_TRUE(dir.write(dir / "text.txt", "hello\r\n"));
    ASSERT_TRUE(dir.write(dir / "old.prt", "#VIZ x\r\n"));
    // err is built before the conversion and read after it, so each run returns only its own
    // messages.
    auto run = [&](const std::string &leaf, int checkOnly) {
        pfa_file *r = pfa_from_name((dir / leaf).c_str());
        ErrorText err;
        convert_model_files(r, checkOnly, 0);
        pfa_dispose(&r);
        return err.take();
    };
    // The check-only runs come first and leave the files as they are, so bad.prt is still there to
    // be converted below.
    EXPECT_EQ(run("bad.prt", 1), "bad.prt: VYRECAD Release R21X file. Invalid file format detected.\n"
                                 "  File needs to be corrected to allow retrieval into VYRECAD.\n"
                                 "  Temporary additional disk space may be needed to correct file.\n");
    EXPECT_EQ(run("good.prt", 1), "good.prt: VYRECAD Release R21X file.\n"
                                  "  File format is correct and does not need to be corrected.\n");
    EXPECT_EQ(run("text.txt", 1), "text.txt: Not a recognized Vyrecad file\n");
    // No release was found, so two blanks stand between VYRECAD and file; the text compared is 23
    // characters long.
    EXPECT_EQ(run("old.prt", 1).substr(0, 23), "old.prt: VYRECAD  file.");
    EXPECT_EQ(run("bad.prt", 0), "bad.prt: VYRECAD Release R21X file.\n"
                                 "  Invalid file format detected. File is being converted.....\n"
                                 "  ...File has been converted to bad.prt.2\n");
    EXPECT_FALSE(exists(dir / "bad.prt"));
    EXPECT_EQ(slurp(dir / "bad.prt.2"), "#VIZ PART 1 2 3 4 5 6 R21X and more\nbody\n");

    /* The directory: every file reported, the damaged one repaired. */
    pfa_file *d = pfa_from_dir_name(dir.path().c_str());
    ErrorText capture;
    // By now bad.prt.2 is in order and old.prt was only checked, so old.prt is the one left to
    // repair. The texts are searched for one by one, so the order in which files are reported does
    // not matter.
    convert_model_files(d, 0, 0);
    std::string err = capture.take();
    pfa_dispose(&d);
    EXPECT_NE(err.find("good.prt: VYRECAD Release R21X file.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("  ...File has been converted to old.prt.2\n"), std::string::npos) << err;
    EXPECT_NE(err.find("text.txt: Not a recognized Vyrecad file\n"), std::string::npos) << err;
    EXPECT_FALSE(exists(dir / "old.prt"));
    EXPECT_EQ(slurp(dir / "old.prt.2"), "#VIZ x\n");
}

} // namespace
