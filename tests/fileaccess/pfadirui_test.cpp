/* The directory browsing cache over a caching test location and the file system. */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "coretools/vyrnotify.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfadirui.h"
#include "fileaccess/pfafileutil.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfascandir.h"
#include "tests/fileaccess/pfa_listing_testutil.h"
#include "tests/fileaccess/pfa_wide_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"

using namespace pfatest;

namespace {

/* The browsing cache reads the user's show-hidden setting, which the
** process keeps from its first read: its tests run in children, so the
** setting's own tests still make the first read of theirs. */
const char CHILD[] = "VYR_BROWSE_CACHE_CHILD";

// Both fixtures skip unless the variable is in the environment, so a plain run reaches their
// bodies only through these two calls, which hand it over.
TEST(BrowseCacheDriver, InChildren)
{
    testExpectChildrenPass("BrowseCache", std::string(CHILD) + "=1");
    testExpectChildrenPass("BrowseFiles", std::string(CHILD) + "=1");
}

// Browsing over a test location that counts its scans in `made`. It shows when a request is
// answered from a slot already filled and when the directory is read again.
class BrowseCache : public Reports {
protected:
    ListingLocation loc;
    Rec dir;
    void SetUp() override
    {
        if (!getenv(CHILD))
            GTEST_SKIP() << "runs in a child";
        Reports::SetUp();
        withdrawTestClaims();
        loc.name(dir, "/browse/one/");
        // The list is static and one case appends "c", so set-up puts the two names back. They
        // stand out of order to let a sorted result differ from the plain listing.
        ListingLocation::names = {"b", "a"};
        ctreg_get_display_hidden(); /* read once, with a note when unset */
        // Drops the note of that first read; otherwise the cases that compare take() with an exact
        // text would see it.
        take();
    }
    std::vector<std::string> namesOf(pfa_file **records, int count)
    {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i)
            out.push_back(field(records[i], PFA_FIELD_NAME));
        return out;
    }
};

