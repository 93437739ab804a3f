/*
** Array and queue cores. See qmocontainer.h for the invariants.
**
** A source that lies inside the container's own storage (appending one of
** its own elements) is copied aside first: growth may move the storage and
** the shifting moves the elements under it.
*/
#include "basictk/rtlcore/qmocontainer.h"

#include <cstring>

#include "basictk/rtlcore/qmomap.h"
#include "basictk/rtlcore/qmomem.h"

/* ---- qmoXArrayImpl ---------------------------------------------------- */

uint32_t qmoXArrayImpl::CapacityFor(uint32_t count)
{
    // Doubles from the minimum in 64 bits, so the doubling cannot wrap. With a minimum of 64, 65
    // elements give 128. A count above the maximum would get a capacity smaller than itself, so
    // callers must rule that out first.
    uint64_t c = QMO_XARRAY_MIN_CAPACITY;
    while (c < count)
        c *= 2;
    return c > QMO_CONTAINER_MAX_ELEMENTS ? QMO_CONTAINER_MAX_ELEMENTS : (uint32_t)c;
}

static inline uint32_t clampCapacity(uint32_t capacity)
{
    if (capacity < QMO_XARRAY_MIN_CAPACITY)
        return QMO_XARRAY_MIN_CAPACITY;
    return capacity > QMO_CONTAINER_MAX_ELEMENTS ? QMO_CONTAINER_MAX_ELEMENTS : capacity;
}

/* Room for `elements` of `elemSize` bytes from the given allocator; an
** empty request still asks for one byte, so null always means failure. */
template <class Alloc> static inline char *allocElements(Alloc alloc, uint32_t elements, uint32_t elemSize)
{
    // The cast widens the product to size_t before multiplying, so it is not cut to 32 bits on a
    // 64-bit platform.
    size_t bytes = (size_t)elements * elemSize;
    return static_cast<char *>(alloc(bytes ? bytes : 1));
}

// Takes the array's own memAlloc, because the block is later resized and released through
// memReAlloc and memFree.
char *qmoXArrayImpl::AllocStorage(uint32_t elements) const { return allocElements(memAlloc, elements, elemSize); }

// Gives the capacity that holds n more elements, or 0 when the total would pass the maximum. It
// doubles from the present capacity: 100 slots that must hold 101 elements become 200. The sum is
// 64-bit so that a huge n cannot wrap to a small need.
uint32_t qmoXArrayImpl::GrownCapacity(uint32_t n) const
{
    uint64_t need = (uint64_t)count + n;
    if (need > QMO_CONTAINER_MAX_ELEMENTS)
        return 0;
    uint64_t c = capacity ? capacity : QMO_XARRAY_MIN_CAPACITY;
    while (c < need)
        c *= 2;
    /* A capacity given at construction need not be a power of two. */
    return c > QMO_CONTAINER_MAX_ELEMENTS ? QMO_CONTAINER_MAX_ELEMENTS : (uint32_t)c;
}

// The result can exceed the present capacity when that is not a power of two: 90 elements in 100
// slots give 128 with a minimum of 64. Callers therefore act on it only when it is smaller than
// capacity.
uint32_t qmoXArrayImpl::ShrunkCapacity() const
{
    uint64_t d = QMO_XARRAY_MIN_CAPACITY;
    while (d < count)
        d *= 2;
    return (uint32_t)d;
}

// Tests two half-open byte ranges for a common byte. It covers the whole capacity, not just the
// first count elements, since a resize moves all of the block.
bool qmoXArrayImpl::Overlaps(const void *p, uint32_t n) const
{
    const char *c = static_cast<const char *>(p);
    return storage && c < storage + (size_t)capacity * elemSize && c + (size_t)n * elemSize > storage;
}

/* Fields common to every constructor; storage is set by the caller. */
#define QMO_XARRAY_DEFAULTS(size)                                                                                      \
    elemSize(size), storage(nullptr), capacity(0), count(0), order(1), memAlloc(qmoAlloc), memReAlloc(qmoReAlloc),     \
        memFree(qmoFree)

