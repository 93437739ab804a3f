/*
** The SOAP client against Python's http.server on loopback: the request the
** server saw (POST, Content-Type, an empty SOAPAction, the call's
** elements), results by "Response" and "Reply", faults travelling with
** status 500, HTTP failures winning over what the body says, and the
** client pool. Calls and responses also go through the codec alone and
** back, checked against ElementTree.
*/
#include <gtest/gtest.h>

#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapclient.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapmsg.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/jix/jixsoap/jixsoapsrc/writertest_types.h"
#include "tests/support/vyrtestthrow.h"

namespace {

// The script binds port 0 so the system picks a free port, and prints that port as its first line.
// After that it prints one JSON line per request, before answering, with the reply chosen by path.
// A reply of None is sent as plain text without an envelope. The main thread blocks reading stdin,
// so the process ends when that pipe closes. Tests must take one line per request, or a later test
// reads an older request.
const char *kServer = R"PY(
import http.server, json, sys, threading

ENV = ('<?xml version="1.0"?><S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/" '
       'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
       'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><S:Body>%s</S:Body></S:Envelope>')
REPLIES = {
    "/calc": (200, "OK", "text/xml", '<m:addResponse xmlns:m="urn:calc"><return xsi:type="xsd:int">5</return></m:addResponse>'),
    "/reply": (200, "OK", "text/xml", '<addReply><return xsi:type="xsd:int">6</return></addReply>'),
    "/badname": (200, "OK", "text/xml", '<subtractResponse><return>5</return></subtractResponse>'),
    "/noreturn": (200, "OK", "text/xml", '<addResponse/>'),
    "/void": (200, "OK", "application/soap+xml", '<pingResponse/>'),
    "/voidreturn": (200, "OK", "text/xml", '<pingResponse><return xsi:type="xsd:int">1</return></pingResponse>'),
    "/fault": (500, "Internal Server Error", "text/xml",
               '<S:Fault><faultcode>S:Server</faultcode><faultstring>broken</faultstring>'
               '<detail><item xsi:type="xsd:string">x</item></detail></S:Fault>'),
    "/twodetails": (500, "Internal Server Error", "text/xml",
                    '<S:Fault><return xsi:type="xsd:int">1</return>'
                    '<detail><item xsi:type="xsd:string">x</item></detail></S:Fault>'),
    "/notfound": (404, "Not Found", "text/plain", None),
    "/noreason": (404, "", "text/plain", None),
    "/charset500": (500, "Internal Server Error", "text/xml; charset=utf-8",
                    '<S:Fault><faultcode>S:Server</faultcode></S:Fault>'),
}

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *args):
        pass
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n).decode()
        print(json.dumps([self.path, self.headers.get("Content-Type"), self.headers.get("SOAPAction"), body]),
              flush=True)
        code, reason, ctype, inner = REPLIES[self.path]
        data = (ENV % inner).encode() if inner is not None else b"no such service"
        self.send_response_only(code, reason)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

srv = http.server.HTTPServer(("127.0.0.1", 0), H)
print(srv.server_port, flush=True)
threading.Thread(target=srv.serve_forever, daemon=True).start()
sys.stdin.read()
)PY";

// The static starts Python on first use and keeps one process for all tests in this program, so
// they share its port and its queue of output lines.
PyProcess &server()
{
    static PyProcess p("python3", kServer);
    return p;
}

std::string url(const char *path) { return "http://127.0.0.1:" + std::to_string(server().Port()) + path; }

/* add(a, b) -> int, ping() -> void, each built from its arguments. */
void buildAdd(const xany *args, int32_t count, jixXMLSoapCallRecord *call)
{
    call->name = xstring("add");
    // Setting a return type is what makes a response without a value an error for this method.
    call->returnType = xrttibasic::get_int();
    // Missing arguments are left out and not sent as null, so tests can call add with none or one.
    // Arguments beyond the second are ignored.
    if (count > 0)
        call->addParam(xstring("a"), args[0]);
    if (count > 1)
        call->addParam(xstring("b"), args[1]);
}

