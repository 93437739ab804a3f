/*
 * Lists the versions a file has in its directory, turns relative version numbers into real ones
 * and orders directory records by name and version. pfa_get_versions walks the directory with
 * collector as the filter, which gathers numbers into a Collect and lets no entry through;
 * pfa_resolve_relative_version sorts that list and picks from its end. The exported comparisons,
 * the sort and the merge share compareNames, so a change there moves them together.
 * pfaSortVersionsKeepFirst instead works on keys built once per record, and compareKeys has to
 * keep the same order as compareNames.
 */
#include "fileaccess/pfaverlist.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaversion.h"

namespace {

enum { METHOD_MISSING = -1 };

// Both lists start null and grow on the first append. Names equal to base but for letter case are
// kept apart because the location's case rule is consulted only after the listing.
struct Collect {
    const char *base;
    size_t length;
    int *exact;
    int *caseBlind;
};

int collector(pfa_file *, const char *name, int, void *data)
{
    Collect *c = (Collect *)data;
    if (!name)
        return 1;
    bool caseBlind = false;
    int v = pfaEntryVersion(name, c->base, c->length, &caseBlind);
    // -1 marks a name that is no version of base; 0 is the unnumbered file and does enter the
    // list.
    if (v >= 0)
        xar_alloc_or_append(caseBlind ? &c->caseBlind : &c->exact, 1, sizeof(int), 8, &v);
    return 1;
}

// A location without the versioning method gets the caller's default in place of the raw -1, whose
// bits would all read as set flags.
int rawVersioning(pfa_file *record, int missing)
{
    int r = pfaloc_call_F(record, PFAM_PfaLocGetVersioning);
    return r == METHOD_MISSING ? missing : r;
}

/* The text a listing sorts a record by: its name (a directory's last
** component) and ".ext", folded when the record's case rule says so. */
int sortText(pfa_file *f, char *out)
{
    int n;
    if (f->type == PFA_TYPE_DIR) {
        char last[PFA_NAME_SIZE];
        pfa_get_field_last_component(f, PFA_FIELD_LOC3, '/', last);
        n = (int)strlen(last);
        memcpy(out, last, (size_t)n);
    } else {
        n = pfaFieldLen(f, PFA_FIELD_NAME);
        memcpy(out, pfaFieldText(f, PFA_FIELD_NAME), (size_t)n);
    }
    if (int e = pfaFieldLen(f, PFA_FIELD_EXT)) {
        out[n++] = '.';
        memcpy(out + n, pfaFieldText(f, PFA_FIELD_EXT), (size_t)e);
        n += e;
    }
    out[n] = '\0';
    if (pfa_name_folds_case(f))
        for (char *p = out; *p; ++p)
            if (*p >= 'A' && *p <= 'Z')
                *p = (char)(*p - 'A' + 'a');
    return n;
}

/* File-system locations never fold: answered here without the exported
** call, which a sort would make twice per comparison. */
bool foldsCase(pfa_file *f)
{
    if (pfaValid(f) && (f->location == PfaStdFilesystem || f->location == PfaUNC))
        return false;
    return pfa_name_folds_case(f) != 0;
}

/* A file record's sort text read in place, one byte at a time: sorts call
** the comparison n log n times, so it builds no copies. */
struct SortCursor {
    const char *name, *ext;
    int nameLen, extLen, length;
    bool fold;
    explicit SortCursor(pfa_file *f)
        : name(pfaFieldText(f, PFA_FIELD_NAME)), ext(pfaFieldText(f, PFA_FIELD_EXT)),
          nameLen(pfaFieldLen(f, PFA_FIELD_NAME)), extLen(pfaFieldLen(f, PFA_FIELD_EXT)),
          length(nameLen + (extLen ? extLen + 1 : 0)), fold(foldsCase(f))
    {
    }
    char at(int k) const
    {
        // Past the end the cursor yields zeros, like a C string, which is what stops the loop in
        // compareNames. With name 'ab' and extension 'prt' the length is 6: at(2) is the dot,
        // at(3) the 'p' and at(6) zero.
        if (k >= length)
            return '\0';
        char c = k < nameLen ? name[k] : k == nameLen ? '.' : ext[k - nameLen - 1];
        return fold && c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
};

// Files come before directories, whatever their names. Bytes compare as signed char here and in
// compareKeys, so those above 127 sort before ASCII; changing one side alone would make the two
// sorts disagree.
int compareNames(pfa_file *a, pfa_file *b)
{
    bool da = a->type == PFA_TYPE_DIR, db = b->type == PFA_TYPE_DIR;
    if (da != db)
        return da ? 1 : -1;
    if (!da) {
        SortCursor ca(a), cb(b);
        int k = 0;
        if (!ca.fold && !cb.fold) {
            /* Compared in place; the byte loop below finishes the rare
            ** cases (a name that is a prefix of the other). */
            const char *p = ca.name, *q = cb.name;
            for (int m = std::min(ca.nameLen, cb.nameLen); k < m; ++k)
                if (p[k] != q[k] || !p[k])
                    return (signed char)p[k] - (signed char)q[k];
            /* Equal names (the versions of one file): both go on with '.'
            ** and their extensions. */
            if (ca.nameLen == cb.nameLen && ca.extLen && cb.extLen) {
                p = ca.ext;
                q = cb.ext;
                int j = 0, m = std::min(ca.extLen, cb.extLen);
                for (; j < m; ++j)
                    if (p[j] != q[j] || !p[j])
                        return (signed char)p[j] - (signed char)q[j];
                if (ca.extLen == cb.extLen)
                    return 0;
                // The extensions agree for j bytes but differ in length, so the byte loop resumes
                // where the shorter one ends. For 'ab.prt' and 'ab.prtx', k goes from 2 to 2 + 1 +
                // 3 = 6, where zero meets 'x'.
                k += 1 + j;
            }
        }
        for (;; ++k) {
            char p = ca.at(k), q = cb.at(k);
            if (p != q || !p)
                return (signed char)p - (signed char)q;
        }
    }
    char ta[2 * PFA_NAME_SIZE], tb[2 * PFA_NAME_SIZE];
    sortText(a, ta);
    sortText(b, tb);
    for (const char *p = ta, *q = tb;; ++p, ++q)
        if (*p != *q || !*p)
            return (signed char)*p - (signed char)*q;
}

/* Version texts first (length, then bytes), then version numbers; a total
** order, so sorts and trees that use it stay sound. */
int compareVersions(pfa_file *a, pfa_file *b)
{
    int r = compareNames(a, b);
    if (r != 0)
        return r;
    int la = pfaFieldLen(a, PFA_FIELD_ITER), lb = pfaFieldLen(b, PFA_FIELD_ITER);
    if (la || lb) {
        // Length first makes digit texts order by value: '9' comes before '10'. A record without a
        // text has length 0 and sorts before the same name with one.
        r = la != lb ? la - lb : memcmp(pfaFieldText(a, PFA_FIELD_ITER), pfaFieldText(b, PFA_FIELD_ITER), (size_t)la);
    } else {
        r = a->version - b->version;
    }
    if (r == 0)
        dbg_info("pfautl_comp_all_versions", "duplicates in file list!");
    return r;
}

/* What compareVersions reads of a record, with its sort text and version
** text in one shared buffer. */
struct VersionKey {
    pfa_file *record;
    // Offsets, not pointers: the shared buffer may move while texts are still being added.
    uint32_t text, iter; /* offsets in the buffer */
    uint16_t textLength, iterLength;
    int version, index;
    bool dir;
};

int compareKeys(const VersionKey &a, const VersionKey &b, const char *texts)
{
    if (a.dir != b.dir)
        return a.dir ? 1 : -1;
    const char *p = texts + a.text, *q = texts + b.text;
    for (int k = 0;; ++k) {
        char c = k < a.textLength ? p[k] : '\0', d = k < b.textLength ? q[k] : '\0';
        if (c != d || !c)
            return (signed char)c - (signed char)d;
    }
}

// Like compareVersions but without the log, since a sort may compare the same pair more than once;
// pfaSortVersionsKeepFirst logs each duplicate itself.
int compareKeyVersions(const VersionKey &a, const VersionKey &b, const char *texts)
{
    int r = compareKeys(a, b, texts);
    if (r != 0)
        return r;
    int la = a.iterLength, lb = b.iterLength;
    if (la || lb)
        return la != lb ? la - lb : memcmp(texts + a.iter, texts + b.iter, (size_t)la);
    return a.version - b.version;
}

} // namespace

int pfaSortVersionsKeepFirst(pfa_file **records, int count)
{
    if (!records || count < 2)
        return count;
    std::vector<VersionKey> keys((size_t)count);
    std::vector<char> texts;
    texts.reserve((size_t)count * 16);
    for (int i = 0; i < count; ++i) {
        pfa_file *f = records[i];
        char text[2 * PFA_NAME_SIZE];
        int n = sortText(f, text);
        int il = pfaFieldLen(f, PFA_FIELD_ITER);
        VersionKey &k = keys[(size_t)i];
        k = VersionKey{f, (uint32_t)texts.size(), 0, (uint16_t)n, (uint16_t)il, f->version, i, f->type == PFA_TYPE_DIR};
        texts.insert(texts.end(), text, text + n);
        k.iter = (uint32_t)texts.size();
        texts.insert(texts.end(), pfaFieldText(f, PFA_FIELD_ITER), pfaFieldText(f, PFA_FIELD_ITER) + il);
    }
    // Taken after the last insert, as growth of the vector would leave it dangling.
    const char *t = texts.data();
    std::sort(keys.begin(), keys.end(), [t](const VersionKey &a, const VersionKey &b) {
        int r = compareKeyVersions(a, b, t);
        // std::sort isn't stable; the input index puts the earliest of equal records first, which
        // makes it the one kept.
        return r < 0 || (r == 0 && a.index < b.index);
    });
    int kept = 0;
    std::vector<pfa_file *> later;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && compareKeyVersions(keys[i - 1], keys[i], t) == 0) {
            dbg_info("pfautl_comp_all_versions", "duplicates in file list!");
            later.push_back(keys[i].record);
            continue;
        }
        records[kept++] = keys[i].record;
    }
    std::copy(later.begin(), later.end(), records + kept);
    return kept;
}

