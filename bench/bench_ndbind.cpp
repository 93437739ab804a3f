// Writing and reading ND XML through the bindings: a synthetic Model_L03
// (10,000 dependencies, each with a model descriptor, a component and its
// matrix; 5,000 K01 parameters; a family table of 500 instances with 20 cell
// values each), built once.
//
// Write: the pooled serializer into a memory stream, against libxml2's
// xmlTextWriter writing the same elements, attributes and text, read from
// the same objects through their getters and formatted the same way.
// Read: the serializer's document read in place back into a graph (its
// release untimed), against the floor: the same bytes parsed in place by
// Xerces SAX2 set up as the reader's parser, with an empty handler. Counters: bytes processed and objects per second.
// Checked once, outside the timing: both writers write the same elements (same_bytes: the same document), and the graph
// read back writes the document again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/xmlwriter.h>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "bench/xmlbench_floor.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapbind.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "nd/binding/ndbind.h"
#include "nd/gen/nd_application_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/nd_value_j03.h"
#include "nd/gen/nd_value_k01.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "platform/platcodeset.h"

namespace {

// These sizes fix the object count that made() reaches for this model: 4 objects for a dependency
// (40,000), 6 for a parameter (30,000), 42 for an instance with its dictionary and 20 two-object
// values (21,000), and 11 single ones, 91,011 in total.
constexpr int kDependencies = 10000;
constexpr int kParameters = 5000;
constexpr int kInstances = 500;
constexpr int kCells = 20;

/* ---- The model, built once ---- */

/* Every object of the graph: structs, unions and containers. */
int64_t g_objects = 0;

// Passes its argument straight through, so it can be wrapped around the expression that creates an
// object. An object created without it still goes into the document but is missing from
// objects_per_s.
template <class T> T *made(T *o)
{
    g_objects++;
    return o;
}

// A null library leaves LibraryName unset instead of storing an empty text; only the top model's
// descriptor is built that way here.
ND_ModelDescriptor_J03_i *descriptor(const char *name, const char *library, int32_t rev)
{
    auto *d = made(ND_ModelDescriptor_J03_i::factory(0));
    d->setName(name);
    if (library)
        d->setLibraryName(library);
    d->setType(xstring("PART"));
    d->setSubType(xstring("SOLID"));
    d->setRevNum(rev);
    return d;
}

// Every value comes from i alone, so repeated builds give equal content. Reason, IndirectMember,
// Parameters, CompInstruction and Parameters_K01 stay unset, and peerDependency counts on that for
// the ones it passes to absent().
ND_Dependency_L03_i *dependency(int i)
{
    char text[64];
    auto *dep = made(ND_Dependency_L03_i::factory(0));
    std::snprintf(text, sizeof text, "part_%d.prt", i);
    std::string name = text;
    // Library names repeat after 37 dependencies: numbers 0, 37 and 74 share "lib_0", while the
    // model names stay distinct.
    std::snprintf(text, sizeof text, "lib_%d", i % 37);
    dep->setToModelDescriptor(descriptor(name.c_str(), text, i % 5));
    std::snprintf(text, sizeof text, "PART_%d.PRT", i);
    dep->setToModelNameAsStored(text);
    // Multiples of 3 get 6 and the others 2, so numbers 0 to 3 give 6, 2, 2, 6.
    dep->setDepType(i % 3 ? 2 : 6);
    dep->setFlags(i & 0xff);
    dep->setCompCount(1);

    auto *comp = made(ND_Component_J03_i::factory(0));
    comp->setId(i + 1);
    comp->setNumber(i);
    comp->setRevNum(3);
    // The markup characters are deliberate input for both writers: they have to be escaped, and
    // countElements would take a raw "<" in this text for a start tag.
    std::snprintf(text, sizeof text, "comp <%d> & co", i);
    comp->setName(text);
    auto *m = made(ND_CompMatrix_i::factory(0));
    // Most of these values have no short decimal form, so the number formatting has real work to
    // do: for i = 1, a is 0.002 and E_31 is 1/7, which needs the full run of digits.
    double a = (i + 1) * 0.001;
    m->setE_00(1.0);
    m->setE_01(a);
    m->setE_02(0.0);
    m->setE_10(-a);
    m->setE_11(1.0);
    m->setE_12(0.0);
    m->setE_20(0.0);
    m->setE_21(0.0);
    m->setE_22(1.0);
    m->setE_30(i * 12.5);
    m->setE_31(i / 7.0);
    m->setE_32(-250.75);
    comp->setMatrix(m);
    comp->setChanged(i & 1);
    comp->setLayerIdx(i % 11);
    dep->setComponent(comp);
    return dep;
}

// Calls exactly one setter per object, chosen by i modulo 4, so a run of four consecutive numbers
// covers integer, real, text and boolean. peerSimpleValue later picks the matching getter from the
// discriminator.
ND_SimpleValue_J03_i *simpleValue(int i)
{
    auto *v = made(ND_SimpleValue_J03_i::factory(0));
    char text[64];
    switch (i % 4) {
    case 0: v->setInteger(i); break;
    case 1: v->setReal(i * 0.25 + 1.0 / 3.0); break;
    case 2:
        std::snprintf(text, sizeof text, "value %d", i);
        v->setString(text);
        break;
    // Only numbers with remainder 3 get here, and those are odd, so the boolean is true each time.
    default: v->setBool(i & 1); break;
    }
    return v;
}

// Makes two objects, the value and the simple value inside it. Without epsilon the DoubleEpsilon
// field is left as the factory set it.
ND_Value_K01_i *value(int i, bool epsilon)
{
    auto *v = made(ND_Value_K01_i::factory(0));
    v->setValue(simpleValue(i));
    if (epsilon)
        v->setDoubleEpsilon(1e-9);
    return v;
}

ND_Parameter_K01_i *parameter(int i)
{
    char text[64];
    auto *p = made(ND_Parameter_K01_i::factory(0));
    // Remainder 1 is the case in which simpleValue stores a real, so the epsilon accompanies real
    // values only.
    p->setValue(value(i, i % 4 == 1));
    auto *d = made(ND_ParameterDef_K01_i::factory(0));
    std::snprintf(text, sizeof text, "PARAM_%d", i);
    d->setVyrEName(text);
    // Runs from 1 to 4 in step with simpleValue's cases, but is numbered differently from the
    // discriminator: parameter 0 holds an integer, with ValueType 1 and discriminator 2.
    d->setValueType(i % 4 + 1);
    auto *access = made(ND_ParameAccessTbl::create());
    access->set("full", 1);
    d->setAccessTbl(access);
    auto *owner = made(ND_Application_J03_i::factory(0));
    // The owner's Name is a number, unlike the Name texts elsewhere in the model; peerParameter
    // writes it with integer().
    owner->setName(3);
    d->setDefinitOwner(owner);
    d->setIsSystemParameter(0);
    d->setIsChanged(i & 1);
    // Quotes inside element text test whether both writers treat them alike, which shows up in
    // same_bytes.
    std::snprintf(text, sizeof text, "parameter \"%d\" of the model", i);
    d->setDescription(text);
    p->setDefinition(d);
    return p;
}

// Leaves cells and children unset. buildModel adds children to the generic instance and cells to
// the 500 below it, so each level has one of the two fields empty.
ND_Instance_L03_i *instance(const char *name)
{
    auto *in = made(ND_Instance_L03_i::factory(0));
    in->setName(name);
    in->setAsStoredName(name);
    in->setIsLocked(0);
    in->setIsExtLocked(0);
    in->setVerifyStatus(1);
    return in;
}

// Works from the leaves up: a container is filled, put into its holder object, and the holder is
// set on the model. The result is a bare pointer, which model() puts into a handle at once.
ND_Model_L03_i *buildModel()
{
    auto *model = made(ND_Model_L03_i::factory(0));
    model->setDescriptor(descriptor("bench_top.asm", nullptr, 12));
    model->setVerified(1);

    // The container is created for its final length, here and for the parameters and instances
    // below.
    auto *deps = made(ND_DependencySet_L03::create(kDependencies));
    for (int i = 0; i < kDependencies; i++)
        deps->append(dependency(i));
    auto *md = made(ND_ModelDependencies_L03_i::factory(0));
    md->setDependencies(deps);
    model->setDependencies(md);

    auto *params = made(ND_ParamArray_K01::create(kParameters));
    for (int i = 0; i < kParameters; i++)
        params->append(parameter(i));
    auto *ps = made(ND_ParamSet_K01_i::factory(0));
    ps->setParameters(params);
    model->setParameters(ps);

    char text[64];
    auto *top = instance("BENCH_GENERIC");
    auto *children = made(ND_InstanceSeq_L03::create(kInstances));
    for (int i = 0; i < kInstances; i++) {
        std::snprintf(text, sizeof text, "INST_%03d", i);
        auto *in = instance(text);
        auto *cells = made(ND_ValueDict_K01::create(kCells));
        for (int c = 0; c < kCells; c++) {
            std::snprintf(text, sizeof text, "d%d", c);
            // Numbers the cells through the whole table: instance 2, cell 3 gets 2 * 20 + 3 = 43,
            // a boolean. As kCells is a multiple of 4, a column such as "d3" holds the same kind
            // of value in each instance; another cell count could mix them.
            cells->set(text, value(i * kCells + c, false));
        }
        in->setCellValues(cells);
        children->append(in);
    }
    top->setChildren(children);
    auto *table = made(ND_FamilyTable_L03_i::factory(0));
    table->setTopParent(top);
    model->setFamTable(table);

    auto *key = made(ND_UobjId_L03_i::factory(0));
    // These three numbers fit a signed 32-bit integer, which is what Peer::integer takes;
    // 0x7f000001 is 2130706433.
    key->settime(1700000000);
    key->setrandom_num(48271);
    key->sethostid(0x7f000001);
    model->setVerKey(key);

    auto *box = made(ND_BoundingBoxMatrix_i::factory(0));
    // The corner values are exact binary fractions, so %.17g prints them short, as in -120.5, in
    // contrast to the matrix entries.
    box->setB_00(-120.5);
    box->setB_01(-80.25);
    box->setB_02(0.0);
    box->setB_10(120.5);
    box->setB_11(80.25);
    box->setB_12(42.125);
    model->setBoundingBox(box);
    return model;
}

// Called by model() and placedList() before they create any object, because a benchmark filter can
// make either of them the first to run.
void setUp()
{
    // The initializer of a local static runs once, so later calls cost only a check. The code set
    // is selected before the load sequence runs.
    static bool done = [] {
        platCodeSetSelect("C.UTF-8");
        qmoRunLoadSequence();
        return true;
    }();
    (void)done;
}

// The static handle owns the graph until the process ends, so callers get a borrowed pointer and
// must not release it. The first call pays for the build and therefore has to come before a timed
// loop.
ND_Model_L03 *model()
{
    static xrchandle<ND_Model_L03> m = [] {
        setUp();
        return xrchandle<ND_Model_L03>(buildModel());
    }();
    return m.get();
}

/* ---- Our writer ---- */

std::string writeOurs(ND_Model_L03 *m)
{
    qmoMemStream out;
    // The same figure, 16,777,216 bytes, is given to libxml2's buffer in writePeer; change both
    // together to keep the comparison even.
    out.Open(1 << 24);
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->serialize(out, xany(xobjectof(m)));
    // The serializer goes back as soon as the document is in the stream; the text is read from
    // out, which this function owns.
    s->release();
    qmoString bytes = out.GetText();
    return std::string(bytes.c_str(), (size_t)out.GetSize());
}

/* The serializer's document, written once. */
const std::string &document()
{
    // Callers hold a reference into this static, so the bytes stay in place for the whole run and
    // reading and checking work on one and the same text.
    static std::string doc = writeOurs(model());
    return doc;
}

/* ---- The reference writer: libxml2, walking the same getters ---- */

class Peer {
public:
    // Borrows the writer: writePeer creates and frees it. Calls to start, typed and container
    // leave an element open and need one end() each, while null, text and the scalar methods close
    // their own.
    explicit Peer(xmlTextWriterPtr w) : w(w) {}

