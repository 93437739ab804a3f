/*
** Priority queues against std::priority_queue over random pushes and pops in
** both directions, the tracking queue's position callback against the heap
** itself, and deletions at the root, the middle and the last position.
*/
#include "coretools/ctmemmgr/vyrpqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace {

/* Reverses the natural order, so that results differ from the default. */
int reverseCompare(void *data, int x, int y)
{
    // data must be the address of an int. checkAgainstStd reads the total afterwards to learn
    // whether the queue called the comparator at all.
    ++*(int *)data;
    return y - x;
}

TEST(PriorityQueue, SmallCases)
{
    for (int direction : {0, 1}) {
        pqueue *q = pqueue_create(nullptr, nullptr, 0, direction);
        EXPECT_EQ(1, pqueue_is_empty(q));
        for (int id : {5, 1, 3}) {
            pqueue_push(q, id);
            /* capacity 0 grows by one element per push */
            EXPECT_EQ(q->count, q->capacity);
        }
        std::vector<int> got;
        while (!pqueue_is_empty(q))
            got.push_back(pqueue_pop(q));
        EXPECT_EQ(direction == 0 ? std::vector<int>({1, 3, 5}) : std::vector<int>({5, 3, 1}), got);
        EXPECT_EQ(-1, pqueue_pop(q));
        EXPECT_EQ(-1, pqueue_inquire_smallest(q));
        pqueue_free(&q);
        EXPECT_EQ(nullptr, q);
    }
    /* an unknown direction is reported and the identifier stays where it lands */
    pqueue *odd = pqueue_create(nullptr, nullptr, 1, 5);
    // Direction 0 would lift the 1 above the 9. Here both stay in push order, which the two heap
    // reads below show.
    pqueue_push(odd, 9);
    pqueue_push(odd, 1);
    EXPECT_EQ(9, odd->heap[0]);
    EXPECT_EQ(1, odd->heap[1]);
    pqueue_free(&odd);
    EXPECT_EQ(-1, pqueue_pop(nullptr));
    EXPECT_EQ(1, pqueue_is_empty(nullptr));
    EXPECT_EQ(-1, pqueued_pop(nullptr));
    EXPECT_EQ(-1, pqueued_del(nullptr, 0));
    pqueue_free(nullptr);
}

void checkAgainstStd(int direction, bool withComparator)
{
    // The seed is 0 to 3, a different one for each of the four combinations, so a failing run
    // repeats exactly.
    std::mt19937 rng(direction * 2 + withComparator);
    int calls = 0;
    pqueue *q = pqueue_create(withComparator ? reverseCompare : nullptr, &calls, 4, direction);
    /* reverseCompare flips the order, so the top is the largest under
    ** direction 0 with it. */
    bool largestOnTop = (direction == 1) != withComparator;
    std::priority_queue<int> maxq;
    std::priority_queue<int, std::vector<int>, std::greater<int>> minq;
    for (int step = 0; step < 20000; ++step) {
        // About two steps in three push, so the queue keeps growing well past its starting
        // capacity of 4. With 1000 possible identifiers it also holds many duplicates.
        if (rng() % 3 != 0) {
            int id = (int)(rng() % 1000);
            pqueue_push(q, id);
            largestOnTop ? maxq.push(id) : minq.push(id);
        } else if (!pqueue_is_empty(q)) {
            int want = largestOnTop ? maxq.top() : minq.top();
            largestOnTop ? maxq.pop() : minq.pop();
            ASSERT_EQ(want, pqueue_inquire_smallest(q));
            ASSERT_EQ(want, pqueue_pop(q));
        }
        // This also runs after a step that drew a pop on an empty queue, where neither side
        // changes.
        ASSERT_EQ((size_t)q->count, largestOnTop ? maxq.size() : minq.size());
    }
    EXPECT_EQ(withComparator, calls > 0);
    pqueue_free(&q);
}

TEST(PriorityQueue, RandomAgainstStd)
{
    for (int direction : {0, 1})
        for (bool cmp : {false, true})
            checkAgainstStd(direction, cmp);
}

struct Tracker {
    // An entry is not cleared when its identifier leaves the queue, so it means something only for
    // identifiers now in the heap.
    std::vector<int> where; /* identifier -> last reported position */
    int calls = 0;
};

void track(void *data, int id, int position)
{
    Tracker *t = (Tracker *)data;
    // at() throws on an identifier outside the table, so a wrong report ends the test instead of
    // writing past the vector.
    t->where.at(id) = position;
    t->calls++;
}

