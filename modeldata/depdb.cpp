/*
** The model and dependency database: life cycle, the stored table
** "p_dep_db" with its callbacks, and the model-entry and dependency-record
** operations on one database.
*/
#include "modeldata/depdb.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/mdowned.h"
#include "modeldata/mdtable.h"
#include "modeldata/namelist.h"
#include "modeldata/pobject.h"
#include "modelfile/vizattach.h"
#include "modelfile/vizddentry.h"

using namespace mdtab;

namespace {

/* The per-file scratch block the two names of a model entry pass through. */
struct name_block {
    // The sizes must agree with those given to the "model_name" and "generic_name" rows, which
    // read and write these arrays directly. One block serves all entries of a file in turn, so its
    // contents are good for the current entry only.
    wchar16 model_name[DEPDB_NAME_SIZE];
    wchar16 generic_name[DEPDB_GENERIC_SIZE];
};

// The attachment kind is shared by all files and stays -1 until block_of registers it.
int g_block_kind = -1;

int free_block(void *value)
{
    rlsmem(value);
    return 0;
}

// Gives the file's block, registering the attachment kind on first use. With create false no block
// is made, so null can mean that none of the name rows has asked for one yet; it also stands for a
// failure.
name_block *block_of(VIZ_FILE *file, bool create)
{
    if (g_block_kind < 0 && !attached_data_register_once(free_block, nullptr, nullptr, &g_block_kind))
        return nullptr;
    void **slot = viz_attached_data_slot(file, g_block_kind, create);
    if (!slot)
        return nullptr;
    // Zeroed memory makes both names start out empty.
    if (!*slot && create)
        *slot = getmem_null(sizeof(name_block));
    return static_cast<name_block *>(*slot);
}

int copy_entry_end(void *, void *target, VIZ_DD_ENTRY *, VIZ_FILE *, VIZ_FILE *, int)
{
    /* The byte copy shared the names: the copy gets its own. */
    auto *e = static_cast<pmeta_model_entry *>(target);
    // run_time_ptr stays shared with the source: an entry does not own its session model, and
    // releasing the entry does not free it.
    e->model_name = vyr_wstrdup(e->model_name);
    e->generic_name = vyr_wstrdup(e->generic_name);
    return 0;
}

/* The names the read-end callback allocated, for a read that drops the entry. */
void release_entry_names(void *record, VIZ_DD_ENTRY *, VIZ_FILE *)
{
    // The pointers are cleared as well, because the record itself may live on after its names are
    // gone.
    auto *e = static_cast<pmeta_model_entry *>(record);
    rlsmem(e->model_name);
    rlsmem(e->generic_name);
    e->model_name = nullptr;
    e->generic_name = nullptr;
}

VIZ_DD_ENTRY g_revision_rows[] = {
    field("revnum_std", T_INT, "-1", offsetof(pmeta_dep_stamp, revnum_std)),
    field("major_rev", T_INT, "-1", offsetof(pmeta_dep_stamp, major_rev)),
    field("minor_rev", T_INT, "-1", offsetof(pmeta_dep_stamp, minor_rev)),
};
// The last argument is the number of rows in g_revision_rows and must grow with it. The other
// tables here pass their row counts the same way.
VIZ_DD_ENTRY g_revision = record("revision", T_REC, nullptr, 0, sizeof(pmeta_dep_stamp), g_revision_rows, 3);

// Returns a changed copy of a row whose data address comes from fn instead of from the record's
// offset.
constexpr VIZ_DD_ENTRY with_address(VIZ_DD_ENTRY e, viz_dd_address_fn fn)
{
    e.address = fn;
    return e;
}

// In memory the names are pointers to allocated text, but the table stores them as fixed-size wide
// arrays. The two address callbacks therefore send the data through the file's name block. The
// "stamp" row is a placeholder that pmeta_dep_db_table_init replaces.
VIZ_DD_ENTRY g_model_rows[] = {
    field("model_t_type", T_INT, "-1", offsetof(pmeta_model_entry, model_t_type)),
    with_address(field("model_name", T_WIDE, "NULL", offsetof(pmeta_model_entry, model_name), DEPDB_NAME_SIZE),
                 pmeta_mdl_name_addr),
    with_address(field("generic_name", T_WIDE, "NULL", offsetof(pmeta_model_entry, generic_name), DEPDB_GENERIC_SIZE),
                 pmeta_mdl_generic_name_addr),
    placeholder("stamp", offsetof(pmeta_model_entry, stamp)),
};
VIZ_DD_ENTRY g_dep_rows[] = {
    field("to_model_id", T_INT, "-1", offsetof(pmeta_dep_rec, to_model_id)),
    field("dep_type", T_INT, "-1", offsetof(pmeta_dep_rec, dep_type)),
    field("obj_id", T_INT, "-1", offsetof(pmeta_dep_rec, obj_id)),
    field("obj_type", T_INT, "-1", offsetof(pmeta_dep_rec, obj_type)),
};

// Ties the callbacks of a model entry together. On a write, on_write_begin fills the name block
// that the rows then store; on a read the rows fill the block and on_read_end moves the names into
// the entry. on_copy_end and on_release look after the allocated names.
constexpr VIZ_DD_ENTRY make_model_db()
{
    VIZ_DD_ENTRY e = record("model_db", T_REC | VIZ_XAR | VIZ_POINTER | VIZ_INIT_ONCE, "NULL",
                            offsetof(pmeta_dep_data, model_db), sizeof(pmeta_model_entry), g_model_rows, 4, 1);
    e.on_table_init = pmeta_dep_db_table_init;
    e.on_read_end = pmeta_mdl_rec_read_end;
    e.on_write_begin = vyr_adjust_names_on_copy;
    e.on_copy_end = copy_entry_end;
    e.on_release = release_entry_names;
    return e;
}

// Both arrays hold pointers and may contain null slots, because the index of an element is its id.
VIZ_DD_ENTRY g_db_rows[] = {
    record("dep_db", T_REC | VIZ_XAR | VIZ_POINTER, "NULL", offsetof(pmeta_dep_data, dep_db), sizeof(pmeta_dep_rec),
           g_dep_rows, 4, 1),
    make_model_db(),
};

constexpr VIZ_DD_ENTRY make_p_dep_db()
{
    VIZ_DD_ENTRY e = record("p_dep_db", T_REC | VIZ_POINTER, "NULL", 0, sizeof(pmeta_dep_data), g_db_rows, 2);
    // Runs for the whole database, ahead of the callbacks of its single entries.
    e.on_write_begin = pmeta_dep_data_write_begin;
    return e;
}
VIZ_DD_ENTRY g_p_dep_db = make_p_dep_db();

// xar_count wants the address of the array pointer, so the by-value parameter lends its own.
template <class T> int count_of(T *const *array) { return xar_count(&array); }

/* Drops trailing null slots. */
template <class T> void trim(T ***array)
{
    // Inner holes stay, since closing them would change the ids behind them: {A, null, B, null,
    // null} shrinks by two to {A, null, B}.
    int n = xar_count(array);
    while (n > 0 && !(*array)[n - 1])
        n--;
    if (n < xar_count(array))
        xar_shrink(array, xar_count(array) - n);
}

/* The first null slot, or -1. */
template <class T> int first_free(T *const *array)
{
    for (int i = 0, n = xar_count(&array); i < n; i++)
        if (!array[i])
            return i;
    return -1;
}

/* Puts element into slot (a free one, or -1 to append); its index, or -1. */
template <class T> int place(T ***array, int slot, T *element)
{
    // Filling a hole keeps the array short and leaves all other ids alone.
    if (slot >= 0) {
        (*array)[slot] = element;
        return slot;
    }
    // The append may move the array, which is why the caller's array pointer is passed by address.
    // The new element is the last one, so its index is the count less one.
    if (!xar_append(array, 1, &element))
        return -1;
    return xar_count(array) - 1;
}

/* Session name and generic of a model object {id, type, ...}. */
const wchar16 *session_name(const void *model)
{
    // The first two integers of a session model are its id and its type: the type picks the name
    // list, the id the name within it.
    const auto *w = static_cast<const int32_t *>(model);
    return get_name_list_name(get_list_name_by_type(w[1]), w[0]);
}
const wchar16 *session_generic(const void *model)
{
    const auto *w = static_cast<const int32_t *>(model);
    const wchar16 *g = get_name_list_generic(get_list_name_by_type(w[1]), w[0]);
    // An empty generic becomes null, so callers can test for "no generic" with the pointer alone.
    return g && g[0] ? g : nullptr;
}

void release_entry(void *e) { pmeta_free_model_entry(static_cast<pmeta_model_entry *>(e)); }
void release_rec(void *r) { rlsmem(r); }

const char *kNoGeneric = "pmeta mdldb problem - no gen name for inst - dbmdl %ws.%d, %ws<%ws>.%d";

} // namespace

