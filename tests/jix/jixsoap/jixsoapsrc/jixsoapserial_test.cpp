/*
 * Compares the XML that jixXMLSoapSerializer writes, byte for byte, with stored golden documents,
 * and parses much of it back to compare the trees as well. A test builds a value from the wtest
 * types, picks options through jixXMLSoapConfig, and either calls the shared write helper or
 * acquires a serializer from the pool, uses it and releases it. Failing values are checked by
 * message and standard error output, then by whether the same serializer still writes a good
 * document. Process-wide state matters here: the indentation variable, the numeric locale and the
 * count of live wtest objects.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/jix/jixsoap/jixsoapsrc/writertest_types.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestthrow.h"

namespace {

using soaptest::golden;
using soaptest::parsedTree;
using soaptest::readFile;
using soaptest::write;
using soaptest::writeFile;

// Adds to the shared fixture a way to capture a failed write. It also clears the indentation
// variable after each test, because the environment belongs to the process and would otherwise
// carry over into the next test's documents.
class Writer : public soaptest::SoapCore {
protected:
    void TearDown() override
    {
        unsetenv("JIX_DEBUG_XML_INDENT");
        soaptest::SoapCore::TearDown();
    }

    /* The Description of the jixXSerialization that writing value throws,
    ** and what went to standard error meanwhile. */
    std::string failure(jixXMLSoapSerializer *s, const xany &value, qmoOStream *stream = nullptr)
    {
        // Takes the output when the caller passes no stream. A caller that wants the stream itself
        // to fail, as with /dev/full, passes its own.
        qmoMemStream memory;
        EXPECT_TRUE(memory.Open());
        return testSerializationFailure([&] { s->serialize(stream ? *stream : memory, value); }, &stderr_);
    }
    // Filled by failure(), so it is meaningful only after such a call. The tests compare it with
    // the message plus one newline, which also shows that the message was printed exactly once.
    std::string stderr_;
};

xany obj(xobject *o) { return xany(o); }

xany text(const char *t) { return xany(t); }

xany anySeq(std::initializer_list<xany> items)
{
    xanysequence *s = xanysequence_new();
    for (const xany &v : items)
        s->append(v);
    return obj(s);
}

// Gives the defaults with one switch changed. Taking the setter as a member pointer lets a table
// row name the option it is about in a single expression.
jixXMLSoapConfig with(void (jixXMLSoapConfig::*set)(bool), bool on)
{
    jixXMLSoapConfig c;
    (c.*set)(on);
    return c;
}

