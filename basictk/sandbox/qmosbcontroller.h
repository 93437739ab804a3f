/*
** The per-thread sandbox controller and its event files.
**
** Each thread that works while the sandbox is on has one controller in its
** thread context. Recording, it collects each event as a name with a list of
** items and writes it, in the thread's order, to "<base>.events" (the
** records) and "<base>.args" (their items) in the thread's actor folder.
** Playback reads the same files back, checks that the call about to be
** replayed is the one recorded, and waits until the process-wide sequence
** reaches the number the event had, so threads interleave as they did.
**
** Record in ".events": int depth, int id, int step (id less the previous
** record's id; the first record: id + 1), text name, int sequence, int
** length of its items in ".args". Ints are 4 bytes little-endian, a text is
** an int count and its bytes.
**
** The files of a playback are outside input: every count and length is
** checked against the bytes left before it sizes anything, and a damaged
** file stops the process as a mismatch does, after one line on standard
** error naming the file and the offset.
*/
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbshapes.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class qmoThrEnv;
class qmoLibCtx;

/* An event name is shorter than this. */
enum { QMO_SB_NAME_SIZE = 32 };
/* The longest text item a playback accepts. */
enum { QMO_SB_MAX_TEXT = 65536 };

/* One record of an event file as read. */
struct qmoSbRecordHeader {
    int32_t depth = 0;
    int32_t id = 0;
    int32_t step = 0;
    char name[QMO_SB_NAME_SIZE] = {};
    int32_t sequence = 0;
};

/* The reading side of a thread's two event files. Every read is checked
** against the bytes left; nothing here stops the process. */
class VYR_EXPORT qmoSbRecordReader {
public:
    enum Result { OK = 0, END = 1, DAMAGED = 2 };

    bool Open(const std::string &eventsPath, const std::string &argsPath);
    void Close();
    /* END only when the events file ends exactly before a record. */
    Result ReadHeader(qmoSbRecordHeader &h);
    /* The record's items: its length, and the argument stream positioned at
    ** them (at the next record's items on the following call). */
    Result ReadLength(int32_t *length);
    qmoFileStream &Args() { return m_args; }
    int64_t ItemsEnd() const { return m_itemsEnd; }
    /* Where the last damage was found. */
    const std::string &DamagedFile() const { return m_damagedFile; }
    int64_t DamagedOffset() const { return m_damagedOffset; }

private:
    bool ReadInt(int32_t *value);
    Result Damaged(const std::string &file, int64_t offset);

    qmoFileStream m_events, m_args;
    std::string m_eventsPath, m_argsPath;
    int64_t m_eventsSize = 0, m_eventsPos = 0;
    int64_t m_argsSize = 0, m_itemsEnd = 0;
    std::string m_damagedFile;
    int64_t m_damagedOffset = 0;
};

/* Reads the items of one record in order; each read is bounded by the
** record's remaining bytes. A failed read leaves it failed. */
class VYR_EXPORT qmoSbItems {
public:
    qmoSbItems() = default;
    qmoSbItems(qmoIStream *in, int64_t length) : m_in(in), m_left(length), m_ok(in != nullptr) {}
    bool GetInt(int32_t *value);
    bool GetFlag(char *flag);
    bool GetText(std::string *text);
    bool GetBytes(void *data, int32_t count);
    bool Ok() const { return m_ok; }
    int64_t Left() const { return m_left; }

private:
    qmoIStream *m_in = nullptr;
    int64_t m_left = 0;
    bool m_ok = false;
};

/* Writing items into an event's stream. */
VYR_EXPORT void qmoSbPutInt(qmoOStream *out, int32_t value);
VYR_EXPORT void qmoSbPutFlag(qmoOStream *out, char flag);
VYR_EXPORT void qmoSbPutText(qmoOStream *out, const char *text);
/* Flag 't' with the length and bytes, or 'f' and 0 without a buffer. */
VYR_EXPORT void qmoSbPutOptBuffer(qmoOStream *out, const void *buffer, int32_t length);

/* Stops the process: flushes every stdio stream and aborts. */
[[noreturn]] VYR_EXPORT void qmoSbStop();