// Leaves returnType at its default, which marks the method as void: its result is undefined, and a
// response carrying a value is refused.
void buildPing(const xany *, int32_t, jixXMLSoapCallRecord *call) { call->name = xstring("ping"); }

void calcInterface()
{
    // The initializer of a static runs once per process, so the type is published and its
    // descriptor attached a single time although SetUp calls this before each test.
    static bool made = [] {
        auto *t = new xrttiobject();
        t->init("ctest::Calc", true, 0, nullptr);
        xrtti::publish(t);
        // Maps a method name to the function that fills in its call record. A name missing here,
        // such as "nope", makes invoke fail before there is any request.
        auto *methods = new xtsdictionary<jixS11nCallBuilder>();
        methods->set("add", buildAdd);
        methods->set("ping", buildPing);
        jixS11nAttach(t, new jixS11nRttiProxy(t, "jix:org.vyrend.test.Calc", 0, methods));
        return true;
    }();
    (void)made;
}

xany num(int32_t v)
{
    xany a;
    a = v;
    return a;
}

// Shows null as "<null>" so that a comparison with "" accepts only a string that is empty and not
// null, as the missing HTTP reason needs.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : xstrview(s); }

/* A transport in memory: asks for the call again as often as told, keeps
** each request's bytes and Content-Type, and answers a canned document. */
class Recording : public jixXMLSoapTransport {
public:
    // The transport owns both streams, so pointers returned by request and response are valid only
    // until the next such call or its destruction.
    ~Recording() override
    {
        delete m_request;
        delete m_response;
    }
    bool open(const xstring &) override { return true; }
    qmoOStream *request(const xstring &type) override
    {
        // Each request starts a new, empty stream, so a repeated call can't be appended to the
        // bytes of the one before. The type is noted here and the body in send, which keeps the
        // two lists in step.
        types.push_back(text(type));
        delete m_request;
        m_request = new qmoMemStream();
        m_request->Open();
        return m_request;
    }
    int32_t send(const xstring &) override
    {
        // The bytes are copied now because the next request deletes this stream.
        bodies.push_back(soaptest::bytesOf(*m_request));
        // The counter is tested before it is lowered. With again at 1, the first send answers
        // JIX_SOAP_SEND_AGAIN and the second, seeing 0, answers JIX_SOAP_SEND_OK.
        return again-- > 0 ? JIX_SOAP_SEND_AGAIN : JIX_SOAP_SEND_OK;
    }
    qmoIStream *response(xstring &type) override
    {
        type = xstring("text/xml");
        delete m_response;
        // Every response gets a fresh stream over a copy of reply, so reading always begins at the
        // start of the document.
        m_response = new qmoMemStream(new std::stringbuf(reply), nullptr);
        return m_response;
    }
    bool close() override { return true; }
    bool finish() override { return true; }
    // There is no HTTP status in memory, so this never raises and the outcome depends on the reply
    // document alone.
    void checkStatus() override {}

    std::vector<std::string> bodies, types;
    // Number of sends still to be answered with a request to repeat.
    int again = 0;
    std::string reply;

private:
    qmoMemStream *m_request = nullptr;
    qmoMemStream *m_response = nullptr;
};

// Copies its settings into each transport at creation. Changing again or reply later affects only
// transports made afterwards, and a transport counting down doesn't alter the value kept here.
class RecordingFactory : public jixXMLSoapTransportFactory {
public:
    jixXMLSoapTransport *createTransport() override
    {
        last = new Recording();
        last->again = again;
        last->reply = reply;
        return last;
    }
    // Points to the newest transport without owning it. Tests read it after invoke returns, so
    // they depend on the transport outliving the call.
    Recording *last = nullptr;
    int again = 0;
    std::string reply;
};

class SoapClient : public soaptest::SoapCore {
protected:
    void SetUp() override
    {
        soaptest::SoapCore::SetUp();
        wtest::pointType();
        calcInterface();
        // A failed assertion in SetUp keeps the test body from running, so a server that did not
        // start is reported once here and not as a series of connection errors.
        ASSERT_GT(server().Port(), 0);
    }
    void TearDown() override
    {
        jixXMLSoapClient::clearPool();
        // Tests call invoke on an acquired client without releasing it, so a count of zero shows
        // that invoke gives the client back itself, also when it raises. Code that acquires a
        // client without invoking must release it.
        EXPECT_EQ(jixXMLSoapClient::takenCount(), 0);
        soaptest::SoapCore::TearDown();
    }

