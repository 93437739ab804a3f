/*
 * Checks a compact binary encoding of numbers, text, markers and arrays by comparing written bytes
 * with spelled-out hex and reading them back. Single items work on plain memory with a moving
 * cursor and an end pointer, while arrays pass through Writer, whose buffer is flushed to a
 * scratch file, and Reader, which takes those bytes as a section. Bulk array calls are held
 * against the single-item functions, which serve as the reference for the faster paths. Damaged
 * input runs under a guard that turns a data error into a return value. Transcoding has to be set
 * up before the type tables, because the rows are chosen by it.
 */
#include "modelfile/viz22.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "modelfile/viz22run.h"
#include "modelfile/viz22str.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztext.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtesthex.h"

namespace {

using Bytes = std::string;

Bytes hex(const std::string &h) { return testUnhex(h); }

/* Runs body as one guarded read: its result, or 26 after a data error. */
int guarded(const std::function<void()> &body)
{
    // The lambda captures nothing, so it converts to the plain function pointer the guard takes;
    // the body travels through the void pointer instead.
    auto run = [](void *arg) {
        (*static_cast<const std::function<void()> *>(arg))();
        return 0;
    };
    return viz_guarded_read(run, const_cast<std::function<void()> *>(&body));
}

/* Bytes one writer call leaves. */
Bytes written(const std::function<void(char **)> &write)
{
    // Nothing checks this size, so a body must stay below 64 bytes; the largest one, in
    // MarkersRoundTrip, writes 34.
    char buf[64];
    char *cur = buf;
    write(&cur);
    return Bytes(buf, size_t(cur - buf));
}

/* A handle writing a compact binary section into a scratch file. */
struct Writer {
    VizTestHandle h;
    VIZ_FILE *f;
    explicit Writer(int version = 1474, int language = -1)
    {
        f = h.write(version);
        // A language below 0 leaves transcoding off. This call must stay ahead of the table setup,
        // which picks the string rows by the transcoding state.
        if (language >= 0)
            viz_setup_transcoding(f, language, 0, 1);
        viz_setup_type_tables(f);
        f->flags |= VIZ_FL_BINARY;
        // Moves the cursor back to the start of the buffer so that bytes() returns only what the
        // test writes.
        f->cursor = f->buffer;
    }
    Bytes bytes() { return h.written(); }
};

/* A handle reading the bytes as a compact binary section from its start. */
struct Reader {
    VizTestHandle h;
    VIZ_FILE *f;
    explicit Reader(const Bytes &bytes, int version = 1474, int language = -1)
    {
        f = h.read(bytes, version);
        if (language >= 0)
            viz_setup_transcoding(f, language, 0, 0);
        viz_setup_type_tables(f);
        f->flags |= VIZ_FL_BINARY;
        // The whole input is declared as still to come and the buffer as empty, with cursor and
        // refill mark at its start. The first read therefore has to refill, the same path a real
        // section takes.
        f->bytes_left = int64_t(bytes.size());
        f->buf_valid = 0;
        f->cursor = f->refill_mark = f->buffer;
    }
    /* Bytes not yet read, up to the end codes. */
    size_t left() const { return size_t(f->buffer + f->buf_valid - f->cursor); }
};

/* ---- single items ---- */

struct ItemCase {
    char kind; /* u unsigned, s signed, h short, c char, t string */
    int64_t value;
    const char *text;
    const char *hex;
};

// Unsigned items take one byte up to 0x7F, two up to 0x3FFF (0x80 | high bits, then the low byte),
// three up to 0x1FFFFF (0xC0 | high bits), then EA with three bytes or EB with four. F6 is -1 and
// F5 precedes the magnitude of other negatives, so -128 is F5 80 80. Characters from 0xE0 up need
// the escape E8 because those values are codes; in a string only the first character needs it, as
// "x\xE9" shows.
const ItemCase kItems[] = {
    {'u', 0x7F, nullptr, "7f"},
    {'u', 0x80, nullptr, "8080"},
    {'u', 0x3FFF, nullptr, "bfff"},
    {'u', 0x4000, nullptr, "c04000"},
    {'u', 0x1FFFFF, nullptr, "dfffff"},
    {'u', 0x200000, nullptr, "ea200000"},
    {'u', 0xFFFFFF, nullptr, "eaffffff"},
    {'u', 0x1000000, nullptr, "eb01000000"},
    {'u', 0xFFFFFFFF, nullptr, "ebffffffff"},
    {'s', 0, nullptr, "00"},
    {'s', 127, nullptr, "7f"},
    {'s', 128, nullptr, "8080"},
    {'s', -1, nullptr, "f6"},
    {'s', -2, nullptr, "f502"},
    {'s', -128, nullptr, "f58080"},
    {'s', INT_MIN, nullptr, "f5eb80000000"},
    {'s', INT_MAX, nullptr, "eb7fffffff"},
    {'h', 32767, nullptr, "c07fff"},
    {'h', -32768, nullptr, "f5c08000"},
    {'c', 'A', nullptr, "41"},
    {'c', 0xDF, nullptr, "df"},
    {'c', 0xE0, nullptr, "e8e0"},
    {'c', 0xFF, nullptr, "e8ff"},
    {'t', 0, "", "00"},
    {'t', 0, "ab", "616200"},
    {'t', 0, "\xE9x", "e8e97800"},
    {'t', 0, "x\xE9", "78e900"},
};

TEST(Viz22Items, BytesAndReadBack)
{
    for (const ItemCase &c : kItems) {
        SCOPED_TRACE(std::string(1, c.kind) + " " + c.hex);
        const Bytes out = written([&](char **cur) {
            switch (c.kind) {
            case 'u': return viz22_write_unsigned_int(cur, uint32_t(c.value));
            case 's': return viz22_write_signed_int(cur, int32_t(c.value));
            case 'h': return viz22_write_short(cur, int16_t(c.value));
            case 'c': return viz22_write_char(cur, char(c.value));
            default: return viz22_write_string(cur, c.text);
            }
        });
        EXPECT_EQ(testHex(out), c.hex);
        /* read back from exactly these bytes: the reader stops at their end */
        std::vector<char> in(out.begin(), out.end());
        char *cur = in.data();
        const char *end = in.data() + in.size();
        // Starts as "?" so that the empty string case fails if the reader writes nothing.
        char text[16] = "?";
        switch (c.kind) {
        case 'u': EXPECT_EQ(viz22_read_unsigned_int(&cur, end), uint32_t(c.value)); break;
        case 's': EXPECT_EQ(viz22_read_signed_int(&cur, end), int32_t(c.value)); break;
        case 'h': EXPECT_EQ(viz22_read_short(&cur, end), int16_t(c.value)); break;
        case 'c': EXPECT_EQ(uint8_t(viz22_read_char(&cur, end)), uint8_t(c.value)); break;
        default: viz22_read_string_buf(&cur, end, text, sizeof text); EXPECT_STREQ(text, c.text);
        }
        // The reader must take all the bytes of the item: stopping early would leave the next item
        // out of step.
        EXPECT_EQ(cur, end);
    }
    /* unsigned shorts keep 16 bits */
    const Bytes u = written([](char **cur) { viz22_write_unsigned_short(cur, 0xFFFF); });
    EXPECT_EQ(testHex(u), "c0ffff");
    char *cur = const_cast<char *>(u.data());
    EXPECT_EQ(viz22_read_unsigned_short(&cur, u.data() + u.size()), 0xFFFF);
}

/* An integer with eight bytes or more before the end is read as one word;
** nearer the end byte by byte. Every first byte, alone and after 0xF5,
** reads alike both ways: value, bytes taken, data error or not. */
TEST(Viz22Items, WordReadsAgreeWithByteReads)
{
    // With eight bytes after the first one, the block has at least nine and the word read applies.
    // The longest integer item, F5 EB and four bytes, is six long and so still fits the seven
    // bytes of the near-end case.
    const Bytes tail = hex("8142c4259637081a");
    for (const char *prefix : {"", "f5"}) {
        for (int b = 0; b < 256; ++b) {
            Bytes in = hex(prefix);
            in.push_back(char(b));
            in += tail;
            SCOPED_TRACE(testHex(in).substr(0, 4));
            for (bool is_signed : {true, false}) {
                // 64 bits hold both the signed and the unsigned results. After a data error
                // nothing is assigned and the value stays 0 on both paths, so the comparison still
                // holds; the cursor must stop at the same byte too.
                int64_t value[2] = {};
                ptrdiff_t used[2] = {};
                int rc[2] = {};
                for (int near_end = 0; near_end < 2; ++near_end) {
                    std::vector<char> block(in.begin(), in.end());
                    char *cur = block.data();
                    /* seven bytes hold any integer item but not a word */
                    const char *end = block.data() + (near_end ? 7 : block.size());
                    rc[near_end] = guarded([&] {
                        value[near_end] =
                            is_signed ? viz22_read_signed_int(&cur, end) : viz22_read_unsigned_int(&cur, end);
                    });
                    used[near_end] = cur - block.data();
                }
                EXPECT_EQ(value[0], value[1]);
                EXPECT_EQ(used[0], used[1]);
                EXPECT_EQ(rc[0], rc[1]);
            }
        }
    }
}

TEST(Viz22Items, MarkersRoundTrip)
{
    // A declarator is E0, the type and the two name parts joined into one string, with the usual
    // escape before a first character such as 0xF0. Pops from 0 to 3 are the single bytes F0 to
    // F3, and larger counts follow F4, so 200 is F4 80 C8. Repeats from 1 to 3 are E4 to E6, and
    // larger counts follow E7.
    const Bytes out = written([](char **cur) {
        viz22_write_declarator(cur, 3, "", "name");
        viz22_write_declarator(cur, 10, "var_", "x");
        viz22_write_declarator(cur, 1, "", "\xF0z");
        viz22_write_pops(cur, 0);
        viz22_write_pops(cur, 3);
        viz22_write_pops(cur, 4);
        viz22_write_pops(cur, 200);
        viz22_write_repeat(cur, 1);
        viz22_write_repeat(cur, 3);
        viz22_write_repeat(cur, 4);
        viz22_write_repeat(cur, 9);
    });
    EXPECT_EQ(testHex(out), "e0036e616d6500"
                            "e00a7661725f7800"
                            "e001e8f07a00"
                            "f0f3f404f480c8"
                            "e4e6e704e709");
    char *cur = const_cast<char *>(out.data());
    const char *end = out.data() + out.size();
    char name[8];
    EXPECT_EQ(viz22_read_declarator(&cur, end, name, sizeof name), 3);
    EXPECT_STREQ(name, "name");
    EXPECT_EQ(viz22_read_declarator(&cur, end, name, sizeof name), 10);
    EXPECT_STREQ(name, "var_x");
    EXPECT_EQ(viz22_read_declarator(&cur, end, name, sizeof name), 1);
    EXPECT_STREQ(name, "\xF0z");
    for (uint32_t want : {0u, 3u, 4u, 200u}) {
        // 99 is none of the expected counts, so a reader that leaves n alone is noticed.
        uint32_t n = 99;
        viz22_read_pops(&cur, end, &n);
        EXPECT_EQ(n, want);
    }
    for (uint32_t want : {1u, 3u, 4u, 9u})
        EXPECT_EQ(viz22_read_repeat(&cur, end), want);
    EXPECT_EQ(cur, end);
}

struct DimsCase {
    viz22_dims_record prev, next;
    const char *hex;
};

// FB clears the dimensions, F8 gives a single one, F9 gives both of two, and FA gives a count and
// then that many values. FC replaces just the first of two, so {3, 4} to {5, 4} is FC 05, while
// {3, 4} to {3, 5} needs F9 03 05. An unchanged record writes nothing. A dimension of -1 travels
// as the unsigned 0xFFFFFFFF.
const DimsCase kDims[] = {
    {{{2, 0, 0, 0}, 1}, {{0, 0, 0, 0}, 0}, "fb"},
    {{{0, 0, 0, 0}, 0}, {{0, 0, 0, 0}, 0}, ""},
    {{{0, 0, 0, 0}, 0}, {{300, 0, 0, 0}, 1}, "f8812c"},
    {{{300, 0, 0, 0}, 1}, {{300, 0, 0, 0}, 1}, ""},
    {{{3, 4, 0, 0}, 2}, {{5, 4, 0, 0}, 2}, "fc05"},
    {{{3, 4, 0, 0}, 2}, {{3, 5, 0, 0}, 2}, "f90305"},
    {{{3, 0, 0, 0}, 1}, {{3, 4, 0, 0}, 2}, "f90304"},
    {{{3, 4, 0, 0}, 2}, {{3, 4, 0, 0}, 2}, ""},
    {{{0, 0, 0, 0}, 0}, {{1, 2, 3, 0}, 3}, "fa03010203"},
    {{{1, 2, 3, 0}, 3}, {{1, 2, 3, 0}, 3}, ""},
    {{{1, 2, 3, 0}, 3}, {{1, 2, 3, -1}, 4}, "fa04010203ebffffffff"},
};

TEST(Viz22Items, DimensionChanges)
{
    for (const DimsCase &c : kDims) {
        SCOPED_TRACE(c.hex);
        viz22_dims_record prev = c.prev;
        const Bytes out = written([&](char **cur) { viz22_write_change_array(cur, &prev, &c.next); });
        EXPECT_EQ(testHex(out), c.hex);
        // The writer moves prev on to the new record, since the next change is coded relative to
        // it.
        EXPECT_EQ(std::memcmp(&prev, &c.next, sizeof prev), 0);
        if (out.empty())
            continue;
        // The reader must start from the same earlier record: after FC 05 the second dimension, 4,
        // comes from there and not from the stream.
        viz22_dims_record read = c.prev;
        char *cur = const_cast<char *>(out.data());
        viz22_read_arr_change(&cur, out.data() + out.size(), &read);
        EXPECT_EQ(cur, out.data() + out.size());
        EXPECT_EQ(std::memcmp(&read, &c.next, sizeof read), 0);
    }
    /* a count of 5 is refused: nothing written, the previous record kept */
    viz22_dims_record prev = {{1, 2, 0, 0}, 2}, bad = {{1, 2, 3, 4}, 5};
    const Bytes out = written([&](char **cur) { viz22_write_change_array(cur, &prev, &bad); });
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(prev.count, 2);
}

/* ---- data errors ---- */

struct BadCase {
    const char *what;
    const char *hex;
    std::function<void(char **, const char *)> read;
};

TEST(Viz22Errors, EndTheReadInsideTheBytes)
{
    char text[8];
    // Shared by the dimension cases and checked after the loop, so a change that is refused must
    // leave the record untouched.
    viz22_dims_record dims{};
    uint32_t pops = 0;
    // The cases cover items cut short, codes in the place of values, and counts that are not
    // allowed. FA with a count of 2 is refused although its bytes are complete, because FA serves
    // three or four dimensions; a count of 5 is more than the record holds.
    const BadCase cases[] = {
        {"cut unsigned", "eb0102", [](char **c, const char *e) { viz22_read_unsigned_int(c, e); }},
        {"cut negative", "f5c001", [](char **c, const char *e) { viz22_read_signed_int(c, e); }},
        {"nothing left", "", [](char **c, const char *e) { viz22_read_signed_int(c, e); }},
        {"code as int", "e9", [](char **c, const char *e) { viz22_read_signed_int(c, e); }},
        {"pop as unsigned", "f0", [](char **c, const char *e) { viz22_read_unsigned_int(c, e); }},
        {"cut escape", "e8", [](char **c, const char *e) { viz22_read_char(c, e); }},
        {"code as char", "fd", [](char **c, const char *e) { viz22_read_char(c, e); }},
        {"string without NUL", "616263",
         [&](char **c, const char *e) { viz22_read_string_buf(c, e, text, sizeof text); }},
        {"escape at the end", "e8", [&](char **c, const char *e) { viz22_read_string_buf(c, e, text, sizeof text); }},
        {"code as string", "ef6100", [&](char **c, const char *e) { viz22_read_string_buf(c, e, text, sizeof text); }},
        {"no declarator", "e16100", [&](char **c, const char *e) { viz22_read_declarator(c, e, text, sizeof text); }},
        {"cut declarator", "e003", [&](char **c, const char *e) { viz22_read_declarator(c, e, text, sizeof text); }},
        {"code as pop", "e9", [&](char **c, const char *e) { viz22_read_pops(c, e, &pops); }},
        {"code as repeat", "ef", [](char **c, const char *e) { viz22_read_repeat(c, e); }},
        {"dimension count 5", "fa0501020304", [&](char **c, const char *e) { viz22_read_arr_change(c, e, &dims); }},
        {"dimension count 2", "fa020102", [&](char **c, const char *e) { viz22_read_arr_change(c, e, &dims); }},
        {"cut dimensions", "f901", [&](char **c, const char *e) { viz22_read_arr_change(c, e, &dims); }},
        {"unassigned change", "fe", [&](char **c, const char *e) { viz22_read_arr_change(c, e, &dims); }},
    };
    for (const BadCase &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes in = hex(c.hex);
        /* exactly the bytes, in a block of their own: ASan sees any overrun */
        std::vector<char> block(in.begin(), in.end());
        // For the case without bytes, cursor and end are both null, so the reader must compare
        // them before it reads anything.
        char *base = block.empty() ? nullptr : block.data();
        char *cur = base;
        const char *end = base + block.size();
        // The guard reports the error, and the cursor must not have passed the end even though the
        // read was broken off.
        EXPECT_EQ(guarded([&] { c.read(&cur, end); }), VIZ_DATA_ERROR);
        EXPECT_LE(cur, end);
        /* no read in progress: the reader returns and stays inside */
        cur = base;
        c.read(&cur, end);
        EXPECT_LE(cur, end);
    }
    EXPECT_EQ(dims.count, 0); /* no bad change reached the record */
}

/* ---- arrays ---- */

TEST(Viz22Arrays, RepeatRuns)
{
    struct Run {
        int count;
        const char *hex;
    };
    // The repeat code counts the further copies, not the whole run: ten sevens are 07 E7 09, four
    // are 07 E6, and a single value has no repeat code.
    for (const Run &r : {Run{10, "07e709"}, Run{4, "07e6"}, Run{3, "07e5"}, Run{2, "07e4"}, Run{1, "07"}}) {
        SCOPED_TRACE(r.count);
        std::vector<int32_t> v(size_t(r.count), 7);
        Writer w;
        ASSERT_EQ(viz22_write_data(w.f, v.data(), 1, r.count, 0), 1);
        const Bytes out = w.bytes();
        EXPECT_EQ(testHex(out), r.hex);
        Reader rd(out);
        std::vector<int32_t> back(size_t(r.count), 0);
        ASSERT_EQ(viz22_read_data(rd.f, 1, back.data(), r.count, 0, nullptr, nullptr), 1);
        EXPECT_EQ(back, v);
        EXPECT_EQ(rd.left(), 0u);
    }
    /* mixed values: runs end where the value changes, across types */
    const int16_t shorts[] = {1, 1, -5, -5, -5, 300};
    Writer w;
    viz22_write_data(w.f, shorts, 5, 6, 0);
    // In E8 E8 E4 the first byte is the escape, the second the value 0xE8, and E4 repeats it once.
    // The escape belongs to the item and is not counted as a value.
    const uint8_t bytes[] = {0xE8, 0xE8, 0x41};
    viz22_write_data(w.f, bytes, 7, 3, 0);
    const Bytes out = w.bytes();
    EXPECT_EQ(testHex(out), "01e4f505e5812c"
                            "e8e8e441");
    Reader rd(out);
    int16_t s[6];
    uint8_t b[3];
    // The stream carries neither types nor counts, so the reads must name the same types and
    // counts in the same order as the writes.
    viz22_read_data(rd.f, 5, s, 6, 0, nullptr, nullptr);
    viz22_read_data(rd.f, 7, b, 3, 0, nullptr, nullptr);
    EXPECT_EQ(std::memcmp(s, shorts, sizeof s), 0);
    EXPECT_EQ(std::memcmp(b, bytes, sizeof b), 0);
}

TEST(Viz22Arrays, RealsRepeatAsNumbers)
{
    /* 0.0 and -0.0 are one run; a NaN never repeats */
    const double d[] = {1.0, 1.0, 1.0, 0.5, 0.0, -0.0, std::nan(""), std::nan("")};
    const float x[] = {1.0f, 1.0f};
    Writer w;
    viz22_write_data(w.f, d, 2, 8, 0);
    viz22_write_data(w.f, x, 6, 2, 0);
    const Bytes out = w.bytes();
    Reader rd(out);
    double db[8];
    float xb[2];
    viz22_read_data(rd.f, 2, db, 8, 0, nullptr, nullptr);
    viz22_read_data(rd.f, 6, xb, 2, 0, nullptr, nullptr);
    EXPECT_EQ(rd.left(), 0u);
    // 1.0 is the single byte 0F, E5 adds the two copies, and 0E is 0.5.
    EXPECT_EQ(testHex(out.substr(0, 3)), "0fe50e");
    EXPECT_EQ(testHex(out.substr(out.size() - 2)), "0be4");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(db[i], d[i]) << i;
    EXPECT_TRUE(std::isnan(db[6]) && std::isnan(db[7]));
    EXPECT_EQ(xb[1], 1.0f);
}

TEST(Viz22Arrays, PendingRunContinuesIntoTheNextCall)
{
    // The stream holds 7 with nine repeats, ten sevens in all, and then 5. The first call uses
    // four and leaves 6 pending, the second leaves 2, and the third takes those two and then reads
    // the 5.
    Reader rd(hex("07e70905"));
    // Between calls source points at the value to repeat, inside an array filled earlier, so that
    // array must stay alive until the run is used up. Both variables begin as null and 0 and are
    // back there once the run ends.
    const void *source = nullptr;
    int64_t pending = 0;
    int32_t a[4] = {}, b[4] = {}, c[3] = {};
    ASSERT_EQ(viz22_read_data(rd.f, 1, a, 4, 0, &source, &pending), 1);
    EXPECT_EQ(pending, 6);
    ASSERT_EQ(viz22_read_data(rd.f, 1, b, 4, 0, &source, &pending), 1);
    EXPECT_EQ(pending, 2);
    ASSERT_EQ(viz22_read_data(rd.f, 1, c, 3, 0, &source, &pending), 1);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(source, nullptr);
    for (int32_t x : a)
        EXPECT_EQ(x, 7);
    for (int32_t x : b)
        EXPECT_EQ(x, 7);
    EXPECT_EQ(c[0], 7);
    EXPECT_EQ(c[1], 7);
    EXPECT_EQ(c[2], 5);
}

TEST(Viz22Arrays, StringsInPlaceAndByPointer)
{
    char names[3][8] = {"abc", "", "\xE9-x"};
    // The first name occurs twice, before and after other values; each use is written in full.
    char *ptrs[4] = {names[0], nullptr, names[2], names[0]};
    Writer w;
    // The last argument is the width of one string held in place; strings reached through pointers
    // are passed with 0.
    viz22_write_data(w.f, names, 3, 3, 8);
    viz22_write_data(w.f, ptrs, 3 | VIZ_POINTER, 4, 0);
    const Bytes out = w.bytes();
    /* strings never repeat; a null pointer is E1 */
    EXPECT_EQ(testHex(out), "61626300"
                            "00"
                            "e8e92d7800"
                            "61626300"
                            "e1"
                            "e8e92d7800"
                            "61626300");
    Reader rd(out);
    char back[3][8];
    // Filled with 'x' so that the strings end correctly only if the reader writes each NUL itself.
    std::memset(back, 'x', sizeof back);
    char *bp[4] = {};
    viz22_read_data(rd.f, 3, back, 3, 8, nullptr, nullptr);
    viz22_read_data(rd.f, 3 | VIZ_POINTER, bp, 4, 0, nullptr, nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(back[i], names[i]);
    EXPECT_STREQ(bp[0], "abc");
    EXPECT_EQ(bp[1], nullptr);
    EXPECT_STREQ(bp[2], "\xE9-x");
    EXPECT_STREQ(bp[3], "abc");
    // The pointer form allocates a block for each string that is not null, and the caller has to
    // release it.
    for (char *p : bp)
        rlsmem(p);
    EXPECT_EQ(rd.f->text_truncated, 0);
}

TEST(Viz22Arrays, LongStringIsCutAndTheStreamStaysInStep)
{
    const std::string longer(2000, 'q');
    const char *ptrs[2] = {longer.c_str(), "next"};
    Writer w;
    viz22_write_data(w.f, ptrs, 3 | VIZ_POINTER, 2, 0);
    const Bytes out = w.bytes();
    // 2000 characters and a NUL, then "next" and its NUL: the writer shortens nothing, the cut
    // comes on reading.
    ASSERT_EQ(out.size(), 2001u + 5u);
    {
        Reader rd(out);
        char small[2][6];
        // Six bytes hold five characters and the NUL. The remaining 1995 must still be consumed,
        // or "next" would begin in the middle of the long string.
        viz22_read_data(rd.f, 3, small, 2, 6, nullptr, nullptr);
        EXPECT_STREQ(small[0], "qqqqq");
        EXPECT_STREQ(small[1], "next");
        EXPECT_EQ(rd.f->text_truncated, 1);
    }
    Reader rd(out);
    char *p[2] = {};
    viz22_read_data(rd.f, 3 | VIZ_POINTER, p, 2, 0, nullptr, nullptr);
    EXPECT_EQ(std::string(p[0]), longer.substr(0, 1027)); /* the work area of allocated strings */
    EXPECT_STREQ(p[1], "next");
    rlsmem(p[0]);
    rlsmem(p[1]);
    /* skipping consumes the same bytes and cuts nothing */
    Reader sk(out);
    // The in-place type can skip what the pointer type wrote, as the bytes are alike when no
    // pointer is null.
    viz22_skip_data(sk.f, 3, 2);
    EXPECT_EQ(sk.left(), 0u);
    EXPECT_EQ(sk.f->text_truncated, 0);
}

TEST(Viz22Arrays, WideStringsOfBothPlainSets)
{
    const char16_t text[] = u"Gr\u00fc\u00dfe \u65e5\u672c";
    // The literal is split because a hex escape takes as many hex digits as follow it: "\x9f"
    // directly before "e" would be read as one longer number.
    const std::string utf8 = "Gr\xc3\xbc\xc3\x9f"
                             "e \xe6\x97\xa5\xe6\x9c\xac";
    // The two versions lie on either side of the change at 1419, so they choose different readers
    // for allocated wide strings, yet the bytes must be the same.
    for (int version : {1474, 1300}) {
        SCOPED_TRACE(version);
        char16_t field[2][16] = {};
        std::memcpy(field[0], text, sizeof text);
        const char16_t *ptrs[2] = {text, nullptr};
        Writer w(version);
        viz22_write_data(w.f, field, 10, 2, 16);
        viz22_write_data(w.f, ptrs, 10 | VIZ_POINTER, 2, 0);
        const Bytes out = w.bytes();
        // In order: the text in place, the empty second field as a lone NUL, the text through its
        // pointer, and E1 for the null pointer.
        EXPECT_EQ(out, utf8 + '\0' + '\0' + utf8 + '\0' + "\xE1");
        Reader rd(out, version);
        char16_t back[2][16];
        char16_t *bp[2] = {};
        viz22_read_data(rd.f, 10, back, 2, 16, nullptr, nullptr);
        viz22_read_data(rd.f, 10 | VIZ_POINTER, bp, 2, 0, nullptr, nullptr);
        EXPECT_EQ(std::u16string(back[0]), std::u16string(text));
        EXPECT_EQ(back[1][0], 0);
        EXPECT_EQ(std::u16string(bp[0]), std::u16string(text));
        EXPECT_EQ(bp[1], nullptr);
        rlsmem(bp[0]);
        /* a destination of four characters takes three and the NUL */
        Reader cut(out, version);
        char16_t small[2][4];
        viz22_read_data(cut.f, 10, small, 2, 4, nullptr, nullptr);
        EXPECT_EQ(std::u16string(small[0]), u"Gr\u00fc");
        EXPECT_EQ(cut.f->text_truncated, 1);
    }
}

TEST(Viz22Arrays, LargeArraysFlushAndRefill)
{
    /* many buffers' worth of mixed values through the file and back */
    std::vector<int32_t> ints(200000);
    for (size_t i = 0; i < ints.size(); ++i)
        ints[i] = int32_t(i % 7 == 0 ? 0x7FFFFFF0 - int(i) : -int(i / 3));
    std::vector<std::string> texts;
    std::vector<const char *> ptrs;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(std::string(size_t(i % 97), char('a' + i % 26)));
    texts[1500] = std::string(VIZ_BUFFER_CAPACITY * 2, 'L'); /* longer than the whole buffer */
    for (const std::string &t : texts)
        ptrs.push_back(t.c_str());
    Writer w;
    viz22_write_data(w.f, ints.data(), 1, int64_t(ints.size()), 0);
    viz22_write_data(w.f, ptrs.data(), 3 | VIZ_POINTER, int64_t(ptrs.size()), 0);
    // The same integers are written as unsigned, so a negative one goes out as its 32-bit pattern
    // and comes back with the same bits.
    viz22_write_data(w.f, ints.data(), 9, 1000, 0);
    const Bytes out = w.bytes();
    Reader rd(out);
    std::vector<int32_t> back(ints.size());
    std::vector<char *> sp(ptrs.size());
    std::vector<int32_t> tail(1000);
    ASSERT_EQ(guarded([&] {
                  viz22_read_data(rd.f, 1, back.data(), int64_t(back.size()), 0, nullptr, nullptr);
                  viz22_read_data(rd.f, 3 | VIZ_POINTER, sp.data(), int64_t(sp.size()), 0, nullptr, nullptr);
                  viz22_read_data(rd.f, 9, tail.data(), 1000, 0, nullptr, nullptr);
              }),
              0);
    EXPECT_EQ(back, ints);
    for (size_t i = 0; i < sp.size(); ++i) {
        ASSERT_NE(sp[i], nullptr);
        // Only the string longer than the buffer is cut at 1027; the others have at most 96
        // characters and must come back whole, those after it included.
        EXPECT_EQ(std::string(sp[i]), texts[i].substr(0, 1027)) << i;
        rlsmem(sp[i]);
    }
    EXPECT_EQ(std::vector<int32_t>(ints.begin(), ints.begin() + 1000), tail);
    EXPECT_EQ(rd.left(), 0u);
}

/* An array as the single items make it: each value written, then a
** repeat count for the equal values after it; and the values the
** single-item reader gives back (some forms are lossy). */
template <class T, class Put, class Get>
Bytes item_stream(const std::vector<T> &v, Put put, Get get, std::vector<T> *decoded)
{
    Bytes out;
    decoded->clear();
    // i is the start of a run and j its end. A NaN differs even from itself, so it stands alone
    // here as it does in the array routine.
    for (size_t i = 0, j; i < v.size(); i = j) {
        for (j = i + 1; j < v.size() && v[j] == v[i]; ++j) {
        }
        // Zeroed because the reader is given the whole buffer as its range and may look at bytes
        // after the item.
        char buf[64] = {};
        char *c = buf;
        put(&c, v[i]);
        const size_t len = size_t(c - buf);
        char *r = buf;
        T x{};
        get(&r, buf + sizeof buf, &x);
        EXPECT_EQ(r, buf + len);
        // The decoded value is repeated, not the original ones: a run of 0.0 and -0.0 comes back
        // as copies of whatever its first item decodes to.
        decoded->insert(decoded->end(), j - i, x);
        if (j - i > 1)
            viz22_write_repeat(&c, uint32_t(j - i - 1));
        out.append(buf, size_t(c - buf));
    }
    return out;
}

/* Mixed values with runs of every repeat form, several buffers long. */
template <class T, class Make> std::vector<T> with_runs(size_t n, Make make)
{
    std::vector<T> v;
    // A fixed start value gives the same data on each run, so a failure can be repeated.
    uint64_t r = 0x9E3779B97F4A7C15ull;
    while (v.size() < n) {
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        const T x = make(r);
        // The top four bits leave three draws in four as single values. The others get a run of 1
        // to 5, or of up to 700 about once in 256, so the one-byte repeats and the counted form
        // both occur.
        const size_t run = (r >> 60) < 12 ? 1 : size_t(1 + (r >> 33) % ((r >> 52) % 256 == 0 ? 700 : 5));
        v.insert(v.end(), std::min(run, n - v.size()), x);
    }
    return v;
}

template <class T> void expect_same_bits(const std::vector<T> &a, const std::vector<T> &b)
{
    ASSERT_EQ(a.size(), b.size());
    // Compares bits because the number comparison would reject equal NaNs and let a wrong sign of
    // zero pass.
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(T)), 0);
}

