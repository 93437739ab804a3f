/*
** Integration projects (objects, difference items and their running
** indexes, strings, the current project), the model-status records kept
** through a host's operations table, and the project's own file: items
** that refer to each other written and read back by position, files that
** cannot be made or opened, damaged files that leave the current project.
*/
#include "modeldata/integrproj.h"
#include "modeldata/integrprojfile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfabyname.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Builds integration projects in memory, checks their objects, items and strings, then writes them
// to files and reads them back. The current project is shared by the whole process: setting
// another releases the one before unless it has INTEGR_KEEP, and a successful read puts the new
// project there. TearDown() therefore clears it, then empties the reports, before the base class
// finishes. Items count through all objects in order, and tests use that running index to match
// written items with those read back.
class IntegrProj : public mdtest::Reports {
protected:
    void TearDown() override
    {
        set_cur_integr_proj(nullptr);
        take();
        mdtest::Reports::TearDown();
    }
};

// The array holds pointers to separately allocated items, so the returned address stays valid when
// the array grows. The cross references between items depend on that.
integr_diff_item *add_item(integr_diff_info *info)
{
    // The data is made with the first item, so an object without items has none at all.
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
    // "def" matches the second name of record 0, so nothing is added. The result is 1 although the
    // match is record 0, so for a duplicate it is not the index of the match.
    EXPECT_EQ(integr_proj_add_object(p, u"def", u"other", 2, 0), 1);
    // The type is part of the identity: the same name with type 1 is a third object.
    EXPECT_EQ(integr_proj_add_object(p, u"abc", u"other", 1, 0), 2);
    EXPECT_EQ(xar_count(&p->diff_info), 3);
    EXPECT_EQ(std::u16string(p->diff_info[0].object.name1), u"ABC");
    EXPECT_EQ(std::u16string(p->diff_info[0].object.name2), u"DEF");

    integr_diff_info *found = nullptr;
    EXPECT_EQ(integr_proj_object_index(p, 2, u"DEF", &found), 0);
    EXPECT_EQ(found, &p->diff_info[0]);
    // Names are stored in upper case and this look-up compares exactly, so "def" misses where
    // "DEF" was found. Adding ignores case; looking up does not.
    EXPECT_EQ(integr_proj_object_index(p, 2, u"def", &found), -1);
    EXPECT_EQ(integr_proj_object_index(p, 1, u"ABC", &found), 2);

    integr_diff_info **slot = nullptr;
    // The slot is the address of the project's array pointer, not of the array, so it follows when
    // the array is replaced.
    EXPECT_EQ(integr_proj_diff_info_slot(p, &slot), 0);
    EXPECT_EQ(*slot, p->diff_info);
    // An array with three objects is still in place, which causes the note checked below.
    // Afterwards found no longer points into the project's array.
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
    // This only refers to a0, which belongs to the first object. Freeing the project must release
    // the item once, not once for each reference.
    xar_alloc_or_append(&c0->parent_items_to, 1, sizeof a0, 2, &a0);
    int index = -1;
    EXPECT_EQ(integr_proj_item_index(p, c0, &index), INTEGR_FOUND);
    // A has items 0 and 1 and B has none, so the first item of C is number 2.
    EXPECT_EQ(index, 2);
    EXPECT_EQ(integr_proj_item_index(p, a1, &index), INTEGR_FOUND);
    EXPECT_EQ(index, 1);
    integr_diff_item *item = nullptr;
    EXPECT_EQ(integr_proj_item_at(p, 0, &item), INTEGR_FOUND);
    EXPECT_EQ(item, a0);
    // Three items end at index 2. Past the end the result is 0, and item is set to null so that it
    // does not keep a0.
    EXPECT_EQ(integr_proj_item_at(p, 3, &item), 0);
    EXPECT_EQ(item, nullptr);

    integr_diff_data *data = nullptr;
    EXPECT_EQ(diff_info_get_diff_data(&p->diff_info[1], &data), INTEGR_NONE);
    EXPECT_EQ(set_diff_data_to_diff_info(&p->diff_info[1], alloc_diff_data(nullptr)), 0);
    // The object owns the data it is given. A second set replaces the first, which is reported
    // because it was still there.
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
    // The entry stores the pointer, so the map item belongs to the project from here on and must
    // not be freed by the test.
    xar_alloc_or_append(&entry.map_items, 1, sizeof map, 2, &map);
    xar_append(&p->mapping_table, 1, &entry);
    free_integr_proj(&p);
}

