/*
 * Wraps the typed sequences and dictionaries in C-linkage functions that report failure through
 * the last-exception slot and a special return value instead of raising. One macro body is
 * expanded for each element row: its functions turn arguments into stored elements with fromPlain,
 * run the container's method inside flat, and turn results back with toPlain. flat empties the
 * slot, rejects null and the undefined-object marker, and converts a raised xthrowable into a slot
 * entry plus undefinedOf the result type. Element reads try quickGet first and fall back to
 * flatGet. The two type tests on objects share objectTest.
 */
#include "jix/jixstd/services/xflatcont.h"

#include <type_traits>

#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/jixfwdproxy.h"

/* The slot's pointer, defined beside the slot's functions (not exported). */
namespace jixslot {
// Only compared with null in these functions; changes to the slot go through jixSetLastException
// and jixClearLastException. The type here must match that of the definition.
extern xthrowable *g_lastException;
}

namespace {

/* Every call empties the slot: the common empty slot costs one load rather
** than a call. */
inline void clearLastException()
{
    if (jixslot::g_lastException)
        jixClearLastException();
}

/* Conversions between the plain forms and the stored elements. */
template <class T> T fromPlain(T v) { return v; }
// Overload resolution prefers this to the template for a const char pointer, so strings become an
// xstring while booleans and numbers pass unchanged. The temporary lives until the set or insert
// that receives it has returned.
xstring fromPlain(const char *text) { return xstring(text); }
template <class T> T toPlain(const T &v) { return v; }
// Chosen over the template for an xstring by the same overload rule. The view must be attached
// because its source may die first: in found the local element is destroyed before the caller sees
// the view.
__xstring_c toPlain(const xstring &s) { return s.getxstring_c(); }

// Left without a general definition, so a new result type of flat needs its own specialization;
// void is the exception, as flat never asks for its value.
template <class T> T undefinedOf();
// Dictionary reads answer this on failure too, giving three outcomes: 1 found, 0 missing, 0x81
// raised. A caller that only tests for nonzero would take a failure for a hit.
template <> unsigned char undefinedOf<unsigned char>() { return XBOOL_UNDEFINED; }
// An element with this same value reads like a failure; the slot tells the two apart, being empty
// after a successful read.
template <> int32_t undefinedOf<int32_t>() { return XINT_UNDEFINED; }
template <> double undefinedOf<double>() { return XREAL_UNDEFINED; }
template <> __xstring_c undefinedOf<__xstring_c>() { return xstring().getxstring_c_unattached(); }

/* Keeps the caught exception in the slot and drops the catcher's reference. */
void keep(xthrowable *e)
{
    // The exception goes into the slot before the catcher's reference is dropped. In the other
    // order the release could destroy it before it was stored.
    jixSetLastException(e);
    xrcrelease(e);
}

/* Empties the slot and answers the undefined value when the operation
** raises. The caller's reference keeps the container alive for the call: an
** operation on simple values never releases a container, so no hold of our
** own is taken (it would cost a pass through the count mutex per call). */
template <class R, class C, class F> R flat(C *container, F op)
{
    // Clearing comes before the checks, so an exception found in the slot afterwards belongs to
    // this call and not to an earlier one.
    clearLastException();
    try {
        if (!container)
            jix_raise_null();
        // The marker is a special pointer value and not a container, so it has to be caught before
        // op calls a method through it. It can arrive here from a failed flatNew whose answer was
        // passed on unchecked.
        if (reinterpret_cast<xobject *>(container) == XOBJECT_UNDEFINED)
            jixXNotInitialized::raise();
        // Also compiles when R is void, since a void function may return a void expression;
        // setters and getters can therefore share this body.
        return op(container);
    } catch (xthrowable *e) {
        // The exception must be stored before the undefined value is returned, because that value
        // alone does not say what went wrong. The compile-time test drops the return for void,
        // which has no undefinedOf.
        keep(e);
        if constexpr (!std::is_void_v<R>)
            return undefinedOf<R>();
    }
}

/* An element read that needs neither the barrier nor the slot: a plain
** element, an empty slot, a live container and an index in range. Anything
** else takes the full road, which raises and records as before. */
template <class Seq, class Out> inline bool quickGet(Seq *s, int32_t i, Out *out)
{
    using T = std::remove_reference_t<decltype(s->elementAt(0))>;
    // Requiring T to equal Out keeps strings off this path: their element is an xstring and their
    // output an __xstring_c, so a raw copy would skip the attach made by toPlain.
    if constexpr (std::is_trivially_copyable_v<T> && std::is_same_v<T, Out>) {
        // The tests run left to right, so used is read only once the pointer is known to be
        // neither null nor the marker, and i is cast to size_t only when not negative. The bound
        // is in bytes: with three int32_t elements used is 12, so index 2 gives 8 and passes,
        // while index 3 gives 12 and is refused. A filled slot is refused as well, because only
        // the full road empties it.
        if (__builtin_expect(jixslot::g_lastException != nullptr, 0) || !s ||
            (uintptr_t)s == (uintptr_t)XOBJECT_UNDEFINED || i < 0 || (size_t)i * sizeof(T) >= s->used)
            return false;
        *out = reinterpret_cast<const T *>(s->data)[i];
        return true;
    }
    // Reached for element types that fail the compile-time test, so a string read always goes on
    // to flatGet.
    return false;
}

/* The full road of an element read, kept out of line so the quick one keeps
** no frame. */
template <class Out, class Seq> __attribute__((noinline)) Out flatGet(Seq *seq, int32_t index)
{
    // The conversion happens inside the callback, so an exception raised by get or by toPlain is
    // still caught by flat.
    return flat<Out>(seq, [&](Seq *s) { return toPlain(s->get(index)); });
}

/* A new container with one reference for the caller, or the marker. */
template <class C> C *flatNew(C *(*factory)())
{
    // Repeats flat's sequence because no container exists yet to be checked. The slot is emptied
    // first, so the marker and a filled slot together mean that this creation failed.
    clearLastException();
    try {
        C *c = factory();
        // The attach gives the caller the reference it must later release; the factory only
        // returns the new object. It stays inside the try so that both steps report failure alike.
        xrcattach(c);
        return c;
    } catch (xthrowable *e) {
        keep(e);
        // The marker is returned rather than null, so passing a failed container to a later call
        // raises jixXNotInitialized there, while a null one takes the separate null error.
        return reinterpret_cast<C *>(XOBJECT_UNDEFINED);
    }
}

/* A string output starts as the null string. */
template <class T> void prepare(T *) {}
// Wins over the empty template for string outputs. It runs before flat, so the output is a valid
// null string when the key is missing or the call raises. Outputs of the other types keep their
// old content in those cases.
void prepare(__xstring_c *out)
{
    // A null output is allowed: found then only reports whether the element exists.
    if (out)
        *out = undefinedOf<__xstring_c>();
}

/* Whether get found the element; it goes to out when one is given. */
template <class Elem, class Out, class F> unsigned char found(Out *out, F get)
{
    // The element is fetched into a local first, so a miss never writes to out. Elem is the stored
    // type, not the plain one; getkeyat therefore passes xstring for each kind of dictionary, even
    // one holding integers.
    Elem element{};
    if (!get(&element))
        return 0;
    // With a null out no view is made, so no attached reference is left without an owner.
    if (out)
        *out = toPlain(element);
    return 1;
}

// The member pointer selects the comparison, so both exported tests treat null and the marker
// identically.
unsigned char objectTest(xobject *o, xrtti *type, bool (xrtti::*test)(xrtti *))
{
    if (!o)
        return 1;
    // Must come before the hold and the type query, since the marker is not an object that either
    // could use.
    if (o == XOBJECT_UNDEFINED)
        return 0;
    xreadhold hold(o);
    return (o->xgettype()->*test)(type) ? 1 : 0;
}

} // namespace

