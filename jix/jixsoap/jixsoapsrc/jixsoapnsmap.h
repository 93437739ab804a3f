/*
** The four standard namespaces of SOAP-encoded XML, the record of the
** prefixes a scope binds to them (and the qualified names built from those
** prefixes, each on first request), the namespace entry the reader keeps
** per element that declares namespaces, and the helpers that compare the
** parser's UTF-16 names with 7-bit ones.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class jixS11nRttiNsTypeMap;

enum jixXMLNsPrefixType {
    JIX_NS_OTHER = 0,
    JIX_NS_SOAP_ENV = 1,
    JIX_NS_SOAP_ENC = 2,
    JIX_NS_XSD = 3,
    JIX_NS_XSI = 4,
};

/* The kind of a URI (exact, case-sensitive), JIX_NS_OTHER when none. */
VYR_EXPORT int jixXMLClassifyNs(const char *uri);
VYR_EXPORT int jixXMLClassifyNs(const char16_t *uri);
/* The URI written for each standard kind. */
VYR_EXPORT const char *jixXMLSoapEnvUri();
VYR_EXPORT const char *jixXMLSoapEncUri();
VYR_EXPORT const char *jixXMLSchemaUri();
VYR_EXPORT const char *jixXMLSchemaInstanceUri();

class VYR_EXPORT jixXMLNsBasicRecord {
public:
    enum Name {
        XmlnsEnv,
        XmlnsEnc,
        XmlnsXsd,
        XmlnsXsi,
        Envelope,
        Header,
        Body,
        Fault,
        Null,
        Type,
        ArrayType,
        Boolean,
        Int,
        Long,
        Short,
        Byte,
        Double,
        Float,
        String,
        AnyType,
        Array,
        NameCount
    };

    jixXMLNsBasicRecord();
    jixXMLNsBasicRecord(const char *env, const char *enc, const char *xsd, const char *xsi);
    ~jixXMLNsBasicRecord();

    /* kind 1 to 4; a null prefix unbinds. */
    void setPrefix(int kind, const char *prefix);
    const char *getPrefix(int kind) const;
    /* prefix ":" local name, built on first request; null when unbound. */
    const char *name(Name n);
    bool matches(Name n, const char *qname);
    bool matches(Name n, const char16_t *qname);
    void clear();

private:
    char *m_prefix[4];
    char *m_names[NameCount];
    bool m_built[NameCount];
    jixXMLNsBasicRecord(const jixXMLNsBasicRecord &) = delete;
    jixXMLNsBasicRecord &operator=(const jixXMLNsBasicRecord &) = delete;
};

class VYR_EXPORT jixXMLNsPfxMapStackEntry {
public:
    jixXMLNsPfxMapStackEntry();
    ~jixXMLNsPfxMapStackEntry();
    /* kind 0: the prefix maps to the URI's registered types, if any;
    ** kinds 1 to 4: the record's prefix of that namespace. */
    void addNsMapping(const char *prefix, const char *uri, int kind);
    bool hasNsBasicMapping(int kind) const;
    jixS11nRttiNsTypeMap *lookup(const char *prefix);
    jixXMLNsBasicRecord &record() { return m_record; }

private:
    jixXMLNsBasicRecord m_record;
    xrchandle<xtsdictionary<jixS11nRttiNsTypeMap *>> m_maps;
    jixXMLNsPfxMapStackEntry(const jixXMLNsPfxMapStackEntry &) = delete;
    jixXMLNsPfxMapStackEntry &operator=(const jixXMLNsPfxMapStackEntry &) = delete;
};

/* Units up to the end or terminator into at most size-1 bytes and a NUL;
** false at a unit of 128 or more, or when the text does not fit. */
VYR_EXPORT bool jixXMLTo7Bit(const char16_t *s, char16_t terminator, char *out, size_t size);
/* The same into an xstring, stored only on success. */
VYR_EXPORT bool jixXMLTo7Bit(const char16_t *s, char16_t terminator, xstring &out);
VYR_EXPORT bool jixXMLEquals7Bit(const char16_t *s, const char *a);
/* Equal up to the terminator (or the end) of s. */
VYR_EXPORT bool jixXMLEquals7BitUpTo(const char16_t *s, const char *a, char16_t terminator);
VYR_EXPORT bool jixXMLStartsWith7Bit(const char16_t *s, const char *a);
VYR_EXPORT int32_t jixXMLFindChar(const char16_t *s, char16_t c);
/* Splits at the first ':' in place; without one the prefix is null. */
VYR_EXPORT void jixXMLSplitQName(char *qname, char **prefix, char **local);
