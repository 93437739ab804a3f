/*
** The client of the name-server daemon "qnsd": a per-machine database of
** records describing running services (named fields and an optional process
** id) that the daemon keeps, queries of it, and its datagram echo test.
**
** Requests travel over TCP as a socket stream with the XDR serializer: a
** raw header of the bytes 64 00 00 00 and the command code, for some
** commands the magic "QNSD", the body; the reply is a status byte and a
** body. Streams to the local daemon are kept in a process-wide cache of at
** most 16 (oldest first), under a thread-library mutex; a broken cached
** stream is dropped and the next one, or a new connection, used.
**
** Every operation answers a qmoQNSError (the caller's to delete), null on
** success; nothing throws. A client belongs to one thread.
*/
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class qmoIStream;
class qmoOStream;
class qmoSocketStream;

/* The port of the daemon unless QVLQNSPORT names another. */
enum { QMO_QNS_DEFAULT_PORT = 1239, QMO_QNS_CACHE_MAX = 16 };

/* QVLQNSPORT's leading decimal integer when set and not 0, else 1239. */
VYR_EXPORT int qmoQNSGetPort();

/* A string map of field name to value text (keys in ascending byte order)
** and a process id (-1 none; 0 counts as none too). */
class VYR_EXPORT qmoQNSRecord {
public:
    typedef std::map<std::string, std::string> FieldMap;

    qmoQNSRecord() = default;
    qmoQNSRecord(const qmoQNSRecord &) = default;
    qmoQNSRecord &operator=(const qmoQNSRecord &) = default;

    /* A null key or value is refused (false). */
    bool Set(const char *key, const char *value);
    /* Null when the field is absent. */
    const char *Get(const char *key) const;
    bool Has(const char *key) const;
    bool Remove(const char *key);
    /* Fields and process id. */
    void Clear();
    bool SetExclusive(const char *value) { return Set("QNSD_EXCLUSIVE_FIELD", value); }

    void SetProcessId(int32_t pid) { m_pid = pid; }
    int32_t GetProcessId() const { return m_pid; }
    /* Only a positive id names a process here. */
    bool HasProcessId() const { return m_pid > 0; }
    /* The process of the id exists. */
    bool IsProcessAlive() const;

    /* Every field of other is here with a byte-equal value. */
    bool Matches(const qmoQNSRecord &other) const;

    const FieldMap &GetFields() const { return m_fields; }
    int GetFieldCount() const { return (int)m_fields.size(); }

    /* The wire form: process id, field count, per field the key's length
    ** and the key as a text, the value's length and the value as a text. A
    ** read clears the record first and again when the stream fails midway. */
    void Write(qmoOStream &out) const;
    bool Read(qmoIStream &in);

private:
    FieldMap m_fields;
    int32_t m_pid = -1;
};

/* "{", a tab-indented "key: value" line per field, the process id when
** valid, "}". Nothing on a failed stream. */
VYR_EXPORT std::ostream &operator<<(std::ostream &out, const qmoQNSRecord &record);

/* An error value of the client: its type, and the client's host and port. */
class VYR_EXPORT qmoQNSError {
public:
    qmoQNSError(int type, const qmoString &host, int port) : m_type(type), m_host(host), m_port(port) {}
    int GetType() const { return m_type; }
    const qmoString &GetHost() const { return m_host; }
    int GetPort() const { return m_port; }

private:
    int m_type;
    qmoString m_host;
    int m_port;
};

/* "ERROR: QNS client: " and the type's text. Nothing on a failed stream. */
VYR_EXPORT std::ostream &operator<<(std::ostream &out, const qmoQNSError &error);

/* A block of the daemon's replies, in wire order: the toolkit's
** name-server record. */
typedef qmoNMSRecord qmoQNSServiceInfo;

/* A service-info block with the group of four values that follows it in the
** replies of commands 16 and 18, and the client's host. */
struct VYR_EXPORT qmoQNSServiceEntry {
    qmoQNSServiceInfo info;
    qmoString text1;
    double value = 0;
    qmoString text2, text3;
    qmoString host;