/* Arrays of integers, doubles and floats: the bytes of the array routine
** equal the single items' across many flushes, and they read back as the
** single-item reader reads them, in one call, in pieces carrying runs from
** one call to the next, and skipped. */
template <class T, class Put, class Get>
void check_fixed_rows(uint32_t flags, const std::vector<T> &v, Put put, Get get)
{
    Writer w;
    ASSERT_EQ(viz22_write_data(w.f, v.data(), flags, int64_t(v.size()), 0), 1);
    const Bytes out = w.bytes();
    // The output must be longer than two buffers, otherwise the flush and refill paths would not
    // be exercised.
    ASSERT_GT(out.size(), size_t(2 * VIZ_BUFFER_CAPACITY));
    std::vector<T> expected;
    EXPECT_TRUE(out == item_stream(v, put, get, &expected));
    Reader rd(out);
    std::vector<T> back(v.size());
    ASSERT_EQ(guarded([&] { viz22_read_data(rd.f, flags, back.data(), int64_t(back.size()), 0, nullptr, nullptr); }),
              0);
    // Compared with the decoded items and not with v, since a lossy form may change a value in
    // writing.
    expect_same_bits(back, expected);
    EXPECT_EQ(rd.left(), 0u);
    Reader pieces(out);
    std::vector<T> again(v.size());
    const void *source = nullptr;
    int64_t pending = 0;
    // The piece sizes go 1, 4, 13, 40, 121, 364, 84 and so on, at most 1009, so runs are split at
    // many different points. The advance uses the old n, because the loop changes n only after
    // adding it to at.
    for (size_t at = 0, n = 1; at < v.size(); at += n, n = n * 3 % 1009 + 1) {
        n = std::min(n, v.size() - at);
        // source may point into the part filled by an earlier call; the vector has its full size
        // from the start, so that address stays valid.
        ASSERT_EQ(viz22_read_data(pieces.f, flags, &again[at], int64_t(n), 0, &source, &pending), 1);
    }
    EXPECT_EQ(pending, 0);
    expect_same_bits(again, expected);
    Reader skip(out);
    ASSERT_EQ(guarded([&] { viz22_skip_data(skip.f, flags, int64_t(v.size())); }), 0);
    EXPECT_EQ(skip.left(), 0u);
}

