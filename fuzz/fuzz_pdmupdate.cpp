// A model file whose metadata is updated without its body: any bytes, or a
// part file of the store's own writer (header, table of contents, P_OBJECT
// and a body section) with the input written over part of it. The first
// byte also chooses whether the P_object is read and written back as a new
// section and whether the update goes to a second file or in place, which
// writes a temporary file beside the input and moves it over the input. The
// store's host functions are bound, as the engine binds them.
#include <cstdint>
#include <string>
#include <unistd.h>

#include "fuzz/fuzz_scratch.h"
#include "modeldata/pdmupdate.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobject.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"

namespace {

const std::string &scratch_path(bool out)
{
    static const std::string in = fuzz_model_scratch_path("fuzz_pdmupdate", "prt"),
                             written = fuzz_model_scratch_path("fuzz_pdmupdate_out", "prt");
    return out ? written : in;
}

/* A model file written under a name gets version 1. */
std::string version_one(const std::string &path) { return path + ".1"; }

/* A part with an instance, in file version 1474. */
const std::string &valid_file()
{
    static const std::string bytes = fuzz_file_made_by(version_one(scratch_path(true)), [](const std::string &) {
        // The header's metadata goes through the store's host functions.
        pmeta_bind_host_hooks();
        pmeta_model *model = pmeta_model_alloc(0);
        P_object *inst = nullptr;
        alloc_p_obj(&inst);
        set_p_object_name(inst, u"SMALL");
        pobj_set_inst_p_obj(model->p_obj, inst, nullptr);
        free_p_obj(inst);
        std::u16string name = fuzz_wide(scratch_path(true));
        name.resize(VIZ_WNAME_SIZE);
        const int stored = pmeta_set_store_p_obj(1);
        VIZ_FILE *f = viz_open_output_with_meta(name.data(), 1, 1474, model->p_obj, model, nullptr, 0);
        pmeta_set_store_p_obj(stored);
        pmeta_model_release(&model);
        if (f) {
            const std::string body = "body";
            viz_write_binary_tag_low(f, u"BODY", body.data(), int(body.size()), VIZ_PORTION_WRITING, 2);
            viz_close_output(f);
        }
    });
    return bytes;
}

/* Claims a change, so that every update rewrites. */
int changed(void *, void *) { return 1; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string &in = scratch_path(false), &out = scratch_path(true);
    if (!fuzz_write_file(in, fuzz_splice(valid_file(), data, size)))
        return 0;
    const int update_meta = (data[0] >> 1) & 1;
    const bool in_place = (data[0] >> 2) & 1;
    const std::u16string win = fuzz_wide(in), wout = fuzz_wide(out);
    pdmu_update_file_meta(win.c_str(), in_place ? nullptr : wout.c_str(), update_meta, changed, nullptr);
    for (const std::string &left : {in, version_one(in), out, version_one(out)})
        unlink(left.c_str());
    return 0;
}
