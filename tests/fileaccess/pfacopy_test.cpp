/*
 * Runs the copy, move, rename, delete and re-encode calls on real files in a scratch directory and
 * judges the outcome from the disk, by reading files back or by asking Python. Most steps put() a
 * file, point the records f and g at names with name(), and then make the call, f being the source
 * and g the target. A call may rename, version, open or close a record, so the steps inside a test
 * depend on their order. The last part registers a second location type that forwards to the file
 * system, so that a move has to copy and delete.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfareencode.h"
#include "fileaccess/pfastreamio.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

using pfatest::Rec;

/* Python's verdicts over lines "a b" (same content) or "?path" (exists). */
std::vector<std::string> pythonCheck(const std::vector<std::string> &lines)
{
    // Each line is cut at its one space, so paths must hold none. shallow=False makes filecmp read
    // the contents instead of going by size and time, and a missing file prints False rather than
    // raising.
    return testPythonLines(
        "import filecmp, os, sys\n"
        "for line in open(sys.argv[1]).read().splitlines():\n"
        "    if line.startswith('?'):\n"
        "        print(os.path.exists(line[1:]))\n"
        "    else:\n"
        "        a, b = line.split(' ')\n"
        "        print(os.path.exists(a) and os.path.exists(b) and filecmp.cmp(a, b, shallow=False))\n",
        lines);
}

class Copies : public pfatest::ScratchFiles {
protected:
    std::string p(const std::string &leaf) { return dir / leaf; }
    // ASSERT_ macros return from the function they stand in and so need a void one; a failed put
    // or mkdir ends only the helper, and the test goes on.
    void put(const std::string &leaf, const std::string &text) { ASSERT_TRUE(VyrTestDir::write(p(leaf), text)); }
    void mkdir(const std::string &leaf) { ASSERT_EQ(::mkdir(p(leaf).c_str(), 0755), 0); }
    std::string fullName(pfa_file *r)
    {
        char buffer[PFA_NAME_SIZE];
        EXPECT_EQ(pfa_get_full_name(r, buffer), 0);
        return buffer;
    }
};

/* The edge cases of copying, moving and deleting, each checked on disk by
** Python afterwards. */
TEST_F(Copies, EdgeCasesOnDisk)
{
    // The two lists grow in step, one expected answer per check, and Python answers them in a
    // single run at the end. What a line claims must therefore still hold after the later steps:
    // src/m.prt may not change once same() has named it.
    std::vector<std::string> checks, expected;
    auto same = [&](const std::string &a, const std::string &b) {
        checks.push_back(p(a) + " " + p(b));
        expected.push_back("True");
    };
    auto there = [&](const std::string &leaf, bool yes) {
        checks.push_back("?" + p(leaf));
        expected.push_back(yes ? "True" : "False");
    };
    mkdir("src");
    mkdir("dst");
    put("src/m.prt", "model bytes");
    put("dst/m.prt.1", "one");
    put("dst/m.prt.3", "three");

    /* Into a directory with the next free version. */
    name(f, "src/m.prt");
    name(g, "dst/");
    // Mode 2 on the target counts on from the newest version, 3 + 1 = 4, and leaves the gap at 2
    // unfilled. The directory record g comes back with the source's name and the version that was
    // written.
    EXPECT_EQ(pfa_copy_file(f, 0, g, 2), 0);
    EXPECT_EQ(fullName(g), p("dst/m.prt.4"));
    same("src/m.prt", "dst/m.prt.4");
    there("dst/m.prt.3", true);

    /* Onto a read-only file: 12, the file kept. */
    put("dst/ro.prt", "read only");
    ASSERT_EQ(chmod(p("dst/ro.prt").c_str(), 0444), 0);
    name(g, "dst/ro.prt");
    EXPECT_EQ(pfa_copy_file(f, 0, g, 0), PFA_E_EXIST);
    EXPECT_EQ(VyrTestDir::read(p("dst/ro.prt")), "read only");

    /* Into the directory the file lies in: 8. */
    take();
    name(g, "src/");
    EXPECT_EQ(pfa_move_file(f, g), PFA_E_NOT_ALLOWED);
    EXPECT_NE(take().find("can't copy to itself"), std::string::npos);
    there("src/m.prt", true);

    /* An open file moved by rename stays open on the same stream. */
    put("src/open.prt", "0123456789");
    name(f, "src/open.prt");
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    char head[4] = {};
    int got = 0;
    // Three bytes are read before the move, so the stream stands at offset 3. Seven more read
    // through g must be "3456789": the open stream went from f to g with its position, and f is
    // closed.
    ASSERT_EQ(pfa_read_file(f, 3, &got, head), 0);
    name(g, "dst/moved.prt");
    ASSERT_EQ(pfa_move_file(f, g), 0);
    EXPECT_FALSE(pfa_is_open(f));
    ASSERT_TRUE(pfa_is_open(g));
    char rest[16] = {};
    EXPECT_EQ(pfa_read_file(g, 7, &got, rest), 0);
    EXPECT_STREQ(rest, "3456789");
    pfa_close(g);
    there("src/open.prt", false);
    there("dst/moved.prt", true);

    /* Every version deleted, the record's own version kept. */
    put("src/v.prt", "0");
    put("src/v.prt.2", "2");
    put("src/v.prt.5", "5");
    name(f, "src/v.prt.2");
    EXPECT_EQ(pfa_delete_file(f, 3), 0);
    EXPECT_EQ(pfa_get_version(f), 2);
    for (const char *leaf : {"src/v.prt", "src/v.prt.2", "src/v.prt.5"})
        there(leaf, false);

    /* The newest version only. */
    put("src/w.prt.1", "1");
    put("src/w.prt.4", "4");
    name(f, "src/w.prt");
    EXPECT_EQ(pfa_delete_file(f, 1), 0);
    there("src/w.prt.4", false);
    there("src/w.prt.1", true);

    /* Refusals. */
    name(f, "src/m.prt");
    name(g, "dst/x.prt");
    EXPECT_EQ(pfa_copy_file(f, 2, g, 0), PFA_E_NOT_VALID);
    EXPECT_EQ(pfa_copy_file(f, 0, g, 3), PFA_E_NOT_VALID);
    name(f, "src/none.prt");
    EXPECT_EQ(pfa_copy_file(f, 0, g, 0), PFA_E_NOT_FOUND);
    EXPECT_EQ(pfa_move_file(f, g), PFA_E_NOT_FOUND);
    // f names a file that does not exist, yet the answer is about the mode: delete does not take
    // 2.
    EXPECT_EQ(pfa_delete_file(f, 2), PFA_E_INVALID_INPUT);

    EXPECT_EQ(pythonCheck(checks), expected);
}

