/*
 * Recognizes the four standard SOAP and schema namespace URIs, keeps the prefixes bound to them,
 * and compares the parser's UTF-16 names with 7-bit text. jixXMLClassifyNs turns a URI into a
 * kind; addNsMapping takes such a kind and files the prefix in the record for kinds 1 to 4, or in
 * the entry's dictionary for kind 0. The record builds qualified names from kNames on demand and
 * caches them, so the strings it hands out belong to it. Kinds count from one and the arrays from
 * zero, hence the k + 1 and kind - 1 conversions.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "basictk/rtlcore/qmohooks.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"

namespace {

/* Per kind 1 to 4: the URI written, then the one also accepted. */
const char *const kStandardUris[4][2] = {
    {"http://schemas.xmlsoap.org/soap/envelope/", "http://schemas.xmlsoap.org/soap/envelope"},
    {"http://schemas.xmlsoap.org/soap/encoding/", "http://schemas.xmlsoap.org/soap/encoding"},
    {"http://www.w3.org/2001/XMLSchema", "http://www.w3.org/2000/08/XMLSchema"},
    {"http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/1999/XMLSchema-instance"},
};

struct NameRule {
    int kind;          /* whose prefix builds the name */
    const char *local; /* null: "xmlns:" prefix */
};
// Indexed by Name, so the rows must stay in the order of that enum: Envelope is 4, and row 4 holds
// the SOAP_ENV kind with "Envelope".
const NameRule kNames[jixXMLNsBasicRecord::NameCount] = {
    {JIX_NS_SOAP_ENV, nullptr}, {JIX_NS_SOAP_ENC, nullptr},     {JIX_NS_XSD, nullptr},
    {JIX_NS_XSI, nullptr},      {JIX_NS_SOAP_ENV, "Envelope"},  {JIX_NS_SOAP_ENV, "Header"},
    {JIX_NS_SOAP_ENV, "Body"},  {JIX_NS_SOAP_ENV, "Fault"},     {JIX_NS_XSI, "null"},
    {JIX_NS_XSI, "type"},       {JIX_NS_SOAP_ENC, "arrayType"}, {JIX_NS_XSD, "boolean"},
    {JIX_NS_XSD, "int"},        {JIX_NS_XSD, "long"},           {JIX_NS_XSD, "short"},
    {JIX_NS_XSD, "byte"},       {JIX_NS_XSD, "double"},         {JIX_NS_XSD, "float"},
    {JIX_NS_XSD, "string"},     {JIX_NS_XSD, "anyType"},        {JIX_NS_SOAP_ENC, "Array"},
};

// The result comes from malloc and belongs to the caller, so it has to be released with std::free,
// as setPrefix and clear do.
char *copyText(const char *a, const char *b, const char *c)
{
    size_t na = std::strlen(a), nb = std::strlen(b), nc = std::strlen(c);
    char *r = static_cast<char *>(std::malloc(na + nb + nc + 1));
    if (!r)
        throw std::bad_alloc();
    std::memcpy(r, a, na);
    std::memcpy(r + na, b, nb);
    // The extra byte copies the terminator of the last piece, which ends the joined string.
    std::memcpy(r + na + nb, c, nc + 1);
    return r;
}

template <class C> int classify(const C *uri)
{
    if (!uri)
        return JIX_NS_OTHER;
    for (int k = 0; k < 4; k++)
        for (const char *candidate : kStandardUris[k]) {
            const C *u = uri;
            const char *c = candidate;
            // The unit is widened and not cut to a byte, so a UTF-16 unit such as 0x0168 cannot
            // pass for 'h' (0x68). The loop also stops when the candidate ends first, because its
            // zero differs from a nonzero *u.
            while (*u && (unsigned)*u == (unsigned char)*c) {
                u++;
                c++;
            }
            // Both strings must have ended; otherwise a URI that merely begins with a standard one
            // would match.
            if (!*u && !*c)
                return k + 1;
        }
    return JIX_NS_OTHER;
}

bool validKind(int kind) { return kind >= JIX_NS_SOAP_ENV && kind <= JIX_NS_XSI; }

} // namespace

