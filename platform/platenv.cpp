/*
** Environment expansion, machine and user names. See platenv.h.
*/
#include "platform/platenv.h"

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"
#include "platform/platname.h"
#include "platform/platsys.h"

namespace {

/* The variable's value through the platform's serialised environment. */
bool lookup(const std::string &name, std::string &value)
{
    // An environment entry is split at its first '=', so no variable can have such a name. An
    // empty name comes from "%%".
    if (name.empty() || name.find('=') != std::string::npos)
        return false;
    // An unset variable is an ordinary case in an expansion, so the failure that the query records
    // is undone and the caller's last error survives.
    DWORD saved = GetLastError();
    std::vector<char> buf(256);
    for (;;) {
        DWORD n = GetEnvironmentVariableA(name.c_str(), buf.data(), (DWORD)buf.size());
        if (n == 0) {
            SetLastError(saved);
            return false;
        }
        if (n < buf.size()) {
            value.assign(buf.data(), n);
            SetLastError(saved);
            return true;
        }
        // Here n counts the NUL, so the next round fits unless the value grew again: 300
        // characters answer 301, and 300 < 301 then succeeds.
        buf.resize(n); /* changed meanwhile or first too small: try again */
    }
}

std::string expand(const std::string &in)
{
    // Values are appended without being scanned again, so a '%' inside one is never expanded. In
    // "100%%HOME%" the pair "%%" names nothing: the first '%' is kept, and the second then opens
    // %HOME%.
    std::string out;
    size_t i = 0;
    while (i < in.size()) {
        size_t pct = in.find('%', i);
        if (pct == std::string::npos) {
            out.append(in, i, std::string::npos);
            break;
        }
        out.append(in, i, pct - i);
        size_t close = in.find('%', pct + 1);
        std::string value;
        if (close != std::string::npos && lookup(in.substr(pct + 1, close - pct - 1), value)) {
            out += value;
            i = close + 1;
        } else {
            /* Not a reference: the '%' stays, and a closing '%' may open the
            ** next one. */
            out += '%';
            i = pct + 1;
        }
    }
    return out;
}

template <class C> DWORD expandT(const C *source, C *target, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string in;
    if (!platTextIn(source, in))
        return 0;
    std::basic_string<C> out;
    if (!platTextOut(expand(in), out))
        return 0;
    // A short or null target is left untouched, and the return value still gives the size to
    // allocate. The comparison is strict so that the NUL fits too.
    if (target && out.size() < size)
        memcpy(target, out.c_str(), (out.size() + 1) * sizeof(C));
    return (DWORD)(out.size() + 1);
}

template <class C> BOOL computerNameT(C *buffer, DWORD *size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char host[256];
    if (gethostname(host, sizeof host) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    // gethostname need not write a NUL when it cuts a long name.
    host[sizeof host - 1] = '\0';
    std::string name8(host, strcspn(host, "."));
    size_t keep = 0; /* whole characters */
    // Counts characters, not bytes: each round takes a lead byte and then its UTF-8 continuation
    // bytes (10xxxxxx), so the cut never falls inside a character. Fifteen two-byte letters keep
    // 30 bytes.
    for (DWORD chars = 0; keep < name8.size() && chars < MAX_COMPUTERNAME_LENGTH; chars++) {
        keep++;
        while (keep < name8.size() && ((unsigned char)name8[keep] & 0xC0) == 0x80)
            keep++;
    }
    name8.resize(keep);
    std::basic_string<C> name;
    if (!platTextOut(name8, name))
        return FALSE;
    // A null buffer is handled like one that is too small, which lets a caller ask for the size
    // first.
    if (!buffer || name.size() + 1 > *size) {
        *size = (DWORD)(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(C));
    *size = (DWORD)name.size();
    return TRUE;
}

template <class C> BOOL userNameT(C *buffer, DWORD *size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    long cap = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(cap > 0 ? (size_t)cap : 1024);
    struct passwd pw, *found = nullptr;
    int rc;
    // The sysconf value is only a hint; an entry with more text answers ERANGE and gets twice the
    // room. The error is the return value, not errno.
    while ((rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found)) == ERANGE)
        buf.resize(buf.size() * 2);
    if (rc != 0) {
        platSetLastErrorFromErrno(rc);
        return FALSE;
    }
    // A return of 0 with no entry means the lookup worked but the user id is unknown.
    if (!found) {
        SetLastError(ERROR_NONE_MAPPED);
        return FALSE;
    }
    std::basic_string<C> name;
    if (!platTextOut(std::string(found->pw_name), name))
        return FALSE;
    if (!buffer || name.size() + 1 > *size) {
        *size = (DWORD)(name.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    memcpy(buffer, name.c_str(), (name.size() + 1) * sizeof(C));
    *size = (DWORD)(name.size() + 1);
    return TRUE;
}

} // namespace

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR target, DWORD size) { return expandT(source, target, size); }

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR target, DWORD size) { return expandT(source, target, size); }

BOOL GetComputerNameA(LPSTR buffer, DWORD *size) { return computerNameT(buffer, size); }

BOOL GetComputerNameW(LPWSTR buffer, DWORD *size) { return computerNameT(buffer, size); }

BOOL GetUserNameA(LPSTR buffer, DWORD *size) { return userNameT(buffer, size); }

BOOL GetUserNameW(LPWSTR buffer, DWORD *size) { return userNameT(buffer, size); }
