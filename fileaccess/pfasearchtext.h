/*
** Text helpers of the searches: wide names in std::u16string, lists of
** directory variables separated by commas, and the copy into the 260-unit
** buffers of the search interfaces, which never cuts a name.
*/
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfasearchpath.h"
#include "fileaccess/searchcomp.h"

namespace searchtext {

using U16 = std::u16string;

/* Copies value into a buffer of size units; false (out emptied) when it does
** not fit. */
inline bool deliver(const U16 &value, wchar16 *out, size_t size = PFA_NAME_SIZE)
{
    if (value.size() >= size) {
        out[0] = 0;
        return false;
    }
    std::char_traits<char16_t>::copy(out, value.c_str(), value.size() + 1);
    return true;
}

inline U16 lowered(const U16 &s)
{
    U16 out(s.size() * 2 + 2, u'\0');
    vyr_wstr_tolower(s.c_str(), out.data());
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

/* Any length: lists of variables may pass 260 characters. */
inline U16 widen(const char *narrow)
{
    if (!narrow)
        return U16();
    U16 wide(strlen(narrow) + 1, u'\0');
    if (!vyr_str_to_wstr(wide.data(), narrow))
        return U16();
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

/* prefix names a directory holding path, or path itself. */
inline bool pathBelow(const U16 &path, const U16 &prefix)
{
    if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    char16_t last = prefix.back();
    return last == u'/' || last == u'\\' || path.size() == prefix.size() || path[prefix.size()] == u'/' ||
           path[prefix.size()] == u'\\';
}

/* The leading digits of a version text. */
inline int versionNumber(const wchar16 *text)
{
    int v = 0;
    for (const wchar16 *p = text; p && *p >= u'0' && *p <= u'9' && v < 100000; p++)
        v = v * 10 + (*p - u'0');
    return v;
}

/* The next name of a comma-separated list from *at (empty names included);
** false once the list is used up. */
inline bool nextName(const U16 &list, size_t *at, U16 &name)
{
    if (*at > list.size())
        return false;
    size_t comma = list.find(u',', *at);
    name = list.substr(*at, comma == U16::npos ? U16::npos : comma - *at);
    *at = comma == U16::npos ? list.size() + 1 : comma + 1;
    return true;
}

/* The next variable of the list that exists, the current directory re-read;
** false once the list is used up. */
inline bool nextComponent(const U16 &list, size_t *at, U16 &name, search_component **component)
{
    while (nextName(list, at, name)) {
        *component = name.empty() ? nullptr : search_component_find(name.c_str(), 0);
        if (!*component)
            continue;
        if ((*component)->kind == SC_CURRENT_DIR)
            search_component_get(name.c_str());
        return true;
    }
    return false;
}

/* The directories of a list of variables, copied: the expansion is
** process-wide and the caller may expand lists of its own meanwhile. */
inline std::vector<U16> expandedDirs(const char *list)
{
    wchar16 **dirs = nullptr;
    int n = expand_component_list(list, &dirs);
    return n > 0 && dirs ? std::vector<U16>(dirs, dirs + n) : std::vector<U16>();
}

} // namespace searchtext
