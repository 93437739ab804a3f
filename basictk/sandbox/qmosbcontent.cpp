/*
** File contents, descriptor records and socket data streams of the
** controller. See qmosbcontroller.h.
**
** Recording saves a copy of a file's content each time the run opens it to
** read: files/<folder id>/<file id>/<version>, ids with six digits, the
** version with at least three. Playback places the version the recorded
** thread saw in the work folder (<work>/<folder id>/<file id>) and the
** interceptors open that copy instead. A content id names one content of a
** path; a path rewritten by the run takes a new id, so both contents stay.
**
** Invariants: every content id below the counter has an entry in both
** version tables; the content map and the tables change only under the
** content lock, the handle map under the handle lock, the socket maps
** under the socket lock.
*/
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "basictk/sandbox/qmosbstate.h"

namespace {

// Holds one of the state's spin locks for the rest of the enclosing scope, so every early return
// below also releases it. A null lock is accepted and then nothing is serialised.
class Locked {
public:
    explicit Locked(qmoSpinLock *lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~Locked()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    // A copy would unlock the same lock a second time when it is destroyed.
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

private:
    qmoSpinLock *m_lock;
};

qmoIOSerializer *binary() { return qmoBinarySerializer::GetInstance(); }

// The leading '/' lets callers chain ids straight onto a root: 42 gives "/000042". An id of seven
// digits or more is written in full, not cut.
std::string sixDigits(int id)
{
    char text[32];
    qmo_snprintf(text, sizeof text, "/%06d", id);
    return text;
}

/* The folder of a tracked path: the part before its last '/', the root
** keeping its '/'. */
std::string folderOf(const std::string &absPath, int folderLength)
{
    // folderLength counts the characters up to and including the last '/'. For "/a/b.txt" it is 3
    // and the result is "/a"; for "/b.txt" it is 1 and the result is "/".
    if (folderLength <= 0 || (size_t)folderLength > absPath.size())
        return std::string();
    return absPath.substr(0, folderLength > 1 ? (size_t)folderLength - 1 : 1);
}

bool exists(const std::string &path) { return qmo_access_nsb(path.c_str(), 0) == 0; }

bool makeDir(const std::string &path) { return exists(path) || qmo_mkdir_nsb(path.c_str()) == 0; }

/* Copies the bytes of from over to; a read-only target is made writable
** first. */
bool copyFile(const std::string &from, const std::string &to)
{
    if (exists(to))
        qmo_chmod_nsb(to.c_str(), 0600);
    FILE *in = qmo_fopen_nsb(from.c_str(), "rb");
    if (!in)
        return false;
    FILE *out = qmo_fopen_nsb(to.c_str(), "wb");
    if (!out) {
        qmo_fclose_nsb(in);
        return false;
    }
    char chunk[65536];
    bool ok = true;
    for (;;) {
        size_t n = fread(chunk, 1, sizeof chunk, in);
        if (n > 0 && fwrite(chunk, 1, n, out) != n) {
            ok = false;
            break;
        }
        // A short read means either the end of the file or an error, and only ferror tells them
        // apart. A file of exactly 65536 bytes takes a second pass that reads 0 bytes.
        if (n < sizeof chunk) {
            ok = !ferror(in);
            break;
        }
    }
    qmo_fclose_nsb(in);
    // Buffered bytes may fail to reach the disk only at the close, so its result counts as well.
    // The close stands first in the expression so that it runs even when ok is already false.
    return qmo_fclose_nsb(out) == 0 && ok;
}

/* A new entry under the next content id; both version tables grow. */
qmoSbContEntry &enter(qmoSbState &st, const std::string &path, char kind)
{
    // Callers hold the content lock and have checked that the path is absent; for a known path
    // this would overwrite its id. The id equals the index of the two slots pushed below, so
    // counter and tables must grow together. -1 means no version yet.
    qmoSbContEntry &e = st.contents.entries[path];
    e.id = st.contents.counter++;
    e.kind = kind;
    st.playVersions.push_back(-1);
    st.recVersions.push_back(-1);
    return e;
}

// The pointer stays usable while other paths are entered, because std::map does not move its
// nodes. Call it with the content lock held.
qmoSbContEntry *find(qmoSbState &st, const std::string &path)
{
    auto it = st.contents.entries.find(path);
    return it == st.contents.entries.end() ? nullptr : &it->second;
}

/* The entries of a path and of its folder; false when either is missing. */
bool lookUp(qmoSbState &st, const std::string &absPath, int folderLength, qmoSbContEntry **entry,
            qmoSbContEntry **folder)
{
    *folder = nullptr;
    // -1 marks a path without a parent, as RegisterFile reports for the root. The folder then
    // stays null and callers use the entry's own id in its place.
    if (folderLength != -1) {
        *folder = find(st, folderOf(absPath, folderLength));
        if (!*folder)
            return false;
    }
    *entry = find(st, absPath);
    return *entry != nullptr;
}

// An id outside the table reads as -1, the same as an id with no version.
int versionAt(const std::vector<int> &table, int id) { return id >= 0 && (size_t)id < table.size() ? table[id] : -1; }

void setVersion(std::vector<int> &table, int id, int version)
{
    if (id >= 0 && (size_t)id < table.size())
        table[id] = version;
}

} // namespace

qmoSbFInfo *qmoSbDescriptorRecord(int fd)
{
    qmoSbState &st = qmoSbGetState();
    // Slots are shifted by two, so descriptor -2 uses slot 0 and descriptor 0 uses slot 2. The sum
    // is formed in 64 bits because fd + 2 could overflow an int.
    size_t at = (size_t)((int64_t)fd + 2);
    return fd >= -2 && at < st.descriptors.size() ? &st.descriptors[at] : nullptr;
}

void qmoSbResetRecord(qmoSbFInfo &record)
{
    record.path.clear();
    record.openedName.clear();
    // Only the two low flag bits are cleared; the others survive the reset.
    record.flags &= ~3;
    record.folderLength = -1;
}

/* ---- registering paths ---- */

bool qmoSbController::RegisterFile(std::string *absPath, int *folderLength, const char *path, char kind)
{
    // Turns a path into its absolute form by text alone and makes sure that both it and its direct
    // parent have map entries. With the current directory "/w", "a//b/../c.txt" becomes
    // "/w/a/c.txt" with folder length 5, so the folder is "/w/a". The outputs are written only
    // once the path has resolved.
    if (!path || !*path)
        return false;
    std::string p(path);
    for (char &c : p)
        if (c == '\\')
            c = '/';
    if (p[0] != '/') {
        char buffer[4096];
        const char *cwd = qmo_getcwd_nsb(buffer, (int)sizeof buffer);
        if (!cwd)
            return false;
        p = std::string(cwd) + "/" + p;
    }
    std::vector<std::string> parts;
    size_t at = 0;
    // The bound includes p.size() so that a path ending in '/' finishes with one empty part, which
    // is skipped.
    while (at <= p.size()) {
        size_t end = p.find('/', at);
        if (end == std::string::npos)
            end = p.size();
        std::string part = p.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return false; /* above the root */
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string abs;
    for (const std::string &part : parts)
        abs += "/" + part;
    if (abs.empty())
        abs = "/";
    int length = parts.empty() ? -1 : (int)abs.rfind('/') + 1;
    if (absPath)
        *absPath = abs;
    if (folderLength)
        *folderLength = length;

    qmoSbState &st = qmoSbGetState();
    Locked lock(st.contentLock);
    struct stat info;
    // Only an 'f' is corrected to 'd', and only when the directory exists now. An entry already in
    // the map keeps its earlier kind.
    if (kind == 'f' && stat(abs.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        kind = 'd';
    if (!find(st, abs))
        enter(st, abs, kind);
    // Only the immediate parent is entered, not the folders above it. On an empty map, "/w/a.txt"
    // gets id 0 and "/w" id 1.
    if (length != -1) {
        std::string folder = folderOf(abs, length);
        if (!find(st, folder))
            enter(st, folder, 'd');
    }
    return true;
}

/* ---- recording ---- */

bool qmoSbController::SaveFileContent(const std::string &openedName, const std::string &absPath, int folderLength)
{
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.contentLock);
    qmoSbContEntry *e, *folder;
    if (!lookUp(st, absPath, folderLength, &e, &folder))
        return false;
    // Folders have no content to copy, so opening one succeeds without a version.
    if (e->kind == 'd')
        return true;
    // The versions this controller saw, one per successful open, in order. An open that reuses an
    // old copy is listed too, because playback advances one place per open.
    std::vector<int> &access = m_recAccess[e->id];
    qmo_stat64_t info;
    if (qmo_stat64_nsb(openedName.c_str(), &info) != 0)
        return false;
    std::string dir = st.recFiles + sixDigits(folder ? folder->id : e->id) + sixDigits(e->id);
    int saved = versionAt(st.recVersions, e->id);
    if (saved >= 0) {
        char name[32];
        qmo_snprintf(name, sizeof name, "/%03d", saved);
        qmo_stat64_t copy;
        if (qmo_stat64_nsb((dir + name).c_str(), &copy) != 0)
            return false;
        // Equal time and size spare the copy only from 4096 bytes up. A file of 4095 bytes or
        // fewer is saved as a new version on each open, even if unchanged.
        if (copy.st_mtime64 == info.st_mtime64 && copy.st_size == info.st_size && info.st_size > 4095) {
            access.push_back(saved);
            return true;
        }
    } else if (!makeDir(st.recFiles + sixDigits(folder ? folder->id : e->id)) || !makeDir(dir)) {
        return false;
    }
    // The first save turns -1 into 0 and writes "/000".
    int version = saved + 1;
    char name[32];
    qmo_snprintf(name, sizeof name, "/%03d", version);
    // The copy takes over the source's times, since the next open compares the copy's modification
    // time with the source's. Without this the two would differ and large files would be copied
    // again.
    qmo_utimbuf64_t times = {info.st_atime64, info.st_mtime64};
    if (!copyFile(openedName, dir + name) || qmo_utime64_nsb((dir + name).c_str(), &times) != 0)
        return false;
    // Reached only after a complete copy. A failed one leaves the table as it was, so the next
    // attempt writes over the same version number.
    setVersion(st.recVersions, e->id, version);
    access.push_back(version);
    return true;
}

bool qmoSbController::FileClosed(const std::string &, const std::string &, int, intptr_t, intptr_t) { return false; }

// Called when a path is opened without keeping its present content. An id whose content was never
// saved can simply stay; otherwise the path moves to a fresh id. With id 7 saved and the counter
// at 12, `later` gains 7, the id becomes 12 and the counter 13.
bool qmoSbController::NoteNewFile(const std::string &absPath, int folderLength)
{
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.contentLock);
    qmoSbContEntry *e, *folder;
    if (!lookUp(st, absPath, folderLength, &e, &folder))
        return false;
    if (versionAt(st.recVersions, e->id) == -1)
        return true;
    if (m_playing)
        return !e->later.empty(); /* playback already moved the entry on */
    e->later.push_back(e->id);
    e->id = st.contents.counter++;
    // The new id needs its slot in both tables, or setVersion would silently drop its versions.
    st.recVersions.push_back(-1);
    st.playVersions.push_back(-1);
    return true;
}

namespace {

// A descriptor outside the table has no record; that is not treated as an error.
bool fillRecord(qmoSbFInfo *record, const std::string &openedName, const std::string &absPath, int folderLength)
{
    if (!record)
        return true;
    record->openedName = openedName;
    record->path = absPath;
    record->folderLength = folderLength;
    record->flags &= ~3;
    return true;
}

} // namespace

bool qmoSbController::NoteOpenStream(FILE *stream, bool keep, const char *, const std::string &openedName,
                                     const std::string &absPath, int folderLength)
{
    // A failed open leaves nothing to note and counts as success. Otherwise the descriptor's
    // record is filled first, then `keep` decides between saving the content and moving the path
    // to a new id.
    if (!stream)
        return true;
    fillRecord(qmoSbDescriptorRecord(fileno(stream)), openedName, absPath, folderLength);
    if (folderLength == -1)
        return true;
    return keep ? SaveFileContent(openedName, absPath, folderLength) : NoteNewFile(absPath, folderLength);
}

bool qmoSbController::NoteOpenDescriptor(int fd, bool keep, int, const std::string &openedName,
                                         const std::string &absPath, int folderLength)
{
    if (fd < 0)
        return true;
    fillRecord(qmoSbDescriptorRecord(fd), openedName, absPath, folderLength);
    if (folderLength == -1)
        return true;
    return keep ? SaveFileContent(openedName, absPath, folderLength) : NoteNewFile(absPath, folderLength);
}

bool qmoSbController::NoteOpenHandle(HANDLE handle, bool keep, DWORD, const std::string &openedName,
                                     const std::string &absPath, int folderLength)
{
    if (handle == INVALID_HANDLE_VALUE)
        return true;
    qmoSbState &st = qmoSbGetState();
    {
        // The handle lock is released before SaveFileContent or NoteNewFile takes the content
        // lock, so the two are not nested here.
        Locked lock(st.handleLock);
        fillRecord(&st.handles[handle], openedName, absPath, folderLength);
    }
    if (folderLength == -1)
        return true;
    return keep ? SaveFileContent(openedName, absPath, folderLength) : NoteNewFile(absPath, folderLength);
}

/* ---- playback ---- */

void qmoSbController::PrepareReadFile(std::string *workPath, const std::string &absPath, int folderLength)
{
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.contentLock);
    qmoSbContEntry *e, *folder;
    // An unregistered path cannot be replayed, so the process stops instead of opening something
    // else.
    if (!lookUp(st, absPath, folderLength, &e, &folder))
        qmoSbStop();
    std::string work = st.playWork;
    if (e->kind == 'd') {
        work += sixDigits(e->id);
        if (!makeDir(work))
            qmoSbStop();
        *workPath = work;
        return;
    }
    auto list = m_playAccess.find(e->id);
    if (list == m_playAccess.end() || list->second.empty())
        qmoSbStop();
    work += sixDigits(folder ? folder->id : e->id);
    if (!makeDir(work))
        qmoSbStop();
    work += sixDigits(e->id);
    int &cursor = m_playCursors[e->id];
    // The cursor moves first and then indexes the version for this open; `old` indexes the
    // previous one, if not negative.
    int old = cursor++;
    if ((size_t)cursor >= list->second.size())
        qmoSbStop(); /* read more often than recorded */
    int version = list->second[(size_t)cursor];
    // The work folder holds a single copy per id, whichever controller placed it. The copy is
    // skipped only if this controller's last open used the same version and the table says it is
    // still in place. For the list 0, 0, 1 the second open can reuse the copy, while the third
    // brings in version 1.
    if (!(old >= 0 && list->second[(size_t)old] == version && versionAt(st.playVersions, e->id) == version)) {
        char from[64];
        qmo_snprintf(from, sizeof from, "%s%s/%03d", sixDigits(folder ? folder->id : e->id).c_str(),
                     sixDigits(e->id).c_str(), version);
        if (!copyFile(st.playFiles + from, work))
            qmoSbStop();
        setVersion(st.playVersions, e->id, version);
    }
    *workPath = work;
}

void qmoSbController::PrepareWriteFile(std::string *workPath, const std::string &absPath, int folderLength)
{
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.contentLock);
    qmoSbContEntry *e, *folder;
    if (!lookUp(st, absPath, folderLength, &e, &folder))
        qmoSbStop();
    // Mirrors NoteNewFile: the path moves to its next id only when the current one has been placed
    // for reading. With id 7, `later` holding 12 and the cursor at -1, the cursor becomes 0 and
    // the id 12. Running past the list means more rewrites than were recorded.
    if (versionAt(st.playVersions, e->id) != -1) {
        e->cursor++;
        if (e->cursor < 0 || (size_t)e->cursor >= e->later.size())
            qmoSbStop();
        e->id = e->later[(size_t)e->cursor];
    }
    std::string work = st.playWork;
    // A folder sits directly under the work root, as in PrepareReadFile. For a file only the
    // parent is created; the caller's own open makes the file.
    if (e->kind != 'd') {
        work += sixDigits(folder ? folder->id : e->id);
        if (!makeDir(work))
            qmoSbStop();
    }
    *workPath = work + sixDigits(e->id);
}

