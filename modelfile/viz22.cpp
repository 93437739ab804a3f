/*
** The compact binary form: single items (integers, characters, strings,
** declarators, pop counts, repeats, dimension changes), the per-type rows a
** handle points at, and the array routines through which all values pass.
**
** Every reader is given the end of the bytes it may consume and checks it
** before each byte: a value cut by the end or a code where none may stand is
** a data error, which ends a guarded read with 26; where the guard returns
** (no read in progress) the reader stops at the end and gives 0.
*/
#include "modelfile/viz22.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <mutex>
#ifdef __SSE2__
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "coretools/vyrdebug.h"
#include "modelfile/viz22run.h"
#include "modelfile/viz22str.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizstruct.h"

namespace {

constexpr char kIllegal[] = "Illegal VIZ22C";
constexpr char kCut[] = "value runs past the end of the data";
constexpr int kFirstUnicodeVersion = 1419; /* wide strings are stored as process text from here */
constexpr int kSkipScratch = 4096;
using viz22_run::kOtherNeed;
constexpr int kStringNeed = 4100; /* a widened or transcoded string, escape and NUL */
/* Longest plain string stored, escape and NUL included: a reader's buffer
** (its read size is 128 KB) must hold it whole. */
constexpr int kPlainStringMax = VIZ_READ_SIZE / 2;

using u8 = unsigned char;
using viz22_run::make_room;

void data_error(const char *name, const char *text) { viz_read_data_error(nullptr, name, "%s", text); }

inline void put(char **cur, unsigned byte) { *(*cur)++ = char(byte); }

/* The unsigned value after a first byte; need bytes available from p. */
uint32_t unsigned_from(const u8 *p, int need)
{
    switch (need) {
    case 1: return p[0];
    case 2: return uint32_t(p[0] & 0x3F) << 8 | p[1];
    case 3: return uint32_t(p[0] & 0x1F) << 16 | uint32_t(p[1]) << 8 | p[2];
    case 4: return uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    default: return uint32_t(p[1]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 8 | p[4];
    }
}

/* Bytes of an unsigned item from its first byte; 0 for a code. */
constexpr int unsigned_length(u8 b)
{
    if (b < 0x80)
        return 1;
    if (b < 0xC0)
        return 2;
    if (b < 0xE0)
        return 3;
    if (b == VIZ22C_INT24)
        return 4;
    return b == VIZ22C_INT32 ? 5 : 0;
}

bool at_end(char *const *cur, const char *end) { return !end || *cur >= end; }

/* The unsigned item at *cur under the reporting name; false after a data
** error (the cursor then stands after a code, or at the end). */
template <class T> bool read_unsigned_ok(char **cur, const char *end, const char *name, T *out)
{
    *out = 0;
    if (at_end(cur, end)) {
        data_error(name, kCut);
        return false;
    }
    const u8 *p = reinterpret_cast<const u8 *>(*cur);
    const int need = unsigned_length(p[0]);
    if (!need) {
        ++*cur;
        data_error(name, kIllegal);
        return false;
    }
    if (end - *cur < need) {
        *cur = const_cast<char *>(end);
        data_error(name, kCut);
        return false;
    }
    *cur += need;
    *out = T(unsigned_from(p, need));
    return true;
}

uint32_t read_unsigned(char **cur, const char *end, const char *name)
{
    uint32_t v;
    read_unsigned_ok(cur, end, name, &v);
    return v;
}

int32_t read_signed(char **cur, const char *end, const char *name)
{
    if (at_end(cur, end)) {
        data_error(name, kCut);
        return 0;
    }
    const u8 b = u8(**cur);
    if (b == VIZ22C_MINUS_ONE) {
        ++*cur;
        return -1;
    }
    if (b == VIZ22C_NEGATIVE) {
        ++*cur;
        return int32_t(0u - read_unsigned(cur, end, name));
    }
    return int32_t(read_unsigned(cur, end, name));
}

/* ---- integers in words ----
** An integer item is at most six bytes (0xF5, a code, four bytes), so a
** writer builds it in a word whose bytes in memory order are the item's
** and stores all eight (writers may use scratch past the cursor); a reader
** with eight readable bytes loads one word and decodes it through a
** first-byte table, leaving codes and the last bytes before the end to the
** checked path above. */

inline uint64_t load_le64(const char *p)
{
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    return w;
}

inline void store_le64(char *p, uint64_t w)
{
    if constexpr (std::endian::native == std::endian::big)
        w = __builtin_bswap64(w);
    std::memcpy(p, &w, sizeof w);
}

/* An integer item by its magnitude's bit length less one (bits 0-4; zero
** counts as one bit) and its sign (bit 5), as one word: in bits 0-47 the
** bits XORed onto the magnitude that make the bytes above it (length bits,
** a code, 0xF5), in 48-55 the right shift that leaves the item's bytes at
** the bottom of the swapped word (at least 16: bits 48-63 swap into bytes
** it drops), in 56-63 the item's length. The XOR also turns -1 (magnitude
** 1, the only one of its row) into 0xF6 alone. */
constexpr uint64_t int_form(int bits, bool negative)
{
    uint64_t head = 0;
    int len = 5;
    if (bits <= 7)
        len = 1;
    else if (bits <= 14)
        head = 0x8000, len = 2;
    else if (bits <= 21)
        head = 0xC00000, len = 3;
    else if (bits <= 24)
        head = uint64_t(VIZ22C_INT24) << 24, len = 4;
    else
        head = uint64_t(VIZ22C_INT32) << 32;
    if (negative && bits == 1)
        head = VIZ22C_MINUS_ONE ^ 1u, len = 1;
    else if (negative)
        head |= uint64_t(VIZ22C_NEGATIVE) << (8 * len), ++len;
    return head | uint64_t(64 - 8 * len) << 48 | uint64_t(len) << 56;
}

constexpr auto kIntForms = [] {
    struct {
        uint64_t f[64];
    } t{};
    for (int b = 0; b < 32; ++b) {
        t.f[b] = int_form(b + 1, false);
        t.f[32 + b] = int_form(b + 1, true);
    }
    return t;
}();

/* The item of a magnitude and sign as a word in memory order; its length
** in *len. No branch: the sizes vary from one value to the next. */
inline uint64_t int_word(uint32_t magnitude, uint32_t negative, unsigned *len)
{
    const uint64_t f = kIntForms.f[(std::bit_width(magnitude | 1) - 1) | negative << 5];
    *len = unsigned(f >> 56);
    return __builtin_bswap64(uint64_t(magnitude) ^ f) >> ((f >> 48) & 63);
}

/* Unsigned item lengths by first byte, 0 where the checked path must
** decide. */
constexpr auto kIntLength = [] {
    struct {
        uint8_t len[256];
    } t{};
    for (int b = 0; b < 256; ++b)
        t.len[b] = uint8_t(unsigned_length(u8(b)));
    return t;
}();

/* Value bits of an unsigned item by its length. */
constexpr uint32_t kIntMask[6] = {0, 0x7F, 0x3FFF, 0x1FFFFF, 0xFFFFFF, 0xFFFFFFFF};

/* The value of the len-byte unsigned item at the bottom of w (memory order). */
inline uint32_t int_value(uint64_t w, unsigned len)
{
    return uint32_t(__builtin_bswap64(w) >> (64 - 8 * len)) & kIntMask[len];
}

/* The checked readers out of line: the word paths then need no frame. */
[[gnu::noinline]] uint32_t read_unsigned_checked(char **cur, const char *end, const char *name)
{
    return read_unsigned(cur, end, name);
}

[[gnu::noinline]] int32_t read_signed_checked(char **cur, const char *end, const char *name)
{
    return read_signed(cur, end, name);
}

/* Whether a whole word can be read at the cursor. */
inline bool word_readable(const char *cur, const char *end) { return end && end - cur >= 8; }

inline void put_unsigned(char **cur, uint32_t v)
{
    unsigned len;
    store_le64(*cur, int_word(v, 0, &len));
    *cur += len;
}

inline void put_signed(char **cur, int32_t value)
{
    const uint32_t negative = uint32_t(value) >> 31;
    const uint32_t m = 0u - negative;
    unsigned len;
    store_le64(*cur, int_word((uint32_t(value) ^ m) - m, negative, &len));
    *cur += len;
}

/* The word paths of the readers: false (nothing consumed) when the checked
** path must decide. */
inline bool take_unsigned(char *&cur, const char *end, uint32_t *out)
{
    if (!word_readable(cur, end))
        return false;
    const uint64_t w = load_le64(cur);
    const unsigned len = kIntLength.len[u8(cur[0])];
    if (!len)
        return false;
    cur += len;
    *out = int_value(w, len);
    return true;
}

/* Signed items for the word path, by first byte, and from kAfterNegative by
** the byte after 0xF5: the item's length with the prefix (0 where the checked
** path must decide), the right shift that leaves its bytes at the bottom of
** the swapped word, and the value's mask with, above it, the bits XORed
** onto the masked value: all set after 0xF5, where adding one then negates,
** and for 0xF6, whose masked value is 0. One row per item: the length is
** the only load on the path from one item to the next. */
constexpr int kAfterNegative = 256;
constexpr auto kSignedItems = [] {
    struct {
        uint8_t len[2 * 256];
        uint8_t shift[2 * 256];
        uint64_t mask_xor[2 * 256];
    } t{};
    for (int b = 0; b < 256; ++b) {
        const int n = unsigned_length(u8(b));
        for (int negative = 0; negative < 2; ++negative) {
            const int row = negative * kAfterNegative + b;
            const int len = n ? n + negative : 0;
            t.len[row] = uint8_t(len);
            t.shift[row] = uint8_t(64 - 8 * (len ? len : 1));
            t.mask_xor[row] = kIntMask[n] | (negative ? uint64_t(0xFFFFFFFF) << 32 : 0);
        }
    }
    t.len[VIZ22C_MINUS_ONE] = 1;
    t.shift[VIZ22C_MINUS_ONE] = 56;
    t.mask_xor[VIZ22C_MINUS_ONE] = uint64_t(0xFFFFFFFF) << 32;
    return t;
}();

/* take_signed where a whole word is known to be readable at cur. */
inline bool take_signed_word(char *&cur, int32_t *out)
{
    const uint32_t b0 = u8(cur[0]);
    const uint32_t negative = b0 == VIZ22C_NEGATIVE;
    const uint32_t row = negative ? u8(cur[1]) | kAfterNegative : b0;
    const unsigned len = kSignedItems.len[row];
    if (!len)
        return false;
    const uint64_t w = load_le64(cur);
    cur += len;
    const uint64_t mx = kSignedItems.mask_xor[row];
    const uint32_t v = (uint32_t(__builtin_bswap64(w) >> kSignedItems.shift[row]) & uint32_t(mx)) ^ uint32_t(mx >> 32);
    *out = int32_t(v + negative);
    return true;
}

inline bool take_signed(char *&cur, const char *end, int32_t *out)
{
    return word_readable(cur, end) && take_signed_word(cur, out);
}

#ifdef __SSE2__
/* Runs of signed items through their forms, made 16 positions at a time:
** 0 where no item can start (a code), else the item's length (bits 0-2)
** and its kind: kFormNegative for 0xF5 and the unsigned item after it,
** kFormMinusOne for 0xF6. */
constexpr unsigned kFormNegative = 8, kFormMinusOne = 16, kFormLength = 7;

/* What turns the four bytes that end an item, taken as a big-endian word,
** into its value, by form: (word & mask ^ key) + add. The mask keeps the
** value bits of the item (or of the unsigned item after 0xF5); after 0xF5
** the key flips every bit, and adding one then negates; for 0xF6 the key
** alone gives all ones. */
constexpr auto kSignedForms = [] {
    struct {
        uint32_t mask[32];
        uint32_t key[32];
        uint32_t add[32];
    } t{};
    for (unsigned len = 1; len <= 5; ++len) {
        t.mask[len] = kIntMask[len];
        const unsigned negative = (len + 1) | kFormNegative;
        t.mask[negative] = kIntMask[len];
        t.key[negative] = 0xFFFFFFFFu;
        t.add[negative] = 1;
    }
    t.key[1 | kFormMinusOne] = 0xFFFFFFFFu;
    return t;
}();

/* For each of the 16 bytes of x the length of an unsigned item starting
** there, 0 for a code. */
inline __m128i unsigned_lengths(__m128i x)
{
    /* Compares are signed: 0x80-0xFF are the negative bytes, 0xC0 is -64
    ** and 0xE0 is -32. */
    const __m128i high = _mm_cmplt_epi8(x, _mm_setzero_si128());
    const __m128i from_c0 = _mm_and_si128(high, _mm_cmpgt_epi8(x, _mm_set1_epi8(-65)));
    const __m128i from_e0 = _mm_and_si128(high, _mm_cmpgt_epi8(x, _mm_set1_epi8(-33)));
    /* 1 to 3 bytes by the top bits, 0xEA and 0xEB with three and four more. */
    __m128i lu = _mm_andnot_si128(from_e0, _mm_sub_epi8(_mm_sub_epi8(_mm_set1_epi8(1), high), from_c0));
    lu = _mm_or_si128(lu, _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(VIZ22C_INT24))), _mm_set1_epi8(4)));
    return _mm_or_si128(lu, _mm_and_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(char(VIZ22C_INT32))), _mm_set1_epi8(5)));
}

