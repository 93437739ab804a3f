/*
** Triple lists against a reference list kept by the test: random adds and
** removes with -1 keys, and calls whose callbacks remove their own (and
** other) entries; the callback record's argument counts.
*/
#include "coretools/ctmemmgr/vyrcblist.h"

#include "basictk/rtlcore/xar.h"
#include "tests/coretools/ctmemmgr/ctmemmgr_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Entries = std::vector<triple_entry>;

bool same(const triple_entry &e, const triple_entry &f) { return e.a == f.a && e.b == f.b && e.c == f.c; }
// A key of -1 matches whatever the entry holds: (1, -1, 2) matches {1, 0, 2} and {1, 3, 2}. It
// works one way only, as a -1 stored in an entry is matched by no key but -1.
bool matches(const triple_entry &e, intptr_t a, intptr_t b, intptr_t c)
{
    return (a == -1 || e.a == a) && (b == -1 || e.b == b) && (c == -1 || e.c == c);
}
void refRemove(Entries &r, intptr_t a, intptr_t b, intptr_t c)
{
    r.erase(std::remove_if(r.begin(), r.end(), [&](const triple_entry &e) { return matches(e, a, b, c); }), r.end());
}
void refAdd(Entries &r, intptr_t a, intptr_t b, intptr_t c)
{
    // An add first drops what its keys match, then appends, so a repeated entry moves to the end.
    // A -1 key sweeps wider: adding (1, -1, 2) to {1, 0, 2}, {0, 0, 0}, {1, 3, 2} leaves {0, 0,
    // 0}, {1, -1, 2}.
    refRemove(r, a, b, c);
    r.push_back({a, b, c});
}
Entries entries(const triple_entry *l) { return l ? Entries(l, l + xar_count(&l)) : Entries(); }
bool equal(const Entries &x, const Entries &y)
{
    // The sizes must be compared first, because std::equal walks y for as long as x lasts. Order
    // counts as well as content.
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), same);
}

/* The callbacks log their calls; b says what each answers, c the index of
** a further entry to remove from the list while running (-1 none). */
std::vector<intptr_t> calls;
// The list under test is a global so that answerB can remove entries from it in the middle of a
// call.
triple_entry *running = nullptr;
// Logs b, removes the entries whose b equals c unless c is negative, and answers the low bit of b.
// An answer of 1 asks the caller to drop the entry itself.
int answerB(intptr_t b, intptr_t c)
{
    calls.push_back(b);
    if (c >= 0)
        triple_list_remove(&running, -1, c, -1);
    return (int)(b & 1);
}
// The product with 0 uses the extra argument without changing b, so the log reads the same for
// each form of call.
int answerXB(intptr_t x, intptr_t b, intptr_t c) { return answerB(b + x * 0, c); }
int answerXYB(intptr_t x, intptr_t y, intptr_t b, intptr_t c) { return answerB(b + (x - y) * 0, c); }

TEST(TripleLists, RandomAddsAndRemovesWithAnyKeys)
{
    std::mt19937 rng(3);
    triple_entry *list = nullptr;
    Entries ref;
    // One key in four is -1 on average, the others run from 0 to range - 1. The small ranges make
    // entries collide often.
    auto key = [&rng](int range) { return rng() % 4 == 0 ? (intptr_t)-1 : (intptr_t)(rng() % range); };
    for (int i = 0; i < 2000; ++i) {
        intptr_t a = key(3), b = key(4), c = key(3);
        if (rng() % 3) {
            EXPECT_EQ(0, triple_list_add(&list, a, b, c));
            refAdd(ref, a, b, c);
        } else {
            EXPECT_EQ(0, triple_list_remove(&list, a, b, c));
            refRemove(ref, a, b, c);
        }
        ASSERT_TRUE(equal(ref, entries(list))) << i;
    }
    triple_entry *copy = nullptr;
    Entries want;
    // The copy is expected in reverse, so the reference is walked from its end. refAdd is used
    // rather than a plain append because a matching entry may itself hold -1 in b, and adding it
    // drops the matches copied before it.
    for (int i = (int)ref.size() - 1; i >= 0; --i)
        if (matches(ref[(size_t)i], 1, -1, 2))
            refAdd(want, ref[(size_t)i].a, ref[(size_t)i].b, ref[(size_t)i].c);
    EXPECT_EQ((int)want.size(), triple_list_copy_matching(&copy, list, 1, -1, 2));
    EXPECT_TRUE(equal(want, entries(copy)));
    xar_free(&copy);
    xar_free(&list);
}

