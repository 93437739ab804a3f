/*
** The directory browsing cache (see pfadirui.h). Slots live in a deque, so
** a slot's address stays put while slots are added; the index holds slot
** numbers (plus one, so no datum is null) and compares their keys.
*/
#include "fileaccess/pfadirui.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <string>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrnotify.h"
#include "coretools/vyrrbtree.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafileutil.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfauimgr.h"

namespace {

// Answers a browse request with a slot number. The request's key is written into a slot from the
// free chain, or a new one, and that slot is the probe into a red-black tree. An equal slot that
// is still registered wins, and the probe goes back on the chain; otherwise the probe itself is
// scanned, indexed and registered. A successful request gives its caller one reference, and the
// release call retires an unheld slot whose registration is gone. Extra texts are computed when
// asked for. The change notification further down uses none of this shared state.
enum { TEXT = 260, ICON = 32, OPT_INSTANCES = 0x20 };

// Pattern, options, mode and dir form the key compareSlots reads, so they must not change while
// indexed is set. refs is -1 on a free slot, 0 on one nobody holds, else the number of holders.
// The Filled flags tell which derived arrays match the current scan. A null dir asks for the
// top-level folders.
struct Slot {
    pfa_file *dir = nullptr;
    wchar16 *pattern = nullptr;
    int32_t options = 0;
    int32_t mode = 0; /* on a free slot: the next free slot */
    int32_t refs = -1;
    menu_list list = {};
    uint8_t locationsFilled = 0, namesFilled = 0, iconsFilled = 0;
    bool indexed = false;
};

/* Kept for the life of the process, reachable from here; made at first
** use, so loading runs no initialiser. */
std::deque<Slot> &slots()
{
    static std::deque<Slot> *table = new std::deque<Slot>;
    return *table;
}
// Head of the chain of cleaned slots, linked through their mode fields; -1 ends it.
int freeHead = -1;
int freeCount = 0;
btree *indexTree = nullptr;
int indexSize = 0;
// One count for the whole process, not per thread. It is raised before the look-up and stays up
// while the scan runs without the mutex. It is atomic because some entry points read it before
// they lock.
std::atomic<int> guard{0};
dir_ui_icon_fn iconHook = nullptr;
thrMutex *cacheMutex = nullptr;
int validityKind = -1;

// Null while the process has a single thread, so users must cope with no mutex. vyr_dir_ui_entries
// keeps the answer in a variable, so its unlock matches its lock even if threading starts in
// between.
thrMutex *lockWhileThreaded() { return thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&cacheMutex) : nullptr; }

bool tracing() { return get_run_mode() == DIR_UI_TRACE_MODE; }

void *datum(int n) { return (void *)(intptr_t)(n + 1); }
int slotOf(const void *d) { return (int)(intptr_t)d - 1; }

// Reads the keys from the slots at compare time; the tree holds only numbers. The directories are
// compared last, when pattern, options and mode all tie.
int compareSlots(const void *a, const void *b)
{
    const Slot &x = slots()[(size_t)slotOf(a)], &y = slots()[(size_t)slotOf(b)];
    if (int r = vyr_wstrcmp_null(x.pattern, y.pattern))
        return r;
    if (x.options != y.options)
        return x.options < y.options ? -1 : 1;
    if (x.mode != y.mode)
        return x.mode < y.mode ? -1 : 1;
    return pfa_compare(x.dir, y.dir);
}

/* The sorted set of slot numbers attached to a directory-cache entry. */
int freeSet(void *value)
{
    int *set = (int *)value;
    xar_free(&set);
    return 0;
}

int kind()
{
    if (validityKind < 0)
        attached_data_register_once(freeSet, nullptr, nullptr, &validityKind);
    return validityKind;
}

// A null directory has no cache entry to carry a set, so a slot of top-level folders is never
// registered and the next equal request scans again.
void **setOf(pfa_file *dir, bool create)
{
    if (!dir || kind() < 0)
        return nullptr;
    return pfa_dir_cache_slot(dir, validityKind, create ? 1 : 0);
}

bool registered(int n)
{
    Slot &s = slots()[(size_t)n];
    void **word = setOf(s.dir, false);
    int *set = word ? (int *)*word : nullptr;
    if (!set)
        return false;
    int count = xar_count(&set);
    return std::binary_search(set, set + count, n);
}

