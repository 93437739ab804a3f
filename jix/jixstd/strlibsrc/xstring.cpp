/*
** The object library's string. See xstring.h.
**
** Every operation exists once, as a template over the form it works in
** (NarrowForm, WideForm below); the members pick the form. The texts'
** algorithms are the toolkit string library's; storage and the conversion
** between the forms are the qmoStrBuf's.
**
** A text argument may point into this string's own storage (s += s, or a
** form of s passed back in). Before a change that could move or free that
** storage, the operation holds a second reference of the buffer, so the
** buffer's copy-on-write gives the string a new one and the old stays
** readable until the change is done.
*/
#include "jix/jixstd/strlibsrc/xstring.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <ostream>
#include <string>

#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmoencoding.h"
#include "basictk/rtlcore/stringsrc/qmostrbuf.h"
#include "basictk/rtlcore/stringsrc/qmostrconv.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"
#include "basictk/rtlcore/stringsrc/qmostrstream.h" /* <strstream>, whose deprecation it silences */

namespace {

const char kSource[] = "jix/jixstd/strlibsrc/xstring";

// The marker is a pointer value to compare with, not to read through. SetNull stores it in both
// fields of a null string and Get hands it out, so code given a text has to test NoText before it
// reads the first unit.
template <class C> C *Marker() { return reinterpret_cast<C *>(XSTRING_NULL_MARKER); }

/* Null and the marker both mean "no text". */
bool NoText(const void *p) { return (uintptr_t)p <= XSTRING_NULL_MARKER; }

/* The one empty buffer, holding the empty text in both forms. It lasts for
** the life of the process, uncounted (every empty string shares it), and no
** string ever writes into it in place. */
qmoStrBuf *EmptyBuffer()
{
    // A function-local static is initialised once even when several threads arrive together, so
    // every caller gets the same pointer.
    static qmoStrBuf *const empty = [] {
        char *data = nullptr;
        qmoStrBuf *b = qmoStrBuf_NewLasting(1, false, &data);
        data[0] = 0;
        char16_t *wide = nullptr;
        // Asking for the wide form here gets the conversion done while no string shares the buffer
        // yet.
        b->GetData(nullptr, &wide);
        return b;
    }();
    return empty;
}

/* A capacity in bytes for units of C, or the abort when it cannot be one. */
template <class C> int Capacity(size_t units)
{
    // The limit is divided by the unit size instead of multiplying the count, so the test itself
    // cannot overflow. With a 32-bit int and char16_t, 2147483647 / 2 lets through at most
    // 1073741823 units. Zero is refused too, because callers count the terminator and so need at
    // least one unit.
    if (units == 0 || units > (size_t)INT_MAX / sizeof(C)) {
        qmoAbort("xstring: text too long", kSource, __LINE__);
        // Matters if qmoAbort returns: NewBuffer takes a capacity of 0 as failure.
        return 0;
    }
    return (int)(units * sizeof(C));
}

} // namespace

/* The two forms: their field in the string, the buffer calls for them and
** the string library's algorithms in their width. */
struct xstringOps {
    // Units are bytes here and a character may take several, so a character position must go
    // through UnitsOfChars before it is added to a pointer, and a byte count through CharsOfUnits
    // before it is reported as a position.
    struct NarrowForm {
        typedef char C;
        // Returns a reference into a const string, because the field is a cache that reading
        // operations fill in through Compute.
        static char *&Field(const xstring &s) { return s.m_narrow; }
        // Has to follow each change of the text: a non-null field counts as computed, so Get would
        // go on returning the old text in the other width.
        static void ClearOther(const xstring &s) { s.m_wide = nullptr; }
        static void Compute(const xstring &s) { s.m_buffer->GetData(&s.m_narrow, nullptr); }
        static size_t Len(const char *t) { return strlen(t); }
        static const char *Empty() { return ""; }
        static qmoStrBuf *Resize(qmoStrBuf *b, size_t units, char **data, bool keep)
        {
            return b->ResizeNarrow(Capacity<char>(units), data, keep);
        }
        /* Units (bytes) of the first n characters, fewer at the end. */
        static size_t UnitsOfChars(const char *t, int n) { return n <= 0 ? 0 : qmo_mbsnbcnt(t, (size_t)n); }
        static int CharsOfUnits(const char *t, size_t n) { return (int)qmo_mbsnccnt(t, n); }
        static size_t CharLen(const char *t) { return (size_t)qmo_mbcharlen1(t); }
        // The span of leading characters found in the set is above zero exactly when the first one
        // is in it, which compares a multibyte character as a whole.
        static bool InSet(const char *t, const char *set) { return qmo_mbsspn(t, set) > 0; }
        static int CountWords(const char *t, const char *seps) { return qmoStrCountWords(t, seps); }
        static void GetWord(const char *t, int i, const char *seps, const char **s, const char **e)
        {
            qmoStrGetWord(t, i, seps, s, e);
        }
        static int Pos(const char *t, const char *p) { return qmoStrPos(t, p); }
        static bool Match(const char *t, const char *p) { return qmoStrMatch(t, p); }
        static int Count(const char *t, const char *p, int first, int max, int *offset)
        {
            return qmoStrCountOccurrences(t, p, first, max, offset);
        }
        // The first occurrence is fixed at 1 because the caller has already moved both pointers to
        // the occurrence where replacing begins; only the number to replace is left open.
        static void Substitute(char *target, const char *source, const char *from, const char *to, int n)
        {
            qmoStrSubstitute(target, source, from, to, 1, n);
        }
        static bool ParseInt(const char *t, int *v) { return qmoStrParseInt(t, v); }
        static bool ParseDouble(const char *t, double *v) { return qmoStrParseDouble(t, v); }
        static void Upper(char *t) { qmo_mbsupr(t); }
        static void Lower(char *t) { qmo_mbslwr(t); }
        /* Whether the text has a form in the other width. */
        static bool Converts(const char *t) { return qmo_mbstowcs(nullptr, t, QMO_MBS_COUNT_LIMIT) != (size_t)-1; }
    };