class VYR_EXPORT qmoSbController {
public:
    struct EventInfo {
        int32_t id = 0;
        char name[QMO_SB_NAME_SIZE] = {};
        qmoMemStream *items = nullptr;
    };
    /* A due asynchronous callback, in its thread's list. */
    struct CallbackNode {
        CallbackNode *next = nullptr;
        int32_t sequence = 0;
        void (*function)(void) = nullptr;
    };
    /* A thread waiting for its turn; lives on its stack. */
    struct WaiterNode {
        WaiterNode *next = nullptr;
        int32_t sequence = 0;
        qmoThrEvent *wakeUp = nullptr;
    };

    explicit qmoSbController(qmoThrEnv *env);
    virtual ~qmoSbController();
    /* Destroys and frees the controller. */
    virtual void Release();
    virtual void CloseStreams(qmoThrEnv *env);

    /* 0, E_OPEN_FAILED when a playback file cannot be opened, E_INIT_FAILED
    ** when a recording file cannot be. */
    QmoErrorT OpenStreams(qmoThrEnv *env);

    /* Recording. The new event's id, or -1; with items, *items is the
    ** event's stream (owned by the event) until it is committed. */
    int WriteEvent(const char *name, qmoOStream **items);
    /* Writes the pending events up to this id, in id order. */
    void CommitEvent(int id, qmoOStream *items);

    /* Playback: returns when the event is this thread's next and its turn has
    ** come; stops the process otherwise. With items, *items is positioned at
    ** the record's items. */
    void ReadEvent(const char *name, qmoIStream **items);
    /* The same, with a bounded reader of the items. */
    qmoSbItems ReadEventItems(const char *name);
    /* Whether the thread's next event has this name. At the end of the
    ** recording the thread waits for ever, unless waitAtEnd is false: then
    ** the answer is false. */
    bool NextEventIs(const char *name, int *sequence, bool waitAtEnd = true);
    bool ReadEventHeader(int *depth);
    int ReadEventData(qmoIStream **items);

    /* The thread's wake-up event, and a wait on it without limit (reset
    ** after). */
    qmoThrEvent *WakeUpEvent() { return &m_wakeUp; }
    void WaitOnEvent();

    /* The process-wide order. */
    int NextSequence();
    bool WaitForTurn(int sequence, bool wait);
    void ScheduleAsyncCallback();

    int ReadValueEvent(const char *name);
    void WriteValueEvent(const char *name, int value);
    void ReadMutexLock(int mutexId, int *serial);
    void WriteMutexLock(int mutexId, int serial);

    /* The shapes: WriteShape commits when its stream stayed good; ReadShape
    ** stops the process on a mismatch. */
    void WriteShape(const char *name, qmoSbShape shape, const qmoSbEventArgs &args);
    void ReadShape(const char *name, qmoSbShape shape, qmoSbEventArgs &args);

    /* File contents and descriptor records. Paths are normalised to
    ** absolute '/' paths; a folder length is the length of the path up to
    ** and including its last '/', or -1 for an untracked path. */
    bool RegisterFile(std::string *absPath, int *folderLength, const char *path, char kind);
    /* Playback: the work-folder copy of a recorded content (placed there
    ** first when needed), or of a content the run creates. A mismatch with
    ** the recording stops the process. */
    void PrepareReadFile(std::string *workPath, const std::string &absPath, int folderLength);
    void PrepareWriteFile(std::string *workPath, const std::string &absPath, int folderLength);
    /* Recording: a version of the file's content, saved unless unchanged. */
    bool SaveFileContent(const std::string &openedName, const std::string &absPath, int folderLength);
    bool FileClosed(const std::string &openedName, const std::string &absPath, int folderLength, intptr_t word1,
                    intptr_t word2);
    /* Recording: the path's content is replaced by one the run makes. */
    bool NoteNewFile(const std::string &absPath, int folderLength);
    bool NoteOpenStream(FILE *stream, bool keep, const char *mode, const std::string &openedName,
                        const std::string &absPath, int folderLength);
    bool NoteOpenDescriptor(int fd, bool keep, int flags, const std::string &openedName, const std::string &absPath,
                            int folderLength);
    bool NoteOpenHandle(HANDLE handle, bool keep, DWORD access, const std::string &openedName,
                        const std::string &absPath, int folderLength);

    /* Sockets: ids in the order they appear, their data files. */
    int RegisterSocket(uintptr_t socket);
    int MakeReplaySocket(int id);
    int GetSocketId(uintptr_t socket);
    void ForgetSocket(uintptr_t socket);
    int OpenSocketOutput(int id);
    void OpenSocketInput(int id, int second);
    /* Hands out the id's stream with a new reference (releasing what *stream
    ** held); false when the id has none. */
    bool GetSocketInput(int id, qmoIStream **stream);
    bool GetSocketOutput(int id, qmoOStream **stream);

