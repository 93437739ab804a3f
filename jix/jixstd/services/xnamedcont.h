/*
** The ten named containers of the basic value kinds (five sequences, five
** string-keyed dictionaries), each with its own descriptor, casts and
** factories, and the string split that answers one of them.
**
** Their descriptor callbacks read elements into an xany: a bool byte 0x80
** or 0x81, an int 0x80000000, a real 1e126 or 9e125 and a null string read
** as the null or undefined value of their kind.
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xcontainer.h"
#include "jix/jixstd/services/xrtti.h"
#include "platform/vyrexport.h"

#define XNAMED_CONTAINER(C, Base, T, Kind)                                                                             \
    class VYR_EXPORT C final : public Base<T> {                                                                        \
    public:                                                                                                            \
        C() {}                                                                                                         \
        explicit C(int32_t count) : Base<T>(count) {}                                                                  \
        static Kind *rtti();                                                                                           \
        static C *narrow(xobject *o);                                                                                  \
        static C *tryNarrow(xobject *o);                                                                               \
        xrttiobject *xgettype() override;                                                                              \
        void *xcast(xrtti *type) override;                                                                             \
    };                                                                                                                 \
    VYR_EXPORT C *C##_new();                                                                                           \
    VYR_EXPORT C *C##_new(int32_t count);

XNAMED_CONTAINER(xboolsequence, xtssequence, unsigned char, xrttisequence)
XNAMED_CONTAINER(xintsequence, xtssequence, int32_t, xrttisequence)
XNAMED_CONTAINER(xrealsequence, xtssequence, double, xrttisequence)
XNAMED_CONTAINER(xstringsequence, xtcsequence, xstring, xrttisequence)
XNAMED_CONTAINER(xanysequence, xtcsequence, xany, xrttisequence)
XNAMED_CONTAINER(xbooldictionary, xtsdictionary, unsigned char, xrttidictionary)
XNAMED_CONTAINER(xintdictionary, xtsdictionary, int32_t, xrttidictionary)
XNAMED_CONTAINER(xrealdictionary, xtsdictionary, double, xrttidictionary)
XNAMED_CONTAINER(xstringdictionary, xtcdictionary, xstring, xrttidictionary)
XNAMED_CONTAINER(xanydictionary, xtcdictionary, xany, xrttidictionary)

/* The object library's load rows in their order (the shared library runs
** them from the load sequence), for test executables and benchmarks that set
** the core up themselves; running them again changes nothing. */
VYR_EXPORT void jix_objmodel_load();

/* Fields and separators of s in turn (field, separator, field, ...); an
** escape character before a separator (or itself) keeps it in the field. */
VYR_EXPORT xrchandle<xstringsequence> xstrsplit(const xstring &s, const xstring &separators, const xstring &escape);
