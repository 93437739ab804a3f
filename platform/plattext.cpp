/*
** Runtime streams with Windows semantics: opens with Windows modes, text
** mode, wide stream text. See plattext.h for the rules and invariants.
*/
#include "platform/plattext.h"

#include "platform/platcrt_files.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/platown.h"
#include "platform/platutf.h"

namespace {

/* ---- registry of text streams and pipes ---- */

struct StreamState {
    bool text;
    bool pipe;
    char16_t carryOut; /* high surrogate written, waiting for its low half */
    char16_t carryIn;  /* low surrogate read, not yet handed out */
};

struct Registry {
    std::mutex lock;
    std::unordered_map<FILE *, StreamState> streams;
    std::atomic<size_t> count{0}; /* lets binary-only processes skip the lock */
};

Registry &registry()
{
    static Registry *r = new Registry; /* never destroyed: streams may close during exit */
    return *r;
}

/* Records what an open produced; false (errno ENOMEM) when it cannot. */
bool recordStream(FILE *f, bool text, bool pipe)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (!text && !pipe) {
        r.streams.erase(f); /* a stale entry of a stream closed elsewhere */
    } else {
        try {
            StreamState st{text, pipe, 0, 0};
            auto ins = r.streams.insert(std::make_pair(f, st));
            if (!ins.second)
                ins.first->second = st;
        } catch (const std::bad_alloc &) {
            errno = ENOMEM;
            return false;
        }
    }
    r.count.store(r.streams.size(), std::memory_order_relaxed);
    return true;
}

/* Removes the entry; returns what it was. */
StreamState forgetStream(FILE *f)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    StreamState old{false, false, 0, 0};
    auto it = r.streams.find(f);
    if (it != r.streams.end()) {
        old = it->second;
        r.streams.erase(it);
    }
    r.count.store(r.streams.size(), std::memory_order_relaxed);
    return old;
}

bool isText(FILE *f)
{
    Registry &r = registry();
    if (r.count.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.streams.find(f);
    return it != r.streams.end() && it->second.text;
}

/* Reads or replaces one carry unit of a text stream. */
enum Carry { CARRY_IN, CARRY_OUT };
char16_t takeCarry(FILE *f, Carry which)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.streams.find(f);
    if (it == r.streams.end())
        return 0;
    char16_t &slot = which == CARRY_IN ? it->second.carryIn : it->second.carryOut;
    char16_t v = slot;
    slot = 0;
    return v;
}

void putCarry(FILE *f, Carry which, char16_t v)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.streams.find(f);
    if (it != r.streams.end())
        (which == CARRY_IN ? it->second.carryIn : it->second.carryOut) = v;
}

