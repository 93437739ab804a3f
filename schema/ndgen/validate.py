"""Binds type references and checks the whole source before anything is generated."""

from . import model as M


def _resolve_ref(ref, mod, modules, problems, file, line):
    if "::" not in ref and ref in M.BUILTINS:
        return M.BUILTINS[ref]
    if "::" in ref:
        mname, tname = ref.split("::", 1)
        target = modules.get(mname)
        if target is None:
            problems.add(file, line, "unknown module '%s' in '%s'" % (mname, ref))
            return None
    else:
        target, tname = mod, ref
    t = target.type(tname)
    if t is None:
        problems.add(file, line, "unknown type '%s'" % ref)
    return t


def _check_base_constructors(t, problems):
    """A generated default or member-wise constructor needs the same form in the base."""
    b = t.base
    if t.kind != M.STRUCT or b is None or t.shell or t.hand or any(x.hand for x in t.bases):
        return
    if not t.no_default and b.no_default:
        problems.add(t.file, t.line, "%s gets a default constructor but its base %s has none"
                     " (give %s option nodefault)" % (t.name, b.registry_name, t.name))
    if not t.no_memberwise and b.no_memberwise and b.all_attributes:
        problems.add(t.file, t.line, "%s gets a member-wise constructor but its base %s has none"
                     " (give %s option nomemberwise)" % (t.name, b.registry_name, t.name))


