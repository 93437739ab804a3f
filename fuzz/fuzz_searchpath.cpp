// A search-path file of any bytes, read from a folder that holds a few
// directories (so relative names can name them): the list gets unique,
// terminated entries, no more than the file has words, and reading the
// same file again adds nothing. Then the list's texts and walks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pathlist.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfasearchpath.h"
#include "fileaccess/searchcomp.h"
#include "fuzz/fuzz_scratch.h"

namespace {

using U16 = std::u16string;

const char16_t kDef[] = u"VYR_DEF_SEARCH";

U16 wide(const std::string &s)
{
    U16 w(s.size() + 1, u'\0');
    vyr_str_to_wstr(w.data(), s.c_str());
    return U16(w.c_str());
}

std::vector<U16> entries()
{
    path_list_entry *e = nullptr;
    int n = search_component_paths(kDef, &e);
    std::vector<U16> out;
    for (int i = 0; i < n; i++) {
        size_t len = 0;
        while (len < PFA_NAME_SIZE && e[i].text[len])
            len++;
        if (len == PFA_NAME_SIZE)
            abort();
        out.emplace_back(e[i].text, len);
    }
    return out;
}

void visit(const wchar16 *dir, void *count)
{
    vyr_wstrlen(dir);
    ++*static_cast<int *>(count);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string &dir = fuzz_scratch_dir("fuzz_searchpath");
    for (const char *d : {"/a", "/b", "/c", "/a/d"})
        if (mkdir((dir + d).c_str(), 0700) != 0)
            abort();
    // Relative names in the file are taken from the scratch directory.
    FuzzInDir in(dir);
    pfa_set_cur_dir_record(nullptr);
    search_component *cur = search_component_find(u"CURRENT_DIR", 0);
    if (!cur || cur->kind != SC_CURRENT_DIR)
        vyr_search_component_set(u"CURRENT_DIR", u"", SC_CURRENT_DIR, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string file = fuzz_scratch_dir("fuzz_searchpath") + "/search.txt";
    if (!fuzz_write_file(file, data, size))
        return 0;
    size_t words = 1;
    for (size_t i = 0; i < size; i++)
        words +=
            data[i] == '\n' || data[i] == ';' || data[i] == ' ' || data[i] == ',' || data[i] == '\t' || data[i] == '\r';
    vyr_search_init_srch_array(kDef, nullptr);
    U16 name = wide(file);
    read_search_path_file(name.c_str());
    std::vector<U16> first = entries();
    if (first.size() > words || first.size() > PATH_LIST_MAX)
        abort();
    for (size_t i = 0; i < first.size(); i++)
        for (size_t j = i + 1; j < first.size(); j++)
            if (first[i] == first[j])
                abort();
    read_search_path_file(name.c_str());
    if (entries() != first)
        abort();
    if (const wchar16 *all = def_search_string())
        vyr_wstrlen(all);
    for (wchar16 **p = def_search_valid_paths(); p && *p; p++)
        vyr_wstrlen(*p);
    int visited = 0;
    visit_component_dirs("VYR_DEF_SEARCH", visit, &visited);
    if ((size_t)visited > first.size() + 1)
        abort();
    vyr_search_init_srch_array(kDef, nullptr);
    return 0;
}
