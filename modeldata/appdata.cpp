/*
** Application data and the Registry Service.
**
** A model entry is made by the first operation that needs it and reads the
** class and slot names of its file's user-data sections then; values are
** read from the file only when asked for (or all at once by
** vyrappdata_load_appdata). Slot ids stay sorted, so the lowest free id is
** the first gap.
*/
#include "modeldata/appdata.h"

#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "modeldata/mdowned.h"
#include "modeldata/namelist.h"
#include "modeldata/udsection.h"
#include "modelfile/vizopen.h"

namespace {

// Files with a version below kUserDataVersion are taken to hold no user data; the two growth
// values go to the xar calls that create arrays.
enum { kGrowth = 5, kCopyGrowth = 3, kTraceMode = 2773282, kUserDataVersion = 956, kAnyType = 29 };

// The result of vyr_call is cast to this type with no check, so it has to match the real signature
// of the function bound as set_object_modified_flag.
typedef void (*modified_flag_fn)(int what, void *model, int value);

// count is kept beside the xar length and must change together with it. An entry's index is its
// position in models, so it shifts when an earlier entry is removed and should not be kept across
// a close.
struct Table {
    int32_t initialised;
    int32_t count;
    rs_model **models;
};

// Starts zeroed, so lookups made before setup see initialised as 0 and report nothing found
// instead of touching a null array.
constinit Table table = {};

bool tracing() { return get_run_mode() == kTraceMode; }

// Does nothing once the table exists. Both rs_init and rs_register_model call it, so a model can
// be registered without a prior rs_init.
void setup()
{
    if (table.initialised)
        return;
    table.models = static_cast<rs_model **>(xar_alloc(0, sizeof(rs_model *), kGrowth));
    table.count = 0;
    table.initialised = 1;
}

// A model is handled as untyped memory whose first two 32-bit integers are its id and its type, so
// whatever is passed as a model must begin with them.
int32_t modelId(const void *model) { return static_cast<const int32_t *>(model)[0]; }
int32_t modelType(const void *model) { return static_cast<const int32_t *>(model)[1]; }

/* The model's item in the list of its type, with the list and id. */
name_list_item *itemOf(const void *model, int *list, int *id)
{
    *list = get_list_name_by_type(modelType(model));
    *id = modelId(model);
    // list and id are filled in even when null is returned, and some callers go on to use them
    // without looking at the item.
    return *list < 0 ? nullptr : get_name_list_item(*list, *id);
}

/* "<UNKNOWN>" for a model without an item name. */
const wchar16 *modelName(const void *model)
{
    int list, id;
    name_list_item *it = model ? itemOf(model, &list, &id) : nullptr;
    // The text belongs to the name-list item or is a literal, so the caller must not free it or
    // keep it beyond the item's life.
    return it && it->name[0] ? it->name : u"<UNKNOWN>";
}

// what is a format string that receives the name, the type and the index, in that order. Trace
// mode logs and dumps the whole table; regression mode just checks it.
void afterChange(const char *what, const void *model, int index)
{
    if (tracing()) {
        dbg_info("vyrappdata", what, modelName(model), modelType(model), index);
        dump_rs_models();
    } else if (run_mode_is_regression()) {
        validate_rs_models();
    }
}

/* The entry of a model, registering it when needed; a failed registration
** is reported under who and, unless tolerated, gives null. */
rs_model *entryOf(void *model, const char *who, bool tolerate = false)
{
    int index = -1;
    if (!rs_is_model_registered(model, &index)) {
        const int r = rs_register_model(model, &index, nullptr);
        // 0 means newly registered and 1 already registered. Other results may come from reading
        // the file's section names, after the entry was added.
        if (r != 0 && r != 1) {
            dbg_err_crash(who, "Unable to register new model in Registry Service");
            if (!tolerate)
                return nullptr;
        }
    }
    // With tolerate set, a failed read still gives the entry, because rs_register_model sets index
    // before it opens a file. For a null model index stays -1 and rs_model_at gives null.
    return rs_model_at(index);
}

// Accepts a null entry or name, so callers can pass the result of entryOf straight in and test
// once for a null class.
rs_class *classOf(rs_model *entry, const char *name)
{
    int index = -1;
    return entry && name && rs_find_class(entry, name, &index) ? entry->classes[index] : nullptr;
}

/* The slot by key kind: VAD_OK with *slot, or -4 / -5. */
int slotOf(rs_class *cls, int key_kind, int slot_id, const char *slot_name, rs_slot **slot)
{
    int index = -1;
    if (key_kind == VAD_BY_ID) {
        // The two slot searches return 0 when they find something and 100 when they don't, the
        // reverse of rs_find_class and rs_find_slot.
        if (rs_find_slot_by_id(cls, slot_id, &index) != 0)
            return VAD_NO_SLOT;
    } else if (key_kind == VAD_BY_NAME) {
        if (!slot_name || rs_find_slot_by_name(cls, slot_name, &index) != 0)
            return VAD_NO_SLOT;
    } else {
        return VAD_BAD_KEY_KIND;
    }
    *slot = cls->slots[index];
    // The slot still belongs to the class; the pointer is good until rs_remove_slot or
    // rs_remove_class frees it.
    return VAD_OK;
}

/* The item that holds the model's values: its own, or its generic's. */
struct Target {
    int list = -1;
    int id = -1;
    void *model = nullptr;
};

int targetOf(void *model, Target *t)
{
    int list, id;
    name_list_item *it = itemOf(model, &list, &id);
    // The item is looked up by type and id, so the pointer is compared too: a second model object
    // with the same id and type is refused rather than given the first one's data.
    if (!it || it->model != model)
        return VAD_NOT_IN_LIST;
    *t = {list, id, model};
    // An instance that names a generic shares the generic's values, so id and model are both
    // switched to it. If the generic is not in the list, the model's own item stays the target.
    if (it->generic && it->generic[0]) {
        const int gid = get_name_list_id(list, it->generic);
        if (gid >= 0 && get_name_list_item(list, gid)) {
            t->id = gid;
            t->model = get_name_list_ptr(list, gid);
        }
    }
    return VAD_OK;
}

/* Steps 1 and 2 of storing and reading: the class, the slot and the item. */
int locate(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name, rs_slot **slot,
           Target *t)
{
    if (!model || !class_name)
        return VAD_ERROR;
    // This may register the model and read section names from its file, so even a plain read can
    // change the registry. The class must already be known; it is not created here.
    rs_model *entry = entryOf(model, "vyrappdata_set_data");
    rs_class *cls = classOf(entry, class_name);
    if (!cls)
        return VAD_ERROR;
    const int r = slotOf(cls, key_kind, slot_id, slot_name, slot);
    // A wrong key kind or unknown slot is reported before a model that is missing from its list.
    // *slot may be set even when the result is not VAD_OK.
    return r != VAD_OK ? r : targetOf(model, t);
}

/* "class~slot"; 0 when it does not fit a key. */
int makeKey(char *key, const char *class_name, const char *slot_name)
{
    const size_t a = std::strlen(class_name), b = std::strlen(slot_name);
    // Emptied before the length check, so a key that does not fit leaves an empty string and not
    // leftover bytes.
    key[0] = 0;
    // The key needs a + 1 + b characters plus a terminator. For "ab" and "cde" that is 6
    // characters and 7 bytes, so a size of 7 would pass and 6 would fail.
    if (a + 1 + b >= VYRAPPDATA_KEY_SIZE)
        return 0;
    std::memcpy(key, class_name, a);
    key[a] = '~';
    // Copies b + 1 bytes to bring the terminator along.
    std::memcpy(key + a + 1, slot_name, b + 1);
    return 1;
}

/* The record's value for the caller: a copy, or (take) the record's own
** string or bytes, which then leave it. */
int handOut(Vyr_User_Data *r, int *size, void **value, bool take)
{
    if (r->kind < VYRAPPDATA_INT || r->kind > VYRAPPDATA_BYTES)
        return VAD_BAD_OUTPUT;
    if (vyrappdata_value(r, nullptr, size, value, take ? 0 : 1) != 0)
        return VAD_BAD_OUTPUT;
    // The caller now holds the buffer, so the record's pointer is cleared; otherwise the
    // nl_free_userdata that follows in vyrappdata_read_file_data would still see it.
    if (take && r->kind == VYRAPPDATA_WSTRING)
        r->value.w = nullptr;
    else if (take && r->kind == VYRAPPDATA_BYTES)
        r->value.bytes.data = nullptr;
    return VAD_OK;
}

// Must be asked before reading sections from a file. vyrappdata_load_appdata relies on
// has_user_data instead, which was set from this test at registration.
bool fileHasUserData(VIZ_FILE *file) { return viz_get_version(file) >= kUserDataVersion; }

rs_class *newClass(const char *name, int id)
{
    // The copy below leaves the last byte of name untouched and slot_count is not set, so this
    // depends on getmem giving zeroed memory.
    auto *cls = static_cast<rs_class *>(getmem(sizeof(rs_class)));
    std::strncpy(cls->name, name, VAD_NAME_SIZE - 1);
    cls->class_id = id;
    cls->slots = static_cast<rs_slot **>(xar_alloc(0, sizeof(rs_slot *), kGrowth));
    return cls;
}

// Builds a complete record first and hands it to the name list only when the value was accepted,
// so a refused value leaves the slot's value_type and the stored data as they were.
int storeValue(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name, int type,
               int length, const void *value)
{
    rs_slot *slot = nullptr;
    Target t;
    const int located = locate(model, class_name, key_kind, slot_id, slot_name, &slot, &t);
    if (located != VAD_OK)
        return located;
    auto *r = static_cast<Vyr_User_Data *>(getmem(sizeof(Vyr_User_Data)));
    // Just the key has been written at this point and no value is attached, so releasing the
    // record itself is enough.
    if (!makeKey(r->key, class_name, slot->name)) {
        rlsmem(r);
        return VAD_NAME_TOO_LONG;
    }
    r->slot_id = slot->slot_id;
    r->kind = type;
    int result = VAD_OK;
    switch (type) {
    case VYRAPPDATA_INT:
    case VYRAPPDATA_DOUBLE:
        if (!value) {
            result = VAD_BAD_OUTPUT;
            break;
        }
        // The bytes are copied, so value need not be aligned for an int or a double, but it must
        // point to at least 4 or 8 readable bytes.
        r->size = type == VYRAPPDATA_INT ? 4 : 8;
        std::memcpy(&r->value, value, size_t(r->size));
        break;
    case VYRAPPDATA_WSTRING: {
        const auto *text = static_cast<const wchar16 *>(value);
        // The length is measured from the text itself and the length argument is ignored for
        // strings.
        const int n = text ? vyr_wstrlen(text) : 0;
        if (!text)
            result = VAD_BAD_OUTPUT;
        else if (n > VAD_WSTRING_MAX)
            result = VAD_TOO_LARGE;
        else {
            // Size in bytes including the terminator: 3 characters give 2 * 3 + 2 = 8, and an
            // empty string gives 2.
            r->size = 2 * n + 2;
            r->value.w = vyr_wstrdup(text);
        }
        break;
    }
    case VYRAPPDATA_BYTES:
        if (length > VAD_BYTES_MAX) {
            // A length of zero or less passes both tests and stores a bytes record of size 0, even
            // with a null value.
            result = VAD_TOO_LARGE;
        } else if (length > 0) {
            if (!value) {
                result = VAD_BAD_OUTPUT;
                break;
            }
            r->value.bytes.data = static_cast<unsigned char *>(getmem(size_t(length)));
            std::memcpy(r->value.bytes.data, value, size_t(length));
            r->value.bytes.count = length;
            r->size = length;
        }
        break;
    default: result = VAD_BAD_OUTPUT; break;
    }
    if (result != VAD_OK) {
        // Failing paths come here before a value buffer is allocated, so there is just the record
        // to free; kind is cleared so that it no longer claims a value of that type.
        r->kind = 0;
        nl_free_userdata(r);
        return result;
    }
    slot->value_type = type;
    // From here the record is in the name list's hands and is not freed by this function. t may
    // name the generic's item, in which case the value is stored there.
    name_list_put_appdata(t.list, t.id, &r, 0);
    return VAD_OK;
}

} // namespace

