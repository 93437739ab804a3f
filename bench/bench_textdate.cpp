// The core's wildcard match against glibc's fnmatch (FNM_NOESCAPE) on file
// names and patterns with one, two and three stars; the core's calendar
// seconds and ptime time value against glibc's timegm and mktime; a sorted
// string-list insert against std::set<std::string>.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fnmatch.h>
#include <set>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/vyrdate.h"
#include "coretools/vyrstrlist.h"

namespace {

struct MatchCase {
    const char *text, *pattern;
};

// In the second case the first star takes "acket_assembly", the question marks take "04" and the
// last star takes ".prt". The third text ends in b and its pattern in c, so it cannot match, and a
// matcher may try many ways to place the stars before giving up.
const MatchCase kMatches[] = {
    {"bracket_assembly_0042.prt.17", "*.prt.*"},
    {"bracket_assembly_0042.prt.17", "br*_0??2*.17"},
    {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*c"},
};

void BM_WildcardCore(benchmark::State &state)
{
    const MatchCase &c = kMatches[state.range(0)];
    for (auto _ : state)
        benchmark::DoNotOptimize(str_wildcard_match(c.text, c.pattern));
}
// Both ends are included, so the range must stay in step with the three entries of kMatches.
BENCHMARK(BM_WildcardCore)->DenseRange(0, 2);

void BM_WildcardFnmatch(benchmark::State &state)
{
    const MatchCase &c = kMatches[state.range(0)];
    // fnmatch takes the pattern first, the other way round from the core's function. FNM_NOESCAPE
    // makes a backslash an ordinary character.
    for (auto _ : state)
        benchmark::DoNotOptimize(fnmatch(c.pattern, c.text, FNM_NOESCAPE));
}
BENCHMARK(BM_WildcardFnmatch)->DenseRange(0, 2);

// Steps of about 90 days from 1973 to 2036 give 258 UTC records, spread over seasons and leap
// years. All of them stay below the 32-bit limit of 2038.
std::vector<struct tm> dates()
{
    std::vector<struct tm> out;
    for (time_t t = 100000000; t < 2100000000; t += 7777777) {
        struct tm g;
        gmtime_r(&t, &g);
        out.push_back(g);
    }
    return out;
}

void BM_CalendarSecondsCore(benchmark::State &state)
{
    std::vector<struct tm> d = dates();
    for (auto _ : state)
        for (const struct tm &t : d)
            benchmark::DoNotOptimize(vyr_tm_to_utc_seconds(&t));
}
BENCHMARK(BM_CalendarSecondsCore);

void BM_CalendarSecondsTimegm(benchmark::State &state)
{
    std::vector<struct tm> d = dates();
    // Copies each record, because timegm may normalize the one it is given; the input stays the
    // same for every pass.
    for (auto _ : state)
        for (struct tm t : d)
            benchmark::DoNotOptimize(timegm(&t));
}
BENCHMARK(BM_CalendarSecondsTimegm);

/* Local records of the same few dates: the zone-offset cache answers most. */
void BM_LocalSecondsCore(benchmark::State &state)
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library take up the new TZ value, which holds for the whole process. The rule is
    // one hour ahead of UTC, two in summer, from the last Sunday of March to the last Sunday of
    // October.
    tzset();
    for (auto _ : state)
        for (int h = 0; h < 24; h++) {
            ptime p = {0, 30, h, 15, 6, 126, 1};
            benchmark::DoNotOptimize(ptime_to_seconds(&p));
        }
}
BENCHMARK(BM_LocalSecondsCore);

void BM_LocalSecondsMktime(benchmark::State &state)
{
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    for (auto _ : state)
        for (int h = 0; h < 24; h++) {
            // Built anew for each call, since mktime writes back into it. The date is 15 July
            // 2026, and -1 leaves the summer time question to the library: 00:30 local is 22:30
            // UTC on the 14th.
            struct tm t = {};
            t.tm_min = 30;
            t.tm_hour = h;
            t.tm_mday = 15;
            t.tm_mon = 6;
            t.tm_year = 126;
            t.tm_isdst = -1;
            benchmark::DoNotOptimize(mktime(&t));
        }
}
BENCHMARK(BM_LocalSecondsMktime);

// The fixed seed gives both benchmarks the same names in the same order. The numbers are not
// padded, so text order differs from numeric order: part_10.prt sorts before part_9.prt.
std::vector<std::string> names()
{
    std::vector<std::string> out;
    unsigned x = 12345;
    for (int i = 0; i < 2000; i++) {
        x = x * 1103515245u + 12345u;
        out.push_back("part_" + std::to_string(x % 100000) + ".prt");
    }
    return out;
}

void BM_SortedAddCore(benchmark::State &state)
{
    std::vector<std::string> n = names();
    for (auto _ : state) {
        // Starts empty on each pass and is freed inside the loop, so building and freeing are both
        // timed, as they are for the set, which is destroyed at the end of its pass.
        char **list = nullptr;
        for (const std::string &s : n)
            string_xarray_sorted_add(&list, s.c_str());
        xar_free_ptrs(&list);
    }
}
BENCHMARK(BM_SortedAddCore);

void BM_SortedAddStdSet(benchmark::State &state)
{
    std::vector<std::string> n = names();
    for (auto _ : state) {
        std::set<std::string> set;
        for (const std::string &s : n)
            set.insert(s);
        benchmark::DoNotOptimize(set.size());
    }
}
BENCHMARK(BM_SortedAddStdSet);

} // namespace
