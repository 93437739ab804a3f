// A record of 10,000 elements (an integer, a double, a wide string and a
// nested record each) written in the compact text form through the
// structure codec and read back, against the same values printed with
// fprintf into an open_memstream buffer and scanned back with sscanf.
// Allocations (malloc, calloc, realloc and operator new) are counted per
// field in the release build.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "bench/vizbench_handle.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"
#include "tests/modelfile/vizdd_testutil.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Sanitizers put their own allocator in place of malloc, so the counting replacements below are
// left out of such builds and allocs_per_field then reads 0.
#define VIZ_BENCH_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VIZ_BENCH_SANITIZED 1
#endif

namespace vizstruct_bench {
// Constant-initialized, so it is ready for allocations made before any static constructor runs.
// The benchmarks use only differences between two readings, which cancels whatever came before.
int64_t g_allocations = 0;
}

#ifndef VIZ_BENCH_SANITIZED
// Every allocation of the process is counted on its way to the C library.
extern "C" {
// The C library's own entry points. The replacements must forward to these, because calling malloc
// from inside malloc would recurse without end. Since the blocks still come from the C library,
// free needs no replacement.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *malloc(size_t n) noexcept
{
    ++vizstruct_bench::g_allocations;
    return __libc_malloc(n);
}
void *calloc(size_t n, size_t m) noexcept
{
    ++vizstruct_bench::g_allocations;
    return __libc_calloc(n, m);
}
// Each call counts as one allocation, even when the block grows in place.
void *realloc(void *p, size_t n) noexcept
{
    ++vizstruct_bench::g_allocations;
    return __libc_realloc(p, n);
}
}
#endif

