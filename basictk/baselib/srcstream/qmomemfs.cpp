/*
** The in-memory file system. See qmomemfs.h.
**
** Names are never empty and never hold "/": a path ending in "/" names no
** new entry.
*/
#include "basictk/baselib/srcstream/qmomemfs.h"

#include <cstdio>
#include <cstring>
#include <string>

/* ---- entries ---- */

qmoMFSEntry::qmoMFSEntry(bool isDir, qmoMemFileSystem *fs, qmoMemDir *parent, const char *name)
    : m_isDir(isDir ? 1 : 0), m_name(name), m_fs(fs), m_parent(parent)
{
}

// Builds the path by recursion up to the root, the one entry without a parent. Children of the
// root are handled apart, because the root's own path already is "/": "a" gives "/a", and "b"
// inside it gives "/a" + "/" + "b".
qmoString qmoMFSEntry::FullPath() const
{
    if (!m_parent)
        return qmoString("/");
    if (!m_parent->m_parent)
        return qmoString("/") + m_name;
    return m_parent->FullPath() + "/" + m_name;
}

void qmoMFSEntry::Dump() const
{
    qmoString path = FullPath();
    fputs(path.c_str(), stdout);
    if (m_isDir) {
        fputs(" -> directory\n", stdout);
        // The cast relies on m_isDir, which the qmoMemDir constructors set to true and the
        // qmoMemFile constructor to false.
        const qmoXArray<qmoMFSEntry *> &children = static_cast<const qmoMemDir *>(this)->GetChildren();
        for (uint32_t i = 0; i < children.GetSize(); i++)
            children[i]->Dump();
    } else {
        fputs(" -> file\n", stdout);
    }
    // Comes after the children, so a blank line closes each entry together with its subtree.
    fputs("\n", stdout);
}

qmoMemFile::qmoMemFile(qmoMemDir *parent, const char *name) : qmoMFSEntry(false, parent->GetFileSystem(), parent, name)
{
    // Linked before the hook runs, so OnEntryCreated finds the entry among its parent's children.
    // From here on the directory owns it.
    parent->AddChild(this);
    GetFileSystem()->OnEntryCreated(this);
}

// Called from this destructor and not the base's, so the hook still gets a complete qmoMemFile for
// which AsFile works.
qmoMemFile::~qmoMemFile() { GetFileSystem()->OnEntryRemoved(this); }

// The root has a null parent and is in no child list; FullPath and Remove recognize it by that.
qmoMemDir::qmoMemDir(qmoMemFileSystem *fs) : qmoMFSEntry(true, fs, nullptr, "/") { fs->OnEntryCreated(this); }

qmoMemDir::qmoMemDir(qmoMemDir *parent, const char *name) : qmoMFSEntry(true, parent->GetFileSystem(), parent, name)
{
    parent->AddChild(this);
    GetFileSystem()->OnEntryCreated(this);
}

qmoMemDir::~qmoMemDir()
{
    // Reported before the children are deleted, so the hook sees the subtree whole and hears of a
    // directory before its contents.
    GetFileSystem()->OnEntryRemoved(this);
    // A child's destructor does not unlink it from the parent, so the indexes hold still during
    // the loop.
    for (uint32_t i = 0; i < m_children.GetSize(); i++)
        delete m_children[i];
    m_children.Clear();
}

bool qmoMemDir::RemoveChild(qmoMFSEntry *entry)
{
    uint32_t i = m_children.IndexOf(entry);
    if (i == (uint32_t)-1)
        return false;
    m_modified.SetCurrent();
    // The entry is still listed while its destructor and the hook run. The hook must not change
    // this directory's children, or i would no longer point at the entry to take out.
    delete entry;
    m_children.RemoveAt(i);
    return true;
}

void qmoMemDir::AddChild(qmoMFSEntry *entry)
{
    m_modified.SetCurrent();
    m_children.Add(entry);
}

