/*
** Win32 private heaps over malloc.
**
** Every block carries a header naming its heap, so a block handed to the
** wrong heap is refused instead of corrupting the other heap's list. A
** heap keeps its blocks on a list so that HeapDestroy releases them all.
** Heaps serialise themselves unless created with HEAP_NO_SERIALIZE.
*/
#pragma once

#include "platform/wintypes.h"

enum : DWORD {
    HEAP_NO_SERIALIZE = 0x00000001,
    HEAP_GENERATE_EXCEPTIONS = 0x00000004,
    HEAP_ZERO_MEMORY = 0x00000008,
    HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010,
    /* Our own option: keep no block list, for a heap that is never destroyed.
    ** Its blocks then stay visible to a leak checker as what they are. */
    HEAP_PLAT_NO_BLOCK_LIST = 0x40000000,
};

/* maximumSize 0: growable without limit. Returns null on failure. */
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
BOOL HeapDestroy(HANDLE heap);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);
/* Requested size of a block, (SIZE_T)-1 for a block not of this heap. */
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID block);
/* The process heap, created on first use and never destroyed. */
HANDLE GetProcessHeap();
/* Whether a block of bytes could be had from the system now, as a large
** heap block is: the range is mapped private and writable (so the kernel's
** commit limit and RLIMIT_AS decide), never touched, and unmapped at once.
** Probing through malloc instead would make the sanitizers' allocators stop
** the process on a refused size, or fill shadow memory for a huge one.
** 1 it could, 0 it could not, -1 it could not be given back. */
int platHeapProbe(SIZE_T bytes);
