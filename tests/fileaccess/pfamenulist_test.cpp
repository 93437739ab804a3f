/* Menu lists: folder scans of scratch directories, merges, copies. */
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fileaccess/pfamenulist.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"

using pfatest::n;
using pfatest::w;

namespace {

std::vector<std::string> names(const menu_list &list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i)
        out.push_back(n(list.names[i]));
    return out;
}

// Fixture with root and dir both at the scratch directory, so UP.. appears only when a test asks
// for it or moves the root to parent.
class MenuScan : public pfatest::ScratchFiles {
protected:
    menu_list list = {};
    pfatest::Rec parent;
    menu_browser browser = {};
    void SetUp() override
    {
        ScratchFiles::SetUp();
        // Two versions of a.prt let the tests tell a scan that merges versions from one that shows
        // the version number.
        for (const char *leaf : {"a.prt.1", "a.prt.2", "b.asm.1", "trail.txt", "c.txt"})
            ASSERT_TRUE(VyrTestDir::write(dir / leaf, "x"));
        ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
        ASSERT_EQ(pfa_put_full_name(f, (dir.path() + "/").c_str()), 0);
        ASSERT_EQ(pfa_put_full_name(parent, (dir.path() + "/../").c_str()), 0);
        browser.root = f;
        browser.dir = f;
    }
    void TearDown() override
    {
        free_menu_list(&list);
        ScratchFiles::TearDown();
    }
};

TEST_F(MenuScan, FolderListsFilesAndDirectoriesButNeverTheTrail)
{
    int count = scan_cdir_folder(&browser, nullptr, 0, nullptr, &list, nullptr, nullptr, u"*", 0, nullptr);
    EXPECT_EQ(count, list.count);
    // a.prt.1 and a.prt.2 become one entry without a number, and trail.txt is left out even though
    // the pattern is "*".
    EXPECT_EQ(names(list), (std::vector<std::string>{"a.prt", "b.asm", "c.txt", "sub"}));
    ASSERT_NE(list.types, nullptr);
    EXPECT_EQ(list.types[3], PFA_TYPE_DIR);
    EXPECT_EQ(list.subclasses[0], MENU_SUBCLASS_NONE);
    for (int i = 0; i < list.count; ++i) {
        // Compares pointers: an entry without a label of its own shares the buffer of its name.
        EXPECT_EQ(list.labels[i], list.names[i]);
        ASSERT_NE(list.records[i], nullptr);
    }
    // The arrays reach one element past count, so reading at list.count is valid here.
    EXPECT_EQ(n(list.names[list.count]), "") << "an uncounted terminating entry";
    EXPECT_EQ(list.labels[list.count], nullptr);
}

TEST_F(MenuScan, VersionsShowTheNewestWithItsNumber)
{
    scan_cdir_versions(&browser, nullptr, 0, nullptr, &list, nullptr, nullptr, u"*.prt*", 0, nullptr);
    // Version 1 is hidden behind version 2. The pattern restricts files only, since sub is listed
    // without matching it.
    EXPECT_EQ(names(list), (std::vector<std::string>{"a.prt.2", "sub"}));
}

TEST_F(MenuScan, SelectDirListsDirectoriesWithHereAndUpWhenAsked)
{
    // Root and dir are equal here, so UP.. comes from this flag alone.
    browser.up = 1;
    // "Select Dir" goes in the pattern's place and leaves the files out.
    scan_cdir_folder(&browser, nullptr, 0, nullptr, &list, nullptr, nullptr, u"Select Dir", 0, nullptr);
    ASSERT_EQ(names(list), (std::vector<std::string>{"HERE", "UP..", "sub"}));
    EXPECT_EQ(n(list.labels[0]), n(menu_here_label()));
    EXPECT_EQ(list.types[0], PFA_TYPE_DIR);
    EXPECT_EQ(list.types[1], PFA_TYPE_DIR);
    ASSERT_NE(list.records[1], nullptr);
    char up[PFA_NAME_SIZE], expected[PFA_NAME_SIZE];
    pfa_get_full_name(list.records[1], up);
    // The expected text is read back from a record too, so the check does not depend on how the
    // "/../" in the parent's name is stored.
    pfa_get_full_name(parent, expected);
    EXPECT_STREQ(up, expected);
    /* Files listed: no HERE; a root elsewhere offers UP.. by itself. */
    browser.up = 0;
    browser.root = parent;
    scan_cdir_files(&browser, nullptr, 0, nullptr, &list, nullptr, nullptr, u"*.asm*", 0, nullptr);
    // sub is missing because scan_cdir_files leaves directories out, unlike the folder and version
    // scans.
    EXPECT_EQ(names(list), (std::vector<std::string>{"UP..", "b.asm"}));
}

