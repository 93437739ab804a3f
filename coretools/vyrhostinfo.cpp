#include "coretools/vyrhostinfo.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"
#include "platform/platsys.h"
#include "platform/platwin32x.h"

namespace {

enum { HOST_NAME_UNITS = 64, LOGIN_NAME_SIZE = 32, DISPLAY_HOST_MAX = 255, COMPUTER_NAME_SIZE = 64 };

struct HostEntry {
    struct addrinfo *chain = nullptr;
    int count = 0;
    int allocated = 0;
    int64_t lastUse = 0;
    /* The canonical name's first label, found when the entry is first
    ** scanned (-1 not yet, -2 no name): its length and hash, which turn most
    ** comparisons of a scan into one. */
    int labelLength = -1;
    uint64_t labelHash = 0;
    /* A label of up to 16 bytes, zero-padded: one vector compare. */
    alignas(16) char shortLabel[16] = {};
};

/* Short host names compare inline, without a library call: whole words,
** the last one ending at the last byte (overlapping the one before). */
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    if (n >= 8) {
        uint64_t x, y;
        for (size_t i = 0; i + 8 < n; i += 8) {
            memcpy(&x, a + i, 8);
            memcpy(&y, b + i, 8);
            if (x != y)
                return false;
        }
        memcpy(&x, a + n - 8, 8);
        memcpy(&y, b + n - 8, 8);
        return x == y;
    }
    if (n >= 4) {
        uint32_t x, y, u, v;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        memcpy(&u, a + n - 4, 4);
        memcpy(&v, b + n - 4, 4);
        return x == y && u == v;
    }
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

/* Sixteen bytes with 'A'..'Z' lowered; which bytes are above ASCII and
** which are '.', one bit each. */
inline __m128i foldAscii16(const char *from, uint32_t &highBits, uint32_t &dotBits)
{
    __m128i v = _mm_loadu_si128((const __m128i *)from);
    highBits = (uint32_t)_mm_movemask_epi8(v);
    dotBits = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')));
    /* 'A'..'Z' as signed bytes: above '@', below '['. */
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
    return _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(32)));
}

/* A name of up to 32 bytes as the last-match test compares it: its first
** and its last 16 bytes (overlapping), or under 16 bytes zero-padded with a
** zero tail. Vectors that stay in registers: re-reading a name just stored
** in overlapping pieces would stall. */
struct NameKey {
    __m128i head, tail;
    size_t length;
};

enum { SHORT_LABEL = 16 };

/* The first length (at most 16) bytes of v, the rest cleared. */
inline __m128i keepFirst(__m128i v, size_t length)
{
    static const unsigned char ones[2 * SHORT_LABEL] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return _mm_and_si128(v, _mm_loadu_si128((const __m128i *)(ones + SHORT_LABEL - length)));
}

inline uint64_t shortLabelHash(__m128i padded, size_t length)
{
    uint64_t lo = (uint64_t)_mm_cvtsi128_si64(padded);
    uint64_t hi = (uint64_t)_mm_cvtsi128_si64(_mm_unpackhi_epi64(padded, padded));
    uint64_t h = (lo ^ length) * 0x9E3779B97F4A7C15ull ^ hi * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 29);
}

inline bool sameShortLabel(const HostEntry &e, __m128i padded)
{
    __m128i mine = _mm_load_si128((const __m128i *)e.shortLabel);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(mine, padded)) == 0xFFFF;
}

/* The label being looked for; a short one also as a padded vector. */
struct Label {
    const char *text;
    size_t length;
    uint64_t hash;
    __m128i padded;
};