// Matches one name per turn, comparing length and bytes so that "ab" does not match "abc". With
// only "a" present, "a/b/c" returns the directory "a" with rest "/b/c". Null means the path runs
// on through a file, and rest is then left untouched.
qmoMFSEntry *qmoMemDir::Walk(const char *path, qmoString *rest)
{
    qmoMemDir *dir = this;
    while (path) {
        const char *slash = strchr(path, '/');
        size_t len = slash ? (size_t)(slash - path) : strlen(path);
        qmoMFSEntry *match = nullptr;
        for (uint32_t i = 0; i < dir->m_children.GetSize() && !match; i++) {
            const char *name = dir->m_children[i]->GetName().c_str();
            if (strlen(name) == len && memcmp(name, path, len) == 0)
                match = dir->m_children[i];
        }
        if (!match) {
            *rest = (std::string("/") + path).c_str();
            return dir;
        }
        if (!slash) {
            *rest = "";
            return match;
        }
        // Skips a run of slashes. After a trailing slash the path is "", which matches no child,
        // so rest becomes "/" and Find treats the path as not found.
        while (*slash == '/')
            slash++;
        dir = match->AsDir();
        if (!dir)
            return nullptr; /* a file has no children */
        path = slash;
    }
    return nullptr;
}

/* ---- the file system ---- */

qmoMemFileSystem::~qmoMemFileSystem() { delete m_root; }

void qmoMemFileSystem::OnEntryCreated(qmoMFSEntry *) {}
void qmoMemFileSystem::OnEntryRemoved(qmoMFSEntry *) {}

qmoMemDir *qmoMemFileSystem::Root()
{
    // Made on the first call and not in the constructor, so a subclass's OnEntryCreated can
    // already be reached for the root.
    if (!m_root)
        m_root = new qmoMemDir(this);
    return m_root;
}

qmoMFSEntry *qmoMemFileSystem::Lookup(const char *path, qmoString *rest)
{
    if (!IsAbsolute(path))
        return nullptr;
    // Handled apart because nothing would be left after skipping the slash, and Walk finds no
    // entry for an empty name.
    if (strcmp(path, "/") == 0) {
        *rest = "";
        return Root();
    }
    while (*path == '/')
        path++;
    return Root()->Walk(path, rest);
}

qmoMFSEntry *qmoMemFileSystem::Find(const char *path)
{
    qmoString rest;
    qmoMFSEntry *e = Lookup(path, &rest);
    // Lookup also returns the deepest entry of a path it resolved only in part; an empty rest is
    // what marks a full match.
    return e && !rest.IsNull() && rest.c_str()[0] == 0 ? e : nullptr;
}

namespace {

/* The parent part and the last name of an absolute path; false when the
** last name is empty. */
bool splitLast(const char *path, std::string &parent, std::string &name)
{
    // The path must be absolute, so a slash is always found. "/a/b" splits into "/a" and "b"; "/b"
    // gives an empty parent, which the callers take as the root.
    const char *slash = strrchr(path, '/');
    name = slash + 1;
    parent.assign(path, (size_t)(slash - path));
    return !name.empty();
}

} // namespace

qmoMemDir *qmoMemFileSystem::MakeDir(const char *path)
{
    if (!IsAbsolute(path))
        return nullptr;
    // An existing directory is returned as it is. An existing file makes AsDir return null, so it
    // is neither replaced nor turned into a directory.
    if (qmoMFSEntry *e = Find(path))
        return e->AsDir();
    std::string parent, name;
    if (!splitLast(path, parent, name))
        return nullptr;
    // Recurses one name shorter each time until the parent is empty, creating missing directories
    // from the top down.
    qmoMemDir *dir = parent.empty() ? Root() : MakeDir(parent.c_str());
    return dir ? new qmoMemDir(dir, name.c_str()) : nullptr;
}

qmoMemFile *qmoMemFileSystem::CreateFile(const char *path)
{
    if (!IsAbsolute(path))
        return nullptr;
    qmoMemDir *dir = nullptr;
    if (qmoMFSEntry *e = Find(path)) {
        if (e->IsDir())
            return nullptr;
        // The parent must be fetched before RemoveChild, which deletes e.
        dir = e->GetParent();
        dir->RemoveChild(e);
    }
    std::string parent, name;
    if (!splitLast(path, parent, name))
        return nullptr;
    if (!dir)
        dir = parent.empty() ? Root() : MakeDir(parent.c_str());
    // The constructor links the file into dir, so the tree owns it and the caller must not delete
    // it.
    return dir ? new qmoMemFile(dir, name.c_str()) : nullptr;
}

bool qmoMemFileSystem::Remove(const char *path)
{
    qmoMFSEntry *e = Find(path);
    // The root has no parent and so cannot be removed.
    return e && e->GetParent() && e->GetParent()->RemoveChild(e);
}
