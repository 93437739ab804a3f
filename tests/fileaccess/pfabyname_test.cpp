/*
 * Checks the calls that open, read, split and list files by name, in both byte and 16-bit text.
 * Most tests write real files into a scratch directory, call the file layer with full paths, then
 * compare the returned records, texts and status codes. The wide and narrow helpers carry names
 * between the two widths, and slurp reads a result back without the file layer. Output variables
 * are reused from one call to the next, so the order of the checks within a test matters.
 */
#include "fileaccess/pfabyname.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfascandir.h"
#include "fileaccess/pfastreamio.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Copies byte by byte without decoding, so it gives the right wide name only for ASCII text;
// scratch paths have to be ASCII.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// Needs a terminated, non-null text and keeps only the low byte of each unit.
std::string narrow(const char16_t *s)
{
    std::string out;
    for (; *s; ++s)
        out += (char)*s;
    return out;
}
std::string slurp(const std::string &path)
{
    // A file that cannot be opened yields an empty string, so a missing file shows up as a failed
    // comparison in the caller.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    /* The file layer's text mode writes a byte-order mark. */
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    return text;
}

// Location registrations outlive a single test, so claims left on the free types are withdrawn
// before each test resolves ordinary paths.
class ByName : public ::testing::Test {
protected:
    VyrTestDir dir;
    void SetUp() override { pfatest::withdrawTestClaims(); }
};

TEST_F(ByName, OpenModesPickTheVersion)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "x.prt.1", "one"));
    ASSERT_TRUE(VyrTestDir::write(dir / "x.prt.3", "three"));

    // Writing without a version takes the highest one plus one: with 1 and 3 on disk the new file
    // is 4, and the gap at 2 stays unfilled.
    pfa_file *w = pfa_fopen_by_name((dir / "x.prt").c_str(), "w");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->version, 4);
    EXPECT_EQ(pfa_fputs(w, "four"), 0);
    // Disposed before slurp, which reads through a stream of its own and could miss text still
    // buffered in this one.
    pfa_dispose(&w);
    EXPECT_EQ(slurp(dir / "x.prt.4"), "four");

    // Reading without a version takes the newest, here the version 4 written just above.
    std::u16string name = wide(dir / "x.prt");
    pfa_file *r = pfa_fopen_by_wname(name.c_str(), "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->version, 4);
    pfa_dispose(&r);

    pfa_file *exact = pfa_fopen_by_name((dir / "x.prt.3").c_str(), "r");
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->version, 3);
    // Zero-filled because the read adds no terminator that the string comparison could count on;
    // 16 bytes are asked for and the file's 5 come back.
    char buf[16] = {};
    EXPECT_EQ(pfa_fread(buf, 1, sizeof buf, exact), 5);
    EXPECT_STREQ(buf, "three");
    pfa_dispose(&exact);

    // An explicit version has to exist: 2 is not replaced by its neighbours 1 or 3.
    EXPECT_EQ(pfa_fopen_by_name((dir / "x.prt.2").c_str(), "r"), nullptr);
    EXPECT_EQ(pfa_fopen_by_name((dir / "none.prt").c_str(), "r"), nullptr);
    EXPECT_EQ(pfa_fopen_by_wname_ver(nullptr, "r", 0), nullptr);

    // The choice is read and overwritten by the call, so it is reset before each one. Without a
    // version in the name, writing gives 2 and reading gives 1; a version in the name gives 0 even
    // for writing.
    int choice = PFA_CHOICE_BY_MODE;
    pfa_file *rec = pfa_from_name_ver((dir / "y.prt").c_str(), "wb", &choice);
    EXPECT_EQ(choice, 2);
    pfa_free_vyr_file(&rec);
    choice = PFA_CHOICE_BY_MODE;
    rec = pfa_from_name_ver((dir / "y.prt.7").c_str(), "w", &choice);
    EXPECT_EQ(choice, 0);
    pfa_free_vyr_file(&rec);
    choice = PFA_CHOICE_BY_MODE;
    rec = pfa_from_name_ver((dir / "y.prt").c_str(), "r", &choice);
    EXPECT_EQ(choice, 1);
    pfa_free_vyr_file(&rec);
}

