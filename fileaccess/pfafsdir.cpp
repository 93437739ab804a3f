/*
 * Lists directories, drives and wildcard-search results as file records, and creates, removes and
 * moves directories. Opening puts a pfafs_dir_state in the stream's handle; it holds either a
 * listing or a search, and reading, cache checks and closing all work from it. Reading moves an
 * index until PFA_E_QUIT, opening again rewinds it, and closing frees what the state owns. A
 * wildcard search walks the tree at once and returns a directory record whose stream is already
 * open on the results. The drive policy read from the registry is kept for the whole process.
 */
#include "fileaccess/pfafsdir.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrstrlist.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafsname.h"
#include "fileaccess/pfafsreg.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfantcache.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaregval.h"
#include "fileaccess/pfasyscall.h"
#include "platform/platvol.h"

namespace {

const char DRIVES[] = "pfafs:drives";
const char POLICY_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
enum { SEARCH_DEPTH_LIMIT = 260, SEL_NO_HOST = PFA_SEL_DEVICE | PFA_SEL_PATH | 56 };

// The policy bits as last read, bit 0 for drive A. noViewRead tells a policy of zero from one that
// has not been read.
DWORD noViewOnDrive = 0;
bool noViewRead = false;

/* The listing index of an entry, kept as a plain word on its record. */
int locationValueKind = -1;
// The word is an index and points to no memory, so copying a record copies the value itself.
void copyWord(void *value, void **copy) { *copy = value; }
int locationValue()
{
    attached_data_register_once(nullptr, copyWord, nullptr, &locationValueKind);
    return locationValueKind;
}

// Null for a missing stream as well as for one not opened, which lets the methods cover both with
// one test.
pfafs_dir_state *stateOf(pfa_stream *s) { return s ? (pfafs_dir_state *)s->handle : nullptr; }

bool isDrives(const char *name) { return strcmp(name, DRIVES) == 0; }

bool isDrivesRecord(pfa_file *f)
{
    char name[PFA_NAME_SIZE];
    return pfa_get_file_name(f, SEL_NO_HOST, name) == 0 && isDrives(name);
}

/* Two backslashes alone, with a server, or with a server and one closing
** backslash. */
bool isNetworkName(const char *name)
{
    if (name[0] != '\\' || name[1] != '\\')
        return false;
    // "\\srv" and "\\srv\" are network names; "\\srv\share" is not, since text follows the
    // backslash after the server.
    const char *slash = strchr(name + 2, '\\');
    return !slash || slash[1] == '\0';
}

// Passed through the finder's untyped data pointer to collect; want decides whether times and
// sizes are stored too.
struct Collect {
    pfafs_listing *listing;
    bool want;
};

void collect(void *data, const char *name, DWORD attributes, DWORD sizeLow, const FILETIME *written)
{
    Collect *c = (Collect *)data;
    // Longer names are left out because readers copy a listed name into a buffer of PFA_NAME_SIZE.
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0 || strlen(name) >= PFA_NAME_SIZE)
        return;
    c->listing->names.emplace_back(name);
    // The vectors are parallel: one index gives an entry's name and attributes and, where they
    // were asked for, its time and size. Each push must therefore happen for every accepted entry.
    c->listing->attributes.push_back(attributes & (PFAFS_ATTR_DIRECTORY | PFAFS_ATTR_HIDDEN));
    if (c->want) {
        // The two halves form a count of 100-nanosecond ticks. Taking off the 1970 epoch and
        // dividing by 10,000,000 leaves seconds since 1970.
        int64_t ft = (int64_t)(((uint64_t)written->dwHighDateTime << 32) | written->dwLowDateTime);
        c->listing->times.push_back((ft - NT_CACHE_EPOCH_1970) / 10000000);
        c->listing->sizes.push_back(sizeLow);
    }
}

/* The name the methods work on: without host on the file system, the full
** name on UNC. */
int systemName(pfa_file *f, char *out)
{
    return f->location == PfaUNC ? pfa_get_full_name(f, out) : pfa_get_file_name(f, SEL_NO_HOST, out);
}

// The search owns its found records and the base record, so they go with it. Null is accepted.
void freeSearch(pfafs_search *search)
{
    if (!search)
        return;
    for (pfa_file *&r : search->found)
        pfa_free_vyr_file(&r);
    pfa_free_vyr_file(&search->base);
    delete search;
}

