/*
** Forwarding proxies (an object standing for another, resolved on request),
** the slot in which the plain-function interface keeps the last library
** exception it caught, and lists of names written as one text separated
** by ";".
*/
#pragma once

#include <cstdint>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "platform/vyrexport.h"

/* The base of forwarding proxies; it reports the "object" descriptor. */
class VYR_EXPORT jixfwdproxyBase : public virtual xobject {
public:
    jixfwdproxyBase() : m_state(0) {}
    /* The object the proxy stands for; a proxy class must provide it (the
    ** base ends the process). */
    virtual xobject *getTarget();

protected:
    int32_t m_state;
};

/* Attached to a type descriptor under the property "jixfwdproxyObjectFactory":
** makes the proxy of an object of that type. */
class VYR_EXPORT jixfwdproxyObjectFactory {
public:
    virtual ~jixfwdproxyObjectFactory();
    /* object: the object cast to its own type (xcast with its descriptor). */
    virtual void makeProxy(void *object, xobjholder &result) = 0;
};

/* The target of the object's proxy (xgetfwdproxy with 0); an object without
** one raises jixXTypeMismatch naming "jixfwdproxyBase". */
VYR_EXPORT xobject *xfwdresolve(xobject *o);
VYR_EXPORT xobjholder xfwdresolve(const xobjholder &o);
/* Objects are replaced by their target; other values pass unchanged. */
VYR_EXPORT xany xfwdresolve(const xany &value);

/* The proxy made by the factory of the object's type; empty without one. */
VYR_EXPORT xobjholder xfwdproxyof(xobject *o);
VYR_EXPORT xobjholder xfwdproxyof(const xobjholder &o);
/* Empty for a value that is not an object. */
VYR_EXPORT xobjholder xfwdproxyof(const xany &value);

/* ---- The last-exception slot: one process-wide pointer, not locked ---- */

/* Discards what the slot held, then keeps e (one reference when counted). */
VYR_EXPORT void jixSetLastException(xthrowable *e);
/* Drops the reference of a counted exception, destroys another. */
VYR_EXPORT void jixClearLastException();
/* The stored exception with one more reference when counted; null if none. */
VYR_EXPORT xthrowable *jixGetLastException();
VYR_EXPORT bool jixHasLastException();
/* Empties the slot; the caller takes over its reference. */
VYR_EXPORT xthrowable *jixTakeLastException();

/* ---- Lists of names ---- */

/* Appends item, after a ";" when both list and item have text. */
VYR_EXPORT xstring &xlistappend(xstring &list, const xstring &item);
/* Every ";"-separated word of the list as a key (value false). */
VYR_EXPORT xrchandle<xbooldictionary> xlisttoset(const xstring &list);

/* A list text with the set of its words, built on the first question. */
class VYR_EXPORT xlistholder {
public:
    xlistholder() {}
    explicit xlistholder(const xstring &list) : m_list(list) {}
    const xstring &text() const { return m_list; }
    /* A new text forgets the set. */
    void setText(const xstring &list);
    /* The set of the words, made on first use. */
    xbooldictionary *words();

private:
    xstring m_list;
    xrchandle<xbooldictionary> m_set;
};

/* A null list holds every name, an empty one none. */
VYR_EXPORT bool xlistcontains(xlistholder &list, const char *name);
