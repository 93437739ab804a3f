/*
 * Sends SOAP calls over a transport and reads back the results, using clients pooled by service
 * URL. A caller acquires a client and invokes a method; the client writes the call through its
 * codec into the transport's request stream, sends it, checks the HTTP status, reads the response
 * and gives itself back to the pool, whether the call succeeded or threw. The pool, the
 * configurations and the proxy maps share one state guarded by one mutex. A client's own transport
 * and codec are used without that lock, so only the holder of a taken client may call it.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapclient.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmohttpstream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaplog.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"

namespace {

/* A transport that keeps asking for the call again gives up after this. */
constexpr int kMaxSendAttempts = 8;

// The three maps use key(url). A pool entry holds the free and the taken clients of its URL, and
// taken counts the clients in callers' hands over all URLs.
struct ClientState {
    std::map<std::string, std::vector<jixXMLSoapClient *>> pool;
    std::map<std::string, jixXMLSoapConfig> configs;
    std::map<std::string, jixXMLSoapProxyMap *> proxyMaps;
    int32_t taken = 0;
};

// Null until jix_soap_client_load() has run. It guards g_clients and what hangs from it, as well
// as the free and dropped marks of the clients.
thrMutex *g_clientMutex = nullptr;
ClientState *g_clients = nullptr;

// Creates the state on first use without locking, so callers must hold the mutex.
ClientState &state()
{
    if (!g_clients)
        g_clients = new ClientState();
    return *g_clients;
}

// A null URL and an empty one share the same key and therefore the same clients and settings.
std::string key(const xstring &url) { return url.IsNull() ? std::string() : std::string(xstrview(url)); }

/* The client's records, all at level 3; the text form of a call or a
** response is made only when the area admits them. */
void soapLog(const char *text)
{
    if (jixSoapLogEnabled(DEBUG))
        jixSoapLogWrite(DEBUG, text);
}

template <class R> void soapLog(const char *text, const R &record)
{
    if (jixSoapLogEnabled(DEBUG)) {
        xstring more = record.describe();
        jixSoapLogWrite(DEBUG, text, &more);
    }
}

/* The text after the colon of a name made of exactly two ':'-separated
** words; any other name whole. */
std::string localName(const xstring &name)
{
    // "m:Add" gives "Add", while "Add" and "a:b:c" come back unchanged.
    std::string text = name.IsNull() ? std::string() : std::string(xstrview(name));
    size_t colon = text.find(':');
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos)
        return text.substr(colon + 1);
    return text;
}

} // namespace

/* ---- Transports ---- */

jixXMLSoapTransport::~jixXMLSoapTransport() = default;

jixXMLSoapTransportFactory::~jixXMLSoapTransportFactory() = default;

// The transport keeps a pointer to this factory and asks it for the proxy at each send, so the
// factory must outlive it.
jixXMLSoapTransport *jixXMLSoapHttpTransportFactory::createTransport() { return new jixXMLSoapHttpTransport(this); }

jixXMLSoapHttpTransport::~jixXMLSoapHttpTransport() { dropStreams(); }

// Leaves the pointers null, so the destructor can run it again after close().
void jixXMLSoapHttpTransport::dropStreams()
{
    delete m_body;
    m_body = nullptr;
    /* The response stream is the HTTP stream's input side. */
    m_response = nullptr;
    delete m_http;
    m_http = nullptr;
}

bool jixXMLSoapHttpTransport::open(const xstring &url)
{
    // A transport is bound to one URL, once; a second open is refused and leaves the first URL in
    // place.
    if (m_state != 0)
        return false;
    m_url = url;
    m_state = 1;
    return true;
}

// The call is collected in memory because Post() needs its length before the first byte goes out.
// A body left from an earlier attempt is thrown away. The returned stream stays the transport's
// and is valid until the next request, a successful send or a close.
qmoOStream *jixXMLSoapHttpTransport::request(const xstring &contentType)
{
    delete m_body;
    m_body = new qmoMemStream();
    if (!m_body->Open()) {
        delete m_body;
        m_body = nullptr;
        return nullptr;
    }
    m_contentType = contentType;
    m_state = 2;
    return m_body;
}

