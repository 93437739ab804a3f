// File utilities: the highest version of a name in a directory of 1,000
// versioned files against a readdir scan with strtol of each suffix; and the
// line-end repair of a 64 MiB model text against a plain loop that reads,
// drops each CR of a CR LF and writes the same 32,768-byte blocks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfacrlf.h"
#include "fileaccess/pfaversname.h"

namespace fileutilbench {

// Times two file utilities against hand-written loops, each on files made in a fresh scratch
// directory that is removed after the timed loop. The directory is created under TMPDIR when that
// is set and not empty, otherwise under /tmp, and an empty string reports that mkdtemp failed. The
// load sequence runs here, once per process, so a benchmark must call this before it uses the
// library. The version pair checks its answer on every pass; the repair pair deletes its output
// between passes with the clock stopped.
std::string scratch()
{
    static bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrbench.XXXXXX";
    return mkdtemp(dir.data()) ? dir : std::string();
}

// Handles a flat directory only: unlink does not remove subdirectories, and rmdir succeeds only
// once the directory is empty. For an empty name both opendir and rmdir fail and nothing is
// removed.
void removeDirectory(const std::string &dir)
{
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

/* a.prt.1 ... a.prt.1000. */
std::string versionedDirectory()
{
    std::string dir = scratch();
    // The test for an empty name matters: without it a failed scratch() would lead to files such
    // as /a.prt.1 in the root directory.
    for (int i = 1; !dir.empty() && i <= 1000; i++)
        if (FILE *f = fopen((dir + "/a.prt." + std::to_string(i)).c_str(), "w"))
            fclose(f);
    return dir;
}

void BM_HighestVersion(benchmark::State &state)
{
    std::string dir = versionedDirectory();
    std::string name = dir + "/a.prt";
    // Copies each char into one char16_t, which is a correct conversion only for ASCII paths.
    std::u16string wide(name.begin(), name.end());
    for (auto _ : state) {
        int v = vyr_get_highest_version(wide.c_str());
        if (v != 1000)
            state.SkipWithError("wrong highest version");
        benchmark::DoNotOptimize(v);
    }
    removeDirectory(dir);
}

void BM_HighestVersion_Readdir(benchmark::State &state)
{
    std::string dir = versionedDirectory();
    for (auto _ : state) {
        int best = 0;
        if (DIR *d = opendir(dir.c_str())) {
            // readdir promises no order, so every entry must be looked at and the maximum kept.
            while (dirent *e = readdir(d)) {
                if (strncmp(e->d_name, "a.prt", 5) != 0)
                    continue;
                const char *rest = e->d_name + 5;
                // A bare a.prt counts as version 1, a.prt.37 gives 37, and a name such as a.prtx
                // gives 0, which can never replace best.
                long v = !*rest ? 1 : *rest == '.' ? strtol(rest + 1, nullptr, 10) : 0;
                if (v > best)
                    best = (int)v;
            }
            closedir(d);
        }
        if (best != 1000)
            state.SkipWithError("wrong highest version");
        benchmark::DoNotOptimize(best);
    }
    removeDirectory(dir);
}

/* A 64 MiB model text with CR LF line ends. */
std::string damagedModel(const std::string &dir)
{
    std::string path = dir + "/m.prt";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return "";
    std::string line = "#VIZ PART 1 2 3 4 5 6 R21X\r\n";
    fwrite(line.data(), 1, line.size(), f);
    size_t written = line.size();
    // Counts bytes, not lines, and stops after the first line that reaches 67,108,864, so the file
    // may run past 64 MiB by less than one line.
    for (unsigned i = 0; written < (64u << 20); i++) {
        char text[96];
        int n = snprintf(text, sizeof text, "%u 12.5 -3.25 some words of a record line %u\r\n", i, i * 7);
        fwrite(text, 1, (size_t)n, f);
        written += (size_t)n;
    }
    fclose(f);
    return path;
}

void BM_RepairCrlf(benchmark::State &state)
{
    std::string dir = scratch();
    std::string in = damagedModel(dir), out = dir + "/m.prt.2";
    for (auto _ : state) {
        int status = 0;
        if (!repair_model_file_by_names(in.c_str(), in.c_str(), &status, nullptr))
            state.SkipWithError("no repair");
        state.PauseTiming();
        // The output must go before the next pass, so that each repair starts from the same
        // directory contents.
        unlink(out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (64 << 20));
    removeDirectory(dir);
}

void BM_RepairCrlf_PlainLoop(benchmark::State &state)
{
    std::string dir = scratch();
    std::string in = damagedModel(dir), out = dir + "/m.prt.2";
    // The extra byte is for a CR held over from the previous block, written ahead of a full block
    // from which nothing is dropped.
    static char block[PFA_CRLF_BLOCK], converted[PFA_CRLF_BLOCK + 1];
    for (auto _ : state) {
        int from = open(in.c_str(), O_RDONLY | O_CLOEXEC);
        // O_EXCL makes the open fail if the file exists, so the unlink at the end of each pass is
        // required.
        int to = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        bool held = false;
        ssize_t n;
        while ((n = read(from, block, sizeof block)) > 0) {
            size_t o = 0;
            // A CR at the end of a block is undecided until the next byte is read. With "ab\r"
            // followed by "\ncd" the CR is dropped; followed by "xcd" it is written first, giving
            // "\rxcd".
            if (held && block[0] != '\n')
                converted[o++] = '\r';
            held = false;
            for (ssize_t i = 0; i < n; i++) {
                if (block[i] != '\r')
                    converted[o++] = block[i];
                else if (i + 1 == n)
                    held = true;
                else if (block[i + 1] != '\n')
                    converted[o++] = '\r';
            }
            if (write(to, converted, o) != (ssize_t)o)
                state.SkipWithError("write failed");
        }
        close(from);
        close(to);
        state.PauseTiming();
        unlink(out.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (64 << 20));
    removeDirectory(dir);
}

BENCHMARK(BM_HighestVersion);
BENCHMARK(BM_HighestVersion_Readdir);
BENCHMARK(BM_RepairCrlf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepairCrlf_PlainLoop)->Unit(benchmark::kMillisecond);

} // namespace fileutilbench
