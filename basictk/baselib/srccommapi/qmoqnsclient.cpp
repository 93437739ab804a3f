/*
** The name-server client. See qmoqnsclient.h.
**
** One request (Transact):
**   stream   cached local stream, else a new connection   failure: type 2
**   header   64 00 00 00, code [, "QNSD"], body, flush
**   status   one byte, preset to the code (1 for Ping)     read failure or
**                                                          non-zero: that type
**   body     read; for 15, 16 and 18 a failed stream after it: type 2
**   release  a good local stream back to the cache, every other one closed
*/
#include "basictk/baselib/srccommapi/qmoqnsclient.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/srcnet/qmonetaddress.h"
#include "basictk/baselib/srcnet/qmonetrecord.h"
#include "basictk/baselib/srcnet/qmosocket.h"
#include "basictk/baselib/srcnet/qmosockstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmocbarrier.h"

namespace {

/* Request flags of Transact. */
enum : unsigned {
    QNS_MAGIC = 1,      /* "QNSD" after the header */
    QNS_FLUSH = 2,      /* the request is flushed as soon as it is written */
    QNS_CHECK_BODY = 4, /* a stream failed after reading the body: type 2 */
    // The reply body is read even when the status reports an error, as Command4 and Command17
    // need.
    QNS_READ_ON_ERROR = 8,
};

void closeStream(qmoSocketStream *s);

struct StreamCache {
    // Guards streams, which clients on different threads share.
    thrMutex lock;
    // Idle connections owned by the cache. Acquire takes from the front and Release adds at the
    // back, so the one idle longest is tried first.
    std::deque<qmoSocketStream *> streams;
    ~StreamCache()
    {
        for (qmoSocketStream *s : streams)
            closeStream(s);
    }
};

StreamCache &cache()
{
    // Built on first use and destroyed at process exit, when the streams still idle are closed.
    static StreamCache c;
    return c;
}

void closeStream(qmoSocketStream *s)
{
    s->Close();
    delete s;
}

// A qmoString may hold a null pointer; this gives callers such as strcmp an empty string instead.
const char *text(const qmoString &s) { return s.c_str() ? s.c_str() : ""; }

void writeText(qmoOStream &out, const char *s) { out << (s ? s : ""); }

bool readText(qmoIStream &in, qmoString &s)
{
    in >> s;
    return !!in;
}

} // namespace

int qmoQNSGetPort()
{
    const char *v = getenv("QVLQNSPORT");
    if (!v)
        return QMO_QNS_DEFAULT_PORT;
    long n = strtol(v, nullptr, 10);
    // Where long is wider than int, a plain cast would turn 4294967296 into 0 and so select the
    // default port; clamping makes it INT_MAX.
    if (n > INT_MAX || n < INT_MIN)
        n = n > 0 ? INT_MAX : INT_MIN;
    // strtol gives 0 for text that does not start with a number, so "abc" selects the default port
    // just as "0" does.
    return n != 0 ? (int)n : QMO_QNS_DEFAULT_PORT;
}

/* ---- records ---------------------------------------------------------------------- */

bool qmoQNSRecord::Set(const char *key, const char *value)
{
    if (!key || !value)
        return false;
    // An existing value under the same key is replaced.
    m_fields[key] = value;
    return true;
}

// The pointer leads into the stored field, so it is good only until that field is set again or
// removed, or the record is cleared or destroyed.
const char *qmoQNSRecord::Get(const char *key) const
{
    if (!key)
        return nullptr;
    auto it = m_fields.find(key);
    return it == m_fields.end() ? nullptr : it->second.c_str();
}

bool qmoQNSRecord::Has(const char *key) const { return key && m_fields.count(key) != 0; }

bool qmoQNSRecord::Remove(const char *key) { return key && m_fields.erase(key) != 0; }

void qmoQNSRecord::Clear()
{
    m_fields.clear();
    m_pid = -1;
}

