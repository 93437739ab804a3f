/*
 * Compresses blocks into one LZW stream and decodes such a stream from pieces. For compression,
 * the first block's length picks one of two dictionaries for the stream's life; the run functions
 * match input against it and Writer packs the codes. The open match stays in the state between
 * calls, so lzw_compress_finish must end the stream. For decoding, uncompress_buffer sets up the
 * state, then Decoder splits input into groups, codes and strings, keeping an incomplete group for
 * the next call or lzw_uncompress_finish. Both sides derive width changes from the count of codes,
 * so padding and counter rules must change together.
 */
#include "modelfile/vizlzw.h"

#include "coretools/vyrdebug.h"
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// In block mode this value is the clear code and entries start at 257; otherwise 256 is itself the
// first entry.
constexpr uint32_t kClear = 256;
constexpr uint32_t kMaxCodes = 65536;
// The first probe, (c << 8) ^ p, is at most 65535 and so falls inside the table. The size is
// prime, so any probe step visits all slots.
constexpr int kClassicSlots = 69001;
// A power of two, so a mask wraps the probe, and twice kMaxCodes, so a probe always meets an empty
// slot.
constexpr uint32_t kHashSlots = 0x20000;
// Columns per code in `direct`. Column 0 stays unused, because a 0 in `frequent` sends the byte to
// the hash instead.
constexpr int kFrequent = 32;
constexpr int32_t kClearMinLength = 64000;

// Characters two to 32 get the slots 1 to 31.
constexpr char kFixedFrequent[] = " 0123456789ABCDEF,$[]->R*NUL_@ \n";

} // namespace

// Zeroed when made: fast_setup takes a null `direct` as the sign of a first run, and block_mode
// stays 0 unless it is set.
struct lzw_cstate {
    uint32_t width;
    uint32_t max_code;
    uint32_t next_code;
    // Set once the last code of the current width has been given to an entry. One more code goes
    // out at the old width before the width grows.
    uint32_t grow_pending;
    uint32_t variant; // 1 fast, 0 classic
    uint32_t clear_pending;
    uint32_t phase; // 16-bit codes since the 16-bit segment began, modulo 8
    uint32_t best_ratio;
    // Codes written in the current group of eight, 0 at a group's edge. At 16 bits `phase` does
    // this work.
    uint32_t group_count;
    // The code of the match still open; it is carried from call to call and written when a byte
    // fails to extend it.
    uint32_t pending;
    uint32_t block_mode;
    int32_t mode;
    uint64_t bits; // packed bits not yet written
    uint32_t nbits;
    uint8_t frequent[256];
    // fast dictionary
    uint16_t *direct; // 65536 x 32
    uint16_t *hash_codes;
    uint32_t *hash_keys;
    // Where each code's entry was stored (a direct index, or a hash slot with
    // the top bit set), so a restart clears only what the last run wrote.
    uint32_t *made;
    // classic dictionary
    int32_t *classic_keys;
    uint16_t *classic_codes;
};

namespace {

struct Writer {
    lzw_cstate *s;
    uint8_t *out;
    uint8_t *start;

