/*
** The model information record and object names.
**
** Export reads a model record and its P_object without changing them;
** import replaces the P_object's dependencies, user revisions, parameters
** (on request) and instances. Names that do not convert are left out with a
** silent report, never guessed.
*/
#include "modeldata/pmetainfo.h"

#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfascope.h"
#include "modeldata/mdowned.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetafind.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"

namespace {

// Moves model information between a model with its P_object and a pmeta_model_info record that
// owns copies of what it holds. Export resolves the model, reads stamp, scope and revision texts,
// and copies parameters, dependencies, user revisions and visible instances into the record.
// Import goes the other way in a fixed order, dependencies before parameters and the parent before
// its instances, and hands replaced arrays to their free functions. Both directions share the name
// helpers that turn instance<generic> names into a vyrobj and back. The code counts on getmem
// giving zeroed memory, since fields not assigned after it are later read or freed.
enum { kNameBuf = MDL_NAME_BUF, kGrowth = 4, kRevTextMax = 31 };

typedef int (*model_to_vyr_fn)(void *model, void *arg1, void *arg2);

// Returns a new string that the caller must release with rlsmem or md_release; a null input stays
// null, while an empty input still gives a string.
char *narrow(const wchar16 *s) { return s ? vyr_wstr_to_new_str(s) : nullptr; }
// Treats an empty text like a null one, so the record holds null instead of an empty string.
char *narrow_if_set(const wchar16 *s) { return s && *s ? vyr_wstr_to_new_str(s) : nullptr; }
char *dup(const char *s) { return s ? vyr_strdup(s) : nullptr; }

// Stores the pointer itself, so the array takes over the element. The array is created on the
// first append, which is why the callers start from null and a list without usable entries stays
// null.
template <class T> void append(T ***array, T *element)
{
    xar_alloc_or_append(array, 1, sizeof(T *), kGrowth, &element);
}

void free_dep(pmeta_info_dep *dep)
{
    if (!dep)
        return;
    vyrobj_free(&dep->obj);
    vyrobj_free(&dep->old_obj);
    rlsmem(dep);
}

// Frees the elements before the array and leaves the pointer null, so a second call finds nothing
// to do.
void free_deps(pmeta_info_dep ***deps)
{
    for (int i = 0; i < xar_count(deps); i++)
        free_dep((*deps)[i]);
    if (*deps)
        xar_free(deps);
    *deps = nullptr;
}

void free_params(pobj_param ***params) { pobj_free_user_symbols(params); }

void free_inst(pmeta_info_inst *inst)
{
    if (!inst)
        return;
    md_release(inst->name);
    md_release(inst->old_name);
    free_deps(&inst->deps);
    free_params(&inst->params);
    rlsmem(inst);
}

// The structure assignment takes over the plain fields but also leaves both records pointing at
// the same names. The two vyrobj are therefore emptied before vyrobj_copy duplicates the strings;
// otherwise freeing one record would break the other, and an unset name would stay shared because
// vyrobj_copy skips it.
pmeta_info_dep *copy_dep(const pmeta_info_dep *source)
{
    auto *dep = static_cast<pmeta_info_dep *>(getmem(sizeof(pmeta_info_dep)));
    *dep = *source;
    dep->obj = {};
    dep->old_obj = {};
    vyrobj_copy(&source->obj, &dep->obj);
    vyrobj_copy(&source->old_obj, &dep->old_obj);
    return dep;
}

// Null entries are dropped, so the copy can be shorter than the source and indexes need not match.
pmeta_info_dep **copy_deps(pmeta_info_dep *const *source)
{
    pmeta_info_dep **out = nullptr;
    for (int i = 0; i < xar_count(&source); i++)
        if (source[i])
            append(&out, copy_dep(source[i]));
    return out;
}

// Leaves out null entries and parameters for which pobj_copy_param gives nothing.
pobj_param **copy_params(pobj_param *const *source)
{
    pobj_param **out = nullptr;
    for (int i = 0; i < xar_count(&source); i++)
        if (pobj_param *copy = source[i] ? pobj_copy_param(source[i]) : nullptr)
            append(&out, copy);
    return out;
}

pobj_usr_rev **copy_usr_revs(pobj_usr_rev *const *source)
{
    pobj_usr_rev **out = nullptr;
    for (int i = 0; i < xar_count(&source); i++) {
        if (!source[i])
            continue;
        auto *rev = static_cast<pobj_usr_rev *>(getmem(sizeof(pobj_usr_rev)));
        *rev = *source[i];
        append(&out, rev);
    }
    return out;
}

/* The exchange form of a P_object's dependencies; a record whose name does
** not convert is left out. */
pmeta_info_dep **export_deps(P_object *p)
{
    pmeta_info_dep **out = nullptr;
    for (int i = 0; i < xar_count(&p->depend); i++) {
        const p_depend *record = p->depend[i];
        if (!record)
            continue;
        // A renamed dependency reads "old!new": the model is the new one.
        const wchar16 *bang = vyr_wstrrchr(record->model_name, u'!');
        vyrobj obj{};
        // Passing the part after "!" means that "A!B" is exported as B alone; old_obj stays empty,
        // so the record does not carry the rename back on a later import.
        if (!pom_model_name_to_vyrobj(bang ? bang + 1 : record->model_name, record->model_type, &obj))
            continue;
        auto *dep = static_cast<pmeta_info_dep *>(getmem(sizeof(pmeta_info_dep)));
        // The strings of obj pass to dep here, so obj must not be freed in this loop; free_dep
        // releases them later.
        dep->obj = obj;
        dep->major_vers = record->stamp.number;
        dep->minor_vers = record->stamp.version;
        dep->revnum = record->revnum;
        dep->dep_type = record->dep_type;
        dep->bom_count = record->bom_count;
        append(&out, dep);
    }
    return out;
}

/* A zeroed string parameter of the PDM layer. */
pobj_param *sys_param(const wchar16 *name, const wchar16 *value)
{
    auto *param = static_cast<pobj_param *>(getmem(sizeof(pobj_param)));
    // Copying at most one unit less than the field size keeps the last unit of the zeroed record
    // as the terminator of a longer text.
    vyr_wstrncpy(param->name, name, POBJ_NAME_SIZE - 1);
    param->value.type = POBJ_VALUE_STRING;
    vyr_wstrncpy(param->value.value.s_val, value ? value : u"", POBJ_COMMENT_SIZE - 1);
    param->id = -1;
    param->type = -1;
    param->class_ = 3;
    param->access = 0;
    param->changed = 1;
    param->copy_of_generic = 0;
    return param;
}

// Puts the revision values first and the host's parameters after them. As
// pmeta_model_info_find_param takes the first match, a host parameter with one of these names is
// hidden by the value built here. The result is not null even for a model without host parameters.
pobj_param **export_sysparams(void *handle, P_object *p)
{
    pobj_param **out = nullptr;
    auto *host = static_cast<pobj_param **>(pmeta_get_sysparams(handle));
    // Zeroed first, so values that the call does not fill in are exported as empty strings. The
    // caller may pass a null p here.
    pdm_rev_info rev{};
    pmeta_get_rev_info(handle, p, &rev);
    append(&out, sys_param(u"VYRI_REVISION", rev.revision));
    append(&out, sys_param(u"VYRI_VERSION", rev.version));
    append(&out, sys_param(u"VYRI_BRANCH", rev.branch));
    append(&out, sys_param(u"VYRI_RELEASE", rev.release_level));
    if (pmeta_common_name_switch()) {
        wchar16 common[PMETA_COMMON_NAME_SIZE] = {};
        pmeta_get_common_name(handle, common);
        append(&out, sys_param(u"QVL_COMMON_NAME", common));
    }
    for (int i = 0; i < xar_count(&host); i++)
        if (pobj_param *copy = host[i] ? pobj_copy_param(host[i]) : nullptr)
            append(&out, copy);
    return out;
}

/* The "%d.%d" text of a stamp without revision text. */
char *stamp_text(int major, int minor)
{
    char text[48];
    // Tested before the sign, as both values would otherwise pass as ordinary numbers. The other
    // cases: 3 and 5 give "3.5", -3 and 5 give "3.5+", and a major of 0 gives null whatever the
    // minor is.
    if (major == 9999 || major == -9999)
        std::snprintf(text, sizeof text, "???");
    else if (major < 0)
        std::snprintf(text, sizeof text, "%d.%d+", -major, minor);
    else if (major > 0)
        std::snprintf(text, sizeof text, "%d.%d", major, minor);
    else
        return nullptr;
    return vyr_strdup(text);
}

/* The dependency name of an exchange record: "old!new" after a rename.
** 1 with the name and the object type, 0 when a name does not convert. */
int dep_model_name(const pmeta_info_dep *dep, wchar16 *out, int *type)
{
    wchar16 current[kNameBuf];
    int current_type = -2;
    // The current name must convert in either case, as it is the whole result without a rename and
    // the part after "!" with one.
    if (!pom_vyrobj_to_wlongname(&dep->obj, current, &current_type))
        return 0;
    *type = current_type;
    out[0] = 0;
    if (dep->old_obj.name) {
        wchar16 old[kNameBuf];
        int old_type = -2;
        if (!pom_vyrobj_to_wlongname(&dep->old_obj, old, &old_type))
            return 0;
        *type = old_type;
        // The sum counts the "!" and must stay below the field size to leave room for the
        // terminator: an old name of 5 units and a new one of 3 make 9 and need a field of at
        // least 10. On failure out is an empty string, but *type is already set to the old name's
        // type.
        if (vyr_wstrlen(old) + 1 + vyr_wstrlen(current) >= PDEP_NAME_SIZE)
            return 0;
        vyr_wstrcpy(out, old);
        vyr_wstrcat(out, u"!");
    } else if (vyr_wstrlen(current) >= PDEP_NAME_SIZE) {
        return 0;
    }
    vyr_wstrcat(out, current);
    return 1;
}

/* Replaces p's dependency records by those of deps and passes each rename
** to p's dependency database and names. */
void import_deps(P_object *p, pmeta_info_dep *const *deps)
{
    // The new records are built completely before the old ones are exchanged, so p keeps its
    // former dependencies until the swap. When no entry is usable, records stays null and p ends
    // up with no dependencies.
    p_depend **records = nullptr;
    for (int i = 0; i < xar_count(&deps); i++) {
        const pmeta_info_dep *dep = deps[i];
        wchar16 name[PDEP_NAME_SIZE];
        int type = -2;
        if (!dep || !dep_model_name(dep, name, &type))
            continue;
        auto *record = static_cast<p_depend *>(getmem(sizeof(p_depend)));
        vyr_wstrcpy(record->model_name, name);
        record->model_type = type;
        record->revnum = dep->revnum;
        record->bom_count = dep->bom_count;
        record->dep_type = dep->dep_type;
        record->stamp.number = dep->major_vers;
        record->stamp.version = dep->minor_vers;
        append(&records, record);
    }
    // The array of new records passes to p, and the former array comes back to be freed here.
    p_depend **old = pobj_put_dependencies(p, records);
    free_depend_array(&old);
    // The state bit is cleared even when the imported list is empty, so an empty list also counts
    // as the object's own.
    p_obj_state_clear(p, POBJ_STATE_NO_OWN_DEPS);
    // Renames are passed on in a second pass, after the new records are in place. Entries without
    // an old name have nothing to pass on.
    for (int i = 0; i < xar_count(&deps); i++) {
        const pmeta_info_dep *dep = deps[i];
        if (!dep || !dep->old_obj.name)
            continue;
        wchar16 old_long[kNameBuf], new_long[kNameBuf];
        int old_type = -2, new_type = -2;
        if (!pom_vyrobj_to_wlongname(&dep->old_obj, old_long, &old_type) ||
            !pom_vyrobj_to_wlongname(&dep->obj, new_long, &new_type))
            continue;
        // The dependency database is optional, but the new name is recorded in p with or without
        // it.
        if (p->dep_db)
            pmeta_replace_object_in_dep_db(p->dep_db, &dep->old_obj, &dep->obj);
        append_new_name_in_p_obj(p, old_type, old_long, new_long);
    }
}

// Gives p its own copies, so the information record keeps its parameters and can be freed or
// imported again. The state bit is cleared even for an empty list.
void import_params(P_object *p, pobj_param *const *params)
{
    pobj_param **old = pobj_put_user_symbols(p, copy_params(params));
    free_params(&old);
    p_obj_state_clear(p, POBJ_STATE_NO_OWN_PARAMS);
}

/* A narrow revision text widened into a field of 32 units; a longer text
** is dropped. */
void widen_rev_text(const char *text, wchar16 *out)
{
    out[0] = 0;
    if (!text)
        return;
    wchar16 *wide = vyr_str_to_new_wstr(text);
    // The limit of 31 units leaves one for the terminator in a field of 32: a text of 31 units is
    // copied, one of 32 is not. The null test must come first, because the length is taken from
    // the converted text.
    if (wide && vyr_wstrlen(wide) <= kRevTextMax)
        vyr_wstrcpy(out, wide);
    else
        err_fatal("STRTOWS_X", "OVERFLOW.");
    rlsmem(wide);
}

} // namespace

