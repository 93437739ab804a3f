/*
** Digit generator against glibc's printf, which rounds correctly (ties to
** even on the exact binary value), over random bit patterns, near and exact
** ties, powers of ten and the extremes; plus the deliberate differences, the
** carry and decimal-point rules, and the shared tables.
**
** Every conversion runs in a heap buffer of exactly the size the buffer
** contract asks for, so the address sanitizer reports any write beyond it.
*/
#include "basictk/rtlcore/srcwrappers/qmodtoa.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string format(const char *fmt, int prec, double x)
{
    int n = snprintf(nullptr, 0, fmt, prec, x);
    std::string s(n + 1, '\0');
    snprintf(s.data(), s.size(), fmt, prec, x);
    s.resize(n);
    return s;
}

/* glibc's n significant digits of |x| and its decimal point (exponent + 1). */
std::string glibcSig(double x, int n, int *point)
{
    std::string s = format("%.*e", n - 1, std::fabs(x));
    size_t e = s.find('e');
    *point = atoi(s.c_str() + e + 1) + 1;
    s.resize(e);
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return s;
}

/* glibc's |x| with n decimals, the point removed. */
std::string glibcFixed(double x, int n)
{
    std::string s = format("%.*f", n, std::fabs(x));
    s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    return s;
}

/* floor(log10 |x|), 0 for zero: sizes the buffer of a mode 'f' call. */
int decimalExponent(double x)
{
    if (x == 0)
        return 0;
    std::string s = format("%.*e", 40, x);
    return atoi(s.c_str() + s.find('e') + 1);
}

struct Conv {
    std::string digits;
    int point = 0, negative = -1, count = 0;
    bool carried = false; /* result is the buffer's first unit */
};

Conv ecvt(double x, int n)
{
    std::unique_ptr<char[]> buf(new char[std::clamp(n, 0, QMO_DTOA_MAX_COUNT) + 3]);
    Conv c;
    char *r = qmo_ecvt(buf.get(), x, n, &c.point, &c.negative);
    c.digits = r;
    c.carried = r == buf.get();
    return c;
}

Conv fcvt(double x, int n)
{
    std::unique_ptr<char[]> buf(new char[std::max(decimalExponent(x) + n + 1, 0) + 3]);
    Conv c;
    c.count = n;
    char *r = qmoFcvtDigits(buf.get(), x, &c.count, &c.point, &c.negative);
    c.digits = r;
    c.carried = r == buf.get();
    return c;
}

/* The fcvt result written out as glibc's "%.*f" digits. */
std::string asFixed(const Conv &c)
{
    if (c.point > 0)
        return c.digits;
    return "0" + std::string(-c.point, '0') + c.digits;
}

void expectSigMatchesGlibc(double x, int n)
{
    int point;
    std::string want = glibcSig(x, n, &point);
    Conv c = ecvt(x, n);
    EXPECT_EQ(c.digits, want) << std::hexfloat << x << " with " << n << " digits";
    EXPECT_EQ(c.point, point) << std::hexfloat << x << " with " << n << " digits";
    EXPECT_EQ(c.negative, std::signbit(x) ? 1 : 0);
}

void expectFixedMatchesGlibc(double x, int n)
{
    Conv c = fcvt(x, n);
    EXPECT_EQ(asFixed(c), glibcFixed(x, n)) << std::hexfloat << x << " with " << n << " decimals";
    EXPECT_EQ(c.count, (int)c.digits.size()) << std::hexfloat << x << " with " << n << " decimals";
    EXPECT_EQ(c.negative, std::signbit(x) ? 1 : 0);
}

/* glibc agrees everywhere except on the deliberate differences. */
bool fixedComparable(double x, int n) { return std::fabs(x) < 1e15 && !(std::fabs(x) == 0.5 && n == 0); }