    // Packs low bits first and leaves fewer than 8 bits waiting. At width 9 from empty, code 65
    // writes 0x41 and leaves one bit; code 66 then lands at bit 1, writes 0x84 and leaves two.
    void put_bits(uint32_t code, uint32_t width)
    {
        s->bits |= uint64_t(code) << s->nbits;
        s->nbits += width;
        while (s->nbits >= 8) {
            *out++ = uint8_t(s->bits);
            s->bits >>= 8;
            s->nbits -= 8;
        }
    }
    // Goes past the bit buffer, so no bits may be waiting. That holds because the switch to 16
    // bits comes after a full group, and eight codes of any width fill whole bytes.
    void put16(uint32_t code)
    {
        *out++ = uint8_t(code);
        *out++ = uint8_t(code >> 8);
        s->phase = (s->phase + 1) & 7;
    }
    // Zero codes up to a whole group of `width` bytes; nothing when empty.
    void pad_group()
    {
        while (s->group_count != 0 && s->group_count < 8) {
            put_bits(0, s->width);
            ++s->group_count;
        }
        s->group_count = 0;
    }
    void emit(uint32_t code)
    {
        if (s->width == 16) {
            put16(code);
            return;
        }
        put_bits(code, s->width);
        if (++s->group_count == 8)
            s->group_count = 0;
        // The code just written was the last at this width. Without block mode, 256 entries are
        // made at 9 bits and code 257 brings the change, so seven zero codes fill its group; in
        // block mode the change falls on code 256 and needs no padding.
        if (s->grow_pending) {
            s->grow_pending = 0;
            pad_group();
            ++s->width;
            // At 16 bits the limit is one above the largest code, so next_code, which stops at
            // 65536, never asks for a further width.
            s->max_code = s->width == 16 ? kMaxCodes : (1u << s->width) - 1;
            if (s->width == 16)
                s->phase = 0;
        }
    }
};

// Gives 31 bytes a column in `direct`. The choice affects speed only: an entry gets the same code
// whichever table holds it.
void count_frequent(lzw_cstate *s, const uint8_t *input, int32_t length)
{
    std::memset(s->frequent, 0, sizeof s->frequent);
    if (s->mode == LZW_MODE_FIXED) {
        // Starts at 1 because 0 means not frequent. The blank at index 0 is passed over, but the
        // second one gives the blank slot 30.
        for (int i = 1; i < kFrequent; ++i)
            s->frequent[uint8_t(kFixedFrequent[i])] = uint8_t(i);
        return;
    }
    uint32_t counts[256] = {};
    for (int32_t i = 0; i < length; ++i)
        ++counts[input[i]];
    uint8_t order[256];
    for (int i = 0; i < 256; ++i)
        order[i] = uint8_t(i);
    // Stable, so bytes with equal counts keep their numeric order and the table is the same on
    // each run.
    std::stable_sort(order, order + 256, [&](uint8_t a, uint8_t b) { return counts[a] > counts[b]; });
    for (int i = 0; i < kFrequent - 1; ++i)
        s->frequent[order[i]] = uint8_t(i + 1);
}

// Free to serve as a mark: direct indexes stay below 65536 * 32 = 2097152 and hash slots below
// 131072.
constexpr uint32_t kMadeInHash = 0x80000000u;

// Prepares the fast dictionary for a first run or a restart. block_mode must be set before the
// call, since it decides the first free code.
void fast_setup(lzw_cstate *s, const uint8_t *input, int32_t length)
{
    // hash_keys and `made` need no clearing here: a key is read only behind a non-zero code, and
    // `made` only for codes already given out.
    if (!s->direct) {
        s->direct = static_cast<uint16_t *>(getmem(size_t(kMaxCodes) * kFrequent * sizeof(uint16_t)));
        s->hash_codes = static_cast<uint16_t *>(getmem(kHashSlots * sizeof(uint16_t)));
        s->hash_keys = static_cast<uint32_t *>(getmem(kHashSlots * sizeof(uint32_t)));
        s->made = static_cast<uint32_t *>(getmem(kMaxCodes * sizeof(uint32_t)));
        std::memset(s->direct, 0, size_t(kMaxCodes) * kFrequent * sizeof(uint16_t));
        std::memset(s->hash_codes, 0, kHashSlots * sizeof(uint16_t));
    } else {
        // A restart: every entry of the last run is listed in `made`; an empty
        // hash slot is told by its code alone, so its key may stay.
        const uint32_t first = s->block_mode ? kClear + 1 : kClear;
        // Uses next_code from the last run, so this must come before the reset below. The slots
        // can be emptied one by one because no lookup happens until all are clear.
        for (uint32_t code = first; code < s->next_code && code < kMaxCodes; ++code) {
            const uint32_t at = s->made[code];
            if (at & kMadeInHash)
                s->hash_codes[at & ~kMadeInHash] = 0;
            else
                s->direct[at] = 0;
        }
    }
    s->width = 9;
    s->max_code = 511;
    s->next_code = s->block_mode ? kClear + 1 : kClear;
    s->phase = 0;
    s->best_ratio = 0;
    s->grow_pending = 0;
    s->group_count = 0;
    count_frequent(s, input, length);
}

// The classic dictionary never restarts and has no clear code, so its entries start at 256.
void classic_setup(lzw_cstate *s)
{
    s->classic_keys = static_cast<int32_t *>(getmem(kClassicSlots * sizeof(int32_t)));
    s->classic_codes = static_cast<uint16_t *>(getmem(kClassicSlots * sizeof(uint16_t)));
    // Bytes of 0xFF make each key -1, the empty mark. Real keys are p + (c << 16), at most
    // 0xFFFFFF, and so never negative.
    std::memset(s->classic_keys, 0xFF, kClassicSlots * sizeof(int32_t));
    s->width = 9;
    s->max_code = 511;
    s->next_code = kClear;
}

// Slot of (p, c) in the fast hash: its code, or the empty slot to fill.
inline uint32_t fast_slot(const lzw_cstate *s, uint32_t key)
{
    // Linear probing from an even slot: p = 65 and c = 66 give key 16706 and slot 33412. Only the
    // low byte of p and c choose the start, so the key comparison is what tells entries apart.
    uint32_t i = (key * 2) & (kHashSlots - 1);
    while (s->hash_codes[i] != 0 && s->hash_keys[i] != key)
        i = (i + 1) & (kHashSlots - 1);
    return i;
}

// Double hashing with a step taken from the start slot. For p = 97 and c = 98 the start is 25185
// and the step 43816, so a collision goes to 25185 - 43816 + 69001 = 50370. At most 65280 entries
// are stored, which leaves free slots to end the search.
inline int classic_slot(const lzw_cstate *s, uint32_t p, uint32_t c)
{
    const int32_t key = int32_t(p + (c << 16));
    int i = int((c << 8) ^ p);
    const int disp = i == 0 ? 1 : kClassicSlots - i;
    while (s->classic_keys[i] != -1 && s->classic_keys[i] != key) {
        i -= disp;
        if (i < 0)
            i += kClassicSlots;
    }
    return i;
}

// Must follow the emit of the same step, so that a growth it asks for takes effect after the next
// code.
void add_entry_done(lzw_cstate *s)
{
    ++s->next_code;
    if (s->next_code > s->max_code)
        s->grow_pending = 1;
}

// Extends the open match p by one byte at a time. With block mode and input "ababab", the codes 97
// and 98 go out while 257 = "ab" and 258 = "ba" are made; then 257 goes out, 259 = "aba" is made,
// and 257 is left pending.
void run_fast(lzw_cstate *s, Writer &w, const uint8_t *in, const uint8_t *end)
{
    uint32_t p = s->pending;
    for (; in < end; ++in) {
        const uint32_t c = *in;
        const uint32_t slot = s->frequent[c];
        uint16_t *direct = nullptr;
        uint32_t hslot = 0;
        if (slot) {
            direct = &s->direct[size_t(p) * kFrequent + slot];
            // Stored codes are 256 or more, so 0 can stand for no entry in both tables.
            if (*direct) {
                p = *direct;
                continue;
            }
        } else {
            hslot = fast_slot(s, p * 256 + c);
            if (s->hash_codes[hslot]) {
                p = s->hash_codes[hslot];
                continue;
            }
        }
        w.emit(p);
        // With all codes used the dictionary is frozen, but matching and writing go on.
        if (s->next_code < kMaxCodes) {
            if (direct) {
                *direct = uint16_t(s->next_code);
                s->made[s->next_code] = uint32_t(direct - s->direct);
            } else {
                s->hash_codes[hslot] = uint16_t(s->next_code);
                s->hash_keys[hslot] = p * 256 + c;
                s->made[s->next_code] = hslot | kMadeInHash;
            }
            add_entry_done(s);
        }
        p = c;
    }
    s->pending = p;
}

// The same matching as run_fast, with one table for all bytes. classic_slot returns either the
// entry or the slot to fill, so a miss needs no second search.
void run_classic(lzw_cstate *s, Writer &w, const uint8_t *in, const uint8_t *end)
{
    uint32_t p = s->pending;
    for (; in < end; ++in) {
        const uint32_t c = *in;
        const int i = classic_slot(s, p, c);
        if (s->classic_keys[i] != -1) {
            p = s->classic_codes[i];
            continue;
        }
        w.emit(p);
        if (s->next_code < kMaxCodes) {
            s->classic_keys[i] = int32_t(p + (c << 16));
            s->classic_codes[i] = uint16_t(s->next_code);
            add_entry_done(s);
        }
        p = c;
    }
    s->pending = p;
}

// The tables of the variant not in use are still null at this point.
void release_cstate(lzw_cstate *s)
{
    rlsmem(s->direct);
    rlsmem(s->hash_codes);
    rlsmem(s->hash_keys);
    rlsmem(s->made);
    rlsmem(s->classic_keys);
    rlsmem(s->classic_codes);
    rlsmem(s);
}

} // namespace

