/*
** The untyped cores of the containers. The dictionary's hash, probe, load
** factors, growth and shrink decide the bucket order, which becomes the
** order of elements in written XML: they are kept exactly.
*/
#include "jix/jixstd/services/xcontainer.h"

#include <cstring>
#include <new>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"

/* ---- Sequence core ---- */

xbasesequence::xbasesequence(bool shrink, size_t initialCapacity)
    : data(nullptr), used(0), capacity(0), shrink(shrink), initialCapacity(initialCapacity)
{
}

// Fits the storage to n content bytes but leaves used alone. Allocating carries over the old used
// bytes, so callers set the new size only afterwards.
void xbasesequence::ensureRoom(size_t n)
{
    if (n > used) {
        size_t cap = capacity ? capacity : initialCapacity;
        // Room doubles from the current or initial capacity: from 256 bytes, a need of 600 goes
        // through 512 to 1024. The test before doubling keeps the size from wrapping around.
        while (cap < n) {
            if (cap > SIZE_MAX / 2)
                throw std::bad_alloc();
            cap *= 2;
        }
        if (cap != capacity) {
            data = static_cast<unsigned char *>(allocate(cap));
            capacity = cap;
        }
        return;
    }
    if (n == used)
        return;
    /* The vacated slots go back to defaults before any smaller storage
    ** carries them over. */
    destroyElements(data + n, used - n);
    constructElements(data + n, used - n);
    size_t cap = capacity;
    // With 256 bytes initial and 2048 held, a need of 200 halves the room to 1024, then 512, and
    // stops there because the next half is not above the initial capacity.
    if (shrink)
        while (n <= cap / 2 && cap / 2 > initialCapacity)
            cap /= 2;
    if (cap != capacity) {
        data = static_cast<unsigned char *>(allocate(cap));
        capacity = cap;
    }
}

void xbasesequence::replaceAt(size_t offset, const void *src, size_t n)
{
    if (offset + n > used) {
        size_t old = used;
        ensureRoom(offset + n);
        // With 4-byte elements and 8 bytes used, a write at offset 20 zeroes bytes 8 to 19 and the
        // size becomes 24. Class elements skip this, as their unused slots already hold defaults.
        if (zeroGaps && offset > old)
            std::memset(data + old, 0, offset - old);
        used = offset + n;
    }
    assignElements(data + offset, src, n);
}

// The gap itself is left with stale or unset content, so the caller must fill it at once.
void xbasesequence::openGap(size_t offset, size_t n)
{
    size_t old = used;
    size_t extra = offset > old ? offset - old : 0;
    ensureRoom(old + n + extra);
    if (offset < old)
        assignElements(data + offset + n, data + offset, old - offset);
    if (zeroGaps && extra)
        std::memset(data + old, 0, extra);
    used = old + n + extra;
}

// The source must lie outside this sequence's storage, which opening the gap may shift or replace
// before the copy is made.
void xbasesequence::insertAt(size_t offset, const void *src, size_t n)
{
    openGap(offset, n);
    assignElements(data + offset, src, n);
}

void xbasesequence::removeBetween(size_t a, size_t b)
{
    size_t lo = a < b ? a : b;
    size_t hi = a < b ? b : a;
    if (hi > used)
        hi = used;
    if (lo >= used)
        return;
    // The tail slides down first, because ensureRoom then resets the slots past the remaining
    // size, using the old used size to know how many there are.
    if (hi < used)
        assignElements(data + lo, data + hi, used - hi);
    size_t remaining = used - (hi - lo);
    ensureRoom(remaining);
    used = remaining;
}

void xbasesequence::setCapacity(size_t bytes)
{
    removeBetween(0, used);
    data = static_cast<unsigned char *>(allocate(bytes));
    capacity = bytes;
}

/* ---- Dictionary core ---- */

