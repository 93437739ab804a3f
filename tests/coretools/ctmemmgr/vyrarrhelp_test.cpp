/*
** Array helpers: the edge cases of each family as tables, with counting
** element functions; reports checked by their text under the operation's
** name; merges against std::set_union and de-duplication against
** std::sort + std::unique; the scratch zone from two threads.
*/
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/ctmemmgr/vyrwgetmem.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "tests/coretools/ctmemmgr/ctmemmgr_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using coretest::block;
using coretest::ints;
using coretest::intXar;

// Runs the array helpers on small arrays and compares what is left with plain vectors. Inputs come
// from intXar, ptrXar and block; results are read back through ints and texts. The element
// functions record what they receive in file-level vectors, which the fixture does not reset, so a
// test clears them just before the call it measures. fatalNames is emptied for each fixture test,
// and reported() uses up the trace text it reads, so a second look needs a new report. The scratch
// zone tests at the end stand outside the fixture and compare blocks taken by two threads.
class ArrayHelpers : public coretest::ReportTest {};

// Two comparisons instead of a subtraction give exactly -1, 0 or 1 and cannot overflow, even for
// INT32_MIN against a positive value. The context argument is ignored.
int cmpIntKey(const void *key, const void *element, void *)
{
    int a = *(const int *)key, b = *(const int *)element;
    return (a > b) - (a < b);
}

/* Element functions that remember what they saw. */
std::vector<std::string> freed, offspring;
// Receives the address of the slot. The text must be copied into freed before relmem gives the
// block back. A null slot must not get here, because a std::string cannot be built from a null
// pointer; the tests with null elements depend on the helpers skipping them.
void freeCounting(void **var)
{
    freed.push_back((char *)*var);
    relmem(var);
}
// Receives the element itself, not its slot, and only notes it: the block stays owned by the
// array.
void offspringCounting(void *e) { offspring.push_back((char *)e); }
// The block comes from getmem like those of ptrXar, so new and old elements can be released the
// same way.
void *newElement(void *arg)
{
    EXPECT_EQ(nullptr, arg);
    return block("new");
}

// Each text gets a block of its own, owned by the returned array; a nullptr in the list stays a
// null slot. The caller has to release the elements as well as the array.
void **ptrXar(std::vector<const char *> texts)
{
    void **x = (void **)xar_alloc((int)texts.size(), sizeof(void *), 1);
    for (size_t i = 0; i < texts.size(); ++i)
        x[i] = texts[i] ? block(texts[i]) : nullptr;
    return x;
}
// Null slots show up as "(null)", so one vector comparison checks both the texts and the position
// of the gaps. The blocks are only read and stay with the array.
std::vector<std::string> texts(void **x)
{
    std::vector<std::string> out;
    for (int i = 0; i < xar_count(&x); ++i)
        out.push_back(x[i] ? (char *)x[i] : "(null)");
    return out;
}

TEST_F(ArrayHelpers, OwnedPointerArrays)
{
    void **a = ptrXar({"a", nullptr, "c"});
    freed.clear();
    // Clearing passes over the null slot and leaves an allocated array with a count of 0; only the
    // freeing call below sets the pointer to null.
    xar_clear_with(&a, freeCounting);
    EXPECT_EQ(std::vector<std::string>({"a", "c"}), freed);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, xar_count(&a));
    xar_free_with(&a, freeCounting);
    EXPECT_EQ(nullptr, a);

    a = ptrXar({"a", "b", nullptr, "d", "e"});
    freed.clear();
    // Removes two elements from index 1, "b" and the null. Only "b" reaches the callback, but both
    // slots go, so the count falls from 5 to 3.
    xar_delete_with(&a, 1, 2, freeCounting);
    EXPECT_EQ(std::vector<std::string>({"b"}), freed);
    EXPECT_EQ(std::vector<std::string>({"a", "d", "e"}), texts(a));
    // Index 2 exists, but 2 + 2 is more than the 3 elements left. The request is refused as a
    // whole rather than shortened, so the count stays 3.
    xar_delete_with(&a, 2, 2, freeCounting); /* past the end: refused */
    EXPECT_TRUE(reported("xar_delete_with:  invalid call"));
    EXPECT_EQ(3, xar_count(&a));
    xar_delete_ptrs(&a, 0, 1);
    EXPECT_EQ(std::vector<std::string>({"d", "e"}), texts(a));
    xar_clear_ptrs(&a);
    EXPECT_EQ(0, xar_count(&a));
    xar_free_ptrs(&a);
    EXPECT_EQ(nullptr, a);

    a = ptrXar({"x", "y"});
    EXPECT_EQ(0, xar_free_blocks(&a));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ(0, xar_free_blocks(nullptr));
    xar_free_ptrs(nullptr);
    xar_clear_ptrs(nullptr);
}

