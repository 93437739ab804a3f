#include "tests/jix/jixsoap/jixsoapsrc/writertest_types.h"

namespace wtest {

namespace {

const int32_t kGridDims[2] = {2, 3};

xany gridElement(xobject *, const int32_t *indices)
{
    xany v;
    v = indices[0] * 10 + indices[1];
    return v;
}

int32_t seqLength(xobject *o) { return (int32_t) static_cast<Obj *>(o)->values.size(); }

xany &seqElement(xany &out, xobject *o, int32_t i)
{
    out = static_cast<Obj *>(o)->values[(size_t)i];
    return out;
}

const xrttiaccessor kReaders[] = {read<0>, read<1>, read<2>, read<3>};

jixS11nRttiFieldTable *fieldTable(xrttistruct *type, const std::vector<const char *> &fieldNames)
{
    auto **fields = new jixS11nRttiField *[fieldNames.size()];
    for (size_t i = 0; i < fieldNames.size(); i++)
        fields[i] = new jixS11nRttiField(type->attrAt((int32_t)i), fieldNames[i], noSet);
    return new jixS11nRttiFieldTable{(int32_t)fieldNames.size(), fields};
}

} // namespace

xrttistruct *makeStruct(const char *name, std::vector<const char *> attrNames, std::vector<xrtti *> types,
                        std::vector<const char *> fieldNames, const char *xmlName)
{
    auto **attrs = new xrttiattr *[attrNames.size()];
    for (size_t i = 0; i < attrNames.size(); i++)
        attrs[i] = new xrttiattr(attrNames[i], types[i], true, kReaders[i]);
    auto *t = new xrttistruct();
    t->init(name, true, 0, nullptr, (int32_t)attrNames.size(), attrs);
    xrtti::publish(t);
    if (xmlName)
        jixS11nAttach(t, new jixS11nRttiStruct(t, xmlName, fieldTable(t, fieldNames), nullptr, nullptr, 0));
    return t;
}

xrttistruct *pointType()
{
    static xrttistruct *t = [] {
        xrttistruct *s = new xrttistruct();
        /* The next field's type is the type itself: made before its attributes. */
        auto **attrs = new xrttiattr *[4] {
            new xrttiattr("x", xrttibasic::get_int(), true, read<0>),
                new xrttiattr("label", xrttibasic::get_string(), true, read<1>),
                new xrttiattr("note", xrttibasic::get_string(), true, read<2>), new xrttiattr("next", s, true, read<3>),
        };
        s->init("wtest::Point", true, 0, nullptr, 4, attrs);
        xrtti::publish(s);
        jixS11nAttach(s, new jixS11nRttiStruct(s, "jix:org.vyrend.test.Point",
                                               fieldTable(s, {"xValue", "labelText", "noteText", "nextPoint"}), nullptr,
                                               nullptr, 0));
        return s;
    }();
    return t;
}

xrttiunion *shapeType()
{
    static xrttiunion *t = [] {
        static const int32_t labels[2] = {1, 2};
        auto *discr = new xrttiattr("discr", xrttibasic::get_int(), false, read<0>);
        auto **cases = new xrttiattr *[2] {
            new xrttiattr("radius", xrttibasic::get_real(), false, read<1>),
                new xrttiattr("name", xrttibasic::get_string(), false, read<1>),
        };
        auto *u = new xrttiunion();
        u->init("wtest::Shape", true, 0, nullptr, discr, 2, labels, cases, nullptr);
        xrtti::publish(u);
        auto **fields = new jixS11nRttiField *[2] {
            new jixS11nRttiField(cases[0], "radiusValue", noSet), new jixS11nRttiField(cases[1], "nameText", noSet),
        };
        jixS11nAttach(u, new jixS11nRttiUnion(u, "jix:org.vyrend.test.Shape", new jixS11nRttiFieldTable{2, fields},
                                              nullptr, nullptr, 0, nullptr));
        return u;
    }();
    return t;
}

xrttiarray *gridType()
{
    static xrttiarray *t = [] {
        auto *a = new xrttiarray();
        a->init("wtest::Grid", true, 2, kGridDims, xrttibasic::get_int(), false, gridElement);
        xrtti::publish(a);
        jixS11nAttach(a,
                      new jixS11nRttiArray(a, "jix:org.vyrend.test.Grid", nullptr, nullptr, nullptr, nullptr, nullptr));
        return a;
    }();
    return t;
}

xrttistruct *holderType()
{
    static xrttistruct *t =
        makeStruct("wtest::Holder", {"shape", "first", "second", "extra"},
                   {shapeType(), pointType(), pointType(), xrttibasic::get_any()},
                   {"shapeField", "firstPoint", "secondPoint", "extraValue"}, "jix:org.vyrend.test.Holder");
    return t;
}

xrttisequence *pointSeqType()
{
    static xrttisequence *t = [] {
        auto *s = new xrttisequence();
        s->init("wtest::PointSeq", true, pointType(), true, seqLength, seqElement);
        xrtti::publish(s);
        jixS11nAttach(s, new jixS11nRttiSequence(s, "jix:org.vyrend.test.PointSeq", nullptr, nullptr, nullptr,
                                                 (jixS11nSetItemAny) nullptr));
        return s;
    }();
    return t;
}

Obj *point(int32_t x, const char *label, const char *note, xobject *next)
{
    Obj *o = new Obj(pointType(), 4);
    o->values[0] = x;
    o->values[1].assignText(label ? label : XTEXT_NULL);
    o->values[2].assignText(note ? note : XTEXT_NULL);
    o->values[3] = next;
    return o;
}

Obj *shape(int32_t discr, const xany &member)
{
    Obj *o = new Obj(shapeType(), 2);
    o->values[0] = discr;
    o->values[1] = member;
    return o;
}

Obj *grid() { return new Obj(gridType()); }

Obj *holder(xobject *shape, xobject *first, xobject *second, const xany &extra)
{
    Obj *o = new Obj(holderType(), 4);
    o->values[0] = shape;
    o->values[1] = first;
    o->values[2] = second;
    o->values[3] = extra;
    return o;
}

Obj *pointSeq(std::vector<xany> items)
{
    Obj *o = new Obj(pointSeqType());
    o->values = std::move(items);
    return o;
}

Obj *bare()
{
    static xrttistruct *t = makeStruct("wtest::Bare", {"x"}, {xrttibasic::get_int()}, {"x"}, nullptr);
    Obj *o = new Obj(t, 1);
    o->values[0] = 1;
    return o;
}

Obj *unnamed()
{
    static xrttistruct *t = makeStruct("wtest::Unnamed", {"x"}, {xrttibasic::get_int()}, {"x"}, "");
    Obj *o = new Obj(t, 1);
    o->values[0] = 1;
    return o;
}

Obj *realUnion()
{
    static xrttiunion *t = [] {
        static const int32_t labels[1] = {1};
        auto *discr = new xrttiattr("discr", xrttibasic::get_real(), false, read<0>);
        auto **cases = new xrttiattr *[1] { new xrttiattr("v", xrttibasic::get_int(), false, read<1>) };
        auto *u = new xrttiunion();
        u->init("wtest::RealUnion", true, 0, nullptr, discr, 1, labels, cases, nullptr);
        xrtti::publish(u);
        auto **fields = new jixS11nRttiField *[1] { new jixS11nRttiField(cases[0], "v", noSet) };
        jixS11nAttach(u, new jixS11nRttiUnion(u, "jix:org.vyrend.test.RealUnion", new jixS11nRttiFieldTable{1, fields},
                                              nullptr, nullptr, 0, nullptr));
        return u;
    }();
    Obj *o = new Obj(t, 2);
    o->values[0] = 1.0;
    o->values[1] = 5;
    return o;
}

Obj *deepArray()
{
    static xrttiarray *t = [] {
        static int32_t dims[101];
        for (int32_t &d : dims)
            d = 1;
        auto *a = new xrttiarray();
        a->init("wtest::Deep", true, 101, dims, xrttibasic::get_int(), false, gridElement);
        xrtti::publish(a);
        jixS11nAttach(a,
                      new jixS11nRttiArray(a, "jix:org.vyrend.test.Deep", nullptr, nullptr, nullptr, nullptr, nullptr));
        return a;
    }();
    return new Obj(t);
}

} // namespace wtest