/* ---- the Registry Service ---- */

int rs_init(void)
{
    // Works from the last entry, so the remaining ones keep their indexes. rs_unregister_model
    // lowers table.count when the entry and the index agree.
    while (table.initialised && table.count > 0)
        rs_unregister_model(table.models[table.count - 1], table.count - 1);
    if (table.models)
        xar_free(&table.models);
    // The array has to be freed before this, as clearing the table drops the pointer to it; setup
    // then makes an empty one.
    table = {};
    setup();
    return 0;
}

rs_model *rs_model_at(int index)
{
    // The range check lets callers pass the -1 left by a failed search and get null.
    return table.initialised && index >= 0 && index < table.count ? table.models[index] : nullptr;
}

// Returns 1 or 0 from a linear search by pointer, and sets *index to -1 when nothing is found. It
// does not register the model.
int rs_is_model_registered(const void *model, int *index)
{
    if (index)
        *index = -1;
    if (!table.initialised || !model)
        return 0;
    for (int i = 0; i < table.count; i++) {
        const rs_model *e = table.models[i];
        if (!e || !e->model) {
            dbg_err_crash("rs_is_model_registered", "NULL model at %d", i);
            continue;
        }
        if (e->model == model) {
            if (index)
                *index = i;
            return 1;
        }
        // An equal id and type at another address does not count as registered; such a model gets
        // an entry of its own, and the clash is logged in trace mode.
        if (modelId(e->model) == modelId(model) && modelType(e->model) == modelType(model) && tracing())
            dbg_info("rs_is_model_registered", "same id %d and type %d but different pointers at %d", modelId(model),
                     modelType(model), i);
    }
    return 0;
}

