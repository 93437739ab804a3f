"""Model dump: what the generator read, as JSON, for tests that compare the registry with it."""

import json

from . import model as M

DUMP_FILE = "nd_model.json"


def _ref(t):
    return None if t is None else t.registry_name


def type_record(t):
    rec = {
        "name": t.registry_name,
        "kind": t.kind,
        "class": t.class_name,
        "impl": t.impl_name,
        "counted": t.counted,
        "line": "%s:%d" % (t.file, t.line),
    }
    if t.kind == M.STRUCT:
        rec["base"] = "object" if t.base_object else _ref(t.base)
        rec["attributes"] = [
            {"name": a.name, "type": _ref(a.type), "optional": a.optional, "set": a.set, "computed": a.computed}
            for a in t.attributes
        ]
    elif t.kind == M.UNION:
        rec["discr_default"] = t.discr_default
        rec["cases"] = [
            {"label": a.label, "name": a.name, "type": _ref(a.type), "optional": a.optional} for a in t.attributes
        ]
    else:
        rec["element"] = _ref(t.element)
        rec["flag"] = t.flag
    rec["type_id"] = "%s.%s" % (t.type_id_module, t.type_id_class)
    if t.entry is not None:
        rec["entry"] = t.entry
    rec["options"] = list(t.options)
    return rec


def dump(schema):
    """The dump as text: stable key order and layout, so two runs give the same bytes."""
    data = {
        "forcing": list(schema.forcing_order),
        "registration": list(schema.registration_order),
        "modules": [
            {
                "name": m.name,
                "prefix": m.prefix,
                "uses": [u.name for u in m.uses],
                "forcing": [t.registry_name for t in m.forcing],
                "types": [type_record(t) for t in m.types],
            }
            for m in schema.modules
        ],
    }
    return json.dumps(data, indent=1, sort_keys=True) + "\n"


def emit(schema, out_dir, write_if_changed):
    write_if_changed(DUMP_FILE, dump(schema))
