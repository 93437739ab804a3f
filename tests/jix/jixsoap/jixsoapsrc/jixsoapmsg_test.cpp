/*
 * Pins the wording and formatting of the messages the SOAP layer reports, and how its exceptions
 * carry them. A table of expected rows is compared with the library's catalogue and then drives a
 * second test, which formats each id and compares the result with a small local formatter. The
 * other tests take the paths around the catalogue: missing, null and surplus arguments, an unknown
 * id, a message service given by the caller, and exceptions with and without a position. Where the
 * service pointer is null, the catalogue's own texts are expected. Exceptions thrown as pointers
 * are deleted by the test that catches them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"

namespace {

/* The catalogue as written down for the layer's users. */
struct Row {
    // The key a caller asks for. An id the catalogue lacks comes back as its own message text, as
    // DegradedCases shows.
    const char *id;
    // The conversions in these patterns are plain "%s", so numbers such as a line or a column
    // appear in the message as text.
    const char *text;
    // Has to equal the number of "%s" in the text: it is compared with the catalogue's argCount
    // and also decides how many arguments the formatting test passes. The largest value in the
    // table is 4, which fits the five slots of fmt.
    int args;
};
// The order counts, because rows are compared by index: a new message goes at the same position
// here as in the catalogue, and the literal 120 in the first test changes with it. Texts are
// compared byte for byte, so spacing and a final full stop matter too.
const Row kExpected[] = {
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
    /* The reader's own two: a Body without a top element, nesting beyond the limit. */
    {"JIXXML_EMPTY_SOAP_BODY", "SOAP Body without a top element", 0},
    {"JIXXML_NESTING_TOO_DEEP", "XML elements nested deeper than %s levels", 1},
};

// Adds nothing to SoapCore; it gives these tests a suite name of their own while each still runs
// between the base fixture's SetUp and TearDown.
class XmlMessages : public soaptest::SoapCore {};

/* Fills each "%s" of a text with the given arguments, empty past the end. */
std::string fill(const char *text, const std::vector<std::string> &args)
{
    std::string out;
    // Counts the conversions met, not the arguments used, so it keeps rising past the end of args.
    // With the single argument "a", the pattern "%s, %s" becomes "a, ".
    size_t next = 0;
    for (const char *p = text; *p; p++) {
        // Looking at p[1] stays inside the string: once p[0] is a percent sign, the next character
        // is at worst the closing NUL. A percent sign not followed by "s" is copied like any other
        // character.
        if (p[0] == '%' && p[1] == 's') {
            out += next < args.size() ? args[next] : "";
            next++;
            // Steps over the "s", and the loop's own increment then moves on to the next
            // character. Without this the "s" would be copied after the argument.
            p++;
        } else
            out += *p;
    }
    return out;
}

// Spreads a list of arguments over the five separate string parameters of jixXMLFormatMessage, so
// that a test can work with lists of different lengths.
xstring fmt(jixMessageService *s, const char *id, const std::vector<std::string> &a)
{
    // Slots that are not filled stay null strings. The formatter drops everything from the first
    // null on, so handing over all five slots has the same effect as passing just a.size()
    // arguments.
    xstring x[5];
    // A sixth argument would be left out without notice. The table's rows need four at most, so no
    // row is cut short here.
    for (size_t i = 0; i < a.size() && i < 5; i++)
        x[i] = a[i].c_str();
    return jixXMLFormatMessage(s, id, x[0], x[1], x[2], x[3], x[4]);
}

