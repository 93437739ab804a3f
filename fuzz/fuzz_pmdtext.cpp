// Any bytes read as a PDM metadata text file, or a file of our own writer
// with the input written over part of it. A read always gives a record,
// however little of it the text filled; the record is written out again,
// read back from what was written and released, so the leak checker sees
// every block and the writer meets whatever the reader let in. Each write
// makes the next version of its file, so the written file is version 1 and
// goes before the next run.
#include <cstdint>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fuzz/fuzz_scratch.h"
#include "modeldata/pmdtext.h"

namespace {

const std::string &scratch_path(bool out)
{
    static const std::string in = fuzz_scratch_path("fuzz_pmdtext", ".txt"),
                             written = fuzz_scratch_path("fuzz_pmdtext", ".out.txt");
    return out ? written : in;
}

/* What a write to the output name made. */
std::string written_version() { return scratch_path(true) + ".1"; }

/* A record with one of each array element, one of them an instance. */
const std::string &valid_file()
{
    static const std::string bytes = fuzz_file_made_by(written_version(), [](const std::string &) {
        pmd_metadata r{}, inst{};
        r.object_name.name = vyr_strdup("bolt.prt");
        pmd_dependency dep{};
        dep.object_name.name = vyr_strdup("nut.prt");
        dep.dep_type = 2;
        dep.reason = vyr_wstrdup(u"placed");
        xar_alloc_or_append(&r.deps, 1, sizeof dep, 2, &dep);
        r.dep_count = 1;
        pmd_parameter param{};
        vyr_wstrcpy(param.name, u"LENGTH");
        param.type = 50;
        param.value.d_val = 2.5;
        xar_alloc_or_append(&r.params, 1, sizeof param, 2, &param);
        r.param_count = 1;
        inst.object_name.name = vyr_strdup("bolt.prt");
        inst.object_name.inst_name = vyr_strdup("small.prt");
        xar_alloc_or_append(&r.instances, 1, sizeof inst, 2, &inst);
        r.instance_count = 1;
        pmd_write_metadata_file(&r, fuzz_wide(scratch_path(true)).c_str());
        pmd_free_metadata(&r);
    });
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string &in = scratch_path(false), &out = scratch_path(true);
    if (!fuzz_write_file(in, fuzz_splice(valid_file(), data, size)))
        return 0;
    pmd_metadata record{};
    if (pmd_read_metadata_file(&record, fuzz_wide(in).c_str())) {
        if (pmd_write_metadata_file(&record, fuzz_wide(out).c_str())) {
            pmd_metadata again{};
            pmd_read_metadata_file(&again, fuzz_wide(out).c_str());
            pmd_free_metadata(&again);
        }
        pmd_free_metadata(&record);
    }
    unlink(in.c_str());
    unlink(written_version().c_str());
    return 0;
}