extern "C" {

int pfa_get_versions(pfa_file *record, int **out)
try {
    if (!pfaValid(record) || !out)
        return -1;
    if (get_run_mode() == PFA_TRACE_MODE)
        dbg_info("pfa_get_versions", "Find all versions of this file.");
    char base[PFA_NAME_SIZE];
    if (pfa_get_file_name(record, PFA_SEL_NAME | PFA_SEL_EXT, base) != 0)
        return -1;
    pfa_file *dir = pfa_dir_of_file(record);
    if (!dir)
        return -1;
    if (pfa_dir_open(dir) != 0) {
        pfa_free_vyr_file(&dir);
        return -1;
    }
    Collect c{base, strlen(base), nullptr, nullptr};
    pfa_file *entry = nullptr;
    int r = pfa_alloc_vyr_file(&entry);
    // collector skips each name, so the call is expected to run to the end and answer PFA_E_QUIT;
    // any other code counts as a failed listing.
    while (r == 0)
        r = pfaloc_call_FLPPPI(dir, PFAM_PfaDirReadNext, entry, (void *)collector, &c, PFA_DIR_READ_CALLBACK);
    pfa_free_vyr_file(&entry);
    pfa_close(dir);
    // Names that differ in case belong to the file only where the location ignores case. dir is
    // still needed for that question, so it is freed after it.
    if (xar_count(&c.caseBlind) && !pfa_loc_case_sensitive(dir))
        xar_alloc_or_append(&c.exact, xar_count(&c.caseBlind), sizeof(int), 8, c.caseBlind);
    xar_free(&c.caseBlind);
    pfa_free_vyr_file(&dir);
    if (r != PFA_E_QUIT) {
        xar_free(&c.exact);
        return -1; /* a listing that failed is no empty directory */
    }
    *out = c.exact;
    return xar_count(&c.exact);
}
QMO_C_CATCH(qmoCrtConv)

int pfa_resolve_relative_version(pfa_file *record)
try {
    if (!pfaValid(record))
        return PFA_E_INVALID_INPUT;
    int v = record->version;
    if (v == 0) {
        if (pfaFieldLen(record, PFA_FIELD_ITER))
            return PFA_E_NO_ERROR;
        return pfa_set_newest_version(record, nullptr);
    }
    if (v < 0) {
        int *list = nullptr;
        int n = pfa_get_versions(record, &list);
        int r = PFA_E_NOT_FOUND;
        // With versions 1, 2 and 5 (n = 3), -1 picks list[3 - 1 - 1] = 2 and -2 picks 1; -3 fails
        // the test and the record keeps its -3.
        if (n > -v) {
            std::sort(list, list + n);
            r = pfa_put_version(record, list[n - 1 + v]);
        }
        xar_free(&list);
        return r;
    }
    if (pfa_access(record, PFA_ACCESS_EXISTS) != 0)
        return PFA_E_NO_ERROR;
    if (v >= 2)
        return PFA_E_NOT_FOUND;
    // Version 1 may exist as the unnumbered file, so 0 is tried and stays in the record when that
    // file is there; otherwise the 1 is put back.
    pfa_put_version(record, 0);
    if (pfa_access(record, PFA_ACCESS_EXISTS) != 0)
        return PFA_E_NO_ERROR;
    pfa_put_version(record, 1);
    return PFA_E_NOT_FOUND;
}
QMO_C_CATCH(pfaConv)

int pfa_set_version_if_missing(pfa_file *record)
try {
    if (!pfaValid(record))
        return PFA_E_INVALID_INPUT;
    if (!(pfa_loc_versioning(record) & PFA_VERSIONING_INSTANCE_OF_GENERIC))
        return PFA_E_NOT_VALID;
    if (pfaFieldLen(record, PFA_FIELD_ITER))
        return PFA_E_EXIST;
    int n = -1;
    char text[PFA_NAME_SIZE] = "";
    if (int r = pfaloc_call_FIPP(record, PFAM_PfaGetFileVersion, 1, &n, text))
        return r;
    if (n < 0)
        return PFA_E_NOT_FOUND;
    // A location that gives a number but no text leaves the record unchanged, and the call still
    // succeeds.
    if (text[0])
        return pfa_put_string_version(record, text);
    dbg_info("pfa_set_version_if_missing", "no string version");
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_versions_match(pfa_file *a, pfa_file *b)
try {
    if (!pfaValid(a) || !pfaValid(b))
        return 0;
    // The two defaults differ only in PFA_VERSIONING_1, which the comparison below masks out, so
    // two locations without the method agree.
    int va = rawVersioning(a, PFA_VERSIONING_1 | PFA_VERSIONING_NUMBERED);
    int vb = rawVersioning(b, PFA_VERSIONING_NUMBERED);
    if ((va & ~PFA_VERSIONING_1) != (vb & ~PFA_VERSIONING_1))
        return 0;
    if (va & PFA_VERSIONING_NUMBERED) {
        // The unnumbered file and version 1 are one version: 0 matches 1, while 1 does not match
        // 2.
        bool low = (a->version == 0 || a->version == 1) && (b->version == 0 || b->version == 1);
        if (a->version != b->version && !low)
            return 0;
    }
    if (va & PFA_VERSIONING_INSTANCE_OF_GENERIC) {
        int la = pfaFieldLen(a, PFA_FIELD_ITER), lb = pfaFieldLen(b, PFA_FIELD_ITER);
        // A text missing on either side counts as a match; two different texts are needed to fail
        // here.
        if (la && lb &&
            (la != lb || memcmp(pfaFieldText(a, PFA_FIELD_ITER), pfaFieldText(b, PFA_FIELD_ITER), (size_t)la)))
            return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_compare_names(const void *a, const void *b)
try {
    return compareNames((pfa_file *)a, (pfa_file *)b);
}
QMO_C_CATCH(qmoNullConv)

int pfautl_comp_all_versions(const void *a, const void *b)
try {
    return compareVersions((pfa_file *)a, (pfa_file *)b);
}
QMO_C_CATCH(qmoNullConv)

int pfautl_comp_string_versions(const void *a, const void *b)
try {
    return compareVersions((pfa_file *)a, (pfa_file *)b);
}
QMO_C_CATCH(qmoNullConv)

int pfa_merge_newest(const void *existing, const void *added)
try {
    pfa_file *old = (pfa_file *)existing, *add = (pfa_file *)added;
    int r = compareNames(old, add);
    if (r != 0)
        return r;
    // Equal directories must not report 0, which would mark the new one as a duplicate; -1 gives
    // them an order instead.
    if (old->type == PFA_TYPE_DIR)
        return -1;
    /* The version is written alone: the kept record stays found at its
    ** location. */
    if (add->version > old->version)
        old->version = add->version;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_sort_by_versions(pfa_file **records, int count)
try {
    if (records && count > 1)
        std::sort(records, records + count, [](pfa_file *a, pfa_file *b) { return compareVersions(a, b) < 0; });
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
