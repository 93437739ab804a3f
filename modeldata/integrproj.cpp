/*
** Integration-project records, the current project, and the model-status
** records kept through the host's operations table.
*/
#include "modeldata/integrproj.h"

#include <cstring>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/msgformat.h"
#include "modeldata/mdowned.h"
#include "modeldata/namelist.h"

namespace {

// The growth values are handed to the xar calls as the step for each kind of array;
// kArraySizeChunk plays that part for the har in a revision record.
enum {
    kDiffInfoGrowth = 7,
    kGrowth = 4,
    kStringGrowth = 4,
    kMsgDuplicate = 8671234,
    kArraySizeChunk = 3,
    kModifGrowth = 3,
};

// Holds the process's one current project and owns it: set_cur_integr_proj may free what it
// replaces, and free_integr_proj clears it when that very project is released, so it does not keep
// pointing at freed memory.
constinit Integr_proj *current = nullptr;

typedef void (*model_fn)(void *model);
typedef void (*object_fn)(void *object);
typedef void (*field_fn)(void *field);
typedef void (*revision_fn)(void *model, pmeta_rev *out);

// Looks the name up on each call, so a function bound later is still found. The result is null
// when nothing is bound, and callers test for that. Fn has to match the bound function's real
// signature, since the cast checks nothing.
template <class Fn> Fn hook(const char *name)
{
    return vyr_is_bound(name) ? reinterpret_cast<Fn>(vyr_call(name)) : nullptr;
}

void upper(const wchar16 *src, wchar16 *dst, int size)
{
    // Terminating first makes a null source come out as an empty name, so the buffer can be
    // compared and copied without a further test.
    dst[0] = 0;
    if (src)
        vyr_wstrn_toupper(src, dst, size);
}

void free_diff_infos(integr_diff_info **array)
{
    for (int i = 0; i < xar_count(array); i++)
        free_diff_data(&(*array)[i].diff_data_ptr);
    if (*array)
        xar_free(array);
    *array = nullptr;
}

// Carries both the search key and the answer through the visitor's void pointer.
// integr_proj_item_index sets item and reads index; integr_proj_item_at sets index and reads
// found.
struct Find {
    const integr_diff_item *item;
    int index;
    integr_diff_item *found;
};

const mdl_status_ops *ops()
{
    const mdl_status_ops *table = nullptr;
    mdl_status_get_ops(&table);
    return table;
}

template <class T> void free_xar(T **array)
{
    if (*array)
        xar_free(array);
    *array = nullptr;
}

} // namespace

/* ---- integration projects ---- */

Integr_proj *alloc_integr_proj(Integr_proj **out)
{
    // Only the fields whose unset value is not zero, and the type, are filled in here; the rest
    // stay as getmem delivers them. The new project is not current until it is passed to
    // set_cur_integr_proj.
    auto *p = static_cast<Integr_proj *>(getmem(sizeof(Integr_proj)));
    p->id = -1;
    p->type = INTEGR_PROJ_TYPE;
    p->cur_object = -1;
    if (out)
        *out = p;
    return p;
}

// Passing a project hands it over. The previous one is freed unless it carries INTEGR_KEEP, and
// that flag only helps when another project takes its place: passing null releases even a kept
// one.
int set_cur_integr_proj(Integr_proj *project)
{
    // Making the current project current again must not release it.
    if (current && current != project && (!(current->flags & INTEGR_KEEP) || !project)) {
        if (project)
            dbg_order_debug("set_cur_integr_proj", "previous integr_proj %ws was not released, release now",
                            current->name);
        // The name list entry is taken out while the project's type and id can still be read,
        // before the project itself is freed. An id of -1, as set by alloc_integr_proj, skips this
        // step.
        const int list = get_list_name_by_type(current->type);
        if (list >= 0 && current->id >= 0 && get_name_list_item(list, current->id))
            remove_name_list(list, current->id);
        free_integr_proj(&current);
    }
    current = project;
    return 0;
}

