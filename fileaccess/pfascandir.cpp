/*
 * Reads a directory into an array of records, filtered by kind, version and name pattern, and
 * optionally sorted or cut to newest versions; library and wildcard searches are handed to the
 * directory's location. A scan opens the directory, passes filterEntry to the location's read-next
 * method, and completes and appends the records that get through. A red-black tree built during
 * reading, or a key sort afterwards, gives the order and drops unwanted entries. Unless the caller
 * asks to own the result, it belongs to per-thread state: the thread's next such scan or its exit
 * frees it, so it must be used before then.
 */
#include "fileaccess/pfascandir.h"

#include <cstring>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrglob.h"
#include "coretools/vyrrbtree.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaverlist.h"
#include "fileaccess/pfaversion.h"

namespace {

enum { LIBRARY_NAME_SIZE = 32, WILDCARD_PATTERN_SIZE = 250, ARRAY_GROWTH = 16, TREE_CHUNK = 16 };
const char SEARCH_PREFIX[] = "search|";

/* ---- the calling thread's last result ---- */

struct ScanState {
    pfa_file **array; /* xar of records */
    int count;
};

thrLocalObject *stateCell = nullptr;

// Frees the records but not the array, which scan then shrinks to 0 and releaseState frees. On a
// thread's first scan it is called with a null array.
void releaseRecords(pfa_file **array)
{
    for (int i = 0, n = xar_count(&array); i < n; ++i) {
        if (get_run_mode() == PFA_TRACE_MODE) {
            trace_printf("Freeing pfa at: %x\n", (unsigned)(uintptr_t)array[i]);
            pfa_mem_debug(array[i], 0);
        }
        pfa_free_vyr_file(&array[i]);
    }
}

void releaseState(void *data)
{
    ScanState *s = (ScanState *)data;
    releaseRecords(s->array);
    xar_free(&s->array);
    rlsmem(s);
    // The cell is cleared only while it still holds this state, so later code on the thread does
    // not pick up freed memory.
    thrLocalObject *cell = __atomic_load_n(&stateCell, __ATOMIC_ACQUIRE);
    if (cell && cell->Get() == data)
        cell->Set(nullptr);
}

/* Threads the thread library did not start have no on-exit list: their
** state goes with the thread's C++ thread-local objects. */
struct ForeignThreadState {
    ScanState *state = nullptr;
    ~ForeignThreadState()
    {
        if (state)
            releaseState(state);
    }
};
thread_local ForeignThreadState foreignState;

// Finds the calling thread's state or makes an empty one; null when the cell or the memory cannot
// be had.
ScanState *threadState()
{
    thrLocalObject *c = __atomic_load_n(&stateCell, __ATOMIC_ACQUIRE);
    if (!c && !(c = lazy_local_object(&stateCell)))
        return nullptr;
    ScanState *s = (ScanState *)c->Get();
    if (s)
        return s;
    if (!(s = (ScanState *)getmem_null(sizeof(ScanState))))
        return nullptr;
    s->array = nullptr;
    s->count = 0;
    c->Set(s);
    // The state gets exactly one owner: the on-exit list, or the thread-local object when the list
    // refuses it. With both, it would be freed twice.
    if (!thrThread_AddOnExit(releaseState, s))
        foreignState.state = s;
    return s;
}

/* ---- the filter ---- */

struct Filter {
    pfa_name_patterns *list;
    // The record the current read fills; scan sets it before each read.
    pfa_file *entry;
    int flags;
    int caseSensitive;
    // Set for each name shown to filterEntry. scan reads it after the call, for records whose own
    // type does not yet say directory.
    int lastIsDir;
};

// Tries each pattern on the name as it stands, then on a lower-cased copy made once at first need.
// Only the name is folded; the pattern is used as written.
bool patternsMatch(const pfa_name_patterns *list, pfa_file *entry, bool caseBlind)
{
    char name[PFA_NAME_SIZE], lower[PFA_NAME_SIZE * 2];
    if (pfa_get_file_name(entry, PFA_SEL_NAME | PFA_SEL_EXT, name) != 0)
        return false;
    bool untyped = entry->type == PFA_TYPE_UNTYPED;
    bool folded = false;
    for (int i = 0; i < list->count; ++i) {
        // A pattern that names a known type's extension cannot select a record without a type.
        if (untyped && list->typed[i])
            continue;
        if (vyr_glob_match(list->patterns[i], name, 0))
            return true;
        // In a case-sensitive directory the folded name is not tried for a known type that does
        // not keep case. Untyped records, unknown types and types that keep case still get the
        // second try.
        if (!caseBlind && !untyped && obj_type_is_known(entry->type) && !obj_type_keeps_case(entry->type))
            continue;
        if (!folded) {
            vyr_str_tolower(name, lower);
            folded = true;
        }
        if (vyr_glob_match(list->patterns[i], lower, 0))
            return true;
    }
    return false;
}

/* Non-zero skips the entry. */
int filterEntry(pfa_file *, const char *name, int isDir, void *data)
{
    Filter *f = (Filter *)data;
    f->lastIsDir = isDir;
    // Directories are decided by the flag alone; patterns and versions do not apply to them.
    if (isDir)
        return (f->flags & PFA_SCAN_DIRS) ? 0 : 1;
    if (!(f->flags & PFA_SCAN_FILES))
        return 1;
    pfa_name_patterns *list = f->list;
    if (!list)
        return 0;
    // The name is parsed into the record first, because the version and pattern tests below read
    // the record and not the raw name.
    if (pfa_parse_dir_entry(f->entry, 0, name, 0, f->caseSensitive) != 0)
        return 1;
    // When newest versions are wanted every version passes here, and the tree in scan does the
    // choosing. Otherwise the version must equal the list's exactly.
    if (!list->newest && f->entry->version != list->version)
        return 1;
    if (list->count == 0)
        return 0;
    return patternsMatch(list, f->entry, !f->caseSensitive) ? 0 : 1;
}

/* An entry's record made whole: instance marking, the directory's location
** for a relative name, the found flag. */
void completeEntry(pfa_file *dir, pfa_file *entry, int isDir, bool instances)
{
    if (instances && !isDir) {
        char ext[PFA_NAME_SIZE], base[PFA_NAME_SIZE], generic[PFA_NAME_SIZE], instance[PFA_NAME_SIZE];
        int type;
        // An instance needs an extension whose type allows instances and a base name that splits
        // with a non-empty instance part; otherwise the record stays as parsed.
        if (pfa_get_ext(entry, ext) == 0 && (type = obj_type_from_ext(ext)) >= 0 && obj_type_allows_instances(type) &&
            pfa_get_base_name(entry, base) == 0 && split_inst_name(base, generic, instance) == 0 && instance[0]) {
            entry->flags |= PFA_FL_INSTANCE;
            entry->type = type;
        }
    }
    /* A location may name a directory entry as a leaf: it becomes a
    ** directory record. */
    if (isDir && entry->type != PFA_TYPE_DIR)
        pfa_put_obj_type(entry, PFA_TYPE_DIR);
    if (!pfa_is_absolute(entry)) {
        for (int field : {PFA_FIELD_LOC1, PFA_FIELD_LOC2, PFA_FIELD_LOC3})
            pfa_copy_field(dir, entry, field);
        entry->location = dir->location;
        // The type is settled again now that the location is filled in. The earlier type is passed
        // as an argument because the field itself is reset first.
        int earlier = entry->type;
        entry->type = PFA_TYPE_UNDETERMINED;
        pfa_finish_type(entry, isDir, earlier);
    }
    entry->flags |= PFA_FL_VERSION_FOUND;
}

void printList(pfa_file **array, int count)
{
    trace_printf("\nA list of %d entries from pfa_scandir():\n", count);
    trace_printf("----------------------------------------\n");
    for (int i = 0; i < count; ++i)
        pfa_debug_print(array[i], nullptr);
}

pfa_file *newEntry()
{
    pfa_file *entry = nullptr;
    if (pfa_alloc_vyr_file(&entry) != 0)
        return nullptr;
    if (get_run_mode() == PFA_TRACE_MODE) {
        trace_printf("Created new pfa at: %x\n", (unsigned)(uintptr_t)entry);
        pfa_mem_debug(entry, 1);
    }
    return entry;
}

int scan(pfa_file *dir, int flags, pfa_name_patterns *list, const char *subset, int *count, pfa_file ***out)
{
    *count = 0;
    *out = nullptr;
    flags |= PFA_SCAN_DIR_FLAG | PFA_SCAN_PARSE;
    // Records are not marked as instances where the location uses an instance index.
    if ((flags & PFA_SCAN_INSTANCES) && pfa_loc_uses_inst_index(dir) != 0)
        flags &= ~PFA_SCAN_INSTANCES;
    int caseSensitive = pfa_loc_case_sensitive(dir);
    if (!caseSensitive)
        flags |= PFA_SCAN_CASE_BLIND;
    bool newest = list && list->newest;
    if (newest)
        flags |= PFA_SCAN_NEWEST;
    if (pfa_open_dir_subset(dir, subset, nullptr, flags) != 0)
        return PFA_E_CANT_OPEN;

    ScanState *state = nullptr;
    pfa_file **array;
    if (flags & PFA_SCAN_CALLER_OWNS) {
        array = (pfa_file **)xar_alloc(0, sizeof(pfa_file *), ARRAY_GROWTH);
    } else {
        if (!(state = threadState())) {
            if (!(flags & PFA_SCAN_KEEP_OPEN))
                pfa_close(dir);
            return PFA_E_OUT_OF_MEMORY;
        }
        // Records from this thread's previous scan die here, so pointers into that result must not
        // be used any more. A directory that could not be opened has returned before this point
        // and leaves the previous result intact.
        releaseRecords(state->array);
        xar_resize(&state->array, 0);
        state->count = 0;
        if (!state->array)
            state->array = (pfa_file **)xar_alloc(0, sizeof(pfa_file *), ARRAY_GROWTH);
        array = state->array;
    }

    /* A sort alone, where names never fold, sorts keys once the list is
    ** read: the tree's order without its walks over scattered records. */
    bool keySort = (flags & PFA_SCAN_SORT) && !(flags & PFA_SCAN_NEWEST) &&
                   (dir->location == PfaStdFilesystem || dir->location == PfaUNC);
    btree *tree = nullptr;
    btree_cmp_fn compare = pfautl_comp_all_versions;
    // A newest-version scan needs the tree even without sorting, since insertion is what turns
    // entries away. The string-version order applies only to a plain sort, and the merging compare
    // only when the list itself asks for newest; a newest flag from the caller alone keeps the
    // default compare.
    if ((flags & (PFA_SCAN_SORT | PFA_SCAN_NEWEST)) && !keySort) {
        tree = rb_tree_create(TREE_CHUNK);
        if ((flags & PFA_SCAN_SORT) && (flags & PFA_SCAN_STRING_VERSIONS) && !(flags & PFA_SCAN_NEWEST))
            compare = pfautl_comp_string_versions;
        else if (newest)
            compare = pfa_merge_newest;
    }

    Filter filter{list, nullptr, flags, caseSensitive, 0};
    pfa_file *entry = newEntry();
    int n = 0;
    while (entry) {
        filter.entry = entry;
        if (pfaloc_call_FLPPPI(dir, PFAM_PfaDirReadNext, entry, (void *)filterEntry, &filter, flags) != 0)
            break;
        // A directory is completed before the tree compares it. A file is completed only after the
        // tree has kept it, which spares that work for entries turned away.
        int isDir = entry->type == PFA_TYPE_DIR || filter.lastIsDir;
        if (isDir)
            completeEntry(dir, entry, 1, false);
        if (tree && !rb_insert(tree, entry, compare)) {
            // The refused record is reset and used for the next read, so no new one is allocated
            // and nothing is appended.
            pfa_recycle_vyr_file(&entry);
            continue;
        }
        if (!isDir)
            completeEntry(dir, entry, 0, flags & PFA_SCAN_INSTANCES);
        xar_append(&array, 1, &entry);
        ++n;
        entry = newEntry();
    }
    // The record left over from the last read was never appended, so it is still owned here.
    pfa_free_vyr_file(&entry);
    if (!(flags & PFA_SCAN_KEEP_OPEN))
        pfa_close(dir);

    int status = PFA_E_NO_ERROR;
    if (keySort) {
        // The sort moves the records to keep to the front and returns their number. With 10 read
        // and 8 kept, entries 8 and 9 are freed and the array is cut to 8.
        int kept = pfaSortVersionsKeepFirst(array, n);
        for (int i = kept; i < n; ++i)
            pfa_free_vyr_file(&array[i]);
        xar_resize(&array, kept);
        n = kept;
    } else if (flags & PFA_SCAN_SORT) {
        // The array already holds the same records in reading order; the walk rewrites it in tree
        // order. Each appended record was also inserted, so a walk that yields fewer than n means
        // the two disagree. A newest scan without the sort flag skips this and keeps the reading
        // order.
        btree_walk walk{tree, nullptr, 0};
        int i = 0;
        for (btree_node *node; i < n && (node = walk.current = next_btree_node(&walk)); ++i)
            array[i] = (pfa_file *)node->data;
        if (i < n) {
            dbg_err_crash("pfa_scandir", "error in red black tree");
            status = PFA_E_ERROR;
        }
    }
    // Appending may have moved the array, so the state takes the current pointer back. With no
    // state the caller owns both the array and its records.
    if (state) {
        state->array = array;
        state->count = n;
    }
    if (status != PFA_E_NO_ERROR) {
        rb_tree_free(&tree);
        return status;
    }
    if (flags & PFA_SCAN_PRINT)
        printList(array, n);
    rb_tree_free(&tree);
    *count = n;
    *out = array;
    return PFA_E_NO_ERROR;
}

// Tells whether the text after the first dot, less one trailing star, is a known type's extension:
// "*.prt*" is looked up as "prt". Without a dot the answer is 0, and the results -1 and -2 both
// count as no type.
int typedFlag(const char *pattern)
{
    const char *dot = strchr(pattern, '.');
    if (!dot)
        return 0;
    char ext[PFA_NAME_SIZE];
    size_t n = strlen(dot + 1);
    if (n >= sizeof ext)
        return 0;
    memcpy(ext, dot + 1, n + 1);
    if (n && ext[n - 1] == '*')
        ext[n - 1] = '\0';
    int type = obj_type_from_ext(ext);
    return type != -2 && type != -1 ? 1 : 0;
}

// Null, empty text, a lone "*" and exactly "Select Dir" all mean no pattern. Both strings must end
// together, so "Select Dir2" is an ordinary pattern.
bool noFiltering(const wchar16 *text)
{
    static const wchar16 selectDir[] = u"Select Dir";
    if (!text || !text[0] || (text[0] == '*' && !text[1]))
        return true;
    const wchar16 *a = text, *b = selectDir;
    while (*a && *a == *b)
        ++a, ++b;
    return !*a && !*b;
}

bool isDirRecord(pfa_file *f) { return pfaValid(f) && f->type == PFA_TYPE_DIR; }

} // namespace

