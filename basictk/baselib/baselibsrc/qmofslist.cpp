/*
** File-system entry lists. See qmofslist.h.
*/
#include "basictk/baselib/baselibsrc/qmofslist.h"

#include <cstring>
#include <new>

#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "platform/platerror.h"

namespace {

// One reading of a time or size; value means something only when ok is true.
struct Snapshot {
    bool ok;
    int64_t value;
};

// Builds a temporary info object from the entry, so plain entries can be compared by status as
// well.
Snapshot snapshot(qmoFSEntry *e, bool time)
{
    qmoFSEntryInfo info(*e);
    if (!info.IsValid())
        return {false, 0};
    return {true, time ? info.GetModTime().GetSeconds() : info.GetSize()};
}

/* Descending on the values; a failed snapshot after a good one. */
int descending(qmoFSEntry *a, qmoFSEntry *b, bool time)
{
    // Both entries are read on each comparison; nothing is kept between calls.
    Snapshot sa = snapshot(a, time), sb = snapshot(b, time);
    if (!sa.ok || !sb.ok)
        return sa.ok == sb.ok ? 0 : (sa.ok ? -1 : 1);
    // Only the low 32 bits of the seconds take part, read as unsigned, so 0x80000000 counts as
    // later than 0x7FFFFFFF.
    if (time) {
        uint32_t ta = (uint32_t)sa.value, tb = (uint32_t)sb.value;
        return ta == tb ? 0 : (ta < tb ? 1 : -1);
    }
    // Sizes 10 and 20 give 1, which makes Sort put the 20 first. Comparing rather than subtracting
    // keeps a 64-bit difference from being cut down to int.
    return sa.value == sb.value ? 0 : (sa.value < sb.value ? 1 : -1);
}

} // namespace

// Fills the list with n entries that have empty paths; zero or a negative n leaves it empty.
qmoFSList::qmoFSList(int n) : qmoObject()
{
    for (int i = 0; i < n; ++i)
        Take(new (std::nothrow) qmoFSEntry());
}

// A constructor has no result, so a failed fill shows only in the error state of the list.
qmoFSList::qmoFSList(const char *pattern) : qmoObject() { AppendPattern(pattern); }

qmoFSList::qmoFSList(const qmoFSEntry &directory, const char *pattern) : qmoObject() { AppendDir(directory, pattern); }

qmoFSList::qmoFSList(const qmoFSList &other) : qmoObject() { Append(other); }

qmoFSList::qmoFSList(const qmoFSList &other, FilterObj &filter) : qmoObject() { AppendFiltered(other, filter); }

qmoFSList::~qmoFSList() { Clear(); }

qmoFSEntry *qmoFSList::NewEntry(const qmoFSEntry &entry) const { return new (std::nothrow) qmoFSEntry(entry); }

// The list owns entry from this call on, even on failure, when it is deleted here. A null from a
// failed nothrow new is accepted and reported as out of memory, so callers can pass the allocation
// straight in.
bool qmoFSList::Take(qmoFSEntry *entry)
{
    if (!entry || !m_entries.Add(entry)) {
        delete entry;
        SetError(E_NO_MEMORY);
        return false;
    }
    return true;
}

bool qmoFSList::Append(const qmoFSEntry &entry)
{
    // An empty path adds nothing and counts as success. Appending a whole list has no such test
    // and copies its empty entries too.
    if (!*entry.c_str())
        return true;
    return Take(NewEntry(entry));
}

bool qmoFSList::Append(const qmoFSList &other)
{
    bool ok = true;
    // Take stands before "&& ok" so that it still runs after an earlier failure; the other way
    // round, the remaining entries would be skipped.
    for (int i = 0; i < other.GetSize(); ++i)
        ok = Take(NewEntry(*other.GetAt(i))) && ok;
    return ok;
}

bool qmoFSList::AppendFiltered(const qmoFSList &other, FilterObj &filter)
{
    bool ok = true;
    for (int i = 0; i < other.GetSize(); ++i)
        if (filter.Accept(*other.GetAt(i)))
            ok = Take(NewEntry(*other.GetAt(i))) && ok;
    return ok;
}