/* The forms of signed items starting at each of the 16 bytes at p; 17
** bytes readable. */
inline __m128i signed_forms(const char *p)
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i lu = unsigned_lengths(x);
    /* The lengths one byte on; the last from the byte after the 16. */
    __m128i next = _mm_srli_si128(lu, 1);
    next = _mm_insert_epi16(next, _mm_extract_epi16(next, 7) | kIntLength.len[u8(p[16])] << 8, 7);
    /* 0xF5 before an unsigned item, 0xF6 alone. */
    const __m128i negative = _mm_andnot_si128(_mm_cmpeq_epi8(next, _mm_setzero_si128()),
                                              _mm_cmpeq_epi8(x, _mm_set1_epi8(char(VIZ22C_NEGATIVE))));
    const __m128i minus_one = _mm_cmpeq_epi8(x, _mm_set1_epi8(char(VIZ22C_MINUS_ONE)));
    const __m128i forms = _mm_or_si128(lu, _mm_and_si128(minus_one, _mm_set1_epi8(char(1 | kFormMinusOne))));
    return _mm_or_si128(forms, _mm_and_si128(negative, _mm_add_epi8(next, _mm_set1_epi8(char(1 | kFormNegative)))));
}

/* The value of the item that ends at end; the four bytes before end are
** readable. No variable shift: the path keeps off the count register. */
inline void put_signed_form(char *element, const char *end, unsigned form)
{
    uint32_t word;
    std::memcpy(&word, end - 4, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap32(word);
    const uint32_t v = ((word & kSignedForms.mask[form]) ^ kSignedForms.key[form]) + kSignedForms.add[form];
    std::memcpy(element, &v, sizeof v);
}

/* For each of the 16 positions at f: the bytes of the item starting there
** and of the item after it (the first's alone before a code); 0 at a code.
** Items are at most six bytes: the forms up to f + 21 are read. */
inline __m128i pair_lengths(const uint8_t *f)
{
    const __m128i length = _mm_set1_epi8(char(kFormLength));
    const __m128i len = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(f)), length);
    __m128i next = _mm_setzero_si128();
    for (int k = 1; k <= 6; ++k)
        next = _mm_or_si128(next, _mm_and_si128(_mm_cmpeq_epi8(len, _mm_set1_epi8(char(k))),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(f + k))));
    return _mm_add_epi8(len, _mm_and_si128(next, length));
}

