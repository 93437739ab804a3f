/*
** Base64 and multipart stream buffers. See qmob64mpbuf.h.
*/
#include "basictk/baselib/srcstream/qmob64mpbuf.h"

#include <algorithm>
#include <cpuid.h>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "basictk/baselib/srcstream/qmobase64.h"
#include "basictk/rtlcore/qmomem.h"

/* ---- qmoBase64StreamBuf ---- */

qmoBase64StreamBuf::~qmoBase64StreamBuf() { Release(); }

void qmoBase64StreamBuf::Release()
{
    qmoFree(m_encoded);
    qmoFree(m_decoded);
    m_encoded = m_decoded = nullptr;
    m_encodedSize = m_decodedSize = 0;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
}

void qmoBase64StreamBuf::Attach(std::streambuf *underlying, int chunkSize)
{
    Release();
    int groups = chunkSize < 1 ? 1 : (chunkSize - 1) / 3 + 1;
    m_encoded = (char *)qmoAlloc((size_t)groups * 16 + 4);
    m_decoded = (char *)qmoAlloc((size_t)groups * 12);
    if (!m_encoded || !m_decoded) {
        Release();
        return;
    }
    m_under = underlying;
    m_encodedSize = 4 * groups;
    m_decodedSize = 3 * groups;
}

void qmoBase64StreamBuf::Detach()
{
    if (m_encoded || m_decoded) {
        m_under = nullptr;
        Release();
    }
}

qmoBase64StreamBuf::int_type qmoBase64StreamBuf::overflow(int_type c)
{
    if (!m_decoded)
        return traits_type::eof();
    if (pptr() > pbase()) {
        int n = qmoBase64Encode(pbase(), (int)(pptr() - pbase()), m_encoded);
        setp(nullptr, nullptr);
        if (!m_under || m_under->sputn(m_encoded, n) < n)
            return traits_type::eof();
    }
    setp(m_decoded, m_decoded + m_decodedSize);
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::eof();
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

qmoBase64StreamBuf::int_type qmoBase64StreamBuf::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!m_encoded || !m_under) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    std::streamsize have = m_under->sgetn(m_encoded, m_encodedSize);
    if (have <= 0) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    /* Drop what is not base64 and refill the room it leaves, until a pass
    ** drops nothing or the source is dry. */
    for (;;) {
        std::streamsize kept = 0;
        for (std::streamsize i = 0; i < have; i++)
            if (qmoBase64IsChar(m_encoded[i]))
                m_encoded[kept++] = m_encoded[i];
        std::streamsize removed = have - kept;
        have = kept;
        if (removed == 0)
            break;
        std::streamsize more = m_under->sgetn(m_encoded + have, removed);
        if (more <= 0)
            break;
        have += more;
    }
    m_encoded[have] = 0;
    int len = m_decodedSize;
    if (have == 0 || !qmoBase64Decode(m_encoded, m_decoded, &len)) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }
    len = std::min(len, m_decodedSize);
    setg(m_decoded, m_decoded, m_decoded + len);
    return len > 0 ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

std::streamsize qmoBase64StreamBuf::xsgetn(char *data, std::streamsize n)
{
    if (gptr() >= egptr())
        underflow();
    std::streamsize k = std::min<std::streamsize>(n, egptr() - gptr());
    if (k <= 0)
        return 0;
    memcpy(data, gptr(), (size_t)k);
    gbump((int)k);
    return k;
}

/* ---- qmoIMPStreamBuf ---- */

