/*
** Menu lists (see pfamenulist.h). The arrays of a list keep their size
** between uses: init sizes names, labels and records to the expected count
** and the entries then fill them from position 0, growing them as needed;
** a name slot is reused (grown in place) by the next entry at its place.
*/
#include "fileaccess/pfamenulist.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/msgformat.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfascandir.h"
#include "fileaccess/pfasubclass.h"

namespace {

// NAME_SIZE bounds the local name buffers and the names menu_list_add_entry stores; COPY_CUT is
// the shorter cut scan_list_folder puts on the names it copies.
enum { NAME_SIZE = 260, COPY_CUT = 32 };
// Apart from OPT_BROWSER these are the scan bits of pfa_scandir. The scan_cdir functions choose
// them, and scan_cdir_folder_low sets or clears some before it passes them on.
enum {
    OPT_FILES = PFA_SCAN_FILES,
    OPT_DIRS = PFA_SCAN_DIRS,
    OPT_SORT = PFA_SCAN_SORT,
    OPT_KEEP_OPEN = PFA_SCAN_KEEP_OPEN,
    OPT_INSTANCES = PFA_SCAN_INSTANCES,
    OPT_BROWSER = 1024,
    OPT_CALLER_OWNS = PFA_SCAN_CALLER_OWNS
};

// Read by scan_cdir_folder_low through scan_instances(); on by default, and shared by the scans of
// the whole process.
int scanInstancesFlag = 1;

/* An xar variable sized to n elements of size bytes (made when null). */
template <class T> bool sized(T **var, int n)
{
    if (!*var)
        *var = (T *)xar_alloc(n, sizeof(T), 16);
    else
        xar_resize(var, n);
    return *var != nullptr;
}

/* Room for index i in every parallel array. */
bool room(menu_list *list, int i)
{
    // An array is resized only when it is too short, so a list sized for 50 entries is not cut
    // back when entry 0 is added. Labels point at the name strings and not into the names array,
    // so they stay good when that array moves.
    int need = i + 1;
    auto grow = [need](auto **var) { return (*var && xar_count(var) >= need) || sized(var, need); };
    if (!grow(&list->names) || !grow(&list->labels) || !grow(&list->records))
        return false;
    // types and subclasses are optional: a null array means the list was initialised without
    // types, and it must stay null here.
    if (list->types && !grow(&list->types))
        return false;
    if (list->subclasses && !grow(&list->subclasses))
        return false;
    return true;
}

// Releases the name strings from position from on and clears their slots; the array itself stays.
// Labels that point at these names are dead afterwards.
void freeNames(wchar16 ***names, int from)
{
    if (!*names)
        return;
    for (int i = from, n = xar_count(names); i < n; ++i) {
        rlsmem((*names)[i]);
        (*names)[i] = nullptr;
    }
}

/* text (length units) into the slot, grown to hold at least capacity - 1
** units and the terminator; a null text releases it. 0, -1 without memory. */
template <class T> int slotCopy(T **slot, const T *text, size_t length, int capacity)
{
    if (!slot)
        return -1;
    if (!text) {
        rlsmem(*slot);
        *slot = nullptr;
        return 0;
    }
    // The larger of the text and the asked capacity decides, plus one for the terminator. With 3
    // units and capacity 10 this is max(3, 9) + 1 = 10 units; with 12 units and capacity 10 it is
    // 13. A block that is already big enough is kept.
    size_t need = (std::max(length, (size_t)std::max(capacity - 1, 0)) + 1) * sizeof(T);
    T *block = *slot && getmem_area_size(*slot) >= need ? *slot : (T *)(*slot ? relocmem(*slot, need) : getmem(need));
    if (!block)
        return -1;
    // Copies length + 1 units so that the terminator comes along; memmove allows text to lie
    // inside the block being reused.
    memmove(block, text, (length + 1) * sizeof(T));
    *slot = block;
    return 0;
}

// Disposes of the records from position from on. The list owns what its record slots hold, whether
// taken over or copied by menu_list_add_entry.
void freeRecords(pfa_file ***records, int from)
{
    if (!*records)
        return;
    for (int i = from, n = xar_count(records); i < n; ++i)
        if ((*records)[i])
            pfa_dispose(&(*records)[i]);
}

/* The detail rows of a library list: per entry its cells, then the column
** table. */
void freeLibraryRows(menu_list *list)
{
    if (!list->detail_rows)
        return;
    int n = xar_count(&list->detail_rows);
    for (int i = 0; i < n; ++i) {
        void *row = list->detail_rows[i];
        if (!row)
            continue;
        // The column table is told from a cell row only by its place: the last row, at or past the
        // entry count. So count and columns must still have their old values when this runs.
        if (i == n - 1 && i >= list->count) {
            auto *columns = (menu_column *)row;
            for (int c = 0; c < list->columns; ++c) {
                rlsmem(columns[c].key);
                rlsmem(columns[c].title);
            }
        } else {
            auto *cells = (menu_cell *)row;
            for (int c = 0; c < list->columns; ++c)
                rlsmem(cells[c].text);
        }
        rlsmem(row);
    }
}

// The narrow title wins over the wide one, and "dummy" stands in when both are null. The text is
// cut to MENU_TITLE_CUT and then gets one blank, so "PARTS" is stored as "PARTS " and list->title
// needs room for MENU_TITLE_CUT + 2 units.
void setTitle(menu_list *list, const char *title, const wchar16 *wide)
{
    std::u16string text;
    if (title) {
        VyrWideArg arg(title);
        text = arg.Text() ? arg.Text() : u"";
    } else if (wide) {
        text = wide;
    } else {
        text = u"dummy";
    }
    if (text.size() > MENU_TITLE_CUT)
        text.resize(MENU_TITLE_CUT);
    text += u' ';
    memcpy(list->title, text.c_str(), (text.size() + 1) * sizeof(wchar16));
}

// Guards the static buffers and fetched flags behind menu_here_label and menu_up_label.
std::mutex labelLock;

// Fills the buffer on the first call and returns it unchanged from then on, so a list may keep the
// pointer as a label without owning it. A message that is missing or empty gives the fallback.
const wchar16 *labelOf(wchar16 *buffer, bool *fetched, int id, const char16_t *fallback)
{
    std::lock_guard<std::mutex> lock(labelLock);
    if (!*fetched) {
        if (!msg_format_id(buffer, NAME_SIZE, id) || !buffer[0])
            vyr_wstrcpy(buffer, fallback);
        *fetched = true;
    }
    return buffer;
}

std::u16string wideOf(const char *text)
{
    VyrWideArg arg(text);
    return arg.Text() ? std::u16string(arg.Text()) : std::u16string();
}

/* Name fields of a record in mixed case as its location composes them. */
bool fieldsOf(pfa_file *record, int mask, std::u16string *out)
{
    char buffer[NAME_SIZE];
    if (pfa_get_file_name_mixed_case(record, mask, buffer, pfa_name_folds_case(record)) != 0)
        return false;
    *out = wideOf(buffer);
    return true;
}

// Tells whether the row names the subclass. A row with a null subclass array names none, so under
// MENU_SUBCLASS_KEEP it refuses its type and under MENU_SUBCLASS_DROP it lets it through.
bool typeInList(const menu_subclass_filter &row, int subclass)
{
    for (int i = 0; i < row.count; ++i)
        if (row.subclasses && row.subclasses[i] == subclass)
            return true;
    return false;
}

} // namespace

