/*
** The integration project's tables, their hooks and its own file.
*/
#include "modeldata/integrprojfile.h"

#include <cstddef>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrlang.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfanameops.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/mdtable.h"
#include "modeldata/pmetatables.h"
#include "modelfile/vizddentry.h"
#include "modelfile/vizline.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztag.h"
#include "modelfile/vizversions.h"

using namespace mdtab;

namespace {

// kNoItem is the stored form of a reference that leads to no item. It cannot clash with a real
// one, since running indexes start at 0.
enum { kDiffInfoGrowth = 7, kGrowth = 4, kNoItem = -1 };

/* ---- map items ---- */

VIZ_DD_ENTRY g_item_date_rows[] = {
    field("id", T_INT, "-1", offsetof(integr_item_date, id)),
    field("db_type", T_INT, "-1", offsetof(integr_item_date, db_type)),
    field("name", T_WIDE, "NULL", offsetof(integr_item_date, name), INTEGR_NAME_SIZE),
};
// One description serves both sides of a map item: map_item_init puts it in under the names
// from_item and to_item. A change here alters both.
VIZ_DD_ENTRY g_item_date =
    record("item_date", T_REC | VIZ_XAR, "NULL", 0, sizeof(integr_item_date), g_item_date_rows, 3, kGrowth);

// Runs when the table is set up and swaps the placeholder rows for the shared description. The
// names have to equal those in g_map_item_rows, as the rows are found by name.
int map_item_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "from_item", &g_item_date, "from_item", file);
    viz_replace_entry(entry, "to_item", &g_item_date, "to_item", file);
    return 0;
}
VIZ_DD_ENTRY g_map_item_rows[] = {
    placeholder("from_item", offsetof(integr_map_item, from_item)),
    placeholder("to_item", offsetof(integr_map_item, to_item)),
    field("attributes", T_INT, "-1", offsetof(integr_map_item, attributes)),
};
// The elements are pointers to records, matching the integr_map_item ** in the mapping entry,
// whereas item_date and mapping_table are arrays of the records themselves.
VIZ_DD_ENTRY g_map_item = with_init(
    record("map_item", T_REC | VIZ_POINTER | VIZ_XAR, "NULL", 0, sizeof(integr_map_item), g_map_item_rows, 3, kGrowth),
    map_item_init);

// Nests the tables: the map_items row becomes g_map_item, which brings its own init for the two
// item lists.
int mapping_table_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "map_items", &g_map_item, "map_items", file);
    return 0;
}
VIZ_DD_ENTRY g_mapping_rows[] = {
    field("model_name", T_WIDE, "NULL", offsetof(integr_mapping_entry, model_name), INTEGR_NAME_SIZE),
    field("db_type", T_INT, "-1", offsetof(integr_mapping_entry, db_type)),
    placeholder("map_items", offsetof(integr_mapping_entry, map_items)),
};
VIZ_DD_ENTRY g_mapping_table = with_init(
    record("mapping_table", T_REC | VIZ_XAR, "NULL", 0, sizeof(integr_mapping_entry), g_mapping_rows, 3, kGrowth),
    mapping_table_init);

/* ---- difference records ---- */

/* The item's ids_types_names would otherwise not be stored at all. */
int diff_items_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file) { return integr_proj_put_ids_types_names(entry, file); }