/* ---- life cycle ---- */

void pmeta_free_model_entry(pmeta_model_entry *entry)
{
    if (!entry)
        return;
    // The names go first, because the entry holds the only pointers to them.
    release_entry_names(entry, nullptr, nullptr);
    rlsmem(entry);
}

// Frees both arrays with their elements and nulls the caller's pointer. pmeta_alloc_dep_data also
// uses it to throw away a copy that failed halfway.
void pmeta_free_dep_data(pmeta_dep_data **db)
{
    if (!db || !*db)
        return;
    release_pointer_xar(&(*db)->dep_db, release_rec);
    release_pointer_xar(&(*db)->model_db, release_entry);
    rlsmem(*db);
    *db = nullptr;
}

// Makes an empty database, or a deep copy of source. Null slots are copied as null slots, so an id
// that is valid in the source names the same element in the copy.
pmeta_dep_data *pmeta_alloc_dep_data(const pmeta_dep_data *source)
{
    auto *db = static_cast<pmeta_dep_data *>(getmem_null(sizeof(pmeta_dep_data)));
    if (!db)
        return nullptr;
    db->model_db = static_cast<pmeta_model_entry **>(xar_alloc(0, sizeof(void *), 1));
    db->dep_db = static_cast<pmeta_dep_rec **>(xar_alloc(0, sizeof(void *), 1));
    // Both arrays must exist before anything is placed in them.
    bool ok = db->model_db && db->dep_db;
    if (ok && source) {
        for (int i = 0, n = count_of(source->dep_db); ok && i < n; i++) {
            pmeta_dep_rec *r = nullptr;
            if (source->dep_db[i] && (r = static_cast<pmeta_dep_rec *>(getmem_null(sizeof(pmeta_dep_rec)))))
                *r = *source->dep_db[i];
            // A null r is right for a null source slot, but for a filled one it means that the
            // allocation failed.
            ok = (r || !source->dep_db[i]) && place(&db->dep_db, -1, r) >= 0;
            // An element that could not be placed is not yet reachable from db, so it has to be
            // freed here.
            if (!ok)
                rlsmem(r);
        }
        for (int i = 0, n = count_of(source->model_db); ok && i < n; i++) {
            pmeta_model_entry *e = nullptr;
            if (source->model_db[i] && (e = static_cast<pmeta_model_entry *>(getmem_null(sizeof(*e))))) {
                *e = *source->model_db[i];
                // The names must be duplicated before the entry can be released; otherwise a
                // failed placement would free the names of the source.
                copy_entry_end(nullptr, e, nullptr, nullptr, nullptr, 0);
            }
            ok = (e || !source->model_db[i]) && place(&db->model_db, -1, e) >= 0;
            if (!ok)
                pmeta_free_model_entry(e);
        }
    }
    // A partial copy is not handed out: db becomes null here and is returned as such.
    if (!ok)
        pmeta_free_dep_data(&db);
    return db;
}