extern "C" {

int pfa_scandir(pfa_file *dir, int flags, pfa_name_patterns *list, const char *subset, int *count, pfa_file ***array)
try {
    if (!count || !array)
        return PFA_E_INVALID_INPUT;
    return scan(dir, flags, list, subset, count, array);
}
QMO_C_CATCH(pfaConv)

int pfa_scandir_simple(pfa_file *dir, int flags, pfa_name_patterns *list, int *count, pfa_file ***array)
try {
    return pfa_scandir(dir, flags, list, nullptr, count, array);
}
QMO_C_CATCH(pfaConv)

int pfa_scandir_patterns(pfa_file *dir, int flags, const wchar16 *text, int *count, pfa_file ***array, int newest)
try {
    pfa_name_patterns list;
    // The list gets version 0, so with newest 0 the filter keeps only files whose parsed version
    // is 0.
    pfa_name_patterns_build(text, newest, 0, &list);
    int r = pfa_scandir(dir, flags, &list, nullptr, count, array);
    pfa_name_patterns_free(&list);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_name_patterns_build(const wchar16 *text, int newest, int version, pfa_name_patterns *list)
try {
    if (!list)
        return PFA_E_INVALID_INPUT;
    *list = pfa_name_patterns{nullptr, nullptr, 0, newest, version};
    // The list stays valid with a count of 0, which filterEntry takes as a test of version only.
    if (noFiltering(text))
        return PFA_E_NO_ERROR;
    size_t units = 0;
    while (text[units])
        ++units;
    // Leaves three bytes for each 16-bit unit and one for the NUL, so 10 units get 31 bytes.
    std::vector<char> narrow(units * 3 + 1);
    if (vyr_wstr_to_str_buf(text, narrow.data(), (int)narrow.size()) != 0)
        return PFA_E_NO_ERROR;
    // Splits at commas and drops empty pieces: "*.prt,,*.asm" gives two patterns. Blanks around a
    // piece are not trimmed and become part of the pattern.
    for (char *piece = narrow.data(); *piece;) {
        char *comma = strchr(piece, ',');
        char *end = comma ? comma : piece + strlen(piece);
        if (end > piece) {
            size_t n = (size_t)(end - piece);
            char *copy = (char *)getmem(n + 1);
            memcpy(copy, piece, n);
            copy[n] = '\0';
            int typed = typedFlag(copy);
            // Both arrays grow together, so typed[i] describes patterns[i] and count fits both.
            xar_alloc_or_append(&list->patterns, 1, sizeof(char *), 4, &copy);
            xar_alloc_or_append(&list->typed, 1, sizeof(int), 4, &typed);
            ++list->count;
        }
        piece = comma ? comma + 1 : end;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_name_patterns_free(pfa_name_patterns *list)
try {
    if (!list)
        return PFA_E_NO_ERROR;
    // The list owns copies of the pattern strings, so they are freed before the array that holds
    // their pointers.
    for (int i = 0; i < xar_count(&list->patterns); ++i)
        rlsmem(list->patterns[i]);
    xar_free(&list->patterns);
    xar_free(&list->typed);
    list->count = 0;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_library_search_low(pfa_file *dir, int count, char **names, char **libraries, int *results)
try {
    if (!isDirRecord(dir) || count <= 0) {
        dbg_err_crash("pfa_library_search_low", "invalid input");
        return PFA_E_INVALID_INPUT;
    }
    return pfaloc_call_FIPPP(dir, PFAM_PfaLibrarySearch, count, names, libraries, results);
}
QMO_C_CATCH(pfaConv)

int pfa_library_search(pfa_file *dir, pfa_file *record, const wchar16 *library)
try {
    if (!isDirRecord(dir) || !pfaValid(record)) {
        dbg_err_crash("pfa_library_search", "invalid input");
        return PFA_E_INVALID_INPUT;
    }
    char name[PFA_NAME_SIZE], lib[LIBRARY_NAME_SIZE] = "";
    if (int r = pfa_get_full_name(record, name))
        return r;
    if (library)
        vyr_wstr_to_str_n(library, lib, LIBRARY_NAME_SIZE);
    // The single search is passed as arrays of one element to the call that takes many.
    char *names[1] = {name};
    char *libraries[1] = {lib};
    // Starting at -1 keeps a location that reports nothing for this name from looking like a hit,
    // which is 0. Only a hit changes the record.
    int result = -1;
    if (int r = pfa_library_search_low(dir, 1, names, libraries, &result))
        return r;
    if (result == 0)
        pfa_put_full_name_in_dir(record, dir, name);
    return result;
}
QMO_C_CATCH(pfaConv)

int pfa_wildcard_search(pfa_file *dir, const char *pattern, void **out)
try {
    if (!isDirRecord(dir) || !pattern || !out) {
        dbg_err_crash("pfa_wildcard_search", "invalid input");
        return PFA_E_INVALID_INPUT;
    }
    *out = nullptr;
    // Whatever failure the location reports, the caller sees not found.
    return pfaloc_call_FPP(dir, PFAM_PfaWildcardSearch, (void *)pattern, out) != 0 ? PFA_E_NOT_FOUND : 0;
}
QMO_C_CATCH(pfaConv)

int pfa_make_wildcard_dir(pfa_file *dir, const wchar16 *pattern, void *result, pfa_file **out)
try {
    if (!isDirRecord(dir) || !pattern || !out) {
        dbg_err_crash("pfa_make_wildcard_dir", "invalid input");
        return PFA_E_INVALID_INPUT;
    }
    // The search step is added to a copy, so the caller's directory record keeps its path.
    pfa_file *copy = pfa_duplicate(dir);
    if (!copy)
        return PFA_E_NO_SPACE;
    char narrow[WILDCARD_PATTERN_SIZE];
    vyr_wstr_to_str_n(pattern, narrow, WILDCARD_PATTERN_SIZE);
    // The prefix size counts its NUL: 8 + 250 gives 258 bytes, enough for 7 prefix characters, a
    // pattern of up to 249 and the terminator.
    char step[sizeof SEARCH_PREFIX + WILDCARD_PATTERN_SIZE];
    strcpy(step, SEARCH_PREFIX);
    strcat(step, narrow);
    int r = pfa_put_dir_path(copy, copy, step);
    if (r == 0) {
        // The search result rides in the copy's open stream, so the record already counts as open
        // when it is handed out.
        void **handle = pfa_attach_open_stream(copy);
        if (handle) {
            *handle = result;
        } else {
            dbg_err_crash("pfa_make_wildcard_dir", "can't allocate stream");
            r = PFA_E_ERROR;
        }
    }
    // Both failures end here: the copy is freed and *out is left as the caller had it.
    if (r != 0) {
        pfa_free_vyr_file(&copy);
        return PFA_E_ERROR;
    }
    *out = copy;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_is_wildcard_dir(pfa_file *record)
try {
    if (!isDirRecord(record))
        return 0;
    char last[PFA_NAME_SIZE];
    if (pfa_get_field_last_component(record, PFA_FIELD_LOC3, '/', last) != 0)
        return 0;
    // The prefix is compared without its NUL, 7 characters, so whatever pattern follows is
    // accepted: "search|*.prt" gives 1.
    return strncmp(last, SEARCH_PREFIX, sizeof SEARCH_PREFIX - 1) == 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