bool qmoQNSRecord::IsProcessAlive() const
{
    /* kill with signal 0 only probes; a non-positive id would address a
    ** process group, so it never reaches kill. */
    if (!HasProcessId())
        return false;
    // EPERM means that the process exists but belongs to someone this user may not signal, so it
    // counts as alive.
    return kill((pid_t)m_pid, 0) == 0 || errno == EPERM;
}

// Tests whether this record contains every field of the other with an equal value. Extra fields
// here do not matter, and neither does the process id: Name=a, Host=b matches Name=a but not the
// reverse. A record without fields is matched by all records.
bool qmoQNSRecord::Matches(const qmoQNSRecord &other) const
{
    for (const auto &f : other.m_fields) {
        auto it = m_fields.find(f.first);
        if (it == m_fields.end() || it->second != f.second)
            return false;
    }
    return true;
}

// The order is process id, field count, then key length, key, value length and value for each
// field. Read takes them in the same order, so the two must change together.
void qmoQNSRecord::Write(qmoOStream &out) const
{
    out << m_pid << (int32_t)m_fields.size();
    for (const auto &f : m_fields) {
        out << (int32_t)f.first.size() << f.first.c_str();
        out << (int32_t)f.second.size() << f.second.c_str();
    }
}

bool qmoQNSRecord::Read(qmoIStream &in)
{
    // Whatever the record held is gone even when the read fails; a failure among the fields clears
    // it again, so no half-read record is left.
    Clear();
    int32_t pid = -1, count = 0;
    in >> pid >> count;
    if (!in)
        return false;
    m_pid = pid;
    /* Each field needs bytes from the peer, so a large count ends with the
    ** data that really came. */
    for (int32_t i = 0; i < count; i++) {
        // The lengths are read only to stay in step with Write; nothing is sized or checked by
        // them.
        int32_t keyLength = 0, valueLength = 0;
        qmoString key, value;
        in >> keyLength >> key >> valueLength >> value;
        if (!in) {
            Clear();
            return false;
        }
        // When a key comes twice the later value wins. A count of zero or less skips the loop and
        // gives a record without fields.
        m_fields[text(key)] = text(value);
    }
    return true;
}

std::ostream &operator<<(std::ostream &out, const qmoQNSRecord &record)
{
    if (!out)
        return out;
    out << "{\n";
    for (const auto &f : record.GetFields())
        out << '\t' << f.first << ": " << f.second << '\n';
    if (record.HasProcessId())
        out << "\nAssociated process, ID = " << record.GetProcessId() << '\n';
    out << "}\n";
    return out;
}

/* ---- errors ----------------------------------------------------------------------- */

std::ostream &operator<<(std::ostream &out, const qmoQNSError &error)
{
    if (!out)
        return out;
    out << "ERROR: QNS client: ";
    // The type may be the daemon's status byte or a number chosen by this client, such as 2 when
    // no stream could be had. Type 1 and those above 12 get the default text.
    switch (error.GetType()) {
    case 2:
        out << "could not connect to the Name Server. (host " << text(error.GetHost()) << ", port " << error.GetPort()
            << ")";
        break;
    case 3: out << "the request is not recognized."; break;
    case 4: out << "this record already exist(s) in the NameServer database."; break;
    case 5: out << "could not find a matching record in the NameServer database."; break;
    case 6: out << "you are not authorized to perform this request."; break;
    case 7: out << "requested application is not found."; break;
    case 8: out << "requested service is not registered."; break;
    case 9: out << "service with requested id is not running."; break;
    case 10: out << "attempt to launch requested application failed."; break;
    case 11: out << "using remote services is switched off"; break;
    case 12: out << "unknown or non-implemented command"; break;
    default: out << "internal error occured."; break;
    }
    out << '\n';
    return out;
}

/* ---- service information ---------------------------------------------------------- */

bool qmoQNSServiceEntry::ReadGroup(qmoIStream &in)
{
    in >> text1 >> value >> text2 >> text3;
    // The group covers four members only; Command16 and Command18 fill in info and host
    // themselves.
    return !!in;
}

/* ---- the client ------------------------------------------------------------------- */

