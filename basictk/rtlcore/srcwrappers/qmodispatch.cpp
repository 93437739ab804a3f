/*
** The dispatch table: first-use entries, the fill, the install operations
** and their undo operations.
**
** Slot states:  first-use entry --fill--> default --install base--> base
**                                          \--install interceptors--> intercepted
** In a pair the bypass slot carries the base; the normal slot carries the
** base too unless an interceptor sits there. So an install of bases writes
** the normal slot only while it still equals the bypass slot, and an install
** of interceptors writes normal slots only.
*/
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmodtoa.h"

namespace {
namespace fillkind {
// The fill column of a pair is pasted after fillkind:: by the macros below, so these names must
// match the words used in the slot list. The kind decides which fill and which undo operation
// touches the pair.
enum { NARROW, WIDE };
// The same for the kind column of the single slots. Each of the three kinds has its own fill
// function, so one group can be reset without disturbing the other two.
enum { SFILL, STDSTREAM, CONVERTER };
} // namespace fillkind

/* First-use entries: set the core up, then continue at whatever the slot
** holds by then. */
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    ret qmoFU_##name params                                                                                            \
    {                                                                                                                  \
        qmoRtlCoreAutoSetup();                                                                                         \
        return qmoDispatch.name args;                                                                                  \
    }                                                                                                                  \
    ret qmoFU_##name##_nsb params                                                                                      \
    {                                                                                                                  \
        qmoRtlCoreAutoSetup();                                                                                         \
        return qmoDispatch.name##_nsb args;                                                                            \
    }
// Expands to nothing because the preset pairs hold their defaults from load and so need no
// first-use entries.
#define QMO_PAIR_PRESET(name, fill, pos, reader, dflt, ret, params, args)
// The call goes through the slot again and not straight to dflt, so whatever was installed during
// the setup is honoured. The setup must have replaced the slot by then; if it still held this
// entry, the entry would call itself again.
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args)                                                   \
    ret qmoFU_##name params                                                                                            \
    {                                                                                                                  \
        qmoRtlCoreAutoSetup();                                                                                         \
        return qmoDispatch.name args;                                                                                  \
    }
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"

} // namespace

/* At load every slot holds its first-use entry, except the preset pairs,
** which hold their defaults. Constant-initialised, so it is ready before any
** static initialiser runs. */
qmoDispatchTable qmoDispatch = {
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args) qmoFU_##name, qmoFU_##name##_nsb,
#define QMO_PAIR_PRESET(name, fill, pos, reader, dflt, ret, params, args) dflt, dflt,
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params) qmoFU_##name, qmoFU_##name##_nsb,
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args) qmoFU_##name,
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
};

// One row per listed slot name, a pair taking one row for its two slots, with the last member
// telling pairs from singles. The closing row has a null name and position -1, so a walk can stop
// there without knowing the count.
const qmoDispatchOpsField qmoDispatchOpsFields[] = {
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args) {#name, pos, reader, true},
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params) {#name, pos, reader, true},
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args) {#name, pos, reader, false},
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
    {nullptr, -1, OPS_NONE, false},
};
// The closing row is left out: three slot names make four rows and a count of 3.
const int qmoDispatchOpsFieldCount = (int)(sizeof(qmoDispatchOpsFields) / sizeof(qmoDispatchOpsFields[0])) - 1;

// Each row of the list becomes +1, so the initialiser reads 0 +1 +1 and so on, and the count
// follows the list by itself. It counts pairs, not slots; a pair fills two slots of the table.
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args) +1
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params) +1
const int qmoDispatchPairCount = 0
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
    ;
// Singles are counted apart from pairs, one slot to each.
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args) +1
const int qmoDispatchSingleCount = 0
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
    ;

/* Both slots of every pair of one fill kind. */
static void pairFill(int which)
{
// Both slots are overwritten whatever they hold, an interceptor included. Afterwards they are
// equal, which is the state in which qmoDispatchInstallBase moves the two together.
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    if (fillkind::fill == which)                                                                                       \
        qmoDispatch.name = qmoDispatch.name##_nsb = dflt;
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)                                                    \
    if (fillkind::fill == which)                                                                                       \
        qmoDispatch.name = qmoDispatch.name##_nsb = dflt;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}

/* Wide forms, sockets, host names, descriptor sets, close, findclose, time,
** the W and plain Win32 calls. */
void qmoDispatchWideFill() { pairFill(fillkind::WIDE); }

/* Every single slot but the standard streams and the converters. */
void qmoDispatchSingleFill()
{
// A CONVERTER row compares 2 with 0 and a STDSTREAM row 1 with 0, so both are passed over. This
// matters to qmoDispatchRestoreLegacy, which calls this function too and so leaves those slots as
// they are.
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args)                                                   \
    if (fillkind::kind == fillkind::SFILL)                                                                             \
        qmoDispatch.name = dflt;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}

// Called from qmoDispatchFill alone, so the standard stream slots are set with the first fill and
// no undo operation resets them.
static void stdStreamFill()
{
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args)                                                   \
    if (fillkind::kind == fillkind::STDSTREAM)                                                                         \
        qmoDispatch.name = dflt;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}

