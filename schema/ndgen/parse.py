"""Parser of the line-oriented schema source (see schema/README.md).

Builds the model with type references left as text; validate.resolve() binds them.
"""

import os
import re

from . import model as M

NAME = r"[A-Za-z_][A-Za-z0-9_]*"
REF = r"(?:%s::)?%s" % (NAME, NAME)
INT = r"-?(?:0[xX][0-9A-Fa-f]+|[0-9]+)"

RE_MODULE = re.compile(r"^module\s+(%s)\s*$" % NAME)
RE_PREFIX = re.compile(r"^prefix\s+(%s)\s*$" % NAME)
RE_BINDING = re.compile(r"^binding\s+(%s)\s*$" % NAME)
RE_FORCE = re.compile(r"^force\s+(%s)\s*$" % REF)
RE_STRUCT = re.compile(r"^struct\s+(%s)\s*(?::\s*(%s)\s*)?$" % (NAME, REF))
RE_UNION = re.compile(r"^union\s+(%s)\s*$" % NAME)
RE_CONTAINER = re.compile(r"^(sequence|dictionary)\s+(%s)\s+of\s+(%s)\s*$" % (NAME, REF))
RE_ATTR = re.compile(r"^(?:(%s)\s+)?(%s)\s*:\s*(%s)\s*$" % (INT, NAME, REF))
RE_ORDER = re.compile(r"^(forcing|registration)\s+(%s)\s*$" % NAME)

# Type options: name -> (kinds allowed, takes an argument)
TYPE_OPTIONS = {
    "uncounted": (M.KINDS, False),
    "shell": ((M.STRUCT,), False),
    "hand": ((M.STRUCT, M.UNION), False),
    "extra": ((M.STRUCT, M.UNION), False),
    "nodefault": ((M.STRUCT, M.UNION), False),
    "nomemberwise": ((M.STRUCT,), False),
    "getters": ((M.UNION,), False),
    "discr": ((M.UNION,), True),
    "flag": (M.CONTAINER_KINDS, True),
    "id": (M.KINDS, True),
    "entry": ((M.DICTIONARY,), True),
}
# Options without a value: the model field each sets, and to what.
FLAG_OPTIONS = {
    "uncounted": ("counted", False),
    "shell": ("shell", True),
    "hand": ("hand", True),
    "extra": ("extra", True),
    "nodefault": ("no_default", True),
    "nomemberwise": ("no_memberwise", True),
    "getters": ("getters_only", True),
}
ATTR_OPTIONS = ("optional", "set", "computed")


def _int(text):
    return int(text, 16) if "x" in text.lower() else int(text, 10)


def _split(text):
    """Statement and its comma-separated options; '#' starts a comment."""
    text = text.split("#", 1)[0].strip()
    parts = [p.strip() for p in text.split(",")]
    return parts[0], parts[1:]


def _type_options(t, opts, file, line, problems):
    seen = set()
    for opt in opts:
        word, _, arg = opt.partition(" ")
        arg = arg.strip()
        if word not in TYPE_OPTIONS:
            problems.add(file, line, "unknown type option '%s'" % opt)
            continue
        kinds, takes_arg = TYPE_OPTIONS[word]
        if word in seen:
            problems.add(file, line, "option '%s' given twice" % word)
            continue
        seen.add(word)
        if t.kind not in kinds:
            problems.add(file, line, "option '%s' does not apply to a %s" % (word, t.kind))
            continue
        if takes_arg and not arg:
            problems.add(file, line, "option '%s' needs a value" % word)
            continue
        if not takes_arg and arg:
            problems.add(file, line, "option '%s' takes no value" % word)
            continue
        t.options.append(word + (" " + arg if arg else ""))
        if word in FLAG_OPTIONS:
            setattr(t, *FLAG_OPTIONS[word])
        elif word == "discr":
            if not re.fullmatch(INT, arg):
                problems.add(file, line, "discriminator default '%s' is no integer" % arg)
                continue
            v = _int(arg)
            if not -0x80000000 <= v <= 0x7FFFFFFF:
                problems.add(file, line, "discriminator default %s is out of the int range" % arg)
                continue
            t.discr_default = v
        elif word == "flag":
            if not re.fullmatch(INT, arg) or not 0 <= _int(arg) <= 255:
                problems.add(file, line, "flag byte '%s' is not 0 to 255" % arg)
                continue
            t.flag = _int(arg)
        elif word == "id":
            m = re.fullmatch(r"(%s)\.(%s)" % (NAME, NAME), arg)
            if not m:
                problems.add(file, line, "type id '%s' is not <module>.<Class>" % arg)
                continue
            t.id_module, t.id_class = m.group(1), m.group(2)
        elif word == "entry":
            if not re.fullmatch(NAME, arg):
                problems.add(file, line, "entry class '%s' is no name" % arg)
                continue
            t.entry = arg