/* ---- tables ---- */

VIZ_DD_ENTRY *pmeta_dep_db_dd_entry(void) { return &g_p_dep_db; }

// Puts the dependency table in place of the named row of another table, under new_name, so that a
// host object can store the database as part of itself.
VIZ_DD_ENTRY *pmeta_replace_dep_db_entry(VIZ_DD_ENTRY *table, const char *row_name, const char *new_name)
{
    return viz_replace_entry(table, row_name, &g_p_dep_db, new_name, nullptr);
}

int pmeta_dep_db_table_init(VIZ_DD_ENTRY *entry, VIZ_FILE *file)
{
    // Puts the revision record where the placeholder row stood.
    viz_replace_entry(entry, "stamp", &g_revision, "stamp", file);
    return 0;
}

// The write-begin callback and this one must reach the same block, or the row would store
// something other than the prepared name. Null means that no block could be had.
void *pmeta_mdl_name_addr(VIZ_DD_ENTRY *, VIZ_FILE *file, void *)
{
    name_block *b = block_of(file, true);
    return b ? b->model_name : nullptr;
}

void *pmeta_mdl_generic_name_addr(VIZ_DD_ENTRY *, VIZ_FILE *file, void *)
{
    name_block *b = block_of(file, true);
    return b ? b->generic_name : nullptr;
}

