/*
 * Works out which version number a record should carry: its own, the newest in its directory or
 * the next free one. pfa_resolve_version and pfa_set_version_by_choice ask the location's
 * catalogue before they scan; without an answer, scanRecord hands the directory to
 * pfa_scan_versions, whose matcher keeps the highest numbers in a Scan, and complete turns the
 * result into the choice. matcher relies on pfaEntryVersion giving -1 for names that are no
 * version of the base.
 */
#include "fileaccess/pfaversion.h"

#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrhostos.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaregval.h"

namespace {

struct Scan {
    const char *base;
    size_t length;
    // -1 means no match yet, which stays distinct from 0, the unnumbered file.
    int exact = -1;
    int caseBlind = -1;
};

int matcher(pfa_file *, const char *name, int, void *data)
{
    Scan *s = (Scan *)data;
    if (!name)
        return 1;
    bool caseBlind = false;
    int v = pfaEntryVersion(name, s->base, s->length, &caseBlind);
    int &best = caseBlind ? s->caseBlind : s->exact;
    if (v > best)
        best = v;
    return 1; /* every entry goes to the matcher; none is delivered */
}

/* Asks the location's catalogue: 0 and the number (and text) or its code. */
int askLocation(pfa_file *record, int choice, int *number, char *text)
{
    *number = -1;
    // Cleared first, so callers can test the text after a call that sets only the number.
    text[0] = '\0';
    return pfaloc_call_FIPP(record, PFAM_PfaGetFileVersion, choice, number, text);
}

// found is the highest version, or -1 for none. For choices 0, 1 and 2, found 5 gives 5, 5, 6;
// found 0 gives 1, 0, 2, as the unnumbered file takes the place of version 1; found -1 gives 1,
// PFA_E_NOT_FOUND, 1.
int complete(int found, int choice, int *out)
{
    if (found < 0) {
        if (choice == 1)
            return PFA_E_NOT_FOUND;
        *out = 1;
    } else if (found > 0) {
        *out = choice == 2 ? found + 1 : found;
    } else {
        *out = choice == 2 ? 2 : choice == 0 ? 1 : 0;
    }
    return PFA_E_NO_ERROR;
}

/* The record's directory scanned for its name and extension. */
int scanRecord(pfa_file *record, int choice, int *out)
{
    char base[PFA_NAME_SIZE];
    if (pfa_get_file_name(record, PFA_SEL_NAME | PFA_SEL_EXT, base) != 0)
        return PFA_E_INVALID_NAME;
    pfa_file *dir = pfa_dir_of_file(record);
    // The callers have already asked the location, so the last argument keeps the scan from asking
    // again.
    int r = pfa_scan_versions(dir, base, choice, out, 0);
    pfa_free_vyr_file(&dir);
    return r;
}

} // namespace

extern "C" {

int pfa_resolve_version(pfa_file *record, int choice, int *out)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!out || choice < 0 || choice > 2)
        return PFA_E_INVALID_INPUT;
    if (choice == 0) {
        *out = record->version;
        return PFA_E_NO_ERROR;
    }
    int n;
    char text[PFA_NAME_SIZE];
    if (askLocation(record, choice, &n, text) == 0) {
        // A catalogue that answers with a negative number settles the matter: no scan follows.
        if (n < 0)
            return PFA_E_NOT_FOUND;
        *out = n;
        return PFA_E_NO_ERROR;
    }
    return scanRecord(record, choice, out);
}
QMO_C_CATCH(pfaConv)

