/*
** The per-thread controller: event files, pending events, the replay of
** records and the process-wide sequence. See qmosbcontroller.h.
*/
#include "basictk/sandbox/qmosbcontroller.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "basictk/sandbox/qmosbstate.h"
#include "platform/platerror.h"

namespace {

// The in-memory item streams and both event files use this one serializer, which lets CommitEvent
// copy an event's item bytes into ".args" unchanged.
qmoIOSerializer *binary() { return qmoBinarySerializer::GetInstance(); }

// Byte 0 is the lowest: 2C 01 00 00 gives 0x2C + 0x01 * 256 = 300. Each byte is widened to
// unsigned first, because shifting a high byte left by 24 as an int could run into the sign bit.
int32_t fromLittle(const unsigned char b[4])
{
    return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}

/* Per content id: "%06d=", the first version "%03d", further ",%03d". */
void writeAccessFile(const std::string &path, const std::map<int, std::vector<int>> &lists)
{
    FILE *f = qmo_fopen_nsb(path.c_str(), "wb"); /* plain line ends */
    if (!f)
        return;
    for (const auto &[id, versions] : lists) {
        if (versions.empty())
            continue; /* nothing saved: a line without a version would end the reader */
        // Id 7 with versions 1 and 2 becomes "000007=001,002". The numbers are padded to a minimum
        // width, so larger ones simply take more digits.
        qmo_fprintf(f, "%06d=%03d", id, versions[0]);
        for (size_t i = 1; i < versions.size(); i++)
            qmo_fprintf(f, ",%03d", versions[i]);
        qmo_fprintf(f, "\n");
    }
    qmo_fclose_nsb(f);
}

// A file that cannot be opened leaves both maps as they were, and OpenStreams does not count that
// as an error.
void readAccessFile(const std::string &path, std::map<int, std::vector<int>> &lists, std::map<int, int> &cursors)
{
    FILE *f = qmo_fopen_nsb(path.c_str(), "r");
    if (!f)
        return;
    int id = 0, version = 0;
    // %d skips the line end left by the previous entry and reads padded numbers as decimal, so
    // "010" is ten. The first entry that does not fit the pattern ends the reading; what was read
    // before it is kept.
    while (qmo_fscanf(f, "%d=", &id) == 1 && qmo_fscanf(f, "%d", &version) == 1) {
        std::vector<int> &list = lists[id];
        // An id that appears twice keeps only the versions of its last line.
        list.assign(1, version);
        while (qmo_fscanf(f, ",%d", &version) == 1)
            list.push_back(version);
        cursors[id] = -1;
    }
    qmo_fclose_nsb(f);
}

} // namespace

/* ---- item writing and reading ---- */

void qmoSbPutInt(qmoOStream *out, int32_t value) { *out << value; }

void qmoSbPutFlag(qmoOStream *out, char flag) { *out << flag; }

// A null text is stored as an empty one. ReadShape compares by the same rule, so null and "" match
// each other in playback.
void qmoSbPutText(qmoOStream *out, const char *text) { *out << (text ? text : ""); }

// Flag and length are written even without a buffer, so the reader finds both in each case. A
// buffer of length 0 still gets 't', which keeps it distinct from a null one.
void qmoSbPutOptBuffer(qmoOStream *out, const void *buffer, int32_t length)
{
    if (!buffer) {
        qmoSbPutFlag(out, 'f');
        qmoSbPutInt(out, 0);
        return;
    }
    qmoSbPutFlag(out, 't');
    qmoSbPutInt(out, length);
    if (length > 0)
        out->Write(buffer, (unsigned)length);
}

// The other getters all end up here, so this is the one place where the remaining count shrinks. A
// failure clears m_ok and each later read then fails at once; a count of 0 succeeds without
// touching the stream.
bool qmoSbItems::GetBytes(void *data, int32_t count)
{
    if (!m_ok || count < 0 || count > m_left)
        return m_ok = false;
    if (count > 0 && m_in->Read(data, (unsigned)count) != (unsigned)count)
        return m_ok = false;
    m_left -= count;
    return true;
}

