/*
** The dependency database over the session's models: finding a model's
** database (an instance's is its top generic's), adding and reading
** dependencies by model pointer, and binding entries to loaded models.
**
** A model pointer is the session's model object {id, type, ...}; its
** database lives in the P_object of the model record that its name-list
** item carries.
*/
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfafname.h"
#include "modeldata/depdb.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobject.h"

namespace {

// The pointer is read as an array of 32-bit words, id first and type second, with no null test.
// These helpers need a non-null model, so the entry points check before calling them.
int id_of(const void *model) { return static_cast<const int32_t *>(model)[0]; }
int type_of(const void *model) { return static_cast<const int32_t *>(model)[1]; }
int list_of(const void *model) { return get_list_name_by_type(type_of(model)); }
const wchar16 *name_of(const void *model) { return get_name_list_name(list_of(model), id_of(model)); }
const wchar16 *generic_of(const void *model)
{
    // An empty generic name is turned into null, so callers can tell an instance by testing the
    // pointer alone, as pmeta_visit_model_in_db does when it compares "has a generic" on both
    // sides.
    const wchar16 *g = get_name_list_generic(list_of(model), id_of(model));
    return g && g[0] ? g : nullptr;
}

using top_generic_fn = void *(*)(void *model);
top_generic_fn top_generic_hook()
{
    // Looked up once, on the first call, and kept. If the name is not bound at that moment, null
    // is kept too, and from then on every model is treated as having no generic.
    static const top_generic_fn hook = vyr_is_bound("get_top_generic_model_ptr")
                                           ? reinterpret_cast<top_generic_fn>(vyr_call("get_top_generic_model_ptr"))
                                           : nullptr;
    return hook;
}

/* The P_object of item (list, id): made when the record has none; null
** without a record. */
P_object *p_obj_of_item(int list, int id)
{
    void *meta = nullptr;
    if (!get_name_list_userdata(list, id, &meta) || !meta)
        return nullptr;
    // The handle passed on here is the name-list item's user data, not the session model object.
    return pmeta_get_p_obj(meta);
}

// The P_object is handed back even when it holds no database. Only create makes an empty database,
// and only where none exists; if that allocation fails the result is null.
pmeta_dep_data *db_of_item(int list, int id, P_object **p_obj, bool create)
{
    P_object *p = p_obj_of_item(list, id);
    if (p_obj)
        *p_obj = p;
    if (!p)
        return nullptr;
    if (!p->dep_db && create)
        p->dep_db = pmeta_alloc_dep_data(nullptr);
    return p->dep_db;
}

// Ids are held by callers while records come and go, so an id in range may still point at a null
// slot. The range test has to come before the slot is read.
bool valid_dep(const pmeta_dep_data *db, int id)
{
    return db && id >= 0 && id < xar_count(&db->dep_db) && db->dep_db[id];
}

} // namespace

// The model's own database wins; an instance without one falls back to that of its generic. In
// that case *p_obj is still the instance's own P_object, so the returned database need not belong
// to it.
pmeta_dep_data *pmeta_get_db_from_mdl(void *model, P_object **p_obj, int create)
{
    if (p_obj)
        *p_obj = nullptr;
    if (!model)
        return nullptr;
    const top_generic_fn hook = top_generic_hook();
    const int list = list_of(model);
    void *top = (type_of(model) == 1 || type_of(model) == 2) && hook ? hook(model) : nullptr;
    // A generic's hook may return the model itself, which does not count as an instance. Neither
    // does a model of another type or one for which the hook gives null.
    const bool instance = top && id_of(top) != id_of(model);
    // Creation is refused for an instance, because a new empty database here would hide the
    // generic's records from every later lookup.
    pmeta_dep_data *db = db_of_item(list, id_of(model), p_obj, create && !instance);
    int steps = 0;
    /* A chain of hooks that never reaches a generic ends after one pass
    ** over the list's items. */
    for (int limit = get_name_list_count(list) + 1; !db && instance && top && limit > 0; limit--) {
        steps++;
        db = db_of_item(list, id_of(top), nullptr, false);
        void *next = hook(top);
        if (!next || id_of(next) == id_of(top))
            break;
        top = next;
    }
    // More than one step means the hook's first answer had no database and named yet another model
    // as its top, so it was not a top generic itself.
    if (steps > 1)
        dbg_order_debug("pmeta_get_db_from_mdl", "get_top_generic_model_ptr returns instance !!!");
    return db;
}