    void start(const char *name) { xmlTextWriterStartElement(w, BAD_CAST name); }
    void end() { xmlTextWriterEndElement(w); }
    void attr(const char *name, const char *value) { xmlTextWriterWriteAttribute(w, BAD_CAST name, BAD_CAST value); }
    void typed(const char *name, const char *type)
    {
        start(name);
        // Has to follow start() directly, since the text writer takes attributes only while the
        // start tag is still open.
        attr("xsi:type", type);
    }
    void null(const char *name)
    {
        start(name);
        attr("xsi:null", "true");
        end();
    }
    // Needs a real text; string() sorts out null values first. libxml2 escapes the content, so "<"
    // and "&" can be passed as they are.
    void text(const char *name, const char *value) { xmlTextWriterWriteElement(w, BAD_CAST name, BAD_CAST value); }
    // XINT_NULL stands for "no value" and cannot be told from a number of the same value, so it
    // becomes a null element. real and boolean treat their own null values the same way.
    void integer(const char *name, int32_t v)
    {
        if (v == XINT_NULL)
            return null(name);
        std::snprintf(buf, sizeof buf, "%d", (int)v);
        text(name, buf);
    }
    void real(const char *name, double v)
    {
        if (v == XREAL_NULL)
            return null(name);
        // Seventeen significant digits identify a double exactly, at the price of longer texts:
        // 0.1 becomes 0.10000000000000001, while 1.0 is just 1.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        text(name, buf);
    }
    // The byte has three states, so the null value must be tested first: as a plain condition it
    // could pass for true.
    void boolean(const char *name, unsigned char v)
    {
        if (v == XBOOL_NULL)
            return null(name);
        text(name, v ? "true" : "false");
    }
    void string(const char *name, const xstring &v)
    {
        if (v.IsNull())
            return null(name);
        text(name, xstrview(v));
    }
    /* A field the model leaves empty; one it fills would need its own
    ** writer here, so it is marked and the element counts differ. */
    template <class T> void absent(const char *name, const xrchandle<T> &held)
    {
        if (held) {
            typed(name, "unwritten");
            end();
        } else
            null(name);
    }
    /* A sequence or dictionary field: its declared length, no type. */
    void container(const char *name, int32_t n)
    {
        // Twenty cells give arrayType "xsd:anyType[20]". The element stays open for the items, so
        // the caller must know n before writing the first one.
        start(name);
        std::snprintf(buf, sizeof buf, "xsd:anyType[%d]", (int)n);
        attr("SOAP-ENC:arrayType", buf);
    }

private:
    xmlTextWriterPtr w;
    // Overwritten by each call, which works because libxml2 has taken the text over when the call
    // returns. The longest contents, a %.17g double or an array type with an 11-character number,
    // need 24 characters and the terminator.
    char buf[64];
};

// The pattern of the functions below: the element is named after the field that holds the object,
// xsi:type names the object's own type, and a null object becomes one null element. Fields must
// keep the serializer's order; a swap leaves the element count equal but clears same_bytes.
void peerDescriptor(Peer &p, const char *name, ND_ModelDescriptor_J03 *d)
{
    if (!d)
        return p.null(name);
    p.typed(name, "ndmoddeps_j03-ModelDescriptor_J03");
    p.string("Name", d->getName());
    p.string("LibraryName", d->getLibraryName());
    p.string("Type", d->getType());
    p.string("SubType", d->getSubType());
    p.integer("RevNum", d->getRevNum());
    p.end();
}

// Twelve entries plus the enclosing element make 13 elements for each matrix.
void peerMatrix(Peer &p, const char *name, ND_CompMatrix *m)
{
    if (!m)
        return p.null(name);
    p.typed(name, "ndmoddeps_j03-CompMatrix");
    p.real("E_00", m->getE_00());
    p.real("E_01", m->getE_01());
    p.real("E_02", m->getE_02());
    p.real("E_10", m->getE_10());
    p.real("E_11", m->getE_11());
    p.real("E_12", m->getE_12());
    p.real("E_20", m->getE_20());
    p.real("E_21", m->getE_21());
    p.real("E_22", m->getE_22());
    p.real("E_30", m->getE_30());
    p.real("E_31", m->getE_31());
    p.real("E_32", m->getE_32());
    p.end();
}

// ReferenceControl goes through absent() because dependency() leaves it unset. Filling it in the
// model calls for a writer of its own here.
void peerComponent(Peer &p, const char *name, ND_Component_J03 *c)
{
    if (!c)
        return p.null(name);
    p.typed(name, "ndmoddeps_j03-Component_J03");
    p.integer("Id", c->getId());
    p.integer("Number", c->getNumber());
    p.integer("RevNum", c->getRevNum());
    p.absent("ReferenceControl", c->getReferenceControl());
    p.string("Name", c->getName());
    peerMatrix(p, "Matrix", c->getMatrix());
    p.boolean("Changed", c->getChanged());
    p.integer("LayerIdx", c->getLayerIdx());
    p.end();
}

// A dependency from dependency() comes to 38 elements: itself, 6 for the descriptor, 6 scalar
// fields, 21 for the component with its matrix, and 4 absent fields. That is 380,000 for the
// 10,000 dependencies, useful when the two counts differ.
void peerDependency(Peer &p, const char *name, ND_Dependency_L03 *d)
{
    if (!d)
        return p.null(name);
    p.typed(name, "ndmoddeps_l03-Dependency_L03");
    peerDescriptor(p, "ToModelDescriptor", d->getToModelDescriptor());
    p.string("ToModelNameAsStored", d->getToModelNameAsStored());
    p.string("ToLibraryNameAsStored", d->getToLibraryNameAsStored());
    p.integer("DepType", d->getDepType());
    p.string("Reason", d->getReason());
    p.integer("Flags", d->getFlags());
    p.integer("CompCount", d->getCompCount());
    peerComponent(p, "Component", d->getComponent());
    p.absent("IndirectMember", d->getIndirectMember());
    p.absent("Parameters", d->getParameters());
    p.absent("CompInstruction", d->getCompInstruction());
    p.absent("Parameters_K01", d->getParameters_K01());
    p.end();
}

void peerSimpleValue(Peer &p, const char *name, ND_SimpleValue_J03 *v)
{
    if (!v)
        return p.null(name);
    p.typed(name, "nd_value_j03-SimpleValue_J03");
    // The discriminator is written first and then only the member it selects, since the others
    // hold no value. An unlisted number writes the discriminator alone.
    int32_t discr = v->getDiscr();
    p.integer("discr", discr);
    switch (discr) {
    case 1: p.boolean("Bool", v->getBool()); break;
    case 2: p.integer("Integer", v->getInteger()); break;
    case 3: p.real("Real", v->getReal()); break;
    case 4: p.string("String", v->getString()); break;
    case 5: p.string("TimeString", v->getTimeString()); break;
    default: break;
    }
    p.end();
}

void peerValue(Peer &p, const char *name, ND_Value_K01 *v)
{
    if (!v)
        return p.null(name);
    p.typed(name, "nd_value_k01-Value_K01");
    peerSimpleValue(p, "Value", v->getValue());
    p.real("DoubleEpsilon", v->getDoubleEpsilon());
    p.absent("unit", v->getunit());
    p.end();
}

// Walks the table twice, because the entry count belongs in the start tag, ahead of the first
// item. Slots can be empty; getKeyAt tells by its result whether a slot is used, and a null key
// pointer asks just that.
void peerAccess(Peer &p, const char *name, ND_ParameAccessTbl *t)
{
    if (!t)
        return p.null(name);
    int32_t n = 0;
    for (int32_t i = 0; i < t->slotCount(); i++)
        n += t->getKeyAt(i, nullptr);
    p.container(name, n);
    xstring key;
    int32_t v = 0;
    for (int32_t i = 0; i < t->slotCount(); i++)
        if (t->getKeyAt(i, &key) && t->getValueAt(i, &v)) {
            p.start("item");
            p.string("key", key);
            p.integer("value", v);
            p.end();
        }
    p.end();
}

// The definition and its owner are used without a null test, so a parameter must have both, as
// parameter() provides.
void peerParameter(Peer &p, const char *name, ND_Parameter_K01 *prm)
{
    if (!prm)
        return p.null(name);
    p.typed(name, "nd_parameter_k01-Parameter_K01");
    peerValue(p, "Value", prm->getValue());
    xrchandle<ND_ParameterDef_K01> d = prm->getDefinition();
    p.typed("Definition", "nd_parameter_k01-ParameterDef_K01");
    p.string("VyrEName", d->getVyrEName());
    p.string("DBName", d->getDBName());
    p.integer("ValueType", d->getValueType());
    peerValue(p, "Default", d->getDefault());
    p.absent("Restriction", d->getRestriction());
    peerAccess(p, "AccessTbl", d->getAccessTbl());
    xrchandle<ND_Application_J03> owner = d->getDefinitOwner();
    p.typed("DefinitOwner", "nd_application_j03-Application_J03");
    p.integer("Name", owner->getName());
    p.end();
    p.boolean("IsSystemParameter", d->getIsSystemParameter());
    p.boolean("IsChanged", d->getIsChanged());
    p.absent("QuantType", d->getQuantType());
    p.string("Description", d->getDescription());
    p.end();
    p.end();
}

// Calls itself for the children. In this model that goes two levels deep: the generic instance,
// then its 500 children, whose own Children field is null.
void peerInstance(Peer &p, const char *name, ND_Instance_L03 *in)
{
    if (!in)
        return p.null(name);
    p.typed(name, "ndmodel_l03-Instance_L03");
    p.string("Name", in->getName());
    p.string("AsStoredName", in->getAsStoredName());
    p.boolean("IsLocked", in->getIsLocked());
    p.boolean("IsExtLocked", in->getIsExtLocked());
    p.integer("VerifyStatus", in->getVerifyStatus());
    // The handle declared in the condition keeps the dictionary alive for the whole block. Entries
    // are counted first and written in slot order, as in peerAccess.
    if (xrchandle<ND_ValueDict_K01> cells = in->getCellValues(); cells) {
        int32_t n = 0;
        for (int32_t i = 0; i < cells->slotCount(); i++)
            n += cells->getKeyAt(i, nullptr);
        p.container("CellValues", n);
        xstring key;
        xrchandle<ND_Value_K01> v;
        for (int32_t i = 0; i < cells->slotCount(); i++)
            if (cells->getKeyAt(i, &key) && cells->getValueAt(i, &v)) {
                p.start("item");
                p.string("key", key);
                peerValue(p, "value", v);
                p.end();
            }
        p.end();
    } else
        p.null("CellValues");
    p.absent("CellComments", in->getCellComments());
    p.absent("Items", in->getItems());
    if (xrchandle<ND_InstanceSeq_L03> children = in->getChildren(); children) {
        p.container("Children", children->length());
        for (int32_t i = 0; i < children->length(); i++)
            peerInstance(p, "item", children->get(i));
        p.end();
    } else
        p.null("Children");
    p.absent("ModelIncr", in->getModelIncr());
    p.absent("SysParamsIncr", in->getSysParamsIncr());
    p.end();
}

// The root element carries its type name both as its name and as xsi:type. Dependencies,
// Parameters, FamTable, VerKey and BoundingBox are used without a null test, so this fits only a
// model filled as buildModel does.
void peerModel(Peer &p, ND_Model_L03 *m)
{
    p.typed("ndmodel_l03-Model_L03", "ndmodel_l03-Model_L03");
    peerDescriptor(p, "Descriptor", m->getDescriptor());
    p.boolean("Verified", m->getVerified());
    p.absent("Properties", m->getProperties());

    xrchandle<ND_ModelDependencies_L03> md = m->getDependencies();
    // Two nested elements share this name, the holder object and the sequence inside it, hence the
    // two end() calls after the loop. Parameters below has the same shape.
    p.typed("Dependencies", "ndmoddeps_l03-ModelDependencies_L03");
    xrchandle<ND_DependencySet_L03> deps = md->getDependencies();
    p.container("Dependencies", deps->length());
    for (int32_t i = 0; i < deps->length(); i++)
        peerDependency(p, "item", deps->get(i));
    p.end();
    p.end();

    xrchandle<ND_ParamSet_K01> ps = m->getParameters();
    p.typed("Parameters", "nd_parameter_k01-ParamSet_K01");
    xrchandle<ND_ParamArray_K01> params = ps->getParameters();
    p.container("Parameters", params->length());
    for (int32_t i = 0; i < params->length(); i++)
        peerParameter(p, "item", params->get(i));
    p.end();
    p.end();

    xrchandle<ND_FamilyTable_L03> table = m->getFamTable();
    p.typed("FamTable", "ndmodel_l03-FamilyTable_L03");
    peerInstance(p, "TopParent", table->getTopParent());
    p.end();

    xrchandle<ND_UobjId_L03> key = m->getVerKey();
    p.typed("VerKey", "ndmodel_l03-UobjId_L03");
    p.integer("time", key->gettime());
    p.integer("random_num", key->getrandom_num());
    p.integer("hostid", key->gethostid());
    p.end();

    p.absent("DesignatedItems", m->getDesignatedItems());
    xrchandle<ND_BoundingBoxMatrix> box = m->getBoundingBox();
    p.typed("BoundingBox", "ndmodel_l01-BoundingBoxMatrix");
    p.real("B_00", box->getB_00());
    p.real("B_01", box->getB_01());
    p.real("B_02", box->getB_02());
    p.real("B_10", box->getB_10());
    p.real("B_11", box->getB_11());
    p.real("B_12", box->getB_12());
    p.end();
    p.end();
}

/* The document in a buffer of libxml2's, to be freed by the caller. */
xmlBufferPtr writePeer(ND_Model_L03 *m)
{
    xmlBufferPtr buf = xmlBufferCreateSize(1 << 24);
    xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
    /* One element a line, as the serializer writes them. */
    xmlTextWriterSetIndent(w, 1);
    // With an empty indent string, indenting adds line breaks and no leading blanks.
    xmlTextWriterSetIndentString(w, BAD_CAST "");
    xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr);
    Peer p(w);
    // The prefixes are plain parts of the names, so the namespace declarations are written as
    // ordinary attributes on the root.
    p.start("SOAP-ENV:Envelope");
    p.attr("xmlns:SOAP-ENV", jixXMLSoapEnvUri());
    p.attr("xmlns:SOAP-ENC", jixXMLSoapEncUri());
    p.attr("xmlns:xsd", jixXMLSchemaUri());
    p.attr("xmlns:xsi", jixXMLSchemaInstanceUri());
    p.attr("xmlns:jix", JIX_S11N_NAMESPACE_URI);
    p.attr("xmlns:" ND_S11N_PREFIX, ND_S11N_URI);
    p.start("SOAP-ENV:Body");
    peerModel(p, m);
    // Closes Body and Envelope, which are still open here.
    xmlTextWriterEndDocument(w);
    // The writer must be freed before the buffer is read, as it may still hold output; the buffer
    // itself survives and goes to the caller.
    xmlFreeTextWriter(w);
    return buf;
}

