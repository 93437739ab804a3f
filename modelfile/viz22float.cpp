/*
** Doubles and floats of the compact binary form. A first byte names a
** common value, a common top pattern (the value's top 16 bits), a common
** top byte with one of five byte forms, or an escape; only the bytes the
** code does not imply follow. Bytes are numbered by significance (b7..b0 of
** a double, b3..b0 of a float) and taken from the IEEE bit pattern by
** shifts, so the stream does not depend on the host's byte order.
**
** The code lists are constant data, and so are the lookup caches over
** them: built at compile time, nothing to set up or guard at run time.
*/
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "modelfile/viz22.h"
#include "modelfile/viz22run.h"
#include "modelfile/vizstruct.h"

namespace {

constexpr uint8_t kNone = 0xFF;

/* ---- doubles ---- */

constexpr int kFirstCommonDouble = 3;
constexpr int kLastCommonDouble = 24;
constexpr uint8_t kZeroCode = 24;
constexpr uint64_t kTinyBits = std::bit_cast<uint64_t>(1e-30);

/* Codes 3 to 24. Entries 3, 4 and 12 are one unit below 0.125, 1 and the
** double nearest to 0.1: a value just below those round numbers, as a
** computation often leaves it, then costs one byte, and 0.1 itself three. */
constexpr uint64_t kCommonDouble[kLastCommonDouble + 1] = {
    0,
    0,
    0,
    0x3FBFFFFFFFFFFFFFull, /* below 0.125 */
    0x3FEFFFFFFFFFFFFFull, /* below 1 */
    0xBFF651EB851EB852ull, /* -1.395 */
    0x3FF651EB851EB852ull, /* 1.395 */
    0x3F50624DD2F1A9FCull, /* 0.001 */
    0x3F689374BC6A7EFAull, /* 0.003 */
    0x3F747AE147AE147Bull, /* 0.005 */
    0x3F847AE147AE147Bull, /* 0.01 */
    0x3FAEB851EB851EB8ull, /* 0.06 */
    0x3FB9999999999999ull, /* below 0.1 */
    0x3FD0000000000000ull, /* 0.25 */
    0x3FE0000000000000ull, /* 0.5 */
    0x3FF0000000000000ull, /* 1 */
    0xBFF0000000000000ull, /* -1 */
    0x400921FB54442D18ull, /* pi */
    0x3FF921FB54442D18ull, /* pi/2 */
    0x401921FB54442D18ull, /* 2 pi */
    0x4012D97C7F3321D2ull, /* 3 pi/2 */
    0xC00921FB54442D18ull, /* -pi */
    0xBFF921FB54442D18ull, /* -pi/2 */
    0xC01921FB54442D18ull, /* -2 pi */
    0x0000000000000000ull, /* 0 */
};
static_assert(kCommonDouble[3] == std::bit_cast<uint64_t>(0.125) - 1);
static_assert(kCommonDouble[4] == std::bit_cast<uint64_t>(1.0) - 1);
static_assert(kCommonDouble[12] == std::bit_cast<uint64_t>(0.1) - 1);

/* Top bytes with codes of their own: base code 25 + 5 i, then the five
** forms. 0x00 takes an eleventh index (for 0.0) without codes. */
constexpr int kDoubleTopBytes = 10;
constexpr uint8_t kDoubleTopByte[kDoubleTopBytes + 1] = {0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0xBC,
                                                         0xBD, 0xBE, 0xBF, 0xC0, 0x00};
constexpr uint8_t kFirstBaseCode = 25;
constexpr uint8_t kFirstDoublePattern = 75;

struct PatternRange {
    uint16_t first, last;
};

constexpr PatternRange kDoublePatternRanges[] = {
    {0x3FB0, 0x3FB1}, {0x3FB5, 0x3FB5}, {0x3FC0, 0x3FC5}, {0x3FC7, 0x3FCA}, {0x3FCC, 0x3FCD},
    {0x3FCF, 0x4018}, {0xBFC0, 0xBFC0}, {0xBFD0, 0xBFD1}, {0xBFD3, 0xBFDE}, {0xBFE0, 0xBFFC},
    {0xBFFE, 0xC00A}, {0xC00C, 0xC00C}, {0xC010, 0xC011},
};

template <int N, size_t R> constexpr auto expand(const PatternRange (&ranges)[R])
{
    struct {
        uint16_t v[N];
        int n;
    } out{};
    for (const PatternRange &r : ranges)
        for (int p = r.first; p <= r.last; p++)
            out.v[out.n < N ? out.n : N - 1] = (uint16_t)p, out.n++;
    return out;
}

constexpr int kDoublePatterns = 149;
constexpr auto kDoublePatternList = expand<kDoublePatterns>(kDoublePatternRanges);
static_assert(kDoublePatternList.n == kDoublePatterns);
static_assert(kDoublePatternList.v[90 - kFirstDoublePattern] == 0x3FCF);
static_assert(kDoublePatternList.v[123 - kFirstDoublePattern] == 0x3FF0);
static_assert(kDoublePatternList.v[148 - kFirstDoublePattern] == 0x4009);
static_assert(kDoublePatternList.v[164 - kFirstDoublePattern] == 0xBFC0);
static_assert(kDoublePatternList.v[kDoublePatterns - 1] == 0xC011);

/* The five forms of a top byte: which of b6 to b0 follow (see kRunBytes). */
enum : uint8_t { FORM_FULL, FORM_REPEAT, FORM_TWO, FORM_THREE, FORM_SIX };
constexpr uint8_t kFormEscape[5] = {0xED, 0xEE, 0xEA, 0xEB, 0xEC};
constexpr int kFormBytes[5] = {7, 2, 2, 3, 6};

/* ---- floats ---- */

constexpr int kCommonFloats = 47;
constexpr uint32_t kCommonFloat[kCommonFloats] = {
    0x00000000, 0x23187CCF, 0x23987CCF, 0x3D6147AE, 0x3D8A3D71, 0x3DF1A9FC, 0x3E000000, 0x3E200000,
    0x3E46A7F0, 0x3E800000, 0x3EA66666, 0x3F800000, 0x3FEA1CAC, 0x3FF43958, 0x40003127, 0x40040831,
    0x40079DB2, 0x400A1CAC, 0x401B020C, 0x402051EC, 0x4023851F, 0x40490FDB, 0x407A8F5C, 0xA3187CCF,
    0xBD751D6E, 0xBD8A3D71, 0xBDFF98CB, 0xBE000000, 0xBE200000, 0xBE46A7F0, 0xBE48B439, 0xBE72B021,
    0xBE800000, 0xBEB27217, 0xBECFDF3B, 0xBEEE147B, 0xBEF5C28F, 0xBF600000, 0xBF666666, 0xBF7AE148,
    0xBF800000, 0xBF85F2D9, 0xBFB28F5C, 0xBFBB22D1, 0xBFD851EC, 0xC0875C29, 0xC08947AE,
};

constexpr int kFloatTopBytes = 30;
constexpr uint8_t kFirstFloatTopCode = 47;
constexpr PatternRange kFloatTopRanges[] = {{0x00, 0x00}, {0x23, 0x24}, {0x39, 0x45}, {0xA3, 0xA5}, {0xB9, 0xC3}};
constexpr auto kFloatTopList = expand<kFloatTopBytes>(kFloatTopRanges);
static_assert(kFloatTopList.n == kFloatTopBytes);

constexpr int kFloatPatterns = 147;
constexpr uint8_t kFirstFloatPattern = 77;
constexpr PatternRange kFloatPatternRanges[] = {
    {0x0000, 0x0000}, {0x2318, 0x2318}, {0x2398, 0x2398}, {0x3C75, 0x3C75}, {0x3CF5, 0x3CF5}, {0x3D2D, 0x3D2D},
    {0x3D4C, 0x3D4C}, {0x3D56, 0x3D57}, {0x3D61, 0x3D61}, {0x3D78, 0x3D79}, {0x3D7F, 0x3D80}, {0x3D83, 0x3D83},
    {0x3D86, 0x3D87}, {0x3D89, 0x3D8A}, {0x3DF1, 0x3DF1}, {0x3DFF, 0x3E00}, {0x3E1D, 0x3E1D}, {0x3E20, 0x3E21},
    {0x3E3B, 0x3E3B}, {0x3E46, 0x3E46}, {0x3E80, 0x3E80}, {0x3E84, 0x3E84}, {0x3EA6, 0x3EA6}, {0x3EAE, 0x3EAE},
    {0x3EC6, 0x3EC6}, {0x3F08, 0x3F08}, {0x3F0A, 0x3F10}, {0x3F17, 0x3F17}, {0x3F21, 0x3F21}, {0x3F57, 0x3F57},
    {0x3F80, 0x3F80}, {0x3F94, 0x3F95}, {0x3F98, 0x3F98}, {0x3F9A, 0x3F9A}, {0x3FA1, 0x3FA5}, {0x3FAE, 0x3FB0},
    {0x3FB4, 0x3FB4}, {0x3FB6, 0x3FB9}, {0x3FBB, 0x3FBB}, {0x3FC9, 0x3FCA}, {0x3FD0, 0x3FD0}, {0x3FD2, 0x3FD2},
    {0x3FEA, 0x3FEA}, {0x3FF4, 0x3FF4}, {0x4000, 0x4000}, {0x4004, 0x4004}, {0x4006, 0x4007}, {0x400A, 0x400A},
    {0x400D, 0x400D}, {0x401B, 0x401B}, {0x4020, 0x4020}, {0x4023, 0x4023}, {0x4037, 0x4037}, {0x403F, 0x403F},
    {0x4049, 0x4049}, {0x4050, 0x4050}, {0x407A, 0x407A}, {0x43C3, 0x43C3}, {0x451B, 0x451B}, {0x4583, 0x4583},
    {0x4597, 0x4597}, {0xA318, 0xA318}, {0xBC75, 0xBC75}, {0xBCF5, 0xBCF5}, {0xBD23, 0xBD23}, {0xBD56, 0xBD57},
    {0xBD61, 0xBD61}, {0xBD70, 0xBD70}, {0xBD75, 0xBD75}, {0xBD78, 0xBD79}, {0xBD7F, 0xBD80}, {0xBD83, 0xBD83},
    {0xBD86, 0xBD87}, {0xBD89, 0xBD8A}, {0xBDFF, 0xBE00}, {0xBE16, 0xBE16}, {0xBE20, 0xBE20}, {0xBE46, 0xBE46},
    {0xBE48, 0xBE48}, {0xBE72, 0xBE72}, {0xBE80, 0xBE80}, {0xBE84, 0xBE84}, {0xBEB2, 0xBEB2}, {0xBECF, 0xBECF},
    {0xBEE4, 0xBEE4}, {0xBEEA, 0xBEEA}, {0xBEEE, 0xBEEE}, {0xBEF5, 0xBEF5}, {0xBF0A, 0xBF0A}, {0xBF1C, 0xBF1C},
    {0xBF20, 0xBF20}, {0xBF27, 0xBF27}, {0xBF32, 0xBF32}, {0xBF46, 0xBF46}, {0xBF60, 0xBF60}, {0xBF66, 0xBF66},
    {0xBF7A, 0xBF7A}, {0xBF80, 0xBF80}, {0xBF85, 0xBF85}, {0xBF8A, 0xBF8A}, {0xBF8E, 0xBF8E}, {0xBF95, 0xBF95},
    {0xBF98, 0xBF98}, {0xBF9A, 0xBF9A}, {0xBF9E, 0xBF9E}, {0xBFA2, 0xBFA2}, {0xBFA5, 0xBFA5}, {0xBFB2, 0xBFB2},
    {0xBFBB, 0xBFBB}, {0xBFC9, 0xBFC9}, {0xBFCC, 0xBFCC}, {0xBFD8, 0xBFD8}, {0xC01A, 0xC01B}, {0xC087, 0xC087},
    {0xC089, 0xC089},
};
constexpr auto kFloatPatternList = expand<kFloatPatterns>(kFloatPatternRanges);
static_assert(kFloatPatternList.n == kFloatPatterns);
static_assert(kFloatPatternList.v[kFloatPatterns - 1] == 0xC089);

constexpr uint8_t kFloatEscapeFull = 0xEB;   /* b3 b2 b1 b0 */
constexpr uint8_t kFloatEscapeZero = 0xEA;   /* b3 b2 b1, b0 zero */
constexpr uint8_t kFloatEscapeRepeat = 0xEE; /* b3 b2 b1, b0 equal to b1 */

/* ---- lookup caches ---- */

/* The form of an escape code; -1 for an unassigned code. */
constexpr int escape_form(uint8_t code)
{
    switch (code) {
    case 0xED: return FORM_FULL;
    case 0xEE: return FORM_REPEAT;
    case 0xEA: return FORM_TWO;
    case 0xEB: return FORM_THREE;
    case 0xEC: return FORM_SIX;
    default: return -1;
    }
}

/* What a top-16-bit key stands for: a common value (code for doubles,
** index + 1 for floats; 0 none) and a pattern code (0 none). */
struct KeyEntry {
    uint8_t common;
    uint8_t pattern;
};

/* How an item stands in the stream: hlen header bytes, then the big-endian
** bytes s to s + n - 1 of the value (b7 being byte 0). Every double code is
** such a run; the bytes outside it are fixed by the code (or by the common
** value the second header byte names) or repeat b5. */
struct DoubleItem {
    uint8_t hlen, s, n;
    uint8_t slow;    /* unassigned code: read byte by byte */
    uint8_t common;  /* the second header byte names the common value */
    uint8_t repeat;  /* b4 to b0 repeat b5 */
    uint8_t shift;   /* 8 s */
    uint8_t total;   /* hlen + n */
    uint8_t key;     /* mask of the second byte as an index of kCommonDouble */
    uint64_t fixed;  /* bits outside the run */
    uint64_t mask;   /* bits of the run */
    uint64_t keep;   /* bits the named common value gives */
    uint64_t spread; /* b5 times this fills b4 to b0 */
};

/* Byte runs of the five forms and of a pattern code (form 5): the first
** byte after b7 and the count. An escape adds b7 in front. */
constexpr int kPatternForm = 5;
constexpr uint8_t kRunStart[6] = {1, 1, 1, 1, 1, 2};
constexpr uint8_t kRunBytes[6] = {7, 2, 2, 3, 6, 6};

constexpr uint64_t run_mask(int s, int n)
{
    return n == 0 ? 0 : (n == 8 ? ~0ull : ((1ull << (8 * n)) - 1) << (8 * (8 - s - n)));
}

/* How a double is written, packed in a word: the header (bits 0-15), its
** length (16-23), the left shift that brings the run's first byte to the
** top (24-31) and the item's length (32-39). */
constexpr uint64_t write_item(uint32_t head, uint32_t hlen, uint32_t s, uint32_t n)
{
    return head | (uint64_t)hlen << 16 | (uint64_t)(8 * s) << 24 | (uint64_t)(hlen + n) << 32;
}

/* A common value whose last `differ` bytes differ (0-3); the code is ORed
** in (above a first byte of differ - 1 when some differ). */
constexpr uint64_t kCommonItem[4] = {write_item(0, 1, 0, 0), write_item(0, 2, 7, 1), write_item(1, 2, 6, 2),
                                     write_item(2, 2, 5, 3)};
constexpr uint64_t kTinyItem = write_item(kZeroCode, 1, 0, 0);

/* The form from five facts of a value: bit 0 b0 nonzero, 1 its top 16 bits
** have a pattern code, 2 b5 to b1 repeat (nonzero) with b0's top half, 3
** b3 to b1 zero with b0 below 0x10, 4 b4 nonzero. */
constexpr auto kFormOf = [] {
    struct {
        uint8_t form[32];
    } t{};
    for (int f = 0; f < 32; f++) {
        uint8_t form = (f & 1) ? FORM_FULL : FORM_SIX;
        form = (f & 2) ? (uint8_t)kPatternForm : form;
        form = (f & 4) ? (uint8_t)FORM_REPEAT : form;
        form = (f & 8) ? ((f & 16) ? (uint8_t)FORM_THREE : (uint8_t)FORM_TWO) : form;
        t.form[f] = form;
    }
    return t;
}();

struct Tables {
    uint64_t double_write[256][6]; /* top byte, form -> write_item (a pattern: its code ORed in) */
    uint8_t double_index[256];     /* top byte -> index 0-10, or kNone */
    uint8_t double_row[256];       /* top byte -> row of double_key (the last: none) */
    uint8_t double_head[256][5];   /* top byte, form -> its code (base + form, or the escape) */
    uint8_t double_escape[256];    /* 1 when the top byte has no codes of its own */
    DoubleItem double_item[256];   /* by first byte */
    KeyEntry double_key[kDoubleTopBytes + 2][256];
    uint16_t double_pattern[256]; /* code -> top 16 bits */
    uint8_t double_top[256];      /* codes 25-74 -> top byte */
    uint8_t float_index[256];     /* top byte -> index 0-29, or kNone */
    KeyEntry float_key[kFloatTopBytes][256];
    uint16_t float_pattern[256]; /* code -> top 16 bits */
    uint8_t float_top[256];      /* codes 47-76 -> top byte */
};

constexpr Tables build()
{
    Tables t{};
    for (int b = 0; b < 256; b++)
        t.double_index[b] = t.float_index[b] = kNone;

    for (int i = 0; i <= kDoubleTopBytes; i++)
        t.double_index[kDoubleTopByte[i]] = (uint8_t)i;
    for (int i = 0; i < kDoubleTopBytes; i++)
        for (int f = 0; f < 5; f++)
            t.double_top[kFirstBaseCode + 5 * i + f] = kDoubleTopByte[i];
    for (int k = kFirstCommonDouble; k <= kLastCommonDouble; k++) {
        const uint64_t v = kCommonDouble[k];
        t.double_key[t.double_index[v >> 56]][(v >> 48) & 0xFF].common = (uint8_t)k;
    }
    for (int p = 0; p < kDoublePatterns; p++) {
        const uint16_t top = kDoublePatternList.v[p];
        const uint8_t code = (uint8_t)(kFirstDoublePattern + p);
        t.double_pattern[code] = top;
        t.double_key[t.double_index[top >> 8]][top & 0xFF].pattern = code;
    }
    for (int b = 0; b < 256; b++) {
        const uint8_t i = t.double_index[b];
        t.double_row[b] = i == kNone ? kDoubleTopBytes + 1 : i;
        t.double_escape[b] = i == kNone || i == kDoubleTopBytes;
        for (int f = 0; f < 5; f++) {
            t.double_head[b][f] = t.double_escape[b] ? kFormEscape[f] : (uint8_t)(kFirstBaseCode + 5 * i + f);
            t.double_write[b][f] = write_item(t.double_head[b][f], 1, kRunStart[f] - t.double_escape[b],
                                              kRunBytes[f] + t.double_escape[b]);
        }
        t.double_write[b][kPatternForm] = write_item(0, 1, kRunStart[kPatternForm], kRunBytes[kPatternForm]);
    }
    for (int a = 0; a < 256; a++) {
        DoubleItem &d = t.double_item[a];
        d.hlen = 1;
        if (a <= 2) {
            d.hlen = 2;
            d.s = (uint8_t)(7 - a);
            d.n = (uint8_t)(a + 1);
            d.common = 1;
        } else if (a <= kLastCommonDouble) {
            d.fixed = kCommonDouble[a];
        } else if (a < kFirstDoublePattern) {
            const int f = (a - kFirstBaseCode) % 5;
            d.s = kRunStart[f];
            d.n = kRunBytes[f];
            d.repeat = f == FORM_REPEAT;
            d.fixed = (uint64_t)t.double_top[a] << 56;
        } else if (a < kFirstDoublePattern + kDoublePatterns) {
            d.s = kRunStart[kPatternForm];
            d.n = kRunBytes[kPatternForm];
            d.fixed = (uint64_t)t.double_pattern[a] << 48;
        } else if (escape_form(a) >= 0) {
            const int f = escape_form(a);
            d.s = 0;
            d.n = (uint8_t)(kRunBytes[f] + 1);
            d.repeat = f == FORM_REPEAT;
        } else {
            d.slow = 1;
        }
        d.mask = run_mask(d.s, d.n);
        d.shift = (uint8_t)(8 * d.s);
        d.total = (uint8_t)(d.hlen + d.n);
        d.key = d.common ? 0xFF : 0;
        d.keep = d.common ? ~d.mask : 0;
        d.spread = d.repeat ? 0x0101010101ull : 0;
    }

    for (int i = 0; i < kFloatTopBytes; i++) {
        t.float_index[kFloatTopList.v[i]] = (uint8_t)i;
        t.float_top[kFirstFloatTopCode + i] = (uint8_t)kFloatTopList.v[i];
    }
    for (int c = 0; c < kCommonFloats; c++) {
        const uint32_t v = kCommonFloat[c];
        t.float_key[t.float_index[v >> 24]][(v >> 16) & 0xFF].common = (uint8_t)(c + 1);
    }
    for (int p = 0; p < kFloatPatterns; p++) {
        const uint16_t top = kFloatPatternList.v[p];
        const uint8_t code = (uint8_t)(kFirstFloatPattern + p);
        t.float_pattern[code] = top;
        t.float_key[t.float_index[top >> 8]][top & 0xFF].pattern = code;
    }
    return t;
}

/* Built at compile time: no guard on the path of every value. */
constexpr Tables kTables = build();

constexpr const Tables &tables() { return kTables; }

/* Bytes of an item by its first byte. */
struct ItemLengths {
    uint8_t len[256];
};

constexpr ItemLengths double_lengths()
{
    ItemLengths l{};
    for (int a = 0; a < 256; a++)
        l.len[a] = 8; /* unassigned: b7 to b1 follow */
    l.len[0] = 3;
    l.len[1] = 4;
    l.len[2] = 5;
    for (int a = kFirstCommonDouble; a <= kLastCommonDouble; a++)
        l.len[a] = 1;
    for (int a = kFirstBaseCode; a < kFirstDoublePattern; a++)
        l.len[a] = (uint8_t)(1 + kFormBytes[(a - kFirstBaseCode) % 5]);
    for (int a = kFirstDoublePattern; a < kFirstDoublePattern + kDoublePatterns; a++)
        l.len[a] = 7;
    for (int f = 0; f < 5; f++)
        l.len[kFormEscape[f]] = (uint8_t)(2 + kFormBytes[f]);
    return l;
}

constexpr ItemLengths float_lengths()
{
    ItemLengths l{};
    for (int a = 0; a < 256; a++)
        l.len[a] = 4; /* unassigned: b3 to b1 follow */
    for (int a = 0; a < kCommonFloats; a++)
        l.len[a] = 1;
    for (int a = kFirstFloatPattern; a < kFirstFloatPattern + kFloatPatterns; a++)
        l.len[a] = 3;
    l.len[kFloatEscapeFull] = 5;
    return l;
}

constexpr ItemLengths kDoubleLength = double_lengths();
constexpr ItemLengths kFloatLength = float_lengths();

/* A word whose memory bytes are v's from the most significant down. */
inline uint64_t big_endian(uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap64(v);
    else
        return v;
}

/* Two bytes whose memory order is v's from the least significant up. */
inline uint16_t little_endian16(uint16_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        return v;
    else
        return __builtin_bswap16(v);
}

/* a when c holds, else b: by a mask, so the compiler keeps it branch-free. */
inline uint64_t select64(bool c, uint64_t a, uint64_t b) { return b ^ ((a ^ b) & (0ull - (uint64_t)c)); }

inline void put(char *&p, uint64_t bits, int byte) { *p++ = (char)(uint8_t)(bits >> (8 * byte)); }

inline uint64_t take(const unsigned char *&p, int byte) { return (uint64_t)*p++ << (8 * byte); }

/* b4 to b0 of a form after b7 b6 b5 were read. */
uint64_t take_form(const unsigned char *&p, uint64_t x, int form)
{
    switch (form) {
    case FORM_FULL:
        for (int b = 4; b >= 0; b--)
            x |= take(p, b);
        break;
    case FORM_REPEAT: {
        const uint64_t b5 = (x >> 40) & 0xFF;
        x |= b5 * 0x0101010101ull;
        break;
    }
    case FORM_THREE: x |= take(p, 4); break;
    case FORM_SIX:
        for (int b = 4; b >= 1; b--)
            x |= take(p, b);
        break;
    default: break;
    }
    return x;
}

/* A value cut by the end of the readable bytes: a data error. Where the
** guard returns, the rest is consumed and nothing beyond it read. */
bool cut_short(char **cur, const char *end, int need, const char *name)
{
    if (*cur < end && end - *cur >= need)
        return false;
    viz_readstruct_crash_wrapper(name, "unexpected end of data");
    if (*cur < end)
        *cur = const_cast<char *>(end);
    return true;
}

/* cut_short for the item whose first byte is at the cursor. */
bool item_cut_short(char **cur, const char *end, const ItemLengths &lengths, const char *name)
{
    return cut_short(cur, end, *cur < end ? lengths.len[(uint8_t) * *cur] : 1, name);
}

inline void put_double(char **cur, double value)
{
    /* Every outcome is a header and a run of the value's bytes, stored as
    ** one eight-byte word, and is picked by table lookups and selects, not
    ** branches: the kind of value varies from one to the next. */
    const Tables &t = tables();
    const uint64_t x = std::bit_cast<uint64_t>(value);
    const uint32_t b7 = (uint32_t)(x >> 56);
    const KeyEntry key = t.double_key[t.double_row[b7]][(x >> 48) & 0xFF];

    /* Byte i of y is zero where b(i) equals b(i + 1). */
    const uint64_t y = x ^ (x >> 8);
    const uint32_t low = (uint32_t)x;
    const bool repeat = ((y & 0xFFFFFFFFF0ull) == 0) & (low >= 0x1000000);
    const uint32_t facts = ((low & 0xFF) != 0) | (uint32_t)(key.pattern != 0) << 1 | (uint32_t)repeat << 2 |
                           (uint32_t)(low < 0x10) << 3 | (uint32_t)((x & 0xFF00000000ull) != 0) << 4;
    const uint32_t form = kFormOf.form[facts];
    uint64_t item = t.double_write[b7][form] | (key.pattern & (0u - (uint32_t)(form == kPatternForm)));

    /* A common value with the same upper 40 bits: the code names it and
    ** only the low bytes that differ follow. (Without a common value the
    ** code is 0 and the test holds only for values the next one catches.) */
    const uint64_t diff = x ^ kCommonDouble[key.common];
    const uint32_t differ = (uint32_t)(std::bit_width(diff << 1 | 1) + 6) >> 3; /* bytes, when below 2^24 */
    const uint64_t common = kCommonItem[differ & 3] | (uint64_t)key.common << (8 * (differ != 0));
    item = select64((diff >> 24) == 0, common, item);
    /* Magnitude at most 1e-30 (never a NaN): code 24 alone. */
    item = select64((x & ~(1ull << 63)) <= kTinyBits, kTinyItem, item);

    char *p = *cur;
    const uint16_t head = little_endian16((uint16_t)item);
    const uint64_t run = big_endian(x << ((item >> 24) & 0xFF));
    std::memcpy(p, &head, sizeof head);
    std::memcpy(p + ((item >> 16) & 0xFF), &run, sizeof run);
    *cur = p + ((item >> 32) & 0xFF);
}

/* The word path of the double reader: false (nothing consumed) when the
** checked path must decide. */
inline bool take_double(char *&cur, const char *end, double *dest)
{
    if (!end || cur >= end || end - cur < 2 + 8)
        return false;
    /* Room for the longest item and a whole word after its header: the run
    ** is read as one word and put in place by masks, without branches on the
    ** kind of item. */
    const Tables &t = tables();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(cur);
    const DoubleItem &d = t.double_item[p[0]];
    const uint8_t k = p[1];
    if (d.slow | (d.common & ((uint8_t)(k - kFirstCommonDouble) > kLastCommonDouble - kFirstCommonDouble)))
        return false;
    uint64_t word;
    std::memcpy(&word, p + d.hlen, sizeof word);
    uint64_t x = d.fixed | (kCommonDouble[k & d.key] & d.keep) | ((big_endian(word) >> d.shift) & d.mask);
    x |= ((x >> 40) & 0xFF) * d.spread;
    cur += kDoubleLength.len[p[0]]; /* a byte table: the shortest path to the next item */
    *dest = std::bit_cast<double>(x);
    return true;
}

inline void put_float(char **cur, float v)
{
    char *p = *cur;
    if (std::fabs((double)v) < 1e-15) { /* false for NaN */
        *p++ = 0;
        *cur = p;
        return;
    }
    const Tables &t = tables();
    const uint32_t x = std::bit_cast<uint32_t>(v);
    const uint8_t index = t.float_index[x >> 24];
    if (index == kNone) {
        const uint32_t b0 = x & 0xFF;
        const uint32_t b1 = (x >> 8) & 0xFF;
        *p++ = (char)(b0 == 0 ? kFloatEscapeZero : b0 == b1 ? kFloatEscapeRepeat : kFloatEscapeFull);
        put(p, x, 3);
        put(p, x, 2);
        put(p, x, 1);
        if (b0 != 0 && b0 != b1)
            put(p, x, 0);
        *cur = p;
        return;
    }
    const KeyEntry key = t.float_key[index][(x >> 16) & 0xFF];
    if (key.common && kCommonFloat[key.common - 1] == x) {
        *p++ = (char)(key.common - 1);
    } else if (key.pattern) {
        *p++ = (char)key.pattern;
        put(p, x, 1);
        put(p, x, 0);
    } else {
        *p++ = (char)(kFirstFloatTopCode + index);
        put(p, x, 2);
        put(p, x, 1);
        put(p, x, 0);
    }
    *cur = p;
}

/* The float item at cur, whose bytes are all readable; false for an
** unassigned code (b3 to b1 taken). */
inline bool decode_float(char *&cur, float *dest)
{
    const Tables &t = tables();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(cur);
    const uint8_t a = *p++;
    uint64_t x;
    bool illegal = false;
    if (a < kCommonFloats) {
        x = kCommonFloat[a];
    } else if (a < kFirstFloatPattern) {
        x = (uint64_t)t.float_top[a] << 24;
        x |= take(p, 2);
        x |= take(p, 1);
        x |= take(p, 0);
    } else if (a < kFirstFloatPattern + kFloatPatterns) {
        x = (uint64_t)t.float_pattern[a] << 16;
        x |= take(p, 1);
        x |= take(p, 0);
    } else {
        x = take(p, 3);
        x |= take(p, 2);
        x |= take(p, 1);
        if (a == kFloatEscapeFull)
            x |= take(p, 0);
        else if (a == kFloatEscapeRepeat)
            x |= (x >> 8) & 0xFF;
        else
            illegal = a != kFloatEscapeZero;
    }
    cur = reinterpret_cast<char *>(const_cast<unsigned char *>(p));
    *dest = std::bit_cast<float>((uint32_t)x);
    return !illegal;
}

/* The float reader without checks when the longest item is readable; false
** (nothing consumed) when the checked path must decide. */
inline bool take_float(char *&cur, const char *end, float *dest)
{
    if (!end || cur >= end || end - cur < 5)
        return false;
    const uint8_t a = (uint8_t)*cur;
    if (a >= kFirstFloatPattern + kFloatPatterns && a != kFloatEscapeFull && a != kFloatEscapeZero &&
        a != kFloatEscapeRepeat)
        return false;
    return decode_float(cur, dest);
}

} // namespace