pmeta_dep_data *pmeta_find_db(void *model, P_object **p_obj) { return pmeta_get_db_from_mdl(model, p_obj, 0); }

int pmeta_ensure_dep_data(void *model)
{
    if (!model)
        return 0;
    P_object *p = p_obj_of_item(list_of(model), id_of(model));
    // For an instance pmeta_find_db finds the generic's database, so the instance gets a deep copy
    // that can then change independently. For other models it finds nothing here and an empty
    // database is made.
    if (p && !p->dep_db)
        p->dep_db = pmeta_alloc_dep_data(pmeta_find_db(model, nullptr));
    return 0;
}

// Undoes pmeta_ensure_dep_data for an instance, whose lookups then reach the generic's database
// again. Other models are refused, since their database may be the one their instances read.
// Returns 1 only when something was freed.
int pmeta_drop_inst_dep_data(void *model)
{
    P_object *p = model ? p_obj_of_item(list_of(model), id_of(model)) : nullptr;
    if (!p || !is_instance_p_obj(p) || !p->dep_db)
        return 0;
    pmeta_free_dep_data(&p->dep_db);
    return 1;
}

int pmeta_add_model_by_ptr(const wchar16 *owner_name, int owner_type, pmeta_model_entry ***model_db, void *target,
                           int *index)
{
    if (!target) {
        if (index)
            *index = -1;
        return 0;
    }
    return pmeta_add_model_rec(owner_name, owner_type, model_db, name_of(target), generic_of(target), type_of(target),
                               index);
}

// With no database the answer is -1, whereas pmeta_dep_get_next answers -2, so a loop over either
// should stop on any negative value.
int pmeta_dep_mdl_get_next(void *model, int model_id)
{
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    return db ? pmeta_model_rec_next(db, model_id) : -1;
}

int pmeta_dep_get_mdl_data(void *model, int model_id, void **out_model, const wchar16 **name, const wchar16 **generic,
                           int *type)
{
    // The outputs are cleared first, so a failed call leaves null pointers and type -1 instead of
    // old values.
    if (out_model)
        *out_model = nullptr;
    if (name)
        *name = nullptr;
    if (generic)
        *generic = nullptr;
    if (type)
        *type = -1;
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    void *bound = nullptr;
    const pmeta_model_entry *e = nullptr;
    if (model_id == DEPDB_OWNER_ID) {
        bound = model;
    } else {
        if (!db || model_id < 0 || model_id >= xar_count(&db->model_db) || !db->model_db[model_id]) {
            dbg_order_debug("pmeta_dep_get_mdl_data", "invalid model ID %d.", model_id);
            return 0;
        }
        e = db->model_db[model_id];
        bound = e->run_time_ptr;
    }
    // Null here together with a return of 1 means the entry is known but its model is not loaded.
    if (out_model)
        *out_model = bound;
    if (type)
        *type = bound ? type_of(bound) : e->model_t_type;
    // The strings are borrowed. An unbound entry's names are freed by bind_entry when its model
    // loads, so a caller must not keep them across a load.
    if (name)
        *name = bound ? name_of(bound) : e->model_name;
    if (generic)
        *generic = bound ? generic_of(bound) : e->generic_name;
    return 1;
}

// Returns the id of the new record, or of the identical one already there, and -1 on failure. For
// an instance without its own database the record goes into the generic's, where its other
// instances see it too.
int pmeta_add_dep(void *owner, void *target, int dep_type, pmeta_obj_pair *pair)
{
    pmeta_dep_data *db = pmeta_get_db_from_mdl(owner, nullptr, 1);
    if (!db || !target)
        return -1;
    int model_id = -1;
    // The owner's name and type go along so that a target naming the owner itself yields -3
    // instead of an entry.
    pmeta_add_model_by_ptr(name_of(owner), type_of(owner), &db->model_db, target, &model_id);
    pmeta_obj_pair local = {-1, -1};
    pmeta_obj_pair *p = pair ? pair : &local;
    // A pair of this type receives the record's own id from pmeta_add_dep_rec, so whatever the
    // caller left in obj_id is cleared first.
    if (p->obj_type == DEPDB_OBJ_TYPE_SELF)
        p->obj_id = -1;
    int id = -1;
    pmeta_add_dep_rec(db, model_id, dep_type, p, &id);
    return id;
}

