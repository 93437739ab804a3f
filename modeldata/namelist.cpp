/*
** The session name lists.
*/
#include "modeldata/namelist.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyreventlog.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrnotify.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/dbmsop.h"
#include "modeldata/mdowned.h"
#include "modeldata/namelistacc.h"
#include "modeldata/pfainsession.h"

namespace {

// Keeps the session's table of models as one growing array of item pointers for each list. An id
// packs an item's index in that array with a count of how often its slot was reused, so a removed
// model leaves its slot in place for a later one. Adding runs from fill (path to temporary record)
// through takeSlot to putItem, and removal empties the slot through freeItem. Lookups by name or
// path meet in lookup and findIndex. Changes are announced to registered callbacks by send and to
// host functions called by name. name_list_init has to run first, since adding to a list without
// an array gives -1.
struct ListRow {
    int list, type, growth;
};
/* Each list with the type it gives back and its growth step. */
constexpr ListRow kLists[] = {{4, 1, 16},    {5, 4, 16},    {11, 105, 16}, {13, 116, 16}, {6, 19, 32},
                              {2, 2, 32},    {7, 20, 20},   {8, 7, 32},    {9, 33, 32},   {10, 37, 16},
                              {14, 121, 16}, {15, 122, 16}, {16, 27, 16},  {17, 303, 16}, {18, 634, 16}};
/* Every list but 18, in the order a visit of all lists takes. */
constexpr int kVisitOrder[] = {13, 2, 4, 5, 11, 7, 6, 8, 9, 10, 14, 15, 16, 17};

constexpr const char *kNotifyApp = "namelist_notification";

struct List {
    name_list_item **items; /* xar of item pointers; null until set up */
};

// Indexed by list number. Numbers without a row in kLists, such as 3 and 12, keep a null array,
// and name_list_init sets up the others.
constinit List lists[NL_LISTS] = {};
// Created by name_list_init or newItem, whichever needs it first.
constinit pool_rec *itemPool = nullptr;
// Adds minus removals over all lists together; nl_check_empty announces an empty session when it
// is 0. An item of list 8 counts even without a name.
constinit int namedItems = 0;
// Negative until the first callback is registered. While it is, send returns at once.
constinit int notifyKey = -1;

const ListRow *rowOf(int list)
{
    for (const ListRow &r : kLists)
        if (r.list == list)
            return &r;
    return nullptr;
}

/* The list's array; a number that is no list is reported (list -1 quietly). */
name_list_item **headOf(int list)
{
    // get_list_name_by_type gives -1 for a type without a list, and callers such as
    // name_list_item_to_pfa pass that on unchecked, so it has to end here without a report.
    if (list == -1)
        return nullptr;
    // A number passes only with a row in kLists, which also keeps the index into lists within the
    // known numbers. The array returned may still be null before name_list_init.
    if (!rowOf(list)) {
        dbg_err_crash("GET_HEAD_LIST_PTR", "failed to find name list.");
        return nullptr;
    }
    return lists[list].items;
}

int countOf(int list)
{
    name_list_item **head = headOf(list);
    return head ? xar_count(&lists[list].items) : 0;
}

/* The item of the id's index part, quietly null when there is none. */
name_list_item *itemAt(int list, int id)
{
    if (id == -1)
        return nullptr;
    name_list_item **head = headOf(list);
    if (!head)
        return nullptr;
    int count = xar_count(&lists[list].items);
    // The reuse count is masked off, so a full id and a bare index reach the same item; this is
    // why by-index visitors can pass their index on as an id. A negative id is kept as it is and
    // fails the range test.
    int index = id >= 0 ? (id & NL_INDEX_MASK) : id;
    if (index < 0 || index >= count) {
        if (count > 0)
            dbg_order_debug("get_name_list_item", "index %d is out of range <0-%d>; id %d, name list %d", index, count,
                            id, list);
        return nullptr;
    }
    // This can be a slot that a removal emptied. Callers that need a live item test its name as
    // well.
    return head[index];
}

// freeItem clears the name, so an empty one marks a free slot. List 8 also accepts items without a
// name, hence the list != 8 tests in the functions below.
bool named(const name_list_item *item) { return item && item->name[0]; }

/* Upper-cased and cut to 31 characters. */
void setName(wchar16 *dst, const wchar16 *src)
{
    if (!src) {
        dst[0] = 0;
        return;
    }
    vyr_wstrn_toupper(src, dst, NL_NAME_SIZE);
}

/* ---- host hooks, called by name and skipped while unbound ---- */

template <class Fn, class... Args> void callHook(const char *name, Args... args)
{
    // Fn has to repeat the signature of the function bound under this name; the compiler cannot
    // check the cast.
    if (vyr_is_bound(name))
        reinterpret_cast<Fn>(vyr_call(name))(args...);
}
void *makeMeta()
{
    // Without the host function an item simply has null user data, so readers must expect null.
    if (!vyr_is_bound("make_new_meta_data"))
        return nullptr;
    return reinterpret_cast<void *(*)()>(vyr_call("make_new_meta_data"))();
}
void freeMeta(void *&meta)
{
    // The pointer is taken by reference and reads null afterwards, so a second call on the same
    // field does nothing.
    if (meta)
        callHook<void (*)(void **)>("pmeta_free", &meta);
    meta = nullptr;
}

/* ---- notifications ---- */

struct NotifyData {
    // Handed to the callback as its last argument. releaseNotifyData frees the block alone, so
    // what data points to stays with whoever registered it.
    void *data;
    void *data2;
};

void releaseNotifyData(void **data) { md_release(*reinterpret_cast<NotifyData **>(data)); }

int notifyApp()
{
    // A failed registration leaves the key negative, so the next call tries again.
    if (notifyKey < 0)
        notifyKey = vyr_notification_add_application(kNotifyApp);
    return notifyKey;
}

void send(int event, int list, int id, const wchar16 *name, const wchar16 *name2 = nullptr)
{
    // Callbacks run inside the call that makes the change, so the moment of sending decides what
    // they see. A rename or removal is sent before the item is touched, a new model pointer after
    // it is stored.
    if (notifyKey < 0)
        return;
    Vyr_notify_pos pos;
    vyr_notifications_init_loop(notifyKey, event, &pos);
    vyr_notify_fn fn = nullptr;
    int nid = -1;
    void *word = nullptr;
    while (vyr_notifications_get_next(notifyKey, event, &pos, &fn, &nid, &word)) {
        if (!fn)
            continue;
        void *data = word ? static_cast<NotifyData *>(word)->data : nullptr;
        // All callbacks are stored under one function type and the event alone tells the real
        // signature. A rename callback takes both names, so it must be registered for NL_EV_RENAME
        // and no other callback may be.
        if (event == NL_EV_RENAME)
            reinterpret_cast<nl_rename_fn>(fn)(list, nid, id, name, name2, data);
        else
            reinterpret_cast<nl_notify_fn>(fn)(list, nid, id, name, data);
    }
}

void noteChangeHook(int list, int id) { callHook<void (*)(int, int)>("update_user_nl_changes", list, id); }

/* ---- paths ---- */

struct SplitPath {
    wchar16 location[PFA_NAME_SIZE];
    int type = 0;
    wchar16 base[PFA_NAME_SIZE];
    wchar16 ext[PFA_NAME_SIZE];
    int version = 0;
    wchar16 instance[PFA_NAME_SIZE];
    bool ok = false;
};

/* The literal split (names read from model files are never expanded), with
** the instance of an instance<generic> base name. */
void split(const wchar16 *path, SplitPath &sp)
{
    sp.location[0] = sp.base[0] = sp.ext[0] = sp.instance[0] = 0;
    // pfa_split_wname reports success with 0. When ok is false, callers leave without using the
    // other fields.
    sp.ok = pfa_split_wname(path, sp.location, &sp.type, sp.base, sp.ext, &sp.version) == 0;
    if (!sp.ok)
        return;
    // For the base name BOLT<SCREW> the instance becomes BOLT. A base without "<" is copied whole,
    // so instance is the name to store in an item either way.
    vyr_wstrcpy(sp.instance, sp.base);
    if (wchar16 *lt = vyr_wstrchr(sp.instance, u'<'))
        *lt = 0;
}

/* nl_match_path: an item's home against a path's location text. */
bool matchPath(const name_list_item *item, const wchar16 *location)
{
    switch (item->home_type) {
    // lookup asks for a match only when the path has a location, so on that way in an item without
    // a home fails here.
    case NL_HOME_NONE: return !location[0];
    case NL_HOME_DEFAULT:
    case NL_HOME_SET: {
        wchar16 text[PFA_NAME_SIZE];
        int type = 0;
        // A home that is missing or cannot be turned into text counts as no match, not as an
        // error.
        if (!item->home || pfa_get_location_wstring(item->home, text, &type) != 0)
            return false;
        return vyr_wstrcmp(text, location) == 0;
    }
    default: dbg_err_crash("nl_match_path", "Invalid args"); return false;
    }
}

/* Exact compare of two names of at most 31 units, kept inline: the scan
** over a long list makes one per item. */
inline bool sameName(const wchar16 *a, const wchar16 *b)
{
    for (int i = 0; i < NL_NAME_SIZE; ++i) {
        if (a[i] != b[i])
            return false;
        if (!a[i])
            return true;
    }
    return true;
}

/* The index of the first named item called name whose home matches, or -1. */
int findIndex(int list, const wchar16 *name, const wchar16 *location, bool anyHome)
{
    name_list_item **head = headOf(list);
    if (!head)
        return -1;
    wchar16 upper[NL_NAME_SIZE];
    // Stored names went through setName, so the wanted one must too before the exact compare. Both
    // are cut at the same length, and a longer name is therefore found by its first 31 characters.
    setName(upper, name);
    int count = xar_count(&lists[list].items);
    for (int i = 0; i < count; ++i) {
        const name_list_item *item = head[i];
        // The name test comes first to pass over emptied slots, and matchPath last because it
        // builds the home's text. With several items of one name the lowest index wins.
        if (item->name[0] && sameName(item->name, upper) && (anyHome || matchPath(item, location)))
            return i;
    }
    return -1;
}

/* The lookup by name or path; instanceName picks the instance of a family
** name (the id lookup) instead of refusing it (the item lookup). */
int lookup(int list, const wchar16 *name_or_path, bool instanceName)
{
    if (!name_or_path || !countOf(list))
        return -1;
    // A plain name needs no split and may be at any home; the empty location is not looked at
    // because anyHome is true.
    if (!name_needs_parsing(name_or_path))
        return findIndex(list, name_or_path, u"", true);
    // A family name is refused here because the item lookup works on plain names. For A<B> the id
    // lookup goes on and searches for A.
    if (!instanceName && vyr_wstrchr(name_or_path, u'<')) {
        dbg_order_debug("get_list_item_by_name", "Family names not allowed at this level.");
        return -1;
    }
    SplitPath sp;
    split(name_or_path, sp);
    if (!sp.ok)
        return -1;
    // A path without a location, or with one of type 5, puts no condition on the item's home.
    bool anyHome = !sp.location[0] || sp.type == 5;
    return findIndex(list, instanceName ? sp.instance : sp.base, sp.location, anyHome);
}

void freeHome(name_list_item *item)
{
    pfaOwner::drop(item->home);
    item->home_type = NL_HOME_NONE;
}

/* The fill step: the item's home (and, with wantName, name and version)
** from a file record or a path. */
void fill(name_list_item *item, const wchar16 *path, pfa_file *file_record, int home_type, bool wantName)
{
    // Holds the record made here from path, which is dropped at the end. A file_record passed in
    // stays the caller's and takes precedence over path for the home.
    pfa_file *made = nullptr;
    pfa_file *record = file_record;
    if (!record && path) {
        made = pfa_from_wname(path);
        // A path read as a directory keeps that type only when it ends in a slash or backslash:
        // /a/b/ stays a directory, while /a/b is put back to undetermined.
        if (made && made->type == PFA_TYPE_DIR) {
            int n = vyr_wstrlen(path);
            if (n && path[n - 1] != u'/' && path[n - 1] != u'\\')
                made->type = PFA_TYPE_UNDETERMINED;
        }
        record = made;
    }
    // A bare name has no location parts and leaves home and home_type as they were. For a newly
    // added model that means NL_HOME_NONE, which putItem then turns into the current directory.
    if (record && (pfa_field_len(record, PFA_FIELD_LOC1) || pfa_field_len(record, PFA_FIELD_LOC2) ||
                   pfa_field_len(record, PFA_FIELD_LOC3))) {
        pfa_file *dir = pfa_dup_dir(record);
        // The old home is given up only once the copy exists, so a failed copy changes neither
        // home nor type.
        if (dir) {
            pfaOwner::drop(item->home);
            item->home = dir;
            item->home_type = home_type;
        }
    }
    if (wantName && path) {
        SplitPath sp;
        split(path, sp);
        if (sp.ok) {
            setName(item->name, sp.instance);
            // A path without a version keeps the version the item already has.
            if (sp.version > 0)
                item->version = sp.version;
        }
    }
    pfaOwner::drop(made);
}

name_list_item *newItem()
{
    if (!itemPool)
        itemPool = alloc_pool(sizeof(name_list_item), 0, 0);
    auto *item = static_cast<name_list_item *>(pool_getmem(itemPool));
    // The zeroes stand for no name, no home and a reuse count of 0; language and tag use -1
    // instead. Items are not returned to the pool on removal, since takeSlot hands them out again.
    std::memset(static_cast<void *>(item), 0, sizeof *item);
    item->language = -1;
    item->tag = -1;
    return item;
}

/* name_list_free_item: empties the slot; its reuse count stays. */
void freeItem(name_list_item *item, int keep)
{
    // This hook needs the model and its user data, so it runs before anything is released.
    if (item->model && item->user_data)
        callHook<void (*)(void *)>("pmeta_update_deps_on_erase", item->model);
    md_release(item->generic);
    item->version = 0;
    item->name[0] = 0;
    if (item->home_type < 0 || item->home_type > 2)
        dbg_err_crash("name_list_free_item", "Invalid args");
    freeHome(item);
    item->flags = 0;
    item->language = -1;
    freeMeta(item->user_data);
    name_list_free_appdata(&item->appdata);
    // The slot forgets the model before the closing hook runs, so a hook that looks the item up
    // finds no model there. With keep set the model itself stays open.
    void *model = item->model;
    item->model = nullptr;
    if (model && !keep)
        callHook<void (*)(void *)>("vyrappdata_close_for_namelist", model);
    if (item->attached)
        attached_data_free_all(&item->attached);
    md_release(item->package_path);
    pfaOwner::drop(item->origin);
}

/* The current directory as a directory record, or null. */
pfa_file *cwdRecord()
{
    wchar16 cwd[PFA_NAME_SIZE + 1]; /* room for the slash after the longest name */
    if (!pfa_get_cwd_wname(cwd))
        return nullptr;
    vyr_wstrcat(cwd, u"/");
    return pfa_from_wname(cwd);
}

/* put_name_list_item: the record into the slot. */
void putItem(int list, int id, name_list_item *slot, name_list_item *rec)
{
    slot->version = rec->version;
    setName(slot->name, rec->name);
    // The home is duplicated, not moved, so the caller still has to drop the one in rec.
    if (rec->home_type) {
        if (rec->home_type != NL_HOME_DEFAULT && rec->home_type != NL_HOME_SET) {
            dbg_err_crash("put_name_list_item", "Invalid args");
            return;
        }
        slot->home_type = rec->home_type;
        pfaOwner::drop(slot->home);
        slot->home = rec->home ? pfa_duplicate(rec->home) : nullptr;
    } else {
        // The record came without a location, for example from a bare name, so the current
        // directory becomes its home. NL_HOME_DEFAULT tells this apart from a home somebody chose.
        pfaOwner::drop(slot->home);
        slot->home = cwdRecord();
        slot->home_type = NL_HOME_DEFAULT;
        send(NL_EV_DEFAULT_HOME, list, id, rec->name);
    }
    slot->model = rec->model;
    // At this point listeners find the new name, home and model in the slot, but not yet the
    // record's flags, language, user data or origin.
    send(NL_EV_MODEL, list, id, rec->name);
    slot->flags = rec->flags;
    slot->language = rec->language;
    if (slot->user_data != rec->user_data)
        freeMeta(slot->user_data);
    // Ownership moves to the slot. rec is cleared below so that the caller's freeMeta on it does
    // not free the block the slot now holds.
    slot->user_data = rec->user_data ? rec->user_data : makeMeta();
    rec->user_data = nullptr;
    if (rec->generic) {
        if (!slot->generic)
            slot->generic = static_cast<wchar16 *>(getmem(NL_NAME_SIZE * sizeof(wchar16)));
        setName(slot->generic, rec->generic);
    }
    name_list_note_change(list, id);
    slot->tag = -1;
    md_release(slot->package_path);
    slot->package_path = vyr_wstrdup(rec->package_path);
    pfaOwner::drop(slot->origin);
    // Moved like the user data, hence the null left in rec.
    slot->origin = rec->origin;
    rec->origin = nullptr;
}

/* A free slot of the list (reuse count raised) or a new one; its id. */
int takeSlot(int list)
{
    // A reference to the list's own pointer, because appending can move the array and has to
    // update it.
    name_list_item **&head = lists[list].items;
    int count = xar_count(&lists[list].items);
    for (int i = 0; i < count; ++i)
        if (!head[i]->name[0] && head[i]->reuse < NL_REUSE_MAX) {
            // The raised count gives the slot a new id. Index 3 is first known as 3 and, after one
            // removal, as (1 << NL_REUSE_SHIFT) | 3. A slot that has reached NL_REUSE_MAX is
            // passed over, and the list grows instead.
            head[i]->reuse += 1;
            return (head[i]->reuse << NL_REUSE_SHIFT) | i;
        }
    name_list_item *item = newItem();
    xar_append(&head, 1, &item);
    // A new item has reuse count 0, so its id is just its index, which is the count before the
    // append.
    return count;
}

/* The item of the list named by item's generic, when it has one. */
name_list_item *genericItem(int list, const name_list_item *item)
{
    // Null as well when the generic is named but not in the session; callers then fall back to the
    // item itself.
    return item->generic && item->generic[0] ? get_list_item_by_name(list, item->generic) : nullptr;
}

// Removal accepts items of these two lists without a name or an origin. The other checks in this
// code exempt list 8 alone.
bool isRenameOrDefault(int list) { return list == 8 || list == 16; }

} // namespace

