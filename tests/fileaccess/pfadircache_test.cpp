/*
 * Exercises a cache of open directory listings through the ordinary open, read and close calls.
 * The test location counts the listings it makes and closes, so a borrowed listing is told from a
 * fresh one by those counts, the borrowed flag and the stream handle. The entries outlive the
 * records that opened them, and most cases therefore open, close and open again under one path.
 * Cases that need an untouched cache or tracing run in a child process, which a driver test starts
 * with an environment variable set; without it they skip.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfaopen.h"
#include "tests/fileaccess/pfa_listing_testutil.h"
#include "tests/support/vyrtestchild.h"

using namespace pfatest;

namespace {

class DirCache : public Reports {
protected:
    ListingLocation loc;
    Rec a, b;
    void SetUp() override
    {
        Reports::SetUp();
        // Runs after the base set-up and before any record is named or opened.
        withdrawTestClaims();
        loc.name(a, "/cache/one/");
        loc.name(b, "/cache/one/");
    }
    void TearDown() override
    {
        // Closes both records whatever the test did with them; for one already closed the call
        // merely answers PFA_E_INACTIVE, as the first test shows.
        pfa_close(a);
        pfa_close(b);
        Reports::TearDown();
    }
    // Gives the identity of the open listing, or null for a record without a stream, so tests can
    // tell whether two records got the same one.
    static void *handle(pfa_file *f) { return f->stream ? f->stream->handle : nullptr; }
};

TEST_F(DirCache, SecondOpenBorrowsTheListingOnceTheFirstIsClosed)
{
    ASSERT_EQ(pfa_dir_open(a), 0);
    EXPECT_EQ(pfaDirCacheState("/cache/one/"), PFA_DC_CACHED);
    EXPECT_TRUE(pfa_get_flags(a, PFA_FL_DIR_BORROWED)) << "the opener reads the cache's copy";
    // Has to be read while a is open; afterwards it is only compared, not used.
    void *listing = handle(a);
    ASSERT_EQ(pfa_close(a), 0);
    EXPECT_EQ(loc.closes, 0) << "the cache keeps the listing open";
    ASSERT_EQ(pfa_dir_open(b), 0);
    EXPECT_TRUE(pfa_get_flags(b, PFA_FL_DIR_BORROWED));
    EXPECT_EQ(handle(b), listing);
    // Still 1 after two opens: the second one made no listing of its own.
    EXPECT_EQ(loc.made, 1);
    EXPECT_EQ(pfa_dir_rewind(b), 0);
    ASSERT_EQ(pfa_close(b), 0);
    EXPECT_EQ(loc.closes, 0);
    EXPECT_EQ(pfa_close(b), PFA_E_INACTIVE);
}

TEST_F(DirCache, SecondReaderWhileTheFirstIsOpenListsItself)
{
    ASSERT_EQ(pfa_dir_open(a), 0);
    // Called for its effect alone, so that the next take() holds just the reports of the second
    // open.
    take();
    ASSERT_EQ(pfa_dir_open(b), 0);
    EXPECT_NE(take().find("two people reading the same dir, second one the hard way"), std::string::npos);
    EXPECT_FALSE(pfa_get_flags(b, PFA_FL_DIR_BORROWED));
    EXPECT_EQ(loc.made, 2);
    EXPECT_EQ(pfa_close(b), 0);
    // Here the close is real, because b owns its listing; closing a borrowed one leaves the count
    // alone.
    EXPECT_EQ(loc.closes, 1);
}

TEST_F(DirCache, TableOfAdditions)
{
    // One row per open: result is what the location answers for its listing, and state is what the
    // cache must then hold for the path.
    struct Case {
        const char *what;
        int result, canSubset, autocache, virtualFolder;
        const char *pattern;
        int state; /* -1: not added */
    } cases[] = {
        {"plain listing", 0, 0, 0, -2, nullptr, PFA_DC_CACHED},
        {"pattern listed as asked", 0, 0, 0, -2, "ab", -1},
        {"pattern dropped by the location", 0, 1, 0, -2, "ab", PFA_DC_CACHED},
        {"not cachable", PFA_E_NOT_CACHABLE, 0, 0, -2, nullptr, -1},
        {"not cachable under trust-all", PFA_E_NOT_CACHABLE, 0, 1, -2, nullptr, PFA_E_NOT_CACHABLE},
        {"not cachable, no virtual folder", PFA_E_NOT_CACHABLE, 0, 1, 0, nullptr, -1},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own path, /cache/add0/ to /cache/add5/, so an entry left by an earlier
        // row cannot answer for a later one.
        std::string path = "/cache/add" + std::to_string(n++) + "/";
        loc.name(a, path);
        ListingLocation::openResult = c.result;
        ListingLocation::canSubset = c.canSubset;
        ListingLocation::virtualFolder = c.virtualFolder;
        // -2 is the table's mark for "install no virtual folder"; the last row's 0 does install
        // one, and that keeps the directory out of the cache even under trust-all.
        if (c.virtualFolder != -2)
            loc.withVirtualFolder();
        int old = pfa_autocache_set(c.autocache);
        ASSERT_EQ(pfa_open_dir_subset(a, c.pattern, nullptr, 0), 0);
        EXPECT_EQ(pfaDirCacheState(path.c_str()), c.state);
        EXPECT_EQ(pfa_close(a), 0);
        // Only the trust-all row gets here. Its entry exists just as long as the switch is on, and
        // a must be closed first so that the entry is not lent.
        if (c.state == PFA_E_NOT_CACHABLE) {
            pfa_autocache_set(0);
            EXPECT_EQ(pfaDirCacheState(path.c_str()), -1) << "the switch going off drops it";
        }
        pfa_autocache_set(old);
        loc.withoutVirtualFolder();
    }
}