/* The same 32 positions at a time where the processor has the wider
** vectors: the lengths one byte on from the bytes one on, and the lengths
** after the items by byte shuffles within each 16, from those 16 and the 16
** after them. */
[[gnu::target("avx2")]] inline __m256i unsigned_lengths_wide(__m256i x)
{
    const __m256i high = _mm256_cmpgt_epi8(_mm256_setzero_si256(), x);
    const __m256i from_c0 = _mm256_and_si256(high, _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-65)));
    const __m256i from_e0 = _mm256_and_si256(high, _mm256_cmpgt_epi8(x, _mm256_set1_epi8(-33)));
    __m256i lu = _mm256_andnot_si256(from_e0, _mm256_sub_epi8(_mm256_sub_epi8(_mm256_set1_epi8(1), high), from_c0));
    lu = _mm256_or_si256(
        lu, _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(VIZ22C_INT24))), _mm256_set1_epi8(4)));
    return _mm256_or_si256(
        lu, _mm256_and_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(VIZ22C_INT32))), _mm256_set1_epi8(5)));
}

/* 33 bytes readable at p. */
[[gnu::target("avx2")]] inline __m256i signed_forms_wide(const char *p)
{
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i lu = unsigned_lengths_wide(x);
    const __m256i next = unsigned_lengths_wide(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1)));
    const __m256i negative = _mm256_andnot_si256(_mm256_cmpeq_epi8(next, _mm256_setzero_si256()),
                                                 _mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(VIZ22C_NEGATIVE))));
    const __m256i minus_one = _mm256_cmpeq_epi8(x, _mm256_set1_epi8(char(VIZ22C_MINUS_ONE)));
    const __m256i forms = _mm256_or_si256(lu, _mm256_and_si256(minus_one, _mm256_set1_epi8(char(1 | kFormMinusOne))));
    return _mm256_or_si256(
        forms, _mm256_and_si256(negative, _mm256_add_epi8(next, _mm256_set1_epi8(char(1 | kFormNegative)))));
}

/* Indexes past the first 16 select from the second; others give 0. */
[[gnu::target("avx2")]] inline __m256i pair_lengths_wide(const uint8_t *f)
{
    const __m256i length = _mm256_set1_epi8(char(kFormLength));
    const __m256i len = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(f)), length);
    const __m256i later = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(f + 16)), length);
    const __m256i to = _mm256_add_epi8(len, _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
                                                             2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    const __m256i here = _mm256_shuffle_epi8(len, _mm256_adds_epu8(to, _mm256_set1_epi8(0x70)));
    const __m256i there = _mm256_shuffle_epi8(later, _mm256_sub_epi8(to, _mm256_set1_epi8(16)));
    return _mm256_add_epi8(len, _mm256_or_si256(here, there));
}

using viz22_run::kSignedBlock;

/* The forms from p on up to want, 16 at a time, with zeros from want on
** and for 32 bytes after the 16s stored; the end of the 16s. */
inline int64_t finish_forms(const char *c, int64_t p, int64_t want, uint8_t *forms)
{
    for (; p < want; p += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(forms + p), signed_forms(c + p));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(forms + p), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i *>(forms + p + 16), _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i *>(forms + want), _mm_setzero_si128());
    return p;
}

/* The forms of the want positions of a block at c and beside them the
** pairs of lengths. */
using PrepareBlock = void (*)(const char *c, int64_t want, uint8_t *forms, uint8_t *pairs);

void prepare_block(const char *c, int64_t want, uint8_t *forms, uint8_t *pairs)
{
    const int64_t p = finish_forms(c, 0, want, forms);
    for (int64_t q = 0; q < p; q += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(pairs + q), pair_lengths(forms + q));
}

[[gnu::target("avx2")]] void prepare_block_wide(const char *c, int64_t want, uint8_t *forms, uint8_t *pairs)
{
    int64_t p = 0;
    /* Every position of a 32 lies before want: 17 bytes readable from each. */
    for (; p + 32 <= want; p += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(forms + p), signed_forms_wide(c + p));
    p = finish_forms(c, p, want, forms);
    for (int64_t q = 0; q < p; q += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(pairs + q), pair_lengths_wide(forms + q));
}

