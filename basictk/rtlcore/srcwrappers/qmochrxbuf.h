/*
** The growable output buffer of every allocating conversion: the converter
** writes a result whose length it does not know in advance into chunks, and
** Finish joins them into one exactly sized, NUL-terminated string from the
** string allocator (released by the caller with qmoStrFree).
**
** The buffer lives on the converting function's stack. Chunk 0 (512 units)
** lies inside the object, so a result of up to 511 units costs the one
** allocation of the result itself; chunk k >= 1 holds 512 * 2^k units from
** the string allocator. Chunks 0 .. k-1 hold 512 * (2^k - 1) units together,
** so the current chunk's units start at offset capacity - 512 of the joined
** text.
**
** Invariants:
**   - chunks[0] is the inline chunk; entries 1 .. last hold allocated chunks;
**     the entry after last is null and lies inside the table, so at most 14
**     chunks are ever allocated (16,776,704 units in all);
**   - every chunk before the current one is completely full: the writer
**     fills a chunk to its last unit before it calls Grow;
**   - chunks after the current entry (up to last) are kept after a Rewind
**     and reused by Grow before anything new is allocated;
**   - a null current entry means a Grow failed: the conversion stops, and
**     Finish reports the failure with an empty string.
**
** The writer keeps its own write position and chunk end; the buffer does not
** track them. Release frees every chunk that is not the result and always
** follows Finish.
**
** Mem supplies alloc/realloc/free over bytes; the string family by default.
*/
#pragma once

#include <cstddef>
#include <cstring>

#include "basictk/rtlcore/qmomem.h"

/* The string allocator family, the buffer's default memory. */
struct qmoChrXBufStrMem {
    static void *Alloc(size_t bytes) { return qmoStrAlloc(bytes); }
    static void *ReAlloc(void *block, size_t bytes) { return qmoStrReAlloc(block, bytes); }
    static void Free(void *block) { qmoStrFree(block); }
};

