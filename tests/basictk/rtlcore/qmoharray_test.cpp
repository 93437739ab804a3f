/*
** The chunked array core against a plain model (std::vector) over random
** operation sequences, with elements large enough that the har spans several
** chunks; its search, iterator and adoption rules; its assertion reports
** through the hook, silent without one.
*/
#include "basictk/rtlcore/qmoharray.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/xar.h"

namespace {

/* Big enough that a chunk holds a few hundred elements. */
struct Big {
    // Must stay the first member: compareKey reads an element's leading bytes as an int.
    int key;
    char fill[16380];
};

// Fills the element with a pattern derived from its key, so a partly copied element can be told
// from a whole one. The mask keeps the byte within 0 to 127, which fits a char whether signed or
// not; key 130 gives 2.
Big big(int key)
{
    Big b;
    b.key = key;
    memset(b.fill, key & 0x7F, sizeof b.fill);
    return b;
}

// Serves both Big and plain int arrays, since each starts with the int that is compared. The last
// expression yields 1 for greater and 0 for equal.
int compareKey(const void *key, const void *element)
{
    int a = *(const int *)key, b = *(const int *)element;
    return a < b ? -1 : a > b;
}

class HArray : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qmoRtlCoreSetup(), E_OK); }
    void TearDown() override { qmoRtlCoreCleanup(); }

    // Collects the keys in iteration order and checks each element on the way. Looking at the last
    // fill byte shows that the element arrived up to its end, and the final count shows that the
    // walk neither stopped early nor ran over.
    static std::vector<int> keys(qmoHArrayImpl &a)
    {
        std::vector<int> out;
        qmoHArrayIterImpl it(&a);
        for (it._Reset(); !it._IsDone(); it._Next()) {
            const Big *b = (const Big *)it._Current();
            EXPECT_NE(b, nullptr);
            // EXPECT_NE records the failure but does not stop, so the loop must leave before the
            // pointer is used.
            if (!b)
                break;
            EXPECT_EQ(b->fill[16379], (char)(b->key & 0x7F)) << "element " << b->key << " whole";
            out.push_back(b->key);
        }
        EXPECT_EQ(out.size(), a.GetCount());
        return out;
    }
};

TEST_F(HArray, AgreesWithAPlainModelOverRandomOperations)
{
    const int perChunk = xar_max_count_get(sizeof(Big));
    ASSERT_LT(perChunk, 200) << "the test wants several chunks";
    // The fixed seed makes a failing sequence repeat exactly.
    std::mt19937 rng(126);
    qmoHArrayImpl a(sizeof(Big));
    std::vector<int> model;
    // Each element gets a fresh key, so equal key lists prove that the same elements stand in the
    // same order.
    int next = 0;
    for (int op = 0; op < 600; op++) {
        int kind = rng() % 10;
        // Out of ten kinds, 0 to 4 insert, 5 and 6 append, 7 and 8 remove, and 9 inserts several.
        // An empty model forces an insertion, which keeps the remove branch from taking a
        // remainder by zero.
        if (kind < 5 || model.empty()) {
            // The added 1 makes the position just past the last element possible too.
            uint32_t at = rng() % (model.size() + 1);
            Big b = big(next);
            ASSERT_TRUE(a.Insert(at, &b, 1));
            model.insert(model.begin() + at, next++);
        } else if (kind < 7) {
            Big b = big(next);
            ASSERT_TRUE(a.Append(&b));
            model.push_back(next++);
        } else if (kind < 9) {
            uint32_t at = rng() % model.size();
            // Removes one to three elements without passing the end: with 10 elements and at = 9,
            // the limit is min(3, 1) = 1, so n is 1.
            uint32_t n = 1 + rng() % std::min<size_t>(3, model.size() - at);
            a.Remove(at, n);
            model.erase(model.begin() + at, model.begin() + at + n);
        } else {
            /* Several at once from another har, inside or at the end. */
            void *src = har_alloc(sizeof(Big), 16);
            uint32_t at = rng() % (model.size() + 1);
            std::vector<int> added;
            // Builds a run of two to six elements.
            for (int k = 0, n = 2 + rng() % 5; k < n; k++) {
                Big b = big(next);
                har_append(&src, 1, &b);
                added.push_back(next++);
            }
            // For several elements the source is the address of the har variable, whereas the
            // single insertion above passes the address of the element itself.
            ASSERT_TRUE(a.Insert(at, &src, (uint32_t)added.size()));
            model.insert(model.begin() + std::min<size_t>(at, model.size()), added.begin(), added.end());
            // The source is freed right after the insertion, so the later walks also show that the
            // array holds its own copies.
            har_free(&src);
        }
        ASSERT_EQ(a.GetCount(), model.size());
        // The count is compared after every operation, the full contents only at each fiftieth and
        // once more after the loop.
        if (op % 50 == 0) {
            ASSERT_EQ(keys(a), model) << "op " << op;
        }
    }
    ASSERT_EQ(keys(a), model);
    ASSERT_GT(model.size(), (size_t)perChunk * 2) << "the walk crossed chunks";

    qmoHArrayImpl copy(a), assigned(sizeof(Big));
    assigned = a;
    EXPECT_EQ(keys(copy), model);
    EXPECT_EQ(keys(assigned), model);

    /* Resort, then every key found where std::lower_bound puts it. */
    a.Resort(compareKey);
    std::sort(model.begin(), model.end());
    ASSERT_EQ(keys(a), model);
    // -1 lies below every key and the last probe above every key. 0 and 5 may have been removed by
    // the random operations, so the model decides whether they should be found.
    for (int probe : {-1, 0, 5, model.back(), model.back() + 1}) {
        // The starting value is no valid answer here, which shows that _Lookup writes the
        // insertion index on a miss as well as on a hit.
        uint32_t at = 99999;
        bool found = a._Lookup(&probe, compareKey, &at);
        EXPECT_EQ(found, std::binary_search(model.begin(), model.end(), probe)) << probe;
        EXPECT_EQ(at, (uint32_t)(std::lower_bound(model.begin(), model.end(), probe) - model.begin())) << probe;
    }

    /* Removing every element through the iterator visits each once. */
    std::vector<int> seen;
    qmoHArrayIterImpl it(&a);
    for (it._Reset(); !it._IsDone(); it._Next()) {
        seen.push_back(((const Big *)it._Current())->key);
        // After a removal the following element moves into the freed slot, so _Next must not step
        // over it. A skipped element would be absent from seen and would remain in the count.
        it._RemoveCurrent();
    }
    EXPECT_EQ(seen, model);
    EXPECT_EQ(a.GetCount(), 0u);
}

