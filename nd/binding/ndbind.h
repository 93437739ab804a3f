/*
** The ND binding's hand-written half: what every generated binding unit
** instantiates. A bound type's builder makes its serializer descriptor once
** (field table matched by name against the reflection attributes in walk
** order), its marshal function writes the fields through the typed writer,
** and its setters give each child element read back to the implementation
** class. The generated units hold only tables and one-line calls of these.
**
** Builders, caches and the field-name constants are filled on the loading
** thread (the load row) and only read afterwards; nothing here locks.
*/
#pragma once

#include <cstdint>
#include <type_traits>

#include "jix/jixsoap/jixsoapsrc/jixsoapapi.h"
#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"
#include "jix/jixstd/services/xnamedcont.h"
#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/services/xrtti.h"
#include "jix/jixstd/strlibsrc/xstring.h"

/* Every ND type id lies in one namespace, bound to one prefix. */
#define ND_S11N_URI "http://www.vyrend.org/mesaline/soap/rpc/message/"
#define ND_S11N_PREFIX "vuro"
#define ND_S11N_ID_PREFIX "vuro:org.vyrend.vyrtk.impl.nd."

/* ---- load ---- */

/* One field-name constant of a module and the text it is made from. */
struct ndbindname {
    xloadstring *constant;
    const char *text;
};

/* One module's binding: its constants, made in order before its
** registration runs. */
struct ndbindunit {
    const char *module;
    const ndbindname *names;
    int32_t count;
    void (*registration)();
};

/* The generated table, in registration order. */
extern const ndbindunit *const ndbindtable[];
extern const int32_t ndbindcount;

/* Makes the constants and runs the registrations of the table's units; a
** unit whose registration raises is reported on standard error and the next
** one runs. Answers the number of units that failed. */
int32_t ndbindall(const ndbindunit *const *units, int32_t count);
/* The constants back to the null string, units and names in reverse. */
void ndbindunload(const ndbindunit *const *units, int32_t count);

/* The prefix binding every registration starts with, and one local id. */
void ndbindprefix();
void ndbindregister(const char *localId, jixS11nRtti *descriptor);

/* ---- builders ---- */

/* One generated field name and its setter (exactly one of the two). */
struct ndbindfield {
    const char *name;
    jixS11nSetFieldText text;
    jixS11nSetFieldObject object;
};

jixS11nRtti *ndbindstruct(jixS11nRttiInterface *&slot, xrttistruct *type, const char *typeId, const ndbindfield *names,
                          int32_t nameCount, jixS11nRttiField **fields, jixS11nCreate create, jixS11nToObject cast,
                          jixS11nMarshal marshal);
jixS11nRtti *ndbindunion(jixS11nRttiUnion *&slot, xrttiunion *type, const char *typeId, const ndbindfield *names,
                         int32_t nameCount, jixS11nRttiField **fields, jixS11nCreate create, jixS11nToObject cast,
                         jixS11nSetFieldDiscr setDiscr, jixS11nMarshal marshal);
/* The marshal function set and the descriptor hung on its type. */
jixS11nRtti *ndbindfinish(jixS11nRtti *descriptor, xrtti *type, jixS11nMarshal marshal);

/* A sequence's descriptor with its element setter: an object or a text one. */
template <class Set>
jixS11nRtti *ndbindsequence(jixS11nRttiSequence *&slot, xrttisequence *type, const char *typeId, jixS11nCreate create,
                            jixS11nToObject cast, jixS11nCreateSized sized, Set set, jixS11nMarshal marshal)
{
    if (!slot)
        ndbindfinish(slot = new jixS11nRttiSequence(type, xstring(typeId), create, cast, sized, set), type, marshal);
    return slot;
}

