/*
 * Tests the data that callers attach to a file handle and the listeners that are told about
 * operations on it. Attached values are text blocks whose free function logs the text, so a test
 * can tell what was released and in which order. The listeners log each call, and their return
 * value decides whether the next one runs. Both logs are globals and must be emptied before a test
 * relies on them.
 */
#include "modelfile/vizattach.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"

namespace {

std::vector<std::string> g_freed;

int free_value(void *value)
{
    // The text is copied into the log first, since the block is gone after rlsmem.
    g_freed.emplace_back(static_cast<const char *>(value));
    rlsmem(value);
    return 0;
}

void *text_block(const char *text)
{
    // One byte more for the terminator. The block comes from getmem_null because free_value gives
    // it back with rlsmem.
    const size_t n = std::strlen(text) + 1;
    void *p = getmem_null(n);
    std::memcpy(p, text, n);
    return p;
}

// The kinds outlive the single handles: every Handle passes the same two variables to the
// registration again.
int kind_a = -1, kind_b = -1;

struct Handle {
    Handle()
    {
        int code = -1;
        f = viz_new_file(&code);
        attached_data_register_once(free_value, nullptr, nullptr, &kind_a);
        attached_data_register_once(free_value, nullptr, nullptr, &kind_b);
        g_freed.clear();
    }
    // A test may dispose the handle itself; this check then relies on viz_dispose having set f to
    // null.
    ~Handle()
    {
        if (f)
            viz_dispose(&f, 1);
    }
    VIZ_FILE *f = nullptr;
};

TEST(VizAttach, SlotsRemoveAndReleaseWithTheHandle)
{
    Handle h;
    ASSERT_NE(h.f, nullptr);
    // With 0 as last argument the call only looks for a slot; with 1 it creates a missing one,
    // which starts out holding null.
    EXPECT_EQ(viz_attached_data_slot(h.f, kind_a, 0), nullptr);
    void **a = viz_attached_data_slot(h.f, kind_a, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a, nullptr);
    *a = text_block("a");
    *viz_attached_data_slot(h.f, kind_b, 1) = text_block("b");
    EXPECT_STREQ(static_cast<const char *>(*viz_attached_data_slot(h.f, kind_a, 0)), "a");

    // Removing a kind runs its free function on the value and drops the slot as well.
    viz_attached_data_remove(h.f, kind_a);
    EXPECT_EQ(g_freed, std::vector<std::string>{"a"});
    EXPECT_EQ(viz_attached_data_slot(h.f, kind_a, 0), nullptr);

    // The handle frees what is left through the kinds when it goes.
    viz_dispose(&h.f, 1);
    EXPECT_EQ(g_freed, (std::vector<std::string>{"a", "b"}));
}

TEST(VizAttach, TakeLeavesTheHandleEmptyAndSetFreesTheOldList)
{
    Handle h;
    *viz_attached_data_slot(h.f, kind_a, 1) = text_block("old");
    // Taking the list moves its ownership to the caller without freeing anything, hence the empty
    // log below.
    attached_pair *taken = nullptr;
    viz_take_attached_data(h.f, &taken);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(viz_attached_data_slot(h.f, kind_a, 0), nullptr);
    EXPECT_TRUE(g_freed.empty());

    *viz_attached_data_slot(h.f, kind_b, 1) = text_block("current");
    // The handle owns the taken list again after this call, so the test does not free it. The list
    // it replaces, holding "current", is freed through its kind.
    EXPECT_EQ(viz_set_attached_data(h.f, taken), 0);
    EXPECT_EQ(g_freed, std::vector<std::string>{"current"});
    EXPECT_STREQ(static_cast<const char *>(*viz_attached_data_slot(h.f, kind_a, 0)), "old");
}

TEST(VizAttach, NullHandleDoesNothing)
{
    EXPECT_EQ(viz_attached_data_slot(nullptr, 0, 1), nullptr);
    viz_attached_data_remove(nullptr, 0);
    // This address is only a non-null marker and is not dereferenced; it shows that the output
    // stays untouched when the handle is null.
    attached_pair *out = reinterpret_cast<attached_pair *>(&g_freed);
    viz_take_attached_data(nullptr, &out);
    EXPECT_EQ(out, reinterpret_cast<attached_pair *>(&g_freed));
    EXPECT_EQ(viz_set_attached_data(nullptr, nullptr), 0);
}

struct Call {
    void *data;
    int event;
    VIZ_FILE *file;
    // The name is kept as a copy, so the log does not depend on the caller's pointer after the
    // call.
    std::u16string name;
    void *data2;
};
std::vector<Call> g_calls;

// Storing data2 through value shows which listener wrote last, and the 0 lets the next one run.
int listener_replaces(void *data, int event, VIZ_FILE *file, const char16_t *name, void **value, void *data2)
{
    g_calls.push_back({data, event, file, name, data2});
    *value = data2;
    return 0;
}

// The nonzero answer ends the round and becomes the result of viz_ops_notify. The value is left
// alone.
int listener_stops(void *data, int event, VIZ_FILE *file, const char16_t *name, void **, void *data2)
{
    g_calls.push_back({data, event, file, name, data2});
    return 7;
}

TEST(VizOps, ApplicationIsRegisteredOnce)
{
    const int key = viz_ops_application();
    EXPECT_GE(key, 0);
    EXPECT_EQ(viz_ops_application(), key);
    // The name is taken now: registering it again is refused.
    EXPECT_EQ(vyr_notification_add_application("viz_ops"), -1);
}

TEST(VizOps, ListenersRunInOrderUntilOneAnswers)
{
    Handle h;
    g_calls.clear();
    // Only the addresses of these variables matter; they tell the three registrations apart.
    int d1 = 0, d2 = 0, d3 = 0;
    const int first = viz_ops_add(VIZ_OPS_BEFORE_INSERT, listener_replaces, &d1, &d2);
    const int second = viz_ops_add(VIZ_OPS_BEFORE_INSERT, listener_stops, &d2, &d3);
    const int third = viz_ops_add(VIZ_OPS_BEFORE_INSERT, listener_replaces, &d3, &d1);
    ASSERT_GE(first, 0);
    EXPECT_GT(second, first);
    EXPECT_GT(third, second);

    void *value = nullptr;
    // The first listener sets value to &d2 and the second answers 7. The third would have set &d1,
    // so two logged calls and &d2 show that it did not run.
    EXPECT_EQ(viz_ops_notify(h.f, VIZ_OPS_BEFORE_INSERT, u"ND:1:Model_L03", &value), 7);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].data, &d1);
    EXPECT_EQ(g_calls[0].event, VIZ_OPS_BEFORE_INSERT);
    EXPECT_EQ(g_calls[0].file, h.f);
    EXPECT_EQ(g_calls[0].name, u"ND:1:Model_L03");
    EXPECT_EQ(g_calls[0].data2, &d2);
    EXPECT_EQ(value, &d2);

    // Without the stopping listener the last one runs and its answer is 0.
    EXPECT_EQ(viz_ops_remove_id(VIZ_OPS_BEFORE_INSERT, second), 0);
    g_calls.clear();
    EXPECT_EQ(viz_ops_notify(h.f, VIZ_OPS_BEFORE_INSERT, u"x", &value), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(value, &d1);

    // Removal by function needs no ids. After these two calls neither registration of
    // listener_replaces is left, so no listener keeps pointers to this test's local variables.
    EXPECT_EQ(viz_ops_remove(VIZ_OPS_BEFORE_INSERT, listener_replaces), 0);
    EXPECT_EQ(viz_ops_remove(VIZ_OPS_BEFORE_INSERT, listener_replaces), 0);
    g_calls.clear();
    EXPECT_EQ(viz_ops_notify(h.f, VIZ_OPS_BEFORE_INSERT, u"x", &value), 0);
    EXPECT_TRUE(g_calls.empty());
}

} // namespace
