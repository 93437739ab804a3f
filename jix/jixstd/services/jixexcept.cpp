/*
** The exception classes, their raising functions and factories, and their
** descriptors (one xrttistruct per type, built on first request, adopted
** unchanged when a descriptor of that name was published before).
*/
#include "jix/jixstd/services/jixexcept.h"

#include <initializer_list>

#include "jix/jixstd/services/xcontainer.h"

namespace {

// One attribute row of a descriptor. type is a function, not a descriptor, so that the type is
// asked for while buildStruct runs, after the cache is set; a ready pointer would have to be built
// before the call. accessor is one of the functions the JIX_ACCESS macros make.
struct AttrDef {
    const char *name;
    xrtti *(*type)();
    bool optional;
    xrttiaccessor accessor;
};

// These three wrap the basic types' getters in the plain function type that AttrDef::type takes,
// so a row can name them beside the lambdas used for struct types.
xrtti *stringType() { return xrttibasic::get_string(); }
xrtti *intType() { return xrttibasic::get_int(); }
xrtti *anyType() { return xrttibasic::get_any(); }

/* Builds, caches and publishes a struct descriptor; the cache is set before
** the base and the attributes are built, so a getter reached again from
** them answers the descriptor instead of recursing. */
xrttistruct *buildStruct(xrttistruct *&cache, const char *name, bool counted, xrttistruct *(*base)(),
                         std::initializer_list<AttrDef> attrs)
{
    if (cache)
        return cache;
    // A descriptor already published under this name wins: it is cached as it stands, and the base
    // and rows passed in are not looked at. The name string is therefore the identity of a type,
    // and two classes must not share one.
    if (xrtti *found = xrtti::lookup(name)) {
        xrttistruct *s = xrttistruct::narrow(found);
        cache = s;
        return s;
    }
    xrttistruct *d = new xrttistruct();
    cache = d;
    xrttiobject **bases = nullptr;
    if (base) {
        // At most one base is possible. base() may build and publish the parent's descriptor
        // first, and a root type passes init a count of 0 with a null array. The arrays are handed
        // to init and not released here.
        bases = new xrttiobject *[1];
        bases[0] = base();
    }
    xrttiattr **list = nullptr;
    if (attrs.size()) {
        list = new xrttiattr *[attrs.size()];
        int i = 0;
        for (const AttrDef &a : attrs)
            list[i++] = new xrttiattr(a.name, a.type(), a.optional, a.accessor);
    }
    d->init(name, counted, base ? 1 : 0, bases, (int32_t)attrs.size(), list);
    // Published after init, so that a lookup by name does not meet a descriptor without its name
    // and attributes. The caller's static pointer keeps it for later calls; nothing here deletes
    // it.
    xrtti::publish(d);
    return d;
}

// Common end of the raise functions. The handle holds the new exception while xthrow runs and lets
// go when the throw leaves this frame. Not returning is a promise to the compiler that xthrow has
// to keep.
template <class T> [[noreturn]] void throwNew(T *e)
{
    xrchandle<T> hold(e);
    xthrow(hold.get());
}

} // namespace

xthrowable::~xthrowable() {}

/* ---- Reflection of each type ---- */

