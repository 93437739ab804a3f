/*
 * Matches text against glob patterns, with one set of templates serving narrow and wide
 * characters. The glob matcher walks pattern and text together and, at a star, hands both to a
 * helper that retries it at successive text positions, so the two recurse into each other once per
 * run of stars. The simpler matcher is separate and takes the text before the pattern, the reverse
 * of the glob order. The exported functions settle null arguments before the templates run: a null
 * side fails a glob match but passes a simple one.
 */
#include "coretools/vyrglob.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

/* Narrow text compares signed bytes, wide text unsigned units. */
inline int unit(char c) { return (signed char)c; }
inline int unit(wchar16 c) { return c; }

template <typename Ch> int afterStar(const Ch *p, const Ch *t);

/* Skips a bracket class from the member after a match up to its `]`; null
** when the pattern ends first. */
template <typename Ch> const Ch *skipClass(const Ch *p)
{
    while (*p != ']') {
        if (!*p)
            return nullptr;
        // An escaped character is stepped over as a pair, so `\]` does not close the class.
        if (*p == '\\' && !*++p)
            return nullptr;
        ++p;
    }
    return p + 1;
}

template <typename Ch> int globMatch(const Ch *p, const Ch *t, int dot)
{
    // The leading-dot rule applies only while the text is still at this position; retries after a
    // star pass 0 for it.
    const Ch *const start = t;
    for (;;) {
        Ch c = *p++;
        switch (c) {
        case 0: return *t == 0;
        case '?':
            if (!*t || (dot && t == start && *t == '.'))
                return 0;
            ++t;
            break;
        case '\\':
            // A lone backslash at the end of the pattern acts as the pattern's end.
            if (!*p)
                return *t == 0;
            if (*p != *t)
                return 0;
            ++p;
            ++t;
            break;
        case '*':
            if (dot && t == start && *t == '.')
                return 0;
            // The helper matches everything that remains, so its answer is final for this call.
            return afterStar(p, t);
        case '[': {
            // A class consumes exactly one character, and so cannot match at the end of the text.
            Ch tc = *t++;
            if (!tc)
                return 0;
            bool negated = *p == '!';
            if (negated)
                ++p;
            // A member is read before the closing bracket is looked for, so in `[]a]` the first
            // `]` is a member. A single character is treated as a range with equal ends.
            for (;;) {
                Ch lo = *p++;
                if (lo == '\\')
                    lo = *p++;
                if (!lo)
                    return 0;
                Ch hi = lo;
                if (*p == '-') {
                    ++p;
                    hi = *p++;
                    if (hi == '\\')
                        hi = *p++;
                    if (!hi)
                        return 0;
                }
                if (unit(lo) <= unit(tc) && unit(tc) <= unit(hi)) {
                    // The rest of the class is skipped even after a hit, to resume behind its `]`;
                    // an unclosed class fails. A hit in a negated class is a mismatch.
                    if (!(p = skipClass(p)) || negated)
                        return 0;
                    break;
                }
                // No member matched: a negated class succeeds here and the pattern resumes after
                // the bracket.
                if (*p == ']') {
                    ++p;
                    if (!negated)
                        return 0;
                    break;
                }
            }
            break;
        }
        case '{': {
            // r runs ahead through the text while t keeps the group's start for the next
            // alternative. With `{ab,cd}` against "cdx", 'a' fails on 'c', the scan moves past the
            // comma, "cd" fits and t ends at "x".
            const Ch *r = t;
            for (;;) {
                Ch a = *p++;
                if (a == '{')
                    continue;
                if (a == ',' || a == '}') {
                    /* The first alternative that fits stays chosen. */
                    if (a == ',') {
                        // The remaining alternatives are skipped unread and never retried:
                        // `{a,ab}c` fails on "abc", because "a" is chosen and 'c' then meets 'b'.
                        while (*p && *p != '}')
                            ++p;
                        if (!*p)
                            return 0;
                        ++p;
                    }
                    t = r;
                    break;
                }
                if (!a || !*r)
                    return 0;
                if (a == *r) {
                    ++r;
                    continue;
                }
                while (*p && *p != ',' && *p != '}')
                    ++p;
                if (*p != ',')
                    return 0;
                ++p;
                r = t;
            }
            break;
        }
        default:
            if (c != *t)
                return 0;
            ++t;
            break;
        }
    }
}

