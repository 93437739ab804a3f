/*
** Name-server datagram requests. See qmoqnsping.h.
*/
#include "basictk/baselib/srccommapi/qmoqnsping.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/srcnet/qmoipfactory.h"

namespace {

/* Sends to one address that stay out of buffer space before it is given
** up, and the status of that condition. */
enum { QNS_FULL_TRIES = 500, QNS_NO_BUFFER = 65 };

// Fixed requests carry the literal "noreqid" where SendRequest puts its own id, so both kinds of
// packet have the same word order.
bool header(char *&pos, int &remaining, const char *target)
{
    return qmoQNSAppendWord(pos, remaining, target) && qmoQNSAppendWord(pos, remaining, "noreqid");
}

// A null target becomes an empty word, so the words after it keep their places.
bool fixedRequest(char *&pos, int &remaining, const char *target, const char *name, const qmoQNSRecord &fields)
{
    return header(pos, remaining, target ? target : "") && qmoQNSWriteRequest(fields, pos, remaining, name);
}

} // namespace

bool qmoQNSAppendWord(char *&pos, int &remaining, const char *text)
{
    if (!text)
        text = "";
    // The count includes the zero byte: "qnsd" takes 5 bytes, so a remaining of 16384 falls to
    // 16379.
    size_t n = strlen(text) + 1;
    // The sign is tested first because a negative remaining cast to size_t would become a huge
    // number and pass the size test.
    if (remaining < 0 || n > (size_t)remaining)
        return false;
    memcpy(pos, text, n);
    pos += n;
    remaining -= (int)n;
    return true;
}

bool qmoQNSTakeWord(const char *&pos, int &remaining, const char *&word)
{
    if (remaining <= 0)
        return false;
    // The search is limited to remaining, so a datagram whose last word lacks its zero byte is
    // refused and not read past its end.
    const char *end = (const char *)memchr(pos, 0, (size_t)remaining);
    if (!end)
        return false;
    // The word is not copied: it points into the caller's buffer and is valid only as long as that
    // buffer.
    word = pos;
    int n = (int)(end - pos) + 1;
    pos += n;
    remaining -= n;
    return true;
}

// On failure the words that did fit stay written and pos and remaining have moved past them, so a
// caller must discard the buffer or keep its own start values.
bool qmoQNSWriteRequest(const qmoQNSRecord &fields, char *&pos, int &remaining, const char *name)
{
    if (!qmoQNSAppendWord(pos, remaining, name))
        return false;
    // The map yields its keys in ascending order, so equal records give equal bytes whatever the
    // order of the Set calls.
    for (const auto &f : fields.GetFields())
        if (!qmoQNSAppendWord(pos, remaining, f.first.c_str()) || !qmoQNSAppendWord(pos, remaining, f.second.c_str()))
            return false;
    // The empty word is what stops qmoQNSReadRequest. Name "X" with the one field A=1 takes 2 + 2
    // + 2 + 1 = 7 bytes.
    return qmoQNSAppendWord(pos, remaining, "");
}

bool qmoQNSReadRequest(const char *&pos, int &remaining, std::string &name, qmoQNSRecord &fields)
{
    const char *word;
    if (!qmoQNSTakeWord(pos, remaining, word)) {
        fields.Clear();
        return false;
    }
    // The name is copied into the caller's string because word points into the packet buffer.
    name = word;
    fields.Clear();
    for (;;) {
        const char *key, *value;
        if (!qmoQNSTakeWord(pos, remaining, key))
            break;
        // Only an empty key ends the list. An empty value is an ordinary field value, which is why
        // the value below is not tested this way.
        if (!*key)
            return true;
        if (!qmoQNSTakeWord(pos, remaining, value))
            break;
        fields.Set(key, value);
    }
    // Reached when the data runs out before the end word. The fields read so far are dropped so
    // that a cut-off packet cannot pass for a shorter record, though name keeps what was read.
    fields.Clear();
    return false;
}

bool qmoQNSBuildShutdown(char *&pos, int &remaining, const char *instanceId)
{
    qmoQNSRecord f;
    // Set refuses a null value, so a null id is sent as an empty one and the field is still
    // present.
    f.Set("InstanceId", instanceId ? instanceId : "");
    return fixedRequest(pos, remaining, "qnsd", "QNSREQ_SDOWN", f);
}

