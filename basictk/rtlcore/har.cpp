/*
** har: chunked arrays over xars. See har.h for the layout.
**
** Invariant kept by every operation: all chunks but the last are full
** (c elements), and only the first chunk may be empty, so positions follow
** from the index alone. Chunks other than the last never grow, so only the
** last chunk's block can move while elements are appended.
*/
#include "basictk/rtlcore/har.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"

namespace {

char **topOf(const void *var) { return var ? (char **)xar_var_load(var) : nullptr; }

// Passes the address of the local copy, which is enough for reading. Calls that may move the top
// array must be given the har's own variable instead.
int chunkCount(char **top) { return xar_count(&top); }

// The chunk capacity depends on the element size alone, so it need not be stored and is the same
// for each chunk of a har.
int perChunk(int element_size) { return xar_max_count_get(element_size); }

int64_t total(char **top)
{
    int64_t sum = 0;
    for (int k = 0, m = chunkCount(top); k < m; k++)
        sum += xar_count(&top[k]);
    return sum;
}

/* The har's element size, from its first chunk; stops when it has none. */
int elementSize(char **top, const char *name)
{
    // The first chunk pointer can be null in a har made with a chunk_growth of 0, and then there
    // is no header to read the size from.
    if (!top || !top[0])
        err_crash(name, "invalid request");
    return xar_checked(top[0], name)->element_size;
}

/* Moves the elements from index + n to the end down by n, in runs that stay
** inside one chunk on either side. */
void moveDown(char **top, int es, int c, int64_t index, int64_t n, int64_t end)
{
    // Runs go upwards, so each source is read before a later run overwrites it. With c 4, index 2,
    // n 3 and end 10, the runs are 2 elements from 5 to 2, 1 from 7 to 4 and 2 from 8 to 5. The
    // chunk counts are left alone; the caller trims them.
    for (int64_t d = index, s = index + n; s < end;) {
        int64_t od = d % c, os = s % c;
        int64_t run = c - od;
        if (c - os < run)
            run = c - os;
        if (end - s < run)
            run = end - s;
        memmove(top[d / c] + od * es, top[s / c] + os * es, (size_t)(run * es));
        d += run;
        s += run;
    }
}

} // namespace

void *memmgr_har_alloc(memmgr_rec *mgr, int element_size, int chunk_growth)
{
    if (element_size <= 0 || element_size > 0xFFFF || chunk_growth < 0)
        err_crash("xar_alloc", "invalid request");
    // Limits one growth step to 0x30000 bytes: 4000-byte elements with a growth of 100 get 196608
    // / 4000 = 49. Even the largest element size leaves a growth of 3, so the limit never turns it
    // into 0.
    if ((int64_t)element_size * chunk_growth > 0x30000)
        chunk_growth = 0x30000 / element_size;
    // Only values from 138 up are replaced; 121 to 137 stay as they are.
    if (chunk_growth >= 138)
        chunk_growth = 120;
    char **top = (char **)memmgr_xar_alloc(mgr, 1, sizeof(void *), 2);
    if (!top)
        return nullptr;
    top[0] = (char *)memmgr_xar_alloc(mgr, 0, element_size, chunk_growth);
    // A null first chunk is accepted when the growth is 0; otherwise it means failure and the top
    // array is released.
    if (!top[0] && chunk_growth) { /* exhausted, and reported */
        xar_free(&top);
        return nullptr;
    }
    return top;
}

void *har_alloc(int element_size, int chunk_growth)
try {
    return memmgr_har_alloc(nullptr, element_size, chunk_growth);
}
QMO_C_CATCH(qmoCrtConv)

int har_total(const void *var)
try {
    // The cast keeps the value because har_append refuses to take a total above INT32_MAX.
    return (int)total(topOf(var));
}
QMO_C_CATCH(qmoCrtConv)

void *har_access(const void *var, int index, int *chunk, int *offset)
try {
    int chunkLocal, offsetLocal;
    if (!chunk)
        chunk = &chunkLocal;
    if (!offset)
        offset = &offsetLocal;
    *chunk = *offset = -1;
    char **top = topOf(var);
    if (!top || !top[0] || index < 0)
        return nullptr;
    xar_header *first = xar_header_of(top[0]);
    if (first->marker != XAR_MARKER)
        err_crash("har_access", "invalid har");
    int es = first->element_size;
    // An index in the first chunk is answered without working out the chunk capacity.
    if (index < first->count) {
        *chunk = 0;
        *offset = index;
        return top[0] + (size_t)index * es;
    }
    int m = chunkCount(top);
    int c = perChunk(es);
    // As all chunks but the last are full, the total follows from the last count alone. With c 100
    // and chunks of 100, 100 and 20 it is 220, and index 150 gives chunk 1, offset 50.
    if (first->count == 0 || index >= xar_count(&top[m - 1]) + (int64_t)c * (m - 1))
        return nullptr;
    *chunk = index / c;
    *offset = index % c;
    return top[*chunk] + (size_t)*offset * es;
}
QMO_C_CATCH(qmoCrtConv)

