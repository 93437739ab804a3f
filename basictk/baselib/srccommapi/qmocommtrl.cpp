/*
 * Writes event lines for a recorded run and hands them back to a replayed one. One heap-made
 * TrailState serves both directions: the two turn-on calls fill their part of it and then set
 * their bit in s_mode, and the write and peek functions test that bit before they touch the state.
 * When recording, tentative lines wait in a list until a firm event writes them out ahead of
 * itself. When replaying, a peek searches the lines already read and then reads on in the file. A
 * stream wrapped around a connection's input copies the consumed bytes to its dump.
 */
#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/rtlcore/qmohooks.h"

namespace {

/* One parsed event line. */
struct qmoCTEntry {
    bool sticky = false;
    int line = 0;
    int trailId = 0;
    std::string name;
    // Stays -1 when the line breaks off before its value.
    int64_t value = -1;
    std::string data;
};

// The hook in force until another is set. The 0 is returned only if qmoAbort comes back.
int defaultOOSHook()
{
    qmoAbort("Trail went OOS...", "basictk/baselib/srccommapi/qmocommtrl", 25);
    return 0;
}

/* Made empty by the set-up; plain pointers so nothing runs at load. */
struct TrailState {
    std::string outDir, inDir;
    FILE *outEvents = nullptr;
    FILE *inEvents = nullptr;
    qmoCommTrailOutputCb callback = nullptr;
    // Formatted lines not yet written: the next firm event writes them, and a pop takes the newest
    // back.
    std::vector<std::string> tentative;
    bool charge = false;
    int chargeCounter = 0;
    int readCounter = 0;
    // Events read from the file that no peek has taken yet, in file order.
    std::vector<qmoCTEntry> pending;
    std::vector<int> finished; /* sorted */
    int finishedBase = 0;
};

// Null until the first set-up, and also after a failed allocation, so a direct user needs a test
// of its own or a mode bit that is set.
TrailState *s_trail = nullptr;
// Bits of QMO_TRAIL_INPUT and QMO_TRAIL_OUTPUT; both may be on, which gives 3. Read and written
// with atomic calls only.
volatile int32_t s_mode = 0;
qmoCommTrailOOSHook s_oosHook = defaultOOSHook;

// Makes the state on first use; null when there is no memory for it.
TrailState *state()
{
    if (!s_trail)
        qmoCommTrailCreateState();
    return s_trail;
}

// Id 7, "WAIT", value 0 and no data give "- 7 WAIT 0 ", with the blank after the value kept. Name
// and data must each be one word, since replay splits the line at white space: data "a b" would
// come back as "a".
std::string formatLine(int trailId, const char *name, int64_t value, const char *data, bool sticky)
{
    char head[96];
    snprintf(head, sizeof head, "%c %d ", sticky ? 'S' : '-', trailId);
    char val[32];
    snprintf(val, sizeof val, " %" PRId64 " ", value);
    return std::string(head) + (name ? name : "") + val + (data ? data : "");
}

// Flushes after each line, so that the events up to an abort of the process are in the file. The
// callback gets the line without its newline, and the pointer is good only during the call.
void writeLine(TrailState *t, const std::string &line)
{
    if (t->outEvents) {
        fputs(line.c_str(), t->outEvents);
        fputc('\n', t->outEvents);
        fflush(t->outEvents);
    }
    if (t->callback)
        t->callback(line.c_str());
}

bool isDir(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Makes the parents first: "/a/b" tries "/a", and the slash > 0 test ends the recursion before the
// root. EEXIST counts as success because another process may create the folder between the test
// and mkdir.
bool makeDirs(const std::string &p)
{
    if (isDir(p))
        return true;
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeDirs(p.substr(0, slash)))
        return false;
    return mkdir(p.c_str(), 0700) == 0 || errno == EEXIST;
}

/* Recordings hold a run's data in clear: their files are the owner's only,
** whatever the umask, also when an earlier recording left the file. */
FILE *createPrivate(const std::string &path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    // The mode given to open counts only for a file it creates, so an existing one is narrowed
    // here before anything is written to it.
    FILE *f = fchmod(fd, 0600) == 0 ? fdopen(fd, "wb") : nullptr;
    // With no FILE made, nothing else owns the descriptor; otherwise fclose closes it.
    if (!f)
        close(fd);
    return f;
}

std::string joinPath(const char *folder, const char *name)
{
    std::string s(folder);
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s + name;
}

bool isFinished(TrailState *t, int id) { return std::binary_search(t->finished.begin(), t->finished.end(), id); }

// The tag tells which branch of the peek gave the answer, and the counter how many lines had been
// read by then.
void say(const char *tag, int counter, char flag, const char *text)
{
    printf("%s %03d [%c] '%s'\n", tag, counter, flag, text);
    fflush(stdout);
}

} // namespace