bool qmoQNSBuildGetEnv(char *&pos, int &remaining, const char *text)
{
    qmoQNSRecord f;
    f.Set("QNSREQ_GETENV", text ? text : "");
    return fixedRequest(pos, remaining, "qnsd", "QNSREQ_GETENV", f);
}

bool qmoQNSBuildServiceInfo(char *&pos, int &remaining, const char *service)
{
    // Without fields the end word directly follows the request name: for service "qnsd" the packet
    // is 5 + 8 + 13 + 1 = 27 bytes.
    return fixedRequest(pos, remaining, service, "QNSREQ_SINFO", qmoQNSRecord());
}

bool qmoQNSBuildMachineInfo(char *&pos, int &remaining, const char *service)
{
    return fixedRequest(pos, remaining, service, "QNSREQ_MINFO", qmoQNSRecord());
}

bool qmoQNSBuildPing(char *&pos, int &remaining, const char *service)
{
    return fixedRequest(pos, remaining, service, "QNSREQ_PING", qmoQNSRecord());
}

// The three numbers travel as decimal text and are not range-checked, so -1 is sent as "-1". On
// the wire CompletedDuration comes first and InstanceId last, by key order.
bool qmoQNSBuildTouch(char *&pos, int &remaining, const char *instanceId, int contactTimeout, int completedDuration,
                      int estimatedDuration)
{
    qmoQNSRecord f;
    f.Set("InstanceId", instanceId ? instanceId : "");
    f.Set("ContactTimeout", std::to_string(contactTimeout).c_str());
    f.Set("CompletedDuration", std::to_string(completedDuration).c_str());
    f.Set("EstimatedDuration", std::to_string(estimatedDuration).c_str());
    return fixedRequest(pos, remaining, "qnsd", "QNSREQ_TOUCH", f);
}

/* ---- the processor ---------------------------------------------------------------- */

qmoQNSPingProcessor::qmoQNSPingProcessor() : m_port(qmoQNSGetPort()) {}

qmoQNSPingProcessor::~qmoQNSPingProcessor() { m_socket.Close(); }

// The default lets the wait run its full time; an override can cut it short by answering false.
bool qmoQNSPingProcessor::OnProgress(int) { return true; }

// Builds one packet, sends it to each address in turn while collecting replies, then waits in
// slices for late ones. OnReply and OnProgress are called from inside this call, on the caller's
// thread.
bool qmoQNSPingProcessor::SendRequest(qmoIPAddressFactory &source, const char *payload, int length,
                                      int waitMilliseconds, const char *target)
{
    qmoString host;
    if (!qmoGetCurHostAddress(host) || host.IsNull())
        return false;
    struct addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // AI_NUMERICHOST allows no name lookup, so this only checks that the host text is a numeric
    // address. The result itself is not needed and is freed at once.
    hints.ai_flags = AI_NUMERICHOST;
    struct addrinfo *numeric = nullptr;
    if (qmoNetGetAddrInfo(host.c_str(), nullptr, &hints, &numeric) != 0)
        return false;
    qmoNetFreeAddrInfo(numeric);

    // Collect compares replies with these two members, so they must be set before the first send.
    m_target = target ? target : "";
    m_requestId = std::string("qnsping:") + host.c_str() + std::to_string(m_socket.GetPort());

    std::vector<char> packet(QMO_QNS_PACKET_MAX);
    char *pos = packet.data();
    int remaining = QMO_QNS_PACKET_MAX;
    if (!qmoQNSAppendWord(pos, remaining, m_target.c_str()) || !qmoQNSAppendWord(pos, remaining, m_requestId.c_str()))
        return false;
    if (length < 0 || length > remaining || (length > 0 && !payload))
        return false;
    if (length > 0)
        memcpy(pos, payload, (size_t)length);
    // remaining was not lowered for the payload, so the maximum less remaining is the header's
    // length. A 40-byte header leaves 16344, and a payload of 100 gives 140.
    int packetLength = QMO_QNS_PACKET_MAX - remaining + length;

    if (!source.Start())
        return false;
    // Cleared for each request; a stop left from an earlier one would make Collect return at once.
    m_stop = false;
    bool ok = true;
    qmoNetStorage address;
    while (source.Next(address)) {
        qmoNetSetSockAddrPort(&address.sa, m_port);
        /* A socket per address family; the previous one is closed, not
        ** forgotten. */
        m_socket.Close();
        if (m_socket.CreateBroadcast(address.sa.sa_family)) {
            int sends = 0;
            bool sent = false;
            while (sends < QNS_FULL_TRIES) {
                sends++;
                if (m_socket.SendTo(address, packet.data(), packetLength)) {
                    sent = true;
                    break;
                }
                // Only the lack of buffer space is worth another try. After a different error this
                // address is given up, and the request goes on with the next.
                if (m_socket.GetLastStatus() != QNS_NO_BUFFER)
                    break;
                Collect(2000);
            }
            // The next round closes this socket, so replies to this address have to be gathered
            // now.
            Collect(1000);
            // The sent flag is needed because a send that succeeds on the 500th try also leaves
            // sends at 500.
            if (!sent && sends == QNS_FULL_TRIES) {
                ok = false;
                break;
            }
        }
        // A handler that has what it wants ends the sending early, and the result is still true.
        if (m_stop)
            break;
    }
    source.Stop();

    if (ok) {
        int wait = waitMilliseconds > 0 ? waitMilliseconds : 0;
        int steps = m_steps > 0 ? m_steps : wait;
        // A wait of 1000 in 3 steps gives slices of 333 ms. A wait of 5 in 10 steps would give 0,
        // so it becomes 5 slices of 1 ms.
        int slice = steps > 0 ? wait / steps : 0;
        if (slice == 0) {
            slice = 1;
            steps = wait;
        }
        if (OnProgress(m_steps)) {
            bool allRan = true;
            while (steps >= 1 && !m_stop) {
                Collect(slice);
                steps--;
                if (!m_stop && !OnProgress(steps)) {
                    allRan = false;
                    break;
                }
            }
            if (allRan && !m_stop && !OnProgress(0))
                m_stop = true;
        }
    }
    m_socket.Close();
    return ok;
}

