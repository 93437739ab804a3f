/*
 * Drives the block tracker attached to the shared memory manager, each case in a child process
 * with its own working directory. Once debugmem_start has run, getmem, relocmem and rlsmem feed
 * the tracker by themselves, and a block's tracking word holds its slot number. Where a test needs
 * a chosen owner, it takes a block with the tracker paused and hands it to debugmem_alloc. Results
 * are read back from the slots, from the files the tracker writes and from its messages on
 * standard output. Discarding the record and starting again plays the next run within one process.
 */
#include "coretools/vyrdebugmem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrleaks.h"
#include "platform/platsync.h"
#include "tests/support/vyrtestdir.h"

namespace {

/* Each case runs in a fresh process: the tracker attaches to the shared
** manager for good, and its files go to the working directory. */
void inChild(void (*body)())
{
    // body is a plain function pointer, so the lambdas passed here cannot capture. Expectations
    // that fail in the child are not seen by the parent; HasFailure turns them into exit code 1,
    // also after an ASSERT that merely returned from body. Exit code 2 means the directory could
    // not be entered.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VyrTestDir dir;
            if (chdir(dir.path().c_str()) != 0)
                _exit(2);
            body();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

/* What the memory layer prints on standard output while fn runs. */
std::string printed(const std::function<void()> &fn)
{
    // Flushing first sends text already buffered to the real standard output instead of the
    // temporary file. The second flush must come before descriptor 1 is restored, or the output of
    // fn would miss the file.
    fflush(stdout);
    int saved = dup(1);
    FILE *tmp = tmpfile();
    dup2(fileno(tmp), 1);
    fn();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    // Descriptor 1 shared its file offset with tmp, which therefore stands at the end of what was
    // written.
    rewind(tmp);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, tmp)) > 0)
        text.append(buf, n);
    fclose(tmp);
    return text;
}

// A result of 0 means the block is not tracked.
uint32_t slotOf(void *block) { return *memmgr_tracking_word(block); }

debugmem_rec *started()
{
    debugmem_start();
    debugmem_rec *rec = debugmem_record_of(shared_memmgr());
    EXPECT_NE(rec, nullptr);
    return rec;
}

/* A block the tracker does not see, to track by hand under an owner. */
void *untracked(size_t size)
{
    // The pause covers getmem alone. Without it the block would already have a slot when the test
    // passes it to debugmem_alloc, and would be tracked twice.
    debugmem_pause_manager(shared_memmgr(), 1);
    void *b = getmem(size);
    debugmem_pause_manager(shared_memmgr(), 0);
    return b;
}

TEST(MemoryDebugging, SlotsGrowAndAreReused)
{
    inChild([] {
        debugmem_rec *rec = started();
        ASSERT_NE(rec, nullptr);
        void *a = getmem(24), *b = getmem(40), *c = getmem(8);
        ASSERT_NE(slotOf(a), 0u);
        EXPECT_EQ(slotOf(b), slotOf(a) + 1);
        EXPECT_EQ(slotOf(c), slotOf(b) + 1);
        uint32_t freed = slotOf(b);
        rlsmem(b);
        void *d = getmem(16);
        // A released slot is handed out again before the table grows, so d gets the number b had.
        EXPECT_EQ(slotOf(d), freed);
        char owner[256];
        debugmem_owner_name(shared_memmgr(), rec, slotOf(d), owner);
        // An allocation that came through getmem, with no owner given, shows "-" as its owner.
        EXPECT_STREQ(owner, "-");

        /* Paused: not tracked. */
        debugmem_pause_manager(shared_memmgr(), 1);
        void *quiet = getmem(8);
        EXPECT_EQ(slotOf(quiet), 0u);
        EXPECT_EQ(debugmem_alloc(shared_memmgr(), rec, quiet, "x"), 0u);
        debugmem_pause_manager(shared_memmgr(), 0);

        /* The 16385th slot opens a second chunk. */
        EXPECT_EQ(xar_count(&rec->chunks), 1);
        std::vector<void *> many;
        // Counts slots rather than blocks, since the slots taken earlier in this case already fill
        // part of the first chunk.
        while (rec->slot_count <= DEBUGMEM_SLOTS_PER_CHUNK)
            many.push_back(getmem(8));
        EXPECT_EQ(xar_count(&rec->chunks), 2);
        EXPECT_EQ(debugmem_check(shared_memmgr(), rec), 1);
        for (void *m : many)
            rlsmem(m);

        /* A grown block keeps its slot's owner and links to the old slot. */
        void *g = getmem(16);
        uint32_t before = slotOf(g);
        g = relocmem(g, 100000);
        EXPECT_NE(slotOf(g), 0u);
        EXPECT_NE(slotOf(g), before);
        EXPECT_EQ(debugmem_check(shared_memmgr(), rec), 1);
        rlsmem(g);
        rlsmem(a);
        rlsmem(c);
        rlsmem(d);
        rlsmem(quiet);
    });
}

