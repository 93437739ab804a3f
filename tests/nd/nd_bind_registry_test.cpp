/*
** Every ND type id the registrations filed, driven by the namespace map: it
** resolves to its builder's descriptor, attached to its type; an object of
** each type, fresh from its factory and filled through its field setters,
** is written and read back into an equal graph; and the child elements of
** every written element are the type's attributes in walk order, checked by
** Python's ElementTree over all documents at once.
*/
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "nd/gen/nds11nall.h"
#include "tests/nd/nd_shape.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"
#include "tests/support/qmochars_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestpy.h"

namespace {

/* Texts the filled objects carry: a string needs non-ASCII text and every
** character the writer escapes (a carriage return is the control character
** that survives the trip; the others become private-use characters). */
const char kText[] = "Gr\xc3\xbc\xc3\x9f"
                     "e \xe2\x82\xac <a & b> \"q\" 'r'\r\tend";

std::string localId(jixS11nRtti *d)
{
    std::string id = d->typeNameText();
    const std::string prefix = std::string(ND_S11N_PREFIX) + ":";
    return id.compare(0, prefix.size(), prefix) == 0 ? id.substr(prefix.size()) : "(not in vuro) " + id;
}

bool isComputed(const char *name)
{
    for (const char *flag : ndtest::dependencyFlagNames)
        if (std::strcmp(name, flag) == 0)
            return true;
    return false;
}

/* ---- Making values through the bindings ---- */

/* An object fresh from a descriptor's factory: the typed pointer the
** setters take and its object part, held. */
struct Made {
    void *typed = nullptr;
    xrchandle<xobject> object;
};

Made make(jixS11nRtti *d)
{
    Made m;
    jixS11nRttiClass *c = nullptr;
    if (!d || !d->isClass(&c))
        return m;
    m.typed = c->create(0);
    m.object = c->toObject(m.typed);
    return m;
}

jixS11nRtti *bindingOf(xrtti *type) { return type ? jixS11nGetDescriptor(type) : nullptr; }

/* The text a scalar of this type is set from. */
std::string scalarText(xrtti *type, int32_t n)
{
    std::string kind = ndShapeName(type);
    if (kind == "int")
        return std::to_string(1000 + n);
    if (kind == "real")
        return std::to_string(n) + ".25";
    if (kind == "bool")
        return n % 2 ? "false" : "true";
    return kText;
}

/* Two elements into a fresh container through its element or value setter,
** each from the element type's own factory (or a scalar's text). */
void fillContainer(jixS11nRtti *d, void *typed, std::string &problem)
{
    jixS11nRttiSequence *q = nullptr;
    jixS11nRttiDictionary *dict = nullptr;
    if (d->isSequence(&q)) {
        xrtti *elem = xrttisequence::narrow(d->getRtti())->elemType();
        for (int32_t i = 0; i < 2; ++i) {
            if (q->setItemObject) {
                Made e = make(bindingOf(elem));
                q->setItemObject(typed, i, e.object);
            } else if (q->setItemText) {
                q->setItemText(typed, i, scalarText(elem, i).c_str());
            } else {
                problem = "a sequence without an element setter";
            }
        }
    } else if (d->isDictionary(&dict)) {
        xrtti *value = xrttidictionary::narrow(d->getRtti())->valueType();
        const char *keys[2] = {"alpha", "b\xc3\xa9ta <&>"};
        for (int32_t i = 0; i < 2; ++i) {
            if (dict->setItemObject) {
                Made e = make(bindingOf(value));
                dict->setItemObject(typed, keys[i], e.object);
            } else if (dict->setItemText) {
                dict->setItemText(typed, keys[i], scalarText(value, i).c_str());
            } else {
                problem = "a dictionary without a value setter";
            }
        }
    }
}

/* One field set through its setter: a scalar from its text, an object-valued
** field with a value fresh from its type's factory, a container filled. */
void setField(jixS11nRttiField *f, void *typed, int32_t n, std::string &problem)
{
    xrtti *type = f->getAttribute() ? f->getAttribute()->type() : nullptr;
    if (f->setText) {
        f->setText(typed, scalarText(type, n).c_str());
        return;
    }
    if (!f->setObject) {
        problem = std::string("field ") + xstrview(f->getName()) + " has no setter";
        return;
    }
    jixS11nRtti *d = bindingOf(type);
    Made v = make(d);
    if (!v.object) {
        problem = std::string("field ") + xstrview(f->getName()) + ": no factory for " + ndShapeName(type);
        return;
    }
    fillContainer(d, v.typed, problem);
    f->setObject(typed, v.object);
}

/* The filled objects of a type: a struct with every field set; a union once
** per case, its discriminator set to the case's label; a container with two
** elements. */
std::vector<Made> filledObjects(jixS11nRtti *d, std::string &problem)
{
    std::vector<Made> out;
    jixS11nRttiUnion *u = nullptr;
    jixS11nRttiStruct *st = nullptr;
    if (d->isUnion(&u)) {
        xrttiunion *ut = xrttiunion::narrow(d->getRtti());
        for (int32_t i = 0; i < u->getFieldCount(); ++i) {
            jixS11nRttiField *f = u->getField(i);
            int32_t label = 0;
            bool found = false;
            for (int32_t k = 0; k < ut->caseCount(); ++k)
                if (ut->caseAt(k) == f->getAttribute()) {
                    label = ut->labelAt(k);
                    found = true;
                }
            if (!found) {
                problem = std::string("case ") + xstrview(f->getName()) + " has no label";
                continue;
            }
            Made m = make(d);
            u->getDiscriminator()->setDiscriminator(m.typed, label);
            setField(f, m.typed, i, problem);
            out.push_back(m);
        }
    } else if (d->isStruct(&st)) {
        Made m = make(d);
        for (int32_t i = 0; i < st->getFieldCount(); ++i)
            setField(st->getField(i), m.typed, i, problem);
        out.push_back(m);
    } else {
        Made m = make(d);
        fillContainer(d, m.typed, problem);
        out.push_back(m);
    }
    return out;
}

/* The names the children of an element of the descriptor's type must carry,
** as one line for the Python check: "S", the type id and the walk's
** attributes less the computed ones for a struct; "U", the type id and the
** cases for a union; empty for a container. */
std::string expectedChildren(jixS11nRtti *d)
{
    std::vector<std::string> names;
    std::string kind;
    if (xrttiunion *u = xrttiunion::tryNarrow(d->getRtti())) {
        kind = "U";
        for (int32_t i = 0; i < u->caseCount(); ++i)
            names.push_back(u->caseAt(i)->nameText());
    } else if (xrttistruct *st = xrttistruct::tryNarrow(d->getRtti())) {
        kind = "S";
        xrttiattrseq *attrs = st->allAttributes(true);
        for (int32_t i = 0; i < attrs->length(); ++i)
            if (!isComputed(attrs->get(i)->nameText()))
                names.push_back(attrs->get(i)->nameText());
        xrcdestroy(attrs);
    } else {
        return "";
    }
    std::string line = kind + "\t" + d->typeNameText() + "\t";
    for (size_t i = 0; i < names.size(); ++i)
        line += (i ? "," : "") + names[i];
    return line;
}

/* Checks every element with an xsi:type of the map; prints one line per
** misfit and a last line with the number of documents and elements seen. */
const char kChildrenScript[] = R"PY(
import sys
import xml.etree.ElementTree as ET
XSI = '{http://www.w3.org/2001/XMLSchema-instance}type'
kinds = {}
docs = []
for line in open(sys.argv[1], encoding='utf-8'):
    parts = line.rstrip('\n').split('\t')
    if parts[0] == 'D':
        docs.append(parts[1])
    else:
        kinds[parts[1]] = (parts[0], parts[2].split(',') if parts[2] else [])
def local(tag):
    return tag.rsplit('}', 1)[-1]
seen = 0
for path in docs:
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        print('unparsable', path, e)
        continue
    for el in root.iter():
        t = el.get(XSI)
        if t not in kinds:
            continue
        seen += 1
        kind, names = kinds[t]
        got = [local(c.tag) for c in el]
        if kind == 'S':
            ok = got == names
        else:
            ok = got[:1] == ['discr'] and len(got) <= 2 and all(n in names for n in got[1:])
        if not ok:
            print('misfit', path, t, ','.join(got))
print('checked', len(docs), seen)
)PY";

