/*
** The interceptors of the Win32 calls of the platform layer: files,
** folders, finds, processes, the registry and the clocks. See qmosbicpt.h.
**
** Most events end with the last error alone, some with the last error
** before the result; the calls that share the runtime's forms end with
** errno and the last error. Wide texts are traced, recorded and compared
** in their narrow form; the wide names and classes of the registry count
** characters, two bytes each, where the other wide texts count bytes.
*/
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>

#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosbicpt.h"
#include "basictk/sandbox/qmosbstate.h"
#include "platform/platfile.h"
#include "platform/platproc.h"
#include "platform/platsync.h"

namespace {

// A null narrow pointer gives an empty string, so null and "" look the same in a trace line and in
// an event. Where the difference matters, as for registry value names, the caller records a
// separate flag for it.
std::string nar(const char *s) { return s ? s : ""; }
std::string nar(const char16_t *s) { return sbiNarrow(s); }

/* How an event ends: errno and the last error, or the last error alone. */
enum Tail { FULL, LAST };

// Reads the end of an event in the form writeTail gave it, so both sides must be called with the
// same tail. Apply comes last because the recorded values have to be read before they can be put
// in force for the caller.
void readTail(sbiReader &r, Tail tail)
{
    if (tail == FULL)
        r.ErrorTail();
    else
        r.LastError();
    r.Apply();
}

void writeTail(sbiWriter &w, Tail tail)
{
    if (tail == FULL)
        w.ErrorTail();
    else
        w.LastError();
}

/* The simple events: texts (and an int argument), the result, the tail.
** The readers stop the process on a disagreement, set errno and the last
** error as recorded and return the result; the writers keep them. */
int32_t readTexts(qmoSbController *sb, const char *name, Tail tail, const std::string *texts, int count, const int *arg)
{
    // Fields are consumed in exactly the order writeTexts puts them down: texts, the optional int,
    // the result, the tail. For two texts "a" and "b" with a result of 1 and the LAST tail, the
    // event reads "a", "b", 1, last error. A field added on one side must be added at the same
    // place on the other.
    sbiReader r(sb, name);
    for (int i = 0; i < count; i++)
        r.ExpectText(texts[i].c_str());
    // A null arg means that the event has no int at all; nothing is stored in its place.
    if (arg)
        r.ExpectInt(*arg);
    int32_t result = r.Int();
    readTail(r, tail);
    return result;
}

void writeTexts(qmoSbController *sb, const char *name, Tail tail, const std::string *texts, int count, const int *arg,
                int32_t result)
{
    sbiWriter w(sb, name);
    for (int i = 0; i < count; i++)
        w.Text(texts[i].c_str());
    if (arg)
        w.Int(*arg);
    w.Int(result);
    writeTail(w, tail);
    // Commit closes the event once the tail is in, so nothing may be written to it after this
    // line.
    w.Commit();
}

// The address of the one text serves as an array of length one for readTexts. This reader and its
// writer below use the same field order as textsCall, so the two routes of pathCall differ in the
// tail alone.
int32_t sbiReadPathResult(qmoSbController *sb, const char *name, const std::string &text)
{
    return readTexts(sb, name, LAST, &text, 1, nullptr);
}

void sbiWritePathResult(qmoSbController *sb, const char *name, const std::string &text, int32_t result)
{
    writeTexts(sb, name, LAST, &text, 1, nullptr, result);
}

int32_t sbiReadPathIntResult(qmoSbController *sb, const char *name, const std::string &text, int arg)
{
    return readTexts(sb, name, LAST, &text, 1, &arg);
}

void sbiWritePathIntResult(qmoSbController *sb, const char *name, const std::string &text, int arg, int32_t result)
{
    writeTexts(sb, name, LAST, &text, 1, &arg, result);
}

int32_t sbiReadPathPathResult(qmoSbController *sb, const char *name, const std::string &a, const std::string &b)
{
    // The two texts are copied into an array since readTexts walks a contiguous run. Their order
    // counts: the source is compared with the first recorded text and the target with the second.
    std::string texts[2] = {a, b};
    return readTexts(sb, name, LAST, texts, 2, nullptr);
}

void sbiWritePathPathResult(qmoSbController *sb, const char *name, const std::string &a, const std::string &b,
                            int32_t result)
{
    std::string texts[2] = {a, b};
    writeTexts(sb, name, LAST, texts, 2, nullptr, result);
}

/* The course of a simple event around the real call. */
template <class R, class Real>
R textsCall(const char *name, Tail tail, const std::string *texts, int count, const int *arg, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    // Results travel as 32-bit signed ints. A DWORD of 0xFFFFFFFF, which GetFileAttributes gives
    // on failure, is stored as -1 and turns back into 0xFFFFFFFF when converted to R.
    return qmoSbReplayCall<R>(
        s.sb, [&] { return readTexts(s.sb, name, tail, texts, count, arg); }, real,
        [&](R result) { writeTexts(s.sb, name, tail, texts, count, arg, (int32_t)result); });
}

/* A call the sandbox is off for runs without a trace line. */
bool on() { return qmoSbModeNow() != 0 && qmoSbGetController(); }

// The arguments are evaluated only when on() holds, so the narrowing of the paths costs nothing
// while the sandbox is off. The temporaries behind c_str() live to the end of the qmoSbTrace
// statement. The do-while form lets the macro stand as one statement, also before an else.
#define TRACE(...)                                                                                                     \
    do {                                                                                                               \
        if (on())                                                                                                      \
            qmoSbTrace(__VA_ARGS__);                                                                                   \
    } while (0)

// The FULL route returns before the local scope is made, because textsCall opens its own; either
// way one call opens one scope here. The path arrives already narrowed, so this function serves
// the A and the W calls alike, and R may be BOOL, UINT, DWORD or LSTATUS.
template <class R, class Real> R pathCall(const char *name, Tail tail, const std::string &path, Real real)
{
    if (tail == FULL)
        return textsCall<R>(name, FULL, &path, 1, nullptr, real);
    sbiScope s;
    if (!s.sb)
        return real();
    return qmoSbReplayCall<R>(
        s.sb, [&] { return sbiReadPathResult(s.sb, name, path); }, real,
        [&](R result) { sbiWritePathResult(s.sb, name, path, (int32_t)result); });
}

template <class R, class Real>
R pathPathCall(const char *name, Tail tail, const std::string &a, const std::string &b, Real real)
{
    if (tail == FULL) {
        // The array stays alive for the whole of textsCall, which keeps just a pointer to it. The
        // LAST route below needs no array, as its helpers build their own.
        std::string texts[2] = {a, b};
        return textsCall<R>(name, FULL, texts, 2, nullptr, real);
    }
    sbiScope s;
    if (!s.sb)
        return real();
    return qmoSbReplayCall<R>(
        s.sb, [&] { return sbiReadPathPathResult(s.sb, name, a, b); }, real,
        [&](R result) { sbiWritePathPathResult(s.sb, name, a, b, (int32_t)result); });
}

// Works as pathCall does, with one int more in the event between the path and the result. A replay
// that passes another value for it is a disagreement, just as another path would be.
template <class R, class Real> R pathIntCall(const char *name, Tail tail, const std::string &path, int arg, Real real)
{
    if (tail == FULL)
        return textsCall<R>(name, FULL, &path, 1, &arg, real);
    sbiScope s;
    if (!s.sb)
        return real();
    return qmoSbReplayCall<R>(
        s.sb, [&] { return sbiReadPathIntResult(s.sb, name, path, arg); }, real,
        [&](R result) { sbiWritePathIntResult(s.sb, name, path, arg, (int32_t)result); });
}

/* ---- files and folders ---- */

BOOL icptCopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists)
{
    TRACE("CopyFileA(%s, %s)\n", nar(from).c_str(), nar(to).c_str());
    return pathPathCall<BOOL>("CopyFileA", LAST, nar(from), nar(to),
                              [&] { return win32CopyFileA_nsb(from, to, failIfExists); });
}