// On failure *value keeps what it held, so a caller must test the result or Ok() before using it.
bool qmoSbItems::GetInt(int32_t *value)
{
    unsigned char b[4];
    if (!GetBytes(b, 4))
        return false;
    *value = fromLittle(b);
    return true;
}

bool qmoSbItems::GetFlag(char *flag) { return GetBytes(flag, 1); }

bool qmoSbItems::GetText(std::string *text)
{
    int32_t n = 0;
    // The count comes from the file, so it is checked against the limit and the bytes left before
    // it sizes the string.
    if (!GetInt(&n) || n < 0 || n > QMO_SB_MAX_TEXT || n > m_left)
        return m_ok = false;
    text->assign((size_t)n, '\0');
    return GetBytes(text->data(), n);
}

/* ---- the reading side of the event files ---- */

bool qmoSbRecordReader::Open(const std::string &eventsPath, const std::string &argsPath)
{
    m_eventsPath = eventsPath;
    m_argsPath = argsPath;
    // When only the second file fails to open, Close() also gives up the first.
    if (!m_events.OpenForRead(eventsPath.c_str(), binary()) || !m_args.OpenForRead(argsPath.c_str(), binary())) {
        Close();
        return false;
    }
    // The sizes are measured once here, and all later length checks are made against them. The
    // events position is then counted by hand in m_eventsPos rather than asked from the stream.
    m_events.SeekOff(0, SEEK_END);
    m_eventsSize = m_events.Tell();
    m_events.SeekPos(0);
    m_args.SeekOff(0, SEEK_END);
    m_argsSize = m_args.Tell();
    m_args.SeekPos(0);
    m_eventsPos = 0;
    m_itemsEnd = 0;
    return m_eventsSize >= 0 && m_argsSize >= 0;
}

void qmoSbRecordReader::Close()
{
    m_events.Close();
    m_args.Close();
}

// The position moves only after a complete read, so on failure m_eventsPos still names the start
// of the integer that could not be read.
bool qmoSbRecordReader::ReadInt(int32_t *value)
{
    unsigned char b[4];
    if (m_eventsSize - m_eventsPos < 4 || m_events.Read(b, 4) != 4)
        return false;
    m_eventsPos += 4;
    *value = fromLittle(b);
    return true;
}

qmoSbRecordReader::Result qmoSbRecordReader::Damaged(const std::string &file, int64_t offset)
{
    m_damagedFile = file;
    m_damagedOffset = offset;
    return DAMAGED;
}

qmoSbRecordReader::Result qmoSbRecordReader::ReadHeader(qmoSbRecordHeader &h)
{
    // Only a position exactly at the end counts as a normal end. A single leftover byte makes the
    // first ReadInt fail and is reported as damage.
    if (m_eventsPos == m_eventsSize)
        return END;
    int32_t length = 0;
    if (!ReadInt(&h.depth) || !ReadInt(&h.id) || !ReadInt(&h.step) || !ReadInt(&length))
        return Damaged(m_eventsPath, m_eventsPos);
    // A length of 31 is the longest accepted, which leaves room for the terminator at
    // h.name[length]. The integer has already been passed, so 4 is taken off to report the offset
    // of the length itself.
    if (length < 0 || length >= QMO_SB_NAME_SIZE || length > m_eventsSize - m_eventsPos)
        return Damaged(m_eventsPath, m_eventsPos - 4);
    if (length > 0 && m_events.Read(h.name, (unsigned)length) != (unsigned)length)
        return Damaged(m_eventsPath, m_eventsPos);
    m_eventsPos += length;
    h.name[length] = '\0';
    if (strlen(h.name) != (size_t)length) /* a name holds no zero byte */
        return Damaged(m_eventsPath, m_eventsPos - length);
    if (!ReadInt(&h.sequence))
        return Damaged(m_eventsPath, m_eventsPos);
    return OK;
}