TEST_F(BrowseCache, EquivalentRequestsShareOneSlotUntilTheDirectoryChanges)
{
    int count = -1;
    pfa_file **records = nullptr;
    // The answer is a slot number, and the request holds one reference on it until
    // vyr_dir_ui_release_results.
    int first = vyr_dir_ui_entries(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 0, nullptr, &count, &records);
    ASSERT_GE(first, 0);
    EXPECT_EQ(namesOf(records, count), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(vyr_dir_ui_contents_valid(first), 1);
    // Taken before the equal request, so the comparison below shows that the location was not
    // scanned a second time.
    int made = ListingLocation::made;
    int second = vyr_dir_ui_entries(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 0, nullptr, &count, &records);
    EXPECT_EQ(second, first);
    EXPECT_EQ(dirUiReferences(first), 2);
    EXPECT_EQ(ListingLocation::made, made) << "no second scan";
    /* Another pattern, options or mode is another slot. */
    int other = vyr_dir_ui_entries(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"b", 0, nullptr, &count, &records);
    EXPECT_NE(other, first);
    EXPECT_EQ(namesOf(records, count), (std::vector<std::string>{"b"}));
    vyr_dir_ui_release_results(other);

    // One release for each of the two requests brings the count from 2 to 0; the slot keeps its
    // contents all the same.
    vyr_dir_ui_release_results(first);
    vyr_dir_ui_release_results(first);
    EXPECT_EQ(dirUiReferences(first), 0);
    EXPECT_EQ(vyr_dir_ui_contents_valid(first), 1) << "kept while the directory cache vouches";
    // This request also takes a reference, 0 to 1, and the rest of the case depends on it: the
    // slot is in use when the directory changes.
    EXPECT_EQ(vyr_dir_ui_entries(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 0, nullptr, &count, &records), first);

    /* The directory changes: the cache lets go of it. */
    ListingLocation::names.push_back("c");
    ASSERT_EQ(pfa_dir_cache_forget_path("/browse/one/"), 0);
    EXPECT_EQ(vyr_dir_ui_contents_valid(first), 0);
    // The old slot is stale but still referenced, so its records must stay for their holder and
    // the new scan goes to a different slot.
    int fresh = vyr_dir_ui_entries(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 0, nullptr, &count, &records);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(namesOf(records, count), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(dirUiReferences(first), 1) << "still held: not cleaned";
    vyr_dir_ui_release_results(first);
    // -1 marks a cleaned slot, while 0 is a slot that is filled but unreferenced. A stale slot is
    // cleaned by its last release.
    EXPECT_EQ(dirUiReferences(first), -1) << "cleaned once unreferenced";
    vyr_dir_ui_release_results(fresh);
    /* The cleaned slot is handed out again. */
    int reused = vyr_dir_ui_entries(dir, PFA_SCAN_DIRS, nullptr, 0, nullptr, nullptr, nullptr);
    EXPECT_EQ(reused, first);
    vyr_dir_ui_release_results(reused);
    EXPECT_EQ(take(), "");
}

TEST_F(BrowseCache, ReleasingBelowZeroIsReported)
{
    int slot = vyr_dir_ui_entries(dir, PFA_SCAN_FILES, u"*", 0, nullptr, nullptr, nullptr);
    ASSERT_GE(slot, 0);
    vyr_dir_ui_release_results(slot);
    take();
    vyr_dir_ui_release_results(slot);
    EXPECT_EQ(take(), crash("vyr_dir_ui_release_results", "attempt to reduce references below 0"));
    // The refused release leaves the count at 0. Had it dropped to -1, the slot would look like a
    // cleaned one.
    EXPECT_EQ(dirUiReferences(slot), 0);
    vyr_dir_ui_release_results(dirUiSlots() + 5);
    EXPECT_EQ(take(), "") << "a number outside the slots is ignored";
}

// Set by iconOf and read by the test: the units hold the answer of vyr_dir_ui_contents_valid, the
// tens are 1 when vyr_dir_ui_entries refused.
int reentered = 0;
void iconOf(int type, char *icon)
{
    // Runs while the contents are being filled, so both calls come from inside the cache. Two
    // refusals give 0 + 10 * 1 = 10; a valid answer would make it 11, and a slot number in place
    // of a refusal would leave 0 or 1.
    reentered = vyr_dir_ui_contents_valid(0) +
                10 * (vyr_dir_ui_entries(nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr) < 0 ? 1 : 0);
    snprintf(icon, 32, "icon%d", type);
}

TEST_F(BrowseCache, ContentsAreFilledOnDemandAndRefuseReentry)
{
    set_dir_ui_icon_hook(iconOf);
    int count = 0;
    char **locations = nullptr, **icons = nullptr;
    wchar16 **names = nullptr;
    pfa_file **records = nullptr;
    int slot =
        vyr_dir_ui_contents(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 0, &count, &records, &locations, &names, &icons);
    // Taken out before the first ASSERT, because a failing ASSERT leaves the function and the hook
    // would stay set.
    set_dir_ui_icon_hook(nullptr);
    ASSERT_GE(slot, 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(n(names[0]), "a");
    EXPECT_STREQ(locations[1], "/browse/one/b");
    EXPECT_EQ(std::string(icons[0]), "icon" + std::to_string(pfa_get_obj_type(records[0])));
    EXPECT_EQ(reentered, 10) << "both refused from inside";
    std::string reports = take();
    EXPECT_NE(reports.find("recursion not allowed"), std::string::npos);
    // The guard must be back at 0 after the fill, or later requests would be refused as recursion
    // too.
    EXPECT_EQ(dir_ui_guard(), 0);
    vyr_dir_ui_release_results(slot);
}

class BrowseFiles : public Reports {
protected:
    VyrTestDir scratch;
    Rec dir;
    void SetUp() override
    {
        if (!getenv(CHILD))
            GTEST_SKIP() << "runs in a child";
        Reports::SetUp();
    }
};

TEST_F(BrowseFiles, HiddenFilesGoAndFileSystemSlotsAreNeverShared)
{
    for (const char *leaf : {"v.prt", ".h.prt"})
        ASSERT_TRUE(VyrTestDir::write(scratch / leaf, "x"));
    // The added slash makes the path name a directory; without it the last part would be taken as
    // a file name.
    ASSERT_EQ(pfa_put_full_name(dir, (scratch.path() + "/").c_str()), 0);
    int count = 0;
    pfa_file **records = nullptr;
    int a = vyr_dir_ui_entries(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 0, nullptr, &count, &records);
    ASSERT_GE(a, 0);
    /* Hidden (dot) files go unless the user's setting shows them. */
    ASSERT_EQ(count, ctreg_get_display_hidden() ? 2 : 1);
    // Sorting puts the dot file first, so the last record is "v" whether the count is 1 or 2.
    EXPECT_EQ(field(records[count - 1], PFA_FIELD_NAME), "v");
    int b = vyr_dir_ui_entries(dir, PFA_SCAN_FILES | PFA_SCAN_SORT, u"*", 0, nullptr, &count, &records);
    EXPECT_NE(a, b) << "the directory cache keeps no file-system directory here";
    vyr_dir_ui_release_results(a);
    vyr_dir_ui_release_results(b);
    // Cleaned at its only release, unlike the slots of BrowseCache: no directory cache entry
    // vouches for the contents.
    EXPECT_EQ(dirUiReferences(a), -1);
}

int seen = 0;
// Answers its data less one: data 1 gives 0, which stops the round, and data 2 gives 1, which lets
// it go on. A path without a final slash gives -1, so the expected 0 and 1 also prove that the
// listeners received a directory.
int listener(void *data, pfa_file *dir, void *argument)
{
    char full[PFA_NAME_SIZE];
    pfa_get_full_name(dir, full);
    seen += (int)(intptr_t)data;
    EXPECT_EQ(argument, (void *)0x5);
    return std::string(full).back() == '/' ? (int)(intptr_t)data - 1 : -1;
}

TEST_F(BrowseFiles, ChangeNotificationStopsAtTheFirstZero)
{
    int key = dir_change_key();
    ASSERT_GE(key, 0);
    EXPECT_EQ(dir_change_key(), key);
    int one = vyr_notification_add(key, DIR_UI_EVENT_CHANGED, (vyr_notify_fn)listener, (void *)1, nullptr);
    int two = vyr_notification_add(key, DIR_UI_EVENT_CHANGED, (vyr_notify_fn)listener, (void *)2, nullptr);
    // The record names a file on purpose: the notification has to pass on its directory part.
    ASSERT_EQ(pfa_put_full_name(dir, (scratch / "file.prt").c_str()), 0);
    seen = 0;
    EXPECT_EQ(dir_change_notify((void *)0x5, dir), 0) << "the first listener answers 0";
    // A sum of 3 would mean that the second listener was called after the 0.
    EXPECT_EQ(seen, 1);
    vyr_notification_remove_id(key, DIR_UI_EVENT_CHANGED, one);
    seen = 0;
    EXPECT_EQ(dir_change_notify((void *)0x5, dir), 1);
    EXPECT_EQ(seen, 2);
    vyr_notification_remove_id(key, DIR_UI_EVENT_CHANGED, two);
    EXPECT_EQ(dir_change_notify((void *)0x5, dir), 1) << "no listener";
}

} // namespace
