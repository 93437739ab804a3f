/*
 * Checks the table behind the wrapped C library calls: how it fills on first use, how replacement
 * records are layered over it, and how those records are laid out. A call such as qmo_getenv goes
 * through the global qmoDispatch, where a pair has a front slot that an interceptor may take and
 * an _nsb slot that only a base record replaces. The install tests put in records of fake
 * functions and tell from the returned string which layer answered. The layout tests only read the
 * field descriptions, so they need no fixture.
 */
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>

#include "basictk/rtlcore/qmortlcore.h"
#include "tests/basictk/rtlcore/srcwrappers/qmodispatch_testutil.h"

namespace {

TEST(DispatchFirstUseDeathTest, FirstWrappedCallSetsTheCoreUp)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process */
    // The child reports through its exit code: the checks are chained with &&, so one failure
    // skips the later ones and ends in exit(1).
    EXPECT_EXIT(
        {
            setenv("VYR_FIRST_USE", "yes", 1);
            bool ok = strcmp(qmoErrGetDisplayName(E_INVALID_ARG), "E_UNKNOWN") == 0; /* not set up */
            ok = ok && qmoDispatch.qmo_getenv != getenv;
            const char *v = qmo_getenv("VYR_FIRST_USE");
            ok = ok && v && strcmp(v, "yes") == 0;
            ok = ok && qmoDispatch.qmo_getenv == getenv && qmoDispatch.qmo_getenv_nsb == getenv;
            ok = ok && strcmp(qmoErrGetDisplayName(E_INVALID_ARG), "E_INVALID_ARG") == 0;
            ok = ok && qmoRtlCoreCleanup() == 0; /* the first-use reference, dropped */
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

char *fakeBase(const char *) { return (char *)"base"; }
char *fakeInterceptor(const char *) { return (char *)"interceptor"; }
int fakeCaseCmp(const char *, const char *) { return 42; }

class DispatchInstall : public DispatchDefaults {
protected:
    // Sets only the fields under test. An unassigned field must leave its slot alone, which the
    // NullRecord test relies on.
    static qmoDispatchOps baseOps()
    {
        qmoDispatchOps ops;
        ops.qmo_getenv = fakeBase;
        ops.qmo_strcasecmp = fakeCaseCmp;
        return ops;
    }
    static qmoDispatchOps interceptorOps()
    {
        qmoDispatchOps ops;
        ops.qmo_getenv = fakeInterceptor;
        ops.qmo_strcasecmp = fakeCaseCmp; /* a single slot: never intercepted */
        return ops;
    }
};

TEST_F(DispatchInstall, BaseAloneReplacesBothSlotsOfAPairAndTheSingleSlot)
{
    qmoDispatchOps ops = baseOps();
    qmoDispatchInstallBase(&ops);
    EXPECT_STREQ(qmo_getenv("X"), "base");
    // The record has one getenv field, yet both slots of the pair must take it.
    EXPECT_STREQ(qmo_getenv_nsb("X"), "base");
    EXPECT_EQ(qmo_strcasecmp("a", "b"), 42);
}

TEST_F(DispatchInstall, EitherOrderLeavesInterceptorInFrontOfTheBase)
{
    qmoDispatchOps base = baseOps(), icpt = interceptorOps();
    for (int order = 0; order < 2; order++) {
        // Back to defaults, so the second order does not start with the first order's records
        // already in place.
        qmoDispatchFill();
        if (order == 0) {
            qmoDispatchInstallInterceptors(&icpt);
            qmoDispatchInstallBase(&base);
        } else {
            qmoDispatchInstallBase(&base);
            qmoDispatchInstallInterceptors(&icpt);
        }
        EXPECT_STREQ(qmo_getenv("X"), "interceptor") << "order " << order;
        EXPECT_STREQ(qmo_getenv_nsb("X"), "base") << "order " << order;
    }
}

TEST_F(DispatchInstall, UndoOperationsTakeBackOnlyTheirOwnLayer)
{
    // A real value lets the C library's getenv be told apart from both fakes.
    setenv("VYR_DISPATCH", "real", 1);
    qmoDispatchOps base = baseOps(), icpt = interceptorOps();
    qmoDispatchInstallInterceptors(&icpt);
    qmoDispatchInstallBase(&base);

    qmoDispatchRestoreLegacy(); /* Unicode off: the interceptor stays */
    EXPECT_STREQ(qmo_getenv("VYR_DISPATCH"), "interceptor");
    EXPECT_STREQ(qmo_getenv_nsb("VYR_DISPATCH"), "real");
    // The cast gives strcasecmp the slot's exact pointer type for the comparison.
    EXPECT_EQ(qmoDispatch.qmo_strcasecmp, (decltype(qmoDispatch.qmo_strcasecmp))strcasecmp);

    qmoDispatchRemoveInterceptors();
    EXPECT_STREQ(qmo_getenv("VYR_DISPATCH"), "real");

    /* Interceptors removed while the base stays installed. */
    qmoDispatchInstallBase(&base);
    // Here the interceptor goes over an installed base, so removing it must uncover "base" and not
    // the C library's getenv.
    qmoDispatchInstallInterceptors(&icpt);
    qmoDispatchRemoveInterceptors();
    EXPECT_STREQ(qmo_getenv("VYR_DISPATCH"), "base");
    EXPECT_STREQ(qmo_getenv_nsb("VYR_DISPATCH"), "base");
}

TEST_F(DispatchInstall, NullRecordChangesNothingAndInterceptorsSkipSingles)
{
    // A byte copy of the whole table, so a change to any slot shows up, not just the two the fakes
    // use.
    qmoDispatchTable before = qmoDispatch;
    qmoDispatchOps none;
    qmoDispatchInstallBase(&none);
    qmoDispatchInstallInterceptors(&none);
    EXPECT_EQ(memcmp(&before, &qmoDispatch, sizeof before), 0);

    qmoDispatchOps icpt = interceptorOps();
    qmoDispatchInstallInterceptors(&icpt);
    EXPECT_EQ(qmoDispatch.qmo_strcasecmp, before.qmo_strcasecmp);
}

TEST_F(DispatchInstall, CoreInfoCarriesTheFourOperations)
{
    const qmoRtlCoreInfo *info = qmoDispatchCoreInfo();
    EXPECT_EQ(info->version, 1u);
    EXPECT_EQ(info->stdoutStream, stdout);
    EXPECT_EQ(info->defaultStreamOps, qmoStreamDefaultOps());
    // The published pointer is descriptor 0's record, so the records of -2 and -1 lie just before
    // it.
    EXPECT_EQ(info->streamTable, qmoStreamOpsFor(0));
    EXPECT_EQ(info->installBase, &qmoDispatchInstallBase);
    EXPECT_EQ(info->removeInterceptors, &qmoDispatchRemoveInterceptors);
}

TEST_F(DispatchInstall, StreamRecordsCoverDescriptorsMinusTwoTo2047)
{
    qmoStreamOps *minus2 = qmoStreamOpsFor(-2);
    EXPECT_NE(minus2, qmoStreamDefaultOps());
    EXPECT_EQ(qmoStreamOpsFor(0) - minus2, 2);
    // Together with the distance of 2 above, this pins one contiguous array: 2047 - (-2) = 2049.
    EXPECT_EQ(qmoStreamOpsFor(2047) - minus2, 2049);
    EXPECT_EQ(qmoStreamOpsFor(2048), qmoStreamDefaultOps()) << "beyond the table: the default record";
    EXPECT_EQ(qmoStreamOpsFor(-3), qmoStreamDefaultOps());
    EXPECT_EQ(memcmp(qmoStreamOpsFor(3), qmoStreamDefaultOps(), sizeof(qmoStreamOps)), 0);
}

/* Which install operation reads each position of the replacement record. */
qmoOpsReader expectedReader(int pos, bool *pair)
{
    // Bounds are inclusive and the ranges do not overlap. Position 95 falls in 93 to 143 and gives
    // OPS_BOTH with pair true, while 41 falls in a gap and gives OPS_NONE with *pair left
    // untouched.
    struct Range {
        int lo, hi;
        qmoOpsReader reader;
        bool pair;
    } ranges[] = {
        {39, 40, OPS_BASE, false},  {42, 59, OPS_BASE, false},  {61, 92, OPS_BASE, false},  {93, 143, OPS_BOTH, true},
        {144, 182, OPS_ICPT, true}, {247, 269, OPS_BOTH, true}, {271, 280, OPS_BOTH, true}, {347, 369, OPS_ICPT, true},
        {371, 388, OPS_ICPT, true}, {391, 392, OPS_ICPT, true}, {455, 481, OPS_ICPT, true}, {482, 489, OPS_BASE, false},
        {490, 493, OPS_ICPT, true},
    };
    for (const Range &r : ranges)
        if (pos >= r.lo && pos <= r.hi) {
            *pair = r.pair;
            return r.reader;
        }
    return OPS_NONE;
}

TEST(DispatchOpsLayout, TableHoldsEverySlot)
{
    EXPECT_EQ(qmoDispatchPairCount, 201);
    EXPECT_EQ(qmoDispatchSingleCount, 66);
}

TEST(DispatchOpsLayout, EveryFieldSitsAtAPositionReadByItsOperation)
{
    std::set<int> seen;
    for (int i = 0; i < qmoDispatchOpsFieldCount; i++) {
        const qmoDispatchOpsField &f = qmoDispatchOpsFields[i];
        // A negative position means no place in the record. Such fields skip the duplicate check,
        // so several may share the same negative value.
        if (f.position < 0) {
            EXPECT_EQ(f.reader, OPS_NONE) << f.name;
            continue;
        }
        EXPECT_TRUE(seen.insert(f.position).second) << f.name << " shares position " << f.position;
        // Reset for each field, because expectedReader writes it only when a range matches.
        bool pair = false;
        EXPECT_EQ(f.reader, expectedReader(f.position, &pair)) << f.name << " at " << f.position;
        EXPECT_EQ(f.pair, pair) << f.name;
    }
}

} // namespace