// Returns a new block and leaves the source alone, so the array that receives the result owns it.
// It cannot take null; mapping an array with gaps relies on null slots being carried over without
// a call.
void *upperCopy(void *e)
{
    char *c = block((char *)e);
    for (char *p = c; *p; ++p)
        *p = (char)toupper(*p);
    return c;
}

TEST_F(ArrayHelpers, MappedCopies)
{
    void **a = ptrXar({"ab", nullptr, "c"});
    void **m = xar_map_copy(a, upperCopy);
    EXPECT_EQ(std::vector<std::string>({"AB", "(null)", "C"}), texts(m));
    // The elements are string literals that nobody may release. That is why the array made from
    // them below is freed with xar_free, which is given no element function.
    void *values[] = {(void *)"q", (void *)"r"};
    void **first = xar_append_mapped(&m, 2, values, upperCopy);
    // Three elements were there before, so the first appended one is at index 3. The address is
    // taken from m after the call, as growing may move the array.
    EXPECT_EQ(&m[3], first);
    // The new array's pointer is stored in values[0], over the "q" that was one of its source
    // elements. The expected "Q", "R" shows that the elements were copied before that slot was
    // written. From here on values[0] holds the array, and it is released through that slot.
    xar_concat_mapped(&m, (void *const *)xar_from_array(values, 2, sizeof(void *), 1, &values[0]), upperCopy);
    EXPECT_EQ(std::vector<std::string>({"AB", "(null)", "C", "Q", "R", "Q", "R"}), texts(m));
    xar_free(&values[0]);

    void **self = ptrXar({"s", "t"});
    // Source and destination are the same array, which grows during the call. Just the two
    // original elements may be mapped; the result is s, t, S, T.
    xar_concat_mapped(&self, self, upperCopy); /* onto itself */
    EXPECT_EQ(std::vector<std::string>({"s", "t", "S", "T"}), texts(self));
    xar_free_ptrs(&self);

    void **b = ptrXar({"one", "two"});
    // The 4 is the number of bytes copied per block: three letters and the terminator of "one" and
    // "two". The texts must match while the blocks differ.
    void **copy = xar_copy_blocks(b, 4);
    EXPECT_EQ(texts(b), texts(copy));
    EXPECT_NE(b[0], copy[0]);
    xar_free_ptrs(&copy);
    xar_free_ptrs(&b);
    xar_free_ptrs(&a);
    xar_free_ptrs(&m);
}

TEST_F(ArrayHelpers, PointerArrayResizeCallsElementFunctions)
{
    struct Case {
        std::vector<const char *> before;
        int count;
        std::vector<std::string> freed, offspring, after;
    } cases[] = {
        /* 4 -> 2: 2 and 3 disposed of (offsprings, then release), 0 and 1 get the offsprings once */
        {{"e0", "e1", "e2", "e3"}, 2, {}, {"e2", "e3", "e0", "e1"}, {"e0", "e1"}},
        /* 2 -> 4: the new elements from the new-element function */
        {{"e0", "e1"}, 4, {}, {"e0", "e1"}, {"e0", "e1", "new", "new"}},
        {{"e0", nullptr, "e2"}, 1, {}, {"e2", "e0"}, {"e0"}},
    };
    // The expected offspring order shows the sequence of work: elements to be removed come first,
    // then those that stay. With e0, null, e2 cut to 1, that is e2 and then e0, and the null is
    // passed over. Elements made by newElement are not passed on during the resize, as the 2 to 4
    // case shows.
    for (const Case &c : cases) {
        void **a = ptrXar(c.before);
        offspring.clear();
        xar_ptr_alloc_or_resize(&a, c.count, 1, newElement, offspringCounting);
        EXPECT_EQ(c.offspring, offspring);
        EXPECT_EQ(c.after, texts(a));
        offspring.clear();
        // Visits the elements without removing them, so the freeing call after it must see the
        // same list again, including the "new" ones.
        xar_ptr_free_offsprings(&a, offspringCounting);
        EXPECT_EQ(c.after, offspring);
        offspring.clear();
        xar_ptr_free(&a, offspringCounting);
        EXPECT_EQ(c.after, offspring);
        EXPECT_EQ(nullptr, a);
    }
    // With a null array pointer the call creates the array, and both element functions may be
    // null.
    void **absent = nullptr;
    xar_ptr_alloc_or_resize(&absent, 2, 3, nullptr, nullptr);
    EXPECT_EQ(2, xar_count(&absent));
    xar_ptr_free(&absent, nullptr);
    // A null address is a fatal report. recordFatal notes the name and returns 0, and the
    // fixture's callback declines the crash, so control comes back here. Comparing the whole list
    // also proves that no earlier call in this test made a fatal report.
    xar_ptr_alloc_or_resize(nullptr, 2, 1, nullptr, nullptr);
    EXPECT_EQ(std::vector<std::string>({"xar_ptr_alloc_or_resize"}), coretest::fatalNames);

    void *p = block("p");
    offspring.clear();
    ptr_free_with(&p, offspringCounting);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(std::vector<std::string>({"p"}), offspring);
}