/* The hash of a label longer than 16 bytes. */
uint64_t longLabelHash(const char *text, size_t length)
{
    /* Whole words; the last one ends at the last byte (overlapping the one
    ** before), so no partial word is pieced together in memory. */
    uint64_t h = length, w;
    for (size_t i = 0; i + 8 < length; i += 8) {
        memcpy(&w, text + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    memcpy(&w, text + length - 8, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

/* The name's first label, taken from the key's head when it is short. */
Label labelOf(const char *text, size_t length, const NameKey &key)
{
    Label l{text, length, 0, _mm_setzero_si128()};
    if (length <= SHORT_LABEL) {
        l.padded = keepFirst(key.head, length);
        l.hash = shortLabelHash(l.padded, length);
    } else {
        l.hash = longLabelHash(text, length);
    }
    return l;
}

/* An entry's label from its canonical name, cut at the first '.' there. */
void setEntryLabel(HostEntry &e, char *canon)
{
    if (char *dot = strchr(canon, '.'))
        *dot = '\0'; /* the entry keeps only the first label */
    size_t length = strlen(canon);
    e.labelLength = (int)length;
    memset(e.shortLabel, 0, sizeof e.shortLabel);
    if (length <= SHORT_LABEL) {
        memcpy(e.shortLabel, canon, length);
        e.labelHash = shortLabelHash(_mm_load_si128((const __m128i *)e.shortLabel), length);
    } else {
        e.labelHash = longLabelHash(canon, length);
    }
}

inline bool entryHas(const HostEntry &e, const Label &l)
{
    if (e.labelHash != l.hash || e.labelLength != (int)l.length)
        return false;
    return l.length <= SHORT_LABEL ? sameShortLabel(e, l.padded) : sameBytes(e.chain->ai_canonname, l.text, l.length);
}

enum { INDEX_SLOTS = 256, NO_ENTRY = 0xFF };
static_assert(VYR_HOST_CACHE_SIZE <= 32 && VYR_HOST_CACHE_SIZE < INDEX_SLOTS / 2, "the index needs room");

struct HostCache {
    HostEntry entries[VYR_HOST_CACHE_SIZE];
    int used = 0;
    /* The name matched last: the key of one up to 32 bytes, longer ones in
    ** lastLong. */
    alignas(16) char lastShort[32];
    size_t lastLength = 0;
    std::string lastLong;
    int lastIndex = -1;
    /* Entries whose canonical name has not been cut yet (one bit each): the
    ** scan must reach them, so the index serves only while there are none. */
    uint32_t uncut = 0;
    /* Open addressing by label hash over the cut entries, filled in entry
    ** order with linear probing and never deleted from, so along a probe the
    ** first equal label is the lowest entry, the one the scan would find. */
    bool indexStale = true;
    uint8_t index[INDEX_SLOTS];
};

/* The label hash's low bits follow the label's last bytes too closely
** (names numbered in sequence land side by side): the slot takes the top
** bits of a further mix. */
inline unsigned slotOf(uint64_t hash) { return (unsigned)((hash * 0x9E3779B97F4A7C15ull) >> 56); }
static_assert(INDEX_SLOTS == 256, "eight bits of slot");

void rebuildIndex(HostCache &c)
{
    memset(c.index, NO_ENTRY, sizeof c.index);
    for (int i = 0; i < c.used; i++) {
        if (c.entries[i].labelLength < 0)
            continue;
        unsigned at = slotOf(c.entries[i].labelHash);
        while (c.index[at] != NO_ENTRY)
            at = (at + 1) % INDEX_SLOTS;
        c.index[at] = (uint8_t)i;
    }
    c.indexStale = false;
}

/* The lowest entry whose cut canonical name equals the label, or -1; only
** while every entry is cut. */
inline int indexFind(HostCache &c, const Label &l)
{
    if (c.indexStale)
        rebuildIndex(c);
    for (unsigned at = slotOf(l.hash); c.index[at] != NO_ENTRY; at = (at + 1) % INDEX_SLOTS)
        if (entryHas(c.entries[c.index[at]], l))
            return c.index[at];
    return -1;
}

HostCache &hostCache()
{
    static HostCache cache;
    return cache;
}

int hostSwitch = 0;

bool tracing() { return vyr_run_mode_current == VYR_HOST_TRACE_MODE; }

/* The key of a lower-cased name in a buffer that holds at least 32 bytes
** (of a longer name only the head and length are used). */
NameKey keyOf(const char *lower, size_t length)
{
    NameKey k{_mm_loadu_si128((const __m128i *)lower), _mm_setzero_si128(), length};
    if (length < 16)
        k.head = keepFirst(k.head, length);
    else
        k.tail = _mm_loadu_si128((const __m128i *)(lower + length - 16));
    return k;
}

/* Whether the name (lower-cased, with its key when up to 32 bytes) is the
** one matched last. */
inline bool sameAsLast(const HostCache &c, const char *name, const NameKey &key)
{
    if (c.lastIndex < 0 || c.lastLength != key.length)
        return false;
    if (key.length > sizeof c.lastShort)
        return sameBytes(c.lastLong.data(), name, key.length);
    __m128i equal = _mm_and_si128(_mm_cmpeq_epi8(key.head, _mm_load_si128((const __m128i *)c.lastShort)),
                                  _mm_cmpeq_epi8(key.tail, _mm_load_si128((const __m128i *)(c.lastShort + 16))));
    return _mm_movemask_epi8(equal) == 0xFFFF;
}

inline void rememberLast(HostCache &c, const char *name, const NameKey &key, int index)
{
    if (key.length <= sizeof c.lastShort) {
        _mm_store_si128((__m128i *)c.lastShort, key.head);
        _mm_store_si128((__m128i *)(c.lastShort + 16), key.tail);
    } else {
        c.lastLong.assign(name, key.length);
    }
    c.lastLength = key.length;
    c.lastIndex = index;
}

/* The entry a new resolution goes into: the next unused one, else the one
** used least recently (the first of equal times), its old chain released. */
int freeEntry(HostCache &c)
{
    if (c.used < VYR_HOST_CACHE_SIZE)
        return c.used++;
    int oldest = 0;
    for (int i = 1; i < VYR_HOST_CACHE_SIZE; i++)
        if (c.entries[i].lastUse < c.entries[oldest].lastUse)
            oldest = i;
    HostEntry &e = c.entries[oldest];
    c.indexStale = true;
    for (struct addrinfo *a = e.chain, *next; a; a = next) {
        next = a->ai_next;
        a->ai_next = nullptr;
        qmoNetFreeAddrInfo(a);
    }
    e = HostEntry();
    return oldest;
}

/* The computer name as the platform gives it; empty on failure. */
std::string computerName()
{
    char name[COMPUTER_NAME_SIZE] = "";
    DWORD size = sizeof name;
    if (!win32GetComputerNameA(name, &size))
        return "";
    name[sizeof name - 1] = '\0';
    return name;
}

std::u16string wideOf(const char *text)
{
    VyrWideArg w(text);
    return w.Text() ? std::u16string(w.Text()) : std::u16string();
}

struct UserNames {
    bool known = false;
    std::u16string name, upper, saved;
};

UserNames &userNames()
{
    static UserNames names;
    return names;
}

/* The first processor's "model name", "vendor_id" and "cpu MHz" from
** /proc/cpuinfo, as " %s ", " %s " and " %d MHz" (each when present); false
** when the file cannot be read. */
bool processorFromCpuInfo(std::string &out)
{
    FILE *f = fopen("/proc/cpuinfo", "re");
    if (!f)
        return false;
    std::string model, vendor, mhz;
    char line[1024];
    bool seenProcessor = false;
    while (fgets(line, sizeof line, f)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r'))
            l.pop_back();
        size_t colon = l.find(':');
        if (l.empty()) {
            if (seenProcessor)
                break; /* the first processor's block is over */
            continue;
        }
        if (colon == std::string::npos)
            continue;
        std::string key = l.substr(0, colon);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value = l.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
            value.pop_back();
        seenProcessor = true;
        if (key == "model name" && model.empty())
            model = value;
        else if (key == "vendor_id" && vendor.empty())
            vendor = value;
        else if (key == "cpu MHz" && mhz.empty())
            mhz = value;
    }
    fclose(f);
    out.clear();
    for (const std::string *field : {&model, &vendor})
        if (!field->empty())
            out.append(" ").append(*field).append(" ");
    if (!mhz.empty())
        out.append(" ").append(std::to_string((int)atof(mhz.c_str()))).append(" MHz");
    return true;
}

const char *processorTypeName(DWORD type)
{
    switch (type) {
    case 386: return "386";
    case 486: return "486";
    case 586: return "Pentium";
    case 4000: return "Mips R4000";
    case 21064: return "Alpha 21064";
    default: return "Unknown";
    }
}

void copyField(char *field, const std::string &text) { snprintf(field, VYR_DESCRIPTION_FIELD, "%s", text.c_str()); }

} // namespace

extern "C" {

struct addrinfo *vyr_gethostbyname(const char *name)
try {
    if (!name)
        return nullptr;
    HostCache &c = hostCache();
    /* Lower-cased on the stack: a look-up that hits allocates nothing. The
    ** buffer always holds more than 32 bytes, for keyOf. */
    size_t given = strlen(name);
    char small[256];
    std::string large;
    char *lower = small;
    if (given >= sizeof small) {
        large.resize(given + 1);
        lower = large.data();
    }
    /* ASCII names (the usual ones) fold here, as the case functions fold
    ** ASCII, and give their first label's length on the way; others go
    ** through the case functions. */
    bool high = false;
    size_t labelLength = given;
    NameKey key;
    if (given >= 16 && given <= 32) {
        /* The common length: two overlapping pieces, kept as the key. */
        uint32_t highHead, dotHead, highTail, dotTail;
        key.head = foldAscii16(name, highHead, dotHead);
        key.tail = foldAscii16(name + given - 16, highTail, dotTail);
        key.length = given;
        high = (highHead | highTail) != 0;
        uint32_t dots = dotHead | dotTail << (given - 16);
        if (dots)
            labelLength = (size_t)__builtin_ctz(dots);
        _mm_storeu_si128((__m128i *)lower, key.head);
        _mm_storeu_si128((__m128i *)(lower + given - 16), key.tail);
        lower[given] = 0;
    } else if (given > 32) {
        for (size_t i = 0;; i += 16) {
            /* The last piece overlaps the one before: bytes before i are done. */
            size_t at = i + 16 <= given ? i : given - 16;
            uint32_t highBits, dotBits;
            _mm_storeu_si128((__m128i *)(lower + at), foldAscii16(name + at, highBits, dotBits));
            high |= highBits != 0;
            dotBits >>= i - at;
            if (dotBits && labelLength == given)
                labelLength = i + (size_t)__builtin_ctz(dotBits);
            if (i + 16 >= given)
                break;
        }
        lower[given] = 0;
        key = keyOf(lower, given); /* its head serves a short first label */
    } else {
        for (size_t i = 0; i <= given; i++) {
            unsigned ch = (unsigned char)name[i];
            high |= ch >= 0x80;
            lower[i] = (char)(ch - 'A' < 26 ? ch + 32 : ch);
            if (ch == '.' && labelLength == given)
                labelLength = i;
        }
        key = keyOf(lower, given);
    }
    size_t length = given;
    if (high) {
        vyr_str_tolower(name, lower);
        length = strlen(lower);
        labelLength = 0;
        while (labelLength < length && lower[labelLength] != '.')
            labelLength++;
        key = keyOf(lower, length);
    }
    bool trace = tracing();
    if (trace)
        trace_printf("vyr_gethostbyname( %s ): ", lower);
    if (sameAsLast(c, lower, key)) {
        if (trace)
            trace_printf("cache HIT (matched last)\n");
        HostEntry &e = c.entries[c.lastIndex];
        e.lastUse = qmo_time(nullptr);
        return e.chain;
    }
    const Label label = labelOf(lower, labelLength, key);
    int found = -1;
    if (!c.uncut) {
        found = indexFind(c, label);
    } else {
        for (int i = 0; i < c.used && found < 0; i++) {
            HostEntry &e = c.entries[i];
            if (e.labelLength == -1) {
                char *canon = e.chain ? e.chain->ai_canonname : nullptr;
                if (canon) {
                    setEntryLabel(e, canon);
                    c.indexStale = true;
                } else {
                    e.labelLength = -2;
                }
                c.uncut &= ~(1u << i);
            }
            if (e.labelLength >= 0 && entryHas(e, label))
                found = i;
        }
    }
    if (found >= 0) {
        c.entries[found].lastUse = qmo_time(nullptr);
        if (trace)
            trace_printf("cache HIT\n");
    }
    if (found < 0) {
        /* No socket start-up is needed here, so nothing can end the process. */
        struct addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo *result = nullptr;
        std::string cut(lower, labelLength);
        int rc = qmoNetGetAddrInfo(cut.c_str(), nullptr, &hints, &result);
        if (trace)
            trace_printf("cache MISS\n");
        if (rc == 0 && result) {
            found = freeEntry(c);
            HostEntry &e = c.entries[found];
            c.uncut |= 1u << found;
            e.chain = result;
            for (struct addrinfo *a = result; a; a = a->ai_next)
                e.count++;
            e.allocated = e.count;
            e.lastUse = qmo_time(nullptr);
        }
    }
    if (found < 0)
        return nullptr;
    rememberLast(c, lower, key, found);
    return c.entries[found].chain;
}
QMO_C_CATCH(qmoNullConv)

int vyr_get_host_address(const char *host, unsigned char *out)
try {
    struct addrinfo *chain = vyr_gethostbyname(host);
    if (!chain || !chain->ai_addr || !out)
        return 0;
    if (chain->ai_family == AF_INET) {
        memcpy(out, &((struct sockaddr_in *)chain->ai_addr)->sin_addr, 4);
        return 4;
    }
    if (chain->ai_family == AF_INET6) {
        memcpy(out, &((struct sockaddr_in6 *)chain->ai_addr)->sin6_addr, 16);
        return 16;
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_get_local_address(unsigned char *out)
try {
    return vyr_get_host_address(computerName().c_str(), out);
}
QMO_C_CATCH(qmoNullConv)

int vyr_get_local_address_text(char *out)
try {
    if (!out)
        return 0;
    out[0] = '\0';
    struct addrinfo *chain = vyr_gethostbyname(computerName().c_str());
    if (!chain || !chain->ai_addr || qmoNetGetNameInfo(chain->ai_addr, out, 1025, nullptr, 0, NI_NUMERICHOST) != 0) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_make_sockaddr(const unsigned char *address, int length, unsigned char *out)
try {
    if (!out)
        return 0;
    memset(out, 0, 128);
    if (!address || (length != 4 && length != 16))
        return 0;
    sa_family_t family = length == 4 ? AF_INET : AF_INET6;
    memcpy(out, &family, sizeof family);
    memcpy(out + (length == 4 ? 4 : 8), address, (size_t)length);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

const char *vyr_get_display_host(void)
try {
    static char host[DISPLAY_HOST_MAX + 1];
    const char *display = qmo_getenv("DISPLAY");
    std::string part = display ? std::string(display).substr(0, std::string(display).find(':')) : "";
    if (part.size() > DISPLAY_HOST_MAX)
        part.resize(DISPLAY_HOST_MAX);
    if (part.empty() || part == "unix")
        part = computerName();
    snprintf(host, sizeof host, "%s", part.c_str());
    return host;
}
QMO_C_CATCH(qmoNullConv)

int vyr_get_host_name_w(wchar16 *out, int max)
try {
    if (!out || max <= 0)
        return 0;
    out[0] = 0;
    if (max > HOST_NAME_UNITS)
        max = HOST_NAME_UNITS;
    std::string name = computerName();
    if (name.empty())
        return 0;
    std::u16string w = wideOf(name.c_str());
    if (w.empty() || (int)w.size() >= max)
        return 0;
    memcpy(out, w.c_str(), (w.size() + 1) * sizeof(wchar16));
    return 1;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *vyr_host_name_cached(void)
try {
    static wchar16 name[HOST_NAME_UNITS];
    static bool fetched = false;
    if (!fetched) {
        vyr_get_host_name_w(name, HOST_NAME_UNITS);
        fetched = true;
    }
    return name;
}
QMO_C_CATCH(qmoNullConv)

int vyr_get_login_name(char *out, int size)
try {
    if (!out || size <= 0)
        return 0;
    out[0] = '\0';
    DWORD n = (DWORD)size;
    if (!win32GetUserNameA(out, &n)) {
        out[0] = '\0';
        return 0;
    }
    out[size - 1] = '\0';
    return out[0] != '\0';
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *vyr_get_user_name(void)
try {
    UserNames &u = userNames();
    if (!u.known) {
        /* The system's answer first; the environment only when it gives none. */
        char login[LOGIN_NAME_SIZE] = "";
        vyr_get_login_name(login, sizeof login);
        const char *name = login;
        if (!*name) {
            name = "nobody";
            for (const char *var : {"USER", "user", "USERNAME"})
                if (const char *v = qmo_getenv(var)) {
                    name = v;
                    break;
                }
        }
        u.name = wideOf(name);
        u.known = true;
    }
    return u.name.c_str();
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *vyr_get_user_name_upper(void)
try {
    UserNames &u = userNames();
    const wchar16 *name = vyr_get_user_name();
    u.upper.assign(vyr_wstrlen(name), u'\0');
    vyr_wstr_toupper(name, u.upper.data());
    return u.upper.c_str();
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *vyr_set_user_name(const wchar16 *name)
try {
    UserNames &u = userNames();
    u.saved = vyr_get_user_name();
    if (name)
        u.name = name;
    return u.saved.c_str();
}
QMO_C_CATCH(qmoNullConv)

const struct vyr_system_description *vyr_get_system_description(void)
try {
    static vyr_system_description record;
    static bool filled = false;
    if (filled)
        return &record;
    memset(&record, 0, sizeof record);
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (qmoWin32GetVersionEx(&info)) {
        copyField(record.os_name, info.dwPlatformId == 2   ? "Windows NT"
                                  : info.dwPlatformId == 1 ? "Windows 95"
                                                           : "Unknown");
        snprintf(record.version, sizeof record.version, "%1d.%1d", (int)info.dwMajorVersion, (int)info.dwMinorVersion);
        snprintf(record.build, sizeof record.build, "%1d", (int)(info.dwBuildNumber & 0xFFFF));
    }
    std::string processor;
    if (!processorFromCpuInfo(processor)) {
        SYSTEM_INFO si{};
        GetSystemInfo(&si);
        processor = processorTypeName(si.dwProcessorType);
    }
    copyField(record.processor, processor);
    filled = true;
    return &record;
}
QMO_C_CATCH(qmoNullConv)

int ct_putenv(const char *text)
try {
    return qmo_putenv(text);
}
QMO_C_CATCH(qmoCrtConv)

int vyr_return_one(void)
try {
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_return_minus_one(void)
try {
    return -1;
}
QMO_C_CATCH(qmoNullConv)

void vyr_clear_two(int *first, int *second)
try {
    if (first)
        *first = 0;
    if (second)
        *second = 0;
}
QMO_C_CATCH_VOID(qmoNullConv)

const char *vyr_empty_string(void)
try {
    static const char empty[] = "";
    return empty;
}
QMO_C_CATCH(qmoNullConv)

void vyr_host_switch_on(void)
try {
    hostSwitch = 1;
}
QMO_C_CATCH_VOID(qmoNullConv)

int vyr_host_switch_get(void)
try {
    return hostSwitch;
}
QMO_C_CATCH(qmoNullConv)

int vyr_is_nan(double value)
try {
    return std::isnan(value) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
