/*
 * Tests the runtime type descriptors themselves: compatibility between types, lookup of
 * attributes, union cases and enumeration labels, the metatypes that describe descriptors, and the
 * global registry with its properties. Most tests build small descriptors with init, passing
 * arrays of bases and members, and then query them with or without a walk through the bases.
 * Descriptors are matched by name in several places, so look-alikes with an equal name serve as
 * probes. Published descriptors stay in the registry for the whole process, and for that reason
 * the registry test allocates its own and never deletes them.
 */
#include "jix/jixstd/services/xrtti.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "tests/jix/jixstd/services/jixtest_fixture.h"
#include "tests/support/vyrtestdir.h"

namespace {

class Descriptors : public jixtest::JixCore {};

// Stands in as the accessor an attribute requires; it returns the output unchanged, since these
// tests look at descriptors and not at attribute values.
xany &noValue(xany &out, xobject *) { return out; }

/* A small hierarchy: test::Shape <- test::Circle (a struct chain). */
struct Shapes {
    // The attributes are declared before the arrays that copy their pointers, because members are
    // initialized in declaration order.
    xrttiattr *area = new xrttiattr("area", xrttibasic::get_real(), false, noValue);
    xrttiattr *name = new xrttiattr("name", xrttibasic::get_string(), true, noValue);
    xrttiattr *radius = new xrttiattr("radius", xrttibasic::get_real(), false, noValue);
    xrttiattr *shapeAttrs[2] = {area, name};
    // Circle lists name again although Shape has it too, so a walk over the whole chain meets that
    // attribute twice.
    xrttiattr *circleAttrs[2] = {radius, name};
    xrttistruct shape;
    xrttiobject *circleBases[1] = {&shape};
    xrttistruct circle;
    xrttiobject notStruct;
    // A struct whose base is not a struct, used to show that walking the bases raises.
    xrttiobject *badBases[1] = {&notStruct};
    xrttistruct bad;
    // The arrays point at members of this same object and the destructor deletes the attributes,
    // so a Shapes must be used in place and not copied.
    Shapes()
    {
        shape.init("test::Shape", true, 0, nullptr, 2, shapeAttrs);
        circle.init("test::Circle", true, 1, circleBases, 2, circleAttrs);
        notStruct.init("test::Plain", true, 0, nullptr);
        bad.init("test::Bad", true, 1, badBases, 0, nullptr);
    }
    ~Shapes()
    {
        delete area;
        delete name;
        delete radius;
    }
};

TEST_F(Descriptors, AcceptsAndIsSameOverBases)
{
    Shapes s;
    // Shares only its name with Shape, having no attributes and another flag value. isSame and
    // accepts still treat it as Shape.
    xrttistruct twin;
    twin.init("test::Shape", false, 0, nullptr, 0, nullptr);
    EXPECT_TRUE(twin.isSame(&s.shape));
    EXPECT_TRUE(s.circle.accepts(&twin));
    EXPECT_TRUE(s.circle.accepts(xrttiobject::get_object()));
    EXPECT_TRUE(s.circle.accepts(xrttibasic::get_any()));
    // A type accepts itself and its bases, not types derived from it: circle takes shape, but
    // shape does not take circle.
    EXPECT_FALSE(s.shape.accepts(&s.circle));
    EXPECT_FALSE(xrttibasic::get_int()->accepts(xrttiobject::get_object()));
    EXPECT_TRUE(xrttibasic::get_int()->accepts(xrttibasic::get_any()));
    EXPECT_FALSE(xrttibasic::get_int()->accepts(xrttibasic::get_real()));
}

TEST_F(Descriptors, FindAndAllAttributesWalkTheBases)
{
    Shapes s;
    EXPECT_EQ(s.circle.find("name", false), s.name);
    // With false the search stops at Circle's own attributes; true lets it go on to Shape, where
    // area is found.
    EXPECT_EQ(s.circle.find("area", false), nullptr);
    EXPECT_EQ(s.circle.find("area", true), s.area);
    EXPECT_EQ(s.circle.find("none", true), nullptr);
    xrttiattrseq *all = s.circle.allAttributes(true);
    // Two inherited plus two own attributes make four. Those of the base come first, and the
    // repeated name is not merged.
    ASSERT_EQ(all->length(), 4);
    EXPECT_EQ(all->get(0), s.area);
    EXPECT_EQ(all->get(1), s.name);
    EXPECT_EQ(all->get(2), s.radius);
    xrcattach(all);
    EXPECT_EQ(xrcgetcount(all), -1); /* not counted: its metatype says so */
    // The caller owns the returned sequence. It is uncounted, so releasing would not free it and
    // it is destroyed outright.
    xrcdestroy(all);
    // The name is not among the struct's own attributes, so the search moves on to the base that
    // is no struct and raises with the type it wanted.
    auto e = testThrown<jixXTypeMismatch>([&] { s.bad.find("x", true); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getTypeName(), "xrttistruct");
    EXPECT_FALSE(testThrown<jixXTypeMismatch>([&] { delete s.bad.allAttributes(true); }).isNull());
}

TEST_F(Descriptors, UnionCaseForWithDefaultAndBases)
{
    xrttiattr a("a", xrttibasic::get_int(), false, noValue), b("b", xrttibasic::get_int(), false, noValue),
        d("d", xrttibasic::get_int(), false, noValue);
    static const int32_t baseLabels[] = {7};
    xrttiattr *baseCases[] = {&b};
    xrttiunion base;
    base.init("test::BaseU", true, 0, nullptr, nullptr, 1, baseLabels, baseCases, nullptr);
    static const int32_t labels[] = {1, 2};
    // Labels 1 and 2 lead to the same case.
    xrttiattr *cases[] = {&a, &a};
    xrttiobject *bases[] = {&base};
    xrttiunion u;
    u.init("test::U", true, 1, bases, nullptr, 2, labels, cases, nullptr);
    EXPECT_EQ(u.caseFor(1, false), &a);
    // Label 7 exists only in the base union, so it is found only when the bases are searched.
    EXPECT_EQ(u.caseFor(7, false), nullptr);
    EXPECT_EQ(u.caseFor(7, true), &b);
    // A string "1" does not match the integer label 1: the value is not converted.
    xany s("1");
    EXPECT_EQ(u.caseFor(s, true), nullptr);
    xany two;
    two = 2;
    EXPECT_EQ(u.caseFor(two, false), &a);
    xrttiunion withDefault;
    withDefault.init("test::UD", true, 0, nullptr, nullptr, 2, labels, cases, &d);
    // 99 matches neither label, so the default case answers. The default adds no label, which
    // leaves index 2 past the end and gives XINT_NULL.
    EXPECT_EQ(withDefault.caseFor(99, false), &d);
    EXPECT_EQ(withDefault.labelAt(2), XINT_NULL);
    EXPECT_EQ(withDefault.caseAt(-1), nullptr);
    xrttiobject plain;
    plain.init("test::NotUnion", true, 0, nullptr);
    xrttiobject *badBases[] = {&plain};
    xrttiunion bad;
    // The count of 0 means the arrays passed along are not consulted; the search goes straight to
    // the base, which is no union, and raises.
    bad.init("test::BadU", true, 1, badBases, nullptr, 0, labels, cases, nullptr);
    auto e = testThrown<jixXTypeMismatch>([&] { bad.caseFor(5, true); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getTypeName(), "xrttiunion");
}

TEST_F(Descriptors, EnumerationLabelEdges)
{
    static const char *const labels[] = {"red", "green"};
    xrttienum e("test::Colour", 2, labels);
    EXPECT_TRUE(e.labelAt(-1).IsNull());
    EXPECT_TRUE(e.labelAt(2).IsNull());
    EXPECT_EQ(e.labelAt(1), "green");
    EXPECT_EQ(e.indexOf("green"), 1);
    // Passes the stored pointer itself, while the other searches pass separate literals; a known
    // label gives its index either way.
    EXPECT_EQ(e.indexOf(labels[0]), 0);
    EXPECT_EQ(e.indexOf("blue"), XINT_NULL);
    // With a count of zero the label array may be null, and a search simply finds nothing.
    xrttienum empty("test::Empty", 0, nullptr);
    EXPECT_EQ(empty.indexOf("red"), XINT_NULL);
}

TEST_F(Descriptors, MetatypesCastAndNarrow)
{
    Shapes s;
    EXPECT_EQ(s.shape.xgettype(), xrttistruct::metatype());
    EXPECT_EQ(xrtti::lookup("xrttistruct"), xrttistruct::metatype());
    // The static_cast gives the address of the xrtti base part, which is what xcast must return
    // even where it differs from the address of the full object.
    EXPECT_EQ(s.shape.xcast(xrtti::metatype()), static_cast<xrtti *>(&s.shape));
    EXPECT_EQ(s.shape.xcast(xrttiarray::metatype()), nullptr);
    xrttistruct alias;
    // A different descriptor carrying the name of a base metatype; the cast finds it by name and
    // returns that base part.
    alias.init("xrttiobject", false, 0, nullptr, 0, nullptr);
    EXPECT_EQ(s.shape.xcast(&alias), static_cast<xrttiobject *>(&s.shape));
    EXPECT_EQ(xrttistruct::tryNarrow(nullptr), nullptr);
    // The undefined marker passes through both narrowing calls unchanged. It is compared by
    // reinterpret_cast because a static_cast between classes might adjust the address.
    EXPECT_EQ(reinterpret_cast<xobject *>(xrttistruct::tryNarrow(XOBJECT_UNDEFINED)), XOBJECT_UNDEFINED);
    EXPECT_EQ(reinterpret_cast<xobject *>(xrttistruct::narrow(XOBJECT_UNDEFINED)), XOBJECT_UNDEFINED);
    EXPECT_EQ(xrttiunion::tryNarrow(&s.shape), nullptr);
    auto e = testThrown<jixXTypeMismatch>([&] { xrttiunion::narrow(&s.shape); });
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e->getTypeName(), "xrttiunion");
    /* The attribute sequence's metatype is a sequence whose callbacks narrow. */
    xrttisequence *seqMeta = xrttisequence::narrow(xrttiattrseq::metatype());
    ASSERT_NE(seqMeta, nullptr);
    EXPECT_EQ(seqMeta->elemType(), xrttiattr::metatype());
    // The callback narrows its argument to the attribute sequence, so a struct descriptor is
    // refused with that type's name.
    auto m = testThrown<jixXTypeMismatch>([&] { seqMeta->length(&s.shape); });
    ASSERT_FALSE(m.isNull());
    EXPECT_EQ(m->getTypeName(), "xrttiattrseq");
    xrcattach(&s.shape);
    EXPECT_EQ(xrcgetcount(&s.shape), -1);
    const char *names[] = {"xrtti",       "xrttibasic", "xrttienum",     "xrttiobject",     "xrttiattr", "xrttiattrseq",
                           "xrttistruct", "xrttiarray", "xrttisequence", "xrttidictionary", "xrttiunion"};
    for (const char *n : names)
        EXPECT_NE(xrtti::lookup(n), nullptr) << n;
}

TEST_F(Descriptors, RegistryPropertiesAndOrder)
{
    xrttistruct *first = new xrttistruct();
    first->init("test::\xC3\xA9t\xC3\xA9", true, 0, nullptr, 0, nullptr);
    xrttistruct *second = new xrttistruct();
    /* Published descriptors live for the process, also the replaced one. */
    static xrttistruct *replaced;
    replaced = first;
    // Two descriptors now carry one name, and the steps below depend on which of them is published
    // at the time.
    second->init("test::\xC3\xA9t\xC3\xA9", true, 0, nullptr, 0, nullptr);
    xrtti::setTypeProperty(first, "s11n_K01", first);
    EXPECT_EQ(xrtti::lookup("test::\xC3\xA9t\xC3\xA9"), first);
    EXPECT_EQ(xrtti::getTypeProperty("test::\xC3\xA9t\xC3\xA9", "s11n_K01"), first);
    // While first is the published descriptor, a property set through second is stored on first,
    // and findProperty on second likewise reads from first.
    xrtti::setTypeProperty(second, "other", second);
    EXPECT_EQ(first->getProperty("other"), second);
    EXPECT_EQ(xrtti::findProperty(second, "s11n_K01"), first);
    // Publishing second makes lookup return it. The replaced descriptor remains usable and keeps
    // its properties.
    xrtti::publish(second);
    EXPECT_EQ(replaced->getProperty("other"), second);
    EXPECT_EQ(xrtti::lookup("test::\xC3\xA9t\xC3\xA9"), second);
    EXPECT_EQ(xrtti::getTypeProperty("test::absent", "s11n_K01"), nullptr);
    /* Replacing a value keeps the descriptor's own copy of the name: the
    ** caller's text may go away. */
    {
        char name[] = "replaced";
        second->setProperty(name, first);
        second->setProperty(name, second);
        name[0] = 'X';
    }
    EXPECT_EQ(second->getProperty("replaced"), second);
    xrttistruct *zed = new xrttistruct();
    // The prefix "test::" is shared, so the order against second is decided by 'z', 0x7A, against
    // 0xC3, which is larger only if bytes compare as unsigned.
    zed->init("test::z", true, 0, nullptr, 0, nullptr);
    xrtti::publish(zed);
    int iz = -1, ie = -1;
    for (int i = 0; i < xrtti::registryCount(); i++) {
        if (xrtti::registryAt(i) == zed)
            iz = i;
        if (xrtti::registryAt(i) == second)
            ie = i;
        // A strict comparison of each neighbouring pair proves both the sorting and that no name
        // occurs twice.
        if (i > 0) {
            ASSERT_LT(xstrcmp3(xrtti::registryAt(i - 1)->nameText(), xrtti::registryAt(i)->nameText()), 0);
        }
    }
    EXPECT_LT(iz, ie); /* bytes above 0x7f sort after ASCII */
    EXPECT_NE(xrtti::lookup("int"), nullptr);
    EXPECT_NE(xrtti::lookup("object"), nullptr);
}

TEST_F(Descriptors, DictDumpKeys)
{
    VyrTestDir dir;
    std::string path = dir.path() + "/keys.txt";
    xrchandle<xintdictionary> d(new xintdictionary());
    d->set("b", 1);
    d->set("a", 2);
    ASSERT_TRUE(xdictdumpkeys(d.get(), path.c_str()));
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string expected = "Dictionary \"intdict\" keys: \n";
    // The dump follows slot order and not insertion or alphabetical order, so the expected text is
    // built from the same walk, skipping slots without a key.
    for (int i = 0; i < d->slotCount(); i++) {
        xstring k;
        if (d->getKeyAt(i, &k))
            expected += std::string(static_cast<const char *>(k)) + "\n";
    }
    EXPECT_EQ(text.str(), expected);
    jixtest::Counted c;
    // An object of another type still counts as a successful dump. The file then holds only this
    // message, so the earlier content is replaced and not appended to.
    ASSERT_TRUE(xdictdumpkeys(&c, path.c_str()));
    std::ifstream in2(path);
    std::stringstream text2;
    text2 << in2.rdbuf();
    EXPECT_EQ(text2.str(), "Type \"test::Counted\" is not a dictionary\n");
}

TEST_F(Descriptors, DataHandlerType)
{
    xrttiobject *t = jixdatahandler::rtti();
    EXPECT_EQ(t, jixdatahandler::getDataHandlerType());
    EXPECT_EQ(xrtti::lookup("jixdatahandler::DataHandler"), t);
    EXPECT_EQ(t->baseCount(), 0);
    jixdatahandler h;
    EXPECT_EQ(jixdatahandler::tryNarrow(&h), &h);
    jixtest::Counted c;
    EXPECT_EQ(jixdatahandler::tryNarrow(&c), nullptr);
    // The descriptor lists no bases, yet the cast to the general object type succeeds.
    EXPECT_EQ(h.xcast(xrttiobject::get_object()), static_cast<xobject *>(&h));
}

} // namespace