int pmeta_mdl_rec_read_end(void *record, VIZ_DD_ENTRY *, VIZ_FILE *file, int)
{
    auto *e = static_cast<pmeta_model_entry *>(record);
    // Asks without creating: if the file has no block, no name passed through it and there is
    // nothing to move.
    name_block *b = block_of(file, false);
    if (!e || !b)
        return 0;
    // A stored name may fill the whole array, so a terminator is forced before the text is used as
    // a string.
    b->model_name[DEPDB_NAME_SIZE - 1] = 0;
    b->generic_name[DEPDB_GENERIC_SIZE - 1] = 0;
    // The text up to and including the "!" is dropped: "asm!bolt" is kept as "bolt".
    const wchar16 *bang = vyr_wstrchr(b->model_name, u'!');
    vyr_wstr_replace_alloc(&e->model_name, bang ? bang + 1 : b->model_name);
    // An empty stored generic leaves the entry's pointer alone, so that null goes on meaning "no
    // generic".
    if (b->generic_name[0])
        vyr_wstr_replace_alloc(&e->generic_name, b->generic_name);
    return 0;
}

namespace {
using adjust_names_fn = int (*)(void *model, wchar16 *name, wchar16 *generic);

/* A name into a block field; too long for it: reported, and empty. */
void block_copy(wchar16 *to, int size, const wchar16 *from)
{
    to[0] = 0;
    if (!from)
        return;
    // The size includes the terminator: in a field of 32 units a name of 31 fits and one of 32 is
    // refused. A cut name could match another model, so the field stays empty instead.
    if (vyr_wstrlen(from) >= size) {
        err_fatal("WSTRCOPY_X", "OVERFLOW.");
        return;
    }
    vyr_wstrcpy(to, from);
}
} // namespace

int vyr_adjust_names_on_copy(void *record, VIZ_DD_ENTRY *, VIZ_FILE *file, int)
{
    // Looked up once, on the first call: a function bound later is not noticed.
    static const adjust_names_fn hook = vyr_is_bound("vyr_adjust_names_on_copy")
                                            ? reinterpret_cast<adjust_names_fn>(vyr_call("vyr_adjust_names_on_copy"))
                                            : nullptr;
    auto *e = static_cast<pmeta_model_entry *>(record);
    name_block *b = block_of(file, true);
    if (!e || !b)
        return 0;
    // Comes before the names are read, because an entry tied to a session model had its own names
    // released by pmeta_see_if_model_is_in_memory.
    pmeta_refresh_model_rec(e);
    block_copy(b->model_name, DEPDB_NAME_SIZE, e->model_name);
    block_copy(b->generic_name, DEPDB_GENERIC_SIZE, e->generic_name);
    // The hook gets only the block's texts, so it can change what is written without touching the
    // entry. It is called only for entries with a session model.
    if (e->run_time_ptr && hook)
        hook(e->run_time_ptr, b->model_name, b->generic_name);
    return 0;
}

int pmeta_dep_data_write_begin(void *record, VIZ_DD_ENTRY *, VIZ_FILE *, int)
{
    auto *db = static_cast<pmeta_dep_data *>(record);
    // Brings the entries up to date before any part of the database is written; a null database
    // simply gives no rounds.
    for (int i = 0, n = db ? count_of(db->model_db) : 0; i < n; i++)
        if (db->model_db[i])
            pmeta_refresh_model_rec(db->model_db[i]);
    return 0;
}