template <typename Ch> int afterStar(const Ch *p, const Ch *t)
{
    for (; *p == '*' || *p == '?'; ++p)
        if (*p == '?' && !*t++)
            return 0;
    if (!*p)
        return 1;
    // A cheap filter: a literal, escaped or not, must equal the text character before a full match
    // is tried. Classes and groups have no single first character and are tried everywhere.
    Ch lead = *p == '\\' ? p[1] : *p;
    for (;; ++t) {
        if ((*p == '{' || *p == '[' || *t == lead) && globMatch(p, t, 0))
            return 1;
        // The end is tested after the attempt because a group with an empty alternative, as in
        // `*{,b}`, can match there.
        if (!*t)
            return 0;
    }
}

template <typename Ch> int wildcardMatch(const Ch *t, const Ch *p)
{
    for (;; ++p, ++t) {
        if (!*p)
            return *t == 0;
        if (*p == '*') {
            while (*p == '*')
                ++p;
            if (!*p)
                return 1;
            for (;; ++t) {
                // What follows the stars needs at least one character, so reaching the end of the
                // text is a failure.
                if (!*t)
                    return 0;
                if (wildcardMatch(t, p))
                    return 1;
            }
        }
        if (!*t || (*p != '?' && *p != *t))
            return 0;
    }
}

template <typename Ch> const Ch *firstWildcard(const Ch *t)
{
    if (!t)
        return nullptr;
    const Ch *question = nullptr;
    for (; *t; ++t) {
        if (*t == '*')
            return t;
        // Only the first `?` is remembered and the scan goes on, since a later star takes
        // precedence: "a?b*" yields the star.
        if (*t == '?' && !question)
            question = t;
    }
    return question;
}

} // namespace

extern "C" {

int vyr_glob_match(const char *pattern, const char *text, int leading_dot)
try {
    return pattern && text ? globMatch(pattern, text, leading_dot) : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_wglob_match(const wchar16 *pattern, const wchar16 *text, int leading_dot)
try {
    return pattern && text ? globMatch(pattern, text, leading_dot) : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_glob_match_after_star(const char *pattern, const char *text)
try {
    return pattern && text ? afterStar(pattern, text) : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_wglob_match_after_star(const wchar16 *pattern, const wchar16 *text)
try {
    return pattern && text ? afterStar(pattern, text) : 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_whas_glob_chars(const wchar16 *pattern)
try {
    if (!pattern)
        return 0;
    for (const wchar16 *p = pattern; *p; ++p) {
        if (*p == '*' || *p == '?' || *p == '[' || *p == '{')
            return 1;
        // The character after a backslash is skipped, so `a\*b` counts as plain; a trailing
        // backslash ends the scan.
        if (*p == '\\' && !*++p)
            return 0;
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int vyr_wildcard_match(const char *text, const char *pattern)
try {
    return !text || !pattern ? 1 : wildcardMatch(text, pattern);
}
QMO_C_CATCH(qmoNullConv)

int vyr_wwildcard_match(const wchar16 *text, const wchar16 *pattern)
try {
    return !text || !pattern ? 1 : wildcardMatch(text, pattern);
}
QMO_C_CATCH(qmoNullConv)

int vyr_has_wildcard(const char *text)
try {
    return text && strpbrk(text, "*?") ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

const char *vyr_first_wildcard(const char *text)
try {
    return firstWildcard(text);
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *vyr_wfirst_wildcard(const wchar16 *text)
try {
    return firstWildcard(text);
}
QMO_C_CATCH(qmoNullConv)

int vyr_all_stars(const char *text, int)
try {
    if (!text)
        return 0;
    // The span of leading stars must reach the terminator; for empty text the span is 0 and the
    // test holds.
    return text[strspn(text, "*")] == '\0';
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