    // Each char16_t counts as one character in this form, so units and characters are the same
    // number and a surrogate pair counts as two.
    struct WideForm {
        typedef char16_t C;
        static char16_t *&Field(const xstring &s) { return s.m_wide; }
        static void ClearOther(const xstring &s) { s.m_narrow = nullptr; }
        static void Compute(const xstring &s) { s.m_buffer->GetData(nullptr, &s.m_wide); }
        static size_t Len(const char16_t *t) { return qmoWcsLen(t); }
        static const char16_t *Empty() { return u""; }
        static qmoStrBuf *Resize(qmoStrBuf *b, size_t units, char16_t **data, bool keep)
        {
            return b->ResizeWide(Capacity<char16_t>(units), data, keep);
        }
        // Stops at the terminator, so a count beyond the end gives the length: for "abc", 2 gives
        // 2, 9 gives 3 and -1 gives 0. MakeSlice and NextField rely on this to stay inside the
        // text.
        static size_t UnitsOfChars(const char16_t *t, int n)
        {
            size_t i = 0;
            while (i < (size_t)(n < 0 ? 0 : n) && t[i])
                i++;
            return i;
        }
        static int CharsOfUnits(const char16_t *, size_t n) { return (int)n; }
        static size_t CharLen(const char16_t *) { return 1; }
        static bool InSet(const char16_t *t, const char16_t *set)
        {
            // At the end of the text *t is 0 and the answer is false, so the terminator does not
            // pass for a separator.
            return *t && std::char_traits<char16_t>::find(set, Len(set), *t) != nullptr;
        }
        static int CountWords(const char16_t *t, const char16_t *seps) { return qmoWcsCountWords(t, seps); }
        static void GetWord(const char16_t *t, int i, const char16_t *seps, const char16_t **s, const char16_t **e)
        {
            qmoWcsGetWord(t, i, seps, s, e);
        }
        static int Pos(const char16_t *t, const char16_t *p) { return qmoWcsPos(t, p); }
        static bool Match(const char16_t *t, const char16_t *p) { return qmoWcsMatch(t, p); }
        static int Count(const char16_t *t, const char16_t *p, int first, int max, int *offset)
        {
            return qmoWcsCountOccurrences(t, p, first, max, offset);
        }
        static void Substitute(char16_t *target, const char16_t *source, const char16_t *from, const char16_t *to,
                               int n)
        {
            qmoWcsSubstitute(target, source, from, to, 1, n);
        }
        static bool ParseInt(const char16_t *t, int *v) { return qmoWcsParseInt(t, v); }
        static bool ParseDouble(const char16_t *t, double *v) { return qmoWcsParseDouble(t, v); }
        static void Upper(char16_t *t) { qmoWcsUpperInPlace(t); }
        static void Lower(char16_t *t) { qmoWcsLowerInPlace(t); }
        // The null destination makes this a count without output; a result of -1 means some
        // character has no narrow form.
        static bool Converts(const char16_t *t) { return qmo_wcstombs(nullptr, t, QMO_MBS_COUNT_LIMIT) != (size_t)-1; }
    };

    /* ---- Forms ---- */

    /* The form of s, computed when needed; the marker for the null string. */
    template <class F> static typename F::C *Get(const xstring &s)
    {
        // There is no buffer to compute from, so a null string yields the marker. Callers that
        // need readable text either check m_buffer first or go through Arg.
        if (!s.m_buffer)
            return Marker<typename F::C>();
        if (!F::Field(s))
            F::Compute(s);
        return F::Field(s);
    }

    /* The form of s as a text argument: the empty text for "no text". */
    template <class F> static const typename F::C *Arg(const xstring &s)
    {
        // Suits arguments where null and empty mean the same, such as a separator set. It drops
        // the difference between the two.
        const typename F::C *t = Get<F>(s);
        return NoText(t) ? F::Empty() : t;
    }

    /* The form a string works in: the narrow one when it is computed. */
    static bool WorksWide(const xstring &s) { return s.m_buffer && !s.m_narrow; }

    /* Whether p lies in storage of s that a change could move or free: the
    ** buffer's data area or the converted copy s points at. */
    static bool Aliases(const xstring &s, const void *p)
    {
        // A null string owns no storage, and "no text" points into none.
        if (!s.m_buffer || NoText(p))
            return false;
        // Compared as integers, since ordering pointers into unrelated storage has no specified
        // result. The range is half open, and Capacity counts bytes in both forms.
        uintptr_t q = (uintptr_t)p, d = (uintptr_t)s.m_buffer->Data();
        if (q >= d && q < d + (uintptr_t)s.m_buffer->Capacity())
            return true;
        // The buffer's own width is covered by its data area, so what remains is the copy in the
        // opposite width, if this string has fetched one.
        const void *other = s.m_buffer->IsWide() ? (const void *)s.m_narrow : (const void *)s.m_wide;
        if (!other || q < (uintptr_t)other)
            return false;
        // The terminator is part of the range, because a pointer to it is a valid empty text. A
        // copy of "abc" covers 4 bytes when narrow and 8 when wide.
        size_t bytes = s.m_buffer->IsWide() ? strlen(s.m_narrow) + 1 : 2 * (WideForm::Len(s.m_wide) + 1);
        return q < (uintptr_t)other + bytes;
    }

    /* ---- Making ---- */

    /* A new buffer for units of the form; null (after the abort) when it
    ** cannot be had. */
    template <class F> static qmoStrBuf *NewBuffer(size_t units, typename F::C **data)
    {
        typedef typename F::C C;
        // The count of units must already include the terminator.
        int capacity = Capacity<C>(units);
        if (capacity <= 0)
            return nullptr;
        qmoStrBuf *b = qmoStrBuf_New(capacity, sizeof(C) == 2, reinterpret_cast<char **>(data));
        if (!b)
            qmoAbort("xstring: out of memory", kSource, __LINE__);
        return b;
    }

