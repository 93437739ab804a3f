/*
 * Builds run-time types for the serializer's tests, and objects of them. Each type is made once,
 * on first use, in a function-local static: init fills it in, publish makes it known, and
 * jixS11nAttach adds the descriptor if it has one. Values live in the slots of an Obj; readers
 * fetch them by slot, and when a document is read a create function makes the object and setters
 * fill the same slots. Blob instead carries its content as a byte stream. The makers near the end
 * fill slots directly, without the setters.
 */
#include "tests/jix/jixsoap/jixsoapsrc/writertest_types.h"

#include "basictk/baselib/srcnet/qmomime.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "jix/jixsoap/jixsoapsrc/jixs11ncontext.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "jix/jixstd/services/jixexcept.h"

namespace wtest {

namespace {

const int32_t kGridDims[2] = {2, 3};

// Stored values are laid out row by row, so {1, 2} reads slot 1 * 3 + 2 = 5. With any number of
// values but six the element is computed from its indices, {1, 2} giving 12. Only the first two
// indices are read, which lets deepArray() use this function too.
xany gridElement(xobject *o, const int32_t *indices)
{
    Obj *g = static_cast<Obj *>(o);
    if (g->values.size() == 6)
        return g->values[(size_t)(indices[0] * 3 + indices[1])];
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

// One reader for each slot, so a struct built from this table can have at most four attributes.
const xrttiaccessor kReaders[] = {read<0>, read<1>, read<2>, read<3>};

/* The setters the reader calls: text parsed by the field's library type
** (a refusal raises jixXTypeMismatch, as generated setters do), values
** and objects stored as they come. */
xany parsedAs(xrtti *type, const char *text)
{
    xany v;
    if (type == xrttibasic::get_int()) {
        int32_t i = 0;
        if (!parseInt(text, &i))
            jixXTypeMismatch::raise("int", xany(text));
        v = i;
    } else if (type == xrttibasic::get_real()) {
        double r = 0;
        if (!parseReal(text, &r))
            jixXTypeMismatch::raise("real", xany(text));
        v = r;
    } else if (type == xrttibasic::get_bool()) {
        unsigned char b = 0;
        if (!parseBool(text, &b))
            jixXTypeMismatch::raise("bool", xany(text));
        v = b;
    } else {
        // Strings come here, and so does a null type, which fieldType answers when no union case
        // fits; the text is kept unparsed.
        v.assignText(text);
    }
    return v;
}

// The raw pointers leave the create functions as Obj pointers turned into void pointers, so they
// must be turned back into exactly that type before any use as a base class.
Obj *self(void *raw) { return static_cast<Obj *>(raw); }

// In a union the slot number does not tell the type: the discriminant in values[0] selects the
// case. It must therefore be set before setText runs. With 1 stored, a Shape's text is parsed as a
// real; with 2 it is kept as a string.
xrtti *fieldType(Obj *o, size_t i)
{
    if (xrttistruct *st = xrttistruct::tryNarrow(o->m_type))
        return st->attrAt((int32_t)i)->type();
    if (xrttiunion *un = xrttiunion::tryNarrow(o->m_type))
        if (xrttiattr *a = un->caseFor(o->values[0].toInt(), true))
            return a->type();
    return nullptr;
}

// The slot is a template argument because the callback's signature has no room for an index.
template <size_t I> void setText(void *raw, const char *text)
{
    self(raw)->values[I] = parsedAs(fieldType(self(raw), I), text);
}
template <size_t I> void setAny(void *raw, const xany &v) { self(raw)->values[I] = v; }
template <size_t I> void setObject(void *raw, xobject *o) { self(raw)->values[I] = o; }

const jixS11nSetFieldText kSetText[] = {setText<0>, setText<1>, setText<2>, setText<3>};
const jixS11nSetFieldAny kSetAny[] = {setAny<0>, setAny<1>, setAny<2>, setAny<3>};
const jixS11nSetFieldObject kSetObject[] = {setObject<0>, setObject<1>, setObject<2>, setObject<3>};

// i is the slot, which need not be the position in the field table: both members of a Shape pass
// 1. Only the four basic types below get a text setter; they are recognized by address.
jixS11nRttiField *readableField(xrttiattr *attr, const char *name, size_t i)
{
    auto *f = new jixS11nRttiField(attr, name, kSetAny[i]);
    xrtti *t = attr->type();
    if (t == xrttibasic::get_int() || t == xrttibasic::get_real() || t == xrttibasic::get_bool() ||
        t == xrttibasic::get_string())
        f->setText = kSetText[i];
    f->setObject = kSetObject[i];
    return f;
}

/* Fields a document leaves out stay null. */
Obj *fresh(xrttiobject *type, size_t n)
{
    Obj *o = new Obj(type, n);
    for (xany &v : o->values)
        v.assignText(XTEXT_NULL);
    return o;
}
void *createPoint(int32_t) { return fresh(pointType(), 4); }
void *createDoc(int32_t) { return fresh(docType(), 4); }

// The context may be null; contextObjectType then stays as the constructor left it, as it does
// when the context holds no object.
xobject *createBlob(jixS11nContext *context)
{
    Blob *b = new Blob();
    if (xobject *o = context ? context->getObject().get() : nullptr)
        b->contextObjectType = o->xgettype();
    return b;
}
void *createShape(int32_t) { return fresh(shapeType(), 2); }
void *createHolder(int32_t) { return fresh(holderType(), 4); }
xobject *toObject(void *raw) { return static_cast<xobject *>(self(raw)); }

void setDiscr(void *raw, int32_t d) { self(raw)->values[0] = d; }

void *createPointSeq(int32_t, int32_t) { return new Obj(pointSeqType()); }
// Grows the sequence on demand, so items may come in any order: index 2 in an empty one makes
// three slots, leaving 0 and 1 for later calls. i must not be negative.
void seqSetAny(void *raw, int32_t i, const xany &v)
{
    if (self(raw)->values.size() <= (size_t)i)
        self(raw)->values.resize((size_t)i + 1);
    self(raw)->values[(size_t)i] = v;
}
void seqSetObject(void *raw, int32_t i, xobject *o) { seqSetAny(raw, i, xany(o)); }

// With six slots gridElement answers what gridSetText stored, not computed numbers.
void *createGrid(int32_t) { return new Obj(gridType(), 6); }
void gridSetText(void *raw, const int32_t *at, const char *text)
{
    self(raw)->values[(size_t)(at[0] * 3 + at[1])] = parsedAs(xrttibasic::get_int(), text);
}

// Pairs attribute i, slot i and field name i, so the names must follow the attributes' order and
// must not outnumber them.
jixS11nRttiFieldTable *fieldTable(xrttistruct *type, const std::vector<const char *> &fieldNames)
{
    auto **fields = new jixS11nRttiField *[fieldNames.size()];
    for (size_t i = 0; i < fieldNames.size(); i++)
        fields[i] = readableField(type->attrAt((int32_t)i), fieldNames[i], i);
    return new jixS11nRttiFieldTable{(int32_t)fieldNames.size(), fields};
}

} // namespace

// Makes a new type at each call, so callers keep the result in a static. The lists run in
// parallel. With a null xmlName the type is published but gets no descriptor.
xrttistruct *makeStruct(const char *name, std::vector<const char *> attrNames, std::vector<xrtti *> types,
                        std::vector<const char *> fieldNames, const char *xmlName, jixS11nCreate create)
{
    auto **attrs = new xrttiattr *[attrNames.size()];
    for (size_t i = 0; i < attrNames.size(); i++)
        attrs[i] = new xrttiattr(attrNames[i], types[i], true, kReaders[i]);
    auto *t = new xrttistruct();
    t->init(name, true, 0, nullptr, (int32_t)attrNames.size(), attrs);
    xrtti::publish(t);
    if (xmlName)
        jixS11nAttach(t, new jixS11nRttiStruct(t, xmlName, fieldTable(t, fieldNames), create, toObject, 0));
    return t;
}

xrttistruct *pointType()
{
    static xrttistruct *t = [] {
        // s itself serves as the type of next: calling pointType() here would enter the static's
        // initialization again while it is still running.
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
                                               fieldTable(s, {"xValue", "labelText", "noteText", "nextPoint"}),
                                               createPoint, toObject, 0));
        return s;
    }();
    return t;
}

