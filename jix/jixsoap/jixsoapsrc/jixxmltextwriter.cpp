/*
 * Turns start, attribute, text and end events into XML bytes, gathers them in a fixed chunk and
 * hands that to the sink at the end of an event or a batch, or earlier when it is full. m_open
 * holds one byte for an open element, 0 while its start tag still waits for ">" and 1 once content
 * has closed it; the end event picks "/>" or an end tag by that byte. Attributes therefore have to
 * follow the start event directly, before text, a child or a comment. A failed hand-over sets
 * m_failed, which stays set until init.
 */
#include "jix/jixsoap/jixsoapsrc/jixxmltextwriter.h"

#include <cstring>
#include <strings.h>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "jix/jixbase/inc/jixxobj_i.h"
#include "platform/platutf.h"

namespace {

/* Room kept for the longest replacement of one input character. */
constexpr size_t kReserve = 8;

const char kReplacement[] = "\xEF\xBF\xBD";

/* ASCII that text and attribute values both take unchanged. */
inline bool plainByte(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '&' && b != '<' && b != '>'; }

} // namespace

int jixXMLIndentModeFromEnv()
{
    qmoString value;
    if (!qmoGetEnv("JIX_DEBUG_XML_INDENT", value) || !value.c_str() || !*value.c_str())
        return JIX_XML_INDENT_NEWLINES;
    const char *v = value.c_str();
    if (strcasecmp(v, "newlines") == 0)
        return JIX_XML_INDENT_NEWLINES;
    if (strcasecmp(v, "excepttext") == 0)
        return JIX_XML_INDENT_EXCEPTTEXT;
    if (strcasecmp(v, "none") == 0)
        return JIX_XML_INDENT_NONE;
    return JIX_XML_INDENT_NEWLINES;
}

// Unsent bytes of an earlier document are dropped with m_used. m_batch is left alone, since a
// living Batch will still count it down.
void jixXMLTextWriter::init(jixXMLByteSink *sink, jixXMLTextTranscoder *transcoder, int mode)
{
    m_sink = sink;
    m_transcoder = transcoder;
    m_mode = mode;
    m_text = false;
    m_first = true;
    m_failed = false;
    m_used = 0;
    m_open.clear();
    m_names.clear();
}

/* Bytes that do not fit the chunk's room: what it holds goes on first, and
** a piece larger than a chunk goes on by itself. */
void jixXMLTextWriter::writeLong(const char *bytes, size_t n)
{
    // With 2000 bytes held and 100 to come, the 2000 go out and the 100 start the emptied chunk. A
    // piece of exactly 2048 bytes is still copied.
    drain();
    if (n > kChunk) {
        hand(bytes, n);
        return;
    }
    std::memcpy(m_chunk, bytes, n);
    m_used = n;
}

void jixXMLTextWriter::write(const char *text) { write(text, std::strlen(text)); }

void jixXMLTextWriter::drain()
{
    const size_t n = m_used;
    m_used = 0;
    if (n)
        hand(m_chunk, n);
}

size_t jixXMLTextWriter::hand(const char *bytes, size_t n)
{
    size_t done = 0;
    // A sink may take a part: of 100 bytes it may take 60, then 40. Taking none, or having no
    // sink, ends the loop with bytes left over, which counts as a failure.
    while (done < n && m_sink) {
        size_t took = m_sink->putn(bytes + done, n - done);
        if (took == 0)
            break;
        done += took;
    }
    if (done < n)
        m_failed = true;
    return done;
}

void jixXMLTextWriter::lineEnd()
{
    if (!m_text && (m_mode == JIX_XML_INDENT_NEWLINES || m_mode == JIX_XML_INDENT_EXCEPTTEXT))
        write("\n", 1);
}

void jixXMLTextWriter::indent()
{
    // One space for each open element: beginTag comes here before the new element is pushed and
    // endElement after it is popped, so both tags of an element line up.
    if (m_mode == JIX_XML_INDENT_EXCEPTTEXT && !m_text)
        for (size_t i = 0; i < m_open.size(); i++)
            write(" ", 1);
}

void jixXMLTextWriter::closePendingStart()
{
    if (!m_open.empty() && m_open.back() == 0) {
        write(">", 1);
        lineEnd();
        m_open.back() = 1;
    }
}

void jixXMLTextWriter::beginTag(const char *name)
{
    closePendingStart();
    // No line end follows an outermost element, so a second one at the top level puts it in front
    // of itself.
    if (m_open.empty() && !m_first)
        lineEnd();
    m_first = false;
    indent();
    write("<", 1);
    write(name ? name : "");
}

void jixXMLTextWriter::finishElement()
{
    m_text = false;
    if (!m_open.empty())
        lineEnd();
}

void jixXMLTextWriter::startElement(const char *name)
{
    beginTag(name);
    m_open.push_back(0);
    endEvent();
}

void jixXMLTextWriter::startNamedElement(const xstring &name)
{
    startElement(name.IsNull() ? "" : (const char *)name);
    m_names.push_back(name);
}

