/* Versioned file lists over scratch directories of name.ext.N files. */
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "fileaccess/pfaverfiles.h"
#include "tests/fileaccess/pfa_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"
#include "tests/support/vyrtestdir.h"

using pfatest::n;
using pfatest::w;

namespace {

// Each test works in its own scratch directory, where files and directories are made by leaf name.
// Deriving from Reports gives these tests the shared set-up of the other file-access tests.
class VersionedFiles : public pfatest::Reports {
protected:
    VyrTestDir dir;
    void touch(const std::string &leaf, const std::string &content = "x")
    {
        ASSERT_TRUE(VyrTestDir::write(dir / leaf, content)) << leaf;
    }
    void mkdir(const std::string &leaf) { ASSERT_EQ(::mkdir((dir / leaf).c_str(), 0755), 0) << leaf; }
    // An empty leaf means the scratch directory itself, without a separator at its end.
    std::u16string wide(const std::string &leaf) { return w(leaf.empty() ? dir.path() : dir / leaf); }
};

struct SlotView {
    std::string name, dir;
    int version;
};

// The walk through a hash table has no useful order, so the slots are copied out and sorted by
// name. The sort compares bytes, which puts "name.prt" ahead of "name.prt.bak".
std::vector<SlotView> slots(hash_table *t)
{
    std::vector<SlotView> out;
    hash_table_first(t);
    while (auto *s = (version_slot *)hash_table_next(t))
        out.push_back({n(s->name), n(s->dir), s->version});
    std::sort(out.begin(), out.end(), [](const SlotView &a, const SlotView &b) { return a.name < b.name; });
    return out;
}

// name.prt has version 2 in one and 5 in two, so its slot ends at two:5. other.prt has version 1
// in both and stays with the directory read first. Low.PRT.1 gives way to low.prt.4, name
// included. name.prt.bak is a name of its own with version 0, since "bak" is no number.
TEST_F(VersionedFiles, GatheringKeepsTheHighestVersionAcrossDirectories)
{
    mkdir("one");
    mkdir("two");
    for (const char *leaf :
         {"one/name.prt.2", "one/other.prt.1", "one/x.asm.3", "one/name.prt.bak", "one/gap.prt.1", "one/gap.prt.7",
          "one/Low.PRT.1", "two/name.prt.5", "two/other.prt.1", "two/new.prt", "two/low.prt.4"})
        touch(leaf);
    std::u16string one = wide("one"), two = wide("two");
    // A null table asks for a new one; handing in an existing table adds to it and returns the
    // same pointer, as the next call shows.
    hash_table *t = collect_dir_pattern_files(one.c_str(), "*.prt*", nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(collect_dir_pattern_files(two.c_str(), "*.PRT*", t), t) << "the pattern is tried in both cases";
    std::vector<SlotView> got = slots(t);
    std::vector<std::string> names;
    for (const SlotView &s : got)
        names.push_back(s.name + "@" + (s.dir == n(one.c_str()) ? "one" : "two") + ":" + std::to_string(s.version));
    /* Names differing in case share a slot named as the newest version's
    ** file is. */
    EXPECT_EQ(names, (std::vector<std::string>{"gap.prt@one:7", "low.prt@two:4", "name.prt@two:5", "name.prt.bak@one:0",
                                               "new.prt@two:0", "other.prt@one:1"}));
    hash_table_free(t);

    std::u16string missing = wide("missing");
    EXPECT_EQ(collect_dir_pattern_files(missing.c_str(), "*", nullptr), nullptr);
    // Nothing matched, so no table is handed out and there is nothing to free.
    EXPECT_EQ(collect_dir_pattern_files(one.c_str(), "*.drw*", nullptr), nullptr) << "a new table with nothing";
}

// The structure is zeroed and the length stored apart, as the copy brings no terminator along. The
// name has to fit into the entry; no check is made.
vyr_dirent entry(const std::string &name)
{
    vyr_dirent e = {};
    e.length = (uint16_t)name.size();
    memcpy(e.name, name.data(), name.size());
    return e;
}

// Versions compare as numbers: 2 comes before 10, which a comparison of text would reverse. A name
// without a number goes before the same name with one, even with .0.
TEST(VersionOrder, CompDName)
{
    struct Case {
        const char *a, *b;
        int sign;
    } cases[] = {{"name.prt.2", "name.prt.10", -1},
                 {"name.prt", "name.prt.1", -1},
                 {"name.prt.0", "name.prt", 1},
                 {"a.prt.3", "b.prt.1", -1},
                 {"name.prt.4", "name.prt.4", 0},
                 {"box.prt.1", "box.prt.x", -1},
                 {"abc", "abd", -1}};
    for (const Case &c : cases) {
        vyr_dirent a = entry(c.a), b = entry(c.b);
        // Both directions are asked, because an ordering that is right one way and wrong the other
        // would upset a sort. The results are reduced to their sign, as their size carries no
        // meaning.
        int r = comp_d_name(&a, &b), back = comp_d_name(&b, &a);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " " << c.a;
    }
}

// The entries are all stored before their addresses are taken; adding one later could move the
// vector's storage and leave the pointers dangling.
std::vector<std::string> filtered(std::vector<std::string> names, int filter)
{
    std::vector<vyr_dirent> store;
    for (const std::string &s : names)
        store.push_back(entry(s));
    std::vector<vyr_dirent *> list;
    for (vyr_dirent &e : store)
        list.push_back(&e);
    // The survivors are moved to the front of the pointer list and their number is returned, so
    // just that many are read back.
    int left = filter_versions(nullptr, list.data(), &filter, (int)list.size());
    std::vector<std::string> out;
    for (int i = 0; i < left; ++i)
        out.push_back(std::string(list[i]->name, list[i]->length));
    return out;
}

// The filter has three meanings: 0 keeps the newest of each name, -1 keeps everything, and a
// positive number keeps exactly that version. The names go in sorted, so versions of one name
// stand side by side.
TEST(VersionOrder, FilterVersions)
{
    std::vector<std::string> sorted = {"name.1", "name.2", "other.1"};
    EXPECT_EQ(filtered(sorted, 0), (std::vector<std::string>{"name.2", "other.1"}));
    EXPECT_EQ(filtered(sorted, 1), (std::vector<std::string>{"name.1", "other.1"}));
    EXPECT_EQ(filtered(sorted, -1), sorted);
    EXPECT_EQ(filtered({"a.prt", "a.prt.2", "a.prt.9", "b.prt.3"}, 0),
              (std::vector<std::string>{"a.prt.9", "b.prt.3"}));
    EXPECT_EQ(filtered({"a.prt", "a.prt.2"}, 5), std::vector<std::string>{});
}

// The list holds full paths, so they are cut after the last slash to compare by leaf name. Type 2
// brings up the .prt files.
std::vector<std::string> typed(const std::u16string &dir, int filter)
{
    int types[] = {2};
    version_name **har = nullptr;
    int count = list_typed_dir_files(dir.c_str(), types, 1, filter, &har);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string full = n(*(version_name *)har_access(&har, i, nullptr, nullptr));
        out.push_back(full.substr(full.rfind('/') + 1));
    }
    return out;
}

// note.txt is of another type, "Bad name.prt.1" has a space in its name, and sub.prt.4 is a
// directory, so none of them is listed. box.prt.x is kept next to box.prt.3 under filter 0 because
// "x" makes it another name, not another version.
TEST_F(VersionedFiles, TypedListsUnderEachFilter)
{
    for (const char *leaf : {"box.prt.1", "box.prt.3", "box.prt.x", "gear.prt.2", "note.txt", "Bad name.prt.1"})
        touch(leaf);
    mkdir("sub.prt.4");
    std::u16string d = wide("");
    EXPECT_EQ(typed(d, 0), (std::vector<std::string>{"box.prt.3", "box.prt.x", "gear.prt.2"}));
    EXPECT_EQ(typed(d, -1), (std::vector<std::string>{"box.prt.1", "box.prt.3", "box.prt.x", "gear.prt.2"}));
    // Version 3 exists for box.prt alone; gear.prt has just version 2 and drops out.
    EXPECT_EQ(typed(d, 3), (std::vector<std::string>{"box.prt.3"}));
    EXPECT_EQ(typed(d, 7), std::vector<std::string>{});
    std::u16string missing = wide("missing");
    EXPECT_EQ(typed(missing, 0), std::vector<std::string>{});
}

TEST_F(VersionedFiles, PatternMatchAndDirectoryEntries)
{
    int newest = 0, three = 3;
    EXPECT_EQ(version_pattern_match(nullptr, u"Box.PRT.3", u"*.prt*", &newest), 1);
    // The filter asks for version 3, so a name that fits the pattern is still refused for its
    // version 2.
    EXPECT_EQ(version_pattern_match(nullptr, u"box.prt.2", u"*.prt*", &three), 0);
    EXPECT_EQ(version_pattern_match(nullptr, u"-box.prt.3", u"*.prt*", &newest), 0) << "an invalid name";
    EXPECT_EQ(version_pattern_match(nullptr, u"..", u"*", &newest), 0);
    EXPECT_EQ(version_pattern_match(nullptr, u"any thing", u"*", &newest), 1);
    touch("f.prt.1");
    mkdir("d1");
    mkdir("d2");
    std::vector<vyr_dirent> store = {entry("f.prt.1"), entry("d1"), entry("none"), entry("d2")};
    std::vector<vyr_dirent *> list;
    for (vyr_dirent &e : store)
        list.push_back(&e);
    std::u16string d = wide("");
    int found = 0;
    // The search starts at index 2 and looks at "none", which is not on disk, and "d2", a
    // directory. The index returned counts from the start of the list, hence 3.
    int *at = find_dir_entries(list.data(), 4, 2, nullptr, d.c_str(), &found);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(at[0], 3) << "entries before start are not looked at";
    // Both directories go and the other two entries close up in their old order. An entry that
    // does not exist on disk is kept, as it is no directory.
    EXPECT_EQ(drop_dir_entries(list.data(), 4, 0, nullptr, d.c_str()), 2);
    EXPECT_EQ(std::string(list[0]->name, list[0]->length), "f.prt.1");
    EXPECT_EQ(std::string(list[1]->name, list[1]->length), "none");
}

TEST_F(VersionedFiles, WildPaths)
{
    mkdir("a");
    mkdir("a/b1");
    mkdir("a/b2");
    mkdir("a/c");
    touch("a/bfile");
    // The path is rewritten in place, so the text is copied into a buffer of full size, terminator
    // included, and read back after the call.
    auto resolve = [&](const std::string &text, std::string *out) {
        wchar16 path[VERSION_NAME_SIZE];
        std::u16string in = w(text);
        memcpy(path, in.c_str(), (in.size() + 1) * sizeof(wchar16));
        int r = resolve_wild_path(path);
        *out = n(path);
        return r;
    };
    std::string out;
    // The result counts the matching directories: b1 and b2 fit, while bfile fits the pattern but
    // is a file.
    EXPECT_EQ(resolve(dir / "a/b*", &out), 2);
    EXPECT_EQ(resolve(dir / "a/c", &out), 1);
    EXPECT_EQ(out, dir / "a/c/");
    // The "." is skipped, "b1/.." cancels out, and "c*" then finds the one directory c. With a
    // single match the path becomes that directory with a slash at its end.
    EXPECT_EQ(resolve(dir / "a/./b1/../c*", &out), 1);
    EXPECT_EQ(out, dir / "a/c/");
    EXPECT_EQ(resolve(dir / "a\\B?", &out), 2) << "both separators; case folded as a second try";
    EXPECT_EQ(resolve(dir / "a/bfile", &out), 0) << "a file is no directory";
    EXPECT_EQ(resolve(dir / "a/zz*", &out), 0);
    EXPECT_EQ(resolve("\\..\\x", &out), 0) << "climbing above the root";
    EXPECT_EQ(resolve("/", &out), 1);
    EXPECT_EQ(out, "/");
}

TEST_F(VersionedFiles, VersionNamesAndServices)
{
    wchar16 out[VERSION_NAME_SIZE];
    // Version 0 is written as 1, so the name gets a suffix in either case.
    EXPECT_EQ(versioned_name(u"a.prt", 0, out), 1);
    EXPECT_EQ(n(out), "a.prt.1");
    versioned_name(u"a.prt", 12, out);
    EXPECT_EQ(n(out), "a.prt.12");
    // The position is that of the dot before the number, or the length of the name if there is
    // none. "a.prt.12" gives 5, and "a.prt.1x" gives 8 because "1x" is not a number.
    EXPECT_EQ(version_suffix_pos(u"a.prt.12"), 5);
    EXPECT_EQ(version_suffix_pos(u"a.prt"), 5);
    EXPECT_EQ(version_suffix_pos(u"a.prt.1x"), 8);
    wchar16 cut[] = u"abc.def.g";
    EXPECT_EQ(cut_at_first_dot(cut), 3);
    EXPECT_EQ(n(cut), "abc");

    touch("f.prt.1", "one");
    touch("f.prt.2", "two");
    touch("f.prt.5", "five");
    std::u16string name = wide("f.prt.2");
    wchar16 next[VERSION_NAME_SIZE];
    memcpy(next, name.c_str(), (name.size() + 1) * sizeof(wchar16));
    // The name asks about version 2, but the highest on disk is 5, so the next one is 6. A name
    // with no file at all starts at 1, as g.prt shows.
    EXPECT_EQ(next_version_name(next), 1);
    EXPECT_EQ(n(next), dir / "f.prt.6");
    std::u16string fresh = wide("g.prt");
    memcpy(next, fresh.c_str(), (fresh.size() + 1) * sizeof(wchar16));
    next_version_name(next);
    EXPECT_EQ(n(next), dir / "g.prt.1");

    std::u16string base = wide("f.drw");
    // The extension of the base name is replaced by the one given, and "PRT" still finds the file
    // in lower case.
    EXPECT_EQ(n(newest_version_full_name(base.c_str(), u"PRT")), dir / "f.prt.5");
    EXPECT_EQ(n(next_version_full_name(base.c_str(), u"prt")), dir / "f.prt.6");

    // Purging keeps the highest version under its own number. The content is read back to make
    // sure the file left is the real version 5 and not a renamed older one.
    EXPECT_EQ(purge_old_versions(base.c_str(), u"prt"), 1);
    EXPECT_EQ(VyrTestDir::list(dir.path()), (std::vector<std::string>{"f.prt.5"}));
    EXPECT_EQ(VyrTestDir::read(dir / "f.prt.5"), "five");
    EXPECT_EQ(purge_old_versions(base.c_str(), u"prt"), 1) << "one version: nothing to do";
    EXPECT_EQ(delete_all_versions(base.c_str(), u"prt"), 1);
    EXPECT_EQ(VyrTestDir::list(dir.path()), std::vector<std::string>{});
}

} // namespace