int32_t lzw_compress(uint8_t **output, const uint8_t *input, lzw_cstate **state, int32_t length, int32_t mode)
{
    if (!output || !*output || !state || length <= 0 || !input)
        return 0;
    // *state may be null here; w.s is then set again once the state exists.
    Writer w{*state, *output, *output};
    const uint8_t *in = input;
    const uint8_t *end = input + length;
    lzw_cstate *s = *state;
    if (!s) {
        s = static_cast<lzw_cstate *>(getmem(sizeof(lzw_cstate)));
        std::memset(s, 0, sizeof *s);
        *state = s;
        w.s = s;
        s->mode = mode;
        // Only the first block's length counts. Later blocks keep the variant whatever their size,
        // and `mode` is not looked at again.
        if (length < LZW_CLASSIC_BELOW) {
            s->variant = 0;
            classic_setup(s);
        } else {
            s->variant = 1;
            s->block_mode = mode == LZW_MODE_BLOCK;
            fast_setup(s, input, length);
        }
        *w.out++ = 0x1F;
        *w.out++ = 0x9D;
        *w.out++ = uint8_t(16 | (s->block_mode ? 0x80 : 0));
        // The first byte becomes the open match and writes nothing, so a one-byte stream has only
        // its header until the finish call.
        s->pending = *in++;
    } else if (s->variant == 1 && s->clear_pending && length > kClearMinLength) {
        // Closes the old dictionary: the open match, the clear code, then zeros to a full group of
        // eight, since the decoder drops the rest of a group after a clear. If the clear was the
        // third code of its group, five zeros follow. clear_pending is set only at 16 bits, so
        // put16 fits.
        s->clear_pending = 0;
        w.put16(s->pending);
        w.put16(kClear);
        while (s->phase != 0)
            w.put16(0);
        fast_setup(s, input, length);
        s->pending = *in++;
    }
    if (s->variant == 1)
        run_fast(s, w, in, end);
    else
        run_classic(s, w, in, end);
    const int32_t written = int32_t(w.out - w.start);
    // A call that keeps compressing worse than the best seen restarts the
    // dictionary on the next large block. A call that only extended the
    // pending match wrote nothing and tells nothing.
    if (s->variant == 1 && s->block_mode && s->width == 16 && s->next_code >= kMaxCodes && written > 0) {
        // Whole-number division: 100000 bytes to 30000 gives 3, and a later 100000 to 45000 gives
        // 2 and asks for a restart. The request stands, even if later blocks do better, until a
        // large enough block comes.
        const uint32_t ratio = uint32_t(length / written);
        if (ratio != 0 && ratio >= s->best_ratio)
            s->best_ratio = ratio;
        else
            s->clear_pending = 1;
    }
    return written;
}

