/*
** Visits over a model record: its visible instances with their object
** names and session models, the names of its instances, and its
** dependencies with their members in the form a PDM client reads.
**
** Each visit re-reads its array's count after every callback, which may
** change the P_object; a dependency visit holds the record and its
** P_object for its duration.
*/
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/depdb.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmdrecord.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjmark.h"

namespace {

// kSkipChanged is the flag mask that collect_one passes to pobj_chk_changed_flag when the caller
// asked for changed instances to be left out.
enum { kNameBuf = MDL_NAME_BUF, kSkipChanged = 0x8 };

typedef int (*invis_name_fn)(const wchar16 *name);

/* A wide copy of a narrow name, released at the end of the scope. */
struct Wide {
    // Owned by this object and null when the narrow name was null, so users test it before
    // parsing. Copying is deleted because two holders would release the same string.
    wchar16 *s;
    explicit Wide(const char *narrow) : s(narrow ? vyr_str_to_new_wstr(narrow) : nullptr) {}
    ~Wide() { rlsmem(s); }
    Wide(const Wide &) = delete;
    Wide &operator=(const Wide &) = delete;
};

// Both strings are owned copies made by instance_object_name, hence the casts. The record is
// zeroed so that no released pointer stays in it.
void free_object_name(vyrobj_name *name)
{
    rlsmem(const_cast<char *>(name->name));
    rlsmem(const_cast<char *>(name->inst_name));
    *name = {};
}

/* The instance's object name: the generic's file name and the instance's
** name with the same extension. */
void instance_object_name(const vyrobj_name *generic, const P_object *instance, vyrobj_name *out)
{
    // A generic that is itself an instance goes by its instance file name, so a nested instance
    // gets its direct parent as generic.
    const char *file = generic->inst_name ? generic->inst_name : generic->name;
    out->name = file ? vyr_strdup(file) : nullptr;
    wchar16 ext[kNameBuf] = {};
    Wide wide(file);
    if (wide.s)
        parse_filename_buffer(wide.s, nullptr, nullptr, ext, nullptr);
    wchar16 inst[kNameBuf] = {};
    // The 2 covers the dot and the terminator: BOLT with extension prt needs 4 + 3 + 2 = 9 units.
    // A missing or overlong name leaves inst empty instead of cutting it.
    if (instance->name && vyr_wstrlen(instance->name) + vyr_wstrlen(ext) + 2 < kNameBuf) {
        vyr_wstrcpy(inst, instance->name);
        if (ext[0]) {
            vyr_wstrcat(inst, u".");
            vyr_wstrcat(inst, ext);
        }
    }
    out->inst_name = vyr_wstr_to_new_str(inst);
}

struct Collect {
    pmeta_inst_filter_fn filter;
    int skip_changed;
    wchar16 ***out;
};

// Called by pobj_traverse_instances for pmeta_collect_inst_names. It gives 0 on every path, so a
// filtered instance looks the same to the traversal as a collected one.
int collect_one(P_object *, P_object *instance, void *data)
{
    auto *c = static_cast<Collect *>(data);
    if (!instance)
        return 0;
    // The name check is optional: while nothing is bound under this name, no instance is dropped
    // by it.
    if (vyr_is_bound("is_user_invis_name") &&
        reinterpret_cast<invis_name_fn>(vyr_call("is_user_invis_name"))(instance->name))
        return 0;
    if (c->filter && !c->filter(instance))
        return 0;
    if (c->skip_changed && pobj_chk_changed_flag(instance, kSkipChanged))
        return 0;
    // The array takes over this copy, so the caller of pmeta_collect_inst_names ends up owning the
    // strings as well as the array. An unnamed instance adds an empty string.
    wchar16 *copy = vyr_wstrdup(instance->name ? instance->name : u"");
    xar_alloc_or_append(c->out, 1, sizeof(wchar16 *), 4, &copy);
    return 0;
}

/* The dependency in a client's form; dep's previous strings are released. */
void convert_dependency(const p_depend *record, int kind, int bom_count, const wchar16 *reason, pmd_dependency *dep)
{
    // The visit reuses one dep for all its records, so the strings of the previous round have to
    // go before new ones are stored.
    pmd_free_dependency(dep);
    // Only the text after the last '!' counts as the current name: OLD!NEW gives NEW, and a name
    // without '!' is used whole.
    const wchar16 *bang = vyr_wstrrchr(record->model_name, u'!');
    const wchar16 *current = bang ? bang + 1 : record->model_name;
    wchar16 inst[kNameBuf], gen[kNameBuf], file[kNameBuf];
    if (generic_parse_filename_buffer(current, nullptr, inst, gen, nullptr, nullptr) == 0) {
        if (build_inst_file_name(gen, nullptr, record->model_type, file) == FNAME_OK)
            dep->object_name.name = vyr_wstr_to_new_str(file);
        if (inst[0] && build_inst_file_name(inst, gen, record->model_type, file) == FNAME_OK)
            dep->object_name.inst_name = vyr_wstr_to_new_str(file);
    }
    dep->dep_type = kind;
    dep->component_count = bom_count;
    // An empty reason is passed on as null, so a client has a single case to test.
    dep->reason = reason && *reason ? vyr_wstrdup(reason) : nullptr;
}

} // namespace