    // Releases nothing. It serves constructors, whose fields hold no value yet, and places where
    // the buffer has been handed on or lost; Drop is the one that gives up a reference.
    static void SetNull(xstring &s)
    {
        s.m_buffer = nullptr;
        s.m_narrow = Marker<char>();
        s.m_wide = Marker<char16_t>();
    }

    // Leaves a valid null string, so it can be called twice, and the Make functions can follow it
    // directly.
    static void Drop(xstring &s)
    {
        if (s.m_buffer)
            s.m_buffer->Release();
        SetNull(s);
    }

    /* s (holding nothing) becomes a new buffer with n units of text. */
    template <class F> static void MakeRange(xstring &s, const typename F::C *text, size_t n)
    {
        typename F::C *data = nullptr;
        // One more unit for the terminator, since text need not be terminated at n. With n of 0
        // the string gets a small buffer of its own, empty but not null.
        s.m_buffer = NewBuffer<F>(n + 1, &data);
        if (!s.m_buffer) {
            // Without a buffer the string must hold the marker in both fields, or a later Get or
            // Drop would meet fields that disagree.
            SetNull(s);
            return;
        }
        memcpy(data, text, n * sizeof(typename F::C));
        data[n] = 0;
        F::Field(s) = data;
        // Leaves the other width uncomputed, so it is converted on first use.
        F::ClearOther(s);
    }

    /* s (holding nothing) becomes the text: null for none, the empty buffer
    ** for an empty one. */
    template <class F> static void MakeText(xstring &s, const typename F::C *text)
    {
        if (NoText(text))
            SetNull(s);
        else if (!*text)
            s.AssignBuffer(EmptyBuffer());
        else
            MakeRange<F>(s, text, F::Len(text));
    }

    // The result is null only when both sides are: null with "" gives the shared empty text, and
    // "ab" with null gives "ab". As with the other Make functions, s must hold nothing, because a
    // buffer it still had would not be released.
    template <class F> static void MakeConcat(xstring &s, const typename F::C *a, const typename F::C *b)
    {
        typedef typename F::C C;
        if (NoText(a) && NoText(b)) {
            SetNull(s);
            return;
        }
        // The lengths are measured once, and a missing side counts as 0, so the copies below never
        // read through the marker.
        size_t na = NoText(a) ? 0 : F::Len(a), nb = NoText(b) ? 0 : F::Len(b);
        if (na + nb == 0) {
            s.AssignBuffer(EmptyBuffer());
            return;
        }
        C *data = nullptr;
        // "ab" and "cde" ask for 2 + 3 + 1 = 6 units.
        s.m_buffer = NewBuffer<F>(na + nb + 1, &data);
        if (!s.m_buffer) {
            SetNull(s);
            return;
        }
        if (na)
            memcpy(data, a, na * sizeof(C));
        if (nb)
            memcpy(data + na, b, nb * sizeof(C));
        data[na + nb] = 0;
        F::Field(s) = data;
        F::ClearOther(s);
    }

    /* Characters [start, end) of a non-empty text: start clamped to the end,
    ** end < 0 or below start meaning the rest, end clamped to the text. */
    template <class F> static void MakeSlice(xstring &s, const typename F::C *text, int start, int end)
    {
        // Both positions count characters, so start becomes a unit offset first and the length is
        // then measured from that point. For "hello", 1 and 3 give "el", 3 and 1 give "lo", and -2
        // and 3 give "hel", since a negative start counts as 0.
        size_t from = F::UnitsOfChars(text, start);
        const typename F::C *p = text + from;
        size_t n = end < 0 || end < start ? F::Len(p) : F::UnitsOfChars(p, end - (start < 0 ? 0 : start));
        MakeRange<F>(s, p, n);
    }

    /* ---- Changing ---- */

    /* Appends n > 0 units to a non-null string. */
    template <class F> static void Append(xstring &s, const typename F::C *text, size_t n)
    {
        typedef typename F::C C;
        xstring hold;
        // Declared outside the test so that the second reference lasts until the function returns,
        // after text has been copied.
        if (Aliases(s, text))
            hold = s;
        // May convert s to this form first. The length has to be taken now, because cur can be
        // stale once Resize has run.
        C *cur = Get<F>(s);
        size_t len = F::Len(cur);
        C *data = static_cast<C *>(s.m_buffer->Data());
        // The buffer may be replaced, so both the returned pointer and data take the place of the
        // old ones. The old text is kept: "ab" with "cd" asks for 2 + 2 + 1 = 5 units and the new
        // text goes in at unit 2.
        s.m_buffer = F::Resize(s.m_buffer, len + n + 1, &data, true);
        // The old buffer pointer is already overwritten here, so there is nothing for Drop to
        // release.
        if (!s.m_buffer)
            return SetNull(s);
        memcpy(data + len, text, n * sizeof(C));
        data[len + n] = 0;
        // A converted copy of the old text no longer matches, in the buffer as well as in this
        // string; this call and ClearOther below deal with the two places.
        s.m_buffer->DataChanged();
        F::Field(s) = data;
        F::ClearOther(s);
    }

    // Appending nothing leaves a null string null instead of making it empty. Appending a real
    // text to a null string creates it.
    template <class F> static void AppendText(xstring &s, const typename F::C *text)
    {
        if (NoText(text) || !*text)
            return;
        if (!s.m_buffer)
            MakeRange<F>(s, text, F::Len(text));
        else
            Append<F>(s, text, F::Len(text));
    }