BOOL icptCopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists)
{
    TRACE("CopyFileW(%s, %s)\n", nar(from).c_str(), nar(to).c_str());
    return pathPathCall<BOOL>("CopyFileW", LAST, nar(from), nar(to),
                              [&] { return win32CopyFileW_nsb(from, to, failIfExists); });
}

// The progress routine, its data and the cancel flag are passed through to the real call and leave
// no mark in the event; what the caller gets from the event is the result and the last error.
BOOL icptCopyFileExA(LPCSTR from, LPCSTR to, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel, DWORD flags)
{
    TRACE("CopyFileExA(%s, %s)\n", nar(from).c_str(), nar(to).c_str());
    return pathPathCall<BOOL>("CopyFileExA", LAST, nar(from), nar(to),
                              [&] { return win32CopyFileExA_nsb(from, to, progress, data, cancel, flags); });
}

BOOL icptCopyFileExW(LPCWSTR from, LPCWSTR to, LPPROGRESS_ROUTINE progress, LPVOID data, LPBOOL cancel, DWORD flags)
{
    TRACE("CopyFileExW(%s, %s)\n", nar(from).c_str(), nar(to).c_str());
    return pathPathCall<BOOL>("CopyFileExW", LAST, nar(from), nar(to),
                              [&] { return win32CopyFileExW_nsb(from, to, progress, data, cancel, flags); });
}

BOOL icptCreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa)
{
    TRACE("CreateDirectoryA(%s)\n", nar(path).c_str());
    return pathCall<BOOL>("CreateDirectoryA", LAST, nar(path), [&] { return win32CreateDirectoryA_nsb(path, sa); });
}

BOOL icptCreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES sa)
{
    TRACE("CreateDirectoryW(%s)\n", nar(path).c_str());
    return pathCall<BOOL>("CreateDirectoryW", LAST, nar(path), [&] { return win32CreateDirectoryW_nsb(path, sa); });
}

// The template folder is the first text of the event and the new folder the second, in the order
// of the Win32 parameters.
BOOL icptCreateDirectoryExA(LPCSTR templ, LPCSTR path, LPSECURITY_ATTRIBUTES sa)
{
    TRACE("CreateDirectoryExA(%s, %s)\n", nar(templ).c_str(), nar(path).c_str());
    return pathPathCall<BOOL>("CreateDirectoryExA", LAST, nar(templ), nar(path),
                              [&] { return win32CreateDirectoryExA_nsb(templ, path, sa); });
}

BOOL icptCreateDirectoryExW(LPCWSTR templ, LPCWSTR path, LPSECURITY_ATTRIBUTES sa)
{
    TRACE("CreateDirectoryExW(%s, %s)\n", nar(templ).c_str(), nar(path).c_str());
    return pathPathCall<BOOL>("CreateDirectoryExW", LAST, nar(templ), nar(path),
                              [&] { return win32CreateDirectoryExW_nsb(templ, path, sa); });
}

BOOL icptMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    TRACE("MoveFileExA(%s, %s)\n", nar(from).c_str(), nar(to).c_str());
    return pathPathCall<BOOL>("MoveFileExA", LAST, nar(from), nar(to),
                              [&] { return win32MoveFileExA_nsb(from, to, flags); });
}

BOOL icptMoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags)
{
    TRACE("MoveFileExW(%s, %s)\n", nar(from).c_str(), nar(to).c_str());
    return pathPathCall<BOOL>("MoveFileExW", LAST, nar(from), nar(to),
                              [&] { return win32MoveFileExW_nsb(from, to, flags); });
}

/* The runtime's path forms with the full tail. */
template <const char *Name, class R, class C, R (*Nsb)(const C *)> R fullPath(const C *path)
{
    TRACE("%s(%s)\n", Name, nar(path).c_str());
    return pathCall<R>(Name, FULL, nar(path), [&] { return Nsb(path); });
}

// The DWORD is recorded and compared as an int, so a value of 128 is stored as 128 and one with
// the top bit set as a negative number. The cast is the same on both sides, which keeps the
// comparison exact.
template <const char *Name, class C, BOOL (*Nsb)(const C *, DWORD)> BOOL fullPathInt(const C *path, DWORD value)
{
    TRACE("%s(%s, %d)\n", Name, nar(path).c_str(), (int)value);
    return pathIntCall<BOOL>(Name, FULL, nar(path), (int)value, [&] { return Nsb(path, value); });
}

template <const char *Name, class C, BOOL (*Nsb)(const C *, const C *)> BOOL fullPathPath(const C *a, const C *b)
{
    TRACE("%s(%s, %s)\n", Name, nar(a).c_str(), nar(b).c_str());
    return pathPathCall<BOOL>(Name, FULL, nar(a), nar(b), [&] { return Nsb(a, b); });
}

const HANDLE replayHandle = (HANDLE)SBI_REPLAY_HANDLE;

/* The handle opened, with the record the close will find. */
void noteHandle(sbiScope &s, HANDLE handle, bool keep, DWORD access, const std::string &opened, const std::string &abs,
                int folderLength)
{
    // While recording, the controller makes the record itself and also gets keep and the access.
    // The code after this branch fills the same table directly, with the names and the folder
    // length alone.
    if (s.Recording()) {
        s.sb->NoteOpenHandle(handle, keep, access, opened, abs, folderLength);
        return;
    }
    /* A replay that records nothing still reads the close's event. */
    qmoSbState &st = qmoSbGetState();
    // The lock pointer may be null, in which case the table is used without locking. Every lock
    // here has to be paired with the unlock below under the same test.
    if (st.handleLock)
        st.handleLock->Lock();
    // operator[] makes an empty record for a new handle and reuses the one already there for a
    // known handle. Fields not assigned below keep what they had.
    qmoSbFInfo &record = st.handles[handle];
    record.openedName = opened;
    record.path = abs;
    record.folderLength = folderLength;
    if (st.handleLock)
        st.handleLock->Unlock();
}

