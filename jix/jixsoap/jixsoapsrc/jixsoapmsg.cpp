/*
 * Turns message ids with up to five string arguments into text and throws that text. Every
 * formatting helper and both raisers end in jixXMLFormatMessage, which asks the caller's service
 * first and falls back to the default service, a singleton whose dictionary is filled from the
 * static catalogue. The helpers differ in how they derive the arguments: from a SAX exception,
 * from this layer's own exceptions, or from a line and column. The singleton is created on first
 * use under a mutex, so jix_soap_msg_load must run before the first message is formatted.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"

namespace {

// The texts are printf formats, and format() passes string pointers for them, so a row may use
// "%s" and no other conversion, at most five times; a literal percent sign in a row with arguments
// would have to be doubled. Arguments are filled by position, so rewording a row must keep their
// order. The rows with "(line %s, column %s): %s" fit the order that jixXMLFormatParseMessage
// passes. The last column should match the number of conversions in the text, but format() goes by
// the arguments it is given and does not consult it.
const jixXMLMessageRow kCatalogue[] = {
    {"JIXXML_SOAP_ERROR", "SOAP Error: %s.", 1},
    {"JIXXML_SOAP_PARSE_ERROR", "SOAP Error (line %s, column %s): %s.", 3},
    {"JIXXML_SOAP_CLIENT_ERROR", "SOAP Client Error: %s.", 1},
    {"JIXXML_SOAP_CLIENT_PARSE_ERROR", "SOAP Client Error (line %s, column %s): %s.", 3},
    {"JIXXML_HTTP_ERROR", "SOAP HTTP Error: %s.", 1},
    {"JIXXML_HTTP_ERROR_WITH_TEXT", "SOAP HTTP Error: %s, %s", 2},
    {"JIXXML_UNKNOWN_EXCEPTION", "Unknown exception", 0},
    {"JIXXML_INVALID_HANDLER_STATE", "Internal error - invalid XML handler state", 0},
    {"JIXXML_UNDEFINED_NS_PREFIX", "Namespace prefix is not defined for URI \"%s\"", 1},
    {"JIXXML_ELEMENT_EXPECTED", "SOAP Element \"%s\" is expected", 1},
    {"JIXXML_ELEMENT_EXPECTED_2", "One of the SOAP Elements \"%s\" or \"%s\" is expected", 2},
    {"JIXXML_MULTIPLE_TOP_ELEMENTS", "More than one top element in XML document", 0},
    {"JIXXML_EMPTY_DOCUMENT", "Empty XML document", 0},
    {"JIXXML_EMPTY_SOAP_ENV", "Empty SOAP envelope", 0},
    {"JIXXML_INVALID_END_ELEMENT", "Invalid element at the end of XML document", 0},
    {"JIXXML_DATA_PAST_END_MARKER", "Data past end marker in jixXMLBinInputStream", 0},
    {"JIXXML_NON_ASCII_NS_PREFIX", "Invalid (more than 7-bit) unicode character encountered in namespace prefix", 0},
    {"JIXXML_NON_ASCII_NS_URI",
     "Invalid (more than 7-bit) unicode character encountered in namespace URI with alias \"%s\"", 1},
    {"JIXXML_NON_ASCII_ELEM_NAME", "Invalid (more than 7-bit) unicode character encountered in XML element name", 0},
    {"JIXXML_TEXT_IN_NULL_ELEMENT", "Null XML element cannot have text content", 0},
    {"JIXXML_CHILD_IN_NULL_ELEMENT", "Null XML element cannot have subelements", 0},
    {"JIXXML_EMPTY_SIMPLE_VALUE", "Empty simple (text) content of XML element", 0},
    {"JIXXML_INVALID_BOOL_VALUE", "Invalid XML value of boolean type", 0},
    {"JIXXML_INVALID_INT_VALUE", "Invalid XML value of integer type", 0},
    {"JIXXML_INVALID_REAL_VALUE", "Invalid XML value of real type", 0},
    {"JIXXML_SIMPLE_CONTENT_EXPECTED", "Simple XML element content is expected", 0},
    {"JIXXML_TEXT_IN_COMPLEX_ELEMENT", "Complex object cannot have text content", 0},
    {"JIXXML_NON_ASCII_INTF_ATTR_NAME",
     "Invalid (more than 7-bit) unicode character encountered in XML element name corresponding to an attribute of JIX "
     "interface type %s",
     1},
    {"JIXXML_MISSING_INTF_ATTR_DESCR",
     "Missing s11n descriptor for attribute with XML name \"%s\" of JIX interface type %s", 2},
    {"JIXXML_ARRAY_TOO_LONG",
     "Number of elements in SOAP array corresponding to JIX array type %s exceeds array size specified in XML "
     "attribute \"arrayType\"",
     1},
    {"JIXXML_SEQ_TOO_LONG",
     "Number of elements in SOAP array corresponding to JIX sequence type %s exceeds array size specified in XML "
     "attribute \"arrayType\"",
     1},
    {"JIXXML_WRONG_DICT_KEY_TYPE", "Invalid dictionary key value - string is expected", 0},
    {"JIXXML_INVALID_DICT_ENTRY_SUBELEMENT",
     "Invalid subelement name in the entry of SOAP array corresponding to JIX dictionary type %s", 1},
    {"JIXXML_DICT_TOO_LONG",
     "Number of elements in SOAP array corresponding to JIX dictionary type %s exceeds array size specified in XML "
     "attribute \"arrayType\"",
     1},
    {"JIXXML_MISSING_DICT_ENTRY_KEY", "Missing dictionary entry key in JIX dictionary object of type %s", 1},
    {"JIXXML_MISSING_DICT_ENTRY_VALUE",
     "Missing dictionary entry non-optional value in JIX dictionary object of type %s", 1},
    {"JIXXML_NON_ASCII_UNION_ATTR_NAME",
     "Invalid (more than 7-bit) unicode character encountered in XML element name corresponding to an attribute of JIX "
     "union type %s",
     1},
    {"JIXXML_UNSUPPORTED_DISCR_TYPE",
     "Unsupported discriminator type %s for JIX union %s - only integer union discriminators are supported", 2},
    {"JIXXML_MISSING_UNION_ATTR_DESCR",
     "Missing s11n descriptor for attribute with %s name \"%s\" of JIX union type %s", 3},
    {"JIXXML_UNION_VALUE_MISMATCH",
     "XML element name \"%s\" does not match attribute \"%s\" of JIX union type %s corresponding to the current value "
     "of the discriminator",
     3},
    {"JIXXML_INVALID_UNION_DISCR", "Union discriminator must be a non-optional integer value", 0},
    {"JIXXML_NON_ASCII_PROXY_VALUE",
     "Invalid (more than 7-bit) unicode character encountered in the \"proxy\" attribute value of XML element "
     "corresponding to JIX type %s",
     1},
    {"JIXXML_FAILED_CREATE_PROXY", "Failed to create client-side SOAP proxy for JIX type %s - unknown server URL", 1},
    {"JIXXML_FAILED_MAP_PROXY_ID",
     "Failed to find proxy ID %s for a server proxy object of JIX type %s in the server proxy map", 2},
    {"JIXXML_TEXT_IN_PROXY_ELEMENT", "XML element representing SOAP proxy cannot have text content", 0},
    {"JIXXML_CHILD_IN_PROXY_ELEMENT", "XML element representing SOAP proxy cannot have subelements", 0},
    {"JIXXML_NON_ASCII_PARAM_NAME",
     "Invalid (more than 7-bit) unicode character encountered in parameter of SOAP call \"%s\"", 1},
    {"JIXXML_MISSING_PARAM_TYPE",
     "XML type attribute is not specified for XML element corresponding to parameter \"%s\" of SOAP call \"%s\"", 2},
    {"JIXXML_MISSING_RETURN_TYPE", "XML type attribute is not specified for XML element \"return\" in SOAP response",
     0},
    {"JIXXML_MULTIPLE_RETURN_VALUE", "Only one object can be returned in SOAP response", 0},
    {"JIXXML_MULTIPLE_FAULT_DETAIL", "Only one object can be returned in \"detail\" element of SOAP fault response", 0},
    {"JIXXML_NON_ASCII_FAULT_SUBELEM_NAME",
     "Invalid (more than 7-bit) unicode character encountered in subelement name of SOAP fault response", 0},
    {"JIXXML_INVALID_FAULT_SUBELEMENT", "Invalid subelement name in fault SOAP response", 0},
    {"JIXXML_INVALID_FAULTCODE_VALUE",
     "Invalid value of element \"faultcode\" in fault SOAP response - string value expected", 0},
    {"JIXXML_INVALID_FAULTSTRING_VALUE",
     "Invalid value of element \"faultstring\" in fault SOAP response - string value expected", 0},
    {"JIXXML_NON_ASCII_CALL_NAME", "Invalid (more than 7-bit) unicode character encountered in SOAP call name", 0},
    {"JIXXML_NON_ASCII_RESPONSE_NAME", "Invalid (more than 7-bit) unicode character encountered in SOAP response name",
     0},
    {"JIXXML_UNEXPECTED_TEXT", "Unexpected text content is encountered in XML document", 0},
    {"JIXXML_INVALID_NULL_ATTR_VALUE", "Invalid XML null attribute value", 0},
    {"JIXXML_UNKNOWN_XML_ATTR", "Unknown XML attribute in SOAP element", 0},
    {"JIXXML_NON_JIX_XML_TYPE", "Failed to determine JIX type for XML type %s", 1},
    {"JIXXML_NON_JIX_XML_ELEM_TYPE", "Failed to determine JIX type for XML type %s of XML element \"%s\"", 2},
    {"JIXXML_NON_OPT_NULL_VALUE", "Null XML element encountered corresponding to nonoptional JIX value", 0},
    {"JIXXML_NON_OPT_ELEM_NULL_VALUE", "Null XML element \"%s\" encountered corresponding to nonoptional JIX value", 1},
    {"JIXXML_TYPE_MISMATCH", "Type %s defined in XML type attribute does not match declared JIX type %s", 2},
    {"JIXXML_ELEM_TYPE_MISMATCH",
     "Type %s defined in XML type attribute of XML element \"%s\" does not match declared JIX type %s", 3},
    {"JIXXML_MISSING_ARRAY_TYPE", "XML attribute \"arrayType\" is missing for SOAP array", 0},
    {"JIXXML_NON_ASCII_ARRAY_TYPE",
     "Invalid (more than 7-bit) unicode character encountered in value of XML attribute \"arrayType\" for SOAP array",
     0},
    {"JIXXML_WRONG_ARRAY_TYPE",
     "Invalid value format of XML attribute \"arrayType\" for SOAP array - possible mismatch of SOAP array dimension "
     "count with that of the JIX data collection",
     0},
    {"JIXXML_NON_JIX_ARRAY_ELEM_XML_TYPE", "Failed to determine JIX type for SOAP array element XML type %s", 1},
    {"JIXXML_SOAP_ARRAY_ELEM_TYPE_MISMATCH",
     "JIX type %s corresponding to SOAP array element type %s specified in XML attribute \"arrayType\" does not match "
     "JIX data collection element type %s",
     3},
    {"JIXXML_ARRAY_DIMENSION_MISMATCH",
     "Value \"%s\" of dimension \"%s\" of SOAP array specified in XML attribute \"arrayType\" does not match value of "
     "that dimension (combined element count) \"%s\" of JIX array type %s",
     4},
    {"JIXXML_NO_DEFAULT_DATA_COL", "Failed to determine default JIX data collection for JIX type with XML name %s", 1},
    {"JIXXML_INVALID_PROXY_DESCR", "Invalid s11n descriptor for proxy of JIX type %s", 1},
    {"JIXXML_MULTIPLE_OBJECTS", "Serialization of several objects in the same SOAP envelope is not supported", 0},
    {"JIXXML_NO_LOCAL_RTTI", "Missing locally linked RTTI for JIX type %s", 1},
    {"JIXXML_MISSING_S11N_DESCR", "Missing s11n descriptor for JIX type %s", 1},
    {"JIXXML_UNKNOWN_XML_ELEM_TYPE", "XML element accessor is of unknown type: XML type attribute must be specified",
     0},
    {"JIXXML_INVALID_STRUCT_DESCR", "Invalid s11n descriptor for JIX struct type %s", 1},
    {"JIXXML_INVALID_ARRAY_DESCR", "Invalid s11n descriptor for JIX array type %s", 1},
    {"JIXXML_INVALID_SEQ_DESCR", "Invalid s11n descriptor for JIX sequence type %s", 1},
    {"JIXXML_INVALID_DICT_DESCR", "Invalid s11n descriptor for JIX dictionary type %s", 1},
    {"JIXXML_INVALID_UNION_DESCR", "Invalid s11n descriptor for JIX union type %s", 1},
    {"JIXXML_NO_TYPE_S11N_NAME", "Failed to determine s11n type name for JIX type %s", 1},
    {"JIXXML_NULL_ARRAY_ELEMENT", "Null element encountered in array of JIX type %s", 1},
    {"JIXXML_TOO_MANY_DIMENSIONS", "Arrays of more than %s dimentions are not supported", 1},
    {"JIXXML_NULL_SEQ_ELEMENT", "Null element encountered in sequence of JIX type %s", 1},
    {"JIXXML_INVALID_DISCR_VALUE", "Invalid discriminator value in union of JIX type %s", 1},
    {"JIXXML_BAD_PROXY_OBJECT", "Attempt to serialize non-proxy object of JIX type %s as a proxy", 1},
    {"JIXXML_UNREGISTERED_SERVER_PROXY", "Proxy object of JIX Type %s is missing in the server proxy map", 1},
    {"JIXXML_INVALID_RESPONSE_KIND", "Invalid SOAP response kind", 0},
    {"JIXXML_INVALID_RESPONSE_NAME", "Invalid SOAP response name", 0},
    {"JIXXML_FAILED_FINISH_CALL", "Failed to finish writing SOAP call request", 0},
    {"JIXXML_FAILED_GET_REQUEST", "Failed to open SOAP RPC call request stream", 0},
    {"JIXXML_FAILED_GET_RESPONSE", "Failed to open SOAP RPC call response stream", 0},
    {"JIXXML_UNKNOWN_CONTENT_TYPE", "Unknown content type for XML element \"%s\"", 1},
    {"JIXXML_EMPTY_MP_BOUNDARY", "Empty SOAP multi-part stream boundary", 0},
    {"JIXXML_FAILED_START_WRITE_MP", "Failed to start writing SOAP multi-part stream", 0},
    {"JIXXML_FAILED_FINISH_WRITE_MP", "Failed to finish writing SOAP multi-part stream", 0},
    {"JIXXML_FAILED_START_READ_MP", "Failed to start reading SOAP multi-part stream", 0},
    {"JIXXML_FAILED_BEGIN_MP_ENTRY", "Failed to begin writing SOAP multi-part entry \"%s\"", 1},
    {"JIXXML_FAILED_END_MP_ENTRY", "Failed to end writing SOAP multi-part entry \"%s\"", 1},
    {"JIXXML_FAILED_WRITE_ATTACHMENT", "Failed to write SOAP attachment with content ID \"%s\"", 1},
    {"JIXXML_FAILED_READ_ATTACHMENT", "Failed to read SOAP attachment with content ID \"%s\"", 1},
    {"JIXXML_MISSING_ROOT_PART", "Missing SOAP root part", 0},
    {"JIXXML_MISSING_PART_ID", "Missing SOAP attachment part content ID", 0},
    {"JIXXML_UNREFERENCED_ATTACHMENT", "SOAP attachment with content ID \"%s\" is not referenced", 1},
    {"JIXXML_TYPE_ATTR_IN_HREF", "XML href element contains type attribute", 0},
    {"JIXXML_HREF_NOT_ALLOWED", "Attribute \"href\" is not allowed in XML element \"%s\"", 1},
    {"JIXXML_INVALID_ATTACHMENT_ACCESSOR",
     "XML element referencing SOAP attachment with content ID \"%s\" does no correspond to JIX data handler type", 1},
    {"JIXXML_INVALID_ROOT_PART_CONTENT_TYPE", "Invalid SOAP root part content type: text/xml is expected", 0},
    {"JIXXML_NON_ASCII_HREF",
     "Invalid (more than 7-bit) unicode character encountered in value of XML attribute \"href\"", 0},
    {"JIXXML_NON_ASCII_HREF_ELEM_NAME",
     "Invalid (more than 7-bit) unicode character encountered in XML element name with href \"%s\"", 1},
    {"JIXXML_INVALID_JIX_INTF_NAME", "Invalid JIX interface name: %s", 1},
    {"JIXXML_FAILED_CREATE_CALL", "Failed to generate RPC call for method \"%s\" of JIX interface %s", 2},
    {"JIXXML_VALUE_IN_VOID_METHOD_RESPONSE", "SOAP call to void method returned a value", 0},
    {"JIXXML_MISSING_RETURN_VALUE", "SOAP call is expected to return a value of JIX type %s", 1},
    {"JIXXML_TYPE_UNKNOWN_TO_SERVER", "JIX type %s cannot be mapped to a server type - object cannot be serialized", 1},
    {"JIXXML_EMPTY_SOAP_BODY", "SOAP Body without a top element", 0},
    {"JIXXML_NESTING_TOO_DEEP", "XML elements nested deeper than %s levels", 1},
};

// Tied to the a1 to a5 parameters of jixXMLFormatMessage and to the five slots spelled out in the
// Printf call of format(). Raising this number alone would let a sixth argument in without
// printing it.
constexpr int32_t kMaxArgs = 5;

// Guards the creation of g_service. It is made by jix_soap_msg_load and released by
// jix_soap_msg_exit, not by a static constructor.
thrMutex *g_serviceMutex = nullptr;
// Null until the first instance() call, then the same object for later callers.
jixXMLDefaultMessageService *g_service = nullptr;

// Numbers become strings here because the catalogue's texts take "%s" alone.
xstring decimal(int32_t n)
{
    // The longest value, -2147483648, needs 11 characters and a terminator, so 16 bytes are
    // enough.
    char buffer[16];
    qmo_sprintf(buffer, "%d", (int)n);
    return xstring(buffer);
}

// Gives Printf a real pointer for a null string. The pointer belongs to s, so s has to live until
// the formatting call is done.
const char *textOr(const xstring &s) { return s.IsNull() ? "" : (const char *)s; }

} // namespace

// The destructors are defined here, not in the header, which under the common C++ ABIs also places
// each class's virtual table in this library.
jixMessageService::~jixMessageService() {}
jixXMLException::~jixXMLException() {}
// This class does not derive from jixXMLException, so a handler for jixXMLException pointers does
// not catch it; code that wants both needs two handlers.
jixXMLParseException::~jixXMLParseException() {}

// Returns the static table itself, not a copy, so there is nothing to free. A null count is
// accepted, but the table has no end marker, so a caller that walks it needs the count.
const jixXMLMessageRow *jixXMLMessageCatalogue(int32_t *count)
{
    if (count)
        *count = (int32_t)(sizeof(kCatalogue) / sizeof(kCatalogue[0]));
    return kCatalogue;
}

// Private, so instance() is the way to get an object. The dictionary is filled here and afterwards
// only looked up, which is why format() takes no lock.
jixXMLDefaultMessageService::jixXMLDefaultMessageService() : m_texts(new xstringdictionary())
{
    // The id is the key, so ids must be distinct in the catalogue for each text to be reachable.
    for (const jixXMLMessageRow &row : kCatalogue)
        m_texts->set(row.id, xstring(row.text));
}

jixXMLDefaultMessageService *jixXMLDefaultMessageService::instance()
{
    // Taken on each call, not just the first, so that two threads arriving together cannot both
    // see a null g_service and build two objects.
    thrMutexGuard hold(g_serviceMutex);
    if (!g_service)
        g_service = new jixXMLDefaultMessageService();
    return g_service;
}

void jixXMLDefaultMessageService::format(xstring &result, const char *id, xstringsequence *args)
{
    xstring text;
    // A null sequence counts as no arguments.
    int32_t n = args ? args->length() : 0;
    // The lookup fills text as a side effect of the test. When any of the three conditions holds,
    // the id stands in for the message, so the reader still learns which error occurred; a null id
    // gives a null result.
    if (!id || !m_texts->lookup(id, &text) || n > kMaxArgs) {
        result = id ? xstring(id) : xstring();
        return;
    }
    // The text skips Printf here, so a row that expects arguments comes out with its "%s" still
    // visible.
    if (n == 0) {
        result = text;
        return;
    }
    /* Every conversion in the catalogue is "%s": passing all five slots,
    ** the missing ones empty, keeps a text with more conversions than
    ** arguments from reading past what was given. */
    xstring a[kMaxArgs];
    // Slots from n upwards stay null and are printed as empty. JIXXML_ELEMENT_EXPECTED_2 with the
    // single argument "Body" gives: One of the SOAP Elements "Body" or "" is expected.
    for (int32_t i = 0; i < n; i++)
        a[i] = args->get(i);
    result = xstring::Printf(text, textOr(a[0]), textOr(a[1]), textOr(a[2]), textOr(a[3]), textOr(a[4]));
}