/* Opens a directory: see the module comment. */
int fsDirOpen(pfa_file *f, pfa_stream *s, void *, void *pattern, void *want, int)
{
    if (!s)
        return PFA_E_INVALID_INPUT;
    // A stream that is already open is only rewound. The record made by a wildcard search is
    // opened this way, as its state was attached beforehand; pattern and want then have no effect.
    if (pfafs_dir_state *st = stateOf(s)) {
        if (st->listing)
            st->listing->index = 0;
        if (st->search)
            st->search->index = 0;
        return PFA_E_NO_ERROR;
    }
    if (!pfa_host_is_local(f))
        return PFA_E_CANT_OPEN;
    char name[PFA_NAME_SIZE];
    if (systemName(f, name) != 0)
        return PFA_E_INVALID_NAME;
    /* The watch starts (or the write time is read) before the listing is
    ** taken, so a change made while it is taken cannot go unseen. */
    auto *st = new pfafs_dir_state;
    int eligible = 0;
    if (!isDrives(name))
        eligible = nt_cache_dir_eligible(name, &st->eligible, &st->watch, &st->write_time);
    st->listing = pfafs_list(name, (const char *)pattern, want != nullptr);
    if (!st->listing) {
        // The watch may already be running, so it is released before the state that holds it is
        // deleted.
        nt_directory_cache_invalidate(&st->watch);
        delete st;
        return PFA_E_CANT_OPEN;
    }
    s->handle = st;
    // PFA_E_NOT_CACHABLE still means the directory is open: the handle is set and must be closed
    // like any other.
    return eligible ? PFA_E_NO_ERROR : PFA_E_NOT_CACHABLE;
}

int fsDirClose(pfa_file *, pfa_stream *s)
{
    pfafs_dir_state *st = stateOf(s);
    if (!st)
        return PFA_E_INVALID_INPUT;
    freeSearch(st->search);
    pfafs_list_free(st->listing);
    nt_directory_cache_invalidate(&st->watch);
    pfa_free_vyr_file(&st->location);
    delete st;
    // With the handle cleared, a second close finds no state and returns PFA_E_INVALID_INPUT.
    s->handle = nullptr;
    return PFA_E_NO_ERROR;
}

/* The entry record of a listed name: the directory's location, then the
** name parsed into its fields. The location is claimed from its text once
** per listing and copied into the later entries. */
int fillListedEntry(pfa_file *dir, pfafs_dir_state *st, pfa_file *entry, const char *name, int isDir, int flags)
{
    // Worked out at the first entry and kept, since the answer is the same for the whole listing;
    // a negative value means not yet known.
    if (st->drives < 0)
        st->drives = isDrivesRecord(dir) ? 1 : 0;
    bool drives = st->drives != 0;
    char location[PFA_NAME_SIZE];
    int r;
    if (!st->location || drives) {
        int type = dir->location;
        if ((r = pfa_get_location_string(dir, location, &type)) != 0)
            return r;
    }
    char text[PFA_NAME_SIZE];
    // The parser gets a copy, so the name held by the listing stays as it was. The copy fits
    // because collect refuses longer names and drive names have three characters.
    strcpy(text, name);
    entry->location = dir->location;
    int whole = drives && !(flags & PFAFS_READ_PARSE_DRIVES) ? 1 : 0;
    /* The parser empties the record, so the location is put after it. */
    if ((r = pfa_parse_PRIVATE_in_ctpfa(entry, 0, text, 1, isDir, whole)) != 0)
        return r;
    // A drive name such as "C:\" carries its own device, so no location from the list is added.
    if (drives)
        return 0;
    if (st->location)
        return pfa_copy_location(st->location, entry);
    if ((r = pfa_put_location_string(entry, location, dir->location)) != 0)
        return r;
    // A failure here is not the entry's failure: without the kept location, the next entry simply
    // derives it from the text again.
    if (pfa_alloc_vyr_file(&st->location) == 0 && pfa_copy_location(entry, st->location) != 0)
        pfa_free_vyr_file(&st->location);
    return 0;
}