// Returns 0 for a new entry, 1 for one that was there already, 99 for a null model, or the error
// from reading the section names. In that last case the entry stays registered with the classes
// read so far.
int rs_register_model(void *model, int *index, VIZ_FILE *open_file)
{
    if (!model)
        return 99;
    setup();
    int at = -1;
    if (rs_is_model_registered(model, &at)) {
        if (index)
            *index = at;
        return 1;
    }
    // class_count and all_read are not set below, so both depend on getmem giving zeroed memory.
    auto *e = static_cast<rs_model *>(getmem(sizeof(rs_model)));
    e->has_user_data = 1;
    e->model = model;
    e->classes = static_cast<rs_class **>(xar_alloc(0, sizeof(rs_class *), kGrowth));
    at = table.count;
    // The entry is in the table before the file is opened, so *index is valid for the caller even
    // if reading then fails.
    xar_append(&table.models, 1, &e);
    table.count++;
    if (index)
        *index = at;
    // Called after count has grown, so the dump and the check include the new entry.
    afterChange("vyrappdata %ws %d at %d", model, at);

    int list, id;
    name_list_item *it = itemOf(model, &list, &id);
    // The item is marked as loaded but without records, so the file is not opened for its section
    // names.
    if (it && (it->flags & NL_FL_UD_LOADED) && !(it->flags & NL_FL_UD_RECORDS))
        return 0;
    VIZ_FILE *file = open_file ? open_file : viz_open_origin_model(model);
    if (!file) {
        // Without an origin file there is nothing to read later. has_user_data stays 1, so records
        // stored in memory are still freed by vyrappdata_close.
        e->all_read = 1;
        return 0;
    }
    int result = 0;
    if (fileHasUserData(file)) {
        result = rs_read_all_ud_metadata(file, e);
    } else {
        e->all_read = 1;
        e->has_user_data = 0;
    }
    // A file passed in by the caller stays open for the caller; one opened here is closed here.
    if (file != open_file)
        viz_close_input(file);
    return result;
}

// Frees the entry with its classes and slots, so pointers to them are dead afterwards. The model
// itself and the records in its name-list item are left alone.
int rs_unregister_model(rs_model *entry, int index)
{
    if (!entry) {
        dbg_info("rs_unregister_model", "NULL entry at index %d", index);
        return 99;
    }
    // Goes from last to first because rs_remove_class takes the element out of the array. If it
    // fails, the entry stays in the table with the classes not yet removed.
    for (int i = xar_count(&entry->classes) - 1; i >= 0; i--) {
        const int r = rs_remove_class(entry, i);
        if (r != 0) {
            dbg_info("rs_unregister_model", "class error at index %d", index);
            return r;
        }
    }
    xar_free(&entry->classes);
    // The table is changed when the index really holds this entry, so a stale index cannot take
    // out a different model.
    if (index >= 0 && index < table.count && table.models[index] == entry) {
        xar_remove(&table.models, index, 1);
        table.count--;
    }
    rlsmem(entry);
    return 0;
}

