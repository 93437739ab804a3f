/*
** The model header object: allocation, counted references, release,
** copies, and the data-dictionary tables through which the structure codec
** stores, reads, copies and compares it.
**
** Tables are built once (offsetof/sizeof over the records) and patched by
** the codec at run time; their placeholder rows (the global revision
** strings, the dependency database, the instance array) are filled by the
** top table's table-init each time the codec starts on it, since what they
** stand for depends on process-wide switches.
**
** In memory depend is an array of record pointers; the stored form is a
** chunked array of whole records. While an object is written it holds an
** unstable slot: its depend then points at a chunked copy and the pointer
** array is parked in the slot until the write of that object ends. A
** comparison walks two generics and their instances at once, so there are
** a few more slots than the two a plain write needs.
*/
#include <cstddef>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "modeldata/depdb.h"
#include "modeldata/mdtable.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetatables.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjint.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizddentry.h"
#include "modelfile/viztext.h"

namespace {

constexpr uint32_t kRecord = 0, kInt = VIZ_T_INT, kDouble = VIZ_T_DOUBLE, kWide = VIZ_T_WSTRING;
// Upper bound on objects being written or compared at one time, since write_begin takes one slot
// per object and write_end_instance gives it back.
constexpr int kSlots = 8;
// The limit is inclusive: pobj_fix_after_read sorts the instances of a file of version 1407, while
// one of version 1408 keeps the order it was read in.
constexpr int kLatestUnsortedVersion = 1407;

int g_inst_without_deps = 0;
int g_drop_common_name = 0;

// A slot with a null object is free. While object is set, parked owns the pointer array that
// object's depend held before write_begin replaced it.
struct UnstableSlot {
    P_object *object;
    p_depend **parked;
};
UnstableSlot g_slots[kSlots];

using mdtab::field;
using mdtab::record;

int write_begin(void *rec, VIZ_DD_ENTRY *, VIZ_FILE *, int);
int write_end_instance(void *rec, VIZ_DD_ENTRY *, VIZ_FILE *, int);
int write_end_top(void *rec, VIZ_DD_ENTRY *, VIZ_FILE *, int);
int top_table_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file);

// These counts size the row arrays and must follow the rows the constructor makes. Dropping dep_db
// from the 19 top rows leaves 18, and dropping depend and user_symbols as well leaves 16. A new
// row raises top and whichever instance counts the filter below lets it through to.
enum { kTopRows = 19, kInstRows = 18, kReducedRows = 16 };

// The rows are kept inside this one object because the entries point at them; the nested entries
// also point at other members, so a Tables must stay at its address once built.
struct Tables {
    VIZ_DD_ENTRY scope_rows[4];
    VIZ_DD_ENTRY usr_rev_rows[7];
    VIZ_DD_ENTRY value_rows[2];
    VIZ_DD_ENTRY param_rows[8];
    VIZ_DD_ENTRY appl_rows[1];
    VIZ_DD_ENTRY uobj_rows[3];
    VIZ_DD_ENTRY names_rows[2];
    VIZ_DD_ENTRY top_rows[kTopRows];
    VIZ_DD_ENTRY inst_rows[kInstRows];
    VIZ_DD_ENTRY reduced_rows[kReducedRows];
    VIZ_DD_ENTRY top, inst, reduced, full;
    VIZ_DD_ENTRY user_rev, uobj_id;

