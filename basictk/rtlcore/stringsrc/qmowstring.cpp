/*
** The toolkit's wide string. See qmowstring.h; the buffer rules are in
** qmostrcore.h, the text algorithms in qmostrmatch.cpp.
*/
#include "basictk/rtlcore/stringsrc/qmowstring.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/stringsrc/qmostrstream.h" /* <strstream>, whose deprecation it silences */
#include <cstring>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmostrconv.h"
#include "basictk/rtlcore/stringsrc/qmostrcore.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static char16_t *WideEmpty() { return const_cast<char16_t *>(qmoWString::GetEmpty().c_str()); }
using WCore = qmostr::Core<char16_t, WideEmpty>;

// The one empty string, made on first use by a lambda that runs once. It is never deleted, so
// destructors of static objects can still use it at program end.
const qmoWString &qmoWString::GetEmpty()
{
    static qmoWString *empty = [] {
        qmoWString *s = new qmoWString(0, LengthTag{});
        // The NUL is stored directly. InitEmpty would come back here through WideEmpty while the
        // static is still being initialized.
        s->m_text[0] = 0;
        return s;
    }();
    return *empty;
}

// Room for length units and the NUL. The cast comes before the addition so that the largest int
// does not overflow. No text is written here; the caller has to do that.
qmoWString::qmoWString(int length, LengthTag) : m_text(qmostr::NewBuf<char16_t>((size_t)length + 1)) {}

// Replaces the text by the widened form of a multibyte text. A null pointer makes the string null,
// which is a different state from empty.
static void AssignNarrow(char16_t *&t, const char *text)
{
    if (!text) {
        WCore::MakeNull(t);
        return;
    }
    qmoMbsToWcs conv(text);
    // A null string takes the shared empty text first, so that SetLength starts from a real
    // buffer.
    if (!t)
        t = WideEmpty();
    WCore::SetLength(t, conv.GetLength());
    // With nothing converted no unit is written, which matters when t still points to the shared
    // empty text.
    if (conv.GetLength())
        conv.CopyTo(t);
}

static void AppendNarrow(char16_t *&t, const char *text)
{
    qmoMbsToWcs conv(text);
    WCore::AppendRange(t, conv.GetData(), (size_t)conv.GetLength());
}

// Starts as a null string, not an empty one; InitEmpty or an assignment gives it a text. The
// constructors below also set null first, because the Core functions take m_text by reference and
// must not meet an indeterminate pointer.
qmoWString::qmoWString() : m_text(nullptr) {}
qmoWString::qmoWString(const char16_t *text) : m_text(nullptr) { WCore::Assign(m_text, text); }
qmoWString::qmoWString(const char *text) : m_text(nullptr) { AssignNarrow(m_text, text); }

// The pair constructors assign the first text and append the second. The operators + rest on them,
// and a char operand is widened on the way.
qmoWString::qmoWString(const char16_t *a, const char16_t *b) : m_text(nullptr)
{
    WCore::Assign(m_text, a);
    WCore::AppendRange(m_text, b, qmostr::StrLen(b));
}

qmoWString::qmoWString(const char *a, const char *b) : m_text(nullptr)
{
    AssignNarrow(m_text, a);
    AppendNarrow(m_text, b);
}

qmoWString::qmoWString(const char16_t *a, const char *b) : m_text(nullptr)
{
    WCore::Assign(m_text, a);
    AppendNarrow(m_text, b);
}

qmoWString::qmoWString(const char *a, const char16_t *b) : m_text(nullptr)
{
    AssignNarrow(m_text, a);
    WCore::AppendRange(m_text, b, qmostr::StrLen(b));
}

qmoWString::qmoWString(const qmoWString &other) : m_text(nullptr) { WCore::Share(m_text, other.m_text); }
qmoWString::~qmoWString() { WCore::MakeNull(m_text); }

// Overwrites the pointer without releasing what it held, so it is meant for a string that holds no
// buffer, such as the fresh one in Format.
void qmoWString::InitEmpty() { m_text = WideEmpty(); }

void qmoWString::ReleaseBuffer() { WCore::MakeNull(m_text); }

void qmoWString::ReleaseBufferIfAny()
{
    if (m_text)
        ReleaseBuffer();
}

void qmoWString::MakeNull() { WCore::MakeNull(m_text); }

void qmoWString::MakeEmpty() { WCore::MakeEmpty(m_text); }

void qmoWString::SetLength(int n) { WCore::SetLength(m_text, n); }

char16_t *qmoWString::GetBuffer() { return WCore::GetBuffer(m_text); }

// Exchanges the two pointers only. No text is copied, and each buffer stays where it is in memory.
void qmoWString::Swap(qmoWString &other) { std::swap(m_text, other.m_text); }

