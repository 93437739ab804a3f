/*
** The name server's datagram side: requests written as a packet of
** zero-terminated words (target, request id, request name, key and value
** pairs in key order, an empty word), sent by UDP to every address of an
** address source, and the replies, which have the same shape, collected for
** a while and handed to a handler.
**
** A packet is at most QMO_QNS_PACKET_MAX bytes. Only replies from the
** name-server port that repeat the request's target and request id reach
** the handler; everything else that arrives is ignored.
*/
#pragma once

#include <string>

#include "basictk/baselib/srccommapi/qmoqnsclient.h"
#include "basictk/baselib/srcnet/qmonetrecord.h"
#include "basictk/baselib/srcnet/qmosocket.h"
#include "platform/vyrexport.h"

class qmoIPAddressFactory;

enum { QMO_QNS_PACKET_MAX = 16384 };

/* Copies the text and its zero byte when they fit in remaining, moving pos
** on and remaining down; false (nothing written) when they do not. */
VYR_EXPORT bool qmoQNSAppendWord(char *&pos, int &remaining, const char *text);
/* The word at pos, moving past its zero byte; false when no zero byte lies
** within remaining. */
VYR_EXPORT bool qmoQNSTakeWord(const char *&pos, int &remaining, const char *&word);
/* The request name (an empty word for null), the fields, the empty end
** word. */
VYR_EXPORT bool qmoQNSWriteRequest(const qmoQNSRecord &fields, char *&pos, int &remaining, const char *name);
/* The name, then key and value words up to an empty key; a missing value
** or end word clears the fields and answers false. */
VYR_EXPORT bool qmoQNSReadRequest(const char *&pos, int &remaining, std::string &name, qmoQNSRecord &fields);

/* The fixed requests, each with target and "noreqid" before it. */
VYR_EXPORT bool qmoQNSBuildShutdown(char *&pos, int &remaining, const char *instanceId);
VYR_EXPORT bool qmoQNSBuildGetEnv(char *&pos, int &remaining, const char *text);
VYR_EXPORT bool qmoQNSBuildServiceInfo(char *&pos, int &remaining, const char *service);
VYR_EXPORT bool qmoQNSBuildMachineInfo(char *&pos, int &remaining, const char *service);
VYR_EXPORT bool qmoQNSBuildPing(char *&pos, int &remaining, const char *service);
VYR_EXPORT bool qmoQNSBuildTouch(char *&pos, int &remaining, const char *instanceId, int contactTimeout,
                                 int completedDuration, int estimatedDuration);

/* Sends one request to every address of a source and collects replies. One
** request at a time. */
class VYR_EXPORT qmoQNSPingProcessor {
public:
    qmoQNSPingProcessor();
    qmoQNSPingProcessor(const qmoQNSPingProcessor &) = delete;
    qmoQNSPingProcessor &operator=(const qmoQNSPingProcessor &) = delete;
    virtual ~qmoQNSPingProcessor();

    /* A matching reply after its target and request id; true to go on. */
    virtual bool OnReply(const qmoNetStorage &sender, const char *data, int length) = 0;
    /* The steps still to wait; true to go on. */
    virtual bool OnProgress(int remaining);

    /* False when this host's address is unknown, the packet does not fit,
    ** the source does not start, or an address stayed out of buffer space
    ** for 500 sends. */
    bool SendRequest(qmoIPAddressFactory &source, const char *payload, int length, int waitMilliseconds,
                     const char *target);
    /* "QNSREQ_QUERY" with the record's fields; true without sending when
    ** the payload does not fit. */
    bool SendQuery(qmoIPAddressFactory &source, const qmoQNSRecord &fields, int waitMilliseconds, const char *target);
    /* Hands matching replies to OnReply for up to the given time; nothing
    ** once the request was stopped. */
    void Collect(int milliseconds);

    void SetProgressSteps(int steps) { m_steps = steps; }
    int GetProgressSteps() const { return m_steps; }
    bool IsStopped() const { return m_stop; }
    int GetPort() const { return m_port; }
    const std::string &GetRequestId() const { return m_requestId; }

protected:
    qmoDatagramSocket m_socket;

private:
    int m_port;
    bool m_stop = false;
    std::string m_requestId;
    std::string m_target;
    int m_steps = 1;
};

/* Passes the fields of every "QNSACK_RECORD" reply to OnRecord and skips
** other replies. */
class VYR_EXPORT qmoQNSRecordProcessor : public qmoQNSPingProcessor {
public:
    bool OnReply(const qmoNetStorage &sender, const char *data, int length) override;
    virtual bool OnRecord(const qmoNetStorage &sender, const qmoQNSRecord &fields) = 0;
};
