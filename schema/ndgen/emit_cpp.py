"""C++ emitter: one header and one unit per module, and the forcing table.

What it writes is class definitions, tables and one-line instantiations of the
hand-written templates in nd/schema/ndclass.h and nd/descriptors/ndrtti.h;
every algorithm lives there. Outputs (relative to the output directory):

    nd/gen/<module>.h     interface, implementation and named container classes
    nd/gen/<module>.cpp   descriptor tables, accessors, casts, factories, forcing
    nd/gen/ndforcetable.cpp   the modules' forcing functions in forcing order
    nd/gen/ndall.h        every module's header, and a list of every factory for tests
"""

from . import model as M

GEN_DIR = "nd/gen"
FORCE_TABLE = GEN_DIR + "/ndforcetable.cpp"
ALL_HEADER = GEN_DIR + "/ndall.h"

SCALAR_CPP = {"int": "int32_t", "bool": "unsigned char", "real": "double"}
SCALAR_GETTER = {"int": "ndtype_int", "bool": "ndtype_bool", "real": "ndtype_real", "string": "ndtype_string",
                 "object": "ndtype_object"}
BUILTIN_CLASS = {"intseq": "xintsequence", "stringseq": "xstringsequence", "stringdict": "xstringdictionary",
                 "object": "xobject"}

HEADER_NOTE = "/* Generated from the ND schema source by ndgen; edit the schema, not this file. */\n"


def hand_header(module):
    """The hand-written implementation classes of a module's `hand` types."""
    return "nd/schema/%s_hand.h" % module.name


def extra_header(module):
    """The declarations of a module's `extra` members (bodies in the matching .cpp)."""
    return "nd/schema/%s_extra.h" % module.name


def extra_macro(cls):
    """The macro of the extra header that lists a class's further members."""
    return cls + "_EXTRA"


def emit_extra(cls, out):
    """A class's further members, declared by the module's extra header."""
    out.append("    %s" % extra_macro(cls))


def extra_classes(t):
    """The classes of t that take further members: the interface, and the
    implementation unless it is written by hand or t is a shell (operations
    of a service interface that clients implement)."""
    return [t.class_name] + ([t.impl_name] if t.impl_name and not t.hand else [])


def stored(t):
    """Attributes the implementation holds: all but the computed ones."""
    return [a for a in t.attributes if not a.computed]


def under_hand(t):
    """Whether a hand-written class is in t's implementation lattice."""
    return any(b.hand for b in t.bases)


# ---- C++ spellings ----

def cpp_value(ref):
    """The C++ type of a member, getter result or element of the schema type ref."""
    if isinstance(ref, M.Builtin):
        if ref.name in SCALAR_CPP:
            return SCALAR_CPP[ref.name]
        if ref.name == "string":
            return "xstring"
        return "xrchandle<%s>" % BUILTIN_CLASS[ref.name]
    return "xrchandle<%s>" % ref.class_name


def cpp_param(ref):
    """A setter's parameter: handles and scalars by value, strings by reference."""
    v = cpp_value(ref)
    return "const xstring &" if v == "xstring" else v + " "


def type_getter(ref):
    if isinstance(ref, M.Builtin):
        if ref.name in SCALAR_GETTER:
            return SCALAR_GETTER[ref.name]
        return "ndtype<%s>" % BUILTIN_CLASS[ref.name]
    return "ndtype<%s>" % ref.class_name


def unset_value(ref):
    if isinstance(ref, M.Builtin) and ref.name in SCALAR_CPP:
        return {"int": "XINT_NULL", "bool": "XBOOL_NULL", "real": "XREAL_NULL"}[ref.name]
    return None


def cstr(text):
    return '"%s"' % text


def int_literal(v):
    return "(int32_t)0x80000000" if v == -0x80000000 else str(v)


def container_base(t):
    elem = t.element
    plain = isinstance(elem, M.Builtin) and elem.name in SCALAR_CPP
    if t.kind == M.SEQUENCE:
        return ("xtssequence" if plain else "xtcsequence") + "<%s>" % cpp_value(elem)
    return ("xtsdictionary" if plain else "xtcdictionary") + "<%s>" % cpp_value(elem)


