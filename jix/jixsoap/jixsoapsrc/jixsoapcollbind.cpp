/*
 * Binds the library's sequences and dictionaries of bool, int, real, string and any to the
 * serializer. Elem holds what differs between element types, the templates below it do the work
 * once, and the two macros stamp out the creators, the descriptor getter and the write function of
 * each container. In reading, a descriptor creates the container and its setters turn a text or an
 * xany into an item; in writing, its marshal function walks the container into the serializer API.
 * A descriptor is made at the first call of its getter and kept in a static slot, and the
 * registration at the end calls every getter and enters the results in the type maps.
 */
#include <string>
#include <type_traits>

#include "jix/jixsoap/jixsoapsrc/jixsoapapi.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapbind.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

namespace {

/* What differs between the element kinds. */
template <class T> struct Elem;
// The element is held as an unsigned char, yet type() and basic() answer the library's bool, so a
// document calls it a bool and not a number.
template <> struct Elem<unsigned char> {
    static constexpr const char *name = "bool";
    static bool parse(const char *t, unsigned char *v) { return parseBool(t, v); }
    static void write(jixXMLSerializerAPI *a, const char *n, unsigned char v) { a->writeBool(n, v); }
    static xrtti *type() { return xrttibasic::get_bool(); }
    static jixS11nRttiBasic *basic() { return jixS11nBoolDescriptor(); }
};
template <> struct Elem<int32_t> {
    static constexpr const char *name = "int";
    static bool parse(const char *t, int32_t *v) { return parseInt(t, v); }
    static void write(jixXMLSerializerAPI *a, const char *n, int32_t v) { a->writeInt(n, v); }
    static xrtti *type() { return xrttibasic::get_int(); }
    static jixS11nRttiBasic *basic() { return jixS11nIntDescriptor(); }
};
template <> struct Elem<double> {
    static constexpr const char *name = "real";
    static bool parse(const char *t, double *v) { return parseReal(t, v); }
    static void write(jixXMLSerializerAPI *a, const char *n, double v) { a->writeReal(n, v); }
    static xrtti *type() { return xrttibasic::get_real(); }
    static jixS11nRttiBasic *basic() { return jixS11nRealDescriptor(); }
};
template <> struct Elem<xstring> {
    static constexpr const char *name = "string";
    // Takes any text, so parsed never raises for a string.
    static bool parse(const char *t, xstring *v)
    {
        *v = xstring(t);
        return true;
    }
    static void write(jixXMLSerializerAPI *a, const char *n, const xstring &v) { a->writeString(n, v); }
    static xrtti *type() { return xrttibasic::get_string(); }
    static jixS11nRttiBasic *basic() { return jixS11nStringDescriptor(); }
};
// Has no name and no parse: an any item is set from an xany and never from a text. The constexpr
// branches of the descriptor templates keep parsed from being instantiated for it.
template <> struct Elem<xany> {
    static void write(jixXMLSerializerAPI *a, const char *n, const xany &v) { a->writeAny(n, v); }
    static xrtti *type() { return xrttibasic::get_any(); }
    static jixS11nRttiBasic *basic() { return jixS11nAnyDescriptor(); }
};

// A text the element's parse refuses raises a type mismatch naming the expected type and carrying
// the text itself, for example "int" with the offending characters.
template <class T> T parsed(const char *text)
{
    T v{};
    if (!Elem<T>::parse(text, &v))
        jixXTypeMismatch::raise(Elem<T>::name, xany(xstring(text)));
    return v;
}

// The leading "jix:" is the four characters localId steps over, so the two must change together.
// The text is a temporary at each use and lives only until the descriptor's constructor returns.
std::string typeName(const char *tail) { return std::string("jix:" JIX_S11N_PACKAGE ".") + tail; }

// Goes through the concrete class on purpose: p is the pointer the creator returned as void, and
// only the cast from C lets the compiler find the xobject part inside it.
template <class C> xobject *toObject(void *p) { return static_cast<C *>(p); }

template <class C, class T> void setAtText(void *p, int32_t i, const char *text)
{
    static_cast<C *>(p)->set(i, parsed<T>(text));
}
template <class C> void setAtAny(void *p, int32_t i, const xany &v) { static_cast<C *>(p)->set(i, v); }
template <class C, class T> void setKeyText(void *p, const char *key, const char *text)
{
    static_cast<C *>(p)->set(key, parsed<T>(text));
}
template <class C> void setKeyAny(void *p, const char *key, const xany &v) { static_cast<C *>(p)->set(key, v); }

// Items go out in index order under an empty element name; the reader tells them apart by
// position. The length is read once, before the first item.
template <class C, class T> void writeSequence(xobject *o, jixXMLSerializerAPI *api)
{
    xrchandle<C> seq(C::narrow(o));
    int32_t n = seq->length();
    for (int32_t i = 0; i < n; i++)
        Elem<T>::write(api, "", seq->get(i));
}

// Walks slots, not entries, so the items come out in slot order. With eight slots of which three
// answer a key and a value, three items are written.
template <class C, class T> void writeDictionary(xobject *o, jixXMLSerializerAPI *api)
{
    xrchandle<C> dict(C::narrow(o));
    int32_t n = dict->slotCount();
    for (int32_t i = 0; i < n; i++) {
        xstring key;
        T value{};
        // Both halves are fetched before beginItem, so a slot that answers only one of them leaves
        // no half-written item behind.
        if (!dict->getKeyAt(i, &key) || !dict->getValueAt(i, &value))
            continue;
        api->beginItem();
        api->writeString("key", key);
        Elem<T>::write(api, "value", value);
        api->endItem();
    }
}

template <class C, class T>
jixS11nRttiSequence *sequenceDescriptor(jixS11nRttiSequence *&slot, const char *tail, jixS11nCreate create,
                                        jixS11nCreateSized sized)
{
    // The slot is the caller's static, passed by reference: filled once, so every later call and
    // every type map shares one descriptor.
    if (slot)
        return slot;
    xrttisequence *type = C::rtti();
    // An any sequence gets the setter taking an xany, the others the one taking text. The cast
    // names the constructor's parameter type and so picks the overload.
    if constexpr (std::is_same_v<T, xany>)
        slot = new jixS11nRttiSequence(type, typeName(tail).c_str(), create, toObject<C>, sized,
                                       (jixS11nSetItemAny)setAtAny<C>);
    else
        slot = new jixS11nRttiSequence(type, typeName(tail).c_str(), create, toObject<C>, sized,
                                       (jixS11nSetItemText)setAtText<C, T>);
    slot->setMarshal(writeSequence<C, T>);
    jixS11nAttach(type, slot);
    return slot;
}

// The entry is described by the type of its value alone. The names "key" and "value" must stay
// those writeDictionary uses, since the reader matches sub-elements against them.
template <class T> jixS11nRttiDictEntry *entryDescriptor(jixS11nRttiDictEntry *&slot, const char *tail)
{
    if (!slot)
        slot = new jixS11nRttiDictEntry(Elem<T>::type(), typeName(tail).c_str(), "key", "value");
    return slot;
}

template <class C, class T>
jixS11nRttiDictionary *dictionaryDescriptor(jixS11nRttiDictionary *&slot, jixS11nRttiDictEntry *entry, const char *tail,
                                            jixS11nCreate create, jixS11nCreateSized sized)
{
    if (slot)
        return slot;
    xrttidictionary *type = C::rtti();
    // The last three arguments are setters: the any form, the text form, and one that is null for
    // both kinds. Exactly one is given, and the reader converts other values to it where it can.
    if constexpr (std::is_same_v<T, xany>)
        slot = new jixS11nRttiDictionary(type, typeName(tail).c_str(), create, toObject<C>, entry, sized, setKeyAny<C>,
                                         nullptr, nullptr);
    else
        slot = new jixS11nRttiDictionary(type, typeName(tail).c_str(), create, toObject<C>, entry, sized, nullptr,
                                         setKeyText<C, T>, nullptr);
    slot->setMarshal(writeDictionary<C, T>);
    jixS11nAttach(type, slot);
    return slot;
}

} // namespace

