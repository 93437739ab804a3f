/*
** Data-collection templates over the toolkit's standard heap: a collection
** base, a keyed map whose base operations stop the process, arrays, a
** contiguous array, a growable array and their iterators.
**
** Elements are moved as raw bytes: only trivially copyable types belong
** here.
*/
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmomem.h"

/* Gives containers of trivially copyable elements a shared set of virtual storage operations,
   which the growable array uses to size, shift and free its block. Array iterators hold an index
   and go through At and GetCount, so they survive a move of the storage but must not outlive the
   array. The contiguous array derives At from Storage, and dsXArray supplies that block with its
   count and capacity. Insert and Remove both go through Resize, which decides when the block
   changes; element pointers taken earlier may then be stale. */
template <class T> class dsBaseIter {
public:
    virtual ~dsBaseIter() {}
    virtual void Reset() = 0;
    virtual bool AtEnd() const = 0;
    virtual void Next() = 0;
    virtual T *Current() const = 0;
    virtual dsBaseIter *Copy() const = 0;
};

template <class T> class dsDataCollection {
    static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");

public:
    virtual T *AllocStorage(uint32_t n) { return static_cast<T *>(qmoAlloc(size_t(n) * sizeof(T))); }
    virtual T *ReallocStorage(T *storage, uint32_t n)
    {
        return static_cast<T *>(qmoReAlloc(storage, size_t(n) * sizeof(T)));
    }
    /* Does nothing by default, so elements added by Resize hold indeterminate bytes unless a
       subclass fills them. */
    virtual void ConstructElements(T *, uint32_t) {}
    /* Takes the pointer by reference to null it, so the owner can tell that nothing is left to
       free. */
    virtual void FreeStorage(T *&storage)
    {
        qmoFree(storage);
        storage = nullptr;
    }
    virtual void MoveElements(T *to, const T *from, uint32_t n)
    {
        /* The ranges may overlap, hence memmove. A zero count is skipped because an empty array
           may pass null pointers. */
        if (n)
            memmove(static_cast<void *>(to), from, size_t(n) * sizeof(T));
    }
    virtual ~dsDataCollection() {}
    virtual dsBaseIter<T> *CreateIter() = 0;
    virtual uint32_t GetCount() const = 0;
    virtual bool IsEmpty() const { return GetCount() == 0; }
};

template <class T> class dsDataMap : public virtual dsDataCollection<T> {
public:
    virtual void Add(uint32_t, const T &) { qmoAbort("dsDataMap::Add ()", "basictk/baselib/inc/dsdatcol", 299); }
    virtual void Remove(uint32_t) { qmoAbort("dsDataMap::Remove ()", "basictk/baselib/inc/dsdatcol", 303); }
    virtual T *Find(uint32_t)
    {
        qmoAbort("dsDataMap::Find ()", "basictk/baselib/inc/dsdatcol", 307);
        return nullptr;
    }
};

template <class T> class dsArray;

template <class T> class dsArrayIter : public dsBaseIter<T> {
public:
    explicit dsArrayIter(dsArray<T> *array) : m_position(0), m_array(array) {}
    void Reset() override { m_position = 0; }
    bool AtEnd() const override { return m_position >= m_array->GetCount(); }
    void Next() override { ++m_position; }
    T *Current() const override { return m_array->At(m_position); }
    /* The copy starts at the current position and moves independently; the caller owns it. */
    dsBaseIter<T> *Copy() const override { return new dsArrayIter(*this); }

private:
    uint32_t m_position;
    dsArray<T> *m_array;
};

template <class T> class dsArray : public virtual dsDataCollection<T> {
public:
    bool IsValidIndex(uint32_t i) const { return i < this->GetCount(); }
    virtual T *At(uint32_t i) = 0;
    dsBaseIter<T> *CreateIter() override { return new dsArrayIter<T>(this); }
};

template <class T> class dsStraightArray : public dsArray<T> {
public:
    /* Does no bounds check; callers can test the index with IsValidIndex first. */
    T *At(uint32_t i) override { return Storage() + i; }
    virtual T *Storage() const = 0;
};

template <class T> class dsXArray : public dsStraightArray<T> {
public:
    dsXArray() : dsXArray(false, 0) {}
    /* A step of 0 becomes 3, since Resize divides by it. */
    dsXArray(bool shrinkAllowed, uint32_t step) : m_shrink(shrinkAllowed), m_step(step ? step : 3) {}
    ~dsXArray() override
    {
        /* Virtual calls made during destruction do not reach overrides in classes derived from
           this one. */
        if (m_storage)
            this->FreeStorage(m_storage);
    }
    /* The array owns its block through a raw pointer; a memberwise copy would free it twice. */
    dsXArray(const dsXArray &) = delete;
    dsXArray &operator=(const dsXArray &) = delete;

    T *Storage() const override { return m_storage; }
    uint32_t GetCount() const override { return m_count; }
    uint32_t GetCapacity() const { return m_capacity; }

    /* False when memory is exhausted (nothing changed then). */
    bool Resize(uint32_t n)
    {
        /* Without m_shrink the capacity never goes down; with it, the capacity is recomputed for
           every new size. */
        if (m_shrink || m_capacity < n) {
            /* Rounds up to a whole number of steps: n = 7 with step 3 gives 9 / 3 * 3 = 9. */
            uint32_t capacity = n ? (n + m_step - 1) / m_step * m_step : 0;
            if (capacity != m_capacity) {
                /* Reached only when shrinking is allowed, as growth needs n of at least 1. */
                if (capacity == 0) {
                    this->FreeStorage(m_storage);
                } else {
                    T *grown = m_storage ? this->ReallocStorage(m_storage, capacity) : this->AllocStorage(capacity);
                    if (!grown)
                        return false;
                    m_storage = grown;
                }
                m_capacity = capacity;
            }
        }
        if (n > m_count)
            this->ConstructElements(m_storage + m_count, n - m_count);
        m_count = n;
        return true;
    }
    /* Requires at <= m_count, or the unsigned tail wraps. The items must lie outside this array's
       storage, because Resize may move it before they are copied. */
    bool Insert(uint32_t at, const T *items, uint32_t n)
    {
        uint32_t tail = m_count - at;
        if (!Resize(m_count + n))
            return false;
        /* Opens the gap before filling it: with 5 elements, at = 2 and n = 3, elements 2 to 4 move
           to 5 to 7. */
        this->MoveElements(m_storage + at + n, m_storage + at, tail);
        if (n)
            memcpy(static_cast<void *>(m_storage + at), items, size_t(n) * sizeof(T));
        return true;
    }
    bool Append(const T &item) { return Insert(m_count, &item, 1); }
    void Remove(uint32_t at, uint32_t n, T *out = nullptr)
    {
        /* Saves the removed elements first, as the move below may overwrite them. The range at + n
           must not pass m_count. */
        if (out && n)
            memcpy(static_cast<void *>(out), m_storage + at, size_t(n) * sizeof(T));
        this->MoveElements(m_storage + at, m_storage + at + n, m_count - at - n);
        Resize(m_count - n);
    }

private:
    T *m_storage = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    bool m_shrink;
    uint32_t m_step;
};
