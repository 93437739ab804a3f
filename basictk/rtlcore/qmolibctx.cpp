/*
** Library contexts, the library's own copy and the shared-pointer registry.
** See qmolibctx.h.
**
** The registry is a list reachable from a static and guarded by a mutex that
** needs no construction, so copies may use it from static initialisers and
** from exit handlers alike.
*/
#include "basictk/rtlcore/qmolibctx.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmonotify.h"
#include "platform/platsys.h"

/* ---- contexts ---- */

static bool envExists(const char *name) { return GetEnvironmentVariableA(name, nullptr, 0) != 0; }

qmoLibCtx::qmoLibCtx(qmoLibCtx *rootCtx) : self(this)
{
    if (!rootCtx) {
        root = this;
        flags = QMO_LIBCTX_ROOT | QMO_LIBCTX_SETUP | (envExists("NOINTERACT") ? QMO_LIBCTX_NONINTERACTIVE : 0u);
        mainThreadId = GetCurrentThreadId();
    } else {
        root = rootCtx;
        // The root keeps index 0 from its initialiser. The increment is atomic so that two copies
        // joining at once cannot take the same number.
        libIndex = qmoAoInc32(&rootCtx->indexCounter);
        // The mask passes on the non-interactive bit but drops the root and delivering bits, which
        // describe the root alone: root flags 0xC0000401 give 0x40000001 here.
        flags = (rootCtx->flags & 0xFFu) | QMO_LIBCTX_SETUP;
        mainThreadId = rootCtx->mainThreadId;
    }
}

qmoLibCtx::~qmoLibCtx() { qmoDlmReleaseRegistry(this); }

qmoLibCtx *qmoLibCtx::GetCurrent() { return qmoRtlThisCopy()->ctx; }

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor, so callers must test it.
void *qmoLibCtx::operator new(size_t size) noexcept { return qmoSysAlloc(size); }

void qmoLibCtx::operator delete(void *p) { qmoSysFree(p); }

static qmoRtlCopy thisCopy = {.primary = true};

qmoRtlCopy *qmoRtlThisCopy() { return &thisCopy; }

/* ---- shared pointers ---- */

struct SharedPtr {
    SharedPtr *next;
    const void *pointer;
    char name[1];
};

static std::mutex sharedLock;
static SharedPtr *sharedList = nullptr;

// Returns the link that holds the match, or the null link at the end of the list. One search thus
// serves replacing, appending and unlinking, with no special case for the first entry. The caller
// must hold sharedLock for as long as it uses the link.
static SharedPtr **findShared(const char *name)
{
    SharedPtr **p = &sharedList;
    while (*p && strcmp((*p)->name, name) != 0)
        p = &(*p)->next;
    return p;
}

void baseSharePointer(const char *name, const void *pointer)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> g(sharedLock);
    SharedPtr **p = findShared(name);
    if (*p) {
        (*p)->pointer = pointer;
        return;
    }
    size_t len = strlen(name);
    // The name is stored in the same block, and name[1] already provides room for the terminator:
    // "EXIT_HOOK" adds 9 bytes to the structure size.
    SharedPtr *n = (SharedPtr *)malloc(sizeof(SharedPtr) + len);
    // A failed allocation is not reported; the name simply stays unknown to later lookups.
    if (!n)
        return;
    memcpy(n->name, name, len + 1);
    n->pointer = pointer;
    n->next = nullptr;
    *p = n;
}

void *baseGetSharedPointer(const char *name)
{
    if (!name)
        return nullptr;
    std::lock_guard<std::mutex> g(sharedLock);
    SharedPtr *n = *findShared(name);
    // A name published with a null pointer reads the same as an unknown one.
    return n ? const_cast<void *>(n->pointer) : nullptr;
}

void baseUnSharePointer(const char *name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> g(sharedLock);
    SharedPtr **p = findShared(name);
    if (SharedPtr *n = *p) {
        *p = n->next;
        // Frees the entry and its name only; the object pointed to still belongs to whoever
        // published it.
        free(n);
    }
}