TEST_F(ArrayHelpers, StringArrays)
{
    char **s = nullptr;
    // Resizing an absent array to 0 succeeds without creating one, so the pointer stays null.
    EXPECT_EQ(0, resize_string_xarray(&s, 0));
    EXPECT_EQ(nullptr, s);
    resize_string_xarray(&s, 3);
    EXPECT_EQ(3, xar_count(&s));
    const char *five[] = {"a", "b", "c", "d", "e"};
    // The target already has 3 slots; they are replaced by copies of the five strings, not added
    // to.
    string_array_to_xarray(five, 5, &s);
    EXPECT_EQ(std::vector<std::string>({"a", "b", "c", "d", "e"}), texts((void **)s));
    resize_string_xarray(&s, 2); /* releases the strings at 2, 3 and 4 */
    EXPECT_EQ(std::vector<std::string>({"a", "b"}), texts((void **)s));
    resize_string_xarray(&s, 4);
    EXPECT_EQ(std::vector<std::string>({"a", "b", "(null)", "(null)"}), texts((void **)s));
    resize_string_xarray(&s, -1);
    EXPECT_TRUE(reported("resize_string_xarray:  invalid call"));

    char **t = nullptr;
    string_xarray_copy(s, &t);
    EXPECT_EQ(texts((void **)s), texts((void **)t));
    EXPECT_NE(s[0], t[0]);
    // Releasing the target before reading the source would destroy both here, so the unchanged
    // texts show that the helper recognises this case.
    string_xarray_copy(t, &t); /* onto itself: unchanged, nothing freed */
    EXPECT_EQ(texts((void **)s), texts((void **)t));
    string_xarray_free(&t);
    EXPECT_EQ(nullptr, t);

    const wchar16 *wide[] = {u"\u00e9t\u00e9", u"x"};
    wchar16 **w = nullptr;
    wstring_array_to_xarray(wide, 2, &w);
    ASSERT_EQ(2, xar_count(&w));
    EXPECT_EQ(std::u16string(u"\u00e9t\u00e9"), std::u16string(w[0]));
    EXPECT_NE(wide[0], w[0]);
    string_xarray_free(&w);
    string_xarray_free(&s);
}

std::vector<int> freedValues;
// Integer elements lie in the array itself, so e is the address of the value and there is nothing
// to release.
void freeRecord(void *e) { freedValues.push_back(*(int *)e); }
// Doubling makes the callback visible: a plain byte copy would leave 1, 2 where 2, 4 is expected.
void copyDoubled(const void *from, void *to) { *(int *)to = 2 * *(const int *)from; }