TEST(Viz22Arrays, FixedSizeRowsAgreeWithTheItemWriters)
{
    const size_t n = 400000;
    // Both zeros, both infinities, the smallest denormal and a few values with short or long
    // decimal forms.
    const double kinds[] = {0.0, -0.0, 1.0, 0.5, -1.0, M_PI, 0.1, 1e-31, 1e10, HUGE_VAL, -HUGE_VAL, 5e-324};
    auto real = [&](uint64_t r) {
        switch (r % 6) {
        case 0: return kinds[(r >> 8) % std::size(kinds)];
        case 1: return std::bit_cast<double>(r); /* any pattern, NaNs among them */
        // Thousandths from -1.000 to 1.000, many of which have no exact binary form.
        case 2: return double(int64_t(r >> 40) % 2001 - 1000) / 1000.0;
        case 3: return std::sin(double(r >> 11)) * 250.0;
        case 4: return double(int64_t(r >> 44) - (1 << 19));
        default: return std::pow(10.0, -double((r >> 8) % 40));
        }
    };
    // The shift of 0 to 31 spreads the magnitudes over all bit lengths, so each item length
    // occurs. Negating as unsigned avoids signed overflow for 0x80000000, which becomes INT_MIN.
    auto integer = [](uint64_t r) {
        const int shift = int((r >> 3) % 32);
        const uint32_t x = uint32_t(r >> 32) >> shift;
        return (r & 1) ? int32_t(0u - x) : int32_t(x);
    };
    {
        SCOPED_TRACE("int");
        check_fixed_rows<int32_t>(1, with_runs<int32_t>(n, integer), viz22_write_signed_int,
                                  [](char **c, const char *e, int32_t *x) { *x = viz22_read_signed_int(c, e); });
    }
    {
        SCOPED_TRACE("unsigned");
        check_fixed_rows<uint32_t>(9, with_runs<uint32_t>(n, [&](uint64_t r) { return uint32_t(integer(r)); }),
                                   viz22_write_unsigned_int,
                                   [](char **c, const char *e, uint32_t *x) { *x = viz22_read_unsigned_int(c, e); });
    }
    {
        SCOPED_TRACE("double");
        check_fixed_rows<double>(
            2, with_runs<double>(n, real), [](char **c, double x) { viz22_write_double(c, &x); }, viz22_read_double);
    }
    {
        SCOPED_TRACE("float");
        check_fixed_rows<float>(
            6, with_runs<float>(n, [&](uint64_t r) { return float(real(r)); }),
            [](char **c, float x) { viz22_write_float(c, &x); }, viz22_read_float);
    }
}

