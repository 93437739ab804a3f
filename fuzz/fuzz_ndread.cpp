// A model file of any bytes opened as a part, every section of its table of
// contents positioned and read raw, whole and in two parts, and read as an
// ND section. Reads fail cleanly or deliver at most what the entry holds.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/xar.h"
#include "fuzz/fuzz_scratch.h"
#include "modelfile/viznd.h"
#include "modelfile/vizopen.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"

namespace {

// Bounds the buffer, since the length comes from the file's own bytes; of a longer section only
// the first 1 MiB is requested.
constexpr int kReadCap = 1 << 20;

void read_section(VIZ_FILE *f, const char16_t *name)
{
    const int64_t length = viz_binary_tag_length(f, name);
    // A negative length still gets a 64-byte attempt, so the read calls also run when no length is
    // known.
    const int n = length < 0 ? 64 : int(length < kReadCap ? length : kReadCap);
    // The extra byte keeps the buffer non-empty when n is 0.
    std::vector<char> buffer(size_t(n) + 1);
    const int whole = viz_read_binary_tagstruct_low(f, name, buffer.data(), n, VIZ_PORTION_READING);
    if (whole > n)
        abort();
    // An odd size puts the spare byte in the second part: n = 5 reads 2, then 3.
    const int head = n / 2;
    const int first =
        viz_read_binary_tagstruct_low(f, name, buffer.data(), head, VIZ_PORTION_READING | VIZ_PORTION_BEGIN);
    if (first > head)
        abort();
    // The closing part is requested only after an opening part that did not fail. It overwrites
    // the first, as only the counts are checked.
    if (first >= 0) {
        const int rest =
            viz_read_binary_tagstruct_low(f, name, buffer.data(), n - head, VIZ_PORTION_READING | VIZ_PORTION_END);
        if (rest > n - head)
            abort();
    }
    qmoMemStream *s = nullptr;
    if (viz_read_nd_tag(f, name, &s) == 0) {
        // Success must give a non-empty stream, no longer than the entry when its length is known.
        if (!s || s->GetSize() <= 0 || (length >= 0 && s->GetSize() > length))
            abort();
        s->Release();
    } else if (s) {
        // A failed read must leave the pointer null, or the stream would leak.
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string path = fuzz_scratch_path("fuzz_ndread", ".prt");
    if (!fuzz_write_file(path, data, size))
        return 0;
    std::u16string wname(path.begin(), path.end());
    VIZ_FILE *f = viz_open_input_by_name(wname.c_str(), 1, nullptr, nullptr, nullptr, nullptr);
    if (f) {
        if (viz_get_version(f) >= VIZ_TOC_VERSION && viz_read_toc(f) == 0) {
            int count = 0;
            char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
            if (viz_list_tag_names(f, &count, &names) == 0 && names) {
                // Together with kReadCap, the limit of 64 bounds the work for one input.
                for (int i = 0; i < count && i < 64; i++)
                    read_section(f, names[i]);
                xar_free(&names);
            }
        }
        viz_close_input(f);
    }
    unlink(path.c_str());
    return 0;
}
