/*
 * Checks that model-file field values turn into text and back, for integers, reals, narrow and
 * wide strings, and that text converts between the process's UTF-8 and a file's own encoding.
 * Values go out through viz_format and come in through viz_scan_value, while viz_copy_field_value
 * moves them from field to field without text. VizTestHandle owns the VIZ_FILE and disposes of it
 * at the end of the scope. Settings on the VIZ_FILE steer the results: exact_numbers picks
 * hexadecimal or decimal reals, and viz_setup_transcoding fixes the file's encoding.
 */
#include "modelfile/viztext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/memmgr.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestcmd.h"

namespace {

// Gives the double's bit pattern, so a test can compare it down to the last bit.
uint64_t bits_of(double v)
{
    uint64_t b;
    memcpy(&b, &v, sizeof b);
    return b;
}

struct Formatted {
    int result;
    std::string text;
    int32_t i;
    double r;
    int kind;
};

// The outputs start at -1, so a result the call leaves alone can be told from one it stores. buf
// starts with no defined content, so viz_format must terminate it even when it returns 0; the
// refused cases expect an empty text.
Formatted format(VIZ_FILE *f, int flags, const void *value)
{
    Formatted out{0, "", -1, -1.0, -1};
    char buf[256];
    out.result = viz_format(f, buf, flags, value, &out.i, &out.r, &out.kind);
    out.text = buf;
    return out;
}

TEST(VizValueText, FormatByType)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    const int32_t minInt = -2147483647 - 1, big = -2000000001;
    const int16_t sh = -5;
    const unsigned char uc = 200;
    const uint16_t us = 65535;
    const char ch = 'q';
    const char inlineText[8] = "abc";
    const char empty[4] = "";
    const char *ptr = "p\xc3\xa9";
    const char *nullPtr = nullptr;
    const char *const *indirect = &ptr;
    const char16_t *wide = u"w\u00e9";
    const char16_t *nullWide = nullptr;
    // Missing text and a missing number differ: an empty or null string gives the word NULL with
    // result 1, but a null address for an int gives result 0 and no text. kind is filled in even
    // then, and the refused flags 0 and 12 come back unchanged in it. VIZ_T_INT9 reports kind 1,
    // while VIZ_T_INT11 keeps 11.
    struct Case {
        int flags;
        const void *value;
        int result;
        const char *text;
        int kind;
    } cases[] = {
        {VIZ_T_INT, &minInt, 1, "-2147483648", 1},
        {VIZ_T_INT9, &big, 1, "-2000000001", 1},
        {VIZ_T_INT11, &big, 1, "-2000000001", 11},
        {VIZ_T_SHORT, &sh, 1, "-5", 1},
        {VIZ_T_UCHAR, &uc, 1, "200", 1},
        {VIZ_T_USHORT, &us, 1, "65535", 1},
        {VIZ_T_CHAR, &ch, 1, "q", 4},
        {VIZ_T_STRING, inlineText, 1, "abc", 3},
        {VIZ_T_STRING, empty, 1, "NULL", 3},
        {VIZ_T_STRING | VIZ_F_POINTER, &ptr, 1, "p\xc3\xa9", 3},
        {VIZ_T_STRING | VIZ_F_POINTER, &nullPtr, 1, "NULL", 3},
        {VIZ_T_STRING | VIZ_F_POINTER | VIZ_F_INDIRECT, &indirect, 1, "p\xc3\xa9", 3},
        {VIZ_T_WSTRING | VIZ_F_POINTER, &wide, 1, "w\xc3\xa9", 10},
        {VIZ_T_WSTRING | VIZ_F_POINTER, &nullWide, 1, "NULL", 10},
        {VIZ_T_WSTRING, nullptr, 1, "NULL", 10},
        {VIZ_T_INT, nullptr, 0, "", 1},
        {0, &minInt, 0, "", 0},
        {12, &minInt, 0, "", 12},
    };
    for (const Case &c : cases) {
        Formatted got = format(f, c.flags, c.value);
        EXPECT_EQ(got.result, c.result) << c.text;
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.kind, c.kind) << c.text;
    }
    EXPECT_EQ(format(f, VIZ_T_INT, &minInt).i, minInt);
    EXPECT_EQ(format(f, VIZ_T_UCHAR, &uc).i, 200);
}

