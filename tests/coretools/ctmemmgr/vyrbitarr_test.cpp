/*
** Bit arrays against Python integers used as bit sets (random operations
** on 1 to 4 words, bits at and beyond both ends); the edge cases in tables.
*/
#include "coretools/ctmemmgr/vyrbitarr.h"

#include "tests/coretools/ctmemmgr/ctmemmgr_testutil.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// Checks bit arrays, in which bit n is bit n % 32 of 32-bit word n / 32, and single flag words,
// whose flags count from 1. The single-bit and list tests use the report fixture, because a bit
// outside the array can produce a report. The whole-array operations are tried on null pointers
// first and then on random words. For those, each round writes its input line before the operation
// and its result line after it, and a Python script works out the same answers from big integers.
class BitArrays : public coretest::ReportTest {};

TEST_F(BitArrays, SingleBitsAndRange)
{
    uint32_t a[2] = {0, 0};
    struct {
        int bit;
        int valid;
    } cases[] = {{0, 1}, {31, 1}, {32, 1}, {63, 1}, {64, 0}, {-1, 0}};
    // With two words the valid bits are 0 to 63, so 64 and -1 are the nearest on either side.
    for (auto c : cases) {
        int word = -7;
        uint32_t mask = 0;
        EXPECT_EQ(c.valid, bit_array_locate(c.bit, 2, &word, &mask)) << c.bit;
        if (c.valid) {
            EXPECT_EQ(c.bit / 32, word);
            EXPECT_EQ(1u << (c.bit % 32), mask);
        } else
            EXPECT_TRUE(reported("bit_array_clear_bit:  Bad call")) << c.bit;
        // Each call returns the state before it: clear, then set, then clear again. For a bit out
        // of range each answer is 0, so c.valid serves as the expected value throughout.
        EXPECT_EQ(0, bit_array_test_and_set(a, 2, c.bit));
        EXPECT_EQ(c.valid, bit_array_test_and_set(a, 2, c.bit));
        EXPECT_EQ(c.valid, bit_array_test(a, 2, c.bit));
        EXPECT_EQ(c.valid, bit_array_test_and_clear(a, 2, c.bit));
        EXPECT_EQ(0, bit_array_test_and_clear(a, 2, c.bit));
    }
    // Every valid bit was cleared again, so anything left would come from a call with 64 or -1.
    EXPECT_EQ(0u, a[0] | a[1]);
}

TEST_F(BitArrays, ListsStopAtTheFirstBitOutOfRange)
{
    uint32_t a[1] = {0};
    // Bit 3 is set, 40 is beyond the single word and ends the list with 0, and 5 is not reached.
    // Any negative number is a normal end, as the -5 below shows.
    EXPECT_EQ(0, bit_array_set_bits(a, 1, 3, 40, 5, -1));
    EXPECT_EQ(1u << 3, a[0]);
    EXPECT_EQ(1, bit_array_set_bits(a, 1, 0, 31, -5));
    // Unlike the setting call, the search goes on after 40 and finds bit 31.
    EXPECT_EQ(1, bit_array_any_of(a, 1, 40, 31, -1)); /* out of range counts as clear */
    EXPECT_EQ(0, bit_array_any_of(a, 1, 1, 2, -1));
    EXPECT_EQ(1, bit_array_clear_bits(a, 1, 0, -3, 7, -1)); /* -3 ends the list */
    EXPECT_EQ(0u, a[0] & 1u);
    // Bit 31 is cleared before 32 stops the list, so bit 3 survives and is the only one left.
    EXPECT_EQ(0, bit_array_clear_bits(a, 1, 31, 32, 3, -1));
    EXPECT_EQ(1u << 3, a[0]);
}

TEST(BitArrayWhole, NullsAndEdgeCases)
{
    uint32_t zero[2] = {0, 0}, some[2] = {5, 0};
    // An array with no bits set is contained in any other. This must come before
    // bit_array_set_all, which changes zero.
    EXPECT_EQ(1, bit_array_contains(some, zero, 2));
    EXPECT_EQ(0, bit_array_equal(some, nullptr, 2));
    EXPECT_EQ(0, bit_array_equal(nullptr, some, 2));
    EXPECT_EQ(0, bit_array_any(nullptr, 2));
    EXPECT_EQ(0, bit_array_or(nullptr, some, 2));
    EXPECT_EQ(0, bit_array_copy(some, nullptr, 2));
    EXPECT_EQ(0, bit_array_intersects(nullptr, some, 2));
    EXPECT_EQ(0, bit_array_clear_all(nullptr, 2));
    EXPECT_EQ(1, bit_array_set_all(zero, 2));
    EXPECT_EQ(~0u, zero[0] & zero[1]);
}

