/*
 * Finds programs along PATH, composes a machine text, reads the hidden-files setting, and moves or
 * deletes files and directories by name. Names first become pfa_file records and the pfa_
 * operations work on those. A name that yields no record ends the call with the function's failure
 * answer before the disk is changed. Functions that fill a text buffer empty it when a search or
 * lookup fails, so a caller doesn't pick up a half-done result. The hidden-files answer is the one
 * piece of state shared between calls.
 */
#include "fileaccess/pfafileutil.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <atomic>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrhostinfo.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfaname.h"

namespace {
using notFoundConv = qmoReturnedConv<100, 100>;
using badInputConv = qmoReturnedConv<9, 9>;

// Four parts of at most 15 characters, three underscores and the terminator come to 64 units, so
// the composed text is never cut at 92.
enum { MACHINE_ID_UNITS = 92 };

// -1 means the setting has not been read; 0 and 1 are answers. Relaxed access is enough because no
// other data is published along with the number.
constinit std::atomic<int> displayHidden{-1};

// Accepts a null record, so callers can pass the result of a name conversion straight in; a bad
// name and a failed deletion both give 0.
int deleteDir(pfa_file *record, int recursive, int option)
{
    pfaOwner dir(record);
    return dir.get() && pfa_delete_dir(dir.get(), recursive, option) == 0 ? 1 : 0;
}
} // namespace

int find_in_path(const char *program, char *out)
try {
    if (!out)
        return 100;
    out[0] = 0;
    const char *path = getenv("PATH");
    if (!path || !program)
        return 100;
    pfa_file *record = pfa_from_name_no_dir_check(program);
    if (!record)
        return 100;
    char base[PFA_NAME_SIZE] = {}, ext[PFA_NAME_SIZE] = {};
    pfa_get_base_name(record, base);
    pfa_get_ext(record, ext);
    int result = 4;
    // The name is tried as given before PATH is looked at. When it can be accessed, its own full
    // name is the answer and no directory is searched.
    if (!base[0] && !ext[0])
        result = 100;
    else if (pfa_access_quiet(record, 0) != 0)
        result = pfa_get_full_name(record, out) == 0 ? 0 : 4;
    else {
        /* Every entry of PATH counts, however long it is. */
        std::string leaf = ext[0] ? std::string(base) + "." + ext : std::string(base);
        // Splits PATH at colons; the first match wins. "/usr/bin::/opt" gives "/usr/bin", an empty
        // entry that is skipped, and "/opt". The entry without a following colon is the last.
        for (const char *start = path;;) {
            const char *end = strchr(start, ':');
            std::string dir(start, end ? (size_t)(end - start) : strlen(start));
            if (!dir.empty()) {
                pfa_file *candidate = pfa_from_name_no_dir_check((dir + "/" + leaf).c_str());
                // A candidate whose full name cannot be delivered is no match, and the search goes
                // on with the next entry.
                bool found = candidate && pfa_access_quiet(candidate, 0) != 0 && pfa_get_full_name(candidate, out) == 0;
                if (candidate)
                    pfa_free_vyr_file(&candidate);
                if (found) {
                    result = 0;
                    break;
                }
            }
            if (!end)
                break;
            start = end + 1;
        }
    }
    pfa_free_vyr_file(&record);
    // An attempt that failed may have left text in out, so it is emptied for each nonzero result.
    if (result)
        out[0] = 0;
    return result;
}
QMO_C_CATCH(notFoundConv)

char *format_byte_size(uint32_t size, char *out)
try {
    if (!out)
        return nullptr;
    // Units are whole and cut down, not rounded: 1536 gives "1 Kbytes", 1048575 gives "1023
    // Kbytes" and 1048576 gives "1 Mbytes". The largest 32-bit size gives "3 Gbytes".
    if (size < 1024)
        snprintf(out, 32, "%u bytes", size);
    else if (size <= 0xFFFFF)
        snprintf(out, 32, "%u Kbytes", size / 1024);
    else if (size <= 0x3FFFFFFF)
        snprintf(out, 32, "%u Mbytes", size >> 20);
    else
        snprintf(out, 32, "%u Gbytes", size >> 30);
    return out;
}
QMO_C_CATCH(qmoNullConv)

