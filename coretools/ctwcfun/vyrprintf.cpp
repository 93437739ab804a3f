#include "coretools/ctwcfun/vyrprintf.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "basictk/rtlcore/srcwrappers/qmowprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_streams.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"

namespace {

enum { RING_HINT = 300, RING_GROWTH = 0x81, LINE_SIZE = 512, WIDE_FORMAT_UNITS = 512 };

struct Ring {
    char *buffer[VYR_RING_SIZE];
    int index;
};

thrLocalObject *ringCell = nullptr;
thrLocalObject *legacyCell = nullptr;
void releaseLegacyRing(void *data);

/* The calling thread's ring once its cell has given it: formatting skips the
** cell lookup. Cleared where the ring is released, which is on its own
** thread (its on-exit list or its thread-local objects' end). */
thread_local Ring *threadRing = nullptr;

void releaseRing(void *data)
{
    Ring *r = (Ring *)data;
    if (threadRing == r)
        threadRing = nullptr;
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
    void *legacy = nullptr;
    ~ForeignThreadRing()
    {
        if (ring)
            releaseRing(ring);
        if (legacy)
            releaseLegacyRing(legacy);
    }
};
thread_local ForeignThreadRing foreignRing;

/* The guard lock is inert while threading is off, and threads the library
** did not start may race here all the same: the cell is published once. */
thrLocalObject *cell(thrLocalObject **slot = &ringCell)
{
    thrLocalObject *c = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (__builtin_expect(c != nullptr, 1))
        return c;
    return lazy_local_object(slot);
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

/* Emptied as the array's shrink does: the used bytes back to zero. */
void emptyBytes(char *b)
{
    if (!b)
        return;
    xar_header *h = xar_header_of(b);
    memset(b, 0, (size_t)h->count);
    h->count = 0;
}

/* The thread's ring from its cell, made on the thread's first call. */
__attribute__((noinline)) Ring *threadRingSlow()
{
    thrLocalObject *c = cell();
    if (!c)
        return nullptr;
    Ring *r = (Ring *)c->Get();
    if (!r && !(r = newRing(c)))
        return nullptr;
    threadRing = r;
    return r;
}

/* The thread's next ring buffer (a variable holding an xar), emptied. */
char **nextBuffer()
{
    Ring *r = threadRing;
    if (__builtin_expect(!r, 0) && !(r = threadRingSlow()))
        return nullptr;
    r->index = r->index >= VYR_RING_SIZE - 1 ? 0 : r->index + 1;
    char **b = &r->buffer[r->index];
    emptyBytes(*b);
    return b;
}

/* The finished text into dst (see vyr_vsprintf_stream), or the text itself. */
char *deliver(char *dst, int size, char *text)
{
    if (!dst)
        return text;
    if (size > 0) {
        size_t n = strnlen(text, (size_t)size - 1);
        memcpy(dst, text, n);
        dst[n] = 0;
    } else if (size < 0) {
        strcpy(dst, text);
    }
    return dst;
}
/* Legacy mode: the core's own engine, one conversion at a time through the
** toolkit's bounded engine. Each thread has a ring of nine records like the
** Unicode ring; the conversion and work buffers of a record grow on demand. */
enum { LEGACY_START = 500, PATH_MAX_BYTES = 259 };

struct LegacyRecord {
    char *result; /* xar of bytes */
    char *conv;   /* a wide argument converted */
    int convSize;
    char *work; /* the text of one conversion */
    int workSize;
};

struct LegacyRing {
    LegacyRecord record[VYR_RING_SIZE];
    int index;
};

void releaseLegacyRing(void *data)
{
    LegacyRing *r = (LegacyRing *)data;
    for (LegacyRecord &rec : r->record) {
        xar_free(&rec.result);
        rlsmem(rec.conv);
        rlsmem(rec.work);
    }
    rlsmem(r);
    thrLocalObject *c = __atomic_load_n(&legacyCell, __ATOMIC_ACQUIRE);
    if (c && c->Get() == data)
        c->Set(nullptr);
}

LegacyRing *newLegacyRing(thrLocalObject *c)
{
    LegacyRing *r = (LegacyRing *)getmem_null(sizeof(LegacyRing));
    if (!r)
        return nullptr;
    memset(r, 0, sizeof *r);
    r->index = -1;
    bool ok = true;
    for (LegacyRecord &rec : r->record) {
        rec.result = (char *)xar_alloc(RING_HINT, 1, RING_GROWTH);
        if (rec.result)
            xar_resize(&rec.result, 0);
        rec.conv = (char *)getmem_null(LEGACY_START);
        rec.work = (char *)getmem_null(LEGACY_START);
        rec.convSize = rec.workSize = LEGACY_START;
        ok = ok && rec.conv && rec.work;
    }
    if (!ok || !c->Set(r)) {
        releaseLegacyRing(r);
        return nullptr;
    }
    if (!thrThread_AddOnExit(releaseLegacyRing, r))
        foreignRing.legacy = r;
    return r;
}

LegacyRecord *nextLegacyRecord()
{
    thrLocalObject *c = cell(&legacyCell);
    if (!c)
        return nullptr;
    LegacyRing *r = (LegacyRing *)c->Get();
    if (__builtin_expect(!r, 0) && !(r = newLegacyRing(c)))
        return nullptr;
    r->index = r->index >= VYR_RING_SIZE - 1 ? 0 : r->index + 1;
    LegacyRecord *rec = &r->record[r->index];
    emptyBytes(rec->result);
    return rec;
}

/* Makes *buffer hold at least need bytes. */
bool ensure(char **buffer, int *size, size_t need)
{
    if (need <= (size_t)*size)
        return true;
    if (need > (size_t)INT_MAX)
        return false;
    char *grown = (char *)getmem_null(need);
    if (!grown)
        return false;
    rlsmem(*buffer);
    *buffer = grown;
    *size = (int)need;
    return true;
}

struct LegacyCallbacks {
    char *(*wideToNarrow)(char *dst, const wchar16 *src);
    void (*cutPrecision)(const std::string &spec, char *text);
    void (*nativePath)(char out[512], const char *path);
    int (*charLength)(int byte);
};

enum Kind { K_INT = 1, K_DOUBLE = 2, K_STRING = 3, K_WIDE = 4, K_PATH_D = 6, K_PATH_F = 7, K_INT64 = 8, K_POINTER = 9 };

struct SpecRow {
    const char *letters;
    const char *replacement;
    int kind;
};

/* Searched in order; the first row whose letters match (ignoring case) wins. */
const SpecRow kSpecTable[] = {
    {"I64d", nullptr, K_INT64}, {"I64i", nullptr, K_INT64}, {"I64o", nullptr, K_INT64}, {"I64u", nullptr, K_INT64},
    {"I64x", nullptr, K_INT64}, {"ld", nullptr, K_INT},     {"li", nullptr, K_INT},     {"lo", nullptr, K_INT},
    {"lu", nullptr, K_INT},     {"lx", nullptr, K_INT},     {"lld", "I64d", K_INT64},   {"lli", "I64i", K_INT64},
    {"llo", "I64o", K_INT64},   {"llu", "I64u", K_INT64},   {"llx", "I64x", K_INT64},   {"hd", nullptr, K_INT},
    {"hi", nullptr, K_INT},     {"ho", nullptr, K_INT},     {"hu", nullptr, K_INT},     {"hx", nullptr, K_INT},
    {"pd", "s", K_PATH_D},      {"pf", "s", K_PATH_F},      {"d", nullptr, K_INT},      {"f", nullptr, K_DOUBLE},
    {"lf", nullptr, K_DOUBLE},  {"s", nullptr, K_STRING},   {"ws", "s", K_WIDE},        {"S", "s", K_WIDE},
    {"e", nullptr, K_DOUBLE},   {"le", nullptr, K_DOUBLE},  {"g", nullptr, K_DOUBLE},   {"lg", nullptr, K_DOUBLE},
    {"c", nullptr, K_INT},      {"i", nullptr, K_INT},      {"o", nullptr, K_INT},      {"u", nullptr, K_INT},
    {"x", nullptr, K_INT},      {"p", nullptr, K_POINTER},
};

/* The specification text of the conversion at *pos (just past the '%'), its
** kind (-1 when no row matches) and the count of '*'; *pos moves past it. */
int vyr_format_parse_spec(const char **pos, std::string &spec, int &stars)
{
    const char *p = *pos;
    spec.assign(1, '%');
    stars = 0;
    for (; *p && !isalpha((unsigned char)*p); ++p) {
        spec += *p;
        stars += *p == '*';
    }
    *pos = p;
    if (*p == 'S') {
        spec += 's';
        *pos = p + 1;
        return K_WIDE;
    }
    for (const SpecRow &row : kSpecTable) {
        size_t n = strlen(row.letters);
        if (strncasecmp(p, row.letters, n) != 0)
            continue;
        /* A long is 32 bits in the stored formats; the bounded engine's 'l'
        ** is the platform's 64-bit long, so a 32-bit value goes without it. */
        if (row.kind == K_INT && (p[0] == 'l' || p[0] == 'L'))
            spec.append(p + 1, n - 1);
        else if (row.replacement)
            spec += row.replacement;
        else
            spec.append(p, n);
        *pos = p + n;
        return row.kind;
    }
    return -1;
}

/* Cuts text so that no character passes the specification's precision; the
** first character stays whole even when it alone passes it. */
void vyr_format_cut_precision(const std::string &spec, char *text)
{
    size_t at = 0;
    while ((at = spec.find('%', at)) != std::string::npos && spec[at + 1] == '%')
        at += 2;
    if (at == std::string::npos)
        return;
    size_t end = spec.find('s', at);
    size_t dot = spec.find('.', at);
    if (dot == std::string::npos || (end != std::string::npos && dot > end))
        return;
    long precision = strtol(spec.c_str() + dot + 1, nullptr, 10);
    size_t length = strlen(text);
    if (precision < 0 || (size_t)precision >= length)
        return;
    size_t i = 0;
    while (i < length) {
        size_t n = (size_t)vyr_mb_char_len((unsigned char)text[i]);
        if (n < 1)
            n = 1;
        if (i + n > (size_t)precision) {
            if (i == 0)
                i = n < length ? n : length;
            break;
        }
        i += n;
    }
    text[i] = 0;
}

/* The width of a specification: one leading flag skipped; left tells '-'. */
int specWidth(const std::string &spec, bool &left)
{
    const char *p = spec.c_str() + 1;
    left = *p == '-';
    if (*p && !isdigit((unsigned char)*p))
        ++p;
    return atoi(p);
}

/* A three-digit exponent led by 0 loses the 0; the field keeps its width. */
void normaliseExponent(const std::string &spec, char *work)
{
    char *e = strchr(work, 'e');
    if (!e)
        e = strchr(work, 'E');
    if (!e || !(e[1] == '+' || e[1] == '-') || e[2] != '0' || !isdigit((unsigned char)e[3]) ||
        !isdigit((unsigned char)e[4]) || isdigit((unsigned char)e[5]))
        return;
    memmove(e + 2, e + 3, strlen(e + 3) + 1);
    bool left;
    size_t width = (size_t)specWidth(spec, left), length = strlen(work);
    if (length >= width)
        return;
    if (left) {
        work[length] = ' ';
        work[length + 1] = 0;
    } else {
        memmove(work + 1, work, length + 1);
        work[0] = ' ';
    }
}

/* One conversion into rec->work; false when memory ran out. */
template <typename T> bool convert(LegacyRecord *rec, const std::string &spec, T value)
{
    int need = qmo_snprintf(nullptr, 0, spec.c_str(), value);
    /* Room for one blank the exponent step may add back. */
    if (need < 0 || !ensure(&rec->work, &rec->workSize, (size_t)need + 2))
        return false;
    qmo_snprintf(rec->work, (size_t)rec->workSize, spec.c_str(), value);
    return true;
}

bool legacyAppend(char **result, const char *data, size_t n)
{
    int have = *result ? xar_header_of(*result)->count : 0;
    if (n > (size_t)(xar_max_count_get(1) - have))
        return false;
    return n == 0 || xar_alloc_or_append(result, (int)n, 1, RING_GROWTH, data);
}

const LegacyCallbacks kLegacyCallbacks = {vyr_wstr_to_str, vyr_format_cut_precision, qmoPrintfNativePath,
                                          vyr_mb_char_len};

char *vyr_format_engine(char *dst, int size, const char *format, const LegacyCallbacks *cb, va_list args)
{
    LegacyRecord *rec = nextLegacyRecord();
    if (!rec)
        return nullptr;
    char **result = &rec->result;
    std::string spec;
    for (const char *p = format; *p;) {
        if (*p != '%' || p[1] == '%') {
            size_t n = 1;
            if (*p != '%') {
                int len = cb->charLength((unsigned char)*p);
                n = strnlen(p, len > 1 ? (size_t)len : 1);
                /* A high byte of single-byte text (Latin-1 read by the EUC
                ** length rule) must not take the next conversion's '%'. */
                if (const char *pct = (const char *)memchr(p + 1, '%', n - 1))
                    n = (size_t)(pct - p);
            }
            if (!legacyAppend(result, p, n))
                break;
            p += *p == '%' ? 2 : n;
            continue;
        }
        ++p;
        int stars = 0;
        int kind = vyr_format_parse_spec(&p, spec, stars);
        if (kind < 0) {
            qmoAbort("Invalid printf specifier!", "vyrprintf", 723);
            return nullptr;
        }
        for (; stars > 0; --stars) {
            size_t star = spec.find('*');
            spec.replace(star, 1, std::to_string(va_arg(args, int)));
        }
        bool ok = true;
        switch (kind) {
        case K_INT: ok = convert(rec, spec, va_arg(args, int)); break;
        case K_DOUBLE: {
            double v = va_arg(args, double);
            if (v > -1e-30 && v < 1e-30)
                v = 0.0;
            ok = convert(rec, spec, v);
            if (ok && spec.find_first_of("eEg") != std::string::npos)
                normaliseExponent(spec, rec->work);
            break;
        }
        case K_STRING: {
            const char *s = va_arg(args, const char *);
            ok = convert(rec, spec, s ? s : "(null)");
            break;
        }
        case K_WIDE: {
            const wchar16 *w = va_arg(args, const wchar16 *);
            if (!w) {
                ok = convert(rec, spec, "(null)");
                break;
            }
            size_t need = 4 * (size_t)vyr_wstrlen(w) + 1;
            ok = ensure(&rec->conv, &rec->convSize, need);
            if (ok) {
                cb->wideToNarrow(rec->conv, w);
                cb->cutPrecision(spec, rec->conv);
                ok = convert(rec, spec, (const char *)rec->conv);
            }
            break;
        }
        case K_PATH_D:
        case K_PATH_F: {
            char path[512];
            const char *s = va_arg(args, const char *);
            char cut[PATH_MAX_BYTES + 1] = "";
            if (s)
                strncat(cut, s, PATH_MAX_BYTES);
            cb->nativePath(path, cut);
            ok = convert(rec, spec, (const char *)path);
            break;
        }
        case K_INT64: ok = convert(rec, spec, va_arg(args, long long)); break;
        case K_POINTER: ok = convert(rec, spec, va_arg(args, void *)); break;
        }
        if (!ok || !legacyAppend(result, rec->work, strlen(rec->work)))
            break;
    }
    int have = *result ? xar_header_of(*result)->count : 0;
    if (have >= xar_max_count_get(1) || !legacyAppend(result, "", 1)) {
        if (have == 0)
            return nullptr;
        (*result)[have - 1] = 0;
    }
    return deliver(dst, size, *result);
}

/* The ring buffer being written: the text so far is at data and its length
** in count; the array's own count is brought up to date when the array must
** grow and at the end. Bytes past the count stay zero, as the array
** requires. */
struct RingSink {
    qmoCharStream stream;
    char **buffer;
    char *data;
    int count;
    int room; /* bytes that fit at data + count without growing or passing the array limit */
};

/* xar_max_count_get(1), the largest byte array. */
constexpr int arrayLimit() { return XAR_PLAN_BYTES; }

void sinkAttach(RingSink *sink)
{
    sink->data = *sink->buffer;
    if (!sink->data) {
        sink->count = sink->room = 0;
        return;
    }
    int capacity = xar_reserved_size(sink->buffer), limit = arrayLimit();
    sink->count = xar_header_of(sink->data)->count;
    sink->room = (capacity < limit ? capacity : limit) - sink->count;
}

/* Appends through the array, which grows; false when it cannot. */
__attribute__((noinline)) bool sinkGrow(RingSink *sink, const char *data, int n)
{
    if (sink->data)
        xar_header_of(sink->data)->count = sink->count;
    bool ok = xar_alloc_or_append(sink->buffer, n, 1, RING_GROWTH, data) != nullptr;
    sinkAttach(sink);
    return ok;
}

/* Most pieces are a few bytes: two overlapping moves within the piece cost
** less than a call. */
inline void copyBytes(char *to, const char *from, int n)
{
    if (n >= 8 && n <= 16) {
        uint64_t a, b;
        memcpy(&a, from, 8);
        memcpy(&b, from + n - 8, 8);
        memcpy(to, &a, 8);
        memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
        uint32_t a, b;
        memcpy(&a, from, 4);
        memcpy(&b, from + n - 4, 4);
        memcpy(to, &a, 4);
        memcpy(to + n - 4, &b, 4);
    } else if (n < 4) {
        for (int i = 0; i < n; i++)
            to[i] = from[i];
    } else {
        memcpy(to, from, (size_t)n);
    }
}

int sinkWrite(qmoCharStream *s, const char *data, int count)
{
    RingSink *sink = (RingSink *)s;
    if (__builtin_expect(count > 0 && count <= sink->room, 1)) {
        copyBytes(sink->data + sink->count, data, count);
        sink->count += count;
        sink->room -= count;
    } else if (count > 0 && sink->count + (long)count <= arrayLimit()) {
        /* A piece that would pass the array limit is dropped; the engine is
        ** told all went out so the text so far stays whole. */
        sinkGrow(sink, data, count);
    }
    return count;
}

int sinkFinish(qmoCharStream *s)
{
    RingSink *sink = (RingSink *)s;
    if (sink->room > 0) {
        sink->data[sink->count++] = 0;
        xar_header_of(sink->data)->count = sink->count;
        return 0;
    }
    if (sink->count < arrayLimit() && sinkGrow(sink, "", 1))
        return 0;
    if (sink->count > 0) {
        sink->data[sink->count - 1] = 0;
        xar_header_of(sink->data)->count = sink->count;
    }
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
try {
    if (!qmoUnicodeIsEnabled())
        return vyr_format_engine(dst, size, format, &kLegacyCallbacks, args);
    char **b = nextBuffer();
    if (!b)
        return nullptr;
    RingSink sink = {{nullptr, nullptr, nullptr, nullptr}, b, nullptr, 0, 0};
    sinkAttach(&sink);
    if (qmo_printf_stream_low(&sink.stream, &kRingOps, format, args) < 0 || !*b)
        return nullptr;
    return deliver(dst, size, *b);
}
QMO_C_CATCH(qmoCrtConv)

char *vyr_vsprintf(char *dst, const char *format, va_list args)
try {
    return vyr_vsprintf_stream(dst, -1, format, args);
}
QMO_C_CATCH(qmoCrtConv)

char *vyr_sprintf(char *dst, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    char *r = vyr_vsprintf_stream(dst, -1, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_swprintf(wchar16 *dst, const char *format, ...)
try {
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
QMO_C_CATCH(qmoCrtConv)

int vyr_printf(const char *format, ...)
try {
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
QMO_C_CATCH(qmoCrtConv)

int vyr_fputs(const char *s, FILE *stream)
try {
    if (qmo_fputs(s, stream) < 0)
        return -1;
    return (int)strlen(s);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_vsscanf_count(const char *str, int *consumed, const char *format, va_list args)
try {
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
QMO_C_CATCH(qmoCrtConv)

int vyr_vsscanf(const char *str, const char *format, va_list args)
try {
    return vyr_vsscanf_count(str, nullptr, format, args);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_sscanf(const char *str, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = vyr_vsscanf_count(str, nullptr, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_wsscanf(const wchar16 *str, const char *format, ...)
try {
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
QMO_C_CATCH(qmoCrtConv)

int vyr_scanf(const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = scanLine(qmoStdinGet(), format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int vyr_fscanf(FILE *stream, const char *format, ...)
try {
    va_list ap;
    va_start(ap, format);
    int r = scanLine(stream, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

char *str_ret(const wchar16 *s)
try {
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
QMO_C_CATCH(qmoCrtConv)

} // extern "C"