    /* A client of the path with the HTTP transport. */
    jixXMLSoapClient *client(const char *path)
    {
        jixXMLSoapConfig config;
        // Only the address of the factory is passed, so factory_ has to exist for as long as
        // clients of this path may use it. It is a fixture member, and the pool is cleared in
        // TearDown while it is still alive.
        config.setTransportFactory(&factory_);
        jixXMLSoapClient::setConfig(xstring(url(path).c_str()), config);
        return jixXMLSoapClient::acquire(xstring(url(path).c_str()));
    }

    xany call(const char *path, const char *method, std::vector<xany> args = {})
    {
        // No release follows, because invoke returns the client to the pool.
        return client(path)->invoke("ctest::Calc", method, args.data(), (int32_t)args.size());
    }

    std::string failure(const char *path, const char *method, std::vector<xany> args = {})
    {
        // Returns the message of the failure and leaves what was printed meanwhile in stderr_, so
        // a test can compare the two.
        return testSerializationFailure([&] { call(path, method, args); }, &stderr_);
    }

    jixXMLSoapHttpTransportFactory factory_;
    std::string stderr_;
};

TEST_F(SoapClient, CallTravelsAndResultComesBack)
{
    // The second argument contains an ampersand and angle brackets, which must be escaped in the
    // request and read back unchanged by another parser.
    xany result = call("/calc", "add", {num(2), xany("two & <3>")});
    // The reply is typed xsd:int, yet the value arrives as a string holding "5". Callers that need
    // a number have to convert it.
    EXPECT_EQ(result.kind(), xany::String);
    EXPECT_EQ(text(result.toString()), "5");
    std::string seen = server().NextLine();
    /* Python's json and ElementTree read the request the server saw. */
    VyrTestDir dir;
    soaptest::writeFile(dir / "seen.json", seen);
    // Indexing [0][0] goes from the envelope to its first child, the body, and then to the call
    // element. Printing the attribute values without their names avoids the long namespace form of
    // xsi:type.
    std::string fields =
        testCommandOutput("python3 -c \"import json, sys, xml.etree.ElementTree as ET\n"
                          "p, ctype, action, body = json.load(open(sys.argv[1]))\n"
                          "print(p, ctype, repr(action))\n"
                          "call = ET.fromstring(body)[0][0]\n"
                          "print(call.tag, [(c.tag, c.text, sorted(c.attrib.values())) for c in call])\" " +
                          (dir / "seen.json") + " 2>&1");
    // The repr shows '' for a SOAPAction header that is present but empty; a missing header would
    // show as None.
    EXPECT_EQ(fields, "/calc text/xml; charset=\"UTF-8\" ''\n"
                      "add [('a', '2', ['xsd:int']), ('b', 'two & <3>', ['xsd:string'])]");

    EXPECT_EQ(text(call("/reply", "add", {num(1)}).toString()), "6");
    // Drops this request's line so that the next read matches the next request.
    server().NextLine();
    // Besides the undefined result, this path checks that application/soap+xml is accepted as a
    // content type.
    EXPECT_TRUE(call("/void", "ping").isUndefined());
    server().NextLine();
}

