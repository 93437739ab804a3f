/*
** qmoFSEntry: one file-system object named by a normalised path, with the
** file operations the toolkit uses; qmoFSEntryInfo adds a cached status
** snapshot. Beside them the flat path canonicalisers of the OS-call sandbox.
**
** Paths: '/' is written, '/' and '\\' are read; runs of separators collapse
** except a leading "//"; a trailing separator goes unless the path is only
** its root ("/" or "//"). There are no drive letters ("C:" is a name).
**
** Operations that fail record an entry status code with SetError (the
** QMO_FS_ constants); copy and remove return it. Recursive remove and copy
** never follow a symbolic link: a link is removed or copied as a link.
** Temporary names are reserved by creating the file exclusively; the file
** stays, so the name cannot be taken by anyone else before it is used.
*/
#pragma once

#include <cstdint>
#include <cstring>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/baselib/baselibsrc/qmotime.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_files.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* Entry status codes. */
enum {
    QMO_FS_IO_ERROR = 256,
    QMO_FS_NO_QUOTA = 257,
    QMO_FS_DISK_FULL = 258,
    QMO_FS_SHARING = 260,
    QMO_FS_NOT_FOUND = 261,
    QMO_FS_EXISTS = 262,
    QMO_FS_ACCESS_DENIED = 264,
    QMO_FS_INTERRUPTED = 265,
    QMO_FS_OTHER = 266,
};

/* The entry status code of a Win32 error. */
VYR_EXPORT int qmoFSErrorCode(DWORD win32Error);

class qmoFSEntryInfo;

class VYR_EXPORT qmoFSEntry : public qmoObject {
public:
    /* Check flags. */
    enum { CHECK_EXISTS = 0, CHECK_EXECUTE = 1, CHECK_WRITE = 2, CHECK_READ = 4 };

    qmoFSEntry() : qmoObject(), m_path("") {}
    qmoFSEntry(const char *path);
    qmoFSEntry(const char16_t *path);
    qmoFSEntry(const qmoString &path);
    qmoFSEntry(const qmoWString &path);
    qmoFSEntry(const qmoFSEntry &other) : qmoObject(), m_path(other.m_path) {}
    /* directory, separator, name; normalised. */
    qmoFSEntry(const qmoFSEntry &directory, const char *name);
    ~qmoFSEntry() override;
    qmoFSEntry &operator=(const qmoFSEntry &other);

    void SetPath(const char *path);
    void SetPath(const char16_t *path);
    void SetPath(const qmoString &path) { SetPath(path.c_str()); }
    void SetPath(const qmoWString &path);
    const qmoString &GetPath() const { return m_path; }
    const char *c_str() const { return m_path.c_str() ? m_path.c_str() : ""; }

    /* Virtual slots: the info view (null here), the is-file tests and the
    ** is-link test. */
    virtual qmoFSEntryInfo *GetInfo() { return nullptr; }
    virtual bool IsFile();
    virtual bool IsFileNow();
    virtual bool IsLink() { return false; }

    /* Adds a separator unless the path or the component is empty. */
    void Append(const char *component);
    void Append(const qmoString &component) { Append(component.c_str()); }
    void Append(const qmoFSEntry &other);

    qmoString GetName() const;
    /* After the last '.' of the last component; empty when none. */
    qmoString GetExtension() const;
    qmoString GetPathWithoutExtension() const;
    /* Empty for an empty path, a root or a path without separator. */
    qmoFSEntry GetParent() const;
    /* "/" for an absolute path, else empty. */
    qmoString GetRoot() const;
    /* Joins a relative path to the current directory. */
    bool MakeAbsolute();
    bool IsAbsolute() const;
    bool HasNoDirPart() const { return m_path.GetLength() == 0; }
    bool operator==(const qmoFSEntry &o) const { return strcmp(c_str(), o.c_str()) == 0; }
    bool operator!=(const qmoFSEntry &o) const { return !(*this == o); }

    bool Check(int flags);
    bool Exists() { return Check(CHECK_EXISTS); }
    bool IsReadable() { return Check(CHECK_READ); }
    bool IsWritable() { return Check(CHECK_WRITE); }
    bool IsExecutable() { return Check(CHECK_EXECUTE); }
    /* Follows links: a link to a directory is a directory here. */
    bool IsDir();
    /* Bytes available to the caller on the file system holding the entry
    ** (or its nearest existing ancestor); -1 when it cannot be examined. */
    double GetFreeSpace();
    bool SetReadOnly(bool on);
    bool IsReadOnly();
    /* Accepted without effect on Linux (a leading '.' hides a name). */
    bool SetHidden(bool on);