    Tables()
    {
        using S = pobj_scope;
        scope_rows[0] = field("type", kInt, "0", offsetof(S, type));
        scope_rows[1] = field("proj_index", kInt, "0", offsetof(S, proj_index));
        scope_rows[2] = field("revnum", kInt, "0", offsetof(S, revnum));
        scope_rows[3] = field("name", kWide, "NULL", offsetof(S, name), POBJ_NAME_SIZE);

        using U = pobj_usr_rev;
        usr_rev_rows[0] = field("name", kWide, "NULL", offsetof(U, name), POBJ_NAME_SIZE);
        // An obsolete row that shares its offset with comment, so a date_time value and a comment
        // value use the same storage in the record.
        usr_rev_rows[1] = field("date_time", kWide | VIZ_OBSOLETE, "NULL", offsetof(U, comment), POBJ_COMMENT_SIZE);
        usr_rev_rows[2] = field("mod_time", 0, nullptr, offsetof(U, mod_time));
        usr_rev_rows[3] = field("action", kInt, "1000", offsetof(U, action));
        usr_rev_rows[4] = field("comment", kWide | VIZ_TRUNCATE, "NULL", offsetof(U, comment), POBJ_COMMENT_SIZE);
        usr_rev_rows[5] = field("rel_level", kWide, "NULL", offsetof(U, rel_level), POBJ_NAME_SIZE);
        usr_rev_rows[6] = field("rev_string", kWide, "NULL", offsetof(U, rev_string), POBJ_NAME_SIZE);

        const size_t v = offsetof(pobj_value, value);
        int alternatives = 0;
        VIZ_DD_ENTRY *chosen = pmeta_value_alternatives(&alternatives);
        value_rows[0] = field("type", kInt, "0", offsetof(pobj_value, type));
        // The value is a variant: pmeta_value_alternatives supplies the possible layouts and their
        // number, and the select function set below picks among them. That is why no fixed size is
        // given here.
        value_rows[1] = record("value", kRecord | VIZ_VARIANT, nullptr, v, 0, chosen, alternatives);
        value_rows[1].select = pmeta_value_select;

        using P = pobj_param;
        param_rows[0] = field("class", kInt, "1", offsetof(P, class_));
        param_rows[1] = field("access", kInt, "1", offsetof(P, access));
        param_rows[2] = field("changed", kInt, "0", offsetof(P, changed));
        param_rows[3] = field("copy_of_generic", kInt, "0", offsetof(P, copy_of_generic));
        param_rows[4] = field("name", kWide, "NULL", offsetof(P, name), POBJ_NAME_SIZE);
        param_rows[5] = record("value", kRecord, nullptr, offsetof(P, value), sizeof(pobj_value), value_rows, 2);
        param_rows[6] = field("id", kInt, "-1", offsetof(P, id));
        param_rows[7] = field("type", kInt, "-1", offsetof(P, type));

        appl_rows[0] = field("bounding_box", kDouble | VIZ_FIXED, "0.0", offsetof(pobj_appl_data, bounding_box), 2);
        // The field call passes just the first extent, 2, so the second is set by hand, which
        // makes the box 2 by 3 doubles.
        appl_rows[0].dims[1] = 3;

        using I = pobj_uobj_id;
        uobj_rows[0] = field("time", kInt, "0", offsetof(I, time));
        uobj_rows[1] = field("random_num", kInt, "-1", offsetof(I, random_num));
        uobj_rows[2] = field("hostid", kInt, "-1", offsetof(I, hostid));

        using M = pobj_member_name;
        names_rows[0] = field("name", kWide, "", offsetof(M, name), POBJ_MEMBER_SIZE);
        names_rows[1] = field("feat_id", kInt, "-1", offsetof(M, feat_id));

        using O = P_object;
        VIZ_DD_ENTRY *r = top_rows;
        *r++ = field("declaration", kWide | VIZ_POINTER | VIZ_XAR, "NULL", offsetof(O, declaration));
        *r++ = record("scope", kRecord | VIZ_XAR, "NULL", offsetof(O, scope), sizeof(S), scope_rows, 4, 4);
        *r++ = field("rel_level", 0, nullptr, 0);
        *r++ = field("rev_string", 0, nullptr, 0);
        VIZ_DD_ENTRY depend = *pobj_depend_dd_entry();
        depend.name = "depend";
        depend.offset = int32_t(offsetof(O, depend));
        *r++ = depend;
        *r++ = field("dep_db", 0, nullptr, offsetof(O, dep_db));
        *r = record("usr_rev", kRecord | VIZ_XAR, "NULL", offsetof(O, usr_rev), sizeof(U), usr_rev_rows, 7, 5);
        (r++)->on_table_init = pmeta_usr_rev_table_init;
        *r++ = field("revnum_std", kInt, "-1", offsetof(O, revnum_std));
        *r++ = field("flag", kInt, "0", offsetof(O, flag));
        *r++ = field("name", kWide | VIZ_POINTER, "NULL", offsetof(O, name), POBJ_NAME_SIZE);
        *r++ = field("inst_hidden", kInt, "0", offsetof(O, inst_hidden));
        *r++ = field("old_name", kWide | VIZ_POINTER, "NULL", offsetof(O, old_name), POBJ_NAME_SIZE);
        *r++ = record("user_symbols", kRecord | VIZ_POINTER | VIZ_XAR, "NULL", offsetof(O, user_symbols), sizeof(P),
                      param_rows, 8, 5);
        *r++ = field("a_inst_obj", 0, nullptr, offsetof(O, a_inst_obj));
        *r++ = record("appl_data", kRecord | VIZ_POINTER, "NULL", offsetof(O, appl_data), sizeof(pobj_appl_data),
                      appl_rows, 1, 1);
        *r++ = record("uobj_id", kRecord | VIZ_POINTER | VIZ_OBSOLETE, "NULL", offsetof(O, uobj_id), sizeof(I),
                      uobj_rows, 3);
        *r++ = record("ver_key", kRecord | VIZ_POINTER, "NULL", offsetof(O, uobj_id), sizeof(I), uobj_rows, 3);
        *r++ = field("last_read", kInt, "-1", offsetof(O, last_read));
        *r++ = record("names", kRecord | VIZ_XAR, "NULL", offsetof(O, names), sizeof(M), names_rows, 2);

        /* The instance tables: the same rows without those an instance
        ** never stores. */
        int n_inst = 0, n_reduced = 0;
        // Rows are copied by value, so the placeholders in the instance tables are separate from
        // those in top_rows. Patching the top table does not reach them, and fill_placeholders has
        // to treat each table by itself.
        for (const VIZ_DD_ENTRY &row : top_rows) {
            const bool db = strcmp(row.name, "dep_db") == 0;
            const bool own = strcmp(row.name, "depend") == 0 || strcmp(row.name, "user_symbols") == 0;
            if (!db)
                inst_rows[n_inst++] = row;
            if (!db && !own)
                reduced_rows[n_reduced++] = row;
        }

        const uint32_t inst_flags = kRecord | VIZ_POINTER | VIZ_XAR;
        top = record("P_object", kRecord | VIZ_POINTER, "NULL", 0, sizeof(O), top_rows, kTopRows);
        top.on_table_init = top_table_init;
        top.on_write_begin = write_begin;
        top.on_write_end = write_end_top;
        inst = record("a_inst_obj", inst_flags, "NULL", 0, sizeof(O), inst_rows, kInstRows, 4);
        reduced = record("a_inst_obj", inst_flags, "NULL", 0, sizeof(O), reduced_rows, kReducedRows, 4);
        // Unlike inst and reduced, this entry shares top_rows with top: a placeholder or flag
        // patched there applies here too. copy_p_obj relies on that when it switches the form of
        // depend.
        full = record("a_inst_obj", inst_flags, "NULL", 0, sizeof(O), top_rows, kTopRows, 4);
        for (VIZ_DD_ENTRY *e : {&inst, &reduced, &full}) {
            // Instances get the plain end hook, while the top entry gets write_end_top, so the
            // global strings are ended with the generic and not after every instance.
            e->on_write_begin = write_begin;
            e->on_write_end = write_end_instance;
        }

        user_rev = record("User_rev", kRecord | VIZ_XAR, "NULL", 0, sizeof(U), usr_rev_rows, 7, 5);
        user_rev.on_table_init = pmeta_usr_rev_table_init;
        uobj_id = record("Uobj_id", kRecord | VIZ_POINTER, "NULL", 0, sizeof(I), uobj_rows, 3);
    }
};

