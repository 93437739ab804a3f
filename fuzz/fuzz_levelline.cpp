// The level-line reader on any file text: the first byte chooses the body
// form and the file version, the next bytes the levels asked for; the rest
// is the file. Every answer fits the line buffer and reading ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fuzz/fuzz_scratch.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizfile.h"
#include "modelfile/vizline.h"

namespace {

const std::string &scratch_path()
{
    static const std::string path = fuzz_scratch_path("fuzz_levelline");
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t *asks = data + 1;
    const std::string &path = scratch_path();
    if (!fuzz_write_file(path, data + 5, size - 5))
        return 0;
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (!f)
        return 0;
    if (pfa_put_full_name(f->pfa, path.c_str()) != 0 || pfa_fopen(f->pfa, 0, "rb") != 0 || !viz_alloc_buffer(f)) {
        viz_dispose(&f, 1);
        return 0;
    }
    f->body_format = mode & 1;
    f->version = (mode & 2) ? 1474 : 200;
    viz_read_first_level(f);
    char out[VIZ_LINE_SIZE];
    // Each ask reads at least one line or answers at once, so a bounded
    // number of asks ends; the asks cycle over the four level bytes.
    for (size_t i = 0; i < 4 * size + 8; i++) {
        const int level = int(asks[i % 4] % 8) - 1;
        const char *text = viz_get_level_line(f, out, level);
        if (text && strlen(text) >= VIZ_LINE_SIZE)
            abort();
    }
    viz_dispose(&f, 1);
    unlink(path.c_str());
    return 0;
}
