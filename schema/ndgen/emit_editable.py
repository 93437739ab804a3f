"""Editable layer emitter: the wrappers `<Class>_m` and modified copies
`<Class>_mi` of the family tables (`*.ndw`), one header and one unit per table
file. What it writes is class definitions over the hand-written templates of
nd/editable/ (ndwrapper, ndforward, ndcurrentof, xtcseq_m, xtcdict_m); every
editing operation is written by hand beside them. Outputs:

    nd/gen/editable/<file>.h     the wrappers, then the copies
    nd/gen/editable/<file>.cpp   constructors, getters, setters and the making of each copy
"""

from . import families as F
from . import model as M
from .emit_cpp import HEADER_NOTE, cpp_param, cpp_value

GEN_DIR = "nd/gen/editable"


def header_path(unit):
    return "%s/%s.h" % (GEN_DIR, unit)


def hand_copy_header(fam):
    """The hand-written copy class of a `hand` row, included once the wrappers are defined."""
    return "nd/editable/%s_mi.h" % fam.type.class_name.lower()


def extra_header(unit):
    """The declarations of the hand-written members of a table's `extra` rows."""
    return "nd/editable/%s_extra.h" % unit


def extra_macro(cls):
    """The macro of the extra header that lists a class's further members."""
    return cls + "_EXTRA"


def by_type(schema):
    return {f.type: f for f in schema.families}


def collection_class(a, fams):
    """The editable collection class of a collection attribute."""
    t = a.type
    elem = fams[t.element]
    if t.kind == M.SEQUENCE:
        return "xtcseq_m<%s, %s>" % (t.class_name, elem.wrapper)
    return "xtcdict_m<%s, %s, %s>" % (t.class_name, t.element.class_name, elem.wrapper)


def member_type(m, fams):
    a = m.attribute
    if m.kind == F.WRAPPED:
        return "xrchandle<%s>" % fams[a.type].wrapper
    if m.kind == F.COLLECTION:
        return "xrchandle<%s>" % collection_class(a, fams)
    return cpp_value(a.type)


def params(decls):
    return ", ".join(decls)


def schema_order(fam):
    """The copy's members in the schema's attribute order (its constructor's order)."""
    return [m for m in (fam.member(a.name) for a in fam.type.all_attributes) if m is not None and m.kind != F.NULL]


def answers_null(fam, a):
    """Whether wrapper and copy answer a null handle for attribute a, whatever the object holds."""
    m = fam.member(a.name)
    return m is not None and m.kind == F.NULL


def includes(fam_list, fams):
    mods, units = [], []
    for fam in fam_list:
        refs = [fam.type] + [m.attribute.type for m in fam.members]
        for r in refs:
            if isinstance(r, M.Type) and r.module.name not in mods:
                mods.append(r.module.name)
        for m in fam.members:
            if m.kind in (F.WRAPPED, F.COLLECTION):
                other = fams[m.attribute.type if m.kind == F.WRAPPED else m.attribute.type.element]
                if other.unit != fam.unit and other.unit not in units:
                    units.append(other.unit)
    return mods, units


def emit_wrapper(fam, out):
    t = fam.type
    w, x, mi = fam.wrapper, t.class_name, fam.copy_class
    out.append("class %s : public ndwrapper<%s, %s, %s> {" % (w, w, x, mi))
    out.append("public:")
    out.append("    static constexpr bool ndnullcopy = %s;" % ("true" if fam.nullcopy else "false"))
    out.append("    explicit %s(xrchandle<%s> source);" % (w, x))
    out.append("    ~%s() override;" % w)
    out.append("    static xrchandle<%s> makecopy(%s *source);" % (mi, x))
    if t.kind == M.UNION:
        out.append("    int32_t getDiscr() override;")
    for a in t.all_attributes:
        out.append("    %s get%s() override;" % (cpp_value(a.type), a.name))
        if a.set:
            out.append("    void set%s(%svalue) override;" % (a.name, cpp_param(a.type)))
    if fam.extra:
        out.append("    %s" % extra_macro(w))
    out.append("};")
    out.append("")