/* ---- model entries ---- */

int pmeta_find_dep_model_by_name(const wchar16 *owner_name, int owner_type, pmeta_model_entry **model_db,
                                 const wchar16 *name, const wchar16 *generic, int type, int *free_slot)
{
    // The owner is not listed in model_db but has an id of its own. Its name is compared without
    // regard to case, unlike the names of the entries, and a match skips the loop, which leaves
    // free_slot at -1.
    int result =
        owner_type == type && owner_name && name && vyr_wstrcasecmp(owner_name, name) == 0 ? DEPDB_OWNER_ID : -1;
    int free_at = -1;
    for (int i = 0, n = count_of(model_db); result == -1 && i < n; i++) {
        const pmeta_model_entry *e = model_db[i];
        if (!e) {
            // Remembers the first hole for a later insertion. The search may end early on a match,
            // so the slot is of use only when the result is -1.
            if (free_at < 0)
                free_at = i;
            continue;
        }
        if (e->model_t_type != type)
            continue;
        // An entry without a name of its own is tied to a session model, and the name is fetched
        // from there, so a renamed model is found under its current name.
        if (!e->model_name) {
            if (!e->run_time_ptr) {
                dbg_order_debug("pmeta_find_dep_model_by_name", "can't access model_name");
                continue;
            }
            const wchar16 *s = session_name(e->run_time_ptr);
            if (s && name && vyr_wstrcmp(s, name) == 0)
                result = i;
            continue;
        }
        if (!name || vyr_wstrcmp(e->model_name, name) != 0)
            continue;
        // An instance asked for without its generic is reported and passed over rather than
        // matched by name alone.
        if (e->generic_name && !generic) {
            dbg_order_debug("pmeta_find_dep_model_by_name", kNoGeneric, owner_name ? owner_name : u"<null>", owner_type,
                            e->model_name, e->generic_name, e->model_t_type);
            continue;
        }
        // Both must have a generic or neither: an entry "bolt" of generic "screw" does not match a
        // request for "bolt" of generic "nut".
        if (!e->generic_name != !generic)
            continue;
        if (!generic || vyr_wstrcmp(e->generic_name, generic) == 0)
            result = i;
    }
    if (free_slot)
        *free_slot = free_at;
    return result;
}

int pmeta_add_model_rec(const wchar16 *owner_name, int owner_type, pmeta_model_entry ***model_db, const wchar16 *name,
                        const wchar16 *generic, int type, int *index)
{
    // Stays -1 when nothing was added for lack of an array or of memory. A return of 0 with
    // another index means that the model was already known.
    if (index)
        *index = -1;
    if (!model_db || !*model_db)
        return 0;
    int slot = -1;
    // One pass finds both an existing entry and the hole to use for a new one.
    const int found = pmeta_find_dep_model_by_name(owner_name, owner_type, *model_db, name, generic, type, &slot);
    if (found != -1) {
        if (index)
            *index = found;
        return 0;
    }
    auto *e = static_cast<pmeta_model_entry *>(getmem_null(sizeof(pmeta_model_entry)));
    if (!e)
        return 0;
    e->model_t_type = type;
    e->model_name = vyr_wstrdup(name);
    e->generic_name = generic && generic[0] ? vyr_wstrdup(generic) : nullptr;
    const int at = place(model_db, slot, e);
    if (at < 0) {
        pmeta_free_model_entry(e);
        return 0;
    }
    // Done after the placing, since this step may release the names and leave the entry to its
    // session model.
    pmeta_see_if_model_is_in_memory(owner_name, owner_type, e);
    if (index)
        *index = at;
    return 1;
}