# ---- ordering ----

def referenced_modules(module):
    """Other modules whose classes this module's header needs complete."""
    seen = []

    def add(ref):
        if isinstance(ref, M.Type) and ref.module is not module and ref.module not in seen:
            seen.append(ref.module)

    for t in module.types:
        add(t.base)
        add(t.element)
        for a in t.attributes:
            add(a.type)
    return seen


def by_base(types):
    """Structs and unions with each base before the types deriving from it."""
    done, out = set(), []

    def visit(t):
        if id(t) in done:
            return
        if t.base is not None and t.base in types:
            visit(t.base)
        done.add(id(t))
        out.append(t)

    for t in types:
        visit(t)
    return out


# ---- header ----

def type_statics(t, out):
    """The descriptor getter (its cache tested inline) and the casts every type has."""
    cls = t.class_name
    out.append("    static %s *rtti() { return ndcache ? ndcache : ndbuild(); }" % t.descriptor_class)
    out.append("    static void *cast(%s *self, xrtti *type);" % cls)
    out.append("    static %s *narrow(xobject *o);" % cls)
    out.append("    static %s *narrowOrNull(xobject *o);" % cls)


def type_overrides(t, out):
    """The two xobject overrides and the descriptor cache; closes the class."""
    kind = t.descriptor_class
    out.append("    xrttiobject *xgettype() override;")
    out.append("    void *xcast(xrtti *type) override;")
    out.append("")
    out.append("private:")
    out.append("    static inline %s *ndcache = nullptr;" % kind)
    out.append("    static %s *ndbuild();" % kind)
    out.append("};")
    out.append("")


def emit_interface(t, out):
    cls = t.class_name
    if t.kind == M.UNION:
        out.append("class %s : public xobject {" % cls)
        out.append("public:")
        out.append("    typedef void ndbase;")
    elif t.base is not None:
        out.append("class %s : public virtual %s {" % (cls, t.base.class_name))
        out.append("public:")
        out.append("    typedef %s ndbase;" % t.base.class_name)
    else:
        out.append("class %s : public virtual xobject {" % cls)
        out.append("public:")
        out.append("    typedef void ndbase;")
    out.append("    static constexpr const char *ndname = %s;" % cstr(t.registry_name))
    if t.kind == M.UNION:
        out.append("    virtual int32_t getDiscr() = 0;")
        for a in t.attributes:
            v = cpp_value(a.type)
            out.append("    virtual %s get%s() = 0;" % (v, a.name))
            if t.getters_only:
                continue
            if v == "xstring":
                out.append("    virtual xstring set%s(const xstring &value) = 0;" % a.name)
            else:
                out.append("    virtual void set%s(%svalue) = 0;" % (a.name, cpp_param(a.type)))
    else:
        for a in t.attributes:
            out.append("    virtual %s get%s() = 0;" % (cpp_value(a.type), a.name))
            if a.set:
                out.append("    virtual void set%s(%svalue) = 0;" % (a.name, cpp_param(a.type)))
    if t.extra:
        emit_extra(cls, out)
    out.append("")
    type_statics(t, out)
    if t.kind == M.UNION:
        out.append("    static xany &xget_discr(xany &out, xobject *o);")
    for a in t.attributes:
        out.append("    static xany &xget_%s(xany &out, xobject *o);" % a.name)
    type_overrides(t, out)


def emit_container(t, out):
    cls = t.class_name
    base = container_base(t)
    out.append("class %s : public %s {" % (cls, base))
    out.append("public:")
    out.append("    typedef %s ndvalue;" % cpp_value(t.element))
    out.append("    static constexpr const char *ndname = %s;" % cstr(t.registry_name))
    out.append("    %s() {}" % cls)
    out.append("    explicit %s(int32_t capacity) : %s(capacity) {}" % (cls, base))
    out.append("    static %s *create();" % cls)
    out.append("    static %s *create(int32_t capacity);" % cls)
    type_statics(t, out)
    if t.kind == M.SEQUENCE:
        out.append("    static int32_t xlength(xobject *o);")
        out.append("    static xany &xget_item(xany &out, xobject *o, int32_t index);")
    else:
        out.append("    static int32_t xcount(xobject *o);")
        out.append("    static bool xget_value(xobject *o, const char *key, xany &out);")
        out.append("    static bool xget_key_at(xobject *o, int32_t index, xstring &key);")
        out.append("    static bool xget_value_at(xobject *o, int32_t index, xany &out);")
    type_overrides(t, out)


