#include "coretools/ctwcfun/vyrprintf.h"

#include <cstring>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "basictk/rtlcore/srcwrappers/qmowprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_streams.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrtrace.h"

namespace {

enum { RING_HINT = 300, RING_GROWTH = 0x81, LINE_SIZE = 512, WIDE_FORMAT_UNITS = 512 };

struct Ring {
    char *buffer[VYR_RING_SIZE];
    int index;
};

thrLocalObject *ringCell = nullptr;

void releaseRing(void *data)
{
    Ring *r = (Ring *)data;
    for (char *&b : r->buffer)
        xar_free(&b);
    rlsmem(r);
    thrLocalObject *cell = __atomic_load_n(&ringCell, __ATOMIC_ACQUIRE);
    if (cell && cell->Get() == data)
        cell->Set(nullptr);
}

/* Threads the thread library did not start have no on-exit list: their ring
** goes with the thread's C++ thread-local objects. */
struct ForeignThreadRing {
    Ring *ring = nullptr;
    ~ForeignThreadRing()
    {
        if (ring)
            releaseRing(ring);
    }
};
thread_local ForeignThreadRing foreignRing;

/* The guard lock is inert while threading is off, and threads the library
** did not start may race here all the same: the cell is published once. */
thrLocalObject *cell()
{
    thrLocalObject *c = __atomic_load_n(&ringCell, __ATOMIC_ACQUIRE);
    if (__builtin_expect(c != nullptr, 1))
        return c;
    thrLibraryGuard_Lock();
    thrLocalObject *made = new (std::nothrow) thrLocalObject();
    thrLocalObject *expected = nullptr;
    if (made && !__atomic_compare_exchange_n(&ringCell, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        delete made;
    thrLibraryGuard_Unlock();
    return __atomic_load_n(&ringCell, __ATOMIC_ACQUIRE);
}

Ring *newRing(thrLocalObject *c)
{
    Ring *r = (Ring *)getmem_null(sizeof(Ring));
    if (!r)
        return nullptr;
    r->index = -1;
    for (char *&b : r->buffer) {
        b = (char *)xar_alloc(RING_HINT, 1, RING_GROWTH);
        if (b)
            xar_resize(&b, 0);
    }
    if (!c->Set(r)) {
        releaseRing(r);
        return nullptr;
    }
    if (!thrThread_AddOnExit(releaseRing, r))
        foreignRing.ring = r;
    return r;
}

/* The thread's next ring buffer (a variable holding an xar), emptied. */
char **nextBuffer()
{
    thrLocalObject *c = cell();
    if (!c)
        return nullptr;
    Ring *r = (Ring *)c->Get();
    if (__builtin_expect(!r, 0) && !(r = newRing(c)))
        return nullptr;
    r->index = r->index >= VYR_RING_SIZE - 1 ? 0 : r->index + 1;
    char **b = &r->buffer[r->index];
    if (*b) {
        /* Emptied as the array's shrink does: the used bytes back to zero. */
        xar_header *h = xar_header_of(*b);
        memset(*b, 0, (size_t)h->count);
        h->count = 0;
    }
    return b;
}

struct RingSink {
    qmoCharStream stream;
    char **buffer;
    int capacity; /* of *buffer, in bytes */
    int limit;    /* the largest byte array */
};

/* Appends n bytes; the array's own append only when it must grow. Bytes
** past the count stay zero, as the array requires. */
bool ringAppend(RingSink *sink, const char *data, int n)
{
    char *x = *sink->buffer;
    int have = x ? xar_header_of(x)->count : 0;
    if (x && have + n <= sink->capacity) {
        memcpy(x + have, data, (size_t)n);
        xar_header_of(x)->count = have + n;
        return true;
    }
    if (!xar_alloc_or_append(sink->buffer, n, 1, RING_GROWTH, data))
        return false;
    sink->capacity = xar_reserved_size(sink->buffer);
    return true;
}

int sinkWrite(qmoCharStream *s, const char *data, int count)
{
    RingSink *sink = (RingSink *)s;
    char *x = *sink->buffer;
    int have = x ? xar_header_of(x)->count : 0;
    /* A piece that would pass the array limit is dropped; the engine is told
    ** all went out so the text so far stays whole. */
    if (count > 0 && have + (long)count <= sink->limit)
        ringAppend(sink, data, count);
    return count;
}

int sinkFinish(qmoCharStream *s)
{
    RingSink *sink = (RingSink *)s;
    char *x = *sink->buffer;
    int have = x ? xar_header_of(x)->count : 0;
    if (have < sink->limit && ringAppend(sink, "", 1))
        return 0;
    if (have > 0)
        (*sink->buffer)[have - 1] = 0;
    return 0;
}

int sinkNone(qmoCharStream *) { return 0; }
int sinkUnget(int, qmoCharStream *) { return 0; }

const qmoCharStreamOps kRingOps = {sinkWrite, sinkFinish, sinkUnget, sinkNone};

char strRetFixed[4 * STR_LEN + 1];
char *strRetBig = nullptr;
size_t strRetBigSize = 0;

int scanLine(FILE *stream, const char *format, va_list args)
{
    char line[LINE_SIZE];
    if (!stream || !qmo_fgets(line, sizeof line, stream))
        return -1;
    return vyr_vsscanf(line, format, args);
}

} // namespace

extern "C" {

char *vyr_vsprintf_stream(char *dst, int size, const char *format, va_list args)
{
    char **b = nextBuffer();
    if (!b)
        return nullptr;
    RingSink sink = {{nullptr, nullptr, nullptr, nullptr}, b, xar_reserved_size(b), xar_max_count_get(1)};
    if (qmo_printf_stream_low(&sink.stream, &kRingOps, format, args) < 0 || !*b)
        return nullptr;
    if (!dst)
        return *b;
    if (size > 0) {
        size_t n = strnlen(*b, (size_t)size - 1);
        memcpy(dst, *b, n);
        dst[n] = 0;
    } else if (size < 0) {
        strcpy(dst, *b);
    }
    return dst;
}

char *vyr_vsprintf(char *dst, const char *format, va_list args) { return vyr_vsprintf_stream(dst, -1, format, args); }

char *vyr_sprintf(char *dst, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    char *r = vyr_vsprintf_stream(dst, -1, format, ap);
    va_end(ap);
    return r;
}

int vyr_swprintf(wchar16 *dst, const char *format, ...)
{
    char16_t local[WIDE_FORMAT_UNITS];
    char16_t *block = nullptr;
    const char16_t *wide = local;
    int len = 0, inLen = (int)strlen(format);
    QmoErrorT e = qmoStrUtf8ToUtf16(local, WIDE_FORMAT_UNITS, &len, format, inLen);
    if (e == E_BUFFER_OVERFLOW) {
        e = qmoStrUtf8ToUtf16Alloc(&block, &len, format, inLen);
        wide = block;
    }
    int r = -1;
    if (e == E_OK) {
        va_list ap;
        va_start(ap, format);
        r = qmo_vswprintf(dst, (size_t)-1, wide, ap);
        va_end(ap);
    }
    if (block)
        qmoStrFree(block);
    return r;
}

int vyr_printf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    const char *text = vyr_vsprintf_stream(nullptr, -1, format, ap);
    va_end(ap);
    if (!text)
        return 0;
    size_t n = strlen(text);
    char *copy = (char *)getmem(n + 1);
    memcpy(copy, text, n + 1);
    trace_printf("%s", copy);
    rlsmem(copy);
    return (int)n;
}

int vyr_fputs(const char *s, FILE *stream)
{
    if (qmo_fputs(s, stream) < 0)
        return -1;
    return (int)strlen(s);
}

int vyr_vsscanf_count(const char *str, int *consumed, const char *format, va_list args)
{
    if (consumed)
        *consumed = 0;
    if (!str)
        return -1;
    char *text = (char *)str;
    qmoCharStream s = {nullptr, text, text, text + strlen(str)};
    size_t used = 0;
    int r = qmo_scanf_stream_low(&s, qmoCharStreamStringOps(), format, args, &used);
    if (consumed)
        *consumed = (int)used;
    return r;
}

int vyr_vsscanf(const char *str, const char *format, va_list args)
{
    return vyr_vsscanf_count(str, nullptr, format, args);
}

int vyr_sscanf(const char *str, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = vyr_vsscanf_count(str, nullptr, format, ap);
    va_end(ap);
    return r;
}

int vyr_wsscanf(const wchar16 *str, const char *format, ...)
{
    if (!str)
        return -1;
    /* Four bytes per character and a NUL hold any conversion. A buffer of
    ** the call's own keeps concurrent scans apart. */
    char local[1024];
    size_t need = (size_t)vyr_wstrlen(str) * 4 + 1;
    char *text = need <= sizeof local ? local : (char *)getmem_null(need);
    if (!text)
        return -1;
    int r = -1;
    if (vyr_wstr_to_str(text, str)) {
        va_list ap;
        va_start(ap, format);
        r = vyr_vsscanf_count(text, nullptr, format, ap);
        va_end(ap);
    }
    if (text != local)
        rlsmem(text);
    return r;
}

int vyr_scanf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = scanLine(qmoStdinGet(), format, ap);
    va_end(ap);
    return r;
}

int vyr_fscanf(FILE *stream, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = scanLine(stream, format, ap);
    va_end(ap);
    return r;
}

char *str_ret(const wchar16 *s)
{
    strRetFixed[0] = 0;
    if (!s)
        return strRetFixed;
    size_t n = (size_t)vyr_wstrlen(s);
    if (n <= STR_LEN) {
        if (!vyr_wstr_to_str(strRetFixed, s))
            strRetFixed[0] = 0;
        return strRetFixed;
    }
    err_fatal("str_ret", "string \"%ws\" is longer than STR_LEN", s);
    size_t need = n * 4 + 1;
    if (strRetBigSize < need) {
        char *grown = (char *)getmem_null(need);
        if (!grown) {
            vyr_wstr_to_str_n(s, strRetFixed, (int)sizeof strRetFixed);
            return strRetFixed;
        }
        if (strRetBig)
            rlsmem(strRetBig);
        strRetBig = grown;
        strRetBigSize = need;
    }
    if (!vyr_wstr_to_str(strRetBig, s))
        strRetBig[0] = 0;
    return strRetBig;
}

} // extern "C"