// The common path of all helpers and raisers: collects the arguments, tries the given service,
// then the catalogue. The returned string is not null, whatever the services produce.
xstring jixXMLFormatMessage(jixMessageService *service, const char *id, const xstring &a1, const xstring &a2,
                            const xstring &a3, const xstring &a4, const xstring &a5)
{
    xrchandle<xstringsequence> args(new xstringsequence());
    // Walks the parameters in order by address, which avoids copying the strings just to test
    // them.
    for (const xstring *a : {&a1, &a2, &a3, &a4, &a5}) {
        // A null argument hides those after it: "x", null, "y" passes just "x". A caller with an
        // empty value in the middle or at the end must pass "" to keep its place and the count.
        if (a->IsNull())
            break;
        args->append(*a);
    }
    // Fetched even when the caller brings a service of its own, so the mutex is needed for every
    // message, not just for catalogue ones.
    jixMessageService *fallback = jixXMLDefaultMessageService::instance();
    xstring result;
    (service ? service : fallback)->format(result, id, args.get());
    // The second try is skipped when the default service has already answered, as it would repeat
    // the same result. Both tries share one argument sequence, so a service that altered it would
    // change what the catalogue prints.
    if ((result.IsNull() || result.GetLength() == 0) && service && service != fallback)
        fallback->format(result, id, args.get());
    // Reached, for example, with a null id, for which the default service gives a null string.
    if (result.IsNull())
        result = "";
    return result;
}