void dropCarries(FILE *f)
{
    Registry &r = registry();
    if (r.count.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.streams.find(f);
    if (it != r.streams.end())
        it->second.carryIn = it->second.carryOut = 0;
}

/* Holds the stream's own lock for one operation, so the bytes of one
** translated call stay together. */
struct StreamLock {
    FILE *f;
    explicit StreamLock(FILE *s) : f(s) { flockfile(f); }
    ~StreamLock() { funlockfile(f); }
};

/* ---- mode strings ---- */

struct Mode {
    char posix[8];
    bool text;
};

bool parseMode(const char *mode, Mode *out)
{
    if (!mode)
        return false;
    const char *p = mode;
    char access = *p++;
    if (access != 'r' && access != 'w' && access != 'a')
        return false;
    bool plus = false, text = false, binary = false, excl = false, noinherit = false;
    bool commit = false, access_hint = false, temporary = false;
    for (; *p; p++) {
        bool *seen;
        switch (*p) {
        case '+': seen = &plus; break;
        case 't':
            if (binary)
                return false;
            seen = &text;
            break;
        case 'b':
            if (text)
                return false;
            seen = &binary;
            break;
        case 'x':
            if (access != 'w')
                return false;
            seen = &excl;
            break;
        case 'N': seen = &noinherit; break;
        case 'c':
        case 'n': seen = &commit; break; /* commit to disk on flush: no Linux meaning */
        case 'S':
        case 'R': seen = &access_hint; break; /* cache hints */
        case 'T': seen = &temporary; break;   /* short-lived hint */
        default: return false;                /* 'D', ", ccs=" and strangers */
        }
        if (*seen)
            return false;
        *seen = true;
    }
    char *q = out->posix;
    *q++ = access;
    if (plus)
        *q++ = '+';
    if (excl)
        *q++ = 'x';
    if (noinherit)
        *q++ = 'e';
    *q = 0;
    out->text = !binary; /* the Windows default translation mode is text */
    return true;
}

bool parsePipeMode(const char *mode, char *posix)
{
    if (!mode || (mode[0] != 'r' && mode[0] != 'w'))
        return false;
    if (mode[1] && ((mode[1] != 't' && mode[1] != 'b') || mode[2]))
        return false;
    posix[0] = mode[0];
    posix[1] = 0;
    return true;
}

/* Wide arguments to UTF-8; a bad name gives EILSEQ, a bad mode EINVAL. */
bool narrowName(const char16_t *s, std::string &out)
{
    if (!s) {
        errno = EINVAL;
        return false;
    }
    if (!platUtf16ToUtf8(s, platU16Len(s), out)) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

bool narrowMode(const char16_t *s, std::string &out)
{
    if (!s || !platUtf16ToUtf8(s, platU16Len(s), out)) {
        errno = EINVAL;
        return false;
    }
    return true;
}

FILE *recorded(FILE *f, bool text, bool pipe)
{
    if (f && !recordStream(f, text, pipe)) {
        int e = errno;
        pipe ? pclose(f) : fclose(f);
        errno = e;
        return nullptr;
    }
    return f;
}

bool validShare(int share)
{
    return share == PLAT_SH_DENYRW || share == PLAT_SH_DENYWR || share == PLAT_SH_DENYRD || share == PLAT_SH_DENYNO ||
           share == PLAT_SH_SECURE;
}

/* ---- text-mode bytes (stream lock held) ---- */

int textGetc(FILE *f)
{
    int c = getc_unlocked(f);
    if (c == '\r') {
        int next = getc_unlocked(f);
        if (next == '\n')
            return '\n';
        if (next != EOF)
            ungetc(next, f);
    }
    return c;
}

size_t textRead(char *buffer, size_t want, FILE *f)
{
    size_t got = 0;
    while (got < want) {
        size_t asked = want - got;
        size_t n = fread_unlocked(buffer + got, 1, asked, f);
        /* Fold CR LF to LF in place; a CR at the end peeks at the next byte.
        ** The runs between CRs move whole: most input has none at all. */
        char *src = buffer + got, *end = src + n, *dst = src;
        while (src < end) {
            char *cr = static_cast<char *>(memchr(src, '\r', (size_t)(end - src)));
            const size_t run = (size_t)((cr ? cr : end) - src);
            if (dst != src)
                memmove(dst, src, run);
            dst += run;
            src += run;
            if (src == end)
                break;
            char c = *src++;
            if (src < end) {
                if (*src == '\n') {
                    c = '\n';
                    src++;
                }
            } else {
                int next = getc_unlocked(f);
                if (next == '\n')
                    c = '\n';
                else if (next != EOF)
                    ungetc(next, f);
            }
            *dst++ = c;
        }
        got = (size_t)(dst - buffer);
        if (n < asked)
            break; /* end of file or error */
    }
    return got;
}

/* Copies p[src..n) to out[s..cap), each line feed as CR LF, while there is
** room; src and s advance past what was done. Lines are short, so a
** search-and-copy call pair per line would cost more than the copying:
** the bytes go 16 at a time, stored whole and then cut at the line feed. */
void translateLineEnds(const char *p, size_t n, size_t &src, char *out, size_t cap, size_t &s)
{
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n');
    while (n - src >= 16 && cap - s >= 17) {
        __m128i v = _mm_loadu_si128((const __m128i *)(p + src));
        unsigned mask = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf));
        _mm_storeu_si128((__m128i *)(out + s), v);
        if (!mask) {
            src += 16;
            s += 16;
            continue;
        }
        unsigned k = (unsigned)__builtin_ctz(mask);
        src += k + 1;
        s += k;
        out[s++] = '\r';
        out[s++] = '\n';
    }
#endif
    while (src < n && cap - s >= 2) {
        char c = p[src++];
        if (c == '\n')
            out[s++] = '\r';
        out[s++] = c;
    }
}

