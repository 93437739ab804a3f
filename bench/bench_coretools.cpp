// The core's narrow/wide path conversions against ICU's u_strFromUTF8 and
// u_strToUTF8 on terminated paths of 16, 64 and 260 characters, ASCII or
// not; the core's wide-string primitives against std::char_traits (the
// compare against a one-pass loop); the
// core's sprintf into its result ring against glibc's snprintf into a stack
// buffer; the silent reporters against an empty out-of-line call; the
// sorted-xar search against std::lower_bound with the same comparison
// through a function pointer; bit-array or against a plain word loop.
#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <queue>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrbitarr.h"
#include "coretools/ctmemmgr/vyrbsearch.h"
#include "coretools/ctmemmgr/vyrlistops.h"
#include "coretools/ctmemmgr/vyrpqueue.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrbtree.h"

namespace {

// Pairs library routines with a peer for the same job: text conversion, wide-string primitives,
// formatting, silent reporting, trees, searches, bit arrays and priority queues. Inputs come from
// small generators with fixed results, so both sides of a pair work on equal data, prepared before
// the timed loop. Comparison functions are called through pointers hidden from the optimiser,
// which keeps either side from inlining them. Benchmark arguments choose the text length, the kind
// of characters or the format; the registrations further down supply them.
typedef std::char_traits<char16_t> Traits;

/* A path of n characters: directory names of ASCII letters, or of accented
** Latin letters and ideographs. */
std::u16string makePath(int n, bool ascii)
{
    // Every character here fits one UTF-16 unit, so n counts units and characters alike. In UTF-8
    // they take one to three bytes.
    static const char16_t other[] = u"\u00e9\u00fc\u65e5\u672c\u00c5x\u4e2d";
    std::u16string s;
    for (int i = 0; (int)s.size() < n; i++) {
        // A slash opens each group of nine. With n = 16 and ascii set, the result is
        // "/bcdefghi/klmnop".
        if (i % 9 == 0)
            s += u'/';
        else
            s += ascii ? (char16_t)(u'a' + i % 26) : other[i % 7];
    }
    return s;
}

std::string toUtf8(const std::u16string &w)
{
    // Four bytes per unit is more than UTF-8 needs for these characters, and the extra byte holds
    // the terminator. The string is then cut to the length really written.
    std::string s(4 * w.size() + 1, '\0');
    vyr_wstr_to_str(s.data(), w.c_str());
    s.resize(strlen(s.c_str()));
    return s;
}

void BM_StrToWstr_Vyr(benchmark::State &state)
{
    std::string s = toUtf8(makePath((int)state.range(0), state.range(1)));
    // One UTF-8 byte yields at most one UTF-16 unit, so the byte count plus a terminator is enough
    // room.
    std::vector<wchar16> out(s.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(vyr_str_to_wstr(out.data(), s.c_str()));
}

/* The peers convert the same terminated text (length -1: they find its end
** as the library does) into a buffer already large enough. */
void BM_StrToWstr_Icu(benchmark::State &state)
{
    std::string s = toUtf8(makePath((int)state.range(0), state.range(1)));
    std::vector<UChar> out(s.size() + 1);
    for (auto _ : state) {
        // Reset on each pass because ICU functions return at once when handed a failure code; a
        // stale error would turn later passes into empty calls.
        UErrorCode ec = U_ZERO_ERROR;
        int32_t n;
        u_strFromUTF8(out.data(), (int32_t)out.size(), &n, s.c_str(), -1, &ec);
        benchmark::DoNotOptimize(ec);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_WstrToStr_Vyr(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), state.range(1));
    std::vector<char> out(4 * w.size() + 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(vyr_wstr_to_str(out.data(), w.c_str()));
}

void BM_WstrToStr_Icu(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), state.range(1));
    // The same output size as in the library's benchmark, with room for the terminator that ICU
    // adds when it fits.
    std::vector<char> out(4 * w.size() + 1);
    for (auto _ : state) {
        UErrorCode ec = U_ZERO_ERROR;
        int32_t n;
        u_strToUTF8(out.data(), (int32_t)out.size(), &n, w.c_str(), -1, &ec);
        benchmark::DoNotOptimize(ec);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Wstrlen_Vyr(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    for (auto _ : state) {
        // Showing the pointer to the optimiser's barrier makes it assume the text may have
        // changed. Without that, the length of a constant string could be computed once and moved
        // out of the loop.
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(vyr_wstrlen(w.c_str()));
    }
}

void BM_Wstrlen_Traits(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(Traits::length(w.c_str()));
    }
}

void BM_Wstrcmp_Vyr(benchmark::State &state)
{
    // The two strings are equal but stored apart, so the compare has to run through to the
    // terminator, its longest case for this length.
    std::u16string a = makePath((int)state.range(0), true), b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(vyr_wstrcmp(a.c_str(), b.c_str()));
    }
}

/* The peer of a terminated compare is one pass that stops at the first
** difference or the common end, called out of line as the library's is; a
** length pass first would be work the library does not do. */
__attribute__((noinline)) int onePassCompare(const char16_t *a, const char16_t *b)
{
    // Testing *a is enough to stop at either end: if b ends first, its zero differs from *a.
    while (*a && *a == *b) {
        a++;
        b++;
    }
    // Both units widen to int, so the difference cannot overflow. "ab" against "a" gives 98 - 0 =
    // 98.
    return (int)*a - (int)*b;
}

void BM_Wstrcmp_Loop(benchmark::State &state)
{
    std::u16string a = makePath((int)state.range(0), true), b = a;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(onePassCompare(a.c_str(), b.c_str()));
    }
}