xbasedictionary::xbasedictionary(size_t bucketSize, size_t valueOffset, int32_t shrinkPercent, int32_t growPercent)
    : buckets(nullptr), bucketCount(0), count(0), shrinkPercent(shrinkPercent), growPercent(growPercent),
      bucketSize(bucketSize), valueOffset(valueOffset)
{
}

uint32_t xbasedictionary::hash(const char *key, size_t length)
{
    uint32_t h = 0;
    // Bytes count as signed whatever the platform's char is, so those from 0x80 up add negative
    // values; the sum wraps at 32 bits.
    for (size_t i = 0; i < length; i++)
        h = h * 31 + (uint32_t)(int32_t)(signed char)key[i];
    h += ~(h << 9);
    h ^= h >> 14;
    h += h << 4;
    h ^= h >> 10;
    return h;
}

// The step is always odd, so in a table whose size is a power of two the probe meets each bucket
// once before repeating. For "abc" the characters combine to 99 and give 199. Keys of one or two
// characters use only the first, as the longer formula would index outside a one-character key.
uint32_t xbasedictionary::probeStep(const char *key, size_t length)
{
    const signed char *s = reinterpret_cast<const signed char *>(key);
    if (length == 0)
        return 1;
    if (length <= 2)
        return (uint32_t)(2 * s[0] + 1);
    return (uint32_t)(2 * (s[length / 2 + 1] ^ s[length - 2] ^ s[1]) + 1);
}

// On a miss the slot is where the key may be inserted: the last deleted bucket passed, or else the
// empty one that ended the probe. Without a table it stays -1.
bool xbasedictionary::find(const char *key, int32_t *slot) const
{
    *slot = -1;
    if (!buckets)
        return false;
    size_t length = std::strlen(key);
    uint32_t h = hash(key, length);
    uint32_t step = probeStep(key, length);
    for (uint32_t i = 0; i < bucketCount; i++) {
        uint32_t at = (h + i * step) & (bucketCount - 1);
        char *k = keyAt(at);
        if (!k) {
            if (*slot == -1)
                *slot = (int32_t)at;
            return false;
        }
        // A deleted bucket does not end the search, since the key may have been placed beyond it
        // while it was occupied.
        if (k == reinterpret_cast<char *>(1)) {
            *slot = (int32_t)at;
            continue;
        }
        if (k == key || std::strcmp(k, key) == 0) {
            *slot = (int32_t)at;
            return true;
        }
    }
    if (*slot == -1)
        qmoAbort("Hash table overflow.", "jix/jixstd/services/jixbdict", 228);
    return false;
}

void xbasedictionary::rehash(uint32_t newCount)
{
    // Allocating before any member changes leaves the table whole if memory runs out.
    unsigned char *fresh = static_cast<unsigned char *>(allocateBuckets(newCount));
    unsigned char *old = buckets;
    uint32_t oldCount = bucketCount;
    buckets = fresh;
    bucketCount = newCount;
    count = 0;
    /* The key copies move over: nothing is allocated past this point. */
    for (uint32_t i = 0; i < oldCount; i++) {
        char *&k = *reinterpret_cast<char **>(old + i * bucketSize);
        // Deleted markers are dropped here, so a rehash also shortens probe paths.
        if (!occupied(k))
            continue;
        int32_t slot;
        find(k, &slot);
        keyAt((uint32_t)slot) = k;
        count++;
        assignValue(valueAt((uint32_t)slot), old + i * bucketSize + valueOffset);
        k = nullptr;
    }
    if (old)
        freeBuckets(old, oldCount);
}

void xbasedictionary::setEntry(const char *key, const void *value)
{
    // The load is tested before the key is looked up, so replacing an existing value can grow the
    // table too. At 90 percent, 29 entries in 32 buckets give 90 and stay; 30 give 93 and double
    // it.
    uint32_t target = bucketCount;
    if (bucketCount == 0)
        target = 32;
    else if ((uint64_t)count * 100 / bucketCount > (uint64_t)growPercent)
        target = bucketCount * 2;
    if (target != bucketCount)
        rehash(target);
    int32_t slot;
    bool found = find(key, &slot);
    if (slot < 0)
        return;
    if (!found) {
        char *copy = qmoStrNewDup(key);
        if (!copy)
            throw std::bad_alloc();
        keyAt((uint32_t)slot) = copy;
        count++;
    }
    assignValue(valueAt((uint32_t)slot), value);
}

