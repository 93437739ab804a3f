/*
** Name-list accessors, instance aliases, the change log and the saved item.
**
** The saved item is a deep copy: the item may change (or lose its home,
** origin or records) between save and restore, so the copy owns what it
** holds and the restore hands it over.
*/
#include "modeldata/namelistacc.h"

#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaversion.h"
#include "modeldata/dbmsop.h"
#include "modeldata/mdowned.h"
#include "modeldata/namelist.h"

namespace {

// kPathSize counts wchar16 units with the terminator included, which is why the bounded appends
// below pass kPathSize - 1.
enum { kAliasGrowth = 17, kLogGrowth = 10, kAppdataGrowth = 3, kPathSize = 260 };

// One renaming step: under this key, name is to be read as alias. The alias may itself be the name
// of another entry with the same key, so entries form chains.
struct Alias {
    wchar16 name[NL_ALIAS_NAME_SIZE];
    wchar16 alias[NL_ALIAS_NAME_SIZE];
    int32_t key;
};

// One logged change, holding the item's address and not its contents.
struct Change {
    int32_t list;
    int32_t id;
};

constinit Alias *aliases = nullptr; /* xar, made on first use */
constinit Change *changeLog = nullptr;
// Tested by name_list_log_change before it appends. It is switched together with changeLog in
// name_list_log_changes, so the array exists whenever this is true.
constinit bool logging = false;
// The single save slot. While haveSaved is true it owns its home, origin, generic, package path,
// records and attached data; its model pointer is shared with the session and its user_data is
// null.
constinit name_list_item saved = {};
constinit bool haveSaved = false;

// One fixed name serves every temporary rename, so a rename to it must be finished by
// name_list_rename_from_temp before the next one starts in the same list.
constexpr const char16_t kTempName[] = u"##temp##";

name_list_item *item(int list, int id) { return get_name_list_item(list, id); }
bool named(const name_list_item *it) { return it && it->name[0]; }

// Takes the result of a lookup directly: a null item changes nothing and gives 0, an existing one
// gives 1 whether or not the bit was already as asked.
int setFlag(name_list_item *it, int flag, int on)
{
    if (!it)
        return 0;
    if (on)
        it->flags |= flag;
    else
        it->flags &= ~flag;
    return 1;
}
// Reduces the masked bits to 0 or 1, so NL_FL_PACKAGE (0x10) reads as 1 and not 16. A null item
// reads as 0.
int testFlag(const name_list_item *it, int flag) { return it && (it->flags & flag) ? 1 : 0; }

// Null gives an empty name and a long one is cut to NL_ALIAS_NAME_SIZE - 1 characters. Stored and
// searched names all pass through here, so both are cut at the same place and still match.
void copyName(wchar16 *dst, const wchar16 *src)
{
    dst[0] = 0;
    if (src)
        vyr_wstrncat(dst, src, NL_ALIAS_NAME_SIZE - 1);
}

/* The item a model handle {id, type} names, with its list. */
name_list_item *itemOfHandle(const void *handle, int *list)
{
    // The handle carries the type, not the list, so the list is derived first. It is written even
    // when negative, which lets originOf tell a type without a list from an item that was not
    // found.
    const auto *words = static_cast<const int32_t *>(handle);
    *list = get_list_name_by_type(words[1]);
    return *list < 0 ? nullptr : item(*list, words[0]);
}

/* What an item owns, freed without the hooks of a removal; the user data
** and the model pointer stay. */
void freeOwned(name_list_item *it)
{
    // Both callers overwrite the whole struct straight afterwards. An owned field added to
    // name_list_item has to be released here and duplicated in name_list_save_item.
    pfaOwner::drop(it->home);
    md_release(it->generic);
    name_list_free_appdata(&it->appdata);
    if (it->attached)
        attached_data_free_all(&it->attached);
    md_release(it->package_path);
    pfaOwner::drop(it->origin);
}

void clearSaved()
{
    // Only a slot that was really filled owns anything; after a restore has handed the contents
    // over, this frees nothing.
    if (haveSaved)
        freeOwned(&saved);
    saved = {};
    haveSaved = false;
}

} // namespace

