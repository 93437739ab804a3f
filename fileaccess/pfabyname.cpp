/*
 * Turns narrow or wide file names into records and runs common jobs on them: opening, whole-file
 * reading, field access and directory listing. The wide forms convert to a narrow buffer, call the
 * narrow form and widen any text that comes back. Jobs that need a record only for their own
 * duration make one, use it and free it before returning. The standard-stream records differ: they
 * sit in a shared table, are made on first use under the layer lock and are kept for later calls.
 */
#include "fileaccess/pfabyname.h"

#include <cstring>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfacurdir_slot.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfascandir.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfasyscall.h"

namespace {

enum { READ_BLOCK = 4096, ICON_GROWTH = 5, WIDE_COPY_GROWTH = 16 };

/* A wide name as narrow text of at most 259 bytes. */
bool narrowName(const wchar16 *name, char *out) { return name && vyr_wstr_to_str_buf(name, out, PFA_NAME_SIZE) == 0; }

/* A narrow field as wide text; the out emptied when either step fails. */
int widen(int status, const char *text, wchar16 *out)
{
    // Callers write their getter as the first argument, so text is already filled when this body
    // starts. It is read only if that status is 0.
    if (status == 0 && !vyr_str_to_wstr(out, text))
        status = PFA_E_INVALID_NAME;
    if (status != 0)
        out[0] = 0;
    return status;
}

// dirCheck counts only without a dir; with one, the value is ignored. The caller owns the record
// returned.
pfa_file *fromName(const char *name, pfa_file *dir, int dirCheck)
{
    if (!name)
        return nullptr;
    pfa_file *record = nullptr;
    if (pfa_alloc_vyr_file(&record) != 0)
        return nullptr;
    int r = dir ? pfa_put_full_name_in_dir(record, dir, name) : pfa_put_full_name_low(record, nullptr, name, dirCheck);
    // The free is given the pointer's address and leaves it null, which turns a failed put into a
    // null result.
    if (r != 0)
        pfa_free_vyr_file(&record);
    return record;
}

/* The record's open stream, or the record freed. */
pfa_file *keepIfOpen(pfa_file *record, int status)
{
    // A zero status alone is not enough: the record must also report an open stream. Otherwise it
    // is freed, and the caller gets null with nothing left to free.
    if (record && (status != 0 || !pfa_is_open(record)))
        pfa_free_vyr_file(&record);
    return record;
}

/* ---- standard streams ---- */

struct StdStream {
    const char *name;
    const char *mode;
    pfa_file *record;
    // Tells a record that could not be made from one not yet asked for.
    bool attempted;
};

// pfa_stdin, pfa_stdout and pfa_stderr pick their entry by position, so this order must stay.
StdStream stdStreams[] = {
    {"stdio://in", "r", nullptr, false},
    {"stdio://out", "w", nullptr, false},
    {"stdio://err", "w", nullptr, false},
};

pfa_file *stdStream(StdStream &s)
{
    {
        thrMutexGuard lock(pfa_layer_lock());
        if (!s.attempted) {
            // Set before the open, so a failed first attempt is final: record stays null and later
            // calls return null without trying again.
            s.attempted = true;
            s.record = pfa_fopen_by_name_ver(s.name, s.mode, 0);
        }
    }
    // A record closed since its first opening is opened again in place, so pointers handed out
    // earlier still refer to it. It is returned whether or not the reopening works.
    if (s.record && !pfa_is_open(s.record))
        pfa_fopen(s.record, 0, s.mode);
    return s.record;
}

} // namespace

