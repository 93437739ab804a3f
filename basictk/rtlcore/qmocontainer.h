/*
** Container cores: the untyped growable array and circular FIFO under every
** array, stack, set, sorted-array and queue template of the toolkit, their
** variants for elements that must be copied and destroyed, and the typed
** front-ends. Sorted maps (qmomap.h) and linked lists (qmoslist.h) build on
** the same cores.
**
** Array core invariants:
**   - capacity >= 64 and count <= capacity, except after a failed first
**     allocation (storage null, capacity 0; the next growth starts at 64);
**   - after construction the capacity changes only by doubling (Grow) and by
**     shrinking to 64 x a power of two (Remove, Clear);
**   - storage belongs to the allocator family in the three memory fields.
** Queue core invariants:
**   - count <= capacity - 1: the ring always keeps one slot free;
**   - the elements are head, head+1, ... (count of them) modulo capacity;
**     tail is the slot after the last one and may equal capacity until the
**     next Put wraps it to 0;
**   - capacity starts at 8, doubles in Put and halves in Get down to 8.
** The class variants move elements only through CopyElement followed by
** DestroyElement, never by copying bytes; their front-ends destroy the
** elements before the core frees the storage.
**
** Growth is computed in 64 bits: a capacity that would pass 2^31 elements
** or an allocation that fails leaves the container unchanged and the
** operation returns false. Indexes and counts are not checked.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "basictk/rtlcore/qmoiterator.h"
#include "platform/vyrexport.h"

/* (searched key, element address) -> negative, 0 or positive when the key
** sorts before, with or after the element. */
typedef int (*qmoCompareFn)(const void *key, const void *element);

#define QMO_XARRAY_MIN_CAPACITY 64u
#define QMO_QUEUE_MIN_CAPACITY 8u
/* No container holds more elements than this. */
#define QMO_CONTAINER_MAX_ELEMENTS 0x80000000u

class VYR_EXPORT qmoXArrayImpl {
public:
    /* Capacity 64. */
    explicit qmoXArrayImpl(uint32_t elemSize);
    /* Capacity max(capacity, 64). */
    qmoXArrayImpl(uint32_t capacity, uint32_t elemSize);
    /* count elements copied from source; capacity CapacityFor(count). */
    qmoXArrayImpl(uint32_t count, uint32_t elemSize, const void *source);
    /* Capacity 64, then every _Current of the iterator appended. */
    qmoXArrayImpl(uint32_t elemSize, qmoIterator &it);
    /* Same element size, capacity, count and order sign; bytes copied. */
    qmoXArrayImpl(const qmoXArrayImpl &other);
    /* Takes the other's element size, capacity and count and copies its
    ** bytes; keeps its own order sign and memory functions. When the new
    ** storage cannot be allocated the target stays as it was. */
    qmoXArrayImpl &operator=(const qmoXArrayImpl &other);
    /* Frees the storage; elements are not destroyed. */
    ~qmoXArrayImpl();

    /* Slot 0: n elements from source at index, later ones moved up. */
    virtual bool Insert(uint32_t index, const void *source, uint32_t n);
    /* Slot 1: n elements from index on removed; the storage then shrinks to
    ** the smallest 64 x 2^k that holds the count. */
    virtual bool Remove(uint32_t index, uint32_t n);
    /* Slot 2: element index replaced by a copy of source. */
    virtual bool SetAt(uint32_t index, const void *source);
    /* Slot 3: nothing for plain elements. */
    virtual void DestroyElements();
    /* Slot 4: capacity doubled until it holds count + n. */
    virtual bool Grow(uint32_t n);

    /* DestroyElements, then storage back to 64 elements, count 0. */
    void Clear();
    /* One element at the end, through slot 0. */
    bool Append(const void *source);
    /* Binary search under the order sign. *index: the position found, or
    ** where the key would be inserted (0 for an empty array). */
    bool BSearch(const void *key, qmoCompareFn compare, uint32_t *index) const;
    /* Every _Current (AddAllPairs: _CurrentPair) of the iterator, inserted
    ** at its BSearch position when compare is given, else appended. */
    bool AddAll(qmoIterator &it, qmoCompareFn compare);
    bool AddAllPairs(qmoIterator &it, qmoCompareFn compare);
    /* Sorts the elements again under compare (and the order sign) by
    ** inserting each into fresh storage through slot 0; the old elements are
    ** then destroyed through slot 3. False, with the array unchanged, when
    ** the new storage cannot be allocated. */
    bool Resort(qmoCompareFn compare);

