/*
 * Finds a directory's list file and reads its first line as a title. Both entry points go through
 * one search that returns an open record, which dir_list_title then closes and frees. The
 * existence test is the same call without a title, so it opens a file but reads no line.
 */
#include "fileaccess/listfile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrcase.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/searchcomp.h"

namespace {

/* The open list file of the directory, or null. */
pfa_file *openListFile(const std::string &dir)
{
    std::string path = dir;
    // Without this a name ending in a separator would give an empty base. /lib/bolts/ becomes
    // /lib/bolts, so with language FRENCH the first name tried is /lib/bolts/bolts-french.lst.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    size_t cut = path.find_last_of("/\\");
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    std::string names[3];
    int n = 0;
    std::string language = sc_language_name();
    if (!language.empty()) {
        vyr_str_tolower(language.c_str(), language.data());
        names[n++] = base + "-" + language + ".lst";
    }
    names[n++] = base + ".lst";
    names[n++] = "index.lst";
    for (int i = 0; i < n; i++) {
        std::string name = path + "/" + names[i];
        if (name.size() >= PFA_NAME_SIZE)
            continue;
        if (pfa_file *record = pfa_fopen_by_name(name.c_str(), "r"))
            return record;
    }
    return nullptr;
}

} // namespace

extern "C" {

int dir_list_title(const wchar16 *dir, wchar16 *title)
try {
    if (title)
        title[0] = 0;
    char narrow[PFA_NAME_SIZE];
    if (!dir || vyr_wstr_to_str_buf(dir, narrow, sizeof narrow) != VYR_CONV_OK)
        return 0;
    pfa_file *record = openListFile(narrow);
    if (!record)
        return 0;
    char line[PFA_NAME_SIZE + 2] = "";
    int got = 0;
    if (title && pfa_fgets(record, sizeof line, &got, line) == 0) {
        size_t n = strlen(line);
        while (n > 0 && strchr(" \t\r\n", line[n - 1]))
            n--;
        line[n] = 0;
        wchar16 wide[sizeof line];
        // At most 31 units are copied and the last place is then ended: a 40-character title keeps
        // its first 31, a 5-character one brings its own NUL. A line that does not convert leaves
        // the title empty.
        if (vyr_str_to_wstr(wide, line))
            std::char_traits<char16_t>::copy(
                title, wide, std::min<size_t>(std::char_traits<char16_t>::length(wide) + 1, LIST_TITLE_SIZE - 1));
        title[LIST_TITLE_SIZE - 1] = 0;
    }
    pfa_close(record);
    pfa_free_vyr_file(&record);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int dir_has_list_file(const wchar16 *dir)
try {
    return dir_list_title(dir, nullptr);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