Integr_proj *get_cur_integr_proj(void) { return current; }

void free_integr_proj(Integr_proj **project)
{
    if (!project || !*project)
        return;
    Integr_proj *p = *project;
    free_diff_infos(&p->diff_info);
    free_mapping_table(&p->mapping_table);
    for (int i = 0; i < xar_count(&p->strings); i++)
        rlsmem(p->strings[i]);
    free_xar(&p->strings);
    // Covers callers that free the current project through a pointer of their own. Without it,
    // get_cur_integr_proj would go on returning released memory.
    if (p == current)
        current = nullptr;
    rlsmem(p);
    *project = nullptr;
}

int alloc_integr_proj_diff_info(Integr_proj *project, integr_diff_info ***out)
{
    if (!project)
        return INTEGR_NONE;
    if (project->diff_info) {
        dbg_order_debug("alloc_integr_proj_diff_info", "diff_info was not released");
        free_diff_infos(&project->diff_info);
    }
    // The out value is the address of the project's field, not of the array, so it stays right
    // when a later append gives the field a new array.
    project->diff_info = static_cast<integr_diff_info *>(xar_alloc(0, sizeof(integr_diff_info), kDiffInfoGrowth));
    if (out)
        *out = &project->diff_info;
    return 0;
}

int integr_proj_diff_info_slot(Integr_proj *project, integr_diff_info ***out)
{
    if (out)
        *out = project ? &project->diff_info : nullptr;
    return project ? 0 : INTEGR_NONE;
}

int integr_proj_get_diff_info(Integr_proj *project, integr_diff_info **out)
{
    integr_diff_info *array = project ? project->diff_info : nullptr;
    if (out)
        *out = array;
    return array ? 0 : INTEGR_NONE;
}

void integr_proj_set_diff_info(Integr_proj *project, integr_diff_info *array)
{
    // A plain store: the array held before is not released here, unlike in
    // alloc_integr_proj_diff_info. The project owns the new array from now on and frees it with
    // itself.
    if (project)
        project->diff_info = array;
}

// Names are stored in upper case. An object counts as present when the type agrees and name1
// equals either stored name; name2 takes no part in the test. With ("A", "B") stored, adding "b"
// of the same type is a duplicate. A null name1 skips the test and is appended.
int integr_proj_add_object(Integr_proj *project, const wchar16 *name1, const wchar16 *name2, int db_type, int report)
{
    if (!project)
        return -1;
    wchar16 n1[INTEGR_OBJ_NAME_SIZE], n2[INTEGR_OBJ_NAME_SIZE];
    upper(name1, n1, INTEGR_OBJ_NAME_SIZE);
    upper(name2, n2, INTEGR_OBJ_NAME_SIZE);
    if (!project->diff_info)
        alloc_integr_proj_diff_info(project, nullptr);
    bool exists = false;
    for (int i = 0; name1 && !exists && i < xar_count(&project->diff_info); i++) {
        const integr_object &o = project->diff_info[i].object;
        exists = o.db_type == db_type && (vyr_wstrcmp(o.name1, n1) == 0 || vyr_wstrcmp(o.name2, n1) == 0);
    }
    if (!exists) {
        integr_diff_info info{};
        info.object.db_type = db_type;
        vyr_wstrcpy(info.object.name1, n1);
        vyr_wstrcpy(info.object.name2, n2);
        xar_append(&project->diff_info, 1, &info);
    } else if (report) {
        msg_display_by_id(kMsgDuplicate);
    }
    return xar_count(&project->diff_info) - 1;
}

