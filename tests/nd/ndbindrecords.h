/*
** Helpers of the ND binding tests of the record modules (representations,
** states, views, figures, family tables): a document written to and read
** from memory through the pooled serializer, a read's failure, two graphs
** compared through their descriptors, and Python's verdict on documents.
*/
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapconfig.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xrtti.h"
#include "tests/jix/jixsoap/jixsoapsrc/soaptest_fixture.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace ndbindrec {

/* The options of registered naming: type ids in place of descriptor names. */
inline jixXMLSoapConfig registered()
{
    jixXMLSoapConfig c;
    c.setLibraryTypeNames(false);
    return c;
}

/* A hand-written ND document of tests/fixtures/xml/nd by its base name. */
inline std::string golden(const std::string &name) { return soaptest::golden("nd/" + name); }

/* The top sequence of an extracted file, holding the objects in order. */
inline xany topSequence(std::initializer_list<xobject *> objects)
{
    xanysequence *s = xanysequence_new();
    for (xobject *o : objects)
        s->append(xany(o));
    return xany(static_cast<xobject *>(s));
}

inline xany read(const std::string &bytes, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->setOptions(options);
    qmoMemStream in(new std::stringbuf(bytes), nullptr);
    struct Give {
        jixXMLSoapSerializer *s;
        ~Give() { s->release(); }
    } give{s};
    return s->deserialize(in, nullptr);
}

/* What a failing read reports: the serializer's error, its text and, when it
** passes on the object library's type mismatch, that error's type name. */
struct Failure {
    bool serialization = false;
    std::string text;
    bool typeMismatch = false;
    std::string typeName;
};

inline Failure readFailure(const std::string &bytes, const jixXMLSoapConfig &options = jixXMLSoapConfig())
{
    Failure f;
    testing::internal::CaptureStderr();
    try {
        read(bytes, options);
        f.text = "(no failure)";
    } catch (xthrowable *e) {
        xrchandle<xthrowable> hold(e);
        xrcrelease(xobjectof(e));
        if (jixXSerialization *x = jixXSerialization::tryNarrow(xobjectof(e))) {
            f.serialization = true;
            f.text = xstrview(x->getDescription());
            jixXException *source = x->getSource();
            if (jixXTypeMismatch *m = source ? jixXTypeMismatch::tryNarrow(xobjectof(source)) : nullptr) {
                f.typeMismatch = true;
                f.typeName = xstrview(m->getTypeName());
            }
        }
    }
    testing::internal::GetCapturedStderr();
    return f;
}

/* Two values equal through their descriptors: scalars by value, objects by
** type name and then attribute by attribute (bases first), union by
** discriminator and selected case, containers element by element. */
inline void expectSameGraph(const xany &want, const xany &got, const std::string &path = "top")
{
    ASSERT_EQ(want.kind(), got.kind()) << path;
    switch (want.kind()) {
    case xany::Int: EXPECT_EQ(want.toInt(), got.toInt()) << path; return;
    case xany::Bool: EXPECT_EQ(want.toBool(), got.toBool()) << path; return;
    case xany::Real: EXPECT_EQ(want.toReal(), got.toReal()) << path; return;
    case xany::String:
        EXPECT_EQ(std::string(xstrview(want.toString())), std::string(xstrview(got.toString()))) << path;
        return;
    case xany::Object: break;
    default: return;
    }
    xobject *a = want.toObject(), *b = got.toObject();
    xrtti *ta = a->xgettype(), *tb = b->xgettype();
    ASSERT_EQ(std::string(ta->nameText()), std::string(tb->nameText())) << path;
    if (xrttistruct *t = xrttistruct::tryNarrow(ta)) {
        xrttiattrseq *attrs = t->allAttributes(true);
        for (int32_t i = 0; i < attrs->length(); i++) {
            xrttiattr *attr = attrs->get(i);
            expectSameGraph(attr->getValue(a), attr->getValue(b), path + "." + attr->nameText());
        }
        xrcdestroy(attrs);
    } else if (xrttiunion *t = xrttiunion::tryNarrow(ta)) {
        xany da = t->discriminator()->getValue(a);
        expectSameGraph(da, t->discriminator()->getValue(b), path + ".discr");
        if (xrttiattr *c = t->caseFor(da, true))
            expectSameGraph(c->getValue(a), c->getValue(b), path + "." + c->nameText());
    } else if (xrttisequence *t = xrttisequence::tryNarrow(ta)) {
        ASSERT_EQ(t->length(a), t->length(b)) << path;
        for (int32_t i = 0; i < t->length(a); i++)
            expectSameGraph(t->elementAt(a, i), t->elementAt(b, i), path + "[" + std::to_string(i) + "]");
    } else if (xrttidictionary *t = xrttidictionary::tryNarrow(ta)) {
        int32_t entries = 0, other = 0;
        for (int32_t i = 0; i < t->bucketCount(a); i++) {
            xstring key;
            if (!t->keyAt(a, i, key))
                continue;
            entries++;
            xany va, vb;
            t->valueAt(a, i, va);
            std::string k(xstrview(key));
            ASSERT_TRUE(t->lookup(b, k.c_str(), vb)) << path << "{" << k << "}";
            expectSameGraph(va, vb, path + "{" + k + "}");
        }
        for (int32_t i = 0; i < t->bucketCount(b); i++) {
            xstring key;
            other += t->keyAt(b, i, key) ? 1 : 0;
        }
        EXPECT_EQ(entries, other) << path;
    }
}

/* Python's standard library over written documents: each file in turn, one
** answer line each from the script (given the file paths as its input). */
inline std::vector<std::string> pythonOverFiles(const std::string &script, const std::vector<std::string> &docs)
{
    VyrTestDir dir;
    std::vector<std::string> paths;
    for (size_t i = 0; i < docs.size(); i++) {
        paths.push_back(dir / ("doc" + std::to_string(i) + ".xml"));
        soaptest::writeFile(paths.back(), docs[i]);
    }
    return testPythonLines(script, paths);
}

} // namespace ndbindrec
