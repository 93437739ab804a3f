/*
** Library-manager notifications. See qmonotify.h.
**
** The root context keeps, per code, the registrations in registration order
** (a doubly linked list) and the posts newest first, in pages of 256 codes
** created on first use. Each code's entry carries a serial that grows by
** 0x8000 with every registration or post, so handles of one code differ.
**
** State of a registration or post:
**
**   pending --(its command runs)--> live --(removal while delivering)--> removing --> gone
**      \________________________________________(removal otherwise)______________/
**
** Only the outermost delivery sets the root's delivering bit. While it is
** set nothing is unlinked: removals only mark, and every request is queued
** as a command that the outermost delivery runs before it returns. So the
** lists a delivery walks never lose the record it stands on.
**
** A registration is called only while it is live and not being removed. A
** post gets its clean-up deliveries after its set-up ones even when it is
** revoked in the same pass, so every callback sees a matching pair.
*/
#include "basictk/rtlcore/qmonotify.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmothrmutex.h"

// Pairs registrations with posts of the same numeric code and calls the callbacks at set-up,
// clean-up or pulse. The calls ending in In do the work: each takes the copy's library mutex,
// finds the code's entry in the root context, changes its list, and then either runs the matching
// run function as the outermost delivery or queues a command for it. Callbacks therefore run with
// the mutex held and may call back in on the same thread. The calls without In pass the library's
// own copy. One-shot registrations are built on top, as ordinary registrations that remove
// themselves.
static constexpr uint32_t F_SERIAL = 0xFFFF8000u;
static constexpr uint32_t F_LOCAL = 0x4000u;
static constexpr uint32_t F_LIVE = 0x2000u;
static constexpr uint32_t F_REMOVING = 0x1000u;
// Leaves out the live and removing bits, which change during a record's life, so a handle stays
// the same from creation to removal.
static constexpr uint32_t F_HANDLE = F_SERIAL | F_LOCAL;
static constexpr uint32_t CODE_MASK = 0x3FFFu;
static constexpr uint32_t SERIAL_STEP = 0x8000u;

struct qmoDlmNtfCbInfo {
    uint32_t flags;
    qmoDlmNtfCbInfo *next;
    qmoDlmNtfCbInfo *prev;
    // Context of the copy that registered; compared with the post's context when either side is
    // local.
    qmoLibCtx *ctx;
    qmoDlmNtfCallback callback;
    void *user;
    // Own copy, freed with the record. Null lets posts of every name through.
    char *filter;
    /* Frees the user argument with the registration (one-shot records). */
    void (*dropUser)(void *user);
};

struct qmoDlmNtfInfo {
    uint32_t flags;
    qmoDlmNtfInfo *next;
    qmoLibCtx *ctx;
    void *data;
    // Own copy in allocated records; the pulse built on the stack in qmoDlmPulseNtfIn borrows the
    // caller's string instead.
    char *name;
    // Passed to each callback and then to the release function, after the last clean-up or pulse
    // delivery.
    void *extra;
    qmoDlmReleaseFn release;
};

enum CmdType { CMD_CATCH_UP = 1, CMD_REMOVE = 2, CMD_PULSE = 3, CMD_POST = 4, CMD_REVOKE = 5 };

struct qmoDlmNtfCmd {
    qmoDlmNtfCmd *next;
    int type;
    int code;
    // The type decides what this points to: a registration for CMD_CATCH_UP and CMD_REMOVE, a
    // notification for the other three.
    void *target;
};

// Runs from first, the oldest, to last, the newest. Set-up and pulse deliveries walk it forwards;
// clean-up and the search by handle walk it backwards.
struct CbEntry {
    uint32_t serial;
    qmoDlmNtfCbInfo *last;
    qmoDlmNtfCbInfo *first;
};

struct PostEntry {
    uint32_t serial;
    qmoDlmNtfInfo *first;
};

struct qmoDlmNtfCbPage {
    CbEntry entry[256];
};

struct qmoDlmNtfPostPage {
    PostEntry entry[256];
};