int trackedCompare(void *, int x, int y) { return x - y; }

// The ASSERT macros return from this helper alone. After a failure the test is marked failed, but
// the calling loop goes on.
void checkTracked(const pqueued *q, const Tracker &t)
{
    for (int p = 0; p < q->count; ++p) {
        ASSERT_EQ(p, t.where[q->heap[p]]) << "identifier " << q->heap[p];
        if (p > 0) {
            // The parent of position p is (p - 1) / 2, so positions 3 and 4 both hang under 1. c
            // is parent minus child: direction 1 wants it at or above 0, direction 0 at or below
            // 0.
            int c = q->heap[(p - 1) / 2] - q->heap[p];
            ASSERT_TRUE(q->direction == 1 ? c >= 0 : c <= 0) << "heap order at " << p;
        }
    }
}

TEST(TrackingPriorityQueue, PositionsFollowTheHeap)
{
    for (int direction : {0, 1}) {
        std::mt19937 rng(77 + direction);
        Tracker t;
        t.where.assign(5000, -1);
        pqueued *q = pqueued_create(trackedCompare, track, &t, 0, direction);
        // Holds the identifiers that are not in the queue. Each one is queued at most once at a
        // time, which the tracker needs because it has a single position per identifier.
        std::vector<int> free_ids(5000);
        for (int i = 0; i < 5000; ++i)
            free_ids[i] = i;
        std::shuffle(free_ids.begin(), free_ids.end(), rng);
        std::multiset<int> ref;
        for (int step = 0; step < 12000; ++step) {
            // 0 and 1 push, 2 pops the top and 3 deletes at a random position. A push drawn while
            // no identifier is free falls through to the deletion.
            int op = (int)(rng() % 4);
            if (op < 2 && !free_ids.empty()) {
                int id = free_ids.back();
                free_ids.pop_back();
                int pos = pqueued_push(q, id);
                // The push returns the position where the identifier came to rest after moving up,
                // not the one where it was first put.
                ASSERT_EQ(id, q->heap[pos]);
                ref.insert(id);
            } else if (op == 2 && q->count > 0) {
                int want = direction == 1 ? *ref.rbegin() : *ref.begin();
                ASSERT_EQ(want, pqueued_inquire_top(q));
                ASSERT_EQ(want, pqueued_pop(q));
                ref.erase(ref.find(want));
                free_ids.push_back(want);
            } else if (q->count > 0) {
                int pos = (int)(rng() % q->count);
                // Read before the deletion, which may put another identifier at pos.
                int id = q->heap[pos];
                ASSERT_EQ(id, pqueued_del(q, pos));
                ref.erase(ref.find(id));
                free_ids.push_back(id);
            }
            ASSERT_EQ((size_t)q->count, ref.size());
            checkTracked(q, t);
        }
        pqueued_free(&q);
    }
}

TEST(TrackingPriorityQueue, DeleteRootMiddleLast)
{
    Tracker t;
    t.where.assign(16, -1);
    pqueued *q = pqueued_create(nullptr, track, &t, 2, 0);
    for (int id : {4, 9, 2, 7, 5, 11, 3})
        pqueued_push(q, id);
    checkTracked(q, t);

    /* the last position only lowers the count */
    int last = q->heap[q->count - 1];
    int callsBefore = t.calls;
    EXPECT_EQ(last, pqueued_del(q, q->count - 1));
    EXPECT_EQ(6, q->count);
    checkTracked(q, t);

    EXPECT_EQ(2, pqueued_del(q, 0)); /* the root is the top */
    checkTracked(q, t);
    EXPECT_GT(t.calls, callsBefore);

    // Five entries are left here, so position 1 has children at 3 and 4. The entry that fills the
    // gap may have to move within the heap.
    int middle = q->heap[1];
    EXPECT_EQ(middle, pqueued_del(q, 1));
    checkTracked(q, t);

    // The valid positions are 0 to count - 1, so count itself and -1 are both refused.
    EXPECT_EQ(-1, pqueued_del(q, q->count));
    EXPECT_EQ(-1, pqueued_del(q, -1));
    std::vector<int> rest;
    while (!pqueued_is_empty(q))
        rest.push_back(pqueued_pop(q));
    // Popping in ascending order shows that the three deletions left a proper heap, beyond what
    // the position checks saw.
    EXPECT_TRUE(std::is_sorted(rest.begin(), rest.end()));
    EXPECT_EQ(-1, pqueued_inquire_top(q));
    pqueued_free(&q);
}

} // namespace