void BM_Wstrcpy_Vyr(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    std::vector<char16_t> out(w.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.data());
        benchmark::DoNotOptimize(vyr_wstrcpy(out.data(), w.c_str()));
    }
}

void BM_Wstrcpy_Traits(benchmark::State &state)
{
    std::u16string w = makePath((int)state.range(0), true);
    std::vector<char16_t> out(w.size() + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.data());
        // Two passes, one for the length and one for the copy; the + 1 carries the terminator
        // across.
        benchmark::DoNotOptimize(Traits::copy(out.data(), w.c_str(), Traits::length(w.c_str()) + 1));
    }
}

// Registers six runs, the three ASCII lengths first. The benchmarks read the length as range(0)
// and the ASCII flag as range(1).
void pathArgs(benchmark::internal::Benchmark *b)
{
    for (int ascii : {1, 0})
        for (int n : {16, 64, 260})
            b->Args({n, ascii});
}

} // namespace

/* The three formats: a path, an integer, a round-tripping real. */
void BM_Sprintf_Vyr(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        // The counter feeds the arguments, so the text to format changes from pass to pass.
        i++;
        switch (state.range(0)) {
        case 0: benchmark::DoNotOptimize(vyr_sprintf(nullptr, "%s/%s.%d", "models/part", "bracket", i)); break;
        case 1: benchmark::DoNotOptimize(vyr_sprintf(nullptr, "%d", i * 7919)); break;
        default: benchmark::DoNotOptimize(vyr_sprintf(nullptr, "%.17g", i * 0.1)); break;
        }
    }
}

void BM_Sprintf_Glibc(benchmark::State &state)
{
    int i = 0;
    for (auto _ : state) {
        // The longest result here is far below 300 characters, so snprintf does not truncate.
        char buf[300];
        i++;
        switch (state.range(0)) {
        case 0: snprintf(buf, sizeof buf, "%s/%s.%d", "models/part", "bracket", i); break;
        case 1: snprintf(buf, sizeof buf, "%d", i * 7919); break;
        default: snprintf(buf, sizeof buf, "%.17g", i * 0.1); break;
        }
        benchmark::DoNotOptimize(buf);
    }
}

// Takes a variable argument list like the reporters, so the caller pays for the same argument
// set-up. noinline and the two barriers stop the compiler from dropping the call.
__attribute__((noinline)) int emptyReport(const char *name, const char *format, ...)
{
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(format);
    return 0;
}

void BM_SilentReport_ErrCrash(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dbg_err_crash("bench", "value %d", 1));
}

void BM_SilentReport_Info(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(dbg_info("bench", "value %d", 1));
}

void BM_SilentReport_EmptyCall(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(emptyReport("bench", "value %d", 1));
}

// The range is inclusive: 0, 1 and 2 select the path, the integer and the real.
BENCHMARK(BM_Sprintf_Vyr)->DenseRange(0, 2);
BENCHMARK(BM_Sprintf_Glibc)->DenseRange(0, 2);
BENCHMARK(BM_SilentReport_ErrCrash);
BENCHMARK(BM_SilentReport_Info);
BENCHMARK(BM_SilentReport_EmptyCall);
BENCHMARK(BM_StrToWstr_Vyr)->Apply(pathArgs);
BENCHMARK(BM_StrToWstr_Icu)->Apply(pathArgs);
BENCHMARK(BM_WstrToStr_Vyr)->Apply(pathArgs);
BENCHMARK(BM_WstrToStr_Icu)->Apply(pathArgs);
BENCHMARK(BM_Wstrlen_Vyr)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrlen_Traits)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcmp_Vyr)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcmp_Loop)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcpy_Vyr)->Arg(16)->Arg(64)->Arg(260);
BENCHMARK(BM_Wstrcpy_Traits)->Arg(16)->Arg(64)->Arg(260);

