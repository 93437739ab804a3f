/*
** The multipart framing of the serializer's attachments: a writer
** (OMPStream) that frames parts with their headers into a target stream,
** and a reader (IMPStream) that delivers one part at a time.
**
** The body written is, for each part, CR LF "--" boundary CR LF, the part's
** header lines, CR LF and its bytes; then CR LF "--" boundary "--" CR LF.
** The main header list, when one is set, goes before the first delimiter
** (its content type gains the boundary parameter). A part may be switched
** to base64 transfer coding; its text then has no line breaks.
**
**   writer: Open -> (BeginPart, bytes, EndPart(false))... -> EndPart(true)
**   reader: Open -> read the preamble to its end -> (NextPart true,
**           ReadPartHeaders, bytes to the part's end)... -> NextPart false
*/
#pragma once

#include "basictk/baselib/srcnet/qmomime.h"
#include "basictk/baselib/srcstream/qmob64mpbuf.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

class VYR_EXPORT OMPStream : public qmoOStream {
public:
    OMPStream() = default;
    ~OMPStream() override;

    /* Writes into the target's buffer; a null boundary makes a fresh one. */
    void Open(qmoOStream &target, const char *boundary);
    /* Takes the list (deleting the current one); it is written once, before
    ** the first part. */
    void SetHeaders(qmoMPHeaders *headers);
    /* The delimiter and the part's headers; with base64 a
    ** "content-transfer-encoding: BASE64" header is added unless present
    ** and what follows is encoded. False when the stream failed. */
    bool BeginPart(qmoMPHeaders &headers, bool base64);
    /* Ends the part; final writes the close delimiter. */
    bool EndPart(bool final);
    /* What is written from here on is base64 encoded. */
    void UseBase64();
    const qmoString &GetBoundary() const { return m_boundary; }

    bool DoClose() override { return true; }

private:
    void Reattach(std::streambuf *buffer);

    qmoBase64StreamBuf m_base64;
    std::streambuf *m_target = nullptr;
    qmoString m_boundary;
    bool m_started = false;
    qmoMPHeaders *m_headers = nullptr;
};

class VYR_EXPORT IMPStream : public qmoIStream {
public:
    IMPStream() = default;
    ~IMPStream() override;

    /* Reads the source's buffer part by part; the stream first delivers
    ** the preamble. True. */
    bool Open(qmoIStream &source, const char *boundary);
    /* After the current part was read to its end: true when another part
    ** follows (its headers come next), false at the close delimiter or the
    ** end of input. */
    bool NextPart();
    /* What is read from here on is base64 decoded. */
    void UseBase64();

    bool DoClose() override { return true; }

private:
    qmoIMPStreamBuf m_parts;
    qmoBase64StreamBuf m_base64;
};

/* Reads header lines up to the empty line (or a line without ':', or the
** end of input) into the list; true when the list holds a header then. */
VYR_EXPORT bool ReadPartHeaders(qmoIStream &in, qmoMPHeaders &headers);
