/*
 * Reaches the target behind a forwarding proxy, makes proxies through a factory found on the
 * object's type descriptor, keeps one caught exception for the plain-function interface, and turns
 * a ";"-separated text into a set for lookups. The overloads for holders and values end in the
 * raw-pointer forms. The exception pointer and its counted flag are one state: the flag has a
 * meaning only while the pointer is set.
 */
#include "jix/jixstd/services/jixfwdproxy.h"

#include "basictk/rtlcore/qmohooks.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xrtti.h"

/* ---- Forwarding proxies ---- */

xobject *jixfwdproxyBase::getTarget()
{
    qmoAbort("Not implemented", "jix/jixstd/services/jixfwdproxy", 39);
    return nullptr;
}

jixfwdproxyObjectFactory::~jixfwdproxyObjectFactory() = default;

xobject *xfwdresolve(xobject *o)
{
    // Null and the undefined marker are no objects to call, so they end in the same mismatch as an
    // object whose proxy is of another class.
    bool real = o && o != XOBJECT_UNDEFINED;
    jixfwdproxyBase *proxy = real ? dynamic_cast<jixfwdproxyBase *>(o->xgetfwdproxy(0)) : nullptr;
    if (!proxy)
        jixXTypeMismatch::raise("jixfwdproxyBase", xany(o));
    return proxy->getTarget();
}

xobjholder xfwdresolve(const xobjholder &o) { return xobjholder(xfwdresolve(o.get())); }

xany xfwdresolve(const xany &value)
{
    if (value.kind() != xany::Object)
        return value;
    return xany(xfwdresolve(value.toObject()));
}

xobjholder xfwdproxyof(xobject *o)
{
    xobjholder result;
    if (!o || o == XOBJECT_UNDEFINED)
        return result;
    xrttiobject *type = o->xgettype();
    auto *factory = static_cast<jixfwdproxyObjectFactory *>(xrtti::findProperty(type, "jixfwdproxyObjectFactory"));
    if (factory)
        factory->makeProxy(o->xcast(type), result);
    return result;
}

xobjholder xfwdproxyof(const xobjholder &o) { return xfwdproxyof(o.get()); }

xobjholder xfwdproxyof(const xany &value)
{
    return value.kind() == xany::Object ? xfwdproxyof(value.toObject()) : xobjholder();
}

/* ---- The last-exception slot ---- */

namespace jixslot {
constinit xthrowable *g_lastException = nullptr;
} // namespace jixslot

namespace {
using jixslot::g_lastException;
constinit bool g_lastCounted = false;
} // namespace

void jixSetLastException(xthrowable *e)
{
    // The old exception has to go first, while g_lastCounted still says how to dispose of it.
    jixClearLastException();
    bool counted = xrcisrefcounted(e);
    if (counted)
        xrcattach(e);
    g_lastException = e;
    g_lastCounted = counted;
}

void jixClearLastException()
{
    xthrowable *e = g_lastException;
    if (!e)
        return;
    // Emptied before the disposal, so code run by a destructor finds no half-destroyed exception
    // here.
    g_lastException = nullptr;
    if (g_lastCounted)
        xrcrelease(e);
    else
        xrcdestroy(xobjectof(e));
}

xthrowable *jixGetLastException()
{
    if (g_lastException && g_lastCounted)
        xrcattach(g_lastException);
    return g_lastException;
}

bool jixHasLastException() { return g_lastException != nullptr; }

xthrowable *jixTakeLastException()
{
    xthrowable *e = g_lastException;
    g_lastException = nullptr;
    return e;
}

/* ---- Lists of names ---- */

xstring &xlistappend(xstring &list, const xstring &item)
{
    // Appending "b" to "a" gives "a;b"; an empty side adds no separator, so no empty word arises.
    if (!list.IsEmpty() && !item.IsEmpty())
        list += ";";
    list += item;
    return list;
}

xrchandle<xbooldictionary> xlisttoset(const xstring &list)
{
    xrchandle<xbooldictionary> set(xbooldictionary_new());
    int n = list.GetNWords(";");
    for (int i = 0; i < n; i++)
        set->set(xstrview(list.GetWord(i, ";")), 0);
    return set;
}

void xlistholder::setText(const xstring &list)
{
    m_list = list;
    m_set.release();
}

xbooldictionary *xlistholder::words()
{
    if (m_set.isNull())
        m_set = xlisttoset(m_list);
    return m_set.get();
}

bool xlistcontains(xlistholder &list, const char *name)
{
    // Tested before IsEmpty(), because null and empty give opposite answers; a null list lets even
    // a null name pass.
    if (list.text().IsNull())
        return true;
    if (list.text().IsEmpty())
        return false;
    return name && list.words()->lookup(name, nullptr);
}
