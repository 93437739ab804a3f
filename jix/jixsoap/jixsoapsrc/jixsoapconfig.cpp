/*
 * Implements the options block's constructors, the process-wide defaults, the Content-Type texts
 * and the trace hook. The default blocks are shared state under one mutex, while the hook is a
 * lone atomic pointer, so tracing takes no lock. The text helpers keep no state.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "jix/jixbase/inc/jixxobj_i.h"

namespace {

/* The two default blocks, copied whole under their lock so a reader never
** sees half of a block being set; all constant-initialised. */
constinit std::mutex g_defaultsLock;
constinit jixXMLSoapConfig g_serializerDefaults;
constinit jixXMLSoapConfig g_clientDefaults;
constinit std::atomic<jixXMLTraceHook> g_traceHook{nullptr};

// The value is put between quotes as it stands, so it must not hold a quote itself.
void appendParam(xstring &out, const char *name, const xstring &value)
{
    out = out + "; " + name + "=\"" + value + "\"";
}

} // namespace

jixXMLSoapConfig::jixXMLSoapConfig(int)
    : m_flags{}, m_textConverter(nullptr), m_messageService(nullptr), m_transportFactory(nullptr)
{
}

// The flags are stored by getter index, which swaps two parameters: listDimensions goes to 6 and
// libraryTypeNames to 7. All are bool, so a mistaken order would compile without a word.
jixXMLSoapConfig::jixXMLSoapConfig(bool omitNulls, bool typeSimpleValues, bool typeUnionMembers, bool containerOwnType,
                                   bool structItemsAnyType, bool allowNullItems, bool libraryTypeNames,
                                   bool listDimensions, bool topElementByType, bool skipUndeclaredElements)
    : m_flags{omitNulls,      typeSimpleValues, typeUnionMembers, containerOwnType, structItemsAnyType,
              allowNullItems, listDimensions,   libraryTypeNames, topElementByType, skipUndeclaredElements},
      m_textConverter(nullptr), m_messageService(nullptr), m_transportFactory(nullptr)
{
}

void jixXMLSoapConfig::setDefaultOptions(const jixXMLSoapConfig &block)
{
    std::lock_guard<std::mutex> hold(g_defaultsLock);
    g_serializerDefaults = block;
}

jixXMLSoapConfig jixXMLSoapConfig::getDefaultOptions()
{
    // The returned block is copied before the guard is destroyed, so the copy is made under the
    // lock.
    std::lock_guard<std::mutex> hold(g_defaultsLock);
    return g_serializerDefaults;
}

void jixXMLSoapConfig::setClientDefaultOptions(const jixXMLSoapConfig &block)
{
    std::lock_guard<std::mutex> hold(g_defaultsLock);
    g_clientDefaults = block;
}

jixXMLSoapConfig jixXMLSoapConfig::getClientDefaultOptions()
{
    std::lock_guard<std::mutex> hold(g_defaultsLock);
    return g_clientDefaults;
}

xstring jixXMLSoapContentType()
{
    xstring out("text/xml");
    appendParam(out, "charset", xstring("UTF-8"));
    return out;
}

xstring jixXMLSoapContentType(const xstring &boundary, const xstring &startId)
{
    xstring out("multipart/related");
    appendParam(out, "type", xstring("text/xml"));
    if (!startId.IsEmpty())
        appendParam(out, "start", "<" + startId + ">");
    if (!boundary.IsEmpty())
        appendParam(out, "boundary", boundary);
    return out;
}

xstring jixXMLStripContentId(const xstring &id)
{
    // The length test comes first: on an empty text, n - 1 would wrap around. A five-byte id in
    // brackets gives the three bytes between them.
    const char *text = xstrview(id);
    size_t n = std::strlen(text);
    if (n < 2 || text[0] != '<' || text[n - 1] != '>')
        return xstring();
    /* Bytes, not characters: the id may hold multibyte text. */
    return xstring(std::string(text + 1, n - 2).c_str());
}

void jixXMLSetTraceHook(jixXMLTraceHook hook) { g_traceHook.store(hook); }

void jixXMLTrace(const char *data)
{
    // Kept in a local so that clearing the hook between the test and the call cannot lead to a
    // call through null.
    jixXMLTraceHook hook = g_traceHook.load();
    if (hook)
        hook("JIX SOAP", data);
}