// The name is compared as given, while integr_proj_add_object stores upper case, so callers pass
// upper case: "part" does not find a stored "PART". The out pointer leads into the array itself
// and holds only as long as that array is not reallocated or freed.
int integr_proj_find_object(integr_diff_info *array, int db_type, const wchar16 *name, integr_diff_info **out)
{
    if (out)
        *out = nullptr;
    for (int i = 0; name && i < xar_count(&array); i++) {
        const integr_object &o = array[i].object;
        if (o.db_type == db_type && (vyr_wstrcmp(o.name1, name) == 0 || vyr_wstrcmp(o.name2, name) == 0)) {
            if (out)
                *out = &array[i];
            return i;
        }
    }
    return -1;
}

int integr_proj_object_index(Integr_proj *project, int db_type, const wchar16 *name, integr_diff_info **out)
{
    if (out)
        *out = nullptr;
    return project && project->diff_info ? integr_proj_find_object(project->diff_info, db_type, name, out) : -1;
}

int diff_info_get_diff_data(integr_diff_info *info, integr_diff_data **out)
{
    integr_diff_data *data = info ? info->diff_data_ptr : nullptr;
    if (out)
        *out = data;
    return data ? 0 : INTEGR_NONE;
}

int set_diff_data_to_diff_info(integr_diff_info *info, integr_diff_data *data)
{
    if (!info)
        return INTEGR_NONE;
    // Storing the same pointer again must not free it, hence the second test. Any other data
    // already there is released, since the info owns what it points to.
    if (info->diff_data_ptr && info->diff_data_ptr != data) {
        dbg_order_debug("set_diff_data_to_diff_info", "diff_data_ptr was not released");
        free_diff_data(&info->diff_data_ptr);
    }
    info->diff_data_ptr = data;
    return 0;
}

integr_diff_data *alloc_diff_data(integr_diff_data **out)
{
    auto *d = static_cast<integr_diff_data *>(getmem(sizeof(integr_diff_data)));
    d->cur_item = -1;
    if (out)
        *out = d;
    return d;
}

void free_diff_data(integr_diff_data **data)
{
    if (!data || !*data)
        return;
    integr_diff_data *d = *data;
    // The items belong to this array, so they go one by one before the array that lists them.
    for (int i = 0; i < xar_count(&d->diff_items); i++)
        free_diff_item(&d->diff_items[i]);
    free_xar(&d->diff_items);
    rlsmem(d);
    *data = nullptr;
}

void free_diff_item(integr_diff_item **item)
{
    if (!item || !*item)
        return;
    integr_diff_item *it = *item;
    free_xar(&it->ids_types_names);
    // Only the three arrays are freed, not the items they name: those belong to the diff_items of
    // their own objects and are released there. Freeing them here would release them twice.
    free_xar(&it->parent_items_to);
    free_xar(&it->parent_items_from);
    free_xar(&it->merge_together);
    md_release(it->diff_detail);
    rlsmem(it);
    *item = nullptr;
}

// The running index goes on across objects and does not restart. If the first object has 3 items
// and the second 2, the second object's first item is number 3. Objects without difference data
// use up no numbers. The first non-zero result of fn ends the visit and is returned.
int integr_proj_visit_items(Integr_proj *project, integr_item_visit_fn fn, void *data)
{
    if (!project || !fn)
        return 0;
    int index = 0;
    for (int i = 0; i < xar_count(&project->diff_info); i++) {
        integr_diff_data *d = project->diff_info[i].diff_data_ptr;
        for (int k = 0; d && k < xar_count(&d->diff_items); k++)
            if (int r = fn(project, d->diff_items[k], index++, data))
                return r;
    }
    return 0;
}

int integr_proj_item_index(Integr_proj *project, const integr_diff_item *item, int *index)
{
    Find f{item, 0, nullptr};
    const int r = integr_proj_visit_items(
        project,
        [](Integr_proj *, integr_diff_item *it, int i, void *data) {
            auto *find = static_cast<Find *>(data);
            if (it != find->item)
                return 0;
            find->index = i;
            return int(INTEGR_FOUND);
        },
        &f);
    // Index 0 is also what a failed search gives, so the caller has to check for INTEGR_FOUND
    // before using it.
    if (index)
        *index = r == INTEGR_FOUND ? f.index : 0;
    return r;
}