/* Built on first use and kept for the process (the codec patches them). */
Tables &tables()
{
    // Held through a pointer that is not deleted, so entries handed out by pobj_table and its
    // companions stay valid until the process ends, static destructors included.
    static Tables *t = new Tables();
    return *t;
}

/* Fills the placeholders; instances is the entry the instance rows take. */
void fill_placeholders(VIZ_FILE *file, VIZ_DD_ENTRY *instances)
{
    Tables &t = tables();
    // dep_db is patched in the top table alone, because the filter in the constructor removed that
    // row from inst and reduced.
    pmeta_replace_dep_db_entry(&t.top, "dep_db", "dep_db");
    static const char *const kGlobals[2] = {"rel_level", "rev_string"};
    // full is absent from this list since it uses the rows of top, which are patched here.
    for (VIZ_DD_ENTRY *table : {&t.top, &t.inst, &t.reduced}) {
        for (int which = 0; which < 2; which++)
            viz_replace_entry(table, kGlobals[which], pmeta_global_string_dd_entry(which), kGlobals[which], file);
    }
    viz_replace_entry(&t.top, "a_inst_obj", instances, "a_inst_obj", file);
    // The instance row of inst refers back to inst itself, so instances nested in instances are
    // described by the same rows. The next line does the same for reduced.
    viz_replace_entry(&t.inst, "a_inst_obj", &t.inst, "a_inst_obj", file);
    viz_replace_entry(&t.reduced, "a_inst_obj", &t.reduced, "a_inst_obj", file);
    pmeta_usr_rev_table_init(&t.user_rev, file);
}

