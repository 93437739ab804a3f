/*
** The SOAP RPC client and its transports. A client serves one server URL;
** clients are pooled per URL, taken by one caller at a time and reused in
** the order they were made. An invocation writes the call as the Body's
** only top element into the transport's request, sends it, and reads the
** response back as a return value, a void result or a fault.
**
** The HTTP transport posts the request through the toolkit's HTTP client
** stream. Its states: 0 created, 1 opened, 2 request started, 3 sent,
** 4 response available, 5 closed, 6 finished; open works only in state 0.
**
** Process-wide state (pool, configurations, proxy maps, the taken count)
** is guarded by one mutex, made at load with the serializer pool's.
*/
#pragma once

#include <cstdint>

#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmp.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class qmoIStream;
class qmoOStream;
class qmoMemStream;
class qmoIHTTPStream;
class jixS11nContext;
class jixXMLSoapProxyMap;
class jixXMLSoapSerializer;
class jixXSerialization;
class jixXException;
class jixMessageService;

/* Load and exit rows, run by the serializer pool's: the client mutex; the
** exit deletes every pooled client. */
VYR_EXPORT void jix_soap_client_load();
VYR_EXPORT void jix_soap_client_exit();

/* What a transport's send answers. */
enum {
    JIX_SOAP_SEND_OK = 0,
    JIX_SOAP_SEND_FAILED = 1,
    /* The call must be written and sent again. */
    JIX_SOAP_SEND_AGAIN = 2,
};

class VYR_EXPORT jixXMLSoapTransport {
public:
    /* Stores the URL; true only the first time. */
    virtual bool open(const xstring &url) = 0;
    /* The stream the request body is written into; null on failure. */
    virtual qmoOStream *request(const xstring &contentType) = 0;
    virtual int32_t send(const xstring &action) = 0;
    /* The response body (null without one) and its Content-Type. */
    virtual qmoIStream *response(xstring &contentType) = 0;
    virtual bool close() = 0;
    virtual bool finish() = 0;
    /* Throws jixXSoapHttpTransport when the exchange failed at the HTTP
    ** level (a status other than 200 without an XML response). */
    virtual void checkStatus() = 0;
    virtual ~jixXMLSoapTransport();
};

class VYR_EXPORT jixXMLSoapTransportFactory {
public:
    virtual jixXMLSoapTransport *createTransport() = 0;
    virtual ~jixXMLSoapTransportFactory();
};

class VYR_EXPORT jixXMLSoapHttpTransportFactory : public jixXMLSoapTransportFactory {
public:
    jixXMLSoapTransport *createTransport() override;
    /* Read by nothing here. */
    int32_t getSetting() const { return m_setting; }
    void setSetting(int32_t v) { m_setting = v; }
    /* The proxy as "host" (or "host:port") and a second text passed on
    ** unchanged; a null host means no proxy, an empty one too. */
    void setProxy(const xstring &host, const xstring &second)
    {
        m_proxyHost = host;
        m_proxySecond = second;
    }
    void getProxy(xstring &host, xstring &second) const
    {
        host = m_proxyHost;
        second = m_proxySecond;
    }

private:
    int32_t m_setting = 0;
    xstring m_proxyHost;
    xstring m_proxySecond;
};

class VYR_EXPORT jixXMLSoapHttpTransport : public jixXMLSoapTransport {
public:
    explicit jixXMLSoapHttpTransport(jixXMLSoapHttpTransportFactory *factory) : m_factory(factory) {}
    ~jixXMLSoapHttpTransport() override;
    bool open(const xstring &url) override;
    qmoOStream *request(const xstring &contentType) override;
    int32_t send(const xstring &action) override;
    qmoIStream *response(xstring &contentType) override;
    bool close() override;
    bool finish() override;
    void checkStatus() override;

    int32_t getState() const { return m_state; }
    int32_t getStatus() const { return m_status; }
    const xstring &getStatusText() const { return m_statusText; }
    bool isXML() const { return m_xml; }

private:
    void dropStreams();

    jixXMLSoapHttpTransportFactory *m_factory;
    xstring m_url;
    xstring m_contentType;
    qmoMemStream *m_body = nullptr;
    qmoIHTTPStream *m_http = nullptr;
    qmoIStream *m_response = nullptr;
    int32_t m_status = 200;
    xstring m_statusText = xstring("");
    bool m_xml = true;
    int32_t m_state = 0;
};