TEST_F(ByName, WholeFileReads)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "empty.txt", ""));
    char *bytes = nullptr;
    int size = -1, enc = 0;
    // Text reads count a closing zero, so an empty file has size 1. The raw read below adds none
    // and reports 0.
    EXPECT_EQ(pfa_read_whole_file_by_name((dir / "empty.txt").c_str(), "r", 0, &bytes, &size, &enc), 0);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(bytes[0], 0);

    pfa_file *raw = pfa_from_name((dir / "empty.txt").c_str());
    ASSERT_EQ(pfa_put_encode(raw, PFA_ENC_RAW), 0);
    EXPECT_EQ(pfa_read_whole_file(raw, "rb", 0, &bytes, &size, &enc), 0);
    EXPECT_EQ(enc, PFA_ENC_RAW);
    EXPECT_EQ(size, 0);
    pfa_free_vyr_file(&raw);

    // 10000 letters plus "end" make 10003 characters, reported as 10004 with the closing zero. The
    // distinct tail would expose a lost or repeated last part.
    std::string big(10000, 'q');
    big += "end";
    ASSERT_TRUE(VyrTestDir::write(dir / "big.txt", big));
    std::u16string wname = wide(dir / "big.txt");
    EXPECT_EQ(pfa_read_whole_file_by_wname(wname.c_str(), "r", 0, &bytes, &size, nullptr), 0);
    EXPECT_EQ(size, (int)big.size() + 1);
    EXPECT_EQ(std::string(bytes), big);

    /* Beyond what one array may hold. */
    std::string huge((size_t)xar_max_count_get(1) + 10, 'h');
    ASSERT_TRUE(VyrTestDir::write(dir / "huge.bin", huge));
    EXPECT_EQ(pfa_read_whole_file_by_name((dir / "huge.bin").c_str(), "r", 0, &bytes, &size, nullptr), PFA_E_NO_SPACE);
    // The same pointer goes into the calls below and is freed again at the end, so xar_free has to
    // leave it reusable.
    xar_free(&bytes);

    EXPECT_NE(pfa_read_whole_file_by_name((dir / "none.txt").c_str(), "r", 0, &bytes, &size, nullptr), 0);
    // A null name and a null record fail with different codes.
    EXPECT_EQ(pfa_read_whole_file_by_name(nullptr, "r", 0, &bytes, &size, nullptr), PFA_E_CANT_OPEN);
    EXPECT_EQ(pfa_read_whole_file(nullptr, "r", 0, nullptr, &size, nullptr), PFA_E_INVALID_INPUT);
    xar_free(&bytes);
}

