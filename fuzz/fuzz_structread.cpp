// Any bytes read as a structure body in the text forms over a table that
// holds every value type and array kind: the first byte chooses the form
// (classic or compact) and the file version, the rest is the body. A read
// either ends with a status or fills the record; what it allocated is
// released through the table, so the leak checker sees every block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fuzz/fuzz_scratch.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"
#include "tests/modelfile/vizdd_testutil.h"

namespace {

const std::string &scratch_path()
{
    static const std::string path = fuzz_scratch_path("fuzz_structread", ".txt");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int kVersions[] = {1474, 1200, 27, 19, 9};
    const int body = data[0] & 1 ? VIZ_BODY_COMPACT : VIZ_BODY_CLASSIC;
    const int version = kVersions[(data[0] >> 1) % 5];
    const std::string &path = scratch_path();
    if (!fuzz_write_file(path, data + 1, size - 1))
        return 0;
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (f && pfa_put_full_name(f->pfa, path.c_str()) == 0 && pfa_fopen(f->pfa, 0, "rb") == 0 &&
        viz_alloc_buffer(f) == 1) {
        f->version = version;
        f->body_format = body;
        char line[VIZ_LINE_SIZE];
        static VizDdTables tables;
        VizTestAll *a = nullptr;
        if (viz_read_first_level(f) == 1 && viz_get_level_line(f, line, 0))
            viz_readstruct(f, 1, &tables.all, &a);
        viz_test_free_all(a);
    }
    if (f)
        viz_dispose(&f, 1);
    unlink(path.c_str());
    return 0;
}
