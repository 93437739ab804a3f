// The out-of-memory interface, the reserves and the handler, driven by a
// test allocator that fails on request rather than by real exhaustion.
#include "coretools/vyroom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/coretools/coretools_child_testutil.h"
#include "tests/coretools/coretools_trace_testutil.h"

namespace {

/* Mega- and kilobytes of the planned entries. */
std::string plannedSizes(const ctMemReserve &r, int unit)
{
    std::string out;
    // Goes by the planned count, not by the blocks held, so it also works between Plan and Fill.
    for (int i = 0; i < r.used; i++)
        out += (out.empty() ? "" : ",") + std::to_string(r.entries[i].size / unit);
    return out;
}

TEST(VyrOom, BufferSizeSettings)
{
    // The rows depend on their order: a refused text returns -1 and leaves the setting before it,
    // so "-5" and "abc" still show the 1000 of the fourth row. 1000 is the largest size that
    // enables the reserve; 1001 is stored and answered with 0 but disables it, as 0 does.
    struct Case {
        const char16_t *text;
        int result, size, enabled;
    } cases[] = {
        {u"50", 0, 50, 1},    {u"0", 0, 0, 0},       {u"1001", 0, 1001, 0}, {u"1000", 0, 1000, 1},
        {u"-5", -1, 1000, 1}, {u"abc", -1, 1000, 1}, {u"1", 0, 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ct_oom_set_buffer_size(nullptr, c.text), c.result);
        EXPECT_EQ(ct_oom_get_buffer_size(), c.size);
        EXPECT_EQ(ct_oom_reserve_enabled(), c.enabled);
    }
    // The setting outlives the test, so it is left at 50 and not at the last row's 1.
    ASSERT_EQ(ct_oom_set_buffer_size(nullptr, u"50"), 0);
}

TEST(VyrOom, PlanningTheReserves)
{
    ASSERT_EQ(ct_oom_set_buffer_size(nullptr, u"50"), 0);
    ctVirtualMemReserve v;
    EXPECT_EQ(v.TotalSize(), 11u * OOM_MEGABYTE);
    EXPECT_EQ(v.Count(), 11);
    // Blocks shrink by one megabyte until their sum covers the request: 11+10+9+8+7 is 45, and the
    // 6 brings it to 51.
    ASSERT_TRUE(v.Plan(50u * OOM_MEGABYTE));
    EXPECT_EQ(plannedSizes(v, OOM_MEGABYTE), "11,10,9,8,7,6");
    ASSERT_TRUE(v.Fill());
    EXPECT_EQ(v.Held(), 6);
    // From the smallest up: the first block big enough goes.
    EXPECT_TRUE(v.Release(8u * OOM_MEGABYTE));
    // Entries lie from largest to smallest, so index 3 is the 8 megabyte block. With it gone, the
    // next request for 8 has to take the 9 at index 2.
    EXPECT_EQ(v.entries[3].block, nullptr);
    EXPECT_TRUE(v.Release(8u * OOM_MEGABYTE));
    EXPECT_EQ(v.entries[2].block, nullptr);
    // Four blocks are still held, but the largest has 11 megabytes; blocks are not combined to
    // meet a request.
    EXPECT_FALSE(v.Release(12u * OOM_MEGABYTE));
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(v.Release(0));
    EXPECT_EQ(v.Held(), 0);
    EXPECT_FALSE(v.Release(0));

    ctHeapMemReserve h;
    EXPECT_EQ(h.Count(), 2000);
    ASSERT_TRUE(h.Plan(1000));
    EXPECT_EQ(plannedSizes(h, 1), "512000");
    // Heap blocks shrink by 256 bytes. The first two add up to 1023744, so one byte more forces a
    // third block of 511488.
    ASSERT_TRUE(h.Plan(512000 + 511744 + 1));
    EXPECT_EQ(plannedSizes(h, 1), "512000,511744,511488");
    EXPECT_TRUE(h.Fill());
}

void dialog() {}
void otherDialog() {}
int g_notified;
void *g_notifyData;
void notify(int code, void *data)
{
    // Only calls with code 0 are counted, while the data pointer is kept whatever the code.
    g_notified += code == 0;
    g_notifyData = data;
}

/* An allocator that fails while the test says memory is short, asks the
** handler, and retries once when the handler gave something back. */
struct TestAllocator {
    bool shortOfMemory = true;
    int retries = 0;
    bool allocate(size_t size)
    {
        if (!shortOfMemory)
            return true;
        if (!ct_oom_handler(size))
            return false;
        // Nothing is really allocated, so a retry cannot fail and this counts the requests the
        // handler was able to help.
        retries++;
        return true;
    }
};

class VyrOomChild : public coretest::ReportsOnTest {};

TEST_F(VyrOomChild, InterfaceOnce)
{
    std::string out = coretest::inChild([this] {
        std::string r;
        OOMIntf got{};
        r += std::to_string(ct_oom_getOOMIntf(&got)) + " ";
        r += std::to_string(capture.take().find("OOMIntf not initialized") != std::string::npos) + " ";
        OOMIntf a{dialog, dialog, notify, {}, (void *)&r};
        r += std::to_string(ct_oom_setOOMIntf(&a)) + " ";
        r += std::to_string(ct_oom_setOOMIntf(&a)) + " ";
        // Registering the same interface twice is accepted, but one that differs in a single
        // function is refused with -1 and a message naming that field. The first registration
        // stays in force, as the dialog pointer read back below shows.
        OOMIntf b = a;
        b.post_dialog_func = otherDialog;
        r += std::to_string(ct_oom_setOOMIntf(&b)) + " ";
        r += std::to_string(capture.take().find("ct_oom_setOOMIntf:  Invalid attempt to override "
                                                "OOMIntf::post_dialog_func") != std::string::npos) +
             " ";
        r += std::to_string(ct_oom_getOOMIntf(&got)) + " ";
        r += std::to_string(got.post_dialog_func == dialog) + " ";
        r += std::to_string(ct_oom_getOOMIntf(nullptr));
        return r;
    });
    EXPECT_EQ(out, "-1 1 0 0 -1 1 0 1 -1");
}

TEST_F(VyrOomChild, HandlerGivesTheReservesBack)
{
    std::string out = coretest::inChild([this] {
        std::string r;
        ct_oom_set_buffer_size(nullptr, u"8");
        int tag;
        // The address of a local serves as a unique value to recognise when the notice hands the
        // data pointer back.
        OOMIntf intf{nullptr, nullptr, notify, {}, &tag};
        ct_oom_setOOMIntf(&intf);
        r += std::to_string(ct_oom_reserves_build()) + " ";
        ctMemReserve *large = ct_oom_large_reserve(), *small = ct_oom_small_reserve();
        r += plannedSizes(*large, OOM_MEGABYTE) + " " + plannedSizes(*small, 1) + " ";
        // Drops what building the reserves printed, so that later searches see only the handler's
        // output.
        capture.take();

        TestAllocator a;
        // A small request: the small reserve's block, and a large block besides.
        r += std::to_string(a.allocate(1000));
        // The large reserve gives up its smallest sufficient block, the 4 megabyte one, and keeps
        // the 5. That is why the next request, one byte over 4 megabytes, can still be met.
        r += std::to_string(small->Held()) + std::to_string(large->Held());
        r += std::to_string(g_notified) + std::to_string(g_notifyData == &tag) + " ";
        std::string said = capture.take();
        r += std::to_string(said.find("\n Memory Allocation failed. Starting recovery using vyre_memory_buffer_size "
                                      "\n") != std::string::npos) +
             std::to_string(said.find("OOM:  Required size = 1000 ; releasing = 512000") != std::string::npos) + " ";
        // A large request takes the large reserve's block of at least its size.
        r += std::to_string(a.allocate(4u * OOM_MEGABYTE + 1));
        r += std::to_string(large->Held()) + " ";
        // Nothing left: refused, reported, no notice.
        r += std::to_string(a.allocate(100));
        r += std::to_string(g_notified) + " ";
        // This text covers the second and third requests together, so the recovery message is
        // expected for the first request only.
        said = capture.take();
        r += std::to_string(said.find("Could not allocate block of size 100 bytes\n") != std::string::npos) +
             std::to_string(said.find("Memory Allocation failed") == std::string::npos) + " ";
        r += std::to_string(a.retries);
        ct_oom_reserves_free();
        return r;
    });
    EXPECT_EQ(out, "1 5,4 512000 10111 11 10 02 11 2");
}

TEST(VyrOom, KeepingMemoryTakesTheRestOfTheAddressSpace)
{
    std::string out = coretest::inChild([] {
        unsetenv("OOM_DEBUG_KEEP_MEMORY");
        std::string r = std::to_string(ct_oom_debug_keep_memory()) + " ";
        int avail = ct_oom_avail_vm_mb();
        // Derived from the current figure so that the call has little to take, however large the
        // address space is.
        int keep = avail - 8; // steal 8 megabytes only
        setenv("OOM_DEBUG_KEEP_MEMORY", std::to_string(keep).c_str(), 1);
        r += std::to_string(ct_oom_debug_keep_memory() == keep) + " ";
        int after = ct_oom_avail_vm_mb();
        // The figure may end up to 63 megabytes below the target, but not above it.
        r += std::to_string(after <= keep && after > keep - 64);
        return r;
    });
    EXPECT_EQ(out, "0 1 1");
}

TEST(VyrOom, VirtualMemoryFigures)
{
    int avail = ct_oom_avail_vm_mb();
    EXPECT_GT(avail, 0);
    EXPECT_EQ(ct_oom_vm_short(0), 0);
    // 2 to the power 62 exceeds any user address space of current 64-bit systems. The cast is
    // needed because shifting an int that far is undefined.
    EXPECT_EQ(ct_oom_vm_short((size_t)1 << 62), 1);
    ct_oom_check_vm();
    // Any nonzero flag is stored as 1, and the call answers the new value. The exchange below
    // answers the previous one instead.
    EXPECT_EQ(ct_oom_set_flag(5), 1);
    EXPECT_EQ(ct_oom_get_flag(), 1);
    EXPECT_EQ(ct_oom_set_flag(0), 0);
    EXPECT_EQ(ct_oom_exchange_word(42), 0);
    EXPECT_EQ(ct_oom_exchange_word(7), 42);
    EXPECT_EQ(ct_oom_get_word(), 7);
}

} // namespace