// Turns section names such as "ab~cd" into class "ab" with slot "cd". Names that can't be split
// are skipped, while a section that can't be read ends the loop with an error.
int rs_read_all_ud_metadata(VIZ_FILE *file, rs_model *entry)
{
    if (!file || !entry)
        return 100;
    int count = 0;
    char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
    if (viz_read_toc(file) != 0 || viz_list_ud_names(file, &count, &names, 0) != 0)
        return 100;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++) {
        char name[VIZ_TOC_NAME_SIZE * 3] = "";
        vyr_wstr_to_str(name, names[i]);
        char *tilde = std::strchr(name, '~');
        if (!tilde) {
            dbg_info("rs_read_all_ud_metadata", "Slot-Name Missing!");
            continue;
        }
        char cls_name[VIZ_TOC_NAME_SIZE] = "", slot_name[VIZ_TOC_NAME_SIZE] = "";
        *tilde = ' ';
        // The tilde is turned into a blank so that sscanf can split the two parts, then put back
        // because the whole name is needed to read the section. A width of 35 needs buffers of at
        // least 36 bytes.
        const int fields = std::sscanf(name, "%35s %35s", cls_name, slot_name);
        *tilde = '~';
        if (fields != 2 || std::strlen(cls_name) >= VAD_NAME_SIZE || std::strlen(slot_name) >= VAD_NAME_SIZE) {
            dbg_info("rs_read_all_ud_metadata", "Slot-Name Missing!");
            continue;
        }
        int ci = -1;
        // Slots of one class come as separate sections, so the class is made at its first slot and
        // found again for the later ones.
        if (!rs_find_class(entry, cls_name, &ci))
            rs_add_class(entry, cls_name, &ci);
        rs_class *cls = entry->classes[ci];
        cls->slots_read = 1;
        Vyr_User_Data *r = nullptr;
        // The slot id is stored inside the section and not in its name, so the record is read just
        // to get the id. It is freed below, and the value is read again when asked for.
        result = viz_read_ud_section(file, name, &r);
        if (result != 0 || !r) {
            dbg_info("rs_read_all_ud_metadata", "Slot-ID Missing!");
            if (!result)
                result = 100;
            break;
        }
        int position = -1;
        // The last argument 0 turns off the slot limit, so a file with more slots than
        // VAD_SLOT_LIMIT is still taken in. A repeated name is ignored and the first slot stays.
        rs_add_slot(cls, slot_name, r->slot_id, RS_MODE_GIVEN_ID, &position, 0);
        nl_free_userdata(r);
    }
    if (names)
        xar_free(&names);
    return result;
}

// Answers from the registry alone: a model that is not registered gives 0 and no file is opened.
int rs_has_slot_key(const void *model, const char *key)
{
    int index = -1;
    if (!key || !rs_is_model_registered(model, &index))
        return 0;
    const char *tilde = std::strchr(key, '~');
    // The class part must leave room for a terminator in cls_name, which the zero-filled buffer
    // supplies after the copy.
    if (!tilde || tilde - key >= VAD_NAME_SIZE)
        return 0;
    char cls_name[VAD_NAME_SIZE] = "";
    std::memcpy(cls_name, key, size_t(tilde - key));
    rs_class *cls = classOf(table.models[index], cls_name);
    int si = -1;
    return cls && rs_find_slot(cls, tilde + 1, &si) ? 1 : 0;
}

// Lists the table and calls dbg_err_crash after the loop, so the full list is out before a bad
// entry is reported.
int dump_rs_models(void)
{
    if (!table.initialised)
        return 0;
    dbg_info("dump_rs_models", " idx          id       type       ptr");
    bool invalid = false;
    for (int i = 0; i < table.count; i++) {
        const rs_model *e = table.models[i];
        if (!e || !e->model) {
            dbg_info("dump_rs_models", "%4d    NULL", i);
        } else if (modelId(e->model) >= 0 && modelType(e->model) > 0) {
            dbg_info("dump_rs_models", "%4d  %10d %10d %10lx", i, modelId(e->model), modelType(e->model),
                     (unsigned long)(uintptr_t)e->model);
        } else {
            dbg_info("dump_rs_models", "%4d    INVALID", i);
            invalid = true;
        }
    }
    if (invalid)
        dbg_err_crash("dump_rs_models", "stopping");
    return 0;
}

// Returns the number of entries whose model has a negative id or a type of zero or less. Null
// entries are passed over and not counted.
int validate_rs_models(void)
{
    int bad = 0;
    for (int i = 0; table.initialised && i < table.count; i++) {
        const rs_model *e = table.models[i];
        if (e && e->model && (modelId(e->model) < 0 || modelType(e->model) <= 0)) {
            dbg_err_crash("validate_rs_models", "%4d INVALID", i);
            bad++;
        }
    }
    return bad;
}

// For a name that exists, *index is set to the old class and RS_CLASS_EXISTS is returned, so the
// caller can go on with it either way.
int rs_add_class(rs_model *entry, const char *name, int *index)
{
    if (!entry || !name)
        return 99;
    int at = -1;
    if (rs_find_class(entry, name, &at)) {
        if (index)
            *index = at;
        return RS_CLASS_EXISTS;
    }
    // Class ids count from 1 and indexes from 0: added to two existing classes, the new one gets
    // id 3 and index 2.
    rs_class *cls = newClass(name, entry->class_count + 1);
    xar_alloc_or_append(&entry->classes, 1, sizeof cls, kGrowth, &cls);
    entry->class_count++;
    if (index)
        *index = entry->class_count - 1;
    return 0;
}

