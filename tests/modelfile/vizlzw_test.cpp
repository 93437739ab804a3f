/*
 * Tests the LZW compressor and the piecewise decompressor against three references: the system's
 * compress, uncompress and gzip tools, a small packer that builds streams code by code, and sizes
 * worked out by hand. compress_ours and decompress_ours drive the codec through its whole call
 * order, from a null state through the data calls to the finish call that releases the state. The
 * remaining tests cover bad streams, missing tables and the memory the decoder holds while its
 * output is taken away piece by piece.
 */
#include "modelfile/vizlzw.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/modelfile/lzw_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* ---- the external tools ---- */

void write_file(const std::string &name, const Bytes &b)
{
    // ASSERT in a helper leaves only the helper, so the calling test goes on after a failed write.
    ASSERT_TRUE(VyrTestDir::write(name, std::string(b.begin(), b.end())));
}

Bytes run_tool(const std::string &command)
{
    const std::string out = toolOutput(command);
    return Bytes(out.begin(), out.end());
}

bool have_tools() { return access("/usr/bin/compress", X_OK) == 0 && access("/usr/bin/gzip", X_OK) == 0; }

/* ---- our codec, driven as the file layer drives it ---- */

Bytes compress_ours(const Bytes &in, int mode, size_t block = 0x20000)
{
    Bytes out;
    // An input byte yields at most one code of at most 16 bits, so two output bytes per input byte
    // are enough, and the 256 leave room for the header and padding. The check on p below confirms
    // that the area was not replaced.
    std::vector<uint8_t> area(2 * block + 256);
    uint8_t *p = area.data();
    lzw_cstate *state = nullptr;
    for (size_t at = 0; at < in.size(); at += block) {
        const size_t n = std::min(block, in.size() - at);
        const int32_t w = lzw_compress(&p, in.data() + at, &state, int32_t(n), mode);
        EXPECT_EQ(p, area.data());
        out.insert(out.end(), p, p + w);
    }
    // Bits of an unfinished group are still held in the state; the finish call writes them out,
    // then frees the state and nulls the pointer.
    const int32_t w = lzw_compress_finish(&p, &state);
    out.insert(out.end(), p, p + w);
    EXPECT_EQ(state, nullptr);
    return out;
}

struct DecodeResult {
    Bytes bytes;
    bool failed = false;
};

// Decodes in pieces of `piece` bytes (0: one piece).
DecodeResult decompress_ours(const Bytes &in, size_t piece = 0)
{
    DecodeResult r;
    // Filled with the pointer value 1 instead of null, so a decoder that relied on a cleared table
    // would fail.
    std::vector<void *> table(LZW_CODE_TABLE_SIZE, reinterpret_cast<void *>(1));
    void **tp = table.data();
    void *store = nullptr;
    uint8_t *area = nullptr;
    lzw_ustate *state = nullptr;
    if (piece == 0)
        piece = in.size();
    for (size_t at = 0; at < in.size();) {
        size_t n = std::min(piece, in.size() - at);
        // The first call must carry the three header bytes whole, whatever the piece size; later
        // pieces may be as small as one byte.
        if (at == 0 && n < 3)
            n = std::min<size_t>(3, in.size());
        const int32_t got = uncompress_buffer(in.data() + at, int32_t(n), &area, &state, &tp, &store, lzw_buffer_size,
                                              lzw_realloc, nullptr, nullptr);
        if (got < 0) {
            r.failed = true;
            break;
        }
        // Each call puts its output at the start of the area, so the bytes are copied out before
        // the next call.
        r.bytes.insert(r.bytes.end(), area, area + got);
        at += n;
    }
    // Also called after a failure, since it is what releases the state and the store; the output
    // area stays with the caller and is freed separately.
    const int32_t got = lzw_uncompress_finish(&area, &state, &tp, &store, lzw_buffer_size, lzw_realloc, nullptr);
    if (got < 0)
        r.failed = true;
    else
        r.bytes.insert(r.bytes.end(), area, area + got);
    EXPECT_EQ(store, nullptr);
    lzw_free_buffer(reinterpret_cast<void **>(&area));
    return r;
}

/* ---- inputs ---- */