VYR_BEGIN_C

int name_list_init(void)
{
    // An array that exists is left alone, so a repeated call keeps the items.
    for (const ListRow &r : kLists)
        if (!lists[r.list].items)
            lists[r.list].items = static_cast<name_list_item **>(xar_alloc(0, sizeof(name_list_item *), r.growth));
    pfainsession_register();
    if (!itemPool)
        itemPool = alloc_pool(sizeof(name_list_item), 0, 0);
    if (get_run_mode() != 0)
        obj_type_verify_namelist_ids(get_list_name_by_type);
    vyr_bind("add_generic_to_inst_nameext", reinterpret_cast<vyr_func_ptr>(add_generic_to_inst_nameext));
    vyr_bind("nl_check_empty", reinterpret_cast<vyr_func_ptr>(nl_check_empty));
    return 0;
}

// The 0 means no lock was taken. add_object_to_namelist_ext tests it and so does not reach the
// unlock function, which reports any call.
int namelist_lock_mutex(void) { return 0; }
int namelist_unlock_mutex(void)
{
    dbg_err_crash("namelist_unlock_mutex", "Called in unthreaded mode");
    return 0;
}

int get_list_name_by_type(int type)
{
    // Several types can share a list: 10017 and 10030 go to list 2 along with type 2, and 11 and
    // 16 to list 8 along with type 7. Types not named here are found by their row in kLists.
    switch (type) {
    case 2:
    case 10017:
    case 10030: return 2;
    case 1:
    case 10016: return 4;
    case 7:
    case 11:
    case 16: return 8;
    default: break;
    }
    for (const ListRow &r : kLists)
        if (r.type == type && type != 7)
            return r.list;
    return -1;
}

