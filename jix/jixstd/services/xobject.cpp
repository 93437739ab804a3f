/*
** xobject's counts and lifetime hooks, the free functions over possibly null
** pointers and the marker, the throwing protocol and the object holder.
*/
#include "jix/jixstd/services/xobject.h"

#include <atomic>
#include <new>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xrtti.h"

namespace {

std::atomic<qmoThrMutex *> g_refcountMutex{nullptr};

bool isMarker(xobject *o) { return o == XOBJECT_UNDEFINED; }

/* The count mutex's scope; without a mutex (it could not be created) the
** count is changed unguarded rather than the process stopped. */
class CountLock {
public:
    CountLock() : m_mutex(jix_refcount_mutex())
    {
        if (m_mutex)
            m_mutex->Lock();
    }
    ~CountLock() { unlock(); }
    void unlock()
    {
        if (m_mutex)
            m_mutex->Unlock();
        m_mutex = nullptr;
    }

private:
    qmoThrMutex *m_mutex;
};

} // namespace

qmoThrMutex *jix_refcount_mutex()
{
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

void *xobject::xcast(xrtti *type) { return type == xrttiobject::get_object() ? this : nullptr; }

xobject *xobject::xgetfwdproxy(int) { return nullptr; }

xrttiobject *xobject::xgettype() { return xrttiobject::get_object(); }

bool xobject::xrcmaydelete() { return true; }

void xobject::xrcbeforedelete() {}

void xobject::xrcattach()
{
    CountLock lock;
    if (refcount == 0) {
        xrttiobject *type = xgettype();
        refcount = type && type->isRefCounted() ? 1 : -1;
    } else if (refcount == -1) {
    } else if (refcount > 0) {
        refcount++;
    } else {
        lock.unlock();
        qmoAbort("xrcattach: Invalid value of refcount.", "jix/jixstd/services/xobject", 553);
    }
}

void xobject::xrcrelease()
{
    CountLock lock;
    if (refcount > 1) {
        refcount--;
        return;
    }
    int32_t n = refcount;
    lock.unlock();
    if (n == 1) {
        if (xrcmaydelete()) {
            xrcbeforedelete();
            delete this;
        } else {
            refcount = 0;
        }
    } else if (n != 0 && n != -1) {
        qmoAbort("xrcrelease: Invalid value of refcount.", "jix/jixstd/services/xobject", 647);
    }
}

void xobject::xrcdestroy()
{
    xrttiobject *type = xgettype();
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

int32_t xrcgetcount(xobject *o) { return o->refcount; }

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