TEST_F(Writer, DocumentsMatchTheHandWrittenGoldens)
{
    auto point7 = [] { return obj(wtest::point(7, "", nullptr)); };
    auto holder = [] {
        // The same point a is passed twice, so the graph is shared but has no cycle. This must be
        // written without an error, unlike the self-containing point in the failure test.
        xobject *a = wtest::point(1, "a", "n", wtest::point(2, "b", "m"));
        return obj(wtest::holder(wtest::shape(2, text("disc")), a, a, xany() = 4));
    };
    auto anyseq = [] {
        xany real;
        real = 0.5;
        // The cast matters: a plain 1 would store an integer, as the 5 beside it does, and the
        // sequence would lose its only unsigned char item.
        xany flag;
        flag = (unsigned char)1;
        // The empty xany and the null object reference are separate items on purpose, since they
        // are two different kinds of nothing and the golden fixes how each is written.
        return anySeq(
            {xany() = 5, flag, real, text("s"), xany(), xany((xobject *)nullptr), obj(wtest::point(3, "p", ""))});
    };
    auto grid = [] { return obj(wtest::grid()); };
    const jixXMLSoapConfig defaults;
    struct Case {
        const char *golden;
        // A function rather than a value, so that the object graph is built only when its row is
        // reached and is not kept in the table.
        std::function<xany()> value;
        jixXMLSoapConfig options;
    } cases[] = {
        {"null", [] { return xany((xobject *)nullptr); }, defaults},
        {"struct", point7, defaults},
        {"struct-omit-nulls", point7, with(&jixXMLSoapConfig::setOmitNulls, true)},
        {"struct-type-simple", point7, with(&jixXMLSoapConfig::setTypeSimpleValues, true)},
        {"struct-top", point7, with(&jixXMLSoapConfig::setTopElementByType, false)},
        {"union", [] { return obj(wtest::shape(1, xany() = 2.5)); }, defaults},
        {"holder", holder, defaults},
        {"holder-type-union", holder, with(&jixXMLSoapConfig::setTypeUnionMembers, true)},
        {"grid", grid, defaults},
        {"grid-product", grid, with(&jixXMLSoapConfig::setListDimensions, false)},
        {"anyseq", anyseq, defaults},
        {"anyseq-no-own-type", anyseq, with(&jixXMLSoapConfig::setContainerOwnType, false)},
        {"anyseq-registered",
         [] {
             return anySeq({xany() = 5, obj(wtest::point(3, "p", ""))});
         },
         with(&jixXMLSoapConfig::setLibraryTypeNames, false)},
        {"exception",
         [] {
             jixXNull *e = jixXNull::createDefault();
             e->setDescription("boom");
             return obj(e);
         },
         defaults},
        {"text", [] { return text("a\tb\nc\rd\"e&f<g>h\x01i\x1fj"); }, defaults},
        {"reals",
         [] {
             xrealsequence *s = xrealsequence_new();
             // The comma locale test repeats this list and compares with the same golden, so a
             // change here has to be made there and in the golden too.
             for (double v : {0.1, 1e300, 1e-31, 4.9406564584124654e-324, -0.0})
                 s->append(v);
             return obj(s);
         },
         defaults},
        {"pointseq",
         [] {
             // The second item is a null reference, which the default options let through. The
             // failure test turns setAllowNullItems off and expects the same kind of item to be
             // refused.
             return obj(wtest::pointSeq({obj(wtest::point(1, "a", "")), xany((xobject *)nullptr)}));
         },
         defaults},
        {"pointseq-item-type",
         [] {
             return obj(wtest::pointSeq({obj(wtest::point(1, "a", "")), xany((xobject *)nullptr)}));
         },
         with(&jixXMLSoapConfig::setStructItemsAnyType, false)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        std::string expected = golden(c.golden);
        // Stops at a golden that came back empty, before anything is written or compared against
        // it.
        ASSERT_FALSE(expected.empty());
        std::string doc = write(c.value(), c.options);
        EXPECT_EQ(doc, expected);
        // The tree check adds to the byte check. When the bytes differ, equal trees tell that only
        // the layout moved, while different trees point to changed content.
        std::string tree = parsedTree(doc);
        EXPECT_NE(tree, "");
        EXPECT_EQ(tree, parsedTree(expected));
    }
}

TEST_F(Writer, TextComesBackUnchangedThroughAReader)
{
    // A hexadecimal escape takes in every hex digit that follows it, so the letters after \x01 and
    // \x1f must stay outside a to f. With i and j, the escapes end where they should.
    const char original[] = "a\tb\nc\rd\"e&f<g>h\x01i\x1fj";
    std::string tree = parsedTree(write(text(original)));
    // Picks the last line of the tree. If there is no newline, rfind gives npos, adding 1 wraps it
    // to 0, and the whole tree is taken.
    std::string last = tree.substr(tree.rfind('\n') + 1);
    // The tree spells control characters as escapes, hence the doubled backslashes, while quotes,
    // ampersands and angle brackets appear as themselves once the XML has been decoded.
    EXPECT_NE(last.find("'a\\tb\\nc\\rd\"e&f<g>h\\x01i\\x1fj'"), std::string::npos) << last;
}

TEST_F(Writer, DictionaryEntriesComeInSlotOrder)
{
    xintdictionary *d = xintdictionary_new();
    d->set("one", 1);
    d->set("two", 2);
    xany value = obj(d);
    std::vector<std::pair<std::string, std::string>> slots;
    // Walks every slot of the table, used or not. A slot where either getter returns false adds
    // nothing, so the result holds just the entries, in table order rather than in the order they
    // were set.
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        int32_t v = 0;
        if (d->getKeyAt(i, &key) && d->getValueAt(i, &v))
            slots.emplace_back(xstrview(key), std::to_string(v));
    }
    // Has to be an ASSERT, because slots[0] is read next and would be out of range in an empty
    // vector.
    ASSERT_EQ(slots.size(), 2u);
    /* The golden holds the order the table gives these two keys. */
    EXPECT_EQ(slots[0].first, "two");
    std::string doc = write(value);
    EXPECT_EQ(doc, golden("dict"));
    EXPECT_NE(parsedTree(doc), "");
}