/* A dictionary's descriptor with its value setter: an object or a text one. */
template <class Set>
jixS11nRtti *ndbinddictionary(jixS11nRttiDictionary *&slot, xrttidictionary *type, const char *typeId,
                              jixS11nRttiDictEntry *entry, jixS11nCreate create, jixS11nToObject cast,
                              jixS11nCreateSized sized, Set set, jixS11nMarshal marshal)
{
    if (slot)
        return slot;
    if constexpr (std::is_same_v<Set, jixS11nSetKeyText>)
        slot = new jixS11nRttiDictionary(type, xstring(typeId), create, cast, entry, sized, nullptr, set, nullptr);
    else
        slot = new jixS11nRttiDictionary(type, xstring(typeId), create, cast, entry, sized, nullptr, nullptr, set);
    ndbindfinish(slot, type, marshal);
    return slot;
}
/* A dictionary's entry descriptor; the empty id for entries never registered. */
jixS11nRttiDictEntry *ndbindentry(jixS11nRttiDictEntry *&slot, xrtti *valueType, const char *typeId);

/* The default-instance factory of a struct or union implementation. */
template <class I> void *ndbindcreate(int32_t tag) { return I::factory(tag); }

/* ---- text setters ---- */

/* The parsed value of an element's text, or jixXTypeMismatch naming the
** kind with a copy of the text. A null text (nullptr or the null marker)
** gives the null value of the kind. */
int32_t ndtextint(const char *text);
double ndtextreal(const char *text);
unsigned char ndtextbool(const char *text);
inline xstring ndtextstring(const char *text) { return xstring(text); }

/* A child narrowed to the declared type, held for the setter call. */
template <class C> inline xrchandle<C> ndchild(xobject *o) { return xrchandle<C>(C::narrow(o)); }

/* ---- marshal ---- */

/* The number of a dictionary's slots that hold a key: every entry written,
** a null value included. */
template <class C> int32_t ndentrycount(C *d)
{
    int32_t n = 0, slots = d->slotCount();
    for (int32_t i = 0; i < slots; i++) {
        xstring key;
        if (d->getKeyAt(i, &key))
            n++;
    }
    return n;
}

inline void ndput(jixXMLSerializerAPI *api, const char *name, int32_t v) { api->writeInt(name, v); }
inline void ndput(jixXMLSerializerAPI *api, const char *name, unsigned char v) { api->writeBool(name, v); }
inline void ndput(jixXMLSerializerAPI *api, const char *name, double v) { api->writeReal(name, v); }
inline void ndput(jixXMLSerializerAPI *api, const char *name, const xstring &v) { api->writeString(name, v); }

/* An object-valued field by the kind of its declared type's descriptor. */
template <class C> void ndput(jixXMLSerializerAPI *api, const char *name, const xrchandle<C> &h)
{
    using Kind = std::remove_pointer_t<decltype(C::rtti())>;
    C *p = h.get();
    xobject *o = xobjectof(p);
    if constexpr (std::is_base_of_v<xrttiunion, Kind>)
        api->writeUnion(name, o);
    else if constexpr (std::is_base_of_v<xrttisequence, Kind>)
        api->writeSequence(name, o, p ? p->length() : 0);
    else if constexpr (std::is_base_of_v<xrttidictionary, Kind>)
        api->writeDictionary(name, o, p ? ndentrycount(p) : 0);
    else
        api->writeObject(name, o);
}

/* A named sequence: each element unnamed ("item"), in index order. */
template <class C> void ndmarshalsequence(xobject *o, jixXMLSerializerAPI *api)
{
    xrchandle<C> hold(C::narrow(o));
    C *seq = hold.get();
    int32_t n = seq->length();
    for (int32_t i = 0; i < n; i++)
        ndput(api, "", seq->get(i));
}

/* A named dictionary: one entry per key in slot order, a null value written
** as a null "value" element so that no key is lost. */
template <class C>
void ndmarshaldictionary(xobject *o, jixXMLSerializerAPI *api, const char *keyName, const char *valueName)
{
    xrchandle<C> hold(C::narrow(o));
    C *dict = hold.get();
    int32_t slots = dict->slotCount();
    for (int32_t i = 0; i < slots; i++) {
        xstring key;
        if (!dict->getKeyAt(i, &key))
            continue;
        typename C::ndvalue value{}; /* a slot with a key has a value, null or not */
        dict->getValueAt(i, &value);
        api->beginItem();
        api->writeString(keyName, key);
        ndput(api, valueName, value);
        api->endItem();
    }
}