TEST(TripleLists, RemoveEveryEntryOfAFunction)
{
    triple_entry *list = nullptr;
    for (intptr_t b = 0; b < 3; ++b) {
        triple_list_add(&list, (intptr_t)answerB, b, 7);
        triple_list_add(&list, (intptr_t)answerXB, b, 7);
    }
    // Only the function is given, so its three entries go whatever their b and c, and the three of
    // answerXB stay.
    triple_list_remove(&list, (intptr_t)answerB, -1, -1);
    ASSERT_EQ(3, xar_count(&list));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ((intptr_t)answerXB, list[i].a);
    xar_free(&list);
}

/* Each form of call over lists whose callbacks remove entries while the
** list runs; the reference replays the same rule on a vector. */
TEST(TripleLists, CallsWhoseCallbacksEditTheList)
{
    std::mt19937 rng(9);
    for (int round = 0; round < 300; ++round) {
        // The rounds cycle through the three forms of call, each over a list of 1 to 8 entries.
        int form = round % 3, n = 1 + (int)(rng() % 8);
        intptr_t fn = form == 0 ? (intptr_t)answerB : form == 1 ? (intptr_t)answerXB : (intptr_t)answerXYB;
        Entries ref;
        running = nullptr;
        for (int i = 0; i < n; ++i) {
            // Only the sign of other is used: it marks about one entry in three, with c = 0, as
            // one that will remove another.
            intptr_t other = rng() % 3 == 0 ? (intptr_t)(rng() % (unsigned)n) * 2 : -1;
            // Entry i gets b = 2i or 2i + 1, so no two entries share a b. That keeps the adds from
            // replacing each other and makes a removal by b hit one entry at most.
            intptr_t b = (intptr_t)i * 2 + (intptr_t)(rng() % 2); /* odd: the call answers 1 */
            triple_list_add(&running, fn, b, other < 0 ? -1 : 0);
            ref.push_back({fn, b, other < 0 ? -1 : 0});
        }
        /* c names the b (even part) of an entry to remove; rewrite both. */
        for (size_t i = 0; i < ref.size(); ++i)
            if (ref[i].c == 0) {
                // The victim may be the entry itself, which covers a callback that removes its own
                // entry. c is written in place, since a new add would move the entry to the end.
                intptr_t victim = (intptr_t)(rng() % ref.size());
                intptr_t vb = ref[(size_t)victim].b;
                running[i].c = vb;
                ref[i].c = vb;
            }
        /* Reference: walk, call, drop the entries the callback removed, then
        ** its own entry when it answered 1. */
        std::vector<intptr_t> wantCalls;
        // The first two forms run from the last entry to the first, the third from the first to
        // the last.
        bool backwards = form != 2;
        long i = backwards ? (long)ref.size() - 1 : 0;
        while (i >= 0 && i < (long)ref.size()) {
            // A copy is needed, because the removals below shift or erase the element in ref.
            triple_entry e = ref[(size_t)i];
            wantCalls.push_back(e.b);
            if (e.c >= 0)
                refRemove(ref, -1, e.c, -1);
            // The entry is looked up again after the callback's removal, as its index may have
            // dropped or it may be gone.
            auto it = std::find_if(ref.begin(), ref.end(), [&](const triple_entry &f) { return same(e, f); });
            long at = it == ref.end() ? -1 : (long)(it - ref.begin());
            bool remove = e.b & 1;
            if (at >= 0 && remove)
                ref.erase(it);
            // An entry still there, or just erased here, gives its current index; one removed by
            // its callback gives the index it had.
            long next = at >= 0 ? at : i;
            // Backwards, the walk goes on just below that index: if entry 3 of 5 removes entry 1,
            // it now sits at 2 and the next is index 1, the former entry 2. Forwards, it steps on
            // only if the entry stayed, because after a removal the following entry has moved into
            // its place.
            if (backwards)
                i = std::min(next, (long)ref.size()) - 1;
            else
                i = at >= 0 && !remove ? at + 1 : next;
        }
        calls.clear();
        if (form == 0)
            triple_list_call(&running);
        else if (form == 1)
            triple_list_call_with(&running, 5);
        else
            triple_list_call_with2(&running, 5, 6);
        // The log checks which callbacks ran and in what order; the line after it checks what they
        // left.
        EXPECT_EQ(wantCalls, calls) << round;
        EXPECT_TRUE(equal(ref, entries(running))) << round;
        xar_free(&running);
    }
}