/* Asked of the processor itself: the compiler's own check would add a
** constructor of its library to the load sequence. The wider registers
** count only where the system saves them (XCR0 bits 1 and 2). */
bool wide_vectors()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX))
        return false;
    unsigned lo = 0, hi = 0;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u)
        return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}
#endif

/* Signed items in a row from cur into consecutive elements, at most max,
** each starting before sure (17 bytes readable there, and the three before
** cur), up to a code: the count stored. The forms of items at every
** position of a block come first, side by side, with zeros from the block's
** end on, and beside them the bytes of each item with the next; from one
** pair of items to the next the path is then one load of that sum, and a
** zero form is the one test that ends a pair. A short repeat between two
** items is copied in the run when the item after it and the copies fit in
** the array: the caller's loop would copy the same, with nothing to report;
** otherwise the run ends before it. */
inline int64_t take_signed_run(char *&cur, const char *sure, char *const first_element, int64_t max)
{
    constexpr int64_t kStep = sizeof(int32_t);
    char *element = first_element;
    auto stored = [&] { return (element - first_element) / kStep; };
#ifdef __SSE2__
    static const PrepareBlock prepare = wide_vectors() ? prepare_block_wide : prepare_block;
    /* Zeros past the forms of the block: an item before its end is at most
    ** six bytes long, and the sums read six forms on. */
    uint8_t forms[viz22_run::kSignedFormBytes];
    uint8_t pairs[viz22_run::kSignedPairBytes];
    const char *c = cur;
    int64_t block = 0;
    /* No item is taken from the block's end on. */
    auto end_block = [&](int64_t at) {
        block = at;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(forms + at), _mm_setzero_si128());
    };
    /* A code at position q of the block: a short repeat that the run copies
    ** (true: the item at q + 1 comes next), else the end of the run. */
    auto repeat_in_run = [&](int64_t q) {
        const unsigned r = u8(c[q]) - (VIZ22C_REPEAT_1 - 1u);
        if (element == first_element || r - 1 > VIZ22C_REPEAT_3 - VIZ22C_REPEAT_1 || !forms[q + 1] ||
            int64_t(r) >= max - stored())
            return false;
        for (unsigned k = 0; k < r; ++k, element += kStep)
            std::memcpy(element, element - kStep, kStep);
        /* Items start a byte apart at least: those after q fit in the array. */
        if (const int64_t end = q + 1 + max - stored(); end < block)
            end_block(end);
        return true;
    };
    while (c < sure && stored() < max) {
        /* Items start a byte apart at least, so a block no longer than the
        ** items wanted holds no more of them. Every position looked at lies
        ** before sure: the 16 bytes after it are readable. */
        const int64_t want = std::min({kSignedBlock, int64_t(sure - c), max - stored()});
        prepare(c, want, forms, pairs);
        block = want;
        int64_t at = 0;
        for (;;) {
            for (;;) {
                unsigned first = forms[at];
#ifdef __clang__
                /* In a whole register: clang loads it into a byte register,
                ** where it merges with (and waits on) the value last there. */
                asm("" : "+r"(first));
#endif
                if (!first) [[unlikely]]
                    break;
                const int64_t second_at = at + (first & kFormLength);
                const int64_t next = at + pairs[at];
                put_signed_form(element, c + second_at, first);
                const unsigned second = forms[second_at];
                if (!second) [[unlikely]] {
                    element += kStep;
                    at = second_at;
                    break;
                }
                put_signed_form(element + kStep, c + next, second);
                element += 2 * kStep;
                at = next;
            }
            if (at >= block)
                break;
            if (!repeat_in_run(at)) {
                cur = const_cast<char *>(c + at);
                return stored();
            }
            ++at;
        }
        c += at;
    }
    cur = const_cast<char *>(c);
#else
    int32_t value;
    while (stored() < max && cur < sure && take_signed_word(cur, &value)) {
        std::memcpy(element, &value, sizeof value);
        element += kStep;
    }
#endif
    return stored();
}

/* Bytes of text up to size - 1 (size <= 0: to the NUL). */
size_t bounded_length(const char *text, int size) { return size > 0 ? strnlen(text, size_t(size) - 1) : strlen(text); }

void write_dims(char **cur, const viz22_dims_record *n, int from, int to)
{
    for (int i = from; i < to; ++i)
        viz22_write_unsigned_int(cur, uint32_t(n->dims[i]));
}

/* ---- rows ---- */