int integr_proj_item_at(Integr_proj *project, int index, integr_diff_item **item)
{
    Find f{nullptr, index, nullptr};
    const int r = integr_proj_visit_items(
        project,
        [](Integr_proj *, integr_diff_item *it, int i, void *data) {
            auto *find = static_cast<Find *>(data);
            if (i != find->index)
                return 0;
            find->found = it;
            return int(INTEGR_FOUND);
        },
        &f);
    if (item)
        *item = f.found;
    return r;
}

// Works on the current project only. The text is copied, and the copy is freed in
// free_integr_proj.
int integr_proj_add_string(const wchar16 *text)
{
    return current ? xar_append_wstr_copy(&current->strings, text) : INTEGR_NO_PROJECT;
}

int integr_proj_get_strings(wchar16 ***out)
{
    wchar16 **strings = current ? current->strings : nullptr;
    if (out)
        *out = strings;
    return strings ? 0 : INTEGR_NONE;
}

// Returns -1 both without a current project and while no string list has been made, which keeps
// these apart from a count.
int integr_proj_string_count(void) { return current && current->strings ? xar_count(&current->strings) : -1; }

int xar_append_wstr_copy(wchar16 ***list, const wchar16 *text)
{
    if (!list)
        return INTEGR_NO_PROJECT;
    wchar16 *copy = vyr_wstrdup(text ? text : u"");
    // The element size is that of a pointer: the list holds the copies' addresses, not their
    // characters. A null text still adds an entry.
    xar_alloc_or_append(list, 1, sizeof copy, kStringGrowth, &copy);
    return 0;
}

integr_mapping_entry *integr_proj_new_mapping_table(integr_mapping_entry **out)
{
    auto *table = static_cast<integr_mapping_entry *>(xar_alloc(0, sizeof(integr_mapping_entry), kGrowth));
    if (out)
        *out = table;
    return table;
}

void free_mapping_table(integr_mapping_entry **table)
{
    if (!table || !*table)
        return;
    for (int i = 0; i < xar_count(table); i++)
        free_mapping_entry(&(*table)[i]);
    xar_free(table);
    *table = nullptr;
}

void free_mapping_entry(integr_mapping_entry *entry)
{
    if (!entry)
        return;
    // Works from the inside out: each map item, then the array. The entry itself is a record
    // within the mapping table's xar, so its own memory goes with the table.
    for (int i = 0; i < xar_count(&entry->map_items); i++)
        free_map_item(&entry->map_items[i]);
    free_xar(&entry->map_items);
}

void free_map_item(integr_map_item **item)
{
    if (!item || !*item)
        return;
    free_xar(&(*item)->from_item);
    free_xar(&(*item)->to_item);
    rlsmem(*item);
    *item = nullptr;
}

/* ---- model status ---- */

mdl_status *mdl_status_get(void *model)
{
    const mdl_status_ops *t = ops();
    return t && t->get ? t->get(model) : nullptr;
}

void mdl_status_set(void *model, mdl_status *record)
{
    const mdl_status_ops *t = ops();
    // A record is never put over an existing one, which would lose the old one. To replace it, set
    // null first; null is let through in every case, and mdl_status_free depends on that.
    if (!t || !t->set || (record && mdl_status_get(model)))
        return;
    t->set(model, record);
}

int mdl_status_create(void *model)
{
    if (mdl_status_get(model))
        return MDL_STATUS_PRESENT;
    const mdl_status_ops *t = ops();
    // Without a table the record would have no owner: none is made.
    if (!t || !t->set)
        return 0;
    auto *record = static_cast<mdl_status *>(getmem(sizeof(mdl_status)));
    mdl_status_set(model, record);
    // The hook runs after the record is stored, so it can reach the record through the model.
    if (model_fn create = hook<model_fn>("CreateMdlStatusCurUiObj"))
        create(model);
    return 0;
}

