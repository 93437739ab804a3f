/*
** The toolkit's narrow string. See qmostring.h; the buffer rules are in
** qmostrcore.h, the text algorithms in qmostrmatch.cpp.
*/
#include "basictk/rtlcore/stringsrc/qmostring.h"

#include "basictk/rtlcore/stringsrc/qmostrstream.h" /* <strstream>, whose deprecation it silences */
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmoencoding.h"
#include "basictk/rtlcore/stringsrc/qmostrconv.h"
#include "basictk/rtlcore/stringsrc/qmostrcore.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace qmostr {

// Stored by NewBuf as the release function in each header. Drop passes the header's address, which
// is the start of the qmoAlloc block, not the text pointer that a string holds.
void FreeBlock(void *block) { qmoFree(block); }

// LockRule takes this lock only once threads are active. As a function-local static it is built on
// first use, so strings created during static initialisation can already reach it.
qmoThrMutex &qmoStringLock()
{
    static qmoThrMutex lock;
    return lock;
}

} // namespace qmostr

// The Empty() of the narrow Core. Counted compares text pointers with this address, so it must be
// the same on each call; the const is dropped only to fit Core's signature.
static char *NarrowEmpty() { return const_cast<char *>(qmoString::GetEmpty().c_str()); }
using NCore = qmostr::Core<char, NarrowEmpty>;

const qmoString &qmoString::GetEmpty()
{
    /* Made once; kept reachable for the life of the process. */
    static qmoString *empty = [] {
        // Uses the length constructor on purpose. Building from "" would go through AssignRange to
        // NarrowEmpty and enter GetEmpty again while its static is still being initialised.
        qmoString *s = new qmoString(0, LengthTag{});
        s->m_text[0] = 0;
        return s;
    }();
    return *empty;
}

// Allocates length + 1 bytes and writes only the last one, so the caller must fill the bytes
// before the terminator.
qmoString::qmoString(int length, LengthTag) : m_text(qmostr::NewBuf<char>((size_t)length + 1)) {}

// Leaves the text null, which is distinct from empty. Methods that read the header, such as +=
// with a char, GetBuffer or GetSizeLength, need a text assigned first.
qmoString::qmoString() : m_text(nullptr) { qmoMBStrFunc::EnsureMode(); }

qmoString::qmoString(const char *text) : m_text(nullptr)
{
    qmoMBStrFunc::EnsureMode();
    NCore::Assign(m_text, text);
}

qmoString::qmoString(const char16_t *text) : m_text(nullptr)
{
    qmoMBStrFunc::EnsureMode();
    *this = text;
}

// b must not be null, since strlen reads it. A null a leaves the text null, and then only an empty
// b can be appended, because AppendRange reads the header of the current text.
qmoString::qmoString(const char *a, const char *b) : m_text(nullptr)
{
    qmoMBStrFunc::EnsureMode();
    NCore::Assign(m_text, a);
    NCore::AppendRange(m_text, b, strlen(b));
}

qmoString::qmoString(const char16_t *a, const char16_t *b) : m_text(nullptr)
{
    qmoMBStrFunc::EnsureMode();
    *this = a;
    *this += b;
}

qmoString::qmoString(const char16_t *a, const char *b) : m_text(nullptr)
{
    qmoMBStrFunc::EnsureMode();
    *this = a;
    *this += b;
}

qmoString::qmoString(const char *a, const char16_t *b) : m_text(nullptr)
{
    qmoMBStrFunc::EnsureMode();
    *this = a;
    *this += b;
}

qmoString::qmoString(int value) : m_text(nullptr)
{
    InitEmpty();
    AssignInt(value);
}

qmoString::qmoString(const qmoString &other) : m_text(nullptr) { NCore::Share(m_text, other.m_text); }

qmoString::~qmoString() { NCore::MakeNull(m_text); }

// Overwrites the pointer without dropping a reference, so call it only while the text is null or
// the shared empty one; a counted buffer would leak.
void qmoString::InitEmpty() { m_text = NarrowEmpty(); }

void qmoString::ReleaseBuffer() { NCore::MakeNull(m_text); }

void qmoString::ReleaseBufferIfAny()
{
    if (m_text)
        ReleaseBuffer();
}

void qmoString::MakeNull() { NCore::MakeNull(m_text); }

void qmoString::MakeEmpty() { NCore::MakeEmpty(m_text); }

// n counts bytes without the terminator, and a negative n acts as 0. A shared buffer is replaced
// by a private copy. Bytes gained by growing are not filled, and a null text with n = 0 stays
// null.
void qmoString::SetLength(int n) { NCore::SetLength(m_text, n); }

// An empty text yields the shared empty buffer, which must not be written; call SetLength first to
// get room.
char *qmoString::GetBuffer() { return NCore::GetBuffer(m_text); }

// Exchanges pointers only, so no count changes and no lock is taken.
void qmoString::Swap(qmoString &other) { std::swap(m_text, other.m_text); }

// Bytes from the header's size field, where GetLength counts characters: two one-byte characters
// and one two-byte character give 4 here and 3 there.
int qmoString::GetSizeLength() const { return qmostr::Len(m_text); }