// Not part of qmoDispatchFill, so the converter slots keep their first-use entries after the fill
// until this or a base install replaces them. It writes without looking at the old value: a
// converter installed earlier is lost.
void qmoInstallCrtConverters()
{
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args)                                                   \
    if (fillkind::kind == fillkind::CONVERTER)                                                                         \
        qmoDispatch.name = dflt;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}

// A single static object, all zero until qmoDispatchFill has run.
static qmoRtlCoreInfo coreInfo;

// Must come before any install. It overwrites both slots of the NARROW and WIDE pairs and every
// single but the converters, so an earlier install there would be lost.
void qmoDispatchFill()
{
    qmoDispatchWideFill();
    qmoDispatchSingleFill();
    pairFill(fillkind::NARROW);
    qmoStreamTableFill();
    stdStreamFill();
    qmoDtoaBuildPow5Table();
    qmoStreamsRecordStd();

    // Filled in last, once the tables and slots are set up, so that the pointers given out refer
    // to finished state. The four function members are the two installs, each with its undo
    // operation.
    coreInfo.version = 1;
    coreInfo.reserved = 0;
    coreInfo.stdinStream = stdin;
    coreInfo.stdoutStream = stdout;
    coreInfo.stderrStream = stderr;
    coreInfo.streamTable = qmoStreamOpsFor(0);
    coreInfo.defaultStreamOps = qmoStreamDefaultOps();
    coreInfo.installBase = qmoDispatchInstallBase;
    coreInfo.restoreLegacy = qmoDispatchRestoreLegacy;
    coreInfo.installInterceptors = qmoDispatchInstallInterceptors;
    coreInfo.removeInterceptors = qmoDispatchRemoveInterceptors;
}

// Hands out the address of the shared object without checking that it is filled; the caller needs
// the setup done first.
const qmoRtlCoreInfo *qmoDispatchCoreInfo() { return &coreInfo; }

// Only the function pointers are copied, so ops itself is not kept; it must not be null. A null
// member leaves its slot alone, which lets a caller install a partial set. The two first-use
// entries of a pair are different functions, so before the fill the slots compare unequal and a
// base would reach the bypass slot only.
void qmoDispatchInstallBase(const qmoDispatchOps *ops)
{
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    if (((reader)&OPS_BASE) && ops->name) {                                                                            \
        bool same = qmoDispatch.name == qmoDispatch.name##_nsb;                                                        \
        qmoDispatch.name##_nsb = ops->name;                                                                            \
        if (same)                                                                                                      \
            qmoDispatch.name = ops->name;                                                                              \
    }
// Custom pairs differ in the list only by having no args column; the install rule is the same.
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)                                                    \
    if (((reader)&OPS_BASE) && ops->name) {                                                                            \
        bool same = qmoDispatch.name == qmoDispatch.name##_nsb;                                                        \
        qmoDispatch.name##_nsb = ops->name;                                                                            \
        if (same)                                                                                                      \
            qmoDispatch.name = ops->name;                                                                              \
    }
// A single has no bypass slot to tell a base from anything else, so the new function simply
// replaces the old one, and the old one is not remembered.
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args)                                                   \
    if (((reader)&OPS_BASE) && ops->name)                                                                              \
        qmoDispatch.name = ops->name;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}

// The bypass slot is left on the base, so the base stays reachable under the _nsb name while the
// normal slot is intercepted. Interceptors do not stack: a second install replaces the first in
// the normal slot. Null members are skipped, as with bases.
void qmoDispatchInstallInterceptors(const qmoDispatchOps *ops)
{
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    if (((reader)&OPS_ICPT) && ops->name)                                                                              \
        qmoDispatch.name = ops->name;
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)                                                    \
    if (((reader)&OPS_ICPT) && ops->name)                                                                              \
        qmoDispatch.name = ops->name;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}

// Undoes a base install while keeping interceptors in place. It covers the SFILL singles and the
// NARROW pairs; WIDE pairs, standard streams and converters keep what they hold.
void qmoDispatchRestoreLegacy()
{
    qmoDispatchSingleFill();
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    if (fillkind::fill == fillkind::NARROW) {                                                                          \
        if (qmoDispatch.name == qmoDispatch.name##_nsb)                                                                \
            qmoDispatch.name = dflt;                                                                                   \
        qmoDispatch.name##_nsb = dflt;                                                                                 \
    }
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)                                                    \
    if (fillkind::fill == fillkind::NARROW) {                                                                          \
        if (qmoDispatch.name == qmoDispatch.name##_nsb)                                                                \
            qmoDispatch.name = dflt;                                                                                   \
        qmoDispatch.name##_nsb = dflt;                                                                                 \
    }
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}

// Undoes an interceptor install, by a different route for each fill kind. Either way the two slots
// of a pair end up equal, so a later base install reaches both.
void qmoDispatchRemoveInterceptors()
{
    // WIDE pairs go back to their defaults in both slots, so a base installed there goes together
    // with the interceptor.
    qmoDispatchWideFill();
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    if (fillkind::fill == fillkind::NARROW)                                                                            \
        qmoDispatch.name = qmoDispatch.name##_nsb;
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)                                                    \
    if (fillkind::fill == fillkind::NARROW)                                                                            \
        qmoDispatch.name = qmoDispatch.name##_nsb;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
}
