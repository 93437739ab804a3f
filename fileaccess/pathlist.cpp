/*
 * Turns a search-path text into a list of unique directories, held as two parallel arrays of names
 * and file records. Each token becomes a record, is made absolute and is tested on disk: an
 * existing directory is stored under its full name with its record, another token is dropped or
 * stored as written without one. The store step takes over the record it is given, and both arrays
 * must grow and shrink together because one index addresses both.
 */
#include "fileaccess/pathlist.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfaparse.h"

namespace {

enum { LIST_GROWTH = 20, E_NULL = 92, E_FULL = 78, E_NONE_VALID = 100, SEARCH_TRACE_MODE = 1958 };

int findEntry(const path_list *list, const wchar16 *text)
{
    /* Lists reach thousands of entries: test the length at the known end
    ** first, then the bytes. */
    size_t n = std::char_traits<char16_t>::length(text);
    // An entry holds at most 259 units and a terminator, so a longer text cannot match; the test
    // also keeps entry[n] in bounds.
    if (n >= PFA_NAME_SIZE)
        return -1;
    for (int i = 0; i < list->count; i++) {
        const wchar16 *entry = list->entries[i].text;
        // Entries are zero-filled, so a zero at n does not prove equal length: for the 5-unit text
        // "C:\ab" the entry "C:\a" also has zero at index 5, and memcmp then finds the difference
        // at index 4.
        if (entry[n] == 0 && memcmp(entry, text, n * sizeof *text) == 0)
            return i;
    }
    return -1;
}

/* 0, or 78 when the list is full (the record then released). */
int store(path_list *list, const wchar16 *text, pfa_file *record)
{
    // Looked up before the limit test, so a duplicate still succeeds once the list is full. The
    // record fills the slot of an entry stored without one; otherwise the older record stays.
    int at = findEntry(list, text);
    if (at >= 0) {
        if (!list->records[at])
            list->records[at] = record;
        else
            pfa_free_vyr_file(&record);
        return 0;
    }
    if (list->count >= PATH_LIST_MAX) {
        pfa_free_vyr_file(&record);
        return E_FULL;
    }
    path_list_entry entry{};
    std::char_traits<char16_t>::copy(entry.text, text,
                                     std::min<size_t>(std::char_traits<char16_t>::length(text), PFA_NAME_SIZE - 1));
    if (!xar_alloc_or_append(&list->entries, 1, sizeof entry, LIST_GROWTH, &entry))
        return pfa_free_vyr_file(&record), E_FULL;
    // The name is taken back out when its record cannot be added, or later indexes would pair
    // names with the wrong records.
    if (!xar_alloc_or_append(&list->records, 1, sizeof record, LIST_GROWTH, &record)) {
        xar_shrink(&list->entries, 1);
        return pfa_free_vyr_file(&record), E_FULL;
    }
    list->count++;
    return 0;
}

bool separator(wchar16 c) { return c == u';' || c == u' ' || c == u','; }

/* A record of a token: literally for text read from files. */
pfa_file *tokenRecord(const std::u16string &token, bool literal)
{
    if (!literal)
        return pfa_from_wname(token.c_str());
    char narrow[PFA_NAME_SIZE];
    pfa_file *record = nullptr;
    if (vyr_wstr_to_str_buf(token.c_str(), narrow, sizeof narrow) != VYR_CONV_OK || pfa_alloc_vyr_file(&record) != 0)
        return nullptr;
    if (pfa_put_full_name_literal(record, nullptr, narrow, PFA_DIR_ASK) != 0)
        pfa_free_vyr_file(&record);
    return record;
}

} // namespace

int path_list_add(const wchar16 *text, path_list *list, int split, int store_invalid, int literal)
{
    if (!list)
        return E_NULL;
    if (list->count == -1)
        list->count = 0;
    if (!text || !*text)
        return 0;
    if (list->count >= PATH_LIST_MAX)
        return E_FULL;
    int wellFormed = 0, valid = 0, result = 0;
    const wchar16 *p = text;
    while (*p && result == 0) {
        std::u16string token;
        if (split) {
            while (*p && separator(*p))
                p++;
            while (*p && !separator(*p))
                token.push_back(*p++);
        } else {
            while (*p)
                token.push_back(*p++);
        }
        if (token.empty() || token.size() >= PFA_NAME_SIZE)
            continue;
        pfa_file *record = tokenRecord(token, literal);
        if (!record)
            continue;
        if (pfa_make_absolute(record) != 0) {
            pfa_free_vyr_file(&record);
            continue;
        }
        wellFormed++;
        wchar16 full[PFA_NAME_SIZE];
        // Only a definite 1 counts: a location without an access test answers -1, and its
        // directory is treated as not existing.
        if (pfa_is_dir(record) && pfa_access(record, PFA_ACCESS_EXISTS) == 1 && pfa_get_full_wname(record, full) == 0) {
            valid++;
            result = store(list, full, record);
        } else {
            pfa_free_vyr_file(&record);
            if (store_invalid) {
                if (run_mode_is_active(SEARCH_TRACE_MODE))
                    dbg_info("add_path_to_array_low", "storing invalid directory %ws", token.c_str());
                result = store(list, token.c_str(), nullptr);
            }
        }
    }
    // Two missing directories with store_invalid are both stored, yet the call returns 100,
    // because wellFormed is 2 and valid is 0.
    if (result == 0 && store_invalid && wellFormed > 0 && valid == 0)
        result = E_NONE_VALID;
    return result;
}

extern "C" {

// path_list_add can throw while it builds tokens; the function try block keeps that from C
// callers.
int add_path_to_array_low(const wchar16 *text, path_list *list, int split, int store_invalid)
try {
    return path_list_add(text, list, split, store_invalid, 0);
}
QMO_C_CATCH(qmoNullConv)

int add_path_to_array(const wchar16 *text, path_list *list, int split)
try {
    return add_path_to_array_low(text, list, split, 0);
}
QMO_C_CATCH(qmoNullConv)

void path_list_clear(path_list *list)
try {
    if (!list)
        return;
    for (int i = 0; i < xar_count(&list->records); i++)
        pfa_free_vyr_file(&list->records[i]);
    xar_free(&list->records);
    xar_free(&list->entries);
    list->count = -1;
}
QMO_C_CATCH_VOID(qmoNullConv)

} // extern "C"