TEST_F(HArray, EdgesOfTheSlotsAndTheSearch)
{
    qmoHArrayImpl a(sizeof(int));
    uint32_t at = 7;
    int key = 3;
    EXPECT_FALSE(a._Lookup(&key, compareKey, &at));
    EXPECT_EQ(at, 0u) << "an empty array gives index 0";
    qmoHArrayIterImpl empty(&a);
    EXPECT_TRUE(empty._IsDone());

    int b = 2, c = 3, s = 1;
    a.Append(&b);
    a.Append(&c);
    a.Insert(0, &s, 1);
    EXPECT_EQ(*(int *)a.ElementAt(0), 1);
    EXPECT_EQ(*(int *)a.ElementAt(2), 3);
    // Index 3 equals the count and is already out of range, which gives null.
    EXPECT_EQ(a.ElementAt(3), nullptr);
    a.Remove(0, 1);
    EXPECT_EQ(*(int *)a.ElementAt(0), 2);
    EXPECT_EQ(a.GetCount(), 2u);
    // With a count of zero the null source is accepted and nothing changes.
    EXPECT_TRUE(a.Insert(1, nullptr, 0));
    EXPECT_EQ(a.GetCount(), 2u);

    qmoHArrayImpl z(sizeof(int));
    // On an empty array this creates ten zeroed elements; it does not merely reserve room.
    z._SetMaxSize(10);
    ASSERT_EQ(z.GetCount(), 10u);
    for (uint32_t i = 0; i < 10; i++)
        EXPECT_EQ(*(int *)z.ElementAt(i), 0);
    z.Clear();
    EXPECT_EQ(z.GetCount(), 0u);
    EXPECT_EQ(z.mSizeHint, 0u);

    /* AddAll inserts in order under a comparison and appends without one. */
    qmoHArrayImpl from(sizeof(int)), sorted(sizeof(int)), plain(sizeof(int));
    for (int v : {5, 1, 4, 2, 3})
        from.Append(&v);
    qmoHArrayIterImpl walk(&from);
    // The same iterator feeds both calls with no _Reset between them, so AddAll has to start from
    // the first element by itself.
    EXPECT_TRUE(sorted.AddAll(walk, compareKey));
    EXPECT_TRUE(plain.AddAll(walk, nullptr));
    for (uint32_t i = 0; i < 5; i++) {
        EXPECT_EQ(*(int *)sorted.ElementAt(i), (int)i + 1);
        EXPECT_EQ(*(int *)plain.ElementAt(i), *(int *)from.ElementAt(i));
    }

    /* Adoption takes the har and the caller's variable lets go of it. */
    void *given = a.Detach();
    EXPECT_EQ(a.GetCount(), 0u);
    z._Attach(&given);
    EXPECT_EQ(given, nullptr);
    ASSERT_EQ(z.GetCount(), 2u);
    // The array a held 2 and 3 when it was detached, so index 1 of the new owner is 3.
    EXPECT_EQ(*(int *)z.ElementAt(1), 3);
}

