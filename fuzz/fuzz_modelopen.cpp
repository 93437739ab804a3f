// A model file of any bytes opened for reading: the first byte chooses the
// model type asked for, the rest is the file. An open either fails cleanly
// or gives a handle whose table of contents reads, lists and finds; the
// close leaves no temporary copy behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/xar.h"
#include "fuzz/fuzz_scratch.h"
#include "modelfile/vizopen.h"
#include "modelfile/viztoc.h"

namespace {

const std::string &scratch_path()
{
    static const std::string path = fuzz_scratch_path("fuzz_modelopen", ".prt");
    return path;
}

// The asked types: PART, ASSEMBLY, a type without TOC, any type (header
// only), any type for editing, a drawing, an integration project.
const int kTypes[] = {1, 2, 7, VIZ_TYPE_ANY_HEADER, VIZ_TYPE_ANY_EDIT, 4, 39};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int viz_type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const std::string &path = scratch_path();
    if (!fuzz_write_file(path, data + 1, size - 1))
        return 0;
    std::u16string wname(path.begin(), path.end());
    int language = 0, subtype = 0;
    VIZ_FILE *f = viz_open_input_by_name(wname.c_str(), viz_type, &language, nullptr, nullptr, &subtype);
    if (f) {
        if (viz_get_version(f) >= VIZ_TOC_VERSION && viz_read_toc(f) == 0) {
            int count = 0;
            char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
            if (viz_list_tag_names(f, &count, &names) == 0 && names) {
                for (int i = 0; i < count; i++) {
                    if (std::char_traits<char16_t>::length(names[i]) >= VIZ_TOC_NAME_SIZE)
                        abort();
                    viz_find_toc_entry(f, names[i]);
                }
                xar_free(&names);
            }
        }
        viz_close_input(f);
    }
    unlink(path.c_str());
    return 0;
}
