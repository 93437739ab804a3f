/*
** The serializer's streaming XML text writer: start, attribute, text and
** end events become bytes on a byte sink. Start tags close lazily, elements
** without content take the "/>" form, each event's bytes (its escaped text
** in chunks of at most 2048 bytes) reach the sink in one put-n call, or in
** blocks of a batch of events, and line ends and indentation follow one of
** three modes. Narrow text is UTF-8; what is not valid UTF-8, and the
** noncharacters U+FFFE and U+FFFF, are written as U+FFFD, so every
** document written parses.
*/
#pragma once

#include <cstddef>
#include <cstring>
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

    /* While one lives, events leave their bytes in the chunk until it is
    ** full, and the last to go hands on the rest: a whole document then
    ** reaches the sink in blocks of about 2 KiB, and a failing sink shows
    ** in failed() once a block has gone. */
    class Batch {
    public:
        explicit Batch(jixXMLTextWriter &writer) : m_writer(writer) { m_writer.m_batch++; }
        ~Batch()
        {
            if (--m_writer.m_batch == 0)
                m_writer.drain();
        }
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        jixXMLTextWriter &m_writer;
    };

private:
    /* Adds bytes to the event's chunk; what does not fit goes on first. */
    void write(const char *bytes, size_t n)
    {
        const size_t used = m_used;
        if (n > kChunk - used) {
            writeLong(bytes, n);
            return;
        }
        std::memcpy(m_chunk + used, bytes, n);
        m_used = used + n;
    }
    void writeLong(const char *bytes, size_t n);
    void write(const char *text);
    /* Hands the chunk to the sink and empties it. */
    void drain();
    /* The end of a public event: the chunk goes on unless a batch holds it. */
    void endEvent()
    {
        if (!m_batch)
            drain();
    }
    /* Hands bytes to the sink until it takes all or none; the count taken. */
    size_t hand(const char *bytes, size_t n);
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
    /* The event being written and escaped text, at most one chunk of it. */
    static constexpr size_t kChunk = 2048;
    char m_chunk[kChunk];
    size_t m_used = 0;
    int m_batch = 0;
    std::vector<unsigned char> m_open;
    std::vector<xstring> m_names;
};