int jixXMLClassifyNs(const char *uri)
{
    // Pointers handed out by the URI getters below are recognized by address, without reading the
    // text. A miss proves nothing, since equal text may live elsewhere, so classify still compares
    // the contents.
    for (int k = 0; uri && k < 4; k++)
        if (uri == kStandardUris[k][0] || uri == kStandardUris[k][1])
            return k + 1;
    return classify(uri);
}

int jixXMLClassifyNs(const char16_t *uri) { return classify(uri); }

const char *jixXMLSoapEnvUri() { return kStandardUris[0][0]; }
const char *jixXMLSoapEncUri() { return kStandardUris[1][0]; }
const char *jixXMLSchemaUri() { return kStandardUris[2][0]; }
const char *jixXMLSchemaInstanceUri() { return kStandardUris[3][0]; }

/* ---- Prefix record ---- */

jixXMLNsBasicRecord::jixXMLNsBasicRecord()
{
    std::memset(m_prefix, 0, sizeof m_prefix);
    std::memset(m_names, 0, sizeof m_names);
    std::memset(m_built, 0, sizeof m_built);
}

// The delegated constructor zeroes the arrays first, which setPrefix needs because it frees the
// old pointers.
jixXMLNsBasicRecord::jixXMLNsBasicRecord(const char *env, const char *enc, const char *xsd, const char *xsi)
    : jixXMLNsBasicRecord()
{
    setPrefix(JIX_NS_SOAP_ENV, env);
    setPrefix(JIX_NS_SOAP_ENC, enc);
    setPrefix(JIX_NS_XSD, xsd);
    setPrefix(JIX_NS_XSI, xsi);
}

jixXMLNsBasicRecord::~jixXMLNsBasicRecord() { clear(); }

void jixXMLNsBasicRecord::setPrefix(int kind, const char *prefix)
{
    if (!validKind(kind))
        return;
    std::free(m_prefix[kind - 1]);
    m_prefix[kind - 1] = prefix ? copyText(prefix, "", "") : nullptr;
    // Cached prefix:local names of this kind are dropped so that name() rebuilds them; pointers to
    // them obtained earlier become invalid here.
    for (int n = 0; n < NameCount; n++)
        if (kNames[n].kind == kind && kNames[n].local) {
            std::free(m_names[n]);
            m_names[n] = nullptr;
            m_built[n] = false;
        }
}

const char *jixXMLNsBasicRecord::getPrefix(int kind) const { return validKind(kind) ? m_prefix[kind - 1] : nullptr; }

const char *jixXMLNsBasicRecord::name(Name n)
{
    if (n < 0 || n >= NameCount)
        return nullptr;
    // The flag is separate from the pointer so that "unbound" is cached too, as null. With the
    // prefix "xsd", Int gives "xsd:int" and XmlnsXsd gives "xmlns:xsd".
    if (!m_built[n]) {
        const char *prefix = m_prefix[kNames[n].kind - 1];
        if (prefix)
            m_names[n] = kNames[n].local ? copyText(prefix, ":", kNames[n].local) : copyText("xmlns", ":", prefix);
        m_built[n] = true;
    }
    return m_names[n];
}

bool jixXMLNsBasicRecord::matches(Name n, const char *qname)
{
    const char *built = name(n);
    return built && qname && std::strcmp(built, qname) == 0;
}

bool jixXMLNsBasicRecord::matches(Name n, const char16_t *qname)
{
    const char *built = name(n);
    return built && qname && jixXMLEquals7Bit(qname, built);
}

// Leaves the record as freshly constructed, so it can be bound again, and the destructor may run
// after an explicit clear.
void jixXMLNsBasicRecord::clear()
{
    for (char *&p : m_prefix) {
        std::free(p);
        p = nullptr;
    }
    for (int n = 0; n < NameCount; n++) {
        std::free(m_names[n]);
        m_names[n] = nullptr;
        m_built[n] = false;
    }
}

/* ---- Namespace entry ---- */

jixXMLNsPfxMapStackEntry::jixXMLNsPfxMapStackEntry() : m_maps(new xtsdictionary<jixS11nRttiNsTypeMap *>()) {}

jixXMLNsPfxMapStackEntry::~jixXMLNsPfxMapStackEntry() {}

