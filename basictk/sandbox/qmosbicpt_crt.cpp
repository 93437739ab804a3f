/*
** The interceptors of the runtime-library calls (files, folders, streams,
** finds, status, temporary names, the clock, exec and spawn), the
** sandbox's process primitives, the event writer and reader they share,
** and the installer of the whole interceptor table. See qmosbicpt.h.
**
** Records the runtime hands back are kept as their bytes, so a recording
** replays only on the platform that made it.
*/
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosbicpt.h"
#include "basictk/sandbox/qmosbstate.h"
#include "platform/platutf.h"

/* ---- the writer and the reader ---- */

sbiWriter::sbiWriter(qmoSbController *sb, const char *name) : m_sb(sb), m_errno(errno), m_last(GetLastError())
{
    // The initialisers above have already taken errno and the last error, so nothing WriteEvent
    // does to them can get into the event. WriteEvent hands the stream back through m_out; if that
    // stays null the put methods below do nothing, and Commit then drops the event, as it does for
    // an id below 0.
    m_id = m_sb->WriteEvent(name, &m_out);
}

// Covers a writer left without Commit, as when tell answers false in sbiEventCall: the event is
// not committed, but the caller still gets back the two error values from before the writing
// began.
sbiWriter::~sbiWriter()
{
    if (!m_done) {
        errno = m_errno;
        SetLastError(m_last);
    }
}

// A null stream turns this into nothing, as in the other put methods, so a caller writes a whole
// event without first testing whether one was opened.
void sbiWriter::Int(int32_t v)
{
    if (m_out)
        qmoSbPutInt(m_out, v);
}

void sbiWriter::Flag(char f)
{
    if (m_out)
        qmoSbPutFlag(m_out, f);
}

void sbiWriter::Text(const char *t)
{
    if (m_out)
        qmoSbPutText(m_out, t);
}

// No length goes into the event, and an n of 0 or less writes nothing. The reader therefore has to
// ask for the same fixed size, such as sizeof(T) in sbiPathBuffer.
void sbiWriter::Bytes(const void *p, int32_t n)
{
    if (m_out && n > 0)
        m_out->Write(p, (unsigned)n);
}

// p is tested but not read through; the caller passes the value itself. Both items are written
// even for null, because sbiReader::OptInt takes two items whatever the flag says.
void sbiWriter::OptInt(const void *p, int32_t value)
{
    Flag(p != nullptr);
    Int(p ? value : 0);
}

// The length is forced to 0 when p is null, since sbiReader::OptBuffer stops the process on an 'f'
// followed by any other length.
void sbiWriter::OptBuffer(const void *p, int32_t length)
{
    if (m_out)
        qmoSbPutOptBuffer(m_out, p, p ? length : 0);
}

// Writes the values kept at construction and not the current ones. Controller calls made while the
// event is being written, such as NoteOpenDescriptor in openCommon, can thus leave no trace in it.
void sbiWriter::ErrorTail()
{
    Int(m_errno);
    Int((int32_t)m_last);
}

bool sbiWriter::Commit()
{
    // Three things must hold: a valid id, a stream, and a stream still good after the last item.
    // One failed put is enough to drop the whole event, so a half-written one is not committed.
    bool kept = m_id >= 0 && m_out && *m_out;
    if (kept)
        m_sb->CommitEvent(m_id, m_out);
    // Put back after CommitEvent, which may itself change both values, and for a dropped event
    // too. m_done then keeps the destructor from doing it a second time, which would wipe out
    // errors set after Commit.
    errno = m_errno;
    SetLastError(m_last);
    m_done = true;
    return kept;
}

// The reader keeps the name's pointer for the message in Broken, so the text must outlive it; the
// interceptors here pass literals and static arrays.
sbiReader::sbiReader(qmoSbController *sb, const char *name) : m_name(name), m_in(sb->ReadEventItems(name)) {}

// For items that are missing or malformed. An item that reads well but differs from the present
// call goes straight to qmoSbStop instead. The callers go on to return their value after this
// call, so they depend on it not coming back.
void sbiReader::Broken()
{
    qmo_fprintf(stderr, "Sandbox playback stopped: the items of \"%s\" cannot be read\n", m_name);
    qmoSbStop();
}

int32_t sbiReader::Int()
{
    int32_t v = 0;
    if (!m_in.GetInt(&v))
        Broken();
    return v;
}

void sbiReader::ExpectInt(int32_t v)
{
    if (Int() != v)
        qmoSbStop();
}

// '?' is accepted because existedFlag records it for a file that was not tested. Callers that
// compare with 't' treat it as absent, while ExpectFlag stops on it for either presence.
char sbiReader::Flag()
{
    char f = 0;
    if (!m_in.GetFlag(&f) || (f != 't' && f != 'f' && f != '?'))
        Broken();
    return f;
}

void sbiReader::ExpectFlag(bool present)
{
    if (Flag() != (present ? 't' : 'f'))
        qmoSbStop();
}

std::string sbiReader::Text()
{
    std::string t;
    if (!m_in.GetText(&t))
        Broken();
    return t;
}

// Null is compared as the empty text, which is also how the interceptors record a null path,
// through nar.
void sbiReader::ExpectText(const char *t)
{
    if (Text() != (t ? t : ""))
        qmoSbStop();
}

void sbiReader::Bytes(void *p, int32_t n)
{
    if (!m_in.GetBytes(p, n))
        Broken();
}

int32_t sbiReader::OptInt(int32_t *p)
{
    // Flag and value are both taken before the check, matching the two items OptInt writes. A
    // recorded 't' with 5 and a null p stops the process; with p given, 5 is stored and returned.
    char f = Flag();
    int32_t v = Int();
    if ((f == 't') != (p != nullptr))
        qmoSbStop();
    if (p)
        *p = v;
    return v;
}

int32_t sbiReader::OptBuffer(void *p, int32_t expected, int32_t capacity)
{
    char f = Flag();
    int32_t length = Int();
    // Presence must agree with the caller's pointer, a length cannot be negative, and an absent
    // buffer must have length 0. This comes first because the later Bytes call writes through p.
    if ((f == 't') != (p != nullptr) || length < 0 || (f == 'f' && length != 0))
        qmoSbStop();
    /* A call that failed recorded its buffer empty. The caller's buffer
    ** bounds what a recording may put there. */
    if (length != 0 && ((expected >= 0 && length != expected) || length > capacity))
        qmoSbStop();
    // By now the length is at most capacity and p is not null. In icptFtime, for instance,
    // expected and capacity are both sizeof *tb: a recorded 0 leaves the caller's struct
    // untouched, the full size fills it, and anything else has stopped the process.
    if (length > 0)
        Bytes(p, length);
    return length;
}

void sbiReader::ErrorTail()
{
    m_errno = Int();
    m_last = (uint32_t)Int();
}

void sbiReader::Apply() const
{
    // Runs as the last step of a replay in sbiEventCall, after play has returned. Real calls made
    // during play, such as opening a work file, may set both values, and these assignments replace
    // them with the recorded ones.
    errno = m_errno;
    SetLastError(m_last);
}

std::string sbiNarrow(const char16_t *text)
{
    std::string out;
    if (text)
        platUtf16ToUtf8(text, platU16Len(text), out);
    return out;
}

void sbiWiden(const std::string &text, char16_t *buffer, size_t capacity)
{
    // With no buffer or no room there is no place even for the terminator, and capacity - 1 below
    // would wrap around for 0.
    if (!buffer || capacity == 0)
        return;
    std::u16string w;
    platUtf8ToUtf16(text.data(), text.size(), w);
    // One unit is held back for the terminator. A capacity of 10 and a text of 12 units copies 9
    // and puts the zero at index 9; a text of 4 units copies 4 and puts it at index 4.
    size_t n = w.size() < capacity - 1 ? w.size() : capacity - 1;
    memcpy(buffer, w.data(), n * sizeof(char16_t));
    buffer[n] = 0;
}

