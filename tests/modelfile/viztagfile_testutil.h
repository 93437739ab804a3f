// Model files written and read back through sections in the tests and
// benchmarks (no test framework here).
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fileaccess/vyrcompress.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizswitch.h"
#include "modelfile/viztag.h"

inline std::u16string tagfile_wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// A new part file of version 1474 with a TOC, written in plain text.
inline VIZ_FILE *tagfile_open_output(const std::string &path)
{
    std::u16string name = tagfile_wide(path);
    name.resize(VIZ_WNAME_SIZE);
    int model = 0;
    return viz_open_output_by_name_fmt(name.data(), 1, 1474, nullptr, &model, nullptr, 1, 1, 1);
}

inline VIZ_FILE *tagfile_open_input(const std::string &path)
{
    return viz_open_input_by_name(tagfile_wide(path).c_str(), 1, nullptr, nullptr, nullptr, nullptr);
}

// A raw section's bytes, "<not raw>" when it is none, "<failed>" when it
// does not read.
inline std::string tagfile_read_raw(VIZ_FILE *f, const char16_t *name)
{
    const int64_t n = viz_binary_tag_length(f, name);
    if (n < 0)
        return "<not raw>";
    std::string out(size_t(n), '\0');
    const int got = viz_read_binary_tagstruct_low(f, name, out.data(), int(n), VIZ_PORTION_READING);
    if (got < 0)
        return "<failed>";
    out.resize(size_t(got));
    return out;
}

// Text that the LZW coder shrinks well.
inline std::string tagfile_lzw_friendly(size_t n)
{
    std::string s;
    while (s.size() < n)
        s += "section body text that repeats itself " + std::to_string(s.size() % 7) + "\n";
    s.resize(n);
    return s;
}

// Process switches the section options read, put back afterwards.
class TagFileSwitches {
public:
    TagFileSwitches(int compress, int binary, int mode)
        : compress_(viz_set_compress_tags(compress)), binary_(viz_set_binary_tags(binary)),
          mode_(vyr_set_compress_mode(mode))
    {
    }
    ~TagFileSwitches()
    {
        viz_set_compress_tags(compress_);
        viz_set_binary_tags(binary_);
        vyr_set_compress_mode(mode_);
    }
    TagFileSwitches(const TagFileSwitches &) = delete;
    TagFileSwitches &operator=(const TagFileSwitches &) = delete;

private:
    int compress_, binary_, mode_;
};

// The entry line of name with field index (0 the name, 1 the offset, ...)
// replaced, the line's '#' fill kept at 80 characters.
inline bool tagfile_patch_entry(const std::string &file, const std::string &name, size_t index,
                                const std::string &value)
{
    std::string bytes;
    {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const size_t at = bytes.find("\n" + name + " ");
    if (at == std::string::npos)
        return false;
    const size_t begin = at + 1;
    const size_t fill = bytes.find('#', begin);
    std::vector<std::string> fields;
    for (size_t p = begin; p < fill;) {
        const size_t q = std::min(bytes.find(' ', p), fill);
        fields.push_back(bytes.substr(p, q - p));
        p = q + 1;
    }
    if (index >= fields.size())
        return false;
    fields[index] = value;
    std::string line;
    for (const std::string &f : fields)
        line += (line.empty() ? "" : " ") + f;
    if (line.size() > 80)
        return false;
    line.resize(80, '#');
    bytes.replace(begin, 80, line);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out.flush());
}
