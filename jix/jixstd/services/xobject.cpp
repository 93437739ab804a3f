/*
** xobject's counts and lifetime hooks, the free functions over possibly null
** pointers and the marker, the throwing protocol and the object holder.
*/
#include "jix/jixstd/services/xobject.h"

#include <atomic>
#include <new>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmosmallblk.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xrtti.h"

namespace {

std::atomic<qmoThrMutex *> g_refcountMutex{nullptr};

// The marker is a bare pointer value with no object behind it, so this test has to come before any
// member or virtual call.
bool isMarker(xobject *o) { return o == XOBJECT_UNDEFINED; }

/* The count as an atomic: every change is one compare-and-swap, so counts
** taken and dropped on different threads never need a lock. */
std::atomic_ref<int32_t> countOf(xobject *o) { return std::atomic_ref<int32_t>(o->refcount); }

} // namespace

qmoThrMutex *jix_refcount_mutex()
{
    // Acquire pairs with the release half of the exchange below, so a thread that sees the pointer
    // also sees a fully constructed mutex.
    qmoThrMutex *m = g_refcountMutex.load(std::memory_order_acquire);
    if (m)
        return m;
    qmoThrMutex *fresh = new qmoThrMutex();
    if (!fresh)
        return nullptr;
    if (!*fresh) {
        delete fresh;
        return nullptr;
    }
    qmoThrMutex *expected = nullptr;
    // Two first callers may each build a mutex, but the exchange admits one. The loser deletes its
    // own and returns expected, which the failed exchange has filled with the winner's pointer.
    if (!g_refcountMutex.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
        delete fresh;
        return expected;
    }
    return fresh;
}

void jix_xobject_load() { jix_refcount_mutex(); }

/* The mutex outlives every object, so unload leaves it. */
void jix_xobject_exit() {}

/* ---- xobject ---- */

xobject::~xobject() {}

void *xobject::operator new(size_t size)
{
#if QMO_SMALLBLK_FOR_CALLERS
    if (void *block = qmoSmallAlloc(size))
        return block;
    // A throwing operator new may not return null, so an empty pool answer becomes an exception
    // here. The nothrow form passes the null on.
    throw std::bad_alloc();
#else
    return ::operator new(size);
#endif
}

void *xobject::operator new(size_t size, const std::nothrow_t &) noexcept
{
#if QMO_SMALLBLK_FOR_CALLERS
    return qmoSmallAlloc(size);
#else
    return ::operator new(size, std::nothrow);
#endif
}

void xobject::operator delete(void *block, size_t size) noexcept
{
#if QMO_SMALLBLK_FOR_CALLERS
    qmoSmallFree(block, size);
#else
    ::operator delete(block, size);
#endif
}

void xobject::operator delete(void *block, const std::nothrow_t &) noexcept
{
#if QMO_SMALLBLK_FOR_CALLERS
    qmoSmallFreeUnsized(block);
#else
    ::operator delete(block, std::nothrow);
#endif
}

// Compares by address only: a different descriptor that happens to carry the same name gets null
// from this base version.
void *xobject::xcast(xrtti *type) { return type == xrttiobject::get_object() ? this : nullptr; }

xobject *xobject::xgetfwdproxy(int) { return nullptr; }

xrttiobject *xobject::xgettype() { return xrttiobject::get_object(); }

bool xobject::xrcmaydelete() { return true; }

void xobject::xrcbeforedelete() {}

void xobject::xrcattach()
{
    std::atomic_ref<int32_t> count = countOf(this);
    int32_t n = count.load(std::memory_order_relaxed);
    for (;;) {
        int32_t next;
        // The first attach settles the state. A counted class goes 0, 1, 2 and so on, while an
        // uncounted one goes to -1 and later attaches return at once.
        if (n == 0) {
            xrttiobject *type = xgettype();
            next = type && type->isRefCounted() ? 1 : -1;
        } else if (n == -1) {
            return;
        } else if (n > 0) {
            next = n + 1;
        } else {
            qmoAbort("xrcattach: Invalid value of refcount.", "jix/jixstd/services/xobject", 553);
            return;
        }
        // A failed exchange reloads n and the loop chooses afresh. If two threads both read 0 on a
        // counted object, one stores 1 and the other then sees 1 and stores 2.
        if (count.compare_exchange_weak(n, next, std::memory_order_relaxed))
            return;
    }
}