Bytes text_like(size_t n, uint32_t seed)
{
    static const char *words[] = {"#LEVEL", "feature", "0x3FF0", "@name", "$ref", "1.000000e+00", "[12]",  "->",
                                  "PART",   "NULL",    "_id",    "\n",    " ",    "-42",          "ABCDEF"};
    // The standard fixes the numbers that mt19937 gives for a seed, so each run compresses the
    // same input.
    std::mt19937 g(seed);
    Bytes b;
    while (b.size() < n) {
        // The 15 is the number of words above and has to change with the table.
        const char *w = words[g() % 15];
        b.insert(b.end(), w, w + strlen(w));
        b.push_back(g() % 4 ? ' ' : '\n');
    }
    b.resize(n);
    return b;
}

Bytes random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto &c : b)
        c = uint8_t(g());
    return b;
}

// By the time the text starts, a large input has filled the dictionary with strings from the
// random half.
Bytes random_then_text(size_t n)
{
    Bytes b = random_bytes(n / 2, 7);
    Bytes t = text_like(n - n / 2, 8);
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

// Restarts that switch the fast dictionary's direct table on and off again.
Bytes text_random_text(size_t n)
{
    Bytes b = text_like(n / 3, 11);
    Bytes r = random_bytes(n / 3, 12);
    Bytes t = text_like(n - 2 * (n / 3), 13);
    b.insert(b.end(), r.begin(), r.end());
    b.insert(b.end(), t.begin(), t.end());
    return b;
}

/* ---- a packer written from the stream rules, for hand-made streams ---- */

struct Packer {
    bool block;
    Bytes out{0x1F, 0x9D};
    // next is the number the next entry gets, starting at 257 in block mode because 256 is the
    // clear code there. group counts the codes modulo 8 below width 16, and phase does the same at
    // width 16.
    uint32_t width = 9, max_code = 511, next, group = 0, phase = 0;
    uint64_t bits = 0;
    uint32_t nbits = 0;
    bool grow = false, first = true;
    explicit Packer(bool b) : block(b), next(b ? 257 : 256) { out.push_back(b ? 0x90 : 0x10); }
    void raw(uint32_t code, uint32_t w)
    {
        // Codes are packed from the low bit up: a new code goes above the bits still waiting, and
        // full bytes leave from the bottom.
        bits |= uint64_t(code) << nbits;
        nbits += w;
        for (; nbits >= 8; nbits -= 8, bits >>= 8)
            out.push_back(uint8_t(bits));
    }
    // One code, adding the entry a real writer adds with it.
    void code(uint32_t c)
    {
        raw(c, width);
        if (width == 16) {
            phase = (phase + 1) % 8;
        } else {
            group = (group + 1) % 8;
            // Widening comes one code late and only at a group end. Without block mode next
            // reaches 512 after 256 codes, the 257th is still written in 9 bits, and seven zero
            // codes then fill its group of eight before width 10 begins.
            if (grow) {
                for (; group != 0; group = (group + 1) % 8)
                    raw(0, width);
                grow = false;
                ++width;
                // At width 16 the limit is 65536, which next can reach but not pass, so the width
                // stops growing.
                max_code = width == 16 ? 65536 : (1u << width) - 1;
            }
        }
        if (next < 65536) {
            ++next;
            grow = next > max_code;
        }
    }
    void clear()
    {
        // Valid only at width 16, since the clear code is written in 16 bits. It counts as one
        // code of its group of eight, the rest is filled with zeros, and the dictionary restarts
        // at width 9.
        raw(256, 16);
        for (phase = (phase + 1) % 8; phase != 0; phase = (phase + 1) % 8)
            raw(0, 16);
        width = 9, max_code = 511, next = 257, group = 0, grow = false;
    }
    Bytes finish()
    {
        // Fewer than 8 bits can be left here; zeros complete the last byte.
        if (nbits)
            raw(0, 8 - nbits);
        return out;
    }
};

/* ---- tests ---- */

struct ToolCase {
    const char *name;
    Bytes input;
    // When set, the tool's stream is decoded a second time, one byte per call after the header.
    bool byte_pieces;
};

class LzwTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tools())
            GTEST_SKIP() << "compress and gzip are test references";
    }
};

