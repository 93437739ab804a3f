/*
** Small-block allocator for the many short blocks the object model makes
** and frees in bulk (objects, text buffers): sizes up to QMO_SMALLBLK_MAX
** in 16-byte classes, every block 16-aligned and headerless, so the caller
** gives the size back when it frees. Larger sizes go to malloc and free.
**
** Each thread keeps free lists per class and takes and gives blocks without
** a lock; a block may be freed on any thread and joins that thread's lists.
** Past a bound, and when its thread ends, a thread's blocks go to a locked
** central list per class, where other threads find them. Blocks are carved
** from large chunks of the runtime heap that are never given back: the pool
** keeps what it holds for the life of the process, every chunk reachable
** from a static so that the leak checker reports nothing.
*/
#pragma once

#include <cstddef>

/* The largest size served from the pool. */
constexpr size_t QMO_SMALLBLK_MAX = 512;

/* Callers route their blocks through the pool only in builds without
** AddressSanitizer or ThreadSanitizer: there each block comes from the
** runtime so that the sanitizers check the callers' use of it. The pool
** itself is built and tested in every build. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QMO_SMALLBLK_FOR_CALLERS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QMO_SMALLBLK_FOR_CALLERS 0
#endif
#endif
#ifndef QMO_SMALLBLK_FOR_CALLERS
#define QMO_SMALLBLK_FOR_CALLERS 1
#endif

/* A block of at least size bytes (a size of 0 counts as 1), aligned to 16;
** null when memory runs out. */
void *qmoSmallAlloc(size_t size);
/* Gives back a block of qmoSmallAlloc; size is the one it was asked with
** (or any of the same class). Null does nothing. */
void qmoSmallFree(void *block, size_t size);
/* The same for a block whose size the caller cannot know; it looks the
** block's chunk up under a lock, so it is for rare paths only. */
void qmoSmallFreeUnsized(void *block);