void jixXMLNsPfxMapStackEntry::addNsMapping(const char *prefix, const char *uri, int kind)
{
    if (kind == JIX_NS_OTHER) {
        // A URI without a registered type map leaves no entry in the dictionary. A null prefix,
        // the default namespace, is stored under the empty string, as lookup expects.
        if (jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap(uri))
            m_maps->set(prefix ? prefix : "", map);
        return;
    }
    if (!validKind(kind)) {
        qmoAbort("jixXMLNsPfxMapStackEntry::addNsMapping: Unknown jixXMLNsPrefixType", __FILE__, __LINE__);
        return;
    }
    m_record.setPrefix(kind, prefix ? prefix : "");
}

bool jixXMLNsPfxMapStackEntry::hasNsBasicMapping(int kind) const
{
    if (!validKind(kind)) {
        qmoAbort("jixXMLNsPfxMapStackEntry::hasNsBasicMapping: Unknown basic jixXMLNsPrefixType", __FILE__, __LINE__);
        return false;
    }
    // An empty prefix still counts as bound, since addNsMapping stores "" and not null for the
    // default namespace.
    return m_record.getPrefix(kind) != nullptr;
}

jixS11nRttiNsTypeMap *jixXMLNsPfxMapStackEntry::lookup(const char *prefix)
{
    jixS11nRttiNsTypeMap *map = nullptr;
    return m_maps->lookup(prefix ? prefix : "", &map) ? map : nullptr;
}

/* ---- 7-bit helpers ---- */

bool jixXMLTo7Bit(const char16_t *s, char16_t terminator, char *out, size_t size)
{
    if (!s || !out || size == 0)
        return false;
    size_t n = 0;
    for (; *s && *s != terminator; s++) {
        // One byte is kept back for the terminator, so a size of 4 takes three characters. On
        // failure the buffer may hold a partial, unterminated text.
        if (*s >= 128 || n + 1 >= size)
            return false;
        out[n++] = (char)*s;
    }
    out[n] = '\0';
    return true;
}

bool jixXMLTo7Bit(const char16_t *s, char16_t terminator, xstring &out)
{
    if (!s)
        return false;
    size_t n = 0;
    while (s[n] && s[n] != terminator)
        n++;
    char stackBuffer[1024];
    std::vector<char> heap;
    char *buffer = stackBuffer;
    // Up to 1023 units fit the stack buffer with their terminator; longer text uses the vector,
    // which must stay alive until out is assigned.
    if (n + 1 > sizeof stackBuffer) {
        heap.resize(n + 1);
        buffer = heap.data();
    }
    if (!jixXMLTo7Bit(s, terminator, buffer, n + 1))
        return false;
    out = buffer;
    return true;
}

bool jixXMLEquals7BitUpTo(const char16_t *s, const char *a, char16_t terminator)
{
    if (!s || !a)
        return false;
    // If a is the shorter one, its zero differs from the current unit and ends the comparison
    // before a is read past its end.
    for (; *s && *s != terminator; s++, a++)
        if (*s != (unsigned char)*a)
            return false;
    return *a == '\0';
}

bool jixXMLEquals7Bit(const char16_t *s, const char *a) { return jixXMLEquals7BitUpTo(s, a, u'\0'); }

bool jixXMLStartsWith7Bit(const char16_t *s, const char *a)
{
    if (!s || !a)
        return false;
    // A short s is caught the same way: its zero unit differs from *a. An empty a matches any
    // non-null s.
    for (; *a; s++, a++)
        if (*s != (unsigned char)*a)
            return false;
    return true;
}

int32_t jixXMLFindChar(const char16_t *s, char16_t c)
{
    for (int32_t i = 0; s && s[i]; i++)
        if (s[i] == c)
            return i;
    return -1;
}

// The results point into qname and live only as long as it does. "a:b:c" splits into "a" and
// "b:c"; a null qname gives two nulls.
void jixXMLSplitQName(char *qname, char **prefix, char **local)
{
    char *colon = qname ? std::strchr(qname, ':') : nullptr;
    if (!colon) {
        *prefix = nullptr;
        *local = qname;
        return;
    }
    *colon = '\0';
    *prefix = qname;
    *local = colon + 1;
}
