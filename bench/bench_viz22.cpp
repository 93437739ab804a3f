// Values in the compact binary form against packing the same values
// little-endian with memcpy, in two pairs per kind. The counter size_ratio is
// the encoded size over the packed size.
//
// Arrays (BM_*Array*): one viz22_write_data or viz22_read_data call for all
// values, as the structure walk makes it for an array field, through a
// handle's buffer flushed to and refilled from a scratch file, as a section
// marked binary is written and read. The reference moves its values one by
// one with memcpy through the same handle: into the buffer up to the same
// write limit, flushed by the same call, and out of the buffer up to the
// same refill mark, refilled by the same call; both pay the block writer
// and its running checksum for the bytes they produce.
//
// Items (BM_*Item*): the public single-item writers and readers, one call per
// value over one big buffer, against one memcpy per value.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/vizbench_handle.h"
#include "modelfile/viz22.h"

namespace {

constexpr int kCount = 1000000;

// Mixed magnitudes: mostly small counts and ids, some large, some negative.
const std::vector<int32_t> &ints()
{
    static const std::vector<int32_t> v = [] {
        std::mt19937_64 g(73);
        std::vector<int32_t> out(kCount);
        for (int32_t &x : out) {
            const uint64_t r = g();
            switch (r % 20) {
            case 0: x = -1; break;
            case 1: x = -int32_t((r >> 8) % 100000); break;
            case 2:
            case 3: x = int32_t((r >> 8) & 0x7FFFFFFF); break;
            case 4:
            case 5:
            case 6: x = int32_t((r >> 8) % 2000000); break;
            case 7:
            case 8:
            case 9:
            case 10:
            case 11: x = int32_t((r >> 8) % 16384); break;
            default: x = int32_t((r >> 8) % 128); break;
            }
        }
        return out;
    }();
    return v;
}

// What a model's records hold: exact round numbers and common constants,
// coordinates with a few decimals, results of computations, tolerances.
const std::vector<double> &doubles()
{
    static const std::vector<double> v = [] {
        std::mt19937_64 g(1073);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        const double common[] = {0.0, 1.0, 0.5, -1.0, 0.25, M_PI, M_PI / 2, 0.001, 0.01};
        std::vector<double> out(kCount);
        for (double &x : out) {
            const uint64_t r = g();
            switch (r % 10) {
            case 0:
            case 1: x = common[(r >> 8) % std::size(common)]; break;
            case 2:
            case 3:
            case 4: x = std::round((unit(g) - 0.5) * 1000000.0) / 1000.0; break;
            case 5:
            case 6: x = double(int64_t((r >> 8) % 2001) - 1000); break;
            case 7:
            case 8: x = std::sin(unit(g) * 2 * M_PI) * 250.0; break;
            default: x = std::pow(10.0, -double((r >> 8) % 9)); break;
            }
        }
        return out;
    }();
    return v;
}

// ---- arrays through a handle ----

constexpr uint32_t kTypeInt = 1;
constexpr uint32_t kTypeDouble = 2;

template <typename T> constexpr uint32_t type_of() { return sizeof(T) == 4 ? kTypeInt : kTypeDouble; }

// A handle over a scratch file of its own, removed at the end.
struct Scratch {
    std::string path;
    VIZ_FILE *f = nullptr;
    Scratch(const char *what, const char *mode) : path(vizbench_scratch("bench_viz22", what)) { open(mode); }
    void open(const char *mode)
    {
        if (f)
            viz_dispose(&f, 1);
        f = vizbench_open_plain(path, mode);
        f->flags |= VIZ_FL_BINARY;
    }
    ~Scratch()
    {
        viz_dispose(&f, 1);
        unlink(path.c_str());
    }
};

// Back to the start of the file with an empty buffer and the write limit
// the walk sets.
void rewind_for_write(VIZ_FILE *f)
{
    f->buf_valid = 0;
    viz_seek(f, 0);
    f->cursor = f->buffer;
    f->v22_limit = f->buffer + f->buf_capacity - VIZ22_VALUE_MAX;
}

// The buffer's bytes out to the file, as the walk's last flush does; the
// bytes written.
int64_t finish_write(VIZ_FILE *f)
{
    f->buf_index = int(f->cursor - f->buffer);
    f->flags |= VIZ_FL_DIRTY;
    viz_flush_buffer(f, 1);
    return f->buf_pos;
}

// Back to the start of a section of n bytes, nothing read yet.
void rewind_for_read(VIZ_FILE *f, int64_t n)
{
    f->buf_valid = 0;
    viz_seek(f, 0);
    f->bytes_left = n;
    f->cursor = f->refill_mark = f->buffer;
}

template <typename T> int64_t codec_write(VIZ_FILE *f, const std::vector<T> &values)
{
    rewind_for_write(f);
    viz22_write_data(f, values.data(), type_of<T>(), int64_t(values.size()), 0);
    return finish_write(f);
}

template <typename T> int64_t packed_write(VIZ_FILE *f, const std::vector<T> &values)
{
    rewind_for_write(f);
    char *cur = f->cursor;
    for (const T &v : values) {
        if (cur > f->v22_limit) {
            f->cursor = cur;
            f->buf_index = int(cur - f->buffer);
            f->flags |= VIZ_FL_DIRTY;
            viz_flush_buffer(f, 0);
            cur = f->cursor;
        }
        std::memcpy(cur, &v, sizeof v);
        cur += sizeof v;
    }
    f->cursor = cur;
    return finish_write(f);
}

template <typename T> void packed_read(VIZ_FILE *f, std::vector<T> &out, int64_t n)
{
    rewind_for_read(f, n);
    const char *cur = f->cursor;
    const char *mark = f->refill_mark;
    for (T &v : out) {
        if (cur >= mark) {
            f->cursor = const_cast<char *>(cur);
            viz22_fill_buffer(f);
            cur = f->cursor;
            mark = f->refill_mark;
        }
        std::memcpy(&v, cur, sizeof v);
        cur += sizeof v;
    }
    f->cursor = const_cast<char *>(cur);
}

template <typename T> void array_encode(benchmark::State &state, const std::vector<T> &values, bool packed)
{
    Scratch s(packed ? "packed_w" : "viz22_w", "wb");
    int64_t n = 0;
    for (auto _ : state) {
        n = packed ? packed_write(s.f, values) : codec_write(s.f, values);
        benchmark::DoNotOptimize(n);
    }
    state.counters["size_ratio"] = double(n) / double(values.size() * sizeof(T));
}

template <typename T> void array_decode(benchmark::State &state, const std::vector<T> &values, bool packed)
{
    Scratch s(packed ? "packed_r" : "viz22_r", "wb");
    const int64_t n = packed ? packed_write(s.f, values) : codec_write(s.f, values);
    s.open("rb");
    std::vector<T> out(values.size());
    for (auto _ : state) {
        if (packed) {
            packed_read(s.f, out, n);
        } else {
            rewind_for_read(s.f, n);
            viz22_read_data(s.f, type_of<T>(), out.data(), int64_t(out.size()), 0, nullptr, nullptr);
        }
        benchmark::ClobberMemory();
    }
    // Some double forms drop the lowest bits.
    for (size_t i = 0; i < values.size(); ++i)
        if (!(std::fabs(double(out[i]) - double(values[i])) <= 1e-12 * std::fabs(double(values[i])) + 1e-30)) {
            state.SkipWithError("values read back differ");
            break;
        }
    state.counters["size_ratio"] = double(n) / double(values.size() * sizeof(T));
}

void BM_Viz22ArrayEncodeInts(benchmark::State &s) { array_encode(s, ints(), false); }
void BM_PackedArrayEncodeInts(benchmark::State &s) { array_encode(s, ints(), true); }
void BM_Viz22ArrayDecodeInts(benchmark::State &s) { array_decode(s, ints(), false); }
void BM_PackedArrayDecodeInts(benchmark::State &s) { array_decode(s, ints(), true); }
void BM_Viz22ArrayEncodeDoubles(benchmark::State &s) { array_encode(s, doubles(), false); }
void BM_PackedArrayEncodeDoubles(benchmark::State &s) { array_encode(s, doubles(), true); }
void BM_Viz22ArrayDecodeDoubles(benchmark::State &s) { array_decode(s, doubles(), false); }
void BM_PackedArrayDecodeDoubles(benchmark::State &s) { array_decode(s, doubles(), true); }

// ---- single items over one buffer ----

template <typename T> void packed_encode(benchmark::State &state, const std::vector<T> &values)
{
    std::vector<char> buf(values.size() * sizeof(T));
    for (auto _ : state) {
        char *p = buf.data();
        for (const T &v : values) {
            std::memcpy(p, &v, sizeof v);
            p += sizeof v;
            benchmark::DoNotOptimize(p);
        }
        benchmark::ClobberMemory();
    }
}

template <typename T> void packed_decode(benchmark::State &state, const std::vector<T> &values)
{
    std::vector<char> buf(values.size() * sizeof(T));
    std::memcpy(buf.data(), values.data(), buf.size());
    std::vector<T> out(values.size());
    for (auto _ : state) {
        const char *p = buf.data();
        for (T &v : out) {
            benchmark::DoNotOptimize(p);
            std::memcpy(&v, p, sizeof v);
            p += sizeof v;
        }
        benchmark::ClobberMemory();
    }
}

void write_int(char **p, const int32_t *v) { viz22_write_signed_int(p, *v); }
void read_int(char **p, const char *end, int32_t *v) { *v = viz22_read_signed_int(p, end); }

template <typename T, void (*Write)(char **, const T *)>
size_t encode_all(const std::vector<T> &values, std::vector<char> &buf)
{
    char *p = buf.data();
    for (const T &v : values)
        Write(&p, &v);
    return size_t(p - buf.data());
}

template <typename T, void (*Write)(char **, const T *)>
void viz22_encode(benchmark::State &state, const std::vector<T> &values)
{
    std::vector<char> buf(values.size() * 9 + VIZ22_VALUE_MAX);
    size_t n = 0;
    for (auto _ : state) {
        n = encode_all<T, Write>(values, buf);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.counters["size_ratio"] = double(n) / double(values.size() * sizeof(T));
}

template <typename T, void (*Write)(char **, const T *), void (*Read)(char **, const char *, T *)>
void viz22_decode(benchmark::State &state, const std::vector<T> &values)
{
    std::vector<char> buf(values.size() * 9 + VIZ22_VALUE_MAX);
    const size_t n = encode_all<T, Write>(values, buf);
    std::vector<T> out(values.size());
    for (auto _ : state) {
        char *p = buf.data();
        const char *end = buf.data() + n;
        for (T &v : out)
            Read(&p, end, &v);
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
    state.counters["size_ratio"] = double(n) / double(values.size() * sizeof(T));
}

void BM_Viz22ItemEncodeInts(benchmark::State &s) { viz22_encode<int32_t, write_int>(s, ints()); }
void BM_PackedItemEncodeInts(benchmark::State &s) { packed_encode(s, ints()); }
void BM_Viz22ItemDecodeInts(benchmark::State &s) { viz22_decode<int32_t, write_int, read_int>(s, ints()); }
void BM_PackedItemDecodeInts(benchmark::State &s) { packed_decode(s, ints()); }
void BM_Viz22ItemEncodeDoubles(benchmark::State &s) { viz22_encode<double, viz22_write_double>(s, doubles()); }
void BM_PackedItemEncodeDoubles(benchmark::State &s) { packed_encode(s, doubles()); }
void BM_Viz22ItemDecodeDoubles(benchmark::State &s)
{
    viz22_decode<double, viz22_write_double, viz22_read_double>(s, doubles());
}
void BM_PackedItemDecodeDoubles(benchmark::State &s) { packed_decode(s, doubles()); }

struct Setup {
    Setup() { viz22_build_tables(); }
} setup;

BENCHMARK(BM_Viz22ArrayEncodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedArrayEncodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22ArrayDecodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedArrayDecodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22ArrayEncodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedArrayEncodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22ArrayDecodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedArrayDecodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22ItemEncodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedItemEncodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22ItemDecodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedItemDecodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22ItemEncodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedItemEncodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22ItemDecodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedItemDecodeDoubles)->Unit(benchmark::kMillisecond);

} // namespace