/* A bad item after integers of every length, at every offset of a few
** hundred bytes: the values before it read back, then the read ends with
** 26; 0xF5 before a valid item is one value wherever it falls. */
TEST(Viz22Arrays, IntegerRunsStopAtTheBadItem)
{
    const int32_t kinds[] = {5, -1, 300, -7, 70000, -200000, 0x12345678, -0x7FFFFFFF, 0x1FFFFF, 127, 128};
    std::vector<int32_t> v;
    Bytes prefix;
    std::vector<size_t> ends; /* bytes of the prefix after each value */
    for (size_t i = 0; prefix.size() < 320; ++i) {
        // 7 and the table's 11 entries share no factor, so each kind comes up once in eleven steps
        // and the neighbours differ.
        v.push_back(kinds[i * 7 % std::size(kinds)]);
        char buf[16];
        char *c = buf;
        viz22_write_signed_int(&c, v.back());
        prefix.append(buf, size_t(c - buf));
        ends.push_back(prefix.size());
    }
    // The values 1 to 32 in one byte each: enough bytes after the tested item to keep it far from
    // the end of the data.
    const Bytes tail = hex("0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20");
    for (size_t k = 0; k < ends.size(); ++k) {
        SCOPED_TRACE(k);
        const Bytes head = prefix.substr(0, ends[k]);
        // After F5 an unsigned item must follow, so a repeat code, F6 or a second F5 there is an
        // error; E9 is not a value at all.
        for (const char *bad : {"f5e4", "f5f6", "f5f5", "e9"}) {
            Reader rd(head + hex(bad) + tail);
            // Asks for the k + 1 good values and 32 more, so the call has to run into the bad item
            // instead of stopping in front of it.
            std::vector<int32_t> back(k + 1 + 32, 0);
            EXPECT_EQ(
                guarded([&] { viz22_read_data(rd.f, 1, back.data(), int64_t(back.size()), 0, nullptr, nullptr); }),
                VIZ_DATA_ERROR);
            EXPECT_TRUE(std::equal(v.begin(), v.begin() + ptrdiff_t(k + 1), back.begin()));
        }
        // F5 EB 01 02 03 04 is -0x01020304. The two codes must be taken together at each offset,
        // and the 1 and 32 checked below show that the values after them stay in step.
        Reader good(head + hex("f5eb01020304") + tail);
        std::vector<int32_t> back(k + 2 + 32, 0);
        ASSERT_EQ(viz22_read_data(good.f, 1, back.data(), int64_t(back.size()), 0, nullptr, nullptr), 1);
        EXPECT_TRUE(std::equal(v.begin(), v.begin() + ptrdiff_t(k + 1), back.begin()));
        EXPECT_EQ(back[k + 1], -0x01020304);
        EXPECT_EQ(back[k + 2], 1);
        EXPECT_EQ(back.back(), 32);
    }
}