// Fills entryv with the next accepted entry. Found records of a search are copied whole, while
// listed names are parsed into the record. The loop runs on past entries the filter turns down.
int fsDirReadNext(pfa_file *f, pfa_stream *s, void *entryv, void *filterv, void *data, int flags)
{
    pfafs_dir_state *st = stateOf(s);
    if (!st)
        return PFA_E_INVALID_INPUT;
    pfa_file *entry = (pfa_file *)entryv;
    auto filter = (int (*)(pfa_file *, const char *, int, void *))filterv;
    for (;;) {
        const char *name;
        char found[PFA_NAME_SIZE];
        int isDir = 0, hidden = 0, index = -1;
        pfa_file *hit = nullptr;
        if (st->search) {
            if ((size_t)st->search->index >= st->search->found.size())
                return PFA_E_QUIT;
            // The index is advanced at once, so the entry last read is at index - 1;
            // pfafs_search_entry_rel_dir relies on this.
            hit = st->search->found[(size_t)st->search->index++];
            isDir = hit->type == PFA_TYPE_DIR;
            if (pfa_get_file_name(hit, PFA_SEL_NAME | PFA_SEL_EXT, found) != 0) {
                dbg_err_crash("pfafs_dir_read_next", "problem with search pfa name");
                return PFA_E_QUIT;
            }
            name = found;
        } else {
            // Taken before pfafs_listing_next moves on, so it is the number of the entry about to
            // be read.
            index = st->listing->index;
            name = pfafs_listing_next(st->listing, &isDir, &hidden);
            if (!name)
                return PFA_E_QUIT;
        }
        // A non-zero answer skips the entry. The filter sees the bare name before any record is
        // filled, so refused names cost no parsing. It is told about directories only if the flag
        // asks for it.
        if (filter && filter(f, name, (flags & PFAFS_READ_DIR_FLAG) ? isDir : 0, data))
            continue;
        int r;
        if (hit) {
            if ((r = pfa_copy_pfa(hit, entry)) != 0) {
                dbg_err_crash("pfafs_dir_read_next", "problem copying search pfa");
                return r;
            }
        } else {
            if (!entry || (r = fillListedEntry(f, st, entry, name, isDir, flags)) != 0)
                return entry ? r : PFA_E_INVALID_INPUT;
            // The index goes with the record only if the listing has times;
            // pfafs_listing_entry_info uses it to find them. If no slot can be had, the entry is
            // still returned, without its size and time.
            if (!st->listing->times.empty())
                if (void **slot = pfa_attached_slot(entry, locationValue(), 1))
                    *slot = (void *)(intptr_t)index;
        }
        pfa_set_flag(entry, PFA_FL_LISTED, hidden);
        return PFA_E_NO_ERROR;
    }
}

int fsDirCacheEligible(pfa_file *, void *pathv)
{
    const char *path = (const char *)pathv;
    // The drives list is no real directory whose changes could be watched, so it is kept out of
    // the cache.
    if (!path || isDrives(path))
        return 0;
    return ntCachePathEligible(path);
}

int fsDirCacheInvalid(pfa_file *, pfa_stream *s, void *pathv)
{
    pfafs_dir_state *st = stateOf(s);
    if (!st)
        return PFA_E_INVALID_INPUT;
    // A directory that was not eligible when opened has nothing to compare against, so it counts
    // as changed each time.
    if (!st->eligible)
        return 1;
    if (nt_cache_dir_still_valid((const char *)pathv, st->eligible, &st->watch, st->write_time))
        return 0;
    // A cached listing that is out of date needs its watch no longer, so it is released here and
    // not left until the close.
    nt_directory_cache_invalidate(&st->watch);
    return 1;
}

/* Listings take a name prefix, so a version scan lists only the base's
** names (and the file system compares them case-sensitively). */
int fsCanOpenSubset(pfa_file *) { return 0; }

int fsMakeDir(pfa_file *f)
{
    char name[PFA_NAME_SIZE];
    if (pfa_get_full_name(f, name) != 0)
        return PFA_E_INVALID_NAME;
    return pfafs_create_directory(name, nullptr) == 0 ? 0 : 1;
}

int fsRemoveDir(pfa_file *f)
{
    char name[PFA_NAME_SIZE];
    if (int r = pfa_get_full_name(f, name))
        return r;
    // An empty name counts as done, and nothing is removed.
    if (!name[0])
        return 0;
    return pfafs_remove_directory(name);
}

/* The directory texts lose their closing separator. */
int moveDir(pfa_file *from, pfa_file *to, int mask)
{
    char a[PFA_NAME_SIZE], b[PFA_NAME_SIZE];
    // A mask selects parts of the name, which the file system uses to leave the host out; 0 takes
    // the full name for UNC.
    int r = mask ? pfa_get_file_name(from, mask, a) : pfa_get_full_name(from, a);
    if (r == 0)
        r = mask ? pfa_get_file_name(to, mask, b) : pfa_get_full_name(to, b);
    if (r != 0)
        return r;
    // The last character is cut off without being looked at, so both names must end in a
    // separator: "/a/b/" becomes "/a/b".
    if (a[0])
        a[strlen(a) - 1] = '\0';
    if (b[0])
        b[strlen(b) - 1] = '\0';
    return pfafs_move(a, b, 0) == 0 ? 0 : 1;
}

