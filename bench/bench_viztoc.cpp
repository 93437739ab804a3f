// Reopening a model file with 10,000 sections in chained table blocks,
// reading the table and finding every section by name, against parsing the
// same lines with std::from_chars into a std::unordered_map.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/vizbench_handle.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/viztoc.h"

namespace viztoc_bench {

constexpr int kEntries = 10000;
// This line and the banner start with '#', which is how the reference parser knows to skip them.
const std::string kHeader = "#H a b c d e f g h i 00000000 x\n";
const std::string kBanner = "#Vyr/bench\n";

std::string name_of(int i) { return "SECTION_" + std::to_string(i); }

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Only a mode such as "rb" opens for input. In "w+b" the first letter already selects output, and
// "r+b" does so through its plus sign.
VIZ_FILE *open_file(const std::string &path, const char *mode)
{
    VIZ_FILE *f = vizbench_open_plain(path, mode);
    f->viz_type = 1;
    viz_set_open_mode(f, mode[0] == 'r' && mode[1] != '+' ? VIZ_MODE_INPUT : VIZ_MODE_OUTPUT);
    return f;
}

// Builds the file on the first call, outside the timed loops, and returns the same path
// afterwards. The header, banner, initial table and end marker come first, and the entries are
// then added to that table.
const std::string &model_file()
{
    static std::string path;
    if (!path.empty())
        return path;
    const char *tmp = std::getenv("TMPDIR");
    path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_viztoc_" + std::to_string(getpid()) + ".prt";
    VIZ_FILE *f = open_file(path, "w+b");
    viz_write_bytes(f, kHeader.data(), int(kHeader.size()));
    // The banner begins right after the 32-byte header line.
    f->banner_offset = int64_t(kHeader.size());
    viz_write_bytes(f, kBanner.data(), int(kBanner.size()));
    viz_write_initial_toc(f);
    viz_write_bytes(f, "#END_OF_VIZ\n", 12);
    viz_flush(f);
    // Sections arrive a few at a time, so the table grows in several blocks.
    for (int i = 0; i < kEntries; ++i) {
        // Zeroed first, so the name copied without a terminator is still terminated.
        VIZ_TOC_ENTRY e{};
        const std::u16string n = wide(name_of(i));
        std::copy(n.begin(), n.end(), e.name);
        // Offsets are 97 apart and lengths run from 90 to 96, so no two entries describe
        // overlapping ranges. The section bodies themselves are not written.
        e.offset = uint32_t(i) * 97;
        e.length = 90 + uint32_t(i % 7);
        e.data_length = e.length;
        e.version = 1474;
        e.flags = 1;
        e.ratio = -1;
        e.sum1 = uint32_t(i) & 0xffff;
        // The mask wraps the larger products: i = 9999 gives 69993, which is stored as 4457.
        e.sum2 = uint32_t(i * 7) & 0xffff;
        viz_write_toc_entry(f, &e, -1);
        // True after entries 999, 1999 and so on, so the table goes to disk ten times, 1,000 new
        // entries at a time.
        if (i % 1000 == 999)
            viz_write_toc_to_disk(f, 1, 0);
    }
    // Covers a remainder if kEntries is not a multiple of 1,000.
    viz_write_toc_to_disk(f, 1, 0);
    viz_dispose(&f, 1);
    std::atexit([] { std::remove(path.c_str()); });
    return path;
}

void BM_VizTocReadAndFind(benchmark::State &state)
{
    const std::string &path = model_file();
    // The wide names are prepared before the loop, so the conversion is not timed.
    std::vector<std::u16string> names;
    for (int i = 0; i < kEntries; ++i)
        names.push_back(wide(name_of(i)));
    for (auto _ : state) {
        // A fresh handle in every iteration means no table carries over, and the cost of reading
        // it is measured each time.
        VIZ_FILE *f = open_file(path, "rb");
        int found = 0;
        for (const std::u16string &n : names)
            found += viz_find_toc_entry(f, n.c_str()) != nullptr;
        if (found != kEntries)
            state.SkipWithError("entries missing");
        viz_dispose(&f, 1);
    }
}
BENCHMARK(BM_VizTocReadAndFind)->Unit(benchmark::kMillisecond);

struct Entry {
    uint32_t offset, length, data_length;
    int version;
    uint32_t flags;
    int ratio;
    uint32_t sum1, sum2;
};

// The reference: every 81-byte line not starting with '#' parsed into a map.
void BM_ReferenceFromChars(benchmark::State &state)
{
    const std::string &path = model_file();
    std::vector<std::string> names;
    for (int i = 0; i < kEntries; ++i)
        names.push_back(name_of(i));
    for (auto _ : state) {
        FILE *in = std::fopen(path.c_str(), "rb");
        std::unordered_map<std::string, Entry> map;
        char line[1100];
        while (std::fgets(line, sizeof line, in)) {
            // Besides the '#' lines, the NEXT_TOC_ENTRY lines are passed over, as they are not
            // sections. The blocks are read simply in file order.
            if (line[0] == '#' || std::strncmp(line, "NEXT_TOC_ENTRY", 14) == 0)
                continue;
            const char *end = line + std::strlen(line);
            const char *p = std::strchr(line, ' ');
            if (!p)
                continue;
            std::string name(line, size_t(p - line));
            Entry e{};
            // from_chars does not skip blanks, so the lambda does. If no number follows, the value
            // keeps its zero and p stays where it is.
            auto field = [&](auto &v, int base) {
                while (p < end && *p == ' ')
                    ++p;
                p = std::from_chars(p, end, v, base).ptr;
            };
            // The comma operator fixes the left-to-right order, which must match the columns of
            // the line. Version and ratio are decimal, the ratio being -1 here, and the other
            // fields are hexadecimal.
            field(e.offset, 16), field(e.length, 16), field(e.data_length, 16), field(e.version, 10);
            field(e.flags, 16), field(e.ratio, 10), field(e.sum1, 16), field(e.sum2, 16);
            // emplace would keep the first of two equal names, but the names here are all
            // different.
            map.emplace(std::move(name), e);
        }
        std::fclose(in);
        int found = 0;
        for (const std::string &n : names)
            found += map.count(n) != 0;
        // Requiring every name to be found also shows that no entry line was lost in parsing.
        if (found != kEntries)
            state.SkipWithError("entries missing");
    }
}
BENCHMARK(BM_ReferenceFromChars)->Unit(benchmark::kMillisecond);

} // namespace viztoc_bench