TEST_F(XmlMessages, CatalogueMatchesTheTableRowForRow)
{
    int32_t n = 0;
    // The call returns the first row and stores the number of rows in n, so the array can be
    // walked without an end marker.
    const jixXMLMessageRow *rows = jixXMLMessageCatalogue(&n);
    // An assertion that ends the test, since the loop below indexes both tables with n and would
    // run past the end of kExpected if the catalogue were longer.
    ASSERT_EQ(n, (int32_t)(sizeof(kExpected) / sizeof(kExpected[0])));
    // Catches a row that was added to or removed from both tables alike, which the comparison
    // above would accept.
    ASSERT_EQ(n, 120);
    for (int32_t i = 0; i < n; i++) {
        // The checks below are shared by all rows, so the id is attached to a failure to tell
        // which row caused it.
        SCOPED_TRACE(kExpected[i].id);
        EXPECT_STREQ(rows[i].id, kExpected[i].id);
        EXPECT_STREQ(rows[i].text, kExpected[i].text);
        EXPECT_EQ(rows[i].argCount, kExpected[i].args);
    }
}

TEST_F(XmlMessages, EachIdFormatsWithAllAndWithFewerArguments)
{
    for (const Row &r : kExpected) {
        SCOPED_TRACE(r.id);
        // Each argument is different, "arg1", "arg2" and so on, so swapped or repeated arguments
        // would show. JIXXML_HTTP_ERROR_WITH_TEXT, for instance, has to give "SOAP HTTP Error:
        // arg1, arg2".
        std::vector<std::string> all;
        for (int i = 0; i < r.args; i++)
            all.push_back("arg" + std::to_string(i + 1));
        // The expected text comes from the local fill and not from the library, so the two
        // formatters check each other. A row without arguments has to return its pattern
        // unchanged.
        EXPECT_EQ(std::string((const char *)fmt(nullptr, r.id, all)), r.args ? fill(r.text, all) : r.text);
        // Rows with a single argument are left out on purpose: dropping it would leave no argument
        // at all, and then the "%s" stays in the text instead of becoming empty. DegradedCases
        // covers that.
        if (r.args > 1) {
            // Only the first argument is kept. The later conversions become empty, so the
            // two-argument HTTP row gives "SOAP HTTP Error: arg1, ".
            std::vector<std::string> fewer(all.begin(), all.begin() + 1);
            EXPECT_EQ(std::string((const char *)fmt(nullptr, r.id, fewer)), fill(r.text, fewer));
        }
    }
}

TEST_F(XmlMessages, DegradedCases)
{
    /* No argument leaves the conversion in place. */
    EXPECT_EQ(jixXMLFormatMessage(nullptr, "JIXXML_MISSING_S11N_DESCR"), "Missing s11n descriptor for JIX type %s");
    // An unknown id is not an error. The id itself becomes the message and the argument is not
    // used.
    EXPECT_EQ(jixXMLFormatMessage(nullptr, "JIXXML_NO_SUCH_ID", "a"), "JIXXML_NO_SUCH_ID");
    /* Arguments after the first null are dropped. */
    EXPECT_EQ(jixXMLFormatMessage(nullptr, "JIXXML_ELEMENT_EXPECTED_2", "a", xstring(), "c"),
              "One of the SOAP Elements \"a\" or \"\" is expected");
    /* Six arguments reach the service only from a caller's own list. */
    xrchandle<xstringsequence> six(new xstringsequence());
    // Six is one more than the five slots fmt fills, so this list is built by hand and given
    // straight to the default service below.
    for (int i = 0; i < 6; i++)
        six->append(xstring("x"));
    xstring r;
    // The id exists and needs only one argument, yet the surplus list makes the service answer
    // with the bare id rather than with a partly filled text.
    jixXMLDefaultMessageService::instance()->format(r, "JIXXML_SOAP_ERROR", six.get());
    EXPECT_EQ(r, "JIXXML_SOAP_ERROR");
}

// Answers one id with an empty string and any other with a fixed word, ignoring the arguments. The
// result therefore shows whether the service or the catalogue produced the text.
class EmptyService : public jixMessageService {
public:
    void format(xstring &result, const char *id, xstringsequence *) override
    {
        result = std::string(id) == "JIXXML_SOAP_ERROR" ? xstring("") : xstring("mine");
    }
};

