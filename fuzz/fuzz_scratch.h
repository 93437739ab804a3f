// The scratch file a fuzz target writes its input into: one per process
// and target, in TMPDIR (else /tmp); targets that need a directory of files
// get one, removed with everything in it when the process ends.
#pragma once

#include <algorithm>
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

// A model file's scratch name: no dot before its extension, since the file
// layer takes the text after a name's first dot for its type.
inline std::string fuzz_model_scratch_path(const char *target, const char *extension)
{
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + target + "_" + std::to_string(getpid()) + "." + extension;
}

inline bool fuzz_write_file(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

// A file a fuzz input stands for: with the first byte's low bit clear the
// rest of the input itself; with it set, a valid file (made by the target's
// own writer) with the input after the first three bytes written over it
// from the offset those two bytes give, so mutations start from a file the
// reader accepts.
inline std::string fuzz_splice(const std::string &valid, const uint8_t *data, size_t size)
{
    if (size < 1 || !(data[0] & 1) || valid.empty())
        return size < 1 ? std::string() : std::string(reinterpret_cast<const char *>(data + 1), size - 1);
    if (size < 3)
        return valid;
    const size_t at = (size_t(data[1]) | size_t(data[2]) << 8) % valid.size();
    std::string out = valid;
    const std::string patch(reinterpret_cast<const char *>(data + 3), size - 3);
    out.replace(at, std::min(patch.size(), out.size() - at), patch);
    return out;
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

inline std::u16string fuzz_wide(const std::string &path) { return std::u16string(path.begin(), path.end()); }

// The bytes a writer puts into path (which is removed again): a valid file
// for fuzz_splice.
template <class Write> std::string fuzz_file_made_by(const std::string &path, Write write)
{
    write(path);
    std::string bytes = fuzz_read_file(path);
    unlink(path.c_str());
    return bytes;
}