TEST_F(Copies, RenameModes)
{
    put("a.prt", "a0");
    put("a.prt.1", "a1");
    put("a.prt.3", "a3");
    put("b.prt.2", "b2");
    struct Case {
        const char *from;
        const char *to;
        int mode;
        int status;
        std::vector<const char *> gone, made;
    };
    // The rows run in order on one directory: the c.prt.1 made by the first is what the fourth
    // renames. Mode 0 takes the version named, mode 1 the newest (a.prt finds 3), mode 2 gives the
    // next free version of the new name (b.prt.2 exists, so 3), and mode 3 finds c.prt.1 from the
    // bare c.prt. The extension stays with the file. The last row's name has 36 characters.
    const Case cases[] = {
        {"a.prt.1", "c", 0, 0, {"a.prt.1"}, {"c.prt.1"}},
        {"a.prt", "d", 1, 0, {"a.prt.3"}, {"d.prt.3"}},
        {"a.prt", "b", 2, 0, {"a.prt"}, {"b.prt.3", "b.prt.2"}},
        {"c.prt", "e", 3, 0, {"c.prt.1"}, {"e.prt.1"}},
        {"none.prt", "f", 3, PFA_E_NOT_FOUND, {}, {}},
        {"b.prt", "g", 7, PFA_E_INVALID_INPUT, {}, {"b.prt.2"}},
        {"b.prt", "bad name?", 0, PFA_E_INVALID_NAME, {}, {"b.prt.2"}},
        {"b.prt", "abcdefghijklmnopqrstuvwxyz0123456789", 0, PFA_E_INVALID_NAME, {}, {"b.prt.2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        name(f, c.from);
        EXPECT_EQ(pfa_rename_file(f, c.to, c.mode), c.status);
        for (const char *leaf : c.gone)
            EXPECT_FALSE(VyrTestDir::exists(p(leaf))) << leaf;
        for (const char *leaf : c.made)
            EXPECT_TRUE(VyrTestDir::exists(p(leaf))) << leaf;
    }
    EXPECT_EQ(VyrTestDir::read(p("b.prt.3")), "a0");
}

/* Each event reaches its listeners with both data words, source and target. */
struct Heard {
    int event;
    void *data, *data2;
    std::string from, to;
};
std::vector<Heard> heard;
// The arguments are not used to tell the event, so its number is a template parameter and each
// event gets a function of its own.
template <int EVENT> int listen(void *data, void *data2, void *a, void *b, void *)
{
    char x[PFA_NAME_SIZE] = "", y[PFA_NAME_SIZE] = "";
    pfa_get_full_name((pfa_file *)a, x);
    pfa_get_full_name((pfa_file *)b, y);
    heard.push_back({EVENT, data, data2, x, y});
    return 0;
}

TEST_F(Copies, CopiesAndMovesAreAnnounced)
{
    heard.clear();
    int one, two;
    // The data words are crossed between the two listeners, so a swap or a mix-up between the
    // events shows.
    int copied = ctpfa_notification_add(CTPFA_EVENT_COPIED, listen<CTPFA_EVENT_COPIED>, &one, &two);
    int moved = ctpfa_notification_add(CTPFA_EVENT_MOVED, listen<CTPFA_EVENT_MOVED>, &two, &one);
    put("a.prt", "x");
    name(f, "a.prt");
    name(g, "b.prt");
    EXPECT_EQ(pfa_copy_file(f, 0, g, 0), 0);
    name(g, "c.prt");
    EXPECT_EQ(pfa_move_file(f, g), 0);
    // Removed before the ASSERT below, which would return and leave the listeners registered for
    // later tests.
    ctpfa_notification_remove_id(CTPFA_EVENT_COPIED, copied);
    ctpfa_notification_remove_id(CTPFA_EVENT_MOVED, moved);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].event, CTPFA_EVENT_COPIED);
    EXPECT_EQ(heard[0].data, &one);
    EXPECT_EQ(heard[0].data2, &two);
    EXPECT_EQ(heard[0].from, p("a.prt"));
    EXPECT_EQ(heard[0].to, p("b.prt"));
    EXPECT_EQ(heard[1].event, CTPFA_EVENT_MOVED);
    EXPECT_EQ(heard[1].data, &two);
    EXPECT_EQ(heard[1].data2, &one);
    EXPECT_EQ(heard[1].to, p("c.prt"));
}