bool xbasedictionary::removeAtBucket(uint32_t index)
{
    char *&k = keyAt(index);
    if (!occupied(k))
        return false;
    delete[] k;
    // The marker, unlike null, keeps keys further along the same probe path reachable.
    k = reinterpret_cast<char *>(1);
    destroyValue(valueAt(index));
    count--;
    // Both tests must hold, so that the halved table is not at once due to grow. With 64 buckets
    // and limits 70 and 90, 29 entries would fill 32 buckets to 90 percent and stay; 28 give 87
    // and shrink. A shrink moves entries, so bucket indices held by a caller no longer apply.
    if (shrinkPercent > 0 && bucketCount > 32 && (uint64_t)count * 100 / bucketCount < (uint64_t)shrinkPercent &&
        (uint64_t)count * 100 / (bucketCount / 2) < (uint64_t)growPercent) {
        try {
            rehash(bucketCount / 2);
        } catch (const std::bad_alloc &) {
            /* Without memory the table keeps its size; the entry is gone all the same. */
        }
    }
    return true;
}

bool xbasedictionary::removeKey(const char *key)
{
    int32_t slot;
    if (!find(key, &slot))
        return false;
    return removeAtBucket((uint32_t)slot);
}

void xbasedictionary::clearAll()
{
    if (!buckets)
        return;
    for (uint32_t i = 0; i < bucketCount; i++) {
        char *&k = keyAt(i);
        if (occupied(k))
            delete[] k;
        k = nullptr;
    }
    freeBuckets(buckets, bucketCount);
    buckets = nullptr;
    bucketCount = 0;
    count = 0;
}

// Discards the present entries; zero also gives up the buckets. At 90 percent, room for 100
// entries takes 128 buckets, since 64 would be loaded to 156 percent.
void xbasedictionary::reserve(uint32_t n)
{
    if (n == 0) {
        clearAll();
        return;
    }
    uint32_t target = 32;
    while ((uint64_t)n * 100 / target > (uint64_t)growPercent) {
        if (target > UINT32_MAX / 2)
            throw std::bad_alloc();
        target *= 2;
    }
    unsigned char *fresh = static_cast<unsigned char *>(allocateBuckets(target));
    clearAll();
    buckets = fresh;
    bucketCount = target;
}

void xbasedictionary::copyFrom(const xbasedictionary &other)
{
    if (&other == this)
        return;
    unsigned char *fresh = nullptr;
    uint32_t n = other.bucketCount;
    if (n) {
        fresh = static_cast<unsigned char *>(allocateBuckets(n));
        for (uint32_t i = 0; i < n; i++) {
            char *k = other.keyAt(i);
            char *&dst = *reinterpret_cast<char **>(fresh + i * bucketSize);
            if (!occupied(k)) {
                // Empty and deleted marks are copied as they stand, so the copy keeps the same
                // bucket order and probe paths.
                dst = k;
                continue;
            }
            dst = qmoStrNewDup(k);
            if (!dst) {
                // Only buckets before i can own key copies at this point; freeBuckets does not
                // release keys, so they go first.
                for (uint32_t j = 0; j < i; j++) {
                    char *made = *reinterpret_cast<char **>(fresh + j * bucketSize);
                    if (occupied(made))
                        delete[] made;
                }
                freeBuckets(fresh, n);
                throw std::bad_alloc();
            }
            assignValue(fresh + i * bucketSize + valueOffset, other.valueAt(i));
        }
    }
    // The old content goes only once the copy is complete, so a failed key copy leaves this table
    // unchanged.
    clearAll();
    buckets = fresh;
    bucketCount = n;
    count = other.count;
}