// The first int32_t of both creators is ignored; the sized one hands its second argument, the
// expected item count, to the container's own constructor function.
#define JIX_S11N_FACTORIES(C)                                                                                          \
    static void *C##_s11nCreate(int32_t) { return C##_new(); }                                                         \
    static void *C##_s11nCreateSized(int32_t, int32_t n) { return C##_new(n); }

// Pastes the container's name into each function name, so xintsequence yields
// xintsequence_s11nRtti and xintsequence_s11nWrite. The slot is a static pointer and therefore
// null before any start-up code runs, which lets the getter be called at any time.
#define JIX_S11N_SEQUENCE_BINDING(C, T, tail)                                                                          \
    JIX_S11N_FACTORIES(C)                                                                                              \
    static jixS11nRttiSequence *C##_s11nSlot;                                                                          \
    jixS11nRttiSequence *C##_s11nRtti()                                                                                \
    {                                                                                                                  \
        return sequenceDescriptor<C, T>(C##_s11nSlot, tail, C##_s11nCreate, C##_s11nCreateSized);                      \
    }                                                                                                                  \
    void C##_s11nWrite(xobject *o, jixXMLSerializerAPI *api) { writeSequence<C, T>(o, api); }

// The entry's getter is called as an argument, so the entry descriptor exists before the
// dictionary descriptor that refers to it is built.
#define JIX_S11N_DICTIONARY_BINDING(C, T, tail, entryTail)                                                             \
    JIX_S11N_FACTORIES(C)                                                                                              \
    static jixS11nRttiDictionary *C##_s11nSlot;                                                                        \
    static jixS11nRttiDictEntry *C##_entryS11nSlot;                                                                    \
    jixS11nRttiDictEntry *C##_entryS11nRtti() { return entryDescriptor<T>(C##_entryS11nSlot, entryTail); }             \
    jixS11nRttiDictionary *C##_s11nRtti()                                                                              \
    {                                                                                                                  \
        return dictionaryDescriptor<C, T>(C##_s11nSlot, C##_entryS11nRtti(), tail, C##_s11nCreate,                     \
                                          C##_s11nCreateSized);                                                        \
    }                                                                                                                  \
    void C##_s11nWrite(xobject *o, jixXMLSerializerAPI *api) { writeDictionary<C, T>(o, api); }

// The texts become part of the XML type names in the messages, so changing one changes what a
// document must say to name the container.
JIX_S11N_SEQUENCE_BINDING(xboolsequence, unsigned char, "jixjava.booleanseq_i")
JIX_S11N_SEQUENCE_BINDING(xintsequence, int32_t, "jixjava.intseq_i")
JIX_S11N_SEQUENCE_BINDING(xrealsequence, double, "jixjava.realseq_i")
JIX_S11N_SEQUENCE_BINDING(xstringsequence, xstring, "jixjava.stringseq_i")
JIX_S11N_SEQUENCE_BINDING(xanysequence, xany, "jixjava.anyseq_i")
JIX_S11N_DICTIONARY_BINDING(xbooldictionary, unsigned char, "jixjava.booleandict_i",
                            "Implementation.jixjava.booleandictEntry_i")
JIX_S11N_DICTIONARY_BINDING(xrealdictionary, double, "jixjava.realdict_i", "Implementation.jixjava.realdictEntry_i")
JIX_S11N_DICTIONARY_BINDING(xintdictionary, int32_t, "jixjava.intdict_i", "Implementation.jixjava.intdictEntry_i")
JIX_S11N_DICTIONARY_BINDING(xstringdictionary, xstring, "jixjava.stringdict_i",
                            "Implementation.jixjava.stringdictEntry_i")
JIX_S11N_DICTIONARY_BINDING(xanydictionary, xany, "jixjava.anydict_i", "Implementation.jixjava.anydictEntry_i")

namespace {

/* The local type id: the XML type name without "jix:". */
const char *localId(jixS11nRtti *d) { return d->typeNameText() + 4; }

} // namespace

// Registers the prefix, then each descriptor under its local id. Each container is also made a
// default collection, which is what the reader picks when an array arrives where any is declared.
void s11n_register_jixjava_containers()
{
    jixS11nRegisterPrefix(JIX_S11N_NAMESPACE_PREFIX, JIX_S11N_NAMESPACE_URI);
    struct Seq {
        jixS11nRttiSequence *(*descriptor)();
        jixS11nRttiBasic *(*element)();
    };
    // Each sequence is paired with the basic descriptor of its items, because the default
    // collection is looked up by the item's type name: an array of int read into an any becomes an
    // xintsequence.
    const Seq seqs[] = {
        {xboolsequence_s11nRtti, Elem<unsigned char>::basic}, {xintsequence_s11nRtti, Elem<int32_t>::basic},
        {xrealsequence_s11nRtti, Elem<double>::basic},        {xstringsequence_s11nRtti, Elem<xstring>::basic},
        {xanysequence_s11nRtti, Elem<xany>::basic},
    };
    for (const Seq &s : seqs) {
        jixS11nRttiSequence *d = s.descriptor();
        jixS11nRegisterType(JIX_S11N_NAMESPACE_URI, localId(d), d);
        jixS11nRegisterDefaultCollection(s.element()->typeNameText(), d);
    }
    jixS11nRttiDictionary *(*const dicts[])() = {xbooldictionary_s11nRtti, xrealdictionary_s11nRtti,
                                                 xintdictionary_s11nRtti, xstringdictionary_s11nRtti,
                                                 xanydictionary_s11nRtti};
    // A dictionary needs its entry registered too: on the wire it is an array of entries, so the
    // entry's type name is the one that leads back to the dictionary as default collection.
    for (auto getter : dicts) {
        jixS11nRttiDictionary *d = getter();
        jixS11nRegisterType(JIX_S11N_NAMESPACE_URI, localId(d), d);
        jixS11nRegisterType(JIX_S11N_NAMESPACE_URI, localId(d->getEntry()), d->getEntry());
        jixS11nRegisterDefaultCollection(d->getEntry()->typeNameText(), d);
    }
}
