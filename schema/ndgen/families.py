"""Family tables of the editable layer: which ND types have an editable wrapper
`<Class>_m` and a modified copy `<Class>_mi`, and what the copy holds of each
attribute. Read from the `*.ndw` files beside the modules, after the modules
are resolved (see schema/README.md, "Family tables").
"""

from __future__ import annotations

import os
import re
from dataclasses import dataclass, field
from typing import List, Optional

from . import model as M
from .parse import _split as split_statement

NAME = r"[A-Za-z_][A-Za-z0-9_]*"
RE_WRAPPER = re.compile(r"^wrapper\s+(%s)::(%s)\s*$" % (NAME, NAME))
RE_MEMBER = re.compile(r"^(%s)\s*:\s*(%s)\s*$" % (NAME, NAME))
RE_BUILD = re.compile(r"^build\s+(%s)((?:\s+%s)*)\s*$" % (NAME, NAME))

# What a copy holds of an attribute; of a `null` one nothing: the wrapper and
# the copy answer a null handle.
WRAPPED, COLLECTION, SHARED, COPIED, NULL = "wrapped", "collection", "shared", "copied", "null"
MEMBER_KINDS = (WRAPPED, COLLECTION, SHARED, COPIED, NULL)
# Kinds of copy: generated on the implementation class, generated on the
# interface, or written by hand (the row then generates the wrapper only).
LEAF, COMPOSITE, HAND = "leaf", "composite", "hand"
# How a leaf copy is built from the values read: the implementation's
# constructor over the named attributes in the given order, the same values
# as one array, the default constructor and then the setters, or by hand.
BUILD_FORMS = ("memberwise", "record", "setters", "hand")
# What a wrapper's interface setter does: make the copy and set it, set the
# current object, or a body written by hand.
SETTER_FORMS = ("copy", "current", "hand")


@dataclass(eq=False)
class Member:
    name: str
    kind: str
    attribute: Optional[M.Attribute] = None
    file: str = ""
    line: int = 0


@dataclass(eq=False)
class Family:
    """One wrapper row: the wrapped type, its copy kind and its members in the copy's order."""

    type_ref: str
    copy: str
    file: str
    line: int
    type: Optional[M.Type] = None
    nullcopy: bool = False  # a null wrapped object still gets a copy
    setters: Optional[str] = None
    extra: bool = False  # the wrapper and a generated copy declare hand-written members
    members: List[Member] = field(default_factory=list)
    build: Optional[str] = None
    build_args: List[str] = field(default_factory=list)
    build_line: int = 0

    @property
    def wrapper(self) -> str:
        return self.type.class_name + "_m"

    @property
    def copy_class(self) -> str:
        return self.type.class_name + "_mi"

    @property
    def unit(self) -> str:
        """The generated header and unit of the table's file."""
        return os.path.splitext(self.file)[0]

    def member(self, name):
        for m in self.members:
            if m.name == name:
                return m
        return None


def _options(fam, opts, problems):
    seen = set()
    for opt in opts:
        word, _, arg = opt.partition(" ")
        arg = arg.strip()
        if word in seen:
            problems.add(fam.file, fam.line, "option '%s' given twice" % word)
            continue
        seen.add(word)
        if word in (LEAF, COMPOSITE, HAND) and not arg:
            if fam.copy:
                problems.add(fam.file, fam.line, "copy kind given twice")
            fam.copy = word
        elif word == "nullcopy" and not arg:
            fam.nullcopy = True
        elif word == "extra" and not arg:
            fam.extra = True
        elif word == "set" and arg in SETTER_FORMS:
            fam.setters = arg
        else:
            problems.add(fam.file, fam.line, "unknown wrapper option '%s'" % opt)
    if not fam.copy:
        problems.add(fam.file, fam.line, "wrapper needs a copy kind (leaf, composite or hand)")


def parse(path, text, problems):
    """The rows of one .ndw file."""
    file = os.path.basename(path)
    rows = []
    fam = None
    for lineno, raw in enumerate(text.splitlines(), 1):
        stmt, opts = split_statement(raw)
        if not stmt and not opts:
            continue
        m = RE_WRAPPER.match(stmt)
        if m:
            fam = Family(type_ref=m.group(1) + "::" + m.group(2), copy="", file=file, line=lineno)
            _options(fam, opts, problems)
            rows.append(fam)
            continue
        if fam is None:
            problems.add(file, lineno, "a member or build line outside a wrapper")
            continue
        m = RE_BUILD.match(stmt)
        if m and not opts:
            if fam.build:
                problems.add(file, lineno, "second build line")
            fam.build = m.group(1)
            fam.build_args = m.group(2).split()
            fam.build_line = lineno
            continue
        m = RE_MEMBER.match(stmt)
        if m and not opts:
            fam.members.append(Member(m.group(1), m.group(2), file=file, line=lineno))
            continue
        problems.add(file, lineno, "cannot read '%s'" % raw.strip())
    return rows


def wrapped_element(t):
    """The element (value) type of a schema sequence or dictionary."""
    return t.element if isinstance(t, M.Type) and t.kind in M.CONTAINER_KINDS else None


