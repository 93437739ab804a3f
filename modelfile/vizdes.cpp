/*
** DES (the published cipher: initial and final permutations, sixteen
** Feistel rounds over the expansion, the eight S-boxes and the P
** permutation, subkeys by PC-1, the shift schedule and PC-2) and the text
** encryptor over it (see vizdes.h).
**
** Bits are numbered as the published tables number them: bit 1 is the most
** significant bit of the first byte.
*/
#include "modelfile/vizdes.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

// clang-format off
const uint8_t kIP[64] = {
    58, 50, 42, 34, 26, 18, 10,  2, 60, 52, 44, 36, 28, 20, 12,  4,
    62, 54, 46, 38, 30, 22, 14,  6, 64, 56, 48, 40, 32, 24, 16,  8,
    57, 49, 41, 33, 25, 17,  9,  1, 59, 51, 43, 35, 27, 19, 11,  3,
    61, 53, 45, 37, 29, 21, 13,  5, 63, 55, 47, 39, 31, 23, 15,  7,
};
// The inverse of kIP: kIP moves bit 58 to position 1, and entry 58 here is 1, which moves it back.
const uint8_t kFP[64] = {
    40,  8, 48, 16, 56, 24, 64, 32, 39,  7, 47, 15, 55, 23, 63, 31,
    38,  6, 46, 14, 54, 22, 62, 30, 37,  5, 45, 13, 53, 21, 61, 29,
    36,  4, 44, 12, 52, 20, 60, 28, 35,  3, 43, 11, 51, 19, 59, 27,
    34,  2, 42, 10, 50, 18, 58, 26, 33,  1, 41,  9, 49, 17, 57, 25,
};
// Widens 32 bits to eight groups of six by using the edge bits of neighbouring groups twice: bits
// 4 and 5 end the first group and start the second.
const uint8_t kE[48] = {
    32,  1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9, 10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32,  1,
};
// Spreads each box's four output bits: those of the first box (1 to 4) land at positions 9, 17, 23
// and 31.
const uint8_t kP[32] = {
    16,  7, 20, 21, 29, 12, 28, 17,  1, 15, 23, 26,  5, 18, 31, 10,
     2,  8, 24, 14, 32, 27,  3,  9, 19, 13, 30,  6, 22, 11,  4, 25,
};
// Leaves out bits 8, 16 and so on to 64, the lowest bit of each key byte, so keys that differ only
// there encrypt alike. The first 28 entries form c, the last 28 form d.
const uint8_t kPC1[56] = {
    57, 49, 41, 33, 25, 17,  9,  1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27, 19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,  7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29, 21, 13,  5, 28, 20, 12,  4,
};
// The first 24 entries pick from c (bits 1 to 28), the last 24 from d (bits 29 to 56).
const uint8_t kPC2[48] = {
    14, 17, 11, 24,  1,  5,  3, 28, 15,  6, 21, 10, 23, 19, 12,  4,
    26,  8, 16,  7, 27, 20, 13,  2, 41, 52, 31, 37, 47, 55, 30, 40,
    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};
// The shifts add up to 28, a full turn of each key half over the sixteen rounds.
const uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
/* Each box by row (outer bits) and column (inner four bits). */
const uint8_t kS[8][64] = {
    {
        14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
         0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
         4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
        15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13,
    },
    {
        15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
         3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
         0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
        13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9,
    },
    {
        10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
        13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
        13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
         1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12,
    },
    {
         7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
        13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
        10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
         3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14,
    },
    {
         2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
        14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
         4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
        11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3,
    },
    {
        12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
        10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
         9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
         4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13,
    },
    {
         4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
        13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
         1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
         6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12,
    },
    {
        13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
         1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
         7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
         2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11,
    },
};
// clang-format on

/* The bits of in (inBits wide) that table names, in table order. */
uint64_t permute(uint64_t in, const uint8_t *table, int n, int inBits)
{
    // Entries count from 1 at the top, so entry t is read with a shift of inBits - t: for 32 bits,
    // entry 1 shifts by 31. The n bits gathered end up right-aligned, and inBits must match the
    // table's input width.
    uint64_t out = 0;
    for (int i = 0; i < n; i++)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1u);
    return out;
}

/* Eight bytes as one value, the first byte highest. */
template <class Byte> constexpr uint64_t load64(const Byte *b)
{
    // The cast matters for plain char: where it is signed, a byte above 0x7F would otherwise
    // sign-extend and set all the higher bits.
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = (v << 8) | (unsigned char)b[i];
    return v;
}

void store64(uint64_t v, unsigned char *b)
{
    for (int i = 7; i >= 0; i--, v >>= 8)
        b[i] = (unsigned char)v;
}

// v must fit in 28 bits; the mask drops what the left shift pushes above them. 0x8000001 turned by
// 1 gives 0x0000003.
uint32_t rotate28(uint32_t v, int n) { return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFFu; }

