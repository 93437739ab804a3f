/*
 * Checks how viz22 packs single doubles and floats into a few bytes and reads them back. Small
 * helpers wrap the cursor-based writers and readers, so a test can compare exact bytes, bytes
 * consumed and returned bits; the fixture builds the code tables before any of that runs. Fixed
 * cases cover common values, the flush to zero, the forms that drop a low nibble, and damaged
 * input. The last test sends 200000 random values through one stream and compares the encodings
 * and the values read back with a Python model of the codes, held as text in kModel.
 */
#include "modelfile/viz22.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "modelfile/vizstruct.h"
#include "tests/support/vyrtestpy.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Viz22Float : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The writers and readers under test depend on
    // these tables, so a build that does not report done is a fatal failure here.
    static void SetUpTestSuite() { ASSERT_EQ(viz22_build_tables(), VIZ22_BUILD_TABLES_DONE); }
};

// The writer moves p past what it wrote, so buf up to p is the exact encoding. The longest double
// form in the model takes 9 bytes (0xED, the top byte, seven more), which fits the 16.
Bytes encode_double(double v)
{
    char buf[16];
    char *p = buf;
    viz22_write_double(&p, &v);
    return Bytes(buf, p);
}

// Same scheme as encode_double; the longest float form in the model is 5 bytes, 0xEB and the four
// bytes of the value.
Bytes encode_float(float v)
{
    char buf[16];
    char *p = buf;
    viz22_write_float(&p, &v);
    return Bytes(buf, p);
}

/* Reads one value from bytes; *used receives the bytes consumed. */
double decode_double(const Bytes &b, size_t *used = nullptr)
{
    // The copy is exactly as long as the input, so the end pointer given to the reader is the true
    // end of the storage, and a cut item has no spare bytes behind it.
    std::vector<char> buf(b.begin(), b.end());
    char *p = buf.data();
    // A start value that the exact-value tests do not expect: a reader that leaves v alone fails
    // the comparison instead of passing by chance.
    double v = -7.0;
    viz22_read_double(&p, buf.data() + buf.size(), &v);
    if (used)
        *used = (size_t)(p - buf.data());
    return v;
}

// The float twin of decode_double, with the same exact-length copy and the same marker value.
float decode_float(const Bytes &b, size_t *used = nullptr)
{
    std::vector<char> buf(b.begin(), b.end());
    char *p = buf.data();
    float v = -7.0f;
    viz22_read_float(&p, buf.data() + buf.size(), &v);
    if (used)
        *used = (size_t)(p - buf.data());
    return v;
}

std::string hex(const Bytes &b)
{
    std::string s;
    // Two digits and the NUL need three bytes. The digits are upper case and unseparated, the form
    // in which the Python model prints its encodings.
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, "%02X", c);
        s += t;
    }
    return s;
}

// Sixteen zero-padded upper-case digits plus the NUL fill the 17 bytes. The padding matters
// because the results are compared as text with Python's output.
std::string hex64(uint64_t v)
{
    char b[17];
    snprintf(b, sizeof b, "%016" PRIX64, v);
    return b;
}

// One double with its expected encoding, stated in one of two ways: in full in want, or by first
// byte and length when first is not negative.
struct DoubleCase {
    const char *text;  /* the value, as Python reads it */
    const char *bits;  /* its IEEE pattern, checked against Python */
    Bytes want;        /* empty: only the first byte is stated */
    int first;         /* first byte (-1: see want) */
    size_t length;     /* with first */
    // DoubleCodes looks only at whether this is null. With a text here it expects all 64 bits to
    // read back as zero, so the sign of -0.0 and of -1e-30 is gone; with null it expects the exact
    // input bits.
    const char *notes; /* what reads back when not the value itself */
};

const double kPi = 3.141592653589793;

