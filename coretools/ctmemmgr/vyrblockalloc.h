/*
** Block sub-allocator: many small pieces of one lifetime carved from large
** blocks. The caller owns the block list, an xar of {base, used} records;
** pieces are released all at once with block_free_all.
*/
#pragma once

#include <cstddef>

#include "platform/vyrexport.h"

struct block_rec {
    char *base;
    size_t used;
};

enum { BLOCK_DEFAULT_SIZE = 65435 };

VYR_BEGIN_C

/* `size` bytes from the last block, starting a new block of block_size (0:
** the default) when size + reserve no longer fit. Null, with a report, when
** size + reserve exceed the block size; a debugging run mode raises. */
VYR_EXPORT void *block_getmem(block_rec **list, int size, int block_size, int reserve);
/* Gives the last `size` bytes of the last block back. */
VYR_EXPORT void block_truncate(block_rec **list, int size);
VYR_EXPORT void block_free_all(block_rec **list);

VYR_END_C
