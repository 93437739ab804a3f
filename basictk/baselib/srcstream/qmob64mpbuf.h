/*
** Two stream buffers that sit on another buffer and change what passes.
**
** qmoBase64StreamBuf encodes what is written to it onto the underlying
** buffer and decodes what is read from it. Writes gather whole chunks of
** 3 × groups bytes and go out as one unbroken piece of text; a flush
** encodes what is gathered with padding, so only a final flush belongs in
** a stream that is to be read back. Reading drops every character outside
** the alphabet (line breaks included) and ends with EOF at the end of the
** text or at text that does not decode. One xsgetn never crosses a chunk.
**
** qmoIMPStreamBuf reads one part of a MIME multipart body at a time: it
** delivers the part's bytes and reports EOF at the next delimiter line
** ("--" boundary at the body's start or after a line end; the line end
** belongs to the delimiter), after which NextPart tells whether another
** part follows. It reads the source in large blocks and presents the bytes
** up to the next delimiter or, short of one, all but the last boundary
** length + 4 bytes of the block (a delimiter cut by the block's end is seen
** whole next time). Bytes after the last delimiter up to the end of input
** are the part's. Part headers are its callers' to parse.
*/
#pragma once

#include <streambuf>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT qmoBase64StreamBuf : public std::streambuf {
public:
    qmoBase64StreamBuf() = default;
    ~qmoBase64StreamBuf() override;

    /* Chunks of chunkSize bytes, rounded up to whole groups of 3. */
    void Attach(std::streambuf *underlying, int chunkSize);
    void Detach();
    /* Encodes what the put area holds, padded. */
    void Flush() { overflow(traits_type::eof()); }

    int EncodedChunkSize() const { return m_encodedSize; }
    int DecodedChunkSize() const { return m_decodedSize; }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    std::streamsize xsgetn(char *data, std::streamsize n) override;

private:
    void Release();

    std::streambuf *m_under = nullptr;
    char *m_encoded = nullptr;
    int m_encodedSize = 0;
    char *m_decoded = nullptr;
    int m_decodedSize = 0;

    qmoBase64StreamBuf(const qmoBase64StreamBuf &) = delete;
    qmoBase64StreamBuf &operator=(const qmoBase64StreamBuf &) = delete;
};

class VYR_EXPORT qmoIMPStreamBuf : public std::streambuf {
public:
    qmoIMPStreamBuf() = default;
    ~qmoIMPStreamBuf() override;

    /* The boundary without its leading "--". */
    void Init(std::streambuf *source, const char *boundary);
    /* After a part ended at a delimiter: whether another part follows
    ** (the delimiter line ends there) and, if so, prepares it. */
    bool NextPart();
    bool AtBoundary() const { return m_atBoundary; }

protected:
    int_type underflow() override;
    int_type overflow(int_type) override { return traits_type::eof(); }
    /* Large reads take the source's bytes straight into the caller's memory
    ** and search the delimiter there; bytes from a delimiter on go back into
    ** the buffer. */
    std::streamsize xsgetn(char *data, std::streamsize n) override;

private:
    /* At least `need` bytes from m_pos on, unless the source has ended. */
    void Fill(size_t need);
    /* One direct read into data (room bytes): the part bytes delivered. */
    size_t ReadDirect(char *data, size_t room);
    /* Puts data[from, total) back before the buffered bytes: its length. */
    size_t ReturnTail(const char *data, size_t total, size_t from);
    int_type AtDelimiter(size_t after);
    int_type Present(size_t end);

    std::streambuf *m_source = nullptr;
    qmoString m_boundary;
    qmoString m_delimiter; /* "\n--" and the boundary */
    size_t m_boundaryLength = 0;
    bool m_atBoundary = false;
    bool m_atStart = true;
    bool m_sourceDone = false;
    char *m_buffer = nullptr;
    size_t m_capacity = 0;
    size_t m_pos = 0; /* the first byte not yet presented */
    size_t m_end = 0; /* the end of the bytes read */

    qmoIMPStreamBuf(const qmoIMPStreamBuf &) = delete;
    qmoIMPStreamBuf &operator=(const qmoIMPStreamBuf &) = delete;
};