namespace {

// The two overloads let a template over C take narrow and wide text with the same code. Null and
// the empty text come out alike, so an event that must tell them apart needs a presence flag
// besides, as icptTempnam writes.
std::string nar(const char *s) { return s ? s : ""; }
std::string nar(const char16_t *s) { return sbiNarrow(s); }

/* ---- the generic forms ---- */

template <const char *Name, class C, int (*Nsb)(const C *)> int sbiCallPath(const C *path)
{
    // The scope is declared first and lives until the return, so the bypass stays raised through
    // the twin's own work and toolkit calls made inside it do not record events of their own.
    sbiScope s;
    if (!s.sb)
        return Nsb(path);
    // The narrow form is made once and serves the trace, the comparison on replay and the
    // recording. A wide call records the same kind of text as its narrow partner but under its own
    // event name.
    std::string p = nar(path);
    qmoSbTrace("%s(%s)\n", Name, p.c_str());
    return sbiIntCall<int>(
        s, Name, [&](sbiReader &r) { r.ExpectText(p.c_str()); }, [&](sbiWriter &w) { w.Text(p.c_str()); },
        [&] { return Nsb(path); });
}

template <const char *Name, class C, int (*Nsb)(const C *, int)> int sbiCallPathInt(const C *path, int value)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(path, value);
    std::string p = nar(path);
    qmoSbTrace("%s(%s, %d)\n", Name, p.c_str(), value);
    // The event is read and written by the pair of helpers that qmoSbCallISI also uses, so the two
    // share one layout; a change of layout here alone would part them.
    return qmoSbReplayCall<int>(
        s.sb, [&] { return qmoSbReadISIEvent(s.sb, Name, p.c_str(), value); }, [&] { return Nsb(path, value); },
        [&](int result) { qmoSbWriteISIEvent(s.sb, Name, p.c_str(), value, result); });
}

template <const char *Name, class C, int (*Nsb)(const C *, const C *)> int sbiCallPathPath(const C *a, const C *b)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(a, b);
    std::string pa = nar(a), pb = nar(b);
    qmoSbTrace("%s(%s, %s)\n", Name, pa.c_str(), pb.c_str());
    return sbiIntCall<int>(
        s, Name,
        [&](sbiReader &r) {
            // Items carry no labels, so these reads must stay in the order of the writes below:
            // the first path, then the second.
            r.ExpectText(pa.c_str());
            r.ExpectText(pb.c_str());
        },
        [&](sbiWriter &w) {
            w.Text(pa.c_str());
            w.Text(pb.c_str());
        },
        [&] { return Nsb(a, b); });
}

template <const char *Name, int (*Nsb)(const char16_t *)> int sbiCallWPath(const char16_t *path)
{
    // Fixes C to char16_t so that the installer need give only the name and the twin. The other
    // wide wrappers below do the same for their forms.
    return sbiCallPath<Name, char16_t, Nsb>(path);
}

template <const char *Name, int (*Nsb)(const char16_t *, int)> int sbiCallWPathInt(const char16_t *path, int value)
{
    return sbiCallPathInt<Name, char16_t, Nsb>(path, value);
}

template <const char *Name, int (*Nsb)(const char16_t *, const char16_t *)>
int sbiCallWPathWPath(const char16_t *a, const char16_t *b)
{
    return sbiCallPathPath<Name, char16_t, Nsb>(a, b);
}

/* int fn(path, record): the record after the call is recorded and, in
** playback, written back. */
template <const char *Name, class C, class T, int (*Nsb)(const C *, T *)> int sbiPathBuffer(const C *path, T *record)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(path, record);
    std::string p = nar(path);
    qmoSbTrace("%s(%s)\n", Name, p.c_str());
    // With a null record the twin still receives the null, while the event gets the zeroed
    // scratch. The item thus keeps its size of sizeof(T) whether or not the caller passed a
    // struct.
    T scratch{};
    T *into = record ? record : &scratch;
    return sbiEventCall<int>(
        s.sb, Name,
        [&](sbiReader &r) {
            r.ExpectText(p.c_str());
            int result = r.Int();
            // The bytes are read even when the caller passed no record; skipping them would leave
            // ErrorTail reading from the wrong item.
            T got;
            r.Bytes(&got, (int32_t)sizeof got);
            if (record)
                *record = got;
            r.ErrorTail();
            return result;
        },
        [&] { return Nsb(path, record); },
        [&](sbiWriter &w, int result) {
            w.Text(p.c_str());
            w.Int(result);
            w.Bytes(into, (int32_t)sizeof(T));
            w.ErrorTail();
        });
}

template <const char *Name, class T, int (*Nsb)(const char16_t *, T *)>
int sbiWPathBuffer(const char16_t *path, T *record)
{
    return sbiPathBuffer<Name, char16_t, T, Nsb>(path, record);
}

template <const char *Name, class C, class T, intptr_t (*Nsb)(const C *, T *)>
intptr_t sbiFindFirst(const C *pattern, T *record)
{
    // -1 is the runtime's mark for nothing found. On replay it comes back as it is, while a
    // successful find comes back as SBI_REPLAY_HANDLE, which is the value sbiFindNextCall insists
    // on.
    return sbiFindFirstCall<intptr_t>(Name, pattern, record, (intptr_t)-1, [&] { return Nsb(pattern, record); });
}

template <const char *Name, class T, intptr_t (*Nsb)(const char16_t *, T *)>
intptr_t sbiWFindFirst(const char16_t *pattern, T *record)
{
    return sbiFindFirst<Name, char16_t, T, Nsb>(pattern, record);
}

template <const char *Name, class T, int (*Nsb)(intptr_t, T *)> int sbiFindNext(intptr_t handle, T *record)
{
    return sbiFindNextCall<int>(Name, handle, record, [&] { return Nsb(handle, record); });
}

// The event holds the result and the errors, not the handle, and playback does not compare the
// handle. The twin is left out in playback, so the replay handle does not reach the runtime.
int icptFindClose(intptr_t handle)
{
    sbiScope s;
    if (!s.sb)
        return qmo_findclose_nsb(handle);
    qmoSbTrace("_findclose()\n");
    return sbiIntCall<int>(s, "_findclose", [&] { return qmo_findclose_nsb(handle); });
}

/* ---- opening and closing ---- */

bool hasChar(const std::string &mode, char c) { return mode.find(c) != std::string::npos; }

char existedFlag(bool tested, const std::string &path)
{
    // '?' means that the answer was not needed. Otherwise access with mode 0 asks just whether the
    // path exists, through the twin, so the question makes no event.
    if (!tested)
        return '?';
    return qmo_access_nsb(path.c_str(), 0) == 0 ? 't' : 'f';
}

/* What an open of a file hands to the controller. */
struct OpenPlan {
    // path is the caller's name in narrow form. abs and folderLength come from RegisterFile when
    // recording and from the event in playback; work is the file that playback really opens and
    // stays empty otherwise.
    std::string path, abs, work;
    int folderLength = -1;
    char existed = '?';
};

/* The items every open starts with; on replay they are compared. */
void readOpenHead(sbiReader &r, OpenPlan &o)
{
    // Only the path is compared. The absolute name and the folder length are taken over from the
    // recording, because prepareWork needs them to find the recorded file.
    r.ExpectText(o.path.c_str());
    o.abs = r.Text();
    o.folderLength = r.Int();
}

void writeOpenHead(sbiWriter &w, const OpenPlan &o)
{
    // An open that failed while recording was not registered, so it writes an empty absolute name
    // and -1 here. The items are still present, and readOpenHead can read success and failure
    // alike.
    w.Text(o.path.c_str());
    w.Text(o.abs.c_str());
    w.Int(o.folderLength);
}

/* Playback of a recorded successful open: the work-folder copy to open. */
void prepareWork(qmoSbController *sb, OpenPlan &o, bool writes)
{
    // writes means that the old content does not matter; otherwise the work file is prepared for
    // reading. Both calls hand the name back in o.work, and an empty name stops playback since
    // there is nothing to open.
    if (writes)
        sb->PrepareWriteFile(&o.work, o.abs, o.folderLength);
    else
        sb->PrepareReadFile(&o.work, o.abs, o.folderLength);
    if (o.work.empty())
        qmoSbStop();
}