/* ---- records ---- */

static void *allocZeroed(size_t size)
{
    // Zeroing matters to the callers: links start null, flags start neither live nor removing, and
    // a new page starts with empty lists.
    void *p = qmoSysAlloc(size);
    if (p)
        memset(p, 0, size);
    return p;
}

// A null name succeeds with a null copy, so false means only that memory ran out.
static bool copyName(const char *name, char **out)
{
    *out = nullptr;
    if (!name)
        return true;
    size_t len = strlen(name);
    *out = (char *)qmoSysAlloc(len + 1);
    if (!*out)
        return false;
    memcpy(*out, name, len + 1);
    return true;
}

static void freeReg(qmoDlmNtfCbInfo *reg)
{
    // Only one-shot records have this set; for the others the user argument stays the caller's.
    if (reg->dropUser)
        reg->dropUser(reg->user);
    qmoSysFree(reg->filter);
    qmoSysFree(reg);
}

// Does not call the post's release function. Where the extra argument is due for release,
// runRevoke or runPulse has done it beforehand; on a failed post it remains the caller's.
static void freePost(qmoDlmNtfInfo *ntf)
{
    qmoSysFree(ntf->name);
    qmoSysFree(ntf);
}

// The live and removing bits share positions with the code, so they are masked off first. Flags
// 0xE000 (serial 0x8000, local, live) with code 5 give 0xC005.
static int handleOf(uint32_t flags, int code) { return (int)((flags & F_HANDLE) | (uint32_t)code); }

/* ---- pages ---- */

/* Grows a page-slot array to hold `page`, in steps of 8 zeroed slots. */
template <class P> static bool growSlots(int32_t *count, P ***slots, int page)
{
    if (page < *count)
        return true;
    // Rounds up to a multiple of 8 above the page: page 7 gives 8 slots, page 8 gives 16.
    int grown = (page + 8) & ~7;
    P **a = (P **)qmoSysReAlloc(*slots, (size_t)grown * sizeof(P *));
    if (!a)
        return false;
    // Only the added slots are cleared; pageFor takes a null slot to mean that the page has not
    // been made.
    memset(a + *count, 0, (size_t)(grown - *count) * sizeof(P *));
    *slots = a;
    *count = grown;
    return true;
}

template <class P> static P *pageFor(int32_t *count, P ***slots, int code, bool create)
{
    // Code 0x1234 falls on page 18, entry 52. If the array is still empty, growSlots gives it 24
    // slots.
    int page = (code >> 8) & 63;
    if (page >= *count && (!create || !growSlots(count, slots, page)))
        return nullptr;
    if (!(*slots)[page] && create)
        (*slots)[page] = (P *)allocZeroed(sizeof(P));
    return (*slots)[page];
}

// Growing moves the slot array but not the pages, so an entry pointer keeps its meaning until the
// registry is released. Without create, a code that was never used gives null and allocates
// nothing.
static CbEntry *cbEntry(qmoLibCtx *root, int code, bool create)
{
    qmoDlmNtfCbPage *p = pageFor(&root->ntfCbPageCount, &root->ntfCbPages, code, create);
    return p ? &p->entry[code & 255] : nullptr;
}

static PostEntry *postEntry(qmoLibCtx *root, int code, bool create)
{
    qmoDlmNtfPostPage *p = pageFor(&root->ntfPostPageCount, &root->ntfPostPages, code, create);
    return p ? &p->entry[code & 255] : nullptr;
}

static void unlinkReg(CbEntry *e, qmoDlmNtfCbInfo *reg)
{
    (reg->prev ? reg->prev->next : e->first) = reg->next;
    (reg->next ? reg->next->prev : e->last) = reg->prev;
    reg->next = reg->prev = nullptr;
}

// Does nothing when the post is not in the list. runRevoke relies on this, since a direct revoke
// has already unlinked the post before calling it.
static void unlinkPost(PostEntry *e, qmoDlmNtfInfo *ntf)
{
    for (qmoDlmNtfInfo **p = &e->first; *p; p = &(*p)->next) {
        if (*p == ntf) {
            *p = ntf->next;
            ntf->next = nullptr;
            return;
        }
    }
}