/* Returns the bytes of the caller's data written. */
size_t textWrite(const char *p, size_t n, FILE *f)
{
    /* Translated into a staging block, so stdio sees one call per block
    ** rather than two per line. */
    char stage[4096];
    size_t done = 0;
    while (done < n) {
        size_t s = 0, src = done;
        translateLineEnds(p, n, src, stage, sizeof stage, s);
        size_t w = fwrite_unlocked(stage, 1, s, f);
        if (w < s) {
            /* A line feed counts only when both its bytes went out. */
            for (size_t out = 0; done < src; done++) {
                out += p[done] == '\n' ? 2 : 1;
                if (out > w)
                    break;
            }
            return done;
        }
        done = src;
    }
    return done;
}

/* ---- wide units (stream lock held) ---- */

constexpr int kWideEof = -1; /* end of file or read error */
constexpr int kWideBad = -2; /* bytes that are no character */

bool isHigh(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

int binaryGetwc(FILE *f)
{
    int lo = getc_unlocked(f);
    if (lo == EOF)
        return kWideEof;
    int hi = getc_unlocked(f);
    if (hi == EOF)
        return kWideEof;
    return lo | (hi << 8);
}

int textGetwc(FILE *f)
{
    if (char16_t low = takeCarry(f, CARRY_IN))
        return low;
    int c = textGetc(f);
    if (c == EOF)
        return kWideEof;
    if (c < 0x80)
        return c;
    unsigned char bytes[4] = {(unsigned char)c};
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    for (size_t i = 1; i < len; i++) {
        int b = getc_unlocked(f);
        if (b == EOF || (b & 0xC0) != 0x80) {
            if (b != EOF)
                ungetc(b, f); /* may start the next character */
            errno = EILSEQ;
            return kWideBad;
        }
        bytes[i] = (unsigned char)b;
    }
    const unsigned char *p = bytes;
    char32_t cp;
    if (!platUtf8DecodeOne(&p, bytes + len, &cp)) {
        errno = EILSEQ;
        return kWideBad;
    }
    if (cp < 0x10000)
        return (int)cp;
    cp -= 0x10000;
    putCarry(f, CARRY_IN, (char16_t)(0xDC00 + (cp & 0x3FF)));
    return (int)(0xD800 + (cp >> 10));
}

int getwcLocked(FILE *f) { return isText(f) ? textGetwc(f) : binaryGetwc(f); }

/* U+FFFF is a character here, not the end-of-file value. */
bool putwcLocked(char16_t c, FILE *f)
{
    if (!isText(f))
        return putc_unlocked(c & 0xFF, f) != EOF && putc_unlocked(c >> 8, f) != EOF;
    char32_t cp = c;
    char16_t high = takeCarry(f, CARRY_OUT);
    if (high) {
        if (!isLow(c)) {
            errno = EILSEQ; /* the held high half had no partner */
            return false;
        }
        cp = 0x10000 + ((char32_t)(high - 0xD800) << 10) + (c - 0xDC00);
    } else if (isHigh(c)) {
        putCarry(f, CARRY_OUT, c);
        return true;
    } else if (isLow(c)) {
        errno = EILSEQ;
        return false;
    }
    char bytes[4];
    size_t n = platUtf8EncodeOne(cp, bytes);
    return textWrite(bytes, n, f) == n;
}

} // namespace

/* ---- opening and closing ---- */

FILE *platFopen(const char *path, const char *mode)
{
    Mode m;
    if (!path || !*path || !parseMode(mode, &m)) {
        errno = EINVAL;
        return nullptr;
    }
    return recorded(fopen(path, m.posix), m.text, false);
}

FILE *platWfopen(const char16_t *path, const char16_t *mode)
{
    std::string p, m;
    if (!narrowName(path, p) || !narrowMode(mode, m))
        return nullptr;
    return platFopen(p.c_str(), m.c_str());
}

FILE *platFsopen(const char *path, const char *mode, int share)
{
    if (!validShare(share)) {
        errno = EINVAL;
        return nullptr;
    }
    return platFopen(path, mode);
}

FILE *platWfsopen(const char16_t *path, const char16_t *mode, int share)
{
    if (!validShare(share)) {
        errno = EINVAL;
        return nullptr;
    }
    return platWfopen(path, mode);
}