// Shares the buffer instead of copying it. Share adds the new reference before dropping the old
// one and returns early on self-assignment.
qmoString &qmoString::operator=(const qmoString &other)
{
    NCore::Share(m_text, other.m_text);
    return *this;
}

// Null makes the string null. The source may point into this string's own text: for "abcd"
// assigned from offset 2, AssignRange makes the buffer private, moves "cd" to the front and cuts
// the length to 2.
qmoString &qmoString::operator=(const char *text)
{
    NCore::Assign(m_text, text);
    return *this;
}

qmoString &qmoString::operator=(const char16_t *text)
{
    if (!text) {
        MakeNull();
        return *this;
    }
    qmoWcsToMbs conv(text);
    // SetLength(0) keeps a null text null, so without this step an empty source would give a null
    // string instead of an empty one.
    if (!m_text)
        m_text = NarrowEmpty();
    SetLength(conv.GetLength());
    // With length 0 the text is the shared empty buffer, and CopyTo would write a terminator into
    // it.
    if (conv.GetLength())
        conv.CopyTo(m_text);
    return *this;
}

qmoString &qmoString::operator=(const qmoWString &text) { return *this = text.c_str(); }

qmoString &qmoString::AssignInt(int value)
{
    qmoPrintfBuffer buf(value);
    return *this = buf.GetData();
}

// The buffer formats with "%e", so six decimals are kept: 1234.5678 becomes "1.234568e+03".
qmoString &qmoString::AssignDouble(double value)
{
    qmoPrintfBuffer buf(value);
    return *this = buf.GetData();
}

// The output is complete before the old text is touched, so an argument may point into this
// string. A failed format assigns the empty text.
qmoString &qmoString::AssignFormat(const char *format, va_list args)
{
    qmoPrintfBuffer buf(format, args);
    return *this = buf.GetData();
}

qmoString &qmoString::AssignStream(std::strstream &stream)
{
    std::strstreambuf *sb = stream.rdbuf();
    // Frozen, the stream keeps its array in place while it is read; freeze(false) below hands it
    // back, so the stream can free it.
    sb->freeze(true);
    const char *area = sb->str();
    std::streamsize n = stream.pcount();
    if (!area || n <= 0) {
        *this = "";
    } else {
        // The stream need not end in NUL, so the search is bounded by n. With "ab" and a written
        // terminator n is 3 and len is 2; without the terminator both are 2.
        const void *nul = memchr(area, 0, (size_t)n);
        size_t len = nul ? (size_t)(static_cast<const char *>(nul) - area) : (size_t)n;
        NCore::AssignRange(m_text, area, len);
    }
    sb->freeze(false);
    return *this;
}

// Appending a string to itself works, because AppendRange holds the old buffer until the bytes are
// copied. Neither text may be null, as the length comes from the header.
qmoString &qmoString::operator+=(const qmoString &other)
{
    NCore::AppendRange(m_text, other.m_text, (size_t)qmostr::Len(other.m_text));
    return *this;
}

qmoString &qmoString::operator+=(const char *text)
{
    NCore::AppendRange(m_text, text, strlen(text));
    return *this;
}

qmoString &qmoString::operator+=(char c)
{
    NCore::AppendUnit(m_text, c);
    return *this;
}

qmoString &qmoString::operator+=(const char16_t *text)
{
    qmoWcsToMbs conv(text);
    NCore::AppendRange(m_text, conv.GetData(), (size_t)conv.GetLength());
    return *this;
}

qmoString &qmoString::operator+=(const qmoWString &text) { return *this += text.c_str(); }

int qmoString::GetLength() const { return qmoMBStrFunc::CharCount(m_text); }

// A null text counts as a match, as it does in EndsWith.
bool qmoString::BeginsWith(const char *text) const { return !text || strncmp(m_text, text, strlen(text)) == 0; }

// Reads the first byte without a length check, so '\0' matches an empty text, while EndsWithChar
// returns false for it.
bool qmoString::BeginsWithChar(char c) const { return m_text[0] == c; }

bool qmoString::EndsWith(const char *text) const { return NCore::EndsWith(m_text, text); }

bool qmoString::EndsWithChar(char c) const { return NCore::EndsWithUnit(m_text, c); }

int qmoString::Pos(const char *text) const
{
    const char *at = qmoMBStrFunc::Find(m_text, text);
    // Find works on addresses, so the byte offset is turned into characters: a match after one
    // two-byte character is at position 1, not 2.
    return at ? qmoMBStrFunc::CharCountOfBytes(m_text, (int)(at - m_text)) : -1;
}

int qmoString::LastPos(const char *text) const
{
    // An empty pattern has length 0, so the loop below would not move forward.
    if (!*text) /* an empty pattern stands at the end */
        return GetLength();
    const char *last = nullptr;
    // Each search resumes after the whole previous match, so overlapping matches are not seen:
    // "aa" in "aaa" gives 0.
    for (const char *at = qmoMBStrFunc::Find(m_text, text); at; at = qmoMBStrFunc::Find(at + strlen(text), text))
        last = at;
    return last ? qmoMBStrFunc::CharCountOfBytes(m_text, (int)(last - m_text)) : -1;
}