TEST_F(DirCache, ValidationEligibilityAndTrust)
{
    ASSERT_EQ(pfa_dir_open(a), 0);
    ASSERT_EQ(pfa_close(a), 0);
    ListingLocation::invalid = 1;
    ASSERT_EQ(pfa_dir_open(b), 0);
    // The count goes from 1 to 2 because validation fails; the stale listing is closed at that
    // moment, which is the one close counted next.
    EXPECT_EQ(loc.made, 2) << "a stale listing is not lent";
    EXPECT_EQ(loc.closes, 1);
    ASSERT_EQ(pfa_close(b), 0);

    ListingLocation::invalid = 0;
    ListingLocation::eligible = 0;
    ASSERT_EQ(pfa_dir_open(a), 0);
    // The cached listing would pass validation again, so the third listing can only come from the
    // eligibility check.
    EXPECT_EQ(loc.made, 3) << "an ineligible directory is not looked up";
    ASSERT_EQ(pfa_close(a), 0);

    /* A trusted directory is neither checked for eligibility nor validated. */
    ListingLocation::invalid = 1;
    EXPECT_EQ(pfa_dir_cache_add_trusted("/cache/trusted/"), 1);
    EXPECT_EQ(pfa_dir_cache_is_trusted("/cache/trusted/"), 1);
    loc.name(a, "/cache/trusted/");
    loc.name(b, "/cache/trusted/");
    ASSERT_EQ(pfa_dir_open(a), 0);
    ASSERT_EQ(pfa_close(a), 0);
    // The baseline is taken after the first trusted open, which has to list. With eligible still 0
    // and invalid at 1, either check would push the count up on the next open.
    int made = loc.made;
    ASSERT_EQ(pfa_dir_open(b), 0);
    EXPECT_EQ(loc.made, made);
}