int top_table_init(VIZ_DD_ENTRY *, VIZ_FILE *file)
{
    Tables &t = tables();
    // The switch is read at this point, so set_inst_without_deps must be called before the codec
    // starts on the top table. With the switch on, instances are described without depend and
    // user_symbols.
    fill_placeholders(file, g_inst_without_deps ? &t.reduced : &t.inst);
    return 0;
}

/* ---- unstable slots ---- */

int slot_of(const P_object *p)
{
    // A linear search by address. Passing null finds the first free slot, as free slots hold a
    // null object; -1 means not found, or with null that all slots are taken.
    for (int i = 0; i < kSlots; i++)
        if (g_slots[i].object == p)
            return i;
    return -1;
}

int write_begin(void *rec, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    P_object *p = static_cast<P_object *>(rec);
    // An object that already has a slot is left alone. Its depend is chunked by then, and
    // converting it again would read the chunks as an array of pointers.
    if (!p || slot_of(p) >= 0)
        return 0;
    const int slot = slot_of(nullptr);
    if (slot < 0) {
        dbg_err_crash("p_obj_write_begin", "no free unstable slot");
        return 0;
    }
    // Only slot 0 is traced, so instances written while their generic holds that slot add no lines
    // of their own.
    if (slot == 0 && get_run_mode() != 0)
        trace_printf("P_object is UNSTABLE\n");
    void *chunked = nullptr;
    if (p->depend) {
        // The new array is built beside the old one, so the caller's records are not touched. An
        // object without dependencies keeps a null depend and still takes a slot.
        chunked = har_alloc(int(sizeof(p_depend)), 4);
        for (int i = 0; i < xar_count(&p->depend); i++) {
            // A null record becomes an all-zero one, which keeps the indexes of the chunked array
            // equal to those of the pointer array.
            p_depend copy{};
            if (p->depend[i])
                copy_depend(&copy, p->depend[i]);
            // The record is appended bytewise, so the member arrays made by copy_depend now belong
            // to the chunked array. They must not be freed here; write_end_instance does that.
            har_append(&chunked, 1, &copy);
        }
    }
    g_slots[slot] = {p, p->depend};
    p->depend = static_cast<p_depend **>(chunked);
    return 0;
}