/* ---- sockets ---- */

int qmoSbController::RegisterSocket(uintptr_t socket)
{
    if (socket == (uintptr_t)-1)
        return -1;
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.socketLock);
    // Ids follow the order of registration. A socket value that the system hands out again gets a
    // new id, which replaces the old mapping.
    int id = st.socketCounter++;
    st.socketIds[socket] = id;
    return id;
}

int qmoSbController::MakeReplaySocket(int id)
{
    if (id == -1)
        return -1;
    // No system socket is opened; the value only has to differ for each id. Id 3 gives 0x12345678
    // + 12 = 0x12345684.
    uintptr_t value = (uintptr_t)0x12345678 + 4 * (uintptr_t)(unsigned)id;
    RegisterSocket(value);
    return (int)value;
}

int qmoSbController::GetSocketId(uintptr_t socket)
{
    if (socket == (uintptr_t)-1)
        return -1;
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.socketLock);
    auto it = st.socketIds.find(socket);
    return it == st.socketIds.end() ? -1 : it->second;
}

void qmoSbController::ForgetSocket(uintptr_t socket)
{
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.socketLock);
    auto it = st.socketIds.find(socket);
    if (it == st.socketIds.end())
        return;
    int id = it->second;
    st.socketIds.erase(it);
    for (auto *streams : {&st.socketInput, &st.socketOutput}) {
        auto s = streams->find(id);
        if (s != streams->end()) {
            // The stream is closed for everyone, but only the map's own reference is dropped; a
            // caller that got it from GetSocketInput or GetSocketOutput must still release its
            // own.
            s->second->Close();
            s->second->Release();
            streams->erase(s);
        }
    }
}