TEST_F(DirCache, TrustAllSwitchValidatesOnceThenTrusts)
{
    int events = 0;
    // The plus turns the lambda into a plain function pointer, which rules out captures; the
    // counter travels through data instead.
    auto listener = +[](void *data, void *, void *on, void *old, void *) {
        (*(int *)data)++;
        EXPECT_NE(on, old);
        return 0;
    };
    int id = ctpfa_notification_add(CTPFA_EVENT_AUTOCACHE, listener, &events, nullptr);
    ASSERT_EQ(pfa_dir_open(a), 0);
    ASSERT_EQ(pfa_close(a), 0);
    EXPECT_EQ(pfa_autocache_set(1), 0);
    // An entry made before the switch went on is not trusted outright but marked for one more
    // validation.
    EXPECT_EQ(pfaDirCacheState("/cache/one/"), PFA_DC_VALIDATE_ONCE);
    ListingLocation::invalid = 1;
    ASSERT_EQ(pfa_dir_open(b), 0);
    EXPECT_EQ(loc.made, 2) << "validated once although the switch is on";
    ASSERT_EQ(pfa_close(b), 0);
    ASSERT_EQ(pfa_dir_open(a), 0);
    // invalid is still 1, yet the count stays at 2: the listing made under the switch is lent
    // without being asked about.
    EXPECT_EQ(loc.made, 2) << "the switch trusts it now";
    ASSERT_EQ(pfa_close(a), 0);
    // The setter answers the previous value. Off to on and back are two changes, hence two events.
    EXPECT_EQ(pfa_autocache_set(0), 1);
    EXPECT_EQ(events, 2);
    // The listener holds the address of a local, so it has to be removed before the test returns.
    ctpfa_notification_remove_id(CTPFA_EVENT_AUTOCACHE, id);
}

TEST_F(DirCache, LocationWordSlotsAndForgetting)
{
    EXPECT_EQ(pfa_dir_cache_set_location_word("/cache/one/", 1), 0) << "unknown path stores nothing";
    EXPECT_EQ(pfa_dir_cache_location_word("/cache/one/"), -1);
    ASSERT_EQ(pfa_dir_open(a), 0);
    // Having an entry is not enough: the word reads -1 until one has been stored.
    EXPECT_EQ(pfa_dir_cache_location_word("/cache/one/"), -1);
    EXPECT_EQ(pfa_dir_cache_set_location_word("/cache/one/", 1), 1);
    EXPECT_EQ(pfa_dir_cache_location_word("/cache/one/"), 1);
    ASSERT_EQ(pfa_close(a), 0);

    static int kind = -1;
    ASSERT_EQ(attached_data_register_once(nullptr, nullptr, nullptr, &kind), 1);
    // Slots are found by the record's path, so b reaches the entry that a made. A last argument of
    // 0 only looks; 1 creates the slot, and later lookups find the same one.
    EXPECT_EQ(pfa_dir_cache_slot(b, kind, 0), nullptr);
    void **slot = pfa_dir_cache_slot(b, kind, 1);
    ASSERT_NE(slot, nullptr);
    *slot = (void *)0x1234;
    EXPECT_EQ(*pfa_dir_cache_slot(b, kind, 0), (void *)0x1234);

    /* A lent listing is dropped when it comes back. */
    ASSERT_EQ(pfa_dir_open(a), 0);
    EXPECT_EQ(pfa_dir_cache_forget_path("/cache/one/"), 0);
    // The record a is still reading the listing, so forgetting answers 0 and only marks the entry;
    // the close below carries the drop out.
    EXPECT_EQ(pfaDirCacheState("/cache/one/"), PFA_DC_DROP_PENDING);
    ASSERT_EQ(pfa_close(a), 0);
    ASSERT_EQ(pfa_dir_open(b), 0);
    EXPECT_EQ(loc.made, 2);
    EXPECT_EQ(pfa_dir_cache_slot(a, kind, 0), nullptr) << "the new entry has no slots";
}

TEST_F(DirCache, MaximumParsesDecimalText)
{
    int old = pfa_dir_cache_max();
    // The whole text must be decimal: "12x" is refused, not read as 12. Both outcomes return the
    // maximum in force before the call, so the next call still answers old.
    EXPECT_EQ(set_dir_cache_max(nullptr, u"12x"), old);
    EXPECT_NE(take().find("couldn't parse 12x, left max at " + std::to_string(old)), std::string::npos);
    EXPECT_EQ(set_dir_cache_max(nullptr, u"300"), old);
    EXPECT_NE(take().find("set max number of dirs to 300"), std::string::npos);
    EXPECT_EQ(pfa_dir_cache_max(), 300);
    // Puts the maximum back for the tests that follow; widening char by char is enough for digits.
    std::string digits = std::to_string(old);
    set_dir_cache_max(nullptr, std::u16string(digits.begin(), digits.end()).c_str());
    EXPECT_EQ(pfa_dir_cache_max(), old);
}

