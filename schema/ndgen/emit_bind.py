"""Binding emitter: the XML binding of every bound type, one unit per bound module.

Each bound type gets its builder, marshal function, cast, factories and one
setter per field, each a one-line call of the templates in nd/binding/ndbind.h;
each bound module its field-name constants and its registration. Outputs
(relative to the output directory):

    nd/gen/<module>_s11n.h    the module's binding functions and constants
    nd/gen/<module>_s11n.cpp  their definitions, the registration and its names
    nd/gen/nds11ncache.h      nd_s11n_cache: one descriptor slot per bound type and entry
    nd/gen/nds11ntable.cpp    the cache and the modules' units in registration order
    nd/gen/nds11nall.h        every binding header; ND_EACH_BINDING and ND_EACH_ENTRY for tests

A type's fields are its attributes in walk order (bases first, the root
first), computed ones left out; a field's XML name is the attribute's name.
"""

from . import model as M
from .emit_cpp import GEN_DIR, HEADER_NOTE, SCALAR_CPP, BUILTIN_CLASS, cstr, int_literal

CACHE_HEADER = GEN_DIR + "/nds11ncache.h"
TABLE_UNIT = GEN_DIR + "/nds11ntable.cpp"
ALL_HEADER = GEN_DIR + "/nds11nall.h"
ID_PREFIX = "org.vyrend.vyrtk.impl.nd."

DESCRIPTOR = {
    M.STRUCT: "jixS11nRttiInterface",
    M.UNION: "jixS11nRttiUnion",
    M.SEQUENCE: "jixS11nRttiSequence",
    M.DICTIONARY: "jixS11nRttiDictionary",
}
TEXT_PARSER = {"int": "ndtextint", "real": "ndtextreal", "bool": "ndtextbool", "string": "ndtextstring"}


# ---- names ----

def tid(t):
    """The type-id class: the name of the type's binding functions."""
    return t.type_id_class


def local_id(t, cls=None):
    return ID_PREFIX + t.type_id_module + "." + (cls or t.type_id_class)


def entry_slot(t):
    return t.entry or t.type_id_class + "_entry"


def bound_modules(schema):
    """Bound modules in registration order."""
    return [schema.module(n) for n in schema.registration_order]


def fields(t):
    """(declaring type, attribute) of every field, in walk order; computed ones left out."""
    out = []
    for owner in (t.bases + [t]) if t.kind == M.STRUCT else [t]:
        out.extend((owner, a) for a in owner.attributes if not a.computed)
    return out


def constant(owner, name):
    return "s11n_fld_%s_%s" % (tid(owner), name)


def own_constants(t):
    """The field-name constants a type makes itself: (C++ name, text)."""
    if t.kind == M.STRUCT:
        names = [a.name for a in t.attributes if not a.computed]
    elif t.kind == M.UNION:
        names = ["discr"] + [a.name for a in t.attributes]
    elif t.kind == M.DICTIONARY:
        names = ["key", "value"]
    else:
        names = []
    return [(constant(t, n), n) for n in names]


def is_text(ref):
    return isinstance(ref, M.Builtin) and ref.kind in ("scalar", "string")


def object_class(ref):
    return BUILTIN_CLASS[ref.name] if isinstance(ref, M.Builtin) else ref.class_name


def impl(t):
    return t.impl_name if t.kind in (M.STRUCT, M.UNION) else t.class_name


def setter_name(t, a):
    return "s11n_set_%s_%s" % (tid(t), a.name)


def value_getter(ref):
    if isinstance(ref, M.Builtin):
        return {"int": "xrttibasic::get_int()", "bool": "xrttibasic::get_bool()",
                "real": "xrttibasic::get_real()", "string": "xrttibasic::get_string()"}[ref.name]
    return "%s::rtti()" % ref.class_name


# ---- header ----