FILE *platFreopen(const char *path, const char *mode, FILE *stream)
{
    Mode m;
    if (!path || !*path || !stream || !parseMode(mode, &m)) {
        errno = EINVAL;
        return nullptr;
    }
    forgetStream(stream); /* closed by the reopen, whatever it gives */
    FILE *f = freopen(path, m.posix, stream);
    if (!f) {
        /* glibc leaves the closed FILE allocated and unlinked; closing it
        ** again frees it (the standard streams are static and stay). */
        int e = errno;
        fclose(stream);
        errno = e;
        return nullptr;
    }
    return recorded(f, m.text, false);
}

FILE *platWfreopen(const char16_t *path, const char16_t *mode, FILE *stream)
{
    std::string p, m;
    if (!narrowName(path, p) || !narrowMode(mode, m))
        return nullptr;
    return platFreopen(p.c_str(), m.c_str(), stream);
}

FILE *platFdopen(int fd, const char *mode)
{
    Mode m;
    if (!parseMode(mode, &m)) {
        errno = EINVAL;
        return nullptr;
    }
    return recorded(fdopen(fd, m.posix), m.text, false);
}

FILE *platWfdopen(int fd, const char16_t *mode)
{
    std::string m;
    if (!narrowMode(mode, m))
        return nullptr;
    return platFdopen(fd, m.c_str());
}

FILE *platPopen(const char *command, const char *mode)
{
    char posix[2];
    if (!command || !parsePipeMode(mode, posix)) {
        errno = EINVAL;
        return nullptr;
    }
    return recorded(popen(command, posix), false, true);
}

FILE *platWpopen(const char16_t *command, const char16_t *mode)
{
    std::string c, m;
    if (!narrowName(command, c) || !narrowMode(mode, m))
        return nullptr;
    return platPopen(c.c_str(), m.c_str());
}

int platPclose(FILE *stream)
{
    if (!stream) {
        errno = EINVAL;
        return -1;
    }
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.streams.find(stream);
        if (it == r.streams.end() || !it->second.pipe) {
            errno = EBADF;
            return -1;
        }
        r.streams.erase(it);
        r.count.store(r.streams.size(), std::memory_order_relaxed);
    }
    return pclose(stream);
}

FILE *platTmpfile()
{
    const std::string tmp = platTempDir();
    const char *dir = tmp.c_str();
    platFd fd(open(dir, O_TMPFILE | O_RDWR, 0600));
    if (!fd && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        /* File systems without unnamed files: a unique name, removed at once. */
        std::string name = std::string(dir) + "/vyrXXXXXX";
        fd.reset(mkstemp(name.data()));
        if (fd)
            unlink(name.c_str());
    }
    if (!fd)
        return nullptr;
    FILE *f = fdopen(fd.get(), "w+");
    if (!f)
        return nullptr;
    fd.release(); /* the stream's now */
    return recorded(f, false, false);
}

int platFclose(FILE *stream)
{
    if (!stream) {
        errno = EINVAL;
        return EOF;
    }
    forgetStream(stream); /* before the close frees the address for reuse */
    return fclose(stream);
}

bool platStreamIsText(FILE *stream) { return stream && isText(stream); }

/* ---- narrow input and output ---- */

namespace {

/* The block read and write checks: false when there is nothing to move,
** with EINVAL when the arguments are bad. */
bool blockArgs(const void *buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return false;
    if (!buffer || count > SIZE_MAX / size) {
        errno = EINVAL;
        return false;
    }
    return true;
}

} // namespace

size_t platStreamRead(void *buffer, size_t size, size_t count, FILE *stream)
{
    if (!blockArgs(buffer, size, count))
        return 0;
    if (!isText(stream))
        return fread(buffer, size, count, stream);
    StreamLock l(stream);
    return textRead((char *)buffer, size * count, stream) / size;
}

size_t platStreamWrite(const void *buffer, size_t size, size_t count, FILE *stream)
{
    if (!blockArgs(buffer, size, count))
        return 0;
    if (!isText(stream))
        return fwrite(buffer, size, count, stream);
    StreamLock l(stream);
    return textWrite((const char *)buffer, size * count, stream) / size;
}

int platStreamGetc(FILE *stream)
{
    if (!isText(stream))
        return getc(stream);
    StreamLock l(stream);
    return textGetc(stream);
}

