/*
** The shape of a registered descriptor as one line of text: kind, counted
** flag, bases, attributes (or cases, or element and flag byte) in order.
** nd_model_shapes.py writes the same text from the generator's model dump,
** and the hand-typed reference table is written in it.
**
**   [uncounted ]struct[ < base]: Name type[?]; ...      ? marks optional
**   union: discr int; <label> Name type[?]; ...
**   sequence of <element> flag <n>      dictionary of <value> flag <n>
*/
#pragma once

#include <string>
#include <vector>

#include "jix/jixstd/services/xrtti.h"

inline std::string ndShapeName(xrtti *t) { return t ? std::string(t->nameText()) : std::string("(null)"); }

inline std::string ndShapeAttr(xrttiattr *a)
{
    return std::string(a->nameText()) + " " + ndShapeName(a->type()) + (a->optional() ? "?" : "");
}

inline std::string ndShape(xrtti *t)
{
    if (!t)
        return "(not registered)";
    xrttiobject *o = xrttiobject::tryNarrow(t);
    if (!o)
        return "(no object type)";
    std::string s = o->isRefCounted() ? "" : "uncounted ";
    std::vector<std::string> items;
    if (xrttistruct *st = xrttistruct::tryNarrow(t)) {
        s += "struct";
        for (int32_t i = 0; i < st->attrCount(); ++i)
            items.push_back(ndShapeAttr(st->attrAt(i)));
    } else if (xrttiunion *u = xrttiunion::tryNarrow(t)) {
        s += "union";
        items.push_back(u->discriminator() ? ndShapeAttr(u->discriminator()) : "(no discr)");
        for (int32_t i = 0; i < u->caseCount(); ++i)
            items.push_back(std::to_string(u->labelAt(i)) + " " + ndShapeAttr(u->caseAt(i)));
        if (u->defaultCase())
            items.push_back("default " + ndShapeAttr(u->defaultCase()));
    } else if (xrttisequence *q = xrttisequence::tryNarrow(t)) {
        s += "sequence of " + ndShapeName(q->elemType()) + " flag " + (q->elemOptional() ? "1" : "0");
    } else if (xrttidictionary *d = xrttidictionary::tryNarrow(t)) {
        s += "dictionary of " + ndShapeName(d->valueType()) + " flag " + (d->valueOptional() ? "1" : "0");
    } else {
        s += "(other kind)";
    }
    for (int32_t i = 0; i < o->baseCount(); ++i)
        s += (i ? ", " : " < ") + ndShapeName(o->baseAt(i));
    for (size_t i = 0; i < items.size(); ++i)
        s += (i ? "; " : ": ") + items[i];
    return s;
}