int viz22_build_tables(void)
{
    (void)tables();
    return VIZ22_BUILD_TABLES_DONE;
}

void viz22_write_double(char **cur, const double *value) { put_double(cur, *value); }

void viz22_read_double(char **cur, const char *end, double *dest)
{
    static constexpr const char *kName = "viz22_read_double";
    if (take_double(*cur, end, dest))
        return;
    const Tables &t = tables();
    if (item_cut_short(cur, end, kDoubleLength, kName)) {
        *dest = 0.0;
        return;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(*cur);
    const uint8_t a = *p++;
    uint64_t x;
    if (a <= 2) {
        const uint8_t k = *p++;
        if (k < kFirstCommonDouble || k > kLastCommonDouble) {
            *cur = reinterpret_cast<char *>(const_cast<unsigned char *>(p + a + 1));
            *dest = 0.0;
            viz_readstruct_crash_wrapper(kName, "Illegal VIZ22C");
            return;
        }
        x = kCommonDouble[k];
        for (int b = a; b >= 0; b--)
            x = (x & ~(0xFFull << (8 * b))) | take(p, b);
    } else if (a <= kLastCommonDouble) {
        x = kCommonDouble[a];
    } else if (a < kFirstDoublePattern) {
        x = (uint64_t)t.double_top[a] << 56;
        x |= take(p, 6);
        x |= take(p, 5);
        x = take_form(p, x, (a - kFirstBaseCode) % 5);
    } else if (a < kFirstDoublePattern + kDoublePatterns) {
        x = (uint64_t)t.double_pattern[a] << 48;
        for (int b = 5; b >= 0; b--)
            x |= take(p, b);
    } else {
        const int form = escape_form(a);
        x = take(p, 7);
        x |= take(p, 6);
        x |= take(p, 5);
        if (form >= 0) {
            x = take_form(p, x, form);
        } else {
            for (int b = 4; b >= 1; b--)
                x |= take(p, b);
            *cur = reinterpret_cast<char *>(const_cast<unsigned char *>(p));
            *dest = std::bit_cast<double>(x);
            viz_readstruct_crash_wrapper(kName, "Illegal VIZ22C");
            return;
        }
    }
    *cur = reinterpret_cast<char *>(const_cast<unsigned char *>(p));
    *dest = std::bit_cast<double>(x);
}

void viz22_write_float(char **cur, const float *value) { put_float(cur, *value); }

void viz22_read_float(char **cur, const char *end, float *dest)
{
    static constexpr const char *kName = "viz22_read_float";
    if (take_float(*cur, end, dest))
        return;
    if (item_cut_short(cur, end, kFloatLength, kName)) {
        *dest = 0.0f;
        return;
    }
    if (!decode_float(*cur, dest))
        viz_readstruct_crash_wrapper(kName, "Illegal VIZ22C");
}

namespace viz22_run {

void write_doubles(VIZ_FILE *f, const char *element, int64_t count, int64_t step)
{
    write_values<double>(f, element, count, step, [](char **c, double v) { put_double(c, v); });
}

void read_doubles(VIZ_FILE *f, char *element, int64_t count, int64_t step, bool carry, Pending *pending)
{
    read_values<double>(
        f, element, count, step, carry, pending,
        [](char *&c, const char *e, double *v) { return take_double(c, e, v); },
        [](char **c, const char *e, double *v) { viz22_read_double(c, e, v); });
}

void write_floats(VIZ_FILE *f, const char *element, int64_t count, int64_t step)
{
    write_values<float>(f, element, count, step, [](char **c, float v) { put_float(c, v); });
}

void read_floats(VIZ_FILE *f, char *element, int64_t count, int64_t step, bool carry, Pending *pending)
{
    read_values<float>(
        f, element, count, step, carry, pending, [](char *&c, const char *e, float *v) { return take_float(c, e, v); },
        [](char **c, const char *e, float *v) { viz22_read_float(c, e, v); });
}

} // namespace viz22_run