// Opens a file through the sandbox. A recording makes the real open and notes the absolute path,
// the folder length and whether the file existed; a replay opens a working copy prepared from
// those notes. Unlike the simple calls, a successful replay returns a real handle, so later reads
// and writes work on an actual file. The handle is then noted for icptCloseFileHandle.
template <class C, class Real>
HANDLE createFile(const char *name, const C *path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                  DWORD disposition, DWORD flags, HANDLE templ, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    std::string p = nar(path), abs, work;
    // The start value is what a failed open records: abs stays empty and the length stays -1,
    // because RegisterFile runs only after a successful open.
    int folderLength = -1;
    qmoSbTrace("%s(%s)\n", name, p.c_str());
    bool writes = (access & GENERIC_WRITE) != 0;
    // '?' says that nobody looked whether the file existed. It stays for a read-only or write-only
    // open and for CREATE_ALWAYS and TRUNCATE_EXISTING. In the tests below it counts as not 't',
    // the same as 'f'.
    char existed = '?';
    HANDLE result = sbiEventCall<HANDLE>(
        s.sb, name,
        [&](sbiReader &r) {
            r.ExpectText(p.c_str());
            abs = r.Text();
            folderLength = r.Int();
            existed = r.Flag();
            bool opened = r.Flag() == 't';
            r.LastError();
            // A recorded failure is returned without touching the disk. All six fields are read
            // before this point, so the reader stands at the end of the event in both cases.
            if (!opened)
                return INVALID_HANDLE_VALUE;
            // Old contents matter when the file is read or updated. GENERIC_READ with
            // GENERIC_WRITE and OPEN_EXISTING on a present file has existed 't' and goes to
            // PrepareReadFile; a write with CREATE_ALWAYS has '?' and goes to PrepareWriteFile, as
            // its old contents are dropped anyway.
            if (writes && existed != 't')
                s.sb->PrepareWriteFile(&work, abs, folderLength);
            else
                s.sb->PrepareReadFile(&work, abs, folderLength);
            // The recording says that the open succeeded. Without a working file, or if opening it
            // fails below, the replay can no longer follow the recording, so the process stops
            // instead of returning a failure the caller never saw.
            if (work.empty())
                qmoSbStop();
            // The narrow call serves both CreateFileA and CreateFileW, since the working name is a
            // narrow string. The caller's own access, sharing, disposition and flags are kept.
            HANDLE made = win32CreateFileA_nsb(work.c_str(), access, share, sa, disposition, flags, templ);
            if (made == INVALID_HANDLE_VALUE)
                qmoSbStop();
            return made;
        },
        [&] {
            // The check must come before the real open, which may itself create the file: after
            // OPEN_ALWAYS the file is there in either case. It is made only for a read-write open
            // that keeps old contents. Mode 0 asks for existence alone.
            if ((access & GENERIC_WRITE) && (access & GENERIC_READ) && disposition != CREATE_ALWAYS &&
                disposition != TRUNCATE_EXISTING)
                existed = qmo_access_nsb(p.c_str(), 0) == 0 ? 't' : 'f';
            HANDLE made = real();
            if (made != INVALID_HANDLE_VALUE) {
                // RegisterFile may change the last error, but the writer stores it after this step
                // and the caller may read it. An open with OPEN_ALWAYS, for example, reports
                // ERROR_ALREADY_EXISTS that way though it succeeds.
                DWORD kept = GetLastError();
                s.sb->RegisterFile(&abs, &folderLength, p.c_str(), 'f');
                SetLastError(kept);
            }
            return made;
        },
        [&](sbiWriter &w, HANDLE made) {
            w.Text(p.c_str());
            w.Text(abs.c_str());
            w.Int(folderLength);
            w.Flag(existed);
            w.Flag(made != INVALID_HANDLE_VALUE);
            w.LastError();
        });
    if (result != INVALID_HANDLE_VALUE) {
        DWORD kept = GetLastError();
        // The opened name is the working file in a replay and the absolute path otherwise; the
        // second name is the recorded path in both. keep is true for an open without GENERIC_WRITE
        // and for one on a file known to exist, and false for a write with existed at 'f' or '?'.
        // The last error is held across the call, as the table work may disturb it.
        noteHandle(s, result, !writes || existed == 't', access, s.Playing() ? work : abs, abs, folderLength);
        SetLastError(kept);
    }
    return result;
}

HANDLE icptCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                       HANDLE templ)
{
    return createFile("CreateFileA", path, access, share, sa, disposition, flags, templ,
                      [&] { return win32CreateFileA_nsb(path, access, share, sa, disposition, flags, templ); });
}

// Only the lambda makes the wide call; the recorded path and the file lookup in createFile use the
// narrowed name.
HANDLE icptCreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                       DWORD flags, HANDLE templ)
{
    return createFile("CreateFileW", path, access, share, sa, disposition, flags, templ,
                      [&] { return win32CreateFileW_nsb(path, access, share, sa, disposition, flags, templ); });
}

// Closes a handle and writes or reads an event only if createFile noted it. The real close runs in
// a replay too, because the handle there belongs to a real working file; the result and the last
// error the caller sees then come from the event.
BOOL icptCloseFileHandle(HANDLE handle)
{
    sbiScope s;
    if (!s.sb)
        return win32CloseFileHandle_nsb(handle);
    qmoSbTrace("Close{File}Handle()\n");
    qmoSbState &st = qmoSbGetState();
    qmoSbFInfo record;
    bool known = false;
    if (st.handleLock)
        st.handleLock->Lock();
    // The record is copied and erased before the handle is closed. Once closed, the same handle
    // value can be given to a file opened by another thread, and a later erase would remove that
    // file's new record.
    auto it = st.handles.find(handle);
    if (it != st.handles.end()) {
        record = it->second;
        st.handles.erase(it);
        known = true;
    }
    if (st.handleLock)
        st.handleLock->Unlock();
    BOOL closed = win32CloseFileHandle_nsb(handle);
    // A handle without a record was not opened through createFile, or its open was not noted. It
    // is closed without an event, and as replay fills the same table the two runs agree on which
    // closes have one.
    if (!known)
        return closed;
    return sbiEventCall<BOOL>(
        s.sb, "CloseFileHandle",
        [](sbiReader &r) {
            BOOL result = (BOOL)r.Int();
            r.LastError();
            return result;
        },
        [&] { return closed; },
        [&](sbiWriter &w, BOOL result) {
            w.Int(result);
            w.LastError();
            // The local copy of the record is used here, since the table entry is gone by now.
            // FileClosed follows the result and the last error in the event and runs only when bit
            // 0 of flags is set.
            if (record.flags & 1)
                s.sb->FileClosed(record.openedName, record.path, record.folderLength, record.words[0], record.words[1]);
        });
}

/* ---- processes ---- */

template <class C, class Real>
BOOL createProcess(const char *name, const C *app, const C *command, LPPROCESS_INFORMATION info, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s(%s, %s)\n", name, app ? nar(app).c_str() : "(null)", command ? nar(command).c_str() : "(null)");
    return sbiEventCall<BOOL>(
        s.sb, name,
        [&](sbiReader &r) {
            r.ExpectText("");
            BOOL result = (BOOL)r.Int();
            r.LastError();
            // A replayed success fills the caller's structure; after a failure, or with a null
            // info, nothing is touched. memset leaves both ids 0. hThread gets the pseudo handle
            // of the current thread, for which CloseHandle does nothing, so a caller that closes
            // it as usual does no harm.
            if (result && info) {
                memset(info, 0, sizeof *info);
                info->hProcess = replayHandle;
                info->hThread = GetCurrentThread();
            }
            return result;
        },
        real,
        [&](sbiWriter &w, BOOL result) {
            w.Text("");
            w.Int(result);
            w.LastError();
        });
}

BOOL icptCreateProcessA(LPCSTR app, LPSTR command, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL inherit,
                        DWORD flags, LPVOID env, LPCSTR dir, LPSTARTUPINFOA si, LPPROCESS_INFORMATION info)
{
    return createProcess("CreateProcessA", app, command, info, [&] {
        return win32CreateProcessA_nsb(app, command, pa, ta, inherit, flags, env, dir, si, info);
    });
}

BOOL icptCreateProcessW(LPCWSTR app, LPWSTR command, LPSECURITY_ATTRIBUTES pa, LPSECURITY_ATTRIBUTES ta, BOOL inherit,
                        DWORD flags, LPVOID env, LPCWSTR dir, LPSTARTUPINFOW si, LPPROCESS_INFORMATION info)
{
    // The template takes one character type for both the program and the command, so the cast
    // brings the writable command to the type of app. The real call still gets the caller's own
    // pointer, which CreateProcessW may write through.
    return createProcess("CreateProcessW", app, (const char16_t *)command, info, [&] {
        return win32CreateProcessW_nsb(app, command, pa, ta, inherit, flags, env, dir, si, info);
    });
}

