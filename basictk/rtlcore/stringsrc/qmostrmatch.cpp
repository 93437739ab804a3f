/*
** The text algorithms of the toolkit strings: wildcard matching, words,
** substrings, replacing, trimming and substitution. One template per
** algorithm serves both classes: the narrow operations step and compare
** characters through the encoding function set (positions are characters),
** the wide ones work on 16-bit units.
**
** Algorithms work on byte (unit) offsets into the text and build each result
** before it is stored, so a source that lies in the string itself stays
** valid while it is read.
*/
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/stringsrc/qmoencoding.h"
#include "basictk/rtlcore/stringsrc/qmoglob.h"
#include "basictk/rtlcore/stringsrc/qmostrcore.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"

namespace {

// Character policy of the narrow templates. Every method returns or takes byte offsets, while a
// step covers one whole character, so Words, SubstringOf and ReplaceIn never need to know how wide
// a character is. WideOps offers the same operations except Compare, with a step of one unit.
struct NarrowOps {
    typedef char C;
    static int CharLen(const char *p) { return qmoMBStrFunc::CharLen(p); }
    static int Compare(const char *a, const char *b) { return qmoMBStrFunc::Compare(a, b); }
    // An empty search text finds nothing. Loops that resume the search behind each hit by the
    // length of the search text would otherwise stay on the same spot.
    static const char *Find(const char *t, const char *p) { return *p ? qmoMBStrFunc::Find(t, p) : nullptr; }
    static int Span(const char *t, const char *set) { return *set ? qmoMBStrFunc::Span(t, set) : 0; }
    static int ComplSpan(const char *t, const char *set)
    {
        // With no separators at all the word reaches to the end of the text, so the scan in Words
        // still moves forward.
        return *set ? qmoMBStrFunc::ComplSpan(t, set) : (int)strlen(t);
    }
    static int BytesOfChars(const char *t, unsigned n)
    {
        // The encoding function takes an int. A count above INT_MAX, such as 4,294,967,295, would
        // turn negative in a plain cast.
        return qmoMBStrFunc::ByteCountOfChars(t, n > INT_MAX ? INT_MAX : (int)n);
    }
};

struct WideOps {
    typedef char16_t C;
    static int CharLen(const char16_t *) { return 1; }
    static const char16_t *Find(const char16_t *t, const char16_t *p) { return *p ? qmostr::U16Str(t, p) : nullptr; }
    static int Span(const char16_t *t, const char16_t *set) { return qmostr::U16Spn(t, set); }
    static int ComplSpan(const char16_t *t, const char16_t *set) { return qmostr::U16CSpn(t, set); }
    static int BytesOfChars(const char16_t *t, unsigned n)
    {
        unsigned i = 0;
        // Stops at the NUL, so a count beyond the end yields the text length and callers may use
        // the result as an offset without a check of their own.
        while (i < n && t[i])
            i++;
        return (int)i;
    }
};

/* Directory-listing patterns: every wildcard keeps its meaning. */
struct NarrowGlobChars {
    typedef char C;
    static int Len(const char *p) { return NarrowOps::CharLen(p); }
    static int Cmp(const char *a, const char *b) { return NarrowOps::Compare(a, b); }
};

// Half-open range of offsets into the scanned text. A word with start equal to end is an empty
// one, such as that between two commas.
struct Word {
    int start, end;
};

/* Character positions of the separator characters in a run of n bytes. */
template <class Ops> std::vector<int> RunChars(const typename Ops::C *t, int at, int n)
{
    std::vector<int> out;
    // Steps by character, so a separator of several bytes gives one position, not one for each
    // byte. The run has to begin on a character boundary.
    for (int i = at; i < at + n; i += Ops::CharLen(t + i))
        out.push_back(i);
    return out;
}

// Splits the text into ranges without copying. Flag 1 keeps an empty word before a leading
// separator, 2 keeps one after a trailing separator, 4 lets every separator divide on its own
// instead of a run dividing once, and 8 takes seps as one whole string instead of a set of
// characters. An empty text has no words, whatever the flags.
template <class Ops> std::vector<Word> Words(const typename Ops::C *t, int len, const typename Ops::C *seps, int flags)
{
    typedef typename Ops::C C;
    std::vector<Word> w;
    if (len == 0)
        return w;
    bool every = flags & 4, first = flags & 1, last = flags & 2;
    bool endsWithSep = false;
    if (flags & 8) {
        int sl = (int)qmostr::StrLen(seps);
        std::vector<int> occ;
        // Collects the occurrences first, because the loop below has to look at the following one
        // to tell whether two are adjacent. The search resumes behind each hit, so occurrences do
        // not overlap.
        if (sl)
            for (const C *at = Ops::Find(t, seps); at; at = Ops::Find(at + sl, seps))
                occ.push_back((int)(at - t));
        // The word before the first occurrence. Without an occurrence it is the whole text; when
        // the text starts with the separator it is empty and kept only under flag 1.
        if (first || occ.empty() || occ[0] != 0)
            w.push_back({0, occ.empty() ? len : occ[0]});
        for (size_t i = 0; i < occ.size(); i++) {
            int end = occ[i] + sl;
            if (!every && i + 1 < occ.size() && occ[i + 1] == end)
                continue; /* back-to-back occurrences separate once */
            // An occurrence that ends the text opens no word here; the shared step at the end
            // decides on that one. Example: "a--b" with "--" has one occurrence at 1, giving {0,1}
            // and {3,4}.
            if (end < len)
                w.push_back({end, i + 1 < occ.size() ? occ[i + 1] : len});
        }
        endsWithSep = !occ.empty() && occ.back() + sl == len;
    } else {
        int lead = Ops::Span(t, seps);
        std::vector<int> run = RunChars<Ops>(t, 0, lead);
        // Leading separators. For ",,a" flags 1 and 4 give two empty words, {0,0} and {1,1}; flag
        // 1 alone gives one; flag 4 alone gives the one between the commas, {1,1}.
        if (first) {
            if (every)
                for (int at : run)
                    w.push_back({at, at});
            else if (!run.empty())
                w.push_back({0, 0});
        } else if (every) {
            for (size_t i = 1; i < run.size(); i++)
                w.push_back({run[i], run[i]});
        }
        int pos = lead;
        // A text made only of separators never enters the loop below, so its trailing separator
        // has to be noted here.
        endsWithSep = lead > 0 && lead == len;
        // On each pass pos stands on a character that is no separator, so the span is at least one
        // character long and the loop advances.
        while (pos < len) {
            int n = Ops::ComplSpan(t + pos, seps);
            w.push_back({pos, pos + n});
            pos += n;
            if (pos >= len)
                break;
            int m = Ops::Span(t + pos, seps);
            if (pos + m >= len) {
                endsWithSep = true;
                break;
            }
            if (every) {
                // Each separator after the first in a run closes an empty word. Example: "a,,b"
                // has the run {1,2}, which adds {2,2} between {0,1} and {3,4}.
                std::vector<int> between = RunChars<Ops>(t, pos, m);
                for (size_t i = 1; i < between.size(); i++)
                    w.push_back({between[i], between[i]});
            }
            pos += m;
        }
    }
    if (endsWithSep && last)
        w.push_back({len, len});
    return w;
}

// Builds the text with the chosen occurrences replaced and reports how many there were.
// Occurrences are numbered from 1; those before first stay as they are, and a negative max sets no
// limit. from must not be empty, since the search moves on by its length. Example: "a-b-c-d" with
// "-" to "+", first 2 and max 1 records only offset 3 and gives "a-b+c-d".
template <class C>
std::basic_string<C> Substituted(const C *t, int len, const C *from, const C *to, int first, int max,
                                 const C *(*find)(const C *, const C *), int *count)
{
    size_t fl = qmostr::StrLen(from);
    std::vector<int> hits;
    int index = 1;
    for (const C *at = find(t, from); at; at = find(at + fl, from), index++) {
        if (index < first)
            continue;
        if (max >= 0 && (int)hits.size() >= max)
            break;
        hits.push_back((int)(at - t));
    }
    *count = (int)hits.size();
    std::basic_string<C> out;
    int pos = 0;
    // Copies the stretch before each hit, then the new text. Inserted text is not searched again,
    // so to may contain from.
    for (int h : hits) {
        out.append(t + pos, (size_t)(h - pos));
        out.append(to);
        pos = h + (int)fl;
    }
    out.append(t + pos, (size_t)(len - pos));
    return out;
}

// Core takes this function as a template argument, which a pointer known only at run time could
// not be.
char *NarrowEmpty() { return const_cast<char *>(qmoString::GetEmpty().c_str()); }
char16_t *WideEmpty() { return const_cast<char16_t *>(qmoWString::GetEmpty().c_str()); }
typedef qmostr::Core<char, NarrowEmpty> NCore;
typedef qmostr::Core<char16_t, WideEmpty> WCore;

/* The text operations both classes share; Ops counts characters, Core
** keeps the buffer rules. */
template <class Ops, class Core>
void SubstringOf(typename Ops::C *&out, const typename Ops::C *t, unsigned first, unsigned last)
{
    typedef typename Ops::C C;
    static const C none[1] = {};
    int len = qmostr::Len(t);
    if (last < first) {
        Core::AssignRange(out, none, 0);
        return;
    }
    int b1 = Ops::BytesOfChars(t, first);
    // UINT_MAX means up to the end and needs its own case, because last + 1 would wrap to 0 and
    // select nothing.
    int b2 = last == UINT_MAX ? len : Ops::BytesOfChars(t, last + 1);
    Core::AssignRange(out, t + b1, b2 > b1 ? (size_t)(b2 - b1) : 0);
}

// Replaces count characters from position first. Negative values count as 0, and a count of 0
// inserts. Example: "abcdef" with 2, 3 and "X" gives the offsets 2 and 5, so "abXf".
template <class Ops, class Core> void ReplaceIn(typename Ops::C *&t, int first, int count, const typename Ops::C *text)
{
    int len = qmostr::Len(t);
    int b1 = Ops::BytesOfChars(t, first < 0 ? 0u : (unsigned)first);
    // Measured from b1, not from the start, because the replaced characters may have other widths
    // than those before them.
    int b2 = b1 + Ops::BytesOfChars(t + b1, count < 0 ? 0u : (unsigned)count);
    std::basic_string<typename Ops::C> out(t, (size_t)b1);
    out += text;
    out.append(t + b2, (size_t)(len - b2));
    Core::AssignRange(t, out.data(), out.size());
}

/* Leading blanks and tabs, trailing blanks, tabs and newlines dropped. */
template <class Core, class C> void TrimOf(C *&out, const C *t)
{
    int len = qmostr::Len(t), lead = 0;
    // Needs no length check: the terminating NUL is no blank and stops the scan.
    while (t[lead] == ' ' || t[lead] == '\t')
        lead++;
    int end = len;
    // The bound at lead matters for a text of blanks alone, where lead already equals the length;
    // the result is then empty instead of a negative size.
    while (end > lead && (t[end - 1] == ' ' || t[end - 1] == '\t' || t[end - 1] == '\n'))
        end--;
    Core::AssignRange(out, t + lead, (size_t)(end - lead));
}

const char *NarrowFind(const char *t, const char *p) { return NarrowOps::Find(t, p); }
const char16_t *WideFind(const char16_t *t, const char16_t *p) { return WideOps::Find(t, p); }

} // namespace