/* ---- flags and small fields ---- */

int name_list_mark_by_name(int list, const wchar16 *name, int on)
{
    return setFlag(get_list_item_by_name(list, name), NL_FL_MARKED, on);
}
int name_list_is_marked_by_name(int list, const wchar16 *name)
{
    return testFlag(get_list_item_by_name(list, name), NL_FL_MARKED);
}
// Unlike the other flag setters, which return 1 for success, this returns 0 for success and 4 when
// there is no such item.
int name_list_set_hidden(int list, int id, int on) { return setFlag(item(list, id), NL_FL_HIDDEN, on) ? 0 : 4; }
int name_list_is_hidden(int list, int id) { return testFlag(item(list, id), NL_FL_HIDDEN); }

int name_list_set_in_package(int list, int id, int on, const wchar16 *path)
{
    name_list_item *it = item(list, id);
    if (!it)
        return 0;
    setFlag(it, NL_FL_IN_PACKAGE, on);
    // The old path goes whether the flag is being set or cleared, so a path never outlives its
    // package mark. The path passed in must not be the item's own package_path, as it is copied
    // only after this release.
    md_release(it->package_path);
    if (on && path)
        it->package_path = vyr_wstrdup(path);
    return 1;
}

// The flag decides the result, not the path: an item marked with a null path gives 1 and an empty
// out. The buffer must hold kPathSize units.
int name_list_get_package_path(int list, int id, wchar16 *out)
{
    if (out)
        out[0] = 0;
    name_list_item *it = item(list, id);
    if (!testFlag(it, NL_FL_IN_PACKAGE))
        return 0;
    if (out && it->package_path)
        vyr_wstrncat(out, it->package_path, kPathSize - 1);
    return 1;
}

int name_list_set_package(int list, int id, int on) { return setFlag(item(list, id), NL_FL_PACKAGE, on); }
int name_list_is_package(int list, int id) { return testFlag(item(list, id), NL_FL_PACKAGE); }
int name_list_set_ud_loaded(int list, int id, int on) { return setFlag(item(list, id), NL_FL_UD_LOADED, on); }
int name_list_is_ud_loaded(int list, int id) { return testFlag(item(list, id), NL_FL_UD_LOADED); }
int name_list_set_ud_present(int list, int id, int on) { return setFlag(item(list, id), NL_FL_UD_RECORDS, on); }
int name_list_is_ud_present(int list, int id) { return testFlag(item(list, id), NL_FL_UD_RECORDS); }

int name_list_item_has_ptr(int list, int id)
{
    name_list_item *it = item(list, id);
    // A free slot is still an item but has an empty name, so the name is tested before the pointer
    // is believed.
    return named(it) && it->model ? 1 : 0;
}

int put_name_list_lang(int list, int id, int language)
{
    name_list_item *it = item(list, id);
    if (!it)
        return 0;
    it->language = language;
    return 1;
}
int get_name_list_lang(int list, int id)
{
    name_list_item *it = item(list, id);
    // -1 stands for both a missing item and a free slot. The setter above asks only that the item
    // exists, so a value put on an unnamed item is not readable until it has a name.
    return named(it) ? it->language : -1;
}
int put_name_list_tag(int list, int id, int tag)
{
    name_list_item *it = item(list, id);
    if (!it)
        return 0;
    it->tag = tag;
    return 1;
}
int get_name_list_tag(int list, int id)
{
    name_list_item *it = item(list, id);
    return named(it) ? it->tag : -1;
}

int name_list_check_handle(const void *handle)
{
    int list = -1;
    if (handle)
        itemOfHandle(handle, &list);
    return 0;
}

/* ---- application data and attached data ---- */

