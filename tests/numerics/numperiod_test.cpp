/*
** Periodic adjustment, snapping and rounding: the edge cases as tables, the
** window property over random references, values and periods, the
** once-per-process notes in fresh children, and the two quantisers against
** Python's math.frexp, math.ldexp and math.floor bit for bit.
*/
#include "numerics/numperiod.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/numerics/numerics_testutil.h"

namespace {

using numtest::hex;

const double kTwoPi = 6.283185307179586;
const double kPi = 3.141592653589793;

double adjusted(double a, double p, double c)
{
    EXPECT_EQ(adjust_mod_period(a, &p, c), 0);
    return p;
}

TEST(PeriodicAdjustment, EdgeCases)
{
    struct Case {
        double a, p, c, expect;
    } cases[] = {
        {0, 7, kTwoPi, 7 - kTwoPi},
        {1, 0, 2, 0}, /* exactly a - c/2 stays */
        {1, 2, 2, 0}, /* exactly a + c/2 goes to a - c/2 */
        {1, 1.5, 2, 1.5},
        {5, 5, 0.25, 5},
        {0, -7, kTwoPi, kTwoPi - 7},
        {0, 2e15, 1, 0}, /* beyond 1e15 periods: the reference */
        {3, -4e16, 1, 3},
        {0, INFINITY, 1, 0},
        {2, 9, 0, 9}, /* zero and negative periods change nothing */
        {2, 9, -1, 9},
        {0, 1000.25, 1, 0.25}, /* the slow path */
        {0, -1000.25, 1, -0.25},
        /* A period below the spacing of doubles near the value: the
        ** stepping cannot move it, so it is lost like a value too far. */
        {1e20, 1e20 + 16384, 1, 1e20},
        {1e20, 1e20 - 16384 * 3, 1, 1e20},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(adjusted(c.a, c.p, c.c), c.expect, 1e-12 * std::fmax(1, std::fabs(c.expect)))
            << c.a << " " << c.p << " " << c.c;
    EXPECT_TRUE(std::isnan(adjusted(0, NAN, 1)));
}

/* Random references, values up to 1000 periods away and periods from 1e-3 to
** 1e3: the result lies in the window and is the value moved by whole
** periods. */
TEST(PeriodicAdjustment, WindowProperty)
{
    std::mt19937_64 rng(7731);
    std::uniform_real_distribution<double> ref(-1000, 1000), away(-1000, 1000), decade(-3, 3);
    for (int n = 0; n < 20000; n++) {
        double c = std::pow(10.0, decade(rng));
        double a = ref(rng), p = a + away(rng) * c;
        double q = adjusted(a, p, c);
        EXPECT_GE(q, a - c / 2) << hex(a) << " " << hex(p) << " " << hex(c);
        EXPECT_LE(q, a + c / 2) << hex(a) << " " << hex(p) << " " << hex(c);
        double periods = (p - q) / c;
        EXPECT_NEAR(periods, std::round(periods), 1e-6) << hex(a) << " " << hex(p) << " " << hex(c);
    }
}

TEST(PeriodicAdjustment, AngleForms)
{
    double p = 7;
    EXPECT_EQ(adjust_angle(0, &p), 0);
    EXPECT_DOUBLE_EQ(p, 7 - kTwoPi);
    /* Just below the upper edge: inside the plain window, outside the biased
    ** one, which lies 1e-13 lower. */
    p = kPi - 0.5e-13;
    adjust_angle(0, &p);
    EXPECT_GT(p, 3.0);
    p = kPi - 0.5e-13;
    adjust_angle_biased(0, &p);
    EXPECT_LT(p, -3.0);
    EXPECT_GE(p, -kPi - 1e-13);
}

TEST(PeriodicAdjustment, SnapToTheOtherEdge)
{
    struct Case {
        double a, p;
        int upper;
        double eps, expect;
    } cases[] = {
        {0, kPi - 1e-10, 1, 1e-9, -kPi},      /* within eps of the upper edge */
        {0, kPi - 1e-8, 1, 1e-9, kPi - 1e-8}, /* not within */
        {0, -kPi + 1e-10, 0, 1e-9, kPi},      /* the lower edge */
        {0, -kPi + 1e-10, 1, 1e-9, -kPi + 1e-10},
        {1, 1 + kPi - 1e-10 + kTwoPi, 1, 1e-9, 1 - kPi}, /* adjusted first */
        {0, 3, 1, std::fabs(3 - kPi), 3},                /* eps equal to the distance: strict */
        {0, 3, 1, std::nextafter(std::fabs(3 - kPi), 1), -kPi},
    };
    for (const Case &c : cases) {
        double p = c.p;
        EXPECT_EQ(adjust_angle_w_snap_epsilon(c.a, &p, c.upper, c.eps), 0);
        EXPECT_NEAR(p, c.expect, 1e-15) << c.a << " " << c.p << " " << c.upper;
    }
    EXPECT_EQ(adjust_angle_w_snap_epsilon(0, nullptr, 1, 1e-9), 0);
}

TEST(PeriodicAdjustment, AngleIntoOneTurn)
{
    EXPECT_TRUE(numtest::sameBits(angle_0_2pi(-0.0), -0.0));
    EXPECT_TRUE(numtest::sameBits(angle_0_2pi(kTwoPi), 0.0));
    EXPECT_EQ(angle_0_2pi(-1), kTwoPi - 1);
    EXPECT_EQ(angle_0_2pi(7), 7 - kTwoPi);
    EXPECT_EQ(angle_0_2pi(-3 * kTwoPi + 1), ((1 - 3 * kTwoPi) + kTwoPi + kTwoPi) + kTwoPi);
    EXPECT_TRUE(std::isnan(angle_0_2pi(INFINITY)));
    EXPECT_TRUE(std::isnan(angle_0_2pi(-INFINITY)));
    EXPECT_TRUE(std::isnan(angle_0_2pi(NAN)));
    /* Far values are reduced by division, not by a turn at a time. */
    for (double x : {1e300, -1e300, 100 * kTwoPi + 1, -1e12 - 0.5}) {
        double t = angle_0_2pi(x);
        EXPECT_GE(t, 0.0) << x;
        EXPECT_LT(t, kTwoPi) << x;
    }
    EXPECT_NEAR(angle_0_2pi(100 * kTwoPi + 1), 1, 1e-12);
}

TEST(Rounding, Tables)
{
    struct SnapCase {
        double (*fn)(double);
        double x, expect;
    } snaps[] = {
        {snap_ceil, 3.00000000000001, 3},
        {snap_ceil, 3.5, 4},
        {snap_ceil, 3, 3},
        {snap_ceil, 3.0000000000002, 4},
        {snap_ceil, 5e-14, 1},
        {snap_ceil, -0.5, -0.0},
        {snap_ceil, 3e9 + 1e-6, 3e9 + 1},
        {snap_floor, 2.99999999999999, 3},
        {snap_floor, 2.5, 2},
        {snap_floor, -2.99999999999999, -3},
        {snap_floor, -2.5, -3},
        {snap_floor, 2.9999999999998, 2},
        {snap_floor, 3e9 - 1e-6, 3e9 - 1},
        {ceil_as_double, 2.1, 3},
        {ceil_as_double, -2.1, -2},
        {ceil_as_double, 1e20, 2147483647.0},
        {ceil_as_double, NAN, 0},
    };
    for (const SnapCase &c : snaps)
        EXPECT_EQ(c.fn(c.x), c.expect) << hex(c.x);

    struct IntCase {
        int (*fn)(double);
        double x;
        int expect;
    } ints[] = {
        {clamp_to_int, 1e12, 1234567890},
        {clamp_to_int, -1e12, -1234567890},
        {clamp_to_int, 1234567890.5, 1234567890},
        {clamp_to_int, 2.9, 2},
        {clamp_to_int, -2.9, -2},
        {clamp_to_int, NAN, 0},
        {nearest_int_half_away, -2.5, -3},
        {nearest_int_half_away, 2.5, 3},
        {nearest_int_half_away, 0, 0},
        {nearest_int_half_away, 0.49, 0},
        {nearest_int_half_away, -0.49, 0},
        {nearest_int_half_away, 1.5, 2},
        {nearest_int_half_away, NAN, 0},
        {nearest_int_half_away, 1e20, INT_MAX},
        {nearest_int_half_away, -1e20, INT_MIN},
    };
    for (const IntCase &c : ints)
        EXPECT_EQ(c.fn(c.x), c.expect) << hex(c.x);
}

/* Both quantisers against Python on random values and bit counts, bit for
** bit, and their trace lines against Python's own %-formatting. */
TEST(Rounding, QuantisersAgainstPython)
{
    std::mt19937_64 rng(9157);
    std::uniform_int_distribution<int> bitCount(0, 60), fixedBits(-20, 40);
    std::vector<std::vector<double>> cases;
    for (int n = 0; n < 3000; n++)
        cases.push_back({numtest::spread(rng, -12, 12), (double)bitCount(rng), (double)fixedBits(rng)});
    cases.push_back({0.0, 10, 10});
    cases.push_back({-0.0, 3, 3});
    cases.push_back({0.75, 1, 1});
    cases.push_back({-2.5, 1, 0});
    const std::string script = std::string(numtest::pythonPrelude()) +
                               "for x, b, fb in rows():\n"
                               "    b = int(b); fb = int(fb)\n"
                               "    m, e = math.frexp(x)\n"
                               "    q = math.floor(math.ldexp(m, b) + 0.5)\n"
                               "    a = math.floor(math.ldexp(x, fb) + 0.5)\n"
                               "    print(math.ldexp(q, e - b).hex(), math.ldexp(a, -fb).hex(), '|',\n"
                               "          ('@@r %10.13g %4d' % (q, b - e)).replace(' ', '_'),\n"
                               "          ('@@r %10.13g' % a).replace(' ', '_'))\n";
    std::vector<std::string> out = numtest::pythonOver(script, cases);
    coretest::TraceCapture capture;
    for (size_t i = 0; i < out.size() && i < cases.size(); i++) {
        std::vector<std::string> w = numtest::words(out[i]);
        ASSERT_EQ(w.size(), 5u) << out[i];
        double x = cases[i][0];
        int bits = (int)cases[i][1], fixed = (int)cases[i][2];
        bool traced = i % 97 == 0;
        double gotM = quantize_mantissa(x, bits, traced);
        double gotF = quantize_fixed_point(x, fixed, traced);
        EXPECT_TRUE(numtest::sameBits(gotM, numtest::unhex(w[0]))) << hex(x) << " " << bits << " " << hex(gotM);
        EXPECT_TRUE(numtest::sameBits(gotF, numtest::unhex(w[1]))) << hex(x) << " " << fixed << " " << hex(gotF);
        std::string lines = capture.take();
        std::string expect;
        if (traced) {
            for (int k : {3, 4}) {
                std::string line = w[k];
                for (char &ch : line)
                    ch = ch == '_' ? ' ' : ch;
                if (k == 4 || std::fabs(x) > 1e-14)
                    expect += line + "\n";
            }
        }
        EXPECT_EQ(lines, expect) << hex(x);
    }
}

/* Reports on in a debug run that goes on after serious errors; the trace
** output captured from here. */
coretest::TraceCapture debugRun()
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    dbg_enable_reporters(1);
    dbg_set_crash_on_error(0);
    set_run_mode(1);
    return capture;
}

/* Each once-per-process note: written by the first call in a debug run,
** silent from then on. A fresh process, since the switches live for it. */
TEST(PeriodicAdjustmentNotes, OncePerProcess)
{
    coretest::expectFromFreshProcess(
        [] {
            coretest::TraceCapture capture = debugRun();
            std::string text;
            for (int n = 0; n < 2; n++) {
                double p = 9;
                adjust_mod_period(2, &p, -1);
                text += "negative " + std::to_string(p == 9) + ": " + capture.take();
                p = 1000.25;
                adjust_mod_period(0, &p, 1);
                text += "slow " + std::to_string(p == 0.25) + ": " + capture.take();
            }
            double p = 9;
            adjust_mod_period(2, &p, 0);
            text += "zero: " + capture.take();
            return text;
        },
        "negative 1: adjust_mod_period:  negative peroid (future msgs suppressed.) (INFO MESSAGE)\n"
        "slow 1: adjust_mod_period:  1000 is too many iterations (future msgs suppressed) (ORDER_DEBUG)\n"
        "negative 1: slow 1: "
        "zero: adjust_mod_period:  zero period (ORDER_DEBUG)\n");
}

/* The serious-error reports: a value too far to move, and a missing angle. */
TEST(PeriodicAdjustmentNotes, SeriousErrors)
{
    coretest::expectFromFreshProcess(
        [] {
            coretest::TraceCapture capture = debugRun();
            double p = 2e15;
            adjust_mod_period(0, &p, 1);
            std::string first = capture.take();
            adjust_angle_w_snap_epsilon(0, nullptr, 0, 0);
            std::string second = capture.take();
            return std::to_string(first.find("adjust_mod_period") != std::string::npos &&
                                  first.find("total precision loss!") != std::string::npos) +
                   std::to_string(second.find("adjust_angle_w_snap_epsilon") != std::string::npos &&
                                  second.find("angle address not provided") != std::string::npos);
        },
        "11");
}

} // namespace
