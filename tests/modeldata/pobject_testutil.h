/*
** Small builders of model header objects for the tests.
*/
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "modeldata/depdb.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"

namespace pobjtest {

// Builds the objects the tests work on: model headers with instances, parameters and user
// revisions, and a filled dependency database. Obj holds one reference for a scope, and the add
// functions hang their data on a P_object that then keeps it, so the pointers they return are
// borrowed and must not be released by the caller. The text and name-list helpers turn stored
// strings into std::u16string for comparison, with a null pointer shown as <null>.
inline std::u16string text(const char16_t *s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

/* Owns one reference, released at the end of the scope. */
struct Obj {
    P_object *p = nullptr;
    Obj() { alloc_p_obj(&p); }
    // Adopts a reference the caller already has, without raising the count.
    explicit Obj(P_object *taken) : p(taken) {}
    ~Obj()
    {
        if (p)
            free_p_obj(p);
    }
    // A copy would hold the same pointer without a reference of its own, and both destructors
    // would release it.
    Obj(const Obj &) = delete;
    Obj &operator=(const Obj &) = delete;
    P_object *operator->() const { return p; }
};

/* Adds an instance named name (and old_name when given); the generic keeps
** the only reference. */
inline P_object *add_instance(P_object *generic, const char16_t *name, const char16_t *old_name = nullptr)
{
    P_object *inst = nullptr;
    alloc_p_obj(&inst);
    set_p_object_name(inst, name);
    if (old_name)
        set_p_object_old_name(inst, old_name);
    pobj_set_inst_p_obj(generic, inst, nullptr);
    // Drops the builder's own reference, leaving the one taken by the generic, so the instance
    // lives as long as the generic keeps it.
    free_p_obj(inst);
    return find_new_name_in_p_obj(generic, name);
}

/* Names of the instances in array order. */
inline std::vector<std::u16string> instance_names(P_object *generic)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < xar_count(&generic->a_inst_obj); i++)
        out.push_back(text(generic->a_inst_obj[i]->name));
    return out;
}

inline pobj_param *add_param(P_object *p, const char16_t *name, int type, double d = 0, int i = 0,
                             const char16_t *s = nullptr, int cls = 1)
{
    auto *q = static_cast<pobj_param *>(getmem(sizeof(pobj_param)));
    // Clears the whole record first; the -1 values for id and type must therefore be set after it.
    memset(q, 0, sizeof *q);
    q->class_ = cls;
    q->access = 1;
    q->id = -1;
    q->type = -1;
    std::u16string n(name);
    // Copies the terminating zero too, so name has to fit in q->name with one character to spare.
    memcpy(q->name, n.c_str(), sizeof(char16_t) * (n.size() + 1));
    q->value.type = type;
    if (type == POBJ_VALUE_DOUBLE)
        q->value.value.d_val = d;
    else if (type == POBJ_VALUE_INT)
        q->value.value.i_val = i;
    else if (type == POBJ_VALUE_BOOL)
        q->value.value.l_val = int16_t(i);
    else if (type == POBJ_VALUE_STRING && s)
        memcpy(q->value.value.s_val, s, sizeof(char16_t) * (std::u16string(s).size() + 1));
    // The array stores pointers, hence the address of q: the record itself stays where getmem put
    // it.
    xar_alloc_or_append(&p->user_symbols, 1, sizeof(pobj_param *), 5, &q);
    return q;
}

inline std::vector<std::u16string> param_names(P_object *p)
{
    std::vector<std::u16string> out;
    for (int i = 0; i < xar_count(&p->user_symbols); i++)
        out.push_back(p->user_symbols[i]->name);
    return out;
}

inline void add_usr_rev(P_object *p, int action, int year, const char16_t *name = u"U")
{
    pobj_usr_rev r{};
    std::u16string n(name);
    memcpy(r.name, n.c_str(), sizeof(char16_t) * (n.size() + 1));
    r.action = action;
    // The order is second, minute, hour, day, month, year, with the year counted from 1900 as in
    // struct tm, so 126 means 2026.
    r.mod_time = {1, 2, 3, 4, 5, year, 0};
    xar_alloc_or_append(&p->usr_rev, 1, sizeof(pobj_usr_rev), 5, &r);
}

/* Fills an empty dependency database: entries plain and of an instance, a
** stamp, a self object, a record of the owner, and a hole in both arrays. */
inline void fill_dep_db(pmeta_dep_data *db)
{
    auto model = [db](const char16_t *name, const char16_t *generic, int type) {
        int id = -9;
        pmeta_add_model_rec(u"OWNER", 2, &db->model_db, name, generic, type, &id);
        return id;
    };
    auto dep = [db](int model_id, int dep_type, int obj_id, int obj_type) {
        pmeta_obj_pair pair{obj_id, obj_type};
        int id = -9;
        pmeta_add_dep_rec(db, model_id, dep_type, &pair, &id);
    };
    const int a = model(u"A.PRT", nullptr, 2), b = model(u"I1", u"GEN", 2), c = model(u"C", nullptr, 2);
    // The ids returned by model index model_db directly.
    db->model_db[a]->stamp = {3, 1, 7};
    db->model_db[b]->stamp = {4, 2, 9};
    dep(a, 4, 10, DEPDB_OBJ_TYPE_SELF);
    dep(b, 0x80000, 11, 2);
    dep(c, 8, -1, -1);
    // Records are numbered from 0 in the order of the dep calls, so this takes out the one of C,
    // and the last line the one of A.PRT. Reordering the calls changes which records remain.
    pmeta_dep_rec_remove(db, 2);
    dep(DEPDB_OWNER_ID, 2, -1, -1);
    pmeta_dep_rec_remove(db, 0);
}

} // namespace pobjtest