TEST_F(SoapClient, FailuresAreReportedInTheClientsWords)
{
    struct Case {
        const char *path, *method;
        // Only the beginning of the message is expected, so entries that report a position can
        // stop before the column number.
        std::string message;
    } cases[] = {
        {"/badname", "add", "SOAP Client Error: Invalid SOAP response name."},
        {"/noreturn", "add", "SOAP Client Error: SOAP call is expected to return a value of JIX type int."},
        {"/voidreturn", "ping", "SOAP Client Error (line 1, column "},
        {"/twodetails", "add", "SOAP Client Error (line 1, column "},
    };
    for (const Case &c : cases) {
        std::string message = failure(c.path, c.method);
        // rfind with position 0 can match only at the start, so this is a test for a prefix that
        // doesn't search the rest of the message.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.path << ": " << message;
        // The failure is also printed, with the same words the exception carries.
        EXPECT_NE(stderr_.find(message), std::string::npos) << stderr_;
        server().NextLine();
    }
    EXPECT_NE(failure("/voidreturn", "ping").find("SOAP call to void method returned a value"), std::string::npos);
    server().NextLine();
    // The fault holds a typed return beside a detail with its own item. That makes two objects
    // where one is allowed, and the 500 status doesn't hide the error.
    EXPECT_NE(failure("/twodetails", "add").find("Only one object can be returned in \"detail\""), std::string::npos);
    server().NextLine();

    // No call record can be built for an unknown method, so no request goes out and there is no
    // server line to take.
    EXPECT_EQ(failure("/calc", "nope"),
              "SOAP Client Error: Failed to generate RPC call for method \"nope\" of JIX interface ctest::Calc.");
    std::string missing =
        testSerializationFailure([&] { client("/calc")->invoke("ctest::Nothing", "add", nullptr, 0); }, &stderr_);
    EXPECT_EQ(missing, "SOAP Client Error: Missing s11n descriptor for JIX type ctest::Nothing.");
    // wtest::Point does have a descriptor, but not one for a proxy, so it is refused with a
    // different message from a type that has none.
    std::string notProxy =
        testSerializationFailure([&] { client("/calc")->invoke("wtest::Point", "add", nullptr, 0); }, &stderr_);
    EXPECT_EQ(notProxy, "SOAP Client Error: Invalid s11n descriptor for proxy of JIX type wtest::Point.");

    /* Nothing listens there: the send fails. */
    jixXMLSoapConfig config;
    config.setTransportFactory(&factory_);
    jixXMLSoapClient::setConfig(xstring("http://127.0.0.1:1/x"), config);
    std::string refused = testSerializationFailure(
        [&] { jixXMLSoapClient::acquire(xstring("http://127.0.0.1:1/x"))->invoke("ctest::Calc", "ping", nullptr, 0); });
    EXPECT_EQ(refused, "SOAP Client Error: Failed to finish writing SOAP call request.");
}

TEST_F(SoapClient, FaultsAndHttpErrors)
{
    // A 500 reply with an XML content type is read as a SOAP fault, so the caller gets its
    // contents and not a plain HTTP error.
    xrchandle<jixXSoapFault> fault = testThrown<jixXSoapFault>([&] { call("/fault", "add"); });
    ASSERT_TRUE(fault);
    // The description comes from the item inside detail, while the fault string stays available
    // separately.
    EXPECT_EQ(text(fault->getDescription()), "x");
    EXPECT_EQ(text(fault->getFaultCode()), "S:Server");
    EXPECT_EQ(text(fault->getFaultString()), "broken");
    server().NextLine();

    // The message form depends on the reason: with one it is "404, Not Found" and without one
    // "404." with a closing full stop. The last case has a well-formed fault in its body, but its
    // content type makes the HTTP error win.
    struct Case {
        const char *path;
        int32_t status;
        const char *reason, *message;
    } cases[] = {
        {"/notfound", 404, "Not Found", "SOAP HTTP Error: 404, Not Found"},
        {"/noreason", 404, "", "SOAP HTTP Error: 404."},
        /* A charset parameter makes it something other than the three XML types. */
        {"/charset500", 500, "Internal Server Error", "SOAP HTTP Error: 500, Internal Server Error"},
    };
    for (const Case &c : cases) {
        // Captures the printed message so that expected failures don't clutter the test output.
        testing::internal::CaptureStderr();
        xrchandle<jixXSoapHttpTransport> e = testThrown<jixXSoapHttpTransport>([&] { call(c.path, "add"); });
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(e) << c.path;
        EXPECT_EQ(e->getStatus(), c.status) << c.path;
        EXPECT_EQ(text(e->getReason()), c.reason) << c.path;
        EXPECT_EQ(text(e->getDescription()), c.message) << c.path;
        server().NextLine();
    }
}