void xobject::xrcrelease()
{
    std::atomic_ref<int32_t> count = countOf(this);
    int32_t n = count.load(std::memory_order_acquire);
    while (n > 1) {
        /* Release order so the last holder sees every write made under an
        ** earlier reference before it deletes. */
        if (count.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_acquire))
            return;
    }
    if (n == 1) {
        // The count still reads 1 while the hook and the destructor run, so an attach and release
        // inside them goes 1, 2, 1 and does not start a second deletion.
        if (xrcmaydelete()) {
            xrcbeforedelete();
            delete this;
        } else {
            // A refused deletion puts the object back to undecided, so the next attach asks the
            // descriptor again.
            count.store(0, std::memory_order_release);
        }
    } else if (n != 0 && n != -1) {
        qmoAbort("xrcrelease: Invalid value of refcount.", "jix/jixstd/services/xobject", 647);
    }
}

void xobject::xrcdestroy()
{
    xrttiobject *type = xgettype();
    // Direct destruction is for classes that are not counted; a counted object is reported before
    // anything is deleted.
    if (type && type->isRefCounted())
        jix_raise_refcountable(this);
    if (xrcmaydelete()) {
        xrcbeforedelete();
        delete this;
    }
}

/* ---- Free functions ---- */

void xrcattach(xobject *o)
{
    // Only null is tested here. A pointer that may be the marker has to go through xrcattachany,
    // or the virtual call would read address 0x16.
    if (o)
        o->xrcattach();
}

void xrcrelease(xobject *o)
{
    if (o)
        o->xrcrelease();
}

void xrcattachany(xobject *o)
{
    if (o && !isMarker(o))
        o->xrcattach();
}

void xrcreleaseany(xobject *o)
{
    if (o && !isMarker(o))
        o->xrcrelease();
}

void xrcdestroy(xobject *o)
{
    // Unlike xrcreleaseany, which ignores the marker, destroying it raises. Null is still ignored.
    if (isMarker(o))
        jixXNotInitialized::raise();
    if (o)
        o->xrcdestroy();
}

xrttiobject *xgettype(xobject *o) { return o->xgettype(); }

xstring &xgettypename(xobject *o, xstring &name)
{
    name = o->xgettype()->getName();
    return name;
}

bool xrcisrefcounted(xobject *o) { return o->xgettype()->isRefCounted(); }

bool xistype(xobject *o, xrtti *type) { return o->xgettype()->isSame(type); }

bool xisa(xobject *o, xrtti *type) { return o->xgettype()->accepts(type); }

int32_t xrcgetcount(xobject *o) { return countOf(o).load(std::memory_order_relaxed); }

void xthrow(xthrowable *e)
{
    xrcattach(e);
    throw e;
}

void xobjdispose(xobject *o)
{
    if (!o || isMarker(o))
        return;
    /* Not through a holder: on an object never attached, the holder's own
    ** release would follow the deletion. */
    if (o->xgettype()->isRefCounted())
        o->xrcrelease();
    else
        xrcdestroy(o);
}

__xstring_c xobjtypename(xobject *o)
{
    if (!o || isMarker(o))
        return xstring().getxstring_c();
    xstring name;
    xgettypename(o, name);
    return name.getxstring_c();
}

xrttiobject *xobjtype(xobject *o)
{
    if (!o || isMarker(o))
        return nullptr;
    return o->xgettype();
}

/* ---- xobjectref ---- */

static bool holdObject(xobject *o)
{
    if (!o || o == XOBJECT_UNDEFINED)
        return false;
    // The attach comes for every class, and on an uncounted one it just settles the count at -1.
    // The answer tells the holder whether it owes a release.
    o->xrcattach();
    return o->xgettype()->isRefCounted();
}

xobjectref::xobjectref(xobject *o) : m_obj(o), m_counted(holdObject(o)) {}

xobjectref::xobjectref(const xobjectref &other) : m_obj(other.m_obj), m_counted(holdObject(other.m_obj)) {}

xobjectref::~xobjectref()
{
    if (m_counted)
        m_obj->xrcrelease();
    m_obj = nullptr;
}

xobjectref &xobjectref::operator=(xobject *o)
{
    // The new object is attached first, so assigning the held object cannot delete it. The members
    // are updated before the old release, so code run by that deletion already finds the holder in
    // its new state.
    bool counted = holdObject(o);
    xobject *old = m_obj;
    bool oldCounted = m_counted;
    m_obj = o;
    m_counted = counted;
    if (oldCounted)
        old->xrcrelease();
    return *this;
}

xobjectref &xobjectref::operator=(const xobjectref &other) { return *this = other.m_obj; }