TEST_F(IntegrProj, CurrentProjectAndItsStrings)
{
    // Without a current project a string is refused, and the count is -1 and not 0.
    EXPECT_EQ(integr_proj_add_string(u"s"), INTEGR_NO_PROJECT);
    EXPECT_EQ(integr_proj_string_count(), -1);
    EXPECT_EQ(xar_append_wstr_copy(nullptr, u"s"), INTEGR_NO_PROJECT);

    Integr_proj *first = alloc_integr_proj(nullptr);
    vyr_wstrcpy(first->name, u"FIRST");
    set_cur_integr_proj(first);
    EXPECT_EQ(get_cur_integr_proj(), first);
    set_cur_integr_proj(first); /* the same one again stays alive */
    // Works only because setting the same project again did not release it. The empty reports
    // below show that it caused no note either.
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
    // The new project has no strings yet, and this too gives -1, so -1 alone does not mean that
    // there is no current project.
    EXPECT_EQ(integr_proj_string_count(), -1);

    // Kept with the keep bit; a null current releases without a note.
    second->flags |= INTEGR_KEEP;
    Integr_proj *third = alloc_integr_proj(nullptr);
    set_cur_integr_proj(third);
    EXPECT_EQ(get_cur_integr_proj(), third);
    // With the keep bit set, replacing it left this project alive, so the test has to free it.
    free_integr_proj(&second);
    set_cur_integr_proj(nullptr);
    EXPECT_EQ(get_cur_integr_proj(), nullptr);
    EXPECT_EQ(take(), "");
}