/* A short repeat after an item of every length, at every distance from
** the end of the array: copied where the array holds it, carried into the
** next call or reported where it runs past the end, and a repeat or a code
** after it is a bad item. */
TEST(Viz22Arrays, ShortRepeatsBetweenIntegers)
{
    const int32_t kinds[] = {5, -1, 300, -7, 70000, -200000, 0x12345678, INT_MIN, 0x1FFFFF, 127};
    auto item = [](int32_t x) { return written([x](char **c) { viz22_write_signed_int(c, x); }); };
    Bytes tail;
    std::vector<int32_t> after;
    for (int32_t i = 0; i < 24; ++i) {
        // Consecutive values differ by 1000, so each is written as an item of its own without a
        // repeat.
        after.push_back(i * 1000 - 5000);
        tail += item(after.back());
    }
    for (size_t k = 0; k < 24; ++k) {
        std::vector<int32_t> head;
        Bytes prefix;
        for (size_t i = 0; i < k; ++i) {
            head.push_back(kinds[(i * 3 + k) % std::size(kinds)]);
            prefix += item(head.back());
        }
        const int32_t x = kinds[k % std::size(kinds)];
        for (int r = 1; r <= 3; ++r) {
            SCOPED_TRACE(testing::Message() << "k " << k << " r " << r);
            // The stream is put together by hand, so the repeat code stands after each kind of
            // item in turn: r copies are the byte REPEAT_1 + r - 1.
            const Bytes in = prefix + item(x) + Bytes(1, char(VIZ22C_REPEAT_1 + r - 1)) + tail;
            std::vector<int32_t> want = head;
            // The item itself and its r copies, so r + 1 equal values in all.
            want.insert(want.end(), size_t(r) + 1, x);
            want.insert(want.end(), after.begin(), after.end());
            Reader rd(in);
            std::vector<int32_t> back(want.size(), 0);
            ASSERT_EQ(viz22_read_data(rd.f, 1, back.data(), int64_t(back.size()), 0, nullptr, nullptr), 1);
            EXPECT_EQ(back, want);
            EXPECT_EQ(rd.left(), 0u);
            for (int held = 0; held < r; ++held) {
                // held is the number of copies the array has room for. With k 2, r 3 and held 1
                // the array has four places: two head values, x and one copy, which leaves two
                // copies over.
                const size_t n = k + 1 + size_t(held);
                Reader cut(in);
                std::vector<int32_t> part(n, 0);
                // With no place to keep a pending run, copies that do not fit are a data error.
                EXPECT_EQ(guarded([&] { viz22_read_data(cut.f, 1, part.data(), int64_t(n), 0, nullptr, nullptr); }),
                          VIZ_DATA_ERROR);
                /* the read ends at the repeat, before any copy */
                EXPECT_TRUE(std::equal(part.begin(), part.begin() + ptrdiff_t(k) + 1, want.begin()));
                EXPECT_TRUE(std::all_of(part.begin() + ptrdiff_t(k) + 1, part.end(), [](int32_t v) { return v == 0; }));
                Reader carry(in);
                const void *source = nullptr;
                int64_t pending = 0;
                std::vector<int32_t> pieces(want.size(), 0);
                ASSERT_EQ(viz22_read_data(carry.f, 1, pieces.data(), int64_t(n), 0, &source, &pending), 1);
                EXPECT_EQ(pending, r - held);
                // The run is carried as the address of x in the caller's array, so the first piece
                // must not be moved or changed before the second call.
                EXPECT_EQ(source, &pieces[k]);
                ASSERT_EQ(viz22_read_data(carry.f, 1, &pieces[n], int64_t(want.size() - n), 0, &source, &pending), 1);
                EXPECT_EQ(pieces, want);
                EXPECT_EQ(pending, 0);
            }
            for (const char *bad : {"e4", "e6", "e7", "f7"}) {
                Reader rd2(prefix + item(x) + Bytes(1, char(VIZ22C_REPEAT_1 + r - 1)) + hex(bad) + tail);
                std::vector<int32_t> got(want.size(), 0);
                EXPECT_EQ(
                    guarded([&] { viz22_read_data(rd2.f, 1, got.data(), int64_t(got.size()), 0, nullptr, nullptr); }),
                    VIZ_DATA_ERROR);
                // The error comes from the item after the repeat, so the copies made before it
                // must already be in place: k head values and r + 1 of x.
                EXPECT_TRUE(std::equal(got.begin(), got.begin() + ptrdiff_t(k) + r + 1, want.begin()));
            }
        }
    }
}