TEST_F(ByName, WideNamesInAndOut)
{
    // Mixed case shows that the name is kept as given until it is lowered explicitly.
    std::string full = dir / "Part.PRT.3";
    std::u16string w = wide(full);
    pfa_file *r = pfa_from_wname(w.c_str());
    ASSERT_NE(r, nullptr);
    char16_t out[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_full_wname(r, out), 0);
    EXPECT_EQ(narrow(out), full);
    EXPECT_EQ(pfa_get_base_wname(r, out), 0);
    EXPECT_EQ(narrow(out), "Part");
    EXPECT_EQ(pfa_get_wext(r, out), 0);
    EXPECT_EQ(narrow(out), "PRT");
    EXPECT_EQ(pfa_get_file_wname(r, PFA_SEL_NAME | PFA_SEL_EXT, out), 0);
    EXPECT_EQ(narrow(out), "Part.PRT");
    int type = -9;
    EXPECT_EQ(pfa_get_location_wstring(r, out, &type), 0);
    EXPECT_EQ(narrow(out), dir.path() + "/");
    char dirName[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_dir_name(r, dirName), 0);
    EXPECT_EQ(std::string(dirName), dir.path() + "/");
    EXPECT_EQ(pfa_get_full_wname(r, nullptr), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_has_string_version(r), 0);

    // Base name and extension are replaced separately, and the joined name shows both changes.
    EXPECT_EQ(pfa_put_wname(r, u"other"), 0);
    EXPECT_EQ(pfa_put_wext(r, u"asm"), 0);
    EXPECT_EQ(pfa_get_file_wname(r, PFA_SEL_NAME | PFA_SEL_EXT, out), 0);
    EXPECT_EQ(narrow(out), "other.asm");
    EXPECT_EQ(pfa_put_wname(r, nullptr), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_put_wname(r, u"Mixed"), 0);
    EXPECT_EQ(pfa_lower_name_ext(r), 0);
    EXPECT_EQ(pfa_get_base_wname(r, out), 0);
    EXPECT_EQ(narrow(out), "mixed");
    EXPECT_EQ(pfa_lower_name_ext(nullptr), PFA_E_INVALID_INPUT);
    pfa_free_vyr_file(&r);
    // The buffer still holds "mixed" from above, so the empty text proves that the failing call
    // clears it.
    EXPECT_EQ(pfa_get_full_wname(nullptr, out), PFA_E_NOT_VALID);
    EXPECT_EQ(out[0], 0);

    // The expected text lowers only the last component and takes the directory as it stands.
    EXPECT_EQ(pfa_fold_wname_case(w.c_str(), out), 0);
    EXPECT_EQ(narrow(out), dir / "part.prt.3");
    std::u16string tooLong(300, u'a');
    EXPECT_EQ(pfa_fold_wname_case(tooLong.c_str(), out), 1);
}

