/*
 * Exercises the conversion of path texts between native and portable form, the split path record
 * and the resolution of directory names. Records are filled either with raw texts that
 * vyr_splitpath_postread then parses, or by calls that take parts or a whole name, and are
 * afterwards queried through getters. Tests that need real files or directories make them in the
 * scratch directory of the fixture. Return values are not uniform: vyr_splitpath_postread answers
 * 1 on success, while vyr_splitpath_compare_versions and the pfa_put calls answer 0, so a new
 * check must follow the convention of its own function.
 */
#include "fileaccess/pfasplitpath.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaname.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"

namespace {

using pfatest::field;

using pfatest::n;
using pfatest::w;

// Owns one record for the length of a scope, so a failed ASSERT that leaves the test early still
// frees it. The conversion operator lets it be passed wherever a raw record pointer is expected.
struct Sp {
    vyr_splitpath *sp = vyr_splitpath_new();
    ~Sp() { vyr_splitpath_free(&sp); }
    operator vyr_splitpath *() const { return sp; }
    vyr_splitpath *operator->() const { return sp; }
};

TEST(SplitPathForms, NativeAndPortableTexts)
{
    // A drive is written "///c/" in portable form and "c:\" in native form. Doubled backslashes
    // survive the native conversion but collapse in the portable one, so "dir\\sub\a" becomes
    // "dir/sub/a". A drive with no separator behind it, as in "c:" or "c:a", has no portable form
    // and gives an empty text.
    struct Case {
        const char *in, *native, *portable;
    } cases[] = {
        {"///c/dir/a.prt", "c:\\dir\\a.prt", "///c/dir/a.prt"},
        {"//host/share/a", "\\\\host\\share\\a", "//host/share/a"},
        {"dir/a.prt", "dir\\a.prt", "dir/a.prt"},
        {"a.prt", "a.prt", "a.prt"},
        {"c:\\dir\\\\a.prt", "c:\\dir\\\\a.prt", "///c/dir/a.prt"},
        {"\\\\\\host\\a", "\\\\\\host\\a", "//host/a"},
        {"c:", "c:", ""},
        {"c:a", "c:a", ""},
        {"dir\\\\sub\\a", "dir\\\\sub\\a", "dir/sub/a"},
        {"/", "\\", "/"},
        {"\\", "\\", "/"},
    };
    for (const Case &c : cases) {
        std::u16string in = w(c.in);
        // The result is turned into a std::string at once, because the returned text lives in a
        // shared buffer.
        EXPECT_EQ(n(path_to_native(in.c_str())), c.native) << c.in;
        EXPECT_EQ(n(path_to_portable(in.c_str())), c.portable) << c.in;
    }
    EXPECT_EQ(path_to_native(nullptr), nullptr);
    EXPECT_EQ(path_to_portable(nullptr), nullptr);
    /* Long inputs grow the shared buffer. */
    std::u16string longPath = u"///c" + std::u16string(700, u'/');
    // "///c" shrinks to the two characters "c:", and the 700 slashes map one to one without
    // collapsing: 2 + 700 = 702.
    EXPECT_EQ(std::char_traits<char16_t>::length(path_to_native(longPath.c_str())), 702u);
}

class SplitPath : public pfatest::ScratchFiles {};

TEST_F(SplitPath, PostreadKeepsStoredTextsLiteral)
{
    // Neither "$HOME" nor "~" may be expanded. With an empty directory, the location comes from
    // the file text, so "~/b.prt" yields "~/".
    struct Case {
        const char *dir, *file, *location;
    } cases[] = {
        {"/data/$HOME", "a.prt", "/data/$HOME/"},
        {"", "~/b.prt", "~/"},
        {"~", "c.asm", "~/"},
    };
    for (const Case &c : cases) {
        Sp sp;
        std::u16string d = w(c.dir), f = w(c.file);
        vyr_splitpath_set_texts(sp, d.c_str(), f.c_str(), nullptr);
        // The version text passed above is null, so the number set here has to survive the
        // parsing.
        sp->version = 3;
        ASSERT_EQ(vyr_splitpath_postread(sp), 1) << c.file;
        wchar16 out[PFA_NAME_SIZE];
        ASSERT_EQ(vyr_splitpath_get_location(sp, out), 0);
        EXPECT_EQ(n(out), c.location) << c.file;
        EXPECT_EQ(vyr_splitpath_get_version(sp), 3);
        // The raw text fields are null after parsing, yet the getter above still answers, so
        // readers must use the getters and not these fields.
        EXPECT_EQ(sp->name, nullptr);
        EXPECT_EQ(sp->location, nullptr);
    }
}

TEST_F(SplitPath, PostreadReportsTooLongAndParsesFileAlone)
{
    Sp sp;
    // The directory has 200 characters and the file name 70, which together exceed what a path may
    // hold.
    std::u16string d = u"/" + std::u16string(199, u'd'), f = std::u16string(66, u'f') + u".prt";
    std::u16string v = u"v=7";
    vyr_splitpath_set_texts(sp, d.c_str(), f.c_str(), v.c_str());
    // An overlong path is reported but does not fail the call: the directory is dropped, and the
    // file name and version are still parsed.
    ASSERT_EQ(vyr_splitpath_postread(sp), 1);
    EXPECT_NE(take().find("vyr_splitpath_postread:  path " + std::string("/") + std::string(199, 'd') + " too long"),
              std::string::npos);
    EXPECT_FALSE(vyr_splitpath_has_location(sp));
    wchar16 out[PFA_NAME_SIZE];
    ASSERT_EQ(vyr_splitpath_get_name(sp, out), 1);
    EXPECT_EQ(n(out), std::string(66, 'f') + ".prt");
    char version[PFA_NAME_SIZE];
    ASSERT_EQ(vyr_splitpath_version_text(sp->file_pfa, version), 1);
    EXPECT_STREQ(version, "7");
    EXPECT_EQ(vyr_splitpath_has_version(sp), 1);
}

// Only a leading "v=" or "iv=" is stripped; "rev7" has neither and comes back whole.
TEST_F(SplitPath, VersionTextPrefixes)
{
    struct Case {
        const char *stored, *text;
    } cases[] = {{"v=12", "12"}, {"iv=4", "4"}, {"rev7", "rev7"}, {"", ""}};
    for (const Case &c : cases) {
        pfatest::Rec r;
        ASSERT_EQ(pfa_put_full_name(r, "/x/a.prt"), 0);
        ASSERT_EQ(pfa_put_string_version(r, c.stored), 0);
        // The preset text shows that an empty version really writes an empty string instead of
        // leaving the buffer alone.
        char out[PFA_NAME_SIZE] = "junk";
        vyr_splitpath_version_text(r, out);
        EXPECT_STREQ(out, c.text) << c.stored;
    }
}

TEST_F(SplitPath, RebaseMovesMatchingLocations)
{
    // The third path begins with the same characters as the base but continues inside the name
    // "basement", so it must not match: the comparison has to end at a directory boundary.
    const char *files[] = {"/old/base/a.prt", "/old/base/sub/b.prt", "/old/basement/c.prt", "/elsewhere/d.prt"};
    const char *expectLoc[] = {"", "sub/", "/old/basement/", "/elsewhere/"};
    vyr_splitpath *array[4];
    for (int i = 0; i < 4; ++i) {
        array[i] = vyr_splitpath_new();
        std::u16string f = w(files[i]);
        vyr_splitpath_set_texts(array[i], nullptr, f.c_str(), nullptr);
        ASSERT_EQ(vyr_splitpath_postread(array[i]), 1);
    }
    ASSERT_EQ(vyr_splitpath_rebase(array, u"/old/base", 4), 1);
    for (int i = 0; i < 4; ++i) {
        // Zeroed so that a record without a directory reads as empty even if the getter writes
        // nothing.
        wchar16 out[PFA_NAME_SIZE] = {};
        vyr_splitpath_get_dir(array[i], out);
        // A match splits the old location in two: "/old/base/sub/" becomes directory "/old/base/"
        // and location "sub/". The directory gains a trailing slash that the argument did not
        // have.
        EXPECT_EQ(n(out), i < 2 ? "/old/base/" : "") << files[i];
        vyr_splitpath_get_location(array[i], out);
        EXPECT_EQ(n(out), expectLoc[i]) << files[i];
    }
    // A count of zero is a success with nothing to do; a null array or a negative count is
    // refused.
    EXPECT_EQ(vyr_splitpath_rebase(array, u"/x", 0), 1);
    EXPECT_EQ(vyr_splitpath_rebase(nullptr, u"/x", 1), 0);
    EXPECT_EQ(vyr_splitpath_rebase(array, u"/x", -1), 0);
    for (auto *&sp : array)
        vyr_splitpath_free(&sp);
}

TEST_F(SplitPath, FullNameCombinesAndComparesVersions)
{
    // Two versions on disk let the calls below show that the highest one, 4, is chosen.
    ASSERT_TRUE(dir.write(dir / "m.prt.1", "x"));
    ASSERT_TRUE(dir.write(dir / "m.prt.4", "x"));
    std::u16string d = w(dir.path());
    vyr_splitpath *sp = vyr_splitpath_from_parts(d.c_str(), nullptr, u"m", u"prt");
    ASSERT_NE(sp, nullptr);
    wchar16 out[PFA_NAME_SIZE];
    ASSERT_EQ(vyr_splitpath_full_name(sp, nullptr, 0, out), 1);
    EXPECT_EQ(n(out), dir / "m.prt");
    // The third argument asks for the version in the name; with 0, as above, the name ends at the
    // extension.
    ASSERT_EQ(vyr_splitpath_full_name(sp, nullptr, 1, out), 1);
    EXPECT_EQ(n(out), dir / "m.prt.4");
    // A directory given here replaces the one stored in the record.
    ASSERT_EQ(vyr_splitpath_full_name(sp, u"/other", 0, out), 1);
    EXPECT_EQ(n(out), "/other/m.prt");

    // The extension may be given with or without its dot; the comparisons below treat both records
    // as the same file.
    vyr_splitpath *older = vyr_splitpath_from_parts(d.c_str(), nullptr, u"m", u".prt");
    ASSERT_EQ(vyr_splitpath_resolve_version(sp), 1);
    EXPECT_EQ(vyr_splitpath_get_version(sp), 4);
    vyr_splitpath_set_version(older, 1);
    // Starts at a value the comparison does not give, so the check proves it was written.
    int order = 9;
    EXPECT_EQ(vyr_splitpath_compare_versions(older, sp, &order), 0);
    EXPECT_EQ(order, -1);
    EXPECT_EQ(vyr_splitpath_compare_versions(sp, older, &order), 0);
    EXPECT_EQ(order, 1);
    vyr_splitpath *other = vyr_splitpath_from_parts(d.c_str(), nullptr, u"n", u"prt");
    // Versions are comparable only between records of the same file; another name or a null record
    // gives a nonzero code.
    EXPECT_EQ(vyr_splitpath_compare_versions(sp, other, &order), 226);
    EXPECT_EQ(vyr_splitpath_compare_versions(sp, nullptr, &order), 92);
    EXPECT_EQ(vyr_splitpath_compare_name(sp, "m"), 0);
    // Versions 4 and 1 still count as the same file, because the version is ignored here.
    EXPECT_EQ(vyr_splitpath_same_file(sp, older), 1);
    EXPECT_EQ(vyr_splitpath_same_file(sp, other), 0);
    vyr_splitpath *all[] = {sp, older, other};
    // The call below takes the array as well as its records, so the array must come from getmem
    // and cannot be the local one. Nothing here may be freed again afterwards.
    vyr_splitpath **array = (vyr_splitpath **)getmem(sizeof all);
    memcpy(array, all, sizeof all);
    EXPECT_EQ(vyr_splitpath_free_array(&array, 3), 1);
    EXPECT_EQ(array, nullptr);
}

TEST_F(SplitPath, PlaceExistsAndDirectoryResolution)
{
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    std::u16string d = w(dir.path());
    Sp sp;
    EXPECT_EQ(vyr_splitpath_place_exists(d.c_str(), u"sub", sp), 1);
    Sp sp2;
    EXPECT_EQ(vyr_splitpath_place_exists(d.c_str(), u"none", sp2), 0);
    Sp sp3;
    // ".." is refused although such a directory exists on disk.
    EXPECT_EQ(vyr_splitpath_place_exists(d.c_str(), u"..", sp3), 0);
    Sp sp4;
    EXPECT_EQ(vyr_splitpath_place_exists(nullptr, nullptr, sp4), 0);

    char before[4096], after[4096];
    // Resolving a directory must leave the process's working directory unchanged, which the
    // comparison at the end verifies.
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    wchar16 out[PFA_NAME_SIZE];
    ASSERT_EQ(resolve_dir_full_name(d.c_str(), out), 1);
    EXPECT_EQ(n(out), dir.path() + "/");
    EXPECT_EQ(resolve_dir_full_name(w(dir / "none").c_str(), out), 0);
    ASSERT_TRUE(dir.write(dir / "file", "x"));
    EXPECT_EQ(resolve_dir_full_name(w(dir / "file").c_str(), out), 0);
    // A blank text resolves like ".", to the working directory.
    ASSERT_EQ(resolve_dir_full_name(u"  ", out), 1);
    EXPECT_EQ(n(out), std::string(before) + "/");
    ASSERT_EQ(resolve_dir_full_name(u".", out), 1);
    EXPECT_EQ(n(out), std::string(before) + "/");
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
}

TEST_F(SplitPath, SettersAndContext)
{
    // Starting from null makes the call create the record; later calls reuse it.
    vyr_splitpath *sp = nullptr;
    ASSERT_EQ(vyr_splitpath_set_full_name_lower(&sp, u"/Data/Bracket.PRT.3"), 1);
    wchar16 out[PFA_NAME_SIZE];
    ASSERT_EQ(vyr_splitpath_get_name(sp, out), 1);
    EXPECT_EQ(n(out), "bracket.prt");
    // The name is lowered and its trailing ".3" is not kept as a version: -1 means none is set,
    // while -2 below means there is no record.
    EXPECT_EQ(vyr_splitpath_get_version(sp), -1);
    ASSERT_EQ(vyr_splitpath_set_from_filename(sp, u"gear.asm"), 1);
    ASSERT_EQ(vyr_splitpath_get_base_wname(sp, out), 1);
    EXPECT_EQ(n(out), "gear");
    ASSERT_EQ(vyr_splitpath_get_ext_wname(sp, out), 1);
    EXPECT_EQ(n(out), "asm");
    EXPECT_EQ(vyr_splitpath_set_dir(nullptr, sp), 11);
    EXPECT_EQ(vyr_splitpath_get_dir(nullptr, out), 11);
    EXPECT_EQ(vyr_splitpath_get_version(nullptr), -2);
    vyr_splitpath_free(&sp);
    EXPECT_EQ(sp, nullptr);

    unsigned char block[32], back[32] = {};
    // The largest value is 31 * 7 = 217, which fits a byte, so all 32 bytes differ and a shifted
    // or short copy would show.
    for (int i = 0; i < 32; ++i)
        block[i] = (unsigned char)(i * 7);
    int marker;
    vyr_splitpath_read_context_set(&marker, block);
    EXPECT_EQ(vyr_splitpath_read_context_get(back), &marker);
    EXPECT_EQ(memcmp(block, back, 32), 0);
    // The context and the mutex outlive this test, so both are cleared before the local they point
    // to goes away.
    vyr_splitpath_read_context_set(nullptr, nullptr);
    vyr_splitpath_read_mutex_set(&marker);
    EXPECT_EQ(vyr_splitpath_read_mutex_get(), &marker);
    vyr_splitpath_read_mutex_set(nullptr);
}

} // namespace
