#include "coretools/vyrhostinfo.h"

#include <cmath>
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
};

/* Short host names compare inline, without a library call. */
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (a[i] != b[i])
            return false;
    return true;
}

uint64_t labelHashOf(const char *text, size_t length)
{
    /* Whole words; the last one ends at the last byte (overlapping the one
    ** before), so no partial word is pieced together in memory. */
    uint64_t h = length, w;
    if (length < 8) {
        w = 0;
        for (size_t i = 0; i < length; i++)
            w |= (uint64_t)(unsigned char)text[i] << (8 * i);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        return h ^ (h >> 29);
    }
    for (size_t i = 0; i + 8 < length; i += 8) {
        memcpy(&w, text + i, 8);
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 29;
    }
    memcpy(&w, text + length - 8, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

struct HostCache {
    HostEntry entries[VYR_HOST_CACHE_SIZE];
    int used = 0;
    std::string lastName;
    int lastIndex = -1;
};

HostCache &hostCache()
{
    static HostCache cache;
    return cache;
}

int hostSwitch = 0;

bool tracing() { return get_run_mode() == VYR_HOST_TRACE_MODE; }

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
    /* Lower-cased on the stack: a look-up that hits allocates nothing. */
    size_t given = strlen(name);
    char small[256];
    std::string large;
    char *lower = small;
    if (given >= sizeof small) {
        large.resize(given + 1);
        lower = large.data();
    }
    /* ASCII names (the usual ones) fold here, as the case functions fold
    ** ASCII; others go through them. */
    bool high = false;
    size_t i = 0;
    for (; i + 16 <= given && !high; i += 16) {
        __m128i v = _mm_loadu_si128((const __m128i *)(name + i));
        high = _mm_movemask_epi8(v) != 0;
        /* 'A'..'Z' as signed bytes: above '@', below '['. */
        __m128i upper =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('Z' + 1)));
        _mm_storeu_si128((__m128i *)(lower + i), _mm_add_epi8(v, _mm_and_si128(upper, _mm_set1_epi8(32))));
    }
    for (; i <= given; i++) {
        unsigned ch = (unsigned char)name[i];
        high |= ch >= 0x80;
        lower[i] = (char)(ch - 'A' < 26 ? ch + 32 : ch);
    }
    if (high)
        vyr_str_tolower(name, lower);
    const size_t length = high ? strlen(lower) : given;
    bool trace = tracing();
    if (trace)
        trace_printf("vyr_gethostbyname( %s ): ", lower);
    if (c.lastIndex >= 0 && c.lastName.size() == length && sameBytes(c.lastName.data(), lower, length)) {
        if (trace)
            trace_printf("cache HIT (matched last)\n");
        HostEntry &e = c.entries[c.lastIndex];
        e.lastUse = qmo_time(nullptr);
        return e.chain;
    }
    size_t labelLength = 0;
    while (labelLength < length && lower[labelLength] != '.')
        labelLength++;
    const uint64_t labelHash = labelHashOf(lower, labelLength);
    int found = -1;
    for (int i = 0; i < c.used && found < 0; i++) {
        HostEntry &e = c.entries[i];
        if (e.labelLength == -1) {
            char *canon = e.chain ? e.chain->ai_canonname : nullptr;
            if (canon) {
                if (char *dot = strchr(canon, '.'))
                    *dot = '\0'; /* the entry keeps only the first label */
                e.labelLength = (int)strlen(canon);
                e.labelHash = labelHashOf(canon, (size_t)e.labelLength);
            } else {
                e.labelLength = -2;
            }
        }
        if (e.labelLength != (int)labelLength || e.labelHash != labelHash ||
            !sameBytes(e.chain->ai_canonname, lower, labelLength))
            continue;
        found = i;
        e.lastUse = qmo_time(nullptr);
        if (trace)
            trace_printf("cache HIT\n");
    }
    if (found < 0) {
        /* No socket start-up is needed here, so nothing can end the process. */
        struct addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_flags = AI_CANONNAME;
        struct addrinfo *result = nullptr;
        std::string label(lower, labelLength);
        int rc = qmoNetGetAddrInfo(label.c_str(), nullptr, &hints, &result);
        if (trace)
            trace_printf("cache MISS\n");
        if (rc == 0 && result) {
            found = freeEntry(c);
            HostEntry &e = c.entries[found];
            e.chain = result;
            for (struct addrinfo *a = result; a; a = a->ai_next)
                e.count++;
            e.allocated = e.count;
            e.lastUse = qmo_time(nullptr);
        }
    }
    if (found < 0)
        return nullptr;
    c.lastName.assign(lower, length);
    c.lastIndex = found;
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