TEST(MemoryDebugging, CheckCatchesADamagedBlock)
{
    inChild([] {
        debugmem_rec *rec = started();
        void *block = getmem(64);
        std::string ok = printed([&] { EXPECT_EQ(debugmem_check(shared_memmgr(), rec), 1); });
        EXPECT_NE(ok.find("debugmem_check:  The chain of "), std::string::npos) << ok;
        EXPECT_NE(ok.find(" Application size of tracked memory: "), std::string::npos) << ok;

        /* An overrun from the block in front rewrites this block's size word. */
        uint32_t *size = (uint32_t *)((char *)block - 4);
        // Keeps the true size so it can be put back: the last check and rlsmem below need an
        // undamaged block.
        uint32_t kept = *size;
        *size = kept + 64;
        std::string bad = printed([&] { EXPECT_EQ(debugmem_check(shared_memmgr(), rec), 0); });
        EXPECT_NE(bad.find("slot " + std::to_string(slotOf(block)) + " corrupted?"), std::string::npos) << bad;
        EXPECT_EQ(bad.find("checks OK"), std::string::npos);
        *size = kept;
        EXPECT_EQ(debugmem_check(shared_memmgr(), rec), 1);
        rlsmem(block);
    });
}

std::vector<std::pair<unsigned, std::string>> announced;
int noteNotReleased(unsigned size, void *, const char *text)
{
    announced.push_back({size, text ? text : ""});
    return 0;
}

TEST(MemoryDebugging, KnownLeaksComeBackInTheNextRun)
{
    inChild([] {
        memmgr_rec *mgr = shared_memmgr();
        debugmem_rec *rec = started();
        std::vector<void *> blocks;
        std::vector<uint32_t> ids;
        for (int i = 0; i < 10; i++) {
            blocks.push_back(untracked(i == 9 ? 48 : 32));
            ids.push_back(debugmem_alloc(mgr, rec, blocks.back(), "app"));
        }
        for (int i = 0; i < 10; i++)
            if (i != 7 && i != 9)
                debugmem_release(mgr, rec, ids[i]);
        debugmem_write_unreleased();
        std::string list = VyrTestDir::read("memmgr0.dat");
        std::string tid = std::to_string((int)GetCurrentThreadId());
        // Request numbers count from 0 for an owner, so the blocks left are 7 (32 bytes) and 9 (48
        // bytes), listed with the latest first. The fields are owner, thread, request and size.
        EXPECT_NE(list.find("app " + tid + " 9 48\napp " + tid + " 7 32\n"), std::string::npos) << list;
        EXPECT_EQ(debugmem_report(), 2);
        EXPECT_EQ(VyrTestDir::read("unreleased.memory"), VyrTestDir::read("memowner.dat"));
        // The summary joins both blocks under one owner: request 7, 32 + 48 = 80 bytes, 2 blocks.
        EXPECT_NE(VyrTestDir::read("memowner.dat").find("\napp 7 80 2\n"), std::string::npos)
            << VyrTestDir::read("memowner.dat");

        /* A damaged line never overflows the name. */
        FILE *f = fopen("memmgr0.dat", "a");
        fprintf(f, "%s 1 2 3\n", std::string(5000, 'n').c_str());
        fclose(f);

        /* The next run: the list is read at start. */
        debugmem_discard();
        EXPECT_EQ(debugmem_record_of(mgr), nullptr);
        set_debug_memory_func(noteNotReleased);
        rec = started();
        // Reads 1 with two leaks listed, so it is not their number.
        EXPECT_EQ(rec->known_leaks, 1);
        // Repeats the ten requests, now with 32 bytes throughout. Request 7 matches the list;
        // request 9 was 48 bytes, so it brings the size message. Both are still announced, which
        // gives the two entries checked below.
        std::string said = printed([&] {
            for (int i = 0; i < 10; i++)
                debugmem_alloc(mgr, rec, untracked(32), "app");
        });
        ASSERT_EQ(announced.size(), 2u);
        EXPECT_EQ(announced[0].second, "(owner: app)");
        EXPECT_NE(said.find("Problem reproducing results: app request id 9 size doesn't match"), std::string::npos)
            << said;
        EXPECT_EQ(said.find("request id 7 size"), std::string::npos);
        set_debug_memory_func(nullptr);
    });
}

