/*
** qmoHArrayImpl: the array core for very large arrays. Its elements live in a
** har (a list of chunk arrays), so no single block passes the array size
** limit; it offers slots like the array core, a binary search and an
** iterator.
**
** Preconditions are checked by assertions reported through the assertion
** hook (qmohooks.h; silent in normal use); the operation then goes on, except where going on
** would touch memory that is not there: a missing array or comparison, an
** index past the end, a har of another element size. Those stop the
** operation after the report.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmoiterator.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoHArrayImpl {
public:
    /* Size hint 64. */
    explicit qmoHArrayImpl(uint32_t elemSize);
    /* Size hint max(capacity, 64). */
    qmoHArrayImpl(uint32_t capacity, uint32_t elemSize);
    qmoHArrayImpl(const qmoHArrayImpl &other);
    qmoHArrayImpl &operator=(const qmoHArrayImpl &other);
    virtual ~qmoHArrayImpl();

    /* Slot 0: n = 1 inserts the element at source; n > 1 takes source as the
    ** address of a har variable and inserts all its elements; n = 0 does
    ** nothing. False only when memory ran out. */
    virtual bool Insert(uint32_t index, const void *source, uint32_t n);
    /* Slot 1. */
    virtual bool Remove(uint32_t index, uint32_t n);
    /* Slot 2: no elements, size hint 0. */
    virtual void Clear();
    /* Slot 3: n elements, new ones zeroed; size hint n. */
    virtual void Resize(uint32_t n);

    bool Append(const void *source);
    /* Null outside the array. */
    void *ElementAt(uint32_t index) const;
    uint32_t GetCount() const { return mSize; }
    /* Binary search with compare(key, element); *index: where it was found
    ** or would be inserted (0 for an empty array). */
    bool _Lookup(const void *inElem, qmoCompareFn Compare, uint32_t *index) const;
    /* Every _Current (_CurrentPair) of the iterator, inserted at its _Lookup
    ** position when compare is given, else appended. */
    bool AddAll(qmoIterator &it, qmoCompareFn compare);
    bool AddAllPairs(qmoIterator &it, qmoCompareFn compare);
    /* Sorts again by inserting every element into a fresh har. */
    void Resort(qmoCompareFn compare);
    void _SetMaxSize(int NewSize);
    /* Adopts the har in *har (which is then null) in place of the own. */
    void _Attach(void *har);
    /* Gives the har away and starts an empty one. */
    void *Detach();

    uint32_t mElemSize;
    void *mElems; /* the har */
    uint32_t mSizeHint;
    uint32_t mSize;
};

class VYR_EXPORT qmoHArrayIterImpl : public qmoIterator {
public:
    explicit qmoHArrayIterImpl(qmoHArrayImpl *array) : mArrImpl(array) { _Reset(); }

    void _Reset() override;
    bool _IsDone() override;
    void _Next() override;
    void *_Current() override;
    /* Arrays have no pairs: reported, null. */
    void *_CurrentPair() override;
    void _RemoveCurrent() override;

    qmoHArrayImpl *mArrImpl;
    uint32_t mCur = 0;
    bool mCurRemoved = false;
    void *mCurElem = nullptr;
    int mChunks = 0;
    int mChunkCount = -1; /* elements of the current chunk; -1 without one */
    int mChunk = -1;
    int mOffset = -1;

private:
    /* The element at mCur, its chunk and offset, found afresh. */
    void Seek();
};