def emit_copy(fam, fams, out):
    t = fam.type
    mi = fam.copy_class
    if fam.copy == F.LEAF:
        out.append("class %s : public %s {" % (mi, t.impl_name))
        out.append("public:")
        out.append("    using %s::%s;" % (t.impl_name, t.impl_name))
        out.append("    ~%s() override;" % mi)
        out.append("};")
        out.append("")
        return
    out.append("class %s : public virtual %s {" % (mi, t.class_name))
    out.append("public:")
    out.append("    %s(%s);" % (mi, params("%s %s" % (member_type(m, fams), m.name) for m in schema_order(fam))))
    out.append("    ~%s() override;" % mi)
    for a in t.all_attributes:
        out.append("    %s get%s() override;" % (cpp_value(a.type), a.name))
        if a.set:
            out.append("    void set%s(%svalue) override;" % (a.name, cpp_param(a.type)))
    if fam.extra:
        out.append("    %s" % extra_macro(mi))
    out.append("")
    for m in fam.members:
        if m.kind != F.NULL:
            out.append("    %s %s;" % (member_type(m, fams), m.name))
    out.append("};")
    out.append("")


def emit_header(unit, fam_list, fams):
    mods, units = includes(fam_list, fams)
    out = ["/*", "** Editable wrappers and modified copies of the family table %s.ndw." % unit, "*/", HEADER_NOTE.rstrip(),
           "#pragma once", "", "#include \"nd/editable/ndeditable.h\"", "#include \"nd/editable/xtcseq_m.h\""]
    out += ["#include \"nd/gen/%s.h\"" % m for m in mods]
    out += ["#include \"%s\"" % header_path(u) for u in units]
    out.append("")
    for fam in fam_list:
        out.append("class %s;" % fam.wrapper)
        out.append("class %s;" % fam.copy_class)
    out.append("")
    if any(f.extra for f in fam_list):
        # After the forward declarations, so the extra header may name them.
        out.append("#include \"%s\"" % extra_header(unit))
        out.append("")
    for fam in fam_list:
        emit_wrapper(fam, out)
    for fam in fam_list:
        if fam.copy != F.HAND:
            emit_copy(fam, fams, out)
        else:
            out.append("#include \"%s\"" % hand_copy_header(fam))
            out.append("")
    return "\n".join(out) + "\n"


def read_expr(fam, a, source="source"):
    """The wrapped object's value of attribute a."""
    if fam.nullcopy:
        return "ndforward(%s, &%s::get%s)" % (source, fam.type.class_name, a.name)
    return "%s->get%s()" % (source, a.name)


def emit_makecopy(fam, fams, out):
    t = fam.type
    w, x, mi = fam.wrapper, t.class_name, fam.copy_class
    if fam.copy == F.HAND or fam.build == "hand":
        return  # written by hand
    out.append("xrchandle<%s> %s::makecopy(%s *source)" % (mi, w, x))
    out.append("{")
    attrs = {a.name: a for a in t.all_attributes}
    if fam.copy == F.LEAF:
        if fam.build == "memberwise":
            out.append("    return xrchandle<%s>(new %s(%s));"
                       % (mi, mi, params(read_expr(fam, attrs[n]) for n in fam.build_args)))
        elif fam.build == "record":
            out.append("    const double values[] = {%s};" % params(read_expr(fam, attrs[n]) for n in fam.build_args))
            out.append("    return xrchandle<%s>(new %s(values));" % (mi, mi))
        else:
            names = fam.build_args or [m.name for m in fam.members]
            out.append("    xrchandle<%s> copy(new %s());" % (mi, mi))
            for n in names:
                out.append("    copy->set%s(%s);" % (n, read_expr(fam, attrs[n])))
            out.append("    return copy;")
        out.append("}")
        out.append("")
        return
    args = []
    for m in schema_order(fam):
        a = m.attribute
        if m.kind == F.WRAPPED:
            out.append("    %s %s(new %s(%s));" % (member_type(m, fams), m.name, fams[a.type].wrapper,
                                                    read_expr(fam, a)))
        elif m.kind == F.COLLECTION:
            if fam.nullcopy:
                out.append("    %s %s;" % (member_type(m, fams), m.name))
                out.append("    if (source)")
                out.append("        %s = new %s(source->get%s());" % (m.name, collection_class(a, fams), a.name))
            else:
                out.append("    %s %s(new %s(source->get%s()));" % (member_type(m, fams), m.name,
                                                                    collection_class(a, fams), a.name))
        args.append(m.name if m.kind in (F.WRAPPED, F.COLLECTION) else read_expr(fam, a))
    out.append("    return xrchandle<%s>(new %s(%s));" % (mi, mi, params(args)))
    out.append("}")
    out.append("")


