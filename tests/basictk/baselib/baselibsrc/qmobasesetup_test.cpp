/*
** The base set-up's reference counting and statuses, the set-up reference
** record, and the sandbox's counted set-up. Each case runs in a fresh
** process whose load rows are first undone, so it starts with no set-up.
*/
#include "basictk/baselib/baselibsrc/qmobasesetup.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "basictk/baselib/baselibsrc/qmolfqueue.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/sandbox/qmosandbox.h"

namespace {

/* Gives back the references the load rows took: the base row's and the
** first thread-library mutex's (the library guard's), then the sandbox
** row's. */
void undoLoad()
{
    while (qmoBaseSetupStatus() != E_NOT_INITIALIZED)
        qmoBaseCleanup();
    while (qmoSandboxSetupStatus() != E_NOT_INITIALIZED)
        qmoSandboxCleanup();
}

/* Runs body in a fresh process; its failures are reported on stderr. */
void inFreshProcess(void (*body)())
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            undoLoad();
            body();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace

TEST(BaseSetup, CountsAndStatuses)
{
    inFreshProcess([] {
        EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);
        EXPECT_EQ(qmoBaseSetup(), E_OK);
        EXPECT_EQ(qmoBaseSetup(), E_OK);
        EXPECT_EQ(qmoBaseCleanup(), 1); /* two set-ups, one clean-up */
        EXPECT_EQ(qmoBaseSetupStatus(), E_OK);
        EXPECT_EQ(qmoSandboxSetupStatus(), E_OK);
        EXPECT_EQ(qmoSbGetMode(), 0u);
        qmoNodePool *pool = qmoGetNodePool(0);
        EXPECT_NE(pool, nullptr);
        EXPECT_GE(qmoGetMaxJobConcurrency(), 1u);

        qmoBaseCleanup(); /* the last: the sandbox and the core go too */
        EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);
        EXPECT_EQ(qmoSandboxSetupStatus(), E_NOT_INITIALIZED);
        EXPECT_EQ(qmoGetWorkerCtx(0), nullptr);

        EXPECT_EQ(qmoBaseSetup(), E_OK); /* runs the body again */
        EXPECT_EQ(qmoGetNodePool(0), pool);
        qmoThrCtx *ctx = qmoThrCtx::GetCurrent();
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(qmoGetWorkerCtx(0), ctx);
        EXPECT_EQ(ctx->cacheCount, QMO_THR_CACHES);
        qmoBaseCleanup(); /* answers the run-time core's references left */
        EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);
    });
}

TEST(BaseSetup, CleanupWithoutSetup)
{
    inFreshProcess([] {
        EXPECT_EQ(qmoBaseCleanup(), -1);
        EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);
        EXPECT_EQ(qmoBaseSetup(), E_NOT_INITIALIZED); /* count back to 0: no body */
        EXPECT_EQ(qmoGetWorkerCtx(0), nullptr);
        EXPECT_EQ(qmoBaseSetup(), E_OK); /* count 1: the body runs */
        EXPECT_NE(qmoGetWorkerCtx(0), nullptr);
        qmoSandboxCleanup(); /* the base body's reference */
        EXPECT_EQ(qmoSandboxSetupStatus(), E_NOT_INITIALIZED);
        EXPECT_EQ(qmoSandboxCleanup(), -1); /* more clean-ups than set-ups */
        EXPECT_EQ(qmoSandboxSetup(), E_NOT_INITIALIZED);
    });
}

TEST(BaseSetup, SetupReferenceRecord)
{
    inFreshProcess([] {
        qmoSetupRef unused = QMO_SETUP_REF_INIT;
        qmoSetupRefRelease(&unused); /* never used: calls nothing */
        EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);

        qmoSetupRef ref = QMO_SETUP_REF_INIT;
        EXPECT_EQ(qmoSetupRefAcquire(&ref), E_OK);
        EXPECT_EQ(qmoSetupRefAcquire(&ref), E_OK); /* taken once */
        EXPECT_EQ(qmoBaseSetup(), E_OK);
        EXPECT_EQ(qmoBaseCleanup(), 1);
        qmoSetupRefRelease(&ref);
        EXPECT_EQ(ref.status, E_NOT_INITIALIZED);
        qmoSetupRefRelease(&ref); /* given back once */
        EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);
        EXPECT_EQ(qmoBaseSetup(), E_OK);
        qmoBaseCleanup();
        EXPECT_EQ(qmoBaseSetupStatus(), E_NOT_INITIALIZED);
    });
}

TEST(BaseSetup, FirstThreadMutexTakesOneReference)
{
    inFreshProcess([] {
        EXPECT_EQ(qmoBaseSetupAtLoad(), E_OK);
        thrMutex *a = new thrMutex(0); /* the record's reference was taken at load */
        EXPECT_EQ(qmoBaseSetup(), E_OK);
        EXPECT_EQ(qmoBaseCleanup(), 1);
        delete a;
    });
}
