/*
** System information and environment. See platsys.h.
*/
#include "platform/platsys.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/platerror.h"
#include "platform/platutf.h"

extern char **environ;

void GetSystemInfo(SYSTEM_INFO *info)
{
    memset(info, 0, sizeof(*info));
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwProcessorType = 8664;
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwProcessorType = 586;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? (DWORD)page : 4096;
    /* mmap offsets need page alignment only. */
    info->dwAllocationGranularity = info->dwPageSize;
    info->lpMinimumApplicationAddress = (LPVOID)(uintptr_t)info->dwPageSize;
    info->lpMaximumApplicationAddress = (LPVOID)(uintptr_t)0x00007FFFFFFEFFFFull;
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = n > 0 ? (DWORD)n : 1;
    DWORD bits = info->dwNumberOfProcessors < 64 ? info->dwNumberOfProcessors : 64;
    // One bit per processor: 8 processors give 0xFF. From 64 up the mask is all ones, because
    // shifting a 64-bit value by 64 is undefined.
    info->dwActiveProcessorMask = bits >= 64 ? ~(DWORD_PTR)0 : (((DWORD_PTR)1 << bits) - 1);
}

// Built on first use, so it also works during static initialisation elsewhere. The mutex is not
// recursive: no function here may hold it while calling another that takes it.
static std::mutex &envLock()
{
    static std::mutex m;
    return m;
}

static bool validName(const char *name) { return name && *name && !strchr(name, '='); }

// The size includes the terminating NUL, but the result on success does not. For the value abc,
// size 4 copies it and returns 3, while size 3 copies nothing and returns 4, the size to allocate.
// An empty value that fits returns 0 and leaves the last error as it was.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    if (!validName(name)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::lock_guard<std::mutex> g(envLock());
    const char *v = getenv(name);
    if (!v) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    size_t len = strlen(v);
    if (len >= size || !buffer)
        return (DWORD)(len + 1);
    memcpy(buffer, v, len + 1);
    return (DWORD)len;
}

// A null value removes the variable; an empty string keeps it with an empty value.
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (!validName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> g(envLock());
    int rc = value ? setenv(name, value, 1) : unsetenv(name);
    if (rc != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    return TRUE;
}

static bool toUtf8(LPCWSTR s, std::string &out)
{
    if (platUtf16ToUtf8(s, platU16Len(s), out))
        return true;
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
}

// Sizes and results count UTF-16 units, not bytes, so they can differ from the narrow call's: é is
// two bytes in UTF-8 but one unit here.
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    std::string n8;
    if (!name || !toUtf8(name, n8))
        return 0;
    std::string v8;
    {
        if (!validName(n8.c_str())) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        std::lock_guard<std::mutex> g(envLock());
        const char *v = getenv(n8.c_str());
        if (!v) {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return 0;
        }
        // getenv points into storage that a later setenv may replace, so the value is copied under
        // the lock and converted after its release.
        v8 = v;
    }
    std::u16string w;
    if (!platUtf8ToUtf16(v8.data(), v8.size(), w)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (w.size() >= size || !buffer)
        return (DWORD)(w.size() + 1);
    memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return (DWORD)w.size();
}

namespace {

DWORD getVariable(LPCSTR name, LPSTR buffer, DWORD size) { return GetEnvironmentVariableA(name, buffer, size); }
DWORD getVariable(LPCWSTR name, LPWSTR buffer, DWORD size) { return GetEnvironmentVariableW(name, buffer, size); }

// Asks for the size, then fetches, and repeats with the larger size if the value was lengthened in
// between. With size 0 even an empty value asks for 1, so a need of 0 can only mean failure.
template <class C> bool environmentValue(const C *name, std::basic_string<C> &value)
{
    for (DWORD need = getVariable(name, nullptr, 0);;) {
        if (need == 0)
            return false;
        value.assign(need, C(0));
        SetLastError(ERROR_SUCCESS); /* an empty value also gives 0 */
        DWORD got = getVariable(name, value.data(), need);
        if (got == 0 && GetLastError() != ERROR_SUCCESS) {
            // The variable vanished or could not be converted on the second call; the loop head
            // then returns false.
            need = 0;
            continue;
        }
        if (got < need) {
            value.resize(got);
            return true;
        }
        need = got; /* it grew meanwhile */
    }
}

} // namespace

bool platEnvironmentValue(LPCSTR name, std::string &value) { return environmentValue(name, value); }

bool platEnvironmentValue(LPCWSTR name, std::u16string &value) { return environmentValue(name, value); }

// Both strings are converted before anything is changed, so a failed conversion leaves the
// environment untouched. The narrow call takes the lock.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    std::string n8, v8;
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!toUtf8(name, n8) || (value && !toUtf8(value, v8)))
        return FALSE;
    return SetEnvironmentVariableA(n8.c_str(), value ? v8.c_str() : nullptr);
}

static std::string snapshotA()
{
    std::string block;
    std::lock_guard<std::mutex> g(envLock());
    // environ itself may be null, for instance after clearenv.
    for (char **e = environ; e && *e; e++) {
        block.append(*e);
        block.push_back('\0');
    }
    return block;
}

LPSTR GetEnvironmentStringsA()
{
    std::string block = snapshotA();
    // Each entry already carries its NUL; the two extra ones end the list and make even an empty
    // environment a block of two NULs. malloc pairs with the free in FreeEnvironmentStringsA.
    char *p = (char *)malloc(block.size() + 2);
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(p, block.data(), block.size());
    p[block.size()] = p[block.size() + 1] = '\0';
    return p;
}

LPWSTR GetEnvironmentStringsW()
{
    std::string block = snapshotA();
    std::u16string w, entry;
    /* An entry that is not valid UTF-8 is left out rather than cut short. */
    for (size_t pos = 0; pos < block.size();) {
        size_t len = strlen(block.c_str() + pos);
        if (platUtf8ToUtf16(block.c_str() + pos, len, entry)) {
            w.append(entry);
            w.push_back(u'\0');
        }
        pos += len + 1;
    }
    WCHAR *p = (WCHAR *)malloc((w.size() + 2) * sizeof(WCHAR));
    if (!p) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    memcpy(p, w.data(), w.size() * sizeof(WCHAR));
    p[w.size()] = p[w.size() + 1] = u'\0';
    return p;
}

BOOL FreeEnvironmentStringsA(LPSTR block)
{
    free(block);
    return TRUE;
}

// Both release functions accept null, as free does, and report success.
BOOL FreeEnvironmentStringsW(LPWSTR block)
{
    free(block);
    return TRUE;
}
