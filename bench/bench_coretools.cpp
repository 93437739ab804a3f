// The core's narrow/wide path conversions against ICU's u_strFromUTF8 and
// u_strToUTF8 on terminated paths of 16, 64 and 260 characters, ASCII or
// not; the core's wide-string primitives against std::char_traits; the
// core's sprintf into its result ring against glibc's snprintf into a stack
// buffer; the silent reporters against an empty out-of-line call.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstring>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"

namespace {

typedef std::char_traits<char16_t> Traits;

/* A path of n characters: directory names of ASCII letters, or of accented
** Latin letters and ideographs. */
std::u16string makePath(int n, bool ascii)
{
    static const char16_t other[] = u"\u00e9\u00fc\u65e5\u672c\u00c5x\u4e2d";
    std::u16string s;
    for (int i = 0; (int)s.size() < n; i++) {
        if (i % 9 == 0)
            s += u'/';
        else
            s += ascii ? (char16_t)(u'a' + i % 26) : other[i % 7];
    }
    return s;
}

std::string toUtf8(const std::u16string &w)
{
    std::string s(4 * w.size() + 1, '\0');
    vyr_wstr_to_str(s.data(), w.c_str());
    s.resize(strlen(s.c_str()));
    return s;
}

void BM_StrToWstr_Vyr(benchmark::State &state)
{
    std::string s = toUtf8(makePath((int)state.range(0), state.range(1)));
    std::vector<wchar16> out(s.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(vyr_str_to_wstr(out.data(), s.c_str()));
}

void BM_StrToWstr_Icu(benchmark::State &state)
{
    std::string s = toUtf8(makePath((int)state.range(0), state.range(1)));
    std::vector<UChar> out(s.size() + 1);
    for (auto _ : state) {
        UErrorCode ec = U_ZERO_ERROR;
        int32_t n;
        u_strFromUTF8(out.data(), (int32_t)out.size(), &n, s.c_str(), -1, &ec);
        benchmark::DoNotOptimize(ec);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_WstrToStr_Vyr(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), state.range(1));
    std::vector<char> out(4 * w.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(vyr_wstr_to_str(out.data(), w.c_str()));
}

void BM_WstrToStr_Icu(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), state.range(1));
    std::vector<char> out(4 * w.size() + 1);
    for (auto _ : state) {
        UErrorCode ec = U_ZERO_ERROR;
        int32_t n;
        u_strToUTF8(out.data(), (int32_t)out.size(), &n, w.c_str(), -1, &ec);
        benchmark::DoNotOptimize(ec);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Wstrlen_Vyr(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(vyr_wstrlen(w.c_str()));
    }
}

void BM_Wstrlen_Traits(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(Traits::length(w.c_str()));
    }
}

void BM_Wstrcmp_Vyr(benchmark::State &state)
{
    std::u16string a = makePath((int)state.range(0), true), b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(vyr_wstrcmp(a.c_str(), b.c_str()));
    }
}

void BM_Wstrcmp_Traits(benchmark::State &state)
{
    std::u16string a = makePath((int)state.range(0), true), b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(Traits::compare(a.c_str(), b.c_str(), Traits::length(a.c_str()) + 1));
    }
}

void BM_Wstrcpy_Vyr(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    std::vector<char16_t> out(w.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(vyr_wstrcpy(out.data(), w.c_str()));
    }
}

void BM_Wstrcpy_Traits(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    std::vector<char16_t> out(w.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(Traits::copy(out.data(), w.c_str(), Traits::length(w.c_str()) + 1));
    }
}

void pathArgs(benchmark::internal::Benchmark *b)
{
    for (int ascii : {1, 0})
        for (int n : {16, 64, 260})
            b->Args({n, ascii});
}

} // namespace

/* The three formats: a path, an integer, a round-tripping real. */
void BM_Sprintf_Vyr(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        i++;
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(vyr_sprintf(nullptr, "%s/%s.%d", "models/part", "bracket", i)); break;
        case 1: benchmark::DoNotOptimize(vyr_sprintf(nullptr, "%d", i * 7919)); break;
        default: benchmark::DoNotOptimize(vyr_sprintf(nullptr, "%.17g", i * 0.1)); break;
        }
    }
}

void BM_Sprintf_Glibc(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        char buf[300];
        i++;
        switch (state.range(0)) {
        case 0: snprintf(buf, sizeof buf, "%s/%s.%d", "models/part", "bracket", i); break;
        case 1: snprintf(buf, sizeof buf, "%d", i * 7919); break;
        default: snprintf(buf, sizeof buf, "%.17g", i * 0.1); break;
        }
        benchmark::DoNotOptimize(buf);
    }
}

__attribute__((noinline)) int emptyReport(const char *name, const char *format, ...)
{
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(format);
    return 0;
}

void BM_SilentReport_ErrCrash(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dbg_err_crash("bench", "value %d", 1));
}

void BM_SilentReport_Info(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dbg_info("bench", "value %d", 1));
}

void BM_SilentReport_EmptyCall(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(emptyReport("bench", "value %d", 1));
}

BENCHMARK(BM_Sprintf_Vyr)->DenseRange(0, 2);
BENCHMARK(BM_Sprintf_Glibc)->DenseRange(0, 2);
BENCHMARK(BM_SilentReport_ErrCrash);
BENCHMARK(BM_SilentReport_Info);
BENCHMARK(BM_SilentReport_EmptyCall);
BENCHMARK(BM_StrToWstr_Vyr)->Apply(pathArgs);
BENCHMARK(BM_StrToWstr_Icu)->Apply(pathArgs);
BENCHMARK(BM_WstrToStr_Vyr)->Apply(pathArgs);
BENCHMARK(BM_WstrToStr_Icu)->Apply(pathArgs);
BENCHMARK(BM_Wstrlen_Vyr)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrlen_Traits)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcmp_Vyr)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcmp_Traits)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcpy_Vyr)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcpy_Traits)->Arg(16)->Arg(64)->Arg(260);