namespace {

std::string streamFile(const std::string &folder, int id)
{
    char name[32];
    // Ids are in hexadecimal here, unlike the content folders: 26 gives "/001a".
    qmo_snprintf(name, sizeof name, "/%04x", (unsigned)id);
    return folder + name;
}

/* Opens a data stream and keeps it under the id, replacing one kept. */
bool keepStream(std::map<int, qmoFileStream *> &streams, int id, const std::string &path, bool write)
{
    qmoFileStream *s = new qmoFileStream;
    // This reference belongs to the map once the stream is stored. On a failed open it is released
    // and any stream already kept under the id stays.
    s->AddRef();
    bool open = write ? s->OpenForWrite(path.c_str(), binary()) : s->OpenForRead(path.c_str(), binary());
    if (!open) {
        s->Release();
        return false;
    }
    auto old = streams.find(id);
    if (old != streams.end()) {
        old->second->Close();
        old->second->Release();
    }
    streams[id] = s;
    return true;
}

} // namespace

int qmoSbController::OpenSocketOutput(int id)
{
    if (id == -1)
        return -1;
    qmoSbState &st = qmoSbGetState();
    // Without recording there is no file to open, yet the id is returned, so that -1 is left for
    // an invalid id or a failed open.
    if (!m_recording)
        return id;
    Locked lock(st.socketLock);
    return keepStream(st.socketOutput, id, streamFile(st.recStreams, id), true) ? id : -1;
}

