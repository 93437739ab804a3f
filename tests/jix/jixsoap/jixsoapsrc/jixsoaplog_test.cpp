/*
** The serializer's logging: the area "JIXSOAP" made at load, the writer,
** reader and client loggers each entry holds, and the records written in
** the area (the handler's at level 2, the client's at level 3). Logging is
** fixed on or off at first use, so each mode runs in children started with
** the environment that chooses it; with it off nothing may be written and
** no logger touched.
*/
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basictk/baselib/logging/qmolog.h"
#include "basictk/baselib/logging/qmologimpl.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapcall.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapclient.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaplog.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "tests/basictk/baselib/logging/qmolog_testutil.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/support/qmoloadrow_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestthrow.h"

namespace {

/* A transport in memory that answers every call with a void response. */
class PingTransport : public jixXMLSoapTransport {
public:
    ~PingTransport() override
    {
        delete m_request;
        delete m_response;
    }
    bool open(const xstring &) override { return true; }
    qmoOStream *request(const xstring &) override
    {
        delete m_request;
        m_request = new qmoMemStream();
        m_request->Open();
        return m_request;
    }
    int32_t send(const xstring &) override { return JIX_SOAP_SEND_OK; }
    qmoIStream *response(xstring &type) override
    {
        type = xstring("text/xml");
        delete m_response;
        m_response = new qmoMemStream(
            new std::stringbuf(
                "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                "<e:Body><pingResponse/></e:Body></e:Envelope>"),
            nullptr);
        return m_response;
    }
    bool close() override { return true; }
    bool finish() override { return true; }
    void checkStatus() override {}

private:
    qmoMemStream *m_request = nullptr;
    qmoMemStream *m_response = nullptr;
};

class PingTransportFactory : public jixXMLSoapTransportFactory {
public:
    jixXMLSoapTransport *createTransport() override { return new PingTransport(); }
};

/* A serialize, a deserialize of what it wrote, a failing deserialize and
** a void SOAP call; the failure leaves the caller's logger current. */
void runEveryEntry()
{
    xany value;
    value = 5;
    std::string doc = soaptest::write(value);
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    qmoMemStream in(new std::stringbuf(doc), nullptr);
    EXPECT_EQ(s->deserialize(in).toInt(), 5);
    qmoMemStream bad(new std::stringbuf("<notSoap/>"), nullptr);
    EXPECT_NE(testSerializationFailure([&] { s->deserialize(bad); }), "");
    s->release();

    PingTransportFactory factory;
    jixXMLSoapConfig config;
    config.setTransportFactory(&factory);
    xstring where("mem:ping");
    jixXMLSoapClient::setConfig(where, config);
    jixXMLSoapCallRecord call;
    call.name = xstring("ping");
    call.addParam(xstring("a"), value);
    EXPECT_TRUE(jixXMLSoapClient::acquire(where)->invoke(call).isUndefined());
    jixXMLSoapClient::clearPool();
}

/* The file's lines less their time stamps. */
std::vector<std::string> untimedLines(const std::string &path)
{
    std::vector<std::string> lines = logTestLines(path);
    for (std::string &line : lines)
        line.erase(0, line.find(": ") + 2);
    return lines;
}

/* The serializer's tests' set-up; logging's first use is the area's row.
** An active manager holds a base reference until unload: given back here
** as unload would. */
class SoapLogChild : public soaptest::SoapCore {
protected:
    void SetUp() override
    {
        soaptest::SoapCore::SetUp();
        const char *dir = getenv("QVL_LOG_DIR");
        ASSERT_NE(dir, nullptr);
        soapDir_ = dir;
    }
    void TearDown() override
    {
        if (!qmoLogInactive)
            loadrowtest::runExit(QMO_LOAD_LOG_SETUP_REF);
        soaptest::SoapCore::TearDown();
        EXPECT_EQ(JIXSOAP_LOG_AREA, nullptr);
    }
    std::string soapDir_;
};

class SerializerLogOnChild : public SoapLogChild {};
class SerializerLogOffChild : public SoapLogChild {};

} // namespace

TEST(SerializerLog, RecordsOnlyWhileLoggingIsOn)
{
    VyrTestDir on, off;
    testExpectChildrenPass("SerializerLogOnChild", "QVL_LOG_ACTIVATE=t QVL_LOG_DIR='" + on.path() + "'");
    testExpectChildrenPass("SerializerLogOffChild", "env -u QVL_LOG_ACTIVATE QVL_LOG_DIR='" + off.path() + "'");
}

TEST_F(SerializerLogOnChild, AreaIsMadeAtLoad)
{
    ASSERT_FALSE(qmoLogInactive);
    ASSERT_NE(JIXSOAP_LOG_AREA, nullptr);
    EXPECT_EQ(qmoLogFindArea("JIXSOAP"), JIXSOAP_LOG_AREA);
    EXPECT_STREQ(JIXSOAP_LOG_AREA->name.c_str(), "JIXSOAP");
    EXPECT_STREQ(JIXSOAP_LOG_AREA->description.c_str(), "Log area JIXSOAP");
    qmoLogNameMap<qmoString> areas;
    qmoLogListAreas(&areas);
    qmoString description;
    EXPECT_TRUE(areas.Lookup("JIXSOAP", description));
    EXPECT_STREQ(description.c_str(), "Log area JIXSOAP");
    /* No configuration admits a level: nothing is written in it. */
    EXPECT_FALSE(jixSoapLogEnabled(ERROR));
}

/* Each level gives its own file; the handler's lines need level 2, the
** client's level 3, the loggers' own lines none. */
TEST_F(SerializerLogOnChild, EntriesWriteUnderTheirLoggersAtTheirLevels)
{
    struct Case {
        LogLevelT level;
        bool handler;
        bool client;
    };
    const Case cases[] = {{WARNING, false, false}, {INFO, true, false}, {DEBUG, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        std::string name = "soap" + std::to_string(c.level);
        ASSERT_EQ(qmoLogTieFile((name + "*").c_str(), nullptr, soapDir_.c_str(), name.c_str()), E_OK);
        qmoLogger *app = qmoLogGetCurrentManager()->GetLogger(name.c_str(), "Application", nullptr);
        qmoLogPushLogger(app);
        qmoLogSetAreaLevel(JIXSOAP_LOG_AREA, c.level);

        runEveryEntry();
        qmoLogger *current = qmoLogGetCurrentLogger();
        EXPECT_EQ(current, app);
        current->Release();
        qmoLogPopLogger();
        app->Release();

        const std::string writer = name + ".jixsoap_writer", reader = name + ".jixsoap_reader";
        const std::string client = name + ".jixsoap_clnt", area = ": JIXSOAP: ";
        std::vector<std::string> expected = {"S: " + name + ": Application started"};
        auto write = [&](const std::string &logger) {
            expected.push_back("S: " + logger + ": JIX SOAP Writer started");
            expected.push_back("F: " + logger + ": JIX SOAP Writer finished");
        };
        auto read = [&](const std::string &logger, bool ends) {
            expected.push_back("S: " + logger + ": JIX SOAP Reader started");
            if (c.handler)
                expected.push_back("I: " + logger + area + "jixXMLHandler::startDocument");
            if (c.handler && ends)
                expected.push_back("I: " + logger + area + "jixXMLHandler::endDocument");
            expected.push_back("F: " + logger + ": JIX SOAP Reader finished");
        };
        auto clientLine = [&](const std::string &text) {
            if (c.client)
                expected.push_back("D: " + client + area + text);
        };
        write(writer);
        read(reader, true);
        read(reader, false); /* the envelope is refused: no end of document */
        expected.push_back("S: " + client + ": JIX SOAP Client started");
        clientLine("** Send RPC request ping(a)");
        clientLine("Begin request SOAP s11n");
        write(client + ".jixsoap_writer");
        clientLine("End request SOAP s11n");
        clientLine("Exiting jixXMLSoapClient::sendCall");
        clientLine("Begin response SOAP des11n");
        read(client + ".jixsoap_reader", true);
        clientLine("End response SOAP des11n");
        clientLine("** Receive RPC response pingResponse");
        expected.push_back("F: " + client + ": JIX SOAP Client finished");
        expected.push_back("F: " + name + ": Application finished");
        EXPECT_EQ(untimedLines(soapDir_ + "/" + name + ".1"), expected);
    }
    qmoLogSetAreaLevel(JIXSOAP_LOG_AREA, DISABLED);
}

TEST_F(SerializerLogOffChild, NothingIsWrittenAndNoLoggerTouched)
{
    ASSERT_TRUE(qmoLogInactive);
    EXPECT_EQ(JIXSOAP_LOG_AREA, nullptr);
    EXPECT_EQ(qmoLogFindArea("JIXSOAP"), nullptr);
    ASSERT_EQ(qmoLogTieFile("*", nullptr, soapDir_.c_str(), "soap"), E_OK);
    runEveryEntry();
    /* A scoped logger would have left the dummy logger on the stack. */
    EXPECT_TRUE(qmoLogG.mainStack->IsEmpty());
    DIR *dir = opendir(soapDir_.c_str());
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (dirent *e = readdir(dir))
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    closedir(dir);
    EXPECT_EQ(names, std::vector<std::string>{});
}
