/*
 * Walks a graph of described objects depth first and reports each step to a visitor; one visitor
 * prints the graph, another compares it with a second graph. jixTraverse runs a Walker, which
 * finds an object's kind from its type descriptor, reads the members through that descriptor and
 * passes what it finds back through value(). The visitor's answer steers it: skip omits content,
 * leave ends the container, stop ends the walk by an exception that jixTraverse absorbs. Begin and
 * end calls drive the printer's indentation and the comparer's object stack, so they must stay
 * paired.
 */
#include "jix/jixstd/services/jixtraverse.h"

#include <cxxabi.h>
#include <ext/stdio_sync_filebuf.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>

#include <exception>
#include <locale>
#include <ostream>
#include <sstream>
#include <unordered_set>

#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"

/* ---- The default visitor: every step goes on ---- */

int32_t jixTraverser::visitValue(const xany &) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::visitEnum(xrttienum *, int32_t) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginObject(xrttiobject *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endObject(xrttiobject *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginStruct(xrttistruct *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endStruct(xrttistruct *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginAttribute(xrttistruct *, xrttiattr *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endAttribute(xrttistruct *, xrttiattr *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginSequence(xrttisequence *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endSequence(xrttisequence *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginElement(xrttisequence *, int32_t, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endElement(xrttisequence *, int32_t, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginDictionary(xrttidictionary *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endDictionary(xrttidictionary *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginEntry(xrttidictionary *, const xstring &, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endEntry(xrttidictionary *, const xstring &, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginArray(xrttiarray *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endArray(xrttiarray *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginDimension(xrttiarray *, int32_t, xtbsequence<int32_t> *, xobject *)
{
    return JIX_TRAVERSE_CONTINUE;
}
int32_t jixTraverser::endDimension(xrttiarray *, int32_t, xtbsequence<int32_t> *, xobject *)
{
    return JIX_TRAVERSE_CONTINUE;
}
int32_t jixTraverser::beginArrayElement(xrttiarray *, xtbsequence<int32_t> *, xobject *)
{
    return JIX_TRAVERSE_CONTINUE;
}
int32_t jixTraverser::endArrayElement(xrttiarray *, xtbsequence<int32_t> *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginUnion(xrttiunion *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endUnion(xrttiunion *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginDiscriminator(xrttiunion *, xrttiattr *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endDiscriminator(xrttiunion *, xrttiattr *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::beginCase(xrttiunion *, xrttiattr *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::endCase(xrttiunion *, xrttiattr *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::error(const char *, xobject *) { return JIX_TRAVERSE_CONTINUE; }
int32_t jixTraverser::revisit(xobject *) { return JIX_TRAVERSE_CONTINUE; }

/* ---- The walk ---- */

namespace {

/* Set while an error visit reports a foreign exception, which is then the
** one being handled. */
thread_local bool t_reportingForeign = false;

/* Drops the catcher's reference of a caught library exception, also when
** the visitor told of it throws. */
struct CaughtRef {
    xobject *e;
    ~CaughtRef() { xrcrelease(e); }
};

/* The kinds a type descriptor can have, found in this cast order. */
struct Kind {
    xrttistruct *st = nullptr;
    xrttisequence *seq = nullptr;
    xrttidictionary *dict = nullptr;
    xrttiarray *arr = nullptr;
    xrttiunion *un = nullptr;

    // The first cast that succeeds wins and the rest stay null, so at most one pointer is set; a
    // null type counts as plain.
    explicit Kind(xrttiobject *type)
    {
        if (!type)
            return;
        if ((st = xrttistruct::tryNarrow(type)))
            return;
        if ((seq = xrttisequence::tryNarrow(type)))
            return;
        if ((dict = xrttidictionary::tryNarrow(type)))
            return;
        if ((arr = xrttiarray::tryNarrow(type)))
            return;
        un = xrttiunion::tryNarrow(type);
    }
    bool plain() const { return !st && !seq && !dict && !arr && !un; }
};

/* The kinds of the types met so far: a graph has few types and many
** objects, and finding a kind takes up to five casts. */
class KindCache {
public:
    const Kind &of(xrttiobject *type)
    {
        for (auto &k : m_kinds)
            if (k.first == type)
                return k.second;
        m_kinds.emplace_back(type, Kind(type));
        return m_kinds.back().second;
    }

private:
    /* A deque keeps the kinds in place while the walk holds them. */
    std::deque<std::pair<xrttiobject *, Kind>> m_kinds;
};

/* The objects on the current path: a stack, with a hash set beside it once
** the path grows deep. */
class PathSet {
public:
    // False for an object already on the path, which is not pushed again; leave() may be paired
    // only with a true answer. The first 32 objects live in the stack alone, the 33rd and later
    // ones also in the set.
    bool enter(xobject *o)
    {
        if (contains(o))
            return false;
        m_stack.push_back(o);
        if (m_stack.size() > kShallow)
            m_deep.insert(o);
        return true;
    }
    void leave()
    {
        // Tested before the pop, as the size must still count the leaving object: at 33 the last
        // one is in the set and is erased, at 32 it never was.
        if (m_stack.size() > kShallow)
            m_deep.erase(m_stack.back());
        m_stack.pop_back();
    }

private:
    static constexpr size_t kShallow = 32;
    bool contains(xobject *o) const
    {
        size_t n = m_stack.size() < kShallow ? m_stack.size() : kShallow;
        for (size_t i = 0; i < n; i++)
            if (m_stack[i] == o)
                return true;
        return m_stack.size() > kShallow && m_deep.count(o);
    }
    std::vector<xobject *> m_stack;
    std::unordered_set<xobject *> m_deep;
};

// One walk: it owns the path and the kinds, so nothing carries over to the next. value() and
// object() call each other through the content methods, so the C++ stack grows with the depth of
// the graph. A content method answers false when the visitor left the container.
class Walker {
public:
    explicit Walker(jixTraverser &t) : m_t(t) {}

    void value(const xany &v)
    {
        switch (v.kind()) {
        // An undefined value makes no visit at all; the comparer relies on this in settled().
        case xany::Undefined: return;
        case xany::Enum: {
            xrttienum *e = xrttienum::tryNarrow(v.enumType());
            if (e)
                step(m_t.visitEnum(e, v.toInt()));
            else
                step(m_t.error("Invalid enum value", v.enumType()));
            return;
        }
        case xany::Object: object(v.toObject()); return;
        default: step(m_t.visitValue(v)); return;
        }
    }

private:
    static int32_t step(int32_t code)
    {
        // Stop is thrown, so the content methods need to test only for skip and leave, and the
        // guards in object() and read() unwind on the way.
        if (code == JIX_TRAVERSE_STOP)
            throw jixTraverseXStop();
        return code;
    }

    /* Runs a read; a failure becomes an error visit and answers false. */
    template <class F> bool read(F f)
    {
        try {
            f();
            return true;
        } catch (jixTraverseXStop &) {
            // A stop is the visitor's answer and no failed read, so it must not reach the handlers
            // below.
            throw;
        } catch (abi::__forced_unwind &) {
            // The C++ runtime unwinds a cancelled thread with this exception; swallowing it in the
            // catch-all would abort the process.
            throw;
        } catch (xthrowable *e) {
            CaughtRef held{e};
            step(m_t.error("JIX exception", e));
        } catch (...) {
            // A guard, because the visitor may throw out of the visit and the flag must not stay
            // set for later ones.
            struct Reporting {
                Reporting() { t_reportingForeign = true; }
                ~Reporting() { t_reportingForeign = false; }
            } reporting;
            step(m_t.error("Unknown exception", nullptr));
        }
        return false;
    }

    void object(xobject *o)
    {
        // Only the current path is watched: a cycle ends here, while an object shared by two
        // siblings is walked in full both times.
        if (!m_path.enter(o)) {
            step(m_t.revisit(o));
            return;
        }
        // Made only after a successful enter(), so a repeated object leaves the entry of its first
        // visit in place. It pops the path on skip, stop and exceptions too.
        struct Leave {
            PathSet &path;
            ~Leave() { path.leave(); }
        } leave{m_path};
        xreadhold hold(o);
        xrttiobject *type = o->xgettype();
        // Skip here ends the object with neither a container call nor endObject, so a visitor that
        // keeps a stack must not push and then answer skip.
        if (step(m_t.beginObject(type, o)) == JIX_TRAVERSE_SKIP)
            return;
        const Kind &k = m_kinds.of(type);
        int32_t code = JIX_TRAVERSE_CONTINUE;
        if (k.st)
            code = step(m_t.beginStruct(k.st, o));
        else if (k.seq)
            code = step(m_t.beginSequence(k.seq, o));
        else if (k.dict)
            code = step(m_t.beginDictionary(k.dict, o));
        else if (k.arr)
            code = step(m_t.beginArray(k.arr, o));
        else if (k.un)
            code = step(m_t.beginUnion(k.un, o));
        // Skip from the container's begin call omits both end calls; leave, below, omits only the
        // content and still gets the container's end call and endObject.
        if (code == JIX_TRAVERSE_SKIP)
            return;
        if (code != JIX_TRAVERSE_LEAVE) {
            std::vector<xrttiobject *> handled;
            typeContent(type, o, handled);
        }
        if (k.st)
            step(m_t.endStruct(k.st, o));
        else if (k.seq)
            step(m_t.endSequence(k.seq, o));
        else if (k.dict)
            step(m_t.endDictionary(k.dict, o));
        else if (k.arr)
            step(m_t.endArray(k.arr, o));
        else if (k.un)
            step(m_t.endUnion(k.un, o));
        step(m_t.endObject(type, o));
    }

    /* The bases' content (each base's own bases first, each once), then the
    ** type's own; false when a visitor left the container. */
    bool typeContent(xrttiobject *type, xobject *o, std::vector<xrttiobject *> &handled)
    {
        // With D on B and C, both on A, the content comes as A, B, C, D: A is recorded while B is
        // handled and is passed over under C.
        int32_t n = type->baseCount();
        for (int32_t i = 0; i < n; i++) {
            xrttiobject *base = type->baseAt(i);
            if (!base)
                continue;
            bool seen = false;
            for (xrttiobject *h : handled)
                seen = seen || h == base;
            if (seen)
                continue;
            handled.push_back(base);
            // A leave inside a base ends the whole object's content, the derived type's own
            // members included.
            if (!typeContent(base, o, handled))
                return false;
        }
        const Kind &k = m_kinds.of(type);
        if (k.st)
            return structContent(k.st, o);
        if (k.seq)
            return sequenceContent(k.seq, o);
        if (k.dict)
            return dictionaryContent(k.dict, o);
        if (k.arr)
            return arrayContent(k.arr, o);
        if (k.un)
            return unionContent(k.un, o);
        return true;
    }

    // The pattern of the member loops: leave from a begin call returns at once without the end
    // call, skip drops only the value, and a failed read becomes an error visit, after which the
    // end call still comes.
    bool structContent(xrttistruct *type, xobject *o)
    {
        int32_t n = type->attrCount();
        for (int32_t i = 0; i < n; i++) {
            xrttiattr *attr = type->attrAt(i);
            int32_t code = step(m_t.beginAttribute(type, attr, o));
            if (code == JIX_TRAVERSE_LEAVE)
                return false;
            if (code != JIX_TRAVERSE_SKIP) {
                xany v;
                if (read([&] { v = attr->getValue(o); }))
                    value(v);
            }
            if (step(m_t.endAttribute(type, attr, o)) == JIX_TRAVERSE_LEAVE)
                return false;
        }
        return true;
    }

    bool sequenceContent(xrttisequence *type, xobject *o)
    {
        int32_t n = 0;
        // A failed length read leaves n at 0, so the error visit stands for the whole content and
        // no element is asked for.
        read([&] { n = type->length(o); });
        for (int32_t i = 0; i < n; i++) {
            int32_t code = step(m_t.beginElement(type, i, o));
            if (code == JIX_TRAVERSE_LEAVE)
                return false;
            if (code != JIX_TRAVERSE_SKIP) {
                xany v;
                if (read([&] { v = type->elementAt(o, i); }))
                    value(v);
            }
            if (step(m_t.endElement(type, i, o)) == JIX_TRAVERSE_LEAVE)
                return false;
        }
        return true;
    }

    bool dictionaryContent(xrttidictionary *type, xobject *o)
    {
        int32_t n = 0;
        read([&] { n = type->bucketCount(o); });
        for (int32_t i = 0; i < n; i++) {
            xstring key;
            bool present = false;
            // A failed read leaves present false, so after the error visit the bucket is passed
            // over like one without a key.
            read([&] { present = type->keyAt(o, i, key); });
            if (!present)
                continue;
            int32_t code = step(m_t.beginEntry(type, key, o));
            if (code == JIX_TRAVERSE_LEAVE)
                return false;
            if (code != JIX_TRAVERSE_SKIP) {
                xany v;
                if (read([&] {
                        // A key without a value is shown as this text, since an undefined value
                        // would make no visit.
                        if (!type->valueAt(o, i, v))
                            v = "<uninit>";
                    }))
                    value(v);
            }
            if (step(m_t.endEntry(type, key, o)) == JIX_TRAVERSE_LEAVE)
                return false;
        }
        return true;
    }

    bool arrayContent(xrttiarray *type, xobject *o)
    {
        int32_t dims = type->dimCount();
        if (dims <= 0)
            return true;
        // One index sequence serves the whole array and changes in place; a visitor that wants to
        // keep a position must copy it.
        xrchandle<xintsequence> indices(xintsequence_new(dims));
        for (int32_t d = 0; d < dims; d++)
            indices->append(0);
        return dimension(type, o, 0, dims, indices);
    }

    // Walks dimension d under the indices fixed before it, the last one fastest. Sizes 2 and 3
    // give 0,0 0,1 0,2 1,0 1,1 1,2, with one beginDimension and endDimension pair around each
    // group of three.
    bool dimension(xrttiarray *type, xobject *o, int32_t d, int32_t dims, xintsequence *indices)
    {
        int32_t size = type->dimAt(d);
        for (int32_t i = 0; i < size; i++) {
            indices->set(d, i);
            if (d + 1 < dims) {
                if (step(m_t.beginDimension(type, d, indices, o)) == JIX_TRAVERSE_LEAVE)
                    return false;
                // False goes up through every level, so a leave in an inner row ends the whole
                // array.
                if (!dimension(type, o, d + 1, dims, indices))
                    return false;
                if (step(m_t.endDimension(type, d, indices, o)) == JIX_TRAVERSE_LEAVE)
                    return false;
                continue;
            }
            int32_t code = step(m_t.beginArrayElement(type, indices, o));
            if (code == JIX_TRAVERSE_LEAVE)
                return false;
            if (code != JIX_TRAVERSE_SKIP) {
                xany v;
                if (read([&] { v = type->elementAt(o, reinterpret_cast<const int32_t *>(indices->data)); }))
                    value(v);
            }
            if (step(m_t.endArrayElement(type, indices, o)) == JIX_TRAVERSE_LEAVE)
                return false;
        }
        return true;
    }

    bool unionContent(xrttiunion *type, xobject *o)
    {
        xrttiattr *discr = type->discriminator();
        xany d;
        if (discr) {
            int32_t code = step(m_t.beginDiscriminator(type, discr, o));
            if (code == JIX_TRAVERSE_LEAVE)
                return false;
            // The discriminator is read even when its visit is skipped, because caseFor() needs it
            // to choose the case; the read therefore stands first in the condition.
            if (read([&] { d = discr->getValue(o); }) && code != JIX_TRAVERSE_SKIP)
                value(d);
            if (step(m_t.endDiscriminator(type, discr, o)) == JIX_TRAVERSE_LEAVE)
                return false;
        }
        xrttiattr *attr = type->caseFor(d, true);
        int32_t code = step(m_t.beginCase(type, attr, o));
        if (code == JIX_TRAVERSE_LEAVE)
            return false;
        // A null attribute has told beginCase that no case fits. Unlike a struct's attribute, a
        // skipped or missing case gets no end call.
        if (!attr || code == JIX_TRAVERSE_SKIP)
            return true;
        xany v;
        if (read([&] { v = attr->getValue(o); }))
            value(v);
        return step(m_t.endCase(type, attr, o)) != JIX_TRAVERSE_LEAVE;
    }

    jixTraverser &m_t;
    PathSet m_path;
    KindCache m_kinds;
};

} // namespace

void jixTraverse(const xany &value, jixTraverser &traverser)
{
    try {
        // Only the stop exception ends here; any other one goes on to the caller.
        Walker(traverser).value(value);
    } catch (jixTraverseXStop &) {
    }
}

/* ---- Printing ---- */

jixPrintTraverser::jixPrintTraverser(std::ostream &out, int32_t step)
    : m_out(out), m_step(step), m_indent(0), m_plainType(nullptr), m_plainKind(false)
{
    /* Numbers are written here unless the stream asks for more than the
    ** classic defaults (decimal integers, six significant digits). */
    m_ownNumbers = out.getloc() == std::locale::classic() && out.flags() == (std::ios::dec | std::ios::skipws) &&
                   out.precision() == 6 && out.width() == 0;
}

void jixPrintTraverser::text(const char *s)
{
    if (s)
        m_out.write(s, (std::streamsize)std::strlen(s));
}

void jixPrintTraverser::newLine()
{
    // A step of -1 puts the structure on one line, with a blank for each line break; the
    // indentation then stays at 0.
    if (m_step == -1) {
        m_out.put(' ');
        return;
    }
    static const char blanks[] = "\n                                                                ";
    constexpr int32_t room = (int32_t)sizeof blanks - 2;
    // The newline and up to room blanks go out in one write: an indentation of 4 writes 5
    // characters. What exceeds room follows blank by blank.
    int32_t n = m_indent < room ? m_indent : room;
    m_out.write(blanks, n + 1);
    for (int32_t i = n; i < m_indent; i++)
        m_out.put(' ');
}

void jixPrintTraverser::open(xrtti *type, char bracket)
{
    const char *name = type ? type->nameText() : nullptr;
    if (name && *name) {
        text(name);
    } else if (xrttiobject *object = xrttiobject::tryNarrow(type)) {
        // A type without a name is shown by the names of its direct bases, from the last to the
        // first.
        for (int32_t i = object->baseCount(); i-- > 0;)
            if (xrttiobject *base = object->baseAt(i)) {
                text(base->nameText());
                m_out.put(' ');
            }
    }
    newLine();
    m_out.put(bracket);
    // Raised only after the bracket, which so stands at the outer level: with step 2 the members
    // of the root start at 2, and close() returns to 0 before it writes its own bracket.
    if (m_step != -1)
        m_indent += m_step;
}

void jixPrintTraverser::close(char bracket)
{
    if (m_step != -1)
        m_indent -= m_step;
    newLine();
    m_out.put(bracket);
}

void jixPrintTraverser::label(xrttiattr *attr)
{
    newLine();
    text(attr->nameText());
    m_out.write(" : ", 3);
}

void jixPrintTraverser::integer(int32_t value)
{
    // The choice was made in the constructor, so later changes to the stream's flags or locale are
    // not noticed.
    if (!m_ownNumbers) {
        m_out << value;
        return;
    }
    // The longest value, -2147483648, takes 11 characters. to_chars adds no terminator, so the
    // length comes from its end pointer.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    m_out.write(buf, r.ptr - buf);
}

void jixPrintTraverser::real(double value)
{
    if (!m_ownNumbers) {
        m_out << value;
        return;
    }
    /* As printf's "%g" in the C locale. */
    char buf[32];
    // Six significant digits: 0.1 stays 0.1 and 1234567 becomes 1.23457e+06.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    m_out.write(buf, r.ptr - buf);
}

bool jixPrintTraverser::plain(xrttiobject *type)
{
    // Only the last type is remembered, which serves runs of like objects; a nested object of
    // another type replaces it, and endObject works the answer out again.
    if (type != m_plainType) {
        m_plainType = type;
        m_plainKind = Kind(type).plain();
    }
    return m_plainKind;
}

int32_t jixPrintTraverser::visitValue(const xany &value)
{
    switch (value.kind()) {
    case xany::Undefined: text("uninit"); break;
    case xany::Null: text("nil"); break;
    case xany::Int: integer(value.toInt()); break;
    case xany::Bool: text(value.toBool() ? "true" : "false"); break;
    case xany::Real: real(value.toReal()); break;
    case xany::String: m_out << '"' << value.heldString() << '"'; break;
    default: return error("Invalid simple value", nullptr);
    }
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::visitEnum(xrttienum *type, int32_t value)
{
    m_out << type->labelAt(value);
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginObject(xrttiobject *type, xobject *)
{
    // Only a type of no container kind gets its braces here; the others open theirs in beginStruct
    // and its like, and would get two pairs.
    if (plain(type))
        open(type, '{');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::endObject(xrttiobject *type, xobject *)
{
    if (plain(type))
        close('}');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginStruct(xrttistruct *type, xobject *)
{
    open(type, '{');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::endStruct(xrttistruct *, xobject *)
{
    close('}');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginAttribute(xrttistruct *, xrttiattr *attr, xobject *)
{
    label(attr);
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginSequence(xrttisequence *type, xobject *)
{
    open(type, '[');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::endSequence(xrttisequence *, xobject *)
{
    close(']');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginElement(xrttisequence *, int32_t index, xobject *)
{
    newLine();
    integer(index);
    m_out.write(" : ", 3);
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginDictionary(xrttidictionary *type, xobject *)
{
    open(type, '{');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::endDictionary(xrttidictionary *, xobject *)
{
    close('}');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginEntry(xrttidictionary *, const xstring &key, xobject *)
{
    newLine();
    m_out << '"' << key << "\" : ";
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginArray(xrttiarray *type, xobject *)
{
    open(type, '[');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::endArray(xrttiarray *, xobject *)
{
    close(']');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginDimension(xrttiarray *, int32_t dimension, xtbsequence<int32_t> *indices, xobject *)
{
    newLine();
    integer(indices->get(dimension));
    // open() would put a type name and a line break before the bracket, so the indentation is
    // raised by hand here; close() in endDimension lowers it again.
    m_out.write(" : [", 4);
    if (m_step != -1)
        m_indent += m_step;
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::endDimension(xrttiarray *, int32_t, xtbsequence<int32_t> *, xobject *)
{
    close(']');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginArrayElement(xrttiarray *, xtbsequence<int32_t> *indices, xobject *)
{
    newLine();
    // The last index alone: beginDimension has written the outer ones for the enclosing rows.
    integer(indices->get(indices->length() - 1));
    m_out.write(" : ", 3);
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginUnion(xrttiunion *type, xobject *)
{
    open(type, '{');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::endUnion(xrttiunion *, xobject *)
{
    close('}');
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginDiscriminator(xrttiunion *, xrttiattr *discr, xobject *)
{
    label(discr);
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::beginCase(xrttiunion *, xrttiattr *attr, xobject *)
{
    if (attr) {
        label(attr);
    } else {
        newLine();
        m_out << "Unknown union attribute";
    }
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::error(const char *message, xobject *)
{
    // The label is already out when a member's read fails, so the message takes the place of the
    // value.
    m_out << "<ERROR: " << message << '>';
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixPrintTraverser::revisit(xobject *)
{
    // Stands for an object whose printing is still under way further out.
    m_out << "<printed>";
    return JIX_TRAVERSE_CONTINUE;
}

/* ---- Comparing ---- */

jixCompareTraverser::jixCompareTraverser(const xany &expected) : m_expected(expected), m_matched(true), m_result(0)
{
    // The root of the second graph is the first expected value. m_result is 0 while undecided, 1
    // once the root object has ended and 2 on a difference.
    m_stack.reserve(64);
}

int32_t jixCompareTraverser::differ()
{
    // The result must be set along with the stop, because jixTraverse returns in the same way for
    // a stopped and a completed walk.
    m_result = 2;
    return JIX_TRAVERSE_STOP;
}

/* The next member of the second graph; the walk must report one to match it
** unless it is undefined. */
int32_t jixCompareTraverser::expect(const xany &value)
{
    m_expected = value;
    m_matched = false;
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixCompareTraverser::settled()
{
    // An undefined member of the first graph made no visit and left m_matched false: undefined
    // against 5 differs here, undefined against undefined passes.
    if (!m_matched && !m_expected.isUndefined())
        return differ();
    m_matched = true;
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixCompareTraverser::visitValue(const xany &value)
{
    m_matched = true;
    return value == m_expected ? JIX_TRAVERSE_CONTINUE : differ();
}

int32_t jixCompareTraverser::visitEnum(xrttienum *type, int32_t value)
{
    m_matched = true;
    bool same;
    if (m_expected.kind() == xany::Enum) {
        xrttienum *other = m_expected.enumType();
        same = m_expected.toInt() == value && (other == type || (other && other->isSame(type)));
    } else {
        same = m_expected == value;
    }
    return same ? JIX_TRAVERSE_CONTINUE : differ();
}

int32_t jixCompareTraverser::beginObject(xrttiobject *type, xobject *)
{
    m_matched = true;
    if (m_expected.kind() != xany::Object)
        return differ();
    xobject *other = m_expected.toObject();
    xrttiobject *otherType = other->xgettype();
    // Acceptance is asked in both directions, so a match one way only is a difference. The methods
    // below build on it: they read the second object through the first graph's descriptor.
    if (!otherType || !type || !otherType->accepts(type) || !type->accepts(otherType))
        return differ();
    if (m_stack.size() == m_stack.capacity())
        m_stack.reserve(m_stack.capacity() * 2);
    m_stack.push_back(other);
    m_expected = xany();
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixCompareTraverser::endObject(xrttiobject *, xobject *)
{
    m_stack.pop_back();
    if (m_stack.empty())
        m_result = 1;
    return JIX_TRAVERSE_CONTINUE;
}

int32_t jixCompareTraverser::beginAttribute(xrttistruct *, xrttiattr *attr, xobject *)
{
    // This read is made outside the walker's read(), so a failure in the second graph leaves
    // jixTraverse as an exception and makes no error visit.
    return expect(attr->getValue(top()));
}

int32_t jixCompareTraverser::endAttribute(xrttistruct *, xrttiattr *, xobject *) { return settled(); }

int32_t jixCompareTraverser::beginSequence(xrttisequence *type, xobject *o)
{
    // Equal lengths keep each index valid for the second sequence, and without this test 3
    // elements would match the first 3 of 4.
    return type->length(o) == type->length(top()) ? JIX_TRAVERSE_CONTINUE : differ();
}

int32_t jixCompareTraverser::beginElement(xrttisequence *type, int32_t index, xobject *)
{
    return expect(type->elementAt(top(), index));
}

int32_t jixCompareTraverser::endElement(xrttisequence *, int32_t, xobject *) { return settled(); }

namespace {
int32_t entryCount(xrttidictionary *type, xobject *o)
{
    int32_t n = 0;
    xstring key;
    for (int32_t i = 0, buckets = type->bucketCount(o); i < buckets; i++)
        n += type->keyAt(o, i, key) ? 1 : 0;
    return n;
}
} // namespace

int32_t jixCompareTraverser::beginDictionary(xrttidictionary *type, xobject *o)
{
    // The walk looks up only the first dictionary's keys, which alone would miss extra ones in the
    // second. With equal counts an extra key there means a missing one too: {a, b} against {a, c}
    // differs at b.
    return entryCount(type, o) == entryCount(type, top()) ? JIX_TRAVERSE_CONTINUE : differ();
}

int32_t jixCompareTraverser::beginEntry(xrttidictionary *type, const xstring &key, xobject *)
{
    xany value;
    if (!type->lookup(top(), xstrview(key), value))
        return differ();
    return expect(value);
}

int32_t jixCompareTraverser::endEntry(xrttidictionary *, const xstring &, xobject *) { return settled(); }

int32_t jixCompareTraverser::beginArrayElement(xrttiarray *type, xtbsequence<int32_t> *indices, xobject *)
{
    return expect(type->elementAt(top(), indices));
}

int32_t jixCompareTraverser::endArrayElement(xrttiarray *, xtbsequence<int32_t> *, xobject *) { return settled(); }

int32_t jixCompareTraverser::beginDiscriminator(xrttiunion *, xrttiattr *discr, xobject *)
{
    return expect(discr->getValue(top()));
}

int32_t jixCompareTraverser::endDiscriminator(xrttiunion *, xrttiattr *, xobject *) { return settled(); }

int32_t jixCompareTraverser::beginCase(xrttiunion *, xrttiattr *attr, xobject *)
{
    // The first graph's discriminator chose the attribute and, where there is one, has been
    // compared already. Without a case undefined is expected, as neither a visit nor endCase
    // follows.
    return expect(attr ? attr->getValue(top()) : xany());
}

int32_t jixCompareTraverser::endCase(xrttiunion *, xrttiattr *, xobject *) { return settled(); }

int32_t jixCompareTraverser::error(const char *, xobject *o)
{
    m_result = 2;
    // A failed read of the first graph says nothing about equality, so the exception goes on to
    // the caller: a library exception is raised again, a foreign one by the bare throw, which
    // works only because the walker makes this call inside its handler.
    if (xthrowable *e = dynamic_cast<xthrowable *>(o))
        xthrow(e);
    if (t_reportingForeign)
        throw;
    /* A fault in the first graph itself (an enumeration without its
    ** descriptor): the graphs differ. */
    return JIX_TRAVERSE_STOP;
}

int32_t jixCompareTraverser::revisit(xobject *)
{
    // The object is still being compared further out; the member counts as matched so that
    // settled() lets it pass.
    m_matched = true;
    return JIX_TRAVERSE_CONTINUE;
}

/* ---- Entry points ---- */

namespace {
/* A stream of our own over the buffer, so the global locale never changes
** how a number prints. */
void printOwn(const xany &value, std::streambuf *buffer, int32_t step)
{
    std::ostream out(buffer);
    // Must precede xprint(), whose printer looks at the locale when it is made; a new stream
    // starts with the global one.
    out.imbue(std::locale::classic());
    xprint(value, out, step);
    out.flush();
}
} // namespace

void xprint(const xany &value, std::ostream &out, int32_t step)
{
    jixPrintTraverser printer(out, step);
    jixTraverse(value, printer);
}

void xprint(const xany &value, std::streambuf *buffer, int32_t step) { printOwn(value, buffer, step); }

/* Buffers over the C streams, as the standard streams write them; not the
** standard stream objects, whose set-up would be a load-time initialiser. */
void xdumpobj(xobject *o)
{
    // This buffer hands characters on to the C stream and keeps none back, so the output stays in
    // order with fprintf's.
    __gnu_cxx::stdio_sync_filebuf<char> err(stderr);
    printOwn(xany(o), &err, 2);
}

void xprintobj(xobject *o)
{
    __gnu_cxx::stdio_sync_filebuf<char> buffer(stdout);
    std::ostream out(&buffer);
    // An undefined value makes no visit in the walk and would print nothing, so these words are
    // written without one.
    if (!o)
        out << "nil";
    else if (o == XOBJECT_UNDEFINED)
        out << "uninit";
    else
        printOwn(xany(o), &buffer, 2);
    out.flush();
}

xstring xtostring(const xany &value)
{
    std::ostringstream out;
    // Keeps the global locale's digit grouping out of the text, so 1234567 does not come out as
    // 1,234,567.
    out.imbue(std::locale::classic());
    xprint(value, out, 2);
    return xstring(out.str().c_str());
}

bool xcompare(const xany &a, const xany &b)
{
    // Only objects need the walk; its result of 1 is reached in endObject alone, so other values
    // are compared directly.
    if (a.kind() != xany::Object)
        return a == b;
    jixCompareTraverser compare(b);
    jixTraverse(a, compare);
    return compare.result() == 1;
}

std::ostream &operator<<(std::ostream &out, xobject *o)
{
    // The caller's stream settings apply: with std::hex set, integers print in hexadecimal.
    xprint(xany(o), out, 2);
    return out;
}