// Must be called once per stream, since the last match exists only in the state. *state is null
// afterwards, so a second call returns 0.
int32_t lzw_compress_finish(uint8_t **output, lzw_cstate **state)
{
    if (!state || !*state)
        return 0;
    lzw_cstate *s = *state;
    Writer w{s, *output, *output};
    if (s->width == 16) {
        w.put16(s->pending);
    } else {
        // A growth already due fills the group at the old width, as emit would, so the decoder
        // sees a whole group and applies its width rule to it.
        const bool grow = s->grow_pending != 0;
        w.put_bits(s->pending, s->width);
        ++s->group_count;
        if (grow) {
            while (s->group_count < 8) {
                w.put_bits(0, s->width);
                ++s->group_count;
            }
        }
        // Fewer than 8 bits can be waiting, so one byte of zero filling is enough.
        if (s->nbits > 0) // the bytes the remaining codes need
            w.put_bits(0, 8 - s->nbits);
    }
    *state = nullptr;
    release_cstate(s);
    return int32_t(w.out - w.start);
}

/* ---- decoder ---- */

namespace {

// A code is its prefix code and its last byte; the first byte and length
// are kept so that a string is written back to front in one pass.
struct lzw_store {
    uint16_t prefix[kMaxCodes];
    uint8_t last[kMaxCodes];
    uint8_t first[kMaxCodes];
    uint32_t length[kMaxCodes];
};

struct StorePool {
    std::mutex lock;
    std::vector<void *> stores;
};

// The pool is made on first use and never destroyed, so it can still be reached while other static
// objects are torn down.
StorePool &store_pool()
{
    static StorePool *pool = new StorePool; // stores are never freed
    return *pool;
}

} // namespace

