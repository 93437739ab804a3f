// Status-code names against a hash map filled from the same list, and a
// value read under the vendor key against the registry calls it makes
// (open, query, close) on the same value of the store.
#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "coretools/vyrregstr.h"
#include "coretools/vyrstatusname.h"
#include "coretools/vyrvendorreg.h"
#include "platform/platreg.h"

namespace statusreg {

// Copies the code column in table order. Both name benchmarks look up this same list, so they ask
// for the same codes in the same sequence and the map finds every one of them.
std::vector<int> namedCodes()
{
    int count = 0;
    const vyr_status_row *rows = e_status_rows(&count);
    std::vector<int> codes;
    for (int i = 0; i < count; i++)
        codes.push_back(rows[i].code);
    return codes;
}

void BM_EStatusName(benchmark::State &state)
{
    const std::vector<int> codes = namedCodes();
    for (auto _ : state)
        for (int c : codes)
            benchmark::DoNotOptimize(e_status_name(c));
    // One pass looks up every code, so the reported rate is per lookup: 200 codes over 1,000
    // passes count as 200,000 items.
    state.SetItemsProcessed(state.iterations() * (int64_t)codes.size());
}
BENCHMARK(BM_EStatusName);

void BM_EStatusNameHashMap(benchmark::State &state)
{
    const std::vector<int> codes = namedCodes();
    int count = 0;
    const vyr_status_row *rows = e_status_rows(&count);
    std::unordered_map<int, const char *> names;
    // emplace leaves an existing entry alone, so if a code stood in the table twice, the map would
    // answer with its first name.
    for (int i = 0; i < count; i++)
        names.emplace(rows[i].code, rows[i].name);
    for (auto _ : state)
        for (int c : codes) {
            auto it = names.find(c);
            benchmark::DoNotOptimize(it == names.end() ? "Unknown error macro." : it->second);
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)codes.size());
}
BENCHMARK(BM_EStatusNameHashMap);

void BM_VendorRegGet(benchmark::State &state)
{
    vendor_reg_set("Bench", "Value", "/opt/vyr/bin/program");
    char buf[VYR_REG_TEXT_SIZE];
    for (auto _ : state)
        benchmark::DoNotOptimize(vendor_reg_get("Bench", "Value", buf));
}
BENCHMARK(BM_VendorRegGet);

void BM_VendorRegGetRawCalls(benchmark::State &state)
{
    // Stored before the loop, so that only the reads are timed.
    vendor_reg_set("Bench", "Value", "/opt/vyr/bin/program");
    char buf[VYR_REG_TEXT_SIZE];
    for (auto _ : state) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QVL\\Bench", 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            // size must be set again on each pass: the query takes it as the room in buf and
            // overwrites it with the length of the data, which would otherwise become the next
            // pass's limit.
            DWORD type = 0, size = sizeof buf;
            benchmark::DoNotOptimize(RegQueryValueExA(key, "Value", nullptr, &type, (LPBYTE)buf, &size));
            RegCloseKey(key);
        }
    }
}
BENCHMARK(BM_VendorRegGetRawCalls);

} // namespace statusreg