    // A zero character would end the text early, so it is ignored. The address of the local c is
    // enough as a text, because the length is passed and no terminator is looked for.
    template <class F> static void AppendChar(xstring &s, typename F::C c)
    {
        if (!c)
            return;
        if (!s.m_buffer)
            MakeRange<F>(s, &c, 1);
        else
            Append<F>(s, &c, 1);
    }

    // Reuses the current buffer when there is one and the new text is not empty. Null and empty
    // texts go through MakeText, which gives the marker or the shared empty buffer.
    template <class F> static void AssignText(xstring &s, const typename F::C *text)
    {
        typedef typename F::C C;
        if (NoText(text) || !*text || !s.m_buffer) {
            // Keeps the old storage readable through Drop and MakeText; its reference goes when
            // the block ends.
            xstring hold(s); /* text may be s's own */
            Drop(s);
            MakeText<F>(s, text);
            return;
        }
        xstring hold;
        if (Aliases(s, text))
            hold = s;
        size_t n = F::Len(text);
        C *data = static_cast<C *>(s.m_buffer->Data());
        // The old contents are not needed, so Resize is told not to keep them. If text lies in
        // them, hold is what preserves it.
        s.m_buffer = F::Resize(s.m_buffer, n + 1, &data, false);
        if (!s.m_buffer)
            return SetNull(s);
        memcpy(data, text, (n + 1) * sizeof(C));
        s.m_buffer->DataChanged();
        F::Field(s) = data;
        F::ClearOther(s);
    }

    // Replaces count occurrences of from, beginning with occurrence number start. It counts the
    // matches first, so the final size is known before anything is written, and then takes one of
    // two ways depending on whether the text grows.
    template <class F>
    static void Substitute(xstring &s, const typename F::C *from, const typename F::C *to, int start, int count)
    {
        typedef typename F::C C;
        if (!s.m_buffer || count == 0 || NoText(from) || NoText(to))
            return;
        size_t fl = F::Len(from), tl = F::Len(to);
        // Replacing a text by itself changes nothing, so a possibly shared buffer is not touched.
        if (fl == tl && memcmp(from, to, fl * sizeof(C)) == 0)
            return;
        xstring hold;
        if (Aliases(s, from) || Aliases(s, to))
            hold = s;
        C *text = Get<F>(s);
        int offset = 0;
        // Besides the number of matches this yields the unit offset from which replacing starts;
        // everything before it stays as it is.
        int n = F::Count(text, from, start, count, &offset);
        if (n <= 0)
            return;
        size_t len = F::Len(text);
        if (tl > fl) {
            /* Growing: into a new buffer, the old one read to the end. */
            size_t grow = (tl - fl) * (size_t)n;
            C *data = nullptr;
            qmoStrBuf *fresh = NewBuffer<F>(len + 1 + grow, &data);
            // The string still has its old buffer at this point and keeps its text.
            if (!fresh)
                return;
            memcpy(data, text, (size_t)offset * sizeof(C));
            F::Substitute(data + offset, text + offset, from, to, n);
            qmoStrBuf *old = s.m_buffer;
            s.m_buffer = fresh;
            F::Field(s) = data;
            F::ClearOther(s);
            // Released last, because text, and possibly from and to, point into it while the new
            // buffer is being filled.
            old->Release();
            return;
        }
        // With a replacement no longer than the match, the write position cannot pass the read
        // position, so one buffer serves as source and target.
        C *data = static_cast<C *>(s.m_buffer->Data());
        // The size does not grow; the call is there to obtain a buffer this string may write to.
        // From here on data is used, as text may point to the storage left behind.
        s.m_buffer = F::Resize(s.m_buffer, len + 1, &data, true);
        if (!s.m_buffer)
            return SetNull(s);
        F::Substitute(data + offset, data + offset, from, to, n);
        s.m_buffer->DataChanged();
        F::Field(s) = data;
        F::ClearOther(s);
    }

    /* ---- Reading ---- */

    template <class F> static xstring Cased(const xstring &s, bool upper)
    {
        // The string must not be null, as the marker would be read as text; ToUpper and ToLower
        // turn such strings away first.
        const typename F::C *t = Get<F>(s);
        xstring r;
        // The copy has its own buffer, so changing the case in place does not reach strings that
        // share the buffer of s.
        MakeRange<F>(r, t, F::Len(t));
        if (upper)
            F::Upper(F::Field(r));
        else
            F::Lower(F::Field(r));
        return r;
    }

    template <class F> static xstring Substring(const xstring &s, int start, int end)
    {
        const typename F::C *t = Get<F>(s);
        size_t from = F::UnitsOfChars(t, start);
        // A start at or beyond the end, or an empty range, gives the shared empty text. An end
        // below start is not an empty range: MakeSlice takes it as the rest of the text.
        if (!t[from] || start == end)
            return xstring(F::Empty());
        xstring r;
        MakeSlice<F>(r, t, start, end);
        return r;
    }

    // A null string has no words. A null separator set is passed on as the empty text, because the
    // library call would otherwise get the marker.
    template <class F> static int GetNWords(const xstring &s, const typename F::C *seps)
    {
        if (!s.m_buffer)
            return 0;
        return F::CountWords(Get<F>(s), NoText(seps) ? F::Empty() : seps);
    }

    // The library call returns the word as a range inside the text, which is copied here. A null
    // string gives a null word.
    template <class F> static xstring GetWord(const xstring &s, int index, const typename F::C *seps)
    {
        if (!s.m_buffer)
            return xstring();
        const typename F::C *b = nullptr, *e = nullptr;
        F::GetWord(Get<F>(s), index, NoText(seps) ? F::Empty() : seps, &b, &e);
        xstring r;
        MakeRange<F>(r, b, (size_t)(e - b));
        return r;
    }

    // Null on either side is "not found", so -1; this keeps the marker away from the search.
    template <class F> static int Pos(const xstring &s, const typename F::C *text)
    {
        if (!s.m_buffer || NoText(text))
            return -1;
        return F::Pos(Get<F>(s), text);
    }