std::string peerDocument(ND_Model_L03 *m)
{
    xmlBufferPtr buf = writePeer(m);
    // Copies by the buffer's length, after which the buffer can be freed.
    std::string doc((const char *)xmlBufferContent(buf), (size_t)xmlBufferLength(buf));
    xmlBufferFree(buf);
    return doc;
}

/* Start tags in a document. */
int64_t countElements(const std::string &doc)
{
    int64_t n = 0;
    // Tests i + 1 against the size so that an empty document ends at once instead of wrapping
    // around below zero. "<a><b/></a>" counts 2: the end tag is skipped, and an empty element
    // counts like an open one. Text must have its "<" escaped.
    for (size_t i = 0; i + 1 < doc.size(); i++)
        if (doc[i] == '<' && doc[i + 1] != '/' && doc[i + 1] != '?' && doc[i + 1] != '!')
            n++;
    return n;
}

// Takes the bytes of one iteration and scales them by the iteration count. The counter does the
// same for the objects: 91,011 objects in 10 ms would show as about 9.1 million per second.
void report(benchmark::State &state, int64_t bytes)
{
    state.SetBytesProcessed(bytes * (int64_t)state.iterations());
    state.counters["objects_per_s"] =
        benchmark::Counter((double)g_objects, benchmark::Counter::kIsIterationInvariantRate);
}