TEST_F(LzwTools, StreamsAgreeWithCompressUtilities)
{
    const ToolCase cases[] = {
        {"empty", {}, true},
        {"one byte", {'x'}, true},
        {"127999 text", text_like(127999, 1), true},
        {"128000 text", text_like(128000, 2), true},
        {"1 MiB text", text_like(1 << 20, 3), true},
        {"3 MiB random then text", random_then_text(3 << 20), true},
        {"3 MiB text, random, text", text_random_text(3 << 20), false},
        {"16 MiB text", text_like(16 << 20, 4), false},
        {"16 MiB random", random_bytes(16 << 20, 5), false},
    };
    VyrTestDir dir;
    const std::string raw = dir / "in", packed = dir / "in.Z";
    for (const ToolCase &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(raw, c.input);
        for (int mode : {LZW_MODE_FIXED, LZW_MODE_BLOCK}) {
            SCOPED_TRACE(mode);
            // Leaves only the mode loop: our writer is not run on empty input, but the stream that
            // compress makes of it is still decoded below.
            if (c.input.empty())
                break;
            const Bytes ours = compress_ours(c.input, mode);
            ASSERT_GE(ours.size(), 3u);
            // Block mode takes effect only from LZW_CLASSIC_BELOW bytes on; shorter input gets the
            // 0x10 header even when block mode was asked for.
            const bool block = mode == LZW_MODE_BLOCK && c.input.size() >= LZW_CLASSIC_BELOW;
            EXPECT_EQ(ours[2], block ? 0x90 : 0x10);
            write_file(packed, ours);
            EXPECT_TRUE(run_tool("uncompress -c '" + packed + "'") == c.input);
            EXPECT_TRUE(run_tool("gzip -dc '" + packed + "'") == c.input);
            EXPECT_TRUE(decompress_ours(ours).bytes == c.input);
        }
        const Bytes theirs = run_tool("compress -c -b16 '" + raw + "'");
        ASSERT_GE(theirs.size(), 3u);
        DecodeResult one = decompress_ours(theirs);
        EXPECT_FALSE(one.failed);
        EXPECT_TRUE(one.bytes == c.input);
        if (c.byte_pieces) {
            DecodeResult bytes = decompress_ours(theirs, 1);
            EXPECT_FALSE(bytes.failed);
            EXPECT_TRUE(bytes.bytes == c.input);
        }
    }
}

// Hand-made streams: every width up to 16, a full table, a clear at width 16
// and codes naming the entry being made, decoded by ours and by uncompress.
TEST_F(LzwTools, HandMadeStreamsDecodeLikeUncompress)
{
    struct Case {
        const char *name;
        bool block;
        bool clear;
    };
    const Case cases[] = {{"full table", false, false}, {"clear at 16", true, true}};
    VyrTestDir dir;
    const std::string packed = dir / "h.Z";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Packer p(c.block);
        std::mt19937 g(11);
        // Single bytes and the entry being made (a run of one byte), so that
        // every width and the 65536th code are reached.
        uint32_t last = 'a';
        p.code('a');
        // The table is full after at most 65280 codes, so 70000 also cover a stretch where no more
        // entries are added.
        for (int i = 0; i < 70000; ++i) {
            // Mostly the entry being made or a known one; never a clear.
            uint32_t code = (i % 3 == 0) ? g() % 256 : std::min(p.next - 1, last + 1);
            // After the byte 255 the formula can give 256, which is an ordinary entry in a fixed
            // stream but the clear code in block mode.
            if (code == 256 && c.block)
                code = 'a';
            p.code(code);
            last = code;
        }
        if (c.clear) {
            p.clear();
            // After the clear the numbering restarts: 98 is "b", 257 is the entry being made from
            // it, "bb", and 258 is "bbb" in the same way, so these codes add "bbbbbbc" to the
            // output.
            for (uint32_t code : {98u, 257u, 258u, 99u})
                p.code(code);
        }
        const Bytes stream = p.finish();
        write_file(packed, stream);
        const Bytes expected = run_tool("uncompress -c '" + packed + "'");
        ASSERT_FALSE(expected.empty());
        // Pieces of 1 and 7 bytes cut through codes and groups, so the decoder has to carry
        // partial input from call to call.
        for (size_t piece : {size_t(0), size_t(1), size_t(7)}) {
            DecodeResult r = decompress_ours(stream, piece);
            EXPECT_FALSE(r.failed) << piece;
            EXPECT_TRUE(r.bytes == expected) << piece;
        }
    }
}

// Our writer follows the stream rules bit for bit: the same code sequence
// packed by hand gives the same bytes, at every width.
TEST(Lzw, WriterMatchesHandPackedCodes)
{
    const Bytes inputs[] = {Bytes{'a'}, Bytes(600, 'a'), text_like(100000, 9), random_bytes(120000, 10)};
    for (const Bytes &in : inputs) {
        // The plain dictionary of the format, as a map.
        std::map<std::pair<uint32_t, uint8_t>, uint32_t> dict;
        Packer p(false);
        uint32_t w = in[0];
        for (size_t i = 1; i < in.size(); ++i) {
            auto it = dict.find({w, in[i]});
            if (it != dict.end()) {
                w = it->second;
                continue;
            }
            // p.next is read before p.code moves it on, so the new string gets the number that
            // goes with the code about to be written. For "aaa" this stores "aa" as 256 and writes
            // the codes 97 and 256.
            if (p.next < 65536)
                dict[{w, in[i]}] = p.next;
            p.code(w);
            w = in[i];
        }
        // The loop writes a string only when it cannot be extended, so the last one is still
        // pending here.
        p.code(w);
        EXPECT_TRUE(compress_ours(in, LZW_MODE_FIXED) == p.finish()) << in.size();
    }
}