qmoSbRecordReader::Result qmoSbRecordReader::ReadLength(int32_t *length)
{
    if (!ReadInt(length))
        return Damaged(m_eventsPath, m_eventsPos);
    // Items lie back to back in ".args", so a record starts where the previous one ended, however
    // much of that one was read. With lengths 12 and 8 the records cover 0 to 12 and 12 to 20.
    int64_t start = m_itemsEnd;
    if (*length < 0 || *length > m_argsSize - start)
        return Damaged(m_eventsPath, m_eventsPos - 4);
    // Earlier reads may have reached the end of the file; their state bits are cleared before the
    // stream is positioned again.
    m_args.ClearState(QMO_STREAM_EOF | QMO_STREAM_FAIL);
    m_args.SeekPos(start);
    m_itemsEnd = start + *length;
    return OK;
}

/* ---- the controller ---- */

void qmoSbStop()
{
    // abort() need not write out buffered stdio data, so this is done first to keep messages
    // printed just before the stop.
    fflush(nullptr);
    abort();
}

qmoSbController::qmoSbController(qmoThrEnv *env) : m_env(env)
{
    const qmoSbState &st = qmoSbGetState();
    m_baseName = std::string(env && env->threadName ? env->threadName : "0") + "." + st.instance;
    // Without a library context m_root stays null. NextSequence then answers 0 and WaitForTurn
    // returns without waiting for a number.
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    m_root = ctx ? ctx->root : nullptr;
    m_callbackNode.next = nullptr;
}

// Events that were never committed are dropped here without being written. The item streams are
// reference counted and released, while the event structures are owned outright and deleted.
qmoSbController::~qmoSbController()
{
    for (EventInfo *e : m_pending) {
        if (e->items)
            e->items->Release();
        delete e;
    }
    for (EventInfo *e : m_free) {
        if (e->items)
            e->items->Release();
        delete e;
    }
}

// The controller must have been created with new, and nothing may use it after this call.
void qmoSbController::Release() { delete this; }

QmoErrorT qmoSbController::OpenStreams(qmoThrEnv *env)
{
    qmoSbState &st = qmoSbGetState();
    unsigned mode = qmoSbModeNow();
    // The bypass lasts until the function returns, so opening the sandbox's own files is not
    // handled as a call of the program.
    qmoSbBypassScope bypass;
    if (st.contentLock)
        st.contentLock->Lock();
    QmoErrorT result = E_OK;
    // Both modes can be on together: a replay is then recorded again. Playback is opened first,
    // and if that fails no recording file is created.
    if ((mode & QMO_SB_MODE_PLAYBACK) && st.playFolders) {
        // A folder given by the thread's environment takes precedence over the process-wide one;
        // the recording side below follows the same rule with path2.
        m_playFolder = env && env->path1 ? env->path1 : st.playActors;
        std::string base = m_playFolder + "/" + m_baseName;
        if (!m_play.Open(base + ".events", base + ".args"))
            result = E_OPEN_FAILED;
        else {
            readAccessFile(base + ".faccess", m_playAccess, m_playCursors);
            m_playing = true;
        }
    }
    if (result == E_OK && (mode & QMO_SB_MODE_RECORD) && st.recFolders) {
        m_recFolder = env && env->path2 ? env->path2 : st.recActors;
        std::string base = m_recFolder + "/" + m_baseName;
        if (!m_recEvents.OpenForWrite((base + ".events").c_str(), binary()) ||
            !m_recArgs.OpenForWrite((base + ".args").c_str(), binary()))
            result = E_INIT_FAILED;
        else
            m_recording = true;
    }
    if (st.contentLock)
        st.contentLock->Unlock();
    return result;
}