template <class T> T load(const void *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T> void store(void *p, T v) { std::memcpy(p, &v, sizeof v); }

void w_int(char **cur, const void *v, VIZ_FILE *, int) { viz22_write_signed_int(cur, load<int32_t>(v)); }
void w_uint(char **cur, const void *v, VIZ_FILE *, int) { viz22_write_unsigned_int(cur, load<uint32_t>(v)); }
void w_short(char **cur, const void *v, VIZ_FILE *, int) { viz22_write_short(cur, load<int16_t>(v)); }
void w_ushort(char **cur, const void *v, VIZ_FILE *, int) { viz22_write_unsigned_short(cur, load<uint16_t>(v)); }
void w_char(char **cur, const void *v, VIZ_FILE *, int) { viz22_write_char(cur, load<char>(v)); }
void w_double(char **cur, const void *v, VIZ_FILE *, int)
{
    const double d = load<double>(v);
    viz22_write_double(cur, &d);
}
void w_float(char **cur, const void *v, VIZ_FILE *, int)
{
    const float x = load<float>(v);
    viz22_write_float(cur, &x);
}

void r_int(char **cur, void *d, VIZ_FILE *f, int) { store(d, viz22_read_signed_int(cur, viz22_read_end(f))); }
void r_uint(char **cur, void *d, VIZ_FILE *f, int) { store(d, viz22_read_unsigned_int(cur, viz22_read_end(f))); }
void r_short(char **cur, void *d, VIZ_FILE *f, int) { store(d, viz22_read_short(cur, viz22_read_end(f))); }
void r_ushort(char **cur, void *d, VIZ_FILE *f, int) { store(d, viz22_read_unsigned_short(cur, viz22_read_end(f))); }
void r_char(char **cur, void *d, VIZ_FILE *f, int) { store(d, viz22_read_char(cur, viz22_read_end(f))); }
void r_double(char **cur, void *d, VIZ_FILE *f, int)
{
    double v = 0;
    viz22_read_double(cur, viz22_read_end(f), &v);
    store(d, v);
}
void r_float(char **cur, void *d, VIZ_FILE *f, int)
{
    float v = 0;
    viz22_read_float(cur, viz22_read_end(f), &v);
    store(d, v);
}

/* The string rows of one converter set. */
struct StringSet {
    viz22_write_fn write;
    viz22_read_fn read_buf, read_alloc;
    viz22_write_fn wwrite;
    viz22_read_fn wread_buf, wread_alloc;
};

constexpr StringSet kSetA = {viz22_write_string_row, viz22_read_string_buf_row, viz22_read_string_alloc,
                             viz22_write_wstring,    viz22_read_wstring_buf,    viz22_read_wstring_alloc};
constexpr StringSet kSetB = {viz22_write_string_row, viz22_read_string_buf_row,   viz22_read_string_alloc,
                             viz22_write_wstring,    viz22_read_utf8_wstring_buf, viz22_read_utf8_wstring_alloc};
constexpr StringSet kSetC = {viz22_conv_write_str,  viz22_conv_read_string_buf,  viz22_mbconv_read_string_alloc,
                             viz22_conv_write_wstr, viz22_conv_read_wstring_buf, viz22_conv_read_wstring_alloc};
constexpr StringSet kSetD = {viz22_conv_write_str,    viz22_conv_read_string_buf,    viz22_mbconv_read_string_alloc,
                             viz22_mbconv_write_wstr, viz22_mbconv_read_wstring_buf, viz22_mbconv_read_wstring_alloc};

using Rows = viz22_type_row[VIZ22_TYPE_ROWS];

struct RowTables {
    Rows by_value;
    Rows by_pointer;
};

constexpr RowTables make_tables(const StringSet &s)
{
    return RowTables{
        {
            {0, nullptr, nullptr, nullptr, 0},
            {1, w_int, viz22_equal_int, r_int, 4},
            {2, w_double, viz22_equal_double, r_double, 8},
            {3, s.write, nullptr, s.read_buf, 1},
            {4, w_char, viz22_equal_char, r_char, 1},
            {5, w_short, viz22_equal_short, r_short, 2},
            {6, w_float, viz22_equal_float, r_float, 4},
            {7, w_char, viz22_equal_char, r_char, 1},
            {8, w_ushort, viz22_equal_short, r_ushort, 2},
            {9, w_uint, viz22_equal_int, r_uint, 4},
            {10, s.wwrite, nullptr, s.wread_buf, 2},
            {11, w_int, viz22_equal_int, r_int, 4},
        },
        {
            {0, nullptr, nullptr, nullptr, 0},
            {1, nullptr, nullptr, nullptr, 4},
            {2, nullptr, nullptr, nullptr, 8},
            {3, s.write, nullptr, s.read_alloc, 1},
            {4, nullptr, nullptr, nullptr, 1},
            {5, nullptr, nullptr, nullptr, 2},
            {6, nullptr, nullptr, nullptr, 4},
            {7, nullptr, nullptr, nullptr, 1},
            {8, nullptr, nullptr, nullptr, 2},
            {9, nullptr, nullptr, nullptr, 4},
            {10, s.wwrite, nullptr, s.wread_alloc, 2},
            {11, nullptr, nullptr, nullptr, 4},
        },
    };
}

constexpr RowTables kTables[4] = {make_tables(kSetA), make_tables(kSetB), make_tables(kSetC), make_tables(kSetD)};

/* The set for the handle's version and transcoding. */
const RowTables &tables_for(const VIZ_FILE *f)
{
    if (f->tc_needed && f->file_conv && f->process_conv)
        return kTables[f->wide_conv ? 2 : 3];
    return kTables[f->version >= kFirstUnicodeVersion ? 0 : 1];
}

void install(VIZ_FILE *f)
{
    const RowTables &t = tables_for(f);
    f->value_types[0] = t.by_value;
    f->value_types[1] = t.by_pointer;
}

/* The row of a field; the handle gets its tables when it has none yet. */
const viz22_type_row &row_of(VIZ_FILE *f, uint32_t flags, bool pointer)
{
    if (!f->value_types[0] || !f->value_types[1])
        install(f);
    return f->value_types[pointer ? 1 : 0][flags & VIZ_DD_TYPE_MASK];
}

bool is_string(const viz22_type_row &row) { return row.type == 3 || row.type == 10; }

/* Bytes from one element to the next. */
int64_t element_step(const viz22_type_row &row, bool pointer, int capacity, const char *name)
{
    if (pointer)
        return int64_t(sizeof(void *));
    if (capacity > 0)
        return int64_t(row.size) * capacity;
    if (is_string(row)) {
        dbg_err_crash(name, "string buffer length unspecified");
        return VIZ22_STRING_STEP;
    }
    return row.size;
}

/* ---- flushing and refilling ---- */

char *write_limit(const VIZ_FILE *f)
{
    char *const top = f->buffer + f->buf_capacity;
    if (f->v22_limit && f->v22_limit >= f->buffer && f->v22_limit <= top)
        return f->v22_limit;
    if (f->refill_mark && f->refill_mark > f->buffer && f->refill_mark <= top)
        return f->refill_mark;
    return f->buf_capacity > VIZ22_VALUE_MAX ? top - VIZ22_VALUE_MAX : f->buffer;
}

int64_t room_left(const VIZ_FILE *f) { return f->buffer + f->buf_capacity - f->cursor; }

} // namespace

namespace viz22_run {

void make_room(VIZ_FILE *f, int64_t need)
{
    if (f->cursor > write_limit(f) || room_left(f) < need) {
        f->flags |= VIZ_FL_DIRTY;
        const char *const old = f->buffer;
        const bool inside = f->v22_limit && f->v22_limit >= old && f->v22_limit <= old + f->buf_capacity;
        const ptrdiff_t limit = inside ? f->v22_limit - old : -1;
        viz_flush_buffer(f, 0);
        /* A compressed section's flush may move the buffer: the walk's
        ** write limit moves with it. */
        if (f->buffer != old && limit >= 0)
            f->v22_limit = f->buffer + std::min<ptrdiff_t>(limit, f->buf_capacity);
    }
}

int64_t flush_fill(const VIZ_FILE *f, int64_t need)
{
    return std::min<int64_t>(write_limit(f) - f->buffer, int64_t(f->buf_capacity) - need);
}

#ifdef __SSE2__
void signed_block_forms(const char *c, int64_t want, uint8_t *forms, uint8_t *pairs, bool wide)
{
    (wide && wide_vectors() ? prepare_block_wide : prepare_block)(c, want, forms, pairs);
}
#endif

} // namespace viz22_run

