/*
** The named containers' descriptors, callbacks, casts and factories, the
** forcing of their descriptors, and the string split.
*/
#include "jix/jixstd/services/xnamedcont.h"

#include "basictk/rtlcore/qmoloadseq.h"
#include "jix/jixstd/services/jixexcept.h"

namespace {

// Callback stored in a sequence descriptor, which knows its object only as an xobject; narrow
// recovers the class before the hold is taken and the method is called.
template <class C> int32_t seqLength(xobject *o)
{
    C *self = C::narrow(o);
    xreadhold hold(o);
    return self->length();
}

// out is assigned only after get has returned, so it keeps its old value if get raises. Returning
// out lets the caller use the result directly.
template <class C> xany &seqElement(xany &out, xobject *o, int32_t index)
{
    C *self = C::narrow(o);
    xreadhold hold(o);
    out = self->get(index);
    return out;
}

// Counts slots, not entries. The two callbacks that read by index answer false when a slot yields
// nothing, so a walk over this range must test each answer.
template <class C> int32_t dictCount(xobject *o)
{
    C *self = C::narrow(o);
    xreadhold hold(o);
    return self->slotCount();
}

// T has to be the class's stored element type, because lookup writes through a pointer to it. The
// typed local is then converted to xany, and a miss leaves out untouched.
template <class C, class T> bool dictLookup(xobject *o, const char *key, xany &out)
{
    C *self = C::narrow(o);
    xreadhold hold(o);
    T value{};
    if (!self->lookup(key, &value))
        return false;
    out = value;
    return true;
}

// Hands the caller's string straight to getKeyAt; unlike the value callbacks it needs no typed
// local, as keys are strings in each dictionary.
template <class C> bool dictKeyAt(xobject *o, int32_t index, xstring &key)
{
    C *self = C::narrow(o);
    xreadhold hold(o);
    return self->getKeyAt(index, &key);
}

template <class C, class T> bool dictValueAt(xobject *o, int32_t index, xany &out)
{
    C *self = C::narrow(o);
    xreadhold hold(o);
    T value{};
    if (!self->getValueAt(index, &value))
        return false;
    out = value;
    return true;
}

/* The getter of a named container's descriptor: a published one of that
** name is adopted (another kind raises through the narrow), else built. */
template <class Kind> Kind *adopt(Kind *&cache, const char *name)
{
    // The cache is the static variable of the calling rtti(), so the name lookup stops once a
    // descriptor has been found or built.
    if (cache)
        return cache;
    if (xrtti *found = xrtti::lookup(name)) {
        // If the narrow raises, the assignment does not happen and the cache stays null, so the
        // next call looks the name up again.
        cache = Kind::narrow(found);
        return cache;
    }
    // Null tells rtti() that it must build and publish the descriptor itself.
    return nullptr;
}

} // namespace

// narrow and tryNarrow differ only in the last argument to xnarrowto. xcast accepts the class's
// own descriptor and the general object descriptor, and answers null for any other type or a null
// one. The factories return the new object without attaching a reference, so a caller such as
// flatNew has to do that.
#define XNAMED_COMMON(C, Name)                                                                                         \
    C *C::narrow(xobject *o) { return xnarrowto<C>(o, rtti(), Name, true); }                                           \
    C *C::tryNarrow(xobject *o) { return xnarrowto<C>(o, rtti(), Name, false); }                                       \
    xrttiobject *C::xgettype() { return rtti(); }                                                                      \
    void *C::xcast(xrtti *type)                                                                                        \
    {                                                                                                                  \
        if (type && (type->isSame(rtti()) || type->isSame(xrttiobject::get_object())))                                 \
            return this;                                                                                               \
        return nullptr;                                                                                                \
    }                                                                                                                  \
    C *C##_new() { return new C(); }                                                                                   \
    C *C##_new(int32_t count) { return new C(count); }