void qmoCommTrailCreateState()
{
    if (!s_trail)
        s_trail = new (std::nothrow) TrailState();
}

// Files are closed before the state that holds their pointers goes. With the mode back at 0,
// either switch can be turned on again instead of answering E_NO_CHANGE.
void qmoCommTrailResetForTest()
{
    if (!s_trail)
        return;
    if (s_trail->outEvents)
        fclose(s_trail->outEvents);
    if (s_trail->inEvents)
        fclose(s_trail->inEvents);
    delete s_trail;
    s_trail = new (std::nothrow) TrailState();
    __atomic_store_n(&s_mode, 0, __ATOMIC_RELEASE);
    s_oosHook = defaultOOSHook;
}

int qmoCommGetTrailMode(void)
try {
    return __atomic_load_n(&s_mode, __ATOMIC_ACQUIRE);
}
QMO_C_CATCH(qmoNullConv)

const char *qmoCommGetOutputDataDir(void)
try {
    // The pointer leads into the state's own string, so it must not be kept across a reset.
    return (qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT) ? s_trail->outDir.c_str() : "";
}
QMO_C_CATCH(qmoNullConv)

const char *qmoCommGetInputDataDir(void)
try {
    return (qmoCommGetTrailMode() & QMO_TRAIL_INPUT) ? s_trail->inDir.c_str() : "";
}
QMO_C_CATCH(qmoNullConv)

/* What both switches ask first: a folder, the mode still off. */
static QmoErrorT switchOnChecks(const char *folder, int bit, TrailState **t)
{
    if (!folder)
        return E_INVALID_ARG;
    // Only the asked direction is tested: with output on (2), turning on input (1) still goes
    // through.
    if (qmoCommGetTrailMode() & bit)
        return E_NO_CHANGE;
    *t = state();
    if (!*t)
        return E_NO_MEMORY;
    return isDir(folder) ? E_OK : E_ERROR;
}