int write_end_instance(void *rec, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    P_object *p = static_cast<P_object *>(rec);
    const int slot = slot_of(p);
    // The null test is needed beside the slot test, because slot_of(nullptr) returns a free slot
    // and not -1.
    if (!p || slot < 0)
        return 0;
    void *chunked = p->depend;
    // The member arrays of the copies are freed before their chunks, since har_free is given no
    // knowledge of what the records point at.
    for (int i = 0; i < har_total(&chunked); i++)
        pobj_free_depend_contents(static_cast<p_depend *>(har_access(&chunked, i, nullptr, nullptr)));
    har_free(&chunked);
    // The parked array comes back as it was, so anything changed in depend between write_begin and
    // this point is lost. The slot is emptied afterwards, as it is the last place that holds the
    // pointer.
    p->depend = g_slots[slot].parked;
    g_slots[slot] = {nullptr, nullptr};
    if (slot == 0 && get_run_mode() != 0)
        trace_printf("P_object is STABLE\n");
    return 0;
}

int write_end_top(void *rec, VIZ_DD_ENTRY *entry, VIZ_FILE *file, int level)
{
    pmeta_end_global_strings_write();
    return write_end_instance(rec, entry, file, level);
}

/* ---- release ---- */

void free_wide_array(char16_t ***array)
{
    for (int i = 0; i < xar_count(array); i++)
        rlsmem((*array)[i]);
    xar_free(array);
}

// Frees what the object owns but neither the object nor its count, which lets copy_p_obj empty a
// live object and fill it again. Plain pointers are nulled after release so that no stale address
// remains.
void release_contents(P_object *p)
{
    pobj_set_wfield(&p->name, nullptr, 0);
    pobj_set_wfield(&p->old_name, nullptr, 0);
    free_wide_array(&p->declaration);
    xar_free(&p->scope);
    free_depend_array(&p->depend);
    rlsmem(p->appl_data);
    p->appl_data = nullptr;
    free_a_inst_obj(p);
    xar_free(&p->usr_rev);
    xar_free(&p->names);
    // Called while the parameters still exist; the loop after it frees them one by one, and
    // xar_free then drops the array of pointers.
    pobj_params_released(p->user_symbols);
    for (int i = 0; i < xar_count(&p->user_symbols); i++)
        pobj_free_param(p->user_symbols[i]);
    xar_free(&p->user_symbols);
    pmeta_free_dep_data(&p->dep_db);
    rlsmem(p->uobj_id);
    p->uobj_id = nullptr;
}

/* ---- post-read fix-up ---- */

/* The chunked dependencies read become owned records; on a failed read
** they are dropped. */
void depend_from_chunks(P_object *p, bool keep)
{
    void *chunked = p->depend;
    p->depend = nullptr;
    if (!chunked)
        return;
    const int n = har_total(&chunked);
    if (keep && n > 0)
        p->depend = static_cast<p_depend **>(xar_alloc(0, sizeof(p_depend *), PDEP_GROWTH));
    for (int i = 0; i < n; i++) {
        auto *rec = static_cast<p_depend *>(har_access(&chunked, i, nullptr, nullptr));
        if (!keep) {
            // A dropped record owns just its two member arrays; the record itself lies in the
            // chunk and goes with har_free.
            pobj_free_depend_contents(rec);
            continue;
        }
        auto *own = static_cast<p_depend *>(getmem(sizeof(p_depend)));
        memcpy(own, rec, sizeof(p_depend)); /* the member arrays move with it */
        xar_append(&p->depend, 1, &own);
    }
    har_free(&chunked);
}

void remove_params_if(P_object *p, bool (*drop)(const pobj_param *))
{
    // Walks from the end so that removing an element does not shift those still to be visited.
    for (int i = xar_count(&p->user_symbols) - 1; i >= 0; i--) {
        if (p->user_symbols[i] && drop(p->user_symbols[i])) {
            pobj_free_param(p->user_symbols[i]);
            xar_remove(&p->user_symbols, i, 1);
        }
    }
}

// The comparison ignores case, whereas is_member_id_int wants the exact name and an integer value;
// a parameter of that name with another value type stays.
bool is_common_name(const pobj_param *q) { return vyr_wstrcasecmp(q->name, u"QVL_COMMON_NAME") == 0; }