// Ties an entry to a model of the same type, name and generic in the session. From then on
// run_time_ptr is the source of the names and the entry's own copies are released, so a rename in
// the session cannot leave them stale. Entries already tied, or without a name, are left alone.
void pmeta_see_if_model_is_in_memory(const wchar16 *owner_name, int owner_type, pmeta_model_entry *entry)
{
    if (!entry || entry->run_time_ptr || !entry->model_name)
        return;
    void *model = get_name_list_ptr_by_name(get_list_name_by_type(entry->model_t_type), entry->model_name);
    if (!model)
        return;
    const wchar16 *g = session_generic(model);
    // The first test demands that both have a generic or both lack one; only then are the texts
    // compared.
    if (!g == !entry->generic_name && (!g || vyr_wstrcmp(g, entry->generic_name) == 0)) {
        rlsmem(entry->model_name);
        rlsmem(entry->generic_name);
        entry->model_name = entry->generic_name = nullptr;
        entry->run_time_ptr = model;
        return;
    }
    if (g && !entry->generic_name)
        dbg_order_debug("pmeta_see_if_model_is_in_memory", kNoGeneric, owner_name ? owner_name : u"<null>", owner_type,
                        entry->model_name, g, entry->model_t_type);
}

void pmeta_detach_all(pmeta_model_entry **model_db)
{
    for (int i = 0, n = count_of(model_db); i < n; i++)
        if (model_db[i] && model_db[i]->run_time_ptr) {
            // The refresh has to come before the pointer is cleared, since the names of a tied
            // entry can be had only through its model.
            pmeta_refresh_model_rec(model_db[i]);
            model_db[i]->run_time_ptr = nullptr;
        }
}

/* ---- dependency records ---- */

int pmeta_add_dep_rec(pmeta_dep_data *db, int model_id, int dep_type, pmeta_obj_pair *pair, int *id)
{
    // As with model entries, a return of 0 with an id other than -1 means that the same record
    // already exists.
    if (id)
        *id = -1;
    if (!db || model_id == -1)
        return 0;
    const pmeta_obj_pair none = {-1, -1};
    // A missing pair is stored and compared as {-1, -1}.
    const pmeta_obj_pair p = pair ? *pair : none;
    int slot = -1;
    // Looks for an equal record and notes the first hole on the way. A record of type
    // DEPDB_OBJ_TYPE_SELF holds its own index as obj_id, so it equals only a pair that already
    // carries that index.
    for (int i = 0, n = count_of(db->dep_db); i < n; i++) {
        const pmeta_dep_rec *r = db->dep_db[i];
        if (!r) {
            if (slot < 0)
                slot = i;
        } else if (r->to_model_id == model_id && r->dep_type == dep_type && r->obj_id == p.obj_id &&
                   r->obj_type == p.obj_type) {
            if (id)
                *id = i;
            return 0;
        }
    }
    auto *r = static_cast<pmeta_dep_rec *>(getmem_null(sizeof(pmeta_dep_rec)));
    if (!r)
        return 0;
    *r = {model_id, dep_type, p.obj_id, p.obj_type};
    const int at = place(&db->dep_db, slot, r);
    if (at < 0) {
        rlsmem(r);
        return 0;
    }
    // Such a record refers to itself, and its index is known only after the placing. Placed at 3
    // it gets obj_id 3, and the caller's pair is told the same number.
    if (p.obj_type == DEPDB_OBJ_TYPE_SELF) {
        r->obj_id = at;
        if (pair)
            pair->obj_id = at;
    }
    if (id)
        *id = at;
    return 1;
}

// Removes a record and, when it was the last one pointing at its model entry, the entry as well.
// The other ids stay valid, since slots are nulled and only the empty tail is cut off.
int pmeta_dep_rec_remove(pmeta_dep_data *db, int id)
{
    if (!db || id < 0 || id >= count_of(db->dep_db) || !db->dep_db[id]) {
        dbg_order_debug("pmeta_dep_remove", "invalid dep ID %d.", id);
        return 0;
    }
    // Read before the record is freed, as it is needed to find the model entry afterwards.
    const int model_id = db->dep_db[id]->to_model_id;
    const bool names_entry = model_id >= 0 && model_id < count_of(db->model_db) && db->model_db[model_id];
    // The owner's id has no entry in model_db and is no error. A record with a bad model id is
    // reported but still removed.
    if (model_id != DEPDB_OWNER_ID && !names_entry)
        dbg_order_debug("pmeta_dep_remove", "dep record %d points to invalid model %d.", id, model_id);
    rlsmem(db->dep_db[id]);
    db->dep_db[id] = nullptr;
    trim(&db->dep_db);
    if (!names_entry)
        return 1;
    // There is no use count, so the remaining records are scanned. If records 0 and 2 both point
    // at model 1, removing 0 keeps the entry and removing 2 then frees it.
    for (int i = 0, n = count_of(db->dep_db); i < n; i++)
        if (db->dep_db[i] && db->dep_db[i]->to_model_id == model_id)
            return 1;
    pmeta_free_model_entry(db->model_db[model_id]);
    db->model_db[model_id] = nullptr;
    trim(&db->model_db);
    return 1;
}