// A failed allocation leaves null storage with capacity 0, a state the other methods accept:
// GrownCapacity then starts from the minimum again.
qmoXArrayImpl::qmoXArrayImpl(uint32_t elemSize) : QMO_XARRAY_DEFAULTS(elemSize)
{
    storage = AllocStorage(QMO_XARRAY_MIN_CAPACITY);
    capacity = storage ? QMO_XARRAY_MIN_CAPACITY : 0;
}

qmoXArrayImpl::qmoXArrayImpl(uint32_t capacity, uint32_t elemSize) : QMO_XARRAY_DEFAULTS(elemSize)
{
    uint32_t c = clampCapacity(capacity);
    storage = AllocStorage(c);
    // The parameter hides the member of the same name, hence this->.
    this->capacity = storage ? c : 0;
}

qmoXArrayImpl::qmoXArrayImpl(uint32_t count, uint32_t elemSize, const void *source) : QMO_XARRAY_DEFAULTS(elemSize)
{
    // A count that is too large leaves an empty array without storage; callers can tell by
    // comparing the member count with what they passed.
    if (count > QMO_CONTAINER_MAX_ELEMENTS)
        return;
    uint32_t c = CapacityFor(count);
    storage = AllocStorage(c);
    if (!storage)
        return;
    capacity = c;
    if (count)
        memcpy(storage, source, (size_t)count * elemSize);
    this->count = count;
}

// While this constructor runs, Insert is this class's own version, so elements are copied as
// bytes. A failed insertion is not reported; the elements added before it stay.
qmoXArrayImpl::qmoXArrayImpl(uint32_t elemSize, qmoIterator &it) : qmoXArrayImpl(elemSize) { AddAll(it, nullptr); }

// The copy keeps other's capacity but uses the default allocation functions, whatever other uses.
qmoXArrayImpl::qmoXArrayImpl(const qmoXArrayImpl &other) : QMO_XARRAY_DEFAULTS(other.elemSize)
{
    order = other.order;
    storage = AllocStorage(other.capacity);
    if (!storage)
        return;
    capacity = other.capacity;
    count = other.count;
    if (count)
        memcpy(storage, other.storage, (size_t)count * elemSize);
}

#undef QMO_XARRAY_DEFAULTS

qmoXArrayImpl &qmoXArrayImpl::operator=(const qmoXArrayImpl &other)
{
    if (this == &other)
        return *this;
    // The new block is obtained before the old one is released, so on failure the target keeps its
    // contents. It comes from the target's memAlloc, as the target's memFree will release it.
    char *fresh = allocElements(memAlloc, other.capacity, other.elemSize);
    if (!fresh)
        return *this;
    if (other.count)
        memcpy(fresh, other.storage, (size_t)other.count * other.elemSize);
    memFree(storage);
    storage = fresh;
    elemSize = other.elemSize;
    capacity = other.capacity;
    count = other.count;
    return *this;
}

qmoXArrayImpl::~qmoXArrayImpl()
{
    // Releases the block without calling DestroyElements: a virtual call from a base destructor
    // could not reach a derived override, so elements needing destruction must be gone by now.
    memFree(storage);
    storage = nullptr;
}

// Opens a gap of n slots at index and copies the source into it. index must not exceed count; it
// is not checked. On failure the array is unchanged, because the only steps that can fail come
// before the shift.
bool qmoXArrayImpl::Insert(uint32_t index, const void *source, uint32_t n)
{
    if (!n)
        return true;
    char *aside = nullptr;
    if (Overlaps(source, n)) {
        aside = static_cast<char *>(memAlloc((size_t)n * elemSize));
        if (!aside)
            return false;
        memcpy(aside, source, (size_t)n * elemSize);
        source = aside;
    }
    bool ok = (uint64_t)count + n <= capacity || Grow(n);
    if (ok) {
        // The ranges can overlap, hence memmove. With 5 elements, index 2 and n 3, the three
        // elements at slots 2 to 4 go to slots 5 to 7.
        if (count > index)
            memmove(ElementAt(index + n), ElementAt(index), (size_t)(count - index) * elemSize);
        memcpy(ElementAt(index), source, (size_t)n * elemSize);
        count += n;
    }
    if (aside)
        memFree(aside);
    return ok;
}