void qmoSbController::CloseStreams(qmoThrEnv *)
{
    qmoSbBypassScope bypass;
    if (m_playing)
        m_play.Close();
    if (m_recording) {
        // The version lists grow during the run, so they are written once, at the close. Clearing
        // both flags afterwards makes a second call do nothing.
        writeAccessFile(m_recFolder + "/" + m_baseName + ".faccess", m_recAccess);
        m_recEvents.Close();
        m_recArgs.Close();
    }
    m_playing = m_recording = false;
}

/* ---- recording ---- */

int qmoSbController::WriteEvent(const char *name, qmoOStream **items)
{
    // The id is used up even when the event fails below. The gap is recorded in the step: after id
    // 4, an event with id 6 is written with step 2, and playback accepts it.
    int32_t id = m_nextId++;
    EventInfo *e;
    if (!m_free.empty()) {
        e = m_free.back();
        m_free.pop_back();
    } else {
        e = new EventInfo;
    }
    e->id = id;
    if (items) {
        *items = nullptr;
        bool open;
        if (e->items) {
            e->items->Close();
            open = e->items->Open(1024, binary());
        } else {
            e->items = new qmoMemStream;
            // This is the event's own reference, given back by Release() when the stream is
            // dropped or the controller is destroyed.
            e->items->AddRef();
            open = e->items->Open(1024, binary());
        }
        // The event returns to the free list without a stream, so its next use with items creates
        // a new one.
        if (!open) {
            e->items->Release();
            e->items = nullptr;
            m_free.push_back(e);
            return -1;
        }
        *items = e->items;
    } else if (e->items) {
        // A recycled event may still hold the stream of its former use. It must go, because
        // CommitEvent takes a non-null stream to mean that the event has items.
        e->items->Release();
        e->items = nullptr;
    }
    // -1 is the failure answer, so an event that drew this number is not queued.
    if (id == -1) {
        m_free.push_back(e);
        if (items)
            *items = nullptr;
        return -1;
    }
    // The name is cut to 31 characters, the longest that ReadHeader accepts.
    strncpy(e->name, name ? name : "", QMO_SB_NAME_SIZE - 1);
    e->name[QMO_SB_NAME_SIZE - 1] = '\0';
    // Ids are handed out in rising order and appended here, which keeps the list sorted as
    // CommitEvent needs.
    m_pending.push_back(e);
    return id;
}

void qmoSbController::CommitEvent(int id, qmoOStream *)
{
    char chunk[1024];
    size_t done = 0;
    // Earlier events still pending are written as well: with 3, 4 and 5 waiting, committing 4
    // writes 3 and 4 and leaves 5.
    for (; done < m_pending.size() && m_pending[done]->id <= id; done++) {
        EventInfo *e = m_pending[done];
        // The number is drawn at the commit, not when the event was begun, so the process-wide
        // order is the order of commits.
        int32_t sequence = NextSequence();
        // m_lastWrittenId starts at -1, so a first event with id 0 gets step 1.
        m_recEvents << (int32_t)m_callbackDepth << e->id << (int32_t)(e->id - m_lastWrittenId) << e->name << sequence;
        if (e->items) {
            int64_t size = e->items->GetSize();
            m_recEvents << (int32_t)size;
            m_recEvents.Flush();
            // The stream was filled by writing; it is rewound to copy the items from the start. A
            // size of 2500 goes over in pieces of 1024, 1024 and 452 bytes.
            e->items->SeekTo(0, std::ios_base::in);
            for (int64_t left = size; left > 0;) {
                unsigned n = e->items->Read(chunk, (unsigned)(left < (int64_t)sizeof chunk ? left : sizeof chunk));
                if (n == 0)
                    break;
                m_recArgs.Write(chunk, n);
                left -= n;
            }
            m_recArgs.Flush();
        } else {
            m_recEvents << (int32_t)0;
            m_recEvents.Flush();
        }
        m_lastWrittenId = e->id;
        m_free.push_back(e);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + (long)done);
}

