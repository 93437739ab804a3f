/*
 * Fills and reads the directory lists held by path-list variables, and supplies the scratch arrays
 * that keep one walk from visiting a directory twice. Text from a search-path file goes line by
 * line through readLine, lineDirs and addPaths into the list of "VYR_DEF_SEARCH"; host options go
 * to path_list_add directly. The query functions copy entries into one process-wide Held object
 * and return pointers into it, so an array or string they return lasts only until the same
 * function is called again. A walk takes a scratch array with init_or_clear_path_match_info, asks
 * add_check_path_match about each directory, then gives the array back.
 */
#include "fileaccess/pfasearchpath.h"

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfasearchtext.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/searchcomp.h"
#include "fileaccess/searchswitch.h"

namespace {

using namespace searchtext;

enum {
    E_ABSENT = 4,
    E_NOT_LIST = 92,
    E_FULL = 78,
    E_CANT_READ = 100,
    SEARCH_PATH_SWITCH = 8,
    SCRATCH_GROWTH = 10,
    SCRATCH_POOL = 4,
    DUPLICATE_TRACE_MODE = 19582,
    // Size of one read, not a limit on line length: readLine joins as many chunks as a line needs.
    LINE_CHUNK = 1024,
};

const char16_t DEF_SEARCH[] = u"VYR_DEF_SEARCH";

/* Process-wide results, kept reachable for the life of the process. */
struct Held {
    std::vector<U16> loadedFiles;
    std::vector<U16> fileCopies, validCopies, expanded;
    std::vector<wchar16 *> filePtrs, validPtrs, expandedPtrs;
    U16 defString;
    // Slots 0 to pooled - 1 hold emptied arrays ready for reuse; the slots above are stale and
    // must not be read.
    path_match *pool[SCRATCH_POOL] = {};
    int pooled = 0;
    bool poolFullNoted = false;
    bool retryInvalid = false;
};

Held &held()
{
    // Allocated once and never deleted, so pointers handed out earlier stay usable even while
    // static objects are destroyed at exit.
    static Held *h = new Held;
    return *h;
}

/* Null-terminated pointers to the texts, or null when there are none. */
wchar16 **pointers(std::vector<U16> &texts, std::vector<wchar16 *> &ptrs)
{
    // The pointers lead into the strings themselves, so texts must be complete before this call:
    // adding to it later can move the strings and leave the array dangling.
    ptrs.clear();
    for (U16 &t : texts)
        ptrs.push_back(t.data());
    if (ptrs.empty())
        return nullptr;
    ptrs.push_back(nullptr);
    return ptrs.data();
}

// Looks the variable up on each call, and tests for absence, then kind, then a missing list, so
// the first failing test decides the code. With literal set, path_list_add takes the text as it
// stands, without expansion.
int addPaths(const wchar16 *name, const wchar16 *text, int split, bool literal)
{
    search_component *c = search_component_find(name, 0);
    if (!c)
        return E_ABSENT;
    if (c->kind != SC_PATH_LIST)
        return E_NOT_LIST;
    if (!c->list)
        return 0;
    return path_list_add(text, (path_list *)c->list, split, 0, literal ? 1 : 0);
}

// Returns a list exactly when *status is 0. The kind is tested before the list, so a variable of
// another kind gives -3 even when its list is null.
path_list *listOf(const wchar16 *name, int *status)
{
    search_component *c = search_component_find(name, 0);
    *status = !c ? -4 : c->kind != SC_PATH_LIST ? -3 : !c->list ? -2 : 0;
    return *status == 0 ? (path_list *)c->list : nullptr;
}

/* The record of a search-path file: a directory means its "search.vyr". */
pfa_file *searchFileRecord(const wchar16 *file)
{
    pfa_file *record = pfa_from_wname(file);
    if (record && pfa_is_dir(record)) {
        pfa_file *inside = nullptr;
        // The steps stop at the first failure. On success the directory record is freed and the
        // caller owns the new one; on failure both are freed, and the return below passes on what
        // pfa_free_vyr_file left in record.
        if (pfa_alloc_vyr_file(&inside) == 0 && pfa_set_dir(record, inside) == 0 &&
            pfa_put_name(inside, "search") == 0 && pfa_put_ext(inside, "vyr") == 0) {
            pfa_free_vyr_file(&record);
            return inside;
        }
        pfa_free_vyr_file(&inside);
        pfa_free_vyr_file(&record);
    }
    return record;
}

/* One whole line without its line end; false at the end of the file. */
bool readLine(pfa_file *file, std::string &line)
{
    line.clear();
    char chunk[LINE_CHUNK];
    for (;;) {
        int got = 0;
        pfa_fgets(file, sizeof chunk, &got, chunk);
        // End of file: text already gathered still counts as a line, so a last line without '\n'
        // is not lost. An empty line in the middle returns true with line empty, which lets the
        // caller tell it from the end.
        if (got <= 0)
            return !line.empty();
        line.append(chunk, got);
        if (line.back() == '\n') {
            line.pop_back();
            return true;
        }
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

/* The directories of one line: after the keyword and its blanks when the
** line starts with it, else the whole line. */
std::string lineDirs(const std::string &line)
{
    static const char keyword[] = "search_path";
    size_t n = sizeof keyword - 1;
    // The size test makes line[n] a valid read, and the blank after the keyword is required:
    // "SEARCH_PATH  /a /b" yields "/a /b", while "search_paths/a" is kept whole as a directory.
    if (line.size() > n && strncasecmp(line.c_str(), keyword, n) == 0 && isBlank(line[n])) {
        size_t at = n;
        while (at < line.size() && isBlank(line[at]))
            at++;
        return line.substr(at);
    }
    return line;
}

void duplicateTrace(const char *format, const wchar16 *dir, int kind)
{
    if (run_mode_is_active(DUPLICATE_TRACE_MODE))
        dbg_info("add_check_path_match", format, dir, kind);
}

} // namespace

extern "C" {

int search_component_add_paths(const wchar16 *name, const wchar16 *text, int split)
try {
    return addPaths(name, text, split, false);
}
QMO_C_CATCH(qmoNullConv)

int search_component_add_paths_narrow(const char *name, const wchar16 *text, int split)
try {
    if (!name)
        return E_NOT_LIST;
    U16 wide = widen(name);
    return addPaths(wide.c_str(), text, split, false);
}
QMO_C_CATCH(qmoNullConv)

int read_search_path_file(const wchar16 *name)
try {
    pfa_file *file = name ? searchFileRecord(name) : nullptr;
    if (!file || pfa_fopen(file, 1, "r") != 0) {
        pfa_free_vyr_file(&file);
        return E_CANT_READ;
    }
    int result = 0;
    std::string line;
    while (readLine(file, line)) {
        // Only the first character marks a comment, so a '!' after leading blanks is taken as
        // directory text.
        if (line.empty() || line[0] == '!')
            continue;
        U16 dirs = widen(lineDirs(line).c_str());
        /* File content: taken literally, never expanded. */
        result = addPaths(DEF_SEARCH, dirs.c_str(), 1, true);
        // A full list ends the reading, which also makes E_FULL the value returned; any other code
        // is overwritten by the next line's result.
        if (result == E_FULL)
            break;
    }
    pfa_close(file);
    pfa_free_vyr_file(&file);
    return result;
}
QMO_C_CATCH(qmoNullConv)

int load_search_path_file(void *, const wchar16 *name)
try {
    // Recorded before the file is read, so search_path_files_list also names files that could not
    // be opened.
    if (name)
        held().loadedFiles.push_back(name);
    search_switch_set(SEARCH_PATH_SWITCH, 1);
    int result = read_search_path_file(name);
    if (result == E_FULL)
        trace_printf("WARNING: Too many search paths.\n         Some paths from %ws were ignored.\n", name);
    else if (result != 0)
        trace_printf("WARNING: Invalid search path file.\n");
    // Failures are reported by the warnings only; the caller gets 0 in every case above.
    return 0;
}
QMO_C_CATCH(qmoNullConv)

wchar16 **search_path_files_list(void)
try {
    Held &h = held();
    // The caller gets a copy, so loading another file later does not move the strings behind the
    // returned array.
    h.fileCopies = h.loadedFiles;
    return pointers(h.fileCopies, h.filePtrs);
}
QMO_C_CATCH(qmoNullConv)

int add_search_path_option(void *, const wchar16 *text)
try {
    search_component *c = search_component_find(DEF_SEARCH, 0);
    if (!c)
        return E_ABSENT;
    if (c->kind != SC_PATH_LIST)
        return E_NOT_LIST;
    search_switch_set(SEARCH_PATH_SWITCH, 1);
    if (!c->list)
        return 0;
    // Unlike addPaths, this passes 1 as the fourth argument, so invalid directories are stored as
    // well; the final 0 leaves expansion on.
    if (path_list_add(text, (path_list *)c->list, 1, 1, 0) == E_FULL)
        trace_printf("WARNING: Too many search paths.\n         Option search_path %ws ignored.\n", text);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int search_component_paths(const wchar16 *name, path_list_entry **entries)
try {
    int status = 0;
    path_list *list = listOf(name, &status);
    if (!list)
        return status;
    // Hands out the list's own entries, not a copy, so changing the list affects what the caller
    // sees.
    if (entries)
        *entries = list->entries;
    // Negative results are reserved for the status codes, so a negative count is reported as 0.
    return list->count < 0 ? 0 : list->count;
}
QMO_C_CATCH(qmoNullConv)

int search_component_paths_narrow(const char *name, path_list_entry **entries)
try {
    if (!name || !entries)
        return -5;
    U16 wide = widen(name);
    return search_component_paths(wide.c_str(), entries);
}
QMO_C_CATCH(qmoNullConv)

int search_component_has_path(const wchar16 *name, const wchar16 *dir)
try {
    int status = 0;
    path_list *list = name && dir ? listOf(name, &status) : nullptr;
    if (!list)
        return 0;
    // The directory is made absolute first because the comparison below is an exact text match; a
    // relative name would otherwise miss its entry.
    pfa_file *record = pfa_from_dir_wname(dir);
    wchar16 full[PFA_NAME_SIZE];
    bool ok = record && pfa_make_absolute(record) == 0 && pfa_get_full_wname(record, full) == 0;
    pfa_free_vyr_file(&record);
    if (!ok)
        return 0;
    for (int i = 0; i < list->count; i++)
        if (U16(list->entries[i].text) == full)
            return 1;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int search_component_has_path_narrow(const char *name, const char *dir)
try {
    if (!name || !dir)
        return 0;
    U16 n = widen(name), d = widen(dir);
    return search_component_has_path(n.c_str(), d.c_str());
}
QMO_C_CATCH(qmoNullConv)

int search_component_set_list(const char *name, path_list *list)
try {
    U16 wide = widen(name);
    search_component *c = name ? search_component_find(wide.c_str(), 0) : nullptr;
    if (!c || c->kind != SC_PATH_LIST)
        return 0;
    // Only the pointer is replaced: the previous list is not freed here, and the new one must live
    // as long as the variable refers to it.
    c->list = list;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int search_component_clear_list(const char *name)
try {
    U16 wide = widen(name);
    search_component *c = name ? search_component_find(wide.c_str(), 0) : nullptr;
    if (!c || c->kind != SC_PATH_LIST)
        return 0;
    path_list_clear((path_list *)c->list);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *def_search_string(void)
try {
    Held &h = held();
    h.defString.clear();
    int status = 0;
    path_list *list = listOf(DEF_SEARCH, &status);
    // Entries "/a" and "/b" give "/a /b ", with the trailing blank kept.
    for (int i = 0; list && i < list->count; i++)
        h.defString.append(list->entries[i].text).push_back(u' ');
    return h.defString.empty() ? nullptr : h.defString.c_str();
}
QMO_C_CATCH(qmoNullConv)

wchar16 **def_search_valid_paths(void)
try {
    Held &h = held();
    h.validCopies.clear();
    int status = 0;
    path_list *list = listOf(DEF_SEARCH, &status);
    // records runs parallel to entries; a null record marks an entry that is not valid, and it is
    // left out.
    for (int i = 0; list && i < list->count; i++)
        if (list->records[i])
            h.validCopies.emplace_back(list->entries[i].text);
    return pointers(h.validCopies, h.validPtrs);
}
QMO_C_CATCH(qmoNullConv)

int path_list_retry_invalid(void)
try {
    // One-way: no function sets the flag back, so it holds for the rest of the process.
    held().retryInvalid = true;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int path_list_retrying_invalid(void)
try {
    return held().retryInvalid ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

void init_or_clear_path_match_info(path_match **scratch, int get)
try {
    if (!scratch) {
        dbg_err_crash("init_or_clear_path_match_info", "NULL ptr");
        return;
    }
    Held &h = held();
    // Pooled arrays were emptied when returned, so they are reused as they are. Whatever *scratch
    // held before is overwritten without being freed.
    if (get) {
        *scratch = h.pooled > 0 ? h.pool[--h.pooled] : (path_match *)xar_alloc(0, sizeof(path_match), SCRATCH_GROWTH);
        return;
    }
    if (!*scratch)
        return;
    xar_resize(scratch, 0);
    // The pool keeps at most four arrays; a fifth one returned while it is full is freed, and the
    // message about it appears once per process. Either way the caller's pointer ends up null.
    if (h.pooled < SCRATCH_POOL) {
        h.pool[h.pooled++] = *scratch;
    } else {
        if (!h.poolFullNoted) {
            h.poolFullNoted = true;
            dbg_order_debug("init_or_clear_path_match_info", "collected %d arrays, more than expected!", h.pooled);
        }
        xar_free(scratch);
    }
    *scratch = nullptr;
}
QMO_C_CATCH_VOID(qmoNullConv)

int add_check_path_match(const wchar16 *dir, int kind, int add, path_match **scratch)
try {
    // Without a directory or a scratch array the check is simply off: 0 tells the caller to go
    // ahead, and nothing is recorded.
    if (!dir || !dir[0] || !scratch || !*scratch)
        return 0;
    // Both kinds search a plain directory, so folding them lets a current directory match the same
    // path listed as a directory.
    if (kind == SC_CURRENT_DIR)
        kind = SC_DIRECTORY;
    U16 text = dir;
    int n = xar_count(scratch);
    for (int i = 0; i < n; i++) {
        const path_match &m = (*scratch)[i];
        // The kind must match too: a path searched as a directory may still be searched as a
        // catalogue. The catalogue test below ignores the new entry's kind, so anything under a
        // searched catalogue is skipped.
        if (m.kind == kind && text == m.dir) {
            duplicateTrace("duplicate: %ws %d", dir, kind);
            return 1;
        }
        if (m.kind == SC_CATALOGUE && pathBelow(text, m.dir)) {
            duplicateTrace("subdir of searched db: %ws %d", dir, kind);
            return 1;
        }
    }
    // Leaves room for the terminator, which the zeroed m supplies. A longer path is not recorded,
    // so it is reported as new each time.
    if (add && text.size() < PFA_NAME_SIZE) {
        path_match m{};
        std::char_traits<char16_t>::copy(m.dir, dir, text.size());
        m.kind = kind;
        if (xar_alloc_or_append(scratch, 1, sizeof m, SCRATCH_GROWTH, &m))
            duplicateTrace("adding: %ws %d", dir, kind);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int expand_component_list(const char *listText, wchar16 ***out)
try {
    Held &h = held();
    h.expanded.clear();
    U16 list = widen(listText);
    size_t at = 0;
    U16 name;
    search_component *c = nullptr;
    while (nextComponent(list, &at, name, &c)) {
        // A path list contributes all its entries, any other kind its own path unless empty.
        // Repeated directories are kept here, unlike in visit_component_dirs.
        if (c->kind == SC_PATH_LIST) {
            path_list *pl = (path_list *)c->list;
            for (int i = 0; pl && i < pl->count; i++)
                h.expanded.emplace_back(pl->entries[i].text);
        } else if (c->path[0]) {
            h.expanded.emplace_back(c->path);
        }
    }
    // Built only after the loop, since growing expanded would invalidate the pointers. The count
    // returned below leaves out the closing null.
    wchar16 **array = pointers(h.expanded, h.expandedPtrs);
    if (out)
        *out = array;
    return (int)h.expanded.size();
}
QMO_C_CATCH(qmoNullConv)

void visit_component_dirs(const char *list, component_dir_fn callback, void *user_data)
try {
    if (!callback)
        return;
    path_match *scratch = nullptr;
    init_or_clear_path_match_info(&scratch, 1);
    // Every directory is checked under the same kind, so the text alone decides what is a repeat,
    // and callbacks follow list order. The scratch array belongs to this call, so a callback that
    // starts its own walk draws a different one.
    for (const U16 &dir : expandedDirs(list))
        if (!add_check_path_match(dir.c_str(), SC_DIRECTORY, 1, &scratch))
            callback(dir.c_str(), user_data);
    init_or_clear_path_match_info(&scratch, 0);
}
QMO_C_CATCH_VOID(qmoNullConv)

} // extern "C"
