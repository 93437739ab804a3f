/*
** The root of the object library: xobject with its lazily decided reference
** count, the free lifetime functions, the throwing protocol, the handle
** xrchandle and the holder xobjectref.
**
** Count states: 0 undecided (new, or counted and back to no reference while
** it may not be deleted), -1 the class is not counted, n > 0 references held.
** The first attach asks the type descriptor once which of the two it is.
** Every change of a count is one atomic compare-and-swap, so no lock is
** taken per reference; the last release decides deletion without changing
** the count, since its holder is by contract the only one left.
**
** The undefined-object marker (pointer value 0x16) stands for an object that
** was never set; nothing is ever attached, released or deleted through it.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class xrtti;
class xrttiobject;
class xthrowable;
class qmoThrMutex;

#define XOBJECT_UNDEFINED (reinterpret_cast<xobject *>(static_cast<uintptr_t>(0x16)))

class VYR_EXPORT xobject {
public:
    xobject() : refcount(0) {}
    xobject(const xobject &) : refcount(0) {}
    xobject &operator=(const xobject &) { return *this; }
    virtual ~xobject();
    /* The object as the class the descriptor describes, or null. */
    virtual void *xcast(xrtti *type);
    virtual xobject *xgetfwdproxy(int kind);
    virtual xrttiobject *xgettype();
    virtual bool xrcmaydelete();
    virtual void xrcbeforedelete();
    virtual void xrcattach();
    virtual void xrcrelease();
    virtual void xrcdestroy();

    /* Objects are made and dropped by the thousand, most of them small: they
    ** come from the small-block pool, and a delete through the virtual
    ** destructor gives back the size of the object's own class. */
    static void *operator new(size_t size);
    static void *operator new(size_t size, const std::nothrow_t &) noexcept;
    static void operator delete(void *block, size_t size) noexcept;
    /* Only for a constructor that throws after the nothrow form. */
    static void operator delete(void *block, const std::nothrow_t &) noexcept;

    int32_t refcount;
};

/* The object library's process-wide mutex, created on first use and never
** freed; null only while it cannot be created. Counts do not take it. */
VYR_EXPORT qmoThrMutex *jix_refcount_mutex();
/* Load row of the object library, after the run-time core's set-up: creates
** the count mutex before any object is used. */
VYR_EXPORT void jix_xobject_load();
VYR_EXPORT void jix_xobject_exit();

VYR_EXPORT void xrcattach(xobject *o);
VYR_EXPORT void xrcrelease(xobject *o);
VYR_EXPORT void xrcattachany(xobject *o);
VYR_EXPORT void xrcreleaseany(xobject *o);
VYR_EXPORT void xrcdestroy(xobject *o);
VYR_EXPORT xrttiobject *xgettype(xobject *o);
VYR_EXPORT xstring &xgettypename(xobject *o, xstring &name);
VYR_EXPORT bool xrcisrefcounted(xobject *o);
VYR_EXPORT bool xistype(xobject *o, xrtti *type);
VYR_EXPORT bool xisa(xobject *o, xrtti *type);
VYR_EXPORT int32_t xrcgetcount(xobject *o);
/* Takes one reference for the catcher, who drops it with xrcrelease. */
[[noreturn]] VYR_EXPORT void xthrow(xthrowable *e);

/* Flat functions for plain callers. */
VYR_EXPORT void xobjdispose(xobject *o);
VYR_EXPORT __xstring_c xobjtypename(xobject *o);
VYR_EXPORT xrttiobject *xobjtype(xobject *o);

/* The object part of any class of the library (its first base, or reached
** through the virtual base). Null and the marker are never followed through
** a virtual-base link: they pass as themselves. */
template <class T> inline xobject *xobjectof(T *p)
{
    if (!p || reinterpret_cast<uintptr_t>(p) == 0x16)
        return reinterpret_cast<xobject *>(p);
    return static_cast<xobject *>(p);
}

template <class T> class xrchandlebase {
public:
    xrchandlebase() : m_ptr(nullptr) {}
    explicit xrchandlebase(T *p) : m_ptr(p) {}
    ~xrchandlebase() { m_ptr = nullptr; }

protected:
    T *m_ptr;
};

/* One reference on its object; assignment attaches the new object before
** it releases the old one, so assigning the held object keeps it alive. */
template <class T> class xrchandle : public xrchandlebase<T> {
public:
    xrchandle() {}
    /* The null constant; a number never converts to a handle by itself. */
    explicit xrchandle(int) {}
    xrchandle(T *p) : xrchandlebase<T>(p) { ::xrcattachany(xobjectof(p)); }
    xrchandle(const xrchandle &other) : xrchandlebase<T>(other.m_ptr) { ::xrcattachany(xobjectof(this->m_ptr)); }
    /* Takes other's reference; other is left null. */
    xrchandle(xrchandle &&other) noexcept : xrchandlebase<T>(other.m_ptr) { other.m_ptr = nullptr; }
    ~xrchandle()
    {
        if (this->m_ptr)
            ::xrcreleaseany(xobjectof(this->m_ptr));
        this->m_ptr = nullptr;
    }
    xrchandle &operator=(T *p)
    {
        ::xrcattachany(xobjectof(p));
        T *old = this->m_ptr;
        this->m_ptr = p;
        ::xrcreleaseany(xobjectof(old));
        return *this;
    }
    xrchandle &operator=(const xrchandle &other) { return *this = other.m_ptr; }
    xrchandle &operator=(xrchandle &&other) noexcept
    {
        if (this != &other) {
            T *old = this->m_ptr;
            this->m_ptr = other.m_ptr;
            other.m_ptr = nullptr;
            ::xrcreleaseany(xobjectof(old));
        }
        return *this;
    }
    T *get() const { return this->m_ptr; }
    T *operator->() const { return this->m_ptr; }
    T &operator*() const { return *this->m_ptr; }
    operator T *() const { return this->m_ptr; }
    bool isNull() const { return this->m_ptr == nullptr; }
    /* Drops the reference and empties the handle. */
    void release() { *this = static_cast<T *>(nullptr); }
    /* Empties the handle without dropping the reference. */
    void clear() { this->m_ptr = nullptr; }
};

/* Keeps an object alive while a callback reads it. An object nobody has
** attached yet belongs to its creator: a reference taken and dropped here
** would delete it, so such an object is read without one. */
class xreadhold {
public:
    explicit xreadhold(xobject *o) : m_obj(o && o != XOBJECT_UNDEFINED && o->refcount > 0 ? o : nullptr)
    {
        ::xrcattach(m_obj);
    }
    xreadhold(const xreadhold &) = delete;
    xreadhold &operator=(const xreadhold &) = delete;
    ~xreadhold() { ::xrcrelease(m_obj); }

private:
    xobject *m_obj;
};

/* Holds any object, releasing it only when its class is counted. */
class VYR_EXPORT xobjectref {
public:
    xobjectref() : m_obj(nullptr), m_counted(false) {}
    xobjectref(xobject *o);
    xobjectref(const xobjectref &other);
    ~xobjectref();
    xobjectref &operator=(xobject *o);
    xobjectref &operator=(const xobjectref &other);
    xobject *get() const { return m_obj; }
    operator xobject *() const { return m_obj; }
    bool counted() const { return m_counted; }

private:
    xobject *m_obj;
    bool m_counted;
};

/* The holder the other parts of the library know it by. */
typedef xobjectref xobjholder;