// The three reference rows are declared as integer arrays although the struct holds pointers. That
// is true only between the write hooks and during a read, when the arrays have been exchanged for
// indexes. The row count of 9 given in g_diff_data_rows has to follow any change here.
VIZ_DD_ENTRY g_diff_item_rows[] = {
    placeholder("ids_types_names", offsetof(integr_diff_item, ids_types_names)),
    field("modify_type", T_INT, "-1", offsetof(integr_diff_item, modify_type)),
    field("diff_state", T_INT, "-1", offsetof(integr_diff_item, diff_state)),
    field("diff_detail", T_WIDE | VIZ_POINTER, "NULL", offsetof(integr_diff_item, diff_detail)),
    field("resolve", T_INT, "-1", offsetof(integr_diff_item, resolve)),
    field("parent_items_to", T_INT | VIZ_XAR, "NULL", offsetof(integr_diff_item, parent_items_to), kGrowth),
    field("parent_items_from", T_INT | VIZ_XAR, "NULL", offsetof(integr_diff_item, parent_items_from), kGrowth),
    field("merge_together", T_INT | VIZ_XAR, "NULL", offsetof(integr_diff_item, merge_together), kGrowth),
    field("attributes", T_INT, "0", offsetof(integr_diff_item, attributes)),
};
VIZ_DD_ENTRY g_diff_data_rows[] = {
    with_init(record("diff_items", T_REC | VIZ_POINTER | VIZ_XAR, "NULL", offsetof(integr_diff_data, diff_items),
                     sizeof(integr_diff_item), g_diff_item_rows, 9, kGrowth),
              diff_items_init),
    field("cur_item", T_INT, "-1", offsetof(integr_diff_data, cur_item)),
};
VIZ_DD_ENTRY g_object_rows[] = {
    field("db_type", T_INT, "-1", offsetof(integr_object, db_type)),
    field("name1", T_WIDE, "NULL", offsetof(integr_object, name1), INTEGR_OBJ_NAME_SIZE),
    field("name2", T_WIDE, "NULL", offsetof(integr_object, name2), INTEGR_OBJ_NAME_SIZE),
};
// The object row is a record embedded in the info, while diff_data_ptr is reached through a
// pointer and may be null.
VIZ_DD_ENTRY g_diff_info_rows[] = {
    record("object", T_REC, nullptr, offsetof(integr_diff_info, object), sizeof(integr_object), g_object_rows, 3),
    record("diff_data_ptr", T_REC | VIZ_POINTER, "NULL", offsetof(integr_diff_info, diff_data_ptr),
           sizeof(integr_diff_data), g_diff_data_rows, 2),
    field("attributes", T_INT, "0", offsetof(integr_diff_info, attributes)),
};

/* ---- item references: pointers in memory, running indexes on file ---- */

/* The three reference arrays of an item, each an xar in the item's word:
** of item pointers in memory, of 32-bit indexes while written or read. */
void **reference_slots(integr_diff_item *item, int which)
{
    // The order is fixed: 0 is parent_items_to, 1 parent_items_from, 2 merge_together. The address
    // of the field is returned so that callers can exchange the array in place.
    integr_diff_item ***slots[] = {&item->parent_items_to, &item->parent_items_from, &item->merge_together};
    return reinterpret_cast<void **>(slots[which]);
}

/* Every item of the project, in running order. */
std::vector<integr_diff_item *> all_items(Integr_proj *project)
{
    std::vector<integr_diff_item *> items;
    // Uses the same visit as integr_proj_item_index, so a position in this vector is the running
    // index. Null items are kept too, as leaving them out would shift the numbers after them.
    integr_proj_visit_items(
        project,
        [](Integr_proj *, integr_diff_item *item, int, void *data) {
            static_cast<std::vector<integr_diff_item *> *>(data)->push_back(item);
            return 0;
        },
        &items);
    return items;
}

/* The pointer arrays a write set aside, put back when it ends. */
struct Stashed {
    // The slot is an address inside an item, so the project's items must not be freed or moved
    // between the start and the end of a write.
    Integr_proj *project;
    void **slot;
    void *pointers;
};
// Shared by the whole process; each entry names its project, so ending one write leaves another
// project's arrays set aside.
std::vector<Stashed> &stash()
{
    static std::vector<Stashed> stashed;
    return stashed;
}

/* Sets each pointer array aside for an index array: a reference to no item
** of the project becomes -1. */
void references_to_indexes(Integr_proj *project)
{
    // Collected once before any array is exchanged. The list depends on diff_items alone, so
    // replacing the reference arrays does not disturb it.
    const std::vector<integr_diff_item *> items = all_items(project);
    for (integr_diff_item *item : items)
        for (int which = 0; item && which < 3; which++) {
            void **slot = reference_slots(item, which);
            auto *pointers = static_cast<integr_diff_item **>(*slot);
            if (!pointers)
                continue;
            const int n = xar_count(&pointers);
            // The index array keeps the pointer array's length and order. If items A and B are
            // numbers 0 and 1, and C refers to B, a null and A, C's array becomes 1, -1, 0. Arrays
            // that are null stay null and set nothing aside.
            auto *indexes = static_cast<int32_t *>(xar_alloc(n, sizeof(int32_t), kGrowth));
            for (int i = 0; i < n; i++) {
                indexes[i] = kNoItem;
                for (size_t k = 0; pointers[i] && k < items.size(); k++)
                    if (items[k] == pointers[i]) {
                        indexes[i] = int32_t(k);
                        break;
                    }
            }
            stash().push_back({project, slot, pointers});
            *slot = indexes;
        }
}

