/*
** The object model's exceptions and the two call records, with their
** reflection: descriptors, casts, accessors and default-instance factories.
**
** Exceptions are thrown as xthrowable pointers through xthrow, carrying one
** reference for the catcher, who drops it with xrcrelease. The "jixlib::"
** classes are reference counted; the five transport exceptions ("jixjava::")
** are not, so a release never deletes them.
*/
#pragma once

#include <cstdint>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "platform/vyrexport.h"

/* This only declares the members, so a class using it also needs their definitions elsewhere. A
   subclass that leaves it out still compiles, but inherits its base's overrides of xgettype and
   xcast and so is reflected as the base. The static members and castChain are not virtual: they
   belong to the class named in the call. The leading "public:" matters because the field macros
   end in a protected section, so placing this last makes whatever follows public again. */
#define JIX_REFLECT_DECL(C)                                                                                            \
public:                                                                                                                \
    static xrttistruct *rtti();                                                                                        \
    static C *narrow(xobject *o);                                                                                      \
    static C *tryNarrow(xobject *o);                                                                                   \
    /* A default instance, integer fields 0x80000000, not attached. */                                                 \
    static C *createDefault();                                                                                         \
    xrttiobject *xgettype() override;                                                                                  \
    void *xcast(xrtti *type) override;                                                                                 \
    void *castChain(xrtti *type);

/* The member has no initializer, so Type must construct itself; a plain pointer or number would
   start indeterminate. Type must not contain a bare comma, which the preprocessor would take as an
   argument separator. Do not reuse a base class's field name with the same type: the new setter
   would override the base one, while the base's non-virtual getter went on reading its own,
   unchanged member. */
#define JIX_FIELD(Type, Name)                                                                                          \
public:                                                                                                                \
    virtual void set##Name(Type value) { m_##Name = value; }                                                           \
    Type get##Name() const { return m_##Name; }                                                                        \
                                                                                                                       \
protected:                                                                                                             \
    Type m_##Name;

/* Integers need their own macro for the initializer. The starting value depends on how the object
   is made: a plain jixXSoapHttpTransport built with its default constructor has Status 0, while
   one from createDefault reads -2147483648 (0x80000000). Code testing for an unset field must
   allow for both. */
#define JIX_INT_FIELD(Name)                                                                                            \
public:                                                                                                                \
    virtual void set##Name(int32_t value) { m_##Name = value; }                                                        \
    int32_t get##Name() const { return m_##Name; }                                                                     \
                                                                                                                       \
protected:                                                                                                             \
    int32_t m_##Name = 0;

/* The virtual base gives every exception a single xobject part, however many paths lead to it. It
   also means static_cast cannot go down from xobject to a derived class, so such casts have to go
   through narrow, tryNarrow or xcast. */
class VYR_EXPORT xthrowable : public virtual xobject {
public:
    /* As an override it relies on xobject's destructor being virtual, so deleting through a base
       pointer also destroys the fields of the derived exception. */
    ~xthrowable() override;
};

/* It carries no arguments itself; a derived class has to add them, and jixXFunc holds the result
   through this base type. */
class VYR_EXPORT jixXArgs : public virtual xobject {
    JIX_REFLECT_DECL(jixXArgs)
};

class VYR_EXPORT jixXFunc : public virtual xobject {
public:
    jixXFunc() {}
    /* Takes only the name; the arguments are attached separately with setArgs. */
    explicit jixXFunc(const xstring &name);
    JIX_FIELD(xstring, Name)
    JIX_FIELD(xrchandle<jixXArgs>, Args)
    JIX_REFLECT_DECL(jixXFunc)
};

/* Because the pointer is thrown as an xthrowable, a catch clause naming this class or a subclass
   does not match it. Catch the xthrowable pointer, then narrow it, trying derived classes before
   their bases: a jixXSoapFault also passes as a jixXSerialization and as a jixXException. */
class VYR_EXPORT jixXException : public virtual xthrowable {
public:
    jixXException() {}
    /* Initializes the member directly, since a virtual setter called during construction would not
       reach a derived override. */
    explicit jixXException(const xstring &message) : m_Description(message) {}
    JIX_FIELD(xstring, Description)
    JIX_REFLECT_DECL(jixXException)
};

class VYR_EXPORT jixXNull : public jixXException {
public:
    jixXNull();
    /* Being noreturn, it lets a caller end a value-returning function with this call and no return
       statement. The definition must therefore leave by throwing on every path; returning would be
       undefined behaviour. */
    [[noreturn]] static void raise();
    JIX_REFLECT_DECL(jixXNull)
};