TEST(FlagWords, NumberedFromOneAndWrapping)
{
    struct {
        uint32_t start;
        int op; /* 0 set, 1 clear, 2 toggle, 3 keep low */
        int n;
        uint32_t want;
    } cases[] = {
        {0, 0, 1, 1},
        {0, 0, 33, 1},
        {0, 0, 32, 0x80000000u},
        {0xF, 1, 2, 0xD},
        {0xF, 1, 34, 0xD},
        {0x5, 2, 1, 0x4},
        {0x5, 2, 2, 0x7},
        {0xFFFFFFFFu, 3, 4, 0xF},
        {0xFFFFFFFFu, 3, 32, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 3, 40, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 3, 0, 0},
    };
    // Flag n is bit (n - 1) % 32: 33 is bit 0 again, and clearing 34 in 0xF removes bit 1, leaving
    // 0xD. Keeping the low n flags does not wrap: 32 and 40 both keep the whole word, and 0 keeps
    // none.
    for (auto c : cases) {
        uint32_t w = c.start;
        int r = c.op == 0   ? flag_word_set(&w, c.n)
                : c.op == 1 ? flag_word_clear(&w, c.n)
                : c.op == 2 ? flag_word_toggle(&w, c.n)
                            : flag_word_keep_low(&w, c.n);
        EXPECT_EQ(0, r);
        EXPECT_EQ(c.want, w) << c.op << " " << c.n;
    }
    EXPECT_EQ(1, flag_word_test(1, 33));
    EXPECT_EQ(0, flag_word_test(1, 2));
}

/* Random operations replayed by Python over integers; each line states the
** operation and the words, Python prints what the arrays and the answer
** must be. */
TEST(BitArrayWhole, AgainstPythonIntegers)
{
    std::mt19937 rng(7);
    std::vector<std::string> inputs, ours;
    const char *names[] = {"equal", "intersects", "contains", "any", "copy", "or",
                           "and",   "and_not",    "test",     "tas", "tac"};
    for (int round = 0; round < 400; ++round) {
        // op indexes names and selects the switch case below, so the two must keep the same order;
        // 10 falls to the default.
        int n = 1 + (int)(rng() % 4), op = (int)(rng() % 11);
        uint32_t a[4], b[4];
        for (int i = 0; i < n; ++i) {
            // Combining two random words with & leaves about a quarter of the bits set. The zero
            // words, and the words of b copied from a, make equal, empty and contained arrays turn
            // up often enough to test both answers.
            a[i] = rng() % 3 == 0 ? 0 : rng() & rng();
            b[i] = rng() % 4 == 0 ? a[i] : rng() & rng();
        }
        int pick = (int)(rng() % 5);
        int bit = pick == 0   ? -1
                  : pick == 1 ? 0
                  : pick == 2 ? 32 * n - 1
                  : pick == 3 ? 32 * n
                              : (int)(rng() % (32 * n));
        // The words must be written out before the switch, since several operations change a. They
        // go in pairs, a then b, which is how the script reads them.
        std::ostringstream in, out;
        in << names[op] << ' ' << n << ' ' << bit;
        for (int i = 0; i < n; ++i)
            in << ' ' << a[i] << ' ' << b[i];
        int r = 0;
        switch (op) {
        case 0: r = bit_array_equal(a, b, n); break;
        case 1: r = bit_array_intersects(a, b, n); break;
        case 2: r = bit_array_contains(a, b, n); break;
        case 3: r = bit_array_any(a, n); break;
        case 4: r = bit_array_copy(a, b, n); break;
        case 5: r = bit_array_or(a, b, n); break;
        case 6: r = bit_array_and(a, b, n); break;
        case 7: r = bit_array_and_not(a, b, n); break;
        case 8: r = bit_array_test(a, n, bit); break;
        case 9: r = bit_array_test_and_set(a, n, bit); break;
        default: r = bit_array_test_and_clear(a, n, bit); break;
        }
        out << r;
        for (int i = 0; i < n; ++i)
            out << ' ' << a[i];
        inputs.push_back(in.str());
        ours.push_back(out.str());
    }
    // The words are joined into one integer, lowest word first. ok keeps the shift away from
    // negative bits and makes the mask 0 out of range, so the set and clear operations then change
    // nothing.
    const char *script = R"(import sys
for line in open(sys.argv[1]):
    f = line.split(); op = f[0]; n = int(f[1]); bit = int(f[2])
    a = sum(int(f[3 + 2*i]) << (32*i) for i in range(n))
    b = sum(int(f[4 + 2*i]) << (32*i) for i in range(n))
    ok = 0 <= bit < 32*n
    m = 1 << bit if ok else 0
    if op == 'equal': r = int(a == b)
    elif op == 'intersects': r = int(a & b != 0)
    elif op == 'contains': r = int(b & ~a == 0)
    elif op == 'any': r = int(a != 0)
    elif op == 'copy': a, r = b, 1
    elif op == 'or': a, r = a | b, 1
    elif op == 'and': a, r = a & b, 1
    elif op == 'and_not': a, r = a & ~b, 1
    elif op == 'test': r = int(ok and a & m != 0)
    elif op == 'tas':
        r = int(ok and a & m != 0); a |= m
    else:
        r = int(ok and a & m != 0); a &= ~m
    print(' '.join([str(r)] + [str((a >> (32*i)) & 0xFFFFFFFF) for i in range(n)]))
)";
    coretest::expectPythonAgrees(script, inputs, ours);
}

} // namespace
