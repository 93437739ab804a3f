// Model files written and read back through sections in the tests.
#pragma once

#include <string>

#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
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

// A raw section's bytes, "<not raw>" when it is none.
inline std::string tagfile_read_raw(VIZ_FILE *f, const char16_t *name)
{
    const int64_t n = viz_binary_tag_length(f, name);
    if (n < 0)
        return "<not raw>";
    std::string out(size_t(n), '\0');
    const int got = viz_read_binary_tagstruct_low(f, name, out.data(), int(n), VIZ_PORTION_READING);
    out.resize(got < 0 ? 0 : size_t(got));
    return out;
}
