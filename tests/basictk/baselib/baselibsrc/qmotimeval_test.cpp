/*
** qmoTimeval: normalisation, the infinite rules, arithmetic, and the
** 32-bit totals, which wrap as ctypes.c_int32 does in Python.
*/
#include "basictk/baselib/baselibsrc/qmotimeval.h"

#include <climits>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/vyrtestcmd.h"

namespace {

qmoTimeval tv(int32_t s, int32_t u) { return qmoTimeval(s, u); }

// Compares the raw fields, so 0 s with 1000000 us and 1 s with 0 us count as different results.
void expectTv(const qmoTimeval &got, int32_t s, int32_t u)
{
    EXPECT_EQ(got.tv_sec, s);
    EXPECT_EQ(got.tv_usec, u);
}

} // namespace

TEST(QmoTimeval, NormalizeInfiniteArithmeticAndFromDouble)
{
    // Normalize makes the signs agree and moves at most one second: 2500000 us becomes 1 s and
    // 1500000 us, and exactly 1000000 us stays as it is. In the last row the borrow wraps INT_MIN
    // to INT_MAX with -1 us left, and evening out the signs then gives INT_MAX - 1 and 999999.
    struct {
        qmoTimeval in;
        int32_t s, u;
    } normalize[] = {
        {tv(1, -1), 0, 999999},          {tv(-1, 1), 0, -999999},
        {tv(0, 2500000), 1, 1500000},    {tv(0, 1000000), 0, 1000000},
        {tv(0, -2500000), -1, -1500000}, {tv(3, 5), 3, 5},
        {tv(INT_MAX, 7), INT_MAX, 7},    {tv(INT_MIN, -1000001), INT_MAX - 1, 999999}, /* wraps, never traps */
    };
    for (auto &c : normalize) {
        SCOPED_TRACE(std::to_string(c.in.tv_sec) + "," + std::to_string(c.in.tv_usec));
        qmoTimeval t = c.in;
        expectTv(t.Normalize(), c.s, c.u);
    }

    // INT_MAX seconds stand for infinity. In sums and differences the infinite operand comes
    // through with its microseconds, on either side; multiplying it drops them to 0.
    qmoTimeval a = tv(INT_MAX, 0);
    a += tv(5, 0);
    expectTv(a, INT_MAX, 0);
    qmoTimeval b = tv(5, 0);
    b += tv(INT_MAX, 7);
    expectTv(b, INT_MAX, 7);
    qmoTimeval c = tv(1, 600000);
    c += tv(0, 600000);
    expectTv(c, 2, 200000);
    c -= tv(3, 0);
    expectTv(c, 0, -800000);
    expectTv(tv(INT_MAX, 1) + tv(2, 0), INT_MAX, 1);
    expectTv(tv(2, 0) - tv(INT_MAX, 3), INT_MAX, 3);
    expectTv(tv(2, 500000) - tv(0, 700000), 1, 800000);
    expectTv(tv(1, 500000) * 3, 4, 500000);
    expectTv(3 * tv(INT_MAX, 9), INT_MAX, 0);
    expectTv(tv(3, 0) / 4, 0, 750000);
    expectTv(tv(INT_MAX, 0) / 4, INT_MAX, 0);
    expectTv(tv(3, 0) / INT_MAX, 0, 0);
    expectTv(tv(3, 0) / 0, 0, 0); /* no value: zero, not a trap */
    // Dividing two values gives a whole-number ratio: 3 s over 0.5 s is 6. An infinite numerator
    // gives INT_MAX; an infinite or zero divisor gives 0.
    EXPECT_EQ(tv(3, 0) / tv(0, 500000), 6);
    EXPECT_EQ(tv(INT_MAX, 0) / tv(1, 0), INT_MAX);
    EXPECT_EQ(tv(1, 0) / tv(INT_MAX, 0), 0);
    EXPECT_EQ(tv(1, 0) / tv(0, 0), 0);

    EXPECT_TRUE(tv(2, 1) > tv(2, 0));
    EXPECT_TRUE(tv(1, 9) < tv(2, 0));
    EXPECT_FALSE(tv(2, 0) < tv(2, 0));
    EXPECT_TRUE(tv(INT_MAX, 0) == INT_MAX);
    EXPECT_TRUE(tv(INT_MAX, 1) != INT_MAX);
    EXPECT_TRUE(tv(4, 1) > 4);
    EXPECT_FALSE(tv(4, 0) > 4);

    qmoTimeval d;
    d.FromDouble(2.75);
    expectTv(d, 2, 750000);
    d.FromDouble(-1.5);
    expectTv(d, -1, -500000);
    // Doubles beyond 32-bit seconds are held at INT_MAX or INT_MIN with no microseconds.
    d.FromDouble(1e12);
    expectTv(d, INT_MAX, 0);
    d.FromDouble(-1e12);
    expectTv(d, INT_MIN, 0);
    EXPECT_EQ(tv(3, 999999).msec(), 3999);
}

/* msec, mksec and nsec of values whose totals overflow 32 bits, and the
** totals behind multiply, divide and ratio, against Python's c_int32. */
TEST(QmoTimeval, ThirtyTwoBitTotalsWrapAsCInt32)
{
    // 2147 s and 483648 us is one microsecond past INT_MAX, so mksec wraps to INT_MIN; 2 s and
    // 147483 us still fits as nanoseconds, at 2147483000.
    const std::vector<std::pair<int32_t, int32_t>> values = {
        {3, 999999},           {2, 147483},        {3, 0},        {2147, 483648}, {-2148, -1}, {1000000, 5},
        {INT_MAX - 1, 999999}, {INT_MIN, -999999}, {-7, -250000},
    };
    // q divides as C does, toward zero, where Python's // rounds down: -7250000 by 7 is -1035714,
    // not -1035715.
    std::string py = "python3 -c \"from ctypes import c_int32 as I\n"
                     "def q(a,b): return int(a/b) if abs(a)<2**52 else -(-a//b) if (a<0)!=(b<0) else a//b\n"
                     "for s,u in [";
    for (auto &v : values)
        py.append("(").append(std::to_string(v.first)).append(",").append(std::to_string(v.second)).append("),");
    py += "]:\n"
          "  t=I(s*1000000+u).value\n"
          "  print(I(s*1000+q(u,1000)).value, t, I(s*1000000000+u*1000).value, I(3*t).value, q(t,7), q(t,-250000))\"";
    std::istringstream lines(testCommandOutput(py));
    for (auto &v : values) {
        SCOPED_TRACE(std::to_string(v.first) + "," + std::to_string(v.second));
        long long ms, us, ns, times3, div7, ratio;
        ASSERT_TRUE(lines >> ms >> us >> ns >> times3 >> div7 >> ratio) << "python3 gave no line";
        qmoTimeval t(v.first, v.second);
        EXPECT_EQ(t.msec(), ms);
        EXPECT_EQ(t.mksec(), us);
        EXPECT_EQ(t.nsec(), ns);
        if (v.first == INT_MAX)
            continue; /* infinite: the rules above */
        // The factor and the divisors act on the total already wrapped to 32 bits, as the script's
        // t is, and the product wraps once more.
        EXPECT_EQ((t * 3).mksec(), (int32_t)times3);
        EXPECT_EQ((t / 7).mksec(), (int32_t)div7);
        EXPECT_EQ(t / tv(0, -250000), (int32_t)ratio);
    }
}