Vyr_User_Data **name_list_get_appdata_list(int list, int id)
{
    // This is the item's own array and not a copy; the item goes on owning it.
    name_list_item *it = item(list, id);
    return it ? it->appdata : nullptr;
}

int name_list_set_appdata_list(int list, int id, Vyr_User_Data **array)
{
    name_list_item *it = item(list, id);
    if (!it)
        return 0;
    // The pointer is stored as it is and the array held before is not freed. A caller replacing an
    // array must have taken over the old one first.
    it->appdata = array;
    return 1;
}

// Returns the record held by the item, which is valid until it is replaced or deleted under the
// same key or the item's records are freed.
Vyr_User_Data *name_list_find_appdata(int list, int id, const char *key)
{
    Vyr_User_Data **array = name_list_get_appdata_list(list, id);
    if (!key)
        return nullptr;
    for (int i = 0; i < xar_count(&array); i++)
        if (array[i] && std::strncmp(array[i]->key, key, VYRAPPDATA_KEY_SIZE) == 0)
            return array[i];
    return nullptr;
}

// With del set, the record passed serves only as a key and stays the caller's. Otherwise the
// pointer itself goes into the array, replacing a record with the same key or being appended, and
// the item later frees it unless its kind is NL_UD_NOT_OWNED.
int name_list_put_appdata(int list, int id, Vyr_User_Data **record, int del)
{
    name_list_item *it = item(list, id);
    if (!it || !record || !*record)
        return 0;
    // A reference to the item's field, not a local copy: the xar calls take its address and may
    // move the block, and the item must see the new pointer.
    Vyr_User_Data **&array = it->appdata;
    if (!array)
        array = static_cast<Vyr_User_Data **>(xar_alloc(0, sizeof(Vyr_User_Data *), kAppdataGrowth));
    for (int i = 0; i < xar_count(&array); i++) {
        Vyr_User_Data *old = array[i];
        if (!old || std::strncmp(old->key, (*record)->key, VYRAPPDATA_KEY_SIZE) != 0)
            continue;
        // The record is already in place. Going on would free it and then store the freed pointer.
        // This return comes before del is looked at.
        if (old == *record)
            return 1;
        // A record that is not owned belongs to someone else, so only its array entry is replaced
        // or removed.
        if (old->kind != NL_UD_NOT_OWNED)
            nl_free_userdata(old);
        if (del)
            xar_remove(&array, i, 1);
        else
            array[i] = *record;
        return 1;
    }
    // Reached when no key matched. Deleting an absent key is therefore no error and also gives 1.
    if (!del)
        xar_append(&array, 1, record);
    return 1;
}

// Frees the payload and then the record itself. Records of kind NL_UD_NOT_OWNED must be filtered
// out by the caller, as the callers here do.
int nl_free_userdata(Vyr_User_Data *record)
{
    if (!record)
        return 99;
    // Integers and doubles sit inside the record; strings and byte blocks are separate
    // allocations. For an unknown kind the payload is left alone, as its layout is not known, but
    // the record is still freed.
    switch (record->kind) {
    case VYRAPPDATA_INT:
    case VYRAPPDATA_DOUBLE: break;
    case VYRAPPDATA_WSTRING: md_release(record->value.w); break;
    case VYRAPPDATA_BYTES: md_release(record->value.bytes.data); break;
    default: dbg_info("nl_free_userdata", "Unknown data type"); break;
    }
    rlsmem(record);
    return 0;
}

