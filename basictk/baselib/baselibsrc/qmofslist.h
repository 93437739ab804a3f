/*
** qmoFSList: an owning list of file-system entries built from directory
** listings, filtered by wildcard patterns and filter objects, sorted and
** moved or copied as a whole; qmoFSListInfo holds entries with status
** snapshots.
**
** A listing skips "." and "..", keeps the names a pattern matches
** (qmoString::Match) and keeps the system's order. A directory that cannot
** be listed adds nothing, records its entry status code on the list and
** makes the append answer false.
*/
#pragma once

#include "basictk/baselib/baselibsrc/qmofsentry.h"
#include "basictk/rtlcore/qmocontainer.h"

class VYR_EXPORT qmoFSList : public qmoObject {
public:
    class FilterObj {
    public:
        virtual ~FilterObj() = default;
        virtual bool Accept(qmoFSEntry &entry) = 0;
    };
    /* >0 when a belongs after b. */
    typedef int (*CompareFn)(qmoFSEntry *a, qmoFSEntry *b);

    qmoFSList() : qmoObject() {}
    /* n empty entries. */
    explicit qmoFSList(int n);
    /* The current directory's names that match the pattern. */
    explicit qmoFSList(const char *pattern);
    explicit qmoFSList(const qmoFSEntry &directory, const char *pattern = nullptr);
    qmoFSList(const qmoFSList &other);
    qmoFSList(const qmoFSList &other, FilterObj &filter);
    ~qmoFSList() override;
    qmoFSList &operator=(const qmoFSList &) = delete;

    /* Virtual slots. */
    virtual bool AppendFiltered(const qmoFSList &other, FilterObj &filter);
    virtual bool AppendPattern(const char *pattern);
    virtual bool AppendDir(const qmoFSEntry &directory, const char *pattern = nullptr);
    /* Ignored for an empty path. */
    virtual bool Append(const qmoFSEntry &entry);

    bool Append(const qmoFSList &other);
    /* Each directory of dirs contributes its matching names. */
    bool AppendDirs(const qmoFSList &dirs, const char *pattern = nullptr);

    void Clear();
    bool Remove(const qmoFSEntry &entry);
    void Remove(const qmoFSList &other);
    void RemoveAccepted(FilterObj &filter);
    void RemoveRejected(FilterObj &filter);
    void RemoveNotMatching(const char *pattern);

    int Find(const qmoFSEntry &entry) const;
    int Find(FilterObj &filter) const;

    /* Bubble sort: passes swapping neighbours the function orders >0. */
    void Sort(CompareFn compare);
    void Reverse();
    /* Ascending byte order. */
    static int CompareByPath(qmoFSEntry *a, qmoFSEntry *b);
    /* Newest first (low 32 bits of the seconds); unreadable entries last. */
    static int CompareByTime(qmoFSEntry *a, qmoFSEntry *b);
    /* Largest first; unreadable entries last. */
    static int CompareBySize(qmoFSEntry *a, qmoFSEntry *b);
    static int CompareByExtension(qmoFSEntry *a, qmoFSEntry *b);

    /* Each entry moved (never replacing) or copied into the directory; true
    ** only when every one succeeded. */
    bool MoveTo(const qmoFSEntry &directory);
    bool CopyTo(const qmoFSEntry &directory);

    int GetSize() const { return (int)m_entries.GetSize(); }
    qmoFSEntry *GetAt(int i) const { return m_entries.GetAt((uint32_t)i); }
    qmoFSEntry &operator[](int i) const { return *m_entries.GetAt((uint32_t)i); }

protected:
    /* A new element for the list (an info element in qmoFSListInfo). */
    virtual qmoFSEntry *NewEntry(const qmoFSEntry &entry) const;
    bool Take(qmoFSEntry *entry);
    void RemoveIf(bool (*pred)(qmoFSEntry &, void *), void *data);

    qmoXArray<qmoFSEntry *> m_entries;
};

class VYR_EXPORT qmoFSListInfo : public qmoFSList {
public:
    qmoFSListInfo() = default;
    explicit qmoFSListInfo(const char *pattern);
    explicit qmoFSListInfo(const qmoFSEntry &directory, const char *pattern = nullptr);
    /* Copies each element's snapshot (a fresh one for plain entries). */
    qmoFSListInfo(const qmoFSList &other);

    qmoFSEntryInfo *GetAt(int i) const { return static_cast<qmoFSEntryInfo *>(qmoFSList::GetAt(i)); }
    /* An element from a status record taken elsewhere. */
    virtual bool AppendSnapshot(const qmoFSEntry &entry, const qmo_stat64_t &st);

protected:
    qmoFSEntry *NewEntry(const qmoFSEntry &entry) const override;
};
