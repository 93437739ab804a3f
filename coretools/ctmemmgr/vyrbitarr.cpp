/*
** The whole-array operations are one word loop each, left for the compiler
** to vectorise; every bit list walks the same argument loop.
*/
#include "coretools/ctmemmgr/vyrbitarr.h"

#include <cstdarg>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"

namespace {

/* Calls step(word index, mask) for each listed bit until it answers false
** or a bit is out of range; 1 when the list ran out, 0 otherwise. */
template <class Step> int forEachListed(int n, int bit, va_list args, Step step)
{
    // The first bit is the caller's named argument and any negative value ends the list, so every
    // call must finish with one. An empty list answers 1. Bits handled before an out-of-range one
    // stay changed.
    for (; bit >= 0; bit = va_arg(args, int)) {
        int word;
        uint32_t mask;
        if (!bit_array_locate(bit, n, &word, &mask))
            return 0;
        if (!step(word, mask))
            return 0;
    }
    return 1;
}

// Works word by word in place, with n counting words. Operations with a single array pass it as
// both operands. An n of 0 or less changes nothing but still answers 1; 0 means a null array.
template <class Op> int combine(uint32_t *a, const uint32_t *b, int n, Op op)
{
    if (!a || !b)
        return 0;
    for (int i = 0; i < n; ++i)
        a[i] = op(a[i], b[i]);
    return 1;
}

/* 1 when pred holds for some word pair. */
template <class Pred> int anyPair(const uint32_t *a, const uint32_t *b, int n, Pred pred)
{
    // Null arrays give the same 0 as "no such pair", so callers that negate the result test the
    // pointers themselves first.
    if (!a || !b)
        return 0;
    for (int i = 0; i < n; ++i)
        if (pred(a[i], b[i]))
            return 1;
    return 0;
}

// Flags are numbered from 1: n = 1 is the lowest bit and n = 32 the highest. Numbers outside that
// wrap, so 33 is the lowest again and 0 the highest.
uint32_t flagMask(int n) { return 1u << ((unsigned)(n - 1) & 31u); }

} // namespace

int bit_array_locate(int bit, int n, int *word, uint32_t *mask)
try {
    // n counts 32-bit words, not bits: bit 37 is word 1, mask 1 << 5 = 32, and needs n of at least
    // 2. On a refusal word and mask are left unset, so callers must test the result before using
    // them.
    if (bit < 0 || n <= 0 || bit / 32 >= n) {
        dbg_err_crash("bit_array_clear_bit", "Bad call");
        return 0;
    }
    *word = bit / 32;
    *mask = 1u << ((unsigned)bit & 31u);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_test(const uint32_t *a, int n, int bit)
try {
    int word;
    uint32_t mask;
    return bit_array_locate(bit, n, &word, &mask) && (a[word] & mask) != 0;
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_test_and_set(uint32_t *a, int n, int bit)
try {
    int word;
    uint32_t mask;
    // An out-of-range bit gives 0, the same answer as a bit that was clear and has now been set.
    if (!bit_array_locate(bit, n, &word, &mask))
        return 0;
    if (a[word] & mask)
        return 1;
    // The test and the write are separate steps, so threads sharing the array need their own
    // locking.
    a[word] |= mask;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_test_and_clear(uint32_t *a, int n, int bit)
try {
    int word;
    uint32_t mask;
    if (!bit_array_locate(bit, n, &word, &mask) || !(a[word] & mask))
        return 0;
    a[word] &= ~mask;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_any_of(const uint32_t *a, int n, int bit, ...)
try {
    va_list args;
    va_start(args, bit);
    int found = 0;
    // Stops at the first set bit. An out-of-range bit counts as not set and the walk goes on,
    // unlike the set and clear lists, which end there.
    for (; bit >= 0 && !found; bit = va_arg(args, int))
        found = bit_array_test(a, n, bit);
    va_end(args);
    return found;
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_set_bits(uint32_t *a, int n, int bit, ...)
try {
    va_list args;
    va_start(args, bit);
    int r = forEachListed(n, bit, args, [a](int w, uint32_t m) { return (a[w] |= m), true; });
    va_end(args);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_clear_bits(uint32_t *a, int n, int bit, ...)
try {
    va_list args;
    va_start(args, bit);
    int r = forEachListed(n, bit, args, [a](int w, uint32_t m) { return (a[w] &= ~m), true; });
    va_end(args);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_equal(const uint32_t *a, const uint32_t *b, int n)
try {
    return a && b && !anyPair(a, b, n, [](uint32_t x, uint32_t y) { return x != y; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_intersects(const uint32_t *a, const uint32_t *b, int n)
try {
    return anyPair(a, b, n, [](uint32_t x, uint32_t y) { return (x & y) != 0; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_contains(const uint32_t *a, const uint32_t *b, int n)
try {
    // Looks for a bit that b has and a lacks: a = 0110 contains b = 0100, but not b = 1100. An
    // all-clear b is contained in any a.
    return a && b && !anyPair(a, b, n, [](uint32_t x, uint32_t y) { return (y & ~x) != 0; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_any(const uint32_t *a, int n)
try {
    return anyPair(a, a, n, [](uint32_t x, uint32_t) { return x != 0; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_copy(uint32_t *dst, const uint32_t *src, int n)
try {
    return combine(dst, src, n, [](uint32_t, uint32_t y) { return y; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_clear_all(uint32_t *a, int n)
try {
    return combine(a, a, n, [](uint32_t, uint32_t) { return 0u; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_set_all(uint32_t *a, int n)
try {
    return combine(a, a, n, [](uint32_t, uint32_t) { return ~0u; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_or(uint32_t *a, const uint32_t *b, int n)
try {
    return combine(a, b, n, [](uint32_t x, uint32_t y) { return x | y; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_and(uint32_t *a, const uint32_t *b, int n)
try {
    return combine(a, b, n, [](uint32_t x, uint32_t y) { return x & y; });
}
QMO_C_CATCH(qmoCrtConv)

int bit_array_and_not(uint32_t *a, const uint32_t *b, int n)
try {
    // Takes b's bits out of a: 1110 with 0110 leaves 1000.
    return combine(a, b, n, [](uint32_t x, uint32_t y) { return x & ~y; });
}
QMO_C_CATCH(qmoCrtConv)

int flag_word_set(uint32_t *word, int n)
try {
    *word |= flagMask(n);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int flag_word_clear(uint32_t *word, int n)
try {
    *word &= ~flagMask(n);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int flag_word_keep_low(uint32_t *word, int count)
try {
    // A count of 5 keeps the mask 31 and a count of 0 clears the word. From 32 up the whole word
    // is kept, and the test also avoids a shift by 32, which is undefined; negative counts change
    // nothing.
    if (count >= 0 && count < 32)
        *word &= (1u << (unsigned)count) - 1u;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int flag_word_test(uint32_t word, int n)
try {
    // The comparison turns the masked bit into a plain 0 or 1, so flag 32 doesn't come back as a
    // negative int.
    return (word & flagMask(n)) != 0;
}
QMO_C_CATCH(qmoCrtConv)

int flag_word_toggle(uint32_t *word, int n)
try {
    *word ^= flagMask(n);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)