// With full zero, only the lists and host objects are dropped and the record stays attached to the
// model. With full non-zero, the revision data, the host's parts and the record itself go as well.
int mdl_status_free(void *model, int full)
{
    mdl_status *r = mdl_status_get(model);
    if (!r)
        return 0;
    free_xar(&r->layer_list);
    free_xar(&r->obj_table);
    free_xar(&r->inst_names);
    md_release(r->host_array);
    if (object_fn free_object = hook<object_fn>("SCFreeObject")) {
        auto **objects = static_cast<void **>(r->host_objects);
        for (int i = 0; i < xar_count(&objects); i++)
            free_object(objects[i]);
        free_xar(&objects);
        r->host_objects = nullptr;
        free_object(r->host_object);
        r->host_object = nullptr;
    }
    if (!full)
        return 0;
    // Each revision's inner array is released before the outer one that holds its address. These
    // inner arrays are hars, made by har_alloc below, so they need har_free and not the xar call.
    for (int i = 0; i < xar_count(&r->rev_arr_sizes); i++)
        if (r->rev_arr_sizes[i].array_sizes)
            har_free(&r->rev_arr_sizes[i].array_sizes);
    free_xar(&r->rev_arr_sizes);
    for (int i = 0; i < xar_count(&r->rev_modif_types); i++)
        free_xar(&r->rev_modif_types[i].modif_types);
    free_xar(&r->rev_modif_types);
    md_release(r->orig_name);
    // The host's callbacks get the record while it is still allocated and attached. The arrays
    // freed above already read as null to them.
    if (const mdl_status_ops *t = ops()) {
        if (t->free_mod_track)
            t->free_mod_track(r);
        if (t->free_model_items)
            t->free_model_items(r);
        if (t->free_host_field)
            t->free_host_field(r);
    }
    if (field_fn f = hook<field_fn>("FreeMdlStatusUiObj"))
        f(&r->cur_uiobj);
    if (field_fn f = hook<field_fn>("FreeMtrackXmlRptInfo"))
        f(&r->ignore_notify_mtrack);
    free_xar(&r->modify_types);
    // Detached before the memory is released, so the table does not hand out a freed record.
    if (const mdl_status_ops *t = ops(); t && t->set)
        t->set(model, nullptr);
    rlsmem(r);
    return 0;
}

// Returns the new entry's index, or -1 when the model has no status record. The revision is filled
// in only if the host has bound the lookup; the entry is made either way.
int mdl_status_add_rev_arr_sizes(void *model)
{
    mdl_status *r = mdl_status_get(model);
    if (!r)
        return -1;
    pmeta_rev_arr_size *e =
        static_cast<pmeta_rev_arr_size *>(xar_alloc_or_extend(&r->rev_arr_sizes, 1, sizeof(pmeta_rev_arr_size), 1));
    if (revision_fn rev = hook<revision_fn>("get_model_current_revision"))
        rev(model, &e->rev);
    e->array_sizes = har_alloc(sizeof(pmeta_array_size), kArraySizeChunk);
    return xar_count(&r->rev_arr_sizes) - 1;
}

int mdl_status_add_rev_modif_types(void *model)
{
    mdl_status *r = mdl_status_get(model);
    if (!r)
        return -1;
    pmeta_rev_modif_type *e = static_cast<pmeta_rev_modif_type *>(
        xar_alloc_or_extend(&r->rev_modif_types, 1, sizeof(pmeta_rev_modif_type), 1));
    if (revision_fn rev = hook<revision_fn>("get_model_current_revision"))
        rev(model, &e->rev);
    // Starts with no elements but as a real xar, so later appends know the element size and
    // growth. mdl_status_free releases it before the outer array.
    e->modif_types = static_cast<pmeta_modify_type *>(xar_alloc(0, sizeof(pmeta_modify_type), kModifGrowth));
    return xar_count(&r->rev_modif_types) - 1;
}