int snapshots = 0;
void countSnapshot(intptr_t *data, memmgr_rec *, void *, memmgr_rec *) { *data = ++snapshots; }

TEST(MemoryDebugging, FiltersAndTrackers)
{
    inChild([] {
        memmgr_rec *mgr = shared_memmgr();
        debugmem_rec *rec = started();
        // There is room for four trackers, and those registered with null functions take a place
        // too, so the fifth is refused. The first one owns data[0] of a slot.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(debugmem_add_app_tracker(i == 0 ? countSnapshot : nullptr, nullptr, nullptr, nullptr, mgr), 1);
        EXPECT_EQ(debugmem_add_app_tracker(countSnapshot, nullptr, nullptr, nullptr, mgr), 0);
        // The filter decides whether an allocation is passed to the trackers: "true" and "0" let
        // owner "a" through, "3" does not, and "other" admits the owner of that name alone. The
        // snapshot count moves only for admitted ones.
        debugmem_set_filter("3");
        debugmem_alloc(mgr, rec, untracked(8), "a");
        EXPECT_EQ(snapshots, 0);
        debugmem_set_filter("true");
        uint32_t id = debugmem_alloc(mgr, rec, untracked(8), "a");
        EXPECT_EQ(snapshots, 1);
        EXPECT_EQ(debugmem_slot_access(mgr, rec, id, 0)->data[0], 1);
        debugmem_set_filter("other");
        debugmem_alloc(mgr, rec, untracked(8), "a");
        EXPECT_EQ(snapshots, 1);
        debugmem_alloc(mgr, rec, untracked(8), "other");
        EXPECT_EQ(snapshots, 2);
        debugmem_set_filter("0");
        debugmem_alloc(mgr, rec, untracked(8), "a");
        EXPECT_EQ(snapshots, 3);

        /* Slots beyond the count are refused quietly outside verbose mode. */
        std::string said = printed([&] {
            // Valid slots lie below slot_count, so slot_count itself is refused as well.
            EXPECT_EQ(debugmem_slot_access(mgr, rec, rec->slot_count + 5, 0), nullptr);
            EXPECT_EQ(debugmem_slot_access(mgr, rec, rec->slot_count, 0), nullptr);
            // The first release returns the slot's number; the second finds it no longer valid,
            // prints a message and returns 0.
            EXPECT_EQ(debugmem_release_slot(mgr, rec, id, 0), id);
            EXPECT_EQ(debugmem_release_slot(mgr, rec, id, 0), 0u); /* twice */
        });
        EXPECT_NE(said.find("unintentionally tried to access next slot"), std::string::npos) << said;
        EXPECT_NE(said.find("slot id " + std::to_string(id) + " not valid?"), std::string::npos) << said;

        /* Stopped: nothing more is tracked. */
        debugmem_command(u"off"); /* begins with 'o': nothing */
        EXPECT_EQ(rec->state, DEBUGMEM_STATE_TRACKING);
        debugmem_command(u"finish");
        EXPECT_EQ(rec->state, DEBUGMEM_STATE_STOPPED);
        EXPECT_EQ(slotOf(getmem(8)), 0u);

        void **slot = nullptr;
        int kind = attached_data_register_kind(nullptr, nullptr, nullptr);
        EXPECT_EQ(debugmem_attached_slot(mgr, kind, 1, &slot), 1);
        EXPECT_NE(slot, nullptr);
    });
}

} // namespace

