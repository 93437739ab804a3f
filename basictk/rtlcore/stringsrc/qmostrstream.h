/*
** String streams: the toolkit strings on the runtime library's narrow
** standard streams. Writing a string, reading one whitespace-delimited token
** of any length into a string, the stream class qmoStrstream that starts
** with a text, and helpers that read lines or NUL-terminated texts into
** caller buffers or new memory.
**
** Invariants: a token is never cut and never overruns its buffer; it is
** either whole valid multibyte text or read as the empty text. Wide text
** goes through the conversion buffers, never through the stream's pointer
** inserter. Every helper leaves a NUL-terminated text in a buffer of
** positive size.
*/
#pragma once

#include <cstddef>
#include <istream>
#include <ostream>
#include <utility>

/* The string assignments and qmoStrstream are defined over std::strstream,
** whose header is deprecated: with __DEPRECATED undefined for this one
** include the header skips its #warning (g++ 12 cannot silence a #warning by
** pragma). The headers it builds on are included first so that nothing
** else is read with the macro changed. */
#pragma push_macro("__DEPRECATED")
#undef __DEPRECATED
#include <strstream>
#pragma pop_macro("__DEPRECATED")

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "basictk/rtlcore/stringsrc/qmowstring.h"
#include "platform/vyrexport.h"

/* Field width of one extraction: up to 8,191 characters and the NUL. */
#define QMO_TOKEN_CHUNK 8192
/* A chunk, up to 4 bytes that complete a character cut by the width, a NUL. */
#define QMO_TOKEN_INLINE 8196
#define QMO_TOKEN_MAX_EXTRA 4

/* Reads one whitespace-delimited token in its constructor: chunks of the
** field width, each checked as multibyte text, until whitespace or the end
** of the stream. A character cut by the width is completed from the stream
** (never from whitespace or the next token). An invalid token, one cut by
** the end of the stream, or one that cannot be held reads as the empty text
** and is consumed up to the next whitespace. */
class qmoStreamToken {
public:
    explicit qmoStreamToken(std::istream &in);
    ~qmoStreamToken();
    qmoStreamToken(const qmoStreamToken &) = delete;
    qmoStreamToken &operator=(const qmoStreamToken &) = delete;

    /* The token, NUL-terminated (a NUL read from the stream ends the text). */
    const char *GetData() const { return m_data; }
    /* Bytes read into the token, NUL bytes from the stream included. */
    size_t GetLength() const { return m_length; }
    bool Failed() const { return m_failed; }

private:
    void Read(std::istream &in);
    void Fail(std::istream &in);

    char *m_data;
    char m_inline[QMO_TOKEN_INLINE];
    size_t m_length;
    bool m_failed;
};

/* A std::strstream over a dynamic buffer that can start with a text; the
** text is written followed by a NUL, as strstream texts are terminated. */
class VYR_EXPORT qmoStrstream : public std::strstream {
public:
    qmoStrstream();
    /* A null text starts the stream empty, with no NUL. */
    explicit qmoStrstream(const char *text);
    /* Converted to multibyte; text that cannot be converted starts the
    ** stream with the NUL alone and sets failbit. */
    explicit qmoStrstream(const char16_t *text);
    /* The stream always owns a dynamic buffer, so the text is never cut and
    ** never written into a fixed area: size and mode are accepted for the
    ** callers that pass them and change nothing. */
    qmoStrstream(const char *text, int size, std::ios_base::openmode mode);
    ~qmoStrstream() override;

private:
    void Start(const char *text, size_t length);
};

/* Standard character-string inserter: field width and fill apply; a null
** string sets badbit, as a null pointer does. */
VYR_EXPORT std::ostream &operator<<(std::ostream &out, const qmoString &text);
/* The text converted to multibyte; a null string sets badbit, text that
** cannot be converted writes nothing and sets failbit. */
VYR_EXPORT std::ostream &operator<<(std::ostream &out, const qmoWString &text);
/* One token; a failed read assigns the empty text. */
VYR_EXPORT std::istream &operator>>(std::istream &in, qmoString &text);
VYR_EXPORT std::istream &operator>>(std::istream &in, qmoWString &text);

/* The stream's getline / get into the buffer, which holds an empty text when
** nothing could be read. A size below 1 touches nothing and sets failbit. */
VYR_EXPORT std::istream &qmoStrGetLine(std::istream &in, char *buffer, int size);
VYR_EXPORT std::istream &qmoStrGet(std::istream &in, char *buffer, int size, char delimiter);
/* Characters up to a NUL or the end of the stream (the NUL is consumed), in
** new memory from operator new[]; null when memory runs out. */
VYR_EXPORT char *qmoStrReadToNul(std::istream &in);