int qmoWString::GetSizeLength() const { return qmostr::Len(m_text); }

qmoWString &qmoWString::operator=(const qmoWString &other)
{
    WCore::Share(m_text, other.m_text);
    return *this;
}

qmoWString &qmoWString::operator=(const char16_t *text)
{
    WCore::Assign(m_text, text);
    return *this;
}

qmoWString &qmoWString::operator=(const char *text)
{
    AssignNarrow(m_text, text);
    return *this;
}

// Goes through the char assignment, so a null pointer from c_str() makes this string null too.
qmoWString &qmoWString::operator=(const qmoString &text) { return *this = text.c_str(); }

qmoWString &qmoWString::AssignInt(int value)
{
    // buf owns the digits and lives until the return expression is done; by then they have been
    // converted into this string.
    qmoPrintfBuffer buf(value);
    return *this = buf.GetData();
}

qmoWString &qmoWString::AssignDouble(double value)
{
    qmoPrintfBuffer buf(value);
    return *this = buf.GetData();
}

// Formats in multibyte: the format is narrowed, the result widened again. The caller keeps
// va_start and va_end, as Format does, and should not read args again after this call.
qmoWString &qmoWString::AssignFormat(const char16_t *format, va_list args)
{
    qmoWcsToMbs narrowFormat(format);
    qmoPrintfBuffer buf(narrowFormat.GetData(), args);
    return *this = buf.GetData();
}

qmoWString qmoWString::Format(const char16_t *format, ...)
{
    qmoWString s;
    s.InitEmpty();
    va_list args;
    va_start(args, format);
    s.AssignFormat(format, args);
    va_end(args);
    return s;
}

qmoWString &qmoWString::AssignStream(std::strstream &stream)
{
    qmoString narrow;
    // Starts narrow as the empty text, so the stream assignment does not work on a null string.
    narrow.InitEmpty();
    narrow.AssignStream(stream);
    return *this = narrow.c_str();
}

qmoWString &qmoWString::operator+=(const qmoWString &other)
{
    // The length is taken before the call, so appending a string to itself adds its old text once.
    WCore::AppendRange(m_text, other.m_text, (size_t)qmostr::Len(other.m_text));
    return *this;
}

qmoWString &qmoWString::operator+=(const char16_t *text)
{
    WCore::AppendRange(m_text, text, qmostr::StrLen(text));
    return *this;
}

qmoWString &qmoWString::operator+=(char16_t c)
{
    WCore::AppendUnit(m_text, c);
    return *this;
}

qmoWString &qmoWString::operator+=(const char *text)
{
    AppendNarrow(m_text, text);
    return *this;
}

qmoWString &qmoWString::operator+=(char c)
{
    // Makes a one-character text for the converter. A NUL therefore appends nothing, and a byte
    // that is only part of a multibyte character is converted alone, not joined with bytes
    // appended earlier.
    const char one[2] = {c, 0};
    AppendNarrow(m_text, one);
    return *this;
}

int qmoWString::GetLength() const { return (int)qmostr::StrLen(m_text); }

bool qmoWString::BeginsWith(const char16_t *text) const
{
    if (!text)
        return true;
    size_t i = 0;
    // The end of m_text needs no test: its NUL differs from any nonzero unit of text. Example:
    // "ab" against "abc" stops at 2, where text still has "c", so the result is false. An empty
    // text matches.
    while (text[i] && m_text[i] == text[i])
        i++;
    return text[i] == 0;
}

bool qmoWString::BeginsWithChar(char16_t c) const { return m_text[0] == c; }

bool qmoWString::EndsWith(const char16_t *text) const { return WCore::EndsWith(m_text, text); }

bool qmoWString::EndsWithChar(char16_t c) const { return WCore::EndsWithUnit(m_text, c); }

int qmoWString::Pos(const char16_t *text) const
{
    const char16_t *at = qmostr::U16Str(m_text, text);
    return at ? (int)(at - m_text) : -1;
}

// Searches forward and remembers the latest hit, each time resuming behind the whole match, so
// hits do not overlap: "aa" in "aaa" gives 0. An empty text returns 0 at once, since a step of
// length 0 would never end.
int qmoWString::LastPos(const char16_t *text) const
{
    if (!*text)
        return 0;
    size_t n = qmostr::StrLen(text);
    const char16_t *last = nullptr;
    for (const char16_t *at = qmostr::U16Str(m_text, text); at; at = qmostr::U16Str(at + n, text))
        last = at;
    return last ? (int)(last - m_text) : -1;
}

int qmoWString::FindChar(char16_t c) const { return WCore::FindUnit(m_text, c); }

int qmoWString::ReverseFindChar(char16_t c) const { return WCore::ReverseFindUnit(m_text, c); }

