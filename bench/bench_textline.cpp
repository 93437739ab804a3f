// Text lines of any length: every line of a 64 MiB file of lines from 10 to
// 5,000 bytes read into a wide buffer through a file-access record, against
// getline(3) on the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfatextline.h"

namespace textlinebench {

/* Made once per run and removed at exit. */
const std::string &textFile()
{
    // Built on the first call, which each benchmark makes ahead of its timed loop. An empty path
    // means the file could not be created.
    static std::string path = [] {
        qmoRunLoadSequence();
        const char *tmp = getenv("TMPDIR");
        std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrbench_lines.XXXXXX";
        // mkstemp replaces the six X characters in place, so p holds the real name afterwards.
        int fd = mkstemp(p.data());
        if (fd < 0)
            return std::string();
        FILE *f = fdopen(fd, "wb");
        unsigned seed = 12345;
        std::string line;
        for (size_t total = 0; total < (64u << 20);) {
            seed = seed * 1103515245u + 12345u;
            // The remainder runs from 0 to 4,990, giving 10 to 5,000 characters before the
            // newline. The last line is written whole, so the file can pass 64 MiB by up to 5,000
            // bytes.
            size_t len = 10 + (seed >> 8) % 4991;
            line.assign(len, 'a' + (char)(seed % 26));
            line += '\n';
            fwrite(line.data(), 1, line.size(), f);
            total += line.size();
        }
        fclose(f);
        atexit([] { unlink(textFile().c_str()); });
        return p;
    }();
    return path;
}

void BM_PfaTextLines(benchmark::State &state)
{
    const std::string &path = textFile();
    for (auto _ : state) {
        pfa_file *f = pfa_from_name(path.c_str());
        if (!f || pfa_fopen(f, 0, "rb") != 0) {
            state.SkipWithError("cannot open");
            break;
        }
        // One buffer serves all lines of a pass and is freed once after the loop. Starting from
        // null each time makes its growth part of the measured work, as with getline's buffer
        // below.
        wchar16 *line = nullptr;
        long lines = 0;
        // Any nonzero result ends the count, whatever its cause.
        while (get_pfa_text_file_line(f, &line) == 0)
            ++lines;
        benchmark::DoNotOptimize(lines);
        xar_free(&line);
        pfa_close(f);
        pfa_free_vyr_file(&f);
    }
}
BENCHMARK(BM_PfaTextLines)->Unit(benchmark::kMillisecond);

void BM_GetlineReference(benchmark::State &state)
{
    const std::string &path = textFile();
    for (auto _ : state) {
        FILE *f = fopen(path.c_str(), "rb");
        char *buf = nullptr;
        // A null buffer with zero capacity lets getline allocate, and it enlarges both as longer
        // lines come.
        size_t cap = 0;
        long lines = 0;
        // The length includes the newline, so even a blank line counts as 1; the end of the file
        // gives -1.
        while (getline(&buf, &cap, f) > 0)
            ++lines;
        benchmark::DoNotOptimize(lines);
        free(buf);
        fclose(f);
    }
}
BENCHMARK(BM_GetlineReference)->Unit(benchmark::kMillisecond);

} // namespace textlinebench