qmoQNSClient::qmoQNSClient(const char *host) : m_port(qmoQNSGetPort())
{
    const char *loopback = qmoNetHostIsIPv6Only() ? "::1" : "127.0.0.1";
    qmoString current;
    // With no host name to be had, the loopback address takes its place, so a caller who passes
    // that address is then treated as local.
    if (!qmoGetCurHostName(current) || current.IsNull())
        current = loopback;
    // The local case is a null host or the exact name of this machine. It connects through
    // loopback, and m_local is what allows stream caching, registering a process id and Shutdown.
    if (!host || strcmp(host, text(current)) == 0) {
        m_host = loopback;
        m_local = true;
    } else {
        m_host = host;
    }
}

qmoQNSClient *qmoQNSClient::CreateLocal()
{
    // Stricter than the constructor, which falls back to loopback: here an unknown host name gives
    // null. The caller owns the client it gets.
    qmoString current;
    if (!qmoGetCurHostName(current) || current.IsNull())
        return nullptr;
    return new qmoQNSClient(nullptr);
}

qmoQNSClient *qmoQNSClient::Create(const char *host) { return new qmoQNSClient(host); }

// The caller owns the stream it gets and must end with Release or closeStream. Null means that a
// new connection could not be made.
qmoSocketStream *qmoQNSClient::Acquire()
{
    if (m_local) {
        StreamCache &c = cache();
        thrMutexGuard guard(&c.lock);
        while (!c.streams.empty()) {
            qmoSocketStream *s = c.streams.front();
            c.streams.pop_front();
            char probe;
            /* A try never takes the byte: it tells whether the peer has
            ** closed without blocking on a healthy stream. */
            if (!*s || s->TryRead(probe) == QMO_SER_END) {
                // The peer has gone or the stream has failed; the loop goes on to the next idle
                // one and connects anew only when none is left.
                closeStream(s);
                continue;
            }
            return s;
        }
    }
    qmoSocketStream *s = new qmoSocketStream;
    qmoNetAddress address(m_port, text(m_host));
    if (!s->Connect(address, INT_MAX, 0)) {
        delete s;
        return nullptr;
    }
    s->SetTimeout(10, 0);
    return s;
}

// Takes ownership: afterwards the stream is either in the cache, where another thread may pick it
// up, or deleted, so the caller must not touch it again.
void qmoQNSClient::Release(qmoSocketStream *s)
{
    if (m_local && !!*s) {
        StreamCache &c = cache();
        thrMutexGuard guard(&c.lock);
        if (c.streams.size() < QMO_QNS_CACHE_MAX) {
            c.streams.push_back(s);
            return;
        }
    }
    // Reached for a remote, failed or surplus stream. The guard's scope has ended, so closing does
    // not hold up other users of the cache.
    closeStream(s);
}

int qmoQNSClient::CachedStreamCount()
{
    StreamCache &c = cache();
    thrMutexGuard guard(&c.lock);
    return (int)c.streams.size();
}

void qmoQNSClient::DropCachedStreams()
{
    // Only idle streams are dropped; one that a running Transact holds is not in the cache and may
    // still come back to it.
    StreamCache &c = cache();
    thrMutexGuard guard(&c.lock);
    for (qmoSocketStream *s : c.streams)
        closeStream(s);
    c.streams.clear();
}

