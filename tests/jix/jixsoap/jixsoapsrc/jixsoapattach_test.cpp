/*
** The SOAP client against replies made by Python's email package and sent
** by Python's http.server on loopback: attachment parts read back into the
** objects whose hrefs name them, with the bytes Python's own parser finds in
** each part; a table of malformed replies, each ending with its message and
** nothing left behind; and client-side proxies, made for an interface type
** (also from a "proxy" element of a reply) or refused.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapclient.h"
#include "jix/jixstd/services/jixexcept.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/jix/jixsoap/jixsoapsrc/writertest_types.h"
#include "tests/support/vyrtestthrow.h"

namespace {

/* Each reply is a multipart/related message built with the email package
** (or a plain envelope); the body is what follows its header block, its
** Content-Type goes into the HTTP header. Per request the server prints
** the path and the payload of each attachment part as Python's parser
** reads the body sent back (its length alone when it is long). */
const char *kServer = R"PY(
import email, http.server, io, json, sys, threading
from email import encoders, policy
from email.generator import BytesGenerator
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart

ENV = ('<?xml version="1.0"?><S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/" '
       'xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
       'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><S:Body>%s</S:Body></S:Envelope>')
def doc(body='<body href="cid:b1"/>', thumb='<thumb href="cid:t1"/>', name='<name>report</name>',
        at='<at><x>4</x><label>p</label></at>'):
    return ENV % ('<fetchResponse><return>%s%s%s%s</return></fetchResponse>' % (name, body, thumb, at))
BODY = bytes(range(256)) * 2 + b'\r\n--not the boundary\r\n\x00'
THUMB = b'thumb'

def root(xml=None, maintype='text', subtype='xml'):
    p = MIMEBase(maintype, subtype, charset='UTF-8')
    p.set_payload((xml or doc()).encode())
    p['Content-Transfer-Encoding'] = 'binary'
    p['Content-Id'] = '<root>'
    return p

def blob(data, cid, **headers):
    p = MIMEApplication(data, 'octet-stream', _encoder=encoders.encode_noop)
    p['Content-Transfer-Encoding'] = 'binary'
    if cid is not None:
        p['Content-Id'] = cid
    for k, v in headers.items():
        p[k.replace('_', '-')] = v
    return p

def related(*parts):
    m = MIMEMultipart('related', type='text/xml', start='<root>')
    if not parts:
        m.preamble = 'nothing here'
    for p in parts:
        m.attach(p)
    out = io.BytesIO()
    BytesGenerator(out, policy=policy.HTTP).flatten(m)
    head, body = out.getvalue().split(b'\r\n\r\n', 1)
    return m['Content-Type'], body

def cut(reply, marker, keep):
    ctype, body = reply
    return ctype, body[:body.index(marker) + keep]