namespace {

const int kKeys = 100000;

// The values 0 to 99999, without duplicates. The generator is seeded afresh on each call, so both
// sides of a pair get the same order.
std::vector<int> shuffledKeys()
{
    std::vector<int> k(kKeys);
    for (int i = 0; i < kKeys; ++i)
        k[i] = i;
    std::shuffle(k.begin(), k.end(), std::mt19937(1));
    return k;
}

// Compares instead of subtracting, so the result is right even for ints whose difference would
// overflow.
int cmpIntPtr(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

/* One insert, find and delete cycle over the keys. */
void BM_RbTreeCycle_Vyr(benchmark::State &state)
{
    std::vector<int> keys = shuffledKeys();
    btree_cmp_fn cmp = cmpIntPtr;
    // The barrier makes the compiler treat the pointer as unknown, so the calls through it stay
    // indirect.
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state) {
        btree *t = rb_tree_create(0);
        // The loops take references because the tree functions are handed the address of the key
        // itself; keys must therefore outlive the tree.
        for (int &k : keys)
            rb_insert(t, &k, cmp);
        for (int &k : keys)
            benchmark::DoNotOptimize(btree_find(t, &k, cmp));
        // Deletion takes a node, not a key, so a second search comes first. Since the keys are
        // distinct and all inserted, each search has a node to find.
        for (int &k : keys)
            rb_delete_node(t, (rb_node *)btree_find(t, &k, cmp));
        rb_tree_free(&t);
    }
}

// Turns the three-way result into the strict "less than" that std::set expects; equal keys give 0
// and so false.
struct FnLess {
    btree_cmp_fn cmp;
    bool operator()(const int *a, const int *b) const { return cmp(a, b) < 0; }
};

/* The peer does the same work: the same keys inserted, found and erased in
** the same order, compared through the same function pointer, one node per
** key (the tree takes its nodes from its own pool, the set from the heap). */
void BM_RbTreeCycle_StdSet(benchmark::State &state)
{
    std::vector<int> keys = shuffledKeys();
    btree_cmp_fn cmp = cmpIntPtr;
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state) {
        std::set<const int *, FnLess> s(FnLess{cmp});
        // The set stores pointers into keys. Iterating by value would insert the address of a loop
        // variable that is gone by the next step.
        for (int &k : keys)
            s.insert(&k);
        for (int &k : keys)
            benchmark::DoNotOptimize(s.find(&k));
        // Erasing by iterator after a find mirrors the search-then-delete steps of the tree
        // benchmark.
        for (int &k : keys)
            s.erase(s.find(&k));
    }
}

// Adapts the two-pointer comparison to the record search's signature; the context argument goes
// unused.
int cmpIntRecord(const void *a, const void *b, void *) { return cmpIntPtr(a, b); }

void BM_RecordSearch_Vyr(benchmark::State &state)
{
    std::vector<int> sorted(kKeys), keys = shuffledKeys();
    // Even values only, so half the keys are present and half fall in a gap. Key 6 sits at index
    // 3, while key 7 would belong before the 8 at index 4.
    for (int i = 0; i < kKeys; ++i)
        sorted[i] = 2 * i;
    bsearch_rec_cmp_fn cmp = cmpIntRecord;
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state)
        for (int &k : keys) {
            int pos;
            bsearch_records_pos(kKeys, cmp, sizeof(int), &k, sorted.data(), &pos);
            benchmark::DoNotOptimize(pos);
        }
}

void BM_RecordSearch_LowerBound(benchmark::State &state)
{
    std::vector<int> sorted(kKeys), keys = shuffledKeys();
    for (int i = 0; i < kKeys; ++i)
        sorted[i] = 2 * i;
    bsearch_rec_cmp_fn cmp = cmpIntRecord;
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state)
        for (int &k : keys) {
            // lower_bound passes the element first and the key second, and the lambda keeps that
            // order. The result is the first element not less than the key.
            auto it = std::lower_bound(sorted.begin(), sorted.end(), k,
                                       [cmp](const int &e, int key) { return cmp(&e, &key, nullptr) < 0; });
            benchmark::DoNotOptimize(it);
        }
}

