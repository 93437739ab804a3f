/*
 * Keeps directory listings open between uses and hands them to later readers of the same
 * directory. pfa_add_dir_to_cache stores a copy of an opened record that shares its handle, and
 * pfa_dir_from_cache finds it by location string, checks it and lends it out. The lent flag on the
 * copy ties the two together: while it is set the entry may not be closed, so a drop is parked as
 * pending and done by a later lookup. The forget functions turn their argument into a location
 * string and force such a drop. Trust, the autocache switch and the entry limit decide what is
 * accepted, checked or recycled.
 */
#include "fileaccess/pfadircache.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaparse.h"
#include "platform/platsync.h"

namespace {

/* Entries are only cleaned and reused, never removed; the index maps a
** path (byte order) to its entry number. Made at first use and kept for the
** process: the library runs no static constructors. */
struct CacheState {
    // An append may move the entries, so a reference or pointer to one must not be kept across it.
    // Entry numbers stay good.
    std::vector<pfa_dir_cache_entry> entries;
    std::map<std::string, int> index;
    std::vector<std::string> trusted;
};
CacheState &cache()
{
    static CacheState *state = new CacheState;
    return *state;
}
// Count of entries in state PFA_DC_FREE: clean raises it, and filling a slot lowers it.
// pfa_add_dir_to_cache relies on it to know whether a search for a free slot is worthwhile.
int freeCount = 0;
// A soft limit: at this count a new directory recycles an old entry, but the list still grows when
// none can be given up.
int maxEntries = 256;
// Non-zero lets lookups skip the eligibility and validity questions for all directories.
int autocache = 0;

int32_t now() { return (int32_t)qmo_time(nullptr); }

bool tracing()
{
    // The variable is read once, at the first call. Its first letter decides: "false" is off,
    // while "0" is on.
    static const bool on = [] {
        const char *v = getenv("___DIR_CACHE_DEBUG");
        return v && v[0] != 'f' && v[0] != 'F';
    }();
    return on;
}

unsigned threadId() { return (unsigned)GetCurrentThreadId(); }

// Compares bytes exactly, so the path must be spelled as the location string that
// pfa_dir_cache_add_trusted stored.
bool isTrusted(const char *path)
{
    for (const std::string &t : cache().trusted)
        if (t == path)
            return true;
    return false;
}

/* Closes and frees the entry's record; a failing close keeps the entry. */
int clean(int n, const char *reason)
{
    pfa_dir_cache_entry &e = cache().entries[(size_t)n];
    if (e.record && pfa_is_open(e.record)) {
        // If the close fails, path, index and record all stay for another try, but the lent flag
        // is already off.
        e.record->flags &= ~PFA_FL_DIR_LENT;
        if (int r = pfa_close(e.record))
            return r;
    }
    if (tracing())
        vyr_printf("dir_cache> t%d cleaned %s (slot %d - %s)\n", threadId(), e.path, n, reason);
    // Must come before the path is emptied below, since the path is the key to erase.
    cache().index.erase(e.path);
    pfa_free_vyr_file(&e.record);
    attached_data_free_all(&e.attached);
    e.last_lent = 0;
    e.path[0] = '\0';
    e.state = PFA_DC_FREE;
    e.location_word = -1;
    freeCount++;
    return PFA_E_NO_ERROR;
}

/* Drops an entry: pending while its listing is lent out. */
void drop(int n, const char *reason)
{
    // A pending entry is tried again by the next lookup that is not a closing one.
    pfa_dir_cache_entry &e = cache().entries[(size_t)n];
    if (e.record && (e.record->flags & PFA_FL_DIR_LENT))
        e.state = PFA_DC_DROP_PENDING;
    else if (clean(n, reason))
        e.state = PFA_DC_DROP_PENDING;
}

int findEntry(const char *path)
{
    auto it = cache().index.find(path);
    return it == cache().index.end() ? -1 : it->second;
}

/* The location string of a record's directory part into out. */
bool locationOf(pfa_file *record, char *out)
{
    int type;
    return pfa_get_location_string(record, out, &type) == 0 && out[0];
}

int forgetLocked(const char *path)
{
    if (cache().entries.empty() || !path || !path[0])
        return 0;
    thrMutexGuard lock(pfaDirCacheLock());
    if (tracing() && findEntry(path) >= 0)
        vyr_printf("dir_cache> t%d nuked %s\n", threadId(), path);
    // The null requester skips the eligibility question, and force skips validation, so a known
    // entry is either cleaned or left pending.
    pfa_dir_from_cache(path, nullptr, nullptr, 0, nullptr, 1);
    return 0;
}

/* A scratch record named by the text, made absolute; null when the text
** does not parse. The caller frees it. */
pfa_file *parseAbsolute(const char *text)
{
    pfa_file *f = nullptr;
    if (pfa_alloc_vyr_file(&f))
        return nullptr;
    // The text is taken literally, and a relative name is completed to an absolute one, because
    // location strings of absolute records are the cache's keys.
    if (pfa_put_full_name_literal(f, nullptr, text, 0) != 0 || (!pfa_is_absolute(f) && pfa_make_absolute(f) != 0)) {
        pfa_free_vyr_file(&f);
        return nullptr;
    }
    return f;
}

int forgetRecordLocation(pfa_file *record)
{
    char path[PFA_NAME_SIZE];
    return locationOf(record, path) ? forgetLocked(path) : 0;
}

/* The directory part of a path given as text. */
int forgetParsed(const char *path)
{
    pfa_file *f = parseAbsolute(path);
    if (f) {
        forgetRecordLocation(f);
        pfa_free_vyr_file(&f);
    }
    return 0;
}

} // namespace