/* body(stream) writes the request body and answers an error type, 0 when
** it went; reply(stream) reads the reply body. */
template <class Body, class Reply> qmoQNSError *qmoQNSClient::Transact(int code, unsigned flags, Body body, Reply reply)
{
    // Null means success; any other result is an error object the caller must delete. Each way out
    // below closes or releases the stream exactly once.
    qmoSocketStream *s = Acquire();
    if (!s)
        return MakeError(2);
    if (!*s) {
        closeStream(s);
        return MakeError(2);
    }
    const char header[5] = {100, 0, 0, 0, (char)code};
    s->Write(header, 5);
    if (flags & QNS_MAGIC)
        s->Write("QNSD", 4);
    if (int refused = body(*s)) {
        /* The header went without its body: the daemon's side of this
        ** stream is out of step, so it is never used again. */
        s->Flush();
        closeStream(s);
        return MakeError(refused);
    }
    /* The request goes out before the reply is awaited whatever the
    ** command; the bytes on the wire are the same. */
    s->Flush();
    char status = (char)(code == 1 ? 1 : code);
    *s >> status;
    if (!*s) {
        // The stream has failed, so Release closes it instead of caching it.
        Release(s);
        return MakeError((unsigned char)status);
    }
    if (status != 0) {
        // Besides giving the caller its data, this empties the stream: bytes left behind in a
        // cached stream would be taken for the status of the next request.
        if (flags & QNS_READ_ON_ERROR)
            reply(*s);
        Release(s);
        // Going through unsigned char keeps a large status positive where char is signed: byte
        // 0x90 becomes type 144, not -112.
        return MakeError((unsigned char)status);
    }
    // reply has no result of its own. Without QNS_CHECK_BODY a body that breaks off still counts
    // as success, and the caller gets what was read up to then.
    reply(*s);
    if ((flags & QNS_CHECK_BODY) && !*s) {
        Release(s);
        return MakeError(2);
    }
    Release(s);
    return nullptr;
}

qmoQNSError *qmoQNSClient::Ping()
{
    return Transact(
        1, 0, [](qmoSocketStream &) { return 0; }, [](qmoSocketStream &) {});
}

qmoQNSError *qmoQNSClient::Register(const qmoQNSRecord &record)
{
    /* A remote daemon cannot check a local process id. */
    if (record.HasProcessId() && !m_local)
        return MakeError(6);
    return Transact(
        3, 0,
        [&](qmoSocketStream &s) {
            record.Write(s);
            return 0;
        },
        [](qmoSocketStream &) {});
}

qmoQNSError *qmoQNSClient::Command4(const qmoQNSRecord &record, int32_t &number)
{
    return Transact(
        4, QNS_READ_ON_ERROR,
        [&](qmoSocketStream &s) {
            record.Write(s);
            return 0;
        },
        [&](qmoSocketStream &s) { s >> number; });
}

qmoQNSError *qmoQNSClient::QueryRecords(int code, const char *textArg, const qmoQNSRecord &record,
                                        std::vector<qmoQNSRecord> *list, int32_t *count)
{
    // Shared by Query, which sends no text, and Command23, which passes a non-null one; a null
    // textArg leaves the string out of the request altogether.
    return Transact(
        code, 0,
        [&](qmoSocketStream &s) {
            if (textArg)
                writeText(s, textArg);
            record.Write(s);
            return 0;
        },
        [&](qmoSocketStream &s) {
            int32_t n = 0;
            s >> n;
            if (!s)
                return;
            // This is the number the daemon announced; list can receive fewer records if the data
            // breaks off.
            if (count)
                *count = n;
            // The records are read even when the caller wants no list, because the stream may go
            // back to the cache and must stand at the end of the reply. Records are appended to
            // what list already holds.
            for (int32_t i = 0; i < n; i++) {
                qmoQNSRecord r;
                if (!r.Read(s))
                    break;
                if (list)
                    list->push_back(r);
            }
        });
}

qmoQNSError *qmoQNSClient::Query(const qmoQNSRecord &record, std::vector<qmoQNSRecord> *list, int32_t *count)
{
    return QueryRecords(5, nullptr, record, list, count);
}

qmoQNSError *qmoQNSClient::Shutdown()
{
    // Refused before any stream is opened, so a remote daemon never sees the request.
    if (!m_local) {
        fputs("Arguments \"-host\" and \"-shutdown\" are incompatible.\n", stderr);
        return MakeError(3);
    }
    return Transact(
        6, QNS_FLUSH,
        [](qmoSocketStream &s) {
            qmoString user;
            // The header has already been written by now; the non-zero answer makes Transact close
            // the stream and report type 6.
            if (!qmoGetCurUserName(user) || user.IsNull())
                return 6;
            writeText(s, user.c_str());
            return 0;
        },
        [](qmoSocketStream &) {});
}

qmoQNSError *qmoQNSClient::Command7(qmoQNSRecord &record)
{
    return Transact(
        7, 0, [](qmoSocketStream &) { return 0; }, [&](qmoSocketStream &s) { record.Read(s); });
}