/* What the assertion hook receives: "operation: text". */
std::vector<std::string> reports;

void recordReport(const char *operation, const char *format, va_list args)
{
    char text[200];
    vsnprintf(text, sizeof text, format, args);
    reports.push_back(std::string(operation) + ": " + text);
}

/* Each broken precondition is reported through the assertion hook under its
** operation, and stops nothing; with no hook installed (the core alone) the
** same misuse is silent. */
TEST_F(HArray, BrokenPreconditionsAreReportedThroughTheHookAndStopNothing)
{
    const std::string cur = "qmoHArrayIterImpl::_Current: Line ";
    // The round without a hook comes last, so the test ends with none installed.
    for (bool hooked : {true, false}) {
        SCOPED_TRACE(hooked ? "hook installed" : "no hook");
        qmoSetAssertHook(hooked ? recordReport : nullptr);
        qmoHArrayImpl a(sizeof(int));
        int one = 1;
        a.Append(&one);
        // Elements of 8 bytes against the array's 4, for the refused adoption below.
        void *wide = har_alloc(8, 4);
        uint32_t at = 5;
        qmoHArrayIterImpl none(nullptr);
        qmoHArrayIterImpl it(&a);
        // The steps share a, it and at and depend on their order: a keeps its single element until
        // the iterator removes it, and the last two steps need it gone.
        const struct {
            const char *misuse;
            std::function<void()> act;
            std::vector<std::string> reported;
        } steps[] = {
            {"lookup without a comparison: nothing found",
             [&] {
                 EXPECT_FALSE(a._Lookup(&one, nullptr, &at));
                 EXPECT_EQ(at, 0u);
             },
             {"qmoHArrayImpl::_Lookup: Line 240: Assertion Compare != 0 failed."}},
            {"a negative size changes nothing",
             [&] { a._SetMaxSize(-3); },
             {"qmoHArrayImpl::_SetMaxSize: Line 340: Assertion NewSize > 0 failed."}},
            {"adopting nothing",
             [&] { a._Attach(nullptr); },
             {"qmoHArrayImpl::_Attach: Line 467: Assertion har != NULL failed."}},
            {"its own har is not adopted",
             [&] { a._Attach(&a.mElems); },
             {"qmoHArrayImpl::_Attach: Line 468: Assertion mElems != *(void**)har failed."}},
            {"a har of another element size is not adopted",
             [&] {
                 a._Attach(&wide);
                 // A refused har stays with the caller, which is why the test frees it at the end
                 // of the round.
                 EXPECT_NE(wide, nullptr);
             },
             {"qmoHArrayImpl::_Attach: Line 478: Assertion mElemSize == obj_size failed."}},
            {"an iterator without an array",
             [&] {
                 // Only _Current and _RemoveCurrent report a missing array; _IsDone and _Next
                 // accept it silently.
                 EXPECT_TRUE(none._IsDone());
                 EXPECT_EQ(none._Current(), nullptr);
                 none._RemoveCurrent();
                 none._Next();
             },
             {cur + "98: Assertion mArrImpl != 0 failed.", cur + "101: Assertion mCurElem != NULL failed.",
              "qmoHArrayIterImpl::_RemoveCurrent: Line 117: Assertion mArrImpl != 0 failed."}},
            {"pairs of a plain array",
             [&] { EXPECT_EQ(it._CurrentPair(), nullptr); },
             {"qmoHArrayIterImpl::_CurrentPair: SHOULD NOT HAVE REACHED HERE"}},
            {"removing the current element is no misuse", [&] { it._RemoveCurrent(); }, {}},
            {"the removed element is gone",
             [&] { EXPECT_EQ(it._Current(), nullptr); },
             {cur + "99: Assertion !mCurRemoved failed.", cur + "100: Assertion mCur < mArrImpl -> mSize failed.",
              cur + "101: Assertion mCurElem != NULL failed."}},
            {"removing past the end",
             [&] {
                 // The iterator still stands at 0 and the size is 0, so the check 0 < 0 fails and
                 // the count stays as it is.
                 it._RemoveCurrent();
                 EXPECT_EQ(a.GetCount(), 0u);
             },
             {"qmoHArrayIterImpl::_RemoveCurrent: Line 118: Assertion mCur < mArrImpl -> mSize failed."}},
        };
        for (const auto &step : steps) {
            reports.clear();
            step.act();
            // The expectations inside each step run in both rounds; only the expected reports
            // differ, being empty without a hook.
            EXPECT_EQ(reports, hooked ? step.reported : std::vector<std::string>{}) << step.misuse;
        }
        EXPECT_EQ(a.GetCount(), 0u);
        har_free(&wide);
    }
}

} // namespace