int rs_remove_class(rs_model *entry, int index)
{
    if (!entry || index < 0 || index >= xar_count(&entry->classes))
        return 100;
    rs_class *cls = entry->classes[index];
    // Slots are taken out from the end, so removal does not shift those still to be visited. If
    // one fails, the class stays registered with what is left.
    for (int i = xar_count(&cls->slots) - 1; i >= 0; i--)
        if (rs_remove_slot(cls, i) != 0)
            return 100;
    xar_free(&cls->slots);
    rlsmem(cls);
    xar_remove(&entry->classes, index, 1);
    entry->class_count--;
    return 0;
}

// Returns 1 when found and 0 when not. *index is reset to -1 first, so it is safe to test after a
// failed search.
int rs_find_class(const rs_model *entry, const char *name, int *index)
{
    if (index)
        *index = -1;
    if (!entry || !name)
        return 0;
    for (int i = 0; i < xar_count(&entry->classes); i++)
        if (std::strncmp(entry->classes[i]->name, name, VAD_NAME_SIZE) == 0) {
            if (index)
                *index = i;
            return 1;
        }
    return 0;
}

// Inserts a slot at its place by id and gives that place in *position, which is -1 when nothing
// was added. limit is a switch for VAD_SLOT_LIMIT and not the limit itself.
int rs_add_slot(rs_class *cls, const char *name, int id, int mode, int *position, int limit)
{
    if (position)
        *position = -1;
    if (!cls)
        return 99;
    int found = -1;
    // A slot without a name skips this test, since its name is made from the id chosen below.
    if (name && *name && rs_find_slot(cls, name, &found))
        return RS_SLOT_EXISTS;
    const int n = xar_count(&cls->slots);
    if (limit && n >= VAD_SLOT_LIMIT)
        return RS_SLOT_LIMIT;
    int at = n;
    // Goes behind slots with an equal id: adding 3 to 1, 3, 5 stops at position 2, giving 1, 3, 3,
    // 5.
    if (mode == RS_MODE_GIVEN_ID) {
        at = 0;
        while (at < n && cls->slots[at]->slot_id <= id)
            at++;
    } else {
        // The lowest free id: the first gap in the sorted ids, else one more
        // than the last.
        id = 1;
        // With ids 1, 2, 4 the scan stops at position 2 with id 3, so the new slot goes in before
        // 4. With 1, 2, 3 it runs off the end with id 4.
        for (at = 0; at < n && cls->slots[at]->slot_id == id; at++)
            id++;
        // Steps over ids below the chosen one, such as a 0 read from a file: with 0 and 5 the scan
        // stops at once with id 1, and this moves the position to 1, between them.
        while (at < n && cls->slots[at]->slot_id < id)
            at++;
    }
    auto *slot = static_cast<rs_slot *>(getmem(sizeof(rs_slot)));
    if (name && *name)
        std::strncpy(slot->name, name, VAD_NAME_SIZE - 1);
    else
        std::snprintf(slot->name, sizeof slot->name, "%d", id);
    slot->slot_id = id;
    // Stands for no known type until a value is stored or read from the file.
    slot->value_type = -1;
    xar_insert(&cls->slots, at, 1, &slot);
    cls->slot_count++;
    if (position)
        *position = at;
    return 0;
}

// Takes the slot out of the registry and nothing else. A stored value stays in the name-list item
// unless the caller removes it first, as vyrappdata_delete_data does.
int rs_remove_slot(rs_class *cls, int index)
{
    if (!cls || index < 0 || index >= xar_count(&cls->slots))
        return 100;
    rlsmem(cls->slots[index]);
    xar_remove(&cls->slots, index, 1);
    cls->slot_count--;
    return 0;
}

int rs_find_slot(const rs_class *cls, const char *name, int *index)
{
    return rs_find_slot_by_name(cls, name, index) == 0 ? 1 : 0;
}

// Returns 0 when found and 100 when not, also for a null class or name, so no separate null test
// is needed before the call.
int rs_find_slot_by_name(const rs_class *cls, const char *name, int *index)
{
    if (index)
        *index = -1;
    for (int i = 0; cls && name && i < xar_count(&cls->slots); i++)
        if (std::strncmp(cls->slots[i]->name, name, VAD_NAME_SIZE) == 0) {
            if (index)
                *index = i;
            return 0;
        }
    return 100;
}

// Where two slots have the same id, the first in the array is the one found.
int rs_find_slot_by_id(const rs_class *cls, int id, int *index)
{
    if (index)
        *index = -1;
    for (int i = 0; cls && i < xar_count(&cls->slots); i++)
        if (cls->slots[i]->slot_id == id) {
            if (index)
                *index = i;
            return 0;
        }
    return 100;
}

/* ---- application data ---- */

int vyrappdata_init(void *model, VIZ_FILE *open_file)
{
    if (!model)
        return VAD_ERROR;
    int index = -1;
    if (!rs_is_model_registered(model, &index)) {
        // A failed registration is reported through dbg_err_crash, but the function still returns
        // VAD_OK.
        const int r = rs_register_model(model, &index, open_file);
        if (r != 0 && r != 1)
            dbg_err_crash("vyrappdata_init", "Unable to register new model in Registry Service");
    } else if (tracing()) {
        dbg_info("vyrappdata_init", "%ws %d already registered at %d", modelName(model), modelType(model), index);
        dump_rs_models();
    } else if (run_mode_is_regression()) {
        validate_rs_models();
    }
    return VAD_OK;
}