/* ---- object names ---- */

int pom_model_name_to_vyrobj(const wchar16 *model_name, int type, vyrobj *out)
{
    if (!out)
        return 0;
    *out = {};
    if (!model_name)
        return 0;
    const char *ext = obj_type_get_ext(type);
    wchar16 inst[kNameBuf], gen[kNameBuf];
    // An empty generic part is refused along with a parse failure, since the generic's name is
    // what out->name is built from. out was emptied above, so it holds no names on this path.
    if (generic_parse_filename_buffer(model_name, nullptr, inst, gen, nullptr, nullptr) != 0 || !gen[0]) {
        char *text = narrow(model_name);
        dbg_info("pom_model_name_to_vyrobj", "Bad name %s", text ? text : "");
        rlsmem(text);
        return 0;
    }
    // "%ws%c%s": the name, a point and the type's extension.
    auto file_name = [ext](const wchar16 *name) {
        // The 16 units beyond the name buffer are for the point, the extension and the terminator.
        wchar16 file[kNameBuf + 16];
        vyr_wstrcpy(file, name);
        if (ext && *ext) {
            vyr_wstrcat(file, u".");
            vyr_wstrcat_str(file, ext);
        }
        return narrow(file);
    };
    // For "A<B>" with the extension x, name becomes "B.x" and inst_name "A.x". A plain "B" gives
    // "B.x" and leaves inst_name null, as does an instance part equal to the generic. The caller
    // owns both strings and releases them with vyrobj_free.
    out->name = file_name(gen);
    if (inst[0] && vyr_wstrcmp(inst, gen) != 0)
        out->inst_name = file_name(inst);
    return 1;
}