/* A host's table over a map from model to record. */
std::map<void *, mdl_status *> statuses;
int freedTracks = 0;
// The lambdas capture nothing, so they convert to plain function pointers and keep their state in
// the two globals above. A null record given to the setter removes the model from the map.
const mdl_status_ops kOps = {
    [](void *model) -> mdl_status * {
        // Uses find(), because operator[] would add an empty entry for each model asked about.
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
    // With no table set this returns 0 although no record was made. Only the get shows whether
    // there is one.
    EXPECT_EQ(mdl_status_create(&model), 0);
    EXPECT_EQ(mdl_status_free(&model, 1), 0);
    EXPECT_EQ(mdl_status_add_rev_arr_sizes(&model), -1);

    mdl_status_set_ops(&kOps);
    ASSERT_EQ(mdl_status_create(&model), 0);
    // A second create is refused with its own code, and the first record stays.
    EXPECT_EQ(mdl_status_create(&model), MDL_STATUS_PRESENT);
    mdl_status *r = mdl_status_get(&model);
    ASSERT_NE(r, nullptr);
    // The result is the index of the added element: 0, then 1.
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
    // Not all of it goes: the two revision elements stay while the layer list is gone.
    EXPECT_EQ(xar_count(&r->rev_arr_sizes), 2);
    // This only takes the record out of the host's map. r is still valid, and it is put back so
    // that the full free can find and release it.
    mdl_status_set(&model, nullptr);
    EXPECT_EQ(mdl_status_get(&model), nullptr);
    mdl_status_set(&model, r);
    EXPECT_EQ(mdl_status_free(&model, 1), 0);
    EXPECT_EQ(mdl_status_get(&model), nullptr);
    // The host's function ran once over both frees.
    EXPECT_EQ(freedTracks, 1);
    // Takes the table out again, so that later tests do not reach this map.
    mdl_status_set_ops(nullptr);
}

/* ---- the project file ---- */

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Takes the address of the list, since appending may allocate or move it. Null items are stored
// like others and count as elements.
void refer(integr_diff_item ***array, std::initializer_list<integr_diff_item *> items)
{
    for (integr_diff_item *item : items)
        xar_alloc_or_append(array, 1, sizeof item, 2, &item);
}

// The count belongs to the array and not to the variable holding it, so the address of the local
// copy will do. A list that was not made gives an empty vector.
std::vector<integr_diff_item *> refs(integr_diff_item **array)
{
    return std::vector<integr_diff_item *>(array, array + xar_count(&array));
}

/* Three items over two objects referring to each other (and to one item
** outside the project), a mapping table with one map item. */
struct Sample {
    Integr_proj *p = nullptr;
    integr_diff_item *i0, *i1, *i2;
    // Belongs to no object, so freeing the project does not reach it and the destructor releases
    // it.
    integr_diff_item *stranger;

    Sample()
    {
        alloc_integr_proj(&p);
        p->cur_object = 1;
        p->attributes = 3;
        integr_proj_add_object(p, u"part1", u"part2", 2, 0);
        integr_proj_add_object(p, u"asm1", u"asm2", 3, 0);
        p->diff_info[0].attributes = 9;
        i0 = add_item(&p->diff_info[0]);
        i1 = add_item(&p->diff_info[0]);
        i2 = add_item(&p->diff_info[1]);
        p->diff_info[0].diff_data_ptr->cur_item = 1;
        stranger = static_cast<integr_diff_item *>(getmem(sizeof(integr_diff_item)));
        // Item 0 refers to items 2 and 1, which come later in the project, so a reader can resolve
        // these only once the items are all there.
        refer(&i0->parent_items_to, {i2, i1});
        refer(&i1->parent_items_from, {i0});
        // Three special cases in one list: the item itself, an item outside the project, and null.
        refer(&i2->merge_together, {i2, stranger, nullptr});
        // The item owns its string, so the old one is released before it is replaced. The new one
        // has a letter outside ASCII, to check the text encoding.
        rlsmem(i1->diff_detail);
        i1->diff_detail = vyr_wstrdup(u"d\u00e9tail");
        rlsmem(i2->diff_detail);
        // A null detail, which must come back as null and not as an empty string.
        i2->diff_detail = nullptr;
        i0->modify_type = 2;
        i1->resolve = 4;
        pmeta_ids_types_names itn{};
        itn.id = 5;
        itn.db_type = 2;
        vyr_wstrcpy(itn.name_tgt, u"TGT");
        xar_alloc_or_append(&i0->ids_types_names, 1, sizeof itn, 2, &itn);

        integr_proj_new_mapping_table(&p->mapping_table);
        integr_mapping_entry entry{};
        vyr_wstrcpy(entry.model_name, u"MDL");
        entry.db_type = 2;
        auto *mi = static_cast<integr_map_item *>(getmem(sizeof(integr_map_item)));
        mi->attributes = 6;
        // Both dates are locals that end with the constructor. Appending copies them, while the
        // map item itself is passed on by pointer.
        integr_item_date from{1, 2, u"FROM"}, to{3, 4, u"TO"};
        xar_alloc_or_append(&mi->from_item, 1, sizeof from, 2, &from);
        xar_alloc_or_append(&mi->to_item, 1, sizeof to, 2, &to);
        xar_alloc_or_append(&entry.map_items, 1, sizeof mi, 2, &mi);
        xar_append(&p->mapping_table, 1, &entry);
    }
    ~Sample()
    {
        free_integr_proj(&p);
        rlsmem(stranger);
    }
    // A copy would free the same project and the same extra item a second time.
    Sample(const Sample &) = delete;
    Sample &operator=(const Sample &) = delete;
};

integr_diff_item *item_at(Integr_proj *p, int index)
{
    integr_diff_item *item = nullptr;
    integr_proj_item_at(p, index, &item);
    return item;
}

TEST_F(IntegrProj, ItemsComeBackReferringByPosition)
{
    VyrTestDir dir;
    const std::u16string path = wide(dir / "proj.ipf");
    Sample s;
    ASSERT_EQ(write_integr_proj_file(s.p, path.c_str(), 0), 0);
    // The written record still refers by pointer.
    EXPECT_EQ(refs(s.i0->parent_items_to), (std::vector<integr_diff_item *>{s.i2, s.i1}));
    // Writing must not leave positions in place of pointers, nor drop the item outside the
    // project, since the caller goes on using the record.
    EXPECT_EQ(refs(s.i2->merge_together), (std::vector<integr_diff_item *>{s.i2, s.stranger, nullptr}));

    // Name and type come from the caller: the sample has no name of its own, yet the project read
    // back is called MODEL_NAME.
    ASSERT_EQ(read_integr_proj_file(path.c_str(), u"MODEL_NAME", 303), 0);
    Integr_proj *q = get_cur_integr_proj();
    ASSERT_NE(q, nullptr);
    EXPECT_NE(q, s.p);
    EXPECT_EQ(q->id, -1);
    EXPECT_EQ(q->type, 303);
    EXPECT_EQ(std::u16string(q->name), u"MODEL_NAME");
    EXPECT_EQ(q->cur_object, 1);
    EXPECT_EQ(q->attributes, 3);
    ASSERT_EQ(xar_count(&q->diff_info), 2);
    EXPECT_EQ(q->diff_info[0].object.db_type, 2);
    EXPECT_EQ(std::u16string(q->diff_info[0].object.name1), u"PART1");
    EXPECT_EQ(std::u16string(q->diff_info[1].object.name2), u"ASM2");
    EXPECT_EQ(q->diff_info[0].attributes, 9);
    ASSERT_NE(q->diff_info[0].diff_data_ptr, nullptr);
    EXPECT_EQ(q->diff_info[0].diff_data_ptr->cur_item, 1);

    integr_diff_item *q0 = item_at(q, 0), *q1 = item_at(q, 1), *q2 = item_at(q, 2);
    ASSERT_TRUE(q0 && q1 && q2);
    EXPECT_EQ(item_at(q, 3), nullptr);
    EXPECT_EQ(refs(q0->parent_items_to), (std::vector<integr_diff_item *>{q2, q1}));
    EXPECT_EQ(refs(q1->parent_items_from), (std::vector<integr_diff_item *>{q0}));
    // The outside item has no position in the project, so it comes back as null. Its place is
    // kept, so the list still has three elements.
    EXPECT_EQ(refs(q2->merge_together), (std::vector<integr_diff_item *>{q2, nullptr, nullptr}));
    // A list that was not there when writing stays null.
    EXPECT_EQ(q0->parent_items_from, nullptr);
    EXPECT_EQ(std::u16string(q1->diff_detail), u"d\u00e9tail");
    EXPECT_EQ(q1->resolve, 4);
    EXPECT_EQ(q0->modify_type, 2);
    EXPECT_EQ(std::u16string(q0->diff_detail), u"detail");
    EXPECT_EQ(q2->diff_detail, nullptr);
    ASSERT_EQ(xar_count(&q0->ids_types_names), 1);
    EXPECT_EQ(q0->ids_types_names[0].id, 5);
    EXPECT_EQ(std::u16string(q0->ids_types_names[0].name_tgt), u"TGT");

    ASSERT_EQ(xar_count(&q->mapping_table), 1);
    const integr_mapping_entry &e = q->mapping_table[0];
    EXPECT_EQ(std::u16string(e.model_name), u"MDL");
    EXPECT_EQ(e.db_type, 2);
    ASSERT_EQ(xar_count(&e.map_items), 1);
    const integr_map_item *mi = e.map_items[0];
    EXPECT_EQ(mi->attributes, 6);
    ASSERT_EQ(xar_count(&mi->from_item), 1);
    ASSERT_EQ(xar_count(&mi->to_item), 1);
    EXPECT_EQ(mi->from_item[0].id, 1);
    EXPECT_EQ(mi->from_item[0].db_type, 2);
    EXPECT_EQ(std::u16string(mi->to_item[0].name), u"TO");
    EXPECT_EQ(mi->to_item[0].id, 3);

    // A second read replaces the current project.
    ASSERT_EQ(read_integr_proj_file(path.c_str(), nullptr, 7), 0);
    // The type again comes from the call, and a null name gives an empty one. The project read
    // first has been replaced, so q and its items must not be used from here on.
    EXPECT_EQ(get_cur_integr_proj()->type, 7);
    EXPECT_EQ(get_cur_integr_proj()->name[0], 0);
    take();
}

TEST_F(IntegrProj, FilesThatCannotBeMadeOrOpened)
{
    VyrTestDir dir;
    Sample s;
    // The four failures are a missing directory, no project, no path, and a path of 300
    // characters. They share one result code.
    EXPECT_EQ(write_integr_proj_file(s.p, wide(dir / "no/such/dir/p.ipf").c_str(), 0), INTEGR_NOT_MADE);
    EXPECT_EQ(write_integr_proj_file(nullptr, wide(dir / "p.ipf").c_str(), 1), INTEGR_NOT_MADE);
    EXPECT_EQ(write_integr_proj_file(s.p, nullptr, 1), INTEGR_NOT_MADE);
    EXPECT_EQ(write_integr_proj_file(s.p, std::u16string(300, u'x').c_str(), 0), INTEGR_NOT_MADE);
    EXPECT_FALSE(VyrTestDir::exists(dir / "p.ipf"));
    EXPECT_EQ(read_integr_proj_file(wide(dir / "missing.ipf").c_str(), u"M", 303), INTEGR_NOT_OPENED);
    EXPECT_EQ(read_integr_proj_file(nullptr, u"M", 303), INTEGR_NOT_OPENED);
    // This file exists but is no model file, and it gives the same result as a missing one.
    ASSERT_TRUE(VyrTestDir::write(dir / "garbage.ipf", "not a model file\n"));
    EXPECT_EQ(read_integr_proj_file(wide(dir / "garbage.ipf").c_str(), u"M", 303), INTEGR_NOT_OPENED);
    EXPECT_EQ(get_cur_integr_proj(), nullptr);
    take();
}

TEST_F(IntegrProj, DamagedFilesFailAndLeaveTheCurrentProject)
{
    VyrTestDir dir;
    const std::string good = dir / "good.ipf";
    {
        // The sample ends with this block, so from here on only the file carries the data.
        Sample s;
        ASSERT_EQ(write_integr_proj_file(s.p, wide(good).c_str(), 0), 0);
    }
    // The file is made as the location's first version of the name.
    const std::vector<std::string> made = VyrTestDir::list(dir.path());
    // The written name gets a version added, so the file is found by listing the directory, where
    // it must be the only one.
    ASSERT_EQ(made.size(), 1u);
    const std::string bytes = VyrTestDir::read(dir / made[0]);
    Integr_proj *keep = nullptr;
    alloc_integr_proj(&keep);
    // No keep bit is set, so a read that succeeds releases this project.
    set_cur_integr_proj(keep);
    const std::string bad = dir / "bad.ipf";
    // Every cut of the body: no crash, no leak; a failure leaves the
    // current project.
    const size_t body = bytes.find("\n0 ");
    ASSERT_NE(body, std::string::npos);
    int failures = 0;
    // The cuts start at the body and move on by 23 bytes, so the header is whole in each and the
    // first file has nothing but the header.
    for (size_t cut = body; cut < bytes.size(); cut += 23) {
        SCOPED_TRACE(cut);
        ASSERT_TRUE(VyrTestDir::write(bad, bytes.substr(0, cut)));
        const int r = read_integr_proj_file(wide(bad).c_str(), u"M", 303);
        if (r != 0) {
            failures++;
            EXPECT_EQ(get_cur_integr_proj(), keep);
        } else {
            // The read succeeded and released the earlier project, so keep must move to the new
            // one. Otherwise the next comparison would use a pointer to freed memory.
            keep = get_cur_integr_proj();
        }
    }
    // Without a failure among the cuts, the check that a failed read leaves the current project
    // would not have run.
    EXPECT_GT(failures, 0);
    // An array count far beyond the data is a data error.
    std::string huge = bytes;
    const size_t count = huge.find("[2]");
    ASSERT_NE(count, std::string::npos) << bytes;
    // Only the announced count changes; the data for two elements stays. The reader must fail on
    // it and not trust the number.
    huge.replace(count, 3, "[999999999]");
    ASSERT_TRUE(VyrTestDir::write(bad, huge));
    EXPECT_EQ(read_integr_proj_file(wide(bad).c_str(), u"M", 303), 26);
    EXPECT_EQ(get_cur_integr_proj(), keep);
    take();
}

TEST_F(IntegrProj, SaveWritesTheFileOfItsName)
{
    VyrTestDir dir;
    const std::string base = dir / "proj";
    // The name is copied into an array of INTEGR_NAME_SIZE characters, terminator included, so a
    // path of that length no longer fits.
    if (base.size() >= INTEGR_NAME_SIZE)
        GTEST_SKIP() << "temporary directory too long for a project name";
    Sample s;
    EXPECT_EQ(integr_proj_save(nullptr, 0), INTEGR_NONE);
    // The project exists but its name is empty, which gives the same result as no project.
    EXPECT_EQ(integr_proj_save(s.p, 0), INTEGR_NONE); /* no name */
    vyr_wstrcpy(s.p->name, wide(base).c_str());
    ASSERT_EQ(integr_proj_save(s.p, 0), 0);
    const std::vector<std::string> files = VyrTestDir::list(dir.path());
    ASSERT_EQ(files.size(), 1u);
    // Saving adds the extension and the version: the name ends in "proj" and the file is
    // "proj.ipf.1".
    EXPECT_EQ(files[0], "proj.ipf.1");
    const std::u16string path = wide(dir / files[0]);
    ASSERT_EQ(read_integr_proj_file(path.c_str(), u"P", 303), 0);
    EXPECT_EQ(xar_count(&get_cur_integr_proj()->diff_info), 2);

    // The resolved name: the record's directory, the name, the extension.
    const wchar16 *resolved = vyr_resolve_model_path(u"proj", u"IPF");
    ASSERT_NE(resolved, nullptr);
    wchar16 cwd[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_get_cwd_wname(cwd), 1);
    const std::u16string got(resolved), dir16(cwd);
    // The extension was given as IPF and comes back in lower case. The slash is added only if the
    // directory does not already end in one, as the root does.
    EXPECT_EQ(got, dir16 + (dir16.back() == u'/' ? u"" : u"/") + u"proj.ipf");
    // An empty or null name gives null and not the bare directory.
    EXPECT_EQ(vyr_resolve_model_path(u"", u"IPF"), nullptr);
    EXPECT_EQ(vyr_resolve_model_path(nullptr, nullptr), nullptr);
    take();
}

} // namespace