def resolve(schema, modules, forcing, registration, order_file, problems, unreadable=(), have_order=True):
    """Fill in references, orders and module uses; report every problem found.

    unreadable: names of module files that could not be read at all (already
    reported); have_order: whether order.nds exists (its absence is reported once).
    """
    # Duplicates inside modules.
    for mod in modules.values():
        seen = {}
        for t in mod.types:
            if t.name in seen:
                problems.add(t.file, t.line, "duplicate type '%s' (first at line %d)" % (t.name, seen[t.name]))
            else:
                seen[t.name] = t.line
            names, labels = {}, {}
            for a in t.attributes:
                if a.name in names:
                    problems.add(a.file, a.line, "duplicate attribute '%s' of %s (first at line %d)"
                                 % (a.name, t.name, names[a.name]))
                else:
                    names[a.name] = a.line
                if a.computed and not t.hand:
                    problems.add(a.file, a.line, "computed attribute '%s' of %s needs a hand-written implementation"
                                 " (option hand)" % (a.name, t.name))
                if a.computed and a.set:
                    problems.add(a.file, a.line, "computed attribute '%s' of %s can have no setter" % (a.name, t.name))
                if a.label is not None:
                    if a.label in labels:
                        problems.add(a.file, a.line, "label %d twice in %s (first at line %d)"
                                     % (a.label, t.name, labels[a.label]))
                    else:
                        labels[a.label] = a.line
            if t.kind == M.UNION and not t.attributes:
                problems.add(t.file, t.line, "union %s has no cases" % t.name)
            if t.shell and (t.attributes or t.hand):
                problems.add(t.file, t.line, "shell %s can have no attributes or hand" % t.name)
            if t.kind == M.DICTIONARY and t.entry is None:
                pass  # the entry descriptor's class defaults from the type
    # References.
    for mod in modules.values():
        for t in mod.types:
            for a in t.attributes:
                a.type = _resolve_ref(a.type_ref, mod, modules, problems, a.file, a.line)
            if t.element_ref is not None:
                t.element = _resolve_ref(t.element_ref, mod, modules, problems, t.file, t.line)
                if t.element is M.BUILTINS["object"]:
                    problems.add(t.file, t.line, "%s %s needs a typed element" % (t.kind, t.name))
            if t.base_ref is not None:
                b = _resolve_ref(t.base_ref, mod, modules, problems, t.file, t.line)
                if b is M.BUILTINS["object"] and t.shell:
                    t.base_object = True
                elif b is not None and (not isinstance(b, M.Type) or b.kind != M.STRUCT):
                    problems.add(t.file, t.line, "base '%s' of %s is no struct" % (t.base_ref, t.name))
                elif b is not None:
                    # A shell has no implementation class: only shells derive from one,
                    # and a shell derives from shells only.
                    if b.shell != t.shell:
                        problems.add(t.file, t.line, "base '%s' of %s is %sa shell"
                                     % (t.base_ref, t.name, "not " if t.shell else ""))
                    t.base = b
        forced = []
        for entry in mod.forcing:
            if isinstance(entry, tuple):
                ref, file, line = entry
                entry = _resolve_ref(ref, mod, modules, problems, file, line)
                if entry is not None and not isinstance(entry, M.Type):
                    problems.add(file, line, "'%s' is no schema type" % ref)
                    entry = None
            if entry is not None:
                forced.append(entry)
        mod.forcing = forced
    # Base loops: walk each chain, stop at the first repeat.
    for mod in modules.values():
        for t in mod.types:
            seen = [t]
            b = t.base
            while b is not None:
                if b in seen:
                    problems.add(t.file, t.line, "base of %s loops: %s" % (
                        t.name, " -> ".join(x.registry_name for x in seen + [b])))
                    break
                seen.append(b)
                b = b.base
    # A generated constructor builds its base implementation by the same kind
    # of constructor, so the base must have one (checked once bases resolve).
    if not problems.items:
        for mod in modules.values():
            for t in mod.types:
                _check_base_constructors(t, problems)
    # Orders.
    for what, order in (("forcing", forcing), ("registration", registration)):
        seen = {}
        for name, line in order:
            if name in unreadable:
                continue
            if name not in modules:
                problems.add(order_file, line, "unknown module '%s' in the %s order" % (name, what))
            elif name in seen:
                problems.add(order_file, line, "module '%s' twice in the %s order (first at line %d)"
                             % (name, what, seen[name]))
            else:
                seen[name] = line
        for name, mod in sorted(modules.items()):
            wanted = what == "forcing" or mod.binding is not None
            if have_order and wanted and name not in seen:
                problems.add(mod.file, mod.line, "module '%s' is missing from the %s order" % (name, what))
            if what == "registration" and not wanted and name in seen:
                problems.add(order_file, seen[name], "module '%s' has no binding to register" % name)
    # Bindings: a bound type names only bound types;
    # type ids and the binding's function names are unique.
    ids, classes, registrations = {}, {}, {}
    for mod in modules.values() if not problems.items else ():
        if mod.binding is not None:
            if mod.binding in registrations:
                problems.add(mod.file, mod.binding_line, "binding '%s' also names module '%s'"
                             % (mod.binding, registrations[mod.binding]))
            registrations[mod.binding] = mod.name
        for t in mod.types:
            if not t.bound:
                if t.id_module or t.entry:
                    problems.add(t.file, t.line, "type %s has a type id but no binding" % t.name)
                continue
            for r in [a.type for a in t.attributes] + [t.element, t.base]:
                if isinstance(r, M.Type) and not r.bound:
                    problems.add(t.file, t.line, "bound type %s names %s, which has no binding"
                                 % (t.name, r.registry_name))
            names = [(t.type_id_module + "." + t.type_id_class, t.type_id_class)]
            if t.entry:
                names.append((t.type_id_module + "." + t.entry, t.entry))
            for local, cls in names:
                if local in ids:
                    problems.add(t.file, t.line, "type id '%s' is also %s's" % (local, ids[local]))
                ids[local] = t.registry_name
                if cls in classes:
                    problems.add(t.file, t.line, "type-id class '%s' is also %s's" % (cls, classes[cls]))
                classes[cls] = t.registry_name
    if problems.items:
        return
    schema.forcing_order = [n for n, _ in forcing]
    schema.registration_order = [n for n, _ in registration]
    schema.modules = [modules[n] for n in schema.forcing_order]
    rank = {n: i for i, n in enumerate(schema.forcing_order)}
    for mod in schema.modules:
        used = set()
        for t in mod.types:
            refs = [a.type for a in t.attributes] + [t.element, t.base]
            for r in refs:
                if isinstance(r, M.Type) and r.module is not mod:
                    used.add(r.module.name)
        for t in mod.forcing:
            if t.module is not mod:
                used.add(t.module.name)
        mod.uses = [modules[n] for n in sorted(used, key=rank.get)]