/* ---- delivery ---- */

static bool callable(const qmoDlmNtfCbInfo *reg) { return (reg->flags & (F_LIVE | F_REMOVING)) == F_LIVE; }

static void deliver(const qmoDlmNtfInfo *ntf, const qmoDlmNtfCbInfo *reg, int code, int phase)
{
    // One local side is enough to keep a delivery inside its context; crossing needs both the
    // registration and the post to be cross-copy.
    if (reg->ctx != ntf->ctx && ((reg->flags | ntf->flags) & F_LOCAL))
        return;
    // A filtered registration never hears a post that has no name.
    if (reg->filter && (!ntf->name || strcmp(reg->filter, ntf->name) != 0))
        return;
    // An exception must not leave here: it would cut the walk short and skip endDelivery, leaving
    // the delivering bit set and later requests queued with nobody to run them.
    try {
        reg->callback(handleOf(reg->flags, code), code, ntf->name, ntf->data, ntf->extra, reg->user, phase);
    } catch (...) {
    }
}

static void callRelease(qmoDlmReleaseFn release, void *p)
{
    // A null argument is never released, so a release function cannot be used as a bare
    // end-of-life signal.
    if (!release || !p)
        return;
    try {
        release(p);
    } catch (...) {
    }
}

static void deliverForward(qmoLibCtx *root, const qmoDlmNtfInfo *ntf, int code, int phase)
{
    CbEntry *e = cbEntry(root, code, false);
    // Registrations added by a callback are appended and so reached by this walk, but they are not
    // live yet; their queued catch-up serves them instead.
    for (qmoDlmNtfCbInfo *reg = e ? e->first : nullptr; reg; reg = reg->next)
        if (callable(reg))
            deliver(ntf, reg, code, phase);
}

static void runCatchUp(qmoLibCtx *root, qmoDlmNtfCbInfo *reg, int code)
{
    // Must come first, as callable() refuses a registration that is not live.
    reg->flags |= F_LIVE;
    PostEntry *e = postEntry(root, code, false);
    // Skipping posts that are not live avoids double delivery. If post P and then registration R
    // are requested during a delivery, P's command finds R not live and R's catch-up delivers P;
    // in the other order the catch-up skips P and P's command reaches R. The registration is
    // tested again each round because its callback may remove it.
    for (qmoDlmNtfInfo *ntf = e ? e->first : nullptr; ntf && callable(reg); ntf = ntf->next)
        if (ntf->flags & F_LIVE)
            deliver(ntf, reg, code, QMO_DLM_SETUP);
}

static void runPost(qmoLibCtx *root, qmoDlmNtfInfo *ntf, int code)
{
    ntf->flags |= F_LIVE;
    deliverForward(root, ntf, code, QMO_DLM_SETUP);
}

// Leaves the record itself to the caller, since it may be on the stack; runCmd frees the queued
// kind.
static void runPulse(qmoLibCtx *root, qmoDlmNtfInfo *ntf, int code)
{
    deliverForward(root, ntf, code, QMO_DLM_PULSE);
    callRelease(ntf->release, ntf->extra);
}

static void runRevoke(qmoLibCtx *root, qmoDlmNtfInfo *ntf, int code)
{
    // Unlinked before the callbacks run, so a registration they add will not catch up on a post
    // that is going away.
    if (PostEntry *pe = postEntry(root, code, false))
        unlinkPost(pe, ntf);
    CbEntry *e = cbEntry(root, code, false);
    // Newest registration first, the reverse of set-up, so later users let go before those they
    // may have been built upon.
    for (qmoDlmNtfCbInfo *reg = e ? e->last : nullptr; reg; reg = reg->prev)
        if (callable(reg))
            deliver(ntf, reg, code, QMO_DLM_CLEANUP);
    callRelease(ntf->release, ntf->extra);
    freePost(ntf);
}