/* ---- narrow ---- */

bool qmoString::Match(const char *pattern) const
{
    return qmostr::GlobMatch<qmostr::FullGlob<NarrowGlobChars, false>>(m_text, pattern);
}

// Counts with the same split that GetWord and GetWords use, so indexes from 0 to the result minus
// 1 are valid for equal separators and flags. Each call scans the whole text again.
int qmoString::GetNWords(const char *separators, int flags) const
{
    return (int)Words<NarrowOps>(m_text, qmostr::Len(m_text), separators, flags).size();
}

void qmoString::GetWord(qmoString &out, int index, const char *separators, int flags) const
{
    auto w = Words<NarrowOps>(m_text, qmostr::Len(m_text), separators, flags);
    // An index outside the list gives the empty text, which a caller cannot tell from an empty
    // word.
    if (index < 0 || (size_t)index >= w.size())
        NCore::AssignRange(out.m_text, "", 0);
    else
        NCore::AssignRange(out.m_text, m_text + w[index].start, (size_t)(w[index].end - w[index].start));
}

qmoString qmoString::GetWord(int index, const char *separators, int flags) const
{
    qmoString out;
    GetWord(out, index, separators, flags);
    return out;
}

// Copies one continuous stretch, from the start of word first to the end of the last one wanted,
// so the separators between them are kept. Example: "a, b;c" split at ", ;" with first 0 and count
// 2 gives "a, b".
void qmoString::GetWords(qmoString &out, int first, int count, const char *separators, int flags) const
{
    auto w = Words<NarrowOps>(m_text, qmostr::Len(m_text), separators, flags);
    if (count <= 0 || first < 0 || (size_t)first >= w.size()) {
        NCore::AssignRange(out.m_text, "", 0);
        return;
    }
    // Added as size_t, so a very large count cannot overflow an int before it is cut to the last
    // word.
    size_t last = (size_t)first + (size_t)count - 1;
    if (last >= w.size())
        last = w.size() - 1;
    NCore::AssignRange(out.m_text, m_text + w[first].start, (size_t)(w[last].end - w[first].start));
}