namespace vizstruct_bench {

constexpr int kElements = 10000;
// i, d, w and sub.id, which makes 40,000 fields per iteration. Adding a member to Elem means
// changing this, elem_fields and its count in big_fields.
constexpr int kFieldsPerElement = 4;

struct Sub {
    int32_t id;
};
struct Elem {
    int32_t i;
    double d;
    char16_t *w;
    Sub sub;
};
struct Big {
    Elem *elems; // xar
};

// The tables are built from the inside out: each one points at the field array before it, and the
// offsets and sizes must follow the structs above.
VIZ_DD_ENTRY sub_fields[] = {viz_test_entry("id", VIZ_T_INT, offsetof(Sub, id))};
// w is marked as a pointer because Elem holds only the address of its text, while sub has no flag
// because it lies inside Elem by value.
VIZ_DD_ENTRY elem_fields[] = {
    viz_test_entry("i", VIZ_T_INT, offsetof(Elem, i)),
    viz_test_entry("d", VIZ_T_DOUBLE, offsetof(Elem, d)),
    viz_test_entry("w", uint32_t(VIZ_T_WSTRING) | VIZ_POINTER, offsetof(Elem, w)),
    viz_test_table("sub", 0, sub_fields, 1, sizeof(Sub), offsetof(Elem, sub)),
};
VIZ_DD_ENTRY big_fields[] = {viz_test_table("elems", VIZ_XAR, elem_fields, 4, sizeof(Elem), offsetof(Big, elems))};
VIZ_DD_ENTRY big_table = viz_test_table("big", VIZ_POINTER, big_fields, 1, sizeof(Big));

// Widens char by char, which is right only for ASCII text such as the generated names.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The elements borrow their text from strings, so both must live equally long, and a copy of Data
// would still point into the original's strings. Nothing here may be passed to release(), which
// frees each w.
struct Data {
    Big big{};
    std::vector<std::u16string> strings;
    Data()
    {
        big.elems = static_cast<Elem *>(xar_alloc(kElements, sizeof(Elem), 16));
        // Reserving up front keeps the string objects from moving while elements already point at
        // their characters.
        strings.reserve(kElements);
        for (int k = 0; k < kElements; ++k) {
            strings.push_back(wide("element_name_" + std::to_string(k)));
            Elem &e = big.elems[k];
            // Runs from -5000 at k = 0 to 364963 at k = 9999, so both signs are covered.
            e.i = k * 37 - 5000;
            // The added fraction gives most values a long decimal form: k = 0 yields 0.333...,
            // while k = 1 yields exactly 0.5.
            e.d = k * 0.25 + 1.0 / (k + 3);
            e.w = strings.back().data();
            e.sub.id = k % 97;
        }
    }
};
// Built on the first call. The write benchmarks call it once before reading the allocation
// counter, so that building the data is not charged to them.
const Data &data()
{
    static const Data d;
    return d;
}

std::string scratch(const char *what) { return vizbench_scratch("bench_vizstruct", what); }

VIZ_FILE *open_handle(const std::string &path, const char *mode) { return vizbench_open(path, mode); }

// Opening, flushing and disposing of the handle are part of the measured time, and each call
// writes the same path again.
void write_codec(const std::string &path)
{
    VIZ_FILE *f = open_handle(path, "wb");
    viz_writestruct(f, 0, &big_table, const_cast<Big *>(&data().big), nullptr);
    viz_flush_buffer(f, 1);
    viz_dispose(&f, 1);
}

// Returns a record the caller must hand to release(), or null if the opening level could not be
// read. The first-level line has to be consumed before the structure itself is read.
Big *read_codec(const std::string &path)
{
    VIZ_FILE *f = open_handle(path, "rb");
    char line[VIZ_LINE_SIZE];
    Big *got = nullptr;
    if (viz_read_first_level(f) == 1 && viz_get_level_line(f, line, 0))
        viz_readstruct(f, 1, &big_table, &got);
    viz_dispose(&f, 1);
    return got;
}

// Frees from the inside out, since the strings are reachable only through the array and the array
// only through the record. Null is accepted, so a failed read can be passed straight in.
void release(Big *b)
{
    if (!b)
        return;
    for (int k = 0; k < xar_count(&b->elems); ++k)
        rlsmem(b->elems[k].w);
    xar_free(&b->elems);
    rlsmem(b);
}

// The reference: one line per value, as plain as fprintf makes them.
std::string write_reference()
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    const Big &b = data().big;
    char narrow[64];
    for (int k = 0; k < kElements; ++k) {
        const Elem &e = b.elems[k];
        size_t n = 0;
        // Stops at 63 characters to leave room for the terminator, which matches the %63s used
        // when scanning. The longest name, element_name_9999, has 17.
        for (const char16_t *p = e.w; *p && n + 1 < sizeof narrow; ++p)
            narrow[n++] = char(*p);
        narrow[n] = 0;
        std::fprintf(out, "2 3 %d\n2 4 %.17g\n2 5 %s\n2 6 %d\n", e.i, e.d, narrow, e.sub.id);
    }
    // buf and size are final only once the stream is flushed or closed, so the text is copied
    // after this.
    std::fclose(out);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

// Each element's four lines are scanned as a string of their own, so that
// sscanf does not measure the rest of the text on every call.
std::vector<Elem> read_reference(std::string &text)
{
    // Elements start zeroed, so w stays null in each one the scan does not reach. The callers free
    // every w and rely on that.
    std::vector<Elem> out(kElements);
    char *p = text.data();
    char *const end = p + text.size();
    char narrow[64];
    for (int k = 0; k < kElements && p < end; ++k) {
        char *stop = p;
        for (int line = 0; line < 4 && stop; ++line) {
            // Each pass moves stop just past the next newline. With no newline left it becomes
            // null, and an incomplete last element is dropped.
            stop = static_cast<char *>(std::memchr(stop, '\n', size_t(end - stop)));
            if (stop)
                ++stop;
        }
        if (!stop)
            break;
        // After the last element stop equals end, which is the string's own terminator, so reading
        // it and writing zero there is still valid.
        const char kept = *stop;
        *stop = 0;
        Elem &e = out[k];
        const int got = std::sscanf(p, "2 3 %d\n2 4 %lf\n2 5 %63s\n2 6 %d", &e.i, &e.d, narrow, &e.sub.id);
        *stop = kept;
        if (got != 4)
            break;
        p = stop;
        const size_t n = std::strlen(narrow);
        e.w = static_cast<char16_t *>(std::malloc((n + 1) * sizeof(char16_t)));
        // Runs to n inclusive to copy the terminator. The unsigned cast keeps bytes above 127 from
        // being sign-extended.
        for (size_t j = 0; j <= n; ++j)
            e.w[j] = char16_t(static_cast<unsigned char>(narrow[j]));
    }
    return out;
}

// For example, 80,000 allocations in one iteration give 80,000 / (1 * 10,000 * 4) = 2 per field.
// The item rate counts elements, not fields.
void per_field(benchmark::State &state, int64_t allocations)
{
    state.counters["allocs_per_field"] =
        double(allocations) / (double(state.iterations()) * kElements * kFieldsPerElement);
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}

void BM_CodecWrite(benchmark::State &state)
{
    const std::string path = scratch("write");
    data();
    const int64_t before = g_allocations;
    for (auto _ : state)
        write_codec(path);
    per_field(state, g_allocations - before);
    std::remove(path.c_str());
}
BENCHMARK(BM_CodecWrite)->Unit(benchmark::kMillisecond);

void BM_ReferenceWrite(benchmark::State &state)
{
    data();
    const int64_t before = g_allocations;
    for (auto _ : state)
        benchmark::DoNotOptimize(write_reference());
    per_field(state, g_allocations - before);
}
BENCHMARK(BM_ReferenceWrite)->Unit(benchmark::kMillisecond);

void BM_CodecRead(benchmark::State &state)
{
    const std::string path = scratch("read");
    write_codec(path);
    // One round trip is checked before the counter is read, so its allocations stay out of the
    // result.
    Big *check = read_codec(path);
    if (!check || xar_count(&check->elems) != kElements)
        state.SkipWithError("the codec did not read back what it wrote");
    release(check);
    const int64_t before = g_allocations;
    for (auto _ : state) {
        Big *b = read_codec(path);
        benchmark::DoNotOptimize(b);
        state.PauseTiming();
        release(b);
        state.ResumeTiming();
    }
    per_field(state, g_allocations - before);
    std::remove(path.c_str());
}
BENCHMARK(BM_CodecRead)->Unit(benchmark::kMillisecond);

void BM_ReferenceRead(benchmark::State &state)
{
    // Not const, because read_reference writes a zero into the text at each element's end and then
    // puts the old byte back, leaving it intact for the next iteration.
    std::string text = write_reference();
    {
        std::vector<Elem> check = read_reference(text);
        // Scanning stops at the first failure, so a non-null last element proves that all 10,000
        // were read.
        if (check.back().w == nullptr)
            state.SkipWithError("the reference did not read back what it wrote");
        for (Elem &e : check)
            std::free(e.w);
    }
    const int64_t before = g_allocations;
    for (auto _ : state) {
        std::vector<Elem> got = read_reference(text);
        benchmark::DoNotOptimize(got.data());
        state.PauseTiming();
        for (Elem &e : got)
            std::free(e.w);
        state.ResumeTiming();
    }
    per_field(state, g_allocations - before);
}
BENCHMARK(BM_ReferenceRead)->Unit(benchmark::kMillisecond);

} // namespace vizstruct_bench
