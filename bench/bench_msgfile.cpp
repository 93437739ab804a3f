// Messages: msg_translate of 10,000 ids from a loaded ID-based file against
// an unordered_map<int, std::string> filled from the same texts; loading and
// indexing a 1 MiB plain message file against std::getline into that map.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrrelease.h"
#include "fileaccess/msgfile.h"

namespace msgbench {

// Message numbers run from 1 to count in the ID-based file and in the map it is compared with.
const int count = 4000;

/* Made once per run and removed at exit; the name outlives the handler. */
std::string scratch()
{
    static std::string dir;
    // The static initialiser does the work on the first call only. If the directory cannot be
    // made, dir stays empty and the caller gets an empty string.
    static const bool made = [] {
        qmoRunLoadSequence();
        const char *tmp = getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrbench.XXXXXX";
        if (!mkdtemp(d.data()))
            return false;
        dir = d;
        atexit([] { std::filesystem::remove_all(dir); });
        return true;
    }();
    (void)made;
    return dir;
}

std::string textOf(int k) { return "Message number " + std::to_string(k) + " of the benchmark file"; }

// Pads with spaces to exactly width characters, and cuts longer text. "4000" at width 20 becomes
// the digits and 16 spaces.
std::string field(const std::string &s, size_t width) { return (s + std::string(width, ' ')).substr(0, width); }

std::string writeIdFile()
{
    std::string texts, lines;
    std::vector<size_t> offsets(count + 1);
    for (int k = 1; k <= count; ++k) {
        // The offset is taken before the text is appended. Text 1 has 38 characters and a NUL, so
        // offsets[2] is 39.
        offsets[k] = texts.size();
        texts += textOf(k) + '\0';
    }
    // Each index line is ten digits and a newline, 11 bytes, and there is one more line than
    // messages because entry 0 is written as zero. That makes 4,001 * 11 = 44,011 bytes.
    size_t indexSize = (count + 1) * 11;
    for (int k = 0; k <= count; ++k) {
        char line[16];
        // For k = 2 the value is 39 + 44,011 + 91 = 44,141, written as "0000044141". The fixed
        // width is what keeps indexSize right.
        std::snprintf(line, sizeof line, "%010zu\n", k ? offsets[k] + indexSize + 91 : 0);
        lines += line;
    }
    std::string header = "#ID-based " + field(std::to_string(count), 20) + field(std::to_string(texts.size()), 20) +
                         field(std::to_string(indexSize), 20) +
                         field(std::string("9 ") + vyr_version_datecode_text(), 22);
    std::string name = scratch() + "/bench.idx";
    std::ofstream(name, std::ios::binary) << header << lines << texts;
    return name;
}

// Writes records of three lines, key, text and a blank one, until the body reaches 1 MiB.
std::string writePlainFile()
{
    std::string name = scratch() + "/bench.txt", body;
    for (int k = 0; body.size() < (1u << 20); ++k)
        body += "Key of message " + std::to_string(k) + "\n" + textOf(k) + "\n\n";
    std::ofstream(name, std::ios::binary) << body;
    return name;
}

// Loads a message file through an index file that holds just its path, and returns 0 on success.
// The load benchmark calls it in its timed loop, so writing the index and the reset count there
// too.
int init(const std::string &file)
{
    std::string index = scratch() + "/bench.ndx";
    // The temporary stream closes at the end of this statement, so the index is complete on disk
    // before VyrIDMsgInit is given its name.
    std::ofstream(index) << file << "\n";
    std::vector<wchar16> w(index.size() + 1);
    vyr_str_to_wstr(w.data(), index.c_str());
    msg_system_reset();
    return VyrIDMsgInit(w.data(), 0);
}

void BM_msg_translate(benchmark::State &state)
{
    if (init(writeIdFile()) != 0)
        state.SkipWithError("load failed");
    const wchar16 *text;
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(msg_translate((9 << 20) + 1 + i % count, &text));
}
BENCHMARK(BM_msg_translate);

void BM_map_lookup(benchmark::State &state)
{
    std::unordered_map<int, std::string> map;
    for (int k = 1; k <= count; ++k)
        map[(9 << 20) + k] = textOf(k);
    for (auto _ : state)
        for (int i = 0; i < 10000; ++i)
            benchmark::DoNotOptimize(map.find((9 << 20) + 1 + i % count)->second.data());
}
BENCHMARK(BM_map_lookup);

void BM_msg_load_1MiB(benchmark::State &state)
{
    std::string file = writePlainFile();
    for (auto _ : state)
        if (init(file) != 0)
            state.SkipWithError("load failed");
    msg_system_reset();
}
BENCHMARK(BM_msg_load_1MiB);

void BM_getline_map_1MiB(benchmark::State &state)
{
    std::string file = writePlainFile();
    for (auto _ : state) {
        // Map and stream are made afresh in each iteration, so building and freeing them is part
        // of the time.
        std::unordered_map<int, std::string> map;
        std::ifstream in(file);
        std::string key, text, blank;
        int k = 0;
        while (std::getline(in, key) && std::getline(in, text)) {
            map[k++] = text;
            // Takes the blank line between records. Without it that line would be read as the next
            // key.
            std::getline(in, blank);
        }
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_getline_map_1MiB);

} // namespace msgbench
