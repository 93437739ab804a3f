/*
** A fresh directory for one test, removed with everything in it afterwards.
*/
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

/* Owns the directory: the constructor makes it and the destructor deletes it, so copying is
   disabled to keep two objects from removing the same tree. path() is empty when creation failed. */
class PlatTestDir {
public:
    PlatTestDir()
    {
        const char *base = getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vyrplat.XXXXXX";
        path_ = tmpl;
        if (!mkdtemp(path_.data()))
            path_.clear();
    }
    ~PlatTestDir()
    {
        /* FTW_DEPTH hands over a directory after its contents, since remove() fails on one that is
           not empty; FTW_PHYS keeps the walk from following symbolic links out of the tree. */
        if (!path_.empty())
            nftw(path_.c_str(), removeOne, 16, FTW_DEPTH | FTW_PHYS);
    }
    PlatTestDir(const PlatTestDir &) = delete;
    PlatTestDir &operator=(const PlatTestDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    static bool write(const std::string &file, const std::string &content)
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
        /* There is one write call, so a short write counts as failure; the descriptor is closed
           either way. */
        bool ok = ::write(fd, content.data(), content.size()) == (ssize_t)content.size();
        return close(fd) == 0 && ok;
    }
    static std::string read(const std::string &file)
    {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return "<missing>";
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            s.append(buf, (size_t)n);
        close(fd);
        return s;
    }
    static bool exists(const std::string &file)
    {
        struct stat st;
        /* lstat looks at the link itself, so a dangling symbolic link counts as existing. */
        return lstat(file.c_str(), &st) == 0;
    }

private:
    static int removeOne(const char *p, const struct stat *, int, struct FTW *)
    {
        chmod(p, 0700);
        return remove(p);
    }
    std::string path_;
};
