/*
** The editable wrapper pattern: a wrapper stands for one ND object it must
** not alter, answers every getter through `current`, and on the first change
** makes a modified copy one level deep (sub-objects that have wrappers of
** their own get fresh wrappers, collections get editable collections, other
** objects are shared, scalars copied).
**
** Invariants: `wrapped` is set by the constructor (or repoint) and never
** written through; `modified` is null until the first `modifiable` and
** never changes after; a copy is stored only once it is complete. A wrapper
** reports the ND type's descriptor and casts because it is the ND interface
** (inherited virtually).
**
** The generated wrappers derive from ndwrapper<W, X, MI>; W supplies
** `static xrchandle<MI> makecopy(X *source)` and `ndnullcopy` (whether a
** null wrapped object still gets a copy).
*/
#pragma once

#include <cstdint>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xobject.h"

/* The value a getter answers when there is no object to ask. */
template <class R> inline R ndunset() { return R(); }
template <> inline int32_t ndunset<int32_t>() { return XINT_NULL; }
template <> inline unsigned char ndunset<unsigned char>() { return XBOOL_NULL; }
template <> inline double ndunset<double>() { return XREAL_NULL; }

/* A getter of the object a handle holds, or the unset value without one. */
template <class H, class C, class R> inline R ndforward(const H &object, R (C::*get)())
{
    if (object.isNull())
        return ndunset<R>();
    return (static_cast<C *>(object.get())->*get)();
}

template <class X, class C, class R> inline R ndforward(X *object, R (C::*get)())
{
    if (!object)
        return ndunset<R>();
    return (static_cast<C *>(object)->*get)();
}

/* What a copy answers for an attribute held as a sub-wrapper or an editable
** collection: its current object, never the holder itself. */
template <class W> inline auto ndcurrentof(const xrchandle<W> &holder) -> decltype(holder->current())
{
    if (holder.isNull())
        return decltype(holder->current())();
    return holder->current();
}

template <class W, class X, class MI> class ndwrapper : public virtual X {
public:
    explicit ndwrapper(xrchandle<X> source) : wrapped(source) {}
    ~ndwrapper() override
    {
        modified.release();
        wrapped.release();
    }

    /* The copy once there is one, else the wrapped object (null allowed). */
    xrchandle<X> current() { return xrchandle<X>(currentobject()); }
    /* The same without a reference of its own, for one getter's call: the
    ** wrapper holds the object meanwhile. */
    X *currentobject()
    {
        if (!modified.isNull())
            return static_cast<X *>(modified.get());
        return wrapped.get();
    }

    /* The copy, made on the first call. Over a null object there is a copy
    ** only where the family says so; otherwise null, and nothing is made. */
    xrchandle<MI> modifiable()
    {
        if (modified.isNull()) {
            if (wrapped.isNull() && !W::ndnullcopy)
                return xrchandle<MI>();
            xrchandle<MI> copy = W::makecopy(wrapped.get());
            modified = copy;
        }
        return modified;
    }

    /* Another object for a wrapper nobody else holds and that has no copy,
    ** so that one wrapper serves a walk over many elements. */
    void repoint(const xrchandle<X> &source) { wrapped = source; }

    xrchandle<X> wrapped;
    xrchandle<MI> modified;
};