TEST_F(ByName, AbsoluteNamesAndSplits)
{
    char16_t out[PFA_NAME_SIZE];
    char cwd[PFA_NAME_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(pfa_absolute_wname(u"", out), 0);
    EXPECT_EQ(narrow(out), std::string(cwd) + "/");
    // Null is accepted like the empty name, which stands for the current directory with a closing
    // slash.
    EXPECT_EQ(pfa_absolute_wname(nullptr, out), 0);
    EXPECT_EQ(pfa_get_cwd_wname(out), 1);
    EXPECT_EQ(pfa_absolute_wname(u"sub/a.prt", out), 0);
    EXPECT_EQ(narrow(out), std::string(cwd) + "/sub/a.prt");
    EXPECT_EQ(pfa_wname_is_absolute(u"sub/a.prt"), 0);
    std::u16string abs = wide(dir / "a.prt");
    EXPECT_EQ(pfa_wname_is_absolute(abs.c_str()), 1);

    std::u16string name = wide(dir / "b.asm.12");
    char16_t loc[PFA_NAME_SIZE], base[PFA_NAME_SIZE], ext[PFA_NAME_SIZE];
    // Starting at -1, which is neither expected value, shows that the call really sets both
    // numbers.
    int type = -1, version = -1;
    ASSERT_EQ(pfa_split_wname(name.c_str(), loc, &type, base, ext, &version), 0);
    EXPECT_EQ(narrow(loc), dir.path() + "/");
    EXPECT_EQ(type, 1);
    EXPECT_EQ(narrow(base), "b");
    EXPECT_EQ(narrow(ext), "asm");
    EXPECT_EQ(version, 12);
    // Each output may be left out by passing null.
    EXPECT_EQ(pfa_split_wname(name.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    std::u16string longName(260, u'x');
    EXPECT_EQ(pfa_split_wname(longName.c_str(), loc, &type, base, ext, &version), PFA_E_INVALID_INPUT);
    /* Short in units, too long once narrow. */
    std::u16string wideChars(150, u'\u00e9');
    // In UTF-8 each of these characters takes two bytes, so 150 units become 300 bytes, more than
    // the 260 refused above.
    EXPECT_EQ(pfa_split_wname(wideChars.c_str(), loc, &type, base, ext, &version), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_split_wname(nullptr, loc, &type, base, ext, &version), PFA_E_INVALID_INPUT);
}

TEST_F(ByName, RecordsFromDirectoriesAndListings)
{
    for (const char *f : {"m.prt.1", "m.prt.4", "n.prt", "k.asm"})
        ASSERT_TRUE(VyrTestDir::write(dir / f, "x"));
    pfa_file *d = pfa_from_dir_name(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, PFA_TYPE_DIR);
    pfa_file *in = pfa_from_wname_in_dir(d, u"n.prt");
    ASSERT_NE(in, nullptr);
    char full[PFA_NAME_SIZE];
    EXPECT_EQ(pfa_get_full_name(in, full), 0);
    EXPECT_EQ(std::string(full), dir / "n.prt");
    pfa_free_vyr_file(&in);
    pfa_free_vyr_file(&d);
    EXPECT_EQ(pfa_from_name_in_dir(nullptr, "n.prt"), nullptr);
    EXPECT_EQ(pfa_from_name(nullptr), nullptr);

    std::u16string wdir = wide(dir.path());
    char16_t **names = nullptr;
    // Two names match: m.prt.4 hides m.prt.1, n.prt is listed without a version because it has
    // none, and k.asm fails the pattern.
    EXPECT_EQ(pfa_list_wnames_newest(wdir.c_str(), u"*.prt", PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, &names), 2);
    // A set, so the test does not depend on the listing order.
    std::set<std::string> got;
    for (int i = 0; i < xar_count(&names); ++i) {
        got.insert(narrow(names[i]));
        // Each name is a block of its own and is released before the array that points to it.
        rlsmem(names[i]);
    }
    xar_free(&names);
    EXPECT_EQ(got, (std::set<std::string>{"m.prt.4", "n.prt"}));
    EXPECT_EQ(pfa_list_wnames(wdir.c_str(), u"*.zz", PFA_SEL_NAME, PFA_SCAN_FILES, &names, 0), 0);
    EXPECT_EQ(pfa_list_wnames(u"", u"*", PFA_SEL_NAME, PFA_SCAN_FILES | PFA_SCAN_CALLER_OWNS, nullptr, 0), 0);
}

TEST(IconPaths, AppendBlocks)
{
    pfa_icon_path **list = nullptr;
    EXPECT_EQ(pfa_icon_path_add(&list, "icon", "/p/a"), 0);
    std::string longText(400, 'z');
    EXPECT_EQ(pfa_icon_path_add(&list, longText.c_str(), "/p/b"), 0);
    ASSERT_EQ(xar_count(&list), 2);
    EXPECT_STREQ(list[0]->icon, "icon");
    EXPECT_STREQ(list[1]->path, "/p/b");
    // The 400 letters are cut to PFA_NAME_MAX, and the call still reports success.
    EXPECT_EQ(strlen(list[1]->icon), (size_t)PFA_NAME_MAX);
    EXPECT_EQ(pfa_icon_path_add(&list, nullptr, "x"), PFA_E_INVALID_INPUT);
    EXPECT_EQ(pfa_icon_path_add(nullptr, "x", "x"), PFA_E_INVALID_INPUT);
    // One release per entry covers both its texts. The two refused calls above must not have added
    // entries, since only two are freed.
    for (int i = 0; i < 2; ++i)
        rlsmem(list[i]);
    xar_free(&list);
}

TEST(StandardStreams, AreSharedAndReopened)
{
    // This test has no fixture, so it withdraws the claims itself.
    pfatest::withdrawTestClaims();
    pfa_file *out = pfa_stdout();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(pfa_stdout(), out);
    EXPECT_TRUE(pfa_is_open(out));
    // Closing ends the stream but not the record: the next pfa_stdout returns the same pointer,
    // open again. The records are shared, so the test frees none of them.
    EXPECT_EQ(pfa_close(out), 0);
    EXPECT_FALSE(pfa_is_open(out));
    EXPECT_EQ(pfa_stdout(), out);
    EXPECT_TRUE(pfa_is_open(out));
    pfa_file *err = pfa_stderr(), *in = pfa_stdin();
    ASSERT_NE(err, nullptr);
    ASSERT_NE(in, nullptr);
    EXPECT_NE(err, out);
    EXPECT_NE(in, err);
}

} // namespace