int vyrappdata_register_class(void *model, const char *class_name)
{
    if (!model || !class_name)
        return VAD_ERROR;
    if (std::strlen(class_name) > VAD_CLASS_MAX)
        return VAD_NAME_TOO_LONG;
    Target t;
    // The model must be in its name list before it is registered, so a refused model leaves no
    // entry behind.
    if (targetOf(model, &t) != VAD_OK)
        return VAD_NOT_IN_LIST;
    // Tolerant, so a class can still be added when the section names of the file could not be
    // read; null then comes back just for want of an entry.
    rs_model *entry = entryOf(model, "vyrappdata_register_class", true);
    if (!entry)
        return VAD_ERROR;
    const int r = rs_add_class(entry, class_name, nullptr);
    if (r == RS_CLASS_EXISTS)
        return VAD_EXISTS;
    if (r != 0) {
        dbg_err_crash("vyrappdata_register_class", "Failed to register class:: %s", class_name);
        return VAD_ERROR;
    }
    return VAD_OK;
}

// Removes the class and its slots from the registry. Values already stored in the name-list item
// are not touched, and an unregistered model is an error, not a reason to register it.
int vyrappdata_unregister_class(void *model, const char *class_name)
{
    int index = -1, ci = -1;
    if (!model || !class_name || !rs_is_model_registered(model, &index))
        return VAD_ERROR;
    rs_model *entry = table.models[index];
    if (!rs_find_class(entry, class_name, &ci) || rs_remove_class(entry, ci) != 0)
        return VAD_ERROR;
    return VAD_OK;
}

// On success returns the id of the new slot and not VAD_OK; the slot has no value until one is
// stored.
int vyrappdata_create_data(void *model, const char *class_name, const char *slot_name)
{
    if (!model || !class_name)
        return VAD_ERROR;
    rs_model *entry = entryOf(model, "vyrappdata_create_data");
    rs_class *cls = classOf(entry, class_name);
    if (!cls)
        return VAD_ERROR;
    if (!entry->all_read) {
        // Reading the known slots first can replace their ids with those in the file, which must
        // happen before the lowest free id is picked. Mode 2 also keeps the values.
        if (vyrappdata_read_class_data(model, class_name, 2) != 0) {
            dbg_info("vyrappdata_create_data", "Unable to read all slots for class %s\n", class_name);
            return VAD_ERROR;
        }
        entry->all_read = 1;
    }
    const bool named = slot_name && *slot_name;
    // Unnamed slots are named after their id, such as "3", so a given name may not start with a
    // digit; that keeps the two kinds from clashing.
    if (named && slot_name[0] >= '0' && slot_name[0] <= '9')
        return VAD_DIGIT_FIRST;
    if (named && std::strlen(class_name) + std::strlen(slot_name) > VAD_KEY_MAX)
        return VAD_NAME_TOO_LONG;
    int position = -1;
    // The last argument 1 applies VAD_SLOT_LIMIT, which slots read from a file are not held to.
    const int r = rs_add_slot(cls, named ? slot_name : nullptr, 0, 1, &position, 1);
    if (r == RS_SLOT_EXISTS)
        return VAD_EXISTS;
    if (r == RS_SLOT_LIMIT)
        return VAD_TOO_MANY;
    if (r != 0) {
        dbg_info("vyrappdata_create_data", "Unable to register a slot_name:: %s", named ? slot_name : "");
        return VAD_REGISTRY;
    }
    return cls->slots[position]->slot_id;
}

int vyrappdata_set_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name, int type,
                        int length, const void *value)
{
    return storeValue(model, class_name, key_kind, slot_id, slot_name, type, length, value);
}

// Same as vyrappdata_set_data, but the exact reason for a failure is folded into VAD_ERROR.
int vyrappdata_write_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name,
                          int type, int length, const void *value)
{
    return storeValue(model, class_name, key_kind, slot_id, slot_name, type, length, value) == VAD_OK ? VAD_OK
                                                                                                      : VAD_ERROR;
}

int vyrappdata_set_data_and_mark(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name,
                                 int type, int length, const void *value)
{
    const int r = storeValue(model, class_name, key_kind, slot_id, slot_name, type, length, value);
    static modified_flag_fn hook = nullptr;
    static bool looked_up = false;
    if (r == VAD_OK) {
        // The function is looked up once, at the first successful store. If it is not bound by
        // then, hook stays null for the rest of the run and models are not marked.
        if (!looked_up) {
            looked_up = true;
            if (vyr_is_bound("set_object_modified_flag"))
                hook = reinterpret_cast<modified_flag_fn>(vyr_call("set_object_modified_flag"));
        }
        // Runs just after a successful store, and gets the model passed in, even when the value
        // went to its generic.
        if (hook)
            hook(5068, model, 0);
    }
    return r;
}

// Looks for the value in memory first and then in the file, and keeps what the file gave in the
// name list, so the next read needs no file. The slot must be registered, otherwise the file is
// not searched.
int vyrappdata_read_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name,
                         int *type, int *size, void **value)
{
    if (!type || !value)
        return VAD_BAD_OUTPUT;
    *value = nullptr;
    rs_slot *slot = nullptr;
    Target t;
    const int located = locate(model, class_name, key_kind, slot_id, slot_name, &slot, &t);
    if (located != VAD_OK)
        return located;
    char key[VYRAPPDATA_KEY_SIZE];
    if (!makeKey(key, class_name, slot->name))
        return VAD_NOT_STORED;
    Vyr_User_Data *r = name_list_find_appdata(t.list, t.id, key);
    if (!r) {
        // Opens the file of t.model, which is the generic's when the model is an instance, to
        // match the list item searched above.
        VIZ_FILE *file = viz_open_origin_model(t.model);
        if (!file)
            return VAD_NOT_STORED;
        if (fileHasUserData(file))
            viz_read_ud_section(file, key, &r);
        viz_close_input(file);
        // Covers an old file version, a missing section and a failed read alike, since r is null
        // in these cases.
        if (!r)
            return VAD_NOT_STORED;
        name_list_put_appdata(t.list, t.id, &r, 0);
        slot->value_type = r->kind;
    }
    *type = r->kind;
    // The record stays in the name list, so the caller gets a copy.
    return handOut(r, size, value, false);
}