/* A fresh process: the default maximum and an empty cache. */
class DirCacheChild : public ::testing::Test {};

TEST(DirCacheDriver, InAChild) { testExpectChildrenPass("DirCacheChild", "VYR_DIR_CACHE_CHILD=1"); }

TEST_F(DirCacheChild, GrowsPastTheMaximumWhileEveryListingIsLent)
{
    if (!getenv("VYR_DIR_CACHE_CHILD"))
        GTEST_SKIP() << "runs in a child";
    ASSERT_EQ(pfa_dir_cache_max(), 256);
    ListingLocation loc;
    // One record more than the maximum of 256, all held open together, so no entry can be given up
    // and the table has to grow to 257.
    std::vector<Rec> dirs(257);
    for (int i = 0; i < 257; i++) {
        loc.name(dirs[(size_t)i], "/grow/" + std::to_string(i) + "/");
        ASSERT_EQ(pfa_dir_open(dirs[(size_t)i]), 0);
    }
    EXPECT_EQ(pfaDirCacheEntries(), 257);
    for (Rec &d : dirs)
        EXPECT_EQ(pfa_close(d), 0);
    /* All lent this second: one more still appends. */
    Rec extra;
    loc.name(extra, "/grow/extra/");
    ASSERT_EQ(pfa_dir_open(extra), 0);
    EXPECT_EQ(pfaDirCacheEntries(), 258);
    EXPECT_EQ(pfa_close(extra), 0);
    /* Forgetting frees entries; the next addition reuses one. */
    pfa_dir_cache_forget_path("/grow/3/");
    Rec again;
    loc.name(again, "/grow/again/");
    ASSERT_EQ(pfa_dir_open(again), 0);
    // Without reuse of the freed entry this would be 259.
    EXPECT_EQ(pfaDirCacheEntries(), 258);
    EXPECT_EQ(pfa_close(again), 0);
}

/* Tracing is read once per process from ___DIR_CACHE_DEBUG. */
class DirCacheTraceChild : public ::testing::Test {};

TEST(DirCacheDriver, TracesInAChild)
{
    // The child's output comes back keyed by test name. Each expected line is searched for from
    // the start, so the loop proves presence, not order.
    auto outputs = testExpectChildrenPass("DirCacheTraceChild", "VYR_DIR_CACHE_CHILD=1 ___DIR_CACHE_DEBUG=yes");
    const std::string &out = outputs["OpensAndForgets"];
    for (const char *line :
         {"opening /trace/ the hard way \n", "appended /trace/ (slot 0)\n", "opening /trace/ from cache\n",
          "opening /trace/ the hard way looking for ab\n", "nuked /trace/\n", "cleaned /trace/ (slot 0 - invalid)\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("dir_cache> t"), std::string::npos);
}

TEST_F(DirCacheTraceChild, OpensAndForgets)
{
    if (!getenv("VYR_DIR_CACHE_CHILD"))
        GTEST_SKIP() << "runs in a child";
    EXPECT_EQ(pfa_dir_cache_tracing(), 1);
    ListingLocation loc;
    Rec d;
    loc.name(d, "/trace/");
    // The first round lists and appends the entry, the second borrows it, giving one "hard way"
    // line and one "from cache" line.
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(pfa_dir_open(d), 0);
        ASSERT_EQ(pfa_close(d), 0);
    }
    pfa_dir_cache_forget_path("/trace/");
    ASSERT_EQ(pfa_open_dir_subset(d, "ab", nullptr, 0), 0);
    ASSERT_EQ(pfa_close(d), 0);
    // Pushes out whatever stdio still buffers, so that the parent finds the trace in the captured
    // output.
    fflush(nullptr);
}

} // namespace
