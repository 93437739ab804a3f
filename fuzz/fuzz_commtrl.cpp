// A recorded communication trail replayed: "events.txt" and the data file
// "0007.dat" of the input folder come from the bytes, and the replayed
// socket transport runs an exchange (acceptor, connector, two connections,
// their input read as QVL frames) that answers from them. The first byte
// chooses: 0 a fixed recording with the bytes as the data file, 1 the
// bytes as the events with a fixed data file, 2 both from the bytes (split
// at the first zero byte), 3 events made of the words a recording holds,
// chosen by the bytes, 4 events written by the recorder, which the replay
// must give back as written. A replay that leaves the recording is counted,
// never ends the process.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srccommapi/qmoqvlenvelope.h"
#include "basictk/baselib/srccommapi/qmotransport.h"
#include "basictk/baselib/srccommapi/qmotrltransport.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "fuzz/fuzz_scratch.h"

namespace {

std::string s_folder;
bool s_wrapped = false;
int s_outOfSync = 0;

int countOutOfSync()
{
    s_outOfSync++;
    return 0;
}

/* The acceptor is source 4 and hands out connection 8; the connector is
** source 10 and hands out connection 7, which reads 0007.dat. */
const char kRecording[] = "- 4 CREATE_ACCEPTOR 0 net://127.0.0.1:4000\n"
                          "- 4 START 0 \n"
                          "- 10 CREATE_CONNECTOR 0 net://localhost:4000\n"
                          "- 10 INSTANTIATE 0 \n"
                          "- 10 GET_CONNECTION -7 net://localhost:4000\n"
                          "- 4 WAIT 0 \n"
                          "- 4 GET_CONNECTION -8 net://127.0.0.1:5000\n"
                          "- 7 WAIT 0 \n"
                          "- 7 OPEN_INPUT_STREAM 0 \n"
                          "- 7 TRANSACTION_BOUNDARY 0 0\n"
                          "- 7 WAIT 0 \n"
                          "- 7 OPEN_INPUT_STREAM 0 \n"
                          "- 7 TRANSACTION_BOUNDARY 0 0\n"
                          "- 7 WAIT 0 \n"
                          "- 7 OPEN_INPUT_STREAM 0 \n"
                          "- 7 TRANSACTION_BOUNDARY 0 0\n"
                          "- 7 CLOSE 0 \n"
                          "- 8 WAIT 0 \n"
                          "- 8 OPEN_INPUT_STREAM 0 \n"
                          "- 8 TRANSACTION_BOUNDARY 0 0\n"
                          "- 8 CLOSE 0 \n";

/* Two empty user frames, made at start. */
std::string s_frames;

std::string emptyFrame()
{
    qmoMemStream out;
    qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope();
    e->AddRef();
    std::string bytes;
    if (out.Open(qmoXDRSerializer::GetInstance()) && e->SerializeTo(&out) == E_OK) {
        out.Flush();
        char chunk[256];
        for (unsigned n; (n = out.Read(chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, n);
    }
    e->Release();
    return bytes;
}

/* Replay on over the folder's recording. Transports wrapped once stay
** wrapped; later switches leave them as they are. */
bool replayOn()
{
    qmoCommTrailResetForTest();
    qmoCommSetTrailOOSAbortHook(countOutOfSync);
    qmoTransport *(*wrapper)(qmoTransport *) = qmoTransportReplayWrapper;
    if (s_wrapped)
        qmoTransportReplayWrapper = nullptr;
    bool on = qmoCommTurnOnTrailInputMode(s_folder.c_str(), false) == E_OK;
    qmoTransportReplayWrapper = wrapper;
    s_wrapped = s_wrapped || on;
    return on;
}

/* The connection's transactions, each read as one frame, then its close. */
void drain(qmoConnection *c)
{
    for (int round = 0; round < 8; round++) {
        if (c->Wait(qmoTimeval(0, 0)) != E_OK)
            break;
        qmoConnection::IStream *in = nullptr;
        if (c->OpenInputStream(&in) != E_OK || !in)
            break;
        in->SetSerializer(qmoXDRSerializer::GetInstance());
        qmoQvlMsgEnvelope *e = new qmoQvlMsgEnvelope(static_cast<qmoIStream *>(in));
        e->AddRef();
        in->Release();
        c->MarkEndOfTransaction();
        bool complete = e->IsComplete();
        e->Release();
        qmoConnection::OStream *out = nullptr;
        unsigned id = 0;
        if (c->CreateOutputStream(&out, &id) == E_OK && out) {
            out->Write("reply", 5);
            out->Release();
        }
        if (!complete)
            break;
    }
    c->Close();
}

void exchange()
{
    qmoTransport *net = qmoTransport::SelectByScheme("net", 0, 0);
    if (!dynamic_cast<qmoTrlTransport *>(net))
        abort(); /* replay answers through the trail transport */
    qmoTimeval zero(0, 0);
    qmoAcceptor *a = nullptr;
    qmoConnector *k = nullptr;
    qmoConnection *client = nullptr, *server = nullptr;
    if (net->CreateAcceptor(&a, nullptr, 0, false) == E_OK && a)
        a->Begin(zero);
    if (net->CreateConnector(&k, "x:1", 0, false) == E_OK && k && k->Connect(zero) == E_OK)
        k->GetConnection(&client, 0);
    if (a && a->Wait(zero) == E_OK)
        a->GetConnection(&server, 0);
    for (qmoConnection *c : {client, server})
        if (c)
            drain(c);
    for (qmoObject *o : {(qmoObject *)client, (qmoObject *)server, (qmoObject *)k, (qmoObject *)a})
        if (o)
            o->Release();
}

const char *const kNames[] = {
    "CREATE_ACCEPTOR",   "CREATE_CONNECTOR",     "START", "INSTANTIATE", "GET_CONNECTION", "WAIT",
    "OPEN_INPUT_STREAM", "TRANSACTION_BOUNDARY", "CLOSE", "STOP",        "POLL_START",     "POLL_STOP"};

/* Event lines made from the bytes, two per line: the kind and source, then
** the name and value; each word from a table of those a recording has,
** now and then a raw one. */
std::string builtEvents(const std::string &bytes)
{
    static const char *const ids[] = {"4", "7", "8", "10", "-1", "0", "2147483647", "-2147483648", "99999999999"};
    static const char *const values[] = {"0",
                                         "-7",
                                         "-8",
                                         "1",
                                         "-1",
                                         "293",
                                         "-2147483648",
                                         "2147483647",
                                         "-9223372036854775808",
                                         "9223372036854775807",
                                         "-99999999999999999999",
                                         "99999999999999999999",
                                         "-0",
                                         "+5",
                                         "x"};
    static const char *const words[] = {"net://localhost:4000",
                                        "net://127.0.0.1:5000",
                                        "",
                                        "net://[::1]:1",
                                        "net://h:99999",
                                        "nosuch://x",
                                        "net://",
                                        "0",
                                        "5"};
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned a = (unsigned char)bytes[i], b = (unsigned char)bytes[i + 1];
        out += a & 0x80 ? "S " : "- ";
        out += ids[(a & 0x7F) % (sizeof ids / sizeof ids[0])];
        out += ' ';
        out += kNames[(b & 0x0F) % (sizeof kNames / sizeof kNames[0])];
        out += ' ';
        out += values[(b >> 4) % (sizeof values / sizeof values[0])];
        out += ' ';
        out += words[(a >> 3) % (sizeof words / sizeof words[0])];
        out += '\n';
    }
    return out;
}

/* Events written by the recorder (14 bytes of fields each: source, name
** and sticky flag, value, data word) read back in replay in their order
** with the same source, value and data. */
void recordThenReplay(const std::string &bytes)
{
    static const char *const words[] = {"net://localhost:4000", "", "0", "net://[::1]:1",
                                        "a123456789b123456789c123456789d123456789e123456789f123456789xyz"};
    struct Event {
        int id;
        const char *name;
        bool sticky;
        int64_t value;
        const char *data;
    };
    std::vector<Event> events;
    for (size_t at = 0; at + 14 <= bytes.size() && events.size() < 32; at += 14) {
        const unsigned char *b = (const unsigned char *)bytes.data() + at;
        uint64_t v = 0;
        for (int i = 5; i < 13; i++)
            v = v << 8 | b[i];
        events.push_back({(int)((uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]),
                          kNames[(b[4] & 0x7F) % (sizeof kNames / sizeof kNames[0])], (b[4] & 0x80) != 0, (int64_t)v,
                          words[b[13] % (sizeof words / sizeof words[0])]});
    }
    qmoCommTrailResetForTest();
    if (qmoCommTurnOnOutputTrail(s_folder.c_str(), nullptr) != E_OK)
        abort();
    for (const Event &e : events)
        qmoCommWriteEventToTrail(e.id, e.name, e.value, e.data, e.sticky);
    qmoCommTrailResetForTest();
    if (rename((s_folder + "/commtrl_out/events.txt").c_str(), (s_folder + "/commtrl_in/events.txt").c_str()) != 0 ||
        !replayOn())
        abort();
    for (const Event &e : events) {
        int id = e.id;
        int64_t value = 0;
        qmoString data;
        if (!qmoCommPeekEventFromTrail(&id, e.name, &value, &data, false) || id != e.id || value != e.value ||
            strcmp(data.c_str() ? data.c_str() : "", e.data) != 0)
            abort();
    }
}

bool put(const std::string &name, const std::string &bytes)
{
    return fuzz_write_file(s_folder + "/commtrl_in/" + name, (const uint8_t *)bytes.data(), bytes.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    s_frames = emptyFrame() + emptyFrame();
    if (s_frames.size() != 156)
        abort();
    s_folder = fuzz_scratch_path("fuzz_commtrl");
    if ((mkdir(s_folder.c_str(), 0700) != 0 && errno != EEXIST) ||
        (mkdir((s_folder + "/commtrl_in").c_str(), 0700) != 0 && errno != EEXIST))
        abort();
    setenv("R_IPC_TRAIL", "1", 1); /* recordings go to "commtrl_out" */
    /* The replay reports every line it reads on standard output. */
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    std::string rest((const char *)data + 1, size - 1);
    if (data[0] % 5 == 4) {
        recordThenReplay(rest);
        qmoCommTrailResetForTest();
        return 0;
    }
    std::string events, file;
    switch (data[0] % 5) {
    case 3:
        events = builtEvents(rest);
        file = s_frames;
        break;
    case 0:
        events = kRecording;
        file = rest;
        break;
    case 1:
        events = rest;
        file = s_frames;
        break;
    default: {
        size_t zero = rest.find('\0');
        events = rest.substr(0, zero);
        file = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
        break;
    }
    }
    if (!put("events.txt", events) || !put("0007.dat", file) || !put("0008.dat", file))
        return 0;
    if (replayOn())
        exchange();
    qmoCommTrailResetForTest();
    return 0;
}