int name_list_type_of_list(int list)
{
    // Not an exact reverse of get_list_name_by_type: type 10016 goes to list 4, but list 4 gives
    // back 1.
    const ListRow *r = rowOf(list);
    return r ? r->type : -1;
}

// Tests the range itself and, unlike headOf, reports nothing for an unknown number.
int name_list_exists(int list) { return (list >= 0 && list < NL_LISTS && lists[list].items) ? 1 : 0; }
name_list_item **get_name_list_head(int list) { return headOf(list); }
int get_name_list_count(int list) { return countOf(list); }
name_list_item *get_name_list_item(int list, int id) { return itemAt(list, id); }

int get_name_list_id(int list, const wchar16 *name_or_path)
{
    int index = lookup(list, name_or_path, true);
    if (index < 0)
        return -1;
    name_list_item *item = lists[list].items[index];
    int id = (item->reuse << NL_REUSE_SHIFT) | index;
    // Outside list 8 an item is expected to have an origin or the new flag by the time its id is
    // asked for by name, so set one of them right after adding.
    if (list != 8 && !item->origin && !(item->flags & NL_FL_NEW))
        dbg_err_crash("get_name_list_id", "no origin in item %d %d %ws", list, id, item->name);
    return id;
}

name_list_item *get_list_item_by_name(int list, const wchar16 *name_or_path)
{
    int index = lookup(list, name_or_path, false);
    return index < 0 ? nullptr : lists[list].items[index];
}