class VYR_EXPORT jixXTypeMismatch : public jixXException {
public:
    jixXTypeMismatch();
    jixXTypeMismatch(const char *typeName, const xany &object);
    [[noreturn]] static void raise(const char *typeName, const xany &object);
    JIX_FIELD(xstring, TypeName)
    JIX_FIELD(xany, JixObject)
    JIX_REFLECT_DECL(jixXTypeMismatch)
};

class VYR_EXPORT jixXInvalidArrayIndex : public jixXException {
public:
    jixXInvalidArrayIndex();
    /* The dimension comes before the index, and both are int32_t, so swapped arguments compile
       silently. */
    jixXInvalidArrayIndex(const xany &object, int32_t dimension, int32_t index);
    [[noreturn]] static void raise(const xany &object, int32_t dimension, int32_t index);
    JIX_FIELD(xany, JixObject)
    JIX_INT_FIELD(Dimension)
    JIX_INT_FIELD(Index)
    JIX_REFLECT_DECL(jixXInvalidArrayIndex)
};

class VYR_EXPORT jixXInvalidSeqIndex : public jixXException {
public:
    jixXInvalidSeqIndex();
    jixXInvalidSeqIndex(const xany &object, int32_t index);
    [[noreturn]] static void raise(const xany &object, int32_t index);
    JIX_FIELD(xany, JixObject)
    JIX_INT_FIELD(Index)
    JIX_REFLECT_DECL(jixXInvalidSeqIndex)
};

/* Reports a bad numeric position in a dictionary; a failed lookup by key has its own class,
   jixXInvalidDictKey. */
class VYR_EXPORT jixXInvalidDictIndex : public jixXException {
public:
    jixXInvalidDictIndex();
    jixXInvalidDictIndex(const xany &object, int32_t index);
    [[noreturn]] static void raise(const xany &object, int32_t index);
    JIX_FIELD(xany, JixObject)
    JIX_INT_FIELD(Index)
    JIX_REFLECT_DECL(jixXInvalidDictIndex)
};

class VYR_EXPORT jixXInvalidDictKey : public jixXException {
public:
    jixXInvalidDictKey();
    jixXInvalidDictKey(const xany &object, const char *key);
    [[noreturn]] static void raise(const xany &object, const char *key);
    JIX_FIELD(xany, JixObject)
    JIX_FIELD(xstring, Key)
    JIX_REFLECT_DECL(jixXInvalidDictKey)
};

class VYR_EXPORT jixXNegativeIndex : public jixXException {
public:
    jixXNegativeIndex();
    explicit jixXNegativeIndex(int32_t index);
    [[noreturn]] static void raise(int32_t index);
    JIX_INT_FIELD(Index)
    JIX_REFLECT_DECL(jixXNegativeIndex)
};

class VYR_EXPORT jixXNotInitialized : public jixXException {
public:
    jixXNotInitialized();
    [[noreturn]] static void raise();
    JIX_REFLECT_DECL(jixXNotInitialized)
};

class VYR_EXPORT jixXRefCountable : public jixXException {
public:
    jixXRefCountable();
    explicit jixXRefCountable(const xany &object);
    [[noreturn]] static void raise(const xany &object);
    JIX_FIELD(xany, JixObject)
    JIX_REFLECT_DECL(jixXRefCountable)
};

class VYR_EXPORT jixXNativeException : public jixXException {
public:
    jixXNativeException();
    explicit jixXNativeException(const xstring &text);
    [[noreturn]] static void raise(const xstring &text);
    /* Returns the exception in a handle instead of throwing it, for callers that want to keep it
       or pass it on, for instance as the source of a jixXSerialization. */
    static xrchandle<jixXNativeException> make(const xstring &text);
    JIX_FIELD(xstring, StringRep)
    JIX_REFLECT_DECL(jixXNativeException)
};

class VYR_EXPORT jixXConnectionClosed : public jixXException {
public:
    jixXConnectionClosed();
    [[noreturn]] static void raise();
    JIX_REFLECT_DECL(jixXConnectionClosed)
};

class VYR_EXPORT jixXSoapTransport : public jixXException {
public:
    jixXSoapTransport() {}
    /* The message goes up to jixXException and becomes the Description; this class adds no field
       of its own. */
    explicit jixXSoapTransport(const xstring &message) : jixXException(message) {}
    [[noreturn]] static void raise(const xstring &message);
    JIX_REFLECT_DECL(jixXSoapTransport)
};

class VYR_EXPORT jixXSoapHttpTransport : public jixXSoapTransport {
public:
    jixXSoapHttpTransport() {}
    jixXSoapHttpTransport(const xstring &message, int32_t status, const xstring &reason);
    [[noreturn]] static void raise(const xstring &message, int32_t status, const xstring &reason);
    JIX_INT_FIELD(Status)
    JIX_FIELD(xstring, Reason)
    JIX_REFLECT_DECL(jixXSoapHttpTransport)
};

