// Any bytes read as a model header section: the first byte chooses the file
// version (which decides the body forms accepted) and the strip flag, the
// rest is the text, a section alone or with lines before it. A read either
// ends with a status or gives an object, which is written out again and
// released, so the leak checker sees every block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fuzz/fuzz_scratch.h"
#include "modeldata/pobject.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizfile.h"

namespace {

const std::string &scratch_path(const char *suffix)
{
    static const std::string in = fuzz_scratch_path("fuzz_pobjread", ".in"),
                             out = fuzz_scratch_path("fuzz_pobjread", ".out");
    return suffix[0] == 'i' ? in : out;
}

VIZ_FILE *open_handle(const std::string &path, const char *mode, int version)
{
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (!f)
        return nullptr;
    if (pfa_put_full_name(f->pfa, path.c_str()) != 0 || pfa_fopen(f->pfa, 0, mode) != 0 || viz_alloc_buffer(f) != 1) {
        viz_dispose(&f, 1);
        return nullptr;
    }
    f->version = version;
    f->body_format = VIZ_BODY_COMPACT;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kVersions[] = {1474, 1408, 1407, 528, 527};
    const int version = kVersions[(data[0] >> 1) % 5];
    const int strip = data[0] & 1;
    const std::string &in = scratch_path("in"), &out = scratch_path("out");
    if (!fuzz_write_file(in, data + 1, size - 1))
        return 0;
    P_object *p = nullptr;
    if (VIZ_FILE *f = open_handle(in, "rb", version)) {
        read_p_obj(f, &p, strip);
        viz_dispose(&f, 1);
    }
    if (p) {
        if (VIZ_FILE *g = open_handle(out, "wb", version)) {
            write_p_obj(g, p);
            viz_flush_buffer(g, 1);
            viz_dispose(&g, 1);
        }
        free_p_obj(p);
    }
    unlink(in.c_str());
    unlink(out.c_str());
    return 0;
}
