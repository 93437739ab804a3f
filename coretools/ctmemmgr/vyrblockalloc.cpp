/*
 * Hands out pieces from the end of the last block in a caller-owned list, opening a new block when
 * a request does not fit. Earlier blocks are not revisited, so their unused tails stay unused.
 * block_truncate moves the last block's mark back and so undoes only the newest pieces;
 * block_free_all releases the blocks, then the list.
 */
#include "coretools/ctmemmgr/vyrblockalloc.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrstoresup.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

namespace {

void refuse(const char *text)
{
    trace_printf("%s", text);
    if (get_run_mode() != 0)
        dbg_raise_error();
}

} // namespace

void *block_getmem(block_rec **list, int size, int block_size, int reserve)
try {
    if (block_size == 0)
        block_size = BLOCK_DEFAULT_SIZE;
    /* Negative requests are refused as well: they would hand out bytes
    ** below the block's used part. */
    if (size < 0 || reserve < 0 || (long)size + reserve > block_size) {
        refuse("block_getmem: requested size larger than block!\n");
        return nullptr;
    }
    if (!*list)
        *list = (block_rec *)xar_alloc(0, sizeof(block_rec), 10);
    int n = xar_count(list);
    block_rec *last = n > 0 ? &(*list)[n - 1] : nullptr;
    // Only size is charged, while reserve merely has to fit: with 80 of 100 used, size 10 and
    // reserve 15 open a new block. The record keeps no capacity, so a list needs the same
    // block_size on each call.
    if (!last || last->used + size + reserve > (size_t)block_size) {
        block_rec fresh = {(char *)getmem(block_size), 0};
        xar_append(list, 1, &fresh);
        // Indexed through *list again because the append may have moved the array.
        last = &(*list)[n];
    }
    char *piece = last->base + last->used;
    last->used += size;
    return piece;
}
QMO_C_CATCH(qmoCrtConv)

void block_truncate(block_rec **list, int size)
try {
    if (!list || !*list)
        return;
    int n = xar_count(list);
    block_rec *last = n > 0 ? &(*list)[n - 1] : nullptr;
    if (last && size >= 0 && last->used >= (size_t)size) {
        last->used -= size;
        return;
    }
    refuse("block_truncate: requested size larger than block!\n");
}
QMO_C_CATCH_VOID(qmoCrtConv)

void block_free_all(block_rec **list)
try {
    if (!list || !*list)
        return;
    int n = xar_count(list);
    for (int i = 0; i < n; ++i) {
        block_rec *b = &(*list)[i];
        relmem((void **)&b->base);
        store_unless_suppressed_low(&b->used, 0);
    }
    xar_free(list);
}
QMO_C_CATCH_VOID(qmoCrtConv)
