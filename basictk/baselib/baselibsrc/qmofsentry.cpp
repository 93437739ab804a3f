/*
** File-system entries. See qmofsentry.h.
*/
#include "basictk/baselib/baselibsrc/qmofsentry.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platcrt_files.h"
#include "platform/platerror.h"
#include "platform/platfile.h"

namespace {

// Turns path text into one canonical spelling and works on the file system with it: querying,
// creating, deleting, moving, copying and linking. SetPath sends text through normalized and
// canonical, so the methods for name, parent and extension can cut the stored path at '/' without
// touching the disk. Disk work goes through the Win32-style layer or direct POSIX calls, and two
// tables turn either kind of error into the same set of codes. An info entry adds a snapshot of
// type, size and time, which Refresh replaces.
inline bool isSep(char c) { return c == '/' || c == '\\'; }

/* The shared walk of the canonicalisers: the root prefix, then the
** components. resolve drops "." and pops for "..". */
int canonical(char *out, const std::string &in, int *position, bool resolve, bool replaceInvalid)
{
    // The result is never longer than the input, so out needs room for the input length plus one.
    // No size is passed in, and the caller must guarantee it.
    size_t i = 0, n = in.size();
    std::string root;
    if (n > 0 && isSep(in[0])) {
        // Two or more leading separators give the root "//", a single one gives "/". The loop then
        // skips them all, so "///a" becomes "//a".
        root = (n > 1 && isSep(in[1])) ? "//" : "/";
        while (i < n && isSep(in[i]))
            ++i;
    }
    std::vector<std::string> parts;
    while (i < n) {
        size_t start = i;
        while (i < n && !isSep(in[i]))
            ++i;
        std::string part = in.substr(start, i - start);
        while (i < n && isSep(in[i]))
            ++i;
        if (resolve && part == ".")
            continue;
        if (resolve && part == "..") {
            // A ".." with nothing left to pop fails the whole call, below a root as well:
            // "/a/../.." pops "a" and then answers -1. Neither out nor position has been written
            // at that point.
            if (parts.empty())
                return -1;
            parts.pop_back();
            continue;
        }
        if (replaceInvalid) {
            std::string clean;
            for (size_t k = 0; k < part.size();) {
                // Each byte that starts no valid character becomes one '?', and the scan resumes
                // at the next byte. Replacing byte for byte keeps the length within the caller's
                // buffer.
                int len = qmo_mblen(part.c_str() + k, part.size() - k);
                if (len <= 0) {
                    clean += '?';
                    ++k;
                } else {
                    clean.append(part, k, (size_t)len);
                    k += (size_t)len;
                }
            }
            part.swap(clean);
        }
        parts.push_back(part);
    }
    std::string result = root;
    // Ends up as the offset where the last component starts. For "/a//b/" the result is "/a/b",
    // the length 4 and the offset 3; with a single component it is the root's length.
    size_t lastSep = root.size();
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) {
            result += '/';
            lastSep = result.size();
        }
        result += parts[k];
    }
    // A bare root has no last component and reports -1, an empty path reports 0.
    if (position)
        *position = parts.empty() && !root.empty() ? -1 : (parts.empty() ? 0 : (int)lastSep);
    if (out)
        memcpy(out, result.c_str(), result.size() + 1);
    return (int)result.size();
}

// Unifies separators only: "a\\b//c/" becomes "a/b/c". "." and ".." stay, since dropping them as
// text could name another file when a link is in the path, and invalid bytes stay so that the name
// still matches the one on disk.
std::string normalized(const char *path)
{
    if (!path || !*path)
        return std::string();
    std::vector<char> buf(strlen(path) + 1);
    int n = canonical(buf.data(), path, nullptr, false, false);
    return std::string(buf.data(), (size_t)n);
}

DWORD attributesOf(const char *path) { return win32GetFileAttributesA(path); }

// Reads the attributes first and changes one bit, so that the others are written back as they
// were.
bool setAttribute(const char *path, DWORD bit, bool on)
{
    DWORD attr = attributesOf(path);
    if (attr == INVALID_FILE_ATTRIBUTES)
        return false;
    attr = on ? (attr | bit) : (attr & ~bit);
    return win32SetFileAttributesA(path, attr) != FALSE;
}

