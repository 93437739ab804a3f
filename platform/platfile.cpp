/*
** Files and directories. See platfile.h.
**
** Every function is written once as a template over the caller's character
** type; the A and W entry points only instantiate it. Inside, names are
** UTF-8 paths with '/'.
*/
#include "platform/platfile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/platerror.h"
#include "platform/platlock.h"
#include "platform/platname.h"
#include "platform/platown.h"

namespace {

/* ---- share modes among the handles of this process ---------------------- */

enum : DWORD { USE_READ = 1, USE_WRITE = 2, USE_DELETE = 4 };

// Reduces an access mask to the three uses that sharing is about. GENERIC_ALL gives all three; a
// mask with none of the listed bits gives 0, which marks a handle for attributes only.
DWORD usesOf(DWORD access)
{
    DWORD u = 0;
    if (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL | FILE_READ_DATA | FILE_EXECUTE))
        u |= USE_READ;
    if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA))
        u |= USE_WRITE;
    if (access & (GENERIC_ALL | DELETE))
        u |= USE_DELETE;
    return u;
}

/* FILE_SHARE_READ/WRITE/DELETE are the same bits as USE_READ/WRITE/DELETE.
** A handle for attributes only takes part in no sharing, as on Windows. */
bool conflicts(DWORD usesA, DWORD shareA, DWORD usesB, DWORD shareB)
{
    if (usesA == 0 || usesB == 0)
        return false;
    // Both directions must hold: each side's uses have to be allowed by the other side's share
    // mode. A reader that shares only reading (uses 1, share 1) refuses a writer (uses 2), since 2
    // & ~1 is not 0, even when the writer shares everything.
    return (usesA & ~shareB & 7) != 0 || (usesB & ~shareA & 7) != 0;
}

class FileObject;

// Device and inode number name the file itself, so two hard links or differently spelled paths
// lead to the same share entry.
struct FileId {
    FileId(dev_t d, ino_t i) : dev(d), ino(i) {}
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
    bool operator!=(const FileId &o) const { return !(*this == o); }
    bool operator<(const FileId &o) const { return dev < o.dev || (dev == o.dev && ino < o.ino); }
    dev_t dev;
    ino_t ino;
};

/* The open handles of one file, and the name to remove when the last one
** closes (FILE_FLAG_DELETE_ON_CLOSE on any of them). */
struct ShareEntry {
    // Plain pointers without a reference: each object takes itself out in its destructor under the
    // table's lock, so a pointer seen under that lock is still valid.
    std::vector<FileObject *> open;
    std::string deletePath;
};

struct ShareTable {
    std::mutex lock;
    // An entry exists only while at least one registered handle is open. That open descriptor
    // keeps the inode number from being reused, so an id cannot come to mean another file.
    std::map<FileId, ShareEntry> files;
};

ShareTable &shares()
{
    // Never deleted, because a FileObject destroyed late during exit still needs the table.
    static ShareTable *t = new ShareTable;
    return *t;
}

// The object behind a file or pipe handle: it owns the descriptor, remembers the uses and share
// mode that later opens are checked against, and lists the byte ranges locked through it. Only
// objects that went through shareCheck are in the share table; pipe ends, wrapped descriptors and
// the files of a copy are not.
class FileObject : public platKernelObject {
public:
    FileObject(platFd fd_, const struct stat &st, DWORD uses_, DWORD share_)
        : platKernelObject(PLAT_HANDLE_FILE), fd(std::move(fd_)), id(st.st_dev, st.st_ino), uses(uses_), share(share_),
          readPipe(S_ISFIFO(st.st_mode) && (uses_ & USE_READ))
    {
    }
    /* The read end of a pipe is signalled while it holds data or its
    ** writers have gone; other files cannot be waited for. */
    DWORD wait(DWORD milliseconds) override
    {
        if (!readPipe)
            return platKernelObject::wait(milliseconds);
        return platWaitReadable(fd.get(), milliseconds);
    }
    // Only the read end of a pipe offers a descriptor to poll; -1 says there is none.
    int pollDescriptor() const override { return readPipe ? fd.get() : -1; }
    ~FileObject() override
    {
        // The table is updated under its lock, but the name is removed after the lock is released,
        // so no file system call holds up other opens. The path is copied out first because
        // erasing the entry destroys it.
        std::string remove;
        if (registered) {
            ShareTable &t = shares();
            std::lock_guard<std::mutex> g(t.lock);
            auto it = t.files.find(id);
            if (it != t.files.end()) {
                std::vector<FileObject *> &open = it->second.open;
                for (size_t i = 0; i < open.size(); i++)
                    if (open[i] == this) {
                        open.erase(open.begin() + (ptrdiff_t)i);
                        break;
                    }
                if (open.empty()) {
                    remove = it->second.deletePath;
                    t.files.erase(it);
                }
            }
        }
        if (!remove.empty()) {
            /* Only the file the handles opened: the name may have been
            ** reused since. */
            struct stat st;
            // The descriptor is a member and closes only after this body, so the inode is still
            // held and its number cannot belong to a new file while the two are compared. lstat
            // keeps a symbolic link that now has the name from matching through its target.
            if (lstat(remove.c_str(), &st) == 0 && FileId(st.st_dev, st.st_ino) == id)
                unlink(remove.c_str());
        }
    }

    platFd fd; /* closed after the name goes */
    FileId id;
    DWORD uses, share;
    // Set by shareCheck under the table's lock; without it the destructor leaves the table alone,
    // as it must for an open that was refused.
    bool registered = false;
    const bool readPipe;

    /* The byte ranges this handle holds; one still waited for is listed
    ** already, so another thread using the handle sees it. */
    struct Range {
        uint64_t start, end; /* end saturates at kRangeLimit */
        bool exclusive;
    };
    std::mutex rangeLock;
    std::vector<Range> ranges;
};

/* Checks the share modes of every open handle of the file against a new use
** of it; registers `object` (with the name to delete on the last close, when
** given) when it is given and nothing conflicts. */
bool shareCheck(const FileId &id, DWORD uses, DWORD share, FileObject *object,
                const std::string &deletePath = std::string())
{
    // Check and registration happen under one lock, so two conflicting opens cannot both pass. The
    // lock is not recursive and FileObject's destructor takes it too, so no object may be released
    // in here.
    ShareTable &t = shares();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.files.find(id);
    if (it != t.files.end())
        for (FileObject *o : it->second.open)
            if (conflicts(o->uses, o->share, uses, share)) {
                SetLastError(ERROR_SHARING_VIOLATION);
                return false;
            }
    if (object) {
        if (it == t.files.end())
            it = t.files.emplace(id, ShareEntry()).first;
        ShareEntry &e = it->second;
        e.open.push_back(object);
        // A later handle without a delete path does not cancel an earlier request; a later path
        // replaces the stored one.
        if (!deletePath.empty())
            e.deletePath = deletePath;
        object->registered = true;
    }
    return true;
}