TEST_F(ArrayHelpers, StructureArrays)
{
    struct Case {
        int size;
        bool copied;
    } cases[] = {{STR_ALLOC_MAX, true}, {STR_ALLOC_MAX + 1, false}};
    // Tries both sides of the limit: STR_ALLOC_MAX bytes are copied, one more gives null and one
    // fatal report. The source has a byte to spare, so it is long enough in both cases.
    for (const Case &c : cases) {
        std::vector<char> from(c.size + 1, 'z');
        char *to = (char *)str_alloc_or_copy(from.data(), nullptr, c.size);
        EXPECT_EQ(c.copied, to != nullptr);
        if (to) {
            EXPECT_EQ(0, memcmp(to, from.data(), c.size));
            rlsmem(to);
        }
    }
    EXPECT_EQ(std::vector<std::string>({"str_alloc_or_copy"}), coretest::fatalNames);
    int x = 1;
    EXPECT_EQ(nullptr, str_alloc_or_copy(&x, &x, 4));

    int *a = intXar({1, 2, 3});
    coretest::fatalNames.clear();
    // The array holds 4-byte elements and the call asks for 8. It is reported as fatal and the
    // three elements stay as they were.
    xar_str_alloc_or_resize(&a, 2, 8, 1, freeRecord); /* another element size: unchanged */
    EXPECT_EQ(std::vector<std::string>({"xar_str_alloc_or_resize"}), coretest::fatalNames);
    EXPECT_EQ(3, xar_count(&a));
    freedValues.clear();
    // The callback sees 1 and 2 as well as the removed 3: elements that stay also have their
    // contents freed, though their values remain in the array.
    xar_str_alloc_or_resize(&a, 2, 4, 1, freeRecord);
    EXPECT_EQ(std::vector<int>({1, 2, 3}), freedValues);
    EXPECT_EQ(std::vector<int>({1, 2}), ints(a));

    int *b = nullptr;
    // EXPECT_EQ takes its arguments by reference, so b is compared after the call has filled it,
    // not with its earlier null.
    EXPECT_EQ(b, xar_str_copy(&a, &b, freeRecord, copyDoubled));
    EXPECT_EQ(std::vector<int>({2, 4}), ints(b));
    coretest::fatalNames.clear();
    EXPECT_EQ(nullptr, xar_str_copy(&a, &a, nullptr, nullptr));
    int *absent = nullptr;
    // An absent source gives null and leaves the destination's 2, 4 untouched.
    EXPECT_EQ(nullptr, xar_str_copy(&absent, &b, nullptr, nullptr));
    EXPECT_EQ(std::vector<int>({2, 4}), ints(b));

    int plain[] = {5, 6, 7};
    freedValues.clear();
    // The old elements 2 and 4 go through freeRecord before the array takes the doubled 5, 6, 7.
    array_to_xar_str_copy(plain, &b, 3, 4, 1, freeRecord, copyDoubled);
    EXPECT_EQ(std::vector<int>({2, 4}), freedValues);
    EXPECT_EQ(std::vector<int>({10, 12, 14}), ints(b));
    // Three refusals: no source, an element size of 0, and a source that is the destination. The
    // name list that follows must hold one entry for each of them.
    EXPECT_EQ(nullptr, array_to_xar_str_copy(nullptr, &b, 2, 4, 1, nullptr, nullptr));
    EXPECT_EQ(nullptr, array_to_xar_str_copy(plain, &b, 1, 0, 1, nullptr, nullptr));
    EXPECT_EQ(nullptr, array_to_xar_str_copy(b, &b, 1, 4, 1, nullptr, nullptr));
    EXPECT_EQ(std::vector<std::string>(
                  {"xar_str_copy", "array_to_xar_str_copy", "array_to_xar_str_copy", "array_to_xar_str_copy"}),
              coretest::fatalNames);

    freedValues.clear();
    // Of 3 elements, index 2 with a count of 2 runs past the end, and -1 lies before the start.
    // Neither call may reach freeRecord.
    xar_str_delete(&b, 2, 2, freeRecord); /* beyond the count */
    xar_str_delete(&b, -1, 1, freeRecord);
    EXPECT_TRUE(freedValues.empty());
    xar_str_delete(&b, 0, 2, freeRecord);
    EXPECT_EQ(std::vector<int>({10, 12}), freedValues);
    EXPECT_EQ(std::vector<int>({14}), ints(b));
    freedValues.clear();
    xar_str_free(&b, freeRecord);
    EXPECT_EQ(std::vector<int>({14}), freedValues);
    EXPECT_EQ(nullptr, b);

    int *c = nullptr;
    xar_from_array(plain, 3, 4, 1, &c);
    EXPECT_EQ(std::vector<int>({5, 6, 7}), ints(c));
    int64_t *wide = nullptr;
    // Three 8-byte elements make 24 bytes, of which the source fills the first 12, so 5, 6, 7 sit
    // packed at the front. Read as an int, the last position, index 5, is zero.
    xar_dup(&c, 8, 1, &wide); /* wider elements: only the source's bytes */
    EXPECT_EQ(3, xar_count(&wide));
    EXPECT_EQ(0, memcmp(wide, plain, sizeof plain));
    EXPECT_EQ(0, ((int *)wide)[5]);
    xar_free(&wide);
    xar_free(&c);
    xar_free(&a);
}

