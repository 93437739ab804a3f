/*
** Buffer core shared by the narrow and wide toolkit strings (internal).
**
** A text lives in a block from qmoAlloc: a header (count, release function,
** size in bytes including the terminator, reserved word) and the text right
** after it. Invariants: a non-empty text is in a counted buffer; an empty
** text is the class's shared empty buffer, whose count is never touched; a
** buffer whose count is above 1 is never written (writers make it private
** with SetLength first).
*/
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmothrmutex.h"

namespace qmostr {

struct Header {
    int32_t refCount;
    void (*release)(void *block);
    int32_t size;
    int32_t reserved;
};

void FreeBlock(void *block);

/* The global string lock and the rule for taking it. */
qmoThrMutex &qmoStringLock();

class LockRule {
public:
    LockRule() : LockRule(qmoStringLock()) {}
    /* Another lock of the strings under the same rule. */
    explicit LockRule(qmoThrMutex &lock) : m_lock(qmoThreadsActive() && !!lock ? &lock : nullptr)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~LockRule()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    LockRule(const LockRule &) = delete;
    LockRule &operator=(const LockRule &) = delete;

private:
    qmoThrMutex *m_lock;
};

/* The count is read without the lock on the fast paths (a sole owner needs
** no lock), so every access is atomic; the lock still orders the
** decrement against the release. */
inline int32_t Count(const Header *h)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t &>(h->refCount)).load(std::memory_order_acquire);
}

template <class C> inline Header *Hdr(const C *text)
{
    return reinterpret_cast<Header *>(const_cast<char *>(reinterpret_cast<const char *>(text)) - sizeof(Header));
}

/* Units of the text, from the size field. */
template <class C> inline int Len(const C *text) { return Hdr(text)->size / (int)sizeof(C) - 1; }

template <class C> inline size_t StrLen(const C *s) { return std::char_traits<C>::length(s); }

/* A fresh buffer of units (terminator included) with count 1; the last
** unit is set to NUL. */
template <class C> C *NewBuf(size_t units)
{
    Header *h = static_cast<Header *>(qmoAlloc(sizeof(Header) + units * sizeof(C)));
    h->refCount = 1;
    h->release = FreeBlock;
    h->size = (int32_t)(units * sizeof(C));
    h->reserved = 0;
    C *text = reinterpret_cast<C *>(h + 1);
    text[units - 1] = 0;
    return text;
}

template <class C> void AddRef(C *text)
{
    LockRule rule;
    std::atomic_ref<int32_t>(Hdr(text)->refCount).fetch_add(1, std::memory_order_relaxed);
}

/* Drops one reference of a counted buffer. */
template <class C> void Drop(C *text)
{
    Header *h = Hdr(text);
    if (Count(h) == 1) {
        h->release(h);
        return;
    }
    LockRule rule;
    if (Count(h) == 1)
        h->release(h);
    else
        std::atomic_ref<int32_t>(h->refCount).fetch_sub(1, std::memory_order_acq_rel);
}

