/*
** The exported file-type check on a 10 MB part (debug off) against the
** engine's check called directly on the same narrow path: the export's own
** cost is the opening, the path conversion and the lock.
*/
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmoloadseq.h"
#include "modeldata/pmetabind.h"
#include "nd/engine/vyrecheck.h"
#include "nd/engine/vyrend.h"
#include "tests/nd/engine/vyremodel_testutil.h"

namespace vyrecheck_bench {

/* The fixture, made once and removed at exit. */
struct Fixture {
    std::string dir, path;
    std::u16string wide;
    Fixture()
    {
        qmoRunLoadSequence();
        pmeta_bind_host_hooks();
        char tmpl[] = "/tmp/bench_vyrecheck.XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        path = dir + "/large.prt";
        if (!vyretest_write_model(path, 1, 1, size_t(10) << 20))
            std::abort();
        wide = vyretest_wide(path);
    }
    ~Fixture()
    {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    static Fixture &get()
    {
        static Fixture f;
        return f;
    }
};

/* Through the exported entry, as a client reaches it by its symbol. */
int (*volatile exported_check)(const char16_t *, int *, int *, bool) = &VyreFileCheckType;

void BM_ExportedCheckType(benchmark::State &state)
{
    const Fixture &f = Fixture::get();
    for (auto _ : state) {
        int type = 0, subtype = 0;
        benchmark::DoNotOptimize(exported_check(f.wide.c_str(), &type, &subtype, false));
        benchmark::DoNotOptimize(subtype);
    }
}
BENCHMARK(BM_ExportedCheckType);

void BM_DirectCheckType(benchmark::State &state)
{
    const Fixture &f = Fixture::get();
    for (auto _ : state) {
        int type = 0, subtype = 0;
        benchmark::DoNotOptimize(vyre_file_check_type(f.path.c_str(), &type, &subtype));
        benchmark::DoNotOptimize(subtype);
    }
}
BENCHMARK(BM_DirectCheckType);

} // namespace vyrecheck_bench