/* The instance name of a file name when it has one, else its plain name. */
static name_list_item *itemOfFileName(int list, const wchar16 *file_name)
{
    if (!file_name)
        return nullptr;
    SplitPath sp;
    split(file_name, sp);
    if (!sp.ok)
        return nullptr;
    // Only the instance name is passed on, so the directory and version in file_name play no part:
    // /a/bolt.prt finds BOLT whatever its home is.
    return get_list_item_by_name(list, sp.instance);
}

int name_list_contains(int list, const wchar16 *file_name) { return itemOfFileName(list, file_name) ? 1 : 0; }

void *get_name_list_ptr(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    return named(item) ? item->model : nullptr;
}

int put_name_list_ptr(int list, int id, void *model)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    if (!item->name[0] && list != 8)
        dbg_err_crash("put_name_list_ptr", "no name");
    item->model = model;
    name_list_note_change(list, id);
    send(NL_EV_MODEL, list, id, item->name);
    return 1;
}

void *get_name_list_ptr_by_name(int list, const wchar16 *file_name)
{
    name_list_item *item = itemOfFileName(list, file_name);
    return item ? item->model : nullptr;
}

void *get_name_list_ptr_by_file(const wchar16 *file_name)
{
    if (!file_name)
        return nullptr;
    SplitPath sp;
    split(file_name, sp);
    if (!sp.ok)
        return nullptr;
    // The extension alone selects the list, so a file name without a known one finds nothing even
    // when a model of that name is in the session.
    int type = obj_type_from_wext(sp.ext);
    if (type == -1 || type == -2)
        return nullptr;
    int list = get_list_name_by_type(type);
    return list < 0 ? nullptr : get_name_list_ptr_by_name(list, file_name);
}

static int firstFrom(int list, int index)
{
    name_list_item **head = headOf(list);
    if (!head)
        return -1;
    int count = xar_count(&lists[list].items);
    // Slots without a model and hidden items are skipped. The result is a bare index without the
    // reuse count, which the id functions accept too.
    for (int i = index; i >= 0 && i < count; ++i)
        if (head[i]->model && !(head[i]->flags & NL_FL_HIDDEN))
            return i;
    return -1;
}
int first_in_name_list(int list) { return firstFrom(list, 0); }
// The mask removes the reuse count after the step: an id with index 4 continues at 5, and -1
// starts at 0 like first_in_name_list.
int next_in_name_list(int list, int id) { return firstFrom(list, (id + 1) & NL_INDEX_MASK); }

int name_list_visit_low(int list, nl_visit_fn fn, void *data, int by_index)
{
    if (!fn)
        return 0;
    // One nonzero result from fn ends the visit of all lists, not just of the current one.
    if (list == -1) {
        for (int l : kVisitOrder)
            if (name_list_visit_low(l, fn, data, by_index))
                return 1;
        return 0;
    }
    name_list_item **head = headOf(list);
    if (!head)
        return 0;
    // Count and item are read afresh in each round because fn may add models, which can move the
    // array.
    for (int i = 0; i < xar_count(&lists[list].items); ++i) {
        name_list_item *item = lists[list].items[i];
        // By index, fn is called for each slot, including emptied ones and those without a model.
        // Otherwise it gets the id stored in the first 32 bits of the model, and slots without a
        // model are skipped.
        if (by_index) {
            if (fn(list, i, data))
                return 1;
        } else if (item->model && fn(list, *static_cast<int32_t *>(item->model), data)) {
            return 1;
        }
    }
    return 0;
}
int name_list_visit(int list, nl_visit_fn fn, void *data) { return name_list_visit_low(list, fn, data, 0); }

int name_list_any_visible(void *handler)
{
    return name_list_visit_low(
        -1,
        [](int list, intptr_t index, void *h) -> int {
            // handler serves purely as a switch. When null, the first slot visited is enough for a
            // 1; otherwise a slot with a model that is not hidden is needed.
            if (!h)
                return 1;
            name_list_item *item = lists[list].items[index];
            return (item->model && !(item->flags & NL_FL_HIDDEN)) ? 1 : 0;
        },
        handler, 1);
}

int name_list_total_count(void) { return namedItems; }

/* ---- names, generics, versions ---- */

