/*
** The container and handle instances over the editable layer's classes: a
** handle reaches the object part through the virtual base, and sequences and
** dictionaries of wrapper handles keep every reference count exact across
** growth, a middle insertion, removals and destruction.
*/
#include <gtest/gtest.h>

#include <vector>

#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/ndall.h"
#include "tests/nd/ndtest.h"

namespace {

using ndtest::count;

// Every returned handle is the sole owner of its wrapper, so the reference counts in these tests
// start at 1, and any extra count comes from the container under test.
std::vector<xrchandle<ND_Item_J03_m>> wrappers(int32_t n)
{
    std::vector<xrchandle<ND_Item_J03_m>> out;
    for (int32_t i = 0; i < n; i++)
        out.push_back(new ND_Item_J03_m(new ND_Item_J03_i(i, "n", "t", 0)));
    return out;
}

// Compares by position, so want needs at least as many entries as ws. The handles in ws count as
// one reference each.
void expectCounts(const std::vector<xrchandle<ND_Item_J03_m>> &ws, const std::vector<int32_t> &want)
{
    for (size_t i = 0; i < ws.size(); i++)
        EXPECT_EQ(count(ws[i].get()), want[i]) << "element " << i;
}

TEST(NdInstances, AHandleCountsAWrapperThroughItsVirtualBase)
{
    xrchandle<ND_Item_J03> item(new ND_Item_J03_i(1, "n", "t", 0));
    // The wrapper holds its own handle on the item, which gives the item two references: item and
    // the wrapper. The raw pointer itself counts nothing until a takes it.
    ND_Item_J03_m *raw = new ND_Item_J03_m(item);
    EXPECT_EQ(count(item.get()), 2);
    {
        xrchandle<ND_Item_J03_m> a(raw);
        xrchandle<ND_Item_J03_m> b(a);
        xrchandle<ND_Item_J03> asNd(raw);
        // One count each for a, b and asNd. The last is a handle to the base type, yet it counts
        // on the same object.
        EXPECT_EQ(count(raw), 3);
        // Both sides already hold the same wrapper, so the assignment must take and drop one
        // reference and leave the count at 3.
        b = a;
        EXPECT_EQ(count(raw), 3);
        b.release();
        EXPECT_EQ(count(raw), 2);
    }
    // The last handle on the wrapper went with the block, so the wrapper is destroyed and gives
    // back its reference on the item.
    EXPECT_EQ(count(item.get()), 1);
}

TEST(NdInstances, AWrapperSequenceKeepsCountsAcrossGrowthInsertionAndRemoval)
{
    // Sizes are relative to the sequence's own starting room. The 2 * first expected below needs
    // first to be at least 9, so that first + 9 elements fit after one doubling.
    const int32_t first = (int32_t)xseqinitialcount<xrchandle<ND_Item_J03_m>>();
    std::vector<xrchandle<ND_Item_J03_m>> ws = wrappers(first + 10);
    std::vector<int32_t> want(ws.size(), 1);
    {
        xrchandle<xtcsequence<xrchandle<ND_Item_J03_m>>> seq(new xtcsequence<xrchandle<ND_Item_J03_m>>());
        for (int32_t i = 0; i < first; i++)
            seq->append(ws[i]);
        EXPECT_EQ(seq->room(), first);
        for (int32_t i = first; i < first + 9; i++)
            seq->append(ws[i]);
        EXPECT_EQ(seq->room(), 2 * first);
        // The last wrapper is not in the sequence yet; it is kept back for the insertion and stays
        // at 1.
        std::fill(want.begin(), want.end() - 1, 2);
        expectCounts(ws, want);

        seq->insert(first / 2, ws.back());
        want.back() = 2;
        expectCounts(ws, want);
        EXPECT_EQ(seq->get(first / 2).get(), ws.back().get());
        // The element formerly at first / 2 has moved up by one place.
        EXPECT_EQ(seq->get(first / 2 + 1).get(), ws[first / 2].get());

        seq->remove(3, 1); // elements 1 and 2
        want[1] = want[2] = 1;
        expectCounts(ws, want);
        // first + 9 appended, plus 1 inserted, minus 2 removed.
        EXPECT_EQ(seq->length(), first + 8);
        EXPECT_EQ(seq->get(1).get(), ws[3].get());
        // The index lies beyond the end, so the sequence grows and the gap reads as null handles.
        // ws[0] is now held at both ends and by ws, hence 3.
        seq->set(first + 20, ws[0]);
        want[0] = 3;
        expectCounts(ws, want);
        EXPECT_TRUE(seq->get(first + 19).isNull());
    }
    expectCounts(ws, std::vector<int32_t>(ws.size(), 1));
}

TEST(NdInstances, AWrapperDictionaryDropsWhatItRemoves)
{
    std::vector<xrchandle<ND_Item_J03_m>> ws = wrappers(100);
    xrchandle<xtcdictionary<xrchandle<ND_Item_J03_m>>> dict(new xtcdictionary<xrchandle<ND_Item_J03_m>>());
    for (int32_t i = 0; i < 100; i++)
        dict->set(xstring::Printf("k%d", i), ws[i]);
    EXPECT_GT(dict->slotCount(), 100);
    expectCounts(ws, std::vector<int32_t>(100, 2));
    EXPECT_TRUE(dict->remove("k7"));
    EXPECT_EQ(count(ws[7].get()), 1);
    int32_t slot = -1;
    xrchandle<ND_Item_J03_m> at;
    // Entries may sit in any slot, so the loop stops at the first one that yields a value.
    for (int32_t i = 0; i < dict->slotCount() && slot < 0; i++)
        if (dict->getValueAt(i, &at))
            slot = i;
    ASSERT_GE(slot, 0);
    ND_Item_J03_m *removed = at.get();
    // The local handle must go before counting, or it would add a third reference. The raw pointer
    // stays valid because ws still owns the wrapper.
    at.release();
    EXPECT_EQ(count(removed), 2);
    EXPECT_TRUE(dict->removeAt(slot));
    EXPECT_EQ(count(removed), 1);
    dict->clear();
    expectCounts(ws, std::vector<int32_t>(100, 1));
    dict->set("again", ws[0]);
    dict.release();
    EXPECT_EQ(count(ws[0].get()), 1);
}

TEST(NdInstances, TheRetargetingTableHoldsDescriptorsByName)
{
    xrchandle<ND_ModelDescriptor_J03> to(new ND_ModelDescriptor_J03_i("new", "lib", "part", xstring(), 1));
    xrchandle<ND_ModelDescriptor_J03_m> wrapped(new ND_ModelDescriptor_J03_m(to));
    xtcdictionary<xrchandle<ND_ModelDescriptor_J03>> table;
    table.set("old", to);
    // The wrapper is stored through its base type, so the table mixes plain descriptors and
    // wrappers. The lookup below reads the name "new" through the unedited wrapper.
    table.set("wrapped", xrchandle<ND_ModelDescriptor_J03>(wrapped.get()));
    xrchandle<ND_ModelDescriptor_J03> found;
    ASSERT_TRUE(table.lookup("old", &found));
    EXPECT_EQ(found.get(), to.get());
    ASSERT_TRUE(table.lookup("wrapped", &found));
    EXPECT_TRUE(found->getName() == "new");
    EXPECT_FALSE(table.lookup("other", nullptr));
}

} // namespace