    bool CreateDir(bool recursive);
    /* 0, or the code of the first failing step. */
    int Remove();
    /* The target's parent is made when missing; failure is recorded on the
    ** target (a missing source on this entry). */
    bool Move(qmoFSEntry &target, bool replace);
    /* 0 or the code; an existing target directory receives a file under its
    ** name; a directory is never copied into its own subtree. */
    int CopyTo(const qmoFSEntry &target);
    /* A hard link of this path to source; when that fails (or symbolic is
    ** asked) source is copied here instead and status receives why. */
    bool LinkFrom(const qmoFSEntry &source, bool symbolic, int *status = nullptr);
    /* The path of the entry or its nearest existing ancestor; empty when
    ** none exists. */
    qmoString GetExistingAncestor();

    bool SetToCurrentDir();
    bool ChangeDir();
    /* HOME. */
    bool SetToHomeDir();
    /* XDG_CONFIG_HOME, else $HOME/.config; made (mode 0700) when missing. */
    bool SetToAppDataDir();
    /* TMP, else TMPDIR, else /tmp. */
    bool SetToTempDir();
    /* A new file, created exclusively (mode 0600) in the directory (null: the
    ** temporary directory), whose name the entry takes. */
    bool SetToTempFileName(const char *prefix, const qmoFSEntry *directory = nullptr);

    /* "qrfs://" host[":" port] followed by the absolute path. */
    bool GetNetworkPath(qmoString &out, int port = 0, bool trailingSlash = false) const;
    /* "//host[:port]/path" or "/path" (host "localhost"); port -1 when none. */
    static bool ParseNetworkPath(const char *text, qmoString &host, int &port, qmoString &path);

protected:
    friend class qmoFSList;
    void Record(int code) { SetError(code); }
    /* A fresh snapshot; false (the failure recorded) when none. */
    bool Snapshot(qmoFSEntryInfo &info);
    /* Records and returns the code of the thread's last Win32 error. */
    int RecordLastError();

    qmoString m_path;
};

class VYR_EXPORT qmoFSEntryInfo : public qmoFSEntry {
public:
    qmoFSEntryInfo() = default;
    qmoFSEntryInfo(const char *path);
    qmoFSEntryInfo(const qmoString &path);
    qmoFSEntryInfo(const qmoFSEntry &entry);
    qmoFSEntryInfo(const qmoFSEntryInfo &other) = default;
    qmoFSEntryInfo(const qmoFSEntry &directory, const char *name);
    /* From a status record taken elsewhere. */
    qmoFSEntryInfo(const qmoFSEntry &entry, const qmo_stat64_t &st);
    qmoFSEntryInfo &operator=(const qmoFSEntryInfo &other) = default;

    qmoFSEntryInfo *GetInfo() override { return this; }
    bool IsFile() override { return m_isFile; }
    bool IsFileNow() override;
    bool IsLink() override { return m_isLink; }
    virtual bool IsOther() { return !m_isFile && !m_isLink; }

    /* Takes a snapshot: follow reads the link's target, else the link. */
    bool Refresh(bool follow = true);
    const qmoTime &GetModTime() const { return m_time; }
    int64_t GetSize() const { return m_size; }
    bool IsValid() const { return m_valid; }

private:
    void Take(const qmo_stat64_t &st);

    qmoTime m_time{0};
    bool m_isFile = false;
    bool m_isLink = false;
    int64_t m_size = 0;
    bool m_valid = false;
};

VYR_BEGIN_C
/* 1 for one leading separator, 2 for two or more, else 0 (relative). */
VYR_EXPORT int qmoPathPrefixKind(const char *path);
/* Separators become '/' and runs collapse (the root prefix stays), a
** trailing one goes; bytes that are not text in the process code set become
** '?'. out needs strlen(path) + 1 bytes. Returns the length; *position gets
** the offset after the last separator, 0 when none, -1 for only the root. */
VYR_EXPORT int qmoPathNormalize(char *out, const char *path, int *position);
/* As qmoPathNormalize, also dropping "." and resolving ".."; -1 when ".."
** would climb above the root (or above the start of a relative path). */
VYR_EXPORT int qmoPathCanonicalize(char *out, const char *path, int *position);
/* The canonical form of base, a separator and relative. out needs
** strlen(base) + strlen(relative) + 2 bytes. */
VYR_EXPORT int qmoPathResolve(char *out, const char *base, const char *relative, int *position);
VYR_END_C