int32_t jixXMLSoapHttpTransport::send(const xstring &)
{
    if (!m_body || m_url.IsNull())
        return JIX_SOAP_SEND_FAILED;
    // Points into the HTTP stream deleted on the next line, so it is cleared first.
    m_response = nullptr;
    delete m_http;
    m_http = new qmoIHTTPStream();
    xstring proxyHost, proxyPort;
    m_factory->getProxy(proxyHost, proxyPort);
    if (!proxyHost.IsNull() && *xstrview(proxyHost)) {
        /* The second text is the proxy's port. */
        int port = 80;
        if (!proxyPort.IsNull() && *xstrview(proxyPort)) {
            char *end = nullptr;
            long p = std::strtol(xstrview(proxyPort), &end, 10);
            // The whole text must parse and lie in 1 to 65535, otherwise port 80 stays: "8080"
            // gives 8080, while "8080x" and "70000" both give 80.
            if (*end == '\0' && p > 0 && p < 65536)
                port = (int)p;
        }
        m_http->SetProxy(xstrview(proxyHost), port);
    }
    m_http->GetRequest().SetContentType(m_contentType.IsNull() ? "" : xstrview(m_contentType));
    m_http->GetRequest().httpOtherHeaders::Add("SOAPAction", "");
    int64_t size = m_body->GetSize();
    // Post() takes the length as an int, so a larger body is refused here instead of being cut by
    // the cast.
    if (size < 0 || size > INT_MAX)
        return JIX_SOAP_SEND_FAILED;
    if (!m_http->Post(xstrview(m_url), (int)size))
        return JIX_SOAP_SEND_FAILED;
    qmoOStream *out = m_http->GetOutputStream();
    if (!out)
        return JIX_SOAP_SEND_FAILED;
    /* Read back as bytes: attachments may hold NULs. */
    m_body->SeekTo(0);
    char block[16384];
    int64_t sent = 0;
    // Stops at the end of the body or at the first output error. A body of 40000 bytes goes out as
    // 16384, 16384 and 7232 when the reads fill the block.
    for (unsigned n; out->GetState() == 0 && (n = m_body->Read(block, sizeof block)) > 0; sent += n)
        out->Write(block, n);
    out->Flush();
    // The length was already announced in Post(), so a short body cannot count as sent.
    if (sent != size)
        return JIX_SOAP_SEND_FAILED;
    m_http->EndPost(true);
    if (m_http->GetStatus() <= 0 || !m_http->GetInputStream())
        return JIX_SOAP_SEND_FAILED;
    // The body is freed only once a status and an input stream are there; after a failure it stays
    // until the next request or close.
    delete m_body;
    m_body = nullptr;
    m_state = 3;
    return JIX_SOAP_SEND_OK;
}

// Needs an earlier send, which makes the HTTP stream. It records the status, its text and whether
// the body is XML; checkStatus() depends on these, so it has to come later.
qmoIStream *jixXMLSoapHttpTransport::response(xstring &contentType)
{
    if (!m_http)
        return nullptr;
    qmoString type;
    if (m_http->GetResponse().GetContentType(type) && type.c_str()) {
        const char *t = type.c_str();
        m_xml = !std::strcmp(t, "application/soap+xml") || !std::strcmp(t, "application/xml") ||
                !std::strcmp(t, "text/xml");
        contentType = xstring(t);
    } else {
        m_xml = false;
        contentType = xstring();
    }
    m_status = m_http->GetStatus();
    const char *reason = m_http->GetResponse().reason.c_str();
    m_statusText = xstring(reason ? reason : "");
    m_response = m_http->GetInputStream();
    m_state = 4;
    return m_response;
}

// Drops the streams but keeps the recorded status and its text, so checkStatus() still works after
// a close.
bool jixXMLSoapHttpTransport::close()
{
    dropStreams();
    m_state = 5;
    return true;
}

bool jixXMLSoapHttpTransport::finish()
{
    m_state = 6;
    return true;
}

void jixXMLSoapHttpTransport::checkStatus()
{
    // A SOAP fault commonly arrives with an HTTP error status and an XML body, so XML is let
    // through for the reader to turn into a fault. A 500 with text/xml passes, while a 404 with
    // text/html raises.
    if (m_status == 200 || m_xml)
        return;
    char code[16];
    std::snprintf(code, sizeof code, "%d", m_status);
    xstring text = m_statusText.IsNull() || !*xstrview(m_statusText)
                       ? jixXMLFormatMessage(nullptr, "JIXXML_HTTP_ERROR", xstring(code))
                       : jixXMLFormatMessage(nullptr, "JIXXML_HTTP_ERROR_WITH_TEXT", xstring(code), m_statusText);
    jixXSoapHttpTransport::raise(text, m_status, m_statusText);
}

/* ---- The client and its pool ---- */