// The caller must keep index + n within count, or the subtraction below would wrap.
bool qmoXArrayImpl::Remove(uint32_t index, uint32_t n)
{
    if (count > index + n)
        memmove(ElementAt(index), ElementAt(index + n), (size_t)(count - index - n) * elemSize);
    count -= n;
    // Must follow the new count. With a minimum of 64, going from 65 elements to 64 in a block of
    // 128 cuts it to 64 at once.
    uint32_t d = ShrunkCapacity();
    if (d < capacity) {
        /* A failed shrink keeps the larger block, which is still valid. */
        char *p = static_cast<char *>(memReAlloc(storage, (size_t)d * elemSize));
        if (p) {
            storage = p;
            capacity = d;
        }
    }
    return true;
}

bool qmoXArrayImpl::SetAt(uint32_t index, const void *source)
{
    // memmove allows source to be this very element. index must name an existing element.
    memmove(ElementAt(index), source, elemSize);
    return true;
}

// Plain elements need no destruction. Clear and Resort still call this so that an override for
// class elements gets its turn.
void qmoXArrayImpl::DestroyElements() {}

bool qmoXArrayImpl::Grow(uint32_t n)
{
    uint32_t c = GrownCapacity(n);
    if (!c)
        return false;
    // Reached with an equal capacity only when the elements already fit, so nothing has to move.
    if (c == capacity && storage)
        return true;
    char *p = static_cast<char *>(memReAlloc(storage, (size_t)c * elemSize));
    if (!p)
        return false;
    storage = p;
    capacity = c;
    return true;
}

void qmoXArrayImpl::Clear()
{
    // Must run while count still tells how many elements live.
    DestroyElements();
    count = 0;
    char *p = static_cast<char *>(memReAlloc(storage, (size_t)QMO_XARRAY_MIN_CAPACITY * elemSize));
    if (p) {
        storage = p;
        capacity = QMO_XARRAY_MIN_CAPACITY;
    }
}

bool qmoXArrayImpl::Append(const void *source) { return Insert(count, source, 1); }

namespace {

// Binary search that also yields the insertion point. Each time low moves, at follows it, so on a
// miss at is the first slot whose element sorts after the key. For 10, 20, 30 and key 25, slot 1
// moves low to 2, slot 2 moves high to 1, and the result is false with index 2. Among equal
// elements any one may be found.
template <class Compare> bool bsearchWith(const qmoXArrayImpl &a, const void *key, Compare compare, uint32_t *index)
{
    // Signed 64-bit bounds let high become -1, both for an empty array and when the key sorts
    // before slot 0.
    int64_t low = 0, high = (int64_t)a.count - 1;
    uint32_t at = 0;
    while (low <= high) {
        int64_t mid = (low + high) / 2;
        int r = compare(key, a.ElementAt((uint32_t)mid));
        // A negative order means the array is kept descending, so the comparison's sign is turned
        // round.
        if (a.order < 0)
            r = r > 0 ? -1 : r < 0 ? 1 : 0; /* no overflow on INT_MIN */
        if (r > 0) {
            low = mid + 1;
            at = (uint32_t)low;
        } else if (r < 0) {
            high = mid - 1;
        } else {
            *index = (uint32_t)mid;
            return true;
        }
    }
    *index = at;
    return false;
}

} // namespace

/* The string maps' comparison runs in line: a name lookup then costs one
** strcmp per step rather than two calls. */
bool qmoXArrayImpl::BSearch(const void *key, qmoCompareFn compare, uint32_t *index) const
{
    // Both comparisons must order strings alike, or arrays built with one would be searched
    // wrongly with the other.
    return compare == qmoMapCompareString ? bsearchWith(*this, key, qmoMapCompareStringInline, index)
                                          : bsearchWith(*this, key, compare, index);
}

/* Inserts each element the iterator yields through slot 0. */
static bool addAllFrom(qmoXArrayImpl &array, qmoIterator &it, qmoCompareFn compare, bool pairs)
{
    // Without compare each element is appended. With it, the array must already be sorted by that
    // comparison; an element equal to an existing one is inserted at that one's slot, not dropped.
    // A failure stops the loop and keeps what was added so far.
    for (it._Reset(); !it._IsDone(); it._Next()) {
        const void *e = pairs ? it._CurrentPair() : it._Current();
        uint32_t at = array.count;
        if (compare)
            array.BSearch(e, compare, &at);
        if (!array.Insert(at, e, 1))
            return false;
    }
    return true;
}