/* The open, sopen and creat forms. kind: 'o' open, 's' sopen, 'c' creat. */
template <class C, class Real>
int openCommon(const char *event, const char *trace, char kind, const C *path, int flags, int share, int perm,
               Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    OpenPlan o;
    o.path = nar(path);
    if (kind == 's')
        qmoSbTrace("%s(%s, %d, %d)\n", trace, o.path.c_str(), flags, share);
    else
        qmoSbTrace("%s(%s, %d)\n", trace, o.path.c_str(), kind == 'c' ? perm : flags);
    // O_RDONLY has no access bits set, so any other access mode counts as writing, O_RDWR
    // included.
    bool writes = (flags & O_ACCMODE) != 0;
    return sbiEventCall<int>(
        s.sb, event,
        [&](sbiReader &r) {
            readOpenHead(r, o);
            // The creat events carry neither flags, share nor the existed flag, since creat fixes
            // its own behaviour. The same kind tests guard the writes below; if one side changes
            // without the other, all later items shift.
            if (kind != 'c') {
                r.ExpectInt(flags);
                if (kind == 's')
                    r.ExpectInt(share);
            }
            r.ExpectInt(perm);
            if (kind != 'c')
                o.existed = r.Flag();
            int result = r.Int();
            // Read before the work file is opened, as the tail directly follows the result in the
            // event.
            r.ErrorTail();
            if (result != -1) {
                // Decides whether old content is needed. O_RDWR on a file that existed has 't' and
                // is prepared for reading. With O_TRUNC added the flag is '?', so it is prepared
                // for writing, as creat is. O_RDONLY also has '?', but writes is false, so it is
                // prepared for reading.
                prepareWork(s.sb, o, kind == 'c' || (writes && o.existed != 't'));
                // The recorded number says only whether the open succeeded; the caller gets the
                // descriptor of the work file, so later reads, writes and the close work on
                // something real. creat goes through open with the same flags that are noted for
                // it below.
                result = kind == 's'
                             ? qmo_sopen_nsb(o.work.c_str(), flags, share, perm)
                             : qmo_open_nsb(o.work.c_str(), kind == 'c' ? O_CREAT | O_TRUNC | O_RDWR : flags, perm);
                // The recorded call succeeded, so a failure here cannot be handed to the caller
                // without leaving the recorded course.
                if (result == -1)
                    qmoSbStop();
            }
            return result;
        },
        [&] {
            // Must come before the real open, which with O_CREAT would itself make the file and
            // turn the answer into 't'. A truncating open needs no test, since the old content is
            // lost either way.
            if (kind != 'c')
                o.existed = existedFlag(writes && !(flags & O_TRUNC), o.path);
            int result = real();
            // RegisterFile fills abs and folderLength, which the writing step then records. A
            // failed open leaves both at their defaults.
            if (result != -1)
                s.sb->RegisterFile(&o.abs, &o.folderLength, o.path.c_str(), 'f');
            return result;
        },
        [&](sbiWriter &w, int result) {
            writeOpenHead(w, o);
            if (kind != 'c') {
                w.Int(flags);
                if (kind == 's')
                    w.Int(share);
            }
            w.Int(perm);
            if (kind != 'c')
                w.Flag(o.existed);
            w.Int(result);
            if (result != -1) {
                // Keeps the old content in just the cases where playback prepares the file for
                // reading: read-only opens, and writing opens of a file known to have existed.
                // This test and the one before prepareWork must stay in step.
                bool keep = kind != 'c' && ((flags & O_ACCMODE) == O_RDONLY || o.existed == 't');
                // The record made here is what takeRecord picks up at the close. When replaying
                // and recording together the open file is the work copy, so its name goes in
                // first, with the recorded name after it.
                s.sb->NoteOpenDescriptor(result, keep, kind == 'c' ? O_CREAT | O_TRUNC | O_RDWR : flags,
                                         s.Playing() ? o.work : o.abs, o.abs, o.folderLength);
            }
            w.ErrorTail();
        });
}

// Reads the optional mode out into a plain int while the argument list is open, so that the event,
// the work file and the real call can all use the one value.
int permOf(int flags, va_list ap) { return rtlOpenModeArg(flags, ap); }

int icptOpen(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int perm = permOf(flags, ap);
    va_end(ap);
    return openCommon("open", "open", 'o', path, flags, 0, perm, [&] { return qmo_open_nsb(path, flags, perm); });
}

int icptWopen(const char16_t *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int perm = permOf(flags, ap);
    va_end(ap);
    return openCommon("_wopen", "_wopen", 'o', path, flags, 0, perm, [&] { return qmo_wopen_nsb(path, flags, perm); });
}

int icptSopen(const char *path, int flags, int share, ...)
{
    va_list ap;
    va_start(ap, share);
    int perm = permOf(flags, ap);
    va_end(ap);
    // The event name and the traced name differ here: playback matches "sopen", while the trace
    // shows "_sopen". Changing the first would make existing recordings unreadable for this call.
    return openCommon("sopen", "_sopen", 's', path, flags, share, perm,
                      [&] { return qmo_sopen_nsb(path, flags, share, perm); });
}

int icptWsopen(const char16_t *path, int flags, int share, ...)
{
    va_list ap;
    va_start(ap, share);
    int perm = permOf(flags, ap);
    va_end(ap);
    return openCommon("_wsopen", "_wsopen", 's', path, flags, share, perm,
                      [&] { return qmo_wsopen_nsb(path, flags, share, perm); });
}

int icptCreat(const char *path, int mode)
{
    // These flags are not recorded, since kind 'c' leaves them out; the permission is both the
    // item compared and the number traced.
    return openCommon("creat", "creat", 'c', path, O_CREAT | O_TRUNC | O_WRONLY, 0, mode,
                      [&] { return qmo_creat_nsb(path, mode); });
}

int icptWcreat(const char16_t *path, int mode)
{
    return openCommon("_wcreat", "_wcreat", 'c', path, O_CREAT | O_TRUNC | O_WRONLY, 0, mode,
                      [&] { return qmo_wcreat_nsb(path, mode); });
}

/* The record of a descriptor, copied and reset. */
qmoSbFInfo takeRecord(int fd)
{
    qmoSbFInfo copy;
    // Copied and reset before the descriptor is closed. Once it is closed another open may receive
    // the same number, and a reset made then would wipe the new file's record. A descriptor
    // without a record gives a default one.
    if (qmoSbFInfo *r = qmoSbDescriptorRecord(fd)) {
        copy = *r;
        qmoSbResetRecord(*r);
    }
    return copy;
}

/* The event of a close, after the real one. */
int closeEvent(sbiScope &s, const char *name, int closed, const qmoSbFInfo &record)
{
    // The close has already happened when this runs, in playback too, because the work file behind
    // the descriptor is real. Its own result counts only when recording; in playback the recorded
    // result and errors replace it.
    return sbiEventCall<int>(
        s.sb, name,
        [](sbiReader &r) {
            int result = r.Int();
            r.ErrorTail();
            return result;
        },
        [&] { return closed; },
        [&](sbiWriter &w, int result) {
            w.Int(result);
            // Bit 0 marks a record that stands for a file noted at its open; other descriptors get
            // the close event alone. FileClosed runs after the real close, so buffered output of
            // an fclose has been written out by then.
            if (record.flags & 1)
                s.sb->FileClosed(record.openedName, record.path, record.folderLength, record.words[0], record.words[1]);
            w.ErrorTail();
        });
}

int icptClose(int fd)
{
    sbiScope s;
    if (!s.sb)
        return qmo_close_nsb(fd);
    qmoSbTrace("close(%d)\n", fd);
    // Taken in a statement of its own so that it surely comes before the close; as two arguments
    // of one call the order would be open.
    qmoSbFInfo record = takeRecord(fd);
    return closeEvent(s, "close", qmo_close_nsb(fd), record);
}

int icptFclose(FILE *stream)
{
    sbiScope s;
    if (!s.sb)
        return qmo_fclose_nsb(stream);
    // The descriptor has to be asked for while the stream is still open. A null stream gives -1.
    qmoSbFInfo record = takeRecord(stream ? fileno(stream) : -1);
    return closeEvent(s, "fclose", qmo_fclose_nsb(stream), record);
}