TEST_F(XmlMessages, CallerServiceFallsBackToTheCatalogueOnEmpty)
{
    EmptyService s;
    // The service's empty answer counts as having no text for the id, so the catalogue's pattern
    // is filled with the same argument.
    EXPECT_EQ(jixXMLFormatMessage(&s, "JIXXML_SOAP_ERROR", "boom"), "SOAP Error: boom.");
    // A non-empty answer is taken as it is, although the catalogue knows this id as well.
    EXPECT_EQ(jixXMLFormatMessage(&s, "JIXXML_EMPTY_DOCUMENT"), "mine");
}

// Reports one fixed position. The line and the column differ, so a test notices if the two are
// swapped on the way into the exception.
class FixedLocator : public XERCES_CPP_NAMESPACE_QUALIFIER Locator {
public:
    // Neither the public nor the system id appears in the messages checked here, so null is enough
    // for both.
    const XMLCh *getPublicId() const override { return nullptr; }
    const XMLCh *getSystemId() const override { return nullptr; }
    XMLFileLoc getLineNumber() const override { return 12; }
    XMLFileLoc getColumnNumber() const override { return 345; }
};

TEST_F(XmlMessages, ParseMessagesAndRaisers)
{
    // A column of -1 is printed as given and not left out. The full stop after "bad" belongs to
    // the pattern, not to the message passed in.
    EXPECT_EQ(jixXMLFormatParseMessage(nullptr, "bad", 7, -1, "JIXXML_SOAP_PARSE_ERROR"),
              "SOAP Error (line 7, column -1): bad.");
    try {
        // The "%s" is filled when the exception is raised, so getText already returns the finished
        // text. The next formatter then wraps that text in the pattern of another id.
        jixXMLRaise(nullptr, "JIXXML_MISSING_S11N_DESCR", "T");
    } catch (jixXMLException *e) {
        EXPECT_EQ(e->getText(), "Missing s11n descriptor for JIX type T");
        EXPECT_EQ(jixXMLFormatExceptionMessage(nullptr, *e, "JIXXML_SOAP_ERROR"),
                  "SOAP Error: Missing s11n descriptor for JIX type T.");
        // The exception was thrown as a pointer to a heap object, so the handler that catches it
        // has to delete it.
        delete e;
    }
    FixedLocator at;
    try {
        jixXMLRaiseAt(&at, nullptr, "JIXXML_EMPTY_DOCUMENT");
    } catch (jixXMLParseException *e) {
        EXPECT_EQ(e->getLine(), 12);
        EXPECT_EQ(e->getColumn(), 345);
        EXPECT_EQ(jixXMLFormatParseExceptionMessage(nullptr, *e, "JIXXML_SOAP_CLIENT_PARSE_ERROR"),
                  "SOAP Client Error (line 12, column 345): Empty XML document.");
        delete e;
    }
    try {
        // With a null locator there is no position to ask for, and the error still arrives as a
        // jixXMLException with the usual text.
        jixXMLRaiseAt(nullptr, nullptr, "JIXXML_EMPTY_DOCUMENT");
    } catch (jixXMLException *e) {
        EXPECT_EQ(e->getText(), "Empty XML document");
        delete e;
    }
}

TEST_F(XmlMessages, SaxParseExceptionCarriesItsPosition)
{
    // Xerces has to be initialised before one of its exceptions is built, because the exception
    // allocates its strings through the library's memory manager.
    XERCES_CPP_NAMESPACE_QUALIFIER XMLPlatformUtils::Initialize();
    {
        // The inner block destroys the exception before Terminate runs: its destructor returns
        // memory through the Xerces memory manager, which is gone afterwards. The last two
        // arguments are the line and the column.
        XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException e(u"broken", u"", u"", 3, 9);
        EXPECT_EQ(jixXMLFormatSAXParseMessage(nullptr, e, "JIXXML_SOAP_PARSE_ERROR"),
                  "SOAP Error (line 3, column 9): broken.");
    }
    XERCES_CPP_NAMESPACE_QUALIFIER XMLPlatformUtils::Terminate();
}

} // namespace