def emit_union_impl(t, out):
    cls, impl = t.class_name, t.impl_name
    discr = int_literal(t.discr_default)
    inits = ["discr(%s)" % discr] + ["%s(%s)" % (a.name, unset_value(a.type)) for a in t.attributes
                                      if unset_value(a.type)]
    out.append("class %s : public %s {" % (impl, cls))
    out.append("public:")
    if not t.no_default:
        out.append("    %s() : %s {}" % (impl, ", ".join(inits)))
    # The factory constructor writes what the default one does: nothing read
    # from a union element without a discriminator is ever unwritten.
    out.append("    %s(ndfactory_t, int32_t) : %s {}" % (impl, ", ".join(inits)))
    out.append("    int32_t getDiscr() override { return discr; }")
    for a in t.attributes:
        v = cpp_value(a.type)
        out.append("    %s get%s() override { return %s; }" % (v, a.name, a.name))
        setcase = "ndsetcase(discr, %s, value, %d)" % (a.name, a.label)
        # Without setters in the interface the label-writing ones are the class's own.
        if t.getters_only:
            ret, body = ("xstring", "return " + setcase) if v == "xstring" else ("void", setcase)
            out.append("    %s set%s(%svalue) { %s; }" % (ret, a.name, cpp_param(a.type), body))
            continue
        if v == "xstring":
            out.append("    xstring set%s(const xstring &value) override { return %s; }" % (a.name, setcase))
        else:
            out.append("    void set%s(%svalue) override { %s; }" % (a.name, cpp_param(a.type), setcase))
    out.append("    virtual void rawSetDiscr(int32_t value) { discr = value; }")
    for a in t.attributes:
        out.append("    virtual void rawSet%s(%svalue) { %s = value; }" % (a.name, cpp_param(a.type), a.name))
    if t.extra:
        emit_extra(impl, out)
    out.append("    static %s *factory(int32_t tag);" % impl)
    out.append("")
    out.append("    int32_t discr;")
    for a in t.attributes:
        out.append("    %s %s;" % (cpp_value(a.type), a.name))
    out.append("};")
    out.append("")


def lattice(t):
    """Base chain (oldest first) and t: the implementation classes of the lattice."""
    return t.bases + [t]


