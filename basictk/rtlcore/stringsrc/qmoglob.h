/*
** The strings' one wildcard matcher (internal). A character policy T gives
** the unit type C, Len (units of the character at a pointer) and Cmp
** (compares the single characters at two pointers); a step policy S takes
** one pattern element at a time. globMatch runs any step policy in time
** bounded by text length times pattern length, since patterns come from
** outside (directory listings, user filters).
**
** Both languages share two rules: a star that is not closing the pattern
** never matches at the text's end (so "x**" does not match "x"), and a set
** "[...]" holds characters and ranges, a range right after '[' starting at
** the '[' itself; "[]" and an unclosed set match nothing.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace qmostr {

/* The character policy of 16-bit texts: one unit per character. */
struct GlobUnits {
    typedef char16_t C;
    static int Len(const char16_t *) { return 1; }
    static int Cmp(const char16_t *a, const char16_t *b) { return (int)*a - (int)*b; }
};

/* Matches one text character against the set whose '[' is at p. Returns the
** pattern position after the closing ']' when it matches, else null. */
template <class T> const typename T::C *GlobSet(const typename T::C *p, const typename T::C *t)
{
    typedef typename T::C C;
    const C *prev = p; /* a range right after '[' starts at the '[' */
    const C *q = p + 1;
    if (*q == C(']'))
        return nullptr; /* the empty set */
    bool hit = false;
    while (*q && *q != C(']')) {
        if (!hit) {
            if (T::Cmp(q, t) == 0)
                hit = true;
            else if (*q == C('-')) {
                const C *next = q + 1;
                if (*next && *next != C(']')) {
                    if (T::Cmp(prev, t) <= 0 && T::Cmp(t, next) <= 0)
                        hit = true;
                    q = next; /* the range's end is consumed with it */
                }
            }
        }
        prev = q;
        q += T::Len(q);
    }
    if (!*q)
        return nullptr; /* not closed */
    return hit ? q + 1 : nullptr;
}

/* One element of a pattern: Next consumed a text character, Star stopped at
** a wildcard star, Done matched the whole text, Fail did not match. */
enum class GlobStep { Next, Star, Done, Fail };

/* '*', '?', '[set]' and '\\' escapes. With LiteralFirst a pattern character
** equal to the text's is consumed literally before its wildcard meaning is
** considered; without it every wildcard keeps its meaning. */
template <class T, bool LiteralFirst> struct FullGlob {
    typedef typename T::C C;
    static int Len(const C *t) { return T::Len(t); }
    static GlobStep Step(const C *&t, const C *&p)
    {
        if (!*p)
            return *t ? GlobStep::Fail : GlobStep::Done;
        if (LiteralFirst && *t && T::Cmp(p, t) == 0) {
            t += T::Len(t);
            p += T::Len(p);
            return GlobStep::Next;
        }
        switch (*p) {
        case C('*'): return GlobStep::Star;
        case C('?'):
            if (!*t)
                return GlobStep::Fail;
            t += T::Len(t);
            p++;
            return GlobStep::Next;
        case C('['): {
            if (!*t)
                return GlobStep::Fail;
            const C *after = GlobSet<T>(p, t);
            if (!after)
                return GlobStep::Fail;
            t += T::Len(t);
            p = after;
            return GlobStep::Next;
        }
        case C('\\'):
            p++;
            if (!*p)
                return GlobStep::Fail;
            break;
        default: break;
        }
        if (!*t || T::Cmp(p, t) != 0)
            return GlobStep::Fail;
        t += T::Len(t);
        p += T::Len(p);
        return GlobStep::Next;
    }
};

/* '*' and '?' alone, unit by unit. */
template <class Ch> struct SimpleGlob {
    typedef Ch C;
    static int Len(const C *) { return 1; }
    static GlobStep Step(const C *&t, const C *&p)
    {
        if (!*p)
            return *t ? GlobStep::Fail : GlobStep::Done;
        if (*p == C('*'))
            return GlobStep::Star;
        if (!*t || (*p != C('?') && *p != *t))
            return GlobStep::Fail;
        t++;
        p++;
        return GlobStep::Next;
    }
};

/* A star tries each later text position for the rest of the pattern;
** whether the rest matches from (text position, pattern position) depends on
** those two alone, so once every position from some point on has failed for
** a star, that star need never try them again ("tried" holds that point per
** star). Returns false, too, when the bookkeeping cannot be had. */
template <class S> bool GlobMatch(const typename S::C *t0, const typename S::C *p0)
{
    typedef typename S::C C;
    struct Frame {
        const C *star, *from, *at;
    };
    Frame *frames = nullptr; /* the stars in use, innermost last */
    size_t *tried = nullptr; /* by the star's pattern offset */
    size_t depth = 0;
    bool result = false;
    const C *t = t0, *p = p0;
    for (;;) {
        GlobStep step = S::Step(t, p);
        if (step == GlobStep::Next)
            continue;
        if (step == GlobStep::Done) {
            result = true;
            break;
        }
        if (step == GlobStep::Star) {
            if (!p[1]) {
                result = true;
                break;
            }
            if (!frames) {
                size_t plen = 0;
                while (p0[plen])
                    plen++;
                frames = new (std::nothrow) Frame[plen];
                tried = new (std::nothrow) size_t[plen];
                if (!frames || !tried)
                    break;
                for (size_t i = 0; i < plen; i++)
                    tried[i] = SIZE_MAX;
            }
            if (*t && (size_t)(t - t0) < tried[p - p0]) {
                frames[depth++] = Frame{p, t, t};
                p++;
                continue;
            }
        }
        /* Failed: the innermost star moves on by one text character. */
        bool resumed = false;
        while (depth > 0 && !resumed) {
            Frame &f = frames[depth - 1];
            f.at += S::Len(f.at);
            if (*f.at && (size_t)(f.at - t0) < tried[f.star - p0]) {
                t = f.at;
                p = f.star + 1;
                resumed = true;
            } else {
                tried[f.star - p0] = (size_t)(f.from - t0);
                depth--;
            }
        }
        if (!resumed)
            break;
    }
    delete[] frames;
    delete[] tried;
    return result;
}

} // namespace qmostr
