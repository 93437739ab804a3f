/*
 * Opens files and directories for a pfa_file record by dispatching to the methods of the record's
 * location. The openers check the record first, hang a pfa_stream on it and then dispatch; success
 * sets PFA_FL_OPEN, while a failed dispatch releases the stream again. For files a version is
 * settled before the dispatch, and for directories the shared directory cache is consulted. In
 * pfa_fopen and pfa_open_dir_subset an event handler may supply another record to open instead,
 * which then becomes the stream's handle. Other functions here attach streams that are open
 * already and count the open records judged remote.
 */
#include "fileaccess/pfaopen.h"

#include <cstdint>
#include <cstring>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadircache.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafsstream.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfantcache.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfasyscall.h"
#include "fileaccess/pfaversion.h"
#include "platform/platsync.h"

namespace {

/* Open records counted as remote; updated without a lock, as the records
** themselves are. */
int remoteOpenCount = 0;

/* Versions tried when creating a next version clashes with other writers. */
constexpr int NEXT_VERSION_ATTEMPTS = 64;

/* The exclusive create of the next version the scan chose: a clash means
** another writer took it after the scan, so the next number is tried. */
template <class Open> int openNextVersion(pfa_file *record, Open openOnce)
{
    // The first open counts as an attempt, so there are at most NEXT_VERSION_ATTEMPTS opens. If
    // the scan chose 5 while 5 and 6 have been taken since, the record ends at version 7. An error
    // other than PFA_E_EXIST is returned at once, and the limit on the version keeps the increment
    // within 16 bits. openOnce must read record->version afresh on each call.
    int r = openOnce();
    for (int attempt = 1; r == PFA_E_EXIST && attempt < NEXT_VERSION_ATTEMPTS && record->version < INT16_MAX;
         attempt++) {
        record->version++;
        r = openOnce();
    }
    return r;
}

bool hasChar(const char *mode, char c) { return strchr(mode, c) != nullptr; }

/* The checks every file opener makes first: 0 or the refusal. */
int refuse(pfa_file *record)
{
    // An open record must be turned away: pfa_open sets record->stream without looking at the old
    // value, so the stream in use would be lost.
    if (pfa_host_is_local(record) == 0 || (record->flags & PFA_FL_OPEN))
        return PFA_E_CANT_OPEN;
    // The dispatch goes by location, so a record without one is taken as a plain file. The change
    // stays in the record even if the open fails later.
    if (record->location == NoLocation)
        record->location = PfaStdFilesystem;
    return PFA_E_NO_ERROR;
}

/* A successful open at a location other than the plain file system that
** may have changed the directory. */
void forgetWritten(pfa_file *record, const char *path)
{
    // The openers blank path before each dispatch, so text in it means that the location's method
    // wrote there.
    if (record->location != PfaStdFilesystem && path[0])
        pfa_dir_cache_forget_dir(record, 0);
}

} // namespace

pfa_stream *pfaStreamNew(int binary)
{
    pfa_stream *s = (pfa_stream *)getmem(sizeof(pfa_stream));
    s->handle = nullptr;
    s->binary = binary;
    return s;
}

void pfaStreamRelease(pfa_file *record)
{
    // Frees the pfa_stream but not what its handle refers to, which must be closed or owned
    // elsewhere by now. Transcoding is released first, while the stream still exists. The pointer
    // is cleared because pfa_fopen and pfa_attach_open_stream take a non-null stream for one
    // already in place.
    pfa_release_transcoding(record->stream);
    rlsmem(record->stream);
    record->stream = nullptr;
}

