// The kernel's UTF-8 <-> UTF-16 text conversions against ICU's u_strFromUTF8
// and u_strToUTF8 on about 64 KB of ASCII-heavy and of CJK-heavy text.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "basictk/i18n/qmoutf.h"

namespace {

/* Mostly ASCII words with an accented letter now and then, or mostly CJK
** ideographs with ASCII punctuation and digits: the two shapes model text. */
std::string makeText(bool cjk)
{
    // Fixed seeds, one per shape, make the text the same on every run.
    std::mt19937 rng(cjk ? 2 : 1);
    std::string s;
    // Characters are added whole, so the text may run up to two bytes over 64 KB but never ends
    // inside a sequence.
    while (s.size() < 64 * 1024) {
        unsigned r = rng() % 100;
        if (cjk ? r < 85 : r < 3) {
            // Gives U+4E00 to U+9DFF, three bytes each and clear of the surrogates, or U+00E0 to
            // U+00FE, two bytes each.
            char32_t c = cjk ? 0x4E00 + rng() % 0x5000 : 0xE0 + rng() % 0x1F;
            if (c < 0x800) {
                // U+00E9 becomes C3 A9 here; in the branch below, U+4E2D becomes E4 B8 AD.
                s += (char)(0xC0 | (c >> 6));
                s += (char)(0x80 | (c & 0x3F));
            } else {
                s += (char)(0xE0 | (c >> 12));
                s += (char)(0x80 | ((c >> 6) & 0x3F));
                s += (char)(0x80 | (c & 0x3F));
            }
        } else {
            s += (char)(r % 10 == 0 ? ' ' : 'a' + rng() % 26);
        }
    }
    return s;
}

// The first call builds both texts, whichever is asked for. The benchmarks call it before their
// loops, so this is not timed.
const std::string &text(int64_t cjk)
{
    static const std::string ascii = makeText(false), han = makeText(true);
    return cjk ? han : ascii;
}

std::u16string toU16(const std::string &s)
{
    // UTF-16 never needs more units than UTF-8 needs bytes, so the byte count is room enough, with
    // one more for a terminator. The string is then cut to the length the conversion reports.
    std::u16string w(s.size() + 1, u'\0');
    int n = 0;
    qmoStrUtf8ToUtf16(w.data(), (int)w.size(), &n, s.c_str(), (int)s.size());
    w.resize((size_t)n);
    return w;
}

void BM_Utf8ToUtf16_Qmo(benchmark::State &state)
{
    const std::string &s = text(state.range(0));
    std::vector<char16_t> out(s.size() + 1);
    for (auto _ : state) {
        int n = 0;
        QmoErrorT rc = qmoStrUtf8ToUtf16(out.data(), (int)out.size(), &n, s.c_str(), (int)s.size());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size());
}

void BM_Utf8ToUtf16_Icu(benchmark::State &state)
{
    const std::string &s = text(state.range(0));
    std::vector<UChar> out(s.size() + 1);
    for (auto _ : state) {
        // Must be reset on each pass: ICU functions return at once when the code they are handed
        // already holds a failure.
        UErrorCode ec = U_ZERO_ERROR;
        int32_t n = 0;
        u_strFromUTF8(out.data(), (int32_t)out.size(), &n, s.c_str(), (int32_t)s.size(), &ec);
        benchmark::DoNotOptimize(ec);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size());
}

void BM_Utf16ToUtf8_Qmo(benchmark::State &state)
{
    const std::string &s = text(state.range(0));
    std::u16string w = toU16(s);
    // w was made from s, so converting it back needs s.size() bytes, plus one for a terminator.
    std::vector<char> out(s.size() + 1);
    for (auto _ : state) {
        int n = 0;
        QmoErrorT rc = qmoStrUtf16ToUtf8(out.data(), (int)out.size(), &n, w.c_str(), (int)w.size());
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(n);
    }
    // Counts the UTF-8 side in this direction too, so the rates of all four benchmarks share one
    // unit: an ideograph counts as 3 bytes, not as the 2 of its UTF-16 form.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size());
}

void BM_Utf16ToUtf8_Icu(benchmark::State &state)
{
    const std::string &s = text(state.range(0));
    std::u16string w = toU16(s);
    std::vector<char> out(s.size() + 1);
    for (auto _ : state) {
        UErrorCode ec = U_ZERO_ERROR;
        int32_t n = 0;
        // The cast is for ICU builds where UChar is a 16-bit type other than char16_t.
        u_strToUTF8(out.data(), (int32_t)out.size(), &n, (const UChar *)w.c_str(), (int32_t)w.size(), &ec);
        benchmark::DoNotOptimize(ec);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)s.size());
}

} // namespace

// Argument: 0 ASCII-heavy, 1 CJK-heavy.
BENCHMARK(BM_Utf8ToUtf16_Qmo)->Arg(0)->Arg(1);
BENCHMARK(BM_Utf8ToUtf16_Icu)->Arg(0)->Arg(1);
BENCHMARK(BM_Utf16ToUtf8_Qmo)->Arg(0)->Arg(1);
BENCHMARK(BM_Utf16ToUtf8_Icu)->Arg(0)->Arg(1);