/* The same search through a sorted xar of ints. */
void BM_SortedXarIndex_Vyr(benchmark::State &state)
{
    std::vector<int> keys = shuffledKeys();
    // Allocated and filled before timing, and released after the loop, so just the searches are
    // measured.
    int *sorted = (int *)xar_alloc(kKeys, sizeof(int), 1);
    for (int i = 0; i < kKeys; ++i)
        sorted[i] = 2 * i;
    bsearch_ptr_cmp_fn cmp = cmpIntPtr;
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state)
        for (int &k : keys)
            benchmark::DoNotOptimize(sorted_xar_index(&sorted, &k, cmp));
    xar_free(&sorted);
}

void BM_SortedXarIndex_LowerBound(benchmark::State &state)
{
    std::vector<int> sorted(kKeys), keys = shuffledKeys();
    for (int i = 0; i < kKeys; ++i)
        sorted[i] = 2 * i;
    // Hidden from the optimiser as in the xar version, so both searches pay for an indirect call
    // per comparison.
    bsearch_ptr_cmp_fn cmp = cmpIntPtr;
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state)
        for (int &k : keys) {
            auto it = std::lower_bound(sorted.begin(), sorted.end(), k,
                                       [cmp](const int &e, int key) { return cmp(&e, &key) < 0; });
            benchmark::DoNotOptimize(it);
        }
}

/* 4 MiB of words or-ed into another 4 MiB. */
const int kBitWords = (4 << 20) / 4;

void BM_BitArrayOr_Vyr(benchmark::State &state)
{
    // Bytes 0x0F and 0x30 combine to 0x3F on the first pass. Later passes leave the values as they
    // are, so a needs no reset between iterations.
    std::vector<uint32_t> a(kBitWords, 0x0F0F0F0Fu), b(kBitWords, 0x30303030u);
    for (auto _ : state) {
        bit_array_or(a.data(), b.data(), kBitWords);
        benchmark::DoNotOptimize(a.data());
        benchmark::ClobberMemory();
    }
}

void BM_BitArrayOr_Loop(benchmark::State &state)
{
    std::vector<uint32_t> a(kBitWords, 0x0F0F0F0Fu), b(kBitWords, 0x30303030u);
    for (auto _ : state) {
        uint32_t *x = a.data();
        const uint32_t *y = b.data();
        for (int i = 0; i < kBitWords; ++i)
            x[i] |= y[i];
        benchmark::DoNotOptimize(a.data());
        // Tells the compiler that memory is observed here, so the stores of a pass cannot be
        // dropped although they repeat the previous values.
        benchmark::ClobberMemory();
    }
}

// Subtraction is enough because the ids lie between 0 and 99999 and the difference cannot
// overflow.
int cmpIds(void *, int x, int y) { return x - y; }

void BM_PriorityQueue_Vyr(benchmark::State &state)
{
    std::vector<int> keys = shuffledKeys();
    pqueue_compare_fn cmp = cmpIds;
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state) {
        // A new queue per iteration puts creation, growth and release inside the measured time, as
        // the peer's constructor and destructor are.
        pqueue *q = pqueue_create(cmp, nullptr, 16, 0);
        for (int k : keys)
            pqueue_push(q, k);
        while (!pqueue_is_empty(q))
            benchmark::DoNotOptimize(pqueue_pop(q));
        pqueue_free(&q);
    }
}

// std::priority_queue keeps its greatest element on top, so the test is reversed to bring the
// smallest id up. For 5 and 3 the compare gives 2, which ranks 5 below 3.
struct IdGreater {
    pqueue_compare_fn cmp;
    bool operator()(int a, int b) const { return cmp(nullptr, a, b) > 0; }
};

void BM_PriorityQueue_Std(benchmark::State &state)
{
    std::vector<int> keys = shuffledKeys();
    pqueue_compare_fn cmp = cmpIds;
    benchmark::DoNotOptimize(cmp);
    for (auto _ : state) {
        std::priority_queue<int, std::vector<int>, IdGreater> q(IdGreater{cmp});
        for (int k : keys)
            q.push(k);
        while (!q.empty()) {
            // The top is read before pop because pop returns nothing.
            benchmark::DoNotOptimize(q.top());
            q.pop();
        }
    }
}

} // namespace

BENCHMARK(BM_RbTreeCycle_Vyr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RbTreeCycle_StdSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSearch_Vyr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordSearch_LowerBound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedXarIndex_Vyr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortedXarIndex_LowerBound)->Unit(benchmark::kMillisecond);
// One pass over the arrays is short enough to report in microseconds; the neighbouring cases use
// milliseconds.
BENCHMARK(BM_BitArrayOr_Vyr)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BitArrayOr_Loop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PriorityQueue_Vyr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PriorityQueue_Std)->Unit(benchmark::kMillisecond);