namespace {

/* Bytes a plain string may take from its field: the field's bound (0: none),
** the longest plain string, the room left. */
int plain_string_size(int64_t step, bool pointer, int64_t room)
{
    int64_t size = pointer || step > kPlainStringMax ? kPlainStringMax - 1 : step;
    if (size > room - 1)
        size = room - 1;
    return size > 1 ? int(size) : 1;
}

/* Room a value needs at most. */
int64_t value_need(const viz22_type_row &row, const void *value, int64_t step, bool pointer)
{
    if (!is_string(row) || !value)
        return kOtherNeed;
    if (row.write == viz22_write_string_row) {
        const int size = plain_string_size(step, pointer, kPlainStringMax);
        return kOtherNeed + int64_t(bounded_length(static_cast<const char *>(value), size)) + 2;
    }
    return kOtherNeed + kStringNeed;
}

/* The size a row writer gets: the field's bound, for plain strings also the
** longest plain string and the room left. */
int writer_size(const viz22_type_row &row, const VIZ_FILE *f, int64_t step, bool pointer)
{
    if (row.write == viz22_write_string_row)
        return plain_string_size(step, pointer, room_left(f));
    return pointer || step > INT32_MAX ? 0 : int(step);
}

void refill_at_mark(VIZ_FILE *f)
{
    if (f->cursor >= f->refill_mark)
        viz22_fill_buffer(f);
}

/* A stored string whose NUL lies beyond the valid bytes while the section
** has more: refill, keeping the unread bytes. */
void refill_for_string(VIZ_FILE *f)
{
    const char *end = viz22_read_end(f);
    if (!end || f->cursor >= end || f->pops_placed || f->bytes_left == 0)
        return;
    if (!std::memchr(f->cursor, 0, size_t(end - f->cursor)))
        viz22_fill_buffer(f);
}

/* Reads a repeat count after a value when one stands there. */
uint32_t repeat_after(VIZ_FILE *f)
{
    const char *end = viz22_read_end(f);
    if (end && f->cursor < end && u8(*f->cursor) >= VIZ22C_REPEAT_1 && u8(*f->cursor) <= VIZ22C_REPEAT)
        return viz22_read_repeat(&f->cursor, end);
    return 0;
}

bool null_follows(VIZ_FILE *f)
{
    const char *end = viz22_read_end(f);
    if (end && f->cursor < end && u8(*f->cursor) == VIZ22C_NULL_PTR) {
        ++f->cursor;
        return true;
    }
    return false;
}

/* The loops without a call per element, for the rows of integers, doubles
** and floats held by value; false for any other row. */
bool write_fixed(VIZ_FILE *f, const viz22_type_row &row, const char *element, int64_t count, int64_t step)
{
    if (step != row.size)
        return false;
    if (row.write == w_int)
        viz22_run::write_values<int32_t>(f, element, count, step, [](char **c, int32_t v) { put_signed(c, v); });
    else if (row.write == w_uint)
        viz22_run::write_values<uint32_t>(f, element, count, step, [](char **c, uint32_t v) { put_unsigned(c, v); });
    else if (row.write == w_double)
        viz22_run::write_doubles(f, element, count, step);
    else if (row.write == w_float)
        viz22_run::write_floats(f, element, count, step);
    else
        return false;
    return true;
}

bool read_fixed(VIZ_FILE *f, const viz22_type_row &row, char *element, int64_t count, int64_t step, bool carry,
                viz22_run::Pending *run)
{
    if (step != row.size)
        return false;
    if (row.read == r_int)
        viz22_run::read_values<int32_t>(
            f, element, count, step, carry, run,
            [](char *&c, const char *e, int32_t *v) { return take_signed(c, e, v); },
            [](char **c, const char *e, int32_t *v) { *v = viz22_read_signed_int(c, e); },
            /* The step is the row's size here: elements in a row. */
            [](char *&c, const char *sure, char *e, int64_t, int64_t max) { return take_signed_run(c, sure, e, max); });
    else if (row.read == r_uint)
        viz22_run::read_values<uint32_t>(
            f, element, count, step, carry, run,
            [](char *&c, const char *e, uint32_t *v) { return take_unsigned(c, e, v); },
            [](char **c, const char *e, uint32_t *v) { *v = viz22_read_unsigned_int(c, e); });
    else if (row.read == r_double)
        viz22_run::read_doubles(f, element, count, step, carry, run);
    else if (row.read == r_float)
        viz22_run::read_floats(f, element, count, step, carry, run);
    else
        return false;
    return true;
}

} // namespace

/* ---- set-up ---- */

void viz22_setup_once(void)
{
    static std::once_flag once;
    std::call_once(once, [] { viz22_build_tables(); });
}

int viz_setup_type_tables(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return 0;
    const int ready = file->tc_setup_done ? 1 : 0;
    if (!ready)
        dbg_err_crash("viz_setup_type_tables", "need to set up converters first");
    install(file);
    return ready;
}

const char *viz22_read_end(const VIZ_FILE *file)
{
    if (!viz_is_valid(file) || !file->buffer)
        return nullptr;
    return file->buffer + file->buf_valid + (file->pops_placed ? VIZ_POP_BYTES : 0);
}

/* ---- integers ---- */

void viz22_write_unsigned_int(char **cur, uint32_t v) { put_unsigned(cur, v); }

uint32_t viz22_read_unsigned_int(char **cur, const char *end)
{
    uint32_t v;
    if (take_unsigned(*cur, end, &v))
        return v;
    return read_unsigned_checked(cur, end, "viz22_read_unsigned_int");
}

void viz22_write_signed_int(char **cur, int32_t value) { put_signed(cur, value); }

int32_t viz22_read_signed_int(char **cur, const char *end)
{
    int32_t v;
    if (take_signed(*cur, end, &v))
        return v;
    return read_signed_checked(cur, end, "viz22_read_signed_int");
}

void viz22_write_short(char **cur, int16_t value) { viz22_write_signed_int(cur, value); }

int16_t viz22_read_short(char **cur, const char *end)
{
    return int16_t(uint16_t(uint32_t(read_signed(cur, end, "viz22_read_signed_int")) & 0xFFFF));
}

void viz22_write_unsigned_short(char **cur, uint16_t value) { viz22_write_unsigned_int(cur, value); }

uint16_t viz22_read_unsigned_short(char **cur, const char *end)
{
    return uint16_t(read_unsigned(cur, end, "viz22_read_unsigned_int") & 0xFFFF);
}

/* ---- characters and strings ---- */

void viz22_write_char(char **cur, char value)
{
    if (u8(value) >= VIZ22C_DECLARATOR)
        put(cur, VIZ22C_ESCAPE);
    put(cur, u8(value));
}