// Shared by CaseBitsAgreeWithPythonStruct, which checks the bits column, and DoubleCodes, which
// checks the encodings. The order is fixed, so two calls can be matched by index.
std::vector<DoubleCase> double_cases()
{
    // Three rows worked through. 0.1 differs from common value 12 in its last byte alone, so it is
    // code 0, index 12, byte 0x9A. 2.0 has top byte 0x40, whose forms start at 45; form 2 gives 47
    // = 0x2F, then the next two bytes. 3.14159 starts with 0x4009, entry 73 of the two-byte
    // patterns, so its code is 75 + 73 = 148 and six bytes follow, seven in all.
    return {
        {"0.0", "0000000000000000", {24}, -1, 0, "0"},
        {"-0.0", "8000000000000000", {24}, -1, 0, "0"},
        {"1e-31", "398039D665896880", {24}, -1, 0, "0"},
        {"-1e-30", "B9B4484BFEEBC2A0", {24}, -1, 0, "0"},
        {"1.0", "3FF0000000000000", {15}, -1, 0, nullptr},
        {"0.5", "3FE0000000000000", {14}, -1, 0, nullptr},
        {"-1.0", "BFF0000000000000", {16}, -1, 0, nullptr},
        {"3.141592653589793", "400921FB54442D18", {17}, -1, 0, nullptr},
        {"0.1", "3FB999999999999A", {0x00, 0x0C, 0x9A}, -1, 0, nullptr},
        {"2.0", "4000000000000000", {0x2F, 0x00, 0x00}, -1, 0, nullptr},
        {"0.125", "3FC0000000000000", {0x2A, 0xC0, 0x00}, -1, 0, nullptr},
        {"-0.25", "BFD0000000000000", {0x43, 0xD0, 0x00}, -1, 0, nullptr},
        {"123.456", "405EDD2F1A9FBE77", {}, 45, 8, nullptr},
        {"3.14159", "400921F9F01B866E", {}, 148, 7, nullptr},
        {"1e10", "4202A05F20000000", {0xEC, 0x42, 0x02, 0xA0, 0x5F, 0x20, 0x00, 0x00}, -1, 0, nullptr},
        {"0.12499999999999999", "3FBFFFFFFFFFFFFF", {3}, -1, 0, nullptr},
        {"0.9999999999999999", "3FEFFFFFFFFFFFFF", {4}, -1, 0, nullptr},
        {"0.09999999999999999", "3FB9999999999999", {12}, -1, 0, nullptr},
    };
}

/* Every stated bit pattern is Python's for the value's text. */
TEST_F(Viz22Float, CaseBitsAgreeWithPythonStruct)
{
    std::vector<std::string> texts;
    for (const DoubleCase &c : double_cases())
        texts.push_back(c.text);
    // Python packs each value big-endian, so its hex digits come out in the same order as the bits
    // column and as hex64 prints them.
    std::vector<std::string> want = testPythonLines("import struct,sys\n"
                                                    "for l in open(sys.argv[1]):\n"
                                                    "    print(struct.pack('>d', float(l)).hex().upper())\n",
                                                    texts);
    // The loop below indexes want by case number, so a short answer has to stop the test here.
    ASSERT_EQ(want.size(), texts.size()) << "python3 is needed as the reference";
    std::vector<DoubleCase> cases = double_cases();
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(want[i], cases[i].bits) << cases[i].text;
        // DoubleCodes takes its inputs from strtod, so strtod must yield the same bits as Python,
        // or the encodings would be tested for another value than the one stated.
        EXPECT_EQ(hex64(std::bit_cast<uint64_t>(strtod(cases[i].text, nullptr))), want[i]) << cases[i].text;
    }
}

TEST_F(Viz22Float, DoubleCodes)
{
    for (const DoubleCase &c : double_cases()) {
        SCOPED_TRACE(c.text);
        const double v = strtod(c.text, nullptr);
        const Bytes got = encode_double(v);
        if (c.first < 0) {
            EXPECT_EQ(hex(got), hex(c.want));
        } else {
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got[0], c.first);
            EXPECT_EQ(got.size(), c.length);
        }
        size_t used = 0;
        const double back = decode_double(got, &used);
        // The reader must stop exactly where the writer did; in a stream of values, one byte too
        // many or too few would shift everything after it.
        EXPECT_EQ(used, got.size());
        // Bits are compared rather than values, because -0.0 == 0.0 is true and would hide a sign
        // that survived the flush.
        if (c.notes)
            EXPECT_EQ(std::bit_cast<uint64_t>(back), 0u);
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v));
    }
    // Just above the threshold nothing is flushed. Together with the -1e-30 row, which does give
    // code 24, this pins the bound as inclusive at 1e-30.
    EXPECT_NE(encode_double(1.0000001e-30), Bytes{24});
    EXPECT_EQ(decode_double(encode_double(1.0000001e-30)), 1.0000001e-30);
    EXPECT_EQ(encode_double(kPi)[0], 17);
}