/* ---- finds ---- */

template <const char *Name, class C, class T, HANDLE (*Nsb)(const C *, T *)> HANDLE findFirst(const C *pattern, T *data)
{
    return sbiFindFirstCall<HANDLE>(Name, pattern, data, INVALID_HANDLE_VALUE, [&] { return Nsb(pattern, data); });
}

template <const char *Name, class T, BOOL (*Nsb)(HANDLE, T *)> BOOL findNext(HANDLE find, T *data)
{
    return sbiFindNextCall<BOOL>(Name, find, data, [&] { return Nsb(find, data); });
}

BOOL icptFindClose(HANDLE find)
{
    sbiScope s;
    if (!s.sb)
        return win32FindClose_nsb(find);
    qmoSbTrace("FindClose()\n");
    // During a replay a find can be closed only with the replay handle. Another value did not come
    // from a replayed find, so the process stops before the event is read.
    if (s.Playing() && find != replayHandle)
        qmoSbStop();
    return sbiIntCall<BOOL, SBI_RESULT_LAST>(s, "FindClose", [&] { return win32FindClose_nsb(find); });
}

/* ---- names and clocks ---- */

template <class C> size_t unitsOf(const C *s)
{
    size_t n = 0;
    while (s && s[n])
        n++;
    return n;
}

/* A name handed back in a buffer, recorded as its bytes with the
** terminator when ok, else empty. */
template <class C> void writeName(sbiWriter &w, const C *buffer, bool ok)
{
    // The length is in bytes here: "abc" is written as (3 + 1) * 1 = 4 bytes from a narrow buffer
    // and (3 + 1) * 2 = 8 from a wide one. The ok test guards unitsOf, because a failed call may
    // leave the buffer without a terminator.
    w.OptBuffer(buffer, buffer && ok ? (int32_t)((unitsOf(buffer) + 1) * sizeof(C)) : 0);
}

template <class C, class Real> BOOL computerName(const char *name, C *buffer, DWORD *size, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s()\n", name);
    // The capacity is taken before anything runs, since both the real call and the reader
    // overwrite *size. After a success *size is the length without the terminator, too small as a
    // limit for the recorded name: "HOST" leaves 4 there while 5 characters are stored.
    DWORD capacity = size ? *size : 0;
    return sbiIntCall<BOOL, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            r.OptInt(size);
            r.OptBuffer(buffer, -1, (int32_t)(capacity * sizeof(C)));
        },
        [&](sbiWriter &w, BOOL result) {
            w.OptInt(size, size ? (int32_t)*size : 0);
            writeName(w, buffer, result != 0);
        },
        real);
}

BOOL icptGetComputerNameA(LPSTR buffer, DWORD *size)
{
    return computerName("GetComputerNameA", buffer, size, [&] { return win32GetComputerNameA_nsb(buffer, size); });
}

BOOL icptGetComputerNameW(LPWSTR buffer, DWORD *size)
{
    return computerName("GetComputerNameW", (char16_t *)buffer, size,
                        [&] { return win32GetComputerNameW_nsb(buffer, size); });
}

// The event has the buffer first and the size second. The size is an input, so a replay compares
// it, whereas computerName hands its size back to the caller.
template <class C, class Real> DWORD currentDirectory(const char *name, DWORD size, C *buffer, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s(%d)\n", name, (int)size);
    return sbiIntCall<DWORD, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            r.OptBuffer(buffer, -1, (int32_t)(size * sizeof(C)));
            r.ExpectInt((int32_t)size);
        },
        [&](sbiWriter &w, DWORD result) {
            // The Win32 call returns the length without the terminator when the name fits, and the
            // size it needs with the terminator when it does not. "C:\work" has 7 characters: with
            // size 8 the result is 7, 7 < 8 holds and the name is stored; with size 7 the result
            // is 8 and the buffer is recorded as empty.
            writeName(w, buffer, result > 0 && result < size);
            w.Int((int32_t)size);
        },
        real);
}

DWORD icptGetCurrentDirectoryA(DWORD size, LPSTR buffer)
{
    return currentDirectory("GetCurrentDirectoryA", size, buffer,
                            [&] { return win32GetCurrentDirectoryA_nsb(size, buffer); });
}

DWORD icptGetCurrentDirectoryW(DWORD size, LPWSTR buffer)
{
    return currentDirectory("GetCurrentDirectoryW", size, (char16_t *)buffer,
                            [&] { return win32GetCurrentDirectoryW_nsb(size, buffer); });
}

BOOL icptGetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME access, LPFILETIME write)
{
    sbiScope s;
    if (!s.sb)
        return win32GetFileTime_nsb(file, creation, access, write);
    qmoSbTrace("GetFileTime()\n");
    return sbiIntCall<BOOL, SBI_LAST_RESULT>(
        s, "GetFileTime",
        [&](sbiReader &r) {
            // A FILETIME is two DWORDs, 8 bytes. The caller may leave out any of the three times,
            // and the optional form keeps a place for it in the event, so the order creation,
            // access, write always holds.
            r.OptBuffer(creation, 8, 8);
            r.OptBuffer(access, 8, 8);
            r.OptBuffer(write, 8, 8);
        },
        [&](sbiWriter &w, BOOL result) {
            w.OptBuffer(creation, result ? 8 : 0);
            w.OptBuffer(access, result ? 8 : 0);
            w.OptBuffer(write, result ? 8 : 0);
        },
        [&] { return win32GetFileTime_nsb(file, creation, access, write); });
}

// Serves both clock types: the recorded length comes from sizeof(T), 8 bytes for FILETIME and 16
// for SYSTEMTIME. In a replay the caller gets the recorded time, so code that depends on the clock
// takes the same course as it did before.
template <class T, class Real> void clockCall(const char *name, T *record, Real real)
{
    sbiScope s;
    if (!s.sb) {
        real();
        return;
    }
    qmoSbTrace("%s()\n", name);
    /* No result: the event is the record and the last error. */
    sbiEventCall<bool>(
        s.sb, name,
        [&](sbiReader &r) {
            r.OptBuffer(record, (int32_t)sizeof(T), (int32_t)sizeof(T));
            r.LastError();
            return true;
        },
        [&] {
            real();
            return true;
        },
        [&](sbiWriter &w, bool) {
            w.OptBuffer(record, (int32_t)sizeof(T));
            w.LastError();
        });
}

void icptGetSystemTimeAsFileTime(LPFILETIME time)
{
    clockCall("GetSystemTimeAsFileTime", time, [&] { win32GetSystemTimeAsFileTime_nsb(time); });
}

void icptGetSystemTime(LPSYSTEMTIME time)
{
    clockCall("GetSystemTime", time, [&] { win32GetSystemTime_nsb(time); });
}

DWORD icptGetLogicalDrives()
{
    sbiScope s;
    if (!s.sb)
        return win32GetLogicalDrives_nsb();
    qmoSbTrace("GetLogicalDrives()\n");
    // The call has no inputs to compare. The DWORD is a bit mask of drives, bit 0 for A:, so a
    // machine with C: and D: records 4 + 8 = 12.
    return sbiIntCall<DWORD>(s, "GetLogicalDrives", [&] { return win32GetLogicalDrives_nsb(); });
}

/* The callers' temporary-name buffers hold MAX_PATH units. */
enum { TEMP_NAME_UNITS = 260 };