// The empty path, which GetParent returns when there is no parent, counts as missing without
// asking the system.
bool exists(const char *path) { return *path && attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

// For calls that report through errno. It must agree with qmoFSErrorCode: a name that is too long
// gives QMO_FS_SHARING in both, so callers see one code whichever layer failed.
int errnoCode(int e)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR: return QMO_FS_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY: return QMO_FS_EXISTS;
    case EACCES:
    case EPERM:
    case EROFS: return QMO_FS_ACCESS_DENIED;
    case ENOSPC: return QMO_FS_DISK_FULL;
    case EDQUOT: return QMO_FS_NO_QUOTA;
    case ENAMETOOLONG: return QMO_FS_SHARING;
    case EIO: return QMO_FS_IO_ERROR;
    case EINTR: return QMO_FS_INTERRUPTED;
    default: return QMO_FS_OTHER;
    }
}

/* The real path of p's nearest existing ancestor with the rest appended
** lexically: where p is, or would be, in the file system. */
std::string locate(const std::string &p)
{
    std::string abs = p;
    if (abs.empty() || abs[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd))
            return std::string();
        // realpath below needs a starting point that can be shortened down to "/", so a relative
        // path is first put under the current directory.
        abs = std::string(cwd) + "/" + abs;
    }
    std::vector<char> buf(abs.size() + 1);
    int n = canonical(buf.data(), abs, nullptr, true, false);
    if (n < 0)
        return std::string();
    abs.assign(buf.data(), (size_t)n);
    std::string rest;
    // Each pass that fails moves the last component from abs to the front of rest. If "/t/a" is a
    // link to "/d" and "/t/a/b/c" does not exist, rest grows to "c" and then "b/c", realpath
    // answers "/d", and the result is "/d/b/c". An empty result means the place could not be
    // determined.
    for (;;) {
        char real[PATH_MAX];
        if (realpath(abs.c_str(), real)) {
            std::string r = real;
            if (!rest.empty())
                r += (r == "/" ? "" : "/") + rest;
            return r;
        }
        size_t cut = abs.find_last_of('/');
        if (cut == std::string::npos || abs == "/")
            return std::string();
        rest = abs.substr(cut + 1) + (rest.empty() ? "" : "/" + rest);
        abs = cut == 0 ? "/" : abs.substr(0, cut);
    }
}

/* A symbolic link copied as a link. */
int copyLink(const std::string &from, const std::string &to)
{
    // readlink writes no terminator, hence the extra byte and the '\0' set below. The target text
    // is copied unchanged, so a relative link is read from its new folder. symlink does not
    // replace an existing entry; that comes back as QMO_FS_EXISTS.
    std::vector<char> target(PATH_MAX + 1);
    ssize_t n = readlink(from.c_str(), target.data(), PATH_MAX);
    if (n < 0)
        return errnoCode(errno);
    target[(size_t)n] = '\0';
    if (symlink(target.data(), to.c_str()) != 0)
        return errnoCode(errno);
    return 0;
}

} // namespace

// Takes plain Win32 codes and HRESULT values alike. Remove and CopyTo use 0 for success, so no
// case here may map to 0.
int qmoFSErrorCode(DWORD e)
{
    switch (e) {
    case 995:  /* ERROR_OPERATION_ABORTED */
    case 996:  /* ERROR_IO_INCOMPLETE */
    case 997:  /* ERROR_IO_PENDING */
    case 1117: /* ERROR_IO_DEVICE */
    case 1016: /* ERROR_REGISTRY_IO_FAILED */
    case 0x80028CA2u: /* TYPE_E_IOERROR */ return QMO_FS_IO_ERROR;
    case 1816: /* ERROR_NOT_ENOUGH_QUOTA */ return QMO_FS_NO_QUOTA;
    case 39:  /* ERROR_HANDLE_DISK_FULL */
    case 112: /* ERROR_DISK_FULL */
    case 0x80030070u: /* STG_E_MEDIUMFULL */ return QMO_FS_DISK_FULL;
    case 32: /* ERROR_SHARING_VIOLATION */
    case 206: /* ERROR_FILENAME_EXCED_RANGE */ return QMO_FS_SHARING;
    case 2:   /* ERROR_FILE_NOT_FOUND */
    case 3:   /* ERROR_PATH_NOT_FOUND */
    case 267: /* ERROR_DIRECTORY */
    case 1751: return QMO_FS_NOT_FOUND;
    case 80:  /* ERROR_FILE_EXISTS */
    case 183: /* ERROR_ALREADY_EXISTS */
    case 145: /* ERROR_DIR_NOT_EMPTY */ return QMO_FS_EXISTS;
    case 5:           /* ERROR_ACCESS_DENIED */
    case 12:          /* ERROR_INVALID_ACCESS */
    case 65:          /* ERROR_NETWORK_ACCESS_DENIED */
    case 994:         /* ERROR_EA_ACCESS_DENIED */
    case 0x80070005u: /* E_ACCESSDENIED */
    case 0x80030005u: /* STG_E_ACCESSDENIED */ return QMO_FS_ACCESS_DENIED;
    case 162: /* ERROR_SIGNAL_PENDING */ return QMO_FS_INTERRUPTED;
    default: return QMO_FS_OTHER;
    }
}

