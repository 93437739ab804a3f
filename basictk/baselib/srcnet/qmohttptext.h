/*
** Text helpers the URIs, HTTP messages, cookies and streams share.
*/
#pragma once

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "basictk/rtlcore/stringsrc/qmostring.h"

namespace qmohttp {

/* The text of a toolkit string; "" for a null one. */
inline std::string text(const qmoString &s) { return s.c_str() ? s.c_str() : ""; }

/* ASCII lower case, as header names and schemes compare. */
inline std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

/* The non-empty pieces of s between separators. */
inline std::vector<std::string_view> words(std::string_view s, char separator)
{
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(separator, i);
        if (j == std::string_view::npos)
            j = s.size();
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

} // namespace qmohttp