// The cache is set before init, so a nested call to rtti() during init gets the same descriptor
// instead of building a second. Publishing comes last, so that a lookup by name does not find a
// descriptor whose callbacks are not yet set.
#define XNAMED_SEQUENCE(C, Name, ElemType)                                                                             \
    xrttisequence *C::rtti()                                                                                           \
    {                                                                                                                  \
        static xrttisequence *cache;                                                                                   \
        if (xrttisequence *found = adopt(cache, Name))                                                                 \
            return found;                                                                                              \
        xrttisequence *d = new xrttisequence();                                                                        \
        cache = d;                                                                                                     \
        d->init(Name, true, ElemType(), false, seqLength<C>, seqElement<C>);                                           \
        xrtti::publish(d);                                                                                             \
        return d;                                                                                                      \
    }                                                                                                                  \
    XNAMED_COMMON(C, Name)

// Follows the same order as the sequence macro. T goes only to the two callbacks that carry
// values; counting and keys do not depend on it.
#define XNAMED_DICTIONARY(C, Name, T, ValueType)                                                                       \
    xrttidictionary *C::rtti()                                                                                         \
    {                                                                                                                  \
        static xrttidictionary *cache;                                                                                 \
        if (xrttidictionary *found = adopt(cache, Name))                                                               \
            return found;                                                                                              \
        xrttidictionary *d = new xrttidictionary();                                                                    \
        cache = d;                                                                                                     \
        d->init(Name, true, ValueType(), false, dictCount<C>, dictLookup<C, T>, dictKeyAt<C>, dictValueAt<C, T>);      \
        xrtti::publish(d);                                                                                             \
        return d;                                                                                                      \
    }                                                                                                                  \
    XNAMED_COMMON(C, Name)

// The name is the key under which adopt searches, so it must stay unique among descriptors: one of
// the same name and kind would be taken over as it is. In the dictionary rows T and the value
// descriptor must describe the same element.
XNAMED_SEQUENCE(xboolsequence, "booleanseq", xrttibasic::get_bool)
XNAMED_SEQUENCE(xintsequence, "intseq", xrttibasic::get_int)
XNAMED_SEQUENCE(xrealsequence, "realseq", xrttibasic::get_real)
XNAMED_SEQUENCE(xstringsequence, "stringseq", xrttibasic::get_string)
XNAMED_SEQUENCE(xanysequence, "anyseq", xrttibasic::get_any)
XNAMED_DICTIONARY(xbooldictionary, "booleandict", unsigned char, xrttibasic::get_bool)
XNAMED_DICTIONARY(xintdictionary, "intdict", int32_t, xrttibasic::get_int)
XNAMED_DICTIONARY(xrealdictionary, "realdict", double, xrttibasic::get_real)
XNAMED_DICTIONARY(xstringdictionary, "stringdict", xstring, xrttibasic::get_string)
XNAMED_DICTIONARY(xanydictionary, "anydict", xany, xrttibasic::get_any)

void jix_force_container_descriptors()
{
    // The results are ignored; the calls matter because they build or adopt each descriptor now,
    // making its name known before first use. A repeated run finds the caches filled. A container
    // added above needs its call here too.
    xboolsequence::rtti();
    xintsequence::rtti();
    xrealsequence::rtti();
    xstringsequence::rtti();
    xanysequence::rtti();
    xbooldictionary::rtti();
    xintdictionary::rtti();
    xrealdictionary::rtti();
    xstringdictionary::rtti();
    xanydictionary::rtti();
}

/* The object library's rows of the load sequence, after the run-time core's. */
QMO_LOAD_ROW(jixLoadRowCounts, QMO_LOAD_OBJECT_COUNTS, jix_xobject_load, jix_xobject_exit);
// Only the object counts row has an exit function; this row and those below pass null.
QMO_LOAD_ROW(jixLoadRowBasicTypes, QMO_LOAD_BASIC_TYPES, jix_publish_basic_types, nullptr);
QMO_LOAD_ROW(jixLoadRowMetatypes, QMO_LOAD_METATYPES, jix_force_metatypes, nullptr);
QMO_LOAD_ROW(jixLoadRowTransportExceptions, QMO_LOAD_TRANSPORT_EXCEPTIONS, jix_force_java_descriptors, nullptr);
QMO_LOAD_ROW(jixLoadRowLibraryExceptions, QMO_LOAD_LIBRARY_EXCEPTIONS, jix_force_lib_descriptors, nullptr);
QMO_LOAD_ROW(jixLoadRowNamedContainers, QMO_LOAD_NAMED_CONTAINERS, jix_force_container_descriptors, nullptr);