GOOD = lambda: related(root(), blob(BODY, '<b1>'), blob(THUMB, '<t1>'))
REPLIES = {
    '/attach': GOOD,
    '/reordered': lambda: related(root(), blob(THUMB, '<t1>'), blob(BODY, '<b1>')),
    '/rootonly': lambda: related(root(doc(body='', thumb=''))),
    '/missing': lambda: related(root(), blob(BODY, '<b1>')),
    '/cutheaders': lambda: cut(GOOD(), b'Content-Id: <t1>', 9),
    '/cutbody': lambda: cut(GOOD(), b'\x00\x01\x02', 100),
    '/unreferenced': lambda: related(root(), blob(BODY, '<b1>'), blob(THUMB, '<t1>'), blob(b'x', '<zz>')),
    '/twice': lambda: related(root(), blob(BODY, '<b1>'), blob(THUMB, '<t1>'), blob(b'again', '<b1>')),
    '/noid': lambda: related(root(), blob(BODY, None)),
    '/emptyid': lambda: related(root(), blob(BODY, '<>')),
    '/unbracketed': lambda: related(root(), blob(BODY, 'b1')),
    '/namehref': lambda: related(root(doc(name='<name href="cid:b1"/>', body='', thumb='')), blob(b'x', '<b1>')),
    '/pointhref': lambda: related(root(doc(at='<at href="cid:b1"/>', body='', thumb='')), blob(b'x', '<b1>')),
    '/toolarge': lambda: related(root(), blob(b'y' * 70000, '<b1>')),
    '/longheader': lambda: related(root(), blob(BODY, '<b1>', X_Pad='a' * 10000)),
    '/manyheaders': lambda: related(root(), blob(BODY, '<b1>', **{'X_N%d' % i: '1' for i in range(100)})),
    '/noroot': lambda: related(),
    '/xmlroot': lambda: related(root(maintype='application'), blob(BODY, '<b1>')),
    '/peer': lambda: ('text/xml', (ENV % '<peerResponse><return proxy="obj-7"/></peerResponse>').encode()),
}

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.0'
    def log_message(self, *args):
        pass
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', '0')))
        ctype, body = REPLIES[self.path]()
        parts = {}
        if ctype.startswith('multipart/'):
            m = email.message_from_bytes(b'Content-Type: ' + ctype.encode() + b'\r\n\r\n' + body, policy=policy.HTTP)
            for p in list(m.iter_parts())[1:]:
                data = p.get_payload(decode=True) or b''
                parts[str(p['Content-Id'])] = data.hex() if len(data) <= 1024 else len(data)
        print(json.dumps([self.path, parts]), flush=True)
        self.send_response_only(200, 'OK')
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

srv = http.server.HTTPServer(('127.0.0.1', 0), H)
print(srv.server_port, flush=True)
threading.Thread(target=srv.serve_forever, daemon=True).start()
sys.stdin.read()
)PY";

PyProcess &replies()
{
    static PyProcess p("python3", kServer);
    return p;
}

std::string replyUrl(const char *path) { return "http://127.0.0.1:" + std::to_string(replies().Port()) + path; }

std::string text(const xstring &s) { return s.IsNull() ? "<null>" : xstrview(s); }

xrttiobject *storeType();

/* A client-side proxy of atest::Store: the server and the reference it
** was made for; its fetch goes through the client. */
class StoreProxy : public xobject {
public:
    StoreProxy(const xstring &url, const xstring &reference) : url(url), reference(reference) {}
    xrttiobject *xgettype() override { return storeType(); }
    void *xcast(xrtti *type) override
    {
        return type == storeType() || (type && type->isSame(xrttiobject::get_object())) ? static_cast<xobject *>(this)
                                                                                        : nullptr;
    }
    xany fetch() { return jixXMLSoapClient::acquire(url)->invoke("atest::Store", "fetch", nullptr, 0); }
    xstring url, reference;
};

xobject *makeStoreProxy(const xstring &url, const xstring &reference) { return new StoreProxy(url, reference); }

void buildFetch(const xany *, int32_t, jixXMLSoapCallRecord *call)
{
    call->name = xstring("fetch");
    call->returnType = wtest::docType();
}

void buildPeer(const xany *, int32_t, jixXMLSoapCallRecord *call)
{
    call->name = xstring("peer");
    call->returnType = storeType();
}

/* An interface type with a proxy descriptor: fetch() -> Doc, peer() ->
** Store; made with a proxy maker, or without one. */
xrttiobject *interfaceType(const char *name, jixS11nCreateProxy maker)
{
    auto *t = new xrttiobject();
    t->init(name, true, 0, nullptr);
    xrtti::publish(t);
    auto *methods = new xtsdictionary<jixS11nCallBuilder>();
    methods->set("fetch", buildFetch);
    methods->set("peer", buildPeer);
    jixS11nAttach(t, new jixS11nRttiProxy(t, "jix:org.vyrend.test.Store", 0, methods, maker));
    return t;
}

xrttiobject *storeType()
{
    static xrttiobject *t = interfaceType("atest::Store", makeStoreProxy);
    return t;
}

std::string hexOf(const std::string &bytes) { return toHex(bytes.data(), bytes.size()); }

wtest::Blob *blobAt(xobject *doc, size_t i)
{
    return static_cast<wtest::Blob *>(jixdatahandler::tryNarrow(static_cast<wtest::Obj *>(doc)->values[i].toObject()));
}