void jixXMLTextWriter::attribute(const char *name, const char *value)
{
    write(" ", 1);
    write(name ? name : "");
    write("=\"", 2);
    escaped(value ? value : "null", true);
    write("\"", 1);
    endEvent();
}

xstring jixXMLTextWriter::narrow(const xstring &text) { return m_transcoder ? m_transcoder->transcode(text) : text; }

void jixXMLTextWriter::text(const xstring &value)
{
    /* Not GetLength: that converts the text to count its characters. */
    if (!*xstrview(value))
        return;
    // Set before the start tag is closed, so that lineEnd adds nothing between ">" and the text,
    // where a line break would become content.
    m_text = true;
    closePendingStart();
    if (!m_transcoder) {
        escaped(xstrview(value), false);
    } else {
        xstring bytes = narrow(value);
        escaped(bytes.IsNull() ? "" : (const char *)bytes, false);
    }
    endEvent();
}

void jixXMLTextWriter::simpleElement(const char *name, const char *text)
{
    beginTag(name);
    if (!text || !*text)
        write("/>", 2);
    else {
        write(">", 1);
        escaped(text, false);
        write("</", 2);
        write(name ? name : "");
        write(">", 1);
    }
    finishElement();
    endEvent();
}

void jixXMLTextWriter::stringElement(const char *name, const xstring &text)
{
    xstring bytes = narrow(text);
    simpleElement(name, bytes.IsNull() ? "" : (const char *)bytes);
}

void jixXMLTextWriter::endElement(const char *name)
{
    unsigned char top = 0;
    if (!m_open.empty()) {
        top = m_open.back();
        m_open.pop_back();
    }
    if (top == 0)
        write("/>", 2);
    else {
        indent();
        write("</", 2);
        write(name ? name : "");
        write(">", 1);
    }
    finishElement();
    endEvent();
}

void jixXMLTextWriter::endNamedElement()
{
    if (m_names.empty()) {
        endElement("");
        return;
    }
    // A copy, because the stack's entry is gone after pop_back while endElement still reads the
    // characters.
    xstring name = m_names.back();
    m_names.pop_back();
    endElement(name.IsNull() ? "" : (const char *)name);
}

void jixXMLTextWriter::comment(const char *text)
{
    closePendingStart();
    indent();
    write("<!--", 4);
    write(text ? text : "");
    write("-->", 3);
    lineEnd();
    endEvent();
}

void jixXMLTextWriter::declaration()
{
    write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    if (m_mode != JIX_XML_INDENT_NONE)
        write("\n", 1);
    endEvent();
}

/* Text content, or (attribute) a value: '>' then passes and the blanks are
** kept as character references so that a reader sees them unchanged. */
void jixXMLTextWriter::escaped(const char *text, bool attribute)
{
    /* The count in a local: stores through the chunk may alias members. */
    size_t used = m_used;
    auto put = [&](const char *s, size_t n) {
        std::memcpy(m_chunk + used, s, n);
        used += n;
    };
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        // Room for the longest replacement, the six bytes of &quot;, is kept free because put does
        // not check. From 2041 used bytes on, the chunk goes out first; drain reads m_used, so the
        // local count is stored before it.
        if (kChunk - used < kReserve) {
            m_used = used;
            drain();
            used = 0;
        }
        unsigned char b = *p;
        if (plainByte(b)) {
            /* A run of bytes that pass unchanged, as far as the chunk takes
            ** them before the room check would hand it on. */
            const size_t room = kChunk - kReserve + 1 - used;
            // With 2040 bytes used, room is 1 and the run ends at 2041, where the next pass
            // drains. The closing NUL is no plain byte, so the run cannot pass the end.
            size_t run = 1;
            while (run < room && plainByte(p[run]))
                run++;
            put(reinterpret_cast<const char *>(p), run);
            p += run;
            continue;
        }
        switch (b) {
        case '\t': put("&#x9;", 5); break;
        case '\n': put("&#xA;", 5); break;
        case '\r': put("&#xD;", 5); break;
        case '"': put("&quot;", 6); break;
        case '&': put("&amp;", 5); break;
        case '<': put("&lt;", 4); break;
        case '>':
            if (attribute)
                put(">", 1);
            else
                put("&gt;", 4);
            break;
        default:
            if (b < 0x20) {
                /* U+E000 plus the byte: private use, so a reader keeps it. */
                const char pua[3] = {'\xEE', '\x80', (char)(0x80 | b)};
                put(pua, 3);
            } else {
                const unsigned char *next = p;
                const unsigned char *end = p + 1;
                // Looks at no more than four bytes, the longest UTF-8 form, and stops at the NUL,
                // so that the decoder is not given bytes past the string.
                while (end < p + 4 && *end)
                    end++;
                char32_t c = 0;
                if (!platUtf8DecodeOne(&next, end, &c)) {
                    put(kReplacement, 3);
                    // One bad byte is replaced and the next is judged afresh, so a valid character
                    // after it is kept.
                    next = p + 1;
                } else if (c == 0xFFFE || c == 0xFFFF)
                    put(kReplacement, 3);
                else
                    put(reinterpret_cast<const char *>(p), (size_t)(next - p));
                p = next;
                continue;
            }
        }
        p++;
    }
    m_used = used;
}
