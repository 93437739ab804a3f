/*
 * Describes the jix exception classes, and the argument and function types they refer to, to the
 * XML serializer. For a bound class, a table of field rows pairs a name with one setter and one
 * write function. Its getter builds a descriptor on the first call by matching the attributes of
 * the class's struct chain against that table, and keeps it in a static slot. Writing runs the
 * other way: the generated write function asks the getter for the descriptor and calls the
 * matching rows in descriptor order. s11n_register_jixjava_exceptions calls all the getters and
 * enters the results in the type registry.
 */
#include <cstring>
#include <vector>

#include "jix/jixsoap/jixsoapsrc/jixsoapapi.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapbind.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"

namespace {

/* One serialized field of class C: its setter for the reader and its write
** for the writer. */
template <class C> struct FieldSpec {
    // Matched exactly, case included, against attribute names. The macros make it from the same
    // token as the element name that the write function passes on, so both directions agree.
    const char *name;
    // In a row made by the macros one of the three setters is set and the other two are null.
    // exceptionDescriptor tests them in this order and takes setObject when the first two are
    // null.
    jixS11nSetFieldText setText;
    jixS11nSetFieldAny setAny;
    jixS11nSetFieldObject setObject;
    // The macros fill this with lambdas that capture nothing, which is what lets them convert to a
    // plain function pointer.
    void (*write)(C *c, jixXMLSerializerAPI *api);
};

// Used by the setters of integer fields, which receive text. Text that parseInt refuses goes to
// jixXTypeMismatch::raise with "int" as the wanted type and the text itself as the value.
int32_t parsedInt(const char *text)
{
    int32_t v = 0;
    if (!parseInt(text, &v))
        jixXTypeMismatch::raise("int", xany(xstring(text)));
    return v;
}

/* The field's class, or null; the undefined marker cannot be held by a
** handle, so it is stored as null. */
template <class F> F *fieldObject(xobject *o) { return o == XOBJECT_UNDEFINED ? nullptr : F::narrow(o); }

// An empty handle gives a null xobject pointer. Otherwise the cast goes from F up to its base,
// which also adjusts the address if the base does not sit at the start of F.
template <class F> xobject *objectOf(const xrchandle<F> &h)
{
    return h.get() ? static_cast<xobject *>(h.get()) : nullptr;
}

// F must be spelled as the attribute is named, because it becomes the row name and the tail of
// both accessors: Description gives "Description", setDescription and getDescription. The setter's
// void pointer must have started as a C pointer, since the static_cast back checks nothing.
#define JIX_STRING_FIELD(C, F)                                                                                         \
    FieldSpec<C>                                                                                                       \
    {                                                                                                                  \
#F, [](void *p,                                                                                                \
               const char *                                                                                            \
                   t) { static_cast<C *>(p)->set##F(xstring(t)); }, nullptr, nullptr,                                  \
                                                                 [](C * c, jixXMLSerializerAPI *                       \
                                                                               a) { a->writeString(#F, c->get##F()); } \
    }
// The setter gets text and the write function a number, so only reading needs a conversion: "12"
// passes through parsedInt and reaches the set accessor as 12.
#define JIX_INT_FIELD_SPEC(C, F)                                                                                       \
    FieldSpec<C>                                                                                                       \
    {                                                                                                                  \
#F, [](void *p,                                                                                                \
               const char *t) { static_cast<C *>(p)->set##F(parsedInt(t)); }, nullptr, nullptr,                        \
                                                                           [](C * c,                                   \
                                                                              jixXMLSerializerAPI *                    \
                                                                                  a) { a->writeInt(#F, c->get##F()); } \
    }
// Fills the second setter slot and leaves the first null, which makes exceptionDescriptor pick the
// field constructor that takes an xany setter.
#define JIX_ANY_FIELD(C, F)                                                                                            \
    FieldSpec<C>                                                                                                       \
    {                                                                                                                  \
#F, nullptr,                                                                                                   \
            [](void *p, const xany &v) { static_cast<C *>(p)->set##F(v); }, nullptr,                                   \
                                                                         [](C * c,                                     \
                                                                            jixXMLSerializerAPI *                      \
                                                                                a) { a->writeAny(#F, c->get##F()); }   \
    }
// FC is the class that the field's handle holds. On reading, fieldObject turns the incoming object
// into an FC pointer or null before it is wrapped in a handle; on writing, objectOf turns the
// handle back into a plain object pointer.
#define JIX_OBJECT_FIELD(C, F, FC)                                                                                     \
    FieldSpec<C>                                                                                                       \
    {                                                                                                                  \
#F, nullptr, nullptr,                                                                                          \
            [](void *p, xobject *o) {                                                                                  \
                xrchandle<FC> h(fieldObject<FC>(o));                                                                   \
                static_cast<C *>(p)->set##F(h);                                                                        \
            },                                                                                                         \
            [](C *c, jixXMLSerializerAPI *a) { a->writeObject(#F, objectOf(c->get##F())); }       \
    }

/* The descriptor of C: the attributes of its struct descriptors (the root
** exception's, an intermediate base's, its own), in order, that name one of
** its fields; an attribute of another name is skipped. */
template <class C>
jixS11nRttiStruct *exceptionDescriptor(jixS11nRttiStruct *&slot, bool isInterface, const char *tail,
                                       const std::vector<xrttistruct *> &walk, const FieldSpec<C> *specs,
                                       int32_t specCount, jixS11nMarshal write)
{
    // A filled slot is returned unchanged, so later calls, including the one made for each object
    // written, get the same descriptor and build nothing.
    if (slot)
        return slot;
    // Collected in a vector first, because the number of attributes that match a row is known only
    // after the whole walk.
    std::vector<jixS11nRttiField *> fields;
    // The walk fixes the field order, and writeException follows it, so fields of a base come
    // before those of the derived class. For jixXSoapFault the walk is jixXException,
    // jixXSerialization, jixXSoapFault. The order of the rows in the table has no influence.
    for (xrttistruct *s : walk)
        for (int32_t i = 0; i < s->attrCount(); i++) {
            xrttiattr *attr = s->attrAt(i);
            for (int32_t f = 0; f < specCount; f++) {
                const FieldSpec<C> &spec = specs[f];
                if (std::strcmp(attr->nameText(), spec.name) != 0)
                    continue;
                // The three branches call different constructors of jixS11nRttiField, chosen by
                // the type of the setter. That is how the kind of value a field takes is recorded.
                if (spec.setText)
                    fields.push_back(new jixS11nRttiField(attr, spec.name, spec.setText));
                else if (spec.setAny)
                    fields.push_back(new jixS11nRttiField(attr, spec.name, spec.setAny));
                else
                    fields.push_back(new jixS11nRttiField(attr, spec.name, spec.setObject));
                // The first row of that name wins, so one attribute yields at most one field.
                break;
            }
        }
    // Stays null when no attribute matched a row, so an empty field table is not allocated.
    jixS11nRttiFieldTable *table = nullptr;
    if (!fields.empty()) {
        // The table needs a plain array that outlives the vector. The fields, the array and the
        // table are not freed here; they stay in use through the descriptor kept in slot.
        jixS11nRttiField **array = new jixS11nRttiField *[fields.size()];
        for (size_t i = 0; i < fields.size(); i++)
            array[i] = fields[i];
        table = new jixS11nRttiFieldTable{(int32_t)fields.size(), array};
    }
    // The pieces in parentheses are string literals that the compiler joins, and tail follows at
    // run time. The leading "jix:" is four characters long, and the registration at the end of the
    // file skips exactly that many.
    xstring name = xstring("jix:" JIX_S11N_PACKAGE ".") + tail;
    // The new object travels as a void pointer. toObject and the field setters therefore cast it
    // back to C first; a direct cast from void to xobject would give a wrong address if that base
    // were at an offset.
    jixS11nCreate create = [](int32_t) -> void * { return C::createDefault(); };
    jixS11nToObject toObject = [](void *p) -> xobject * { return static_cast<C *>(p); };
    // Both descriptor classes fit in the one slot type. jixXArgs and jixXFunc pass true here, the
    // exception classes pass false.
    if (isInterface)
        slot = new jixS11nRttiInterface(C::rtti(), name, table, create, toObject, 0);
    else
        slot = new jixS11nRttiException(C::rtti(), name, table, create, toObject, 0);
    // Set before jixS11nAttach, so the descriptor is complete when it is attached to the type of
    // C. A descriptor with a marshal function makes the serialization helper leave the content of
    // the element to that function instead of creating an iterator.
    slot->setMarshal(write);
    jixS11nAttach(C::rtti(), slot);
    return slot;
}

/* Writes each field of the table in order through the spec of its name. */
template <class C>
void writeException(jixS11nRttiStruct *d, const FieldSpec<C> *specs, int32_t specCount, xobject *o,
                    jixXMLSerializerAPI *api)
{
    // The handle lives as long as the loop, while the write functions get the bare pointer.
    xrchandle<C> held(C::narrow(o));
    // Rows are found by name and not by index, since the descriptor is in walk order and the table
    // in the order of the macro arguments.
    for (int32_t i = 0; i < d->getFieldCount(); i++) {
        const xstring &name = d->getField(i)->getName();
        for (int32_t f = 0; f < specCount; f++)
            if (name == specs[f].name) {
                specs[f].write(held.get(), api);
                break;
            }
    }
}

} // namespace

// The getter and the write function refer to each other: the getter stores the write function as
// the marshal, and the write function calls the getter for the field order. Either may therefore
// be called first. The write function is named before its definition, so it must be declared
// earlier. The base list comes in as a macro name because the comma in a bare braced list would
// split the argument.
#define JIX_S11N_EXCEPTION_BINDING(C, isInterface, tail, bases, ...)                                                   \
    static jixS11nRttiStruct *C##_s11nSlot;                                                                            \
    static const FieldSpec<C> C##_s11nFields[] = {__VA_ARGS__};                                                        \
    jixS11nRttiStruct *C##_s11nRtti()                                                                                  \
    {                                                                                                                  \
        std::vector<xrttistruct *> walk bases;                                                                         \
        walk.push_back(C::rtti());                                                                                     \
        return exceptionDescriptor<C>(C##_s11nSlot, isInterface, tail, walk, C##_s11nFields,                           \
                                      (int32_t)(sizeof C##_s11nFields / sizeof C##_s11nFields[0]), C##_s11nWrite);     \
    }                                                                                                                  \
    void C##_s11nWrite(xobject *o, jixXMLSerializerAPI *api)                                                           \
    {                                                                                                                  \
        writeException<C>(C##_s11nRtti(), C##_s11nFields, (int32_t)(sizeof C##_s11nFields / sizeof C##_s11nFields[0]), \
                          o, api);                                                                                     \
    }

// An empty list leaves only the class's own struct in the walk, as the macro appends that one
// itself.
#define JIX_NO_BASES                                                                                                   \
    {                                                                                                                  \
    }
// The walk becomes the root exception followed by the class itself.
#define JIX_ROOT_BASE                                                                                                  \
    {                                                                                                                  \
        jixXException::rtti()                                                                                          \
    }
// Each exception class lists this row itself, even when the attribute comes from the root's
// struct. exceptionDescriptor looks attributes up only in the table of C, and the setter has to
// cast to C.
#define JIX_DESCRIPTION(C) JIX_STRING_FIELD(C, Description)

// The root takes the empty base list, because the macro already adds its own struct. With
// JIX_ROOT_BASE the same struct would be walked twice and give its fields twice.
JIX_S11N_EXCEPTION_BINDING(jixXException, false, "jixjava.XException_i", JIX_NO_BASES, JIX_DESCRIPTION(jixXException))
#define JIX_TWO_BASES(B)                                                                                               \
    {                                                                                                                  \
        jixXException::rtti(), B::rtti()                                                                               \
    }

/* jixXArgs has no field: no table, and its write writes nothing. */
static jixS11nRttiStruct *jixXArgs_s11nSlot;
// Written out by hand, since the macro without rows would define an array with no elements, which
// C++ does not allow. A null table with count 0 means the matching loop has nothing to compare.
jixS11nRttiStruct *jixXArgs_s11nRtti()
{
    return exceptionDescriptor<jixXArgs>(jixXArgs_s11nSlot, true, "jixjava.XArgs_i", {}, nullptr, 0,
                                         jixXArgs_s11nWrite);
}
void jixXArgs_s11nWrite(xobject *o, jixXMLSerializerAPI *) { xrchandle<jixXArgs> held(jixXArgs::narrow(o)); }

// A row is needed for an inherited field too, such as Source in jixXSoapFault next to its own
// fault fields; an attribute without a row is left out in both directions. jixXSoapFault and
// jixXSoapHttpTransport have a class between them and the root and therefore use JIX_TWO_BASES.
JIX_S11N_EXCEPTION_BINDING(jixXFunc, true, "jixjava.XFunc_i", JIX_NO_BASES, JIX_STRING_FIELD(jixXFunc, Name),
                           JIX_OBJECT_FIELD(jixXFunc, Args, jixXArgs))
JIX_S11N_EXCEPTION_BINDING(jixXExternFunc, false, "jixjava.XExternFunc_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXExternFunc), JIX_OBJECT_FIELD(jixXExternFunc, Func, jixXFunc))
JIX_S11N_EXCEPTION_BINDING(jixXNull, false, "jixjava.XNull_i", JIX_ROOT_BASE, JIX_DESCRIPTION(jixXNull))
JIX_S11N_EXCEPTION_BINDING(jixXTypeMismatch, false, "jixjava.XTypeMismatch_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXTypeMismatch), JIX_STRING_FIELD(jixXTypeMismatch, TypeName),
                           JIX_ANY_FIELD(jixXTypeMismatch, JixObject))
JIX_S11N_EXCEPTION_BINDING(jixXInvalidArrayIndex, false, "jixjava.XInvalidArrayIndex_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXInvalidArrayIndex), JIX_ANY_FIELD(jixXInvalidArrayIndex, JixObject),
                           JIX_INT_FIELD_SPEC(jixXInvalidArrayIndex, Dimension),
                           JIX_INT_FIELD_SPEC(jixXInvalidArrayIndex, Index))
JIX_S11N_EXCEPTION_BINDING(jixXInvalidSeqIndex, false, "jixjava.XInvalidSeqIndex_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXInvalidSeqIndex), JIX_ANY_FIELD(jixXInvalidSeqIndex, JixObject),
                           JIX_INT_FIELD_SPEC(jixXInvalidSeqIndex, Index))
JIX_S11N_EXCEPTION_BINDING(jixXInvalidDictIndex, false, "jixjava.XInvalidDictIndex_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXInvalidDictIndex), JIX_ANY_FIELD(jixXInvalidDictIndex, JixObject),
                           JIX_INT_FIELD_SPEC(jixXInvalidDictIndex, Index))
JIX_S11N_EXCEPTION_BINDING(jixXInvalidDictKey, false, "jixjava.XInvalidDictKey_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXInvalidDictKey), JIX_ANY_FIELD(jixXInvalidDictKey, JixObject),
                           JIX_STRING_FIELD(jixXInvalidDictKey, Key))
JIX_S11N_EXCEPTION_BINDING(jixXNegativeIndex, false, "jixjava.XNegativeIndex_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXNegativeIndex), JIX_INT_FIELD_SPEC(jixXNegativeIndex, Index))
JIX_S11N_EXCEPTION_BINDING(jixXNotInitialized, false, "jixjava.XNotInitialized_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXNotInitialized))
JIX_S11N_EXCEPTION_BINDING(jixXRefCountable, false, "jixjava.XRefCountable_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXRefCountable), JIX_ANY_FIELD(jixXRefCountable, JixObject))
JIX_S11N_EXCEPTION_BINDING(jixXNativeException, false, "jixjava.XNativeException_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXNativeException), JIX_STRING_FIELD(jixXNativeException, StringRep))
JIX_S11N_EXCEPTION_BINDING(jixXConnectionClosed, false, "jixjava.XConnectionClosed_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXConnectionClosed))
JIX_S11N_EXCEPTION_BINDING(jixXSerialization, false, "jixjava.XSerialization_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXSerialization),
                           JIX_OBJECT_FIELD(jixXSerialization, Source, jixXException))
JIX_S11N_EXCEPTION_BINDING(jixXSoapFault, false, "jixjava.XSoapFault_i", JIX_TWO_BASES(jixXSerialization),
                           JIX_DESCRIPTION(jixXSoapFault), JIX_OBJECT_FIELD(jixXSoapFault, Source, jixXException),
                           JIX_STRING_FIELD(jixXSoapFault, FaultCode), JIX_STRING_FIELD(jixXSoapFault, FaultString),
                           JIX_ANY_FIELD(jixXSoapFault, FaultDetail))
JIX_S11N_EXCEPTION_BINDING(jixXSoapTransport, false, "jixjava.XSoapTransport_i", JIX_ROOT_BASE,
                           JIX_DESCRIPTION(jixXSoapTransport))
JIX_S11N_EXCEPTION_BINDING(jixXSoapHttpTransport, false, "jixjava.XSoapHttpTransport_i",
                           JIX_TWO_BASES(jixXSoapTransport), JIX_DESCRIPTION(jixXSoapHttpTransport),
                           JIX_INT_FIELD_SPEC(jixXSoapHttpTransport, Status),
                           JIX_STRING_FIELD(jixXSoapHttpTransport, Reason))

void s11n_register_jixjava_exceptions()
{
    // Uses the same URI under which the types are entered below, so prefix and types belong to one
    // namespace.
    jixS11nRegisterPrefix(JIX_S11N_NAMESPACE_PREFIX, JIX_S11N_NAMESPACE_URI);
    // Holds the getters and not the descriptors, which exist only after a getter has run. A new
    // binding has to be added here as well, or this function will not register it.
    jixS11nRttiStruct *(*const getters[])() = {
        jixXException_s11nRtti,
        jixXArgs_s11nRtti,
        jixXFunc_s11nRtti,
        jixXExternFunc_s11nRtti,
        jixXNull_s11nRtti,
        jixXTypeMismatch_s11nRtti,
        jixXInvalidArrayIndex_s11nRtti,
        jixXInvalidSeqIndex_s11nRtti,
        jixXInvalidDictIndex_s11nRtti,
        jixXInvalidDictKey_s11nRtti,
        jixXNegativeIndex_s11nRtti,
        jixXNotInitialized_s11nRtti,
        jixXRefCountable_s11nRtti,
        jixXNativeException_s11nRtti,
        jixXConnectionClosed_s11nRtti,
        jixXSerialization_s11nRtti,
        jixXSoapFault_s11nRtti,
        jixXSoapTransport_s11nRtti,
        jixXSoapHttpTransport_s11nRtti,
    };
    for (auto getter : getters) {
        // Builds and attaches the descriptor on the first run; a second run would register the
        // same objects again from their slots.
        jixS11nRttiStruct *d = getter();
        // Skips the four characters of "jix:", so that jixXNull is entered under a local name
        // ending in "jixjava.XNull_i". The namespace is given by the URI instead. The 4 must
        // change together with the literal in exceptionDescriptor.
        jixS11nRegisterType(JIX_S11N_NAMESPACE_URI, d->typeNameText() + 4, d);
    }
}
