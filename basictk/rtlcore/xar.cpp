/*
** xar: creation, growth, insertion and removal of the core's dynamic arrays,
** arrays of pointers and of arrays, and the spare arrays kept per manager for
** xar_growth_begin. See xar.h for the layout and the limits.
**
** Invariants kept here: the marker is checked before every use of a header;
** bytes beyond count x element size are zero (creation and growth come
** zeroed, every removal zeroes what it drops); size arithmetic is done in
** size_t and checked against the limits before anything is allocated.
*/
#include "basictk/rtlcore/xar.h"

#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/arrhelp.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmocbarrier.h"

namespace {

// Manages arrays that callers hold as a plain pointer to element 0, with the header lying just
// before it in the same block. Functions that may move the block take the address of the caller's
// variable and store the new pointer there, so code must reload both array and header after any
// growth. Creation runs through newArray, lengthening through extendChecked and grow, and
// shortening through xar_shrink. Misuse mostly stops in err_crash, while exhausted memory gives
// null. Arrays ended with xar_growth_end can wait in their manager's spare list, guarded by its
// lock, until memmgr_xar_growth_begin takes them.
const int64_t countLimit = (int64_t)1 << 30;

/* The limits every creation and growth is checked against (see xar.h). */
bool tooLarge(size_t bytes, int64_t count)
{
    // Up to this size the count is not looked at. Above it a request passes when it is within the
    // byte ceiling, has at most 2^30 elements and memmgr_inhouse() is false.
    if (bytes <= XAR_LIMIT_ELEMENT_BYTES)
        return false;
    return bytes > XAR_MAX_ELEMENT_BYTES || count > countLimit || memmgr_inhouse();
}

// Compares addresses as integers, since ordering pointers into unrelated blocks is unspecified.
// The subtraction runs after the lower bound holds, so it cannot wrap: from 1000 with length 16,
// 1015 is inside and 1016 is not.
bool within(const void *p, const char *from, size_t length)
{
    uintptr_t a = (uintptr_t)p;
    return a >= (uintptr_t)from && a - (uintptr_t)from < length;
}

// Capacity is not stored in the header: it follows from the size of the memory area, so it need
// not be a whole number of elements.
size_t capacityBytes(const xar_header *h) { return getmem_area_size(h) - sizeof(xar_header); }

// The index is not checked; i equal to the count gives the address just past the last element,
// which is where new ones go.
char *elementAt(char *x, const xar_header *h, int64_t i) { return x + (size_t)h->element_size * (size_t)i; }

// Declared noreturn, so callers carry on as if the bad case were excluded; this rests on err_crash
// not coming back. A format with one number ignores b, and longer messages are cut to the buffer.
__attribute__((noreturn)) void stopf(const char *name, const char *format, int a, int b = 0)
{
    char message[128];
    snprintf(message, sizeof message, format, a, b);
    err_crash(name, message);
}

/* Growth of the block so that `need` element bytes fit; the header's
** growth byte advances. Null (reported) when memory is exhausted. */
char *grow(void *var, char *x, xar_header *h, size_t need)
{
    size_t es = h->element_size;
    size_t cap = capacityBytes(h);
    size_t newCap;
    unsigned g = h->growth;
    unsigned nextGrowth = g;
    // The growth byte has two modes. With the high bit set, the low seven bits are a shift and the
    // block grows by that fraction of its capacity: 131 is shift 3, so 8000 bytes become 9000. The
    // guard is needed because shifting a 64-bit value by 64 or more is undefined.
    if (g & 0x80) {
        unsigned shift = g & 0x7F;
        newCap = cap + (shift < 64 ? cap >> shift : 0);
    } else {
        // Without the high bit the byte is a number of elements to add, and it rises by about an
        // eighth each time: 10, 12, 14, 16, 19. From 120 the next would be 136, which no longer
        // fits this mode, so it switches to 131, the proportional one.
        newCap = cap + g * es;
        nextGrowth = g + (g >> 3) + 1;
        if (nextGrowth >= 128)
            nextGrowth = 131;
    }
    // Rounding down cannot fall below need, as need is itself a multiple of es. With es 12,
    // capacity 100 and growth 4, newCap is 148 and is cut to 144, enough for a need of 108.
    size_t bytes = need >= newCap ? need : newCap - newCap % es;
    if (bytes > XAR_MAX_ELEMENT_BYTES) /* the growth step, never the need, may pass the ceiling */
        bytes = XAR_MAX_ELEMENT_BYTES - XAR_MAX_ELEMENT_BYTES % es;
    /* relocmem reports exhaustion itself and runs the break once. */
    char *block = (char *)relocmem(h, bytes + sizeof(xar_header));
    // Neither the caller's variable nor the growth byte has been touched at this point, so a
    // failure leaves both as they were.
    if (!block) {
        memmgr_print("%s:  %s\n", "xar_resize", "out of memory");
        return nullptr;
    }
    ((xar_header *)block)->growth = (uint8_t)nextGrowth;
    x = block + sizeof(xar_header);
    // The old x and h may now point into a released block; storing the new address here is what
    // lets callers reload through the variable.
    xar_var_store(var, x);
    return x;
}

/* The growth of xar_extend once the header is checked and the capacity
** (in bytes) known; checks report under `name`. */
char *extendChecked(void *var, char *x, xar_header *h, size_t cap, int n, const char *name)
{
    int old = h->count;
    // Added in 64 bits, as two large ints would overflow before the limit test could see the sum.
    int64_t count = (int64_t)old + n;
    size_t need = (size_t)h->element_size * (size_t)count;
    if (tooLarge(need, count)) {
        xar_report_break(name, "too large");
        return nullptr;
    }
    // When the spare capacity suffices nothing is allocated or cleared: the new elements read as
    // zero because removals wiped those bytes earlier.
    if (need > cap) {
        x = grow(var, x, h, need);
        if (!x)
            return nullptr;
        h = xar_header_of(x);
    }
    // The count is raised after the growth has succeeded, so a refused request leaves the array's
    // length unchanged. The result is the first new element.
    h->count = (int32_t)count;
    return elementAt(x, h, old);
}

/* xar_extend under the name its checks report. */
char *extend(void *var, int n, const char *name)
{
    if (n < 0)
        err_crash(name, "invalid request");
    // Returns before the header is looked at, so a request for nothing passes even for a null
    // array.
    if (n == 0)
        return nullptr;
    char *x = xar_var_load(var);
    xar_header *h = xar_checked(x, name);
    return extendChecked(var, x, h, capacityBytes(h), n, name);
}

/* Element copies of the common small sizes become plain moves. */
inline void moveBytes(char *to, const void *from, size_t bytes)
{
    switch (bytes) {
    case 4: memmove(to, from, 4); break;
    case 8: memmove(to, from, 8); break;
    default: memmove(to, from, bytes); break;
    }
}

char *lastOf(char *x)
{
    if (!x)
        return nullptr;
    xar_header *h = xar_checked(x, "xar_count");
    return h->count ? elementAt(x, h, h->count - 1) : nullptr;
}

/* The current manager, or the source's own when it can be used from here. */
memmgr_rec *copyTarget(const xar_header *h)
{
    memmgr_rec *owner = getmem_area_find_memmgr(h);
    return owner && !memmgr_is_foreign(owner) ? owner : memmgr_current();
}

// The element size is the sole test: an array of another type with pointer-sized elements passes
// too.
void checkPointerArray(const xar_header *h, const char *name)
{
    if (h->element_size != sizeof(void *))
        err_crash(name, "invalid request");
}

// Clearing the counted elements is enough, as the bytes beyond them are zero already. The block
// and its capacity are kept.
void setEmpty(char *x, xar_header *h)
{
    memset(x, 0, (size_t)h->element_size * (size_t)h->count);
    h->count = 0;
}

} // namespace