class NdBindRegistry : public ::testing::Test {
protected:
    charstest::CodeSetGuard utf8_{"C.UTF-8"};
};

/* Every type of ND_EACH_BINDING, and the registered dictionary entries. */
struct Bound {
    const char *name;
    jixS11nRtti *descriptor;
};

#define ND_BOUND_ROW(T, build) out.push_back({#T, build()});
std::vector<Bound> boundTypes()
{
    std::vector<Bound> out;
    ND_EACH_BINDING(ND_BOUND_ROW)
    return out;
}

std::vector<Bound> entryTypes()
{
    std::vector<Bound> out;
    ND_EACH_ENTRY(ND_BOUND_ROW)
    return out;
}
#undef ND_BOUND_ROW

/* The namespace map's entries: local id to descriptor. */
std::map<std::string, jixS11nRtti *> registered()
{
    std::map<std::string, jixS11nRtti *> out;
    jixS11nRttiNsTypeMap *map = jixS11nFindTypeMap(ND_S11N_URI);
    if (!map)
        return out;
    for (int32_t i = 0; i < map->slotCount(); ++i) {
        xstring key;
        jixS11nRtti *d = nullptr;
        if (map->getKeyAt(i, &key) && map->getValueAt(i, &d))
            out[std::string(xstrview(key))] = d;
    }
    return out;
}