// Both outputs are optional and the type is also the return value. A null or unparsable name gives
// type -2. The name buffer must hold MDL_NAME_BUF units, as the copy is not bounded by a size.
int pmeta_name_to_type(const wchar16 *file_name, wchar16 *name, int *type)
{
    wchar16 base[kNameBuf] = {}, ext[kNameBuf] = {};
    int t = -2;
    if (file_name && parse_filename_buffer(file_name, nullptr, base, ext, nullptr) == 0)
        t = obj_type_from_wext(ext);
    if (name)
        vyr_wstrcpy(name, base);
    if (type)
        *type = t;
    return t;
}

int pmeta_name_to_vyrobj(const wchar16 *file_name, vyrobj *out)
{
    if (!out)
        return 0;
    *out = {};
    wchar16 name[kNameBuf];
    const int type = pmeta_name_to_type(file_name, name, nullptr);
    // A type of 0 or below counts as unknown and gives 0 with an empty out, before the name itself
    // is looked at.
    return type > 0 ? pom_model_name_to_vyrobj(name, type, out) : 0;
}

// Does not free or clear the target: names the source lacks keep their old value in the target,
// and names it has overwrite the pointer. The target must therefore be empty on entry.
int vyrobj_copy(const vyrobj *source, vyrobj *target)
{
    if (!source || !target)
        return 0;
    if (source->name)
        target->name = vyr_strdup(source->name);
    if (source->inst_name)
        target->inst_name = vyr_strdup(source->inst_name);
    return 1;
}