    void *ElementAt(uint32_t index) const { return storage + (size_t)index * elemSize; }
    uint32_t GetCount() const { return count; }
    uint32_t GetCapacity() const { return capacity; }
    /* The smallest power of two >= count, at least 64. */
    static uint32_t CapacityFor(uint32_t count);

    uint32_t elemSize;
    char *storage;
    uint32_t capacity;
    uint32_t count;
    int order; /* +1 ascending, -1 descending */
    void *(*memAlloc)(size_t size);
    void *(*memReAlloc)(void *block, size_t size);
    void (*memFree)(void *block);

protected:
    /* New storage of the given capacity from the own family; null when it
    ** cannot be had. */
    char *AllocStorage(uint32_t elements) const;
    /* The capacity Grow(n) needs, 0 when it would pass the maximum. */
    uint32_t GrownCapacity(uint32_t n) const;
    /* The capacity Remove shrinks to. */
    uint32_t ShrunkCapacity() const;
    /* Whether n elements at p lie partly inside the storage. */
    bool Overlaps(const void *p, uint32_t n) const;
};

/* Array core for elements with copy constructors and destructors; each
** element type supplies slots 5 and 6. */
class VYR_EXPORT qmoClassXArrayImpl : public qmoXArrayImpl {
public:
    explicit qmoClassXArrayImpl(uint32_t elemSize) : qmoXArrayImpl(elemSize) {}
    qmoClassXArrayImpl(uint32_t capacity, uint32_t elemSize) : qmoXArrayImpl(capacity, elemSize) {}
    /* Copy-constructs every element with the other array's CopyElement. */
    qmoClassXArrayImpl(const qmoClassXArrayImpl &other);
    /* Destroys its own elements and copy-constructs the other's; when the
    ** new storage cannot be allocated the target stays as it was. */
    qmoClassXArrayImpl &operator=(const qmoClassXArrayImpl &other);
    ~qmoClassXArrayImpl() = default;

    bool Insert(uint32_t index, const void *source, uint32_t n) override;
    bool Remove(uint32_t index, uint32_t n) override;
    bool SetAt(uint32_t index, const void *source) override;
    void DestroyElements() override;
    bool Grow(uint32_t n) override;

    /* Slot 5: constructs a copy of source in raw storage at destination. */
    virtual void CopyElement(void *destination, const void *source) const = 0;
    /* Slot 6: destroys the element in place. */
    virtual void DestroyElement(void *element) const = 0;

protected:
    /* Moves count elements from the own storage into fresh storage of the
    ** given capacity; false (nothing moved) when it cannot be allocated. */
    bool MoveTo(uint32_t newCapacity);
};

class VYR_EXPORT qmoQueueImpl {
public:
    /* Capacity 8. */
    explicit qmoQueueImpl(uint32_t elemSize);
    /* Capacity as given, at least 2 (a ring of one slot holds nothing). */
    qmoQueueImpl(uint32_t capacity, uint32_t elemSize);
    /* Same element size, capacity, head, tail and count; storage copied. */
    qmoQueueImpl(const qmoQueueImpl &other);
    /* Capacity 8, then every _Current of the iterator put. */
    qmoQueueImpl(uint32_t elemSize, qmoIterator &it);
    ~qmoQueueImpl();

    /* Slot 0: the element copied to the tail. False (queue unchanged) when
    ** the ring is full and cannot grow. */
    virtual bool Put(const void *source);
    /* Slot 1: drops the head element; false when empty. */
    virtual bool Get();
    /* Slot 2: empties the queue; the storage stays. */
    virtual void Clear();

    bool IsEmpty() const { return count == 0; }
    /* The head element; null when the queue is empty. */
    void *Peek() const;
    /* Clear, then the storage back to 8 elements. */
    void Reset();
    bool AddAll(qmoIterator &it);

    void *ElementAt(uint32_t slot) const { return storage + (size_t)slot * elemSize; }
    uint32_t GetCount() const { return count; }
    uint32_t GetCapacity() const { return capacity; }

