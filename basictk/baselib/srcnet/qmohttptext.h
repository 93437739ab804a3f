/*
** Text helpers the HTTP messages, cookies and streams share.
*/
#pragma once

#include <cctype>
#include <string>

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

} // namespace qmohttp