/* The fopen forms; a null result of real() is a failed open. hasShare
** adds the share item. */
template <class C, class Real>
FILE *fopenCommon(const char *event, const C *path, const std::string &mode, bool hasShare, int share, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    OpenPlan o;
    o.path = nar(path);
    return sbiEventCall<FILE *>(
        s.sb, event,
        [&](sbiReader &r) {
            readOpenHead(r, o);
            r.ExpectText(mode.c_str());
            // The share value is compared, but the work file is opened below with the plain fopen
            // twin, so it has no effect on playback.
            if (hasShare)
                r.ExpectInt(share);
            o.existed = r.Flag();
            bool opened = r.Flag() == 't';
            r.ErrorTail();
            FILE *result = nullptr;
            if (opened) {
                // "w" has '?' and no 'r', so its file is prepared for writing. "a" on an existing
                // file has 't' and is prepared for reading, because the new output goes after the
                // old content. "r+" is too, whatever the flag.
                prepareWork(s.sb, o, !hasChar(mode, 'r') && o.existed != 't');
                result = qmo_fopen_nsb(o.work.c_str(), mode.c_str());
                if (!result)
                    qmoSbStop();
            }
            return result;
        },
        [&] {
            // Only an appending mode needs the test: one with 'r' is known to need the old content
            // and "w" discards it. It comes before the real call because "a" creates a missing
            // file.
            o.existed = existedFlag(hasChar(mode, 'a'), o.path);
            FILE *result = real();
            if (result)
                s.sb->RegisterFile(&o.abs, &o.folderLength, o.path.c_str(), 'f');
            return result;
        },
        [&](sbiWriter &w, FILE *result) {
            writeOpenHead(w, o);
            // From here on the order is mode, share when there is one, the existed flag, then
            // whether it opened, just as the replay above reads them.
            w.Text(mode.c_str());
            if (hasShare)
                w.Int(share);
            w.Flag(o.existed);
            w.Flag(result != nullptr);
            /* A mode with 'r' reads the old content, "r+" too: playback
            ** places it, so recording keeps it. */
            if (result)
                s.sb->NoteOpenStream(result, hasChar(mode, 'r') || o.existed == 't', mode.c_str(),
                                     s.Playing() ? o.work : o.abs, o.abs, o.folderLength);
            w.ErrorTail();
        });
}

FILE *icptFopen(const char *path, const char *mode)
{
    return fopenCommon("fopen", path, nar(mode), false, 0, [&] { return qmo_fopen_nsb(path, mode); });
}

FILE *icptWfopen(const char16_t *path, const char16_t *mode)
{
    return fopenCommon("_wfopen", path, nar(mode), false, 0, [&] { return qmo_wfopen_nsb(path, mode); });
}

FILE *icptFsopen(const char *path, const char *mode, int share)
{
    return fopenCommon("_fsopen", path, nar(mode), true, share, [&] { return qmo_fsopen_nsb(path, mode, share); });
}

FILE *icptWfsopen(const char16_t *path, const char16_t *mode, int share)
{
    return fopenCommon("_wfsopen", path, nar(mode), true, share, [&] { return qmo_wfsopen_nsb(path, mode, share); });
}

/* The old stream first: in playback it is closed for real and the work
** file opened as fopen does; recording makes the real call. */
template <class C, class Real>
FILE *freopenCommon(const char *event, const C *path, const C *mode, FILE *stream, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    // Taken before the reopening, as the new stream can land on the same descriptor number.
    // fopenCommon notes the new file there, and a later reset would erase that note.
    qmoSbFInfo old = takeRecord(stream ? fileno(stream) : -1);
    std::string m = nar(mode);
    FILE *result;
    if (s.Playing()) {
        // The old stream is open on a real file in playback as well, so it has to be closed here;
        // the replay below opens the new file with a plain fopen.
        if (stream)
            qmo_fclose_nsb(stream);
        // Reported only when this playback is also being recorded, and only for a stream that was
        // noted when it was opened.
        if (s.Recording() && (old.flags & 1))
            s.sb->FileClosed(old.openedName, old.path, old.folderLength, old.words[0], old.words[1]);
        qmoSbEnableBypass(0); /* the fopen course below raises it again */
        // The stub fills the place of the real call, which playback does not make. The freopen
        // twin would be wrong there, since the old stream is closed already.
        result = fopenCommon(event, path, m, false, 0, [] { return (FILE *)nullptr; });
        qmoSbEnableBypass(1);
        return result;
    }
    // With the bypass still raised, the scope inside fopenCommon would find no controller and make
    // the call without an event. It is raised again afterwards because the scope s of this
    // function still counts on it.
    qmoSbEnableBypass(0);
    result = fopenCommon(event, path, m, false, 0, real);
    qmoSbEnableBypass(1);
    // Waits until after the real call because that is what closes the old stream, and it does so
    // even when the new file cannot be opened.
    if (old.flags & 1)
        s.sb->FileClosed(old.openedName, old.path, old.folderLength, old.words[0], old.words[1]);
    return result;
}

FILE *icptFreopen(const char *path, const char *mode, FILE *stream)
{
    return freopenCommon("freopen", path, mode, stream, [&] { return qmo_freopen_nsb(path, mode, stream); });
}

FILE *icptWfreopen(const char16_t *path, const char16_t *mode, FILE *stream)
{
    return freopenCommon("_wfreopen", path, mode, stream, [&] { return qmo_wfreopen_nsb(path, mode, stream); });
}

template <class C> FILE *fdopenCommon(const char *event, int fd, const C *mode)
{
    // Used in two places: as the call being recorded, and again in playback, where fd belongs to a
    // really open work file and needs a real stream around it. The size of C picks the narrow or
    // the wide twin.
    auto real = [&] {
        if constexpr (sizeof(C) == 1)
            return qmo_fdopen_nsb(fd, (const char *)mode);
        else
            return qmo_wfdopen_nsb(fd, (const char16_t *)mode);
    };
    sbiScope s;
    if (!s.sb)
        return real();
    std::string m = nar(mode);
    // The event holds the mode and whether a stream came back. The descriptor is left out, since
    // its number in playback need not be the recorded one.
    return sbiPresentCall<FILE *>(
        s.sb, event, nullptr, [&](sbiReader &r) { r.ExpectText(m.c_str()); }, [&](sbiWriter &w) { w.Text(m.c_str()); },
        real,
        [&](bool opened) {
            if (!opened) {
                qmo_close_nsb(fd);
                return (FILE *)nullptr;
            }
            // The recorded errors are already read at this point and are set after this returns,
            // so whatever this call does to errno does not reach the caller.
            FILE *result = real();
            if (!result)
                qmoSbStop();
            return result;
        });
}

FILE *icptFdopen(int fd, const char *mode) { return fdopenCommon("fdopen", fd, mode); }
FILE *icptWfdopen(int fd, const char16_t *mode) { return fdopenCommon("_wfdopen", fd, mode); }

/* ---- texts handed back ---- */

/* A returned text as its recorded form. */
std::string textOf(const char *s) { return nar(s); }
std::string textOf(const char16_t *s) { return nar(s); }

/* Puts a replayed text where the caller wants it: its buffer (length
** units), or a new malloc block of at least length units. */
template <class C> C *placeText(const std::string &text, C *buffer, int length)
{
    // Lengths are counted in units of C: bytes for narrow text, 16-bit units for wide. A wide text
    // is converted first, because its unit count is known only then.
    std::u16string wide;
    if constexpr (sizeof(C) == 2)
        platUtf8ToUtf16(text.data(), text.size(), wide);
    size_t units = sizeof(C) == 1 ? text.size() : wide.size();
    const void *data = sizeof(C) == 1 ? (const void *)text.data() : (const void *)wide.data();
    if (!buffer) {
        // Takes the larger of the text with its terminator and the length asked for. A text of 11
        // units gives 260 units for a length of 260, and 12 for a length of 0. The block comes
        // from malloc and passes to the caller to free.
        size_t n = units + 1 > (size_t)(length > 0 ? length : 0) ? units + 1 : (size_t)length;
        buffer = (C *)malloc(n * sizeof(C));
        if (!buffer)
            qmoSbStop();
    } else if (length >= 0 && units + 1 > (size_t)length) {
        qmoSbStop(); /* the recorded call fitted this length */
    }
    memcpy(buffer, data, units * sizeof(C));
    buffer[units] = 0;
    return buffer;
}