bool qmoFSList::AppendPattern(const char *pattern)
{
    qmoFSEntry cwd;
    if (!cwd.SetToCurrentDir()) {
        // cwd is local, so its error code must be copied to the list before it goes.
        SetError(cwd.GetError());
        return false;
    }
    return AppendDir(cwd, pattern);
}

bool qmoFSList::AppendDir(const qmoFSEntry &directory, const char *pattern)
{
    if (!*directory.c_str())
        return true;
    qmoDirScan scan;
    if (!qmoDirOpen(&scan, directory.c_str())) {
        SetError(qmoFSErrorCode(GetLastError()));
        return false;
    }
    bool ok = true;
    int step;
    // A step of 0 delivers a name and 1 is a failure; any other value ends the scan normally.
    while ((step = qmoDirNext(&scan)) == 0) {
        const char *name = qmoDirEntryName(&scan);
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        // The pattern is tested against the bare name, not the joined path; a null pattern takes
        // each name.
        if (pattern && !qmoString(name).Match(pattern))
            continue;
        ok = Take(NewEntry(qmoFSEntry(directory, name))) && ok;
    }
    if (step == 1) {
        // The last error is read before qmoDirClose, which could change it. Entries added before
        // the failure stay in the list.
        SetError(qmoFSErrorCode(GetLastError()));
        ok = false;
    }
    qmoDirClose(&scan);
    return ok;
}

bool qmoFSList::AppendDirs(const qmoFSList &dirs, const char *pattern)
{
    bool ok = true;
    // Entries that are not directories are passed over without making the result false.
    for (int i = 0; i < dirs.GetSize(); ++i)
        if (dirs.GetAt(i)->IsDir())
            ok = AppendDir(*dirs.GetAt(i), pattern) && ok;
    return ok;
}

void qmoFSList::Clear()
{
    for (uint32_t i = 0; i < m_entries.GetSize(); ++i)
        delete m_entries[i];
    m_entries.RemoveAt(0, m_entries.GetSize());
}

void qmoFSList::RemoveIf(bool (*pred)(qmoFSEntry &, void *), void *data)
{
    // Runs from the end because removing slot i shifts only the later ones, which are already
    // tested. The test i-- > 0 also stops the unsigned index at zero, and on an empty list.
    for (uint32_t i = m_entries.GetSize(); i-- > 0;)
        if (pred(*m_entries[i], data)) {
            delete m_entries[i];
            m_entries.RemoveAt(i);
        }
}

// Removes only the first entry with an equal path and deletes it; false means none was found.
bool qmoFSList::Remove(const qmoFSEntry &entry)
{
    int i = Find(entry);
    if (i < 0)
        return false;
    delete m_entries[(uint32_t)i];
    m_entries.RemoveAt((uint32_t)i);
    return true;
}

void qmoFSList::Remove(const qmoFSList &other)
{
    // Repeats until no match is left, so duplicates go as well: a, b, a without a leaves b.
    for (int i = 0; i < other.GetSize(); ++i)
        while (Remove(*other.GetAt(i))) {
        }
}

void qmoFSList::RemoveAccepted(FilterObj &filter)
{
    RemoveIf([](qmoFSEntry &e, void *f) { return static_cast<FilterObj *>(f)->Accept(e); }, &filter);
}

void qmoFSList::RemoveRejected(FilterObj &filter)
{
    RemoveIf([](qmoFSEntry &e, void *f) { return !static_cast<FilterObj *>(f)->Accept(e); }, &filter);
}

void qmoFSList::RemoveNotMatching(const char *pattern)
{
    // Matches the whole path, unlike the name test in AppendDir. The const_cast only carries the
    // pattern through void *; the predicate reads it as const again.
    RemoveIf([](qmoFSEntry &e, void *p) { return !e.GetPath().Match(static_cast<const char *>(p)); },
             const_cast<char *>(pattern ? pattern : "*"));
}

int qmoFSList::Find(const qmoFSEntry &entry) const
{
    for (int i = 0; i < GetSize(); ++i)
        if (*GetAt(i) == entry)
            return i;
    return -1;
}