xrttiunion *shapeType()
{
    static xrttiunion *t = [] {
        // Label i belongs to case i: 1 selects radius and 2 selects name. Both are read from slot
        // 1, as a Shape holds one member at a time.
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
            readableField(cases[0], "radiusValue", 1), readableField(cases[1], "nameText", 1),
        };
        jixS11nAttach(u, new jixS11nRttiUnion(u, "jix:org.vyrend.test.Shape", new jixS11nRttiFieldTable{2, fields},
                                              createShape, toObject, 0, setDiscr));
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
        jixS11nAttach(a, new jixS11nRttiArray(a, "jix:org.vyrend.test.Grid", createGrid, toObject, nullptr, gridSetText,
                                              nullptr));
        return a;
    }();
    return t;
}

xrttistruct *holderType()
{
    static xrttistruct *t = makeStruct("wtest::Holder", {"shape", "first", "second", "extra"},
                                       {shapeType(), pointType(), pointType(), xrttibasic::get_any()},
                                       {"shapeField", "firstPoint", "secondPoint", "extraValue"},
                                       "jix:org.vyrend.test.Holder", createHolder);
    return t;
}

xrttisequence *pointSeqType()
{
    static xrttisequence *t = [] {
        auto *s = new xrttisequence();
        s->init("wtest::PointSeq", true, pointType(), true, seqLength, seqElement);
        xrtti::publish(s);
        auto *d =
            new jixS11nRttiSequence(s, "jix:org.vyrend.test.PointSeq", nullptr, toObject, createPointSeq, seqSetAny);
        d->setItemObject = seqSetObject;
        jixS11nAttach(s, d);
        return s;
    }();
    return t;
}