char viz22_read_char(char **cur, const char *end)
{
    if (at_end(cur, end)) {
        data_error("viz22_read_char", kCut);
        return 0;
    }
    const u8 b = u8(*(*cur)++);
    if (b < VIZ22C_DECLARATOR)
        return char(b);
    if (b != VIZ22C_ESCAPE) {
        data_error("viz22_read_char", kIllegal);
        return char(b);
    }
    if (at_end(cur, end)) {
        data_error("viz22_read_char", kCut);
        return 0;
    }
    return *(*cur)++;
}

void viz22_write_string(char **cur, const char *text) { viz22_write_string_row(cur, text, nullptr, 0); }

int viz22_read_string_cut(char **cur, const char *end, char *dest, int capacity, const char *name)
{
    if (dest && capacity > 0)
        dest[0] = 0;
    if (at_end(cur, end)) {
        data_error(name, kCut);
        return 0;
    }
    const u8 b = u8(**cur);
    if (b == 0) {
        ++*cur;
        return 0;
    }
    if (b == VIZ22C_ESCAPE)
        ++*cur;
    else if (b >= VIZ22C_DECLARATOR)
        data_error(name, kIllegal);
    const char *p = *cur;
    const char *nul = p < end ? static_cast<const char *>(std::memchr(p, 0, size_t(end - p))) : nullptr;
    if (!nul) {
        *cur = const_cast<char *>(end);
        data_error(name, "string without its end");
        return 0;
    }
    const size_t n = size_t(nul - p);
    *cur = const_cast<char *>(nul) + 1;
    if (!dest || capacity <= 0)
        return n > 0;
    const size_t k = n < size_t(capacity) ? n : size_t(capacity) - 1;
    std::memcpy(dest, p, k);
    dest[k] = 0;
    return k < n;
}

void viz22_read_string_buf(char **cur, const char *end, char *dest, int capacity)
{
    viz22_read_string_cut(cur, end, dest, capacity, "viz22_read_string_buf");
}

/* ---- declarators, pops, repeats ---- */

void viz22_write_declarator(char **cur, int type, const char *prefix, const char *name)
{
    put(cur, VIZ22C_DECLARATOR);
    viz22_write_unsigned_int(cur, uint32_t(type));
    if (!name)
        name = "";
    const size_t np = prefix ? strlen(prefix) : 0;
    const char first = np ? prefix[0] : name[0];
    /* Prefix and name form one stored string: the escape goes before it. */
    if (u8(first) >= VIZ22C_DECLARATOR)
        put(cur, VIZ22C_ESCAPE);
    std::memcpy(*cur, prefix ? prefix : "", np);
    *cur += np;
    const size_t nn = strlen(name);
    std::memcpy(*cur, name, nn + 1);
    *cur += nn + 1;
}

int viz22_read_declarator(char **cur, const char *end, char *name, int capacity)
{
    if (name && capacity > 0)
        name[0] = 0;
    if (at_end(cur, end) || u8(**cur) != VIZ22C_DECLARATOR) {
        data_error("viz22_read_declarator", kIllegal);
        return 0;
    }
    ++*cur;
    const uint32_t type = read_unsigned(cur, end, "viz22_read_declarator");
    viz22_read_string_cut(cur, end, name, capacity, "viz22_read_declarator");
    return int(type);
}

void viz22_write_pops(char **cur, uint32_t count)
{
    if (count <= 3) {
        put(cur, VIZ22C_POP_0 + count);
    } else {
        put(cur, VIZ22C_POP);
        viz22_write_unsigned_int(cur, count);
    }
}

void viz22_read_pops(char **cur, const char *end, uint32_t *count)
{
    uint32_t n = 0;
    if (at_end(cur, end)) {
        data_error("viz22_read_pops", kCut);
    } else {
        const u8 b = u8(*(*cur)++);
        if (b == VIZ22C_POP)
            n = read_unsigned(cur, end, "viz22_read_pops");
        else if (b >= VIZ22C_POP_0 && b <= VIZ22C_POP_3)
            n = b - VIZ22C_POP_0;
        else
            data_error("viz22_read_pops", kIllegal);
    }
    if (count)
        *count = n;
}

void viz22_write_repeat(char **cur, uint32_t count)
{
    if (count >= 1 && count <= 3) {
        put(cur, VIZ22C_REPEAT_1 - 1 + count);
    } else {
        put(cur, VIZ22C_REPEAT);
        viz22_write_unsigned_int(cur, count);
    }
}

uint32_t viz22_read_repeat(char **cur, const char *end)
{
    if (at_end(cur, end)) {
        data_error("viz22_read_repeat", kCut);
        return 0;
    }
    const u8 b = u8(*(*cur)++);
    if (b == VIZ22C_REPEAT)
        return read_unsigned(cur, end, "viz22_read_repeat");
    if (b >= VIZ22C_REPEAT_1 && b < VIZ22C_REPEAT)
        return b - (VIZ22C_REPEAT_1 - 1);
    data_error("viz22_read_repeat", kIllegal);
    return 0;
}

/* ---- dimension changes ---- */

void viz22_write_change_array(char **cur, viz22_dims_record *prev, const viz22_dims_record *next)
{
    const viz22_dims_record &p = *prev, &n = *next;
    switch (n.count) {
    case 0:
        if (p.count != 0)
            put(cur, VIZ22C_DIMS_NONE);
        break;
    case 1:
        if (p.count != 1 || p.dims[0] != n.dims[0]) {
            put(cur, VIZ22C_DIMS_1);
            write_dims(cur, &n, 0, 1);
        }
        break;
    case 2:
        if (p.count == 2 && p.dims[1] == n.dims[1]) {
            if (p.dims[0] != n.dims[0]) {
                put(cur, VIZ22C_DIMS_LEAD);
                write_dims(cur, &n, 0, 1);
            }
        } else {
            put(cur, VIZ22C_DIMS_2);
            write_dims(cur, &n, 0, 2);
        }
        break;
    case 3:
    case 4:
        if (std::memcmp(&p, &n, sizeof p) != 0) {
            put(cur, VIZ22C_DIMS_N);
            viz22_write_unsigned_int(cur, uint32_t(n.count));
            write_dims(cur, &n, 0, n.count);
        }
        break;
    default: dbg_err_crash("viz22_write_change_array", "length"); return;
    }
    *prev = n;
}