def emit_struct_impl(t, out):
    cls, impl = t.class_name, t.impl_name
    chain = lattice(t)
    # A hand-written base builds itself only through the factory constructor
    # here; the other constructors of such a lattice are written by hand.
    only_factory = under_hand(t)
    bases = ["public virtual %s" % cls]
    if t.base is not None:
        bases.append("public virtual %s" % t.base.impl_name)
    out.append("class %s : %s {" % (impl, ", ".join(bases)))
    out.append("public:")
    out.append("    typedef %s ndbaseimpl;" % (t.base.impl_name if t.base is not None else "ndnoimpl"))
    own_unset = ["%s(%s)" % (a.name, unset_value(a.type)) for a in t.attributes if unset_value(a.type)]
    if not t.no_default and not only_factory:
        out.append("    %s()%s {}" % (impl, " : " + ", ".join(own_unset) if own_unset else ""))
    # Factory constructor: every implementation class of the lattice by its own
    # factory constructor (virtual bases are built by the most derived class).
    finits = ["%s(f, tag)" % b.impl_name for b in chain[:-1]] + own_unset
    fparams = "ndfactory_t f, int32_t tag" if t.base is not None else "ndfactory_t, int32_t"
    out.append("    %s(%s)%s {}" % (impl, fparams, " : " + ", ".join(finits) if finits else ""))
    every = t.all_attributes
    if every and not t.no_memberwise and not only_factory:
        params = ", ".join("%s%s" % (cpp_param(a.type).replace("const xstring &", "xstring "), a.name)
                           for a in every)
        minits = []
        for b in chain[:-1]:
            n = len(b.all_attributes)
            if n:
                minits.append("%s(%s)" % (b.impl_name, ", ".join(a.name for a in b.all_attributes)))
        minits += ["%s(%s)" % (a.name, a.name) for a in t.attributes]
        explicit = "explicit " if len(every) == 1 else ""
        out.append("    %s%s(%s)%s {}" % (explicit, impl, params, " : " + ", ".join(minits) if minits else ""))
    for a in t.attributes:
        out.append("    %s get%s() override { return %s; }" % (cpp_value(a.type), a.name, a.name))
    for a in t.attributes:
        virt = "" if a.set else "virtual "
        over = " override" if a.set else ""
        out.append("    %svoid set%s(%svalue)%s { %s = value; }" % (virt, a.name, cpp_param(a.type), over, a.name))
    setters = ", ".join("&%s::set%s" % (impl, a.name) for a in t.attributes if cpp_value(a.type) != "xstring")
    out.append("    typedef ndsetters<%s> ndownsetters;" % setters)
    if t.extra:
        emit_extra(impl, out)
    out.append("    static %s *factory(int32_t tag);" % impl)
    if t.attributes:
        out.append("")
    for a in t.attributes:
        out.append("    %s %s;" % (cpp_value(a.type), a.name))
    out.append("};")
    out.append("")


def emit_hand_setters(t, out):
    """The factory's setter table of a hand-written class, named by the schema."""
    setters = ", ".join("&%s::set%s" % (t.impl_name, a.name) for a in stored(t) if cpp_value(a.type) != "xstring")
    out.append("template <> struct ndimplsetters<%s> : ndsetters<%s> {};" % (t.impl_name, setters))
    out.append("")


def emit_hand_checks(t, out):
    """Every stored attribute's setter of a hand-written class, by its exact type."""
    impl = t.impl_name
    for a in stored(t):
        out.append("static_assert(ndhassetter<%s, %s>(&%s::set%s));"
                   % (impl, cpp_param(a.type).rstrip(), impl, a.name))


def emit_header(module):
    out = ["/*", "** ND classes of schema module %s." % module.name, "*/"]
    out.append(HEADER_NOTE.rstrip())
    out.append("#pragma once")
    out.append("")
    out.append("#include <cstdint>")
    out.append("")
    for m in referenced_modules(module):
        out.append('#include "%s/%s.h"' % (GEN_DIR, m.name))
    out.append('#include "jix/jixstd/services/xnamedcont.h"')
    out.append('#include "jix/jixstd/services/xrtti.h"')
    out.append('#include "nd/schema/ndclass.h"')
    out.append("")
    for t in module.types:
        out.append("class %s;" % t.class_name)
    out.append("")
    extra = [t for t in module.types if t.extra]
    if extra:
        # After the forward declarations, so the extra header may name the
        # module's classes; it forward-declares what it names of others.
        out.append('#include "%s"' % extra_header(module))
        for t in extra:
            for cls in extra_classes(t):
                out.append("#ifndef %s" % extra_macro(cls))
                out.append('#error "%s declares no %s"' % (extra_header(module), extra_macro(cls)))
                out.append("#endif")
        out.append("")
    objects = [t for t in module.types if t.kind in (M.STRUCT, M.UNION)]
    for t in by_base(objects):
        emit_interface(t, out)
    for t in module.types:
        if t.kind in M.CONTAINER_KINDS:
            emit_container(t, out)
    hand = [t for t in objects if t.hand]
    if hand:
        out.append('#include "%s"' % hand_header(module))
        out.append("")
        for t in hand:
            if t.kind == M.STRUCT:
                emit_hand_setters(t, out)
    for t in by_base([t for t in objects if t.impl_name and not t.hand]):
        if t.kind == M.UNION:
            emit_union_impl(t, out)
        else:
            emit_struct_impl(t, out)
    out.append("/* Builds the module's descriptors in its forcing order. */")
    out.append("void ndforce_%s();" % module.name)
    return "\n".join(out) + "\n"