jixXMLSoapClient::jixXMLSoapClient(const xstring &url)
    : m_url(url), m_options(jixXMLSoapConfig::getClientDefaultOptions())
{
    // Runs under the mutex that acquire() holds, as it reads the shared state. The options are
    // picked up here and not at each call, which is why setConfig() drops the clients already
    // pooled.
    ClientState &s = state();
    auto config = s.configs.find(key(url));
    if (config != s.configs.end())
        m_options = config->second;
    m_codec = jixXMLSoapSerializer::acquire();
    m_codec->setOptions(m_options);
    m_codec->setServiceText(url);
    auto map = s.proxyMaps.find(key(url));
    // Looked up once, so a map set later reaches the clients built after it.
    m_codec->setProxyMap(map != s.proxyMaps.end() ? map->second : nullptr);
    // A new client starts out taken; acquire() counts only the reused ones itself.
    s.taken++;
}

jixXMLSoapClient::~jixXMLSoapClient()
{
    if (m_transport) {
        // The transport is told to finish before it is deleted. The codec was acquired, not
        // created, so it is released instead.
        m_transport->finish();
        delete m_transport;
    }
    m_codec->release();
}

jixXMLSoapClient *jixXMLSoapClient::acquire(const xstring &url)
{
    // Comes before the guard, since the mutex does not exist until the load function has run.
    jix_soap_init();
    thrMutexGuard hold(g_clientMutex);
    ClientState &s = state();
    std::vector<jixXMLSoapClient *> &clients = s.pool[key(url)];
    if (clients.capacity() < 4)
        clients.reserve(4);
    // The first free client is reused with the transport and codec it already has.
    for (jixXMLSoapClient *c : clients)
        if (c->m_free) {
            c->m_free = false;
            s.taken++;
            return c;
        }
    // There is no upper limit: with three clients of a URL taken, a fourth request builds a
    // fourth, and it stays in the pool afterwards.
    jixXMLSoapClient *c = new jixXMLSoapClient(url);
    clients.push_back(c);
    return c;
}

// Gives the client back, after which the caller must not touch it: another thread may take it, or
// it may be gone. Releasing a client that is already free changes nothing, so the count stays
// right.
void jixXMLSoapClient::release()
{
    thrMutexGuard hold(g_clientMutex);
    if (m_free)
        return;
    state().taken--;
    // A dropped client is no longer in the pool, so no one else would delete it.
    if (m_dropped) {
        delete this;
        return;
    }
    m_free = true;
}

int32_t jixXMLSoapClient::takenCount()
{
    thrMutexGuard hold(g_clientMutex);
    return state().taken;
}

/* Called with the mutex held. A taken client is only marked: its caller
** still uses it, and gives it back later. */
void jixXMLSoapClient::dropFree(const char *url)
{
    ClientState &s = state();
    // A null url matches each entry. The step forward is made by ++it or by erase(), never both,
    // because erase() already returns the next entry.
    for (auto it = s.pool.begin(); it != s.pool.end();) {
        if (url && it->first != url) {
            ++it;
            continue;
        }
        for (jixXMLSoapClient *c : it->second) {
            if (c->m_free)
                delete c;
            else
                c->m_dropped = true;
        }
        // The entry goes even if some of its clients are still taken, so the next acquire for that
        // URL builds a client with the current settings.
        it = s.pool.erase(it);
    }
}

void jixXMLSoapClient::setConfig(const xstring &url, const jixXMLSoapConfig &config)
{
    thrMutexGuard hold(g_clientMutex);
    // Stored before the old clients are dropped, all under one lock, so no client can be built
    // from the old configuration in between.
    state().configs[key(url)] = config;
    dropFree(key(url).c_str());
}

jixXMLSoapConfig jixXMLSoapClient::getConfig(const xstring &url)
{
    thrMutexGuard hold(g_clientMutex);
    ClientState &s = state();
    auto found = s.configs.find(key(url));
    // A URL without a configuration of its own gives a configuration made from 0, not the default
    // options its clients would use.
    return found != s.configs.end() ? found->second : jixXMLSoapConfig(0);
}

void jixXMLSoapClient::setProxyMap(const xstring &url, jixXMLSoapProxyMap *map)
{
    thrMutexGuard hold(g_clientMutex);
    // Only the pointer is kept, and nothing here deletes the map; it must outlive the clients that
    // were given it.
    state().proxyMaps[key(url)] = map;
}