void *har_last(const void *var)
try {
    char **top = topOf(var);
    if (!top)
        return nullptr;
    return xar_last(&top[chunkCount(top) - 1]);
}
QMO_C_CATCH(qmoCrtConv)

int har_append(void *var, int n, const void *src)
try {
    if (n < 0)
        err_crash("har_append", "invalid request");
    if (n == 0)
        return 0;
    char **top = topOf(var);
    int es = elementSize(top, "har_append");
    // Checked in 64 bits before anything is appended, so a refused call leaves the har unchanged.
    if (total(top) + n > INT32_MAX) {
        xar_report_break("har_append", "too large");
        return -1;
    }
    int c = perChunk(es);
    const char *from = (const char *)src;
    // Each turn fills the last chunk and adds another only if elements remain. With c 100, 90
    // elements in the last chunk and n 250, the turns take 10, 100, 100 and 40.
    while (n > 0) {
        int m = chunkCount(top);
        char *last = top[m - 1];
        xar_header *h = xar_checked(last, "har_append");
        int room = c - h->count;
        int take = room < n ? room : n;
        if (take > 0) {
            /* Appending its own elements: the source moves with the chunk. */
            size_t offset = from ? (size_t)((uintptr_t)from - (uintptr_t)last) : 0;
            // Only the last chunk's block can move here, so a source in an earlier chunk needs no
            // adjustment. The offset is unsigned and means something only once from is known not
            // to lie below last.
            bool inside =
                from && (uintptr_t)from >= (uintptr_t)last && offset < getmem_area_size(h) - sizeof(xar_header);
            if (!xar_append(&top[m - 1], take, from))
                return -1;
            if (inside)
                from = top[m - 1] + offset;
        }
        // The strict comparison matters: when the elements fit exactly, no empty chunk is added
        // behind a full one.
        if (room < n) {
            void *chunk = memmgr_xar_alloc(nullptr, 0, es, xar_header_of(top[m - 1])->growth);
            if (!chunk)
                return -1;
            // Goes through var, not top, because storing one more pointer may move the top array;
            // top is loaded again afterwards. Until this succeeds the new chunk belongs to this
            // function, which frees it on failure.
            if (!xar_append(var, 1, &chunk)) {
                xar_free(&chunk);
                return -1;
            }
            top = topOf(var);
        }
        n -= take;
        if (from)
            from += (size_t)take * es;
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void *har_inflate(void *var)
try {
    if (har_append(var, 1, nullptr) != 0)
        return nullptr;
    return har_last(var);
}
QMO_C_CATCH(qmoCrtConv)

void *har_insert(void *var, int index, const void *src)
try {
    int64_t old = total(topOf(var));
    // An index equal to the total is valid and makes this a plain append.
    if (index < 0 || index > old)
        err_crash("har_insert", "Wrong index");
    int es = elementSize(topOf(var), "har_insert");
    /* The copy keeps the element whatever the moves below do to src. */
    char *copy = (char *)getmem((size_t)es);
    if (!copy)
        return nullptr;
    if (src)
        memcpy(copy, src, (size_t)es);
    // Appending first makes room for one more element, adding a chunk if needed. Its value matters
    // only when inserting at the end; otherwise the shift below overwrites that slot.
    if (har_append(var, 1, copy) != 0) {
        rlsmem(copy);
        return nullptr;
    }
    char **top = topOf(var);
    int c = perChunk(es);
    int ki = (int)(index / c), oi = (int)(index % c);
    if (index < old) {
        // Works from the last chunk back, so that each chunk's last element is carried into the
        // next one before its own shift overwrites it. With c 4 and 6 elements, an insertion at 1
        // sees chunks of 4 and 3: chunk 1 shifts two elements and takes slot 3 of chunk 0, then
        // chunk 0 shifts slots 1 and 2 to 2 and 3.
        for (int k = chunkCount(top) - 1; k >= ki; k--) {
            char *chunk = top[k];
            int start = k == ki ? oi : 0;
            int count = xar_header_of(chunk)->count;
            memmove(chunk + (size_t)(start + 1) * es, chunk + (size_t)start * es, (size_t)(count - 1 - start) * es);
            if (k > ki)
                memcpy(chunk, top[k - 1] + (size_t)(c - 1) * es, (size_t)es);
        }
        memcpy(top[ki] + (size_t)oi * es, copy, (size_t)es);
    }
    rlsmem(copy);
    return top[ki] + (size_t)oi * es;
}
QMO_C_CATCH(qmoCrtConv)

int har_remove(void *var, int index, int n)
try {
    char **top = topOf(var);
    if (!top)
        return 0;
    int m = chunkCount(top);
    // A single chunk is a plain xar, so index and n are judged by xar_remove and not by the checks
    // below.
    if (m == 1) {
        if (top[0])
            xar_remove(&top[0], index, n);
        return 0;
    }
    int64_t end = total(top);
    // With several chunks, an index outside the har is ignored, while a negative n or a range
    // running past the end stops the process.
    if (index < 0 || index >= end)
        return 0;
    if (n < 0 || index + (int64_t)n > end)
        err_crash("har_remove", "wrong call.");
    if (n == 0)
        return 0;
    int es = elementSize(top, "har_remove");
    // The survivors must be moved down first; har_shrink then drops the last n slots, whose
    // contents are no longer needed.
    moveDown(top, es, perChunk(es), index, n, end);
    return har_shrink(var, n);
}
QMO_C_CATCH(qmoCrtConv)

int har_shrink(void *var, int n)
try {
    char **top = topOf(var);
    if (n < 0 || n > total(top))
        err_crash("har_shrink", "invalid request");
    while (n > 0) {
        int m = chunkCount(top);
        int count = xar_count(&top[m - 1]);
        // The first chunk is never freed here, even when it becomes empty, because it carries the
        // element size. With chunks of 100, 100 and 30 and n 150, the last two are freed and the
        // first shrinks to 80.
        if (m > 1 && n >= count) {
            // The chunk is freed before its pointer is dropped from the top array, which holds the
            // reference to it.
            xar_free(&top[m - 1]);
            xar_shrink(var, 1);
            n -= count;
        } else {
            xar_shrink(&top[m - 1], n);
            n = 0;
        }
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int har_resize(void *var, int count)
try {
    int64_t now = total(topOf(var));
    if (count > now)
        return har_append(var, (int)(count - now), nullptr);
    // A negative count ends up in har_shrink as an invalid request and stops the process.
    if (count < now)
        return har_shrink(var, (int)(now - count));
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void *har_copy(const void *src_var, void *dst_var)
try {
    char **top = topOf(src_var);
    char **copy = nullptr;
    if (top) {
        int m = chunkCount(top);
        copy = (char **)memmgr_xar_alloc(nullptr, m, sizeof(void *), 1);
        for (int k = 0; copy && k < m; k++) {
            if (top[k] && !xar_cpy(&top[k], &copy[k])) {
                /* A gap would break the chunk layout: give up the whole copy. */
                for (int j = 0; j < k; j++)
                    xar_free(&copy[j]);
                xar_free(&copy);
            }
        }
    }
    // The old pointer in dst_var is overwritten without being freed, so the caller must release
    // any har it held. A null source stores null.
    if (dst_var)
        xar_var_store(dst_var, copy);
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

int har_append_har(void *dst_var, const void *src_var)
try {
    char **src = topOf(src_var);
    // An empty source returns before the destination is looked at, so no har is created for it.
    if (!dst_var || total(src) == 0)
        return 0;
    char **dst = topOf(dst_var);
    if (!dst) {
        har_copy(src_var, dst_var);
        return 0;
    }
    int des = elementSize(dst, "har_append_har"), ses = elementSize(src, "har_append_har");
    if (des != ses) {
        char message[128];
        snprintf(message, sizeof message, "different object size numbers %d - %d !!!", des, ses);
        err_crash("har_append_har", message);
    }
    /* Appending a har to itself reads from a copy taken first. */
    char **own = dst == src ? (char **)har_copy(&src, nullptr) : nullptr;
    if (dst == src && !own)
        return -1;
    char **from = own ? own : src;
    int result = 0;
    // Goes chunk by chunk because har_append needs its source elements in one contiguous run. It
    // spreads them over the destination's chunks itself, so a partly filled last chunk there is
    // topped up first.
    for (int k = 0, m = chunkCount(from); k < m && result == 0; k++)
        result = har_append(dst_var, xar_count(&from[k]), from[k]);
    har_free(&own);
    return result;
}
QMO_C_CATCH(qmoCrtConv)

void har_free(void *var)
try {
    char **top = topOf(var);
    if (!top)
        return;
    // The chunks go first, as their pointers live in the top array that is freed last.
    for (int k = 0, m = chunkCount(top); k < m; k++)
        xar_free(&top[k]);
    xar_free(var);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void *har_alloc_LOC(int element_size, int chunk_growth, ...)
try {
    // Extra arguments are accepted and ignored.
    return har_alloc(element_size, chunk_growth);
}
QMO_C_CATCH(qmoCrtConv)

void *memmgr_har_alloc_LOC(memmgr_rec *mgr, int element_size, int chunk_growth, ...)
{
    return memmgr_har_alloc(mgr, element_size, chunk_growth);
}