const wchar16 *get_name_list_name(int list, int id)
{
    // The result is the item's own buffer, whose text changes on a rename or removal. Take
    // get_name_list_name_copy for a name that has to last.
    name_list_item *item = itemAt(list, id);
    return item ? item->name : u"";
}

int get_name_list_name_copy(int list, int id, wchar16 *out)
{
    name_list_item *item = out ? itemAt(list, id) : nullptr;
    if (!item) {
        if (out)
            out[0] = 0;
        return 0;
    }
    vyr_wstrcpy(out, item->name);
    return item->name[0] ? 1 : 0;
}

int put_name_list_name(int list, int id, const wchar16 *new_name)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    if (!item->name[0] && list != 8)
        dbg_err_crash("put_name_list_name", "no name");
    // Kept because the item's name is overwritten below, while the generics still have to be
    // compared with the former one.
    wchar16 old[NL_NAME_SIZE];
    vyr_wstrcpy(old, item->name);
    // Sent first, so that listeners can still find the item under its old name.
    send(NL_EV_RENAME, list, id, old, new_name);
    // Cleared so that a new_name that cannot be split shows up as an empty name in the test after
    // fill.
    item->name[0] = 0;
    // new_name may be a full path, in which case home and version follow it as well. An item
    // without a home type gets NL_HOME_SET if the path has a location.
    fill(item, new_name, nullptr, item->home_type ? item->home_type : NL_HOME_SET, true);
    if (!item->name[0] && list != 8)
        dbg_err_crash("put_name_list_name", "no name");
    // Instances refer to their generic by name, so they have to follow: after SCREW becomes BOLT,
    // each item of the list with generic SCREW names BOLT. The exact compare works because setName
    // upper-cased both sides.
    if (item->name[0] && old[0]) {
        name_list_item **head = lists[list].items;
        for (int i = 0; i < xar_count(&lists[list].items); ++i)
            if (head[i]->generic && vyr_wstrcmp(head[i]->generic, old) == 0)
                setName(head[i]->generic, item->name);
    }
    return 1;
}

const wchar16 *get_name_list_generic(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    return item ? item->generic : nullptr;
}

int put_name_list_generic(int list, int id, const wchar16 *generic)
{
    name_list_item *item = generic ? itemAt(list, id) : nullptr;
    if (!item)
        return 0;
    // Allocated at full name size whatever the length of generic, so a later rename can overwrite
    // it in place.
    if (!item->generic)
        item->generic = static_cast<wchar16 *>(getmem(NL_NAME_SIZE * sizeof(wchar16)));
    setName(item->generic, generic);
    return 1;
}

int get_name_list_generic_copy(int list, int id, wchar16 *out)
{
    const wchar16 *g = get_name_list_generic(list, id);
    if (!out)
        return 0;
    out[0] = 0;
    if (!g)
        return 0;
    vyr_wstrcpy(out, g);
    return 1;
}

int clear_name_list_generic(int list, int id)
{
    if (name_list_item *item = itemAt(list, id))
        md_release(item->generic);
    return 0;
}

int put_name_list_version(int list, int id, int version)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    if (!item->name[0])
        dbg_err_crash("put_name_list_version", "no name");
    item->version = version;
    return 1;
}

int get_name_list_version(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    if (!named(item))
        return -1;
    // An instance reports the version of its generic when that is in the session: with BOLT at
    // version 1 and its generic SCREW at 7, asking for BOLT gives 7.
    if (name_list_item *g = genericItem(list, item))
        return g->version;
    return item->version;
}

/* ---- homes ---- */

int put_name_list_home_static(int list, int id, const wchar16 *path, pfa_file *file_record, int home_type)
{
    static ctEventLogger *const logger = ct_event_logger_new("put_name_list_home", nullptr);
    ctEvent *ev = ct_event_begin(logger, INFO, "started for list_name = %d, id = %d, home_wstr = %ws, type = %d { ",
                                 list, id, path ? path : u"<null>", home_type);
    name_list_item *item = itemAt(list, id);
    if (!item) {
        ct_event_end(ev, ev ? "finished null p_item }" : nullptr);
        return 0;
    }
    int result = 1;
    // fill changes the type only for a location it could copy. Stepping down from NL_HOME_SET is
    // therefore done here, so that it takes effect for a bare name too.
    if (item->home_type == NL_HOME_SET && home_type != NL_HOME_SET)
        item->home_type = home_type;
    if (home_type == NL_HOME_NONE) {
        freeHome(item);
    } else if (home_type != NL_HOME_DEFAULT && home_type != NL_HOME_SET) {
        dbg_err_crash("put_name_list_home_static", "Invalid args");
        result = 0;
    } else if (path || file_record) {
        int before = item->home_type;
        // Only the home is taken from path; name and version of the item stay as they are.
        fill(item, path, file_record, home_type, false);
        wchar16 full[PFA_NAME_SIZE] = {};
        if (file_record)
            pfa_get_full_wname(file_record, full);
        if (item->home_type != before)
            send(NL_EV_HOME_TYPE, list, id, full);
        if (ev)
            ct_event_printf(ev, "home_pfa = %ws", full);
    } else if (ev) {
        ct_event_printf(ev, "home_pfa = <null>");
    }
    ct_event_end(ev, ev ? "finished }" : nullptr);
    return result;
}

int put_name_list_home_pfa(int list, int id, pfa_file *file_record, int home_type)
{
    return put_name_list_home_static(list, id, nullptr, file_record, home_type);
}

int put_name_list_home_url(int list, int id, const wchar16 *url, int home_type)
{
    if (url && vyr_wstrncmp_str(url, "file://", 7) == 0) {
        const wchar16 *rest = url + 7;
        // "file:///C:/x" keeps from the drive letter; otherwise the path keeps
        // its two leading slashes.
        if (rest[0] == u'/' && rest[1] && rest[2] == u':')
            url = rest + 1;
        else if (rest[0] && rest[1] == u':')
            url = rest;
        else
            url += 5;
    }
    return put_name_list_home_static(list, id, url, nullptr, home_type);
}

int get_name_list_home(int list, int id, int *home_type, wchar16 *out)
{
    if (!out)
        return 0;
    out[0] = 0;
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    if (!item->name[0] && list != 8) {
        dbg_info("get_name_list_home", "no name");
        return 0;
    }
    // An item without a home still gives 1 with an empty out, so the caller has to look at
    // home_type or the text to tell.
    if (item->home_type != NL_HOME_NONE && item->home)
        pfa_get_file_wname(item->home, 7, out);
    if (home_type)
        *home_type = item->home_type;
    return 1;
}