jixXMLSoapProxyMap *jixXMLSoapClient::getProxyMap(const xstring &url)
{
    thrMutexGuard hold(g_clientMutex);
    ClientState &s = state();
    auto found = s.proxyMaps.find(key(url));
    return found != s.proxyMaps.end() ? found->second : nullptr;
}

void jixXMLSoapClient::clearPool()
{
    thrMutexGuard hold(g_clientMutex);
    dropFree(nullptr);
}

void jixXMLSoapClient::raise(const char *id, const xstring &a1, const xstring &a2)
{
    jixXMLRaise(m_options.getMessageService(), id, a1, a2);
}

/* ---- Calls ---- */

void jixXMLSoapClient::createCall(const char *interfaceName, const char *methodName, const xany *args, int32_t count,
                                  jixXMLSoapCallRecord &call)
{
    // Turns an interface name and a method name into a filled call record. The name finds the
    // descriptor, the descriptor must be a proxy one, and the proxy's method table supplies the
    // builder that fills the record from the arguments. Each failing step raises its own message,
    // with the default message service.
    jixMessageService *service = jixXMLSoapConfig::getClientDefaultOptions().getMessageService();
    xstring interface(interfaceName ? interfaceName : "");
    xstring method(methodName ? methodName : "");
    jixS11nRtti *descriptor = jixS11nGetDescriptorByName(xstrview(interface));
    if (!descriptor)
        jixXMLRaise(service, "JIXXML_MISSING_S11N_DESCR", interface);
    jixS11nRttiProxy *proxy = nullptr;
    if (!descriptor->isProxy(&proxy) || !proxy)
        jixXMLRaise(service, "JIXXML_INVALID_PROXY_DESCR", interface);
    jixS11nCallBuilder builder = nullptr;
    xtsdictionary<jixS11nCallBuilder> *methods = proxy->getMethods();
    if (!methods || !methods->lookup(xstrview(method), &builder) || !builder)
        jixXMLRaise(service, "JIXXML_FAILED_CREATE_CALL", method, interface);
    // Comes before the fields below, which it would clear, and before the builder, so parameters
    // of an earlier call cannot mix with the new ones.
    call.reset();
    call.interfaceName = interface;
    call.descriptor = proxy;
    builder(args, count, &call);
}

xobjectref jixXMLSoapClient::createProxy(const xstring &url, xrtti *interfaceType, const xstring &reference)
{
    jixMessageService *service = jixXMLSoapConfig::getClientDefaultOptions().getMessageService();
    try {
        xstring name = interfaceType ? interfaceType->getName() : xstring("");
        jixS11nRtti *descriptor = interfaceType ? jixS11nGetDescriptor(interfaceType) : nullptr;
        if (!descriptor)
            jixXMLRaise(service, "JIXXML_MISSING_S11N_DESCR", name);
        xobject *proxy = nullptr;
        // Returns null on success and otherwise a message id, which is raised with the interface's
        // name.
        if (const char *failure = jixS11nCreateClientProxy(descriptor, url, reference, &proxy))
            jixXMLRaise(service, failure, name);
        return xobjectref(proxy);
    } catch (...) {
        // Whatever was thrown leaves as one serialization exception. No client has been taken
        // here, so there is none to release.
        xrchandle<jixXSerialization> error = currentFailure(service);
        xthrow(error.get());
    }
}

void jixXMLSoapClient::ensureTransport()
{
    // Made at the first call and then kept, so a pooled client uses one transport for its later
    // calls too.
    if (m_transport)
        return;
    jixXMLSoapTransportFactory *factory = m_options.getTransportFactory();
    /* The defaults hold none: a client without one cannot call. */
    if (!factory)
        throw new jixXMLException(xstring("No SOAP transport factory is configured"));
    m_transport = factory->createTransport();
    if (!m_transport)
        raise("JIXXML_FAILED_GET_REQUEST");
    // The URL has to be set before the first request, since the HTTP transport does not send
    // without one.
    m_transport->open(m_url);
}

qmoOStream *jixXMLSoapClient::getRequest(const jixXMLMultipartDescr *multipart)
{
    // With attachments the content type also names the boundary and the first part, which must be
    // the ones the codec writes into the body.
    xstring type = multipart ? jixXMLSoapContentType(multipart->boundary, multipart->startId) : jixXMLSoapContentType();
    qmoOStream *out = m_transport->request(type);
    if (!out)
        raise("JIXXML_FAILED_GET_REQUEST");
    return out;
}

