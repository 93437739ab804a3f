/*
 * These tests pin down how SOAP type descriptors and XML names are looked up, from single
 * descriptors to whole qualified names. The first group checks descriptor kinds, the registries
 * keyed by namespace and type name, field tables and the data handler conversion. The second group
 * resolves names such as "t:Thing" in steps: a stack of prefix mappings turns the prefix into a
 * namespace, and the types registered for that namespace give the descriptor. The last group
 * covers the parts beneath that: classifying namespace URIs, caching prefixed names and handling
 * UTF-16 text as 7-bit text. Registrations change state shared by the whole process, so tests that
 * add prefixes or namespaces do their work inside soaptest::inFreshProcess.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/services/jixexcept.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"

namespace {

// Adds nothing to the shared core fixture; it only gives the registry tests a suite name of their
// own.
class S11nRegistry : public soaptest::SoapCore {};

/* Which of the thirteen kind tests a descriptor answers true to, in slot
** order, as a string of 0 and 1; each true test hands back the descriptor. */
std::string kinds(jixS11nRtti *d)
{
    std::string r;
    void *out = nullptr;
// Each expansion asks the same question twice, with and without the out pointer, and both answers
// must agree. The pointer starts as null, so a test that answers false must also leave it null.
// Kind is pasted into the method name and printed on failure, which tells the thirteen expansions
// apart.
#define JIX_TEST_KIND(Kind, Type)                                                                                      \
    {                                                                                                                  \
        Type *o = nullptr;                                                                                             \
        bool yes = d->is##Kind(&o);                                                                                    \
        r += yes ? '1' : '0';                                                                                          \
        EXPECT_EQ(o, yes ? static_cast<Type *>(d) : nullptr) << #Kind;                                                 \
        EXPECT_EQ(d->is##Kind(), yes);                                                                                 \
    }
    (void)out;
    // The order of these lines fixes the position of each digit in the result, so adding or moving
    // a kind means rewriting the expected strings in KindTestsFollowTheClassTree.
    JIX_TEST_KIND(Basic, jixS11nRttiBasic)
    JIX_TEST_KIND(External, jixS11nRttiExternal)
    JIX_TEST_KIND(Class, jixS11nRttiClass)
    JIX_TEST_KIND(Struct, jixS11nRttiStruct)
    JIX_TEST_KIND(Interface, jixS11nRttiInterface)
    JIX_TEST_KIND(Exception, jixS11nRttiException)
    JIX_TEST_KIND(Union, jixS11nRttiUnion)
    JIX_TEST_KIND(Array, jixS11nRttiArray)
    JIX_TEST_KIND(Sequence, jixS11nRttiSequence)
    JIX_TEST_KIND(Dictionary, jixS11nRttiDictionary)
    JIX_TEST_KIND(DictEntry, jixS11nRttiDictEntry)
    JIX_TEST_KIND(DataHandler, jixS11nRttiDataHandler)
    JIX_TEST_KIND(Proxy, jixS11nRttiProxy)
#undef JIX_TEST_KIND
    return r;
}

TEST_F(S11nRegistry, KindTestsFollowTheClassTree)
{
    /* Descriptors are never deleted: these live to the end of the run. */
    static jixS11nRttiDictEntry entry(nullptr, "t:Entry", "key", "value");
    static jixS11nRttiBasic basic(nullptr, "t:a");
    static jixS11nRttiClass cls(nullptr, "t:a", nullptr, nullptr, 0);
    static jixS11nRttiStruct st(nullptr, "t:a");
    static jixS11nRttiExternal ext(nullptr, "t:a");
    static jixS11nRttiException exc(nullptr, "t:a");
    static jixS11nRttiInterface intf(nullptr, "t:a");
    static jixS11nRttiUnion uni(nullptr, "t:a", nullptr, nullptr, nullptr, 0, nullptr);
    static jixS11nRttiArray arr(nullptr, "t:a", nullptr, nullptr, nullptr, nullptr, nullptr);
    static jixS11nRttiSequence seq(nullptr, "t:a", nullptr, nullptr, nullptr, (jixS11nSetItemAny) nullptr);
    static jixS11nRttiDictionary dict(nullptr, "t:a", nullptr, nullptr, &entry, nullptr, nullptr, nullptr, nullptr);
    static jixS11nRttiDataHandler handler(nullptr, "t:a", 0);
    static jixS11nRttiProxy proxy(nullptr, "t:a", 0, nullptr);
    // A descriptor answers true for its own kind and for the kinds it derives from. For ext the
    // string is "0111000000000": digits two, three and four are set, so it counts as External,
    // Class and Struct. Arrays, sequences and dictionaries are classes but not structs, while
    // basic, entry, data handler and proxy descriptors match one kind only.
    struct {
        jixS11nRtti *d;
        const char *expected; /* Bas Ext Cla Str Int Exc Uni Arr Seq Dic Ent Dat Pro */
    } rows[] = {
        {&basic, "1000000000000"}, {&cls, "0010000000000"},  {&st, "0011000000000"},    {&ext, "0111000000000"},
        {&exc, "0011010000000"},   {&intf, "0011100000000"}, {&uni, "0011001000000"},   {&arr, "0010000100000"},
        {&seq, "0010000010000"},   {&dict, "0010000001000"}, {&entry, "0000000000100"}, {&handler, "0000000000010"},
        {&proxy, "0000000000001"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(kinds(r.d), r.expected);
}

TEST_F(S11nRegistry, BasicTypesAreAttachedAndRegistered)
{
    // Each row ties a runtime type to its descriptor and schema name. The loop then checks the
    // link in both directions: descriptor to type through getRtti, and type to descriptor both by
    // pointer and by the type's own name.
    struct {
        xrtti *type;
        jixS11nRtti *d;
        const char *typeName;
    } rows[] = {
        {xrttibasic::get_bool(), jixS11nBoolDescriptor(), "xsd:boolean"},
        {xrttibasic::get_int(), jixS11nIntDescriptor(), "xsd:int"},
        {xrttibasic::get_real(), jixS11nRealDescriptor(), "xsd:double"},
        {xrttibasic::get_string(), jixS11nStringDescriptor(), "xsd:string"},
        {xrttibasic::get_any(), jixS11nAnyDescriptor(), "xsd:anyType"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(r.d->getTypeName(), r.typeName);
        EXPECT_EQ(r.d->getRtti(), r.type);
        EXPECT_EQ(jixS11nGetDescriptor(r.type), r.d);
        EXPECT_EQ(jixS11nGetDescriptorByName(r.type->nameText()), r.d);
        EXPECT_TRUE(r.d->isBasic());
    }
    // The generic SOAP array has no single runtime type behind it, so code that calls getRtti on a
    // descriptor must expect null.
    EXPECT_EQ(jixS11nSoapArrayDescriptor()->getRtti(), nullptr);
    jixS11nRttiNsTypeMap *xsd = jixS11nFindTypeMap("http://www.w3.org/2001/XMLSchema");
    // ASSERT rather than EXPECT, because the lines below dereference the map and would crash on
    // null.
    ASSERT_NE(xsd, nullptr);
    // Several schema names can share one descriptor: "long" finds the same one as "int", and
    // "float" the same one as "double". A schema name without a registration, such as "decimal",
    // gives null instead of a near match.
    EXPECT_EQ(xsd->find("long"), jixS11nIntDescriptor());
    EXPECT_EQ(xsd->find("float"), jixS11nRealDescriptor());
    EXPECT_EQ(xsd->find("decimal"), nullptr);
    ASSERT_NE(jixS11nFindTypeMap("http://schemas.xmlsoap.org/soap/encoding/"), nullptr);
    EXPECT_EQ(jixS11nFindTypeMap("http://schemas.xmlsoap.org/soap/encoding/")->find("Array"),
              jixS11nSoapArrayDescriptor());
}

TEST_F(S11nRegistry, RegistriesReplaceAndReport)
{
    /* Prefixes and default collections stay registered for good. */
    soaptest::inFreshProcess([] {
        // Both descriptors carry the same type name, so only their addresses show which
        // registration won.
        static jixS11nRttiBasic first(nullptr, "r:T"), second(nullptr, "r:T");
        jixS11nRegisterPrefix("r", "urn:registry-test");
        jixS11nRegisterType("urn:registry-test", "T", &first);
        // Registering a name again replaces the earlier entry: the lookup that follows must find
        // second, not first.
        jixS11nRegisterType("urn:registry-test", "T", &second);
        EXPECT_EQ(jixS11nFindTypeMap("urn:registry-test")->find("T"), &second);
        jixS11nUnregisterType("urn:registry-test", "T");
        // Removing the last type leaves the namespace's map in place. This line depends on that,
        // since it calls find on the returned map without a null check.
        EXPECT_EQ(jixS11nFindTypeMap("urn:registry-test")->find("T"), nullptr);
        // Unregistering from a namespace that was never registered must be harmless.
        jixS11nUnregisterType("urn:none", "T");

        EXPECT_EQ(jixS11nPrefixOfUri("urn:registry-test"), "r");
        EXPECT_TRUE(jixS11nPrefixOfUri("urn:unregistered").IsNull());
        // Binding an existing prefix to another URI moves it rather than adding a second entry.
        // The loop below walks all registered prefixes and must meet "r" exactly once, with the
        // new URI.
        jixS11nRegisterPrefix("r", "urn:registry-test-2");
        EXPECT_EQ(jixS11nPrefixOfUri("urn:registry-test-2"), "r");
        int found = 0;
        for (int32_t i = 0; i < jixS11nPrefixCount(); i++) {
            xstring p, u;
            // jixS11nPrefixAt reports success separately from its out strings, so p and u are read
            // only after it returns true.
            if (jixS11nPrefixAt(i, &p, &u) && p == "r") {
                EXPECT_EQ(u, "urn:registry-test-2");
                found++;
            }
        }
        EXPECT_EQ(found, 1);

        jixS11nRegisterDefaultCollection("r:Elem", &first);
        EXPECT_EQ(jixS11nFindDefaultCollection("r:Elem"), &first);
        // A default collection is found only under its exact element name; another name in the
        // same prefix gives null.
        EXPECT_EQ(jixS11nFindDefaultCollection("r:Other"), nullptr);
    });
}

TEST_F(S11nRegistry, StructFieldsAndDeprecatedNames)
{
    // The casts select the constructor overload, since a bare nullptr would not say which kind of
    // setter is meant.
    static jixS11nRttiField a(nullptr, "alpha", (jixS11nSetFieldText) nullptr);
    static jixS11nRttiField b(nullptr, "beta", (jixS11nSetFieldAny) nullptr);
    // A second field named "beta" on purpose: findByName must return the first match in table
    // order, which is b and not b2.
    static jixS11nRttiField b2(nullptr, "beta", (jixS11nSetFieldObject) nullptr);
    static jixS11nRttiField *const fields[] = {&a, &b, &b2};
    static jixS11nRttiFieldTable table = {3, fields};
    static jixS11nRttiStruct s(nullptr, "t:S", &table, nullptr, nullptr, 0);
    EXPECT_EQ(s.getFieldCount(), 3);
    EXPECT_EQ(s.getField(1), &b);
    // Valid indexes run from 0 to 2 here, and the index equal to the count gives null instead of
    // reading past the array.
    EXPECT_EQ(s.getField(3), nullptr);
    EXPECT_EQ(table.findByName("beta"), &b);
    EXPECT_EQ(table.findByName(u"beta"), &b);
    // "bet" is a leading part of "beta", so this proves that the UTF-16 comparison covers the
    // whole name and does not stop at the end of the shorter one.
    EXPECT_EQ(table.findByName(u"bet"), nullptr);
    EXPECT_EQ(table.findByName("gamma"), nullptr);
    EXPECT_EQ(std::u16string(a.getWideName()), u"alpha");

    s.addDeprecatedName("old1");
    // One call may carry several names separated by semicolons. They are stored as separate
    // entries, so "old3" can be looked up alone while the joined text "old2;old3" is not a key.
    // The list getter joins all names again in the order they were added.
    s.addDeprecatedName("old2;old3");
    EXPECT_EQ(s.getDeprecatedList(), "old1;old2;old3");
    // Starts at 1 so that the 0 read afterwards proves lookup wrote the value.
    unsigned char v = 1;
    EXPECT_TRUE(s.getDeprecatedNames()->lookup("old3", &v));
    EXPECT_EQ(v, 0);
    EXPECT_FALSE(s.getDeprecatedNames()->lookup("old2;old3", nullptr));
}

TEST_F(S11nRegistry, SoapProxyMarker)
{
    // The marker type is found by name in the general type registry, and repeated calls must
    // return the same object, so it can be compared by address.
    xrttiobject *t = jixS11nSoapProxyType();
    EXPECT_EQ(xrtti::lookup("_s11n_soapproxy"), t);
    EXPECT_FALSE(t->isRefCounted());
    EXPECT_EQ(t, jixS11nSoapProxyType());
    xrchandle<xstringsequence> plain(new xstringsequence());
    EXPECT_FALSE(jixS11nIsSoapProxy(plain.get()));
    EXPECT_FALSE(jixS11nIsSoapProxy(nullptr));
}

TEST_F(S11nRegistry, DataHandlerConversion)
{
    EXPECT_EQ(jixS11nRttiDataHandler::toDataHandler(nullptr), nullptr);
    // The undefined marker is a special pointer value, not a real object. It has to pass through
    // unchanged and must not be inspected for its type, just as null stays null above.
    EXPECT_EQ(reinterpret_cast<xobject *>(jixS11nRttiDataHandler::toDataHandler(XOBJECT_UNDEFINED)), XOBJECT_UNDEFINED);
    xrchandle<xstringsequence> other(new xstringsequence());
    // Filled only in the catch block. If nothing is thrown it stays empty, and if another
    // exception arrives it becomes "(other)", so the final comparison fails in both cases.
    std::string name;
    try {
        jixS11nRttiDataHandler::toDataHandler(other.get());
    } catch (xthrowable *e) {
        jixXTypeMismatch *m = jixXTypeMismatch::tryNarrow(e);
        // The type name is copied into a std::string before the exception is released, so the
        // check after the block does not touch the released object.
        name = m ? (const char *)m->getTypeName() : "(other)";
        xrcrelease(e);
    }
    EXPECT_EQ(name, "jixdatahandler::DataHandler");
}

/* ---- Resolution ---- */

class Resolution : public soaptest::SoapCore {
protected:
    void SetUp() override { soaptest::SoapCore::SetUp(); }
    /* Runs body in a child, with "t" bound to the test namespace, "Thing"
    ** registered in it and the stack entries built over them: a registered
    ** prefix or namespace is never removed. An entry takes a namespace's
    ** types when the mapping is added, so the types come first. */
    void withTestNamespace(const std::function<void()> &body)
    {
        soaptest::inFreshProcess([&] {
            jixS11nRegisterPrefix("t", "urn:resolve-test");
            jixS11nRegisterType("urn:resolve-test", "Thing", &thingType());
            outer = std::make_unique<jixXMLNsPfxMapStackEntry>();
            inner = std::make_unique<jixXMLNsPfxMapStackEntry>();
            other = std::make_unique<jixXMLNsPfxMapStackEntry>();
            // The outer entry holds SOAP-ENC and the default namespace. Because the empty prefix
            // is bound to the test namespace, the bare name "Thing" resolves to the same type as
            // "t:Thing".
            outer->addNsMapping("SOAP-ENC", jixXMLSoapEncUri(), JIX_NS_SOAP_ENC);
            outer->addNsMapping("", "urn:resolve-test", JIX_NS_OTHER);
            // Uses an older schema URI on purpose: the built-in types must be recognised for it as
            // well, not just for the 2001 one.
            inner->addNsMapping("xsd", "http://www.w3.org/2000/08/XMLSchema", JIX_NS_XSD);
            inner->addNsMapping("t", "urn:resolve-test", JIX_NS_OTHER);
            // Bound to a URI that has no registered types, which lets a test tell a known prefix
            // with nothing behind it from an unknown prefix.
            inner->addNsMapping("u", "urn:not-registered", JIX_NS_OTHER);
            other->addNsMapping("s", jixXMLSchemaUri(), JIX_NS_XSD);
            body();
        });
    }
    /* Made on first use: no string may be built before the core is set up. */
    static jixS11nRttiBasic &thingType()
    {
        static jixS11nRttiBasic d(nullptr, "t:Thing");
        return d;
    }
    void TearDown() override
    {
        // The entries hold strings, so they must go before the base class takes the core down.
        // Resetting a pointer that was never filled does nothing.
        outer.reset();
        inner.reset();
        other.reset();
        soaptest::SoapCore::TearDown();
    }
    /* Built in the child: a stack entry holds strings, and the fixture's
    ** members are built before the core is set up. */
    std::unique_ptr<jixXMLNsPfxMapStackEntry> outer, inner, other;
};

TEST_F(Resolution, QualifiedNamesAgainstTheStack)
{
    withTestNamespace([&] {
        jixXMLNsPfxMapStackEntry *stack[] = {outer.get(), inner.get()};
        jixXMLNsPfxMapStackEntry *otherStack[] = {other.get()};
        jixS11nRtti *none = nullptr;
        // The null rows fail at different stages: "t:Other" has a known namespace but no such
        // type, "q:Thing" an unbound prefix, and "u:Thing" a bound prefix without types. In
        // otherStack the schema is bound to "s", so "s:int" resolves and "xsd:int" does not: the
        // binding counts, not the customary spelling of the prefix.
        struct {
            jixXMLNsPfxMapStackEntry *const *stack;
            const char *name;
            jixS11nRtti *expected;
        } rows[] = {
            {stack, "xsd:long", jixS11nIntDescriptor()},
            {stack, "xsd:short", jixS11nIntDescriptor()},
            {stack, "xsd:byte", jixS11nIntDescriptor()},
            {stack, "xsd:float", jixS11nRealDescriptor()},
            {stack, "xsd:boolean", jixS11nBoolDescriptor()},
            {stack, "xsd:anyType", jixS11nAnyDescriptor()},
            {stack, "SOAP-ENC:Array", jixS11nSoapArrayDescriptor()},
            {otherStack, "s:int", jixS11nIntDescriptor()},
            {otherStack, "xsd:int", none},
            {stack, "t:Thing", &thingType()},
            {stack, "Thing", &thingType()},
            {stack, "t:Other", none},
            {stack, "q:Thing", none},
            {stack, "u:Thing", none},
        };
        for (const auto &r : rows) {
            SCOPED_TRACE(r.name);
            // The depth must match the array each row points to: two entries for stack, one for
            // otherStack.
            int32_t depth = r.stack == stack ? 2 : 1;
            EXPECT_EQ(jixS11nResolveTypeName(r.stack, depth, r.name, true), r.expected);
            // Widening one char to one UTF-16 unit is enough because the names in the table are
            // plain 7-bit text. Both overloads must give the same answer.
            std::u16string wide(r.name, r.name + std::strlen(r.name));
            EXPECT_EQ(jixS11nResolveTypeName(r.stack, depth, wide.c_str(), true), r.expected);
        }
        /* Without the built-ins, "xsd:long" is looked up like any name. */
        EXPECT_EQ(jixS11nResolveTypeName(stack, 2, "xsd:long", false), nullptr);
    });
}

TEST_F(Resolution, Utf16NamesOutsideSevenBitsOrTooLong)
{
    withTestNamespace([&] {
        jixXMLNsPfxMapStackEntry *stack[] = {outer.get(), inner.get()};
        // A name with a character above 7 bits cannot match a registered name, so the result is
        // null rather than a lookup with a mangled character.
        EXPECT_EQ(jixS11nResolveTypeName(stack, 2, u"t:Th\u00efng", true), nullptr);
        static jixS11nRttiBasic longType(nullptr, "t:long");
        // With the two characters of "t:" the 1021 letters make 1023 units, which must still
        // resolve. One more letter gives 1024 units, and that name must yield null, as must one of
        // 100000 units.
        std::string local(1021, 'a');
        jixS11nRegisterType("urn:resolve-test", local.c_str(), &longType);
        std::u16string fits = u"t:" + std::u16string(local.begin(), local.end()); /* 1023 units */
        EXPECT_EQ(jixS11nResolveTypeName(stack, 2, fits.c_str(), true), &longType);
        std::u16string tooLong = fits + u"a";
        EXPECT_EQ(jixS11nResolveTypeName(stack, 2, tooLong.c_str(), true), nullptr);
        std::u16string huge(100000, u'a');
        EXPECT_EQ(jixS11nResolveTypeName(stack, 2, huge.c_str(), true), nullptr);
    });
}

TEST_F(Resolution, FallbackOntoLibraryTypes)
{
    // This lookup takes no prefix stack and returns runtime types, not descriptors. It is narrower
    // than the stack lookup: "xsd:long" gives null here. The data handler type is found under its
    // own name with "::" and also with "-" in that place.
    struct {
        const char *name;
        xrtti *expected;
    } rows[] = {
        {"xsd:boolean", xrttibasic::get_bool()},
        {"xsd:int", xrttibasic::get_int()},
        {"xsd:double", xrttibasic::get_real()},
        {"xsd:string", xrttibasic::get_string()},
        {"xsd:anyType", xrttibasic::get_any()},
        {"xsd:long", nullptr},
        {"jixdatahandler-DataHandler", jixdatahandler::getDataHandlerType()},
        {"jixdatahandler::DataHandler", jixdatahandler::getDataHandlerType()},
        {"no-such-type", nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(jixS11nResolveLibraryTypeName(r.name), r.expected);
        std::u16string wide(r.name, r.name + std::strlen(r.name));
        EXPECT_EQ(jixS11nResolveLibraryTypeName(wide.c_str()), r.expected);
    }
    EXPECT_EQ(jixS11nResolveLibraryTypeName(u"xsd:\u00e9"), nullptr);
}

/* ---- Namespaces ---- */

/* The core is set up around each test, so no first-use reference outlives
** it. */
using Namespaces = soaptest::SoapCore;

TEST_F(Namespaces, Classification)
{
    // The SOAP URIs match with or without the final slash, but the schema URI with a slash added
    // is JIX_NS_OTHER. Comparison is case sensitive, so the upper-case schema URI is also
    // JIX_NS_OTHER. Older dated schema URIs fall into the same kind as the current ones.
    struct {
        const char *uri;
        int kind;
    } rows[] = {
        {"http://schemas.xmlsoap.org/soap/envelope/", JIX_NS_SOAP_ENV},
        {"http://schemas.xmlsoap.org/soap/envelope", JIX_NS_SOAP_ENV},
        {"http://schemas.xmlsoap.org/soap/encoding/", JIX_NS_SOAP_ENC},
        {"http://schemas.xmlsoap.org/soap/encoding", JIX_NS_SOAP_ENC},
        {"http://www.w3.org/2001/XMLSchema", JIX_NS_XSD},
        {"http://www.w3.org/2000/08/XMLSchema", JIX_NS_XSD},
        {"http://www.w3.org/2001/XMLSchema-instance", JIX_NS_XSI},
        {"http://www.w3.org/1999/XMLSchema-instance", JIX_NS_XSI},
        {"HTTP://WWW.W3.ORG/2001/XMLSCHEMA", JIX_NS_OTHER},
        {"http://www.w3.org/2001/XMLSchema/", JIX_NS_OTHER},
        {"", JIX_NS_OTHER},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.uri);
        EXPECT_EQ(jixXMLClassifyNs(r.uri), r.kind);
        std::u16string wide(r.uri, r.uri + std::strlen(r.uri));
        EXPECT_EQ(jixXMLClassifyNs(wide.c_str()), r.kind);
    }
    EXPECT_EQ(jixXMLClassifyNs(jixXMLSchemaInstanceUri()), JIX_NS_XSI);
    // The cast is needed to choose between the char and UTF-16 overloads. A null URI counts as an
    // unknown namespace.
    EXPECT_EQ(jixXMLClassifyNs((const char *)nullptr), JIX_NS_OTHER);
}

TEST_F(Namespaces, RecordBuildsAndResetsNames)
{
    jixXMLNsBasicRecord r;
    // Until a prefix is set for a namespace, its names are null, so callers have to check before
    // using them as strings.
    EXPECT_EQ(r.name(jixXMLNsBasicRecord::Envelope), nullptr);
    r.setPrefix(JIX_NS_SOAP_ENV, "a");
    EXPECT_STREQ(r.name(jixXMLNsBasicRecord::Envelope), "a:Envelope");
    EXPECT_STREQ(r.name(jixXMLNsBasicRecord::XmlnsEnv), "xmlns:a");
    // A new prefix must discard the names built with the old one. "a:Envelope" was already built
    // above, so a stale cached name would show up in the next check.
    r.setPrefix(JIX_NS_SOAP_ENV, "b");
    EXPECT_FALSE(r.matches(jixXMLNsBasicRecord::Envelope, u"a:Envelope"));
    EXPECT_TRUE(r.matches(jixXMLNsBasicRecord::Envelope, u"b:Envelope"));
    // The match covers the whole name; a longer name that merely begins with it is refused.
    EXPECT_FALSE(r.matches(jixXMLNsBasicRecord::Envelope, u"b:Envelopes"));
    r.setPrefix(JIX_NS_XSD, "");
    // An empty prefix still leaves the colon in place, giving ":int" and not "int".
    EXPECT_STREQ(r.name(jixXMLNsBasicRecord::Int), ":int");

    jixXMLNsPfxMapStackEntry e;
    // The upper-case URI classifies as JIX_NS_OTHER, so adding it must not set any of the entry's
    // basic names, and they stay null.
    e.addNsMapping("X", "HTTP://WWW.W3.ORG/2001/XMLSCHEMA", jixXMLClassifyNs("HTTP://WWW.W3.ORG/2001/XMLSCHEMA"));
    EXPECT_FALSE(e.hasNsBasicMapping(JIX_NS_XSI));
    EXPECT_EQ(e.record().name(jixXMLNsBasicRecord::Type), nullptr);

    // The arguments are the prefixes for envelope, encoding, schema and schema instance, in that
    // order; the two names checked below show the second and fourth in use.
    jixXMLNsBasicRecord shared("SOAP-ENV", "SOAP-ENC", "xsd", "xsi");
    EXPECT_STREQ(shared.name(jixXMLNsBasicRecord::Null), "xsi:null");
    EXPECT_STREQ(shared.name(jixXMLNsBasicRecord::ArrayType), "SOAP-ENC:arrayType");
    shared.clear();
    EXPECT_EQ(shared.name(jixXMLNsBasicRecord::Null), nullptr);
}

TEST_F(Namespaces, SevenBitHelpers)
{
    char buffer[8];
    // The third kind of argument is a stop character: copying ends before the colon, so the buffer
    // holds "abc". Passing a zero character instead converts the whole string.
    EXPECT_TRUE(jixXMLTo7Bit(u"abc:def", u':', buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "abc");
    EXPECT_FALSE(jixXMLTo7Bit(u"p\u00e9", u'\0', buffer, sizeof buffer));
    // Eight characters need nine bytes with the terminator, so the eight-byte buffer is too small
    // and the call fails instead of cutting the text short.
    EXPECT_FALSE(jixXMLTo7Bit(u"12345678", u'\0', buffer, sizeof buffer));
    xstring x("kept");
    // On failure the target string keeps its old value, so a caller never sees a half-converted
    // name.
    EXPECT_FALSE(jixXMLTo7Bit(u"\u0100", u'\0', x));
    EXPECT_EQ(x, "kept");
    // The xstring overload has no caller-supplied size limit, and a long text must arrive
    // complete.
    std::u16string big(5000, u'z');
    EXPECT_TRUE(jixXMLTo7Bit(big.c_str(), u'\0', x));
    EXPECT_EQ(x.GetLength(), 5000);
    EXPECT_TRUE(jixXMLEquals7Bit(u"xmlns", "xmlns"));
    EXPECT_FALSE(jixXMLEquals7Bit(u"xmlns", "xmln"));
    // Only the part before the stop character is compared, here "a" against "a", so a prefix can
    // be tested without copying it out.
    EXPECT_TRUE(jixXMLEquals7BitUpTo(u"a:b", "a", u':'));
    EXPECT_TRUE(jixXMLStartsWith7Bit(u"xmlns:p", "xmlns"));
    EXPECT_FALSE(jixXMLStartsWith7Bit(u"xml", "xmlns"));
    EXPECT_EQ(jixXMLFindChar(u"a:b", u':'), 1);
    EXPECT_EQ(jixXMLFindChar(u"ab", u':'), -1);
    // A writable array, since the function takes a plain char pointer and returns its parts as
    // char pointers. The split happens at the first colon, so any later colon stays in the local
    // part.
    char qname[] = "a:b:c";
    char *prefix, *local;
    jixXMLSplitQName(qname, &prefix, &local);
    EXPECT_STREQ(prefix, "a");
    EXPECT_STREQ(local, "b:c");
    char plain[] = "abc";
    jixXMLSplitQName(plain, &prefix, &local);
    // Without a colon the prefix is set to null, replacing the pointer left over from the previous
    // call, and the whole text becomes the local part.
    EXPECT_EQ(prefix, nullptr);
    EXPECT_STREQ(local, "abc");
}

} // namespace
