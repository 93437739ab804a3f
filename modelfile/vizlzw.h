/*
** LZW streams in the ".Z" layout: a three-byte header (0x1F 0x9D, then 16
** and 0x80 in block mode), codes of 9 to 16 bits packed eight to a group.
** The compressor is fed block by block; the decompressor takes its input in
** pieces of any size and writes each call's bytes from the start of a
** caller-owned output area that it enlarges through a callback.
**
** The decoder keeps each code as a link to its prefix and its last byte, so
** its own memory stays fixed (one string store from the pool, the caller's
** code pointer table and a small state) however long the strings grow.
*/
#pragma once

#include "basictk/rtlcore/memmgr.h"
#include "platform/vyrexport.h"
#include <cstddef>
#include <cstdint>

typedef struct lzw_cstate lzw_cstate;
typedef struct lzw_ustate lzw_ustate;

/* Capacity of an output area. */
typedef size_t (*lzw_size_fn)(void *area, void *context);
/* A larger output area holding the same bytes, or null to refuse. */
typedef void *(*lzw_grow_fn)(void *area, size_t new_size, void *context, memmgr_rec *mgr);

enum {
    LZW_MODE_FIXED = 0,   /* fixed frequent-byte list */
    LZW_MODE_COUNTED = 1, /* frequent bytes counted in the first block */
    LZW_MODE_BLOCK = 2,   /* counted, and block mode with clears */
    LZW_CLASSIC_BELOW = 128000,
    LZW_CODE_TABLE_SIZE = 65537,
};

VYR_BEGIN_C

/* Compresses one block; *output must hold 2 * length + 256 bytes and is not
** moved. A null *state starts a stream (length at least 1). Gives the bytes
** written. */
int32_t lzw_compress(uint8_t **output, const uint8_t *input, lzw_cstate **state, int32_t length, int32_t mode);
/* Writes the pending code and the last group, releases the state; 0 without
** a state. */
int32_t lzw_compress_finish(uint8_t **output, lzw_cstate **state);

/* Decodes a piece of a stream into *output (from its start). *code_table is
** a block of LZW_CODE_TABLE_SIZE pointers; *store a string store or null
** (one is taken from the pool). Gives the bytes decoded, or -1. */
int32_t uncompress_buffer(const uint8_t *input, int32_t length, uint8_t **output, lzw_ustate **state,
                          void ***code_table, void **store, lzw_size_fn size_fn, lzw_grow_fn grow_fn, void *context,
                          memmgr_rec *mgr);
/* Decodes a stored partial group, releases the state and gives the store
** back to the pool. Bytes decoded, -1 on error, 0 without a state. */
int32_t lzw_uncompress_finish(uint8_t **output, lzw_ustate **state, void ***code_table, void **store,
                              lzw_size_fn size_fn, lzw_grow_fn grow_fn, void *context);

/* Callbacks for callers without a handle. */
void *lzw_realloc(void *block, size_t size, void *context, memmgr_rec *mgr);
size_t lzw_buffer_size(void *block, void *context);
int32_t lzw_free_buffer(void **block);

/* The string-store pool. */
void *lzw_take_store(void);
void lzw_give_store(void *store);
/* Bytes one decoder stream holds of its own: state, store, code table. */
size_t lzw_decoder_footprint(void);

VYR_END_C