int platStreamPutc(int c, FILE *stream)
{
    if (!isText(stream))
        return putc(c, stream);
    StreamLock l(stream);
    char b = (char)c;
    return textWrite(&b, 1, stream) == 1 ? (unsigned char)c : EOF;
}

namespace {

/* One line, its '\n' kept, of at most count - 1 units read by get under the
** stream's lock; nullptr when nothing was read, on a read error, or on bytes
** that are no character (a wide read only). */
template <class C, class Get> C *getLine(C *buffer, int count, FILE *stream, Get get)
{
    static_assert(EOF == kWideEof, "one end value for both forms");
    int i = 0, c = 0;
    while (i < count - 1) {
        c = get(stream);
        if (c == kWideBad)
            return nullptr;
        if (c == kWideEof)
            break;
        buffer[i++] = (C)c;
        if (c == '\n')
            break;
    }
    if (c == kWideEof && (i == 0 || ferror_unlocked(stream)))
        return nullptr;
    buffer[i] = 0;
    return buffer;
}

} // namespace

char *platStreamGets(char *buffer, int count, FILE *stream)
{
    if (!buffer || count <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    if (!isText(stream))
        return fgets(buffer, count, stream);
    StreamLock l(stream);
    return getLine(buffer, count, stream, textGetc);
}

int platStreamPuts(const char *text, FILE *stream)
{
    if (!text) {
        errno = EINVAL;
        return EOF;
    }
    size_t n = strlen(text);
    if (!isText(stream))
        return fwrite(text, 1, n, stream) == n ? 0 : EOF;
    StreamLock l(stream);
    return textWrite(text, n, stream) == n ? 0 : EOF;
}

/* ---- positions ---- */

int platStreamSeek(FILE *stream, long offset, int origin)
{
    dropCarries(stream);
    return fseek(stream, offset, origin);
}

int platStreamSetpos(FILE *stream, const fpos_t *pos)
{
    if (!pos) {
        errno = EINVAL;
        return -1;
    }
    dropCarries(stream);
    return fsetpos(stream, pos);
}

void platStreamRewind(FILE *stream)
{
    dropCarries(stream);
    rewind(stream);
}

/* ---- wide input and output ---- */

uint16_t platStreamGetwc(FILE *stream)
{
    StreamLock l(stream);
    int c = getwcLocked(stream);
    return c < 0 ? PLAT_WEOF : (uint16_t)c;
}

uint16_t platStreamPutwc(char16_t c, FILE *stream)
{
    StreamLock l(stream);
    return putwcLocked(c, stream) ? c : PLAT_WEOF;
}

uint16_t platStreamUngetwc(uint16_t c, FILE *stream)
{
    if (c == PLAT_WEOF)
        return PLAT_WEOF;
    StreamLock l(stream);
    if (!isText(stream)) {
        /* Bytes come back in reverse order of their pushing. */
        if (ungetc(c >> 8, stream) == EOF || ungetc(c & 0xFF, stream) == EOF)
            return PLAT_WEOF;
        return c;
    }
    char16_t low = takeCarry(stream, CARRY_IN);
    char32_t cp = c;
    if (isLow(c) && !low) {
        putCarry(stream, CARRY_IN, c); /* the second half comes back first */
        return c;
    }
    if (isHigh(c) && low) {
        cp = 0x10000 + ((char32_t)(c - 0xD800) << 10) + (low - 0xDC00);
    } else if (low || isHigh(c) || isLow(c)) {
        if (low)
            putCarry(stream, CARRY_IN, low);
        errno = EILSEQ;
        return PLAT_WEOF;
    }
    char bytes[4];
    size_t n = platUtf8EncodeOne(cp, bytes);
    while (n > 0)
        if (ungetc((unsigned char)bytes[--n], stream) == EOF)
            return PLAT_WEOF;
    return c;
}

char16_t *platStreamGetws(char16_t *buffer, int count, FILE *stream)
{
    if (!buffer || count <= 0) {
        errno = EINVAL;
        return nullptr;
    }
    StreamLock l(stream);
    return getLine(buffer, count, stream, getwcLocked);
}

int platStreamPutws(const char16_t *text, FILE *stream)
{
    if (!text) {
        errno = EINVAL;
        return EOF;
    }
    StreamLock l(stream);
    for (; *text; text++)
        if (!putwcLocked(*text, stream))
            return EOF;
    return 0;
}