/* A byte mapping every block goes through, the last partial one too. */
int mapBytes(char *block, int length, char **out, int *outLength, void *)
{
    // 7 is odd, so x * 7 + 3 modulo 256 gives each byte value a different result: 0 becomes 3, 255
    // becomes 252. The block is changed in place and handed back as the output with its length
    // unchanged.
    for (int i = 0; i < length; i++)
        block[i] = (char)(((unsigned char)block[i] * 7 + 3) & 0xFF);
    *out = block;
    *outLength = length;
    return 0;
}

TEST_F(Copies, FilteredStreamCopyMatchesPython)
{
    const int sizes[] = {0, 1, 4095, 4096, 4097, PFA_COPY_MAX_BLOCK + 1, 2 * PFA_COPY_MAX_BLOCK + 4097};
    std::vector<std::string> lines;
    for (int size : sizes) {
        std::string data((size_t)size, '\0');
        // i * 31 alone repeats every 256 bytes; i / 251 shifts the pattern slowly, so byte 256 is
        // 1 where byte 0 is 0. A block written twice or out of order then differs.
        for (int i = 0; i < size; i++)
            data[(size_t)i] = (char)((i * 31 + i / 251) & 0xFF);
        const std::string src = "s" + std::to_string(size), dst = "t" + std::to_string(size);
        put(src, data);
        name(f, src);
        name(g, dst);
        ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
        ASSERT_EQ(pfa_fopen(g, 0, "wb"), 0);
        EXPECT_EQ(pfa_copy_stream(f, g, mapBytes, nullptr), 0) << size;
        EXPECT_FALSE(pfa_is_open(f));
        // The copy closes its source but not its target; closing g puts its last bytes on disk
        // before Python reads them.
        ASSERT_EQ(pfa_close(g), 0);
        lines.push_back(p(src) + " " + p(dst));
    }
    std::vector<std::string> verdicts =
        testPythonLines("import sys\n"
                        "for line in open(sys.argv[1]).read().splitlines():\n"
                        "    a, b = line.split(' ')\n"
                        "    m = bytes((x * 7 + 3) & 255 for x in open(a, 'rb').read())\n"
                        "    print(m == open(b, 'rb').read())\n",
                        lines);
    EXPECT_EQ(verdicts, std::vector<std::string>(lines.size(), "True"));
}