void registerValidity(int n)
{
    void **word = setOf(slots()[(size_t)n].dir, true);
    if (!word)
        return;
    int *set = (int *)*word;
    if (!set && !(set = (int *)xar_alloc(0, sizeof(int), 8)))
        return;
    int count = xar_count(&set);
    // Inserting at the lower bound keeps the set sorted and free of duplicates, which the binary
    // search in registered() needs: 5 put into {2, 7} goes to position 1 and gives {2, 5, 7}. The
    // insert may move the array, hence the store back into the entry's word.
    int *at = std::lower_bound(set, set + count, n);
    if (at == set + count || *at != n)
        xar_insert(&set, (int)(at - set), 1, &n);
    *word = set;
}

void unregisterValidity(int n)
{
    void **word = setOf(slots()[(size_t)n].dir, false);
    int *set = word ? (int *)*word : nullptr;
    if (!set)
        return;
    int count = xar_count(&set);
    int *at = std::lower_bound(set, set + count, n);
    if (at != set + count && *at == n)
        xar_remove(&set, (int)(at - set), 1);
    *word = set;
}

// Finds the node by key, so the slot's key must still be intact here. The number is checked as
// well, because a look-up by key could answer a different slot with an equal key.
void leaveIndex(int n)
{
    Slot &s = slots()[(size_t)n];
    if (s.indexed && indexTree) {
        btree_node *node = btree_find(indexTree, datum(n), compareSlots);
        if (node && slotOf(node->data) == n) {
            rb_delete_node(indexTree, (rb_node *)node);
            --indexSize;
        }
    }
    s.indexed = false;
}

// Puts a slot on the free chain. It touches neither the index nor the validity set, so the slot
// must already be out of both, as retire() sees to, or never have entered them, like a probe that
// lost to an older slot.
void pdui_clean_entry(int n)
{
    Slot &s = slots()[(size_t)n];
    s.refs = -1;
    /* The other arrays and the records stay for the slot's next scan. */
    menuFreeStrings(&s.list.names);
    s.list.count = 0;
    menuFreeStrings(&s.list.locations);
    menuFreeStrings(&s.list.icons);
    s.locationsFilled = s.namesFilled = s.iconsFilled = 0;
    rlsmem(s.pattern);
    s.pattern = nullptr;
    // With freeHead 2, cleaning slot 5 stores 2 in its mode and makes 5 the head; the next request
    // takes 5 and the head is 2 again.
    s.mode = freeHead;
    freeHead = n;
    ++freeCount;
    if (tracing())
        dbg_info("pdui_clean_entry", "%d cleaned, next unused is %d", n, s.mode);
}

/* Drops an invalid slot from the index; cleans it when unreferenced. */
void retire(int n)
{
    // Both steps come before the cleaning, which overwrites the pattern and mode the index look-up
    // compares. A slot still held only leaves the index and the set; its last release cleans it.
    leaveIndex(n);
    unregisterValidity(n);
    if (slots()[(size_t)n].refs <= 0)
        pdui_clean_entry(n);
}

int pdui_available_slot(pfa_file *dir, int options, const wchar16 *pattern, int mode)
{
    int n;
    if (freeHead >= 0) {
        n = freeHead;
        // The link must be read before the request's mode is stored over it further down.
        freeHead = slots()[(size_t)n].mode;
        --freeCount;
        if (tracing())
            dbg_info("pdui_available_slot", "answering %d, next is %d", n, freeHead);
    } else {
        slots().emplace_back();
        n = (int)slots().size() - 1;
        if (tracing())
            dbg_info("pdui_available_slot", "answering new %d", n);
    }
    Slot &s = slots()[(size_t)n];
    if (dir) {
        if (!s.dir)
            s.dir = pfa_duplicate(dir);
        else if (pfa_copy_pfa(dir, s.dir) != 0)
            pfa_dispose(&s.dir);
    } else if (s.dir) {
        pfa_dispose(&s.dir);
    }
    s.options = options;
    s.mode = mode;
    s.refs = 0;
    s.pattern = nullptr;
    wstr_slot_set(&s.pattern, pattern);
    return n;
}

void printSlot(int n)
{
    Slot &s = slots()[(size_t)n];
    char full[TEXT] = "(null)";
    if (s.dir && pfa_get_full_name(s.dir, full) != 0)
        strcpy(full, "(null)");
    // A free slot may keep its old directory, so the registration is looked up only when refs
    // shows the slot to be live.
    vyr_printf("%02d: %d refs to %s %s", n, s.refs, s.refs >= 0 && registered(n) ? "[ valid ]" : "[invalid]", full);
}

void traceSlot(const char *what, int n)
{
    if (!tracing())
        return;
    vyr_printf("%s", what);
    printSlot(n);
    vyr_printf("\n");
}