// The Win32 call takes no buffer size, so the reader bounds the recorded name by TEMP_NAME_UNITS:
// 260 bytes narrow, 520 wide. A caller with a smaller buffer would break this bound. The result is
// 0 on failure, and the name is then recorded as empty.
template <class C, class Real> UINT tempFileName(const char *name, C *buffer, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    return sbiIntCall<UINT>(
        s, name, [&](sbiReader &r) { r.OptBuffer(buffer, -1, (int32_t)(TEMP_NAME_UNITS * sizeof(C))); },
        [&](sbiWriter &w, UINT result) { writeName(w, buffer, result != 0); }, real);
}

UINT icptGetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR out)
{
    return tempFileName("GetTempFileNameA", out, [&] { return win32GetTempFileNameA_nsb(path, prefix, unique, out); });
}

UINT icptGetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR out)
{
    return tempFileName("GetTempFileNameW", (char16_t *)out,
                        [&] { return win32GetTempFileNameW_nsb(path, prefix, unique, out); });
}

/* ---- the registry ---- */

/* The key a replayed open gives: the replay handle on success. */
void replayKey(PHKEY key, LSTATUS result)
{
    if (key)
        *key = result == 0 ? (HKEY)SBI_REPLAY_HANDLE : nullptr;
}

// Wraps the registry opens that are described by one text. The controller is asked for directly
// and no scope is made here, because pathCall opens its own. The event gives the status alone, so
// the key has to be filled in afterwards.
template <class C, class Real> LSTATUS keyPathCall(const char *name, const C *text, PHKEY key, Real real)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return real();
    bool playing = sb->Playing();
    qmoSbTrace("%s(%s)\n", name, nar(text).c_str());
    LSTATUS result = pathCall<LSTATUS>(name, LAST, nar(text), real);
    if (playing)
        replayKey(key, result);
    return result;
}

LSTATUS icptRegConnectRegistryA(LPCSTR machine, HKEY key, PHKEY result)
{
    return keyPathCall("RegConnectRegistryA", machine, result,
                       [&] { return win32RegConnectRegistryA_nsb(machine, key, result); });
}

LSTATUS icptRegConnectRegistryW(LPCWSTR machine, HKEY key, PHKEY result)
{
    return keyPathCall("RegConnectRegistryW", machine, result,
                       [&] { return win32RegConnectRegistryW_nsb(machine, key, result); });
}

LSTATUS icptRegOpenKeyA(HKEY key, LPCSTR sub, PHKEY result)
{
    return keyPathCall("RegOpenKeyA", sub, result, [&] { return win32RegOpenKeyA_nsb(key, sub, result); });
}

LSTATUS icptRegOpenKeyW(HKEY key, LPCWSTR sub, PHKEY result)
{
    return keyPathCall("RegOpenKeyW", sub, result, [&] { return win32RegOpenKeyW_nsb(key, sub, result); });
}

// Follows keyPathCall, with the options as an extra int that a replay compares. The access mask
// asked for is known just to the lambda and is not part of the event.
template <class C, class Real> LSTATUS openKeyEx(const char *name, const C *sub, DWORD options, PHKEY key, Real real)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return real();
    bool playing = sb->Playing();
    qmoSbTrace("%s(%s)\n", name, nar(sub).c_str());
    LSTATUS result = pathIntCall<LSTATUS>(name, LAST, nar(sub), (int)options, real);
    if (playing)
        replayKey(key, result);
    return result;
}

LSTATUS icptRegOpenKeyExA(HKEY key, LPCSTR sub, DWORD options, REGSAM desired, PHKEY result)
{
    return openKeyEx("RegOpenKeyExA", sub, options, result,
                     [&] { return win32RegOpenKeyExA_nsb(key, sub, options, desired, result); });
}

LSTATUS icptRegOpenKeyExW(HKEY key, LPCWSTR sub, DWORD options, REGSAM desired, PHKEY result)
{
    return openKeyEx("RegOpenKeyExW", sub, options, result,
                     [&] { return win32RegOpenKeyExW_nsb(key, sub, options, desired, result); });
}

template <class C, class Real>
LSTATUS createKeyEx(const char *name, const C *sub, PHKEY key, LPDWORD disposition, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    std::string t = nar(sub);
    qmoSbTrace("%s(%s)\n", name, t.c_str());
    LSTATUS result = sbiIntCall<LSTATUS, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            r.ExpectText(t.c_str());
            // The disposition tells the caller whether the key was created (1) or already there
            // (2), so it is handed back from the event; otherwise a replay could take the other
            // branch. The pointer may be null, which the writer below records with a value of 0.
            r.OptInt(disposition);
        },
        [&](sbiWriter &w) {
            w.Text(t.c_str());
            w.OptInt(disposition, disposition ? (int32_t)*disposition : 0);
        },
        real);
    // Done after sbiIntCall has returned, as the key depends on the recorded status. A recording
    // keeps the key that the real call stored.
    if (s.Playing())
        replayKey(key, result);
    return result;
}

LSTATUS icptRegCreateKeyExA(HKEY key, LPCSTR sub, DWORD reserved, LPSTR cls, DWORD options, REGSAM desired,
                            LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition)
{
    return createKeyEx("RegCreateKeyExA", sub, result, disposition, [&] {
        return win32RegCreateKeyExA_nsb(key, sub, reserved, cls, options, desired, sa, result, disposition);
    });
}

LSTATUS icptRegCreateKeyExW(HKEY key, LPCWSTR sub, DWORD reserved, LPWSTR cls, DWORD options, REGSAM desired,
                            LPSECURITY_ATTRIBUTES sa, PHKEY result, LPDWORD disposition)
{
    return createKeyEx("RegCreateKeyExW", sub, result, disposition, [&] {
        return win32RegCreateKeyExW_nsb(key, sub, reserved, cls, options, desired, sa, result, disposition);
    });
}

// Used for deleting keys and values, which hand nothing back but a status. The parent key goes to
// the real call and is not recorded; the event is told apart by its name and the text.
template <const char *Name, class C, LSTATUS (*Nsb)(HKEY, const C *)> LSTATUS sbiRegPathCall(HKEY key, const C *text)
{
    TRACE("%s(%s)\n", Name, nar(text).c_str());
    return pathCall<LSTATUS>(Name, LAST, nar(text), [&] { return Nsb(key, text); });
}

// Fixes the character type to char16_t, so the wide slots need to give just the name and the real
// call.
template <const char *Name, LSTATUS (*Nsb)(HKEY, const char16_t *)>
LSTATUS sbiRegWPathCall(HKEY key, const char16_t *text)
{
    return sbiRegPathCall<Name, char16_t, Nsb>(key, text);
}

/* A registry text handed back: its length in characters with the
** terminator, two bytes each when wide, written only on success. */
template <class C> void writeRegText(sbiWriter &w, const C *text, bool ok)
{
    if (!text) {
        w.OptBuffer(nullptr, 0);
        return;
    }
    w.Flag('t');
    if (!ok) {
        w.Int(0);
        return;
    }
    int32_t n = (int32_t)unitsOf(text) + 1;
    w.Int(n);
    w.Bytes(text, n * (int32_t)sizeof(C));
}

// Takes back what writeRegText wrote. The capacity is the room the caller offered, in characters,
// and must have been saved before the size variable was read from the event. With a count of 0 the
// caller's buffer stays as it was.
template <class C> void readRegText(sbiReader &r, C *text, DWORD capacity)
{
    char f = r.Flag();
    int32_t n = r.Int();
    // The process stops if one run passed a buffer and the other did not, if the count is
    // negative, if an absent text has a count, or if the text would not fit. A capacity of 4 takes
    // a count of 4, terminator included; a capacity of 3 does not. The check stands before Bytes,
    // which writes into the caller's memory.
    if ((f == 't') != (text != nullptr) || n < 0 || (f == 'f' && n != 0) || (DWORD)n > capacity)
        qmoSbStop();
    if (n > 0)
        r.Bytes(text, n * (int32_t)sizeof(C));
}