TEST_F(Copies, OpenStreamsAndByteCounts)
{
    put("a", "abcdefghij");
    name(f, "a");
    name(g, "b");
    EXPECT_EQ(pfa_copy_open_files(f, g), PFA_E_NOT_VALID);
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    ASSERT_EQ(pfa_fopen(g, 0, "wb"), 0);
    EXPECT_EQ(pfa_copy_bytes(f, g, 4), 0);
    // Asking for 10 reports an error, yet the bytes left are still written: 4 + 6 make b whole
    // below.
    EXPECT_EQ(pfa_copy_bytes(f, g, 10), PFA_E_ERROR); /* only 6 are left */
    pfa_close(f);
    pfa_close(g);
    EXPECT_EQ(VyrTestDir::read(p("b")), "abcdefghij");
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    ASSERT_EQ(pfa_fopen(g, 0, "wb"), 0);
    EXPECT_EQ(pfa_copy_open_files(f, g), 0);
    EXPECT_FALSE(pfa_is_open(f));
    pfa_close(g);
    EXPECT_EQ(VyrTestDir::read(p("b")), "abcdefghij");
    /* Open records are refused by the file copy. */
    ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
    EXPECT_EQ(pfa_copy_file(f, 0, g, 0), PFA_E_NOT_ALLOWED);
}

/* Plain bytes before the compressed data's magic are copied, the magic is
** consumed; without a magic the whole file is copied and the end reported. */
TEST_F(Copies, CopyThroughTheMagic)
{
    struct Case {
        std::string in, out;
        int status, end;
    };
    const Case cases[] = {
        {std::string("head\x1F\x9Dtail", 10), "head", 0, 0},
        {"plain text", "plain text", PFA_E_NOT_FOUND, 1},
        {"", "", PFA_E_NOT_FOUND, 1},
    };
    for (const Case &c : cases) {
        put("in", c.in);
        name(f, "in");
        name(g, "out");
        ASSERT_EQ(pfa_fopen(f, 0, "rb"), 0);
        ASSERT_EQ(pfa_fopen(g, 0, "wb"), 0);
        int end = 0;
        EXPECT_EQ(uncompress_thru_cookie(f, g, &end), c.status);
        EXPECT_EQ(end, c.end);
        if (c.status == 0) {
            char rest[8] = {};
            int got = 0;
            EXPECT_EQ(pfa_read_file(f, 4, &got, rest), 0);
            EXPECT_STREQ(rest, "tail");
        }
        pfa_close(f);
        pfa_close(g);
        EXPECT_EQ(VyrTestDir::read(p("out")), c.out);
    }
}

/* A text file rewritten in UTF-16 reads back in Python as the same text,
** with the CR LF line ends of a text-mode write in whole units; a file
** already in the target encoding is left as it is. */
TEST_F(Copies, ReencodedTextReadsBack)
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "line " + std::to_string(i) + " caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\n";
    /* The mark says UTF-8; a file without one is read as the native encoding. */
    text = "\xEF\xBB\xBF" + text;
    put("t.txt", text);
    put("orig.txt", text);
    name(f, "t.txt");
    ASSERT_EQ(pfa_convert_file_encoding(f, 2, 0), 0);
    EXPECT_FALSE(pfa_is_open(f));
    // newline='' keeps Python from translating line ends, so the original's LF and the result's CR
    // LF are seen as they are on disk; utf-8-sig and lstrip drop the marks.
    std::vector<std::string> verdicts = testPythonLines("import sys\n"
                                                        "a, b = open(sys.argv[1]).read().split()\n"
                                                        "data = open(b, 'rb').read()\n"
                                                        "text = data.decode('utf-16-le').lstrip('\\ufeff')\n"
                                                        "orig = open(a, encoding='utf-8-sig', newline='').read()\n"
                                                        "print(text == orig.replace('\\n', '\\r\\n'))\n",
                                                        {p("orig.txt") + " " + p("t.txt")});
    EXPECT_EQ(verdicts, std::vector<std::string>{"True"});
    const std::string once = VyrTestDir::read(p("t.txt"));
    ASSERT_EQ(pfa_convert_file_encoding(f, 2, 0), 0);
    EXPECT_EQ(VyrTestDir::read(p("t.txt")), once);
    name(g, "missing.txt");
    EXPECT_EQ(pfa_convert_file_encoding(g, 2, 0), PFA_E_NOT_VALID);

    /* Read from UTF-16, a CR LF keeps its one CR; a bare LF gets one. */
    put("w16.txt", std::string("\xFF\xFE\x61\0\r\0\n\0\x62\0\n\0", 12));
    name(g, "w16.txt");
    ASSERT_EQ(pfa_convert_file_encoding(g, 1, 0), 0);
    EXPECT_EQ(VyrTestDir::read(p("w16.txt")), "\xEF\xBB\xBF\x61\r\nb\r\n");
    /* Also when the line is longer than one read and its CR ends the read. */
    std::string longLine = "\xFF\xFE";
    // With the mark, 1 + 1022 + 1 = 1024 units put the CR at the end of 2048 bytes and the LF
    // behind them. The braces build a two-character string, low byte first; parentheses would mean
    // a count and a fill character.
    for (char c : std::string(1022, 'x') + "\r\n")
        longLine += std::string{c, '\0'};
    put("w16.txt", longLine);
    ASSERT_EQ(pfa_convert_file_encoding(g, 1, 0), 0);
    EXPECT_EQ(VyrTestDir::read(p("w16.txt")), "\xEF\xBB\xBF" + std::string(1022, 'x') + "\r\n");
}

} // namespace