class SoapAttachments : public soaptest::SoapCore {
protected:
    void SetUp() override
    {
        soaptest::SoapCore::SetUp();
        wtest::docType();
        storeType();
        ASSERT_GT(replies().Port(), 0);
        aliveBefore_ = wtest::Obj::alive;
    }
    void TearDown() override
    {
        jixXMLSoapClient::clearPool();
        EXPECT_EQ(jixXMLSoapClient::takenCount(), 0);
        /* Nothing of a read outlives it but what the caller holds. */
        EXPECT_EQ(wtest::Obj::alive, aliveBefore_);
        soaptest::SoapCore::TearDown();
    }

    /* The HTTP transport for the path, then the client of its URL. */
    xstring configured(const char *path)
    {
        xstring where(replyUrl(path).c_str());
        jixXMLSoapConfig config;
        config.setTransportFactory(&factory_);
        jixXMLSoapClient::setConfig(where, config);
        return where;
    }
    xany fetch(const char *path, jixS11nContext *context = nullptr)
    {
        jixXMLSoapCallRecord call;
        jixXMLSoapClient::createCall("atest::Store", "fetch", nullptr, 0, call);
        return jixXMLSoapClient::acquire(configured(path))->invoke(call, context);
    }
    /* The attachment payloads Python read from what it sent, by content id. */
    std::string sent()
    {
        std::string line = replies().NextLine();
        return line.substr(line.find(", ") + 2);
    }

    jixXMLSoapHttpTransportFactory factory_;
    int aliveBefore_ = 0;
};

TEST_F(SoapAttachments, ReplyPartsLandInTheObjectsTheirHrefsName)
{
    struct Case {
        const char *path;
        bool body, thumb;
    } cases[] = {
        {"/attach", true, true},
        {"/reordered", true, true},
        /* An href whose part never comes leaves its field unset. */
        {"/missing", true, false},
        {"/rootonly", false, false},
        /* A part cut short in its headers ends the message there; one cut
        ** short in its bytes ends with them. */
        {"/cutheaders", true, false},
        {"/cutbody", true, false},
    };
    for (const Case &c : cases) {
        jixS11nContext context;
        xany doc = fetch(c.path, &context);
        std::string python = sent();
        ASSERT_EQ(doc.kind(), xany::Object) << c.path;
        xany x;
        EXPECT_EQ(text(wtest::read<0>(x, doc.toObject()).toString()), "report") << c.path;
        EXPECT_EQ(wtest::read<0>(x, wtest::read<3>(x, doc.toObject()).toObject()).toInt(), 4) << c.path;
        EXPECT_EQ(context.getObject().get(), nullptr) << c.path;
        wtest::Blob *body = blobAt(doc.toObject(), 1), *thumb = blobAt(doc.toObject(), 2);
        ASSERT_EQ(body != nullptr, c.body) << c.path;
        ASSERT_EQ(thumb != nullptr, c.thumb) << c.path;
        /* Each part read holds what Python's parser finds in it. */
        if (body) {
            EXPECT_NE(python.find("\"<b1>\": \"" + hexOf(body->bytes) + "\""), std::string::npos) << c.path;
            EXPECT_EQ(body->contentType, "application/octet-stream") << c.path;
            /* The reply's object was the context's while its parts were read. */
            EXPECT_EQ(body->contextObjectType, wtest::docType()) << c.path;
        }
        if (thumb) {
            EXPECT_NE(python.find("\"<t1>\": \"" + hexOf("thumb") + "\""), std::string::npos) << c.path;
        }
    }
}