// The one-argument form; a null a1 means no arguments at all, so the text is then returned without
// substitution.
xstring jixXMLFormatMessage1(jixMessageService *service, const char *id, const xstring &a1)
{
    return jixXMLFormatMessage(service, id, a1);
}

xstring jixXMLFormatParseMessage(jixMessageService *service, const xstring &text, int32_t line, int32_t column,
                                 const char *id)
{
    // A null text would end the argument list after the column, leaving two arguments; the empty
    // string keeps the count at three.
    return jixXMLFormatMessage(service, id, decimal(line), decimal(column), text.IsNull() ? xstring("") : text);
}

// Passes the parser's message as the single argument, so id should name a row with one conversion,
// such as JIXXML_SOAP_ERROR.
xstring jixXMLFormatSAXMessage(jixMessageService *service, const XERCES_CPP_NAMESPACE_QUALIFIER SAXException &e,
                               const char *id)
{
    // The parser's text is UTF-16. A null one is replaced by an empty text before the string is
    // built.
    const char16_t *m = e.getMessage();
    return jixXMLFormatMessage(service, id, xstring(m ? m : u""));
}

// Like jixXMLFormatSAXMessage but with the position, so id should name a row that takes line,
// column and text.
xstring jixXMLFormatSAXParseMessage(jixMessageService *service,
                                    const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException &e, const char *id)
{
    const char16_t *m = e.getMessage();
    // Xerces reports positions in its own integer type; they are narrowed to the 32 bits used by
    // the rest of this layer.
    return jixXMLFormatParseMessage(service, xstring(m ? m : u""), (int32_t)e.getLineNumber(),
                                    (int32_t)e.getColumnNumber(), id);
}

