/*
** The serializer's streaming XML text writer: start, attribute, text and
** end events become bytes on a byte sink. Start tags close lazily, elements
** without content take the "/>" form, text is escaped and handed on in
** chunks of at most 2048 bytes, and line ends and indentation follow one of
** three modes. Narrow text is UTF-8; what is not valid UTF-8, and the
** noncharacters U+FFFE and U+FFFF, are written as U+FFFD, so every
** document written parses.
*/
#pragma once

#include <cstddef>
#include <vector>

#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

/* Where the bytes go: takes up to n bytes and answers how many it took. */
class VYR_EXPORT jixXMLByteSink {
public:
    virtual size_t putn(const char *bytes, size_t n) = 0;

protected:
    ~jixXMLByteSink() = default;
};

/* Turns a string into the UTF-8 bytes written for it. */
class VYR_EXPORT jixXMLTextTranscoder {
public:
    virtual xstring transcode(const xstring &text) = 0;

protected:
    ~jixXMLTextTranscoder() = default;
};

enum jixXMLIndentMode {
    JIX_XML_INDENT_NONE = 0,
    JIX_XML_INDENT_NEWLINES = 1,
    JIX_XML_INDENT_EXCEPTTEXT = 2,
};

/* JIX_DEBUG_XML_INDENT, without regard to case: "none", "excepttext",
** anything else (or unset) "newlines". */
VYR_EXPORT int jixXMLIndentModeFromEnv();

class VYR_EXPORT jixXMLTextWriter {
public:
    jixXMLTextWriter() { init(nullptr, nullptr, JIX_XML_INDENT_NEWLINES); }
    void init(jixXMLByteSink *sink, jixXMLTextTranscoder *transcoder, int mode);

    void startElement(const char *name);
    void startNamedElement(const xstring &name);
    /* A null value is written "null"; '&', '<' and '"' are escaped. */
    void attribute(const char *name, const char *value);
    void text(const xstring &value);
    void simpleElement(const char *name, const char *text);
    void stringElement(const char *name, const xstring &text);
    void endElement(const char *name);
    void endNamedElement();
    void comment(const char *text);
    void declaration();

    /* Set once the sink took fewer bytes than it was given; what it did not
    ** take is lost, and the document with it. */
    bool failed() const { return m_failed; }

private:
    /* Hands bytes to the sink until it takes all or none; the count taken. */
    size_t write(const char *bytes, size_t n);
    void write(const char *text);
    void lineEnd();
    void indent();
    void closePendingStart();
    void beginTag(const char *name);
    void finishElement();
    void escaped(const char *text, bool attribute);
    xstring narrow(const xstring &text);

    jixXMLByteSink *m_sink = nullptr;
    jixXMLTextTranscoder *m_transcoder = nullptr;
    int m_mode = JIX_XML_INDENT_NEWLINES;
    bool m_text = false;
    bool m_first = true;
    bool m_failed = false;
    std::vector<unsigned char> m_open;
    std::vector<xstring> m_names;
};