QmoErrorT qmoCommTurnOnOutputTrail(const char *folder, qmoCommTrailOutputCb callback)
try {
    TrailState *t = nullptr;
    QmoErrorT r = switchOnChecks(folder, QMO_TRAIL_OUTPUT, &t);
    if (r != E_OK)
        return r;
    std::string sub = "commtrl_out";
    // With R_IPC_TRAIL set the folder name is fixed, and a new run overwrites the last recording.
    // Otherwise the process id and local time keep runs apart: process 4660 adds ".1234." and then
    // the time.
    if (!getenv("R_IPC_TRAIL")) {
        char stamp[64];
        time_t now = time(nullptr);
        struct tm tmv;
        localtime_r(&now, &tmv);
        char when[40];
        strftime(when, sizeof when, "%Y_%m_%d_%H_%M_%S", &tmv);
        snprintf(stamp, sizeof stamp, ".%04x.%s", (unsigned)getpid(), when);
        sub += stamp;
    }
    std::string dir = joinPath(folder, sub.c_str());
    if (!isDir(dir)) {
        // Write access matters only when the subfolder has to be made, and gets an error code of
        // its own.
        if (access(folder, W_OK) != 0)
            return E_READ_ONLY_LOCATION;
        if (!makeDirs(dir))
            return E_NOT_INITIALIZED;
    }
    FILE *f = createPrivate(joinPath(dir.c_str(), "events.txt"));
    if (!f)
        return E_CANT_CREATE_STREAM;
    // The state is touched only after every step that can fail, and the mode bit is set last,
    // because readers that see the bit use the state without another test.
    t->outDir = dir;
    t->outEvents = f;
    t->callback = callback;
    __atomic_or_fetch(&s_mode, QMO_TRAIL_OUTPUT, __ATOMIC_ACQ_REL);
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoCommTurnOnTrailInputMode(const char *folder, bool charge)
try {
    TrailState *t = nullptr;
    QmoErrorT r = switchOnChecks(folder, QMO_TRAIL_INPUT, &t);
    if (r != E_OK)
        return r;
    std::string dir = joinPath(folder, "commtrl_in");
    std::string events = joinPath(dir.c_str(), "events.txt");
    // Replay looks only in "commtrl_in", while recordings go to "commtrl_out", so a recording has
    // to be put under that name first.
    if (!isDir(dir) || !isFile(events))
        return E_NOT_INITIALIZED;
    FILE *f = fopen(events.c_str(), "rb");
    if (!f)
        return E_ERROR;
    t->inDir = dir;
    t->inEvents = f;
    t->charge = charge;
    // The transports are wrapped before the bit goes on; without a wrapper installed they stay as
    // they are.
    if (qmoTransportReplayWrapper)
        qmoTransportWrapAll(qmoTransportReplayWrapper);
    __atomic_or_fetch(&s_mode, QMO_TRAIL_INPUT, __ATOMIC_ACQ_REL);
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

qmoCommTrailOOSHook qmoCommSetTrailOOSAbortHook(qmoCommTrailOOSHook hook)
try {
    // Returns the new hook, not the one it replaces. To restore the old one later, fetch it with
    // qmoCommGetTrailOOSAbortHook before this call.
    s_oosHook = hook;
    return hook;
}
QMO_C_CATCH(qmoNullConv)

qmoCommTrailOOSHook qmoCommGetTrailOOSAbortHook(void)
try {
    return s_oosHook;
}
QMO_C_CATCH(qmoNullConv)

int qmoCommAbortOnTrailOOS(void)
try {
    // A null hook turns the abort off and answers 0.
    return s_oosHook ? s_oosHook() : 0;
}
QMO_C_CATCH(qmoNullConv)

bool qmoCommChargeTrailInputEvent(const char *text)
try {
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_INPUT) || !s_trail->charge || !text)
        return false;
    // The search starts at the second character, which the text[0] test makes valid for an empty
    // text. "- 3 POLL_START 0 " answers true, a bare "POLL_START" false.
    bool poll = text[0] && strstr(text + 1, "POLL_START") != nullptr;
    printf("--> %03d [%c] '%s'\n", ++s_trail->chargeCounter, poll ? 't' : 'f', text);
    fflush(stdout);
    return poll;
}
QMO_C_CATCH(qmoNullConv)

void qmoCommWriteEventToTrail(int trailId, const char *name, int64_t value, const char *data, bool sticky)
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT))
        return;
    TrailState *t = s_trail;
    // A firm event confirms the tentative ones, which go out first and in the order they were
    // pushed.
    for (const std::string &line : t->tentative)
        writeLine(t, line);
    t->tentative.clear();
    writeLine(t, formatLine(trailId, name, value, data, sticky));
}

// Keeps the line back until a firm event follows. Without memory the event is dropped and the
// caller is not told.
void qmoCommPushTentativeEvent(int trailId, const char *name, int64_t value, const char *data, bool sticky)
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT))
        return;
    try {
        s_trail->tentative.push_back(formatLine(trailId, name, value, data, sticky));
    } catch (const std::bad_alloc &) {
    }
}

// Takes back the newest tentative event only; false means there was none or recording is off.
bool qmoCommPopTentativeEvent()
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT) || s_trail->tentative.empty())
        return false;
    s_trail->tentative.pop_back();
    return true;
}

bool qmoCommHasTentativeEvents() { return (qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT) && !s_trail->tentative.empty(); }

// Each out pointer may be null when the caller has no use for that part.
static void giveBack(const qmoCTEntry &e, int *trailId, int64_t *value, qmoString *data)
{
    if (trailId)
        *trailId = e.trailId;
    if (value)
        *value = e.value;
    if (data)
        *data = qmoString(e.data.c_str());
}

