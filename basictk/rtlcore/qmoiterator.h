/*
** Iterators: one abstract six-operation interface through which generic code
** walks every container, the position-keeping implementations for arrays,
** maps, queues and singly linked lists, and the typed wrappers.
**
** Calling order: _Reset, then while !_IsDone: _Current (or _CurrentPair),
** optionally _RemoveCurrent, then _Next. The container is changed during a
** walk only through _RemoveCurrent. The array iterator keeps its index after
** a removal (the removed flag turns the next _Next into a no-op) because the
** array moves the following elements down onto it.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

class qmoXArrayImpl;
class qmoQueueImpl;
class qmoSListImpl;
class qmoClassSListImpl;

/* The six slots, in this order. Iterators are never deleted through this
** interface, so it has no virtual destructor. */
class VYR_EXPORT qmoIterator {
public:
    virtual void _Reset() = 0;
    virtual bool _IsDone() = 0;
    virtual void _Next() = 0;
    /* The current element; for map iterators the current value. */
    virtual void *_Current() = 0;
    /* The current key/value pair; null for iterators without pairs. */
    virtual void *_CurrentPair() = 0;
    virtual void _RemoveCurrent() = 0;

protected:
    qmoIterator() = default;
    qmoIterator(const qmoIterator &) = default;
    ~qmoIterator() = default;
};

/* Over an array core. Without a container it is always done. */
class VYR_EXPORT qmoIterImpl : public virtual qmoIterator {
public:
    explicit qmoIterImpl(qmoXArrayImpl *container) : container(container), index(0), removed(0) {}

    void _Reset() override;
    bool _IsDone() override;
    void _Next() override;
    void *_Current() override;
    void *_CurrentPair() override;
    void _RemoveCurrent() override;

    qmoXArrayImpl *container;
    uint32_t index;
    uint8_t removed;
};

/* Over the pair array of a sorted map: _Current is the value, _CurrentPair
** the pair (key first). */
class VYR_EXPORT qmoMapIterImpl : public qmoIterImpl {
public:
    qmoMapIterImpl(qmoXArrayImpl *container, uint32_t valueOffset) : qmoIterImpl(container), valueOffset(valueOffset) {}

    void *_Current() override;
    void *_CurrentPair() override;

    uint32_t valueOffset; /* byte offset of the value inside a pair */
};

/* Over a queue core, head to tail in FIFO order across the wrap. */
class VYR_EXPORT qmoQueueIterImpl : public qmoIterator {
public:
    explicit qmoQueueIterImpl(qmoQueueImpl *queue) : queue(queue), position(0) { _Reset(); }

    void _Reset() override;
    bool _IsDone() override;
    void _Next() override;
    void *_Current() override;
    void *_CurrentPair() override;
    void _RemoveCurrent() override;

    qmoQueueImpl *queue;
    uint32_t position; /* an index into the ring */
};

/* Over a singly linked list (plain or class), or a chain kept elsewhere
** given by the address of its head pointer. */
class VYR_EXPORT qmoSListIterImpl : public qmoIterator {
public:
    explicit qmoSListIterImpl(qmoSListImpl *list);
    explicit qmoSListIterImpl(qmoClassSListImpl *list);
    explicit qmoSListIterImpl(void *const *head) : list(head), current(nullptr) { _Reset(); }

    void _Reset() override;
    bool _IsDone() override;
    void _Next() override;
    void *_Current() override;
    void *_CurrentPair() override;
    void _RemoveCurrent() override;

    void *const *list; /* the list's head pointer */
    void *current;     /* node, or null */
};

/* Typed wrapper: forwards to an implementation's six slots. */
template <class T> class qmoIterBase {
public:
    explicit qmoIterBase(qmoIterator *impl) : impl(impl) {}
    virtual ~qmoIterBase() = default;

    void Reset() { impl->_Reset(); }
    bool IsDone() { return impl->_IsDone(); }
    void Next() { impl->_Next(); }
    T *Current() { return static_cast<T *>(impl->_Current()); }
    void *CurrentPair() { return impl->_CurrentPair(); }
    void RemoveCurrent() { impl->_RemoveCurrent(); }

protected:
    qmoIterator *impl;

private:
    /* The pointer targets the implementation inside the same object. */
    qmoIterBase(const qmoIterBase &) = delete;
    qmoIterBase &operator=(const qmoIterBase &) = delete;
};

/* Key and value of the current pair; Value() is also Current(). */
template <class K, class V> class qmoMapIterBase : public qmoIterBase<V> {
public:
    qmoMapIterBase(qmoIterator *impl) : qmoIterBase<V>(impl) {}

    K *Key() { return static_cast<K *>(this->impl->_CurrentPair()); }
    V *Value() { return static_cast<V *>(this->impl->_Current()); }
};

template <class T> class qmoQueueIterBase : public qmoIterBase<T> {
public:
    explicit qmoQueueIterBase(qmoIterator *impl) : qmoIterBase<T>(impl) {}
};

/* A wrapper and an array implementation in one object: the base of the
** nested Iter classes of the array, stack, set and sorted-array front-ends.
** The implementation comes first so that it exists when the wrapper takes
** its address. */
template <class T> class qmoArrayIter : public qmoIterImpl, public qmoIterBase<T> {
public:
    explicit qmoArrayIter(qmoXArrayImpl *container)
        : qmoIterImpl(container), qmoIterBase<T>(static_cast<qmoIterator *>(this))
    {
    }
};