/* The written project's own arrays back in place. */
void restore_references(Integr_proj *project)
{
    std::vector<Stashed> &s = stash();
    // Walks from the end because erasing moves later entries down: the positions still to be
    // visited keep their numbers.
    for (size_t i = s.size(); i-- > 0;) {
        if (s[i].project != project)
            continue;
        // The slot holds the temporary index array at this point. It is freed first, since the
        // next statement overwrites the only pointer to it.
        if (*s[i].slot)
            xar_free(s[i].slot);
        *s[i].slot = s[i].pointers;
        s.erase(s.begin() + std::ptrdiff_t(i));
    }
}

/* Index arrays into pointer arrays: an index outside the items is null. */
void indexes_to_references(Integr_proj *project)
{
    // Needs the whole project in memory, because an item may refer to one in a later object. That
    // is why it hangs on the project's own read end and not on the item's.
    const std::vector<integr_diff_item *> items = all_items(project);
    for (integr_diff_item *item : items)
        for (int which = 0; item && which < 3; which++) {
            void **slot = reference_slots(item, which);
            auto *indexes = static_cast<int32_t *>(*slot);
            if (!indexes)
                continue;
            const int n = xar_count(&indexes);
            auto *pointers = static_cast<integr_diff_item **>(xar_alloc(n, sizeof(integr_diff_item *), kGrowth));
            // The test on both ends keeps a damaged or foreign index from reaching outside the
            // vector: with 5 items, 4 is the last one accepted, and -1 or 5 gives null. The
            // array's length is unchanged.
            for (int i = 0; i < n; i++)
                pointers[i] =
                    indexes[i] >= 0 && size_t(indexes[i]) < items.size() ? items[size_t(indexes[i])] : nullptr;
            xar_free(&indexes);
            *slot = pointers;
        }
}

int project_write_begin(void *record, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    auto *p = static_cast<Integr_proj *>(record);
    if (p && p->diff_info)
        references_to_indexes(p);
    return 0;
}

// Undoes project_write_begin. Skipping it would leave 32-bit indexes where the rest of the program
// expects item pointers.
int project_write_end(void *record, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    if (auto *p = static_cast<Integr_proj *>(record))
        restore_references(p);
    return 0;
}

int project_read_end(void *record, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    if (auto *p = static_cast<Integr_proj *>(record))
        indexes_to_references(p);
    return 0;
}

int project_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    viz_replace_entry(entry, "mapping_table", &g_mapping_table, "mapping_table", file);
    return 0;
}

// Only these four fields go to the file. The id, type, name, flags and strings have no row, so
// read_integr_proj_file sets the first three itself after a read.
VIZ_DD_ENTRY g_project_rows[] = {
    record("diff_info", T_REC | VIZ_XAR, "NULL", offsetof(Integr_proj, diff_info), sizeof(integr_diff_info),
           g_diff_info_rows, 3, kDiffInfoGrowth),
    field("cur_object", T_INT, "-1", offsetof(Integr_proj, cur_object)),
    placeholder("mapping_table", offsetof(Integr_proj, mapping_table)),
    field("attributes", T_INT, "0", offsetof(Integr_proj, attributes)),
};

// The hooks belong to the project entry, so the exchange of references surrounds the entire record
// tree and not one item at a time.
constexpr VIZ_DD_ENTRY make_project()
{
    VIZ_DD_ENTRY e = record("Integr_proj", T_REC | VIZ_POINTER, "NULL", 0, sizeof(Integr_proj), g_project_rows, 4);
    e.on_table_init = project_init;
    e.on_write_begin = project_write_begin;
    e.on_write_end = project_write_end;
    e.on_read_end = project_read_end;
    return e;
}
VIZ_DD_ENTRY g_project = make_project();

/* The process language around a write: a header write may switch it. */
class KeepLanguage {
public:
    // The language is noted on construction and set back in the destructor, and only if it has
    // changed by then. This covers every return path of the function that holds the object.
    KeepLanguage() : language_(lang_get_language()) {}
    ~KeepLanguage()
    {
        if (lang_get_language() != language_)
            lang_set_language(language_);
    }
    KeepLanguage(const KeepLanguage &) = delete;
    KeepLanguage &operator=(const KeepLanguage &) = delete;

private:
    int language_;
};

} // namespace

VIZ_DD_ENTRY *integr_proj_dd_entry(void) { return &g_project; }
VIZ_DD_ENTRY *integr_mapping_table_dd_entry(void) { return &g_mapping_table; }
VIZ_DD_ENTRY *integr_map_item_dd_entry(void) { return &g_map_item; }
VIZ_DD_ENTRY *integr_item_date_dd_entry(void) { return &g_item_date; }