    template <class F> static bool Match(const xstring &s, const typename F::C *pattern)
    {
        if (!s.m_buffer || NoText(pattern))
            return false;
        return F::Match(Get<F>(s), pattern);
    }

    // Null equals null and nothing else: a null string differs from "". Lengths are compared
    // before the units, so memcmp stays inside both texts, and the match is exact, with no folding
    // of case.
    template <class F> static bool Equal(const xstring &s, const typename F::C *text)
    {
        if (!s.m_buffer || NoText(text))
            return !s.m_buffer && NoText(text);
        const typename F::C *mine = Get<F>(s);
        size_t n = F::Len(mine);
        return F::Len(text) == n && memcmp(mine, text, n * sizeof(typename F::C)) == 0;
    }

    template <class F> static xstring &FromChecked(xstring &result, const typename F::C *text, bool *outOfLocale)
    {
        // Cleared first, so the caller need not initialise the flag; a null pointer means the
        // caller does not want it.
        if (outOfLocale)
            *outOfLocale = false;
        // Only real text is tested. Null passes through and makes result null, without raising the
        // flag.
        if (!NoText(text) && !F::Converts(text)) {
            if (outOfLocale)
                *outOfLocale = true;
            static const char16_t wide[] = u"<<<OUT OF LOCALE>>>";
            static const char narrow[] = "<<<OUT OF LOCALE>>>";
            // The placeholder comes in the same width as the argument, so result works in the form
            // the caller used.
            if constexpr (sizeof(typename F::C) == 1)
                return result = narrow;
            else
                return result = wide;
        }
        return result = text;
    }

    // Reads one field from position, a character index that it moves past the field and the
    // separator it consumed. The end shows as a null separator, not as an empty field. For "a,b"
    // and ",": position 0 gives "a" with "," and moves to 2; the next call gives "b" with a null
    // separator and stops at 3. For ",a" the first field is empty, with "," as separator and
    // position 1.
    template <class F>
    static xstring NextField(const xstring &s, int &position, const xstring &separators, xstring &separator)
    {
        typedef typename F::C C;
        xstring text(s), seps(separators); /* separator may be either of them */
        xstring field(F::Empty());
        // Null until a separator is actually found, which is how callers such as Escape see the
        // last field.
        separator = (const C *)nullptr;
        if (!text.m_buffer)
            return field;
        const C *t = Get<F>(text);
        // The pointer is worked out anew from the character index on each call, and an index
        // beyond the end lands on the terminator.
        const C *p = t + F::UnitsOfChars(t, position);
        if (!*p)
            return field;
        const C *set = Arg<F>(seps);
        // A separator right at the position means an empty field. It needs its own case because
        // GetWord looks for a word, which would lose the empty field.
        if (F::InSet(p, set)) {
            Drop(separator);
            // The whole first character is copied, which in the narrow form may be several bytes,
            // while position moves by one character.
            MakeRange<F>(separator, p, F::CharLen(p));
            position++;
            return field;
        }
        const C *b = nullptr, *e = nullptr;
        F::GetWord(p, 0, set, &b, &e);
        Drop(field);
        MakeRange<F>(field, b, (size_t)(e - b));
        // Counted in characters, since e - b is a number of units.
        position += F::CharsOfUnits(b, (size_t)(e - b));
        // The word ended at a separator and not at the end of the text, so that separator is
        // consumed too.
        if (*e) {
            Drop(separator);
            MakeRange<F>(separator, e, F::CharLen(e));
            position++;
        }
        return field;
    }

    // Splits s with NextField and joins the pieces again, putting the escape character before each
    // separator found. With separators "," and escape "!", the text "a,b!c" becomes "a!,b!!c".
    template <class F> static xstring Escape(const xstring &s, const xstring &separators, const xstring &escape)
    {
        typedef typename F::C C;
        const C *esc = Arg<F>(escape);
        // Only the first character of escape is used. Callers must pass a non-empty one, as
        // xstrescape ensures.
        xstring e(esc, 1);
        const C *seps = Arg<F>(separators);
        // The escape character counts as a separator as well, so its own occurrences are doubled
        // and the result can be split again without ambiguity. It is not added a second time when
        // it is in the set already.
        xstring all = F::InSet(Get<F>(e), seps) ? xstring(seps) : xstring(seps, Get<F>(e));
        xstring result, separator;
        int position = 0;
        for (;;) {
            result += NextField<F>(s, position, all, separator);
            // Tested after the field is appended, so the text behind the last separator is not
            // lost.
            if (separator.IsNull())
                return result;
            result += e;
            result += separator;
        }
    }
};

typedef xstringOps::NarrowForm NarrowForm;
typedef xstringOps::WideForm WideForm;

/* ---- Construction ---- */

xstring::xstring() { xstringOps::SetNull(*this); }

// Copying shares the buffer and takes a reference; no text is copied.
xstring::xstring(const xstring &other)
{
    xstringOps::SetNull(*this);
    AssignBuffer(other.m_buffer);
}

xstring::xstring(const char *text) { xstringOps::MakeText<NarrowForm>(*this, text); }

xstring::xstring(const char16_t *text) { xstringOps::MakeText<WideForm>(*this, text); }

xstring::xstring(const char *a, const char *b) { CreateFromStringsConcat(a, b); }

xstring::xstring(const char16_t *a, const char16_t *b) { CreateFromWStringsConcat(a, b); }

// The form of a is fetched in the width of b. A null a arrives as the marker, which MakeConcat
// treats as no text.
xstring::xstring(const xstring &a, const char *b) { CreateFromStringsConcat(xstringOps::Get<NarrowForm>(a), b); }

xstring::xstring(const xstring &a, const char16_t *b) { CreateFromWStringsConcat(xstringOps::Get<WideForm>(a), b); }