// Turns an object name into the upper-case long name used for the name list lookup. Gives 1 on
// success; on failure out is empty, but type may already hold the type found from the extension.
// The copy is unbounded, so out needs MDL_NAME_BUF units.
int pom_vyrobj_to_wlongname(const vyrobj_name *name, wchar16 *out, int *type)
{
    if (out)
        out[0] = 0;
    if (type)
        *type = -2;
    if (!name || !out)
        return 0;
    Wide file(name->name);
    wchar16 base[kNameBuf], ext[kNameBuf];
    int t = -2;
    if (file.s && parse_filename_buffer(file.s, nullptr, base, ext, nullptr) == 0)
        t = obj_type_from_wext(ext);
    if (type)
        *type = t;
    if (t <= 0) {
        dbg_err_crash("pom_vyrobj_to_wlongname", "wrong QVL object name %s.", name->name ? name->name : "");
        return 0;
    }
    if (name->inst_name) {
        Wide inst_file(name->inst_name);
        wchar16 inst[kNameBuf];
        if (!inst_file.s || parse_filename_buffer(inst_file.s, nullptr, inst, nullptr, nullptr) != 0 ||
            build_inst_name(inst, base, out) != FNAME_OK) {
            // build_inst_name may have written part of a name before it failed.
            out[0] = 0;
            dbg_err_crash("pom_vyrobj_to_wlongname", "wrong instance name %s.", name->inst_name);
            return 0;
        }
    } else {
        vyr_wstrcpy(out, base);
    }
    vyr_wstr_toupper(out, out);
    return 1;
}

int pmeta_visit_instances(const vyrobj_name *generic_name, void *handle, void *, pmeta_inst_visit_fn fn,
                          void *user_data)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !m->p_obj || !generic_name || !fn)
        return 0;
    // The callback may release the model or replace its P_object, so the visit holds its own
    // reference to each until the loop is done.
    pmeta_model_add_ref(m);
    P_object *generic = nullptr;
    reference_p_obj(&generic, m->p_obj);
    int count = 0;
    // The index is not adjusted: if a callback removes an entry at or before i, the one that moves
    // into its place is passed over.
    for (int i = 0; i < xar_count(&generic->a_inst_obj); i++) {
        P_object *instance = generic->a_inst_obj[i];
        if (!instance || instance->inst_hidden != 0)
            continue;
        vyrobj_name name{};
        instance_object_name(generic_name, instance, &name);
        pmeta_model view;
        pmeta_model_view(m, instance, &view);
        wchar16 long_name[kNameBuf];
        int type = -2;
        void *model = nullptr;
        // Without a valid long name or a list for the type, model stays null and the instance is
        // still visited and counted.
        if (pom_vyrobj_to_wlongname(&name, long_name, &type)) {
            const int list = get_list_name_by_type(type);
            model = list >= 0 ? get_name_list_ptr_by_name(list, long_name) : nullptr;
        }
        // name and view live only for this call; a callback that keeps the strings must copy them.
        // Its result does not end the visit.
        fn(&name, &view, model, user_data);
        count++;
        free_object_name(&name);
    }
    free_p_obj(generic);
    pmeta_model_release(&m);
    return count;
}

int pmeta_collect_inst_names(void *handle, pmeta_inst_filter_fn filter, int skip_changed, wchar16 ***out)
{
    if (!out)
        return 0;
    *out = nullptr;
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !m->p_obj)
        return 0;
    Collect c{filter, skip_changed, out};
    pobj_traverse_instances(m->p_obj, collect_one, &c);
    // The array exists only once a name was appended, so null here means that nothing passed the
    // filters.
    return *out ? 1 : 0;
}

// Gives 0 even when the callback ended the visit early; only a missing model, P_object or callback
// gives PMETA_NO_P_OBJ.
int pmeta_visit_deps(void *handle, pmeta_dep_visit_fn fn, void *user_data)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !m->p_obj || !fn)
        return PMETA_NO_P_OBJ;
    pmeta_model_add_ref(m);
    P_object *p = nullptr;
    reference_p_obj(&p, m->p_obj);
    pmd_dependency dep{};
    int stop = 0;
    for (int i = 0; !stop && i < xar_count(&p->depend); i++) {
        const p_depend *record = nullptr;
        int type = 0, kind = 0, bom = 0, members = 0;
        const int32_t *ids = nullptr, *kinds = nullptr;
        const wchar16 *reason = nullptr;
        if (!new_p_obj_extract_dep(p, i, &record, &type, &kind, &bom, &members, &ids, &kinds, &reason))
            continue;
        convert_dependency(record, kind, bom, reason, &dep);
        // The pair -1, -1 announces the dependency itself; its members follow with the same dep
        // and their own id and type. A nonzero result ends both loops.
        stop = fn(&dep, -1, -1, user_data);
        if (stop || !pmeta_deps_have_components(m))
            continue;
        /* Read again: the callback may have changed the record. */
        if (i >= xar_count(&p->depend) || p->depend[i] != record)
            continue;
        // Ids and types are parallel arrays, so the shorter one sets the limit: 5 ids with 3 types
        // give 3 members.
        const int n = xar_count(&record->comp_ids) < xar_count(&record->comp_dep_types)
                          ? xar_count(&record->comp_ids)
                          : xar_count(&record->comp_dep_types);
        for (int j = 0; !stop && j < n; j++)
            stop = fn(&dep, record->comp_ids[j], record->comp_dep_types[j], user_data);
    }
    // Releases the strings of the last dependency converted, which no later round replaces.
    pmd_free_dependency(&dep);
    free_p_obj(p);
    pmeta_model_release(&m);
    return 0;
}
