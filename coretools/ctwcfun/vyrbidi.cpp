/*
** Visual order of mixed-direction lines (see vyrbidi.h).
**
** Runs are the stretches against the base direction. A run opens at its
** first strong character and ends after the last strong character or digit
** before a strong character of the base direction, so neutrals between a
** run and base text, and a neutral tail, stay with the base. Tabs and
** escapes (1 up to a later 2 before any further 1) are neutral; tabs cut a
** run into pieces reversed one by one.
*/
#include "coretools/ctwcfun/vyrbidi.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrwstr.h"

namespace {

enum Kind { NEUTRAL, LTR, RTL, DIGIT };

struct Span {
    int begin, end; /* end exclusive */
};

bool asciiLetter(wchar16 c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool digit(wchar16 c) { return c >= u'0' && c <= u'9'; }
bool separator(wchar16 c) { return c && std::char_traits<char16_t>::find(u"#$%,./:", 7, c); }

/* The end of the escape opened at i, or i when there is none. */
int escapeEnd(const wchar16 *s, int i, int length)
{
    for (int k = i + 1; k < length; k++) {
        if (s[k] == 2)
            return k;
        if (s[k] == 1)
            break;
    }
    return i;
}

/* The runs against the base; *leading the stretch before the first
** boundary. */
std::vector<Span> findRuns(const wchar16 *s, int length, Kind base, Span *leading)
{
    std::vector<Span> runs;
    Kind current = base;
    int start = -1, extent = -1;
    *leading = {0, length};
    bool boundary = false;
    for (int i = 0; i < length; i++) {
        wchar16 c = s[i];
        if (c == 1) {
            i = escapeEnd(s, i, length);
            continue;
        }
        Kind kind = asciiLetter(c) ? LTR : qmo_iswrtol(c) ? RTL : digit(c) ? DIGIT : NEUTRAL;
        if (kind == LTR || kind == RTL) {
            if (kind != current) {
                if (!boundary) {
                    boundary = true;
                    leading->end = kind == base ? extent : i;
                }
                if (kind == base)
                    runs.push_back({start, extent});
                else
                    start = i;
                current = kind;
            }
            extent = i + 1;
        } else if (kind == DIGIT && current != base) {
            extent = i + 1;
        }
    }
    if (current != base)
        runs.push_back({start, extent});
    return runs;
}

/* Numbers inside a span: digits joined by separators, trailing separators
** left out. */
void findNumbers(const wchar16 *s, Span span, std::vector<Span> *numbers)
{
    for (int i = span.begin; i < span.end;) {
        if (!digit(s[i])) {
            i++;
            continue;
        }
        int j = i, last = i;
        while (j < span.end && (digit(s[j]) || separator(s[j]))) {
            if (digit(s[j]))
                last = j;
            j++;
        }
        numbers->push_back({i, last + 1});
        i = last + 1;
    }
}

void reverse(wchar16 *s, Span span) { std::reverse(s + span.begin, s + span.end); }

void mirror(wchar16 *s, Span span)
{
    static const wchar16 pairs[][2] = {{u'(', u')'}, {u'<', u'>'}, {u'[', u']'}, {u'{', u'}'}, {1, 2}};
    for (int i = span.begin; i < span.end; i++)
        for (const auto &p : pairs) {
            if (s[i] == p[0]) {
                s[i] = p[1];
                break;
            }
            if (s[i] == p[1]) {
                s[i] = p[0];
                break;
            }
        }
}

} // namespace

extern "C" {

int vyr_wstr_bidi_visual(const wchar16 *line, wchar16 **out, int rtl_base)
{
    if (!line || !out)
        return -1;
    int total = vyr_wstrlen(line);
    int length = 0;
    while (length < total && line[length] != u'\n')
        length++;
    Kind base = rtl_base ? RTL : LTR;
    Span leading;
    std::vector<Span> runs = findRuns(line, length, base, &leading);
    std::vector<Span> numbered = runs;
    if (rtl_base && leading.end > leading.begin)
        numbered.push_back(leading);
    std::vector<Span> numbers;
    for (const Span &span : numbered)
        findNumbers(line, span, &numbers);
    if (runs.empty() && numbers.empty() && !rtl_base) {
        *out = (wchar16 *)line;
        return 0;
    }
    wchar16 *copy = (wchar16 *)getmem(((size_t)total + 1) * sizeof(wchar16));
    if (!copy)
        return -1;
    memcpy(copy, line, ((size_t)total + 1) * sizeof(wchar16));
    for (const Span &number : numbers)
        reverse(copy, number);
    for (const Span &run : runs) {
        int piece = run.begin;
        for (int i = run.begin; i <= run.end; i++)
            if (i == run.end || copy[i] == u'\t') {
                reverse(copy, {piece, i});
                piece = i + 1;
            }
    }
    for (const Span &span : numbered)
        mirror(copy, span);
    if (rtl_base)
        reverse(copy, {0, length});
    *out = copy;
    return 1;
}

} // extern "C"
