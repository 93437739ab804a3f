/*
 * Implements a growable array over a har, together with a cursor that walks it chunk by chunk. The
 * har owns the storage, and mSize is a cached element count that the changing operations refresh
 * from it, so code that touches mElems directly must do the same. Sorted use rests on _Lookup,
 * which gives the position that AddAll, AddAllPairs and Resort then hand to Insert. The iterator
 * caches a chunk, an offset and an element pointer; changing the array other than through
 * _RemoveCurrent can leave these stale until _Reset.
 */
#include "basictk/rtlcore/qmoharray.h"

#include <algorithm>

#include "basictk/rtlcore/har.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/xar.h"

namespace {

// The line numbers are literals passed at each call, not __LINE__, so moving code does not change
// the reports.
const char kAssertion[] = "Line %d: Assertion %s failed.";

/* Reports a failed condition; true when it held. */
bool check(bool held, const char *operation, int line, const char *condition)
{
    if (!held)
        qmoReportAssertion(operation, kAssertion, line, condition);
    return held;
}

constexpr uint32_t kHint = 64;

} // namespace

qmoHArrayImpl::qmoHArrayImpl(uint32_t elemSize)
    : mElemSize(elemSize), mElems(har_alloc((int)elemSize, (int)kHint)), mSizeHint(kHint), mSize(0)
{
}

// mElems is declared before mSizeHint and would be initialised first, so the allocation waits for
// the body, where the hint is already set.
qmoHArrayImpl::qmoHArrayImpl(uint32_t capacity, uint32_t elemSize)
    : mElemSize(elemSize), mSizeHint(std::max(capacity, kHint)), mSize(0)
{
    mElems = har_alloc((int)elemSize, (int)mSizeHint);
}

qmoHArrayImpl::qmoHArrayImpl(const qmoHArrayImpl &other)
    : mElemSize(other.mElemSize), mElems(nullptr), mSizeHint(other.mSizeHint), mSize(other.mSize)
{
    har_copy(&other.mElems, &mElems);
}

qmoHArrayImpl &qmoHArrayImpl::operator=(const qmoHArrayImpl &other)
{
    // Without this test, self-assignment would free the har it is about to copy from.
    if (this == &other)
        return *this;
    mElemSize = other.mElemSize;
    mSizeHint = other.mSizeHint;
    mSize = other.mSize;
    har_free(&mElems);
    mElems = nullptr;
    har_copy(&other.mElems, &mElems);
    return *this;
}

qmoHArrayImpl::~qmoHArrayImpl() { har_free(&mElems); }

// For n > 1 the value only selects the har form; how many elements go in is decided by the har at
// source.
bool qmoHArrayImpl::Insert(uint32_t index, const void *source, uint32_t n)
{
    bool ok = true;
    if (n == 1) {
        ok = har_insert(&mElems, (int)index, source) != nullptr;
    } else if (n > 1) {
        // At or past the end no tail has to move, so the source har is simply appended; an index
        // beyond mSize leaves no gap.
        if (index >= mSize) {
            ok = har_append_har(&mElems, source) == 0;
        } else {
            // Builds the result in a new har: the head, the source, then the tail. With 5
            // elements, index 2 and a source of 3, it appends elements 0-1, the 3 new ones, then
            // 2-4, giving 8. The old har stays untouched until all of this has succeeded.
            void *fresh = har_alloc((int)mElemSize, (int)mSizeHint);
            ok = fresh != nullptr;
            for (uint32_t i = 0; ok && i < index; i++)
                ok = har_append(&fresh, 1, ElementAt(i)) == 0;
            ok = ok && har_append_har(&fresh, source) == 0;
            for (uint32_t i = index; ok && i < mSize; i++)
                ok = har_append(&fresh, 1, ElementAt(i)) == 0;
            if (ok) {
                har_free(&mElems);
                mElems = fresh;
            } else {
                har_free(&fresh);
            }
        }
    }
    // Read back from the har instead of being computed, so the count matches the contents after a
    // failure too.
    mSize = (uint32_t)har_total(&mElems);
    return ok;
}

bool qmoHArrayImpl::Remove(uint32_t index, uint32_t n)
{
    har_remove(&mElems, (int)index, (int)n);
    mSize = (uint32_t)har_total(&mElems);
    return true;
}

void qmoHArrayImpl::Clear()
{
    har_resize(&mElems, 0);
    mSizeHint = 0;
    mSize = 0;
}

