/*
** Owners of system resources: descriptors, streams, directory streams and
** files that must go unless the work that made them completes.
**
** platOwner holds one handle and closes it when it goes out of scope, so an
** early return never leaks it and the closing is written once. It is
** move-only; release() gives the handle up, reset() closes and replaces it,
** put() closes it and lends the variable to a call that fills it in.
** Closing keeps errno as it was: a caller that reports a failure through
** errno (or reads it after the owner is gone) sees the failing call's value,
** not the close's. A caller that needs the close's own result calls the
** close function on release().
**
** The template knows nothing of the handle types; other layers declare
** their own aliases over it (the ICU ones live with the character sets, as
** this layer does not see ICU).
*/
#pragma once

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <utility>

template <class H, auto Close, H Invalid = H{}> class platOwner {
public:
    platOwner() noexcept = default;
    explicit platOwner(H handle) noexcept : m_handle(handle) {}
    platOwner(platOwner &&o) noexcept : m_handle(o.release()) {}
    platOwner &operator=(platOwner &&o) noexcept
    {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    platOwner(const platOwner &) = delete;
    platOwner &operator=(const platOwner &) = delete;
    ~platOwner() { reset(); }

    H get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != Invalid; }

    /* The handle, no longer owned. */
    H release() noexcept { return std::exchange(m_handle, Invalid); }

    /* Closes the handle held, if any, and gives the variable to a call that
    ** fills it in (an allocator's out parameter). */
    H *put() noexcept
    {
        reset();
        return &m_handle;
    }

    /* Closes the handle held, if any, and holds `handle`. */
    void reset(H handle = Invalid) noexcept
    {
        H old = std::exchange(m_handle, handle);
        if (old != Invalid) {
            int saved = errno;
            Close(old);
            errno = saved;
        }
    }

private:
    H m_handle = Invalid;
};

using platFd = platOwner<int, ::close, -1>;
using platFileStream = platOwner<FILE *, ::fclose>;
using platDirStream = platOwner<DIR *, ::closedir>;

/* A file being written under a name of its own: removed when the owner goes
** out of scope, unless commit() said the work completed (the name is then
** the caller's, e.g. renamed into place). */
class platUncommittedFile {
public:
    platUncommittedFile() = default;
    explicit platUncommittedFile(std::string path) : m_path(std::move(path)) {}
    platUncommittedFile(platUncommittedFile &&o) noexcept : m_path(std::exchange(o.m_path, std::string())) {}
    platUncommittedFile &operator=(platUncommittedFile &&o) noexcept
    {
        if (this != &o) {
            discard();
            m_path = std::exchange(o.m_path, std::string());
        }
        return *this;
    }
    platUncommittedFile(const platUncommittedFile &) = delete;
    platUncommittedFile &operator=(const platUncommittedFile &) = delete;
    ~platUncommittedFile() { discard(); }

    const std::string &path() const noexcept { return m_path; }
    bool pending() const noexcept { return !m_path.empty(); }

    /* The file stays. */
    void commit() noexcept { m_path.clear(); }

    /* Removes the file now (errno kept); nothing is left pending. */
    void discard() noexcept
    {
        if (m_path.empty())
            return;
        int saved = errno;
        ::unlink(m_path.c_str());
        errno = saved;
        m_path.clear();
    }

private:
    std::string m_path;
};