# ---- unit ----

def attr_rows(t, cls):
    rows = []
    for a in t.attributes:
        rows.append("    {%s, %s, %s, %s::xget_%s}," % (cstr(a.name), type_getter(a.type),
                                                          "true" if a.optional else "false", cls, a.name))
    return rows


def emit_object_unit(t, out):
    cls = t.class_name
    counted = "true" if t.counted else "false"
    n = len(t.attributes)
    table = "nullptr"
    if n:
        out.append("static const ndattrdef %s_attrs[] = {" % t.name)
        out.extend(attr_rows(t, cls))
        out.append("};")
        table = "%s_attrs" % t.name
    if t.kind == M.UNION:
        out.append("static const int32_t %s_labels[] = {%s};" % (t.name, ", ".join(str(a.label) for a in t.attributes)))
        out.append("xrttiunion *%s::ndbuild()" % cls)
        out.append("{")
        out.append("    static const nduniondef def = {%s, %s, xget_discr, %d, %s_labels, %s};"
                   % (cstr(t.registry_name), counted, n, t.name, table))
        out.append("    return ndbuildunion(ndcache, def);")
        out.append("}")
        out.append("xany &%s::xget_discr(xany &out, xobject *o) { return ndget<%s, &%s::getDiscr>(out, o); }"
                   % (cls, cls, cls))
    else:
        base = "ndbasetype<%s>" % t.base.class_name if t.base is not None else "nullptr"
        if t.base_object:
            base = "xrttiobject::get_object"
        out.append("xrttistruct *%s::ndbuild()" % cls)
        out.append("{")
        out.append("    static const ndstructdef def = {%s, %s, %s, %d, %s};"
                   % (cstr(t.registry_name), counted, base, n, table))
        out.append("    return ndbuildstruct(ndcache, def);")
        out.append("}")
    for a in t.attributes:
        out.append("xany &%s::xget_%s(xany &out, xobject *o) { return ndget<%s, &%s::get%s>(out, o); }"
                   % (cls, a.name, cls, cls, a.name))
    out.append("void *%s::cast(%s *self, xrtti *type) { return ndcast(self, type); }" % (cls, cls))
    emit_common(cls, out)
    if t.hand and t.kind == M.STRUCT:
        emit_hand_checks(t, out)
    if t.impl_name:
        maker = "ndunionfactory" if t.kind == M.UNION else "ndstructfactory"
        out.append("%s *%s::factory(int32_t tag) { return %s<%s>(tag); }" % (t.impl_name, t.impl_name, maker,
                                                                             t.impl_name))
    out.append("")


def emit_common(cls, out):
    out.append("%s *%s::narrow(xobject *o) { return ndnarrow<%s>(o); }" % (cls, cls, cls))
    out.append("%s *%s::narrowOrNull(xobject *o) { return ndnarrowornull<%s>(o); }" % (cls, cls, cls))
    out.append("xrttiobject *%s::xgettype() { return rtti(); }" % cls)
    out.append("void *%s::xcast(xrtti *type) { return cast(this, type); }" % cls)


