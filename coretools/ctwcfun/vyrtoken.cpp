/*
** The escape functions are one template over the unit type; the renaming
** finds its literal parts with the core's wide substring search.
*/
#include "coretools/ctwcfun/vyrtoken.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrstrtrim.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrtrace.h"

namespace {

// Splits and quotes delimited words, escapes single characters, turns remote-copy arguments into
// UNC paths and renames by '$' patterns. Reading and quoting words share the same delimiter and
// quote tests, so a change to one side must be matched on the other. The escape pairs differ only
// in unit type and run through two templates that allocate their result with getmem. Both pattern
// functions locate '$' through one scan. The path conversion is the one part with lasting state, a
// static buffer that its result may point into.
const wchar16 DQUOTE = 0x22, SQUOTE = 0x27;
const wchar16 BLANK_TAB[] = {' ', '\t', 0};

bool isQuote(wchar16 c) { return c == DQUOTE || c == SQUOTE; }

/* Null for a delimiter set holding a quote. */
const wchar16 *delimiterSet(const wchar16 *delims)
{
    // Callers treat the null result as a bad argument, so the null set has to be replaced by the
    // default here, before they test it. An empty set passes and delimits nothing.
    if (!delims)
        return BLANK_TAB;
    for (const wchar16 *d = delims; *d; ++d)
        if (isQuote(*d))
            return nullptr;
    return delims;
}

// The test of c keeps the terminator from counting as a delimiter, whatever the search makes of a
// zero.
bool isDelim(const wchar16 *delims, wchar16 c) { return c && vyr_wstrchr(delims, c) != nullptr; }

template <class C> size_t unitLength(const C *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

template <class C> C *escapeUnits(const C *s, C a, C b, C escape)
{
    if (!s)
        return nullptr;
    // Worst case each unit needs an escape, hence twice the length plus the terminator.
    C *out = (C *)getmem((2 * unitLength(s) + 1) * sizeof(C)), *d = out;
    for (; *s; ++s) {
        // a is tested first, so it becomes a bare b even when it equals escape. With a = ' ', b =
        // '_' and escape '\', "a b_c" becomes "a_b\_c"; unescapeUnits with a and b swapped
        // restores it.
        if (*s == a)
            *d++ = b;
        else {
            if (*s == b || *s == escape)
                *d++ = escape;
            *d++ = *s;
        }
    }
    *d = 0;
    return out;
}

template <class C> C *unescapeUnits(const C *s, C a, C b, C escape)
{
    if (!s)
        return nullptr;
    C *out = (C *)getmem((unitLength(s) + 1) * sizeof(C)), *d = out;
    for (; *s; ++s) {
        if (*s == escape) {
            // A lone escape at the end is dropped; leaving the loop here keeps its ++s from
            // stepping past the terminator.
            if (!*++s)
                break;
            *d++ = *s;
        } else
            *d++ = *s == a ? b : *s;
    }
    *d = 0;
    return out;
}

std::vector<int> dollarsOf(const wchar16 *pattern)
{
    std::vector<int> at;
    for (int i = 0; pattern[i]; ++i)
        if (pattern[i] == '$')
            at.push_back(i);
    return at;
}

std::string &rcpBuffer()
{
    // One buffer for the process, so a caller that needs the text longer must copy it.
    static std::string buffer;
    return buffer;
}

} // namespace

int wstr_next_token(const wchar16 **text_var, const wchar16 *delims, int max, wchar16 *dst)
try {
    delims = delimiterSet(delims);
    if (!text_var || !*text_var || !**text_var || !dst || max <= 0 || !delims)
        return TOKEN_BAD_ARGUMENT;
    const wchar16 *p = *text_var;
    // The delimiter that ended the previous word is skipped here. If only delimiters remain, the
    // call succeeds with an empty word and *text_var becomes null.
    while (isDelim(delims, *p))
        ++p;
    bool dq = false, sq = false;
    int n = 0;
    // A quote toggles its own kind and is not copied, while the other kind inside it is plain
    // text. Quoted and bare parts join: ab"c d"e gives the one word abc de.
    for (; *p && (dq || sq || !isDelim(delims, *p)); ++p) {
        if (*p == DQUOTE && !sq)
            dq = !dq;
        else if (*p == SQUOTE && !dq)
            sq = !sq;
        else {
            dst[n++] = *p;
            // The unit just stored took the terminator's place, so it is overwritten: "abcd" with
            // max 4 leaves "abc", while "abc" fits.
            if (n == max) {
                dst[max - 1] = 0;
                return TOKEN_TOO_LONG;
            }
        }
    }
    dst[n] = 0;
    // *text_var is written only after this test, so a failed call can be repeated from the same
    // place.
    if (dq || sq)
        return TOKEN_OPEN_QUOTE;
    *text_var = *p ? p : nullptr;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int wstr_quote_token(const wchar16 *word, const wchar16 *delims, int max, wchar16 *dst)
try {
    delims = delimiterSet(delims);
    if (!word || !*word || !dst || max <= 0 || !delims)
        return TOKEN_BAD_ARGUMENT;
    int len = vyr_wstrlen(word);
    if (len >= max)
        return TOKEN_BAD_ARGUMENT;
    const wchar16 *dq = vyr_wstrchr(word, DQUOTE), *sq = vyr_wstrchr(word, SQUOTE);
    bool delim = false;
    for (const wchar16 *c = word; *c && !delim; ++c)
        delim = isDelim(delims, *c);
    if (!dq && !sq && !delim) {
        vyr_wstrcpy(dst, word);
        return 0;
    }
    // From here on a failure leaves dst empty.
    dst[0] = 0;
    // Even the shortest quoted form needs len + 3 units, two quotes and the terminator.
    if (len + 2 >= max)
        return TOKEN_TOO_LONG;
    std::u16string out;
    if (!dq || !sq) {
        // With one kind of quote in the word, the other kind can enclose it whole.
        wchar16 q = dq ? SQUOTE : DQUOTE;
        out = q + std::u16string(word) + q;
    } else {
        /* Runs of alternating quotes: a quote closing the open kind ends the
        ** run and is written again inside a run of the other kind. */
        wchar16 open = dq < sq ? SQUOTE : DQUOTE;
        out += open;
        for (const wchar16 *c = word; *c; ++c) {
            out += *c;
            // The word a"b'c starts with a single quote open; at its own single quote the run
            // closes and a double-quoted one begins, giving 'a"b'"'c". Each switch costs two more
            // units, which is why the size is checked again below.
            if (*c == open) {
                open = open == SQUOTE ? DQUOTE : SQUOTE;
                out += open;
                out += *c;
            }
        }
        out += open;
    }
    if ((int)out.size() >= max)
        return TOKEN_TOO_LONG;
    memcpy(dst, out.c_str(), (out.size() + 1) * sizeof(wchar16));
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

char *str_escape_char(const char *s, char a, char b, char escape)
try {
    return escapeUnits(s, a, b, escape);
}
QMO_C_CATCH(qmoCrtConv)

char *str_unescape_char(const char *s, char a, char b, char escape)
try {
    return unescapeUnits(s, a, b, escape);
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_escape_char(const wchar16 *s, wchar16 a, wchar16 b, wchar16 escape)
try {
    return escapeUnits(s, a, b, escape);
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_unescape_char(const wchar16 *s, wchar16 a, wchar16 b, wchar16 escape)
try {
    return unescapeUnits(s, a, b, escape);
}
QMO_C_CATCH(qmoCrtConv)

wchar16 *wstr_replace_char(const wchar16 *s, wchar16 a, wchar16 b)
try {
    if (!s)
        return nullptr;
    // Units are replaced one for one, so the source's length is enough.
    wchar16 *out = (wchar16 *)getmem(((size_t)vyr_wstrlen(s) + 1) * sizeof(wchar16));
    return vyr_wstr_replace_char_copy(s, out, a, b);
}
QMO_C_CATCH(qmoCrtConv)

const char *rcp_to_unc(const char *arg)
try {
    if (!arg)
        return arg;
    const char *first = strchr(arg, ':');
    if (!first) {
        trace_printf("No host specifiers in rcp cmd - \"%s\", no translation.\n", arg);
        return arg;
    }
    const char *second = strchr(first + 1, ':');
    // A letter before the first colon is a drive, as in c:\x, and not a host.
    bool driveOnly = first == arg + 1 && isalpha((unsigned char)arg[0]);
    if (!second && !driveOnly) {
        trace_printf("No drive specifier in rcp cmd - \"%s\", no translation.\n", arg);
        return arg;
    }
    std::string &out = rcpBuffer();
    // Two colons around one letter win over the drive test, so in a:c:\x the a is the host.
    if (second && second == first + 2 && isalpha((unsigned char)first[1])) {
        out = "\\\\" + std::string(arg, first) + '\\' + first[1] + '$';
        // srv:c:tmp and srv:c:\tmp both give \\srv\c$\tmp.
        if (second[1] != '\\')
            out += '\\';
        out += second + 1;
    } else
        out = arg;
    // The result is either arg itself or this buffer, so the caller must not release it as a block
    // of its own.
    return out.c_str();
}
QMO_C_CATCH(qmoCrtConv)

int dollar_positions(const wchar16 *pattern, dollar_pattern *record)
try {
    // The limit is checked before anything is written; it also bounds the positions, since a
    // pattern of '$' alone fills that array exactly.
    if (!pattern || !record || vyr_wstrlen(pattern) > DOLLAR_PATTERN_MAX)
        return -1;
    std::vector<int> at = dollarsOf(pattern);
    vyr_wstrcpy(record->text, pattern);
    record->count = (int)at.size();
    if (!at.empty())
        memcpy(record->positions, at.data(), at.size() * sizeof(int));
    return record->count;
}
QMO_C_CATCH(qmoCrtConv)

int dollar_pattern_rename(const wchar16 *source, const wchar16 *target, const wchar16 *name, wchar16 *dst)
try {
    if (!source || !target || !name || !dst)
        return 0;
    std::vector<int> dollars = dollarsOf(source);
    // Parts are matched by order, so equal counts keep end[k] and start[k + 1] in range in the
    // copy loop.
    if (dollars.size() != dollarsOf(target).size())
        return 0;
    // The added '$' ties the last literal to the end of the name: for "$.c" and "a.c.c" it is
    // ".c$", found at 3 and not at 1, so the part is "a.c". The copy of name also lets dst be the
    // same buffer as name, but not as target, which is read while dst is written.
    const std::u16string src = std::u16string(source) + u'$', nm = std::u16string(name) + u'$';
    /* Literal segment k runs from the end of '$' k-1 to '$' k; the last one
    ** takes the appended '$'. */
    size_t segments = dollars.size() + 1;
    std::vector<size_t> start(segments), end(segments);
    size_t pos = 0;
    for (size_t k = 0; k < segments; ++k) {
        size_t from = k == 0 ? 0 : (size_t)dollars[k - 1] + 1;
        size_t to = k < dollars.size() ? (size_t)dollars[k] : src.size();
        std::u16string literal = src.substr(from, to - from);
        // wstr_find reports an empty pattern as negative, which would read as no match. Empty
        // literals come from a leading '$' or from adjacent ones; of two adjacent '$' the first
        // takes nothing.
        if (!literal.empty()) {
            int at = wstr_find(nm.c_str() + pos, literal.c_str());
            // The first literal has no '$' before it, so it must stand at the start of the name.
            if (at < 0 || (k == 0 && at != 0))
                return 0;
            pos += (size_t)at;
        }
        start[k] = pos;
        end[k] = pos += literal.size();
    }
    // The last literal was found too early, as when the name itself holds a '$'.
    if (end[segments - 1] != nm.size())
        return 0;
    size_t k = 0;
    for (const wchar16 *t = target; *t; ++t) {
        if (*t != '$') {
            *dst++ = *t;
            continue;
        }
        // The part for '$' k lies between literals k and k + 1. With "a$.txt", "b$.doc" and
        // "a12.txt", end[0] = 1 and start[1] = 3 give "12" and the result "b12.doc".
        memcpy(dst, nm.data() + end[k], (start[k + 1] - end[k]) * sizeof(wchar16));
        dst += start[k + 1] - end[k];
        ++k;
    }
    *dst = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)
