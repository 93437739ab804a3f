/*
** Windows runtime file helpers. See platcrt_files.h.
*/
#include "platform/platcrt_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platname.h"
#include "platform/platsys.h"

/* A variable's value through the platform's locked environment access. */
static bool envValue(const char *name, std::string &out)
{
    // With no buffer the call answers the size including the NUL, 0 for an unset variable. A
    // variable set to nothing gives 1, so it counts as found with an empty value.
    DWORD need = GetEnvironmentVariableA(name, nullptr, 0);
    while (need > 0) {
        std::vector<char> buf(need);
        DWORD got = GetEnvironmentVariableA(name, buf.data(), need);
        // A result below the buffer size is the length without the NUL; anything else is the new
        // size needed, and the loop tries again with that.
        if (got < need) {
            out.assign(buf.data(), got);
            return true;
        }
        need = got; /* it grew meanwhile */
    }
    return false;
}

static bool isDirectory(const std::string &path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string platTempDir(const char *callerDir)
{
    // Each candidate must exist as a directory at the time of the call, so a stale TMP falls
    // through to the next choice instead of failing. The final /tmp is returned without a check.
    std::string dir;
    if (envValue("TMP", dir) && isDirectory(dir))
        return dir;
    if (callerDir && isDirectory(callerDir))
        return callerDir;
    if (envValue("TMPDIR", dir) && isDirectory(dir))
        return dir;
    return "/tmp";
}

int platTempReserveTemplate(char *templ)
{
    if (!templ)
        return EINVAL;
    int fd = mkostemp(templ, O_CLOEXEC);
    if (fd < 0)
        return errno;
    // The empty file stays behind and holds the name; the caller opens it by name later and is the
    // one to remove it.
    close(fd);
    return 0;
}

int platTempReserve(const std::string &dir, const char *prefix, std::string &name)
{
    name = dir;
    if (name.empty() || name.back() != '/')
        name.push_back('/');
    if (prefix)
        name.append(prefix);
    name.append("XXXXXX");
    // mkostemp overwrites the X's in place, so name ends up with the real file name. From "/tmp"
    // and "ab" the template is "/tmp/abXXXXXX".
    return platTempReserveTemplate(name.data());
}

static bool isSep(char c) { return c == '/' || c == '\\'; }

/* May throw std::bad_alloc; false with errno when the current directory
** cannot be read. */
static bool fullPath(const char *rel, std::string &out)
{
    std::string in;
    if (!rel || !*rel || !isSep(rel[0])) {
        // With a null buffer glibc's getcwd allocates the result itself, hence free as the
        // deleter.
        std::unique_ptr<char, void (*)(void *)> cwd(getcwd(nullptr, 0), free);
        if (!cwd)
            return false;
        in = cwd.get();
        in.push_back('/');
    }
    if (rel)
        in.append(rel);
    out = platPathCollapse(in, "/\\");
    // Collapsing drops a trailing separator, so it is put back, as '/', when relPath ended with
    // one. The root already ends with its own.
    if (out != "/" && rel && *rel && isSep(rel[strlen(rel) - 1]))
        out.push_back('/');
    return true;
}

char *platFullPath(char *absPath, const char *relPath, size_t maxLength)
{
    std::string full;
    if (!fullPath(relPath, full))
        return nullptr;
    if (!absPath) {
        // The block is never smaller than PLAT_MAX_PATH: a result of 10 characters still gets 260
        // bytes, one of 300 gets 301.
        size_t size = full.size() + 1 > (size_t)PLAT_MAX_PATH ? full.size() + 1 : (size_t)PLAT_MAX_PATH;
        char *block = (char *)malloc(size);
        if (!block) {
            errno = ENOMEM;
            return nullptr;
        }
        memcpy(block, full.c_str(), full.size() + 1);
        return block;
    }
    if (full.size() + 1 > maxLength) {
        errno = ERANGE;
        return nullptr;
    }
    memcpy(absPath, full.c_str(), full.size() + 1);
    return absPath;
}

static void clear(char *s)
{
    if (s)
        *s = '\0';
}

/* Copies [from, from + len) into out when out is given. */
static void put(char *out, const char *from, size_t len)
{
    if (out) {
        memcpy(out, from, len);
        out[len] = '\0';
    }
}

void platSplitPath(const char *path, char *drive, char *dir, char *fname, char *ext)
{
    clear(drive);
    if (!path) {
        clear(dir);
        clear(fname);
        clear(ext);
        errno = EINVAL;
        return;
    }
    // The last dot is looked for only after the last separator, so "a.b/c" has no extension.
    // "x/b.tar.gz" splits into "x/", "b.tar" and ".gz", and ".profile" gives an empty name with
    // ".profile" as the extension.
    size_t len = strlen(path);
    size_t base = len;
    while (base > 0 && !isSep(path[base - 1]))
        base--;
    const char *dot = strrchr(path + base, '.');
    size_t nameEnd = dot ? (size_t)(dot - path) : len;
    size_t dirLen = base, nameLen = nameEnd - base, extLen = len - nameEnd;
    // The sizes are tested for all requested parts before any is written, so the caller never gets
    // a mix of old and new parts. A length equal to the limit is refused because the NUL needs a
    // place.
    if ((dir && dirLen >= PLAT_MAX_DIR) || (fname && nameLen >= PLAT_MAX_FNAME) || (ext && extLen >= PLAT_MAX_EXT)) {
        clear(dir);
        clear(fname);
        clear(ext);
        errno = ERANGE;
        return;
    }
    put(dir, path, dirLen);
    put(fname, path + base, nameLen);
    put(ext, path + nameEnd, extLen);
}

void platMakePath(char *path, const char *drive, const char *dir, const char *fname, const char *ext)
{
    (void)drive; /* no drive letters on Linux */
    if (!path) {
        errno = EINVAL;
        return;
    }
    // Built in a local buffer and copied at the end, so the inputs may overlap path and a failure
    // never leaves half a result there.
    char out[PLAT_MAX_PATH];
    size_t n = 0;
    auto add = [&](const char *s, size_t len) {
        // Keeps one byte free for the NUL: at most 259 characters fit in the 260.
        if (n + len >= sizeof out)
            return false;
        memcpy(out + n, s, len);
        n += len;
        return true;
    };
    bool ok = true;
    if (dir && *dir) {
        size_t len = strlen(dir);
        ok = add(dir, len) && (isSep(dir[len - 1]) || add("/", 1));
    }
    if (ok && fname)
        ok = add(fname, strlen(fname));
    if (ok && ext && *ext)
        ok = (ext[0] == '.' || add(".", 1)) && add(ext, strlen(ext));
    if (!ok) {
        *path = '\0';
        errno = ERANGE;
        return;
    }
    out[n] = '\0';
    memcpy(path, out, n + 1);
}

/* The full path of candidate into pathname when candidate exists. */
static bool tryCandidate(const std::string &candidate, char *pathname, int *err)
{
    // The result says whether the search is over, not whether it succeeded. A candidate that
    // exists but whose full path cannot be given also ends it, with the reason in *err.
    if (access(candidate.c_str(), F_OK) != 0)
        return false;
    std::string full;
    if (!fullPath(candidate.c_str(), full)) {
        *err = errno;
        return true;
    }
    if (full.size() + 1 > PLAT_MAX_PATH) {
        *err = ERANGE;
        return true;
    }
    memcpy(pathname, full.c_str(), full.size() + 1);
    *err = 0;
    return true;
}

void platSearchEnv(const char *filename, const char *varname, char *pathname)
{
    if (!pathname) {
        errno = EINVAL;
        return;
    }
    *pathname = '\0';
    if (!filename || !varname) {
        errno = EINVAL;
        return;
    }
    if (!*filename) {
        errno = ENOENT;
        return;
    }
    // Stays ENOENT until a candidate ends the search; tryCandidate then puts 0 or its own error
    // here.
    int err = ENOENT;
    bool found = tryCandidate(filename, pathname, &err);
    std::string list;
    if (!found && envValue(varname, list)) {
        size_t pos = 0;
        // pos is one past the last ':' found. At the end of the list it becomes size + 1, which
        // stops the loop; the empty entries of "a::b" are skipped and do not stand for the current
        // directory.
        while (!found && pos <= list.size()) {
            size_t end = list.find(':', pos);
            if (end == std::string::npos)
                end = list.size();
            std::string dir = list.substr(pos, end - pos);
            pos = end + 1;
            if (dir.empty())
                continue;
            if (!isSep(dir.back()))
                dir.push_back('/');
            found = tryCandidate(dir + filename, pathname, &err);
        }
    }
    if (err != 0) {
        *pathname = '\0';
        errno = err;
    }
}