class VYR_EXPORT jixXMLSoapClient {
public:
    /* Runs the one-time SOAP set-up; the first free client of the URL, else
    ** a new one. Taken until release. */
    static jixXMLSoapClient *acquire(const xstring &url);
    void release();

    /* Registers the options of a URL and drops the URL's pooled clients
    ** that are free (a taken one goes when it is given back). */
    static void setConfig(const xstring &url, const jixXMLSoapConfig &config);
    /* All zero when none is registered. */
    static jixXMLSoapConfig getConfig(const xstring &url);
    static void setProxyMap(const xstring &url, jixXMLSoapProxyMap *map);
    static jixXMLSoapProxyMap *getProxyMap(const xstring &url);
    /* Drops every free pooled client. */
    static void clearPool();
    static void setDefaultOptions(const jixXMLSoapConfig &block) { jixXMLSoapConfig::setClientDefaultOptions(block); }
    static jixXMLSoapConfig getDefaultOptions() { return jixXMLSoapConfig::getClientDefaultOptions(); }
    static int32_t takenCount();

    /* Builds a call through the proxy descriptor of the interface's type. */
    static void createCall(const char *interfaceName, const char *methodName, const xany *args, int32_t count,
                           jixXMLSoapCallRecord &call);
    /* A client-side proxy of the interface type for the server at url (of
    ** the server's object known by reference, when given), made by the
    ** type's proxy descriptor and held for the caller. Every failure is
    ** thrown as a jixXSerialization. */
    static xobjectref createProxy(const xstring &url, xrtti *interfaceType, const xstring &reference = xstring());

    /* One invocation; a void method's answers the undefined value. A fault
    ** is thrown as jixXSoapFault, every other failure as a
    ** jixXSerialization (or a jixXSoapHttpTransport when the HTTP exchange
    ** failed), and the client is given back either way. */
    xany invoke(const char *interfaceName, const char *methodName, const xany *args, int32_t count,
                jixS11nContext *context = nullptr);
    /* The same for a call already built. */
    xany invoke(jixXMLSoapCallRecord &call, jixS11nContext *context = nullptr);

    /* The invocation's steps. */
    void ensureTransport();
    qmoOStream *getRequest(const jixXMLMultipartDescr *multipart);
    /* Sends; false when the transport asks for the call again. */
    bool finishCall(jixXMLSoapCallRecord &call, jixS11nContext *context);
    qmoIStream *getResponse(jixXMLMultipartDescr &multipart, bool &isMultipart);
    void checkResponse(const jixXMLSoapCallRecord &call, const jixXMLSoapResponseRecord &response);
    void sendCall(jixXMLSoapCallRecord &call, jixS11nContext *context);
    void receiveResponse(jixXMLSoapCallRecord &call, jixXMLSoapResponseRecord &response,
                         jixS11nContext *context = nullptr);

    const xstring &getURL() const { return m_url; }
    jixXMLSoapConfig getOptions() const { return m_options; }
    jixXMLSoapTransport *getTransport() const { return m_transport; }

private:
    explicit jixXMLSoapClient(const xstring &url);
    ~jixXMLSoapClient();
    friend void jix_soap_client_exit();
    static void dropFree(const char *url);
    [[noreturn]] void raise(const char *id, const xstring &a1 = xstring(), const xstring &a2 = xstring());
    /* Inside a catch block: the failure being handled in the client's
    ** words (a jixXSerialization already is), its text on standard error. */
    static xrchandle<jixXSerialization> currentFailure(jixMessageService *service);
    /* Inside a catch block: the failure path, ending in a throw. */
    [[noreturn]] void failFromCurrent();
    /* Resets and gives the client back, then throws the HTTP failure when
    ** there is one, else error. */
    [[noreturn]] void throwFailure(xrchandle<jixXSerialization> &error);
    void resetClient();

    xstring m_url;
    jixXMLSoapConfig m_options;
    jixXMLSoapSerializer *m_codec;
    bool m_free = false;
    /* Dropped from the pool while taken: deleted when given back. */
    bool m_dropped = false;
    jixXMLSoapTransport *m_transport = nullptr;
    jixXMLSoapClient(const jixXMLSoapClient &) = delete;
    jixXMLSoapClient &operator=(const jixXMLSoapClient &) = delete;
};
