// The name-server client's reply collection: a peer on a loopback port
// (QVLQNSPORT names it) answers one request with the bytes after the
// first, whose value chooses the command. The error is what the status
// byte says; the records collected are no more than the bytes can hold,
// and each one written and read again is the same record.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "basictk/baselib/srccommapi/qmoqnsclient.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "fuzz/fuzz_loopback.h"

namespace {

/* Smallest wire size of a record: process id and field count. */
const size_t kRecordBytes = 8;

void sameAfterRoundTrip(const qmoQNSRecord &r)
{
    qmoMemStream mem;
    if (!mem.Open(qmoXDRSerializer::GetInstance()))
        return;
    r.Write(mem);
    mem.Flush();
    qmoQNSRecord back;
    if (!back.Read(mem) || back.GetProcessId() != r.GetProcessId() || back.GetFields() != r.GetFields())
        abort();
}

void checkRecords(const std::vector<qmoQNSRecord> &list, size_t bytes)
{
    if (list.size() * kRecordBytes > bytes)
        abort();
    for (const qmoQNSRecord &r : list)
        sameAfterRoundTrip(r);
}

/* The command's code on the wire (the status byte is preset to it). */
const int kCodes[] = {1, 3, 4, 5, 7, 15, 16, 17, 18, 19, 20, 21, 22, 23};

qmoQNSError *run(qmoQNSClient &client, int code, size_t bytes)
{
    qmoQNSRecord query;
    query.Set("Name", "fuzz");
    switch (code) {
    case 1: return client.Ping();
    case 3: return client.Register(query);
    case 4: {
        int32_t n = 0;
        return client.Command4(query, n);
    }
    case 5: {
        std::vector<qmoQNSRecord> list;
        int32_t count = -1;
        qmoQNSError *e = client.Query(query, &list, &count);
        checkRecords(list, bytes);
        if (!e && list.size() > (size_t)std::max(count, 0))
            abort();
        return e;
    }
    case 7: {
        qmoQNSRecord r;
        qmoQNSError *e = client.Command7(r);
        sameAfterRoundTrip(r);
        return e;
    }
    case 15: {
        qmoQNSServiceInfo info;
        return client.Command15(info);
    }
    case 16: {
        qmoQNSServiceEntry entry;
        return client.Command16("svc", entry);
    }
    case 17: {
        qmoString reply;
        return client.Command17("a", "b", "c", "d", reply);
    }
    case 18: {
        std::vector<qmoQNSServiceEntry> list;
        bool flag = false;
        qmoQNSError *e = client.Command18(list, flag);
        if (list.size() * 20 > bytes) /* four values of at least 20 bytes each */
            abort();
        return e;
    }
    case 19: return client.Command19(true, {"x", "y"});
    case 20: return client.Command20("t");
    case 21: return client.Command21("t", 1, 2, 3);
    case 22: {
        qmoQNSRecord r;
        qmoQNSError *e = client.Command22(query, r);
        sameAfterRoundTrip(r);
        return e;
    }
    default: {
        std::vector<qmoQNSRecord> list;
        qmoQNSError *e = client.Command23("t", query, &list);
        checkRecords(list, bytes);
        return e;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    int code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    std::string answer((const char *)data + 1, size - 1);
    FuzzAnsweringPeer peer(answer);
    if (peer.Port() < 0)
        return 0;
    setenv("QVLQNSPORT", std::to_string(peer.Port()).c_str(), 1);
    qmoQNSClient client(nullptr);
    std::unique_ptr<qmoQNSError> error(run(client, code, answer.size()));
    /* The first byte of the answer is the status; without one the request
    ** failed with the command's own code. */
    if (client.GetHost().c_str() && strcmp(client.GetHost().c_str(), "127.0.0.1") == 0) {
        if (answer.empty() && (!error || error->GetType() != code))
            abort();
        if (!answer.empty() && answer[0] != 0 && (!error || error->GetType() != (unsigned char)answer[0]))
            abort();
    }
    qmoQNSClient::DropCachedStreams();
    peer.Join();
    return 0;
}