    uint32_t elemSize;
    char *storage;
    uint32_t capacity;
    uint32_t head;
    uint32_t tail;
    uint32_t count;

protected:
    /* Step 1 of Put: an empty queue restarts at 0; a tail at the end of a
    ** ring whose head moved wraps to 0. */
    void PrepareTail();
    /* Copies the count elements in ring order into fresh storage of the
    ** given capacity from index 0; false when it cannot be allocated. */
    bool Relocate(uint32_t newCapacity);

private:
    qmoQueueImpl &operator=(const qmoQueueImpl &) = delete;
};

/* Queue core for elements with copy constructors and destructors. */
class VYR_EXPORT qmoClassQueueImpl : public qmoQueueImpl {
public:
    explicit qmoClassQueueImpl(uint32_t elemSize) : qmoQueueImpl(elemSize) {}
    qmoClassQueueImpl(uint32_t capacity, uint32_t elemSize) : qmoQueueImpl(capacity, elemSize) {}
    /* Copy-constructs the other's elements head to tail from index 0 of a
    ** storage of the same capacity. */
    qmoClassQueueImpl(const qmoClassQueueImpl &other);
    ~qmoClassQueueImpl() = default;

    bool Put(const void *source) override;
    bool Get() override;
    void Clear() override;

    /* Slot 3: constructs a copy of source in raw storage. */
    virtual void CopyElement(void *destination, const void *source) const = 0;
    /* Slot 4: destroys the element in place. */
    virtual void DestroyElement(void *element) const = 0;

protected:
    /* As Relocate, moving each element (copy, destroy). */
    bool MoveTo(uint32_t newCapacity);
};

/* Supplies a class core's element slots from T's copy constructor and
** destructor. */
template <class T, class Core> class qmoClassElements : public Core {
public:
    using Core::Core;
    qmoClassElements(const qmoClassElements &) = default;
    qmoClassElements &operator=(const qmoClassElements &) = default;

    void CopyElement(void *destination, const void *source) const override
    {
        ::new (destination) T(*static_cast<const T *>(source));
    }
    void DestroyElement(void *element) const override { static_cast<T *>(element)->~T(); }
};

/* Whether a core moves elements through CopyElement/DestroyElement. */
template <class Impl>
inline constexpr bool qmoIsClassCore =
    std::is_base_of_v<qmoClassXArrayImpl, Impl> || std::is_base_of_v<qmoClassQueueImpl, Impl>;

/* ---- Array front-ends ------------------------------------------------ */

template <class T, class Impl, class IterImpl = qmoIterImpl> class qmoXArrayBase : public Impl {
    static_assert(qmoIsClassCore<Impl> || std::is_trivially_copyable_v<T>, "plain cores copy bytes");

public:
    qmoXArrayBase() : Impl((uint32_t)sizeof(T)) {}
    explicit qmoXArrayBase(uint32_t capacity) : Impl(capacity, (uint32_t)sizeof(T)) {}
    qmoXArrayBase(uint32_t n, const T *source) : Impl(qmoXArrayImpl::CapacityFor(n), (uint32_t)sizeof(T))
    {
        this->Insert(0, source, n);
    }
    explicit qmoXArrayBase(qmoIterator &it) : Impl((uint32_t)sizeof(T)) { this->AddAll(it, nullptr); }
    qmoXArrayBase(const qmoXArrayBase &other) : Impl(other) {}
    qmoXArrayBase &operator=(const qmoXArrayBase &other)
    {
        Impl::operator=(other);
        return *this;
    }
    ~qmoXArrayBase() { this->DestroyElements(); }

    uint32_t GetSize() const { return this->count; }
    bool IsEmpty() const { return this->count == 0; }
    T *GetData() const { return reinterpret_cast<T *>(this->storage); }
    T &operator[](uint32_t i) const { return GetData()[i]; }
    T &GetAt(uint32_t i) const { return GetData()[i]; }

    bool Add(const T &value) { return this->Append(&value); }
    bool InsertAt(uint32_t i, const T &value) { return Impl::Insert(i, &value, 1); }
    bool InsertAt(uint32_t i, const T *values, uint32_t n) { return Impl::Insert(i, values, n); }
    bool RemoveAt(uint32_t i, uint32_t n = 1) { return Impl::Remove(i, n); }
    bool SetAt(uint32_t i, const T &value) { return Impl::SetAt(i, &value); }
    /* Index of the first element equal to value, or -1 as unsigned. */
    uint32_t IndexOf(const T &value) const
    {
        for (uint32_t i = 0; i < this->count; i++)
            if (GetData()[i] == value)
                return i;
        return (uint32_t)-1;
    }

    class Iter : public qmoArrayIter<T> {
    public:
        explicit Iter(qmoXArrayBase &container) : qmoArrayIter<T>(&container) {}
    };
};