/* The repeated-byte forms keep the pattern, not the low nibble. */
TEST_F(Viz22Float, LossyFormsRoundOntoThePattern)
{
    // Form 1 traced: in 0x4008333333333335 the bytes below 0x08 are all 0x33 except the last,
    // 0x35, which shares the high nibble 3. Only the top three bytes are kept, and the reader
    // fills the rest with 0x33, so the final 5 becomes 3. In the last row 0x19 has high nibble 1
    // against the 0 of its neighbours, so the value is stored in full and comes back unchanged.
    struct Case {
        // back is the pattern expected after a write and a read; it equals bits where nothing is
        // lost.
        uint64_t bits, back;
        // The expected first byte: 45 plus the form number for top byte 0x40, or an escape code
        // for a top byte without codes of its own, such as 0x42.
        int first;
    } cases[] = {
        {0x4008333333333335ull, 0x4008333333333333ull, 45 + 1}, /* form 1 of 0x40 */
        {0x4208333333333330ull, 0x4208333333333333ull, 0xEE},   /* form 1, escaped */
        {0x400812340000000Full, 0x4008123400000000ull, 45 + 3}, /* form 3 */
        {0x4008120000000009ull, 0x4008120000000000ull, 45 + 2}, /* form 2 */
        {0x4028120000000019ull, 0x4028120000000019ull, 45 + 0}, /* nibble differs: full */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex64(c.bits));
        const Bytes b = encode_double(std::bit_cast<double>(c.bits));
        EXPECT_EQ(b[0], c.first);
        EXPECT_EQ(hex64(std::bit_cast<uint64_t>(decode_double(b))), hex64(c.back));
    }
}

TEST_F(Viz22Float, NanAndInfinitiesKeepTheirBits)
{
    // The fourth pattern ends in 0x11 after zero bytes. Its high nibble differs from theirs, so
    // the repeated-byte forms do not apply and the payload survives whole.
    const uint64_t patterns[] = {0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull,
                                 0x7FF4000000000011ull, 0xFFF123456789ABCDull};
    for (uint64_t bits : patterns) {
        const Bytes b = encode_double(std::bit_cast<double>(bits));
        // Code 24 stands for zero; getting it here would mean that the flush test had caught a NaN
        // or an infinity.
        EXPECT_NE(b[0], 24);
        // A NaN compares unequal to itself, so only its bit pattern can show that it came back
        // intact.
        EXPECT_EQ(hex64(std::bit_cast<uint64_t>(decode_double(b))), hex64(bits));
    }
    const uint32_t fpatterns[] = {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x7FA00001u};
    for (uint32_t bits : fpatterns) {
        const Bytes b = encode_float(std::bit_cast<float>(bits));
        EXPECT_NE(b[0], 0);
        EXPECT_EQ(std::bit_cast<uint32_t>(decode_float(b)), bits);
    }
}

TEST_F(Viz22Float, FloatCodes)
{
    // The last three rows have top byte 0x7F, which has no code of its own. The escape depends on
    // the lowest byte: 0xEA when it is zero, 0xEE when it repeats the byte above it (0x12, 0x12,
    // stored once), 0xEB when all four bytes must be written.
    struct Case {
        float value;
        Bytes want;
    } cases[] = {
        {1.0f, {11}},
        {1e-16f, {0}},
        {-0.0f, {0}},
        {0.25f, {9}},
        {-4.29f, {46}},
        {3.1415927f, {21}},
        {3.0f, {57, 0x40, 0x00, 0x00}},  /* no pattern 0x4040: top byte 0x40 */
        {1.5f, {56, 0xC0, 0x00, 0x00}},  /* top byte 0x3F */
        {1.0000001f, {120, 0x00, 0x01}}, /* pattern 0x3F80 */
        {std::bit_cast<float>(0x7F000000u), {0xEA, 0x7F, 0x00, 0x00}},
        {std::bit_cast<float>(0x7F001212u), {0xEE, 0x7F, 0x00, 0x12}},
        {std::bit_cast<float>(0x7F001213u), {0xEB, 0x7F, 0x00, 0x12, 0x13}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const Bytes b = encode_float(c.value);
        EXPECT_EQ(hex(b), hex(c.want));
        size_t used = 0;
        const float back = decode_float(b, &used);
        EXPECT_EQ(used, b.size());
        // Code 0 reads back as positive zero whatever went in, so the rows for 1e-16f and -0.0f
        // are held against zero bits and not against their own.
        if (c.want == Bytes{0})
            EXPECT_EQ(std::bit_cast<uint32_t>(back), 0u);
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(c.value));
    }
    // Slightly above the float threshold of 1e-15 the value must keep its own encoding and return
    // exactly.
    EXPECT_NE(encode_float(1.1e-15f), Bytes{0});
    EXPECT_EQ(decode_float(encode_float(1.1e-15f)), 1.1e-15f);
}

