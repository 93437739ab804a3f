/*
** What the benchmarks of model headers share: numbered names, the strings
** of an export's array, and a process set up once (load sequence run; freed
** memory kept by the process, so no side pays the kernel for fresh pages on
** every iteration).
*/
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <string>
#include <system_error>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "platform/platoleaut.h"

namespace benchheader {

/* True when the set-up left no error; otherwise the benchmark stops with it. */
template <class Setup> bool ready(benchmark::State &state, const Setup &m)
{
    if (m.error.empty())
        return true;
    state.SkipWithError(m.error.c_str());
    return false;
}

/* A scratch folder of the process, "<prefix>-XXXXXX" in the temporary
** folder, removed at exit; empty when it cannot be made. */
template <const char *prefix> const std::filesystem::path &scratch()
{
    struct folder {
        std::filesystem::path path;
        folder()
        {
            std::string name = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
            if (mkdtemp(name.data()))
                path = name;
        }
        ~folder()
        {
            std::error_code ignored;
            if (!path.empty())
                std::filesystem::remove_all(path, ignored);
        }
    };
    static const folder f;
    return f.path;
}

/* format takes one int: "MODEL_%05d". */
inline std::vector<std::u16string> make_names(const char *format, int n)
{
    std::vector<std::u16string> out;
    char text[40];
    for (int i = 0; i < n; i++) {
        snprintf(text, sizeof text, format, i);
        out.emplace_back(text, text + __builtin_strlen(text));
    }
    return out;
}

/* The strings of a one-dimensional array an export handed out; the array
** is destroyed. */
inline std::vector<std::u16string> take(SAFEARRAY *&array)
{
    std::vector<std::u16string> out;
    int32_t lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    for (int32_t i = lower; i <= upper; i++) {
        BSTR item = nullptr;
        SafeArrayGetElement(array, &i, &item);
        out.emplace_back(item ? item : u"");
        SysFreeString(item);
    }
    SafeArrayDestroy(array);
    array = nullptr;
    return out;
}

inline void setup()
{
    static const bool done = [] {
        qmoRunLoadSequence();
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 1 << 28);
        return true;
    }();
    (void)done;
}

} // namespace benchheader