void qmoString::Substring(qmoString &out, unsigned first, unsigned last) const
{
    SubstringOf<NarrowOps, NCore>(out.m_text, m_text, first, last);
}

void qmoString::Replace(int first, int count, const char *text)
{
    ReplaceIn<NarrowOps, NCore>(m_text, first, count, text);
}

void qmoString::Trim(qmoString &out) const { TrimOf<NCore>(out.m_text, m_text); }

// Returns the number of replacements. An empty from has no place to match, and equal texts would
// change nothing, so both return 0 before any search.
int qmoString::Substitute(const char *from, const char *to, int first, int max)
{
    if (!*from || max == 0 || strcmp(from, to) == 0)
        return 0;
    int count = 0;
    std::string out = Substituted<char>(m_text, qmostr::Len(m_text), from, to, first, max, NarrowFind, &count);
    // Without a replacement the string keeps its present buffer.
    if (count)
        NCore::AssignRange(m_text, out.data(), out.size());
    return count;
}

/* ---- wide ---- */

bool qmoWString::Match(const char16_t *pattern) const
{
    return qmostr::GlobMatch<qmostr::FullGlob<qmostr::GlobUnits, false>>(m_text, pattern);
}

int qmoWString::GetNWords(const char16_t *separators, int flags) const
{
    return (int)Words<WideOps>(m_text, qmostr::Len(m_text), separators, flags).size();
}