// Generates fifteen functions per row, seven for the sequence and eight for the dictionary. The
// lambdas capture arguments by reference, which works because flat runs them before the function
// returns. In insertseq the hold on other is taken inside the lambda, so anything raised there is
// caught by flat, and it lasts until insertAll is done. The dictionary reads must call prepare
// before flat, as flat may raise before found is reached.
#define XFLAT_DEFINE(E, In, Out, Elem, Seq, Dict)                                                                      \
    Seq *x##E##seqnew() { return flatNew<Seq>(Seq##_new); }                                                            \
    int32_t x##E##seqlength(Seq *seq)                                                                                  \
    {                                                                                                                  \
        return flat<int32_t>(seq, [](Seq *s) { return s->length(); });                                                 \
    }                                                                                                                  \
    Out x##E##seqget(Seq *seq, int32_t index)                                                                          \
    {                                                                                                                  \
        Out quick;                                                                                                     \
        if (quickGet(seq, index, &quick))                                                                              \
            return quick;                                                                                              \
        return flatGet<Out>(seq, index);                                                                               \
    }                                                                                                                  \
    void x##E##seqset(Seq *seq, int32_t index, In value)                                                               \
    {                                                                                                                  \
        flat<void>(seq, [&](Seq *s) { s->set(index, fromPlain(value)); });                                             \
    }                                                                                                                  \
    void x##E##seqremove(Seq *seq, int32_t from, int32_t to)                                                           \
    {                                                                                                                  \
        flat<void>(seq, [&](Seq *s) { s->remove(from, to); });                                                         \
    }                                                                                                                  \
    void x##E##seqinsert(Seq *seq, int32_t index, In value)                                                            \
    {                                                                                                                  \
        flat<void>(seq, [&](Seq *s) { s->insert(index, fromPlain(value)); });                                          \
    }                                                                                                                  \
    void x##E##seqinsertseq(Seq *seq, int32_t index, Seq *other)                                                       \
    {                                                                                                                  \
        flat<void>(seq, [&](Seq *s) {                                                                                  \
            xreadhold holdOther(other);                                                                                \
            s->insertAll(index, other);                                                                                \
        });                                                                                                            \
    }                                                                                                                  \
    Dict *x##E##dictnew() { return flatNew<Dict>(Dict##_new); }                                                        \
    unsigned char x##E##dictlookup(Dict *dict, const char *key, Out *value)                                            \
    {                                                                                                                  \
        prepare(value);                                                                                                \
        return flat<unsigned char>(                                                                                    \
            dict, [&](Dict *d) { return found<Elem>(value, [&](Elem *e) { return d->lookup(key, e); }); });            \
    }                                                                                                                  \
    unsigned char x##E##dictgetvalueat(Dict *dict, int32_t slot, Out *value)                                           \
    {                                                                                                                  \
        prepare(value);                                                                                                \
        return flat<unsigned char>(                                                                                    \
            dict, [&](Dict *d) { return found<Elem>(value, [&](Elem *e) { return d->getValueAt(slot, e); }); });       \
    }                                                                                                                  \
    unsigned char x##E##dictgetkeyat(Dict *dict, int32_t slot, __xstring_c *key)                                       \
    {                                                                                                                  \
        prepare(key);                                                                                                  \
        return flat<unsigned char>(                                                                                    \
            dict, [&](Dict *d) { return found<xstring>(key, [&](xstring *e) { return d->getKeyAt(slot, e); }); });     \
    }                                                                                                                  \
    void x##E##dictset(Dict *dict, const char *key, In value)                                                          \
    {                                                                                                                  \
        flat<void>(dict, [&](Dict *d) { d->set(key, fromPlain(value)); });                                             \
    }                                                                                                                  \
    void x##E##dictsetvalueat(Dict *dict, int32_t slot, In value)                                                      \
    {                                                                                                                  \
        flat<void>(dict, [&](Dict *d) { d->setValueAt(slot, fromPlain(value)); });                                     \
    }                                                                                                                  \
    void x##E##dictremove(Dict *dict, const char *key)                                                                 \
    {                                                                                                                  \
        flat<void>(dict, [&](Dict *d) { d->remove(key); });                                                            \
    }                                                                                                                  \
    void x##E##dictremoveat(Dict *dict, int32_t slot)                                                                  \
    {                                                                                                                  \
        flat<void>(dict, [&](Dict *d) { d->removeAt(slot); });                                                         \
    }

extern "C" {

unsigned char xobjistype(xobject *o, xrtti *type) { return objectTest(o, type, &xrtti::isSame); }

unsigned char xobjisa(xobject *o, xrtti *type) { return objectTest(o, type, &xrtti::accepts); }

// The header expands the same rows for its declarations, so a new row adds both sides at once. The
// int row, for example, gives xintseqget and xintdictlookup. The element name has to be part of
// each function name because C linkage does not allow overloads.
XFLAT_ELEMENTS(XFLAT_DEFINE)
}