/* ---- playback ---- */

void qmoSbController::StopDamaged()
{
    qmo_fprintf(stderr, "Sandbox playback stopped: %s is damaged at offset %lld\n", m_play.DamagedFile().c_str(),
                (long long)m_play.DamagedOffset());
    qmoSbStop();
}

// The header stays cached until ReadEventData consumes it, so looking at the next event repeatedly
// does not advance the file. False means the recording has ended.
bool qmoSbController::ReadEventHeader(int *depth)
{
    if (!m_headerRead) {
        qmoSbRecordReader::Result r = m_play.ReadHeader(m_header);
        if (r == qmoSbRecordReader::END)
            return false;
        if (r == qmoSbRecordReader::DAMAGED)
            StopDamaged();
        // The step must lead from the last replayed id to this one, for example -1 + 1 = 0 for the
        // first record. The sum is made in 64 bits because both file values could overflow 32.
        if ((int64_t)m_lastReplayedId + m_header.step != m_header.id)
            qmoSbStop();
        m_headerRead = true;
    }
    if (depth)
        *depth = m_header.depth;
    return true;
}

// The header must have been read before, since the record's length follows it in the file. This
// call completes the record: it advances the replayed id and frees the cached header for the next
// one.
int qmoSbController::ReadEventData(qmoIStream **items)
{
    if (items)
        *items = nullptr;
    int32_t length = 0;
    if (m_play.ReadLength(&length) != qmoSbRecordReader::OK)
        StopDamaged();
    if (items)
        *items = &m_play.Args();
    m_lastReplayedId += m_idStep = m_header.step;
    m_headerRead = false;
    return m_idStep;
}

bool qmoSbController::NextEventIs(const char *name, int *sequence, bool waitAtEnd)
{
    qmoSbState &st = qmoSbGetState();
    for (;;) {
        // The waiting record belongs to a deeper level, so its callback is about to be run from
        // this loop. Its node is taken out of the list first, or WaitForTurn could run it a second
        // time.
        if (m_headerRead && m_callbackDepth < m_header.depth) {
            UnlinkCallbackNode();
        } else if (!ReadEventHeader(nullptr)) {
            // An empty name marks the end of the recording for the tests below.
            m_header.name[0] = '\0';
            break;
        }
        if (m_header.depth == m_callbackDepth || strcmp(m_header.name, name) == 0)
            break;
        /* A callback ran here in the recorded run: replay it. */
        auto found = st.asyncCallbacks.find(m_header.name);
        // The recorded name has no registered callback, so the run cannot follow the recording.
        if (found == st.asyncCallbacks.end())
            qmoSbStop();
        int depthBefore = m_header.depth;
        int idBefore = m_lastReplayedId;
        qmoSbCallUnbypassed(m_env, found->second);
        if (m_headerRead && m_lastReplayedId == idBefore && m_header.depth == depthBefore)
            qmoSbStop(); /* the callback took nothing: the replay cannot go on */
    }
    if (sequence)
        *sequence = m_header.sequence;
    if (strcmp(m_header.name, name) == 0)
        return true;
    // Another event being next is answered at once, whatever waitAtEnd says; only an exhausted
    // recording can lead to the endless wait.
    if (m_header.name[0] || !waitAtEnd)
        return false;
    for (;;) /* the recording is exhausted: this thread has nothing more to do */
        qmoSleep(10);
}