bool jixXMLSoapClient::finishCall(jixXMLSoapCallRecord &, jixS11nContext *context)
{
    // The client's URL serves as the action unless the context holds a string under "actParam"; a
    // value of another kind is ignored.
    xstring action = m_url;
    if (context) {
        xany given = context->getValue("actParam");
        if (given.kind() == xany::String)
            action = given.toString();
    }
    int32_t sent = m_transport->send(action);
    // False means the transport wants the call again. It is not an error, and sendCall() then
    // writes the call anew.
    if (sent == JIX_SOAP_SEND_AGAIN)
        return false;
    if (sent != JIX_SOAP_SEND_OK)
        raise("JIXXML_FAILED_FINISH_CALL");
    return true;
}

void jixXMLSoapClient::sendCall(jixXMLSoapCallRecord &call, jixS11nContext *context)
{
    // Each attempt writes the whole call again, since the transport hands out a new request
    // stream. If the eighth attempt is also answered with "again", the call fails and no ninth is
    // made.
    for (int attempt = 1;; attempt++) {
        soapLog("** Send RPC request ", call);
        jixXMLMultipartDescr multipart;
        if (call.flag) {
            // The boundary and part id are made anew for each attempt, before the request, because
            // the content type needs them.
            multipart.boundary = makeBoundary();
            multipart.startId = jixXMLSerializationHelper::makePartId();
        }
        ensureTransport();
        qmoOStream *out = getRequest(call.flag ? &multipart : nullptr);
        soapLog("Begin request SOAP s11n");
        // Set within the loop because resetParts() below drops the context, and a repeated attempt
        // needs it again.
        m_codec->setContext(context);
        m_codec->writeCall(*out, call, call.returnType, call.flag ? &multipart : nullptr);
        m_codec->resetParts();
        soapLog("End request SOAP s11n");
        if (finishCall(call, context))
            break;
        if (attempt >= kMaxSendAttempts)
            raise("JIXXML_FAILED_FINISH_CALL");
    }
    soapLog("Exiting jixXMLSoapClient::sendCall");
}

qmoIStream *jixXMLSoapClient::getResponse(jixXMLMultipartDescr &multipart, bool &isMultipart)
{
    xstring type;
    qmoIStream *in = m_transport->response(type);
    if (!in)
        raise("JIXXML_FAILED_GET_RESPONSE");
    // Decides from the content type whether the reader gets a multipart description or plain XML.
    isMultipart = parseMultipartContentType(type, multipart);
    return in;
}

void jixXMLSoapClient::checkResponse(const jixXMLSoapCallRecord &call, const jixXMLSoapResponseRecord &response)
{
    // Prefixes are dropped on both sides, as the two ends may choose different ones. For a call
    // "m:Add", both "n:AddResponse" and "AddReply" pass, and "AddResult" raises.
    std::string method = localName(call.name);
    std::string name = localName(response.name);
    if (name != method + "Response" && name != method + "Reply")
        raise("JIXXML_INVALID_RESPONSE_NAME");
    // The value must be there exactly when the method declares a return type.
    bool hasValue = !response.value.isUndefined();
    if (!call.returnType && hasValue)
        raise("JIXXML_VALUE_IN_VOID_METHOD_RESPONSE");
    if (call.returnType && !hasValue)
        raise("JIXXML_MISSING_RETURN_VALUE", call.returnType->getName());
}

void jixXMLSoapClient::receiveResponse(jixXMLSoapCallRecord &call, jixXMLSoapResponseRecord &response,
                                       jixS11nContext *context)
{
    jixXMLMultipartDescr multipart;
    bool isMultipart = false;
    qmoIStream *in = getResponse(multipart, isMultipart);
    // After getResponse(), which records the status, and before the read, so that an HTML error
    // page is reported as an HTTP error and not as a parse failure.
    m_transport->checkStatus();
    response.reset();
    // Must follow the reset, which clears it; the result holder picks the response's kind from
    // this field.
    response.returnType = call.returnType;
    soapLog("Begin response SOAP des11n");
    /* The read's own: the write's context went with its reset. */
    m_codec->setContext(context);
    m_codec->readResponse(*in, response, call.returnType, isMultipart ? &multipart : nullptr);
    soapLog("End response SOAP des11n");
    soapLog("** Receive RPC response ", response);
    switch (response.kind) {
    case JIX_SOAP_RESPONSE_VOID:
    case JIX_SOAP_RESPONSE_VALUE: checkResponse(call, response); return;
    // A fault leaves as an exception carrying the code, the text and the detail value, so invoke()
    // returns only for void and value responses.
    case JIX_SOAP_RESPONSE_FAULT: jixXSoapFault::raise(response.faultCode, response.faultString, response.value);
    default: raise("JIXXML_INVALID_RESPONSE_KIND");
    }
}

