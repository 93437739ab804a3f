// The toolkit's printf against glibc's on the conversions the system uses
// most: integers and strings for messages and logs, "%.17g" for every real
// number the XML writer emits.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"

namespace {

// Runs the toolkit's formatter and glibc's through the same loops, then does the same for the two
// scanners. The case templates take the formatter as a template argument, so both sides of a pair
// get identical formats, buffers and values. Numbers come from two tables of 1,024 entries, each
// built once on first use from a fixed seed, which keeps the input equal between the sides and
// from run to run.
const std::vector<int> &ints()
{
    static std::vector<int> v = [] {
        std::mt19937 rng(1);
        std::vector<int> out(1024);
        // The shift of 0 to 30 bits spreads the lengths: a shift of 0 keeps up to ten digits,
        // while 30 leaves only -2 to 1. The cast to int makes about half of them negative.
        for (int &x : out)
            x = (int)rng() >> (rng() % 31);
        return out;
    }();
    return v;
}

const std::vector<double> &doubles()
{
    static std::vector<double> v = [] {
        std::mt19937_64 rng(2);
        std::uniform_real_distribution<double> mant(-1.0, 1.0);
        std::vector<double> out(1024);
        // The power of ten runs from -20 to 19, so "%.17g" meets both plain and exponent notation.
        for (double &x : out)
            x = mant(rng) * std::pow(10.0, (int)(rng() % 40) - 20);
        return out;
    }();
    return v;
}

// Includes an empty string and one with letters outside ASCII, which "%s" copies byte by byte.
const char *const kWords[] = {"vertex", "edge_loop", "", "a rather longer feature name for the log", "Grüße"};

template <int (*F)(char *, size_t, const char *, ...)> void intCase(benchmark::State &state)
{
    qmoRtlCoreSetup();
    char buf[64];
    size_t i = 0;
    const auto &v = ints();
    for (auto _ : state) {
        // The mask wraps the index at 1,024, which works because the table's length is a power of
        // two.
        benchmark::DoNotOptimize(F(buf, sizeof buf, "%d", v[i++ & 1023]));
        // Makes the compiler treat buf as read, so the stored text can't be dropped as unused.
        benchmark::ClobberMemory();
    }
}

template <int (*F)(char *, size_t, const char *, ...)> void stringCase(benchmark::State &state)
{
    char buf[128];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(buf, sizeof buf, "%s", kWords[i++ % 5]));
        benchmark::ClobberMemory();
    }
}

template <int (*F)(char *, size_t, const char *, ...)> void realCase(benchmark::State &state)
{
    char buf[64];
    size_t i = 0;
    const auto &v = doubles();
    for (auto _ : state) {
        benchmark::DoNotOptimize(F(buf, sizeof buf, "%.17g", v[i++ & 1023]));
        benchmark::ClobberMemory();
    }
}

template <int (*F)(char *, size_t, const char *, ...)> void mixedCase(benchmark::State &state)
{
    char buf[256];
    size_t i = 0;
    const auto &iv = ints();
    const auto &dv = doubles();
    for (auto _ : state) {
        // Taken once, so the word and both numbers of a line share one index. In "%#06x" the width
        // counts the prefix: 1 prints as 0x0001, while 0 gets no prefix and prints as 000000.
        size_t k = i++ & 1023;
        benchmark::DoNotOptimize(F(buf, sizeof buf, "<%s id=\"%d\" x=\"%.6f\" flags=\"%#06x\"/>\n", kWords[k % 5],
                                   iv[k], dv[k], (unsigned)iv[k] & 0xffff));
        benchmark::ClobberMemory();
    }
}

// Gives glibc's formatter the exact signature the templates expect. Its times therefore include
// this forwarding step.
int glibcSnprintf(char *b, size_t n, const char *f, ...)
{
    va_list ap;
    va_start(ap, f);
    int r = vsnprintf(b, n, f, ap);
    va_end(ap);
    return r;
}

} // namespace

BENCHMARK(intCase<qmo_snprintf>)->Name("qmo_snprintf/%d");
BENCHMARK(intCase<glibcSnprintf>)->Name("snprintf/%d");
BENCHMARK(stringCase<qmo_snprintf>)->Name("qmo_snprintf/%s");
BENCHMARK(stringCase<glibcSnprintf>)->Name("snprintf/%s");
BENCHMARK(realCase<qmo_snprintf>)->Name("qmo_snprintf/%.17g");
BENCHMARK(realCase<glibcSnprintf>)->Name("snprintf/%.17g");
BENCHMARK(mixedCase<qmo_snprintf>)->Name("qmo_snprintf/mixed");
BENCHMARK(mixedCase<glibcSnprintf>)->Name("snprintf/mixed");

static void BM_qmoSscanfFields(benchmark::State &state)
{
    // The input fills all three fields: 1234, -62.5 and "token". The width 31 in "%31s" leaves one
    // place in s for the terminator.
    int a;
    double d;
    char s[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(qmo_sscanf("  1234 -0.0625e3 token", "%d %lf %31s", &a, &d, s));
}
BENCHMARK(BM_qmoSscanfFields);

static void BM_SscanfFields(benchmark::State &state)
{
    int a;
    double d;
    char s[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(sscanf("  1234 -0.0625e3 token", "%d %lf %31s", &a, &d, s));
}
BENCHMARK(BM_SscanfFields);