#ifdef __SSE2__
/* The lengths of signed items at every position of a block, by either
** width of vectors, against the byte rules: 0xF6 alone, 0xF5 before an
** unsigned item, the unsigned lengths, 0 at a code; and beside each the
** length of the item after it, 0 past the block. */
TEST(Viz22Arrays, SignedBlockLengthsFollowTheByteRules)
{
    // The leading bits give the length: below 0x80 one byte, below 0xC0 two, below 0xE0 three,
    // then the marked forms with three or four bytes after the code. Any other byte is a code and
    // gets 0.
    auto unsigned_len = [](uint8_t b) {
        return b < 0x80 ? 1 : b < 0xC0 ? 2 : b < 0xE0 ? 3 : b == VIZ22C_INT24 ? 4 : b == VIZ22C_INT32 ? 5 : 0;
    };
    const uint8_t common[] = {0x05,
                              0x85,
                              0xC5,
                              VIZ22C_INT24,
                              VIZ22C_INT32,
                              VIZ22C_NEGATIVE,
                              VIZ22C_MINUS_ONE,
                              VIZ22C_REPEAT_1,
                              VIZ22C_REPEAT,
                              VIZ22C_FIELD,
                              0xE9,
                              0xFF};
    std::vector<uint8_t> bytes(36000);
    uint64_t r = 7;
    for (uint8_t &b : bytes) {
        r = r * 6364136223846793005ull + 1442695040888963407ull;
        // Ten draws in sixteen come from the list above, so that codes and F5 sequences are
        // frequent; the rest may be any byte value.
        b = (r >> 60) < 10 ? common[(r >> 40) % std::size(common)] : uint8_t(r >> 32);
    }
    const char *base = reinterpret_cast<const char *>(bytes.data());
    for (bool wide : {false, true}) {
        if (wide && !__builtin_cpu_supports("avx2"))
            continue;
        // Steps of 33 move the block over the data while its length runs from 1 to the maximum and
        // starts again. The limit keeps 17 bytes of the array behind the block; the reference
        // itself needs one of them when F5 is the last byte of a block.
        for (int64_t start = 0, want = 1; start + want + 17 <= int64_t(bytes.size());
             start += 33, want = want % viz22_run::kSignedBlock + 1) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << " start " << start << " want " << want);
            uint8_t forms[viz22_run::kSignedFormBytes], pairs[viz22_run::kSignedPairBytes];
            // The fill shows up places that were not written: the low three bits of 0xAA would
            // read as length 2, while 0 is expected past the block.
            std::memset(forms, 0xAA, sizeof forms);
            viz22_run::signed_block_forms(base + start, want, forms, pairs, wide);
            auto len = [&](int64_t p) {
                if (p >= want)
                    return 0;
                const uint8_t b = bytes[size_t(start + p)];
                if (b == VIZ22C_MINUS_ONE)
                    return 1;
                if (b == VIZ22C_NEGATIVE) {
                    // The byte after F5 may lie just outside the block and still decides the
                    // length, which is the unsigned length plus 1, or 0 when no unsigned item
                    // follows.
                    const int n = unsigned_len(bytes[size_t(start + p + 1)]);
                    return n ? n + 1 : 0;
                }
                return unsigned_len(b);
            };
            // An item is at most six bytes long, so one that starts at the last place can lead up
            // to want + 5. The lengths there must read as 0 for the pair sums to come out right.
            for (int64_t p = 0; p < want + 6; ++p) {
                ASSERT_EQ(forms[p] & 7, len(p)) << p;
                if (p < want) {
                    // For F5 05 followed by 85 the sum is 2 + 2 = 4. At a code it is 0, and when
                    // the second item is a code or lies past the block only the first length
                    // counts.
                    ASSERT_EQ(pairs[p], len(p) + (len(p) ? len(p + len(p)) : 0)) << p;
                }
            }
        }
    }
}
#endif

