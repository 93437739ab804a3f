/*
** Atomic operations on 32-bit words, 64-bit words and pointers, and memory
** barriers. Every operation is a full barrier. Arithmetic wraps around
** (two's complement), so qmoAoInc32 of 0x7FFFFFFF gives INT32_MIN.
**
** The toolkit changes its reference counts, set-up counts and lock-free
** lists only through these, so their results (new value or previous value,
** as each says) are part of the contract.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 32-bit: these return the new value ... */
VYR_EXPORT int32_t qmoAoInc32(volatile int32_t *word);
VYR_EXPORT int32_t qmoAoDec32(volatile int32_t *word);
VYR_EXPORT int32_t qmoAoAdd32(volatile int32_t *word, int32_t value);
VYR_EXPORT int32_t qmoAoAnd32(volatile int32_t *word, int32_t value);
VYR_EXPORT int32_t qmoAoOr32(volatile int32_t *word, int32_t value);
VYR_EXPORT int32_t qmoAoXor32(volatile int32_t *word, int32_t value);
/* ... these the previous value (the store happened when it equals expected). */
VYR_EXPORT int32_t qmoAoCas32(volatile int32_t *word, int32_t expected, int32_t desired);
VYR_EXPORT int32_t qmoAoSwap32(volatile int32_t *word, int32_t value);

/* 64-bit, with the same result conventions. */
VYR_EXPORT int64_t qmoAoCas64(volatile int64_t *word, int64_t expected, int64_t desired);
VYR_EXPORT int64_t qmoAoInc64(volatile int64_t *word);
VYR_EXPORT int64_t qmoAoDec64(volatile int64_t *word);
VYR_EXPORT int64_t qmoAoAdd64(volatile int64_t *word, int64_t value);
VYR_EXPORT int64_t qmoAoAnd64(volatile int64_t *word, int64_t value);
VYR_EXPORT int64_t qmoAoOr64(volatile int64_t *word, int64_t value);
VYR_EXPORT int64_t qmoAoXor64(volatile int64_t *word, int64_t value);
VYR_EXPORT int64_t qmoAoSwap64(volatile int64_t *word, int64_t value);

/* Pointers: both return the previous pointer. */
VYR_EXPORT void *qmoAoCasPtr(void *volatile *word, void *expected, void *desired);
VYR_EXPORT void *qmoAoSwapPtr(void *volatile *word, void *value);

/* Full fences. */
VYR_EXPORT void qmoMbAcquire(void);
VYR_EXPORT void qmoMbRelease(void);
VYR_EXPORT void qmoMbStoreLoad(void);
VYR_EXPORT void qmoMbLoadStore(void);
VYR_EXPORT void qmoMbFence(void);
/* Load fences. */
VYR_EXPORT void qmoMbHoistLoad(void);
VYR_EXPORT void qmoMbSinkLoad(void);
VYR_EXPORT void qmoMbLoadLoad(void);
/* Store fences. */
VYR_EXPORT void qmoMbHoistStore(void);
VYR_EXPORT void qmoMbSinkStore(void);
VYR_EXPORT void qmoMbStoreStore(void);

VYR_END_C