namespace {
enum : size_t { BLOCK = 65536 };

/* Delimiter search: positions where both the delimiter's first and last
** byte match, a vector at a time, then a compare of the middle. Part bytes rarely
** pass the two-byte filter, so the search costs about one pass over the
** bytes, where a general substring search costs several. */

/* From position i on, one at a time. */
const char *findRest(const char *p, size_t starts, size_t i, const char *d, size_t dl)
{
    for (; i < starts; i++)
        if (p[i] == d[0] && memcmp(p + i + 1, d + 1, dl - 1) == 0)
            return p + i;
    return nullptr;
}

/* The candidates of a mask of start positions from i. */
const char *checkMask(const char *p, size_t i, uint64_t m, const char *d, size_t dl)
{
    for (; m; m &= m - 1) {
        size_t at = i + (size_t)__builtin_ctzll(m);
        if (memcmp(p + at + 1, d + 1, dl - 2) == 0)
            return p + at;
    }
    return nullptr;
}

const char *findSse2(const char *p, size_t starts, const char *d, size_t dl)
{
    const __m128i first = _mm_set1_epi8(d[0]), last = _mm_set1_epi8(d[dl - 1]);
    const char *q = p + dl - 1;
    size_t i = 0;
    for (; i + 32 <= starts; i += 32) {
        __m128i e0 = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(p + i)), first),
                                   _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(q + i)), last));
        __m128i e1 = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(p + i + 16)), first),
                                   _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i *)(q + i + 16)), last));
        unsigned m = (unsigned)_mm_movemask_epi8(e0) | (unsigned)_mm_movemask_epi8(e1) << 16;
        if (m)
            if (const char *hit = checkMask(p, i, m, d, dl))
                return hit;
    }
    return findRest(p, starts, i, d, dl);
}

__attribute__((target("avx2"))) const char *findAvx2(const char *p, size_t starts, const char *d, size_t dl)
{
    const __m256i first = _mm256_set1_epi8(d[0]), last = _mm256_set1_epi8(d[dl - 1]);
    const char *q = p + dl - 1;
    size_t i = 0;
    for (; i + 32 <= starts; i += 32) {
        __m256i e = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(p + i)), first),
                                     _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(q + i)), last));
        if (unsigned m = (unsigned)_mm256_movemask_epi8(e))
            if (const char *hit = checkMask(p, i, m, d, dl))
                return hit;
    }
    return findRest(p, starts, i, d, dl);
}

/* 64 start positions a step, the last few through a masked load (masked-off
** bytes are never touched), so no scalar tail follows. */
__attribute__((target("avx512f,avx512bw"))) const char *findAvx512(const char *p, size_t starts, const char *d,
                                                                   size_t dl)
{
    const __m512i first = _mm512_set1_epi8(d[0]), last = _mm512_set1_epi8(d[dl - 1]);
    const char *q = p + dl - 1;
    size_t i = 0;
    for (; i + 64 <= starts; i += 64) {
        uint64_t m = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(p + i), first) &
                     _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(q + i), last);
        if (m)
            if (const char *hit = checkMask(p, i, m, d, dl))
                return hit;
    }
    if (i < starts) {
        __mmask64 in = (__mmask64)(~0ull >> (64 - (starts - i)));
        uint64_t m = _mm512_cmpeq_epi8_mask(_mm512_maskz_loadu_epi8(in, p + i), first) &
                     _mm512_cmpeq_epi8_mask(_mm512_maskz_loadu_epi8(in, q + i), last) & in;
        if (m)
            return checkMask(p, i, m, d, dl);
    }
    return nullptr;
}

/* Copying with the search: n bytes from p to dst, and the first delimiter
** lying wholly in [p, p + n). Each byte is loaded once, from the source, and
** stored by the same instruction stream: a search reading bytes that a
** string copy has just stored waits for those stores. */
const char *copyFindSse2(char *dst, const char *p, size_t n, const char *d, size_t dl)
{
    memcpy(dst, p, n);
    return n < dl ? nullptr : findSse2(p, n - dl + 1, d, dl);
}

__attribute__((target("avx2"))) const char *copyFindAvx2(char *dst, const char *p, size_t n, const char *d, size_t dl)
{
    const __m256i first = _mm256_set1_epi8(d[0]), last = _mm256_set1_epi8(d[dl - 1]);
    const size_t starts = n < dl ? 0 : n - dl + 1;
    const char *q = p + dl - 1;
    size_t i = 0;
    for (; i + 32 <= starts; i += 32) {
        __m256i a = _mm256_loadu_si256((const __m256i *)(p + i));
        _mm256_storeu_si256((__m256i *)(dst + i), a);
        __m256i e = _mm256_and_si256(_mm256_cmpeq_epi8(a, first),
                                     _mm256_cmpeq_epi8(_mm256_loadu_si256((const __m256i *)(q + i)), last));
        if (unsigned m = (unsigned)_mm256_movemask_epi8(e))
            if (const char *hit = checkMask(p, i, m, d, dl)) {
                memcpy(dst + i + 32, p + i + 32, n - i - 32);
                return hit;
            }
    }
    memcpy(dst + i, p + i, n - i);
    return findRest(p, starts, i, d, dl);
}