int fsMoveDir(pfa_file *from, pfa_file *to) { return moveDir(from, to, PFA_SEL_DEVICE | PFA_SEL_PATH); }
int uncMoveDir(pfa_file *from, pfa_file *to) { return moveDir(from, to, 0); }

/* A directory record that lists the found records: the start directory
** with "search|pattern" appended to its path. */
int makeSearchDir(pfa_file *dir, const char *pattern, pfafs_search *search, pfa_file **out)
{
    pfa_file *copy = pfa_duplicate(dir);
    if (!copy)
        return PFA_E_NO_SPACE;
    std::string step = std::string("search|") + pattern;
    if (step.size() > 250)
        step.resize(250);
    // The step is added to the duplicate, so the directory record given by the caller is not
    // changed.
    int r = pfa_put_dir_path(copy, copy, step.c_str());
    if (r == 0) {
        void **handle = pfa_attach_open_stream(copy);
        if (!handle) {
            dbg_err_crash("pfafs_wildcard_search", "can't allocate stream");
            r = PFA_E_ERROR;
        } else {
            auto *st = new pfafs_dir_state;
            // From here on the new state owns the search, and closing the directory frees it. No
            // step after this can fail, so on an error return the search still belongs to the
            // caller.
            st->search = search;
            *handle = st;
        }
    }
    if (r != 0) {
        pfa_free_vyr_file(&copy);
        return PFA_E_ERROR;
    }
    *out = copy;
    return PFA_E_NO_ERROR;
}

} // namespace

// Null means failure, while an empty listing means a directory without entries. The result is
// freed with pfafs_list_free. The pattern is a name prefix and not a wildcard.
pfafs_listing *pfafs_list(const char *name, const char *pattern, int want)
{
    if (!name)
        return nullptr;
    auto *listing = new pfafs_listing;
    if (isDrives(name)) {
        // One bit for each drive, A being bit 0; drives hidden by policy are taken out. Bit 2 set
        // gives "C:\".
        DWORD mask = win32GetLogicalDrives() & ~pfafs_drive_policy(0);
        for (int n = 0; n < 26; n++)
            if (mask & (1u << n)) {
                listing->names.push_back(std::string(1, (char)('A' + n)) + ":\\");
                listing->attributes.push_back(PFAFS_ATTR_DIRECTORY);
            }
        return listing;
    }
    if (isNetworkName(name))
        return listing; /* no network to enumerate here */
    std::string text = name;
    if (text.empty() || (text.back() != '/' && text.back() != '\\'))
        text += '/';
    // Directory "C:\work" with prefix "abc" is searched as "C:\work/abc*"; without a prefix the
    // name ends in "*.*".
    text += pattern ? std::string(pattern) + "*" : std::string("*.*");
    if (text.size() >= PFA_NAME_SIZE) {
        delete listing;
        return nullptr;
    }
    Collect c{listing, want != 0};
    // Cleared so that the error read after the search comes from this search. No entries together
    // with ERROR_FILE_NOT_FOUND is an empty result; no entries with another code is a failure.
    SetLastError(ERROR_SUCCESS);
    /* Sizes and times only where asked for: they cost a status per entry. */
    auto *find = want ? pfafs_find_files : pfafs_find_names;
    if (find(text.c_str(), &c, collect) == 0 && GetLastError() != ERROR_FILE_NOT_FOUND) {
        delete listing; /* missing, not a directory or unreadable: no empty listing */
        return nullptr;
    }
    return listing;
}

void pfafs_list_free(pfafs_listing *listing) { delete listing; }

const char *pfafs_listing_next(pfafs_listing *listing, int *is_dir, int *is_hidden)
{
    // A null listing reads as an ended one. The returned name belongs to the listing and lasts
    // until that is freed.
    if (!listing || (size_t)listing->index >= listing->names.size())
        return nullptr;
    size_t i = (size_t)listing->index++;
    if (is_dir)
        *is_dir = (listing->attributes[i] & PFAFS_ATTR_DIRECTORY) ? 1 : 0;
    if (is_hidden)
        *is_hidden = (listing->attributes[i] & PFAFS_ATTR_HIDDEN) ? 1 : 0;
    return listing->names[i].c_str();
}