// n counts characters, not bytes, and a negative n means the whole text. Null and empty texts are
// handled first, because the truncating path reads the text without a NoText test.
xstring::xstring(const char *text, int n)
{
    if (NoText(text) || !*text)
        xstringOps::MakeText<NarrowForm>(*this, text);
    else
        CreateFromStringTruncated(text, n);
}

xstring::xstring(const char16_t *text, int n)
{
    if (NoText(text) || !*text)
        xstringOps::MakeText<WideForm>(*this, text);
    else
        CreateFromWStringTruncated(text, n);
}

// Differs from Substring when start equals end: the slice is made directly, with a length of 0 and
// a buffer of its own.
xstring::xstring(const char *text, int start, int end)
{
    if (NoText(text) || !*text)
        xstringOps::MakeText<NarrowForm>(*this, text);
    else
        xstringOps::MakeSlice<NarrowForm>(*this, text, start, end);
}

xstring::xstring(const char16_t *text, int start, int end)
{
    if (NoText(text) || !*text)
        xstringOps::MakeText<WideForm>(*this, text);
    else
        xstringOps::MakeSlice<WideForm>(*this, text, start, end);
}

// With attach the string takes a reference of its own and the view keeps its one. Without it the
// string takes over the reference the view carries, such as the one added by getxstring_c, and
// that view must not be used to give it up again.
xstring::xstring(const __xstring_c &view, bool attach)
{
    xstringOps::SetNull(*this);
    if (attach) {
        AssignBuffer(view.buffer);
    } else if (view.buffer) {
        m_buffer = view.buffer;
        m_narrow = view.narrow;
        m_wide = view.wide;
    }
}

xstring::xstring(std::strstream &stream)
{
    // The assignment below releases whatever m_buffer holds, so the field needs a value first.
    xstringOps::SetNull(*this);
    *this = stream;
}

xstring::~xstring() { xstringOps::Drop(*this); }

/* ---- Assignment ---- */

xstring &xstring::operator=(const xstring &other)
{
    // The new reference is taken before the old one is released, so assigning a string to itself
    // cannot free the buffer in between.
    qmoStrBuf *old = m_buffer;
    AssignBuffer(other.m_buffer);
    if (old)
        old->Release();
    return *this;
}

// Takes over buffer, forms and reference without counting, and leaves other null. Moving a string
// onto itself has to be caught, or SetNull would wipe the fields just set and the buffer would
// then be released.
xstring &xstring::operator=(xstring &&other) noexcept
{
    if (this == &other)
        return *this;
    qmoStrBuf *old = m_buffer;
    m_buffer = other.m_buffer;
    m_narrow = other.m_narrow;
    m_wide = other.m_wide;
    xstringOps::SetNull(other);
    if (old)
        old->Release();
    return *this;
}

xstring &xstring::operator=(const char *text)
{
    xstringOps::AssignText<NarrowForm>(*this, text);
    return *this;
}

xstring &xstring::operator=(const char16_t *text)
{
    xstringOps::AssignText<WideForm>(*this, text);
    return *this;
}

xstring &xstring::operator=(const __xstring_c &view) { return Assign(view, true); }

// The temporary either counts a new reference or adopts the view's, and then moves into this
// string, which releases the old buffer.
xstring &xstring::Assign(const __xstring_c &view, bool attach) { return *this = xstring(view, attach); }

xstring &xstring::operator=(std::strstream &stream)
{
    /* The terminator makes str() a text; the stream keeps its storage. */
    stream << std::ends;
    std::strstreambuf *sb = stream.rdbuf();
    // While frozen the stream neither moves nor frees its array, so area stays valid during the
    // copy.
    sb->freeze(true);
    const char *area = sb->str();
    std::streamsize n = stream.pcount();
    xstring made;
    if (area && n > 0) {
        // The text ends at the first zero, which may come before the one just added if the stream
        // was ended earlier. Without any zero, all n bytes are used.
        const void *nul = memchr(area, 0, (size_t)n);
        size_t len = nul ? (size_t)(static_cast<const char *>(nul) - area) : (size_t)n;
        if (len)
            xstringOps::MakeRange<NarrowForm>(made, area, len);
        else
            made = "";
    } else {
        made = "";
    }
    // Undone after the copy, since a stream left frozen would not free its array when destroyed.
    sb->freeze(false);
    return *this = made;
}

/* ---- Appending ---- */

xstring &xstring::operator+=(char c)
{
    xstringOps::AppendChar<NarrowForm>(*this, c);
    return *this;
}

xstring &xstring::operator+=(char16_t c)
{
    xstringOps::AppendChar<WideForm>(*this, c);
    return *this;
}

xstring &xstring::operator+=(const char *text)
{
    xstringOps::AppendText<NarrowForm>(*this, text);
    return *this;
}

xstring &xstring::operator+=(const char16_t *text)
{
    xstringOps::AppendText<WideForm>(*this, text);
    return *this;
}

xstring &xstring::operator+=(const xstring &other)
{
    // Appending null changes nothing, whereas appending an empty string reaches AppendText and is
    // ignored there.
    if (!other.m_buffer)
        return *this;
    xstring hold(other); /* other may be this string */
    // Here the wide form decides when both are computed, the reverse of WorksWide. The overloads
    // below that take separators, a pattern or a text as a string choose the same way.
    if (m_wide)
        xstringOps::AppendText<WideForm>(*this, xstringOps::Get<WideForm>(hold));
    else
        xstringOps::AppendText<NarrowForm>(*this, xstringOps::Get<NarrowForm>(hold));
    return *this;
}

/* ---- Access ---- */

xstring::operator const char *() const { return m_buffer ? CastToCString() : m_narrow; }

// A null string returns the marker, not a null pointer, so the result cannot be checked against
// nullptr alone.
xstring::operator const char16_t *() const { return m_buffer ? CastToCWString() : m_wide; }