// Despite its name, a successful peek consumes the event. A miss returns false, leaves the outputs
// alone and keeps the passed events pending for other callers. Without maySkip, events of other
// sources stop the search; with it, only sticky ones do.
bool qmoCommPeekEventFromTrail(int *trailId, const char *name, int64_t *value, qmoString *data, bool maySkip)
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_INPUT) || !name)
        return false;
    TrailState *t = s_trail;
    int want = trailId ? *trailId : -1;
    bool strict = !maySkip;
    std::vector<qmoCTEntry> &pend = t->pending;
    for (size_t i = 0; i < pend.size();) {
        qmoCTEntry &r = pend[i];
        if (isFinished(t, r.trailId)) {
            // The next entry slides into place i, so the index must not advance.
            pend.erase(pend.begin() + (long)i);
            continue;
        }
        // Say "- 3 WAIT 0" and "- 5 CLOSE 0" are pending and CLOSE of source 5 is wanted. With
        // maySkip the first is passed and the second taken; without it the search ends at the
        // first.
        if (want == -1 || want == r.trailId) {
            if (r.name == name) {
                printf("<?5 %03d (%d) [%c] '%s'\n", t->readCounter, r.line, 't', name);
                fflush(stdout);
                giveBack(r, trailId, value, data);
                pend.erase(pend.begin() + (long)i);
                return true;
            }
            // Only a strict search for any source stops at the first other name. One for a given
            // source still passes that source's own events unless they are sticky.
            if (want == -1 && strict) {
                say("<?3", t->readCounter, 'f', name);
                return false;
            }
            if (r.sticky) {
                say("<?4", t->readCounter, 'f', name);
                return false;
            }
        } else {
            if (strict) {
                say("<?1", t->readCounter, 'f', name);
                return false;
            }
            if (r.sticky) {
                say("<?2", t->readCounter, 'f', name);
                return false;
            }
        }
        i++;
    }
    char *line = nullptr;
    size_t cap = 0;
    bool found = false;
    // Nothing pending matched, so the file is read on. Each line joins the pending list before it
    // is judged by the same rules, which keeps it for a later peek if this one stops there.
    for (;;) {
        ssize_t n = t->inEvents ? getline(&line, &cap, t->inEvents) : -1;
        if (n < 0)
            break;
        while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = 0;
        printf("<RD %03d [%c] '%s'\n", t->readCounter + 1, '?', line);
        fflush(stdout);
        t->readCounter++;
        qmoCTEntry e;
        e.line = t->readCounter;
        char kind = 0;
        char nm[64] = "", dt[64] = "";
        int id = 0;
        long long v = -1;
        /* Words are bounded: 63 characters and the terminator. */
        int got = sscanf(line, "%c %d %63s %lld %63s", &kind, &id, nm, &v, dt);
        // Only words really found are taken over: "- 7 WAIT 0 " gives got = 4 and leaves data
        // empty, and an empty line leaves every default in place.
        if (got >= 1)
            e.sticky = kind == 'S';
        if (got >= 2)
            e.trailId = id;
        if (got >= 3)
            e.name = nm;
        if (got >= 4)
            e.value = v;
        if (got >= 5)
            e.data = dt;
        bool mine = want == -1 || want == e.trailId;
        try {
            pend.push_back(e);
        } catch (const std::bad_alloc &) {
            break;
        }
        if (mine) {
            if (e.name == name) {
                say("<?a", t->readCounter, 't', name);
                giveBack(e, trailId, value, data);
                // The match is the entry pushed just above, so it is the last one.
                pend.pop_back();
                found = true;
                break;
            }
            if (want == -1 && strict) {
                say("<?8", t->readCounter, 'f', name);
                break;
            }
            if (e.sticky) {
                say("<?9", t->readCounter, 'f', name);
                break;
            }
        } else {
            if (strict) {
                say("<?6", t->readCounter, 'f', name);
                break;
            }
            if (e.sticky) {
                say("<?7", t->readCounter, 'f', name);
                break;
            }
        }
    }
    free(line);
    return found;
}

void qmoCommTrailSourceFinished(int trailId)
{
    TrailState *t = s_trail;
    if (!t)
        return;
    // Inserting at the lower bound keeps the list sorted and free of duplicates, which the binary
    // search in isFinished relies on.
    auto it = std::lower_bound(t->finished.begin(), t->finished.end(), trailId);
    if (it == t->finished.end() || *it != trailId) {
        try {
            t->finished.insert(it, trailId);
        } catch (const std::bad_alloc &) {
            return;
        }
    }
    if ((int)t->finished.size() + t->finishedBase == trailId) {
        t->finished.clear();
        t->finishedBase = trailId;
    }
}