TEST(VizValueText, RealsExactAndDecimal)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    const double tenth = 0.1, one = 1.0, tiny = -1e-31, huge = 1e31;
    const float fone = 1.0f, fhalf = 0.5f, fnear = 0.99999994f;
    // In exact mode the text is the value's hexadecimal bit pattern, shortened. The double 1.0 is
    // 3FF0000000000000 and loses its trailing zeros to give 3FF; the float 1.0 is 3F800000 and
    // gives 3F8. In 0.1 the digit 9 repeats, and R stands for that run. fnear, one step below
    // 1.0f, comes out as 3F8 too. The double -1e-31 is taken as zero in both modes.
    struct Case {
        int exact;
        int flags;
        const void *value;
        const char *text;
        double real;
    } cases[] = {
        {1, VIZ_T_DOUBLE, &tenth, "3FB9R", 0.1},
        {1, VIZ_T_DOUBLE, &one, "3FF", 1.0},
        {1, VIZ_T_DOUBLE, &tiny, "0", 0.0},
        {0, VIZ_T_DOUBLE, &one, "1.", 1.0},
        {0, VIZ_T_DOUBLE, &huge, "1.000000e+31", 1e31},
        {0, VIZ_T_DOUBLE, &tiny, "0.", 0.0},
        {1, VIZ_T_FLOAT, &fone, "3F8", -1.0},
        {1, VIZ_T_FLOAT, &fnear, "3F8", -1.0},
        {0, VIZ_T_FLOAT, &fhalf, "0.5", -1.0},
    };
    for (const Case &c : cases) {
        f->exact_numbers = c.exact;
        Formatted got = format(f, c.flags, c.value);
        EXPECT_EQ(got.result, 1);
        EXPECT_EQ(got.text, c.text);
        // The float rows expect -1.0, the preset from format(): viz_format hands back a real for
        // doubles but leaves r alone for floats.
        EXPECT_EQ(got.r, c.real) << c.text;
    }
}