void qmoSbController::ReadEvent(const char *name, qmoIStream **items)
{
    int sequence = 0;
    if (!NextEventIs(name, &sequence))
        qmoSbStop();
    ReadEventData(items);
    /* Callbacks replayed while this thread waits read records of their own. */
    int64_t itemsStart = m_play.Args().Tell(), itemsEnd = m_play.ItemsEnd();
    // The next header is read ahead before waiting, so that a callback recorded right after this
    // event is already in the thread's list. At the end of the file the stale depth is reset to 0
    // instead.
    if (ReadEventHeader(nullptr))
        ScheduleAsyncCallback();
    else
        m_header.depth = 0;
    // The record was consumed before this wait. When the replay is also recorded, the number is
    // drawn later by CommitEvent, not here.
    WaitForTurn(sequence, true);
    /* A replay that records nothing still takes one number per event. */
    if (!m_recording)
        NextSequence();
    // Callbacks run during the wait may have moved the shared argument stream, so it is put back
    // at this event's items.
    if (items && *items)
        m_play.Args().SeekPos(itemsStart);
    // Nested ReadEvent calls overwrite these members, which is why the values were held in locals
    // and are stored only now. ReadEventItems derives the length from them.
    m_itemsStart = itemsStart;
    m_itemsEnd = itemsEnd;
}

qmoSbItems qmoSbController::ReadEventItems(const char *name)
{
    qmoIStream *in = nullptr;
    ReadEvent(name, &in);
    return qmoSbItems(in, m_itemsEnd - m_itemsStart);
}

void qmoSbController::ScheduleAsyncCallback()
{
    if (!m_headerRead || m_callbackDepth >= m_header.depth)
        return;
    qmoSbState &st = qmoSbGetState();
    auto found = st.asyncCallbacks.find(m_header.name);
    if (found == st.asyncCallbacks.end())
        qmoSbStop();
    // The controller has a single node. Linking it while it is still in the list would make the
    // list loop, so it is taken out first.
    UnlinkCallbackNode();
    m_callbackNode.function = found->second;
    m_callbackNode.sequence = m_header.sequence;
    m_callbackNode.next = (CallbackNode *)m_env->sandboxList;
    m_env->sandboxList = &m_callbackNode;
}

void qmoSbController::UnlinkCallbackNode()
{
    if (!m_env)
        return;
    // Walking the links rather than the nodes lets the head be removed like any other element. If
    // the node is not in the list, nothing changes.
    for (CallbackNode **p = (CallbackNode **)&m_env->sandboxList; *p; p = &(*p)->next) {
        if (*p == &m_callbackNode) {
            *p = m_callbackNode.next;
            m_callbackNode.next = nullptr;
            return;
        }
    }
}

/* ---- the process-wide order ---- */

void qmoSbController::LockSequence()
{
    if (m_root && m_root->sandboxSection)
        EnterCriticalSection(m_root->sandboxSection);
}

void qmoSbController::UnlockSequence()
{
    if (m_root && m_root->sandboxSection)
        LeaveCriticalSection(m_root->sandboxSection);
}

int qmoSbController::NextSequence()
{
    if (!m_root)
        return 0;
    // The counter and the waiter list change under one lock, so a thread in WaitForTurn cannot
    // miss the number between its check and its entry in the list.
    LockSequence();
    int n = m_root->sandboxCounter;
    m_root->sandboxCounter = n + 1;
    if (qmoSbModeNow() & QMO_SB_MODE_PLAYBACK) {
        for (WaiterNode **p = (WaiterNode **)&m_root->sandboxList; *p; p = &(*p)->next) {
            // If this call takes 41, the counter becomes 42 and the thread waiting for 42 is
            // woken.
            if ((*p)->sequence == n + 1) {
                // The node lives on the waiting thread's stack. It is unlinked before Set(),
                // because once woken that thread may return and the node is gone.
                WaiterNode *w = *p;
                *p = w->next;
                w->wakeUp->Set();
                break;
            }
        }
    }
    UnlockSequence();
    return n;
}