void qmoSbController::OpenSocketInput(int id, int second)
{
    if (id == -1 || second == -1)
        return;
    qmoSbState &st = qmoSbGetState();
    {
        // The block ends the lock's scope before OpenSocketOutput takes the same lock.
        Locked lock(st.socketLock);
        keepStream(st.socketInput, id, streamFile(st.playStreams, id), false);
    }
    OpenSocketOutput(id);
}

bool qmoSbController::GetSocketInput(int id, qmoIStream **stream)
{
    // On entry *stream must be null or a reference the caller owns, since it is released here even
    // if the lookup then fails.
    if (*stream)
        (*stream)->Release();
    *stream = nullptr;
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.socketLock);
    auto it = st.socketInput.find(id);
    if (it == st.socketInput.end())
        return false;
    // The caller's reference is added under the lock, so ForgetSocket on another thread cannot
    // drop the last one in between.
    it->second->AddRef();
    *stream = it->second;
    return true;
}

bool qmoSbController::GetSocketOutput(int id, qmoOStream **stream)
{
    // Same contract as GetSocketInput. When not recording, OpenSocketOutput keeps no stream, so
    // false is a normal answer here.
    if (*stream)
        (*stream)->Release();
    *stream = nullptr;
    qmoSbState &st = qmoSbGetState();
    Locked lock(st.socketLock);
    auto it = st.socketOutput.find(id);
    if (it == st.socketOutput.end())
        return false;
    it->second->AddRef();
    *stream = it->second;
    return true;
}