// Name callback that edits the buffer in place and never changes its length; 'a' (97) becomes 'A'
// (65), while digits and dots stay. The entries are still listed after its result of 0.
int renameToUpper(pfa_file *, wchar16 *name)
{
    for (; *name; ++name)
        if (*name >= u'a' && *name <= u'z')
            *name = (wchar16)(*name - 32);
    return 0;
}

TEST_F(MenuScan, NameCallbackAndSubclassFilter)
{
    scan_cdir_versions(&browser, nullptr, 0, nullptr, &list, renameToUpper, nullptr, u"*.prt*", 0, nullptr);
    // The callback changed the file's name but not the directory's.
    EXPECT_EQ(names(list), (std::vector<std::string>{"A.PRT.2", "sub"}));
    /* Keeping only a subclass no file has a known subclass for drops the type's files. */
    const int32_t wanted[] = {3};
    // The type is taken from the previous scan's first record, so the filter has to be built
    // before the next scan refills the list.
    menu_subclass_filter filter = {pfa_get_obj_type(list.records[0]), MENU_SUBCLASS_KEEP, 1, wanted};
    scan_cdir_folder(&browser, &filter, 1, nullptr, &list, nullptr, nullptr, u"*", 0, nullptr);
    // Only a.prt goes: files of other types and directories pass the filter untouched.
    EXPECT_EQ(names(list), (std::vector<std::string>{"b.asm", "c.txt", "sub"}));
    EXPECT_NE(take().find("couldn't get subclass"), std::string::npos);
}

TEST(MenuList, TitlesAreCutAndFollowedByABlank)
{
    menu_list list = {};
    EXPECT_EQ(init_menu_list_clean(&list, "twenty characters...", nullptr, nullptr, 2, 0), 1);
    // Eleven characters of the title are kept and a blank is added, twelve in all.
    EXPECT_EQ(n(list.title), "twenty char ");
    init_menu_list(&list, nullptr, u"short", nullptr, 0, 1);
    EXPECT_EQ(n(list.title), "short ");
    init_menu_list(&list, nullptr, nullptr, nullptr, 0, 0);
    // With both title arguments null a fixed title is used instead.
    EXPECT_EQ(n(list.title), "dummy ");
    // A last argument of 0 leaves the list without types, although the call before passed 1 for
    // the same list.
    EXPECT_EQ(list.types, nullptr);
    free_menu_list(&list);
}

class MenuListReports : public pfatest::Reports {};

TEST_F(MenuListReports, TooManyEntriesAreCut)
{
    menu_list list = {};
    int held = MENU_LIST_LIMIT;
    EXPECT_EQ(init_menu_list_clean(&list, "big", nullptr, &held, 5, 0), 0);
    // The count is passed by address and lowered, leaving room for the 5 extra entries and one
    // more within the limit.
    EXPECT_EQ(held, MENU_LIST_LIMIT - 5 - 1);
    EXPECT_NE(take().find("too many entries 512001"), std::string::npos);
    free_menu_list(&list);
}

TEST_F(MenuListReports, MergeKeepsNameOrderExistingFirst)
{
    menu_list list = {};
    init_menu_list_clean(&list, "m", nullptr, nullptr, 2, 1);
    for (const char *name : {"b.prt", "d.prt"}) {
        pfa_file *r = nullptr;
        ASSERT_EQ(pfa_alloc_vyr_file(&r), 0);
        ASSERT_EQ(pfa_put_full_name(r, (std::string("/tmp/") + name).c_str()), 0);
        menu_list_add_entry(&list, w(name).c_str(), nullptr, r, 1);
    }
    // Deliberately unsorted, and b.prt is already in the list.
    wchar16 added[3][MENU_INSTANCE_NAME] = {u"c.asm", u"a.prt", u"b.prt"};
    int count = 2;
    merge_name_lists("/tmp/", PfaStdFilesystem, &count, added, 3, &list);
    EXPECT_EQ(count, 5);
    // The added names are sorted into place and the duplicate b.prt is kept, so 2 + 3 gives 5
    // entries.
    ASSERT_EQ(names(list), (std::vector<std::string>{"a.prt", "b.prt", "b.prt", "c.asm", "d.prt"}));
    char full[PFA_NAME_SIZE];
    ASSERT_NE(list.records[0], nullptr);
    pfa_get_full_name(list.records[0], full);
    // The record's name is the directory argument followed by the added name.
    EXPECT_STREQ(full, "/tmp/a.prt");
    EXPECT_EQ(list.types[3], obj_type_from_ext("ASM"));
    EXPECT_EQ(list.types[0], obj_type_from_ext("PRT"));
    free_menu_list(&list);

    /* Into an empty list each name is inserted where it stands. */
    menu_list empty = {};
    init_menu_list_clean(&empty, "e", nullptr, nullptr, 0, 1);
    // The merge updates this count, so it must go back to 0 to agree with the empty list.
    count = 0;
    merge_name_lists("/tmp/", PfaStdFilesystem, &count, added, 3, &empty);
    EXPECT_EQ(names(empty), (std::vector<std::string>{"c.asm", "a.prt", "b.prt"}));
    // The names are inserted all the same, but this report is made as well, and it is the only
    // one.
    EXPECT_EQ(take(), crash("merge_name_lists", "not plausible"));
    free_menu_list(&empty);
}

