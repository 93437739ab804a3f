// Any bytes read as a structure in the compact binary form over a table that
// holds every value type and array kind. The first byte chooses whether the
// bytes stand as a whole section (the end codes behind them, as the section
// reader places them) or as a plain file. A read either ends with a status or
// fills the record; what it allocated is released through the table, so the
// leak checker sees every block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unistd.h>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fuzz/fuzz_scratch.h"
#include "modelfile/viz22.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizstruct.h"
#include "tests/modelfile/vizdd_testutil.h"

namespace {

const std::string &scratch_path()
{
    static const std::string path = fuzz_scratch_path("fuzz_viz22read", ".bin");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool section = data[0] & 1;
    const std::string &path = scratch_path();
    if (!fuzz_write_file(path, data + 1, size - 1))
        return 0;
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (f && pfa_put_full_name(f->pfa, path.c_str()) == 0 && pfa_fopen(f->pfa, 0, "rb") == 0 &&
        viz_alloc_buffer(f) == 1) {
        f->version = 1474;
        f->flags |= VIZ_FL_BINARY;
        viz_setup_type_tables(f);
        if (section)
            f->bytes_left = int64_t(size - 1);
        static VizDdTables tables;
        VizTestAll *a = nullptr;
        viz_readstruct(f, 1, &tables.all, &a);
        viz_test_free_all(a);
    }
    if (f)
        viz_dispose(&f, 1);
    unlink(path.c_str());
    return 0;
}