const wchar16 *menu_here_label()
{
    static wchar16 text[NAME_SIZE];
    static bool fetched = false;
    return labelOf(text, &fetched, MENU_MSG_HERE, u"HERE");
}

const wchar16 *menu_up_label()
{
    static wchar16 text[NAME_SIZE];
    static bool fetched = false;
    return labelOf(text, &fetched, MENU_MSG_UP, u"UP..");
}

// Adds an entry and marks it as a directory. The type is set after the add, and only when the
// count has grown, since menu_list_add_entry returns the list on failure too.
void menu_list_add_special(menu_list *list, const wchar16 *name, const wchar16 *label, pfa_file *record, int take)
{
    int at = list->count;
    menu_list_add_entry(list, name, label, record, take);
    if (list->count > at) {
        if (list->types)
            list->types[at] = PFA_TYPE_DIR;
        if (list->subclasses)
            list->subclasses[at] = MENU_SUBCLASS_NONE;
    }
}

// Writes an empty name behind the last entry without counting it, so a reader can stop at the
// empty name, as scan_list_folder does. The slot may still hold a record from an earlier use of
// the list, which is disposed of here.
void menu_list_terminate(menu_list *list)
{
    int at = list->count;
    if (!room(list, at))
        return;
    wstr_slot_set(&list->names[at], u"");
    list->labels[at] = nullptr;
    if (list->records[at])
        pfa_dispose(&list->records[at]);
    if (list->types)
        list->types[at] = MENU_TYPE_NONE;
    if (list->subclasses)
        list->subclasses[at] = MENU_SUBCLASS_NONE;
}

