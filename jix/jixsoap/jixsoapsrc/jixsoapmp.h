/*
** Attachments and multipart messages. An attachment (an object whose
** descriptor is a data handler's) travels as a body part of a
** multipart/related message whose first part, the root part, is the SOAP
** document; the document refers to it by "cid:" and its content id.
**
** The writer frames the root part, then one part per attachment in the
** order the walk met them. The reader opens a message at its root part and
** checks that it is "text/xml"; part headers from outside are read with
** bounded lines and a bounded count.
**
** Content ids and boundaries come from the system's entropy, not from a
** time-seeded generator, so a part's bytes cannot forge a delimiter line
** by guessing the boundary.
*/
#pragma once

#include <functional>

#include "basictk/baselib/srcnet/qmomime.h"
#include "basictk/baselib/srcnet/qmompstream.h"
#include "jix/jixstd/services/xrtti.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class qmoIStream;
class qmoOStream;
class jixMessageService;
class jixXMLSerializationHelper;

/* The interface an attachment offers once cast to its library type. */
typedef jixdatahandler jixS11nDataHandler;

/* What a caller of a multipart write or read passes: the boundary and the
** root part's content id (without angle brackets); either may be null. */
struct VYR_EXPORT jixXMLMultipartDescr {
    xstring boundary;
    xstring startId;
};

enum {
    JIX_MP_HEADER_LINE_MAX = 8192, /* bytes of one part header line */
    JIX_MP_HEADERS_MAX = 64,       /* header lines of one part */
};

/* 40 characters of "A-Za-z0-9.-_=". */
VYR_EXPORT xstring makeBoundary();
/* Appends Content-Type "text/xml" (charset "UTF-8"), Content-Transfer-
** Encoding "binary" and Content-Id; the id is the descriptor's start id, or
** a fresh one when that is null, and is given back through rootId. */
VYR_EXPORT void rootPartHeaders(xstring &rootId, qmoMPHeaders &headers, const jixXMLMultipartDescr &descr);
/* Appends "Content-Id: <id>". */
VYR_EXPORT void addContentIdHeader(qmoMPHeaders &headers, const xstring &id);
/* The root part's Content-Type value (parameters aside) is exactly "text/xml". */
VYR_EXPORT bool checkRootPart(const qmoMPHeaders &headers);
/* A multipart/related value gives its boundary and start id (brackets
** stripped); anything else false. */
VYR_EXPORT bool parseMultipartContentType(const xstring &text, jixXMLMultipartDescr &out);
/* The Content-Id value without its angle brackets; null when it has none. */
VYR_EXPORT xstring partContentId(const qmoMPHeaders &headers);
enum { JIX_MP_HEADERS_NONE = 0, JIX_MP_HEADERS_READ = 1, JIX_MP_HEADERS_TOO_LARGE = 2 };
/* Header lines up to the empty line: NONE when there is none, or the input
** ends or holds a line that is not a header before it; TOO_LARGE when a
** line or the count exceeds its bound. */
VYR_EXPORT int jixXMLReadPartHeaders(qmoIStream &in, qmoMPHeaders &headers);
/* Reads and drops what is left of mp's current part, moves to the next
** part and reads its headers: false when no part follows or it has none.
** Headers beyond the bounds raise. */
VYR_EXPORT bool jixXMLNextPart(IMPStream &mp, qmoMPHeaders &headers);
/* Opens mp over in and positions it at the root part's body, raising
** JIXXML_EMPTY_MP_BOUNDARY, JIXXML_FAILED_START_READ_MP,
** JIXXML_MISSING_ROOT_PART or JIXXML_INVALID_ROOT_PART_CONTENT_TYPE, and
** a message of its own for headers beyond the bounds. */
VYR_EXPORT void startMultipartRead(IMPStream &mp, qmoIStream &in, const jixXMLMultipartDescr &descr,
                                   jixMessageService *service);

/* The multipart form of a write: the root part holds what writeDocument
** writes into the stream it is given, then the helper's attachments follow.
** Every failure raises its JIXXML_ message. */
VYR_EXPORT void jixXMLWriteMultipart(qmoOStream &out, const jixXMLMultipartDescr &descr,
                                     jixXMLSerializationHelper &helper, jixMessageService *service,
                                     const std::function<void(qmoOStream &)> &writeDocument);