namespace {
// Steps through the filled slots, starting from -1. For {A, null, B} the calls with -1, 0 and 2
// give 0, 2 and -2. Thus -2 is the normal end, while -1 reports an id outside the array.
template <class T> int next_of(T *const *array, int id, const char *name, const char *what)
{
    const int n = count_of(array);
    if (id < -1 || id >= n) {
        dbg_order_debug(name, what, id);
        return -1;
    }
    for (int i = id + 1; i < n; i++)
        if (array[i])
            return i;
    return -2;
}
} // namespace

int pmeta_dep_rec_next(const pmeta_dep_data *db, int id)
{
    // A null database reads as the end of the list, -2, whereas pmeta_model_rec_next answers -1
    // for it.
    return db ? next_of(db->dep_db, id, "pmeta_dep_get_next", "bad dep ID %d.") : -2;
}

int pmeta_model_rec_next(const pmeta_dep_data *db, int id)
{
    return db ? next_of(db->model_db, id, "pmeta_dep_mdl_get_next", "bad model ID %d.") : -1;
}

/* ---- renaming entries ---- */

int pmeta_parse_name_ext_to_ws(const char *file_name, wchar16 **name, wchar16 **ext)
{
    *name = *ext = nullptr;
    if (!file_name) {
        dbg_order_debug("pmeta_parse_name_ext_to_ws", "Invalid NULL name");
        return 0;
    }
    wchar16 wide[DEPDB_FILE_NAME_MAX + 1], base[DEPDB_FILE_NAME_MAX + 1], extension[DEPDB_FILE_NAME_MAX + 1];
    // The length is tested first because the texts go into fixed buffers. Both parts must be
    // present: "part.prt" gives "part" and "prt", while "part" alone is refused.
    const bool ok = strlen(file_name) < 260 && vyr_str_to_wstr(wide, file_name) != nullptr &&
                    parse_filename_buffer(wide, nullptr, base, extension, nullptr) == 0 && base[0] && extension[0];
    if (!ok) {
        dbg_order_debug("pmeta_parse_name_ext_to_ws", "Invalid name %s", file_name);
        return 0;
    }
    *name = vyr_wstrdup(base);
    *ext = vyr_wstrdup(extension);
    // The caller gets both texts and must release them; if one copy fails, the other is released
    // here.
    if (*name && *ext)
        return 1;
    md_release(*name);
    md_release(*ext);
    return 0;
}

int pmeta_vyrobj_to_mdl_data(const vyrobj_name *object, wchar16 **name, wchar16 **generic, int *type)
{
    *name = *generic = nullptr;
    *type = -1;
    if (!object || !object->name) {
        dbg_order_debug("pmeta_vyrobj_to_mdl_data", "NULL arg");
        return 0;
    }
    wchar16 *base = nullptr, *ext = nullptr;
    // For a plain object this is the model's name, for an instance it is the generic's, so the
    // target of base is decided further down.
    if (!pmeta_parse_name_ext_to_ws(object->name, &base, &ext))
        return 0;
    *type = obj_type_from_wext(ext);
    md_release(ext);
    // The object "SCREW.PRT" with instance "BOLT.PRT" gives the name "BOLT", the generic "SCREW"
    // and the type of the object's own extension. The instance's extension must be there but is
    // thrown away.
    if (!object->inst_name) {
        *name = base;
        return 1;
    }
    wchar16 *inst = nullptr;
    if (!pmeta_parse_name_ext_to_ws(object->inst_name, &inst, &ext)) {
        // Not yet handed to the caller, so it must be released on this way out.
        md_release(base);
        return 0;
    }
    md_release(ext);
    *name = inst;
    *generic = base;
    return 1;
}