int pfa_scan_versions(pfa_file *dir, const char *base, int choice, int *out, int ask_location)
try {
    if (!pfaValid(dir) || !base || !out)
        return PFA_E_NO_ACCESS;
    if (ask_location) {
        pfa_file *scratch = nullptr;
        int n;
        char text[PFA_NAME_SIZE];
        bool answered = pfa_alloc_vyr_file(&scratch) == 0 && pfa_put_full_name_in_dir(scratch, dir, base) == 0 &&
                        askLocation(scratch, choice, &n, text) == 0 && n >= 0;
        pfa_free_vyr_file(&scratch);
        if (answered) {
            *out = n;
            return PFA_E_NO_ERROR;
        }
    }
    /* The caller's directory record stays as it was: a copy is listed. */
    pfa_file *listing = pfa_duplicate(dir);
    if (!listing)
        return PFA_E_NO_ACCESS;
    if (pfa_open_dir_subset(listing, base, nullptr, 0) != 0) {
        pfa_free_vyr_file(&listing);
        return PFA_E_NO_ACCESS;
    }
    Scan scan{base, strlen(base)};
    pfa_file *entry = nullptr;
    int r = pfa_alloc_vyr_file(&entry);
    while (r == 0)
        r = pfaloc_call_FLPPPI(listing, PFAM_PfaDirReadNext, entry, (void *)matcher, &scan, PFA_DIR_READ_CALLBACK);
    pfa_free_vyr_file(&entry);
    pfa_close(listing);
    int caseSensitive = pfa_loc_case_sensitive(listing);
    pfa_free_vyr_file(&listing);
    if (r != PFA_E_QUIT)
        return PFA_E_NO_ACCESS; /* a listing that failed is no empty directory */
    int found = scan.exact;
    // With exact 2 and case-blind 5 the result is 5 where the location ignores case, else 2.
    if (scan.caseBlind > found && !caseSensitive)
        found = scan.caseBlind;
    int r2 = complete(found, choice, out);
    if (r2 == PFA_E_NO_ERROR && !vyr_is_win9x())
        register_versioned_file_types(*out);
    return r2;
}
QMO_C_CATCH(pfaConv)

int pfa_set_version_by_choice(pfa_file *record, int choice, int *out)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (choice < 0 || choice > 2)
        return PFA_E_INVALID_INPUT;
    int n;
    char text[PFA_NAME_SIZE];
    if (askLocation(record, choice, &n, text) == 0) {
        if (text[0])
            pfa_put_string_version(record, text);
        else if (n < 0)
            return PFA_E_NOT_FOUND;
    } else if (int r = scanRecord(record, choice, &n)) {
        return r;
    }
    if (out)
        *out = n;
    // A location may give a text with no number; then n is -1 and the record's number stays as it
    // was.
    if (n >= 0)
        pfa_put_version(record, n);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_set_newest_version(pfa_file *record, int *out)
try {
    return pfa_set_version_by_choice(record, 1, out);
}
QMO_C_CATCH(pfaConv)

int pfa_set_next_version(pfa_file *record)
try {
    return pfa_set_version_by_choice(record, 2, nullptr);
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_dir_of_file(pfa_file *record)
try {
    if (!pfaValid(record))
        return nullptr;
    pfa_file *dir = pfa_duplicate(record);
    if (!dir || record->type == PFA_TYPE_DIR)
        return dir;
    // The copy becomes its directory by losing name, extension and version; a step that fails
    // frees the copy, so the caller gets a whole record or null.
    if (pfa_put_field(dir, PFA_FIELD_NAME, "") || pfa_put_field(dir, PFA_FIELD_EXT, "") || pfa_put_version(dir, 0) ||
        pfa_put_obj_type(dir, PFA_TYPE_DIR)) {
        pfa_free_vyr_file(&dir);
        return nullptr;
    }
    return dir;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

int pfaEntryVersion(const char *name, const char *base, size_t length, bool *caseBlind)
{
    *caseBlind = false;
    if (strncmp(name, base, length) != 0) {
        if (strncasecmp(name, base, length) != 0)
            return -1;
        *caseBlind = true;
    }
    const char *rest = name + length;
    if (!*rest)
        return 0;
    if (*rest != '.')
        return -1;
    // For base bracket.prt, bracket.prt.12 gives 12, and bracket.prtx has already failed the dot
    // test. A suffix read as 0 gives -1, so it can't pass for the unnumbered file.
    int v = pfu_atoi_short(rest + 1);
    return v != 0 ? v : -1;
}
