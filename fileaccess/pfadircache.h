/*
** The directory cache: open listings of directories, each held by a
** cache-owned copy of the directory record and lent to the next record that
** opens the same directory. A location decides whether a directory may be
** cached (PfaDirCacheEligible, the answer of PfaDirOpen) and whether a
** cached listing is still valid (PfaDirCacheInvalid); trusted directories
** and the trust-all switch skip that validation. Every writer makes the
** cache forget the directory it changed.
**
** One mutex (pfa_dir_cache_mutex) guards the entries, the index and the
** states; it is taken only while several threads run. The lookup itself
** takes no lock: its callers hold the mutex.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Entry states. */
enum {
    PFA_DC_CACHED = 0,
    PFA_DC_FREE = 10,
    PFA_DC_DROP_PENDING = 11,
    PFA_DC_VALIDATE_ONCE = 12,
    PFA_DC_NOT_CACHABLE = PFA_E_NOT_CACHABLE,
};

/* One cached directory; its locations read it in PfaDirCacheInvalid. */
struct pfa_dir_cache_entry {
    char path[PFA_NAME_SIZE]; /* the location string; empty when free */
    int32_t last_lent;        /* seconds; 0 until lent */
    pfa_file *record;         /* the cache-owned open copy */
    attached_pair *attached;
    int32_t state;
    int32_t location_word; /* -1: none */
};

VYR_BEGIN_C

/* 1 when the cache knows the path (out, when given, may receive the lent
** record), else 0. With closing it serves a closing borrower; with force it
** drops the entry. The caller holds the mutex. */
VYR_EXPORT int pfa_dir_from_cache(const char *path, pfa_file **out, int *entry, int closing, pfa_file *requester,
                                  int force);
/* Offers an opened listing (result 0 or 19); the entry count. */
VYR_EXPORT int pfa_add_dir_to_cache(const char *path, pfa_file *record, int result);
VYR_EXPORT int pfa_dir_cache_forget_path(const char *path);
VYR_EXPORT int pfa_dir_cache_forget_dir(pfa_file *record, int also_itself);
VYR_EXPORT int pfa_dir_cache_forget_file(const char *path);
VYR_EXPORT int pfa_dir_cache_add_trusted(const char *name);
VYR_EXPORT int pfa_dir_cache_is_trusted(const char *path);
VYR_EXPORT int pfa_autocache_set(int on);
VYR_EXPORT void **pfa_dir_cache_slot(pfa_file *record, int kind, int create);
VYR_EXPORT int pfa_dir_cache_set_location_word(const char *path, int value);
VYR_EXPORT int pfa_dir_cache_location_word(const char *path);
/* The first argument is not read; text is a decimal number. */
VYR_EXPORT int set_dir_cache_max(void *ignored, const wchar16 *text);
VYR_EXPORT int pfa_dir_cache_max(void);
VYR_EXPORT int pfa_dir_cache_tracing(void);

VYR_END_C

/* Takes the cache's mutex while several threads run. */
class thrMutex;
thrMutex *pfaDirCacheLock();
/* The entry count and the state of the entry for a path (-1 when none): for
** tests and traces. */
int pfaDirCacheEntries();
int pfaDirCacheState(const char *path);
