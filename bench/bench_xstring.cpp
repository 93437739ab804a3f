// The object library's string on the XML reader's and writer's roads: a
// string made from UTF-16 whose narrow form is then taken, and the reverse,
// against ICU's u_strToUTF8 / u_strFromUTF8 into std::string / std::u16string.
// Copy and destruction of a string beside a std::string copy.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmortlcore.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/platcodeset.h"

namespace {

// Times conversion between UTF-16 and UTF-8 and plain string copies, pairing each xstring
// benchmark with an ICU or std::string one. makeValues generates the UTF-16 texts, wideValues
// keeps them, and narrowValues derives the UTF-8 texts from those, so both directions work on the
// same characters. The benchmark argument picks the mix: 0 for ASCII, 1 for ASCII with ideographs.
// Inputs are fetched before the timed loop, which keeps their generation out of the results. The
// xstring benchmarks call setUp first to fix the process code set; the ICU functions convert to
// and from UTF-8 whatever it is.
constexpr int kValues = 1000000;

/* 8-64 characters each: ASCII words, or ASCII mixed with CJK ideographs. */
std::vector<std::u16string> makeValues(bool cjk)
{
    // Fixed seeds and plain remainders of mt19937, whose sequence the C++ standard fixes, give the
    // same texts on every run.
    std::mt19937 rng(cjk ? 7 : 5);
    std::vector<std::u16string> out;
    out.reserve(kValues);
    for (int i = 0; i < kValues; i++) {
        size_t n = 8 + rng() % 57;
        std::u16string s;
        for (size_t k = 0; k < n; k++) {
            unsigned r = rng() % 100;
            // In the mixed set about 40 in 100 characters fall in U+4E00 to U+9DFF, below the
            // surrogates, so each is one UTF-16 unit and three UTF-8 bytes. No branch yields a
            // zero, so passing c_str() later carries the whole text.
            if (cjk && r < 40)
                s += (char16_t)(0x4E00 + rng() % 0x5000);
            else
                s += (char16_t)(r % 8 == 0 ? u' ' : u'a' + rng() % 26);
        }
        out.push_back(std::move(s));
    }
    return out;
}

const std::vector<std::u16string> &wideValues(int64_t cjk)
{
    // The first call builds both sets, whichever is asked for; they live until the process ends,
    // so the references handed out stay valid.
    static const std::vector<std::u16string> ascii = makeValues(false), han = makeValues(true);
    return cjk ? han : ascii;
}

std::string toUtf8(const std::u16string &w)
{
    // Three bytes per UTF-16 unit is the worst case, as a surrogate pair spends two units on four
    // bytes. 64 units reserve 193 bytes, one of them for the terminator; resize then cuts the
    // string to the n bytes written.
    std::string s(w.size() * 3 + 1, '\0');
    int32_t n = 0;
    UErrorCode st = U_ZERO_ERROR;
    u_strToUTF8(s.data(), (int32_t)s.size(), &n, w.data(), (int32_t)w.size(), &st);
    s.resize((size_t)n);
    return s;
}

const std::vector<std::string> &narrowValues(int64_t cjk)
{
    static const std::vector<std::string> values[2] = {[] {
                                                           std::vector<std::string> v;
                                                           for (const auto &w : wideValues(0))
                                                               v.push_back(toUtf8(w));
                                                           return v;
                                                       }(),
                                                       [] {
                                                           std::vector<std::string> v;
                                                           for (const auto &w : wideValues(1))
                                                               v.push_back(toUtf8(w));
                                                           return v;
                                                       }()};
    return values[cjk ? 1 : 0];
}

/* The process code set is UTF-8 for every benchmark, as the design fixes. */
void setUp()
{
    static bool done = [] {
        platCodeSetSelect("C.UTF-8");
        return qmoRtlCoreSetup() == E_OK;
    }();
    (void)done;
}

void BM_WideToNarrow_Xstring(benchmark::State &state)
{
    setUp();
    const auto &values = wideValues(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto &w : values) {
            // A new string per value puts construction, conversion and destruction inside the
            // timing.
            xstring s(w.c_str());
            const char *narrow = s;
            benchmark::DoNotOptimize(narrow);
            // Counts input bytes over all iterations, so the sum is reported without multiplying.
            // The opposite direction counts UTF-8 bytes: ten ASCII letters are 20 bytes here and
            // 10 there, so rates compare within a direction, not across.
            bytes += w.size() * 2;
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}

void BM_WideToNarrow_Icu(benchmark::State &state)
{
    const auto &values = wideValues(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto &w : values) {
            std::string s(w.size() * 3 + 1, '\0');
            int32_t n = 0;
            UErrorCode st = U_ZERO_ERROR;
            u_strToUTF8(s.data(), (int32_t)s.size(), &n, w.data(), (int32_t)w.size(), &st);
            s.resize((size_t)n);
            benchmark::DoNotOptimize(s.data());
            bytes += w.size() * 2;
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}

void BM_NarrowToWide_Xstring(benchmark::State &state)
{
    setUp();
    const auto &values = narrowValues(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto &n : values) {
            xstring s(n.c_str());
            const char16_t *wide = s;
            benchmark::DoNotOptimize(wide);
            bytes += n.size();
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}

void BM_NarrowToWide_Icu(benchmark::State &state)
{
    const auto &values = narrowValues(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        for (const auto &n : values) {
            // UTF-8 never decodes to more UTF-16 units than it has bytes: a three-byte ideograph
            // needs one unit, a four-byte sequence two.
            std::u16string w(n.size() + 1, u'\0');
            int32_t len = 0;
            UErrorCode st = U_ZERO_ERROR;
            u_strFromUTF8(w.data(), (int32_t)w.size(), &len, n.data(), (int32_t)n.size(), &st);
            w.resize((size_t)len);
            benchmark::DoNotOptimize(w.data());
            bytes += n.size();
        }
    }
    state.SetBytesProcessed((int64_t)bytes);
}

void BM_Copy_Xstring(benchmark::State &state)
{
    setUp();
    xstring s(u"a typical attribute value of some length");
    for (auto _ : state) {
        xstring copy(s);
        // Passing the address keeps the copy alive without asking for its text, which could add a
        // conversion to the timing.
        benchmark::DoNotOptimize(&copy);
    }
}

void BM_Copy_StdString(benchmark::State &state)
{
    // At 40 characters the text exceeds the inline buffer of the common std::string
    // implementations, so each copy allocates.
    std::string s("a typical attribute value of some length");
    for (auto _ : state) {
        std::string copy(s);
        benchmark::DoNotOptimize(copy.data());
    }
}

} // namespace

BENCHMARK(BM_WideToNarrow_Xstring)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideToNarrow_Icu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NarrowToWide_Xstring)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NarrowToWide_Icu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy_Xstring);
BENCHMARK(BM_Copy_StdString);