// Frees the two names but not the vyrobj itself, which is often a member of a larger record. It is
// left empty and can be filled again.
void vyrobj_free(vyrobj *object)
{
    if (!object)
        return;
    rlsmem(const_cast<char *>(object->name));
    rlsmem(const_cast<char *>(object->inst_name));
    *object = {};
}

// Orders by name first and by inst_name on a tie, as strcmp does, with case counting. A null
// string sorts before a set one, so a generic comes before its instances. Null arguments are
// reported and give 0, the same value as equality.
int vyrobj_compare(const vyrobj *a, const vyrobj *b)
{
    if (!a || !b) {
        dbg_err_crash("vyrobj_compare", "bad args");
        return 0;
    }
    auto cmp = [](const char *x, const char *y) {
        if (!x || !y)
            return (x ? 1 : 0) - (y ? 1 : 0);
        return std::strcmp(x, y);
    };
    const int r = cmp(a->name, b->name);
    return r ? r : cmp(a->inst_name, b->inst_name);
}

int model_to_vyr_mdl(const wchar16 *file_name, void *arg1, void *arg2)
{
    static model_to_vyr_fn host = nullptr;
    static bool looked_up = false;
    // The binding is looked up once per process. If it is not bound at the first call, host stays
    // null and later calls return 0 even when it is bound afterwards.
    if (!looked_up) {
        looked_up = true;
        if (vyr_is_bound("ModelToVyrMdl"))
            host = reinterpret_cast<model_to_vyr_fn>(vyr_call("ModelToVyrMdl"));
    }
    int type = -2;
    wchar16 name[kNameBuf];
    pmeta_name_to_type(file_name, name, &type);
    const int list = get_list_name_by_type(type);
    if (list < 0)
        return 0;
    void *model = get_name_list_ptr_by_name(list, name);
    if (!model || !host)
        return 0;
    // The bound function answers 0 for success, which is turned into the 1 used here.
    return host(model, arg1, arg2) == 0 ? 1 : 0;
}

