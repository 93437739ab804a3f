/*
** A small tree of in-memory directories and files owned by a file-system
** object. Paths are absolute ("/" first); runs of "/" between names count
** as one. Entries own their children: removing or deleting a directory
** deletes its whole subtree. A subclass of the file system hears of every
** entry made and removed.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmotime.h"
#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class qmoMemFileSystem;
class qmoMemDir;
class qmoMemFile;

class VYR_EXPORT qmoMFSEntry {
public:
    virtual ~qmoMFSEntry() = default;
    virtual qmoMemFile *AsFile() { return nullptr; }
    virtual qmoMemDir *AsDir() { return nullptr; }

    bool IsDir() const { return m_isDir != 0; }
    const qmoString &GetName() const { return m_name; }
    qmoMemDir *GetParent() const { return m_parent; }
    qmoMemFileSystem *GetFileSystem() const { return m_fs; }
    const qmoTime &GetCreated() const { return m_created; }
    qmoString FullPath() const;
    /* The subtree, one line per entry, to standard output. */
    void Dump() const;

protected:
    qmoMFSEntry(bool isDir, qmoMemFileSystem *fs, qmoMemDir *parent, const char *name);

private:
    friend class qmoMemDir;
    unsigned char m_isDir;
    qmoString m_name;
    qmoMemFileSystem *m_fs;
    qmoMemDir *m_parent;
    qmoTime m_created;
    int32_t m_value = 0;

    qmoMFSEntry(const qmoMFSEntry &) = delete;
    qmoMFSEntry &operator=(const qmoMFSEntry &) = delete;
};

class VYR_EXPORT qmoMemFile : public qmoMFSEntry {
public:
    qmoMemFile(qmoMemDir *parent, const char *name);
    ~qmoMemFile() override;
    qmoMemFile *AsFile() override { return this; }
};

class VYR_EXPORT qmoMemDir : public qmoMFSEntry {
public:
    qmoMemDir(qmoMemDir *parent, const char *name);
    ~qmoMemDir() override;
    qmoMemDir *AsDir() override { return this; }

    /* Deletes the entry when it is a child. */
    bool RemoveChild(qmoMFSEntry *entry);
    void AddChild(qmoMFSEntry *entry);
    /* The deepest entry the relative path reaches; rest gets "/" and the
    ** part not resolved, or "" when the whole path was. */
    qmoMFSEntry *Walk(const char *path, qmoString *rest);
    const qmoXArray<qmoMFSEntry *> &GetChildren() const { return m_children; }
    const qmoTime &GetModified() const { return m_modified; }

private:
    friend class qmoMemFileSystem;
    explicit qmoMemDir(qmoMemFileSystem *fs); /* the root */
    qmoXArray<qmoMFSEntry *> m_children;
    qmoTime m_modified;
};

class VYR_EXPORT qmoMemFileSystem {
public:
    virtual ~qmoMemFileSystem();
    virtual void OnEntryCreated(qmoMFSEntry *entry);
    virtual void OnEntryRemoved(qmoMFSEntry *entry);

    /* Made on first use. */
    qmoMemDir *Root();
    qmoMFSEntry *Lookup(const char *path, qmoString *rest);
    qmoMFSEntry *Find(const char *path);
    /* Makes missing parents too; the directory, or null. */
    qmoMemDir *MakeDir(const char *path);
    /* Replaces an existing file with a new empty one. */
    qmoMemFile *CreateFile(const char *path);
    bool Remove(const char *path);
    static bool IsAbsolute(const char *path) { return path && path[0] == '/'; }

protected:
    qmoMemFileSystem() = default;

private:
    qmoMemDir *m_root = nullptr;
};
