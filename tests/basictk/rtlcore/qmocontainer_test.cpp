/*
 * Runs the array, queue and linked-list containers through growth, shrinking, wrap-around,
 * copying, iteration and failed allocation. Plain int elements show contents and capacities;
 * Counted elements go through the variants that construct and destroy their elements, and the
 * counters in stats() are read once the containers are gone. The tests read fields such as
 * capacity, head and tail directly, so they pin the layout rules as well as the results. The last
 * part drives containers and standard-library models with the same random operations and compares
 * the two as it goes.
 */
#include "basictk/rtlcore/qmocontainer.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <vector>

#include "basictk/rtlcore/qmoiterator.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmoslist.h"
#include "tests/basictk/rtlcore/qmocounted_testutil.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"

using counted::Counted;
using counted::stats;

namespace {

// The key comes first and the element second, and the sign is always that of ascending order;
// descending arrays get their direction from their own order field. Comparing instead of
// subtracting avoids overflow.
int compareInt(const void *key, const void *element)
{
    int a = *static_cast<const int *>(key), b = *static_cast<const int *>(element);
    return (a > b) - (a < b);
}

int compareCounted(const void *key, const void *element)
{
    int a = static_cast<const Counted *>(key)->get(), b = static_cast<const Counted *>(element)->get();
    return (a > b) - (a < b);
}

// Copies the elements out in index order for comparison with a vector. The core has no element
// type, so the caller must pass an array of int.
std::vector<int> contents(qmoXArrayImpl &a)
{
    std::vector<int> v;
    for (uint32_t i = 0; i < a.count; i++)
        v.push_back(*static_cast<int *>(a.ElementAt(i)));
    return v;
}

// Collects what the container's own iterator visits, in order. It stops only when IsDone turns
// true, so an iterator that misses its end would keep this loop running.
template <class Q> std::vector<int> walk(Q &q)
{
    std::vector<int> v;
    typename Q::Iter it(q);
    for (it.Reset(); !it.IsDone(); it.Next())
        v.push_back(*it.Current());
    return v;
}

/* ---- Array core ------------------------------------------------------- */

/* The core set up around each test, so that no first-use reference outlives
** it. */
using XArrayCore = RtlCoreEachTest;
using ClassXArrayCore = RtlCoreEachTest;
using ClassStacksAndSets = RtlCoreEachTest;
using QueueCore = RtlCoreEachTest;
using ClassQueueCore = RtlCoreEachTest;
using Iterators = RtlCoreEachTest;
using SList = RtlCoreEachTest;
using ContainerModel = RtlCoreEachTest;

TEST_F(XArrayCore, CapacityDoublesFrom64AndShrinksBackByPowersOfTwo)
{
    qmoXArray<int> a;
    EXPECT_EQ(a.capacity, 64u);
    for (int i = 0; i < 64; i++)
        ASSERT_TRUE(a.Add(i));
    EXPECT_EQ(a.capacity, 64u);
    ASSERT_TRUE(a.Add(64));
    EXPECT_EQ(a.capacity, 128u) << "the 65th element doubles";
    for (int i = 65; i < 300; i++)
        ASSERT_TRUE(a.Add(i));
    EXPECT_EQ(a.capacity, 512u);

    /* count after removal -> capacity */
    const struct {
        uint32_t count, capacity;
    } steps[] = {{257, 512}, {256, 256}, {129, 256}, {128, 128}, {65, 128}, {64, 64}, {0, 64}};
    // Each step starts from the size the previous one left, so the counts must fall: the first
    // removes 300 - 257 = 43 elements. The pairs sit just above and exactly on a power of two, and
    // the last shows that 64 is the floor.
    for (const auto &s : steps) {
        a.RemoveAt(0, a.GetSize() - s.count);
        EXPECT_EQ(a.capacity, s.capacity) << "count " << s.count;
    }

    /* the bytes that survive are the last ones */
    qmoXArray<int> b;
    for (int i = 0; i < 130; i++)
        b.Add(i);
    // The array falls from 130 elements to 30, so its capacity goes from 256 to 64 in one call,
    // skipping 128.
    b.RemoveAt(10, 100);
    EXPECT_EQ(b.capacity, 64u);
    std::vector<int> want;
    for (int i = 0; i < 10; i++)
        want.push_back(i);
    for (int i = 110; i < 130; i++)
        want.push_back(i);
    EXPECT_EQ(contents(b), want);
}

TEST_F(XArrayCore, ConstructorFromElementsTakesThePowerOfTwoAbove)
{
    std::vector<int> src(300);
    for (int i = 0; i < 300; i++)
        src[i] = i * 7;
    const struct {
        uint32_t count, capacity;
    } cases[] = {{0, 64}, {1, 64}, {64, 64}, {65, 128}, {100, 128}, {128, 128}, {129, 256}, {300, 512}};
    for (const auto &c : cases) {
        qmoXArrayImpl core(c.count, sizeof(int), src.data());
        EXPECT_EQ(core.capacity, c.capacity) << c.count;
        EXPECT_EQ(contents(core), std::vector<int>(src.begin(), src.begin() + c.count));
        qmoXArray<int> typed(c.count, src.data());
        EXPECT_EQ(typed.capacity, c.capacity) << c.count;
    }
    // This constructor takes a capacity, not a count: 10 is raised to the minimum of 64, while 100
    // is not rounded up to 128.
    EXPECT_EQ(qmoXArrayImpl(10, sizeof(int)).capacity, 64u);
    EXPECT_EQ(qmoXArrayImpl(100, sizeof(int)).capacity, 100u) << "a given capacity is kept as it is";
}

TEST_F(XArrayCore, BSearchGivesTheFoundOrInsertionIndex)
{
    int asc[] = {10, 20, 30};
    qmoXArrayImpl a(3, sizeof(int), asc);
    int desc[] = {30, 20, 10};
    qmoXArrayImpl d(3, sizeof(int), desc);
    // The sign tells the search that the elements descend; the comparison function stays the same.
    d.order = -1;
    qmoXArrayImpl empty(sizeof(int));

    // When the key is absent, the index is where it would have to be inserted: 25 goes to 2 in 10,
    // 20, 30 but to 1 in 30, 20, 10. The empty array gives 0.
    const struct {
        qmoXArrayImpl *array;
        int key;
        bool found;
        uint32_t index;
    } cases[] = {
        {&a, 25, false, 2}, {&a, 5, false, 0},  {&a, 35, false, 3},    {&a, 10, true, 0},  {&a, 20, true, 1},
        {&a, 30, true, 2},  {&a, 15, false, 1}, {&d, 25, false, 1},    {&d, 35, false, 0}, {&d, 5, false, 3},
        {&d, 10, true, 2},  {&d, 30, true, 0},  {&empty, 7, false, 0},
    };
    for (const auto &c : cases) {
        // 99 is no expected result, so a search that leaves the index unset is caught.
        uint32_t index = 99;
        EXPECT_EQ(c.array->BSearch(&c.key, compareInt, &index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key << (c.array == &d ? " descending" : "");
    }
}

TEST_F(XArrayCore, ResortAndSortedInsertionFollowTheOrderSign)
{
    int src[] = {5, 3, 9, 1, 7, 3};
    qmoXArrayImpl a(6, sizeof(int), src);
    ASSERT_TRUE(a.Resort(compareInt));
    EXPECT_EQ(contents(a), (std::vector<int>{1, 3, 3, 5, 7, 9}));
    // Only the sign changes; the same comparison now has to give the reverse order.
    a.order = -1;
    ASSERT_TRUE(a.Resort(compareInt));
    EXPECT_EQ(contents(a), (std::vector<int>{9, 7, 5, 3, 3, 1}));

    /* AddAll with a comparison inserts each at its place, without one at
    ** the end; the iterator constructor appends. */
    qmoXArray<int> other(6, src);
    // One iterator feeds three consumers without a Reset in between, so each of them has to start
    // the walk over by itself.
    qmoXArray<int>::Iter it(other);
    qmoXArrayImpl sorted(sizeof(int));
    ASSERT_TRUE(sorted.AddAll(it, compareInt));
    EXPECT_EQ(contents(sorted), (std::vector<int>{1, 3, 3, 5, 7, 9}));
    ASSERT_TRUE(sorted.AddAll(it, nullptr));
    EXPECT_EQ(sorted.count, 12u);
    // The second AddAll appended in source order, so index 6 holds the source's first element and
    // the array as a whole is no longer sorted.
    EXPECT_EQ(*static_cast<int *>(sorted.ElementAt(6)), 5);
    qmoXArrayImpl fromIter(sizeof(int), it);
    EXPECT_EQ(contents(fromIter), (std::vector<int>{5, 3, 9, 1, 7, 3}));
}

TEST_F(XArrayCore, CopyAndAssignmentKeepTheirOwnOrderSign)
{
    int src[] = {1, 2, 3};
    qmoXArrayImpl a(3, sizeof(int), src);
    a.order = -1;
    qmoXArrayImpl copy(a);
    EXPECT_EQ(copy.order, -1) << "the copy constructor copies the sign";
    EXPECT_EQ(contents(copy), contents(a));
    // The copy must own a separate block, or both destructors would release the same one.
    EXPECT_NE(copy.storage, a.storage);

    qmoXArrayImpl target(sizeof(int));
    target = a;
    EXPECT_EQ(target.order, 1) << "assignment keeps the target's sign";
    EXPECT_EQ(contents(target), contents(a));
    // Self-assignment must not empty the target before reading the source, since they are the same
    // array.
    target = target;
    EXPECT_EQ(contents(target), contents(a));

    target.Clear();
    EXPECT_EQ(target.count, 0u);
    EXPECT_EQ(target.capacity, 64u);
}

/* Appending or inserting one of the array's own elements while the storage
** moves must copy the element, not the freed block. */
TEST_F(XArrayCore, OwnElementAsSourceSurvivesGrowth)
{
    qmoXArray<int> a;
    // Fills all 64 slots so that the next Add has to enlarge the storage.
    for (int i = 0; i < 64; i++)
        a.Add(i + 100);
    ASSERT_TRUE(a.Add(a[0]));
    EXPECT_EQ(a.capacity, 128u);
    EXPECT_EQ(a[64], 100);
    // The front was 100, 101, 102 and the source is slots 1 and 2. Once the elements have moved up
    // by two, slot 2 holds 100, so a copy read only then would give 101, 100 instead of 101, 102.
    ASSERT_TRUE(a.InsertAt(0, &a[1], 2)); /* the source shifts under the move */
    EXPECT_EQ(a[0], 101);
    EXPECT_EQ(a[1], 102);
    EXPECT_EQ(a[2], 100);

    qmoClassXArray<Counted> c;
    for (int i = 0; i < 64; i++)
        c.Add(Counted(i));
    ASSERT_TRUE(c.Add(c[5]));
    EXPECT_EQ(c[64].get(), 5);
    // Source and destination are the same object; destroying the old value before copying would
    // read a dead element.
    ASSERT_TRUE(c.SetAt(3, c[3]));
    EXPECT_EQ(c[3].get(), 3);
}

void *failingRealloc(void *, size_t) { return nullptr; }
void *failingAlloc(size_t) { return nullptr; }

TEST_F(XArrayCore, GrowthThatCannotHappenFailsAndKeepsTheContents)
{
    qmoXArray<int> a;
    for (int i = 0; i < 64; i++)
        a.Add(i);
    std::vector<int> before = contents(a);
    // Both hooks of this one array are replaced, so growth fails whether it asks for a resized
    // block or a new one.
    a.memReAlloc = failingRealloc;
    a.memAlloc = failingAlloc;
    int v = 1;
    EXPECT_FALSE(a.Add(v));
    EXPECT_FALSE(a.InsertAt(0, v));
    EXPECT_EQ(contents(a), before);
    EXPECT_EQ(a.capacity, 64u);
    a.RemoveAt(0, 10); /* shrinking needs no new block */
    EXPECT_EQ(a.GetSize(), 54u);
    a.memReAlloc = qmoReAlloc;
    a.memAlloc = qmoAlloc;

    /* A count that would pass 2^31 elements is refused before any size is
    ** computed, whatever the element size. */
    qmoXArrayImpl big(sizeof(int));
    // big has storage only for its real capacity. The numbers set below are false, so the saved
    // ones must be back before anything else uses the array, its destructor included.
    uint32_t savedCount = big.count, savedCapacity = big.capacity;
    big.count = big.capacity = QMO_CONTAINER_MAX_ELEMENTS - 1;
    EXPECT_FALSE(big.Grow(2));
    EXPECT_EQ(big.capacity, QMO_CONTAINER_MAX_ELEMENTS - 1);
    // 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits, so a limit check on the plain sum would let this
    // pass.
    big.count = 0xFFFFFFF0u;
    EXPECT_FALSE(big.Grow(0x20));
    big.count = savedCount;
    big.capacity = savedCapacity;
}

/* ---- Class array core ------------------------------------------------- */

TEST_F(ClassXArrayCore, EveryElementIsConstructedAndDestroyedOnce)
{
    // The inner block ends the life of the containers and of the local Counted arrays before the
    // counters are read; checking inside it would count elements that are still rightly alive.
    counted::Scope scope;
    {
        qmoClassXArray<Counted> a;
        for (int i = 0; i < 200; i++) /* three growths */
            ASSERT_TRUE(a.Add(Counted(i)));
        EXPECT_EQ(a.capacity, 256u);
        Counted three[] = {Counted(-1), Counted(-2), Counted(-3)};
        ASSERT_TRUE(a.InsertAt(10, three, 3));
        EXPECT_EQ(a[10].get(), -1);
        // Three elements went in at index 10, so the old element 10 now sits at 13.
        EXPECT_EQ(a[13].get(), 10);
        // 203 elements less 150 leaves 53, which fits 64. Index 5 then holds what was at 155, and
        // that is value 152 because of the three inserted before it.
        ASSERT_TRUE(a.RemoveAt(5, 150)); /* shrinks through new storage */
        EXPECT_EQ(a.GetSize(), 53u);
        EXPECT_EQ(a.capacity, 64u);
        EXPECT_EQ(a[5].get(), 152);
        ASSERT_TRUE(a.SetAt(0, Counted(77)));
        EXPECT_EQ(a[0].get(), 77);

        qmoClassXArray<Counted> copy(a);
        EXPECT_EQ(copy.GetSize(), a.GetSize());
        EXPECT_EQ(copy[52].get(), a[52].get());
        qmoClassXArray<Counted> assigned;
        // Gives the target an element of its own, which the assignment has to destroy; otherwise
        // live() would not return to zero.
        assigned.Add(Counted(1));
        assigned = copy;
        EXPECT_EQ(assigned[0].get(), 77);

        // Sorting has to move whole objects without losing or doubling one, which the counters at
        // the end would show.
        ASSERT_TRUE(a.Resort(compareCounted));
        for (uint32_t i = 1; i < a.GetSize(); i++)
            EXPECT_LE(a[i - 1].get(), a[i].get());

        Counted list[] = {Counted(3), Counted(1), Counted(2)};
        qmoClassXArray<Counted> fromRaw(3, list);
        EXPECT_EQ(fromRaw[2].get(), 2);
        qmoClassXArray<Counted>::Iter it(fromRaw);
        qmoClassXArray<Counted> fromIter(it);
        EXPECT_EQ(fromIter.GetSize(), 3u);
        // Clear destroys these elements early, and the destructor must not destroy them again.
        fromIter.Clear();
        EXPECT_EQ(fromIter.GetSize(), 0u);
    }
    EXPECT_EQ(stats().faults, 0);
    EXPECT_EQ(stats().live(), 0) << stats().constructed << " constructed";
}

TEST_F(ClassStacksAndSets, BalanceTheirElements)
{
    counted::Scope scope;
    {
        qmoClassStack<Counted> s;
        for (int i = 0; i < 70; i++)
            s.Push(Counted(i));
        EXPECT_EQ(s.Top()->get(), 69);
        EXPECT_TRUE(s.Pop());
        EXPECT_EQ(s.Top()->get(), 68);

        qmoClassSet<Counted> set(compareCounted);
        EXPECT_TRUE(set.Add(Counted(5)));
        EXPECT_TRUE(set.Add(Counted(1)));
        // A fresh object with an equal value is refused, so membership goes by the comparison and
        // not by address.
        EXPECT_FALSE(set.Add(Counted(5)));
        EXPECT_TRUE(set.Contains(Counted(1)));
        EXPECT_TRUE(set.Remove(Counted(1)));
        EXPECT_FALSE(set.Remove(Counted(1)));
        EXPECT_EQ(set.GetSize(), 1u);

        // Unlike the set, the sorted array keeps duplicates: 4, 2, 4, 1 becomes 1, 2, 4, 4, so
        // index 3 holds the second 4.
        qmoClassSortedXArray<Counted> sorted(compareCounted);
        for (int v : {4, 2, 4, 1})
            sorted.Add(Counted(v));
        EXPECT_EQ(sorted[0].get(), 1);
        EXPECT_EQ(sorted[3].get(), 4);
    }
    EXPECT_EQ(stats().faults, 0);
    EXPECT_EQ(stats().live(), 0);
}

/* ---- Queue cores ------------------------------------------------------ */

TEST_F(QueueCore, GrowsWhenTheLastFreeSlotWouldFillAndShrinksAtHalf)
{
    qmoQueue<int> q;
    EXPECT_EQ(q.capacity, 8u);
    for (int i = 0; i < 7; i++)
        ASSERT_TRUE(q.Put(i));
    EXPECT_EQ(q.capacity, 8u) << "7 elements fit a ring of 8";
    // The eighth element would leave no free slot in a ring of 8, so the ring doubles to 16 first.
    ASSERT_TRUE(q.Put(7));
    EXPECT_EQ(q.capacity, 16u);
    EXPECT_EQ(q.GetSize(), 8u);

    int v = -1;
    // 8 of 16 slots are in use, exactly half. The Get leaves 7 elements, which fit a ring of 8
    // with one slot free, and they are packed again from slot 0.
    ASSERT_TRUE(q.Get(v));
    EXPECT_EQ(v, 0);
    EXPECT_EQ(q.capacity, 8u) << "a Get at exactly half halves the ring";
    EXPECT_EQ(q.GetSize(), 7u);
    EXPECT_EQ(walk(q), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(q.head, 0u);
    EXPECT_EQ(q.tail, 7u);

    // The Get that finds the queue empty returns false and leaves v alone, so v still holds the
    // last element taken.
    while (q.Get(v)) {
    }
    EXPECT_EQ(v, 7);
    EXPECT_FALSE(q.Drop());
    EXPECT_EQ(q.Peek(), nullptr);
}

TEST_F(QueueCore, WrappedRingGrowsInOrderAndIteratesAcrossTheWrap)
{
    qmoQueue<int> q;
    int v;
    for (int i = 0; i < 6; i++)
        q.Put(i);
    // Only one element is left, but 8 is the smallest ring, so nothing shrinks and head stays at 5
    // for the wrap below.
    for (int i = 0; i < 5; i++)
        q.Get(v); /* head 5 */
    for (int i = 6; i < 10; i++)
        q.Put(i); /* slots 5, 6, 7, 0, 1 */
    EXPECT_EQ(q.head, 5u);
    EXPECT_EQ(q.tail, 2u);
    EXPECT_EQ(walk(q), (std::vector<int>{5, 6, 7, 8, 9}));
    EXPECT_EQ(*q.Peek(), 5);

    q.Put(10);
    q.Put(11); /* 7 elements, head = tail + 1 */
    EXPECT_EQ(q.capacity, 8u);
    // Growth joins the two pieces, slots 5 to 7 and then 0 to 3, from slot 0 of the new ring;
    // copying the block as it lies would put 8 before 5.
    ASSERT_TRUE(q.Put(12));
    EXPECT_EQ(q.capacity, 16u);
    EXPECT_EQ(q.head, 0u);
    EXPECT_EQ(walk(q), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12}));

    /* Shrinking a wrapped ring copies both pieces in order. */
    qmoQueue<int> w;
    for (int i = 0; i < 15; i++)
        w.Put(i); /* capacity 16 */
    for (int i = 0; i < 12; i++)
        w.Get(v);
    for (int i = 15; i < 20; i++)
        w.Put(i); /* head 12, wrapped */
    EXPECT_EQ(w.capacity, 16u);
    EXPECT_EQ(w.GetSize(), 8u);
    w.Get(v);
    EXPECT_EQ(w.capacity, 8u);
    EXPECT_EQ(walk(w), (std::vector<int>{13, 14, 15, 16, 17, 18, 19}));
}

/* The tail may sit at the end of the ring while the head has moved on; a
** walk must still end there. */
TEST_F(QueueCore, IteratorEndsWhenTheTailSitsAtTheEndOfTheRing)
{
    qmoQueue<int> q;
    int v;
    for (int i = 0; i < 7; i++)
        q.Put(i);
    q.Get(v);
    q.Get(v);
    q.Put(7); /* count 6 in 8 slots: no growth, tail reaches 8 */
    ASSERT_EQ(q.tail, q.capacity);
    qmoQueue<int>::Iter it(q);
    std::vector<int> seen;
    it.Reset();
    // The bound on step ends the loop even if the iterator never reports its end, so a miss
    // becomes a failed check and not a hang.
    for (uint32_t step = 0; step < q.capacity && !it.IsDone(); step++, it.Next())
        seen.push_back(*it.Current());
    EXPECT_TRUE(it.IsDone()) << "the walk ends after the last element";
    EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 6, 7}));
    // A tail equal to the capacity means that the next element goes to slot 0, which moves the
    // tail to 1. That makes 7 elements, still without growth.
    q.Put(8); /* wraps to slot 0 */
    EXPECT_EQ(q.tail, 1u);
    EXPECT_EQ(walk(q), (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(QueueCore, ResetCopyAndOwnElementAsSource)
{
    qmoQueue<int> q;
    for (int i = 0; i < 40; i++)
        q.Put(i);
    qmoQueue<int> copy(q);
    // 40 elements pass the limits of 7, 15 and 31, so the ring has grown from 8 to 64.
    EXPECT_EQ(copy.capacity, 64u);
    EXPECT_EQ(walk(copy), walk(q));
    q.Reset();
    EXPECT_EQ(q.capacity, 8u);
    EXPECT_TRUE(q.IsEmpty());

    for (int i = 0; i < 7; i++)
        q.Put(i + 50);
    // The eighth element forces growth, and its source lies in the old ring. It has to be copied
    // before that ring is released.
    ASSERT_TRUE(q.Put(*q.Peek())); /* grows while the source is in the ring */
    EXPECT_EQ(walk(q).back(), 50);

    qmoXArray<int> arr;
    for (int i = 0; i < 20; i++)
        arr.Add(i);
    qmoXArray<int>::Iter it(arr);
    qmoQueue<int> fromIter(it);
    EXPECT_EQ(fromIter.GetSize(), 20u);
    // 20 elements don't fit 16 slots, so the ring is 32.
    EXPECT_EQ(fromIter.capacity, 32u);
    qmoQueueImpl raw(sizeof(int), it);
    EXPECT_EQ(raw.count, 20u);
}

// Supplies the two hooks through which the untyped queue copies and destroys Counted elements. The
// destructor here must call Clear itself: by the time the base destructor runs, virtual calls no
// longer reach this class's DestroyElement.
struct CountedQueue : qmoClassQueueImpl {
    CountedQueue() : qmoClassQueueImpl(sizeof(Counted)) {}
    CountedQueue(const CountedQueue &o) = default;
    ~CountedQueue() { Clear(); }
    // d is raw storage without a live object, so the element is constructed in place; an
    // assignment would treat those bytes as an existing Counted.
    void CopyElement(void *d, const void *s) const override { new (d) Counted(*static_cast<const Counted *>(s)); }
    // Ends the element's life only; its memory belongs to the ring.
    void DestroyElement(void *e) const override { static_cast<Counted *>(e)->~Counted(); }
    // Needs a queue that isn't empty, since the result of Peek is used unchecked.
    int head_value() const { return static_cast<Counted *>(Peek())->get(); }
    bool PutValue(int v)
    {
        // c dies when this returns, so the queue has to keep a copy and not the pointer.
        Counted c(v);
        return Put(&c);
    }
};

TEST_F(ClassQueueCore, MovesThroughConstructorsAcrossGrowthShrinkAndWrap)
{
    counted::Scope scope;
    {
        CountedQueue q;
        for (int i = 0; i < 5; i++)
            q.PutValue(i);
        for (int i = 0; i < 4; i++)
            q.Get();
        for (int i = 5; i < 40; i++) /* wraps, then grows twice */
            ASSERT_TRUE(q.PutValue(i));
        // The 36 elements from 4 to 39 are too many for 32 slots.
        EXPECT_EQ(q.capacity, 64u);
        EXPECT_EQ(q.head_value(), 4);

        CountedQueue copy(q);
        EXPECT_EQ(copy.head, 0u);
        EXPECT_EQ(copy.count, q.count);
        EXPECT_EQ(copy.head_value(), 4);

        // The ring halves when a Get finds it half full: at 32 of 64 and again at 16 of 32. The
        // ten elements left are 30 to 39, in a ring of 16.
        while (q.count > 10)
            q.Get();
        EXPECT_EQ(q.capacity, 16u);
        EXPECT_EQ(q.head_value(), 30);
        ASSERT_TRUE(q.Put(q.Peek())); /* own element as the source */
        q.Clear();
        EXPECT_EQ(q.count, 0u);
        // Shows that the queue works again after Clear and leaves one element for the destructor
        // to destroy.
        q.PutValue(1);
    }
    EXPECT_EQ(stats().faults, 0);
    EXPECT_EQ(stats().live(), 0);
}

/* ---- Iterators -------------------------------------------------------- */

TEST_F(Iterators, EmptyAndContainerlessIteratorsAreDone)
{
    qmoXArray<int> empty;
    qmoXArray<int>::Iter it(empty);
    it.Reset();
    EXPECT_TRUE(it.IsDone());

    // An iterator without a container is done from the start, and Next must leave its index at 0.
    qmoIterImpl none(nullptr);
    none._Reset();
    EXPECT_TRUE(none._IsDone());
    none._Next();
    EXPECT_TRUE(none._IsDone());
    EXPECT_EQ(none.index, 0u);

    qmoQueueIterImpl noQueue(nullptr);
    EXPECT_TRUE(noQueue._IsDone());
    // The iterator can be built from a list or from the address of a chain head, so a bare nullptr
    // needs the cast to choose the list.
    qmoSListIterImpl noList(static_cast<qmoSListImpl *>(nullptr));
    EXPECT_TRUE(noList._IsDone());
}

TEST_F(Iterators, RemovingTheCurrentElementVisitsEveryElementOnce)
{
    int src[] = {'A', 'B', 'C'};
    qmoXArray<int> a(3, src);
    qmoXArray<int>::Iter it(a);
    std::string seen;
    for (it.Reset(); !it.IsDone(); it.Next()) {
        seen += (char)*it.Current();
        // Removing B moves C into index 1. The following Next has to arrive at index 1 again, or C
        // would be skipped.
        if (*it.Current() == 'B')
            it.RemoveCurrent();
    }
    EXPECT_EQ(seen, "ABC");
    EXPECT_EQ(contents(a), (std::vector<int>{'A', 'C'}));

    /* removing every element during one walk */
    qmoXArray<int> b(3, src);
    qmoXArray<int>::Iter all(b);
    int visits = 0;
    // Every removal happens at the front, so the walk must come back to index 0 each time;
    // stepping on normally would miss B.
    for (all.Reset(); !all.IsDone(); all.Next(), visits++)
        all.RemoveCurrent();
    EXPECT_EQ(visits, 3);
    EXPECT_TRUE(b.IsEmpty());
}

TEST_F(Iterators, OnlyMapIteratorsHavePairs)
{
    int src[] = {1, 2};
    qmoXArray<int> a(2, src);
    qmoXArray<int>::Iter ai(a);
    ai.Reset();
    // An array element has no key and value to return as a pair, so the answer is null even on a
    // valid element.
    EXPECT_EQ(ai.CurrentPair(), nullptr);

    qmoQueue<int> q;
    q.Put(1);
    qmoQueue<int>::Iter qi(q);
    qi.Reset();
    EXPECT_EQ(qi.CurrentPair(), nullptr);
    qi.RemoveCurrent(); /* does nothing */
    EXPECT_EQ(q.GetSize(), 1u);

    qmoSListImpl l(sizeof(int));
    l.Push(&src[0]);
    qmoSListIterImpl li(&l);
    EXPECT_EQ(li._CurrentPair(), nullptr);
}

/* ---- Linked lists ----------------------------------------------------- */

TEST_F(SList, PushPopAndExternalHeads)
{
    // Where long double is aligned to 16 bytes and a pointer takes 8, an element placed directly
    // behind a bare link would be misaligned, which the check below would catch.
    qmoSListImpl l(sizeof(long double));
    for (int i = 1; i <= 3; i++) {
        long double v = i;
        ASSERT_TRUE(l.Push(&v));
    }
    qmoSListIterImpl it(&l);
    std::vector<int> seen;
    for (it._Reset(); !it._IsDone(); it._Next()) {
        EXPECT_EQ((uintptr_t)it._Current() % alignof(long double), 0u) << "elements keep their alignment";
        seen.push_back((int)*static_cast<long double *>(it._Current()));
    }
    // Push adds at the head, so the walk runs from newest to oldest.
    EXPECT_EQ(seen, (std::vector<int>{3, 2, 1}));
    l.Pop();
    EXPECT_EQ(*static_cast<long double *>(l.Top()), 2.0L);
    l.Clear();
    EXPECT_TRUE(l.IsEmpty());
    l.Pop(); /* nothing */

    qmoSListImpl ints(sizeof(int));
    // A null pointer is an empty chain. This form of Push updates the caller's head and leaves the
    // list's own head alone; the list object only serves to make the nodes.
    void *chain = nullptr;
    int x = 7, y = 8;
    ASSERT_TRUE(ints.Push(&chain, &x));
    ASSERT_TRUE(ints.Push(&chain, &y));
    EXPECT_TRUE(ints.IsEmpty()) << "the chain is kept elsewhere";
    qmoSListIterImpl ci(&chain);
    EXPECT_EQ(*static_cast<int *>(ci._Current()), 8);
    ci._Next();
    EXPECT_EQ(*static_cast<int *>(ci._Current()), 7);
    qmoSListImpl owner(sizeof(int)); /* hands the chain to a list to free it */
    // From here owner's destructor frees both nodes, so chain must not be handed to a second list.
    // This works because both lists were made for the same element size.
    owner.head = chain;

    long double z = 9;
    l.Push(&z); /* the destructor frees what is left */
}

// The list counterpart of CountedQueue, with Clear in its destructor for the same reason. The
// hooks are not const here, unlike the queue's, and override holds them to that signature.
struct CountedSList : qmoClassSListImpl {
    CountedSList() : qmoClassSListImpl(sizeof(Counted)) {}
    ~CountedSList() { Clear(); }
    void CopyElement(void *d, const void *s) override { new (d) Counted(*static_cast<const Counted *>(s)); }
    void DestroyElement(void *e) override { static_cast<Counted *>(e)->~Counted(); }
};

TEST_F(SList, ClassListConstructsAndDestroysThroughItsSlots)
{
    counted::Scope scope;
    {
        CountedSList l;
        for (int i = 0; i < 5; i++) {
            Counted c(i);
            ASSERT_TRUE(l.Push(&c));
        }
        EXPECT_EQ(static_cast<Counted *>(l.Top())->get(), 4);
        // Destroys one of the five elements; the other four are left to the destructor, so both
        // ways of removal are counted.
        l.Pop();
        EXPECT_EQ(static_cast<Counted *>(l.Top())->get(), 3);
    }
    EXPECT_EQ(stats().faults, 0);
    EXPECT_EQ(stats().live(), 0);
}

/* ---- Model-based runs ------------------------------------------------- */

/* Random operation sequences on the queue cores and std::deque side by side;
** contents, order and the capacity rules are compared after every step. */
TEST_F(ContainerModel, QueuesMatchStdDeque)
{
    counted::Scope scope;
    // The fixed seed repeats the same operations on every run, so a failing step can be reached
    // again.
    std::mt19937 rng(12345);
    for (int round = 0; round < 20; round++) {
        qmoQueue<int> q;
        CountedQueue cq;
        std::deque<int> model;
        /* biased towards growth in even rounds, towards draining in odd ones */
        int putBias = round % 2 ? 45 : 60;
        for (int step = 0; step < 3000; step++) {
            int op = (int)(rng() % 100);
            // Out of 100 draws, even rounds put 60 times and get 38 times, odd rounds put 45 and
            // get 53; the last two empty everything. Odd rounds therefore often meet an empty
            // queue.
            if (op < putBias) {
                int v = (int)rng();
                ASSERT_TRUE(q.Put(v));
                ASSERT_TRUE(cq.PutValue(v));
                model.push_back(v);
            } else if (op < 98) {
                int v = 0;
                // Noted before the model changes, because both queues must refuse a Get exactly
                // when the model is empty.
                bool had = !model.empty();
                ASSERT_EQ(q.Get(v), had);
                ASSERT_EQ(cq.Get(), had);
                if (had) {
                    ASSERT_EQ(v, model.front());
                    model.pop_front();
                }
            } else {
                q.Reset();
                cq.Clear();
                model.clear();
            }
            ASSERT_EQ(q.GetSize(), model.size());
            ASSERT_EQ(cq.count, model.size());
            ASSERT_LT(q.count, q.capacity) << "one slot stays free";
            // A power of two has a single bit set, so the and with the number below it is 0: 16 &
            // 15 is 0, while 12 & 11 is 8.
            ASSERT_EQ(q.capacity & (q.capacity - 1), 0u);
            ASSERT_GE(q.capacity, 8u);
            if (!model.empty()) {
                ASSERT_EQ(*q.Peek(), model.front());
                ASSERT_EQ(cq.head_value(), model.front());
            }
            // The full order is compared on steps divisible by 97, 31 times a round. The steps
            // between check only size, capacity and the front element.
            if (step % 97 == 0) {
                ASSERT_EQ(walk(q), std::vector<int>(model.begin(), model.end()));
            }
        }
        ASSERT_EQ(walk(q), std::vector<int>(model.begin(), model.end()));
    }
    // Each round's queues were destroyed at the end of its loop body, so nothing may be alive
    // here.
    EXPECT_EQ(stats().faults, 0);
    EXPECT_EQ(stats().live(), 0);
}

/* The array cores against std::vector: inserts and removals of runs at
** random places, replacements and appends. */
TEST_F(ContainerModel, ArraysMatchStdVector)
{
    counted::Scope scope;
    std::mt19937 rng(777);
    for (int round = 0; round < 10; round++) {
        qmoXArray<int> a;
        qmoClassXArray<Counted> c;
        std::vector<int> model;
        for (int step = 0; step < 1500; step++) {
            int op = (int)(rng() % 100);
            uint32_t size = (uint32_t)model.size();
            if (op < 50) {
                // size + 1 allows a position at the very end, which is an append, and keeps the
                // divisor above zero for an empty array.
                uint32_t at = (uint32_t)(rng() % (size + 1));
                uint32_t n = 1 + (uint32_t)(rng() % 8);
                std::vector<int> vals(n);
                std::vector<Counted> cvals;
                for (auto &v : vals) {
                    v = (int)(rng() % 1000);
                    cvals.emplace_back(v);
                }
                ASSERT_TRUE(a.InsertAt(at, vals.data(), n));
                ASSERT_TRUE(c.InsertAt(at, cvals.data(), n));
                model.insert(model.begin() + at, vals.begin(), vals.end());
            } else if (op < 90 && size) {
                uint32_t at = (uint32_t)(rng() % size);
                // Removes 1 to 12 elements but never more than remain: at the last index size - at
                // is 1, so n is 1. The divisor can't be zero because at is below size.
                uint32_t n = 1 + (uint32_t)(rng() % std::min<uint32_t>(size - at, 12));
                ASSERT_TRUE(a.RemoveAt(at, n));
                ASSERT_TRUE(c.RemoveAt(at, n));
                model.erase(model.begin() + at, model.begin() + at + n);
            } else if (size) {
                uint32_t at = (uint32_t)(rng() % size);
                int v = (int)(rng() % 1000);
                a.SetAt(at, v);
                c.SetAt(at, Counted(v));
                model[at] = v;
            }
            ASSERT_EQ(contents(a), model);
            ASSERT_EQ(c.GetSize(), model.size());
            for (uint32_t i = 0; i < c.GetSize(); i++)
                ASSERT_EQ(c[i].get(), model[i]);
            // The capacity must depend on the count alone, whichever way it was reached: 64
            // elements mean 64 slots both after growing from 60 and after shrinking from 70.
            uint32_t want = qmoXArrayImpl::CapacityFor((uint32_t)model.size());
            ASSERT_EQ(a.capacity, want) << "grows and shrinks with the count";
            ASSERT_EQ(c.capacity, want);
        }
    }
    EXPECT_EQ(stats().faults, 0);
    EXPECT_EQ(stats().live(), 0);
}

} // namespace
