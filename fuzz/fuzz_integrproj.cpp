// Any bytes read as an integration-project file (model-file type 39), or a
// project file of our own writer with the input written over part of it. A
// project that reads becomes the current one; it is written to a second
// file and then dropped, so the writer meets whatever the reader let in and
// the leak checker sees every block.
#include <cstdint>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_scratch.h"
#include "modeldata/integrproj.h"
#include "modeldata/integrprojfile.h"

namespace {

const std::string &scratch_path(bool out)
{
    static const std::string in = fuzz_model_scratch_path("fuzz_integrproj", "ipf"),
                             written = fuzz_model_scratch_path("fuzz_integrproj_out", "ipf");
    return out ? written : in;
}

/* A model file written under a name gets version 1. */
std::string version_one(const std::string &path) { return path + ".1"; }

/* A project with two objects, one with an empty difference record. */
const std::string &valid_file()
{
    static const std::string bytes = fuzz_file_made_by(version_one(scratch_path(true)), [](const std::string &) {
        Integr_proj *p = alloc_integr_proj(nullptr);
        integr_proj_add_object(p, u"BOLT", u"BOLT_NEW", 2, 0);
        integr_proj_add_object(p, u"NUT", u"NUT_NEW", 1, 0);
        integr_diff_info *info = nullptr;
        if (integr_proj_get_diff_info(p, &info) == 0 && info)
            set_diff_data_to_diff_info(&info[0], alloc_diff_data(nullptr));
        write_integr_proj_file(p, fuzz_wide(scratch_path(true)).c_str(), 0);
        free_integr_proj(&p);
    });
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &in = scratch_path(false), &out = scratch_path(true);
    if (!fuzz_write_file(in, fuzz_splice(valid_file(), data, size)))
        return 0;
    if (read_integr_proj_file(fuzz_wide(in).c_str(), u"FUZZPROJ", 303) == 0)
        if (Integr_proj *project = get_cur_integr_proj())
            write_integr_proj_file(project, fuzz_wide(out).c_str(), 0);
    set_cur_integr_proj(nullptr);
    for (const std::string &left : {in, version_one(in), out, version_one(out)})
        unlink(left.c_str());
    return 0;
}