TEST(Viz22Arrays, CompressedSectionMovesTheWriteLimitWithItsBuffer)
{
    std::vector<int32_t> ints(300000);
    for (size_t i = 0; i < ints.size(); ++i)
        ints[i] = int32_t(i % 5000 * 1000);
    auto write = [&](Writer &w) {
        // The highest cursor position at which one more value of the greatest size still fits in
        // the buffer.
        w.f->v22_limit = w.f->buffer + w.f->buf_capacity - VIZ22_VALUE_MAX;
        viz22_write_data(w.f, ints.data(), 1, int64_t(ints.size()), 0);
        // Flushing a compressed section may change the buffer in use. A limit left on the former
        // one would let the cursor run past the end or flush at the wrong time, so it has to lie
        // in the current buffer.
        EXPECT_GE(w.f->v22_limit, w.f->buffer);
        EXPECT_LE(w.f->v22_limit, w.f->buffer + w.f->buf_capacity);
        return w.bytes();
    };
    Writer plain;
    const Bytes raw = write(plain);
    Writer packed;
    packed.f->compressing = 1;
    viz_init_compression_record(packed.f, 0);
    const Bytes stored = write(packed);
    // Makes sure the second pass was compressed at all; otherwise the reading below would prove
    // nothing.
    ASSERT_LT(stored.size(), raw.size());
    Reader rd(stored);
    rd.f->compressing = 1;
    viz_init_compression_record(rd.f, 0);
    // The reader needs the length before compression, because the stored size does not tell how
    // many bytes come out.
    rd.f->expected_length = int64_t(raw.size());
    std::vector<int32_t> back(ints.size());
    ASSERT_EQ(guarded([&] { viz22_read_data(rd.f, 1, back.data(), int64_t(back.size()), 0, nullptr, nullptr); }), 0);
    EXPECT_EQ(back, ints);
}

/* Streams each ending in a data error (26), read inside a guarded read over
** a real section: nothing read outside the buffer, no large allocation. */
TEST(Viz22Arrays, BadStreamsEndWith26)
{
    struct Bad {
        const char *what;
        const char *hex;
        uint32_t flags;
        int count;
    };
    // A repeat of 0xFFFFFFFF must be refused when there is room for three values, not followed or
    // allocated for. Type 0, and a pointer to anything but a string, have no reader and end the
    // same way.
    const Bad cases[] = {
        {"truncated", "0102eb01", 1, 4}, /* the cut value runs into the end codes */
        {"flipped code", "01e902", 1, 3},
        {"string without NUL", "616263", 3 | VIZ_POINTER, 1},
        {"repeat 0xFFFFFFFF", "07e7ebffffffff", 1, 3},
        {"unassigned after null", "e1fd", 3 | VIZ_POINTER, 2},
        {"record type", "00", 0, 1},
        {"int pointer", "00", 1 | VIZ_POINTER, 1},
        {"truncated double", "0f10ed3ff0", 2, 4},
        {"unassigned double code", "0fe9", 2, 2},
        {"common index 30 after 1", "011e0102", 2, 1},
        {"float repeat 0xFFFFFFFF", "0be7ebffffffff", 6, 3},
        {"unassigned float code", "0bfd", 6, 2},
        {"unsigned code", "01f6", 9, 2},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.what);
        Reader rd(hex(c.hex));
        // Eight bytes for each value are enough for a double or a pointer, the widest things read
        // here.
        std::vector<int64_t> dest(size_t(c.count), 0);
        EXPECT_EQ(guarded([&] { viz22_read_data(rd.f, c.flags, dest.data(), c.count, 0, nullptr, nullptr); }),
                  VIZ_DATA_ERROR);
        // After an error the pointer places must still be null, so a caller that releases them
        // does not free a bad address.
        if (c.flags & VIZ_POINTER) {
            for (int64_t v : dest)
                EXPECT_EQ(v, 0);
        } else {
            Reader sk(hex(c.hex));
            EXPECT_EQ(guarded([&] { viz22_skip_data(sk.f, c.flags, c.count); }), VIZ_DATA_ERROR);
        }
    }
}

/* ---- row sets ---- */