TEST_F(ArrayHelpers, SortedFindInsertSubtract)
{
    int *a = intXar({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    int key = 5, index = -1;
    // The index found counts from the start position, not from the beginning: 5 stands at index 5,
    // and 5 - 3 gives 2.
    EXPECT_EQ(1, xar_sorted_find_w_start(&a, cmpIntKey, &key, nullptr, 3, &index));
    EXPECT_EQ(2, index);
    // A start equal to the count, 10, is already invalid. The output index must keep its -9, so
    // callers cannot rely on it after a 0.
    for (int start : {-1, 10, 1000}) {
        index = -9;
        EXPECT_EQ(0, xar_sorted_find_w_start(&a, cmpIntKey, &key, nullptr, start, &index));
        EXPECT_TRUE(reported("xar_sorted_find_w_start:  invalid start index!"));
        EXPECT_EQ(-9, index);
    }
    xar_free(&a);

    struct Case {
        std::vector<int> before;
        int value, dups, result, index;
        std::vector<int> after;
    } cases[] = {
        {{1, 3, 7}, 5, 0, 1, 2, {1, 3, 5, 7}},
        {{1, 3, 7}, 3, 0, 0, 1, {1, 3, 7}},
        {{1, 3, 7}, 3, 1, 1, 1, {1, 3, 3, 7}},
        {{}, 4, 0, 1, 0, {4}},
        {{1}, 0, 0, 1, 0, {0, 1}},
    };
    // A result of 1 means inserted, with index naming the new position. Without dups an equal
    // element gives 0 and index names the one already there: 3 in 1, 3, 7 gives index 1 and no
    // change.
    for (const Case &c : cases) {
        int *x = intXar(c.before);
        EXPECT_EQ(c.result, xar_sorted_insert(&x, cmpIntKey, &c.value, nullptr, c.dups, &index));
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.after, ints(x));
        xar_free(&x);
    }

    struct Sub {
        std::vector<int> a, b, after;
    } subs[] = {{{1, 2, 2, 3}, {2}, {1, 2, 3}},
                {{1, 2, 2, 3}, {2, 2, 5}, {1, 3}},
                {{1, 2, 3}, {0, 4}, {1, 2, 3}},
                {{1, 2, 3}, {1, 2, 3}, {}},
                {{}, {1}, {}}};
    // Each element of the second array cancels at most one equal element: 1, 2, 2, 3 less a single
    // 2 keeps the other 2. Values without a partner, such as 5 or 0, have no effect. The return
    // value is the number left.
    for (const Sub &s : subs) {
        int *x = intXar(s.a), *y = intXar(s.b);
        EXPECT_EQ((int)s.after.size(), subtract_arrays(&x, y, cmpIntKey));
        EXPECT_EQ(s.after, ints(x));
        xar_free(&x);
        xar_free(&y);
    }
    int *x = intXar({1, 2});
    EXPECT_EQ(2, subtract_arrays(&x, nullptr, cmpIntKey));
    EXPECT_TRUE(reported("subtract_arrays:  Invalid Input"));
    EXPECT_EQ(std::vector<int>({1, 2}), ints(x));
    xar_free(&x);
}

int cmpIntData(const void *a, const void *b, void *) { return cmpIntKey(a, b, nullptr); }

TEST_F(ArrayHelpers, MergeAgainstSetUnion)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 50; ++round) {
        // Both vectors are filled in rising order without repeats, as the merge needs sorted
        // input. A value in both must come out once, as in std::set_union. The fixed seed repeats
        // the same 50 rounds in every run.
        std::vector<int> u, v;
        for (int i = 0; i < 100; ++i) {
            if (rng() % 3 == 0)
                u.push_back(i);
            if (rng() % 4 == 0)
                v.push_back(i);
        }
        int *a = intXar(u), *b = intXar(v);
        std::vector<int> want;
        std::set_union(u.begin(), u.end(), v.begin(), v.end(), std::back_inserter(want));
        EXPECT_EQ((int)want.size(), xar_merge_sorted(&a, b, cmpIntData));
        EXPECT_EQ(want, ints(a));
        xar_free(&a);
        xar_free(&b);
    }
    int *a = intXar({1});
    EXPECT_EQ(1, xar_merge_sorted(&a, nullptr, cmpIntData));
    xar_free(&a);
}