// Appends, so commands run in the order they were requested. On failure the queue is unchanged and
// the caller must undo its own step.
static bool queueCmd(qmoLibCtx *root, int type, int code, void *target)
{
    qmoDlmNtfCmd *cmd = (qmoDlmNtfCmd *)qmoSysAlloc(sizeof(qmoDlmNtfCmd));
    if (!cmd)
        return false;
    cmd->next = nullptr;
    cmd->type = type;
    cmd->code = code;
    cmd->target = target;
    (root->cmdLast ? root->cmdLast->next : root->cmdFirst) = cmd;
    root->cmdLast = cmd;
    return true;
}

static void runCmd(qmoLibCtx *root, const qmoDlmNtfCmd *cmd)
{
    switch (cmd->type) {
    case CMD_CATCH_UP: runCatchUp(root, (qmoDlmNtfCbInfo *)cmd->target, cmd->code); break;
    case CMD_REMOVE:
        // The entry exists for certain, because the registration is still linked into it.
        unlinkReg(cbEntry(root, cmd->code, false), (qmoDlmNtfCbInfo *)cmd->target);
        freeReg((qmoDlmNtfCbInfo *)cmd->target);
        break;
    case CMD_PULSE:
        runPulse(root, (qmoDlmNtfInfo *)cmd->target, cmd->code);
        freePost((qmoDlmNtfInfo *)cmd->target);
        break;
    case CMD_POST: runPost(root, (qmoDlmNtfInfo *)cmd->target, cmd->code); break;
    case CMD_REVOKE: runRevoke(root, (qmoDlmNtfInfo *)cmd->target, cmd->code); break;
    }
}

/* Ends the outermost delivery: runs what was queued meanwhile, including
** what the queued commands queue themselves. */
static void endDelivery(qmoLibCtx *root)
{
    while (qmoDlmNtfCmd *cmd = root->cmdFirst) {
        // Taken off before it runs, so commands that it queues land behind the remaining ones and
        // this loop picks them up.
        root->cmdFirst = cmd->next;
        // Cleared before the command runs; otherwise queueCmd would link the next command to one
        // that is about to be freed.
        if (!root->cmdFirst)
            root->cmdLast = nullptr;
        runCmd(root, cmd);
        qmoSysFree(cmd);
    }
    // Cleared last, so callbacks made by queued commands also queue their requests rather than
    // start a nested delivery.
    root->flags &= ~QMO_LIBCTX_DELIVERING;
}

static bool delivering(const qmoLibCtx *root) { return (root->flags & QMO_LIBCTX_DELIVERING) != 0; }

/* Runs `run` as the outermost delivery, then what it queued. */
template <class Run> static void deliverNow(qmoLibCtx *root, Run &&run)
{
    root->flags |= QMO_LIBCTX_DELIVERING;
    run();
    endDelivery(root);
}

/* ---- the calls ---- */

namespace {
/* Holds a copy's library mutex for one call. */
class LibLock {
public:
    // The pointer is kept, so the unlock acts on the same mutex as the lock even if the copy's
    // field changes meanwhile. A copy without a mutex is not locked.
    explicit LibLock(qmoRtlCopy *copy) : m_mutex(copy->libMutex)
    {
        if (m_mutex)
            m_mutex->Lock();
    }
    ~LibLock()
    {
        if (m_mutex)
            m_mutex->Unlock();
    }
    LibLock(const LibLock &) = delete;
    LibLock &operator=(const LibLock &) = delete;

private:
    qmoThrMutex *m_mutex;
};
} // namespace

static bool validCode(int code) { return code >= QMO_DLM_CODE_MIN && code <= QMO_DLM_CODE_MAX; }

static bool validHandle(int handle)
{
    int code = handle & CODE_MASK;
    // Refuses -1, whose low 14 bits are all ones, so the failure value of the calls that give
    // handles is never taken for a handle.
    return code != 0 && code != (int)CODE_MASK && (uint32_t)handle <= 0xFFFFBFFFu;
}