TEST_F(SoapClient, PoolHandsClientsOutPerUrl)
{
    // These clients are only acquired and released, never invoked, so nothing has to answer at the
    // addresses.
    xstring a("http://127.0.0.1:9/a"), b("http://127.0.0.1:9/b");
    jixXMLSoapClient *a1 = jixXMLSoapClient::acquire(a);
    jixXMLSoapClient *a2 = jixXMLSoapClient::acquire(a);
    jixXMLSoapClient *b1 = jixXMLSoapClient::acquire(b);
    // A client that is out can't be handed out again, so a second acquire for the same URL must
    // give another one.
    EXPECT_NE(a1, a2);
    EXPECT_EQ(jixXMLSoapClient::takenCount(), 3);
    a2->release();
    // With a1 still out, the released a2 is the free client for this URL and is reused. It is now
    // taken again, which is why it is released a second time below.
    EXPECT_EQ(jixXMLSoapClient::acquire(a), a2);
    a1->release();
    a2->release();
    b1->release();
    EXPECT_EQ(jixXMLSoapClient::takenCount(), 0);

    /* New options drop the URL's clients only; a taken one goes when given back. */
    jixXMLSoapClient *bTaken = jixXMLSoapClient::acquire(b);
    jixXMLSoapConfig config;
    config.setOmitNulls(true);
    jixXMLSoapClient::setConfig(a, config);
    EXPECT_TRUE(jixXMLSoapClient::getConfig(a).getOmitNulls());
    // A URL that was never configured yields default options and not an error.
    EXPECT_FALSE(jixXMLSoapClient::getConfig(xstring("http://elsewhere/")).getContainerOwnType());
    jixXMLSoapClient *a3 = jixXMLSoapClient::acquire(a);
    EXPECT_TRUE(a3->getOptions().getOmitNulls());
    jixXMLSoapClient::setConfig(b, jixXMLSoapConfig());
    // The client taken before setConfig stays usable until its release, so new options can be set
    // while calls are under way.
    EXPECT_EQ(bTaken->getURL(), b);
    bTaken->release();
    a3->release();

    EXPECT_EQ(jixXMLSoapClient::getProxyMap(a), nullptr);
    jixXMLDummySoapProxyMap map;
    jixXMLSoapClient::setProxyMap(a, &map);
    EXPECT_EQ(jixXMLSoapClient::getProxyMap(a), &map);
    // The map is held by address and this one is a local variable, so it must be detached before
    // the test returns.
    jixXMLSoapClient::setProxyMap(a, nullptr);
}