int pmeta_add_converted_dep(void *model, const wchar16 *file_name, int type, int dep_type, pmeta_obj_pair *pair,
                            int rename)
{
    P_object *p = nullptr;
    pmeta_dep_data *db = pmeta_get_db_from_mdl(model, &p, 1);
    if (!db || !file_name)
        return -1;
    wchar16 name[DEPDB_FILE_NAME_MAX + 1];
    name[0] = 0;
    // The buffer has room for 999 characters and the terminator, so a name of exactly 999 is still
    // copied.
    if (vyr_wstrlen(file_name) > DEPDB_FILE_NAME_MAX)
        err_fatal("WSTRCOPY_X", "OVERFLOW.");
    else
        vyr_wstrcpy(name, file_name);
    if (rename && p)
        repl_model_name_from_p_obj(name, type, p, 0);
    else
        strip_former_name_in_place(name);
    // Both outputs hold MDL_NAME_BUF units. A name that would not fit in one of them never reaches
    // the parser and is reported as unparsable.
    wchar16 inst[MDL_NAME_BUF], gen[MDL_NAME_BUF];
    const int code = vyr_wstrlen(name) < MDL_NAME_BUF
                         ? generic_parse_filename_buffer(name, nullptr, inst, gen, nullptr, nullptr)
                         : FNAME_UNPARSABLE;
    if (code != 0) {
        dbg_order_debug("pmeta_add_converted_dep", "generic_parse_filename returned code %d on '%ws'.", code, name);
        return -1;
    }
    int model_id = -1;
    // An empty inst means the file is not an instance, and gen is then the model's name. Parts "A"
    // and "B" give entry A with generic B; an empty part and "B" give entry B with no generic.
    pmeta_add_model_rec(name_of(model), type_of(model), &db->model_db, inst[0] ? inst : gen, inst[0] ? gen : nullptr,
                        type, &model_id);
    int id = -1;
    // A zero return with a valid id means the record already existed. This is only traced, and the
    // caller gets the existing id.
    if (!pmeta_add_dep_rec(db, model_id, dep_type, pair, &id) && id >= 0)
        dbg_order_debug("pmeta_add_converted_dep", "attempt to add an existing dependency.");
    return id;
}

int pmeta_add_converted_dep_renamed(void *model, const wchar16 *file_name, int type, int dep_type, pmeta_obj_pair *pair)
{
    return pmeta_add_converted_dep(model, file_name, type, dep_type, pair, 1);
}

int pmeta_add_converted_dep_plain(void *model, const wchar16 *file_name, int type, int dep_type, pmeta_obj_pair *pair)
{
    return pmeta_add_converted_dep(model, file_name, type, dep_type, pair, 0);
}

int pmeta_dep_remove(void *model, int dep_id)
{
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    return db ? pmeta_dep_rec_remove(db, dep_id) : 0;
}

int pmeta_dep_get_next(void *model, int dep_id)
{
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    return db ? pmeta_dep_rec_next(db, dep_id) : -2;
}

int pmeta_dep_get_first(void *model) { return pmeta_dep_get_next(model, -1); }

int pmeta_dep_get_data(void *model, int dep_id, int *model_id, int *dep_type, pmeta_obj_pair **pair)
{
    if (model_id)
        *model_id = -1;
    if (dep_type)
        *dep_type = -1;
    if (pair)
        *pair = nullptr;
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    if (!valid_dep(db, dep_id)) {
        dbg_order_debug("pmeta_dep_get_data", "invalid dep ID %d.", dep_id);
        return 0;
    }
    pmeta_dep_rec *r = db->dep_db[dep_id];
    if (model_id)
        *model_id = r->to_model_id;
    if (dep_type)
        *dep_type = r->dep_type;
    // The cast relies on obj_id and obj_type being adjacent in pmeta_dep_rec, in the same order as
    // in pmeta_obj_pair; moving either field breaks it. The pointer leads into the live record, so
    // writes change the database and it ends with the record.
    if (pair)
        *pair = reinterpret_cast<pmeta_obj_pair *>(&r->obj_id);
    return 1;
}

int pmeta_dep_get_all(void *model, int dep_id, int *model_id, void **out_model, const wchar16 **name,
                      const wchar16 **generic, int *type, int *dep_type, pmeta_obj_pair **pair)
{
    int mid = -1;
    if (!pmeta_dep_get_data(model, dep_id, &mid, dep_type, pair))
        return 0;
    if (model_id)
        *model_id = mid;
    // If the model lookup fails, the call returns 0 although model_id, dep_type and pair are
    // already filled in.
    return pmeta_dep_get_mdl_data(model, mid, out_model, name, generic, type);
}