/* ---- qmoFSEntry ---------------------------------------------------------- */

qmoFSEntry::qmoFSEntry(const char *path) : qmoObject() { SetPath(path); }

qmoFSEntry::qmoFSEntry(const char16_t *path) : qmoObject() { SetPath(path); }

qmoFSEntry::qmoFSEntry(const qmoString &path) : qmoObject() { SetPath(path.c_str()); }

qmoFSEntry::qmoFSEntry(const qmoWString &path) : qmoObject() { SetPath(path); }

qmoFSEntry::qmoFSEntry(const qmoFSEntry &directory, const char *name) : qmoObject()
{
    // The directory's path is already canonical and is copied as it is; only the joined result is
    // normalized again. An empty or null name leaves the directory itself.
    m_path = directory.m_path;
    Append(name);
}

qmoFSEntry::~qmoFSEntry() = default;

// Copies the path and nothing else, so an error recorded on either entry does not travel with it.
qmoFSEntry &qmoFSEntry::operator=(const qmoFSEntry &other)
{
    if (this != &other)
        m_path = other.m_path;
    return *this;
}

// Keeps the rule the other methods cut by: '/' is the only separator, it is doubled only in a
// leading "//", and it ends the path only when the path is a bare root. Null gives the empty path.
void qmoFSEntry::SetPath(const char *path) { m_path = normalized(path).c_str(); }

void qmoFSEntry::SetPath(const char16_t *path)
{
    qmoString narrow(path ? path : u"");
    SetPath(narrow.c_str());
}

void qmoFSEntry::SetPath(const qmoWString &path) { SetPath(path.c_str()); }

// Must run directly after the failing call, because a later system call may overwrite the last
// error.
int qmoFSEntry::RecordLastError()
{
    int code = qmoFSErrorCode(GetLastError());
    SetError(code);
    return code;
}

// The component may hold several names and separators of its own. An absolute one does not replace
// a non-empty path: "a" with "/b/" gives "a/b".
void qmoFSEntry::Append(const char *component)
{
    if (!component || !*component)
        return;
    std::string p = c_str();
    if (!p.empty() && p.back() != '/')
        p += '/';
    p += component;
    SetPath(p.c_str());
}

// Adds no separator when the other path is empty, and none when this one is, so appending to an
// empty entry takes over the other path, absolute or not.
void qmoFSEntry::Append(const qmoFSEntry &other)
{
    std::string p = c_str();
    if (!p.empty() && p.back() != '/' && *other.c_str())
        p += '/';
    p += other.c_str();
    SetPath(p.c_str());
}

qmoString qmoFSEntry::GetName() const
{
    const char *p = c_str();
    const char *slash = strrchr(p, '/');
    return qmoString(slash ? slash + 1 : p);
}

// Only a dot in the last component counts: "x.tar.gz" gives "gz", "a.b/c" gives nothing. A leading
// dot counts too, so ".rc" gives "rc".
qmoString qmoFSEntry::GetExtension() const
{
    const char *p = c_str();
    const char *dot = strrchr(p, '.');
    const char *slash = strrchr(p, '/');
    if (!dot || (slash && dot < slash))
        return qmoString("");
    return qmoString(dot + 1);
}

