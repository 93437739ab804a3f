/*
** Hex forms of test data as Python's bytes.hex() and bytes.fromhex() spell
** them (lower case, two digits a byte): plain bytes, and 16-bit units as
** their little-endian bytes ('utf-16-le').
*/
#pragma once

#include <cstddef>
#include <string>

inline std::string testHex(const void *data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    const unsigned char *p = (const unsigned char *)data;
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; i++) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

inline std::string testHex(const std::string &bytes) { return testHex(bytes.data(), bytes.size()); }

inline std::string testHexUtf16le(const char16_t *units, size_t n)
{
    std::string bytes;
    for (size_t i = 0; i < n; i++) {
        bytes += (char)(units[i] & 0xFF);
        bytes += (char)(units[i] >> 8);
    }
    return testHex(bytes);
}

inline std::string testHexUtf16le(const std::u16string &s) { return testHexUtf16le(s.data(), s.size()); }

/* The bytes of a hex string; a trailing odd digit is ignored. */
inline std::string testUnhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoul(hex.substr(i, 2), nullptr, 16);
    return out;
}