TEST(Viz22Rows, SetChosenByVersionAndTranscoding)
{
    struct Case {
        int version, language;
        viz22_write_fn write, wwrite;
        viz22_read_fn read, wread_alloc;
    };
    // From 1419 on, allocated wide strings use another reader than at 1418; the rest of the set is
    // the same. With a language given, the narrow rows pass through the converters whatever the
    // version would choose.
    const Case cases[] = {
        {1474, -1, viz22_write_string_row, viz22_write_wstring, viz22_read_string_buf_row, viz22_read_wstring_alloc},
        {1419, -1, viz22_write_string_row, viz22_write_wstring, viz22_read_string_buf_row, viz22_read_wstring_alloc},
        {1418, -1, viz22_write_string_row, viz22_write_wstring, viz22_read_string_buf_row,
         viz22_read_utf8_wstring_alloc},
        {1474, 1, viz22_conv_write_str, nullptr, viz22_conv_read_string_buf, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        Writer w(c.version, c.language);
        // Table 0 serves values held in place and table 1 those reached through a pointer.
        const viz22_type_row *v = w.f->value_types[0], *p = w.f->value_types[1];
        ASSERT_NE(v, nullptr);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(v[3].write, c.write);
        EXPECT_EQ(v[3].read, c.read);
        if (c.wwrite) {
            EXPECT_EQ(v[10].write, c.wwrite);
            EXPECT_EQ(p[10].read, c.wread_alloc);
        } else {
            /* transcoding: the wide rows follow the wide converter */
            EXPECT_EQ(v[10].write, w.f->wide_conv ? viz22_conv_write_wstr : viz22_mbconv_write_wstr);
            EXPECT_EQ(p[3].read, viz22_mbconv_read_string_alloc);
        }
        // The array routines depend on the row of a type standing at the index of that type. Apart
        // from the two string types, no row of the pointer table has a reader.
        for (int t = 0; t < VIZ22_TYPE_ROWS; ++t) {
            EXPECT_EQ(v[t].type, t);
            EXPECT_EQ(p[t].type, t);
            EXPECT_EQ(v[t].size, p[t].size);
            if (t != 3 && t != 10) {
                EXPECT_EQ(p[t].read, nullptr);
            }
        }
        EXPECT_EQ(v[1].equal, viz22_equal_int);
        // Without an equality function a row takes no part in repeats, which is why equal strings
        // are written out each time.
        EXPECT_EQ(v[3].equal, nullptr);
    }
    /* doubles and floats compare as numbers */
    const double z = 0.0, nz = -0.0, nan = std::nan("");
    // The two zeros join a run although their bits differ, and a NaN does not match even itself,
    // so these functions must not be replaced by a comparison of bytes.
    EXPECT_TRUE(viz22_equal_double(&z, &nz));
    EXPECT_FALSE(viz22_equal_double(&nan, &nan));
    const float fz = 0.0f, fnz = -0.0f;
    EXPECT_TRUE(viz22_equal_float(&fz, &fnz));
}

TEST(Viz22Rows, OpenedHandlesHaveTheirRows)
{
    VyrTestDir dir;
    const std::string path = dir / "rows.prt";
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    // Opening a file must fill both tables without the setup call that Writer and Reader make
    // themselves.
    ASSERT_NE(f->value_types[0], nullptr);
    EXPECT_EQ(f->value_types[0][3].write, viz22_write_string_row);
    EXPECT_EQ(f->value_types[1][3].read, viz22_read_string_alloc);
    // Closing completes the file, so it must come before the same path is opened for reading.
    EXPECT_EQ(viz_close_output(f), 0);
    f = tagfile_open_input(path);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->value_types[0], nullptr);
    EXPECT_NE(f->value_types[1], nullptr);
    EXPECT_EQ(viz_close_input(f), 0);
}

/* The writers' reports go to the core reporter (in a child: reporting is
** switched on process-wide there). */
TEST(Viz22Reports, WritersReport) { testExpectChildrenPass("Viz22ReportsChild", ""); }

TEST(Viz22ReportsChild, WritersReport)
{
    coretest::TraceCapture::path();
    coretest::TraceCapture capture;
    dbg_set_err_crash_veto([](const char *, const char *) { return 0; });
    dbg_enable_reporters(1);
    set_run_mode(1);
    viz22_dims_record prev = {{1, 2, 0, 0}, 2}, bad = {{1, 2, 3, 4}, 5};
    const Bytes out = written([&](char **cur) { viz22_write_change_array(cur, &prev, &bad); });
    // The refused record is reported and nothing reaches the stream, so a reader keeps the same
    // earlier record as the writer.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(prev.count, 2);
    const std::string text = capture.take();
    EXPECT_NE(text.find("viz22_write_change_array:  length"), std::string::npos) << text;
    /* a string held in place needs its capacity: 1600 bytes are taken */
    char s[2][VIZ22_STRING_STEP] = {"a", "b"};
    Writer w;
    viz22_write_data(w.f, s, 3, 2, 0);
    EXPECT_EQ(testHex(w.bytes()), "61006200");
    const std::string text2 = capture.take();
    EXPECT_NE(text2.find("viz22_write_data:  string buffer length unspecified"), std::string::npos) << text2;
}

/* ---- transcoded strings ---- */

TEST(Viz22Transcoded, EucJpFileAgreesWithIconv)
{
    const std::string text = "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xe3\x83\x86\xe3\x82\xad\xe3\x82\xb9\xe3\x83\x88";
    // The expected bytes come from iconv, so the converter is checked against an independent
    // result and not against itself.
    const std::string want = viz_test_iconv(text, "EUC-JP");
    ASSERT_FALSE(want.empty()) << "iconv is needed as the reference";
    /* the same text in UTF-16, written out so that it does not hang on the
    ** process's narrow character set */
    const char16_t wide[] = u"\u65e5\u672c\u8a9e \u30c6\u30ad\u30b9\u30c8";
    char field[3][64] = {};
    std::strcpy(field[0], text.c_str());
    std::strcpy(field[2], "ok");
    const char16_t *wp[1] = {wide};
    Writer w(1474, 1 /* Japanese */);
    // Confirms that this language really switches conversion on; without it the test would compare
    // plain UTF-8.
    ASSERT_EQ(w.f->tc_needed, 1);
    viz22_write_data(w.f, field, 3, 3, 64);
    viz22_write_data(w.f, wp, 10 | VIZ_POINTER, 1, 0);
    const Bytes out = w.bytes();
    /* transcoded strings always begin with the escape, also when empty */
    EXPECT_EQ(testHex(out), testHex("\xE8" + want + '\0' + "\xE8" + '\0' +
                                    "\xE8"
                                    "ok" +
                                    '\0' + "\xE8" + want + '\0'));

    Reader rd(out, 1474, 1);
    char back[3][64];
    char16_t *wback[1] = {};
    viz22_read_data(rd.f, 3, back, 3, 64, nullptr, nullptr);
    viz22_read_data(rd.f, 10 | VIZ_POINTER, wback, 1, 0, nullptr, nullptr);
    EXPECT_EQ(std::string(back[0]), text);
    EXPECT_STREQ(back[1], "");
    EXPECT_STREQ(back[2], "ok");
    ASSERT_NE(wback[0], nullptr);
    EXPECT_EQ(std::u16string(wback[0]), std::u16string(wide));
    rlsmem(wback[0]);
    EXPECT_EQ(rd.f->text_truncated, 0);

    /* a destination of 8 bytes takes two whole characters: cut, marked, and
    ** the next value read correctly */
    Reader cut(out, 1474, 1);
    // The characters take three bytes each: two and the NUL are seven bytes, a third would need
    // ten. The cut falls between characters and not at the seventh byte.
    char small[3][8];
    viz22_read_data(cut.f, 3, small, 3, 8, nullptr, nullptr);
    EXPECT_EQ(std::string(small[0]), text.substr(0, 6));
    EXPECT_EQ(cut.f->text_truncated, 1);
    EXPECT_STREQ(small[1], "");
    EXPECT_STREQ(small[2], "ok");
    // Room for two characters and the NUL. This read also shows that the cut narrow string before
    // it was consumed to its end.
    char16_t wsmall[1][3];
    viz22_read_data(cut.f, 10, wsmall, 1, 3, nullptr, nullptr);
    EXPECT_EQ(std::u16string(wsmall[0]), std::u16string(wide, 2));
}

TEST(Viz22Transcoded, OverlongSourceIsHeldTo1600Bytes)
{
    const std::string longer(3000, 'k');
    const char *p[2] = {longer.c_str(), "z"};
    Writer w(1474, 1);
    viz22_write_data(w.f, p, 3 | VIZ_POINTER, 2, 0);
    const Bytes out = w.bytes();
    // The limit includes the NUL, so 1599 one-byte characters remain of 3000, with the escape in
    // front of them not counted. Plain strings have no such limit in writing, and "z" shows that
    // the next value is not affected.
    EXPECT_EQ(out, "\xE8" + std::string(1599, 'k') + '\0' +
                       "\xE8"
                       "z" +
                       '\0');
}

} // namespace