double fromBits(uint64_t bits)
{
    double x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

/* A random double whose biased exponent lies in [lo, hi]. */
double randomDouble(std::mt19937_64 &rng, int lo, int hi)
{
    uint64_t bits = rng() & 0x800FFFFFFFFFFFFFull;
    uint64_t e = lo + rng() % (hi - lo + 1);
    return fromBits(bits | e << 52);
}

TEST(DtoaDigits, SignificantDigitsMatchGlibcOnRandomBits)
{
    std::mt19937_64 rng(1);
    for (int i = 0; i < 1500; i++) {
        double x = randomDouble(rng, 1, 2046);
        for (int n = 1; n <= 40; n++)
            expectSigMatchesGlibc(x, n);
    }
    for (int i = 0; i < 300; i++) {
        double x = randomDouble(rng, 0, 0); /* subnormal */
        if (x == 0)
            continue;
        for (int n = 1; n <= 40; n++)
            expectSigMatchesGlibc(x, n);
    }
}

TEST(DtoaDigits, FixedDigitsMatchGlibcOnRandomBitsBelow1e15)
{
    std::mt19937_64 rng(2);
    for (int i = 0; i < 2000; i++) {
        double x = randomDouble(rng, 1023 - 110, 1023 + 49); /* about 1e-33 to 1e15 */
        for (int n = 0; n <= 30; n++)
            if (fixedComparable(x, n))
                expectFixedMatchesGlibc(x, n);
    }
    for (double x : {DBL_TRUE_MIN, 3 * DBL_TRUE_MIN, DBL_MIN, std::nextafter(DBL_MIN, 0.0), 1e-300})
        for (int n = 0; n <= 30; n++)
            expectFixedMatchesGlibc(x, n);
}

/* Decimal strings ending in 5 (or 5 then a far 1) parse to doubles within
** half an ulp of a tie at that many digits: the fast path's error margin has
** to send the close ones to the exact path. */
TEST(DtoaDigits, NearDecimalTiesMatchGlibc)
{
    /* first digit 9 and an inexact 10^-k, just off the tie */
    expectSigMatchesGlibc(9.73173315e21, 8);
    expectSigMatchesGlibc(9.978775011405e-165, 12);

    std::mt19937_64 rng(3);
    for (int i = 0; i < 4000; i++) {
        int nd = 1 + rng() % 17;
        std::string mant = std::to_string(1 + rng() % 9);
        for (int j = 1; j < nd; j++)
            mant += (char)('0' + rng() % 10);
        int exp = (int)(rng() % 640) - 320;
        std::string text =
            mant.substr(0, 1) + "." + mant.substr(1) + "5" + ((rng() & 1) ? "0000001" : "") + "e" + std::to_string(exp);
        double x = strtod(text.c_str(), nullptr);
        if (x == 0 || std::isinf(x))
            continue;
        for (int n = nd - 1; n <= nd + 1; n++)
            if (n >= 1)
                expectSigMatchesGlibc(x, n);
        int decimals = nd - 1 - exp;
        for (int n = decimals - 1; n <= decimals + 1; n++)
            if (n >= 0 && n <= 40 && fixedComparable(x, n))
                expectFixedMatchesGlibc(x, n);
    }
}

/* Values m / 2^j with odd m have exactly j decimals, the last a 5: at j - 1
** decimals they are exact ties and must go to the even neighbour. */
TEST(DtoaDigits, ExactBinaryTiesRoundToEven)
{
    struct Tie {
        double x;
        int decimals;
    };
    const Tie fixedTies[] = {
        {0.125, 2},
        {0.375, 2},
        {2.5, 0},
        {1.5, 0},
        {3.5, 0},
        {123456789.125, 2},
        /* first digit 9 with an inexact 10^-k: the fast path's error is largest */
        {997668.5, 0},
        {990998.25, 1},
        {983331.75, 1},
    };
    for (const Tie &t : fixedTies) {
        expectFixedMatchesGlibc(t.x, t.decimals);
        expectFixedMatchesGlibc(-t.x, t.decimals);
    }
    expectSigMatchesGlibc(9319840500000000.0, 7);

    std::mt19937_64 rng(4);
    for (int i = 0; i < 3000; i++) {
        int j = 1 + rng() % 30;
        int mbits = 1 + rng() % 50;
        uint64_t m = (rng() & ((1ull << mbits) - 1)) | 1;
        double x = std::ldexp((double)m, -j);
        if (fixedComparable(x, j - 1))
            expectFixedMatchesGlibc(x, j - 1);
        int point;
        std::string all = glibcSig(x, 60, &point); /* exact: at most 50 + 30 bits */
        size_t sig = all.find_last_not_of('0') + 1;
        if (sig >= 2)
            expectSigMatchesGlibc(x, (int)sig - 1);
    }
}

/* 10^k and 5 * 10^k and their neighbours: the first-digit estimate is off
** by one on one side, and 5 * 10^k decides rounding to no digit at all. */
TEST(DtoaDigits, PowersOfTenAndHalfUnitsWithNeighboursMatchGlibc)
{
    for (int k = -323; k <= 308; k++) {
        for (const char *fmt : {"1e%d", "5e%d"}) {
            char text[16];
            snprintf(text, sizeof text, fmt, k);
            double p = strtod(text, nullptr);
            if (p == 0 || std::isinf(p))
                continue;
            for (double x : {std::nextafter(p, 0.0), p, std::nextafter(p, INFINITY)}) {
                for (int n : {1, 2, 14, 15, 17, 40})
                    expectSigMatchesGlibc(x, n);
                for (int n = std::max(0, -k - 2); n <= std::max(0, -k + 1) && n <= 330; n++)
                    if (fixedComparable(x, n))
                        expectFixedMatchesGlibc(x, n);
            }
        }
    }
}

TEST(DtoaDigits, FullExpansionsOfTheExtremesMatchGlibc)
{
    for (double x : {DBL_TRUE_MIN, DBL_MIN, DBL_MAX, 0.1, 1.0 / 3}) {
        expectSigMatchesGlibc(x, 800);
        if (x < 1e15)
            expectFixedMatchesGlibc(x, 1080);
    }
}

TEST(DtoaDigits, WorkedExamples)
{
    struct Fixed {
        double x;
        int decimals;
        const char *digits;
        int point;
    };
    const Fixed fixed[] = {
        {1.5, 0, "2", 1},
        {2.5, 0, "2", 1},
        {3.5, 0, "4", 1},
        {9.5, 0, "10", 2},
        {0.96, 1, "10", 1},
        {0.004, 2, "0", -1},
        {123456789.125, 2, "12345678912", 9},
    };
    for (const Fixed &f : fixed) {
        Conv c = fcvt(f.x, f.decimals);
        EXPECT_EQ(c.digits, f.digits) << f.x;
        EXPECT_EQ(c.point, f.point) << f.x;
    }
    Conv tenth = ecvt(0.1, 20);
    EXPECT_EQ(tenth.digits, "10000000000000000555");
    EXPECT_EQ(tenth.point, 0);
    Conv big = ecvt(1e300, 6);
    EXPECT_EQ(big.digits, "100000");
    EXPECT_EQ(big.point, 301);
}

/* Where the generator differs from the C library on purpose. Each row also
** checks that glibc really says something else. */
TEST(DtoaDigits, DeliberateDifferencesFromGlibc)
{
    struct Row {
        double x;
        int decimals;
        const char *digits;
        int point;
        const char *why;
    };
    const Row rows[] = {
        {0.5, 0, "1", 1, "an exact half rounds up when no digit is kept"},
        {-0.5, 0, "1", 1, "the same with a sign"},
        {1000000000000000.75, 2, "100000000000000000", 16, "10^15 and above: exact integer, zero decimals"},
        {1000000000000000.75, 0, "1000000000000000", 16, "10^15 and above: the integer is not rounded"},
        {2251799813685248.5, 1, "22517998136852480", 16, "2^51 + 0.5 keeps a zero decimal"},
    };
    for (const Row &r : rows) {
        Conv c = fcvt(r.x, r.decimals);
        EXPECT_EQ(c.digits, r.digits) << r.why;
        EXPECT_EQ(c.point, r.point) << r.why;
        EXPECT_EQ(c.count, (int)c.digits.size()) << r.why;
        EXPECT_NE(asFixed(c), glibcFixed(r.x, r.decimals)) << r.why;
    }
}

TEST(DtoaDigits, ZeroAndNegativeZero)
{
    for (double z : {0.0, -0.0}) {
        int neg = std::signbit(z) ? 1 : 0;
        for (int n : {1, 3, 17}) {
            Conv e = ecvt(z, n);
            EXPECT_EQ(e.digits, std::string(n, '0')) << "as many zeros as significant digits asked";
            EXPECT_EQ(e.point, 1);
            EXPECT_EQ(e.negative, neg);
        }
        for (int n : {0, 2, 30}) {
            Conv f = fcvt(z, n);
            EXPECT_EQ(f.digits, std::string(n + 1, '0'));
            EXPECT_EQ(f.point, 1);
            EXPECT_EQ(f.count, n + 1);
            EXPECT_EQ(f.negative, neg);
        }
    }
    EXPECT_EQ(ecvt(-1.25, 3).negative, 1);
    EXPECT_EQ(ecvt(0.0, 0).digits, "0");
}

/* A carry out of the first digit lands in the buffer's first byte. */
TEST(DtoaDigits, CarryMovesTheResultBackOneByte)
{
    struct Row {
        double x;
        int count;
        int mode;
        const char *digits;
        int k;
        bool carried;
    };
    const Row rows[] = {
        {9.99, 1, 'f', "100", 1, true}, /* fast path */
        {9.99, 2, 'e', "10", 1, true},  /* mode 'e' keeps count digits */
        {0.96, 1, 'f', "10", 0, true},
        {std::nextafter(1.0, 0.0), 15, 'e', "100000000000000", 0, true}, /* exact path */
        {999999999999999.9, 0, 'f', "1000000000000000", 15, true},
        {9.99, 3, 'e', "999", 0, false},
        {9.94, 1, 'f', "99", 0, false},
    };
    for (const Row &r : rows) {
        std::unique_ptr<char[]> buf(new char[32]);
        char *result;
        int neg;
        int k = qmoDtoaDigits(buf.get(), &result, r.x, r.count, &neg, r.mode);
        EXPECT_STREQ(result, r.digits) << r.x;
        EXPECT_EQ(k, r.k) << r.x;
        EXPECT_EQ(result, buf.get() + (r.carried ? 0 : 1)) << r.x;
    }
}

TEST(DtoaDigits, FcvtReportsDigitCountAndDecimalPoint)
{
    struct Row {
        double x;
        int decimals;
        const char *digits;
        int point, count;
    };
    const Row rows[] = {
        {0.004, 2, "0", -1, 1},  /* rounds to nothing: point 1 - count */
        {0.0004, 2, "0", -1, 1}, /* far below the last decimal */
        {1e-300, 5, "0", -4, 1},     {0.006, 2, "1", -1, 1}, {0.05, 1, "1", 0, 1}, /* the double is just above 0.05 */
        {123.456, 2, "12346", 3, 5}, {0.0, 3, "0000", 1, 4}, {7.0, 0, "7", 1, 1},
    };
    for (const Row &r : rows) {
        Conv c = fcvt(r.x, r.decimals);
        EXPECT_EQ(c.digits, r.digits) << r.x;
        EXPECT_EQ(c.point, r.point) << r.x;
        EXPECT_EQ(c.count, r.count) << r.x;
    }
}

TEST(DtoaDigits, WideTwinWritesTheSameDigits)
{
    std::mt19937_64 rng(5);
    for (int i = 0; i < 400; i++) {
        double x = i < 200 ? randomDouble(rng, 0, 2046) : randomDouble(rng, 1023 - 40, 1023 + 40);
        for (int mode : {'e', 'f'}) {
            for (int n : {0, 1, 6, 14, 17, 30}) {
                int size = mode == 'e' ? n + 3 : std::max(decimalExponent(x) + n + 1, 0) + 3;
                std::unique_ptr<char[]> nbuf(new char[size]);
                std::unique_ptr<char16_t[]> wbuf(new char16_t[size]);
                char *nres;
                char16_t *wres;
                int nneg, wneg;
                int nk = qmoDtoaDigits(nbuf.get(), &nres, x, n, &nneg, mode);
                int wk = qmoDtoaDigitsW(wbuf.get(), &wres, x, n, &wneg, mode);
                EXPECT_EQ(wk, nk);
                EXPECT_EQ(wneg, nneg);
                EXPECT_EQ(wres - wbuf.get(), nres - nbuf.get());
                EXPECT_EQ(std::u16string(wres), std::u16string(nres, nres + strlen(nres)));
            }
        }
    }
}

/* Counts and values the printf engines never pass must still stay inside
** the buffer the contract describes. */
TEST(DtoaDigits, OutOfRangeInputsStayInsideTheBuffer)
{
    Conv third = ecvt(1.0 / 3, INT_MAX);
    EXPECT_EQ(third.digits.size(), (size_t)QMO_DTOA_MAX_COUNT) << "clamped";

    std::unique_ptr<char[]> buf(new char[QMO_DTOA_MAX_COUNT + 312]);
    int count = INT_MAX, point, neg;
    char *r = qmoFcvtDigits(buf.get(), DBL_MAX, &count, &point, &neg);
    EXPECT_EQ(point, 309);
    EXPECT_EQ(count, QMO_DTOA_MAX_COUNT + 309);
    EXPECT_EQ(strlen(r), (size_t)count);

    EXPECT_EQ(ecvt(123.0, INT_MIN).digits, "0");
    EXPECT_EQ(ecvt(123.0, -5).digits, "0");
    Conv f = fcvt(123.0, INT_MIN);
    EXPECT_EQ(f.digits, "0");
    for (double x : {(double)INFINITY, -(double)INFINITY, (double)NAN})
        EXPECT_EQ(ecvt(x, 5).digits, "0") << "callers handle non-finite values";
}

TEST(DtoaPow5Table, MatchesIndependentPowers)
{
    uint64_t p = 1;
    for (int n = 1; n <= 27; n++) {
        p *= 5;
        const qmoBigNum *b = qmoDtoaPow5(n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->top, 0);
        EXPECT_EQ(b->limbs[0], p) << "5^" << n;
    }
    /* 5^325, computed independently */
    const uint64_t top[12] = {
        0xb8d752bd07b02335ull, 0x43ac931188e2f3a3ull, 0x311a1c6ba9844395ull, 0x13bc57e2c434f13cull,
        0x710ce83e47fe0aa7ull, 0xa118267ec11bcec6ull, 0xe9ce0dfb7a576b74ull, 0x09dd9c1197beba19ull,
        0xb39ad5dd43b246a8ull, 0xc42cdcb08393c028ull, 0x149e384c5b982920ull, 0x00062d0293bb10dfull,
    };
    const qmoBigNum *last = qmoDtoaPow5(325);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->top, 11);
    for (int i = 0; i < QMO_BIGNUM_LIMBS; i++)
        EXPECT_EQ(last->limbs[i], i < 12 ? top[i] : 0) << "limb " << i;
    EXPECT_EQ(qmoDtoaPow5(0), nullptr);
    EXPECT_EQ(qmoDtoaPow5(326), nullptr);

    std::vector<qmoBigNum> before(325);
    for (int n = 1; n <= 325; n++)
        before[n - 1] = *qmoDtoaPow5(n);
    qmoDtoaBuildPow5Table();
    qmoDtoaBuildPow5Table();
    for (int n = 1; n <= 325; n++)
        EXPECT_EQ(memcmp(&before[n - 1], qmoDtoaPow5(n), sizeof(qmoBigNum)), 0) << "set-up again changes nothing";
}

/* Each test runs in its own process, so here the exact path meets an
** unbuilt table from several threads at once. */
TEST(DtoaPow5Table, FirstUseFromManyThreadsBeforeSetUp)
{
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t, &failures] {
            std::mt19937_64 rng(100 + t);
            for (int i = 0; i < 50; i++) {
                double x = randomDouble(rng, 1, 2046);
                int point;
                std::string want = glibcSig(x, 25, &point);
                Conv c = ecvt(x, 25);
                failures[t] += c.digits != want || c.point != point;
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

TEST(DtoaPow10Table, EntriesAreCorrectlyRounded)
{
    for (int k = -308; k <= 308; k++) {
        char text[16];
        snprintf(text, sizeof text, "1e%d", k);
        EXPECT_EQ(qmoDtoaPow10Table[k + 308], strtod(text, nullptr)) << text;
    }
}

} // namespace
