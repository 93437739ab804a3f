/*
 * Checks the SOAP configuration flags, the process-wide default blocks, the Content-Type value,
 * content id stripping and the trace hook. The flag tests turn a configuration into a
 * ten-character string through its getters, so one comparison covers every flag and a failure
 * shows which one differs. The default blocks and the trace hook are shared by the whole process,
 * so tests that change them put the saved block or a null hook back before they end. The
 * Content-Type value is also judged from outside, by Python's email parser.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/support/vyrtestcmd.h"

namespace {

class SoapConfig : public soaptest::SoapCore {};

/* The flags in their order 0 to 9 through the getters. */
std::string flags(const jixXMLSoapConfig &c)
{
    const bool f[10] = {
        c.getOmitNulls(),          c.getTypeSimpleValues(),      c.getTypeUnionMembers(), c.getContainerOwnType(),
        c.getStructItemsAnyType(), c.getAllowNullItems(),        c.getListDimensions(),   c.getLibraryTypeNames(),
        c.getTopElementByType(),   c.getSkipUndeclaredElements()};
    std::string out;
    for (bool b : f)
        out += b ? '1' : '0';
    return out;
}

TEST_F(SoapConfig, ConstructorsSetTheFlagsInTheirOrder)
{
    // Flags 3 to 8 are on by default; 0, 1, 2 and 9 are off.
    EXPECT_EQ(flags(jixXMLSoapConfig()), "0001111110");
    EXPECT_EQ(jixXMLSoapConfig().getMessageService(), nullptr);
    EXPECT_EQ(flags(jixXMLSoapConfig(0)), "0000000000");
    /* The seventh parameter is flag 7, the eighth flag 6. */
    const struct {
        // The position counts from 0, so row 6 sets the seventh argument and expects the 1 at
        // index 7 of the string. Rows 6 and 7 are the crossed pair; the other rows land on their
        // own index.
        int param;
        const char *flags;
    } rows[] = {{0, "1000000000"}, {5, "0000010000"}, {6, "0000000100"}, {7, "0000001000"}, {9, "0000000001"}};
    for (const auto &r : rows) {
        bool p[10] = {};
        p[r.param] = true;
        jixXMLSoapConfig c(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
        EXPECT_EQ(flags(c), r.flags) << "parameter " << r.param;
    }
}

TEST_F(SoapConfig, DefaultBlocksAreCopiedInAndOut)
{
    jixXMLSoapConfig saved = jixXMLSoapConfig::getDefaultOptions();
    jixXMLSoapConfig changed;
    changed.setOmitNulls(true);
    jixXMLSoapConfig::setDefaultOptions(changed);
    // Changed after the block was set: if the defaults referred to this object instead of copying
    // it, flag 0 would read 0 below.
    changed.setOmitNulls(false);
    EXPECT_EQ(flags(jixXMLSoapConfig::getDefaultOptions()), "1001111110");
    // The client defaults are a separate block, so setting the general one leaves flag 0 off here.
    EXPECT_EQ(flags(jixXMLSoapConfig::getClientDefaultOptions()), "0001111110");
    jixXMLSoapConfig::setDefaultOptions(saved);
}

TEST_F(SoapConfig, DefaultBlocksAreReadWholeWhileAnotherThreadSetsThem)
{
    jixXMLSoapConfig saved = jixXMLSoapConfig::getDefaultOptions();
    // The two blocks differ in all ten flags, so a read that mixes them gives a string equal to
    // neither.
    const jixXMLSoapConfig set(true, true, true, true, true, true, true, true, true, true), clear(0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; !done.load(); i++)
            jixXMLSoapConfig::setDefaultOptions(i % 2 ? set : clear);
    });
    /* Each read sees one whole block: either one being set or the saved one. */
    std::string torn;
    // Stops at the first mixed read and keeps its string for the failure message.
    for (int i = 0; i < 20000 && torn.empty(); i++) {
        std::string f = flags(jixXMLSoapConfig::getDefaultOptions());
        // The saved block is a valid answer too, as the writer may not have set anything yet.
        if (f != "1111111111" && f != "0000000000" && f != flags(saved))
            torn = f;
    }
    // The writer loops until this is set, so it must come before the join; the restore below must
    // follow the join, or the writer could overwrite it.
    done = true;
    writer.join();
    EXPECT_EQ(torn, "");
    jixXMLSoapConfig::setDefaultOptions(saved);
}

TEST_F(SoapConfig, ContentTypesParseWithPythonsEmailPackage)
{
    const struct {
        const char *boundary;
        const char *start;
        // The fifth word is the charset. Python prints None for a parameter that is absent, so an
        // empty boundary or start must leave its parameter out.
        const char *expected; /* content type, boundary, start, type as Python reads them */
    } rows[] = {
        {nullptr, nullptr, "text/xml None None None UTF-8"},
        {"MIME_boundary-1", "root.part@vyrend", "multipart/related MIME_boundary-1 <root.part@vyrend> text/xml None"},
        {"b", "", "multipart/related b None text/xml None"},
        {"", "id", "multipart/related None <id> text/xml None"},
    };
    for (const auto &r : rows) {
        // A null boundary selects the default constructor, which gives the plain, non-multipart
        // type.
        xstring value = r.boundary ? jixXMLSoapContentType(r.boundary, r.start) : jixXMLSoapContentType();
        // The value reaches Python as one shell argument in single quotes, which keeps the double
        // quotes inside it intact.
        std::string got =
            testCommandOutput("python3 -c \"import sys, email.message\n"
                              "m = email.message.Message()\n"
                              "m['Content-Type'] = sys.argv[1]\n"
                              "print(m.get_content_type(), m.get_param('boundary'), m.get_param('start'), "
                              "m.get_param('type'), m.get_param('charset'))\" '" +
                              std::string(xstrview(value)) + "'");
        EXPECT_EQ(got, r.expected) << xstrview(value);
    }
    EXPECT_STREQ(xstrview(jixXMLSoapContentType("b", "s")), "multipart/related; type=\"text/xml\"; start=\"<s>\"; "
                                                            "boundary=\"b\"");
}

TEST_F(SoapConfig, ContentIdsLoseTheirAngleBrackets)
{
    const struct {
        const char *id;
        const char *stripped; /* null: the null string */
    } rows[] = {{"<part-1@host>", "part-1@host"},
                {"part-1", nullptr},
                {"<part-1", nullptr},
                {"", nullptr},
                {"<>", ""},
                {"<\xc3\xa9t\xc3\xa9>", "\xc3\xa9t\xc3\xa9"}};
    for (const auto &r : rows) {
        xstring s = jixXMLStripContentId(r.id);
        // Null and empty are different answers: "<>" strips to an empty string, while an id
        // lacking either bracket gives null.
        if (r.stripped)
            EXPECT_STREQ(xstrview(s), r.stripped) << r.id;
        else
            EXPECT_TRUE(s.IsNull()) << r.id;
    }
}

// The hook is a plain function without a context argument, so what it receives is collected in a
// global.
std::string g_traced;
void traceInto(const char *area, const char *data) { g_traced += std::string(area) + ": " + data + "\n"; }

TEST_F(SoapConfig, TraceReachesTheHookOnlyWhileOneIsSet)
{
    g_traced.clear();
    jixXMLTrace("unseen");
    jixXMLSetTraceHook(traceInto);
    jixXMLTrace("seen");
    jixXMLSetTraceHook(nullptr);
    jixXMLTrace("unseen again");
    EXPECT_EQ(g_traced, "JIX SOAP: seen\n");
}

} // namespace
