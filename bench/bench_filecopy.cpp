// pfa_copy_file of a 256 MiB file between two file-system records, against
// std::filesystem::copy_file of the same file (overwriting), each run
// copying onto the target the run before left.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfacopy.h"
#include "platform/platcrt_files.h"

namespace bench_filecopy {

const size_t kSize = 256u << 20;

/* The source, written once per process; removed with the targets at exit.
** The name is never destroyed: the exit handler runs after static
** destructors registered later, and must still read it. */
const std::string &source()
{
    static const std::string &name = *new std::string([] {
        qmoRunLoadSequence();
        std::string p = platTempDir() + "/bench_filecopy_src" + std::to_string(getpid());
        FILE *f = fopen(p.c_str(), "wb");
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); i++)
            block[i] = (char)(i * 131 + (i >> 9));
        for (size_t n = 0; f && n < kSize; n += block.size())
            fwrite(block.data(), 1, block.size(), f);
        if (f)
            fclose(f);
        atexit([] {
            std::error_code ec;
            std::filesystem::remove(source(), ec);
            std::filesystem::remove(source() + ".pfa", ec);
            std::filesystem::remove(source() + ".std", ec);
        });
        return p;
    }());
    return name;
}

void PfaCopyFile(benchmark::State &state)
{
    pfa_file *from = pfa_from_name(source().c_str());
    pfa_file *to = pfa_from_name((source() + ".pfa").c_str());
    if (!from || !to) {
        state.SkipWithError("no records");
        return;
    }
    for (auto _ : state)
        if (pfa_copy_file(from, 0, to, 0) != 0) {
            state.SkipWithError("copy failed");
            break;
        }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
    pfa_free_vyr_file(&from);
    pfa_free_vyr_file(&to);
}
BENCHMARK(PfaCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void StdCopyFile(benchmark::State &state)
{
    const std::string target = source() + ".std";
    for (auto _ : state)
        if (!std::filesystem::copy_file(source(), target, std::filesystem::copy_options::overwrite_existing)) {
            state.SkipWithError("copy failed");
            break;
        }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(StdCopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace bench_filecopy