/* A call that hands back a text: the event is its inputs, the text, whether
** there was one, errno and the last error. ask checks the inputs on
** replay, tell writes them; place puts a replayed text where the caller
** wants it. */
template <class C, class Ask, class Tell, class Real, class Place>
C *textCall(const sbiScope &s, const char *name, Ask ask, Tell tell, Real real, Place place)
{
    // Shared by the lambdas below. When recording, real fills it and tell writes it; in playback
    // ask reads it and place hands it on. With both modes the replayed text is therefore the one
    // recorded again.
    std::string text;
    return sbiPresentCall<C *>(
        s.sb, name, nullptr,
        [&](sbiReader &r) {
            ask(r);
            text = r.Text();
        },
        [&](sbiWriter &w) {
            tell(w);
            w.Text(text.c_str());
        },
        [&] {
            C *result = real();
            // Copied at once, before the event is written, as the twin may return storage that a
            // later call overwrites. A null result is recorded as the empty text with 'f' after
            // it, which is how the two are told apart.
            text = textOf(result);
            return result;
        },
        [&](bool got) { return got ? place(text) : nullptr; });
}

template <const char *Name, class C, C *(*Nsb)(C *, int)> C *icptGetcwd(C *buffer, int length)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(buffer, length);
    qmoSbTrace("getcwd(%ld)\n", (long)length);
    return textCall<C>(
        s, Name,
        [&](sbiReader &r) {
            // Both are compared because they decide where placeText puts the result: in the
            // caller's buffer with this limit, or in a new block of at least this many units.
            r.ExpectFlag(buffer != nullptr);
            r.ExpectInt(length);
        },
        [&](sbiWriter &w) {
            w.Flag(buffer != nullptr);
            w.Int(length);
        },
        [&] { return Nsb(buffer, length); }, [&](const std::string &text) { return placeText(text, buffer, length); });
}

template <const char *Name, class C, C *(*Nsb)(int, C *, int)> C *icptGetdcwd(int drive, C *buffer, int length)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(drive, buffer, length);
    // The trace shows a letter for drives 1 to 26, so 3 prints 'C', and '0' for any other number.
    // The event keeps the number itself.
    qmoSbTrace("_getdcwd(%c, %ld)\n", drive > 0 && drive <= 26 ? 'A' + drive - 1 : '0', (long)length);
    return textCall<C>(
        s, Name,
        [&](sbiReader &r) {
            r.ExpectInt(drive);
            r.ExpectFlag(buffer != nullptr);
            r.ExpectInt(length);
        },
        [&](sbiWriter &w) {
            w.Int(drive);
            w.Flag(buffer != nullptr);
            w.Int(length);
        },
        [&] { return Nsb(drive, buffer, length); },
        [&](const std::string &text) { return placeText(text, buffer, length); });
}

/* tmpnam without a buffer: the thread's own text, overwritten by the next. */
thread_local char tmpnamText[QMO_L_TMPNAM];
thread_local char16_t tmpnamWide[QMO_L_TMPNAM];

template <const char *Name, class C, C *(*Nsb)(C *)> C *icptTmpnam(C *buffer)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(buffer);
    qmoSbTrace("tmpnam()\n");
    return textCall<C>(
        s, Name, [&](sbiReader &r) { r.ExpectFlag(buffer != nullptr); },
        [&](sbiWriter &w) { w.Flag(buffer != nullptr); }, [&] { return Nsb(buffer); },
        [&](const std::string &text) {
            // placeText allocates when it is given null, but callers of tmpnam do not free its
            // result. A null buffer is therefore replaced by the thread's own array, which holds
            // the QMO_L_TMPNAM units passed as the limit.
            C *into = buffer;
            if (!into) {
                if constexpr (sizeof(C) == 1)
                    into = (C *)tmpnamText;
                else
                    into = (C *)tmpnamWide;
            }
            return placeText(text, into, QMO_L_TMPNAM);
        });
}

template <const char *Name, class C, C *(*Nsb)(const C *, const C *)> C *icptTempnam(const C *dir, const C *prefix)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(dir, prefix);
    std::string d = nar(dir), p = nar(prefix);
    qmoSbTrace("tempnam(%s, %s)\n", dir ? d.c_str() : "(null)", prefix ? p.c_str() : "(null)");
    return textCall<C>(
        s, Name,
        [&](sbiReader &r) {
            // The flags are needed because null and the empty text narrow to the same text.
            // Without them a call with a null folder would match a recording made with an empty
            // one.
            r.ExpectFlag(dir != nullptr);
            r.ExpectText(d.c_str());
            r.ExpectFlag(prefix != nullptr);
            r.ExpectText(p.c_str());
        },
        [&](sbiWriter &w) {
            w.Flag(dir != nullptr);
            w.Text(d.c_str());
            w.Flag(prefix != nullptr);
            w.Text(p.c_str());
        },
        [&] { return Nsb(dir, prefix); }, [&](const std::string &text) { return placeText<C>(text, nullptr, 0); });
}

template <class C> size_t unitsOf(const C *s)
{
    // Counts up to the terminator for either character width; null gives 0.
    size_t n = 0;
    while (s && s[n])
        n++;
    return n;
}

template <const char *Name, class C, C *(*Nsb)(C *)> C *icptMktemp(C *templ)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(templ);
    // Taken before the call, which writes the finished name over the template; afterwards the
    // original could no longer be recorded.
    std::string before = nar(templ);
    std::string after;
    return sbiPresentCall<C *>(
        s.sb, Name, nullptr,
        [&](sbiReader &r) {
            r.ExpectText(before.c_str());
            after = r.Text();
        },
        [&](sbiWriter &w) {
            w.Text(before.c_str());
            w.Text(after.c_str());
        },
        [&] {
            C *result = Nsb(templ);
            // Read from the template and not from the result, so the changed template is recorded
            // even when the call returns null.
            after = nar(templ);
            return result;
        },
        [&](bool got) {
            // The limit is the caller's own template with its terminator. "abXXXXXX" has 8 units
            // and allows 9, which a filled-in name of 8 units just fits; a longer recorded name
            // stops the process. The template is rewritten even when the result is null.
            if (templ)
                placeText(after, templ, (int)unitsOf(templ) + 1);
            return got ? templ : nullptr;
        });
}

/* ---- the clock ---- */

int64_t icptTime(int64_t *t)
{
    sbiScope s;
    if (!s.sb)
        return qmo_time_nsb(t);
    qmoSbTrace("time(%p)\n", (void *)t);
    return sbiEventCall<int64_t>(
        s.sb, "time",
        [&](sbiReader &r) {
            // The time travels as its 8 raw bytes, because Int holds 32 bits and would cut it. It
            // is both returned and stored through t, as the real call does.
            int64_t result;
            r.ExpectFlag(t != nullptr);
            r.Bytes(&result, 8);
            r.ErrorTail();
            if (t)
                *t = result;
            return result;
        },
        [&] { return qmo_time_nsb(t); },
        [&](sbiWriter &w, int64_t result) {
            w.Flag(t != nullptr);
            w.Bytes(&result, 8);
            w.ErrorTail();
        });
}

int icptFtime(qmo_timeb_t *tb)
{
    sbiScope s;
    if (!s.sb)
        return qmo_ftime_nsb(tb);
    qmoSbTrace("ftime(%p)\n", (void *)tb);
    // tell takes the result here, so sbiTell passes it along. A failed call records length 0 and
    // its struct is not read; OptBuffer accepts that on replay and leaves the caller's struct as
    // it was.
    return sbiIntCall<int>(
        s, "ftime", [&](sbiReader &r) { r.OptBuffer(tb, (int32_t)sizeof *tb, (int32_t)sizeof *tb); },
        [&](sbiWriter &w, int result) { w.OptBuffer(tb, result == 0 ? (int32_t)sizeof *tb : 0); },
        [&] { return qmo_ftime_nsb(tb); });
}