// Runs the load functions of the rows above directly and in the same order, so a step added to one
// list belongs in the other. The containers come last because their descriptors take element types
// from xrttibasic.
void jix_objmodel_load()
{
    jix_xobject_load();
    jix_publish_basic_types();
    jix_force_metatypes();
    jix_force_java_descriptors();
    jix_force_lib_descriptors();
    jix_force_container_descriptors();
}

/* ---- Split ---- */

xrchandle<xstringsequence> xstrsplit(const xstring &s, const xstring &separators, const xstring &escape)
{
    // The separators found are kept as elements of their own: "a;b" split at ";" gives "a", ";",
    // "b". An empty input gives an empty sequence.
    xrchandle<xstringsequence> seq(new xstringsequence());
    if (s.IsEmpty())
        return seq;
    if (separators.IsEmpty() && escape.IsEmpty()) {
        seq->append(s);
        return seq;
    }
    // Only reached with null separators when an escape is given; an empty string then stands in
    // for them in the search and in Pos.
    const xstring seps = separators.IsNull() ? xstring("") : separators;
    bool hasEscape = !escape.IsEmpty();
    xstring e;
    bool escapeIsSeparator = false;
    if (hasEscape) {
        // Only the first character of escape counts. Whether it is also a separator decides how it
        // shows up below: as sep itself, or as the last character of a field.
        e = escape.Substring(0, 1);
        escapeIsSeparator = seps.Pos(e) >= 0;
    }
    xstring current("");
    // True while an escape that was found as a separator waits for the next field to decide its
    // meaning.
    bool pending = false;
    int position = 0;
    xstring sep;
    do {
        xstring field = xstrnextfield(s, position, seps, sep);
        int n = field.GetLength();
        bool found = !sep.IsNull();
        if (hasEscape && found && sep == e) {
            if (!pending) {
                // The text before the escape is held back, since the next field may still be
                // joined to it.
                current += field;
                pending = true;
            } else if (n == 0) {
                // An empty field between two escapes means they were adjacent, so the pair becomes
                // one literal escape character.
                current += e;
                pending = false;
            } else {
                // Text followed the earlier escape, so that one escaped nothing and becomes its
                // own element. pending stays true for the escape just found.
                seq->append(current);
                seq->append(e);
                current = field;
            }
        } else if (hasEscape && !escapeIsSeparator && n > 0 && field.Substring(n - 1, n) == e) {
            // Here the escape is no separator and ends the field, so it protects the separator
            // after it. With ";" and "\", the input "a\;b" gives the field "a\"; current becomes
            // "a;", the next field adds "b", and the result is the single element "a;b".
            pending = false;
            current += field.Substring(0, n - 1);
            current += sep;
        } else {
            bool emit = true;
            if (pending) {
                if (n == 0 && found) {
                    // The escape stood directly before another separator, which is joined to the
                    // text as a literal; emit is cleared so that the element goes on growing.
                    current += sep;
                    emit = false;
                } else {
                    // The waiting escape protected nothing: with "\" as both separator and escape,
                    // "a\b" gives "a", "\", "b".
                    seq->append(current);
                    seq->append(e);
                    current = "";
                }
            }
            pending = false;
            current += field;
            if (emit) {
                // current may also hold text joined by earlier escapes, so it is appended rather
                // than field alone.
                seq->append(current);
                if (found)
                    seq->append(sep);
                current = "";
            }
        }
    } while (!sep.IsNull());
    /* Text still held when the input ends (after an escape) is kept. */
    if (!current.IsEmpty())
        seq->append(current);
    if (pending)
        seq->append(e);
    return seq;
}