xrttiobject *Blob::type()
{
    static xrttiobject *t = [] {
        auto *r = new xrttiobject();
        r->init("wtest::Blob", true, 0, nullptr);
        xrtti::publish(r);
        jixS11nAttach(r, new jixS11nRttiDataHandler(r, "jix:org.vyrend.test.Blob", 0, createBlob));
        return r;
    }();
    return t;
}

// Answers for its own type and leaves every other to jixdatahandler.
void *Blob::xcast(xrtti *t) { return t == type() ? this : jixdatahandler::xcast(t); }

void Blob::addPartHeaders(qmoMPHeaders &headers) { headers.Add("Content-Type", "application/octet-stream", nullptr); }

bool Blob::writeData(qmoOStream &out, qmoMPHeaders &)
{
    if (m_fails)
        return false;
    out.Write(bytes.data(), (unsigned)bytes.size());
    return out.GetState() == 0;
}

bool Blob::readData(qmoIStream &in, qmoMPHeaders &headers)
{
    const qmoString &type = headers.GetValue("Content-Type");
    contentType = type.c_str() ? type.c_str() : "";
    bytes.clear();
    char block[4096];
    for (unsigned n; (n = in.Read(block, sizeof block)) > 0;) {
        // Checked before appending, so the content never grows beyond kMaxBytes; exactly that many
        // are still accepted. A refusal leaves the blocks read so far in bytes.
        if (bytes.size() + n > kMaxBytes)
            return false;
        bytes.append(block, n);
    }
    return true;
}

xrttistruct *docType()
{
    static xrttistruct *t =
        makeStruct("wtest::Doc", {"name", "body", "thumb", "at"},
                   {xrttibasic::get_string(), Blob::type(), Blob::type(), pointType()},
                   {"nameText", "bodyPart", "thumbPart", "atPoint"}, "jix:org.vyrend.test.Doc", createDoc);
    return t;
}

// A null label or note is stored as null text, the same state fresh() gives a field before it is
// read.
Obj *point(int32_t x, const char *label, const char *note, xobject *next)
{
    Obj *o = new Obj(pointType(), 4);
    o->values[0] = x;
    o->values[1].assignText(label ? label : XTEXT_NULL);
    o->values[2].assignText(note ? note : XTEXT_NULL);
    o->values[3] = next;
    return o;
}

// discr is stored unchecked, so the caller must pass a member of the matching type: a real for 1,
// a string for 2.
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
    // The null name leaves this type without a descriptor for the serializer.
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
        // The discriminant is a real although the labels are integers. The descriptor gets neither
        // a create function nor a discriminant setter, so it serves writing only.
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
        // 101 dimensions of length 1 hold a single element, whose indices are all 0, so the
        // computed value is 0 * 10 + 0 = 0. Being static, the lengths stay valid as long as the
        // type that was given their address.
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