// The source must not be null. Strings and byte blocks get allocations of their own, so copy and
// source can be freed independently.
Vyr_User_Data *nl_copy_userdata(const Vyr_User_Data *source)
{
    auto *copy = static_cast<Vyr_User_Data *>(getmem(sizeof(Vyr_User_Data)));
    copy->slot_id = source->slot_id;
    copy->kind = source->kind;
    copy->size = source->size;
    std::memcpy(copy->key, source->key, sizeof copy->key);
    // Ends the key even if the source filled the whole field without a terminator.
    copy->key[VYRAPPDATA_KEY_SIZE - 1] = 0;
    const auto &v = source->value;
    switch (source->kind) {
    case VYRAPPDATA_INT: copy->value.i = v.i; break;
    case VYRAPPDATA_DOUBLE: copy->value.d = v.d; break;
    case VYRAPPDATA_WSTRING:
        if (v.w)
            copy->value.w = vyr_wstrdup(v.w);
        break;
    case VYRAPPDATA_BYTES: {
        const int n = v.bytes.count;
        // A negative count is stored as 0 and no block is made; a count of 5 with data gets its
        // own block of 5 bytes.
        copy->value.bytes.count = n > 0 ? n : 0;
        if (n > 0 && v.bytes.data) {
            copy->value.bytes.data = static_cast<unsigned char *>(getmem(size_t(n)));
            std::memcpy(copy->value.bytes.data, v.bytes.data, size_t(n));
        }
        break;
    }
    default: break;
    }
    return copy;
}

void name_list_free_appdata(Vyr_User_Data ***array)
{
    if (!array || !*array)
        return;
    for (int i = xar_count(array) - 1; i >= 0; i--) {
        Vyr_User_Data *record = (*array)[i];
        // Records owned elsewhere are only dropped from the array.
        if (record && record->kind != NL_UD_NOT_OWNED)
            nl_free_userdata(record);
    }
    xar_free(array);
    *array = nullptr;
}

int put_name_list_attached(int list, int id, int kind, void *value)
{
    name_list_item *it = item(list, id);
    if (!it)
        return 0;
    // The earlier value goes first so that the slot call below makes a fresh entry. If that call
    // yields no slot, the function returns 0 with the earlier value already removed.
    attached_data_remove(&it->attached, kind);
    void **slot = attached_data_slot(&it->attached, kind, 1);
    if (!slot)
        return 0;
    *slot = value;
    return 1;
}

int get_name_list_attached(int list, int id, int kind, void **value)
{
    // A null value pointer takes the same way out as a missing item. On a 0 result *value is left
    // untouched.
    name_list_item *it = value ? item(list, id) : nullptr;
    void **slot = it ? attached_data_slot(&it->attached, kind, 0) : nullptr;
    if (!slot)
        return 0;
    *value = *slot;
    return 1;
}

/* ---- instance aliases ---- */

int add_instance_alias(const wchar16 *name, int key, const wchar16 *alias)
{
    if (!aliases)
        aliases = static_cast<Alias *>(xar_alloc(0, sizeof(Alias), kAliasGrowth));
    // No check is made for duplicates. If two entries share name and key, find_instance_alias
    // follows the one nearer the front of the array.
    Alias entry{};
    copyName(entry.name, name);
    copyName(entry.alias, alias);
    entry.key = key;
    xar_append(&aliases, 1, &entry);
    return 1;
}

// Follows the chain to its end: with A to B and B to C under one key, A yields C after two hops.
// Without a match out receives the name itself and the result is 0. The buffer must hold
// NL_ALIAS_NAME_SIZE units, and may be the name's own, since the name is copied before out is
// written.
int find_instance_alias(const wchar16 *name, int key, wchar16 *out)
{
    wchar16 current[NL_ALIAS_NAME_SIZE];
    copyName(current, name);
    if (out)
        vyr_wstrcpy(out, current);
    const int count = xar_count(&aliases);
    int hops = 0;
    for (int i = 0; i < count; i++) {
        if (aliases[i].key != key || vyr_wstrcmp(aliases[i].name, current) != 0)
            continue;
        // A chain without a cycle uses each entry at most once, so it cannot take more hops than
        // there are entries. With A to B and B to A the count is 2 and the third hop ends the
        // search.
        if (++hops > count) {
            dbg_err_crash("find_instance_alias", "infinite loop");
            return 0;
        }
        vyr_wstrcpy(current, aliases[i].alias);
        if (out)
            vyr_wstrcpy(out, current);
        // The next link may have been stored before this one, so going on from here could miss it.
        // The loop's increment turns -1 into 0.
        i = -1; /* the scan starts again from the first entry */
    }
    return hops ? 1 : 0;
}