TEST(VizValueText, ScanByType)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    f->exact_numbers = 1;
    int32_t i = 0;
    EXPECT_EQ(viz_scan_value(f, "-2147483648", VIZ_T_INT, &i), 1);
    EXPECT_EQ(i, -2147483647 - 1);
    EXPECT_EQ(viz_scan_value(f, "x", VIZ_T_INT11, &i), 0);
    EXPECT_EQ(viz_scan_value(f, nullptr, VIZ_T_INT, &i), 0);
    double d = 0;
    ASSERT_EQ(viz_scan_value(f, "3FB9R", VIZ_T_DOUBLE, &d), 1);
    // R repeats the digit before it until there are 16 digits. The pattern of 0.1 ends in 9A, so
    // the value read back is one unit lower in the last place.
    EXPECT_EQ(bits_of(d), 0x3FB9999999999999ull);
    ASSERT_EQ(viz_scan_value(f, "1.5", VIZ_T_DOUBLE, &d), 1); /* decimal text falls back */
    EXPECT_EQ(d, 1.5);
    // VIZ_F_DECIMAL overrides exact mode. Without it, 40 could be taken for the shortened pattern
    // 4000000000000000, which is 2.0.
    ASSERT_EQ(viz_scan_value(f, "40", VIZ_T_DOUBLE | VIZ_F_DECIMAL, &d), 1);
    EXPECT_EQ(d, 40.0);
    EXPECT_EQ(viz_scan_value(f, "-", VIZ_T_DOUBLE | VIZ_F_DECIMAL, &d), 0);
    float fl = 0;
    ASSERT_EQ(viz_scan_value(f, "3F8", VIZ_T_FLOAT, &fl), 1);
    EXPECT_EQ(fl, 1.0f);
    f->exact_numbers = 0;
    ASSERT_EQ(viz_scan_value(f, "40", VIZ_T_DOUBLE, &d), 1);
    EXPECT_EQ(d, 40.0);
    char c = 0;
    ASSERT_EQ(viz_scan_value(f, "q", VIZ_T_CHAR, &c), 1);
    EXPECT_EQ(c, 'q');
    int16_t s = 0;
    ASSERT_EQ(viz_scan_value(f, "-7", VIZ_T_SHORT, &s), 1);
    EXPECT_EQ(s, -7);
    unsigned char uc = 0;
    ASSERT_EQ(viz_scan_value(f, "300", VIZ_T_UCHAR, &uc), 1);
    EXPECT_EQ(uc, 44); /* stored as one byte */

    char field[16] = "old";
    ASSERT_EQ(viz_scan_value(f, nullptr, VIZ_T_STRING, field), 1);
    EXPECT_STREQ(field, "");
    ASSERT_EQ(viz_scan_value_n(f, "a long text that does not fit", VIZ_T_STRING, field, sizeof field), 1);
    EXPECT_STREQ(field, "a long text tha");
    // p points at a literal, so the call has to overwrite the pointer without releasing what it
    // pointed to.
    char *p = (char *)"keep";
    ASSERT_EQ(viz_scan_value(f, nullptr, VIZ_T_STRING | VIZ_F_POINTER, &p), 1);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(viz_scan_value(f, "copy", VIZ_T_STRING | VIZ_F_POINTER, &p), 1);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "copy");
    rlsmem(p);

    char16_t wfield[8] = u"old";
    // sizeof passes bytes, not characters: 16 bytes are 8 UTF-16 units, so 7 units and the
    // terminator remain. The two UTF-8 bytes of the accented letter become one unit.
    ASSERT_EQ(viz_scan_value_n(f, "w\xc3\xa9xyzabcdef", VIZ_T_WSTRING, wfield, sizeof wfield), 1);
    EXPECT_EQ(std::u16string(wfield), u"w\u00e9xyzab");
    char16_t *wp = nullptr;
    ASSERT_EQ(viz_scan_value(f, "w\xc3\xa9", VIZ_T_WSTRING | VIZ_F_POINTER, &wp), 1);
    ASSERT_NE(wp, nullptr);
    EXPECT_EQ(std::u16string(wp), u"w\u00e9");
    rlsmem(wp);
}

TEST(VizValueText, CopyField)
{
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    double d = 2.5, dt = 0;
    ASSERT_EQ(viz_copy_field_value(f, &d, VIZ_T_DOUBLE, 0, &dt), 1);
    EXPECT_EQ(dt, 2.5);
    int16_t s = -3, st = 0;
    ASSERT_EQ(viz_copy_field_value(f, &s, VIZ_T_USHORT, 0, &st), 1);
    EXPECT_EQ(st, -3);
    char in[32] = "inline text", out[8] = "";
    ASSERT_EQ(viz_copy_field_value(f, in, VIZ_T_STRING, sizeof out, out), 1);
    EXPECT_STREQ(out, "inline ");
    const char *src = "pointer";
    char *dst = nullptr;
    ASSERT_EQ(viz_copy_field_value(f, &src, VIZ_T_STRING | VIZ_F_POINTER, 0, &dst), 1);
    ASSERT_NE(dst, nullptr);
    EXPECT_NE(dst, src);
    EXPECT_STREQ(dst, "pointer");
    EXPECT_GE(getmem_area_size(dst), 8u);
    rlsmem(dst);
    // No handle is needed here, and the size is a minimum for the new block: the text takes 8
    // bytes but 40 are asked for. dst still holds the address just released, so it must serve as
    // output only.
    ASSERT_EQ(viz_copy_field_value(nullptr, &src, VIZ_T_STRING | VIZ_F_ARRAY_SLOT, 40, &dst), 1);
    EXPECT_STREQ(dst, "pointer");
    EXPECT_GE(getmem_area_size(dst), 40u);
    rlsmem(dst);
    const char *none = nullptr;
    dst = (char *)"x";
    ASSERT_EQ(viz_copy_field_value(f, &none, VIZ_T_STRING | VIZ_F_POINTER, 0, &dst), 1);
    EXPECT_EQ(dst, nullptr);
    const char16_t *wsrc = u"wide";
    char16_t *wdst = nullptr;
    ASSERT_EQ(viz_copy_field_value(f, &wsrc, VIZ_T_WSTRING | VIZ_F_POINTER, 0, &wdst), 1);
    EXPECT_EQ(std::u16string(wdst), u"wide");
    EXPECT_GE(getmem_area_size(wdst), 10u);
    rlsmem(wdst);
    int32_t bad = 0;
    EXPECT_EQ(viz_copy_field_value(f, &bad, 13, 0, &bad), 0);
}

