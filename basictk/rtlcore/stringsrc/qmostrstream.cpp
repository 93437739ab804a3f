/*
** String streams: stream operators of the toolkit strings, the token
** reader, qmoStrstream and the line and NUL readers.
**
** The token reader extracts through the standard character-array extractor
** (so the stream's locale decides what is whitespace, as for every other
** extraction) and never trusts strlen for what it read: a chunk's region is
** filled with 0xFF first, so the terminator the extractor stores is the last
** NUL in it, and NUL bytes of the token itself are counted too.
*/
#include "basictk/rtlcore/stringsrc/qmostrstream.h"

#include <cstring>
#include <locale>
#include <new>

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmoencoding.h"
#include "basictk/rtlcore/stringsrc/qmostrconv.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"

namespace {

typedef std::istream::traits_type Traits;
typedef char ChunkArea[QMO_TOKEN_CHUNK];

/* The next character without touching a stream that is already at its end
** or failed (peek would add failbit to an eof stream). */
int PeekNext(std::istream &in)
{
    if (!in.good())
        return Traits::eof();
    return in.peek();
}

bool EndsToken(std::istream &in, int c)
{
    if (Traits::eq_int_type(c, Traits::eof()))
        return true;
    return std::use_facet<std::ctype<char>>(in.getloc()).is(std::ctype_base::space, Traits::to_char_type(c));
}

bool ValidMultibyte(const char *text) { return qmo_mbstowcs(nullptr, text, QMO_MBS_COUNT_LIMIT) != (size_t)-1; }

} // namespace

/* ---- Token reader ---- */

qmoStreamToken::qmoStreamToken(std::istream &in) : m_data(m_inline), m_length(0), m_failed(false)
{
    m_inline[0] = 0;
    Read(in);
}

qmoStreamToken::~qmoStreamToken()
{
    if (m_data != m_inline)
        qmoFree(m_data);
}

void qmoStreamToken::Fail(std::istream &in)
{
    if (m_data != m_inline)
        qmoFree(m_data);
    m_data = m_inline;
    m_inline[0] = 0;
    m_length = 0;
    m_failed = true;
    /* The rest of the bad token must not come back as the next token. */
    for (int c = PeekNext(in); !EndsToken(in, c); c = PeekNext(in))
        in.get();
}

void qmoStreamToken::Read(std::istream &in)
{
    for (;;) {
        /* Every chunk has QMO_TOKEN_INLINE bytes from its start: the inline
        ** area for the first, the heap block grown below for the others. */
        char *chunk = m_data + m_length;
        memset(chunk, 0xFF, QMO_TOKEN_CHUNK);
        in.width(QMO_TOKEN_CHUNK);
        in >> *reinterpret_cast<ChunkArea *>(chunk);
        const void *end = memrchr(chunk, 0, QMO_TOKEN_CHUNK);
        if (!end) {
            /* Nothing extracted (no token, or a failed stream). */
            chunk[0] = 0;
            return;
        }
        m_length += (size_t)(static_cast<const char *>(end) - chunk);

        /* A character cut by the field width: complete it from the stream. */
        int extra = 0;
        while (!ValidMultibyte(chunk)) {
            int c = PeekNext(in);
            if (extra == QMO_TOKEN_MAX_EXTRA || EndsToken(in, c)) {
                Fail(in);
                return;
            }
            in.get();
            m_data[m_length++] = Traits::to_char_type(c);
            m_data[m_length] = 0;
            extra++;
        }

        if (EndsToken(in, PeekNext(in)))
            return;

        char *grown;
        size_t need = m_length + QMO_TOKEN_INLINE;
        if (need < m_length) {
            grown = nullptr;
        } else if (m_data == m_inline) {
            grown = static_cast<char *>(qmoAlloc(need));
            if (grown)
                memcpy(grown, m_inline, m_length + 1);
        } else {
            grown = static_cast<char *>(qmoRealloc(m_data, need));
        }
        if (!grown) {
            Fail(in);
            in.setstate(std::ios_base::failbit);
            return;
        }
        m_data = grown;
    }
}

/* ---- Stream operators ---- */

std::ostream &operator<<(std::ostream &out, const qmoString &text) { return out << text.c_str(); }

std::ostream &operator<<(std::ostream &out, const qmoWString &text)
{
    if (!text.c_str()) {
        out.setstate(std::ios_base::badbit);
        return out;
    }
    qmoWcsToMbs conv(text.c_str());
    if (conv.Failed()) {
        out.setstate(std::ios_base::failbit);
        return out;
    }
    return out << conv.GetData();
}

std::istream &operator>>(std::istream &in, qmoString &text)
{
    qmoStreamToken token(in);
    text = token.GetData();
    return in;
}

std::istream &operator>>(std::istream &in, qmoWString &text)
{
    qmoStreamToken token(in);
    text = token.GetData();
    return in;
}

/* ---- qmoStrstream ---- */

qmoStrstream::qmoStrstream() {}

qmoStrstream::qmoStrstream(const char *text)
{
    if (text)
        Start(text, strlen(text));
}

qmoStrstream::qmoStrstream(const char16_t *text)
{
    if (!text)
        return;
    size_t n = qmo_wcstombs(nullptr, text, QMO_MBS_COUNT_LIMIT);
    if (n == (size_t)-1) {
        Start("", 0);
        setstate(std::ios_base::failbit);
        return;
    }
    char *mb = new (std::nothrow) char[n + 1];
    if (!mb) {
        setstate(std::ios_base::badbit);
        return;
    }
    qmo_wcstombs(mb, text, n + 1);
    Start(mb, n);
    delete[] mb;
}

qmoStrstream::qmoStrstream(const char *text, int, std::ios_base::openmode) : qmoStrstream(text) {}

qmoStrstream::~qmoStrstream() {}

void qmoStrstream::Start(const char *text, size_t length)
{
    write(text, (std::streamsize)length);
    put('\0');
}

/* ---- Line and NUL readers ---- */

std::istream &qmoStrGetLine(std::istream &in, char *buffer, int size)
{
    if (size < 1) {
        in.setstate(std::ios_base::failbit);
        return in;
    }
    buffer[0] = 0;
    return in.getline(buffer, size);
}

std::istream &qmoStrGet(std::istream &in, char *buffer, int size, char delimiter)
{
    if (size < 1) {
        in.setstate(std::ios_base::failbit);
        return in;
    }
    buffer[0] = 0;
    return in.get(buffer, size, delimiter);
}

char *qmoStrReadToNul(std::istream &in)
{
    qmoXArrayImpl text(1);
    char c = 0;
    while (in.get(c) && c != 0)
        if (!text.Append(&c))
            return nullptr;
    c = 0;
    if (!text.Append(&c))
        return nullptr;
    return qmoStrNewDup(text.storage);
}
