/*
** Text codecs and MIME header lists: base64 over strings, the form codec
** ("+" for a blank, percent escapes by the URI escape rule), multipart
** boundaries, and qmoMPHeaders, an ordered list of header lines with their
** parser and text form.
**
** A header owns its parameter map, which keeps parameters sorted by name
** (byte order; a name added again replaces the value), so they are written
** in name order: Name: value; a="x"; b="y" CR LF.
*/
#pragma once

#include <ostream>

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/stringsrc/qmostrcontainers.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class qmoOStream;

/* ---- base64 over strings ---- */

/* The length of the text / 4 × 3: the capacity the helpers decode into. */
VYR_EXPORT int qmoBase64DecodedSize(const char *text);
VYR_EXPORT void qmoBase64EncodeToString(qmoString &out, const void *data, int len);
/* The bytes of a NUL-terminated text. */
VYR_EXPORT void qmoBase64EncodeString(qmoString &out, const char *text);
/* The decoded bytes as text (up to their first NUL); false on malformed
** text, out unchanged. */
VYR_EXPORT bool qmoBase64DecodeToString(const char *text, qmoString &out);
/* Decodes into out (qmoBase64DecodedSize bytes); the length, 0 on failure. */
VYR_EXPORT int qmoBase64DecodeToBuffer(const char *text, void *out);

/* ---- form codec ---- */

/* False for a null text. Decoded bytes may hold NUL: the output's size
** (GetSizeLength) counts them. */
VYR_EXPORT bool qmoFormUrlEncode(const char *text, qmoString &out);
VYR_EXPORT bool qmoFormUrlDecode(const char *text, qmoString &out);
VYR_BEGIN_C
/* Wide text up to end (or its NUL when end is null) into multibyte text in
** out, NUL-terminated: "+" a blank, "%hh" its byte, a character from 128
** up converted. Stops where the next character would not leave room for
** the NUL. The bytes written; -1 for a null text or a character that does
** not convert. With a null out or an outSize below 2 only the length is
** answered. */
VYR_EXPORT int qmoFormUrlDecodeW(const char16_t *text, const char16_t *end, char *out, int outSize);
VYR_END_C

/* ---- multipart ---- */

/* 40 characters of "A-Za-z0-9.-_=", from the toolkit's own generator
** (seeded once from the system's entropy; the host's rand is untouched). */
VYR_EXPORT void qmoMPMakeBoundary(qmoString &out);

/* A header's parameters by name. */
class VYR_EXPORT qmoMPParams final : public qmoStringMap<qmoString> {
public:
    qmoMPParams() = default;
    qmoMPParams(const qmoMPParams &other) = default;
};

/* One header line. */
struct VYR_EXPORT qmoMPHeader {
    qmoMPHeader(const char *name, const char *value, qmoMPParams *params);
    ~qmoMPHeader();

    qmoString name;
    qmoString value;
    qmoMPParams *params; /* owned; null without parameters */

private:
    qmoMPHeader(const qmoMPHeader &) = delete;
    qmoMPHeader &operator=(const qmoMPHeader &) = delete;
};

class VYR_EXPORT qmoMPHeaders : public qmoXArray<::qmoMPHeader *> {
public:
    typedef ::qmoMPHeader qmoMPHeader;

    qmoMPHeaders();
    /* Adds the other list's headers by the rules of Add, parameter maps
    ** copied. */
    qmoMPHeaders(const qmoMPHeaders &other);
    virtual ~qmoMPHeaders();

    /* Appends a header that takes params. Without params, refused (false)
    ** for a null or empty value or one GetValue of the name already gives;
    ** with params always appended. */
    bool Add(const char *name, const char *value, qmoMPParams *params);
    /* Parses "Name: value[; p=v | ; p="v"]..." and adds it; false, adding
    ** nothing, for a line without ':'. The parameter list ends at a piece
    ** without '='. */
    bool ParseLine(const char *line);
    /* First header so named, case-insensitively; the empty string or null
    ** when there is none. */
    const qmoString &GetValue(const char *name) const;
    qmoMPParams *GetParams(const char *name) const;
    /* First header so named exactly; -1 when absent. */
    int IndexOf(const char *name, qmoString *value, qmoMPParams **params) const;
    bool GetAt(int index, qmoString *name, qmoString *value, qmoMPParams **params) const;
    void Clear();
    /* The header block (CR LF after each header; empty for no headers). */
    const qmoString &ToString();
    void WriteTo(qmoOStream &out);

private:
    qmoMPHeaders &operator=(const qmoMPHeaders &) = delete;
    void BuildText(qmoString &out) const;

    qmoString m_empty;
    qmoString m_text;
};

VYR_EXPORT std::ostream &operator<<(std::ostream &out, qmoMPHeaders &headers);