namespace {

/* A location of its own that serves files through the file system's
** methods, each called with the record shown as a file-system record, but
** claims no names: records put on it differ from file-system records only
** in their location type. */
template <int M, int CODE, typename Fn> struct Forward {
    // Methods whose function type is not int with a pfa_file first land here and are not
    // registered.
    static void add() {}
};
// Matches methods that return int and take the record first, and deduces the other arguments. Each
// pair of M and CODE has a call() of its own, so the plain pointer that is registered already
// knows what to forward to.
template <int M, int CODE, typename... A> struct Forward<M, CODE, int (*)(pfa_file *, A...)> {
    static int call(pfa_file *f, A... a)
    {
        pfaloc_method_fn fn = nullptr;
        if (!pfaloc_get_func_low(PfaStdFilesystem, M, CODE, &fn) || !fn)
            return -1;
        // The type is changed only for the length of the call and put back whatever the method
        // did, so the caller's record stays on its own location.
        const int kept = f->location;
        f->location = PfaStdFilesystem;
        int r = ((int (*)(pfa_file *, A...))fn)(f, a...);
        f->location = kept;
        return r;
    }
    static void add()
    {
        pfaloc_method_fn fn = nullptr;
        // Only methods the file system has are offered, so one missing there is missing here too.
        // Claiming is left out: with it, LOC_A could take file names for itself.
        if (M != PFAM_PfaClaimLocation && pfaloc_get_func_low(PfaStdFilesystem, M, CODE, &fn) && fn)
            pfa_loc_method_register(pfatest::LOC_A, M, CODE, (pfaloc_method_fn)&call);
    }
};

class Foreign : public Copies {
protected:
    void SetUp() override
    {
        Copies::SetUp();
        ASSERT_TRUE(pfa_loc_is_registered(pfatest::LOC_A) ? pfa_loc_register_append(pfatest::LOC_A)
                                                          : pfa_loc_register_setup(pfatest::LOC_A));
#define PFA_METHOD(number, name, seq, stream) Forward<number, PLM_CALL_##seq, pfaloc_##seq##_fn>::add();
#include "fileaccess/pfaloc_methods.def"
        pfa_loc_register_setup(0);
    }
    void TearDown() override
    {
        // The base goes first, since records may still be on LOC_A while it tears down and need
        // its methods.
        Copies::TearDown();
        pfa_location_unregister(pfatest::LOC_A);
    }
};

/* Across location types a move copies and deletes, files and trees alike. */
TEST_F(Foreign, MovesAcrossLocationTypesCopyAndDelete)
{
    put("a.prt", "across");
    // a.prt is gone after the move, so a twin is kept to compare b.prt with.
    put("keep.prt", "across");
    name(f, "a.prt");
    // Set after name(), because LOC_A claims no names and naming alone would not put the record
    // there. The types of f and g now differ, as the test needs.
    f->location = pfatest::LOC_A;
    name(g, "b.prt");
    EXPECT_EQ(pfa_move_file(f, g), 0);
    ASSERT_EQ(::mkdir(p("tree").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(p("tree/sub").c_str(), 0755), 0);
    put("tree/sub/ro.prt", "ro");
    ASSERT_EQ(chmod(p("tree/sub/ro.prt").c_str(), 0444), 0);
    ASSERT_EQ(pfa_put_full_name(f, (p("tree") + "/").c_str()), 0);
    f->location = pfatest::LOC_A;
    ASSERT_EQ(pfa_put_full_name(g, (p("moved") + "/").c_str()), 0);
    EXPECT_EQ(pfa_move_dir(f, g), 0);
    struct stat st;
    ASSERT_EQ(stat(p("moved/sub/ro.prt").c_str(), &st), 0);
    EXPECT_FALSE(st.st_mode & S_IWUSR) << "each file keeps its mode";
    EXPECT_EQ(
        pythonCheck({p("keep.prt") + " " + p("b.prt"), "?" + p("a.prt"), "?" + p("tree"), "?" + p("moved/sub/ro.prt")}),
        (std::vector<std::string>{"True", "False", "False", "True"}));
}

} // namespace