thrMutex *pfaDirCacheLock() { return thrIsMultiThreaded() ? pfa_dir_cache_mutex() : nullptr; }

int pfaDirCacheEntries() { return (int)cache().entries.size(); }

int pfaDirCacheState(const char *path)
{
    thrMutexGuard lock(pfaDirCacheLock());
    int n = path ? findEntry(path) : -1;
    return n < 0 ? -1 : cache().entries[(size_t)n].state;
}

extern "C" {

// A result of 1 with *out null means that the path is known but its listing cannot be had now, as
// it is lent or could not be closed; the caller then has to read the directory by itself.
int pfa_dir_from_cache(const char *path, pfa_file **out, int *entry, int closing, pfa_file *requester, int force)
try {
    if (out)
        *out = nullptr;
    if (cache().entries.empty() || !path)
        return 0;
    bool trust = isTrusted(path);
    // A location that answers 0 ends the lookup before *entry is written, so callers set it to -1
    // beforehand.
    if (!autocache && !trust && requester && pfaloc_call_FP(requester, PFAM_PfaDirCacheEligible, (void *)path) == 0)
        return 0;
    int n = findEntry(path);
    if (entry)
        *entry = n;
    if (n < 0)
        return 0;
    pfa_dir_cache_entry &e = cache().entries[(size_t)n];
    bool trustAll = autocache != 0;
    // Left by pfa_autocache_set: this one lookup goes through validation in spite of the switch,
    // and later ones trust the entry again. A directory on the trusted list still skips it.
    if (e.state == PFA_DC_VALIDATE_ONCE) {
        e.state = PFA_DC_CACHED;
        trustAll = false;
    }
    // Three things drop an entry: force, an earlier pending drop, and a failed validation. A
    // closing borrower skips the last two, as it needs to find the entry it is giving back.
    bool dropIt = force != 0;
    if (!closing && e.state == PFA_DC_DROP_PENDING)
        dropIt = true;
    if (!dropIt && !closing && !trustAll && !trust)
        dropIt = get_dbg_memory_config() || pfaloc_call_FLP(e.record, PFAM_PfaDirCacheInvalid, &e) != 0;
    if (dropIt) {
        // The borrower still reads through the shared handle, so the entry may only be marked
        // here.
        if (e.record && (e.record->flags & PFA_FL_DIR_LENT)) {
            e.state = PFA_DC_DROP_PENDING;
            return 1;
        }
        if (clean(n, "invalid") == 0)
            return 0;
        dbg_err_crash("pfa_dir_from_cache", "couldn't close cache dir %s", path);
        return 1;
    }
    // A listing has one read position, so it goes to one borrower at a time.
    if (out && !closing && (e.record->flags & PFA_FL_DIR_LENT)) {
        dbg_info("pfa_dir_from_cache", "two people reading the same dir, second one the hard way");
        return 1;
    }
    if (out) {
        // The time orders entries for recycling; the flag keeps this one from being closed or lent
        // twice.
        e.last_lent = now();
        e.record->flags |= PFA_FL_DIR_LENT;
        *out = e.record;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_add_dir_to_cache(const char *path, pfa_file *record, int result)
try {
    // Without a record the call just asks for the entry count.
    if (!record)
        return (int)cache().entries.size();
    if (!pfaValid(record) || !(record->flags & PFA_FL_OPEN) || !record->stream || !path || !path[0] ||
        strlen(path) >= PFA_NAME_SIZE)
        return 0;
    // A listing that its location calls not cachable is taken only for a trusted directory or
    // under autocache, and then only for a virtual folder.
    if (result == PFA_E_NOT_CACHABLE &&
        (!(isTrusted(path) || autocache) || pfaloc_call_F(record, PFAM_PfaIsVirtualFolder) == 0))
        return 0;
    thrMutexGuard lock(pfaDirCacheLock());
    // The first listing of a path wins; the record offered now stays unborrowed and keeps its
    // handle to itself.
    if (findEntry(path) >= 0)
        return 0;
    pfa_file *copy = nullptr;
    if (pfa_alloc_vyr_file(&copy) || pfa_copy_pfa(record, copy)) {
        pfa_free_vyr_file(&copy);
        return 0;
    }
    // The copy gets a stream block of its own around the same handle. From here until the borrowed
    // flag is set, giving up must free the block without closing the handle.
    copy->stream = (pfa_stream *)getmem(sizeof(pfa_stream));
    copy->stream->handle = record->stream->handle;
    copy->stream->binary = record->stream->binary;
    copy->flags = (copy->flags & ~PFA_FL_REMOTE_COUNTED) | PFA_FL_OPEN;
    if (get_run_mode() == PFA_TRACE_MODE) {
        dbg_info("pfa_add_dir_to_cache", "Created new pfa at: %x\n", (unsigned)(uintptr_t)copy);
        pfa_mem_debug(copy, 1);
    }

    int n = -1;
    // Free slots come first. At the limit, the entry lent longest ago is taken, unless it is lent
    // now or was lent within the current second. With times 100, 90 and 90 at second 100, the
    // first 90 is chosen, since a tie does not replace it.
    if (freeCount > 0) {
        for (size_t i = 0; i < cache().entries.size(); i++)
            if (cache().entries[i].state == PFA_DC_FREE) {
                n = (int)i;
                break;
            }
    } else if ((int)cache().entries.size() >= maxEntries) {
        int32_t t = now();
        for (size_t i = 0; i < cache().entries.size(); i++) {
            const pfa_dir_cache_entry &e = cache().entries[i];
            if (e.last_lent < t && !(e.record && (e.record->flags & PFA_FL_DIR_LENT)) &&
                (n < 0 || e.last_lent < cache().entries[(size_t)n].last_lent))
                n = (int)i;
        }
    }
    // clean adds this slot to freeCount, which the decrement below takes off again, just as for a
    // slot that was free already.
    if (n >= 0 && cache().entries[(size_t)n].state != PFA_DC_FREE) {
        if (int r = clean(n, "slot recycled")) {
            // Clearing the open flag and detaching the stream first keeps the shared handle out of
            // the copy's release; the caller's record goes on using it.
            copy->flags &= ~(PFA_FL_OPEN | PFA_FL_DIR_LENT);
            rlsmem(copy->stream);
            copy->stream = nullptr;
            pfa_free_vyr_file(&copy);
            return r;
        }
    }
    if (n < 0) {
        cache().entries.push_back(pfa_dir_cache_entry{});
        n = (int)cache().entries.size() - 1;
        if (tracing())
            vyr_printf("dir_cache> t%d appended %s (slot %d)\n", threadId(), path, n);
    } else {
        freeCount--;
    }
    // Taken after the append, which may have moved the entries.
    pfa_dir_cache_entry &e = cache().entries[(size_t)n];
    strcpy(e.path, path);
    e.last_lent = 0;
    e.record = copy;
    e.attached = nullptr;
    // The result doubles as the state: 0 is PFA_DC_CACHED and 19 is PFA_DC_NOT_CACHABLE.
    e.state = result;
    e.location_word = -1;
    // The opener becomes the first borrower: its record is marked as using a cached handle, and
    // the copy counts as lent from the start.
    record->flags |= PFA_FL_DIR_BORROWED;
    copy->flags |= PFA_FL_DIR_LENT;
    cache().index.emplace(e.path, n);
    if (tracing())
        for (const auto &kv : cache().index)
            vyr_printf("%s", kv.first.c_str());
    return (int)cache().entries.size();
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_forget_path(const char *path)
try {
    if (cache().entries.empty() || !path)
        return 0;
    // These spellings mean the current directory, whose record gives the key.
    if (!path[0] || strcmp(path, ".\\") == 0 || strcmp(path, "./") == 0)
        return forgetRecordLocation(pfa_get_cur_dir());
    // A rooted path is used as the key as it stands, so it has to be a location string already.
    // Other text is parsed, and the location of its directory part is dropped.
    if (path[0] == '/' || path[0] == '\\')
        return forgetLocked(path);
    return forgetParsed(path);
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_forget_file(const char *path)
try {
    if (cache().entries.empty() || !path || !path[0])
        return 0;
    return forgetParsed(path);
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_forget_dir(pfa_file *record, int also_itself)
try {
    if (cache().entries.empty() || !pfaValid(record))
        return 0;
    if (record->type != PFA_TYPE_DIR)
        return forgetRecordLocation(record);
    if (also_itself)
        forgetRecordLocation(record);
    // The parent goes too, because its listing holds the entry for this directory.
    pfa_file *parent = nullptr;
    if (pfa_alloc_vyr_file(&parent) == 0) {
        if (pfa_get_parent_dir(record, parent) == 0)
            forgetRecordLocation(parent);
        pfa_free_vyr_file(&parent);
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_add_trusted(const char *name)
try {
    pfa_file *f = name ? parseAbsolute(name) : nullptr;
    char path[PFA_NAME_SIZE];
    // The result is 1 even if the name does not parse or is already on the list.
    if (f && locationOf(f, path) && !isTrusted(path))
        cache().trusted.emplace_back(path);
    pfa_free_vyr_file(&f);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_is_trusted(const char *path)
try {
    return path && isTrusted(path) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_autocache_set(int on)
try {
    int old;
    {
        thrMutexGuard lock(pfaDirCacheLock());
        old = autocache;
        autocache = on;
        for (size_t i = 0; i < cache().entries.size(); i++) {
            pfa_dir_cache_entry &e = cache().entries[i];
            // Trusted directories are accepted with or without the switch, so turning it changes
            // nothing for them.
            if (e.state == PFA_DC_FREE || isTrusted(e.path))
                continue;
            // Turning on makes older entries prove themselves once more before they are trusted
            // blindly. Turning off drops those that were let in on the strength of the switch.
            if (on && e.state == PFA_DC_CACHED)
                e.state = PFA_DC_VALIDATE_ONCE;
            else if (!on && e.state == PFA_DC_NOT_CACHABLE)
                drop((int)i, "autocache expired");
        }
    }
    // Raised after the guard's block ends, so listeners run without the lock taken here.
    ctpfaRaise(CTPFA_EVENT_AUTOCACHE, (void *)(intptr_t)on, (void *)(intptr_t)old);
    return old;
}
QMO_C_CATCH(qmoNullConv)

void **pfa_dir_cache_slot(pfa_file *record, int kind, int create)
try {
    char path[PFA_NAME_SIZE];
    if (!pfaValid(record) || !locationOf(record, path))
        return nullptr;
    thrMutexGuard lock(pfaDirCacheLock());
    int n = -1;
    // No out is passed, so nothing is lent, but the lookup may still validate and drop the entry.
    // Data attached to it goes when the entry is cleaned.
    if (!pfa_dir_from_cache(path, nullptr, &n, 0, record, 0) || n < 0 ||
        cache().entries[(size_t)n].state == PFA_DC_FREE)
        return nullptr;
    return attached_data_slot(&cache().entries[(size_t)n].attached, kind, create);
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_set_location_word(const char *path, int value)
try {
    thrMutexGuard lock(pfaDirCacheLock());
    int n = path ? findEntry(path) : -1;
    if (n < 0)
        return 0;
    // Lasts as long as the entry: clean and reuse set it back to -1.
    cache().entries[(size_t)n].location_word = value;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_location_word(const char *path)
try {
    thrMutexGuard lock(pfaDirCacheLock());
    int n = path ? findEntry(path) : -1;
    return n < 0 ? -1 : cache().entries[(size_t)n].location_word;
}
QMO_C_CATCH(pfaCallConv)

int set_dir_cache_max(void *, const wchar16 *text)
try {
    int old = maxEntries;
    char narrow[64];
    char *end = nullptr;
    long v = 0;
    bool ok = text && vyr_wstr_to_str_buf(text, narrow, sizeof narrow) == VYR_CONV_OK && narrow[0];
    if (ok) {
        v = strtol(narrow, &end, 10);
        // The whole text must be a number that fits an int: "300" is taken, while "12x" and "-1"
        // leave the limit alone. The old limit is returned in each case.
        ok = end && *end == '\0' && v >= 0 && v <= 0x7FFFFFFF;
    }
    if (ok) {
        // Lowering the limit closes nothing by itself; it takes effect when directories are added.
        maxEntries = (int)v;
        dbg_info("set_dir_cache_max", "set max number of dirs to %d", maxEntries);
    } else {
        dbg_info("set_dir_cache_max", "couldn't parse %ws, left max at %d", text ? text : u"", maxEntries);
    }
    return old;
}
QMO_C_CATCH(pfaCallConv)

int pfa_dir_cache_max(void)
try {
    return maxEntries;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_cache_tracing(void)
try {
    return tracing() ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