void NdBindWrite_Vyrend(benchmark::State &state)
{
    ND_Model_L03 *m = model();
    int64_t bytes = 0;
    for (auto _ : state) {
        // The stream is created and destroyed inside the loop, so its memory is part of the time,
        // as the libxml2 buffer's is in the other benchmark.
        qmoMemStream out;
        out.Open(1 << 24);
        jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
        s->serialize(out, xany(xobjectof(m)));
        s->release();
        bytes = out.GetSize();
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
}
BENCHMARK(NdBindWrite_Vyrend)->Unit(benchmark::kMillisecond);

void NdBindWrite_Libxml2(benchmark::State &state)
{
    ND_Model_L03 *m = model();
    /* Both writers must write the same elements; same_bytes tells whether
    ** they wrote the very same document. */
    std::string first = peerDocument(m);
    // Compares counts before timing, so a field written by one side only stops the benchmark
    // instead of giving it less work. document() also builds our text here, outside the loop.
    int64_t ours = countElements(document()), peer = countElements(first);
    if (ours != peer) {
        std::string why = "element counts differ: " + std::to_string(ours) + " vs " + std::to_string(peer);
        state.SkipWithError(why.c_str());
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state) {
        xmlBufferPtr buf = writePeer(m);
        bytes = (int64_t)xmlBufferLength(buf);
        xmlBufferFree(buf);
        benchmark::DoNotOptimize(bytes);
    }
    report(state, bytes);
    // Shows 1 for equal documents and 0 otherwise; a difference is reported and does not fail the
    // benchmark.
    state.counters["same_bytes"] = first == document();
}
BENCHMARK(NdBindWrite_Libxml2)->Unit(benchmark::kMillisecond);

// The views point into doc, which must outlive the result. Sorting them makes the comparison
// independent of line order without copying any text.
std::vector<std::string_view> sortedLines(const std::string &doc)
{
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < doc.size();) {
        size_t end = doc.find('\n', at);
        // A last line without a line break runs to the end of the text, and a closing line break
        // adds no empty line: "a\nb" and "a\nb\n" both give two lines.
        end = end == std::string::npos ? doc.size() : end;
        lines.emplace_back(doc.data() + at, end - at);
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

/* The graph read back writes the same lines again; only the entries of a
** dictionary may change places, as its reader inserts them in another order. */
bool readsBack(const std::string &doc)
{
    xany back = xmlbench::readInPlace(doc);
    // The temporary text from writeOurs lives until the whole comparison is done, so its views
    // stay valid; moving the sortedLines call into a statement of its own would leave them
    // dangling. back keeps the graph alive while it is written.
    return sortedLines(writeOurs(ND_Model_L03::narrow(back.toObject()))) == sortedLines(doc);
}

void NdBindRead_Vyrend(benchmark::State &state)
{
    const std::string &doc = document();
    // Checked ahead of the timing, so a reader that loses content reports an error and no speed.
    if (!readsBack(doc)) {
        state.SkipWithError("the graph read back writes another document");
        return;
    }
    xmlbench::readEachIteration(state, doc);
    report(state, (int64_t)doc.size());
}
BENCHMARK(NdBindRead_Vyrend)->Unit(benchmark::kMillisecond)->MinTime(2);

void NdBindRead_XercesEmptyHandler(benchmark::State &state)
{
    const std::string &doc = document();
    xmlbench::parseWithEmptyHandler(state, doc);
    // Reports the model's object count although the empty handler builds none, so that both read
    // benchmarks show their rate in the same unit.
    report(state, (int64_t)doc.size());
}
BENCHMARK(NdBindRead_XercesEmptyHandler)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

// Rescaling the placements of 100,000 placed dependencies by a length factor,
// as extraction and merge do: through an editable dependency list and a
// visitor (each dependency wrapped, the placed ones replaced by rebuilt
// copies), against the same rebuild done directly into a new dependency set.
// Both alone and followed by writing the model that holds the result.
// Counter: blocks allocated per dependency, on the benchmark's thread, by the
// library's code and this file's: small blocks (objects and texts), malloc
// (container storage) and operator new. The linker routes those calls, and
// only those, through the counting wrappers at the end of this file (see
// CMakeLists.txt), so libxml2 and Xerces allocate as they always do.
#include <cstddef>

#include "nd/gen/editable/editable_l03.h"

/* Blocks this thread allocated through the wrapped calls. */
thread_local int64_t t_allocations = 0;

namespace rescale_bench {

constexpr int kPlaced = 100000;
constexpr double kFactor = 25.4;

// One source list shared by the four rescale benchmarks. It can be reused because rescaled()
// builds new objects and leaves the source as it is, so each iteration starts from the same
// placements.
xrchandle<ND_ModelDependencies_L03> placedList()
{
    static xrchandle<ND_ModelDependencies_L03> list = [] {
        setUp();
        xrchandle<ND_DependencySet_L03> set(ND_DependencySet_L03::create());
        for (int i = 0; i < kPlaced; i++)
            set->append(dependency(i));
        return xrchandle<ND_ModelDependencies_L03>(new ND_ModelDependencies_L03_i(set));
    }();
    return list;
}

/* The dependency with E_30, E_31 and E_32 times the factor; itself without a placement. */
xrchandle<ND_Dependency_L03> rescaled(const xrchandle<ND_Dependency_L03> &d)
{
    xrchandle<ND_Component_J03> c = d->getComponent();
    // A missing component yields a null matrix, so the one test below covers both cases.
    xrchandle<ND_CompMatrix> m = c.isNull() ? nullptr : c->getMatrix();
    if (m.isNull())
        return d;
    // Only the last three entries are scaled. Dependency 2 has E_30 = 25, which becomes 635; the
    // first nine entries are copied unchanged.
    const double e[12] = {m->getE_00(), m->getE_01(),           m->getE_02(),           m->getE_10(),
                          m->getE_11(), m->getE_12(),           m->getE_20(),           m->getE_21(),
                          m->getE_22(), m->getE_30() * kFactor, m->getE_31() * kFactor, m->getE_32() * kFactor};
    // Rebuilds the chain from the matrix up to the dependency, three new objects, and passes the
    // remaining sub-objects on from the source. Writing into the existing matrix would change the
    // shared list and scale it again in each iteration.
    xrchandle<ND_Component_J03> moved(
        new ND_Component_J03_i(c->getId(), c->getNumber(), c->getRevNum(), c->getReferenceControl(), c->getName(),
                               new ND_CompMatrix_i(e), c->getChanged(), c->getLayerIdx()));
    return new ND_Dependency_L03_i(d->getToModelDescriptor(), d->getToModelNameAsStored(),
                                   d->getToLibraryNameAsStored(), d->getDepType(), d->getReason(), d->getFlags(),
                                   d->getCompCount(), moved, d->getIndirectMember(), d->getParameters_K01(),
                                   d->getCompInstruction());
}

class Visitor : public DependencyVisitor {
public:
    // Null entries are returned as they are, since rescaled() reads its argument without a test;
    // direct() guards its loop the same way.
    xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> d) override { return d.isNull() ? d : rescaled(d); }
};

xrchandle<ND_ModelDependencies_L03> throughWrapper(const xrchandle<ND_ModelDependencies_L03> &list)
{
    xrchandle<ND_ModelDependencies_L03_m> w(new ND_ModelDependencies_L03_m(list));
    Visitor v;
    w->forEachDependency(v);
    // Returns the wrapper itself as the list, so the write variant serializes the result through
    // it. The new handle takes its own reference before w gives up the first.
    return xrchandle<ND_ModelDependencies_L03>(w.get());
}

// The reference for the wrapper: the same rescaled() on the same entries in the same order, so the
// difference between the two is the cost of wrapping and visiting.
xrchandle<ND_ModelDependencies_L03> direct(const xrchandle<ND_ModelDependencies_L03> &list)
{
    xrchandle<ND_DependencySet_L03> source = list->getDependencies();
    xrchandle<ND_DependencySet_L03> set(ND_DependencySet_L03::create());
    int32_t n = source->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_L03> d = source->get(i);
        set->append(d.isNull() ? d : rescaled(d));
    }
    return new ND_ModelDependencies_L03_i(set);
}

int64_t written(const xrchandle<ND_ModelDependencies_L03> &dependencies)
{
    // A model with a descriptor and the list, its other object fields null, so the written
    // document consists almost entirely of the dependencies.
    xrchandle<ND_Model_L03> m(new ND_Model_L03_i(descriptor("asm", "lib", 1), nullptr, dependencies, nullptr, nullptr,
                                                 nullptr, nullptr, 1, nullptr));
    return (int64_t)writeOurs(m.get()).size();
}

// The rescaling function and the write switch are template arguments, so each benchmark gets its
// own instance with both fixed at compile time.
template <xrchandle<ND_ModelDependencies_L03> (*Rescale)(const xrchandle<ND_ModelDependencies_L03> &), bool Write>
void run(benchmark::State &state)
{
    xrchandle<ND_ModelDependencies_L03> list = placedList();
    int64_t allocations = 0;
    for (auto _ : state) {
        int64_t before = t_allocations;
        xrchandle<ND_ModelDependencies_L03> result = Rescale(list);
        // Taken before the write, so the counter covers the rescaling alone even when writing is
        // timed too. It keeps the last iteration's figure: 300,000 blocks for 100,000 dependencies
        // would show as 3.
        allocations = t_allocations - before;
        if (Write)
            benchmark::DoNotOptimize(written(result));
        benchmark::DoNotOptimize(result.get());
    }
    state.counters["allocations_per_dependency"] = (double)allocations / kPlaced;
}

void NdRescale_Wrapper(benchmark::State &state) { run<throughWrapper, false>(state); }
void NdRescale_Direct(benchmark::State &state) { run<direct, false>(state); }
void NdRescaleWrite_Wrapper(benchmark::State &state) { run<throughWrapper, true>(state); }
void NdRescaleWrite_Direct(benchmark::State &state) { run<direct, true>(state); }
BENCHMARK(NdRescale_Wrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(NdRescale_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(NdRescaleWrite_Wrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(NdRescaleWrite_Direct)->Unit(benchmark::kMillisecond);

} // namespace rescale_bench

/* The wrapped allocators: --wrap=name sends the objects' calls of name to
** __wrap_name, and __real_name reaches the real one. */
extern "C" {
// The linker matches symbols as spelled, so the C++ functions appear under their mangled names:
// qmoSmallAlloc(unsigned long), and further down operator new and operator new[]. C linkage keeps
// the compiler from mangling them again.
void *__real__Z13qmoSmallAllocm(size_t size);
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__real__Znwm(size_t size);
void *__real__Znam(size_t size);

// Counts the call, then forwards it unchanged. The counter is thread-local, so it needs no lock
// and blocks of other threads stay out of the figure.
void *__wrap__Z13qmoSmallAllocm(size_t size)
{
    t_allocations++;
    return __real__Z13qmoSmallAllocm(size);
}
void *__wrap_malloc(size_t size)
{
    t_allocations++;
    // Must use the __real_ name: a plain malloc call in this file is itself routed to the wrapper
    // and would recurse without end.
    return __real_malloc(size);
}
void *__wrap_calloc(size_t count, size_t size)
{
    t_allocations++;
    return __real_calloc(count, size);
}
void *__wrap_realloc(void *block, size_t size)
{
    // Adds one for each call, whether the block moves or grows in place, so a container that grows
    // step by step counts once per step.
    t_allocations++;
    return __real_realloc(block, size);
}
void *__wrap__Znwm(size_t size)
{
    // Counted before the real call, so a request that ends in an exception is included as well.
    t_allocations++;
    return __real__Znwm(size);
}
void *__wrap__Znam(size_t size)
{
    t_allocations++;
    return __real__Znam(size);
}
}