    bool Recording() const { return m_recording; }
    bool Playing() const { return m_playing; }
    int CallbackDepth() const { return m_callbackDepth; }
    void RaiseDepth(int by) { m_callbackDepth += by; }
    const std::string &BaseName() const { return m_baseName; }

    /* The thread's due-callback node, taken out of its list. */
    void UnlinkCallbackNode();

    /* The sequence lock: the library context's critical section. */
    void LockSequence();
    void UnlockSequence();

private:
    [[noreturn]] void StopDamaged();

    std::string m_baseName;
    bool m_headerRead = false;
    int32_t m_nextId = 0;
    int32_t m_lastWrittenId = -1;
    qmoFileStream m_recEvents, m_recArgs;
    std::map<int, std::vector<int>> m_recAccess;
    qmoSbRecordReader m_play;
    int32_t m_lastReplayedId = -1;
    int32_t m_idStep = 1;
    qmoSbRecordHeader m_header;
    int64_t m_itemsStart = 0, m_itemsEnd = 0; /* the items of the event ReadEvent gave */
    CallbackNode m_callbackNode;
    std::map<int, std::vector<int>> m_playAccess;
    std::map<int, int> m_playCursors;
    int m_callbackDepth = 0;
    qmoLibCtx *m_root = nullptr;
    qmoThrEvent m_wakeUp{true, false};
    WaiterNode *m_waiter = nullptr;
    std::vector<EventInfo *> m_free;
    std::vector<EventInfo *> m_pending;
    qmoThrEnv *m_env = nullptr;
    bool m_recording = false;
    bool m_playing = false;
    std::string m_playFolder, m_recFolder;

    qmoSbController(const qmoSbController &) = delete;
    qmoSbController &operator=(const qmoSbController &) = delete;
};

/* The process-wide sequence (for the tests and the benchmark). */
VYR_EXPORT int qmoSbCurrentSequence();

/* The calling thread's controller with its bypass raised until the scope
** ends (exceptions included); null, and nothing raised, while the sandbox
** is off for the thread. */
class qmoSbCallScope {
public:
    qmoSbCallScope() : sb(qmoSbControllerNow())
    {
        if (sb)
            qmoSbEnableBypass(1);
    }
    ~qmoSbCallScope()
    {
        if (sb)
            qmoSbEnableBypass(0);
    }
    qmoSbCallScope(const qmoSbCallScope &) = delete;
    qmoSbCallScope &operator=(const qmoSbCallScope &) = delete;
    bool Playing() const { return sb->Playing(); }
    bool Recording() const { return sb->Recording(); }

    qmoSbController *const sb;
};

/* The course of every recorded call: playback answers what read gives
** back in place of the call, otherwise real is the call; recording then
** writes what came back. */
template <class R, class Read, class Real, class Write>
R qmoSbReplayCall(qmoSbController *sb, Read read, Real real, Write write)
{
    R result = sb->Playing() ? (R)read() : (R)real();
    if (sb->Recording())
        write(result);
    return result;
}

/* A wait of the layers that cooperate with the sandbox, as the value event
** `name` (with errno and the last error after the value when withErrors):
** playback takes the recorded value in place of the wait, otherwise the
** wait runs; recording writes what came back. A replay that records
** nothing took its sequence number in the read. Without a controller: the
** wait alone. The caller holds a qmoSbCallScope. */
template <class Wait> int32_t qmoSbRecordedWait(qmoSbController *sb, const char *name, bool withErrors, Wait wait)
{
    if (!sb)
        return (int32_t)wait();
    return qmoSbReplayCall<int32_t>(
        sb, [&] { return withErrors ? qmoSbReadIVEvent(sb, name) : sb->ReadValueEvent(name); }, wait,
        [&](int32_t value) {
            if (withErrors)
                qmoSbWriteIVEvent(sb, name, value);
            else
                sb->WriteValueEvent(name, value);
        });
}

/* A wake-up the sandbox orders (a signal, a post): a soft synchronisation
** point, recorded before the wake-up and in playback replayed in its place.
** Whether the caller is to make the wake-up. */
inline bool qmoSbSoftSyncPoint(const char *name)
{
    qmoSbController *sb = qmoSbControllerNow();
    if (!sb)
        return true;
    bool replayed = sb->Playing();
    qmoSbSync(name);
    return !replayed;
}