int get_name_list_home_type(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    if (!item->name[0] && list != 8) {
        dbg_info("get_name_list_home_type", "no name");
        return 0;
    }
    return item->home_type;
}

int get_name_list_vyre_path(int list, int id, wchar16 *out)
{
    if (!out)
        return 0;
    out[0] = 0;
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    if (item->home_type == NL_HOME_NONE)
        return 1;
    int type = 0;
    return get_name_list_home(list, id, &type, out);
}

pfa_file *nl_get_home_pfa(name_list_item *item, int *home_type)
{
    if (!item)
        return nullptr;
    if (home_type)
        *home_type = item->home_type;
    // The record still belongs to the item: the caller must not free it and should copy it if it
    // has to outlive a change of home.
    return item->home_type == NL_HOME_NONE ? nullptr : item->home;
}

pfa_file *get_name_list_home_pfa(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    return named(item) ? nl_get_home_pfa(item, nullptr) : nullptr;
}

int copy_name_list_home(int list, int id, int list2, int id2)
{
    name_list_item *a = itemAt(list, id);
    name_list_item *b = itemAt(list2, id2);
    // The result codes differ from the functions around it: 4 for a missing item and 0 for
    // success.
    if (!a || !b)
        return 4;
    // A source without a home clears the target's home as well, since NL_HOME_NONE is passed
    // along.
    put_name_list_home_static(list2, id2, nullptr, a->home_type ? a->home : nullptr, a->home_type);
    return 0;
}

static int fullName(int list, int id, wchar16 *out, bool family)
{
    if (!out)
        return 0;
    out[0] = 0;
    name_list_item *item = itemAt(list, id);
    if (!named(item))
        return 0;
    // Stays empty for an item without a home, and the result is then built from the file name
    // alone.
    wchar16 dir[PFA_NAME_SIZE] = {};
    if (item->home_type != NL_HOME_NONE && item->home)
        pfa_get_file_wname(item->home, 7, dir);
    wchar16 file[PFA_NAME_SIZE];
    if (family && item->generic && item->generic[0])
        build_inst_name(item->name, item->generic, file);
    else
        vyr_wstrcpy(file, item->name);
    return vyr_cat_full_path_name(nullptr, nullptr, dir, file, 0, out);
}
int get_name_list_full_name(int list, int id, wchar16 *out) { return fullName(list, id, out, false); }
int get_name_list_full_family_name(int list, int id, wchar16 *out) { return fullName(list, id, out, true); }

/* ---- adding and removing ---- */

int add_object_to_namelist_pfa(const wchar16 *path, void *model, int type, pfa_file *home_record)
{
    int list = get_list_name_by_type(type);
    if ((!path || !path[0]) && list != 8)
        dbg_err_crash("add_object_to_namelist_pfa", "no name");
    if (list < 0 || !lists[list].items)
        return -1;
    name_list_item rec{};
    rec.language = -1;
    rec.tag = -1;
    // The location comes from home_record when there is one, while name and version come from path
    // in any case.
    fill(&rec, path, home_record, NL_HOME_SET, true);
    rec.model = model;
    rec.user_data = makeMeta();
    int id = takeSlot(list);
    namedItems += 1;
    // Fetched after takeSlot, because appending a new item can move the array.
    name_list_item *slot = lists[list].items[id & NL_INDEX_MASK];
    putItem(list, id, slot, &rec);
    callHook<void (*)(void *, int, const wchar16 *)>("promote_inst_to_namelist", model, id, rec.name);
    // putItem made its own copy of the home, so this one is still to be dropped. The user data was
    // moved, so the next line normally finds null.
    pfaOwner::drop(rec.home);
    freeMeta(rec.user_data);
    // Listeners get path as the caller wrote it, whereas the events sent from putItem carry the
    // upper-cased name. The item has no origin yet; the caller supplies one or marks it new.
    send(NL_EV_ADD, list, id, path);
    return id;
}

int add_object_to_namelist(const wchar16 *path, void *model, int type)
{
    return add_object_to_namelist_pfa(path, model, type, nullptr);
}

int add_new_object_to_namelist(const wchar16 *path, void *model, int type)
{
    int id = add_object_to_namelist_pfa(path, model, type, nullptr);
    if (id >= 0)
        set_name_list_origin_to_new(get_list_name_by_type(type), id, 0);
    return id;
}

int remove_name_list_static(int list, int id, int keep)
{
    name_list_item *item = itemAt(list, id);
    if (!item) {
        dbg_order_debug("remove_name_list_static", "Trying to remove non-existent id %d from namelist %d\n", id, list);
        return 0;
    }
    if (!item->name[0] && !isRenameOrDefault(list)) {
        dbg_err_crash("remove_name_list_static", "Trying to remove unnamed id %d from namelist %d\n", id, list);
        return 0;
    }
    // Sent while name, model and home are still in place, so listeners can read the item for the
    // last time.
    send(NL_EV_REMOVE, list, id, item->name);
    if (list == 2 || list == 4)
        remove_instance_alias(item->name, list == 2 ? 2 : 1);
    // Needs the model, so it has to come before freeItem. It is left out when the model is kept.
    if (item->model && !keep)
        callHook<void (*)(void *, int)>("update_dwg_deps_on_erase", item->model, 0);
    if (!isRenameOrDefault(list) && !item->origin && !(item->flags & NL_FL_NEW))
        dbg_err_crash("remove_name_list_static", "no origin to free %d %d %ws", list, id, item->name);
    freeItem(item, keep);
    // Lowered before the check, so that removing the last item triggers the empty event.
    namedItems -= 1;
    nl_check_empty();
    return 1;
}

int remove_name_list(int list, int id) { return remove_name_list_static(list, id, 0); }
int remove_name_list_keep_model(int list, int id) { return remove_name_list_static(list, id, 1); }

int nl_check_empty(void)
{
    if (namedItems != 0)
        return 0;
    // Goes out on every call made while the session is empty, not just on the change to empty.
    send(NL_EV_EMPTY, -1, -1, nullptr);
    return 1;
}

/* ---- origin and new flag ---- */