extern "C" {

pfa_file *pfa_from_name(const char *name)
try {
    return fromName(name, nullptr, PFA_DIR_ASK);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_name_no_dir_check(const char *name)
try {
    return fromName(name, nullptr, PFA_DIR_NEVER);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_wname(const wchar16 *name)
try {
    char narrow[PFA_NAME_SIZE];
    return narrowName(name, narrow) ? pfa_from_name(narrow) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_name_in_dir(pfa_file *dir, const char *name)
try {
    return pfaValid(dir) ? fromName(name, dir, PFA_DIR_ASK) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_wname_in_dir(pfa_file *dir, const wchar16 *name)
try {
    char narrow[PFA_NAME_SIZE];
    return narrowName(name, narrow) ? pfa_from_name_in_dir(dir, narrow) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_dir_name(const char *path)
try {
    if (!path || strlen(path) >= PFA_NAME_SIZE)
        return nullptr;
    char text[PFA_NAME_SIZE];
    strcpy(text, path);
    // The closing delimiter makes the last component part of the path and not a file name:
    // "lib/parts" goes on as "lib/parts/".
    add_dir_delim(text, PFA_NAME_SIZE, '/', 0);
    return pfa_from_name(text);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_dir_wname(const wchar16 *path)
try {
    char narrow[PFA_NAME_SIZE];
    return narrowName(path, narrow) ? pfa_from_dir_name(narrow) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_name_ver(const char *name, const char *mode, int *choice)
try {
    pfa_file *record = pfa_from_name(name);
    // Only the by-mode choice is resolved; other values pass unchanged. A name without a version
    // gives 2 for mode "wb" and 1 for "rb", "a" or a null mode.
    if (record && choice && *choice == PFA_CHOICE_BY_MODE)
        *choice = record->version != 0 ? 0 : mode && mode[0] == 'w' ? 2 : 1;
    return record;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_fopen_by_name_ver(const char *name, const char *mode, int choice)
try {
    pfa_file *record = pfa_from_name_ver(name, mode, &choice);
    return record ? keepIfOpen(record, pfa_fopen(record, choice, mode)) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_fopen_by_name(const char *name, const char *mode)
try {
    return pfa_fopen_by_name_ver(name, mode, PFA_CHOICE_BY_MODE);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_fopen_by_wname_ver(const wchar16 *name, const char *mode, int choice)
try {
    char narrow[PFA_NAME_SIZE];
    return narrowName(name, narrow) ? pfa_fopen_by_name_ver(narrow, mode, choice) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_fopen_by_wname(const wchar16 *name, const char *mode)
try {
    return pfa_fopen_by_wname_ver(name, mode, PFA_CHOICE_BY_MODE);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_open_by_name_ver(const char *name, int flags, int permission, int choice)
try {
    pfa_file *record = pfa_from_name(name);
    if (!record)
        return nullptr;
    // PFA_O_CREAT plays the part that a leading 'w' has in the mode-string form: without a version
    // in the name, the flag gives 2 and its absence 1.
    if (choice == PFA_CHOICE_BY_MODE)
        choice = record->version > 0 ? 0 : (flags & PFA_O_CREAT) ? 2 : 1;
    return keepIfOpen(record, pfa_open(record, choice, flags, permission));
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_open_by_name(const char *name, int flags, int permission)
try {
    return pfa_open_by_name_ver(name, flags, permission, PFA_CHOICE_BY_MODE);
}
QMO_C_CATCH(qmoNullConv)

int pfa_read_whole_file(pfa_file *record, const char *mode, int choice, char **array, int *size, int *encoding)
try {
    if (!array)
        return PFA_E_INVALID_INPUT;
    // A failed open returns before *array, *size and *encoding are touched.
    if (int r = pfa_fopen(record, choice, mode))
        return r;
    // An array passed in is emptied and reused, so the file replaces its old content. The caller
    // owns the array afterwards, also when the read fails.
    if (*array)
        xar_resize(array, 0);
    else
        *array = (char *)xar_alloc(0, 1, 0x80 | 1);
    const int limit = xar_max_count_get(1);
    char block[READ_BLOCK];
    int status = 0, total = 0;
    // Any nonzero status ends the loop, including PFA_E_QUIT, which marks the end of the file and
    // is returned as success. Bytes are appended before the status is tested again, so a last
    // block arriving together with PFA_E_QUIT is kept.
    while (status == 0) {
        int got = 0;
        status = pfa_read_file_low(record, READ_BLOCK, &got, block, 0);
        if (got > 0) {
            // One item is held back for the terminator: with a limit of 10 and 5 bytes read, a
            // block of 4 fits and one of 5 is refused. Subtracting from limit avoids a sum that
            // could overflow.
            if (got > limit - total - 1) {
                status = PFA_E_NO_SPACE;
                break;
            }
            if (!xar_append(array, got, block)) {
                status = PFA_E_OUT_OF_MEMORY;
                break;
            }
            total += got;
        }
    }
    int code = pfa_get_encode(record);
    // After these two failures the array is not extended again, so its content stays unterminated.
    // Other read errors still get the terminator after the partial text.
    if (code != PFA_ENC_RAW && status != PFA_E_NO_SPACE && status != PFA_E_OUT_OF_MEMORY) {
        const char zero = 0;
        xar_append(array, 1, &zero);
    }
    pfa_close(record);
    // The count includes the terminator: 10 bytes read give 11, or 10 when the encoding is raw.
    if (size)
        *size = xar_count(array);
    if (encoding)
        *encoding = code;
    return status == PFA_E_QUIT ? PFA_E_NO_ERROR : status;
}
QMO_C_CATCH(pfaConv)

int pfa_read_whole_file_by_name(const char *name, const char *mode, int choice, char **array, int *size, int *encoding)
try {
    pfa_file *record = pfa_from_name(name);
    if (!record)
        return PFA_E_CANT_OPEN;
    int r = pfa_read_whole_file(record, mode, choice, array, size, encoding);
    pfa_free_vyr_file(&record);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_read_whole_file_by_wname(const wchar16 *name, const char *mode, int choice, char **array, int *size,
                                 int *encoding)
try {
    char narrow[PFA_NAME_SIZE];
    if (!narrowName(name, narrow))
        return PFA_E_CANT_OPEN;
    return pfa_read_whole_file_by_name(narrow, mode, choice, array, size, encoding);
}
QMO_C_CATCH(pfaConv)

int pfa_fread(void *buffer, int size, int count, pfa_file *record)
try {
    // The product is formed in 64 bits, so size * count below cannot overflow: 65536 items of
    // 65536 bytes make 4294967296, above INT32_MAX, and give 0.
    if (!buffer || size <= 0 || count <= 0 || (long long)size * count > INT32_MAX)
        return 0;
    int got = 0;
    int r = pfa_read_file(record, size * count, &got, (char *)buffer);
    if (r != 0 && r != PFA_E_QUIT)
        return 0;
    // Division drops an incomplete last item: 18 bytes at a size of 4 give 4, though the 2 odd
    // bytes are in the buffer too.
    return got / size;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *vyr_resolve_model_path(const wchar16 *name, const wchar16 *ext)
try {
    // The text must be copied before the next call, which empties the buffer even if it then
    // fails. For the same reason name must not be the pointer an earlier call returned.
    static wchar16 resolved[PFA_NAME_SIZE];
    resolved[0] = 0;
    pfa_file *record = name && name[0] ? pfa_from_wname(name) : nullptr;
    if (!record)
        return nullptr;
    // Model files carry their type's extension in lower case.
    wchar16 lower[PFA_NAME_SIZE] = {};
    // Only A to Z are folded. The array starts zeroed and the loop stops one short of its size, so
    // a longer ext is cut but stays terminated.
    for (int i = 0; ext && ext[i] && i < PFA_NAME_SIZE - 1; i++)
        lower[i] = ext[i] >= u'A' && ext[i] <= u'Z' ? wchar16(ext[i] - u'A' + u'a') : ext[i];
    int r = lower[0] ? pfa_put_wext(record, lower) : 0;
    if (r == 0)
        r = pfa_make_absolute(record);
    if (r == 0)
        r = pfa_get_full_wname(record, resolved);
    pfa_free_vyr_file(&record);
    return r == 0 && resolved[0] ? resolved : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_full_wname(pfa_file *record, wchar16 *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    char text[PFA_NAME_SIZE];
    return widen(pfa_get_full_name(record, text), text, out);
}
QMO_C_CATCH(pfaConv)

int pfa_get_file_wname(pfa_file *record, int mask, wchar16 *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    char text[PFA_NAME_SIZE];
    return widen(pfa_get_file_name(record, mask, text), text, out);
}
QMO_C_CATCH(pfaConv)

int pfa_get_base_wname(pfa_file *record, wchar16 *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    char text[PFA_NAME_SIZE];
    return widen(pfa_get_base_name(record, text), text, out);
}
QMO_C_CATCH(pfaConv)

int pfa_get_wext(pfa_file *record, wchar16 *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    char text[PFA_NAME_SIZE];
    return widen(pfa_get_ext(record, text), text, out);
}
QMO_C_CATCH(pfaConv)

int pfa_get_location_wstring(pfa_file *record, wchar16 *out, int *type)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    char text[PFA_NAME_SIZE];
    return widen(pfa_get_location_string(record, text, type), text, out);
}
QMO_C_CATCH(pfaConv)

int pfa_get_dir_name(pfa_file *record, char *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    // Tested here because the record's location is read directly below.
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    int mask = record->location == PfaStdFilesystem ? PFA_SEL_DEVICE | PFA_SEL_PATH : PFA_SEL_LOCATION;
    return pfa_get_file_name(record, mask, out);
}
QMO_C_CATCH(pfaConv)

int pfa_put_wname(pfa_file *record, const wchar16 *name)
try {
    char narrow[PFA_NAME_SIZE];
    return narrowName(name, narrow) ? pfa_put_name(record, narrow) : PFA_E_INVALID_INPUT;
}
QMO_C_CATCH(pfaConv)

int pfa_put_wext(pfa_file *record, const wchar16 *ext)
try {
    char narrow[PFA_NAME_SIZE];
    return narrowName(ext, narrow) ? pfa_put_ext(record, narrow) : PFA_E_INVALID_INPUT;
}
QMO_C_CATCH(pfaConv)

int pfa_put_location_wstring(pfa_file *record, const wchar16 *text, int type)
try {
    char narrow[PFA_NAME_SIZE];
    return narrowName(text, narrow) ? pfa_put_location_string(record, narrow, type) : PFA_E_INVALID_INPUT;
}
QMO_C_CATCH(pfaConv)

int pfa_lower_name_ext(pfa_file *record)
try {
    if (!pfaValid(record))
        return PFA_E_INVALID_INPUT;
    // Only these two fields are folded, so the directory part keeps its case.
    for (int field : {PFA_FIELD_NAME, PFA_FIELD_EXT}) {
        char text[PFA_NAME_SIZE], lower[PFA_NAME_SIZE * 2];
        pfa_get_field_text(record, field, text, PFA_NAME_SIZE);
        vyr_str_tolower(text, lower);
        /* Folding never lengthens these names; a text that would is kept. */
        if (strlen(lower) == strlen(text))
            pfa_put_field(record, field, lower);
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_fold_wname_case(const wchar16 *name, wchar16 *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    pfa_file *record = pfa_from_wname(name);
    int r = record ? pfa_lower_name_ext(record) : 1;
    if (r == 0)
        r = pfa_get_full_wname(record, out) == 0 ? 0 : 1;
    pfa_free_vyr_file(&record);
    // A failed pfa_get_full_wname has emptied out, so the input is copied over it here, cut at
    // PFA_NAME_MAX units. A null name leaves out empty.
    if (r != 0) {
        size_t n = 0;
        if (name)
            for (; name[n] && n < PFA_NAME_MAX; ++n)
                out[n] = name[n];
        out[n] = 0;
        return 1;
    }
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_get_cwd_wname(wchar16 *out)
try {
    if (!out)
        return 0;
    // This record is not freed here, in contrast to those that pfa_from_wname makes.
    pfa_file *cwd = pfa_get_cur_dir();
    if (!cwd)
        return 0;
    return pfa_get_full_wname(cwd, out) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_absolute_wname(const wchar16 *name, wchar16 *out)
try {
    if (!out)
        return PFA_E_INVALID_INPUT;
    // Here out is emptied explicitly, since pfa_get_cwd_wname can fail before writing to it.
    if (!name || !name[0])
        return pfa_get_cwd_wname(out) ? PFA_E_NO_ERROR : (out[0] = 0, PFA_E_INVALID_INPUT);
    pfa_file *record = pfa_from_wname(name);
    if (!record) {
        out[0] = 0;
        return PFA_E_INVALID_INPUT;
    }
    int r = pfa_make_absolute(record);
    if (r == 0)
        r = pfa_get_full_wname(record, out);
    else
        out[0] = 0;
    pfa_free_vyr_file(&record);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_wname_is_absolute(const wchar16 *name)
try {
    pfa_file *record = pfa_from_wname(name);
    // A name that makes no record is reported as 0, the same as a relative one.
    int r = record && pfa_is_absolute(record) == 1 ? 1 : 0;
    pfa_free_vyr_file(&record);
    return r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_split_wname(const wchar16 *name, wchar16 *location, int *type, wchar16 *base, wchar16 *ext, int *version)
try {
    char narrow[PFA_NAME_SIZE];
    size_t units = 0;
    // The count stops at PFA_NAME_SIZE, so a very long text is not read further. Bytes are limited
    // separately: a name within the unit limit can still be refused by narrowName when its
    // characters take several bytes each.
    if (name)
        while (name[units] && units < PFA_NAME_SIZE)
            ++units;
    if (!name || units >= PFA_NAME_SIZE || !narrowName(name, narrow))
        return PFA_E_INVALID_INPUT;
    pfa_file *record = nullptr;
    if (int r = pfa_alloc_vyr_file(&record))
        return r;
    int r = pfa_parse_leaf(record, -1, narrow);
    if (r == 0) {
        char text[PFA_NAME_SIZE];
        int t = record->location;
        // The status of widen is dropped here and below: a part that cannot be fetched or
        // converted comes back empty while the call still returns 0.
        if (location)
            widen(pfa_get_location_string(record, text, &t), text, location);
        if (type)
            *type = t;
        if (base)
            widen(pfa_get_base_name(record, text), text, base);
        if (ext) {
            if (record->type == PFA_TYPE_DIR)
                ext[0] = 0;
            else
                widen(pfa_get_ext(record, text), text, ext);
        }
        if (version)
            *version = record->version;
    }
    pfa_free_vyr_file(&record);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_has_string_version(pfa_file *record)
try {
    // Judged by the text in this field, not by the numeric version that pfa_split_wname gives.
    return pfaValid(record) && pfaFieldLen(record, PFA_FIELD_ITER) > 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_list_wnames(const wchar16 *dir, const wchar16 *patterns, int mask, int flags, wchar16 ***array, int newest)
try {
    if (!array)
        return 0;
    pfa_file *record = pfa_from_dir_wname(dir);
    if (!record)
        return 0;
    int count = 0;
    pfa_file **found = nullptr;
    int r = pfa_scandir_patterns(record, flags, patterns, &count, &found, newest);
    int listed = 0;
    for (int i = 0; r == 0 && i < count; ++i) {
        wchar16 text[PFA_NAME_SIZE];
        // An entry whose name does not convert is skipped, so the result can be lower than the
        // number scanned. It counts what this call appended, not the length of *array.
        if (pfa_get_file_wname(found[i], mask, text) != 0)
            continue;
        size_t n = 0;
        while (text[n])
            ++n;
        // The terminator is copied too: "abc" takes 4 units. The caller must free each text as
        // well as the array.
        wchar16 *copy = (wchar16 *)getmem((n + 1) * sizeof(wchar16));
        memcpy(copy, text, (n + 1) * sizeof(wchar16));
        xar_alloc_or_append(array, 1, sizeof(wchar16 *), WIDE_COPY_GROWTH, &copy);
        ++listed;
    }
    // The records and their array are released only when this flag hands them over; otherwise they
    // are not this call's to free. The wide copies do not depend on them.
    if (r == 0 && (flags & PFA_SCAN_CALLER_OWNS)) {
        for (int i = 0; i < count; ++i)
            pfa_free_vyr_file(&found[i]);
        xar_free(&found);
    }
    pfa_free_vyr_file(&record);
    return listed;
}
QMO_C_CATCH(qmoNullConv)

int pfa_list_wnames_newest(const wchar16 *dir, const wchar16 *patterns, int mask, wchar16 ***array)
try {
    return pfa_list_wnames(dir, patterns, mask, PFA_SCAN_FILES, array, 1);
}
QMO_C_CATCH(qmoNullConv)

int pfa_icon_path_add(pfa_icon_path ***array, const char *icon, const char *path)
try {
    if (!array || !icon || !path)
        return PFA_E_INVALID_INPUT;
    pfa_icon_path *block = (pfa_icon_path *)getmem_null(sizeof(pfa_icon_path));
    if (!block) {
        dbg_err_crash("pfa_icon_path_add", "alloc failed");
        return PFA_E_ERROR;
    }
    /* Each text is cut to its 259 characters. */
    snprintf(block->icon, sizeof block->icon, "%s", icon);
    snprintf(block->path, sizeof block->path, "%s", path);
    // Once appended, the block is reached through the array. If the append fails, nothing else
    // holds it, so it is freed here.
    if (!xar_alloc_or_append(array, 1, sizeof(pfa_icon_path *), ICON_GROWTH, &block)) {
        rlsmem(block);
        dbg_err_crash("pfa_icon_path_add", "append failed");
        return PFA_E_ERROR;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_stdin(void)
try {
    // The table keeps the record for later calls, so the caller must not free it. The same holds
    // for the output and error streams.
    return stdStream(stdStreams[0]);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_stdout(void)
try {
    return stdStream(stdStreams[1]);
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_stderr(void)
try {
    return stdStream(stdStreams[2]);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