xany jixXMLSoapClient::invoke(const char *interfaceName, const char *methodName, const xany *args, int32_t count,
                              jixS11nContext *context)
{
    jixXMLSoapCallRecord call;
    try {
        // A failure here also gives the client back, the same as a failed exchange does.
        createCall(interfaceName, methodName, args, count, call);
    } catch (...) {
        failFromCurrent();
    }
    // Kept outside the try: the other invoke() handles its own failures and releases the client,
    // and catching them here would release it twice.
    return invoke(call, context);
}

// Uses the client up: it is released on success and on failure alike, so the caller has to acquire
// again for the next call.
xany jixXMLSoapClient::invoke(jixXMLSoapCallRecord &call, jixS11nContext *context)
{
    jixSoapScopedLogger logger("jixsoap_clnt", "JIX SOAP Client");
    try {
        sendCall(call, context);
        jixXMLSoapResponseRecord response;
        receiveResponse(call, response, context);
        // A void method gives an undefined value.
        xany value = response.kind == JIX_SOAP_RESPONSE_VALUE ? response.value : xany();
        // Cleared before the release, because from then on another thread may be using this codec.
        m_codec->resetParts();
        release();
        return value;
    } catch (...) {
        failFromCurrent();
    }
}

void jixXMLSoapClient::resetClient()
{
    // Closes the exchange but keeps the transport, so the client can be used again after a
    // failure.
    if (m_transport)
        m_transport->close();
    m_codec->resetParts();
}

// Turns the exception being handled into a serialization error and prints its text to stderr. Must
// be called from within a catch block: the bare throw below ends the program when no exception is
// active.
xrchandle<jixXSerialization> jixXMLSoapClient::currentFailure(jixMessageService *service)
{
    xrchandle<jixXSerialization> error;
    try {
        throw;
    } catch (xthrowable *e) {
        /* Already in the serializer's words (a fault among them). */
        if (jixXSerialization *s = jixXSerialization::tryNarrow(e)) {
            error = s;
            // The thrown reference is given up only after the handle has been set from it.
            xrcrelease(e);
        }
    } catch (...) {
    }
    // Reached for anything that was not a serialization error. The caller's catch block is still
    // active, so the helper can look at the same exception again; its source is kept inside the
    // new error.
    if (!error) {
        xrchandle<jixXException> source;
        xstring text =
            jixXMLCurrentFailure(service, "JIXXML_SOAP_CLIENT_ERROR", "JIXXML_SOAP_CLIENT_PARSE_ERROR", source);
        error = jixXSerialization::make(text, source.get());
    }
    xstring text = error->getDescription();
    std::fprintf(stderr, "%s\n", text.IsNull() ? "" : xstrview(text));
    std::fflush(stderr);
    return error;
}

void jixXMLSoapClient::failFromCurrent()
{
    xrchandle<jixXSerialization> error = currentFailure(m_options.getMessageService());
    // Does not return, which is why invoke() has no return statement after its catch blocks.
    throwFailure(error);
}

// Resets the client, releases it once and throws. If the recorded HTTP status is itself an error,
// that exception replaces the one passed in.
void jixXMLSoapClient::throwFailure(xrchandle<jixXSerialization> &error)
{
    resetClient();
    try {
        /* A failed HTTP exchange explains the rest. */
        if (m_transport)
            m_transport->checkStatus();
    } catch (...) {
        // This path leaves with the HTTP error, so it needs its own release; the one below is not
        // reached.
        release();
        throw;
    }
    release();
    // After the release this client may already be deleted, so only the caller's handle is used
    // here.
    xthrow(error.get());
}

/* ---- Load and exit ---- */

void jix_soap_client_load() { jix_soap_mutex_make(g_clientMutex); }

// Deletes the pooled clients whether free or taken and takes no lock, so it may run only when no
// thread uses a client any more. The clients go before the state that lists them, and the mutex
// goes last.
void jix_soap_client_exit()
{
    if (g_clients) {
        for (auto &entry : g_clients->pool)
            for (jixXMLSoapClient *c : entry.second)
                delete c;
        delete g_clients;
        g_clients = nullptr;
    }
    jix_soap_mutex_free(g_clientMutex);
}