bool is_member_id_int(const pobj_param *q)
{
    return q->value.type == POBJ_VALUE_INT && vyr_wstrcmp(q->name, u"QVL_PDM_MEMBER_ID") == 0;
}

// Action must be 1 or lie in 1000 to 1005, so 1003 passes and 999 fails. The time limits are
// inclusive, so hour 24 and month 12 pass. The year is compared with a tm_year, which counts from
// 1900: with a current year of 125, a revision with 126 is dropped.
bool usr_rev_is_plausible(const pobj_usr_rev &r, int current_year)
{
    const bool action = r.action == 1 || (r.action >= 1000 && r.action <= 1005);
    const pobj_time &t = r.mod_time;
    return action && t.tm_sec >= 0 && t.tm_min >= 0 && t.tm_hour >= 0 && t.tm_mday >= 0 && t.tm_mon >= 0 &&
           t.tm_year >= 0 && t.tm_sec <= 60 && t.tm_min <= 60 && t.tm_hour <= 24 && t.tm_mday < 32 && t.tm_mon <= 12 &&
           t.tm_year <= current_year;
}

typedef int (*invis_name_fn)(const char16_t *name);

void fix_one(P_object *p, int status, int current_year)
{
    // The count has no row in the tables, so it is set here: an object just read has one holder.
    p->ref_count = 1;
    if (g_drop_common_name)
        remove_params_if(p, is_common_name);
    // A status of 0 means the read succeeded and the dependencies are kept; with any other status
    // they are freed.
    depend_from_chunks(p, status == 0);
    remove_params_if(p, is_member_id_int);
    for (int i = xar_count(&p->usr_rev) - 1; i >= 0; i--)
        if (!usr_rev_is_plausible(p->usr_rev[i], current_year))
            xar_remove(&p->usr_rev, i, 1);
}

} // namespace

/* ---- shared helpers ---- */

void pobj_free_param(pobj_param *q)
{
    if (!q)
        return;
    pobj_value_data &v = q->value.value;
    // These three value types own two heap strings each. A new type that owns memory needs a case
    // here, as the default frees the parameter record alone.
    switch (q->value.type) {
    case POBJ_VALUE_PAIR_NW:
        rlsmem(v.nw.text);
        rlsmem(v.nw.wtext);
        break;
    case POBJ_VALUE_TRIPLE:
        rlsmem(v.triple.first);
        rlsmem(v.triple.second);
        break;
    case POBJ_VALUE_PAIR_WW:
        rlsmem(v.ww.first);
        rlsmem(v.ww.second);
        break;
    default: break;
    }
    rlsmem(q);
}

// Leaves the record itself in place, so it also suits records that lie inside a chunked array or
// on the stack, where freeing the record would be wrong.
void pobj_free_depend_contents(p_depend *dep)
{
    if (!dep)
        return;
    xar_free(&dep->comp_ids);
    xar_free(&dep->comp_dep_types);
}

/* ---- life cycle ---- */

int alloc_p_obj(P_object **out)
{
    auto *p = static_cast<P_object *>(getmem(sizeof(P_object)));
    // Zeroing makes arrays not created below null, which the xar calls here take as empty. The two
    // fields set to -1 agree with the defaults of their table rows.
    memset(p, 0, sizeof *p);
    p->revnum_std = -1;
    p->declaration = static_cast<char16_t **>(xar_alloc(0, sizeof(char16_t *), 4));
    p->user_symbols = static_cast<pobj_param **>(xar_alloc(0, sizeof(pobj_param *), 5));
    p->dep_db = pmeta_alloc_dep_data(nullptr);
    p->last_read = -1;
    p->ref_count = 1;
    if (out)
        *out = p;
    return 1;
}