__attribute__((target("avx512f,avx512bw"))) const char *copyFindAvx512(char *dst, const char *p, size_t n,
                                                                       const char *d, size_t dl)
{
    const __m512i first = _mm512_set1_epi8(d[0]), last = _mm512_set1_epi8(d[dl - 1]);
    const size_t starts = n < dl ? 0 : n - dl + 1;
    const char *q = p + dl - 1;
    size_t i = 0;
    for (; i + 64 <= starts; i += 64) {
        __m512i a = _mm512_loadu_si512(p + i);
        _mm512_storeu_si512(dst + i, a);
        uint64_t m = _mm512_cmpeq_epi8_mask(a, first) & _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(q + i), last);
        if (m)
            if (const char *hit = checkMask(p, i, m, d, dl)) {
                memcpy(dst + i + 64, p + i + 64, n - i - 64);
                return hit;
            }
    }
    memcpy(dst + i, p + i, n - i);
    return i < starts ? findAvx512(p + i, starts - i, d, dl) : nullptr;
}

/* Asked of the processor directly: the compiler's feature query brings a
** load-time initialiser of its own. 2 for AVX-512 with byte operations, 1
** for AVX2, 0 for neither (or registers the system does not save). */
int vectorLevel()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE))
        return 0;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6 || !__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return 0;
    if ((lo & 0xe6) == 0xe6 && (b & bit_AVX512F) && (b & bit_AVX512BW))
        return 2;
    return (b & bit_AVX2) ? 1 : 0;
}

/* The first delimiter (dl >= 3 bytes) in [p, p + n). */
const char *findDelimiter(const char *p, size_t n, const char *d, size_t dl)
{
    using Find = const char *(*)(const char *, size_t, const char *, size_t);
    static const Find levels[] = {findSse2, findAvx2, findAvx512};
    static const Find find = levels[vectorLevel()];
    return n < dl ? nullptr : find(p, n - dl + 1, d, dl);
}

const char *copyFindDelimiter(char *dst, const char *p, size_t n, const char *d, size_t dl)
{
    using CopyFind = const char *(*)(char *, const char *, size_t, const char *, size_t);
    static const CopyFind levels[] = {copyFindSse2, copyFindAvx2, copyFindAvx512};
    static const CopyFind copyFind = levels[vectorLevel()];
    return copyFind(dst, p, n, d, dl);
}

/* A source's get area, used in place (the members are the source's own,
** reached through the base class). */
struct SourceArea : std::streambuf {
    static size_t Get(std::streambuf *b, const char **at)
    {
        char *next = (b->*&SourceArea::gptr)(), *end = (b->*&SourceArea::egptr)();
        *at = next;
        return next && end > next ? (size_t)(end - next) : 0;
    }
    static void Take(std::streambuf *b, size_t n) { (b->*&SourceArea::gbump)((int)n); }
};
} // namespace

qmoIMPStreamBuf::~qmoIMPStreamBuf() { qmoFree(m_buffer); }

void qmoIMPStreamBuf::Init(std::streambuf *source, const char *boundary)
{
    qmoFree(m_buffer);
    m_source = source;
    m_boundary = boundary ? boundary : "";
    m_boundaryLength = strlen(m_boundary.c_str());
    m_delimiter = "\n--";
    m_delimiter += m_boundary;
    m_atBoundary = false;
    m_atStart = true;
    m_sourceDone = false;
    m_capacity = std::max<size_t>(BLOCK, 4 * (m_boundaryLength + 8));
    m_buffer = (char *)qmoAlloc(m_capacity);
    m_pos = m_end = 0;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
}