static int fail(QmoErrorT *status, QmoErrorT code)
{
    *status = code;
    return -1;
}

/* dropUser, when given, frees the user argument with the registration; on
** failure the caller keeps it. */
static int addCb(qmoRtlCopy *copy, int code, const char *nameFilter, qmoDlmNtfCallback callback, void *user,
                 void (*dropUser)(void *), int crossCopy, QmoErrorT *status)
{
    QmoErrorT local;
    QmoErrorT *st = status ? status : &local;
    if (!callback || !validCode(code))
        return fail(st, E_INVALID_ARG);
    if (!copy->ctx)
        return fail(st, E_INTERNAL_ERROR);
    LibLock lock(copy);
    qmoLibCtx *root = copy->ctx->root;
    CbEntry *e = cbEntry(root, code, true);
    if (!e)
        return fail(st, E_NO_MEMORY);
    // Stepped before use, so the first registration has serial 0x8000: for code 5 the handle is
    // 0x8005 when cross-copy and 0xC005 when local. A later failure simply leaves that serial
    // unused.
    e->serial += SERIAL_STEP;
    qmoDlmNtfCbInfo *reg = (qmoDlmNtfCbInfo *)allocZeroed(sizeof(qmoDlmNtfCbInfo));
    if (!reg)
        return fail(st, E_NO_MEMORY);
    if (!copyName(nameFilter, &reg->filter)) {
        qmoSysFree(reg);
        return fail(st, E_NO_MEMORY);
    }
    reg->flags = e->serial | (crossCopy ? 0 : F_LOCAL);
    int handle = handleOf(reg->flags, code); /* the record may be gone once delivery is over */
    reg->ctx = copy->ctx;
    reg->callback = callback;
    reg->user = user;
    // Linked even when the catch-up is only queued, so the returned handle can be removed before
    // that command runs; the registration stays silent until then.
    reg->prev = e->last;
    (e->last ? e->last->next : e->first) = reg;
    e->last = reg;
    reg->dropUser = dropUser;
    if (delivering(root)) {
        if (!queueCmd(root, CMD_CATCH_UP, code, reg)) {
            unlinkReg(e, reg);
            // On failure the user argument stays the caller's. qmoDlmAddLibNtfCbIn frees it on -1,
            // so dropping it here too would free it twice.
            reg->dropUser = nullptr;
            freeReg(reg);
            return fail(st, E_NO_MEMORY);
        }
    } else {
        deliverNow(root, [&] { runCatchUp(root, reg, code); });
    }
    *st = E_OK;
    return handle;
}

int qmoDlmAddNtfCbIn(qmoRtlCopy *copy, int code, const char *nameFilter, qmoDlmNtfCallback callback, void *user,
                     int crossCopy, QmoErrorT *status)
{
    return addCb(copy, code, nameFilter, callback, user, nullptr, crossCopy, status);
}

/* Removal by handle, the same for registrations and posts: the record is
** looked for from the entry's `start` along `link`; while a delivery is
** under way it is only marked and `cmd` queued, otherwise `now` removes it. */
template <class Entry, class Rec, class Now>
static QmoErrorT removeByHandle(qmoRtlCopy *copy, int handle, Entry *(*entryOf)(qmoLibCtx *, int, bool),
                                Rec *Entry::*start, Rec *Rec::*link, int cmd, Now &&now)
{
    if (!validHandle(handle))
        return E_INVALID_ARG;
    if (!copy->ctx)
        return E_INTERNAL_ERROR;
    LibLock lock(copy);
    qmoLibCtx *root = copy->ctx->root;
    int code = handle & CODE_MASK;
    Entry *e = entryOf(root, code, false);
    Rec *rec = e ? e->*start : nullptr;
    // The code has already chosen the list, so only the serial and the local bit need to match.
    while (rec && (rec->flags & F_HANDLE) != ((uint32_t)handle & F_HANDLE))
        rec = rec->*link;
    // A record already marked counts as gone. This keeps a second removal command, which would
    // free the record twice, out of the queue.
    if (!rec || (rec->flags & F_REMOVING))
        return E_NOT_FOUND;
    if (delivering(root)) {
        // Queued before marking: if there is no memory for the command, the record stays fully in
        // use and the removal can be tried again.
        if (!queueCmd(root, cmd, code, rec))
            return E_NO_MEMORY;
        rec->flags |= F_REMOVING;
        return E_OK;
    }
    now(root, e, rec, code);
    return E_OK;
}