template <class T> class qmoXArray : public qmoXArrayBase<T, qmoXArrayImpl> {
public:
    using qmoXArrayBase<T, qmoXArrayImpl>::qmoXArrayBase;
};

template <class T> class qmoClassXArray : public qmoXArrayBase<T, qmoClassElements<T, qmoClassXArrayImpl>> {
public:
    using qmoXArrayBase<T, qmoClassElements<T, qmoClassXArrayImpl>>::qmoXArrayBase;
};

/* Last in, first out over the end of an array core. */
template <class T, class Impl> class qmoStackBase : public Impl {
    static_assert(qmoIsClassCore<Impl> || std::is_trivially_copyable_v<T>, "plain cores copy bytes");

public:
    qmoStackBase() : Impl((uint32_t)sizeof(T)) {}
    qmoStackBase(const qmoStackBase &other) : Impl(other) {}
    qmoStackBase &operator=(const qmoStackBase &other)
    {
        Impl::operator=(other);
        return *this;
    }
    ~qmoStackBase() { this->DestroyElements(); }

    uint32_t GetSize() const { return this->count; }
    bool IsEmpty() const { return this->count == 0; }
    bool Push(const T &value) { return this->Append(&value); }
    /* The top element, or null when empty. */
    T *Top() const { return this->count ? static_cast<T *>(this->ElementAt(this->count - 1)) : nullptr; }
    /* Drops the top element; false when empty. */
    bool Pop() { return this->count ? Impl::Remove(this->count - 1, 1) : false; }

    class Iter : public qmoArrayIter<T> {
    public:
        explicit Iter(qmoStackBase &container) : qmoArrayIter<T>(&container) {}
    };
};

template <class T> class qmoStack : public qmoStackBase<T, qmoXArrayImpl> {
};
template <class T> class qmoClassStack : public qmoStackBase<T, qmoClassElements<T, qmoClassXArrayImpl>> {
};

/* Sorted array under a comparison, duplicates allowed. */
template <class T, class Impl> class qmoSortedXArrayBase : public Impl {
    static_assert(qmoIsClassCore<Impl> || std::is_trivially_copyable_v<T>, "plain cores copy bytes");

public:
    explicit qmoSortedXArrayBase(qmoCompareFn compare) : Impl((uint32_t)sizeof(T)), compare(compare) {}
    qmoSortedXArrayBase(const qmoSortedXArrayBase &other) : Impl(other), compare(other.compare) {}
    qmoSortedXArrayBase &operator=(const qmoSortedXArrayBase &other)
    {
        Impl::operator=(other);
        compare = other.compare;
        return *this;
    }
    ~qmoSortedXArrayBase() { this->DestroyElements(); }

    uint32_t GetSize() const { return this->count; }
    bool IsEmpty() const { return this->count == 0; }
    T &operator[](uint32_t i) const { return *static_cast<T *>(this->ElementAt(i)); }
    /* Inserted at its sorted position (after nothing in particular among
    ** equal elements). */
    bool Add(const T &value)
    {
        uint32_t at;
        this->BSearch(&value, compare, &at);
        return Impl::Insert(at, &value, 1);
    }
    bool Find(const T &key, uint32_t *index) const { return this->BSearch(&key, compare, index); }
    bool RemoveAt(uint32_t i, uint32_t n = 1) { return Impl::Remove(i, n); }
    /* A new order: a new comparison, or the order sign flipped. */
    bool Resort(qmoCompareFn newCompare)
    {
        compare = newCompare;
        return Impl::Resort(newCompare);
    }

    qmoCompareFn compare;

    class Iter : public qmoArrayIter<T> {
    public:
        explicit Iter(qmoSortedXArrayBase &container) : qmoArrayIter<T>(&container) {}
    };
};