void qmoHArrayImpl::Resize(uint32_t n)
{
    mSizeHint = n;
    har_resize(&mElems, (int)n);
    mSize = (uint32_t)har_total(&mElems);
}

bool qmoHArrayImpl::Append(const void *source)
{
    bool ok = har_append(&mElems, 1, source) == 0;
    mSize = (uint32_t)har_total(&mElems);
    return ok;
}

void *qmoHArrayImpl::ElementAt(uint32_t index) const
{
    return index < mSize ? har_access(&mElems, (int)index, nullptr, nullptr) : nullptr;
}

// The array must already be ordered by the same Compare. For 10, 20, 30 and key 25, mid 1 is
// smaller, so low and candidate become 2; mid 2 is larger, so candidate stays 2 and the search
// ends, returning false with index 2. Among equal elements it stops at the first one it hits, not
// necessarily the lowest.
bool qmoHArrayImpl::_Lookup(const void *inElem, qmoCompareFn Compare, uint32_t *index) const
{
    check(inElem != nullptr, "qmoHArrayImpl::_Lookup", 239, "inElem != 0");
    bool haveCompare = check(Compare != nullptr, "qmoHArrayImpl::_Lookup", 240, "Compare != 0");
    // Signed 64-bit bounds let high reach -1, both for an empty array and when the key sorts
    // before element 0.
    int64_t low = 0, high = (int64_t)mSize - 1, candidate = 0;
    bool found = false;
    while (haveCompare && low <= high) {
        int64_t mid = (low + high) / 2;
        void *e = har_access(&mElems, (int)mid, nullptr, nullptr);
        if (!e)
            break;
        int r = Compare(inElem, e);
        if (r <= 0) {
            candidate = mid;
            if (r == 0) {
                found = true;
                break;
            }
            high = mid - 1;
        } else {
            low = mid + 1;
            // Keeps the insert position one past the smaller element, so a key above all others
            // ends with mSize.
            candidate = low;
        }
    }
    if (index)
        *index = (uint32_t)candidate;
    return found;
}

static bool addAllFrom(qmoHArrayImpl &array, qmoIterator &it, qmoCompareFn compare, bool pairs)
{
    for (it._Reset(); !it._IsDone(); it._Next()) {
        const void *e = pairs ? it._CurrentPair() : it._Current();
        // Stays at the end when there is no compare, which makes the insert an append. Equal
        // elements are inserted too, and those added before a failure remain.
        uint32_t at = array.mSize;
        if (compare)
            array._Lookup(e, compare, &at);
        if (!array.Insert(at, e, 1))
            return false;
    }
    return true;
}

bool qmoHArrayImpl::AddAll(qmoIterator &it, qmoCompareFn compare) { return addAllFrom(*this, it, compare, false); }

bool qmoHArrayImpl::AddAllPairs(qmoIterator &it, qmoCompareFn compare) { return addAllFrom(*this, it, compare, true); }

void qmoHArrayImpl::Resort(qmoCompareFn compare)
{
    void *old = mElems;
    uint32_t oldCount = mSize;
    void *fresh = har_alloc((int)mElemSize, (int)std::max<uint32_t>(oldCount, 1));
    if (!fresh)
        return; /* reported by the memory manager; the order stays */
    // The fresh har goes in first because _Lookup and Insert work on the members; the old elements
    // are read through the local pointer.
    mElems = fresh;
    mSize = 0;
    for (uint32_t i = 0; i < oldCount; i++) {
        const void *e = har_access(&old, (int)i, nullptr, nullptr);
        uint32_t at = mSize;
        _Lookup(e, compare, &at);
        Insert(at, e, 1);
    }
    har_free(&old);
}

void qmoHArrayImpl::_SetMaxSize(int NewSize)
{
    // Zero is reported but still carried out; a negative size is reported and dropped, as the cast
    // would turn it into a huge count.
    if (check(NewSize > 0, "qmoHArrayImpl::_SetMaxSize", 340, "NewSize > 0") || NewSize == 0)
        Resize((uint32_t)NewSize);
}

