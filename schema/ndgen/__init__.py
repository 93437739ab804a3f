"""Generator of the ND classes and descriptors from the schema source in schema/nd/."""

import os

from . import model, parse, validate
from .errors import Problems, SchemaError

ORDER_FILE = "order.nds"

__all__ = ["load", "SchemaError", "model"]


def load(source_dir):
    """Read and check every module of source_dir; raises SchemaError listing all problems."""
    problems = Problems()
    modules = {}
    unreadable = set()
    names = sorted(n for n in os.listdir(source_dir) if n.endswith(".nds") and n != ORDER_FILE)
    for name in names:
        path = os.path.join(source_dir, name)
        with open(path, encoding="utf-8") as f:
            mod = parse.parse_module(path, f.read(), problems)
        if mod is not None:
            modules[mod.name] = mod
        else:
            unreadable.add(os.path.splitext(name)[0])
    order_path = os.path.join(source_dir, ORDER_FILE)
    have_order = os.path.exists(order_path)
    if have_order:
        with open(order_path, encoding="utf-8") as f:
            forcing, registration = parse.parse_order(order_path, f.read(), problems)
    else:
        problems.add(ORDER_FILE, 0, "missing")
        forcing, registration = [], []
    schema = model.Schema(source_dir=source_dir)
    validate.resolve(schema, modules, forcing, registration, ORDER_FILE, problems, unreadable, have_order)
    problems.raise_if_any()
    return schema