TEST_F(SoapAttachments, MalformedRepliesEndWithTheirMessage)
{
    struct Case {
        const char *path;
        std::string message;
    } cases[] = {
        {"/unreferenced", "SOAP Client Error: SOAP attachment with content ID \"zz\" is not referenced."},
        {"/twice", "SOAP Client Error: SOAP attachment with content ID \"b1\" is not referenced."},
        {"/noid", "SOAP Client Error: Missing SOAP attachment part content ID."},
        {"/emptyid", "SOAP Client Error: Missing SOAP attachment part content ID."},
        {"/unbracketed", "SOAP Client Error: Missing SOAP attachment part content ID."},
        {"/namehref", "SOAP Client Error: XML element referencing SOAP attachment with content ID \"b1\" does no "
                      "correspond to JIX data handler type."},
        {"/pointhref", "SOAP Client Error: XML element referencing SOAP attachment with content ID \"b1\" does no "
                       "correspond to JIX data handler type."},
        {"/toolarge", "SOAP Client Error: Failed to read SOAP attachment with content ID \"b1\"."},
        {"/longheader", "SOAP Client Error: SOAP multi-part entry headers exceed their limits."},
        {"/manyheaders", "SOAP Client Error: SOAP multi-part entry headers exceed their limits."},
        {"/noroot", "SOAP Client Error: Missing SOAP root part."},
        {"/xmlroot", "SOAP Client Error: Invalid SOAP root part content type: text/xml is expected."},
    };
    for (const Case &c : cases) {
        jixS11nContext context;
        std::string err;
        EXPECT_EQ(testSerializationFailure([&] { fetch(c.path, &context); }, &err), c.message) << c.path;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.path << ": " << err;
        EXPECT_EQ(context.getObject().get(), nullptr) << c.path;
        sent();
    }
}

TEST_F(SoapAttachments, ProxiesAreMadeForInterfaceTypesAndRefusedForOthers)
{
    xstring where = configured("/attach");
    xobjectref proxy = jixXMLSoapClient::createProxy(where, storeType(), xstring("obj-1"));
    auto *store = static_cast<StoreProxy *>(proxy.get());
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->url, where);
    EXPECT_EQ(text(store->reference), "obj-1");
    /* The proxy's call goes to its server and comes back with the parts. */
    xany doc = store->fetch();
    sent();
    wtest::Blob *thumb = blobAt(doc.toObject(), 2);
    ASSERT_NE(thumb, nullptr);
    EXPECT_EQ(thumb->bytes, "thumb");
    /* Without a reference: the proxy of the server's own object. */
    EXPECT_TRUE(static_cast<StoreProxy *>(jixXMLSoapClient::createProxy(where, storeType()).get())->reference.IsNull());

    /* A reply's "proxy" element becomes a proxy of the server that sent it. */
    xstring peerAt = configured("/peer");
    xany peer = jixXMLSoapClient::acquire(peerAt)->invoke("atest::Store", "peer", nullptr, 0);
    sent();
    auto *made = static_cast<StoreProxy *>(peer.toObject());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->url, peerAt);
    EXPECT_EQ(text(made->reference), "obj-7");

    static xrttiobject *noMaker = interfaceType("atest::NoMaker", nullptr);
    static xrttistruct *bare = wtest::makeStruct("atest::Bare", {"x"}, {xrttibasic::get_int()}, {"x"}, nullptr);
    struct Case {
        xstring url;
        xrtti *type;
        const char *message;
    } refused[] = {
        {where, bare, "SOAP Client Error: Missing s11n descriptor for JIX type atest::Bare."},
        {where, nullptr, "SOAP Client Error: Missing s11n descriptor for JIX type ."},
        {where, wtest::pointType(), "SOAP Client Error: Invalid s11n descriptor for proxy of JIX type wtest::Point."},
        {where, noMaker,
         "SOAP Client Error: Failed to create client-side SOAP proxy for JIX type atest::NoMaker - unknown server "
         "URL."},
        {xstring(), storeType(),
         "SOAP Client Error: Failed to create client-side SOAP proxy for JIX type atest::Store - unknown server URL."},
        {xstring(""), storeType(),
         "SOAP Client Error: Failed to create client-side SOAP proxy for JIX type atest::Store - unknown server URL."},
    };
    for (const Case &c : refused) {
        std::string err;
        EXPECT_EQ(testSerializationFailure([&] { jixXMLSoapClient::createProxy(c.url, c.type); }, &err), c.message);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
    }
}

} // namespace