TEST_F(Writer, IndentationModesFollowTheEnvironment)
{
    const struct {
        const char *mode;
        const char *golden;
    } cases[] = {{"newlines", "struct"}, {"NONE", "struct-indent-none"}, {"excepttext", "struct-indent-excepttext"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Set anew for each row while the process keeps running, so a value remembered from the
        // first write would make the later rows fail.
        setenv("JIX_DEBUG_XML_INDENT", c.mode, 1);
        std::string doc = write(obj(wtest::point(7, "", nullptr)));
        EXPECT_EQ(doc, golden(c.golden));
        // Whatever the mode does to the layout, the parsed content must equal that of the plain
        // struct golden.
        EXPECT_EQ(parsedTree(doc), parsedTree(golden("struct")));
    }
}

TEST_F(Writer, RealsKeepTheirPointUnderACommaLocale)
{
    /* A host that set a comma LC_NUMERIC: made from the system's locale
    ** sources into the scratch directory. */
    VyrTestDir dir;
    // The slash binds tighter than the plus, so the path is joined first and then placed in the
    // command. Any non-zero exit status is taken as missing locale sources and skips the test.
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir / "de_DE.UTF-8" + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        GTEST_SKIP() << "no de_DE locale sources";
    // Empties the stdio buffers before the fork. Text still pending there would be copied into the
    // child and could be printed twice.
    fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Must come before setlocale, which looks in LOCPATH for the locale just built. The
        // child's exit status tells which step went wrong: 3 for a locale that did not load, 4 for
        // one without a comma, 5 for a document that differs.
        setenv("LOCPATH", dir.path().c_str(), 1);
        if (!setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            _exit(3);
        // Proves that the comma is in force: 0.5 must come out as " 0,5". Without this check, the
        // comparison could pass while testing the ordinary locale.
        char probe[16];
        std::snprintf(probe, sizeof probe, "%4.1f", 0.5);
        if (!std::strchr(probe, ','))
            _exit(4);
        xrealsequence *s = xrealsequence_new();
        for (double v : {0.1, 1e300, 1e-31, 4.9406564584124654e-324, -0.0})
            s->append(v);
        // Leaves through _exit so that the child runs no destructors or exit handlers and never
        // returns into the test runner, where it would go on with the remaining tests as a second
        // process.
        _exit(write(obj(s)) == golden("reals") ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Separates a child killed by a signal from one that exited; WEXITSTATUS means something only
    // for the latter.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Writer, FileStreamsStoreTheGoldenInTextAndBinaryMode)
{
    VyrTestDir dir;
    std::string expected = golden("struct");
    // Python rewrites the golden with each \n turned into \r\n, which gives the bytes expected of
    // text mode from a source independent of the stream classes.
    std::string crlf = testCommandOutput("python3 -c \"import sys\n"
                                         "open(sys.argv[2],'w',newline='\\r\\n').write(open(sys.argv[1]).read())\" " +
                                         std::string(VYR_FIXTURE_DIR "/xml/struct.xml ") + dir / "py.xml");
    // A null serializer opens the file in text mode and must yield the CRLF copy; the binary one
    // must store the golden unchanged.
    const struct {
        qmoIOSerializer *serializer;
        std::string expected;
    } cases[] = {{nullptr, readFile(dir / "py.xml")}, {qmoBinarySerializer::GetInstance(), expected}};
    for (const auto &c : cases) {
        qmoFileStream file;
        ASSERT_TRUE(file.OpenForWrite((dir / "out.xml").c_str(), c.serializer));
        jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
        s->serialize(file, obj(wtest::point(7, "", nullptr)));
        s->release();
        // Closed before the file is read back, so that nothing is left in the stream's buffer.
        file.Close();
        EXPECT_EQ(readFile(dir / "out.xml"), c.expected);
    }
    // Guards the test itself: if the two expected texts were equal, the rows could not tell the
    // modes apart.
    EXPECT_NE(readFile(dir / "py.xml"), expected);
}

TEST_F(Writer, FailuresReachTheCallerAndLeaveTheSerializerUsable)
{
    // Static, so that the enumeration type and its labels outlive the values that refer to them.
    static const char *const labels[] = {"red", "green"};
    static xrttienum *colours = new xrttienum("wtest::Colour", 2, labels);
    auto noNulls = with(&jixXMLSoapConfig::setAllowNullItems, false);
    const struct Case {
        const char *what;
        std::function<xany()> value;
        jixXMLSoapConfig options;
        const char *message;
    } cases[] = {
        {"missing descriptor", [] { return obj(wtest::bare()); }, jixXMLSoapConfig(),
         "SOAP Error: Missing s11n descriptor for JIX type wtest::Bare."},
        {"no XML type name", [] { return obj(wtest::unnamed()); }, with(&jixXMLSoapConfig::setLibraryTypeNames, false),
         "SOAP Error: Failed to determine s11n type name for JIX type wtest::Unnamed."},
        {"non-int discriminator", [] { return obj(wtest::realUnion()); }, jixXMLSoapConfig(),
         "SOAP Error: Unsupported discriminator type real for JIX union wtest::RealUnion - only integer union "
         "discriminators are supported."},
        {"discriminator without case", [] { return obj(wtest::shape(9, xany() = 1)); }, jixXMLSoapConfig(),
         "SOAP Error: Invalid discriminator value in union of JIX type wtest::Shape."},
        {"null item", [] { return obj(wtest::pointSeq({xany((xobject *)nullptr)})); }, noNulls,
         "SOAP Error: Null element encountered in sequence of JIX type wtest::PointSeq."},
        {"too many dimensions", [] { return obj(wtest::deepArray()); }, jixXMLSoapConfig(),
         "SOAP Error: Arrays of more than 100 dimentions are not supported."},
        {"enumeration value", [] { return xany(1, colours); }, jixXMLSoapConfig(),
         "SOAP Error: Enumeration value of JIX type wtest::Colour has no XML form."},
        {"cycle",
         [] {
             wtest::Obj *p = wtest::point(1, "a", "b");
             wtest::Obj *q = wtest::point(2, "c", "d", p);
             // Closes the loop. q already holds p in its last field, so after this line p leads to
             // q and q back to p.
             p->values[3] = q;
             return obj(p);
         },
         jixXMLSoapConfig(), "SOAP Error: Cyclic object graph: an object of JIX type wtest::Point contains itself."},
    };
    const std::string multiple = "SOAP Error: Serialization of several objects in the same SOAP envelope is not "
                                 "supported.";
    const std::string stream = "SOAP Error: Failed to write the XML document: the output stream did not take every "
                               "byte or failed to flush.";
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    // Run after each failure to show that nothing of it stays behind. It restores the default
    // options, writes a known point on the same serializer, and then expects no wtest object to be
    // alive, so the failed value must have gone out of scope before the call.
    auto writesNextValue = [&] {
        s->setOptions(jixXMLSoapConfig());
        qmoMemStream out;
        // An ASSERT in a lambda returns from the lambda only; the test around it goes on with its
        // next step.
        ASSERT_TRUE(out.Open());
        s->serialize(out, obj(wtest::point(7, "", nullptr)));
        EXPECT_EQ(std::string(out.GetText().c_str(), (size_t)out.GetSize()), golden("struct"));
        EXPECT_EQ(wtest::Obj::alive, 0);
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        {
            s->setOptions(c.options);
            xany value = c.value();
            EXPECT_EQ(failure(s, value), c.message);
            EXPECT_EQ(stderr_, std::string(c.message) + "\n");
            if (std::string(c.what) == "cycle") /* unlinked, so the objects go */
                static_cast<wtest::Obj *>(value.toObject())->values[3] = xany((xobject *)nullptr);
        }
        writesNextValue();
    }
    {
        SCOPED_TRACE("second top value");
        // Places one value in the helper ahead of the call. serialize then brings its own, and the
        // envelope would hold two.
        s->helper().addObject(obj(wtest::point(1, "a", "b")));
        EXPECT_EQ(failure(s, obj(wtest::point(2, "c", "d"))), multiple);
        EXPECT_EQ(stderr_, multiple + "\n");
    }
    writesNextValue();
    // On Linux, /dev/full opens normally but fails every write for lack of space, so the error
    // shows up only while writing or flushing. Both modes are tried, and the casts give the two
    // list items one common type, without which the loop would not compile.
    for (qmoIOSerializer *mode : {(qmoIOSerializer *)nullptr, (qmoIOSerializer *)qmoBinarySerializer::GetInstance()}) {
        SCOPED_TRACE("/dev/full");
        qmoFileStream full;
        ASSERT_TRUE(full.OpenForWrite("/dev/full", mode));
        EXPECT_EQ(failure(s, obj(wtest::grid()), &full), stream);
        EXPECT_EQ(stderr_, stream + "\n");
        writesNextValue();
    }
    s->release();
}

TEST_F(Writer, PoolHandsOutFreeSerializersWithTheDefaults)
{
    jixXMLSoapSerializer *a = jixXMLSoapSerializer::acquire();
    jixXMLSoapSerializer *b = jixXMLSoapSerializer::acquire();
    EXPECT_NE(a, b);
    jixXMLSoapConfig changed;
    changed.setOmitNulls(true);
    a->setOptions(changed);
    a->setServiceText("http://server/");
    a->release();
    // a is free again while b is still held, so the pool is expected to hand back a itself. The
    // options are read from both the serializer and its helper, since a reset that reached just
    // one of them would leak the previous user's settings.
    jixXMLSoapSerializer *again = jixXMLSoapSerializer::acquire();
    EXPECT_EQ(again, a);
    EXPECT_FALSE(again->getOptions().getOmitNulls());
    EXPECT_FALSE(again->helper().getOptions().getOmitNulls());
    EXPECT_TRUE(again->helper().getServiceText().IsNull());
    again->release();
    b->release();
}

TEST_F(Writer, NullsUnderOmitNullsWriteNothing)
{
    struct Sink : jixXMLByteSink {
        // Collects over both calls. The second expectation therefore repeats the first text: under
        // setOmitNulls the element y must add no byte at all.
        std::string bytes;
        size_t putn(const char *b, size_t n) override
        {
            bytes.append(b, n);
            return n;
        }
    } sink;
    jixXMLTextWriter text;
    text.init(&sink, nullptr, JIX_XML_INDENT_NONE);
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->elementWriter().writeNull(text, "x", s->helper());
    EXPECT_EQ(sink.bytes, "<x xsi:null=\"true\"/>");
    s->setOptions(with(&jixXMLSoapConfig::setOmitNulls, true));
    s->elementWriter().writeNull(text, "y", s->helper());
    EXPECT_EQ(sink.bytes, "<x xsi:null=\"true\"/>");
    s->release();
}

TEST_F(Writer, WriteFunctionsTypeTheirSimpleFieldsOnlyWhenAsked)
{
    jixXNull *e = jixXNull::createDefault();
    e->setDescription("boom");
    xany value = obj(e);
    EXPECT_NE(write(value).find("<Description>boom</Description>"), std::string::npos);
    // The same object is written twice with different options, so the xsi:type attribute can come
    // only from the option and not from the value.
    EXPECT_NE(write(value, with(&jixXMLSoapConfig::setTypeSimpleValues, true))
                  .find("<Description xsi:type=\"xsd:string\">boom</Description>"),
              std::string::npos);
}

/* A point that asks for the context around its children. */
class Sensitive : public wtest::Obj, public jixS11nContextSensitive {
public:
    Sensitive() : wtest::Obj(wtest::pointType(), 4) { values[0] = 1; }
    void *xcast(xrtti *type) override
    {
        // The cast to the second base moves the pointer to that part of the object. Because the
        // result travels as void *, returning plain this would make the caller use the wrong base.
        // Other types are left to the wtest::Obj answer.
        if (type == jixS11nContextSensitive::descriptor())
            return static_cast<jixS11nContextSensitive *>(this);
        return wtest::Obj::xcast(type);
    }
    // Both calls append to one string, so a single comparison checks their order, their number and
    // whether a context was passed.
    void beginContext(jixS11nContext *c) override { calls += c ? "begin(context) " : "begin(none) "; }
    void endContext(jixS11nContext *c) override { calls += c ? "end(context)" : "end(none)"; }
    std::string calls;
};

TEST_F(Writer, ContextSensitiveObjectsSeeTheContextOfTheWrite)
{
    Sensitive *o = new Sensitive();
    xany value = obj(o);
    jixS11nContext context;
    context.setDefaultValue(xany("model"));
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->setContext(&context);
    qmoMemStream out;
    ASSERT_TRUE(out.Open());
    s->serialize(out, value);
    EXPECT_EQ(o->calls, "begin(context) end(context)");
    /* The context served one write. */
    o->calls.clear();
    s->serialize(out, value);
    EXPECT_EQ(o->calls, "begin(none) end(none)");
    s->release();
    EXPECT_STREQ(xstrview(context.getDefaultValue().toString()), "model");
    // A name that was never set gives a null value; the default "model" does not stand in for it.
    EXPECT_TRUE(context.getValue("absent").isNull());
}

class Proxies : public jixXMLSoapProxyMap {
public:
    // Knows one object at most. While known is null, a real object gets an empty reference, which
    // is what brings about the first failure in the test below.
    xstring getReference(xobject *o, xrttiobject *) override { return o == known ? xstring("ref-1") : xstring(); }
    xobject *getObject(const xstring &, xrttiobject *) override { return nullptr; }
    xobject *known = nullptr;
};

TEST_F(Writer, ProxiesAreWrittenByTheirServerReference)
{
    // Built inside a static initializer, so the type is published and its proxy descriptor
    // attached once per process, even if the test is repeated.
    static xrttiobject *remote = [] {
        auto *t = new xrttiobject();
        t->init("wtest::Remote", true, 0, nullptr);
        xrtti::publish(t);
        jixS11nAttach(t, new jixS11nRttiProxy(t, "jix:org.vyrend.test.Remote", 0, nullptr));
        return t;
    }();
    wtest::Obj *o = new wtest::Obj(remote);
    xany value = obj(o);
    Proxies map;
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->helper().setServerProxyMap(&map);
    EXPECT_EQ(failure(s, value),
              "SOAP Error: Proxy object of JIX Type wtest::Remote is missing in the server proxy map.");
    // The same call now fails with another message, because the map served only the previous
    // write, though that one failed. This is why the map is set again before the write that
    // succeeds.
    EXPECT_EQ(failure(s, value),
              "SOAP Error: Attempt to serialize non-proxy object of JIX type wtest::Remote as a proxy.");
    map.known = o;
    s->helper().setServerProxyMap(&map);
    qmoMemStream out;
    ASSERT_TRUE(out.Open());
    s->serialize(out, value);
    std::string doc(out.GetText().c_str(), (size_t)out.GetSize());
    // The leading and trailing newlines are part of the match: the element stands on its own line,
    // with its type and the reference as attributes and no content.
    EXPECT_NE(doc.find("\n<wtest-Remote xsi:type=\"wtest-Remote\" proxy=\"ref-1\"/>\n"), std::string::npos) << doc;
    EXPECT_NE(parsedTree(doc), "");
    s->release();
}

} // namespace