/* ---- exec and spawn ---- */

template <class Real> intptr_t sbiExec(const char *name, const std::string &path, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s(%s)\n", name, path.c_str());
    /* The call's event holds the path alone: nothing of it is applied. */
    qmoSbReplayCall<bool>(
        s.sb,
        [&] {
            sbiReader r(s.sb, name);
            r.ExpectText(path.c_str());
            return true;
        },
        [] { return true; },
        [&](bool) {
            // This event is written and committed before the real call, because an exec that
            // succeeds replaces the process and nothing after it would run. It also means that the
            // path is checked before playback decides how the call ended.
            sbiWriter w(s.sb, name);
            w.Text(path.c_str());
            w.Commit();
        });
    // The second event exists only if the exec came back. Finding another event next, or none,
    // therefore means that the recorded program was replaced at this point.
    int sequence = 0;
    if (s.Playing() && !s.sb->NextEventIs("post_failure_status", &sequence, false)) {
        // _exit runs no exit handlers, just as a successful exec would not, but it does not flush
        // streams either, so that is done first.
        fflush(nullptr);
        _exit(0); /* the recorded exec succeeded */
    }
    /* Only a failed exec comes back: its errors. */
    return sbiEventCall<intptr_t>(
        s.sb, "post_failure_status",
        [](sbiReader &r) {
            r.ErrorTail();
            return (intptr_t)-1;
        },
        [&] {
            // The result is dropped since an exec that returns has failed, and its answer is -1.
            // What matters is left in errno and the last error, which the writer takes right after
            // this.
            real();
            return (intptr_t)-1;
        },
        [](sbiWriter &w, intptr_t) { w.ErrorTail(); });
}

template <const char *Name> intptr_t icptExecv(const char *path, const char *const *argv)
{
    // The two narrow names differ at index 5: "execv" has its terminator there and "execvp" has
    // 'p'. The name thus picks both the event and the twin, and the arguments go to the twin
    // without being recorded.
    auto real = [&]() -> intptr_t {
        if (Name[4] == 'v' && Name[5] == 'p')
            return qmo_execvp_nsb(path, argv);
        return qmo_execv_nsb(path, argv);
    };
    return sbiExec(Name, nar(path), real);
}

template <const char *Name> intptr_t icptExecve(const char *path, const char *const *argv, const char *const *envp)
{
    // The name given to the template decides the twin here as well; any name but "_execvpe" means
    // execve. The wide forms below follow the same rule.
    auto real = [&]() -> intptr_t {
        if (strcmp(Name, "_execvpe") == 0)
            return qmo_execvpe_nsb(path, argv, envp);
        return qmo_execve_nsb(path, argv, envp);
    };
    return sbiExec(Name, nar(path), real);
}

template <const char *Name> intptr_t icptWexecv(const char16_t *path, const char16_t *const *argv)
{
    auto real = [&]() -> intptr_t {
        if (strcmp(Name, "_wexecvp") == 0)
            return qmo_wexecvp_nsb(path, argv);
        return qmo_wexecv_nsb(path, argv);
    };
    return sbiExec(Name, nar(path), real);
}

template <const char *Name>
intptr_t icptWexecve(const char16_t *path, const char16_t *const *argv, const char16_t *const *envp)
{
    auto real = [&]() -> intptr_t {
        if (strcmp(Name, "_wexecvpe") == 0)
            return qmo_wexecvpe_nsb(path, argv, envp);
        return qmo_wexecve_nsb(path, argv, envp);
    };
    return sbiExec(Name, nar(path), real);
}

template <class Real> intptr_t sbiSpawn(const char *name, const std::string &path, Real real)
{
    sbiScope s;
    if (!s.sb)
        return real();
    qmoSbTrace("%s(%s)\n", name, path.c_str());
    // Only the path is an input of the event; mode, arguments and environment go to the real call
    // alone. A result other than -1 is kept as 't' and replays as SBI_REPLAY_HANDLE, so no process
    // is started in playback.
    return sbiPresentCall<intptr_t>(
        s.sb, name, -1, [&](sbiReader &r) { r.ExpectText(path.c_str()); }, [&](sbiWriter &w) { w.Text(path.c_str()); },
        real, [](bool ok) { return ok ? (intptr_t)SBI_REPLAY_HANDLE : (intptr_t)-1; });
}

intptr_t icptSpawnv(int mode, const char *path, const char *const *argv)
{
    return sbiSpawn("_spawnv", nar(path), [&] { return qmo_spawnv_nsb(mode, path, argv); });
}
intptr_t icptSpawnvp(int mode, const char *path, const char *const *argv)
{
    return sbiSpawn("_spawnvp", nar(path), [&] { return qmo_spawnvp_nsb(mode, path, argv); });
}
intptr_t icptSpawnve(int mode, const char *path, const char *const *argv, const char *const *envp)
{
    return sbiSpawn("_spawnve", nar(path), [&] { return qmo_spawnve_nsb(mode, path, argv, envp); });
}
intptr_t icptSpawnvpe(int mode, const char *path, const char *const *argv, const char *const *envp)
{
    return sbiSpawn("_spawnvpe", nar(path), [&] { return qmo_spawnvpe_nsb(mode, path, argv, envp); });
}
intptr_t icptWspawnv(int mode, const char16_t *path, const char16_t *const *argv)
{
    return sbiSpawn("_wspawnv", nar(path), [&] { return qmo_wspawnv_nsb(mode, path, argv); });
}
intptr_t icptWspawnvp(int mode, const char16_t *path, const char16_t *const *argv)
{
    return sbiSpawn("_wspawnvp", nar(path), [&] { return qmo_wspawnvp_nsb(mode, path, argv); });
}
intptr_t icptWspawnve(int mode, const char16_t *path, const char16_t *const *argv, const char16_t *const *envp)
{
    return sbiSpawn("_wspawnve", nar(path), [&] { return qmo_wspawnve_nsb(mode, path, argv, envp); });
}
intptr_t icptWspawnvpe(int mode, const char16_t *path, const char16_t *const *argv, const char16_t *const *envp)
{
    return sbiSpawn("_wspawnvpe", nar(path), [&] { return qmo_wspawnvpe_nsb(mode, path, argv, envp); });
}

/* ---- calls that never record ---- */

FILE *passPopen(const char *command, const char *mode) { return qmo_popen_nsb(command, mode); }
// The stream comes from a real popen in playback too, so it has to be closed for real as well.
int passPclose(FILE *stream) { return qmo_pclose_nsb(stream); }
FILE *passWpopen(const char16_t *command, const char16_t *mode) { return qmo_wpopen_nsb(command, mode); }
// Runs for real in every mode, and nothing here notes the stream with the controller.
FILE *passTmpfile(void) { return qmo_tmpfile_nsb(); }

/* The environment is neither recorded nor replayed: the twin runs with the
** bypass raised, so nothing the runtime does inside is recorded either. */
char16_t *envWgetenv(const char16_t *name)
{
    sbiScope s;
    return qmo_wgetenv_nsb(name);
}

int envWputenv(const char16_t *assignment)
{
    sbiScope s;
    return qmo_wputenv_nsb(assignment);
}

/* ---- the process primitives ---- */

qmoProcessHooksT defaultHooks;

// Tests the controller first, so that a thread without one takes the real path in the hooks below.
bool playingNow(qmoSbController *sb) { return sb && (qmoSbModeNow() & QMO_SB_MODE_PLAYBACK); }

/* A yes/no question about a process, recorded as its answer. */
bool sbiProcessCheck(const char *name, bool (*fn)(HANDLE), HANDLE process)
{
    // The controller is fetched before the bypass goes up. Unlike sbiScope, this raises the bypass
    // even when there is no controller. The handle is not part of the event, so playback answers
    // without looking at it.
    qmoSbController *sb = qmoSbGetController();
    qmoSbBypassScope bypass;
    if (!sb)
        return fn(process);
    qmoSbTrace("%s()\n", name);
    return sbiPresentCall<bool>(
        sb, name, false, [](sbiReader &) {}, [](sbiWriter &) {}, [&] { return fn(process); },
        [](bool yes) { return yes; });
}