xstring jixXMLFormatExceptionMessage(jixMessageService *service, const jixXMLException &e, const char *id)
{
    // With a null argument the message would count as having none and would show a bare "%s"; an
    // empty string makes the substitution happen.
    return jixXMLFormatMessage(service, id, e.getText().IsNull() ? xstring("") : e.getText());
}

// Adds the position kept in the exception to its text, which does not contain it. A null text
// needs no care here because jixXMLFormatParseMessage replaces it.
xstring jixXMLFormatParseExceptionMessage(jixMessageService *service, const jixXMLParseException &e, const char *id)
{
    return jixXMLFormatParseMessage(service, e.getText(), e.getLine(), e.getColumn(), id);
}

// Formats first and throws afterwards, so the exception carries finished text and neither the id
// nor the service. The object is thrown as a pointer: it is caught as jixXMLException * and
// deleted by the handler.
void jixXMLRaise(jixMessageService *service, const char *id, const xstring &a1, const xstring &a2, const xstring &a3,
                 const xstring &a4, const xstring &a5)
{
    throw new jixXMLException(jixXMLFormatMessage(service, id, a1, a2, a3, a4, a5));
}

// Throws a different type depending on the locator: jixXMLParseException * with one,
// jixXMLException * without. A caller that may pass null has to expect both.
void jixXMLRaiseAt(const XERCES_CPP_NAMESPACE_QUALIFIER Locator *locator, jixMessageService *service, const char *id,
                   const xstring &a1, const xstring &a2, const xstring &a3, const xstring &a4, const xstring &a5)
{
    // jixXMLRaise does not return, so the code below runs with a locator that is not null.
    if (!locator)
        jixXMLRaise(service, id, a1, a2, a3, a4, a5);
    xstring text = jixXMLFormatMessage(service, id, a1, a2, a3, a4, a5);
    // The numbers are copied out of the locator now, because it describes the parser's current
    // place and that moves on. They stay apart from the text until
    // jixXMLFormatParseExceptionMessage joins them.
    throw new jixXMLParseException(text, (int32_t)locator->getLineNumber(), (int32_t)locator->getColumnNumber());
}

// Has to come before any call that formats or raises a message, including those that pass their
// own service, since instance() locks this mutex each time.
void jix_soap_msg_load() { jix_soap_mutex_make(g_serviceMutex); }

// Belongs after the last message has been formatted, when no thread can still be inside
// instance().
void jix_soap_msg_exit() { jix_soap_mutex_free(g_serviceMutex); }