void qmoWString::GetWord(qmoWString &out, int index, const char16_t *separators, int flags) const
{
    auto w = Words<WideOps>(m_text, qmostr::Len(m_text), separators, flags);
    if (index < 0 || (size_t)index >= w.size())
        WCore::AssignRange(out.m_text, u"", 0);
    else
        WCore::AssignRange(out.m_text, m_text + w[index].start, (size_t)(w[index].end - w[index].start));
}

void qmoWString::GetWords(qmoWString &out, int first, int count, const char16_t *separators, int flags) const
{
    auto w = Words<WideOps>(m_text, qmostr::Len(m_text), separators, flags);
    if (count <= 0 || first < 0 || (size_t)first >= w.size()) {
        WCore::AssignRange(out.m_text, u"", 0);
        return;
    }
    // As in the narrow class, the sum is formed in size_t and then limited to the last word.
    size_t last = (size_t)first + (size_t)count - 1;
    if (last >= w.size())
        last = w.size() - 1;
    WCore::AssignRange(out.m_text, m_text + w[first].start, (size_t)(w[last].end - w[first].start));
}

void qmoWString::Substring(qmoWString &out, unsigned first, unsigned last) const
{
    SubstringOf<WideOps, WCore>(out.m_text, m_text, first, last);
}

qmoWString qmoWString::Substring(unsigned first, unsigned last) const
{
    qmoWString out;
    Substring(out, first, last);
    return out;
}

void qmoWString::Replace(int first, int count, const char16_t *text)
{
    ReplaceIn<WideOps, WCore>(m_text, first, count, text);
}

void qmoWString::Trim(qmoWString &out) const { TrimOf<WCore>(out.m_text, m_text); }

int qmoWString::Substitute(const char16_t *from, const char16_t *to, int first, int max)
{
    // Each view ends at the terminating NUL, so this is the wide counterpart of the strcmp test.
    // All three arguments of the early return leave the string untouched.
    if (!*from || max == 0 || std::u16string_view(from) == std::u16string_view(to))
        return 0;
    int count = 0;
    std::u16string out = Substituted<char16_t>(m_text, qmostr::Len(m_text), from, to, first, max, WideFind, &count);
    if (count)
        WCore::AssignRange(m_text, out.data(), out.size());
    return count;
}
