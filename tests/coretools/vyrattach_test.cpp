/*
** Attached data: kind numbering, the value word of a kind, the two-pass copy
** (what is carried over and in which order), removal and release.
*/
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrattach.h"
#include "tests/coretools/coretools_child_testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Shared log of every callback call. A test clears it just before the calls it checks, so a
// comparison covers the order and number of those calls and nothing earlier.
std::vector<std::string> events;

// The values attached with this function are string literals, so it only logs the call and must
// not release anything.
int freeNote(void *value)
{
    events.push_back("free " + std::string((const char *)value));
    return 0;
}
// Hands the same pointer to the copy, so source and copy share one literal and neither owns it.
void copyNote(void *value, void **word)
{
    events.push_back("copy " + std::string((const char *)value));
    *word = value;
}
/* Checks that the first pass has filled every copied value already. */
void postCopyNote(void *value, void **word, void *context)
{
    // The context is the address of the destination list variable, which the copy test passes as
    // the last argument of attached_data_copy. A copy that runs this function with a null context
    // would crash here.
    attached_pair **dst = (attached_pair **)context;
    std::string seen;
    // One sign per destination pair, "+" once its value word is filled. For the source o, f, c, p
    // the first pass fills c and p, then o gets a third pair that is still empty when its function
    // runs, giving "++-"; p then sees "+++".
    for (int i = 0; i < xar_count(dst); i++)
        seen += (*dst)[i].value ? "+" : "-";
    events.push_back("post " + std::string((const char *)value) + " " + seen);
    *word = value;
}

// One kind for each mix of free, copy and post-copy functions the tests need. The fields start at
// -1 because a variable that already holds a kind number is left as it is and registers nothing.
struct Kinds {
    int freeOnly = -1, copyFree = -1, copyPost = -1, postOnly = -1, bare = -1;
    Kinds()
    {
        attached_data_register_once(freeNote, nullptr, nullptr, &freeOnly);
        attached_data_register_once(freeNote, copyNote, nullptr, &copyFree);
        attached_data_register_once(nullptr, copyNote, postCopyNote, &copyPost);
        attached_data_register_once(nullptr, nullptr, postCopyNote, &postOnly);
        attached_data_register_once(nullptr, nullptr, nullptr, &bare);
    }
};
const Kinds &kinds()
{
    // Registered at first use and then shared by the tests of this process. The numbers depend on
    // what was registered before, so tests compare against these fields and not against fixed
    // numbers.
    static Kinds k;
    return k;
}

// The slot is dereferenced unchecked, so the kind must be a registered one; an unknown kind yields
// a null slot.
void attach(attached_pair **list, int kind, const char *value) { *attached_data_slot(list, kind, 1) = (void *)value; }

std::vector<int> kindsOf(attached_pair *list)
{
    std::vector<int> out;
    for (int i = 0; i < xar_count(&list); i++)
        out.push_back(list[i].kind);
    return out;
}