bool xstring::IsNull() const { return !m_buffer; }

// Null counts as empty here, unlike in operator==. Either computed form is enough to tell, so
// nothing is converted.
bool xstring::IsEmpty() const
{
    if (!m_buffer)
        return true;
    return (m_narrow && !*m_narrow) || (m_wide && !*m_wide);
}

// Counts characters through the library, not units, so the result can differ from strlen of the
// narrow form.
int xstring::GetLength() const
{
    if (!m_buffer)
        return 0;
    if (m_narrow)
        return qmo_mbscharlen(m_narrow);
    return qmo_wcscharlen(xstringOps::Get<WideForm>(*this));
}

int xstring::GetMBSize() const
{
    if (!m_buffer)
        return 0;
    if (m_narrow)
        return (int)strlen(m_narrow) + 1;
    size_t n = qmo_wcstombs(nullptr, xstringOps::Get<WideForm>(*this), QMO_MBS_COUNT_LIMIT);
    if (n == (size_t)-1) {
        /* The size of the text the buffer substitutes; this string's cache
        ** stays as it was. */
        char *narrow = nullptr;
        m_buffer->GetData(&narrow, nullptr);
        n = strlen(narrow);
    }
    return (int)n + 2;
}

// The view carries a reference that someone has to take over, for example the constructor with
// attach false; otherwise the buffer stays counted.
__xstring_c xstring::getxstring_c() const
{
    if (m_buffer)
        m_buffer->AddRefGetData(nullptr, nullptr);
    return getxstring_c_unattached();
}

// No reference is added, so the view is good only while some string or other holder keeps the
// buffer.
__xstring_c xstring::getxstring_c_unattached() const { return __xstring_c{m_buffer, m_narrow, m_wide}; }

/* ---- Conversion ---- */

bool xstring::ToInt(int *value) const
{
    // A null string fails without touching *value. Otherwise the form already computed is parsed.
    if (!m_buffer)
        return false;
    return m_narrow ? NarrowForm::ParseInt(m_narrow, value) : WideForm::ParseInt(CastToCWString(), value);
}

bool xstring::ToDouble(double *value) const
{
    if (!m_buffer)
        return false;
    return m_narrow ? NarrowForm::ParseDouble(m_narrow, value) : WideForm::ParseDouble(CastToCWString(), value);
}

xstring xstring::ToUpper() const
{
    // Returns a copy sharing the buffer, and keeps a null string null.
    if (IsEmpty())
        return *this;
    return m_narrow ? xstringOps::Cased<NarrowForm>(*this, true) : xstringOps::Cased<WideForm>(*this, true);
}

xstring xstring::ToLower() const
{
    if (IsEmpty())
        return *this;
    return m_narrow ? xstringOps::Cased<NarrowForm>(*this, false) : xstringOps::Cased<WideForm>(*this, false);
}

/* ---- Searching and pieces ---- */

xstring xstring::Substring(int start, int end) const
{
    if (IsEmpty())
        return *this;
    return xstringOps::WorksWide(*this) ? xstringOps::Substring<WideForm>(*this, start, end)
                                        : xstringOps::Substring<NarrowForm>(*this, start, end);
}

int xstring::GetNWords(const char *separators) const { return xstringOps::GetNWords<NarrowForm>(*this, separators); }

int xstring::GetNWords(const char16_t *separators) const { return xstringOps::GetNWords<WideForm>(*this, separators); }

int xstring::GetNWords(const xstring &separators) const
{
    // Null separators arrive as the marker, which the called overload turns into the empty text.
    return m_wide ? GetNWords(xstringOps::Get<WideForm>(separators))
                  : GetNWords(xstringOps::Get<NarrowForm>(separators));
}

xstring xstring::GetWord(int index, const char *separators) const
{
    return xstringOps::GetWord<NarrowForm>(*this, index, separators);
}

xstring xstring::GetWord(int index, const char16_t *separators) const
{
    return xstringOps::GetWord<WideForm>(*this, index, separators);
}

xstring xstring::GetWord(int index, const xstring &separators) const
{
    return m_wide ? GetWord(index, xstringOps::Get<WideForm>(separators))
                  : GetWord(index, xstringOps::Get<NarrowForm>(separators));
}

int xstring::Pos(const char *text) const { return xstringOps::Pos<NarrowForm>(*this, text); }

int xstring::Pos(const char16_t *text) const { return xstringOps::Pos<WideForm>(*this, text); }

int xstring::Pos(const xstring &text) const
{
    return m_wide ? Pos(xstringOps::Get<WideForm>(text)) : Pos(xstringOps::Get<NarrowForm>(text));
}

bool xstring::Match(const char *pattern) const { return xstringOps::Match<NarrowForm>(*this, pattern); }

bool xstring::Match(const char16_t *pattern) const { return xstringOps::Match<WideForm>(*this, pattern); }

bool xstring::Match(const xstring &pattern) const
{
    return m_wide ? Match(xstringOps::Get<WideForm>(pattern)) : Match(xstringOps::Get<NarrowForm>(pattern));
}

void xstring::Substitute(const char *from, const char *to, int start, int count)
{
    xstringOps::Substitute<NarrowForm>(*this, from, to, start, count);
}

void xstring::Substitute(const char16_t *from, const char16_t *to, int start, int count)
{
    xstringOps::Substitute<WideForm>(*this, from, to, start, count);
}

void xstring::Substitute(const xstring &from, const xstring &to, int start, int count)
{
    // The copies also take the conversions into their own fields, so from and to keep their caches
    // as they were.
    xstring f(from), t(to); /* either may be this string */
    if (m_wide)
        Substitute(xstringOps::Get<WideForm>(f), xstringOps::Get<WideForm>(t), start, count);
    else
        Substitute(xstringOps::Get<NarrowForm>(f), xstringOps::Get<NarrowForm>(t), start, count);
}