// Finds the entry of the old name and gives it the new one in place. Its index does not change, so
// the dependency records that point at it stay valid.
int pmeta_replace_object_in_dep_db(pmeta_dep_data *db, const vyrobj_name *old_name, const vyrobj_name *new_name)
{
    if (!db)
        return 0;
    wchar16 *name = nullptr, *generic = nullptr;
    int type = -1;
    if (!pmeta_vyrobj_to_mdl_data(old_name, &name, &generic, &type))
        return 0;
    // A null owner name rules out a match with the owner, so the result is an index into model_db
    // or negative.
    const int at = pmeta_find_dep_model_by_name(nullptr, -1, db->model_db, name, generic, type, nullptr);
    // Released here because the same two variables receive the new name next.
    md_release(name);
    md_release(generic);
    if (at < 0)
        return 0;
    int new_type = -1;
    if (!pmeta_vyrobj_to_mdl_data(new_name, &name, &generic, &new_type))
        return 0;
    // A rename may not change the model's type. The entry has not been touched at this point, so a
    // refusal leaves the database as it was.
    if (new_type != type) {
        dbg_order_debug("pmeta_replace_object_in_dep_db", "cant change t_type");
        md_release(name);
        md_release(generic);
        return 0;
    }
    pmeta_model_entry *e = db->model_db[at];
    // The old texts go and the entry takes over the new ones without copying, so they must not be
    // released after this.
    md_release(e->model_name);
    md_release(e->generic_name);
    e->model_name = name;
    e->generic_name = generic;
    return 1;
}

int pmeta_rename_in_dep_db(P_object *p_obj, const wchar16 *old_name, const wchar16 *new_name, const char *ext)
{
    if (!p_obj || p_obj->ref_count <= 0 || !old_name || !new_name || !ext)
        return 0;
    /* One object name: upper-cased "part.ext" texts, instance first. */
    struct object_texts {
        // object points into these two arrays, so the struct must stay in place, uncopied, for as
        // long as object is used.
        char name[600], inst[600];
        vyrobj_name object;
        bool make(const wchar16 *file_name, const char *extension)
        {
            wchar16 inst_part[260], generic_part[260];
            // The length is checked before the parser fills the fixed buffers.
            if (vyr_wstrlen(file_name) >= 260 ||
                generic_parse_filename_buffer(file_name, nullptr, inst_part, generic_part, nullptr, nullptr) != 0)
                return false;
            // Builds one "part.ext" text and fails when the part cannot be converted to narrow
            // characters.
            const auto join = [extension](const wchar16 *part, char *out) {
                char narrow[520];
                if (vyr_wstr_to_str_buf(part, narrow, int(sizeof narrow)) != VYR_CONV_OK)
                    return false;
                snprintf(out, 600, "%s.%s", narrow, extension);
                // The entries are compared with regard to case, so the texts have to be in one
                // case. The cast is needed because toupper is undefined for negative char values.
                for (char *c = out; *c; c++)
                    *c = char(toupper(static_cast<unsigned char>(*c)));
                return true;
            };
            // The generic part is required and the instance part optional. Parts "bolt" and
            // "screw" with extension "prt" give inst_name "BOLT.PRT" and name "SCREW.PRT".
            if (!generic_part[0] || !join(generic_part, name))
                return false;
            object.name = name;
            object.inst_name = nullptr;
            if (inst_part[0]) {
                if (!join(inst_part, inst))
                    return false;
                object.inst_name = inst;
            }
            return true;
        }
    } from, to;
    // Both names are built before the database is touched, so a bad new name changes nothing.
    if (!from.make(old_name, ext) || !to.make(new_name, ext))
        return 0;
    return pmeta_replace_object_in_dep_db(p_obj->dep_db, &from.object, &to.object);
}