def declarations(t):
    T = tid(t)
    out = ["jixS11nRtti *s11n_build_%s();" % T,
           "void s11n_marshal_%s(xobject *o, jixXMLSerializerAPI *api);" % T,
           "xobject *s11n_cast_%s(void *p);" % T]
    if t.kind in (M.STRUCT, M.UNION):
        for _, a in fields(t):
            arg = "const char *text" if is_text(a.type) else "xobject *child"
            out.append("void %s(void *p, %s);" % (setter_name(t, a), arg))
        if t.kind == M.UNION:
            out.append("void s11n_setDiscr_%s(void *p, int32_t discr);" % T)
    else:
        out.append("void *s11n_create_%s(int32_t context);" % T)
        out.append("void *s11n_createReserved_%s(int32_t context, int32_t count);" % T)
        arg = "const char *text" if is_text(t.element) else "xobject *value"
        if t.kind == M.SEQUENCE:
            out.append("void s11n_setElement_%s(void *p, int32_t index, %s);" % (T, arg))
        else:
            out.append("void s11n_setValue_%s(void *p, const char *key, %s);" % (T, arg))
            out.append("jixS11nRttiDictEntry *s11n_entry_%s();" % T)
    return out


def base_modules(module):
    """Bound modules whose constants or binding functions this module's unit names."""
    seen = []
    for t in module.types:
        if not t.bound:
            continue
        for b in t.bases:
            if b.module is not module and b.module not in seen:
                seen.append(b.module)
    return seen


def emit_header(module):
    out = ["/*", "** XML binding of schema module %s (type ids %s%s.*)." % (module.name, ID_PREFIX, module.binding),
           "*/", HEADER_NOTE.rstrip(), "#pragma once", "", "#include <cstdint>", ""]
    out.append('#include "%s/%s.h"' % (GEN_DIR, module.name))
    out.append('#include "nd/binding/ndbind.h"')
    out.append("")
    consts = [c for t in module.types if t.bound for c, _ in own_constants(t)]
    if consts:
        out.append("/* Field names, made at load before the registration runs. */")
        out.extend("extern xloadstring %s;" % c for c in consts)
        out.append("")
    for t in module.types:
        if t.bound:
            out.extend(declarations(t))
            out.append("")
    out.append("/* Registers the module's type ids; run once, by the load row. */")
    out.append("void s11n_register_%s();" % module.binding)
    out.append("extern const ndbindunit s11n_unit_%s;" % module.binding)
    return "\n".join(out) + "\n"


# ---- unit ----

def emit_object(t, out):
    T, I, C = tid(t), t.class_name, impl(t)
    fl = fields(t)
    union = t.kind == M.UNION
    out.append("xobject *s11n_cast_%s(void *p) { return xobjectof(static_cast<%s *>(p)); }" % (T, C))
    for owner, a in fl:
        if is_text(a.type):
            call = "%s(text)" % TEXT_PARSER[a.type.name]
            sig = "const char *text"
        else:
            call = "ndchild<%s>(child)" % object_class(a.type)
            sig = "xobject *child"
        setter = ("rawSet" if union else "set") + a.name
        out.append("void %s(void *p, %s) { static_cast<%s *>(p)->%s(%s); }" % (setter_name(t, a), sig, C, setter, call))
    if union:
        out.append("void s11n_setDiscr_%s(void *p, int32_t discr) { static_cast<%s *>(p)->rawSetDiscr(discr); }"
                   % (T, C))
    # Marshal.
    # A type without fields still narrows: another type's object is refused.
    out.append("void s11n_marshal_%s(xobject *o, jixXMLSerializerAPI *%s)" % (T, "api" if fl or union else ""))
    out.append("{")
    out.append("    xrchandle<%s> hold(%s::narrow(o));" % (I, I))
    if fl or union:
        out.append("    %s *self = hold.get();" % I)
    if union:
        out.append("    int32_t discr = self->getDiscr();")
        out.append("    api->writeInt(%s, discr);" % constant(t, "discr"))
        out.append("    switch (discr) {")
        for _, a in fl:
            out.append("    case %s:" % int_literal(a.label))
            out.append("        ndput(api, %s, self->get%s());" % (constant(t, a.name), a.name))
            out.append("        break;")
        out.append("    default:")
        out.append("        break;")
        out.append("    }")
    else:
        for owner, a in fl:
            out.append("    ndput(api, %s, self->get%s());" % (constant(owner, a.name), a.name))
    out.append("}")
    # Builder.
    out.append("static jixS11nRttiField *%s_fields[%d];" % (T, max(len(fl), 1)))
    if fl:
        out.append("static const ndbindfield %s_names[] = {" % T)
        for _, a in fl:
            if is_text(a.type):
                out.append("    {%s, %s, nullptr}," % (cstr(a.name), setter_name(t, a)))
            else:
                out.append("    {%s, nullptr, %s}," % (cstr(a.name), setter_name(t, a)))
        out.append("};")
    names = "%s_names" % T if fl else "nullptr"
    out.append("jixS11nRtti *s11n_build_%s()" % T)
    out.append("{")
    tail = "ndbindcreate<%s>, s11n_cast_%s" % (C, T)
    if union:
        out.append("    return ndbindunion(nd_s11n_cache.%s, %s::rtti(), %s, %s, %d, %s_fields, %s, s11n_setDiscr_%s,"
                   % (T, I, cstr("vuro:" + local_id(t)), names, len(fl), T, tail, T))
        out.append("                       s11n_marshal_%s);" % T)
    else:
        out.append("    return ndbindstruct(nd_s11n_cache.%s, %s::rtti(), %s, %s, %d, %s_fields, %s, s11n_marshal_%s);"
                   % (T, I, cstr("vuro:" + local_id(t)), names, len(fl), T, tail, T))
    out.append("}")
    out.append("")


