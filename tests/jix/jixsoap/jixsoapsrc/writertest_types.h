/*
** Small object types for the writer's tests, each with a library type
** published under its name and a serializer descriptor without a write
** function, so the writer walks them through its iterators, and with the
** create callbacks and setters the reader builds them with: a struct
** (wtest::Point), a union (wtest::Shape), a 2 by 3 int array (wtest::Grid),
** a struct holding a union, two points and an any (wtest::Holder), a
** sequence of points (wtest::PointSeq), the faulty types the failure
** table needs, and an attachment (wtest::Blob) with a struct holding two
** (wtest::Doc).
*/
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/services/xrtti.h"

namespace wtest {

/* An object of a test type: its values by attribute index. */
class Obj : public xobject {
public:
    explicit Obj(xrttiobject *type, size_t n = 0) : m_type(type), values(n) { alive++; }
    ~Obj() override { alive--; }
    static inline int alive = 0;
    xrttiobject *xgettype() override { return m_type; }
    void *xcast(xrtti *type) override
    {
        if (type == m_type || (type && type->isSame(xrttiobject::get_object())))
            return static_cast<xobject *>(this);
        return nullptr;
    }
    xrttiobject *m_type;
    std::vector<xany> values;
};

template <size_t I> xany &read(xany &out, xobject *o)
{
    out = static_cast<Obj *>(o)->values[I];
    return out;
}

inline void noSet(void *, const xany &) {}

/* A published struct type whose descriptor fields are named fieldNames
** (the XML names) over attributes named attrNames. */
xrttistruct *makeStruct(const char *name, std::vector<const char *> attrNames, std::vector<xrtti *> types,
                        std::vector<const char *> fieldNames, const char *xmlName, jixS11nCreate create = nullptr);

xrttistruct *pointType();  /* x int, label string, note string, next Point */
xrttiunion *shapeType();   /* discr int; 1 radius real, 2 name string */
xrttiarray *gridType();    /* 2 by 3 ints */
xrttistruct *holderType(); /* shape Shape, first Point, second Point, extra any */
xrttisequence *pointSeqType();

Obj *point(int32_t x, const char *label, const char *note, xobject *next = nullptr);
/* discr 1 with a radius, 2 with a name, anything else as given. */
Obj *shape(int32_t discr, const xany &member);
/* Element [i][j] holds 10 i + j. */
Obj *grid();
Obj *holder(xobject *shape, xobject *first, xobject *second, const xany &extra);
Obj *pointSeq(std::vector<xany> items);

/* An attachment: its bytes, written as they are unless the write is to
** fail. A read takes the part's bytes, up to kMaxBytes (a longer part fails
** it), and its Content-Type. Made by the reader, it notes the type of the
** object its read's context held then. */
class Blob : public jixdatahandler {
public:
    explicit Blob(std::string bytes = "", bool fails = false) : bytes(std::move(bytes)), m_fails(fails) {}
    static xrttiobject *type();
    xrttiobject *xgettype() override { return type(); }
    void *xcast(xrtti *t) override;
    void addPartHeaders(qmoMPHeaders &headers) override;
    bool writeData(qmoOStream &out, qmoMPHeaders &headers) override;
    bool readData(qmoIStream &in, qmoMPHeaders &headers) override;

    static constexpr size_t kMaxBytes = 65536;
    std::string bytes;
    std::string contentType;
    xrtti *contextObjectType = nullptr;

private:
    bool m_fails;
};

/* name string, body Blob, thumb Blob, at Point. */
xrttistruct *docType();

/* Faults: a type without descriptor, one whose descriptor has no type
** name, a union with a real discriminator, an array of 101 dimensions. */
Obj *bare();
Obj *unnamed();
Obj *realUnion();
Obj *deepArray();

} // namespace wtest