/* The runtime's _wcsupr / _wcslwr: each unit mapped on its own. */
static void MapUnits(char16_t *t, bool upper)
{
    // Writes over the units it reads, so it must be given a buffer of its own. One unit gives one
    // unit, so the length stays the same.
    for (; *t; t++)
        *t = (char16_t)(upper ? qmo_towupper(*t) : qmo_towlower(*t));
}

// Hands CopyMapped the target, the source and the mapping to run; this string stays as it is
// unless it is also the target.
void qmoWString::ToUpper(qmoWString &out) const
{
    WCore::CopyMapped(out.m_text, m_text, [](char16_t *t) { MapUnits(t, true); });
}

void qmoWString::ToLower(qmoWString &out) const
{
    WCore::CopyMapped(out.m_text, m_text, [](char16_t *t) { MapUnits(t, false); });
}

qmoWString qmoWString::ToLower() const
{
    qmoWString out;
    ToLower(out);
    return out;
}

bool qmoWString::ToInt(int *value) const { return qmoWcsToInt(m_text, value); }
bool qmoWString::ToDouble(double *value) const { return qmoWcsToDouble(m_text, value); }

/* ---- Comparison and concatenation ---- */

static bool SameUnits(const char16_t *a, const char16_t *b) { return std::u16string_view(a) == std::u16string_view(b); }

// Equality compares units up to the first NUL, without locale or case rules. Neither side may be
// null, because the views measure the text.
bool operator==(const qmoWString &a, const qmoWString &b) { return SameUnits(a.c_str(), b.c_str()); }
bool operator==(const qmoWString &a, const char16_t *b) { return SameUnits(a.c_str(), b); }
bool operator==(const char16_t *a, const qmoWString &b) { return SameUnits(a, b.c_str()); }
bool operator==(const qmoWString &a, const char *b)
{
    // Widens b on every comparison, so a loop against the same char text is cheaper with a
    // qmoWString made once.
    qmoMbsToWcs conv(b);
    return SameUnits(a.c_str(), conv.GetData());
}
// Swaps the operands to reach the overload above, which does the conversion.
bool operator==(const char *a, const qmoWString &b) { return b == a; }
bool operator==(const qmoWString &a, const qmoString &b) { return a == b.c_str(); }
bool operator!=(const qmoWString &a, const qmoWString &b) { return !(a == b); }
bool operator!=(const qmoWString &a, const char16_t *b) { return !(a == b); }
bool operator!=(const char16_t *a, const qmoWString &b) { return !(a == b); }
bool operator!=(const qmoWString &a, const char *b) { return !(a == b); }
// Order follows the collation of qmo_wcscoll, whereas equality goes by units.
bool operator<(const qmoWString &a, const qmoWString &b) { return qmo_wcscoll(a.c_str(), b.c_str()) < 0; }
bool operator>(const qmoWString &a, const qmoWString &b) { return qmo_wcscoll(a.c_str(), b.c_str()) > 0; }
// Tests equality on its own, so texts with equal units satisfy it whatever the collation says. It
// is not the negation of >: texts with different units that collate as equal satisfy none of the
// six wide comparisons but !=.
bool operator<=(const qmoWString &a, const qmoWString &b) { return a == b || a < b; }
bool operator>=(const qmoWString &a, const qmoWString &b) { return a == b || a > b; }

qmoWString operator+(const qmoWString &a, const qmoWString &b) { return qmoWString(a.c_str(), b.c_str()); }
qmoWString operator+(const qmoWString &a, const char16_t *b) { return qmoWString(a.c_str(), b); }
qmoWString operator+(const char16_t *a, const qmoWString &b) { return qmoWString(a, b.c_str()); }
qmoWString operator+(const qmoWString &a, const char *b) { return qmoWString(a.c_str(), b); }
qmoWString operator+(const char *a, const qmoWString &b) { return qmoWString(a, b.c_str()); }

// Returns true when the texts differ. They are widened first, so n counts 16-bit units, not bytes;
// n of 0 or less compares everything. Example: "ABx" and "abY" with n 2 become "ab" and "ab", so
// false. The try covers the whole body, conversions included.
bool qmoStrDiffersNoCase(const char *a, const char *b, int n)
try {
    qmoWString x(a), y(b);
    qmoWString lx, ly;
    if (n > 0) {
        // Only a longer text is cut. Setting the length of a shorter one to n would lengthen it
        // and change what is compared.
        if (x.GetLength() > n)
            x.SetLength(n);
        if (y.GetLength() > n)
            y.SetLength(n);
    }
    x.ToLower(lx);
    y.ToLower(ly);
    return lx != ly;
}
QMO_C_CATCH(qmoCrtZeroConv)
