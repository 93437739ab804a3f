/*
** Wide formatted output. See qmowprintf.h.
**
** A converted format takes at most 4 bytes per wide unit plus the NUL, so
** that is the size of every conversion buffer.
*/
#include "basictk/rtlcore/srcwrappers/qmowprintf.h"

#include <cerrno>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmofmtmb.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

// Counts the 16-bit units before the NUL, so a surrogate pair counts as two. The format must not
// be null. Both converters below size their target from this count.
size_t formatUnits(const char16_t *format)
{
    const char16_t *p = format;
    while (*p)
        p++;
    return (size_t)(p - format);
}

/* The calling thread's buffer for qmoFmtWideToNarrow: from getmem, grown
** with relocmem, released when the thread ends. */
struct ThreadFormat {
    // The pointer and its capacity change together. A size of 0 goes with a null buffer, and since
    // even an empty format needs 1 byte, a thread's first call always allocates.
    char *buffer = nullptr;
    size_t size = 0;
    ~ThreadFormat()
    {
        if (buffer)
            rlsmem(buffer);
    }
};
thread_local ThreadFormat threadFormat;

// An array rather than a literal, because qmoFmtWideToNarrow returns a plain char *. It is no heap
// block and belongs to no thread, so it must not be released.
char emptyFormat[1] = "";

} // namespace

const char *qmoFmtWideToNarrowLocal(const char16_t *format, char *stack, size_t stackSize, void **block)
{
    *block = nullptr;
    // With the 1024-byte stack buffer of qmo_vfwprintf, 255 units need 1021 bytes and stay on the
    // stack, while 256 units need 1025 and take a block.
    size_t size = 4 * formatUnits(format) + 1;
    char *out = stack;
    if (size > stackSize) {
        out = (char *)qmoFmtAlloc(size);
        if (!out)
            return "";
        *block = out;
    }
    // A block obtained above stays in *block here, so the caller has to release it even when the
    // result is "".
    if (qmoFmtWcsToMbs(out, format, size) < 0)
        return "";
    return out;
}

VYR_BEGIN_C

char *qmoFmtWideToNarrow(const char16_t *format)
try {
    size_t size = 4 * formatUnits(format) + 1;
    ThreadFormat &t = threadFormat;
    if (size > t.size) {
        char *block = (char *)(t.buffer ? relocmem(t.buffer, size) : getmem(size));
        if (!block)
            return emptyFormat; /* the old buffer, if any, stays the thread's */
        // Stored only once the allocation has succeeded, so size never promises more than buffer
        // holds. The buffer only grows: a later, shorter format reuses it as it is.
        t.buffer = block;
        t.size = size;
    }
    if (qmoFmtWcsToMbs(t.buffer, format, size) < 0)
        return emptyFormat;
    return t.buffer;
}
// Closes the function try block, so that a C++ exception raised in the body ends here and does not
// reach a C caller.
QMO_C_CATCH(qmoCrtConv)

int qmo_vswprintf(char16_t *buffer, size_t size, const char16_t *format, va_list args)
try {
    return qmoFmtBoundedWide(buffer, size, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_swprintf(char16_t *buffer, const char16_t *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    // No size is passed in, so the caller has to provide room for the complete output and its NUL.
    int n = qmoFmtBoundedWide(buffer, (size_t)-1, format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_snwprintf(char16_t *buffer, size_t size, const char16_t *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = qmoFmtBoundedWide(buffer, size, format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vfwprintf(FILE *file, const char16_t *format, va_list args)
try {
    char stack[1024];
    void *block;
    // A format that cannot be converted arrives as "", so the engine then runs on an empty format
    // and none of the arguments is used.
    const char *narrow = qmoFmtWideToNarrowLocal(format, stack, sizeof stack, &block);
    int n = qmo_vfprintf(file, narrow, args);
    // Comes after the engine has run, because narrow may point into this block. block is null when
    // the stack buffer was enough.
    qmoFmtFree(block);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_fwprintf(FILE *file, const char16_t *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = qmo_vfwprintf(file, format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int qmo_vwprintf(const char16_t *format, va_list args)
try {
    return qmo_vfwprintf(qmo_get_stdout(), format, args);
}
QMO_C_CATCH(qmoCrtConv)

int qmo_wprintf(const char16_t *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int n = qmo_vfwprintf(qmo_get_stdout(), format, ap);
    va_end(ap);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

VYR_END_C

int qmo_swprintf(char16_t *buffer, unsigned size, const char16_t *format, ...)
{
    // Widening alone would turn 0xFFFFFFFF into 4294967295 where size_t has 64 bits, which is a
    // finite bound, so that value is mapped by hand below.
    va_list ap;
    va_start(ap, format);
    /* An unsigned size of all bits set is the unbounded size too. */
    int n = qmoFmtBoundedWide(buffer, size == 0xFFFFFFFFu ? (size_t)-1 : (size_t)size, format, ap);
    va_end(ap);
    return n;
}
