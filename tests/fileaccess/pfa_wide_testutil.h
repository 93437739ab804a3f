/* ASCII texts to and from the wide names of the file-access tests. */
#pragma once

#include <string>

#include "coretools/ctwcfun/vyrwconv.h"

namespace pfatest {

inline std::u16string w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

inline std::string n(const wchar16 *s)
{
    std::string out;
    for (; s && *s; ++s)
        out.push_back((char)*s);
    return out;
}

} // namespace pfatest