// Reads a value straight from a named file, without a model, the registry or the name list.
int vyrappdata_read_file_data(const wchar16 *file_name, const char *class_name, const char *slot_name, int *type,
                              int *size, void **value)
{
    if (!type || !value)
        return VAD_BAD_OUTPUT;
    *value = nullptr;
    if (!file_name || !class_name || !slot_name)
        return VAD_ERROR;
    char key[VIZ_TOC_NAME_SIZE];
    const int n = std::snprintf(key, sizeof key, "%s~%s", class_name, slot_name);
    // snprintf returns the length it wanted to write, so a result of sizeof key or more means the
    // key was cut and must not be used.
    if (n <= 0 || n >= int(sizeof key))
        return VAD_NOT_STORED;
    VIZ_FILE *file = viz_open_input_by_name(file_name, kAnyType, nullptr, nullptr, nullptr, nullptr);
    if (!file)
        return VAD_NOT_STORED;
    Vyr_User_Data *r = nullptr;
    if (fileHasUserData(file))
        viz_read_ud_section(file, key, &r);
    viz_close_input(file);
    if (!r)
        return VAD_NOT_STORED;
    *type = r->kind;
    // The record belongs to this function, so the string or bytes are handed over without a copy
    // and the rest is freed on the next line, whether or not this succeeded.
    const int result = handOut(r, size, value, true);
    nl_free_userdata(r);
    return result;
}

int vyrappdata_delete_data(void *model, const char *class_name, int key_kind, int slot_id, const char *slot_name)
{
    rs_slot *slot = nullptr;
    Target t;
    const int located = locate(model, class_name, key_kind, slot_id, slot_name, &slot, &t);
    if (located != VAD_OK)
        return located;
    // A record on the stack with nothing but its key filled in, used to name the stored record to
    // remove.
    Vyr_User_Data key{};
    makeKey(key.key, class_name, slot->name);
    Vyr_User_Data *k = &key;
    // The stored value goes first and the slot after it, because the key is built from slot->name,
    // which rs_remove_slot frees.
    name_list_put_appdata(t.list, t.id, &k, 1);
    rs_class *cls = classOf(entryOf(model, "vyrappdata_delete_data"), class_name);
    int index = -1;
    // locate gives the slot but not its position, so it is found again by pointer, which is exact
    // even if two slots have the same id.
    for (int i = 0; i < xar_count(&cls->slots); i++)
        if (cls->slots[i] == slot)
            index = i;
    return rs_remove_slot(cls, index) == 0 ? VAD_OK : 100;
}

// The array and the names in it are new copies for the caller to free. A model that is not
// registered gives VAD_OK with a count of 0 and a null array.
int vyrappdata_get_classes(void *model, int *count, char ***names)
{
    if (!count || !names)
        return VAD_BAD_OUTPUT;
    *count = 0;
    *names = nullptr;
    if (!model)
        return VAD_ERROR;
    int index = -1;
    if (!rs_is_model_registered(model, &index))
        return VAD_OK;
    rs_model *entry = table.models[index];
    for (int i = 0; i < xar_count(&entry->classes); i++) {
        char *copy = vyr_strdup(entry->classes[i]->name);
        xar_alloc_or_append(names, 1, sizeof copy, kCopyGrowth, &copy);
    }
    *count = xar_count(names);
    return VAD_OK;
}

// Bit 1 of flags asks for the ids and bit 2 for the slots; 3 gives both and 0 just the count. With
// no slots the arrays stay null.
int vyrappdata_get_slots(void *model, const char *class_name, int flags, int *count, int32_t **ids, rs_slot ***slots)
{
    if (!count || ((flags & 1) && !ids) || ((flags & 2) && !slots))
        return VAD_BAD_OUTPUT;
    *count = 0;
    if (ids)
        *ids = nullptr;
    if (slots)
        *slots = nullptr;
    int index = -1;
    if (!model || !rs_is_model_registered(model, &index))
        return VAD_ERROR;
    rs_class *cls = classOf(table.models[index], class_name);
    if (!cls)
        return VAD_ERROR;
    *count = xar_count(&cls->slots);
    if (!(flags & 3) || !*count)
        return VAD_OK;
    if (flags & 1) {
        *ids = static_cast<int32_t *>(xar_alloc(*count, sizeof(int32_t), kCopyGrowth));
        for (int i = 0; i < *count; i++)
            (*ids)[i] = cls->slots[i]->slot_id;
    }
    if (flags & 2) {
        *slots = static_cast<rs_slot **>(xar_alloc(*count, sizeof(rs_slot *), kCopyGrowth));
        // The array is the caller's, but the slots in it are the registry's own: they must not be
        // freed, and they die when the slot or class is removed.
        for (int i = 0; i < *count; i++)
            (*slots)[i] = cls->slots[i];
    }
    return VAD_OK;
}