void pdui_perform_search(int n, void *top_argument)
{
    Slot &s = slots()[(size_t)n];
    bool kept = true;
    if (s.dir && pfa_is_dir(s.dir)) {
        // The setting outlives this scan, so the former value is put back afterwards.
        int previous = set_scan_instances((s.options & OPT_INSTANCES) ? 1 : 0);
        scan_cdir_folder_low(s.dir, nullptr, 0, 0, nullptr, 0, &s.list, nullptr, nullptr, s.pattern,
                             s.mode == DIR_UI_MODE_VERSIONS, nullptr, s.options);
        set_scan_instances(previous);
    } else {
        pfa_free_record_list(&s.list.records);
        // If the folders cannot be listed an empty array stands in, so the slot holds a valid list
        // of no entries.
        if (pfa_top_level_folders(&s.list.records, top_argument) != 0)
            s.list.records = (pfa_file **)xar_alloc(0, sizeof(pfa_file *), 4);
        s.list.count = s.list.records ? xar_count(&s.list.records) : 0;
        // This branch fills records only, so the hiding pass below must leave the parallel arrays
        // alone.
        kept = false;
    }
    /* Hidden entries go unless the user shows them. */
    if (!ctreg_get_display_hidden() && s.list.records) {
        // Compacts in place. For A, a hidden B and C, B is disposed of, C moves to position 1, and
        // the count becomes 2.
        int out = 0;
        for (int i = 0; i < s.list.count; ++i) {
            pfa_file *r = s.list.records[i];
            if (r && pfa_get_flags(r, PFA_FL_LISTED)) {
                pfa_dispose(&s.list.records[i]);
                continue;
            }
            s.list.records[out] = r;
            if (kept) {
                // Swapped rather than overwritten, so the dropped entry's string stays in the
                // array, past the new count, and no string sits there twice. The label is then
                // pointed at the name now in that place.
                std::swap(s.list.names[out], s.list.names[i]);
                s.list.labels[out] = s.list.names[out];
                if (s.list.types)
                    s.list.types[out] = s.list.types[i];
                if (s.list.subclasses)
                    s.list.subclasses[out] = s.list.subclasses[i];
            }
            ++out;
        }
        // The tail still holds pointers that were moved forward or disposed of; clearing it leaves
        // each record in one place only.
        for (int i = out; i < s.list.count; ++i)
            s.list.records[i] = nullptr;
        s.list.count = out;
    }
    // The requester's own reference.
    s.refs = 1;
    s.locationsFilled = s.namesFilled = s.iconsFilled = 0;
}

/* The derived texts of one entry. */
void fillEntry(Slot &s, int i, bool wantLocation, bool wantName, bool wantIcon)
{
    pfa_file *r = s.list.records[i];
    char location[TEXT] = "", icon[TEXT] = "";
    wchar16 name[TEXT] = {0};
    bool answered = false;
    if (r && pfa_is_dir(r)) {
        wchar16 full[TEXT];
        answered = pfa_get_ui_info(r, nullptr, location, name, icon, full) == 0;
    }
    if (!answered && r) {
        char text[TEXT] = "";
        int mask = PFA_SEL_NAME | PFA_SEL_EXT | (s.mode == DIR_UI_MODE_VERSIONS ? PFA_SEL_VERSION : 0);
        if (pfa_get_file_name_mixed_case(r, mask, text, 0) == 0) {
            VyrWideArg wide(text);
            if (wide.Text())
                vyr_wstrncpy(name, wide.Text(), TEXT - 1);
            name[TEXT - 1] = 0;
        }
        // Only the letters A to Z are lowered, and only where case does not matter: /Home/User
        // becomes /home/user, while other bytes stay as they are.
        if (pfa_get_full_name(r, location) != 0)
            location[0] = '\0';
        else if (!pfa_loc_case_sensitive(r))
            for (char *p = location; *p; ++p)
                *p = (char)((*p >= 'A' && *p <= 'Z') ? *p + 32 : *p);
        icon[0] = '\0';
        if (iconHook)
            iconHook(pfa_get_obj_type(r), icon);
        icon[ICON - 1] = '\0';
    }
    if (wantLocation)
        str_slot_set(&s.list.locations[i], location);
    // With a directory the scan itself supplied the names, so they are not replaced.
    if (wantName && !s.dir)
        wstr_slot_set(&s.list.names[i], name);
    if (wantIcon)
        str_slot_set(&s.list.icons[i], icon);
}

