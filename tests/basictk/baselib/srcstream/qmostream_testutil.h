/*
** Helpers of the stream tests: a toolkit stream over a caller's standard
** buffer and hex forms of byte strings.
*/
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "tests/support/vyrtestpy.h"

/* A stream over a caller's buffer; closing does nothing else. */
class BufStream : public qmoIOStream {
public:
    BufStream(std::streambuf *buf, qmoIOSerializer *ser) { Attach(buf, ser); }
    ~BufStream() override { Close(); }
    bool DoClose() override { return true; }
};

inline std::string toHex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string fromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}
