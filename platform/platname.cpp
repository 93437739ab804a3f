/*
** Name and text conversion at the Win32 boundary. See platname.h.
*/
#include "platform/platname.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platutf.h"

// Works byte by byte: in UTF-8 the value of a backslash never occurs inside a longer character.
// The callers make sure of UTF-8 first.
static void toSlashes(std::string &path)
{
    for (char &c : path)
        if (c == '\\')
            c = '/';
}

bool platPathIn(const char *name, std::string &path)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    size_t n = strlen(name);
    // Checked before path is assigned, so a failure leaves the caller's string as it was.
    if (!platUtf8Valid(name, n)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    path.assign(name, n);
    toSlashes(path);
    return true;
}

bool platPathIn(const char16_t *name, std::string &path)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!platUtf16ToUtf8(name, platU16Len(name), path)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    toSlashes(path);
    return true;
}

bool platTextIn(const char *text, std::string &out)
{
    // A null text counts as an empty one and succeeds, whereas platPathIn refuses a null name.
    if (!text) {
        out.clear();
        return true;
    }
    size_t n = strlen(text);
    if (!platUtf8Valid(text, n)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    out.assign(text, n);
    return true;
}

bool platTextIn(const char16_t *text, std::string &out)
{
    if (!text) {
        out.clear();
        return true;
    }
    if (!platUtf16ToUtf8(text, platU16Len(text), out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return true;
}

bool platTextOut(const std::string &utf8, std::string &out)
{
    if (!platUtf8Valid(utf8.data(), utf8.size())) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    out = utf8;
    return true;
}

bool platTextOut(const std::string &utf8, std::u16string &out)
{
    if (!platUtf8ToUtf16(utf8.data(), utf8.size(), out)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return false;
    }
    return true;
}

size_t platTextLen(const char16_t *s) { return platU16Len(s); }

// Works on the text alone, without looking at the file system, so a link before ".." is not
// followed. The result starts with one slash and has none at its end: "a//b/../c/" gives "/a/c",
// and an empty path gives "/".
std::string platPathCollapse(const std::string &path, const char *seps)
{
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < path.size()) {
        size_t start = path.find_first_not_of(seps, i);
        if (start == std::string::npos)
            break;
        i = path.find_first_of(seps, start);
        if (i == std::string::npos)
            i = path.size();
        std::string part = path.substr(start, i - start);
        if (part == ".")
            continue;
        if (part == "..") {
            // A ".." with nothing left to remove is dropped, so the result cannot climb above the
            // root.
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.push_back(std::move(part));
    }
    std::string out;
    for (const std::string &p : parts) {
        out.push_back('/');
        out += p;
    }
    return out.empty() ? std::string("/") : out;
}

std::string platPathDir(const std::string &path)
{
    size_t end = path.size();
    // Slashes at the end do not count as a separator, but a lone "/" is kept so that the root
    // stays the root.
    while (end > 1 && path[end - 1] == '/')
        end--;
    // For an empty path end - 1 wraps to the largest value; rfind then searches the whole empty
    // string, finds nothing and the result is ".".
    size_t slash = path.rfind('/', end - 1);
    if (slash == std::string::npos)
        return ".";
    // Drops the rest of a run of slashes: "a//b" gives "a", and "//b" comes down to "/".
    while (slash > 0 && path[slash - 1] == '/')
        slash--;
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string platPathBase(const std::string &path)
{
    size_t end = path.size();
    while (end > 1 && path[end - 1] == '/')
        end--;
    // "a/b/" gives "b" and a name without a slash is returned whole. For "/" the start lies just
    // past the slash and the result is empty.
    size_t slash = end ? path.rfind('/', end - 1) : std::string::npos;
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(start, end - start);
}

DWORD platSetLastErrorForPath(int err, const std::string &path)
{
    // ENOENT does not say which part of the path is missing, while Win32 has two codes for it. The
    // parent directory decides: if it exists, only the last name is missing.
    if (err == ENOENT) {
        struct stat st;
        std::string dir = platPathDir(path);
        // An empty path is tested by itself, as platPathDir gives "." for it, which would normally
        // pass as an existing directory.
        if (path.empty() || stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return ERROR_PATH_NOT_FOUND;
        }
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    return platSetLastErrorFromErrno(err);
}

DWORD platSetLastErrorForFind(int err, const std::string &pattern, bool listed)
{
    // With listed set, ENOENT means file not found at once, without asking for the parent
    // directory.
    if (err == ENOENT && listed) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return ERROR_FILE_NOT_FOUND;
    }
    return platSetLastErrorForPath(err, pattern);
}

static bool sameNoCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        // Folds ASCII letters only, whatever the locale; other bytes have to be equal.
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

bool platIsLocalMachine(const std::string &machine)
{
    std::string name = machine;
    // Takes off one leading pair of slashes of either kind, so "\\\\box" is compared as "box". A
    // name that is empty after this means the local machine.
    if (name.size() >= 2 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/'))
        name.erase(0, 2);
    if (name.empty() || sameNoCase(name, "localhost"))
        return true;
    char host[256];
    if (gethostname(host, sizeof host) != 0)
        return false;
    // gethostname may leave a cut name without its NUL.
    host[sizeof host - 1] = '\0';
    std::string full = host;
    // Accepts the full host name or its part before the first dot: on "box.lan" both "BOX.LAN" and
    // "box" match. Without a dot, find gives npos and substr takes the whole name.
    return sameNoCase(name, full) || sameNoCase(name, full.substr(0, full.find('.')));
}