// The default is read from defaultHooks at the time of the call, so sbiInstallProcessHooks must
// have filled that table first. The same holds for the hooks that follow.
bool hookKill(HANDLE p) { return sbiProcessCheck("Process_Kill", defaultHooks.terminate, p); }
bool hookCanWait(HANDLE p) { return sbiProcessCheck("Process_CanWait", defaultHooks.isWaitable, p); }
bool hookCheckExist(HANDLE p) { return sbiProcessCheck("Process_CheckExist", defaultHooks.isRunning, p); }
bool hookCheckZombie(HANDLE p) { return sbiProcessCheck("Process_CheckZombie", defaultHooks.isZombie, p); }

bool hookOpen(HANDLE *process, DWORD pid)
{
    sbiScope s;
    if (!s.sb)
        return defaultHooks.open(process, pid);
    qmoSbTrace("Process_Open()\n");
    return sbiPresentCall<bool>(
        s.sb, "Process_Open", false, [](sbiReader &) {}, [](sbiWriter &) {},
        [&] { return defaultHooks.open(process, pid); },
        [&](bool opened) {
            if (opened && process)
                *process = (HANDLE)SBI_REPLAY_HANDLE;
            return opened;
        });
}

void hookClose(HANDLE process)
{
    // A handle in playback is SBI_REPLAY_HANDLE and names no real process, so it must not reach
    // the default close. No event is written, so recordings hold no trace of closes.
    if (playingNow(qmoSbGetController()))
        return;
    defaultHooks.close(process);
}

bool hookInterrupt(DWORD) { return true; }

bool hookWait(HANDLE process, DWORD *exitCode, bool waitForever, bool close)
{
    sbiScope s;
    if (!s.sb)
        return defaultHooks.wait(process, exitCode, waitForever, close);
    qmoSbTrace("Process_Wait()\n");
    // The exit code is kept as its 4 raw bytes, or as absent when the caller passed no pointer.
    // The wait itself is left out in playback, so even a waitForever call returns at once with the
    // recorded answer.
    return sbiPresentCall<bool>(
        s.sb, "Process_Wait", false, [&](sbiReader &r) { r.OptBuffer(exitCode, 4, 4); },
        [&](sbiWriter &w) { w.OptBuffer(exitCode, 4); },
        [&] { return defaultHooks.wait(process, exitCode, waitForever, close); }, [](bool done) { return done; });
}

HANDLE hookCurrentProcess()
{
    // No event is needed, since the answer in playback is a constant that the other hooks accept
    // without using it.
    if (playingNow(qmoSbGetController()))
        return (HANDLE)SBI_REPLAY_HANDLE;
    return defaultHooks.currentProcess();
}

DWORD hookCurrentId()
{
    sbiScope s;
    if (!s.sb)
        return defaultHooks.currentProcessId();
    qmoSbTrace("Process_GetCurrentId()\n");
    // The id passes through a signed 32-bit item and is cast back. An id of 4000000000 is stored
    // as -294967296 and comes back as 4000000000.
    return sbiIntCall<DWORD>(s, "Process_GetCurrentId", [&] { return defaultHooks.currentProcessId(); });
}

// clang-format off
/* The names of the generic forms. */
#define SBI_NAMES(X)                                                                                                   \
    X(access)                                                                                                          \
    X(_waccess) X(chmod) X(_wchmod) X(mkdir) X(_wmkdir) X(rmdir) X(_wrmdir) X(chdir) X(_wchdir) X(unlink) X(_wunlink)  \
        X(remove) X(_wremove) X(system) X(_wsystem) X(rename) X(_wrename) X(_findfirst) X(_wfindfirst) X(_findfirst64) \
            X(_wfindfirst64) X(_findfirsti64) X(_wfindfirsti64) X(_findnext) X(_wfindnext) X(_findnext64)              \
                X(_wfindnext64) X(_findnexti64) X(_wfindnexti64) X(stat) X(_wstat) X(_stat64) X(_wstat64) X(_stati64)  \
                    X(_wstati64) X(_utime) X(_wutime) X(_utime64) X(_wutime64) X(getcwd) X(_wgetcwd) X(_getdcwd)       \
                        X(_wgetdcwd) X(tmpnam) X(_wtmpnam) X(tempnam) X(_wtempnam) X(mktemp) X(_wmktemp) X(execv)      \
                            X(_wexecv) X(execve) X(_wexecve) X(execvp) X(_wexecvp) X(_execvpe) X(_wexecvpe)
// X(access) becomes the array n_access holding "access". Arrays at namespace scope can be template
// arguments where plain literals cannot. The text is also the event name, so changing an entry
// cuts the call off from existing recordings.
#define SBI_NAME(n) constexpr char n_##n[] = #n;
SBI_NAMES(SBI_NAME)
#undef SBI_NAME
// clang-format on

} // namespace

int qmoSbCallISI(const char *name, int (*call)(const char *, int), const char *text, int value)
{
    sbiScope s;
    if (!s.sb)
        return call(text, value);
    // The same course as sbiCallPathInt, for callers that know the name and the function only at
    // run time. Null is replaced just for the trace; the event helpers and the call get the text
    // as it came.
    qmoSbTrace("%s(%s, %d)\n", name, text ? text : "", value);
    return qmoSbReplayCall<int>(
        s.sb, [&] { return qmoSbReadISIEvent(s.sb, name, text, value); }, [&] { return call(text, value); },
        [&](int result) { qmoSbWriteISIEvent(s.sb, name, text, value, result); });
}