/* ---- model information records ---- */

int pmeta_model_info_new(pmeta_model_info **out)
{
    if (!out)
        return 0;
    *out = static_cast<pmeta_model_info *>(getmem(sizeof(pmeta_model_info)));
    return *out ? 1 : 0;
}

pmeta_model_info *pmeta_model_info_dup(const pmeta_model_info *source)
{
    pmeta_model_info *info = nullptr;
    if (!source || !pmeta_model_info_new(&info))
        return nullptr;
    pmeta_model_info_copy(source, info);
    return info;
}

// Deep copy: strings and arrays are duplicated, so either record can be freed first. The target is
// cleared before it is filled and so must be zeroed or hold a valid record. Copying a record onto
// itself is refused because that clearing would destroy the source.
int pmeta_model_info_copy(const pmeta_model_info *source, pmeta_model_info *target)
{
    if (!source || !target || source == target)
        return 0;
    pmeta_model_info_clear(target);
    vyrobj_copy(&source->obj, &target->obj);
    target->scope_kind = source->scope_kind;
    target->scope_location_part = dup(source->scope_location_part);
    target->scope_name_part = dup(source->scope_name_part);
    target->major_vers = source->major_vers;
    target->minor_vers = source->minor_vers;
    target->revnum_std = source->revnum_std;
    target->changed_flags = source->changed_flags;
    target->rel_level = dup(source->rel_level);
    target->rev_string = dup(source->rev_string);
    target->deps = copy_deps(source->deps);
    target->usr_rev = copy_usr_revs(source->usr_rev);
    target->params = copy_params(source->params);
    target->sysparams = copy_params(source->sysparams);
    for (int i = 0; i < xar_count(&source->instances); i++) {
        const pmeta_info_inst *from = source->instances[i];
        if (!from)
            continue;
        auto *inst = static_cast<pmeta_info_inst *>(getmem(sizeof(pmeta_info_inst)));
        inst->name = dup(from->name);
        inst->old_name = dup(from->old_name);
        inst->deps = copy_deps(from->deps);
        inst->params = copy_params(from->params);
        append(&target->instances, inst);
    }
    return 1;
}

