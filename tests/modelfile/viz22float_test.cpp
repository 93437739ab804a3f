#include "modelfile/viz22.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "modelfile/vizstruct.h"
#include "tests/support/vyrtestpy.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Viz22Float : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(viz22_build_tables(), VIZ22_BUILD_TABLES_DONE); }
};

Bytes encode_double(double v)
{
    char buf[16];
    char *p = buf;
    viz22_write_double(&p, &v);
    return Bytes(buf, p);
}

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
    std::vector<char> buf(b.begin(), b.end());
    char *p = buf.data();
    double v = -7.0;
    viz22_read_double(&p, buf.data() + buf.size(), &v);
    if (used)
        *used = (size_t)(p - buf.data());
    return v;
}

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
    char t[4];
    for (uint8_t c : b) {
        snprintf(t, sizeof t, "%02X", c);
        s += t;
    }
    return s;
}

std::string hex64(uint64_t v)
{
    char b[17];
    snprintf(b, sizeof b, "%016" PRIX64, v);
    return b;
}

struct DoubleCase {
    const char *text;  /* the value, as Python reads it */
    const char *bits;  /* its IEEE pattern, checked against Python */
    Bytes want;        /* empty: only the first byte is stated */
    int first;         /* first byte (-1: see want) */
    size_t length;     /* with first */
    const char *notes; /* what reads back when not the value itself */
};

const double kPi = 3.141592653589793;

std::vector<DoubleCase> double_cases()
{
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
    std::vector<std::string> want = testPythonLines("import struct,sys\n"
                                                    "for l in open(sys.argv[1]):\n"
                                                    "    print(struct.pack('>d', float(l)).hex().upper())\n",
                                                    texts);
    ASSERT_EQ(want.size(), texts.size()) << "python3 is needed as the reference";
    std::vector<DoubleCase> cases = double_cases();
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(want[i], cases[i].bits) << cases[i].text;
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
        EXPECT_EQ(used, got.size());
        if (c.notes)
            EXPECT_EQ(std::bit_cast<uint64_t>(back), 0u);
        else
            EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v));
    }
    EXPECT_NE(encode_double(1.0000001e-30), Bytes{24});
    EXPECT_EQ(decode_double(encode_double(1.0000001e-30)), 1.0000001e-30);
    EXPECT_EQ(encode_double(kPi)[0], 17);
}

/* The repeated-byte forms keep the pattern, not the low nibble. */
TEST_F(Viz22Float, LossyFormsRoundOntoThePattern)
{
    struct Case {
        uint64_t bits, back;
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
    const uint64_t patterns[] = {0x7FF0000000000000ull, 0xFFF0000000000000ull, 0x7FF8000000000000ull,
                                 0x7FF4000000000011ull, 0xFFF123456789ABCDull};
    for (uint64_t bits : patterns) {
        const Bytes b = encode_double(std::bit_cast<double>(bits));
        EXPECT_NE(b[0], 24);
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
        if (c.want == Bytes{0})
            EXPECT_EQ(std::bit_cast<uint32_t>(back), 0u);
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(c.value));
    }
    EXPECT_NE(encode_float(1.1e-15f), Bytes{0});
    EXPECT_EQ(decode_float(encode_float(1.1e-15f)), 1.1e-15f);
}

/* Readers outside a guarded read: the error is reported, nothing past the
** end is read, the cursor stays inside. */
TEST_F(Viz22Float, CutAndIllegalItemsStayInBounds)
{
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
    Bytes cut{0xED, 0x42, 0x00};
    Bytes index{0x01, 0x19, 0x00, 0x00};
    Bytes good{0x0F};
    EXPECT_EQ(viz_guarded_read(guarded_read_double, &cut), VIZ_DATA_ERROR);
    EXPECT_EQ(viz_guarded_read(guarded_read_double, &index), VIZ_DATA_ERROR);
    EXPECT_EQ(viz_guarded_read(guarded_read_double, &good), 0);
}

} // namespace