int program_dir_in_path(const char *program, char *out)
try {
    if (!out)
        return 100;
    char found[PFA_NAME_SIZE];
    if (find_in_path(program, found) != 0) {
        out[0] = 0;
        return 100;
    }
    /* The directory holding the file is the file's parent. */
    pfaOwner file(pfa_from_name_no_dir_check(found));
    pfa_file *dir = nullptr;
    // The chain stops at the first step that fails, so r is 0 only when the parent's full name is
    // in out. dir is released afterwards either way.
    int r = file.get() && pfa_alloc_vyr_file(&dir) == 0 && pfa_get_parent_dir(file.get(), dir) == 0 &&
                    pfa_get_full_name(dir, out) == 0
                ? 0
                : 100;
    if (dir)
        pfa_free_vyr_file(&dir);
    if (r)
        out[0] = 0;
    return r;
}
QMO_C_CATCH(notFoundConv)

int header_machine_id(wchar16 *out)
try {
    if (!out)
        return MACHINE_ID_UNITS;
    const vyr_system_description *d = vyr_get_system_description();
    char text[MACHINE_ID_UNITS];
    snprintf(text, sizeof text, "%.15s_%.15s_%.15s_%.15s", d->processor, d->os_name, d->version, d->build);
    vyr_str_to_wstr(out, text);
    return (int)strlen(text) + 1;
}
QMO_C_CATCH(qmoNullConv)

namespace {
/* 1 when hidden files are shown (also when the setting cannot be read). */
int readDisplayHidden()
{
    HKEY key;
    if (win32RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                           KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        dbg_info("ctreg_get_display_hidden", "RegOpenKeyEx failed");
        return 1;
    }
    DWORD value = 0, size = sizeof value, type = 0;
    LSTATUS r = win32RegQueryValueExA(key, "Hidden", nullptr, &type, (LPBYTE)&value, &size);
    // Closed before the query's result is judged, so both outcomes release the key.
    win32RegCloseKey(key);
    if (r != ERROR_SUCCESS || size != sizeof value) {
        dbg_info("ctreg_get_display_hidden", "RegQueryValueEx failed");
        return 1;
    }
    if (value == 1)
        return 1;
    if (value == 2)
        return 0;
    dbg_err_crash("ctreg_get_display_hidden", "unexpected %d", (int)value);
    return 1;
}
} // namespace

int ctreg_get_display_hidden(void)
try {
    int cached = displayHidden.load(std::memory_order_relaxed);
    if (cached >= 0)
        return cached;
    /* Stored only once read: a caller meanwhile reads the setting itself
    ** rather than taking a provisional answer. */
    int shown = readDisplayHidden();
    // Two first callers may both read the setting and both store it; the later store stays.
    displayHidden.store(shown, std::memory_order_relaxed);
    return shown;
}
QMO_C_CATCH(qmoNullConv)

int file_move_by_names(const char *source, const char *target)
try {
    pfaOwner from(source ? pfa_from_name(source) : nullptr);
    pfaOwner to(target ? pfa_from_name(target) : nullptr);
    if (!from.get() || !to.get())
        return 9;
    return pfa_move_file(from.get(), to.get());
}
QMO_C_CATCH(badInputConv)

int replace_dir_by_move(const char *source, const char *target)
try {
    pfaOwner from(source ? pfa_from_dir_name(source) : nullptr);
    pfaOwner to(target ? pfa_from_dir_name(target) : nullptr);
    if (!from.get() || !to.get())
        return 9;
    // Reached only when both names have become records, so an unusable source name leaves an
    // existing target in place.
    if (pfa_access_quiet(to.get(), 0) != 0)
        pfa_delete_dir(to.get(), 1, 0);
    return pfa_move_dir(from.get(), to.get());
}
QMO_C_CATCH(badInputConv)

int delete_dir_by_name(const char *dir, int option)
try {
    return deleteDir(dir ? pfa_from_dir_name(dir) : nullptr, 1, option);
}
QMO_C_CATCH(qmoNullConv)

int delete_dir_by_wname(const wchar16 *dir, int option)
try {
    return deleteDir(dir ? pfa_from_dir_wname(dir) : nullptr, 1, option);
}
QMO_C_CATCH(qmoNullConv)

int delete_dir_by_name_flat(const char *dir, int option)
try {
    return deleteDir(dir ? pfa_from_dir_name(dir) : nullptr, 0, option);
}
QMO_C_CATCH(qmoNullConv)