// Elements are freed before their arrays, and the final memset leaves the record as new, so it can
// be cleared again or refilled. The record's own memory stays; pmeta_model_info_free releases that
// too.
void pmeta_model_info_clear(pmeta_model_info *info)
{
    if (!info)
        return;
    vyrobj_free(&info->obj);
    md_release(info->scope_location_part);
    md_release(info->scope_name_part);
    md_release(info->rel_level);
    md_release(info->rev_string);
    free_deps(&info->deps);
    for (int i = 0; i < xar_count(&info->usr_rev); i++)
        rlsmem(info->usr_rev[i]);
    if (info->usr_rev)
        xar_free(&info->usr_rev);
    free_params(&info->params);
    free_params(&info->sysparams);
    for (int i = 0; i < xar_count(&info->instances); i++)
        free_inst(info->instances[i]);
    if (info->instances)
        xar_free(&info->instances);
    std::memset(static_cast<void *>(info), 0, sizeof *info);
}

void pmeta_model_info_free(pmeta_model_info **info)
{
    if (!info || !*info)
        return;
    pmeta_model_info_clear(*info);
    rlsmem(*info);
    *info = nullptr;
}

// User parameters come first and must match both name and member_id; system parameters are tried
// next by name alone. Names compare without regard to case. *out is borrowed from the record and
// becomes invalid when the record is cleared; it is null when nothing matches.
int pmeta_model_info_find_param(const pmeta_model_info *info, const wchar16 *name, int member_id, pobj_param **out)
{
    if (out)
        *out = nullptr;
    if (!info || !name)
        return 0;
    pobj_param *found = nullptr;
    for (int i = 0; !found && i < xar_count(&info->params); i++) {
        pobj_param *p = info->params[i];
        if (p && p->id == member_id && vyr_wstrcasecmp(p->name, name) == 0)
            found = p;
    }
    for (int i = 0; !found && i < xar_count(&info->sysparams); i++) {
        pobj_param *p = info->sysparams[i];
        if (p && vyr_wstrcasecmp(p->name, name) == 0)
            found = p;
    }
    if (out)
        *out = found;
    return found ? 1 : 0;
}

/* ---- conversions ---- */

pmeta_model_info *pmeta_model_info_from_model(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return nullptr;
    // A model may have no P_object, or one with a ref_count of 0. The record is still made then,
    // with stamp, scope, revision texts and system parameters but without the parts read below
    // from p. obj is not filled in either case.
    P_object *p = pmeta_get_p_obj(m);
    pmeta_model_info *info = nullptr;
    if (!pmeta_model_info_new(&info))
        return nullptr;

    pmeta_vers_pair pair{};
    const wchar16 *scope = nullptr;
    pmeta_get_stamp(m, &pair, &scope);
    info->major_vers = pair.major;
    info->minor_vers = pair.minor;
    wchar16 name_part[PMETA_SCOPE_SIZE] = {}, location_part[PMETA_SCOPE_SIZE] = {};
    info->scope_kind = parse_scope_location(scope ? scope : u"", name_part, location_part);
    info->scope_name_part = narrow(name_part);
    info->scope_location_part = narrow(location_part);

    const wchar16 *rev_string = nullptr, *rel_level = nullptr;
    pmeta_get_rev_strings(m, &rev_string, &rel_level);
    // Without a revision text the stamp stands in: major 3 and minor 5 give "3.5". An import of
    // this record then writes that text to the model as its revision text.
    info->rev_string = rev_string && *rev_string ? narrow(rev_string) : stamp_text(pair.major, pair.minor);
    info->rel_level = narrow_if_set(rel_level);

    if (p && p->ref_count > 0) {
        info->revnum_std = p->revnum_std;
        info->changed_flags = p->changed_flags;
        info->params = copy_params(p->user_symbols);
        info->deps = export_deps(p);
        // The P_object keeps its user revisions by value in one array, while the record holds
        // pointers, so each one gets its own allocation.
        for (int i = 0; i < xar_count(&p->usr_rev); i++) {
            auto *rev = static_cast<pobj_usr_rev *>(getmem(sizeof(pobj_usr_rev)));
            *rev = p->usr_rev[i];
            append(&info->usr_rev, rev);
        }
        for (int i = 0; i < xar_count(&p->a_inst_obj); i++) {
            P_object *instance = p->a_inst_obj[i];
            // Hidden instances are not exported. Importing such a record without keep_hidden
            // therefore removes them from the model.
            if (!instance || instance->inst_hidden != 0)
                continue;
            auto *inst = static_cast<pmeta_info_inst *>(getmem(sizeof(pmeta_info_inst)));
            inst->name = narrow(instance->name ? instance->name : u"");
            inst->deps = export_deps(instance);
            inst->params = copy_params(instance->user_symbols);
            append(&info->instances, inst);
        }
    }
    info->sysparams = export_sysparams(m, p);
    return info;
}