int put_name_list_origin(int list, int id, pfa_file *origin, int overwrite_if_null, int use_generic)
{
    static ctEventLogger *const logger = ct_event_logger_new("put_name_list_origin", nullptr);
    ctEvent *ev =
        ct_event_begin(logger, INFO, "started for list_name = %d, id = %d, overwrite_if_null = %d, use_generic = %d {",
                       list, id, overwrite_if_null, use_generic);
    name_list_item *item = itemAt(list, id);
    if (!item) {
        ct_event_end(ev, ev ? "return code = %d }" : nullptr, 0);
        return 0;
    }
    // A generic found in the session decides the origin, replacing whatever the caller passed.
    if (name_list_item *g = use_generic ? genericItem(list, item) : nullptr)
        origin = g->origin;
    if (origin || overwrite_if_null) {
        // Copied before the old one is dropped, because origin may be the item's own record, as
        // get_name_list_origin returns it.
        pfa_file *copy = origin ? pfa_duplicate(origin) : nullptr;
        pfaOwner::drop(item->origin);
        item->origin = copy;
    }
    // Origin and new flag exclude each other: a model that has a file to come from is no longer
    // new.
    if (origin)
        item->flags &= ~NL_FL_NEW;
    else
        dbg_err_crash("put_name_list_origin", "setting origin to NULL %d %d %ws", list, id, item->name);
    if (ev) {
        wchar16 full[PFA_NAME_SIZE] = {};
        if (item->origin && pfa_get_full_wname(item->origin, full) == 0)
            ct_event_printf(ev, "new origin = %ws", full);
        else
            ct_event_printf(ev, "new origin = <null>");
        ct_event_printf(ev, "new flags = %d", item->flags);
    }
    ct_event_end(ev, ev ? "return code = %d }" : nullptr, 1);
    return 1;
}

int set_name_list_origin_to_new(int list, int id, int delete_origin)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    // An existing origin is dropped and the flag set, with result 0. The result is 1 only for an
    // item that had neither origin nor flag when delete_origin is 0.
    if (item->origin) {
        if (!delete_origin)
            dbg_err_crash("set_name_list_origin_to_new", "already has origin");
        pfaOwner::drop(item->origin);
        item->flags |= NL_FL_NEW;
        return 0;
    }
    if (item->flags & NL_FL_NEW) {
        dbg_err_crash("set_name_list_origin_to_new", "already has new flag");
        return 0;
    }
    if (delete_origin) {
        dbg_err_crash("set_name_list_origin_to_new", "no origin to delete");
        return 0;
    }
    item->flags |= NL_FL_NEW;
    return 1;
}

int name_list_clear_new_flag(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    if (!item || !(item->flags & NL_FL_NEW)) {
        dbg_err_crash("name_list_clear_new_flag", "doesn't have new flag");
        return 0;
    }
    item->flags &= ~NL_FL_NEW;
    return 1;
}

int name_list_is_new(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    return (item && (item->flags & NL_FL_NEW)) ? 1 : 0;
}

pfa_file *get_name_list_origin(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    // Borrowed from the item; dup_name_list_origin gives a copy the caller owns.
    return item ? item->origin : nullptr;
}

/* ---- user data ---- */

static int putUserData(int list, int id, void *meta, bool quiet)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    // The compare keeps a block that is put back onto its own item from being freed just before it
    // is stored.
    if (meta != item->user_data)
        freeMeta(item->user_data);
    if (meta) {
        item->user_data = meta;
        if (!quiet && item->model)
            callHook<void (*)(void *)>("pmeta_update_deps_on_retr", item->model);
    } else {
        // Null asks for a fresh block from the host, not for an item without user data.
        item->user_data = makeMeta();
    }
    return 1;
}
int put_name_list_userdata(int list, int id, void *meta) { return putUserData(list, id, meta, false); }
int put_name_list_userdata_quiet(int list, int id, void *meta) { return putUserData(list, id, meta, true); }

int get_name_list_userdata(int list, int id, void **meta)
{
    name_list_item *item = itemAt(list, id);
    void *m = item ? item->user_data : nullptr;
    if (meta)
        *meta = m;
    return m ? 1 : 0;
}

/* ---- notifications ---- */

static int addNotification(int event, vyr_notify_fn callback, void *data, void *data2)
{
    int key = notifyApp();
    if (key < 0 || !callback)
        return -1;
    // On success the notification keeps the block and frees it through releaseNotifyData. On
    // failure nobody else holds it, so it is freed here.
    auto *block = static_cast<NotifyData *>(getmem(sizeof(NotifyData)));
    if (!block)
        return -1;
    block->data = data;
    block->data2 = data2;
    int id = vyr_notification_add(key, event, callback, block, releaseNotifyData);
    if (id < 0)
        rlsmem(block);
    return id;
}

int VyrNameListAddNotification(int event, nl_notify_fn callback, void *data, void *data2)
{
    return addNotification(event, reinterpret_cast<vyr_notify_fn>(callback), data, data2);
}
int VyrNLRenameAddNotification(nl_rename_fn callback, void *data, void *data2)
{
    return addNotification(NL_EV_RENAME, reinterpret_cast<vyr_notify_fn>(callback), data, data2);
}
int name_list_remove_notification(int event, nl_notify_fn callback)
{
    if (notifyKey >= 0)
        vyr_notification_remove(notifyKey, event, reinterpret_cast<vyr_notify_fn>(callback));
    return 0;
}
int name_list_remove_notification_id(int event, int notify_id)
{
    if (notifyKey >= 0)
        vyr_notification_remove_id(notifyKey, event, notify_id);
    return 0;
}
int name_list_rename_remove_notification(nl_rename_fn callback)
{
    if (notifyKey >= 0)
        vyr_notification_remove(notifyKey, NL_EV_RENAME, reinterpret_cast<vyr_notify_fn>(callback));
    return 0;
}
int name_list_rename_remove_notification_id(int notify_id)
{
    return name_list_remove_notification_id(NL_EV_RENAME, notify_id);
}

int name_list_note_change(int list, int id)
{
    noteChangeHook(list, id);
    name_list_log_change(list, id);
    return 0;
}

int add_object_to_namelist_ext(const wchar16 *path, void *model, int type, pfa_file *home_record, pfa_file *origin,
                               void *user_data, const int *language, int is_new)
{
    int locked = namelist_lock_mutex();
    int id = add_object_to_namelist_pfa(path, model, type, home_record);
    int list = get_list_name_by_type(type);
    if (id >= 0) {
        // The add already gave the item a fresh block; putUserData frees that one and takes over
        // user_data.
        if (user_data)
            put_name_list_userdata(list, id, user_data);
        // An unknown code leaves the item's language at -1.
        if (language && lang_code_is_known(*language))
            get_name_list_item(list, id)->language = *language;
        // is_new wins over origin, since an item has one or the other. With neither given, the
        // caller still has to supply one before asking for the id by name.
        if (is_new)
            set_name_list_origin_to_new(list, id, 0);
        else if (origin)
            put_name_list_origin(list, id, origin, 0, 0);
    }
    if (locked)
        namelist_unlock_mutex();
    return id;
}