TEST(VizTranscoding, LanguageFileAgreesWithIconv)
{
    const std::string text =
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88 A-1";
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    // The third argument decides between the language's own encoding (0, here EUC-JP) and UTF-8
    // (1, as the next test shows).
    viz_setup_transcoding(f, 1 /* Japanese */, 0, 1);
    ASSERT_EQ(f->tc_setup_done, 1);
    ASSERT_EQ(f->tc_needed, 1);
    EXPECT_TRUE(qmoEncodingIsEucJp(f->file_encoding));
    const std::string want = viz_test_iconv(text, "EUC-JP");
    ASSERT_FALSE(want.empty()) << "iconv is needed as the reference";
    char out[256], back[256];
    // The last argument gives the direction: 0 writes process text in the file's encoding, 1
    // brings it back.
    EXPECT_EQ(std::string(viz_conv_strcpy(f, out, text.c_str(), 0)), want);
    EXPECT_EQ(std::string(viz_conv_strcpy(f, back, out, 1)), text);

    /* wide values go to the file's encoding and come back */
    char16_t wide[32];
    ASSERT_NE(vyr_str_to_wstr(wide, text.c_str()), nullptr);
    const char16_t *wp = wide;
    char formatted[256];
    ASSERT_EQ(viz_format(f, formatted, VIZ_T_WSTRING | VIZ_F_POINTER, &wp, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(std::string(formatted), want);
    char16_t *scanned = nullptr;
    ASSERT_EQ(viz_scan_value(f, formatted, VIZ_T_WSTRING | VIZ_F_POINTER, &scanned), 1);
    EXPECT_EQ(std::u16string(scanned), std::u16string(wide));
    rlsmem(scanned);
    char *copy = nullptr;
    ASSERT_NE(viz_conv_make_scopy(f, &copy, out), nullptr);
    EXPECT_EQ(std::string(copy), text);
    rlsmem(copy);

    /* set up once per handle */
    viz_setup_transcoding(f, 1, 1, 1);
    // On a fresh handle these arguments would select UTF-8; here the first setup stands.
    EXPECT_TRUE(qmoEncodingIsEucJp(f->file_encoding));
}

TEST(VizTranscoding, Utf8AndWesternFiles)
{
    // The literal is split because a hexadecimal escape takes in as many hex digits as follow, so
    // the e would join the 9f.
    const std::string text = "Stra\xc3\x9f"
                             "e \xe2\x82\xac 5";
    VizTestHandle h;
    VIZ_FILE *f = h.write();
    viz_setup_transcoding(f, 1, 1, 1);
    EXPECT_EQ(f->file_encoding, ENCODING_UTF8);
    EXPECT_EQ(f->tc_needed, 0); /* process and file are both UTF-8 */
    char out[256];
    EXPECT_EQ(std::string(viz_conv_strcpy(f, out, text.c_str(), 0)), text);

    VizTestHandle g;
    VIZ_FILE *w = g.write();
    viz_setup_transcoding(w, 6, 0, 1);
    EXPECT_EQ(w->file_encoding, ENCODING_ISO_8859_15);
    ASSERT_EQ(w->tc_needed, 1);
    const std::string want = viz_test_iconv(text, "ISO-8859-15");
    ASSERT_FALSE(want.empty()) << "iconv is needed as the reference";
    EXPECT_EQ(std::string(viz_conv_strcpy(w, out, text.c_str(), 0)), want);
    char back[256];
    EXPECT_EQ(std::string(viz_conv_strcpy(w, back, out, 1)), text);
    /* what the file's encoding lacks is written as "_" */
    EXPECT_EQ(std::string(viz_conv_strcpy(w, out,
                                          "a\xe6\x97\xa5"
                                          "b",
                                          0)),
              "a_b");
}

} // namespace