/* The operations on one string's text pointer; Empty() is the class's
** shared empty text. */
template <class C, C *(*Empty)()> struct Core {
    static bool Counted(const C *t) { return t && t != Empty(); }

    static void MakeNull(C *&t)
    {
        if (Counted(t))
            Drop(t);
        t = nullptr;
    }

    static void Share(C *&t, C *src)
    {
        if (t == src)
            return;
        if (!Counted(src)) {
            MakeNull(t);
            t = src;
            return;
        }
        AddRef(src);
        if (Counted(t))
            Drop(t);
        t = src;
    }

    /* Resizes to s units with the terminator; private afterwards. */
    static void ResizeBuf(C *&t, size_t s)
    {
        Header *h = Hdr(t);
        size_t old = (size_t)h->size / sizeof(C);
        if (Count(h) == 1 && s <= old) {
            h->size = (int32_t)(s * sizeof(C));
            return;
        }
        C *fresh = NewBuf<C>(s);
        memcpy(fresh, t, (old < s ? old : s) * sizeof(C));
        Drop(t);
        t = fresh;
    }

    static void SetLength(C *&t, int n)
    {
        if (n < 0)
            n = 0;
        if (Counted(t)) {
            if (n == 0) {
                Drop(t);
                t = Empty();
                return;
            }
            ResizeBuf(t, (size_t)n + 1);
        } else {
            if (n == 0)
                return;
            t = NewBuf<C>((size_t)n + 1);
        }
        t[n] = 0;
    }

    static bool Inside(const C *t, const C *src) { return Counted(t) && src >= t && src <= t + Len(t); }

    /* Assigns len units at src (not necessarily NUL-terminated). */
    static void AssignRange(C *&t, const C *src, size_t len)
    {
        if (!t) {
            if (len == 0) {
                t = Empty();
                return;
            }
            t = NewBuf<C>(len + 1);
            memcpy(t, src, len * sizeof(C));
            return;
        }
        if (Inside(t, src)) {
            size_t off = (size_t)(src - t);
            SetLength(t, Len(t)); /* private; an old shared buffer stays alive */
            memmove(t, t + off, len * sizeof(C));
            SetLength(t, (int)len);
            return;
        }
        SetLength(t, (int)len);
        if (len)
            memcpy(t, src, len * sizeof(C));
    }

    static void Assign(C *&t, const C *src)
    {
        if (!src) {
            MakeNull(t);
            return;
        }
        AssignRange(t, src, StrLen(src));
    }

    static void AppendRange(C *&t, const C *src, size_t len)
    {
        if (len == 0)
            return;
        if (Inside(t, src)) {
            /* Hold the old buffer so the source stays valid while read;
            ** SetLength then copies into a private one. */
            C *keep = t;
            AddRef(keep);
            int old = Len(t);
            SetLength(t, old + (int)len);
            memcpy(t + old, src, len * sizeof(C));
            Drop(keep);
            return;
        }
        int old = Len(t);
        SetLength(t, old + (int)len);
        memcpy(t + old, src, len * sizeof(C));
    }

    /* out becomes a private copy of src with map applied to its text. */
    template <class Map> static void CopyMapped(C *&out, C *src, Map map)
    {
        Share(out, src);
        if (Len(out))
            map(GetBuffer(out));
    }

    static void MakeEmpty(C *&t)
    {
        MakeNull(t);
        t = Empty();
    }

    /* The text made private and writable. */
    static C *GetBuffer(C *&t)
    {
        SetLength(t, Len(t));
        return t;
    }

    static void AppendUnit(C *&t, C c)
    {
        int old = Len(t);
        SetLength(t, old + 1);
        t[old] = c;
    }

    static bool EndsWith(const C *t, const C *text)
    {
        if (!text)
            return true;
        size_t n = StrLen(text), len = (size_t)Len(t);
        return n <= len && memcmp(t + len - n, text, n * sizeof(C)) == 0;
    }

    static bool EndsWithUnit(const C *t, C c)
    {
        int len = Len(t);
        return len > 0 && t[len - 1] == c;
    }

    /* Unit index of the first / last c, or -1. */
    static int FindUnit(const C *t, C c)
    {
        int len = Len(t);
        for (int i = 0; i < len; i++)
            if (t[i] == c)
                return i;
        return -1;
    }

    static int ReverseFindUnit(const C *t, C c)
    {
        for (int i = Len(t) - 1; i >= 0; i--)
            if (t[i] == c)
                return i;
        return -1;
    }
};

} // namespace qmostr

/* 16-bit twins of the runtime's wide string functions. */
namespace qmostr {

inline const char16_t *U16Str(const char16_t *text, const char16_t *pattern)
{
    if (!*pattern)
        return text;
    for (; *text; text++) {
        size_t i = 0;
        while (pattern[i] && text[i] == pattern[i])
            i++;
        if (!pattern[i])
            return text;
    }
    return nullptr;
}

inline bool U16InSet(char16_t c, const char16_t *set)
{
    for (; *set; set++)
        if (*set == c)
            return true;
    return false;
}

inline int U16Spn(const char16_t *text, const char16_t *set)
{
    int n = 0;
    while (text[n] && U16InSet(text[n], set))
        n++;
    return n;
}

inline int U16CSpn(const char16_t *text, const char16_t *set)
{
    int n = 0;
    while (text[n] && !U16InSet(text[n], set))
        n++;
    return n;
}

} // namespace qmostr
