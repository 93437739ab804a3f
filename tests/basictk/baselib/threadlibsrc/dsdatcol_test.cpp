/*
** The data-collection templates: growth of the growable array, insertion and
** removal, iteration, and the keyed map's stops.
*/
#include "basictk/baselib/threadlibsrc/dsdatcol.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmohooks.h"

namespace {

TEST(DsXArray, GrowsByStepAndKeepsCapacityWithoutShrink)
{
    dsXArray<int> a; /* step 0 given: 3 */
    EXPECT_EQ(a.GetCapacity(), 0u);
    struct Step {
        uint32_t appendsTo;
        uint32_t capacity;
    };
    // Capacity moves in whole steps of 3: the first element brings 3, the fourth 6 and the seventh
    // 9, while counts 3 and 6 still fit exactly.
    static const Step steps[] = {{1, 3}, {3, 3}, {4, 6}, {6, 6}, {7, 9}};
    // Runs on across the rows, so each element equals its index; that is why the one element left
    // after removing six is 6.
    int next = 0;
    for (const Step &s : steps) {
        while (a.GetCount() < s.appendsTo)
            ASSERT_TRUE(a.Append(next++));
        EXPECT_EQ(a.GetCapacity(), s.capacity) << "after " << s.appendsTo;
    }
    a.Remove(0, 6);
    EXPECT_EQ(a.GetCount(), 1u);
    EXPECT_EQ(a.GetCapacity(), 9u);
    EXPECT_EQ(*a.At(0), 6);
    a.Resize(0);
    EXPECT_EQ(a.GetCapacity(), 9u);
}

TEST(DsXArray, ShrinksWhenAllowedAndHonoursTheStep)
{
    // Shrinking on, step 4: five elements need two steps, 8. Removing three leaves two, which fit
    // in one step, 4. At zero elements the storage itself goes, and its pointer becomes null.
    dsXArray<int> a(true, 4);
    for (int i = 0; i < 5; ++i)
        a.Append(i);
    EXPECT_EQ(a.GetCapacity(), 8u);
    a.Remove(1, 3);
    EXPECT_EQ(a.GetCapacity(), 4u);
    a.Resize(0);
    EXPECT_EQ(a.GetCapacity(), 0u);
    EXPECT_EQ(a.Storage(), nullptr);
}

TEST(DsXArray, InsertAndRemoveMoveTheTail)
{
    dsXArray<int> a;
    const int first[] = {1, 2, 5, 6};
    ASSERT_TRUE(a.Insert(0, first, 4));
    const int middle[] = {3, 4};
    // Inserting at index 2 has to move 5 and 6 up by two places before 3 and 4 are copied in.
    ASSERT_TRUE(a.Insert(2, middle, 2));
    std::vector<int> seen;
    // The caller owns the iterator, and Reset puts it on the first element before the loop.
    std::unique_ptr<dsBaseIter<int>> it(a.CreateIter());
    for (it->Reset(); !it->AtEnd(); it->Next())
        seen.push_back(*it->Current());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6}));

    // A copy takes over the position too: the original stands at the end, so the copy does as well
    // until it is reset.
    std::unique_ptr<dsBaseIter<int>> copy(it->Copy());
    EXPECT_TRUE(copy->AtEnd());
    copy->Reset();
    EXPECT_EQ(*copy->Current(), 1);

    int out[2] = {};
    // The removed elements are copied out before the tail closes up: 2 and 3 go to out, and 1, 4,
    // 5, 6 stay.
    a.Remove(1, 2, out);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 3);
    ASSERT_EQ(a.GetCount(), 4u);
    EXPECT_EQ(*a.At(1), 4);
    EXPECT_EQ(*a.At(3), 6);
    EXPECT_TRUE(a.IsValidIndex(3));
    EXPECT_FALSE(a.IsValidIndex(4));
    EXPECT_FALSE(a.IsEmpty());
}

// Overrides nothing of Add, Remove and Find, so calls to them reach the base versions, which stop.
// The count of 0 is what makes IsEmpty true.
class PlainMap : public dsDataMap<int> {
public:
    dsBaseIter<int> *CreateIter() override { return nullptr; }
    uint32_t GetCount() const override { return 0; }
};

int stopHook(const char *message, const char *file, int line)
{
    fprintf(stderr, "%s at %s:%d\n", message, file, line);
    _exit(3);
}

TEST(DsDataMapDeathTest, BaseOperationsStop)
{
    PlainMap m;
    EXPECT_TRUE(m.IsEmpty());
    const auto stopped = ::testing::ExitedWithCode(3);
    // The comma expression sets the hook and makes the call in the child process, so the parent
    // keeps its own hook and can use m again for the next case. The expected text includes the
    // position passed to the hook.
    EXPECT_EXIT((qmoSetAbortHook(stopHook), m.Add(1, 2)), stopped,
                "dsDataMap::Add \\(\\) at basictk/baselib/inc/dsdatcol:299");
    EXPECT_EXIT((qmoSetAbortHook(stopHook), m.Remove(1)), stopped,
                "dsDataMap::Remove \\(\\) at basictk/baselib/inc/dsdatcol:303");
    EXPECT_EXIT((qmoSetAbortHook(stopHook), m.Find(1)), stopped,
                "dsDataMap::Find \\(\\) at basictk/baselib/inc/dsdatcol:307");
}

} // namespace