// Returns 0 when the row was replaced and 4 otherwise. diff_items_init passes the result straight
// on as its own.
int integr_proj_put_ids_types_names(VIZ_DD_ENTRY *table, VIZ_FILE *file)
{
    return viz_replace_entry(table, "ids_types_names", pmeta_ids_types_names_dd_entry(), "ids_types_names", file) ? 0
                                                                                                                  : 4;
}

int write_integr_proj_file(Integr_proj *project, const wchar16 *path, int report)
{
    KeepLanguage language;
    const int length = path ? vyr_wstrlen(path) : 0;
    // The path has to leave room for the terminator in name, so a length equal to VIZ_WNAME_SIZE
    // is already refused.
    if (!project || length <= 0 || length >= VIZ_WNAME_SIZE)
        return INTEGR_NOT_MADE;
    char16_t name[VIZ_WNAME_SIZE] = {};
    vyr_wstrcpy(name, path);
    VIZ_FILE *f = viz_open_output_by_name_std(name, INTEGR_FILE_TYPE, viz_current_version(), nullptr, nullptr, nullptr);
    if (!f) {
        if (report)
            msg_display_by_id(INTEGR_MSG_FILE);
        return INTEGR_NOT_MADE;
    }
    // The name the file was made under, with the version the location gave it.
    char16_t made[VIZ_WNAME_SIZE] = {};
    // Copied before the close, because the file structure is not to be used afterwards. The buffer
    // starts zeroed and one element is left out of the copy, so the text is always terminated.
    if (f->wname)
        vyr_wstrncpy(made, f->wname, VIZ_WNAME_SIZE - 1);
    viz_writestruct(f, 0, &g_project, project, nullptr);
    if (viz_close_output(f) == 0)
        return 0;
    if (report)
        msg_display_by_id(INTEGR_MSG_FILE);
    // A file that did not close properly may be incomplete, so it is removed. The name it was
    // actually made under is preferred; the requested name serves only if none was recorded.
    pfa_delete_file_by_wname(made[0] ? made : name);
    return INTEGR_NOT_CLOSED;
}

int read_integr_proj_file(const wchar16 *path, const wchar16 *model_name, int value)
{
    int language = -1;
    VIZ_FILE *f = path && path[0] ? viz_open_input_by_name(path, INTEGR_FILE_TYPE, &language, nullptr, nullptr, nullptr)
                                  : nullptr;
    if (!f)
        return INTEGR_NOT_OPENED;
    const bool switched = lang_check_load(language) == 1;
    Integr_proj *project = nullptr;
    // The open of a file without sections holds the body's first level line.
    const bool held = f->level == 0 || viz_read_first_level(f);
    // A body whose first level line cannot be read counts as failure 99, and no structure reading
    // is tried.
    int r = held ? viz_read_text_structures(f, &g_project, &project) : 99;
    viz_close_input(f);
    if (r == 0 && !project)
        r = INTEGR_NONE;
    if (r != 0) {
        // A failed read may leave part of a project behind. It is released here, whichever form
        // its reference arrays are in, since both are xars.
        free_integr_proj(&project);
    } else {
        project->id = -1;
        project->type = value;
        // The name is emptied first because the next call appends. At most INTEGR_NAME_SIZE - 1,
        // that is 31, characters are taken; without a model name it stays empty.
        project->name[0] = 0;
        if (model_name)
            vyr_wstrncat(project->name, model_name, INTEGR_NAME_SIZE - 1);
        // On success the project belongs to the current slot, and callers reach it through
        // get_cur_integr_proj. The one that was current is released unless it is marked to be
        // kept. After a failure the current project is untouched.
        set_cur_integr_proj(project);
    }
    // Undone only if lang_check_load reported a switch for this file, and on the failure paths as
    // well, since both branches meet here.
    if (switched)
        lang_reset_c();
    return r;
}

int integr_proj_save(Integr_proj *project, int report)
{
    if (!project)
        return INTEGR_NONE;
    // The file name comes from the project's name and the extension of its object type, so a
    // project must be named before it is saved.
    const wchar16 *resolved = vyr_resolve_model_path(project->name, obj_type_get_wext(INTEGR_PROJ_TYPE));
    if (!resolved)
        return INTEGR_NONE;
    wchar16 path[PFA_NAME_SIZE];
    vyr_wstrncpy(path, resolved, PFA_NAME_SIZE - 1);
    path[PFA_NAME_SIZE - 1] = 0;
    return write_integr_proj_file(project, path, report);
}
