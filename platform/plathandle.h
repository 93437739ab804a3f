/*
** Kernel-object handles: the HANDLE values that files, processes, registry
** keys and, later, events, mutexes and threads are reached by.
**
** A handle is a slot of one process-wide table; its value is (slot + 1) * 4,
** so it is never null, never a pseudo-handle (-1, -2) and never a predefined
** registry key. The table holds a shared reference to the object. CloseHandle
** drops the table's reference; an operation running on another thread keeps
** the object alive through its own reference until it returns, and the last
** reference runs the object's destructor, which releases what the object
** owns. Every object has a kind, and a function given a handle of another
** kind fails with ERROR_INVALID_HANDLE, as a stale or unknown handle does.
** A new kind joins by deriving from platKernelObject (and overriding wait()
** when it can be signalled).
*/
#pragma once

#include <cstddef>
#include <utility>

#include "platform/wintypes.h"

/* An owning reference to an object that counts its own references
** (addRef/release; a new object holds one, which adopt() takes over).
** Intrusive, so the library exports no control-block types of its own. */
template <class T> class platRef {
public:
    platRef() = default;
    platRef(std::nullptr_t) {}
    static platRef adopt(T *object)
    {
        platRef r;
        r.p_ = object;
        return r;
    }
    platRef(const platRef &o) : p_(o.p_)
    {
        if (p_)
            p_->addRef();
    }
    platRef(platRef &&o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    template <class U> platRef(const platRef<U> &o) : p_(o.get())
    {
        if (p_)
            p_->addRef();
    }
    ~platRef()
    {
        if (p_)
            p_->release();
    }
    platRef &operator=(platRef o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    void reset() { platRef().swap(*this); }
    void swap(platRef &o) noexcept { std::swap(p_, o.p_); }
    T *get() const { return p_; }
    T *operator->() const { return p_; }
    T &operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const platRef &o) const { return p_ == o.p_; }

    /* A reference of a derived type, for an object known to be one. */
    template <class U> platRef<U> as() const
    {
        if (p_)
            p_->addRef();
        return platRef<U>::adopt(static_cast<U *>(p_));
    }

private:
    T *p_ = nullptr;
};

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

enum : DWORD {
    WAIT_OBJECT_0 = 0,
    WAIT_FAILED = 0xFFFFFFFFu,
};

enum platHandleKind {
    PLAT_HANDLE_ANY = 0, /* lookups only: accept every kind */
    PLAT_HANDLE_FILE,
    PLAT_HANDLE_PROCESS,
    PLAT_HANDLE_THREAD,
    PLAT_HANDLE_REGKEY,
    PLAT_HANDLE_FIND,
    PLAT_HANDLE_EVENT,
    PLAT_HANDLE_MUTEX,
    PLAT_HANDLE_SEMAPHORE,
    PLAT_HANDLE_RAWTHREAD,
    PLAT_HANDLE_STDIO,
    PLAT_HANDLE_SECTION,
    PLAT_HANDLE_CHANGE,
};

class platKernelObject {
public:
    explicit platKernelObject(platHandleKind k) : kind(k) {}
    virtual ~platKernelObject();
    platKernelObject(const platKernelObject &) = delete;
    platKernelObject &operator=(const platKernelObject &) = delete;

    void addRef() { __atomic_add_fetch(&refs, 1, __ATOMIC_RELAXED); }
    /* A reference unless the last one is already gone (the object is being
    ** destroyed): for registries that find objects by name. */
    bool tryAddRef()
    {
        long n = __atomic_load_n(&refs, __ATOMIC_RELAXED);
        while (n > 0)
            if (__atomic_compare_exchange_n(&refs, &n, n + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
                return true;
        return false;
    }
    void release()
    {
        if (__atomic_sub_fetch(&refs, 1, __ATOMIC_ACQ_REL) == 0)
            delete this;
    }

    /* Waits until the object is signalled: WAIT_OBJECT_0 or WAIT_TIMEOUT, or
    ** WAIT_FAILED with the last error set. Kinds that are never signalled
    ** fail with ERROR_INVALID_HANDLE. */
    virtual DWORD wait(DWORD milliseconds);
    /* A descriptor that poll() reports readable whenever the object may have
    ** become signalled (a pipe end, a pidfd), so a wait over several handles
    ** can sleep on all of them at once; -1 when the object has none. It
    ** stays open while the object lives. */
    virtual int pollDescriptor() const { return -1; }

    const platHandleKind kind;

private:
    long refs = 1;
};

/* Enters the object in the table, which takes a reference of its own.
** Null with the last error set on failure. */
HANDLE platHandleOpen(const platRef<platKernelObject> &object);

/* The object behind a handle, when it is open and of the kind asked for;
** otherwise null with ERROR_INVALID_HANDLE. */
platRef<platKernelObject> platHandleRef(HANDLE handle, platHandleKind kind);

template <class T> platRef<T> platHandleRefAs(HANDLE handle, platHandleKind kind)
{
    return platHandleRef(handle, kind).template as<T>();
}

/* Closes any kind of handle. The pseudo-handles of the current process and
** thread close as a no-op, as on Windows. */
BOOL CloseHandle(HANDLE handle);

/* milliseconds INFINITE waits without limit. */
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