def emit_unit(unit, fam_list, fams):
    out = [HEADER_NOTE.rstrip(), "#include \"%s\"" % header_path(unit), ""]
    for fam in fam_list:
        t = fam.type
        w, x, mi = fam.wrapper, t.class_name, fam.copy_class
        out.append("%s::%s(xrchandle<%s> source) : ndwrapper(source) {}" % (w, w, x))
        out.append("%s::~%s() {}" % (w, w))
        if t.kind == M.UNION:
            out.append("int32_t %s::getDiscr() { return ndforward(current(), &%s::getDiscr); }" % (w, x))
        for a in t.all_attributes:
            if answers_null(fam, a):
                out.append("%s %s::get%s() { return %s(); }" % (cpp_value(a.type), w, a.name, cpp_value(a.type)))
                continue
            out.append("%s %s::get%s() { return ndforward(currentobject(), &%s::get%s); }"
                       % (cpp_value(a.type), w, a.name, x, a.name))
            if not a.set or fam.setters == "hand":
                continue
            out.append("void %s::set%s(%svalue)" % (w, a.name, cpp_param(a.type)))
            out.append("{")
            if fam.setters == "copy":
                out.append("    xrchandle<%s> object = modifiable();" % mi)
            else:
                out.append("    xrchandle<%s> object = current();" % x)
            out.append("    if (!object.isNull())")
            out.append("        object->set%s(value);" % a.name)
            out.append("}")
        out.append("")
        emit_makecopy(fam, fams, out)
        if fam.copy == F.HAND:
            continue
        out.append("%s::~%s() {}" % (mi, mi))
        if fam.copy == F.LEAF:
            out.append("")
            continue
        order = schema_order(fam)
        out.append("%s::%s(%s)" % (mi, mi, params("%s %s" % (member_type(m, fams), m.name) for m in order)))
        out.append("    : %s" % params("%s(%s)" % (m.name, m.name) for m in fam.members if m.kind != F.NULL))
        out.append("{")
        out.append("}")
        for a in t.all_attributes:
            m = fam.member(a.name)
            if m.kind == F.NULL:
                out.append("%s %s::get%s() { return %s(); }" % (cpp_value(a.type), mi, a.name, cpp_value(a.type)))
                continue
            held = m.kind in (F.WRAPPED, F.COLLECTION)
            body = "ndcurrentof(%s)" % m.name if held else m.name
            out.append("%s %s::get%s() { return %s; }" % (cpp_value(a.type), mi, a.name, body))
            if not a.set:
                continue
            if m.kind == F.WRAPPED:
                store = "%s = new %s(value);" % (m.name, fams[a.type].wrapper)
            elif m.kind == F.COLLECTION:
                store = "%s = new %s(value);" % (m.name, collection_class(a, fams))
            else:
                store = "%s = value;" % m.name
            out.append("void %s::set%s(%svalue) { %s }" % (mi, a.name, cpp_param(a.type), store))
        out.append("")
    return "\n".join(out)


def emit(schema, out_dir, write_if_changed):
    fams = by_type(schema)
    units = []
    for fam in schema.families:
        if fam.unit not in units:
            units.append(fam.unit)
    for unit in units:
        fam_list = [f for f in schema.families if f.unit == unit]
        write_if_changed(header_path(unit), emit_header(unit, fam_list, fams))
        write_if_changed("%s/%s.cpp" % (GEN_DIR, unit), emit_unit(unit, fam_list, fams))