bool qmoQNSPingProcessor::SendQuery(qmoIPAddressFactory &source, const qmoQNSRecord &fields, int waitMilliseconds,
                                    const char *target)
{
    std::vector<char> payload(QMO_QNS_PACKET_MAX);
    char *pos = payload.data();
    int remaining = QMO_QNS_PACKET_MAX;
    if (!qmoQNSWriteRequest(fields, pos, remaining, "QNSREQ_QUERY"))
        return true;
    // The payload had the whole packet size to itself above. SendRequest tests it again against
    // the room left after target and id, and answers false if it no longer fits.
    return SendRequest(source, payload.data(), QMO_QNS_PACKET_MAX - remaining, waitMilliseconds, target);
}

void qmoQNSPingProcessor::Collect(int milliseconds)
{
    if (m_stop || !m_socket.IsOpen())
        return;
    /* One deadline for the whole call: a peer that keeps sending cannot
    ** hold the collection open. */
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
    std::vector<char> buffer(QMO_QNS_PACKET_MAX);
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (m_socket.Wait(left > 0 ? (int)left : 0, QMO_SOCK_READ) != 1)
            return;
        qmoNetStorage sender;
        int count = 0;
        if (!m_socket.RecvFrom(sender, buffer.data(), QMO_QNS_PACKET_MAX, count))
            continue;
        /* Name servers answer from their port; the words must repeat the
        ** request's target and id. */
        if (ntohs(sender.in4.sin_port) != m_port)
            continue;
        const char *pos = buffer.data();
        int remaining = count;
        const char *target, *requestId;
        // The words are taken in the order SendRequest wrote them. A packet with "noreqid" fails
        // the second test, since the id built there begins with "qnsping:".
        if (!qmoQNSTakeWord(pos, remaining, target) || m_target != target)
            continue;
        if (!qmoQNSTakeWord(pos, remaining, requestId) || m_requestId != requestId)
            continue;
        // pos now stands at the request name, where qmoQNSReadRequest can start. The data lies in
        // this call's buffer, so a handler must copy what it wants to keep.
        if (!OnReply(sender, pos, remaining)) {
            m_stop = true;
            return;
        }
    }
}

bool qmoQNSRecordProcessor::OnReply(const qmoNetStorage &sender, const char *data, int length)
{
    std::string name;
    qmoQNSRecord fields;
    // A malformed reply or one of another name answers true, so it does not end the collection for
    // the others. From here on OnRecord decides whether to go on.
    if (!qmoQNSReadRequest(data, length, name, fields) || name != "QNSACK_RECORD")
        return true;
    return OnRecord(sender, fields);
}