TEST_F(SoapClient, CallsAskedForAgainAreWrittenAgain)
{
    RecordingFactory factory;
    factory.reply = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                    "<e:Body><pingResponse/></e:Body></e:Envelope>";
    jixXMLSoapConfig config;
    config.setTransportFactory(&factory);
    xstring where("mem:again");
    jixXMLSoapClient::setConfig(where, config);

    // One request to repeat gives two sends: the first is turned away and the second accepted.
    factory.again = 1;
    EXPECT_TRUE(jixXMLSoapClient::acquire(where)->invoke("ctest::Calc", "ping", nullptr, 0).isUndefined());
    ASSERT_EQ(factory.last->bodies.size(), 2u);
    // Equal bodies show that the whole call is written afresh, neither continued nor appended to
    // the first attempt.
    EXPECT_EQ(factory.last->bodies[0], factory.last->bodies[1]);
    EXPECT_NE(factory.last->bodies[0].find("<ping/>"), std::string::npos) << factory.last->bodies[0];
    EXPECT_EQ(factory.last->types[0], "text/xml; charset=\"UTF-8\"");

    /* A transport that never takes the call does not keep the caller forever. */
    jixXMLSoapClient::setConfig(where, config);
    // The setConfig above drops the URL's pooled clients, whose transport would still have the old
    // count. A transport made from here on starts with 1000.
    factory.again = 1000;
    EXPECT_EQ(
        testSerializationFailure([&] { jixXMLSoapClient::acquire(where)->invoke("ctest::Calc", "ping", nullptr, 0); }),
        "SOAP Client Error: Failed to finish writing SOAP call request.");
    // Eight bodies in all mean that the client gives up after the eighth send, far short of the
    // 1000 the transport would ask for.
    EXPECT_EQ(factory.last->bodies.size(), 8u);

    /* A call asking for attachments goes as a multipart body named by its Content-Type. */
    jixXMLSoapClient::setConfig(where, config);
    factory.again = 0;
    // This record goes straight to invoke, without an interface or builder, because flag has to be
    // set by hand.
    jixXMLSoapCallRecord call;
    call.name = xstring("ping");
    call.flag = true;
    EXPECT_TRUE(jixXMLSoapClient::acquire(where)->invoke(call).isUndefined());
    jixXMLMultipartDescr sent;
    ASSERT_TRUE(parseMultipartContentType(xstring(factory.last->types[0].c_str()), sent)) << factory.last->types[0];
    // Only the lengths are fixed here. The values themselves are taken from the header and then
    // looked for in the body, which ties the two together.
    EXPECT_EQ(text(sent.boundary).size(), 40u);
    EXPECT_EQ(text(sent.startId).size(), 32u);
    const std::string &body = factory.last->bodies[0];
    // The body begins with the line break that belongs to the first boundary line, so no text
    // stands before the first part.
    EXPECT_EQ(body.rfind("\r\n--" + text(sent.boundary) + "\r\n", 0), 0u) << body;
    EXPECT_NE(body.find("Content-Id: <" + text(sent.startId) + ">"), std::string::npos) << body;
}

TEST_F(SoapClient, ResponseNamesAreComparedWithoutOnePrefix)
{
    // One prefix, up to the first colon, is dropped from each name before the comparison.
    // "a:b:add" becomes "b:add" and "a:b:addResponse" becomes "b:addResponse", which match; plain
    // "add" against the latter does not. Case and the exact ending count too.
    struct Case {
        const char *method, *response;
        bool ok;
    } cases[] = {
        {"add", "addResponse", true},
        {"add", "addReply", true},
        {"m:add", "n:addResponse", true},
        {"add", "x:addReply", true},
        {"a:b:add", "a:b:addResponse", true},
        {"add", "a:b:addResponse", false},
        {"add", "addresponse", false},
        {"add", "addResponses", false},
        {"add", "add", false},
    };
    // checkResponse is called directly and sends nothing, so the client must be released by hand
    // at the end.
    jixXMLSoapClient *c = jixXMLSoapClient::acquire(xstring("http://127.0.0.1:9/names"));
    for (const Case &k : cases) {
        jixXMLSoapCallRecord call;
        call.name = xstring(k.method);
        jixXMLSoapResponseRecord response;
        response.name = xstring(k.response);
        // A void response to a call without a return type leaves the name as the only thing that
        // can be refused.
        response.kind = JIX_SOAP_RESPONSE_VOID;
        bool ok = true;
        try {
            c->checkResponse(call, response);
        } catch (jixXMLException *e) {
            // At this level the exception has the bare text; the "SOAP Client Error: " in front
            // and the full stop appear only in failures reported through invoke.
            EXPECT_EQ(text(e->getText()), "Invalid SOAP response name");
            // This exception is caught by pointer and deleted, unlike the reference-counted ones,
            // which are released.
            delete e;
            ok = false;
        }
        EXPECT_EQ(ok, k.ok) << k.method << " " << k.response;
    }
    c->release();
}