bool shareCheckPath(const std::string &path, DWORD uses, bool follow)
{
    struct stat st;
    // With follow the target of a symbolic link is checked, without it the link itself, which is
    // what a rename or removal acts on.
    if ((follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return true; /* nothing open under a name that does not exist */
    // Sharing everything means that the new use can never object to the open handles; only their
    // share modes can refuse it.
    return shareCheck(FileId(st.st_dev, st.st_ino), uses, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr);
}

// Read-only means a regular file with no write bit for anybody: 0444 and 0555 count, 0644 does
// not. Directories never do.
bool isReadOnly(const struct stat &st) { return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0; }

bool failErrno(const std::string &path)
{
    // Reads errno, so it has to be called straight after the failing call, before anything else
    // can change it.
    platSetLastErrorForPath(errno, path);
    return false;
}

bool fail(DWORD error)
{
    // The false result lets callers record the error and leave in one statement, from bool and
    // BOOL functions alike.
    SetLastError(error);
    return false;
}

std::string currentDirectory()
{
    // Doubles the buffer while getcwd answers ERANGE. Any other failure gives an empty string and
    // leaves errno for the caller to translate.
    std::vector<char> buf(256);
    for (;;) {
        if (getcwd(buf.data(), buf.size()))
            return std::string(buf.data());
        if (errno != ERANGE)
            return std::string();
        buf.resize(buf.size() * 2);
    }
}

/* "." and ".." resolved, separators collapsed; a trailing separator kept. */
std::string fullPath(const std::string &path)
{
    // The path must not be empty, since path.back() is read below; the callers reject that first.
    // With "/home/u" as the current directory, "a/../b/" becomes "/home/u/b/". An empty result
    // means that the current directory could not be read.
    std::string in = path;
    if (in.empty() || in[0] != '/') {
        std::string cwd = currentDirectory();
        if (cwd.empty())
            return std::string();
        in = cwd + "/" + in;
    }
    std::string out = platPathCollapse(in, "/");
    if (path.back() == '/' && out != "/")
        out += "/";
    return out;
}

/* ---- CreateFile --------------------------------------------------------- */

HANDLE createFile(const std::string &path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                  DWORD flags)
{
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    DWORD uses = usesOf(access);
    // Deleting on close is a use like any other, so handles that do not share deletion refuse it
    // even when the access mask lacks DELETE.
    if (flags & FILE_FLAG_DELETE_ON_CLOSE)
        uses |= USE_DELETE;
    bool truncating = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if (disposition == TRUNCATE_EXISTING && !(uses & USE_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // ftruncate needs a writable descriptor, so CREATE_ALWAYS opens for writing even when the
    // caller asked only to read. A handle with neither use falls back to reading, as open needs
    // some mode.
    bool osWrite = (uses & USE_WRITE) || truncating;
    bool osRead = (uses & USE_READ) || !osWrite;
    // O_NONBLOCK keeps the open of a FIFO from waiting for its other end, and O_NOCTTY keeps a
    // terminal from becoming the controlling one. There is no O_TRUNC here: the contents may go
    // only after the share check has passed.
    int base = O_NOCTTY | O_NONBLOCK | ((sa && sa->bInheritHandle) ? 0 : O_CLOEXEC);
    base |= osRead && osWrite ? O_RDWR : osWrite ? O_WRONLY : O_RDONLY;
    // Append mode is for callers that asked to append and nothing more. With general write access
    // they may write anywhere, which O_APPEND would turn into writes at the end.
    if ((access & FILE_APPEND_DATA) && !(access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA)))
        base |= O_APPEND;
    if (flags & FILE_FLAG_WRITE_THROUGH)
        base |= O_DSYNC;
    // The mode matters only when the file is created, and the umask still reduces it. A new 0444
    // file stays writable through the descriptor that created it.
    mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    bool creates = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;

    platFd fd;
    bool existed = false;
    /* Create exclusively first, so "existed" is known for certain; a file
    ** removed between the two opens is created on the next round. A
    ** dangling symbolic link makes both fail for good. */
    for (int round = 0; round < 3 && !fd; round++) {
        if (creates) {
            fd.reset(open(path.c_str(), base | O_CREAT | O_EXCL, mode));
            if (fd)
                break;
            if (errno != EEXIST) {
                platSetLastErrorForPath(errno, path);
                return INVALID_HANDLE_VALUE;
            }
            if (disposition == CREATE_NEW) {
                SetLastError(ERROR_FILE_EXISTS);
                return INVALID_HANDLE_VALUE;
            }
        }
        // Without O_CREAT, so it finds only what is there; for the creating dispositions it runs
        // after the exclusive create answered that the name exists.
        fd.reset(open(path.c_str(), base));
        if (fd) {
            existed = true;
            break;
        }
        if (errno == EACCES && !(uses & (USE_READ | USE_WRITE)) && !truncating) {
            /* A handle for attributes only needs no permission to read. */
            fd.reset(open(path.c_str(), O_PATH | (base & O_CLOEXEC)));
            if (fd) {
                existed = true;
                break;
            }
        }
        // Only a name that vanished after the exclusive create saw it is worth another round;
        // other errors are final. errno is that of the last open tried, which may be the O_PATH
        // one.
        if (!(creates && errno == ENOENT)) {
            platSetLastErrorForPath(errno, path);
            return INVALID_HANDLE_VALUE;
        }
    }
    // Reached when each of the three rounds found the name taken and then missing, as a dangling
    // link does.
    if (!fd) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Reads and writes through the handle should block again, so the flag used for the open is
    // taken off. An O_PATH descriptor does not accept F_SETFL and is left as it is.
    int fl = fcntl(fd.get(), F_GETFL);
    if (fl >= 0 && !(fl & O_PATH))
        fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);

    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
        platSetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_SUCCESS;
    // A privileged process can open a read-only file for writing, so the mode is tested here
    // rather than left to the kernel. The test on existed lets a file just created as read-only
    // pass.
    if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS))
        error = ERROR_ACCESS_DENIED;
    else if (existed && isReadOnly(st) && ((uses & USE_WRITE) || truncating || (flags & FILE_FLAG_DELETE_ON_CLOSE)))
        error = ERROR_ACCESS_DENIED;
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }

    auto object = platRef<FileObject>::adopt(new FileObject(std::move(fd), st, uses, share & 7));
    // Stored as an absolute path, so a later change of the current directory cannot make the last
    // close remove some other name.
    std::string deletePath = (flags & FILE_FLAG_DELETE_ON_CLOSE) ? fullPath(path) : std::string();
    if (!shareCheck(object->id, uses, share & 7, object.get(), deletePath))
        return INVALID_HANDLE_VALUE; /* the object closes the descriptor */
    // Truncation waits until the share check has accepted the handle; an open that is refused
    // leaves the contents untouched.
    if (existed && truncating && S_ISREG(st.st_mode) && ftruncate(object->fd.get(), 0) != 0) {
        platSetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    if (flags & FILE_FLAG_RANDOM_ACCESS)
        posix_fadvise(object->fd.get(), 0, 0, POSIX_FADV_RANDOM);
    else if (flags & FILE_FLAG_SEQUENTIAL_SCAN)
        posix_fadvise(object->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    HANDLE h = platHandleOpen(std::move(object));
    if (!h)
        return INVALID_HANDLE_VALUE;
    // The last error carries information on success too: it tells the caller whether CREATE_ALWAYS
    // or OPEN_ALWAYS met an existing file.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                         : ERROR_SUCCESS);
    return h;
}

template <class C>
HANDLE createFileT(const C *name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags)
{
    std::string path;
    if (!platPathIn(name, path))
        return INVALID_HANDLE_VALUE;
    return createFile(path, access, share, sa, disposition, flags);
}

/* ---- copying ------------------------------------------------------------ */

struct CopyJob {
    // What one copy needs beyond its two paths. The pointers belong to the caller and must stay
    // valid until copyFile returns; progress and cancel may both be null.
    LPPROGRESS_ROUTINE progress = nullptr;
    LPVOID data = nullptr;
    LPBOOL cancel = nullptr;
    bool failIfExists = false;
    bool copySymlink = false;
    bool writeThrough = false;
};

LARGE_INTEGER large(uint64_t v)
{
    LARGE_INTEGER li;
    li.QuadPart = (LONGLONG)v;
    return li;
}

using HandleOwner = platOwner<HANDLE, CloseHandle>;

bool copySymlinkItself(const std::string &src, const std::string &dst, const CopyJob &job)
{
    std::vector<char> target(PATH_MAX + 1);
    // readlink writes no NUL, so one byte of the buffer is held back for it.
    ssize_t n = readlink(src.c_str(), target.data(), target.size() - 1);
    if (n < 0)
        return failErrno(src);
    target[n] = '\0';
    if (job.failIfExists) {
        // symlink never replaces a name, so its EEXIST is the whole test for an existing
        // destination.
        if (symlink(target.data(), dst.c_str()) != 0)
            return errno == EEXIST ? fail(ERROR_FILE_EXISTS) : failErrno(dst);
        return true;
    }
    /* Beside the destination, then renamed over it. */
    for (int round = 0; round < 100; round++) {
        unsigned r = 0;
        // Without random bytes the process id and the round number serve; the number only has to
        // avoid names in use, since symlink itself refuses a taken one.
        if (getrandom(&r, sizeof r, 0) != (ssize_t)sizeof r)
            r = (unsigned)getpid() ^ (unsigned)round;
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%08x.lnk", r);
        // In the destination's own directory, because rename works only within one file system.
        // For a base name "b" the temporary is ".b.", eight hex digits and ".lnk".
        std::string tmp = platPathDir(dst) + "/." + platPathBase(dst) + suffix;
        if (symlink(target.data(), tmp.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return failErrno(dst);
        }
        // From here the guard removes the temporary link on a failed rename; after a successful
        // one the name is gone, and commit tells the guard to leave it alone.
        platUncommittedFile link(tmp);
        if (rename(tmp.c_str(), dst.c_str()) != 0)
            return failErrno(dst);
        link.commit();
        return true;
    }
    return fail(ERROR_FILE_EXISTS);
}

/* The checks made by name before anything is opened; sst becomes the
** source's status. */
bool copyAllowed(const std::string &src, const std::string &dst, const CopyJob &job, struct stat &sst)
{
    // stat follows a symbolic link, so from here on the copy is about the file it leads to, and
    // sst no longer describes the link.
    if (stat(src.c_str(), &sst) != 0)
        return failErrno(src);
    if (!S_ISREG(sst.st_mode))
        return fail(ERROR_ACCESS_DENIED); /* directories, devices, pipes */
    FileId srcId(sst.st_dev, sst.st_ino);
    if (!shareCheck(srcId, USE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr))
        return false;

    struct stat dst0;
    // No reachable destination means nothing to protect; if the path itself is bad, creating the
    // target reports it.
    if (stat(dst.c_str(), &dst0) != 0)
        return true;
    if (job.failIfExists)
        return fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst0.st_mode) || isReadOnly(dst0))
        return fail(ERROR_ACCESS_DENIED);
    // Comparing ids also catches two hard links or a symbolic link to the source, where the names
    // differ but the file is the same.
    if (FileId(dst0.st_dev, dst0.st_ino) == srcId)
        return fail(ERROR_SHARING_VIOLATION);
    return shareCheck(FileId(dst0.st_dev, dst0.st_ino), USE_WRITE | USE_DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr);
}