/* ---- shared helpers ---- */

/* A null variable address reads as a null array; the checks then stop. */
char *xar_var_load(const void *var)
{
    char *x = nullptr;
    // The caller's variable is a pointer of some element type; copying its bytes avoids reading it
    // through a mismatched pointer type, which the aliasing rules forbid.
    if (var)
        memcpy(&x, var, sizeof x);
    return x;
}

void xar_var_store(void *var, const void *x)
{
    if (var)
        memcpy(var, &x, sizeof x);
}

// Reads the bytes before x, so x must be the start of an array's elements and not a pointer into
// its middle.
xar_header *xar_checked(const void *x, const char *name)
{
    if (!x)
        err_crash(name, "invalid request");
    xar_header *h = xar_header_of(x);
    if (h->marker != XAR_MARKER)
        err_crash(name, "invalid xar");
    return h;
}

// Unlike err_crash this is used where control continues, so callers return null themselves
// afterwards.
void xar_report_break(const char *name, const char *message)
{
    memmgr_print("%s:  %s\n", name, message);
    memmgr_error_break();
}

/* ---- creation and copying ---- */

/* A new array of count elements; with `from`, a copy of the first count
** elements there, made with its block (a small one from the clump of its
** size), else zeroed. */
static void *newArray(memmgr_rec *mgr, int count, int element_size, int growth, const char *from)
{
    // No elements and no growth means no array: null here is a normal result, not a failure.
    // Growth 0 with any other count stops below.
    if (count == 0 && growth == 0)
        return nullptr;
    // The element size has to fit the header's 16-bit field, hence the 0xFFFF bound.
    if (count < 0 || element_size <= 0 || element_size > 0xFFFF || growth <= 0)
        err_crash("xar_alloc", "invalid request");
    // An empty array still gets room for one element, so it is a real block with a header and not
    // a null pointer.
    size_t bytes = (size_t)element_size * (size_t)(count ? count : 1);
    if (tooLarge(bytes, count))
        err_crash("xar_alloc", "too large");
    char *block;
    if (from) {
        /* The copy is made with the block: every byte past it comes cleared. */
        block = (char *)memmgr_getmem_clumped_copy_null(mgr, bytes + sizeof(xar_header), from - sizeof(xar_header),
                                                        sizeof(xar_header) + (size_t)element_size * (size_t)count);
    } else {
        // Some managers hand out uncleared memory. The whole area is wiped, not just the bytes
        // asked for, because the slack later becomes new elements that must read as zero. This has
        // to precede the header writes.
        block = (char *)memmgr_getmem_null(mgr, bytes + sizeof(xar_header));
        memmgr_rec *owner = block ? getmem_area_find_memmgr(block) : nullptr;
        if (owner && owner->no_clear)
            memset(block, 0, getmem_area_size(block));
    }
    if (!block) {
        xar_report_break("xar_alloc", "out of memory");
        return nullptr;
    }
    xar_header *h = (xar_header *)block;
    h->count = count;
    h->element_size = (uint16_t)element_size;
    // Values from 128 to 137 are kept as shifts, 128 doubling the capacity. From 138 up, 120 is
    // stored, a step in elements; a plain cast would turn 256 into 0.
    h->growth = (uint8_t)(growth >= 138 ? 120 : growth);
    h->marker = XAR_MARKER;
    return block + sizeof(xar_header);
}

