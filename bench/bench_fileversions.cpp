// Version resolution: pfa_fopen with choice 1 (the newest version, read)
// and choice 2 (the next free version, written and removed again) in
// directories of 10, 1,000 and 10,000 entries holding many versions of ten
// names, against an opendir/readdir scan for the name's versions followed
// by fopen of the resolved name (and remove for choice 2).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"

namespace {

/* A scratch directory of `entries` files: m0.prt.1 ... m9.prt.k. */
std::string makeDirectory(int entries)
{
    static bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
    const char *tmp = getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrbench.XXXXXX";
    if (!mkdtemp(dir.data()))
        return "";
    for (int i = 0; i < entries; i++) {
        std::string name = dir + "/m" + std::to_string(i % 10) + ".prt." + std::to_string(i / 10 + 1);
        if (FILE *f = fopen(name.c_str(), "w"))
            fclose(f);
    }
    return dir;
}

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

/* The highest version of base found by a prefix scan; -1 when none. */
int scanNewest(const std::string &dir, const char *base)
{
    size_t n = strlen(base);
    int best = -1;
    DIR *d = opendir(dir.c_str());
    if (!d)
        return -1;
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, base, n) != 0)
            continue;
        const char *rest = e->d_name + n;
        int v = !*rest ? 0 : *rest == '.' && rest[1] >= '1' && rest[1] <= '9' ? atoi(rest + 1) : -1;
        if (v > best)
            best = v;
    }
    closedir(d);
    return best;
}

void BM_FopenVersion(benchmark::State &state)
{
    const int choice = (int)state.range(1);
    std::string dir = makeDirectory((int)state.range(0));
    pfa_file *r = nullptr;
    if (dir.empty() || pfa_alloc_vyr_file(&r) || pfa_put_full_name(r, (dir + "/m3.prt").c_str())) {
        state.SkipWithError("no scratch directory");
        return;
    }
    char full[PFA_NAME_SIZE];
    for (auto _ : state) {
        if (pfa_fopen(r, choice, choice == 2 ? "w" : "r") != 0) {
            state.SkipWithError("pfa_fopen failed");
            break;
        }
        pfa_close(r);
        if (choice == 2 && pfa_get_full_name(r, full) == 0)
            unlink(full);
    }
    pfa_free_vyr_file(&r);
    removeDirectory(dir);
}

void BM_FopenVersion_Readdir(benchmark::State &state)
{
    const int choice = (int)state.range(1);
    std::string dir = makeDirectory((int)state.range(0));
    for (auto _ : state) {
        int v = scanNewest(dir, "m3.prt");
        v = choice == 2 ? (v < 0 ? 1 : v == 0 ? 2 : v + 1) : v;
        std::string name = dir + "/m3.prt";
        if (v > 0)
            (name += ".") += std::to_string(v);
        FILE *f = fopen(name.c_str(), choice == 2 ? "w" : "r");
        if (!f) {
            state.SkipWithError("fopen failed");
            break;
        }
        fclose(f);
        if (choice == 2)
            unlink(name.c_str());
    }
    removeDirectory(dir);
}

void sizes(benchmark::internal::Benchmark *b)
{
    for (int choice : {1, 2})
        for (int entries : {10, 1000, 10000})
            b->Args({entries, choice});
}

} // namespace

BENCHMARK(BM_FopenVersion)->Apply(sizes);
BENCHMARK(BM_FopenVersion_Readdir)->Apply(sizes);