/* Two allocation sites, named in the executable's dynamic symbols. */
extern "C" __attribute__((visibility("default"), noinline)) void coretoolsDebugmemSiteA(debugmem_rec *rec, int n)
{
    // The increment comes after the call, so the call is not the function's last act and its frame
    // is still on the stack when debugmem_alloc records it.
    for (volatile int i = 0; i < n;) { /* one call site however often */
        debugmem_alloc(shared_memmgr(), rec, untracked(8), "app");
        i = i + 1;
    }
    asm volatile("");
}

extern "C" __attribute__((visibility("default"), noinline)) void coretoolsDebugmemSiteB(debugmem_rec *rec, int n)
{
    // Same owner and size as site A, so only the stack can tell the two groups apart.
    for (volatile int i = 0; i < n;) { /* one call site however often */
        debugmem_alloc(shared_memmgr(), rec, untracked(8), "app");
        i = i + 1;
    }
    asm volatile("");
}

namespace {

/* The stack tracker groups live blocks by the stack that allocated them, and
** the summary prints each group's stack under the group's line. */
TEST(MemoryDebugging, StackTrackerGroupsBySite)
{
    inChild([] {
        // Cleared before the tracker starts, so that a value inherited from the shell does not
        // reach it.
        unsetenv("STACK_TRACE_SYMBOL_FILE_ENV");
        debugmem_rec *rec = started();
        ASSERT_EQ(ct_debugmem_stack_tracker_init(), 1);
        // The counts 3 and 2 differ because the groups are looked up by count below; equal counts
        // would overwrite each other in the map.
        coretoolsDebugmemSiteA(rec, 3);
        coretoolsDebugmemSiteB(rec, 2);
        debugmem_write_owner_summary();
        std::string text = VyrTestDir::read("memowner.dat");
        /* Groups "\n<owner> <request> <bytes> <count>\n", each followed by
        ** its stack, a frame a line. */
        std::map<int, std::string> groups; /* count -> the group's frames */
        for (size_t at = text.find("\napp "); at != std::string::npos; at = text.find("\napp ", at + 1)) {
            int request = 0, bytes = 0, count = 0;
            ASSERT_EQ(sscanf(text.c_str() + at, "\napp %d %d %d", &request, &bytes, &count), 3) << text;
            // body stands on the newline that ends the group's line, so the frames begin with "\n!
            // ". For the last group the inner find returns npos, and substr cuts the oversized
            // length at the end of the text.
            size_t body = text.find('\n', at + 1);
            groups[count] = text.substr(body, text.find("\napp ", body) - body);
        }
        ASSERT_EQ(groups.size(), 2u) << text;
        // rfind with position 0 tests whether the text starts with the pattern.
        EXPECT_EQ(groups[3].rfind("\n! ", 0), 0u) << text;
        EXPECT_NE(groups[3].find("\n! coretoolsDebugmemSiteA + 0x"), std::string::npos) << text;
        EXPECT_EQ(groups[3].find("coretoolsDebugmemSiteB"), std::string::npos) << text;
        EXPECT_NE(groups[2].find("\n! coretoolsDebugmemSiteB + 0x"), std::string::npos) << text;
        EXPECT_EQ(text.find('\r'), std::string::npos) << "the summary is a binary stream";
    });
}

} // namespace