QmoErrorT qmoDlmRmNtfCbIn(qmoRtlCopy *copy, int handle)
{
    return removeByHandle(copy, handle, cbEntry, &CbEntry::last, &qmoDlmNtfCbInfo::prev, CMD_REMOVE,
                          [](qmoLibCtx *, CbEntry *e, qmoDlmNtfCbInfo *reg, int) {
                              unlinkReg(e, reg);
                              freeReg(reg);
                          });
}

/* A notification record of this copy, not linked anywhere. */
static qmoDlmNtfInfo *newPost(qmoRtlCopy *copy, uint32_t serial, void *data, const char *name, void *extra,
                              qmoDlmReleaseFn release, int crossCopy)
{
    qmoDlmNtfInfo *ntf = (qmoDlmNtfInfo *)allocZeroed(sizeof(qmoDlmNtfInfo));
    if (!ntf)
        return nullptr;
    if (!copyName(name, &ntf->name)) {
        qmoSysFree(ntf);
        return nullptr;
    }
    ntf->flags = serial | (crossCopy ? 0 : F_LOCAL);
    ntf->ctx = copy->ctx;
    ntf->data = data;
    ntf->extra = extra;
    ntf->release = release;
    return ntf;
}

int qmoDlmPostNtfIn(qmoRtlCopy *copy, int code, void *data, const char *name, void *extra, qmoDlmReleaseFn release,
                    int crossCopy, QmoErrorT *status)
{
    QmoErrorT local;
    QmoErrorT *st = status ? status : &local;
    if (!validCode(code))
        return fail(st, E_INVALID_ARG);
    if (!copy->ctx)
        return fail(st, E_INTERNAL_ERROR);
    LibLock lock(copy);
    qmoLibCtx *root = copy->ctx->root;
    PostEntry *e = postEntry(root, code, true);
    if (!e)
        return fail(st, E_NO_MEMORY);
    e->serial += SERIAL_STEP;
    qmoDlmNtfInfo *ntf = newPost(copy, e->serial, data, name, extra, release, crossCopy);
    if (!ntf)
        return fail(st, E_NO_MEMORY);
    int handle = handleOf(ntf->flags, code); /* a callback may revoke it before we return */
    // Put in front, so a later catch-up hears the newest posts first.
    ntf->next = e->first;
    e->first = ntf;
    if (delivering(root)) {
        // On failure the extra argument is not released and remains the caller's, as freePost
        // frees only the record and its name.
        if (!queueCmd(root, CMD_POST, code, ntf)) {
            unlinkPost(e, ntf);
            freePost(ntf);
            return fail(st, E_NO_MEMORY);
        }
    } else {
        deliverNow(root, [&] { runPost(root, ntf, code); });
    }
    *st = E_OK;
    return handle;
}

QmoErrorT qmoDlmPulseNtfIn(qmoRtlCopy *copy, int code, void *data, const char *name, void *extra,
                           qmoDlmReleaseFn release, int crossCopy)
{
    if (!validCode(code))
        return E_INVALID_ARG;
    if (!copy->ctx)
        return E_INTERNAL_ERROR;
    LibLock lock(copy);
    qmoLibCtx *root = copy->ctx->root;
    CbEntry *e = cbEntry(root, code, false);
    if (!e || !e->first) {
        /* Nobody to deliver to: the extra argument is still the pulse's to
        ** release, since the caller cannot tell this case from a delivery. */
        callRelease(release, extra);
        return E_OK;
    }
    if (delivering(root)) {
        // The queue outlives this call, so the name is copied. The data and extra pointers are
        // stored as they are, and what they point to must last until the outermost delivery ends.
        // A pulse has no handle, hence serial 0.
        qmoDlmNtfInfo *ntf = newPost(copy, 0, data, name, extra, release, crossCopy);
        if (!ntf)
            return E_NO_MEMORY;
        if (!queueCmd(root, CMD_PULSE, code, ntf)) {
            freePost(ntf);
            return E_NO_MEMORY;
        }
        return E_OK;
    }
    // Can live on the stack and borrow the name, because the delivery finishes before this call
    // returns. It must never reach freePost.
    qmoDlmNtfInfo pulse = {crossCopy ? 0 : F_LOCAL, nullptr, copy->ctx, data, const_cast<char *>(name), extra, release};
    deliverNow(root, [&] { runPulse(root, &pulse, code); });
    return E_OK;
}

