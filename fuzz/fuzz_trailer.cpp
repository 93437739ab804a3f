// Any bytes read as the tail of an old model file: the search for the end
// line before a "#VIZ_USER_DATA" trailer, and the trailer taken into the
// session for the file's model, which a part item of the session names. The
// input is the file itself, or a file with a body, the end line and two
// blocks with the input written over part of it; the first byte also
// chooses the file version. The records taken are released after each run.
#include <cstdint>
#include <string>
#include <unistd.h>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fuzz/fuzz_scratch.h"
#include "modeldata/appdata.h"
#include "modeldata/namelist.h"
#include "modeldata/namelistacc.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizfile.h"
#include "modelfile/vizuserdata.h"

namespace {

const std::string &scratch_path()
{
    static const std::string path = fuzz_model_scratch_path("fuzz_trailer", "prt");
    return path;
}

const std::string kValid = "0 body\n1 more\n#END_OF_VIZ\n"
                           "#VIZ_USER_DATA TXT 3\nab\ncd\n#END_OF_USER_DATA\n"
                           "#VIZ_USER_DATA NUM 1\n-42\n#END_OF_USER_DATA\n";

struct Model {
    int32_t id, type;
};

/* The session's part item for the scratch file: its list and id. */
int session_item(int *list)
{
    static Model model{0, 2};
    static const int id = [] {
        name_list_init();
        const std::string &path = scratch_path();
        const int made = add_new_object_to_namelist(std::u16string(path.begin(), path.end()).c_str(), &model, 2);
        model.id = made;
        return made;
    }();
    *list = get_list_name_by_type(2);
    return id;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    int list = -1;
    const int id = session_item(&list);
    const std::string &path = scratch_path();
    if (!fuzz_write_file(path, fuzz_splice(kValid, data, size)))
        return 0;
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    if (f && pfa_put_full_name(f->pfa, path.c_str()) == 0 && pfa_fopen(f->pfa, 0, "rb") == 0 &&
        viz_alloc_buffer(f) == 1) {
        f->version = (data[0] >> 1) & 1 ? 1474 : 900;
        char line[260];
        viz_find_user_data_trailer(f, line, int(sizeof line));
        viz_unload_trailing_user_data(f);
    }
    if (f)
        viz_dispose(&f, 1);
    if (id >= 0) {
        Vyr_User_Data **records = name_list_get_appdata_list(list, id);
        name_list_free_appdata(&records);
        name_list_set_appdata_list(list, id, nullptr);
    }
    rs_init();
    unlink(path.c_str());
    return 0;
}