struct lzw_ustate {
    memmgr_rec *mgr;
    uint32_t width;
    uint32_t max_code;
    // Number given to the first code of the next group when looking for a width change. It starts
    // one below next_code, because a run's first code makes no entry.
    uint32_t counter;
    uint32_t next_code;
    uint32_t block_mode;
    uint32_t mode16;
    // Cleared by the first error; after that each call for this stream returns -1.
    uint32_t good;
    uint32_t finishing;
    int32_t prev; // previous code, -1 at a run's start
    uint32_t npart;
    // Holds an unfinished group; the largest is 16 bytes, eight codes of 16 bits.
    uint8_t part[16];
};

// A reused store still holds old strings. That does no harm, as an entry is written again before
// its pointer in the code table is set.
void *lzw_take_store(void)
{
    StorePool &pool = store_pool();
    {
        std::lock_guard<std::mutex> g(pool.lock);
        if (!pool.stores.empty()) {
            void *s = pool.stores.back();
            pool.stores.pop_back();
            return s;
        }
    }
    return getmem(sizeof(lzw_store));
}

void lzw_give_store(void *store)
{
    if (!store)
        return;
    StorePool &pool = store_pool();
    std::lock_guard<std::mutex> g(pool.lock);
    pool.stores.push_back(store);
}

size_t lzw_decoder_footprint(void)
{
    return sizeof(lzw_store) + sizeof(lzw_ustate) + LZW_CODE_TABLE_SIZE * sizeof(void *);
}

namespace {

struct Decoder {
    lzw_ustate *s;
    lzw_store *st;
    void **ptrs;
    uint8_t **output;
    size_t pos;
    size_t cap;
    lzw_size_fn size_fn;
    lzw_grow_fn grow_fn;
    void *context;

    // Empties the dictionary but keeps the 256 single bytes. The null pointers mark codes that
    // have no string yet, and prev = -1 means that the next code must be a single byte.
    void restart()
    {
        s->width = 9;
        s->max_code = 511;
        s->counter = s->block_mode ? 256 : 255;
        s->next_code = s->block_mode ? kClear + 1 : kClear;
        s->mode16 = 0;
        s->prev = -1;
        std::memset(ptrs + kClear, 0, (LZW_CODE_TABLE_SIZE - kClear) * sizeof(void *));
    }

    // Keeps at least one byte free after the string. From a capacity of 1000 it asks for 1004 +
    // 251 + 1 = 1256 bytes, or ten times the string plus one if that is more.
    bool ensure(uint32_t len)
    {
        if (pos + len < cap)
            return true;
        size_t grown = std::max<size_t>((cap + 4) + (cap + 4) / 4, size_t(10) * len) + 1;
        void *area = grow_fn ? grow_fn(*output, grown, context, s->mgr) : nullptr;
        if (!area && grow_fn && pos + len + 1 < grown) {
            // A capped area may still take exactly what this string needs.
            grown = pos + len + 1;
            area = grow_fn(*output, grown, context, s->mgr);
        }
        if (!area) {
            dbg_info("uncompress_buffer", "output area not enlarged to %zu bytes", grown);
            return false;
        }
        *output = static_cast<uint8_t *>(area);
        cap = size_fn ? size_fn(area, context) : grown;
        if (cap < grown)
            cap = grown;
        return true;
    }