def emit_container(t, out):
    T, C = tid(t), t.class_name
    e = t.element
    out.append("xobject *s11n_cast_%s(void *p) { return xobjectof(static_cast<%s *>(p)); }" % (T, C))
    out.append("void *s11n_create_%s(int32_t) { return %s::create(); }" % (T, C))
    out.append("void *s11n_createReserved_%s(int32_t, int32_t count) { return %s::create(count); }" % (T, C))
    if is_text(e):
        sig, val = "const char *text", "%s(text)" % TEXT_PARSER[e.name]
    else:
        sig, val = "xobject *value", "ndchild<%s>(value)" % object_class(e)
    if t.kind == M.SEQUENCE:
        out.append("void s11n_setElement_%s(void *p, int32_t index, %s) { static_cast<%s *>(p)->set(index, %s); }"
                   % (T, sig, C, val))
        out.append("void s11n_marshal_%s(xobject *o, jixXMLSerializerAPI *api) { ndmarshalsequence<%s>(o, api); }"
                   % (T, C))
        out.append("jixS11nRtti *s11n_build_%s()" % T)
        out.append("{")
        out.append("    return ndbindsequence(nd_s11n_cache.%s, %s::rtti(), %s, s11n_create_%s, s11n_cast_%s,"
                   % (T, C, cstr("vuro:" + local_id(t)), T, T))
        out.append("                          s11n_createReserved_%s, s11n_setElement_%s, s11n_marshal_%s);" % (T, T, T))
        out.append("}")
    else:
        out.append("void s11n_setValue_%s(void *p, const char *key, %s) { static_cast<%s *>(p)->set(key, %s); }"
                   % (T, sig, C, val))
        out.append("void s11n_marshal_%s(xobject *o, jixXMLSerializerAPI *api)" % T)
        out.append("{")
        out.append("    ndmarshaldictionary<%s>(o, api, %s, %s);" % (C, constant(t, "key"), constant(t, "value")))
        out.append("}")
        entry_id = cstr("vuro:" + local_id(t, t.entry)) if t.entry else '""'
        out.append("jixS11nRttiDictEntry *s11n_entry_%s()" % T)
        out.append("{")
        out.append("    return ndbindentry(nd_s11n_cache.%s, %s, %s);" % (entry_slot(t), value_getter(e), entry_id))
        out.append("}")
        out.append("jixS11nRtti *s11n_build_%s()" % T)
        out.append("{")
        out.append("    return ndbinddictionary(nd_s11n_cache.%s, %s::rtti(), %s, s11n_entry_%s(), s11n_create_%s,"
                   % (T, C, cstr("vuro:" + local_id(t)), T, T))
        out.append("                            s11n_cast_%s, s11n_createReserved_%s, s11n_setValue_%s, s11n_marshal_%s);"
                   % (T, T, T, T))
        out.append("}")
    out.append("")


