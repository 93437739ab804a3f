/*
 * Checks the life cycle of the run-time core through its reference-counted set-up and clean-up,
 * then the system facts it records. The first copy to set up creates the root context; later
 * copies join it, share its TLS index and sections and raise its user count, and the root goes
 * when the last copy leaves. This state is process-wide, so tests give back the references they
 * take, and a test that expects the core to be down depends on that. Environment variables are set
 * before the set-up that reads them and removed afterwards.
 */
#include "basictk/rtlcore/qmortlcore.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmonotify.h"
#include "basictk/rtlcore/qmosysinfo.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "tests/support/vyrtestcmd.h"

namespace {

qmoRtlCopy &self() { return *qmoRtlThisCopy(); }

TEST(RtlCoreSetup, CountsReferencesAndReportsItsStatus)
{
    EXPECT_EQ(self().status, E_NOT_INITIALIZED);
    EXPECT_EQ(qmoLibCtx::GetCurrent(), nullptr);

    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(qmoRtlCoreSetup(), E_OK);
    // Two set-ups took two references, so the first clean-up reports the one that remains and must
    // leave the context alone.
    EXPECT_EQ(qmoRtlCoreCleanup(), 1);
    EXPECT_EQ(self().status, E_OK) << "one reference left: still up";
    EXPECT_EQ(qmoLibCtx::GetCurrent(), ctx);

    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    EXPECT_EQ(self().status, E_NOT_INITIALIZED);
    EXPECT_EQ(qmoLibCtx::GetCurrent(), nullptr);
    EXPECT_EQ(baseGetSharedPointer("LIBCTX"), nullptr);

    EXPECT_EQ(qmoRtlCoreCleanup(), 0) << "a clean-up too many";
    EXPECT_EQ(qmoRtlCoreSetup(), E_OK) << "and the next set-up runs the whole set-up again";
    EXPECT_NE(qmoLibCtx::GetCurrent(), nullptr);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

TEST(RtlCoreSetup, BuildsTheRootContext)
{
    DWORD me = GetCurrentThreadId();
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    EXPECT_EQ(ctx->version, 1);
    EXPECT_EQ(ctx->self, ctx);
    EXPECT_EQ(ctx->root, ctx);
    EXPECT_EQ(ctx->flags & (QMO_LIBCTX_ROOT | QMO_LIBCTX_SETUP), QMO_LIBCTX_ROOT | QMO_LIBCTX_SETUP);
    EXPECT_EQ(ctx->libIndex, 0);
    EXPECT_EQ(ctx->userCount, 1);
    EXPECT_EQ(ctx->mainThreadId, me);
    EXPECT_NE(ctx->tlsIndex, TLS_OUT_OF_INDEXES);
    // The context points into the mutex objects of the copy that made it. The library and sandbox
    // pointers name one section and the second library pointer another, so holding the one does
    // not hold the other.
    EXPECT_EQ(ctx->libSection, (CRITICAL_SECTION *)*self().libMutex);
    EXPECT_EQ(ctx->sandboxSection, ctx->libSection);
    EXPECT_EQ(ctx->libSection2, (CRITICAL_SECTION *)*self().libMutex2);
    EXPECT_NE(ctx->libSection, ctx->libSection2);
    EXPECT_EQ(baseGetSharedPointer("LIBCTX"), ctx);
    EXPECT_EQ(baseGetSharedPointer("PVTHEAP"), qmoPvtHeap());
    qmoThrEnv *env = qmoThrEnv::GetEnv();
    ASSERT_NE(env, nullptr) << "the set-up thread gets an environment";
    EXPECT_EQ(env->libCtx, ctx);
    EXPECT_EQ(env->thrInfo, nullptr);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

TEST(RtlCoreSetup, NeverTakesAContextFromTheEnvironment)
{
    char name[64];
    snprintf(name, sizeof name, "QMO_LIBCTX:%d", (int)getpid());
    // The name carries this process's id and the value looks like an address. A set-up that
    // believed it would take that number for the root, so the root must still be the context made
    // here.
    setenv(name, "7f0000001000", 1);
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    EXPECT_EQ(ctx->root, ctx);
    EXPECT_STREQ(getenv(name), "7f0000001000") << "nor writes one there";
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    unsetenv(name);
}

TEST(RtlCoreSetup, NoInteractReadAtSetUpAndInheritedByJoiningCopies)
{
    // Three cases: unset, set but empty, and set to a word. Presence alone decides, so the empty
    // value must give the flag just as "yes" does.
    for (const char *value : {(const char *)nullptr, "", "yes"}) {
        if (value)
            setenv("NOINTERACT", value, 1);
        else
            unsetenv("NOINTERACT");
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        qmoRtlCopy other;
        ASSERT_EQ(qmoRtlCopySetup(&other), E_OK);
        uint32_t want = value ? (uint32_t)QMO_LIBCTX_NONINTERACTIVE : 0u;
        EXPECT_EQ(qmoLibCtx::GetCurrent()->flags & QMO_LIBCTX_NONINTERACTIVE, want) << (value ? value : "(unset)");
        EXPECT_EQ(other.ctx->flags & QMO_LIBCTX_NONINTERACTIVE, want);
        EXPECT_EQ(other.ctx->flags & (QMO_LIBCTX_ROOT | QMO_LIBCTX_SETUP), QMO_LIBCTX_SETUP);
        EXPECT_EQ(qmoRtlCopyCleanup(&other), 0);
        EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    }
    unsetenv("NOINTERACT");
}

TEST(RtlCoreSetup, UnicodeDisabledFlagFollowsTheEnvironmentAtEachSetUp)
{
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    EXPECT_FALSE(qmoRtlCoreUnicodeDisabled());
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    setenv("QMO_UNICODE_DISABLED", "", 1);
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    EXPECT_TRUE(qmoRtlCoreUnicodeDisabled());
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    unsetenv("QMO_UNICODE_DISABLED");
}

TEST(RtlCoreSetup, PostsRtlcoreWithItsContextAndTheCoreRecord)
{
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    struct Seen {
        int calls = 0;
        void *data = nullptr, *extra = nullptr;
    } seen;
    QmoErrorT st = -1;
    // The core posted its notification during the set-up, before this callback was registered.
    // Registering late still delivers it, and does so before the call returns, which is why
    // seen.calls is 1 with nothing posted in between.
    int h = qmoDlmAddSetupNtfCb(
        "rtlcore",
        [](const char *, void *data, void *extra, void *user) {
            Seen *s = (Seen *)user;
            s->calls++;
            s->data = data;
            s->extra = extra;
        },
        &seen, nullptr, &st);
    EXPECT_NE(h, -1);
    EXPECT_EQ(st, E_OK);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.data, qmoLibCtx::GetCurrent());
    EXPECT_EQ(seen.extra, qmoDispatchCoreInfo());
    EXPECT_EQ(qmoDispatchCoreInfo()->version, 1u);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

/* Copies other than the library's own join the root the first one made. */
TEST(RtlCoreCopies, JoinTheRootAndLeaveItInPlace)
{
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    qmoLibCtx *root = qmoLibCtx::GetCurrent();
    qmoRtlCopy b, c;
    ASSERT_EQ(qmoRtlCopySetup(&b), E_OK);
    ASSERT_EQ(qmoRtlCopySetup(&c), E_OK);

    EXPECT_EQ(b.ctx->root, root);
    EXPECT_EQ(b.ctx->libIndex, 1);
    EXPECT_EQ(c.ctx->libIndex, 2);
    EXPECT_EQ(root->userCount, 3);
    EXPECT_EQ(b.ctx->tlsIndex, root->tlsIndex);
    EXPECT_EQ(b.ctx->libSection, root->libSection);
    EXPECT_EQ(b.ctx->libSection2, root->libSection2);
    EXPECT_EQ(b.ctx->mainThreadId, root->mainThreadId);
    // b borrows the root's mutex and TLS key. If it owned them, its clean-up would delete them
    // under the copies still running.
    EXPECT_FALSE(b.libMutex->DoesOwnHandle());
    EXPECT_FALSE(b.tlsKey->DoesOwnKey());

    EXPECT_EQ(qmoRtlCopyCleanup(&b), 0);
    EXPECT_EQ(b.ctx, nullptr);
    EXPECT_EQ(root->userCount, 2);
    /* The root's TLS index and sections are still in use. */
    EXPECT_EQ(qmoThrEnv::GetEnv()->libCtx, root);
    // Writing back the value just read leaves the slot as it was while showing that the index
    // still takes a value.
    EXPECT_TRUE(TlsSetValue(root->tlsIndex, TlsGetValue(root->tlsIndex)));
    EXPECT_TRUE(TryEnterCriticalSection(root->libSection));
    LeaveCriticalSection(root->libSection);

    EXPECT_EQ(qmoRtlCopyCleanup(&c), 0);
    EXPECT_EQ(root->userCount, 1);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

TEST(RtlCoreCopies, RootOutlivesTheCopyThatMadeIt)
{
    qmoRtlCopy b;
    ASSERT_EQ(qmoRtlCopySetup(&b), E_OK) << "b sets up first: b's context is the root";
    qmoLibCtx *root = b.ctx;
    ASSERT_EQ(root->root, root);
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    EXPECT_EQ(qmoLibCtx::GetCurrent()->root, root);
    EXPECT_EQ(qmoLibCtx::GetCurrent()->libIndex, 1);

    // b made the root, but the root's life hangs on the user count, which drops from 2 to 1 here;
    // the library's own copy goes on using it.
    EXPECT_EQ(qmoRtlCopyCleanup(&b), 0) << "the root's copy leaves first";
    EXPECT_EQ(baseGetSharedPointer("LIBCTX"), root);
    EXPECT_EQ(qmoLibCtx::GetCurrent()->root, root);
    EXPECT_EQ(root->userCount, 1);

    /* Notifications still work: they live in the root. */
    int calls = 0;
    int h = qmoDlmAddNtfCb(
        77, nullptr, [](int, int, const char *, void *, void *, void *user, int) { ++*(int *)user; }, &calls, nullptr,
        0, nullptr);
    int p = qmoDlmPostNtf(77, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(qmoDlmRevokeNtf(p), E_OK);
    EXPECT_EQ(qmoDlmRmNtfCb(h), E_OK);

    ASSERT_EQ(qmoRtlCopySetup(&b), E_OK) << "a copy that comes back joins";
    EXPECT_EQ(b.ctx->root, root);
    // An index does not follow the user count: b's return makes two users and gives it 2, where
    // the first join to a root, also making two users, gave 1.
    EXPECT_EQ(b.ctx->libIndex, 2);
    EXPECT_EQ(qmoRtlCopyCleanup(&b), 0);
    /* The last copy destroys the root; the sanitizer checks that nothing of it stays. */
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    EXPECT_EQ(baseGetSharedPointer("LIBCTX"), nullptr);
}

TEST(RtlCoreSetup, CallersDuringTheFirstSetUpGetInProgress)
{
    /* b's root mutex, held here, stops our set-up at its post, while its
    ** status is E_IN_PROGRESS. */
    qmoRtlCopy b;
    ASSERT_EQ(qmoRtlCopySetup(&b), E_OK);
    // Taken before the thread starts; otherwise its set-up could run to the end before this thread
    // saw the in-progress status.
    b.libMutex->Lock();
    std::atomic<QmoErrorT> first{-1};
    std::thread t([&] {
        first = qmoRtlCoreSetup();
        qmoThrEnv::GetEnv()->Free(); /* the environment the set-up gave this thread */
        // Done after the free, so that the thread does not end with a pointer to freed memory in
        // its slot.
        TlsSetValue(b.ctx->tlsIndex, nullptr);
    });
    while (qmoAoAdd32(&self().status, 0) != E_IN_PROGRESS) /* the core swaps it atomically */
        std::this_thread::yield();
    EXPECT_EQ(qmoRtlCoreSetup(), E_IN_PROGRESS);
    b.libMutex->Unlock();
    t.join();
    EXPECT_EQ(first, E_OK);
    EXPECT_EQ(qmoRtlCoreSetup(), E_OK);
    // Three references are open, since the call answered with E_IN_PROGRESS took one as well: the
    // thread's, that one and the last make 3, and the clean-ups count 2, 1, 0.
    EXPECT_EQ(qmoRtlCoreCleanup(), 2);
    EXPECT_EQ(qmoRtlCoreCleanup(), 1);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    EXPECT_EQ(qmoRtlCopyCleanup(&b), 0);
}

TEST(RtlCoreSetup, NoTlsIndexLeftGivesInitFailed)
{
    std::vector<DWORD> taken;
    for (DWORD i; (i = TlsAlloc()) != TLS_OUT_OF_INDEXES;)
        taken.push_back(i);
    EXPECT_EQ(qmoRtlCoreSetup(), E_INIT_FAILED);
    EXPECT_EQ(qmoLibCtx::GetCurrent(), nullptr);
    EXPECT_EQ(baseGetSharedPointer("LIBCTX"), nullptr);
    // A second caller gets the recorded failure without another try. Failed set-ups hold
    // references too, so two clean-ups are needed to reach 0, and only then does a set-up start
    // afresh.
    EXPECT_EQ(qmoRtlCoreSetup(), E_INIT_FAILED) << "the stored status";
    EXPECT_EQ(qmoRtlCoreCleanup(), 1);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
    for (DWORD i : taken)
        TlsFree(i);
    EXPECT_EQ(qmoRtlCoreSetup(), E_OK);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

/* ---- system information ---- */

bool loadTimeValues()
{
    int v[4] = {9, 9, 9, 9};
    qmoGetOSVersion(v);
    return v[0] == 0 && v[1] == 0 && qmoGetMemPageSize() == 4096 && qmoGetTotalNumOfProcessors() == 1 &&
           qmoGetDefaultThreadStackSize() == 0 && qmoGetSysLimit(13) == 0 && qmoRtlCoreUnicodeDisabled();
}

TEST(RtlCoreDeathTest, LoadTimeValuesBeforeTheFirstSetUp)
{
    // Earlier tests may have set the core up in this process, and a plain fork would inherit the
    // values recorded then. The child reports through its exit code, 0 when all the load-time
    // values match.
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process: nothing recorded yet */
    EXPECT_EXIT(exit(loadTimeValues() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(SysInfo, MachineFactsMatchTheSystemsOwnTools)
{
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    EXPECT_EQ(std::to_string(qmoGetMemPageSize()), testCommandOutput("getconf PAGESIZE"));
    EXPECT_EQ(std::to_string(qmoGetTotalNumOfProcessors()), testCommandOutput("getconf _NPROCESSORS_ONLN"));
    int v[4] = {9, 9, 9, 9};
    EXPECT_EQ(qmoGetOSVersion(v), v);
    EXPECT_EQ(v[0], 10); /* NT 10.0, as GetVersionEx answers */
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 0);
    EXPECT_EQ(v[3], 0);
    EXPECT_EQ(qmoGetOSVersion(nullptr), nullptr);
    EXPECT_EQ(qmoGetMinThreadStackSize(), 65536);
    EXPECT_EQ(qmoGetDefaultThreadStackSize(), 1048576);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

TEST(SysInfo, LimitTableAndProcessorStatus)
{
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    // Entries 0 to 2 are themselves -1, the same answer an index past the table gives, so -1 alone
    // does not tell a bad index. The last entry, 13, is 8 after a set-up but 0 before the first
    // one.
    const int limits[14] = {-1, -1, -1, 0, 64, 259, 32767, 259, 15, 63, 255, 15, 32767, 8};
    for (unsigned i = 0; i < 14; i++)
        EXPECT_EQ(qmoGetSysLimit(i), limits[i]) << i;
    EXPECT_EQ(qmoGetSysLimit(14), -1);
    // Converted to unsigned, -1 becomes the largest value, 4294967295, and must fail the upper
    // bound rather than index before the table.
    EXPECT_EQ(qmoGetSysLimit((unsigned)-1), -1);

    int status = 0;
    EXPECT_EQ(qmoGetProcessorStatus(&status, 0), E_OK);
    EXPECT_EQ(status, 1);
    status = 0;
    // Processors are numbered from 0: with 4 of them, 3 is the last number accepted and 4 the
    // first refused.
    unsigned n = (unsigned)qmoGetTotalNumOfProcessors();
    EXPECT_EQ(qmoGetProcessorStatus(&status, n - 1), E_OK);
    EXPECT_EQ(qmoGetProcessorStatus(&status, n), E_INVALID_ARG);
    EXPECT_EQ(qmoGetProcessorStatus(nullptr, 0), E_INVALID_ARG);
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

TEST(SysInfo, LinuxConventions)
{
    // This test takes no reference on the core: these answers have to be right while it is down.
    EXPECT_EQ(qmoGetPathSep(), '/');
    EXPECT_EQ(qmoGetPathSepW(), '/');
    EXPECT_EQ(qmoGetEnvSep(), ':');
    EXPECT_EQ(qmoGetEnvSepW(), ':');
    EXPECT_STREQ(qmoGetLibExt(), "so");
    EXPECT_EQ(std::u16string(qmoGetLibExtW()), u"so");
    EXPECT_STREQ(qmoGetExeExt(), "");
    EXPECT_EQ(std::u16string(qmoGetExeExtW()), u"");
    EXPECT_STREQ(qmoGetEnvPathName(), "PATH");
    EXPECT_EQ(std::u16string(qmoGetEnvPathNameW()), u"PATH");
    EXPECT_STREQ(qmoGetEnvLibPathName(), "LD_LIBRARY_PATH");
    EXPECT_STREQ(qmoGetLibPrefix(), "lib");
    EXPECT_STREQ(qmoGetVyrMachine(), "");
    EXPECT_EQ(qmoGetEndianess(), 0);
    EXPECT_EQ(qmoGetTotalMemSize(), 0);
    EXPECT_EQ(qmoGetAvailableMemSize(), 0);
    EXPECT_EQ(qmoGetSwapSize(), 0);
    EXPECT_EQ(qmoGetUpTime(), 0);
}

} // namespace