    bool ReadGroup(qmoIStream &in);
};

class VYR_EXPORT qmoQNSClient {
public:
    /* Null: the local host. */
    explicit qmoQNSClient(const char *host);
    qmoQNSClient(const qmoQNSClient &) = delete;
    qmoQNSClient &operator=(const qmoQNSClient &) = delete;

    /* Null when this host's name cannot be read. */
    static qmoQNSClient *CreateLocal();
    static qmoQNSClient *Create(const char *host);

    qmoQNSError *Ping();
    qmoQNSError *Register(const qmoQNSRecord &record);
    qmoQNSError *Command4(const qmoQNSRecord &record, int32_t &number);
    /* Matching records are appended to list (dropped without one). */
    qmoQNSError *Query(const qmoQNSRecord &record, std::vector<qmoQNSRecord> *list, int32_t *count);
    qmoQNSError *Shutdown();
    qmoQNSError *Command7(qmoQNSRecord &record);
    qmoQNSError *Command15(qmoQNSServiceInfo &info);
    qmoQNSError *Command16(const char *text, qmoQNSServiceEntry &result);
    qmoQNSError *Command17(const char *a, const char *b, const char *c, const char *d, qmoString &reply);
    qmoQNSError *Command18(std::vector<qmoQNSServiceEntry> &list, bool &flag);
    qmoQNSError *Command19(bool flag, const std::vector<std::string> &texts);
    qmoQNSError *Command20(const char *text);
    qmoQNSError *Command21(const char *text, int32_t a, int32_t b, int32_t c);
    qmoQNSError *Command22(const qmoQNSRecord &record, qmoQNSRecord &result);
    qmoQNSError *Command23(const char *text, const qmoQNSRecord &record, std::vector<qmoQNSRecord> *list);

    /* Whether a daemon answers the datagram echo of its name: timeout / 3
    ** + 1 tries of 3 seconds each. */
    bool EchoCheck(const char *name = "qnsd", int timeoutSeconds = 0);

    const qmoString &GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    bool IsLocal() const { return m_local; }

    /* Streams held in the local cache (tests and diagnostics). */
    static int CachedStreamCount();
    /* Closes every cached stream. */
    static void DropCachedStreams();

private:
    qmoQNSError *MakeError(int type) const { return new qmoQNSError(type, m_host, m_port); }
    qmoSocketStream *Acquire();
    void Release(qmoSocketStream *stream);
    template <class Body, class Reply> qmoQNSError *Transact(int code, unsigned flags, Body body, Reply reply);
    qmoQNSError *QueryRecords(int code, const char *text, const qmoQNSRecord &record, std::vector<qmoQNSRecord> *list,
                              int32_t *count);

    qmoString m_host;
    int m_port;
    bool m_local = false;
};

VYR_BEGIN_C
/* Registers a service name with the local daemon unless a record of that
** "Name" is there already (*found 1, nothing registered; else 0):
** E_QNSD_NOT_RUNNING when the daemon does not answer its ping,
** E_COULD_NOT_REGISTER when the registration fails, E_INVALID_ARG for a
** null name, else E_OK. One of the operating-system helpers, kept here
** because it stands on this client. */
VYR_EXPORT QmoErrorT qmoNameServerRegister(const char *name, int *found);
VYR_END_C

/* Command 17 for a named host with two texts of its own and two given ones;
** true when no error came back. */
class VYR_EXPORT qmoQNSTextRequest {
public:
    qmoQNSTextRequest(const char *host, const char *first, const char *second)
        : m_host(host), m_first(first), m_second(second)
    {
    }
    bool Send(const char *third, const char *fourth);
    const qmoString &GetReply() const { return m_reply; }

private:
    qmoString m_host, m_first, m_second, m_reply;
};

/* Command 15 for a named host; true when no error came back. */
class VYR_EXPORT qmoQNSInfoRequest {
public:
    explicit qmoQNSInfoRequest(const char *host) : m_host(host) {}
    bool Send();
    const qmoQNSServiceInfo &GetInfo() const { return m_info; }

private:
    qmoString m_host;
    qmoQNSServiceInfo m_info;
};
