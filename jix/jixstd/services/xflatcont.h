/*
** The plain-function interface of the typed containers of simple values
** (sequences and string-keyed dictionaries of booleans, integers, reals and
** strings) and two type tests on objects, for callers without exception
** handling. Not exported.
**
** No library exception leaves these functions: each empties the
** last-exception slot first, and a failing one keeps its exception there and
** answers the undefined value of its result (a boolean 0x81, an integer
** 0x80000001, a real 9e125, an object the undefined-object marker, a string
** the null string). A null container fails with jixXNull. A string result is
** an attached view whose buffer reference the caller owns; a string argument
** is a narrow text (null: the null string).
*/
#pragma once

#include <cstdint>

#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xrtti.h"

/* The rows: element name, value in, value out, stored element, sequence and
** dictionary classes. */
#define XFLAT_ELEMENTS(ROW)                                                                                            \
    ROW(bool, unsigned char, unsigned char, unsigned char, xboolsequence, xbooldictionary)                             \
    ROW(int, int32_t, int32_t, int32_t, xintsequence, xintdictionary)                                                  \
    ROW(real, double, double, double, xrealsequence, xrealdictionary)                                                  \
    ROW(string, const char *, __xstring_c, xstring, xstringsequence, xstringdictionary)

#define XFLAT_DECLARE(E, In, Out, Elem, Seq, Dict)                                                                     \
    Seq *x##E##seqnew();                                                                                               \
    int32_t x##E##seqlength(Seq *seq);                                                                                 \
    Out x##E##seqget(Seq *seq, int32_t index);                                                                         \
    void x##E##seqset(Seq *seq, int32_t index, In value);                                                              \
    void x##E##seqremove(Seq *seq, int32_t from, int32_t to);                                                          \
    void x##E##seqinsert(Seq *seq, int32_t index, In value);                                                           \
    void x##E##seqinsertseq(Seq *seq, int32_t index, Seq *other);                                                      \
    Dict *x##E##dictnew();                                                                                             \
    unsigned char x##E##dictlookup(Dict *dict, const char *key, Out *value);                                           \
    unsigned char x##E##dictgetvalueat(Dict *dict, int32_t slot, Out *value);                                          \
    unsigned char x##E##dictgetkeyat(Dict *dict, int32_t slot, __xstring_c *key);                                      \
    void x##E##dictset(Dict *dict, const char *key, In value);                                                         \
    void x##E##dictsetvalueat(Dict *dict, int32_t slot, In value);                                                     \
    void x##E##dictremove(Dict *dict, const char *key);                                                                \
    void x##E##dictremoveat(Dict *dict, int32_t slot);

extern "C" {
/* True for null, false for the undefined-object marker, else whether the
** object's type is the same as (xobjisa: accepts) the given one. */
unsigned char xobjistype(xobject *o, xrtti *type);
unsigned char xobjisa(xobject *o, xrtti *type);

XFLAT_ELEMENTS(XFLAT_DECLARE)
}
