/*
** A C++ program that uses libvyrend as it would any library: compiled against
** the public header alone (as C++20) and linked through the CMake package's
** imported target. It checks a model file and extracts its neutral data into
** a folder, printing what the client's check and extract commands print.
**
** usage: consumer MODEL FOLDER; exit code 0, the library's code, or 64.
*/
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vyrend/vyrend.h>

namespace {

using vyreclient::SafeArrayDestroy;
using vyreclient::SafeArrayGetElement;
using vyreclient::SafeArrayGetLBound;
using vyreclient::SafeArrayGetUBound;
using vyreclient::SysFreeString;
using vyreclient::SysStringLen;

/* UTF-8 to UTF-16; false on a bad lead byte or a cut sequence. */
bool to_utf16(std::string_view in, std::u16string &out)
{
    for (size_t i = 0; i < in.size();) {
        auto c = (unsigned char)in[i];
        int more = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        if (more < 0 || c > 0xF4 || i + (size_t)more >= in.size())
            return false;
        uint32_t cp = more ? c & (0x3F >> more) : c;
        for (int k = 1; k <= more; k++) {
            auto d = (unsigned char)in[i + (size_t)k];
            if ((d & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (d & 0x3F);
        }
        if (cp >= 0x10000) {
            out += (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
            out += (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
        i += (size_t)more + 1;
    }
    return true;
}

/* A BSTR as the client prints it: UTF-8, backslash, TAB and newline escaped. */
std::string shown(BSTR s)
{
    std::string out;
    uint32_t n = SysStringLen(s);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        if (cp == '\\' || cp == '\t' || cp == '\n') {
            out += cp == '\\' ? "\\\\" : cp == '\t' ? "\\t" : "\\n";
        } else if (cp < 0x80) {
            out += (char)cp;
        } else {
            static const unsigned char lead[] = {0, 0xC0, 0xE0, 0xF0};
            int more = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
            out += (char)(lead[more] | (cp >> (6 * more)));
            for (int k = more - 1; k >= 0; k--)
                out += (char)(0x80 | ((cp >> (6 * k)) & 0x3F));
        }
    }
    return out;
}

struct ArrayFree {
    void operator()(SAFEARRAY *a) const { SafeArrayDestroy(a); }
};
using Array = std::unique_ptr<SAFEARRAY, ArrayFree>;

/* The strings of a one-dimensional array of BSTR. */
std::vector<std::string> strings(const Array &array)
{
    std::vector<std::string> out;
    int32_t lo = 0, hi = -1;
    if (!array || SafeArrayGetLBound(array.get(), 1, &lo) < 0 || SafeArrayGetUBound(array.get(), 1, &hi) < 0)
        return out;
    for (int32_t i = lo; i <= hi; i++) {
        BSTR item = nullptr;
        int32_t index = i;
        if (SafeArrayGetElement(array.get(), &index, &item) >= 0) {
            out.push_back(shown(item));
            SysFreeString(item);
        }
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::u16string model, folder;
    if (argc != 3 || !to_utf16(argv[1], model) || !to_utf16(argv[2], folder)) {
        std::fputs("usage: consumer MODEL FOLDER\n", stderr);
        return 64;
    }
    int type = 0, subtype = 0;
    int code = VyreFileCheckType(model.c_str(), &type, &subtype, false);
    std::printf("type: %d\nsubtype: %d\n", type, subtype);
    if (code != 0) {
        std::fprintf(stderr, "consumer: VyreFileCheckType answered %d\n", code);
        return code;
    }
    SAFEARRAY *rawNames = nullptr, *rawPaths = nullptr;
    code = VyreFileExtractND(model.c_str(), folder.c_str(), &rawNames, &rawPaths, false);
    Array names(rawNames), paths(rawPaths);
    if (code != 0) {
        std::fprintf(stderr, "consumer: VyreFileExtractND answered %d\n", code);
        return code;
    }
    std::vector<std::string> n = strings(names), p = strings(paths);
    for (size_t i = 0; i < n.size(); i++)
        std::printf("%s\t%s\n", n[i].c_str(), i < p.size() ? p[i].c_str() : "");
    return 0;
}