// The caller owns the stream and must delete it. Id 7 gives "0007.dat".
qmoFileStream *qmoCommTrailOpenDump(int trailId)
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT))
        return nullptr;
    char name[32];
    snprintf(name, sizeof name, "%04d.dat", trailId);
    qmoFileStream *f = new (std::nothrow) qmoFileStream();
    if (!f)
        return nullptr;
    const std::string path = joinPath(s_trail->outDir.c_str(), name);
    // The file is made with owner-only rights and closed again; the stream then opens a file that
    // already exists, which keeps those rights.
    FILE *made = createPrivate(path);
    if (made)
        fclose(made);
    if (!made || !f->OpenForWrite(path.c_str(), qmoBinarySerializer::GetInstance())) {
        delete f;
        return nullptr;
    }
    return f;
}

/* ---- Record-side input stream ---- */

namespace {

/* Passes reads through unbuffered, so only the bytes the reader consumed
** reach the dump and the next stream of the connection starts right after
** them. */
class qmoITrlBuf : public std::streambuf {
public:
    // The reference keeps the connection, and with it the dump it owns, alive as long as this
    // buffer.
    qmoITrlBuf(std::streambuf *in, qmoOStream *dump, qmoConnection *conn) : m_in(in), m_dump(dump), m_conn(conn)
    {
        conn->AddRef();
    }
    ~qmoITrlBuf() override
    {
        // The flush has to come before the release, which may destroy the connection and its dump.
        // The byte count reaches the connection only here, not during reading.
        if (m_dump)
            m_dump->Flush();
        m_conn->AddInputBytes(m_count);
        m_conn->Release();
    }

protected:
    // Looks at the next byte without taking it, so nothing is dumped. A peek followed by a read of
    // the same byte puts it in the dump once, through uflow.
    int_type underflow() override { return m_in ? m_in->sgetc() : traits_type::eof(); }
    int_type uflow() override
    {
        if (!m_in)
            return traits_type::eof();
        int_type c = m_in->sbumpc();
        if (c != traits_type::eof()) {
            char b = traits_type::to_char_type(c);
            Dump(&b, 1);
        }
        return c;
    }
    std::streamsize xsgetn(char *s, std::streamsize n) override
    {
        if (!m_in)
            return 0;
        std::streamsize got = m_in->sgetn(s, n);
        // Only what really came is dumped: 60 bytes for a request of 100 add 60.
        if (got > 0)
            Dump(s, got);
        return got;
    }
    std::streamsize showmanyc() override { return m_in ? m_in->in_avail() : -1; }

private:
    void Dump(const char *p, std::streamsize n)
    {
        if (m_dump)
            m_dump->Write(p, (unsigned)n);
        m_count += (uint64_t)n;
    }
    // Belongs to the wrapped stream, which must outlive this buffer.
    std::streambuf *m_in;
    qmoOStream *m_dump;
    qmoConnection *m_conn;
    uint64_t m_count = 0;
};

class qmoITrlStream : public qmoConnection::IStream {
public:
    qmoITrlStream(qmoConnection::IStream *wrapped, qmoITrlBuf *buf) : m_wrapped(wrapped), m_buf(buf)
    {
        qmoIStream::Attach(buf, wrapped->GetSerializer());
    }
    // The buffer goes before the wrapped stream is released, since it points into that stream's
    // own buffer.
    ~qmoITrlStream() override
    {
        Close();
        delete m_buf;
        m_wrapped->Release();
    }
    bool DoClose() override { return true; }

private:
    qmoConnection::IStream *m_wrapped;
    qmoITrlBuf *m_buf;
};

} // namespace

// Takes over the caller's reference to the inner stream. On success *stream is the wrapper with
// one reference; on failure the inner stream is released and *stream is null, so the caller has
// nothing left to free.
QmoErrorT qmoCommTrailWrapInput(qmoConnection *connection, qmoOStream *dump, qmoConnection::IStream **stream)
{
    qmoConnection::IStream *inner = *stream;
    qmoITrlBuf *buf = new (std::nothrow) qmoITrlBuf(inner->GetInputBuffer(), dump, connection);
    qmoITrlStream *wrapper = buf ? new (std::nothrow) qmoITrlStream(inner, buf) : nullptr;
    if (!wrapper) {
        delete buf;
        inner->Release();
        *stream = nullptr;
        return E_NO_MEMORY;
    }
    wrapper->AddRef();
    *stream = wrapper;
    return E_OK;
}