void sbiInstallCrtOps(qmoDispatchOps *o)
{
    // Narrow and wide entries have event names of their own, so a recording made through one is
    // not replayed by the other. The twin given last must be the one that belongs to the entry:
    // most of these share a signature, and the compiler would accept a wrong one.
    o->qmo_access = sbiCallPathInt<n_access, char, qmo_access_nsb>;
    o->qmo_waccess = sbiCallWPathInt<n__waccess, qmo_waccess_nsb>;
    o->qmo_chmod = sbiCallPathInt<n_chmod, char, qmo_chmod_nsb>;
    o->qmo_wchmod = sbiCallWPathInt<n__wchmod, qmo_wchmod_nsb>;
    o->qmo_mkdir = sbiCallPath<n_mkdir, char, qmo_mkdir_nsb>;
    o->qmo_wmkdir = sbiCallWPath<n__wmkdir, qmo_wmkdir_nsb>;
    o->qmo_rmdir = sbiCallPath<n_rmdir, char, qmo_rmdir_nsb>;
    o->qmo_wrmdir = sbiCallWPath<n__wrmdir, qmo_wrmdir_nsb>;
    o->qmo_chdir = sbiCallPath<n_chdir, char, qmo_chdir_nsb>;
    o->qmo_wchdir = sbiCallWPath<n__wchdir, qmo_wchdir_nsb>;
    o->qmo_unlink = sbiCallPath<n_unlink, char, qmo_unlink_nsb>;
    o->qmo_wunlink = sbiCallWPath<n__wunlink, qmo_wunlink_nsb>;
    o->qmo_remove = sbiCallPath<n_remove, char, qmo_remove_nsb>;
    o->qmo_wremove = sbiCallWPath<n__wremove, qmo_wremove_nsb>;
    o->qmo_system = sbiCallPath<n_system, char, qmo_system_nsb>;
    o->qmo_wsystem = sbiCallWPath<n__wsystem, qmo_wsystem_nsb>;
    o->qmo_rename = sbiCallPathPath<n_rename, char, qmo_rename_nsb>;
    o->qmo_wrename = sbiCallWPathWPath<n__wrename, qmo_wrename_nsb>;

    o->qmo_getcwd = icptGetcwd<n_getcwd, char, qmo_getcwd_nsb>;
    o->qmo_wgetcwd = icptGetcwd<n__wgetcwd, char16_t, qmo_wgetcwd_nsb>;
    o->qmo_getdcwd = icptGetdcwd<n__getdcwd, char, qmo_getdcwd_nsb>;
    o->qmo_wgetdcwd = icptGetdcwd<n__wgetdcwd, char16_t, qmo_wgetdcwd_nsb>;

    o->qmo_creat = icptCreat;
    o->qmo_wcreat = icptWcreat;
    o->qmo_open = icptOpen;
    o->qmo_wopen = icptWopen;
    o->qmo_sopen = icptSopen;
    o->qmo_wsopen = icptWsopen;
    o->qmo_close = icptClose;
    o->qmo_fopen = icptFopen;
    o->qmo_wfopen = icptWfopen;
    o->qmo_fsopen = icptFsopen;
    o->qmo_wfsopen = icptWfsopen;
    o->qmo_freopen = icptFreopen;
    o->qmo_wfreopen = icptWfreopen;
    o->qmo_fdopen = icptFdopen;
    o->qmo_wfdopen = icptWfdopen;
    o->qmo_fclose = icptFclose;

    // The record type fixes how many bytes the event holds. The first and next call of one family
    // therefore use the same struct, the 64i32 form for the plain names and the 64-bit form for
    // the others.
    o->qmo_findfirst = sbiFindFirst<n__findfirst, char, qmo_finddata64i32_t, qmo_findfirst_nsb>;
    o->qmo_wfindfirst = sbiWFindFirst<n__wfindfirst, qmo_wfinddata64i32_t, qmo_wfindfirst_nsb>;
    o->qmo_findfirst64 = sbiFindFirst<n__findfirst64, char, qmo_finddata64_t, qmo_findfirst64_nsb>;
    o->qmo_wfindfirst64 = sbiWFindFirst<n__wfindfirst64, qmo_wfinddata64_t, qmo_wfindfirst64_nsb>;
    o->qmo_findfirsti64 = sbiFindFirst<n__findfirsti64, char, qmo_finddata64_t, qmo_findfirsti64_nsb>;
    o->qmo_wfindfirsti64 = sbiWFindFirst<n__wfindfirsti64, qmo_wfinddata64_t, qmo_wfindfirsti64_nsb>;
    o->qmo_findnext = sbiFindNext<n__findnext, qmo_finddata64i32_t, qmo_findnext_nsb>;
    o->qmo_wfindnext = sbiFindNext<n__wfindnext, qmo_wfinddata64i32_t, qmo_wfindnext_nsb>;
    o->qmo_findnext64 = sbiFindNext<n__findnext64, qmo_finddata64_t, qmo_findnext64_nsb>;
    o->qmo_wfindnext64 = sbiFindNext<n__wfindnext64, qmo_wfinddata64_t, qmo_wfindnext64_nsb>;
    o->qmo_findnexti64 = sbiFindNext<n__findnexti64, qmo_finddata64_t, qmo_findnexti64_nsb>;
    o->qmo_wfindnexti64 = sbiFindNext<n__wfindnexti64, qmo_wfinddata64_t, qmo_wfindnexti64_nsb>;
    o->qmo_findclose = icptFindClose;

    // The stat and utime calls share one form, because both take a path and a struct. For utime
    // the struct is the caller's input, and its bytes are recorded in the same place.
    o->qmo_stat = sbiPathBuffer<n_stat, char, qmo_stat64i32_t, qmo_stat_nsb>;
    o->qmo_wstat = sbiWPathBuffer<n__wstat, qmo_stat64i32_t, qmo_wstat_nsb>;
    o->qmo_stat64 = sbiPathBuffer<n__stat64, char, qmo_stat64_t, qmo_stat64_nsb>;
    o->qmo_wstat64 = sbiWPathBuffer<n__wstat64, qmo_stat64_t, qmo_wstat64_nsb>;
    o->qmo_stati64 = sbiPathBuffer<n__stati64, char, qmo_stat64_t, qmo_stati64_nsb>;
    o->qmo_wstati64 = sbiWPathBuffer<n__wstati64, qmo_stat64_t, qmo_wstati64_nsb>;
    o->qmo_utime = sbiPathBuffer<n__utime, char, qmo_utimbuf64_t, qmo_utime_nsb>;
    o->qmo_wutime = sbiWPathBuffer<n__wutime, qmo_utimbuf64_t, qmo_wutime_nsb>;
    o->qmo_utime64 = sbiPathBuffer<n__utime64, char, qmo_utimbuf64_t, qmo_utime64_nsb>;
    o->qmo_wutime64 = sbiWPathBuffer<n__wutime64, qmo_utimbuf64_t, qmo_wutime64_nsb>;

    o->qmo_tmpnam = icptTmpnam<n_tmpnam, char, qmo_tmpnam_nsb>;
    o->qmo_wtmpnam = icptTmpnam<n__wtmpnam, char16_t, qmo_wtmpnam_nsb>;
    o->qmo_tempnam = icptTempnam<n_tempnam, char, qmo_tempnam_nsb>;
    o->qmo_wtempnam = icptTempnam<n__wtempnam, char16_t, qmo_wtempnam_nsb>;
    o->qmo_mktemp = icptMktemp<n_mktemp, char, qmo_mktemp_nsb>;
    o->qmo_wmktemp = icptMktemp<n__wmktemp, char16_t, qmo_wmktemp_nsb>;

    // The name alone separates the entries that share a template, since the twin is chosen inside
    // from it. Giving two entries the same name would send both to the same twin.
    o->qmo_execv = icptExecv<n_execv>;
    o->qmo_execvp = icptExecv<n_execvp>;
    o->qmo_execve = icptExecve<n_execve>;
    o->qmo_execvpe = icptExecve<n__execvpe>;
    o->qmo_wexecv = icptWexecv<n__wexecv>;
    o->qmo_wexecvp = icptWexecv<n__wexecvp>;
    o->qmo_wexecve = icptWexecve<n__wexecve>;
    o->qmo_wexecvpe = icptWexecve<n__wexecvpe>;
    o->qmo_spawnv = icptSpawnv;
    o->qmo_spawnvp = icptSpawnvp;
    o->qmo_spawnve = icptSpawnve;
    o->qmo_spawnvpe = icptSpawnvpe;
    o->qmo_wspawnv = icptWspawnv;
    o->qmo_wspawnvp = icptWspawnvp;
    o->qmo_wspawnve = icptWspawnve;
    o->qmo_wspawnvpe = icptWspawnvpe;

    o->qmo_time = icptTime;
    o->qmo_ftime = icptFtime;

    // These entries go to the twins without an event, so they act for real in playback; the two
    // environment calls also raise the bypass while they run.
    o->qmo_popen = passPopen;
    o->qmo_pclose = passPclose;
    o->qmo_wpopen = passWpopen;
    o->qmo_tmpfile = passTmpfile;
    o->qmo_wgetenv = envWgetenv;
    o->qmo_wputenv = envWputenv;
}

void sbiInstallOps(qmoDispatchOps *ops)
{
    // The groups fill one shared table. This one sets just its own entries and clears nothing.
    sbiInstallCrtOps(ops);
    sbiInstallSockOps(ops);
    sbiInstallWin32Ops(ops);
}

void sbiInstallProcessHooks()
{
    // Comes before the live table is changed, because the hooks call through this copy. With a
    // hook in place and the copy still empty, the first process call would go through a null
    // pointer.
    qmoProcessHooksSetDefaults(&defaultHooks);
    qmoProcessHooks.terminate = hookKill;
    qmoProcessHooks.open = hookOpen;
    qmoProcessHooks.close = hookClose;
    qmoProcessHooks.interrupt = hookInterrupt;
    qmoProcessHooks.isWaitable = hookCanWait;
    qmoProcessHooks.wait = hookWait;
    qmoProcessHooks.isRunning = hookCheckExist;
    qmoProcessHooks.isZombie = hookCheckZombie;
    qmoProcessHooks.currentProcess = hookCurrentProcess;
    qmoProcessHooks.currentProcessId = hookCurrentId;
}