#define JIX_OBJECT_VIEW(C)                                                                                             \
    xrttiobject *C::xgettype() { return rtti(); }                                                                      \
    void *C::xcast(xrtti *type)                                                                                        \
    {                                                                                                                  \
        if (void *r = castChain(type))                                                                                 \
            return r;                                                                                                  \
        return type && type->isSame(xrttiobject::get_object()) ? static_cast<xobject *>(this) : nullptr;               \
    }                                                                                                                  \
    C *C::narrow(xobject *o) { return xnarrowto<C>(o, rtti(), C##_name, true); }                                       \
    C *C::tryNarrow(xobject *o) { return xnarrowto<C>(o, rtti(), C##_name, false); }

// castChain of a class without a parent, the end of the walk. The result is a void pointer to the
// C part of the object, so the receiver must cast it back to exactly C, the class whose descriptor
// it asked for. A null type gives null.
#define JIX_ROOT_CHAIN(C)                                                                                              \
    void *C::castChain(xrtti *type) { return type && type->isSame(rtti()) ? static_cast<C *>(this) : nullptr; }

// Asks the parent's chain first and tests its own type last. B has to be the same parent as the
// base given to buildStruct in C::rtti(), since casts follow this chain while descriptor tests go
// by the base; a mismatch would make the two disagree.
#define JIX_CHAIN(C, B)                                                                                                \
    void *C::castChain(xrtti *type)                                                                                    \
    {                                                                                                                  \
        if (void *r = B::castChain(type))                                                                              \
            return r;                                                                                                  \
        return type && type->isSame(rtti()) ? static_cast<C *>(this) : nullptr;                                        \
    }

// Makes the static accessor C_getF that a descriptor row names, so the macro must stand before
// C::rtti(). It narrows the object to C and takes the xreadhold before the getter runs; the hold
// lasts until the return, so the assignment to out falls within it. out is also the result, which
// lets a caller use the call as a value.
#define JIX_ACCESS_TEXT(C, F)                                                                                          \
    static xany &C##_get##F(xany &out, xobject *o)                                                                     \
    {                                                                                                                  \
        C *self = C::narrow(o);                                                                                        \
        xreadhold hold(o);                                                                                             \
        out = self->get##F();                                                                                          \
        return out;                                                                                                    \
    }
#define JIX_ACCESS_INT(C, F)                                                                                           \
    static xany &C##_get##F(xany &out, xobject *o)                                                                     \
    {                                                                                                                  \
        C *self = C::narrow(o);                                                                                        \
        xreadhold hold(o);                                                                                             \
        out = (int32_t)self->get##F();                                                                                 \
        return out;                                                                                                    \
    }
#define JIX_ACCESS_ANY(C, F) JIX_ACCESS_TEXT(C, F)
// For a field that is a handle to another object: the raw pointer is turned into an xobject, the
// form in which xany takes an object.
#define JIX_ACCESS_HANDLE(C, F)                                                                                        \
    static xany &C##_get##F(xany &out, xobject *o)                                                                     \
    {                                                                                                                  \
        C *self = C::narrow(o);                                                                                        \
        xreadhold hold(o);                                                                                             \
        out = xobjectof(self->get##F().get());                                                                         \
        return out;                                                                                                    \
    }

// The macros paste the class name and _name together, so each variable must be called after its
// class. The strings are the keys for xrtti::lookup and xrtti::publish; a changed string would no
// longer match a descriptor published elsewhere under the old one.
static const char jixXArgs_name[] = "jixlib::XArgs";
static const char jixXFunc_name[] = "jixlib::XFunc";
static const char jixXException_name[] = "jixlib::XException";
static const char jixXExternFunc_name[] = "jixlib::XExternFunc";
static const char jixXNull_name[] = "jixlib::XNull";
static const char jixXTypeMismatch_name[] = "jixlib::XTypeMismatch";
static const char jixXInvalidArrayIndex_name[] = "jixlib::XInvalidArrayIndex";
static const char jixXInvalidSeqIndex_name[] = "jixlib::XInvalidSeqIndex";
static const char jixXInvalidDictIndex_name[] = "jixlib::XInvalidDictIndex";
static const char jixXInvalidDictKey_name[] = "jixlib::XInvalidDictKey";
static const char jixXNegativeIndex_name[] = "jixlib::XNegativeIndex";
static const char jixXNotInitialized_name[] = "jixlib::XNotInitialized";
static const char jixXRefCountable_name[] = "jixlib::XRefCountable";
static const char jixXNativeException_name[] = "jixlib::XNativeException";
static const char jixXConnectionClosed_name[] = "jixlib::XConnectionClosed";
static const char jixXSerialization_name[] = "jixlib::XSerialization";
static const char jixXSoapFault_name[] = "jixlib::XSoapFault";
static const char jixXSoapTransport_name[] = "jixlib::XSoapTransport";
static const char jixXSoapHttpTransport_name[] = "jixlib::XSoapHttpTransport";
// The five names in the jixjava scope belong to the classes that jix_force_java_descriptors
// builds. Their descriptors are made with counted false, those in the jixlib scope with true.
static const char xportXCannotConnect_name[] = "jixjava::XCannotConnect";
static const char xportXMsgStringTooLong_name[] = "jixjava::XMsgStringTooLong";
static const char xportXFlushFailed_name[] = "jixjava::XFlushFailed";
static const char xportXNullInNonOptArg_name[] = "jixjava::XNullInNonOptArg";
static const char xportXTimeout_name[] = "jixjava::XTimeout";

/* jixlib::Executable */
xrttistruct *jix_executable_rtti()
{
    // The pointer is null before any code of the program runs, so the first call is recognised
    // however early it comes. The name is written out here because there is no class for the
    // macros to work on.
    static xrttistruct *cache;
    return buildStruct(cache, "jixlib::Executable", true, nullptr, {});
}

/* jixXArgs */
xrttistruct *jixXArgs::rtti()
{
    static xrttistruct *cache;
    return buildStruct(cache, jixXArgs_name, true, nullptr, {});
}
JIX_ROOT_CHAIN(jixXArgs)
JIX_OBJECT_VIEW(jixXArgs)
jixXArgs *jixXArgs::createDefault() { return new jixXArgs(); }

/* jixXFunc */
jixXFunc::jixXFunc(const xstring &name) : m_Name(name), m_Args(new jixXArgs()) {}
JIX_ACCESS_TEXT(jixXFunc, Name)
JIX_ACCESS_HANDLE(jixXFunc, Args)
xrttistruct *jixXFunc::rtti()
{
    static xrttistruct *cache;
    // Args needs a lambda because jixXArgs::rtti returns an xrttistruct pointer, and a function
    // with that result does not convert to one returning an xrtti pointer, though the pointer
    // itself does. Building this descriptor asks for the one of jixXArgs as well.
    return buildStruct(cache, jixXFunc_name, true, nullptr,
                       {{"Name", stringType, false, jixXFunc_getName},
                        {"Args", []() -> xrtti * { return jixXArgs::rtti(); }, false, jixXFunc_getArgs}});
}
JIX_ROOT_CHAIN(jixXFunc)
JIX_OBJECT_VIEW(jixXFunc)
jixXFunc *jixXFunc::createDefault()
{
    jixXFunc *f = new jixXFunc();
    // Args is emptied whatever the constructor put there, so a default object starts without
    // arguments, unlike one made from a name, which gets a new jixXArgs.
    f->setArgs(xrchandle<jixXArgs>());
    return f;
}

/* jixXException */
JIX_ACCESS_TEXT(jixXException, Description)
xrttistruct *jixXException::rtti()
{
    static xrttistruct *cache;
    // Description is optional and declared here alone; the subclasses list their own fields and
    // get this one through the base descriptor.
    return buildStruct(cache, jixXException_name, true, nullptr,
                       {{"Description", stringType, true, jixXException_getDescription}});
}
JIX_ROOT_CHAIN(jixXException)
JIX_OBJECT_VIEW(jixXException)
jixXException *jixXException::createDefault() { return new jixXException(); }

// The parent for the direct subclasses, passed as a function so that buildStruct calls it after
// the child's cache is set. The classes may thus be asked for in any order, as the first child to
// be built brings the parent along.
static xrttistruct *exceptionBase() { return jixXException::rtti(); }

/* Subclasses of jixXException without fields of their own. */
#define JIX_PLAIN_EXCEPTION(C, Text, Counted)                                                                          \
    C::C() : jixXException(Text) {}                                                                                    \
    void C::raise() { throwNew(new C()); }                                                                             \
    xrttistruct *C::rtti()                                                                                             \
    {                                                                                                                  \
        static xrttistruct *cache;                                                                                     \
        return buildStruct(cache, C##_name, Counted, exceptionBase, {});                                               \
    }                                                                                                                  \
    JIX_CHAIN(C, jixXException)                                                                                        \
    JIX_OBJECT_VIEW(C)                                                                                                 \
    C *C::createDefault() { return new C(); }

// The text goes through C's constructor to jixXException, so an object from createDefault()
// carries it as well as a raised one.
JIX_PLAIN_EXCEPTION(jixXNull, "Attempt to assign null to non-optional object", true)
JIX_PLAIN_EXCEPTION(jixXNotInitialized, "Object is not initialized or has been destroyed", true)
JIX_PLAIN_EXCEPTION(jixXConnectionClosed, "Attempt to communicate with client/server after connection has been closed",
                    true)
JIX_PLAIN_EXCEPTION(xportXFlushFailed, "Flush on socket failed", false)

/* jixXTypeMismatch */
jixXTypeMismatch::jixXTypeMismatch() : jixXException("Object type mismatch") {}
// The description is the same fixed text as in the default constructor; what differs from case to
// case is kept in TypeName and JixObject, where a handler can read it without parsing a message.
jixXTypeMismatch::jixXTypeMismatch(const char *typeName, const xany &object)
    : jixXException("Object type mismatch"), m_TypeName(typeName), m_JixObject(object)
{
}
void jixXTypeMismatch::raise(const char *typeName, const xany &object)
{
    throwNew(new jixXTypeMismatch(typeName, object));
}
JIX_ACCESS_TEXT(jixXTypeMismatch, TypeName)
JIX_ACCESS_ANY(jixXTypeMismatch, JixObject)
xrttistruct *jixXTypeMismatch::rtti()
{
    static xrttistruct *cache;
    return buildStruct(cache, jixXTypeMismatch_name, true, exceptionBase,
                       {{"TypeName", stringType, false, jixXTypeMismatch_getTypeName},
                        {"JixObject", anyType, false, jixXTypeMismatch_getJixObject}});
}
JIX_CHAIN(jixXTypeMismatch, jixXException)
JIX_OBJECT_VIEW(jixXTypeMismatch)
jixXTypeMismatch *jixXTypeMismatch::createDefault() { return new jixXTypeMismatch(); }

/* jixXInvalidArrayIndex */
jixXInvalidArrayIndex::jixXInvalidArrayIndex() : jixXException("Array index is out of range") {}
// The numbers are stored as given, without a check: raise(a, 2, 15) leaves Dimension 2 and Index
// 15. Whether dimensions count from 0 or 1 is up to the caller.
jixXInvalidArrayIndex::jixXInvalidArrayIndex(const xany &object, int32_t dimension, int32_t index)
    : jixXException("Array index is out of range"), m_JixObject(object)
{
    m_Dimension = dimension;
    m_Index = index;
}
void jixXInvalidArrayIndex::raise(const xany &object, int32_t dimension, int32_t index)
{
    throwNew(new jixXInvalidArrayIndex(object, dimension, index));
}
JIX_ACCESS_ANY(jixXInvalidArrayIndex, JixObject)
JIX_ACCESS_INT(jixXInvalidArrayIndex, Dimension)
JIX_ACCESS_INT(jixXInvalidArrayIndex, Index)
xrttistruct *jixXInvalidArrayIndex::rtti()
{
    static xrttistruct *cache;
    return buildStruct(cache, jixXInvalidArrayIndex_name, true, exceptionBase,
                       {{"JixObject", anyType, false, jixXInvalidArrayIndex_getJixObject},
                        {"Dimension", intType, false, jixXInvalidArrayIndex_getDimension},
                        {"Index", intType, false, jixXInvalidArrayIndex_getIndex}});
}
JIX_CHAIN(jixXInvalidArrayIndex, jixXException)
JIX_OBJECT_VIEW(jixXInvalidArrayIndex)
jixXInvalidArrayIndex *jixXInvalidArrayIndex::createDefault()
{
    jixXInvalidArrayIndex *e = new jixXInvalidArrayIndex();
    // A plain integer has no empty state, so a default object holds XINT_NULL in both fields; 0
    // would read as a real dimension or index.
    e->setDimension(XINT_NULL);
    e->setIndex(XINT_NULL);
    return e;
}

/* jixXInvalidSeqIndex and jixXInvalidDictIndex: an object and an index. */
#define JIX_INDEX_EXCEPTION(C, Text)                                                                                   \
    C::C() : jixXException(Text) {}                                                                                    \
    C::C(const xany &object, int32_t index) : jixXException(Text), m_JixObject(object) { m_Index = index; }            \
    void C::raise(const xany &object, int32_t index) { throwNew(new C(object, index)); }                               \
    JIX_ACCESS_ANY(C, JixObject)                                                                                       \
    JIX_ACCESS_INT(C, Index)                                                                                           \
    xrttistruct *C::rtti()                                                                                             \
    {                                                                                                                  \
        static xrttistruct *cache;                                                                                     \
        return buildStruct(                                                                                            \
            cache, C##_name, true, exceptionBase,                                                                      \
            {{"JixObject", anyType, false, C##_getJixObject}, {"Index", intType, false, C##_getIndex}});               \
    }                                                                                                                  \
    JIX_CHAIN(C, jixXException)                                                                                        \
    JIX_OBJECT_VIEW(C)                                                                                                 \
    C *C::createDefault()                                                                                              \
    {                                                                                                                  \
        C *e = new C();                                                                                                \
        e->setIndex(XINT_NULL);                                                                                        \
        return e;                                                                                                      \
    }

// Two types with the same fields, differing in name and text. They must stay apart because
// jix_reraise_seq_index and jix_reraise_dict_index each pick out their own type and let the other
// pass.
JIX_INDEX_EXCEPTION(jixXInvalidSeqIndex, "Sequence index is out of range")
JIX_INDEX_EXCEPTION(jixXInvalidDictIndex, "Dictionary index is out of range")

/* jixXInvalidDictKey */
jixXInvalidDictKey::jixXInvalidDictKey() : jixXException("Dictionary key is not found") {}
// Key holds the key that was looked for and JixObject the dictionary, as jix_raise_dict_key passes
// them. A missing key has its own type, apart from a bad position in the dictionary, which is
// jixXInvalidDictIndex.
jixXInvalidDictKey::jixXInvalidDictKey(const xany &object, const char *key)
    : jixXException("Dictionary key is not found"), m_JixObject(object), m_Key(key)
{
}
void jixXInvalidDictKey::raise(const xany &object, const char *key) { throwNew(new jixXInvalidDictKey(object, key)); }
JIX_ACCESS_ANY(jixXInvalidDictKey, JixObject)
JIX_ACCESS_TEXT(jixXInvalidDictKey, Key)
xrttistruct *jixXInvalidDictKey::rtti()
{
    static xrttistruct *cache;
    return buildStruct(cache, jixXInvalidDictKey_name, true, exceptionBase,
                       {{"JixObject", anyType, false, jixXInvalidDictKey_getJixObject},
                        {"Key", stringType, false, jixXInvalidDictKey_getKey}});
}
JIX_CHAIN(jixXInvalidDictKey, jixXException)
JIX_OBJECT_VIEW(jixXInvalidDictKey)
jixXInvalidDictKey *jixXInvalidDictKey::createDefault() { return new jixXInvalidDictKey(); }

/* jixXNegativeIndex */
jixXNegativeIndex::jixXNegativeIndex() : jixXException("Negative index") {}
// There is no object field here: jix_raise_negative_index gives the index alone, so a handler
// cannot learn from the exception which container was used.
jixXNegativeIndex::jixXNegativeIndex(int32_t index) : jixXException("Negative index") { m_Index = index; }
void jixXNegativeIndex::raise(int32_t index) { throwNew(new jixXNegativeIndex(index)); }
JIX_ACCESS_INT(jixXNegativeIndex, Index)
xrttistruct *jixXNegativeIndex::rtti()
{
    static xrttistruct *cache;
    return buildStruct(cache, jixXNegativeIndex_name, true, exceptionBase,
                       {{"Index", intType, false, jixXNegativeIndex_getIndex}});
}
JIX_CHAIN(jixXNegativeIndex, jixXException)
JIX_OBJECT_VIEW(jixXNegativeIndex)
jixXNegativeIndex *jixXNegativeIndex::createDefault()
{
    jixXNegativeIndex *e = new jixXNegativeIndex();
    e->setIndex(XINT_NULL);
    return e;
}

/* jixXRefCountable */
jixXRefCountable::jixXRefCountable() : jixXException("Object is reference countable") {}
jixXRefCountable::jixXRefCountable(const xany &object)
    : jixXException("Object is reference countable"), m_JixObject(object)
{
}
void jixXRefCountable::raise(const xany &object) { throwNew(new jixXRefCountable(object)); }
JIX_ACCESS_ANY(jixXRefCountable, JixObject)
xrttistruct *jixXRefCountable::rtti()
{
    static xrttistruct *cache;
    return buildStruct(cache, jixXRefCountable_name, true, exceptionBase,
                       {{"JixObject", anyType, false, jixXRefCountable_getJixObject}});
}
JIX_CHAIN(jixXRefCountable, jixXException)
JIX_OBJECT_VIEW(jixXRefCountable)
jixXRefCountable *jixXRefCountable::createDefault() { return new jixXRefCountable(); }

/* Subclasses of jixXException with one text field. */
#define JIX_TEXT_EXCEPTION(C, Text, Field, Counted)                                                                    \
    C::C() : jixXException(Text) {}                                                                                    \
    C::C(const xstring &value) : jixXException(Text), m_##Field(value) {}                                              \
    void C::raise(const xstring &value) { throwNew(new C(value)); }                                                    \
    JIX_ACCESS_TEXT(C, Field)                                                                                          \
    xrttistruct *C::rtti()                                                                                             \
    {                                                                                                                  \
        static xrttistruct *cache;                                                                                     \
        return buildStruct(cache, C##_name, Counted, exceptionBase, {{#Field, stringType, false, C##_get##Field}});    \
    }                                                                                                                  \
    JIX_CHAIN(C, jixXException)                                                                                        \
    JIX_OBJECT_VIEW(C)                                                                                                 \
    C *C::createDefault() { return new C(); }

// Field is pasted into several names: StringRep gives the member m_StringRep, the getter
// getStringRep, the accessor jixXNativeException_getStringRep and the attribute "StringRep", so it
// has to match the class declaration. The caller's text lands in that field, while Description
// keeps the fixed text.
JIX_TEXT_EXCEPTION(jixXNativeException, "Native exception", StringRep, true)
JIX_TEXT_EXCEPTION(xportXMsgStringTooLong, "Message too long", Msg, false)
JIX_TEXT_EXCEPTION(xportXNullInNonOptArg, "Null passed to non optional parameter argument", ParamName, false)
JIX_TEXT_EXCEPTION(xportXTimeout, "communication timeout", OpName, false)

xrchandle<jixXNativeException> jixXNativeException::make(const xstring &text)
{
    // Gives the exception in a handle without throwing it, for a caller that wants to store it or
    // pass it on; raise() is the throwing counterpart.
    return xrchandle<jixXNativeException>(new jixXNativeException(text));
}

/* jixXSoapTransport */
void jixXSoapTransport::raise(const xstring &message) { throwNew(new jixXSoapTransport(message)); }
xrttistruct *jixXSoapTransport::rtti()
{
    static xrttistruct *cache;
    // There are no attributes of its own, yet the plain macro does not serve: the message comes
    // from the caller, while that macro fixes one text for the whole class.
    return buildStruct(cache, jixXSoapTransport_name, true, exceptionBase, {});
}
JIX_CHAIN(jixXSoapTransport, jixXException)
JIX_OBJECT_VIEW(jixXSoapTransport)
jixXSoapTransport *jixXSoapTransport::createDefault() { return new jixXSoapTransport(); }

/* jixXSoapHttpTransport */
jixXSoapHttpTransport::jixXSoapHttpTransport(const xstring &message, int32_t status, const xstring &reason)
    : jixXSoapTransport(message), m_Reason(reason)
{
    m_Status = status;
}
void jixXSoapHttpTransport::raise(const xstring &message, int32_t status, const xstring &reason)
{
    throwNew(new jixXSoapHttpTransport(message, status, reason));
}
JIX_ACCESS_INT(jixXSoapHttpTransport, Status)
JIX_ACCESS_TEXT(jixXSoapHttpTransport, Reason)
xrttistruct *jixXSoapHttpTransport::rtti()
{
    static xrttistruct *cache;
    // The parent is jixXSoapTransport, so exceptionBase does not fit; the lambda captures nothing
    // and thus converts to the function pointer buildStruct takes. Reason may be absent, Status is
    // required.
    return buildStruct(cache, jixXSoapHttpTransport_name, true, []() { return jixXSoapTransport::rtti(); },
                       {{"Status", intType, false, jixXSoapHttpTransport_getStatus},
                        {"Reason", stringType, true, jixXSoapHttpTransport_getReason}});
}
// The walk passes through jixXSoapTransport, so a cast to that class finds the HTTP form too.
JIX_CHAIN(jixXSoapHttpTransport, jixXSoapTransport)
JIX_OBJECT_VIEW(jixXSoapHttpTransport)
jixXSoapHttpTransport *jixXSoapHttpTransport::createDefault()
{
    jixXSoapHttpTransport *e = new jixXSoapHttpTransport();
    e->setStatus(XINT_NULL);
    return e;
}

/* jixXExternFunc */
jixXExternFunc::jixXExternFunc(const xstring &message, jixXFunc *func) : jixXException(message), m_Func(func) {}
JIX_ACCESS_HANDLE(jixXExternFunc, Func)
xrttistruct *jixXExternFunc::rtti()
{
    static xrttistruct *cache;
    // Func's type goes through a lambda for the same reason as Args in jixXFunc. Asking for this
    // descriptor also asks for those of jixXException, jixXFunc and, through the latter, jixXArgs.
    return buildStruct(cache, jixXExternFunc_name, true, exceptionBase,
                       {{"Func", []() -> xrtti * { return jixXFunc::rtti(); }, false, jixXExternFunc_getFunc}});
}
JIX_CHAIN(jixXExternFunc, jixXException)
JIX_OBJECT_VIEW(jixXExternFunc)
jixXExternFunc *jixXExternFunc::createDefault()
{
    jixXExternFunc *e = new jixXExternFunc();
    e->setFunc(xrchandle<jixXFunc>());
    return e;
}

/* jixXSerialization */
jixXSerialization::jixXSerialization(const xstring &message, jixXException *source)
    : jixXException(message), m_Source(source)
{
}
// source may be null, as it is for a SOAP fault; the Source row is optional to match.
void jixXSerialization::raise(const xstring &message, jixXException *source)
{
    throwNew(new jixXSerialization(message, source));
}
xrchandle<jixXSerialization> jixXSerialization::make(const xstring &message, jixXException *source)
{
    return xrchandle<jixXSerialization>(new jixXSerialization(message, source));
}
JIX_ACCESS_HANDLE(jixXSerialization, Source)
xrttistruct *jixXSerialization::rtti()
{
    static xrttistruct *cache;
    // Source is declared as jixXException, the root, so an exception of a subclass fits too, even
    // another jixXSerialization; errors can be nested that way.
    return buildStruct(
        cache, jixXSerialization_name, true, exceptionBase,
        {{"Source", []() -> xrtti * { return jixXException::rtti(); }, true, jixXSerialization_getSource}});
}
JIX_CHAIN(jixXSerialization, jixXException)
JIX_OBJECT_VIEW(jixXSerialization)
jixXSerialization *jixXSerialization::createDefault()
{
    jixXSerialization *e = new jixXSerialization();
    e->setSource(xrchandle<jixXException>());
    return e;
}

/* jixXSoapFault */
jixXSoapFault::jixXSoapFault(const xstring &description, const xstring &code, const xstring &text, const xany &detail)
    : jixXSerialization(description, nullptr), m_FaultCode(code), m_FaultString(text), m_FaultDetail(detail)
{
}
void jixXSoapFault::raise(const xstring &code, const xstring &text, const xany &detail)
{
    // Description gets a detail that is a string, else the fault text, else the code. With code
    // "Server", text "Busy" and no string detail it is "Busy"; with the detail "Disk full" it is
    // "Disk full"; with neither text nor string detail it is "Server".
    xstring description;
    // The kind alone is tested, so a string detail wins even when it is empty. A detail that is an
    // object is not turned into text and stays in FaultDetail.
    if (detail.kind() == xany::String)
        description = detail.toString();
    else if (!text.IsEmpty())
        description = text;
    else
        description = code;
    // All three parts are stored beside the chosen description, so a handler can still read code,
    // text and detail one by one.
    throwNew(new jixXSoapFault(description, code, text, detail));
}
JIX_ACCESS_TEXT(jixXSoapFault, FaultCode)
JIX_ACCESS_TEXT(jixXSoapFault, FaultString)
JIX_ACCESS_ANY(jixXSoapFault, FaultDetail)
xrttistruct *jixXSoapFault::rtti()
{
    static xrttistruct *cache;
    return buildStruct(cache, jixXSoapFault_name, true, []() { return jixXSerialization::rtti(); },
                       {{"FaultCode", stringType, true, jixXSoapFault_getFaultCode},
                        {"FaultString", stringType, true, jixXSoapFault_getFaultString},
                        {"FaultDetail", anyType, true, jixXSoapFault_getFaultDetail}});
}
// A cast asks jixXException, then jixXSerialization, then jixXSoapFault. A request for
// jixXSerialization is thus answered at the second step, with the address of that part.
JIX_CHAIN(jixXSoapFault, jixXSerialization)
JIX_OBJECT_VIEW(jixXSoapFault)
jixXSoapFault *jixXSoapFault::createDefault()
{
    jixXSoapFault *e = new jixXSoapFault();
    e->setSource(xrchandle<jixXException>());
    return e;
}

/* xportXCannotConnect */
xportXCannotConnect::xportXCannotConnect() : jixXException("Cannot connect") {}
xportXCannotConnect::xportXCannotConnect(const xstring &host, int32_t port)
    : jixXException("Cannot connect"), m_Host(host)
{
    m_Port = port;
}
void xportXCannotConnect::raise(const xstring &host, int32_t port) { throwNew(new xportXCannotConnect(host, port)); }
JIX_ACCESS_TEXT(xportXCannotConnect, Host)
JIX_ACCESS_INT(xportXCannotConnect, Port)
xrttistruct *xportXCannotConnect::rtti()
{
    static xrttistruct *cache;
    // Host and Port are both required, so a default object, whose port is XINT_NULL, still needs
    // its values set.
    return buildStruct(cache, xportXCannotConnect_name, false, exceptionBase,
                       {{"Host", stringType, false, xportXCannotConnect_getHost},
                        {"Port", intType, false, xportXCannotConnect_getPort}});
}
JIX_CHAIN(xportXCannotConnect, jixXException)
JIX_OBJECT_VIEW(xportXCannotConnect)
xportXCannotConnect *xportXCannotConnect::createDefault()
{
    xportXCannotConnect *e = new xportXCannotConnect();
    e->setPort(XINT_NULL);
    return e;
}

/* ---- Class tests and forcing ---- */

bool jix_is_serialization(xobject *o) { return o && o->xgettype()->accepts(jixXSerialization::rtti()); }

// Null answers false before the type is asked. Because a fault's parent is jixXSerialization, code
// that treats the two differently has to test for the fault first.
bool jix_is_soap_fault(xobject *o) { return o && o->xgettype()->accepts(jixXSoapFault::rtti()); }

// The results are dropped on purpose: calling the getters builds and publishes the descriptors, so
// that a lookup by name finds them before such an exception was made. A second call changes
// nothing, because each cache is set.
void jix_force_java_descriptors()
{
    xportXCannotConnect::rtti();
    xportXMsgStringTooLong::rtti();
    xportXFlushFailed::rtti();
    xportXNullInNonOptArg::rtti();
    xportXTimeout::rtti();
}

// The same for the jixlib names. The order of the lines does not matter, as a getter brings its
// base and field types along: jixXFunc would build jixXArgs by itself. A new class in this scope
// needs its own line here, or a lookup by name can fail until something else asks for its
// descriptor.
void jix_force_lib_descriptors()
{
    // No other line in this file asks for this descriptor, so without the call nothing here would
    // publish it.
    jix_executable_rtti();
    jixXArgs::rtti();
    jixXException::rtti();
    jixXFunc::rtti();
    jixXExternFunc::rtti();
    jixXNull::rtti();
    jixXTypeMismatch::rtti();
    jixXInvalidArrayIndex::rtti();
    jixXInvalidSeqIndex::rtti();
    jixXInvalidDictIndex::rtti();
    jixXInvalidDictKey::rtti();
    jixXNegativeIndex::rtti();
    jixXNotInitialized::rtti();
    jixXRefCountable::rtti();
    jixXNativeException::rtti();
    jixXConnectionClosed::rtti();
    jixXSerialization::rtti();
    jixXSoapFault::rtti();
    jixXSoapTransport::rtti();
    jixXSoapHttpTransport::rtti();
}

/* ---- The containers' raising functions ---- */

void jix_raise_negative_index(int32_t index) { jixXNegativeIndex::raise(index); }

// These functions spare the containers the exception classes: they take plain pointers and numbers
// and wrap the pointer in an xany for the JixObject field. They end in throwNew and so do not
// return to the failed access.
void jix_raise_seq_index(xobject *seq, int32_t index) { jixXInvalidSeqIndex::raise(xany(seq), index); }

void jix_raise_dict_index(xobject *dict, int32_t index) { jixXInvalidDictIndex::raise(xany(dict), index); }

void jix_raise_dict_key(xobject *dict, const char *key) { jixXInvalidDictKey::raise(xany(dict), key); }

// dimension and index are both int32_t, so the compiler would not notice a swap; the order is the
// same down to the constructor.
void jix_raise_array_index(xobject *array, int32_t dimension, int32_t index)
{
    jixXInvalidArrayIndex::raise(xany(array), dimension, index);
}

void jix_raise_refcountable(xobject *o) { jixXRefCountable::raise(xany(o)); }

void jix_raise_null() { jixXNull::raise(); }

void jix_raise_type_mismatch(const char *typeName, xobject *o) { jixXTypeMismatch::raise(typeName, xany(o)); }

// Makes a sequence index error name container instead of the object it was first raised for. If an
// inner sequence raised it for index 7, the new exception keeps the 7 and has container as its
// JixObject. Does not return.
void jix_reraise_seq_index(xthrowable *caught, xobject *container)
{
    // The order matters: the hold takes its reference before the one that came with the caught
    // pointer is given up. Released first, the exception could be gone before its index is read.
    xrchandle<xthrowable> hold(caught);
    xrcrelease(caught);
    if (jixXInvalidSeqIndex *e = jixXInvalidSeqIndex::tryNarrow(caught))
        jixXInvalidSeqIndex::raise(xany(container), e->getIndex());
    // Another kind of exception goes on as the same object, so its type and fields reach the outer
    // handler unchanged.
    xthrow(caught);
}

// The same for dictionary positions. Only jixXInvalidDictIndex is replaced; a jixXInvalidDictKey
// or a sequence index error is thrown on as caught, still naming the object it was raised for.
void jix_reraise_dict_index(xthrowable *caught, xobject *container)
{
    xrchandle<xthrowable> hold(caught);
    xrcrelease(caught);
    // The index is read from e while hold still keeps the old exception alive; the new one is
    // complete before the throw ends the hold.
    if (jixXInvalidDictIndex *e = jixXInvalidDictIndex::tryNarrow(caught))
        jixXInvalidDictIndex::raise(xany(container), e->getIndex());
    xthrow(caught);
}