// An entry goes if the name is on either side of it, so both the step away from the name and the
// step to it disappear. Returns how many were removed.
int remove_instance_alias(const wchar16 *name, int key)
{
    if (!name)
        return 0;
    wchar16 match[NL_ALIAS_NAME_SIZE];
    copyName(match, name);
    int removed = 0;
    for (int i = 0; i < xar_count(&aliases);) {
        const Alias &a = aliases[i];
        if (a.key == key && (vyr_wstrcmp(a.name, match) == 0 || vyr_wstrcmp(a.alias, match) == 0)) {
            // The last entry fills the gap, so the order of the array is not kept: removing the
            // middle of x, m, y leaves x, y.
            const int last = xar_count(&aliases) - 1;
            if (i != last)
                aliases[i] = aliases[last];
            xar_shrink(&aliases, 1);
            removed++;
            continue; /* the moved entry is examined in its turn */
        }
        i++;
    }
    return removed;
}

/* ---- change log ---- */

int name_list_log_changes(int on)
{
    // Any call, on or off, discards what was logged so far. Changes must be read before logging is
    // stopped or started again.
    if (changeLog)
        xar_free(&changeLog);
    changeLog = on ? static_cast<Change *>(xar_alloc(0, sizeof(Change), kLogGrowth)) : nullptr;
    logging = on != 0;
    return 1;
}

int name_list_change_count(void) { return xar_count(&changeLog); }

int name_list_get_change(int index, int *list, int *id)
{
    // Valid indexes run from 0 to the count less one, oldest change first. Either output may be
    // null.
    if (index < 0 || index >= xar_count(&changeLog))
        return 0;
    if (list)
        *list = changeLog[index].list;
    if (id)
        *id = changeLog[index].id;
    return 1;
}

void name_list_log_change(int list, int id)
{
    if (!logging)
        return;
    // Each call adds an entry, so an item changed twice is listed twice.
    const Change c{list, id};
    xar_append(&changeLog, 1, &c);
}

/* ---- saving, swapping and temporary names ---- */

int name_list_save_item(int type, int id)
{
    name_list_item *it = item(get_list_name_by_type(type), id);
    if (!it)
        return 0;
    // There is one slot, so a new save replaces the earlier one. This comes after the item is
    // found, so a failed save keeps the earlier copy.
    clearSaved();
    // A shallow copy first, which for the moment shares every pointer with the live item. Each
    // owned pointer is then replaced by a duplicate or null; one left shared would be freed twice.
    saved = *it;
    saved.home = it->home ? pfa_duplicate(it->home) : nullptr;
    saved.origin = it->origin ? pfa_duplicate(it->origin) : nullptr;
    saved.generic = nullptr;
    if (it->generic) {
        saved.generic = static_cast<wchar16 *>(getmem(NL_NAME_SIZE * sizeof(wchar16)));
        std::memcpy(saved.generic, it->generic, NL_NAME_SIZE * sizeof(wchar16));
    }
    saved.package_path = it->package_path ? vyr_wstrdup(it->package_path) : nullptr;
    // Must be cleared before the loop: it still points at the live item's array, and the copies
    // would be appended there.
    saved.appdata = nullptr;
    Vyr_User_Data **records = it->appdata;
    for (int i = 0; i < xar_count(&records); i++) {
        // A record the item does not own is not the copy's to free either.
        if (!records[i] || records[i]->kind == NL_UD_NOT_OWNED)
            continue;
        Vyr_User_Data *copy = nl_copy_userdata(records[i]);
        xar_alloc_or_append(&saved.appdata, 1, sizeof(void *), kAppdataGrowth, &copy);
    }
    saved.attached = nullptr;
    if (it->attached)
        attached_data_copy(&it->attached, &saved.attached, nullptr);
    // The metadata record stays with the live item, and a restore keeps the one found there.
    saved.user_data = nullptr;
    haveSaved = true;
    return 1;
}