// Cuts at the same dot that GetExtension finds, and drops the dot itself: "x.tar.gz" gives
// "x.tar".
qmoString qmoFSEntry::GetPathWithoutExtension() const
{
    std::string p = c_str();
    size_t dot = p.find_last_of('.');
    size_t slash = p.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return qmoString(p.c_str());
    return qmoString(p.substr(0, dot).c_str());
}

qmoFSEntry qmoFSEntry::GetParent() const
{
    std::string p = c_str();
    size_t slash = p.find_last_of('/');
    int kind = qmoPathPrefixKind(p.c_str());
    // Root length as canonical writes it. "/a/b" gives "/a"; "/a" has its slash at 0, below 1, and
    // gives "/"; "//h" has it at 1, below 2, and gives "//"; "a" and "/" give the empty path.
    // Loops and recursion over parents end at that empty path.
    size_t rootLen = kind == 2 ? 2 : (kind == 1 ? 1 : 0);
    /* A root has no parent; one component below it has the root. */
    if (slash == std::string::npos || p.size() == rootLen)
        return qmoFSEntry();
    if (slash < rootLen)
        return qmoFSEntry(p.substr(0, rootLen).c_str());
    return qmoFSEntry(p.substr(0, slash).c_str());
}

qmoString qmoFSEntry::GetRoot() const { return qmoString(IsAbsolute() ? "/" : ""); }

bool qmoFSEntry::IsAbsolute() const { return c_str()[0] == '/'; }

// Puts the current directory in front as text: "." and ".." stay, and an empty path becomes the
// directory itself. On failure the path is unchanged.
bool qmoFSEntry::MakeAbsolute()
{
    if (IsAbsolute())
        return true;
    qmoFSEntry cwd;
    if (!cwd.SetToCurrentDir())
        return false;
    cwd.Append(*this);
    m_path = cwd.m_path;
    return true;
}

