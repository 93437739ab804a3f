/*
** Walking any value of the object model through its type descriptors, with
** a visitor told of every step, and the two visitors built on it: a printer
** of readable dumps and a deep comparison.
**
** Every visitor operation answers a step code: go on, skip what the begin
** operation announces, leave the current container (its end still runs), or
** stop the whole walk. A stop travels as jixTraverseXStop, thrown by value
** and caught by jixTraverse. Objects met again on their own path (a cycle)
** are reported by revisit and not entered; an object shared without a
** cycle is walked each time it is met. A failure while a value is read
** becomes an error visit, and the walk goes on in the same container.
*/
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "platform/vyrexport.h"

enum : int32_t {
    JIX_TRAVERSE_CONTINUE = 1,
    JIX_TRAVERSE_SKIP = 2,
    JIX_TRAVERSE_LEAVE = 3,
    JIX_TRAVERSE_STOP = 4,
};

/* Thrown by value when a visitor answers JIX_TRAVERSE_STOP. */
class VYR_EXPORT jixTraverseXStop {};

/* The visitor. Its thirty operations keep this order; every default goes on.
** Array index sequences hold one index per dimension. */
class VYR_EXPORT jixTraverser {
public:
    virtual int32_t visitValue(const xany &value);
    virtual int32_t visitEnum(xrttienum *type, int32_t value);
    virtual int32_t beginObject(xrttiobject *type, xobject *o);
    virtual int32_t endObject(xrttiobject *type, xobject *o);
    virtual int32_t beginStruct(xrttistruct *type, xobject *o);
    virtual int32_t endStruct(xrttistruct *type, xobject *o);
    virtual int32_t beginAttribute(xrttistruct *type, xrttiattr *attr, xobject *o);
    virtual int32_t endAttribute(xrttistruct *type, xrttiattr *attr, xobject *o);
    virtual int32_t beginSequence(xrttisequence *type, xobject *o);
    virtual int32_t endSequence(xrttisequence *type, xobject *o);
    virtual int32_t beginElement(xrttisequence *type, int32_t index, xobject *o);
    virtual int32_t endElement(xrttisequence *type, int32_t index, xobject *o);
    virtual int32_t beginDictionary(xrttidictionary *type, xobject *o);
    virtual int32_t endDictionary(xrttidictionary *type, xobject *o);
    virtual int32_t beginEntry(xrttidictionary *type, const xstring &key, xobject *o);
    virtual int32_t endEntry(xrttidictionary *type, const xstring &key, xobject *o);
    virtual int32_t beginArray(xrttiarray *type, xobject *o);
    virtual int32_t endArray(xrttiarray *type, xobject *o);
    virtual int32_t beginDimension(xrttiarray *type, int32_t dimension, xtbsequence<int32_t> *indices, xobject *o);
    virtual int32_t endDimension(xrttiarray *type, int32_t dimension, xtbsequence<int32_t> *indices, xobject *o);
    virtual int32_t beginArrayElement(xrttiarray *type, xtbsequence<int32_t> *indices, xobject *o);
    virtual int32_t endArrayElement(xrttiarray *type, xtbsequence<int32_t> *indices, xobject *o);
    virtual int32_t beginUnion(xrttiunion *type, xobject *o);
    virtual int32_t endUnion(xrttiunion *type, xobject *o);
    virtual int32_t beginDiscriminator(xrttiunion *type, xrttiattr *discr, xobject *o);
    virtual int32_t endDiscriminator(xrttiunion *type, xrttiattr *discr, xobject *o);
    /* attr is null when no case fits the discriminator. */
    virtual int32_t beginCase(xrttiunion *type, xrttiattr *attr, xobject *o);
    virtual int32_t endCase(xrttiunion *type, xrttiattr *attr, xobject *o);
    /* o: the library exception caught, the descriptor at fault, or null. */
    virtual int32_t error(const char *message, xobject *o);
    virtual int32_t revisit(xobject *o);

protected:
    /* A visitor lives on its caller's stack for one walk. */
    ~jixTraverser() = default;
};

/* Writes a readable dump; step -1 writes everything on one line. */
class VYR_EXPORT jixPrintTraverser : public jixTraverser {
public:
    jixPrintTraverser(std::ostream &out, int32_t step);
    virtual ~jixPrintTraverser() = default;