/* Neither this class nor jixXException has a raise, so code reporting this error must build the
   object and throw it itself. */
class VYR_EXPORT jixXExternFunc : public jixXException {
public:
    jixXExternFunc() {}
    jixXExternFunc(const xstring &message, jixXFunc *func);
    JIX_FIELD(xrchandle<jixXFunc>, Func)
    JIX_REFLECT_DECL(jixXExternFunc)
};

class VYR_EXPORT jixXSerialization : public jixXException {
public:
    jixXSerialization() {}
    jixXSerialization(const xstring &message, jixXException *source);
    [[noreturn]] static void raise(const xstring &message, jixXException *source);
    static xrchandle<jixXSerialization> make(const xstring &message, jixXException *source);
    /* The source may itself be a jixXSerialization, so nested failures form a chain; follow
       getSource repeatedly to reach the first cause. */
    JIX_FIELD(xrchandle<jixXException>, Source)
    JIX_REFLECT_DECL(jixXSerialization)
};

class VYR_EXPORT jixXSoapFault : public jixXSerialization {
public:
    jixXSoapFault() {}
    /* Takes the description ready made and does not choose one, so callers wanting the usual
       choice should go through raise. There, code "Client" with text "Bad id" and a non-string
       detail gives "Bad id"; with a null text it gives "Client". The three strings are ordered
       description, code, text, and a mix-up compiles. */
    jixXSoapFault(const xstring &description, const xstring &code, const xstring &text, const xany &detail);
    /* Description: the detail when it is a string, else the fault string
    ** unless null or empty, else the fault code. */
    [[noreturn]] static void raise(const xstring &code, const xstring &text, const xany &detail);
    /* Code, text and detail are kept apart from Description, which shows only one of them. */
    JIX_FIELD(xstring, FaultCode)
    JIX_FIELD(xstring, FaultString)
    JIX_FIELD(xany, FaultDetail)
    JIX_REFLECT_DECL(jixXSoapFault)
};

/* The first of the five uncounted classes. They still derive from jixXException, so a handler can
   read the Description and call xrcrelease without checking which kind it caught. */
class VYR_EXPORT xportXMsgStringTooLong : public jixXException {
public:
    xportXMsgStringTooLong();
    explicit xportXMsgStringTooLong(const xstring &message);
    [[noreturn]] static void raise(const xstring &message);
    JIX_FIELD(xstring, Msg)
    JIX_REFLECT_DECL(xportXMsgStringTooLong)
};

class VYR_EXPORT xportXFlushFailed : public jixXException {
public:
    xportXFlushFailed();
    [[noreturn]] static void raise();
    JIX_REFLECT_DECL(xportXFlushFailed)
};

class VYR_EXPORT xportXNullInNonOptArg : public jixXException {
public:
    xportXNullInNonOptArg();
    explicit xportXNullInNonOptArg(const xstring &paramName);
    [[noreturn]] static void raise(const xstring &paramName);
    JIX_FIELD(xstring, ParamName)
    JIX_REFLECT_DECL(xportXNullInNonOptArg)
};

class VYR_EXPORT xportXTimeout : public jixXException {
public:
    xportXTimeout();
    explicit xportXTimeout(const xstring &opName);
    [[noreturn]] static void raise(const xstring &opName);
    JIX_FIELD(xstring, OpName)
    JIX_REFLECT_DECL(xportXTimeout)
};

class VYR_EXPORT xportXCannotConnect : public jixXException {
public:
    xportXCannotConnect();
    xportXCannotConnect(const xstring &host, int32_t port);
    [[noreturn]] static void raise(const xstring &host, int32_t port);
    JIX_FIELD(xstring, Host)
    JIX_INT_FIELD(Port)
    JIX_REFLECT_DECL(xportXCannotConnect)
};

/* "jixlib::Executable": published, reported by no class. */
VYR_EXPORT xrttistruct *jix_executable_rtti();

/* Whether the object is a jixXSerialization (a jixXSoapFault), or derives
** from it; false for null. */
VYR_EXPORT bool jix_is_serialization(xobject *o);
/* Every fault also satisfies jix_is_serialization, so test for the fault first when the two are
   handled differently. */
VYR_EXPORT bool jix_is_soap_fault(xobject *o);

/* Load rows, run after the metatypes: the "jixjava::" descriptors, then the
** "jixlib::" ones, then the named containers'. */
VYR_EXPORT void jix_force_java_descriptors();
/* Must follow jix_force_java_descriptors and precede jix_force_container_descriptors. */
VYR_EXPORT void jix_force_lib_descriptors();
VYR_EXPORT void jix_force_container_descriptors();