// Moves a counted reference into *cursor and returns 1 when a new one was taken. Passing null
// clears the cursor and returns 0; an object whose count is not above 0 does the same and is
// reported.
int reference_p_obj(P_object **cursor, P_object *object)
{
    if (!cursor) {
        dbg_err_crash("reference_p_obj", "NULL target");
        return 0;
    }
    // With the same object on both sides the count must stay as it is, since the cursor already
    // holds its reference.
    if (*cursor == object)
        return 0;
    /* The new reference is taken first: releasing the old one may free the
    ** new object's owner. */
    const bool valid = object && object->ref_count > 0;
    if (valid)
        object->ref_count++;
    P_object *old = *cursor;
    *cursor = valid ? object : nullptr;
    if (old)
        free_p_obj(old);
    if (object && !valid)
        dbg_err_crash("reference_p_obj", "invalid source");
    return valid ? 1 : 0;
}

// Returns 1 only when the memory was released. With a count of 2 the first call leaves 1 and
// returns 0, and the second releases the object.
int free_p_obj(P_object *p)
{
    if (!p)
        return 0;
    if (p->ref_count <= 0) {
        dbg_err_crash("free_p_obj", "already freed");
        return 0;
    }
    if (--p->ref_count > 0)
        return 0;
    // The count is already 0 here, a state free_a_inst_obj accepts when it is called from the
    // release.
    release_contents(p);
    rlsmem(p);
    return 1;
}

int free_a_inst_obj(P_object *generic)
{
    if (!generic)
        return 0;
    /* During its own release the generic's count is 0 already. */
    if (generic->ref_count < 0) {
        dbg_err_crash("free_a_inst_obj", "Gen P_object is already freed");
        return 0;
    }
    // Drops the generic's reference to each instance; one that is also held elsewhere survives
    // with a lower count.
    for (int i = 0; i < xar_count(&generic->a_inst_obj); i++)
        free_p_obj(generic->a_inst_obj[i]);
    xar_free(&generic->a_inst_obj);
    return 1;
}

int copy_p_obj(P_object **target, P_object *source)
{
    if (!target) {
        dbg_err_crash("copy_p_obj", "NULL target");
        return 0;
    }
    if (!source || pobj_freed(source, "copy_p_obj", "already freed"))
        return 0;
    Tables &t = tables();
    // Points the instance row at full, so instances are described with all rows, whatever the
    // g_inst_without_deps switch says.
    fill_placeholders(viz_scratch_handle(), &t.full);
    /* The copy walks the in-memory form: records by pointer. */
    VIZ_DD_ENTRY *depend = viz_find_dd_entry(&t.top, "depend", nullptr);
    // The flags are put back right after the copy and before its result is examined, so a failed
    // copy also leaves the table in the stored, chunked form that reads and writes need.
    const uint32_t stored = depend->flags;
    depend->flags = kRecord | VIZ_POINTER | VIZ_XAR;
    P_object *copy = nullptr;
    const int r = viz_copystruct(source, nullptr, &t.top, &copy);
    depend->flags = stored;
    if (r != 0 || !copy) {
        dbg_err_crash("copy_p_obj", "copy failed (%d)", r);
        return 0;
    }
    // ref_count and state_bits have no table rows, so the codec does not carry them over; they are
    // set by hand for the generic and its instances.
    copy->ref_count = 1;
    copy->state_bits = source->state_bits;
    // State bits are paired by index, which is meaningful only when both arrays have the same
    // length; otherwise the copied instances start with 0.
    const bool same = xar_count(&copy->a_inst_obj) == xar_count(&source->a_inst_obj);
    for (int i = 0; i < xar_count(&copy->a_inst_obj); i++) {
        copy->a_inst_obj[i]->ref_count = 1;
        copy->a_inst_obj[i]->state_bits = same ? source->a_inst_obj[i]->state_bits : 0;
    }
    P_object **current = pmeta_current_p_obj_slot();
    // The target holds the current object, so the current slot must move to the copy too. If
    // target is another variable, two holders change over: the copy's count becomes 2 and the old
    // object loses two references. If target is the slot itself, the copy stays at 1 and one
    // reference is dropped.
    if (*target && *target == *current) {
        P_object *old = *target;
        *current = copy;
        if (target != current) {
            copy->ref_count++;
            *target = copy;
            free_p_obj(old);
        }
        free_p_obj(old);
        return 1;
    }
    // Another object is refilled in place, so its address stays valid for everyone who holds it,
    // and its own count is saved across the memcpy.
    if (*target) {
        P_object *held = *target;
        const int count = held->ref_count;
        release_contents(held);
        memcpy(held, copy, sizeof *held);
        held->ref_count = count;
        // Just the shell is freed, because the arrays it pointed at now belong to held.
        rlsmem(copy);
        return 1;
    }
    *target = copy;
    return 1;
}