bool qmoXArrayImpl::AddAll(qmoIterator &it, qmoCompareFn compare) { return addAllFrom(*this, it, compare, false); }

bool qmoXArrayImpl::AddAllPairs(qmoIterator &it, qmoCompareFn compare) { return addAllFrom(*this, it, compare, true); }

bool qmoXArrayImpl::Resort(qmoCompareFn compare)
{
    /* Starting from 64 slots the doublings end at CapacityFor(count): take
    ** that at once, so no insertion below can fail half way. */
    uint32_t c = CapacityFor(count);
    // Nothing has changed yet at this point, so a failure here leaves the array in its old order.
    char *fresh = AllocStorage(c);
    if (!fresh)
        return false;
    char *old = storage;
    uint32_t oldCount = count;
    storage = fresh;
    capacity = c;
    count = 0;
    for (uint32_t i = 0; i < oldCount; i++) {
        // e lies in the old block, outside the new storage, so Insert makes no aside copy, which
        // would be another allocation that could fail.
        const void *e = old + (size_t)i * elemSize;
        uint32_t at;
        BSearch(e, compare, &at);
        Insert(at, e, 1);
    }
    /* The old copies go through slot 3 over the old block. */
    char *now = storage;
    uint32_t nowCount = count;
    // DestroyElements works on storage and count, so both point at the old elements while it runs
    // and are put back afterwards.
    storage = old;
    count = oldCount;
    DestroyElements();
    storage = now;
    count = nowCount;
    memFree(old);
    return true;
}

/* ---- qmoClassXArrayImpl ----------------------------------------------- */

qmoClassXArrayImpl::qmoClassXArrayImpl(const qmoClassXArrayImpl &other) : qmoXArrayImpl(other.capacity, other.elemSize)
{
    order = other.order;
    if (!storage)
        return;
    // Copies through other, whose derived class is complete; during this constructor a virtual
    // call on the new object could not reach a derived override.
    for (uint32_t i = 0; i < other.count; i++)
        other.CopyElement(ElementAt(i), other.ElementAt(i));
    count = other.count;
}

qmoClassXArrayImpl &qmoClassXArrayImpl::operator=(const qmoClassXArrayImpl &other)
{
    if (this == &other)
        return *this;
    char *fresh = allocElements(memAlloc, other.capacity, other.elemSize);
    if (!fresh)
        return *this;
    // Needs the old storage, count and elemSize, so it has to come before they are replaced, and
    // after the allocation, so that a failure costs no element.
    DestroyElements();
    memFree(storage);
    storage = fresh;
    elemSize = other.elemSize;
    capacity = other.capacity;
    count = 0;
    for (uint32_t i = 0; i < other.count; i++)
        CopyElement(ElementAt(i), other.ElementAt(i));
    count = other.count;
    return *this;
}

// Replaces the block by copying each object to its new slot and destroying the original, since a
// class object may not survive a byte-wise move by memReAlloc. newCapacity must be at least count.
bool qmoClassXArrayImpl::MoveTo(uint32_t newCapacity)
{
    char *fresh = AllocStorage(newCapacity);
    if (!fresh)
        return false;
    for (uint32_t i = 0; i < count; i++) {
        CopyElement(fresh + (size_t)i * elemSize, ElementAt(i));
        DestroyElement(ElementAt(i));
    }
    memFree(storage);
    storage = fresh;
    capacity = newCapacity;
    return true;
}

bool qmoClassXArrayImpl::Insert(uint32_t index, const void *source, uint32_t n)
{
    if (!n)
        return true;
    char *aside = nullptr;
    if (Overlaps(source, n)) {
        // AllocStorage gives raw memory. The copies built in it are real objects and are destroyed
        // below before the block is freed.
        aside = AllocStorage(n);
        if (!aside)
            return false;
        for (uint32_t k = 0; k < n; k++)
            CopyElement(aside + (size_t)k * elemSize, static_cast<const char *>(source) + (size_t)k * elemSize);
        source = aside;
    }
    bool ok = (uint64_t)count + n <= capacity || Grow(n);
    if (ok) {
        // Goes from the last element down, so each target slot is unused or already vacated. With
        // 3 elements, index 1 and n 2, slot 2 goes to 4, then 1 to 3. The gap then holds no live
        // objects and can be copied into directly.
        for (uint32_t i = count; i > index; i--) {
            CopyElement(ElementAt(i - 1 + n), ElementAt(i - 1));
            DestroyElement(ElementAt(i - 1));
        }
        count += n;
        for (uint32_t k = 0; k < n; k++)
            CopyElement(ElementAt(index + k), static_cast<const char *>(source) + (size_t)k * elemSize);
    }
    if (aside) {
        for (uint32_t k = 0; k < n; k++)
            DestroyElement(aside + (size_t)k * elemSize);
        memFree(aside);
    }
    return ok;
}

