/*
** The reference-counting handle of the message-transport interfaces: a
** handle made or copied from a pointer adds a reference, one that goes
** away releases it; an empty handle holds null.
**
** The typed pointer is kept beside the counted one because the classes it
** serves may reach qmoObject through a virtual base, which no static cast
** can come back from.
*/
#pragma once

#include "basictk/baselib/baselibsrc/qmoobject.h"

class qmoRCObjPtr {
public:
    bool IsEmpty() const { return m_obj == nullptr; }
    explicit operator bool() const { return m_obj != nullptr; }

protected:
    qmoRCObjPtr() = default;
    explicit qmoRCObjPtr(qmoObject *o) : m_obj(o)
    {
        if (o)
            o->AddRef();
    }
    ~qmoRCObjPtr()
    {
        if (m_obj)
            m_obj->Release();
    }
    /* Takes o with a reference of its own (null allowed). */
    void Store(qmoObject *o)
    {
        if (o)
            o->AddRef();
        if (m_obj)
            m_obj->Release();
        m_obj = o;
    }
    /* Takes over a reference the caller already holds. */
    void Adopt(qmoObject *o)
    {
        if (m_obj)
            m_obj->Release();
        m_obj = o;
    }
    /* Gives the reference up without releasing it. */
    void Forget() { m_obj = nullptr; }

private:
    qmoObject *m_obj = nullptr;
    qmoRCObjPtr(const qmoRCObjPtr &) = delete;
    qmoRCObjPtr &operator=(const qmoRCObjPtr &) = delete;
};

template <class T> class qmoRCHandle : public qmoRCObjPtr {
public:
    qmoRCHandle() = default;
    qmoRCHandle(T *p) : qmoRCObjPtr(p), m_ptr(p) {}
    qmoRCHandle(const qmoRCHandle &o) : qmoRCObjPtr(o.m_ptr), m_ptr(o.m_ptr) {}
    template <class U> qmoRCHandle(const qmoRCHandle<U> &o) : qmoRCObjPtr(o.Get()), m_ptr(o.Get()) {}
    qmoRCHandle &operator=(const qmoRCHandle &o)
    {
        Store(o.m_ptr);
        m_ptr = o.m_ptr;
        return *this;
    }
    qmoRCHandle &operator=(T *p)
    {
        Store(p);
        m_ptr = p;
        return *this;
    }

    /* A handle over a reference the caller gives up. */
    static qmoRCHandle Take(T *p)
    {
        qmoRCHandle h;
        h.Adopt(p);
        h.m_ptr = p;
        return h;
    }
    /* The pointer with the handle's reference; the handle is empty after. */
    T *Detach()
    {
        T *p = m_ptr;
        Forget();
        m_ptr = nullptr;
        return p;
    }

    T *Get() const { return m_ptr; }
    T *operator->() const { return m_ptr; }
    T &operator*() const { return *m_ptr; }

private:
    T *m_ptr = nullptr;
};
