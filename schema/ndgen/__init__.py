"""Generator of the ND classes and descriptors from the schema source in schema/nd/."""

import os

from . import families, model, parse, validate
from .errors import Problems, SchemaError

ORDER_FILE = "order.nds"

__all__ = ["load", "SchemaError", "model"]


def _read(path, problems):
    """The file's text, or None after reporting the line of its first byte that is not UTF-8."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as e:
        problems.add(os.path.basename(path), data[: e.start].count(b"\n") + 1, "not UTF-8 text")
        return None


def load(source_dir):
    """Read and check every module of source_dir; raises SchemaError listing all problems."""
    problems = Problems()
    if not os.path.isdir(source_dir):
        problems.add(source_dir, 0, "no such directory")
        problems.raise_if_any()
    modules = {}
    unreadable = set()
    names = sorted(n for n in os.listdir(source_dir) if n.endswith(".nds") and n != ORDER_FILE)
    for name in names:
        path = os.path.join(source_dir, name)
        text = _read(path, problems)
        mod = parse.parse_module(path, text, problems) if text is not None else None
        if mod is not None:
            modules[mod.name] = mod
        else:
            unreadable.add(os.path.splitext(name)[0])
    order_path = os.path.join(source_dir, ORDER_FILE)
    have_order = os.path.exists(order_path)
    text = _read(order_path, problems) if have_order else None
    forcing, registration = [], []
    if text is not None:
        forcing, registration = parse.parse_order(order_path, text, problems)
    elif have_order:
        have_order = False  # unreadable: reported once, not once per module
    else:
        problems.add(ORDER_FILE, 0, "missing")
    schema = model.Schema(source_dir=source_dir)
    validate.resolve(schema, modules, forcing, registration, ORDER_FILE, problems, unreadable, have_order)
    problems.raise_if_any()
    schema.families = families.load(schema, source_dir, problems, _read)
    problems.raise_if_any()
    return schema