bool qmoClassXArrayImpl::Remove(uint32_t index, uint32_t n)
{
    for (uint32_t k = 0; k < n; k++)
        DestroyElement(ElementAt(index + k));
    // Goes upward, into slots just destroyed or vacated: with 5 elements, index 1 and n 2, slot 3
    // goes to 1, then 4 to 2.
    for (uint32_t i = index + n; i < count; i++) {
        CopyElement(ElementAt(i - n), ElementAt(i));
        DestroyElement(ElementAt(i));
    }
    count -= n;
    uint32_t d = ShrunkCapacity();
    if (d < capacity)
        MoveTo(d); /* on failure the larger block stays, still valid */
    return true;
}

bool qmoClassXArrayImpl::SetAt(uint32_t index, const void *source)
{
    void *e = ElementAt(index);
    if (e == source) /* destroying it first would copy from a dead object */
        return true;
    DestroyElement(e);
    CopyElement(e, source);
    return true;
}

// Leaves count alone, so the caller must reset it or drop the storage; otherwise the same objects
// would be destroyed again.
void qmoClassXArrayImpl::DestroyElements()
{
    for (uint32_t i = 0; i < count; i++)
        DestroyElement(ElementAt(i));
}

// The same rule as the plain array's growth, but through MoveTo, so objects are copied rather than
// moved as bytes.
bool qmoClassXArrayImpl::Grow(uint32_t n)
{
    uint32_t c = GrownCapacity(n);
    if (!c)
        return false;
    if (c == capacity && storage)
        return true;
    return MoveTo(c);
}

/* ---- qmoQueueImpl ----------------------------------------------------- */

static inline char *queueAlloc(uint32_t elements, uint32_t elemSize)
{
    return allocElements(qmoAlloc, elements, elemSize);
}

qmoQueueImpl::qmoQueueImpl(uint32_t elemSize) : qmoQueueImpl(QMO_QUEUE_MIN_CAPACITY, elemSize) {}

qmoQueueImpl::qmoQueueImpl(uint32_t capacity, uint32_t elemSize)
    : elemSize(elemSize), storage(nullptr), capacity(0), head(0), tail(0), count(0)
{
    // At least 2 slots: Put keeps one slot free, so a ring of one could take nothing without
    // growing first.
    uint32_t c = capacity < 2 ? 2 : capacity > QMO_CONTAINER_MAX_ELEMENTS ? QMO_CONTAINER_MAX_ELEMENTS : capacity;
    storage = queueAlloc(c, elemSize);
    this->capacity = storage ? c : 0;
}

qmoQueueImpl::qmoQueueImpl(const qmoQueueImpl &other)
    : elemSize(other.elemSize), storage(nullptr), capacity(0), head(0), tail(0), count(0)
{
    storage = queueAlloc(other.capacity, elemSize);
    if (!storage)
        return;
    // The whole ring is copied as it lies, so head and tail keep their values and a wrapped run
    // stays wrapped.
    if (other.storage)
        memcpy(storage, other.storage, (size_t)other.capacity * elemSize);
    capacity = other.capacity;
    head = other.head;
    tail = other.tail;
    count = other.count;
}

qmoQueueImpl::qmoQueueImpl(uint32_t elemSize, qmoIterator &it) : qmoQueueImpl(elemSize) { AddAll(it); }

qmoQueueImpl::~qmoQueueImpl()
{
    qmoFree(storage);
    storage = nullptr;
}

// Makes tail a slot that can be written. Put leaves tail one past the end after filling the last
// slot; the wrap to 0 happens only here, before the next write. An empty ring restarts at 0, which
// keeps later elements in one run.
void qmoQueueImpl::PrepareTail()
{
    if (!count)
        head = tail = 0;
    else if (tail == capacity && head != 0)
        tail = 0;
}

