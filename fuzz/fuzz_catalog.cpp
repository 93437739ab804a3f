// An object catalogue of any bytes looked up through its directory: the
// first byte chooses the model asked for, the rest is the catalogue. A
// lookup either fails or puts the model in a directory below the
// catalogue's, under its own name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfacatalog.h"
#include "fileaccess/pfaname.h"
#include "fuzz/fuzz_scratch.h"

namespace {

const char *const kModels[] = {"nut.prt", "Zeta.asm", "bolt.prt", "a.drw", "x", "washer.prt", "top.asm", "z.lay"};

const std::string &catalogueDir()
{
    static const std::string dir = [] {
        std::string d = fuzz_scratch_dir("fuzz_catalog") + "/std.parts";
        if (mkdir(d.c_str(), 0700) != 0)
            abort();
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string &dir = catalogueDir();
    if (!fuzz_write_file(dir + "/std_parts.ctg.1", data + 1, size - 1))
        return 0;
    const char *model = kModels[data[0] % (sizeof kModels / sizeof kModels[0])];
    pfa_file *d = pfa_from_dir_name((dir + "/").c_str());
    pfa_file *target = pfa_from_name((std::string("/elsewhere/") + model).c_str());
    if (!d || !target)
        abort();
    int found = -1;
    int r = catalogue_lookup(d, target, &found);
    if (r != (found ? 0 : 1))
        abort();
    if (r == 0) {
        char full[PFA_NAME_SIZE];
        if (pfa_get_full_name(target, full) != 0)
            abort();
        const std::string got = full, base = dir + "/";
        const size_t n = strlen(model);
        if (got.compare(0, base.size(), base) != 0 || got.size() < n || got.compare(got.size() - n, n, model) != 0)
            abort();
    }
    pfa_free_vyr_file(&d);
    pfa_free_vyr_file(&target);
    return 0;
}