def emit_unit(module):
    out = ["/*", "** XML binding of schema module %s." % module.name, "*/", HEADER_NOTE.rstrip()]
    out.append('#include "%s/%s_s11n.h"' % (GEN_DIR, module.name))
    out.append("")
    for m in base_modules(module):
        out.append('#include "%s/%s_s11n.h"' % (GEN_DIR, m.name))
    out.append('#include "%s"' % CACHE_HEADER)
    out.append("")
    consts = [c for t in module.types if t.bound for c in own_constants(t)]
    for c, _ in consts:
        out.append("constinit xloadstring %s;" % c)
    out.append("")
    for t in module.types:
        if not t.bound:
            continue
        if t.kind in (M.STRUCT, M.UNION):
            emit_object(t, out)
        else:
            emit_container(t, out)
    out.append("void s11n_register_%s()" % module.binding)
    out.append("{")
    out.append("    ndbindprefix();")
    for t in module.types:
        if not t.bound:
            continue
        out.append("    ndbindregister(%s, s11n_build_%s());" % (cstr(local_id(t)), tid(t)))
        if t.kind == M.DICTIONARY and t.entry:
            out.append("    ndbindregister(%s, s11n_entry_%s());" % (cstr(local_id(t, t.entry)), tid(t)))
    out.append("}")
    out.append("")
    if consts:
        out.append("static const ndbindname s11n_names[] = {")
        out.extend("    {&%s, %s}," % (c, cstr(n)) for c, n in consts)
        out.append("};")
    out.append("const ndbindunit s11n_unit_%s = {%s, %s, %d, s11n_register_%s};"
               % (module.binding, cstr(module.binding), "s11n_names" if consts else "nullptr", len(consts),
                  module.binding))
    return "\n".join(out) + "\n"


# ---- whole schema ----

def emit_cache(schema):
    out = ["/*", "** One serializer descriptor slot per bound type and per dictionary entry, empty",
           "** at load, written once by the type's builder.", "*/", HEADER_NOTE.rstrip(), "#pragma once", "",
           '#include "jix/jixsoap/jixsoapsrc/jixsoaprtti.h"', "", "struct nd_s11n_cache_slots {"]
    for m in bound_modules(schema):
        for t in m.types:
            if t.bound:
                out.append("    %s *%s = nullptr;" % (DESCRIPTOR[t.kind], tid(t)))
                if t.kind == M.DICTIONARY:
                    out.append("    jixS11nRttiDictEntry *%s = nullptr;" % entry_slot(t))
    out.append("};")
    out.append("extern nd_s11n_cache_slots nd_s11n_cache;")
    return "\n".join(out) + "\n"


def emit_table(schema):
    out = ["/*", "** The bound modules in registration order, and the descriptor cache.", "*/",
           HEADER_NOTE.rstrip(), '#include "%s"' % CACHE_HEADER, '#include "nd/binding/ndbind.h"', ""]
    mods = bound_modules(schema)
    for m in mods:
        out.append("extern const ndbindunit s11n_unit_%s;" % m.binding)
    out.append("")
    out.append("nd_s11n_cache_slots nd_s11n_cache;")
    out.append("")
    out.append("const ndbindunit *const ndbindtable[] = {")
    out.extend("    &s11n_unit_%s," % m.binding for m in mods)
    out.append("};")
    out.append("const int32_t ndbindcount = %d;" % len(mods))
    return "\n".join(out) + "\n"


def emit_all(schema):
    out = ["/*", "** Every binding header; the bound types and the dictionaries' entries for tests.", "*/",
           HEADER_NOTE.rstrip(), "#pragma once", ""]
    mods = bound_modules(schema)
    for m in mods:
        out.append('#include "%s/%s_s11n.h"' % (GEN_DIR, m.name))
    out.append('#include "%s"' % CACHE_HEADER)
    out.append("")
    out.append("/* X(T, builder) per bound type, in registration order. */")
    out.append("#define ND_EACH_BINDING(X) \\")
    out.extend("    X(%s, s11n_build_%s) \\" % (tid(t), tid(t)) for m in mods for t in m.types if t.bound)
    out.append("")
    out.append("/* X(T, entry builder) per dictionary. */")
    out.append("#define ND_EACH_ENTRY(X) \\")
    out.extend("    X(%s, s11n_entry_%s) \\" % (tid(t), tid(t))
               for m in mods for t in m.types if t.bound and t.kind == M.DICTIONARY)
    out.append("")
    return "\n".join(out) + "\n"


def emit(schema, out_dir, write_if_changed):
    for m in bound_modules(schema):
        write_if_changed("%s/%s_s11n.h" % (GEN_DIR, m.name), emit_header(m))
        write_if_changed("%s/%s_s11n.cpp" % (GEN_DIR, m.name), emit_unit(m))
    write_if_changed(CACHE_HEADER, emit_cache(schema))
    write_if_changed(TABLE_UNIT, emit_table(schema))
    write_if_changed(ALL_HEADER, emit_all(schema))