template <class C, class Real>
LSTATUS enumKey(const char *name, DWORD index, C *keyName, LPDWORD nameSize, C *cls, LPDWORD classSize, PFILETIME time,
                Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s(%d)\n", name, (int)index);
    // Both sizes are in and out values, so the room is saved first. With *nameSize 256 and the key
    // "Software", the call leaves 8 there while the text is recorded with count 9. The reader
    // restores the 8 before it reads the text, and measured against 8 the count of 9 would stop
    // the process; against 256 it passes.
    DWORD nameCap = nameSize ? *nameSize : 0, classCap = classSize ? *classSize : 0;
    return sbiIntCall<LSTATUS, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            // The index is the one input compared. The fields after it must stay in the writer's
            // order: name size, name, class size, class, time.
            r.ExpectInt((int32_t)index);
            r.OptInt(nameSize);
            readRegText(r, keyName, nameCap);
            r.OptInt(classSize);
            readRegText(r, cls, classCap);
            r.OptBuffer(time, 8, 8);
        },
        [&](sbiWriter &w, LSTATUS result) {
            w.Int((int32_t)index);
            w.OptInt(nameSize, nameSize ? (int32_t)*nameSize : 0);
            writeRegText(w, keyName, result == 0);
            w.OptInt(classSize, classSize ? (int32_t)*classSize : 0);
            writeRegText(w, cls, result == 0);
            w.OptBuffer(time, result == 0 ? 8 : 0);
        },
        real);
}

LSTATUS icptRegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPSTR cls,
                          LPDWORD classSize, PFILETIME time)
{
    return enumKey("RegEnumKeyExA", index, name, nameSize, cls, classSize, time,
                   [&] { return win32RegEnumKeyExA_nsb(key, index, name, nameSize, reserved, cls, classSize, time); });
}

LSTATUS icptRegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR cls,
                          LPDWORD classSize, PFILETIME time)
{
    return enumKey("RegEnumKeyExW", index, (char16_t *)name, nameSize, (char16_t *)cls, classSize, time,
                   [&] { return win32RegEnumKeyExW_nsb(key, index, name, nameSize, reserved, cls, classSize, time); });
}

template <class C, class Real>
LSTATUS enumValue(const char *name, DWORD index, C *valueName, LPDWORD nameSize, LPDWORD type, LPBYTE data,
                  LPDWORD dataSize, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s(%d)\n", name, (int)index);
    // The two limits have different units: the value name is counted in characters, the data in
    // bytes, even when the data is wide text.
    DWORD nameCap = nameSize ? *nameSize : 0, dataCap = dataSize ? *dataSize : 0;
    return sbiIntCall<LSTATUS, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            r.ExpectInt((int32_t)index);
            r.OptInt(nameSize);
            readRegText(r, valueName, nameCap);
            r.OptInt(type);
            r.OptBuffer(data, -1, (int32_t)dataCap);
            r.OptInt(dataSize);
        },
        [&](sbiWriter &w, LSTATUS result) {
            w.Int((int32_t)index);
            w.OptInt(nameSize, nameSize ? (int32_t)*nameSize : 0);
            writeRegText(w, valueName, result == 0);
            w.OptInt(type, type ? (int32_t)*type : 0);
            // The data length is the size the call reported. On a failure such as ERROR_MORE_DATA
            // that size is what would be needed and not what was written, so no data is stored,
            // while the size is still recorded for a caller that tries again with more room.
            w.OptBuffer(data, result == 0 && dataSize ? (int32_t)*dataSize : 0);
            w.OptInt(dataSize, dataSize ? (int32_t)*dataSize : 0);
        },
        real);
}

LSTATUS icptRegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD dataSize)
{
    return enumValue("RegEnumValueA", index, name, nameSize, type, data, dataSize, [&] {
        return win32RegEnumValueA_nsb(key, index, name, nameSize, reserved, type, data, dataSize);
    });
}

LSTATUS icptRegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                          LPBYTE data, LPDWORD dataSize)
{
    return enumValue("RegEnumValueW", index, (char16_t *)name, nameSize, type, data, dataSize, [&] {
        return win32RegEnumValueW_nsb(key, index, name, nameSize, reserved, type, data, dataSize);
    });
}

// The seven optional numbers come as an array so that the A and the W form share one loop. Any
// entry may be null. Their position is their only mark in the event, so the array must be filled
// in the same order in both callers and for recording and replay.
template <class C, class Real>
LSTATUS queryInfo(const char *name, C *cls, LPDWORD classSize, LPDWORD counts[7], PFILETIME time, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s\n", name);
    // Taken before the call because *classSize is replaced by the length of the class name,
    // without its terminator.
    DWORD classCap = classSize ? *classSize : 0;
    return sbiIntCall<LSTATUS, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            r.OptInt(classSize);
            readRegText(r, cls, classCap);
            for (int i = 0; i < 7; i++)
                r.OptInt(counts[i]);
            r.OptBuffer(time, 8, 8);
        },
        [&](sbiWriter &w, LSTATUS result) {
            w.OptInt(classSize, classSize ? (int32_t)*classSize : 0);
            writeRegText(w, cls, result == 0);
            for (int i = 0; i < 7; i++)
                w.OptInt(counts[i], counts[i] ? (int32_t)*counts[i] : 0);
            w.OptBuffer(time, result == 0 ? 8 : 0);
        },
        real);
}

LSTATUS icptRegQueryInfoKeyA(HKEY key, LPSTR cls, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                             LPDWORD maxValueLen, LPDWORD sdSize, PFILETIME time)
{
    // The reserved pointer is left out of the array: it goes to the real call and has no place in
    // the event.
    LPDWORD counts[7] = {subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen, maxValueLen, sdSize};
    return queryInfo("RegQueryInfoKeyA", cls, classSize, counts, time, [&] {
        return win32RegQueryInfoKeyA_nsb(key, cls, classSize, reserved, subKeys, maxSubKeyLen, maxClassLen, values,
                                         maxValueNameLen, maxValueLen, sdSize, time);
    });
}

LSTATUS icptRegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                             LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                             LPDWORD maxValueLen, LPDWORD sdSize, PFILETIME time)
{
    LPDWORD counts[7] = {subKeys, maxSubKeyLen, maxClassLen, values, maxValueNameLen, maxValueLen, sdSize};
    return queryInfo("RegQueryInfoKeyW", (char16_t *)cls, classSize, counts, time, [&] {
        return win32RegQueryInfoKeyW_nsb(key, cls, classSize, reserved, subKeys, maxSubKeyLen, maxClassLen, values,
                                         maxValueNameLen, maxValueLen, sdSize, time);
    });
}

template <class C, class Real>
LSTATUS queryValue(const char *name, const C *valueName, LPDWORD type, LPBYTE data, LPDWORD dataSize, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    std::string v = nar(valueName);
    qmoSbTrace("%s(%s)\n", name, v.c_str());
    DWORD dataCap = dataSize ? *dataSize : 0;
    return sbiIntCall<LSTATUS, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            // A null name means the key's default value, and nar would make it look like "". The
            // flag keeps the two apart: null is recorded as the flag alone, "Path" as the flag and
            // then the text. The text may be read only when the flag says it is there.
            r.ExpectFlag(valueName != nullptr);
            if (valueName)
                r.ExpectText(v.c_str());
            r.OptInt(type);
            r.OptBuffer(data, -1, (int32_t)dataCap);
            r.OptInt(dataSize);
        },
        [&](sbiWriter &w, LSTATUS result) {
            w.Flag(valueName != nullptr);
            if (valueName)
                w.Text(v.c_str());
            w.OptInt(type, type ? (int32_t)*type : 0);
            // Bytes are stored for status 0 only, as many as *dataSize says after the call. The
            // reader checks them against dataCap, the room the caller gave before the call.
            w.OptBuffer(data, result == 0 && dataSize ? (int32_t)*dataSize : 0);
            w.OptInt(dataSize, dataSize ? (int32_t)*dataSize : 0);
        },
        real);
}