// With restore zero this only throws the saved copy away. The target is not compared with the item
// that was saved, so the caller must pass the matching type and id. The result is 1 for any
// existing item, even when nothing had been saved.
int name_list_restore_item(int type, int id, int restore)
{
    name_list_item *it = item(get_list_name_by_type(type), id);
    if (!it)
        return 0;
    if (restore && haveSaved) {
        void *user_data = it->user_data;
        // The reuse count is part of the id: index 5 with reuse 2 is 2 * 524288 + 5 = 1048581.
        // Bringing back an older count would no longer agree with the ids now in use.
        const int32_t reuse = it->reuse;
        // The item's present belongings must go before the assignment, which overwrites the only
        // pointers to them.
        freeOwned(it);
        *it = saved;
        it->user_data = user_data;
        it->reuse = reuse;
        // Ownership has passed to the item. Without this reset, clearSaved below would free what
        // the item now holds.
        saved = {};
        haveSaved = false;
    }
    clearSaved();
    return 1;
}

int name_list_swap_items(int list, int id1, int id2)
{
    name_list_item **head = get_name_list_head(list);
    const int count = get_name_list_count(list);
    // Only the index part is used and the reuse part is not checked: 524293 is 524288 + 5 and
    // selects slot 5.
    const int a = id1 & NL_INDEX_MASK, b = id2 & NL_INDEX_MASK;
    if (!head || id1 < 0 || id2 < 0 || a >= count || b >= count || a == b)
        return 0;
    // Only the pointers change places, so the contents stay where they are in memory. The reuse
    // count travels with its item, so after the swap each item's id has the other's index but its
    // own reuse part.
    name_list_item *t = head[a];
    head[a] = head[b];
    head[b] = t;
    return 1;
}

// First half of exchanging two names; name_list_rename_from_temp is the second. It frees the name
// so that another item can take it.
int name_list_rename_to_temp(const wchar16 *name, int type)
{
    const int list = get_list_name_by_type(type);
    const int id = list < 0 || !name ? -1 : get_name_list_id(list, name);
    if (id < 0 || !named(item(list, id)))
        return 0;
    return put_name_list_name(list, id, kTempName);
}

int name_list_rename_from_temp(const wchar16 *name, int type, const wchar16 *new_name)
{
    const int list = get_list_name_by_type(type);
    if (list < 0 || !name || !new_name)
        return 0;
    const int id = get_name_list_id(list, name);
    // The item now called name must give it up before the temporary item can receive it. To
    // exchange X and Y: X goes to the temporary name, then a call with name Y and new name X turns
    // Y into X and the temporary item into Y.
    if (id >= 0)
        put_name_list_name(list, id, new_name);
    const int temp = get_name_list_id(list, kTempName);
    // A missing item on either side is passed over, and the result is still 1.
    if (temp >= 0)
        put_name_list_name(list, temp, name);
    return 1;
}

/* ---- model handles and model names ---- */

void *get_model_ptr_by_wname(int type, const wchar16 *name)
{
    const int list = get_list_name_by_type(type);
    return list < 0 || !name ? nullptr : get_name_list_ptr(list, get_name_list_id(list, name));
}

void *get_model_ptr_by_name(int type, const char *name)
{
    if (!name)
        return nullptr;
    wchar16 *wide = vyr_str_to_new_wstr(name);
    void *model = get_model_ptr_by_wname(type, wide);
    // The wide copy is needed only for the lookup; the model returned belongs to the session.
    rlsmem(wide);
    return model;
}