template <class Unit, class Mem = qmoChrXBufStrMem> class qmoChrXBuf {
public:
    enum { INLINE_UNITS = 512, TABLE_ENTRIES = 16 };

    /* What a writer saves to take back what it writes afterwards. */
    struct Mark {
        Unit **entry;
        int capacity;
        Unit *writePos;
        Unit *chunkEnd;
    };

    /* ---- per-width helpers ---- */

    /* n units from the allocator; null when it fails. */
    static Unit *AllocUnits(size_t n) { return (Unit *)Mem::Alloc(n * sizeof(Unit)); }
    /* A new empty string: one NUL unit; null when it cannot be allocated. */
    static Unit *AllocEmpty()
    {
        Unit *s = AllocUnits(1);
        if (s)
            s[0] = 0;
        return s;
    }
    static void CopyUnits(Unit *dst, const Unit *src, size_t n) { memcpy(dst, src, n * sizeof(Unit)); }
    static void MoveUnits(Unit *dst, const Unit *src, size_t n) { memmove(dst, src, n * sizeof(Unit)); }
    static ptrdiff_t Distance(const Unit *from, const Unit *to) { return to - from; }
    /* A NUL at index, provided the index lies below the capacity. */
    static void PutNul(Unit *buf, int index, int capacity)
    {
        if (index >= 0 && index < capacity)
            buf[index] = 0;
    }

    /* ---- the buffer ---- */

    /* The writer then writes from inlineChunk up to inlineChunk + 512. */
    void Init()
    {
        chunks[0] = inlineChunk;
        chunks[1] = nullptr;
        current = last = &chunks[0];
        capacity = INLINE_UNITS;
    }

    /* The start of the next chunk, capacity units long, or null: the
    ** allocation failed, the table is full, or an earlier Grow failed. */
    Unit *Grow()
    {
        if (!*current)
            return nullptr; /* the conversion should have stopped at the first failure */
        current++;
        capacity *= 2;
        if (*current)
            return *current; /* kept after a rewind */
        if (current - chunks == TABLE_ENTRIES - 1)
            return nullptr; /* no entry would be left for the null after it */
        Unit *chunk = AllocUnits((size_t)capacity);
        if (!chunk)
            return nullptr;
        *current = chunk;
        current[1] = nullptr;
        last = current;
        return chunk;
    }

    Mark Save(Unit *writePos, Unit *chunkEnd) const { return Mark{current, capacity, writePos, chunkEnd}; }

    /* Takes back everything written since the mark; chunks allocated in
    ** between stay for Grow to reuse. */
    void Rewind(const Mark &mark, Unit **writePos, Unit **chunkEnd)
    {
        current = mark.entry;
        capacity = mark.capacity;
        *writePos = mark.writePos;
        *chunkEnd = mark.chunkEnd;
    }

    /* The joined text as one new NUL-terminated string and its length. On
    ** failure *failed is set and the result is a new empty string (null when
    ** even that cannot be had) with the length 0. */
    Unit *Finish(int *outLen, Unit *writePos, Unit *chunkEnd, bool *failed)
    {
        int localLen;
        if (!outLen)
            outLen = &localLen;
        *failed = false;
        if (!*current)
            return failure(outLen, failed);

        int used = capacity - (int)Distance(writePos, chunkEnd);
        int total = capacity - INLINE_UNITS + used;
        bool allocated = current != &chunks[0];
        Unit *result;
        if (allocated && used < INLINE_UNITS) {
            /* Shrink the current chunk and move its units behind the others. */
            result = (Unit *)Mem::ReAlloc(*current, ((size_t)total + 1) * sizeof(Unit));
            if (!result)
                return failure(outLen, failed);
            *current = result;
            MoveUnits(result + capacity - INLINE_UNITS, result, (size_t)used);
            joinEarlier(result);
        } else if (current < last) {
            /* Reuse the kept chunk after the current one; Release then frees
            ** the current chunk with the others before it. */
            result = (Unit *)Mem::ReAlloc(current[1], ((size_t)total + 1) * sizeof(Unit));
            if (!result)
                return failure(outLen, failed);
            current[1] = result;
            CopyUnits(result + capacity - INLINE_UNITS, *current, (size_t)used);
            joinEarlier(result);
            current++;
        } else {
            result = AllocUnits((size_t)total + 1);
            if (!result)
                return failure(outLen, failed);
            CopyUnits(result + capacity - INLINE_UNITS, *current, (size_t)used);
            joinEarlier(result);
            if (allocated)
                Mem::Free(*current);
        }
        result[total] = 0;
        *outLen = total;
        return result;
    }

    /* Frees every allocated chunk that is not the result: the kept ones
    ** after the current entry from the last back, then those before it. */
    void Release()
    {
        ptrdiff_t cur = current - chunks, end = last - chunks;
        for (ptrdiff_t i = end; i > cur; i--)
            Mem::Free(chunks[i]);
        for (ptrdiff_t i = cur - 1; i >= 1; i--)
            Mem::Free(chunks[i]);
    }

    Unit inlineChunk[INLINE_UNITS];
    Unit *chunks[TABLE_ENTRIES];
    Unit **current;
    Unit **last;
    int capacity;

private:
    /* The full chunks before the current one, in order, at the front. */
    void joinEarlier(Unit *result) const
    {
        size_t offset = 0, size = INLINE_UNITS;
        for (Unit *const *e = chunks; e < current; e++, size *= 2) {
            CopyUnits(result + offset, *e, size);
            offset += size;
        }
    }

    /* The current chunk never becomes a result now: free it here, since
    ** Release leaves the current entry alone. */
    Unit *failure(int *outLen, bool *failed)
    {
        if (*current && current != &chunks[0]) {
            Mem::Free(*current);
            *current = nullptr;
        }
        *failed = true;
        *outLen = 0;
        return AllocEmpty();
    }
};
