/*
** The interceptors of the socket and host-name calls. See qmosbicpt.h.
**
** A socket is recorded by its id, the order in which it appeared; playback
** has no real socket and hands out 0x12345678 + 4 * id instead. Received
** bytes go to one data file per socket id, not into the events; sent bytes
** are not kept. The sets of select are not recorded: every FD_ISSET
** question is, with its answer.
*/
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <set>
#include <sys/socket.h>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosbicpt.h"

namespace {

// Turns a recorded id into the socket value playback hands to the caller; an id of 3 gives
// 0x12345684. The controller answers -1 for no socket, and that becomes INVALID_SOCKET. The cast
// through uint32_t keeps a value with its top bit set from being sign-extended when SOCKET is
// wider than 32 bits.
SOCKET replaySocket(qmoSbController *sb, int id)
{
    int v = sb->MakeReplaySocket(id);
    return v == -1 ? INVALID_SOCKET : (SOCKET)(uint32_t)v;
}

// Works for both kinds of socket value: the real one while recording and the made-up one during
// playback. Events carry this id because the socket values themselves differ between the two runs.
int idOf(qmoSbController *sb, SOCKET s) { return sb->GetSocketId((uintptr_t)s); }

int smaller(int a, int b) { return a < b ? a : b; }

/* The sandbox's own book-keeping after a call leaves the caller's errno
** and last error as the call set them. */
template <class Fn> void keepingErrors(Fn fn)
{
    int keptErrno = errno;
    DWORD keptLast = GetLastError();
    fn();
    // Restored last, so nothing fn did to either value reaches the caller or an ErrorTail written
    // afterwards.
    errno = keptErrno;
    SetLastError(keptLast);
}

/* int fn(socket, int) */
template <const char *Name, int (*Nsb)(SOCKET, int)> int sbiSockIntCall(SOCKET sock, int value)
{
    // With no controller in the scope the real call is made directly and nothing is read or
    // written. The other interceptors that open an sbiScope start the same way.
    sbiScope s;
    if (!s.sb)
        return Nsb(sock, value);
    int id = idOf(s.sb, sock);
    qmoSbTrace("%s(%d, %d)\n", Name, id, value);
    // The reader checks the inputs in the order the writer stored them; the two lambdas must
    // change together or playback goes out of step. The real call is passed as a lambda, so
    // sbiIntCall decides whether it is made.
    return sbiIntCall<int>(
        s, Name,
        [&](sbiReader &r) {
            r.ExpectInt(id);
            r.ExpectInt(value);
        },
        [&](sbiWriter &w) {
            w.Int(id);
            w.Int(value);
        },
        [&] { return Nsb(sock, value); });
}

/* An address (or option value) handed back with its length: the length
** before and after, and as many bytes as the smaller of the two when the
** call succeeded. */
struct AddressOut {
    int in = 0;
    // Must run before the real call, which overwrites *length with the length it produced. A null
    // length counts as 0.
    void Before(const int *length) { in = length ? *length : 0; }
    void Read(sbiReader &r, void *buffer, int *length)
    {
        // Here the length before the call is the playing caller's own, and it bounds the copy. The
        // recorded one is read separately, because the two runs may have passed buffers of
        // different sizes.
        int capacity = in;
        int32_t recordedIn = 0, after = 0;
        r.OptInt(length ? &recordedIn : nullptr);
        r.OptInt(length ? &after : nullptr);
        // The code after such a check relies on qmoSbStop not returning; a negative length must
        // not reach the copy.
        if (recordedIn < 0 || after < 0)
            qmoSbStop();
        if (length)
            *length = after;
        // The count has to come out as Write computed it. Recorded lengths of 128 before and 16
        // after give 16 bytes; 8 before and 16 after mean a cut address, so 8 bytes follow while
        // *length still says 16.
        r.OptBuffer(buffer, smaller(recordedIn, after), capacity);
    }
    void Write(sbiWriter &w, const void *buffer, const int *length, bool ok)
    {
        // Both lengths are stored even when the call failed, in the order Read takes them: before,
        // then after.
        w.OptInt(length, in);
        w.OptInt(length, length ? *length : 0);
        // A failed call may leave the buffer unset, so no bytes of it are stored. A negative
        // length is likewise stored as zero bytes.
        int n = length && ok ? smaller(in, *length) : 0;
        w.OptBuffer(buffer, n < 0 ? 0 : n);
    }
};

template <const char *Name, int (*Nsb)(SOCKET, struct sockaddr *, int *)>
int sbiSockNameCall(SOCKET sock, struct sockaddr *name, int *length)
{
    sbiScope s;
    if (!s.sb)
        return Nsb(sock, name, length);
    // The id serves the trace line only; it is not stored in the event, so playback does not
    // compare it.
    int id = idOf(s.sb, sock);
    qmoSbTrace("%s(%d)\n", Name, id);
    AddressOut a;
    a.Before(length);
    // This writer also takes the result, since the address bytes are worth keeping only when the
    // call returned 0.
    return sbiIntCall<int>(
        s, Name, [&](sbiReader &r) { a.Read(r, name, length); },
        [&](sbiWriter &w, int result) { a.Write(w, name, length, result == 0); },
        [&] { return Nsb(sock, name, length); });
}

SOCKET icptSocket(int af, int type, int protocol)
{
    sbiScope s;
    if (!s.sb)
        return qmo_socket_nsb(af, type, protocol);
    qmoSbTrace("socket()\n");
    // Shared by the lambdas below: the reader fills both from the event, or the real call fills
    // them for the writer, which therefore has to run after it.
    int id, streamId;
    return sbiEventCall<SOCKET>(
        s.sb, "socket",
        [&](sbiReader &r) {
            r.ExpectInt(af);
            r.ExpectInt(type);
            r.ExpectInt(protocol);
            id = r.Int();
            streamId = r.Int();
            r.ErrorTail();
            // The socket value is not in the event; it is rebuilt from the id. The data file is
            // then tied to that id so that later receives can find it.
            SOCKET result = replaySocket(s.sb, id);
            s.sb->OpenSocketInput(id, streamId);
            return result;
        },
        [&] {
            SOCKET result = qmo_socket_nsb(af, type, protocol);
            // The writer's ErrorTail comes later and must store the errors of socket() itself, not
            // what registering the socket or opening a file left behind.
            keepingErrors([&] {
                id = s.sb->RegisterSocket((uintptr_t)result);
                // A datagram socket can receive without connect or accept, so its data file is
                // opened here. Other types store -1 at this point and get their file when a
                // connection is made.
                streamId = type == SOCK_DGRAM ? s.sb->OpenSocketOutput(id) : -1;
            });
            return result;
        },
        [&](sbiWriter &w, SOCKET) {
            w.Int(af);
            w.Int(type);
            w.Int(protocol);
            w.Int(id);
            w.Int(streamId);
            w.ErrorTail();
        });
}

int icptBind(SOCKET sock, const struct sockaddr *name, int length)
{
    sbiScope s;
    if (!s.sb)
        return qmo_bind_nsb(sock, name, length);
    int id = idOf(s.sb, sock);
    qmoSbTrace("bind(%d)\n", id);
    // The address itself is not stored; playback checks only the socket's id and the address
    // length.
    return sbiIntCall<int>(
        s, "bind",
        [&](sbiReader &r) {
            r.ExpectInt(id);
            r.ExpectInt(length);
        },
        [&](sbiWriter &w) {
            w.Int(id);
            w.Int(length);
        },
        [&] { return qmo_bind_nsb(sock, name, length); });
}

int icptConnect(SOCKET sock, const struct sockaddr *name, int length)
{
    sbiScope s;
    if (!s.sb)
        return qmo_connect_nsb(sock, name, length);
    int id = idOf(s.sb, sock);
    qmoSbTrace("connect(%d)\n", id);
    int streamId;
    return sbiEventCall<int>(
        s.sb, "connect",
        [&](sbiReader &r) {
            r.ExpectInt(id);
            streamId = r.Int();
            int result = r.Int();
            r.ErrorTail();
            // Ties the data file named in the event to the id, so that replayBytes finds it. The
            // stream id is passed on even when it is -1, the value stored for a connect that did
            // not return 0.
            s.sb->OpenSocketInput(id, streamId);
            return result;
        },
        [&] {
            int result = qmo_connect_nsb(sock, name, length);
            // The file is opened only once connect has returned 0, and under keepingErrors, since
            // the event's error tail is written after this.
            keepingErrors([&] { streamId = result == 0 ? s.sb->OpenSocketOutput(id) : -1; });
            return result;
        },
        [&](sbiWriter &w, int result) {
            w.Int(id);
            w.Int(streamId);
            w.Int(result);
            w.ErrorTail();
        });
}

SOCKET icptAccept(SOCKET sock, struct sockaddr *address, int *length)
{
    sbiScope s;
    if (!s.sb)
        return qmo_accept_nsb(sock, address, length);
    // This is the listening socket's id. The accepted connection gets its own, newId, and its
    // received bytes are filed under that one.
    int id = idOf(s.sb, sock);
    qmoSbTrace("accept(%d)\n", id);
    AddressOut a;
    // Taken ahead of the real accept, which changes *length.
    a.Before(length);
    int streamId, newId;
    return sbiEventCall<SOCKET>(
        s.sb, "accept",
        [&](sbiReader &r) {
            r.ExpectInt(id);
            a.Read(r, address, length);
            // The stream id comes before the new socket's id here, the reverse of the order in the
            // socket event. Reader and writer have to keep this order.
            streamId = r.Int();
            newId = r.Int();
            r.ErrorTail();
            SOCKET result = replaySocket(s.sb, newId);
            s.sb->OpenSocketInput(newId, streamId);
            return result;
        },
        [&] {
            SOCKET result = qmo_accept_nsb(sock, address, length);
            keepingErrors([&] {
                // Registering right after the real accept gives the new connection its id before
                // the program can use it, and the file can only be opened under that id.
                newId = s.sb->RegisterSocket((uintptr_t)result);
                streamId = s.sb->OpenSocketOutput(newId);
            });
            return result;
        },
        [&](sbiWriter &w, SOCKET result) {
            w.Int(id);
            a.Write(w, address, length, result != INVALID_SOCKET);
            w.Int(streamId);
            w.Int(newId);
            w.ErrorTail();
        });
}

template <bool To>
int sendCommon(SOCKET sock, const char *buf, int len, int flags, const struct sockaddr *to, int tolen)
{
    // Shared by the path without a sandbox and by recording, so both make exactly the same call.
    // With To false the address arguments are ignored.
    auto real = [&] {
        return To ? qmo_sendto_nsb(sock, buf, len, flags, to, tolen) : qmo_send_nsb(sock, buf, len, flags);
    };
    sbiScope s;
    if (!s.sb)
        return real();
    const char *name = To ? "sendto" : "send";
    int id = idOf(s.sb, sock);
    qmoSbTrace("%s(%d, %ld)\n", name, id, (long)len);
    return sbiEventCall<int>(
        s.sb, name,
        [&](sbiReader &r) {
            r.ExpectInt(id);
            // The length is read but not compared, so playback may send a different amount.
            // Recorded 100 of 100 and now sending 104, the call returns 104; recorded 60 of 100,
            // it returns 60, keeping the partial send.
            int recordedLength = r.Int();
            r.ExpectInt(flags);
            int result = r.Int();
            r.ErrorTail();
            /* The recorded send wrote everything: so does this one. */
            if (len != recordedLength && result == recordedLength)
                result = len;
            return result;
        },
        real,
        [&](sbiWriter &w, int result) {
            w.Int(id);
            w.Int(len);
            w.Int(flags);
            w.Int(result);
            w.ErrorTail();
        });
}

int icptSend(SOCKET sock, const char *buf, int len, int flags)
{
    return sendCommon<false>(sock, buf, len, flags, nullptr, 0);
}

int icptSendto(SOCKET sock, const char *buf, int len, int flags, const struct sockaddr *to, int tolen)
{
    return sendCommon<true>(sock, buf, len, flags, to, tolen);
}

/* Playback: the bytes received come from the id's data file. */
void replayBytes(qmoSbController *sb, int id, char *buf, int count)
{
    // GetSocketInput hands out a reference, given back by Release once the read is done. No file
    // for this id stops playback, as there is nothing to deliver.
    qmoIStream *in = nullptr;
    if (!sb->GetSocketInput(id, &in))
        qmoSbStop();
    unsigned got = in->Read(buf, (unsigned)count);
    in->Release();
    // The event promised exactly count bytes. A shorter file no longer matches the events, and
    // going on would leave part of the caller's buffer unfilled.
    if (got != (unsigned)count)
        qmoSbStop();
}

/* Recording: false when the bytes could not be kept; true without a data
** file. */
bool keepBytes(qmoSbController *sb, int id, const char *buf, int count)
{
    qmoOStream *out = nullptr;
    if (!sb->GetSocketOutput(id, &out))
        return true;
    out->Write(buf, (unsigned)count);
    // Flushing on each receive pushes the bytes out at once and makes a write error show in the
    // stream state tested next.
    out->Flush();
    // Read before Release, after which the stream must not be touched.
    bool ok = (bool)*out;
    out->Release();
    return ok;
}

// The event holds the result and the data file holds the bytes. Each receive appends result bytes
// and its replay reads as many, so the file position stays right only if receives on an id are
// replayed in recorded order. Bytes fetched with MSG_PEEK and then received again are stored twice
// and read twice.
template <bool From> int recvCommon(SOCKET sock, char *buf, int len, int flags, struct sockaddr *from, int *fromlen)
{
    auto real = [&] {
        return From ? qmo_recvfrom_nsb(sock, buf, len, flags, from, fromlen) : qmo_recv_nsb(sock, buf, len, flags);
    };
    sbiScope s;
    if (!s.sb)
        return real();
    const char *name = From ? "recvfrom" : "recv";
    int id = idOf(s.sb, sock);
    qmoSbTrace("%s(%d, %ld)\n", name, id, (long)len);
    AddressOut a;
    a.Before(fromlen);
    return sbiEventCall<int>(
        s.sb, name,
        [&](sbiReader &r) {
            r.ExpectInt(id);
            // Unlike a send, a receive must ask for the same length as when recorded.
            r.ExpectInt(len);
            if (From)
                a.Read(r, from, fromlen);
            int result = r.Int();
            r.ErrorTail();
            // The result becomes the number of bytes written to buf, so one larger than the
            // caller's len would run past its end.
            if (result > len)
                qmoSbStop();
            if (result > 0)
                replayBytes(s.sb, id, buf, result);
            return result;
        },
        real,
        [&](sbiWriter &w, int result) {
            w.Int(id);
            w.Int(len);
            // A datagram of zero bytes still has a sender, so the address is kept for any result
            // but -1, not only for positive ones.
            if (From)
                a.Write(w, from, fromlen, result != -1);
            w.Int(result);
            w.ErrorTail();
            // The one writer here that returns a value: false tells sbiEventCall that the bytes
            // could not be kept. A result of 0 or -1 has no bytes and counts as kept.
            return result <= 0 || keepBytes(s.sb, id, buf, result);
        });
}

int icptRecv(SOCKET sock, char *buf, int len, int flags)
{
    return recvCommon<false>(sock, buf, len, flags, nullptr, nullptr);
}

int icptRecvfrom(SOCKET sock, char *buf, int len, int flags, struct sockaddr *from, int *fromlen)
{
    return recvCommon<true>(sock, buf, len, flags, from, fromlen);
}

int icptClosesocket(SOCKET sock)
{
    sbiScope s;
    if (!s.sb)
        return qmo_closesocket_nsb(sock);
    // Looked up before the call, while the socket is still registered.
    int id = idOf(s.sb, sock);
    qmoSbTrace("closesocket(%d)\n", id);
    int result = sbiIntCall<int>(
        s, "closesocket", [&](sbiReader &r) { r.ExpectInt(id); }, [&](sbiWriter &w) { w.Int(id); },
        [&] { return qmo_closesocket_nsb(sock); });
    // Runs in recording and playback alike and whatever the result, so that a later socket with
    // the same value is not taken for this one. The errors the caller sees stay those of
    // closesocket.
    keepingErrors([&] { s.sb->ForgetSocket((uintptr_t)sock); });
    return result;
}

int icptGetsockopt(SOCKET sock, int level, int option, char *value, int *length)
{
    sbiScope s;
    if (!s.sb)
        return qmo_getsockopt_nsb(sock, level, option, value, length);
    int id = idOf(s.sb, sock);
    qmoSbTrace("getsockopt(%d)\n", id);
    // The option value has the same shape as an address, a buffer with an in-and-out length, so
    // the same helper stores it.
    AddressOut a;
    a.Before(length);
    return sbiIntCall<int>(
        s, "getsockopt",
        [&](sbiReader &r) {
            r.ExpectInt(id);
            r.ExpectInt(level);
            r.ExpectInt(option);
            a.Read(r, value, length);
        },
        [&](sbiWriter &w, int result) {
            w.Int(id);
            w.Int(level);
            w.Int(option);
            a.Write(w, value, length, result == 0);
        },
        [&] { return qmo_getsockopt_nsb(sock, level, option, value, length); });
}

int icptSetsockopt(SOCKET sock, int level, int option, const char *value, int length)
{
    sbiScope s;
    if (!s.sb)
        return qmo_setsockopt_nsb(sock, level, option, value, length);
    int id = idOf(s.sb, sock);
    qmoSbTrace("setsockopt(%d)\n", id);
    return sbiIntCall<int>(
        s, "setsockopt",
        [&](sbiReader &r) {
            r.ExpectInt(id);
            r.ExpectInt(level);
            r.ExpectInt(option);
            // Read only to move past the field; a different length is accepted. The option's value
            // is not stored at all.
            r.Int(); /* the length */
        },
        [&](sbiWriter &w) {
            w.Int(id);
            w.Int(level);
            w.Int(option);
            w.Int(length);
        },
        [&] { return qmo_setsockopt_nsb(sock, level, option, value, length); });
}

int icptSelect(int nfds, plat_fd_set *readfds, plat_fd_set *writefds, plat_fd_set *exceptfds,
               const struct timeval *timeout)
{
    sbiScope s;
    if (!s.sb)
        return qmo_select_nsb(nfds, readfds, writefds, exceptfds, timeout);
    qmoSbTrace("select(%d)\n", nfds);
    // No reader or writer for inputs is passed. During playback the three sets stay as the caller
    // left them, and icptFdIsSet supplies the answers one socket at a time.
    return sbiIntCall<int>(s, "select", [&] { return qmo_select_nsb(nfds, readfds, writefds, exceptfds, timeout); });
}

int icptFdIsSet(SOCKET sock, const plat_fd_set *set)
{
    sbiScope s;
    if (!s.sb)
        return qmo_fds_isset_nsb(sock, set);
    int id = idOf(s.sb, sock);
    qmoSbTrace("FD_ISSET(%d)\n", id);
    // The set is not consulted during playback; the answer comes from the event. The program must
    // therefore ask about the same sockets in the same order as when it was recorded.
    return sbiIntCall<int>(
        s, "FD_ISSET", [&](sbiReader &r) { r.ExpectInt(id); }, [&](sbiWriter &w) { w.Int(id); },
        [&] { return qmo_fds_isset_nsb(sock, set); });
}

/* Replayed sockets are no descriptors: they never enter a real set. */
void icptFdSet(SOCKET sock, plat_fd_set *set)
{
    qmoSbController *sb = qmoSbGetController();
    // A made-up value such as 0x12345678, over 305 million, lies far outside the descriptor range
    // of an fd_set. Setting and clearing leave no event, so skipping them does not disturb the
    // order of events.
    if (sb && (qmoSbModeNow() & QMO_SB_MODE_PLAYBACK))
        return;
    qmo_fds_set_nsb(sock, set);
}

void icptFdClear(SOCKET sock, plat_fd_set *set)
{
    qmoSbController *sb = qmoSbGetController();
    if (sb && (qmoSbModeNow() & QMO_SB_MODE_PLAYBACK))
        return;
    qmo_fds_clear_nsb(sock, set);
}

int icptIonread(SOCKET sock, uint32_t *count)
{
    sbiScope s;
    if (!s.sb)
        return qmo_ioctlsocket_ionread_nsb(sock, count);
    int id = idOf(s.sb, sock);
    qmoSbTrace("ioctlsocket_ionread(%d)\n", id);
    return sbiIntCall<int>(
        s, "ioctlsocket_ionread",
        [&](sbiReader &r) {
            r.ExpectInt(id);
            int32_t n = r.Int();
            // The field is read even when the caller passed no count, since the event has it
            // either way.
            if (count)
                *count = (uint32_t)n;
        },
        [&](sbiWriter &w) {
            w.Int(id);
            // The writer runs after the real call, so this is the count it produced. The cast to
            // int32_t and back keeps all 32 bits.
            w.Int(count ? (int32_t)*count : 0);
        },
        [&] { return qmo_ioctlsocket_ionread_nsb(sock, count); });
}

/* ---- host names ---- */

int icptGethostname(char *name, int length)
{
    sbiScope s;
    if (!s.sb)
        return qmo_gethostname_nsb(name, length);
    qmoSbTrace("gethostname(%d)\n", length);
    return sbiEventCall<int>(
        s.sb, "gethostname",
        [&](sbiReader &r) {
            r.ExpectInt(length);
            int32_t n = r.OptBuffer(name, -1, length);
            int result = r.Int();
            r.ErrorTail();
            // The stored bytes have no terminator, so it is added here when there is room: "alpha"
            // in a buffer of 64 is 5 bytes, and name[5] becomes zero. A name that fills the buffer
            // stays unterminated, as it was when recorded.
            if (name && n < length)
                name[n] = '\0';
            return result;
        },
        [&] { return qmo_gethostname_nsb(name, length); },
        [&](sbiWriter &w, int result) {
            w.Int(length);
            // strnlen stops at length because a cut name may lack its terminator. A failed call
            // stores no bytes.
            w.OptBuffer(name, result == 0 && name && length > 0 ? (int32_t)strnlen(name, (size_t)length) : 0);
            w.Int(result);
            w.ErrorTail();
        });
}

/* The host entry playback hands out; the thread's own, replaced by its
** next lookup. */
struct HostEntry {
    // The pointers in entry lead into the strings and arrays of the same object, so a HostEntry
    // must not be copied or moved once filled.
    std::string name;
    std::string address;
    // Aliases are not recorded, so this list is always empty: one null that ends it.
    char *aliases[1] = {nullptr};
    // Room for one address and the null that ends the list; only the first address of a host is
    // recorded.
    char *addresses[2] = {nullptr, nullptr};
    struct hostent entry {};
};
// One per thread, so a lookup on another thread does not overwrite an entry in use. Both host
// lookups share it, and callers must not free what they get.
thread_local HostEntry hostEntry;

struct hostent *readHost(sbiReader &r)
{
    if (r.Flag() != 't')
        return nullptr;
    HostEntry &h = hostEntry;
    h.name = r.Text();
    int type = r.Int();
    int length = r.Int();
    // The length sizes the address buffer and is given to the caller, so it is checked before
    // either use.
    if (length < 0 || length > 256)
        qmoSbStop();
    h.address.assign((size_t)length, '\0');
    r.Bytes(h.address.data(), length);
    // The pointers are set anew on each lookup, after the strings have their final contents,
    // because assigning to a string may move its storage.
    h.addresses[0] = h.address.data();
    h.entry.h_name = h.name.data();
    h.entry.h_aliases = h.aliases;
    h.entry.h_addrtype = type;
    h.entry.h_length = length;
    h.entry.h_addr_list = h.addresses;
    return &h.entry;
}

void writeHost(sbiWriter &w, const struct hostent *h)
{
    w.Flag(h != nullptr);
    if (!h)
        return;
    w.Text(h->h_name);
    w.Int(h->h_addrtype);
    // A host without addresses is stored with length 0 and no bytes, which readHost takes without
    // a special case.
    bool has = h->h_addr_list && h->h_addr_list[0];
    w.Int(has ? h->h_length : 0);
    if (has)
        w.Bytes(h->h_addr_list[0], h->h_length);
}

/* A host lookup: its inputs, the entry, errno and the last error. */
template <class Ask, class Tell, class Real>
struct hostent *hostCall(const sbiScope &s, const char *name, Ask ask, Tell tell, Real real)
{
    return sbiEventCall<struct hostent *>(
        s.sb, name,
        [&](sbiReader &r) {
            // The inputs are checked before the entry is read, in the order the writer uses:
            // inputs, entry, error tail.
            ask(r);
            struct hostent *result = readHost(r);
            r.ErrorTail();
            return result;
        },
        real,
        [&](sbiWriter &w, struct hostent *result) {
            tell(w);
            writeHost(w, result);
            w.ErrorTail();
        });
}

struct hostent *icptGethostbyname(const char *name)
{
    sbiScope s;
    if (!s.sb)
        return qmo_gethostbyname_nsb(name);
    qmoSbTrace("gethostbyname(%s)\n", name ? name : "");
    return hostCall(
        s, "gethostbyname", [&](sbiReader &r) { r.ExpectText(name); }, [&](sbiWriter &w) { w.Text(name); },
        [&] { return qmo_gethostbyname_nsb(name); });
}

struct hostent *icptGethostbyaddr(const char *addr, int len, int type)
{
    sbiScope s;
    if (!s.sb)
        return qmo_gethostbyaddr_nsb(addr, len, type);
    qmoSbTrace("gethostbyaddr()\n");
    // The address bytes looked up are not stored; only their length and type are compared.
    return hostCall(
        s, "gethostbyaddr",
        [&](sbiReader &r) {
            r.ExpectInt(len);
            r.ExpectInt(type);
        },
        [&](sbiWriter &w) {
            w.Int(len);
            w.Int(type);
        },
        [&] { return qmo_gethostbyaddr_nsb(addr, len, type); });
}

/* The address lists playback built; freeaddrinfo frees these itself and
** hands any other list to the real call. */
std::mutex builtLock;
// Allocated once and never destroyed, so icptFreeaddrinfo can still use the set while the
// program's static objects are being torn down. Every use must hold builtLock.
std::set<struct addrinfo *> &builtLists()
{
    static std::set<struct addrinfo *> &lists = *new std::set<struct addrinfo *>;
    return lists;
}

struct addrinfo *readList(sbiReader &r)
{
    if (r.Flag() != 't')
        return nullptr;
    int count = r.Int();
    // A list that is present has at least one entry, so 0 is as wrong as a negative count. The
    // upper bound keeps a damaged event from asking for a huge block.
    if (count <= 0 || count > 4096)
        qmoSbStop();
    // All entries lie in one block, so list is also the pointer to free. calloc leaves
    // ai_canonname and ai_addr null for entries that have none, which the cleanup relies on.
    struct addrinfo *list = (struct addrinfo *)calloc((size_t)count, sizeof(struct addrinfo));
    if (!list)
        qmoSbStop();
    for (int i = 0; i < count; i++) {
        struct addrinfo &e = list[i];
        int32_t f[5];
        // Five 32-bit fields make the 20 bytes, in the order writeList stores them; the fifth is
        // the address length.
        r.Bytes(f, 20);
        e.ai_flags = f[0];
        e.ai_family = f[1];
        e.ai_socktype = f[2];
        e.ai_protocol = f[3];
        /* Callers hand ai_addr on with this length: it is the storage's at
        ** most, and the bytes the address really has. */
        if (f[4] < 0 || f[4] > (int32_t)sizeof(struct sockaddr_storage))
            qmoSbStop();
        if (r.Flag() == 't') {
            // The count includes the terminator, so a name of 4 characters has 5. The last byte is
            // still set to zero below, so the string ends whatever the event held.
            int n = r.Int();
            if (n <= 0 || n > QMO_SB_MAX_TEXT)
                qmoSbStop();
            e.ai_canonname = (char *)malloc((size_t)n);
            if (!e.ai_canonname)
                qmoSbStop();
            r.Bytes(e.ai_canonname, n);
            e.ai_canonname[n - 1] = '\0';
        }
        bool has = r.Flag() == 't';
        int n = r.Int();
        // The length is stored twice and both must agree: with an address n equals f[4], without
        // one n is 0. An event with f[4] of 16 and n of 28 stops playback.
        if (n < 0 || n > (int)sizeof(struct sockaddr_storage) || (!has && n != 0) || (has && n != f[4]))
            qmoSbStop();
        if (has && n > 0) {
            // The full sockaddr_storage is allocated and zeroed even for a short address, so code
            // that reads it as a larger address type stays inside the block.
            e.ai_addr = (struct sockaddr *)calloc(1, sizeof(struct sockaddr_storage));
            if (!e.ai_addr)
                qmoSbStop();
            r.Bytes(e.ai_addr, n);
        }
        e.ai_addrlen = e.ai_addr ? (socklen_t)n : 0;
        // The entries are linked in block order: with count 3, entry 0 points to 1, 1 to 2, and 2
        // ends the list.
        e.ai_next = i + 1 < count ? &list[i + 1] : nullptr;
    }
    // Entered only when complete. The first entry's address is the key by which icptFreeaddrinfo
    // knows the list as one of playback's.
    std::lock_guard<std::mutex> lock(builtLock);
    builtLists().insert(list);
    return list;
}

void writeList(sbiWriter &w, const struct addrinfo *list)
{
    w.Flag(list != nullptr);
    if (!list)
        return;
    // The count goes ahead of the entries because readList allocates its block from it, so the
    // list is walked twice.
    int count = 0;
    for (const struct addrinfo *e = list; e; e = e->ai_next)
        count++;
    w.Int(count);
    for (const struct addrinfo *e = list; e; e = e->ai_next) {
        int32_t f[5] = {e->ai_flags, e->ai_family, e->ai_socktype, e->ai_protocol, (int32_t)e->ai_addrlen};
        w.Bytes(f, 20);
        w.Flag(e->ai_canonname != nullptr);
        if (e->ai_canonname) {
            // Length and bytes both include the terminator, as readList expects.
            w.Int((int32_t)strlen(e->ai_canonname) + 1);
            w.Bytes(e->ai_canonname, (int32_t)strlen(e->ai_canonname) + 1);
        }
        w.Flag(e->ai_addr != nullptr);
        w.Int(e->ai_addr ? (int32_t)e->ai_addrlen : 0);
        if (e->ai_addr && e->ai_addrlen > 0)
            w.Bytes(e->ai_addr, (int32_t)e->ai_addrlen);
    }
}

int icptGetaddrinfo(const char *node, const char *service, const struct addrinfo *hints, struct addrinfo **result)
{
    sbiScope s;
    if (!s.sb)
        return qmo_getaddrinfo_nsb(node, service, hints, result);
    qmoSbTrace("getaddrinfo()\n");
    return sbiEventCall<int>(
        s.sb, "getaddrinfo",
        [&](sbiReader &r) {
            // The return code comes first because it decides whether a list follows. The node,
            // service and hints are not stored, so playback does not compare them.
            int rc = r.Int();
            struct addrinfo *list = rc == 0 ? readList(r) : nullptr;
            // On a recorded failure the caller's pointer is set to null.
            if (result)
                *result = list;
            r.ErrorTail();
            return rc;
        },
        [&] { return qmo_getaddrinfo_nsb(node, service, hints, result); },
        [&](sbiWriter &w, int rc) {
            w.Int(rc);
            if (rc == 0)
                writeList(w, result ? *result : nullptr);
            w.ErrorTail();
        });
}

void icptFreeaddrinfo(struct addrinfo *list)
{
    {
        std::lock_guard<std::mutex> lock(builtLock);
        // Membership in the set decides, not the sandbox's present mode, so a list built in
        // playback is freed correctly at any later time. A null or real list is not found and goes
        // to the real call.
        auto it = builtLists().find(list);
        if (it != builtLists().end()) {
            builtLists().erase(it);
            // The loop frees only what hangs off the entries. The entries share one block, which
            // goes last because the loop still reads ai_next from it.
            for (struct addrinfo *e = list; e; e = e->ai_next) {
                free(e->ai_canonname);
                free(e->ai_addr);
            }
            free(list);
            return;
        }
    }
    // Reached after the inner block has ended, so the lock is not held during the real call.
    qmo_freeaddrinfo_nsb(list);
}

void readName(sbiReader &r, char *buffer, DWORD size)
{
    // Nothing is read, since writeName stored nothing for such a buffer. The caller must leave out
    // the same parts as in the recording, or the fields that follow shift.
    if (!buffer || size == 0)
        return;
    int n = r.Int();
    if (n <= 0 || n > QMO_SB_MAX_TEXT)
        qmoSbStop();
    // Read into a temporary first, because the recorded text may be longer than the buffer offered
    // now.
    std::string text((size_t)n, '\0');
    r.Bytes(text.data(), n);
    /* Cut to the caller's buffer, always terminated. */
    size_t keep = strnlen(text.data(), (size_t)n);
    // "example" into a buffer of 5 keeps 4 characters, giving "exam" and the terminator. Size is
    // at least 1 here, so size - 1 cannot wrap around.
    if (keep >= size)
        keep = size - 1;
    memcpy(buffer, text.data(), keep);
    buffer[keep] = '\0';
}

void writeName(sbiWriter &w, const char *buffer, DWORD size)
{
    if (!buffer || size == 0)
        return;
    // The search ends at size, so a buffer without a terminator is not read past its end. The
    // stored count is one more than the characters: "http" is stored with 5.
    int32_t n = (int32_t)strnlen(buffer, size);
    w.Int(n + 1);
    w.Bytes(buffer, n);
    w.Bytes("", 1);
}

int icptGetnameinfo(const struct sockaddr *addr, int addrlen, char *host, DWORD hostlen, char *serv, DWORD servlen,
                    int flags)
{
    sbiScope s;
    if (!s.sb)
        return qmo_getnameinfo_nsb(addr, addrlen, host, hostlen, serv, servlen, flags);
    qmoSbTrace("getnameinfo()\n");
    return sbiEventCall<int>(
        s.sb, "getnameinfo",
        [&](sbiReader &r) {
            int rc = r.Int();
            // The names are stored only for a return code of 0, host before service; after a
            // failure the caller's buffers are left alone.
            if (rc == 0) {
                readName(r, host, hostlen);
                readName(r, serv, servlen);
            }
            r.ErrorTail();
            return rc;
        },
        [&] { return qmo_getnameinfo_nsb(addr, addrlen, host, hostlen, serv, servlen, flags); },
        [&](sbiWriter &w, int rc) {
            w.Int(rc);
            if (rc == 0) {
                writeName(w, host, hostlen);
                writeName(w, serv, servlen);
            }
            w.ErrorTail();
        });
}

// A string literal cannot be a template argument, so each name is an array with static storage.
// The same text is the event's name in the recording.
constexpr char n_listen[] = "listen";
constexpr char n_shutdown[] = "shutdown";
constexpr char n_inherit[] = "setsockopt_inherit";
constexpr char n_nonblock[] = "setsockopt_nonblock";
constexpr char n_getsockname[] = "getsockname";
constexpr char n_getpeername[] = "getpeername";

} // namespace