void *memmgr_xar_alloc(memmgr_rec *mgr, int count, int element_size, int growth)
{
    return newArray(mgr, count, element_size, growth, nullptr);
}

void *xar_alloc(int count, int element_size, int growth)
try {
    return memmgr_xar_alloc(nullptr, count, element_size, growth);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_cpy(const void *src_var, void *dst_var)
try {
    char *src = src_var ? xar_var_load(src_var) : nullptr;
    char *copy = nullptr;
    if (src) {
        xar_header *h = xar_checked(src, "xar_count");
        // The copy takes over count, element size and growth. Elements are copied as bytes, so
        // pointers in them end up shared by both arrays.
        copy = (char *)newArray(copyTarget(h), h->count, h->element_size, h->growth, src);
    }
    // The previous value of the destination variable is overwritten without being released; a
    // caller still owning an array there must free it first.
    if (dst_var)
        xar_var_store(dst_var, copy);
    return copy;
}
QMO_C_CATCH(qmoCrtConv)

/* A new array stored into the variable; null, stored too, on failure. */
static char *allocInto(void *var, int count, int element_size, int growth)
{
    char *x = (char *)xar_alloc(count, element_size, growth);
    xar_var_store(var, x);
    return x;
}

/* Whether an existing array holds elements of the requested size; a
** mismatch is reported under the caller's name. */
static bool sizeMatches(const char *x, int element_size, const char *who)
{
    xar_header *h = xar_checked(x, "xar_count");
    if (h->element_size == element_size)
        return true;
    memmgr_report(who, "inconsistent size: old (%d) != request (%d) - SERIOUS ERROR.", h->element_size, element_size);
    return false;
}

void *xar_alloc_or_resize(void *var, int count, int element_size, int growth)
try {
    char *x = xar_var_load(var);
    if (!x)
        return allocInto(var, count, element_size, growth);
    // A mismatch is reported but does not end the call: no source is read here, and the resize
    // counts in the array's own element size.
    sizeMatches(x, element_size, "xar_alloc_or_resize");
    return xar_resize(var, count);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_alloc_or_extend(void *var, int n, int element_size, int growth)
try {
    char *x = xar_var_load(var);
    if (!x)
        return allocInto(var, n, element_size, growth);
    sizeMatches(x, element_size, "xar_alloc_or_extend");
    return xar_extend(var, n);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_alloc_or_append(void *var, int n, int element_size, int growth, const void *src)
try {
    char *x = xar_var_load(var);
    if (!x) {
        // Tested first because the next call asks for 0 elements, and with growth 0 that would
        // quietly yield null rather than the stop xar_alloc gives for this request.
        if (growth == 0 && n != 0)
            err_crash("xar_alloc", "invalid request");
        if (!allocInto(var, 0, element_size, growth))
            return nullptr;
    } else if (!sizeMatches(x, element_size, "xar_alloc_or_append")) {
        return nullptr; /* the source holds elements of the other size: copying would read past it */
    }
    return xar_append(var, n, src);
}
QMO_C_CATCH(qmoCrtConv)

int copy_xar_xar(const void *outer, void *dst_var)
{
    if (!dst_var)
        return 0;
    char *copy = nullptr;
    if (outer) {
        xar_header *h = xar_checked(outer, "xar_count");
        checkPointerArray(h, "xar_count");
        // Takes the outer array itself, not its variable. The new outer array starts with null
        // slots, and each xar_cpy fills one; a null inner array stays null.
        copy = (char *)memmgr_xar_alloc(nullptr, h->count, sizeof(void *), 10);
        for (int32_t i = 0; copy && i < h->count; i++)
            xar_cpy((const char *)outer + i * sizeof(void *), copy + i * sizeof(void *));
    }
    xar_var_store(dst_var, copy);
    return 0;
}

/* ---- queries ---- */

int xar_count(const void *var)
try {
    char *x = var ? xar_var_load(var) : nullptr;
    return x ? xar_checked(x, "xar_count")->count : 0;
}
QMO_C_CATCH(qmoCrtConv)

int xar_count_if_valid(const void *var)
try {
    char *x = var ? xar_var_load(var) : nullptr;
    if (!x)
        return 0;
    // Answers -1 for a wrong marker where xar_count would stop, but still reads the header, so the
    // memory before x must be readable.
    xar_header *h = xar_header_of(x);
    return h->marker == XAR_MARKER ? h->count : -1;
}
QMO_C_CATCH(qmoCrtConv)

void *xar_last(const void *var)
try {
    return var ? lastOf(xar_var_load(var)) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

int xar_reserved_size(const void *var)
try {
    char *x = var ? xar_var_load(var) : nullptr;
    if (!x)
        return 0;
    xar_header *h = xar_checked(x, "xar_count");
    // Counts elements, not bytes; a remainder too small for one more is dropped.
    return (int)(capacityBytes(h) / h->element_size);
}
QMO_C_CATCH(qmoCrtConv)

int xar_params(const void *var, int *element_size, int *growth, int *count, int *max_count)
try {
    char *x = var ? xar_var_load(var) : nullptr;
    xar_header *h = x ? xar_checked(x, "xar_params") : nullptr;
    if (element_size)
        *element_size = h ? h->element_size : 0;
    if (growth)
        *growth = h ? h->growth : 0;
    if (count)
        *count = h ? h->count : 0;
    if (max_count)
        *max_count = h ? xar_max_count_get(h->element_size) : 0;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int xar_max_count_get(int element_size)
try {
    // A planning figure: extending and resizing do not test it, but xar_resize_w_check does.
    return element_size > 0 ? XAR_PLAN_BYTES / element_size : 0;
}
QMO_C_CATCH(qmoCrtConv)

int debug_xar_invalid(const void *var)
{
    // A null address is invalid, whereas a variable holding null is a valid empty array.
    if (!var)
        return 1;
    char *x = xar_var_load(var);
    if (!x)
        return 0;
    xar_header *h = xar_header_of(x);
    if (h->marker != XAR_MARKER || h->count < 0 || h->element_size == 0)
        return 1;
    size_t used = (size_t)h->element_size * (size_t)h->count;
    size_t cap = capacityBytes(h);
    // Must come before the scan, which would otherwise start beyond the block. With 4-byte
    // elements, count 3 and capacity 20, bytes 12 to 19 have to be zero.
    if (used > cap)
        return 1;
    for (size_t i = used; i < cap; i++)
        if (x[i])
            return 1;
    return 0;
}

/* ---- growing and shrinking ---- */

void *xar_extend(void *var, int n)
try {
    return extend(var, n, "xar_resize");
}
QMO_C_CATCH(qmoCrtConv)

void *xar_shrink(void *var, int n)
try {
    char *x = xar_var_load(var);
    xar_header *h = xar_checked(x, "xar_resize");
    if (n < 0 || n > h->count)
        err_crash("xar_resize", "invalid request");
    if (n == 0)
        return lastOf(x);
    int count = h->count - n;
    // The dropped tail is wiped because a later extension hands out the same bytes as fresh zeroed
    // elements. The block does not get smaller.
    memset(elementAt(x, h, count), 0, (size_t)h->element_size * (size_t)n);
    h->count = count;
    return count ? elementAt(x, h, count - 1) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

void *xar_resize(void *var, int count)
try {
    char *x = xar_var_load(var);
    if (!x && count == 0)
        return nullptr;
    // A null array with a nonzero count stops here. A negative count goes to xar_shrink, which
    // stops as well: from 5 to -1 asks it to drop 6.
    int old = xar_checked(x, "xar_resize")->count;
    if (count < old)
        return xar_shrink(var, old - count);
    if (count > old)
        return xar_extend(var, count - old);
    // With nothing to change the result is the count as a pointer value, not an address, so it
    // must not be dereferenced. Shrinking gives the last remaining element, and growing the first
    // new one.
    return (void *)(intptr_t)old;
}
QMO_C_CATCH(qmoCrtConv)

int xar_resize_w_check(void *var, int count)
try {
    char *x = xar_var_load(var);
    // Refused before anything changes. A null array has no element size to test and goes straight
    // to xar_resize.
    if (x && count > xar_max_count_get(xar_checked(x, "xar_resize")->element_size))
        return 65;
    xar_resize(var, count);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void xar_free(void *var)
try {
    char *x = var ? xar_var_load(var) : nullptr;
    if (!x)
        return;
    // The block begins at the header, so that is the address to release, not x. Memory that the
    // elements point to is left alone, and clearing the variable makes a second call do nothing.
    rlsmem(xar_checked(x, "xar_free"));
    xar_var_store(var, nullptr);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- inserting, appending, removing ---- */

void *xar_insert(void *var, int index, int n, const void *src)
try {
    char *x = xar_var_load(var);
    xar_header *h = xar_checked(x, "xar_insert");
    int old = h->count;
    // The extra byte also refuses a source exactly at the end of the elements, and the start of an
    // empty array. xar_append adjusts such a source; this function stops.
    if (src && within(src, x, (size_t)h->element_size * (size_t)old + 1))
        err_crash("xar_insert", "xarray may be relocated");
    if (n > 0) {
        if (!extend(var, n, "xar_resize"))
            return nullptr;
        // The extension may have moved the block, so both pointers are taken again before use.
        x = xar_var_load(var);
        h = xar_header_of(x);
    }
    // The extension has already raised the header's count, yet arr_insert needs the number of
    // elements really in place, so it works on a local copy that is written back afterwards.
    int count = old; /* arr_insert counts the new elements in */
    void *p = arr_insert(x, h->element_size, &count, index, (unsigned)n, src);
    h->count = count;
    return p;
}
QMO_C_CATCH(qmoCrtConv)

void *xar_append(void *var, int n, const void *src)
try {
    char *x = xar_var_load(var);
    if (n == 0)
        return lastOf(x);
    if (n < 0)
        err_crash("xar_resize", "invalid request");
    xar_header *h = xar_checked(x, "xar_resize");
    size_t cap = capacityBytes(h);
    /* A source inside the block would be left behind when the block moves:
    ** keep its offset and copy from where it is after the growth. */
    size_t offset = 0;
    // Tested against the full capacity, since a source in the unused tail moves with the block
    // too. The message below is for sources among the counted elements.
    bool inside = src && within(src, x, cap);
    if (inside) {
        offset = (const char *)src - x;
        if (offset < (size_t)h->element_size * (size_t)h->count)
            memmgr_info_msg("xar_append", "don't ask for trouble, use xar_replicate");
    }
    // Read before the growth, after which h may point to released memory.
    size_t es = h->element_size;
    char *p = extendChecked(var, x, h, cap, n, "xar_resize");
    if (!p || !src)
        return p;
    // For a block at 1000 that moved to 5000, a source at 1008 is read from 5008. With no source
    // the new elements simply stay zero.
    moveBytes(p, inside ? xar_var_load(var) + offset : src, es * (size_t)n);
    return p;
}
QMO_C_CATCH(qmoCrtConv)

void *xar_append_multi(void *var, int n, const void *element)
try {
    if (n == 0)
        return nullptr;
    char *x = xar_var_load(var);
    xar_header *h = xar_checked(x, "xar_resize");
    size_t es = h->element_size;
    size_t offset = 0;
    bool inside = element && within(element, x, capacityBytes(h));
    if (inside)
        offset = (const char *)element - x; /* the element follows the block when it moves */
    char *p = extend(var, n, "xar_resize");
    if (!p)
        return nullptr;
    x = xar_var_load(var);
    if (element) {
        // The element may lie in the unused tail and overlap its own target, so this first copy
        // has to be memmove. The others are made from the first new element, which growth can no
        // longer move.
        memmove(p, inside ? x + offset : element, es);
        for (int i = 1; i < n; i++)
            memcpy(p + i * es, p, es);
    }
    // Gives the last new element, where xar_append gives the first.
    return p + (size_t)(n - 1) * es;
}
QMO_C_CATCH(qmoCrtConv)

void *xar_replicate(void *var, int from, int to)
try {
    char *x = xar_var_load(var);
    xar_header *h = xar_checked(x, "xar_count");
    int count = h->count;
    // The position to may equal the count, which appends the copy; from must name an existing
    // element.
    if (from < 0 || from >= count || to < 0 || to > count)
        err_crash("xar_replicate", "invalid request");
    if (!extend(var, 1, "xar_resize"))
        return nullptr;
    x = xar_var_load(var);
    h = xar_header_of(x);
    size_t es = h->element_size;
    char *at = elementAt(x, h, to);
    memmove(at + es, at, es * (size_t)(count - to));
    // Opening the gap moves a source at or after it up by one. In A B C with from 2 and to 0, C is
    // at 3 by now, giving C A B C; with from 0 and to 2, A has not moved, giving A B A C.
    memcpy(at, elementAt(x, h, from >= to ? from + 1 : from), es);
    return at;
}
QMO_C_CATCH(qmoCrtConv)

void *xar_inject(void *dst_var, const void *src, int index)
try {
    char *dst = xar_var_load(dst_var);
    xar_header *s = src ? xar_checked(src, "xar_count") : nullptr;
    if (dst) {
        xar_header *d = xar_checked(dst, "xar_count");
        // Sizes are compared before the empty test, so even an empty source of another size stops.
        if (s && d->element_size != s->element_size)
            stopf("xar_inject", "different object size numbers %d - %d !!!", d->element_size, s->element_size);
        if (!s || s->count == 0)
            return nullptr;
        return xar_insert(dst_var, index, s->count, src);
    }
    if (index != 0)
        stopf("xar_inject", "attempt to insert after index %d in empty xarray.", index);
    // xar_cpy wants the address of a variable, hence &src. The destination gets its own copy, or
    // null for a null source.
    return xar_cpy(&src, dst_var);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_concat(void *dst_var, const void *src)
try {
    if (!src)
        return nullptr;
    xar_header *s = xar_checked(src, "xar_count");
    char *dst = xar_var_load(dst_var);
    if (!dst)
        return xar_cpy(&src, dst_var);
    xar_header *d = xar_checked(dst, "xar_count");
    if (d->element_size != s->element_size)
        stopf("xar_concat", "different object size numbers %d - %d !!!", d->element_size, s->element_size);
    // An array can be joined to itself: xar_append notices that the source is inside the block and
    // follows it, so 1 2 becomes 1 2 1 2. An empty source changes nothing and yields the last
    // element.
    return xar_append(dst_var, s->count, src);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_remove(void *var, int index, int n)
try {
    char *x = xar_var_load(var);
    xar_header *h = xar_checked(x, "xar_resize");
    int count = h->count;
    // Works on a local count, leaving the header at the old length so that xar_shrink can clear
    // the last n places and lower it. Removing 2 at index 1 from A B C D leaves A D.
    arr_delete(x, h->element_size, &count, index, n, nullptr);
    return xar_shrink(var, n);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_delete(void *var, int index, int n, void *dst)
try {
    char *x = xar_var_load(var);
    xar_header *h = xar_checked(x, "xar_resize");
    // The sum is formed in 64 bits so that a large index plus n cannot overflow. A bad range is
    // reported and gives null rather than stopping.
    if (index < 0 || n < 0 || (int64_t)index + n > h->count) {
        memmgr_report("xar_delete", "Invalid request");
        return nullptr;
    }
    // The elements are saved before the removal overwrites them. Without dst the function returns
    // null even on success.
    if (dst)
        memmove(dst, elementAt(x, h, index), (size_t)h->element_size * (size_t)n);
    xar_remove(var, index, n);
    return dst;
}
QMO_C_CATCH(qmoCrtConv)

void xar_flip(void *xar)
try {
    if (!xar)
        return;
    char *x = (char *)xar;
    xar_header *h = xar_checked(x, "xar_count");
    // The indexes meet in the middle, so an odd middle element stays put, and with a count of 0 or
    // 1 nothing is swapped.
    for (int i = 0, j = h->count - 1; i < j; i++, j--)
        swap_objects(elementAt(x, h, i), elementAt(x, h, j), h->element_size);
}
QMO_C_CATCH_VOID(qmoCrtConv)

/* ---- arrays of pointers and of arrays ---- */

int reset_pointer_xar(void *var, xar_release_fn release)
{
    char *x = xar_var_load(var);
    if (!x)
        return 0;
    xar_header *h = xar_checked(x, "xar_count");
    checkPointerArray(h, "xar_count");
    for (int32_t i = 0; i < h->count; i++) {
        void *p = ((void **)x)[i];
        // Null slots are skipped. The callback must not resize or free this array, as x and h are
        // held across the calls.
        if (p)
            release(p);
    }
    setEmpty(x, h);
    return 0;
}

int release_pointer_xar(void *var, xar_release_fn release)
{
    // The pointers must be released first, because the array holding them is gone after xar_free.
    reset_pointer_xar(var, release);
    xar_free(var);
    return 0;
}

int reset_xar_xar(void *var)
{
    char *x = xar_var_load(var);
    if (!x)
        return 0;
    xar_header *h = xar_checked(x, "xar_count");
    checkPointerArray(h, "xar_count");
    // Each slot is itself an array variable, so its address goes to xar_free, which also nulls it.
    // This reaches one level down: pointers inside the inner arrays are not followed.
    for (int32_t i = 0; i < h->count; i++)
        xar_free(x + i * sizeof(void *));
    setEmpty(x, h);
    return 0;
}

int free_xar_xar(void *var)
{
    reset_xar_xar(var);
    xar_free(var);
    return 0;
}

/* ---- temporary arrays ---- */

void *memmgr_xar_growth_begin(memmgr_rec *mgr, int element_size)
{
    if (!mgr)
        memmgr_fatal_error();
    if (element_size <= 0 || element_size > 0xFFFF)
        err_crash("xar_alloc", "invalid request");
    char *x = nullptr;
    if (!memmgr_is_foreign(mgr)) {
        // The lock spans reading the count, taking the entry and shrinking the list, so two
        // threads cannot take the same spare.
        qmoThrMutex *lock = memmgr_lock(mgr->lock);
        if (int n = xar_count(&mgr->spare_arrays)) {
            // Copied out before the shrink, which zeroes the slot.
            memcpy(&x, (char *)mgr->spare_arrays + (size_t)(n - 1) * sizeof(void *), sizeof x);
            xar_shrink(&mgr->spare_arrays, 1);
        }
        memmgr_unlock(lock);
    }
    if (!x)
        return memmgr_xar_alloc(mgr, 0, element_size, 16);
    xar_header *h = xar_header_of(x);
    // Has to run before the element size changes, because the bytes to clear are old size times
    // old count: 100 elements of 8 need 800 bytes wiped, and a new size of 4 would clear half.
    // Capacity and growth byte carry over from the earlier use.
    setEmpty(x, h);
    h->element_size = (uint16_t)element_size;
    return x;
}

void *xar_growth_begin(int element_size)
try {
    return memmgr_xar_growth_begin(memmgr_for_current_thread(), element_size);
}
QMO_C_CATCH(qmoCrtConv)

int xar_growth_end(void *var, void *copy_var)
try {
    char *x = var ? xar_var_load(var) : nullptr;
    if (x)
        xar_checked(x, "gxar_begin");
    // The copy is made while the caller still holds the array; after this the block may go to
    // another user.
    if (copy_var)
        xar_cpy(var, copy_var);
    if (!x)
        return 0;
    xar_var_store(var, nullptr);
    xar_header *h = xar_header_of(x);
    memmgr_rec *owner = getmem_area_find_memmgr(h);
    bool kept = false;
    /* Another thread's lock-free manager cannot take it: it is released
    ** (through the owner's queue) instead. */
    if (!get_dbg_memory_config() && owner && !memmgr_is_foreign(owner)) {
        qmoThrMutex *lock = memmgr_lock(owner->lock);
        // The spare list is itself an array, made on first use with one slot for this entry and
        // extended by xar_append later.
        if (!owner->spare_arrays) {
            owner->spare_arrays = memmgr_xar_alloc(owner, 1, sizeof(void *), 1);
            if (owner->spare_arrays) {
                memcpy(owner->spare_arrays, &x, sizeof x);
                kept = true;
            }
        } else {
            kept = xar_append(&owner->spare_arrays, 1, &x) != nullptr;
        }
        memmgr_unlock(lock);
    }
    // Reached with the lock given up again. Arrays that could not be listed, whether by setting,
    // owner or lack of memory, are freed here.
    if (!kept)
        rlsmem(h);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

/* ---- location twins ---- */

void *xar_alloc_LOC(int count, int element_size, int growth, ...)
try {
    // The extra arguments are accepted and not read: this twin and the ones below pass their named
    // parameters on unchanged, so results and stops are those of the plain function.
    return xar_alloc(count, element_size, growth);
}
QMO_C_CATCH(qmoCrtConv)

void *memmgr_xar_alloc_LOC(memmgr_rec *mgr, int count, int element_size, int growth, ...)
{
    // Has no handler of its own, like the function it calls, so an exception passes on to the
    // caller.
    return memmgr_xar_alloc(mgr, count, element_size, growth);
}

void *xar_cpy_LOC(const void *src_var, void *dst_var, ...)
try {
    return xar_cpy(src_var, dst_var);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_extend_LOC(void *var, int n, ...)
try {
    return xar_extend(var, n);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_resize_LOC(void *var, int count, ...)
try {
    return xar_resize(var, count);
}
QMO_C_CATCH(qmoCrtConv)

int xar_resize_w_check_LOC(void *var, int count, ...)
try {
    // Passes on 0 or 65 from the plain function.
    return xar_resize_w_check(var, count);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_insert_LOC(void *var, int index, int n, const void *src, ...)
try {
    return xar_insert(var, index, n, src);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_replicate_LOC(void *var, int from, int to, ...)
try {
    return xar_replicate(var, from, to);
}
QMO_C_CATCH(qmoCrtConv)

int xar_growth_end_LOC(void *var, void *copy_var, ...)
try {
    return xar_growth_end(var, copy_var);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_alloc_or_resize_LOC(void *var, int count, int element_size, int growth, ...)
try {
    // An existing array yields what xar_resize returns, which for an unchanged count is not an
    // address.
    return xar_alloc_or_resize(var, count, element_size, growth);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_append_multi_LOC(void *var, int n, const void *element, ...)
try {
    return xar_append_multi(var, n, element);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_inject_LOC(void *dst_var, const void *src, int index, ...)
try {
    // As in the plain function, the destination is a variable's address but src is the array
    // itself.
    return xar_inject(dst_var, src, index);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_append_LOC(void *var, int n, const void *src, ...)
try {
    return xar_append(var, n, src);
}
QMO_C_CATCH(qmoCrtConv)

void *xar_concat_LOC(void *dst_var, const void *src, ...)
try {
    return xar_concat(dst_var, src);
}
QMO_C_CATCH(qmoCrtConv)
