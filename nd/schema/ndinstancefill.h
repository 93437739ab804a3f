/*
** What the filling operations of the family-table instances of both
** versions share: a collection is created on its first element, so an
** instance without one is written with the attribute absent.
*/
#pragma once

#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"

template <class Seq> void ndAppendCreating(xrchandle<Seq> &seq, const typename Seq::ndvalue &element)
{
    if (seq.isNull())
        seq = Seq::create();
    seq->append(element);
}

template <class Dict> void ndSetCreating(xrchandle<Dict> &dict, const xstring &key, const typename Dict::ndvalue &value)
{
    if (dict.isNull())
        dict = Dict::create();
    dict->set(key, value);
}

inline void ndSetCreating(xrchandle<xstringdictionary> &dict, const xstring &key, const xstring &value)
{
    if (dict.isNull())
        dict = xstringdictionary_new();
    dict->set(key, value);
}