LSTATUS icptRegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return queryValue("RegQueryValueExA", valueName, type, data, size,
                      [&] { return win32RegQueryValueExA_nsb(key, valueName, reserved, type, data, size); });
}

LSTATUS icptRegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size)
{
    return queryValue("RegQueryValueExW", valueName, type, data, size,
                      [&] { return win32RegQueryValueExW_nsb(key, valueName, reserved, type, data, size); });
}

// Nothing is handed back but the status, so all fields before it are inputs that a replay
// compares: the name with its null flag, the type and the size. The data bytes go to the real call
// and are not among the fields.
template <class C, class Real> LSTATUS setValue(const char *name, const C *valueName, DWORD type, DWORD size, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    std::string v = nar(valueName);
    qmoSbTrace("%s(%s)\n", name, v.c_str());
    return sbiIntCall<LSTATUS, SBI_LAST_RESULT>(
        s, name,
        [&](sbiReader &r) {
            r.ExpectFlag(valueName != nullptr);
            if (valueName)
                r.ExpectText(v.c_str());
            r.ExpectInt((int32_t)type);
            r.ExpectInt((int32_t)size);
        },
        [&](sbiWriter &w) {
            w.Flag(valueName != nullptr);
            if (valueName)
                w.Text(v.c_str());
            w.Int((int32_t)type);
            w.Int((int32_t)size);
        },
        real);
}

LSTATUS icptRegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD size)
{
    return setValue("RegSetValueExA", valueName, type, size,
                    [&] { return win32RegSetValueExA_nsb(key, valueName, reserved, type, data, size); });
}

LSTATUS icptRegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE *data, DWORD size)
{
    return setValue("RegSetValueExW", valueName, type, size,
                    [&] { return win32RegSetValueExW_nsb(key, valueName, reserved, type, data, size); });
}

LSTATUS icptRegCloseKey(HKEY key)
{
    sbiScope s;
    if (!s.sb)
        return win32RegCloseKey_nsb(key);
    qmoSbTrace("RegCloseKey()\n");
    // The result stands before the last error in this event, as in FindClose; the other registry
    // calls made through sbiIntCall here put the last error first. Changing the template argument
    // changes the form of the event.
    return sbiIntCall<LSTATUS, SBI_RESULT_LAST>(s, "RegCloseKey", [&] { return win32RegCloseKey_nsb(key); });
}

/* ---- network time of day ---- */

enum { TOD_SIZE = 48 };

/* The records playback hands out; NetApiBufferFree takes them back. */
std::mutex todLock;
// The set is made on first use and is not destroyed at exit, so a buffer freed late in the
// shutdown still finds a valid set. Callers must hold todLock for as long as they use the set or
// an iterator into it.
std::set<void *> &todBlocks()
{
    static std::set<void *> &blocks = *new std::set<void *>;
    return blocks;
}

// The real call allocates its record with the network library's allocator. A replay has no such
// memory, so it hands out a malloc block of its own and enters it in todBlocks, where
// icptNetApiBufferFree can recognise it.
NET_API_STATUS icptNetRemoteTOD(LPCWSTR server, LPBYTE *buffer)
{
    sbiScope s;
    if (!s.sb)
        return win32NetRemoteTOD_nsb(server, buffer);
    std::string name = nar(server);
    qmoSbTrace("NetRemoteTOD(%s)\n", name.c_str());
    return sbiIntCall<NET_API_STATUS>(
        s, "NetRemoteTOD",
        [&](sbiReader &r) {
            r.ExpectText(name.c_str());
            char f = r.Flag();
            int32_t n = r.Int();
            // Two lengths are valid: 0 for no record, and 48, which also needs the flag 't'.
            // Anything else stops the process before memory is allocated or read into.
            if ((f != 't' && n != 0) || n < 0 || (n != 0 && n != TOD_SIZE))
                qmoSbStop();
            unsigned char *block = nullptr;
            if (f == 't' && n == TOD_SIZE) {
                block = (unsigned char *)malloc(TOD_SIZE);
                if (!block)
                    qmoSbStop();
                r.Bytes(block, TOD_SIZE);
                std::lock_guard<std::mutex> lock(todLock);
                todBlocks().insert(block);
            }
            // Without a recorded record the block is null and the caller's pointer is cleared, so
            // a later free of it does nothing.
            if (buffer)
                *buffer = block;
        },
        [&](sbiWriter &w) {
            w.Text(name.c_str());
            // Whether a record is stored depends on the pointer the call left, not on its status:
            // a null buffer or a null *buffer writes length 0.
            w.OptBuffer(buffer ? *buffer : nullptr, buffer && *buffer ? TOD_SIZE : 0);
        },
        [&] { return win32NetRemoteTOD_nsb(server, buffer); });
}

NET_API_STATUS icptNetApiBufferFree(LPVOID buffer)
{
    sbiScope s;
    {
        // The lookup comes before the test for a controller, so a block from playback is released
        // with free even if the sandbox is off for this call. Passing it to the network library
        // would free memory that library did not allocate. The braces end the lock before any real
        // call or event work.
        std::lock_guard<std::mutex> lock(todLock);
        auto it = todBlocks().find(buffer);
        if (it != todBlocks().end()) {
            todBlocks().erase(it);
            free(buffer);
            buffer = nullptr; /* ours: nothing is left for the real call */
        }
    }
    // A null buffer, whether the caller's own or one just freed above, gives status 0 without a
    // real call. The event is still read or written in that case, so every free made under the
    // sandbox has its event.
    auto real = [&] { return buffer ? win32NetApiBufferFree_nsb(buffer) : (NET_API_STATUS)0; };
    if (!s.sb)
        return real();
    qmoSbTrace("NetApiBufferFree()\n");
    return sbiIntCall<NET_API_STATUS>(s, "NetApiBufferFree", real);
}

// clang-format off
#define SBI_W32_NAMES(X)                                                                                               \
    X(DeleteFileA)                                                                                                     \
    X(DeleteFileW) X(GetDriveTypeA) X(GetDriveTypeW) X(GetFileAttributesA) X(GetFileAttributesW) X(RemoveDirectoryA)   \
        X(RemoveDirectoryW) X(SetCurrentDirectoryA) X(SetCurrentDirectoryW) X(SetFileAttributesA)                      \
            X(SetFileAttributesW) X(MoveFileA) X(MoveFileW) X(SetVolumeLabelA) X(SetVolumeLabelW) X(FindFirstFileA)    \
                X(FindFirstFileW) X(FindNextFileA) X(FindNextFileW) X(RegDeleteKeyA) X(RegDeleteKeyW)                  \
                    X(RegDeleteValueA) X(RegDeleteValueW)
// Makes one named array per call, for example n_DeleteFileA holding "DeleteFileA". The templates
// take the name as a pointer argument, and a string literal is not allowed there while an array
// with static storage is. A call that is to use such a template must first be added to the list
// above.
#define SBI_W32_NAME(n) constexpr char n_##n[] = #n;
SBI_W32_NAMES(SBI_W32_NAME)
#undef SBI_W32_NAME
// clang-format on

} // namespace