void qmoIMPStreamBuf::Fill(size_t need)
{
    if (m_end - m_pos >= need || m_sourceDone || !m_source)
        return;
    memmove(m_buffer, m_buffer + m_pos, m_end - m_pos);
    m_end -= m_pos;
    m_pos = 0;
    while (m_end < m_capacity) {
        std::streamsize n = m_source->sgetn(m_buffer + m_end, (std::streamsize)(m_capacity - m_end));
        if (n <= 0) {
            m_sourceDone = true;
            break;
        }
        m_end += (size_t)n;
    }
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::AtDelimiter(size_t after)
{
    m_pos = after;
    m_atBoundary = true;
    setg(nullptr, nullptr, nullptr);
    return traits_type::eof();
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::Present(size_t end)
{
    setg(m_buffer + m_pos, m_buffer + m_pos, m_buffer + end);
    m_pos = end;
    return traits_type::to_int_type(*gptr());
}

qmoIMPStreamBuf::int_type qmoIMPStreamBuf::underflow()
{
    if (m_atBoundary)
        return traits_type::eof();
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (!m_buffer)
        return traits_type::eof();

    /* A delimiter with its line end and the two bytes NextPart looks at. */
    const size_t bl = m_boundaryLength;
    Fill(bl + 7);
    const char *b = m_boundary.c_str();
    if (m_atStart) {
        m_atStart = false;
        if (m_end - m_pos >= bl + 2 && m_buffer[m_pos] == '-' && m_buffer[m_pos + 1] == '-' &&
            memcmp(m_buffer + m_pos + 2, b, bl) == 0)
            return AtDelimiter(m_pos + bl + 2);
    }
    if (m_pos == m_end) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
    }

    /* Every delimiter after the start is "\n--" boundary, searched whole:
    ** part bytes often hold line ends, and a call per line costs more than
    ** the search skips. */
    const char *hit = findDelimiter(m_buffer + m_pos, m_end - m_pos, m_delimiter.c_str(), bl + 3);
    if (!hit) {
        /* Hold back what may begin a delimiter the next block ends (with the
        ** carriage return before it). */
        size_t keep = m_sourceDone ? 0 : bl + 4;
        return Present(m_end - m_pos > keep ? m_end - keep : m_end);
    }
    size_t n = (size_t)(hit - m_buffer);
    size_t start = n > m_pos && m_buffer[n - 1] == '\r' ? n - 1 : n;
    return start > m_pos ? Present(start) : AtDelimiter(n + 3 + bl);
}

size_t qmoIMPStreamBuf::ReadDirect(char *data, size_t room)
{
    const size_t bl = m_boundaryLength;
    const size_t look = bl + 4; /* CR LF "--" boundary */
    const size_t dl = bl + 3;   /* the delimiter searched */
    auto readSource = [this](char *to, size_t want) {
        size_t got = 0;
        while (got < want && !m_sourceDone) {
            std::streamsize n = m_source ? m_source->sgetn(to + got, (std::streamsize)(want - got)) : 0;
            if (n <= 0)
                m_sourceDone = true;
            else
                got += (size_t)n;
        }
        return got;
    };
    /* The held bytes, then the source's straight into the caller's memory
    ** (never more than the buffer can take back), searched as they are
    ** copied out of the source's own buffer. */
    const char *d = m_delimiter.c_str();
    size_t total = m_end - m_pos;
    memcpy(data, m_buffer + m_pos, total);
    m_pos = m_end = 0;
    const size_t want = std::min(room, m_capacity - look);
    size_t scanned = 0; /* no delimiter starts before this */
    size_t at = SIZE_MAX;
    bool found = false;
    while (total < want && !found) {
        const char *src = nullptr;
        size_t avail = m_source ? SourceArea::Get(m_source, &src) : 0;
        if (!avail) {
            if (m_sourceDone || !m_source || traits_type::eq_int_type(m_source->sgetc(), traits_type::eof())) {
                m_sourceDone = true;
                break;
            }
            if (!(avail = SourceArea::Get(m_source, &src))) {
                /* A source without a get area: plain reads. */
                total += readSource(data + total, want - total);
                if (const char *hit = findDelimiter(data + scanned, total - scanned, d, dl)) {
                    at = (size_t)(hit - data);
                    found = true;
                } else if (total >= dl) {
                    scanned = std::max(scanned, total - dl + 1);
                }
                break;
            }
        }
        size_t k = std::min(avail, want - total), piece = total;
        const char *inner = copyFindDelimiter(data + piece, src, k, d, dl);
        SourceArea::Take(m_source, k);
        total += k;
        /* Starts before this piece that reach into it, then its own. */
        size_t reach = std::min(total, piece + dl - 1);
        if (const char *hit = reach > scanned ? findDelimiter(data + scanned, reach - scanned, d, dl) : nullptr) {
            at = (size_t)(hit - data);
            found = true;
        } else if (inner) {
            at = piece + (size_t)(inner - src);
            found = true;
        } else if (total >= dl) {
            scanned = std::max(scanned, total - dl + 1);
        }
    }

    if (!found) {
        /* One that data's end cuts starts with a line end among the bytes
        ** not yet ruled out, or right after a carriage return ending data;
        ** without either, the next read needs nothing of this one. */
        size_t tail = total - scanned;
        if (!memchr(data + scanned, '\n', tail) && (total == 0 || data[total - 1] != '\r'))
            return total;
        /* Otherwise a look-ahead into the buffer shows the delimiter. */
        size_t extra = readSource(m_buffer, look);
        m_end = extra;
        char seam[1024];
        if (tail + extra > sizeof seam) /* a long boundary: the buffered path searches */
            return total - ReturnTail(data, total, scanned);
        memcpy(seam, data + scanned, tail);
        memcpy(seam + tail, m_buffer, extra);
        const char *cut = findDelimiter(seam, tail + extra, d, dl);
        if (cut && (size_t)(cut - seam) <= tail)
            at = scanned + (size_t)(cut - seam);
    }
    if (at > total)
        return total;
    size_t start = at > 0 && data[at - 1] == '\r' ? at - 1 : at;
    return total - ReturnTail(data, total, start);
}

size_t qmoIMPStreamBuf::ReturnTail(const char *data, size_t total, size_t from)
{
    /* data[from, total) goes back in front of what the buffer holds. */
    size_t n = total - from;
    memmove(m_buffer + n, m_buffer + m_pos, m_end - m_pos);
    memcpy(m_buffer, data + from, n);
    m_end = m_end - m_pos + n;
    m_pos = 0;
    return n;
}

std::streamsize qmoIMPStreamBuf::xsgetn(char *data, std::streamsize n)
{
    /* Below this a direct read saves less than its extra copies cost. */
    const size_t minDirect = 512;
    char small[2 * minDirect];
    std::streamsize got = 0;
    while (got < n) {
        std::streamsize have = egptr() - gptr();
        if (have > 0) {
            std::streamsize k = std::min(have, n - got);
            memcpy(data + got, gptr(), (size_t)k);
            gbump((int)k);
            got += k;
            continue;
        }
        size_t room = (size_t)(n - got);
        size_t look = m_boundaryLength + 4;
        if (m_buffer && !m_atBoundary && !m_atStart && m_end - m_pos <= look) {
            size_t k = 0;
            if (room >= look + minDirect) {
                k = ReadDirect(data + got, room);
            } else if (look + minDirect <= sizeof small) {
                /* A short rest through a small window: filling the whole
                ** buffer here would send the next large reads through it. */
                k = ReadDirect(small, sizeof small);
                size_t give = std::min(k, room);
                memcpy(data + got, small, give);
                if (k > give)
                    ReturnTail(small, k, give);
                k = give;
            }
            got += (std::streamsize)k;
            if (k > 0)
                continue;
        }
        /* Delimiters, the start and small reads take the buffered path. */
        if (traits_type::eq_int_type(underflow(), traits_type::eof()))
            break;
    }
    return got;
}

bool qmoIMPStreamBuf::NextPart()
{
    if (!m_atBoundary || !m_buffer)
        return false;
    Fill(2);
    const char *p = m_buffer + m_pos;
    size_t left = m_end - m_pos;
    if (left >= 2 && p[0] == '\r' && p[1] == '\n')
        m_pos += 2;
    else if (left >= 1 && p[0] == '\n')
        m_pos += 1;
    else
        return false;
    m_atBoundary = false;
    return true;
}