int qmoFSList::Find(FilterObj &filter) const
{
    for (int i = 0; i < GetSize(); ++i)
        if (filter.Accept(*GetAt(i)))
            return i;
    return -1;
}

// Bubble sort: each pass moves the greatest remaining entry to the end, and a pass without a swap
// stops it. Only results above 0 swap, so equal entries keep their order. For 3, 1, 2 the first
// pass gives 1, 2, 3 and the second ends the sort.
void qmoFSList::Sort(CompareFn compare)
{
    if (!compare)
        return;
    bool swapped = true;
    for (uint32_t n = m_entries.GetSize(); swapped && n > 1; --n) {
        swapped = false;
        for (uint32_t i = 0; i + 1 < n; ++i)
            if (compare(m_entries[i], m_entries[i + 1]) > 0) {
                qmoFSEntry *t = m_entries[i];
                m_entries[i] = m_entries[i + 1];
                m_entries[i + 1] = t;
                swapped = true;
            }
    }
}

void qmoFSList::Reverse()
{
    uint32_t n = m_entries.GetSize();
    // With five entries, 0 and 4 then 1 and 3 change places; the middle one stays.
    for (uint32_t i = 0; i < n / 2; ++i) {
        qmoFSEntry *t = m_entries[i];
        m_entries[i] = m_entries[n - 1 - i];
        m_entries[n - 1 - i] = t;
    }
}

int qmoFSList::CompareByPath(qmoFSEntry *a, qmoFSEntry *b)
{
    const char *pa = a->GetPath().c_str(), *pb = b->GetPath().c_str();
    // A null path sorts before any other, and two nulls are equal.
    if (!pa || !pb)
        return pa == pb ? 0 : (pa ? 1 : -1);
    return strcmp(pa, pb);
}

int qmoFSList::CompareByTime(qmoFSEntry *a, qmoFSEntry *b) { return descending(a, b, true); }

int qmoFSList::CompareBySize(qmoFSEntry *a, qmoFSEntry *b) { return descending(a, b, false); }

int qmoFSList::CompareByExtension(qmoFSEntry *a, qmoFSEntry *b)
{
    return strcmp(a->GetExtension().c_str(), b->GetExtension().c_str());
}

bool qmoFSList::MoveTo(const qmoFSEntry &directory)
{
    bool ok = true;
    for (int i = 0; i < GetSize(); ++i) {
        qmoFSEntry target(directory, GetAt(i)->GetName().c_str());
        // Replacing is off, and a failed move does not stop the later ones.
        ok = GetAt(i)->Move(target, false) && ok;
    }
    return ok;
}

bool qmoFSList::CopyTo(const qmoFSEntry &directory)
{
    bool ok = true;
    for (int i = 0; i < GetSize(); ++i)
        ok = GetAt(i)->CopyTo(qmoFSEntry(directory, GetAt(i)->GetName().c_str())) == 0 && ok;
    return ok;
}

/* ---- qmoFSListInfo ------------------------------------------------------- */

qmoFSListInfo::qmoFSListInfo(const char *pattern) { AppendPattern(pattern); }

// Filled in this body, not through the base constructor, during which a virtual call would reach
// only the base class's NewEntry.
qmoFSListInfo::qmoFSListInfo(const qmoFSEntry &directory, const char *pattern) { AppendDir(directory, pattern); }

qmoFSListInfo::qmoFSListInfo(const qmoFSList &other) { Append(other); }

qmoFSEntry *qmoFSListInfo::NewEntry(const qmoFSEntry &entry) const
{
    // An entry that already has an info view is copied with its cached status; others get an info
    // object built from the entry. The const_cast is needed because GetInfo is not a const method.
    qmoFSEntryInfo *info = const_cast<qmoFSEntry &>(entry).GetInfo();
    return info ? new (std::nothrow) qmoFSEntryInfo(*info) : new (std::nothrow) qmoFSEntryInfo(entry);
}

bool qmoFSListInfo::AppendSnapshot(const qmoFSEntry &entry, const qmo_stat64_t &st)
{
    // Uses the caller's status record directly instead of going through NewEntry.
    return Take(new (std::nothrow) qmoFSEntryInfo(entry, st));
}
