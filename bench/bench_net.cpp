// The base64 codec against a plain table-driven loop over the same bytes,
// and the multipart streams against plain writes and reads of the same bytes
// on the same memory stream.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "basictk/baselib/srcnet/qmompstream.h"
#include "basictk/baselib/srcstream/qmobase64.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"

namespace {

// Runs before main(), so the load sequence is done before a benchmark here is entered and no row
// needs a set-up call of its own.
__attribute__((constructor)) void loadRows() { qmoRunLoadSequence(); }

// A 32-bit xorshift from a fixed nonzero seed, keeping the low byte of each step: the same n gives
// the same bytes, so paired rows work on identical input.
std::string bytes(size_t n)
{
    std::string s(n, '\0');
    uint32_t r = 2463534242u;
    for (char &c : s) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        c = (char)r;
    }
    return s;
}

/* ---- the plain loops ---- */

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes no terminator and returns the length; out needs four characters for every three input
// bytes or part of three.
size_t plainEncode(const unsigned char *p, size_t n, char *out)
{
    char *o = out;
    size_t i = 0;
    // Written as i + 3 <= n because n is unsigned: n - 3 would wrap for inputs shorter than three
    // bytes.
    for (; i + 3 <= n; i += 3) {
        uint32_t v = (uint32_t)p[i] << 16 | (uint32_t)p[i + 1] << 8 | p[i + 2];
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = kAlphabet[(v >> 6) & 63];
        *o++ = kAlphabet[v & 63];
    }
    // One or two bytes are left, and the missing ones count as zero bits. The single byte 0x4D
    // gives v = 0x4D0000, indices 19 and 16, and so "TQ==".
    if (i < n) {
        uint32_t v = (uint32_t)p[i] << 16 | (i + 1 < n ? (uint32_t)p[i + 1] << 8 : 0);
        *o++ = kAlphabet[v >> 18];
        *o++ = kAlphabet[(v >> 12) & 63];
        *o++ = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    return (size_t)(o - out);
}

struct PlainTable {
    unsigned char v[256];
    PlainTable()
    {
        // Values use six bits, so 0x80 can mark a bad character and survives when four entries are
        // ORed together.
        memset(v, 0x80, sizeof v);
        for (int i = 0; i < 64; i++)
            v[(unsigned char)kAlphabet[i]] = (unsigned char)i;
        // A pad passes the bad-character test and adds no bits; the decoder must then look at the
        // text itself, since 'A' also maps to 0.
        v['='] = 0;
    }
};

/* Whole quartets, pads only at the end; -1 on a bad character. */
long plainDecode(const char *t, size_t n, unsigned char *out)
{
    static const PlainTable table;
    unsigned char *o = out;
    // One to three characters after the last whole quartet are ignored, not reported.
    for (size_t i = 0; i + 4 <= n; i += 4) {
        unsigned a = table.v[(unsigned char)t[i]], b = table.v[(unsigned char)t[i + 1]],
                 c = table.v[(unsigned char)t[i + 2]], d = table.v[(unsigned char)t[i + 3]];
        if ((a | b | c | d) & 0x80)
            return -1;
        uint32_t v = a << 18 | b << 12 | c << 6 | d;
        *o++ = (unsigned char)(v >> 16);
        if (t[i + 2] != '=')
            *o++ = (unsigned char)(v >> 8);
        if (t[i + 3] != '=')
            *o++ = (unsigned char)v;
    }
    return (long)(o - out);
}

void EncodePlain(benchmark::State &state)
{
    std::string in = bytes((size_t)state.range(0));
    // Both registered sizes leave one byte over after division by 3, so this is the exact length:
    // 1048576 bytes need 349526 quartets, 1398104 characters.
    std::string out(in.size() / 3 * 4 + 4, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(plainEncode((const unsigned char *)in.data(), in.size(), &out[0]));
    state.SetBytesProcessed(state.iterations() * (int64_t)in.size());
}

void EncodeToolkit(benchmark::State &state)
{
    std::string in = bytes((size_t)state.range(0));
    std::string out(in.size() / 3 * 4 + 4, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(qmoBase64Encode(in.data(), (int)in.size(), &out[0]));
    state.SetBytesProcessed(state.iterations() * (int64_t)in.size());
}

std::string encoded(size_t n)
{
    std::string in = bytes(n);
    std::string out(in.size() / 3 * 4 + 4, '\0');
    // Cut to the written length: when n is a multiple of 3 the buffer has four spare zero
    // characters, which a decoder would take as text.
    out.resize(plainEncode((const unsigned char *)in.data(), in.size(), &out[0]));
    return out;
}

void DecodePlain(benchmark::State &state)
{
    std::string text = encoded((size_t)state.range(0));
    std::string out(text.size(), '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(plainDecode(text.data(), text.size(), (unsigned char *)&out[0]));
    // Counts the decoded bytes, not the text read, so decode rates are on the same basis as the
    // encode rates.
    state.SetBytesProcessed(state.iterations() * (int64_t)state.range(0));
}

void DecodeToolkit(benchmark::State &state)
{
    std::string text = encoded((size_t)state.range(0));
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        // Passed by address with the buffer's capacity, so it is set again each round in case the
        // call changes it.
        int len = (int)out.size();
        benchmark::DoNotOptimize(qmoBase64Decode(text.c_str(), &out[0], &len));
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)state.range(0));
}

/* ---- multipart ---- */

const size_t kPart = 16 << 20;
// Must divide kPart, because writeParts always writes a full piece: 16 MiB is 4096 whole pieces,
// and a remainder would read past the data.
const size_t kPiece = 4096;
const char kBoundary[] = "0123456789abcdefghijABCDEFGHIJ0123456789";

const std::string &partBytes()
{
    static const std::string s = bytes(kPart);
    return s;
}

// Sends the same four payloads either way. With framed set, mp must be the stream that out refers
// to; otherwise it is not touched and may be null.
void writeParts(qmoOStream &out, bool framed, OMPStream *mp)
{
    const std::string &data = partBytes();
    for (int part = 0; part < 4; part++) {
        if (framed) {
            // The first part has no predecessor to close; the last is closed after the loop, with
            // true in place of false.
            if (part)
                mp->EndPart(false);
            qmoMPHeaders h;
            h.Add("Content-ID", "<part>", nullptr);
            mp->BeginPart(h, false);
        }
        for (size_t at = 0; at < data.size(); at += kPiece)
            out.Write(data.data() + at, (unsigned)kPiece);
    }
    if (framed)
        mp->EndPart(true);
}

void WritePlain(benchmark::State &state)
{
    for (auto _ : state) {
        qmoMemStream target;
        target.Open(1 << 16);
        writeParts(target, false, nullptr);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(4 * kPart));
}

void WriteMultipart(benchmark::State &state)
{
    for (auto _ : state) {
        qmoMemStream target;
        target.Open(1 << 16);
        // Declared after target, so it is destroyed first, while the stream it was opened on still
        // exists.
        OMPStream out;
        out.Open(target, kBoundary);
        writeParts(out, true, &out);
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(4 * kPart));
}

// Built on the first call and never deleted, so both read rows share one framed document; they
// fetch it before their timed loops.
qmoMemStream &body()
{
    static qmoMemStream *s = [] {
        auto *m = new qmoMemStream();
        m->Open(1 << 16);
        OMPStream out;
        out.Open(*m, kBoundary);
        writeParts(out, true, &out);
        m->GetOutputBuffer()->pubsync();
        return m;
    }();
    return *s;
}

// Reads until the state turns nonzero and returns the byte count; a stream already in such a state
// gives 0. The chunk is static, so calls must not overlap between threads.
size_t drain(qmoIStream &in)
{
    static char chunk[kPiece];
    size_t total = 0;
    while (in.GetState() == 0)
        total += in.Read(chunk, sizeof chunk);
    return total;
}

void ReadPlain(benchmark::State &state)
{
    qmoMemStream &m = body();
    for (auto _ : state) {
        m.GetInputBuffer()->pubseekpos(0, std::ios_base::in);
        // The previous drain ended on a nonzero state; without clearing it the next one would
        // return 0 at once, even after the rewind.
        m.ClearState(~0);
        benchmark::DoNotOptimize(drain(m));
    }
    // The plain read also passes over boundaries and part headers, but only the 64 MiB of payload
    // is counted, as in the multipart row.
    state.SetBytesProcessed(state.iterations() * (int64_t)(4 * kPart));
}

void ReadMultipart(benchmark::State &state)
{
    qmoMemStream &m = body();
    for (auto _ : state) {
        m.GetInputBuffer()->pubseekpos(0, std::ios_base::in);
        m.ClearState(~0);
        IMPStream in;
        in.Open(m, kBoundary);
        size_t total = drain(in);
        qmoMPHeaders h;
        while (in.NextPart()) {
            h.Clear();
            // Headers are taken off before the drain, which would otherwise count them as part
            // content.
            ReadPartHeaders(in, h);
            total += drain(in);
        }
        // A lower bound, as the total includes whatever was read before the first NextPart.
        if (total < 4 * kPart)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)(4 * kPart));
}

} // namespace

BENCHMARK(EncodePlain)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeToolkit)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodePlain)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeToolkit)->Arg(1 << 20)->Arg(64 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteMultipart)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadMultipart)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