TEST_F(NdBindRegistry, EveryLocalIdResolvesToItsBuildersDescriptor)
{
    std::map<std::string, jixS11nRtti *> ids = registered();
    EXPECT_EQ(ids.size(), 209u);
    EXPECT_EQ(std::string(xstrview(jixS11nPrefixOfUri(ND_S11N_URI))), ND_S11N_PREFIX);

    std::vector<Bound> types = boundTypes();
    std::vector<Bound> entries = entryTypes();
    EXPECT_EQ(types.size(), 203u);
    EXPECT_EQ(entries.size(), 8u);
    std::set<jixS11nRtti *> expected;
    for (const Bound &b : types) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(b.descriptor, nullptr);
        EXPECT_EQ(std::string(b.descriptor->typeNameText()).rfind(ND_S11N_ID_PREFIX, 0), 0u);
        EXPECT_EQ(ids[localId(b.descriptor)], b.descriptor);
        EXPECT_EQ(localId(b.descriptor).substr(localId(b.descriptor).rfind('.') + 1), b.name);
        EXPECT_EQ(jixS11nGetDescriptor(b.descriptor->getRtti()), b.descriptor) << "attached as " JIX_S11N_PROPERTY;
        EXPECT_EQ(xrtti::findProperty(b.descriptor->getRtti(), JIX_S11N_PROPERTY), b.descriptor);
        expected.insert(b.descriptor);
    }
    int unregistered = 0;
    for (const Bound &e : entries) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.descriptor, nullptr);
        EXPECT_TRUE(e.descriptor->isDictEntry());
        if (*e.descriptor->typeNameText() == '\0') {
            ++unregistered;
            continue;
        }
        EXPECT_EQ(ids[localId(e.descriptor)], e.descriptor);
        expected.insert(e.descriptor);
    }
    EXPECT_EQ(unregistered, 2);
    for (const auto &[id, d] : ids) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(expected.count(d)) << "registered but not a bound type";
    }
}

TEST_F(NdBindRegistry, EveryRegisteredTypeRoundTripsFreshAndFilled)
{
    VyrTestDir dir;
    std::vector<std::string> lines;
    int documents = 0;
    for (const auto &[id, d] : registered()) {
        if (d->isDictEntry())
            continue;
        SCOPED_TRACE(id);
        std::string expected = expectedChildren(d);
        if (!expected.empty())
            lines.push_back(expected);

        std::string problem;
        std::vector<Made> objects;
        objects.push_back(make(d));
        for (Made &m : filledObjects(d, problem))
            objects.push_back(m);
        EXPECT_EQ(problem, "");
        for (size_t n = 0; n < objects.size(); ++n) {
            SCOPED_TRACE(n == 0 ? "fresh" : "filled " + std::to_string(n));
            ASSERT_TRUE(objects[n].object);
            xany value = ndbindtest::obj(objects[n].object.get());
            std::string bytes = ndbindtest::write(value, ndbindtest::registeredNaming());
            EXPECT_NE(bytes.find(std::string("xsi:type=\"") + d->typeNameText() + "\""), std::string::npos);
            xany back;
            EXPECT_EQ(ndbindtest::failureOf([&] { back = ndbindtest::read(bytes, ndbindtest::registeredNaming()); }),
                      "(no failure)")
                << bytes;
            ndbindtest::expectSameGraph(value, back);
            std::string path = dir / ("doc" + std::to_string(documents++) + ".xml");
            std::ofstream(path, std::ios::binary) << bytes;
            lines.push_back("D\t" + path);
        }
    }
    std::vector<std::string> out = testPythonLines(kChildrenScript, lines);
    ASSERT_FALSE(out.empty()) << "python3 gave nothing";
    for (size_t i = 0; i + 1 < out.size(); ++i)
        ADD_FAILURE() << out[i];
    EXPECT_EQ(out.back().rfind("checked " + std::to_string(documents) + " ", 0), 0u) << out.back();
}

} // namespace
