/*
** The ND binding's builders, text setters and load. See ndbind.h.
*/
#include "nd/binding/ndbind.h"

#include "jix/jixsoap/jixsoapsrc/jixsoapsimple.h"
#include "jix/jixstd/services/jixexcept.h"
#include "nd/descriptors/ndforce.h"

namespace {

/* The reflection attributes of a struct in walk order: the base chain root
** first, then the struct's own, each in its descriptor's order. */
template <class Visit> void walkAttributes(xrttistruct *type, Visit visit)
{
    // Only the first base is followed. The recursion ends at a struct with no base, or whose base
    // does not narrow to a struct.
    xrttiobject *base = type->baseCount() > 0 ? type->baseAt(0) : nullptr;
    if (xrttistruct *b = base ? xrttistruct::tryNarrow(base) : nullptr)
        walkAttributes(b, visit);
    for (int32_t i = 0; i < type->attrCount(); i++)
        if (xrttiattr *a = type->attrAt(i))
            visit(a);
}

/* The field of one reflection attribute: the first generated name equal to
** the attribute's, byte for byte; none when no name matches. */
jixS11nRttiField *matchField(xrttiattr *attr, const ndbindfield *names, int32_t nameCount)
{
    // When names holds duplicates, the first one wins. An entry with text set becomes a text field
    // and its object member is not looked at; otherwise the object form is used.
    xstring name = attr->getName();
    for (int32_t i = 0; i < nameCount; i++) {
        if (!(name == names[i].name))
            continue;
        if (names[i].text)
            return new jixS11nRttiField(attr, names[i].name, names[i].text);
        return new jixS11nRttiField(attr, names[i].name, names[i].object);
    }
    return nullptr;
}

// The table keeps the caller's array itself, not a copy, so fields must live as long as the table.
jixS11nRttiFieldTable *makeTable(int32_t count, jixS11nRttiField **fields)
{
    auto *table = new jixS11nRttiFieldTable;
    table->count = count;
    table->fields = fields;
    return table;
}

// Raises and does not return, which lets the text setters below return their value without a
// further branch.
[[noreturn]] void mismatch(const char *kind, const char *text) { jixXTypeMismatch::raise(kind, xany(xstring(text))); }

} // namespace

jixS11nRtti *ndbindstruct(jixS11nRttiInterface *&slot, xrttistruct *type, const char *typeId, const ndbindfield *names,
                          int32_t nameCount, jixS11nRttiField **fields, jixS11nCreate create, jixS11nToObject cast,
                          jixS11nMarshal marshal)
{
    // A filled slot makes repeated calls harmless: the first descriptor is returned and the other
    // arguments are ignored.
    if (slot)
        return slot;
    int32_t count = 0;
    // Unmatched attributes leave no gap: with attributes a, b, c and names for a and c, fields
    // gets a and c and count is 2. The bound on count means fields needs room for nameCount
    // pointers.
    walkAttributes(type, [&](xrttiattr *a) {
        if (count < nameCount)
            if (jixS11nRttiField *f = matchField(a, names, nameCount))
                fields[count++] = f;
    });
    auto *d = new jixS11nRttiInterface(type, xstring(typeId), makeTable(count, fields), create, cast, 0);
    // The slot is assigned while the arguments are evaluated, so it is already filled when the
    // descriptor is attached to its type.
    return ndbindfinish(slot = d, type, marshal);
}

jixS11nRtti *ndbindunion(jixS11nRttiUnion *&slot, xrttiunion *type, const char *typeId, const ndbindfield *names,
                         int32_t nameCount, jixS11nRttiField **fields, jixS11nCreate create, jixS11nToObject cast,
                         jixS11nSetFieldDiscr setDiscr, jixS11nMarshal marshal)
{
    if (slot)
        return slot;
    // Cases are taken in the union's own order, with no base chain to walk; packing and bound work
    // as for structs.
    int32_t count = 0;
    for (int32_t i = 0; i < type->caseCount() && count < nameCount; i++)
        if (xrttiattr *a = type->caseAt(i))
            if (jixS11nRttiField *f = matchField(a, names, nameCount))
                fields[count++] = f;
    auto *d = new jixS11nRttiUnion(type, xstring(typeId), makeTable(count, fields), create, cast, 0, setDiscr);
    return ndbindfinish(slot = d, type, marshal);
}

jixS11nRtti *ndbindfinish(jixS11nRtti *descriptor, xrtti *type, jixS11nMarshal marshal)
{
    // Set before attaching, so the type does not get a descriptor that still lacks its marshal
    // function.
    descriptor->setMarshal(marshal);
    jixS11nAttach(type, descriptor);
    return descriptor;
}

jixS11nRttiDictEntry *ndbindentry(jixS11nRttiDictEntry *&slot, xrtti *valueType, const char *typeId)
{
    // Unlike the struct and union builders, this does not attach the descriptor to a type; it only
    // fills the slot.
    if (!slot)
        slot = new jixS11nRttiDictEntry(valueType, xstring(typeId), "key", "value");
    return slot;
}

int32_t ndtextint(const char *text)
{
    int32_t v = 0;
    if (!parseInt(text, &v))
        mismatch("int", text);
    return v;
}

double ndtextreal(const char *text)
{
    double v = 0.0;
    if (!parseReal(text, &v))
        mismatch("real", text);
    return v;
}

unsigned char ndtextbool(const char *text)
{
    unsigned char v = 0;
    if (!parseBool(text, &v))
        mismatch("bool", text);
    return v;
}

void ndbindprefix() { jixS11nRegisterPrefix(ND_S11N_PREFIX, ND_S11N_URI); }

void ndbindregister(const char *localId, jixS11nRtti *descriptor)
{
    jixS11nRegisterType(ND_S11N_URI, localId, descriptor);
}

int32_t ndbindall(const ndbindunit *const *units, int32_t count)
{
    int32_t failed = 0;
    // A unit whose step reports failure is counted and the loop goes on, so the result is the
    // number of failed units and 0 means all loaded.
    for (int32_t u = 0; u < count; u++)
        if (!ndloadstep(
                units[u]->module, "bindings", "registered",
                [](const void *p) {
                    // The lambda captures nothing, so it can be passed as a plain function
                    // pointer; the unit arrives through p instead.
                    const ndbindunit &unit = *static_cast<const ndbindunit *>(p);
                    // The name constants are made before registration() runs, so it can already
                    // rely on them.
                    for (int32_t i = 0; i < unit.count; i++)
                        unit.names[i].constant->Make(unit.names[i].text);
                    unit.registration();
                },
                units[u]))
            failed++;
    return failed;
}

void ndbindunload(const ndbindunit *const *units, int32_t count)
{
    // Undoes the names in exact reverse of ndbindall: with units {x, y} and {z}, the order is z,
    // y, x. Descriptors and their slots are left alone.
    for (int32_t u = count - 1; u >= 0; u--)
        for (int32_t i = units[u]->count - 1; i >= 0; i--)
            units[u]->names[i].constant->Clear();
}
