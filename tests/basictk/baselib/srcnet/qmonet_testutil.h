/*
** Helpers of the networking tests: the toolkit's strings as standard ones,
** escapes with small hex digits as the toolkit writes them, random bytes.
*/
#pragma once

#include <cctype>
#include <random>
#include <string>

#include "basictk/rtlcore/stringsrc/qmostring.h"

inline std::string str(const qmoString &s) { return s.c_str() ? s.c_str() : "<null>"; }

/* Python writes escapes with capital hex digits. */
inline std::string lowerHex(std::string s)
{
    for (size_t i = 0; i < s.size(); i++)
        if (s[i] == '%' && i + 2 < s.size()) {
            s[i + 1] = (char)tolower((unsigned char)s[i + 1]);
            s[i + 2] = (char)tolower((unsigned char)s[i + 2]);
        }
    return s;
}

inline std::string randomBytes(std::mt19937 &rng, size_t n)
{
    std::string s(n, '\0');
    for (char &c : s)
        c = (char)(rng() & 0xFF);
    return s;
}