/* A model handle {id, type}: its list and item. */
static name_list_item *handleItem(const void *handle, int *list, int *id)
{
    if (!handle)
        return nullptr;
    // The handle has to begin with two 32-bit words, the id and then the type; the type is turned
    // into a list because ids count within a list.
    const int32_t *words = static_cast<const int32_t *>(handle);
    *id = words[0];
    *list = get_list_name_by_type(words[1]);
    return *list < 0 ? nullptr : itemAt(*list, *id);
}

int name_list_rename_generic(const void *handle, int type, const wchar16 *old_generic, const wchar16 *new_generic)
{
    int list = -1, id = -1;
    name_list_item *item = handleItem(handle, &list, &id);
    // The generic is stored in upper case, so old_generic is compared without regard to case. A
    // mismatch of type or generic changes nothing and gives 0.
    if (!item || static_cast<const int32_t *>(handle)[1] != type || !item->generic || !old_generic ||
        vyr_wstrcasecmp(item->generic, old_generic) != 0)
        return 0;
    return put_name_list_generic(list, id, new_generic);
}

pfa_file *get_model_home_pfa(const void *handle)
{
    int list = -1, id = -1;
    name_list_item *item = handleItem(handle, &list, &id);
    return named(item) ? nl_get_home_pfa(item, nullptr) : nullptr;
}

int name_list_home_to_pfa(int list, int id, pfa_file *file_record, int *home_type)
{
    name_list_item *item = itemAt(list, id);
    if (!item || !file_record)
        return 0;
    if (home_type)
        *home_type = item->home_type;
    if (item->home_type != NL_HOME_NONE && item->home)
        return pfa_set_dir(item->home, file_record) == 0 ? 1 : 0;
    // An item without a home is placed in the current directory for this record alone; the item is
    // left unchanged and home_type still says NL_HOME_NONE.
    pfa_file *dir = cwdRecord();
    int ok = dir && pfa_set_dir(dir, file_record) == 0;
    pfaOwner::drop(dir);
    return ok ? 1 : 0;
}

int name_list_item_to_pfa(int type, int id, pfa_file *file_record, const wchar16 **generic)
{
    int list = get_list_name_by_type(type);
    name_list_item *item = itemAt(list, id);
    int home_type = 0;
    if (!item || !name_list_home_to_pfa(list, id, file_record, &home_type))
        return 0;
    pfa_put_wname(file_record, item->name);
    file_record->type = type;
    pfa_put_wext(file_record, obj_type_get_wext(type));
    // A version is written only when it is known and the record has a textual version; otherwise
    // the record keeps its own.
    if (item->version > 0 && pfa_has_string_version(file_record))
        file_record->version = (int16_t)item->version;
    if (generic)
        *generic = item->generic;
    return 1;
}

int get_name_list_model_path(int type, const wchar16 *name, int *home_type, int *version, wchar16 *out)
{
    if (!out)
        return 0;
    out[0] = 0;
    int list = get_list_name_by_type(type);
    int id = get_name_list_id(list, name);
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    // An instance is answered with the home, version and path of its generic: for BOLT with
    // generic SCREW in the session, out names SCREW. If the generic is not there, the instance's
    // own values are used.
    if (item->generic && item->generic[0]) {
        int gid = get_name_list_id(list, item->generic);
        if (gid >= 0) {
            id = gid;
            item = itemAt(list, gid);
        }
    }
    if (home_type)
        *home_type = item->home_type;
    if (version)
        *version = item->version;
    get_name_list_full_name(list, id, out);
    return out[0] ? 1 : 0;
}

pfa_file *dup_name_list_origin(int list, int id)
{
    pfa_file *origin = get_name_list_origin(list, id);
    return origin ? pfa_duplicate(origin) : nullptr;
}

pfa_file *get_name_list_origin_generic(int list, int id)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return nullptr;
    // Falls back to the item's own origin when it has no generic or the generic is not in the
    // session.
    if (name_list_item *g = genericItem(list, item))
        return g->origin;
    return item->origin;
}

int put_name_list_retr_info(int list, int id, DbmsOp_Info *dbms_op, int mark_package, int keep_origin, int force,
                            int use_generic, pfa_file *origin)
{
    name_list_item *item = itemAt(list, id);
    if (!item)
        return 0;
    pfa_file *candidate = origin ? origin : dbmsop_retr_get_pfa(dbms_op);
    DbmsOp_Info *copy = nullptr;
    // When the operation itself is a copy, the model is marked new instead of taking the source as
    // origin. Items already flagged are left out, as setting the flag twice is reported.
    if (dbms_op && dbmsop_info_find_action(dbms_op, DBMSOP_COPY, &copy) && copy == dbms_op) {
        if (!(item->flags & NL_FL_NEW))
            set_name_list_origin_to_new(list, id, item->origin ? 1 : 0);
    } else if ((!item->origin || !keep_origin) && (force || candidate)) {
        // Reached when there is no origin yet or keep_origin is 0, and there is a candidate or
        // force is set. With force and no candidate the old origin is cleared, because 1 is passed
        // for overwrite_if_null.
        put_name_list_origin(list, id, candidate, 1, use_generic);
    }
    if (mark_package) {
        if (dbmsop_retr_get_is_CAD_package(dbms_op))
            item->flags |= NL_FL_PACKAGE;
        if (dbmsop_retr_is_in_CAD_package(dbms_op)) {
            const wchar16 *path = dbmsop_retr_get_package_wpath(dbms_op);
            item->flags |= NL_FL_IN_PACKAGE;
            md_release(item->package_path);
            item->package_path = vyr_wstrdup(path);
        }
    }
    int32_t *kinds = nullptr;
    void **values = nullptr;
    int count = 0;
    // On success the two arrays belong to this function and are freed below, while the values
    // themselves pass to the item.
    if (dbmsop_retr_take_appdata(dbms_op, &kinds, &values, &count) == 0) {
        for (int i = 0; i < count; ++i) {
            // Whatever is attached under the same kind is removed first, so that the new value
            // does not overwrite a pointer still in use.
            attached_data_remove(&item->attached, kinds[i]);
            if (void **slot = attached_data_slot(&item->attached, kinds[i], 1))
                *slot = values[i];
        }
        if (kinds)
            xar_free(&kinds);
        if (values)
            xar_free(&values);
    }
    return 1;
}

VYR_END_C