TEST(AttachedData, KindsCountFromZeroAndRegisterOnce)
{
    // Numbering starts at zero only where no kind has been registered yet, which the other tests
    // here would spoil in a shared process.
    coretest::expectFromFreshProcess(
        [] {
            int a = -1, b = -1, again;
            int r1 = attached_data_register_once(nullptr, nullptr, nullptr, &a);
            int r2 = attached_data_register_once(rlsmem, nullptr, nullptr, &b);
            // Holding 0, a number already given out, makes the third call succeed without
            // registering: it returns 1, keeps 0 and uses up no number, so the next kind is 2 and
            // not 3.
            again = a;
            int r3 = attached_data_register_once(rlsmem, nullptr, nullptr, &again);
            int next = attached_data_register_kind(nullptr, nullptr, nullptr);
            char text[64];
            snprintf(text, sizeof text, "%d:%d %d:%d %d:%d %d", r1, a, r2, b, r3, again, next);
            return std::string(text);
        },
        "1:0 1:1 1:0 2");
    EXPECT_EQ(attached_data_register_once(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(AttachedData, SlotCreatesOncePerKind)
{
    const Kinds &k = kinds();
    attached_pair *list = nullptr;
    // With the create flag at 0 a missing pair is only reported; the list stays null and nothing
    // is allocated.
    EXPECT_EQ(attached_data_slot(&list, k.bare, 0), nullptr);
    EXPECT_EQ(list, nullptr);
    void **word = attached_data_slot(&list, k.bare, 1);
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, nullptr);
    *word = (void *)"v";
    EXPECT_EQ(attached_data_slot(&list, k.bare, 1), word);
    EXPECT_EQ(attached_data_slot(&list, k.bare, 0), word);
    EXPECT_EQ(xar_count(&list), 1);
    EXPECT_EQ(attached_data_find(list, k.bare), 0);
    EXPECT_EQ(attached_data_find(list, k.freeOnly), -1);
    /* A kind nobody registered gets no pair; a null list variable no word. */
    EXPECT_EQ(attached_data_slot(&list, 1 << 20, 1), nullptr);
    EXPECT_EQ(attached_data_slot(&list, -1, 1), nullptr);
    EXPECT_EQ(attached_data_slot(nullptr, k.bare, 1), nullptr);
    // The refused calls must not leave a half-made pair behind, so the count is still the one from
    // the first creation.
    EXPECT_EQ(xar_count(&list), 1);
    attached_data_free_all(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(AttachedData, CopyRunsCopiesThenPostCopiesAndDropsTheRest)
{
    const Kinds &k = kinds();
    // Source pairs are attached in the order given; copied is the order of kinds in the result,
    // where kinds having only a post-copy function come last because the second pass adds them.
    struct Case {
        const char *name;
        std::vector<std::pair<int, const char *>> source;
        std::vector<int> copied;
        std::vector<std::string> calls;
    } cases[] = {
        {"only a free function", {{k.freeOnly, "f"}}, {}, {}},
        {"nothing to copy with", {{k.bare, "b"}}, {}, {}},
        {"empty source", {}, {}, {}},
        {"copy functions in list order",
         {{k.copyPost, "p"}, {k.copyFree, "c"}},
         {k.copyPost, k.copyFree},
         {"copy p", "copy c", "post p ++"}},
        {"post-copy sees every copied value",
         {{k.postOnly, "o"}, {k.freeOnly, "f"}, {k.copyFree, "c"}, {k.copyPost, "p"}},
         {k.copyFree, k.copyPost, k.postOnly},
         {"copy c", "copy p", "post o ++-", "post p +++"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        attached_pair *src = nullptr, *dst = (attached_pair *)&events; /* stale: not the copy's */
        for (auto &[kind, value] : c.source)
            attach(&src, kind, value);
        events.clear();
        // The destination variable is passed twice: once to receive the copy, once as the context
        // that postCopyNote reads. Its stale start value must be overwritten without being read,
        // even when nothing is copied.
        attached_data_copy(&src, &dst, &dst);
        EXPECT_EQ(kindsOf(dst), c.copied);
        EXPECT_EQ(events, c.calls);
        if (c.copied.empty()) {
            EXPECT_EQ(dst, nullptr);
        }
        for (int i = 0; i < xar_count(&dst); i++)
            EXPECT_STREQ((const char *)dst[i].value, (const char *)*attached_data_slot(&src, dst[i].kind, 0));
        // Drops only the pair arrays. The values are literals shared by both lists, so no free
        // function has to run.
        xar_free(&dst);
        xar_free(&src);
    }
    /* Copying a list onto its own variable keeps it. */
    attached_pair *list = nullptr;
    attach(&list, k.copyFree, "c");
    // A null context is fine here because this kind has no post-copy function.
    attached_data_copy(&list, &list, nullptr);
    EXPECT_EQ(kindsOf(list), std::vector<int>{k.copyFree});
    // A null source variable leaves the destination as it was, unlike an empty source, which sets
    // it to null.
    attached_data_copy(nullptr, &list, nullptr);
    EXPECT_EQ(kindsOf(list), std::vector<int>{k.copyFree});
    xar_free(&list);
}

TEST(AttachedData, RemoveAndFreeAllCallEachFreeFunctionOnce)
{
    const Kinds &k = kinds();
    attached_pair *list = nullptr;
    attach(&list, k.copyFree, "c");
    attach(&list, k.bare, "b");
    attach(&list, k.freeOnly, "f");
    events.clear();
    // Removal frees the value and closes the gap while keeping the order of the others, so c, b, f
    // becomes b, f.
    attached_data_remove(&list, k.copyFree);
    EXPECT_EQ(events, std::vector<std::string>{"free c"});
    EXPECT_EQ(kindsOf(list), (std::vector<int>{k.bare, k.freeOnly}));
    attached_data_remove(&list, k.copyFree); /* absent */
    attached_data_remove(nullptr, k.bare);
    EXPECT_EQ(events.size(), 1u);
    // Attached again, the kind goes to the end of the list, which is why "free f" comes before
    // "free c2" below. The bare kind has no free function and leaves no event.
    attach(&list, k.copyFree, "c2");
    attached_data_free_all(&list);
    EXPECT_EQ(events, (std::vector<std::string>{"free c", "free f", "free c2"}));
    EXPECT_EQ(list, nullptr);
    attached_data_free_all(&list);
    attached_data_free_all(nullptr);
    EXPECT_EQ(events.size(), 3u);
}

TEST(AttachedData, BlockReleaseAsFreeFunctionReleasesTheValues)
{
    // Static, so running the test again in the same process finds the number already set and does
    // not register another kind.
    static int kind = -1;
    attached_data_register_once(rlsmem, nullptr, nullptr, &kind);
    attached_pair *list = nullptr;
    *attached_data_slot(&list, kind, 1) = getmem(64);
    attached_data_free_all(&list); /* the leak checker sees the block go */
    *attached_data_slot(&list, kind, 1) = getmem(32);
    attached_data_remove(&list, kind);
    EXPECT_EQ(xar_count(&list), 0);
    // Removing the last pair leaves an empty array, not a null list, so the array itself still has
    // to be released.
    xar_free(&list);
}

} // namespace
