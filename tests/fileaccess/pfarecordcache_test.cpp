#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "fileaccess/pfafile.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

/* More records than a thread keeps for reuse. */
constexpr int MANY = 40;

std::atomic<int> freeCalls;
int countFree(pfa_file *)
{
    freeCalls++;
    return 0;
}

std::atomic<int> kindFrees;
int countKindFree(void *)
{
    kindFrees++;
    return 0;
}

int countingKind()
{
    static int kind = -1;
    attached_data_register_once(countKindFree, nullptr, nullptr, &kind);
    return kind;
}

/* Every field of a record as a fresh allocation leaves it. */
void expectFresh(const pfa_file *f)
{
    static const int16_t noSpans[PFA_FIELDS][2] = {};
    ASSERT_TRUE(pfa_is_valid(f));
    EXPECT_EQ(f->name[0], '\0');
    EXPECT_EQ(memcmp(f->spans, noSpans, sizeof noSpans), 0);
    EXPECT_EQ(f->type, PFA_TYPE_UNDETERMINED);
    EXPECT_EQ(f->version, 0);
    EXPECT_EQ(f->flags, 0u);
    EXPECT_EQ(f->encoding, -4);
    EXPECT_EQ(f->location, PfaStdFilesystem);
    EXPECT_EQ(f->stream, nullptr);
    EXPECT_EQ(f->attached, nullptr);
}

/* Gives a record text, numbers, flags and an attachment. */
void fill(pfa_file *f, int location)
{
    ASSERT_EQ(pfa_put_field(f, PFA_FIELD_NAME, "bracket"), 0);
    ASSERT_EQ(pfa_put_field(f, PFA_FIELD_EXT, "prt"), 0);
    f->type = 2;
    f->version = 7;
    f->encoding = 1;
    f->flags |= 0x2000;
    f->location = location;
    ASSERT_NE(pfa_attached_slot(f, countingKind(), 1), nullptr);
}

class RecordReuse : public Reports {};

} // namespace

/* Released records, filled and freed in mixed order, come back fresh, and
** each release still reached the location's PfaFree. */
TEST_F(RecordReuse, ReleasedBlocksComeBackFresh)
{
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaFree, PLM_CALL_F, countFree);
    freeCalls = kindFrees = 0;
    for (int round = 0; round < 3; round++) {
        std::vector<pfa_file *> records(MANY, nullptr);
        for (pfa_file *&f : records) {
            ASSERT_EQ(pfa_alloc_vyr_file(&f), 0);
            expectFresh(f);
            fill(f, LOC_A);
        }
        for (int i = 0; i < MANY; i += 2) /* every other one first */
            ASSERT_EQ(pfa_free_vyr_file(&records[i]), 0);
        for (int i = MANY - 1; i > 0; i -= 2)
            ASSERT_EQ(pfa_free_vyr_file(&records[i]), 0);
    }
    EXPECT_EQ(freeCalls, 3 * MANY);
    EXPECT_EQ(kindFrees, 3 * MANY);
    EXPECT_EQ(take(), "");
}

namespace {

/* Each library thread's share: the records it made, or those it releases. */
struct Share {
    std::vector<pfa_file *> records;
    bool make;
    int failures = 0;
};

void work(thrThread *thread)
{
    Share &s = *(Share *)((thrCThread *)thread)->userData;
    if (!s.make) {
        for (pfa_file *&f : s.records)
            if (pfa_free_vyr_file(&f) != 0)
                s.failures++;
        return;
    }
    for (int i = 0; i < MANY; i++) {
        pfa_file *f = nullptr;
        if (pfa_alloc_vyr_file(&f) != 0 || f->flags != 0 || f->location != PfaStdFilesystem ||
            pfa_put_field(f, PFA_FIELD_NAME, "part") != 0)
            s.failures++;
        s.records.push_back(f);
        /* Some come and go on the maker itself. */
        pfa_file *brief = nullptr;
        if (pfa_alloc_vyr_file(&brief) != 0 || pfa_free_vyr_file(&brief) != 0)
            s.failures++;
    }
}

/* Runs one library thread per share and waits for them all. */
int runThreads(std::vector<Share> &shares)
{
    std::vector<thrCThread *> threads;
    for (Share &s : shares) {
        thrCThread *t = new thrCThread(false);
        t->func = work;
        t->userData = &s;
        if (!t->Start(THR_MODE_JOINABLE, 0))
            s.failures++;
        threads.push_back(t);
    }
    int failures = 0;
    for (size_t i = 0; i < threads.size(); i++) {
        threads[i]->Wait();
        delete threads[i];
        failures += shares[i].failures;
    }
    return failures;
}

/* Records made on one thread and released on another, by threads that end
** with records kept for reuse; every record stays whole and the blocks go on
** serving this thread. 0 when all went well. */
int crossThreads()
{
    constexpr int THREADS = 4, ROUNDS = 3;
    int failures = 0;
    for (int round = 0; round < ROUNDS; round++) {
        std::vector<Share> made(THREADS);
        for (Share &s : made)
            s.make = true;
        failures += runThreads(made);
        std::vector<Share> released(THREADS);
        for (int t = 0; t < THREADS; t++) { /* each releases another's records */
            released[t].records = made[(t + 1) % THREADS].records;
            released[t].make = false;
        }
        failures += runThreads(released);
    }
    std::vector<pfa_file *> after(MANY * THREADS, nullptr);
    for (pfa_file *&f : after)
        if (pfa_alloc_vyr_file(&f) != 0 || f->flags != 0 || f->name[0] || f->attached)
            failures++;
    for (pfa_file *&f : after)
        if (pfa_free_vyr_file(&f) != 0)
            failures++;
    return failures;
}

} // namespace

TEST(RecordReuseThreads, RecordsCrossLibraryThreadsThatEnd)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoBaseSetup();
            thrEnableThreading();
            pfa_file *warm = nullptr; /* the layer's set-up on this thread */
            if (pfa_alloc_vyr_file(&warm) != 0 || pfa_free_vyr_file(&warm) != 0)
                _exit(2);
            _exit(crossThreads() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