bool qmoQueueImpl::Relocate(uint32_t newCapacity)
{
    char *fresh = queueAlloc(newCapacity, elemSize);
    if (!fresh)
        return false;
    // The run from head to the end of the ring comes first, then the part that wrapped to slot 0.
    // With capacity 8, head 6 and 5 elements, slots 6 and 7 are copied, then 0 to 2. The new ring
    // starts at head 0 and must have room for count.
    uint32_t first = capacity - head < count ? capacity - head : count;
    if (first)
        memcpy(fresh, ElementAt(head), (size_t)first * elemSize);
    if (count > first)
        memcpy(fresh + (size_t)first * elemSize, storage, (size_t)(count - first) * elemSize);
    qmoFree(storage);
    storage = fresh;
    capacity = newCapacity;
    head = 0;
    tail = count;
    return true;
}

/* The capacity a full ring grows to; 0 past the maximum. */
static inline uint32_t queueGrown(uint32_t capacity)
{
    // Past the maximum this gives 0 instead of clamping as the arrays do, so Put fails there.
    uint64_t c = capacity ? (uint64_t)capacity * 2 : QMO_QUEUE_MIN_CAPACITY;
    return c > QMO_CONTAINER_MAX_ELEMENTS ? 0 : (uint32_t)c;
}

static inline bool insideRing(const qmoQueueImpl &q, const void *p)
{
    const char *c = static_cast<const char *>(p);
    // Testing the start address is enough for a source that is one whole element.
    return q.storage && c >= q.storage && c < q.storage + (size_t)q.capacity * q.elemSize;
}

bool qmoQueueImpl::Put(const void *source)
{
    char *aside = nullptr;
    if (insideRing(*this, source)) {
        aside = queueAlloc(1, elemSize);
        if (!aside)
            return false;
        memcpy(aside, source, elemSize);
        source = aside;
    }
    // Must come before the growth test, which reads head and tail to tell whether the elements
    // form one run.
    PrepareTail();
    bool ok = true;
    // Growing one element early keeps a slot free: a ring of 8 grows when the eighth element
    // arrives.
    if (count + 1 >= capacity) {
        uint32_t c = queueGrown(capacity);
        if (!c) {
            ok = false;
        } else if (head == 0 && tail == count) {
            // The elements lie in order from slot 0, so resizing in place keeps them right. A
            // wrapped run would be split by the added slots and goes through Relocate instead.
            char *p = static_cast<char *>(qmoReAlloc(storage, (size_t)c * elemSize));
            if (p) {
                storage = p;
                capacity = c;
            } else {
                ok = false;
            }
        } else {
            ok = Relocate(c);
        }
    }
    if (ok) {
        /* Pointer queues are the common kind: a copy of known size. */
        if (elemSize == sizeof(void *))
            memcpy(ElementAt(tail), source, sizeof(void *));
        else
            memcpy(ElementAt(tail), source, elemSize);
        // tail may now equal capacity; PrepareTail deals with that on the next call.
        tail++;
        count++;
    }
    if (aside)
        qmoFree(aside);
    return ok;
}

/* Get's step once the head element is done with: one fewer, the head moves
** on (an emptied ring restarts at 0), and a ring down to half full is halved
** by shrink; on failure the larger ring stays, still valid. */
template <class Shrink> static void dropHead(qmoQueueImpl &q, Shrink &&shrink)
{
    // The halving test uses the count before this removal. With a minimum below 128, a ring of 128
    // going from 64 elements to 63 is cut to 64 slots, which still leaves one free. The test is
    // for equality, so a failed shrink is not tried again on the next removal.
    uint32_t before = q.count--;
    if (!q.count) {
        q.head = q.tail = 0;
        return;
    }
    if (++q.head >= q.capacity)
        q.head = 0;
    if ((uint64_t)before * 2 == q.capacity && q.capacity > QMO_QUEUE_MIN_CAPACITY)
        shrink(q.capacity / 2);
}

// Only drops the head element and returns whether there was one; its contents have to be read
// through Peek beforehand.
bool qmoQueueImpl::Get()
{
    if (!count)
        return false;
    dropHead(*this, [this](uint32_t c) { Relocate(c); });
    return true;
}