qmoQNSError *qmoQNSClient::Command15(qmoQNSServiceInfo &info)
{
    return Transact(
        15, QNS_CHECK_BODY, [](qmoSocketStream &) { return 0; }, [&](qmoSocketStream &s) { info.Read(s); });
}

qmoQNSError *qmoQNSClient::Command16(const char *textArg, qmoQNSServiceEntry &result)
{
    return Transact(
        16, QNS_MAGIC | QNS_FLUSH | QNS_CHECK_BODY,
        [&](qmoSocketStream &s) {
            writeText(s, textArg);
            return 0;
        },
        [&](qmoSocketStream &s) {
            // The group follows the information block on the wire, so it is read only if the block
            // came whole. A failure in either shows in the stream, and QNS_CHECK_BODY turns it
            // into type 2.
            if (result.info.Read(s))
                result.ReadGroup(s);
            result.host = m_host;
        });
}

qmoQNSError *qmoQNSClient::Command17(const char *a, const char *b, const char *c, const char *d, qmoString &reply)
{
    return Transact(
        17, QNS_MAGIC | QNS_FLUSH | QNS_READ_ON_ERROR,
        [&](qmoSocketStream &s) {
            // writeText sends a null argument as an empty string, so the request has four strings
            // in every case.
            writeText(s, a);
            writeText(s, b);
            writeText(s, c);
            writeText(s, d);
            return 0;
        },
        [&](qmoSocketStream &s) { readText(s, reply); });
}

qmoQNSError *qmoQNSClient::Command18(std::vector<qmoQNSServiceEntry> &list, bool &flag)
{
    return Transact(
        18, QNS_CHECK_BODY, [](qmoSocketStream &) { return 0; },
        [&](qmoSocketStream &s) {
            char c = 0;
            int32_t n = 0;
            // The reply carries one information block followed by n groups; each entry gets its
            // own copy of the block.
            qmoQNSServiceInfo info;
            s >> c >> n;
            if (!s)
                return;
            flag = c == 'T';
            if (!info.Read(s))
                return;
            for (int32_t i = 0; i < n; i++) {
                qmoQNSServiceEntry e;
                if (!e.ReadGroup(s))
                    break;
                e.info = info;
                e.host = m_host;
                // Entries are appended as they come, so after a type 2 error list may hold those
                // read before the break, and flag may already be set.
                list.push_back(e);
            }
        });
}

qmoQNSError *qmoQNSClient::Command19(bool flag, const std::vector<std::string> &texts)
{
    return Transact(
        19, QNS_MAGIC | QNS_FLUSH,
        [&](qmoSocketStream &s) {
            // The number of texts goes ahead of them, so an empty vector sends a zero and nothing
            // more.
            s << (char)(flag ? 'T' : 'F') << (int32_t)texts.size();
            for (const std::string &t : texts)
                writeText(s, t.c_str());
            return 0;
        },
        [](qmoSocketStream &) {});
}

qmoQNSError *qmoQNSClient::Command20(const char *textArg)
{
    return Transact(
        20, QNS_MAGIC | QNS_FLUSH,
        [&](qmoSocketStream &s) {
            writeText(s, textArg);
            return 0;
        },
        [](qmoSocketStream &) {});
}

qmoQNSError *qmoQNSClient::Command21(const char *textArg, int32_t a, int32_t b, int32_t c)
{
    return Transact(
        21, QNS_MAGIC | QNS_FLUSH,
        [&](qmoSocketStream &s) {
            writeText(s, textArg);
            s << a << b << c;
            return 0;
        },
        [](qmoSocketStream &) {});
}

qmoQNSError *qmoQNSClient::Command22(const qmoQNSRecord &record, qmoQNSRecord &result)
{
    return Transact(
        22, 0,
        [&](qmoSocketStream &s) {
            // The record sent and the one received are separate arguments, but result is written
            // only after the request has gone out.
            record.Write(s);
            return 0;
        },
        [&](qmoSocketStream &s) { result.Read(s); });
}