TEST(Lzw, WidthGrowsAfterTheCodesOfNineBits)
{
    // 'a' then codes naming the entry being made: code k stands for k-254 a's.
    for (bool block : {false, true}) {
        Packer p(block);
        p.code('a');
        // The number of codes written in 9 bits, counting the first 'a'. Block mode has one fewer
        // because its entries start at 257.
        const uint32_t nine_bit = block ? 256 : 257;
        for (uint32_t k = 1; k < nine_bit; ++k)
            p.code(p.next - 1);
        EXPECT_EQ(p.width, 10u);
        p.code(p.next - 1);
        const Bytes s = p.finish();
        // Whole groups of 9 bytes at width 9 (the last one padded), then
        // one code of 10 bits.
        EXPECT_EQ(s.size(), 3u + (block ? 32 : 33) * 9 + 2);
        const DecodeResult r = decompress_ours(s);
        EXPECT_FALSE(r.failed);
        // The codes stand for 1, 2, 3 and so on up to n bytes, which gives the sum n * (n + 1) /
        // 2: 33411 bytes for the fixed stream with its 258 codes.
        const size_t n = nine_bit + 1;
        EXPECT_EQ(r.bytes.size(), n * (n + 1) / 2);
        EXPECT_EQ(r.bytes, Bytes(n * (n + 1) / 2, 'a'));
    }
}

TEST(Lzw, EndsOfStreams)
{
    // One 9-bit code takes two bytes; eight take a whole group.
    Packer one(false);
    one.code('q');
    EXPECT_EQ(one.finish().size(), 5u);
    EXPECT_EQ(compress_ours(Bytes{'q'}, LZW_MODE_FIXED), (Bytes{0x1F, 0x9D, 0x10, 'q', 0}));
    // Eight different letters never match an entry, so they give eight 9-bit codes, 72 bits or 9
    // bytes.
    EXPECT_EQ(compress_ours(Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, LZW_MODE_FIXED).size(), 3u + 9);
}

