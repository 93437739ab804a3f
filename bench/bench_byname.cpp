// Records by name and directory scans.
//  - pfa_from_name, pfa_get_full_name and pfa_free_vyr_file on typical model
//    paths, against std::filesystem::path parsing with stem, extension and
//    string.
//  - pfa_scandir of a 10,000-entry directory sorted by name and version,
//    against readdir plus std::sort of the names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfascandir.h"

namespace bench_byname {

// Times two jobs, building a file record from a path and listing a big directory in sorted order,
// against standard-library and POSIX code doing comparable work. The path pair walks one shared
// table of names; the scan pair shares one scratch directory, made on first use and emptied and
// removed at exit. The two benchmarks that call the library run the load sequence first, outside
// their timed loops, and a function-local static keeps it to a single run.
void loadOnce()
{
    static bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
}

// The mix covers absolute and relative paths, and one name without a trailing number.
const char *const kPaths[] = {
    "/home/user/projects/pump/housing.prt.12",
    "/home/user/projects/pump/pump_assembly.asm.3",
    "/srv/models/library/fasteners/bolt_m8x40.prt",
    "/tmp/work/drawing_sheet_01.drw.7",
    "relative/dir/bracket.prt.1",
    "/data/cad/vehicle/chassis/frame_rail_left.prt.105",
};

// The index wraps around the six paths, so iteration 6 takes the first again. The record is freed
// inside the loop, which puts its release in the measured time and keeps records from piling up.
void BM_ByName_FromNameFullNameFree(benchmark::State &state)
{
    loadOnce();
    char full[PFA_NAME_SIZE];
    size_t i = 0;
    for (auto _ : state) {
        pfa_file *r = pfa_from_name(kPaths[i++ % std::size(kPaths)]);
        pfa_get_full_name(r, full);
        benchmark::DoNotOptimize(full);
        pfa_free_vyr_file(&r);
    }
}
BENCHMARK(BM_ByName_FromNameFullNameFree);

void BM_ByName_FilesystemPath(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state) {
        std::filesystem::path p(kPaths[i++ % std::size(kPaths)]);
        // For housing.prt.12 the stem is "housing.prt" and the extension ".12"; for bolt_m8x40.prt
        // they are "bolt_m8x40" and ".prt".
        std::string stem = p.stem().string(), ext = p.extension().string(), s = p.string();
        /* pfa_from_name must ask the file system whether a name without a
        ** final slash is a directory (one stat); the reference does the same. */
        std::error_code ec;
        benchmark::DoNotOptimize(std::filesystem::is_directory(p, ec));
        benchmark::DoNotOptimize(stem);
        benchmark::DoNotOptimize(ext);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_ByName_FilesystemPath);

/* A scratch directory of 10,000 files: m0.prt.1 ... m99.prt.100. */
struct Directory {
    std::string path;
    Directory()
    {
        const char *tmp = getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrbench.XXXXXX";
        // mkdtemp overwrites the X's in place, hence the writable data(). On failure the path
        // becomes empty, and the loop below then creates nothing.
        if (!mkdtemp(path.data()))
            path.clear();
        for (int i = 0; !path.empty() && i < 10000; i++) {
            // The stem changes fastest: i = 0 gives m0.prt.1, i = 250 gives m50.prt.3 and i = 9999
            // gives m99.prt.100.
            std::string name = path + "/m" + std::to_string(i % 100) + ".prt." + std::to_string(i / 100 + 1);
            if (FILE *f = fopen(name.c_str(), "w"))
                fclose(f);
        }
    }
    ~Directory()
    {
        // rmdir takes only an empty directory, so the files go first. With an empty path both
        // opendir and rmdir fail and nothing is touched.
        if (DIR *d = opendir(path.c_str())) {
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    unlink((path + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(path.c_str());
    }
};

// Built on the first call, so the cost of creating the files falls outside both timed loops.
Directory &directory()
{
    static Directory d;
    return d;
}

void BM_ByName_ScandirSorted(benchmark::State &state)
{
    loadOnce();
    pfa_file *d = pfa_from_dir_name(directory().path.c_str());
    int count = 0;
    for (auto _ : state) {
        pfa_file **array = nullptr;
        pfa_scandir(d, PFA_SCAN_FILES | PFA_SCAN_SORT, nullptr, nullptr, &count, &array);
        benchmark::DoNotOptimize(array);
    }
    state.counters["entries"] = count;
    pfa_free_vyr_file(&d);
}
BENCHMARK(BM_ByName_ScandirSorted)->Unit(benchmark::kMillisecond);

void BM_ByName_ReaddirSort(benchmark::State &state)
{
    const std::string &path = directory().path;
    size_t count = 0;
    for (auto _ : state) {
        std::vector<std::string> names;
        if (DIR *d = opendir(path.c_str())) {
            // The two dot entries are skipped so that the count covers just the created files.
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                    names.emplace_back(e->d_name);
            closedir(d);
        }
        // This is plain character order: m0.prt.10 sorts before m0.prt.2.
        std::sort(names.begin(), names.end());
        count = names.size();
        benchmark::DoNotOptimize(names.data());
    }
    state.counters["entries"] = (double)count;
}
BENCHMARK(BM_ByName_ReaddirSort)->Unit(benchmark::kMillisecond);

} // namespace bench_byname