void viz22_read_arr_change(char **cur, const char *end, viz22_dims_record *dims)
{
    constexpr char kName[] = "viz22_read_arr_change";
    if (at_end(cur, end)) {
        data_error(kName, kCut);
        return;
    }
    const u8 b = u8(*(*cur)++);
    viz22_dims_record r = *dims;
    int to = 0;
    switch (b) {
    case VIZ22C_DIMS_1: r.count = 1, to = 1; break;
    case VIZ22C_DIMS_LEAD: to = 1; break;
    case VIZ22C_DIMS_2: r.count = 2, to = 2; break;
    case VIZ22C_DIMS_N: {
        const uint32_t n = read_unsigned(cur, end, kName);
        if (n != 3 && n != 4) {
            data_error(kName, "too long");
            return;
        }
        r.count = int32_t(n), to = int(n);
        break;
    }
    case VIZ22C_DIMS_NONE: r.count = 0; break;
    default:
        if (b == 0xE9 || b == 0xEF || b >= 0xFD)
            data_error(kName, kIllegal);
        return;
    }
    for (int i = 0; i < to; ++i)
        if (!read_unsigned_ok(cur, end, kName, &r.dims[i]))
            return; /* the record keeps its old value */
    /* Dimensions beyond the count are zero. */
    if (b != VIZ22C_DIMS_LEAD)
        for (int i = r.count; i < 4; ++i)
            r.dims[i] = 0;
    *dims = r;
}

/* ---- equality ---- */

int viz22_equal_int(const void *a, const void *b) { return load<int32_t>(a) == load<int32_t>(b); }
int viz22_equal_short(const void *a, const void *b) { return load<int16_t>(a) == load<int16_t>(b); }
int viz22_equal_char(const void *a, const void *b) { return load<char>(a) == load<char>(b); }
int viz22_equal_double(const void *a, const void *b) { return load<double>(a) == load<double>(b); }
int viz22_equal_float(const void *a, const void *b) { return load<float>(a) == load<float>(b); }

/* ---- arrays ---- */

int viz22_write_data(VIZ_FILE *file, const void *first, uint32_t flags, int64_t count, int capacity)
{
    if (!viz_is_valid(file) || !file->buffer || !file->cursor || !first || count <= 0)
        return 1;
    const bool pointer = (flags & VIZ_POINTER) != 0;
    const viz22_type_row &row = row_of(file, flags, pointer);
    if (!row.write) {
        dbg_err_crash("viz22_write_data", "no writer for value type %d", int(flags & VIZ_DD_TYPE_MASK));
        return 1;
    }
    const int64_t step = element_step(row, pointer, capacity, "viz22_write_data");
    const char *element = static_cast<const char *>(first);
    if (!pointer && write_fixed(file, row, element, count, step)) {
        file->flags |= VIZ_FL_DIRTY;
        return 1;
    }
    const void *prev = nullptr;
    uint32_t repeats = 0;
    for (int64_t i = 0; i < count; ++i, element += step) {
        const void *value = pointer ? load<const void *>(element) : element;
        if (prev && row.equal && row.equal(prev, value)) {
            ++repeats;
            continue;
        }
        make_room(file, value_need(row, value, step, pointer));
        if (repeats) {
            viz22_write_repeat(&file->cursor, repeats);
            repeats = 0;
        }
        if (pointer && !value)
            put(&file->cursor, VIZ22C_NULL_PTR);
        else
            row.write(&file->cursor, value, file, writer_size(row, file, step, pointer));
        prev = value;
    }
    if (repeats) {
        make_room(file, kOtherNeed);
        viz22_write_repeat(&file->cursor, repeats);
    }
    file->flags |= VIZ_FL_DIRTY;
    return 1;
}

int viz22_read_data(VIZ_FILE *file, uint32_t flags, void *dest, int64_t count, int capacity,
                    const void **pending_source, int64_t *pending_count)
{
    if (!viz_is_valid(file) || !file->buffer || !file->cursor || (!dest && count > 0))
        return 0;
    const bool pointer = (flags & VIZ_POINTER) != 0;
    const viz22_type_row &row = row_of(file, flags, pointer);
    if (!row.read) {
        viz_read_data_error(file, "viz22_read_data", "%s", "eggplant");
        return 0;
    }
    const int64_t step = element_step(row, pointer, capacity, "viz22_read_data");
    const int size = step > INT32_MAX ? INT32_MAX : int(step);
    const bool carry = pending_source && pending_count;
    const char *source = nullptr;
    int64_t repeats = 0;
    if (carry && *pending_count > 0 && *pending_source) {
        source = static_cast<const char *>(*pending_source);
        repeats = *pending_count;
    }
    char *element = static_cast<char *>(dest);
    viz22_run::Pending run{source, repeats};
    const bool fixed = !pointer && read_fixed(file, row, element, count, step, carry, &run);
    if (fixed)
        source = run.source, repeats = run.repeats;
    for (int64_t i = 0; !fixed && i < count; ++i, element += step) {
        if (repeats > 0) {
            std::memmove(element, source, size_t(step));
            --repeats;
            continue;
        }
        refill_at_mark(file);
        if (is_string(row))
            refill_for_string(file);
        if (pointer && null_follows(file))
            store<void *>(element, nullptr);
        else
            row.read(&file->cursor, element, file, size);
        repeats = repeat_after(file);
        source = element;
        /* Without a pending pair a run must end inside this array. */
        if (!carry && repeats > count - i - 1) {
            viz_read_data_error(file, "viz22_read_data", "%s", "repeat count beyond the array");
            repeats = count - i - 1;
        }
    }
    if (carry) {
        *pending_count = repeats;
        *pending_source = repeats ? source : nullptr;
    }
    return 1;
}

int viz22_skip_data(VIZ_FILE *file, uint32_t flags, int64_t count)
{
    if (!viz_is_valid(file) || !file->buffer || !file->cursor)
        return 1;
    const viz22_type_row &row = row_of(file, flags, false);
    if (!row.read) {
        viz_read_data_error(file, "viz22_skip_data", "%s", "eggplant");
        return 1;
    }
    alignas(8) char scratch[kSkipScratch];
    const int32_t truncated = file->text_truncated; /* nothing skipped is kept, nothing cut */
    int64_t repeats = 0;
    for (int64_t i = 0; i < count; ++i) {
        if (repeats > 0) {
            --repeats;
            continue;
        }
        refill_at_mark(file);
        if (is_string(row))
            refill_for_string(file);
        if (!null_follows(file))
            row.read(&file->cursor, scratch, file, kSkipScratch);
        repeats = repeat_after(file);
        if (repeats > count - i - 1) {
            viz_read_data_error(file, "viz22_skip_data", "%s", "repeat count beyond the array");
            repeats = count - i - 1;
        }
    }
    file->text_truncated = truncated;
    return 1;
}