int pmeta_change_dep_type(void *model, int dep_id, int dep_type)
{
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    if (!valid_dep(db, dep_id)) {
        dbg_order_debug("pmeta_change_dep_type", "wrong ID %d.", dep_id);
        return 0;
    }
    db->dep_db[dep_id]->dep_type = dep_type;
    return 1;
}

int pmeta_validate_deps(void *model, pmeta_dep_check_fn check, void *data)
{
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    if (!db || !check)
        return 0;
    // The count is read anew each round because a removal may trim the array. With five records
    // and number 4 rejected, the array shrinks to four, i becomes 5 and the loop ends without
    // reading past the end.
    for (int i = 0; i < xar_count(&db->dep_db) && db->dep_db[i]; i++) {
        pmeta_dep_rec *r = db->dep_db[i];
        if (check(model, reinterpret_cast<pmeta_obj_pair *>(&r->obj_id), data))
            continue;
        // Traced before the removal, since r must not be used after it.
        dbg_order_debug("pmeta_validate_deps", "uncleaned dep record %d points to obj id %d type %d.", i, r->obj_id,
                        r->obj_type);
        pmeta_dep_rec_remove(db, i);
    }
    return 1;
}

/* ---- binding to loaded models ---- */

void pmeta_refresh_model_rec(pmeta_model_entry *entry)
{
    if (!entry || !entry->run_time_ptr)
        return;
    void *model = entry->run_time_ptr;
    // Names are updated before the model record is looked up, so they are current even if the
    // function then returns early and keeps the old revisions.
    vyr_wstr_replace_alloc(&entry->model_name, name_of(model));
    vyr_wstr_replace_alloc(&entry->generic_name, generic_of(model));
    void *meta = nullptr;
    if (!get_name_list_userdata(list_of(model), id_of(model), &meta) || !meta)
        return;
    if (pmeta_model *record = pmeta_model_resolve(meta)) {
        entry->stamp.major_rev = record->stamp.number;
        entry->stamp.minor_rev = record->stamp.version;
    }
    const P_object *p = pmeta_get_p_obj(meta);
    entry->stamp.revnum_std = p ? p->revnum_std : -1;
}

int pmeta_visit_model_in_db(void *owner, pmeta_model_entry **model_db, void *target, pmeta_entry_visit_fn visitor)
{
    if (!target)
        return 0;
    const wchar16 *t_name = name_of(target), *t_generic = generic_of(target);
    int count = 0;
    for (int i = 0, n = xar_count(&model_db); i < n; i++) {
        pmeta_model_entry *e = model_db[i];
        if (!e)
            continue;
        // A bound entry may have no stored names, so it is matched by pointer alone. Only unbound
        // entries are compared by type, name and generic, with case significant.
        if (e->run_time_ptr) {
            if (e->run_time_ptr != target)
                continue;
        } else {
            if (e->model_t_type != type_of(target) || !e->model_name || vyr_wstrcmp(e->model_name, t_name) != 0)
                continue;
            // True when just one side has a generic name. The trace is for the case where the
            // target is an instance and the entry of the same name lacks its generic.
            if (!e->generic_name != !t_generic) {
                if (!e->generic_name)
                    dbg_order_debug("pmeta_visit_model_in_db",
                                    "pmeta mdldb problem - no gen name for inst - dbmdl %ws.%d, %ws<%ws>.%d",
                                    owner ? name_of(owner) : u"<null>", owner ? type_of(owner) : -1, t_name, t_generic,
                                    e->model_t_type);
                continue;
            }
            if (t_generic && vyr_wstrcmp(e->generic_name, t_generic) != 0)
                continue;
        }
        if (visitor)
            visitor(e, target);
        count++;
    }
    if (count > 1)
        dbg_order_debug("pmeta_visit_model_in_db", "pmeta mdldb problem - %d similar entries ", count);
    return count;
}

namespace {

// The stored names are dropped because a bound entry reads them from the session; detach_entry
// puts them back.
int bind_entry(pmeta_model_entry *e, void *target)
{
    rlsmem(e->model_name);
    rlsmem(e->generic_name);
    e->model_name = e->generic_name = nullptr;
    e->run_time_ptr = target;
    return 0;
}

int detach_entry(pmeta_model_entry *e, void *)
{
    // Must precede clearing the pointer: the refresh reads the names through it, and bind_entry
    // has freed the stored ones. The model must therefore still be in the name list when it is
    // detached.
    pmeta_refresh_model_rec(e);
    e->run_time_ptr = nullptr;
    return 0;
}

struct visit_context {
    pmeta_db_visit_fn visitor;
    void *data;
};

struct target_context {
    void *target;
    pmeta_entry_visit_fn visitor;
};

int each_other_db(void *model, pmeta_model_entry ***model_db, void *data)
{
    auto *c = static_cast<target_context *>(data);
    if (model != c->target)
        pmeta_visit_model_in_db(model, *model_db, c->target, c->visitor);
    return 0;
}

} // namespace