bool qmoSbController::WaitForTurn(int sequence, bool wait)
{
    /* Callbacks recorded before this turn run first. */
    for (;;) {
        // The list is unsorted, so the callback with the lowest number is searched for afresh in
        // each round; a callback may itself have changed the list.
        CallbackNode *first = nullptr;
        for (CallbackNode *n = (CallbackNode *)m_env->sandboxList; n; n = n->next)
            if (!first || n->sequence < first->sequence)
                first = n;
        if (!first || first->sequence >= sequence)
            break;
        qmoSbCallUnbypassed(m_env, first->function);
        /* A callback that did not take its node out (it was skipped) must not
        ** run again. */
        for (CallbackNode **p = (CallbackNode **)&m_env->sandboxList; *p; p = &(*p)->next) {
            if (*p == first) {
                *p = first->next;
                first->next = nullptr;
                break;
            }
        }
    }
    if (!m_root)
        return true;
    WaiterNode node;
    LockSequence();
    // The check and the linking below share one hold of the lock. Released in between, the counter
    // could reach this number with no node there to wake.
    bool turn = m_root->sandboxCounter == sequence;
    if (!turn && wait) {
        node.sequence = sequence;
        node.wakeUp = &m_wakeUp;
        node.next = (WaiterNode *)m_root->sandboxList;
        m_root->sandboxList = &node;
        m_waiter = &node;
    }
    UnlockSequence();
    if (turn)
        return true;
    if (!wait)
        return false;
    /* No window exists here to pump: the plain wait. */
    m_wakeUp.Wait(qmoTimeval(INT_MAX, 0));
    // Without the reset, the next wait on this event could return at once.
    m_wakeUp.Reset();
    m_waiter = nullptr;
    return true;
}

void qmoSbController::WaitOnEvent()
{
    m_wakeUp.Wait(qmoTimeval(INT_MAX, 0));
    m_wakeUp.Reset();
}

/* ---- the shapes ---- */

const char *qmoSbShapeItems(qmoSbShape shape)
{
    static const char *const items[] = {
#define QMO_SB_SHAPE_ITEMS(id, list) list,
        QMO_SB_SHAPE_LIST(QMO_SB_SHAPE_ITEMS)
#undef QMO_SB_SHAPE_ITEMS
    };
    // A value outside the table gives the empty list, which means an event without items.
    return shape >= 0 && shape < QMO_SB_SHAPE_COUNT ? items[shape] : "";
}

void qmoSbController::WriteShape(const char *name, qmoSbShape shape, const qmoSbEventArgs &args)
{
    // Both error values are taken before any recording work can change them. They serve as the
    // recorded items and are put back at the end, so the caller sees what the real call left.
    int keptErrno = errno;
    DWORD keptLast = GetLastError();
    const char *items = qmoSbShapeItems(shape);
    qmoOStream *out = nullptr;
    // A shape without items asks for no stream, and the event is then committed with length 0.
    int id = WriteEvent(name, *items ? &out : nullptr);
    if (id >= 0) {
        int k = 0;
        for (const char *c = items; *c; c++) {
            switch (*c) {
            case 's': qmoSbPutText(out, args.text); break;
            case 'i':
            // The integers alternate between two slots: the first uses ints[0], the second
            // ints[1], a third ints[0] again. ReadShape counts in the same way.
            case 'o': qmoSbPutInt(out, args.ints[k++ & 1]); break;
            case 'b': qmoSbPutOptBuffer(out, args.buffer, args.length); break;
            case 'r': qmoSbPutInt(out, args.result); break;
            case 'e': qmoSbPutInt(out, keptErrno); break;
            case 'l': qmoSbPutInt(out, (int32_t)keptLast); break;
            }
        }
        if (!out || *out)
            CommitEvent(id, out);
    }
    errno = keptErrno;
    SetLastError(keptLast);
}

