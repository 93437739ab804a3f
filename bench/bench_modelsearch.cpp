// Model search along a search path: vyr_search_file for a name found only in
// the last of 50 search-path directories (20 or 1,000 versioned models
// each), against the same fifty opendir/readdir prefix scans written plainly
// and against a loop of fifty stat calls.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfamodelsearch.h"
#include "fileaccess/pfasearchpath.h"
#include "fileaccess/searchcomp.h"
#include "fileaccess/searchswitch.h"

namespace modelsearch_bench {

enum { DIRS = 50 };

/* Fifty directories of `files` models each; the target only in the last. */
struct Tree {
    // Empty when the temporary directory could not be made. useSearchPath and the destructor both
    // test for that.
    std::string root;
    std::vector<std::string> dirs;

    explicit Tree(int files)
    {
        const char *tmp = getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/vyrbench.XXXXXX";
        // mkdtemp replaces the X's in place, so root then holds the real name.
        if (!mkdtemp(root.data())) {
            root.clear();
            return;
        }
        for (int d = 0; d < DIRS; d++) {
            std::string dir = root + "/d" + std::to_string(d);
            mkdir(dir.c_str(), 0755);
            dirs.push_back(dir);
            for (int i = 0; i < files; i++)
                touch(dir + "/m" + std::to_string(i) + ".prt.1");
        }
        // Being in the last directory, the target makes a search in path order go through the 49
        // others first.
        touch(dirs.back() + "/target.prt.1");
    }
    ~Tree()
    {
        // rmdir removes only empty directories, so the order is files, then their directory, then
        // the root.
        for (const std::string &dir : dirs) {
            if (DIR *d = opendir(dir.c_str())) {
                while (dirent *e = readdir(d))
                    if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                        unlink((dir + "/" + e->d_name).c_str());
                closedir(d);
            }
            rmdir(dir.c_str());
        }
        if (!root.empty())
            rmdir(root.c_str());
    }
    static void touch(const std::string &name)
    {
        if (FILE *f = fopen(name.c_str(), "w"))
            fclose(f);
    }
};

/* The search path holds the tree's directories and is the only component. */
bool useSearchPath(const Tree &tree)
{
    // The load sequence runs once per process, while the steps below run for each new tree, since
    // every tree has its own temporary name.
    static bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
    if (tree.root.empty())
        return false;
    vyr_search_init_srch_array(u"VYR_DEF_SEARCH", nullptr);
    std::string joined;
    for (const std::string &d : tree.dirs)
        joined += d + ";";
    // Widens byte by byte, which is right for ASCII paths only.
    std::u16string wide(joined.begin(), joined.end());
    if (search_component_add_paths(u"VYR_DEF_SEARCH", wide.c_str(), 1) != 0)
        return false;
    // Switches on the one component filled above and turns the others off, so that no other place
    // is searched and timed.
    for (int c = 0; c < SEARCH_COMPONENTS; c++)
        search_switch_set(c, c == SEARCH_COMP_DEF_SEARCH);
    return true;
}

void BM_SearchFile(benchmark::State &state)
{
    // The tree is built before the loop and removed after it, outside the timing.
    Tree tree((int)state.range(0));
    if (!useSearchPath(tree)) {
        state.SkipWithError("no search path");
        return;
    }
    wchar16 out[PFA_NAME_SIZE];
    for (auto _ : state) {
        int found = vyr_search_file(2, u"target.prt", out, nullptr);
        benchmark::DoNotOptimize(found);
        if (!found) {
            // The loop must be left by hand after SkipWithError, which does not end it.
            state.SkipWithError("not found");
            break;
        }
    }
}
BENCHMARK(BM_SearchFile)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

/* The plain form: each directory listed for names beginning "target.prt". */
void BM_ReaddirScans(benchmark::State &state)
{
    Tree tree((int)state.range(0));
    for (auto _ : state) {
        std::string found;
        for (const std::string &dir : tree.dirs) {
            DIR *d = opendir(dir.c_str());
            if (!d)
                continue;
            // Each directory is read to its end even after a match, so found holds the last match
            // in it. With 1,000 models per directory that is 50 * 1,002 + 1 = 50,101 entries per
            // iteration, counting "." and "..".
            while (dirent *e = readdir(d))
                if (strncmp(e->d_name, "target.prt", 10) == 0)
                    found = dir + "/" + e->d_name;
            closedir(d);
            if (!found.empty())
                break;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ReaddirScans)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A lower reference: it already knows the version and lists nothing, so it makes 50 stat calls
// whatever the number of files. One of them succeeds, and hits ends at 1.
void BM_StatLoop(benchmark::State &state)
{
    Tree tree((int)state.range(0));
    for (auto _ : state) {
        int hits = 0;
        for (const std::string &dir : tree.dirs) {
            struct stat st;
            hits += stat((dir + "/target.prt.1").c_str(), &st) == 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_StatLoop)->Arg(20)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace modelsearch_bench