// A generic's database also comes up for each loaded instance that has none of its own, so a
// visitor must cope with meeting the same entries again. Visitor results are ignored.
int pmeta_visit_session_dbs(pmeta_db_visit_fn visitor, void *data)
{
    visit_context c{visitor, data};
    name_list_visit(
        -1,
        [](int list, intptr_t id, void *d) -> int {
            auto *c = static_cast<visit_context *>(d);
            void *model = get_name_list_ptr(list, int(id));
            pmeta_dep_data *db = model ? pmeta_find_db(model, nullptr) : nullptr;
            if (db && c->visitor)
                c->visitor(model, &db->model_db, c->data);
            return 0;
        },
        &c);
    return 0;
}

int pmeta_attach_loaded_model(void *model)
{
    // Created on demand, so a model that is not an instance goes on to the second step even if it
    // has no dependencies yet.
    pmeta_dep_data *db = pmeta_get_db_from_mdl(model, nullptr, 1);
    if (!db)
        return 0;
    // First direction: the model's own entries are bound to whatever is already loaded. The
    // session visit below does the reverse, binding other models' entries to this one.
    for (int i = 0, n = xar_count(&db->model_db); i < n; i++)
        if (db->model_db[i])
            pmeta_see_if_model_is_in_memory(name_of(model), type_of(model), db->model_db[i]);
    target_context c{model, bind_entry};
    return pmeta_visit_session_dbs(each_other_db, &c);
}

void pmeta_detach_unloaded_model(void *model)
{
    pmeta_dep_data *db = pmeta_find_db(model, nullptr);
    for (int i = 0, n = db ? xar_count(&db->model_db) : 0; i < n; i++) {
        pmeta_model_entry *e = db->model_db[i];
        if (!e || !e->run_time_ptr)
            continue;
        pmeta_dep_data *other = pmeta_find_db(e->run_time_ptr, nullptr);
        // The models this one is bound to are handled first, skipping any that share its database.
        // The sweep below then covers all session models; an entry released here matches there by
        // name, and detach_entry finds nothing left to refresh.
        if (other && other != db)
            pmeta_visit_model_in_db(e->run_time_ptr, other->model_db, model, detach_entry);
    }
    target_context c{model, detach_entry};
    pmeta_visit_session_dbs(each_other_db, &c);
}

int pmeta_find_dep_by_name(void *handle, const wchar16 *name, int type, int dep_type, int *obj_type, int *obj_id,
                           int *dep_id)
{
    // The handle goes straight to pmeta_get_p_obj, so it is a model record handle like the
    // name-list user data, not a session model object. There is no fallback to a generic's
    // database.
    const P_object *p = handle ? pmeta_get_p_obj(handle) : nullptr;
    const pmeta_dep_data *db = p ? p->dep_db : nullptr;
    if (!db || !name)
        return 0;
    for (int i = 0, n = xar_count(&db->dep_db); i < n; i++) {
        const pmeta_dep_rec *r = db->dep_db[i];
        // Records that point at the owner (-3) have no entry to compare and are passed over.
        if (!r || r->dep_type != dep_type || r->to_model_id < 0 || r->to_model_id >= xar_count(&db->model_db))
            continue;
        const pmeta_model_entry *e = db->model_db[r->to_model_id];
        if (!e || e->model_t_type != type)
            continue;
        // A bound entry may have lost its stored name to bind_entry, in which case the session's
        // name is used.
        const wchar16 *entry_name = e->model_name     ? e->model_name
                                    : e->run_time_ptr ? name_of(e->run_time_ptr)
                                                      : nullptr;
        if (!entry_name || vyr_wstrcasecmp(entry_name, name) != 0)
            continue;
        // The outputs are written only on a match; unlike in pmeta_dep_get_data, a failed search
        // leaves them as they were.
        if (obj_type)
            *obj_type = r->obj_type;
        if (obj_id)
            *obj_id = r->obj_id;
        if (dep_id)
            *dep_id = i;
        return 1;
    }
    return 0;
}
