/*
** The first reference of an object, taken by the code that has just made it.
**
** An ordinary first attach decides the count with a compare-and-swap, since
** two threads may attach a shared object of count 0 at once, after asking
** the object for its type. An object its maker has only just constructed
** cannot be reached by anyone else yet, and the maker knows its type: the
** count is set by a plain store.
*/
#pragma once

#include <utility>

#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"

/* fresh: made by the caller and not yet handed to anything (no handle, no
** container, no other thread); type: what fresh->xgettype() answers. An
** object whose count is already set (its constructor handed it out) takes the
** ordinary attach. */
template <class T> xrchandle<T> xrcadoptnew(T *fresh, xrttiobject *type)
{
    class adopted : public xrchandle<T> {
    public:
        explicit adopted(T *p) { this->m_ptr = p; }
    };
    xobject *o = xobjectof(fresh);
    if (!fresh || !type || o->refcount != 0)
        return xrchandle<T>(fresh);
    o->refcount = type->isRefCounted() ? 1 : -1;
    adopted handle(fresh);
    return xrchandle<T>(std::move(handle));
}
