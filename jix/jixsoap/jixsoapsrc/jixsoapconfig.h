/*
** The serializer's options block (ten flags, then three pointer-sized
** words), copied by value into every part of a pooled serializer; the two
** process-wide default blocks; the Content-Type of a SOAP message, the
** angle brackets of a content id; and the layer's settable trace hook.
*/
#pragma once

#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class jixXMLTextTranscoder;
class jixMessageService;
class jixXMLSoapTransportFactory;

class VYR_EXPORT jixXMLSoapConfig {
public:
    /* Flags 3 to 8 set, the others clear, the words null. Constant, so the
    ** process-wide default blocks need no start-up code. */
    constexpr jixXMLSoapConfig()
        : m_flags{false, false, false, true, true, true, true, true, true, false}, m_textConverter(nullptr),
          m_messageService(nullptr), m_transportFactory(nullptr)
    {
    }
    /* Everything clear; the argument only selects this form. */
    explicit jixXMLSoapConfig(int zero);
    /* The seventh parameter is flag 7 and the eighth flag 6. */
    jixXMLSoapConfig(bool omitNulls, bool typeSimpleValues, bool typeUnionMembers, bool containerOwnType,
                     bool structItemsAnyType, bool allowNullItems, bool libraryTypeNames, bool listDimensions,
                     bool topElementByType, bool skipUndeclaredElements);

    bool getOmitNulls() const { return m_flags[0]; }
    void setOmitNulls(bool v) { m_flags[0] = v; }
    bool getTypeSimpleValues() const { return m_flags[1]; }
    void setTypeSimpleValues(bool v) { m_flags[1] = v; }
    bool getTypeUnionMembers() const { return m_flags[2]; }
    void setTypeUnionMembers(bool v) { m_flags[2] = v; }
    bool getContainerOwnType() const { return m_flags[3]; }
    void setContainerOwnType(bool v) { m_flags[3] = v; }
    bool getStructItemsAnyType() const { return m_flags[4]; }
    void setStructItemsAnyType(bool v) { m_flags[4] = v; }
    bool getAllowNullItems() const { return m_flags[5]; }
    void setAllowNullItems(bool v) { m_flags[5] = v; }
    bool getLibraryTypeNames() const { return m_flags[7]; }
    void setLibraryTypeNames(bool v) { m_flags[7] = v; }
    bool getListDimensions() const { return m_flags[6]; }
    void setListDimensions(bool v) { m_flags[6] = v; }
    bool getTopElementByType() const { return m_flags[8]; }
    void setTopElementByType(bool v) { m_flags[8] = v; }
    bool getSkipUndeclaredElements() const { return m_flags[9]; }
    void setSkipUndeclaredElements(bool v) { m_flags[9] = v; }
    /* Turns string content into the bytes written, and read text into
    ** strings; null writes the narrow form. */
    jixXMLTextTranscoder *getTextConverter() const { return m_textConverter; }
    void setTextConverter(jixXMLTextTranscoder *v) { m_textConverter = v; }
    /* Formats every message of the serializer; null: the catalogue. */
    jixMessageService *getMessageService() const { return m_messageService; }
    void setMessageService(jixMessageService *v) { m_messageService = v; }
    jixXMLSoapTransportFactory *getTransportFactory() const { return m_transportFactory; }
    void setTransportFactory(jixXMLSoapTransportFactory *v) { m_transportFactory = v; }

    /* The serializer defaults, given to every pooled serializer when it is
    ** made or taken again, and the SOAP client defaults; each read and
    ** write copies a whole block under one lock. */
    static void setDefaultOptions(const jixXMLSoapConfig &block);
    static jixXMLSoapConfig getDefaultOptions();
    static void setClientDefaultOptions(const jixXMLSoapConfig &block);
    static jixXMLSoapConfig getClientDefaultOptions();

private:
    bool m_flags[10];
    jixXMLTextTranscoder *m_textConverter;
    jixMessageService *m_messageService;
    jixXMLSoapTransportFactory *m_transportFactory;
};

/* The other name the document codec's callers know the block by. */
typedef jixXMLSoapConfig jixXMLSerializerOptions;

/* "text/xml; charset="UTF-8"" without a pair; with one, multipart/related
** with type, then start (in angle brackets) and boundary when not empty. */
VYR_EXPORT xstring jixXMLSoapContentType();
VYR_EXPORT xstring jixXMLSoapContentType(const xstring &boundary, const xstring &startId);
/* "<x>" gives x; anything else the null string. */
VYR_EXPORT xstring jixXMLStripContentId(const xstring &id);

typedef void (*jixXMLTraceHook)(const char *area, const char *data);
/* Set atomically, and read once per trace; null switches tracing off. */
VYR_EXPORT void jixXMLSetTraceHook(jixXMLTraceHook hook);
/* The hook with the area "JIX SOAP", when one is set. */
VYR_EXPORT void jixXMLTrace(const char *data);