pmeta_model_info *pmeta_file_model_info(const wchar16 *file_name)
{
    void *record = nullptr;
    if (!file_name || !pmeta_load_model(file_name, &record))
        return nullptr;
    pmeta_model_info *info = pmeta_model_info_from_model(record);
    // The loaded model can go before the result is returned, because the information record was
    // built from copies.
    pmeta_model_release(&record);
    return info;
}

/* The lookup may load the model, so it runs before the arguments are judged. */
int pmeta_model_info_by_name(const wchar16 *name, int type, pmeta_model_info **out, int load)
{
    // The handle is borrowed from the list or ghost that keeps it and so is not released here.
    // Results are 0 for success, 4 when no model or no record is obtained, and 99 for a null name
    // or out, in which case *out is not written.
    void *model = pmeta_find_model(name, type, -1, load, 1);
    if (!name || !out)
        return 99;
    *out = nullptr;
    if (!model)
        return 4;
    *out = pmeta_model_info_from_model(model);
    return *out ? 0 : 4;
}

int pmeta_model_info_by_name_load(const wchar16 *name, int type, pmeta_model_info **out)
{
    return pmeta_model_info_by_name(name, type, out, 1);
}

int pmeta_model_info_by_name_noload(const wchar16 *name, int type, pmeta_model_info **out)
{
    return pmeta_model_info_by_name(name, type, out, 0);
}

