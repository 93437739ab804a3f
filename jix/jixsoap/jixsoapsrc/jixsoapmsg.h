/*
** The XML layer's messages: an id ("JIXXML_...") and up to five string
** arguments, turned into text by a message service whose fallback is the
** catalogue of the default service; the raisers throw the text as a
** jixXMLException or, with a parser position, a jixXMLParseException, both
** by pointer (the catcher deletes them).
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class Locator;
class SAXException;
class SAXParseException;
XERCES_CPP_NAMESPACE_END

class VYR_EXPORT jixMessageService {
public:
    virtual ~jixMessageService();
    /* The text of id with the arguments in order; an empty result lets the
    ** caller fall back to the catalogue. */
    virtual void format(xstring &result, const char *id, xstringsequence *args) = 0;
};

class VYR_EXPORT jixXMLDefaultMessageService : public jixMessageService {
public:
    static jixXMLDefaultMessageService *instance();
    /* An unknown id, or more than five arguments, give the id itself; no
    ** arguments give the text unchanged. */
    void format(xstring &result, const char *id, xstringsequence *args) override;

private:
    jixXMLDefaultMessageService();
    xrchandle<xstringdictionary> m_texts;
};

/* One catalogue row: id, printf text, its count of "%s" conversions. */
struct jixXMLMessageRow {
    const char *id;
    const char *text;
    int32_t argCount;
};
VYR_EXPORT const jixXMLMessageRow *jixXMLMessageCatalogue(int32_t *count);

class VYR_EXPORT jixXMLException {
public:
    explicit jixXMLException(const xstring &text) : m_text(text) {}
    virtual ~jixXMLException();
    const xstring &getText() const { return m_text; }

private:
    xstring m_text;
};

class VYR_EXPORT jixXMLParseException {
public:
    jixXMLParseException(const xstring &text, int32_t line, int32_t column)
        : m_text(text), m_line(line), m_column(column)
    {
    }
    virtual ~jixXMLParseException();
    const xstring &getText() const { return m_text; }
    int32_t getLine() const { return m_line; }
    int32_t getColumn() const { return m_column; }

private:
    xstring m_text;
    int32_t m_line;
    int32_t m_column;
};

/* The arguments stop at the first null one; a null service is the default. */
VYR_EXPORT xstring jixXMLFormatMessage(jixMessageService *service, const char *id, const xstring &a1 = xstring(),
                                       const xstring &a2 = xstring(), const xstring &a3 = xstring(),
                                       const xstring &a4 = xstring(), const xstring &a5 = xstring());
VYR_EXPORT xstring jixXMLFormatMessage1(jixMessageService *service, const char *id, const xstring &a1);
/* id takes (line, column, text), the numbers in decimal. */
VYR_EXPORT xstring jixXMLFormatParseMessage(jixMessageService *service, const xstring &text, int32_t line,
                                            int32_t column, const char *id);
VYR_EXPORT xstring jixXMLFormatSAXMessage(jixMessageService *service,
                                          const XERCES_CPP_NAMESPACE_QUALIFIER SAXException &e, const char *id);
VYR_EXPORT xstring jixXMLFormatSAXParseMessage(jixMessageService *service,
                                               const XERCES_CPP_NAMESPACE_QUALIFIER SAXParseException &e,
                                               const char *id);
VYR_EXPORT xstring jixXMLFormatExceptionMessage(jixMessageService *service, const jixXMLException &e, const char *id);
VYR_EXPORT xstring jixXMLFormatParseExceptionMessage(jixMessageService *service, const jixXMLParseException &e,
                                                     const char *id);

[[noreturn]] VYR_EXPORT void jixXMLRaise(jixMessageService *service, const char *id, const xstring &a1 = xstring(),
                                         const xstring &a2 = xstring(), const xstring &a3 = xstring(),
                                         const xstring &a4 = xstring(), const xstring &a5 = xstring());
/* With a null locator the same as jixXMLRaise. */
[[noreturn]] VYR_EXPORT void jixXMLRaiseAt(const XERCES_CPP_NAMESPACE_QUALIFIER Locator *locator,
                                           jixMessageService *service, const char *id, const xstring &a1 = xstring(),
                                           const xstring &a2 = xstring(), const xstring &a3 = xstring(),
                                           const xstring &a4 = xstring(), const xstring &a5 = xstring());

/* Load and exit rows, after the thread library's: the catalogue's mutex. */
VYR_EXPORT void jix_soap_msg_load();
VYR_EXPORT void jix_soap_msg_exit();