    // Adds the entry that the previous code left open, then writes the string of c. The order
    // matters: c may be the entry being made.
    bool code(uint32_t c)
    {
        if (s->prev < 0) {
            if (c >= kClear)
                return false;
        } else if (s->next_code < kMaxCodes) {
            uint8_t first;
            // When c is the next free code, its string is the previous one plus that string's own
            // first byte. After 97, code 256 in a stream without block mode gives "aa".
            if (c < s->next_code && ptrs[c])
                first = st->first[c];
            else if (c == s->next_code)
                first = st->first[s->prev];
            else
                return false;
            const uint32_t e = s->next_code++;
            const uint32_t p = uint32_t(s->prev);
            st->prefix[e] = uint16_t(p);
            st->last[e] = first;
            st->first[e] = st->first[p];
            st->length[e] = st->length[p] + 1;
            ptrs[e] = &st->last[e];
        } else if (!ptrs[c]) {
            return false;
        }
        const uint32_t len = st->length[c];
        if (!ensure(len))
            return false;
        // Taken after ensure, which may have moved the area. A prefix is always a lower code than
        // its entry, so the walk ends at a single byte after exactly len steps.
        uint8_t *q = *output + pos + len - 1;
        uint32_t k = c;
        while (k >= kClear) {
            *q-- = st->last[k];
            k = st->prefix[k];
        }
        *q = uint8_t(k);
        pos += len;
        s->prev = int32_t(c);
        return true;
    }

    // Eight codes of w bits take w bytes. At 16 bits only block mode keeps groups, because a clear
    // pads to one; otherwise codes are read singly.
    size_t group_size() const
    {
        if (s->mode16)
            return s->block_mode ? 16 : 2;
        return s->width;
    }

    // Decodes `count` codes of the current width from g (padded with two
    // readable bytes), applying the width rule to whole groups.
    bool group(const uint8_t *g, uint32_t count, bool whole)
    {
        uint32_t codes[8];
        const uint32_t w = s->mode16 ? 16 : s->width;
        const uint32_t mask = (1u << w) - 1;
        // All codes are cut out first, since the width may change below. Three bytes suffice: a
        // code starts at most 7 bits into its first byte and has at most 15 bits, or starts on a
        // byte at 16.
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t bit = i * w;
            const uint8_t *b = g + (bit >> 3);
            const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
            codes[i] = (v >> (bit & 7)) & mask;
        }
        uint32_t valid = count;
        if (!s->mode16 && whole) {
            // The group that reaches max_code is the last at this width, and the codes behind the
            // limit are padding. Without block mode, counter is 511 after 32 groups of 9 bits, so
            // valid = 511 - 511 + 1 = 1; in block mode it is 504 after 31 groups and all 8 count.
            if (s->max_code < s->counter + 8) {
                valid = s->max_code - s->counter + 1;
                s->counter = s->max_code + 1;
                ++s->width;
                s->max_code = (1u << s->width) - 1;
                if (s->width == 16) {
                    s->max_code = kMaxCodes;
                    s->mode16 = 1;
                }
            } else {
                s->counter += 8;
            }
        }
        for (uint32_t i = 0; i < valid; ++i) {
            if (s->block_mode && codes[i] == kClear) {
                // The compressor writes a clear only at 16 bits, so a narrower one is an error.
                if (w != 16)
                    return false;
                restart();
                return true; // the rest of the group is padding
            }
            if (!code(codes[i]))
                return false;
        }
        return true;
    }

    bool run(const uint8_t *in, size_t length)
    {
        uint8_t g[18];
        while (length > 0) {
            // Asked again for each group, because the last one may have changed the width. A held
            // part is completed before that can happen, so it belongs to the current size.
            const size_t gs = group_size();
            if (s->npart > 0 || length < gs) {
                const size_t take = std::min(gs - s->npart, length);
                std::memcpy(s->part + s->npart, in, take);
                s->npart += uint32_t(take);
                in += take;
                length -= take;
                if (s->npart < gs)
                    break;
                std::memcpy(g, s->part, gs);
                s->npart = 0;
            } else {
                std::memcpy(g, in, gs);
                in += gs;
                length -= gs;
            }
            g[gs] = g[gs + 1] = 0;
            if (!group(g, s->mode16 && !s->block_mode ? 1 : 8, true))
                return false;
        }
        return true;
    }

    // Only whole codes count: 5 bytes at width 9 hold 40 / 9 = 4 codes, and the last 4 bits are
    // filling.
    bool finish()
    {
        if (s->npart == 0)
            return true;
        uint8_t g[18] = {};
        std::memcpy(g, s->part, s->npart);
        const uint32_t w = s->mode16 ? 16 : s->width;
        const uint32_t count = s->npart * 8 / w;
        s->npart = 0;
        return group(g, count, false);
    }
};

