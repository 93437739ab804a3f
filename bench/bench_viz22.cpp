// Values through the compact binary form's single-item writers and readers,
// one after another over one big buffer, against packing the same values
// little-endian with memcpy and back. The counter size_ratio is the encoded
// size over the packed size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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

void BM_Viz22EncodeInts(benchmark::State &s) { viz22_encode<int32_t, write_int>(s, ints()); }
void BM_PackedEncodeInts(benchmark::State &s) { packed_encode(s, ints()); }
void BM_Viz22DecodeInts(benchmark::State &s) { viz22_decode<int32_t, write_int, read_int>(s, ints()); }
void BM_PackedDecodeInts(benchmark::State &s) { packed_decode(s, ints()); }
void BM_Viz22EncodeDoubles(benchmark::State &s) { viz22_encode<double, viz22_write_double>(s, doubles()); }
void BM_PackedEncodeDoubles(benchmark::State &s) { packed_encode(s, doubles()); }
void BM_Viz22DecodeDoubles(benchmark::State &s)
{
    viz22_decode<double, viz22_write_double, viz22_read_double>(s, doubles());
}
void BM_PackedDecodeDoubles(benchmark::State &s) { packed_decode(s, doubles()); }

struct Setup {
    Setup() { viz22_build_tables(); }
} setup;

BENCHMARK(BM_Viz22EncodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedEncodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22DecodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedDecodeInts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22EncodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedEncodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Viz22DecodeDoubles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackedDecodeDoubles)->Unit(benchmark::kMillisecond);

} // namespace
