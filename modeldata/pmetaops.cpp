/*
** Operations of the model record that forward to its P_object. None of
** them makes the P_object: without one, an operation gives the neutral
** answer its caller expects.
*/
#include <cstring>

#include "basictk/rtlcore/xar.h"
#include "modeldata/modelname.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "modeldata/uobjid.h"

namespace {

// Works for either handle form, because the handle is resolved anew on each call. The result is
// borrowed: no reference is added, so it must not be freed here. Null covers both a handle with no
// record and a record with no P_object, and the operations below answer the same for both.
P_object *held(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    return m ? m->p_obj : nullptr;
}

} // namespace

int pmeta_get_deps(void *handle, pobj_dep_info **out)
{
    // Cleared before the lookup, since the 0 returned without a P_object does not tell the caller
    // that nothing was stored.
    if (out)
        *out = nullptr;
    P_object *p = held(handle);
    return p ? p_obj_get_deps(p, out) : 0;
}

int pmeta_get_dependencies(void *handle, p_depend ***out)
{
    if (out)
        *out = nullptr;
    P_object *p = held(handle);
    // Unlike the getters that answer 0, a missing P_object gives -1 here.
    return p ? pobj_get_dependencies(p, out) : -1;
}

int pmeta_get_params(void *handle, pobj_host_param **out)
{
    if (out)
        *out = nullptr;
    P_object *p = held(handle);
    return p ? p_obj_get_params(p, out) : 0;
}

int pmeta_reset_params(void *handle, int growth)
{
    P_object *p = held(handle);
    return p ? p_obj_reset_params(p, growth) : 0;
}

int pmeta_add_param(void *handle, pobj_param *param)
{
    P_object *p = held(handle);
    return p ? p_obj_add_param(p, param) : 0;
}

int pmeta_get_user_symbols(void *handle, pobj_param ***out)
{
    if (out)
        *out = nullptr;
    P_object *p = held(handle);
    return p ? pobj_get_user_symbols(p, out) : 0;
}

int pmeta_set_changed_flag(void *handle, int32_t bits)
{
    P_object *p = held(handle);
    return p ? pobj_set_changed_flag(p, bits) : 0;
}

int pmeta_unset_changed_flag(void *handle, int32_t bits)
{
    P_object *p = held(handle);
    return p ? pobj_unset_changed_flag(p, bits) : 0;
}

int pmeta_chk_changed_flag(void *handle, int32_t bits)
{
    P_object *p = held(handle);
    return p && pobj_chk_changed_flag(p, bits) ? 1 : 0;
}

int pmeta_get_flag(void *handle)
{
    P_object *p = held(handle);
    return p && p_obj_get_flag(p) ? 1 : 0;
}

int pmeta_is_modified(void *handle, const wchar16 *inst_name)
{
    P_object *p = held(handle);
    if (!p)
        return 0;
    // An empty name counts as no name, so the question is then about the P_object of the record
    // itself.
    if (inst_name && *inst_name) {
        p = find_name_in_p_obj(p, inst_name);
        // -1 is also non-zero, so a caller that only tests for truth would take an absent instance
        // for a modified one.
        if (!p)
            return -1;
    }
    return p_obj_needs_store(p);
}

int pmeta_traverse_instances(void *handle, pobj_traverse_fn fn, void *user_data)
{
    P_object *p = held(handle);
    return p && pobj_traverse_instances(p, fn, user_data) ? 1 : 0;
}

int pmeta_get_revnum(void *handle)
{
    P_object *p = held(handle);
    return p ? get_p_obj_revnum(p) : -1;
}

int pmeta_get_wsp_version(void *handle, int *out)
{
    P_object *p = held(handle);
    // Without a P_object, out is left unwritten and the result is 0, so the caller sets its
    // variable beforehand.
    return p ? get_p_obj_wsp_version(p, out) : 0;
}

/* The instances were read with their generic: they share its version. */
int pmeta_set_wsp_version(void *handle, int version)
{
    P_object *p = held(handle);
    return p ? set_p_obj_wsp_version(p, version, 1) : 0;
}

int pmeta_remove_dup_instances(void *handle)
{
    P_object *p = held(handle);
    return p ? p_obj_remove_duplicate_instances(p) : 0;
}

int pmeta_rename_model(wchar16 *name, int type, void *handle, int flags)
{
    P_object *p = held(handle);
    return p ? repl_model_name_from_p_obj(name, type, p, flags) : MDL_REPL_BAD_ARG;
}

int pmeta_replace_names(void *handle)
{
    P_object *p = held(handle);
    return p ? replace_names_in_p_obj(p) : 0;
}

// Any result other than 1, negative ones included, becomes 0.
int pmeta_replace_names_ex(void *handle) { return pmeta_replace_names(handle) == 1 ? 1 : 0; }

// The id stays the P_object's own; pmeta_drop_p_obj_uobj_id frees it, after which a pointer
// obtained here is dangling.
pobj_uobj_id *pmeta_get_p_obj_ver_key(void *handle)
{
    P_object *p = held(handle);
    return p ? p->uobj_id : nullptr;
}

int pmeta_drop_p_obj_uobj_id(void *handle)
{
    P_object *p = held(handle);
    if (p && p->uobj_id) {
        free_uobj_id(p->uobj_id);
        // Reset so that a second drop finds nothing to free. The P_object may be shared, and its
        // other holders lose the id too.
        p->uobj_id = nullptr;
    }
    return 0;
}

/* The consistency test alone also holds when no dependency lists members. */
int pmeta_deps_have_components(void *handle)
{
    P_object *p = held(handle);
    if (!p)
        return 0;
    bool any = false;
    // Null entries are skipped and the first non-empty member list ends the loop: with member
    // counts 0, 0, 3, 5 it stops after index 2.
    for (int i = 0, n = xar_count(&p->depend); i < n && !any; i++)
        any = p->depend[i] && xar_count(&p->depend[i]->comp_ids) > 0;
    return any && p_obj_comp_ids_consistent(p) ? 1 : 0;
}

// -1 means no P_object, which keeps it apart from 0 for an empty list; the two counts below follow
// the same rule.
int p_obj_get_dep_count(P_object *p) { return p ? xar_count(&p->depend) : -1; }

int p_obj_get_param_count(P_object *p) { return p ? xar_count(&p->user_symbols) : -1; }

int p_obj_get_inst_count(P_object *p) { return p ? xar_count(&p->a_inst_obj) : -1; }