TEST_F(ArrayHelpers, CompareSwapMoveTables)
{
    int *i4 = intXar({1, 2, 3}), *same = intXar({1, 2, 3}), *other = intXar({1, 2, 4}), *shorter = intXar({1, 2});
    int64_t *i8 = (int64_t *)xar_alloc(3, 8, 1);
    struct Case {
        const void *a, *b;
        int want;
    } cases[] = {{nullptr, i4, -1}, {i4, nullptr, 1}, {nullptr, nullptr, 0}, {i4, i8, -4},
                 {i4, same, 0},     {i4, shorter, 1}, {shorter, i4, -1}};
    // Null sorts before an array. A different element size decides before the contents do: 4 - 8
    // gives -4. Then comes the count, 3 - 2 giving 1.
    for (const Case &c : cases) {
        EXPECT_EQ(c.want, xar_compare(c.a, c.b, cmpIntData, nullptr));
        EXPECT_EQ(c.want, xar_compare_bytes(c.a, c.b));
    }
    EXPECT_EQ(-1, xar_compare(i4, other, cmpIntData, nullptr));
    // Only the sign is checked for the byte comparison; it must be negative.
    EXPECT_GT(0, xar_compare_bytes(i4, other));

    EXPECT_EQ(0, check_pointers(nullptr, nullptr));
    EXPECT_EQ(1, check_pointers(i4, nullptr));
    EXPECT_EQ(-1, check_pointers(nullptr, i4));
    // Two non-null pointers also give 0, the same answer as two nulls, so only the report tells
    // these cases apart.
    EXPECT_EQ(0, check_pointers(i4, i8));
    EXPECT_TRUE(reported("check_pointers:  neither pointers are null"));

    xar_swap(i4, 0, 2);
    EXPECT_EQ(std::vector<int>({3, 2, 1}), ints(i4));
    xar_swap(i4, 0, 3);
    EXPECT_TRUE(reported("xar_swap:  Invalid request"));
    EXPECT_EQ(std::vector<int>({3, 2, 1}), ints(i4));

    struct Move {
        int from, to, result;
        std::vector<int> after;
    } moves[] = {{0, 2, 0, {1, 2, 0, 3}},
                 {3, 1, 0, {0, 3, 1, 2}},
                 {1, 1, 0, {0, 1, 2, 3}},
                 {4, 0, 92, {0, 1, 2, 3}},
                 {0, -1, 92, {0, 1, 2, 3}}};
    // The target is the element's index after the move: 0 to 2 turns 0, 1, 2, 3 into 1, 2, 0, 3.
    // An index of 4 or -1 gives 92 and no change.
    for (const Move &m : moves) {
        int *x = intXar({0, 1, 2, 3});
        EXPECT_EQ(m.result, xar_move_elem(&x, m.from, m.to));
        EXPECT_EQ(m.after, ints(x));
        xar_free(&x);
    }
    int *s = intXar({3, -1, 2});
    EXPECT_EQ(3, xar_sort_elements(&s, [](const void *a, const void *b) { return cmpIntKey(a, b, nullptr); }));
    EXPECT_EQ(std::vector<int>({-1, 2, 3}), ints(s));
    for (int *p : {i4, same, other, shorter, s})
        xar_free(&p);
    xar_free(&i8);
}