// The path must exist whatever the flags are. For a file, CHECK_WRITE asks for the file to be
// writable and also for its folder to accept a new file.
bool qmoFSEntry::Check(int flags)
{
    DWORD attr = attributesOf(c_str());
    if (attr == INVALID_FILE_ATTRIBUTES)
        return false;
    if (flags & CHECK_WRITE) {
        bool dir = (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (attr & FILE_ATTRIBUTE_READONLY)
            return false;
        if (!dir && access(c_str(), W_OK) != 0)
            return false;
        /* A real write in the directory: a probe file reserved exclusively,
        ** opened, closed and deleted. */
        qmoFSEntry where = dir ? *this : GetParent();
        // A one-component relative path has an empty parent, which stands for the current
        // directory.
        if (!*where.c_str())
            where.SetPath(".");
        char probe[MAX_PATH * 4];
        if (win32GetTempFileNameA(where.c_str(), "wtest", 0, probe) == 0)
            return false;
        HANDLE h = win32CreateFileA(probe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        bool ok = h != INVALID_HANDLE_VALUE && win32CloseFileHandle(h);
        // Deleted before the result is looked at, so a failed open or close leaves no probe file
        // behind either.
        win32DeleteFileA(probe);
        if (!ok)
            return false;
    }
    if (flags & CHECK_EXECUTE)
        return access(c_str(), X_OK) == 0;
    return true;
}

bool qmoFSEntry::Snapshot(qmoFSEntryInfo &info)
{
    if (HasNoDirPart())
        return false;
    info.SetPath(m_path);
    if (!info.Refresh()) {
        // The error was recorded on the caller's temporary info object and would be lost with it,
        // so it is copied to this entry.
        SetError(info.GetError());
        return false;
    }
    return true;
}

// Take sets the file flag for everything that is neither directory nor link, so what is neither
// file nor link is a directory.
bool qmoFSEntry::IsDir()
{
    qmoFSEntryInfo info;
    return Snapshot(info) && !info.IsFile() && !info.IsLink();
}

bool qmoFSEntry::IsFile()
{
    qmoFSEntryInfo info;
    return Snapshot(info) && info.IsFile();
}

// The qualified call runs this class's own IsFile, which takes a new snapshot, even when a
// subclass overrides IsFile.
bool qmoFSEntry::IsFileNow() { return qmoFSEntry::IsFile(); }

// Asks about the nearest ancestor that exists, so the space can be checked for a path still to be
// created. The answer is in bytes, -1 on failure.
double qmoFSEntry::GetFreeSpace()
{
    qmoString where = GetExistingAncestor();
    if (where.GetLength() == 0) {
        if (IsAbsolute())
            return -1;
        where = ".";
    }
    ULONGLONG avail = 0, total = 0, free = 0;
    if (!qmoWin32GetDiskFreeSpaceEx(where.c_str(), &avail, &total, &free)) {
        SetError(QMO_FS_SHARING);
        return -1;
    }
    return (double)avail;
}

bool qmoFSEntry::SetReadOnly(bool on) { return setAttribute(c_str(), FILE_ATTRIBUTE_READONLY, on); }

bool qmoFSEntry::IsReadOnly()
{
    DWORD attr = attributesOf(c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_READONLY);
}

bool qmoFSEntry::SetHidden(bool on) { return setAttribute(c_str(), FILE_ATTRIBUTE_HIDDEN, on); }

// Anything already at the path, a file included, fails with QMO_FS_EXISTS.
bool qmoFSEntry::CreateDir(bool recursive)
{
    if (exists(c_str())) {
        SetError(QMO_FS_EXISTS);
        return false;
    }
    if (recursive) {
        qmoFSEntry parent = GetParent();
        // The parent is tested first because CreateDir fails on an existing one. With only "a"
        // present, "a/b/c" makes "b" in the nested call and then "c". Folders made before a
        // failure stay.
        if (*parent.c_str() && !exists(parent.c_str()) && !parent.CreateDir(true)) {
            SetError(parent.GetError());
            return false;
        }
    }
    if (!win32CreateDirectoryA(c_str(), nullptr)) {
        RecordLastError();
        return false;
    }
    return true;
}

int qmoFSEntry::Remove()
{
    DWORD attr = attributesOf(c_str());
    if (attr == INVALID_FILE_ATTRIBUTES)
        return RecordLastError();
    // A link to a directory is not entered but goes to the delete below, so the contents of its
    // target are left alone.
    if ((attr & FILE_ATTRIBUTE_DIRECTORY) && !(attr & FILE_ATTRIBUTE_REPARSE_POINT)) {
        qmoDirScan scan;
        if (!qmoDirOpen(&scan, c_str()))
            return RecordLastError();
        int rc = 0, step;
        // Stops at the first child that fails; what was deleted before stays deleted. A step of 1
        // is a failed read, other nonzero values are the end of the scan.
        while (rc == 0 && (step = qmoDirNext(&scan)) == 0) {
            const char *name = qmoDirEntryName(&scan);
            if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                continue;
            qmoFSEntry child(*this, name);
            rc = child.Remove();
        }
        // Taken before qmoDirClose, which may change the last error.
        if (rc == 0 && step == 1)
            rc = RecordLastError();
        qmoDirClose(&scan);
        if (rc != 0) {
            SetError(rc);
            return rc;
        }
        if (!win32RemoveDirectoryA(c_str()))
            return RecordLastError();
        return 0;
    }
    if (!win32DeleteFileA(c_str()))
        return RecordLastError();
    return 0;
}

// A missing source is recorded on this entry, the other failures on target. Missing parent folders
// of the target are created and stay even if the move fails. This entry keeps its old path.
bool qmoFSEntry::Move(qmoFSEntry &target, bool replace)
{
    if (!exists(c_str())) {
        SetError(QMO_FS_NOT_FOUND);
        return false;
    }
    if (!exists(target.c_str())) {
        qmoFSEntry parent = target.GetParent();
        if (*parent.c_str() && !exists(parent.c_str()) && !parent.CreateDir(true)) {
            target.SetError(parent.GetError());
            return false;
        }
    }
    if (!win32MoveFileExA(c_str(), target.c_str(), replace ? (DWORD)MOVEFILE_REPLACE_EXISTING : 0u)) {
        target.RecordLastError();
        return false;
    }
    return true;
}

// A file or link copied to an existing directory goes inside it under its own name. A directory is
// merged instead: with "b" present, copying "a" to "b" puts "a/x" at "b/x". The first failure ends
// the copy and leaves what was already written.
int qmoFSEntry::CopyTo(const qmoFSEntry &target)
{
    DWORD attr = attributesOf(c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) {
        SetError(QMO_FS_NOT_FOUND);
        return QMO_FS_NOT_FOUND;
    }
    qmoFSEntry to = target;
    DWORD targetAttr = attributesOf(to.c_str());
    bool targetIsDir = targetAttr != INVALID_FILE_ATTRIBUTES && (targetAttr & FILE_ATTRIBUTE_DIRECTORY) &&
                       !(targetAttr & FILE_ATTRIBUTE_REPARSE_POINT);
    int rc = 0;
    if (attr & FILE_ATTRIBUTE_REPARSE_POINT) {
        if (targetIsDir)
            to.Append(GetName());
        rc = copyLink(c_str(), to.c_str());
    } else if (attr & FILE_ATTRIBUTE_DIRECTORY) {
        // Compared as real paths, so a link cannot hide that the target lies inside the source.
        // The added '/' keeps siblings apart: from "/d/a", the target "/d/a/b" is refused while
        // "/d/ab" is allowed.
        std::string from = locate(c_str()), into = locate(to.c_str());
        if (from.empty() || into.empty() || into == from ||
            into.compare(0, from.size() + 1, from == "/" ? "/" : from + "/") == 0) {
            rc = QMO_FS_ACCESS_DENIED; /* its own subtree: the copy would never end */
        } else if (!targetIsDir && !to.CreateDir(true)) {
            rc = to.GetError();
        } else {
            qmoDirScan scan;
            if (!qmoDirOpen(&scan, c_str())) {
                rc = qmoFSErrorCode(GetLastError());
            } else {
                int step;
                while (rc == 0 && (step = qmoDirNext(&scan)) == 0) {
                    const char *name = qmoDirEntryName(&scan);
                    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
                        continue;
                    qmoFSEntry child(*this, name);
                    rc = child.CopyTo(qmoFSEntry(to, name));
                }
                if (rc == 0 && step == 1)
                    rc = qmoFSErrorCode(GetLastError());
                qmoDirClose(&scan);
            }
        }
    } else {
        if (targetIsDir)
            to.Append(GetName());
        // FALSE lets the copy overwrite an existing file. The source's attributes follow, and
        // failing to set them is reported even though the data is already there.
        if (!win32CopyFileA(c_str(), to.c_str(), FALSE))
            rc = qmoFSErrorCode(GetLastError());
        else if (!win32SetFileAttributesA(to.c_str(), attr))
            rc = QMO_FS_ACCESS_DENIED;
    }
    if (rc != 0)
        SetError(rc);
    return rc;
}

// Makes this path a hard link to source, or a copy when that fails. A symbolic request goes
// straight to the copy. So true does not prove a link: status is written only when no hard link
// was made, and the caller should set it beforehand.
bool qmoFSEntry::LinkFrom(const qmoFSEntry &source, bool symbolic, int *status)
{
    int why = E_UNSUPPORTED;
    if (!symbolic) {
        qmoWString to(c_str()), from(source.c_str());
        if (CreateHardLinkW(to.c_str(), from.c_str(), nullptr))
            return true;
        switch (GetLastError()) {
        case ERROR_INVALID_FUNCTION:
        case 59: /* ERROR_UNEXP_NET_ERR */ why = E_UNSUPPORTED; break;
        case ERROR_ACCESS_DENIED: why = 256; break;
        case ERROR_NOT_SAME_DEVICE: why = 265; break;
        case ERROR_FILE_NOT_FOUND: why = E_NOT_FOUND; break;
        default: why = 1;
        }
    }
    if (status)
        *status = why;
    // CopyTo records errors on the entry it copies, so it needs one that can be modified.
    qmoFSEntry from = source;
    return from.CopyTo(*this) == 0;
}

// Starts with the path itself. The result is empty when nothing on the way up exists, as for a
// relative "x/y" without "x".
qmoString qmoFSEntry::GetExistingAncestor()
{
    qmoFSEntry e = *this;
    while (*e.c_str()) {
        if (exists(e.c_str()))
            return e.m_path;
        e = e.GetParent();
    }
    return qmoString("");
}

bool qmoFSEntry::SetToCurrentDir()
{
    std::vector<char> buf(MAX_PATH);
    for (;;) {
        DWORD n = win32GetCurrentDirectoryA((DWORD)buf.size(), buf.data());
        if (n == 0) {
            RecordLastError();
            return false;
        }
        if (n < buf.size()) {
            SetPath(buf.data());
            return true;
        }
        // A count that does not fit is the size needed. Growing past it and asking again also
        // covers a current directory that changed between the calls.
        buf.resize(n + 1);
    }
}

// The current directory belongs to the whole process: relative entries, in other threads too, mean
// another place afterwards unless MakeAbsolute was called on them first.
bool qmoFSEntry::ChangeDir()
{
    if (!win32SetCurrentDirectoryA(c_str())) {
        RecordLastError();
        return false;
    }
    return true;
}

bool qmoFSEntry::SetToHomeDir()
{
    qmoString home;
    if (!qmoGetEnv("HOME", home) || home.GetLength() == 0) {
        SetError(QMO_FS_OTHER); /* ERROR_ENVVAR_NOT_FOUND */
        return false;
    }
    SetPath(home);
    return true;
}

bool qmoFSEntry::SetToAppDataDir()
{
    qmoString dir;
    // A relative value is ignored like a missing one, and the folder becomes ".config" under the
    // home directory.
    if (!qmoGetEnv("XDG_CONFIG_HOME", dir) || dir.c_str()[0] != '/') {
        if (!SetToHomeDir())
            return false;
        Append(".config");
    } else {
        SetPath(dir);
    }
    if (exists(c_str()))
        return true;
    qmoFSEntry parent = GetParent();
    if (*parent.c_str() && !exists(parent.c_str()) && !parent.CreateDir(true)) {
        SetError(parent.GetError());
        return false;
    }
    // Access for the owner only. EEXIST counts as success, because another process may have
    // created the folder since the check above.
    if (mkdir(c_str(), 0700) != 0 && errno != EEXIST) {
        SetError(errnoCode(errno));
        return false;
    }
    return true;
}

bool qmoFSEntry::SetToTempDir()
{
    SetPath(platTempDir().c_str());
    return true;
}

bool qmoFSEntry::SetToTempFileName(const char *prefix, const qmoFSEntry *directory)
{
    std::string dir = directory ? directory->c_str() : platTempDir();
    char name[MAX_PATH * 4];
    // With 0 as the number the call also creates the file, which reserves the name; the caller has
    // to delete it. A null directory means the temporary folder.
    if (win32GetTempFileNameA(dir.c_str(), prefix ? prefix : "", 0, name) == 0) {
        RecordLastError();
        return false;
    }
    SetPath(name);
    return true;
}

bool qmoFSEntry::GetNetworkPath(qmoString &out, int port, bool trailingSlash) const
{
    if (!IsAbsolute())
        return false;
    char host[257] = "";
    // One byte less than the buffer is passed, so the zero at the end survives even if a long name
    // is cut without a terminator.
    if (qmo_gethostname(host, sizeof host - 1) != 0)
        return false;
    qmoString address;
    if (!qmoNetHostToAddressText(host, address))
        return false;
    std::string text = std::string("qrfs://") + address.c_str();
    // A port of 0 or below is left out. The path follows directly, which is why it has to be
    // absolute: its '/' ends the host part.
    if (port > 0)
        text.append(":") += std::to_string(port);
    text += c_str();
    if (trailingSlash && text.back() != '/')
        text += '/';
    out = text.c_str();
    return true;
}

// Expects the text without a scheme. "//srv:70/a" gives "srv", 70 and "/a"; "//srv" gives port -1
// and path "/"; a single leading '/' means a local path. The outputs are written only on success.
bool qmoFSEntry::ParseNetworkPath(const char *text, qmoString &host, int &port, qmoString &path)
{
    if (!text || text[0] != '/')
        return false;
    if (text[1] != '/') {
        host = "localhost";
        port = -1;
        path = text;
        return true;
    }
    std::string rest = text + 2;
    size_t slash = rest.find('/');
    std::string hostPort = rest.substr(0, slash);
    std::string p = slash == std::string::npos ? "/" : rest.substr(slash);
    int number = -1;
    size_t colon = hostPort.find_last_of(':');
    if (colon != std::string::npos) {
        std::string digits = hostPort.substr(colon + 1);
        // At most five digits reach stoi, so it cannot overflow; values from 65536 to 99999 are
        // refused just below.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        number = std::stoi(digits);
        if (number > 65535)
            return false;
        hostPort.resize(colon);
    }
    // Checked after the port is cut off, so "//:70/a" fails as well.
    if (hostPort.empty())
        return false;
    host = hostPort.c_str();
    port = number;
    path = p.c_str();
    return true;
}

/* ---- qmoFSEntryInfo ------------------------------------------------------ */

qmoFSEntryInfo::qmoFSEntryInfo(const char *path) : qmoFSEntry(path) { Refresh(); }

qmoFSEntryInfo::qmoFSEntryInfo(const qmoString &path) : qmoFSEntry(path) { Refresh(); }

qmoFSEntryInfo::qmoFSEntryInfo(const qmoFSEntry &entry) : qmoFSEntry(entry) { Refresh(); }

qmoFSEntryInfo::qmoFSEntryInfo(const qmoFSEntry &directory, const char *name) : qmoFSEntry(directory, name)
{
    Refresh();
}

// Fills the snapshot from a stat result the caller already has, without asking the system again.
qmoFSEntryInfo::qmoFSEntryInfo(const qmoFSEntry &entry, const qmo_stat64_t &st) : qmoFSEntry(entry) { Take(st); }

void qmoFSEntryInfo::Take(const qmo_stat64_t &st)
{
    unsigned type = st.st_mode & 0xF000u;
    m_isLink = type == 0xA000u;
    // Devices, pipes and sockets count as files: only the directory and link types are excluded.
    m_isFile = type != 0x4000u && !m_isLink;
    m_size = st.st_size;
    m_time.SetSeconds(st.st_mtime64);
    m_valid = true;
}

bool qmoFSEntryInfo::Refresh(bool follow)
{
    // Cleared first, so after a failure the old type, size and time are still in the fields but
    // marked as not valid.
    m_valid = false;
    qmo_stat64_t st;
    memset(&st, 0, sizeof st);
    if (follow) {
        if (qmoStat(c_str(), &st) != 0) {
            SetError(errnoCode(errno));
            return false;
        }
    } else {
        /* The runtime's stat reads through links; the link itself needs
        ** lstat. */
        struct stat ls;
        if (!*c_str() || lstat(c_str(), &ls) != 0) {
            // With an empty path lstat was not called and errno would be left from something
            // earlier, so ENOENT is given instead.
            SetError(errnoCode(*c_str() ? errno : ENOENT));
            return false;
        }
        // Rewrites the system's mode as the type values Take tests; only the type is kept, not the
        // permission bits.
        st.st_mode = (uint16_t)((ls.st_mode & S_IFMT) == S_IFLNK ? 0xA000u : (S_ISDIR(ls.st_mode) ? 0x4000u : 0x8000u));
        st.st_size = ls.st_size;
        st.st_mtime64 = ls.st_mtime;
    }
    Take(st);
    return true;
}

bool qmoFSEntryInfo::IsFileNow()
{
    // The result can be ignored because a failed Refresh leaves m_valid false.
    Refresh();
    return m_valid && m_isFile;
}

/* ---- flat canonicalisers --------------------------------------------------- */

int qmoPathPrefixKind(const char *path)
try {
    if (!path || !isSep(path[0]))
        return 0;
    // Reading the second character is within bounds: the first is a separator, so at worst this
    // one is the terminator.
    return isSep(path[1]) ? 2 : 1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoPathNormalize(char *out, const char *path, int *position)
{
    // "." and ".." are kept here, so canonical cannot answer -1 for them. out needs the length of
    // path plus one.
    return qmoCBarrier<qmoCrtConv>([&] { return canonical(out, path ? path : "", position, false, true); });
}

int qmoPathCanonicalize(char *out, const char *path, int *position)
{
    // Gives -1, with out and position untouched, when ".." climbs above the start of the path.
    return qmoCBarrier<qmoCrtConv>([&] { return canonical(out, path ? path : "", position, true, true); });
}

int qmoPathResolve(char *out, const char *base, const char *relative, int *position)
{
    // relative is always placed below base, even when it starts with '/'. "/a/b" with "../c" gives
    // "/a/c", length 4 and position 3. out must hold both texts, the '/' between them and the
    // terminator.
    return qmoCBarrier<qmoCrtConv>([&] {
        std::string joined = base ? base : "";
        if (!joined.empty())
            joined += '/';
        joined += relative ? relative : "";
        return canonical(out, joined, position, true, true);
    });
}
