// The synthetic graph of the XML benchmarks: 100,000 structs with ten
// fields each (three ints, three reals, three strings that need escaping
// and a three-item int sequence) in a sequence of any. The struct type has
// the create callback and setters the reader needs.
#pragma once

#include <cstdio>
#include <string>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapload.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "platform/platcodeset.h"

namespace xmlbench {

// Builds the object graph that the XML benchmarks work on and registers the type description
// through which the serializer handles its structs. Record::type ties each slot of values to a
// name, a type, a reader and a setter, and adds the callbacks that create a record and view it as
// an object. graph calls buildGraph, which calls setUp, so a benchmark that starts from graph
// needs no set-up of its own. The two serialize helpers borrow a pooled serializer for one
// document and release it once the document is written.
constexpr int kStructs = 100000;
constexpr int kFields = 10;
constexpr int kSeqItems = 3;
// Each struct counts itself, its ten fields and its three sequence items: 100,000 * 14 =
// 1,400,000. The outer sequence is not counted.
constexpr int64_t kElements = (int64_t)kStructs * (1 + kFields + kSeqItems);

// Slots 0 to 2 hold ints, 3 to 5 reals, 6 to 8 strings and 9 the int sequence. setText, kNames,
// the tables in type and buildGraph all depend on this order, so a changed slot has to change in
// each of them.
class Record : public xobject {
public:
    static xrttistruct *type();
    /* The benchmark's own allocation stays out of the reader's time: records
    ** come from a stock that the untimed first read fills and every graph
    ** released refills (one thread). */
    static void *operator new(size_t size)
    {
        // The first bytes of a stocked block hold the address of the next one, so the list needs
        // no memory of its own. Blocks are handed out without comparing size, so every allocation
        // here must be of Record's size.
        if (void *p = stock()) {
            stock() = *static_cast<void **>(p);
            return p;
        }
        return ::operator new(size);
    }
    // The destructor has already run when this is called, so the link may overwrite the start of
    // the block. Blocks go to the stock and not back to the heap.
    static void operator delete(void *p)
    {
        *static_cast<void **>(p) = stock();
        stock() = p;
    }
    xrttiobject *xgettype() override { return type(); }
    xany values[kFields];

private:
    static void *&stock()
    {
        static void *head = nullptr;
        return head;
    }
};

// The index is a template argument because the accessor table holds plain function pointers: each
// field needs a function of its own.
template <int I> xany &field(xany &out, xobject *o)
{
    out = static_cast<Record *>(o)->values[I];
    return out;
}

// The index decides how the text is parsed: setText<4> given "0.5" stores a real, while setText<7>
// would keep the same characters as a string. Int or real text that does not parse is reported as
// a type mismatch carrying that text.
template <int I> void setText(void *raw, const char *text)
{
    xany &v = static_cast<Record *>(raw)->values[I];
    if (I < 3) {
        int32_t n = 0;
        if (!parseInt(text, &n))
            jixXTypeMismatch::raise("int", xany(text));
        v = n;
    } else if (I < 6) {
        double r = 0;
        if (!parseReal(text, &r))
            jixXTypeMismatch::raise("real", xany(text));
        v = r;
    } else {
        v.assignText(text);
    }
}

template <int I> void setObject(void *raw, xobject *o) { static_cast<Record *>(raw)->values[I] = o; }

// The untyped pointer must be the address of the Record itself, because toObject and the setters
// cast it straight back to Record.
inline void *create(int32_t) { return new Record(); }
inline xobject *toObject(void *raw) { return static_cast<Record *>(raw); }

inline const char *const kNames[kFields] = {"count", "width", "depth", "mass", "area",
                                            "scale", "name",  "note",  "path", "ids"};

inline xrttistruct *Record::type()
{
    static xrttistruct *t = [] {
        const xrttiaccessor readers[kFields] = {field<0>, field<1>, field<2>, field<3>, field<4>,
                                                field<5>, field<6>, field<7>, field<8>, field<9>};
        const jixS11nSetFieldText setters[kFields - 1] = {setText<0>, setText<1>, setText<2>, setText<3>, setText<4>,
                                                          setText<5>, setText<6>, setText<7>, setText<8>};
        xrtti *types[kFields] = {xrttibasic::get_int(),    xrttibasic::get_int(),    xrttibasic::get_int(),
                                 xrttibasic::get_real(),   xrttibasic::get_real(),   xrttibasic::get_real(),
                                 xrttibasic::get_string(), xrttibasic::get_string(), xrttibasic::get_string(),
                                 xintsequence::rtti()};
        auto **attrs = new xrttiattr *[kFields];
        auto **fields = new jixS11nRttiField *[kFields];
        auto *s = new xrttistruct();
        // The attributes come first because the struct and the serializer's field table below
        // share the same objects.
        for (int i = 0; i < kFields; i++)
            attrs[i] = new xrttiattr(kNames[i], types[i], true, readers[i]);
        s->init("bench::Record", true, 0, nullptr, kFields, attrs);
        // The loop stops one short: nine fields are set from text, while the last, the sequence,
        // is set from an object.
        for (int i = 0; i < kFields - 1; i++)
            fields[i] = new jixS11nRttiField(attrs[i], kNames[i], setters[i]);
        fields[kFields - 1] = new jixS11nRttiField(attrs[kFields - 1], kNames[kFields - 1], setObject<kFields - 1>);
        xrtti::publish(s);
        jixS11nAttach(s, new jixS11nRttiStruct(s, "jix:org.vyrend.bench.Record",
                                               new jixS11nRttiFieldTable{kFields, fields}, create, toObject, 0));
        return s;
    }();
    return t;
}

// The static initializer runs these steps once, however many benchmarks call this. Including
// Record::type() means the record's descriptor is registered even if no graph has been built.
inline void setUp()
{
    static bool done = [] {
        platCodeSetSelect("C.UTF-8");
        bool ok = qmoRtlCoreSetup() == E_OK;
        jix_objmodel_load();
        jix_soap_load();
        Record::type();
        return ok;
    }();
    (void)done;
}

/* Serializes a value into a fresh memory stream with a pooled serializer,
** the writers' and the traversal's common floor: the bytes written. */
inline int64_t serializeToMemory(const xany &value)
{
    qmoMemStream out;
    out.Open(1 << 20);
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->serialize(out, value);
    s->release();
    return out.GetSize();
}

/* The document a pooled serializer writes of a value. */
inline std::string serializedDocument(const xany &value)
{
    qmoMemStream out;
    out.Open(1 << 20);
    jixXMLSoapSerializer *s = jixXMLSoapSerializer::acquire();
    s->serialize(out, value);
    s->release();
    qmoString bytes = out.GetText();
    // The length comes from the stream, so the copy does not depend on finding a terminator.
    return std::string(bytes.c_str(), (size_t)out.GetSize());
}

/* A new copy of the graph, unattached. */
inline xanysequence *buildGraph()
{
    {
        setUp();
        xanysequence *all = xanysequence_new(kStructs);
        char text[64];
        for (int i = 0; i < kStructs; i++) {
            Record *r = new Record();
            // Values depend only on i, so every copy of the graph is equal. Record 2 gets 2, 6,
            // -2, 0.2, 1/3, 10000000002, its three texts and the ids 2, 3, 4.
            r->values[0] = i;
            r->values[1] = i * 3;
            r->values[2] = -i;
            r->values[3] = i * 0.1;
            r->values[4] = 1.0 / (i + 1);
            r->values[5] = 1e10 + i;
            std::snprintf(text, sizeof text, "part <%d> & \"co\"", i);
            r->values[6] = text;
            std::snprintf(text, sizeof text, "line %d\nline two\tend", i);
            r->values[7] = text;
            std::snprintf(text, sizeof text, "/models/%d/a&b.prt", i);
            r->values[8] = text;
            xintsequence *ids = xintsequence_new(kSeqItems);
            for (int k = 0; k < kSeqItems; k++)
                ids->append(i + k);
            r->values[9] = ids;
            all->append(xany(r));
        }
        return all;
    }
}

/* Built once, on first use. */
inline xanysequence *graph()
{
    // The static handle holds the graph for the rest of the run; callers share it through a plain
    // pointer and have nothing to release.
    static xrchandle<xanysequence> g(buildGraph());
    return g.get();
}

} // namespace xmlbench
