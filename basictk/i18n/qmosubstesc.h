/*
** The substitution escape: the text a conversion writes in place of a
** character the target cannot represent, so that the character comes back
** when the text is converted to Unicode again.
**
**   "=%%%"  one group of three characters per UTF-16 unit  "%="
**
** The characters come from a 64-character alphabet in ASCII order. A group
** holds bits 15..10 of the unit in its first character (index 0..63) and
** bits 9..5 and 4..0 in the second and third (index 0..31). A BMP character
** takes 9 characters, a surrogate pair 12.
*/
#pragma once

#include <cstdint>

enum {
    QMO_SUBSTESC_BMP_LEN = 9,
    QMO_SUBSTESC_PAIR_LEN = 12,
};

extern const char qmoSubstEscAlphabet[65];

/* Writes the escape of one or two UTF-16 units into out (12 chars at most,
** no NUL); returns its length. */
int qmoSubstEscWrite(char out[QMO_SUBSTESC_PAIR_LEN], const char16_t *units, int count);

/* Index of c in the alphabet, or -1 (c >= 0x80 or not in it). */
int qmoSubstEscIndex(uint32_t c);

/* Decodes one group; false when a character breaks the group rules. */
bool qmoSubstEscGroup(uint32_t c1, uint32_t c2, uint32_t c3, char16_t *unit);
