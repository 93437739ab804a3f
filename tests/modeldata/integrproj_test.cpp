/*
** Integration projects (objects, difference items and their running
** indexes, strings, the current project) and the model-status records
** kept through a host's operations table.
*/
#include "modeldata/integrproj.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "tests/modeldata/modeldata_testutil.h"

namespace {

class IntegrProj : public mdtest::Reports {
protected:
    void TearDown() override
    {
        set_cur_integr_proj(nullptr);
        take();
        mdtest::Reports::TearDown();
    }
};

integr_diff_item *add_item(integr_diff_info *info)
{
    if (!info->diff_data_ptr)
        alloc_diff_data(&info->diff_data_ptr);
    auto *item = static_cast<integr_diff_item *>(getmem(sizeof(integr_diff_item)));
    item->diff_detail = vyr_wstrdup(u"detail");
    xar_alloc_or_append(&info->diff_data_ptr->diff_items, 1, sizeof item, 2, &item);
    return item;
}

TEST_F(IntegrProj, NewProjectAndObjects)
{
    Integr_proj *p = nullptr;
    alloc_integr_proj(&p);
    EXPECT_EQ(p->id, -1);
    EXPECT_EQ(p->type, 303);
    EXPECT_EQ(p->cur_object, -1);
    integr_diff_info *array = nullptr;
    EXPECT_EQ(integr_proj_get_diff_info(p, &array), INTEGR_NONE);

    EXPECT_EQ(integr_proj_add_object(p, u"abc", u"def", 2, 0), 0);
    EXPECT_EQ(integr_proj_add_object(p, u"XYZ", nullptr, 2, 0), 1);
    // "abc" again, and "def" as name1 matching name2 of the first record.
    EXPECT_EQ(integr_proj_add_object(p, u"ABC", u"other", 2, 0), 1);
    EXPECT_EQ(integr_proj_add_object(p, u"def", u"other", 2, 0), 1);
    EXPECT_EQ(integr_proj_add_object(p, u"abc", u"other", 1, 0), 2);
    EXPECT_EQ(xar_count(&p->diff_info), 3);
    EXPECT_EQ(std::u16string(p->diff_info[0].object.name1), u"ABC");
    EXPECT_EQ(std::u16string(p->diff_info[0].object.name2), u"DEF");

    integr_diff_info *found = nullptr;
    EXPECT_EQ(integr_proj_object_index(p, 2, u"DEF", &found), 0);
    EXPECT_EQ(found, &p->diff_info[0]);
    EXPECT_EQ(integr_proj_object_index(p, 2, u"def", &found), -1);
    EXPECT_EQ(integr_proj_object_index(p, 1, u"ABC", &found), 2);

    integr_diff_info **slot = nullptr;
    EXPECT_EQ(integr_proj_diff_info_slot(p, &slot), 0);
    EXPECT_EQ(*slot, p->diff_info);
    EXPECT_EQ(alloc_integr_proj_diff_info(p, &slot), 0);
    EXPECT_EQ(xar_count(&p->diff_info), 0);
    EXPECT_NE(take().find("diff_info was not released"), std::string::npos);
    free_integr_proj(&p);
    EXPECT_EQ(p, nullptr);
}

TEST_F(IntegrProj, ItemsHaveRunningIndexesOverAllObjects)
{
    Integr_proj *p = alloc_integr_proj(nullptr);
    integr_proj_add_object(p, u"A", u"A2", 2, 0);
    integr_proj_add_object(p, u"B", u"B2", 2, 0);
    integr_proj_add_object(p, u"C", u"C2", 2, 0);
    integr_diff_item *a0 = add_item(&p->diff_info[0]);
    integr_diff_item *a1 = add_item(&p->diff_info[0]);
    integr_diff_item *c0 = add_item(&p->diff_info[2]);
    xar_alloc_or_append(&c0->parent_items_to, 1, sizeof a0, 2, &a0);
    int index = -1;
    EXPECT_EQ(integr_proj_item_index(p, c0, &index), INTEGR_FOUND);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(integr_proj_item_index(p, a1, &index), INTEGR_FOUND);
    EXPECT_EQ(index, 1);
    integr_diff_item *item = nullptr;
    EXPECT_EQ(integr_proj_item_at(p, 0, &item), INTEGR_FOUND);
    EXPECT_EQ(item, a0);
    EXPECT_EQ(integr_proj_item_at(p, 3, &item), 0);
    EXPECT_EQ(item, nullptr);

    integr_diff_data *data = nullptr;
    EXPECT_EQ(diff_info_get_diff_data(&p->diff_info[1], &data), INTEGR_NONE);
    EXPECT_EQ(set_diff_data_to_diff_info(&p->diff_info[1], alloc_diff_data(nullptr)), 0);
    EXPECT_EQ(set_diff_data_to_diff_info(&p->diff_info[1], alloc_diff_data(nullptr)), 0);
    EXPECT_NE(take().find("diff_data_ptr was not released"), std::string::npos);
    EXPECT_EQ(diff_info_get_diff_data(&p->diff_info[1], &data), 0);
    EXPECT_EQ(data->cur_item, -1);

    // The mapping table goes with the project.
    integr_proj_new_mapping_table(&p->mapping_table);
    integr_mapping_entry entry{};
    auto *map = static_cast<integr_map_item *>(getmem(sizeof(integr_map_item)));
    integr_item_date date{1, 2, u"X"};
    xar_alloc_or_append(&map->from_item, 1, sizeof date, 2, &date);
    xar_alloc_or_append(&entry.map_items, 1, sizeof map, 2, &map);
    xar_append(&p->mapping_table, 1, &entry);
    free_integr_proj(&p);
}

TEST_F(IntegrProj, CurrentProjectAndItsStrings)
{
    EXPECT_EQ(integr_proj_add_string(u"s"), INTEGR_NO_PROJECT);
    EXPECT_EQ(integr_proj_string_count(), -1);
    EXPECT_EQ(xar_append_wstr_copy(nullptr, u"s"), INTEGR_NO_PROJECT);

    Integr_proj *first = alloc_integr_proj(nullptr);
    vyr_wstrcpy(first->name, u"FIRST");
    set_cur_integr_proj(first);
    EXPECT_EQ(get_cur_integr_proj(), first);
    set_cur_integr_proj(first); /* the same one again stays alive */
    EXPECT_EQ(integr_proj_add_string(u"one"), 0);
    EXPECT_EQ(integr_proj_add_string(u"two"), 0);
    EXPECT_EQ(integr_proj_string_count(), 2);
    char16_t **strings = nullptr;
    EXPECT_EQ(integr_proj_get_strings(&strings), 0);
    EXPECT_EQ(std::u16string(strings[1]), u"two");
    EXPECT_EQ(take(), "");

    // Replaced without the keep bit: released, with a note.
    Integr_proj *second = alloc_integr_proj(nullptr);
    set_cur_integr_proj(second);
    EXPECT_NE(take().find("previous integr_proj FIRST was not released, release now"), std::string::npos);
    EXPECT_EQ(integr_proj_string_count(), -1);

    // Kept with the keep bit; a null current releases without a note.
    second->flags |= INTEGR_KEEP;
    Integr_proj *third = alloc_integr_proj(nullptr);
    set_cur_integr_proj(third);
    EXPECT_EQ(get_cur_integr_proj(), third);
    free_integr_proj(&second);
    set_cur_integr_proj(nullptr);
    EXPECT_EQ(get_cur_integr_proj(), nullptr);
    EXPECT_EQ(take(), "");
}

/* A host's table over a map from model to record. */
std::map<void *, mdl_status *> statuses;
int freedTracks = 0;
const mdl_status_ops kOps = {
    [](void *model) -> mdl_status * {
        auto it = statuses.find(model);
        return it == statuses.end() ? nullptr : it->second;
    },
    [](void *model, mdl_status *record) {
        if (record)
            statuses[model] = record;
        else
            statuses.erase(model);
    },
    nullptr,
    [](mdl_status *) { freedTracks++; },
    nullptr,
    nullptr,
};

TEST_F(IntegrProj, ModelStatusThroughTheHostTable)
{
    int model = 0;
    mdl_status_set_ops(nullptr);
    EXPECT_EQ(mdl_status_get(&model), nullptr);
    EXPECT_EQ(mdl_status_create(&model), 0);
    EXPECT_EQ(mdl_status_free(&model, 1), 0);
    EXPECT_EQ(mdl_status_add_rev_arr_sizes(&model), -1);

    mdl_status_set_ops(&kOps);
    ASSERT_EQ(mdl_status_create(&model), 0);
    EXPECT_EQ(mdl_status_create(&model), MDL_STATUS_PRESENT);
    mdl_status *r = mdl_status_get(&model);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(mdl_status_add_rev_arr_sizes(&model), 0);
    EXPECT_EQ(mdl_status_add_rev_arr_sizes(&model), 1);
    EXPECT_EQ(mdl_status_add_rev_modif_types(&model), 0);
    EXPECT_NE(r->rev_arr_sizes[1].array_sizes, nullptr);
    r->orig_name = vyr_wstrdup(u"ORIG");
    xar_alloc_or_extend(&r->layer_list, 2, sizeof(pmeta_layer), 2);

    // Without the full flag the record stays, its tables emptied.
    EXPECT_EQ(mdl_status_free(&model, 0), 0);
    EXPECT_EQ(mdl_status_get(&model), r);
    EXPECT_EQ(r->layer_list, nullptr);
    EXPECT_EQ(xar_count(&r->rev_arr_sizes), 2);
    mdl_status_set(&model, nullptr);
    EXPECT_EQ(mdl_status_get(&model), nullptr);
    mdl_status_set(&model, r);
    EXPECT_EQ(mdl_status_free(&model, 1), 0);
    EXPECT_EQ(mdl_status_get(&model), nullptr);
    EXPECT_EQ(freedTracks, 1);
    mdl_status_set_ops(nullptr);
}

} // namespace