TEST(MenuList, InsertAddAndCopy)
{
    menu_list list = {};
    init_menu_list_clean(&list, "t", nullptr, nullptr, 1, 1);
    menu_list_add_entry(&list, u"one", nullptr, nullptr, 0);
    menu_list_add_entry(&list, u"three", u"label three", nullptr, 0);
    std::u16string longName(80, u'x');
    // Inserts between the two entries and returns the new count. The list was initialised for one
    // entry and still takes three.
    EXPECT_EQ(menu_list_insert_name(&list, 1, longName.c_str()), 3);
    ASSERT_EQ(list.count, 3);
    // The 80 characters are cut to the 65 a list name holds.
    EXPECT_EQ(n(list.names[1]), std::string(65, 'x'));
    EXPECT_EQ(list.types[1], MENU_TYPE_NONE);
    // "three" moved from index 1 to 2 and its label moved with it.
    EXPECT_EQ(n(list.labels[2]), "label three");
    EXPECT_EQ(n(list.names[2]), "three");

    menu_list copy = {};
    init_menu_list_clean(&copy, "c", nullptr, nullptr, 0, 0);
    EXPECT_EQ(scan_list_folder(u"given", nullptr, nullptr, &list, &copy), 3);
    // The title comes from the source list, replacing "c"; the "given" argument does not show up
    // in it.
    EXPECT_EQ(n(copy.title), n(list.title));
    // The copy cuts names shorter than the list itself does: 65 characters become 32.
    EXPECT_EQ(n(copy.names[1]), std::string(32, 'x'));
    EXPECT_EQ(n(copy.names[3]), "");
    // A null source gives -1 and also empties the copy, so its old entries are not left behind.
    EXPECT_EQ(scan_list_folder(u"given", nullptr, nullptr, nullptr, &copy), -1);
    EXPECT_EQ(copy.count, 0);
    free_menu_list(&copy);
    free_menu_list(&list);
}

TEST(MenuList, SlotCopies)
{
    wchar16 *slot = nullptr;
    EXPECT_EQ(wstr_slot_copy(&slot, u"abc", 40), 0);
    EXPECT_EQ(n(slot), "abc");
    // The third argument asks for room in characters, while the area size is in bytes.
    EXPECT_GE(getmem_area_size(slot), 40 * sizeof(wchar16));
    EXPECT_EQ(wstr_slot_copy_max(&slot, u"abcdef", 2), 0);
    EXPECT_EQ(n(slot), "ab");
    EXPECT_EQ(wstr_slot_set(&slot, nullptr), 0);
    EXPECT_EQ(slot, nullptr);
    char *narrow = nullptr;
    EXPECT_EQ(str_slot_set(&narrow, "hello"), 0);
    // The slot is passed by address because longer text may need a new area; a pointer saved from
    // before this call could be stale.
    EXPECT_EQ(str_slot_copy(&narrow, "a much longer text than before", 0), 0);
    EXPECT_STREQ(narrow, "a much longer text than before");
    EXPECT_EQ(str_slot_copy_max(&narrow, "xyz", 0), 0);
    // A maximum of 0 leaves an empty string; only setting the slot to null clears the pointer.
    EXPECT_STREQ(narrow, "");
    str_slot_set(&narrow, nullptr);
    EXPECT_EQ(narrow, nullptr);
}

} // namespace
