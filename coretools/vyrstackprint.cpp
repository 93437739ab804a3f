/*
** Stack traces: printing, caller names, symbol-table files (see
** vyrstackprint.h).
*/
#include "coretools/vyrstackprint.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfastreamio.h"
#include "platform/platbacktrace.h"

namespace {

// CALLER_NAMES_MAX also sizes the frames array in ct_stack_caller_names. NAME_FIELD is a
// zero-based offset from the start of a symbol-table line.
enum { CAPTURE_SKIP = 1, CALLER_NAMES_MAX = 65, NAME_FIELD = 7, PATH_UNITS = 260 };

// The result points into path, so it lasts no longer than the string passed in. Null gives an
// empty string, and so does a path ending in a slash.
const char *baseName(const char *path)
{
    const char *slash = path ? strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path ? path : "";
}

typedef int (*trail_line_fn)(void);
typedef const wchar16 *(*trail_name_fn)(void);

} // namespace

void ct_stack_print_frame(uintptr_t address, const char *prefix, pfa_file *record, char **name)
try {
    if (name)
        *name = nullptr;
    platFrameInfo info;
    platFrameName((const void *)address, &info);
    if (!prefix)
        prefix = "";
    if (record) {
        // The offset is the distance from the symbol's start: address 0x1010 in a symbol at 0x1000
        // prints 0x10.
        if (info.hasSymbol)
            pfa_fprintf(record, "%s%s + 0x%llx\n", prefix, info.symbol,
                        (unsigned long long)(address - info.symbolAddress));
        else
            pfa_fprintf(record, "%sUnNamed : 0x%llX\n", prefix, (unsigned long long)address);
    }
    // The caller owns the copy and releases it with relmem, as ct_print_call_chain does. This step
    // runs for a null record too, which is how ct_stack_symbol_name gets a name without printing.
    if (name && info.hasSymbol)
        *name = vyr_strdup(info.symbol);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_print_from_tables(const uintptr_t *stack, const char *prefix, pfa_file *record)
try {
    ModuleSymbolList *tables = ct_symbol_tables();
    if (!stack || !tables)
        return;
    qmoString text;
    // The index counts addresses without a name as well, so a gap in the printed numbers shows
    // where one was left out.
    for (int i = 0; stack[i]; i++)
        if (ct_symbol_tables_lookup(tables, stack[i], text))
            pfa_fprintf(record, "%s[%02d] %016lx %s \n", prefix ? prefix : "", i, (unsigned long)stack[i],
                        text.c_str());
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_stack_print(const uintptr_t *stack, const char *prefix, pfa_file *record)
try {
    if (!StackTrace_InitOnce() || !stack)
        return;
    if (ct_stack_symbol_file_env()) {
        ct_stack_print_from_tables(stack, prefix, record);
        return;
    }
    // Entry 0 lies inside the capture itself.
    for (int i = 0; i < CAPTURE_SKIP; i++)
        if (!stack[i])
            return;
    // The check above found no end mark among the skipped entries, so the walk starts inside the
    // list and not past its end.
    for (const uintptr_t *p = stack + CAPTURE_SKIP; *p; p++)
        ct_stack_print_frame(*p, prefix, record, nullptr);
}
QMO_C_CATCH_VOID(qmoNullConv)

int ct_stack_symbol_name(uintptr_t address, char **name)
try {
    if (!name)
        return 0;
    *name = nullptr;
    if (ct_stack_symbol_file_env())
        return ct_symbol_tables_name(address, name);
    ct_stack_print_frame(address, "", nullptr, name);
    return *name != nullptr;
}
QMO_C_CATCH(qmoNullConv)

__attribute__((noinline)) int ct_stack_caller_name(uintptr_t address, int depth, char **name)
try {
    if (!name)
        return 0;
    *name = nullptr;
    if (address)
        return ct_stack_symbol_name(address, name);
    if (depth < 0)
        depth = 0;
    // The capture is asked for depth + 2 words, entries 0 to depth and the end mark, and these
    // must fit in frames.
    if (depth > STACK_FRAMES - 2)
        return 0;
    uintptr_t frames[STACK_FRAMES];
    if (!StackTrace_Capture(frames, depth + 2))
        return 0;
    // A stack shorter than depth ends early, and the words after its end mark must not be read.
    // With depth 3 and two entries, frames[2] is 0 and the function gives up there.
    for (int i = 0; i < depth; i++)
        if (!frames[i])
            return 0;
    return frames[depth] ? ct_stack_symbol_name(frames[depth], name) : 0;
}
QMO_C_CATCH(qmoNullConv)

__attribute__((noinline)) int ct_stack_caller_names(int count, char **names)
try {
    if (!names || count <= 0)
        return 0;
    // The clamp has to come before the capture: at 65 names the request for count + 3 words fills
    // the 68 words of frames exactly.
    count = std::min(count, (int)CALLER_NAMES_MAX);
    // Skips the capture and this function; one more word for the end mark.
    uintptr_t frames[CALLER_NAMES_MAX + 3];
    if (!StackTrace_Capture(frames, count + 3))
        return 0;
    // Starting at frames + 2 needs both skipped entries to be present. The fixed skip also counts
    // on this function having a frame of its own, hence noinline.
    if (!frames[0] || !frames[1])
        return 0;
    bool fromTables = ct_stack_symbol_file_env() != nullptr;
    int visited = 0;
    // Unnamed frames advance visited too, so names[i] stays with the i-th caller. Because the
    // symbol-table route can leave a slot as it was, a caller that reads or releases the slots
    // must clear the array first.
    for (const uintptr_t *p = frames + 2; *p && visited < count; p++, visited++) {
        char *name = nullptr;
        if (ct_stack_symbol_name(*p, &name) || !fromTables)
            names[visited] = name;
    }
    return visited;
}
QMO_C_CATCH(qmoNullConv)

__attribute__((noinline)) void ct_stack_print_here(void)
try {
    if (!StackTrace_InitOnce())
        return;
    uintptr_t frames[STACK_FRAMES];
    if (StackTrace_Capture(frames, STACK_FRAMES))
        ct_stack_print(frames, "", pfa_stderr());
}
QMO_C_CATCH_VOID(qmoNullConv)

const char *ct_stack_symbol_file_env(void)
try {
    return qmo_getenv("STACK_TRACE_SYMBOL_FILE_ENV");
}
QMO_C_CATCH(qmoNullConv)

ModuleSymbolList *ct_symbol_tables(void)
try {
    // Made once and never destroyed: records in it own the symbol files.
    static ModuleSymbolList *tables = [] {
        ModuleSymbolList *t = new (std::nothrow) ModuleSymbolList;
        // When the allocation fails, the static keeps null for the rest of the process; later
        // calls do not try again.
        if (t)
            t->LoadProcessModules();
        return t;
    }();
    return tables;
}
QMO_C_CATCH(qmoNullConv)

qmoString ct_symbol_file_path(const char *module)
{
    const char *dir = qmo_getenv("TMPDIR");
    qmoString path(dir ? dir : "/tmp");
    path += "/sym_tbl_";
    path += qmoString((int)getpid());
    // With TMPDIR unset and process 42, "libx.so" gives /tmp/sym_tbl_42_dll_libx.so, and an empty
    // module gives /tmp/sym_tbl_42Main.
    if (module && *module) {
        path += "_dll_";
        path += module;
    } else {
        path += "Main";
    }
    return path;
}

int ct_symbol_file_open(const char *path, pfa_file **record, int64_t *size)
try {
    if (!record || !size)
        return 0;
    *record = path ? pfa_fopen_by_name_ver(path, "r", 0) : nullptr;
    int64_t end = 0;
    // The position after pfa_unwind_file is taken as the file's size. The record need not be moved
    // back, since ct_symbol_file_find sets the position before each read. *size is written only on
    // success.
    if (*record && pfa_unwind_file(*record) == 0 && pfa_get_file_position(*record, &end) == 0) {
        *size = end;
        return 1;
    }
    pfa_dispose(record);
    trace_printf("ERROR : Cannot open %s \n", path ? path : "");
    return 0;
}
QMO_C_CATCH(qmoNullConv)

char *ct_symbol_file_find(pfa_file *record, int64_t size, int64_t value, char *buffer)
try {
    if (!record || !buffer || size <= 0)
        return nullptr;
    int64_t low = 0, high = size;
    bool settling = false;
    for (;;) {
        if (high < 0)
            return nullptr; // the value lies below the first line
        int64_t middle = (low + high) / 2;
        // The window is cut to the file at both ends. A line is seen whole when it begins and ends
        // within half a window of middle.
        int64_t from = std::max<int64_t>(middle - CT_SYMBOL_WINDOW / 2, 0);
        int64_t to = std::min<int64_t>(middle + CT_SYMBOL_WINDOW / 2, size);
        int got = 0;
        if (to <= from || pfa_set_file_position(record, from) != 0)
            return nullptr;
        pfa_read_file(record, (int)(to - from), &got, buffer);
        if (got <= 0)
            return nullptr;
        buffer[got] = '\0';
        // A newline belongs to the line it ends; an empty line starts at it.
        int start = (int)std::min<int64_t>(middle - from, got - 1);
        while (start > 0 && buffer[start - 1] != '\n')
            start--;
        int end = start;
        while (end < got && buffer[end] != '\n')
            end++;
        long number = 0;
        // A line without a leading number, or numbered 0, ends the whole search with no result.
        if (sscanf(buffer + start, "%ld", &number) != 1 || number == 0)
            return nullptr;
        if (!settling) {
            if (number > value)
                high = from + start - 1;
            else if (number < value)
                low = from + end + 1;
            // An empty range with a number below value means this line is the answer: the next one
            // is already known to be larger, or the file ends here.
            if (low < high && number != value)
                continue;
            if (number > value) {
                low = high; // probe once more: the last line not above the value
                settling = true;
                continue;
            }
        } else if (number > value) {
            return nullptr;
        }
        buffer[end] = '\0';
        // The minimum keeps the pointer on the terminator when a line is shorter than the name
        // field, giving an empty name.
        return buffer + std::min(start + (int)NAME_FIELD, end);
    }
}
QMO_C_CATCH(qmoNullConv)

bool ct_symbol_tables_lookup(ModuleSymbolList *tables, uintptr_t address, qmoString &text)
{
    text = "";
    if (!tables)
        return false;
    // A cached empty text still counts as a hit: it returns false without opening the file again.
    if (const SymbolCacheEntry *e = tables->cache.Find(address)) {
        text = e->text;
        return text.GetLength() > 0;
    }
    ModuleSymbolRecord *module = tables->FindByAddress(address);
    if (!module)
        return false;
    const char *file = baseName(module->name.c_str());
    // For a base of 0x7f000000, address 0x7f001234 is looked up as 0x1234, which is 4660 in the
    // file's decimal numbers.
    int64_t value = (int64_t)(strcmp(file, "a.out") == 0 ? address : address - module->base);
    // The path is worked out once per module and kept, so a later change of TMPDIR does not affect
    // it.
    if (module->symbolFile.IsNull() || !*module->symbolFile.c_str())
        module->symbolFile = ct_symbol_file_path(file);
    pfa_file *record = nullptr;
    int64_t size = 0;
    if (!ct_symbol_file_open(module->symbolFile.c_str(), &record, &size))
        return false;
    char window[CT_SYMBOL_WINDOW + 1];
    // name points into window, so it is copied to the cache and to text before returning. A null
    // result is not cached, and the next lookup of that address reads the file again.
    if (const char *name = ct_symbol_file_find(record, size, value, window)) {
        tables->cache.Add(address, qmoString(name));
        text = name;
    }
    pfa_dispose(&record);
    return text.GetLength() > 0;
}

int ct_symbol_tables_name(uintptr_t address, char **name)
try {
    if (!name)
        return 0;
    *name = nullptr;
    qmoString text;
    if (!ct_symbol_tables_lookup(ct_symbol_tables(), address, text))
        return 0;
    *name = vyr_strdup(text.c_str());
    return *name != nullptr;
}
QMO_C_CATCH(qmoNullConv)

void ct_print_call_chain(const char *label)
try {
    // The slots start as null because the symbol-table route skips those it cannot name, and the
    // loops below test every slot.
    char *names[CT_CALL_CHAIN_NAMES + 2] = {};
    if (ct_stack_caller_names(CT_CALL_CHAIN_NAMES, names) <= 0)
        return;
    if (!label)
        label = "";
    // Two bytes are for ": " and ten are spare, covering the terminator; each name adds three for
    // " ; ". Label "open" with "run" and "main" reserves 29 bytes and uses 20.
    size_t size = strlen(label) + 2 + 10;
    for (char *n : names)
        if (n)
            size += strlen(n) + 3;
    char *text = (char *)getmem(size);
    if (text) {
        strcpy(text, label);
        strcat(text, ": ");
    }
    // The loop runs even when text could not be allocated, because the names still have to be
    // released. n is a reference, so relmem receives the address of the array slot itself.
    for (char *&n : names) {
        if (!n)
            continue;
        if (text) {
            strcat(text, n);
            strcat(text, " ; ");
        }
        relmem((void **)&n);
    }
    if (!text)
        return;
    ct_strict_playback_note("", text);
    trace_printf("%s\n", text);
    relmem((void **)&text);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ct_strict_playback_note(const char *first, const char *second)
try {
    static bool looked;
    static trail_line_fn lineFn;
    static trail_name_fn nameFn;
    // The bindings are looked up on the first call only, so functions bound later are not noticed.
    // Both must be bound, or neither is fetched and each later call returns at once.
    if (!looked) {
        looked = true;
        if (vyr_is_bound("trl_input_line_number") && vyr_is_bound("get_trl_input_file_name")) {
            lineFn = (trail_line_fn)vyr_call("trl_input_line_number");
            nameFn = (trail_name_fn)vyr_call("get_trl_input_file_name");
        }
    }
    if (!lineFn || !nameFn)
        return;
    int line = lineFn();
    const wchar16 *trail = nameFn();
    if (!trail || !*trail)
        return;
    wchar16 location[PATH_UNITS] = {}, base[PATH_UNITS] = {}, ext[PATH_UNITS] = {}, version[PATH_UNITS] = {};
    parse_filename_buffer(trail, location, base, ext, version);
    if (!*base)
        return;
    trace_printf("STRICT_PLAYBACK: %ws %d %s %s\n", base, line, first ? first : ".", second ? second : ".");
}
QMO_C_CATCH_VOID(qmoNullConv)