// Reads the sections of slots the registry already knows and takes over their ids from the file.
// Mode 2 also keeps the values in the name list; other modes drop them.
int vyrappdata_read_class_data(void *model, const char *class_name, int mode)
{
    int index = -1;
    if (!model || !rs_is_model_registered(model, &index))
        return VAD_ERROR;
    rs_class *cls = classOf(table.models[index], class_name);
    if (!cls)
        return VAD_ERROR;
    if (!xar_count(&cls->slots))
        return 0;
    int list, id;
    itemOf(model, &list, &id);
    VIZ_FILE *file = viz_open_origin_model(model);
    if (!file) {
        // With no origin file there is nothing further to read, so the class counts as read and
        // the result is 0.
        cls->slots_read = 1;
        return 0;
    }
    int result = 0;
    if (fileHasUserData(file)) {
        for (int i = 0; i < xar_count(&cls->slots) && result == 0; i++) {
            rs_slot *slot = cls->slots[i];
            char key[VYRAPPDATA_KEY_SIZE];
            // A value already in memory is skipped, so one that was set since the file was written
            // is not replaced by the file's older one.
            if (!makeKey(key, cls->name, slot->name) || name_list_find_appdata(list, id, key))
                continue;
            Vyr_User_Data *r = nullptr;
            result = viz_read_ud_section(file, key, &r);
            if (result != 0 || !r)
                break;
            slot->slot_id = r->slot_id;
            if (mode == 2)
                name_list_put_appdata(list, id, &r, 0);
            else
                nl_free_userdata(r);
        }
    }
    if (result == 0)
        cls->slots_read = 1;
    viz_close_input(file);
    return result;
}

// Reads the values of the model's sections into its name-list item in one pass. all_read makes a
// second call return at once.
int vyrappdata_load_appdata(void *model)
{
    if (!model)
        return VAD_ERROR;
    rs_model *entry = entryOf(model, "vyrappdata_load_appdata");
    if (!entry)
        return VAD_ERROR;
    if (!entry->has_user_data || entry->all_read)
        return VAD_OK;
    int list, id;
    name_list_item *it = itemOf(model, &list, &id);
    // Same test as in rs_register_model: the item is marked as loaded without records, so the file
    // need not be opened.
    if (it && (it->flags & NL_FL_UD_LOADED) && !(it->flags & NL_FL_UD_RECORDS)) {
        entry->all_read = 1;
        return VAD_OK;
    }
    VIZ_FILE *file = viz_open_origin_model(model);
    if (!file)
        return VAD_ERROR;
    int count = 0;
    char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
    int result = VAD_OK;
    if (viz_read_toc(file) != 0 || viz_list_ud_names(file, &count, &names, 0) != 0) {
        // all_read stays 0 here, so a later call tries the file again.
        result = VAD_REGISTRY;
    } else {
        for (int i = 0; i < count; i++) {
            char name[VIZ_TOC_NAME_SIZE * 3] = "";
            vyr_wstr_to_str(name, names[i]);
            Vyr_User_Data *r = nullptr;
            // A section that can't be read is passed over and the others are still loaded, unlike
            // in rs_read_all_ud_metadata, which stops.
            if (viz_read_ud_section(file, name, &r) == 0 && r)
                name_list_put_appdata(list, id, &r, 0);
        }
        entry->all_read = 1;
    }
    if (names)
        xar_free(&names);
    viz_close_input(file);
    return result;
}

// Makes a new array of copied records for the caller. A null source gives a null array and 0, and
// an empty one gives an empty array.
int vyrappdata_duplicate_appdata(Vyr_User_Data *const *source, Vyr_User_Data ***dest)
{
    if (!dest) {
        dbg_order_debug("vyrappdata_duplicate_appdata", "destination pointer cannot be NULL");
        return 100;
    }
    *dest = nullptr;
    if (!source)
        return 0;
    *dest = static_cast<Vyr_User_Data **>(xar_alloc(0, sizeof(Vyr_User_Data *), kCopyGrowth));
    for (int i = 0; i < xar_count(&source); i++) {
        const Vyr_User_Data *s = source[i];
        // Null elements are dropped, so the copy can be shorter and its indexes need not match the
        // source.
        if (!s)
            continue;
        // A bad kind is reported but the record is still copied.
        if (s->kind < VYRAPPDATA_INT || s->kind > VYRAPPDATA_BYTES)
            dbg_order_debug("vyrappdata_duplicate_appdata", "bad user data type %d at index %d", s->kind, i);
        Vyr_User_Data *r = nl_copy_userdata(s);
        xar_append(dest, 1, &r);
    }
    return 0;
}

// Ends the registration of a model; free_data says whether the stored records go too. Without it
// the records stay in the name-list item for later use.
int vyrappdata_close_low(void *model, int free_data)
{
    int index = -1;
    if (!model || !rs_is_model_registered(model, &index)) {
        if (model && tracing())
            dbg_info("vyrappdata_close_low", "%ws %d is not registered", modelName(model), modelType(model));
        return VAD_ERROR;
    }
    rs_model *entry = table.models[index];
    if (free_data) {
        if (!entry->has_user_data)
            return VAD_OK;
        int list, id;
        if (itemOf(model, &list, &id))
            name_list_free_appdata(&get_name_list_item(list, id)->appdata);
    }
    if (tracing()) {
        dbg_info("vyrappdata_close_low", "removing %ws %d at %d", modelName(model), modelType(model), index);
    }
    // index is still good here, since nothing since the lookup has changed the table.
    if (rs_unregister_model(entry, index) != 0)
        return VAD_REGISTRY;
    if (tracing())
        dump_rs_models();
    else if (run_mode_is_regression())
        validate_rs_models();
    return VAD_OK;
}

int vyrappdata_close(void *model) { return vyrappdata_close_low(model, 1); }
int vyrappdata_close_keep_data(void *model) { return vyrappdata_close_low(model, 0); }

int vyrappdata_close_all(void)
{
    // Runs from the end because closing an entry moves later ones down. rs_model_at checks the
    // index again on each turn, as the table shrinks meanwhile.
    for (int i = table.count - 1; i >= 0; i--)
        if (rs_model *e = rs_model_at(i))
            vyrappdata_close(e->model);
    return 0;
}