void *get_p_model(const wchar16 *name, int type)
{
    static constexpr int kModelTypes[] = {1, 2, 4, 7, 11, 19, 27, 33, 37, 105, 112, 113, 116, 121, 122, 132};
    // Only types in the table are looked up. Another type is reported and gives null, while a
    // listed type that has no name list gives null without a message.
    for (int t : kModelTypes) {
        if (t != type)
            continue;
        const int list = get_list_name_by_type(type);
        return list < 0 || !name ? nullptr : get_name_list_ptr_by_name(list, name);
    }
    dbg_info("get_p_model", "Unknown model type.\n");
    return nullptr;
}

// Sets *origin only for NL_ORIGIN_OK, and then to the item's own record, which the caller must not
// free.
static int originOf(const void *handle, pfa_file **origin)
{
    if (!handle)
        return NL_ORIGIN_BAD_ARG;
    int list = -1;
    name_list_item *it = itemOfHandle(handle, &list);
    if (list < 0)
        return NL_ORIGIN_NO_LIST;
    // Tested before the origin, so an item marked new reports NL_ORIGIN_NEW even if it carries an
    // origin record.
    if (it && (it->flags & NL_FL_NEW))
        return NL_ORIGIN_NEW;
    if (!it || !it->origin)
        return NL_ORIGIN_NONE;
    *origin = it->origin;
    return NL_ORIGIN_OK;
}

int get_model_origin_wname(const void *handle, wchar16 *out)
{
    if (!out)
        return NL_ORIGIN_BAD_ARG;
    // Emptied before the lookup, so the caller finds an empty string when the model has no usable
    // origin.
    out[0] = 0;
    pfa_file *origin = nullptr;
    const int r = originOf(handle, &origin);
    if (r != NL_ORIGIN_OK)
        return r;
    return pfa_get_full_wname(origin, out) == 0 ? NL_ORIGIN_OK : NL_ORIGIN_NO_NAME;
}

int check_model_origin(const void *handle, pfa_file *file_record)
{
    if (!file_record)
        return NL_ORIGIN_BAD_ARG;
    pfa_file *origin = nullptr;
    const int r = originOf(handle, &origin);
    if (r != NL_ORIGIN_OK)
        return r;
    // The same file: the same place and the same name, whatever version.
    wchar16 a[kPathSize], b[kPathSize], base_a[kPathSize], base_b[kPathSize], ext_a[kPathSize], ext_b[kPathSize];
    // The cheap location test comes first. Full names are then split so that base name and
    // extension can be compared without location or version; a name that cannot be read or split
    // counts as another file.
    if (!pfa_same_location(origin, file_record) || pfa_get_full_wname(origin, a) != 0 ||
        pfa_get_full_wname(file_record, b) != 0 || parse_filename_buffer(a, nullptr, base_a, ext_a, nullptr) != 0 ||
        parse_filename_buffer(b, nullptr, base_b, ext_b, nullptr) != 0 || vyr_wstrcmp(base_a, base_b) != 0 ||
        vyr_wstrcmp(ext_a, ext_b) != 0)
        return NL_ORIGIN_OTHER_FILE;
    int version = 0;
    // Only whether a version can be resolved matters here; the number itself is dropped.
    return pfa_resolve_version(origin, 1, &version) == 0 ? NL_ORIGIN_OK : NL_ORIGIN_NO_VERSION;
}

/* ---- diagnostics and checks ---- */

int name_list_dump(int list)
{
    const int count = get_name_list_count(list);
    name_list_item **head = get_name_list_head(list);
    for (int i = 0; head && i < count; i++) {
        const name_list_item *it = head[i];
        // The number printed as Id is the bare index, without the reuse count, so it equals the
        // item's id only while that count is 0. Free slots are printed too, with an empty name.
        vyr_printf("Type: %d\tId: %d\tPtr:0x%lx\n", list, i, (unsigned long)(uintptr_t)it->model);
        vyr_printf("ObjName: %ws\tGen Name: %ws\n", it->name,
                   it->generic && it->generic[0] ? it->generic : u"**EMPTY**");
        if (it->flags & NL_FL_NEW) {
            vyr_printf("Origin: Created in session.\n");
        } else if (it->origin) {
            char full[kPathSize * 4] = "";
            if (pfa_get_full_name(it->origin, full) == 0)
                vyr_printf("Origin: %s\n", full);
        }
    }
    return count;
}