qmoQNSError *qmoQNSClient::Command23(const char *textArg, const qmoQNSRecord &record, std::vector<qmoQNSRecord> *list)
{
    // A null text becomes an empty one here, since null would make QueryRecords drop the string
    // from the request.
    return QueryRecords(23, textArg ? textArg : "", record, list, nullptr);
}

bool qmoQNSClient::EchoCheck(const char *name, int timeoutSeconds)
{
    if (!name)
        name = "qnsd";
    qmoNetStorage daemon;
    if (!qmoNetAddressFromText(&daemon, text(m_host), m_port))
        return false;
    qmoDatagramSocket socket;
    // Port 0 lets the system pick a free local port for the answer to come back to.
    if (!socket.CreateBroadcast(daemon.sa.sa_family) || !socket.BindTo(0, nullptr)) {
        socket.Close();
        return false;
    }
    // The terminating zero is sent too, so "qnsd" goes out as 5 bytes.
    size_t length = strlen(name) + 1;
    // Each try waits up to 3 seconds: a timeout of 10 gives 10 / 3 + 1 = 4 tries, zero or a
    // negative one gives a single try. A failed send or an answer from elsewhere uses up a try as
    // well.
    int tries = (timeoutSeconds > 0 ? timeoutSeconds : 0) / 3 + 1;
    bool alive = false;
    for (int i = 0; i < tries && !alive; i++) {
        if (!socket.SendTo(daemon, name, (int)length))
            continue;
        if (socket.Select(3, 0, QMO_SOCK_READ) != 1)
            continue;
        // One byte more than RecvFrom may fill, so the zero stored at reply[count] fits even after
        // a full 1024 bytes.
        char reply[1025];
        int count = 0;
        // The port is compared through in4 for both families, since IPv4 and IPv6 socket addresses
        // keep it at the same offset.
        qmoNetStorage from;
        if (!socket.RecvFrom(from, reply, 1024, count))
            continue;
        /* Only the daemon's own address and port may answer. */
        if (!qmoNetSameAddress(&from, &daemon) || from.in4.sin_port != daemon.in4.sin_port)
            continue;
        reply[count] = 0;
        alive = strcmp(reply, name) == 0;
    }
    socket.Close();
    return alive;
}

/* ---- single-command holders ------------------------------------------------------- */

bool qmoQNSTextRequest::Send(const char *third, const char *fourth)
{
    qmoQNSClient client(text(m_host));
    // The reply text is read on an error status too, so m_reply can hold an answer although Send
    // returns false.
    qmoQNSError *e = client.Command17(m_first.c_str(), m_second.c_str(), third, fourth, m_reply);
    bool ok = e == nullptr;
    delete e;
    return ok;
}

bool qmoQNSInfoRequest::Send()
{
    qmoQNSClient client(text(m_host));
    // The error object is deleted below, so callers learn only whether the command succeeded, not
    // its type.
    qmoQNSError *e = client.Command15(m_info);
    bool ok = e == nullptr;
    delete e;
    return ok;
}

/* ---- registration of a service name ------------------------------------------------ */

QmoErrorT qmoNameServerRegister(const char *name, int *found)
try {
    // Cleared before anything can fail, so found is 1 only when the name was already registered.
    if (found)
        *found = 0;
    if (!name)
        return E_INVALID_ARG;
    qmoQNSClient client(nullptr);
    // Asked first so that a daemon that does not answer gets its own status instead of looking
    // like a failed registration.
    std::unique_ptr<qmoQNSError> error(client.Ping());
    if (error)
        return E_QNSD_NOT_RUNNING;
    qmoQNSRecord key;
    key.Set("Name", name);
    int32_t count = 0;
    // No list is passed because the count alone tells whether the name is known.
    error.reset(client.Query(key, nullptr, &count));
    // A name already present is success and is not registered again. A failed query is not
    // reported here; the registration that follows decides the result.
    if (!error && count > 0) {
        if (found)
            *found = 1;
        return E_OK;
    }
    error.reset(client.Register(key));
    return error ? E_COULD_NOT_REGISTER : E_OK;
}
QMO_C_CATCH(qmoStatusConv)