// Makes the array on first use and resizes it when the slot is recycled; false means there is no
// array to write into.
template <class T> bool sizeArray(T **var, int n)
{
    if (!*var)
        *var = (T *)xar_alloc(n, sizeof(T), 16);
    else
        xar_resize(var, n);
    return *var != nullptr;
}

} // namespace

int dirUiSlots() { return (int)slots().size(); }
// Answers -2 for a number outside the table, which differs from the -1 of a free slot.
int dirUiReferences(int slot) { return slot >= 0 && slot < (int)slots().size() ? slots()[(size_t)slot].refs : -2; }

extern "C" {

int vyr_dir_ui_entries(pfa_file *dir, int options, const wchar16 *pattern, int mode, void *top_argument, int *count,
                       pfa_file ***records)
try {
    thrMutex *m = lockWhileThreaded();
    if (m)
        m->Lock();
    if (guard.load() != 0) {
        if (m)
            m->Unlock();
        dbg_err_crash("vyr_dir_ui_entries", "recursion not allowed");
        return -1;
    }
    ++guard;
    // The key has to sit in a slot before the look-up, because compareSlots can only compare
    // slots. This one is not in the tree yet, so a match is always another slot.
    int n = pdui_available_slot(dir, options, pattern, mode);
    if (!indexTree)
        indexTree = rb_tree_create(16);
    btree_node *found = indexTree ? btree_find(indexTree, datum(n), compareSlots) : nullptr;
    if (found) {
        int old = slotOf(found->data);
        if (!registered(old)) {
            if (tracing())
                dbg_info("vyr_dir_ui_entries", "using %d; invalidating previous %d", n, old);
            // Taking the stale slot out of the index makes room for the new one under the same
            // key. Callers still holding it keep their list until they release it.
            retire(old);
            found = nullptr;
        } else {
            pdui_clean_entry(n);
            if (tracing())
                dbg_info("vyr_dir_ui_entries", "cleaned %d; using previous %d", n, old);
            Slot &s = slots()[(size_t)old];
            ++s.refs;
            traceSlot("vyr_dir_ui_entries() bumped ", old);
            if (count)
                *count = s.list.count;
            if (records)
                *records = s.list.records;
            --guard;
            if (m)
                m->Unlock();
            return old;
        }
    }
    if (tracing())
        dbg_info("vyr_dir_ui_entries", "using %d; no equivalent", n);
    // From here the slot is reachable through neither the index nor the free chain, so no other
    // request can be handed its half-made list.
    if (m)
        m->Unlock();
    pdui_perform_search(n, top_argument);
    {
        thrMutexGuard lock(lockWhileThreaded());
        // The flag follows the insert's answer, since leaveIndex() searches the tree only for
        // slots marked as indexed.
        if (indexTree && rb_insert(indexTree, datum(n), compareSlots)) {
            slots()[(size_t)n].indexed = true;
            ++indexSize;
        }
        // When the directory cache has no entry for the directory this does nothing; the slot
        // serves its caller, and the next equal request retires it.
        registerValidity(n);
        traceSlot("pdui_perform_search() added: ", n);
        if (count)
            *count = slots()[(size_t)n].list.count;
        if (records)
            *records = slots()[(size_t)n].list.records;
    }
    --guard;
    return n;
}
QMO_C_CATCH(qmoNullConv)

int vyr_dir_ui_contents(pfa_file *dir, int options, const wchar16 *pattern, int mode, int *count, pfa_file ***records,
                        char ***locations, wchar16 ***names, char ***icons)
try {
    // This call raises and lowers the guard itself, so the guard is tested and raised here only
    // after it returns.
    int n = vyr_dir_ui_entries(dir, options, pattern, mode, nullptr, count, records);
    if (n < 0 || (!locations && !names && !icons))
        return n;
    if (guard.load() != 0) {
        dbg_err_crash("vyr_dir_ui_contents", "recursion not allowed");
        return -1;
    }
    ++guard;
    {
        thrMutexGuard lock(lockWhileThreaded());
        Slot &s = slots()[(size_t)n];
        int c = s.list.count;
        // Names are computed only for top-level folders, whose listing brings none; for a
        // directory the scan's own names are handed out.
        bool wantL = locations && !s.locationsFilled, wantN = names && !s.namesFilled && !s.dir,
             wantI = icons && !s.iconsFilled;
        if (wantL && sizeArray(&s.list.locations, c))
            s.locationsFilled = 1;
        if (names && !s.dir && !s.namesFilled && sizeArray(&s.list.names, c))
            s.namesFilled = 1;
        if (names && s.dir)
            s.namesFilled = 1;
        if (wantI && sizeArray(&s.list.icons, c))
            s.iconsFilled = 1;
        // Locations and icons are passed by their filled flags, so an array that could not be made
        // is not written to.
        if (wantL || wantN || wantI)
            for (int i = 0; i < c; ++i)
                fillEntry(s, i, s.locationsFilled, wantN, s.iconsFilled);
        // The arrays remain the slot's property: callers must not free them, and the strings go
        // when the slot is cleaned.
        if (locations)
            *locations = s.list.locations;
        if (names)
            *names = s.list.names;
        if (icons)
            *icons = s.list.icons;
    }
    --guard;
    return n;
}
QMO_C_CATCH(qmoNullConv)

int vyr_dir_ui_contents_valid(int slot)
try {
    if (guard.load() != 0) {
        dbg_err_crash("vyr_dir_ui_contents_valid", "recursion not allowed");
        return 0;
    }
    thrMutexGuard lock(lockWhileThreaded());
    if (slot < 0 || slot >= (int)slots().size() || slots()[(size_t)slot].refs < 0)
        return 0;
    return registered(slot) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

void vyr_dir_ui_release_results(int slot)
try {
    if (guard.load() != 0) {
        dbg_err_crash("vyr_dir_ui_release_results", "recursion not allowed");
        return;
    }
    thrMutexGuard lock(lockWhileThreaded());
    if (slot < 0 || slot >= (int)slots().size())
        return;
    Slot &s = slots()[(size_t)slot];
    if (s.refs > 0)
        --s.refs;
    else
        dbg_err_crash("vyr_dir_ui_release_results", "attempt to reduce references below 0");
    traceSlot("vyr_dir_ui_release_results(): ", slot);
    // An unheld slot that is still registered stays in the index for the next equal request; one
    // without registration is recycled at once.
    if (s.refs == 0 && !registered(slot))
        retire(slot);
}
QMO_C_CATCH_VOID(qmoNullConv)

void set_dir_ui_icon_hook(dir_ui_icon_fn hook)
try {
    iconHook = hook;
}
QMO_C_CATCH_VOID(qmoNullConv)

int dir_ui_guard(void)
try {
    return guard.load();
}
QMO_C_CATCH(qmoNullConv)

int dir_change_key(void)
try {
    static const int key = vyr_notification_add_application("coreutils_fileutils");
    return key;
}
QMO_C_CATCH(pfaCallConv)

int dir_change_notify(void *argument, pfa_file *record)
try {
    if (!pfaValid(record))
        return 1;
    pfa_file *dir = nullptr;
    if (pfa_is_dir(record)) {
        // A directory stands for itself, while a file is reported through a new record holding its
        // parent directory.
        dir = pfa_duplicate(record);
    } else if (pfa_alloc_vyr_file(&dir) == 0 && pfa_get_parent_dir(record, dir) != 0) {
        pfa_free_vyr_file(&dir);
    }
    if (!dir)
        return 1;
    int key = dir_change_key();
    int result = 1;
    if (key >= 0) {
        Vyr_notify_pos pos;
        vyr_notifications_init_loop(key, DIR_UI_EVENT_CHANGED, &pos);
        vyr_notify_fn fn;
        void *data;
        while (vyr_notifications_get_next(key, DIR_UI_EVENT_CHANGED, &pos, &fn, nullptr, &data)) {
            if (!fn)
                continue;
            // The listener only borrows the directory record, which is disposed of after the loop;
            // one that needs it later must take a copy.
            result = ((dir_change_fn)fn)(data, dir, argument);
            if (result == 0)
                break;
        }
    }
    pfa_dispose(&dir);
    return result;
}
QMO_C_CATCH(qmoNullConv)

void dir_ui_slot_print(int slot)
try {
    thrMutexGuard lock(lockWhileThreaded());
    if (slot >= 0 && slot < (int)slots().size())
        printSlot(slot);
}
QMO_C_CATCH_VOID(qmoNullConv)

int dir_ui_dump(void)
try {
    thrMutexGuard lock(lockWhileThreaded());
    vyr_printf("%d scan results:\n", (int)slots().size());
    for (int i = 0; i < (int)slots().size(); ++i) {
        printSlot(i);
        vyr_printf("\n");
    }
    vyr_printf("index:\n");
    // A slot listed above but absent here is free, was retired while still held, or has not been
    // inserted.
    if (indexTree) {
        btree_walk walk = {indexTree, nullptr, 0};
        while (btree_node *node = next_btree_node(&walk)) {
            printSlot(slotOf(node->data));
            vyr_printf("\n");
        }
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