TEST(TripleLists, GlobalListCallsFromTheEnd)
{
    calls.clear();
    running = nullptr;
    global_callback_add((intptr_t)answerB, 1, -1);
    global_callback_add((intptr_t)answerB, 2, -1);
    global_callback_add((intptr_t)answerB, 2, -1); /* replaces itself */
    triple_entry *copy = nullptr;
    EXPECT_EQ(1, global_callback_copy(&copy, -1, 2, -1));
    xar_free(&copy);
    EXPECT_EQ(0, global_callback_call());
    // 2 was added again after 1, so it is last and is called first.
    EXPECT_EQ((std::vector<intptr_t>{2, 1}), calls);
    calls.clear();
    global_callback_call(); /* 1 answered 1 and went */
    EXPECT_EQ((std::vector<intptr_t>{2}), calls);
    // Three -1 keys match each entry. The list isn't held by the test, so it has to be emptied
    // here.
    global_callback_remove(-1, -1, -1);
    calls.clear();
    global_callback_call();
    EXPECT_TRUE(calls.empty());
}

class CallbackRecord : public coretest::ReportTest {};

TEST_F(CallbackRecord, CountsUpToNineteen)
{
    intptr_t rec[GENCB_WORDS];
    // Fills the record with 77 so that words the call leaves alone can be told from words it
    // writes.
    for (intptr_t &w : rec)
        w = 77;
    void *p = &rec;
    EXPECT_EQ(2, set_to_gencb_data(rec, 2, (intptr_t)p, (intptr_t)-1));
    EXPECT_EQ((intptr_t)p, rec[0]);
    EXPECT_EQ(-1, rec[1]);
    // This word held 77, so the set call also clears words beyond the two it was given.
    EXPECT_EQ(0, rec[19]);
    intptr_t a = 0, b = 0;
    EXPECT_EQ(2, get_from_gencb_data(rec, 2, &a, &b));
    EXPECT_EQ((intptr_t)p, a);
    EXPECT_EQ(-1, b);
    intptr_t v[19], *out[19];
    for (int i = 0; i < 19; ++i)
        out[i] = &v[i];
// Writes out 19 elements as 19 separate arguments, for the values going in and for the pointers
// coming out.
#define N19(x)                                                                                                         \
    x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], x[9], x[10], x[11], x[12], x[13], x[14], x[15], x[16],       \
        x[17], x[18]
    // From index 3 on the products exceed a 32-bit int, so with a 64-bit intptr_t a value cut to
    // int on the way would show.
    intptr_t in[19];
    for (int i = 0; i < 19; ++i)
        in[i] = (intptr_t)i * 1000000007;
    EXPECT_EQ(19, set_to_gencb_data(rec, 19, N19(in)));
    EXPECT_EQ(19, get_from_gencb_data(rec, 19, N19(out)));
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(in[i], v[i]);
    // 20 is one above the largest count and -1 is below zero. One more argument is passed so that
    // 20 agrees with what the call really gets.
    for (int bad : {20, -1}) {
        EXPECT_EQ(-1, set_to_gencb_data(rec, bad, N19(in), (intptr_t)0));
        EXPECT_TRUE(reported("set_to_gencb_data:  bad number of args"));
        EXPECT_EQ(-1, get_from_gencb_data(rec, bad, N19(out), &a));
        EXPECT_TRUE(reported("get_from_gencb_data:  bad number of args"));
    }
#undef N19
    EXPECT_EQ(in[18], rec[18]); /* refused counts change nothing */
}

TEST(CallbackConstants, ConstantsAndBlocks)
{
    EXPECT_EQ(1, cb_true());
    EXPECT_EQ(0, cb_false());
    char b[8] = "abcdefg";
    // Copies "abcd" two bytes to the right over itself. A plain front-to-back byte copy would read
    // bytes it had already overwritten and give "abababg".
    block_copy(b, b + 2, 4); /* source first, overlapping */
    EXPECT_STREQ("ababcdg", b);
    block_zero(b + 1, 6);
    EXPECT_EQ('a', b[0]);
    // The literal has six zeros and its own terminator, so seven bytes are compared: the six
    // cleared ones and the end of b.
    EXPECT_EQ(0, memcmp(b + 1, "\0\0\0\0\0\0", 7));
}

} // namespace
