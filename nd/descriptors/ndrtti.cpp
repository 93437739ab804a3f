/*
** The descriptor getters' build paths. See ndrtti.h for the cache rules.
*/
#include "nd/descriptors/ndrtti.h"

#include <vector>

namespace {

/* Descriptors whose build was interrupted: never freed, since a type built
** during the interrupted build may point at one; kept reachable here. */
std::vector<xrtti *> &abandoned()
{
    static std::vector<xrtti *> *list = new std::vector<xrtti *>();
    return *list;
}

/* A registered descriptor of the name, converted to the kind (another kind
** raises with the kind's name), or null. */
template <class Kind> Kind *adopt(Kind *&cache, const char *name)
{
    xrtti *found = xrtti::lookup(name);
    if (!found)
        return nullptr;
    cache = Kind::narrow(found);
    return cache;
}

/* Creates the empty descriptor, caches it, runs fill; an exception empties
** the cache before it passes on. */
template <class Kind, class Fill> Kind *build(Kind *&cache, Fill fill)
{
    Kind *d = new Kind();
    cache = d;
    try {
        fill(d);
    } catch (...) {
        cache = nullptr;
        try {
            abandoned().push_back(d);
        } catch (...) {
        }
        throw;
    }
    return d;
}

/* The attribute descriptors of a table, in order, into a table that lives
** as long as the descriptor; what a failure interrupts is freed again. */
xrttiattr **buildAttrs(const ndattrdef *defs, int32_t n)
{
    if (n <= 0)
        return nullptr;
    xrttiattr **attrs = new xrttiattr *[n]();
    int32_t i = 0;
    try {
        for (; i < n; i++)
            attrs[i] = new xrttiattr(defs[i].name, defs[i].type(), defs[i].optional, defs[i].accessor);
    } catch (...) {
        while (i-- > 0)
            delete attrs[i];
        delete[] attrs;
        throw;
    }
    return attrs;
}

} // namespace

xrttistruct *ndbuildstruct(xrttistruct *&cache, const ndstructdef &def)
{
    if (cache)
        return cache;
    if (xrttistruct *found = adopt(cache, def.name))
        return found;
    return build(cache, [&](xrttistruct *d) {
        xrttiobject **bases = nullptr;
        xrttiattr **attrs = nullptr;
        if (def.base) {
            bases = new xrttiobject *[1];
            try {
                bases[0] = def.base();
                attrs = buildAttrs(def.attrs, def.attrCount);
            } catch (...) {
                delete[] bases;
                throw;
            }
        } else {
            attrs = buildAttrs(def.attrs, def.attrCount);
        }
        d->init(def.name, def.counted, def.base ? 1 : 0, bases, def.attrCount, attrs);
        xrtti::publish(d);
    });
}

xrttiunion *ndbuildunion(xrttiunion *&cache, const nduniondef &def)
{
    if (cache)
        return cache;
    if (xrttiunion *found = adopt(cache, def.name))
        return found;
    return build(cache, [&](xrttiunion *d) {
        xrttiattr *discr = new xrttiattr("discr", xrttibasic::get_int(), false, def.discr);
        xrttiattr **cases;
        try {
            cases = buildAttrs(def.cases, def.caseCount);
        } catch (...) {
            delete discr;
            throw;
        }
        d->init(def.name, def.counted, 0, nullptr, discr, def.caseCount, def.labels, cases, nullptr);
        xrtti::publish(d);
    });
}

xrttisequence *ndbuildsequence(xrttisequence *&cache, const ndseqdef &def)
{
    if (cache)
        return cache;
    if (xrttisequence *found = adopt(cache, def.name))
        return found;
    return build(cache, [&](xrttisequence *d) {
        d->init(def.name, def.counted, def.elem(), def.flag, def.length, def.element);
        xrtti::publish(d);
    });
}

xrttidictionary *ndbuilddictionary(xrttidictionary *&cache, const nddictdef &def)
{
    if (cache)
        return cache;
    if (xrttidictionary *found = adopt(cache, def.name))
        return found;
    return build(cache, [&](xrttidictionary *d) {
        d->init(def.name, def.counted, def.value(), def.flag, def.count, def.lookup, def.keyAt, def.valueAt);
        xrtti::publish(d);
    });
}
