/*
** Helpers of the ND serialization tests: a value written through the pooled
** serializer into memory and read back, a hand-written ND golden, the
** document as xmllint and ElementTree see it, and an ND graph spelled out
** through its descriptors so that two graphs compare as text (a failure then
** shows the first path that differs).
*/
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/support/vyrtestthrow.h"

namespace ndbindtest {

using soaptest::parsedTree;

/* One document through a pooled serializer into memory; a failure of the
** write fails the test and answers "". */
inline std::string write(const xany &value, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    try {
        return soaptest::write(value, options);
    } catch (xthrowable *e) {
        ADD_FAILURE() << "the write failed: " << testFailureText(e);
        return "";
    }
}

/* The default options, and registered naming: type ids instead of the
** descriptors' names. */
inline jixXMLSoapConfig registeredNaming()
{
    jixXMLSoapConfig options;
    options.setLibraryTypeNames(false);
    return options;
}

/* A hand-written golden of tests/fixtures/xml/nd by its base name. */
inline std::string golden(const std::string &name)
{
    return soaptest::readFile(std::string(VYR_FIXTURE_DIR "/xml/nd/") + name + ".xml");
}

/* The value of one document read through a pooled serializer; failures
** (jixXSerialization) reach the caller. */
inline xany read(const std::string &doc, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->setOptions(options);
    struct Give {
        jixXMLSoapSerializer *s;
        ~Give() { s->release(); }
    } give{s};
    qmoMemStream in(new std::stringbuf(doc), nullptr);
    return s->deserialize(in, nullptr);
}

/* The Description of the jixXSerialization that f throws, "(no failure)"
** when none; the serializer's report on standard error is swallowed. */
inline std::string failureOf(const std::function<void()> &f) { return testSerializationFailure(f); }

inline std::string readFailure(const std::string &doc)
{
    return failureOf([&] { read(doc); });
}

/* Every occurrence of from replaced by to. */
inline std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/* A serializer of the pool held for several documents, failures reaching
** the caller: what one failure leaves behind meets the next document. */
class Pooled {
public:
    Pooled() : s_(jixXMLSoapSerializer::acquire()) {}
    ~Pooled() { s_->release(); }
    Pooled(const Pooled &) = delete;
    Pooled &operator=(const Pooled &) = delete;

    std::string write(const xany &value)
    {
        qmoMemStream out;
        EXPECT_TRUE(out.Open());
        s_->serialize(out, value);
        qmoString text = out.GetText();
        return std::string(text.c_str() ? text.c_str() : "", (size_t)out.GetSize());
    }
    xany read(const std::string &doc)
    {
        qmoMemStream in(new std::stringbuf(doc), nullptr);
        return s_->deserialize(in, nullptr);
    }

private:
    jixXMLSoapSerializer *s_;
};

/* The text form of a real that keeps every bit. */
inline std::string realText(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g/%016" PRIx64, v, bits);
    return text;
}

inline std::string quoted(const xstring &s)
{
    std::string out = "\"";
    for (const char *p = xstrview(s); *p; p++) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

inline void describe(std::ostream &out, const xany &value, const std::string &indent);

/* One attribute (or case, or element) as "name: value". */
inline void describeNamed(std::ostream &out, const std::string &name, const xany &value, const std::string &indent)
{
    out << indent << name << ": ";
    describe(out, value, indent);
}

/* The graph below value, one line per value: scalars with their kind (null
** and the empty string apart, reals bit for bit), objects with their type
** name and then, by their descriptor's kind, the attributes in walk order
** (bases first, root first), a union's discriminator and selected case, a
** sequence's elements in order, a dictionary's entries sorted by key. */
inline void describe(std::ostream &out, const xany &value, const std::string &indent)
{
    switch (value.kind()) {
    case xany::Undefined: out << "undefined\n"; return;
    case xany::Null: out << "null\n"; return;
    case xany::Int: out << "int " << value.toInt() << "\n"; return;
    case xany::Bool: out << "bool " << (int)value.toBool() << "\n"; return;
    case xany::Real: out << "real " << realText(value.toReal()) << "\n"; return;
    case xany::String: out << "string " << quoted(value.toString()) << "\n"; return;
    case xany::Object: break;
    default: out << "kind " << value.kind() << "\n"; return;
    }
    xobject *o = value.toObject();
    xrttiobject *type = ::xgettype(o);
    out << xstrview(type->getName()) << "\n";
    const std::string inner = indent + "  ";
    if (xrttiunion *u = xrttiunion::tryNarrow(type)) {
        xany discr = u->discriminator()->getValue(o);
        describeNamed(out, "discr", discr, inner);
        if (xrttiattr *c = u->caseFor(discr, true))
            describeNamed(out, xstrview(c->getName()), c->getValue(o), inner);
    } else if (xrttistruct *t = xrttistruct::tryNarrow(type)) {
        xrttiattrseq *attrs = t->allAttributes(true);
        for (int32_t i = 0; i < attrs->length(); i++)
            describeNamed(out, xstrview(attrs->get(i)->getName()), attrs->get(i)->getValue(o), inner);
        xrcdestroy(attrs);
    } else if (xrttisequence *t = xrttisequence::tryNarrow(type)) {
        int32_t n = t->length(o);
        for (int32_t i = 0; i < n; i++)
            describeNamed(out, std::string("[") + std::to_string(i) + "]", t->elementAt(o, i), inner);
    } else if (xrttidictionary *t = xrttidictionary::tryNarrow(type)) {
        std::map<std::string, xany> entries;
        int32_t n = t->bucketCount(o);
        for (int32_t i = 0; i < n; i++) {
            xstring key;
            xany v;
            if (t->keyAt(o, i, key) && t->valueAt(o, i, v))
                entries[xstrview(key)] = v;
        }
        for (const auto &[key, v] : entries)
            describeNamed(out, "{" + key + "}", v, inner);
    }
}

inline std::string describe(const xany &value)
{
    std::ostringstream out;
    describe(out, value, "");
    return out.str();
}

/* The two graphs are equal through their descriptors. */
inline void expectSameGraph(const xany &expected, const xany &actual)
{
    EXPECT_EQ(describe(expected), describe(actual));
}

/* Written, the value is its golden byte for byte; both parse into the same
** tree; the golden reads back into an equal graph. */
inline void expectGolden(const char *name, const xany &value, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    SCOPED_TRACE(name);
    const std::string expected = golden(name);
    ASSERT_FALSE(expected.empty()) << "no golden";
    const std::string tree = parsedTree(expected);
    EXPECT_NE(tree, "") << "xmllint refuses the golden";
    EXPECT_EQ(tree.find("Traceback"), std::string::npos) << tree;
    const std::string doc = write(value, options);
    if (!doc.empty()) {
        EXPECT_EQ(doc, expected);
        EXPECT_EQ(parsedTree(doc), tree);
    }
    xany back;
    try {
        back = read(expected, options);
    } catch (xthrowable *e) {
        FAIL() << "the golden does not read back: " << testFailureText(e);
    }
    expectSameGraph(value, back);
}

/* An object as a value: the xany holds its own reference. */
template <class T> xany obj(T *o) { return xany(xobjectof(o)); }

/* A handle of an interface from a new implementation object. */
template <class I, class C> xrchandle<I> handle(C *o) { return xrchandle<I>(static_cast<I *>(o)); }

} // namespace ndbindtest