// Puts the interceptors into the dispatch table, after which a call made through these slots goes
// through the sandbox. The table must not be null, and slots not named here keep their values. The
// interceptors themselves use the _nsb functions, so they do not come back through the table.
void sbiInstallWin32Ops(qmoDispatchOps *o)
{
    o->win32CopyFileA = icptCopyFileA;
    o->win32CopyFileW = icptCopyFileW;
    o->win32CopyFileExA = icptCopyFileExA;
    o->win32CopyFileExW = icptCopyFileExW;
    o->win32CreateDirectoryA = icptCreateDirectoryA;
    o->win32CreateDirectoryW = icptCreateDirectoryW;
    o->win32CreateDirectoryExA = icptCreateDirectoryExA;
    o->win32CreateDirectoryExW = icptCreateDirectoryExW;
    o->win32MoveFileExA = icptMoveFileExA;
    o->win32MoveFileExW = icptMoveFileExW;
    // The template arguments are the event name, the result type where it varies, the character
    // type and the real call. A wrong width does not compile, but a name that belongs to another
    // call does, so the name and the slot have to be checked by eye.
    o->win32DeleteFileA = fullPath<n_DeleteFileA, BOOL, char, win32DeleteFileA_nsb>;
    o->win32DeleteFileW = fullPath<n_DeleteFileW, BOOL, char16_t, win32DeleteFileW_nsb>;
    o->win32GetDriveTypeA = fullPath<n_GetDriveTypeA, UINT, char, win32GetDriveTypeA_nsb>;
    o->win32GetDriveTypeW = fullPath<n_GetDriveTypeW, UINT, char16_t, win32GetDriveTypeW_nsb>;
    o->win32GetFileAttributesA = fullPath<n_GetFileAttributesA, DWORD, char, win32GetFileAttributesA_nsb>;
    o->win32GetFileAttributesW = fullPath<n_GetFileAttributesW, DWORD, char16_t, win32GetFileAttributesW_nsb>;
    o->win32RemoveDirectoryA = fullPath<n_RemoveDirectoryA, BOOL, char, win32RemoveDirectoryA_nsb>;
    o->win32RemoveDirectoryW = fullPath<n_RemoveDirectoryW, BOOL, char16_t, win32RemoveDirectoryW_nsb>;
    o->win32SetCurrentDirectoryA = fullPath<n_SetCurrentDirectoryA, BOOL, char, win32SetCurrentDirectoryA_nsb>;
    o->win32SetCurrentDirectoryW = fullPath<n_SetCurrentDirectoryW, BOOL, char16_t, win32SetCurrentDirectoryW_nsb>;
    o->win32SetFileAttributesA = fullPathInt<n_SetFileAttributesA, char, win32SetFileAttributesA_nsb>;
    o->win32SetFileAttributesW = fullPathInt<n_SetFileAttributesW, char16_t, win32SetFileAttributesW_nsb>;
    o->win32MoveFileA = fullPathPath<n_MoveFileA, char, win32MoveFileA_nsb>;
    o->win32MoveFileW = fullPathPath<n_MoveFileW, char16_t, win32MoveFileW_nsb>;
    o->win32SetVolumeLabelA = fullPathPath<n_SetVolumeLabelA, char, win32SetVolumeLabelA_nsb>;
    o->win32SetVolumeLabelW = fullPathPath<n_SetVolumeLabelW, char16_t, win32SetVolumeLabelW_nsb>;
    o->win32CreateFileA = icptCreateFileA;
    o->win32CreateFileW = icptCreateFileW;
    o->win32CloseFileHandle = icptCloseFileHandle;
    o->win32CreateProcessA = icptCreateProcessA;
    o->win32CreateProcessW = icptCreateProcessW;
    o->win32FindFirstFileA = findFirst<n_FindFirstFileA, char, WIN32_FIND_DATAA, win32FindFirstFileA_nsb>;
    o->win32FindFirstFileW = findFirst<n_FindFirstFileW, char16_t, WIN32_FIND_DATAW, win32FindFirstFileW_nsb>;
    o->win32FindNextFileA = findNext<n_FindNextFileA, WIN32_FIND_DATAA, win32FindNextFileA_nsb>;
    o->win32FindNextFileW = findNext<n_FindNextFileW, WIN32_FIND_DATAW, win32FindNextFileW_nsb>;
    o->win32FindClose = icptFindClose;
    o->win32GetComputerNameA = icptGetComputerNameA;
    o->win32GetComputerNameW = icptGetComputerNameW;
    o->win32GetCurrentDirectoryA = icptGetCurrentDirectoryA;
    o->win32GetCurrentDirectoryW = icptGetCurrentDirectoryW;
    o->win32GetFileTime = icptGetFileTime;
    o->win32GetSystemTimeAsFileTime = icptGetSystemTimeAsFileTime;
    o->win32GetSystemTime = icptGetSystemTime;
    o->win32GetLogicalDrives = icptGetLogicalDrives;
    o->win32GetTempFileNameA = icptGetTempFileNameA;
    o->win32GetTempFileNameW = icptGetTempFileNameW;
    o->win32RegConnectRegistryA = icptRegConnectRegistryA;
    o->win32RegConnectRegistryW = icptRegConnectRegistryW;
    o->win32RegCreateKeyExA = icptRegCreateKeyExA;
    o->win32RegCreateKeyExW = icptRegCreateKeyExW;
    o->win32RegOpenKeyA = icptRegOpenKeyA;
    o->win32RegOpenKeyW = icptRegOpenKeyW;
    o->win32RegOpenKeyExA = icptRegOpenKeyExA;
    o->win32RegOpenKeyExW = icptRegOpenKeyExW;
    // The registry deletes use the form that takes a key besides the text and ends with the last
    // error alone, unlike the file deletes above, which end with errno too.
    o->win32RegDeleteKeyA = sbiRegPathCall<n_RegDeleteKeyA, char, win32RegDeleteKeyA_nsb>;
    o->win32RegDeleteKeyW = sbiRegWPathCall<n_RegDeleteKeyW, win32RegDeleteKeyW_nsb>;
    o->win32RegDeleteValueA = sbiRegPathCall<n_RegDeleteValueA, char, win32RegDeleteValueA_nsb>;
    o->win32RegDeleteValueW = sbiRegWPathCall<n_RegDeleteValueW, win32RegDeleteValueW_nsb>;
    o->win32RegEnumKeyExA = icptRegEnumKeyExA;
    o->win32RegEnumKeyExW = icptRegEnumKeyExW;
    o->win32RegEnumValueA = icptRegEnumValueA;
    o->win32RegEnumValueW = icptRegEnumValueW;
    o->win32RegQueryInfoKeyA = icptRegQueryInfoKeyA;
    o->win32RegQueryInfoKeyW = icptRegQueryInfoKeyW;
    o->win32RegQueryValueExA = icptRegQueryValueExA;
    o->win32RegQueryValueExW = icptRegQueryValueExW;
    o->win32RegSetValueExA = icptRegSetValueExA;
    o->win32RegSetValueExW = icptRegSetValueExW;
    o->win32RegCloseKey = icptRegCloseKey;
    // These two belong together: the free must be intercepted wherever the time call is, since
    // playback hands out blocks that only icptNetApiBufferFree can release properly.
    o->win32NetRemoteTOD = icptNetRemoteTOD;
    o->win32NetApiBufferFree = icptNetApiBufferFree;
}