// Adds the matches in this directory to results, then goes down into each subdirectory, and
// returns the count for the whole branch. The caller owns the records in results. The pattern must
// be in upper case, because names are raised to upper case before matching.
int pfafs_search_a_dir(pfa_file *record, const char *pattern, std::vector<pfa_file *> *results,
                       pfafs_search_context *context, int depth)
{
    // Setting stop ends the search at all levels, not just in this branch; matches found so far
    // are kept.
    if (depth >= SEARCH_DEPTH_LIMIT) {
        dbg_err_crash("pfafs_search_a_dir", "recursion depth exceeded");
        context->stop = 1;
        return 0;
    }
    char name[PFA_NAME_SIZE];
    if (systemName(record, name) != 0)
        return 0;
    pfafs_listing *listing = pfafs_list(name, nullptr, 0);
    if (!listing)
        return 0;
    int matches = 0;
    // Subdirectories are gathered first and searched after the listing is freed, so one listing at
    // a time is held however deep the tree is.
    std::vector<pfa_file *> subdirs;
    int isDir, hidden;
    while (const char *entry = pfafs_listing_next(listing, &isDir, &hidden)) {
        // The closing slash makes the name parse as a directory and not as a file.
        std::string leaf = std::string(entry) + (isDir ? "/" : "");
        pfa_file *found = nullptr;
        if (pfa_alloc_vyr_file(&found) != 0 || pfa_put_full_name_literal(found, record, leaf.c_str(), 0) != 0) {
            dbg_err_crash("pfafs_search_a_dir", "couldn't get name");
            pfa_free_vyr_file(&found);
            continue;
        }
        // A duplicate, because found itself goes to results or is freed below. A directory is
        // searched whether or not its own name matches.
        if (isDir)
            subdirs.push_back(pfa_duplicate(found));
        char upper[PFA_NAME_SIZE];
        vyr_str_toupper(entry, upper);
        if (str_wildcard_match(upper, pattern)) {
            results->push_back(found);
            matches++;
        } else {
            pfa_free_vyr_file(&found);
        }
    }
    pfafs_list_free(listing);
    for (pfa_file *&sub : subdirs) {
        // After a stop the loop still runs to its end, so the remaining subdirectory records are
        // freed.
        if (sub && !context->stop)
            matches += pfafs_search_a_dir(sub, pattern, results, context, depth + 1);
        pfa_free_vyr_file(&sub);
    }
    return matches;
}

void pfafs_register_dirs(void)
{
    const int T = PfaStdFilesystem;
    pfa_fs_register_method(T, PFAM_PfaMakeDir, PLM_CALL_F, fsMakeDir);
    pfa_fs_register_method(T, PFAM_PfaRemoveDir, PLM_CALL_F, fsRemoveDir);
    pfa_fs_register_method(T, PFAM_PfaMoveDir, PLM_CALL_FF, fsMoveDir);
    pfa_fs_register_method(T, PFAM_PfaDirOpen, PLM_CALL_FLPPPI, fsDirOpen);
    pfa_fs_register_method(T, PFAM_PfaDirClose, PLM_CALL_FL, fsDirClose);
    pfa_fs_register_method(T, PFAM_PfaDirReadNext, PLM_CALL_FLPPPI, fsDirReadNext);
    pfa_fs_register_method(T, PFAM_PfaDirCacheEligible, PLM_CALL_FP, fsDirCacheEligible);
    pfa_fs_register_method(T, PFAM_PfaDirCacheInvalid, PLM_CALL_FLP, fsDirCacheInvalid);
    pfa_fs_register_method(T, PFAM_PfaDirCanOpenSubset, PLM_CALL_F, fsCanOpenSubset);
}

// UNC needs its own move because it works on full names, host included.
void pfaunc_register_dirs(void) { pfa_fs_register_method(PfaUNC, PFAM_PfaMoveDir, PLM_CALL_FF, uncMoveDir); }

