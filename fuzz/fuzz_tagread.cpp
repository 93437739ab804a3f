// A model file of any bytes opened as a part, every listed section then
// positioned and read: raw sections whole and in two parts, others only
// positioned and ended. Reads either fail cleanly or stay inside their
// buffers; the close leaves nothing behind.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fuzz/fuzz_scratch.h"
#include "modelfile/vizopen.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"

namespace {

constexpr int64_t kLargestRead = 1 << 20;

const std::string &scratch_path()
{
    static const std::string path = fuzz_scratch_path("fuzz_tagread", ".prt");
    return path;
}

void read_section(VIZ_FILE *f, const char16_t *name)
{
    const int64_t length = viz_binary_tag_length(f, name);
    if (length < 0) {
        VIZ_TOC_ENTRY *e = nullptr;
        int compressed = 0;
        if (viz_tagstruct_begin_read(f, name, &e, &compressed) == 0)
            viz_end_tag_read(f, compressed);
        return;
    }
    const int n = int(std::min(length, kLargestRead));
    std::vector<char> buffer(size_t(n) + 1);
    if (viz_read_binary_tagstruct_low(f, name, buffer.data(), n, VIZ_PORTION_WHOLE) > n)
        abort();
    const int half = n / 2;
    const int got = viz_read_binary_tagstruct_low(f, name, buffer.data(), half, VIZ_PORTION_BEGIN);
    if (got > half)
        abort();
    if (got >= 0 && viz_read_binary_tagstruct_low(f, name, buffer.data(), n - half, VIZ_PORTION_END) > n - half)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &path = scratch_path();
    if (!fuzz_write_file(path, data, size))
        return 0;
    std::u16string wname(path.begin(), path.end());
    VIZ_FILE *f = viz_open_input_by_name(wname.c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    if (f) {
        int count = 0;
        char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
        if (viz_get_version(f) >= VIZ_TOC_VERSION && viz_read_toc(f) == 0 &&
            viz_list_tag_names(f, &count, &names) == 0 && names) {
            for (int i = 0; i < count; i++)
                read_section(f, names[i]);
            xar_free(&names);
        }
        viz_close_input(f);
    }
    unlink(path.c_str());
    return 0;
}