extern "C" {

// Choice 0 opens the version the record holds; other choices ask pfa_resolve_version, and 2, the
// next version, needs a mode with w. The version settled here stays in the record even when the
// open then fails.
int pfa_fopen(pfa_file *record, int choice, const char *mode)
try {
    if (!pfaValid(record) || record->type == PFA_TYPE_DIR || !mode)
        return PFA_E_NOT_VALID;
    if (int r = refuse(record))
        return r;
    if (record->flags & PFA_FL_INSTANCE) {
        dbg_err_crash("pfa_fopen", "instance can not be opened");
        return PFA_E_CANT_OPEN;
    }
    bool writes = hasChar(mode, 'w');
    if (choice == 2 && !writes)
        return PFA_E_CANT_OPEN;
    int version = record->version;
    if (choice != 0) {
        if (int r = pfa_resolve_version(record, choice, &version)) {
            // An append with choice 1 may create the file, so failure to resolve a version starts
            // it at version 1. In other cases the error goes back to the caller.
            if (!(hasChar(mode, 'a') && choice == 1))
                return r;
            version = 1;
        }
        record->version = (int16_t)version;
        record->flags &= ~PFA_FL_VERSION_FOUND;
    }
    pfa_file *substitute = nullptr;
    // Raised before the stream is made, so a handler's refusal can return with nothing to release.
    if (int r = ctpfaRaise(CTPFA_EVENT_FOPEN, record, (void *)mode, &substitute))
        return r;
    if (record->stream)
        dbg_err_crash("pfa_fopen", "preexisting pfa_stream");
    else
        record->stream = pfaStreamNew(hasChar(mode, 'b'));

    if (substitute) {
        if (!pfaValid(substitute))
            dbg_err_crash("pfa_fopen", "invalid alt pfa");
        if (record->stream->handle)
            dbg_err_crash("pfa_fopen", "preexisting stream");
        // A substitute not yet open goes through pfa_fopen itself, with its own checks, event and
        // remote count.
        int r = pfaValid(substitute) ? (pfa_is_open(substitute) ? 0 : pfa_fopen(substitute, choice, mode))
                                     : PFA_E_NOT_VALID;
        if (r) {
            dbg_info("pfa_fopen", "bad alt result = %d", r);
            pfaStreamRelease(record);
            return r;
        }
        // The handle now points to a pfa_file instead of a location's stream, and
        // PFA_FL_SUBSTITUTE is what tells the two apart.
        record->flags |= PFA_FL_SUBSTITUTE | PFA_FL_OPEN;
        record->stream->handle = substitute;
        return PFA_E_NO_ERROR;
    }

    /* An append continues in the encoding the file has. */
    if (hasChar(mode, 'a') && !hasChar(mode, 'b')) {
        // The file is first opened for reading on the same stream, so that its encoding can be
        // looked at before the append. A failed probe is ignored: the append may be about to
        // create the file.
        char probePath[PFA_NAME_SIZE];
        probePath[0] = '\0';
        if (pfaloc_call_FLPPIPII(record, PFAM_PfaFopen, probePath, (void *)"r", record->version, nullptr, 0, 0) == 0)
            pfa_probe_append_encoding(record);
    }
    /* Exclusive creation of a next version: a version that exists is never
    ** overwritten, whoever made it after the scan. */
    char exclusive[16];
    const char *how = mode;
    // The buffer holds a mode of up to 14 characters, the added x and the terminator; "wb" becomes
    // "wbx". The caller's mode is left as it was, since the later test and event use it.
    if (choice == 2 && writes && !hasChar(mode, 'x') && strlen(mode) < sizeof exclusive - 1) {
        strcpy(exclusive, mode);
        strcat(exclusive, "x");
        how = exclusive;
    }
    char path[PFA_NAME_SIZE];
    auto openOnce = [&] {
        path[0] = '\0';
        return pfaloc_call_FLPPIPII(record, PFAM_PfaFopen, path, (void *)how, record->version, nullptr, 0, 0);
    };
    int r = choice == 2 && writes ? openNextVersion(record, openOnce) : openOnce();
    // A numbered location may hold the first version under a name without a number. When version 1
    // fails to open for reading or appending, version 0 is tried, and the record goes back to 1 if
    // that fails too. Modes with w are left out, so a write is not diverted to the unnumbered
    // file.
    if (r != 0 && !writes && record->version == 1 && record->type != PFA_TYPE_UNTYPED &&
        (pfa_loc_versioning(record) & PFA_VERSIONING_NUMBERED)) {
        record->version = 0;
        path[0] = '\0';
        r = pfaloc_call_FLPPIPII(record, PFAM_PfaFopen, path, (void *)how, 0, nullptr, 0, 0);
        if (r)
            record->version = 1;
    }
    if (r) {
        pfaStreamRelease(record);
        return r;
    }
    record->flags |= PFA_FL_OPEN;
    pfa_update_remote_count(record, 1);
    // Modes starting with r, "r+" included, need an existing file and so add no directory entry;
    // the others may create one that a cached listing lacks.
    if (mode[0] != 'r' && mode[0] != 'R')
        forgetWritten(record, path);
    ctpfaRaise(CTPFA_EVENT_FOPENED, record, (void *)mode, nullptr);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_open(pfa_file *record, int choice, int flags, int permission)
try {
    if (!pfaValid(record) || record->type == PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (int r = refuse(record))
        return r;
    if (choice == 2 && !(flags & PFA_O_CREAT))
        return PFA_E_CANT_OPEN;
    int version = record->version;
    // Unlike pfa_fopen, choice 0 is also passed to pfa_resolve_version, and there is no fallback
    // to version 1. No stream exists yet, so returning here leaves nothing to release.
    if (int r = pfa_resolve_version(record, choice, &version))
        return r;
    record->version = (int16_t)version;
    if (choice == 2)
        flags |= PFA_O_EXCL; /* a next version is created, never overwritten */
    record->stream = pfaStreamNew((flags & PFA_O_BINARY) ? 1 : 0);
    char path[PFA_NAME_SIZE];
    auto openOnce = [&] {
        path[0] = '\0';
        return pfaloc_call_FLPIII(record, PFAM_PfaOpen, path, flags, permission, record->version);
    };
    int r = choice == 2 ? openNextVersion(record, openOnce) : openOnce();
    if (r) {
        pfaStreamRelease(record);
        return r;
    }
    record->flags |= PFA_FL_OPEN;
    pfa_update_remote_count(record, 1);
    if (flags & PFA_O_CREAT)
        forgetWritten(record, path);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_open_dir_subset(pfa_file *record, const char *pattern, void *out, int flags)
try {
    if (!pfaValid(record) || record->type != PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (pfa_host_is_local(record) == 0 || (record->flags & PFA_FL_OPEN))
        return PFA_E_CANT_OPEN;
    // The path below is the cache key, so it must not depend on the current directory.
    if (!pfa_is_absolute(record))
        pfa_make_absolute(record);
    pfa_file *alternative = nullptr;
    if (int r = ctpfaRaise(CTPFA_EVENT_DIR_OPEN, record, (void *)(intptr_t)flags, &alternative))
        return r;
    record->stream = pfaStreamNew(0);
    if (alternative) {
        // This function owns the alternative: a failure frees it, and success hands it to the
        // stream as its handle.
        int r = pfa_open_dir_subset(alternative, pattern, out, flags);
        if (r) {
            dbg_info("pfa_open_dir_subset", "alt_dir failed %d", r);
            pfa_free_vyr_file(&alternative);
            pfaStreamRelease(record);
            return r;
        }
        record->flags |= PFA_FL_OPEN | PFA_FL_SUBSTITUTE;
        record->stream->handle = alternative;
        return PFA_E_NO_ERROR;
    }
    // A location that cannot filter gets no pattern and lists the whole directory, which also lets
    // the listing be cached below.
    if (pfaloc_call_F(record, PFAM_PfaDirCanOpenSubset) != 0)
        pattern = nullptr;
    char path[PFA_NAME_SIZE];
    int type;
    if (pfa_get_location_string(record, path, &type) != 0) {
        pfaStreamRelease(record);
        return PFA_E_INVALID_NAME;
    }
    bool known;
    {
        // The lock covers both the look-up and the borrowing of the handle, so the cached entry
        // cannot change between them under other holders of the lock. It is dropped before the
        // dispatch, which may be slow.
        thrMutexGuard lock(pfaDirCacheLock());
        pfa_file *cached = nullptr;
        known = pfa_dir_from_cache(path, &cached, nullptr, 0, record, 0) != 0;
        if (cached) {
            record->stream->handle = cached->stream->handle;
            record->flags |= PFA_FL_DIR_BORROWED;
        }
        if (pfa_dir_cache_tracing()) {
            if (known)
                vyr_printf("dir_cache> t%d opening %s from cache\n", (unsigned)GetCurrentThreadId(), path);
            else
                vyr_printf("dir_cache> t%d opening %s the hard way %s%s\n", (unsigned)GetCurrentThreadId(), path,
                           pattern ? "looking for " : "", pattern ? pattern : "");
        }
    }
    // Dispatched even when a listing was borrowed; the method then finds the handle already set.
    // PFA_E_NOT_CACHABLE counts as a successful open and is passed on to pfa_add_dir_to_cache.
    int r = pfaloc_call_FLPPPI(record, PFAM_PfaDirOpen, path, (void *)pattern, out, flags);
    if (r != 0 && r != PFA_E_NOT_CACHABLE) {
        if (record->flags & PFA_FL_DIR_BORROWED) { /* the listing goes back to the cache */
            record->flags |= PFA_FL_OPEN;
            pfa_close(record);
        }
        pfaStreamRelease(record);
        return r;
    }
    if (!record->stream->handle) {
        pfaStreamRelease(record);
        return PFA_E_ERROR;
    }
    record->flags |= PFA_FL_OPEN;
    pfa_update_remote_count(record, 1);
    // A listing made with a pattern may be partial, and caching it would hide entries from later
    // opens of the whole directory.
    if (!known && !pattern)
        pfa_add_dir_to_cache(path, record, r);
    ctpfaRaise(CTPFA_EVENT_DIR_OPENED, record, (void *)(intptr_t)flags, nullptr);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_dir_open(pfa_file *record)
try {
    return pfa_open_dir_subset(record, nullptr, nullptr, 0);
}
QMO_C_CATCH(pfaConv)

int pfa_dir_rewind(pfa_file *record)
try {
    if (!pfaValid(record) || record->type != PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (!(record->flags & PFA_FL_OPEN))
        return PFA_E_INACTIVE;
    // Rewinding calls the open method again on the existing stream, with a null path where a first
    // open passes a buffer.
    int r = pfaloc_call_FLPPPI(record, PFAM_PfaDirOpen, nullptr, nullptr, nullptr, 0);
    return r == PFA_E_NOT_CACHABLE ? 0 : r;
}
QMO_C_CATCH(pfaConv)

int pfa_set_unbuffered(pfa_file *record)
try {
    if (!pfaValid(record) || record->type == PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (!(record->flags & PFA_FL_OPEN))
        return PFA_E_INACTIVE;
    // The location's answer is dropped, so success says only that the record was valid and open.
    pfaloc_call_FLP(record, PFAM_PfaSetbuf, nullptr);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

void **pfa_attach_open_stream(pfa_file *record)
try {
    if (!pfaValid(record) || (record->flags & PFA_FL_OPEN) || record->stream)
        return nullptr;
    // The caller stores its own stream through the returned address. The record already counts as
    // open, so the handle should be filled before other use, and the address lasts only until the
    // pfa_stream is released.
    record->stream = pfaStreamNew(1);
    record->flags |= PFA_FL_OPEN;
    return &record->stream->handle;
}
QMO_C_CATCH(qmoNullConv)

int pfa_attach_file_stream(pfa_file *record, FILE *file)
try {
    if (!pfaValid(record) || record->type == PFA_TYPE_DIR ||
        (record->location != PfaStdFilesystem && record->location != PfaStdio) || !file)
        return PFA_E_INVALID_INPUT;
    if (!record->stream)
        record->stream = pfaStreamNew(1);
    record->stream->binary = 1;
    // On failure the pfa_stream stays on the record for the caller to release, as
    // pfa_from_file_stream does.
    if (int r = pfafs_attach_file(record, file, &record->stream->handle))
        return r;
    record->flags |= PFA_FL_OPEN;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_from_file_stream(FILE *file)
try {
    pfa_file *record = nullptr;
    if (pfa_alloc_vyr_file(&record))
        return nullptr;
    if (pfa_attach_file_stream(record, file)) {
        pfaStreamRelease(record);
        pfa_free_vyr_file(&record);
    }
    return record;
}
QMO_C_CATCH(qmoNullConv)

int pfa_discouraged_rel_from_file(pfa_file **record)
try {
    if (!record || !pfaValid(*record)) {
        dbg_err_crash("pfa_discouraged_rel_from_file", "NULL");
        return PFA_E_INVALID_INPUT;
    }
    pfa_file *f = *record;
    f->flags &= ~PFA_FL_OPEN;
    // The handle has to be freed before pfaStreamRelease, which frees the structure holding the
    // pointer to it.
    if (f->stream)
        rlsmem(f->stream->handle); /* the handle, not the runtime stream */
    pfaStreamRelease(f);
    return pfa_free_vyr_file(record);
}
QMO_C_CATCH(pfaConv)

int pfa_binary_open_flags(int flags)
try {
    return flags | PFA_O_BINARY;
}
QMO_C_CATCH(qmoNullConv)

const char *pfa_binary_mode(const char *mode)
try {
    static const char *const plain[][2] = {{"r", "rb"},   {"w", "wb"},   {"a", "ab"},
                                           {"r+", "rb+"}, {"w+", "wb+"}, {"a+", "ab+"}};
    // The result is either the caller's own pointer or a constant from the table, so it must not
    // be freed. "r+" gives "rb+", while a mode outside the table, such as "wx", comes back
    // unchanged.
    if (!mode || strchr(mode, 'b'))
        return mode;
    for (const auto &p : plain)
        if (strcmp(mode, p[0]) == 0)
            return p[1];
    return mode;
}
QMO_C_CATCH(qmoNullConv)

void pfa_update_remote_count(pfa_file *record, int opening)
try {
    if (!pfaValid(record))
        return;
    if (!opening) {
        // Closing goes by the flag and does not judge the record again, because the current
        // directory may have changed since the open. Clearing the flag keeps a second close from
        // lowering the count twice.
        if (record->flags & PFA_FL_REMOTE_COUNTED) {
            record->flags &= ~PFA_FL_REMOTE_COUNTED;
            remoteOpenCount--;
            if (get_run_mode() == PFA_TRACE_MODE)
                dbg_info("pfa_update_remote_count", "decrement to %d for %s", remoteOpenCount, record->name);
        }
        return;
    }
    // A relative name is opened under the current directory, so that directory's location decides.
    // Without a valid one the record is judged by itself.
    pfa_file *judged = pfa_is_absolute(record) ? record : pfa_get_cur_dir();
    if (!pfaValid(judged))
        judged = record;
    bool remote;
    // Standard streams are local, a plain file is judged by the first character of its LOC2 field,
    // and other locations count as remote. An empty LOC2 names no drive and counts as local.
    if (judged->location == PfaStdio)
        remote = false;
    else if (judged->location == PfaStdFilesystem)
        remote = pfaFieldLen(judged, PFA_FIELD_LOC2) > 0 &&
                 nt_cache_drive_is_remote(pfaFieldText(judged, PFA_FIELD_LOC2)[0]);
    else
        remote = true;
    if (!remote)
        return;
    record->flags |= PFA_FL_REMOTE_COUNTED;
    remoteOpenCount++;
    if (get_run_mode() == PFA_TRACE_MODE)
        dbg_info("pfa_update_remote_count", "increment to %d for %s", remoteOpenCount, record->name);
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_remote_open_count(void)
try {
    return remoteOpenCount;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