// Gives 0 when ACCESSTYPE is unset, 1 when it is set but empty, 2 for exactly "warning" and 3 for
// any other value. Text is written only for 2 and 3.
int name_list_access_type(char *out)
{
    if (out)
        out[0] = 0;
    const char *value = std::getenv("ACCESSTYPE");
    if (!value)
        return 0;
    if (!*value)
        return 1;
    const bool warning = std::strcmp(value, "warning") == 0;
    // The longer message has 48 characters, so out must hold at least 49.
    if (out)
        std::strcpy(out, warning ? "This model is locked." : "This model is Read Only and can not be modified.");
    return warning ? 2 : 3;
}

// Writes file_name only at the very end, so every 0 result leaves it as it was. The buffer must
// hold kPathSize units, as the new name is longer than the old.
int add_generic_to_inst_nameext(wchar16 *file_name)
{
    if (!file_name)
        return 0;
    wchar16 location[kPathSize], base[kPathSize], ext[kPathSize];
    // Only a bare session name qualifies: one with a location names a file elsewhere, and one with
    // '<' already carries a generic.
    if (parse_filename_buffer(file_name, location, base, ext, nullptr) != 0 || location[0] || !base[0] ||
        vyr_wstrchr(base, u'<'))
        return 0;
    const int list = get_list_name_by_type(obj_type_from_wext(ext));
    name_list_item *it = list < 0 ? nullptr : get_list_item_by_name(list, base);
    if (!it || !it->generic || !it->generic[0])
        return 0;
    wchar16 out[kPathSize];
    // The sum counts the dot and the extension but not the terminator, so it must stay below 260:
    // 255 + 1 + 3 = 259 fits, 256 + 1 + 3 = 260 is refused.
    if (build_inst_name(base, it->generic, out) != FNAME_OK || vyr_wstrlen(out) + 1 + vyr_wstrlen(ext) >= kPathSize)
        return 0;
    if (ext[0]) {
        vyr_wstrcat(out, u".");
        vyr_wstrcat(out, ext);
    }
    vyr_wstrcpy(file_name, out);
    return 1;
}

int dbmsop_get_mfg_asm_names(const DbmsOp_Info *dbms_op, wchar16 *out_name, wchar16 *out_dbms_name)
{
    // Applies to one case only: a save of type 1 whose parent operation is a copy of type 37.
    // Anything else gives 0 with both buffers untouched.
    if (!out_name || !out_dbms_name || !dbmsop_info_is_valid(dbms_op) || dbms_op->db_action != DBMSOP_SAVE ||
        dbms_op->db_type != 1)
        return 0;
    const DbmsOp_Info *parent = dbms_op->parent;
    if (!dbmsop_info_is_valid(parent) || parent->db_action != DBMSOP_COPY || parent->db_type != 37)
        return 0;
    const int list = get_list_name_by_type(1);
    name_list_item *it = list < 0 ? nullptr : get_list_item_by_name(list, dbms_op->name);
    const char *ext = obj_type_get_ext(1);
    if (!it || !ext)
        return 0;
    // The first name comes from the session item, upper-cased with the extension added as it is;
    // the second comes from the operation record.
    vyr_wstrn_toupper(it->name, out_name, NL_NAME_SIZE);
    vyr_wstrcat(out_name, u".");
    vyr_wstrcat_str(out_name, ext);
    // If the operation yields no file name the result is 0, although out_name has already been
    // filled.
    return dbmsop_info_get_file_name(dbms_op, out_dbms_name) == 0 ? 1 : 0;
}