/* Byte offset of a found byte as a character position. */
static int CharPos(const char *text, int byte) { return byte < 0 ? -1 : qmoMBStrFunc::CharCountOfBytes(text, byte); }

int qmoString::FindChar(char c) const { return CharPos(m_text, NCore::FindUnit(m_text, c)); }

int qmoString::ReverseFindChar(char c) const { return CharPos(m_text, NCore::ReverseFindUnit(m_text, c)); }

void qmoString::ToUpper(qmoString &out) const
{
    // out first shares this buffer and is made private before the mapping, so this string keeps
    // its text unless out is the same object. Empty texts skip the mapping, as their buffer is
    // shared.
    NCore::CopyMapped(out.m_text, m_text, [](char *t) { qmo_mbsupr(t); });
}

qmoString qmoString::ToUpper() const
{
    qmoString out;
    ToUpper(out);
    return out;
}

void qmoString::ToLower(qmoString &out) const
{
    NCore::CopyMapped(out.m_text, m_text, [](char *t) { qmo_mbslwr(t); });
}

// Trailing characters are accepted, so "12px" gives 12. "2147483648" is out of range: the result
// is false and *value is unchanged.
bool qmoString::ToInt(int *value) const { return qmoStrToInt(m_text, value); }

bool qmoString::ToDouble(double *value) const { return qmoStrToDouble(m_text, value); }

qmoString qmoString::Format(const char *format, ...)
{
    qmoString s;
    s.InitEmpty();
    va_list args;
    va_start(args, format);
    s.AssignFormat(format, args);
    va_end(args);
    return s;
}

// Constructs the string in the caller's storage, which must be large enough and aligned for a
// qmoString. The caller must run the destructor to drop the buffer.
qmoString *qmoString::Format(void *place, const char *format, ...)
{
    qmoString *s = new (place) qmoString();
    va_list args;
    va_start(args, format);
    s->AssignFormat(format, args);
    va_end(args);
    return s;
}

/* ---- Comparison and concatenation ---- */

static bool SameText(const char *a, const char *b) { return strcmp(a, b) == 0; }

bool operator==(const qmoString &a, const qmoString &b) { return SameText(a.c_str(), b.c_str()); }
bool operator==(const qmoString &a, const char *b) { return SameText(a.c_str(), b); }
bool operator==(const char *a, const qmoString &b) { return SameText(a, b.c_str()); }
// Compares in narrow form. A wide text that cannot be converted compares as the empty text.
bool operator==(const qmoString &a, const char16_t *b)
{
    qmoWcsToMbs conv(b);
    return SameText(a.c_str(), conv.GetData());
}
bool operator==(const char16_t *a, const qmoString &b) { return b == a; }
bool operator!=(const qmoString &a, const qmoString &b) { return !(a == b); }
bool operator!=(const qmoString &a, const char *b) { return !(a == b); }
bool operator!=(const char *a, const qmoString &b) { return !(a == b); }
bool operator!=(const qmoString &a, const char16_t *b) { return !(a == b); }
bool operator!=(const char16_t *a, const qmoString &b) { return !(b == a); }

static int Coll(const char *a, const char *b) { return qmoMBStrFunc::Collate(a, b); }

bool operator<(const qmoString &a, const qmoString &b) { return Coll(a.c_str(), b.c_str()) < 0; }
bool operator<(const qmoString &a, const char *b) { return Coll(a.c_str(), b) < 0; }
bool operator<(const char *a, const qmoString &b) { return Coll(a, b.c_str()) < 0; }
bool operator>(const qmoString &a, const qmoString &b) { return Coll(a.c_str(), b.c_str()) > 0; }
bool operator>(const qmoString &a, const char *b) { return Coll(a.c_str(), b) > 0; }
bool operator>(const char *a, const qmoString &b) { return Coll(a, b.c_str()) > 0; }
bool operator<=(const qmoString &a, const qmoString &b) { return a == b || a < b; }
bool operator<=(const qmoString &a, const char *b) { return a == b || a < b; }
bool operator<=(const char *a, const qmoString &b) { return a == b || a < b; }
bool operator>=(const qmoString &a, const qmoString &b) { return a == b || a > b; }
bool operator>=(const qmoString &a, const char *b) { return a == b || a > b; }
bool operator>=(const char *a, const qmoString &b) { return a == b || a > b; }

// Both sides are passed as C strings, so each ends at its first NUL, while += uses the stored
// length.
qmoString operator+(const qmoString &a, const qmoString &b) { return qmoString(a.c_str(), b.c_str()); }
qmoString operator+(const qmoString &a, const char *b) { return qmoString(a.c_str(), b); }
qmoString operator+(const char *a, const qmoString &b) { return qmoString(a, b.c_str()); }
qmoString operator+(const qmoString &a, const char16_t *b) { return qmoString(a.c_str(), b); }
qmoString operator+(const char16_t *a, const qmoString &b) { return qmoString(a, b.c_str()); }
