/*
** Pointer and wide-string array helpers and the small comparisons.
*/
#include "coretools/ctmemmgr/vyrptrxar.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// xar_count takes the address of the array pointer, so the address of the local copy x serves. A
// null array gives an empty vector.
std::vector<void *> items(void **x) { return x ? std::vector<void *>(x, x + xar_count(&x)) : std::vector<void *>(); }

int byValue(void *a, void *b, void *) { return *(int *)a - *(int *)b; }

TEST(PointerArrays, CompactDedupAndSort)
{
    int v[4] = {3, 1, 2, 1};
    void *raw[] = {&v[0], nullptr, &v[1], &v[1], nullptr, &v[2]};
    int count = -1;
    void **x = nullptr;
    EXPECT_EQ(x, nullptr);
    void **made = xar_from_ptr_array(raw, 6, &x, &count);
    EXPECT_EQ(made, x);
    EXPECT_EQ(6, count);
    EXPECT_EQ(std::vector<void *>(raw, raw + 6), items(x));
    // No elements gives a null array and a count of 0. The place for the result may be null, since
    // the array is also returned.
    EXPECT_EQ(nullptr, xar_from_ptr_array(raw, 0, nullptr, &count));
    EXPECT_EQ(0, count);

    // Removing the two nulls brings the two &v[1] entries side by side, 6 entries to 4. The next
    // call then drops one of them.
    EXPECT_EQ(4, ptr_xar_compact(&x));
    EXPECT_EQ(std::vector<void *>({&v[0], &v[1], &v[1], &v[2]}), items(x));
    EXPECT_EQ(3, ptr_xar_drop_adjacent_duplicates(&x, 4));
    EXPECT_EQ(std::vector<void *>({&v[0], &v[1], &v[2]}), items(x));

    /* the same pointer twice becomes adjacent once sorted, and stays once */
    void *more[] = {&v[0], &v[2], &v[1], &v[0], &v[2]};
    void **y = xar_from_ptr_array(more, 5, nullptr, nullptr);
    // The five pointers sort to v[1], v[2], v[2], v[0], v[0], that is 1, 2, 2, 3, 3, and three
    // remain.
    int n = ptr_xar_sort_unique(&y, byValue);
    EXPECT_EQ(3, n);
    std::vector<int> vals;
    for (void *p : items(y))
        vals.push_back(*(int *)p);
    EXPECT_EQ(std::vector<int>({1, 2, 3}), vals);
    xar_free(&x);
    xar_free(&y);
    void **none = nullptr;
    EXPECT_EQ(0, ptr_xar_compact(&none));
    EXPECT_EQ(0, ptr_xar_sort_unique(&none, byValue));
}

TEST(PointerArrays, AddressesAbove4GiBStayWhole)
{
    /* never dereferenced: only carried */
    void *high[] = {(void *)0x123400000010ULL, nullptr, (void *)0x7fff00000020ULL, (void *)0x7fff00000020ULL,
                    (void *)0x100000000ULL};
    void **x = xar_from_ptr_array(high, 5, nullptr, nullptr);
    // The null goes as well as the second 0x7fff00000020. The last address has 32 zero low bits,
    // so cut to 32 bits it would look null and be lost.
    EXPECT_EQ(3, ptr_xar_drop_adjacent_duplicates(&x, 5));
    EXPECT_EQ(std::vector<void *>({high[0], high[2], high[4]}), items(x));
    xar_free(&x);
}

TEST(PointerArrays, StringCopiesAndRelease)
{
    const char *narrow[] = {"alpha", nullptr, "gamma"};
    wchar16 **wide = nullptr;
    // A null string keeps its place as a null entry, so positions in the copy match those in the
    // source.
    append_wide_copies(narrow, 3, &wide);
    ASSERT_EQ(3, xar_count(&wide));
    EXPECT_EQ(std::u16string(u"alpha"), std::u16string(wide[0]));
    EXPECT_EQ(nullptr, wide[1]);

    wchar16 **range = nullptr;
    // The last two arguments are the start and the number of elements, so entries 1 and 2 are
    // taken, the null among them.
    wstr_xar_copy_range(&wide, &range, 4, 1, 2);
    ASSERT_EQ(2, xar_count(&range));
    EXPECT_EQ(nullptr, range[0]);
    EXPECT_NE(wide[2], range[1]); /* a copy */
    EXPECT_EQ(std::u16string(u"gamma"), std::u16string(range[1]));
    wchar16 **all = nullptr;
    wstr_xar_copy_all(&wide, &all, 1);
    EXPECT_EQ(3, xar_count(&all));
    // A non-null marker that is never dereferenced. It shows that an empty range sets the result
    // to null instead of leaving it alone.
    wchar16 **empty = (wchar16 **)1;
    EXPECT_EQ(nullptr, wstr_xar_copy_range(&wide, &empty, 1, 2, 0));
    EXPECT_EQ(nullptr, empty);

    char **back = nullptr;
    append_narrow_copies(wide, 3, &back);
    ASSERT_EQ(3, xar_count(&back));
    EXPECT_STREQ("alpha", back[0]);
    EXPECT_EQ(nullptr, back[1]);
    EXPECT_STREQ("gamma", back[2]);

    wchar16 **list = nullptr;
    wchar16 text[] = u"keep";
    // A last argument of 0 stores the pointer itself and 1 stores a copy. A null text or a null
    // list adds nothing, so four calls leave two entries.
    wstr_xar_append(&list, text, 0);
    wstr_xar_append(&list, text, 1);
    wstr_xar_append(&list, nullptr, 1);
    wstr_xar_append(nullptr, text, 1);
    ASSERT_EQ(2, xar_count(&list));
    EXPECT_EQ(text, list[0]);
    EXPECT_NE(text, list[1]);
    // Entry 0 is the local array text, which must not be released. The copy is therefore released
    // by hand and xar_free frees just the array, unlike the lists below.
    rlsmem(list[1]);
    xar_free(&list);

    EXPECT_EQ(0, ptr_xar_free_all(&wide));
    EXPECT_EQ(nullptr, wide);
    EXPECT_EQ(0, xar_free_ptrs_wrap(&range));
    EXPECT_EQ(0, xar_free_ptrs_wrap(&all));
    EXPECT_EQ(0, xar_free_ptrs_wrap(&back));
    EXPECT_EQ(0, xar_free_ptrs_wrap(nullptr));
}

TEST(PointerArrays, SmallComparisons)
{
    struct Case {
        const char *a, *b;
        // In the third case the bytes compare as signed: 0x90 is -112, and -112 - 16 gives -128.
        // Unsigned bytes would give +128.
        int n, want;
    } cases[] = {{"abc", "abd", 3, 'c' - 'd'},
                 {"abc", "abd", 2, 0},
                 {"\x90", "\x10", 1, (signed char)0x90 - 0x10},
                 {"x", "y", 0, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(c.want, mem_compare_n(c.a, c.b, c.n)) << c.a << " " << c.b;
    char buf[8] = "abcdef";
    // Source and target overlap. A plain forward byte copy would spread the first letter and give
    // "aaaaef".
    EXPECT_EQ(buf + 1, ct_memmove(buf + 1, buf, 3));
    EXPECT_STREQ("aabcef", buf);
    int x = 4, y = 4, z = 5;
    EXPECT_EQ(1, ints_equal(3, 3));
    EXPECT_EQ(0, ints_equal(3, 4));
    EXPECT_EQ(1, int_ptrs_equal(&x, &y));
    EXPECT_EQ(0, int_ptrs_equal(&x, &z));
}

} // namespace
