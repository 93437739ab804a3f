/*
** Bit arrays and flag words.
**
** A bit array is n 32-bit words owned by the caller: bit b lives in word
** b / 32 under the mask 1 << (b % 32). Single-bit and bit-list operations
** check b against 32 * n (a bad bit answers 0, reported under
** "bit_array_clear_bit"); whole-array operations trust n and answer 0 for a
** null array. Bit lists are ints closed by any negative one.
**
** A flag word numbers its flags from 1: flag n is bit (n - 1) mod 32.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 with the word index and mask; 0 for a bit outside 0..32n-1. */
VYR_EXPORT int bit_array_locate(int bit, int n, int *word, uint32_t *mask);
VYR_EXPORT int bit_array_test(const uint32_t *a, int n, int bit);
/* 1 when the bit was set already; else sets it and answers 0. */
VYR_EXPORT int bit_array_test_and_set(uint32_t *a, int n, int bit);
/* 1 when the bit was set and is now clear. */
VYR_EXPORT int bit_array_test_and_clear(uint32_t *a, int n, int bit);

VYR_EXPORT int bit_array_any_of(const uint32_t *a, int n, int bit, ...);
/* 1, or 0 at the first bit out of range (earlier bits stay changed). */
VYR_EXPORT int bit_array_set_bits(uint32_t *a, int n, int bit, ...);
VYR_EXPORT int bit_array_clear_bits(uint32_t *a, int n, int bit, ...);

VYR_EXPORT int bit_array_equal(const uint32_t *a, const uint32_t *b, int n);
VYR_EXPORT int bit_array_intersects(const uint32_t *a, const uint32_t *b, int n);
/* 1 when every bit of b is in a. */
VYR_EXPORT int bit_array_contains(const uint32_t *a, const uint32_t *b, int n);
VYR_EXPORT int bit_array_any(const uint32_t *a, int n);
VYR_EXPORT int bit_array_copy(uint32_t *dst, const uint32_t *src, int n);
VYR_EXPORT int bit_array_clear_all(uint32_t *a, int n);
VYR_EXPORT int bit_array_set_all(uint32_t *a, int n);
VYR_EXPORT int bit_array_or(uint32_t *a, const uint32_t *b, int n);
VYR_EXPORT int bit_array_and(uint32_t *a, const uint32_t *b, int n);
VYR_EXPORT int bit_array_and_not(uint32_t *a, const uint32_t *b, int n);

VYR_EXPORT int flag_word_set(uint32_t *word, int n);
VYR_EXPORT int flag_word_clear(uint32_t *word, int n);
/* Keeps the lowest count bits; a count of 32 or more changes nothing. */
VYR_EXPORT int flag_word_keep_low(uint32_t *word, int count);
VYR_EXPORT int flag_word_test(uint32_t word, int n);
VYR_EXPORT int flag_word_toggle(uint32_t *word, int n);

VYR_END_C