def emit_container_unit(t, out):
    cls = t.class_name
    counted = "true" if t.counted else "false"
    flag = "true" if t.flag else "false"
    if t.kind == M.SEQUENCE:
        out.append("xrttisequence *%s::ndbuild()" % cls)
        out.append("{")
        out.append("    static const ndseqdef def = {%s, %s, %s, %s, xlength, xget_item};"
                   % (cstr(t.registry_name), counted, type_getter(t.element), flag))
        out.append("    return ndbuildsequence(ndcache, def);")
        out.append("}")
        out.append("int32_t %s::xlength(xobject *o) { return ndseqlength<%s>(o); }" % (cls, cls))
        out.append("xany &%s::xget_item(xany &out, xobject *o, int32_t index) { return ndseqitem<%s>(out, o, index); }"
                   % (cls, cls))
    else:
        out.append("xrttidictionary *%s::ndbuild()" % cls)
        out.append("{")
        out.append("    static const nddictdef def = {%s, %s, %s, %s, xcount, xget_value, xget_key_at, xget_value_at};"
                   % (cstr(t.registry_name), counted, type_getter(t.element), flag))
        out.append("    return ndbuilddictionary(ndcache, def);")
        out.append("}")
        out.append("int32_t %s::xcount(xobject *o) { return nddictcount<%s>(o); }" % (cls, cls))
        out.append("bool %s::xget_value(xobject *o, const char *key, xany &out) { return nddictvalue<%s>(o, key, out); }"
                   % (cls, cls))
        out.append("bool %s::xget_key_at(xobject *o, int32_t index, xstring &key) { return nddictkeyat<%s>(o, index, key); }"
                   % (cls, cls))
        out.append("bool %s::xget_value_at(xobject *o, int32_t index, xany &out) { return nddictvalueat<%s>(o, index, out); }"
                   % (cls, cls))
    out.append("%s *%s::create() { return ndcreate<%s>(); }" % (cls, cls, cls))
    out.append("%s *%s::create(int32_t capacity) { return ndcreate<%s>(capacity); }" % (cls, cls, cls))
    out.append("void *%s::cast(%s *self, xrtti *type) { return ndcontainercast(self, type); }" % (cls, cls))
    emit_common(cls, out)
    out.append("")


def emit_unit(module):
    out = ["/*", "** Descriptors, accessors, casts and factories of schema module %s." % module.name, "*/"]
    out.append(HEADER_NOTE.rstrip())
    out.append('#include "%s/%s.h"' % (GEN_DIR, module.name))
    out.append("")
    out.append('#include "nd/descriptors/ndrtti.h"')
    out.append("")
    for t in module.types:
        if t.kind in M.CONTAINER_KINDS:
            emit_container_unit(t, out)
        else:
            emit_object_unit(t, out)
    out.append("void ndforce_%s()" % module.name)
    out.append("{")
    for t in module.forcing:
        out.append("    %s::rtti();" % t.class_name)
    out.append("}")
    return "\n".join(out) + "\n"


def emit_force_table(schema):
    out = ["/*", "** The modules' descriptor forcing, in the forcing order of the schema source.", "*/"]
    out.append(HEADER_NOTE.rstrip())
    out.append('#include "nd/descriptors/ndforce.h"')
    out.append("")
    for m in schema.modules:
        out.append("void ndforce_%s();" % m.name)
    out.append("")
    out.append("const ndforcerow ndforcetable[] = {")
    for m in schema.modules:
        out.append("    {%s, ndforce_%s}," % (cstr(m.name), m.name))
    out.append("};")
    out.append("const int32_t ndforcecount = %d;" % len(schema.modules))
    return "\n".join(out) + "\n"


def emit_all_header(schema):
    """Every module's header, and ND_EACH_FACTORY(X): X(C) for each implementation class C."""
    out = ["/*", "** Every module of the schema, and its implementation classes' factories.", "*/"]
    out.append(HEADER_NOTE.rstrip())
    out.append("#pragma once")
    out.append("")
    for m in schema.modules:
        out.append('#include "%s/%s.h"' % (GEN_DIR, m.name))
    out.append("")
    out.append("#define ND_EACH_FACTORY(X) \\")
    impls = [t.impl_name for t in schema.types if t.impl_name]
    out.extend("    X(%s) \\" % c for c in impls)
    out.append("")
    return "\n".join(out) + "\n"


def emit(schema, out_dir, write_if_changed):
    for m in schema.modules:
        write_if_changed("%s/%s.h" % (GEN_DIR, m.name), emit_header(m))
        write_if_changed("%s/%s.cpp" % (GEN_DIR, m.name), emit_unit(m))
    write_if_changed(FORCE_TABLE, emit_force_table(schema))
    write_if_changed(ALL_HEADER, emit_all_header(schema))