template <class T> class qmoSortedXArray : public qmoSortedXArrayBase<T, qmoXArrayImpl> {
public:
    using qmoSortedXArrayBase<T, qmoXArrayImpl>::qmoSortedXArrayBase;
};
template <class T> class qmoClassSortedXArray : public qmoSortedXArrayBase<T, qmoClassElements<T, qmoClassXArrayImpl>> {
public:
    using qmoSortedXArrayBase<T, qmoClassElements<T, qmoClassXArrayImpl>>::qmoSortedXArrayBase;
};

/* Set of distinct elements, kept sorted under a comparison. */
template <class T, class Impl> class qmoSetBase : public Impl {
    static_assert(qmoIsClassCore<Impl> || std::is_trivially_copyable_v<T>, "plain cores copy bytes");

public:
    explicit qmoSetBase(qmoCompareFn compare) : Impl((uint32_t)sizeof(T)), compare(compare) {}
    qmoSetBase(const qmoSetBase &other) : Impl(other), compare(other.compare) {}
    qmoSetBase &operator=(const qmoSetBase &other)
    {
        Impl::operator=(other);
        compare = other.compare;
        return *this;
    }
    ~qmoSetBase() { this->DestroyElements(); }

    uint32_t GetSize() const { return this->count; }
    bool IsEmpty() const { return this->count == 0; }
    T &operator[](uint32_t i) const { return *static_cast<T *>(this->ElementAt(i)); }
    /* False when an equal element is there already (or growth failed). */
    bool Add(const T &value)
    {
        uint32_t at;
        if (this->BSearch(&value, compare, &at))
            return false;
        return Impl::Insert(at, &value, 1);
    }
    bool Contains(const T &value) const
    {
        uint32_t at;
        return this->BSearch(&value, compare, &at);
    }
    /* False when absent. */
    bool Remove(const T &value)
    {
        uint32_t at;
        if (!this->BSearch(&value, compare, &at))
            return false;
        return Impl::Remove(at, 1);
    }

    qmoCompareFn compare;

    class Iter : public qmoArrayIter<T> {
    public:
        explicit Iter(qmoSetBase &container) : qmoArrayIter<T>(&container) {}
    };
};

template <class T> class qmoSet : public qmoSetBase<T, qmoXArrayImpl> {
public:
    using qmoSetBase<T, qmoXArrayImpl>::qmoSetBase;
};
template <class T> class qmoClassSet : public qmoSetBase<T, qmoClassElements<T, qmoClassXArrayImpl>> {
public:
    using qmoSetBase<T, qmoClassElements<T, qmoClassXArrayImpl>>::qmoSetBase;
};

/* ---- Queue front-end -------------------------------------------------- */

template <class T, class Impl = qmoQueueImpl, class IterImpl = qmoQueueIterImpl> class qmoQueueBase : public Impl {
    static_assert(qmoIsClassCore<Impl> || std::is_trivially_copyable_v<T>, "plain cores copy bytes");

public:
    qmoQueueBase() : Impl((uint32_t)sizeof(T)) {}
    explicit qmoQueueBase(uint32_t capacity) : Impl(capacity, (uint32_t)sizeof(T)) {}
    explicit qmoQueueBase(qmoIterator &it) : Impl((uint32_t)sizeof(T)) { this->AddAll(it); }
    qmoQueueBase(const qmoQueueBase &other) : Impl(other) {}
    ~qmoQueueBase() { this->Clear(); }

    uint32_t GetSize() const { return this->count; }
    bool Put(const T &value) { return Impl::Put(&value); }
    /* The head element, or null when empty. */
    T *Peek() const { return static_cast<T *>(Impl::Peek()); }
    /* Copies the head element out and drops it; false when empty. */
    bool Get(T &value)
    {
        if (!this->count)
            return false;
        value = *Peek();
        return Impl::Get();
    }
    /* Drops the head element; false when empty. */
    bool Drop() { return Impl::Get(); }

    class Iter : public IterImpl, public qmoQueueIterBase<T> {
    public:
        explicit Iter(qmoQueueBase &queue) : IterImpl(&queue), qmoQueueIterBase<T>(static_cast<qmoIterator *>(this)) {}
    };

private:
    qmoQueueBase &operator=(const qmoQueueBase &) = delete;
};

template <class T> class qmoQueue : public qmoQueueBase<T, qmoQueueImpl, qmoQueueIterImpl> {
public:
    using qmoQueueBase<T, qmoQueueImpl, qmoQueueIterImpl>::qmoQueueBase;
};