TEST(Lzw, BadStreamsFailNowAndLater)
{
    struct Case {
        const char *name;
        Bytes stream;
    };
    // Each bad code sits in a whole group, so the call itself meets it.
    Packer past(false);
    past.code('a');
    past.code(300); // beyond the next free code
    Packer first(false);
    first.code(256); // no entry exists yet
    Packer low_clear(true);
    low_clear.code('a');
    // Written with raw at 9 bits, because clear() writes the code in 16 bits and this case needs
    // it too early.
    low_clear.raw(256, 9);
    for (Packer *p : {&past, &first, &low_clear})
        for (int i = 0; i < 8; ++i)
            p->raw('b', 9);
    const Case cases[] = {
        {"code past the next free one", past.finish()},
        {"code before any entry", first.finish()},
        {"clear below width 16", low_clear.finish()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<void *> table(LZW_CODE_TABLE_SIZE);
        void **tp = table.data();
        void *store = nullptr;
        uint8_t *area = nullptr;
        lzw_ustate *state = nullptr;
        EXPECT_EQ(uncompress_buffer(c.stream.data(), int32_t(c.stream.size()), &area, &state, &tp, &store,
                                    lzw_buffer_size, lzw_realloc, nullptr, nullptr),
                  -1);
        // A failed state stays failed: more input gives -1 again, and so does the finish call,
        // which still frees the state.
        const uint8_t more[16] = {'a', 0, 'b', 0};
        EXPECT_EQ(
            uncompress_buffer(more, 16, &area, &state, &tp, &store, lzw_buffer_size, lzw_realloc, nullptr, nullptr),
            -1);
        EXPECT_EQ(lzw_uncompress_finish(&area, &state, &tp, &store, lzw_buffer_size, lzw_realloc, nullptr), -1);
        EXPECT_EQ(state, nullptr);
        lzw_free_buffer(reinterpret_cast<void **>(&area));
    }
}

TEST(Lzw, MissingTablesAreInvalidArgs)
{
    const Bytes s = compress_ours(Bytes{'a', 'b'}, LZW_MODE_FIXED);
    uint8_t *area = nullptr;
    lzw_ustate *state = nullptr;
    void *store = nullptr;
    void **none = nullptr;
    EXPECT_EQ(uncompress_buffer(s.data(), int32_t(s.size()), &area, &state, &none, &store, lzw_buffer_size, lzw_realloc,
                                nullptr, nullptr),
              -1);
    EXPECT_EQ(state, nullptr);
    // With no state there is nothing to finish, so the result is 0 even with null callbacks.
    EXPECT_EQ(lzw_uncompress_finish(&area, &state, &none, &store, nullptr, nullptr, nullptr), 0);
}

// One repeated byte: the longest strings the format has. The caller takes
// each piece's bytes away, so the decoder's own memory must stay fixed.
Bytes one_byte_stream()
{
    Packer p(false);
    p.code('z');
    // Starts at 256 and names each entry while it is being made, up to 65535, so every string is
    // one byte longer than the one before.
    for (uint32_t i = 0; i < 65280; ++i)
        p.code(p.next - 1);
    for (int i = 0; i < 5000; ++i)
        p.code(65535);
    return p.finish();
}

struct CappedArea {
    Bytes bytes;
    size_t cap;
};

size_t capped_size(void *area, void *context) { return area ? static_cast<CappedArea *>(context)->bytes.size() : 0; }

// Returns null above the cap, which the decoder must turn into a failure. resize can move the
// bytes, so the pointer returned here replaces the old one.
void *capped_grow(void *, size_t size, void *context, memmgr_rec *)
{
    auto *a = static_cast<CappedArea *>(context);
    if (size > a->cap)
        return nullptr;
    a->bytes.resize(size);
    return a->bytes.data();
}

TEST(Lzw, DecoderMemoryStaysFixed)
{
    const Bytes s = one_byte_stream();
    ASSERT_GT(s.size(), 130000u);
    std::vector<void *> table(LZW_CODE_TABLE_SIZE);
    void **tp = table.data();
    void *store = nullptr;
    // Sixteen input bytes hold eight 16-bit codes, at most 8 * 65281 = 522248 bytes of output,
    // which stays below this cap of 1 MiB.
    CappedArea a{{}, size_t(1) << 20};
    uint8_t *area = nullptr;
    lzw_ustate *state = nullptr;
    int64_t blocks0, bytes0, sys0, peak0;
    get_memory_usage(&blocks0, &bytes0, &sys0, &peak0);
    // The full output is 2457242121 bytes, more than a 32-bit int holds.
    int64_t total = 0, worst = 0;
    const Bytes zs(1 << 20, 'z');
    for (size_t at = 0; at < s.size(); at += 16) {
        const size_t n = std::min<size_t>(16, s.size() - at);
        const int32_t got = uncompress_buffer(s.data() + at, int32_t(n), &area, &state, &tp, &store, capped_size,
                                              capped_grow, &a, nullptr);
        ASSERT_GE(got, 0) << at;
        ASSERT_EQ(memcmp(area, zs.data(), size_t(got)), 0);
        total += got;
        int64_t blocks, bytes, sys, peak;
        get_memory_usage(&blocks, &bytes, &sys, &peak);
        // Sampled after each call, so this is the most held between calls, not a peak within one.
        worst = std::max(worst, bytes - bytes0);
    }
    const int32_t got = lzw_uncompress_finish(&area, &state, &tp, &store, capped_size, capped_grow, &a);
    ASSERT_GE(got, 0);
    total += got;
    // Code k (from 256) is k - 254 bytes; then 5000 codes of 65281 bytes.
    const int64_t n = 65281;
    EXPECT_EQ(total, n * (n + 1) / 2 + int64_t(5000) * n);
    EXPECT_LE(worst, int64_t(lzw_decoder_footprint()) + 4096);

    // Handed over in one piece, the output would pass the caller's limit.
    CappedArea b{{}, size_t(1) << 20};
    uint8_t *barea = nullptr;
    // The state is null again after the finish call, so this begins a new stream with the same
    // table.
    EXPECT_EQ(uncompress_buffer(s.data(), int32_t(s.size()), &barea, &state, &tp, &store, capped_size, capped_grow, &b,
                                nullptr),
              -1);
    EXPECT_LE(b.bytes.size(), b.cap);
    EXPECT_EQ(lzw_uncompress_finish(&barea, &state, &tp, &store, capped_size, capped_grow, &b), -1);
}

} // namespace
