/* Windows path forms on plain strings, and short labels of long paths. */
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "fileaccess/pfapathform.h"
#include "fileaccess/pfashortlabel.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"

using pfatest::n;
using pfatest::w;

namespace {

// Shows a null pointer as "(null)", so the tables can tell an output set to null from an empty
// text.
std::string orNull(const char *s) { return s ? s : "(null)"; }

TEST(PathForms, SplitStatic)
{
    // The leading dot of a name does not begin a type, so ".a.b.c" splits into ".a", "b" and "c".
    // The version is handed out as found, with no check that "c" is a number. A semicolon may
    // stand before it instead of a dot.
    struct Case {
        const char *path, *dir, *name, *type, *version;
    } cases[] = {
        {"C:\\a\\.cfg", "C:\\a\\", ".cfg", "(null)", "(null)"},
        {"x.prt.12", "(null)", "x", "prt", "12"},
        {"x.prt;3", "(null)", "x", "prt", "3"},
        {"x", "(null)", "x", "(null)", "(null)"},
        {"d\\.a.b.c", "d\\", ".a", "b", "c"},
        {"x.prt", "(null)", "x", "prt", "(null)"},
        {"/home/u/box.asm.7", "/home/u/", "box", "asm", "7"},
        {"dir\\", "dir\\", "(null)", "(null)", "(null)"},
        {"", "(null)", "(null)", "(null)", "(null)"},
    };
    for (const Case &c : cases) {
        // The outputs start as 1, not null, so a missing part has to be written as null by the
        // call itself.
        char *dir = (char *)1, *name = (char *)1, *type = (char *)1, *version = (char *)1;
        ASSERT_EQ(path_split_static(c.path, &dir, &name, &type, &version), 0) << c.path;
        EXPECT_EQ(orNull(dir), c.dir) << c.path;
        EXPECT_EQ(orNull(name), c.name) << c.path;
        EXPECT_EQ(orNull(type), c.type) << c.path;
        EXPECT_EQ(orNull(version), c.version) << c.path;
    }
}

TEST(PathForms, SplitStaticLengthLimitAndSharedBuffers)
{
    // The limit of 260 characters holds for the whole path; one more is refused and the output set
    // to null. Outputs the caller does not want may be passed as null.
    std::string at(260, 'a'), over(261, 'a');
    char *name = nullptr, *dir = (char *)1;
    EXPECT_EQ(path_split_static(at.c_str(), &dir, &name, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(name), at);
    EXPECT_EQ(dir, nullptr);
    EXPECT_EQ(path_split_static(over.c_str(), nullptr, &name, nullptr, nullptr), PATH_FORM_TOO_LONG);
    EXPECT_EQ(name, nullptr);
    /* The next call overwrites the buffers the last one handed out. */
    char *first = nullptr, *second = nullptr;
    path_split_static("one.prt", nullptr, &first, nullptr, nullptr);
    path_split_static("two.prt", nullptr, &second, nullptr, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "two");
}

TEST(PathForms, Compose)
{
    // The version is written only when above zero: 2 gives ".2", while 0 and -4 add nothing. A
    // directory without a closing separator gets one of its own kind, so "/home/u" takes a slash
    // and "\dir" a backslash.
    struct Case {
        const char *node, *device, *dir, *name, *type;
        int version;
        const char *expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "a", "prt", 2, "a.prt.2"},
        {"", "", "", "a", "", 0, "a"},
        {"srv", "d", "\\w\\", "a", "prt", 2, "\\\\srv\\d\\w\\a.prt.2"},
        {"srv", "d", "\\w", "a", nullptr, 0, "\\\\srv\\d\\w\\a"},
        {nullptr, "c", "\\dir\\", "name", "type", 3, "c:\\dir\\name.type.3"},
        {nullptr, "c", "\\dir", "name", nullptr, -4, "c:\\dir\\name"},
        {nullptr, nullptr, "/home/u", "box", "asm", 1, "/home/u/box.asm.1"},
        {nullptr, nullptr, "/home/u/", "box", nullptr, 0, "/home/u/box"},
    };
    for (const Case &c : cases) {
        char out[PATH_FORM_SIZE] = "junk";
        ASSERT_EQ(path_compose(c.node, c.device, c.dir, c.name, c.type, c.version, out), 0) << c.expected;
        EXPECT_STREQ(out, c.expected);
    }
    EXPECT_EQ(path_compose(nullptr, nullptr, nullptr, "a", nullptr, 0, nullptr), PATH_FORM_NO_DEST);
}

TEST(PathForms, ComposeFromTheCurrentDirectory)
{
    char cwd[PATH_FORM_SIZE];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string base = cwd;
    char out[PATH_FORM_SIZE];
    /* A device alone takes the current directory; a relative one is made absolute. */
    ASSERT_EQ(path_compose(nullptr, "d", nullptr, "x", "prt", 0, out), 0);
    // From "/t" this gives "d:/t/x.prt". The root already ends in a slash, so none is added then.
    EXPECT_EQ(std::string(out), "d:" + base + (base == "/" ? "" : "/") + "x.prt");
    ASSERT_EQ(path_compose(nullptr, nullptr, "sub/../other", "x", nullptr, 0, out), 0);
    EXPECT_EQ(std::string(out), (base == "/" ? "" : base) + "/other/x");
}

TEST(PathForms, ComposeRefusesWhatPassesTheBuffer)
{
    // 253 + ".prt" + ".12" = 260 characters, one more than the longest result. The refused call
    // empties the buffer, so no part of a name is left in it.
    std::string name(253, 'n');
    char out[PATH_FORM_SIZE] = "junk";
    EXPECT_EQ(path_compose(nullptr, nullptr, nullptr, name.c_str(), "prt", 12, out), PATH_FORM_TOO_LONG);
    EXPECT_STREQ(out, "");
    std::string fits(252, 'n'); /* 252 + ".prt" + ".12" = 259 */
    EXPECT_EQ(path_compose(nullptr, nullptr, nullptr, fits.c_str(), "prt", 12, out), 0);
    EXPECT_EQ(strlen(out), 259u);
}

TEST(PathForms, Parse)
{
    // Zero is not a version, so "box.prt.0" becomes the name "box.prt" with the type "0", while -1
    // is accepted. A "$" name is taken as the device and the separator after it is dropped:
    // "$PROJ\sub\" gives "PROJ" and "sub\", whereas "C:\w\" keeps "\w\". A node without a share
    // yields no parts at all.
    struct Case {
        const char *path, *node, *device, *dir, *name, *type;
        int version;
    } cases[] = {
        {"C:\\w\\box.prt.3", "", "C", "\\w\\", "box", "prt", 3},
        {"$PROJ\\sub\\box.asm", "", "PROJ", "sub\\", "box", "asm", 0},
        {"box.prt.0", "", "", "", "box.prt", "0", 0},
        {"\\\\srv\\share\\d\\x.drw;4", "srv", "share", "\\d\\", "x", "drw", 4},
        {"\\\\srv\\share", "srv", "share", "", "", "", 0},
        {"\\\\srv", "", "", "", "", "", 0},
        {"/home/u/.cfg", "", "", "/home/u/", ".cfg", "", 0},
        {"a/b\\c.d", "", "", "a/b\\", "c", "d", 0},
        {"x.prt.-1", "", "", "", "x", "prt", -1},
        {"plain", "", "", "", "plain", "", 0},
    };
    for (const Case &c : cases) {
        wchar16 node[PATH_FORM_SIZE], device[PATH_FORM_SIZE], dir[PATH_FORM_SIZE], name[PATH_FORM_SIZE],
            type[PATH_FORM_SIZE];
        int version = 99;
        path_parse_w(w(c.path).c_str(), node, device, dir, name, type, &version);
        EXPECT_EQ(n(node), c.node) << c.path;
        EXPECT_EQ(n(device), c.device) << c.path;
        EXPECT_EQ(n(dir), c.dir) << c.path;
        EXPECT_EQ(n(name), c.name) << c.path;
        EXPECT_EQ(n(type), c.type) << c.path;
        EXPECT_EQ(version, c.version) << c.path;
    }
}

TEST(PathForms, ParseWithoutSomeOutputs)
{
    wchar16 type[PATH_FORM_SIZE] = u"junk", dir[PATH_FORM_SIZE];
    int version = 7;
    /* Without a name output neither type nor version is read. */
    path_parse_w(u"C:\\w\\box.prt.3", nullptr, nullptr, dir, nullptr, type, &version);
    EXPECT_EQ(n(type), "");
    EXPECT_EQ(version, 0);
    EXPECT_EQ(n(dir), "C:\\w\\") << "without a device output the device stays in the rest";
}

TEST(PathForms, SplitVersionAndAbsolute)
{
    // Zero, letters and the bare ".5" are not taken as versions, and the base is then the whole
    // text with version 0.
    struct Case {
        const char *name, *base;
        int version;
    } cases[] = {{"a.prt.3", "a.prt", 3}, {"a.prt;12", "a.prt", 12}, {"a.prt.0", "a.prt.0", 0},
                 {".5", ".5", 0},         {"a.prt.x", "a.prt.x", 0}, {"a.b;c.4", "a.b;c.4", 0}};
    for (const Case &c : cases) {
        wchar16 base[PATH_FORM_SIZE];
        int version = 99;
        path_split_version_w(w(c.name).c_str(), &version, base);
        EXPECT_EQ(n(base), c.base) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
    }
    // Leading blanks are skipped, and a drive needs the separator right after its colon: "C:\x" is
    // absolute and "C:x" is not.
    struct Abs {
        const char *path;
        int absolute;
    } abs[] = {{"C:\\x", 1}, {"C:x", 0}, {"  \\x", 1}, {"x\\y", 0}, {"/x", 1}, {"", 0}, {"a:b:\\", 0}};
    for (const Abs &a : abs)
        EXPECT_EQ(path_is_absolute_w(w(a.path).c_str()), a.absolute) << a.path;
}

class ShortLabel : public pfatest::Reports {};

TEST_F(ShortLabel, Table)
{
    const std::string path = "C:\\one\\two\\three\\file.prt"; /* 25 characters */
    // The maximum leaves out the terminator, so 25 characters fit unchanged. At 20, "C:\one\" +
    // "..." + "\file.prt" is 7 + 3 + 9 = 19; keeping "two\" as well makes 23, which fits only at
    // 24. At 12 even "C...\file.prt" with its 13 is too long, so the file name is cut and ends in
    // "..." too.
    struct Case {
        std::string path;
        int max;
        int result;
        std::string label;
    } cases[] = {
        {path, 25, 0, path},
        {path, 40, 0, path},
        {path, 24, 1, "C:\\one\\two\\...\\file.prt"},
        {path, 20, 1, "C:\\one\\...\\file.prt"},
        {path, 14, 1, "C...\\file.prt"},
        {path, 12, 1, "C...\\file..."},
        {"/usr/local/share/models/box.prt", 22, 1, "/usr/local/.../box.prt"},
        {"abcdefghijklmnopqrstuvwxyz", 10, 1, "abcdefg..."},
        {"C:\\a\\averyveryverylongfilename.prt", 20, 1, "C...\\averyveryver..."},
        {"C:\\a\\b", 5, 1, "C...."},
    };
    for (const Case &c : cases) {
        wchar16 out[64];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(mru_short_label(w(c.path).c_str(), out, c.max), c.result) << c.path << " " << c.max;
        EXPECT_EQ(n(out), c.label) << c.path << " " << c.max;
        EXPECT_LE((int)n(out).size(), c.max);
        EXPECT_EQ(out[n(out).size() + 1], u'#') << "nothing written past the label";
    }
}

TEST_F(ShortLabel, InPlaceTinyMaximaAndBadInput)
{
    std::u16string text = u"C:\\one\\two\\three\\file.prt";
    std::u16string buffer = text;
    EXPECT_EQ(mru_short_label(buffer.data(), buffer.data(), 20), 1);
    EXPECT_EQ(n(buffer.c_str()), "C:\\one\\...\\file.prt");
    // Three characters or fewer leave no room for both text and "...", yet the label still fills
    // the maximum exactly.
    for (int max = 1; max <= 3; ++max) {
        wchar16 out[8];
        std::fill(std::begin(out), std::end(out), u'#');
        EXPECT_EQ(mru_short_label(text.c_str(), out, max), 1);
        EXPECT_EQ((int)n(out).size(), max);
        EXPECT_EQ(out[max + 1], u'#');
    }
    wchar16 out[8];
    // 0 is also the answer for a path that fits, so only the report tells bad input apart.
    EXPECT_EQ(mru_short_label(nullptr, out, 5), 0);
    EXPECT_EQ(mru_short_label(text.c_str(), out, 0), 0);
    EXPECT_EQ(take(), crash("mru_short_label", "invalid input") + crash("mru_short_label", "invalid input"));
}

TEST(ShortLabelDistance, BothDirections)
{
    const wchar16 *s = u"a\\bc\\d";
    // The result is the signed step from the first pointer to the next separator on the way to the
    // second, or 0 when there is none. The separators sit at 1 and 4: from 0 the step is 1, from 1
    // it is 3 because the start itself is passed over, and from 6 back it is -2.
    EXPECT_EQ(wstr_sep_distance(s, s + 6, u'\\'), 1);
    EXPECT_EQ(wstr_sep_distance(s + 1, s + 6, u'\\'), 3);
    EXPECT_EQ(wstr_sep_distance(s + 6, s, u'\\'), -2);
    EXPECT_EQ(wstr_sep_distance(s + 4, s + 1, u'\\'), 0) << "separators at the ends do not count";
    EXPECT_EQ(wstr_sep_distance(s, s, u'\\'), 0);
}

} // namespace
