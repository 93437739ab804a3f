/*
** The ghost list: one entry per name and type whatever the letter case,
** and the reference it holds on each record.
*/
#include <gtest/gtest.h>

#include "modeldata/ghostlist.h"
#include "modeldata/pmetamodel.h"
#include "tests/modeldata/modeldata_testutil.h"

namespace {

// Adds, finds and removes ghost entries and follows the reference count of the record they share.
// The fixture's record starts at 1; an accepted entry adds one and its removal takes one away. The
// list outlives a single test, so kept names what TearDown() must remove, even after a failed
// ASSERT. Entries go before the fixture's own reference, and removing one that is already gone
// changes nothing.
class GhostList : public mdtest::Reports {
protected:
    void TearDown() override
    {
        for (const auto &[name, type] : kept)
            remove_from_ghost_list(name, type);
        pmeta_model_release(&model);
        mdtest::Reports::TearDown();
    }
    pmeta_model *model = pmeta_model_alloc(1);
    std::vector<std::pair<const wchar16 *, int>> kept;
};

TEST_F(GhostList, NamesDifferingInCaseAreKeptOnce)
{
    // Filled in before the first add, so that cleanup also works if an ASSERT ends the test early.
    kept = {{u"Bracket", 2}, {u"bracket", 1}};
    ASSERT_EQ(add_to_ghost_list(u"Bracket", 2, model), 1);
    EXPECT_EQ(model->ref_count, 2);
    EXPECT_EQ(add_to_ghost_list(u"BRACKET", 2, model), 0);
    EXPECT_EQ(take(), crash("add_to_ghost_list", "ghost BRACKET already exist"));
    EXPECT_EQ(model->ref_count, 2) << "a refused entry takes no reference";
    ASSERT_EQ(add_to_ghost_list(u"bracket", 1, model), 1) << "another type is another entry";
    EXPECT_EQ(model->ref_count, 3);

    ghost_entry *e = find_in_ghost_list(u"bRACKEt", 2);
    ASSERT_NE(e, nullptr);
    // The entry keeps the spelling it was added with, whatever spelling finds it.
    EXPECT_EQ(std::u16string(e->file_name), u"Bracket");
    EXPECT_EQ(e->meta, model);
    EXPECT_EQ(find_in_ghost_list(u"Bracket", 4), nullptr);

    remove_from_ghost_list(u"BRACKET", 2);
    EXPECT_EQ(find_in_ghost_list(u"Bracket", 2), nullptr) << "only one entry was kept";
    EXPECT_NE(find_in_ghost_list(u"Bracket", 1), nullptr);
    EXPECT_EQ(model->ref_count, 2);
    remove_from_ghost_list(u"Bracket", 2);
    EXPECT_EQ(model->ref_count, 2) << "removing what is not there changes nothing";
    EXPECT_EQ(take(), "");
}

TEST_F(GhostList, EntryOutlivesTheCallersReference)
{
    pmeta_model *m = pmeta_model_alloc(0);
    ASSERT_EQ(add_to_ghost_list(u"plate", 2, m), 1);
    pmeta_model_release(&m);
    ghost_entry *e = find_in_ghost_list(u"PLATE", 2);
    ASSERT_NE(e, nullptr);
    // The count went from 1 to 2 on adding and back to 1 on release, so the entry now holds the
    // last reference.
    EXPECT_EQ(e->meta->ref_count, 1);
    EXPECT_NE(e->meta->p_obj, nullptr);
    remove_from_ghost_list(u"plate", 2); /* frees the record: the leak checker watches */
    EXPECT_EQ(find_in_ghost_list(u"plate", 2), nullptr);
}

TEST_F(GhostList, RefusesWhatItCannotKeep)
{
    const std::u16string long_name(260, u'n');
    pmeta_model_ref dangling{1, -1, 7};
    int not_a_handle = 5;
    EXPECT_EQ(add_to_ghost_list(nullptr, 2, model), 0);
    EXPECT_EQ(add_to_ghost_list(long_name.c_str(), 2, model), 0);
    EXPECT_EQ(add_to_ghost_list(u"x", 2, nullptr), 0);
    EXPECT_EQ(add_to_ghost_list(u"x", 2, &dangling), 0);
    EXPECT_EQ(add_to_ghost_list(u"x", 2, &not_a_handle), 0);
    // Two of the refused calls were given this valid record, and neither left a reference on it.
    EXPECT_EQ(model->ref_count, 1);
    EXPECT_EQ(find_in_ghost_list(nullptr, 2), nullptr);
    remove_from_ghost_list(nullptr, 2);
}

} // namespace
