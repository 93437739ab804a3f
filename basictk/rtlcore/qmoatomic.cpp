/*
** Atomics and barriers. See qmoatomic.h.
**
** Arithmetic is done on the unsigned view of each word so that wrap-around
** is defined; the bit pattern, and so the signed result, is the same.
*/
#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmocbarrier.h"

// Both orders of a compare-and-swap, success and failure, use this, so even an exchange that
// stores nothing takes part in the single total order of these operations.
#define SEQ __ATOMIC_SEQ_CST

/* ThreadSanitizer models no standalone fence; the barriers below stay for
** the processor's sake, and the atomics above are what it checks. */
#if defined(__SANITIZE_THREAD__)
#pragma GCC diagnostic ignored "-Wtsan"
#endif

// The language lets a signed object be accessed through its unsigned counterpart, so the cast
// breaks no aliasing rule; volatile is carried over.
static inline volatile uint32_t *u32(volatile int32_t *w) { return reinterpret_cast<volatile uint32_t *>(w); }

static inline volatile uint64_t *u64(volatile int64_t *w) { return reinterpret_cast<volatile uint64_t *>(w); }

int32_t qmoAoInc32(volatile int32_t *w)
try {
    return (int32_t)__atomic_add_fetch(u32(w), 1u, SEQ);
}
// The handler would return -1, which is also an ordinary result here. The body is a lone builtin
// that throws nothing, so a -1 that callers see is the word's real value.
QMO_C_CATCH(qmoCrtConv)

int32_t qmoAoDec32(volatile int32_t *w)
try {
    // Taking 1 from 0 gives 0xFFFFFFFF in the unsigned view, returned as -1.
    return (int32_t)__atomic_sub_fetch(u32(w), 1u, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int32_t qmoAoAdd32(volatile int32_t *w, int32_t v)
try {
    // A negative v works through wrap-around: adding -3 to 5 adds 0xFFFFFFFD and leaves 2.
    return (int32_t)__atomic_add_fetch(u32(w), (uint32_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int32_t qmoAoAnd32(volatile int32_t *w, int32_t v)
try {
    return (int32_t)__atomic_and_fetch(u32(w), (uint32_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int32_t qmoAoOr32(volatile int32_t *w, int32_t v)
try {
    return (int32_t)__atomic_or_fetch(u32(w), (uint32_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int32_t qmoAoXor32(volatile int32_t *w, int32_t v)
try {
    return (int32_t)__atomic_xor_fetch(u32(w), (uint32_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int32_t qmoAoCas32(volatile int32_t *w, int32_t expected, int32_t desired)
try {
    // The builtin writes only to the by-value parameter, never to the caller's variable. The false
    // asks for the strong form, which does not fail spuriously, so a result equal to expected
    // proves the store. With 5 in the word, expected 5 and desired 9, it stores 9 and returns 5;
    // with 7 in the word it stores nothing and returns 7.
    __atomic_compare_exchange_n(w, &expected, desired, false, SEQ, SEQ);
    return expected; /* on failure the builtin wrote the value it found */
}
QMO_C_CATCH(qmoCrtConv)

int32_t qmoAoSwap32(volatile int32_t *w, int32_t v)
try {
    // No arithmetic happens here, so the signed word is exchanged directly.
    return __atomic_exchange_n(w, v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoCas64(volatile int64_t *w, int64_t expected, int64_t desired)
try {
    __atomic_compare_exchange_n(w, &expected, desired, false, SEQ, SEQ);
    return expected;
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoInc64(volatile int64_t *w)
try {
    return (int64_t)__atomic_add_fetch(u64(w), 1u, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoDec64(volatile int64_t *w)
try {
    return (int64_t)__atomic_sub_fetch(u64(w), 1u, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoAdd64(volatile int64_t *w, int64_t v)
try {
    return (int64_t)__atomic_add_fetch(u64(w), (uint64_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoAnd64(volatile int64_t *w, int64_t v)
try {
    return (int64_t)__atomic_and_fetch(u64(w), (uint64_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoOr64(volatile int64_t *w, int64_t v)
try {
    return (int64_t)__atomic_or_fetch(u64(w), (uint64_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoXor64(volatile int64_t *w, int64_t v)
try {
    return (int64_t)__atomic_xor_fetch(u64(w), (uint64_t)v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

int64_t qmoAoSwap64(volatile int64_t *w, int64_t v)
try {
    return __atomic_exchange_n(w, v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

void *qmoAoCasPtr(void *volatile *w, void *expected, void *desired)
try {
    // Only the address is compared. A word that went from one pointer to another and back still
    // matches, so success does not prove that it stayed untouched in between.
    __atomic_compare_exchange_n(w, &expected, desired, false, SEQ, SEQ);
    return expected;
}
QMO_C_CATCH(qmoCrtConv)

void *qmoAoSwapPtr(void *volatile *w, void *v)
try {
    return __atomic_exchange_n(w, v, SEQ);
}
QMO_C_CATCH(qmoCrtConv)

static inline void fullFence() { __atomic_thread_fence(SEQ); }

/* The processor's own load and store fences where it has them. */
static inline void loadFence()
{
#if defined(__x86_64__) || defined(__i386__)
    __atomic_signal_fence(SEQ); /* keep the compiler from moving accesses too */
    __builtin_ia32_lfence();
#else
    // An acquire fence keeps earlier loads ahead of later loads and stores.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
#endif
}

static inline void storeFence()
{
#if defined(__x86_64__) || defined(__i386__)
    __atomic_signal_fence(SEQ);
    // This orders stores among themselves only. A store that must be visible before a later load
    // needs fullFence.
    __builtin_ia32_sfence();
#else
    // A release fence keeps earlier loads and stores ahead of later stores.
    __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
}

void qmoMbAcquire(void)
try {
    fullFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbRelease(void)
try {
    fullFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbStoreLoad(void)
try {
    // Neither loadFence nor storeFence can stand in here: letting a load pass an earlier store is
    // the reordering x86 does on ordinary memory, and it takes a full fence to stop it.
    fullFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbLoadStore(void)
try {
    fullFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbFence(void)
try {
    fullFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbHoistLoad(void)
try {
    loadFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbSinkLoad(void)
try {
    loadFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbLoadLoad(void)
try {
    loadFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbHoistStore(void)
try {
    storeFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbSinkStore(void)
try {
    storeFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
void qmoMbStoreStore(void)
try {
    storeFence();
}
QMO_C_CATCH_VOID(qmoCrtConv)