void qmoSbController::ReadShape(const char *name, qmoSbShape shape, qmoSbEventArgs &args)
{
    const char *items = qmoSbShapeItems(shape);
    // This returns only when the event's turn has come, so the caller's arguments are compared and
    // filled after that.
    qmoSbItems in = ReadEventItems(name);
    int64_t recordStart = m_itemsStart;
    bool sets = false;
    int k = 0;
    std::string text;
    for (const char *c = items; *c; c++) {
        int32_t v = 0;
        switch (*c) {
        case 's':
            // Leaving the switch on a failed read leads to the Ok() test below, which prints the
            // message and stops.
            if (!in.GetText(&text))
                break;
            if (text != (args.text ? args.text : ""))
                qmoSbStop();
            break;
        case 'i':
            // An 'i' is an input and must equal what the caller passes now, while an 'o' below is
            // an output and overwrites the caller's slot.
            if (in.GetInt(&v) && v != args.ints[k & 1])
                qmoSbStop();
            k++;
            break;
        case 'o':
            if (in.GetInt(&v))
                args.ints[k & 1] = v;
            k++;
            break;
        case 'b': {
            char flag = 0;
            int32_t length = 0;
            if (!in.GetFlag(&flag) || !in.GetInt(&length))
                break;
            // A contradictory flag and length, such as 'f' with 5, replaces the reader with an
            // empty one. Its Ok() is false, so this case takes the same exit as items that end
            // early.
            if ((flag != 't' && flag != 'f') || length < 0 || (flag == 'f' && length != 0)) {
                in = qmoSbItems(); /* damaged */
                break;
            }
            // A buffer must be present now exactly when one was recorded. The length must match
            // too, unless the caller passes -1 to accept the recorded one.
            if ((flag == 't') != (args.buffer != nullptr) || (args.length != -1 && length != args.length))
                qmoSbStop();
            if (flag == 't' && length > 0)
                in.GetBytes(args.buffer, length);
            break;
        }
        case 'r':
            if (in.GetInt(&v))
                args.result = v;
            break;
        case 'e':
            if (in.GetInt(&v))
                args.err = v;
            sets = true;
            break;
        case 'l':
            if (in.GetInt(&v))
                args.lastError = (uint32_t)v;
            sets = true;
            break;
        }
        if (!in.Ok()) {
            qmo_fprintf(stderr,
                        "Sandbox playback stopped: the items of \"%s\" in %s/%s.args end early at offset %lld\n", name,
                        m_playFolder.c_str(), m_baseName.c_str(), (long long)recordStart);
            qmoSbStop();
        }
    }
    // The error values are set last, so that the reading itself cannot disturb them. A shape with
    // only one of the two items still sets both, the other from what args held.
    if (sets) {
        errno = args.err;
        SetLastError(args.lastError);
    }
}

int qmoSbController::ReadValueEvent(const char *name)
{
    qmoSbEventArgs args;
    ReadShape(name, QMO_SB_SHAPE_VALUE, args);
    return args.ints[0];
}

void qmoSbController::WriteValueEvent(const char *name, int value)
{
    qmoSbEventArgs args;
    args.ints[0] = value;
    WriteShape(name, QMO_SB_SHAPE_VALUE, args);
}

void qmoSbController::ReadMutexLock(int mutexId, int *serial)
{
    qmoSbEventArgs args;
    // The mutex id travels in slot 1 and the serial in slot 0; WriteMutexLock must fill the slots
    // the same way.
    args.ints[1] = mutexId;
    ReadShape("mutex_lock", QMO_SB_SHAPE_MUTEX, args);
    if (serial)
        *serial = args.ints[0];
}

void qmoSbController::WriteMutexLock(int mutexId, int serial)
{
    qmoSbEventArgs args;
    args.ints[0] = serial;
    args.ints[1] = mutexId;
    WriteShape("mutex_lock", QMO_SB_SHAPE_MUTEX, args);
}

int qmoSbCurrentSequence()
{
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    // The counter is read without the sequence lock, so other threads may already have moved it on
    // when the caller sees the value.
    return ctx ? __atomic_load_n(&ctx->root->sandboxCounter, __ATOMIC_RELAXED) : 0;
}
