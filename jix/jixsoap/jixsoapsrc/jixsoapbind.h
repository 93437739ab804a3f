/*
** Serializer bindings of the object library's own types: the ten named
** collections and the nineteen exception classes. Each type has a
** descriptor getter (built on first call, cached, attached under
** "s11n_K01") and a write function; the registration rows put every type
** id under the library's namespace.
*/
#pragma once

#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/services/jixexcept.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "platform/vyrexport.h"

/* The library's namespace: prefix "jix", and the package of its type ids. */
#define JIX_S11N_NAMESPACE_URI "http://www.vyrend.org/encodings/2003/jix/"
#define JIX_S11N_NAMESPACE_PREFIX "jix"
#define JIX_S11N_PACKAGE "org.vyrend"

#define JIX_S11N_SEQUENCE_BINDING_DECL(C)                                                                              \
    VYR_EXPORT jixS11nRttiSequence *C##_s11nRtti();                                                                    \
    VYR_EXPORT void C##_s11nWrite(xobject *o, jixXMLSerializerAPI *api);
#define JIX_S11N_DICTIONARY_BINDING_DECL(C)                                                                            \
    VYR_EXPORT jixS11nRttiDictionary *C##_s11nRtti();                                                                  \
    VYR_EXPORT jixS11nRttiDictEntry *C##_entryS11nRtti();                                                              \
    VYR_EXPORT void C##_s11nWrite(xobject *o, jixXMLSerializerAPI *api);
#define JIX_S11N_EXCEPTION_BINDING_DECL(C)                                                                             \
    VYR_EXPORT jixS11nRttiStruct *C##_s11nRtti();                                                                      \
    VYR_EXPORT void C##_s11nWrite(xobject *o, jixXMLSerializerAPI *api);

JIX_S11N_SEQUENCE_BINDING_DECL(xboolsequence)
JIX_S11N_SEQUENCE_BINDING_DECL(xintsequence)
JIX_S11N_SEQUENCE_BINDING_DECL(xrealsequence)
JIX_S11N_SEQUENCE_BINDING_DECL(xstringsequence)
JIX_S11N_SEQUENCE_BINDING_DECL(xanysequence)
JIX_S11N_DICTIONARY_BINDING_DECL(xbooldictionary)
JIX_S11N_DICTIONARY_BINDING_DECL(xrealdictionary)
JIX_S11N_DICTIONARY_BINDING_DECL(xintdictionary)
JIX_S11N_DICTIONARY_BINDING_DECL(xstringdictionary)
JIX_S11N_DICTIONARY_BINDING_DECL(xanydictionary)

JIX_S11N_EXCEPTION_BINDING_DECL(jixXException)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXArgs)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXFunc)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXExternFunc)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXNull)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXTypeMismatch)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXInvalidArrayIndex)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXInvalidSeqIndex)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXInvalidDictIndex)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXInvalidDictKey)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXNegativeIndex)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXNotInitialized)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXRefCountable)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXNativeException)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXConnectionClosed)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXSerialization)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXSoapFault)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXSoapTransport)
JIX_S11N_EXCEPTION_BINDING_DECL(jixXSoapHttpTransport)

/* Load rows, in this order after jixS11nRegisterBasicTypes. */
VYR_EXPORT void s11n_register_jixjava_exceptions();
VYR_EXPORT void s11n_register_jixjava_containers();