void qmoQueueImpl::Clear()
{
    // Keeps the storage at its size; Reset also brings the ring back to the minimum.
    count = 0;
    head = 0;
    tail = 0;
}

void *qmoQueueImpl::Peek() const
{
    if (!count)
        return nullptr;
    // The pointer leads into the ring, so it holds only until an operation moves the storage or
    // reuses the slot.
    return ElementAt(head == capacity ? 0 : head);
}

void qmoQueueImpl::Reset()
{
    // Emptying first means the resize has no elements to keep, so cutting off the end of the ring
    // loses nothing.
    Clear();
    char *p = static_cast<char *>(qmoReAlloc(storage, (size_t)QMO_QUEUE_MIN_CAPACITY * elemSize));
    if (p) {
        storage = p;
        capacity = QMO_QUEUE_MIN_CAPACITY;
    }
    head = tail = 0;
}

bool qmoQueueImpl::AddAll(qmoIterator &it)
{
    // Stops at the first failure; elements already queued stay.
    for (it._Reset(); !it._IsDone(); it._Next())
        if (!Put(it._Current()))
            return false;
    return true;
}

/* ---- qmoClassQueueImpl ------------------------------------------------ */

qmoClassQueueImpl::qmoClassQueueImpl(const qmoClassQueueImpl &other) : qmoQueueImpl(other.capacity, other.elemSize)
{
    if (!storage)
        return;
    // The copy is straightened: slot i gets the i-th element counted from other's head. With head
    // 6 and capacity 8, element 3 is read from slot 1. The sum is 64-bit so that it cannot wrap
    // before the modulo. An empty source never reaches the modulo, so a capacity of 0 does no
    // harm.
    for (uint32_t i = 0; i < other.count; i++)
        other.CopyElement(ElementAt(i), other.ElementAt((uint32_t)(((uint64_t)other.head + i) % other.capacity)));
    count = other.count;
    head = 0;
    tail = count;
}

bool qmoClassQueueImpl::MoveTo(uint32_t newCapacity)
{
    char *fresh = queueAlloc(newCapacity, elemSize);
    if (!fresh)
        return false;
    // Walks in queue order across the wrap, so the new ring starts at slot 0. Each object is
    // destroyed once its copy exists.
    for (uint32_t i = 0; i < count; i++) {
        void *e = ElementAt((uint32_t)(((uint64_t)head + i) % capacity));
        CopyElement(fresh + (size_t)i * elemSize, e);
        DestroyElement(e);
    }
    qmoFree(storage);
    storage = fresh;
    capacity = newCapacity;
    head = 0;
    tail = count;
    return true;
}

bool qmoClassQueueImpl::Put(const void *source)
{
    char *aside = nullptr;
    if (insideRing(*this, source)) {
        aside = queueAlloc(1, elemSize);
        if (!aside)
            return false;
        CopyElement(aside, source);
        source = aside;
    }
    PrepareTail();
    bool ok = true;
    if (count + 1 >= capacity) {
        uint32_t c = queueGrown(capacity);
        // A grown capacity of 0 means the maximum is reached and must not be passed to MoveTo.
        // Unlike the plain queue there is no resize in place, as objects have to be copied.
        ok = c && MoveTo(c);
    }
    if (ok) {
        CopyElement(ElementAt(tail), source);
        tail++;
        count++;
    }
    if (aside) {
        // The aside copy is a full object, so it is destroyed whether or not the element was
        // queued.
        DestroyElement(aside);
        qmoFree(aside);
    }
    return ok;
}

bool qmoClassQueueImpl::Get()
{
    if (!count)
        return false;
    // Must come before dropHead, while head still names this element. dropHead lowers the count
    // before shrinking, so MoveTo copies only elements that are still alive.
    DestroyElement(ElementAt(head));
    dropHead(*this, [this](uint32_t c) { MoveTo(c); });
    return true;
}

void qmoClassQueueImpl::Clear()
{
    // The loop needs head and count as they were, so the fields are reset only afterwards.
    for (uint32_t i = 0; i < count; i++)
        DestroyElement(ElementAt((uint32_t)(((uint64_t)head + i) % capacity)));
    count = head = tail = 0;
}