extern "C" {

int wstr_slot_copy(wchar16 **slot, const wchar16 *text, int capacity)
try {
    return slotCopy(slot, text, text ? (size_t)vyr_wstrlen(text) : 0, capacity);
}
QMO_C_CATCH(qmoNullConv)

int str_slot_copy(char **slot, const char *text, int capacity)
try {
    return slotCopy(slot, text, text ? strlen(text) : 0, capacity);
}
QMO_C_CATCH(qmoNullConv)

int wstr_slot_set(wchar16 **slot, const wchar16 *text)
try {
    return wstr_slot_copy(slot, text, 0);
}
QMO_C_CATCH(qmoNullConv)

int str_slot_set(char **slot, const char *text)
try {
    return str_slot_copy(slot, text, 0);
}
QMO_C_CATCH(qmoNullConv)

int wstr_slot_copy_max(wchar16 **slot, const wchar16 *text, int max)
try {
    if (!text)
        return wstr_slot_copy(slot, nullptr, 0);
    // A negative max counts as 0 and gives an empty string, while a null text releases the slot.
    // "abcdef" with max 4 is stored as "abcd". The cut is a separate copy, so text may be the
    // slot's own string.
    std::u16string cut(text, (size_t)std::min(vyr_wstrlen(text), std::max(max, 0)));
    return wstr_slot_copy(slot, cut.c_str(), 0);
}
QMO_C_CATCH(qmoNullConv)

int str_slot_copy_max(char **slot, const char *text, int max)
try {
    if (!text)
        return str_slot_copy(slot, nullptr, 0);
    std::string cut(text, std::min(strlen(text), (size_t)std::max(max, 0)));
    return str_slot_copy(slot, cut.c_str(), 0);
}
QMO_C_CATCH(qmoNullConv)

int free_menu_list(menu_list *list)
try {
    if (!list)
        return 0;
    /* Library pages keep cell rows and the column table behind their
    ** detail rows; index pages point them into the details. */
    if (!list->details)
        freeLibraryRows(list);
    // Only the names are released as strings. Labels point at names, at the static special labels
    // or at text the caller keeps, so their array goes without its elements.
    freeNames(&list->names, 0);
    xar_free(&list->names);
    menuFreeStrings(&list->locations);
    xar_free(&list->labels);
    xar_free(&list->details);
    xar_free(&list->detail_rows);
    menuFreeStrings(&list->icons);
    xar_free(&list->types);
    xar_free(&list->subclasses);
    freeRecords(&list->records, 0);
    xar_free(&list->records);
    // Cleared last, because freeLibraryRows needs both values. The title is left as it was.
    list->count = 0;
    list->columns = 0;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int init_menu_list(menu_list *list, const char *title, const wchar16 *wide_title, int *count, int extra, int with_types)
try {
    if (!list)
        return 0;
    // Library rows are released in full before the arrays are reused. This must come before count
    // and columns are zeroed, as they tell freeLibraryRows how many cells a row has and which row
    // is the column table.
    if (list->detail_rows && !list->details)
        free_menu_list(list);
    int result = 1;
    list->count = 0;
    list->columns = 0;
    // The expected size only sets the array lengths; list->count starts at 0 and grows as entries
    // are added. A null count stands for 0.
    int n = extra + (count ? *count : 0);
    if (n > MENU_LIST_LIMIT) {
        dbg_err_crash("init_menu_list", "too many entries %d", n);
        // The caller's count is cut so that extra plus *count comes to MENU_LIST_LIMIT - 1, the
        // size used below. The list is still set up, but the answer is 0.
        if (count)
            *count = MENU_LIST_LIMIT - extra - 1;
        n = MENU_LIST_LIMIT - 1;
        msg_display_by_id(MENU_MSG_TOO_MANY);
        result = 0;
    }
    if (n < 0)
        n = 0;
    // What lies past the new size is released before the arrays are resized, or its pointers would
    // be lost. Slots below n keep their strings and records for reuse by menu_list_add_entry.
    freeNames(&list->names, n);
    freeRecords(&list->records, n);
    if (!sized(&list->names, n) || !sized(&list->labels, n) || !sized(&list->records, n))
        return 0;
    if (with_types) {
        if (!sized(&list->types, n) || !sized(&list->subclasses, n))
            return 0;
        // Old types are overwritten because menu_list_add_entry keeps a type it finds in the slot.
        std::fill(list->types, list->types + n, MENU_TYPE_NONE);
        std::fill(list->subclasses, list->subclasses + n, MENU_SUBCLASS_NONE);
    } else {
        // Null arrays tell the other functions that this list carries no types.
        xar_free(&list->types);
        xar_free(&list->subclasses);
    }
    setTitle(list, title, wide_title);
    return result;
}
QMO_C_CATCH(qmoNullConv)

int init_menu_list_clean(menu_list *list, const char *title, const wchar16 *wide_title, int *count, int extra,
                         int with_types)
try {
    if (!list)
        return 0;
    // Nothing is released here, so the list must own nothing yet; a list in use goes through
    // init_menu_list, which reuses its arrays.
    memset(list, 0, sizeof *list);
    return init_menu_list(list, title, wide_title, count, extra, with_types);
}
QMO_C_CATCH(qmoNullConv)

menu_list *menu_list_add_entry(menu_list *list, const wchar16 *name, const wchar16 *label, pfa_file *record, int take)
try {
    if (!list || !name)
        return list;
    // The entry goes to the slot behind the last one, and count is raised only at the end. A
    // failure before that leaves the count alone, which is how callers notice it, since the list
    // is returned either way.
    int at = list->count;
    if (!room(list, at))
        return list;
    if (wstr_slot_copy_max(&list->names[at], name, NAME_SIZE) != 0)
        return list;
    // A given label is kept as a pointer and must outlive the entry. Without one the label shares
    // the name's string, so it is set after the copy, which may have moved that string.
    list->labels[at] = label ? label : list->names[at];
    // Only a zero type is replaced. A caller can therefore store the type in the slot before the
    // add, as scan_cdir_folder_low does.
    if (list->types && list->types[at] == 0)
        list->types[at] = MENU_TYPE_NONE;
    if (list->subclasses)
        list->subclasses[at] = MENU_SUBCLASS_NONE;
    pfa_file **slot = &list->records[at];
    // With take set the list stores the record itself and owns it from then on; otherwise it keeps
    // a copy and the caller's record stays the caller's. A null record empties the slot.
    if (!record) {
        if (*slot)
            pfa_dispose(slot);
    } else if (take) {
        // A record already sitting in this slot must not be disposed of before it is stored again.
        if (*slot && *slot != record)
            pfa_dispose(slot);
        *slot = record;
    } else if (*slot) {
        // The slot's old record is closed and then overwritten, which saves allocating a new one.
        pfa_close(*slot);
        pfa_copy_pfa(record, *slot);
    } else {
        *slot = pfa_duplicate(record);
    }
    list->count = at + 1;
    return list;
}
QMO_C_CATCH(qmoNullConv)

int menu_list_insert_name(menu_list *list, int index, const wchar16 *name)
try {
    // An index equal to count appends; one outside 0 to count changes nothing. The answer is the
    // entry count in either case, or 0 for a null list.
    if (!list || !name || index < 0 || index > list->count)
        return list ? list->count : 0;
    if (!room(list, list->count))
        return list->count;
    // The copy is made before any array is touched, so a failed allocation leaves the entries as
    // they were.
    wchar16 *copy = nullptr;
    if (wstr_slot_copy_max(&copy, name, MENU_INSERT_CUT) != 0)
        return list->count;
    /* Every array moves up by one from the index; the name slot past the
    ** count (reused storage) goes. */
    rlsmem(list->names[list->count]);
    // With 3 entries and index 1, two pointers move from places 1 and 2 to 2 and 3. The strings
    // stay where they are, so the moved labels still match their names.
    memmove(&list->names[index + 1], &list->names[index], (size_t)(list->count - index) * sizeof(wchar16 *));
    memmove(&list->labels[index + 1], &list->labels[index], (size_t)(list->count - index) * sizeof(wchar16 *));
    // The move below overwrites this slot, so a record left there from earlier use has to go
    // first.
    if (list->records[list->count])
        pfa_dispose(&list->records[list->count]);
    memmove(&list->records[index + 1], &list->records[index], (size_t)(list->count - index) * sizeof(pfa_file *));
    list->names[index] = copy;
    list->labels[index] = copy;
    list->records[index] = nullptr;
    if (list->types) {
        memmove(&list->types[index + 1], &list->types[index], (size_t)(list->count - index) * sizeof(int32_t));
        list->types[index] = MENU_TYPE_NONE;
    }
    if (list->subclasses) {
        memmove(&list->subclasses[index + 1], &list->subclasses[index],
                (size_t)(list->count - index) * sizeof(int32_t));
        list->subclasses[index] = MENU_SUBCLASS_NONE;
    }
    return ++list->count;
}
QMO_C_CATCH(qmoNullConv)

int check_file_obj_class(pfa_file *record, const menu_subclass_filter *filter, int rows, int *subclass)
try {
    // The subclass is handed back even when the record is refused; it is MENU_SUBCLASS_NONE when
    // it can't be read.
    int value = MENU_SUBCLASS_NONE;
    bool known = pfa_get_file_subclass_quickly(record, &value) == 0;
    if (!known)
        value = MENU_SUBCLASS_NONE;
    if (subclass)
        *subclass = value;
    int type = pfa_get_obj_type(record);
    // The first row for the record's type decides, and later rows for the same type are not looked
    // at. A type without a row, or a null filter, is accepted.
    for (int i = 0; filter && i < rows; ++i) {
        if (filter[i].type != type)
            continue;
        // An unreadable subclass refuses the record only when a row exists for its type, whatever
        // that row's mode.
        if (!known) {
            dbg_info("check_file_obj_class", "couldn't get subclass");
            return 0;
        }
        // With subclass 5 in the row, KEEP accepts 5 and refuses 7, and DROP does the reverse. Any
        // other mode accepts the whole type.
        if (filter[i].mode == MENU_SUBCLASS_KEEP)
            return typeInList(filter[i], value) ? 1 : 0;
        if (filter[i].mode == MENU_SUBCLASS_DROP)
            return typeInList(filter[i], value) ? 0 : 1;
        return 1;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int set_scan_instances(int on)
try {
    // The old value is returned so that a caller can put it back after its own scan.
    int previous = scanInstancesFlag;
    scanInstancesFlag = on;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int scan_instances(void)
try {
    return scanInstancesFlag;
}
QMO_C_CATCH(qmoNullConv)

int debug_dump_menu_list(menu_list *list)
try {
    vyr_printf("debug_dump_menu_list   -- menu list output\n");
    if (!list)
        return 0;
    vyr_printf("Pfa list\n");
    for (int i = 0; i < list->count; ++i)
        if (list->records && list->records[i])
            pfa_debug_print(list->records[i], nullptr);
    vyr_printf("name list\n");
    for (int i = 0; i < list->count; ++i) {
        // Four bytes for each of 260 units plus the terminator, 1041 in all.
        char narrow[4 * NAME_SIZE + 1] = "";
        if (list->names && list->names[i])
            vyr_wstr_to_str_n(list->names[i], narrow, sizeof narrow);
        vyr_printf(" %d '%s' \n", i, narrow);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

void merge_name_lists(const char *location, int location_type, int *count, const wchar16 (*names)[MENU_INSTANCE_NAME],
                      int n, menu_list *list)
try {
    if (n <= 0 || !names || !list)
        return;
    // An empty list has nothing to merge with: the names go in as given, unsorted and without
    // records.
    if (list->count == 0) {
        dbg_err_crash("merge_name_lists", "not plausible");
        for (int i = 0; i < n; ++i)
            menu_list_insert_name(list, i, names[i]);
        if (count)
            *count += n;
        return;
    }
    // Positions are sorted instead of the names, so the caller's array stays untouched.
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return vyr_wstrcmp(names[a], names[b]) < 0; });
    /* The existing entries by name and extension. */
    struct Existing {
        int index;
        std::u16string key;
    };
    std::vector<Existing> existing;
    for (int i = 0; i < list->count; ++i) {
        // The key comes from the record, since the shown name may carry a version or have been
        // rewritten by a menu_name_fn. Entries without a usable record are sorted by their shown
        // name.
        std::u16string key;
        if (!list->records[i] || !fieldsOf(list->records[i], PFA_SEL_NAME | PFA_SEL_EXT, &key))
            key = list->names[i] ? list->names[i] : u"";
        existing.push_back({i, key});
    }
    std::stable_sort(existing.begin(), existing.end(),
                     [](const Existing &a, const Existing &b) { return a.key < b.key; });
    menu_list merged = {};
    // The size covers both sides, and the extra 1 leaves a slot for the terminator written later.
    int total = list->count + n;
    init_menu_list_clean(&merged, nullptr, list->title, &total, 1, 1);
    // Initialising added a blank to a title that already ended in one; copying the old title back
    // keeps it from growing with each merge.
    memcpy(merged.title, list->title, sizeof merged.title);
    size_t k = 0;
    int taken = 0;
    // A merge of two sorted sequences: the smaller head goes first until both are used up. On
    // equal names the existing entry comes before the new one, and both are kept.
    while (k < existing.size() || taken < n) {
        bool takeExisting =
            k < existing.size() && (taken >= n || vyr_wstrcmp(existing[k].key.c_str(), names[order[taken]]) <= 0);
        int at = merged.count;
        if (takeExisting) {
            int from = existing[k++].index;
            // A label that is not the name's own string is carried over as a pointer. Otherwise
            // null is passed, so that the new entry points at its own copy of the name; the old
            // string is released with the old list.
            bool special = list->labels[from] != list->names[from];
            menu_list_add_entry(&merged, list->names[from], special ? list->labels[from] : nullptr, list->records[from],
                                1);
            // The record now belongs to the merged list. Without this, freeing the old list would
            // dispose of it as well.
            list->records[from] = nullptr;
            if (list->types)
                merged.types[at] = list->types[from];
            if (list->subclasses)
                merged.subclasses[at] = list->subclasses[from];
            continue;
        }
        const wchar16 *name = names[order[taken++]];
        pfa_file *record = nullptr;
        if (pfa_alloc_vyr_file(&record) == 0) {
            char narrow[4 * NAME_SIZE + 1];
            if (vyr_wstr_to_str_buf(name, narrow, sizeof narrow) != 0 ||
                pfa_put_full_name_low(record, nullptr, narrow, 0) != 0 ||
                pfa_put_location_string(record, location ? location : "", location_type) != 0) {
                pfa_free_vyr_file(&record);
            }
        }
        menu_list_add_entry(&merged, name, nullptr, record, 1);
        /* An instance of a versioned generic takes the generic's version. */
        if (record) {
            const wchar16 *lt = vyr_wstrchr(name, u'<'), *gt = lt ? vyr_wstrchr(lt, u'>') : nullptr;
            if (lt && gt) {
                // For "ARM<BASE>.prt" this takes "BASE" and then adds ".prt", giving "BASE.prt",
                // the same name and extension form as the existing keys.
                std::u16string key(lt + 1, (size_t)(gt - lt - 1));
                key += gt + 1;
                for (const Existing &e : existing)
                    if (e.key == key && list->records && list->records[e.index] &&
                        list->records[e.index]->version > 0) {
                        pfa_put_version(record, list->records[e.index]->version);
                        break;
                    }
            }
        }
        // The first dot counts, and at least three characters must follow it: "A.prt" and
        // "A.prt.12" both give "prt". A shorter extension leaves the type at MENU_TYPE_NONE.
        if (const wchar16 *dot = vyr_wstrchr(name, u'.'); dot && vyr_wstrlen(dot + 1) >= 3) {
            char ext[4] = {(char)dot[1], (char)dot[2], (char)dot[3], 0};
            merged.types[at] = obj_type_from_ext(ext);
        }
    }
    /* The existing entries moved their records over; the rest goes. */
    free_menu_list(list);
    *list = merged;
    if (count)
        *count += n;
}
QMO_C_CATCH_VOID(qmoNullConv)

int scan_list_folder(const wchar16 *title, void * /*ignored*/, void * /*ignored2*/, const menu_list *source,
                     menu_list *list)
try {
    if (!list)
        return -1;
    // Without a source the list is still initialised, so the caller gets an empty list with a
    // title along with the -1.
    if (!source) {
        init_menu_list(list, nullptr, title, nullptr, 0, 0);
        return -1;
    }
    // One slot more than the entries, for the empty name that ends the list.
    int n = source->count + 1;
    const wchar16 *useTitle = source->title[0] ? source->title : title;
    int extra = 0;
    init_menu_list(list, nullptr, useTitle, &n, extra, 0);
    // Copied as it stands, because the title set by init_menu_list has one more blank at its end.
    if (source->title[0])
        memcpy(list->title, source->title, sizeof list->title);
    // Set after the initialisation, which zeroes it.
    list->columns = source->columns;
    bool details = source->details && source->count > 0;
    if (details) {
        dbg_err_crash("scan_list_folder", "details actually used?");
        sized(&list->details, source->count);
        sized(&list->detail_rows, source->count);
        // The rows point into this list's own copy of the details and not into the source's.
        for (int i = 0; i < source->count; ++i) {
            memcpy(list->details[i], source->details[i], sizeof(menu_detail));
            list->detail_rows[i] = list->details[i];
        }
    }
    for (int i = 0; i < source->count; ++i) {
        const wchar16 *name = source->names ? source->names[i] : nullptr;
        // An empty name ends the source even when its count says more, which matches the mark
        // menu_list_terminate writes.
        if (!name || !name[0])
            break;
        if (!room(list, list->count))
            break;
        wstr_slot_copy_max(&list->names[list->count], name, COPY_CUT);
        list->labels[list->count] = list->names[list->count];
        ++list->count;
    }
    if (!details && room(list, list->count)) {
        wstr_slot_set(&list->names[list->count], u"");
        list->labels[list->count] = nullptr;
    }
    return list->count;
}
QMO_C_CATCH(qmoNullConv)

int scan_cdir_folder_low(pfa_file *dir, pfa_file *root, int here, int up, const menu_subclass_filter *filter, int rows,
                         menu_list *list, menu_name_fn name_fn, void * /*ignored*/, const wchar16 *pattern,
                         int versions, const char **subset, int options)
try {
    if (!list || !pfaValid(dir))
        return 0;
    // A scan for directories alone shows plain names, so versions mode is switched off.
    if (versions && (options & OPT_DIRS) && !(options & OPT_FILES)) {
        dbg_info("scan_cdir_folder_low", "directories don't have versions");
        versions = 0;
    }
    const int nameMode = versions ? 3 : 1;
    pfa_name_patterns patterns = {};
    /* One entry per file either way: the newest version, shown with its
    ** number only in versions mode. */
    pfa_name_patterns_build(pattern, 1, 0, &patterns);
    // Instances are looked up only when files are scanned and set_scan_instances has not turned
    // them off.
    if ((options & OPT_FILES) && scan_instances())
        options |= OPT_INSTANCES;
    // The sort bit is cleared for an empty subset and for a subset over a PfaList location; a
    // subset of any kind sets the keep open bit below.
    if (subset && (!*subset || !**subset || dir->location == PfaList))
        options &= ~OPT_SORT;
    if (subset)
        options |= OPT_KEEP_OPEN;
    int found = 0;
    pfa_file **records = nullptr;
    // OPT_CALLER_OWNS makes the records this function's own, so each one has to end up in the list
    // or be disposed of in the loop below.
    int r = pfa_scandir(dir, options | OPT_CALLER_OWNS, &patterns, subset ? *subset : nullptr, &found, &records);
    pfa_name_patterns_free(&patterns);
    // A failed scan is not reported to the caller; the page then shows at most its special
    // entries.
    if (r != 0)
        found = 0;
    char title[NAME_SIZE] = "";
    pfa_get_file_name_mixed_case(dir, PFA_SEL_NAME | PFA_SEL_EXT, title, 0);
    // The three extra slots are for HERE, UP.. and the terminator: 10 files found give room for
    // 13.
    int expected = found + 3;
    init_menu_list(list, title, nullptr, &expected, 0, 1);

    // dir still belongs to the caller, so the list gets a copy of it (take 0). The parent record
    // below is made here and handed over (take 1).
    if (here && !(options & OPT_FILES))
        menu_list_add_special(list, u"HERE", menu_here_label(), dir, 0);
    // UP.. appears when asked for, or when a root is given and dir's location differs from it. At
    // the root itself it is left out, so a browser can't climb above it this way.
    if (up || (root && [&] {
            char a[NAME_SIZE] = "", b[NAME_SIZE] = "";
            int ta, tb;
            pfa_get_location_string(root, a, &ta);
            pfa_get_location_string(dir, b, &tb);
            return strcmp(a, b) != 0;
        }())) {
        pfa_file *parent = nullptr;
        if (pfa_alloc_vyr_file(&parent) == 0 && pfa_get_parent_dir(dir, parent) != 0)
            pfa_free_vyr_file(&parent);
        menu_list_add_special(list, u"UP..", menu_up_label(), parent, 1);
    }
    const int specials = list->count;

    for (int i = 0; i < found; ++i) {
        pfa_file *record = records[i];
        // The slot is cleared because the record is passed on from here: to the list, or to
        // pfa_dispose when it is skipped.
        records[i] = nullptr;
        std::u16string base, shown;
        if (!fieldsOf(record, PFA_SEL_NAME | PFA_SEL_EXT, &base) || base == u"trail.txt") {
            pfa_dispose(&record);
            continue;
        }
        if (!fieldsOf(record, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, &shown))
            shown = base;
        int at = list->count;
        // Directories bypass the subclass filter and name_fn.
        if (record->type == PFA_TYPE_DIR) {
            menu_list_add_special(list, shown.c_str(), nullptr, record, 1);
            continue;
        }
        int subclass = MENU_SUBCLASS_NONE;
        if (!check_file_obj_class(record, filter, rows, &subclass)) {
            pfa_dispose(&record);
            continue;
        }
        std::u16string entry = nameMode == 1 ? base : shown;
        // name_fn may rewrite the name in place and runs in versions mode only. It gets a buffer
        // of 260 units, so the name is cut to 259 and the terminator before it is copied in.
        if (nameMode != 1 && name_fn) {
            wchar16 buffer[NAME_SIZE];
            std::u16string cut = entry.substr(0, NAME_SIZE - 1);
            memcpy(buffer, cut.c_str(), (cut.size() + 1) * sizeof(wchar16));
            name_fn(record, buffer);
            entry = buffer;
        }
        // Stored before the add, which leaves a type other than 0 alone. The subclass has to wait
        // until after it, because the add resets that one.
        if (list->types && room(list, at))
            list->types[at] = record->type;
        menu_list_add_entry(list, entry.c_str(), nullptr, record, 1);
        if (list->subclasses && list->count > at)
            list->subclasses[at] = subclass;
    }
    xar_free(&records);

    if ((options & OPT_INSTANCES) && pfa_loc_uses_inst_index(dir) != 0) {
        static vyr_func_ptr search = vyr_call("search_for_instance_names");
        // The search is called only when it is bound; otherwise the page goes without instances.
        if (vyr_is_bound("search_for_instance_names")) {
            wchar16 full[NAME_SIZE];
            char narrow[NAME_SIZE];
            if (pfa_get_full_name(dir, narrow) == 0) {
                VyrWideArg wide(narrow);
                vyr_wstrcpy(full, wide.Text() ? wide.Text() : u"");
                wchar16(*instances)[MENU_INSTANCE_NAME] = nullptr;
                int count = 0;
                int got =
                    ((menu_instance_search_fn)search)(full, pattern, list->names, list->count, &instances, &count);
                if (got == 0 && count > 0) {
                    char loc[NAME_SIZE] = "";
                    int type = 0;
                    pfa_get_location_string(dir, loc, &type);
                    // merge_name_lists adds to a count of its caller's; this copy takes that sum,
                    // while list->count is kept up to date by the merge itself.
                    int held = list->count;
                    merge_name_lists(loc, type, &held, instances, count, list);
                } else if (got == 1) {
                    msg_display_by_id(MENU_MSG_INSTANCES);
                }
            }
        }
    }
    for (int i = specials; i < list->count; ++i)
        list->labels[i] = list->names[i];
    // Has to follow the merge, which builds a new list without an end mark.
    menu_list_terminate(list);
    if (get_run_mode() == MENU_DUMP_MODE)
        debug_dump_menu_list(list);
    return list->count;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

namespace {

int scanWrapped(menu_browser *browser, const menu_subclass_filter *filter, int rows, menu_list *list,
                menu_name_fn name_fn, const wchar16 *title, int versions, const char **subset, int selectDir, int other)
{
    if (!browser || !list)
        return 0;
    // The title has two uses: the exact text "Select Dir" picks the selectDir options, and the
    // same string goes on as the name pattern.
    bool selecting = title && vyr_wstrcmp(title, u"Select Dir") == 0;
    int options = selecting ? selectDir : other;
    if (browser->option)
        options |= OPT_BROWSER;
    // HERE is always asked for, but scan_cdir_folder_low leaves it out when files are among the
    // options.
    return scan_cdir_folder_low(browser->dir, browser->root, 1, browser->up, filter, rows, list, name_fn, nullptr,
                                title, versions, subset, options);
}

} // namespace

extern "C" {

int scan_cdir_folder(menu_browser *browser, const menu_subclass_filter *filter, int rows, void *, menu_list *list,
                     menu_name_fn name_fn, void *, const wchar16 *title, int versions, const char **subset)
try {
    // Under the title "Select Dir" only directories are scanned, otherwise files and directories;
    // both are sorted.
    return scanWrapped(browser, filter, rows, list, name_fn, title, versions, subset, OPT_DIRS | OPT_SORT,
                       OPT_FILES | OPT_DIRS | OPT_SORT);
}
QMO_C_CATCH(qmoNullConv)

int scan_cdir_files(menu_browser *browser, const menu_subclass_filter *filter, int rows, void *, menu_list *list,
                    menu_name_fn name_fn, void *, const wchar16 *title, int versions, const char **subset)
try {
    // Both option sets are the same, so "Select Dir" makes no difference to this scan.
    return scanWrapped(browser, filter, rows, list, name_fn, title, versions, subset, OPT_FILES | OPT_SORT,
                       OPT_FILES | OPT_SORT);
}
QMO_C_CATCH(qmoNullConv)

int scan_cdir_versions(menu_browser *browser, const menu_subclass_filter *filter, int rows, void *, menu_list *list,
                       menu_name_fn name_fn, void *, const wchar16 *title, int, const char **subset)
try {
    // Versions mode is always asked for, whatever the caller passes in the unnamed argument, and
    // the sort bit is not set. Under "Select Dir" only directories are scanned, and
    // scan_cdir_folder_low drops versions mode again.
    return scanWrapped(browser, filter, rows, list, name_fn, title, 1, subset, OPT_DIRS, OPT_FILES | OPT_DIRS);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