def check(schema, rows, problems):
    """Bind the rows to the schema and check them; every problem names its file and line."""
    by_type = {}
    for fam in rows:
        t = schema.lookup(fam.type_ref)
        if t is None or t.kind not in (M.STRUCT, M.UNION) or t.shell:
            problems.add(fam.file, fam.line, "'%s' is no struct with an implementation" % fam.type_ref)
            continue
        fam.type = t
        if t.kind == M.UNION and fam.copy == COMPOSITE:
            problems.add(fam.file, fam.line, "a union's copy is a leaf or written by hand")
        if t in by_type:
            first = by_type[t]
            problems.add(fam.file, fam.line, "second wrapper of '%s' (first at %s:%d)"
                         % (fam.type_ref, first.file, first.line))
            continue
        by_type[t] = fam
    for fam in rows:
        if fam.type is None:
            continue
        t = fam.type
        attrs = {a.name: a for a in t.all_attributes}
        seen = set()
        for m in fam.members:
            a = attrs.get(m.name)
            if a is None:
                problems.add(m.file, m.line, "unknown attribute '%s' of %s" % (m.name, t.registry_name))
                continue
            if m.name in seen:
                problems.add(m.file, m.line, "attribute '%s' listed twice" % m.name)
                continue
            seen.add(m.name)
            m.attribute = a
            if m.kind not in MEMBER_KINDS:
                problems.add(m.file, m.line, "unknown member kind '%s' (wrapped, collection, shared, copied or null)"
                             % m.kind)
                continue
            if a.computed:
                problems.add(m.file, m.line, "attribute '%s' is computed: a copy holds nothing of it" % m.name)
                continue
            scalar = isinstance(a.type, M.Builtin) and a.type.kind in ("scalar", "string")
            if m.kind == COPIED and not scalar:
                problems.add(m.file, m.line, "attribute '%s' is an object: it cannot be copied" % m.name)
            elif m.kind != COPIED and scalar:
                problems.add(m.file, m.line, "attribute '%s' is a scalar: it can only be copied" % m.name)
            elif m.kind == WRAPPED and a.type not in by_type:
                problems.add(m.file, m.line, "attribute '%s': %s has no wrapper" % (m.name, a.type.registry_name))
            elif m.kind == COLLECTION:
                elem = wrapped_element(a.type)
                if elem is None:
                    problems.add(m.file, m.line, "attribute '%s' is no schema sequence or dictionary" % m.name)
                elif elem not in by_type:
                    problems.add(m.file, m.line, "attribute '%s': its elements (%s) have no wrapper"
                                 % (m.name, elem.registry_name))
            if m.kind == NULL and a.set:
                problems.add(m.file, m.line, "attribute '%s' has a setter: a copy cannot hold nothing of it" % m.name)
            if fam.copy == LEAF and m.kind in (WRAPPED, COLLECTION, NULL):
                problems.add(m.file, m.line, "a leaf copy holds no %s attribute ('%s')" % (m.kind, m.name))
        for a in t.all_attributes:
            if not a.computed and a.name not in seen:
                problems.add(fam.file, fam.line, "attribute '%s' of %s is not listed" % (a.name, t.registry_name))
        if fam.copy == LEAF:
            if fam.build not in BUILD_FORMS:
                problems.add(fam.file, fam.build_line or fam.line,
                             "a leaf copy needs a build line (%s)" % ", ".join(BUILD_FORMS))
            for name in fam.build_args:
                if name not in attrs or attrs[name].computed:
                    problems.add(fam.file, fam.build_line, "build names unknown attribute '%s'" % name)
            if fam.build in ("memberwise", "record") and not fam.build_args:
                problems.add(fam.file, fam.build_line, "build %s needs the attributes in order" % fam.build)
            if fam.build == "record" and any(
                    n in attrs and not (isinstance(attrs[n].type, M.Builtin) and attrs[n].type.name == "real")
                    for n in fam.build_args):
                problems.add(fam.file, fam.build_line, "build record takes reals only")
        elif fam.build and not (fam.copy == COMPOSITE and fam.build == "hand" and not fam.build_args):
            problems.add(fam.file, fam.build_line, "only a leaf copy has a build line (a composite one: build hand)")
        has_setters = any(a.set for a in t.all_attributes)
        if has_setters and not fam.setters:
            problems.add(fam.file, fam.line, "%s has setters: say what they do (set copy, current or hand)"
                         % t.registry_name)
        if fam.setters and not has_setters:
            problems.add(fam.file, fam.line, "%s has no setter" % t.registry_name)
    return [f for f in rows if f.type is not None]


def load(schema, source_dir, problems, read):
    """Every row of every .ndw file of source_dir, in file order, checked;
    read(path, problems) gives a file's text or None after reporting it."""
    rows = []
    for name in sorted(n for n in os.listdir(source_dir) if n.endswith(".ndw")):
        path = os.path.join(source_dir, name)
        text = read(path, problems)
        if text is not None:
            rows.extend(parse(path, text, problems))
    return check(schema, rows, problems)