void qmoHArrayImpl::_Attach(void *har)
{
    if (!check(har != nullptr, "qmoHArrayImpl::_Attach", 467, "har != NULL"))
        return;
    void *given = *(void **)har;
    // Attaching the har already held would free it below and then keep the dead pointer.
    if (!check(mElems != given, "qmoHArrayImpl::_Attach", 468, "mElems != *(void**)har"))
        return;
    /* The element size of its chunks, checked before anything changes. */
    void **top = (void **)given;
    // Starts as this array's own size, so a null har or one without chunks passes the comparison.
    int objSize = (int)mElemSize;
    if (top && xar_count(&top) > 0 && top[0])
        xar_params(&top[0], &objSize, nullptr, nullptr, nullptr);
    if (!check((int)mElemSize == objSize, "qmoHArrayImpl::_Attach", 478, "mElemSize == obj_size"))
        return;
    Clear();
    har_free(&mElems);
    mElems = given;
    *(void **)har = nullptr;
    mSize = (uint32_t)har_total(&mElems);
}

void *qmoHArrayImpl::Detach()
{
    void *given = mElems;
    // The hint can be 0 after Clear or _Attach, hence the minimum of 1. The caller now owns the
    // har handed out.
    mElems = har_alloc((int)mElemSize, (int)std::max(mSizeHint, 1u));
    mSize = 0;
    return given;
}

/* ---- the iterator ---- */

void qmoHArrayIterImpl::Seek()
{
    // Cleared first, so a failed access leaves no old pointer, and -1 tells _Next that there is no
    // chunk to step through.
    mCurElem = nullptr;
    mChunkCount = -1;
    if (!mArrImpl)
        return;
    mCurElem = har_access(&mArrImpl->mElems, (int)mCur, &mChunk, &mOffset);
    if (mCurElem) {
        void **top = (void **)mArrImpl->mElems;
        mChunkCount = xar_count(&top[mChunk]);
    }
}

void qmoHArrayIterImpl::_Reset()
{
    mCur = 0;
    mCurRemoved = false;
    void **top = mArrImpl ? (void **)mArrImpl->mElems : nullptr;
    mChunks = xar_count(&top);
    Seek();
}

bool qmoHArrayIterImpl::_IsDone() { return !mArrImpl || mCur >= mArrImpl->mSize; }

void qmoHArrayIterImpl::_Next()
{
    if (!mArrImpl)
        return;
    // After a removal the following element has moved down to mCur, so the index must not advance.
    // Removing element 1 of a, b, c leaves c at 1, and stepping on would skip it.
    if (mCurRemoved) {
        mCurRemoved = false;
        Seek();
        return;
    }
    mCur++;
    if (mChunkCount < 0)
        return;
    void **top = (void **)mArrImpl->mElems;
    // Elements within a chunk are contiguous, so the next one is found by arithmetic without
    // another har_access.
    if (++mOffset < mChunkCount) {
        mCurElem = (char *)top[mChunk] + (size_t)mOffset * mArrImpl->mElemSize;
        return;
    }
    if (++mChunk < mChunks) {
        mOffset = 0;
        mChunkCount = xar_count(&top[mChunk]);
        mCurElem = mChunkCount > 0 ? top[mChunk] : nullptr;
        return;
    }
    mCurElem = nullptr;
    mChunkCount = -1;
}

void *qmoHArrayIterImpl::_Current()
{
    const char *op = "qmoHArrayIterImpl::_Current";
    if (check(mArrImpl != nullptr, op, 98, "mArrImpl != 0")) {
        // These checks only report. After a removal or past the end, the caller gets the null held
        // in mCurElem.
        check(!mCurRemoved, op, 99, "!mCurRemoved");
        check(mCur < mArrImpl->mSize, op, 100, "mCur < mArrImpl -> mSize");
    }
    check(mCurElem != nullptr, op, 101, "mCurElem != NULL");
    return mCurElem;
}

void *qmoHArrayIterImpl::_CurrentPair()
{
    qmoReportAssertion("qmoHArrayIterImpl::_CurrentPair", "SHOULD NOT HAVE REACHED HERE");
    return nullptr;
}

void qmoHArrayIterImpl::_RemoveCurrent()
{
    const char *op = "qmoHArrayIterImpl::_RemoveCurrent";
    if (!check(mArrImpl != nullptr, op, 117, "mArrImpl != 0"))
        return;
    if (!check(mCur < mArrImpl->mSize, op, 118, "mCur < mArrImpl -> mSize"))
        return;
    mArrImpl->Remove(mCur, 1);
    mCurRemoved = true;
    mCurElem = nullptr; /* its chunk may be gone; _Next finds the element now at mCur */
}