QmoErrorT qmoDlmRevokeNtfIn(qmoRtlCopy *copy, int handle)
{
    return removeByHandle(copy, handle, postEntry, &PostEntry::first, &qmoDlmNtfInfo::next, CMD_REVOKE,
                          [](qmoLibCtx *root, PostEntry *e, qmoDlmNtfInfo *ntf, int code) {
                              unlinkPost(e, ntf);
                              deliverNow(root, [&] { runRevoke(root, ntf, code); });
                          });
}

int qmoDlmNotifyOnSetupIn(qmoRtlCopy *copy, const char *name, void *data, void *extra, qmoDlmReleaseFn release,
                          QmoErrorT *status)
{
    QmoErrorT local;
    QmoErrorT *st = status ? status : &local;
    if (!name || !*name || !data)
        return fail(st, E_INVALID_ARG);
    // Posted as local, so only registrations made through the same context hear it.
    return qmoDlmPostNtfIn(copy, QMO_DLM_LIBRARY, data, name, extra, release, 0, st);
}

/* ---- one-shot registrations ---- */

namespace {
struct OneShot {
    qmoRtlCopy *copy;
    int phase;
    qmoDlmLibFn function;
    void *user;
    qmoDlmReleaseFn release;
};
} // namespace

static void oneShotCallback(int handle, int, const char *name, void *data, void *extra, void *user, int phase)
{
    OneShot *o = (OneShot *)user;
    // The other phase leaves the registration waiting. A successful removal marks it at once, so
    // it cannot fire twice; if the removal cannot be queued, the function is not called and the
    // registration stays.
    if (phase != o->phase || qmoDlmRmNtfCbIn(o->copy, handle) != E_OK)
        return;
    /* Removal is queued (this runs inside a delivery), so o stays valid
    ** until the delivery is over. */
    try {
        o->function(name, data, extra, o->user);
    } catch (...) {
    }
    // Reached even when the function threw, so the user argument is released once the function has
    // had its turn.
    callRelease(o->release, o->user);
}

// Frees the one-shot record only; the user argument's release is left to oneShotCallback.
static void dropOneShot(void *o) { qmoSysFree(o); }

int qmoDlmAddLibNtfCbIn(qmoRtlCopy *copy, int phase, const char *name, qmoDlmLibFn function, void *user,
                        qmoDlmReleaseFn release, QmoErrorT *status)
{
    QmoErrorT local;
    QmoErrorT *st = status ? status : &local;
    if (!name || !*name || !function)
        return fail(st, E_INVALID_ARG);
    OneShot *o = (OneShot *)qmoSysAlloc(sizeof(OneShot));
    if (!o)
        return fail(st, E_NO_MEMORY);
    *o = {copy, phase, function, user, release};
    // If a matching post is already live and the phase is set-up, the function runs before this
    // returns. The one-shot and its registration are then already freed, and the handle finds
    // nothing.
    int handle = addCb(copy, QMO_DLM_LIBRARY, name, oneShotCallback, o, dropOneShot, 0, st);
    if (handle == -1) {
        qmoSysFree(o);
        return -1;
    }
    return handle;
}

/* ---- the library's own copy ---- */