/* Readers outside a guarded read: the error is reported, nothing past the
** end is read, the cursor stays inside. */
TEST_F(Viz22Float, CutAndIllegalItemsStayInBounds)
{
    // used equals the length of the input in every row: a cut item leaves the cursor at the end,
    // and a bad index or an unassigned code still consumes the bytes that belong to it. For
    // example 0x01 takes an index and two replacement bytes, four in all, although index 30 does
    // not exist.
    struct Case {
        bool is_double;
        Bytes bytes;
        size_t used;
    } cases[] = {
        {true, {}, 0},
        {true, {0x2D, 0x40, 0x01}, 3},          /* form 0 cut after two bytes */
        {true, {0xED, 0x42}, 2},                /* escape cut */
        {true, {0x01, 0x1E, 0x00, 0x00}, 4},    /* common index 30 */
        {true, {0x00, 0x02, 0x00}, 3},          /* common index 2 */
        {true, {0x02}, 1},                      /* cut before the index */
        {true, {0xE9, 1, 2, 3, 4, 5, 6, 7}, 8}, /* unassigned code */
        {false, {}, 0},
        {false, {0xEB, 0x7F, 0x00}, 3},
        {false, {0x50, 0x01}, 2},
        {false, {0xFF, 0x40, 0x00, 0x00}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(hex(c.bytes));
        // The counter runs on over the whole program, so the test takes the difference: one
        // damaged item must give exactly one report.
        const int before = viz_readstruct_handler_calls();
        size_t used = 99;
        if (c.is_double)
            (void)decode_double(c.bytes, &used);
        else
            (void)decode_float(c.bytes, &used);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(viz_readstruct_handler_calls(), before + 1);
    }
    /* An unassigned code keeps the bytes read, b0 zero. */
    EXPECT_EQ(std::bit_cast<uint64_t>(decode_double({0xE9, 0x40, 1, 2, 3, 4, 5, 6})), 0x4001020304050600ull);
}

// Has the callback shape that viz_guarded_read expects. It returns 0 itself, so a different result
// of the guarded read comes from the data error and not from this function.
int guarded_read_double(void *arg)
{
    Bytes *bytes = static_cast<Bytes *>(arg);
    char *p = reinterpret_cast<char *>(bytes->data());
    double v;
    viz22_read_double(&p, p + bytes->size(), &v);
    return 0;
}

TEST_F(Viz22Float, DataErrorsEndAGuardedReadWith26)
{
    // The first item is an escape that lacks most of its bytes. The second names common index 0x19
    // = 25, one past the last one, 24. The third is the whole encoding of 1.0, which shows that a
    // guarded read of sound data gives 0.
    Bytes cut{0xED, 0x42, 0x00};
    Bytes index{0x01, 0x19, 0x00, 0x00};
    Bytes good{0x0F};
    EXPECT_EQ(viz_guarded_read(guarded_read_double, &cut), VIZ_DATA_ERROR);
    EXPECT_EQ(viz_guarded_read(guarded_read_double, &index), VIZ_DATA_ERROR);
    EXPECT_EQ(viz_guarded_read(guarded_read_double, &good), 0);
}

/* An independent model of both codes, typed from the code lists: it reads
** "d <bits>" or "f <bits>" lines and prints the encoding and the bits read
** back. */
const char kModel[] = R"PY(import struct, sys

def spans(*items):
    out = []
    for it in items:
        if isinstance(it, tuple):
            out.extend(range(it[0], it[1] + 1))
        else:
            out.append(it)
    return out

COMMON_D = {3: 0x3FBFFFFFFFFFFFFF, 4: 0x3FEFFFFFFFFFFFFF, 5: 0xBFF651EB851EB852, 6: 0x3FF651EB851EB852,
            7: 0x3F50624DD2F1A9FC, 8: 0x3F689374BC6A7EFA, 9: 0x3F747AE147AE147B, 10: 0x3F847AE147AE147B,
            11: 0x3FAEB851EB851EB8, 12: 0x3FB9999999999999, 13: 0x3FD0000000000000, 14: 0x3FE0000000000000,
            15: 0x3FF0000000000000, 16: 0xBFF0000000000000, 17: 0x400921FB54442D18, 18: 0x3FF921FB54442D18,
            19: 0x401921FB54442D18, 20: 0x4012D97C7F3321D2, 21: 0xC00921FB54442D18, 22: 0xBFF921FB54442D18,
            23: 0xC01921FB54442D18, 24: 0}
D_TOP = [0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0]
D_PAT = spans(0x3FB0, 0x3FB1, 0x3FB5, (0x3FC0, 0x3FC5), (0x3FC7, 0x3FCA), 0x3FCC, 0x3FCD, (0x3FCF, 0x4018),
              0xBFC0, 0xBFD0, 0xBFD1, (0xBFD3, 0xBFDE), (0xBFE0, 0xBFFC), (0xBFFE, 0xC00A), 0xC00C, 0xC010, 0xC011)
assert len(D_PAT) == 149
D_PAT_CODE = {p: 75 + i for i, p in enumerate(D_PAT)}
D_COMMON_BY_TOP = {v >> 48: k for k, v in COMMON_D.items()}
D_ESC = {0: 0xED, 1: 0xEE, 2: 0xEA, 3: 0xEB, 4: 0xEC}
D_FORM_OF_ESC = {v: k for k, v in D_ESC.items()}
D_FORM_BYTES = {0: [6, 5, 4, 3, 2, 1, 0], 1: [6, 5], 2: [6, 5], 3: [6, 5, 4], 4: [6, 5, 4, 3, 2, 1]}

COMMON_F = [0x00000000, 0x23187CCF, 0x23987CCF, 0x3D6147AE, 0x3D8A3D71, 0x3DF1A9FC, 0x3E000000, 0x3E200000,
            0x3E46A7F0, 0x3E800000, 0x3EA66666, 0x3F800000, 0x3FEA1CAC, 0x3FF43958, 0x40003127, 0x40040831,
            0x40079DB2, 0x400A1CAC, 0x401B020C, 0x402051EC, 0x4023851F, 0x40490FDB, 0x407A8F5C, 0xA3187CCF,
            0xBD751D6E, 0xBD8A3D71, 0xBDFF98CB, 0xBE000000, 0xBE200000, 0xBE46A7F0, 0xBE48B439, 0xBE72B021,
            0xBE800000, 0xBEB27217, 0xBECFDF3B, 0xBEEE147B, 0xBEF5C28F, 0xBF600000, 0xBF666666, 0xBF7AE148,
            0xBF800000, 0xBF85F2D9, 0xBFB28F5C, 0xBFBB22D1, 0xBFD851EC, 0xC0875C29, 0xC08947AE]
F_TOP = spans(0x00, 0x23, 0x24, (0x39, 0x45), 0xA3, 0xA4, 0xA5, (0xB9, 0xC3))
assert len(F_TOP) == 30
F_PAT = spans(0x0000, 0x2318, 0x2398, 0x3C75, 0x3CF5, 0x3D2D, 0x3D4C, 0x3D56, 0x3D57, 0x3D61, 0x3D78, 0x3D79,
              0x3D7F, 0x3D80, 0x3D83, 0x3D86, 0x3D87, 0x3D89, 0x3D8A, 0x3DF1, 0x3DFF, 0x3E00, 0x3E1D, 0x3E20,
              0x3E21, 0x3E3B, 0x3E46, 0x3E80, 0x3E84, 0x3EA6, 0x3EAE, 0x3EC6, 0x3F08, (0x3F0A, 0x3F10), 0x3F17,
              0x3F21, 0x3F57, 0x3F80, 0x3F94, 0x3F95, 0x3F98, 0x3F9A, (0x3FA1, 0x3FA5), 0x3FAE, 0x3FAF, 0x3FB0,
              0x3FB4, (0x3FB6, 0x3FB9), 0x3FBB, 0x3FC9, 0x3FCA, 0x3FD0, 0x3FD2, 0x3FEA, 0x3FF4, 0x4000, 0x4004,
              0x4006, 0x4007, 0x400A, 0x400D, 0x401B, 0x4020, 0x4023, 0x4037, 0x403F, 0x4049, 0x4050, 0x407A,
              0x43C3, 0x451B, 0x4583, 0x4597, 0xA318, 0xBC75, 0xBCF5, 0xBD23, 0xBD56, 0xBD57, 0xBD61, 0xBD70,
              0xBD75, 0xBD78, 0xBD79, 0xBD7F, 0xBD80, 0xBD83, 0xBD86, 0xBD87, 0xBD89, 0xBD8A, 0xBDFF, 0xBE00,
              0xBE16, 0xBE20, 0xBE46, 0xBE48, 0xBE72, 0xBE80, 0xBE84, 0xBEB2, 0xBECF, 0xBEE4, 0xBEEA, 0xBEEE,
              0xBEF5, 0xBF0A, 0xBF1C, 0xBF20, 0xBF27, 0xBF32, 0xBF46, 0xBF60, 0xBF66, 0xBF7A, 0xBF80, 0xBF85,
              0xBF8A, 0xBF8E, 0xBF95, 0xBF98, 0xBF9A, 0xBF9E, 0xBFA2, 0xBFA5, 0xBFB2, 0xBFBB, 0xBFC9, 0xBFCC,
              0xBFD8, 0xC01A, 0xC01B, 0xC087, 0xC089)
assert len(F_PAT) == 147
F_PAT_CODE = {p: 77 + i for i, p in enumerate(F_PAT)}


def byte(x, i):
    return (x >> (8 * i)) & 0xFF


def d_form(x, form):
    b7 = byte(x, 7)
    head = [25 + 5 * D_TOP.index(b7) + form] if b7 in D_TOP else [D_ESC[form], b7]
    return head + [byte(x, i) for i in D_FORM_BYTES[form]]


def enc_double(x):
    v = struct.unpack('>d', x.to_bytes(8, 'big'))[0]
    if v == v and abs(v) <= 1e-30:
        return [24]
    k = D_COMMON_BY_TOP.get(x >> 48)
    if k is not None and COMMON_D[k] >> 24 == x >> 24:
        c = COMMON_D[k]
        if byte(x, 2) != byte(c, 2):
            return [2, k, byte(x, 2), byte(x, 1), byte(x, 0)]
        if byte(x, 1) != byte(c, 1):
            return [1, k, byte(x, 1), byte(x, 0)]
        if byte(x, 0) != byte(c, 0):
            return [0, k, byte(x, 0)]
        return [k]
    b = [byte(x, i) for i in range(8)]
    if b[3] == b[2] == b[1] and b[0] >> 4 == b[1] >> 4:
        if b[3] == 0:
            return d_form(x, 3 if b[4] else 2)
        if b[4] == b[3] and b[5] == b[3]:
            return d_form(x, 1)
    if x >> 48 in D_PAT_CODE:
        return [D_PAT_CODE[x >> 48]] + [b[i] for i in range(5, -1, -1)]
    return d_form(x, 0 if b[0] else 4)


def dec_double(s):
    a = s[0]
    if 3 <= a <= 24:
        return COMMON_D[a]
    if a <= 2:
        x = COMMON_D[s[1]]
        for n, i in enumerate(range(a, -1, -1)):
            x = (x & ~(0xFF << (8 * i))) | (s[2 + n] << (8 * i))
        return x
    if a < 75 or a in D_FORM_OF_ESC:
        if a < 75:
            b7, form, rest = D_TOP[(a - 25) // 5], (a - 25) % 5, s[1:]
        else:
            b7, form, rest = s[1], D_FORM_OF_ESC[a], s[2:]
        b = {7: b7}
        for i, v in zip(D_FORM_BYTES[form], rest):
            b[i] = v
        for i in range(5):
            if i not in b:
                b[i] = b[5] if form == 1 else 0
        return sum(b[i] << (8 * i) for i in range(8))
    assert a < 224
    x = D_PAT[a - 75] << 48
    for n, i in enumerate(range(5, -1, -1)):
        x |= s[1 + n] << (8 * i)
    return x


def enc_float(x):
    v = struct.unpack('>f', x.to_bytes(4, 'big'))[0]
    if v == v and abs(v) < 1e-15:
        return [0]
    b = [byte(x, i) for i in range(4)]
    if b[3] not in F_TOP:
        if b[0] == 0:
            return [0xEA, b[3], b[2], b[1]]
        if b[0] == b[1]:
            return [0xEE, b[3], b[2], b[1]]
        return [0xEB, b[3], b[2], b[1], b[0]]
    if x in COMMON_F:
        return [COMMON_F.index(x)]
    if x >> 16 in F_PAT_CODE:
        return [F_PAT_CODE[x >> 16], b[1], b[0]]
    return [47 + F_TOP.index(b[3]), b[2], b[1], b[0]]


def dec_float(s):
    a = s[0]
    if a < 47:
        return COMMON_F[a]
    if a < 77:
        return (F_TOP[a - 47] << 24) | (s[1] << 16) | (s[2] << 8) | s[3]
    if a < 224:
        return (F_PAT[a - 77] << 16) | (s[1] << 8) | s[2]
    x = (s[1] << 24) | (s[2] << 16) | (s[3] << 8)
    if a == 0xEB:
        return x | s[4]
    if a == 0xEE:
        return x | s[3]
    assert a == 0xEA
    return x


for line in open(sys.argv[1]):
    kind, text = line.split()
    x = int(text, 16)
    if kind == 'd':
        e = enc_double(x)
        print(bytes(e).hex().upper(), '%016X' % dec_double(e))
    else:
        e = enc_float(x)
        print(bytes(e).hex().upper(), '%08X' % dec_float(e))
)PY";

/* Random values of every kind the codes tell apart: any bits, model-like
** decimals, values near the common ones, the repeated-byte forms and their
** neighbours, values around the flush thresholds, NaNs and infinities. */
std::vector<uint64_t> random_doubles(std::mt19937_64 &rng, int n)
{
    // Most of these are common values of the model. 0x3FB999999999999A is 0.1, one low byte away
    // from common value 12, so it needs a replacement code even when left unchanged.
    const uint64_t common[] = {0x3FBFFFFFFFFFFFFFull, 0x3FB999999999999Aull, 0xBFF651EB851EB852ull,
                               0x3F50624DD2F1A9FCull, 0x400921FB54442D18ull, 0x4012D97C7F3321D2ull,
                               0xC01921FB54442D18ull, 0x3FF0000000000000ull, 0x3FD0000000000000ull};
    // The order counts: case 6 draws from the first six, five of which have codes of their own in
    // the model while 0x41 needs an escape. Case 3 draws from all ten.
    const uint8_t tops[] = {0x3C, 0x3F, 0x40, 0xBF, 0xC0, 0x41, 0x00, 0x7F, 0xFF, 0x3B};
    std::vector<uint64_t> out;
    for (int i = 0; i < n; i++) {
        // Two numbers are drawn per value whatever the case uses, so the choice of case does not
        // shift the random sequence for later values.
        const uint64_t r = rng();
        uint64_t x = rng();
        switch (i % 8) {
        case 0: break;
        case 1: { /* decimals with up to four places */
            const double scale[] = {1, 10, 100, 1000, 10000};
            // The subtraction wraps in unsigned arithmetic and the cast turns it into a negative
            // number: a remainder of 0 gives -1000000, and with scale 10000 the value is -100.
            const double v = (double)(int64_t)(r % 2000001 - 1000000) / scale[(r >> 32) % 5];
            x = std::bit_cast<uint64_t>(v);
            break;
        }
        case 2: /* a common value with some of its low bytes changed */
            // The shift of 0, 8, 16 or 24 bits leaves a mask of three, two, one or no low bytes.
            // That reaches the codes that replace three, two or one byte, and the bare common
            // value.
            x = common[r % std::size(common)] ^ (x & (0xFFFFFFull >> (8 * ((r >> 8) % 4))));
            break;
        case 3: { /* repeated low bytes, b0 near them */
            // c is the byte to repeat, zero in at least a third of the draws, since the model has
            // separate forms for zero runs.
            const uint64_t c = (r >> 16) % 3 == 0 ? 0 : (r >> 24) & 0xFF;
            // Three times in four b0 shares the high nibble of c, the condition for a
            // repeated-byte form; otherwise it is any byte, which mostly gives a near miss.
            const uint64_t b0 = (r >> 36) % 4 ? (c & 0xF0) | ((r >> 40) & 0xF) : (r >> 40) & 0xFF;
            // The product copies c into b3, b2 and b1. With c = 0x33 and b0 = 0x35 the low half is
            // 0x33333335.
            const uint64_t low = c * 0x01010100ull | b0;
            // Half the time c fills b5 and b4 as well, which is what separates form 1 from a mere
            // run in the low bytes.
            const uint64_t b54 = (r >> 32) % 2 ? c * 0x0101 : (r >> 44) & 0xFFFF;
            x = ((uint64_t)tops[(r >> 4) % std::size(tops)] << 56) | (x & 0x00FF000000000000ull) | (b54 << 32) | low;
            break;
        }
        case 4: /* around 1e-30 */
            // Neighbouring bit patterns are neighbouring doubles, so this covers 32 steps below
            // the threshold to 31 above it. Bit 40 of r sets the sign, because the flush goes by
            // magnitude.
            x = std::bit_cast<uint64_t>(1e-30) + (int64_t)(r % 64) - 32;
            if (r & (1ull << 40))
                x |= 1ull << 63;
            break;
        case 5: /* infinities and NaNs */
            // Keeps sign and fraction and sets the exponent to all ones, which gives a NaN unless
            // the fraction is zero. One draw in eight then clears the fraction to make an
            // infinity.
            x = (x & 0x800FFFFFFFFFFFFFull) | 0x7FF0000000000000ull;
            if ((r & 7) == 0)
                x &= 0xFFF0000000000000ull;
            break;
        case 6: /* a common top byte, any b6 */
            x = ((uint64_t)tops[r % 6] << 56) | (x & 0x00FFFFFFFFFFFFFFull);
            // Half the values get a zero low byte, which the model writes in a shorter form when
            // no common value or two-byte pattern applies.
            if (r & (1ull << 50))
                x &= ~0xFFull;
            break;
        default: /* whole numbers and halves */
            x = std::bit_cast<uint64_t>((double)(int64_t)(r % 20001 - 10000) / 2);
            break;
        }
        out.push_back(x);
    }
    return out;
}

std::vector<uint32_t> random_floats(std::mt19937_64 &rng, int n)
{
    const uint32_t common[] = {0x23187CCFu, 0x3D6147AEu, 0x3F800000u, 0x40490FDBu, 0xBF7AE148u, 0xC08947AEu};
    std::vector<uint32_t> out;
    for (int i = 0; i < n; i++) {
        const uint64_t r = rng();
        uint32_t x = (uint32_t)rng();
        switch (i % 6) {
        case 0: break;
        case 1: {
            const float scale[] = {1, 10, 100, 1000};
            x = std::bit_cast<uint32_t>((float)(int32_t)(r % 200001 - 100000) / scale[(r >> 32) % 4]);
            break;
        }
        case 2:
            // Two random low bytes or one are changed, and the last factor is either all ones or
            // zero: negating 1 as unsigned gives 0xFFFFFFFF, negating 0 gives 0. So about one draw
            // in three stays the exact common value.
            x = common[r % std::size(common)] ^ (x & ((r >> 8) % 2 ? 0xFFu : 0xFFFFu) & -(uint32_t)((r >> 9) % 3 != 0));
            break;
        case 3: /* around 1e-15 */
            // Sixteen steps below 1e-15f to fifteen above, with either sign, around the float
            // flush threshold.
            x = std::bit_cast<uint32_t>(1e-15f) + (int32_t)(r % 32) - 16;
            if (r & (1ull << 40))
                x |= 0x80000000u;
            break;
        case 4: /* any top byte, b0 zero or equal to b1 */
            // Both variants aim at the float escapes, which drop b0 when it is zero or repeats b1.
            // Top bytes with codes of their own turn up too and must not take that path.
            x = (r & 1) ? (x & ~0xFFu) : (x & ~0xFFu) | ((x >> 8) & 0xFF);
            break;
        default: x = (x & 0x807FFFFFu) | 0x7F800000u; break;
        }
        out.push_back(x);
    }
    return out;
}

TEST_F(Viz22Float, RandomValuesAgreeWithAnIndependentModel)
{
    // The fixed seed makes a failure repeatable. Both generators share rng, so the floats depend
    // on the doubles having been drawn first.
    std::mt19937_64 rng(0x5EEDF10A7ull);
    const std::vector<uint64_t> doubles = random_doubles(rng, 100000);
    const std::vector<uint32_t> floats = random_floats(rng, 100000);
    std::vector<std::string> inputs;
    char line[32];
    for (uint64_t x : doubles) {
        snprintf(line, sizeof line, "d %016" PRIX64, x);
        inputs.push_back(line);
    }
    for (uint32_t x : floats) {
        snprintf(line, sizeof line, "f %08" PRIX32, x);
        inputs.push_back(line);
    }
    // The model prints the encoding, a space and the bits read back, such as "0F 3FF0000000000000"
    // for 1.0. The text built below must have the same form.
    const std::vector<std::string> want = testPythonLines(kModel, inputs);
    ASSERT_EQ(want.size(), inputs.size()) << "python3 is needed as the reference";

    /* All values through one stream, as the array writers put them. */
    std::vector<char> stream(inputs.size() * 9);
    // The stream allows 9 bytes for each value, the longest double form in the model. w ends up
    // behind the last value and then serves as the end for the readers.
    char *w = stream.data();
    for (uint64_t x : doubles) {
        const double v = std::bit_cast<double>(x);
        viz22_write_double(&w, &v);
    }
    for (uint32_t x : floats) {
        const float v = std::bit_cast<float>(x);
        viz22_write_float(&w, &v);
    }
    char *r = stream.data();
    // inputs, want and the stream all hold the doubles first and then the floats, so one index
    // serves for all three.
    for (size_t i = 0; i < inputs.size(); i++) {
        char *start = r;
        std::string back;
        if (i < doubles.size()) {
            double v;
            viz22_read_double(&r, w, &v);
            back = hex64(std::bit_cast<uint64_t>(v));
        } else {
            float v;
            viz22_read_float(&r, w, &v);
            snprintf(line, sizeof line, "%08" PRIX32, std::bit_cast<uint32_t>(v));
            back = line;
        }
        // Lengths are not recorded while writing; the bytes the reader consumed are taken as the
        // encoding. A wrong length therefore shows up as a mismatch too.
        const std::string got = hex(Bytes(start, r)) + " " + back;
        if (got != want[i]) {
            ADD_FAILURE() << inputs[i] << ": " << got << ", model " << want[i];
            return; /* the stream is out of step from here */
        }
    }
    // After the last value the reader must have used up exactly what was written.
    EXPECT_EQ(r, w);
}

} // namespace