def parse_module(path, text, problems):
    """Parse one <module>.nds file; returns the Module or None when it has no module line."""
    file = os.path.basename(path)
    mod = None
    current = None
    for lineno, raw in enumerate(text.splitlines(), 1):
        stmt, opts = _split(raw)
        if not stmt and not opts:
            continue
        if mod is None:
            m = RE_MODULE.match(stmt)
            if not m or opts:
                problems.add(file, lineno, "the first statement must be 'module <name>'")
                return None
            mod = M.Module(name=m.group(1), file=file, line=lineno)
            expected = os.path.splitext(file)[0]
            if mod.name != expected:
                problems.add(file, lineno, "module '%s' is in a file named for '%s'" % (mod.name, expected))
                mod.name = expected  # reported once; the orders and references use the file's name
            continue
        if RE_MODULE.match(stmt):
            problems.add(file, lineno, "second module statement")
            continue
        m = RE_PREFIX.match(stmt)
        if m and not opts:
            if mod.forcing:
                problems.add(file, lineno, "prefix must come before the first type")
            mod.prefix = m.group(1)
            continue
        m = RE_BINDING.match(stmt)
        if m and not opts:
            if mod.forcing:
                problems.add(file, lineno, "binding must come before the first type")
            if mod.binding_line:
                problems.add(file, lineno, "second binding statement")
            mod.binding = None if m.group(1) == "none" else m.group(1)
            mod.binding_line = lineno
            continue
        m = RE_FORCE.match(stmt)
        if m and not opts:
            # Resolved to the Type by validate.resolve().
            mod.forcing.append((m.group(1), file, lineno))
            current = None
            continue
        t = None
        m = RE_STRUCT.match(stmt)
        if m:
            t = M.Type(kind=M.STRUCT, name=m.group(1), module=mod, file=file, line=lineno, base_ref=m.group(2))
        m = m or RE_UNION.match(stmt)
        if m and t is None:
            t = M.Type(kind=M.UNION, name=m.group(1), module=mod, file=file, line=lineno)
        if t is None:
            m = RE_CONTAINER.match(stmt)
            if m:
                t = M.Type(kind=m.group(1), name=m.group(2), module=mod, file=file, line=lineno, element_ref=m.group(3))
        if t is not None:
            _type_options(t, opts, file, lineno, problems)
            mod.types.append(t)
            # A type's own getter call stands where it is defined.
            mod.forcing.append(t)
            current = t
            continue
        m = RE_ATTR.match(stmt)
        if m:
            if current is None or current.kind in M.CONTAINER_KINDS:
                problems.add(file, lineno, "attribute outside a struct or union")
                continue
            label, name, ref = m.group(1), m.group(2), m.group(3)
            # Reported, then kept, so that one slip does not cascade.
            if current.kind == M.UNION and label is None:
                problems.add(file, lineno, "union case '%s' needs a label" % name)
            if current.kind == M.STRUCT and label is not None:
                problems.add(file, lineno, "struct attribute '%s' takes no label" % name)
                label = None
            a = M.Attribute(name=name, type=None, type_ref=ref, index=len(current.attributes),
                            owner=current, file=file, line=lineno)
            if label is not None:
                a.label = _int(label)
                if not -0x80000000 <= a.label <= 0x7FFFFFFF:
                    problems.add(file, lineno, "label %s is out of the int range" % label)
            for opt in opts:
                if opt not in ATTR_OPTIONS:
                    problems.add(file, lineno, "unknown attribute option '%s'" % opt)
                elif getattr(a, opt):
                    problems.add(file, lineno, "option '%s' given twice" % opt)
                elif current.kind == M.UNION and opt != "optional":
                    problems.add(file, lineno, "option '%s' does not apply to a union case" % opt)
                else:
                    setattr(a, opt, True)
            current.attributes.append(a)
            continue
        problems.add(file, lineno, "cannot read '%s'" % raw.strip())
    if mod is None:
        problems.add(file, 1, "no module statement")
    elif not mod.binding_line:
        mod.binding = mod.name
    return mod


def parse_order(path, text, problems):
    """Parse order.nds: returns (forcing, registration), each a list of (module, line)."""
    file = os.path.basename(path)
    orders = {"forcing": [], "registration": []}
    for lineno, raw in enumerate(text.splitlines(), 1):
        stmt, opts = _split(raw)
        if not stmt and not opts:
            continue
        m = RE_ORDER.match(stmt)
        if not m or opts:
            problems.add(file, lineno, "cannot read '%s'" % raw.strip())
            continue
        orders[m.group(1)].append((m.group(2), lineno))
    return orders["forcing"], orders["registration"]
