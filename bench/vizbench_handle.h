// Scratch files of the model-file benchmarks and handles of version 1474
// over them.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/vizfile.h"

inline std::string vizbench_scratch(const char *bench, const char *what)
{
    const char *tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + bench + "_" + what + "_" + std::to_string(getpid());
}

// A scratch directory of its own for the run, under TMP or TMPDIR, removed at
// exit.
inline const std::filesystem::path &vizbench_scratch_dir(const char *bench)
{
    static std::filesystem::path dir;
    if (!dir.empty())
        return dir;
    const char *tmp = std::getenv("TMP");
    if (!tmp || !*tmp)
        tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + bench + ".XXXXXX";
    if (!mkdtemp(templ.data()))
        std::abort();
    dir = templ;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    });
    return dir;
}

inline VIZ_FILE *vizbench_open_plain(const std::string &path, const char *mode)
{
    int code = 0;
    VIZ_FILE *f = viz_new_file(&code);
    pfa_put_full_name(f->pfa, path.c_str());
    pfa_fopen(f->pfa, 0, mode);
    viz_alloc_buffer(f);
    f->version = 1474;
    return f;
}

// In the compact text form, numbers written exactly.
inline VIZ_FILE *vizbench_open(const std::string &path, const char *mode)
{
    VIZ_FILE *f = vizbench_open_plain(path, mode);
    f->body_format = VIZ_BODY_COMPACT;
    f->exact_numbers = 1;
    return f;
}
