/*
** The allocation stack tracker: the bucket hash, stack capture from a known
** call chain named through dladdr, records filed and released, the named
** trackers, and the module list with its address search.
*/
#include "basictk/rtlcore/qmostacktrack.h"

#include <cstdio>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "tests/support/vyrtestdir.h"

/* Outside any namespace and exported, so dladdr names it. */
extern "C" __attribute__((visibility("default"), noinline)) int stacktrackKnownCaller(uintptr_t *frames, int count)
{
    int rc = StackTrace_Capture(frames, count);
    __asm__ volatile("" ::: "memory"); /* keeps the call from being a tail call */
    return rc;
}

extern "C" __attribute__((visibility("default"), noinline)) int stacktrackDeep(int depth, uintptr_t *frames, int count)
{
    int rc = depth > 0 ? stacktrackDeep(depth - 1, frames, count) : StackTrace_Capture(frames, count);
    __asm__ volatile("" ::: "memory");
    return rc;
}

namespace {

class StackTrack : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        qmoStackTrackLoad();
    }
    void TearDown() override
    {
        qmoStackTrackExit();
        qmoRtlCoreCleanup();
    }
};

std::string symbolOf(uintptr_t pc)
{
    Dl_info info;
    return dladdr((void *)pc, &info) && info.dli_sname ? info.dli_sname : "";
}

TEST(StackTrackHash, BucketsOfKnownIds)
{
    const struct {
        uint32_t id, bucket;
    } rows[] = {{0, 0}, {1, 180}, {2, 136}, {3, 220}, {100, 241}};
    for (const auto &r : rows)
        EXPECT_EQ(IdHash(r.id) % STACK_RECORD_BUCKETS, r.bucket) << r.id;
    EXPECT_EQ(IdHash(0), 0u);
}

TEST_F(StackTrack, CaptureStartsInsideItselfThenItsCaller)
{
    ASSERT_EQ(StackTrace_InitOnce(), 1);
    uintptr_t frames[STACK_FRAMES];
    ASSERT_EQ(stacktrackKnownCaller(frames, STACK_FRAMES), 1);
    EXPECT_EQ(symbolOf(frames[0]), "StackTrace_Capture");
    EXPECT_EQ(symbolOf(frames[1]), "stacktrackKnownCaller");
    int n = 0;
    while (n < STACK_FRAMES && frames[n])
        n++;
    EXPECT_LT(n, STACK_FRAMES) << "the list ends with a 0";

    /* Deeper than the array: count - 1 addresses and a 0 in the last entry. */
    uintptr_t few[10];
    ASSERT_EQ(stacktrackDeep(30, few, 10), 1);
    for (int i = 0; i < 9; i++)
        EXPECT_NE(few[i], 0u) << i;
    EXPECT_EQ(few[9], 0u);
    EXPECT_EQ(symbolOf(few[1]), "stacktrackDeep");

    /* The memory-debugging hook's block comes from the manager. */
    void *slot = nullptr;
    EXPECT_EQ(StackTrace_AllocHook(&slot, nullptr), 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(symbolOf(((uintptr_t *)slot)[0]), "StackTrace_Capture");
    rlsmem(slot);
}

TEST_F(StackTrack, RecordsAreFiledReleasedAndRecycled)
{
    StackTracker *t = StackTracker_New();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->table, nullptr);
    StackTracker_Record(t, 7, "first");
    StackTracker_Record(t, 7, nullptr);
    StackTracker_Record(t, 8, "other");
    EXPECT_EQ(t->table->live, 3);
    EXPECT_EQ(t->table->CountOf(7), 2);
    EXPECT_EQ(t->sequence, 3);

    /* Release goes through the named tracker; the last recorded goes first. */
    NamedTrackerMap *map = StackTracker_NamedTrackers();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->Insert(qmoString("heap"), t));
    StackTracker_ReleaseNamed("heap", 7);
    EXPECT_EQ(t->table->CountOf(7), 1);
    StackRecord *kept = t->table->buckets[IdHash(7) % STACK_RECORD_BUCKETS].next;
    while (kept && kept->id != 7)
        kept = kept->next;
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->label, "first") << "the earlier record remains";
    EXPECT_EQ(kept->sequence, 0);
    ASSERT_NE(t->table->freeList, nullptr);
    EXPECT_EQ(t->table->freeList->next, nullptr) << "one record on the free list";

    StackTracker_ReleaseNamed("nobody", 8);
    StackTracker_ReleaseNamed("heap", 99);
    EXPECT_EQ(t->table->live, 2) << "an absent name or id changes nothing";
    EXPECT_EQ(StackTracker_ReleaseActive(8), 0) << "the release switch is off";
    EXPECT_EQ(t->table->live, 2);

    /* The free list serves first, with a new sequence number. */
    StackRecord *recycled = t->table->freeList;
    StackTracker_Record(t, 9, nullptr);
    EXPECT_EQ(t->table->freeList, nullptr);
    EXPECT_EQ(recycled->id, 9);
    EXPECT_EQ(recycled->sequence, 3);
    EXPECT_EQ(symbolOf(recycled->frames[0]), "StackTrace_Capture");
    delete t; /* the map keeps its name only */
}

TEST_F(StackTrack, ModuleListFindsTheModuleOfAnAddress)
{
    ModuleSymbolList list;
    EXPECT_EQ(list.FindByAddress(0), nullptr);
    list.Insert(5, 4096, 8192, "second", nullptr, nullptr);
    list.Insert(-1, 8192, 12288, "third", nullptr, nullptr);
    list.Insert(0, 0, 4096, "first", nullptr, nullptr);
    ASSERT_EQ(list.GetCount(), 3u);
    const struct {
        uintptr_t address;
        const char *name;
    } rows[] = {{0, "first"}, {4095, "first"}, {4096, "second"}, {12287, "third"}, {12288, nullptr}};
    for (const auto &r : rows) {
        ModuleSymbolRecord *m = list.FindByAddress(r.address);
        if (!r.name)
            EXPECT_EQ(m, nullptr) << r.address;
        else
            EXPECT_STREQ(m ? m->name.c_str() : "", r.name) << r.address;
    }
    EXPECT_STREQ(list.At(0)->symbolFile.c_str(), "") << "a null path is the empty text";

    /* The symbol cache keeps one entry per address. */
    const SymbolCacheEntry *e = list.cache.Add(4100, qmoString("f+0x4"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(list.cache.Add(4100, qmoString("other")), e);
    EXPECT_EQ(list.cache.Find(4100)->text, "f+0x4");
    EXPECT_EQ(list.cache.Find(4101), nullptr);

    /* The process's own modules: this function lies in the executable. */
    ModuleSymbolList process;
    ASSERT_TRUE(process.LoadProcessModules());
    ModuleSymbolRecord *self = process.FindByAddress((uintptr_t)&stacktrackKnownCaller);
    ASSERT_NE(self, nullptr);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    EXPECT_STREQ(self->name.c_str(), exe);
    EXPECT_LE(self->base, (uintptr_t)&stacktrackKnownCaller);
}

TEST_F(StackTrack, DestroyingARecordRemovesItsSymbolFile)
{
    VyrTestDir dir;
    const std::string path = dir / "mod.sym";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    delete new ModuleSymbolRecord(0, 1, "m", nullptr, path.c_str());
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    delete new ModuleSymbolRecord(0, 1, "m", nullptr, ""); /* nothing to remove */
}

} // namespace
