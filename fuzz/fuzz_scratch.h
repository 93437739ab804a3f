// The scratch file a fuzz target writes its input into: one per process
// and target, in TMPDIR (else /tmp); targets that need a directory of files
// get one, removed with everything in it when the process ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string fuzz_scratch_path(const char *target, const char *suffix = "")
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + target + "." + std::to_string(getpid()) + suffix;
}

inline bool fuzz_write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

inline bool fuzz_write_file(const std::string &path, const std::string &text)
{
    return fuzz_write_file(path, (const uint8_t *)text.data(), text.size());
}

inline std::string fuzz_read_file(const std::string &path)
{
    std::string text;
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t got;
        while ((got = fread(block, 1, sizeof block, f)) > 0)
            text.append(block, got);
        fclose(f);
    }
    return text;
}

inline std::string &fuzz_dir_to_remove()
{
    static std::string dir;
    return dir;
}

inline void fuzz_remove_scratch_dir()
{
    auto remove = [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); };
    if (!fuzz_dir_to_remove().empty())
        nftw(fuzz_dir_to_remove().c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
}

// The target's scratch directory (no trailing separator), made at the first
// call; one per process.
inline const std::string &fuzz_scratch_dir(const char *target)
{
    static const std::string dir = [target] {
        std::string d = fuzz_scratch_path(target, ".d");
        if (mkdir(d.c_str(), 0700) != 0)
            abort();
        fuzz_dir_to_remove() = d;
        atexit(fuzz_remove_scratch_dir);
        return d;
    }();
    return dir;
}

// The scratch directory as the current one while it lives (readers that
// write their reports to the current directory write them there); the
// fuzzer's own relative paths work again after it.
class FuzzInDir {
public:
    explicit FuzzInDir(const std::string &dir) : m_back(open(".", O_RDONLY | O_DIRECTORY))
    {
        if (m_back < 0 || chdir(dir.c_str()) != 0)
            abort();
    }
    ~FuzzInDir()
    {
        if (fchdir(m_back) != 0)
            abort();
        close(m_back);
    }
    FuzzInDir(const FuzzInDir &) = delete;
    FuzzInDir &operator=(const FuzzInDir &) = delete;

private:
    int m_back;
};
