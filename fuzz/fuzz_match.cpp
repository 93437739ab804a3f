// Wildcard matching and substitution on outside patterns: matching finishes
// quickly whatever the pattern, the narrow and wide forms agree on ASCII,
// and a substitution writes exactly the length its count predicts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/stringsrc/qmostrlib.h"

static std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    /* text NUL pattern NUL replacement */
    std::string all((const char *)data, size);
    size_t a = all.find('\0');
    if (a == std::string::npos)
        return 0;
    size_t b = all.find('\0', a + 1);
    std::string text = all.substr(0, a);
    std::string pattern = all.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    std::string to = b == std::string::npos ? "" : all.substr(b + 1);
    to = to.c_str();

    bool ascii = true;
    for (unsigned char c : all)
        ascii &= c < 0x80;
    bool m = qmoStrMatch(text.c_str(), pattern.c_str());
    bool s = qmoStrMatchSimple(text.c_str(), pattern.c_str());
    if (ascii) {
        if (m != qmoWcsMatch(widen(text).c_str(), widen(pattern).c_str()) ||
            s != qmoWcsMatchSimple(widen(text).c_str(), widen(pattern).c_str()))
            abort();
    }

    if (pattern.empty())
        return 0;
    int count = qmoStrCountOccurrences(text.c_str(), pattern.c_str(), 1, -1, nullptr);
    size_t expect = text.size() + (size_t)count * to.size() - (size_t)count * pattern.size();
    std::vector<char> target(text.size() + (size_t)count * to.size() + 1);
    int replaced = qmoStrSubstitute(target.data(), text.c_str(), pattern.c_str(), to.c_str(), 1, -1);
    if (replaced != count || strlen(target.data()) != expect)
        abort();
    return 0;
}