// Replaces the socket and host-name entries of the table and leaves its other fields as they were;
// o must not be null. The template instances give each simple call its own plain function, which a
// table of function pointers needs.
void sbiInstallSockOps(qmoDispatchOps *o)
{
    o->qmo_gethostname = icptGethostname;
    o->qmo_gethostbyname = icptGethostbyname;
    o->qmo_gethostbyaddr = icptGethostbyaddr;
    o->qmo_getaddrinfo = icptGetaddrinfo;
    o->qmo_freeaddrinfo = icptFreeaddrinfo;
    o->qmo_getnameinfo = icptGetnameinfo;
    o->qmo_fds_set = icptFdSet;
    o->qmo_fds_clear = icptFdClear;
    o->qmo_fds_isset = icptFdIsSet;
    o->qmo_socket = icptSocket;
    o->qmo_bind = icptBind;
    o->qmo_listen = sbiSockIntCall<n_listen, qmo_listen_nsb>;
    o->qmo_accept = icptAccept;
    o->qmo_connect = icptConnect;
    o->qmo_send = icptSend;
    o->qmo_sendto = icptSendto;
    o->qmo_recv = icptRecv;
    o->qmo_recvfrom = icptRecvfrom;
    o->qmo_shutdown = sbiSockIntCall<n_shutdown, qmo_shutdown_nsb>;
    o->qmo_closesocket = icptClosesocket;
    o->qmo_getsockopt = icptGetsockopt;
    o->qmo_setsockopt = icptSetsockopt;
    o->qmo_getsockname = sbiSockNameCall<n_getsockname, qmo_getsockname_nsb>;
    o->qmo_getpeername = sbiSockNameCall<n_getpeername, qmo_getpeername_nsb>;
    o->qmo_select = icptSelect;
    o->qmo_setsockopt_inherit = sbiSockIntCall<n_inherit, qmo_setsockopt_inherit_nsb>;
    o->qmo_setsockopt_nonblock = sbiSockIntCall<n_nonblock, qmo_setsockopt_nonblock_nsb>;
    o->qmo_ioctlsocket_ionread = icptIonread;
}