/* The codec alone: a call and the three kinds of response written and read back. */
TEST_F(SoapClient, CodecWritesAndReadsCallsAndResponses)
{
    // One serializer handles every document below, in both directions, so state left behind by one
    // of them would disturb the next.
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    jixXMLSoapCallRecord call;
    call.name = xstring("add");
    call.addParam(xstring("a"), num(4));
    call.addParam(xstring("p"), xany(wtest::point(3, "t", nullptr)));
    qmoMemStream out;
    // The stream has to be opened before anything is written to it.
    ASSERT_TRUE(out.Open());
    s->serializeCall(out, call);
    // The length is taken from the stream's size, so the document doesn't depend on where its text
    // is terminated.
    std::string doc(out.GetText().c_str(), (size_t)out.GetSize());
    EXPECT_NE(soaptest::parsedTree(doc), "") << doc;
    qmoMemStream in(new std::stringbuf(doc), nullptr);
    jixXMLSoapCallRecord back;
    s->deserializeCall(in, back);
    EXPECT_EQ(text(back.name), "add");
    ASSERT_EQ(back.paramCount(), 2);
    EXPECT_EQ(text(back.paramName(0)), "a");
    EXPECT_EQ(back.paramValue(0).toInt(), 4);
    xany x;
    // Reads the first field of the point, the 3 given above, which shows that an object parameter
    // survives the round trip.
    EXPECT_EQ(wtest::read<0>(x, back.paramValue(1).toObject()).toInt(), 3);

    // faultString is deliberately left unset: no faultstring element may be written, and it must
    // be null and not empty when read back.
    jixXMLSoapResponseRecord fault;
    fault.kind = JIX_SOAP_RESPONSE_FAULT;
    fault.faultCode = xstring("SOAP-ENV:Client");
    fault.value = xany("why");
    qmoMemStream fout;
    ASSERT_TRUE(fout.Open());
    s->serializeResponse(fout, fault);
    std::string fdoc(fout.GetText().c_str(), (size_t)fout.GetSize());
    std::string tree = soaptest::parsedTree(fdoc);
    // The leading number is the depth in the tree: envelope 0, body 1, fault 2, and the fault's
    // children 3.
    EXPECT_NE(tree.find("2 {http://schemas.xmlsoap.org/soap/envelope/}Fault [] ''"), std::string::npos) << tree;
    EXPECT_NE(tree.find("3 faultcode"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("faultstring"), std::string::npos) << tree;
    EXPECT_NE(tree.find("3 detail"), std::string::npos) << tree;
    qmoMemStream fin(new std::stringbuf(fdoc), nullptr);
    jixXMLSoapResponseRecord fback;
    s->deserializeResponse(fin, fback);
    EXPECT_EQ(fback.kind, JIX_SOAP_RESPONSE_FAULT);
    EXPECT_EQ(text(fback.faultCode), "SOAP-ENV:Client");
    EXPECT_TRUE(fback.faultString.IsNull());
    EXPECT_EQ(text(fback.value.toString()), "why");

    jixXMLSoapResponseRecord result;
    result.kind = JIX_SOAP_RESPONSE_VALUE;
    result.name = xstring("addResponse");
    result.value = num(9);
    qmoMemStream rout;
    ASSERT_TRUE(rout.Open());
    s->serializeResponse(rout, result);
    std::string rdoc(rout.GetText().c_str(), (size_t)rout.GetSize());
    // The value element is named after its type here, while the test server calls it "return". The
    // reader takes both, so it doesn't depend on that name.
    EXPECT_NE(rdoc.find("<addResponse>\n<xsd:int xsi:type=\"xsd:int\">9</xsd:int>\n</addResponse>"), std::string::npos)
        << rdoc;
    qmoMemStream rin(new std::stringbuf(rdoc), nullptr);
    jixXMLSoapResponseRecord rback;
    // The reader is told which type to expect before it starts. The value still comes back as the
    // text "9", as it does through the client.
    rback.returnType = xrttibasic::get_int();
    s->deserializeResponse(rin, rback);
    EXPECT_EQ(rback.kind, JIX_SOAP_RESPONSE_VALUE);
    EXPECT_EQ(text(rback.name), "addResponse");
    EXPECT_EQ(text(rback.value.toString()), "9");

    /* A second top element is refused, and so is a response of no kind. */
    jixXMLSoapResponseRecord unset;
    qmoMemStream uout;
    ASSERT_TRUE(uout.Open());
    // The prefix is "SOAP Error" and not "SOAP Client Error", because the serializer is used here
    // without a client around it.
    EXPECT_EQ(testSerializationFailure([&] { s->serializeResponse(uout, unset); }),
              "SOAP Error: Invalid SOAP response kind.");
    s->release();
}

} // namespace