int qmoDlmAddNtfCb(int code, const char *nameFilter, qmoDlmNtfCallback callback, void *user, void *, int crossCopy,
                   QmoErrorT *status)
try {
    return qmoDlmAddNtfCbIn(qmoRtlThisCopy(), code, nameFilter, callback, user, crossCopy, status);
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoDlmRmNtfCb(int handle)
try {
    return qmoDlmRmNtfCbIn(qmoRtlThisCopy(), handle);
}
QMO_C_CATCH(qmoStatusConv)

int qmoDlmPostNtf(int code, void *data, const char *name, void *extra, qmoDlmReleaseFn release, int crossCopy,
                  QmoErrorT *status)
try {
    return qmoDlmPostNtfIn(qmoRtlThisCopy(), code, data, name, extra, release, crossCopy, status);
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoDlmPulseNtf(int code, void *data, const char *name, void *extra, qmoDlmReleaseFn release, int crossCopy)
try {
    return qmoDlmPulseNtfIn(qmoRtlThisCopy(), code, data, name, extra, release, crossCopy);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmRevokeNtf(int handle)
try {
    return qmoDlmRevokeNtfIn(qmoRtlThisCopy(), handle);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoDlmNotifyOnCleanup(int handle)
try {
    // Revoking is what sends the clean-up deliveries, so this takes the handle that
    // qmoDlmNotifyOnSetup gave.
    return qmoDlmRevokeNtfIn(qmoRtlThisCopy(), handle);
}
QMO_C_CATCH(qmoStatusConv)

int qmoDlmNotifyOnSetup(const char *name, void *data, void *extra, qmoDlmReleaseFn release, QmoErrorT *status)
try {
    return qmoDlmNotifyOnSetupIn(qmoRtlThisCopy(), name, data, extra, release, status);
}
QMO_C_CATCH(qmoCrtConv)

int qmoDlmAddSetupNtfCb(const char *name, qmoDlmLibFn function, void *user, qmoDlmReleaseFn release, QmoErrorT *status)
try {
    return qmoDlmAddLibNtfCbIn(qmoRtlThisCopy(), QMO_DLM_SETUP, name, function, user, release, status);
}
QMO_C_CATCH(qmoCrtConv)

int qmoDlmAddCleanupNtfCb(const char *name, qmoDlmLibFn function, void *user, qmoDlmReleaseFn release,
                          QmoErrorT *status)
try {
    return qmoDlmAddLibNtfCbIn(qmoRtlThisCopy(), QMO_DLM_CLEANUP, name, function, user, release, status);
}
QMO_C_CATCH(qmoCrtConv)

/* ---- end of the root ---- */

/* Frees every record on one kind of page, the pages and their array. */
template <class P, class Free> static void releasePages(int32_t *count, P ***slots, Free freeRecord)
{
    for (int p = 0; p < *count; p++) {
        P *page = (*slots)[p];
        for (int i = 0; page && i < 256; i++) {
            // The next link is read before the record that holds it is freed.
            for (auto *rec = page->entry[i].first; rec;) {
                auto *next = rec->next;
                freeRecord(rec);
                rec = next;
            }
        }
        qmoSysFree(page);
    }
    qmoSysFree(*slots);
    *slots = nullptr;
    *count = 0;
}

// Takes no lock and delivers nothing: posts still standing get no clean-up call, and their extra
// arguments are not released.
void qmoDlmReleaseRegistry(qmoLibCtx *root)
{
    releasePages(&root->ntfCbPageCount, &root->ntfCbPages, freeReg);
    releasePages(&root->ntfPostPageCount, &root->ntfPostPages, freePost);
    // The other commands point to records freed with the pages above, so their targets must not be
    // touched here.
    while (qmoDlmNtfCmd *cmd = root->cmdFirst) {
        root->cmdFirst = cmd->next;
        if (cmd->type == CMD_PULSE) /* the only target not linked into a list */
            freePost((qmoDlmNtfInfo *)cmd->target);
        qmoSysFree(cmd);
    }
    root->cmdLast = nullptr;
}