/* The round function: expansion, subkey, S-boxes, P. */
uint32_t feistel(uint32_t r, uint64_t subkey)
{
    uint64_t x = permute(r, kE, 48, 32) ^ subkey;
    uint32_t s = 0;
    for (int box = 0; box < 8; box++) {
        // The first box takes the top six of the 48 bits (shift 42), the last the lowest six
        // (shift 0).
        unsigned six = (unsigned)(x >> (42 - 6 * box)) & 0x3Fu;
        // For six = 101101 in binary, the outer bits 1 and 1 give row 3 and the inner 0110 gives
        // column 6, so entry 54 of the box is used.
        unsigned row = ((six & 0x20u) >> 4) | (six & 1u);
        unsigned column = (six >> 1) & 0xFu;
        s = (s << 4) | kS[box][row * 16 + column];
    }
    return (uint32_t)permute(s, kP, 32, 32);
}

// Packed at compile time; load64 reads exactly eight characters and never the terminator.
constexpr uint64_t kDefaultTextKey = load64("qobrtlwe");

/* The key's bytes as one value, first byte highest. */
constinit std::atomic<uint64_t> g_textKey{kDefaultTextKey};

const char kHexDigits[] = "0123456789abcdef";

} // namespace

// Encrypts one eight-byte block. Key and block are both loaded before anything is stored, so out
// may be the same buffer as block.
void des_encrypt_block(const unsigned char *block, const unsigned char *key, unsigned char *out)
{
    uint64_t cd = permute(load64(key), kPC1, 56, 64);
    uint32_t c = (uint32_t)(cd >> 28), d = (uint32_t)(cd & 0x0FFFFFFFu);
    uint64_t bits = permute(load64(block), kIP, 64, 64);
    uint32_t l = (uint32_t)(bits >> 32), r = (uint32_t)bits;
    for (int round = 0; round < 16; round++) {
        // The rotations build on each other: each round turns the halves left by the previous one,
        // so the rounds must run in order.
        c = rotate28(c, kShifts[round]);
        d = rotate28(d, kShifts[round]);
        // c sits above d, which makes its bits 1 to 28 in the numbering kPC2 uses.
        uint64_t subkey = permute(((uint64_t)c << 28) | d, kPC2, 48, 56);
        // Computed before l is overwritten, since it needs the old l as well as the old r.
        uint32_t next = l ^ feistel(r, subkey);
        l = r;
        r = next;
    }
    // The halves are joined with r first, which undoes the swap made by the last round, as the
    // cipher requires.
    store64(permute(((uint64_t)r << 32) | l, kFP, 64, 64), out);
}

size_t encrypt_text_hex_size(size_t length)
{
    // Rounds up to whole blocks, two digits a byte, plus the terminator: length 0 gives 1, 8 gives
    // 17 and 9 gives 33.
    return (length + DES_BLOCK_SIZE - 1) / DES_BLOCK_SIZE * 2 * DES_BLOCK_SIZE + 1;
}

int encrypt_text_hex(const char *text, char *out, size_t out_size)
{
    if (!text || !out)
        return 99;
    size_t length = std::strlen(text);
    // Checked before any digit is written: a short buffer gets an empty string, if it has room for
    // even that, and never a partial result.
    if (out_size < encrypt_text_hex_size(length)) {
        if (out_size > 0)
            out[0] = '\0';
        return 1;
    }
    unsigned char key[DES_BLOCK_SIZE];
    // Read once for the whole text, so a key change on another thread cannot mix two keys in one
    // result.
    store64(g_textKey.load(std::memory_order_relaxed), key);
    char *at = out;
    // An empty text makes no pass and gives just the terminator.
    for (size_t done = 0; done < length; done += DES_BLOCK_SIZE) {
        unsigned char block[DES_BLOCK_SIZE];
        size_t n = length - done < DES_BLOCK_SIZE ? length - done : DES_BLOCK_SIZE;
        // A short last block is filled up with spaces, so "abc" gives the same digits as "abc"
        // followed by five spaces.
        std::memset(block, ' ', sizeof block);
        std::memcpy(block, text + done, n);
        des_encrypt_block(block, key, block);
        for (unsigned char byte : block) {
            *at++ = kHexDigits[byte >> 4];
            *at++ = kHexDigits[byte & 0xF];
        }
    }
    *at = '\0';
    return 0;
}

// Sets the key that later encrypt_text_hex calls use, for the whole process; null brings back the
// default.
int des_set_text_key(const char *key)
{
    if (!key) {
        g_textKey.store(kDefaultTextKey, std::memory_order_relaxed);
        return 0;
    }
    // Looking one character past the block size tells a longer key from an exact one without
    // scanning it all. A key of any other length gives 1 and leaves the current key in place.
    if (strnlen(key, DES_BLOCK_SIZE + 1) != DES_BLOCK_SIZE)
        return 1;
    g_textKey.store(load64(key), std::memory_order_relaxed);
    return 0;
}