    int32_t visitValue(const xany &value) override;
    int32_t visitEnum(xrttienum *type, int32_t value) override;
    int32_t beginObject(xrttiobject *type, xobject *o) override;
    int32_t endObject(xrttiobject *type, xobject *o) override;
    int32_t beginStruct(xrttistruct *type, xobject *o) override;
    int32_t endStruct(xrttistruct *type, xobject *o) override;
    int32_t beginAttribute(xrttistruct *type, xrttiattr *attr, xobject *o) override;
    int32_t beginSequence(xrttisequence *type, xobject *o) override;
    int32_t endSequence(xrttisequence *type, xobject *o) override;
    int32_t beginElement(xrttisequence *type, int32_t index, xobject *o) override;
    int32_t beginDictionary(xrttidictionary *type, xobject *o) override;
    int32_t endDictionary(xrttidictionary *type, xobject *o) override;
    int32_t beginEntry(xrttidictionary *type, const xstring &key, xobject *o) override;
    int32_t beginArray(xrttiarray *type, xobject *o) override;
    int32_t endArray(xrttiarray *type, xobject *o) override;
    int32_t beginDimension(xrttiarray *type, int32_t dimension, xtbsequence<int32_t> *indices, xobject *o) override;
    int32_t endDimension(xrttiarray *type, int32_t dimension, xtbsequence<int32_t> *indices, xobject *o) override;
    int32_t beginArrayElement(xrttiarray *type, xtbsequence<int32_t> *indices, xobject *o) override;
    int32_t beginUnion(xrttiunion *type, xobject *o) override;
    int32_t endUnion(xrttiunion *type, xobject *o) override;
    int32_t beginDiscriminator(xrttiunion *type, xrttiattr *discr, xobject *o) override;
    int32_t beginCase(xrttiunion *type, xrttiattr *attr, xobject *o) override;
    int32_t error(const char *message, xobject *o) override;
    int32_t revisit(xobject *o) override;

    int32_t indent() const { return m_indent; }

private:
    void newLine();
    void open(xrtti *type, char bracket);
    void close(char bracket);
    void label(xrttiattr *attr);
    void text(const char *s);
    void integer(int32_t value);
    void real(double value);
    /* Whether the type is of the plain object class (kept for the last type). */
    bool plain(xrttiobject *type);

    std::ostream &m_out;
    int32_t m_step;
    int32_t m_indent;
    xrttiobject *m_plainType;
    bool m_plainKind;
    bool m_ownNumbers;
};

/* Walks the first value and follows the second in step. Result: 0
** undecided, 1 equal, 2 different. Two objects match only when their types
** accept each other, two dictionaries only with the same number of entries,
** and a member the walk does not report (undefined) only an undefined one. */
class VYR_EXPORT jixCompareTraverser : public jixTraverser {
public:
    explicit jixCompareTraverser(const xany &expected);
    virtual ~jixCompareTraverser() = default;

    int32_t visitValue(const xany &value) override;
    int32_t visitEnum(xrttienum *type, int32_t value) override;
    int32_t beginObject(xrttiobject *type, xobject *o) override;
    int32_t endObject(xrttiobject *type, xobject *o) override;
    int32_t beginAttribute(xrttistruct *type, xrttiattr *attr, xobject *o) override;
    int32_t endAttribute(xrttistruct *type, xrttiattr *attr, xobject *o) override;
    int32_t beginSequence(xrttisequence *type, xobject *o) override;
    int32_t beginElement(xrttisequence *type, int32_t index, xobject *o) override;
    int32_t endElement(xrttisequence *type, int32_t index, xobject *o) override;
    int32_t beginDictionary(xrttidictionary *type, xobject *o) override;
    int32_t beginEntry(xrttidictionary *type, const xstring &key, xobject *o) override;
    int32_t endEntry(xrttidictionary *type, const xstring &key, xobject *o) override;
    int32_t beginArrayElement(xrttiarray *type, xtbsequence<int32_t> *indices, xobject *o) override;
    int32_t endArrayElement(xrttiarray *type, xtbsequence<int32_t> *indices, xobject *o) override;
    int32_t beginDiscriminator(xrttiunion *type, xrttiattr *discr, xobject *o) override;
    int32_t endDiscriminator(xrttiunion *type, xrttiattr *discr, xobject *o) override;
    int32_t beginCase(xrttiunion *type, xrttiattr *attr, xobject *o) override;
    int32_t endCase(xrttiunion *type, xrttiattr *attr, xobject *o) override;
    /* Throws the caught exception again (result 2). */
    int32_t error(const char *message, xobject *o) override;
    int32_t revisit(xobject *o) override;

    int32_t result() const { return m_result; }
    /* Room of the stack of the second graph's objects. */
    size_t stackRoom() const { return m_stack.capacity(); }

private:
    int32_t differ();
    int32_t expect(const xany &value);
    int32_t settled();
    xobject *top() const { return m_stack.back(); }

    xany m_expected;
    bool m_matched;
    std::vector<xobject *> m_stack;
    int32_t m_result;
};

/* Walks the value; a stop ends the walk quietly. */
VYR_EXPORT void jixTraverse(const xany &value, jixTraverser &traverser);

/* Prints on the caller's stream, in its own format and locale. */
VYR_EXPORT void xprint(const xany &value, std::ostream &out, int32_t step);
/* Prints on a stream of its own (classic locale) over the buffer. */
VYR_EXPORT void xprint(const xany &value, std::streambuf *buffer, int32_t step);
/* To standard error, step 2. */
VYR_EXPORT void xdumpobj(xobject *o);
/* To standard output, step 2; "nil" for null, "uninit" for the marker. */
VYR_EXPORT void xprintobj(xobject *o);
/* The dump of the value at step 2, in the classic locale. */
VYR_EXPORT xstring xtostring(const xany &value);
/* Whether a equals b deeply; values that are not objects by xany equality. */
VYR_EXPORT bool xcompare(const xany &a, const xany &b);

/* The object's dump at step 2. */
VYR_EXPORT std::ostream &operator<<(std::ostream &out, xobject *o);