extern "C" {

// For which 0 the registry is read anew: the result is the mask of hidden drives, and the view
// mask is refreshed on the way. Other values return the view mask, read at most once by this path,
// so listing the drives is what picks up a changed policy.
DWORD pfafs_drive_policy(int which)
try {
    DWORD value = 0;
    if (which == 0) {
        reg_get_dword(HKEY_CURRENT_USER, POLICY_KEY, "NoViewOnDrive", &noViewOnDrive);
        noViewRead = true;
        reg_get_dword(HKEY_CURRENT_USER, POLICY_KEY, "NoDrives", &value);
        return value;
    }
    if (!noViewRead) {
        reg_get_dword(HKEY_CURRENT_USER, POLICY_KEY, "NoViewOnDrive", &noViewOnDrive);
        noViewRead = true;
    }
    return noViewOnDrive;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_drive_is_viewable(pfa_file *record)
try {
    char device[PFA_NAME_SIZE];
    // A record that is not valid or has no device can't be matched to a policy bit and counts as
    // viewable.
    if (!pfaValid(record) || pfa_get_device(record, device) != 0 || !device[0])
        return 1;
    // "d:" gives 3, so bit 3 of the mask, value 8, decides. Devices that don't start with a letter
    // fall outside 0 to 25 and are viewable.
    int n = vyr_char_toupper((unsigned char)device[0]) - 'A';
    if (n < 0 || n >= 26)
        return 1;
    return (pfafs_drive_policy(1) & (1u << n)) ? 0 : 1;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_wildcard_search(pfa_file *record, const wchar16 *pattern, pfa_file **out)
try {
    if (!pfaValid(record) || !pattern || !out)
        return PFA_E_INVALID_INPUT;
    char narrow[PFA_NAME_SIZE * 4], upper[PFA_NAME_SIZE * 4];
    vyr_wstr_to_str_n(pattern, narrow, PFA_NAME_SIZE);
    // Matching uses the upper-case text; the text as typed goes into the name of the result
    // directory.
    vyr_str_toupper(narrow, upper);
    auto *search = new pfafs_search;
    pfafs_search_context context;
    int count = pfafs_search_a_dir(record, upper, &search->found, &context, 0);
    if (run_mode_is_active(PFAFS_SEARCH_TRACE_MODE)) {
        dbg_info("pfafs_wildcard_search", "%d matches %d status", count, context.stop);
        for (size_t i = 0; i < search->found.size(); i++) {
            char full[PFA_NAME_SIZE];
            if (pfa_get_full_name(search->found[i], full) == 0)
                dbg_info("pfafs_wildcard_search", "%d: %s", (int)i, full);
        }
    }
    // Kept so that each found record's directory can later be given relative to where the search
    // began.
    search->base = pfa_duplicate(record);
    if (makeSearchDir(record, narrow, search, out) != 0) {
        // makeSearchDir did not take the search over, so it is freed here with all its records.
        freeSearch(search);
        dbg_err_crash("pfafs_wildcard_search", "couldn't make dir");
        return PFA_E_ERROR;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfafs_listing_entry_info(pfa_file *, void **state, pfa_file *entry, int *status, pfafs_entry_info *info)
try {
    if (status)
        *status = -1;
    pfafs_dir_state *st = state ? (pfafs_dir_state *)*state : nullptr;
    // Empty times mean that the directory was opened without asking for them, or has no entries;
    // there is nothing to report, and *status stays -1.
    if (!st || !st->listing || st->listing->times.empty() || !info)
        return 0;
    void **slot = pfa_attached_slot(entry, locationValue(), 0);
    if (!slot)
        return 0;
    size_t i = (size_t)(intptr_t)*slot;
    // The index comes from the entry record, which may have been read from another listing, so it
    // is checked against this one.
    if (i >= st->listing->sizes.size())
        return 0;
    info->size = st->listing->sizes[i];
    info->time = st->listing->times[i];
    if (status)
        *status = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_search_entry_rel_dir(pfa_file *record, void **state, wchar16 *out)
try {
    pfafs_dir_state *st = state ? (pfafs_dir_state *)*state : nullptr;
    // An index of 0 means no entry has been read yet, so there is no last one to ask about.
    if (!pfaValid(record) || !st || !st->search || !out || st->search->index <= 0)
        return 0;
    pfa_file *found = st->search->found[(size_t)st->search->index - 1];
    pfa_file *parent = nullptr, *relative = nullptr;
    int ok = 0;
    char text[PFA_NAME_SIZE];
    // Each step needs the one before it. Both records start as null and are freed below wherever
    // the chain ends.
    if (pfa_alloc_vyr_file(&parent) == 0 && pfa_alloc_vyr_file(&relative) == 0 &&
        pfa_get_parent_dir(found, parent) == 0 && pfa_dir_relative_to(parent, st->search->base, relative) == 0 &&
        pfa_get_full_name(relative, text) == 0)
        ok = vyr_str_to_wstr(out, text) != nullptr;
    pfa_free_vyr_file(&parent);
    pfa_free_vyr_file(&relative);
    return ok;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