TEST_F(ArrayHelpers, IntegerArraysAgainstSortUnique)
{
    struct Case {
        std::vector<int> before;
        int removed;
        std::vector<int> after;
    } cases[] = {{{3, 1, 3, 2}, 1, {1, 2, 3}},
                 {{1, 2, 3}, 0, {1, 2, 3}},
                 {{1, 1, 1}, 2, {1}},
                 {{}, 0, {}},
                 {{INT32_MIN, INT32_MAX, 0, INT32_MIN}, 1, {INT32_MIN, 0, INT32_MAX}}};
    // Each input is built twice because the first call changes it. Both functions leave the same
    // sorted array, but only the first returns how many were removed. INT32_MIN beside INT32_MAX
    // would catch a comparison that subtracts.
    for (const Case &c : cases) {
        int *x = intXar(c.before);
        EXPECT_EQ(c.removed, int_xarray_remove_duplicates(&x));
        EXPECT_EQ(c.after, ints(x));
        xar_free(&x);
        x = intXar(c.before);
        EXPECT_EQ(0, int_xarray_sort_unique(&x));
        EXPECT_EQ(c.after, ints(x));
        xar_free(&x);
    }
    std::mt19937 rng(19);
    // The values lie between -25 and 24, so 300 of them must contain at least 250 duplicates.
    for (int n : {2, 10, 300}) {
        std::vector<int> v(n);
        for (int &e : v)
            e = (int)(rng() % 50) - 25;
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        int removed = (int)(want.end() - std::unique(want.begin(), want.end()));
        want.resize(want.size() - removed);
        int *x = intXar(v);
        EXPECT_EQ(removed, int_xarray_remove_duplicates(&x));
        EXPECT_EQ(want, ints(x));
        xar_free(&x);
        std::vector<int> range = v;
        // Both bounds are inclusive, whereas the end given to std::sort is exclusive. The first
        // and last elements must stay in place, and for n = 2 the range 1 to 0 is empty.
        int_array_insertion_sort(1, n - 2, range.data());
        std::sort(v.begin() + 1, v.end() - 1);
        EXPECT_EQ(v, range);
    }
    EXPECT_EQ(0, int_xarray_remove_duplicates(nullptr));
}

/* ---- the scratch zone ---- */

struct Taken {
    // Address and size of each block. The memory belongs to the zone of the thread that took it,
    // so nothing is released through this list.
    std::vector<std::pair<char *, int>> blocks;
};

// Sizes vary from 16 to 5011 bytes, the largest at i = 135, and each block is filled to its last
// byte so that an overlap would damage a neighbour. The function returns void because ASSERT_NE
// requires it.
void takeBlocks(Taken &t, char fill, int n)
{
    for (int i = 0; i < n; ++i) {
        int size = 16 + (i * 37) % 5000;
        char *b = (char *)wgetmem(size);
        ASSERT_NE(nullptr, b);
        memset(b, fill, size);
        t.blocks.emplace_back(b, size);
    }
}

bool intact(const Taken &t, char fill)
{
    for (auto [b, size] : t.blocks)
        for (int i = 0; i < size; ++i)
            if (b[i] != fill)
                return false;
    return true;
}

TEST(ScratchZone, TwoThreadsNeverShareAndEmptyOnlyTheirOwn)
{
    // The key is created once for the process and must exist before a thread creates its zone; the
    // second thread creates only a zone. At the end the order is reversed: zone first, then key.
    wgetmem_key_create();
    wgetmem_zone_create();
    Taken mine, theirs;
    takeBlocks(mine, 'm', 200);
    std::thread([&] {
        wgetmem_zone_create();
        takeBlocks(theirs, 't', 200);
        EXPECT_EQ(nullptr, wgetmem(0)); /* empties this thread's zone only */
        wgetmem_zone_free();
    }).join();
    EXPECT_TRUE(intact(mine, 'm'));
    // The other zone has already been freed, so only addresses are compared and nothing in theirs
    // is read. All of mine was still held while theirs was taken, so no two ranges may overlap.
    for (auto [a, asize] : mine.blocks)
        for (auto [b, bsize] : theirs.blocks)
            ASSERT_TRUE(a + asize <= b || b + bsize <= a);
    Taken more;
    // Taking more after the other zone has gone must not hand out memory that mine still holds.
    takeBlocks(more, 'n', 50);
    EXPECT_TRUE(intact(mine, 'm'));
    EXPECT_EQ(nullptr, wgetmem(0));
    wgetmem_zone_free();
    wgetmem_key_delete();
}

TEST(ScratchZoneDeathTest, DeletingTheKeyTwiceStops)
{
    // The statement runs in a child process, and the pattern is matched against its standard error
    // only. Neither the redirection nor the deleted key affects this process.
    EXPECT_DEATH(
        {
            dup2(2, 1); /* the abort message goes to standard output */
            wgetmem_key_create();
            wgetmem_key_delete();
            wgetmem_key_delete();
        },
        "w_zone_key");
}

} // namespace