P_object *instanceless_p_obj_copy(P_object *object)
{
    if (!object || pobj_freed(object, "instanceless_p_obj_copy", "already freed"))
        return nullptr;
    // The instances are detached so that the copy does not see them, then put back whether or not
    // it succeeded. The source is incomplete in between. A failed copy gives null.
    P_object **instances = object->a_inst_obj;
    object->a_inst_obj = nullptr;
    P_object *copy = nullptr;
    copy_p_obj(&copy, object);
    object->a_inst_obj = instances;
    return copy;
}

// A shallow copy: both structures point at the same arrays and strings, and the count is copied as
// a plain number. Only one of the two may be released. What an existing *target owned is
// overwritten, not freed.
int pobj_memcpy(P_object **target, P_object *source)
{
    if (!target || !source || pobj_freed(source, "pobj_memcpy", "P_object is already freed"))
        return 0;
    if (!*target)
        *target = static_cast<P_object *>(getmem(sizeof(P_object)));
    memcpy(*target, source, sizeof(P_object));
    return 1;
}

// Returns the previous value so that a caller can restore it after its read or write.
// set_drop_common_name follows the same pattern, but its switch is read in fix_one, after the
// read.
int set_inst_without_deps(int value)
{
    const int previous = g_inst_without_deps;
    g_inst_without_deps = value;
    return previous;
}

int get_inst_without_deps(void) { return g_inst_without_deps; }

int set_drop_common_name(int value)
{
    const int previous = g_drop_common_name;
    g_drop_common_name = value;
    return previous;
}

int get_drop_common_name(void) { return g_drop_common_name; }

// The placeholder rows may be unfilled in the entry returned; its on_table_init hook fills them
// when the codec starts on it.
VIZ_DD_ENTRY *pobj_table(void) { return &tables().top; }

VIZ_DD_ENTRY *pobj_user_rev_table(void)
{
    // The rows are initialised before the entry is handed out, here without a file.
    pmeta_usr_rev_table_init(&tables().user_rev, nullptr);
    return &tables().user_rev;
}

VIZ_DD_ENTRY *pobj_uobj_id_table(void) { return &tables().uobj_id; }

// While this gives 1, depend addresses chunks of whole records and must not be indexed as an array
// of pointers.
int pobj_is_unstable(const P_object *p) { return p && slot_of(p) >= 0 ? 1 : 0; }

// Turns a freshly read generic and its instances into usable objects: counts, owned dependencies
// and filtered parameters and revisions. It must run once per read, since a second pass would take
// the converted depend for chunks.
int pobj_fix_after_read(P_object *generic, int file_version, int status)
{
    if (!generic)
        return 0;
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    fix_one(generic, status, utc.tm_year);
    /* Looked up for each read, so that a host may bind it late. */
    const invis_name_fn invisible =
        vyr_is_bound("is_user_invis_name") ? reinterpret_cast<invis_name_fn>(vyr_call("is_user_invis_name")) : nullptr;
    for (int i = 0; i < xar_count(&generic->a_inst_obj); i++) {
        P_object *inst = generic->a_inst_obj[i];
        fix_one(inst, status, utc.tm_year);
        // The flag is only ever raised here; an instance stored as hidden stays hidden even if the
        // bound function does not report its name.
        if (invisible && inst->name && invisible(inst->name))
            inst->inst_hidden = 1;
    }
    // Sorting comes last, after the instances have been put into their in-memory form.
    if (file_version <= kLatestUnsortedVersion)
        sort_a_inst_obj(generic);
    return 1;
}