// Notes the failure once per stream and drops the held bytes. The state stays allocated until
// lzw_uncompress_finish.
int32_t bad_result(lzw_ustate *s)
{
    if (s->good) {
        s->good = 0;
        dbg_info("uncompress_buffer", "bad things happened");
    }
    s->npart = 0;
    return -1;
}

} // namespace

int32_t uncompress_buffer(const uint8_t *input, int32_t length, uint8_t **output, lzw_ustate **state,
                          void ***code_table, void **store, lzw_size_fn size_fn, lzw_grow_fn grow_fn, void *context,
                          memmgr_rec *mgr)
{
    if (!state || !output || length < 0 || (length > 0 && !input))
        return -1;
    lzw_ustate *s = *state;
    if (!s) {
        // The first piece must hold the entire header, as nothing is kept back before the state
        // exists.
        if (!code_table || !*code_table || !store || length < 3) {
            dbg_info("uncompress_buffer", "Invalid args");
            return -1;
        }
        s = static_cast<lzw_ustate *>(memmgr_getmem(mgr, sizeof(lzw_ustate)));
        std::memset(s, 0, sizeof *s);
        s->mgr = mgr;
        s->good = 1;
        *state = s;
        if (!*store)
            *store = lzw_take_store();
        s->block_mode = (input[2] & 0x80) != 0;
        input += 3;
        length -= 3;
        void **ptrs = *code_table;
        lzw_store *st = static_cast<lzw_store *>(*store);
        // The single-byte strings are made once per stream; a restart leaves them as they are.
        for (uint32_t c = 0; c < kClear; ++c) {
            st->prefix[c] = 0;
            st->last[c] = uint8_t(c);
            st->first[c] = uint8_t(c);
            st->length[c] = 1;
            ptrs[c] = &st->last[c];
        }
        // This decoder serves only to call restart, which reads block_mode and so must come after
        // it is set.
        Decoder d{s, st, ptrs, output, 0, 0, size_fn, grow_fn, context};
        d.restart();
    }
    if (!s->good)
        return -1;
    if (!code_table || !*code_table || !store || !*store)
        return bad_result(s);
    // pos starts at 0 on each call, so the caller must have used the earlier bytes. Without an
    // area the capacity is 0 and the first string calls grow_fn.
    Decoder d{s,           static_cast<lzw_store *>(*store),
              *code_table, output,
              0,           size_fn && *output ? size_fn(*output, context) : 0,
              size_fn,     grow_fn,
              context};
    if (!d.run(input, size_t(length)))
        return bad_result(s);
    return int32_t(d.pos);
}

// The state is released and the store goes back to the pool even after an error. Without a state
// it returns at once and leaves the store with the caller.
int32_t lzw_uncompress_finish(uint8_t **output, lzw_ustate **state, void ***code_table, void **store,
                              lzw_size_fn size_fn, lzw_grow_fn grow_fn, void *context)
{
    if (!state || !*state)
        return 0;
    lzw_ustate *s = *state;
    int32_t result = 0;
    if (!s->good) {
        result = -1;
    } else if (s->npart > 0 && code_table && *code_table && store && *store && output) {
        s->finishing = 1;
        Decoder d{s,           static_cast<lzw_store *>(*store),
                  *code_table, output,
                  0,           size_fn && *output ? size_fn(*output, context) : 0,
                  size_fn,     grow_fn,
                  context};
        result = d.finish() ? int32_t(d.pos) : bad_result(s);
    }
    if (store) {
        lzw_give_store(*store);
        *store = nullptr;
    }
    *state = nullptr;
    rlsmem(s);
    return result;
}

// mgr is used only for a first allocation; an existing block is resized without it.
void *lzw_realloc(void *block, size_t size, void *, memmgr_rec *mgr)
{
    if (block)
        return relocmem(block, size);
    return memmgr_getmem(mgr, size);
}

size_t lzw_buffer_size(void *block, void *) { return block ? getmem_area_size(block) : 0; }

int32_t lzw_free_buffer(void **block)
{
    if (block && *block) {
        rlsmem(*block);
        *block = nullptr;
    }
    return 0;
}