/* The source, still a regular file once open; sst is refreshed from it. */
bool openCopySource(const std::string &src, struct stat &sst, platFd &sfd)
{
    sfd.reset(open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!sfd)
        return failErrno(src);
    // The name may lead to something else since copyAllowed looked, so the type is tested again on
    // the open descriptor. The status read here supplies the size, mode and times used for the
    // copy.
    if (fstat(sfd.get(), &sst) != 0 || !S_ISREG(sst.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    return true;
}

/* The file the data goes to: the destination itself when it must not exist,
** else a temporary beside it that replaces it at the end. Either is removed
** unless the copy commits it. */
bool openCopyTarget(const std::string &dst, const CopyJob &job, platFd &dfd, platUncommittedFile &written)
{
    if (job.failIfExists) {
        // Mode 0600 keeps others out while the data is incomplete; copyContents sets the source's
        // mode at the end.
        dfd.reset(open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (!dfd)
            return errno == EEXIST ? fail(ERROR_FILE_EXISTS) : failErrno(dst);
        written = platUncommittedFile(dst);
        return true;
    }
    // The temporary lies in the destination's directory so that the final rename stays on one file
    // system and replaces the old file in one step. Until then the old contents remain readable
    // under dst.
    std::string tmpl = platPathDir(dst) + "/." + platPathBase(dst) + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    dfd.reset(mkostemp(name.data(), O_CLOEXEC));
    if (!dfd)
        return failErrno(dst);
    written = platUncommittedFile(name.data());
    return true;
}

/* The bytes, then the source's mode and times, from sfd to dfd (named
** `written`); the progress routine, if any, sees the handles hs and hd. */
bool copyContents(const std::string &src, const std::string &written, int sfd, int dfd, const struct stat &sst,
                  const CopyJob &job, HANDLE hs, HANDLE hd)
{
    // Starts true without a routine and becomes true when the routine answers PROGRESS_QUIET. The
    // cancel flag is still looked at before each report, quiet or not.
    bool quiet = !job.progress;
    uint64_t total = (uint64_t)sst.st_size, done = 0;
    auto report = [&](DWORD reason) -> bool {
        if (job.cancel && *job.cancel)
            return fail(ERROR_REQUEST_ABORTED);
        if (quiet)
            return true;
        // The source may grow while it is copied, so the total shown is never less than the bytes
        // done: with 100 expected and 120 copied, both read 120.
        uint64_t shown = total > done ? total : done;
        DWORD r = job.progress(large(shown), large(done), large(shown), large(done), 1, reason, hs, hd, job.data);
        if (r == PROGRESS_QUIET)
            quiet = true;
        else if (r == PROGRESS_CANCEL || r == PROGRESS_STOP)
            return fail(ERROR_REQUEST_ABORTED);
        return true;
    };
    if (!report(CALLBACK_STREAM_SWITCH))
        return false;
    const size_t chunk = 1 << 20;
    std::vector<char> buf;
    bool useRange = true;
    for (;;) {
        ssize_t n = -1;
        if (useRange) {
            // Null offsets make the kernel use and advance both descriptors' own positions. That
            // is why the read and write loop can take over in the middle and continue at the right
            // byte.
            n = copy_file_range(sfd, nullptr, dfd, nullptr, chunk, 0);
            // These errors say that the kernel or the file systems cannot copy this pair directly,
            // so the loop changes to read and write for good. Other errors end the copy.
            if (n < 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM)) {
                useRange = false;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failErrno(written);
        } else {
            if (buf.empty())
                buf.resize(chunk);
            n = read(sfd, buf.data(), buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return failErrno(src);
            // write may take fewer bytes than offered; the rest is sent before the next read.
            for (ssize_t off = 0; off < n;) {
                ssize_t w = write(dfd, buf.data() + off, (size_t)(n - off));
                if (w < 0 && errno == EINTR)
                    continue;
                if (w < 0)
                    return failErrno(written);
                off += w;
            }
        }
        if (n == 0)
            break;
        done += (uint64_t)n;
        if (!report(CALLBACK_CHUNK_FINISHED))
            return false;
    }
    // An empty file never reaches the report inside the loop, so it gets its one finished chunk
    // here.
    if (done == 0 && !report(CALLBACK_CHUNK_FINISHED))
        return false;
    if (fchmod(dfd, sst.st_mode & 07777) != 0)
        return failErrno(written);
    // Set after the last write, since each write would move the modification time again.
    struct timespec times[2] = {sst.st_atim, sst.st_mtim};
    if (futimens(dfd, times) != 0)
        return failErrno(written);
    // Comes last so that the mode and times reach the disk together with the data.
    if (job.writeThrough && fsync(dfd) != 0)
        return failErrno(written);
    return true;
}

bool copyFile(const std::string &src, const std::string &dst, const CopyJob &job)
{
    if (src.empty() || dst.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    struct stat sst;
    // lstat first, to see a link as a link. Only a job that asks for it copies the link; otherwise
    // the target's contents are copied.
    if (lstat(src.c_str(), &sst) != 0)
        return failErrno(src);
    if (S_ISLNK(sst.st_mode) && job.copySymlink)
        return copySymlinkItself(src, dst, job);
    if (!copyAllowed(src, dst, job, sst))
        return false;

    /* Every failure from here closes what is open and removes what was
    ** written (the guard goes last, after the descriptors). */
    platUncommittedFile written;
    platFd sfd, dfd;
    if (!openCopySource(src, sst, sfd) || !openCopyTarget(dst, job, dfd, written))
        return false;

    /* The progress routine gets handles; they own the descriptors from here. */
    struct stat dst1;
    fstat(dfd.get(), &dst1);
    // Neither object is registered in the share table: they exist to own the descriptors and to
    // stand behind the handles shown to the progress routine. These references keep the
    // descriptors open even if the routine closes a handle.
    auto so = platRef<FileObject>::adopt(new FileObject(std::move(sfd), sst, USE_READ, FILE_SHARE_READ));
    auto dobj = platRef<FileObject>::adopt(new FileObject(std::move(dfd), dst1, USE_WRITE, 0));
    HandleOwner hs, hd;
    if (job.progress) {
        hs.reset(platHandleOpen(so));
        hd.reset(platHandleOpen(dobj));
        if (!hs || !hd)
            return false; /* closing the other handle keeps the failed open's last error */
    }
    if (!copyContents(src, written.path(), so->fd.get(), dobj->fd.get(), sst, job, hs.get(), hd.get()))
        return false;
    // The paths are equal when the destination had to be new: the data was then written under its
    // final name and no rename is needed.
    if (written.path() != dst && rename(written.path().c_str(), dst.c_str()) != 0)
        return failErrno(dst);
    // Without this the guard would remove the finished file when it goes out of scope.
    written.commit();
    return true;
}

template <class C>
BOOL copyFileExT(const C *existing, const C *newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                 DWORD flags)
{
    std::string src, dst;
    if (!platPathIn(existing, src) || !platPathIn(newName, dst))
        return FALSE;
    CopyJob job;
    job.progress = progress;
    job.data = data;
    job.cancel = cancel;
    job.failIfExists = (flags & COPY_FILE_FAIL_IF_EXISTS) != 0;
    job.copySymlink = (flags & COPY_FILE_COPY_SYMLINK) != 0;
    return copyFile(src, dst, job) ? TRUE : FALSE;
}

/* ---- moving and deleting ------------------------------------------------ */

void syncDirectoryOf(const std::string &path)
{
    // A rename is a change to the directory, so the directory is what must be synced for the new
    // name to last through a crash. This is best effort: a failure is not reported.
    platFd fd(open(platPathDir(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        fsync(fd.get());
}

/* rename() that never replaces: RENAME_NOREPLACE, or on file systems without
** it a hard link (files) or a check (directories). */
int renameNoReplace(const std::string &src, const std::string &dst, bool isDir)
{
    if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // Only the errors that say the flag is not supported lead to the fallbacks. Others, EXDEV
    // among them, go back to moveFile, which decides on them.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return -1;
    // link fails when the name exists, so it gives the same guarantee as the flag. For a moment
    // the file has both names.
    if (!isDir && link(src.c_str(), dst.c_str()) == 0) {
        unlink(src.c_str());
        return 0;
    }
    if (!isDir && errno == EEXIST)
        return -1;
    struct stat st;
    // For directories, and for files on file systems without hard links. The name could still
    // appear between this check and the rename.
    if (lstat(dst.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(src.c_str(), dst.c_str());
}

bool moveFile(const std::string &src, const std::string &dst, DWORD flags)
{
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return fail(ERROR_NOT_SUPPORTED);
    if (src.empty() || dst.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    struct stat sst;
    if (lstat(src.c_str(), &sst) != 0)
        return failErrno(src);
    bool isDir = S_ISDIR(sst.st_mode);
    // Renaming away counts as deletion: one open handle that does not share deletion is enough to
    // refuse the move.
    if (!shareCheck(FileId(sst.st_dev, sst.st_ino), USE_DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr))
        return false;
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat dst0;
    // When both names already lead to one file there is nothing to overwrite, so the checks that
    // protect the destination are skipped.
    if (lstat(dst.c_str(), &dst0) == 0 && FileId(dst0.st_dev, dst0.st_ino) != FileId(sst.st_dev, sst.st_ino)) {
        if (!replace)
            return fail(ERROR_ALREADY_EXISTS);
        // Linux rename would replace a read-only file without asking, as it needs write permission
        // only on the directory.
        if (S_ISDIR(dst0.st_mode) || isReadOnly(dst0))
            return fail(ERROR_ACCESS_DENIED);
        if (!shareCheckPath(dst, USE_DELETE, false))
            return false;
    }
    int rc = replace ? rename(src.c_str(), dst.c_str()) : renameNoReplace(src, dst, isDir);
    if (rc != 0 && errno == EXDEV) {
        // A move to another file system has to copy. That is done for a single file and only with
        // the caller's permission; directories are not copied.
        if (isDir || !(flags & MOVEFILE_COPY_ALLOWED))
            return fail(ERROR_NOT_SAME_DEVICE);
        CopyJob job;
        job.failIfExists = !replace;
        // The move is about the name itself, so a symbolic link is recreated as a link and not
        // replaced by the contents of its target.
        job.copySymlink = true;
        job.writeThrough = (flags & MOVEFILE_WRITE_THROUGH) != 0;
        if (!copyFile(src, dst, job))
            return false;
        /* The copy is complete; a source that cannot go is reported, and
        ** both stay. */
        if (unlink(src.c_str()) != 0)
            return failErrno(src);
        return true;
    }
    if (rc != 0) {
        if (errno == EEXIST || errno == ENOTEMPTY)
            return fail(ERROR_ALREADY_EXISTS);
        if (errno == ENOTDIR)
            return fail(ERROR_ACCESS_DENIED); /* a directory onto a file */
        return failErrno(dst);
    }
    if (flags & MOVEFILE_WRITE_THROUGH)
        syncDirectoryOf(dst);
    return true;
}

template <class C> BOOL moveFileExT(const C *existing, const C *newName, DWORD flags)
{
    std::string src, dst;
    if (!platPathIn(existing, src))
        return FALSE;
    // A null new name is the Win32 request to delete the file at the next restart. With that flag
    // it is reported as not supported, without it as a bad argument.
    if (!newName) {
        SetLastError((flags & MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!platPathIn(newName, dst))
        return FALSE;
    return moveFile(src, dst, flags) ? TRUE : FALSE;
}

template <class C> BOOL deleteFileT(const C *name)
{
    std::string path;
    if (!platPathIn(name, path))
        return FALSE;
    if (path.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return failErrno(path);
    // unlink looks only at the directory's permissions, so the read-only rule has to be applied
    // here. lstat above means that a link to a directory can be deleted as a file.
    if (S_ISDIR(st.st_mode) || isReadOnly(st))
        return fail(ERROR_ACCESS_DENIED);
    if (!shareCheck(FileId(st.st_dev, st.st_ino), USE_DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr))
        return FALSE;
    // Handles that share deletion may still be open; they go on reading and writing the file,
    // which lives until they close.
    if (unlink(path.c_str()) != 0)
        return failErrno(path);
    return TRUE;
}

/* A hard link never replaces an existing name. */
template <class C> BOOL createHardLinkT(const C *newName, const C *existing)
{
    std::string to, from;
    if (!platPathIn(newName, to) || !platPathIn(existing, from))
        return FALSE;
    if (to.empty() || from.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    // The error is translated with the path it is about: the new name when that is taken,
    // otherwise the existing one.
    if (link(from.c_str(), to.c_str()) != 0)
        return failErrno(errno == EEXIST ? to : from);
    return TRUE;
}

/* ---- attributes and times ----------------------------------------------- */

template <class C> DWORD getFileAttributesT(const C *name)
{
    std::string path;
    if (!platPathIn(name, path))
        return INVALID_FILE_ATTRIBUTES;
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        platSetLastErrorForPath(errno, path);
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attr = 0;
    // A link reports its own flag together with the attributes of what it leads to, so a link to a
    // directory has both REPARSE_POINT and DIRECTORY.
    if (S_ISLNK(st.st_mode)) {
        attr |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (stat(path.c_str(), &st) != 0)
            st.st_mode = S_IFLNK; /* dangling: the link alone */
    }
    if (S_ISDIR(st.st_mode))
        attr |= FILE_ATTRIBUTE_DIRECTORY;
    if (isReadOnly(st))
        attr |= FILE_ATTRIBUTE_READONLY;
    std::string base = platPathBase(path);
    // A leading dot marks a hidden name: ".profile" is hidden, while "." and ".." are not.
    if (base.size() > 1 && base[0] == '.' && base != "..")
        attr |= FILE_ATTRIBUTE_HIDDEN;
    // NORMAL stands only alone, when no other attribute applies.
    return attr ? attr : FILE_ATTRIBUTE_NORMAL;
}

template <class C> BOOL setFileAttributesT(const C *name, DWORD attributes)
{
    std::string path;
    if (!platPathIn(name, path))
        return FALSE;
    if (path.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return failErrno(path);
    if (!S_ISREG(st.st_mode))
        return TRUE; /* READONLY does not apply to directories */
    mode_t mode = st.st_mode & 07777;
    // Setting read-only takes write permission from everybody, and clearing it gives it back to
    // the owner alone: 0664 becomes 0444 and then 0644. Other attribute bits are ignored.
    mode_t want = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(mode_t)0222) : (mode | S_IWUSR);
    if (want != mode && chmod(path.c_str(), want) != 0)
        return failErrno(path);
    return TRUE;
}

/* ---- names -------------------------------------------------------------- */

template <class C> DWORD getFullPathNameT(const C *name, DWORD size, C *buffer, C **filePart)
{
    std::string path;
    if (!platPathIn(name, path))
        return 0;
    if (path.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::string full8 = fullPath(path);
    if (full8.empty()) {
        platSetLastErrorFromErrno(errno);
        return 0;
    }
    std::basic_string<C> full;
    if (!platTextOut(full8, full))
        return 0;
    DWORD r = platCopyOutOrSize(full, buffer, size);
    // A result equal to the length means that the text was written; otherwise it is the size
    // needed, and filePart is left alone. A path that ends with '/' has no file part and gives
    // null.
    if (r == full.size() && filePart) {
        size_t slash = full.rfind((C)'/');
        *filePart = (slash + 1 < full.size()) ? buffer + slash + 1 : nullptr;
    }
    return r;
}

template <class C> UINT getTempFileNameT(const C *pathName, const C *prefix, UINT unique, C *out)
{
    std::string dir, pre8;
    if (!platPathIn(pathName, dir) || !platTextIn(prefix, pre8))
        return 0;
    if (!out) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // An empty path stands for the current directory.
    if (dir.empty())
        dir.assign(1, '.');
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    /* The first three characters of the prefix (code points: a surrogate
    ** pair is never split). */
    size_t keep = 0;
    for (int chars = 0; keep < pre8.size() && chars < 3; chars++) {
        // Each round takes a lead byte and the continuation bytes after it, so three characters
        // may be more than three bytes in pre8.
        keep++;
        while (keep < pre8.size() && ((unsigned char)pre8[keep] & 0xC0) == 0x80)
            keep++;
    }
    pre8.resize(keep);
    if (dir.back() != '/')
        dir += '/';

    auto nameFor = [&](UINT n) {
        char hex[16];
        // Only the low 16 bits go into the name: with the prefix "abcd", number 0x1F gives
        // "abc1F.TMP", and 0x1001F gives the same.
        snprintf(hex, sizeof hex, "%X.TMP", n & 0xFFFFu);
        return dir + pre8 + hex;
    };
    auto emit = [&](const std::string &name8) -> bool {
        std::basic_string<C> name;
        if (!platTextOut(name8, name))
            return false;
        if (name.size() + 1 > MAX_PATH)
            return fail(ERROR_BUFFER_OVERFLOW);
        memcpy(out, name.c_str(), (name.size() + 1) * sizeof(C));
        return true;
    };
    // With a number from the caller the name is only composed. No file is created and nothing
    // checks whether one exists.
    if (unique != 0)
        return emit(nameFor(unique)) ? unique : 0;

    /* A random start and exclusive creation: whoever else made a name first
    ** only moves us on to the next number. */
    uint16_t start = 0;
    if (getrandom(&start, sizeof start, 0) != (ssize_t)sizeof start)
        start = (uint16_t)(getpid() ^ time(nullptr));
    for (UINT i = 0; i < 0xFFFF; i++) {
        // The loop meets each of the 65535 numbers once. A start of 0xFFFF gives 1 first, then 2,
        // and so on.
        UINT n = ((start + i) % 0xFFFF) + 1; /* 1 .. 0xFFFF; 0 means failure */
        std::string name = nameFor(n);
        std::basic_string<C> check;
        if (!platTextOut(name, check))
            return 0;
        // Checked before the file is created, so a name too long for the caller's buffer leaves no
        // file behind.
        if (check.size() + 1 > MAX_PATH) {
            SetLastError(ERROR_BUFFER_OVERFLOW);
            return 0;
        }
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd >= 0) {
            close(fd);
            return emit(name) ? n : 0;
        }
        if (errno != EEXIST) {
            platSetLastErrorForPath(errno, name);
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

/* ---- directories -------------------------------------------------------- */

bool makeDirectory(const std::string &path, mode_t mode)
{
    if (path.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    if (mkdir(path.c_str(), mode) != 0) {
        // mkdir answers ENOENT when a parent is missing, which Win32 reports as a path error, not
        // as a missing file.
        if (errno == ENOENT)
            return fail(ERROR_PATH_NOT_FOUND);
        return failErrno(path);
    }
    return true;
}

template <class C> BOOL createDirectoryT(const C *name)
{
    std::string path;
    if (!platPathIn(name, path))
        return FALSE;
    return makeDirectory(path, 0777) ? TRUE : FALSE;
}

template <class C> BOOL createDirectoryExT(const C *templ, const C *name)
{
    std::string tpath, path;
    if (!platPathIn(templ, tpath) || !platPathIn(name, path))
        return FALSE;
    struct stat st;
    if (stat(tpath.c_str(), &st) != 0)
        return failErrno(tpath);
    if (!S_ISDIR(st.st_mode))
        return fail(ERROR_DIRECTORY);
    // The new directory takes the template's permission bits, which mkdir still reduces by the
    // umask. Nothing else is copied from the template.
    return makeDirectory(path, st.st_mode & 07777) ? TRUE : FALSE;
}

bool notADirectory(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

template <class C> BOOL removeDirectoryT(const C *name)
{
    std::string path;
    if (!platPathIn(name, path))
        return FALSE;
    if (path.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return failErrno(path);
    // lstat does not follow links, so a symbolic link to a directory is refused here and has to go
    // through deleteFileT.
    if (!S_ISDIR(st.st_mode))
        return fail(ERROR_DIRECTORY);
    if (rmdir(path.c_str()) != 0) {
        // POSIX allows either error for a directory that still has entries.
        if (errno == ENOTEMPTY || errno == EEXIST)
            return fail(ERROR_DIR_NOT_EMPTY);
        return failErrno(path);
    }
    return TRUE;
}

template <class C> DWORD getCurrentDirectoryT(DWORD size, C *buffer)
{
    std::string cwd8 = currentDirectory();
    if (cwd8.empty()) {
        platSetLastErrorFromErrno(errno);
        return 0;
    }
    std::basic_string<C> cwd;
    if (!platTextOut(cwd8, cwd))
        return 0;
    return platCopyOutOrSize(cwd, buffer, size);
}

template <class C> BOOL setCurrentDirectoryT(const C *name)
{
    std::string path;
    if (!platPathIn(name, path))
        return FALSE;
    if (path.empty())
        return fail(ERROR_PATH_NOT_FOUND);
    if (chdir(path.c_str()) != 0) {
        // ENOTDIR can mean the last component or one before it. When stat reaches the name, the
        // path is sound and the name itself is no directory; otherwise the general translation
        // applies.
        if (errno == ENOTDIR && notADirectory(path))
            return fail(ERROR_DIRECTORY);
        return failErrno(path);
    }
    return TRUE;
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    // The character type of name picks the template instance; the unnamed last argument, the
    // template file, is ignored.
    return createFileT(name, access, share, sa, disposition, flagsAndAttributes);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE)
{
    return createFileT(name, access, share, sa, disposition, flagsAndAttributes);
}

DWORD platWaitReadable(int fd, DWORD milliseconds)
{
    struct pollfd p = {fd, POLLIN, 0};
    bool forever = milliseconds == INFINITE;
    // A fixed deadline on the monotonic clock, so waits broken by signals do not add up and a
    // change of the system time has no effect.
    int64_t deadline = forever ? 0 : platMonotonicMs() + milliseconds;
    for (;;) {
        /* A deadline already passed polls once without waiting. */
        int64_t left = forever ? -1 : std::max<int64_t>(0, deadline - platMonotonicMs());
        // poll takes an int, while a DWORD can ask for about twice as much. A longer wait is cut
        // to INT_MAX, and the loop goes on until the deadline is really reached.
        int rc = poll(&p, 1, forever ? -1 : (int)(left > INT_MAX ? INT_MAX : left));
        // POLLHUP and POLLERR are reported without being asked for, so a pipe whose writers have
        // gone ends the wait as well.
        if (rc > 0)
            return WAIT_OBJECT_0;
        if (rc == 0) {
            if (!forever && platMonotonicMs() >= deadline)
                return WAIT_TIMEOUT;
            continue;
        }
        if (errno != EINTR) {
            platSetLastErrorFromErrno(errno);
            return WAIT_FAILED;
        }
    }
}

int64_t platMonotonicMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

BOOL CreatePipe(HANDLE *readPipe, HANDLE *writePipe, LPSECURITY_ATTRIBUTES sa, DWORD)
{
    if (!readPipe || !writePipe) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fds[2];
    if (pipe2(fds, (sa && sa->bInheritHandle) ? 0 : O_CLOEXEC) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    // Both descriptors get owners at once, so each early return below closes what has not yet been
    // handed to a handle.
    platFd r(fds[0]), w(fds[1]);
    struct stat st;
    if (fstat(r.get(), &st) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    /* Pipes take no part in the share modes of named files. */
    HANDLE hr = platHandleOpen(platRef<FileObject>::adopt(new FileObject(std::move(r), st, USE_READ, 7)));
    if (!hr)
        return FALSE;
    HANDLE hw = platHandleOpen(platRef<FileObject>::adopt(new FileObject(std::move(w), st, USE_WRITE, 7)));
    if (!hw) {
        // CloseHandle could change the last error, so the reason for the failure is kept across
        // it.
        DWORD e = GetLastError();
        CloseHandle(hr);
        SetLastError(e);
        return FALSE;
    }
    *readPipe = hr;
    *writePipe = hw;
    return TRUE;
}

int platFileDescriptor(HANDLE file)
{
    // The object still owns the descriptor that is returned. It is good only while the handle
    // stays open, and the caller must not close it.
    auto object = platHandleRefAs<FileObject>(file, PLAT_HANDLE_FILE);
    return object ? object->fd.get() : -1;
}

HANDLE platFileHandleFromDescriptor(int fd)
{
    int flags = fd < 0 ? -1 : fcntl(fd, F_GETFL);
    if (flags < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    // The copy is numbered 3 or higher, so it never fills a free standard input, output or error
    // slot. The caller keeps fd, and both share one file position and one set of status flags.
    platFd copy(fcntl(fd, F_DUPFD_CLOEXEC, 3));
    struct stat st;
    if (!copy || fstat(copy.get(), &st) != 0) {
        platSetLastErrorFromErrno(errno);
        return INVALID_HANDLE_VALUE;
    }
    int mode = flags & O_ACCMODE;
    // O_RDWR differs from both constants and so gives both uses.
    DWORD uses = (mode != O_WRONLY ? (DWORD)USE_READ : 0u) | (mode != O_RDONLY ? (DWORD)USE_WRITE : 0u);
    /* Like a pipe end, the copy takes no part in the share modes. */
    HANDLE h = platHandleOpen(platRef<FileObject>::adopt(new FileObject(std::move(copy), st, uses, 7)));
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size)
{
    auto object = platHandleRefAs<FileObject>(file, PLAT_HANDLE_FILE);
    if (!object)
        return FALSE;
    struct stat st;
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (fstat(object->fd.get(), &st) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    size->QuadPart = (LONGLONG)st.st_size;
    return TRUE;
}

/* ---- byte-range locks ---------------------------------------------------- */

namespace {

/* fcntl offsets are signed: a range reaching this far runs to the end of
** every file. */
constexpr uint64_t kRangeLimit = (uint64_t)INT64_MAX + 1;

// The last two tests exclude empty ranges: without them [5,5) would count as overlapping [0,10).
// Ranges that only touch, such as [0,5) and [5,9), do not overlap.
bool overlaps(uint64_t s1, uint64_t e1, uint64_t s2, uint64_t e2) { return s1 < e2 && s2 < e1 && s1 < e1 && s2 < e2; }

/* One fcntl lock call on [start, end), retried when a signal breaks the
** wait. */
int rangeCall(int fd, int command, short type, uint64_t start, uint64_t end)
{
    struct flock fl = {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = (off_t)start;
    // A length of 0 means up to the end of the file, however far it grows. That is right for a
    // saturated end, and the reason why callers must never pass an empty range.
    fl.l_len = end >= kRangeLimit ? 0 : (off_t)(end - start);
    int rc;
    while ((rc = fcntl(fd, command, &fl)) != 0 && errno == EINTR)
        ;
    return rc;
}

bool rangeOf(DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh, uint64_t *start, uint64_t *end)
{
    uint64_t s = ((uint64_t)offsetHigh << 32) | offsetLow;
    uint64_t n = ((uint64_t)lengthHigh << 32) | lengthLow;
    if (s >= kRangeLimit) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    *start = s;
    *end = n >= kRangeLimit - s ? kRangeLimit : s + n;
    return true;
}

BOOL lockRange(HANDLE file, uint64_t start, uint64_t end, bool exclusive, bool wait)
{
    // The reference keeps the object and its descriptor alive during a wait, even if another
    // thread closes the handle meanwhile.
    auto object = platHandleRefAs<FileObject>(file, PLAT_HANDLE_FILE);
    if (!object)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(object->rangeLock);
        // The kernel sees no conflict between locks of one open file description and would simply
        // convert the old one, so conflicts within a handle are found here. They fail at once,
        // even for a caller willing to wait.
        for (const FileObject::Range &r : object->ranges)
            if ((exclusive || r.exclusive) && overlaps(start, end, r.start, r.end)) {
                SetLastError(ERROR_LOCK_VIOLATION);
                return FALSE;
            }
        // Entered before the kernel is asked, and the mutex is released before the call that may
        // block; otherwise an unlock through the same handle would have to wait too.
        object->ranges.push_back({start, end, exclusive});
    }
    int rc = 0, err = 0;
    // An empty range is only recorded: it can be unlocked later, but takes no lock in the kernel.
    if (start < end) {
        rc = rangeCall(object->fd.get(), wait ? F_OFD_SETLKW : F_OFD_SETLK, exclusive ? F_WRLCK : F_RDLCK, start, end);
        // Saved at once, because the mutex and the list below may change errno.
        err = errno;
    }
    if (rc == 0)
        return TRUE;
    {
        std::lock_guard<std::mutex> g(object->rangeLock);
        auto &v = object->ranges;
        // Takes back the entry made above. Equal shared entries are interchangeable, so it does
        // not matter whose is erased.
        for (size_t i = v.size(); i-- > 0;)
            if (v[i].start == start && v[i].end == end && v[i].exclusive == exclusive) {
                v.erase(v.begin() + (ptrdiff_t)i);
                break;
            }
    }
    if (err == EAGAIN || err == EACCES)
        SetLastError(ERROR_LOCK_VIOLATION);
    else
        platSetLastErrorFromErrno(err);
    return FALSE;
}

BOOL unlockRange(HANDLE file, uint64_t start, uint64_t end)
{
    auto object = platHandleRefAs<FileObject>(file, PLAT_HANDLE_FILE);
    if (!object)
        return FALSE;
    // Held to the end, including the kernel calls, so that no new range can be entered between the
    // search for overlaps and the release. F_OFD_SETLK does not wait, so the mutex is not held for
    // long.
    std::lock_guard<std::mutex> g(object->rangeLock);
    auto &v = object->ranges;
    size_t found = v.size();
    // Start and end must match a recorded range exactly; part of a range, or two neighbours
    // together, cannot be unlocked in one call.
    for (size_t i = 0; i < v.size() && found == v.size(); i++)
        if (v[i].start == start && v[i].end == end)
            found = i;
    if (found == v.size()) {
        SetLastError(ERROR_NOT_LOCKED);
        return FALSE;
    }
    v.erase(v.begin() + (ptrdiff_t)found);
    /* The kernel keeps one lock per byte and description: give back only
    ** the bytes no other range of this handle (shared ones may overlap)
    ** still covers. */
    std::vector<std::pair<uint64_t, uint64_t>> kept;
    for (const FileObject::Range &r : v)
        if (overlaps(start, end, r.start, r.end))
            kept.emplace_back(std::max(start, r.start), std::min(end, r.end));
    std::sort(kept.begin(), kept.end());
    // Walks the kept pieces in order and frees the gaps. Unlocking [0,100) with [20,40) and
    // [30,60) still held frees [0,20) and [60,100); the piece from 40 to 30 is empty and skipped.
    uint64_t at = start;
    bool ok = true;
    auto release = [&](uint64_t from, uint64_t to) {
        if (from < to && rangeCall(object->fd.get(), F_OFD_SETLK, F_UNLCK, from, to) != 0) {
            platSetLastErrorFromErrno(errno);
            // The remaining gaps are still released after a failure, and the range is already off
            // the list, so a false result does not mean that nothing changed.
            ok = false;
        }
    };
    for (const auto &k : kept) {
        release(at, k.first);
        at = std::max(at, k.second);
    }
    release(at, end);
    return ok ? TRUE : FALSE;
}

} // namespace

BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh)
{
    uint64_t start, end;
    if (!rangeOf(offsetLow, offsetHigh, lengthLow, lengthHigh, &start, &end))
        return FALSE;
    // Always exclusive and never waiting: a range held elsewhere fails with ERROR_LOCK_VIOLATION.
    return lockRange(file, start, end, true, false);
}

BOOL LockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped)
{
    uint64_t start, end;
    // Unknown flag bits are refused rather than ignored. The OVERLAPPED serves only for its
    // offset; the call itself is synchronous.
    if (reserved != 0 || !overlapped || (flags & ~(DWORD)(LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!rangeOf(overlapped->Offset, overlapped->OffsetHigh, lengthLow, lengthHigh, &start, &end))
        return FALSE;
    return lockRange(file, start, end, (flags & LOCKFILE_EXCLUSIVE_LOCK) != 0, !(flags & LOCKFILE_FAIL_IMMEDIATELY));
}

BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh)
{
    uint64_t start, end;
    if (!rangeOf(offsetLow, offsetHigh, lengthLow, lengthHigh, &start, &end))
        return FALSE;
    return unlockRange(file, start, end);
}

BOOL UnlockFileEx(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED overlapped)
{
    uint64_t start, end;
    if (reserved != 0 || !overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!rangeOf(overlapped->Offset, overlapped->OffsetHigh, lengthLow, lengthHigh, &start, &end))
        return FALSE;
    return unlockRange(file, start, end);
}

BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists)
{
    return copyFileExT(existing, newName, nullptr, nullptr, nullptr,
                       failIfExists ? (DWORD)COPY_FILE_FAIL_IF_EXISTS : 0u);
}

BOOL CopyFileW(LPCWSTR existing, LPCWSTR newName, BOOL failIfExists)
{
    return copyFileExT(existing, newName, nullptr, nullptr, nullptr,
                       failIfExists ? (DWORD)COPY_FILE_FAIL_IF_EXISTS : 0u);
}

BOOL CopyFileExA(LPCSTR existing, LPCSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel, DWORD flags)
{
    return copyFileExT(existing, newName, progress, data, cancel, flags);
}

BOOL CopyFileExW(LPCWSTR existing, LPCWSTR newName, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel,
                 DWORD flags)
{
    return copyFileExT(existing, newName, progress, data, cancel, flags);
}

// The plain form may copy to another file system but never replaces an existing destination.
BOOL MoveFileA(LPCSTR existing, LPCSTR newName) { return moveFileExT(existing, newName, MOVEFILE_COPY_ALLOWED); }

BOOL MoveFileW(LPCWSTR existing, LPCWSTR newName) { return moveFileExT(existing, newName, MOVEFILE_COPY_ALLOWED); }

BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags) { return moveFileExT(existing, newName, flags); }

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR newName, DWORD flags) { return moveFileExT(existing, newName, flags); }

BOOL DeleteFileA(LPCSTR name) { return deleteFileT(name); }

BOOL DeleteFileW(LPCWSTR name) { return deleteFileT(name); }

BOOL CreateHardLinkA(LPCSTR newName, LPCSTR existing, LPSECURITY_ATTRIBUTES)
{
    return createHardLinkT(newName, existing);
}

BOOL CreateHardLinkW(LPCWSTR newName, LPCWSTR existing, LPSECURITY_ATTRIBUTES)
{
    return createHardLinkT(newName, existing);
}

DWORD GetFileAttributesA(LPCSTR name) { return getFileAttributesT(name); }

DWORD GetFileAttributesW(LPCWSTR name) { return getFileAttributesT(name); }

BOOL SetFileAttributesA(LPCSTR name, DWORD attributes) { return setFileAttributesT(name, attributes); }

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) { return setFileAttributesT(name, attributes); }

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    auto object = platHandleRefAs<FileObject>(file, PLAT_HANDLE_FILE);
    if (!object)
        return FALSE;
    struct statx sx;
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself, so the times are right
    // even after the file was renamed.
    if (statx(object->fd.get(), "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        platSetLastErrorFromErrno(errno);
        return FALSE;
    }
    auto ts = [](const struct statx_timestamp &t) {
        struct timespec r;
        r.tv_sec = (time_t)t.tv_sec;
        r.tv_nsec = (long)t.tv_nsec;
        return r;
    };
    if (creation)
        *creation = platFileTimeFromTimespec((sx.stx_mask & STATX_BTIME) ? ts(sx.stx_btime) : ts(sx.stx_mtime));
    if (lastAccess)
        *lastAccess = platFileTimeFromTimespec(ts(sx.stx_atime));
    if (lastWrite)
        *lastWrite = platFileTimeFromTimespec(ts(sx.stx_mtime));
    return TRUE;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart)
{
    return getFullPathNameT(name, size, buffer, filePart);
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR *filePart)
{
    return getFullPathNameT(name, size, buffer, filePart);
}

UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName)
{
    return getTempFileNameT(path, prefix, unique, tempFileName);
}

UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName)
{
    return getTempFileNameT(path, prefix, unique, tempFileName);
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES) { return createDirectoryT(name); }

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) { return createDirectoryT(name); }

BOOL CreateDirectoryExA(LPCSTR templateDirectory, LPCSTR newDirectory, LPSECURITY_ATTRIBUTES)
{
    return createDirectoryExT(templateDirectory, newDirectory);
}

BOOL CreateDirectoryExW(LPCWSTR templateDirectory, LPCWSTR newDirectory, LPSECURITY_ATTRIBUTES)
{
    return createDirectoryExT(templateDirectory, newDirectory);
}

BOOL RemoveDirectoryA(LPCSTR name) { return removeDirectoryT(name); }

BOOL RemoveDirectoryW(LPCWSTR name) { return removeDirectoryT(name); }

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) { return getCurrentDirectoryT(size, buffer); }

DWORD GetCurrentDirectoryW(DWORD size, LPWSTR buffer) { return getCurrentDirectoryT(size, buffer); }

BOOL SetCurrentDirectoryA(LPCSTR name) { return setCurrentDirectoryT(name); }

BOOL SetCurrentDirectoryW(LPCWSTR name) { return setCurrentDirectoryT(name); }