xstring xstring::Printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    qmoPrintfBuffer text(format, args);
    // The arguments may be released here because the buffer's constructor has already used them.
    va_end(args);
    // A failed format gives a null string, which a caller can tell from a format that produced "".
    if (text.Failed())
        return xstring();
    return xstring(text.GetData());
}

/* ---- Private members ---- */

const char *xstring::CastToCString() const { return xstringOps::Get<NarrowForm>(*this); }

const char16_t *xstring::CastToCWString() const { return xstringOps::Get<WideForm>(*this); }

// Does not release a buffer the string already has: callers either hold nothing or save the old
// pointer and release it afterwards, as operator= does.
void xstring::AssignBuffer(qmoStrBuf *buffer)
{
    if (!buffer) {
        xstringOps::SetNull(*this);
        return;
    }
    m_buffer = buffer;
    // Null marks a form as not yet computed, which is what Get tests before it calls Compute.
    m_narrow = nullptr;
    m_wide = nullptr;
    buffer->AddRefGetData(&m_narrow, &m_wide);
}

void xstring::CreateFromString(const char *text) { xstringOps::MakeText<NarrowForm>(*this, text); }

void xstring::CreateFromWString(const char16_t *text) { xstringOps::MakeText<WideForm>(*this, text); }

void xstring::CreateFromStringTruncated(const char *text, int n)
{
    // A negative n means the whole text, but 0 means none of it.
    xstringOps::MakeRange<NarrowForm>(*this, text, n < 0 ? strlen(text) : NarrowForm::UnitsOfChars(text, n));
}

void xstring::CreateFromWStringTruncated(const char16_t *text, int n)
{
    xstringOps::MakeRange<WideForm>(*this, text, n < 0 ? WideForm::Len(text) : WideForm::UnitsOfChars(text, n));
}

void xstring::CreateFromStringsConcat(const char *a, const char *b) { xstringOps::MakeConcat<NarrowForm>(*this, a, b); }

void xstring::CreateFromWStringsConcat(const char16_t *a, const char16_t *b)
{
    xstringOps::MakeConcat<WideForm>(*this, a, b);
}

/* ---- Non-members ---- */

bool operator==(const xstring &a, const xstring &b)
{
    // Any conversion fills the copy's fields and not those of b. The comparison runs in a form a
    // already has, the wide one if present. A null a yields the marker, so it equals a null b and
    // not an empty one.
    xstring hold(b);
    __xstring_c v = a.getxstring_c_unattached();
    if (v.wide)
        return a == static_cast<const char16_t *>(hold);
    return a == static_cast<const char *>(hold);
}

// A null pointer equals a null string and differs from an empty one. The operators with the
// arguments turned round and the != forms all come back to these comparisons.
bool operator==(const xstring &a, const char *b) { return xstringOps::Equal<NarrowForm>(a, b); }
bool operator==(const char *a, const xstring &b) { return b == a; }
bool operator==(const xstring &a, const char16_t *b) { return xstringOps::Equal<WideForm>(a, b); }
bool operator==(const char16_t *a, const xstring &b) { return b == a; }
bool operator!=(const xstring &a, const xstring &b) { return !(a == b); }
bool operator!=(const xstring &a, const char *b) { return !(a == b); }
bool operator!=(const char *a, const xstring &b) { return !(b == a); }
bool operator!=(const xstring &a, const char16_t *b) { return !(a == b); }
bool operator!=(const char16_t *a, const xstring &b) { return !(b == a); }

/* What the inserters write of a string that is not null: its narrow form,
** or with only the wide form the buffer's narrow copy, without filling s's
** cache. */
static const char *insertedText(const xstring &s)
{
    // The caller must have ruled out null: its narrow field is the marker, which would be returned
    // as text.
    __xstring_c v = s.getxstring_c_unattached();
    if (v.narrow)
        return v.narrow;
    char *narrow = nullptr;
    v.buffer->GetData(&narrow, nullptr);
    return narrow;
}

std::ostream &operator<<(std::ostream &out, const xstring &s)
{
    // Null is written as "nil" here, while the qmoOStream inserter writes nothing for it.
    return s.IsNull() ? out << "nil" : out << insertedText(s);
}

qmoOStream &operator<<(qmoOStream &out, const xstring &s)
{
    if (!s.IsNull())
        out << insertedText(s);
    return out;
}

xstring &xstrfromwidechecked(xstring &result, const char16_t *text, bool *outOfLocale)
{
    return xstringOps::FromChecked<WideForm>(result, text, outOfLocale);
}

xstring &xstrfrommbchecked(xstring &result, const char *text, bool *outOfLocale)
{
    return xstringOps::FromChecked<NarrowForm>(result, text, outOfLocale);
}

xstring &xstrcopywithstatus(xstring &result, const xstring &s, unsigned char *status)
{
    // The status is optional, and its value does not depend on s.
    if (status)
        *status = 0x80;
    return result = s;
}

// Works in the form s already has and converts the separators to it. Callers start with position 0
// and repeat until separator is null; the last field is returned together with that null
// separator.
xstring xstrnextfield(const xstring &s, int &position, const xstring &separators, xstring &separator)
{
    if (xstringOps::WorksWide(s))
        return xstringOps::NextField<WideForm>(s, position, separators, separator);
    return xstringOps::NextField<NarrowForm>(s, position, separators, separator);
}

xstring xstrescape(const xstring &s, const xstring &separators, const xstring &escape)
{
    // Nothing to escape, or nothing to escape with, returns s itself, null included. Empty
    // separators do not stop the work: with escape "!", the text "a!b" still becomes "a!!b".
    if (s.IsEmpty() || escape.IsEmpty())
        return s;
    if (xstringOps::WorksWide(s))
        return xstringOps::Escape<WideForm>(s, separators, escape);
    return xstringOps::Escape<NarrowForm>(s, separators, escape);
}
