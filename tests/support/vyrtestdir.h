/*
** The tests' one scratch directory: a fresh directory in the library's own
** temporary directory (TMP, else TMPDIR, else /tmp, as platTempDir answers),
** removed with everything in it afterwards. Tests name no fixed directory;
** a path that must not exist is a name below one of these. Also a guard of
** the current directory, for tests that work in one of these.
*/
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/platcrt_files.h"

class VyrTestDir {
public:
    /* In base when given (a test that needs another file system), else in
    ** the temporary directory. Throws when no directory can be made, so no
    ** test goes on to write beside it. */
    explicit VyrTestDir(std::string base = platTempDir())
    {
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        path_ = (base == "/" ? "" : base) + "/vyrtest.XXXXXX";
        if (!mkdtemp(path_.data()))
            throw std::runtime_error("cannot make a directory in " + base);
        std::lock_guard<std::mutex> lock(registry().mutex);
        registry().live.push_back(this);
    }
    ~VyrTestDir()
    {
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            std::vector<VyrTestDir *> &live = registry().live;
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
        }
        removeTree(path_);
    }
    VyrTestDir(const VyrTestDir &) = delete;
    VyrTestDir &operator=(const VyrTestDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

    static bool write(const std::string &file, const std::string &content)
    {
        int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return false;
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
    /* The names in a directory, sorted, without "." and "..". */
    static std::vector<std::string> list(const std::string &dir)
    {
        std::vector<std::string> out;
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    out.push_back(e->d_name);
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    static bool exists(const std::string &file)
    {
        struct stat st;
        return lstat(file.c_str(), &st) == 0;
    }

    /* Removes the directories this process made that are still alive: for a
    ** forked child that ends in _exit(), which runs no exit handler. */
    static void removeThisProcessDirs()
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        std::vector<VyrTestDir *> &live = registry().live;
        for (VyrTestDir *d : live)
            if (d->owner_ == getpid())
                removeTree(d->path_);
        live.erase(std::remove_if(live.begin(), live.end(), [](VyrTestDir *d) { return d->owner_ == getpid(); }),
                   live.end());
    }

private:
    /* A death test's child ends in exit() with its fixture's directories
    ** alive; they go at its exit. A forked child leaves its parent's alone. */
    struct Registry {
        std::mutex mutex;
        std::vector<VyrTestDir *> live;
        Registry() { atexit(removeThisProcessDirs); }
    };
    static Registry &registry()
    {
        static Registry &r = *new Registry; /* never destroyed: the exit handler reads it */
        return r;
    }

    /* Each directory is opened up before it is listed, so what a test made
    ** read-only or unlistable goes too. Links are removed, never followed. */
    static void removeTree(const std::string &p)
    {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            return;
        if (!S_ISDIR(st.st_mode)) {
            unlink(p.c_str());
            return;
        }
        chmod(p.c_str(), 0700);
        std::vector<std::string> names;
        if (DIR *d = opendir(p.c_str())) {
            while (const dirent *e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        for (const std::string &name : names)
            removeTree(p + "/" + name);
        rmdir(p.c_str());
    }
    std::string path_;
    pid_t owner_ = getpid();
};

/* The current directory as it was when the object was made, current again
** when it goes; with a directory given, that one is current meanwhile. */
class VyrTestCwd {
public:
    explicit VyrTestCwd(const std::string &enter = std::string())
    {
        char *cwd = getcwd(nullptr, 0);
        if (!cwd)
            throw std::runtime_error("cannot read the current directory");
        saved_ = cwd;
        free(cwd);
        if (!enter.empty() && chdir(enter.c_str()) != 0)
            throw std::runtime_error("cannot enter " + enter);
    }
    ~VyrTestCwd() { EXPECT_EQ(chdir(saved_.c_str()), 0) << saved_; }
    VyrTestCwd(const VyrTestCwd &) = delete;
    VyrTestCwd &operator=(const VyrTestCwd &) = delete;

private:
    std::string saved_;
};
