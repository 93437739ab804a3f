/*
** The text encryptor of the model-file layer: a text in blocks of eight
** bytes, the last one filled up with blanks, each encrypted with DES in
** electronic-codebook mode and written as lowercase hexadecimal.
**
** The key is a process-wide setting of eight characters whose default is
** "qobrtlwe"; it is kept as one 64-bit value, so setting it while another
** thread encrypts gives that thread the old key or the new one, never a mix.
*/
#pragma once

#include <cstddef>

#include "platform/vyrexport.h"

/* The cipher's block and key size in bytes. */
constexpr size_t DES_BLOCK_SIZE = 8;

VYR_BEGIN_C

/* One DES encryption of the 8-byte block under the 8-byte key (the parity
** bits are ignored) into out, which may be block itself. */
void des_encrypt_block(const unsigned char *block, const unsigned char *key, unsigned char *out);

/* The text's hexadecimal form: 16 digits per 8 bytes of text, rounded up,
** and a NUL; the empty text gives the empty string. 0; 99 for a null
** argument; 1 when out_size cannot hold the result (then out holds the
** empty string when out_size allows). */
int encrypt_text_hex(const char *text, char *out, size_t out_size);
/* The room encrypt_text_hex needs for a text of length bytes. */
size_t encrypt_text_hex_size(size_t length);

/* Sets the key of encrypt_text_hex: exactly 8 characters, or null for the
** default. 0; 1 for a key of another length, which leaves the key as it
** was. */
int des_set_text_key(const char *key);

VYR_END_C