// Needs a P_object in use and changes nothing without one. It does not write revnum_std,
// changed_flags or the system parameters; pmeta_set_model_info_ver sets the first two. An entry
// that cannot be converted is skipped and the result is still 1, so 1 does not mean that each
// entry arrived.
int pmeta_model_info_to_model(const pmeta_model_info *info, int with_params, int keep_hidden, void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!info || !m)
        return 0;
    P_object *p = pmeta_get_p_obj(m);
    if (!p || p->ref_count <= 0)
        return 0;

    // Step 1: the stamp and the scope text.
    const pmeta_vers_pair pair{info->major_vers, info->minor_vers};
    wchar16 scope[PMETA_SCOPE_SIZE] = {};
    {
        // Four bytes for each wide unit allow for characters that take several bytes in narrow
        // form. Location "L" and name "N" give "L:N"; with both null the text is ":".
        char text[PMETA_SCOPE_SIZE * 4];
        std::snprintf(text, sizeof text, "%s%c%s", info->scope_location_part ? info->scope_location_part : "", ':',
                      info->scope_name_part ? info->scope_name_part : "");
        wchar16 *wide = vyr_str_to_new_wstr(text);
        if (wide && vyr_wstrlen(wide) < PMETA_SCOPE_SIZE)
            vyr_wstrcpy(scope, wide);
        else
            err_fatal("STRTOWS_X", "OVERFLOW.");
        rlsmem(wide);
    }
    pmeta_set_stamp(&pair, scope, m);

    // Steps 2-4: dependencies with their renames, user revisions, parameters.
    import_deps(p, info->deps);
    if (p->usr_rev)
        xar_free(&p->usr_rev);
    p->usr_rev = nullptr;
    // Here the array holds the structures themselves, so the element size is that of the structure
    // and the record's pointer is passed directly. The values are copied and the record keeps its
    // own.
    for (int i = 0; i < xar_count(&info->usr_rev); i++)
        if (info->usr_rev[i])
            xar_alloc_or_append(&p->usr_rev, 1, sizeof(pobj_usr_rev), kGrowth, info->usr_rev[i]);
    if (with_params)
        import_params(p, info->params);

    // Step 5: the old name.
    wchar16 long_name[kNameBuf];
    int type = -2;
    // A record made by pmeta_model_info_from_model has an empty obj and takes the null branch.
    // pom_vyrobj_to_wlongname fills long_name and must succeed before it is used.
    if (info->obj.name && pom_vyrobj_to_wlongname(&info->obj, long_name, &type))
        set_p_object_old_name(p, long_name);
    else
        set_p_object_old_name(p, nullptr);

    // Step 6: the revision texts.
    wchar16 rev_string[PMETA_REV_TEXT_SIZE], rel_level[PMETA_REV_TEXT_SIZE];
    widen_rev_text(info->rev_string, rev_string);
    widen_rev_text(info->rel_level, rel_level);
    pmeta_set_rev_strings(rev_string, rel_level, m);

    // Step 7: the instances; hidden ones stay on request. The array keeps
    // its sort order, so imported instances take their sorted places.
    for (int i = xar_count(&p->a_inst_obj) - 1; i >= 0; i--) {
        P_object *instance = p->a_inst_obj[i];
        if (keep_hidden && instance && instance->inst_hidden)
            continue;
        xar_remove(&p->a_inst_obj, i, 1);
        free_p_obj(instance);
    }
    for (int i = 0; i < xar_count(&info->instances); i++) {
        const pmeta_info_inst *from = info->instances[i];
        if (!from || !from->name)
            continue;
        wchar16 *name = vyr_str_to_new_wstr(from->name);
        wchar16 *old_name = from->old_name ? vyr_str_to_new_wstr(from->old_name) : nullptr;
        // The two wide names are temporary and are released right after the call, whether or not
        // an instance was added.
        P_object *instance = p_obj_add_instance_by_name(p, name, old_name);
        rlsmem(name);
        rlsmem(old_name);
        if (!instance)
            continue;
        // An instance gets the same treatment as its parent, so a record without dependencies
        // leaves it with an empty list of its own.
        import_deps(instance, from->deps);
        if (with_params)
            import_params(instance, from->params);
    }
    return 1;
}

// Replaces parameters as well and drops hidden instances; the two variants below leave the model's
// own parameters alone, and the last one also keeps hidden instances.
int pmeta_set_model_info(const pmeta_model_info *info, void *handle)
{
    return pmeta_model_info_to_model(info, 1, 0, handle);
}
int pmeta_set_model_info_no_params(const pmeta_model_info *info, void *handle)
{
    return pmeta_model_info_to_model(info, 0, 0, handle);
}
int pmeta_set_model_info_keep_hidden(const pmeta_model_info *info, void *handle)
{
    return pmeta_model_info_to_model(info, 0, 1, handle);
}

// Completes an import with the two values that pmeta_model_info_to_model leaves out. A null info,
// a handle without a P_object or a ref_count of 0 gives 0 with nothing changed.
int pmeta_set_model_info_ver(const pmeta_model_info *info, void *handle)
{
    P_object *p = info ? pmeta_get_p_obj(handle) : nullptr;
    if (!p || p->ref_count <= 0)
        return 0;
    p->revnum_std = info->revnum_std;
    p->changed_flags = info->changed_flags;
    return 1;
}
